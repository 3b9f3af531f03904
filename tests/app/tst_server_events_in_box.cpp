// The data server's events while one of them holds a modal box open ("Probe not found!", the Wexor
// driver's stream message): the client may leave, a tick may fail, the Tuvik watchdog, "Close
// Connection" or "Exit" may drop it inside the box; other clients and commands keep arriving.
#include <QtTest>

#include <memory>

#include "AppFixtures.h"
#include "DataServerFixtures.h"
#include "WindowWorld.h"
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

class ServerEventsInBoxTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LoadedWindow<frmWexor>> wexor;
    std::unique_ptr<LoadedWindow<frmTuvik>> tuvik;
    frmWexor* window = nullptr;

    void load(const QString& model)
    {
        TcpLocalPort = apptest::freeLoopbackPort();
        if (model == "Tuvik") {
            tuvik = std::make_unique<LoadedWindow<frmTuvik>>("Tuvik", 6, TwoProbes);
            window = tuvik->window.get();
        } else {
            wexor = std::make_unique<LoadedWindow<frmWexor>>("Wexor", 6, TwoProbes);
            window = wexor->window.get();
        }
    }
    FakeArm& arm() { return (tuvik ? tuvik->world : wexor->world).arm(); }
    int16_t serverState() { return window->ServerTCP()->Socket().State(); }
    std::unique_ptr<TcpClient> connectClient() { return apptest::connectClient(*window->ServerTCP()); }
    // One tick with a new frame (the Tuvik window acts only on one).
    void tick()
    {
        arm().dataReceive = true;
        window->Timer1_Timer();
    }

