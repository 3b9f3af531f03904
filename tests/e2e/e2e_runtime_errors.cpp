// End-to-end runs of what fails after the start, through the real tray menu: each is told and
// Orvix lives on, until "Exit" ends it normally.
// - calibration_cancelled (Wexor): with a TCP client connected and the link not open (never
//   opened, then opened and closed), "Calibrate active probe" and "Cancel" in the settings dialog
//   leave the link alone: no "Impossible to connect the arm!" follows, the client stays;
// - tick_error (Tuvik): a calibration file whose numbers overflow the probe tip's computation;
//   after "Open Connection" the first frame's tick fails, and its balloon says why;
// - icon_removed (Wexor): "Disconnected.ico" removed after the start; "Close Connection" closes
//   the link and drops the client all the same, and its balloon names the missing file;
// - stream_without_library (Tuvik): the wireless link library removed after the start; "Start
//   stream" is refused with a box that names the file;
// - wired_as_wireless (Tuvik): the wired library VantuComm.so put in the wireless one's place;
//   each "Open Connection" is refused, its balloon names the missing period command once, and no
//   descriptor of Orvix holds the arm's device afterwards;
// - close_missing (Wexor): a VantuComm.so without its close export in the program folder; "Open
//   Connection" works, the arm falls silent, the failed tick's balloon names the missing export,
//   the client's port is served again, and a second "Open Connection" (the arm answering again)
//   claims no connection.
// Usage: e2e_runtime_errors <folder of the built programs> <case>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <map>

#include "E2eDesktop.h"

using namespace orvix::e2e;

