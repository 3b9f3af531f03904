/*
 * Runs the program under test on a live X display for end-to-end tests. E2eDesktop copies the
 * built program into a temporary folder, has sampledata write a model there, takes a TCP port
 * through a lock file shared with other runs, writes Orvix's settings and starts a tray host.
 * Tests then start armsim as the serial device and Orvix, drive the tray menu and windows through
 * xdotool, read records Orvix sends over TCP, and read the field, box and balloon logs Orvix
 * writes to files named in its environment. Free functions count failed checks, pause while
 * processing Qt events and compare numbers written with the system locale's separator. The
 * destructor ends every process and releases the port.
 */
#include "E2eDesktop.h"

#include <QTcpServer>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/FixedNumberFormat.h"
#include "common/ProgramDirectory.h"
#include "kinematics/CMath.h"
#include "kinematics/CMathModel.h"

namespace orvix::e2e {

// The port the current E2eDesktop holds, written into the settings and used by connectClient; 0
// while none is taken.
quint16 Port = 0;

namespace {
// Failed checks so far; check counts them without stopping the test, and failures reports the
// total.
int failed = 0;

// A port's lock file, opened for reading (enough for flock) so that the file a run of another user
// left serves as well; a new one is made readable by everyone, whatever the umask. Only a missing
// file is created: creating over another user's file in /tmp is refused, even to root. A file that
// another user made unreadable gives EACCES: that user's runs hold the port.
int openPortLock(const QByteArray& name)
{
    // An existing file is opened read-only first, so a lock file owned by another user still
    // serves for flock.
    const int lock = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    // Any error but a missing file, EACCES included, goes back to the caller with errno set.
    if (lock >= 0 || errno != ENOENT)
        return lock;
    // O_EXCL refuses to create over a file; if another run created it since the first open, the
    // EEXIST branch opens that one.
    const int created = ::open(name.constData(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // fchmod sets 0644 again, since the umask may have cleared bits of the mode passed to open.
    if (created >= 0) {
        ::fchmod(created, 0644);
        return created;
    }
    return errno == EEXIST ? ::open(name.constData(), O_RDONLY | O_CLOEXEC) : -1;
}

}  // namespace

int lockPort(quint16 port)
{
    // In /tmp whatever TMPDIR says, as scripts/run.sh takes them: a TMPDIR of one user's own would
    // hide the lock from the runs of the others.
    const QByteArray lockFile = QStringLiteral("/tmp/orvix-e2e-port-%1.lock").arg(port).toLocal8Bit();
    const int lock = openPortLock(lockFile);
    // A port held by another user's run is skipped like a port locked by another run, without
    // failing the test.
    if (lock < 0 && errno == EACCES)
        return -1;
    if (lock < 0)
        fail(QStringLiteral("cannot open %1: %2").arg(QString::fromLocal8Bit(lockFile), std::strerror(errno)));
    // LOCK_NB returns at once instead of waiting when another run holds the port. The lock lasts
    // while the descriptor stays open.
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock);
        return -1;
    }
    return lock;
}

QString runProgram(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    // Waits at most 10 s, then returns whatever the program wrote to stdout by then.
    process.waitForFinished(10000);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// argv[1] names the folder of built programs. The exit code is 2 for wrong usage, 1 when the test
// throws, and otherwise the test's own result.
int e2eMain(int argc, char** argv, const char* name, const std::function<int(const QString& bin)>& test)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder of the built programs>\n", name);
        return 2;
    }
    try {
        return test(QString::fromLocal8Bit(argv[1]));
    } catch (const std::exception& e) {
        // fail() throws std::runtime_error, so a failed step ends here with its message after
        // FAIL.
        std::printf("FAIL %s\n", e.what());
        return 1;
    }
}

void check(bool ok, const QString& what)
{
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", qPrintable(what));
    // Flushed so each result line appears at once, even when stdout is a pipe.
    std::fflush(stdout);
    if (!ok)
        ++failed;
}

int failures() { return failed; }

// Unlike check, ends the whole test by exception, which e2eMain catches.
void fail(const QString& what) { throw std::runtime_error(what.toStdString()); }

