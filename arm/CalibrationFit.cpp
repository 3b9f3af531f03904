#include "arm/CalibrationFit.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <tuple>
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
// The iterations of one start of the fit, each start its own: sets that determine the offsets
// settle in a few from a start near the answer, in more from one some tens of millimetres away or
// with a touch that slipped (the fit then converges only linearly); a fit that has not settled in
// these drifts along a valley of equal deviation.
constexpr int MostIterations = 60;
// The anchors of one start: the second anchor's fit hardly moves, the third's not at all.
constexpr int MostAnchors = 5;
// The fit has settled where an accepted step lowers the sum of squared errors by less than this
// part of it, or moves no unknown by more than StepPart of the unknowns' size: below both the
// answer moves by far less than a micrometre, and the rounding of the tips takes over.
constexpr double DecreasePart = 1e-12;
constexpr double StepPart = 1e-13;
// A move of the offsets this small from the anchor (in millimetres) leaves the predicted tips
// exact: what bends them is of the second order in the move, far below their rounding.
constexpr double PredictedMove = 1e-6;
// Fits that end this near each other (mm, offsets and centre) have found the same least: only
// the first of them, in the order of their deviation, is refined on the model's tips.
constexpr double SameAnswer = 1e-4;
// Fits whose deviation on the predicted tips is more than this many times the least (plus the
// rounding's share) lie in another valley, far above the least: they are not refined further.
constexpr double ClearlyWorse = 4;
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



double CalibrationFit::cost(const Point& centre) const { return costAt(centre, radius_); }

namespace {
using Rows = Eigen::Matrix<double, 3, 6>;

// The rows of the Jacobian of reading k's errors by (offsets, centre), and the errors: one row (the
// radial error) on a sphere, three (the distance's coordinates) at a point. None where the tip lies
// on a sphere's centre (its radial error has no direction).
template <typename Tips, typename Derivatives>
int errorRows(const Tips& X, const Tips& Y, const Tips& Z, const Derivatives& D, const CalibrationFit::Point& c,
              double radius, size_t k, Rows& A, Eigen::Vector3d& e)
{
    Eigen::Matrix3d J;  // J(r, i): coordinate r of tip k by offset i
    for (int i = 0; i < 3; ++i)
        for (int r = 0; r < 3; ++r)
            J(r, i) = D[static_cast<size_t>(i)][static_cast<size_t>(r)][k];
    const Eigen::Vector3d v(X[k] - c[0], Y[k] - c[1], Z[k] - c[2]);
    if (radius > 0) {
        const double distance = v.norm();
        if (!(distance > 0))
            return 0;
        const Eigen::Vector3d u = v / distance;
        A.row(0).head<3>() = (J.transpose() * u).transpose();
        A.row(0).tail<3>() = -u.transpose();
        e(0) = distance - radius;
        return 1;
    }
    A.leftCols<3>() = J;
    A.rightCols<3>() = -Eigen::Matrix3d::Identity();
    e = v;
    return 3;
}

// The normal equations of the fit at the tips and derivatives given, over the readings `which`
// (every reading where none are given): H = A^T A and g = A^T r for the Jacobian A of the errors
// r by (offsets, centre). False where a tip lies on a sphere's centre.
template <typename Tips, typename Derivatives>
bool normalEquations(const Tips& X, const Tips& Y, const Tips& Z, const Derivatives& D, const CalibrationFit::Point& c,
                     double radius, Matrix6& H, Vector6& g, const std::vector<size_t>* which = nullptr)
{
    H.setZero();
    g.setZero();
    const size_t count = which ? which->size() : X.size();
    Rows A;
    Eigen::Vector3d e;
    for (size_t j = 0; j < count; ++j) {
        const size_t k = which ? (*which)[j] : j;
        const int rows = errorRows(X, Y, Z, D, c, radius, k, A, e);
        if (rows == 0)
            return false;
        if (rows == 1) {
            const Vector6 a = A.row(0).transpose();
            H.selfadjointView<Eigen::Lower>().rankUpdate(a);
            g += a * e(0);
        } else {
            H.selfadjointView<Eigen::Lower>().rankUpdate(A.transpose());
            g += A.transpose() * e;
        }
    }
    H = H.selfadjointView<Eigen::Lower>();
    return H.allFinite() && g.allFinite();
}

constexpr double Free = std::numeric_limits<double>::infinity();

// The largest eigenvalue of the offsets' block of H^-1: the square of how far the offsets move
// for a unit error vector at worst. Infinity where H leaves a direction free.
double offsetsVariance(const Matrix6& H)
{
    const Eigen::SelfAdjointEigenSolver<Matrix6> eigen(H);
    if (eigen.info() != Eigen::Success)
        return Free;
    const Vector6 values = eigen.eigenvalues();
    if (!(values(0) > values(5) * 1e-14))
        return Free;
    const Matrix6 inverse = eigen.eigenvectors() * values.cwiseInverse().asDiagonal() * eigen.eigenvectors().transpose();
    const Eigen::Matrix3d offsets = inverse.topLeftCorner<3, 3>();
    const double largest =
        Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(offsets, Eigen::EigenvaluesOnly).eigenvalues()(2);
    return std::isfinite(largest) ? std::max(0.0, largest) : Free;
}

// The offsets move by P H^-1 A^T e for errors e of the tips; its largest singular value over
// |e| = sqrt(n) (a root-mean-square of 1) is sqrt(n * largest eigenvalue of P H^-1 P^T).
double gainOf(const Matrix6& H, size_t n)
{
    const double gain = std::sqrt(static_cast<double>(n) * offsetsVariance(H));
    return std::isfinite(gain) ? gain : Free;
}

double farthestOf(const CalibrationFit::Point& a, const CalibrationFit::Point& b)
{
    double d = 0;
    for (size_t i = 0; i < 3; ++i)
        d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}
}  // namespace

