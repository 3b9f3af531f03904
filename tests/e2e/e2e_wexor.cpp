// End-to-end run of Orvix with the Wexor model: the program as a user starts it (under Xvfb, with
// the tray host trayer), the simulated arm on COM1, the tray menu clicked with xdotool, and a TCP
// client that checks the point records against the sample calibration and the arm's counters.
// Usage: e2e_wexor <folder of the built programs>
#include <QFile>
#include <QImage>

#include "E2eDesktop.h"

using namespace orvix::e2e;

namespace {

using Counters = std::array<int, 6>;
// Counters the arm reports on every frame; the current point is expected from them.
const Counters Current{1000, 2000, -3000, 4000, 5000, -6000};
// Counters the script makes the arm latch once a line of it comes due; the latched point is
// expected from them.
const Counters Latched{-1500, 7000, -2500, 300, 12000, 800};

int runTest(const QString& bin)
{
    E2eDesktop desktop(bin, "Wexor");
    const Probe probe = desktop.firstProbe();
    // Both expected points use the same probe and the temperatures given to the arm below, so they
    // differ only by their counters.
    const Point current = desktop.expectedPoint(Current, probe, 21.5, 22.0);
    const Point latched = desktop.expectedPoint(Latched, probe, 21.5, 22.0);

    // The arm: fixed counters, button 2 held, all joints zeroed, a latched point every second.
    QFile script(desktop.folder() + "/arm.script");
    script.open(QIODevice::WriteOnly);
    // Puts a space before each value, so "counters" + counters(Current) gives "counters 1000 2000
    // -3000 4000 5000 -6000".
    auto counters = [](const Counters& c) {
        QString text;
        for (int v : c)
            text += ' ' + QString::number(v);
        return text;
    };
    // Eighty lines, at 1000, 2000 … 80000, each such as "1000 latch 4 -1500 7000 -2500 300 12000
    // 800".
    for (int t = 1000; t <= 80000; t += 1000)
        script.write(QStringLiteral("%1 latch 4%2\n").arg(t).arg(counters(Latched)).toUtf8());
    script.close();
    desktop.startArm({"--set", "counters" + counters(Current), "--set", "temps 21.5 22.0", "--set", "zero 0x3f",
                      "--set", "inputs 0x20", "--script", script.fileName()});
    desktop.startOrvix();

    QStringList first;
    desktop.trayMenuUntil(
        1,
        [&] {  // Open Connection
            // A record with 16 fields and "A" in field 1 is a point record; the first one shows
            // that the link is open.
            first = desktop.waitRecord([](const QStringList& f) { return f.size() == 16 && f[1] == "A"; }, 100);
            return !first.isEmpty();
        },
        5000);
    check(!first.isEmpty(), "a point record arrives after \"Open Connection\"");
    // Field 11 tells a current point ("1") from a latched one ("2"), as the checks below take it.
    const QStringList point =
        desktop.waitRecord([](const QStringList& f) { return f.size() == 16 && f[11] == "1"; }, 5000);
    check(pointIs(point, 2, current.tip),
          QStringLiteral("the current point is the sample calibration's tip: %1").arg(point.join(':')));
    check(pointIs(point, 5, current.flange), "the flange point is the tip without probe offsets");
    check(point.size() == 16 && point[12] == "0" && point[13] == "1" && point[14] == "0", "button 2 is pressed");
    const QStringList latch =
        desktop.waitRecord([](const QStringList& f) { return f.size() == 16 && f[11] == "2"; }, 5000);
    check(pointIs(latch, 2, latched.tip),
          QStringLiteral("a latched point carries the latched counters' tip: %1").arg(latch.join(':')));

    desktop.client().write(":B");
    // After five fields the list comes in groups of three: 8 fields is one group, 11 is two; 7
    // passes the size test but not the group test.
    const QStringList list = desktop.waitRecord([](const QStringList& f) { return f.size() > 2 && f[1] == "B"; }, 3000);
    check(list.size() >= 7 && list[2] == "6" && list[3] == "1" && (list.size() - 5) % 3 == 0,
          QStringLiteral("\"B\" is answered by the probe list: %1").arg(list.join(':')));
    // The next record with more than two fields must be a point again, so the list answer is a
    // single record within the stream.
    const QStringList after = desktop.waitRecord([](const QStringList& f) { return f.size() > 2; }, 3000);
    check(after.size() == 16 && after[1] == "A", "point records follow the probe list");

    desktop.trayMenuUntil(
        3, [&] { return !desktop.fields().isEmpty(); }, 3000);  // Show test window
    QMap<QString, QString> fields;
    const QString latchX = fixed(latched.tip[0], "#.000");
    // A tick after a latched one: the latch row keeps the latched point, the current row is back.
    const bool shown = waitFor(
        [&] {
            fields = desktop.fields();
            // The latch row equal to the latched X while the current row differs shows a tick
            // after a latched one, not the latched tick itself.
            return fields.value("newText5") == latchX && fields.value("newText1") != latchX;
        },
        5000);
    check(shown, "the shown window displays the latched point");
    check(fields.value("newText1") == fixed(current.tip[0], "#.000") &&
              fields.value("newText2") == fixed(current.tip[1], "#0.000") &&
              fields.value("newText3") == fixed(current.tip[2], "#0.000"),
          QStringLiteral("the window shows the current point %1 %2 %3")
              .arg(fields.value("newText1"), fields.value("newText2"), fields.value("newText3")));
    // The calibration's offsets move 21.5 to 21.7 and 22.0 to 21.9, written with the locale's
    // decimal separator.
    check(fields.value("newText8") == "21" + separator() + "7" && fields.value("newText9") == "21" + separator() + "9",
          QStringLiteral("the window shows the temperatures with the calibration's offsets (%1, %2)")
              .arg(fields.value("newText8"), fields.value("newText9")));
    check(fields.value("newShape2") == "103" && fields.value("newShape3") == "104" &&
              fields.value("newShape4(0)") == "101" && fields.value("newShape4(5)") == "101",
          "the button and zero-reference lamps");

    // The first window whose title matches exactly; the screenshot is taken of it.
    const QString window = runProgram("xdotool", {"search", "--name", "^Orvix - Wexor$"}).section('\n', 0, 0);
    const QString shot = desktop.folder() + "/window.png";
    runProgram("import", {"-window", window, shot});
    const QImage image(shot);
    // The screenshot's size must equal the size the window reports in its "size" field, both
    // written as "size=WxH".
    check(!image.isNull() && QStringLiteral("size=%1x%2").arg(image.width()).arg(image.height()) ==
                                 QStringLiteral("size=") + fields.value("size"),
          QStringLiteral("a screenshot of the window (%1x%2, window %3)")
              .arg(image.width())
              .arg(image.height())
              .arg(fields.value("size")));
    // With E2E_KEEP_SCREENSHOT set, the screenshot is also copied to the path it names.
    if (qEnvironmentVariableIsSet("E2E_KEEP_SCREENSHOT"))
        QFile::copy(shot, qEnvironmentVariable("E2E_KEEP_SCREENSHOT"));

    // "Close Connection" counts as done once the server has dropped the TCP client.
    const bool dropped = desktop.trayMenuUntil(  // Close Connection
        2, [&] { return desktop.client().state() == QAbstractSocket::UnconnectedState; }, 3000);
    check(dropped, "\"Close Connection\" drops the TCP client");

    desktop.exitProgram();
    // Any failed check during the run makes the exit code 1.
    return failures() == 0 ? 0 : 1;
}

}  // namespace

// e2eMain runs runTest with the folder of built programs given on the command line.
int main(int argc, char** argv) { return e2eMain(argc, argv, "e2e_wexor", runTest); }
