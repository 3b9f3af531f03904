/*
 * Reads a six-axis arm's settings into its encoder layout, latch and button inputs, degrees per
 * pulse and axis bands, then turns each poll's counters into ball centres, joint angles and band
 * states through the kinematic model. It also searches probe offsets from memorised calibration
 * points. initSixAxis must run first, because it keeps the model that CalcPoints and the
 * calibration use and reads the layout that MergeDoubleEncoders and jointZeroed depend on.
 * CalcPoints hands the counts to the model, and MemoCalibPoint reads them back from there together
 * with probe entry 1. calibrate reads that store back, needs at least ten points, and alternates
 * offset and centre searches over it.
 */
#include "arm/CSixAxisArm.h"

#include <algorithm>
#include <cmath>

#include "arm/CalibrationFit.h"
#include "arm/CalibrationSearch.h"
#include "common/Conversions.h"
#include "common/FixedNumberFormat.h"
#include "common/PumpPendingMessages.h"
#include "common/RunTimeError.h"
#include "kinematics/CMath.h"
#include "kinematics/CMathModel.h"
#include "kinematics/CParFile.h"
#include "kinematics/CSemaforiAssi.h"

namespace orvix {

namespace {

void checkJoint(int16_t index)
{
    // Joints are numbered 1 to 6; element 0 of the seven-element arrays is never reached through
    // this check.
    if (index < 1 || index > 6)
        throw RunTimeError(err::OutOfRange);
}

// The numeric value of a settings text; a text that is no number counts as 0.
double numericValue(const std::string& text)
{
    try {
        return toDouble(text);
    } catch (const RunTimeError& e) {
        // Only a type mismatch is turned into 0; any other conversion error still propagates.
        if (e.number() != err::TypeMismatch)
            throw;
        return 0;
    }
}

// A value rounded to three decimals the way the text "#0.000" reads back.
double roundToThreeDecimals(double value)
{
    // Only finite values make the text round trip; infinities and NaN come back unchanged.
    return std::isfinite(value) ? toDouble(FormatFixedNumber(value, "#0.000", ".")) : value;
}

// Distance by which a current ball centre must differ from the kept point in ExtX_/ExtY_/ExtZ_[2]
// before CalcPoints replaces the kept point.
constexpr double KeptPointDistance = 5;

}  // namespace

CSixAxisArm::CSixAxisArm(CalibStoreCreation creation) : CalibPoints_(creation) {}

CSixAxisArm::~CSixAxisArm() = default;

int16_t CSixAxisArm::OutOfRange(int16_t index) const
{
    checkJoint(index);
    return OutOfRange_[static_cast<size_t>(index)];
}

double CSixAxisArm::Angles(int16_t index) const
{
    checkJoint(index);
    return Angles_[static_cast<size_t>(index)];
}

double CSixAxisArm::TempIn() const { return model().TempIn(); }

double CSixAxisArm::TempOut() const { return model().TempOut(); }

// ---- Set-up helpers ----

void CSixAxisArm::initSixAxis(int16_t COM, std::shared_ptr<CMath> clsMath, std::shared_ptr<CMathModel> clsMathModel,
                              const std::function<void()>& readModelKeys)
{
    setCOM(COM);
    keepModels(std::move(clsMath), std::move(clsMathModel));
    model().InitModel(Name(), 1, 20, 20);

    DilCoeff_ = 0.0000115;
    Angles_.fill(0);
    OutOfRange_.fill(0);
    LatchInverted_ = false;

    const std::string latchAddress = settingsValue("Indirizzo Pulsante Latch");
    const std::string button2Address = settingsValue("Indirizzo Pulsante 2");
    const std::string button3Address = settingsValue("Indirizzo Pulsante 3");
    if (readModelKeys)
        readModelKeys();
    readEncoderLayout();

    // decodeLatchAddress may read LatchInverted_, so it must come after the reset to false above.
    decodeLatchAddress(latchAddress);
    decodeButton2Address(button2Address);
    decodeButton3Address(button3Address);
    // A zero or non-numeric pulse count throws here, so set-up stops before the axis bands are
    // read.
    readDegreesPerPulse();
    readAxisBands();
}

std::string CSixAxisArm::settingsValue(const std::string& key) const { return CParFile().GetIni(key, Name()); }

void CSixAxisArm::readEncoderLayout()
{
    // Single encoders give 6 counters and layout 0, double encoders 8 counters and layout 1, and
    // "9B" 9 counters and layout 2; the layout number selects the merges and the jointZeroed table
    // row.
    DoubleEncoder_ = toBool(settingsValue("Doppio Encoder"));
    if (DoubleEncoder_) {
        if (settingsValue("Configurazione encoder") == "9B") {
            NumCounters_ = 9;
            EncoderConfig_ = 2;
        } else {
            NumCounters_ = 8;
            EncoderConfig_ = 1;
        }
    } else {
        NumCounters_ = 6;
        EncoderConfig_ = 0;
    }
}

void CSixAxisArm::readDegreesPerPulse()
{
    for (int16_t n = 1; n <= 6; ++n) {
        // A non-numeric count becomes 0 and so also raises DivisionByZero.
        const double pulses = numericValue(settingsValue("Impulsi Asse " + std::to_string(n)));
        if (pulses == 0)
            throw RunTimeError(err::DivisionByZero);
        // Example: 36000 pulses per turn gives 0.01 degree per pulse, kept in single precision.
        DegPerPulse_[static_cast<size_t>(n)] = static_cast<float>(360.0 / pulses);
    }
}

void CSixAxisArm::readAxisBands()
{
    // The bands are dropped and the limits switched off first, so a disabled or failed load leaves
    // CalcPoints without band checks.
    CSemaforiAssi_.reset();
    LimitsOn_ = false;
    if (numericValue(settingsValue("Semafori")) != 1)
        return;
    auto bands = std::make_unique<CSemaforiAssi>();
    // Only a successful Init(6) keeps the object; LimitsOn_ guards every use of CSemaforiAssi_ in
    // CalcPoints.
    if (bands->Init(6)) {
        CSemaforiAssi_ = std::move(bands);
        LimitsOn_ = true;
    }
}

int CSixAxisArm::addressDigit(const std::string& address)
{
    // Only the first character counts: "3B" gives 3, while "" or "X1" gives 0.
    if (address.empty() || address[0] < '0' || address[0] > '9')
        return 0;
    return address[0] - '0';
}

void CSixAxisArm::decodeButton2Address(const std::string& address)
{
    // This only ever sets the inversion; an address without "U" leaves the earlier value.
    if (address.size() >= 2 && address[1] == 'U')
        Button2Inverted_ = true;
    Button2Bit_ = 5;
}

void CSixAxisArm::decodeButton3Address(const std::string& address)
{
    const int d = addressDigit(address);
    // Example: "2B" gives d = 2, a mask of 1 << 4 = 16, doubled to 32; "2BU" also inverts.
    Button3Mask_ = int32_t{1} << (2 * d);
    if (address.size() >= 2 && address[1] == 'B')
        Button3Mask_ *= 2;
    Button3Inverted_ = address.size() >= 3 && address[2] == 'U';
}

void CSixAxisArm::selectLatchInput(const std::string& probeType)
{
    if (probeType == "R") {
        LatchBit_ = 0;
        LatchInverted_ = true;
    } else if (probeType == "T") {
        LatchBit_ = 4;
        LatchInverted_ = false;
    } else if (probeType == "H") {
        // "H" copies button 2's bit and inversion, so it relies on decodeButton2Address having
        // run.
        LatchBit_ = Button2Bit_;
        LatchInverted_ = Button2Inverted_;
    }
}

bool CSixAxisArm::jointZeroed(int16_t index, const std::function<bool(int counter)>& counterZeroed) const
{
    // The counters of each joint for single encoders and the two double-encoder layouts; 0 = none.
    static constexpr int counters[3][7][2] = {
        {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}},
        {{0, 0}, {1, 0}, {2, 0}, {3, 4}, {5, 6}, {7, 0}, {8, 0}},
        {{0, 0}, {1, 0}, {2, 9}, {3, 4}, {5, 6}, {7, 0}, {8, 0}},
    };
    // The layout is clamped to a table row, but index is not checked here and must be 1 to 6.
    const auto& pair = counters[std::clamp<int>(EncoderConfig_, 0, 2)][index];
    // The second counter is consulted only when the joint has one; for example, layout 1 joint 3
    // needs counters 3 and 4 both zeroed.
    return counterZeroed(pair[0]) && (pair[1] == 0 || counterZeroed(pair[1]));
}

