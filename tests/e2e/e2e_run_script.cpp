// End-to-end runs of scripts/run.sh as a user runs it, on the programs already built
// (ORVIX_RUN_BIN: nothing is installed or built) unless a case says otherwise, while other programs
// and other runs hold the data server's ports:
//   port_taken       another program listens on a port: the script names another port of the range
//                    and the records it prints are Orvix's, not that program's;
//   all_ports_taken  every port of 1001 to 1009 is taken, by listeners or by other runs' locks (one
//                    of them held by another run all along): the script says so and ends with a
//                    non-zero code before it starts anything;
//   port_taken_late  another program listens on the port the script named before Orvix does:
//                    the script shows Orvix's own message, ends with a non-zero code and has read
//                    nothing from that program; Orvix does not live on;
//   two_runs         two runs started together in one clone whose program is older than a source
//                    file (a stand-in for cmake writes the program in place, as a linker does): both
//                    print Orvix's records;
//   desktop_signals  on a desktop (an X server with a tray host), SIGTERM or SIGHUP to the script
//                    alone: the script ends by that signal and leaves neither Orvix, nor the
//                    simulated arm, nor its folder;
//   failures_said    without a display, Orvix ends by a signal before it wrote anything, or
//                    xdotool finds no window: the run fails and says which;
//   interrupt        without a display, Ctrl+C (SIGINT to the script's process group) at several
//                    moments: the run ends by SIGINT, says nothing, and leaves no process and no
//                    temporary folder (but the screenshot it named).
// Usage: e2e_run_script <folder of the built programs> <case>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUuid>

#include <csignal>
#include <map>
#include <memory>

#include <unistd.h>

#include "E2eDesktop.h"

using namespace orvix::e2e;

namespace {

constexpr quint16 FirstPort = 1001, LastPort = 1009;
// The programs and files that a run copies from the built programs, and the two it runs from there.
const QStringList ProgramFiles{"orvix",          "VantuComm.so", "VantuWiFiComm.so", "Connected.ico",
                               "Disconnected.ico", "button1.wav",  "splash.wav",       "armsim",
                               "sampledata"};

// Another program on a port: it listens on 127.0.0.1 and sends every client records that look
// like Orvix's but are not.
class OtherProgram {
public:
    OtherProgram()
    {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* client = server_.nextPendingConnection()) {
                ++clients_;
                client->write(QByteArray(":A:1:2:3:4:5:6:7:8:9:1:0:0:0:Z:A:other program:Z").repeated(20));
            }
        });
    }
    bool listen(quint16 port) { return server_.listen(QHostAddress::LocalHost, port); }
    int clients() const { return clients_; }

private:
    QTcpServer server_;
    int clients_ = 0;
};

// What an ended run of the script gave.
struct ScriptRun {
    int exitCode = -1;  // -1 when a signal ended it
    int signal = 0;     // the signal that ended it
    QString out, err;
};

// How the script runs: on the programs of `bin` (ORVIX_RUN_BIN; empty: it builds), with `extra`
// variables, the script at `script`; on a desktop (DISPLAY kept) or without a display.
struct ScriptOptions {
    QString bin;
    QMap<QString, QString> extra = {};
    QString script = QStringLiteral(ORVIX_RUN_SCRIPT);
    bool desktop = false;
    // Runs again while the script finds no port free (other runs, all_ports_taken among them, may
    // hold them all for a moment): it returns once the script has named its port.
    bool needsPort = true;
};

void waitFreePorts(int count);

