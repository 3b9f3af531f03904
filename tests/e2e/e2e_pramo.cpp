// End-to-end run of Orvix with the Pramo model: the program as a user starts it (under Xvfb, with
// the tray host), the simulated five-board arm on COM1, the tray menu driven with xdotool and a
// TCP client that checks the point records against the sample calibration; with "Point" chosen
// the shown window displays the probe's point tip while the records keep the sphere's centre.
// Usage: e2e_pramo <folder of the built programs>
#include "E2eDesktop.h"

using namespace orvix::e2e;

namespace {

const std::array<int, 6> Counters{1000, 2000, -3000, 4000, 5000, 0};

int runTest(const QString& bin)
{
    E2eDesktop desktop(bin, "Pramo");
    const Probe probe = desktop.firstProbe();
    const Point expected = desktop.expectedPoint(Counters, probe);

    desktop.startArm({"--set", "counters 1000 2000 -3000 4000 5000", "--set", "zero 0x1f", "--set", "buttons 1"});
    desktop.startOrvix();

    QStringList point;
    desktop.chooseUntil([&] { desktop.trayMenu(1); },  // Open Connection
                        [&] { return !(point = desktop.waitPoint(1, 100)).isEmpty(); }, 5000);
    check(
        pointIs(point, 2, expected.tip),
        QStringLiteral("the current point is the sphere's centre of the sample calibration: %1").arg(point.join(':')));
    check(pointIs(point, 5, expected.flange) && pointIs(point, 8, expected.flange),
          "the flange point, and its copy in the kept point's fields");
    check(point.size() == 16 && point[12] == "0" && point[13] == "1" && point[14] == "0", "button 2 is pressed");

    QMap<QString, QString> fields;
    const bool visible = desktop.chooseUntil([&] { desktop.trayMenu(3); },  // Show test window
                                             [&] { return !(fields = desktop.fields()).isEmpty(); }, 3000);
    // "Select end of probe" is the fifth item; its submenu opens on "Sphere".
    const bool shown =
        visible && desktop.chooseUntil(
                       [&] {
                           desktop.trayKeys({"Down", "Down", "Down", "Down", "Down", "Right", "Down", "Return"});
                       },
                       [&] {
                           fields = desktop.fields();
                           return fields.value("PointEnd") == "1";
                       },
                       3000);
    check(shown, "\"Point\" is chosen and the window is shown");
    check(fields.value("Text1") == fixed(expected.pointTip[0], "#0.00") &&
              fields.value("Text2") == fixed(expected.pointTip[1], "#0.00") &&
              fields.value("Text3") == fixed(expected.pointTip[2], "#0.00"),
          QStringLiteral("the window shows the point tip %1 %2 %3 (computed %4 %5 %6)")
              .arg(fields.value("Text1"), fields.value("Text2"), fields.value("Text3"))
              .arg(fixed(expected.pointTip[0], "#0.00"), fixed(expected.pointTip[1], "#0.00"),
                   fixed(expected.pointTip[2], "#0.00")));
    check(fields.value("Epsilon") == "A", "the probe end is mounted at 0 degrees");
    bool lamps = fields.value("Shape2") == "green" && fields.value("Shape3") == "red";
    for (int i = 0; i < 5; ++i)
        lamps = lamps && fields.value(QStringLiteral("Shape4(%1)").arg(i)) == "green";
    check(lamps, "the button lamps and the five zero lamps");
    const QStringList after = desktop.waitPoint(1, 3000);
    check(pointIs(after, 2, expected.tip), "the records keep the sphere's centre");

    desktop.exitProgram();
    return failures() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return e2eMain(argc, argv, "e2e_pramo", runTest); }
