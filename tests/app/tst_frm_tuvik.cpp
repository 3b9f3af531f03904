/*
 * Tests the Tuvik arm window, which runs two timers. Timer1, every 10 ms, acts only when a new
 * frame has arrived. Timer2, every second, is a watchdog: it shows that second's frame count,
 * resets it and counts consecutive seconds without frames, closing the link at six. Tests call the
 * handlers directly. second() fakes one watchdog second by setting the FakeArm's frame count
 * first. Other tests cover the stream menu items, the release of a held desktop button when the
 * link is lost, and run-time errors after the start, which are told to the user while the window
 * stays loaded.
 */
#include <QAction>
#include <QLabel>
#include <QtTest>

#include <memory>

#include "WindowWorld.h"
#include "arm/Module1Arm.h"
#include "common/RunTimeError.h"
#include "desktop/MouseAPI.h"
#include "kit/MsgBox.h"
#include "settings/Module1.h"
#include "tcp/CServerTCP.h"
#include "windows/CTrayIcon.h"
#include "windows/frmTuvik.h"

using orvix::CTrayIcon;
using orvix::frmTuvik;
using orvix::test::FakeArm;
using orvix::test::LoadedWindow;

namespace {

// On this model the poll carries this row's type column "R" as its epsilon, as
// tickActsOnlyOnANewFrame checks. XP, YP and ZP are zero.
const QVariantList FirstProbe{3, 7, "BALL 6", 1.5, -2.25, 80.0, 3.0, 0.0, 0.0, 0.0, "R"};

}  // namespace

class FrmTuvikTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<LoadedWindow<frmTuvik>> loaded;
    frmTuvik* window = nullptr;

    FakeArm& arm() { return loaded->world.arm(); }
    CTrayIcon::Balloon balloon() const { return window->TrayIcon()->LastBalloon(); }

    void openLink()
    {
        // A successful open starts both timers. Only Timer1 is checked here;
        // openHasNoTestTickAndStartsBothTimers checks Timer2.
        window->Command1_Click();
        QVERIFY(window->Timer1().isActive());
    }
    // One watchdog second in which `frames` frames arrived.
    void second(int16_t frames)
    {
        // Timer2_Timer reads hz as the second's frame count and leaves it at 0, which
        // watchdogCountsSilentSeconds checks after every call.
        arm().hz = frames;
        window->Timer2_Timer();
    }