// scripts/run.sh for the Wexor model, in a process group of its own (as a terminal starts a
// command) with the end signals as the shell that starts it has them by default; every process of
// the run carries the variable ORVIX_RUN_TEST_MARK in its environment. Its end is awaited for four
// minutes at most.
class RunScript {
public:
    explicit RunScript(const ScriptOptions& options) : mark_(QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        for (int attempt = 1;; ++attempt) {
            start(options);
            if (!options.needsPort || waitOut("Data server:") || attempt == 5)
                break;
            process_.waitForFinished(10000);
            err_ = QString::fromLocal8Bit(process_.readAllStandardError());
            if (!err_.contains("no port of Orvix's data server is free"))
                break;
            std::printf("no port was free for the run; again\n");
            out_.clear();
            err_.clear();
            waitFreePorts(1);
        }
    }
    void start(const ScriptOptions& options)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!options.desktop) {
            environment.remove("DISPLAY");
            environment.remove("WAYLAND_DISPLAY");
        }
        if (!options.bin.isEmpty())
            environment.insert("ORVIX_RUN_BIN", options.bin);
        environment.insert("ORVIX_RUN_TEST_MARK", mark_);
        for (auto it = options.extra.begin(); it != options.extra.end(); ++it)
            environment.insert(it.key(), it.value());
        process_.setProcessEnvironment(environment);
        process_.setChildProcessModifier([] {
            ::setpgid(0, 0);
            for (int signal : {SIGINT, SIGTERM, SIGHUP})
                std::signal(signal, SIG_DFL);
        });
        process_.start(options.script, {"Wexor"});
        if (!process_.waitForStarted(10000))
            fail("scripts/run.sh does not start");
    }
    ~RunScript()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            process_.waitForFinished(10000);
        }
        // What a failed run left is ended, so that it holds no port.
        for (qint64 pid : processes())
            ::kill(pid_t(pid), SIGKILL);
    }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    // Sends `signal` to the script alone, or to its process group as a terminal's Ctrl+C does.
    void signal(int signal, bool group)
    {
        const pid_t pid = pid_t(process_.processId());
        if (pid > 0)
            ::kill(group ? -pid : pid, signal);
    }
    // The standard output so far.
    QString out()
    {
        out_ += QString::fromLocal8Bit(process_.readAllStandardOutput());
        return out_;
    }
    // Waits until the standard output holds `text` or the script has ended; true when it holds it.
    bool waitOut(const QString& text)
    {
        waitFor([&] { return out().contains(text) || !running(); }, 240000);
        return out().contains(text);
    }
    ScriptRun finish()
    {
        if (!waitFor([&] { return process_.state() == QProcess::NotRunning; }, 240000))
            fail("scripts/run.sh has not ended after four minutes");
        ScriptRun run;
        if (process_.exitStatus() == QProcess::NormalExit)
            run.exitCode = process_.exitCode();
        else
            run.signal = process_.exitCode();  // a run ended by a signal: its number
        run.out = out();
        run.err = err_ + QString::fromLocal8Bit(process_.readAllStandardError());
        std::printf("--- scripts/run.sh (exit code %d, signal %d)\n%s%s---\n", run.exitCode, run.signal,
                    qPrintable(run.out), qPrintable(run.err));
        return run;
    }
    // The processes of this run that live (the script and all it started, wherever they went).
    QList<qint64> processes() const
    {
        QList<qint64> pids;
        const QByteArray mark = "ORVIX_RUN_TEST_MARK=" + mark_.toLatin1();
        for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
            QFile environ("/proc/" + pid + "/environ");
            if (pid.toLongLong() > 0 && environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(mark))
                pids << pid.toLongLong();
        }
        return pids;
    }

private:
    QString mark_;
    QProcess process_;
    QString out_, err_;
};

// The port that the script says it gave Orvix; 0 when it said none.
quint16 namedPort(const QString& out)
{
    const QRegularExpressionMatch match = QRegularExpression(R"(127\.0\.0\.1 port (\d+))").match(out);
    return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
}

// The run folder that the script named ("Program folder: <run folder>/program"); empty when none.
QString runFolder(const QString& out)
{
    const QRegularExpressionMatch folder = QRegularExpression("Program folder: (\\S+)/program").match(out);
    return folder.captured(1);
}

// Orvix processes whose program lies in `folder`.
int programsIn(const QString& folder)
{
    int count = 0;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile cmdline("/proc/" + pid + "/cmdline");
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().startsWith(folder.toLocal8Bit()))
            ++count;
    }
    return count;
}

