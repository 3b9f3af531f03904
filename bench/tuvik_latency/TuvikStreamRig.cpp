/*
 * Builds the whole Tuvik stream rig and measures it. The constructor copies the program into a
 * temporary folder, writes its settings, opens a pseudo-terminal whose slave end is linked as the
 * COM port, and starts ArmSide on a thread. It then starts Orvix, opens the link from the tray
 * with xdotool, connects a Client on a second thread, sends ":F" and waits for the period to
 * change from 100 to 20. ArmSide records when each frame is written and Client records when each
 * record arrives; matchRecords pairs the two by frame number modulo 8. Both threads poll the
 * shared stop flag in Parts, which stop() sets before joining them and ending Orvix.
 */
#include "TuvikStreamRig.h"

// The simulated arm first: its header has a member that Qt's headers would take for a keyword.
#include "TuvikModel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "settings/RegistryAPI.h"

namespace orvix::bench {

using orvix::armsim::TuvikModel;

void fail(const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), what.c_str());
    std::exit(1);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    // Nearest rank, rounded: with 100 values and p = 0.99, 0.99 * 99 + 0.5 = 98.51 gives index 98;
    // the min keeps p = 1 on the last element.
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

double cpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // Parsing starts after the last ')' because the process name may itself contain ')'. The first
    // token there is field 3 (the state), so skipping 11 tokens leaves utime (field 14) and stime
    // (field 15).
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i)
        fields >> skip;
    long utime = 0, stime = 0;
    fields >> utime >> stime;
    // utime and stime are in clock ticks, so dividing by ticks per second gives seconds.
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

