// The Pramo probe calibration: the store of readings, the deviation it minimises and the search,
// on synthetic readings whose tips meet in one point for known offsets.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "PramoFixture.h"
#include "arm/clsKelmoInterface.h"
#include "common/PumpPendingMessages.h"
#include "kinematics/CMath.h"
#include "kinematics/CMathModel.h"

using namespace pramotest;
using orvix::CMath;
using orvix::CMathModel;

namespace {

// An arm whose joints all turn about one point: the only translation is that of the probe-end
// axis, so the tips of every reading meet at the origin exactly when the sphere-end offsets are
// (12.5, 7.25, 0). Tilts between the joints make all three offsets matter.
constexpr std::array<double, 3> MeetingOffsets{12.5, 7.25, 0};

Calibration meetingArm()
{
    Calibration calibration;
    calibration.setSlot(1, 0, -12.5);  // model axis 1: along X before its rotation
    calibration.setSlot(1, 1, 7.25);   // along Z
    calibration.setSlot(1, 21, 45);    // zero of the probe-end axis for mounting "B"
    calibration.setSlot(2, 2, 90);     // tilt about X between model axes 1 and 2
    calibration.setSlot(3, 4, 60);     // tilt about Y between model axes 2 and 3
    calibration.setSlot(4, 2, -35);
    return calibration;
}

class PramoCalibration : public ::testing::Test, protected PramoRig {
protected:
    void SetUp() override
    {
        link = std::make_shared<FakeBoards>();
        start(meetingArm(), link);
    }
    void TearDown() override { orvix::setPumpPendingMessages(nullptr); }

    // Stores one reading as a poll leaves it in the model.
    void store(const std::array<int32_t, 5>& counts, const std::array<double, 3>& sphereEnd,
               const std::array<double, 3>& pointEnd, const std::string& letter = "A")
    {
        for (auto& board : link->boards)
            board = {};
        for (size_t a = 0; a < 5; ++a)
            link->boards[a].counter = counts[a];
        int16_t code = 0;
        ASSERT_EQ(pramo->UpdateProperties(code, sphereEnd[0], sphereEnd[1], sphereEnd[2], 1.0, letter, pointEnd[0],
                                          pointEnd[1], pointEnd[2]),
                  0);
        pramo->MemoCalibPoint();
    }

    // Eight readings spread over every joint.
    void storeSpread(const std::array<double, 3>& sphereEnd, const std::array<double, 3>& pointEnd)
    {
        std::mt19937 random(7);
        std::uniform_int_distribution<int32_t> count(-2048, 2047);
        for (int k = 0; k < 8; ++k)
            store({count(random), count(random), count(random), count(random), count(random)}, sphereEnd, pointEnd);
    }

    std::shared_ptr<FakeBoards> link;
};

TEST(PramoCalibMaxDeviation, LargestDistanceFromTheCentroid)
{
    EXPECT_EQ(TestablePramo::CalibMaxDeviation({1, 2, -3}, {0, 0, 0}, {5, 5, 5}), 3.0);
    EXPECT_EQ(TestablePramo::CalibMaxDeviation({4, 4, 4}, {-1, -1, -1}, {2, 2, 2}), 0.0);
    EXPECT_EQ(TestablePramo::CalibMaxDeviation({7}, {8}, {9}), 0.0);
    // (0,0,0) and (6,8,0): centroid (3,4,0), both 5 away.
    EXPECT_EQ(TestablePramo::CalibMaxDeviation({0, 6}, {0, 8}, {0, 0}), 5.0);
}

TEST(PramoNextCalibTrial, TwentySevenDirectionsWithASinglePrecisionStep)
{
    const struct {
        int16_t trial;
        int a, b, c;
    } cases[] = {{1, -1, -1, -1}, {2, -1, -1, 0}, {4, -1, 0, -1}, {10, 0, -1, -1}, {14, 0, 0, 0}, {27, 1, 1, 1}};
    for (const auto& c : cases) {
        double x = 10, y = 20, z = 30;
        TestablePramo::NextCalibTrial(c.trial, 0.1f, x, y, z);
        const double step = static_cast<double>(0.1f);
        EXPECT_EQ(x, 10 + c.a * step) << c.trial;
        EXPECT_EQ(y, 20 + c.b * step) << c.trial;
        EXPECT_EQ(z, 30 + c.c * step) << c.trial;
    }
}

TEST_F(PramoCalibration, StoreNeedsEraseFirst)
{
    double x = 0, y = 0, z = 0;
    EXPECT_EQ(raisedError([&] { pramo->MemoCalibPoint(); }), 91);
    EXPECT_EQ(raisedError([&] { pramo->EraseLastCalibMemoPoint(); }), 91);
    EXPECT_EQ(raisedError([&] { pramo->ProbeCalibration(true, x, y, z); }), 91);
    pramo->EraseCalibMemoPoints();
    EXPECT_EQ(raisedError([&] { pramo->ProbeCalibration(true, x, y, z); }), 9);
    EXPECT_NO_THROW(pramo->EraseLastCalibMemoPoint());
    EXPECT_TRUE(pramo->calibPoints()->empty());

    // Through the facade the same errors reach the caller.
    orvix::clsKelmoInterface facade;
    auto other = std::make_shared<TestablePramo>();
    facade.setKelmo_Arm(other);
    EXPECT_EQ(raisedError([&] { facade.MemoCalibPoint(); }), 91);
    facade.EraseCalibMemoPoints();
    EXPECT_EQ(raisedError([&] { facade.ProbeCalibration(false, x, y, z); }), 9);
}

TEST_F(PramoCalibration, ItemsRecordTheReadingInOrder)
{
    pramo->EraseCalibMemoPoints();
    store({1, -2, 3, -4, 8388607}, {1.5, 2.5, 3.5}, {-1, -2, -3}, "B");
    store({10, 20, 30, 40, 50}, {4, 5, 6}, {7, 8, 9}, "C");
    const auto& items = *pramo->calibPoints();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].pulses, (std::array<int32_t, 5>{1, -2, 3, -4, 8388607}));
    EXPECT_EQ(items[0].epsilon, "B");
    EXPECT_EQ(items[0].sphereEnd, (std::array<double, 3>{1.5, 2.5, 3.5}));
    EXPECT_EQ(items[0].pointEnd, (std::array<double, 3>{-1, -2, -3}));
    EXPECT_EQ(items[1].pulses, (std::array<int32_t, 5>{10, 20, 30, 40, 50}));
    EXPECT_EQ(items[1].epsilon, "C");
    pramo->EraseLastCalibMemoPoint();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].epsilon, "B");
    pramo->EraseCalibMemoPoints();
    EXPECT_TRUE(pramo->calibPoints()->empty());
}

