// Arc functions, distances and axis angles of the geometry object.
#include "GeometryTestSupport.h"
#include "kinematics/CMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using orvix::CMath;
using orvix::Point;

namespace {

// ArcSin returns degrees through the factor, while ArcCos returns plain radians: π/2, π/3 and 2π/3
// for 0, 0.5 and −0.5.
TEST(CMathArcs, UseTheEngineFactorAndRadiansForArcCos)
{
    const CMath math;
    // The factor 57.29577951 is not 180/pi: ArcSin(0.5) is just below 30.
    EXPECT_NEAR(math.ArcSin(0.5), 29.9999999984, 5e-11);
    EXPECT_LT(math.ArcSin(0.5), 30.0);
    EXPECT_EQ(math.ArcSin(0), 0.0);
    EXPECT_NEAR(math.ArcSin(-0.5), -29.9999999984, 5e-11);
    EXPECT_NEAR(math.ArcCos(0), 1.5707963268, 5e-11);
    EXPECT_NEAR(math.ArcCos(0.5), 1.0471975512, 5e-11);
    EXPECT_NEAR(math.ArcCos(-0.5), 2.0943951024, 5e-11);
}

TEST(CMathArcs, RaiseTheArithmeticErrorsOfTheirFormula)
{
    const CMath math;
    struct Case {
        const char* what;
        double value;
        bool arcSin;
        int error;
    };
    // ±1 raises 11 from both functions, values beyond ±1 raise 5, and 1e200 or infinity raises 6.
    // 1e200² = 1e400, which lies beyond the double range of about 1.8e308.
    const Case cases[] = {
        {"ArcSin(1)", 1, true, 11},
        {"ArcSin(-1)", -1, true, 11},
        {"ArcCos(1)", 1, false, 11},
        {"ArcCos(-1)", -1, false, 11},
        {"ArcSin(1.5)", 1.5, true, 5},
        {"ArcCos(-1.5)", -1.5, false, 5},
        {"ArcSin(1e200)", 1e200, true, 6},  // the square overflows
        {"ArcCos(inf)", std::numeric_limits<double>::infinity(), false, 6},
    };
    for (const Case& c : cases) {
        // The result is discarded; only the raised code is compared.
        const int error = raisedError([&] { c.arcSin ? math.ArcSin(c.value) : math.ArcCos(c.value); });
        EXPECT_EQ(error, c.error) << c.what;
    }
}

TEST(CMathDistances, MeanAndDistancesOfTwoPoints)
{
    const CMath math;
    EXPECT_EQ(math.Mean2P(2, 4), 3.0);
    EXPECT_EQ(math.Mean2P(-1.5, 1.5), 0.0);

    double dist = -1;
    // 3² + 4² + 12² = 169, so the distance is 13 whichever point comes first.
    EXPECT_TRUE(math.Dist2PointsPar(0, 0, 0, 3, 4, 12, dist));
    EXPECT_EQ(dist, 13.0);
    EXPECT_TRUE(math.Dist2PointsPar(1, 2, 3, 1, 2, 3, dist));
    EXPECT_EQ(dist, 0.0);
    EXPECT_TRUE(math.Dist2PointsPar(3, 4, 12, 0, 0, 0, dist));
    EXPECT_EQ(dist, 13.0);

    double dx = -1, dy = -1, dz = -1;
    EXPECT_TRUE(math.Dist2Points(Point{1, 2, 3}, Point{4, 6, 3}, dist, dx, dy, dz));
    EXPECT_EQ(dx, 3.0);
    EXPECT_EQ(dy, 4.0);
    EXPECT_EQ(dz, 0.0);
    EXPECT_EQ(dist, 5.0);
    // The components are point2 - point1.
    EXPECT_TRUE(math.Dist2Points(Point{4, 6, 3}, Point{1, 2, 3}, dist, dx, dy, dz));
    EXPECT_EQ(dx, -3.0);
    EXPECT_EQ(dy, -4.0);
    EXPECT_EQ(dist, 5.0);
}

TEST(CMathDistances, OverflowReturnsFalseKeepingWhatWasNotComputed)
{
    const CMath math;
    double dist = 42;
    // 1e200² overflows, so dist keeps its 42.
    EXPECT_FALSE(math.Dist2PointsPar(0, 0, 0, 1e200, 0, 0, dist));  // the square overflows
    EXPECT_EQ(dist, 42.0);
    // 1e308 − (−1e308) = 2e308, which exceeds the double range.
    EXPECT_FALSE(math.Dist2PointsPar(-1e308, 0, 0, 1e308, 0, 0, dist));  // the difference overflows
    EXPECT_EQ(dist, 42.0);

    // X is computed and written, Y overflows: Y, Z and the distance keep their values.
    double dx = 7, dy = 7, dz = 7;
    // dx = 1 − 0 is written before dy = 1e308 − (−1e308) overflows. Components are written in the
    // order X, Y, Z and stop at the first overflow.
    EXPECT_FALSE(math.Dist2Points(Point{0, -1e308, 0}, Point{1, 1e308, 0}, dist, dx, dy, dz));
    EXPECT_EQ(dx, 1.0);
    EXPECT_EQ(dy, 7.0);
    EXPECT_EQ(dz, 7.0);
    EXPECT_EQ(dist, 42.0);
    // All three components fit, their squares do not.
    EXPECT_FALSE(math.Dist2Points(Point{0, 0, 0}, Point{1e200, 2, 3}, dist, dx, dy, dz));
    // dx = 1e200 fits and dz = 3 is written too; only the sum of squares overflows, so dist stays
    // 42.
    EXPECT_EQ(dx, 1e200);
    EXPECT_EQ(dz, 3.0);
    EXPECT_EQ(dist, 42.0);
}

TEST(CMathAxisAngles, AngleOfTheLineToEachAxis)
{
    const CMath math;
    struct Case {
        Point from, to;
        Point angles;
        double tolerance;  // 0: exact
    };
    // Each result is the angle in degrees between the line and one axis, through the engine
    // factor, hence 44.9999999976 for 45. A line along an axis gives exact 0 and 90, and (1,1,1)
    // gives acos(1/√3) ≈ 54.7356.
    const Case cases[] = {
        {{0, 0, 0}, {1, 1, 0}, {44.9999999976, 44.9999999976, 90}, 5e-11},
        {{0, 0, 0}, {5, 0, 0}, {0, 90, 90}, 0},
        {{1, 2, 3}, {1, 2, 13}, {90, 90, 0}, 0},  // the axis line passes wherever the points are
        {{7, -3, 2}, {7, 4, 2}, {90, 0, 90}, 0},
        {{0, 0, 0}, {-1, 1, 0}, {134.9999999927, 44.9999999976, 90}, 5e-10},
        {{0, 0, 0}, {1, 1, 1}, {54.7356103143, 54.7356103143, 54.7356103143}, 5e-10},
    };
    for (const Case& c : cases) {
        Point ang{-1, -1, -1};
        ASSERT_TRUE(math.CalcAngPoints(c.from, c.to, ang));
        for (int k = 0; k < 3; ++k) {
            if (c.tolerance == 0)
                EXPECT_EQ(ang[k], c.angles[k]) << "axis " << k;
            else
                EXPECT_NEAR(ang[k], c.angles[k], c.tolerance) << "axis " << k;
        }
    }
}

TEST(CMathAxisAngles, FailsWithoutTouchingTheAnglesOnDegenerateLines)
{
    const CMath math;
    struct Case {
        const char* what;
        Point from, to;
    };
    // A line exactly opposite an axis fails, although (−1, 1, 0) at about 135° to X succeeds
    // above. A zero-length or overflowing line fails too.
    const Case cases[] = {
        {"opposite to the X axis", {5, 0, 0}, {0, 0, 0}},
        {"opposite to the Z axis", {1, 1, 9}, {1, 1, -9}},
        {"a point to itself", {3, 4, 5}, {3, 4, 5}},
        {"overflowing length", {0, 0, 0}, {1e200, 1e200, 0}},
    };
    for (const Case& c : cases) {
        Point ang{1, 2, 3};
        EXPECT_FALSE(math.CalcAngPoints(c.from, c.to, ang)) << c.what;
        EXPECT_EQ(ang, (Point{1, 2, 3})) << c.what;
    }
}

}  // namespace
