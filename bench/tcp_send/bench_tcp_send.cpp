// Time from the tick's reading of the arm and CServerTCP::SendKelmoData to the arrival of the whole
// point record at a client on the loopback address. The client is a plain blocking socket on a thread of its own, so
// the arrival is seen as soon as the system delivers it; the server runs on the program's event loop as in the program.
// Prints median, 99th percentile and the extremes over many records.
#include "arm/ArmReading.h"
#include "arm/Module1Arm.h"
#include "arm/clsKelmoInterface.h"
#include "bench/tcp_send/StillArm.h"
#include "settings/Module1.h"
#include "tcp/CServerTCP.h"
#include "tcp/CSocketControl.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double percentile(const std::vector<double>& sorted, double p)
{
    const size_t index = std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())));
    return sorted[index];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int warmup = 500;
    const int records = argc > 1 ? std::atoi(argv[1]) : 20000;

    orvix::SetArmInterface(std::make_unique<orvix::clsKelmoInterface>());
    orvix::ArmInterface().setKelmo_Arm(std::make_shared<orvix::bench::StillArm>());
    orvix::TcpLocalPort = orvix::bench::freePort();
    orvix::CServerTCP server;
    server.Inizializza();

    std::atomic<bool> connected{false};
    std::atomic<long long> arrival{0};  // steady_clock ticks of the last whole record, 0 while waiting
    std::thread client([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(orvix::TcpLocalPort));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            std::perror("connect");
            std::exit(1);
        }
        connected = true;
        std::string pending;
        char buffer[4096];
        for (int seen = 0; seen < warmup + records;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            pending.append(buffer, static_cast<size_t>(n));
            size_t end;
            while ((end = pending.find(":Z")) != std::string::npos) {
                pending.erase(0, end + 2);
                ++seen;
                arrival = Clock::now().time_since_epoch().count();
            }
        }
        ::close(fd);
    });

    while (server.Socket().State() != orvix::CSocketControl::sckConnected)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    std::vector<double> micros;
    micros.reserve(static_cast<size_t>(records));
    for (int i = 0; i < warmup + records; ++i) {
        arrival = 0;
        const Clock::time_point start = Clock::now();
        server.SendKelmoData(orvix::ArmReading::Read(orvix::HasArmInterface() ? &orvix::ArmInterface() : nullptr));
        long long arrived;
        while ((arrived = arrival.load()) == 0)
            std::this_thread::yield();
        const Clock::duration elapsed = Clock::duration(arrived) - start.time_since_epoch();
        if (i >= warmup)
            micros.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
        QCoreApplication::processEvents();
    }
    client.join();

    std::sort(micros.begin(), micros.end());
    std::printf("SendKelmoData to arrival at a loopback client, %d point records:\n", records);
    std::printf("  median %.1f us, 99th percentile %.1f us, min %.1f us, max %.1f us\n", percentile(micros, 0.5),
                percentile(micros, 0.99), micros.front(), micros.back());
    orvix::SetArmInterface(nullptr);
    return 0;
}
