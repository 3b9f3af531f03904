// Measures how many bytes per second the wireless library hands, one WM_COMM_BYTE at a time,
// through CommWindow::send to a window that handles them on its own thread, while a stand-in arm
// writes as fast as the pseudo-terminal takes them.
#include "ArmStandIn.h"
#include "LinkLibrary.h"
#include "PseudoTerminal.h"
#include "TestWindow.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace orvix::test;
using namespace std::chrono_literals;

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    VantuWiFiComm link;
    DeviceFolder devices;
    PseudoTerminal line(devices, 4);
    TestWindow window;
    std::atomic<bool> stop{false};
    std::atomic<bool> ready{false};
    std::thread owner([&] {
        window.adopt();
        ready = true;
        while (!stop)
            window.pump([&] { return stop.load(); }, 20ms);
    });
    while (!ready)
        std::this_thread::sleep_for(1ms);
    if (link.ApriSeriale(window.handle(), 4, 115200) != -1) {
        std::fprintf(stderr, "cannot open the link\n");
        return 1;
    }
    Bytes stream(50u * 1000 * 1000);
    for (size_t i = 0; i < stream.size(); ++i)
        stream[i] = static_cast<uint8_t>(i);
    ArmStandIn arm(line);
    arm.stream(std::move(stream), 4096, 0us);
    std::this_thread::sleep_for(200ms);
    const size_t first = window.byteCount();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const size_t last = window.byteCount();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    arm.stopStream();
    stop = true;
    owner.join();
    window.adopt();
    link.ChiudiSeriale(window.handle());
    const double rate = static_cast<double>(last - first) / elapsed;
    std::printf("wireless delivery through CommWindow::send to a window thread\n");
    std::printf("  %.0f bytes/s (%.1f x 11,520 bytes/s), %zu bytes in %.2f s\n", rate, rate / 11520.0, last - first,
                elapsed);
    return 0;
}
