// End-to-end run of the data server whose port another program takes while a client is connected
// (the server does not listen then): Orvix with the Wexor model (under Xvfb, with the tray host and
// the simulated arm). Once the client leaves, or "Close Connection" drops it, Orvix cannot listen
// again: it lives on, says so once in a balloon that names the port and the reason, keeps polling
// the arm, and listens again once the port is free; a new client then gets its records.
// Usage: e2e_server_port <folder of the built programs>
#include <QTcpServer>

#include "E2eDesktop.h"

using namespace orvix::e2e;

namespace {

// The balloons that say the server cannot listen, from the `from`th on.
int listenBalloons(const E2eDesktop& desktop, int from)
{
    const QList<ShownBox> balloons = desktop.shownBalloons();
    int count = 0;
    for (int i = from; i < balloons.size(); ++i)
        count += balloons[i].text.contains(QStringLiteral("TCP port %1 of 127.0.0.1").arg(Port));
    return count;
}

bool reconnect(E2eDesktop& desktop, int ms)
{
    return waitFor(
        [&] {
            desktop.client().abort();
            desktop.client().connectToHost("127.0.0.1", Port);
            return desktop.client().waitForConnected(300);
        },
        ms);
}

int runTest(const QString& bin)
{
    E2eDesktop desktop(bin, "Wexor");
    desktop.startArm({"--set", "counters 1000 2000 -3000 4000 5000 -6000"});
    desktop.startOrvix();
    QTcpSocket& client = desktop.client();

    const bool opened =
        desktop.chooseUntil([&] { desktop.trayMenu(1); }, [&] { return !desktop.waitPoint(1, 100).isEmpty(); }, 5000);
    check(opened, "\"Open Connection\": point records arrive");

    for (const QString way : {"the client leaves", "\"Close Connection\" drops the client"}) {
        const bool leaves = way.startsWith("the client");
        QTcpServer other;
        // The other program binds as soon as the system lets it (on a loaded machine it was seen
        // refused for a moment).
        const bool taken = waitFor([&] { return other.listen(QHostAddress::LocalHost, Port); }, 5000);
        check(
            taken,
            QStringLiteral("%1: another program listens on port %2 while the client is connected").arg(way).arg(Port));
        const int balloonsBefore = int(desktop.shownBalloons().size());
        if (leaves)
            client.disconnectFromHost();
        else
            desktop.chooseUntil([&] { desktop.trayMenu(2); },
                                [&] { return client.state() == QAbstractSocket::UnconnectedState; }, 5000);
        check(waitFor([&] { return listenBalloons(desktop, balloonsBefore) > 0; }, 5000),
              QStringLiteral("%1: a balloon says that the server cannot listen").arg(way));
        const QList<ShownBox> balloons = desktop.shownBalloons();
        if (!balloons.isEmpty())
            std::printf("balloon: %s\n", qPrintable(balloons.last().text));
        check(!balloons.isEmpty() && balloons.last().text.contains("The bound address is already in use") &&
                  balloons.last().icon == 2,
              QStringLiteral("%1: it names the reason, as a warning").arg(way));

        // Three tries later Orvix runs, has said it once, and the arm's link is not lost.
        pause(3000);
        check(desktop.orvix().state() == QProcess::Running, QStringLiteral("%1: Orvix runs").arg(way));
        check(listenBalloons(desktop, balloonsBefore) == 1, QStringLiteral("%1: said once").arg(way));
        bool lost = false;
        for (const ShownBox& balloon : desktop.shownBalloons().mid(balloonsBefore))
            lost = lost || balloon.text == "Impossible to connect the arm!";
        check(!lost, QStringLiteral("%1: the arm's link stays up").arg(way));

        other.close();
        check(reconnect(desktop, 5000), QStringLiteral("%1: once the port is free a new client connects").arg(way));
        if (!leaves)
            desktop.chooseUntil([&] { desktop.trayMenu(1); }, [&] { return !desktop.waitPoint(1, 100).isEmpty(); },
                                5000);
        // After the client left, the polls went on: records come without opening the link again.
        check(!desktop.waitPoint(1, 3000).isEmpty(), QStringLiteral("%1: the new client gets point records").arg(way));
    }

    desktop.exitProgram();
    return failures() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return e2eMain(argc, argv, "e2e_server_port", runTest); }
