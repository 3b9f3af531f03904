// The wireless link library over a pseudo-terminal: the receive thread hands every byte to a
// window that lives on another thread, the frame-period command, and the close while bytes flow.
#include "ArmStandIn.h"
#include "LinkLibrary.h"
#include "PseudoTerminal.h"
#include "TestWindow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace orvix::test {
namespace {

using namespace std::chrono_literals;

constexpr int kPort = 4;

Bytes Pattern(size_t size)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>((i * 31 + i / 256) & 0xFF);
    return bytes;
}

double CpuMs(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

class WirelessLink : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(link.ChiudiSeriale(nullptr), 1); }
    void TearDown() override { link.ChiudiSeriale(nullptr); }

    // A close that deadlocks or livelocks never returns; one that returns is far below this even on
    // a busy machine.
    static constexpr std::chrono::seconds CloseReturns{10};

    // Closes and says how long the close took.
    std::chrono::milliseconds TimedClose()
    {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(link.ChiudiSeriale(window.handle()), 1);
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }

    // Opens the link to `target`, which runs on a thread of its own, and lets the arm stream until
    // the window has every byte or 10 s have passed. The window's thread has then ended.
    void StreamToAWindowThread(TestWindow& target, const Bytes& stream)
    {
        std::thread owner([&] {
            target.adopt();
            target.pump([&] { return target.byteCount() >= stream.size(); }, 10s);
        });
        ArmStandIn arm(line);
        if (link.ApriSeriale(target.handle(), kPort, 115200) == -1)
            arm.stream(stream, 97, 100us);
        else
            ADD_FAILURE() << "the link did not open";
        owner.join();
    }

    VantuWiFiComm link;
    DeviceFolder devices;
    PseudoTerminal line{devices, kPort};
    TestWindow window;
};

TEST_F(WirelessLink, EveryByteReachesTheWindowThreadOnceAndInOrder)
{
    const Bytes stream = Pattern(20000);
    StreamToAWindowThread(window, stream);
    EXPECT_EQ(window.bytes(), stream);
    EXPECT_EQ(window.badMessages(), 0);
    EXPECT_LT(TimedClose(), CloseReturns);
}

TEST_F(WirelessLink, TheBytesOfOneReadGoInOneHandOverUnlessTheWindowTakesOneMessageAtATime)
{
    struct Case {
        const char* what;
        bool several;
    };
    const Case cases[] = {{"window with sendSeveral", true}, {"window without it", false}};
    const Bytes stream = Pattern(20000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestWindow local(true, c.several);
        StreamToAWindowThread(local, stream);
        EXPECT_EQ(local.bytes(), stream);
        EXPECT_EQ(local.badMessages(), 0);
        if (c.several)
            EXPECT_LT(local.handOvers(), stream.size() / 2);
        else
            EXPECT_EQ(local.handOvers(), stream.size());
        local.adopt();
        EXPECT_EQ(link.ChiudiSeriale(local.handle()), 1);
    }
}

TEST_F(WirelessLink, CloseWhileTheArmStreamsAndTheWindowIsNotPumped)
{
    // The window lives on this thread, which pumps for a while, then stops pumping (the receive
    // thread blocks in its send) and closes while the arm goes on sending.
    struct Case {
        const char* what;
        size_t pumpFirst;
        bool several;
    };
    const Case cases[] = {{"never pumped", 0, true},
                          {"pumped for a while", 3000, true},
                          {"never pumped, one byte per send", 0, false},
                          {"pumped for a while, one byte per send", 3000, false}};
    const Bytes stream = Pattern(200000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestWindow local(true, c.several);
        ASSERT_EQ(link.ApriSeriale(local.handle(), kPort, 115200), -1);
        ArmStandIn arm(line);
        arm.stream(stream, 64, 200us);
        if (c.pumpFirst > 0) {
            ASSERT_TRUE(local.pump([&] { return local.byteCount() >= c.pumpFirst; }, 10s));
        }
        ASSERT_TRUE(line.waitQueuedAtSlave(1) || arm.streamed() > 0);
        std::this_thread::sleep_for(30ms);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(link.ChiudiSeriale(local.handle()), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, CloseReturns);
        arm.stopStream();
        const Bytes got = local.bytes();
        ASSERT_GT(got.size(), c.pumpFirst) << "the bytes in hand are delivered while the close waits";
        EXPECT_EQ(got, Bytes(stream.begin(), stream.begin() + static_cast<long>(got.size())));
        EXPECT_EQ(local.badMessages(), 0);
        tcflush(line.master(), TCIOFLUSH);
    }
}

