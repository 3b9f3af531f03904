#include "arm/CalibrationFit.h"

#include <Eigen/Dense>

#include <cmath>
#include <string>
#include <limits>

#include "common/FixedNumberFormat.h"
#include "common/RunTimeError.h"

namespace orvix {

namespace {
using Matrix6 = Eigen::Matrix<double, 6, 6>;
using Vector6 = Eigen::Matrix<double, 6, 1>;

// The step of the offsets by which the tips' derivatives are taken. The tips depend on the offsets
// almost linearly (only the arm's radial terms bend them), so a small forward step is exact to far
// below a micrometre, and still large against the rounding of tips of some hundred millimetres.
constexpr double DerivativeStep = 1e-3;
// Sets that determine the offsets settle in two to six iterations.
constexpr int MostIterations = 30;
// A step this small (in millimetres, offsets and centre alike) has settled the fit.
constexpr double SettledStep = 1e-9;
// A move of the offsets this small from the anchor (in millimetres) leaves the predicted tips
// exact: what bends them is of the second order in the move, far below their rounding.
constexpr double PredictedMove = 1e-6;
// Touches whose ball centres all lie within this part of the sphere's radius of one point (root
// mean square) lie at one spot of it: spread touches lie a radius from any one point, and a hand
// that holds the ball at one spot wobbles by hundredths.
constexpr double OneSpot = 0.1;
// The least equations of the readings for the six unknowns of the fit.
constexpr size_t LeastEquations = 10;
}  // namespace

CalibrationFit::CalibrationFit(CalibrationSearch& search, double radius)
    : search_(search), radius_(radius > 0 ? radius : 0), n_(search.Size()), X_(n_), Y_(n_), Z_(n_)
{
    for (auto& column : D_)
        for (std::vector<double>& axis : column)
            axis.resize(n_);
}

bool CalibrationFit::tips(const Point& offsets)
{
    // The tips of the offsets computed last are still in X_, Y_, Z_ (an accepted step, the answer
    // whose gain or deviation follows): the model gives the same tips for the same offsets.
    if (tipsOf_ == offsets)
        return true;
    tipsOf_.reset();
    try {
        search_.Tips(offsets, X_, Y_, Z_);
    } catch (const RunTimeError&) {
        return false;
    }
    for (size_t k = 0; k < n_; ++k)
        if (!std::isfinite(X_[k]) || !std::isfinite(Y_[k]) || !std::isfinite(Z_[k]))
            return false;
    tipsOf_ = offsets;
    return true;
}

bool CalibrationFit::jacobians(const Point& offsets)
{
    for (size_t i = 0; i < 3; ++i) {
        Point moved = offsets;
        moved[i] += DerivativeStep;
        if (!tips(moved))
            return false;
        D_[i][0] = X_;
        D_[i][1] = Y_;
        D_[i][2] = Z_;
    }
    if (!tips(offsets))
        return false;
    for (size_t i = 0; i < 3; ++i)
        for (size_t k = 0; k < n_; ++k) {
            D_[i][0][k] = (D_[i][0][k] - X_[k]) / DerivativeStep;
            D_[i][1][k] = (D_[i][1][k] - Y_[k]) / DerivativeStep;
            D_[i][2][k] = (D_[i][2][k] - Z_[k]) / DerivativeStep;
        }
    return true;
}

double CalibrationFit::cost(const Point& centre) const
{
    double sum = 0;
    for (size_t k = 0; k < n_; ++k) {
        const double dx = X_[k] - centre[0], dy = Y_[k] - centre[1], dz = Z_[k] - centre[2];
        if (radius_ > 0) {
            const double r = std::sqrt(dx * dx + dy * dy + dz * dz) - radius_;
            sum += r * r;
        } else {
            sum += dx * dx + dy * dy + dz * dz;
        }
    }
    return sum;
}

namespace {
// The normal equations of the fit at the tips and derivatives given: H = A^T A and g = A^T r for
// the Jacobian A of the errors r by (offsets, centre). False where a tip lies on a sphere's centre
// (its radial error has no direction).
template <typename Tips, typename Derivatives>
bool normalEquations(const Tips& X, const Tips& Y, const Tips& Z, const Derivatives& D, const CalibrationFit::Point& c,
                     double radius, Matrix6& H, Vector6& g)
{
    H.setZero();
    g.setZero();
    const size_t n = X.size();
    for (size_t k = 0; k < n; ++k) {
        Eigen::Matrix3d J;  // J(r, i): coordinate r of tip k by offset i
        for (int i = 0; i < 3; ++i)
            for (int r = 0; r < 3; ++r)
                J(r, i) = D[static_cast<size_t>(i)][static_cast<size_t>(r)][k];
        const Eigen::Vector3d v(X[k] - c[0], Y[k] - c[1], Z[k] - c[2]);
        if (radius > 0) {
            const double distance = v.norm();
            if (!(distance > 0))
                return false;
            const Eigen::Vector3d u = v / distance;
            Vector6 a;
            a.head<3>() = J.transpose() * u;
            a.tail<3>() = -u;
            H.selfadjointView<Eigen::Lower>().rankUpdate(a);
            g += a * (distance - radius);
        } else {
            Eigen::Matrix<double, 3, 6> A;
            A.leftCols<3>() = J;
            A.rightCols<3>() = -Eigen::Matrix3d::Identity();
            H.selfadjointView<Eigen::Lower>().rankUpdate(A.transpose());
            g += A.transpose() * v;
        }
    }
    H = H.selfadjointView<Eigen::Lower>();
    return H.allFinite() && g.allFinite();
}
}  // namespace

void CalibrationFit::predict(const Point& anchor, const Point& offsets)
{
    tipsOf_.reset();
    const double d0 = offsets[0] - anchor[0], d1 = offsets[1] - anchor[1], d2 = offsets[2] - anchor[2];
    for (size_t k = 0; k < n_; ++k) {
        X_[k] = anchorX_[k] + D_[0][0][k] * d0 + D_[1][0][k] * d1 + D_[2][0][k] * d2;
        Y_[k] = anchorY_[k] + D_[0][1][k] * d0 + D_[1][1][k] * d1 + D_[2][1][k] * d2;
        Z_[k] = anchorZ_[k] + D_[0][2][k] * d0 + D_[1][2][k] * d1 + D_[2][2][k] * d2;
    }
}

std::optional<CalibrationFit::Refined> CalibrationFit::Refine(const Point& offsets, const Point& centre)
{
    if (n_ == 0)
        return std::nullopt;
    Refined at{{offsets, centre}, false};
    double lambda = 1e-3;
    int iteration = 0;
    // The model computes the tips at an anchor; the fit then runs on the tips that the derivatives
    // predict from there, and asks the model again at its answer. The tips depend on the offsets
    // almost linearly, so the second anchor's fit hardly moves, and the third's not at all.
    while (iteration < MostIterations) {
        // The tips' derivatives by the offsets hardly change over millimetres of the offsets: they
        // are taken once for every fit of this set and its gain.
        if (!(haveDerivatives_ ? tips(at.answer.offsets) : jacobians(at.answer.offsets)))
            return std::nullopt;
        haveDerivatives_ = true;
        const Point anchor = at.answer.offsets;
        anchorX_ = X_;
        anchorY_ = Y_;
        anchorZ_ = Z_;
        bool settled = false;
        for (; iteration < MostIterations && !settled; ++iteration) {
            predict(anchor, at.answer.offsets);
            const double now = cost(at.answer.centre);
            Matrix6 H;
            Vector6 g;
            if (!normalEquations(X_, Y_, Z_, D_, at.answer.centre, radius_, H, g))
                return std::nullopt;
            // Damped steps until one lowers the cost; where none does, at any damping, the cost is least.
            for (;;) {
                Matrix6 damped = H;
                for (int i = 0; i < 6; ++i)
                    damped(i, i) += lambda * std::max(H(i, i), 1e-12);
                const Vector6 step = damped.ldlt().solve(-g);
                if (!step.allFinite())
                    return std::nullopt;
                const bool small = step.cwiseAbs().maxCoeff() < SettledStep;
                Answer next = at.answer;
                for (size_t i = 0; i < 3; ++i) {
                    next.offsets[i] += step(static_cast<Eigen::Index>(i));
                    next.centre[i] += step(static_cast<Eigen::Index>(i + 3));
                }
                predict(anchor, next.offsets);
                const double after = cost(next.centre);
                if (after <= now) {
                    at.answer = next;
                    lambda = std::max(lambda / 10, 1e-12);
                    settled = small || after == now;
                    break;
                }
                if (small) {
                    settled = true;
                    break;
                }
                lambda *= 10;
                if (lambda > 1e12)
                    return at;
            }
        }
        if (!settled)
            break;
        // Settled on the tips predicted from the anchor: where the offsets moved so little that
        // the prediction is exact, the fit has settled on the model's own tips.
        double moved = 0;
        for (size_t i = 0; i < 3; ++i)
            moved = std::max(moved, std::abs(at.answer.offsets[i] - anchor[i]));
        if (moved < PredictedMove) {
            at.settled = true;
            return at;
        }
    }
    return at;
}

std::optional<double> CalibrationFit::Deviation(const Answer& answer)
{
    if (n_ == 0 || !tips(answer.offsets))
        return std::nullopt;
    return std::sqrt(cost(answer.centre) / static_cast<double>(n_));
}

std::optional<CalibrationFit::Point> CalibrationFit::StartingCentre(const Point& offsets)
{
    if (n_ == 0 || !tips(offsets))
        return std::nullopt;
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (size_t k = 0; k < n_; ++k)
        mean += Eigen::Vector3d(X_[k], Y_[k], Z_[k]);
    mean /= static_cast<double>(n_);
    if (radius_ == 0)
        return Point{mean.x(), mean.y(), mean.z()};
    // |t - m|^2 = 2 (c - m).(t - m) + b, linear in c - m and b.
    Eigen::Matrix4d H = Eigen::Matrix4d::Zero();
    Eigen::Vector4d g = Eigen::Vector4d::Zero();
    for (size_t k = 0; k < n_; ++k) {
        const Eigen::Vector3d t = Eigen::Vector3d(X_[k], Y_[k], Z_[k]) - mean;
        Eigen::Vector4d a;
        a << 2 * t, 1;
        H += a * a.transpose();
        g += a * t.squaredNorm();
    }
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix4d> eigen(H);
    const Eigen::Vector4d values = eigen.eigenvalues();
    if (!(values(0) > 1e-9 * values(3)))
        return std::nullopt;
    const Eigen::Vector4d solution = eigen.eigenvectors() *
                                     (values.cwiseInverse().asDiagonal() * (eigen.eigenvectors().transpose() * g));
    const Eigen::Vector3d c = mean + solution.head<3>();
    if (!c.allFinite())
        return std::nullopt;
    return Point{c.x(), c.y(), c.z()};
}

double CalibrationFit::Gain(const Answer& answer)
{
    constexpr double Free = std::numeric_limits<double>::infinity();
    Matrix6 H;
    Vector6 g;
    // The derivatives of the fits serve here too where they were taken: over the millimetres between
    // a fit's start and its answer they change by far less than the gain's margin to its limit.
    if (n_ == 0 || !(haveDerivatives_ ? tips(answer.offsets) : jacobians(answer.offsets)) ||
        !normalEquations(X_, Y_, Z_, D_, answer.centre, radius_, H, g))
        return Free;
    haveDerivatives_ = true;
    // The offsets move by P H^-1 A^T e for errors e of the tips; its largest singular value over
    // |e| = sqrt(n) (a root-mean-square of 1) is sqrt(n * largest eigenvalue of P H^-1 P^T).
    const Eigen::SelfAdjointEigenSolver<Matrix6> eigen(H);
    if (eigen.info() != Eigen::Success)
        return Free;
    const Vector6 values = eigen.eigenvalues();
    if (!(values(0) > values(5) * 1e-14))
        return Free;
    const Matrix6 inverse = eigen.eigenvectors() * values.cwiseInverse().asDiagonal() * eigen.eigenvectors().transpose();
    const Eigen::Matrix3d offsets = inverse.topLeftCorner<3, 3>();
    const double largest = Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(offsets, Eigen::EigenvaluesOnly).eigenvalues()(2);
    const double gain = std::sqrt(static_cast<double>(n_) * std::max(0.0, largest));
    return std::isfinite(gain) ? gain : Free;
}

CalibrationFit::Answer CalibrationFit::Settle(CalibrationSearch& search, double radius, const Answer& searched,
                                              const Point& stored, const Measure& deviation)
{
    RequireReadings(search.DistinctReadings(), radius);
    CalibrationFit fit(search, radius);
    Answer best = searched;
    double least = deviation(searched);
    // The gain is judged at the least deviation found, also where the fit did not settle: a fit
    // that drifts along a valley of equal deviation without end finds readings that do not
    // determine the offsets.
    Answer lowest = best;
    double lowestDeviation = least;
    std::vector<Answer> starts{searched};
    for (const Point& offsets : {searched.offsets, stored})
        if (const std::optional<Point> centre = fit.StartingCentre(offsets))
            starts.push_back({offsets, *centre});
    for (const Answer& start : starts) {
        const std::optional<Refined> refined = fit.Refine(start.offsets, start.centre);
        if (!refined)
            continue;
        const double d = deviation(refined->answer);
        if (refined->settled && d < least) {
            least = d;
            best = refined->answer;
        }
        if (d < lowestDeviation) {
            lowestDeviation = d;
            lowest = refined->answer;
        }
    }
    const double gain = std::max(fit.Gain(best), lowestDeviation < least ? fit.Gain(lowest) : 0.0);
    if (gain <= MostGain)
        return best;
    // Ball centres at one point of a sphere fit a cone: the readings then say nothing of the sphere.
    bool oneSpot = false;
    if (radius > 0) {
        CalibrationFit cone(search, 0);
        if (const std::optional<Point> centre = cone.StartingCentre(stored))
            if (const std::optional<Refined> point = cone.Refine(stored, *centre))
                if (const std::optional<double> spread = cone.Deviation(point->answer))
                    oneSpot = *spread < OneSpot * radius;
    }
    RequireGain(gain, oneSpot);
    return best;
}

void CalibrationFit::RequireReadings(size_t distinct, double radius)
{
    // Each reading gives one equation on a sphere (its distance), three on a cone (its point); the
    // six unknowns (offsets and centre) need four more than themselves, or the few readings fit
    // offsets far from the true ones exactly.
    const size_t least = radius > 0 ? LeastEquations : (LeastEquations + 2) / 3;
    if (distinct >= least)
        return;
    throw RunTimeError(err::Undetermined,
                       "the points hold only " + std::to_string(distinct) +
                           " different readings of the arm (at least " + std::to_string(least) +
                           " are needed), so they cannot tell the probe's offsets. Touch the " +
                           (radius > 0 ? "sphere" : "cone") + " at more points.");
}

void CalibrationFit::RequireGain(double gain, bool oneSpot)
{
    if (gain <= MostGain)
        return;
    if (oneSpot)
        throw RunTimeError(err::Undetermined,
                           "the touches lie at one spot of the sphere, so they cannot tell the probe's offsets: "
                           "offsets that move every ball centre by the sphere's radius fit them as well. Touch the "
                           "sphere at points spread over it, or choose the cone.");
    const std::string how = std::isfinite(gain) ? "could move the offsets by " +
                                                      FormatFixedNumber(gain * 0.01, "#0.00", ".") + " mm"
                                                : "could move the offsets by any distance";
    throw RunTimeError(err::Undetermined,
                       "the probe turned too little between the readings for them to tell its offsets: an error "
                       "of 0.01 mm in them " +
                           how + ". Touch the sphere (or the cone) from more directions, turning the probe further.");
}

}  // namespace orvix
