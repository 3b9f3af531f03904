/*
 * Drives the five-axis arm over a wired link. Each request is a short payload closed by a check
 * byte and is exchanged in one shared buffer. A poll chains eleven such exchanges, then hands the
 * counters to the kinematic model. CalcPoints fills the point arrays the base class exposes, and
 * MemoCalibPoint copies the model's state from that poll into the calibration store, so a stored
 * reading reflects whatever the last poll set. calibrate runs a pattern search over the stored
 * readings, may refine its answer with a fit, and reports the spread of the tips at the chosen
 * offsets.
 */
#include "arm/CPramo.h"

#include <cmath>

#include "arm/CalibrationFit.h"
#include "arm/CalibrationSearch.h"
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
// Polls after an accepted latch during which a latch counts as a current point, plus one.
constexpr int16_t LatchHoldOff = 3;

// The last byte of a request: the one that makes the payload's 8-bit sum 0xFF.
std::vector<uint8_t> withCheckByte(std::vector<uint8_t> payload)
{
    // Example: board 2's status payload {0x02, 0x42} sums to 0x44, so 0xBB is appended, and the
    // three bytes then sum to 0xFF.
    uint8_t sum = 0;
    for (uint8_t b : payload)
        sum = static_cast<uint8_t>(sum + b);
    payload.push_back(static_cast<uint8_t>(0xFF - sum));
    return payload;
}

// Any other text, including an empty one, leaves the model's mounting letter as it was.
bool isMountingLetter(const std::string& letter) { return letter == "A" || letter == "B" || letter == "C"; }

}  // namespace

// ---- Set-up and properties ----

void CPramo::Init(int16_t COM, std::shared_ptr<CMath> clsMath, std::shared_ptr<CMathModel> clsMathModel)
{
    try {
        // An out-of-range port is ignored, so COM keeps its earlier value; the models are still
        // kept below.
        setCOM(COM);
    } catch (const RunTimeError&) {
    }
    keepModels(std::move(clsMath), std::move(clsMathModel));
    CoeffXYZ_ = 0;
    bool readFailed = false;
    try {
        const std::string text = CParFile().GetIni("Coefficiente XYZ", Name());
        try {
            CoeffXYZ_ = toDouble(text);
        } catch (const RunTimeError&) {
            CoeffXYZ_ = 0;  // text that is no number reads as 0
        }
    } catch (const RunTimeError&) {
        readFailed = true;
    }
    // A failed read and text that is no number both end at 0, giving a scale of exactly 1 in
    // CalcPoints.
    if (readFailed || CoeffXYZ_ < -CoeffXYZLimit || CoeffXYZ_ > CoeffXYZLimit)
        CoeffXYZ_ = 0;
}

void CPramo::setStream(bool) {}

void CPramo::setLink(std::shared_ptr<WiredLink> link) { link_ = std::move(link); }

WiredLink& CPramo::link()
{
    // Created on first use, so setLink must run before the first exchange for a test link to be
    // the one used.
    if (!link_)
        link_ = std::make_shared<VantuCommLink>();
    return *link_;
}

// ---- Requests ----

std::vector<uint8_t> CPramo::AxisStatusRequest(uint8_t board) { return withCheckByte({board, LetterAxisStatus}); }

std::vector<uint8_t> CPramo::ButtonsRequest() { return withCheckByte({0x01, LetterButtons, 0x00}); }

std::vector<uint8_t> CPramo::LatchedRequest(uint8_t board) { return withCheckByte({board, LetterLatched}); }

int32_t CPramo::Counter(const Buffer& reply) { return signed24(&reply[1]); }

int16_t CPramo::exchange(const std::vector<uint8_t>& request, Buffer& buffer)
{
    // The buffer is cleared and the request copied to its front; the reply comes back in the same
    // buffer. The library receives the request length by pointer.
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
    if (Connection_)
        return;
    // If the retried close raises, Connection_ stays false and the open ends here.
    closeHeldLink(hWnd);
    // Connection_ becomes true even if the port did not open, so only the exchanges' codes reveal
    // a dead link.
    link().ApriSeriale(hWnd, COM_, Baud);  // the result is not looked at
    Connection_ = true;
}

void CPramo::CloseConnection(CommWindow* hWnd)
{
    if (Connection_)
        closeLink(hWnd);
}

void CPramo::closeLibrary(CommWindow* hWnd) { link().ChiudiSeriale(hWnd); }