// The point records that the script printed after its header, when they are all Orvix's (none
// from the other program); 0 when it printed none or any other.
int orvixRecords(const ScriptRun& run)
{
    const QString header = QStringLiteral("First point records on 127.0.0.1:%1, from Orvix's data server:")
                               .arg(namedPort(run.out));
    if (!run.out.contains(header))
        return 0;
    static const QRegularExpression record(R"(^:A:([-0-9.,E+]+:){9}[12]:[01]:[01]:[01]:Z$)");
    int records = 0;
    for (const QString& line : run.out.section(header, 1).split('\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith(":A:"))
            break;
        if (!record.match(line).hasMatch() || line.startsWith(":A:1:2:3:4:5:6:7:8:9:"))
            return 0;
        ++records;
    }
    return records;
}

// Removes the screenshot folder that a headless run kept.
void removeScreenshot(const QString& out)
{
    const QRegularExpressionMatch shot = QRegularExpression("Screenshot of the test window: (\\S+)").match(out);
    const QDir folder = QFileInfo(shot.captured(1)).dir();
    if (shot.hasMatch() && folder.dirName().startsWith("orvix-run."))
        QDir(folder).removeRecursively();
}

// Waits until `count` ports of the range are free (no run holds them and nothing listens there),
// holding none meanwhile: other runs of the tests may hold them all for a while.
void waitFreePorts(int count)
{
    const bool free = waitFor(
        [&] {
            int found = 0;
            for (quint16 port = FirstPort; port <= LastPort; ++port) {
                const int lock = lockPort(port);
                if (lock < 0)
                    continue;
                QTcpServer probe;
                found += probe.listen(QHostAddress::LocalHost, port) ? 1 : 0;
                ::close(lock);
            }
            return found >= count;
        },
        240000);
    if (!free)
        fail(QStringLiteral("fewer than %1 ports of 1001 to 1009 are free for four minutes").arg(count));
}

// Writes an executable file.
void writeProgram(const QString& path, const QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toLocal8Bit()) < 0)
        fail("cannot write " + path);
    file.close();
    file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeUser);
}

void portTaken(const QString& bin)
{
    // The first port that no run holds and nothing listens on, taken the way the runs take their
    // ports, so that no run has an Orvix there; the lock goes once the other program listens.
    OtherProgram other;
    quint16 taken = 0;
    for (quint16 port = FirstPort; port <= LastPort && taken == 0; ++port) {
        const int lock = lockPort(port);
        if (lock < 0)
            continue;
        if (other.listen(port))
            taken = port;
        ::close(lock);
    }
    if (taken == 0)
        fail("no port of 1001 to 1009 is free for the other program");
    waitFreePorts(1);

    RunScript script({bin});
    const ScriptRun run = script.finish();
    check(run.exitCode == 0, "the run ends with code 0");
    const quint16 port = namedPort(run.out);
    check(port >= FirstPort && port <= LastPort && port != taken,
          QStringLiteral("it names a port of the range other than %1 (%2)").arg(taken).arg(port));
    const int records = orvixRecords(run);
    check(records > 0, QStringLiteral("it prints %1 point records from that port, all Orvix's").arg(records));
    check(other.clients() == 0, QStringLiteral("it never connected to the other program on %1").arg(taken));
    check(run.out.contains("Orvix has ended."), "Orvix ends from its menu");
    // The run keeps its screenshot in its folder, and nothing else.
    const QRegularExpressionMatch shot = QRegularExpression("Screenshot of the test window: (\\S+)").match(run.out);
    const QDir folder = QFileInfo(shot.captured(1)).dir();
    check(shot.hasMatch() && QFileInfo(shot.captured(1)).size() > 0 &&
              folder.entryList(QDir::NoDotAndDotDot | QDir::AllEntries) == QStringList{"orvix-window.png"},
          "it keeps the test window's screenshot, and only that, in its folder");
    removeScreenshot(run.out);
}

