// The simulated arm: the Wexor board's reply layouts, the script format, the line's faults on the
// pseudo-terminal, and the program's command line.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "ArmSimulator.h"
#include "TramaDLE.h"
#include "WexorSimModel.h"
#include "tests/support/CommaLocale.h"

namespace orvix::armsim {
namespace {

TEST(WexorSimModel, ReplyLayoutsFollowTheBoard)
{
    // Each counter count the board can have (6, 8 or 9) is checked, since the 'D' and 'E' replies
    // grow by four bytes per counter; 7 is refused below.
    for (int counters : {6, 8, 9}) {
        SCOPED_TRACE(counters);
        WexorSimModel model(counters);
        // In the 'D' reply each counter is four bytes little-endian: -1 gives FF FF FF FF,
        // 0x80000000 gives 00 00 00 80 and 1 gives 01 00 00 00.
        model.apply({"counters", "-1", "0x80000000", "1"});
        model.apply({"inputs", "0x30"});
        model.apply({"zero", "0x1FF"});
        model.apply({"temps", "21.5", "6553.5"});
        model.apply({"word", "0x80000001"});
        model.apply({"latch", "6", "5"});

        EXPECT_EQ(model.answer({'A'}), (Bytes{0xFF, 0x01}));
        // The 'B' reply is the inputs byte 0x30, then a byte whose 0x40 bit is set by the latch
        // command above.
        EXPECT_EQ(model.answer({'B'}), (Bytes{0x30, 0x40}));
        const Bytes d = *model.answer({'D'});
        ASSERT_EQ(d.size(), static_cast<size_t>(4 * counters));
        EXPECT_EQ(Bytes(d.begin(), d.begin() + 12),
                  (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00}));
        // The two temperatures come as unsigned 16-bit tenths, little-endian: 21.5 gives 215, D7
        // 00, and 6553.5 gives 65535, FF FF, the largest a field holds.
        EXPECT_EQ(model.answer({'N'}), (Bytes{0xD7, 0x00, 0xFF, 0xFF}));
        EXPECT_EQ(model.answer({'C'}), (Bytes{0x01, 0x00, 0x00, 0x80}));
        // The 'E' reply is one leading byte and then the counters, four bytes each; the first
        // counter holds the 5 from the latch command.
        const Bytes e = *model.answer({'E', 6});
        ASSERT_EQ(e.size(), static_cast<size_t>(1 + 4 * counters));
        EXPECT_EQ(Bytes(e.begin() + 1, e.begin() + 5), (Bytes{5, 0, 0, 0}));
        // Reading the latched counters clears the latch's pending bit.
        EXPECT_EQ(model.answer({'B'}), (Bytes{0x30, 0x00}));
        EXPECT_FALSE(model.answer({'Z'}));
    }
    EXPECT_THROW(WexorSimModel(7), std::invalid_argument);
}

TEST(WexorSimModel, RefusesBadCommands)
{
    WexorSimModel model(6);
    // A command the model does not know returns false, leaving it to another handler, while a
    // known command with bad arguments throws.
    EXPECT_FALSE(model.apply({"dance"}));
    EXPECT_THROW(model.apply({"counters", "1", "2", "3", "4", "5", "6", "7"}), std::invalid_argument);
    EXPECT_THROW(model.apply({"latch", "8", "1"}), std::invalid_argument);
    EXPECT_THROW(model.apply({"temps", "20"}), std::invalid_argument);
    EXPECT_THROW(model.apply({"inputs", "abc"}), std::invalid_argument);
    EXPECT_THROW(model.apply({"temps", "-1", "20"}), std::invalid_argument);
}

TEST(WexorSimModel, NumbersAreReadWithAPointWhateverTheLocale)
{
    // CommaLocale switches the C library to a locale with a decimal comma while it lives; ok() is
    // false when that locale is not installed.
    orvix::test::CommaLocale comma;
    ASSERT_TRUE(comma.ok()) << "the locale de_DE.UTF-8 is missing: run scripts/install-deps.sh";
    const struct {
        const char* text;
        double value;
    } good[] = {{"21.5", 21.5}, {"+1", 1}, {"-2e1", -20}, {".25", 0.25}};
    for (const auto& c : good)
        EXPECT_EQ(parseNumber(c.text), c.value) << c.text;
    // Under the comma locale a comma is refused, as are trailing text, two signs, infinities, NaN
    // and a value that overflows.
    for (const char* bad : {"21,5", "", "abc", "1.5x", "+-1", "inf", "nan", "1e999"})
        EXPECT_THROW(parseNumber(bad), std::invalid_argument) << bad;
}

TEST(SimScript, TimedCommandsInTimeOrder)
{
    // Comments, blank lines, a CRLF ending and leading spaces are accepted; equal times keep
    // script order, so the latch at 500 precedes the inputs at 500.
    std::istringstream in(
        "# a script\n"
        "500 latch 4 1 2 3\r\n"
        "\n"
        "0 counters 1 2 3\n"
        "  500 inputs 0x10\n"
        "1000 quit\n");
    const auto commands = parseScript(in);
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0].at.count(), 0);
    EXPECT_EQ(commands[0].command, "counters 1 2 3");
    EXPECT_EQ(commands[1].command, "latch 4 1 2 3");
    EXPECT_EQ(commands[2].command, "inputs 0x10");
    EXPECT_EQ(commands[3].at.count(), 1000);

    for (const char* bad : {"counters 1 2\n", "-5 quit\n", "100\n"}) {
        std::istringstream wrong(bad);
        EXPECT_THROW(parseScript(wrong), std::invalid_argument) << bad;
    }
}

