#include "SyntheticTouches.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "arm/CArm.h"
#include "kinematics/CMathModel.h"

namespace orvix::test {

void SyntheticTouches::memorise(CMathModel& model, CArm& arm, const std::vector<Counts>& touches,
                                const std::array<double, 3>& offsets, double diameter)
{
    for (const Counts& c : touches) {
        for (int16_t i = 1; i <= 6; ++i)
            model.setImpulsi(i, c[static_cast<size_t>(i - 1)]);
        model.setProbeX(1, offsets[0]);
        model.setProbeY(1, offsets[1]);
        model.setProbeZ(1, offsets[2]);
        model.setDiamProbe(1, diameter);
        arm.MemoCalibPoint();
    }
}

Calibration SyntheticTouches::arm()
{
    Calibration c;
    const double k0[] = {0, 40, 60, 250, 300, 30};
    const double k1[] = {20, 0, 35, 0, 0, 180};
    const double tilt[] = {0, 90, 90, 90, 0, 90};
    for (int m = 1; m <= 6; ++m) {
        c.setSlot(m, 0, k0[m - 1]);
        c.setSlot(m, 1, k1[m - 1]);
        c.setSlot(m, 2, tilt[m - 1]);
    }
    return c;
}

SyntheticTouches::SyntheticTouches(CMathModel& model, std::array<double, 3> probe) : model_(model), probe_(probe) {}

std::array<double, 3> SyntheticTouches::tip(const Counts& counts)
{
    model_.setProbeSel(1);
    model_.setProbeX(1, probe_[0]);
    model_.setProbeY(1, probe_[1]);
    model_.setProbeZ(1, probe_[2]);
    for (int16_t i = 1; i <= 6; ++i)
        model_.setImpulsi(i, counts[static_cast<size_t>(i - 1)]);
    model_.CalcXYZ();
    return {model_.XYZ(1), model_.XYZ(2), model_.XYZ(3)};
}

bool SyntheticTouches::reach(Counts& counts, const std::array<double, 3>& target)
{
    for (int iteration = 0; iteration < 200; ++iteration) {
        const auto q = tip(counts);
        const double f[3] = {q[0] - target[0], q[1] - target[1], q[2] - target[2]};
        if (std::abs(f[0]) + std::abs(f[1]) + std::abs(f[2]) < 1e-9)
            break;
        double J[3][3];
        for (int j = 0; j < 3; ++j) {
            auto moved = counts;
            moved[static_cast<size_t>(j)] += 1000;
            const auto qj = tip(moved);
            for (int r = 0; r < 3; ++r)
                J[r][j] = (qj[static_cast<size_t>(r)] - q[static_cast<size_t>(r)]) / 1000;
        }
        const double det = J[0][0] * (J[1][1] * J[2][2] - J[1][2] * J[2][1]) -
                           J[0][1] * (J[1][0] * J[2][2] - J[1][2] * J[2][0]) +
                           J[0][2] * (J[1][0] * J[2][1] - J[1][1] * J[2][0]);
        if (std::abs(det) < 1e-18)
            return false;
        for (int j = 0; j < 3; ++j) {
            double M[3][3];
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    M[r][c] = c == j ? f[r] : J[r][c];
            const double dj = (M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) -
                               M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
                               M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0])) /
                              det;
            // Small steps keep the solution on the branch it starts from.
            const double limit = 0.02 * Pulses;
            counts[static_cast<size_t>(j)] -= std::clamp(dj, -limit, limit);
        }
    }
    for (auto& c : counts)
        c = std::nearbyint(c);
    const auto q = tip(counts);
    return std::hypot(q[0] - target[0], q[1] - target[1], q[2] - target[2]) < 1e-3;
}

std::vector<SyntheticTouches::Counts> SyntheticTouches::shellTouches(double shell, int rings, int perRing,
                                                                    unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> wrist(-0.3 * Pulses, 0.3 * Pulses);
    const Counts home{0.05 * Pulses, 0.1 * Pulses, -0.15 * Pulses, 0, 0, 0};
    const auto homeTip = tip(home);
    const std::array<double, 3> centre{homeTip[0], homeTip[1], homeTip[2] - shell};

    std::vector<Counts> touches;
    for (int ring = 0; ring < rings; ++ring) {
        const double theta = rings == 1 ? 0.9 : 0.3 + 1.2 * ring / (rings - 1);
        for (int a = 0; a < perRing; ++a) {
            const double phi = a * 2 * M_PI / perRing + theta;
            const std::array<double, 3> target{centre[0] + shell * std::sin(theta) * std::cos(phi),
                                               centre[1] + shell * std::sin(theta) * std::sin(phi),
                                               centre[2] + shell * std::cos(theta)};
            Counts counts = home;
            bool reached = false;
            for (int attempt = 0; attempt < 10 && !reached; ++attempt) {
                counts = home;
                for (size_t j = 3; j < 6; ++j)
                    counts[j] = std::nearbyint(wrist(random));
                reached = reach(counts, target);
            }
            if (reached)
                touches.push_back(counts);
        }
    }
    return touches;
}

}  // namespace orvix::test
