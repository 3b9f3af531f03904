// The Pramo driver against five fake axis boards: requests and their check bytes, counter
// decoding, the poll's rules (silent boards, latches, the hold-off), the three computed points and
// the settings' scale coefficient.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PramoFixture.h"
#include "arm/clsKelmoInterface.h"
#include "kinematics/CMath.h"
#include "kinematics/CMathModel.h"
#include "tests/support/CommaLocale.h"

using namespace pramotest;
using orvix::CMath;
using orvix::CMathModel;
using orvix::CPramo;

namespace {

using Bytes = std::vector<uint8_t>;

// An arm whose counters all move the tip: links along X and Z and tilts between the joints.
Calibration armCalibration()
{
    // Each of the six model axes gets distinct nonzero values in slots 0 and 1 (axis 1: 60 and 5,
    // axis 6: 110 and 30), so every counter changes the computed tip and a misplaced counter shows
    // in the coordinates.
    Calibration calibration;
    for (int m = 1; m <= 6; ++m) {
        calibration.setSlot(m, 0, 50.0 + 10 * m);
        calibration.setSlot(m, 1, 5.0 * m);
    }
    calibration.setSlot(2, 2, 90);  // tilt about X of model axis 2
    calibration.setSlot(4, 4, 90);  // tilt about Y of model axis 4
    return calibration;
}

// Each test gets a freshly started driver from SetUp, wired to its own FakeBoards, with the sphere
// offsets and radius below as the values the poll passes on.
class PramoDriver : public ::testing::Test, protected PramoRig {
protected:
    void start(const std::optional<std::string>& coeffXYZ = {})
    {
        // A new FakeBoards on every start drops earlier board settings and recorded requests, so
        // tests that call start again begin from clean boards.
        link = std::make_shared<FakeBoards>();
        PramoRig::start(armCalibration(), link, coeffXYZ);
    }
    void SetUp() override { start(); }

    int16_t poll(int16_t& code, std::optional<double> px = std::nullopt, std::optional<double> py = std::nullopt,
                 std::optional<double> pz = std::nullopt, const std::string& epsilon = "A")
    {
        // Clearing the log first makes link->requests hold exactly the exchanges of this one poll.
        link->requests.clear();
        return pramo->UpdateProperties(code, sphere[0], sphere[1], sphere[2], radius, epsilon, px, py, pz);
    }
    // Shorthand for tests that only need the return value; the point code starts at 0 and is
    // discarded.
    int16_t poll()
    {
        int16_t code = 0;
        return poll(code);
    }

    // The model's own tip for the given counts and probe offsets (entry 10, which the driver never uses).
    std::array<double, 3> reference(const std::array<int32_t, 5>& counts, double x, double y, double z)
    {
        // counts[0] goes to model axis 1, matching the driver's board 0 to joint 1 order.
        for (int16_t i = 1; i <= 5; ++i)
            model->setImpulsi(i, counts[static_cast<size_t>(i - 1)]);
        model->setProbeX(10, x);
        model->setProbeY(10, y);
        model->setProbeZ(10, z);
        // The selected entry is saved and restored, and entry 10 is used, so computing a reference
        // changes neither the selection nor the driver's entries 1 to 3.
        const int16_t selected = model->ProbeSel();
        model->setProbeSel(10);
        model->CalcXYZ();
        std::array<double, 3> tip{model->XYZ(1), model->XYZ(2), model->XYZ(3)};
        model->setProbeSel(selected);
        return tip;
    }

    void setCounters(const std::array<int32_t, 5>& counts)
    {
        // Board index a feeds joint a + 1.
        for (size_t a = 0; a < 5; ++a)
            link->boards[a].counter = counts[a];
    }