double CalibrationFit::costAt(const Point& centre, double radius) const
{
    double sum = 0;
    for (size_t k = 0; k < n_; ++k) {
        const double dx = X_[k] - centre[0], dy = Y_[k] - centre[1], dz = Z_[k] - centre[2];
        if (radius > 0) {
            const double r = std::sqrt(dx * dx + dy * dy + dz * dz) - radius;
            sum += r * r;
        } else {
            sum += dx * dx + dy * dy + dz * dz;
        }
    }
    return sum;
}

bool CalibrationFit::anchorAt(const Point& offsets)
{
    // The tips' derivatives by the offsets hardly change over millimetres of the offsets: they
    // are taken once for every fit of this set and its judgement.
    if (!(haveDerivatives_ ? tips(offsets) : jacobians(offsets)))
        return false;
    haveDerivatives_ = true;
    anchor_ = offsets;
    anchorX_ = X_;
    anchorY_ = Y_;
    anchorZ_ = Z_;
    return true;
}

void CalibrationFit::predict(const Point& offsets)
{
    tipsOf_.reset();
    const double d0 = offsets[0] - anchor_[0], d1 = offsets[1] - anchor_[1], d2 = offsets[2] - anchor_[2];
    for (size_t k = 0; k < n_; ++k) {
        X_[k] = anchorX_[k] + D_[0][0][k] * d0 + D_[1][0][k] * d1 + D_[2][0][k] * d2;
        Y_[k] = anchorY_[k] + D_[0][1][k] * d0 + D_[1][1][k] * d1 + D_[2][1][k] * d2;
        Z_[k] = anchorZ_[k] + D_[0][2][k] * d0 + D_[1][2][k] * d1 + D_[2][2][k] * d2;
    }
}

std::optional<CalibrationFit::Refined> CalibrationFit::descend(const Answer& start, int iterations)
{
    Refined at{start, false};
    double lambda = 1e-3;
    predict(at.answer.offsets);
    double now = cost(at.answer.centre);
    for (int iteration = 0; iteration < iterations && !at.settled; ++iteration) {
        Matrix6 H;
        Vector6 g;
        if (!normalEquations(X_, Y_, Z_, D_, at.answer.centre, radius_, H, g) || !std::isfinite(now))
            return std::nullopt;
        double size = 1;
        for (size_t i = 0; i < 3; ++i)
            size = std::max({size, std::abs(at.answer.offsets[i]), std::abs(at.answer.centre[i])});
        // Damped steps until one lowers the cost; where none does, at any damping, the cost is least.
        for (;;) {
            Matrix6 damped = H;
            for (int i = 0; i < 6; ++i)
                damped(i, i) += lambda * std::max(H(i, i), 1e-12);
            const Vector6 step = damped.ldlt().solve(-g);
            if (!step.allFinite())
                return std::nullopt;
            const bool small = step.cwiseAbs().maxCoeff() <= StepPart * size;
            Answer next = at.answer;
            for (size_t i = 0; i < 3; ++i) {
                next.offsets[i] += step(static_cast<Eigen::Index>(i));
                next.centre[i] += step(static_cast<Eigen::Index>(i + 3));
            }
            predict(next.offsets);
            const double after = cost(next.centre);
            if (after <= now) {
                at.answer = next;
                lambda = std::max(lambda / 10, 1e-12);
                at.settled = small || now - after <= DecreasePart * now;
                now = after;
                break;
            }
            if (small || lambda > 1e12) {
                at.settled = true;
                predict(at.answer.offsets);
                break;
            }
            lambda *= 10;
        }
    }
    return at;
}

