// Timing program: the Tuvik arm's stream through the whole program.
//
// It plays the simulated Tuvik arm (armsim's model) on a pseudo-terminal linked as com7, starts
// Orvix with the Tuvik model on a display that has a tray (run it through run.sh), opens the link
// from the tray menu, connects as the TCP client and switches the stream on (command "F": frames
// every 20 ms). Then, for the measured seconds, it takes the time from the moment the last byte of
// each frame has been written to the moment the client has received the record of that frame, the
// share of frames whose record reaches the client, and Orvix's processor time.
//
// The simulated arm's clock runs 0.1 % slow against the program's, as a real arm's own clock is never
// exactly the computer's: the moment a frame arrives thus sweeps through the phase of the
// program's 10 ms tick (a full sweep every 10 s) instead of meeting it always at the same point.
//
// Each frame carries its number modulo 8 in the three arm buttons (button 1 and 2 in the buttons
// byte, button 3 in the input word), which the record reports, so a record is matched with the
// last frame of its number written before the record arrived.
//
//   bench_tuvik_latency [seconds]        (default 20)
// The simulated arm first: its header has a member that Qt's headers would take for a keyword.
#include "TuvikModel.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "settings/RegistryAPI.h"

using Clock = std::chrono::steady_clock;
using orvix::armsim::TuvikModel;

namespace {

constexpr int ComPort = 7;
constexpr int TcpPort = 1009;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bench_tuvik_latency: %s\n", what.c_str());
    std::exit(1);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The settings of a Tuvik program on com7 without the splash.
void writeSettings() {
    using namespace orvix;
    const QString parent = QStringLiteral("Software\\Kelmo S.r.l.");
    const QString key = parent + QStringLiteral("\\Orvix");
    CreateNewKey(HKEY_CURRENT_USER, parent);
    CreateNewKey(HKEY_CURRENT_USER, key);
    const std::pair<const char*, QString> values[] = {
        {"Model", "Tuvik"},       {"COM port", QString::number(ComPort)}, {"TCP local port", QString::number(TcpPort)},
        {"Debug", "0"},           {"Show Intro", "0"},                    {"Buttons sounds", "0"},
        {"Active probe code", "-1"}, {"Axis cooX mouse", "5"},           {"Axis cooY mouse", "6"},
    };
    for (const auto& [name, value] : values)
        SetKeyValue(HKEY_CURRENT_USER, key, QLatin1String(name), 1, value);
}

// The arm's side of the link: answers period commands and pushes the model's frames, noting when
// the last byte of each frame has been written.
class ArmSide {
public:
    explicit ArmSide(int master) : master_(master), model_(6), origin_(Clock::now()) {}

    void run(const std::atomic<bool>& stop) {
        std::vector<uint8_t> body;
        int state = 0;  // 0 idle, 1 DLE, 2 in frame, 3 DLE in frame
        while (!stop) {
            auto wait = std::chrono::nanoseconds(std::chrono::milliseconds(5));
            if (auto next = model_.nextPush())
                wait = std::clamp<std::chrono::nanoseconds>(*next - armClock(), std::chrono::nanoseconds(0), wait);
            const timespec timeout{0, long(wait.count())};
            pollfd p{master_, POLLIN, 0};
            if (::ppoll(&p, 1, &timeout, nullptr) > 0 && (p.revents & POLLIN)) {
                uint8_t buffer[256];
                const ssize_t n = ::read(master_, buffer, sizeof buffer);
                for (ssize_t i = 0; i < n; ++i)
                    state = take(buffer[i], state, body);
            }
            pushDueFrames();
        }
    }

    // Frame n's write time (n from 1), or none.
    std::vector<Clock::time_point> writes() {
        std::lock_guard lock(mutex_);
        return writes_;
    }
    uint8_t period() const { return model_.period(); }

private:
    int take(uint8_t b, int state, std::vector<uint8_t>& body) {
        switch (state) {
        case 0:
            return b == 0x10 ? 1 : 0;
        case 1:
            if (b == 0x02) {
                body.clear();
                return 2;
            }
            return b == 0x10 ? 1 : 0;
        case 2:
            if (b == 0x10)
                return 3;
            body.push_back(b);
            return 2;
        default:
            if (b == 0x03) {
                if (!body.empty())
                    body.pop_back();  // the checksum
                model_.onRequest(body, armClock());
                return 0;
            }
            body.push_back(b);
            return 2;
        }
    }

