// Timing program: the six-axis probe calibration (ProbeCalibration of the Wexor driver) on 10 to
// 5000 synthetic sphere touches, with one worker and with eight computing the tips of the stored
// points, and the number of CalcXYZ evaluations it makes; and what the fit after the search costs.
// Each case runs three times; the table gives the fastest and the slowest run. Offsets and
// deviation are printed to the last bit: they are the same whatever the workers.
//
//   bench_calibration                                    the table
//   bench_calibration rings perRing workers [...]        those cases, the workers used even on
//                                                        few points (where they start to pay)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ArmFixtures.h"
#include "SyntheticTouches.h"
#include "arm/CWexor.h"
#include "arm/CalibrationSearch.h"
#include "kinematics/CMath.h"
#include "kinematics/CMathModel.h"

using namespace orvix;
using Clock = std::chrono::steady_clock;

namespace {

void benchCalibration(int rings, int perRing, int workers)
{
    test::TempProgramDirectory dir;
    test::writeSettings(dir.path(), "Wexor", test::sixAxisSettings(test::SyntheticTouches::Pulses));
    test::writeCalibration(dir.path(), "Wexor", test::SyntheticTouches::arm());

    auto model = std::make_shared<CMathModel>();
    auto wexor = std::make_shared<CWexor>();
    wexor->Init(1, std::make_shared<CMath>(), model);

    const std::array<double, 3> probe{12, -7, 65};
    CMathModel solver;
    solver.InitModel("Wexor", 1, 20, 20);
    test::SyntheticTouches touches(solver, probe);
    const auto counts = touches.shellTouches(14, rings, perRing, 7);

    wexor->EraseCalibMemoPoints();
    test::SyntheticTouches::memorise(*model, *wexor, counts, {probe[0] + 1.3, probe[1] - 0.8, probe[2] + 2.1}, 3);
    wexor->setCalibrationWorkers(workers);
    std::vector<double> ms, searchMs;
    double x = 0, y = 0, z = 0, deviation = 0;
    for (int run = 0; run < 3; ++run) {
        double sx = 0, sy = 0, sz = 0;
        auto start = Clock::now();
        wexor->SearchCalibration(sx, sy, sz, 25);
        searchMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        start = Clock::now();
        deviation = wexor->ProbeCalibration(true, x, y, z, 25);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    // What the fit after the search costs: the whole calibration less the search alone.
    std::printf("%5zu points, %d worker%s: the search alone %8.1f ms, the fit after it %8.1f ms\n", counts.size(),
                workers, workers == 1 ? " " : "s", *std::min_element(searchMs.begin(), searchMs.end()),
                *std::min_element(ms.begin(), ms.end()) - *std::min_element(searchMs.begin(), searchMs.end()));
    std::printf(
        "%5zu points, %d worker%s: %8.1f ms (slowest %8.1f ms), %9lld CalcXYZ, offsets (%a, %a, %a), "
        "deviation %a\n",
        counts.size(), workers, workers == 1 ? " " : "s", *std::min_element(ms.begin(), ms.end()),
        *std::max_element(ms.begin(), ms.end()), static_cast<long long>(wexor->calibrationEvaluations()), x, y, z,
        deviation);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1) {
        orvix::CalibrationSearch::SetLeastReadingsForPool(0);
        for (int a = 1; a + 2 < argc; a += 3)
            benchCalibration(std::atoi(argv[a]), std::atoi(argv[a + 1]), std::atoi(argv[a + 2]));
        return 0;
    }
    std::printf("ProbeCalibration of the Wexor driver on sphere touches (true offsets 12, -7, 65):\n");
    const int sizes[][2] = {{2, 5}, {5, 20}, {20, 50}, {50, 100}};
    for (const auto& size : sizes)
        for (int workers : {1, 8})
            benchCalibration(size[0], size[1], workers);
    return 0;
}
