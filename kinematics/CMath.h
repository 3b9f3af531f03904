#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace orvix {

// A point: X, Y, Z at indexes 0, 1 and 2.
using Point = std::array<double, 3>;
// A list of points, indexed from 0: list[i][1] is the Y of point i.
using PointList = std::vector<Point>;

// The geometry object of the arm engine: a three-point coordinate alignment (the only state) and
// stateless routines: arc functions, distances, axis angles, circle and sphere centres.
//
// Arithmetic faults are numbered run-time errors (orvix::RunTimeError): a non-zero number divided
// by zero raises 11, 0/0 and a result too large for a double raise 6, the square root of a
// negative number raises 5. A point list with fewer points than a routine needs raises 9.
// Angles: ArcSin and CalcAngPoints give degrees (factor 57.29577951), ArcCos gives radians, the
// alignment angles are radians.
class CMath {
public:
    // ---- Alignment state (all 0 when created) ----
    // Measured frame: rotations about Z (AlfaR), Y (BetaR), X (GammaR); translation TraslR.
    double AlfaR() const { return alfaR_; }
    void setAlfaR(double value) { alfaR_ = value; }
    double BetaR() const { return betaR_; }
    void setBetaR(double value) { betaR_ = value; }
    double GammaR() const { return gammaR_; }
    void setGammaR(double value) { gammaR_ = value; }
    // Extra rotation, applied after the frames: about Z (GammaAA) first, then Y (BetaAA), then X
    // (AlfaAA); the extra translation TraslAA_* comes before it.
    double AlfaAA() const { return alfaAA_; }
    void setAlfaAA(double value) { alfaAA_ = value; }
    double BetaAA() const { return betaAA_; }
    void setBetaAA(double value) { betaAA_ = value; }
    double GammaAA() const { return gammaAA_; }
    void setGammaAA(double value) { gammaAA_ = value; }
    double TraslAA_X() const { return traslAA_[0]; }
    void setTraslAA_X(double value) { traslAA_[0] = value; }
    double TraslAA_Y() const { return traslAA_[1]; }
    void setTraslAA_Y(double value) { traslAA_[1] = value; }
    double TraslAA_Z() const { return traslAA_[2]; }
    void setTraslAA_Z(double value) { traslAA_[2] = value; }
    // index 0 to 2, else error 9 (get and set alike).
    double TraslR(int16_t index) const;
    void setTraslR(int16_t index, double value);
    // Nominal frame: rotations about Z (AlfaT), Y (BetaT), X (GammaT); translation TraslT.
    double AlfaT() const { return alfaT_; }
    void setAlfaT(double value) { alfaT_ = value; }
    double BetaT() const { return betaT_; }
    void setBetaT(double value) { betaT_ = value; }
    double GammaT() const { return gammaT_; }
    void setGammaT(double value) { gammaT_ = value; }
    // index 0 to 2, else error 9 (get and set alike).
    double TraslT(int16_t index) const;
    void setTraslT(int16_t index, double value);

    // Carries a measured point into the nominal frame, then applies AutoAlignmentXYZ; in place.
    void AlignmentXYZ(double& CooX, double& CooY, double& CooZ) const;
    // Applies the extra translation and rotation; in place.
    void AutoAlignmentXYZ(double& CooX, double& CooY, double& CooZ) const;
    // Sets the twelve frame values from three measured and three nominal points (same order).
    // Fewer than three points in either list: error 9 before any value changes. A degenerate
    // triple can raise 11 or 6 part-way; the values set before it stay.
    void Alignment3P(const PointList& RealPoints, const PointList& TeoPoints);
    // Every value of the alignment state back to 0.
    void EraseAlignment();

    // ---- Geometry routines ----
    // Arcsine in degrees; +-1 raises 11, |Value| > 1 raises 5.
    double ArcSin(double Value) const;
    // Arccosine in radians; +-1 raises 11, |Value| > 1 raises 5.
    double ArcCos(double Value) const;
    double Mean2P(double value1, double value2) const;
    // Distance and its components point2 - point1. False on an arithmetic fault (overflow): the
    // components computed before it stay written, dist keeps its value.
    bool Dist2Points(const Point& point1, const Point& point2, double& dist, double& distX, double& distY,
                     double& distZ) const;
    // Distance between two points; false on overflow, dist then unchanged.
    bool Dist2PointsPar(double P1X, double P1Y, double P1Z, double P2X, double P2Y, double P2Z, double& dist) const;
    // Angles in degrees (0 to 180) between the line point1 -> point2 and the X, Y and Z axes.
    // False (ang unchanged) when the points are equal, the line runs exactly opposite to an axis
    // or any other fault occurs.
    bool CalcAngPoints(const Point& point1, const Point& point2, Point& ang) const;

    // ---- Centre fits ----
    // Circle centre of points 0 to 2 by shifting weights (starting weights p1, p2, p3) until the
    // three distances differ by no more than `range`; false after 32767 iterations. `Sphere` is
    // accepted and not read. TeoXYZ is rewritten every iteration.
    bool CalcCenter3P(const PointList& XYZPoints, Point& TeoXYZ, double p1 = 100, double p2 = 100, double p3 = 100,
                      float range = 0.1f, bool Sphere = false) const;
    // Circle centre of points 0 to 2 moved along the circle's axis to the level of point 3.
    bool CalcCenter4P(const PointList& XYZPoints, Point& TeoXYZ) const;
    // Midpoint of points 0 and 1 moved along the normal of plane 2-3-4 onto it, then back by
    // SphereRay. Always true.
    bool CalcCenter5P(const PointList& XYZPoints, Point& TeoXYZ, double SphereRay) const;
    // Circle centre of points 0 to 2 moved along the normal of plane 3-4-5 onto it, then by
    // SphereRay beyond it (AddComp) or back from it.
    bool CalcCenter6P(const PointList& XYZPoints, Point& TeoXYZ, double SphereRay, bool AddComp = false) const;
    // Midpoint of the circle centres of points 0-2 and 3-5, moved along the axis through both to
    // the level of point 6, then by SphereRay beyond it (AddComp) or back. True only when both
    // circle fits reach their tolerance.
    bool CalcCenter7P(const PointList& XYZPoints, Point& TeoXYZ, double SphereRay, bool AddComp = false) const;
    // Sphere centre of the points in rows 1 to n of `mis` (row 0 is ignored); true when the
    // distances differ by no more than 0.001 within 10000 iterations. centro receives the last
    // centre either way. Only row 0: error 6; an empty list: error 9.
    bool CalcCenterSphere(const PointList& mis, Point& centro) const;

private:
    // Angle in degrees between the line L[0] -> L[1] and the line L[2] -> L[3].
    double Ang2Lines(const std::array<Point, 4>& L) const;

    double alfaR_ = 0, betaR_ = 0, gammaR_ = 0;
    double alfaAA_ = 0, betaAA_ = 0, gammaAA_ = 0;
    double alfaT_ = 0, betaT_ = 0, gammaT_ = 0;
    Point traslAA_{};
    Point traslR_{};
    Point traslT_{};
};

// The sphere fit behind CMath::CalcCenterSphere, reporting the iterations it ran (diagnostics
// and measurement).
struct SphereFit {
    bool reached = false;  // the tolerance was reached
    Point centre{};
    int iterations = 0;
};
SphereFit fitSphereCentre(const PointList& mis);

}  // namespace orvix