void pause(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        // Each turn processes events for up to 20 ms and sleeps 5 ms, so a pause can run over `ms`
        // by about 25 ms.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

bool waitFor(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer clock;
    clock.start();
    // A condition already true returns without any pause; otherwise it is retried about every 20
    // ms until `ms` has passed.
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        pause(20);
    }
    return true;
}

// The system locale's separator, the same one Orvix writes under that locale.
QString separator() { return QLocale::system().decimalPoint(); }

bool near(const QString& text, double expected)
{
    // Under a comma locale, a text holding '.' did not follow the locale and never counts as near.
    if (separator() != "." && text.contains('.'))
        return false;
    bool ok = false;
    const double value = QString(text).replace(separator(), ".").toDouble(&ok);
    // Relative tolerance of 1e-9, absolute below magnitude 1: an expected 250 allows 2.5e-7 and an
    // expected 0.1 allows 1e-9.
    return ok && std::fabs(value - expected) <= 1e-9 * std::max(1.0, std::fabs(expected));
}

bool pointIs(const QStringList& record, int first, const std::array<double, 3>& expected)
{
    // Only records of 16 fields qualify; `first` is the index of x, followed by y and z.
    return record.size() == 16 && near(record[first], expected[0]) && near(record[first + 1], expected[1]) &&
           near(record[first + 2], expected[2]);
}

QString fixed(double value, const char* pattern)
{
    // Formats with the system separator, as Orvix's displays do under that locale.
    return QString::fromStdString(FormatFixedNumber(value, pattern, separator().toStdString()));
}

qint64 steadyMs()
{
    // The steady clock ignores changes of the wall clock; its values only make sense compared with
    // each other.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

E2eDesktop::E2eDesktop(const QString& bin, const QString& model) : bin_(bin), model_(model)
{
    // work_ holds everything: program_ receives the copied program, and devices_ is where armsim
    // places com1.
    program_ = work_.path() + "/program";
    devices_ = work_.path() + "/dosdevices";
    // Orvix gets work_/config as XDG_CONFIG_HOME in startOrvix, so the settings written here are
    // the ones it reads.
    const QString config = work_.path() + "/config/Kelmo S.r.l.";
    QDir().mkpath(program_);
    QDir().mkpath(devices_);
    QDir().mkpath(config);
    for (const char* file : {"orvix", "VantuComm.so", "VantuWiFiComm.so", "Connected.ico", "Disconnected.ico",
                             "button1.wav", "splash.wav"})
        if (!QFile::copy(bin + "/" + file, program_ + "/" + file))
            fail(QStringLiteral("cannot copy %1").arg(file));
    // Copies the executable's permission bits onto the copied program.
    QFile::setPermissions(program_ + "/orvix", QFile::permissions(bin + "/orvix"));
    // sampledata's "model" writes the model's files into program_, including the probe database
    // probeRows reads.
    if (QProcess::execute(bin + "/sampledata", {"model", model, program_}) != 0)
        fail("sampledata failed");
    // The runs on this machine, of every build folder (and scripts/run.sh), take a port each
    // through a lock file that they hold until their Orvix has ended: two runs at once never
    // choose the same port. While every port is taken, the run waits for one.
    Port = 0;
    // Port was reset to 0 just before, so a port from an earlier E2eDesktop is never reused; the
    // clock bounds the total wait.
    QElapsedTimer waited;
    waited.start();
    while (Port == 0) {
        for (quint16 port = 1001; port <= 1009 && Port == 0; ++port) {
            const int lock = lockPort(port);
            if (lock < 0)
                continue;
            // The listen test catches a port in use by a process holding no lock; the probe closes
            // at the end of the scope, leaving the port free for Orvix.
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, port)) {
                ::close(lock);
                continue;
            }
            // The lock stays in portLock_ until the destructor, so no other run picks this port
            // meanwhile.
            Port = port;
            portLock_ = lock;
        }
        if (Port == 0) {
            // After 240 s without a free port the test fails; until then every port is tried again
            // every 200 ms.
            if (waited.elapsed() > 240000)
                fail("every port from 1001 to 1009 is taken");
            QThread::msleep(200);
        }
    }
    QFile settings(config + "/Orvix.conf");
    if (!settings.open(QIODevice::WriteOnly))
        fail("cannot write the settings");
    // The COM port as a user of the system's locale may write it: 1.4 rounds to port 1.
    settings.write(QStringLiteral("[General]\nModel=%1\nCOM%20port=1%3\nTCP%20local%20port=%2\nDebug=0\n"
                                  "Show%20Intro=0\nButtons%20sounds=1\nActive%20probe%20code=-1\n"
                                  "Axis%20cooX%20mouse=5\nAxis%20cooY%20mouse=6\n")
                       .arg(model)
                       .arg(Port)
                       .arg(separator() + "4")
                       .toUtf8());
    // Closing flushes the settings to disk before Orvix can read them.
    settings.close();

    // trayer provides the window that panel() looks up by the name "panel"; the pause gives it
    // time to appear.
    trayer_.start("trayer", {"--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "24"});
    pause(500);
}

E2eDesktop::~E2eDesktop()
{
    // terminate first, kill after 3 s, then one more wait so the process has ended before its
    // QProcess goes away.
    for (QProcess* process : {&orvix_, &armsim_, &trayer_}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(3000))
            process->kill();
        process->waitForFinished(1000);
    }
    // Closing the descriptor releases the flock, freeing the port for other runs.
    if (portLock_ >= 0)
        ::close(portLock_);
}