    void pushDueFrames() {
        const auto next = model_.nextPush();
        if (!next || *next > armClock())
            return;
        // The frame's number modulo 8 in buttons 1 (bit 4), 2 (bit 5) and 3 (input bit 0).
        const int64_t number = model_.framesDue() + 1;
        model_.setButtons(uint8_t(((number & 1) << 4) | ((number >> 1 & 1) << 5)));
        model_.setInputs(uint32_t(number >> 2 & 1));
        for (const TuvikModel::Piece& piece : model_.push(armClock())) {
            size_t done = 0;
            while (done < piece.bytes.size()) {
                const ssize_t n = ::write(master_, piece.bytes.data() + done, piece.bytes.size() - done);
                if (n <= 0)
                    break;
                done += size_t(n);
            }
            const auto written = Clock::now();
            std::lock_guard lock(mutex_);
            writes_.push_back(written);
        }
    }

    // The arm's own clock, 0.1 % slow.
    Clock::time_point armClock() const {
        return origin_ + std::chrono::duration_cast<Clock::duration>((Clock::now() - origin_) * 0.999);
    }

    int master_;
    TuvikModel model_;
    Clock::time_point origin_;
    std::mutex mutex_;
    std::vector<Clock::time_point> writes_;
};

// The TCP client: every record with its arrival time.
struct Record {
    Clock::time_point arrived;
    int code;
    int number;  // frame number modulo 8, from the buttons
};

class Client {
public:
    bool connectTo(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            return true;
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    void send(const std::string& command) { (void)!::write(fd_, command.data(), command.size()); }

    void run(const std::atomic<bool>& stop) {
        std::string pending;
        while (!stop) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return;
            const auto now = Clock::now();
            pending.append(buffer, size_t(n));
            size_t end;
            while ((end = pending.find(":Z")) != std::string::npos) {
                parse(pending.substr(0, end + 1), now);
                pending.erase(0, end + 2);
            }
        }
    }

    std::vector<Record> records() {
        std::lock_guard lock(mutex_);
        return records_;
    }

private:
    void parse(const std::string& text, Clock::time_point arrived) {
        std::vector<std::string> fields;
        std::stringstream in(text);
        for (std::string field; std::getline(in, field, ':');)
            fields.push_back(field);
        // "", "A", 13 fields.
        if (fields.size() < 15 || fields[1] != "A")
            return;
        const int b1 = fields[12] == "1", b2 = fields[13] == "1", b3 = fields[14] == "1";
        std::lock_guard lock(mutex_);
        records_.push_back({arrived, std::atoi(fields[11].c_str()), b1 | b2 << 1 | b3 << 2});
    }

