// The six-axis probe calibration's answer is the readings' own: the same verdict and the same
// offsets whatever the offsets stored with the readings, and offered only where the readings leave
// the offsets certain; each refusal says its cause and what to do.
#include "SyntheticTouches.h"
#include "WexorFixture.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "arm/CalibrationSearch.h"

namespace orvix::test {
namespace {

using Point = std::array<double, 3>;

// What a calibration gave: the error raised (0: none) with its text, or the offsets and deviation.
struct Outcome {
    int error = 0;
    std::string text;
    Point offsets{};
    double deviation = 0;

    double from(const Point& p) const
    {
        return std::sqrt(std::pow(offsets[0] - p[0], 2) + std::pow(offsets[1] - p[1], 2) +
                         std::pow(offsets[2] - p[2], 2));
    }
};

std::ostream& operator<<(std::ostream& out, const Outcome& o)
{
    if (o.error != 0)
        return out << "refused (" << o.error << "): " << o.text;
    return out << "offered: Error " << o.deviation << ", offsets (" << o.offsets[0] << ", " << o.offsets[1] << ", "
               << o.offsets[2] << ")";
}

// A sphere of 25 and a ball of 3: the ball centres lie 14 from the sphere's centre.
constexpr double Sphere = 25;
constexpr double Shell = 14;

class CalibrationAnswerTest : public WexorTest {
protected:
    static constexpr Point TrueProbe{12, -7, 65};
    static constexpr double Ball = 3;

    void SetUp() override
    {
        settings = sixAxisSettings(SyntheticTouches::Pulses);
        calibration = SyntheticTouches::arm();
        start();
        solver_.InitModel("Wexor", 1, 20, 20);
        touches_ = std::make_unique<SyntheticTouches>(solver_, TrueProbe);
    }

    SyntheticTouches& touches() { return *touches_; }

    // The true offsets moved by `length` along the probe and `sideways` across it.
    static Point along(double length, double sideways = 0)
    {
        const double norm =
            std::sqrt(TrueProbe[0] * TrueProbe[0] + TrueProbe[1] * TrueProbe[1] + TrueProbe[2] * TrueProbe[2]);
        // Across: perpendicular to the probe, in the plane of its X and Z.
        const Point across{TrueProbe[2] / std::hypot(TrueProbe[0], TrueProbe[2]), 0,
                           -TrueProbe[0] / std::hypot(TrueProbe[0], TrueProbe[2])};
        Point p{};
        for (size_t i = 0; i < 3; ++i)
            p[i] = TrueProbe[i] + length * TrueProbe[i] / norm + sideways * across[i];
        return p;
    }

    // Calibrates the touches stored with `stored` on a sphere of `sphere` (0: the cone).
    Outcome calibrate(const std::vector<SyntheticTouches::Counts>& counts, const Point& stored, double sphere,
                      int workers = 1)
    {
        arm->EraseCalibMemoPoints();
        SyntheticTouches::memorise(*model, *arm, counts, stored, Ball);
        arm->setCalibrationWorkers(workers);
        Outcome o;
        const Raised error = raised(
            [&] { o.deviation = arm->ProbeCalibration(sphere > 0, o.offsets[0], o.offsets[1], o.offsets[2], sphere); });
        o.error = error.number;
        o.text = error.description;
        return o;
    }

    // The touches with each of joints 1 to 3 moved by up to `pulses` either way (seeded): the tips
    // scattered about the sphere by a few hundredths.
    static std::vector<SyntheticTouches::Counts> scattered(std::vector<SyntheticTouches::Counts> counts, int pulses,
                                                           unsigned seed)
    {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> noise(-pulses, pulses);
        for (SyntheticTouches::Counts& c : counts)
            for (size_t j = 0; j < 3; ++j)
                c[j] += noise(random);
        return counts;
    }