Probe E2eDesktop::firstProbe() const
{
    const QList<ProbeRow> rows = probeRows();
    if (rows.isEmpty())
        fail("the sample probe database is empty");
    return rows.front().probe;
}

QList<ProbeRow> E2eDesktop::probeRows() const
{
    QList<ProbeRow> rows;
    {
        // A named connection keeps the default one untouched. The inner scope destroys db and q
        // before removeDatabase, which needs the connection out of use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2e"));
        db.setDatabaseName(program_ + "/" + model_ + ".mdb");
        if (!db.open())
            fail("cannot open the probe database");
        // Columns 4 to 10 fill the Probe's fields in order: x, y, z, r, xp, yp, zp.
        QSqlQuery q(QStringLiteral("SELECT IdTastatore, Codice, Descrizione, TipoTastatore, X, Y, Z, R, XP, YP, ZP "
                                   "FROM Tastatore ORDER BY IdTastatore"),
                    db);
        while (q.next())
            rows.append(
                {q.value(0).toLongLong(), q.value(1).toInt(), q.value(2).toString(), q.value(3).toString(),
                 Probe{q.value(4).toDouble(), q.value(5).toDouble(), q.value(6).toDouble(), q.value(7).toDouble(),
                       q.value(8).toDouble(), q.value(9).toDouble(), q.value(10).toDouble()}});
    }
    QSqlDatabase::removeDatabase(QStringLiteral("e2e"));
    return rows;
}

Point E2eDesktop::expectedPoint(const std::array<int, 6>& counters, const Probe& probe, double tempIn,
                                double tempOut) const
{
    // The model named "Pramo" takes five counters and a second probe offset; every other model
    // takes six counters.
    const bool fiveAxes = model_ == QStringLiteral("Pramo");
    // The program directory points at the copy that holds sampledata's model while computing, and
    // is reset to the default at the end.
    setProgramDirectory(program_.toStdString());
    CMathModel model;
    model.InitModel(model_.toStdString(), 1, 20, 20);
    if (!fiveAxes) {
        // The six-axis drivers pass the temperatures and the part's dilatation on every poll.
        model.setTempIn(tempIn);
        model.setTempOut(tempOut);
        model.setCoeffDil(0.0000115);
    }
    // setImpulsi counts axes from 1, while counters are indexed from 0.
    for (int16_t j = 1; j <= (fiveAxes ? 5 : 6); ++j)
        model.setImpulsi(j, counters[size_t(j - 1)]);
    model.setProbeX(1, probe.x);
    model.setProbeY(1, probe.y);
    model.setProbeZ(1, probe.z);
    // The database stores r, but setDiamProbe takes a diameter.
    model.setDiamProbe(1, probe.r + probe.r);
    const std::array<double, 3> second =
        fiveAxes ? std::array<double, 3>{probe.xp, probe.yp, probe.zp} : std::array<double, 3>{0, 0, 0};
    model.setProbeX(2, second[0]);
    model.setProbeY(2, second[1]);
    model.setProbeZ(2, second[2]);
    model.setProbeX(3, 0);
    model.setProbeY(3, 0);
    model.setProbeZ(3, 0);
    const CMath math;
    // Selects a probe entry, computes XYZ and applies AlignmentXYZ when `aligned` is true.
    auto tipOf = [&](int16_t entry, bool aligned) {
        model.setProbeSel(entry);
        model.CalcXYZ();
        std::array<double, 3> p{model.XYZ(1), model.XYZ(2), model.XYZ(3)};
        if (aligned)
            math.AlignmentXYZ(p[0], p[1], p[2]);
        return p;
    };
    Point point{};
    // Six-axis: tip from entry 1 unaligned, flange from entry 2 with zero offsets. Five-axis: tip
    // and pointTip aligned, and flange from entry 3 unaligned.
    point.tip = tipOf(1, fiveAxes);
    if (fiveAxes) {
        point.pointTip = tipOf(2, true);
        point.flange = tipOf(3, false);
    } else {
        point.flange = tipOf(2, false);
    }
    setProgramDirectory("");
    return point;
}