    std::shared_ptr<FakeBoards> link;
    // The sphere entry's diameter is twice this radius: 1.5 gives 3, and 2.25 gives the 4.5
    // checked in ProbeEntriesAndTheThreePoints.
    std::array<double, 3> sphere{1.5, -2.5, 30};
    double radius = 1.5;
};

TEST(PramoRequests, PayloadsEndWithTheByteThatMakesTheirSum0xFF)
{
    // 0x02 + 0x42 + 0xBB = 0xFF, and 0x01 + 0x46 + 0x00 + 0xB8 = 0xFF.
    EXPECT_EQ(CPramo::AxisStatusRequest(2), (Bytes{0x02, 0x42, 0xBB}));
    EXPECT_EQ(CPramo::LatchedRequest(2), (Bytes{0x02, 0x44, 0xB9}));
    EXPECT_EQ(CPramo::ButtonsRequest(), (Bytes{0x01, 0x46, 0x00, 0xB8}));
    for (uint8_t board = 0; board < 5; ++board) {
        // 0x42 + 0xBD = 0xFF, so subtracting the board number keeps the sum at 0xFF for every
        // board; the same holds for 0x44 + 0xBB.
        EXPECT_EQ(CPramo::AxisStatusRequest(board), (Bytes{board, 0x42, static_cast<uint8_t>(0xBD - board)}));
        EXPECT_EQ(CPramo::LatchedRequest(board), (Bytes{board, 0x44, static_cast<uint8_t>(0xBB - board)}));
    }
}

// Bytes 1 to 3 form the value low byte first, with the top bit of byte 3 as the sign: 0x34 0x12
// 0x00 gives 0x1234 and 0x00 0x00 0x80 gives -8388608.
TEST(PramoRequests, CountersAreSigned24BitLittleEndian)
{
    const struct {
        uint8_t b1, b2, b3;
        int32_t value;
    } cases[] = {
        {0xFF, 0xFF, 0xFF, -1},  {0x00, 0x00, 0x80, -8388608}, {0xFF, 0xFF, 0x7F, 8388607}, {0x01, 0x00, 0x00, 1},
        {0x00, 0x01, 0x00, 256}, {0x34, 0x12, 0x00, 0x1234},   {0x00, 0x00, 0x00, 0},       {0xFE, 0xFF, 0xFF, -2},
    };
    for (const auto& c : cases) {
        CPramo::Buffer reply{};
        // Setting byte 0 to 0xFF would change every expected value if it leaked into the counter.
        reply[0] = 0xFF;  // the status byte is not part of the counter
        reply[1] = c.b1;
        reply[2] = c.b2;
        reply[3] = c.b3;
        EXPECT_EQ(CPramo::Counter(reply), c.value) << int(c.b1) << " " << int(c.b2) << " " << int(c.b3);
    }
}

TEST_F(PramoDriver, PollMakesElevenExchangesInOrder)
{
    EXPECT_EQ(poll(), 0);
    std::vector<Bytes> expected;
    // The order is five status requests for boards 0 to 4, then the buttons request, then five
    // latched requests.
    for (uint8_t a = 0; a < 5; ++a)
        expected.push_back(CPramo::AxisStatusRequest(a));
    expected.push_back(CPramo::ButtonsRequest());
    for (uint8_t a = 0; a < 5; ++a)
        expected.push_back(CPramo::LatchedRequest(a));
    EXPECT_EQ(link->requests, expected);
}

TEST_F(PramoDriver, CountersReachTheModelInJointOrder)
{
    // Both ends of the signed 24-bit range pass through unchanged.
    setCounters({-1, -8388608, 8388607, 1, 4096});
    int16_t code = 0;
    EXPECT_EQ(poll(code), 0);
    EXPECT_EQ(code, orvix::CodPointCurrent);
    EXPECT_EQ(pramo->CodPoint(), orvix::CodPointCurrent);
    const double expected[] = {-1, -8388608, 8388607, 1, 4096};
    for (int16_t i = 1; i <= 5; ++i)
        EXPECT_EQ(model->Impulsi(i), expected[i - 1]) << "joint " << i;
    // Only five boards exist, so the sixth model axis stays at 0.
    EXPECT_EQ(model->Impulsi(6), 0);
}

TEST_F(PramoDriver, ButtonOneIsTheBitOfTheLastBoardThatAnswered)
{
    const struct {
        uint8_t status2, status4;
        bool silent4;
        bool expected;
    } cases[] = {
        {0x00, 0x40, false, true},   // board 4 set, board 2 clear
        {0x40, 0x00, false, false},  // board 2 set, board 4 clear
        {0x40, 0x40, true, false},   // board 4 silent: board 3 (clear) was the last to answer
    };
    // Button1 is bit 0x40 of the status byte, taken from whichever board answered last in the
    // poll.
    for (const auto& c : cases) {
        link->boards[2].status = c.status2;
        link->boards[4].status = c.status4;
        link->boards[4].silent = c.silent4;
        poll();
        EXPECT_EQ(pramo->Button1(), c.expected);
    }
    // No board answers: the button keeps its value.
    for (auto& board : link->boards)
        board = {0x40};
    poll();
    ASSERT_TRUE(pramo->Button1());
    for (auto& board : link->boards)
        board.silent = true;
    poll();
    EXPECT_TRUE(pramo->Button1());
}

TEST_F(PramoDriver, ButtonsTwoAndThreeComeFromBoardOne)
{
    const struct {
        uint8_t reply;
        bool b2, b3;
    } cases[] = {
        {0x00, false, false}, {0x01, true, false}, {0x02, false, true}, {0xFF, true, true}, {0xFC, false, false}};
    for (const auto& c : cases) {
        link->buttons = c.reply;
        poll();
        EXPECT_EQ(pramo->Button2(), c.b2) << int(c.reply);
        EXPECT_EQ(pramo->Button3(), c.b3) << int(c.reply);
    }
    // A failed buttons request leaves both as they were; the poll's result still comes from board 4.
    link->buttons = 0x03;
    poll();
    link->buttons = 0x00;
    link->silentButtons = true;
    // The poll's result is 0 here even though the buttons request failed.
    EXPECT_EQ(poll(), 0);
    EXPECT_TRUE(pramo->Button2());
    EXPECT_TRUE(pramo->Button3());
}

TEST_F(PramoDriver, SilentBoardCountsZeroAndThePollStillComputes)
{
    const std::array<int32_t, 5> counts{100, -200, 300, 400, -500};
    setCounters(counts);
    // Board 3 is joint 4, so model axis 4 gets 0 and the tip is computed with that 0 rather than
    // the 400 set on the board.
    link->boards[3].silent = true;
    int16_t code = 0;
    EXPECT_EQ(poll(code), 0);
    EXPECT_EQ(code, orvix::CodPointCurrent);
    EXPECT_EQ(model->Impulsi(4), 0);
    const auto tip = reference({100, -200, 300, 0, -500}, sphere[0], sphere[1], sphere[2]);
    EXPECT_DOUBLE_EQ(pramo->CooX(1), tip[0]);
    EXPECT_DOUBLE_EQ(pramo->CooY(1), tip[1]);
    EXPECT_DOUBLE_EQ(pramo->CooZ(1), tip[2]);
}

TEST_F(PramoDriver, ResultIsTheCodeOfBoardFoursLatchedRequest)
{
    // A silent latched request on board 0 and a silent buttons request do not change the result.
    link->boards[0].silentLatch = true;
    link->silentButtons = true;
    EXPECT_EQ(poll(), 0);
    link->boards[4].silentLatch = true;
    // 2 when board 4's latched request gets no answer, 1 when its check byte is wrong.
    EXPECT_EQ(poll(), 2);
    link->boards[4].silentLatch = false;
    link->badChecksumLatch4 = true;
    EXPECT_EQ(poll(), 1);
    EXPECT_EQ(link->requests.size(), 11u);  // a failure ends nothing early
}

TEST_F(PramoDriver, NoAnswerAndNoLatchKeepTheCallersCode)
{
    // Nothing answers and nothing latches, so neither the caller's code nor the CodPoint property
    // is touched.
    for (auto& board : link->boards)
        board.silent = board.silentLatch = true;
    link->silentButtons = true;
    int16_t code = 7;
    EXPECT_EQ(poll(code), 2);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(pramo->CodPoint(), 7);
}

TEST_F(PramoDriver, LatchesOnEveryBoardAndTheHoldOff)
{
    // The status counters differ from the latched ones, so Impulsi shows which of the two reached
    // the model.
    setCounters({1, 2, 3, 4, 5});
    const std::array<int32_t, 5> latched{-10, 20, -30, 40, -8388608};
    for (size_t a = 0; a < 5; ++a) {
        link->boards[a].latched = true;
        link->boards[a].latchedCounter = latched[a];
    }
    int16_t code = 0;
    EXPECT_EQ(poll(code), 0);
    EXPECT_EQ(code, orvix::CodPointLatched);
    for (int16_t i = 1; i <= 5; ++i)
        EXPECT_EQ(model->Impulsi(i), latched[static_cast<size_t>(i - 1)]);
    // The facade reads the accepted latch until the next poll.
    orvix::clsKelmoInterface facade;
    facade.setKelmo_Arm(pramo);
    EXPECT_EQ(facade.CodPoint(), orvix::CodPointLatched);

    // Latches in the next two polls count as current points (still with the latched counters).
    for (int n = 0; n < 2; ++n) {
        // Each board still reports a latch, and the latched counters are still used, but the code
        // stays current while the hold-off runs.
        EXPECT_EQ(poll(code), 0);
        EXPECT_EQ(code, orvix::CodPointCurrent) << "poll " << n + 1 << " after the latch";
        EXPECT_EQ(model->Impulsi(1), -10);
    }
    // The third following poll accepts a latch again.
    EXPECT_EQ(poll(code), 0);
    EXPECT_EQ(code, orvix::CodPointLatched);
}

// Traced: the latch sets the hold-off, the next poll leaves it at 1, the second at 0 with its
// latch refused, and the third accepts a latch again; the count runs down whether or not a latch
// is present.
TEST_F(PramoDriver, HoldOffRunsDownAcrossPollsWithoutLatch)
{
    link->boards[2].latched = true;
    link->boards[2].latchedCounter = 77;
    int16_t code = 0;
    poll(code);
    ASSERT_EQ(code, orvix::CodPointLatched);
    EXPECT_EQ(model->Impulsi(3), 77);
    link->boards[2].latched = false;
    poll(code);
    EXPECT_EQ(code, orvix::CodPointCurrent);
    EXPECT_EQ(pramo->holdOff(), 1);
    link->boards[2].latched = true;
    poll(code);  // second poll after the latch: held off
    EXPECT_EQ(code, orvix::CodPointCurrent);
    EXPECT_EQ(pramo->holdOff(), 0);
    poll(code);
    EXPECT_EQ(code, orvix::CodPointLatched);
}

TEST_F(PramoDriver, OnlyTheLatchedBoardsReplaceTheirCounter)
{
    setCounters({1, 2, 3, 4, 5});
    link->boards[1].latched = true;
    link->boards[1].latchedCounter = -99;
    link->boards[3].latched = true;
    link->boards[3].latchedCounter = 12345;
    // A board that misses its status request but reports a latch still gets its latched counter,
    // while boards without a latch keep their status counters.
    link->boards[3].silent = true;  // no status answer, but a latch
    int16_t code = 0;
    poll(code);
    EXPECT_EQ(code, orvix::CodPointLatched);
    const double expected[] = {1, -99, 3, 12345, 5};
    for (int16_t i = 1; i <= 5; ++i)
        EXPECT_EQ(model->Impulsi(i), expected[i - 1]);
}

TEST_F(PramoDriver, ProbeEntriesAndTheThreePoints)
{
    const std::array<int32_t, 5> counts{512, -1024, 300, 2000, -77};
    setCounters(counts);
    radius = 2.25;
    int16_t code = 0;
    // Epsilon "B" and point offsets (4, -3, 12) go into entry 2, the sphere into entry 1 and zeros
    // into entry 3, which is left selected.
    poll(code, 4.0, -3.0, 12.0, "B");
    EXPECT_EQ(model->ProbeX(1), sphere[0]);
    EXPECT_EQ(model->ProbeY(1), sphere[1]);
    EXPECT_EQ(model->ProbeZ(1), sphere[2]);
    EXPECT_EQ(model->DiamProbe(1), 4.5);
    EXPECT_EQ(model->ProbeX(2), 4.0);
    EXPECT_EQ(model->ProbeY(2), -3.0);
    EXPECT_EQ(model->ProbeZ(2), 12.0);
    EXPECT_EQ(model->ProbeX(3), 0.0);
    EXPECT_EQ(model->ProbeSel(), 3);
    EXPECT_EQ(model->epsilon(), "B");

    const auto tip = reference(counts, sphere[0], sphere[1], sphere[2]);
    const auto point = reference(counts, 4.0, -3.0, 12.0);
    const auto flange = reference(counts, 0, 0, 0);
    EXPECT_EQ(pramo->CooX(1), tip[0]);
    EXPECT_EQ(pramo->CooY(1), tip[1]);
    EXPECT_EQ(pramo->CooZ(1), tip[2]);
    EXPECT_EQ(pramo->CooX(2), point[0]);
    EXPECT_EQ(pramo->CooY(2), point[1]);
    EXPECT_EQ(pramo->CooZ(2), point[2]);
    // Both Ext indices give the flange point computed with zero offsets.
    for (int16_t index : {1, 2}) {
        EXPECT_EQ(pramo->ExtX(index), flange[0]);
        EXPECT_EQ(pramo->ExtY(index), flange[1]);
        EXPECT_EQ(pramo->ExtZ(index), flange[2]);
    }
    // Distinct results make sure each end really used its own offsets.
    EXPECT_NE(tip, point);
    EXPECT_NE(tip, flange);
}

TEST_F(PramoDriver, OnlyMountingLettersReachTheModel)
{
    int16_t code = 0;
    poll(code, std::nullopt, std::nullopt, std::nullopt, "C");
    EXPECT_EQ(model->epsilon(), "C");
    // A, B and C are accepted; "D", an empty string, lower case and two letters leave the model's
    // epsilon as it was, yet the poll still returns 0.
    for (const char* other : {"D", "", "a", "AB"}) {
        EXPECT_EQ(poll(code, std::nullopt, std::nullopt, std::nullopt, other), 0);
        EXPECT_EQ(model->epsilon(), "C") << other;
    }
}

TEST_F(PramoDriver, PointEndWithZeroOffsetsKeepsItsEarlierValues)
{
    setCounters({100, 200, 300, 400, 500});
    int16_t code = 0;
    // Without point offsets the point end stays at 0.
    poll(code);  // point offsets absent
    EXPECT_EQ(pramo->CooX(2), 0.0);
    EXPECT_EQ(pramo->CooY(2), 0.0);
    EXPECT_EQ(pramo->CooZ(2), 0.0);

    poll(code, 0.0, 0.0, 5.0);
    const auto point = reference({100, 200, 300, 400, 500}, 0, 0, 5);
    ASSERT_EQ(pramo->CooX(2), point[0]);

    setCounters({-100, 50, 30, 0, 10});
    // All-zero offsets are written into entry 2, yet the point end keeps the values computed from
    // the earlier counters.
    poll(code, 0.0, 0.0, 0.0);
    EXPECT_EQ(pramo->CooX(2), point[0]);
    EXPECT_EQ(pramo->CooY(2), point[1]);
    EXPECT_EQ(pramo->CooZ(2), point[2]);
    EXPECT_EQ(model->ProbeZ(2), 0.0);
}

TEST_F(PramoDriver, SphereEndIsAlignedThenScaledAndPointEndScaledThenAligned)
{
    // The coefficient 10 gives a factor of 1 + 10/1000 = 1.01.
    start("10");
    ASSERT_EQ(pramo->coeffXYZ(), 10);
    // The expected sphere end is aligned before scaling and the point end scaled before aligning,
    // each through this same math object.
    math->setTraslAA_X(100);
    math->setTraslAA_Y(-40);
    const std::array<int32_t, 5> counts{10, 20, 30, 40, 50};
    setCounters(counts);
    int16_t code = 0;
    poll(code, 1.0, 2.0, 3.0);
    const auto tip = reference(counts, sphere[0], sphere[1], sphere[2]);
    const auto point = reference(counts, 1, 2, 3);
    const auto flange = reference(counts, 0, 0, 0);
    const double scale = 1 + 10.0 / 1000;
    std::array<double, 3> alignedTip = tip;
    math->AlignmentXYZ(alignedTip[0], alignedTip[1], alignedTip[2]);
    std::array<double, 3> scaledPoint{point[0] * scale, point[1] * scale, point[2] * scale};
    math->AlignmentXYZ(scaledPoint[0], scaledPoint[1], scaledPoint[2]);
    EXPECT_EQ(pramo->CooX(1), alignedTip[0] * scale);
    EXPECT_EQ(pramo->CooY(1), alignedTip[1] * scale);
    EXPECT_EQ(pramo->CooZ(1), alignedTip[2] * scale);
    EXPECT_EQ(pramo->CooX(2), scaledPoint[0]);
    EXPECT_EQ(pramo->CooY(2), scaledPoint[1]);
    EXPECT_EQ(pramo->CooZ(2), scaledPoint[2]);
    EXPECT_EQ(pramo->ExtX(1), flange[0]);  // neither aligned nor scaled
    EXPECT_EQ(pramo->ExtZ(2), flange[2]);
}

TEST_F(PramoDriver, ScaleCoefficientAcceptsMinusTenToTen)
{
    const struct {
        std::optional<std::string> value;
        double coeff;
    } cases[] = {
        {"10", 10}, {"-10", -10}, {"2.5", 2.5}, {"10.5", 0}, {"-11", 0}, {"MM", 0}, {std::nullopt, 0},
    };
    const std::array<int32_t, 5> counts{10, 20, 30, 40, 50};
    for (const auto& c : cases) {
        start(c.value);
        const std::string name = c.value.value_or("(no key)");
        EXPECT_EQ(pramo->coeffXYZ(), c.coeff) << name;
        setCounters(counts);
        poll();
        const auto tip = reference(counts, sphere[0], sphere[1], sphere[2]);
        EXPECT_EQ(pramo->CooX(1), tip[0] * (1 + c.coeff / 1000)) << name;
    }
}

// The settings file is written with "." whatever the locale, also once QApplication has set the
// C library's locale from a LANG whose decimal separator is a comma.
TEST_F(PramoDriver, ScaleCoefficientIsReadWithAPointUnderACommaLocale)
{
    orvix::test::CommaLocale comma;
    ASSERT_TRUE(comma.ok()) << "the locale de_DE.UTF-8 is missing: run scripts/install-deps.sh";
    // "0.5" is read as 0.5 under the comma locale, while "0,5" is rejected and gives 0.
    start(std::string("0.5"));
    EXPECT_EQ(pramo->coeffXYZ(), 0.5);
    start(std::string("0,5"));
    EXPECT_EQ(pramo->coeffXYZ(), 0);
}

TEST_F(PramoDriver, InitIgnoresAMissingSettingsFileAndABadPort)
{
    // Without the settings file, Init neither throws nor sets a coefficient.
    std::filesystem::remove(files->dir() + "/Pramo.ini");
    TestablePramo fresh;
    fresh.setCOM(4);
    EXPECT_NO_THROW(fresh.Init(0, math, model));
    EXPECT_EQ(fresh.COM(), 4);
    EXPECT_EQ(fresh.coeffXYZ(), 0);
    // Init ignores a port outside 1 to 256 and keeps the previous one, where setCOM raises 5 for
    // the same values.
    EXPECT_NO_THROW(fresh.Init(257, math, model));
    EXPECT_EQ(fresh.COM(), 4);
    fresh.Init(256, math, model);
    EXPECT_EQ(fresh.COM(), 256);
}

TEST_F(PramoDriver, ModelErrorsEndThePollWhereTheyOccur)
{
    // A model that was never set up: the exchanges run and set the buttons, then storing the first
    // counter raises 9 (the model has no tables yet) and the point code property stays as it was.
    auto bare = std::make_shared<CMathModel>();
    // Port 3 and a model with no tables.
    pramo->Init(3, math, bare);
    link->buttons = 0x03;
    link->boards[0].latched = true;
    int16_t code = 0;
    EXPECT_EQ(raisedError([&] { poll(code); }), 9);
    EXPECT_EQ(link->requests.size(), 11u);
    EXPECT_TRUE(pramo->Button2());
    // The caller's code was already set to the latched value before the error, but the CodPoint
    // property was not.
    EXPECT_EQ(code, orvix::CodPointLatched);
    EXPECT_EQ(pramo->CodPoint(), 0);

    // Before Init the driver has no model at all: 91.
    TestablePramo fresh;
    fresh.setLink(link);
    // Without Init, both the poll and storing a calibration point raise 91.
    EXPECT_EQ(raisedError([&] { fresh.UpdateProperties(code, 0, 0, 0, 0, "A"); }), 91);
    EXPECT_EQ(raisedError([&] { fresh.MemoCalibPoint(); }), 91);
}

TEST_F(PramoDriver, PortRangeAndIndexErrors)
{
    // Port 3 comes from the rig's start.
    EXPECT_EQ(pramo->COM(), 3);
    EXPECT_EQ(raisedError([&] { pramo->setCOM(0); }), 5);
    EXPECT_EQ(raisedError([&] { pramo->setCOM(257); }), 5);
    EXPECT_EQ(pramo->COM(), 3);
    pramo->setCOM(1);
    EXPECT_EQ(pramo->COM(), 1);
    // Only point indices 1 and 2 are valid; anything else raises 9 for both the Coo and the Ext
    // properties.
    for (int16_t bad : {0, 3, -1}) {
        EXPECT_EQ(raisedError([&] { pramo->CooX(bad); }), 9);
        EXPECT_EQ(raisedError([&] { pramo->CooY(bad); }), 9);
        EXPECT_EQ(raisedError([&] { pramo->CooZ(bad); }), 9);
        EXPECT_EQ(raisedError([&] { pramo->ExtX(bad); }), 9);
        EXPECT_EQ(raisedError([&] { pramo->ExtY(bad); }), 9);
        EXPECT_EQ(raisedError([&] { pramo->ExtZ(bad); }), 9);
    }
}

TEST_F(PramoDriver, IsZeroedAxisAsksOneBoard)
{
    // Bit 0x20 of the status byte marks a zeroed axis; board 4 carries only the button bit, so
    // axis 5 reads not zeroed.
    link->boards[0].status = 0x20;
    link->boards[4].status = 0x40;  // button 1 only
    bool state = false;
    EXPECT_EQ(pramo->IsZeroedAxis(1, state), 0);
    EXPECT_TRUE(state);
    ASSERT_EQ(link->requests.size(), 1u);
    // Axis n asks only board n - 1, with a single status request.
    EXPECT_EQ(link->requests[0], CPramo::AxisStatusRequest(0));
    EXPECT_EQ(pramo->IsZeroedAxis(5, state), 0);
    EXPECT_FALSE(state);
    EXPECT_EQ(link->requests.back(), CPramo::AxisStatusRequest(4));

    link->boards[2].silent = true;
    state = true;
    // A silent board returns 2 and leaves state untouched.
    EXPECT_EQ(pramo->IsZeroedAxis(3, state), 2);
    EXPECT_TRUE(state);  // left as the caller set it

    link->requests.clear();
    for (int16_t bad : {0, 6, -1}) {
        state = true;
        EXPECT_EQ(raisedError([&] { pramo->IsZeroedAxis(bad, state); }), 9);
        EXPECT_TRUE(state);
    }
    // An out-of-range axis raises 9 before any request goes out.
    EXPECT_TRUE(link->requests.empty());
}

TEST_F(PramoDriver, IsConnectedNeedsAllFiveBoards)
{
    EXPECT_TRUE(pramo->IsConnected());
    EXPECT_EQ(link->requests.size(), 5u);
    link->requests.clear();
    link->boards[2].silent = true;
    EXPECT_FALSE(pramo->IsConnected());
    // Boards are asked in order 0, 1, 2, so a silent board 2 leaves three requests.
    EXPECT_EQ(link->requests.size(), 3u);  // the first failure ends the test
}

TEST_F(PramoDriver, OpenAndCloseTheLinkOnce)
{
    // The link is not open after start.
    EXPECT_FALSE(pramo->Connection());
    pramo->CloseConnection(nullptr);
    // Closing a link that was never opened does not reach the boards.
    EXPECT_EQ(link->closes, 0);
    pramo->OpenConnection(nullptr);
    pramo->OpenConnection(nullptr);
    EXPECT_EQ(link->opens, 1);
    // The opened port is the driver's COM and the speed is 115200 baud.
    EXPECT_EQ(link->openedPort, 3);
    EXPECT_EQ(link->openedBaud, 115200);
    EXPECT_TRUE(pramo->Connection());
    pramo->CloseConnection(nullptr);
    pramo->CloseConnection(nullptr);
    EXPECT_EQ(link->closes, 1);
    EXPECT_FALSE(pramo->Connection());
}

TEST_F(PramoDriver, StreamChangesNothing)
{
    setCounters({5, 6, 7, 8, 9});
    int16_t code = 0;
    poll(code, 1.0, 1.0, 1.0);
    const double x1 = pramo->CooX(1), x2 = pramo->CooX(2);
    link->requests.clear();
    // Switching the stream on and off sends nothing and keeps the last points and code.
    pramo->setStream(true);
    pramo->setStream(false);
    EXPECT_TRUE(link->requests.empty());
    EXPECT_EQ(pramo->CooX(1), x1);
    EXPECT_EQ(pramo->CooX(2), x2);
    EXPECT_EQ(pramo->CodPoint(), orvix::CodPointCurrent);
}

TEST_F(PramoDriver, ThroughTheFacade)
{
    orvix::clsKelmoInterface facade;
    facade.setKelmo_Arm(pramo);
    EXPECT_EQ(facade.Name(), "Pramo");
    EXPECT_EQ(facade.NumOfAxis(), 5);
    EXPECT_EQ(facade.CodPoint(), 0);
    bool state = false;
    int16_t code = 0;
    const std::vector<std::pair<const char*, std::function<void()>>> notOffered = {
        {"TempIn", [&] { facade.TempIn(); }},
        {"TempOut", [&] { facade.TempOut(); }},
        {"Angles", [&] { facade.Angles(1); }},
        {"OutOfRange", [&] { facade.OutOfRange(1); }},
        {"Hz_RX", [&] { facade.Hz_RX(); }},
        {"setHz_RX", [&] { facade.setHz_RX(1); }},
        {"DataReceive", [&] { facade.DataReceive(); }},
        {"OnComm", [&] { facade.OnComm(0x10); }},
        {"DilCoeff", [&] { pramo->DilCoeff(); }},
        {"setDilCoeff", [&] { pramo->setDilCoeff(1); }},
    };
    // Each of these raises 438, including DilCoeff and setDilCoeff called on the driver directly.
    for (const auto& [name, call] : notOffered)
        EXPECT_EQ(raisedError(call), 438) << name;
    EXPECT_EQ(raisedError([&] { facade.IsZeroedAxis(6, state); }), 9);
    EXPECT_EQ(raisedError([&] { facade.CooX(3); }), 9);

    // Six arguments: no point end; nine: the point end is computed.
    setCounters({1, 2, 3, 4, 5});
    // With six arguments the point end stays at 0, and CooX without an index reads entry 1.
    EXPECT_EQ(facade.UpdateProperties(code, 1, 2, 3, 0.5, "A"), 0);
    EXPECT_EQ(facade.CooX(2), 0.0);
    EXPECT_EQ(facade.CooX(), facade.CooX(1));
    EXPECT_EQ(facade.UpdateProperties(code, 1, 2, 3, 0.5, "A", 0, 0, 1), 0);
    // With nine arguments the point end is computed from offsets (0, 0, 1).
    EXPECT_EQ(facade.CooZ(2), reference({1, 2, 3, 4, 5}, 0, 0, 1)[2]);
}

}  // namespace
