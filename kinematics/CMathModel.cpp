#include "kinematics/CMathModel.h"

#include "common/Conversions.h"
#include "common/RunTimeError.h"
#include "kinematics/CParFile.h"

#include <cmath>

namespace orvix {
namespace {

// Degrees in a radian as the chains use it everywhere.
constexpr double rad = 57.29577951;

constexpr int16_t FirstAxis = 1;
constexpr int16_t LastAxis = 6;
constexpr int16_t FirstProbeEntry = 1;
constexpr int16_t LastProbeEntry = 10;

// Slot of an axis record that receives value n (0 to 39) of the axis's block in the calibration
// file; the blocks are not laid out in slot order.
constexpr std::array<int, 40> SlotOfBlockValue = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  // k0 to k8
    17, 18, 40, 41,                     // k17, k18, k40, k41
    9,  10, 11, 12, 13, 14, 15, 16,     // harmonics: amplitudes, phases
    19, 20, 21, 22, 23, 24, 25, 26,     // tilt series about X: amplitudes, phases
    27, 28, 29, 30, 31, 32, 33, 34,     // tilt series about Y: amplitudes, phases
    36, 37, 38,                         // thermal coefficients
};

bool isKnownModel(const std::string& name) { return name == "Pramo" || name == "Wexor" || name == "Tuvik"; }

[[noreturn]] void failCalculation() { throw RunTimeError(err::InvalidCall); }

// A computation whose numbers leave the range of a double: the values it started from (the
// counters, the probe's offsets, the model's calibration file) cannot describe a point.
[[noreturn]] void failOutOfRange(const std::string& machine)
{
    throw RunTimeError(err::InvalidCall)
        .addWhere("The probe tip of the " + machine +
                  " arm is out of the range of numbers: check its counters, the probe's offsets and " +
                  CParFile::ParPath(machine));
}

// Sine and cosine of a turn by `a` degrees. A turn by zero needs no call: sin(±0) is ±0 and
// cos(±0) is 1, the same numbers the library gives.
CMathModel::SineCosine turn(double a)
{
    if (a == 0)
        return {a, 1};
    return {std::sin(a / rad), std::cos(a / rad)};
}

// The current point of a chain and the steps that move it. Every step reads what the previous
// step left and writes its results back at once.
struct ChainPoint {
    double X, Y, Z;

    double r() const { return std::sqrt(X * X + Z * Z); }

    void RX(const CMathModel::SineCosine& t)
    {
        const double y = t.s * Z + t.c * Y;
        const double z = t.c * Z - t.s * Y;
        Y = y;
        Z = z;
    }
    void RY(const CMathModel::SineCosine& t)
    {
        const double x = t.c * X - t.s * Z;
        const double z = t.c * Z + t.s * X;
        X = x;
        Z = z;
    }
    void RZ(const CMathModel::SineCosine& t)
    {
        const double x = t.s * Y + t.c * X;
        const double y = t.c * Y - t.s * X;
        X = x;
        Y = y;
    }
};

// sum + sin(argument) * amplitude, for a sum that started from 0. Such a sum is never -0, so a
// term of amplitude 0 (a zero of either sign) leaves it as it is and its sine is not needed.
double plusSeriesTerm(double sum, double argument, double amplitude)
{
    if (amplitude == 0 && std::isfinite(argument))
        return sum;
    return sum + std::sin(argument) * amplitude;
}

// value + sin(argument) * amplitude for any value: a zero term leaves a value other than 0 as it is.
double plusSineTerm(double value, double argument, double amplitude)
{
    if (value == 0)
        return value + std::sin(argument) * amplitude;
    return plusSeriesTerm(value, argument, amplitude);
}

// Corrected joint angle before the neighbours' terms: eccentricity and harmonics 1 to 4.
double correctedAngle(const CMathModel::AxisRecord& p, double theta)
{
    const auto& k = p.k;
    double H = 0;
    for (int n = 1; n <= 4; ++n)
        H = plusSeriesTerm(H, (n * theta + k[12 + n]) / rad, k[8 + n]);
    return plusSineTerm(theta, (theta + k[8]) / rad, k[7]) + H;
}

// A tilt series: the sum for n = 0 to last of sin((n * theta + phase(n)) / rad) * amplitude(n).
// The term of order 0 does not depend on theta; `order0` is the sum after it.
double tiltSeries(const CMathModel::AxisRecord& p, double theta, int firstAmplitude, int firstPhase, int last,
                  double order0)
{
    double W = order0;
    for (int n = 1; n <= last; ++n)
        W = plusSeriesTerm(W, (n * theta + p.k[firstPhase + n]) / rad, p.k[firstAmplitude + n]);
    return W;
}

double tiltSeriesOrder0(const CMathModel::AxisRecord& p, int amplitude, int phase)
{
    double W = 0;
    W = W + std::sin((0 * 0.0 + p.k[phase]) / rad) * p.k[amplitude];
    return W;
}

}  // namespace

