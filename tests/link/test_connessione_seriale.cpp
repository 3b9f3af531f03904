// The serial-port layer shared by both link libraries, driven directly over a pseudo-terminal.
#include "ConnessioneSeriale.h"
#include "PseudoTerminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <linux/capability.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace orvix::test {
namespace {

using namespace std::chrono_literals;

const uint32_t kWiredRates[] = {9600, 19200, 38400, 115200};
const uint32_t kWirelessRates[] = {4800, 9600, 19200, 38400, 115200};
const ProfiloLinea kWired{kWiredRates, 4, 512, 512, EV_RXCHAR};
const ProfiloLinea kWireless{kWirelessRates, 5, 128, 128, EV_RXCHAR | EV_TXEMPTY};
constexpr int kPort = 6;

class SerialLayer : public testing::Test {
protected:
    std::unique_ptr<ConnessioneSeriale> Open(const ProfiloLinea& profile, uint32_t baud, int32_t parity = 0,
                                             int32_t stop = 1)
    {
        auto record = ConnessioneSeriale::ImpostaConnessione(profile, kPort, baud, 8, parity, stop);
        EXPECT_TRUE(record);
        if (record) {
            EXPECT_TRUE(record->ApriPorta());
        }
        return record;
    }

    DeviceFolder devices;
    PseudoTerminal line{devices, kPort};
};

TEST_F(SerialLayer, SetUpAcceptsEachLibrarysRates)
{
    for (uint32_t baud : {4800u, 9600u, 19200u, 38400u, 56000u, 115200u, 0u, 230400u}) {
        SCOPED_TRACE(baud);
        const bool wired = baud != 4800 && baud != 56000 && baud != 0 && baud != 230400;
        EXPECT_EQ(ConnessioneSeriale::ImpostaConnessione(kWired, kPort, baud) != nullptr, wired);
        EXPECT_EQ(ConnessioneSeriale::ImpostaConnessione(kWireless, kPort, baud) != nullptr, wired || baud == 4800);
    }
    EXPECT_EQ(ConnessioneSeriale::ImpostaConnessione(kWired, 256 + 12, 9600)->NumeroPorta(), 12);
    EXPECT_EQ(ConnessioneSeriale::ImpostaConnessione(kWired, 256, 9600)->NumeroPorta(), 0);
}

TEST_F(SerialLayer, LineSettingsFromTheCodes)
{
    struct Case {
        int32_t parityCode, stopCode;
        uint8_t parity, stopBits;  // the system's codes in the record
        tcflag_t cflag;            // the line's parity and stop flags (a pseudo-terminal drops PARENB)
    };
    const Case cases[] = {
        {0, 1, 0, 0, 0},
        {1, 1, 2, 0, PARENB},
        {2, 1, 1, 0, PARENB | PARODD},
        {3, 1, 3, 0, PARENB | PARODD | CMSPAR},
        {4, 1, 4, 0, PARENB | CMSPAR},
        {9, 1, 0, 0, 0},
        {0, 2, 0, 2, CSTOPB},
        {0, 3, 0, 1, CSTOPB},  // one and a half: a tty sends two
        {0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "parity code " << c.parityCode << " stop code " << c.stopCode);
        auto record = Open(kWireless, 38400, c.parityCode, c.stopCode);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->Parita(), c.parity);
        EXPECT_EQ(record->BitStop(), c.stopBits);
        termios settings;
        ASSERT_EQ(tcgetattr(line.slave(), &settings), 0);
        EXPECT_EQ(settings.c_cflag & (PARODD | CMSPAR | CSTOPB), c.cflag & ~PARENB);
        EXPECT_EQ(cfgetospeed(&settings), B38400);
        EXPECT_EQ(record->ChiudiConnessione(false), 1);
    }
}

TEST_F(SerialLayer, WriteTimeOutPerByte)
{
    const std::pair<uint32_t, uint32_t> cases[] = {{115200, 2}, {38400, 6}, {19200, 12}, {9600, 24}, {4800, 48}};
    for (auto [baud, milliseconds] : cases) {
        auto record = Open(kWireless, baud);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->MoltiplicatoreScrittura(), milliseconds) << baud;
        record->ChiudiConnessione(false);
    }
}

TEST_F(SerialLayer, ReadTakesOnlyWhatIsQueued)
{
    auto record = Open(kWired, 115200);
    ASSERT_TRUE(record);
    uint8_t buffer[256];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(record->LeggiDisponibili(buffer, 80), 0);
    // No data comes: a read that waited for it would not return.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << "a read never waits for data";

    Bytes sent(200);
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<uint8_t>(i);
    line.write(sent);
    ASSERT_TRUE(line.waitQueuedAtSlave(200));
    EXPECT_EQ(record->LeggiDisponibili(buffer, 80), 80);
    EXPECT_EQ(Bytes(buffer, buffer + 80), Bytes(sent.begin(), sent.begin() + 80));
    EXPECT_EQ(line.queuedAtSlave(), 120);
    EXPECT_EQ(record->LeggiDisponibili(buffer, 256), 120);
    EXPECT_EQ(buffer[119], 199);
}