void E2eDesktop::startArm(const QStringList& options)
{
    // "--port 1" matches the COM port of the settings, whose value 1 with any separator and 4
    // rounds to 1.
    armsim_.start(bin_ + "/armsim",
                  QStringList{"--model", model_.toLower(), "--link", devices_, "--port", "1"} + options);
    // Orvix looks for com1 in the same folder through ORVIX_DOSDEVICES, so the arm must be in
    // place before Orvix opens the port.
    if (!waitFor([&] { return QFile::exists(devices_ + "/com1"); }, 5000))
        fail("armsim did not place itself as com1");
}

QList<ArmEvent> E2eDesktop::armEvents(const QString& first)
{
    // Output accumulates in armOutput_, so every call returns all events seen so far, not only new
    // ones.
    armOutput_ += armsim_.readAllStandardOutput();
    QList<ArmEvent> events;
    for (const QString& line : QString::fromLocal8Bit(armOutput_).split('\n', Qt::SkipEmptyParts)) {
        // Event lines are '@', then a time in ms, then words; a non-empty `first` keeps only
        // events whose first word matches it.
        if (!line.startsWith('@'))
            continue;
        QStringList words = line.mid(1).split(' ', Qt::SkipEmptyParts);
        if (words.size() < 2 || (!first.isEmpty() && words[1] != first))
            continue;
        // The time is taken off the words, and the event keeps the remaining words.
        const qint64 ms = words.takeFirst().toLongLong();
        events.append({ms, words});
    }
    return events;
}

void E2eDesktop::startOrvix()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", work_.path() + "/config");
    env.insert("ORVIX_DOSDEVICES", devices_);
    env.insert("ORVIX_FIELDS_FILE", work_.path() + "/fields.txt");
    env.insert("ORVIX_MSGBOX_FILE", work_.path() + "/boxes.txt");
    env.insert("ORVIX_BALLOON_FILE", work_.path() + "/balloons.txt");
    // Removed so Orvix opens the test's display instead of a platform set for the test process.
    env.remove("QT_QPA_PLATFORM");
    // Under trayer the icon must not go to a StatusNotifier host of the desktop's own bus, and
    // without a bus Qt would start one for the test's display that outlives the test.
    env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress_.isEmpty() ? QString("disabled:") : busAddress_);
    if (env.contains("ASAN_OPTIONS"))  // the X11 and font libraries keep memory until the end
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    orvix_.setProcessEnvironment(env);
    orvix_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The panel's child windows before Orvix adds its icon, kept in emptyPanel_.
    emptyPanel_ = panelWindows();
    QElapsedTimer started;
    started.start();
    orvix_.start(program_ + "/orvix", {});
    // Orvix accepting the client marks that it has started; otherwise the test fails after 15 s.
    const bool listening = connectClient(15000);
    check(listening, QStringLiteral("Orvix listens on port %1 (after %2 ms)").arg(Port).arg(started.elapsed()));
    if (!listening)
        fail("Orvix did not start");
    // An iconShown_ set by useTrayHost replaces the check against the panel.
    check(waitFor([&] { return iconShown_ ? iconShown_() : iconInTray(); }, 10000), "the icon is in the notification area");
    pause(300);
}

void E2eDesktop::useTrayHost(const QString& busAddress, std::function<bool()> iconShown)
{
    busAddress_ = busAddress;
    iconShown_ = std::move(iconShown);
}