// ---- properties ----

std::string CMathModel::Machine() const { return machine_; }

void CMathModel::checkAxis(int16_t index) const
{
    if (!tablesCreated_ || index < FirstAxis || index > LastAxis)
        throw RunTimeError(err::OutOfRange);
}

void CMathModel::checkProbeEntry(int16_t index)
{
    if (index < FirstProbeEntry || index > LastProbeEntry)
        throw RunTimeError(err::OutOfRange);
}

int32_t CMathModel::NumPulse(int16_t index) const
{
    checkAxis(index);
    return numPulse_[index];
}

float CMathModel::ValAng(int16_t index) const
{
    checkAxis(index);
    return valAng_[index];
}

double CMathModel::ang(int16_t index) const
{
    checkAxis(index);
    return ang_[index];
}

double CMathModel::Impulsi(int16_t index) const
{
    checkAxis(index);
    return impulsi_[index];
}

void CMathModel::setImpulsi(int16_t index, double newvalue)
{
    checkAxis(index);
    impulsi_[index] = newvalue;
}

CMathModel::ProbeEntry& CMathModel::probeEntry(int16_t index)
{
    checkProbeEntry(index);
    return probeOffsetTable_[index];
}

const CMathModel::ProbeEntry& CMathModel::probeEntry(int16_t index) const
{
    checkProbeEntry(index);
    return probeOffsetTable_[index];
}

double CMathModel::ProbeX(int16_t index) const { return probeEntry(index).x; }
void CMathModel::setProbeX(int16_t index, double newvalue) { probeEntry(index).x = newvalue; }
double CMathModel::ProbeY(int16_t index) const { return probeEntry(index).y; }
void CMathModel::setProbeY(int16_t index, double newvalue) { probeEntry(index).y = newvalue; }
double CMathModel::ProbeZ(int16_t index) const { return probeEntry(index).z; }
void CMathModel::setProbeZ(int16_t index, double newvalue) { probeEntry(index).z = newvalue; }
double CMathModel::DiamProbe(int16_t index) const { return probeEntry(index).diameter; }
void CMathModel::setDiamProbe(int16_t index, double newvalue) { probeEntry(index).diameter = newvalue; }

std::string CMathModel::epsilon() const { return epsilon_; }

void CMathModel::setEpsilon(const std::string& newvalue)
{
    if (newvalue != "A" && newvalue != "B" && newvalue != "C")
        throw RunTimeError(err::OutOfRange);
    epsilon_ = newvalue;
}

int16_t CMathModel::ProbeSel() const { return probeSel_; }

void CMathModel::setProbeSel(int16_t newvalue)
{
    checkProbeEntry(newvalue);
    probeSel_ = newvalue;
}

double CMathModel::XYZ(int16_t index) const
{
    if (index < 1 || index > 3)
        throw RunTimeError(err::OutOfRange);
    return xyz_[index];
}

double CMathModel::TempIn() const { return tempIn_ + tempInOffset_; }
void CMathModel::setTempIn(double newvalue) { tempIn_ = newvalue; }
double CMathModel::TempOut() const { return tempOut_ + tempOutOffset_; }
void CMathModel::setTempOut(double newvalue) { tempOut_ = newvalue; }
std::optional<double> CMathModel::CoeffDil() const { return coeffDil_; }
void CMathModel::setCoeffDil(std::optional<double> newvalue) { coeffDil_ = newvalue; }

// ---- set-up ----