// The program's side of the line: the slave of the simulator's pseudo-terminal.
class Line {
public:
    explicit Line(const std::string& device) : fd_(::open(device.c_str(), O_RDWR | O_NOCTTY))
    {
        if (fd_ < 0)
            throw std::runtime_error("cannot open " + device);
    }
    ~Line() { ::close(fd_); }

    // Frames a request as the simulator reads one: payload and checksum byte, each 0x10 among them
    // doubled, between DLE STX and DLE ETX. spoilChecksum raises the check byte by one, so the
    // frame stays well formed but fails its sum.
    void request(Bytes payload, bool spoilChecksum = false)
    {
        uint8_t body[256] = {};
        std::copy(payload.begin(), payload.end(), body);
        const auto n = static_cast<int16_t>(payload.size());
        AggiungiChecksum(body, n);
        if (spoilChecksum)
            body[n] = static_cast<uint8_t>(body[n] + 1);
        // RaddoppiaDLE doubles the DLE bytes in place and returns how many it added, which
        // lengthens the body by that count.
        const int16_t length = static_cast<int16_t>(n + 1 + RaddoppiaDLE(body, static_cast<int16_t>(n + 1)));
        Bytes frame{DLE, STX};
        frame.insert(frame.end(), body, body + length);
        frame.push_back(DLE);
        frame.push_back(ETX);
        ASSERT_EQ(::write(fd_, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    }

    // Everything that arrives within `wait`.
    Bytes received(std::chrono::milliseconds wait = std::chrono::milliseconds(200))
    {
        Bytes bytes;
        const auto end = std::chrono::steady_clock::now() + wait;
        // Reading goes on until the window closes, so a reply arriving in several chunks is
        // collected whole; poll waits only for the time still left.
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            uint8_t buffer[256];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return bytes;
    }

private:
    int fd_;
};

TEST(ArmSimulator, AnswersFramesAndInjectsFaults)
{
    ArmSimulator sim(std::make_unique<WexorSimModel>(6));
    // With inputs 0x10 and pending 0xEF the 'B' body is 10 EF and its checksum 00, since 0x10 +
    // 0xEF = 0xFF.
    sim.apply("inputs 0x10");
    sim.apply("pending 0xEF");
    sim.start();
    Line line(sim.devicePath());

    // 'B' answered with 10 EF and the checksum 00: every 0x10 of the body doubled.
    line.request({'B'});
    EXPECT_EQ(line.received(), (Bytes{0x10, 0x02, 0x10, 0x10, 0xEF, 0x00, 0x10, 0x03}));

    // The spoiled request is dropped and not counted: requests() stays at 1 after two were sent.
    line.request({'B'}, true);
    EXPECT_TRUE(line.received().empty()) << "a request with a wrong checksum gets no reply";
    EXPECT_EQ(sim.requests(), 1u);

    // drop 1 swallows only the next reply; the request after it gets the usual 8 bytes.
    sim.apply("drop 1");
    line.request({'B'});
    EXPECT_TRUE(line.received().empty());
    line.request({'B'});
    EXPECT_EQ(line.received().size(), 8u);

    sim.apply("badsum 1");
    line.request({'B'});
    EXPECT_EQ(line.received(), (Bytes{0x10, 0x02, 0x10, 0x10, 0xEF, 0x5A, 0x10, 0x03}));

    sim.apply("noise 5");
    line.request({'B'});
    const Bytes noisy = line.received();
    ASSERT_EQ(noisy.size(), 13u);
    EXPECT_EQ(Bytes(noisy.begin() + 5, noisy.end()), (Bytes{0x10, 0x02, 0x10, 0x10, 0xEF, 0x00, 0x10, 0x03}));

    sim.apply("silent on");
    line.request({'B'});
    EXPECT_TRUE(line.received().empty());
    sim.apply("silent off");
    line.request({'B'});
    EXPECT_EQ(line.received().size(), 8u);

    // Unlike the model's apply, the simulator's throws for an unknown command, and silent takes
    // only on or off.
    EXPECT_THROW(sim.apply("silent maybe"), std::invalid_argument);
    EXPECT_THROW(sim.apply("juggle"), std::invalid_argument);
    sim.stop();
}

TEST(ArmSimulator, ScriptedCommandsComeAtTheirTime)
{
    ArmSimulator sim(std::make_unique<WexorSimModel>(6));
    sim.schedule({{std::chrono::milliseconds(0), "inputs 1"}, {std::chrono::milliseconds(300), "inputs 2"}});
    sim.start();
    Line line(sim.devicePath());
    line.request({'B'});
    // Body 01 00 and checksum FE, again a sum of 0xFF; no 0x10 occurs, so nothing is doubled and
    // the frame is 7 bytes.
    EXPECT_EQ(line.received(std::chrono::milliseconds(100)), (Bytes{0x10, 0x02, 0x01, 0x00, 0xFE, 0x10, 0x03}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    line.request({'B'});
    EXPECT_EQ(line.received(std::chrono::milliseconds(100)), (Bytes{0x10, 0x02, 0x02, 0x00, 0xFD, 0x10, 0x03}));
}

TEST(ArmSimulatorProgram, PrintsItsDeviceAndEndsOnQuit)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "orvix-armsim-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    {
        std::ofstream script(folder / "script.txt");
        script << "# ends itself\n300 quit\n";
    }
    // The folder dev does not exist yet; the link com4 inside it comes from --link and --port, as
    // the second printed line shows.
    const std::string command = std::string(ARMSIM_PROGRAM) + " --counters 9 --set 'counters 1 2' --link " +
                                (folder / "dev").string() + " --port 4 --script " + (folder / "script.txt").string();
    FILE* out = ::popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
    EXPECT_EQ(std::string(line).rfind("/dev/pts/", 0), 0u) << line;
    ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
    EXPECT_EQ(std::string(line), (folder / "dev" / "com4").string() + "\n");
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "dev" / "com4"));
    // The script's quit at 300 ms ends the program, and pclose returns its exit status, which must
    // be 0.
    EXPECT_EQ(::pclose(out), 0);

