// The wired link library over a pseudo-terminal, with a stand-in arm that answers framed requests.
#include "ArmStandIn.h"
#include "LinkLibrary.h"
#include "PseudoTerminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace orvix::test {
namespace {

using namespace std::chrono_literals;

constexpr int kPort = 3;

class WiredLink : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(link.ChiudiSeriale(nullptr), 1); }
    void TearDown() override { link.ChiudiSeriale(nullptr); }

    // Exchanges `request` (the buffer is the caller's 100 bytes, as the drivers give it).
    int16_t Exchange(const Bytes& request)
    {
        buffer.assign(100, 0xCC);
        std::copy(request.begin(), request.end(), buffer.begin());
        length = static_cast<int16_t>(request.size());
        return link.Trasmetti_Ricevi(buffer.data(), &length);
    }

    static ArmStandIn::Script Answer(std::vector<ArmStandIn::Piece> pieces)
    {
        return [pieces](const Bytes&) { return pieces; };
    }

    VantuComm link;
    DeviceFolder devices;
    PseudoTerminal line{devices, kPort};
    Bytes buffer;
    int16_t length = 0;
};

TEST_F(WiredLink, RepliesAsTheLinkDelimitsAndChecksThem)
{
    struct Case {
        const char* what;
        std::vector<ArmStandIn::Piece> reply;
        int16_t code;
        Bytes body;  // payload and checksum on code 0
    };
    const Bytes reply37 = [] {
        Bytes payload;
        for (int i = 0; i < 36; ++i)
            payload.push_back(static_cast<uint8_t>(i * 7));
        return payload;
    }();
    const Case cases[] = {
        {"plain reply", {{Frame({0x00})}}, 0, {0x00, 0xFF}},
        {"doubled DLE in the body", {{Bytes{0x10, 0x02, 0x10, 0x10, 0xEF, 0x10, 0x03}}}, 0, {0x10, 0xEF}},
        {"checksum 0x10", {{Frame({0xEF})}}, 0, {0xEF, 0x10}},
        {"DLE STX inside the body", {{Frame({0x10, 0x02, 0x41})}}, 0, {0x10, 0x02, 0x41, 0xAC}},
        {"37-byte reply",
         {{Frame(reply37)}},
         0,
         [&] {
             Bytes b = Frame(reply37);
             return Bytes(b.begin() + 2, b.end() - 2);
         }()},
        {"noise before the frame",
         {{Bytes{0x55, 0x10, 0x41, 0x10, 0x10, 0x02, 0x41, 0xBE, 0x10, 0x03}}},
         0,
         {0x41, 0xBE}},
        {"frame split in pieces",
         {{Bytes{0x10}}, {Bytes{0x02, 0x41}, 2ms}, {Bytes{0xBE, 0x10}, 3ms}, {Bytes{0x03}, 2ms}},
         0,
         {0x41, 0xBE}},
        {"bad checksum", {{FrameWithChecksum({0x41}, 0x00)}}, 1, {}},
        {"empty frame", {{Bytes{0x10, 0x02, 0x10, 0x03}}}, 1, {}},
        {"over-long reply", {{Frame(Bytes(120, 0x55))}}, 1, {}},
        {"silence", {}, 2, {}},
        {"lost DLE ETX", {{Bytes{0x10, 0x02, 0x41, 0xBE}}}, 2, {}},
    };
    ASSERT_NE(link.ApriSeriale(nullptr, kPort, 115200), 0);
    ArmStandIn arm(line);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        arm.setScript(Answer(c.reply));
        const int16_t code = Exchange({0x41});
        EXPECT_EQ(code, c.code);
        if (c.code == 0) {
            EXPECT_EQ(length, static_cast<int16_t>(c.body.size() - 1));
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(c.body.size())), c.body);
        } else {
            EXPECT_EQ(length, 1) << "codes 1 and 2 leave the length as it was";
        }
        // The next exchange is not disturbed by what this one left on the line.
        arm.setScript(Answer({{Frame({0x42})}}));
        EXPECT_EQ(Exchange({0x41}), 0);
        EXPECT_EQ(buffer[0], 0x42);
    }
}

