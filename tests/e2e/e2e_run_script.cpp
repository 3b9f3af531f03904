// End-to-end runs of scripts/run.sh as a user without a display runs it, on the programs already
// built (ORVIX_RUN_BIN: nothing is installed or built), while other programs hold the data server's
// ports:
//   port_taken       another program listens on 1001: the script names another port of the range
//                    and the records it prints are Orvix's, not that program's;
//   all_ports_taken  every port of 1001 to 1009 is taken, by listeners or by other runs' locks:
//                    the script says so and ends with a non-zero code before it starts anything;
//   port_taken_late  another program listens on the port the script named before Orvix does:
//                    the script shows Orvix's own message, ends with a non-zero code and has read
//                    nothing from that program; Orvix does not live on.
// Usage: e2e_run_script <folder of the built programs> <case>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include <map>
#include <memory>

#include <unistd.h>

#include "E2eDesktop.h"

using namespace orvix::e2e;

namespace {

constexpr quint16 FirstPort = 1001, LastPort = 1009;

// Another program on a port: it listens on 127.0.0.1 and sends every client records that look
// like Orvix's but are not.
class OtherProgram {
public:
    bool listen(quint16 port)
    {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* client = server_.nextPendingConnection()) {
                ++clients_;
                client->write(QByteArray(":A:1:2:3:4:5:6:7:8:9:1:0:0:0:Z:A:other program:Z").repeated(20));
            }
        });
        return server_.listen(QHostAddress::LocalHost, port);
    }
    int clients() const { return clients_; }

private:
    QTcpServer server_;
    int clients_ = 0;
};

// The lock of `port`, waiting while another run holds it (as a run of the tests does).
int waitLockPort(quint16 port)
{
    int lock = -1;
    if (!waitFor([&] { return (lock = lockPort(port)) >= 0; }, 240000))
        fail(QStringLiteral("the lock of port %1 stays taken").arg(port));
    return lock;
}

// What an ended run of the script gave.
struct ScriptRun {
    int exitCode = -1;
    QString out, err;
};

// scripts/run.sh for the Wexor model, without a display, on the programs of `bin`, with `extra`
// variables; its end is awaited for four minutes at most.
class RunScript {
public:
    RunScript(const QString& bin, const QMap<QString, QString>& extra)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("ORVIX_RUN_BIN", bin);
        for (auto it = extra.begin(); it != extra.end(); ++it)
            environment.insert(it.key(), it.value());
        process_.setProcessEnvironment(environment);
        process_.start(QStringLiteral(ORVIX_RUN_SCRIPT), {"Wexor"});
        if (!process_.waitForStarted(10000))
            fail("scripts/run.sh does not start");
    }
    ~RunScript()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            process_.waitForFinished(10000);
        }
    }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    // The standard output so far.
    QString out()
    {
        out_ += QString::fromLocal8Bit(process_.readAllStandardOutput());
        return out_;
    }
    ScriptRun finish()
    {
        if (!waitFor([&] { return process_.state() == QProcess::NotRunning; }, 240000))
            fail("scripts/run.sh has not ended after four minutes");
        ScriptRun run;
        run.exitCode = process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
        run.out = out();
        run.err = QString::fromLocal8Bit(process_.readAllStandardError());
        std::printf("--- scripts/run.sh (exit code %d)\n%s%s---\n", run.exitCode, qPrintable(run.out),
                    qPrintable(run.err));
        return run;
    }

private:
    QProcess process_;
    QString out_;
};

