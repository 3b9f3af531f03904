#include "kinematics/CMath.h"

#include "common/Conversions.h"
#include "common/RunTimeError.h"

#include <cmath>
#include <limits>

namespace orvix {
namespace {

// Radians to degrees, as the kinematic model has it (not the exact 180/pi).
constexpr double RadToDeg = 57.29577951;
// Pi as the alignment adds it for a point on the negative side.
constexpr double Pi = 3.141592653;
// Keeps the alignment's divisors off zero; a single-precision 0.001.
constexpr double Guard = static_cast<double>(0.001f);

// Arithmetic that fails as the numbered errors instead of giving inf or NaN in silence.
double checked(double result)
{
    if (!std::isfinite(result))
        throw RunTimeError(err::Overflow);
    return result;
}
double add(double a, double b) { return checked(a + b); }
double sub(double a, double b) { return checked(a - b); }
double mul(double a, double b) { return checked(a * b); }
double quot(double a, double b)
{
    if (b == 0)
        throw RunTimeError(a == 0 ? err::Overflow : err::DivisionByZero);
    return checked(a / b);
}
double root(double a)
{
    if (a < 0)
        throw RunTimeError(err::InvalidCall);
    return checked(std::sqrt(a));
}
// A double converted to single precision; too large for it: error 6.
float toSingle(double value)
{
    if (std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max()))
        throw RunTimeError(err::Overflow);
    return static_cast<float>(value);
}

Point minus(const Point& a, const Point& b) { return {sub(a[0], b[0]), sub(a[1], b[1]), sub(a[2], b[2])}; }
double dot(const Point& a, const Point& b) { return add(add(mul(a[0], b[0]), mul(a[1], b[1])), mul(a[2], b[2])); }
double length(const Point& a) { return root(dot(a, a)); }
Point cross(const Point& a, const Point& b)
{
    return {sub(mul(a[1], b[2]), mul(a[2], b[1])), sub(mul(a[2], b[0]), mul(a[0], b[2])),
            sub(mul(a[0], b[1]), mul(a[1], b[0]))};
}
// a divided by its length; a zero vector gives 0/0, error 6.
Point normalised(const Point& a)
{
    const double len = length(a);
    return {quot(a[0], len), quot(a[1], len), quot(a[2], len)};
}
// base + along * direction + offset * direction, coordinate by coordinate.
Point moved(const Point& base, double along, double offset, const Point& direction)
{
    Point r;
    for (int c = 0; c < 3; ++c)
        r[c] = add(add(base[c], mul(along, direction[c])), mul(offset, direction[c]));
    return r;
}

// One rotation step, in place, on the two coordinates it changes: (X, Y) about Z, (X, Z) about Y,
// (Y, Z) about X. Both right-hand sides use the coordinates as they were before the step.
void turn(double& a, double& b, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    const double na = add(mul(c, a), mul(s, b));
    const double nb = sub(mul(c, b), mul(s, a));
    a = na;
    b = nb;
}
void rotZ(double& x, double& y, double angle) { turn(x, y, angle); }
void rotY(double& x, double& z, double angle) { turn(x, z, angle); }
void rotX(double& y, double& z, double angle) { turn(y, z, angle); }

// The angle that turns (along, across) onto the positive `along` axis, up to the guard's tilt.
double frameAngle(double across, double along)
{
    const double angle = std::atan(quot(across, add(along, Guard)));
    return along < 0 ? add(angle, Pi) : angle;
}

// The frame of a triple: its translation (minus point 0) and the rotations about Z, Y and X that
// bring point 1 onto the positive X axis and point 2 into the XY plane on the positive Y side.
// Each value is stored as soon as it is known, so a fault part-way keeps the earlier ones.
void alignFrame(const PointList& points, Point& trasl, double& alfa, double& beta, double& gamma)
{
    for (int c = 0; c < 3; ++c)
        trasl[c] = -points[0][c];
    std::array<Point, 3> q{Point{0, 0, 0}, Point{}, Point{}};
    for (int i = 1; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            q[i][c] = add(points[i][c], trasl[c]);

    alfa = frameAngle(q[1][1], q[1][0]);
    for (Point& p : q)
        rotZ(p[0], p[1], alfa);
    beta = frameAngle(q[1][2], q[1][0]);
    for (Point& p : q)
        rotY(p[0], p[2], beta);
    gamma = frameAngle(q[2][2], q[2][1]);
}

void checkAxisIndex(int16_t index)
{
    if (index < 0 || index > 2)
        throw RunTimeError(err::OutOfRange);
}

// The weighted circle fit: the weights of the nearest and the farthest point are shifted by the
// spread of the distances until the spread, in single precision, is within `range`.
bool fitCircle(const Point& p0, const Point& p1, const Point& p2, Point& centre, double w0, double w1, double w2,
               float range)
{
    const std::array<const Point*, 3> p{&p0, &p1, &p2};
    std::array<double, 3> w{w0, w1, w2};
    int16_t n = 0;
    for (;;) {
        const double sum = add(add(w[0], w[1]), w[2]);
        for (int c = 0; c < 3; ++c)
            centre[c] = quot(add(add(mul(w[0], (*p[0])[c]), mul(w[1], (*p[1])[c])), mul(w[2], (*p[2])[c])), sum);
        std::array<double, 3> d{};
        for (int i = 0; i < 3; ++i)
            d[i] = length(minus(*p[i], centre));
        int far = 0, near = 0;
        for (int i = 1; i < 3; ++i) {
            if (d[i] > d[far])
                far = i;
            else if (d[i] < d[near])
                near = i;
        }
        const double s = sub(d[far], d[near]);
        w[near] = sub(w[near], s);
        w[far] = add(w[far], s);
        ++n;
        if (n == 32767)
            return false;
        if (!(toSingle(s) > range))
            return true;
    }
}

void checkPointList(const PointList& points, size_t needed)
{
    if (points.size() < needed)
        throw RunTimeError(err::OutOfRange);
}

}  // namespace

// ---- Alignment ----

double CMath::TraslR(int16_t index) const
{
    checkAxisIndex(index);
    return traslR_[index];
}

void CMath::setTraslR(int16_t index, double value)
{
    checkAxisIndex(index);
    traslR_[index] = value;
}

double CMath::TraslT(int16_t index) const
{
    checkAxisIndex(index);
    return traslT_[index];
}

void CMath::setTraslT(int16_t index, double value)
{
    checkAxisIndex(index);
    traslT_[index] = value;
}

void CMath::AlignmentXYZ(double& CooX, double& CooY, double& CooZ) const
{
    CooX = add(CooX, traslR_[0]);
    CooY = add(CooY, traslR_[1]);
    CooZ = add(CooZ, traslR_[2]);
    rotZ(CooX, CooY, alfaR_);
    rotY(CooX, CooZ, betaR_);
    rotX(CooY, CooZ, gammaR_);
    rotX(CooY, CooZ, -gammaT_);
    rotY(CooX, CooZ, -betaT_);
    rotZ(CooX, CooY, -alfaT_);
    CooX = sub(CooX, traslT_[0]);
    CooY = sub(CooY, traslT_[1]);
    CooZ = sub(CooZ, traslT_[2]);
    AutoAlignmentXYZ(CooX, CooY, CooZ);
}

void CMath::AutoAlignmentXYZ(double& CooX, double& CooY, double& CooZ) const
{
    CooX = add(CooX, traslAA_[0]);
    CooY = add(CooY, traslAA_[1]);
    CooZ = add(CooZ, traslAA_[2]);
    rotZ(CooX, CooY, gammaAA_);
    rotY(CooX, CooZ, betaAA_);
    rotX(CooY, CooZ, alfaAA_);
}

void CMath::Alignment3P(const PointList& RealPoints, const PointList& TeoPoints)
{
    checkPointList(RealPoints, 3);
    checkPointList(TeoPoints, 3);
    alignFrame(TeoPoints, traslT_, alfaT_, betaT_, gammaT_);
    alignFrame(RealPoints, traslR_, alfaR_, betaR_, gammaR_);
}

void CMath::EraseAlignment() { *this = CMath(); }

// ---- Geometry routines ----

double CMath::ArcSin(double Value) const
{
    return mul(std::atan(quot(Value, root(add(mul(-Value, Value), 1)))), RadToDeg);
}

double CMath::ArcCos(double Value) const
{
    return add(std::atan(quot(-Value, root(add(mul(-Value, Value), 1)))), mul(2, std::atan(1.0)));
}

double CMath::Mean2P(double value1, double value2) const { return quot(add(value1, value2), 2); }

bool CMath::Dist2Points(const Point& point1, const Point& point2, double& dist, double& distX, double& distY,
                        double& distZ) const
{
    try {
        distX = sub(point2[0], point1[0]);
        distY = sub(point2[1], point1[1]);
        distZ = sub(point2[2], point1[2]);
        dist = root(add(add(mul(distX, distX), mul(distY, distY)), mul(distZ, distZ)));
        return true;
    } catch (const RunTimeError&) {
        return false;
    }
}

bool CMath::Dist2PointsPar(double P1X, double P1Y, double P1Z, double P2X, double P2Y, double P2Z, double& dist) const
{
    try {
        const double dx = sub(P2X, P1X), dy = sub(P2Y, P1Y), dz = sub(P2Z, P1Z);
        dist = root(add(add(mul(dx, dx), mul(dy, dy)), mul(dz, dz)));
        return true;
    } catch (const RunTimeError&) {
        return false;
    }
}

double CMath::Ang2Lines(const std::array<Point, 4>& L) const
{
    Point u = minus(L[1], L[0]);
    Point v = minus(L[3], L[2]);
    u = normalised(u);
    v = normalised(v);
    const double d = add(add(mul(u[1], v[1]), mul(u[0], v[0])), mul(u[2], v[2]));
    if (d == 1.0)
        return 0;
    if (d == 0)
        return 90;
    return mul(ArcCos(d), RadToDeg);
}

bool CMath::CalcAngPoints(const Point& point1, const Point& point2, Point& ang) const
{
    try {
        std::array<Point, 4> L{point1, point2, Point{}, Point{}};
        Point angles{};
        for (int k = 0; k < 3; ++k) {
            L[2] = Point{0, 0, 0};
            L[2][k] = point1[k];
            L[3] = L[2];
            L[3][k] = add(L[3][k], 10);
            angles[k] = std::fabs(Ang2Lines(L));
        }
        ang = angles;
        return true;
    } catch (const RunTimeError&) {
        return false;
    }
}

// ---- Centre fits ----

bool CMath::CalcCenter3P(const PointList& XYZPoints, Point& TeoXYZ, double p1, double p2, double p3, float range,
                         bool /*Sphere: accepted, not read*/) const
{
    checkPointList(XYZPoints, 3);
    return fitCircle(XYZPoints[0], XYZPoints[1], XYZPoints[2], TeoXYZ, p1, p2, p3, range);
}

bool CMath::CalcCenter4P(const PointList& XYZPoints, Point& TeoXYZ) const
{
    checkPointList(XYZPoints, 4);
    const Point& P0 = XYZPoints[0];
    const Point& P1 = XYZPoints[1];
    const Point& P2 = XYZPoints[2];
    const Point N = normalised(cross(minus(P1, P0), minus(P2, P1)));
    Point C;
    const bool reached = fitCircle(P0, P1, P2, C, 100, 100, 100, 0.1f);
    TeoXYZ = moved(C, dot(minus(XYZPoints[3], C), N), 0, N);
    return reached;
}

bool CMath::CalcCenter5P(const PointList& XYZPoints, Point& TeoXYZ, double SphereRay) const
{
    checkPointList(XYZPoints, 5);
    const Point& P = XYZPoints[0];
    const Point M{Mean2P(P[0], XYZPoints[1][0]), Mean2P(P[1], XYZPoints[1][1]), Mean2P(P[2], XYZPoints[1][2])};
    Point N = normalised(cross(minus(XYZPoints[3], XYZPoints[2]), minus(XYZPoints[4], XYZPoints[3])));
    const Point w = minus(XYZPoints[2], M);
    if (dot(w, N) < 0)
        N = {-N[0], -N[1], -N[2]};
    TeoXYZ = moved(M, dot(w, N), -SphereRay, N);
    return true;
}

bool CMath::CalcCenter6P(const PointList& XYZPoints, Point& TeoXYZ, double SphereRay, bool AddComp) const
{
    checkPointList(XYZPoints, 6);
    Point N = normalised(cross(minus(XYZPoints[4], XYZPoints[3]), minus(XYZPoints[5], XYZPoints[4])));
    Point C;
    const bool reached = fitCircle(XYZPoints[0], XYZPoints[1], XYZPoints[2], C, 100, 100, 100, 0.1f);
    const Point w = minus(XYZPoints[3], C);
    if (dot(w, N) < 0)
        N = {-N[0], -N[1], -N[2]};
    TeoXYZ = moved(C, dot(w, N), AddComp ? SphereRay : -SphereRay, N);
    return reached;
}

bool CMath::CalcCenter7P(const PointList& XYZPoints, Point& TeoXYZ, double SphereRay, bool AddComp) const
{
    checkPointList(XYZPoints, 7);
    Point C1, C2;
    const bool first = fitCircle(XYZPoints[0], XYZPoints[1], XYZPoints[2], C1, 100, 100, 100, 0.1f);
    const bool second = fitCircle(XYZPoints[3], XYZPoints[4], XYZPoints[5], C2, 100, 100, 100, 0.1f);
    Point D = normalised(minus(C2, C1));
    const Point M{Mean2P(C1[0], C2[0]), Mean2P(C1[1], C2[1]), Mean2P(C1[2], C2[2])};
    const Point w = minus(XYZPoints[6], M);
    if (dot(w, D) < 0)
        D = {-D[0], -D[1], -D[2]};
    TeoXYZ = moved(M, dot(w, D), AddComp ? SphereRay : -SphereRay, D);
    // A failed fit of either circle makes the whole result a failure.
    return first && second;
}

bool CMath::CalcCenterSphere(const PointList& mis, Point& centro) const
{
    const SphereFit fit = fitSphereCentre(mis);
    centro = fit.centre;
    return fit.reached;
}

SphereFit fitSphereCentre(const PointList& mis)
{
    if (mis.empty())
        throw RunTimeError(err::OutOfRange);
    const int16_t n = toInt16(static_cast<double>(mis.size() - 1));
    std::vector<double> w(static_cast<size_t>(n) + 1, 100.0), d(static_cast<size_t>(n) + 1, 0.0);
    SphereFit fit;
    float k = 0;
    for (;;) {
        for (int c = 0; c < 3; ++c) {
            double num = 0, den = 0;
            for (int i = 1; i <= n; ++i) {
                num = add(num, mul(w[i], mis[i][c]));
                den = add(den, w[i]);
            }
            fit.centre[c] = quot(num, den);
        }
        for (int i = 1; i <= n; ++i)
            d[i] = length(minus(mis[i], fit.centre));
        int far = 1, near = 1;
        for (int i = 2; i <= n; ++i) {
            if (d[i] > d[far])
                far = i;
            if (d[i] < d[near])
                near = i;
        }
        const double s = sub(d[far], d[near]);
        w[near] = sub(w[near], quot(s, 2));
        w[far] = add(w[far], quot(s, 2));
        k = k + 1;
        fit.iterations = static_cast<int>(k);
        if (k >= 10000)
            return fit;
        if (!(s > 0.001)) {
            fit.reached = true;
            return fit;
        }
    }
}

}  // namespace orvix
