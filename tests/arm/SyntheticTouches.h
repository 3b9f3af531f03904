#pragma once

#include <array>
#include <vector>

#include "ArmFixtures.h"
#include "tools/sampledata/CalibrationTouches.h"

namespace orvix {
class CArm;
class CMathModel;
}  // namespace orvix

namespace orvix::test {

// An arm of six revolute joints whose kinematics the model computes, a probe with known offsets
// and a sphere: counters whose ball centres lie on the sphere's shell, found by solving the three
// base joints for each chosen point of the shell.
class SyntheticTouches {
public:
    using Counts = std::array<double, 6>;
    static constexpr int Pulses = 16777216;  // fine encoders: a pulse moves the tip well below 0.001

    // The arm's calibration (lengths and tilts of the six axes).
    static Calibration arm();

    // `model` is set up with the arm's files; `probe` is the true probe offsets.
    SyntheticTouches(CMathModel& model, std::array<double, 3> probe);

    // The ball centre for the counts.
    std::array<double, 3> tip(const Counts& counts);
    // Moves joints 1 to 3 of `counts` until the tip is at `target`; false when it does not get there.
    bool reach(Counts& counts, const std::array<double, 3>& target);
    // Touches of a sphere whose ball centres lie on a shell of radius `shell` around the point
    // `shell` below the tip of the home pose: `rings` circles from polar angle 0.3 to 1.5 radians,
    // `perRing` touches on each, the wrist joints drawn at random (seeded); points the base joints
    // cannot reach are left out.
    // `lastPolar` (radians) ends the circles higher up the sphere, `firstPolar` begins them; `wrist`
    // is how far the wrist joints are drawn either way, in turns.
    std::vector<Counts> shellTouches(double shell, int rings, int perRing, unsigned seed, double lastPolar = 1.5,
                                     double wrist = 0.3, double firstPolar = 0.3);

    // Stores each touch in `arm`'s calibration store as a poll leaves it in `model`: the counts and
    // probe entry 1 with `offsets` and `diameter`.
    static void memorise(CMathModel& model, CArm& arm, const std::vector<Counts>& touches,
                         const std::array<double, 3>& offsets, double diameter);

private:
    CalibrationTouches touches_;
};

}  // namespace orvix::test
