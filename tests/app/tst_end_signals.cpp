// SIGTERM, SIGINT and SIGHUP end Orvix as "Exit" does, from the event loop, also while a dialog, a
// box or the link's close holds a loop of its own; and the end lets the desktop's mouse buttons go
// before any box it shows; a signal set aside before the start stays set aside; a second signal ends
// an ending that hangs. The signals are real (raise), the window a loaded main window over a
// scriptable driver, the event loop the application's own, ended as the program's end ends it.
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <thread>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "AppFixtures.h"
#include "DataServerFixtures.h"
#include "WindowWorld.h"
#include "arm/Module1Arm.h"
#include "common/RunTimeError.h"
#include "desktop/MouseAPI.h"
#include "kit/FatalError.h"
#include "kit/MsgBox.h"
#include "settings/Module1.h"
#include "tcp/CServerTCP.h"
#include "windows/EndSignals.h"
#include "windows/OrvixApplication.h"
#include "windows/frmTuvik.h"
#include "windows/frmWexor.h"

using namespace orvix;
using orvix::apptest::HeldMessageBoxes;
using orvix::apptest::TwoProbes;
using orvix::test::FakeArm;
using orvix::test::LoadedWindow;

namespace {

// How the program would have ended after an error's box.
struct Ended {
    int code;
};

// Runs `scenario` in the application's event loop, as the program runs after its start: the
// window's unload ends the loop, as it ends the program. The loop's exit code; -1 when nothing
// ended it (the program would hang).
int runEventLoop(MainWindowBase* window, const std::function<void()>& scenario)
{
    QMetaObject::Connection ends;
    if (window)
        ends = QObject::connect(window, &MainWindowBase::unloaded, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    QTimer::singleShot(0, qApp, scenario);
    QTimer hang;
    hang.setSingleShot(true);
    QObject::connect(&hang, &QTimer::timeout, qApp, [] { QCoreApplication::exit(-1); });
    hang.start(30000);
    const int code = QCoreApplication::exec();
    QObject::disconnect(ends);
    // A quit asked twice (by a signal and by the unload) leaves one for the next loop: done here,
    // outside the loop, it does nothing.
    QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
    return code;
}

}  // namespace

class EndSignalsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LoadedWindow<frmWexor>> wexor;
    std::unique_ptr<LoadedWindow<frmTuvik>> tuvik;
    MainWindowBase* window = nullptr;
    FakeArm* arm = nullptr;
    // The mouse buttons' transitions sent to the desktop, in order (moves left out).
    std::vector<uint32_t> buttons;
    // Guards `buttons`: the forced end lets the buttons go on a thread of its own.
    std::mutex buttonsMutex;

    void load(const QString& model)
    {
        TcpLocalPort = apptest::freeLoopbackPort();
        if (model == "Tuvik") {
            tuvik = std::make_unique<LoadedWindow<frmTuvik>>("Tuvik", 6, TwoProbes);
            window = tuvik->window.get();
            arm = &tuvik->world.arm();
        } else {
            wexor = std::make_unique<LoadedWindow<frmWexor>>("Wexor", 6, TwoProbes);
            window = wexor->window.get();
            arm = &wexor->world.arm();
        }
        MainForm = window;
    }
    // The link open, mouse mode on and arm button 2 holding the desktop's left button.
    void holdTheLeftButton()
    {
        window->Command1_Click();
        window->clsServerTCP_StartMouseMode();
        arm->button2 = true;
        arm->dataReceive = true;
        window->Timer1_Timer();
        QCOMPARE(buttons, std::vector<uint32_t>{MouseEventFlags::LeftDown});
    }
    // What "Exit" leaves: the window unloaded once, the button let go once, the link closed, the
    // tray icon, the data server and the facade gone.
    void endedAsExitDoes(const QSignalSpy& unloads)
    {
        QCOMPARE(unloads.count(), 1);
        QVERIFY(window->IsUnloaded());
        QCOMPARE(buttons, (std::vector<uint32_t>{MouseEventFlags::LeftDown, MouseEventFlags::LeftUp}));
        QVERIFY(!arm->linkOpen);
        QVERIFY(!window->TrayIcon());
        QVERIFY(!window->ServerTCP());
        QVERIFY(!HasArmInterface());
        QVERIFY(!QApplication::activeModalWidget());
    }

private slots:
    void init()
    {
        buttons.clear();
        setMouseEventSink([this](uint32_t flags, int32_t, int32_t) {
            const std::lock_guard lock(buttonsMutex);
            if (flags != MouseEventFlags::Move)
                buttons.push_back(flags);
        });
        setFatalExitHook([](int code) { throw Ended{code}; });
    }
    void cleanup()
    {
        setMsgBoxHook({});
        tuvik.reset();
        wexor.reset();
        window = nullptr;
        arm = nullptr;
        MainForm = nullptr;
        releaseHeldMouseButtons();
        setMouseEventSink({});
        setFatalExitHook({});
        setForcedEndHook({});
    }