void allPortsTaken(const QString&)
{
    // Programs that only say that they ran, in place of the built ones.
    QTemporaryDir stubs;
    const QStringList programs{"orvix", "armsim", "sampledata"};
    for (const QString& name : programs)
        writeProgram(stubs.filePath(name), QStringLiteral("#!/bin/sh\ntouch '%1.ran'\n").arg(stubs.filePath(name)));

    // Another run (a desktop run, another test) holds the lock of one port all along.
    int otherRun = -1;
    quint16 otherPort = 0;
    for (quint16 port = FirstPort; port <= LastPort && otherRun < 0; ++port)
        if ((otherRun = lockPort(port)) >= 0)
            otherPort = port;

    // Every other port locked as a run locks it, with a listener, without waiting: a port whose
    // lock another run holds is taken as it is. The odd ones are then only listened on. A run of
    // the tests that ends meanwhile frees its port, which the script then takes: the case is
    // tried again.
    ScriptRun run;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        std::map<quint16, int> locks;
        std::map<quint16, std::unique_ptr<OtherProgram>> listeners;
        for (quint16 port = FirstPort; port <= LastPort; ++port) {
            const int lock = port == otherPort ? -1 : lockPort(port);
            if (lock < 0)
                continue;
            locks[port] = lock;
            listeners[port] = std::make_unique<OtherProgram>();
            listeners[port]->listen(port);  // a port another program already listens on is taken as well
        }
        for (auto& [port, lock] : locks)
            if (port % 2 == 1)
                ::close(lock);

        for (const QString& name : programs)
            QFile::remove(stubs.filePath(name + ".ran"));
        ScriptOptions options{stubs.path()};
        options.needsPort = false;
        RunScript script(options);
        run = script.finish();
        for (auto& [port, lock] : locks)
            if (port % 2 == 0)
                ::close(lock);
        if (namedPort(run.out) == 0)
            break;
        std::printf("port %u was freed meanwhile; again\n", unsigned(namedPort(run.out)));
    }
    if (otherRun >= 0)
        ::close(otherRun);

    check(run.exitCode != 0, "the run ends with a non-zero code");
    bool namesAll = run.err.contains("no port of Orvix's data server is free");
    for (quint16 port = FirstPort; port <= LastPort; ++port)
        namesAll = namesAll && run.err.contains(QString::number(port));
    check(namesAll, "it says that no port is free and names each port as taken");
    if (otherPort != 0) {
        const QString held = QRegularExpression("(\\d+( \\d+)*) are held by other runs").match(run.err).captured(1);
        check(held.split(' ').contains(QString::number(otherPort)),
              QStringLiteral("it names port %1, whose lock another run holds, among those held by other runs (%2)")
                  .arg(otherPort)
                  .arg(held));
    }
    bool ran = false;
    for (const QString& name : programs)
        ran = ran || QFile::exists(stubs.filePath(name + ".ran"));
    check(!ran && !run.out.contains("Program folder"),
          "it started neither the simulated arm nor Orvix (nor prepared a program folder)");
}

void portTakenLate(const QString& bin)
{
    // The simulated arm starts once the other program listens on the named port: Orvix starts
    // after it.
    QTemporaryDir gate;
    const QString go = gate.filePath("go");
    writeProgram(gate.filePath("armsim"),
                 QStringLiteral("#!/bin/sh\nwhile [ ! -e '%1' ]; do sleep 0.05; done\nexec '%2/armsim' \"$@\"\n").arg(go, bin));

    waitFreePorts(1);
    RunScript script({bin, {{"ARMSIM", gate.filePath("armsim")}}});
    quint16 port = 0;
    if (!waitFor([&] { return (port = namedPort(script.out())) != 0 || !script.running(); }, 240000) || port == 0) {
        script.finish();
        fail("the script names no port");
    }
    OtherProgram other;
    const bool listens = other.listen(port);
    QFile goFile(go);
    if (!goFile.open(QIODevice::WriteOnly))
        fail("cannot write " + go);
    const ScriptRun run = script.finish();

    check(listens, QStringLiteral("the other program listens on the named port %1 before Orvix starts").arg(port));
    check(run.exitCode != 0, "the run ends with a non-zero code");
    check(run.err.contains(QStringLiteral("Orvix: Run-time error '10048': The bound address is already in use "
                                          "TCP port %1 of 127.0.0.1")
                               .arg(port)),
          "it shows Orvix's message, which names the port and why");
    check(!run.out.contains("First point records") && other.clients() == 0,
          "it read nothing from the other program");
    const QString folder = runFolder(run.out);
    check(!folder.isEmpty() && programsIn(folder) == 0, "Orvix does not live on after the run");
}

