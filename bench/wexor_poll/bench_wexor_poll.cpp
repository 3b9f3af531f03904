// Timing program: one Wexor poll (IsConnected and UpdateProperties, five exchanges) against the
// simulated arm on a pseudo-terminal through VantuComm.so.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "ArmFixtures.h"
#include "ArmSimulator.h"
#include "CommWindow.h"
#include "SyntheticTouches.h"
#include "WexorSimModel.h"
#include "arm/CWexor.h"
#include "arm/Module1Arm.h"
#include "arm/clsKelmoInterface.h"
#include "kinematics/CMath.h"
#include "kinematics/CMathModel.h"

using namespace orvix;
using Clock = std::chrono::steady_clock;

namespace {

// The samples are taken by value and sorted. The index is p·(n−1) rounded down, so with 2000
// samples the median is element 999 and the 10th percentile is element 199.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

// Builds a program directory with VantuComm.so, six-axis Wexor settings and synthetic calibration.
// It starts the simulated arm on port 3, the same number passed to Init, and opens the connection.
// It then times each IsConnected plus UpdateProperties pair and prints its percentiles.
void benchPoll()
{
    test::TempProgramDirectory dir;
    test::DosDevices devices;
    dir.linkFromBuild("VantuComm.so");
    test::writeSettings(dir.path(), "Wexor", test::sixAxisSettings());
    test::writeCalibration(dir.path(), "Wexor", test::SyntheticTouches::arm());

    armsim::ArmSimulator sim(std::make_unique<armsim::WexorSimModel>(6));
    sim.linkAs(devices.path(), 3);
    sim.apply("counters 100 -200 300 -400 500 -600");
    sim.apply("temps 21.5 22");
    sim.start();

    clsKelmoInterface arm;
    arm.setKelmo_Arm(std::make_shared<CWexor>());
    arm.Init(3);
    CommWindow window{};
    setMainWindowHandle(&window);
    arm.OpenConnection();

    const int polls = 2000;
    std::vector<double> micros;
    int failures = 0;
    // The 50 extra iterations are timed but not kept, so micros holds exactly 2000 samples.
    for (int i = 0; i < polls + 50; ++i) {
        int16_t code = 0;
        const auto start = Clock::now();
        const bool connected = arm.IsConnected();
        const int16_t rc = arm.UpdateProperties(code, 0, 0, 50, 1.5, "T");
        const auto end = Clock::now();
        // A failed poll is counted, but its time is still kept among the samples.
        if (!connected || rc != 0)
            ++failures;
        if (i >= 50)  // the first polls warm the caches
            micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    arm.CloseConnection();
    setMainWindowHandle(nullptr);
    sim.stop();
    std::printf(
        "Wexor poll (IsConnected + UpdateProperties, 5 exchanges) over a pseudo-terminal, %d polls:\n"
        "  median %.1f us, 10th percentile %.1f us, 90th percentile %.1f us, failed polls %d\n",
        polls, percentile(micros, 0.5), percentile(micros, 0.1), percentile(micros, 0.9), failures);
}

}  // namespace

int main()
{
    benchPoll();
    return 0;
}