// The port that the script says it gave Orvix; 0 when it said none.
quint16 namedPort(const QString& out)
{
    const QRegularExpressionMatch match = QRegularExpression(R"(127\.0\.0\.1 port (\d+))").match(out);
    return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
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

void portTaken(const QString& bin)
{
    // Taken the way the runs take their ports, so that none of them has an Orvix on 1001; the lock
    // goes once the other program listens.
    OtherProgram other;
    const int lock = waitLockPort(FirstPort);
    const bool listens = other.listen(FirstPort);
    ::close(lock);
    if (!listens)
        fail("the other program cannot listen on port 1001");

    RunScript script(bin, {});
    const ScriptRun run = script.finish();
    check(run.exitCode == 0, "the run ends with code 0");
    const quint16 port = namedPort(run.out);
    check(port > FirstPort && port <= LastPort,
          QStringLiteral("it names a port of the range other than 1001 (%1)").arg(port));
    const QString header = QStringLiteral("First point records on 127.0.0.1:%1, from Orvix's data server:").arg(port);
    check(run.out.contains(header), "it reads the records from that port");
    static const QRegularExpression record(R"(^:A:([-0-9.,E+]+:){9}[12]:[01]:[01]:[01]:Z$)");
    const QStringList lines = run.out.section(header, 1).split('\n', Qt::SkipEmptyParts);
    int records = 0;
    bool onlyOrvix = true;
    for (const QString& line : lines) {
        if (!line.startsWith(":A:"))
            break;
        ++records;
        onlyOrvix = onlyOrvix && record.match(line).hasMatch() && !line.startsWith(":A:1:2:3:4:5:6:7:8:9:");
    }
    check(records > 0 && onlyOrvix, QStringLiteral("it prints %1 point records, all Orvix's").arg(records));
    check(other.clients() == 0, "it never connected to the other program on 1001");
    check(run.out.contains("Orvix has ended."), "Orvix ends from its menu");
    // The run keeps its screenshot in its folder, and nothing else.
    const QRegularExpressionMatch shot = QRegularExpression("Screenshot of the test window: (\\S+)").match(run.out);
    const QDir folder = QFileInfo(shot.captured(1)).dir();
    check(shot.hasMatch() && QFileInfo(shot.captured(1)).size() > 0 &&
              folder.entryList(QDir::NoDotAndDotDot | QDir::AllEntries) == QStringList{"orvix-window.png"},
          "it keeps the test window's screenshot, and only that, in its folder");
    if (shot.hasMatch() && folder.dirName().startsWith("orvix-run."))
        QDir(folder).removeRecursively();
}

void allPortsTaken(const QString&)
{
    // Programs that only say that they ran, in place of the built ones.
    QTemporaryDir stubs;
    const QStringList programs{"orvix", "armsim", "sampledata"};
    for (const QString& name : programs) {
        QFile stub(stubs.filePath(name));
        if (!stub.open(QIODevice::WriteOnly))
            fail("cannot write " + stub.fileName());
        stub.write(QStringLiteral("#!/bin/sh\ntouch '%1.ran'\n").arg(stub.fileName()).toLocal8Bit());
        stub.close();
        stub.setPermissions(stub.permissions() | QFile::ExeOwner);
    }

    // Every port locked as a run locks it, with a listener; the odd ones then only listened on.
    std::map<quint16, int> locks;
    std::map<quint16, std::unique_ptr<OtherProgram>> listeners;
    for (quint16 port = FirstPort; port <= LastPort; ++port) {
        locks[port] = waitLockPort(port);
        listeners[port] = std::make_unique<OtherProgram>();
        listeners[port]->listen(port);  // a port another program already listens on is taken as well
    }
    for (quint16 port = FirstPort; port <= LastPort; port += 2)
        ::close(locks[port]);

    RunScript script(stubs.path(), {});
    const ScriptRun run = script.finish();
    for (quint16 port = FirstPort + 1; port <= LastPort; port += 2)
        ::close(locks[port]);

    check(run.exitCode != 0, "the run ends with a non-zero code");
    bool namesAll = run.err.contains("no port of Orvix's data server is free");
    for (quint16 port = FirstPort; port <= LastPort; ++port)
        namesAll = namesAll && run.err.contains(QString::number(port));
    check(namesAll, "it says that no port is free and names each port as taken");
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
    QFile armsim(gate.filePath("armsim"));
    if (!armsim.open(QIODevice::WriteOnly))
        fail("cannot write " + armsim.fileName());
    armsim.write(QStringLiteral("#!/bin/sh\nwhile [ ! -e '%1' ]; do sleep 0.05; done\nexec '%2/armsim' \"$@\"\n")
                     .arg(go, bin)
                     .toLocal8Bit());
    armsim.close();
    armsim.setPermissions(armsim.permissions() | QFile::ExeOwner);

    RunScript script(bin, {{"ARMSIM", armsim.fileName()}});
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
    const QRegularExpressionMatch folder = QRegularExpression("Program folder: (\\S+)").match(run.out);
    check(folder.hasMatch() && programsIn(folder.captured(1)) == 0, "Orvix does not live on after the run");
}

}  // namespace

int main(int argc, char** argv)
{
    const QString name = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    const std::map<QString, void (*)(const QString&)> cases{
        {"port_taken", portTaken}, {"all_ports_taken", allPortsTaken}, {"port_taken_late", portTakenLate}};
    const auto chosen = cases.find(name);
    if (chosen == cases.end()) {
        std::fprintf(stderr, "usage: e2e_run_script <folder of the built programs> "
                             "port_taken|all_ports_taken|port_taken_late\n");
        return 2;
    }
    return e2eMain(2, argv, "e2e_run_script", [&](const QString& bin) {
        chosen->second(bin);
        return failures() == 0 ? 0 : 1;
    });
}