void twoRuns(const QString& bin)
{
    // A clone: the script, an install script with nothing left to install, a source file changed
    // after the programs in build/bin were built, and a cmake whose build writes the program anew
    // in place over a second and a half, as a linker writes its output, when it is older than the
    // source file.
    QTemporaryDir clone;
    for (const char* folder : {"scripts", "src", "build/bin", "tools"})
        QDir(clone.path()).mkpath(folder);
    writeProgram(clone.filePath("scripts/run.sh"), [] {
        QFile script(QStringLiteral(ORVIX_RUN_SCRIPT));
        return script.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(script.readAll()) : QString();
    }());
    writeProgram(clone.filePath("scripts/install-deps.sh"), "#!/bin/sh\nexit 0\n");
    for (const QString& file : ProgramFiles)
        if (!QFile::copy(bin + "/" + file, clone.filePath("build/bin/" + file)))
            fail("cannot copy " + file);
    QFile built(clone.filePath("build/bin/orvix"));
    if (!built.open(QIODevice::ReadWrite) ||
        !built.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime))
        fail("cannot date the built program");
    built.close();
    writeProgram(clone.filePath("src/changed.cpp"), "// changed\n");
    writeProgram(clone.filePath("tools/cmake"),
                 QStringLiteral("#!/bin/bash\n[ \"$1\" = --build ] || exit 0\n"
                                "[ build/bin/orvix -nt src/changed.cpp ] && exit 0\n"
                                "{ head -c 65536 '%1/orvix'; sleep 1.5; tail -c +65537 '%1/orvix'; } > build/bin/orvix\n")
                     .arg(bin));

    const QMap<QString, QString> extra{{"PATH", clone.filePath("tools") + ":" + qEnvironmentVariable("PATH")}};
    waitFreePorts(2);
    // The second run starts while the first builds.
    ScriptOptions options{{}, extra, clone.filePath("scripts/run.sh")};
    options.needsPort = false;
    RunScript first(options);
    pause(500);
    RunScript second(options);
    const ScriptRun runs[] = {first.finish(), second.finish()};
    for (int i = 0; i < 2; ++i) {
        const int records = orvixRecords(runs[i]);
        check(runs[i].exitCode == 0 && records > 0,
              QStringLiteral("run %1 ends with code 0 (%2) and prints %3 point records, all Orvix's")
                  .arg(i + 1)
                  .arg(runs[i].exitCode)
                  .arg(records));
        removeScreenshot(runs[i].out);
    }
    check(namedPort(runs[0].out) != namedPort(runs[1].out), "the two runs name two ports");
}

// The processes of `script` that are still there once it has ended (the X server may take a
// moment after the script's wait).
QList<qint64> leftOver(const RunScript& script)
{
    QList<qint64> left;
    waitFor([&] { return (left = script.processes()).isEmpty(); }, 5000);
    return left;
}

QString pidList(const QList<qint64>& pids)
{
    QStringList names;
    for (qint64 pid : pids) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        names << QStringLiteral("%1 %2").arg(pid).arg(comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : "?");
    }
    return names.join(", ");
}

