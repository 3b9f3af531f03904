// Timing program: the Tuvik arm's stream through the whole program (TuvikStreamRig.h). For the
// measured seconds it takes the time from the moment the last byte of each frame has been written
// to the moment the client has received the record of that frame, the share of frames whose
// record reaches the client, and Orvix's processor time.
//
//   bench_tuvik_latency [seconds]        (default 20)
#include "TuvikStreamRig.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace orvix::bench;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    TuvikStreamRig rig({});
    const pid_t pid = rig.orvixPid();

    const auto t0 = Clock::now();
    const double cpu0 = cpuSeconds(pid);
    const int64_t switches0 = contextSwitches(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto t1 = Clock::now();
    const double cpu1 = cpuSeconds(pid);
    const int64_t switches1 = contextSwitches(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the last records
    rig.stop();

    const Matched matched = matchRecords(rig.frameWrites(), rig.records(), t0, t1);
    const std::vector<double>& latencies = matched.latenciesMs;
    if (latencies.empty())
        fail("no record matched a frame");
    const double share = double(latencies.size()) / double(matched.frames);
    std::printf("Tuvik stream at a 20 ms period, %d s measured\n", seconds);
    std::printf("frames written %lld, records matched %zu, share of frames reaching the client %.2f %%\n",
                static_cast<long long>(matched.frames), latencies.size(), 100 * share);
    std::printf("frame written -> record received: median %.2f ms, 99th percentile %.2f ms, max %.2f ms\n",
                percentile(latencies, 0.5), percentile(latencies, 0.99), percentile(latencies, 1.0));
    std::printf("Orvix processor use while streaming: %.1f %% of one core\n",
                100 * (cpu1 - cpu0) / std::chrono::duration<double>(t1 - t0).count());
    std::printf("Orvix context switches per frame (all its threads): %.1f\n",
                double(switches1 - switches0) / double(matched.frames));
    return 0;
}
