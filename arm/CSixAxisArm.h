#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arm/CArmDriver.h"
#include "arm/CalibStore.h"

namespace orvix {

class CSemaforiAssi;

// What the two six-axis drivers (Wexor and Tuvik) share: the encoder layout and button settings,
// the joint angles and axis-band states of the last poll, the point computation that ends every
// poll (MergeDoubleEncoders, CalcPoints) and the probe calibration from memorised points
// (MemoCalibPoint ... ProbeCalibration with CalcCalibPoints, CalibDeviation and the shared search).
class CSixAxisArm : public CArmDriver {
public:
    ~CSixAxisArm() override;

    int16_t NumberOfAxis() const override { return 6; }

    double DilCoeff() const override { return DilCoeff_; }
    void setDilCoeff(double Value) override { DilCoeff_ = Value; }

    int16_t OutOfRange(int16_t index) const override;

    double Angles(int16_t index) const override;

    // The kinematic model's temperatures (with the calibration file's offsets).
    double TempIn() const override;
    double TempOut() const override;

    void MemoCalibPoint() override;
    void EraseLastCalibMemoPoint() override;
    void EraseCalibMemoPoints() override;
    // The probe offsets that put the ball centres of the stored points at one distance from one
    // centre, at their least deviation: the pattern search, then the offsets and the centre fitted
    // together from its answer; refused (err::Undetermined) where the readings cannot tell the
    // offsets. `Sphere` is not used.
    double ProbeCalibration(bool Sphere, double& newProbeX, double& newProbeY, double& newProbeZ,
                            double diamSphere = 0) override;
    // The pattern search alone, step for step, and its answer (the readings at which the probe
    // hardly turned are refused all the same).
    double SearchCalibration(double& newProbeX, double& newProbeY, double& newProbeZ, double diamSphere = 0);

    // One memorised calibration point: counts 1 to 6, offsets X, Y, Z and ball diameter of probe
    // entry 1 at the moment it was stored.
    using CalibPoint = std::array<double, 10>;
    // The counters of one reading, indexed 1 to NumCounters (element 0 unused).
    using Counters = std::vector<double>;
    // Trial directions of the calibration search, 1 to 27.
    static constexpr int16_t CalibTrials = 27;
    // Moves (x, y, z) one step in the direction of trial 1 to 27: (s div 9, (s div 3) mod 3, s mod 3)
    // minus 1 each, s = trial - 1; the step and its products are single precision. The five-axis
    // calibration searches with the same trials.
    static void NextCalibTrial(int16_t trial, float step, double& x, double& y, double& z);

protected:
    // How the store of calibration points comes into being: only through EraseCalibMemoPoints
    // (the other members raise 91 before it), or empty on the first use of any of the four.
    explicit CSixAxisArm(CalibStoreCreation creation);

    // The set-up both drivers share, in this order: the port (5 outside 1 to 256), the facade's
    // objects, the kinematic model's first set-up, the default dilatation coefficient, cleared
    // angles and band states, the latch not inverted; the three button addresses are read, then
    // `readModelKeys` reads the keys of the driver's own, then the encoder layout; the addresses
    // are decoded (the latch by the driver's decodeLatchAddress), then the pulse counts and the
    // axis bands are read.
    void initSixAxis(int16_t COM, std::shared_ptr<CMath> clsMath, std::shared_ptr<CMathModel> clsMathModel,
                     const std::function<void()>& readModelKeys = {});
    // The latch input from its address: each model has its own table.
    virtual void decodeLatchAddress(const std::string& address) = 0;
    // The settings key `key` of this model's settings file, in upper case.
    std::string settingsValue(const std::string& key) const;
    // "Doppio Encoder" (a truth value, else 13) and, with double encoders, "Configurazione encoder".
    void readEncoderLayout();
    // DegPerPulse(1..6) from "Impulsi Asse 1" to "Impulsi Asse 6".
    void readDegreesPerPulse();
    // "Semafori" = 1: the axis bands of the band file, when it loads.
    void readAxisBands();
    // The latch input chosen by the probe type: "R" bit 0 inverted, "T" bit 4, "H" button 2's bit
    // and inversion, any other text leaves it.
    void selectLatchInput(const std::string& probeType);
    // Button 3's mask and inversion from its address: 2^(2d), doubled by a second "B", inverted by
    // a third "U".
    void decodeButton3Address(const std::string& address);
    // Button 2's inversion from its address (second character "U"); its bit is always 5.
    void decodeButton2Address(const std::string& address);
    // Zero-reference state of joint 1 to 6 from the zero flags of its counters under the encoder
    // layout: a double-encoder joint is zeroed when both its counters are.
    bool jointZeroed(int16_t index, const std::function<bool(int counter)>& counterZeroed) const;
    // The first character of an address as a digit, 0 when it is no digit.
    static int addressDigit(const std::string& address);

    // Folds the counters of double-encoder joints into six axis counts; counters above 6 become 0.
    // With `roundToInteger` each merged count is rounded half to even into a signed 32-bit integer
    // (6 when it does not fit).
    void MergeDoubleEncoders(Counters& counters, bool roundToInteger) const;
    // The point computation that ends every poll: counts 1 to 6 of `counters`, the active probe,
    // the kept point, the joint angles and the axis bands; sets CodPoint and the CodPoint property.
    void CalcPoints(int16_t& CodPoint, double SphereProbeX, double SphereProbeY, double SphereProbeZ, double ProbeRay,
                    const Counters& counters);

    // Calibration working set: counts of every stored point, rounded to 32-bit integers.
    using PulseTable = std::vector<std::array<int32_t, 6>>;
    void CalcCalibPoints(const PulseTable& pulses, std::vector<double>& X, std::vector<double>& Y,
                         std::vector<double>& Z, double probeX, double probeY, double probeZ);
    double calibrate(bool fit, double& newProbeX, double& newProbeY, double& newProbeZ, double diamSphere);
    static double CalibDeviation(const std::vector<double>& X, const std::vector<double>& Y,
                                 const std::vector<double>& Z, double cx, double cy, double cz, double probeDiameter,
                                 double sphereDiameter);

    // The stored points as they are (absent before the store exists).
    const std::optional<std::vector<CalibPoint>>& calibPoints() const { return CalibPoints_.Stored(); }

    std::unique_ptr<CSemaforiAssi> CSemaforiAssi_;
    bool LimitsOn_ = false;
    bool DoubleEncoder_ = false;
    int16_t EncoderConfig_ = 0;
    int16_t NumCounters_ = 0;
    std::array<float, 7> DegPerPulse_{};  // 1 to 6
    uint8_t LatchBit_ = 0;
    bool LatchInverted_ = false;
    uint8_t Button2Bit_ = 0;
    bool Button2Inverted_ = false;
    int32_t Button3Mask_ = 0;
    bool Button3Inverted_ = false;
    double DilCoeff_ = 0;
    std::array<double, 7> Angles_{};       // 1 to 6
    std::array<int16_t, 7> OutOfRange_{};  // 1 to 6
    // Memorised calibration points; absent until created (see CalibStoreCreation).
    CalibStore<CalibPoint> CalibPoints_;
};

}  // namespace orvix
