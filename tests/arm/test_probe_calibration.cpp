// Six-axis probe calibration: the store of points, the trial directions, the deviation, the
// errors, and the search finding a probe's offsets back from touches of a sphere.
#include "SampleRound.h"
#include "SyntheticTouches.h"
#include "WexorFixture.h"

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "arm/CTuvik.h"
#include "arm/CalibrationFit.h"

namespace orvix::test {
namespace {

class ProbeCalibrationTest : public WexorTest {
protected:
    static constexpr std::array<double, 3> TrueProbe{12, -7, 65};

    // The driver on the synthetic arm, and touches of a probe of the offsets TrueProbe.
    SyntheticTouches& startSynthetic()
    {
        settings = sixAxisSettings(SyntheticTouches::Pulses);
        calibration = SyntheticTouches::arm();
        start();
        solver_.InitModel("Wexor", 1, 20, 20);
        touches_ = std::make_unique<SyntheticTouches>(solver_, TrueProbe);
        return *touches_;
    }
    // Stores the touches with the probe's old offsets, 1 to 2 away from the true ones.
    void memoriseWithStoredOffsets(const std::vector<SyntheticTouches::Counts>& counts)
    {
        arm->EraseCalibMemoPoints();
        SyntheticTouches::memorise(*model, *arm, counts, {TrueProbe[0] + 1.3, TrueProbe[1] - 0.8, TrueProbe[2] + 2.1},
                                   3);
    }