int64_t contextSwitches(pid_t pid)
{
    int64_t total = 0;
    const QDir tasks(QString("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream status(tasks.filePath(task + "/status").toStdString());
        std::string line;
        while (std::getline(status, line)) {
            // rfind(prefix, 0) == 0 is a starts-with test; both counters of every thread under
            // /proc/<pid>/task are added.
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::atoll(line.substr(line.find(':') + 1).c_str());
        }
    }
    return total;
}

Matched matchRecords(const std::vector<Clock::time_point>& writes, const std::vector<Record>& records,
                     Clock::time_point t0, Clock::time_point t1)
{
    Matched matched;
    // Indexed by frame number 1 to writes.size(); slot 0 is unused. It keeps any frame from being
    // matched twice.
    std::vector<bool> reached(writes.size() + 1, false);
    for (size_t n = 1; n <= writes.size(); ++n)
        if (writes[n - 1] >= t0 && writes[n - 1] < t1)
            ++matched.frames;
    size_t next = 0;  // frames written before the record, scanned forward
    for (const Record& record : records) {
        // Records arrive in order and writes are ascending, so next only moves forward. Afterwards
        // it is the count of frames written at or before the record's arrival.
        while (next < writes.size() && writes[next] <= record.arrived)
            ++next;
        // The last frame with the record's number written before the record arrived.
        for (size_t n = next; n >= 1 && n + 8 > next; --n) {
            if (int(n % 8) != record.number)
                continue;
            const auto written = writes[n - 1];
            // A frame outside [t0, t1), or one already taken, yields no latency, and the break
            // means no older frame is tried instead.
            if (written >= t0 && written < t1 && !reached[n]) {
                reached[n] = true;
                matched.latenciesMs.push_back(ms(record.arrived - written));
            }
            break;
        }
    }
    return matched;
}

namespace {

// The settings of a Tuvik program on the COM port without the splash.
void writeSettings(int comPort, int tcpPort)
{
    const QString parent = QStringLiteral("Software\\Kelmo S.r.l.");
    const QString key = parent + QStringLiteral("\\Orvix");
    // The parent key is created before its child key.
    CreateNewKey(HKEY_CURRENT_USER, parent);
    CreateNewKey(HKEY_CURRENT_USER, key);
    const std::pair<const char*, QString> values[] = {
        {"Model", "Tuvik"},
        {"COM port", QString::number(comPort)},
        {"TCP local port", QString::number(tcpPort)},
        {"Debug", "0"},
        {"Show Intro", "0"},
        {"Buttons sounds", "0"},
        {"Active probe code", "-1"},
        {"Axis cooX mouse", "5"},
        {"Axis cooY mouse", "6"},
    };
    for (const auto& [name, value] : values)
        SetKeyValue(HKEY_CURRENT_USER, key, QLatin1String(name), 1, value);
}

// The arm's side of the link: answers period commands and pushes the model's frames, noting when
// the last byte of each frame has been written.
class ArmSide {
public:
    ArmSide(int master, int noiseBytes, bool noiseWithDle)
        : master_(master), noiseBytes_(noiseBytes), noiseWithDle_(noiseWithDle), model_(6), origin_(Clock::now())
    {
    }

    void run(const std::atomic<bool>& stop)
    {
        std::vector<uint8_t> body;
        // The state persists across reads, so a frame split over several reads is still assembled.
        int state = 0;  // 0 idle, 1 DLE, 2 in frame, 3 DLE in frame
        while (!stop) {
            // The wait is at most 5 ms, cut to the arm-clock time until the next push and clamped
            // at zero. pushDueFrames checks again on every pass, so a slightly early wake-up does
            // no harm.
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

    std::vector<Clock::time_point> writes() const
    {
        std::lock_guard lock(mutex_);
        return writes_;
    }
    uint8_t period() const { return model_.period(); }

private:
    int take(uint8_t b, int state, std::vector<uint8_t>& body)
    {
        switch (state) {
        // DLE (0x10) then STX (0x02) opens a frame; a repeated DLE stays in state 1.
        case 0: return b == 0x10 ? 1 : 0;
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
        // State 3 follows a DLE inside a frame: DLE ETX (0x03) ends the frame, and any other byte,
        // a second DLE included, is kept as data, which undoes DLE doubling.
        default:
            if (b == 0x03) {
                // The last body byte is dropped as the checksum without being checked; the model
                // gets the body together with the arm-clock time.
                if (!body.empty())
                    body.pop_back();  // the checksum
                model_.onRequest(body, armClock());
                return 0;
            }
            body.push_back(b);
            return 2;
        }
    }

    void writeAll(const std::vector<uint8_t>& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            // On an error or a zero-byte write, the rest of the bytes are dropped.
            if (n <= 0)
                break;
            done += size_t(n);
        }
    }

    void pushDueFrames()
    {
        const auto next = model_.nextPush();
        if (!next || *next > armClock())
            return;
        // The frame's number modulo 8 in buttons 1 (bit 4), 2 (bit 5) and 3 (input bit 0).
        const int64_t number = model_.framesDue() + 1;
        // Example: number 6 (binary 110) sets bit 5 of the buttons and input bit 0 while leaving
        // bit 4 clear. Client then rebuilds 0 | 1 << 1 | 1 << 2 = 6.
        model_.setButtons(uint8_t(((number & 1) << 4) | ((number >> 1 & 1) << 5)));
        model_.setInputs(uint32_t(number >> 2 & 1));
        // Each piece gets its own noise before it and its own time stamp. The time is taken after
        // the last byte is written and stored under the mutex, because writes() reads it from
        // another thread.
        for (const TuvikModel::Piece& piece : model_.push(armClock())) {
            if (noiseBytes_ > 0)
                writeAll(noise());
            writeAll(piece.bytes);
            const auto written = Clock::now();
            std::lock_guard lock(mutex_);
            writes_.push_back(written);
        }
    }

    std::vector<uint8_t> noise()
    {
        std::vector<uint8_t> bytes(static_cast<size_t>(noiseBytes_));
        for (auto& b : bytes) {
            // A linear congruential generator with a fixed seed, so every run writes the same
            // noise. Bits 16 to 23 of the state become the byte.
            seed_ = seed_ * 1103515245u + 12345u;
            b = uint8_t(seed_ >> 16);
            if (b == 0x10 && !noiseWithDle_)
                b = 0x55;
        }
        return bytes;
    }

    // The arm's own clock, 0.1 % slow.
    Clock::time_point armClock() const
    {
        // After 10 s of real time, the arm clock reads 9.990 s, 10 ms behind.
        return origin_ + std::chrono::duration_cast<Clock::duration>((Clock::now() - origin_) * 0.999);
    }

    int master_;
    int noiseBytes_;
    bool noiseWithDle_;
    uint32_t seed_ = 12345;
    TuvikModel model_;
    Clock::time_point origin_;
    mutable std::mutex mutex_;
    std::vector<Clock::time_point> writes_;
};

// The TCP client: every record with its arrival time; or, when it does not read, nothing.
class Client {
public:
    bool reads = true;

    bool connectTo(int port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The receive buffer is set before connect, so a client that never reads fills up after
        // about this many bytes.
        if (!reads) {
            const int small = 4096;
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            return true;
        ::close(fd_);
        // Resetting fd_ keeps the destructor from closing a descriptor twice, because the
        // constructor retries connectTo.
        fd_ = -1;
        return false;
    }
    ~Client()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // The (void)! discards write's result.
    void send(const std::string& command) { (void)!::write(fd_, command.data(), command.size()); }

    void run(const std::atomic<bool>& stop)
    {
        std::string pending;
        // A non-reading client only sleeps here until stop.
        while (!stop && !reads)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        while (!stop) {
            pollfd p{fd_, POLLIN, 0};
            // The 20 ms timeout lets the stop flag be seen even when nothing arrives.
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return;
            // Every record completed by this read gets the same arrival time.
            const auto now = Clock::now();
            pending.append(buffer, size_t(n));
            size_t end;
            while ((end = pending.find(":Z")) != std::string::npos) {
                // The text passed on ends with the ':' before "Z", so splitting on ':' adds no
                // empty last field; the erase also removes the "Z".
                parse(pending.substr(0, end + 1), now);
                pending.erase(0, end + 2);
            }
        }
    }

    std::vector<Record> records() const
    {
        std::lock_guard lock(mutex_);
        return records_;
    }

private:
    void parse(const std::string& text, Clock::time_point arrived)
    {
        std::vector<std::string> fields;
        std::stringstream in(text);
        for (std::string field; std::getline(in, field, ':');)
            fields.push_back(field);
        // "", "A", 13 fields.
        if (fields.size() < 15 || fields[1] != "A")
            return;
        const int b1 = fields[12] == "1", b2 = fields[13] == "1", b3 = fields[14] == "1";
        std::lock_guard lock(mutex_);
        // The code comes from field 11; atoi gives 0 if that field is not a number.
        records_.push_back({arrived, std::atoi(fields[11].c_str()), b1 | b2 << 1 | b3 << 2});
    }

    int fd_ = -1;
    mutable std::mutex mutex_;
    std::vector<Record> records_;
};

// The first port of the data server's range that nothing listens on.
int freeDataPort()
{
    for (int port = 1001; port <= 1009; ++port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A port counts as free when a bind to it on the loopback address succeeds; the socket is
        // closed again right away.
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (free)
            return port;
    }
    fail("no free port from 1001 to 1009");
}

std::string run(const QString& command)
{
    QProcess process;
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    // The command gets up to 10 s; whatever output it printed by then is returned.
    process.waitForFinished(10000);
    return process.readAllStandardOutput().toStdString();
}

// Chooses "Open Connection", the first item of the tray icon's menu.
void openFromTray()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Looks for an Orvix window that is 9 to 63 pixels wide, taken to be the tray icon, and
        // prints the coordinates of its centre.
        const std::string found = run(
            QStringLiteral("for w in $(xdotool search --class orvix); do eval $(xdotool getwindowgeometry --shell $w); "
                           "[ \"$WIDTH\" -gt 8 ] && [ \"$WIDTH\" -lt 64 ] && echo $((X + WIDTH / 2)) $((Y + HEIGHT / "
                           "2)) && break; done"));
        int x = 0, y = 0;
        if (std::sscanf(found.c_str(), "%d %d", &x, &y) == 2) {
            // A right click opens the menu; Down then Return picks its first item.
            run(QStringLiteral("xdotool mousemove %1 %2 sleep 0.3 click 3 sleep 0.5 key Down Return").arg(x).arg(y));
            return;
        }
        // 100 attempts 100 ms apart, plus the time the script takes.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    fail("no tray icon of Orvix (is there a tray host on the display?)");
}

}  // namespace

struct TuvikStreamRig::Parts {
    QTemporaryDir temp;
    int master = -1;
    int slave = -1;
    // Read by both threads and set by stop(), which uses it to return early when called again.
    std::atomic<bool> stop{false};
    std::unique_ptr<ArmSide> arm;
    std::thread armThread;
    QProcess orvix;
    Client client;
    std::thread clientThread;
};

TuvikStreamRig::TuvikStreamRig(const Options& given) : parts_(std::make_unique<Parts>())
{
    Parts& p = *parts_;
    Options options = given;
    if (options.tcpPort == 0)
        options.tcpPort = freeDataPort();
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        fail("needs a display with a tray host: run bench/tuvik_latency/run.sh");

    // The program folder: the program, its libraries, icons and the Tuvik model's sample files.
    const QString bin = QCoreApplication::applicationDirPath();
    const QString folder = p.temp.path() + "/program";
    QDir().mkpath(folder);
    for (const char* file : {"orvix", "VantuComm.so", "VantuWiFiComm.so", "Connected.ico", "Disconnected.ico"})
        if (!QFile::copy(bin + "/" + file, folder + "/" + file))
            fail(std::string("cannot copy ") + file);
    QFile::setPermissions(folder + "/orvix", QFile::permissions(bin + "/orvix"));
    if (QProcess::execute(bin + "/sampledata", {"model", "Tuvik", folder}) != 0 ||
        QProcess::execute(bin + "/sampledata", {"sounds", folder}) != 0)
        fail("sampledata failed");

    // Set before Orvix starts, so the child process inherits it.
    qputenv("XDG_CONFIG_HOME", (p.temp.path() + "/config").toLocal8Bit());
    writeSettings(options.comPort, options.tcpPort);

    // The arm on a pseudo-terminal, linked as the COM port.
    if (::openpty(&p.master, &p.slave, nullptr, nullptr, nullptr) != 0)
        fail("openpty");
    // Raw mode on the slave end lets frame bytes pass without echo, line editing or translation.
    termios raw{};
    ::tcgetattr(p.slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(p.slave, TCSANOW, &raw);
    ::fcntl(p.master, F_SETFD, FD_CLOEXEC);
    ::fcntl(p.slave, F_SETFD, FD_CLOEXEC);
    QDir().mkpath(p.temp.path() + "/dosdevices");
    const std::string link = (p.temp.path() + "/dosdevices/com" + QString::number(options.comPort)).toStdString();
    if (::symlink(::ttyname(p.slave), link.c_str()) != 0)
        fail("symlink");
    qputenv("ORVIX_DOSDEVICES", (p.temp.path() + "/dosdevices").toLocal8Bit());

    p.arm = std::make_unique<ArmSide>(p.master, options.noiseBytes, options.noiseWithDle);
    // The lambda holds a reference to Parts; it stays valid because Parts lives behind a
    // unique_ptr and is only freed after stop() has joined the thread.
    p.armThread = std::thread([&p] { p.arm->run(p.stop); });

    p.orvix.setStandardOutputFile(p.temp.path() + "/orvix.log");
    p.orvix.setStandardErrorFile(p.temp.path() + "/orvix.log");
    p.orvix.start(folder + "/orvix", {});
    if (!p.orvix.waitForStarted())
        fail("orvix did not start");

    openFromTray();
    p.client.reads = options.clientReads;
    bool connected = false;
    // Up to 100 tries 50 ms apart while Orvix's TCP server comes up.
    for (int i = 0; i < 100 && !connected; ++i) {
        connected = p.client.connectTo(options.tcpPort);
        if (!connected)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!connected)
        fail("no TCP server");
    p.clientThread = std::thread([&p] { p.client.run(p.stop); });

    // Frames at the normal rate first, then the stream.
    const auto begin = Clock::now();
    // A period of 100 shows that Orvix has opened the link. The second wait shares begin, so it
    // ends 15 s after begin, not after ":F" is sent.
    while (p.arm->period() != 100 && Clock::now() - begin < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (p.arm->period() != 100)
        fail("the link did not open (no period command)");
    p.client.send(":F");
    while (p.arm->period() != 20 && Clock::now() - begin < std::chrono::seconds(15))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (p.arm->period() != 20)
        fail("the stream did not start");
    // One more second of the stream before the constructor returns.
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

TuvikStreamRig::~TuvikStreamRig() { stop(); }

pid_t TuvikStreamRig::orvixPid() const { return pid_t(parts_->orvix.processId()); }

bool TuvikStreamRig::orvixRunning() const
{
    // Alive and not a zombie: the state letter after the name in /proc/<pid>/stat.
    std::ifstream stat("/proc/" + std::to_string(orvixPid()) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    // 'Z' is a zombie and 'X' a dead process; a missing stat file gives an empty line and so
    // false.
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

std::vector<Clock::time_point> TuvikStreamRig::frameWrites() const { return parts_->arm->writes(); }

std::vector<Record> TuvikStreamRig::records() const { return parts_->client.records(); }

void TuvikStreamRig::stop()
{
    Parts& p = *parts_;
    if (p.stop.exchange(true))
        return;
    // The threads are joined before Orvix is ended. Client sees the flag within its 20 ms poll and
    // ArmSide within its wait of at most 5 ms.
    if (p.clientThread.joinable())
        p.clientThread.join();
    if (p.armThread.joinable())
        p.armThread.join();
    if (p.orvix.state() != QProcess::NotRunning) {
        p.orvix.terminate();
        // terminate sends SIGTERM; if Orvix has not ended after 3 s, kill follows.
        if (!p.orvix.waitForFinished(3000))
            p.orvix.kill();
    }
}

}  // namespace orvix::bench