bool E2eDesktop::connectClient(int ms)
{
    return waitFor(
        [&] {
            // abort drops a stale or failed attempt, so each try starts a fresh connection and
            // waits 200 ms.
            client_.abort();
            client_.connectToHost("127.0.0.1", Port);
            return client_.waitForConnected(200);
        },
        ms);
}

int E2eDesktop::panelWindows() const
{
    int count = 0;
    // xwininfo lists each child window on a line starting with its "0x" id.
    for (const QString& line : runProgram("xwininfo", {"-children", "-id", panel()}).split('\n'))
        if (line.trimmed().startsWith(QStringLiteral("0x")))
            ++count;
    return count;
}

bool E2eDesktop::trayMenuUntil(int n, const std::function<bool()>& done, int ms)
{
    // Up to three tries; Escape closes a menu left open before the next try.
    for (int attempt = 0; attempt < 3; ++attempt) {
        trayMenu(n);
        if (waitFor(done, ms))
            return true;
        runProgram("xdotool", {"key", "Escape"});
    }
    return false;
}

// The first window named exactly "panel", or an empty string when there is none.
QString E2eDesktop::panel() const { return runProgram("xdotool", {"search", "--name", "^panel$"}).section('\n', 0, 0); }

QStringList E2eDesktop::trayRightClick() const
{
    const QString panel = this->panel();
    if (panel.isEmpty())
        fail("the tray host's panel is not there");
    QMap<QString, int> geometry;
    for (const QString& line : runProgram("xdotool", {"getwindowgeometry", "--shell", panel}).split('\n'))
        if (line.contains('='))
            geometry[line.section('=', 0, 0)] = line.section('=', 1).toInt();
    // Right-clicks the panel's middle: a panel at X=1000 with WIDTH=200 is clicked at x=1100.
    return {"mousemove", QString::number(geometry["X"] + geometry["WIDTH"] / 2),
            QString::number(geometry["Y"] + geometry["HEIGHT"] / 2), "click", "3"};
}

void E2eDesktop::trayKeys(const QStringList& keys)
{
    runProgram("xdotool", trayRightClick());
    // Gives the menu 600 ms to open before the keys are sent.
    pause(600);
    runProgram("xdotool", QStringList{"key", "--delay", "80"} + keys);
    pause(300);
}

bool E2eDesktop::chooseUntil(const std::function<void()>& choose, const std::function<bool()>& done, int ms)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        choose();
        if (waitFor(done, ms))
            return true;
        runProgram("xdotool", {"key", "Escape"});
    }
    return false;
}

void E2eDesktop::trayMenu(int n)
{
    QStringList keys;
    // Positive n presses Down n times and negative n presses Up; exitProgram passes -1, which is a
    // single Up.
    for (int i = 0; i < (n < 0 ? -n : n); ++i)
        keys << (n < 0 ? "Up" : "Down");
    trayKeys(keys << "Return");
}

QString E2eDesktop::waitWindow(const QString& pattern, int ms) const
{
    QString window;
    waitFor(
        [&] {
            // The first visible window whose name matches, or an empty string.
            window =
                runProgram("xdotool", {"search", "--onlyvisible", "--name", pattern}).section('\n', 0, 0).trimmed();
            return !window.isEmpty();
        },
        ms);
    return window;
}

void E2eDesktop::windowKeys(const QString& window, const QStringList& keys) const
{
    // Keys typed before the window has the focus would go elsewhere.
    const QString id = QString::number(window.toLongLong());
    // The window id is compared as a decimal number, the form getwindowfocus prints; the focus is
    // retried for up to 3 s.
    waitFor(
        [&] {
            runProgram("xdotool", {"windowfocus", window});
            return runProgram("xdotool", {"getwindowfocus"}).trimmed() == id;
        },
        3000);
    pause(100);
    runProgram("xdotool", QStringList{"key", "--delay", "80"} + keys);
    pause(300);
}

void E2eDesktop::windowClick(const QString& window, int x, int y) const
{
    // x and y are relative to the window's top left corner.
    runProgram("xdotool", {"mousemove", "--window", window, QString::number(x), QString::number(y), "click", "1"});
    pause(300);
}

