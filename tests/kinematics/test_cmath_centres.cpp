// Circle and sphere centre fits of the geometry object.
#include "GeometryTestSupport.h"
#include "kinematics/CMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

using orvix::CMath;
using orvix::Point;
using orvix::PointList;

namespace {

// Sentinel output value. A test that expects an error compares the centre with it afterwards,
// which shows the raising call wrote nothing.
const Point untouched{-777, -777, -777};
// An equilateral-ish triangle whose plain mean is already within the circle fit's tolerance.
const PointList triangle{{0, 0, 0}, {10, 0, 0}, {5, 8.66, 0}};
// Mean of the triangle's corners: x = (0 + 10 + 5) / 3 = 5, y = 8.66 / 3 ≈ 2.8866667, z = 0. The
// 6P and 7P tests expect the circle centre here.
const Point triangleMean{5, 8.66 / 3, 0};

double distance(const Point& a, const Point& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Checks each coordinate on its own, so a failure names both the case in `what` and the coordinate
// index.
void expectNear(const Point& actual, const Point& expected, double tolerance, const std::string& what = "")
{
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(actual[c], expected[c], tolerance) << what << " coordinate " << c;
}

// Points in rings on a sphere about (30, -20, 5) with radius 12.7, from near the pole down to
// `maxTilt` radians from it; row 0 holds nothing.
PointList sphereRings(double maxTilt)
{
    // Row 0 is filler at the origin. spreadOfDistances skips it by default, and CalcCenterSphere
    // ignores row 0, as RowZeroIsIgnoredAndOneRowIsItsOwnCentre shows.
    PointList points{{0, 0, 0}};
    // Tilt runs 0.1, 0.45, 0.8, … while it stays within maxTilt, and turn takes 0.2, 1.5, 2.8, 4.1
    // and 5.4, five points a ring. So maxTilt 1.6 gives five rings (25 points) and 0.9 gives three
    // (15 points).
    for (double tilt = 0.1; tilt <= maxTilt; tilt += 0.35)
        for (double turn = 0.2; turn < 6.2; turn += 1.3)
            points.push_back({30 + 12.7 * std::sin(tilt) * std::cos(turn), -20 + 12.7 * std::sin(tilt) * std::sin(turn),
                              5 + 12.7 * std::cos(tilt)});
    return points;
}

// Largest minus smallest distance of the rows from `first` on from `centre`.
double spreadOfDistances(const PointList& points, const Point& centre, size_t first = 1)
{
    // Starting lo high and hi at 0 lets the first row set both. With no rows from `first` on, the
    // result is 0 − 1e9.
    double lo = 1e9, hi = 0;
    for (size_t i = first; i < points.size(); ++i) {
        lo = std::min(lo, distance(points[i], centre));
        hi = std::max(hi, distance(points[i], centre));
    }
    return hi - lo;
}

// `a` is taken by value, so the caller's list is left as it was. The result is a's rows followed
// by b's, which is how the multi-point fits get their inputs in order.
PointList join(PointList a, const PointList& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The distances from the mean (5, 2.8867) to the corners are about 5.7735, 5.7735 and 5.7733,
// differing by about 0.0002, so the fit keeps the mean without moving it.
TEST(CMathCircleFit, PlainMeanWhenTheSpreadIsAlreadyWithinTolerance)
{
    const CMath math;
    Point centre = untouched;
    EXPECT_TRUE(math.CalcCenter3P(triangle, centre));
    EXPECT_NEAR(centre[0], 5.0, 1e-12);
    EXPECT_NEAR(centre[1], 2.8866667, 1e-7);
    EXPECT_EQ(centre[2], 0.0);
}

// The right triangle's circle centre is the hypotenuse midpoint (5, 5), far from its mean (3.33,
// 3.33), so the fit has to shift the weights. X and Y are only checked to within 1 because the
// loop stops at the tolerance, not at the exact centre.
TEST(CMathCircleFit, ShiftsWeightsUntilTheDistancesAgree)
{
    const CMath math;
    const PointList right{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
    struct Case {
        float range;
        double spread;  // the distances of the result differ by no more than this
    };
    // The range is a float, so 0.1f is a little above 0.1; each bound leaves that much slack over
    // the requested range.
    for (const Case& c : {Case{0.1f, 0.1000001}, Case{0.001f, 0.0010001}}) {
        Point centre = untouched;
        ASSERT_TRUE(math.CalcCenter3P(right, centre, 100, 100, 100, c.range));
        EXPECT_EQ(centre[2], 0.0);
        // first = 0 because all three rows here are circle points, unlike the sphere lists with
        // their filler row 0.
        EXPECT_LE(spreadOfDistances(right, centre, 0), c.spread) << c.range;
        EXPECT_NEAR(centre[0], 5.0, 1.0) << c.range;
        EXPECT_NEAR(centre[1], 5.0, 1.0) << c.range;
    }
    // Starting weights move the start; the fit still ends within tolerance of equal distances.
    Point centre = untouched;
    // With these starting weights and the default range, the distances are held to the same 0.1
    // bound as the first case above.
    ASSERT_TRUE(math.CalcCenter3P(right, centre, 10, 200, 300));
    EXPECT_LE(spreadOfDistances(right, centre, 0), 0.1000001);
}

// Collinear points cannot be made equidistant, and a zero range demands distances that agree
// exactly. Either way the loop runs to its limit and returns false.
TEST(CMathCircleFit, GivesUpAfterTheIterationLimit)
{
    const CMath math;
    // No circle passes through three points on a line.
    Point centre = untouched;
    // Three points on the x axis leave no weights under which the three distances agree.
    EXPECT_FALSE(math.CalcCenter3P(PointList{{0, 0, 0}, {10, 0, 0}, {20, 0, 0}}, centre));
    EXPECT_EQ(centre[1], 0.0);  // the last iteration's centre, on the line
    // A zero tolerance is not reached either.
    EXPECT_FALSE(math.CalcCenter3P(PointList{{0, 0, 0}, {10, 0, 0}, {3, 7, 0}}, centre, 100, 100, 100, 0));
}

TEST(CMathCircleFit, BadWeightsAndShortListsRaiseErrors)
{
    const CMath math;
    struct Case {
        const char* what;
        PointList points;
        double p1, p2, p3;
        int error;
    };
    // Weights 0, 0, 0 give 0/0 and raise 6; weights 1, −1, 0 sum to zero and raise 11; a list of
    // two points raises 9.
    const Case cases[] = {
        {"weights all zero: 0/0", triangle, 0, 0, 0, 6},
        {"weights summing to zero", triangle, 1, -1, 0, 11},
        {"two points", PointList{{0, 0, 0}, {1, 0, 0}}, 100, 100, 100, 9},
    };
    for (const Case& c : cases) {
        Point centre = untouched;
        EXPECT_EQ(raisedError([&] { math.CalcCenter3P(c.points, centre, c.p1, c.p2, c.p3); }), c.error) << c.what;
        // Each error is raised before the centre is written.
        EXPECT_EQ(centre, untouched) << c.what;
    }
}

TEST(CMathCentreOnAxis, CircleCentreMovedToTheLevelOfTheFourthPoint)
{
    const CMath math;
    // A triangle upright in the XZ plane: its axis runs along Y.
    const PointList points{{0, 0, 0}, {10, 0, 10}, {20, 0, 0}, {10, 7, 3}};
    Point centre = untouched;
    EXPECT_TRUE(math.CalcCenter4P(points, centre));
    EXPECT_NEAR(centre[1], 7.0, 1e-12);
    // X and Z come from the iterative circle fit, so they are checked loosely; Y is checked to
    // 1e-12.
    EXPECT_NEAR(centre[0], 10.0, 0.1);
    EXPECT_NEAR(centre[2], 0.0, 0.1);
}

TEST(CMathCentreOnPlane, MidpointDroppedOntoThePlaneAndBackByTheBallRadius)
{
    const CMath math;
    struct Case {
        const char* what;
        PointList plane;  // points 2 to 4
        Point expected;
    };
    // The midpoint of the first two points is the origin. Dropped onto the plane z = 10 it is (0,
    // 0, 10), and moved back 2 towards the midpoint it is (0, 0, 8). Reversing the plane's point
    // order flips its normal without changing the result, and a plane at z = −10 gives −8.
    const Case cases[] = {
        {"normal towards the plane", {{0, 0, 10}, {10, 0, 10}, {10, 10, 10}}, {0, 0, 8}},
        {"normal turned round", {{0, 0, 10}, {10, 10, 10}, {10, 0, 10}}, {0, 0, 8}},
        {"plane below", {{0, 0, -10}, {10, 0, -10}, {10, 10, -10}}, {0, 0, -8}},
    };
    for (const Case& c : cases) {
        Point centre = untouched;
        EXPECT_TRUE(math.CalcCenter5P(join({{-5, 0, 0}, {5, 0, 0}}, c.plane), centre, 2)) << c.what;
        expectNear(centre, c.expected, 1e-12, c.what);
    }
}

TEST(CMathCentreOnPlane, CircleCentreDroppedOntoThePlaneAndOffsetByTheBallRadius)
{
    const CMath math;
    const PointList plane{{0, 0, 5}, {10, 0, 5}, {10, 10, 5}};
    Point centre = untouched;
    // The triangle's circle centre is its mean (see the first circle test). Dropped onto z = 5, it
    // is moved back by radius 1 to z = 4, or with the flag set, beyond the plane to z = 6.
    EXPECT_TRUE(math.CalcCenter6P(join(triangle, plane), centre, 1));
    expectNear(centre, {triangleMean[0], triangleMean[1], 4}, 1e-12, "back from the plane");
    EXPECT_TRUE(math.CalcCenter6P(join(triangle, plane), centre, 1, true));
    expectNear(centre, {triangleMean[0], triangleMean[1], 6}, 1e-12, "beyond the plane");
}

TEST(CMathCentreOnAxis, MidpointOfTwoCircleCentresMovedAlongTheirAxis)
{
    const CMath math;
    PointList upper = triangle;
    for (Point& p : upper)
        p[2] = 10;
    struct Case {
        const char* what;
        Point last;
        bool addComp;
        double z;
    };
    // The circle centres are at z = 0 and z = 10 on one vertical axis. The result takes the last
    // point's level along that axis (20 or −4), then moves by radius 1: back towards the midpoint
    // z = 5 gives 19 or −3, and beyond gives 21 or −5. The last point's X and Y do not matter.
    const Case cases[] = {
        {"above, back", {0, 0, 20}, false, 19},
        {"above, beyond", {0, 0, 20}, true, 21},
        {"below, back", {3, 3, -4}, false, -3},
        {"below, beyond", {3, 3, -4}, true, -5},
    };
    for (const Case& c : cases) {
        Point centre = untouched;
        EXPECT_TRUE(math.CalcCenter7P(join(join(triangle, upper), {c.last}), centre, 1, c.addComp)) << c.what;
        expectNear(centre, {triangleMean[0], triangleMean[1], c.z}, 1e-12, c.what);
    }
}

TEST(CMathCentreOnAxis, FailedCircleFitMakesTheResultFalse)
{
    const CMath math;
    PointList upper = triangle;
    for (Point& p : upper)
        p[2] = 10;
    const PointList line{{0, 0, 5}, {10, 0, 5}, {20, 0, 5}};  // no circle fits
    Point centre = untouched;
    // The line fails as the first circle here.
    EXPECT_FALSE(math.CalcCenter7P(join(join(line, upper), {{0, 0, 20}}), centre, 1)) << "first fit fails";
    // Swapping the lists makes the line the second circle. In the 4P call after it, the 1e-9 lift
    // keeps the points from being exactly collinear, which raises 6 in the next test, so that fit
    // runs and returns false instead.
    EXPECT_FALSE(math.CalcCenter7P(join(join(upper, line), {{0, 0, 20}}), centre, 1)) << "second fit fails";
    // Through the one-plane fits as well.
    EXPECT_FALSE(math.CalcCenter4P(PointList{{0, 0, 0}, {10, 0, 0}, {20, 0, 1e-9}, {0, 0, 0}}, centre));
    const PointList plane{{0, 0, 5}, {10, 0, 5}, {10, 10, 5}};
    EXPECT_FALSE(math.CalcCenter6P(join(PointList{{0, 0, 0}, {10, 0, 0}, {20, 0, 0}}, plane), centre, 1));
}

TEST(CMathCentreFits, DegenerateAndShortInputRaiseErrorsBeforeWriting)
{
    const CMath math;
    const PointList plane{{0, 0, 5}, {10, 0, 5}, {10, 10, 5}};
    const PointList collinear{{0, 0, 5}, {10, 0, 5}, {20, 0, 5}};
    struct Case {
        const char* what;
        std::function<void(Point&)> call;
        int error;
    };
    const Case cases[] = {
        {"4P, three points", [&](Point& c) { math.CalcCenter4P(triangle, c); }, 9},
        {"4P, collinear circle points",
         [&](Point& c) {
             math.CalcCenter4P(join(collinear, {{1, 1, 1}}), c);
         },
         6},
        {"5P, four points",
         [&](Point& c) {
             math.CalcCenter5P(join({{0, 0, 0}}, plane), c, 1);
         },
         9},
        {"5P, collinear plane",
         [&](Point& c) {
             math.CalcCenter5P(join({{0, 0, 0}, {1, 0, 0}}, collinear), c, 1);
         },
         6},
        {"5P, equal plane points",
         [&](Point& c) {
             // Two equal plane points leave only two distinct points, which define no plane.
             math.CalcCenter5P(PointList{{0, 0, 0}, {1, 0, 0}, {0, 0, 5}, {0, 0, 5}, {1, 1, 5}}, c, 1);
         },
         6},
        {"6P, five points",
         [&](Point& c) {
             math.CalcCenter6P(join(triangle, {{0, 0, 5}, {1, 0, 5}}), c, 1);
         },
         9},
        {"6P, collinear plane", [&](Point& c) { math.CalcCenter6P(join(triangle, collinear), c, 1); }, 6},
        {"7P, six points", [&](Point& c) { math.CalcCenter7P(join(triangle, plane), c, 1); }, 9},
        {"7P, equal circle centres",
         [&](Point& c) {
             // Two equal triangles give equal circle centres, so there is no axis between them.
             math.CalcCenter7P(join(join(triangle, triangle), {{0, 0, 9}}), c, 1);
         },
         6},
    };
    for (const Case& c : cases) {
        Point centre = untouched;
        EXPECT_EQ(raisedError([&] { c.call(centre); }), c.error) << c.what;
        EXPECT_EQ(centre, untouched) << c.what;
    }
}

TEST(CMathSphereFit, FindsTheCentreOfPointsOnASphere)
{
    const CMath math;
    // Row 0, the origin, is ignored; the other five points lie at distance 10 from the origin.
    const PointList onSphere{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {-10, 0, 0}, {0, -10, 0}, {0, 0, 10}};
    Point centre = untouched;
    EXPECT_TRUE(math.CalcCenterSphere(onSphere, centre));
    expectNear(centre, {0, 0, 0}, 0.001);

    // Touched over a little more than a half sphere about (30, -20, 5), radius 12.7: the mean of
    // the points lies far from the centre, the fit still reaches its tolerance.
    EXPECT_TRUE(math.CalcCenterSphere(sphereRings(1.6), centre));
    // Every distance from the fitted centre to the 25 ring points agrees to within 0.001.
    EXPECT_LE(spreadOfDistances(sphereRings(1.6), centre), 0.001);
    expectNear(centre, {30, -20, 5}, 0.005, "half sphere");
}

TEST(CMathSphereFit, NarrowCapRunsOutOfIterationsCloseToTheCentre)
{
    // Over a cap of about 100 degrees the weights move too slowly to reach the tolerance, yet the
    // centre has come most of the way from the points' mean, some 11 above the centre.
    const PointList cap = sphereRings(0.9);
    Point centre = untouched;
    EXPECT_FALSE(CMath().CalcCenterSphere(cap, centre));
    expectNear(centre, {30, -20, 5}, 0.2, "cap");
}

TEST(CMathSphereFit, RowZeroIsIgnoredAndOneRowIsItsOwnCentre)
{
    const CMath math;
    Point centre = untouched;
    // The huge row 0 is ignored, and the single remaining point is returned as its own centre.
    EXPECT_TRUE(math.CalcCenterSphere(PointList{{1e9, -5, 3}, {4, 5, 6}}, centre));
    EXPECT_EQ(centre, (Point{4, 5, 6}));
    // One point is settled in the first iteration.
    EXPECT_EQ(orvix::fitSphereCentre(PointList{{0, 0, 0}, {4, 5, 6}}).iterations, 1);

    const PointList points{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {-10, 0, 0}, {0, -10, 0}, {0, 0, 10}};
    PointList otherRowZero = points;
    otherRowZero[0] = {123, -456, 789};
    Point a, b;
    // Changing row 0 changes neither the returned flag nor the centre.
    EXPECT_EQ(math.CalcCenterSphere(points, a), math.CalcCenterSphere(otherRowZero, b));
    EXPECT_EQ(a, b);
}

TEST(CMathSphereFit, GivesUpAfterTenThousandIterationsWithTheLastCentre)
{
    // No sphere passes through three points on a line.
    const PointList line{{0, 0, 0}, {0, 0, 0}, {10, 0, 0}, {20, 0, 0}};
    const orvix::SphereFit fit = orvix::fitSphereCentre(line);
    EXPECT_FALSE(fit.reached);
    EXPECT_EQ(fit.iterations, 10000);
    Point centre = untouched;
    EXPECT_FALSE(CMath().CalcCenterSphere(line, centre));
    // On failure, CalcCenterSphere still writes the fit's last centre.
    EXPECT_EQ(centre, fit.centre);
}

TEST(CMathSphereFit, NoPointRowsRaiseErrors)
{
    const CMath math;
    Point centre = untouched;
    // A list holding only the ignored row 0 leaves no points, so the mean is 0/0 and raises 6. An
    // empty list raises 9.
    EXPECT_EQ(raisedError([&] { math.CalcCenterSphere(PointList{{1, 2, 3}}, centre); }), 6);  // 0/0
    EXPECT_EQ(raisedError([&] { math.CalcCenterSphere(PointList{}, centre); }), 9);
    EXPECT_EQ(centre, untouched);
}

}  // namespace