    void eachSignalEndsOrvixAsExitDoes_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void eachSignalEndsOrvixAsExitDoes()
    {
        QFETCH(int, signal);
        load("Wexor");
        EndSignals watch;
        watch.setMainWindow(window);
        QSignalSpy unloads(window, &MainWindowBase::unloaded);
        const int code = runEventLoop(window, [&] {
            holdTheLeftButton();
            std::raise(signal);
        });
        QCOMPARE(code, 0);
        QCOMPARE(watch.received(), signal);
        endedAsExitDoes(unloads);
        QCOMPARE(arm->closes, 1);

        // A signal after the end changes nothing; an error that would end the program from now on
        // shows no box, which nobody may be there to answer.
        std::raise(SIGTERM);
        QTest::qWait(50);
        QCOMPARE(watch.received(), signal);
        QStringList boxes;
        setMsgBoxHook([&](const QString& text, QMessageBox::Icon, const QString&) { boxes << text; });
        int exitCode = 0;
        try {
            runHandler([] { throw std::runtime_error("a fault"); });
        } catch (const Ended& ended) {
            exitCode = ended.code;
        }
        QCOMPARE(exitCode, 1);
        QVERIFY(boxes.isEmpty());
    }

    // The signal comes while something holds a loop of its own: the end waits for nothing that
    // does not end, runs once, and frees nothing whose handler is still running (ASan and a
    // perturbed heap catch a handler that returns into a released object).
    void aSignalInsideANestedLoopEndsOrvixOnce_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("where");
        QTest::newRow("the calibration's settings dialog") << "Wexor"
                                                           << "calibration";
        QTest::newRow("the box of a client's unknown probe") << "Wexor"
                                                             << "probe not found";
        QTest::newRow("the Tuvik link's second of closing") << "Tuvik"
                                                            << "Close Connection";
        QTest::newRow("the close of \"Exit\" itself") << "Tuvik"
                                                      << "Exit";
        QTest::newRow("the Tuvik link's second of closing, whose close then raises") << "Tuvik"
                                                                                     << "Close Connection raises";
    }
    void aSignalInsideANestedLoopEndsOrvixOnce()
    {
        QFETCH(QString, model);
        QFETCH(QString, where);
        load(model);
        EndSignals watch;
        watch.setMainWindow(window);
        QSignalSpy unloads(window, &MainWindowBase::unloaded);
        std::unique_ptr<apptest::TcpClient> client;
        std::unique_ptr<HeldMessageBoxes> boxes;
        QTimer signalInModal;  // raises the signal once a modal dialog shows
        bool loadedAfterTheSignal = false;
        const int code = runEventLoop(window, [&] {
            holdTheLeftButton();
            if (where == "calibration") {
                connect(&signalInModal, &QTimer::timeout, [&] {
                    if (!QApplication::activeModalWidget())
                        return;
                    signalInModal.stop();
                    std::raise(SIGTERM);
                });
                signalInModal.start(10);
                window->menuItem("mnuCalibrateProbe")->trigger();
            } else if (where == "probe not found") {
                boxes = std::make_unique<HeldMessageBoxes>([&](int) {
                    std::raise(SIGTERM);
                    QTest::qWait(100);
                });
                client = apptest::connectClient(*window->ServerTCP());
                QVERIFY(client);
                client->send(":C:99:");
            } else {
                // The close lets messages run for a while, as the Tuvik link's close does; it may
                // raise then, and "Close Connection" is refused with a box.
                if (where.endsWith("raises"))
                    boxes = std::make_unique<HeldMessageBoxes>();
                arm->duringClose = [&, first = true]() mutable {
                    if (!std::exchange(first, false))
                        return;  // the close of the end
                    std::raise(SIGTERM);
                    QTest::qWait(300);
                    loadedAfterTheSignal = !window->IsUnloaded();
                    if (where.endsWith("raises"))
                        throw RunTimeError(err::NoEntryPoint);
                };
                window->menuItem(where == "Exit" ? "mnu3" : "mnu2")->trigger();
            }
        });
        QCOMPARE(code, 0);
        endedAsExitDoes(unloads);
        if (where == "probe not found")
            QCOMPARE(boxes->texts, QStringList{"Probe not found!"});
        if (where.startsWith("Close Connection")) {
            // "Exit" waited for the close under way (and for its box), and closed the link once more.
            QVERIFY(loadedAfterTheSignal);
            QCOMPARE(arm->closes, 2);
            if (boxes)
                QCOMPARE(boxes->texts, QStringList{"\"Close Connection\" was not done: Can't find DLL entry point"});
        } else if (where == "Exit") {
            QCOMPARE(arm->closes, 1);
        }
    }

    // The box of an error that ends the program is open when the signal comes: the box ends, and
    // the program with that error's code; the buttons were let go before the box.
    void aSignalEndsTheBoxOfAnErrorThatEndsOrvix()
    {
        load("Wexor");
        EndSignals watch;
        watch.setMainWindow(window);
        holdTheLeftButton();
        std::vector<uint32_t> buttonsAtTheBox;
        bool answered = false;
        setMsgBoxHook([&](const QString& text, QMessageBox::Icon icon, const QString& title) {
            buttonsAtTheBox = buttons;
            QMessageBox box(icon, title, text, QMessageBox::Ok);
            QTimer::singleShot(0, [] { std::raise(SIGTERM); });
            // Nobody answers; a box still open after a while is answered, and the check fails.
            QTimer::singleShot(20000, &box, [&] {
                answered = true;
                box.accept();
            });
            box.exec();
        });
        int exitCode = 0;
        try {
            runHandler([] { throw std::runtime_error("a fault"); });
        } catch (const Ended& ended) {
            exitCode = ended.code;
        }
        QCOMPARE(watch.received(), SIGTERM);
        QVERIFY(!answered);
        QCOMPARE(exitCode, 1);
        QCOMPARE(buttonsAtTheBox, (std::vector<uint32_t>{MouseEventFlags::LeftDown, MouseEventFlags::LeftUp}));
    }

    // A signal set aside when Orvix starts (nohup sets SIGHUP aside, a shell's background job
    // SIGINT) stays set aside, also after the watch's end; SIGTERM still ends Orvix as "Exit" does.
    void aSignalSetAsideBeforeTheStartStaysSetAside_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGHUP") << SIGHUP;
        QTest::newRow("SIGINT") << SIGINT;
    }
    void aSignalSetAsideBeforeTheStartStaysSetAside()
    {
        QFETCH(int, signal);
        struct SetAside {
            int signal;
            struct sigaction before = {};
            explicit SetAside(int s) : signal(s)
            {
                struct sigaction ignore = {};
                ignore.sa_handler = SIG_IGN;
                ::sigaction(signal, &ignore, &before);
            }
            ~SetAside() { ::sigaction(signal, &before, nullptr); }
            bool stillSetAside() const
            {
                struct sigaction now = {};
                ::sigaction(signal, nullptr, &now);
                return now.sa_handler == SIG_IGN;
            }
        } setAside(signal);
        load("Wexor");
        {
            EndSignals watch;
            watch.setMainWindow(window);
            QSignalSpy unloads(window, &MainWindowBase::unloaded);
            bool ranOn = false;
            const int code = runEventLoop(window, [&] {
                holdTheLeftButton();
                std::raise(signal);
                QTest::qWait(200);
                ranOn = !window->IsUnloaded() && watch.received() == 0 && arm->linkOpen;
                std::raise(SIGTERM);
            });
            QVERIFY(ranOn);
            QCOMPARE(code, 0);
            QCOMPARE(watch.received(), SIGTERM);
            endedAsExitDoes(unloads);
        }
        QVERIFY(setAside.stillSetAside());
    }

    // The ending hangs where nothing lets messages run (a link library's close that never returns,
    // or a poll stuck before the ending could begin): a second SIGTERM or SIGINT, here sent at once,
    // ends Orvix once the wait since the first is over, with code 128 + its number, the desktop's
    // buttons let go first (by the watcher: the program's thread is stuck).
    void aSecondSignalEndsAHungEnding_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("second");
        QTest::newRow("the link's close of the end, SIGTERM twice") << "close" << SIGTERM;
        QTest::newRow("a poll stuck with the button held, then SIGINT") << "poll" << SIGINT;
    }
    void aSecondSignalEndsAHungEnding()
    {
        using Clock = std::chrono::steady_clock;
        QFETCH(QString, where);
        QFETCH(int, second);
        load("Wexor");
        constexpr std::chrono::milliseconds wait{400};
        std::atomic<int> forcedCode = 0;
        std::vector<uint32_t> buttonsAtTheForcedEnd;
        Clock::time_point firstAt;
        Clock::time_point forcedAt;
        setForcedEndHook([&](int code) {
            forcedAt = Clock::now();
            {
                const std::lock_guard lock(buttonsMutex);
                buttonsAtTheForcedEnd = buttons;
            }
            forcedCode.store(code);
        });
        EndSignals watch(wait);
        watch.setMainWindow(window);
        // Stuck, letting no messages run, until the forced end has come (or long after it should).
        const auto stuck = [&] {
            std::raise(second);
            const auto giveUp = Clock::now() + std::chrono::seconds(20);
            while (forcedCode.load() == 0 && Clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        const int code = runEventLoop(window, [&] {
            holdTheLeftButton();
            if (where == "close") {
                arm->duringClose = [&, first = true]() mutable {
                    if (std::exchange(first, false))
                        stuck();
                };
                firstAt = Clock::now();
                std::raise(SIGTERM);
            } else {
                arm->duringPoll = [&, first = true]() mutable {
                    if (!std::exchange(first, false))
                        return;
                    firstAt = Clock::now();
                    std::raise(SIGTERM);
                    stuck();
                };
                window->Timer1_Timer();
            }
        });
        QCOMPARE(forcedCode.load(), 128 + second);
        QVERIFY(forcedAt - firstAt >= wait);
        QCOMPARE(buttonsAtTheForcedEnd, (std::vector<uint32_t>{MouseEventFlags::LeftDown, MouseEventFlags::LeftUp}));
        // Here the stuck thread went on after the forced end: the ending finished as "Exit" does.
        QCOMPARE(code, 0);
        QVERIFY(window->IsUnloaded());
    }

    // The unload lets the desktop's buttons go before the link's close, which on the Tuvik model
    // lets messages run for a second (and may never end): no button is held at any time of it.
    void theUnloadLetsTheButtonsGoBeforeTheLinksClose_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Exit") << "Exit";
        QTest::newRow("SIGTERM") << "SIGTERM";
    }
    void theUnloadLetsTheButtonsGoBeforeTheLinksClose()
    {
        QFETCH(QString, how);
        load("Tuvik");
        EndSignals watch;
        watch.setMainWindow(window);
        const std::vector<uint32_t> letGo{MouseEventFlags::LeftDown, MouseEventFlags::LeftUp};
        std::vector<uint32_t> atTheStart;
        std::vector<uint32_t> atTheEnd;
        const int code = runEventLoop(window, [&] {
            holdTheLeftButton();
            arm->duringClose = [&] {
                atTheStart = buttons;
                QTest::qWait(1000);  // the close's second, the arm's button 2 still pressed
                atTheEnd = buttons;
            };
            if (how == "Exit")
                window->menuItem("mnu3")->trigger();
            else
                std::raise(SIGTERM);
        });
        QCOMPARE(code, 0);
        QCOMPARE(atTheStart, letGo);
        QCOMPARE(atTheEnd, letGo);
        QCOMPARE(buttons, letGo);
    }

    // "Exit" with a link whose close raises ends Orvix with the error's box; the desktop's button
    // is up before the box shows.
    void exitLetsTheButtonsGoBeforeTheBoxOfACloseThatRaises()
    {
        load("Wexor");
        holdTheLeftButton();
        arm->duringClose = [] { throw RunTimeError(err::NoEntryPoint).addWhere("Export ChiudiSeriale in VantuComm.so"); };
        QString box;
        std::vector<uint32_t> buttonsAtTheBox;
        setMsgBoxHook([&](const QString& text, QMessageBox::Icon, const QString&) {
            box = text;
            buttonsAtTheBox = buttons;
        });
        int exitCode = 0;
        try {
            // The item's routine as the menu runs it (the way out through QAction::trigger would
            // skip Qt's own clean-up).
            emit window->menuItem("mnu3")->triggered();
        } catch (const Ended& ended) {
            exitCode = ended.code;
        }
        QCOMPARE(exitCode, 1);
        QVERIFY2(box.startsWith("Run-time error '453':"), qPrintable(box));
        QCOMPARE(buttonsAtTheBox, (std::vector<uint32_t>{MouseEventFlags::LeftDown, MouseEventFlags::LeftUp}));
        arm->duringClose = nullptr;
    }
};

int main(int argc, char** argv)
{
    OrvixApplication app(argc, argv);
    EndSignalsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_end_signals.moc"
