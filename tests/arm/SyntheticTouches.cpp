/*
 * Drives the sampledata touch generator on a synthetic six-joint arm. arm() gives its calibration,
 * and the constructor binds the generator to a model set up with that calibration and the true
 * probe offsets. shellTouches picks counters around a home pose, and memorise feeds them one by
 * one into an arm's calibration store.
 */
#include "SyntheticTouches.h"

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
        // The counts and probe entry 1 are set before each store, so every stored point pairs with
        // its own touch.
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
        // Slots 0, 1 and 2 of each axis are filled; axis 4 puts 250, 0 and 90 at indexes 144, 145
        // and 146.
        c.setSlot(m, 0, k0[m - 1]);
        c.setSlot(m, 1, k1[m - 1]);
        c.setSlot(m, 2, tilt[m - 1]);
    }
    return c;
}

SyntheticTouches::SyntheticTouches(CMathModel& model, std::array<double, 3> probe)
    : touches_(model, probe, 1000, 0.02 * Pulses)
{
}

std::array<double, 3> SyntheticTouches::tip(const Counts& counts) { return touches_.tip(counts); }

bool SyntheticTouches::reach(Counts& counts, const std::array<double, 3>& target)
{
    return touches_.reach(counts, target);
}

std::vector<SyntheticTouches::Counts> SyntheticTouches::shellTouches(double shell, int rings, int perRing,
                                                                     unsigned seed, double lastPolar, double wrist,
                                                                     double firstPolar)
{
    // Home is a twentieth, a tenth and minus three twentieths of a turn on the base joints, with
    // the wrist at zero.
    const Counts home{0.05 * Pulses, 0.1 * Pulses, -0.15 * Pulses, 0, 0, 0};
    const auto homeTip = tip(home);
    // The centre lies `shell` below the home tip, so the home tip is the top of the shell.
    const CalibrationTouches::Shell where{{homeTip[0], homeTip[1], homeTip[2] - shell}, shell, firstPolar, lastPolar};
    // With wrist 0.3 this is 5033164.8 pulses either way on joints 4 to 6; the base joints get no
    // random spread.
    const double turn = wrist * Pulses;
    return touches_.shellTouches(home, where, rings, perRing, {0, 0, 0, turn, turn, turn}, seed,
                                 CalibrationTouches::Rounding::Nearest);
}

}  // namespace orvix::test
