#include "kinematics/CMath.h"

#include "common/RunTimeError.h"

namespace orvix {

// Interface first; the routines follow.
double CMath::TraslR(int16_t) const { return 0; }
void CMath::setTraslR(int16_t, double) {}
double CMath::TraslT(int16_t) const { return 0; }
void CMath::setTraslT(int16_t, double) {}
void CMath::AlignmentXYZ(double&, double&, double&) const {}
void CMath::AutoAlignmentXYZ(double&, double&, double&) const {}
void CMath::Alignment3P(const PointList&, const PointList&) {}
void CMath::EraseAlignment() {}
double CMath::ArcSin(double) const { return 0; }
double CMath::ArcCos(double) const { return 0; }
double CMath::Mean2P(double value1, double value2) const { return (value1 + value2) / 2; }
bool CMath::Dist2Points(const Point&, const Point&, double&, double&, double&, double&) const { return false; }
bool CMath::Dist2PointsPar(double, double, double, double, double, double, double&) const { return false; }
bool CMath::CalcAngPoints(const Point&, const Point&, Point&) const { return false; }
bool CMath::CalcCenter3P(const PointList&, Point&, double, double, double, float, bool) const { return false; }
bool CMath::CalcCenter4P(const PointList&, Point&) const { return false; }
bool CMath::CalcCenter5P(const PointList&, Point&, double) const { return false; }
bool CMath::CalcCenter6P(const PointList&, Point&, double, bool) const { return false; }
bool CMath::CalcCenter7P(const PointList&, Point&, double, bool) const { return false; }
bool CMath::CalcCenterSphere(const PointList&, Point&) const { return false; }
double CMath::Ang2Lines(const std::array<Point, 4>&) const { return 0; }
SphereFit fitSphereCentre(const PointList&) { return {}; }

}  // namespace orvix