void CMathModel::InitModel(const std::string& Machine, int16_t ProbeSel, double TempIn, double TempOut,
                           std::optional<double> CoeffDil)
{
    machine_ = Machine;
    setProbeSel(ProbeSel);
    setTempIn(TempIn);
    setTempOut(TempOut);
    if (CoeffDil)
        setCoeffDil(CoeffDil);
    if (machine_ == "Pramo")
        setEpsilon("A");
    else if (machine_ != "Wexor" && machine_ != "Tuvik")
        throw RunTimeError(err::InvalidCall);

    numPulse_ = {};
    valAng_ = {};
    angRaw_ = {};
    ang_ = {};
    impulsi_ = {};
    axisPar_ = {};
    prepareChains();
    tablesCreated_ = true;

    const CParFile files;
    std::vector<double> values = files.LoadParamets(machine_, 0, 277);
    const std::vector<AxisRecord> records =
        AssignParameters(machine_, FirstAxis, LastAxis, values, tempInOffset_, tempOutOffset_);
    for (int16_t m = FirstAxis; m <= LastAxis; ++m)
        axisPar_[m] = records[static_cast<size_t>(m - FirstAxis)];
    prepareChains();

    for (int16_t i = FirstAxis; i <= LastAxis; ++i) {
        const std::string key = "Impulsi Asse " + std::to_string(i);
        const std::string text = files.GetIni(key, machine_);
        try {
            numPulse_[i] = toInt32(text);
            if (numPulse_[i] == 0)
                throw RunTimeError(err::DivisionByZero);
        } catch (RunTimeError& e) {
            e.addWhere("File: " + CParFile::IniPath(machine_) + " (the key [" + key + "] " +
                       (text.empty() ? "is missing or empty)" : "= \"" + text + "\")"));
            throw;
        }
        valAng_[i] = static_cast<float>(360.0 / numPulse_[i]);
    }
}

std::vector<CMathModel::AxisRecord> CMathModel::AssignParameters(const std::string& model, int16_t lower, int16_t upper,
                                                                 std::vector<double>& values, double& armOffset,
                                                                 double& partOffset)
{
    if (lower > upper)
        throw RunTimeError(err::OutOfRange);
    std::vector<AxisRecord> records(static_cast<size_t>(upper - lower) + 1);
    if (!isKnownModel(model))
        throw RunTimeError(err::InvalidCall);
    const auto value = [&](size_t i) {
        if (i >= values.size())
            throw RunTimeError(err::InvalidCall);
        return values[i];
    };
    for (int16_t e = 1; e <= 5; ++e) {
        const size_t v = 2 + 4 * static_cast<size_t>(e - 1);
        setProbeX(e, value(v));
        setProbeY(e, value(v + 1));
        setProbeZ(e, value(v + 2));
        setDiamProbe(e, value(v + 3));
    }
    armOffset = value(22);
    partOffset = value(23);
    for (int16_t m = FirstAxis; m <= LastAxis; ++m) {
        if (m < lower || m > upper)
            throw RunTimeError(err::InvalidCall);
        AxisRecord& record = records[static_cast<size_t>(m - lower)];
        const size_t b = 24 + 40 * static_cast<size_t>(m - 1);
        for (size_t n = 0; n < SlotOfBlockValue.size(); ++n)
            record.k[SlotOfBlockValue[n]] = value(b + n);
    }
    return records;
}

// ---- computation ----

void CMathModel::prepareChains()
{
    for (int m = FirstAxis; m <= LastAxis; ++m) {
        const auto& k = axisPar_[m].k;
        AxisConstants& c = constants_[m];
        c.sixTiltX = turn(k[2]);
        c.sixTiltY = turn(k[4]);
        const double noTerm = 0;  // the five-axis tilt terms are 0 except on axis 5
        c.fiveTiltX = turn(noTerm * k[3] + k[2]);
        c.fiveTiltY = turn(noTerm * k[5] + k[4]);
        c.seriesXOrder0 = tiltSeriesOrder0(axisPar_[m], 19, 23);
        c.seriesYOrder0 = tiltSeriesOrder0(axisPar_[m], 27, 31);
        for (int slot = 36; slot <= 38; ++slot)
            c.thermalPerDegree[slot - 36] = k[slot] / 1000;
    }
}

