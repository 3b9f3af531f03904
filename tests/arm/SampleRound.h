#pragma once

#include <array>
#include <string>
#include <vector>

namespace orvix::test {

// The simulated arm's calibration round of the demo and the end-to-end runs: sampledata writes the
// sample files of the model into `folder` and the script of its touches of a sphere (or a cone)
// with a ball of 6 at the first sample probe's true offsets; the touches' counters, in the order
// the arm latches them.
struct SampleRound {
    static constexpr std::array<double, 3> TrueOffsets{0.352, -0.198, 85.604};
    // What the sample probe database holds for that probe.
    static constexpr std::array<double, 3> StoredOffsets{0.012, -0.008, 85.004};
    static constexpr double Ball = 6;
    static constexpr double Sphere = 25.4;

    // `sphere` 0: the cone.
    static std::vector<std::array<double, 6>> write(const std::string& buildDirectory, const std::string& model,
                                                    const std::string& folder, double sphere = Sphere);
};

}  // namespace orvix::test