std::optional<CalibrationFit::Refined> CalibrationFit::Refine(const Point& offsets, const Point& centre)
{
    if (n_ == 0)
        return std::nullopt;
    Refined at{{offsets, centre}, false};
    // The model computes the tips at an anchor; the fit then runs on the tips that the derivatives
    // predict from there, and asks the model again at its answer. The tips depend on the offsets
    // almost linearly, so the second anchor's fit hardly moves, and the third's not at all.
    for (int anchors = 0; anchors < MostAnchors; ++anchors) {
        if (!anchorAt(at.answer.offsets))
            return std::nullopt;
        const std::optional<Refined> next = descend(at.answer, MostIterations);
        if (!next)
            return std::nullopt;
        at.answer = next->answer;
        if (!next->settled)
            return at;
        // Settled on the tips predicted from the anchor: where the offsets moved so little that
        // the prediction is exact, the fit has settled on the model's own tips.
        if (farthestOf(at.answer.offsets, anchor_) < PredictedMove) {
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

std::optional<CalibrationFit::Point> CalibrationFit::predictedCentre(const Point& offsets)
{
    predict(offsets);
    return centreOfTips();
}

std::optional<CalibrationFit::Point> CalibrationFit::centreOfTips() const
{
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

std::optional<CalibrationFit::Answer> CalibrationFit::pivot()
{
    // Every ball centre at one point is linear in the offsets and the point: one Gauss-Newton step
    // on the tips predicted from the anchor solves it, from any start.
    predict(anchor_);
    Answer start{anchor_, {0, 0, 0}};
    for (size_t k = 0; k < n_; ++k) {
        start.centre[0] += X_[k] / static_cast<double>(n_);
        start.centre[1] += Y_[k] / static_cast<double>(n_);
        start.centre[2] += Z_[k] / static_cast<double>(n_);
    }
    Matrix6 H;
    Vector6 g;
    if (!normalEquations(X_, Y_, Z_, D_, start.centre, 0, H, g) || !std::isfinite(offsetsVariance(H)))
        return std::nullopt;
    const Vector6 step = H.ldlt().solve(-g);
    if (!step.allFinite())
        return std::nullopt;
    for (size_t i = 0; i < 3; ++i) {
        start.offsets[i] += step(static_cast<Eigen::Index>(i));
        start.centre[i] += step(static_cast<Eigen::Index>(i + 3));
    }
    return start;
}

double CalibrationFit::coneGain()
{
    // The cone's equations depend on the tips' derivatives alone, not on where the tips lie.
    predict(anchor_);
    Matrix6 H;
    Vector6 g;
    if (!normalEquations(X_, Y_, Z_, D_, Point{0, 0, 0}, 0, H, g))
        return Free;
    return gainOf(H, n_);
}

double CalibrationFit::Gain(const Answer& answer)
{
    Matrix6 H;
    Vector6 g;
    // The derivatives of the fits serve here too where they were taken: over the millimetres between
    // a fit's start and its answer they change by far less than the gain's margin to its limit.
    if (n_ == 0 || !(haveDerivatives_ ? tips(answer.offsets) : jacobians(answer.offsets)) ||
        !normalEquations(X_, Y_, Z_, D_, answer.centre, radius_, H, g))
        return Free;
    haveDerivatives_ = true;
    return gainOf(H, n_);
}

std::optional<CalibrationFit::Certainty> CalibrationFit::Judge(const Answer& answer)
{
    Certainty certainty;
    certainty.gain = Gain(answer);
    certainty.uncertainty = Free;
    if (!std::isfinite(certainty.gain))
        return certainty;
    // Gain left the model's tips of the answer in X_, Y_, Z_.
    const std::vector<size_t> distinct = search_.FirstOfEachReading();
    Matrix6 H;
    Vector6 g;
    if (!normalEquations(X_, Y_, Z_, D_, answer.centre, radius_, H, g, &distinct))
        return std::nullopt;
    // How far each reading lies from the fit of the others (its error over one less its leverage):
    // a touch that slipped pulls the fit towards itself, so that its own error understates it.
    const Eigen::SelfAdjointEigenSolver<Matrix6> eigen(H);
    const Vector6 values = eigen.eigenvalues();
    const bool invertible = eigen.info() == Eigen::Success && values(0) > values(5) * 1e-14;
    const Matrix6 inverse = invertible ? Matrix6(eigen.eigenvectors() * values.cwiseInverse().asDiagonal() *
                                                 eigen.eigenvectors().transpose())
                                       : Matrix6::Zero();
    double squares = 0;
    Rows A;
    Eigen::Vector3d e;
    for (const size_t k : distinct) {
        const int rows = errorRows(X_, Y_, Z_, D_, answer.centre, radius_, k, A, e);
        double distance = 0;
        if (rows == 1) {
            squares += e(0) * e(0);
            const double leverage = A.row(0) * inverse * A.row(0).transpose();
            // A reading that alone fixes a direction of the fit (leverage 1) is told by its own error.
            distance = std::abs(e(0)) / std::max(1 - leverage, 1e-6);
        } else if (rows == 3) {
            squares += e.squaredNorm();
            const Eigen::Matrix3d rest = Eigen::Matrix3d::Identity() - A * inverse * A.transpose();
            const Eigen::Vector3d deleted = rest.ldlt().solve(e);
            distance = deleted.allFinite() ? deleted.norm() : e.norm();
        }
        if (distance > certainty.distance) {
            certainty.distance = distance;
            certainty.farthest = k;
        }
    }
    const size_t equations = (radius_ > 0 ? 1 : 3) * distinct.size();
    if (equations <= 6)
        return certainty;
    const double sigma = std::sqrt(squares / static_cast<double>(equations - 6));
    certainty.uncertainty = sigma > 0 ? sigma * std::sqrt(offsetsVariance(H)) : 0;
    if (std::isnan(certainty.uncertainty))
        certainty.uncertainty = Free;
    return certainty;
}

// A fit's end on the tips predicted from the first anchor, and its sum of squared errors there.
struct CalibrationFit::Candidate {
    Answer answer;
    double cost;
};

CalibrationFit::Answer CalibrationFit::Settle(CalibrationSearch& search, double radius, const Answer& searched,
                                              const Point& stored)
{
    RequireReadings(search.Size(), search.DistinctReadings(), radius);
    CalibrationFit fit(search, radius);
    const size_t n = fit.n_;
    // Every start runs on the tips predicted from the search's answer: the tips depend on the
    // offsets almost linearly, so the fits end at the leasts of the model's tips to within
    // micrometres, and the model is asked again only about the ends worth refining.
    std::vector<Candidate> ends;
    std::optional<Answer> pivot;
    double pivotSpread = Free;
    if (n > 0 && fit.anchorAt(searched.offsets)) {
        std::vector<Answer> starts{searched};
        std::vector<Point> from{searched.offsets, stored};
        pivot = fit.pivot();
        if (pivot) {
            fit.predict(pivot->offsets);
            pivotSpread = std::sqrt(fit.costAt(pivot->centre, 0) / static_cast<double>(n));
            if (radius > 0) {
                // The ball centres at one point lie a sphere's radius (and the ball's) along the
                // probe from where they touch, on either side of the sphere.
                from.push_back(pivot->offsets);
                const Eigen::Vector3d along(pivot->offsets[0], pivot->offsets[1], pivot->offsets[2]);
                if (along.norm() > 0)
                    for (const double side : {-1.0, 1.0}) {
                        const Eigen::Vector3d o = along + side * radius * along.normalized();
                        from.push_back({o.x(), o.y(), o.z()});
                    }
            } else {
                starts.push_back(*pivot);
            }
        }
        for (const Point& offsets : from)
            if (const std::optional<Point> centre = fit.predictedCentre(offsets))
                starts.push_back({offsets, *centre});
        for (const Answer& start : starts)
            if (const std::optional<Refined> end = fit.descend(start, MostIterations)) {
                fit.predict(end->answer.offsets);
                const double cost = fit.cost(end->answer.centre);
                if (std::isfinite(cost))
                    ends.push_back({end->answer, cost});
            }
    }
    // In the order of their deviation, then of the offsets and the centre: the answer does not
    // depend on the order of the starts.
    std::sort(ends.begin(), ends.end(), [](const Candidate& a, const Candidate& b) {
        return std::tie(a.cost, a.answer.offsets, a.answer.centre) < std::tie(b.cost, b.answer.offsets, b.answer.centre);
    });
    std::optional<Candidate> best, lowest;
    std::vector<Answer> refined;
    // A micrometre of root-mean-square error: below it the deviations are the tips' rounding.
    const double rounding = static_cast<double>(n) * 1e-12;
    for (const Candidate& end : ends) {
        if (end.cost > ClearlyWorse * ends.front().cost + rounding)
            break;
        const bool same = std::any_of(refined.begin(), refined.end(), [&](const Answer& a) {
            return std::max(farthestOf(a.offsets, end.answer.offsets), farthestOf(a.centre, end.answer.centre)) <
                   SameAnswer;
        });
        if (same)
            continue;
        refined.push_back(end.answer);
        const std::optional<Refined> settled = fit.Refine(end.answer.offsets, end.answer.centre);
        if (!settled)
            continue;
        // The answer moved by less than PredictedMove from the last anchor: its predicted tips are the model's.
        fit.predict(settled->answer.offsets);
        const Candidate at{settled->answer, fit.cost(settled->answer.centre)};
        if (!std::isfinite(at.cost))
            continue;
        if (settled->settled && (!best || at.cost < best->cost))
            best = at;
        if (!lowest || at.cost < lowest->cost)
            lowest = at;
    }
    const Answer answer = best ? best->answer : searched;
    std::optional<Certainty> certainty = fit.Judge(answer);
    double gain = certainty ? certainty->gain : Free;
    // The gain is judged at the least deviation found too, where no fit settled there: a fit that
    // drifts along a valley of equal deviation without end finds readings that do not determine
    // the offsets.
    if (lowest && (!best || lowest->cost < best->cost))
        gain = std::max(gain, fit.Gain(lowest->answer));
    if (gain > MostGain) {
        // Ball centres at one point of a sphere fit a cone: the readings then say nothing of the sphere.
        const bool oneSpot = radius > 0 && pivotSpread < OneSpot * radius;
        const bool turnedEnough = radius > 0 && fit.haveDerivatives_ && fit.coneGain() <= MostGain;
        RequireGain(gain, oneSpot, turnedEnough);
    }
    if (certainty)
        RequireCertainty(*certainty);
    return answer;
}

void CalibrationFit::RequireReadings(size_t points, size_t distinct, double radius)
{
    // Each reading gives one equation on a sphere (its distance), three on a cone (its point); the
    // six unknowns (offsets and centre) need four more than themselves, or the few readings fit
    // offsets far from the true ones exactly.
    const size_t least = radius > 0 ? LeastEquations : (LeastEquations + 2) / 3;
    if (distinct >= least)
        return;
    const std::string where = radius > 0 ? "sphere" : "cone";
    throw RunTimeError(err::Undetermined,
                       "the " + std::to_string(points) + " points hold only " + std::to_string(distinct) +
                           " different readings of the arm (the " + where + " needs at least " +
                           std::to_string(least) +
                           "; points taken while the arm rests repeat one reading), so they cannot tell the probe's "
                           "offsets. Touch the " +
                           where + " at more places, moving the arm between the points.");
}

void CalibrationFit::RequireGain(double gain, bool oneSpot, bool turnedEnough)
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
    if (turnedEnough)
        throw RunTimeError(err::Undetermined,
                           "the touches cover too little of the sphere for the directions the probe took, so they "
                           "cannot tell its offsets: an error of 0.01 mm in them " +
                               how +
                               ". Touch the sphere over more of its surface, farther down its sides, or choose the "
                               "cone.");
    throw RunTimeError(err::Undetermined,
                       "the probe turned too little between the readings for them to tell its offsets: an error "
                       "of 0.01 mm in them " +
                           how + ". Touch the sphere (or the cone) from more directions, turning the probe further.");
}

void CalibrationFit::RequireCertainty(const Certainty& certainty)
{
    if (certainty.uncertainty <= MostUncertainty)
        return;
    const std::string uncertain = std::isfinite(certainty.uncertainty)
                                      ? "by " + FormatFixedNumber(certainty.uncertainty, "#0.000", ".") + " mm"
                                      : "by any distance";
    throw RunTimeError(err::Undetermined,
                       "the readings scatter too much to tell the probe's offsets: they leave them uncertain " +
                           uncertain + " (at most " + FormatFixedNumber(MostUncertainty, "#0.0##", ".") +
                           " mm is offered). Point " + std::to_string(certainty.farthest + 1) +
                           " (in the order collected) lies farthest from the fit of the others, " +
                           FormatFixedNumber(certainty.distance, "#0.000", ".") +
                           " mm off: a touch that slipped is the usual cause. Touch again, holding the probe "
                           "steady against the sphere (or in the cone).");
}

}  // namespace orvix