TEST_F(WirelessLink, FramePeriodCommand)
{
    EXPECT_EQ(link.WiFi(100, 0), 0) << "no connection: nothing is sent";
    ArmStandIn arm(line);
    ASSERT_EQ(link.ApriSeriale(window.handle(), kPort, 115200), -1);
    EXPECT_EQ(link.WiFi(100, 0), 1);
    EXPECT_EQ(link.WiFi(0, 0), 1);
    EXPECT_EQ(link.WiFi(16, 0), 1);
    EXPECT_EQ(link.WiFi(20, 0x10), 1);
    const Bytes expected = {0x10, 0x02, 0x49, 0x64, 0x00, 0x52, 0x10, 0x03,        //
                            0x10, 0x02, 0x49, 0x00, 0x00, 0xB6, 0x10, 0x03,        //
                            0x10, 0x02, 0x49, 0x10, 0x10, 0x00, 0xA6, 0x10, 0x03,  //
                            0x10, 0x02, 0x49, 0x14, 0x10, 0x10, 0x92, 0x10, 0x03};
    ASSERT_TRUE(arm.waitReceived(expected.size()));
    EXPECT_EQ(arm.received(), expected);
    EXPECT_LT(TimedClose(), CloseReturns);
    EXPECT_EQ(link.WiFi(100, 0), 0);
}

TEST_F(WirelessLink, SecondOpenShowsItsMessageAndLeavesTheConnection)
{
    ASSERT_EQ(link.ApriSeriale(window.handle(), kPort, 115200), -1);
    TestWindow other;
    EXPECT_EQ(link.ApriSeriale(other.handle(), kPort, 115200), 0);
    EXPECT_EQ(link.ApriSeriale(other.handle(), 12, 9600), 0);
    ASSERT_EQ(other.boxes().size(), 2u);
    EXPECT_EQ(other.boxes()[0].text, "Connessione già aperta!");
    EXPECT_EQ(other.boxes()[0].caption, "VANTU S.r.l.");
    EXPECT_EQ(other.boxes()[0].flags, 0x30u);

    // The port is open: no open failed.
    EXPECT_TRUE(other.openFailures().empty());

    TestWindow silent(false);
    testing::internal::CaptureStderr();
    EXPECT_EQ(link.ApriSeriale(silent.handle(), kPort, 115200), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "VANTU S.r.l.: Connessione già aperta!\n");

    // The first connection still delivers to the first window.
    line.write({1, 2, 3});
    EXPECT_TRUE(window.pump([&] { return window.byteCount() == 3; }, 2s));
    EXPECT_EQ(other.byteCount(), 0u);
    EXPECT_LT(TimedClose(), CloseReturns);
}

TEST_F(WirelessLink, OpenFailuresHoldNothing)
{
    devices.link(12, line.slaveName());
    devices.link(5, "/dev/null");
    const OpenCase cases[] = {
        {kPort, 115200, true}, {12, 4800, true},     {kPort, 38400, true}, {kPort, 56000, false},
        {kPort, 0, false},     {256, 115200, false}, {7, 115200, false},   {5, 115200, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "port " << c.port << " baud " << c.baud);
        EXPECT_EQ(link.ApriSeriale(window.handle(), c.port, c.baud), c.opens ? -1 : 0);
        EXPECT_EQ(link.WiFi(1, 0), c.opens ? 1 : 0);
        EXPECT_LT(TimedClose(), CloseReturns);
    }
    EXPECT_TRUE(window.boxes().empty());
    // After all that, the port still opens and delivers.
    ASSERT_EQ(link.ApriSeriale(window.handle(), kPort, 115200), -1);
    line.write({0x42});
    EXPECT_TRUE(window.pump([&] { return window.byteCount() == 1; }, 2s));
}

