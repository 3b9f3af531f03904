// A change of the Tuvik link (open, close, the watchdog's close, the unload's close) is one step:
// the link's close lets messages run for a second, and what comes meanwhile (tray items, closing
// the shown window, ticks, watchdog seconds, the client's commands) waits for its end or, for the
// timers, is dropped; the commands of a client that the step drops go with it. The fake driver's
// close runs a nested event loop that the test fills.
#include <QAction>
#include <QLabel>
#include <QtTest>

#include <memory>
#include <utility>

#include "AppFixtures.h"
#include "DataServerFixtures.h"
#include "WindowWorld.h"
#include "arm/Module1Arm.h"
#include "settings/Module1.h"
#include "tcp/CServerTCP.h"
#include "tcp/CSocketControl.h"
#include "windows/CTrayIcon.h"
#include "windows/frmTuvik.h"

using namespace orvix;
using orvix::apptest::HeldMessageBoxes;
using orvix::apptest::TcpClient;
using orvix::apptest::TwoProbes;
using orvix::test::FakeArm;
using orvix::test::LoadedWindow;

class ConnectionStepTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LoadedWindow<frmTuvik>> loaded;
    frmTuvik* window = nullptr;

    FakeArm& arm() { return loaded->world.arm(); }
    int16_t serverState() { return window->ServerTCP()->Socket().State(); }
    std::unique_ptr<TcpClient> connectClient() { return apptest::connectClient(*window->ServerTCP()); }
    // Runs `inside` within the first close of the link only, not within the closes of later steps.
    void duringTheFirstClose(std::function<void()> inside)
    {
        arm().duringClose = [inside = std::move(inside), seen = false]() mutable {
            if (!std::exchange(seen, true))
                inside();
        };
    }
    void choose(const char* item) { window->menuItem(QLatin1String(item))->trigger(); }
    // The three ways the link closes: the menu, the watchdog after six silent seconds, the unload.
    void closeBy(const QString& way)
    {
        if (way == "Close Connection") {
            choose("mnu2");
        } else if (way == "watchdog") {
            arm().hz = 0;
            for (int second = 0; second < frmTuvik::SilentSecondsLimit; ++second)
                window->Timer2_Timer();
        } else {
            choose("mnu3");
        }
    }