// ---- Point computation ----

void CSixAxisArm::MergeDoubleEncoders(Counters& c, bool roundToInteger) const
{
    // Merge of a joint's two counters p and q: their mean, less half a turn of the joint's
    // encoder when p > q. The half turn comes from the single-precision degrees per pulse.
    auto merge = [&](int joint, double p, double q) {
        // Example: p = 1000, q = 900 and 0.01 degree per pulse give 36000 pulses per turn, so m =
        // 950 - 18000 = -17050.
        double m = p / 2 + q / 2;
        if (p > q)
            m = m - (static_cast<double>(360.0f) / static_cast<double>(DegPerPulse_[static_cast<size_t>(joint)])) / 2;
        return roundToInteger ? static_cast<double>(toInt32(m)) : m;
    };
    // In both layouts joint 3 merges counters 3 and 4, joint 4 counters 5 and 6, and joints 5 and 6
    // take counters 7 and 8; the nine-counter layout also merges counters 2 and 9 for joint 2.
    if (EncoderConfig_ != 1 && EncoderConfig_ != 2)
        return;
    if (EncoderConfig_ == 2)
        c[2] = merge(2, c[2], c[9]);
    c[3] = merge(3, c[3], c[4]);
    c[4] = merge(4, c[5], c[6]);
    c[5] = c[7];
    c[6] = c[8];
    c[7] = 0;
    c[8] = 0;
    if (EncoderConfig_ == 2)
        c[9] = 0;
}