TEST_F(PramoCalibration, CountsAreRoundedHalfToEven)
{
    pramo->EraseCalibMemoPoints();
    const double counts[] = {7.5, 6.5, -2.5, 1.49, -0.5};
    for (int16_t i = 1; i <= 5; ++i)
        model->setImpulsi(i, counts[i - 1]);
    pramo->MemoCalibPoint();
    EXPECT_EQ(pramo->calibPoints()->front().pulses, (std::array<int32_t, 5>{8, 6, -2, 1, 0}));
    model->setImpulsi(1, 3e9);
    EXPECT_EQ(raisedError([&] { pramo->MemoCalibPoint(); }), 6);
    EXPECT_EQ(pramo->calibPoints()->size(), 1u);
}

TEST_F(PramoCalibration, TipsMeetInOnePointAtTheFoundOffsets)
{
    pramo->EraseCalibMemoPoints();
    storeSpread({10.3, 5.2, 1.1}, {0, 0, 40});
    int pumps = 0;
    orvix::setPumpPendingMessages([&] { ++pumps; });
    double x = 0, y = 0, z = 0;
    const double deviation = pramo->ProbeCalibration(true, x, y, z, 25);
    EXPECT_NEAR(x, MeetingOffsets[0], 0.01);
    EXPECT_NEAR(y, MeetingOffsets[1], 0.01);
    EXPECT_NEAR(z, MeetingOffsets[2], 0.01);
    EXPECT_LT(deviation, 0.05);
    EXPECT_GT(pumps, 3 * 3 * 27);  // at least every trial of every step size of the three passes

    // The result is the deviation of the returned offsets; the model is left with them.
    TestablePramo::PulseTable table;
    for (const auto& item : *pramo->calibPoints())
        table.push_back(item.pulses);
    std::vector<double> X(table.size()), Y(table.size()), Z(table.size());
    EXPECT_EQ(model->ProbeSel(), 1);
    EXPECT_EQ(model->ProbeX(1), x);
    EXPECT_EQ(model->ProbeY(1), y);
    EXPECT_EQ(model->ProbeZ(1), z);
    EXPECT_EQ(model->Impulsi(5), table.back()[4]);
    pramo->CalcCalibPoints(table, X, Y, Z, x, y, z, "A");
    EXPECT_EQ(TestablePramo::CalibMaxDeviation(X, Y, Z), deviation);

    // Tips computed at the true offsets do meet.
    pramo->CalcCalibPoints(table, X, Y, Z, MeetingOffsets[0], MeetingOffsets[1], MeetingOffsets[2], "A");
    EXPECT_LT(TestablePramo::CalibMaxDeviation(X, Y, Z), 1e-9);
}