bool CPramo::IsConnected()
{
    if (linkHeld())
        return false;
    Buffer buffer{};
    // Stops at the first board that fails, so later boards are not asked.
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
    // Joint numbers 1 to 5 map to boards 0 to 4; bit 0x20 of the status byte is the zeroed flag.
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
    Pulses counter{};
    int16_t result = 0;
    Buffer buffer{};

    // A board that does not answer leaves its counter at 0. CodPoint is only written when at least
    // one board answers; otherwise it keeps the caller's value. Button1_ takes the status byte of
    // the last board that answered.
    for (int16_t board = 0; board < Boards; ++board) {
        if (ReqAxisStatus(static_cast<uint8_t>(board), buffer) == 0) {
            Button1_ = (buffer[0] & 0x40) != 0;
            counter[static_cast<size_t>(board + 1)] = Counter(buffer);
            CodPoint = CodPointCurrent;
        }
    }

    // Its code is overwritten by the latched loop, so a failed buttons request is not visible in
    // the result.
    result = ReqButtons(buffer);
    if (result == 0) {
        Button2_ = (buffer[0] & 0x01) != 0;
        Button3_ = (buffer[0] & 0x02) != 0;
    }

    for (int16_t board = 0; board < Boards; ++board) {
        result = ReqLatched(static_cast<uint8_t>(board), buffer);
        // A set latch bit replaces that board's live counter with the latched one and marks the
        // whole poll as latched.
        if (result == 0 && (buffer[0] & 0x01) != 0) {
            counter[static_cast<size_t>(board + 1)] = Counter(buffer);
            CodPoint = CodPointLatched;
        }
    }

    // After an accepted latch, a latch in either of the next two polls counts as a current point.
    holdOffLatch(CodPoint, LatchHoldOff);

    // Absent point-probe offsets become 0, which CalcPoints reads as a probe without a point end.
    CalcPoints(CodPoint, SphereProbeX, SphereProbeY, SphereProbeZ, ProbeRay, epsilon, PointProbeX.value_or(0),
               PointProbeY.value_or(0), PointProbeZ.value_or(0), counter);
    return result;
}

void CPramo::CalcPoints(int16_t CodPoint, double SphereProbeX, double SphereProbeY, double SphereProbeZ,
                        double ProbeRay, const std::string& epsilon, double pointX, double pointY, double pointZ,
                        const Pulses& counter)
{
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
    // Only A, B or C are passed on; any other text leaves the letter set by an earlier poll.
    if (isMountingLetter(epsilon))
        model.setEpsilon(epsilon);

    // CoeffXYZ_ is in thousandths: 2 gives a scale of 1.002, so a coordinate of 500 becomes 501.
    const double scale = 1 + CoeffXYZ_ / 1000;

    // Sphere end: aligned, then scaled.
    model.setProbeSel(1);
    model.CalcXYZ();
    CooX_[1] = model.XYZ(1);
    CooY_[1] = model.XYZ(2);
    CooZ_[1] = model.XYZ(3);
    math().AlignmentXYZ(CooX_[1], CooY_[1], CooZ_[1]);
    CooX_[1] = CooX_[1] * scale;
    CooY_[1] = CooY_[1] * scale;
    CooZ_[1] = CooZ_[1] * scale;

    // Point end, when the probe has one: scaled, then aligned.
    if (pointX != 0 || pointY != 0 || pointZ != 0) {
        model.setProbeSel(2);
        model.CalcXYZ();
        CooX_[2] = model.XYZ(1) * scale;
        CooY_[2] = model.XYZ(2) * scale;
        CooZ_[2] = model.XYZ(3) * scale;
        math().AlignmentXYZ(CooX_[2], CooY_[2], CooZ_[2]);
    }

    // Flange: zero offsets, neither aligned nor scaled.
    model.setProbeX(3, 0);
    model.setProbeY(3, 0);
    model.setProbeZ(3, 0);
    model.setProbeSel(3);
    model.CalcXYZ();
    ExtX_[1] = ExtX_[2] = model.XYZ(1);
    ExtY_[1] = ExtY_[2] = model.XYZ(2);
    ExtZ_[1] = ExtZ_[2] = model.XYZ(3);

    // Written last: if model() or math() raises earlier, the CodPoint property keeps the previous
    // poll's code.
    CodPoint_ = CodPoint;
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
    CalibPoints_.Add(std::move(item));
}

void CPramo::EraseLastCalibMemoPoint() { CalibPoints_.EraseLast(); }

void CPramo::EraseCalibMemoPoints() { CalibPoints_.EraseAll(); }

namespace {
// The mounting `letter` (when it is one) and probe entry 1 with the offsets, as the search
// computes the tips.
CalibrationSearch::SetOffsets sphereEndWith(const std::string& letter)
{
    // The letter is captured by value, so the closure stays valid after the caller's string is
    // gone.
    return [letter](CMathModel& model, const CalibrationSearch::Point& offsets) {
        if (isMountingLetter(letter))
            model.setEpsilon(letter);
        CalibrationSearch::SetProbeEntry1(model, offsets);
    };
}
}  // namespace

