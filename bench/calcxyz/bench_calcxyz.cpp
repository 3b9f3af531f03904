// Time of one CalcXYZ on a plausible calibration: the six-axis chain (Wexor) and the five-axis
// chain (Pramo), with the counters changing from call to call as during a poll and the joints
// staying within a turn either side of their zero, as on an arm.
#include "ModelFiles.h"

#include "kinematics/CMathModel.h"

#include <benchmark/benchmark.h>

namespace {

using namespace orvix::modelfiles;

void calcXYZ(benchmark::State& state, const char* machine, int16_t axes)
{
    ScratchProgramFolder folder;
    writeModelFiles(folder, machine, plausibleCalibration());
    orvix::CMathModel model;
    model.InitModel(machine, 1, 20, 20, 0.0000115);
    model.setTempIn(23.4);
    model.setTempOut(21.7);
    int32_t step = 0;
    for (auto _ : state) {
        step = (step + 7) % 20000;
        for (int16_t i = 1; i <= axes; ++i)
            model.setImpulsi(i, (step * i) % 40000 - 20000);
        model.CalcXYZ();
        benchmark::DoNotOptimize(model.XYZ(1));
        benchmark::DoNotOptimize(model.XYZ(2));
        benchmark::DoNotOptimize(model.XYZ(3));
    }
}

BENCHMARK_CAPTURE(calcXYZ, SixAxisWexor, "Wexor", 6);
BENCHMARK_CAPTURE(calcXYZ, FiveAxisPramo, "Pramo", 5);

}  // namespace

BENCHMARK_MAIN();