void E2eDesktop::takeRecords()
{
    stream_ += client_.readAll();
    int end;
    // Records end with ":Z", and a partial tail stays in stream_ for the next read: "a:1:Zb:2"
    // yields "a:1:Z" and keeps "b:2".
    while ((end = stream_.indexOf(":Z")) >= 0) {
        records_ << QString::fromLatin1(stream_.left(end + 2));
        const QStringList fields = records_.last().split(':');
        // Point records have 16 fields with "A" second; field 11 is the code counted in
        // pointCodes_.
        if (fields.size() == 16 && fields[1] == "A")
            ++pointCodes_[fields[11]];
        stream_.remove(0, end + 2);
    }
}

int E2eDesktop::pointRecords(int code)
{
    takeRecords();
    // Counts every point record with this code received so far, 0 when none came; records_ is left
    // intact.
    return pointCodes_.value(QString::number(code));
}

QStringList E2eDesktop::waitRecord(const std::function<bool(const QStringList&)>& wanted, int ms)
{
    QStringList found;
    waitFor(
        [&] {
            takeRecords();
            // Records up to and including the wanted one are consumed, unmatched ones dropped, and
            // later ones kept for the next call.
            while (!records_.isEmpty()) {
                const QStringList fields = records_.takeFirst().split(':');
                if (wanted(fields)) {
                    found = fields;
                    return true;
                }
            }
            return false;
        },
        ms);
    // Empty when no wanted record came within `ms`.
    return found;
}

QStringList E2eDesktop::waitPoint(int code, int ms)
{
    const QString wanted = QString::number(code);
    return waitRecord([&](const QStringList& f) { return f.size() == 16 && f[1] == "A" && f[11] == wanted; }, ms);
}

QMap<QString, QString> E2eDesktop::fields() const
{
    QMap<QString, QString> fields;
    QFile in(work_.path() + "/fields.txt");
    // A missing file gives an empty map; the value runs to the end of the line, so it may contain
    // '='.
    if (in.open(QIODevice::ReadOnly | QIODevice::Text))
        for (const QString& line : QString::fromUtf8(in.readAll()).split('\n'))
            if (line.contains('='))
                fields[line.section('=', 0, 0)] = line.section('=', 1);
    return fields;
}

QList<ShownBox> E2eDesktop::shownBoxes() const { return shownIn(work_.path() + "/boxes.txt"); }

QList<ShownBox> E2eDesktop::shownBalloons() const { return shownIn(work_.path() + "/balloons.txt"); }

QList<ShownBox> E2eDesktop::shownIn(const QString& log)
{
    QList<ShownBox> boxes;
    QFile in(log);
    if (in.open(QIODevice::ReadOnly))
        for (const QString& line : QString::fromUtf8(in.readAll()).split('\n', Qt::SkipEmptyParts)) {
            const QStringList parts = line.split('\t');
            // A line has three tab-separated parts; other lines are skipped, and "\n" escapes
            // become line breaks.
            if (parts.size() == 3)
                boxes.append({parts[0], parts[1].toInt(), QString(parts[2]).replace("\\n", "\n")});
        }
    return boxes;
}

bool E2eDesktop::answerBox(int ms) const
{
    // Presses Return in the box titled "Orvix"; true only when that same window has gone within 3
    // s.
    const QString box = waitWindow("^Orvix$", ms);
    if (box.isEmpty())
        return false;
    windowKeys(box, {"Return"});
    return waitFor(
        [&] {
            return !runProgram("xdotool", {"search", "--onlyvisible", "--name", "^Orvix$"})
                        .split('\n', Qt::SkipEmptyParts)
                        .contains(box);
        },
        3000);
}

void E2eDesktop::exitProgram()
{
    // -1 means one Up from the menu's start, which is how Exit is reached here.
    const bool ended = trayMenuUntil(
        -1, [&] { return orvix_.state() == QProcess::NotRunning; }, 3000);
    // Passes only when Orvix ended within the tries with a normal exit and code 0.
    check(ended && orvix_.exitStatus() == QProcess::NormalExit && orvix_.exitCode() == 0,
          QStringLiteral("\"Exit\" ends Orvix (%1, status %2, code %3)")
              .arg(ended ? "ended" : "still running")
              .arg(int(orvix_.exitStatus()))
              .arg(orvix_.exitCode()));
}

}  // namespace orvix::e2e
