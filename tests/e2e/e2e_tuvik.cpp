// End-to-end run of Orvix with the Tuvik model: the program as a user starts it (under Xvfb, with
// the tray host), the simulated arm pushing its frames on COM1, the tray menu driven with xdotool
// and a TCP client that checks the point records against the sample calibration, the stream
// points after "Start stream", and the watchdog that closes the link once the arm falls silent.
// Usage: e2e_tuvik <folder of the built programs>
#include <QElapsedTimer>

#include <csignal>

#include "E2eDesktop.h"

using namespace orvix::e2e;

namespace {

const std::array<int, 6> Counters{1000, 2000, -3000, 4000, 5000, -6000};

int runTest(const QString& bin)
{
    E2eDesktop desktop(bin, "Tuvik");
    const Probe probe = desktop.firstProbe();
    // The arm's temperatures reach the model as received.
    const Point expected = desktop.expectedPoint(Counters, probe, 23.2, 21.5);

    // Button 1 (the first probe is a touch stylus: input bit 4) held, so that stream frames make
    // stream points; every joint zeroed.
    desktop.startArm({"--set", "counters 1000 2000 -3000 4000 5000 -6000", "--set", "temps 23.2 21.5", "--set",
                      "zero 0x3f", "--set", "buttons 0x10", "--set", "streampoints on"});
    desktop.startOrvix();

    // Open Connection: no test tick, frames every 100 ms.
    QStringList point;
    desktop.chooseUntil([&] { desktop.trayMenu(1); }, [&] { return !(point = desktop.waitPoint(1, 100)).isEmpty(); },
                        5000);
    check(pointIs(point, 2, expected.tip),
          QStringLiteral("the current point is the sample calibration's tip: %1").arg(point.join(':')));
    check(pointIs(point, 5, expected.flange), "the flange point is the tip without probe offsets");
    check(point.size() == 16 && point[12] == "1" && point[13] == "0" && point[14] == "0", "button 1 is pressed");

    // Start stream, third from the bottom: the arm is told to push a frame every 20 ms, each a
    // stream point.
    QStringList stream;
    desktop.chooseUntil([&] { desktop.trayMenu(-3); }, [&] { return !(stream = desktop.waitPoint(3, 100)).isEmpty(); },
                        3000);
    check(pointIs(stream, 2, expected.tip), QStringLiteral("stream points arrive: %1").arg(stream.join(':')));
    QList<ArmEvent> started;
    check(waitFor(
              [&] {
                  started = desktop.armEvents("period");
                  return !started.isEmpty() && started.last().words.value(1) == "20";
              },
              5000),
          QStringLiteral("the arm pushes a frame every 20 ms (%1)")
              .arg(started.isEmpty() ? QString() : started.last().words.join(' ')));
    QMap<QString, QString> fields;
    const bool shown = desktop.chooseUntil([&] { desktop.trayMenu(3); },  // Show test window
                                           [&] {
                                               fields = desktop.fields();
                                               return fields.value("newlblHz").toInt() >= 40;
                                           },
                                           3000);
    check(shown, QStringLiteral("the window shows the frames of the last second (%1)").arg(fields.value("newlblHz")));
    check(fields.value("newText1") == fixed(expected.tip[0], "#0.000") &&
              fields.value("newText2") == fixed(expected.tip[1], "#0.000") &&
              fields.value("newText3") == fixed(expected.tip[2], "#0.000"),
          QStringLiteral("the window shows the current point %1 %2 %3")
              .arg(fields.value("newText1"), fields.value("newText2"), fields.value("newText3")));

    // Stop stream, second from the bottom: the arm goes back to 100 ms. The stream's frames are
    // those the arm pushed between the two period commands. A stream point goes out for each frame
    // that a tick of Orvix finds, never more: one every 10 ms finds every frame, a tick late on a
    // loaded machine may find two frames at once, one every 100 ms would find a fifth of them.
    desktop.chooseUntil([&] { desktop.trayMenu(-2); }, [&] { return desktop.armEvents("period").size() > started.size(); },
                        3000);
    const QList<ArmEvent> periods = desktop.armEvents("period");
    check(periods.size() == started.size() + 1 && periods.last().words.value(1) == "100",
          "\"Stop stream\" sets the arm back to a frame every 100 ms");
    // The records that follow the stream's are current points.
    check(!desktop.waitPoint(1, 3000).isEmpty(), "current points follow the stream");
    if (!started.isEmpty() && periods.size() == started.size() + 1) {
        const int frames = periods.last().words.value(5).toInt() - started.last().words.value(5).toInt();
        const int streamPoints = desktop.pointRecords(3);
        check(frames >= 50 && streamPoints <= frames && 4 * streamPoints >= frames,
              QStringLiteral("a stream point for each frame a tick found (%1 stream points of %2 frames)")
                  .arg(streamPoints)
                  .arg(frames));
    }

    // The arm falls silent: six seconds without a frame close the link and drop the client.
    QElapsedTimer silent;
    ::kill(pid_t(desktop.arm().processId()), SIGSTOP);
    silent.start();
    // Ten times the six seconds: the watchdog, not the end of the wait, drops the client.
    const bool dropped = waitFor([&] { return desktop.client().state() == QAbstractSocket::UnconnectedState; }, 60000);
    const qint64 after = silent.elapsed();
    ::kill(pid_t(desktop.arm().processId()), SIGCONT);
    check(dropped && after >= 5000,
          QStringLiteral("the watchdog drops the client %1 ms after the arm fell silent").arg(after));
    desktop.client().abort();
    desktop.client().connectToHost("127.0.0.1", Port);
    check(desktop.client().waitForConnected(3000), "the server listens again");

    desktop.exitProgram();
    return failures() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return e2eMain(argc, argv, "e2e_tuvik", runTest); }
