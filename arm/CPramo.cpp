#include "arm/CPramo.h"

#include <cmath>

#include "arm/CSixAxisArm.h"
#include "arm/PayloadBytes.h"
#include "arm/VantuCommLink.h"
#include "arm/WiredLink.h"
#include "common/Conversions.h"
#include "common/PumpPendingMessages.h"
#include "common/RunTimeError.h"
#include "kinematics/CMath.h"
#include "kinematics/CMathModel.h"
#include "kinematics/CParFile.h"

namespace orvix {

namespace {

constexpr int32_t Baud = 115200;
constexpr int16_t Boards = 5;
constexpr uint8_t LetterAxisStatus = 0x42;  // 'B'
constexpr uint8_t LetterButtons = 0x46;     // 'F'
constexpr uint8_t LetterLatched = 0x44;     // 'D'
constexpr double CoeffXYZLimit = 10;

// The last byte of a request: the one that makes the payload's 8-bit sum 0xFF.
std::vector<uint8_t> withCheckByte(std::vector<uint8_t> payload)
{
    uint8_t sum = 0;
    for (uint8_t b : payload)
        sum = static_cast<uint8_t>(sum + b);
    payload.push_back(static_cast<uint8_t>(0xFF - sum));
    return payload;
}

double element(const std::array<double, 3>& values, int16_t index)
{
    if (index < 1 || index > 2)
        throw RunTimeError(err::OutOfRange);
    return values[static_cast<size_t>(index)];
}

bool isMountingLetter(const std::string& letter) { return letter == "A" || letter == "B" || letter == "C"; }

}  // namespace

// ---- Set-up and properties ----

void CPramo::Init(int16_t COM, std::shared_ptr<CMath> clsMath, std::shared_ptr<CMathModel> clsMathModel)
{
    try {
        setCOM(COM);
    } catch (const RunTimeError&) {
    }
    model_ = std::move(clsMathModel);
    math_ = std::move(clsMath);
    coeffXYZ_ = 0;
    bool readFailed = false;
    try {
        const std::string text = CParFile().GetIni("Coefficiente XYZ", Name());
        try {
            coeffXYZ_ = toDouble(text);
        } catch (const RunTimeError&) {
            coeffXYZ_ = 0;  // text that is no number reads as 0
        }
    } catch (const RunTimeError&) {
        readFailed = true;
    }
    if (readFailed || coeffXYZ_ < -CoeffXYZLimit || coeffXYZ_ > CoeffXYZLimit)
        coeffXYZ_ = 0;
}

void CPramo::setCOM(int16_t newvalue)
{
    if (newvalue < 1 || newvalue > 256)
        throw RunTimeError(err::InvalidCall);
    com_ = newvalue;
}

void CPramo::setStream(bool) {}

double CPramo::CooX(int16_t index) const { return element(cooX_, index); }
double CPramo::CooY(int16_t index) const { return element(cooY_, index); }
double CPramo::CooZ(int16_t index) const { return element(cooZ_, index); }
double CPramo::ExtX(int16_t index) const { return element(extX_, index); }
double CPramo::ExtY(int16_t index) const { return element(extY_, index); }
double CPramo::ExtZ(int16_t index) const { return element(extZ_, index); }

void CPramo::setLink(std::shared_ptr<WiredLink> link) { link_ = std::move(link); }

// Before Init there is no model nor geometry to use: error 91, as for any object not set.
CMathModel& CPramo::model() const
{
    if (!model_)
        throw RunTimeError(err::ObjectNotSet);
    return *model_;
}

CMath& CPramo::math() const
{
    if (!math_)
        throw RunTimeError(err::ObjectNotSet);
    return *math_;
}

WiredLink& CPramo::link()
{
    if (!link_)
        link_ = std::make_shared<VantuCommLink>();
    return *link_;
}

// ---- Requests ----

std::vector<uint8_t> CPramo::AxisStatusRequest(uint8_t board) { return withCheckByte({board, LetterAxisStatus}); }

std::vector<uint8_t> CPramo::ButtonsRequest() { return withCheckByte({0x01, LetterButtons, 0x00}); }

std::vector<uint8_t> CPramo::LatchedRequest(uint8_t board) { return withCheckByte({board, LetterLatched}); }

int32_t CPramo::Counter(const Buffer& reply)
{
    return signed24(&reply[1]);
}

int16_t CPramo::exchange(const std::vector<uint8_t>& request, Buffer& buffer)
{
    buffer.fill(0);
    std::copy(request.begin(), request.end(), buffer.begin());
    int16_t length = static_cast<int16_t>(request.size());
    return link().Trasmetti_Ricevi(buffer.data(), &length);
}

int16_t CPramo::ReqAxisStatus(uint8_t board, Buffer& buffer) { return exchange(AxisStatusRequest(board), buffer); }

int16_t CPramo::ReqButtons(Buffer& buffer) { return exchange(ButtonsRequest(), buffer); }

int16_t CPramo::ReqLatched(uint8_t board, Buffer& buffer) { return exchange(LatchedRequest(board), buffer); }

// ---- Link ----

void CPramo::OpenConnection(CommWindow* hWnd)
{
    if (connection_)
        return;
    link().ApriSeriale(hWnd, com_, Baud);  // the result is not looked at
    connection_ = true;
}

void CPramo::CloseConnection(CommWindow* hWnd)
{
    if (!connection_)
        return;
    link().ChiudiSeriale(hWnd);
    connection_ = false;
}

bool CPramo::IsConnected()
{
    Buffer buffer{};
    for (int16_t board = 0; board < Boards; ++board) {
        if (ReqAxisStatus(static_cast<uint8_t>(board), buffer) != 0)
            return false;
    }
    return true;
}

int16_t CPramo::IsZeroedAxis(int16_t index, bool& state)
{
    if (index < 1 || index > Boards)
        throw RunTimeError(err::OutOfRange);
    Buffer buffer{};
    const int16_t rc = ReqAxisStatus(static_cast<uint8_t>(index - 1), buffer);
    if (rc == 0)
        state = (buffer[0] & 0x20) != 0;
    return rc;
}

// ---- The poll ----

int16_t CPramo::UpdateProperties(int16_t& CodPoint, double SphereProbeX, double SphereProbeY, double SphereProbeZ,
                                 double ProbeRay, const std::string& epsilon, std::optional<double> PointProbeX,
                                 std::optional<double> PointProbeY, std::optional<double> PointProbeZ)
{
    const double pointX = PointProbeX.value_or(0);
    const double pointY = PointProbeY.value_or(0);
    const double pointZ = PointProbeZ.value_or(0);
    std::array<int32_t, Boards + 1> counter{};  // 1 to 5
    int16_t result = 0;
    Buffer buffer{};

    for (int16_t board = 0; board < Boards; ++board) {
        if (ReqAxisStatus(static_cast<uint8_t>(board), buffer) == 0) {
            button1_ = (buffer[0] & 0x40) != 0;
            counter[static_cast<size_t>(board + 1)] = Counter(buffer);
            CodPoint = CodPointCurrent;
        }
    }

    result = ReqButtons(buffer);
    if (result == 0) {
        button2_ = (buffer[0] & 0x01) != 0;
        button3_ = (buffer[0] & 0x02) != 0;
    }

    for (int16_t board = 0; board < Boards; ++board) {
        result = ReqLatched(static_cast<uint8_t>(board), buffer);
        if (result == 0 && (buffer[0] & 0x01) != 0) {
            counter[static_cast<size_t>(board + 1)] = Counter(buffer);
            CodPoint = CodPointLatched;
        }
    }

    // After an accepted latch, a latch in either of the next two polls counts as a current point.
    if (CodPoint == CodPointLatched) {
        if (holdOff_ == 0)
            holdOff_ = 3;
        else
            CodPoint = CodPointCurrent;
    }
    if (holdOff_ > 0)
        --holdOff_;

    CMathModel& model = this->model();
    for (int16_t i = 1; i <= Boards; ++i)
        model.setImpulsi(i, counter[static_cast<size_t>(i)]);
    model.setProbeX(1, SphereProbeX);
    model.setProbeY(1, SphereProbeY);
    model.setProbeZ(1, SphereProbeZ);
    model.setDiamProbe(1, 2 * ProbeRay);
    model.setProbeX(2, pointX);
    model.setProbeY(2, pointY);
    model.setProbeZ(2, pointZ);
    if (isMountingLetter(epsilon))
        model.setEpsilon(epsilon);

    const double scale = 1 + coeffXYZ_ / 1000;

    // Sphere end: aligned, then scaled.
    model.setProbeSel(1);
    model.CalcXYZ();
    cooX_[1] = model.XYZ(1);
    cooY_[1] = model.XYZ(2);
    cooZ_[1] = model.XYZ(3);
    math().AlignmentXYZ(cooX_[1], cooY_[1], cooZ_[1]);
    cooX_[1] = cooX_[1] * scale;
    cooY_[1] = cooY_[1] * scale;
    cooZ_[1] = cooZ_[1] * scale;

    // Point end, when the probe has one: scaled, then aligned.
    if (pointX != 0 || pointY != 0 || pointZ != 0) {
        model.setProbeSel(2);
        model.CalcXYZ();
        cooX_[2] = model.XYZ(1) * scale;
        cooY_[2] = model.XYZ(2) * scale;
        cooZ_[2] = model.XYZ(3) * scale;
        math().AlignmentXYZ(cooX_[2], cooY_[2], cooZ_[2]);
    }

    // Flange: zero offsets, neither aligned nor scaled.
    model.setProbeX(3, 0);
    model.setProbeY(3, 0);
    model.setProbeZ(3, 0);
    model.setProbeSel(3);
    model.CalcXYZ();
    extX_[1] = extX_[2] = model.XYZ(1);
    extY_[1] = extY_[2] = model.XYZ(2);
    extZ_[1] = extZ_[2] = model.XYZ(3);

    codPoint_ = CodPoint;
    return result;
}

// ---- Probe calibration ----

void CPramo::MemoCalibPoint()
{
    const CMathModel& model = this->model();
    CalibPoint item;
    for (int16_t i = 1; i <= Boards; ++i)
        item.pulses[static_cast<size_t>(i - 1)] = toInt32(model.Impulsi(i));
    item.pointEnd = {model.ProbeX(2), model.ProbeY(2), model.ProbeZ(2)};
    item.sphereEnd = {model.ProbeX(1), model.ProbeY(1), model.ProbeZ(1)};
    item.epsilon = model.epsilon();
    if (!calibPoints_)
        throw RunTimeError(err::ObjectNotSet);
    calibPoints_->push_back(std::move(item));
}

void CPramo::EraseLastCalibMemoPoint()
{
    if (!calibPoints_)
        throw RunTimeError(err::ObjectNotSet);
    if (!calibPoints_->empty())
        calibPoints_->pop_back();
}

void CPramo::EraseCalibMemoPoints() { calibPoints_.emplace(); }

void CPramo::CalcCalibPoints(const PulseTable& pulses, std::vector<double>& X, std::vector<double>& Y,
                             std::vector<double>& Z, double x, double y, double z, const std::string& letter)
{
    CMathModel& model = this->model();
    if (isMountingLetter(letter))
        model.setEpsilon(letter);
    model.setProbeSel(1);
    model.setProbeX(1, x);
    model.setProbeY(1, y);
    model.setProbeZ(1, z);
    for (size_t k = 0; k < pulses.size(); ++k) {
        for (int16_t i = 1; i <= Boards; ++i)
            model.setImpulsi(i, pulses[k][static_cast<size_t>(i - 1)]);
        model.CalcXYZ();
        X[k] = model.XYZ(1);
        Y[k] = model.XYZ(2);
        Z[k] = model.XYZ(3);
    }
}

void CPramo::NextCalibTrial(int16_t trial, float step, double& x, double& y, double& z)
{
    CSixAxisArm::NextCalibTrial(trial, step, x, y, z);
}

double CPramo::CalibMaxDeviation(const std::vector<double>& X, const std::vector<double>& Y,
                                 const std::vector<double>& Z)
{
    const size_t n = X.size();
    double sumX = 0, sumY = 0, sumZ = 0;
    for (size_t k = 0; k < n; ++k) {
        sumX = sumX + X[k];
        sumY = sumY + Y[k];
        sumZ = sumZ + Z[k];
    }
    const double mx = sumX / static_cast<double>(n);
    const double my = sumY / static_cast<double>(n);
    const double mz = sumZ / static_cast<double>(n);
    double largest = 0;
    for (size_t k = 0; k < n; ++k) {
        const double dx = X[k] - mx, dy = Y[k] - my, dz = Z[k] - mz;
        const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (d > largest)
            largest = d;
    }
    return largest;
}

double CPramo::ProbeCalibration(bool Sphere, double& newProbeX, double& newProbeY, double& newProbeZ, double)
{
    if (!calibPoints_)
        throw RunTimeError(err::ObjectNotSet);
    const std::vector<CalibPoint>& store = *calibPoints_;
    if (store.empty())
        throw RunTimeError(err::OutOfRange);

    // The readings are copied first: points stored or erased during the search do not affect it.
    const size_t n = store.size();
    PulseTable pulses(n);
    for (size_t k = 0; k < n; ++k)
        pulses[k] = store[k].pulses;
    const std::string letter = store.front().epsilon;
    std::array<double, 3> P = Sphere ? store.front().sphereEnd : store.front().pointEnd;
    std::array<double, 3> B = P;
    std::vector<double> X(n), Y(n), Z(n);
    bool haveBest = false;
    double best = 0;

    for (int pass = 1; pass <= 3; ++pass) {
        float step = 1.0f;
        int16_t i = 1;
        do {
            CalcCalibPoints(pulses, X, Y, Z, P[0], P[1], P[2], letter);
            const double d = CalibMaxDeviation(X, Y, Z);
            if (!haveBest || d < best) {
                haveBest = true;
                best = d;
                B = P;  // the same direction is tried again from the new best point
            } else {
                ++i;
                if (i == 28) {
                    step = step / 10.0f;
                    i = 1;
                }
                P = B;
            }
            NextCalibTrial(i, step, P[0], P[1], P[2]);
            PumpPendingMessages();
        } while (step >= 0.01f);
    }

    CalcCalibPoints(pulses, X, Y, Z, B[0], B[1], B[2], letter);
    const double d = CalibMaxDeviation(X, Y, Z);
    newProbeX = B[0];
    newProbeY = B[1];
    newProbeZ = B[2];
    return d;
}

}  // namespace orvix
