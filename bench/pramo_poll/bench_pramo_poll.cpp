// One Pramo poll (eleven exchanges: five status requests, the buttons, five latched-counter
// requests, then the three points) through the real VantuComm.so against the simulated arm's
// Pramo boards on a pseudo-terminal. Prints the median and spread of the poll time.
//
//   bench_pramo_poll [polls]      (default 2000)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ArmSimulator.h"
#include "PramoFixture.h"
#include "PramoSimModel.h"
#include "arm/CPramo.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Spread {
    double median, p10, p90, min;
};

Spread spread(std::vector<double> us)
{
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us[static_cast<size_t>(q * static_cast<double>(us.size() - 1))]; };
    return {at(0.5), at(0.1), at(0.9), us.front()};
}

// Times `count` polls with the simulator in the state its commands left.
Spread timePolls(orvix::CPramo& pramo, int count)
{
    std::vector<double> us;
    us.reserve(static_cast<size_t>(count));
    int16_t code = 0;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        pramo.UpdateProperties(code, 1, 2, 3, 1.5, "A", 0, 0, 10);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return spread(us);
}

void print(const char* what, int count, const Spread& s)
{
    std::printf("%-44s %6d polls  median %9.1f us  p10 %9.1f  p90 %9.1f  min %9.1f\n", what, count, s.median, s.p10,
                s.p90, s.min);
}

}  // namespace

int main(int argc, char** argv)
{
    const int polls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    constexpr int16_t Port = 9;

    pramotest::Calibration calibration;
    for (int m = 1; m <= 6; ++m)
        calibration.setSlot(m, 0, 100.0 + m);
    pramotest::PramoRig rig;
    rig.start(calibration, nullptr, {}, Port);
    const std::string devices = rig.files->dir() + "/dosdevices";
    std::filesystem::create_directory(devices);
    setenv("ORVIX_DOSDEVICES", devices.c_str(), 1);

    orvix::armsim::ArmSimulator simulator(std::make_unique<orvix::armsim::PramoSimModel>());
    simulator.linkAs(devices, Port);
    simulator.start();
    simulator.apply("counters 1000 -2000 3000 -4000 5000");

    orvix::CPramo& pramo = *rig.pramo;
    pramo.OpenConnection(nullptr);
    if (!pramo.IsConnected()) {
        std::fprintf(stderr, "bench_pramo_poll: the simulated arm does not answer\n");
        return 1;
    }

    timePolls(pramo, std::min(polls, 100));  // warm-up
    print("poll, every board answering", polls, timePolls(pramo, polls));

    simulator.apply("latch 1 2 3 4 5");
    print("poll, one latch (first poll after it)", 1, timePolls(pramo, 1));

    const int silentPolls = std::max(1, polls / 200);
    simulator.apply("mute 2 on");
    print("poll, board 2 silent (two exchanges time out)", silentPolls, timePolls(pramo, silentPolls));

    pramo.CloseConnection(nullptr);
    simulator.stop();
    return 0;
}
