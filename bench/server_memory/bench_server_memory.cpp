// Resident memory of the data server while a client sends one byte per packet (TCP_NODELAY, one
// send() each) and the NewActiveProbe handler holds a nested event loop, as the "Probe not found!"
// box does: what arrives meanwhile waits to be reported. Afterwards every byte that was taken is
// reported, in order, and point records go on.
// Usage: bench_server_memory [seconds of packets, 60 when absent]
#include "arm/ArmReading.h"
#include "arm/Module1Arm.h"
#include "arm/clsKelmoInterface.h"
#include "bench/tcp_send/StillArm.h"
#include "settings/Module1.h"
#include "tcp/CServerTCP.h"
#include "tcp/CSocketControl.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
long long statusKiB(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(std::strlen(key)) + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;

    orvix::SetArmInterface(std::make_unique<orvix::clsKelmoInterface>());
    orvix::ArmInterface().setKelmo_Arm(std::make_shared<orvix::bench::StillArm>());
    orvix::TcpLocalPort = orvix::bench::freePort();
    orvix::CServerTCP server;
    server.Inizializza();
    const orvix::CSocketControl& socket = server.Socket();

    std::atomic<bool> stop{false};
    std::atomic<long long> packets{0};
    const std::string command = ":C:9999:";
    std::string received;  // what it received
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(orvix::TcpLocalPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        return 1;
    }
    while (socket.State() != orvix::CSocketControl::sckConnected)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    const long long before = statusKiB("VmRSS:");

    long long whileOpen = 0;
    bool boxShown = false;
    QObject::connect(&server, &orvix::CServerTCP::NewActiveProbe, [&] {
        if (boxShown)
            return;
        boxShown = true;
        // The box stays open while the client sends; it is answered once the client has stopped.
        std::thread client([&] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
            while (std::chrono::steady_clock::now() < end) {
                const char byte = char('a' + packets % 26);  // the client keeps no copy
                // The server stops reading at its bound: then the send waits in the system.
                pollfd ready{fd, POLLOUT, 0};
                if (::poll(&ready, 1, 100) <= 0)
                    continue;
                if (::send(fd, &byte, 1, MSG_DONTWAIT) == 1)
                    ++packets;
            }
            stop = true;
        });
        QEventLoop box;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &box, [&] {
            whileOpen = std::max(whileOpen, statusKiB("VmRSS:"));
            if (stop)
                box.quit();
        });
        check.start(100);
        box.exec();
        client.join();
    });

    std::string reported;
    QObject::connect(&socket, &orvix::CSocketControl::DataArrival,
                     [&] { reported += const_cast<orvix::CSocketControl&>(socket).GetData().toStdString(); });
    ::send(fd, command.data(), command.size(), 0);
    while (!boxShown || !stop || reported.size() < command.size() + size_t(packets))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const long long after = statusKiB("VmRSS:");

    server.SendKelmoData(orvix::ArmReading::Read(&orvix::ArmInterface()));
    char buffer[4096];
    while (received.find(":Z") == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        received.append(buffer, size_t(n));
    }
    ::close(fd);
    bool inOrder = reported.size() == command.size() + size_t(packets) && reported.rfind(command, 0) == 0;
    for (size_t i = command.size(); inOrder && i < reported.size(); ++i)
        inOrder = reported[i] == char('a' + (i - command.size()) % 26);

    std::printf("%lld one-byte packets in %d s while the handler held its loop, taken as %llu arrivals\n",
                packets.load(), seconds, static_cast<unsigned long long>(socket.ArrivalsTaken()));
    std::printf(
        "resident memory: %lld KiB before, at most %lld KiB while held (+%lld KiB), %lld KiB after; "
        "peak %lld KiB\n",
        before, whileOpen, whileOpen - before, after, statusKiB("VmHWM:"));
    std::printf("every byte reported in order: %s; a point record follows: %s\n", inOrder ? "yes" : "NO",
                received.rfind(":A:", 0) == 0 ? "yes" : "NO");
    orvix::SetArmInterface(nullptr);
    return inOrder && received.rfind(":A:", 0) == 0 ? 0 : 1;
}