TEST_F(PramoCalibration, SphereChoosesWhichStoredEndStartsTheSearch)
{
    // The sphere end is stored at the offsets where the tips meet: no later evaluation is strictly
    // better, so the search keeps its start.
    pramo->EraseCalibMemoPoints();
    storeSpread(MeetingOffsets, {-4, -5, -6});
    double x = 0, y = 0, z = 0;
    int pumps = 0;
    orvix::setPumpPendingMessages([&] { ++pumps; });
    EXPECT_LT(pramo->ProbeCalibration(true, x, y, z), 1e-9);
    EXPECT_EQ((std::array<double, 3>{x, y, z}), MeetingOffsets);
    // Three passes of three step sizes (1, 0.1, 0.01), 27 trials each, plus the first evaluation:
    // one pump after every move.
    EXPECT_EQ(pumps, 1 + 3 * 3 * 27);

    // The first evaluation computes the tips with the starting offsets, on the caller's model (a
    // few readings take no workers), before the first move lets messages run.
    std::optional<std::array<double, 3>> first;
    orvix::setPumpPendingMessages([&] {
        if (!first)
            first = {model->ProbeX(1), model->ProbeY(1), model->ProbeZ(1)};
    });
    pramo->ProbeCalibration(false, x, y, z);
    EXPECT_EQ(first, (std::array<double, 3>{-4, -5, -6}));
}

