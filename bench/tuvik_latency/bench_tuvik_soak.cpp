// Soak program: the Tuvik arm streaming at 50 Hz through the whole program for a long time
// (TuvikStreamRig.h), with a client that reads every record. Each minute: the frames written, the
// frames whose record never reached the client, the latency percentiles from frame to record,
// Orvix's resident memory and processor use. At the end: the totals, the drift of the 99th
// percentile and the growth of resident memory per hour (least-squares slopes over the minutes,
// the first minute left out as the warm-up), and Orvix's open file descriptors at the start and
// at the end. Optionally the line carries noise before every frame (random bytes, never a DLE, or
// with "dle" DLE bytes too: frames are then lost or garbled, and the figures to watch are that
// Orvix keeps running and its memory and descriptors), or the client never reads (then no frame
// has a record at the client, and the figure to watch is Orvix's resident memory, which the data
// server's bound on waiting output keeps flat).
//
//   bench_tuvik_soak [seconds] [noise bytes before each frame] [dle] [silent]
//                                                                     (default 3600, 0, reading)
// Run it through run.sh: bench/tuvik_latency/run.sh build 3600 bench_tuvik_soak
//                        bench/tuvik_latency/run.sh build 3600 bench_tuvik_soak 0 silent
#include "TuvikStreamRig.h"

#include <QCoreApplication>

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

using namespace orvix::bench;

namespace {

// A field of /proc/<pid>/status ("VmRSS", "Threads"), as its number.
long statusField(pid_t pid, const std::string& name)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, name.size() + 1, name + ":") == 0)
            return std::atol(line.c_str() + name.size() + 1);
    return -1;
}

int openDescriptors(pid_t pid)
{
    DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!dir)
        return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(dir))
        count += entry->d_name[0] != '.';
    ::closedir(dir);
    return count;
}

// Least-squares slope of y over x.
double slope(const std::vector<double>& x, const std::vector<double>& y)
{
    const double n = double(x.size());
    if (x.size() < 2)
        return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double d = n * sxx - sx * sx;
    return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 3600;
    TuvikStreamRig::Options options;
    options.noiseBytes = argc > 2 ? std::atoi(argv[2]) : 0;
    for (int i = 3; i < argc; ++i) {
        options.noiseWithDle = options.noiseWithDle || std::string(argv[i]) == "dle";
        options.clientReads = options.clientReads && std::string(argv[i]) != "silent";
    }
    TuvikStreamRig rig(options);
    const pid_t pid = rig.orvixPid();
    const int descriptorsAtStart = openDescriptors(pid);
    const long threadsAtStart = statusField(pid, "Threads");

    std::printf("Tuvik stream at a 20 ms period through Orvix for %d s, %d noise bytes%s before each frame, %s\n",
                seconds, options.noiseBytes, options.noiseWithDle ? " (DLE included)" : "",
                options.clientReads ? "a client that reads" : "a client that never reads");
    std::printf("minute  frames  no record  p50 ms  p99 ms  max ms  RSS MB  CPU %%\n");
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    int64_t framesTotal = 0, unmatchedTotal = 0;
    std::vector<double> minutes, p99s, rss;
    std::vector<double> all;
    bool alive = true;
    for (int minute = 1; alive; ++minute) {
        const auto t0 = start + std::chrono::minutes(minute - 1);
        const auto t1 = std::min(end, start + std::chrono::minutes(minute));
        if (t1 - t0 < std::chrono::seconds(10))
            break;
        const double cpu0 = cpuSeconds(pid);
        std::this_thread::sleep_until(t1);
        const double cpu1 = cpuSeconds(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the last records of the minute
        alive = rig.orvixRunning();
        const Matched matched = matchRecords(rig.frameWrites(), rig.records(), t0, t1);
        const auto& l = matched.latenciesMs;
        const int64_t unmatched = matched.frames - int64_t(l.size());
        framesTotal += matched.frames;
        unmatchedTotal += unmatched;
        all.insert(all.end(), l.begin(), l.end());
        const double rssMb = double(statusField(pid, "VmRSS")) / 1024.0;
        const double p99 = l.empty() ? 0 : percentile(l, 0.99);
        std::printf("%6d  %6lld  %9lld  %6.2f  %6.2f  %6.2f  %6.1f  %5.1f\n", minute,
                    static_cast<long long>(matched.frames), static_cast<long long>(unmatched),
                    l.empty() ? 0 : percentile(l, 0.5), p99, l.empty() ? 0 : percentile(l, 1.0), rssMb,
                    100 * (cpu1 - cpu0) / std::chrono::duration<double>(t1 - t0).count());
        if (minute > 1 || seconds < 180) {
            minutes.push_back(minute);
            p99s.push_back(p99);
            rss.push_back(rssMb);
        }
    }
    const int descriptorsAtEnd = alive ? openDescriptors(pid) : -1;
    const long threadsAtEnd = alive ? statusField(pid, "Threads") : -1;
    rig.stop();

    std::printf("\nOrvix %s after %.0f s\n", alive ? "still running" : "ENDED",
                std::chrono::duration<double>(Clock::now() - start).count());
    std::printf("frames written %lld, without a record at the client %lld (%.3f %%)\n",
                static_cast<long long>(framesTotal), static_cast<long long>(unmatchedTotal),
                framesTotal ? 100.0 * double(unmatchedTotal) / double(framesTotal) : 0.0);
    if (!all.empty())
        std::printf(
            "frame written -> record received over the run: p50 %.2f ms, p99 %.2f ms, p99.9 %.2f ms, max %.2f ms\n",
            percentile(all, 0.5), percentile(all, 0.99), percentile(all, 0.999), percentile(all, 1.0));
    if (!p99s.empty())
        std::printf("p99 per minute: first %.2f ms, last %.2f ms, drift %+.3f ms per hour\n", p99s.front(), p99s.back(),
                    60 * slope(minutes, p99s));
    if (!rss.empty())
        std::printf("resident memory: first %.1f MB, last %.1f MB, growth %+.2f MB per hour\n", rss.front(), rss.back(),
                    60 * slope(minutes, rss));
    std::printf("open file descriptors: %d at the start, %d at the end; threads: %ld, %ld\n", descriptorsAtStart,
                descriptorsAtEnd, threadsAtStart, threadsAtEnd);
    return alive ? 0 : 1;
}