    // Stores one point: counts 1 to 6 and the probe entry 1 they were measured with.
    void memo(const std::array<double, 6>& counts, double x, double y, double z, double diameter)
    {
        for (int16_t i = 1; i <= 6; ++i)
            model->setImpulsi(i, counts[static_cast<size_t>(i - 1)]);
        model->setProbeX(1, x);
        model->setProbeY(1, y);
        model->setProbeZ(1, z);
        model->setDiamProbe(1, diameter);
        arm->MemoCalibPoint();
    }

private:
    CMathModel solver_;
    std::unique_ptr<SyntheticTouches> touches_;
};

TEST_F(ProbeCalibrationTest, StoreDoesNotExistUntilErased)
{
    start();
    double x = 0, y = 0, z = 0;
    EXPECT_EQ(raisedError([&] { arm->MemoCalibPoint(); }), err::ObjectNotSet);
    EXPECT_EQ(raisedError([&] { arm->EraseLastCalibMemoPoint(); }), err::ObjectNotSet);
    EXPECT_EQ(raisedError([&] { arm->ProbeCalibration(true, x, y, z, 25); }), err::ObjectNotSet);

    arm->EraseCalibMemoPoints();
    arm->EraseLastCalibMemoPoint();  // empty: nothing happens
    memo({1, 2, 3, 4, 5, 6}, 0.5, 0.25, 0.125, 3);
    memo({7, 8, 9, 10, 11, 12}, 1, 2, 3, 4);
    memo({13, 14, 15, 16, 17, 18}, 5, 6, 7, 8);
    ASSERT_EQ(arm->CalibPoints_->size(), 3u);
    EXPECT_EQ(arm->CalibPoints_->at(0), (CSixAxisArm::CalibPoint{1, 2, 3, 4, 5, 6, 0.5, 0.25, 0.125, 3}));
    EXPECT_EQ(arm->CalibPoints_->at(2)[0], 13);
    arm->EraseLastCalibMemoPoint();
    ASSERT_EQ(arm->CalibPoints_->size(), 2u);
    EXPECT_EQ(arm->CalibPoints_->at(1)[0], 7);
    arm->EraseCalibMemoPoints();
    EXPECT_TRUE(arm->CalibPoints_->empty());
}

TEST_F(ProbeCalibrationTest, TooFewPointsRaise9)
{
    start();
    arm->EraseCalibMemoPoints();
    double x = -1, y = -1, z = -1;
    EXPECT_EQ(raisedError([&] { arm->ProbeCalibration(false, x, y, z); }), err::OutOfRange);
    for (int k = 0; k < 9; ++k)
        memo({double(k), 0, 0, 0, 0, 0}, 4, 5, 6, 3);
    model->setProbeX(1, 0);
    model->setProbeSel(2);
    EXPECT_EQ(raisedError([&] { arm->ProbeCalibration(false, x, y, z); }), err::OutOfRange);
    EXPECT_EQ(x, -1) << "no offsets are returned";
    // The first computation of the points has already set the model.
    EXPECT_EQ(model->ProbeSel(), 1);
    EXPECT_EQ(model->ProbeX(1), 4);
    EXPECT_EQ(model->Impulsi(1), 8);
}

TEST_F(ProbeCalibrationTest, AStoredCountBeyond32BitsRaises6)
{
    start();
    arm->EraseCalibMemoPoints();
    for (int k = 0; k < 10; ++k)
        memo({k == 4 ? 3e9 : 0.0, 0, 0, 0, 0, 0}, 0, 0, 0, 3);
    double x = 0, y = 0, z = 0;
    EXPECT_EQ(raisedError([&] { arm->ProbeCalibration(false, x, y, z); }), err::Overflow);
}

TEST_F(ProbeCalibrationTest, TrialDirectionsCoverTheNeighbourhood)
{
    struct Case {
        int16_t trial;
        double dx, dy, dz;
    };
    const Case cases[] = {{1, -1, -1, -1}, {2, -1, -1, 0}, {4, -1, 0, -1}, {10, 0, -1, -1},
                          {14, 0, 0, 0},   {27, 1, 1, 1},  {3, -1, -1, 1}, {18, 0, 1, 1}};
    for (const Case& c : cases) {
        double x = 10, y = 20, z = 30;
        WexorPeer::NextCalibTrial(c.trial, 1.0f, x, y, z);
        EXPECT_EQ(x, 10 + c.dx) << c.trial;
        EXPECT_EQ(y, 20 + c.dy) << c.trial;
        EXPECT_EQ(z, 30 + c.dz) << c.trial;
    }
    // Single-precision steps: a move is a multiple of the float 0.1 or 0.01.
    double x = 0, y = 0, z = 0;
    WexorPeer::NextCalibTrial(27, 0.1f, x, y, z);
    EXPECT_EQ(x, static_cast<double>(0.1f));
    EXPECT_EQ(x, 0.10000000149011612);
    WexorPeer::NextCalibTrial(1, 1.0f / 10.0f / 10.0f, x, y, z);
    EXPECT_EQ(z, 0.10000000149011612 - static_cast<double>(0.1f / 10.0f));
}

TEST_F(ProbeCalibrationTest, DeviationOfAConeAndOfASphere)
{
    const std::vector<double> X{3, 0, 0, -14}, Y{4, 14, 0, 0}, Z{0, 0, 20, 0};
    // Cone: the root-mean-square distance from the centre: sqrt((25 + 196 + 400 + 196) / 4).
    EXPECT_DOUBLE_EQ(WexorPeer::CalibDeviation(X, Y, Z, 0, 0, 0, 3, 0), std::sqrt(817.0 / 4));
    // Sphere of diameter 25 and probe of diameter 3: each radial error is the distance minus 14.
    EXPECT_DOUBLE_EQ(WexorPeer::CalibDeviation(X, Y, Z, 0, 0, 0, 3, 25), std::sqrt((81.0 + 0 + 36 + 0) / 4));
}

TEST_F(ProbeCalibrationTest, FindsTheProbeOffsetsBackFromSphereTouches)
{
    settings = sixAxisSettings(SyntheticTouches::Pulses);
    calibration = SyntheticTouches::arm();
    start();

    const std::array<double, 3> probe{12, -7, 65};
    const std::array<double, 3> startError{1.3, -0.8, 2.1};
    const double probeDiameter = 3, sphereDiameter = 25;
    const double shell = probeDiameter / 2 + sphereDiameter / 2;

    CMathModel solver;
    solver.InitModel("Wexor", 1, 20, 20);
    SyntheticTouches touches(solver, probe);
    // Eight touches on each of three circles of the shell, from near the top down to the equator.
    const auto counts = touches.shellTouches(shell, 3, 8, 7);
    arm->EraseCalibMemoPoints();
    // Touches are stored with the probe's old offsets, 1 to 2 away from the true ones.
    for (const auto& c : counts)
        memo(c, probe[0] + startError[0], probe[1] + startError[1], probe[2] + startError[2], probeDiameter);
    const int stored = static_cast<int>(counts.size());
    ASSERT_GE(stored, 20);

    double x = 0, y = 0, z = 0;
    const double deviation = arm->ProbeCalibration(true, x, y, z, sphereDiameter);
    // The search ends at steps of 0.01.
    EXPECT_NEAR(x, probe[0], 0.035);
    EXPECT_NEAR(y, probe[1], 0.035);
    EXPECT_NEAR(z, probe[2], 0.035);
    EXPECT_LT(deviation, 0.015);
    // The model is left on probe entry 1 with the offsets found.
    EXPECT_EQ(model->ProbeSel(), 1);
    EXPECT_EQ(model->ProbeX(1), x);
    EXPECT_EQ(model->ProbeZ(1), z);

    // The truth value is not used; the store is not changed.
    double x2 = 0, y2 = 0, z2 = 0;
    EXPECT_EQ(arm->ProbeCalibration(false, x2, y2, z2, sphereDiameter), deviation);
    EXPECT_EQ(x2, x);
    EXPECT_EQ(y2, y);
    EXPECT_EQ(z2, z);
}

TEST_F(ProbeCalibrationTest, PumpsMessagesWhileSearching)
{
    settings = sixAxisSettings(SyntheticTouches::Pulses);
    calibration = SyntheticTouches::arm();
    start();
    CMathModel solver;
    solver.InitModel("Wexor", 1, 20, 20);
    SyntheticTouches touches(solver, {12, -7, 65});
    auto counts = touches.shellTouches(14, 2, 5, 7);
    ASSERT_GE(counts.size(), 10u);
    counts.resize(10);
    arm->EraseCalibMemoPoints();
    SyntheticTouches::memorise(*model, *arm, counts, {0, 0, 50}, 3);
    int pumped = 0;
    setPumpPendingMessages([&] { ++pumped; });
    double x = 0, y = 0, z = 0;
    arm->ProbeCalibration(true, x, y, z, 25);
    setPumpPendingMessages(nullptr);
    EXPECT_GT(pumped, 27);
    EXPECT_EQ(arm->calibrationEvaluations() % 10, 0);
}

// Readings at which the probe hardly turned cannot tell its offsets: every tip moves with them by the
// same vector and the centre follows, so far-off offsets fit with almost no deviation. Both six-axis
// drivers refuse such sets, saying why and what to do, and return no offsets; touches that turn
// the probe, on a sphere or pivoting in a cone, are calibrated.
TEST_F(ProbeCalibrationTest, OnlyReadingsThatTurnTheProbeAreCalibrated)
{
    settings = sixAxisSettings(SyntheticTouches::Pulses);
    calibration = SyntheticTouches::arm();
    start();
    Settings tuvikSettings = settings;
    tuvikSettings["Numero Latch Flusso"] = "9";
    writeSettings(dir.path(), "Tuvik", tuvikSettings);
    writeCalibration(dir.path(), "Tuvik", calibration);
    auto tuvikModel = std::make_shared<CMathModel>();
    auto tuvik = std::make_shared<CTuvik>();
    tuvik->Init(1, math, tuvikModel);

    const std::array<double, 3> probe{12, -7, 65};
    const std::array<double, 3> stored{probe[0] + 1.3, probe[1] - 0.8, probe[2] + 2.1};
    CMathModel solver;
    solver.InitModel("Wexor", 1, 20, 20);
    SyntheticTouches touches(solver, probe);
    const auto sphere = touches.shellTouches(14, 3, 8, 7);
    const auto cone = touches.shellTouches(0, 3, 8, 7);
    ASSERT_GE(sphere.size(), 20u);
    ASSERT_GE(cone.size(), 20u);

    // One count of an encoder of 40000 a turn, as the sample arm's: the fine encoders here take
    // that many.
    const double count = SyntheticTouches::Pulses / 40000.0;
    const auto atOnePose = [&](const std::function<void(SyntheticTouches::Counts&, int)>& change) {
        std::vector<SyntheticTouches::Counts> set;
        for (int k = 0; k < 12; ++k) {
            SyntheticTouches::Counts c = sphere[5];
            change(c, k);
            set.push_back(c);
        }
        return set;
    };
    std::mt19937 random(5);
    std::uniform_int_distribution<int> noise(-3, 3);
    struct Case {
        const char* name;
        std::vector<SyntheticTouches::Counts> counts;
        double sphereDiameter;  // 0: a cone
        bool refused;
    };
    const Case cases[] = {
        {"one pose", atOnePose([](SyntheticTouches::Counts&, int) {}), 25, true},
        {"one pose with a few counts of noise on every joint", atOnePose([&](SyntheticTouches::Counts& c, int) {
             for (double& v : c)
                 v += noise(random) * std::round(count);
         }),
         25, true},
        {"one pose, joint 1 turning by a count a reading",
         atOnePose([&](SyntheticTouches::Counts& c, int k) { c[0] += k * std::round(count); }), 25, true},
        {"a cone, one pose", atOnePose([](SyntheticTouches::Counts&, int) {}), 0, true},
        {"touches spread over a sphere", sphere, 25, false},
        {"the ball pivoting in a cone", cone, 0, false},
    };
    const std::pair<const char*, CSixAxisArm*> drivers[] = {{"Wexor", arm.get()}, {"Tuvik", tuvik.get()}};
    for (const auto& [driverName, driver] : drivers) {
        CMathModel& driverModel = driver == arm.get() ? *model : *tuvikModel;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(driverName) + ": " + c.name);
            driver->EraseCalibMemoPoints();
            SyntheticTouches::memorise(driverModel, *driver, c.counts, stored, 3);
            double x = -1, y = -1, z = -1, deviation = -1;
            const Raised error =
                raised([&] { deviation = driver->ProbeCalibration(c.sphereDiameter > 0, x, y, z, c.sphereDiameter); });
            if (c.refused) {
                EXPECT_EQ(error.number, err::Undetermined);
                // Each of these turns by hundredths of a degree at most.
                EXPECT_EQ(error.description,
                          "the probe turned by only 0.0\u00b0 between the readings (at least 5\u00b0 are needed), so "
                          "they cannot tell its offsets. Touch the sphere (or the cone) from more directions, "
                          "turning the probe.");
                EXPECT_EQ((std::array<double, 4>{x, y, z, deviation}), (std::array<double, 4>{-1, -1, -1, -1}));
            } else {
                ASSERT_EQ(error.number, 0) << error.description;
                EXPECT_NEAR(x, probe[0], 0.035);
                EXPECT_NEAR(y, probe[1], 0.035);
                EXPECT_NEAR(z, probe[2], 0.035);
                EXPECT_LT(deviation, 0.015);
            }
        }
    }
}