namespace {

const QString CannotConnect = QStringLiteral("Impossible to connect the arm!");

// The settings dialog's "Cancel", in pixels from its top left corner.
constexpr int SettingsCancelX = 292, SettingsCancelY = 80;

// The first balloon from the `from`th on whose text starts with `start`, waiting up to `ms`.
ShownBox waitBalloon(const E2eDesktop& desktop, qsizetype from, const QString& start, int ms)
{
    ShownBox found{};
    waitFor(
        [&] {
            const QList<ShownBox> balloons = desktop.shownBalloons();
            for (qsizetype i = from; i < balloons.size(); ++i)
                if (balloons[i].text.startsWith(start)) {
                    found = balloons[i];
                    return true;
                }
            return false;
        },
        ms);
    return found;
}

// Orvix still runs and has shown no box that ends it.
void livesOn(E2eDesktop& desktop, const QString& after)
{
    bool fatal = false;
    for (const ShownBox& box : desktop.shownBoxes())
        fatal = fatal || box.text.startsWith("Run-time error") || box.text.startsWith("Unexpected error");
    check(desktop.orvix().state() == QProcess::Running && !fatal, QStringLiteral("Orvix lives on %1").arg(after));
}

// "Calibrate active probe" and then "Cancel" in the settings dialog; then 1.5 s, three times the
// half second after which a wrongly started poll would have failed.
void calibrateAndCancel(E2eDesktop& desktop, const QString& link)
{
    const qsizetype before = desktop.shownBalloons().size();
    QString settings;
    desktop.chooseUntil([&] { desktop.trayMenu(-2); },
                        [&] { return !(settings = desktop.waitWindow("^ Calibration settings$", 100)).isEmpty(); },
                        3000);
    check(!settings.isEmpty(), QStringLiteral("%1: \"Calibrate active probe\" shows the settings").arg(link));
    desktop.windowClick(settings, SettingsCancelX, SettingsCancelY);
    check(waitFor([&] { return desktop.waitWindow("^ Calibration settings$", 0).isEmpty(); }, 5000),
          QStringLiteral("%1: \"Cancel\" ends the settings dialog").arg(link));
    pause(1500);
    check(waitBalloon(desktop, before, CannotConnect, 0).text.isEmpty(),
          QStringLiteral("%1: no \"%2\" follows").arg(link, CannotConnect));
    check(desktop.client().state() == QAbstractSocket::ConnectedState,
          QStringLiteral("%1: the TCP client stays connected").arg(link));
    livesOn(desktop, "after the cancelled calibration");
}

int calibrationCancelled(const QString& bin)
{
    E2eDesktop desktop(bin, "Wexor");
    desktop.startArm({});
    desktop.startOrvix();
    calibrateAndCancel(desktop, "never opened");

    check(desktop.trayMenuUntil(
              1, [&] { return !desktop.waitPoint(1, 100).isEmpty(); }, 5000),
          "point records arrive after \"Open Connection\"");
    const qsizetype before = desktop.shownBalloons().size();
    check(desktop.trayMenuUntil(
              2, [&] { return !waitBalloon(desktop, before, "Arm disconnected!", 100).text.isEmpty(); }, 3000),
          "\"Close Connection\" says \"Arm disconnected!\"");
    check(desktop.connectClient(5000), "the TCP client connects again");
    calibrateAndCancel(desktop, "opened and closed");

    desktop.exitProgram();
    return failures() == 0 ? 0 : 1;
}

// Replaces value `n` (0 to 277) of a calibration file: its 16-byte record after the first.
void setCalibrationValue(const QString& file, int n, const QByteArray& text)
{
    QFile par(file);
    if (!par.open(QIODevice::ReadWrite) || !par.seek(16 * (n + 1)) || par.write(text.leftJustified(16, ' ')) != 16)
        fail("cannot write " + file);
}

int tickError(const QString& bin)
{
    E2eDesktop desktop(bin, "Tuvik");
    // The arm temperature's offset and a link length of axis 5, each a finite number, whose
    // product is none.
    const QString par = desktop.program() + "/Tuvik.par";
    setCalibrationValue(par, 22, "1.7E+308");
    setCalibrationValue(par, 24 + 40 * 4 + 1, "1.7E+308");
    desktop.startArm({});
    desktop.startOrvix();
    desktop.trayMenu(1);
    const ShownBox lost = waitBalloon(desktop, 0, CannotConnect, 8000);
    check(lost.text.contains("Invalid procedure call or argument") && lost.text.contains(par) && lost.icon == 3,
          QStringLiteral("the failed tick's balloon says why: %1").arg(QString(lost.text).replace('\n', " | ")));
    livesOn(desktop, "after the tick's error");
    desktop.exitProgram();
    return failures() == 0 ? 0 : 1;
}

int iconRemoved(const QString& bin)
{
    E2eDesktop desktop(bin, "Wexor");
    desktop.startArm({});
    desktop.startOrvix();
    check(desktop.trayMenuUntil(
              1, [&] { return !desktop.waitPoint(1, 100).isEmpty(); }, 5000),
          "point records arrive after \"Open Connection\"");
    const QString icon = desktop.program() + "/Disconnected.ico";
    check(QFile::remove(icon), "another program removes Disconnected.ico");
    const qsizetype before = desktop.shownBalloons().size();
    desktop.trayMenu(2);
    const ShownBox closed = waitBalloon(desktop, before, "Arm disconnected!", 5000);
    check(closed.text == QStringLiteral("Arm disconnected!\nFile not found (File: %1)").arg(icon) && closed.icon == 2,
          QStringLiteral("\"Close Connection\" names the missing picture: %1")
              .arg(QString(closed.text).replace('\n', " | ")));
    check(waitFor([&] { return desktop.client().state() != QAbstractSocket::ConnectedState; }, 3000),
          "and drops the TCP client");
    livesOn(desktop, "after the close");
    desktop.exitProgram();
    return failures() == 0 ? 0 : 1;
}

int streamWithoutLibrary(const QString& bin)
{
    E2eDesktop desktop(bin, "Tuvik");
    desktop.startArm({});
    desktop.startOrvix();
    const QString library = desktop.program() + "/VantuWiFiComm.so";
    check(QFile::remove(library), "another program removes VantuWiFiComm.so");
    // "Start stream": above "Stop stream" and "Exit".
    check(desktop.chooseUntil([&] { desktop.trayMenu(-3); }, [&] { return !desktop.shownBoxes().isEmpty(); }, 3000),
          "\"Start stream\" shows a box");
    const ShownBox box = desktop.shownBoxes().value(0);
    check(box.text.startsWith(QStringLiteral("\"Start stream\" was not done: File not found (File: %1").arg(library)) &&
              box.icon == 2 && box.title == "Orvix",
          QStringLiteral("which names the missing library: %1").arg(box.text));
    check(desktop.answerBox(5000), "OK closes the box");
    livesOn(desktop, "after the box");
    desktop.exitProgram();
    return failures() == 0 ? 0 : 1;
}

// The descriptors of process `pid` that are open on `device`.
int descriptorsOn(qint64 pid, const QString& device)
{
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    int count = 0;
    for (const QString& fd : QDir(fds).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        count += QFileInfo(fds + "/" + fd).symLinkTarget() == device ? 1 : 0;
    return count;
}

int wiredAsWireless(const QString& bin)
{
    E2eDesktop desktop(bin, "Tuvik");
    const QString library = desktop.program() + "/VantuWiFiComm.so";
    check(QFile::remove(library) && QFile::copy(desktop.program() + "/VantuComm.so", library),
          "the wired library lies in the wireless one's place");
    desktop.startArm({});
    desktop.startOrvix();
    const QString device = QFileInfo(desktop.folder() + "/dosdevices/com1").canonicalFilePath();
    check(device.startsWith("/dev/"), QStringLiteral("the arm's device: %1").arg(device));
    const QString cause = QStringLiteral("Can't find DLL entry point (Export WiFi in %1)").arg(library);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const qsizetype before = desktop.shownBalloons().size();
        check(desktop.trayMenuUntil(
                  1, [&] { return !waitBalloon(desktop, before, CannotConnect, 100).text.isEmpty(); }, 5000),
              QStringLiteral("\"Open Connection\" %1 says \"%2\"").arg(attempt).arg(CannotConnect));
        pause(500);
        const QList<ShownBox> after = desktop.shownBalloons().mid(before);
        check(after.size() == 1 && after.first().text == CannotConnect + "\n" + cause && after.first().icon == 3,
              QStringLiteral("its one balloon says the cause once: %1")
                  .arg(after.isEmpty() ? QString() : QString(after.first().text).replace('\n', " | ")));
        check(descriptorsOn(desktop.orvix().processId(), device) == 0,
              QStringLiteral("no descriptor of Orvix holds %1").arg(device));
        livesOn(desktop, "after the refused open");
    }
    desktop.exitProgram();
    return failures() == 0 ? 0 : 1;
}

int closeMissing(const QString& bin)
{
    E2eDesktop desktop(bin, "Wexor");
    const QString library = desktop.program() + "/VantuComm.so";
    check(QFile::remove(library) && QFile::copy(bin + "/tests/VantuCommWithoutClose.so", library),
          "a VantuComm.so without its close export lies in the program folder");
    const QString closeFailure = QStringLiteral("Can't find DLL entry point (Export ChiudiSeriale in %1)").arg(library);
    desktop.startArm({});
    desktop.startOrvix();
    check(desktop.trayMenuUntil(
              1, [&] { return !desktop.waitPoint(1, 100).isEmpty(); }, 5000),
          "point records arrive after \"Open Connection\"");

    qsizetype before = desktop.shownBalloons().size();
    const auto arm = pid_t(desktop.arm().processId());
    ::kill(arm, SIGSTOP);
    const ShownBox lost = waitBalloon(desktop, before, CannotConnect + "\nCan't find DLL entry point", 8000);
    check(lost.text == CannotConnect + "\n" + closeFailure && lost.icon == 3,
          QStringLiteral("the failed tick's balloon names the close's failure: %1")
              .arg(QString(lost.text).replace('\n', " | ")));
    check(waitFor([&] { return desktop.client().state() != QAbstractSocket::ConnectedState; }, 3000),
          "the failed tick drops the TCP client");
    ::kill(arm, SIGCONT);
    livesOn(desktop, "after the failed tick");
    check(desktop.connectClient(5000), "the TCP client connects again");

    before = desktop.shownBalloons().size();
    const int points = desktop.pointRecords(1);
    check(desktop.trayMenuUntil(
              1, [&] { return !waitBalloon(desktop, before, CannotConnect, 100).text.isEmpty(); }, 3000),
          "a second \"Open Connection\" says \"Impossible to connect the arm!\"");
    pause(1000);
    const QList<ShownBox> after = desktop.shownBalloons().mid(before);
    bool connected = false;
    for (const ShownBox& balloon : after)
        connected = connected || balloon.text.startsWith("Arm connected!");
    check(!after.isEmpty() && after.first().text == CannotConnect + "\n" + closeFailure && !connected,
          QStringLiteral("and names the close's failure, claiming no connection: %1")
              .arg(after.isEmpty() ? QString() : QString(after.first().text).replace('\n', " | ")));
    check(desktop.pointRecords(1) == points, "no point records follow");
    livesOn(desktop, "after the second open");
    desktop.exitProgram();
    return failures() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const QString name = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    const std::map<QString, int (*)(const QString&)> cases{{"calibration_cancelled", calibrationCancelled},
                                                           {"tick_error", tickError},
                                                           {"icon_removed", iconRemoved},
                                                           {"stream_without_library", streamWithoutLibrary},
                                                           {"wired_as_wireless", wiredAsWireless},
                                                           {"close_missing", closeMissing}};
    const auto found = cases.find(name);
    if (found == cases.end()) {
        std::fprintf(stderr,
                     "usage: e2e_runtime_errors <folder of the built programs> "
                     "<calibration_cancelled|tick_error|icon_removed|stream_without_library|wired_as_wireless|"
                     "close_missing>\n");
        return 2;
    }
    return e2eMain(2, argv, "e2e_runtime_errors", found->second);
}
