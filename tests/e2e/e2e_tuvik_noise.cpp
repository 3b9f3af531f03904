// End-to-end run of Orvix with the Tuvik model on a line that carries noise: the simulated arm
// streams its frames at 50 a second with random bytes, DLE included, before every frame. Orvix
// keeps its link and goes on sending records, and once the noise ends the records are exactly the
// arm's point again. (A longer run on a noisy line: bench/tuvik_latency, the soak with noise.)
// Usage: e2e_tuvik_noise <folder of the built programs>
#include <QElapsedTimer>
#include <QFile>

#include "E2eDesktop.h"

using namespace orvix::e2e;

namespace {

const std::array<int, 6> Counters{1000, 2000, -3000, 4000, 5000, -6000};
// The noise ends this long after the arm starts.
constexpr int NoiseMs = 16000;

int runTest(const QString& bin)
{
    E2eDesktop desktop(bin, "Tuvik");
    const Point expected = desktop.expectedPoint(Counters, desktop.firstProbe(), 23.2, 21.5);
    const QString script = desktop.folder() + "/noise.txt";
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QStringLiteral("0 garbage 40\n%1 garbage 0\n").arg(NoiseMs).toLatin1()) < 0)
        fail("cannot write the arm's script");
    file.close();

    desktop.startArm({"--set", "counters 1000 2000 -3000 4000 5000 -6000", "--set", "temps 23.2 21.5", "--set",
                      "zero 0x3f", "--script", script});
    QElapsedTimer armTime;
    armTime.start();
    desktop.startOrvix();

    // Open Connection and the stream, on the noisy line.
    const bool opened =
        desktop.chooseUntil([&] { desktop.trayMenu(1); }, [&] { return !desktop.waitPoint(1, 100).isEmpty(); }, 5000);
    check(opened, "the link opens on a noisy line");
    desktop.client().write(":F");
    int records = 0;
    QElapsedTimer counting;
    counting.start();
    desktop.waitRecord(
        [&](const QStringList& f) {
            records += f.size() == 16 && f[1] == "A";
            return counting.elapsed() >= 3000;
        },
        3500);
    check(armTime.elapsed() < NoiseMs, "the records were counted while the noise lasted");
    check(records >= 100, QStringLiteral("records go on while the line is noisy (%1 in three seconds)").arg(records));
    check(desktop.client().state() == QAbstractSocket::ConnectedState, "the client is still connected");

    // Once the noise has ended every record is the arm's point again.
    pause(std::max<int>(0, NoiseMs + 500 - int(armTime.elapsed())));
    desktop.waitRecord([](const QStringList&) { return false; }, 200);  // what came before
    int exact = 0, others = 0;
    QElapsedTimer clean;
    clean.start();
    desktop.waitRecord(
        [&](const QStringList& f) {
            if (f.size() == 16 && f[1] == "A")
                (pointIs(f, 2, expected.tip) ? exact : others) += 1;
            return clean.elapsed() >= 1000;
        },
        1500);
    check(
        exact >= 30 && others == 0,
        QStringLiteral("after the noise the records are the arm's point (%1 exact, %2 other)").arg(exact).arg(others));
    check(desktop.orvix().state() == QProcess::Running, "Orvix runs on");

    desktop.exitProgram();
    return failures() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return e2eMain(argc, argv, "e2e_tuvik_noise", runTest); }
