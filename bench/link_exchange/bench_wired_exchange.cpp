// Times wired exchanges over a pseudo-terminal: a one-byte request and a 37-byte reply from a
// stand-in arm. Prints the median and 99th percentile of the exchange time and the processor time
// per exchange (the caller's thread, and the whole process with the stand-in arm).
#include "ArmStandIn.h"
#include "LinkLibrary.h"
#include "PseudoTerminal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace orvix::test;

// Returns the given clock's reading in microseconds: 2 s and 500000 ns give 2000000 + 500 =
// 2000500 us.
static double CpuUs(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

int main(int argc, char** argv)
{
    // The number of timed exchanges comes from the first argument, or is 20000 when there is none.
    const int exchanges = argc > 1 ? std::atoi(argv[1]) : 20000;
    VantuComm link;
    DeviceFolder devices;
    PseudoTerminal line(devices, 3);
    Bytes payload(37);
    // Each payload byte is i * 13 + 1 kept to its low eight bits, so byte 20 is 261, stored as 5.
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i * 13 + 1);
    const Bytes reply = Frame(payload);
    ArmStandIn arm(line, [&](const Bytes&) { return std::vector<ArmStandIn::Piece>{{reply}}; });
    // A result of 0 means the link did not open; port 3 is the pseudo-terminal's number.
    if (link.ApriSeriale(nullptr, 3, 115200) == 0) {
        std::fprintf(stderr, "cannot open the link\n");
        return 1;
    }
    // The buffer sends the one-byte request and takes back the reply; the length goes in as 1 and
    // comes back as the reply's length.
    uint8_t buffer[101];
    std::vector<double> times;
    times.reserve(static_cast<size_t>(exchanges));
    int failures = 0;
    // These 200 exchanges are neither timed nor checked.
    for (int i = 0; i < 200; ++i) {  // warm-up
        buffer[0] = 0x41;
        int16_t length = 1;
        link.Trasmetti_Ricevi(buffer, &length);
    }
    const double thread0 = CpuUs(CLOCK_THREAD_CPUTIME_ID), process0 = CpuUs(CLOCK_PROCESS_CPUTIME_ID);
    for (int i = 0; i < exchanges; ++i) {
        buffer[0] = 0x41;
        int16_t length = 1;
        const auto start = std::chrono::steady_clock::now();
        const int16_t code = link.Trasmetti_Ricevi(buffer, &length);
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        // A nonzero code or a reply that is not 37 bytes long counts as a failure, but its time is
        // kept.
        if (code != 0 || length != 37)
            ++failures;
    }
    const double thread1 = CpuUs(CLOCK_THREAD_CPUTIME_ID), process1 = CpuUs(CLOCK_PROCESS_CPUTIME_ID);
    // A silent arm: the exchange gives up (code 2) after its 5000 empty polls.
    arm.setScript({});
    double silentWall = 0, silentCpu = 0;
    // Each of the five runs adds a fifth of its time, so the totals are means.
    for (int i = 0; i < 5; ++i) {
        buffer[0] = 0x41;
        int16_t length = 1;
        const double cpu0 = CpuUs(CLOCK_THREAD_CPUTIME_ID);
        const auto start = std::chrono::steady_clock::now();
        if (link.Trasmetti_Ricevi(buffer, &length) != 2)
            ++failures;
        silentWall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / 5;
        silentCpu += (CpuUs(CLOCK_THREAD_CPUTIME_ID) - cpu0) / 1000 / 5;
    }
    link.ChiudiSeriale(nullptr);
    std::sort(times.begin(), times.end());
    std::printf("wired exchange, 1-byte request, 37-byte reply, %d exchanges over a pseudo-terminal\n", exchanges);
    std::printf("  median      %8.1f us\n", times[times.size() / 2]);
    // With 20000 sorted times, the 99th percentile is index 19800 and the median is index 10000.
    std::printf("  99th pct    %8.1f us\n", times[times.size() * 99 / 100]);
    std::printf("  max         %8.1f us\n", times.back());
    std::printf("  cpu/exchange, caller thread   %6.1f us\n", (thread1 - thread0) / exchanges);
    std::printf("  cpu/exchange, whole process   %6.1f us (stand-in arm included)\n",
                (process1 - process0) / exchanges);
    std::printf("  silent arm: code 2 after %.1f ms, %.1f ms of processor time (mean of 5)\n", silentWall, silentCpu);
    std::printf("  failed exchanges %d\n", failures);
    return failures == 0 ? 0 : 1;
}
