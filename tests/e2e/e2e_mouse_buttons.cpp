// End-to-end run of mouse mode's buttons on the real desktop (under Xvfb, with the tray host
// trayer) with the Wexor model's simulated arm on COM1: in mouse mode arm button 2 holds the
// desktop's left button, as the X server reports; "Close Connection" from the tray menu, the
// poll stopped by "Calibrate active probe" while its dialogs are open, and the link lost when the
// arm falls silent, let it go; after the release the arm button still held presses it anew.
// Usage: e2e_mouse_buttons <folder of the built programs>
#include <csignal>

#include <sys/types.h>

#include "E2eCalibration.h"
#include "E2eDesktop.h"

using namespace orvix::e2e;

namespace {

constexpr int Left = 1;

// Puts the pointer on an empty place of the screen, away from the tray icon at the bottom right:
// a press of the left button there reaches no window.
void pointerToAnEmptyPlace() { runProgram("xdotool", {"mousemove", "200", "300"}); }

// Mouse mode on through the client; the left button is held within `ms`.
bool mouseModeHoldsTheLeftButton(E2eDesktop& desktop, int ms)
{
    desktop.client().write(":D:");
    desktop.client().flush();
    return waitFor([] { return pointerButtonDown(Left); }, ms);
}

// The left button is let go within 3 s.
bool leftButtonLetGo()
{
    return waitFor([] { return !pointerButtonDown(Left); }, 3000);
}

int runTest(const QString& bin)
{
    E2eDesktop desktop(bin, "Wexor");
    // Arm button 2 (input bit 5) is pressed when the arm gets SIGUSR1, and stays pressed.
    desktop.startArm({"--set", "zero 0x3f", "--signal", "inputs 0x20"});
    desktop.startOrvix();
    const auto armPid = pid_t(desktop.arm().processId());

    check(desktop.trayMenuUntil(
              1, [&] { return !desktop.waitPoint(1, 100).isEmpty(); }, 5000),
          "point records arrive after \"Open Connection\"");
    pointerToAnEmptyPlace();
    check(!pointerButtonDown(Left), "the left button is up before mouse mode");
    ::kill(armPid, SIGUSR1);
    check(mouseModeHoldsTheLeftButton(desktop, 5000), "in mouse mode arm button 2 holds the desktop's left button");

    check(desktop.trayMenuUntil(
              2, [&] { return desktop.client().state() == QAbstractSocket::UnconnectedState; }, 3000),
          "\"Close Connection\" drops the TCP client");
    check(leftButtonLetGo(), "\"Close Connection\" lets go the desktop's left button");

    // Mouse mode off while the link is closed, so that the open's test tick presses nothing over
    // the tray icon; back on, away from it, the arm button still held presses the left button anew.
    check(desktop.connectClient(5000), "the TCP client connects again");
    desktop.client().write(":E:");
    desktop.client().flush();
    check(desktop.trayMenuUntil(
              1, [&] { return !desktop.waitPoint(1, 100).isEmpty(); }, 5000),
          "point records arrive after \"Open Connection\" again");
    pointerToAnEmptyPlace();
    check(mouseModeHoldsTheLeftButton(desktop, 5000),
          "after the release the held arm button presses the left button anew");

    // "Calibrate active probe" stops the poll: the left button is let go while the dialogs are
    // open; "Cancel" in the settings, and the poll that goes on presses it anew.
    QString settings;
    desktop.chooseUntil([&] { desktop.trayMenu(-2); },
                        [&] { return !(settings = desktop.waitWindow("^ Calibration settings$", 100)).isEmpty(); },
                        3000);
    check(!settings.isEmpty(), "\"Calibrate active probe\" shows the calibration settings");
    check(leftButtonLetGo(), "the calibration's start lets go the desktop's left button");
    desktop.windowClick(settings, SettingsCancelX, SettingsCancelY);
    check(waitFor([&] { return desktop.waitWindow("^ Calibration settings$", 0).isEmpty(); }, 3000),
          "\"Cancel\" ends the calibration settings");
    pointerToAnEmptyPlace();
    check(waitFor([] { return pointerButtonDown(Left); }, 5000),
          "after the dialogs the held arm button presses the left button anew");

    // The arm falls silent: the failed tick closes the link and drops the client.
    ::kill(armPid, SIGSTOP);
    const bool dropped = waitFor([&] { return desktop.client().state() == QAbstractSocket::UnconnectedState; }, 15000);
    check(dropped, "the failed tick of the silent arm drops the TCP client");
    check(leftButtonLetGo(), "the lost link lets go the desktop's left button");
    ::kill(armPid, SIGCONT);

    desktop.exitProgram();
    return failures() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return e2eMain(argc, argv, "e2e_mouse_buttons", runTest); }