void CPramo::CalcCalibPoints(const PulseTable& pulses, std::vector<double>& X, std::vector<double>& Y,
                             std::vector<double>& Z, double x, double y, double z, const std::string& letter)
{
    CMathModel& model = this->model();
    sphereEndWith(letter)(model, {x, y, z});
    // Each reading is one tip evaluation, so this adds the table's size to the count.
    calibEvaluations_ += static_cast<int64_t>(pulses.size());
    CalibrationSearch::TipsOf(model, CalibrationSearch::ReadingsOf(pulses), Boards, 0, pulses.size(), X, Y, Z);
}

void CPramo::NextCalibTrial(int16_t trial, float step, double& x, double& y, double& z)
{
    CalibrationSearch::NextCalibTrial(trial, step, x, y, z);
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
    // Example: tips (0,0,0) and (2,0,0) have centroid (1,0,0), and the result is 1.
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
    // The sphere diameter is accepted and ignored.
    return calibrate(true, Sphere, newProbeX, newProbeY, newProbeZ);
}

double CPramo::SearchCalibration(bool Sphere, double& newProbeX, double& newProbeY, double& newProbeZ)
{
    return calibrate(false, Sphere, newProbeX, newProbeY, newProbeZ);
}

// Three passes of the search, each at steps of 1, 0.1 and 0.01; then, with `fit`, the offsets and
// the tips' common point fitted together from the search's answer.
double CPramo::calibrate(bool fit, bool Sphere, double& newProbeX, double& newProbeY, double& newProbeZ)
{
    const std::vector<CalibPoint>& store = CalibPoints_.Points();
    // An empty store raises before any evaluation, and the outputs are left unchanged.
    if (store.empty())
        throw RunTimeError(err::OutOfRange);
    calibEvaluations_ = 0;

    // The readings are copied first: points stored or erased during the search do not affect it.
    const size_t n = store.size();
    PulseTable pulses(n);
    for (size_t k = 0; k < n; ++k)
        pulses[k] = store[k].pulses;
    // The first reading's mounting letter and probe end serve for every reading and as the
    // search's start.
    const std::string letter = store.front().epsilon;
    CalibrationSearch::Point P = Sphere ? store.front().sphereEnd : store.front().pointEnd;
    CalibrationSearch::Point B = P;
    const CalibrationSearch::Point stored = P;
    std::vector<double> X(n), Y(n), Z(n);

    CalibrationSearch search(model(), CalibrationSearch::ReadingsOf(pulses), Boards, calibrationWorkers(n),
                             sphereEndWith(letter));
    // Runs on the starting offsets before any pass begins.
    search.RequireTurn(P);
    const auto deviation = [&](const CalibrationSearch::Point& offsets) {
        search.Tips(offsets, X, Y, Z);
        return CalibMaxDeviation(X, Y, Z);
    };
    for (int pass = 1; pass <= 3; ++pass) {
        float step = 1.0f;
        int16_t i = 1;
        // Each step restarts from the best offsets so far, moved once along trial 1 at the new
        // step. The loop ends when the step falls below 0.01.
        do {
            search.Explore(P, B, i, step, deviation);
            step = step / 10.0f;
            i = 1;
            P = B;
            NextCalibTrial(i, step, P[0], P[1], P[2]);
            PumpPendingMessages();
        } while (step >= 0.01f);
    }
    if (fit) {
        // The tips' centroid stands for the fit's centre.
        const auto centroid = [&](const CalibrationSearch::Point& offsets) {
            search.Tips(offsets, X, Y, Z);
            CalibrationSearch::Point c{0, 0, 0};
            for (size_t k = 0; k < n; ++k) {
                c[0] += X[k];
                c[1] += Y[k];
                c[2] += Z[k];
            }
            for (double& v : c)
                v /= static_cast<double>(n);
            return c;
        };
        // The least-squares answer; the deviation returned stays the largest distance, at it.
        B = CalibrationFit::Settle(search, 0, {B, centroid(B)}, stored).offsets;
    }
    // The search's own evaluations add to the count that CalcCalibPoints began, and the final
    // recompute below adds n more.
    calibEvaluations_ += search.Evaluations();

    // Recomputes the tips at the chosen offsets so the returned deviation matches them. The
    // outputs are written only after this succeeds.
    CalcCalibPoints(pulses, X, Y, Z, B[0], B[1], B[2], letter);
    const double d = CalibMaxDeviation(X, Y, Z);
    newProbeX = B[0];
    newProbeY = B[1];
    newProbeZ = B[2];
    return d;
}

}  // namespace orvix