void CSixAxisArm::CalcPoints(int16_t& CodPoint, double SphereProbeX, double SphereProbeY, double SphereProbeZ,
                             double ProbeRay, const Counters& counters)
{
    CMathModel& m = model();
    // The model receives only counts 1 to 6, so any merge must already have folded the extra
    // counters in.
    m.setCoeffDil(DilCoeff_);
    for (int16_t j = 1; j <= 6; ++j)
        m.setImpulsi(j, counters[static_cast<size_t>(j)]);

    m.setProbeX(1, SphereProbeX);
    m.setProbeY(1, SphereProbeY);
    m.setProbeZ(1, SphereProbeZ);
    // The model takes a diameter, so the radius is doubled.
    m.setDiamProbe(1, ProbeRay + ProbeRay);
    // Probe entry 2 has zero offsets; its result is stored in ExtX_/ExtY_/ExtZ_[1].
    m.setProbeX(2, 0);
    m.setProbeY(2, 0);
    m.setProbeZ(2, 0);

    m.setProbeSel(1);
    m.CalcXYZ();
    CooX_[1] = m.XYZ(1);
    CooY_[1] = m.XYZ(2);
    CooZ_[1] = m.XYZ(3);

    if (CodPoint == CodPointCurrent) {
        // CMath_ is needed only here, so a missing one fails only for current points.
        if (!CMath_)
            throw RunTimeError(err::ObjectNotSet);
        double distance = 0;
        CMath_->Dist2PointsPar(CooX_[1], CooY_[1], CooZ_[1], ExtX_[2], ExtY_[2], ExtZ_[2], distance);
        if (distance > KeptPointDistance) {
            ExtX_[2] = CooX_[1];
            ExtY_[2] = CooY_[1];
            ExtZ_[2] = CooZ_[1];
        }
    }

    m.setProbeSel(2);
    m.CalcXYZ();
    ExtX_[1] = m.XYZ(1);
    ExtY_[1] = m.XYZ(2);
    ExtZ_[1] = m.XYZ(3);

    // The angles are stored reversed: Angles(1) is the model's angle 6 and Angles(6) its angle 1.
    for (int16_t j = 1; j <= 6; ++j)
        Angles_[static_cast<size_t>(j)] = m.ang(static_cast<int16_t>(7 - j));

    if (LimitsOn_) {
        std::array<double, 6> modelAngles{};
        // The band check takes the model's own order, with element 0 holding model angle 1, unlike
        // Angles_.
        for (int16_t i = 1; i <= 6; ++i)
            modelAngles[static_cast<size_t>(i - 1)] = m.ang(i);
        int16_t count = 0;
        // A pose outside the bands demotes a latched or stream point to a current point; the
        // per-joint states are copied either way.
        if (CSemaforiAssi_->IsOutOfRange(modelAngles, count)) {
            if (CodPoint == CodPointLatched || CodPoint == CodPointStream)
                CodPoint = CodPointCurrent;
        }
        for (int16_t j = 1; j <= 6; ++j)
            OutOfRange_[static_cast<size_t>(j)] = CSemaforiAssi_->OutOfRange(j);
    }

    // The stored code is the one after any demotion above.
    CodPoint_ = CodPoint;
}

