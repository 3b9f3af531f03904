/*
 * Test fixtures that lay out an arm model's files on disk: a program folder that links libraries
 * from the build, a temporary ORVIX_DOSDEVICES folder, and writers for the settings text, the
 * fixed-width calibration file and the binary axis-band file. Calibration values are filled by
 * slot or probe entry and then written in index order, so a test fills a Calibration before it
 * calls writeCalibration.
 */
#include "ArmFixtures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "common/ProgramDirectory.h"
#include "common/RunTimeError.h"

namespace orvix::test {

namespace fs = std::filesystem;

void TempProgramDirectory::linkFromBuild(const std::string& name) const
{
    // Tests run from build/bin/tests; the libraries lie one folder up, beside the program.
    for (const fs::path& candidate : {fs::path(buildDirectory()) / name, fs::path(buildDirectory()) / ".." / name}) {
        if (fs::exists(candidate)) {
            // The link points at the resolved real path, so it stays valid wherever the temporary
            // folder is read from; create_symlink throws if the name already exists here.
            fs::create_symlink(fs::canonical(candidate), fs::path(path()) / name);
            return;
        }
    }
    throw std::runtime_error("no " + name + " in the build");
}

DosDevices::DosDevices() : path_(makeTempFolder("orvix-dosdevices")) { ::setenv("ORVIX_DOSDEVICES", path_.c_str(), 1); }

DosDevices::~DosDevices()
{
    ::unsetenv("ORVIX_DOSDEVICES");
    std::error_code ignored;
    // Errors are swallowed so the destructor never throws.
    std::filesystem::remove_all(path_, ignored);
}

namespace {
// The value n of an axis block that carries slot k (-1 for the slots without a value).
int valueOfSlot(int slot)
{
    // Slots 0 to 8 map to themselves. Slots 35 and 39 and anything above 41 give -1. Negative
    // slots come back negative and setSlot refuses them.
    if (slot <= 8)
        return slot;
    if (slot >= 9 && slot <= 16)
        return slot + 4;  // k9..k16 <- 13..20
    if (slot == 17)
        return 9;
    if (slot == 18)
        return 10;
    if (slot >= 19 && slot <= 34)
        return slot + 2;  // k19..k34 <- 21..36
    if (slot >= 36 && slot <= 38)
        return slot + 1;  // k36..k38 <- 37..39
    if (slot == 40)
        return 11;
    if (slot == 41)
        return 12;
    return -1;
}
}  // namespace

void Calibration::setSlot(int m, int slot, double value)
{
    const int n = valueOfSlot(slot);
    if (n < 0)
        throw std::invalid_argument("slot without a value");
    // Each axis owns a block of 40 values from index 24: m 2 with slot 10 gives n 14 and index 24
    // + 40 + 14 = 78. at() throws only when the index lands outside the 278 values.
    values.at(static_cast<size_t>(24 + 40 * (m - 1) + n)) = value;
}

void Calibration::setProbe(int e, double x, double y, double z, double diameter)
{
    // Entry e takes four values from index 2 + 4(e - 1), so entry 5 fills 18 to 21.
    const size_t v = static_cast<size_t>(2 + 4 * (e - 1));
    values.at(v) = x;
    values.at(v + 1) = y;
    values.at(v + 2) = z;
    values.at(v + 3) = diameter;
}

Settings sixAxisSettings(int pulses)
{
    Settings s;
    for (int n = 1; n <= 6; ++n)
        s["Impulsi Asse " + std::to_string(n)] = std::to_string(pulses);
    s["Indirizzo Pulsante Latch"] = "1";
    s["Indirizzo Pulsante 2"] = "2";
    s["Indirizzo Pulsante 3"] = "0";
    s["Doppio Encoder"] = "False";
    s["Semafori"] = "0";
    return s;
}

void writeSettings(const std::string& folder, const std::string& model, const Settings& settings)
{
    std::ofstream out(folder + "/" + model + ".ini");
    for (const auto& [key, value] : settings)
        out << "[" << key << "]," << value << "\r\n";
}

void writeCalibration(const std::string& folder, const std::string& model, const Calibration& calibration)
{
    std::ofstream out(folder + "/" + model + ".par", std::ios::binary);
    char record[17];
    // The header record is padded with spaces to 16 bytes; the 17th byte only holds snprintf's
    // terminator.
    std::snprintf(record, sizeof record, "%-16s", "HEADER");
    out.write(record, 16);
    for (double value : calibration.values) {
        char text[64];
        std::snprintf(text, sizeof text, "%.9E", value);
        std::memset(record, ' ', 16);
        // Each value takes one 16-byte record: 1.0 gives "1.000000000E+00" plus one space, -1.0
        // fills all 16, and longer text is cut at 16.
        std::memcpy(record, text, std::min<size_t>(16, std::strlen(text)));
        out.write(record, 16);
    }
}

void writeBands(const std::string& folder, const std::vector<Band>& bands)
{
    std::ofstream out(folder + "/Semafori.par", std::ios::binary);
    for (const Band& b : bands) {
        // Zeroed so no stray stack bytes reach the file. Each 38-byte record holds the axis, a
        // 20-byte tag, the kind, then the two doubles in the machine's byte order.
        char record[38] = {};
        record[0] = static_cast<char>(b.axis);
        std::memcpy(record + 1, "BAND                ", 20);
        record[21] = static_cast<char>(b.kind);
        std::memcpy(record + 22, &b.lower, 8);
        std::memcpy(record + 30, &b.upper, 8);
        out.write(record, 38);
    }
}

}  // namespace orvix::test