private slots:
    void init()
    {
        // Unlike the Pramo tests, this uses a single probe row and the number 6.
        loaded = std::make_unique<LoadedWindow<frmTuvik>>("Tuvik", 6, std::vector<QVariantList>{FirstProbe});
        window = loaded->window.get();
    }
    void cleanup() { loaded.reset(); }

    void loadLeavesBothTimersOffAndShowsTheStreamItems()
    {
        QCOMPARE(window->Timer1().interval(), 10);
        QCOMPARE(window->Timer2().interval(), 1000);
        QVERIFY(!window->Timer1().isActive());
        QVERIFY(!window->Timer2().isActive());
        QVERIFY(window->isHidden());
        // "9999.999" stays until the first watchdog second writes a count.
        QCOMPARE(window->newlblHz()->text(), QString("9999.999"));
        for (const char* name : {"mnuSep2", "mnuAttivaFlusso", "mnuDisattivaFlusso"})
            QVERIFY2(window->menuItem(name)->isVisible(), name);
        QCOMPARE(window->menuItem("mnuAttivaFlusso")->text(), QString("Start stream"));
        QCOMPARE(window->menuItem("mnuDisattivaFlusso")->text(), QString("Stop stream"));
        // The stream items are plain actions, so each trigger sends its own call instead of
        // toggling a check mark.
        QVERIFY(!window->menuItem("mnuAttivaFlusso")->isCheckable());
        for (const char* name : {"mnuSelectProbe", "mnuProbeSettings", "mnuCalibrateProbe"})
            QVERIFY2(window->menuItem(name)->isEnabled(), name);
        QCOMPARE(orvix::ActiveProbeCode, 7);
    }

    void openHasNoTestTickAndStartsBothTimers()
    {
        // Unlike Pramo, opening makes no test poll. It opens once with the window's handle and
        // starts the silent-second count at 0.
        window->Command1_Click();
        QCOMPARE(arm().opens, 1);
        QCOMPARE(arm().openedWith, window->windowHandle());
        QVERIFY(arm().polls.empty());
        QCOMPARE(window->TrayIcon()->ToolTip(), QString("Orvix - Arm connected"));
        QCOMPARE(balloon().title, QString("Kelmo Tuvik arm"));
        QCOMPARE(balloon().text, QString("Arm connected!"));
        QCOMPARE(balloon().icon, 1);
        QVERIFY(window->Timer1().isActive());
        QVERIFY(window->Timer2().isActive());
        QCOMPARE(window->NoDataCount(), int16_t(0));
    }

    void openFailsOnlyOnAnError()
    {
        // Without the icon file the open fails. It closes the link once, and the balloon adds the
        // cause after the generic text, separated by "\n".
        QFile::remove(loaded->world.folder() + "/Connected.ico");
        window->Command1_Click();
        QCOMPARE(arm().closes, 1);
        QCOMPARE(balloon().text, QString("Impossible to connect the arm!\nFile not found (File: %1/Connected.ico)")
                                     .arg(loaded->world.folder()));
        QCOMPARE(balloon().icon, 3);
        QCOMPARE(window->TrayIcon()->ToolTip(), QString("Orvix - Arm not connected"));
        QVERIFY(!window->Timer1().isActive());
        QVERIFY(!window->Timer2().isActive());
    }

    void tickActsOnlyOnANewFrame()
    {
        openLink();
        window->show();
        // Left false on purpose: the timer still runs afterwards, which shows the tick never
        // checks the connection.
        arm().connected = false;  // the tick does not test the link
        // With no new frame, the tick neither polls nor touches the display.
        arm().dataReceive = false;
        window->Timer1_Timer();
        QVERIFY(arm().polls.empty());
        QCOMPARE(window->newText(1)->text(), QString());
        QVERIFY(window->Timer1().isActive());

        arm().dataReceive = true;
        arm().coo1 = {0.25, -0.25, 1234.5678};
        window->Timer1_Timer();
        QCOMPARE(arm().polls.size(), size_t(1));
        const FakeArm::Poll& poll = arm().polls[0];
        // The poll sends the probe row's X, Y, Z and R: 1.5, -2.25, 80 and 3.
        QCOMPARE(poll.x, 1.5);
        QCOMPARE(poll.y, -2.25);
        QCOMPARE(poll.z, 80.0);
        QCOMPARE(poll.r, 3.0);
        QCOMPARE(QString::fromStdString(poll.epsilon), QString("R"));
        QCOMPARE(poll.xp, std::optional<double>(0));
        // Every coordinate has an integer digit on this model.
        QCOMPARE(window->newText(1)->text(), QString("0.250"));
        QCOMPARE(window->newText(2)->text(), QString("-0.250"));
        QCOMPARE(window->newText(3)->text(), QString("1234.568"));
        QVERIFY(window->Timer1().isActive());
    }

    void latchAndStreamPoints_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("latchX");
        // Code 1 only shows the point and code 3 (stream) does not latch. Code 2 latches it into
        // Text 5–7, where 0.5 becomes "0.500" and 2 becomes "2.000".
        QTest::newRow("current") << 1 << QString();
        QTest::newRow("latched") << 2 << QString("0.500");
        QTest::newRow("stream") << 3 << QString();
    }
    void latchAndStreamPoints()
    {
        QFETCH(int, code);
        QFETCH(QString, latchX);
        openLink();
        window->show();
        arm().dataReceive = true;
        arm().nextCodPoint = int16_t(code);
        arm().coo1 = {0.5, 1, 2};
        window->Timer1_Timer();
        QCOMPARE(window->newText(1)->text(), QString("0.500"));
        QCOMPARE(window->newText(5)->text(), latchX);
        QCOMPARE(window->newText(7)->text(), latchX.isEmpty() ? QString() : QString("2.000"));
    }

    void watchdogCountsSilentSeconds_data()
    {
        QTest::addColumn<QList<int>>("frames");
        QTest::addColumn<int>("silent");
        QTest::addColumn<bool>("lost");
        // The count is of consecutive silent seconds. In {0,0,0,0,0,3,0} the second with 3 frames
        // resets it, so it ends at 1. Reaching 6 loses the link, even after earlier frames, as the
        // 50-frame row shows.
        QTest::newRow("frames every second") << QList<int>{10, 9, 10} << 0 << false;
        QTest::newRow("five silent seconds") << QList<int>{0, 0, 0, 0, 0} << 5 << false;
        QTest::newRow("a second with frames resets") << QList<int>{0, 0, 0, 0, 0, 3, 0} << 1 << false;
        QTest::newRow("six silent seconds") << QList<int>{0, 0, 0, 0, 0, 0} << 6 << true;
        QTest::newRow("six silent after frames") << QList<int>{50, 0, 0, 0, 0, 0, 0} << 6 << true;
    }
    void watchdogCountsSilentSeconds()
    {
        QFETCH(QList<int>, frames);
        QFETCH(int, silent);
        QFETCH(bool, lost);
        openLink();
        for (int count : frames) {
            second(int16_t(count));
            // The label shows each second's raw count, including 0.
            QCOMPARE(window->newlblHz()->text(), QString::number(count));
            QCOMPARE(arm().hz, int16_t(0));
        }
        QCOMPARE(window->NoDataCount(), int16_t(silent));
        // Losing the link stops both timers and closes exactly once. Otherwise the open's balloon
        // stays the last one.
        QCOMPARE(window->Timer1().isActive(), !lost);
        QCOMPARE(window->Timer2().isActive(), !lost);
        QCOMPARE(arm().closes, lost ? 1 : 0);
        if (lost) {
            QCOMPARE(window->TrayIcon()->ToolTip(), QString("Orvix - Arm not connected"));
            QCOMPARE(balloon().text, QString("Impossible to connect the arm!"));
            QCOMPARE(balloon().icon, 3);
            QCOMPARE(balloon().title, QString("Kelmo Tuvik arm"));
        } else {
            QCOMPARE(balloon().text, QString("Arm connected!"));
        }
    }

    void watchdogSecondDuringTheCloseIsDropped()
    {
        // The Tuvik link's close lets messages run for a second: the watchdog's next second comes
        // inside it and must not close the link again.
        openLink();
        // The close runs one more watchdog second from inside itself. The checks that follow
        // require that second neither to close the link again nor to leave Timer2 running.
        arm().duringClose = [this] { second(0); };
        for (int i = 0; i < 6; ++i)
            second(0);
        // Cleared, so that later closes, such as those in cleanup, do not run a watchdog second
        // again.
        arm().duringClose = nullptr;
        QCOMPARE(arm().closes, 1);
        QVERIFY(!window->Timer2().isActive());
    }

    // The watchdog's lost link lets go the desktop's button that an arm button holds in mouse mode;
    // mouse mode stays on, and after a reopen the arm button still held presses it anew.
    void watchdogLetsGoAHeldMouseButton_data()
    {
        QTest::addColumn<bool>("right");  // arm button 3 and the right button, else 2 and the left
        QTest::newRow("left") << false;
        QTest::newRow("right") << true;
    }
    void watchdogLetsGoAHeldMouseButton()
    {
        QFETCH(bool, right);
        // The row picks the pair of flags: right uses arm button 3, left uses arm button 2.
        const uint32_t down = right ? orvix::MouseEventFlags::RightDown : orvix::MouseEventFlags::LeftDown;
        const uint32_t up = right ? orvix::MouseEventFlags::RightUp : orvix::MouseEventFlags::LeftUp;
        std::vector<uint32_t> buttons;  // the button transitions sent to the desktop
        // Only button transitions are kept. Moves are dropped, so the vectors below hold downs and
        // ups alone.
        orvix::setMouseEventSink([&](uint32_t flags, int32_t, int32_t) {
            if (flags != orvix::MouseEventFlags::Move)
                buttons.push_back(flags);
        });
        // The destructor also runs when a failed QCOMPARE returns early. It releases held buttons
        // and removes the sink, so no later test inherits a pressed desktop button.
        struct Restore {
            ~Restore()
            {
                orvix::releaseHeldMouseButtons();
                orvix::setMouseEventSink({});
            }
        } restore;
        // Marks a frame as arrived, so that Timer1_Timer acts on the held arm button.
        const auto frameTick = [this] {
            arm().dataReceive = true;
            window->Timer1_Timer();
        };
        openLink();
        // Calls the server slot directly to turn on mouse mode.
        window->clsServerTCP_StartMouseMode();
        (right ? arm().button3 : arm().button2) = true;
        frameTick();
        QCOMPARE(buttons, std::vector<uint32_t>{down});
        for (int i = 0; i < 6; ++i)
            second(0);
        QCOMPARE(arm().closes, 1);
        // The six silent seconds lose the link, and the held button is released by exactly one up.
        QCOMPARE(buttons, (std::vector<uint32_t>{down, up}));
        QVERIFY(!window->LeftButtonDown() && !window->RightButtonDown());
        // Mouse mode stays on, so a held arm button can press the desktop button again after the
        // reopen.
        QVERIFY(window->MouseMode());
        openLink();
        frameTick();
        // The arm button is still held, so the first frame after the reopen presses the desktop
        // button anew.
        QCOMPARE(buttons, (std::vector<uint32_t>{down, up, down}));
    }

    void reopeningResetsTheSilentSeconds()
    {
        openLink();
        for (int i = 0; i < 4; ++i)
            second(0);
        // Command2_Click closes the link with the icon 2 balloon. The label keeps the last count,
        // "0".
        window->Command2_Click();
        QVERIFY(!window->Timer2().isActive());
        QCOMPARE(balloon().text, QString("Arm disconnected!"));
        QCOMPARE(balloon().icon, 2);
        QCOMPARE(window->newlblHz()->text(), QString("0"));  // the last count stays
        openLink();
        // The reopen resets the count. Without that, 4 + 5 = 9 silent seconds would pass the limit
        // and stop Timer2.
        QCOMPARE(window->NoDataCount(), int16_t(0));
        for (int i = 0; i < 5; ++i)
            second(0);
        QVERIFY(window->Timer2().isActive());
    }

    void streamItemsSetTheFacadesStream()
    {
        window->menuItem("mnuAttivaFlusso")->trigger();
        window->menuItem("mnuDisattivaFlusso")->trigger();
        window->menuItem("mnuAttivaFlusso")->trigger();
        // streamCalls records each trigger in order: true for start, false for stop.
        QCOMPARE(arm().streamCalls, (std::vector<bool>{true, false, true}));
    }

    // A run-time error from a tray item, a tick, the watchdog or a client's command: the action is
    // refused with its cause told, and Orvix lives on with things whole.
    void anErrorAfterTheStartIsToldAndOrvixLivesOn_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("box");      // the box shown, if any
        QTest::addColumn<QString>("balloon");  // the last balloon
        QTest::addColumn<bool>("connected");   // the link is still open and polled
        // Only the stream error opens a box, and its link stays up. Tick and watchdog errors close
        // the link and append the cause to the balloon. The client row's failed command keeps the
        // link.
        QTest::newRow("Start stream") << "stream"
                                      << "\"Start stream\" was not done: File not found (File: /x/VantuWiFiComm.so)"
                                      << "Arm connected!" << true;
        QTest::newRow("tick") << "tick"
                              << ""
                              << "Impossible to connect the arm!\nInvalid procedure call or argument" << false;
        QTest::newRow("watchdog") << "watchdog"
                                  << ""
                                  << "Impossible to connect the arm!\nOverflow" << false;
        QTest::newRow("a client's command") << "client"
                                            << ""
                                            << "A command of the TCP client was not done:\nObject doesn't support "
                                               "this property or method"
                                            << true;
    }
    void anErrorAfterTheStartIsToldAndOrvixLivesOn()
    {
        QFETCH(QString, where);
        if (where == "client") {
            // A driver without joint angles: mouse mode cannot take its reference angles.
            loaded.reset();
            loaded = std::make_unique<LoadedWindow<frmTuvik>>("Tuvik", 5, std::vector<QVariantList>{FirstProbe});
            window = loaded->window.get();
        }
        QStringList boxes;
        // Box texts are collected here instead of being shown.
        orvix::setMsgBoxHook([&](const QString& text, QMessageBox::Icon, const QString&) { boxes << text; });
        openLink();
        if (where == "stream") {
            arm().duringStream = [] {
                // addWhere's text appears in parentheses after the message, as the row's box text
                // shows.
                throw orvix::RunTimeError(orvix::err::FileNotFound).addWhere("File: /x/VantuWiFiComm.so");
            };
            window->menuItem("mnuAttivaFlusso")->trigger();
        } else if (where == "tick") {
            arm().dataReceive = true;
            arm().duringPoll = [] { throw orvix::RunTimeError(orvix::err::InvalidCall); };
            window->Timer1_Timer();
        } else if (where == "watchdog") {
            arm().duringHz = [] { throw orvix::RunTimeError(orvix::err::Overflow); };
            window->Timer2_Timer();
        } else {
            emit window->ServerTCP()->StartMouseMode();
        }
        // The hook is removed before the comparisons, since a failed QCOMPARE returns from the
        // test.
        orvix::setMsgBoxHook({});
        QFETCH(QString, box);
        QCOMPARE(boxes, box.isEmpty() ? QStringList() : QStringList{box});
        // QTEST compares against this row's "balloon" column.
        QTEST(balloon().text, "balloon");
        QVERIFY(!window->IsUnloaded());
        QFETCH(bool, connected);
        QCOMPARE(window->Timer1().isActive(), connected);
        QCOMPARE(window->Timer2().isActive(), connected);
        QCOMPARE(arm().closes, connected ? 0 : 1);
        QCOMPARE(window->TrayIcon()->ToolTip(),
                 connected ? QString("Orvix - Arm connected") : QString("Orvix - Arm not connected"));
        // Mouse mode is off in every row, including the client row, whose command tried to start
        // it and failed.
        QVERIFY(!window->MouseMode());
        // The next open or tick works as before.
        arm().duringPoll = nullptr;
        arm().duringHz = nullptr;
        openLink();
        QCOMPARE(balloon().text, QString("Arm connected!"));
    }

    void unloadStopsBothTimers()
    {
        openLink();
        // Exit stops both timers and releases the arm interface.
        window->ExitProgram();
        QVERIFY(!window->Timer1().isActive());
        QVERIFY(!window->Timer2().isActive());
        QVERIFY(!orvix::HasArmInterface());
    }
};

QTEST_MAIN(FrmTuvikTest)
#include "tst_frm_tuvik.moc"