    int fd_ = -1;
    std::mutex mutex_;
    std::vector<Record> records_;
};

std::string run(const QString& command) {
    QProcess process;
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    process.waitForFinished(10000);
    return process.readAllStandardOutput().toStdString();
}

// Chooses "Open Connection", the first item of the tray icon's menu.
void openFromTray() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string found = run(QStringLiteral(
            "for w in $(xdotool search --class orvix); do eval $(xdotool getwindowgeometry --shell $w); "
            "[ \"$WIDTH\" -gt 8 ] && [ \"$WIDTH\" -lt 64 ] && echo $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) && break; done"));
        int x = 0, y = 0;
        if (std::sscanf(found.c_str(), "%d %d", &x, &y) == 2) {
            run(QStringLiteral("xdotool mousemove %1 %2 sleep 0.3 click 3 sleep 0.5 key Down Return").arg(x).arg(y));
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    fail("no tray icon of Orvix (is there a tray host on the display?)");
}

double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i)
        fields >> skip;
    long utime = 0, stime = 0;
    fields >> utime >> stime;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        fail("needs a display with a tray host: run bench/tuvik_latency/run.sh");

    // The program folder: the program, its libraries, icons and the Tuvik model's sample files.
    QTemporaryDir temp;
    const QString bin = QCoreApplication::applicationDirPath();
    const QString folder = temp.path() + "/program";
    QDir().mkpath(folder);
    for (const char* file : {"orvix", "VantuComm.so", "VantuWiFiComm.so", "Connected.ico", "Disconnected.ico"})
        if (!QFile::copy(bin + "/" + file, folder + "/" + file))
            fail(std::string("cannot copy ") + file);
    QFile::setPermissions(folder + "/orvix", QFile::permissions(bin + "/orvix"));
    if (QProcess::execute(bin + "/sampledata", {"model", "Tuvik", folder}) != 0 ||
        QProcess::execute(bin + "/sampledata", {"sounds", folder}) != 0)
        fail("sampledata failed");

    qputenv("XDG_CONFIG_HOME", (temp.path() + "/config").toLocal8Bit());
    writeSettings();

    // The arm on a pseudo-terminal, linked as com7.
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        fail("openpty");
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    QDir().mkpath(temp.path() + "/dosdevices");
    const std::string link = (temp.path() + "/dosdevices/com" + QString::number(ComPort)).toStdString();
    if (::symlink(::ttyname(slave), link.c_str()) != 0)
        fail("symlink");
    qputenv("ORVIX_DOSDEVICES", (temp.path() + "/dosdevices").toLocal8Bit());

    std::atomic<bool> stop{false};
    ArmSide arm(master);
    std::thread armThread([&] { arm.run(stop); });

    QProcess orvix;
    orvix.setStandardOutputFile(temp.path() + "/orvix.log");
    orvix.setStandardErrorFile(temp.path() + "/orvix.log");
    orvix.start(folder + "/orvix", {});
    if (!orvix.waitForStarted())
        fail("orvix did not start");
    const pid_t pid = pid_t(orvix.processId());

    openFromTray();
    Client client;
    bool connected = false;
    for (int i = 0; i < 100 && !connected; ++i) {
        connected = client.connectTo(TcpPort);
        if (!connected)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!connected)
        fail("no TCP server");
    std::thread clientThread([&] { client.run(stop); });

    // Frames at the normal rate first, then the stream.
    const auto begin = Clock::now();
    while (arm.period() != 100 && Clock::now() - begin < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (arm.period() != 100)
        fail("the link did not open (no period command)");
    client.send(":F");
    while (arm.period() != 20 && Clock::now() - begin < std::chrono::seconds(15))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (arm.period() != 20)
        fail("the stream did not start");
    std::this_thread::sleep_for(std::chrono::seconds(1));

    const auto t0 = Clock::now();
    const double cpu0 = cpuSeconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto t1 = Clock::now();
    const double cpu1 = cpuSeconds(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the last records

    stop = true;
    clientThread.join();
    armThread.join();
    orvix.terminate();
    if (!orvix.waitForFinished(3000))
        orvix.kill();

    const std::vector<Clock::time_point> writes = arm.writes();
    const std::vector<Record> records = client.records();
    std::vector<double> latencies;
    std::vector<bool> reached(writes.size() + 1, false);
    int64_t framesInWindow = 0;
    for (size_t n = 1; n <= writes.size(); ++n)
        if (writes[n - 1] >= t0 && writes[n - 1] < t1)
            ++framesInWindow;
    size_t next = 0;  // frames written before the record, scanned forward
    for (const Record& record : records) {
        while (next < writes.size() && writes[next] <= record.arrived)
            ++next;
        // The last frame with the record's number written before the record arrived.
        for (size_t n = next; n >= 1 && n + 8 > next; --n) {
            if (int(n % 8) != record.number)
                continue;
            const auto written = writes[n - 1];
            if (written >= t0 && written < t1 && !reached[n]) {
                reached[n] = true;
                latencies.push_back(ms(record.arrived - written));
            }
            break;
        }
    }
    if (latencies.empty())
        fail("no record matched a frame");
    const double share = double(latencies.size()) / double(framesInWindow);
    std::printf("Tuvik stream at a 20 ms period, %d s measured\n", seconds);
    std::printf("frames written %lld, records matched %zu, share of frames reaching the client %.2f %%\n",
                static_cast<long long>(framesInWindow), latencies.size(), 100 * share);
    std::printf("frame written -> record received: median %.2f ms, 99th percentile %.2f ms, max %.2f ms\n",
                percentile(latencies, 0.5), percentile(latencies, 0.99), percentile(latencies, 1.0));
    std::printf("Orvix processor use while streaming: %.1f %% of one core\n",
                100 * (cpu1 - cpu0) / std::chrono::duration<double>(t1 - t0).count());
    return 0;
}
