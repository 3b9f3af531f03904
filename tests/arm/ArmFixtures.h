#pragma once

#include "tests/support/RaisedError.h"
#include "tests/support/ScratchFolders.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orvix::test {

// A temporary folder that stands as the program directory while the object lives.
class TempProgramDirectory : public ScratchProgramFolder {
public:
    TempProgramDirectory() : ScratchProgramFolder("orvix-arm") {}
    // Links a file of the real program directory (the link libraries) into this folder.
    void linkFromBuild(const std::string& name) const;
};

// A temporary ORVIX_DOSDEVICES folder while the object lives.
class DosDevices {
public:
    DosDevices();
    ~DosDevices();
    DosDevices(const DosDevices&) = delete;
    DosDevices& operator=(const DosDevices&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The 278 values of a calibration file and helpers to fill them by meaning.
struct Calibration {
    std::array<double, 278> values{};

    // Slot k<slot> (0 to 41) of model axis m (1 to 6).
    void setSlot(int m, int slot, double value);
    // Probe entry e (1 to 5).
    void setProbe(int e, double x, double y, double z, double diameter);
};

// The settings file of a six-axis model: keys and values as written (without brackets).
using Settings = std::map<std::string, std::string>;

// Settings of a single-encoder arm with `pulses` pulses per turn on every axis, no axis bands.
Settings sixAxisSettings(int pulses = 4096);

void writeSettings(const std::string& folder, const std::string& model, const Settings& settings);
void writeCalibration(const std::string& folder, const std::string& model, const Calibration& calibration);

// One record of the axis-band file.
struct Band {
    uint8_t axis;  // joint - 1
    uint8_t kind;
    double lower;
    double upper;
};
void writeBands(const std::string& folder, const std::vector<Band>& bands);

}  // namespace orvix::test