void CMathModel::CalcXYZ()
{
    if (!tablesCreated_)
        failCalculation();
    // Raw angles: model axis 7 - i takes encoder axis i; the single-precision degrees per pulse
    // enter the double product unchanged.
    for (int16_t i = FirstAxis; i <= LastAxis; ++i) {
        angRaw_[7 - i] = static_cast<double>(valAng_[i]) * impulsi_[i];
        if (!std::isfinite(angRaw_[7 - i]))
            failOutOfRange(machine_);
    }
    if (probeSel_ < FirstProbeEntry || probeSel_ > LastProbeEntry)
        failCalculation();
    const ProbeEntry& probe = probeOffsetTable_[probeSel_];
    xyz_[1] = probe.x;
    xyz_[2] = -probe.z;
    xyz_[3] = -probe.y;

    if (machine_ == "Pramo")
        runFiveAxisChain();
    else if (machine_ == "Wexor" || machine_ == "Tuvik")
        runSixAxisChain();
    else
        failCalculation();

    // Part-temperature scaling; without a dilatation coefficient the coordinates stay as they are.
    const double coefficient = coeffDil_.value_or(0.0);
    for (int c = 1; c <= 3; ++c) {
        const double f = 1 - coefficient * ((tempOut_ + tempOutOffset_) - 20);
        xyz_[c] = xyz_[c] * f;
        if (!std::isfinite(xyz_[c]))
            failOutOfRange(machine_);
    }
}

// Adds to an axis's corrected angle the terms of its neighbours, each neighbour's joint angle taken
// on the spot. Axis 4's term in axis 5's angle has its amplitude and phase in the slots given.
double CMathModel::withNeighbourTerms(double thetaC, int m, double r, int axis4Amplitude, int axis4Phase) const
{
    const auto& A = angRaw_;
    const auto P = [this](int j) -> const std::array<double, 42>& { return axisPar_[j].k; };
    switch (m) {
    case 3: thetaC = plusSineTerm(thetaC, (P(4)[6] + A[4] + P(4)[41]) / rad, P(4)[40]); break;
    case 4:
        thetaC = plusSineTerm(thetaC, (A[3] + P(3)[6] + P(3)[41]) / rad, P(3)[40]);
        thetaC = plusSineTerm(thetaC, (P(5)[6] + A[5] + P(5)[41]) / rad, P(5)[40]);
        break;
    case 5:
        thetaC = plusSineTerm(thetaC, (P(4)[6] + A[4] + P(4)[axis4Phase]) / rad, P(4)[axis4Amplitude]);
        thetaC = thetaC + r * P(6)[40] / 1000;
        break;
    default: break;
    }
    return thetaC;
}

// Writes the point an axis leaves; a number that overflowed on the way fails the computation.
void CMathModel::storePoint(double X, double Y, double Z, double theta)
{
    xyz_[1] = X;
    xyz_[2] = Y;
    xyz_[3] = Z;
    if (!std::isfinite(theta) || !std::isfinite(X) || !std::isfinite(Y) || !std::isfinite(Z))
        failOutOfRange(machine_);
}

void CMathModel::runSixAxisChain()
{
    const auto& A = angRaw_;
    const auto P = [this](int m) -> const std::array<double, 42>& { return axisPar_[m].k; };
    const double aboveTwenty = (tempIn_ + tempInOffset_) - 20;
    ChainPoint q{xyz_[1], xyz_[2], xyz_[3]};

    for (int m = FirstAxis; m <= LastAxis; ++m) {
        const auto& k = P(m);
        const AxisConstants& fixed = constants_[m];
        // T(c), the arm-temperature factor of the thermal coefficient in slot k`slot`:
        // ((TempIn + TempInOffset) - 20) * (c / 1000) + 1.
        const auto T = [&](int slot) { return aboveTwenty * fixed.thermalPerDegree[slot - 36] + 1; };
        // (a) translations
        switch (m) {
        case 1:
            q.X = k[0] + q.X;
            q.Z = k[1] + q.Z;
            break;
        case 2:
        case 3:
            q.X = T(36) * k[0] + q.X;
            q.Z = T(38) * k[1] + q.Z;
            break;
        case 4:
            q.Y = T(37) * k[0] + q.Y;
            q.Z = T(38) * k[1] + q.Z;
            break;
        case 5:
            q.Y = T(37) * (A[5] / 100 * k[30] + k[0]) + q.Y;
            q.Z = T(38) * k[1] + q.Z;
            break;
        case 6:
            q.X = T(36) * (q.r() * k[41] / 1000 + k[0]) + q.X;
            q.Z = T(38) * k[1] + q.Z;
            q.Y = T(37) * (A[5] / 100 * k[30] + k[29]) + q.Y;
            break;
        }
        // (b) joint angle
        const double theta = m == 6 ? A[5] / 100 * k[33] + k[6] + A[6] : k[6] + A[m];
        ang_[m] = theta;
        // (c) fixed tilts
        q.RX(fixed.sixTiltX);
        q.RY(fixed.sixTiltY);
        // (d) corrected joint angle and the neighbours' terms
        const double thetaC = withNeighbourTerms(correctedAngle(axisPar_[m], theta), m, q.r(), 3, 5);
        // (e) joint rotation and the offset along Z
        q.RZ(turn(thetaC));
        q.Z = T(m == 3 ? 37 : 38) * k[18] + q.Z;
        // (f) tilt series about X, (g) about Y
        q.RX(turn(tiltSeries(axisPar_[m], theta, 19, 23, 3, fixed.seriesXOrder0)));
        q.RY(turn(tiltSeries(axisPar_[m], theta, 27, 31, m <= 4 ? 3 : (m == 5 ? 2 : 1), fixed.seriesYOrder0)));

        storePoint(q.X, q.Y, q.Z, theta);
    }
}

