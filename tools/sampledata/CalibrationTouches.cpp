/*
 * Finds joint counters that put the probe ball centre at chosen points, using the kinematic model.
 * `tip` loads the probe offsets and six counters into the model and reads back the ball centre.
 * `solve` runs Newton steps on the three joints in `solved_`. `reach` and `onShell` then turn the
 * counters into whole pulses in two different ways. `shellTouches` places targets on rings and
 * calls one of these per target. Every `tip` call rewrites the shared model's probe 1 and
 * counters, so the methods depend on that model state.
 */
#include "CalibrationTouches.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "kinematics/CMathModel.h"

namespace orvix {

CalibrationTouches::CalibrationTouches(CMathModel& model, Point probe, double difference, double limit,
                                       std::array<size_t, 3> solved)
    : model_(model), probe_(probe), difference_(difference), limit_(limit), solved_(solved)
{
}

CalibrationTouches::Point CalibrationTouches::tip(const Counts& counts)
{
    // Probe entry 1 of the model is overwritten with `probe_` on every call, whatever it held
    // before.
    model_.setProbeSel(1);
    model_.setProbeX(1, probe_[0]);
    model_.setProbeY(1, probe_[1]);
    model_.setProbeZ(1, probe_[2]);
    // The model numbers counters 1 to 6, while `counts` is indexed 0 to 5.
    for (int16_t i = 1; i <= 6; ++i)
        model_.setImpulsi(i, counts[static_cast<size_t>(i - 1)]);
    model_.CalcXYZ();
    return {model_.XYZ(1), model_.XYZ(2), model_.XYZ(3)};
}

bool CalibrationTouches::solve(Counts& counts, const Point& target)
{
    // After 200 iterations without convergence the loop ends and the method still returns true,
    // leaving the check to the caller.
    for (int iteration = 0; iteration < 200; ++iteration) {
        const auto q = tip(counts);
        const double f[3] = {q[0] - target[0], q[1] - target[1], q[2] - target[2]};
        // Converged when the summed absolute error of x, y and z falls below 1e-9.
        if (std::abs(f[0]) + std::abs(f[1]) + std::abs(f[2]) < 1e-9)
            return true;
        double J[3][3];
        // Each Jacobian column comes from a forward difference on one solved joint, so one
        // iteration costs four `tip` calls.
        for (int j = 0; j < 3; ++j) {
            auto moved = counts;
            moved[solved_[static_cast<size_t>(j)]] += difference_;
            const auto qj = tip(moved);
            for (int r = 0; r < 3; ++r)
                J[r][j] = (qj[static_cast<size_t>(r)] - q[static_cast<size_t>(r)]) / difference_;
        }
        const double det = J[0][0] * (J[1][1] * J[2][2] - J[1][2] * J[2][1]) -
                           J[0][1] * (J[1][0] * J[2][2] - J[1][2] * J[2][0]) +
                           J[0][2] * (J[1][0] * J[2][1] - J[1][1] * J[2][0]);
        // A near-singular Jacobian returns false, and `counts` keeps the steps already applied.
        if (std::abs(det) < 1e-18)
            return false;
        // Cramer's rule: column j is replaced by the residual, and the determinant ratio gives the
        // Newton step for joint j. A step of 1500 with `limit_` 800 moves the joint by only 800.
        for (int j = 0; j < 3; ++j) {
            double M[3][3];
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    M[r][c] = c == j ? f[r] : J[r][c];
            const double dj =
                (M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) - M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
                 M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0])) /
                det;
            // Small steps keep the solution on the branch it starts from.
            counts[solved_[static_cast<size_t>(j)]] -= std::clamp(dj, -limit_, limit_);
        }
    }
    return true;  // as near as it got; the caller checks the whole-pulse tip
}

bool CalibrationTouches::reach(Counts& counts, const Point& target)
{
    if (!solve(counts, target))
        return false;
    // All six counters are rounded, not just the solved ones.
    for (auto& c : counts)
        c = std::nearbyint(c);
    const auto q = tip(counts);
    return std::hypot(q[0] - target[0], q[1] - target[1], q[2] - target[2]) < 1e-3;
}

bool CalibrationTouches::onShell(Counts& counts, const Point& centre, double radius)
{
    // The search window starts two pulses below each rounded counter. For example, 100.4 rounds to
    // 100, so trials run from 98 to 102.
    Counts base;
    for (size_t j = 0; j < 6; ++j)
        base[j] = std::nearbyint(counts[j]) - 2;
    Counts best = base;
    double bestError = INFINITY;
    Counts trial;
    // The 15625 combinations read `combination` as six base-5 digits, one offset per counter.
    // Because the comparison is strict, the first of several equal errors is kept.
    for (int combination = 0; combination < 5 * 5 * 5 * 5 * 5 * 5; ++combination) {
        int rest = combination;
        for (size_t j = 0; j < 6; ++j, rest /= 5)
            trial[j] = base[j] + rest % 5;
        const auto q = tip(trial);
        const double error = std::abs(std::hypot(q[0] - centre[0], q[1] - centre[1], q[2] - centre[2]) - radius);
        if (error < bestError) {
            bestError = error;
            best = trial;
        }
    }
    // `counts` is replaced by the best trial even when the method returns false.
    counts = best;
    // Whole pulses put a point on a shell far more closely than at a given point.
    return bestError < (radius > 0 ? 0.002 : 0.02);
}

std::vector<CalibrationTouches::Counts> CalibrationTouches::shellTouches(const Counts& home, const Shell& shell,
                                                                         int rings, int perRing, const Counts& spread,
                                                                         unsigned seed, Rounding rounding)
{
    std::mt19937 random(seed);
    std::vector<Counts> touches;
    for (int ring = 0; ring < rings; ++ring) {
        // Rings are spaced evenly in polar angle; for example, 0.3 to 1.3 with three rings gives
        // 0.3, 0.8 and 1.3.
        const double theta = rings == 1 ? (shell.firstPolar + shell.lastPolar) / 2
                                        : shell.firstPolar + (shell.lastPolar - shell.firstPolar) * ring / (rings - 1);
        for (int a = 0; a < perRing; ++a) {
            // Adding `theta` to `phi` staggers the touches of one ring against the next.
            const double phi = a * 2 * M_PI / perRing + theta;
            const Point target{shell.centre[0] + shell.radius * std::sin(theta) * std::cos(phi),
                               shell.centre[1] + shell.radius * std::sin(theta) * std::sin(phi),
                               shell.centre[2] + shell.radius * std::cos(theta)};
            Counts counts = home;
            bool reached = false;
            // Each attempt restarts from `home` and draws new unsolved counters, so the results
            // depend on both the seed and the order of the targets.
            for (int attempt = 0; attempt < 10 && !reached; ++attempt) {
                counts = home;
                for (size_t j = 0; j < 6; ++j)
                    if (std::find(solved_.begin(), solved_.end(), j) == solved_.end())
                        counts[j] = std::nearbyint(
                            home[j] + std::uniform_real_distribution<double>(-spread[j], spread[j])(random));
                if (rounding == Rounding::Nearest)
                    reached = reach(counts, target);
                else
                    reached = solve(counts, target) && onShell(counts, shell.centre, shell.radius);
            }
            // Targets that are never reached are dropped, so the result can hold fewer than
            // `rings` times `perRing` touches.
            if (reached)
                touches.push_back(counts);
        }
    }
    return touches;
}

}  // namespace orvix
