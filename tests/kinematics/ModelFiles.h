#pragma once

// Fixtures for tests of the kinematic model and of the drivers that use it: a temporary folder
// that stands for the program's folder, and writers of a model's settings and calibration files.

#include "tests/support/RaisedError.h"
#include "tests/support/ScratchFolders.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvix::modelfiles {

using orvix::test::ScratchProgramFolder;

using orvix::test::raisedError;

// Values in a complete calibration file (value i lies in record i + 2).
constexpr int CalibrationValueCount = 278;

// Every value 0.
std::vector<double> zeroCalibration();
// Values of a plausible six-axis arm of about 1.2 m: link lengths, small tilts, zero offsets,
// harmonics, thermal coefficients, probe entries and temperature offsets.
std::vector<double> plausibleCalibration();

// The value index of slot k`slot` (0 to 41, not 35 or 39) of model axis `axis` (1 to 6).
size_t slotValueIndex(int axis, int slot);
// Sets slot k`slot` of model axis `axis` in `values`.
void setSlot(std::vector<double>& values, int axis, int slot, double value);

// One 16-byte record holding `value` as text, padded with blanks (the shortest text that reads
// back as the same double when it fits, else rounded to fit).
std::string calibrationRecord(double value);
// A header record followed by one record per value.
std::string calibrationFileBytes(const std::vector<double>& values);
// Settings text with the six "Impulsi Asse" keys, one "[key], value" line each.
std::string pulseSettings(const std::array<int32_t, 6>& pulses);

constexpr std::array<int32_t, 6> PlausiblePulses = {36000, 36000, 36000, 20000, 20000, 20000};

// Writes "<model>.par" with `values` and "<model>.ini" with the pulses (and any further settings
// lines in `extraSettings`) into `folder`.
void writeModelFiles(const ScratchProgramFolder& folder, const std::string& model, const std::vector<double>& values,
                     const std::array<int32_t, 6>& pulses = PlausiblePulses, const std::string& extraSettings = "");

}  // namespace orvix::modelfiles