// The answer is the least deviation the readings give: the search's answer refined, with the
// offsets and the centre moving together. On good sets it lies within a hundredth of the true
// offsets, and its deviation is never above the search's alone.
TEST_F(ProbeCalibrationTest, GoodSetsAreAnsweredAtTheirLeastDeviation)
{
    SyntheticTouches& touches = startSynthetic();
    struct Case {
        const char* name;
        std::vector<SyntheticTouches::Counts> counts;
        double sphereDiameter;  // 0: a cone
    };
    const Case cases[] = {
        {"three circles of eight touches", touches.shellTouches(14, 3, 8, 7), 25},
        {"two circles of five touches", touches.shellTouches(14, 2, 5, 7), 25},
        {"four circles of six touches", touches.shellTouches(14, 4, 6, 3), 25},
        {"twelve touches, other poses", touches.shellTouches(14, 3, 4, 11), 25},
        {"a sphere of 10", touches.shellTouches(6.5, 3, 8, 5), 10},
        {"ten touches over a quarter of the sphere", touches.shellTouches(14, 2, 5, 9, 1.05), 25},
        {"the ball pivoting in a cone", touches.shellTouches(0, 3, 8, 7), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(c.counts.size(), 10u);
        memoriseWithStoredOffsets(c.counts);
        double sx = 0, sy = 0, sz = 0;
        const double searched = arm->SearchCalibration(sx, sy, sz, c.sphereDiameter);
        double x = 0, y = 0, z = 0;
        const double deviation = arm->ProbeCalibration(c.sphereDiameter > 0, x, y, z, c.sphereDiameter);
        EXPECT_NEAR(x, TrueProbe[0], 0.01);
        EXPECT_NEAR(y, TrueProbe[1], 0.01);
        EXPECT_NEAR(z, TrueProbe[2], 0.01);
        EXPECT_LE(deviation, searched);
        // The model is left on probe entry 1 with the offsets answered.
        EXPECT_EQ((std::array<double, 3>{model->ProbeX(1), model->ProbeY(1), model->ProbeZ(1)}),
                  (std::array<double, 3>{x, y, z}));
    }
}

// Sets on which the search alone stops far from the least deviation, and which the readings do
// determine: the centre it starts from (the centroid of the first ten points) lies on the sphere's
// surface where those points are one touch.
TEST_F(ProbeCalibrationTest, SetsTheSearchStopsShortOfAreAnsweredAtTheTrueOffsets)
{
    SyntheticTouches& touches = startSynthetic();
    const auto spread = touches.shellTouches(14, 3, 8, 7);
    ASSERT_GE(spread.size(), 20u);
    // Points of one touch (a refused set), then good touches collected after them.
    std::vector<SyntheticTouches::Counts> afterOneTouch(12, spread[5]);
    afterOneTouch.insert(afterOneTouch.end(), spread.begin(), spread.begin() + 12);
    std::vector<SyntheticTouches::Counts> afterTwoTouches(10, spread[7]);
    afterTwoTouches.insert(afterTwoTouches.end(), 10, spread[15]);
    afterTwoTouches.insert(afterTwoTouches.end(), spread.begin() + 2, spread.begin() + 14);
    const std::pair<const char*, std::vector<SyntheticTouches::Counts>> cases[] = {
        {"points of one touch followed by good touches", afterOneTouch},
        {"points of two touches followed by good touches", afterTwoTouches},
    };
    for (const auto& [name, counts] : cases) {
        SCOPED_TRACE(name);
        memoriseWithStoredOffsets(counts);
        double x = 0, y = 0, z = 0;
        const Raised error = raised([&] { arm->ProbeCalibration(true, x, y, z, 25); });
        ASSERT_EQ(error.number, 0) << error.description;
        EXPECT_NEAR(x, TrueProbe[0], 0.05);
        EXPECT_NEAR(y, TrueProbe[1], 0.05);
        EXPECT_NEAR(z, TrueProbe[2], 0.05);
    }
}

// Readings that turn the probe enough but still cannot tell its offsets are refused, saying why and
// what to do, and return no offsets.
TEST_F(ProbeCalibrationTest, ReadingsThatDoNotDetermineTheOffsetsAreRefused)
{
    SyntheticTouches& touches = startSynthetic();
    // The last wrist joint alone rolling through 300 degrees at one pose.
    std::vector<SyntheticTouches::Counts> roll;
    const auto pose = touches.shellTouches(14, 3, 8, 7).at(5);
    for (int k = 0; k < 12; ++k) {
        SyntheticTouches::Counts c = pose;
        c[5] += k * (300.0 / 360 / 11) * SyntheticTouches::Pulses;
        roll.push_back(c);
    }
    const std::string oneSpot =
        "the touches lie at one spot of the sphere, so they cannot tell the probe's offsets: offsets that move "
        "every ball centre by the sphere's radius fit them as well. Touch the sphere at points spread over it, "
        "or choose the cone.";
    const std::string oneAxis =
        "the probe turned about one axis only between the readings, so they cannot tell its offset along that "
        "axis. Touch the sphere (or the cone) from more directions, tilting the probe as well as turning it.";
    struct Case {
        const char* name;
        std::vector<SyntheticTouches::Counts> counts;
        double sphereDiameter;
        std::string text;  // empty: refused with any text, or answered within 0.1 of the truth
    };
    const Case cases[] = {
        {"the ball held at one point, calibrated as a sphere", touches.shellTouches(0, 3, 8, 7), 25, oneSpot},
        {"the ball held at one point, calibrated as a sphere of 20", touches.shellTouches(0, 2, 6, 4), 20, oneSpot},
        {"touches with the wrist turning by 8 degrees either way", touches.shellTouches(14, 3, 8, 7, 1.5, 8.0 / 360),
         25, ""},
        {"only the last wrist joint turning", roll, 25, oneAxis},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(c.counts.size(), 10u);
        memoriseWithStoredOffsets(c.counts);
        double x = -1, y = -1, z = -1, deviation = -1;
        const Raised error = raised([&] { deviation = arm->ProbeCalibration(true, x, y, z, c.sphereDiameter); });
        if (c.text.empty() && error.number == 0) {
            EXPECT_NEAR(x, TrueProbe[0], 0.1);
            EXPECT_NEAR(y, TrueProbe[1], 0.1);
            EXPECT_NEAR(z, TrueProbe[2], 0.1);
            continue;
        }
        EXPECT_EQ(error.number, err::Undetermined);
        if (!c.text.empty()) {
            EXPECT_EQ(error.description, c.text);
        }
        EXPECT_EQ((std::array<double, 4>{x, y, z, deviation}), (std::array<double, 4>{-1, -1, -1, -1}));
    }
}

// The demo's round (the sample arm's files and the simulated arm's touches, as the README's run
// and the end-to-end tests use them): the whole round, any ten touches in a row of it and the
// cone's round are answered near the true offsets; the search alone stalls far off on the first
// ten.
TEST_F(ProbeCalibrationTest, TheSampleRoundAndAnyTenTouchesInARowOfItAreAnswered)
{
    for (const double sphere : {SampleRound::Sphere, 0.0}) {
        SCOPED_TRACE(sphere > 0 ? "sphere" : "cone");
        const auto round = SampleRound::write(dir.buildDirectory(), "Wexor", dir.path(), sphere);
        arm = std::make_shared<WexorPeer>(link);
        arm->Init(1, math, model);
        model->InitModel("Wexor", 1, 20, 20);
        model->setTempIn(20);
        model->setTempOut(20);
        model->setCoeffDil(0.0000115);
        const auto calibrate = [&](size_t first, size_t count, double tolerance) {
            SCOPED_TRACE(std::to_string(count) + " touches from " + std::to_string(first));
            std::vector<SyntheticTouches::Counts> set;
            for (size_t k = 0; k < count; ++k)
                set.push_back(round[(first + k) % round.size()]);
            arm->EraseCalibMemoPoints();
            SyntheticTouches::memorise(*model, *arm, set, SampleRound::StoredOffsets, SampleRound::Ball);
            double x = 0, y = 0, z = 0;
            const Raised error = raised([&] { arm->ProbeCalibration(sphere > 0, x, y, z, sphere); });
            ASSERT_EQ(error.number, 0) << error.description;
            EXPECT_NEAR(x, SampleRound::TrueOffsets[0], tolerance);
            EXPECT_NEAR(y, SampleRound::TrueOffsets[1], tolerance);
            EXPECT_NEAR(z, SampleRound::TrueOffsets[2], tolerance);
        };
        calibrate(0, round.size(), 0.01);
        for (size_t first = 0; first < round.size(); ++first)
            calibrate(first, 10, 0.05);
    }
}

// The Tuvik arm streaming while the ball rests on each touch of the demo's round: a score of
// points per touch, so that the first ten points (from which the search's centre starts) are one
// touch. Half a round is answered near the true offsets; fewer touches are refused or answered
// as near.
TEST_F(ProbeCalibrationTest, StreamPointsOfTheSampleRoundAreAnswered)
{
    const auto round = SampleRound::write(dir.buildDirectory(), "Tuvik", dir.path());
    auto tuvikModel = std::make_shared<CMathModel>();
    auto tuvik = std::make_shared<CTuvik>();
    tuvik->Init(1, math, tuvikModel);
    tuvikModel->InitModel("Tuvik", 1, 20, 20);
    tuvikModel->setTempIn(20);
    tuvikModel->setTempOut(20);
    tuvikModel->setCoeffDil(0.0000115);
    struct Case {
        size_t first, touches;
        bool mayBeRefused;
    };
    const Case cases[] = {{0, 12, false}, {23, 13, false}, {5, 12, false}, {0, 6, true}, {5, 6, true}, {11, 6, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.touches) + " touches from " + std::to_string(c.first));
        std::vector<SyntheticTouches::Counts> stream;
        for (size_t k = 0; k < c.touches; ++k)
            stream.insert(stream.end(), 20, round[(c.first + k) % round.size()]);
        tuvik->EraseCalibMemoPoints();
        SyntheticTouches::memorise(*tuvikModel, *tuvik, stream, SampleRound::StoredOffsets, SampleRound::Ball);
        double x = 0, y = 0, z = 0;
        const Raised error = raised([&] { tuvik->ProbeCalibration(true, x, y, z, SampleRound::Sphere); });
        if (c.mayBeRefused && error.number == err::Undetermined)
            continue;
        ASSERT_EQ(error.number, 0) << error.description;
        EXPECT_NEAR(x, SampleRound::TrueOffsets[0], 0.05);
        EXPECT_NEAR(y, SampleRound::TrueOffsets[1], 0.05);
        EXPECT_NEAR(z, SampleRound::TrueOffsets[2], 0.05);
    }
}

}  // namespace
}  // namespace orvix::test