    // Moves the ball centre of `counts` by `distance` away from the sphere's centre.
    bool slipOff(SyntheticTouches::Counts& counts, double distance)
    {
        // The sphere lies one shell below the tip of the home pose of the synthetic touches.
        const SyntheticTouches::Counts home{
            0.05 * SyntheticTouches::Pulses, 0.1 * SyntheticTouches::Pulses, -0.15 * SyntheticTouches::Pulses, 0, 0, 0};
        Point centre = touches().tip(home);
        centre[2] -= Shell;
        Point target = touches().tip(counts);
        for (size_t i = 0; i < 3; ++i)
            target[i] = centre[i] + (target[i] - centre[i]) * (Shell + distance) / Shell;
        return touches().reach(counts, target);
    }

private:
    CMathModel solver_;
    std::unique_ptr<SyntheticTouches> touches_;
};

// Ten touches over a quarter of the sphere. Stored offsets about the sphere's radius and the ball's,
// or more, off along the probe put every
// start of a fit from them or from the search's answer in the basin of a second least, where the
// ball centres sit on the far side of the sphere: the readings' own pivot finds the first.
TEST_F(CalibrationAnswerTest, StoredOffsetsFarOffAlongTheProbeGiveTheReadingsOwnAnswer)
{
    const auto quarter = touches().shellTouches(Shell, 2, 5, 9, 1.05);
    ASSERT_GE(quarter.size(), 10u);
    const std::pair<const char*, Point> cases[] = {
        {"length + 1 times the sphere's radius and the ball's", along(Shell)},
        {"length + 1.5 times", along(1.5 * Shell)},
        {"length + 2 times", along(2 * Shell)},
        {"a new probe row: (0, 0, 0)", {0, 0, 0}},
    };
    for (const auto& [name, stored] : cases) {
        const Outcome o = calibrate(quarter, stored, Sphere);
        ASSERT_EQ(o.error, 0) << name << ": " << o;
        EXPECT_LT(o.from(TrueProbe), 0.01) << name << ": " << o;
    }
}

// One set of readings, one verdict and one answer (within a micrometre) whatever the stored offsets.
TEST_F(CalibrationAnswerTest, OneSetGetsOneAnswerWhateverTheStoredOffsets)
{
    const auto cap = touches().shellTouches(Shell, 2, 5, 9, 1.05);
    ASSERT_GE(cap.size(), 10u);
    const Outcome truth = calibrate(cap, TrueProbe, Sphere);
    ASSERT_EQ(truth.error, 0) << truth;
    ASSERT_LT(truth.from(TrueProbe), 0.01) << truth;
    const std::pair<const char*, Point> cases[] = {
        {"20 mm too short", along(-20)},
        {"30 mm too long", along(30)},
        {"30 mm too short", along(-30)},
        {"20 mm too long", along(20)},
        {"25 mm sideways", along(0, 25)},
        {"(0, 0, 0)", {0, 0, 0}},
        {"15 mm too long and 10 sideways", along(15, -10)},
    };
    for (const auto& [name, stored] : cases) {
        const Outcome o = calibrate(cap, stored, Sphere);
        ASSERT_EQ(o.error, 0) << name << ": " << o;
        EXPECT_LT(o.from(truth.offsets), 0.001) << name << ": " << o << " against " << truth;
    }
}

// The readings' own scatter: a noisy set on a narrow cap, and one touch slipped among good ones,
// are refused saying so and naming the touch farthest from the fit; the set without the slipped
// touch is answered.
TEST_F(CalibrationAnswerTest, ScatteredReadingsAreRefusedNamingTheFarthestTouch)
{
    const std::string scatter = "the readings scatter too much to tell the probe's offsets";
    const auto good = touches().shellTouches(Shell, 3, 4, 11);
    ASSERT_GE(good.size(), 12u);
    // Touch 5 slipped a millimetre off the sphere.
    std::vector<SyntheticTouches::Counts> slipped(good.begin(), good.begin() + 12);
    ASSERT_TRUE(slipOff(slipped[4], 1));
    std::vector<SyntheticTouches::Counts> withoutIt = slipped;
    withoutIt.erase(withoutIt.begin() + 4);

    const auto narrow = touches().shellTouches(Shell, 2, 5, 9, 0.8);
    ASSERT_GE(narrow.size(), 10u);
    struct Case {
        const char* name;
        std::vector<SyntheticTouches::Counts> counts;
        std::string text;  // the start of the refusal's text; empty: answered within 0.01
    };
    const Case cases[] = {
        {"ten touches on a cap of 45 degrees, the tips scattered by some hundredths", scattered(narrow, 1100, 3),
         scatter},
        {"one touch slipped by a millimetre among eleven good ones", slipped, scatter},
        {"the eleven good ones", withoutIt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = calibrate(c.counts, along(2), Sphere);
        if (c.text.empty()) {
            ASSERT_EQ(o.error, 0) << o;
            EXPECT_LT(o.from(TrueProbe), 0.01) << o;
            continue;
        }
        EXPECT_EQ(o.error, err::Undetermined) << o;
        EXPECT_EQ(o.text.substr(0, c.text.size()), c.text) << o;
        EXPECT_NE(o.text.find("(at most 0.1 mm is offered)"), std::string::npos) << o;
        EXPECT_EQ(o.offsets, (Point{0, 0, 0}));
    }
    // The slipped touch is named by its number in the order collected.
    const Outcome o = calibrate(slipped, along(2), Sphere);
    EXPECT_NE(o.text.find("Point 5 (in the order collected) lies farthest from the fit of the others, "),
              std::string::npos)
        << o;
}

// Many touches on a narrow cap, the probe turning by tens of degrees: the touches, not the turns,
// leave the offsets uncertain. Offered near the truth, or refused saying so.
TEST_F(CalibrationAnswerTest, ManyTouchesOnANarrowCapAreAnsweredOrRefusedForTheirCoverage)
{
    const auto cap = touches().shellTouches(Shell, 15, 20, 5, 0.26, 0.06, 0.02);
    ASSERT_GE(cap.size(), 250u);
    const Outcome o = calibrate(cap, along(2), Sphere);
    if (o.error == 0) {
        EXPECT_LT(o.from(TrueProbe), 0.03) << o;
    } else {
        const std::string coverage = "the touches cover too little of the sphere for the directions the probe took";
        EXPECT_EQ(o.text.substr(0, coverage.size()), coverage) << o;
    }
}

// Too few different readings: the text says how many the sphere (ten) or the cone (four) needs, and
// that points taken while the arm rests repeat one reading.
TEST_F(CalibrationAnswerTest, TooFewDifferentReadingsSayWhatTheSphereOrTheConeNeeds)
{
    const auto spread = touches().shellTouches(Shell, 3, 8, 7);
    const auto cone = touches().shellTouches(0, 3, 8, 7);
    ASSERT_GE(spread.size(), 20u);
    ASSERT_GE(cone.size(), 20u);
    const auto repeated = [](const std::vector<SyntheticTouches::Counts>& from, size_t different, size_t points) {
        std::vector<SyntheticTouches::Counts> set;
        for (size_t k = 0; k < points; ++k)
            set.push_back(from[(k % different) * 5]);
        return set;
    };
    struct Case {
        const char* name;
        std::vector<SyntheticTouches::Counts> counts;
        double sphere;
        std::string text;
    };
    const Case cases[] = {
        {"twelve points of four touches on a sphere", repeated(spread, 4, 12), Sphere,
         "the 12 points hold only 4 different readings of the arm (the sphere needs at least 10; points taken while "
         "the arm rests repeat one reading), so they cannot tell the probe's offsets. Touch the sphere at more "
         "places, moving the arm between the points."},
        {"ten points of three readings in a cone", repeated(cone, 3, 10), 0,
         "the 10 points hold only 3 different readings of the arm (the cone needs at least 4; points taken while "
         "the arm rests repeat one reading), so they cannot tell the probe's offsets. Touch the cone at more "
         "places, moving the arm between the points."},
    };
    for (const Case& c : cases) {
        const Outcome o = calibrate(c.counts, along(2), c.sphere);
        EXPECT_EQ(o.error, err::Undetermined) << c.name << ": " << o;
        EXPECT_EQ(o.text, c.text) << c.name;
    }
}

// The calibration's answer, search and fit, is the same to the last bit whatever the workers that
// compute the tips, and the readings' own (the stored offsets twice the sphere's radius and the
// ball's too long, ten touches over a quarter of the sphere).
TEST_F(CalibrationAnswerTest, TheAnswerIsTheSameToTheBitWithAnyNumberOfWorkers)
{
    const size_t before = CalibrationSearch::LeastReadingsForPool();
    CalibrationSearch::SetLeastReadingsForPool(0);
    const auto set = touches().shellTouches(Shell, 2, 5, 9, 1.05);
    const Outcome one = calibrate(set, along(2 * Shell), Sphere, 1);
    for (const int workers : {2, 3, 8}) {
        const Outcome o = calibrate(set, along(2 * Shell), Sphere, workers);
        EXPECT_EQ(o.error, one.error) << workers << " workers";
        EXPECT_EQ(o.offsets, one.offsets) << workers << " workers: " << o << " against " << one;
        EXPECT_EQ(o.deviation, one.deviation) << workers << " workers";
    }
    CalibrationSearch::SetLeastReadingsForPool(before);
    ASSERT_EQ(one.error, 0) << one;
    EXPECT_LT(one.from(TrueProbe), 0.01) << one;
}

}  // namespace
}  // namespace orvix::test
