// End-to-end run of the Tuvik link's close, which lets messages run for a second: the tray menu
// used within that second. "Open Connection" chosen about 0.6 s after "Close Connection" opens the
// link that was just closed (records come again, the icon is green, the watchdog finds frames);
// "Exit" chosen within the second ends Orvix normally.
// Usage: e2e_tuvik_close <folder of the built programs>
#include <QImage>

#include <cstdio>

#include "E2eDesktop.h"

using namespace orvix::e2e;

namespace {

// The exit code of a run that could not show its case (ctest: SKIP_RETURN_CODE).
constexpr int SkipCode = 77;

// The tray icon's colour on a screenshot of the panel: "green" (connected), "red" (not
// connected) or "" when neither shows.
QString iconColour(const E2eDesktop& desktop)
{
    const QString shot = desktop.folder() + "/panel.png";
    runProgram("import", {"-window", desktop.panel(), shot});
    const QImage image(shot);
    int green = 0, red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            green += c.green() > c.red() + 60;
            red += c.red() > c.green() + 60;
        }
    if (green > 20 && green > 4 * red)
        return "green";
    if (red > 20 && red > 4 * green)
        return "red";
    return {};
}

// Opens the tray menu, chooses "Close Connection" and, `after` seconds later (the menu opened
// on the way), the item reached with `keys`: one xdotool run, so that the second item falls in
// the close's second. True when it did, by the simulated arm's record of when the stream stopped
// (the close's first act, which the arm takes within moments) and the machine's steady clock:
// the stream stopped before the second item could be typed (not a lost "Close Connection" and
// then the item alone), and the run, which typed that item last, ended while the close's second
// still ran, leaving 0.15 s for the key to reach Orvix. The second item is typed no earlier than
// 0.68 s + `after` into the run: the menu's 0.6 s, "Close Connection"'s Down, Down and Return
// 80 ms apart, then `after` less the last key's 80 ms.
bool closeThen(E2eDesktop& desktop, double after, const QStringList& keys)
{
    const QStringList close =
        desktop.trayRightClick() + QStringList{"sleep", "0.6", "key", "--delay", "80", "Down", "Down", "Return"};
    // The menu takes some tenths of a second to open; the keys come at the end of the wait.
    const double keysTake = 0.08 * double(keys.size());
    const QStringList next =
        QStringList{"sleep", "0.05"} + desktop.trayRightClick() +
        QStringList{"sleep", QString::number(after - 0.05 - keysTake, 'f', 2), "key", "--delay", "80"} + keys;
    const qint64 start = steadyMs();
    runProgram("xdotool", close + next);
    const qint64 typed = steadyMs() - start;
    qint64 stopped = -1;
    waitFor(
        [&] {
            for (const ArmEvent& event : desktop.armEvents("period"))
                if (event.ms >= start && event.words.value(1) == "0") {
                    stopped = event.ms - start;
                    return true;
                }
            return false;
        },
        3000);
    const qint64 secondItemEarliest = 680 + qint64(after * 1000);
    std::printf("the stream stopped %lld ms into the xdotool run, the second item was typed from %lld to %lld ms\n",
                static_cast<long long>(stopped), static_cast<long long>(secondItemEarliest),
                static_cast<long long>(typed));
    return stopped >= 0 && stopped < secondItemEarliest && typed + 150 < stopped + 1000;
}

// The point records that arrive within `ms`.
int pointsIn(E2eDesktop& desktop, int ms)
{
    desktop.waitRecord([](const QStringList&) { return false; }, 100);  // what came before
    int points = 0;
    desktop.waitRecord(
        [&](const QStringList& f) {
            points += f.size() == 16 && f[1] == "A";
            return false;
        },
        ms);
    return points;
}

bool reconnect(E2eDesktop& desktop)
{
    desktop.client().abort();
    desktop.client().connectToHost("127.0.0.1", Port);
    return desktop.client().waitForConnected(3000);
}

int runTest(const QString& bin)
{
    E2eDesktop desktop(bin, "Tuvik");
    desktop.startArm({"--set", "counters 1000 2000 -3000 4000 5000 -6000"});
    desktop.startOrvix();

    const bool opened =
        desktop.chooseUntil([&] { desktop.trayMenu(1); }, [&] { return !desktop.waitPoint(1, 100).isEmpty(); }, 5000);
    check(opened, "\"Open Connection\": point records arrive");
    check(waitFor([&] { return iconColour(desktop) == "green"; }, 3000), "the icon is green");

    // "Open Connection" 0.6 s after "Close Connection": the close drops the client, the open that
    // follows it opens the link again. A run that a loaded machine slowed so much that the item may
    // have come after the close is made again.
    bool openInside = false;
    bool dropped = false;
    for (int attempt = 0; attempt < 3 && !openInside; ++attempt) {
        if (attempt > 0) {
            if (desktop.client().state() != QAbstractSocket::ConnectedState)
                reconnect(desktop);
            desktop.chooseUntil([&] { desktop.trayMenu(1); }, [&] { return pointsIn(desktop, 500) >= 3; }, 3000);
        }
        openInside = closeThen(desktop, 0.6, {"Down", "Return"});
        dropped = waitFor([&] { return desktop.client().state() == QAbstractSocket::UnconnectedState; }, 5000);
    }
    check(dropped, "the close drops the client");
    check(reconnect(desktop), "the client connects again after the close");
    check(pointsIn(desktop, 3000) >= 10, "records arrive again after the reopening, ten a second");
    check(waitFor([&] { return iconColour(desktop) == "green"; }, 3000),
          QStringLiteral("the icon is green after the reopening (%1)").arg(iconColour(desktop)));
    // A lost open would end in the watchdog's "Impossible to connect the arm!" six seconds later,
    // dropping the client; the link stays up instead.
    pause(8000);
    check(desktop.client().state() == QAbstractSocket::ConnectedState && pointsIn(desktop, 2000) >= 10,
          "eight seconds later the client still gets records: the watchdog found frames");
    check(iconColour(desktop) == "green", "the icon is still green");
    check(desktop.orvix().state() == QProcess::Running, "Orvix runs");

    // "Exit" within the close's second: Orvix ends once the close is over, normally. A key press
    // that a loaded machine lost leaves it running, connected again for the next try.
    bool ended = false;
    bool exitInside = false;
    for (int attempt = 0; attempt < 3 && !ended; ++attempt) {
        if (desktop.client().state() != QAbstractSocket::ConnectedState)
            reconnect(desktop);
        // The link open and the arm's frames coming, whatever came before.
        desktop.chooseUntil([&] { desktop.trayMenu(1); }, [&] { return pointsIn(desktop, 500) >= 3; }, 3000);
        exitInside = closeThen(desktop, 0.5, {"Up", "Return"});
        ended = desktop.orvix().waitForFinished(5000);
        if (!ended)
            runProgram("xdotool", {"key", "Escape"});
    }
    check(ended && desktop.orvix().exitStatus() == QProcess::NormalExit && desktop.orvix().exitCode() == 0,
          QStringLiteral("\"Exit\" during the close ends Orvix (%1, status %2, code %3)")
              .arg(ended ? "ended" : "still running")
              .arg(int(desktop.orvix().exitStatus()))
              .arg(desktop.orvix().exitCode()));
    if (failures() != 0)
        return 1;
    // A machine too loaded to type an item within the close's second did not show the case.
    if (!openInside || !exitInside) {
        std::printf("SKIP the machine was too slow to choose %s inside the close's second\n",
                    !openInside ? "\"Open Connection\"" : "\"Exit\"");
        return SkipCode;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return e2eMain(argc, argv, "e2e_tuvik_close", runTest); }