TEST_F(WiredLink, RequestIsFramedInTheCallersBuffer)
{
    ASSERT_NE(link.ApriSeriale(nullptr, kPort, 115200), 0);
    ArmStandIn arm(line);
    // Silence: the buffer keeps the stuffed request body.
    EXPECT_EQ(Exchange({0x41}), 2);
    EXPECT_EQ(buffer[0], 0x41);
    EXPECT_EQ(buffer[1], 0xBE);
    EXPECT_EQ(Exchange({0xEF}), 2);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 3), (Bytes{0xEF, 0x10, 0x10}));
    EXPECT_EQ(Exchange({0x00, 0x42, 0xBD}), 2);
    ASSERT_TRUE(arm.waitReceived(6 + 7 + 8));
    EXPECT_EQ(arm.received(), (Bytes{0x10, 0x02, 0x41, 0xBE, 0x10, 0x03,        //
                                     0x10, 0x02, 0xEF, 0x10, 0x10, 0x10, 0x03,  //
                                     0x10, 0x02, 0x00, 0x42, 0xBD, 0x00, 0x10, 0x03}));

    // A request whose stuffed body would not fit the 100-byte frame is not sent.
    Bytes tooLong(60, 0x10);
    EXPECT_EQ(Exchange(tooLong), 2);
    EXPECT_EQ(buffer[60], 0xCC) << "nothing was written into the buffer";
    // An empty payload goes out as a frame of its checksum alone.
    EXPECT_EQ(Exchange({}), 2);
    ASSERT_TRUE(arm.waitReceived(21 + 5));
    const Bytes received = arm.received();
    EXPECT_EQ(Bytes(received.end() - 5, received.end()), (Bytes{0x10, 0x02, 0xFF, 0x10, 0x03}));
}

TEST_F(WiredLink, SilentArmGivesUpAfterAboutATenthOfASecondWithoutSpinning)
{
    ASSERT_NE(link.ApriSeriale(nullptr, kPort, 115200), 0);
    timespec cpu0, cpu1;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Exchange({0x41}), 2);
    const auto wall = std::chrono::steady_clock::now() - start;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
    const double cpuMs = (cpu1.tv_sec - cpu0.tv_sec) * 1e3 + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e6;
    EXPECT_GE(wall, 100ms);
    // A wait counted in the wrong unit (microseconds for nanoseconds) would last 100 s.
    EXPECT_LT(wall, 20s);
    const double wallMs = std::chrono::duration<double, std::milli>(wall).count();
    EXPECT_LT(cpuMs, 0.5 * wallMs) << "the wait must not keep a processor busy";
}

TEST_F(WiredLink, SilentArmIsAwaitedWithoutWakingEveryFewMicroseconds)
{
    // The wait sleeps on the port until the reply's deadline: a few wake-ups, not thousands.
    ASSERT_NE(link.ApriSeriale(nullptr, kPort, 115200), 0);
    rusage before, after;
    getrusage(RUSAGE_THREAD, &before);
    EXPECT_EQ(Exchange({0x41}), 2);
    getrusage(RUSAGE_THREAD, &after);
    EXPECT_LT(after.ru_nvcsw - before.ru_nvcsw, 50) << "voluntary context switches of one silent exchange";
}

TEST_F(WiredLink, ReplyIsTakenEvenWhenItArrivesLate)
{
    ASSERT_NE(link.ApriSeriale(nullptr, kPort, 115200), 0);
    ArmStandIn arm(line, Answer({{Frame({0x07}), 60ms}}));
    EXPECT_EQ(Exchange({0x41}), 0);
    EXPECT_EQ(buffer[0], 0x07);
}

