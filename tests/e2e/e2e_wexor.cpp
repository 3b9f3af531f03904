// End-to-end run of Orvix with the Wexor model: the program as a user starts it (under Xvfb, with
// the tray host trayer), the simulated arm on COM1, the tray menu clicked with xdotool, and a TCP
// client that checks the point records against the sample calibration and the arm's counters.
// Usage: e2e_wexor <folder of the built programs>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>

#include "common/FixedNumberFormat.h"
#include "common/ProgramDirectory.h"
#include "kinematics/CMathModel.h"

namespace {

constexpr quint16 Port = 1005;
using Counters = std::array<int, 6>;
const Counters Current{1000, 2000, -3000, 4000, 5000, -6000};
const Counters Latched{-1500, 7000, -2500, 300, 12000, 800};

int failures = 0;

void check(bool ok, const QString& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", qPrintable(what));
    std::fflush(stdout);
    if (!ok)
        ++failures;
}

[[noreturn]] void fail(const QString& what) {
    throw std::runtime_error(what.toStdString());
}

void pause(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

bool waitFor(const std::function<bool()>& condition, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        pause(20);
    }
    return true;
}

QString run(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    process.waitForFinished(10000);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

struct Probe {
    double x, y, z, r;
};

// The expected tip and flange point of a reading, computed as the driver does it.
struct Point {
    double tip[3], flange[3];
};

Point expectedPoint(const QString& program, const Counters& counters, const Probe& probe) {
    orvix::setProgramDirectory(program.toStdString());
    orvix::CMathModel model;
    model.InitModel("Wexor", 1, 20, 20);
    model.setTempIn(21.5f);
    model.setTempOut(22.0f);
    model.setCoeffDil(0.0000115);
    for (int16_t j = 1; j <= 6; ++j)
        model.setImpulsi(j, counters[size_t(j - 1)]);
    model.setProbeX(1, probe.x);
    model.setProbeY(1, probe.y);
    model.setProbeZ(1, probe.z);
    model.setDiamProbe(1, probe.r + probe.r);
    model.setProbeX(2, 0);
    model.setProbeY(2, 0);
    model.setProbeZ(2, 0);
    Point point{};
    model.setProbeSel(1);
    model.CalcXYZ();
    for (int16_t i = 1; i <= 3; ++i)
        point.tip[i - 1] = model.XYZ(i);
    model.setProbeSel(2);
    model.CalcXYZ();
    for (int16_t i = 1; i <= 3; ++i)
        point.flange[i - 1] = model.XYZ(i);
    orvix::setProgramDirectory("");
    return point;
}

Probe firstProbe(const QString& database) {
    Probe probe{};
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2e"));
        db.setDatabaseName(database);
        if (!db.open())
            fail("cannot open the probe database");
        QSqlQuery q(QStringLiteral("SELECT X, Y, Z, R FROM Tastatore ORDER BY IdTastatore"), db);
        if (!q.next())
            fail("the sample probe database is empty");
        probe = {q.value(0).toDouble(), q.value(1).toDouble(), q.value(2).toDouble(), q.value(3).toDouble()};
    }
    QSqlDatabase::removeDatabase(QStringLiteral("e2e"));
    return probe;
}

bool near(const QString& text, double expected) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::fabs(value - expected) <= 1e-9 * std::max(1.0, std::fabs(expected));
}

// Chooses item `n` of the tray menu (counted from the top; -1 is the last): a right click on the
// icon in the tray host's panel, then the keyboard.
void trayMenu(int n) {
    const QString panel = run("xdotool", {"search", "--name", "^panel$"}).section('\n', 0, 0);
    if (panel.isEmpty())
        fail("the tray host's panel is not there");
    std::map<QString, int> geometry;
    for (const QString& line : run("xdotool", {"getwindowgeometry", "--shell", panel}).split('\n'))
        if (line.contains('='))
            geometry[line.section('=', 0, 0)] = line.section('=', 1).toInt();
    run("xdotool", {"mousemove", QString::number(geometry["X"] + geometry["WIDTH"] / 2),
                    QString::number(geometry["Y"] + geometry["HEIGHT"] / 2), "click", "3"});
    pause(600);
    QStringList keys{"key", "--delay", "80"};
    for (int i = 0; i < (n < 0 ? 1 : n); ++i)
        keys << (n < 0 ? "Up" : "Down");
    keys << "Return";
    run("xdotool", keys);
    pause(300);
}

QMap<QString, QString> readFields(const QString& file) {
    QMap<QString, QString> fields;
    QFile in(file);
    if (in.open(QIODevice::ReadOnly | QIODevice::Text))
        for (const QString& line : QString::fromUtf8(in.readAll()).split('\n'))
            if (line.contains('='))
                fields[line.section('=', 0, 0)] = line.section('=', 1);
    return fields;
}