    EXPECT_NE(std::system((std::string(ARMSIM_PROGRAM) + " --counters 7 2>/dev/null").c_str()), 0);
    EXPECT_EQ(std::system((std::string(ARMSIM_PROGRAM) + " --help >/dev/null").c_str()), 0);
    std::filesystem::remove_all(folder);
}

TEST(ArmSimulatorProgram, RemovesItsLinkWhenEndedBySignal)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "orvix-armsim-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    const std::filesystem::path link = folder / "com2";
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execl(ARMSIM_PROGRAM, ARMSIM_PROGRAM, "--link", folder.c_str(), "--port", "2",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // The two lines it prints: the device, then the link, once the link is in place.
        FILE* printed = ::fdopen(out[0], "r");
        char line[256] = {};
        // Reading both lines waits until the link is in place, so the signal cannot arrive before
        // it is made.
        ASSERT_NE(std::fgets(line, sizeof line, printed), nullptr);
        ASSERT_NE(std::fgets(line, sizeof line, printed), nullptr);
        EXPECT_TRUE(std::filesystem::is_symlink(link));

        ::kill(pid, signalNumber);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        std::fclose(printed);
        // The signal must lead to a normal exit with status 0, not death by the signal, and the
        // link must be gone.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(link)));
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace orvix::armsim