// A port that does not open is told to the window before the open gives 0: one line naming the
// port, its device and why, as the line on standard error says it.
TEST_F(WirelessLink, AFailedOpenTellsTheWindowWhichDeviceAndWhy)
{
    devices.link(5, "/dev/null");
    const std::string folder = devices.path();
    const struct {
        int16_t port;
        int32_t baud;
        std::string line;  // empty: the port opens
    } cases[] = {
        {kPort, 115200, ""},
        {7, 115200,
         "VantuWiFiComm: cannot open COM7 (" + folder + "/com7): no such device (No such file or directory)"},
        {5, 115200,
         "VantuWiFiComm: cannot open COM5 (" + folder +
             "/com5): the device refused the line settings (Inappropriate ioctl for device)"},
        {256, 115200, "VantuWiFiComm: cannot open COM0: the port number names no device"},
        {kPort, 56000, "VantuWiFiComm: cannot open COM4: the baud rate 56000 is not one the link accepts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "port " << c.port << " baud " << c.baud);
        TestWindow target;
        testing::internal::CaptureStderr();
        const int16_t opened = link.ApriSeriale(target.handle(), c.port, c.baud);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(opened, c.line.empty() ? -1 : 0);
        EXPECT_EQ(target.openFailures(),
                  c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
        EXPECT_EQ(target.badMessages(), 0);
        if (!c.line.empty() && c.baud == 115200) {
            EXPECT_EQ(said, c.line + "\n");
        }
        EXPECT_EQ(link.ChiudiSeriale(target.handle()), 1);
    }
    // Without a window nothing is told, and the open still gives 0.
    EXPECT_EQ(link.ApriSeriale(nullptr, 7, 115200), 0);
}

TEST_F(WirelessLink, DroppedLineDoesNotSpinTheReceiveThread)
{
    ASSERT_EQ(link.ApriSeriale(window.handle(), kPort, 115200), -1);
    line.write({7, 8});
    EXPECT_TRUE(window.pump([&] { return window.byteCount() == 2; }, 2s));
    line.closeMaster();
    std::this_thread::sleep_for(20ms);
    const double cpu0 = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
    std::this_thread::sleep_for(100ms);
    EXPECT_LT(CpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpu0, 30.0);
    EXPECT_LT(TimedClose(), CloseReturns);
}

TEST_F(WirelessLink, NoWindowDropsTheBytes)
{
    ASSERT_EQ(link.ApriSeriale(nullptr, kPort, 115200), -1);
    line.write(Pattern(500));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(link.ChiudiSeriale(nullptr), 1);
}

TEST_F(WirelessLink, ReceiveThreadWithoutItsEventEndsAndTheCloseReturns)
{
    // Leave exactly one descriptor free: the open takes it, and the receive thread cannot create
    // its event.
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 256);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    for (int fd; (fd = dup(0)) >= 0;)
        filler.push_back(fd);
    close(filler.back());
    filler.pop_back();

    const int16_t opened = link.ApriSeriale(window.handle(), kPort, 115200);
    const auto start = std::chrono::steady_clock::now();
    while (window.boxes().empty() && std::chrono::steady_clock::now() - start < 10s)
        std::this_thread::sleep_for(1ms);
    for (int fd : filler)
        close(fd);
    setrlimit(RLIMIT_NOFILE, &old);

    EXPECT_EQ(opened, -1);
    ASSERT_EQ(window.boxes().size(), 1u);
    EXPECT_EQ(window.boxes()[0].text, "Failed to create event for thread!");
    EXPECT_EQ(window.boxes()[0].caption, "COM Error!");
    EXPECT_EQ(window.boxes()[0].flags, 0x30u);
    line.write({1});
    EXPECT_FALSE(window.pump([&] { return window.byteCount() > 0; }, 50ms)) << "no byte is delivered";
    EXPECT_LT(TimedClose(), CloseReturns);
}

}  // namespace
}  // namespace orvix::test