QString fixed(double value, const char* pattern) {
    return QString::fromStdString(orvix::FormatFixedNumber(value, pattern, "."));
}

int runTest(const QString& bin) {
    QTemporaryDir work;
    const QString program = work.path() + "/program";
    const QString devices = work.path() + "/dosdevices";
    const QString config = work.path() + "/config/Kelmo S.r.l.";
    QDir().mkpath(program);
    QDir().mkpath(devices);
    QDir().mkpath(config);
    for (const char* file : {"orvix", "VantuComm.so", "Connected.ico", "Disconnected.ico", "button1.wav", "splash.wav"})
        if (!QFile::copy(bin + "/" + file, program + "/" + file))
            fail(QStringLiteral("cannot copy %1").arg(file));
    QFile::setPermissions(program + "/orvix", QFile::permissions(bin + "/orvix"));
    if (QProcess::execute(bin + "/sampledata", {"model", "Wexor", program}) != 0)
        fail("sampledata failed");
    QFile settings(config + "/Orvix.conf");
    settings.open(QIODevice::WriteOnly);
    settings.write(QStringLiteral("[General]\nModel=Wexor\nCOM%20port=1\nTCP%20local%20port=%1\nDebug=0\n"
                                  "Show%20Intro=0\nButtons%20sounds=1\nActive%20probe%20code=-1\n"
                                  "Axis%20cooX%20mouse=5\nAxis%20cooY%20mouse=6\n")
                       .arg(Port)
                       .toUtf8());
    settings.close();

    const Probe probe = firstProbe(program + "/Wexor.mdb");
    const Point current = expectedPoint(program, Current, probe);
    const Point latched = expectedPoint(program, Latched, probe);

    QProcess trayer;
    trayer.start("trayer", {"--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "24"});
    pause(500);

    // The arm: fixed counters, button 2 held, all joints zeroed, a latched point every second.
    QFile script(work.path() + "/arm.script");
    script.open(QIODevice::WriteOnly);
    auto counters = [](const Counters& c) {
        QString text;
        for (int v : c)
            text += ' ' + QString::number(v);
        return text;
    };
    for (int t = 1000; t <= 80000; t += 1000)
        script.write(QStringLiteral("%1 latch 4%2\n").arg(t).arg(counters(Latched)).toUtf8());
    script.close();
    QProcess armsim;
    armsim.start(bin + "/armsim", {"--model", "wexor", "--link", devices, "--port", "1", "--set",
                                   "counters" + counters(Current), "--set", "temps 21.5 22.0", "--set", "zero 0x3f",
                                   "--set", "inputs 0x20", "--script", script.fileName()});
    if (!waitFor([&] { return QFile::exists(devices + "/com1"); }, 5000))
        fail("armsim did not place itself as com1");

    QProcess orvix;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", work.path() + "/config");
    env.insert("ORVIX_DOSDEVICES", devices);
    env.insert("ORVIX_FIELDS_FILE", work.path() + "/fields.txt");
    env.remove("QT_QPA_PLATFORM");
    if (env.contains("ASAN_OPTIONS"))  // the X11 and font libraries keep memory until the end
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    orvix.setProcessEnvironment(env);
    orvix.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer started;
    started.start();
    orvix.start(program + "/orvix", {});

    QTcpSocket client;
    const bool listening = waitFor([&] {
        client.abort();
        client.connectToHost("127.0.0.1", Port);
        return client.waitForConnected(200);
    }, 15000);
    check(listening, QStringLiteral("Orvix listens on port %1 (after %2 ms)").arg(Port).arg(started.elapsed()));
    if (!listening)
        fail("Orvix did not start");
    pause(500);

    QByteArray stream;
    QStringList records;
    auto takeRecords = [&] {
        stream += client.readAll();
        int end;
        while ((end = stream.indexOf(":Z")) >= 0) {
            records << QString::fromLatin1(stream.left(end + 2));
            stream.remove(0, end + 2);
        }
    };
    auto waitRecord = [&](const std::function<bool(const QStringList&)>& wanted, int ms) -> QStringList {
        QStringList found;
        waitFor([&] {
            takeRecords();
            while (!records.isEmpty()) {
                const QStringList fields = records.takeFirst().split(':');
                if (wanted(fields)) {
                    found = fields;
                    return true;
                }
            }
            return false;
        }, ms);
        return found;
    };

    trayMenu(1);  // Open Connection
    const QStringList first = waitRecord([](const QStringList& f) { return f.size() == 16 && f[1] == "A"; }, 8000);
    check(!first.isEmpty(), "a point record arrives after \"Open Connection\"");
    const QStringList point = waitRecord([](const QStringList& f) { return f.size() == 16 && f[11] == "1"; }, 5000);
    check(point.size() == 16 && near(point[2], current.tip[0]) && near(point[3], current.tip[1]) &&
              near(point[4], current.tip[2]),
          QStringLiteral("the current point is the sample calibration's tip: %1").arg(point.join(':')));
    check(point.size() == 16 && near(point[5], current.flange[0]) && near(point[6], current.flange[1]) &&
              near(point[7], current.flange[2]),
          "the flange point is the tip without probe offsets");
    check(point.size() == 16 && point[12] == "0" && point[13] == "1" && point[14] == "0", "button 2 is pressed");
    const QStringList latch = waitRecord([](const QStringList& f) { return f.size() == 16 && f[11] == "2"; }, 5000);
    check(latch.size() == 16 && near(latch[2], latched.tip[0]) && near(latch[3], latched.tip[1]) &&
              near(latch[4], latched.tip[2]),
          QStringLiteral("a latched point carries the latched counters' tip: %1").arg(latch.join(':')));

    client.write(":B");
    const QStringList list = waitRecord([](const QStringList& f) { return f.size() > 2 && f[1] == "B"; }, 3000);
    check(list.size() >= 7 && list[2] == "6" && list[3] == "1" && (list.size() - 5) % 3 == 0,
          QStringLiteral("\"B\" is answered by the probe list: %1").arg(list.join(':')));
    const QStringList after = waitRecord([](const QStringList& f) { return f.size() > 2; }, 3000);
    check(after.size() == 16 && after[1] == "A", "point records follow the probe list");

    trayMenu(3);  // Show test window
    const QString fieldsFile = work.path() + "/fields.txt";
    QMap<QString, QString> fields;
    const QString latchX = fixed(latched.tip[0], "#.000");
    // A tick after a latched one: the latch row keeps the latched point, the current row is back.
    const bool shown = waitFor([&] {
        fields = readFields(fieldsFile);
        return fields.value("newText5") == latchX && fields.value("newText1") != latchX;
    }, 5000);
    check(shown, "the shown window displays the latched point");
    check(fields.value("newText1") == fixed(current.tip[0], "#.000") &&
              fields.value("newText2") == fixed(current.tip[1], "#0.000") &&
              fields.value("newText3") == fixed(current.tip[2], "#0.000"),
          QStringLiteral("the window shows the current point %1 %2 %3")
              .arg(fields.value("newText1"), fields.value("newText2"), fields.value("newText3")));
    check(fields.value("newText8") == "21.7" && fields.value("newText9") == "21.9",
          QStringLiteral("the window shows the temperatures with the calibration's offsets (%1, %2)")
              .arg(fields.value("newText8"), fields.value("newText9")));
    check(fields.value("newShape2") == "103" && fields.value("newShape3") == "104" &&
              fields.value("newShape4(0)") == "101" && fields.value("newShape4(5)") == "101",
          "the button and zero-reference lamps");

    const QString window = run("xdotool", {"search", "--name", "^Orvix - Wexor$"}).section('\n', 0, 0);
    const QString shot = work.path() + "/window.png";
    run("import", {"-window", window, shot});
    const QImage image(shot);
    check(!image.isNull() && QStringLiteral("size=%1x%2").arg(image.width()).arg(image.height()) ==
                                 QStringLiteral("size=") + fields.value("size"),
          QStringLiteral("a screenshot of the window (%1x%2, window %3)")
              .arg(image.width())
              .arg(image.height())
              .arg(fields.value("size")));
    if (qEnvironmentVariableIsSet("E2E_KEEP_SCREENSHOT"))
        QFile::copy(shot, qEnvironmentVariable("E2E_KEEP_SCREENSHOT"));

    trayMenu(2);  // Close Connection
    const bool dropped = waitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }, 5000);
    check(dropped, "\"Close Connection\" drops the TCP client");

    // Exit; the menu is opened again when a click did not reach it.
    bool ended = false;
    for (int attempt = 0; attempt < 3 && !ended; ++attempt) {
        trayMenu(-1);
        ended = waitFor([&] { return orvix.state() == QProcess::NotRunning; }, 3000);
        if (!ended)
            run("xdotool", {"key", "Escape"});
    }
    check(ended && orvix.exitStatus() == QProcess::NormalExit && orvix.exitCode() == 0,
          QStringLiteral("\"Exit\" ends Orvix (%1, status %2, code %3)")
              .arg(ended ? "ended" : "still running")
              .arg(int(orvix.exitStatus()))
              .arg(orvix.exitCode()));
    if (!ended)
        orvix.kill();
    armsim.terminate();
    armsim.waitForFinished(3000);
    trayer.terminate();
    trayer.waitForFinished(3000);
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: e2e_wexor <folder of the built programs>\n");
        return 2;
    }
    try {
        return runTest(QString::fromLocal8Bit(argv[1]));
    } catch (const std::exception& e) {
        std::printf("FAIL %s\n", e.what());
        return 1;
    }
}