private slots:
    void init()
    {
        TcpLocalPort = apptest::freeLoopbackPort();
        loaded = std::make_unique<LoadedWindow<frmTuvik>>("Tuvik", 6, TwoProbes);
        window = loaded->window.get();
        choose("mnu1");
        QVERIFY(window->Timer1().isActive());
    }
    void cleanup()
    {
        arm().duringClose = nullptr;  // it holds the test's locals
        loaded.reset();
        window = nullptr;
    }

    // Tray items chosen while the link closes run after the close, in the order chosen.
    void trayItemsDuringTheCloseRunAfterIt_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<bool>("unloaded");
        QTest::addColumn<bool>("open");
        QTest::newRow("Exit") << "Close Connection" << QStringList{"mnu3"} << true << false;
        QTest::newRow("Open Connection") << "Close Connection" << QStringList{"mnu1"} << false << true;
        QTest::newRow("Open Connection, the watchdog closing") << "watchdog" << QStringList{"mnu1"} << false << true;
        QTest::newRow("Open, then Close") << "Close Connection" << QStringList{"mnu1", "mnu2"} << false << false;
        QTest::newRow("Open, then Exit") << "watchdog" << QStringList{"mnu1", "mnu3"} << true << false;
        QTest::newRow("Exit, then Open") << "Close Connection" << QStringList{"mnu3", "mnu1"} << true << false;
        QTest::newRow("Open during the unload") << "Exit" << QStringList{"mnu1"} << true << false;
    }
    void trayItemsDuringTheCloseRunAfterIt()
    {
        QFETCH(QString, way);
        QFETCH(QStringList, items);
        QFETCH(bool, unloaded);
        QFETCH(bool, open);
        int closesSeen = 0;
        int closesInside = -1;
        arm().duringClose = [&] {
            if (closesSeen++ > 0)
                return;  // the close of a later step
            for (const QString& item : items) {
                choose(qPrintable(item));
                QTest::qWait(20);
            }
            closesInside = arm().closes;
            QCOMPARE(arm().opens, 1);  // nothing ran inside the close
            QCOMPARE(window->IsUnloaded(), way == "Exit");
        };
        closeBy(way);
        QCOMPARE(closesInside, 1);
        QCOMPARE(window->IsUnloaded(), unloaded);
        QCOMPARE(arm().linkOpen, open);
        if (unloaded) {
            QVERIFY(!HasArmInterface());
            return;
        }
        // The session believes what the link is.
        QCOMPARE(window->Timer1().isActive(), open);
        QCOMPARE(window->Timer2().isActive(), open);
        QCOMPARE(window->TrayIcon()->ToolTip(),
                 open ? QString("Orvix - Arm connected") : QString("Orvix - Arm not connected"));
        QCOMPARE(window->TrayIcon()->LastBalloon().text,
                 open ? QString("Arm connected!") : QString("Arm disconnected!"));
    }

    // The shown window closed while the link closes unloads after the close.
    void closingTheWindowDuringTheCloseUnloadsAfterIt()
    {
        int closesSeen = 0;
        window->show();
        arm().duringClose = [&] {
            if (closesSeen++ > 0)
                return;  // the close of a later step
            window->close();
            QTest::qWait(20);
            QVERIFY(!window->IsUnloaded());
        };
        choose("mnu2");
        QVERIFY(window->IsUnloaded());
        QVERIFY(!HasArmInterface());
    }

    // The watchdog closes the link after dropping the client; the poll timer still runs then, but
    // neither its ticks nor the watchdog's next second act inside the close.
    void ticksDuringTheWatchdogsCloseAreDropped()
    {
        int closesSeen = 0;
        arm().duringClose = [&] {
            if (closesSeen++ > 0)
                return;  // the close of a later step
            arm().dataReceive = true;
            window->Timer1_Timer();
            arm().hz = 10;
            window->Timer2_Timer();
            QTest::qWait(50);
        };
        closeBy("watchdog");
        QVERIFY(arm().polls.empty());
        QCOMPARE(window->newlblHz()->text(), QString("0"));
        QCOMPARE(arm().closes, 1);
        QVERIFY(!window->Timer1().isActive());
    }

    // The commands of a client that sends them while the link closes and then leaves on its own
    // are taken after the close, in order.
    void commandsOfAClientThatLeavesDuringTheCloseAreTakenAfterIt()
    {
        bool sentInside = false;
        auto client = connectClient();
        QVERIFY(client);
        duringTheFirstClose([&] {
            client->send(":D:");
            QTest::qWait(150);
            client->send(":C:2:");
            QTest::qWait(150);
            client->socket.disconnectFromHost();
            QVERIFY(QTest::qWaitFor([&] { return serverState() == CSocketControl::sckListening; }, 5000));
            sentInside = true;
            QVERIFY(!window->MouseMode());
            QCOMPARE(ActiveProbeCode, 1);
            // Both commands were read and wait, unreported.
            QVERIFY(window->ServerTCP()->Socket().BytesWaitingToBeReported() >= qint64(8));
        });
        choose("mnu2");
        QVERIFY2(sentInside, "the close ran, and the commands were sent inside it");
        QCOMPARE(arm().closes, 1);
        QVERIFY(QTest::qWaitFor([&] { return window->MouseMode() && ActiveProbeCode == 2; }, 5000));
    }

    // The commands held while the link closes go with the client that the close then drops: none
    // runs afterwards (no box, no mouse mode, no request answered), and the next client gets point
    // records.
    void commandsOfAClientThatTheCloseDropsGoWithIt_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::newRow("an unknown probe") << QByteArray(":C:9999:");
        QTest::newRow("mouse mode") << QByteArray(":D:");
        QTest::newRow("the probe list") << QByteArray(":B:");
    }
    void commandsOfAClientThatTheCloseDropsGoWithIt()
    {
        QFETCH(QByteArray, command);
        HeldMessageBoxes boxes;
        auto client = connectClient();
        QVERIFY(client);
        duringTheFirstClose([&] {
            client->send(command);
            QVERIFY(
                QTest::qWaitFor([&] { return window->ServerTCP()->Socket().BytesWaitingToBeReported() > 0; }, 5000));
            QTest::qWait(50);
        });
        choose("mnu2");
        QTRY_COMPARE(client->socket.state(), QAbstractSocket::UnconnectedState);
        QTest::qWait(200);
        QCOMPARE(boxes.texts, QStringList{});
        QVERIFY(!window->MouseMode());
        QCOMPARE(window->ServerTCP()->Socket().BytesWaitingToBeReported(), 0);

        auto next = connectClient();
        QVERIFY(next);
        choose("mnu1");
        arm().dataReceive = true;
        window->Timer1_Timer();
        const QByteArray record = next->record();
        QVERIFY2(record.startsWith(":A:"), record.constData());
    }
};

QTEST_MAIN(ConnectionStepTest)
#include "tst_connection_step.moc"
