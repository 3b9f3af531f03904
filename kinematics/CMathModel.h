#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvix {

// The kinematic model of one arm: its calibration, the encoder counters and temperatures that a
// driver stores, and the joint angles and probe-tip coordinates that CalcXYZ computes from them.
//
// Encoder axes 1 to 6 count the arm's joints from the base (Impulsi, NumPulse, ValAng); model
// axes 1 to 6 count them from the probe end (ang and the axis records): model axis m is encoder
// axis 7 - m. Every indexed member checks its index first and raises RunTimeError 9 for one out of
// range, changing nothing. NumPulse, ValAng, ang and Impulsi exist only once InitModel has created
// the model's tables, and raise 9 before that.
class CMathModel {
public:
    // One calibration record per model axis: slots k0 to k41.
    struct AxisRecord {
        std::array<double, 42> k{};
    };
    // Sine and cosine of a turn.
    struct SineCosine {
        double s = 0;
        double c = 1;
    };

    // Model name: "Pramo", "Wexor" or "Tuvik".
    std::string Machine() const;
    // Encoder pulses per turn of encoder axis `index`.
    int32_t NumPulse(int16_t index) const;
    // Degrees per pulse of encoder axis `index` (single precision).
    float ValAng(int16_t index) const;
    // Joint angle of model axis `index` in degrees, with its zero offset, as CalcXYZ left it.
    double ang(int16_t index) const;
    // Encoder counter of encoder axis `index`.
    double Impulsi(int16_t index) const;
    void setImpulsi(int16_t index, double newvalue);
    // Probe entries 1 to 10: offsets and ball diameter.
    double ProbeX(int16_t index) const;
    void setProbeX(int16_t index, double newvalue);
    double ProbeY(int16_t index) const;
    void setProbeY(int16_t index, double newvalue);
    double ProbeZ(int16_t index) const;
    void setProbeZ(int16_t index, double newvalue);
    double DiamProbe(int16_t index) const;
    void setDiamProbe(int16_t index, double newvalue);
    // Probe-end mounting letter of the five-axis arm: exactly "A", "B" or "C", else 9 and the
    // stored letter stays.
    std::string epsilon() const;
    void setEpsilon(const std::string& newvalue);
    // The probe entry that CalcXYZ uses: 1 to 10, else 9 and the selection stays.
    int16_t ProbeSel() const;
    void setProbeSel(int16_t newvalue);
    // Probe-tip coordinates X, Y, Z (1 to 3) as CalcXYZ left them.
    double XYZ(int16_t index) const;
    // Arm temperature: the getter adds the calibration's arm offset, the setter stores the
    // measured value alone.
    double TempIn() const;
    void setTempIn(double newvalue);
    // Part temperature: the getter adds the calibration's part offset, the setter stores the
    // measured value alone.
    double TempOut() const;
    void setTempOut(double newvalue);
    // Part dilatation coefficient per degree; empty means no part scaling.
    std::optional<double> CoeffDil() const;
    void setCoeffDil(std::optional<double> newvalue);

    // Computes the raw and joint angles and the coordinates of the selected probe entry's tip from
    // the counters. Any failure (no model set up, an unknown model name, a number overflowing in
    // the computation) raises 5; what was written before the failure stays written.
    void CalcXYZ();

    // Sets the model up for the arm `Machine` ("Pramo", "Wexor" or "Tuvik", case counts): stores
    // the name, the probe selection, the temperatures and, when given, the dilatation coefficient;
    // creates the tables (all zero), loads the calibration file and the pulses per turn of the
    // settings file beside the program. Raises 9 (probe selection), 5 (model name), 53 (a file
    // missing or unreadable), 13 or 6 (a pulse count that is no number or too large) or 11 (a
    // pulse count of 0); what the steps before the failure stored stays stored.
    void InitModel(const std::string& Machine, int16_t ProbeSel, double TempIn, double TempOut,
                   std::optional<double> CoeffDil = std::nullopt);

private:
    struct ProbeEntry {
        double x = 0, y = 0, z = 0, diameter = 0;
    };

    // Distributes the calibration values: probe entries 1 to 5, the two temperature offsets and
    // the records of model axes `lower` to `upper`.
    std::vector<AxisRecord> AssignParameters(const std::string& model, int16_t lower, int16_t upper,
                                             std::vector<double>& values, double& armOffset, double& partOffset);
    void checkAxis(int16_t index) const;
    static void checkProbeEntry(int16_t index);
    ProbeEntry& probeEntry(int16_t index);
    const ProbeEntry& probeEntry(int16_t index) const;
    // Turns and sums of the chains that depend on the calibration alone, computed once per set-up.
    struct AxisConstants {
        SineCosine sixTiltX, sixTiltY, fiveTiltX, fiveTiltY;
        double seriesXOrder0 = 0;
        double seriesYOrder0 = 0;
        std::array<double, 3> thermalPerDegree{};  // k36, k37, k38 divided by 1000
    };
    void prepareChains();
    void runSixAxisChain();
    void runFiveAxisChain();
    double withNeighbourTerms(double thetaC, int m, double r, int axis4Amplitude, int axis4Phase) const;
    void storePoint(double X, double Y, double Z, double theta);

    std::string machine_;
    bool tablesCreated_ = false;
    std::array<int32_t, 7> numPulse_{};              // 1 to 6, by encoder axis
    std::array<float, 7> valAng_{};                  // 1 to 6, by encoder axis
    std::array<double, 7> angRaw_{};                 // 1 to 6, by model axis
    std::array<double, 7> ang_{};                    // 1 to 6, by model axis
    std::array<double, 7> impulsi_{};                // 1 to 6, by encoder axis
    std::array<AxisRecord, 7> axisPar_{};            // 1 to 6, by model axis
    std::array<AxisConstants, 7> constants_{};       // 1 to 6, by model axis, from axisPar_
    std::array<ProbeEntry, 11> probeOffsetTable_{};  // 1 to 10
    int16_t probeSel_ = 0;
    std::string epsilon_;
    double tempIn_ = 0;
    double tempOut_ = 0;
    double tempInOffset_ = 0;
    double tempOutOffset_ = 0;
    std::optional<double> coeffDil_;
    std::array<double, 4> xyz_{};  // 1 to 3
};

}  // namespace orvix