private slots:
    void cleanup()
    {
        tuvik.reset();
        wexor.reset();
        window = nullptr;
    }

    // Each way the client is dropped while "Probe not found!" is open; after the box the program
    // goes on and the next client gets its records.
    void theClientDroppedInsideTheBox_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("path");
        QTest::newRow("the client leaves") << "Wexor"
                                           << "leave";
        QTest::newRow("a failed tick") << "Wexor"
                                       << "tick";
        QTest::newRow("the Tuvik watchdog") << "Tuvik"
                                            << "watchdog";
        QTest::newRow("Close Connection") << "Wexor"
                                          << "close";
        QTest::newRow("Exit") << "Wexor"
                              << "exit";
    }
    void theClientDroppedInsideTheBox()
    {
        QFETCH(QString, model);
        QFETCH(QString, path);
        load(model);
        window->Command1_Click();
        QVERIFY(window->Timer1().isActive());
        auto client = connectClient();
        QVERIFY(client);
        HeldMessageBoxes boxes([&](int) {
            if (path == "leave") {
                client->socket.disconnectFromHost();
            } else if (path == "tick") {
                arm().pollResult = 2;  // the next tick of Timer1 fails
                QVERIFY(QTest::qWaitFor([&] { return !window->Timer1().isActive(); }, 5000));
            } else if (path == "watchdog") {
                for (int second = 0; second < frmTuvik::SilentSecondsLimit; ++second)
                    tuvik->window->Timer2_Timer();
            } else if (path == "close") {
                window->Command2_Click();
            } else {
                window->ExitProgram();
                QTest::qWait(100);
                return;
            }
            // The socket goes while the box is open.
            QVERIFY(QTest::qWaitFor([&] { return serverState() == CSocketControl::sckListening; }, 5000));
            QTest::qWait(100);
        });
        client->send(":C:99:");
        QVERIFY(QTest::qWaitFor([&] { return boxes.texts.size() == 1 && boxes.open == 0; }, 10000));
        QCOMPARE(boxes.texts, QStringList{"Probe not found!"});
        if (path == "exit") {
            QVERIFY(window->IsUnloaded());
            QVERIFY(!window->ServerTCP());
            return;
        }
        QCOMPARE(ActiveProbeCode, 1);  // the previous probe stays
        QCOMPARE(window->Timer1().isActive(), path == "leave");
        QCOMPARE(serverState(), CSocketControl::sckListening);
        if (path == "tick" || path == "watchdog")
            QCOMPARE(window->TrayIcon()->LastBalloon().text, QStringLiteral("Impossible to connect the arm!"));

        // The next client: the request of the one before is answered first, then point records.
        arm().pollResult = 0;
        auto next = connectClient();
        QVERIFY(next);
        window->Command1_Click();
        window->Timer1().stop();
        tick();
        tick();
        QCOMPARE(next->record(), QByteArray(":C:3:Z"));
        QVERIFY(next->record().startsWith(":A:"));
    }

    // A box of the server's events is open: the next client's request waits until it is answered,
    // and its box opens after it, never inside it; an unknown probe code is answered by the
    // "Probe not found!" box open when it came.
    void boxesOpenOneAfterTheOther_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<int>("boxesShown");
        QTest::newRow("Probe not found!") << QByteArray(":C:99:") << 1;
        QTest::newRow("stream message") << QByteArray(":F:") << 2;
    }
    void boxesOpenOneAfterTheOther()
    {
        QFETCH(QByteArray, command);
        load("Wexor");
        arm().duringStream = [] {  // as the Wexor driver does
            CommWindow* handle = mainWindowHandle();
            handle->messageBox(handle, "Stream points functions are not implemented", "Orvix", 0x40);
        };
        auto first = connectClient();
        QVERIFY(first);
        std::unique_ptr<TcpClient> second;
        HeldMessageBoxes boxes([&](int box) {
            if (box != 1)
                return;
            first->socket.abort();
            second = connectClient();
            QVERIFY(second);
            second->send(command);
            QTest::qWait(300);
            QCOMPARE(boxes.open, 1);
        });
        first->send(command);
        QFETCH(int, boxesShown);
        QVERIFY(QTest::qWaitFor([&] { return boxes.texts.size() == boxesShown && boxes.open == 0; }, 10000));
        QTest::qWait(200);
        QCOMPARE(boxes.texts.size(), boxesShown);
        QCOMPARE(boxes.mostOpen, 1);
        QCOMPARE(boxes.texts.count(boxes.texts[0]), boxesShown);
    }

    // One client asking for an unknown probe again and again while "Probe not found!" is open gets
    // no further box for it; the other commands are taken in order as ever, and an unknown code
    // sent after the box was answered asks again.
    void unknownCodesDuringTheBoxAreAnsweredByIt()
    {
        load("Wexor");
        auto client = connectClient();
        QVERIFY(client);
        HeldMessageBoxes boxes([&](int box) {
            if (box != 1)
                return;
            // Each command on its own arrival, as a client that waits between its sends.
            const auto sendAlone = [&](const QByteArray& command) {
                client->send(command);
                QTest::qWait(5);
            };
            for (int i = 0; i < 200; ++i)
                sendAlone(i == 100 ? QByteArray(":D:") : QByteArray(":C:99:"));
            sendAlone(":C:2:");
            QTest::qWait(200);
        });
        client->send(":C:99:");
        QVERIFY(
            QTest::qWaitFor([&] { return boxes.texts.size() >= 1 && boxes.open == 0 && ActiveProbeCode == 2; }, 10000));
        QTest::qWait(300);
        QCOMPARE(boxes.texts, QStringList{"Probe not found!"});
        QVERIFY(window->MouseMode());
        QCOMPARE(ActiveProbeId, 2);
        client->send(":C:99:");
        QVERIFY(QTest::qWaitFor([&] { return boxes.texts.size() == 2 && boxes.open == 0; }, 10000));
        QCOMPARE(ActiveProbeId, 2);
    }

    // Commands sent while a box is open are each taken, in order, once it is answered; and so are
    // the ones after it.
    void commandsSentDuringABoxAreEachTaken()
    {
        load("Wexor");
        auto client = connectClient();
        QVERIFY(client);
        client->send(":D:");
        QVERIFY(QTest::qWaitFor([&] { return window->MouseMode(); }, 5000));
        HeldMessageBoxes boxes([&](int) {
            client->send(":E:");
            QTest::qWait(150);
            client->send(":B:");
            QTest::qWait(150);
        });
        client->send(":C:99:");
        QVERIFY(QTest::qWaitFor([&] { return boxes.texts.size() == 1 && boxes.open == 0; }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return !window->MouseMode(); }, 2000));
        QTest::qWait(100);
        window->Command1_Click();  // its test tick sends the next record
        window->Timer1().stop();
        QCOMPARE(client->record(), QByteArray(":B:6:0:T:80:3:R:60:2:Z"));

        client->send(":D:");
        QVERIFY(QTest::qWaitFor([&] { return window->MouseMode(); }, 5000));
        client->send(":C:2:");
        QVERIFY(QTest::qWaitFor([&] { return ActiveProbeCode == 2; }, 5000));
        tick();
        QCOMPARE(client->record(), QByteArray(":C:2:Z"));
        QCOMPARE(boxes.texts.size(), 1);
    }
};

QTEST_MAIN(ServerEventsInBoxTest)
#include "tst_server_events_in_box.moc"
