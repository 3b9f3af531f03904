// The three-point coordinate alignment of the geometry object.
#include "GeometryTestSupport.h"
#include "kinematics/CMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using orvix::CMath;
using orvix::Point;
using orvix::PointList;

namespace {

// A quarter turn in radians, the angle of each single rotation in the cases below.
constexpr double HalfPi = 1.5707963267948966;
// The float nearest 0.001 widened to double, which differs from the double 0.001; the zero-divisor
// cases put a nominal X exactly at its negative, and only that exact value triggers the faults
// they expect.
constexpr double Guard = static_cast<double>(0.001f);

// Every angle property, with its getter and setter.
struct AngleProperty {
    const char* name;
    // Pointers to const getter and setter members, called as (math.*p.get)() and (math.*p.set)(v),
    // so one loop covers all twelve properties.
    double (CMath::*get)() const;
    void (CMath::*set)(double);
};
// The order here fixes the order of stateOf and the values 1 to 12 that the first test gives the
// properties.
const AngleProperty angleProperties[] = {
    {"AlfaR", &CMath::AlfaR, &CMath::setAlfaR},
    {"BetaR", &CMath::BetaR, &CMath::setBetaR},
    {"GammaR", &CMath::GammaR, &CMath::setGammaR},
    {"AlfaAA", &CMath::AlfaAA, &CMath::setAlfaAA},
    {"BetaAA", &CMath::BetaAA, &CMath::setBetaAA},
    {"GammaAA", &CMath::GammaAA, &CMath::setGammaAA},
    {"TraslAA_X", &CMath::TraslAA_X, &CMath::setTraslAA_X},
    {"TraslAA_Y", &CMath::TraslAA_Y, &CMath::setTraslAA_Y},
    {"TraslAA_Z", &CMath::TraslAA_Z, &CMath::setTraslAA_Z},
    {"AlfaT", &CMath::AlfaT, &CMath::setAlfaT},
    {"BetaT", &CMath::BetaT, &CMath::setBetaT},
    {"GammaT", &CMath::GammaT, &CMath::setGammaT},
};

// All eighteen values of the state, in a fixed order.
std::vector<double> stateOf(const CMath& math)
{
    // Twelve properties, then TraslR(i) and TraslT(i) taken in turn for i = 0 to 2, giving
    // eighteen values; comparing two such vectors compares the whole alignment state at once.
    std::vector<double> state;
    for (const AngleProperty& p : angleProperties)
        state.push_back((math.*p.get)());
    for (int16_t i = 0; i < 3; ++i) {
        state.push_back(math.TraslR(i));
        state.push_back(math.TraslT(i));
    }
    return state;
}

// Works on a copy, so the caller's point stays as it was, and returns the coordinates as
// AlignmentXYZ left them.
Point aligned(const CMath& math, Point p)
{
    math.AlignmentXYZ(p[0], p[1], p[2]);
    return p;
}

Point autoAligned(const CMath& math, Point p)
{
    math.AutoAlignmentXYZ(p[0], p[1], p[2]);
    return p;
}

// Each failure names the case and the coordinate index, since one call checks three values.
void expectNear(const Point& actual, const Point& expected, double tolerance, const std::string& what)
{
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(actual[c], expected[c], tolerance) << what << ", coordinate " << c;
}

// Every value is distinct (1 to 18), so a setter that wrote into another property's field, or a
// getter that read the wrong one, would show up as a mismatch.
TEST(CMathAlignment, EachPropertyKeepsItsOwnValueAndEraseClearsThemAll)
{
    CMath math;
    EXPECT_EQ(stateOf(math), std::vector<double>(18, 0.0));

    double value = 1;
    for (const AngleProperty& p : angleProperties)
        (math.*p.set)(value++);
    for (int16_t i = 0; i < 3; ++i) {
        math.setTraslR(i, value++);
        math.setTraslT(i, value++);
    }
    value = 1;
    for (const AngleProperty& p : angleProperties)
        EXPECT_EQ((math.*p.get)(), value++) << p.name;
    for (int16_t i = 0; i < 3; ++i) {
        EXPECT_EQ(math.TraslR(i), value++) << "TraslR " << i;
        EXPECT_EQ(math.TraslT(i), value++) << "TraslT " << i;
    }

    math.EraseAlignment();
    EXPECT_EQ(stateOf(math), std::vector<double>(18, 0.0));
}

// Checked at both ends of the int16 range as well as just outside 0 to 2; the final check shows
// the rejected setters changed nothing.
TEST(CMathAlignment, TranslationIndexOutsideZeroToTwoRaisesNine)
{
    CMath math;
    for (int16_t index : {int16_t(-1), int16_t(3), int16_t(-32768), int16_t(32767)}) {
        EXPECT_EQ(raisedError([&] { math.TraslR(index); }), 9) << index;
        EXPECT_EQ(raisedError([&] { math.TraslT(index); }), 9) << index;
        EXPECT_EQ(raisedError([&] { math.setTraslR(index, 1); }), 9) << index;
        EXPECT_EQ(raisedError([&] { math.setTraslT(index, 1); }), 9) << index;
    }
    EXPECT_EQ(stateOf(math), std::vector<double>(18, 0.0));
}

// After EraseAlignment, AlignmentXYZ is an exact identity: the check is EXPECT_EQ, not a
// tolerance.
TEST(CMathAlignment, ZeroStateLeavesPointsUnchanged)
{
    CMath math;
    math.setAlfaR(0.3);
    math.setTraslAA_Y(5);
    math.EraseAlignment();
    for (const Point& p : {Point{0, 0, 0}, Point{1.25, -7.5, 1e6}, Point{-0.001, 3, -4}})
        EXPECT_EQ(aligned(math, p), p);
}

// Worked case "Z before X": about Z, (1,0,0) goes to (0,-1,0), and about X, (0,-1,0) goes to
// (0,0,1), so Z is applied before X. In "translated, then turned", the origin first becomes
// (1,0,0), then (0,-1,0).
TEST(CMathAlignment, ExtraTranslationComesFirstThenRotationsAboutZYX)
{
    struct Case {
        const char* what;
        double traslX, gamma, beta, alfa;  // TraslAA_X, GammaAA (Z), BetaAA (Y), AlfaAA (X)
        Point in, out;
    };
    const Case cases[] = {
        {"translation", 1, 0, 0, 0, {2, 3, 4}, {3, 3, 4}},
        {"about Z", 0, HalfPi, 0, 0, {1, 0, 0}, {0, -1, 0}},
        {"about Y", 0, 0, HalfPi, 0, {1, 0, 0}, {0, 0, -1}},
        {"about X", 0, 0, 0, HalfPi, {0, 1, 0}, {0, 0, -1}},
        {"translated, then turned", 1, HalfPi, 0, 0, {0, 0, 0}, {0, -1, 0}},
        {"Z before X", 0, HalfPi, 0, HalfPi, {1, 0, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        CMath math;
        math.setTraslAA_X(c.traslX);
        math.setGammaAA(c.gamma);
        math.setBetaAA(c.beta);
        math.setAlfaAA(c.alfa);
        expectNear(autoAligned(math, c.in), c.out, 1e-15, c.what);
        // The frame alignment ends with the extra one.
        expectNear(aligned(math, c.in), c.out, 1e-15, c.what);
    }
}

// The measured triple is the nominal one moved by (5,5,0) with no turn, so every angle and every
// TraslT is exactly 0 and TraslR is (-5,-5,0): (15,5,0) maps to (10,0,0).
TEST(CMathAlignment, AxisTriplesGiveExactFrames)
{
    CMath math;
    const PointList nominal{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
    const PointList measured{{5, 5, 0}, {15, 5, 0}, {5, 15, 0}};
    math.Alignment3P(measured, nominal);

    for (int16_t i = 0; i < 3; ++i)
        EXPECT_EQ(math.TraslT(i), 0.0);
    EXPECT_EQ(math.TraslR(0), -5.0);
    EXPECT_EQ(math.TraslR(1), -5.0);
    EXPECT_EQ(math.TraslR(2), 0.0);
    for (double angle : {math.AlfaT(), math.BetaT(), math.GammaT(), math.AlfaR(), math.BetaR(), math.GammaR()})
        EXPECT_EQ(angle, 0.0);
    EXPECT_EQ(aligned(math, {15, 5, 0}), (Point{10, 0, 0}));
    EXPECT_EQ(aligned(math, {5, 5, 3}), (Point{0, 0, 3}));
}

// Measured is the nominal triple turned half a turn about Z, and the angle is stored in AlfaR as
// 3.141592653. Since pi - 3.141592653 is about 5.9e-10, point 1 at distance 10 ends up about
// 5.9e-9 off the X axis, hence the bounds 5e-9 and 7e-9.
TEST(CMathAlignment, PointOnTheNegativeSideTurnsByTruncatedPi)
{
    CMath math;
    math.Alignment3P(PointList{{0, 0, 0}, {-10, 0, 0}, {0, -10, 0}}, PointList{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}});
    EXPECT_EQ(math.AlfaR(), 3.141592653);
    EXPECT_EQ(math.BetaR(), 0.0);
    EXPECT_EQ(math.GammaR(), 0.0);
    // The truncated pi leaves point 1 about 6e-9 off the X axis.
    const Point p1 = aligned(math, {-10, 0, 0});
    EXPECT_NEAR(p1[0], 10.0, 1e-12);
    EXPECT_GT(p1[1], 5e-9);
    EXPECT_LT(p1[1], 7e-9);
    EXPECT_EQ(p1[2], 0.0);
    expectNear(aligned(math, {0, -10, 0}), {0, 10, 0}, 1e-8, "point 2");
}

TEST(CMathAlignment, MeasuredPartMapsOntoItsDrawing)
{
    // The measured part is the drawing turned and moved rigidly; every point measured on it maps
    // back to its nominal place, up to the small tilt the divisor guard gives.
    const PointList drawing{{10, 20, 5}, {60, 25, 5}, {15, 70, 8}};
    // The three drawing points plus two points off the drawing's plane, so the mapping is checked
    // beyond the points that define it.
    const Point probes[] = {{10, 20, 5}, {60, 25, 5}, {15, 70, 8}, {40, 40, 30}, {-20, 10, -15}};
    // Arbitrary angles in radians, large enough that no turn is close to the identity.
    const double a = 0.7, b = -0.4, g = 2.2;
    const Point shift{-120, 35, 310};
    auto measure = [&](Point p) {
        // Any rigid motion will do: three turns and a shift.
        const double x1 = std::cos(a) * p[0] - std::sin(a) * p[1], y1 = std::sin(a) * p[0] + std::cos(a) * p[1];
        const double x2 = std::cos(b) * x1 + std::sin(b) * p[2], z2 = -std::sin(b) * x1 + std::cos(b) * p[2];
        const double y3 = std::cos(g) * y1 - std::sin(g) * z2, z3 = std::sin(g) * y1 + std::cos(g) * z2;
        return Point{x2 + shift[0], y3 + shift[1], z3 + shift[2]};
    };
    PointList measured;
    for (const Point& p : drawing)
        measured.push_back(measure(p));

    CMath math;
    math.Alignment3P(measured, drawing);
    for (const Point& p : probes)
        expectNear(aligned(math, measure(p)), p, 0.01, "probe point");

    // Nominal and measured the other way round map the drawing onto the part.
    math.Alignment3P(drawing, measured);
    for (const Point& p : probes)
        expectNear(aligned(math, p), measure(p), 0.01, "probe point reversed");
}

// Each call has a list with fewer than three points. The nonzero AlfaT and TraslR(0) make any
// reset visible, so the unchanged state shows the size check comes before any property is written.
TEST(CMathAlignment, ShortPointListsRaiseNineBeforeAnyChange)
{
    const PointList three{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
    const PointList two{{0, 0, 0}, {10, 0, 0}};
    CMath math;
    math.setAlfaT(7);
    math.setTraslR(0, 8);
    const std::vector<double> before = stateOf(math);
    EXPECT_EQ(raisedError([&] { math.Alignment3P(three, two); }), 9);
    EXPECT_EQ(raisedError([&] { math.Alignment3P(two, three); }), 9);
    EXPECT_EQ(raisedError([&] { math.Alignment3P(PointList{}, three); }), 9);
    EXPECT_EQ(stateOf(math), before);
}

TEST(CMathAlignment, ZeroDivisorStopsPartWayKeepingTheValuesSetSoFar)
{
    struct Case {
        const char* what;
        Point nominal1;  // point 1 of the nominal triple; point 0 is the origin
        int error;
    };
    // With Y = 5 the error is 11; with Y also 0 it is 6. In both cases TraslT(0), preset to 99,
    // has already been zeroed, while AlfaT and AlfaR keep the 7 and 8 set before the call.
    const Case cases[] = {
        {"X exactly minus the guard", {-Guard, 5, 0}, 11},
        {"and Y zero as well", {-Guard, 0, 0}, 6},
    };
    for (const Case& c : cases) {
        CMath math;
        math.setTraslT(0, 99);
        math.setAlfaT(7);
        math.setAlfaR(8);
        const PointList nominal{{0, 0, 0}, c.nominal1, {0, 10, 0}};
        const PointList measured{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
        EXPECT_EQ(raisedError([&] { math.Alignment3P(measured, nominal); }), c.error) << c.what;
        EXPECT_EQ(math.TraslT(0), 0.0) << c.what;  // set before the fault
        EXPECT_EQ(math.AlfaT(), 7.0) << c.what;    // not reached
        EXPECT_EQ(math.AlfaR(), 8.0) << c.what;
    }
}

}  // namespace