void CMathModel::runFiveAxisChain()
{
    const auto& A = angRaw_;
    const auto P = [this](int m) -> const std::array<double, 42>& { return axisPar_[m].k; };
    const double aboveTwenty = (tempIn_ + tempInOffset_) - 20;
    ChainPoint q{xyz_[1], xyz_[2], xyz_[3]};

    // The zero of axis 1 follows the probe-end mounting letter, read once per computation.
    double zeroOfAxis1 = P(1)[6];
    if (epsilon_ == "A")
        zeroOfAxis1 = P(1)[6];
    else if (epsilon_ == "B")
        zeroOfAxis1 = P(1)[21];
    else if (epsilon_ == "C")
        zeroOfAxis1 = P(1)[22];

    for (int m = FirstAxis; m <= LastAxis; ++m) {
        const auto& k = P(m);
        const AxisConstants& fixed = constants_[m];
        // T(c), the arm-temperature factor of the thermal coefficient in slot k`slot`:
        // ((TempIn + TempInOffset) - 20) * (c / 1000) + 1.
        const auto T = [&](int slot) { return aboveTwenty * fixed.thermalPerDegree[slot - 36] + 1; };
        // (a) translations
        switch (m) {
        case 1:
        case 2:
        case 3:
            q.X = T(36) * k[0] + q.X;
            q.Z = T(37) * k[1] + q.Z;
            break;
        case 4:
            q.Y = T(36) * k[0] + q.Y;
            q.Z = T(37) * k[1] + q.Z;
            break;
        case 5:
            q.Y = T(36) * (A[5] / 100 * k[30] + k[0]) + q.Y;
            q.Z = T(37) * k[1] + q.Z;
            break;
        case 6:
            q.X = T(36) * (q.r() * k[41] / 1000 + k[0]) + q.X;
            q.Y = T(37) * k[1] + q.Y;
            q.Y = T(37) * (A[5] / 100 * k[30] + k[29]) + q.Y;
            break;
        }
        // (b) joint angle
        double theta;
        if (m == 1)
            theta = zeroOfAxis1 + A[1];
        else if (m == 6)
            theta = A[5] / 100 * k[33] + k[6] + A[6];
        else
            theta = k[6] + A[m];
        ang_[m] = theta;
        // (c) tilts; on axis 5 two sine terms whose argument is taken in radians as it stands
        if (m == 5) {
            const double s1 = std::sin(P(5)[25] + A[5]);
            const double s2 = std::sin(P(5)[26] + A[5]);
            q.RX(turn(s1 * k[3] + k[2]));
            q.RY(turn(s2 * k[5] + k[4]));
        } else {
            q.RX(fixed.fiveTiltX);
            q.RY(fixed.fiveTiltY);
        }
        // (d) corrected joint angle and the neighbours' terms
        const double thetaC = withNeighbourTerms(correctedAngle(axisPar_[m], theta), m, q.r(), 21, 25);
        // (e) joint rotation and the offset along Z
        q.RZ(turn(thetaC));
        q.Z = T(38) * k[18] + q.Z;
        // (f), (g) tilt series of two terms
        q.RX(turn(tiltSeries(axisPar_[m], theta, 19, 23, 1, fixed.seriesXOrder0)));
        q.RY(turn(tiltSeries(axisPar_[m], theta, 27, 31, 1, fixed.seriesYOrder0)));

        storePoint(q.X, q.Y, q.Z, theta);
    }
}

}  // namespace orvix
