// End-to-end run of Orvix ended by the system (under Xvfb, with the tray host trayer) with the Wexor
// model's simulated arm on COM1: in mouse mode arm button 2 holds the desktop's left button when
// Orvix gets SIGTERM, as a log-out, a service manager or kill sends it.
// - term: Orvix ends as "Exit" does: exit code 0, the X server's left button up, the tray icon gone;
// - close_missing: a VantuComm.so without its close export lies in the program folder, so the
//   link's close at the end raises: Orvix still ends at once, with exit code 1 and no box waiting
//   for an answer nobody may give, and the left button is up;
// - nohup: Orvix is started with SIGHUP set aside, as nohup starts it: a SIGHUP (the terminal
//   closed) leaves it running and reading the arm, the button still held; SIGTERM then ends it as
//   in term;
// - hung_close: a VantuComm.so whose close never returns lies in the program folder: after SIGTERM
//   Orvix hangs in the link's close, the left button already up (it is let go before the close);
//   a second SIGTERM ends it at once with exit code 128 + 15, without a box.
// Usage: e2e_end_signals <folder of the built programs> <case>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <map>

#include <sys/types.h>

#include "E2eDesktop.h"

using namespace orvix::e2e;

namespace {

constexpr int Left = 1;

enum class Case { term, close_missing, nohup, hung_close };

int runTest(const QString& bin, Case test)
{
    E2eDesktop desktop(bin, "Wexor");
    const char* library = test == Case::close_missing ? "VantuCommWithoutClose.so"
                          : test == Case::hung_close  ? "VantuCommHungClose.so"
                                                      : nullptr;
    if (library) {
        const QString installed = desktop.program() + "/VantuComm.so";
        check(QFile::remove(installed) && QFile::copy(bin + "/tests/" + library, installed),
              QStringLiteral("%1 lies in the program folder as VantuComm.so").arg(library));
    }
    // Arm button 2 (input bit 5) is pressed when the arm gets SIGUSR1, and stays pressed.
    desktop.startArm({"--set", "zero 0x3f", "--signal", "inputs 0x20"});
    // Orvix inherits what this process sets aside, as from nohup.
    if (test == Case::nohup)
        std::signal(SIGHUP, SIG_IGN);
    desktop.startOrvix();
    if (test == Case::nohup)
        std::signal(SIGHUP, SIG_DFL);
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
    const auto orvixPid = pid_t(orvix.processId());
    if (test == Case::nohup) {
        ::kill(orvixPid, SIGHUP);
        pause(1500);
        const int before = desktop.pointRecords(1);
        check(orvix.state() == QProcess::Running, "SIGHUP set aside before the start leaves Orvix running");
        check(waitFor([&] { return desktop.pointRecords(1) > before; }, 3000) && pointerButtonDown(Left),
              "and reading the arm, the left button held");
    }
    ::kill(orvixPid, SIGTERM);
    if (test == Case::hung_close) {
        pause(1500);
        check(orvix.state() == QProcess::Running, "after SIGTERM Orvix hangs in the link's close");
        check(!pointerButtonDown(Left), "the left button was let go before the link's close");
        ::kill(orvixPid, SIGTERM);
    }
    const bool ended = waitFor([&] { return orvix.state() == QProcess::NotRunning; }, 10000);
    const int expectedCode = test == Case::close_missing ? 1 : test == Case::hung_close ? 128 + SIGTERM : 0;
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
    const std::map<QString, Case> cases{
        {"term", Case::term}, {"close_missing", Case::close_missing}, {"nohup", Case::nohup}, {"hung_close", Case::hung_close}};
    const auto found = cases.find(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString());
    if (found == cases.end()) {
        std::fprintf(stderr,
                     "Usage: e2e_end_signals <folder of the built programs> <term|close_missing|nohup|hung_close>\n");
        return 2;
    }
    return e2eMain(2, argv, "e2e_end_signals", [&](const QString& bin) { return runTest(bin, found->second); });
}