TEST_F(WiredLink, StaleInputIsDroppedOnePollAtATime)
{
    ASSERT_NE(link.ApriSeriale(nullptr, kPort, 115200), 0);
    // 81 bytes wait: 80 are dropped, the 81st (a DLE) reaches the parser and opens the reply.
    Bytes stale(80, 0x55);
    stale.push_back(0x10);
    line.write(stale);
    ASSERT_TRUE(line.waitQueuedAtSlave(81));
    ArmStandIn arm(line, Answer({{Bytes{0x02, 0x41, 0xBE, 0x10, 0x03}}}));
    EXPECT_EQ(Exchange({0x41}), 0);
    EXPECT_EQ(buffer[0], 0x41);

    // With 80 waiting, all are dropped and the same reply has no start.
    line.write(Bytes(79, 0x55));
    line.write({0x10});
    ASSERT_TRUE(line.waitQueuedAtSlave(80));
    EXPECT_EQ(Exchange({0x41}), 2);
}

TEST_F(WiredLink, OpenAndClose)
{
    devices.link(12, line.slaveName());
    devices.link(9, line.slaveName());
    devices.link(5, "/dev/null");
    const OpenCase cases[] = {
        {kPort, 115200, true}, {12, 9600, true},        {9, 19200, true},
        {kPort, 38400, true},  {kPort, 4800, false},    {kPort, 56000, false},
        {kPort, 0, false},     {kPort, -115200, false}, {256 + kPort, 115200, true},  // the low 8 bits name the port
        {256, 115200, false},                                                         // port 0
        {7, 115200, false},                                                           // no such device
        {5, 115200, false},                                                           // not a serial line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "port " << c.port << " baud " << c.baud);
        EXPECT_EQ(link.ApriSeriale(nullptr, c.port, c.baud) != 0, c.opens);
        EXPECT_EQ(Exchange({0x41}) == 2 && length == 1, true);
        EXPECT_EQ(link.ChiudiSeriale(nullptr), 1);
    }
    // Without a connection an exchange gives 2 at once and leaves the buffer alone.
    buffer.assign(100, 0xCC);
    length = 1;
    EXPECT_EQ(link.Trasmetti_Ricevi(buffer.data(), &length), 2);
    EXPECT_EQ(buffer[0], 0xCC);
    EXPECT_EQ(buffer[1], 0xCC);
}

TEST_F(WiredLink, SecondOpenLeavesTheFirstConnection)
{
    ASSERT_NE(link.ApriSeriale(nullptr, kPort, 115200), 0);
    EXPECT_EQ(link.ApriSeriale(nullptr, kPort, 115200), 0);
    ArmStandIn arm(line, Answer({{Frame({0x01})}}));
    EXPECT_EQ(Exchange({0x41}), 0);
    EXPECT_EQ(link.ChiudiSeriale(nullptr), 1);
    EXPECT_EQ(link.ChiudiSeriale(nullptr), 1);
    EXPECT_EQ(Exchange({0x41}), 2);
    // After a close the same port opens again.
    ASSERT_NE(link.ApriSeriale(nullptr, kPort, 115200), 0);
    EXPECT_EQ(Exchange({0x41}), 0);
}

TEST_F(WiredLink, PortIsOpenedWithoutSharingAndConfiguredRaw)
{
    ASSERT_NE(link.ApriSeriale(nullptr, kPort, 19200), 0);
    // Another open of the device is refused its lock.
    const int other = open(line.slaveName().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (other >= 0) {
        EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
        close(other);
    }
    VantuWiFiComm wireless;
    EXPECT_EQ(wireless.ApriSeriale(nullptr, kPort, 19200), 0) << "the other library cannot open the port";

    termios settings;
    ASSERT_EQ(tcgetattr(line.slave(), &settings), 0);
    EXPECT_EQ(cfgetospeed(&settings), B19200);
    EXPECT_EQ(cfgetispeed(&settings), B19200);
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
}

}  // namespace
}  // namespace orvix::test
