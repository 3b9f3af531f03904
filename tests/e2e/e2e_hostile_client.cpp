// End-to-end run of the data server against hostile clients: Orvix with the Tuvik model streaming
// at 50 Hz (under Xvfb, with the tray host and the simulated arm), and clients that send random
// bytes, a 1 MB message, commands split across packets and glued together, probe codes that do
// not exist, huge and negative, that connect and leave in quick succession, that connect while
// another client is connected, and one that never reads. Afterwards Orvix is alive, a new client
// gets its records and Orvix's resident memory has not grown beyond a bound. Last, a client sends one
// byte per packet while "Probe not found!" is open: Orvix holds what arrives in little memory, and
// once the box is answered it takes it and the records go on.
// Usage: e2e_hostile_client <folder of the built programs>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "E2eDesktop.h"

using namespace orvix::e2e;

namespace {

// Growth of Orvix's resident memory over the whole run that the check allows. Measured: about
// 1 MB (the buffers of the 1 MB message, which the allocator keeps); the rest is slack for the
// allocator and the machine.
constexpr qint64 AllowedGrowthKiB = 8 * 1024;
// One-byte packets while a box is open: how long, and the growth allowed meanwhile (measured: about
// 2 MB in a minute, the arrivals held up to their bound).
constexpr int FloodMs = 15000;
constexpr qint64 AllowedFloodGrowthKiB = 10 * 1024;

qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// A program built with AddressSanitizer keeps freed memory in quarantine: its resident memory
// says nothing about growth.
bool sanitized(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libasan");
}

// The message boxes that Orvix shows now ("Orvix" is their title).
QStringList openBoxes()
{
    return runProgram("xdotool", {"search", "--onlyvisible", "--name", "^Orvix$"}).split('\n', Qt::SkipEmptyParts);
}

// Answers the box `window` with its default button.
void answerBox(const QString& window)
{
    runProgram("xdotool", {"windowfocus", "--sync", window});
    runProgram("xdotool", {"key", "Return"});
}

void send(QTcpSocket& client, const QByteArray& text)
{
    client.write(text);
    client.flush();
}

// Random bytes without the letters of the commands that would open a box, switch on mouse mode or
// stop the stream.
QByteArray randomBytes(QRandomGenerator& random, qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (char& byte : bytes) {
        byte = char(random.bounded(256));
        if (byte == 'C' || byte == 'D' || byte == 'G')
            byte = 'x';
    }
    return bytes;
}

// A raw client that connects and never reads; its receive buffer is small.
int silentClient()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(Port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int runTest(const QString& bin)
{
    E2eDesktop desktop(bin, "Tuvik");
    desktop.startArm({"--set", "counters 1000 2000 -3000 4000 5000 -6000", "--set", "zero 0x3f", "--set",
                      "buttons 0x10", "--set", "streampoints on"});
    desktop.startOrvix();
    const qint64 pid = desktop.orvix().processId();
    QTcpSocket& client = desktop.client();
    auto stillRecords = [&](const QString& when) {
        check(!desktop.waitRecord([](const QStringList& f) { return f.size() == 16 && f[1] == "A"; }, 3000).isEmpty(),
              QStringLiteral("point records still arrive %1").arg(when));
    };

    QStringList point;
    desktop.chooseUntil([&] { desktop.trayMenu(1); }, [&] { return !(point = desktop.waitPoint(1, 100)).isEmpty(); },
                        5000);
    check(!point.isEmpty(), "point records arrive after \"Open Connection\"");
    send(client, ":F:");
    check(!desktop.waitPoint(3, 3000).isEmpty(), "\"F\" starts the stream: stream points arrive");
    pause(1000);
    const qint64 before = residentKiB(pid);

    QRandomGenerator random(20261214);
    for (int i = 0; i < 100; ++i) {
        send(client, randomBytes(random, 1 + random.bounded(4000)));
        pause(5);
    }
    stillRecords("after random bytes");

    QByteArray big = randomBytes(random, 1 << 20);
    for (qsizetype i = 0; i < big.size(); i += 97)
        big[i] = ':';
    send(client, big);
    stillRecords("after a 1 MB message");

    // Each arrival is one command: a command split across two arrivals is no command, two glued in
    // one arrival are one text whose second field counts.
    auto probeList = [&](int ms) {
        return !desktop.waitRecord([](const QStringList& f) { return f.size() > 2 && f[1] == "B"; }, ms).isEmpty();
    };
    pause(300);
    send(client, ":");
    pause(300);
    send(client, "B:");
    check(!probeList(1000), "a command split across two arrivals asks for nothing");
    send(client, ":B::E::B:");
    check(probeList(3000), "commands glued together: the second field counts");
    send(client, ":B");
    pause(300);
    send(client, ":");
    check(probeList(3000), "a command followed by a separate arrival is taken");
    pause(300);

    // Probe codes that do not exist, huge and negative: the unknown codes sent while "Probe not
    // found!" is open are answered by it, no box follows; the commands sent meanwhile are taken
    // after it.
    send(client, ":C:99:");
    check(waitFor([] { return !openBoxes().isEmpty(); }, 5000), "\"Probe not found!\" opens for code 99");
    send(client, ":C:-5:");
    pause(150);
    send(client, ":C:99999:");
    pause(150);
    send(client, ":C:1E+300:");
    pause(150);
    send(client, ":C:-2147483649:");
    pause(150);
    send(client, ":C:1:");
    stillRecords("while the box is open");
    int boxes = 0;
    int mostOpen = 0;
    QElapsedTimer answering;
    answering.start();
    QElapsedTimer quiet;  // since the last box was answered
    quiet.start();
    while (answering.elapsed() < 8000) {
        const QStringList open = openBoxes();
        mostOpen = std::max(mostOpen, int(open.size()));
        if (open.isEmpty()) {
            if (boxes >= 1 && quiet.elapsed() > 2000)
                break;
            pause(100);
            continue;
        }
        answerBox(open.first());
        if (waitFor([&] { return !openBoxes().contains(open.first()); }, 2000))
            ++boxes;
        quiet.restart();
        pause(300);
    }
    check(boxes == 1 && mostOpen == 1,
          QStringLiteral("code 99 opens one box, which answers -5 sent while it is open (%1 boxes, at most %2 open)")
              .arg(boxes)
              .arg(mostOpen));
    const QStringList radius =
        desktop.waitRecord([](const QStringList& f) { return f.size() > 2 && f[1] == "C"; }, 3000);
    check(radius.size() == 4, QStringLiteral("the last code, 1, is answered by its radius: %1").arg(radius.join(':')));

    // A second client while one is connected is turned away.
    QTcpSocket second;
    second.connectToHost("127.0.0.1", Port);
    check(waitFor([&] { return second.state() == QAbstractSocket::UnconnectedState; }, 5000) &&
              second.readAll().isEmpty(),
          "a second client is turned away");
    stillRecords("to the first client");

    // Clients that connect and leave in quick succession, some sending a command first.
    client.abort();
    for (int i = 0; i < 300; ++i) {
        QTcpSocket quick;
        quick.connectToHost("127.0.0.1", Port);
        if (quick.waitForConnected(1000) && i % 3 == 0)
            send(quick, i % 2 ? ":B" : ":E:");
        if (i % 2)
            quick.abort();
        else
            quick.disconnectFromHost();
        QCoreApplication::processEvents();
    }

    // A client that never reads while the arm streams.
    pause(500);
    const int silent = silentClient();
    check(silent >= 0, "a client that never reads connects");
    pause(6000);
    ::close(silent);

    check(desktop.orvix().state() == QProcess::Running, "Orvix is alive");
    const bool reconnected = waitFor(
        [&] {
            client.abort();
            client.connectToHost("127.0.0.1", Port);
            return client.waitForConnected(500);
        },
        5000);
    check(reconnected, "a new client connects");
    check(!desktop.waitPoint(3, 3000).isEmpty(), "the new client gets stream points");
    const qint64 after = residentKiB(pid);
    std::printf("resident memory %lld KiB before, %lld KiB after\n", before, after);
    if (sanitized(pid))
        std::printf("resident memory not checked: AddressSanitizer keeps freed memory\n");
    else
        check(before > 0 && after - before < AllowedGrowthKiB,
              QStringLiteral("resident memory grew by %1 KiB (allowed %2)").arg(after - before).arg(AllowedGrowthKiB));

    // One byte per packet, each its own send() without delay, while "Probe not found!" is open; then
    // a probe-list request, which waits behind them.
    send(client, ":C:9999:");
    check(waitFor([] { return !openBoxes().isEmpty(); }, 5000), "\"Probe not found!\" opens for code 9999");
    const qint64 beforeFlood = residentKiB(pid);
    qint64 mostDuringFlood = beforeFlood;
    const int fd = int(client.socketDescriptor());
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::atomic<bool> flooding{true};
    std::atomic<long long> packets{0};
    std::thread flood([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(FloodMs);
        while (std::chrono::steady_clock::now() < end) {
            // Once Orvix holds all it takes, the system holds the sender back.
            pollfd ready{fd, POLLOUT, 0};
            if (::poll(&ready, 1, 100) > 0 && ::send(fd, "x", 1, MSG_DONTWAIT | MSG_NOSIGNAL) == 1)
                ++packets;
        }
        flooding = false;
        ::send(fd, ":B", 2, MSG_NOSIGNAL);  // waits until Orvix reads again
    });
    while (flooding) {
        pause(500);
        mostDuringFlood = std::max(mostDuringFlood, residentKiB(pid));
    }
    std::printf(
        "%lld one-byte packets in %d ms while the box was open: resident memory %lld KiB before, at most "
        "%lld KiB\n",
        packets.load(), FloodMs, beforeFlood, mostDuringFlood);
    if (!sanitized(pid))
        check(beforeFlood > 0 && mostDuringFlood - beforeFlood < AllowedFloodGrowthKiB,
              QStringLiteral("one-byte packets while a box is open grew resident memory by %1 KiB (allowed %2)")
                  .arg(mostDuringFlood - beforeFlood)
                  .arg(AllowedFloodGrowthKiB));
    const QStringList box = openBoxes();
    check(box.size() == 1, "the box is still open after the packets");
    if (!box.isEmpty())
        answerBox(box.first());
    flood.join();
    check(probeList(20000), "after the box the request sent behind the packets is answered");
    stillRecords("after the packets");

    desktop.exitProgram();
    return failures() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return e2eMain(argc, argv, "e2e_hostile_client", runTest); }