// ---- Probe calibration ----

void CSixAxisArm::MemoCalibPoint()
{
    std::vector<CalibPoint>& store = CalibPoints_.Points();
    CMathModel& m = model();
    CalibPoint item{};
    // The counts come back from the model, so the point holds whatever the last CalcPoints set.
    // Elements 0 to 5 are counts, 6 to 8 probe entry 1's offsets and 9 its diameter.
    for (int16_t i = 1; i <= 6; ++i)
        item[static_cast<size_t>(i - 1)] = m.Impulsi(i);
    item[6] = m.ProbeX(1);
    item[7] = m.ProbeY(1);
    item[8] = m.ProbeZ(1);
    item[9] = m.DiamProbe(1);
    store.push_back(item);
}

void CSixAxisArm::EraseLastCalibMemoPoint() { CalibPoints_.EraseLast(); }

void CSixAxisArm::EraseCalibMemoPoints() { CalibPoints_.EraseAll(); }

void CSixAxisArm::CalcCalibPoints(const PulseTable& pulses, std::vector<double>& X, std::vector<double>& Y,
                                  std::vector<double>& Z, double probeX, double probeY, double probeZ)
{
    CMathModel& m = model();
    CalibrationSearch::SetProbeEntry1(m, {probeX, probeY, probeZ});
    // One evaluation is counted per point; calibrate resets this total and adds the search's own.
    calibEvaluations_ += static_cast<int64_t>(pulses.size());
    CalibrationSearch::TipsOf(m, CalibrationSearch::ReadingsOf(pulses), 6, 0, pulses.size(), X, Y, Z);
}

void CSixAxisArm::NextCalibTrial(int16_t trial, float step, double& x, double& y, double& z)
{
    CalibrationSearch::NextCalibTrial(trial, step, x, y, z);
}

double CSixAxisArm::CalibDeviation(const std::vector<double>& X, const std::vector<double>& Y,
                                   const std::vector<double>& Z, double cx, double cy, double cz, double probeDiameter,
                                   double sphereDiameter)
{
    const size_t n = X.size();
    double sum = 0;
    for (size_t k = 0; k < n; ++k) {
        const double dx = cx - X[k];
        const double dy = cy - Y[k];
        const double dz = cz - Z[k];
        // Example: with tips 10.5 and 9.5 from the centre, a probe diameter of 2 and a sphere
        // diameter of 18, r is 0.5 and -0.5, and the result is 0.5.
        double r = std::sqrt((dx * dx + dy * dy) + dz * dz);
        if (sphereDiameter > 0)
            r = r - (probeDiameter / 2 + sphereDiameter / 2);
        sum = sum + r * r;
    }
    // n must be nonzero; calibrate only calls this with at least ten points.
    return std::sqrt(sum / static_cast<double>(n));
}

double CSixAxisArm::ProbeCalibration(bool /*Sphere*/, double& newProbeX, double& newProbeY, double& newProbeZ,
                                     double diamSphere)
{
    return calibrate(true, newProbeX, newProbeY, newProbeZ, diamSphere);
}

double CSixAxisArm::SearchCalibration(double& newProbeX, double& newProbeY, double& newProbeZ, double diamSphere)
{
    return calibrate(false, newProbeX, newProbeY, newProbeZ, diamSphere);
}

