#include "ModelFiles.h"

#include "common/ProgramDirectory.h"
#include "common/RunTimeError.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace orvix::modelfiles {

std::vector<double> zeroCalibration() { return std::vector<double>(CalibrationValueCount, 0.0); }

size_t slotValueIndex(int axis, int slot)
{
    // Position n in an axis block of each slot k0 to k41 (-1: the slot receives no value).
    static constexpr int blockPosition[42] = {
        0,  1,  2,  3,  4,  5,  6,  7,  8,  // k0 to k8
        13, 14, 15, 16, 17, 18, 19, 20,     // k9 to k16
        9,  10,                             // k17, k18
        21, 22, 23, 24, 25, 26, 27, 28,     // k19 to k26
        29, 30, 31, 32, 33, 34, 35, 36,     // k27 to k34
        -1, 37, 38, 39, -1,                 // k35 to k39
        11, 12,                             // k40, k41
    };
    if (axis < 1 || axis > 6 || slot < 0 || slot > 41 || blockPosition[slot] < 0)
        throw std::invalid_argument("no calibration value for this slot");
    return static_cast<size_t>(24 + 40 * (axis - 1) + blockPosition[slot]);
}

void setSlot(std::vector<double>& values, int axis, int slot, double value)
{
    values.at(slotValueIndex(axis, slot)) = value;
}

std::vector<double> plausibleCalibration()
{
    std::vector<double> v = zeroCalibration();
    // Probe entries 1 to 5: X, Y, Z offsets and ball diameter.
    const double probes[5][4] = {
        {0, 0, 52.5, 6}, {0, 0, 0, 0}, {1.25, -0.75, 80.125, 3}, {0, 20, 45, 2}, {-10.5, 0, 60, 4}};
    for (int e = 0; e < 5; ++e)
        for (int j = 0; j < 4; ++j)
            v[static_cast<size_t>(2 + 4 * e + j)] = probes[e][j];
    v[22] = -0.35;  // arm temperature offset
    v[23] = 0.2;    // part temperature offset
    // Per model axis (1 = probe end): lengths k0, k1, k18; tilts k2, k4; zero offset k6.
    const double lengths[6][3] = {{0.4, 118.7, 2.1},  {-0.2, 86.35, -1.4}, {612.45, 0.3, 0.8},
                                  {1.15, 92.6, -0.6}, {598.2, -0.45, 1.2}, {0.35, 248.9, 0.5}};
    const double tilts[6][2] = {{0.012, -0.021}, {-0.034, 0.008}, {0.017, 0.026},
                                {-0.009, 0.041}, {0.022, -0.013}, {0.006, 0.019}};
    const double zeros[6] = {12.345, -87.12, 143.5, -4.75, 91.03, 178.2};
    for (int m = 1; m <= 6; ++m) {
        const int i = m - 1;
        setSlot(v, m, 0, lengths[i][0]);
        setSlot(v, m, 1, lengths[i][1]);
        setSlot(v, m, 18, lengths[i][2]);
        setSlot(v, m, 2, tilts[i][0]);
        setSlot(v, m, 4, tilts[i][1]);
        setSlot(v, m, 6, zeros[i]);
        setSlot(v, m, 7, 0.0031 * m);  // eccentricity amplitude
        setSlot(v, m, 8, 17.5 * m);    // and phase
        for (int n = 0; n < 4; ++n) {
            setSlot(v, m, 9 + n, 0.0012 / (n + 1));    // harmonic amplitudes
            setSlot(v, m, 13 + n, 11.0 * m + 23 * n);  // harmonic phases
            setSlot(v, m, 19 + n, 0.0021 / (n + 1));   // tilt series about X
            setSlot(v, m, 23 + n, 7.5 * m + 31 * n);
            setSlot(v, m, 27 + n, 0.0017 / (n + 1));  // tilt series about Y
            setSlot(v, m, 31 + n, 5.25 * m + 41 * n);
        }
        setSlot(v, m, 36, 0.0231);  // thermal coefficients, per mille per degree
        setSlot(v, m, 37, 0.0115);
        setSlot(v, m, 38, 0.0235);
        setSlot(v, m, 40, 0.0045 * m);  // neighbour term amplitude
        setSlot(v, m, 41, 33.0 + m);    // and phase
    }
    setSlot(v, 6, 40, 0.011);  // factor of r in axis 5's angle
    setSlot(v, 6, 41, 0.024);  // factor of r in axis 6's X translation
    setSlot(v, 6, 29, 0.85);   // base of axis 6's Y translation
    setSlot(v, 5, 30, 0.0014);
    setSlot(v, 6, 30, -0.0011);
    setSlot(v, 6, 33, 0.0009);
    setSlot(v, 1, 21, 45.013);  // zeros of the five-axis probe end for the letters B and C
    setSlot(v, 1, 22, 89.987);
    setSlot(v, 5, 3, 0.0023);  // five-axis tilt terms of axis 5
    setSlot(v, 5, 5, -0.0017);
    setSlot(v, 5, 25, 0.4);
    setSlot(v, 5, 26, 1.1);
    return v;
}

std::string calibrationRecord(double value)
{
    char text[40];
    auto result = std::to_chars(text, text + sizeof text, value);
    std::string record(text, result.ptr);
    for (int precision = 15; record.size() > 16 && precision > 0; --precision) {
        result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, precision);
        record.assign(text, result.ptr);
    }
    record.resize(16, ' ');
    return record;
}

std::string calibrationFileBytes(const std::vector<double>& values)
{
    std::string bytes = "ORVIX CALIB 1.0 ";
    for (double value : values)
        bytes += calibrationRecord(value);
    return bytes;
}

std::string pulseSettings(const std::array<int32_t, 6>& pulses)
{
    std::string text;
    for (int i = 0; i < 6; ++i)
        text +=
            "[Impulsi Asse " + std::to_string(i + 1) + "], " + std::to_string(pulses[static_cast<size_t>(i)]) + "\r\n";
    return text;
}

void writeModelFiles(const ScratchProgramFolder& folder, const std::string& model, const std::vector<double>& values,
                     const std::array<int32_t, 6>& pulses, const std::string& extraSettings)
{
    folder.write(model + ".par", calibrationFileBytes(values));
    folder.write(model + ".ini", pulseSettings(pulses) + extraSettings);
}

}  // namespace orvix::modelfiles