TEST_F(SerialLayer, WriteWaitsAtMostItsTimeOutAndFailsOnlyWhenRefused)
{
    auto record = Open(kWired, 115200);
    ASSERT_TRUE(record);
    const uint8_t frame[] = {0x10, 0x02, 0x41, 0xBE, 0x10, 0x03};
    EXPECT_EQ(record->InviaBlocco(frame, 6), 1);

    // Nobody reads the arm's side: once the line's buffer is full, a write of 6 bytes at 115200
    // baud waits its 12 ms and is still reported as accepted. The line is filled through the
    // test's own handle on the program's side, open since before the port was taken exclusively.
    const int flags = fcntl(line.slave(), F_GETFL);
    ASSERT_EQ(fcntl(line.slave(), F_SETFL, flags | O_NONBLOCK), 0);
    // Fill until even after a pause the line takes nothing more.
    const Bytes block(4096, 0x55);
    for (bool took = true; took;) {
        took = false;
        while (::write(line.slave(), block.data(), block.size()) > 0)
            took = true;
        std::this_thread::sleep_for(20ms);
        took = took || ::write(line.slave(), block.data(), 1) > 0;
    }
    ASSERT_EQ(errno, EAGAIN) << "the line is full, not refused";
    fcntl(line.slave(), F_SETFL, flags);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(record->ScriviBlocco(frame, 6), 1);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 11ms);
    // A wait the time-out did not end would last until the line drains, that is for ever; one
    // counted in seconds instead of milliseconds would last 12 s.
    EXPECT_LT(waited, 10s);

    // The arm's side is gone: the system refuses the write at once.
    line.closeMaster();
    EXPECT_EQ(record->ScriviBlocco(frame, 6), 0);
    EXPECT_EQ(record->ChiudiConnessione(false), 1);
    EXPECT_EQ(record->ScriviBlocco(frame, 6), 0);
}

}  // namespace
}  // namespace orvix::test

namespace orvix::test {
namespace {

// This thread without some of the superuser's rights, given back at the end of the scope: the
// superuser then meets the refusals an ordinary user meets. Nothing changes for a user who has
// none of them.
class WithoutRights {
public:
    explicit WithoutRights(std::initializer_list<int> rights)
    {
        if (syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        for (int right : rights)
            reduced[right / 32].effective &= ~(1u << (right % 32));
        given_ = syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~WithoutRights()
    {
        if (given_)
            syscall(SYS_capset, &header_, saved_);
    }
    WithoutRights(const WithoutRights&) = delete;
    WithoutRights& operator=(const WithoutRights&) = delete;
    bool given() const { return given_; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool given_ = false;
};

// A failed open keeps its step and error and writes one line naming the port, its device and the
// reason; the open still only says false.
TEST_F(SerialLayer, FailedOpenSaysWhichDeviceAndWhy)
{
    // The superuser would pass a device's exclusive mode.
    const WithoutRights withoutRight({CAP_SYS_ADMIN});
    if (!withoutRight.given())
        GTEST_SKIP() << "this thread cannot give up the right to pass a device's exclusive mode: "
                     << std::strerror(errno);
    using Passo = ErroreApertura::Passo;
    const std::string regularFile = devices.path() + "/not-a-tty";
    FILE* file = std::fopen(regularFile.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    devices.link(8, regularFile);
    auto holder = Open(kWired, 9600);  // port 6, held open, in exclusive mode
    ASSERT_TRUE(holder);
    PseudoTerminal locked{devices, 10};  // port 10, locked by another handle
    ASSERT_EQ(flock(locked.slave(), LOCK_EX | LOCK_NB), 0);

    struct Case {
        int port;
        Passo step;
        int number;
        const char* line;  // what the line on standard error says
    };
    const Case cases[] = {
        {7, Passo::Apertura, ENOENT, "VantuComm: cannot open COM7 ("},  // no device linked
        {kPort, Passo::Apertura, EBUSY, "in use ("},
        {10, Passo::Esclusione, EWOULDBLOCK, "in use by another handle"},
        {8, Passo::Configurazione, ENOTTY, "refused the line settings"},
        {256, Passo::Nome, ENODEV, "cannot open COM0: the port number names no device"},
    };
    const ProfiloLinea wired{kWiredRates, 4, 512, 512, EV_RXCHAR, "VantuComm"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        auto record = ConnessioneSeriale::ImpostaConnessione(wired, c.port, 9600);
        ASSERT_TRUE(record);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(record->ApriPorta());
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(record->ErroreUltimaApertura().passo, c.step);
        EXPECT_EQ(record->ErroreUltimaApertura().numero, c.number);
        EXPECT_NE(said.find(c.line), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        if (c.step != Passo::Nome) {
            EXPECT_NE(said.find(devices.path() + "/com" + std::to_string(c.port)), std::string::npos) << said;
        }
    }
    // A missing device says so in words.
    auto missing = ConnessioneSeriale::ImpostaConnessione(wired, 9, 9600);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(missing->ApriPorta());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no such device"), std::string::npos);
    // A successful open leaves no failure.
    holder.reset();
    auto again = ConnessioneSeriale::ImpostaConnessione(wired, kPort, 9600);
    EXPECT_TRUE(again->ApriPorta());
    EXPECT_EQ(again->ErroreUltimaApertura().passo, Passo::Nessuno);
}

// A device the program may not open, for an ordinary user as for the superuser.
TEST_F(SerialLayer, FailedOpenOfADeviceWithoutPermission)
{
    const WithoutRights withoutRight({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH});
    if (!withoutRight.given())
        GTEST_SKIP() << "this thread cannot give up the right to open any file: " << std::strerror(errno);
    chmod(line.slaveName().c_str(), 0);
    auto record = ConnessioneSeriale::ImpostaConnessione(kWired, kPort, 9600);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(record->ApriPorta());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(record->ErroreUltimaApertura().passo, ErroreApertura::Passo::Apertura);
    EXPECT_NE(said.find("permission denied"), std::string::npos) << said;
}

}  // namespace
}  // namespace orvix::test
