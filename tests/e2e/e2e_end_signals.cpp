// End-to-end run of Orvix ended by the system (under Xvfb, with the tray host trayer) with the Wexor
// model's simulated arm on COM1: in mouse mode arm button 2 holds the desktop's left button when
// Orvix gets SIGTERM, as a log-out, a service manager or kill sends it.
// - term: Orvix ends as "Exit" does: exit code 0, the X server's left button up, the tray icon gone;
// - close_missing: a VantuComm.so without its close export lies in the program folder, so the
//   link's close at the end raises: Orvix still ends at once, with exit code 1 and no box waiting
//   for an answer nobody may give, and the left button is up.
// Usage: e2e_end_signals <folder of the built programs> <case>
#include <QFile>

#include <csignal>
#include <cstdio>

#include <sys/types.h>

#include "E2eDesktop.h"

using namespace orvix::e2e;

namespace {

constexpr int Left = 1;

int runTest(const QString& bin, bool closeMissing)
{
    E2eDesktop desktop(bin, "Wexor");
    if (closeMissing) {
        const QString library = desktop.program() + "/VantuComm.so";
        check(QFile::remove(library) && QFile::copy(bin + "/tests/VantuCommWithoutClose.so", library),
              "a VantuComm.so without its close export lies in the program folder");
    }
    // Arm button 2 (input bit 5) is pressed when the arm gets SIGUSR1, and stays pressed.
    desktop.startArm({"--set", "zero 0x3f", "--signal", "inputs 0x20"});
    desktop.startOrvix();
    check(desktop.trayMenuUntil(
              1, [&] { return !desktop.waitPoint(1, 100).isEmpty(); }, 5000),
          "point records arrive after \"Open Connection\"");
    // Away from the tray icon at the bottom right: a press there reaches no window.
    runProgram("xdotool", {"mousemove", "200", "300"});
    ::kill(pid_t(desktop.arm().processId()), SIGUSR1);
    desktop.client().write(":D:");
    desktop.client().flush();
    check(waitFor([] { return pointerButtonDown(Left); }, 5000),
          "in mouse mode arm button 2 holds the desktop's left button");

    QProcess& orvix = desktop.orvix();
    ::kill(pid_t(orvix.processId()), SIGTERM);
    const bool ended = waitFor([&] { return orvix.state() == QProcess::NotRunning; }, 10000);
    const int expectedCode = closeMissing ? 1 : 0;
    check(ended && orvix.exitStatus() == QProcess::NormalExit && orvix.exitCode() == expectedCode,
          QStringLiteral("SIGTERM ends Orvix with exit code %1 (%2, status %3, code %4)")
              .arg(expectedCode)
              .arg(ended ? "ended" : "still running")
              .arg(int(orvix.exitStatus()))
              .arg(orvix.exitCode()));
    check(!pointerButtonDown(Left), "the desktop's left button is up after SIGTERM");
    check(!desktop.iconInTray(), "the icon has left the notification area");
    check(desktop.shownBoxes().isEmpty(), "no box was shown");
    return failures() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const QString name = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (name != "term" && name != "close_missing") {
        std::fprintf(stderr, "Usage: e2e_end_signals <folder of the built programs> <term|close_missing>\n");
        return 2;
    }
    return e2eMain(2, argv, "e2e_end_signals", [&](const QString& bin) { return runTest(bin, name == "close_missing"); });
}
