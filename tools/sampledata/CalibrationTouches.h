// Counters of a six-axis arm whose probe ball touches a calibration sphere or sits in a cone: the
// kinematic model solved for three joints, the others chosen, and the counters
// rounded to whole pulses where the touch lies best.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvix {

class CMathModel;

class CalibrationTouches {
public:
    using Counts = std::array<double, 6>;
    using Point = std::array<double, 3>;

    // `model` is set up with the arm's files and the temperatures it will compute with; `probe`
    // is the true probe offsets. The solver moves the three joints `solved` (0 to 5 for joints 1
    // to 6), stepping each by `difference` pulses to find its slopes and moving it at most `limit`
    // pulses a step.
    CalibrationTouches(CMathModel& model, Point probe, double difference, double limit,
                       std::array<std::size_t, 3> solved = {0, 1, 2});

    // The ball centre for the counts.
    Point tip(const Counts& counts);
    // Moves the solved joints of `counts` until the tip is at `target`, then rounds every counter to
    // a whole pulse; false when the rounded tip lies 0.001 or more from the target.
    bool reach(Counts& counts, const Point& target);
    // The same without the rounding; false when the solution does not converge.
    bool solve(Counts& counts, const Point& target);

    // Whole-pulse counters near `counts` (each counter within two pulses of its value rounded)
    // whose ball centre lies at the distance `radius` from `centre` with the least error; false
    // when that error is 0.002 or more (0.02 for radius 0: the ball centre at `centre`).
    bool onShell(Counts& counts, const Point& centre, double radius);

    // Where the touches lie: ball centres on the shell of `radius` about `centre`, on circles from
    // the polar angle `firstPolar` to `lastPolar` radians about the +Z axis (one circle halfway);
    // radius 0 puts every ball centre at `centre` (a ball in a cone seat).
    struct Shell {
        Point centre;
        double radius;
        double firstPolar, lastPolar;
    };
    // How the solved counters become whole pulses: each rounded (reach), or the combination that
    // lies best on the shell (onShell).
    enum class Rounding { Nearest, OnShell };

    // `rings` circles of `perRing` touches each; for every touch each joint that is not solved is
    // drawn at random from its `spread` pulses below to its `spread` above `home` (seeded) and the
    // solved ones solved from `home`, up to ten tries. Touches that cannot be reached are left out.
    std::vector<Counts> shellTouches(const Counts& home, const Shell& shell, int rings, int perRing,
                                     const Counts& spread, unsigned seed, Rounding rounding);

private:
    CMathModel& model_;
    Point probe_;
    double difference_;
    double limit_;
    std::array<std::size_t, 3> solved_;
};

}  // namespace orvix
