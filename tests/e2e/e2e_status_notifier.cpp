// End-to-end run under a tray host that speaks StatusNotifier (a watcher on the test's own session
// bus, the menu clicked through com.canonical.dbusmenu), which shows Orvix's tray menu also while
// Orvix shows a modal dialog.
// "items" (Wexor or Tuvik): mouse mode holds the desktop's left button through arm button 2;
// during the calibration dialog "Open Connection" and "Close Connection" are greyed and, clicked
// all the same, not carried out: no button pressed, no record sent, and every latch of the arm
// counted by the dialog (ten of them make "Calibrate" search rather than ask for more). After
// "Cancel" the link is the one open before: records and the button come back, and the items act.
// "lost" (Tuvik): the arm falls silent during the calibration dialog; the watchdog ends the link,
// the dialog tells so and ends as "Cancel" does, storing nothing. "Exit" clicked while the
// calibration settings are shown ends Orvix normally.
// Usage: e2e_status_notifier <folder of the built programs> <Wexor|Tuvik> <items|lost>
#include <csignal>

#include <sys/types.h>

#include "E2eCalibration.h"
#include "E2eDesktop.h"
#include "E2eStatusNotifier.h"

using namespace orvix::e2e;

namespace {

constexpr int Left = 1;
constexpr int Latches = 10;
const QStringList HeldItems{"Open Connection", "Close Connection", "Select active probe", "Probe settings",
                            "Calibrate active probe"};
const QStringList FreeItems{"Show test window", "Exit"};

// The items of `labels` are shown greyed (`greyed`) or not.
bool itemsGreyed(const StatusNotifierHost& host, const QStringList& labels, bool greyed)
{
    for (const QString& label : labels) {
        const auto item = host.item(label);
        if (!item || item->enabled == greyed)
            return false;
    }
    return true;
}

// The records that the client has received and not yet looked at.
int recordsNow(E2eDesktop& desktop)
{
    int records = 0;
    while (!desktop.waitRecord([](const QStringList&) { return true; }, 0).isEmpty())
        ++records;
    return records;
}

// Clicks "Exit" in the host's menu and checks that Orvix ends normally.
void exitThroughTheHost(E2eDesktop& desktop, const StatusNotifierHost& host, const QString& when)
{
    check(host.click("Exit"), QStringLiteral("the host's menu holds \"Exit\"%1").arg(when));
    QProcess& orvix = desktop.orvix();
    const bool ended = waitFor([&] { return orvix.state() == QProcess::NotRunning; }, 10000);
    check(ended && orvix.exitStatus() == QProcess::NormalExit && orvix.exitCode() == 0,
          QStringLiteral("\"Exit\"%1 ends Orvix (%2, code %3)")
              .arg(when, ended ? "ended" : "still running")
              .arg(orvix.exitCode()));
}

void openThroughTheHost(E2eDesktop& desktop, const StatusNotifierHost& host, const QString& when)
{
    check(host.click("Open Connection") && !desktop.waitPoint(1, 5000).isEmpty(),
          QStringLiteral("\"Open Connection\" from the host's menu opens the link%1: point records arrive").arg(when));
}

int runItems(const QString& bin, const QString& model)
{
    const bool tuvik = model == "Tuvik";
    StatusNotifierHost host;
    E2eDesktop desktop(bin, model);
    desktop.useTrayHost(host.address(), [&] { return host.itemRegistered() && !host.menu().isEmpty(); });
    // Arm button 2 held from the start; each SIGUSR1 latches one point, the arm held still.
    if (tuvik)
        desktop.startArm({"--set", "buttons 0x20", "--signal", "latch"});
    else
        desktop.startArm({"--set", "zero 0x3f", "--set", "inputs 0x20", "--signal", "latch 4 1000 2000 3000 4000 5000 6000"});
    desktop.startOrvix();
    const auto armPid = pid_t(desktop.arm().processId());
    check(itemsGreyed(host, HeldItems + FreeItems, false), "no item is greyed while no dialog is shown");
    openThroughTheHost(desktop, host, "");
    runProgram("xdotool", {"mousemove", "200", "300"});
    desktop.client().write(":D:");
    desktop.client().flush();
    check(waitFor([] { return pointerButtonDown(Left); }, 5000),
          "in mouse mode arm button 2 holds the desktop's left button");

    const QString dialog = openCalibration(desktop, [&] { host.click("Calibrate active probe"); });
    if (dialog.isEmpty())
        return 1;
    check(waitFor([] { return !pointerButtonDown(Left); }, 3000), "the calibration lets go the left button");
    check(itemsGreyed(host, HeldItems, true), "during the calibration the items that act are greyed");
    check(itemsGreyed(host, FreeItems, false), "\"Show test window\" and \"Exit\" are not");

    // The greyed items clicked all the same, among the arm's latches.
    recordsNow(desktop);
    desktop.windowClick(dialog, EraseAllX, EraseAllY);
    const int appliedBefore = int(desktop.armEvents("applied").size());
    bool pressed = false;
    for (int latch = 0; latch < Latches; ++latch) {
        if (latch == 2)
            host.click("Open Connection");
        if (latch == 6)
            host.click("Close Connection");
        ::kill(armPid, SIGUSR1);
        QElapsedTimer between;
        between.start();
        while (between.elapsed() < 400) {
            pressed = pressed || pointerButtonDown(Left);
            pause(20);
        }
    }
    check(int(desktop.armEvents("applied").size()) - appliedBefore == Latches,
          QStringLiteral("the arm latched %1 times").arg(Latches));
    check(!pressed, "no mouse button is pressed during the calibration");
    check(recordsNow(desktop) == 0 && desktop.client().state() == QAbstractSocket::ConnectedState,
          "no record is sent to the client, which stays connected");

    // Ten points counted: "Calibrate" searches, and the points held still are refused.
    const qsizetype boxes = desktop.shownBoxes().size();
    desktop.windowClick(dialog, CalibrateX, CalibrateY);
    check(waitFor([&] { return desktop.shownBoxes().size() > boxes; }, 20000), "\"Calibrate\" shows a box");
    const QString box = desktop.shownBoxes().value(boxes).text;
    check(box.startsWith("The calibration was not computed: the probe turned by only"),
          QStringLiteral("the dialog counted every latch, and the search ran on them: %1").arg(box));
    check(desktop.answerBox(5000), "\"OK\" closes the box");
    desktop.windowClick(dialog, CalibrationCancelX, CalibrationCancelY);
    check(waitFor([&] { return desktop.waitWindow("^Probe calibration$", 0).isEmpty(); }, 5000),
          "\"Cancel\" ends the calibration");

    // The link open before goes on: records, the held button pressed anew; the items act again.
    check(!desktop.waitPoint(1, 5000).isEmpty(), "after the calibration the records come again");
    runProgram("xdotool", {"mousemove", "200", "300"});
    check(waitFor([] { return pointerButtonDown(Left); }, 5000), "and arm button 2 presses the left button anew");
    check(waitFor([&] { return itemsGreyed(host, HeldItems + FreeItems, false); }, 3000),
          "no item is greyed after the calibration");
    check(host.click("Close Connection") &&
              waitFor([&] { return desktop.client().state() == QAbstractSocket::UnconnectedState; }, 5000),
          "\"Close Connection\" from the host's menu drops the client");
    check(waitFor([] { return !pointerButtonDown(Left); }, 3000), "and lets go the left button");
    exitThroughTheHost(desktop, host, "");
    return failures() == 0 ? 0 : 1;
}

int runLost(const QString& bin)
{
    StatusNotifierHost host;
    E2eDesktop desktop(bin, "Tuvik");
    desktop.useTrayHost(host.address(), [&] { return host.itemRegistered() && !host.menu().isEmpty(); });
    const ProbeRow active = desktop.probeRows().value(0);
    desktop.startArm({"--signal", "latch"});
    desktop.startOrvix();
    const auto armPid = pid_t(desktop.arm().processId());
    openThroughTheHost(desktop, host, "");
    const QString dialog = openCalibration(desktop, [&] { host.click("Calibrate active probe"); });
    if (dialog.isEmpty())
        return 1;
    for (int latch = 0; latch < Latches; ++latch) {
        ::kill(armPid, SIGUSR1);
        pause(300);
    }

    // The arm falls silent: six seconds later the watchdog ends the link.
    const qsizetype boxes = desktop.shownBoxes().size();
    ::kill(armPid, SIGSTOP);
    check(waitFor([&] { return desktop.shownBoxes().size() > boxes; }, 15000),
          "the link's end is told in the calibration dialog");
    const ShownBox box = desktop.shownBoxes().value(boxes);
    check(box.icon == 2 && box.text ==
                               "The calibration ends without storing anything: the link to the arm has ended.\n"
                               "Impossible to connect the arm!",
          QStringLiteral("which says that it ends and why: %1").arg(box.text));
    const QList<ShownBox> balloons = desktop.shownBalloons();
    check(!balloons.isEmpty() && balloons.last().text == "Impossible to connect the arm!",
          "the balloon tells the lost link");
    check(desktop.answerBox(5000), "\"OK\" closes the box");
    check(waitFor([&] { return desktop.waitWindow("^Probe calibration$", 0).isEmpty(); }, 5000),
          "the calibration dialog ends with the box");
    const ProbeRow after = desktop.probeRows().value(0);
    check(after.probe.x == active.probe.x && after.probe.y == active.probe.y && after.probe.z == active.probe.z,
          "the active probe's row keeps its offsets");
    ::kill(armPid, SIGCONT);

    check(desktop.connectClient(5000), "the TCP client connects again");
    openThroughTheHost(desktop, host, " again");
    QString settings;
    desktop.chooseUntil([&] { host.click("Calibrate active probe"); },
                        [&] { return !(settings = desktop.waitWindow("^ Calibration settings$", 100)).isEmpty(); },
                        3000);
    check(!settings.isEmpty(), "\"Calibrate active probe\" shows the calibration settings");
    exitThroughTheHost(desktop, host, " while the calibration settings are shown");
    return failures() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const QString model = argc == 4 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QString mode = argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString();
    if (!((model == "Wexor" || model == "Tuvik") && mode == "items") && !(model == "Tuvik" && mode == "lost")) {
        std::fprintf(stderr, "usage: e2e_status_notifier <folder of the built programs> <Wexor|Tuvik> items, "
                             "or Tuvik lost\n");
        return 2;
    }
    return e2eMain(2, argv, "e2e_status_notifier",
                   [&](const QString& bin) { return mode == "lost" ? runLost(bin) : runItems(bin, model); });
}