void desktopSignals(const QString& bin)
{
    // The desktop: the X server this case runs on, with a tray host.
    QProcess trayer;
    trayer.start("trayer", {"--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "24"});
    pause(500);
    for (const int signal : {SIGTERM, SIGHUP}) {
        const QString name = signal == SIGTERM ? "SIGTERM" : "SIGHUP";
        waitFreePorts(1);
        // The desktop's session bus is none of the run's: without one, Qt would start a bus of its
        // own for the X display, which outlives the run.
        RunScript script({bin, {{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}}, QStringLiteral(ORVIX_RUN_SCRIPT), true});
        // Once Orvix listens on its port its start is over.
        script.waitOut("\"Exit\" ends Orvix.");
        const quint16 port = namedPort(script.out());
        const QString folder = runFolder(script.out());
        QTcpSocket client;
        const bool listens = waitFor(
            [&] {
                client.abort();
                client.connectToHost("127.0.0.1", port);
                return client.waitForConnected(200);
            },
            30000);
        client.abort();
        check(listens && programsIn(folder) == 1, QStringLiteral("Orvix runs and listens on port %1").arg(port));
        script.signal(signal, false);
        const ScriptRun run = script.finish();
        check(run.signal == signal, QStringLiteral("%1 to the script alone ends it by that signal").arg(name));
        check(programsIn(folder) == 0 && script.processes().isEmpty(),
              QStringLiteral("no Orvix, simulated arm or other process of the run is left (%1)")
                  .arg(pidList(script.processes())));
        check(!folder.isEmpty() && !QFileInfo::exists(folder), "the run's folder is gone");
    }
    trayer.terminate();
    trayer.waitForFinished(3000);
}

void interrupt(const QString& bin)
{
    // Ctrl+C once the script has printed `after` and `delay` ms more have passed.
    struct Moment {
        const char* what;
        QString after;
        int delay;
    };
    const Moment moments[] = {
        {"while the simulated arm starts", "Program folder:", 0},
        {"while the X server, the tray host and Orvix start", "No display:", 1000},
        {"while the records are read", "No display:", 6500},
        {"after the records, while the window is saved", "First point records", 0},
    };
    for (const Moment& moment : moments) {
        waitFreePorts(1);
        QTemporaryDir temporary;  // the run's TMPDIR, for whatever honours it
        RunScript script({bin, {{"TMPDIR", temporary.path()}}});
        script.waitOut(moment.after);
        pause(moment.delay);
        script.signal(SIGINT, true);
        const ScriptRun run = script.finish();
        const QString what = QString::fromLatin1(moment.what);
        check(run.signal == SIGINT && run.err.isEmpty(),
              QStringLiteral("Ctrl+C %1: the run ends by SIGINT (exit code %2, signal %3) and says nothing")
                  .arg(what)
                  .arg(run.exitCode)
                  .arg(run.signal));
        const QList<qint64> left = leftOver(script);
        check(left.isEmpty(), QStringLiteral("Ctrl+C %1: no process of the run is left (%2)").arg(what, pidList(left)));
        const QString folder = runFolder(run.out);
        const QStringList kept = QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        const QStringList inTemporary = QDir(temporary.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        check(!folder.isEmpty() && (!QFileInfo::exists(folder) || (run.out.contains("Screenshot") && kept == QStringList{"orvix-window.png"})) &&
                  inTemporary.isEmpty(),
              QStringLiteral("Ctrl+C %1: no temporary folder is left (%2; in TMPDIR: %3)")
                  .arg(what, kept.join(' '), inTemporary.join(' ')));
        removeScreenshot(run.out);
    }
}

void failuresSaid(const QString& bin)
{
    // The built programs, but an Orvix that a signal ends before it writes anything.
    QTemporaryDir crashing;
    for (const QString& file : ProgramFiles)
        if (file != "orvix" && !QFile::link(bin + "/" + file, crashing.filePath(file)))
            fail("cannot link " + file);
    writeProgram(crashing.filePath("orvix"), "#!/bin/sh\nkill -SEGV $$\n");
    // An xdotool that finds no window.
    QTemporaryDir blind;
    writeProgram(blind.filePath("xdotool"), "#!/bin/sh\n[ \"$1\" = search ] && exit 1\nexec /usr/bin/xdotool \"$@\"\n");

    struct Row {
        const char* what;
        ScriptOptions options;
        QString said;
    };
    const Row rows[] = {
        {"Orvix ended by SIGSEGV, its log empty", {crashing.path()}, "(none: it was ended by signal 11, SIGSEGV)"},
        {"xdotool finds no window",
         {bin, {{"PATH", blind.path() + ":" + qEnvironmentVariable("PATH")}}},
         "The tray host's panel (trayer's window) is not on the display; stopping Orvix."},
    };
    for (const Row& row : rows) {
        waitFreePorts(1);
        RunScript script(row.options);
        const ScriptRun run = script.finish();
        const QString folder = runFolder(run.out);
        check(run.exitCode > 0 && run.err.contains(row.said),
              QStringLiteral("%1: the run fails (exit code %2) and says \"%3\"").arg(row.what).arg(run.exitCode).arg(row.said));
        check(!folder.isEmpty() && programsIn(folder) == 0 && leftOver(script).isEmpty(),
              QStringLiteral("%1: no process of the run is left").arg(row.what));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const QString name = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    const std::map<QString, void (*)(const QString&)> cases{
        {"port_taken", portTaken}, {"all_ports_taken", allPortsTaken}, {"port_taken_late", portTakenLate},
        {"two_runs", twoRuns},     {"desktop_signals", desktopSignals}, {"interrupt", interrupt},
        {"failures_said", failuresSaid}};
    const auto chosen = cases.find(name);
    if (chosen == cases.end()) {
        std::fprintf(stderr, "usage: e2e_run_script <folder of the built programs> "
                             "port_taken|all_ports_taken|port_taken_late|two_runs|desktop_signals|interrupt|failures_said\n");
        return 2;
    }
    return e2eMain(2, argv, "e2e_run_script", [&](const QString& bin) {
        chosen->second(bin);
        return failures() == 0 ? 0 : 1;
    });
}