// Readings at which the probe hardly turned cannot tell its offsets: any offsets bring their tips
// together. They are refused, saying why and what to do; no offsets are returned and the model
// is left as it was.
TEST_F(PramoCalibration, ReadingsThatHardlyTurnTheProbeAreRefused)
{
    const std::array<int32_t, 5> pose{100, 200, 300, 400, 500};
    std::mt19937 random(9);
    std::uniform_int_distribution<int32_t> noise(-3, 3);
    struct Case {
        const char* name;
        std::function<std::array<int32_t, 5>(int)> reading;
        int readings;
        const char* turn;  // as the message shows it
    };
    const Case cases[] = {
        {"identical counts", [&](int) { return pose; }, 12, "0.0"},
        {"a single reading", [&](int) { return pose; }, 1, "0.0"},
        {"a few counts of noise on every joint",
         [&](int) {
             auto c = pose;
             for (int32_t& v : c)
                 v += noise(random);
             return c;
         },
         12, "0.2"},  // of 4096 counts a turn
        {"joint 1 turning by a count a reading",
         [&](int k) {
             auto c = pose;
             c[0] += k;
             return c;
         },
         12, "0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pramo->EraseCalibMemoPoints();
        for (int k = 0; k < c.readings; ++k)
            store(c.reading(k), {1.5, 2.5, 3.5}, {-4, -5, -6});
        model->setProbeX(1, 77);
        double x = -1, y = -1, z = -1;
        const orvix::test::Raised error = orvix::test::raised([&] { pramo->ProbeCalibration(true, x, y, z); });
        EXPECT_EQ(error.number, orvix::err::Undetermined);
        EXPECT_EQ(error.description,
                  "the probe turned by only " + std::string(c.turn) +
                      "\u00b0 between the readings (at least 5\u00b0 are needed), so they cannot tell its offsets. "
                      "Touch the sphere (or the cone) from more directions, turning the probe.");
        EXPECT_EQ((std::array<double, 3>{x, y, z}), (std::array<double, 3>{-1, -1, -1}));
        EXPECT_EQ(model->ProbeX(1), 77);
        EXPECT_EQ(pramo->calibPoints()->size(), static_cast<size_t>(c.readings));
    }
}

TEST_F(PramoCalibration, PointEndStartAndSphereDiameterIgnored)
{
    pramo->EraseCalibMemoPoints();
    storeSpread({0, 0, 0}, {11.2, 8.1, -0.7});
    double x1 = 0, y1 = 0, z1 = 0, x2 = 0, y2 = 0, z2 = 0;
    const double d1 = pramo->ProbeCalibration(false, x1, y1, z1, 25);
    const double d2 = pramo->ProbeCalibration(false, x2, y2, z2, 0);
    EXPECT_EQ(d1, d2);
    EXPECT_EQ(x1, x2);
    EXPECT_EQ(y1, y2);
    EXPECT_EQ(z1, z2);
    EXPECT_NEAR(x1, MeetingOffsets[0], 0.01);
    EXPECT_NEAR(y1, MeetingOffsets[1], 0.01);
    EXPECT_NEAR(z1, MeetingOffsets[2], 0.01);
}

TEST_F(PramoCalibration, FirstPointsLetterServesEveryPoint)
{
    // Stored under "B" first, then "A": the search computes every point with "B".
    pramo->EraseCalibMemoPoints();
    std::mt19937 random(3);
    std::uniform_int_distribution<int32_t> count(-2048, 2047);
    std::vector<std::array<int32_t, 5>> counts;
    for (int k = 0; k < 6; ++k)
        counts.push_back({count(random), count(random), count(random), count(random), count(random)});
    for (size_t k = 0; k < counts.size(); ++k)
        store(counts[k], {3, 2, 1}, {0, 0, 0}, k == 0 ? "B" : "A");
    double xm = 0, ym = 0, zm = 0;
    const double mixed = pramo->ProbeCalibration(true, xm, ym, zm);
    EXPECT_EQ(model->epsilon(), "B");

    pramo->EraseCalibMemoPoints();
    for (const auto& c : counts)
        store(c, {3, 2, 1}, {0, 0, 0}, "B");
    double xb = 0, yb = 0, zb = 0;
    EXPECT_EQ(pramo->ProbeCalibration(true, xb, yb, zb), mixed);
    EXPECT_EQ(xm, xb);
    EXPECT_EQ(ym, yb);
    EXPECT_EQ(zm, zb);

    // A first letter that is none of the three leaves the model's letter for the whole search.
    TestablePramo::PulseTable table(counts.begin(), counts.end());
    std::vector<double> X(table.size()), Y(table.size()), Z(table.size());
    model->setEpsilon("C");
    pramo->CalcCalibPoints(table, X, Y, Z, 1, 2, 3, "");
    EXPECT_EQ(model->epsilon(), "C");
}

TEST_F(PramoCalibration, ReadingsStoredDuringTheSearchDoNotAffectIt)
{
    pramo->EraseCalibMemoPoints();
    storeSpread({10.3, 5.2, 1.1}, {0, 0, 0});
    double x0 = 0, y0 = 0, z0 = 0;
    const double quiet = pramo->ProbeCalibration(true, x0, y0, z0);

    int pumps = 0;
    orvix::setPumpPendingMessages([&] {
        if (++pumps == 5)
            pramo->EraseLastCalibMemoPoint();
        if (pumps == 9)
            pramo->EraseCalibMemoPoints();
    });
    double x = 0, y = 0, z = 0;
    EXPECT_EQ(pramo->ProbeCalibration(true, x, y, z), quiet);
    EXPECT_EQ(x, x0);
    EXPECT_EQ(y, y0);
    EXPECT_EQ(z, z0);
    EXPECT_TRUE(pramo->calibPoints()->empty());
}

// The answer is the least-squares answer of the readings: the tips' squared distances from their
// centroid sum to no more at it than a micrometre or two away, whatever the stored offsets; the
// deviation shown stays the largest distance, at that answer (the search's point of least
// largest distance is not kept).
TEST_F(PramoCalibration, TheAnswerIsTheLeastSquaresAnswer)
{
    const auto squares = [&](const std::array<double, 3>& offsets) {
        TestablePramo::PulseTable table;
        for (const auto& item : *pramo->calibPoints())
            table.push_back(item.pulses);
        std::vector<double> X(table.size()), Y(table.size()), Z(table.size());
        pramo->CalcCalibPoints(table, X, Y, Z, offsets[0], offsets[1], offsets[2], "A");
        const double n = static_cast<double>(table.size());
        double mx = 0, my = 0, mz = 0, sum = 0;
        for (size_t k = 0; k < table.size(); ++k) {
            mx += X[k] / n;
            my += Y[k] / n;
            mz += Z[k] / n;
        }
        for (size_t k = 0; k < table.size(); ++k)
            sum += std::pow(X[k] - mx, 2) + std::pow(Y[k] - my, 2) + std::pow(Z[k] - mz, 2);
        return std::pair{sum, TestablePramo::CalibMaxDeviation(X, Y, Z)};
    };
    struct Case {
        const char* name;
        double apart;  // how far the probe-end axis lies from the point the others turn about
        std::array<double, 3> stored;
    };
    const Case cases[] = {
        {"tips 0.02 apart, stored near", 0.02, {10.3, 5.2, 1.1}},
        {"tips 0.05 apart, stored near", 0.05, {10.3, 5.2, 1.1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Calibration calibration = meetingArm();
        calibration.setSlot(5, 0, c.apart);
        start(calibration, link);
        pramo->EraseCalibMemoPoints();
        std::mt19937 random(13);
        std::uniform_int_distribution<int32_t> count(-2048, 2047);
        for (int k = 0; k < 12; ++k)
            store({count(random), count(random), count(random), count(random), count(random)}, c.stored, {0, 0, 40});
        double x = 0, y = 0, z = 0;
        const double deviation = pramo->ProbeCalibration(true, x, y, z);
        const std::array<double, 3> answer{x, y, z};
        const auto [least, largest] = squares(answer);
        EXPECT_EQ(deviation, largest);
        for (size_t i = 0; i < 3; ++i)
            for (const double step : {-0.002, 0.002}) {
                std::array<double, 3> near = answer;
                near[i] += step;
                EXPECT_LE(least, squares(near).first) << "offset " << i << " moved by " << step;
            }
    }
}

}  // namespace
