// End-to-end run of Orvix with the Tuvik model on a line that carries noise: the simulated arm
// streams its frames at 50 a second with random bytes, DLE included, before every frame, until
// the test ends the noise. Orvix keeps its link and goes on sending records, and once the noise
// ends the records are exactly the arm's point again. (A longer run on a noisy line:
// bench/tuvik_latency, the soak with noise.)
// Usage: e2e_tuvik_noise <folder of the built programs>
#include <csignal>

#include "E2eDesktop.h"

using namespace orvix::e2e;

namespace {

const std::array<int, 6> Counters{1000, 2000, -3000, 4000, 5000, -6000};

int runTest(const QString& bin)
{
    E2eDesktop desktop(bin, "Tuvik");
    const Point expected = desktop.expectedPoint(Counters, desktop.firstProbe(), 23.2, 21.5);
    // The noise lasts until the arm gets SIGUSR1.
    desktop.startArm({"--set", "counters 1000 2000 -3000 4000 5000 -6000", "--set", "temps 23.2 21.5", "--set",
                      "zero 0x3f", "--set", "garbage 40", "--signal", "garbage 0"});
    desktop.startOrvix();

    // Open Connection and the stream, on the noisy line.
    const bool opened =
        desktop.chooseUntil([&] { desktop.trayMenu(1); }, [&] { return !desktop.waitPoint(1, 100).isEmpty(); }, 5000);
    check(opened, "the link opens on a noisy line");
    desktop.client().write(":F");
    // A hundred records (two seconds of the stream), however long a loaded machine takes for them.
    int records = 0;
    desktop.waitRecord(
        [&](const QStringList& f) {
            records += f.size() == 16 && f[1] == "A";
            return records >= 100;
        },
        60000);
    check(desktop.armEvents("applied").isEmpty(), "the records were counted while the noise lasted");
    check(records >= 100, QStringLiteral("records go on while the line is noisy (%1)").arg(records));
    check(desktop.client().state() == QAbstractSocket::ConnectedState, "the client is still connected");

    // Once the noise has ended every record is the arm's point again.
    ::kill(pid_t(desktop.arm().processId()), SIGUSR1);
    check(waitFor([&] { return !desktop.armEvents("applied").isEmpty(); }, 10000), "the noise ends");
    desktop.waitRecord([](const QStringList&) { return false; }, 200);  // what came before
    int exact = 0, others = 0;
    desktop.waitRecord(
        [&](const QStringList& f) {
            if (f.size() == 16 && f[1] == "A")
                (pointIs(f, 2, expected.tip) ? exact : others) += 1;
            return exact >= 50 || others > 0;
        },
        60000);
    check(
        exact >= 50 && others == 0,
        QStringLiteral("after the noise the records are the arm's point (%1 exact, %2 other)").arg(exact).arg(others));
    check(desktop.orvix().state() == QProcess::Running, "Orvix runs on");

    desktop.exitProgram();
    return failures() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return e2eMain(argc, argv, "e2e_tuvik_noise", runTest); }