// A search in two alternating parts, at steps of 1 down to 0.001: the offsets about the centre C,
// then the centre T with the best offsets; the step shrinks when a round brings the deviation
// below the mark w no more. Then, with `fit`, the offsets and the centre fitted together from
// the search's answer, and the answer judged by how far the readings determine the offsets.
double CSixAxisArm::calibrate(bool fit, double& newProbeX, double& newProbeY, double& newProbeZ, double diamSphere)
{
    const std::vector<CalibPoint>& store = CalibPoints_.Points();
    calibEvaluations_ = 0;
    const size_t n = store.size();
    // An empty store is refused before any work; fewer than ten points is refused after the first
    // tip computation.
    if (n == 0)
        throw RunTimeError(err::OutOfRange);

    PulseTable pulses(n);
    for (size_t k = 0; k < n; ++k)
        for (size_t i = 0; i < 6; ++i)
            pulses[k][i] = toInt32(store[k][i]);

    // The starting offsets and ball diameter come from the first stored point only.
    CalibrationSearch::Point P{store[0][6], store[0][7], store[0][8]};
    const double Dp = store[0][9];
    std::vector<double> X(n), Y(n), Z(n);

    CalcCalibPoints(pulses, X, Y, Z, P[0], P[1], P[2]);
    if (n < 10)
        throw RunTimeError(err::OutOfRange);
    CalibrationSearch::Point C{0, 0, 0};
    // The starting centre is the mean of the first ten tips, not of all n.
    for (size_t k = 0; k < 10; ++k) {
        C[0] = C[0] + X[k];
        C[1] = C[1] + Y[k];
        C[2] = C[2] + Z[k];
    }
    C[0] = C[0] / 10;
    C[1] = C[1] / 10;
    C[2] = C[2] / 10;
    CalibrationSearch::Point T = C;
    CalibrationSearch::Point CB = C;

    CalibrationSearch search(model(), CalibrationSearch::ReadingsOf(pulses), 6, calibrationWorkers(n),
                             CalibrationSearch::SetProbeEntry1);
    const CalibrationSearch::Point stored = P;
    search.RequireTurn(P);
    search.Tips(P, X, Y, Z);
    // w is the mark each round must beat for the step to stay.
    double w = CalibDeviation(X, Y, Z, C[0], C[1], C[2], Dp, diamSphere);

    float step = 1.0f;
    int16_t i = 1;
    CalibrationSearch::Point B = P;
    for (;;) {
        // Offsets search about the centre C.
        search.Explore(P, B, i, step, [&](const CalibrationSearch::Point& offsets) {
            search.Tips(offsets, X, Y, Z);
            return CalibDeviation(X, Y, Z, C[0], C[1], C[2], Dp, diamSphere);
        });
        // Centre search with the best offsets, whose tips do not change during it.
        int16_t j = 1;
        search.Tips(B, X, Y, Z);
        search.Explore(T, CB, j, step, [&](const CalibrationSearch::Point& centre) {
            return CalibDeviation(X, Y, Z, centre[0], centre[1], centre[2], Dp, diamSphere);
        });
        C = CB;
        // The next offsets round starts again at trial 1, from the centre just found.
        i = 1;
        // Pending messages run between rounds of a search that may take many evaluations.
        PumpPendingMessages();

        // Example: a best of 0.0423 below w sets w to 0.041 and keeps the step. Otherwise the step
        // falls by tenths from 1, and the loop ends once it drops below 0.001.
        if (!(search.Best() < w))
            step = step / 10.0f;
        else
            w = roundToThreeDecimals(search.Best() - static_cast<double>(0.001f));
        if (!(step >= 0.001f))
            break;
    }

    if (fit) {
        // With no sphere the radius is 0, matching CalibDeviation's raw-distance case.
        const double radius = diamSphere > 0 ? Dp / 2 + diamSphere / 2 : 0;
        const CalibrationFit::Answer found = CalibrationFit::Settle(search, radius, {B, C}, stored);
        B = found.offsets;
        C = found.centre;
    }
    calibEvaluations_ += search.Evaluations();

    // The deviation is recomputed from scratch at B and C, so the returned value belongs to the
    // offsets handed out, whether fitted or not.
    CalcCalibPoints(pulses, X, Y, Z, B[0], B[1], B[2]);
    const double d = CalibDeviation(X, Y, Z, C[0], C[1], C[2], Dp, diamSphere);
    newProbeX = B[0];
    newProbeY = B[1];
    newProbeZ = B[2];
    return d;
}

}  // namespace orvix
