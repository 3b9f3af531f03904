/*
 * Tests the Wexor window against a FakeArm set behind the Kelmo arm interface, driving it by
 * calling its click handlers, server slots, signals and timer handler directly rather than through
 * the event loop. init gives each test a fresh program folder with sample files and icons, points
 * the global settings at known values and installs hooks that record each synthetic mouse event
 * and message box. Tests then read the tray's tooltip, icon file and last balloon, Timer1's state
 * and the fake's counters and recorded arguments. cleanup destroys the window first, then clears
 * the globals and hooks in the reverse of their setup.
 */
#include <QAction>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <tuple>
#include <vector>

#include "WindowFixtures.h"
#include "arm/Module1Arm.h"
#include "common/ProgramDirectory.h"
#include "desktop/MouseAPI.h"
#include "kit/MsgBox.h"
#include "kit/PictureBox.h"
#include "probes/clsTastatore.h"
#include "settings/Module1.h"
#include "tcp/CServerTCP.h"
#include "tcp/CSocketControl.h"
#include "windows/CTrayIcon.h"
#include "windows/frmWexor.h"

using namespace orvix;
using orvix::testing::FakeArm;

namespace {
using MouseCall = std::tuple<uint32_t, int32_t, int32_t>;
}

class TestWexorWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // Shared with the arm interface, so a test can set the fake's answers before a call and read
    // its counts and recorded arguments after it.
    std::shared_ptr<FakeArm> fake;
    // Rebuilt by each loadWindow; reset first in cleanup, while the arm interface and the hooks it
    // may still call are in place.
    std::unique_ptr<frmWexor> window;
    // Each event sent to the desktop as flags, dx, dy. In the expectations below, 1 is the move
    // each mouse-mode tick sends, 2 and 4 press and release the left button (arm button index 1),
    // and 8 and 16 the right (index 2).
    std::vector<MouseCall> mouse;
    // Each message box as "text|icon number|title", the icon being the QMessageBox::Icon value.
    QStringList boxes;

    // Sets the port, MainForm and the main window handle before Load. Only run-time error 10048 is
    // retried, with a new port and a new window; attempts run 0 to 5, so there are at most six
    // loads, and the last failure, like any other error, is rethrown.
    void loadWindow()
    {
        // Another test program may take the chosen port in the meantime: then another one.
        for (int attempt = 0;; ++attempt) {
            TcpLocalPort = testing::freeProgramPort();
            window = std::make_unique<frmWexor>();
            MainForm = window.get();
            setMainWindowHandle(window->windowHandle());
            try {
                window->Load();
                return;
            } catch (const RunTimeError& e) {
                if (e.number() != 10048 || attempt == 5)
                    throw;
            }
        }
    }
    // Dereferences without a check, so it is only valid while the window has a tray icon; after
    // ExitProgram it has none.
    CTrayIcon& tray() { return *window->TrayIcon(); }
    // Removes both icons first, so a test that deleted one gets both back from the same copy.
    bool copyIcons()
    {
        for (const char* icon : {"/Connected.ico", "/Disconnected.ico"})
            QFile::remove(dir->path() + icon);
        return testing::copyIcons(dir->path());
    }
    // Text of the window's numbered field n; fields 1 to 3 show the live point, 5 and 6 the
    // latched one, 8 and 9 the temperatures.
    QString text(int n) { return window->newText(n)->text(); }
    // Calls the timer's handler directly, so no test waits on the 200 ms interval and each tick
    // happens exactly where the test puts it.
    void tick() { window->Timer1_Timer(); }
    // Must run before loadWindow, because Load takes the table's first row as the active probe;
    // rows are deleted one at a time until RecordCount reaches zero.
    void emptyTheProbeTable()
    {
        clsTastatore table(dir->path() + "/Wexor.mdb");
        while (table.RecordCount() > 0)
            table.Delete();
    }

private slots:
    // MouseAxisX 5 and MouseAxisY 6 make the pointer follow joints 5 and 6, that is angles[4] and
    // angles[5]; ActiveProbeId -1 and ActiveProbeCode 0 let each test see what Load itself
    // chooses.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(testing::makeSampleFiles(dir->path()));
        QVERIFY(testing::copyIcons(dir->path()));
        setProgramDirectory(dir->path().toStdString());
        SetArmInterface(std::make_unique<clsKelmoInterface>());
        fake = std::make_shared<FakeArm>();
        ArmInterface().setKelmo_Arm(fake);
        ButtonSounds = false;
        MouseAxisX = 5;
        MouseAxisY = 6;
        ActiveProbeId = -1;
        ActiveProbeCode = 0;
        mouse.clear();
        boxes.clear();
        // The two hooks stand in for the desktop's mouse and for message boxes, so nothing moves
        // on screen and no box waits for a click.
        setMouseEventSink([this](uint32_t f, int32_t dx, int32_t dy) { mouse.emplace_back(f, dx, dy); });
        setMsgBoxHook([this](const QString& t, QMessageBox::Icon icon, const QString& title) {
            boxes << QStringLiteral("%1|%2|%3").arg(t).arg(int(icon)).arg(title);
        });
    }

    // Resetting the window first lets it unload while the arm interface and hooks still exist; the
    // program directory goes last.
    void cleanup()
    {
        window.reset();
        releaseHeldMouseButtons();
        MainForm = nullptr;
        SetArmInterface(nullptr);
        setMouseEventSink({});
        setMsgBoxHook({});
        setProgramDirectory("");
    }

    // Loading starts neither the link nor the poll: Timer1 stays idle until an open succeeds, and
    // the tray shows the not-connected state.
    void loadHidesTheWindowBehindItsIcon()
    {
        loadWindow();
        QVERIFY(!window->isVisible());
        QVERIFY(!window->Timer1().isActive());
        QCOMPARE(window->Timer1().interval(), 200);
        QCOMPARE(window->windowTitle(), QStringLiteral("Orvix - Wexor"));
        QCOMPARE(window->size(), QSize(619, 323));
        QCOMPARE(tray().ToolTip(), QStringLiteral("Orvix - Arm not connected"));
        QCOMPARE(tray().IconFile(), dir->path() + "/Disconnected.ico");
        QVERIFY(tray().HasMenu());
        // The first probe row is the active probe.
        QCOMPARE(ActiveProbeId, 1);
        QCOMPARE(ActiveProbeCode, 1);
        QCOMPARE(window->ActiveProbeZ(), 85.004);
        QCOMPARE(window->ActiveProbeR(), 3.0);
        QCOMPARE(window->ActiveProbeType(), QStringLiteral("T"));
        for (int n : {1, 2, 3, 5, 6, 7, 8, 9})
            QVERIFY(text(n).isEmpty());
    }

    // Each action is listed as name:text:visible:enabled, with "-" for a separator's text and
    // enabled state; the stream items and the separator before them are hidden.
    void theMenuHoldsItsItemsInOrder()
    {
        loadWindow();
        QStringList items;
        for (QAction* action : window->MyPopupMenu()->actions())
            items << QStringLiteral("%1:%2:%3:%4")
                         .arg(action->objectName(), action->isSeparator() ? "-" : action->text())
                         .arg(action->isVisible())
                         .arg(action->isSeparator() ? QStringLiteral("-") : QString::number(action->isEnabled()));
        QCOMPARE(items,
                 QStringList({"mnu1:Open Connection:1:1", "mnu2:Close Connection:1:1", "mnu4:Show test window:1:1",
                              "mnuSep:-:1:-", "mnuSelectProbe:Select active probe:1:1",
                              "mnuProbeSettings:Probe settings:1:1", "mnuCalibrateProbe:Calibrate active probe:1:1",
                              "mnuSep2:-:0:-", "mnuAttivaFlusso:Start stream:0:0", "mnuDisattivaFlusso:Stop stream:0:0",
                              "mnuSep3:-:1:-", "mnu3:Exit:1:1"}));
    }

    // With no probe row, all active-probe values fall back to zero with type "T", and an open
    // still passes "T" on to the arm.
    void anEmptyProbeTableLeavesNoActiveProbe()
    {
        emptyTheProbeTable();
        loadWindow();
        QCOMPARE(ActiveProbeId, -1);
        QCOMPARE(window->ActiveProbeX(), 0.0);
        QCOMPARE(window->ActiveProbeZ(), 0.0);
        QCOMPARE(window->ActiveProbeR(), 0.0);
        QCOMPARE(window->ActiveProbeType(), QStringLiteral("T"));
        // A probe request finds nothing and keeps the state.
        int16_t code = 2;
        // Code 2 is absent from the empty table, so the request raises one critical box and
        // changes nothing.
        window->clsServerTCP_NewActiveProbe(code);
        QCOMPARE(boxes, QStringList({QStringLiteral("Probe not found!|%1|Orvix").arg(int(QMessageBox::Critical))}));
        QCOMPARE(ActiveProbeId, -1);
        QCOMPARE(window->ActiveProbeZ(), 0.0);
        window->Command1_Click();
        QCOMPARE(fake->lastEpsilon, std::string("T"));
    }

    // A successful open polls once right away as its test tick, passing the active probe's Z
    // (85.004 from the first row) as the probe's third value.
    void openConnectsAndStartsThePoll()
    {
        loadWindow();
        window->Command1_Click();
        QCOMPARE(fake->opens, 1);
        QCOMPARE(fake->openedWith, window->windowHandle());
        QCOMPARE(fake->polls, 1);  // the test tick
        QCOMPARE(fake->lastProbe[2], 85.004);
        QCOMPARE(tray().ToolTip(), QStringLiteral("Orvix - Arm connected"));
        QCOMPARE(tray().IconFile(), dir->path() + "/Connected.ico");
        QCOMPARE(tray().LastBalloon().title, QStringLiteral("Kelmo Wexor arm"));
        QCOMPARE(tray().LastBalloon().text, QStringLiteral("Arm connected!"));
        QCOMPARE(tray().LastBalloon().icon, 1);
        QVERIFY(window->Timer1().isActive());
        // Opening again keeps the link, runs a test tick and says so again.
        window->Command1_Click();
        QCOMPARE(fake->polls, 2);
        QCOMPARE(fake->closes, 0);
        QCOMPARE(tray().LastBalloon().text, QStringLiteral("Arm connected!"));
    }

    // Failure 0 makes the link test fail, 1 makes the poll return 2, 2 raises error 5 in the poll
    // and 3 removes Connected.ico; only the last two add a cause line under the balloon.
    void aFailedOpenClosesTheLinkAndKeepsTheIcon_data()
    {
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("cause");  // the balloon's second line; %1 the program's folder
        QTest::newRow("link test fails") << 0 << "";
        QTest::newRow("poll code 2") << 1 << "";
        QTest::newRow("run-time error in the poll") << 2 << "Invalid procedure call or argument";
        QTest::newRow("Connected.ico missing") << 3 << "File not found (File: %1/Connected.ico)";
    }
    // Every failed open closes the link exactly once, shows balloon icon 3 and leaves Timer1 idle,
    // whatever the cause.
    void aFailedOpenClosesTheLinkAndKeepsTheIcon()
    {
        QFETCH(int, failure);
        loadWindow();
        if (failure == 0)
            fake->linkAnswers = false;
        else if (failure == 1)
            fake->pollResult = 2;
        else if (failure == 2)
            fake->pollError = 5;
        else
            QFile::remove(dir->path() + "/Connected.ico");
        window->Command1_Click();
        QCOMPARE(fake->closes, 1);
        QVERIFY(!fake->connection);
        QFETCH(QString, cause);
        QCOMPARE(tray().LastBalloon().text, QStringLiteral("Impossible to connect the arm!") +
                                                (cause.isEmpty() ? QString() : "\n" + cause.arg(dir->path())));
        QCOMPARE(tray().LastBalloon().icon, 3);
        QCOMPARE(tray().ToolTip(), QStringLiteral("Orvix - Arm not connected"));
        QVERIFY(!window->Timer1().isActive());
    }

    // A tick that fails, or that raises a run-time error (from the poll, or from the mouse step
    // whose angles overflow the pointer's move), disconnects; the balloon tells why when there is
    // an error. A not-connected picture that cannot be loaded leaves the picture, and is told.
    void aFailedTickDisconnects_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("cause");  // %1 the program's folder
        QTest::addColumn<bool>("iconChanged");
        QTest::newRow("poll code 2") << "code"
                                     << "" << true;
        QTest::newRow("run-time error in the poll") << "error"
                                                    << "Overflow" << true;
        QTest::newRow("angles beyond the pointer's range") << "angles"
                                                           << "Overflow" << true;
        QTest::newRow("Disconnected.ico missing") << "icon"
                                                  << "File not found (File: %1/Disconnected.ico)" << false;
    }
    // Each row starts from a connected window; pollResult 2 is set first and reset to 0 by the
    // rows that fail in another way.
    void aFailedTickDisconnects()
    {
        QFETCH(QString, failure);
        QFETCH(QString, cause);
        QFETCH(bool, iconChanged);
        loadWindow();
        window->Command1_Click();
        fake->pollResult = 2;
        if (failure == "error") {
            fake->pollResult = 0;
            fake->pollError = 6;
        } else if (failure == "angles") {
            fake->pollResult = 0;
            // Mouse mode takes 2e9 as its starting angle; the tick then sees -2e9, a change of
            // -4e9 degrees, which at 15 pixels a degree is -6e10, beyond a 32-bit move.
            fake->angles[4] = 2e9;
            window->clsServerTCP_StartMouseMode();
            fake->angles[4] = -2e9;
        } else if (failure == "icon") {
            QFile::remove(dir->path() + "/Disconnected.ico");
        }
        tick();
        // A failed tick disconnects but never unloads the window, and the TCP server keeps
        // listening.
        QVERIFY(!window->IsUnloaded());
        QCOMPARE(tray().ToolTip(), QStringLiteral("Orvix - Arm not connected"));
        QCOMPARE(tray().IconFile(), dir->path() + (iconChanged ? "/Disconnected.ico" : "/Connected.ico"));
        QCOMPARE(tray().LastBalloon().text, QStringLiteral("Impossible to connect the arm!") +
                                                (cause.isEmpty() ? QString() : "\n" + cause.arg(dir->path())));
        QCOMPARE(tray().LastBalloon().icon, 3);
        QCOMPARE(fake->closes, 1);
        QVERIFY(!window->Timer1().isActive());
        QCOMPARE(window->ServerTCP()->Socket().State(), CSocketControl::sckListening);
        // The link opens again as before.
        fake->pollResult = 0;
        fake->pollError = 0;
        // Mouse mode survives the disconnect, so it is switched off before reopening; otherwise
        // the open's test tick would meet the -2e9 angle of the "angles" row again.
        window->clsServerTCP_StopMouseMode();
        QVERIFY(copyIcons());
        window->Command1_Click();
        QVERIFY(window->Timer1().isActive());
        QCOMPARE(tray().LastBalloon().text, QStringLiteral("Arm connected!"));
    }

    // "Close Connection" while the not-connected picture cannot be loaded: the close does all the
    // rest and its balloon tells why the picture stayed.
    void closeWithoutTheNotConnectedPicture()
    {
        loadWindow();
        window->Command1_Click();
        QFile::remove(dir->path() + "/Disconnected.ico");
        window->menuItem("mnu2")->trigger();
        QVERIFY(!window->IsUnloaded());
        QVERIFY(boxes.isEmpty());
        QVERIFY(!fake->connection);
        QVERIFY(!window->Timer1().isActive());
        QCOMPARE(tray().ToolTip(), QStringLiteral("Orvix - Arm not connected"));
        QCOMPARE(tray().IconFile(), dir->path() + "/Connected.ico");
        QCOMPARE(tray().LastBalloon().text,
                 QStringLiteral("Arm disconnected!\nFile not found (File: %1/Disconnected.ico)").arg(dir->path()));
        QCOMPARE(tray().LastBalloon().icon, 2);
        QCOMPARE(window->ServerTCP()->Socket().State(), CSocketControl::sckListening);
    }

    // Close runs its full path even with no connection open, balloon included.
    void closeDisconnects()
    {
        loadWindow();
        window->Command2_Click();  // also while not connected
        QCOMPARE(tray().LastBalloon().text, QStringLiteral("Arm disconnected!"));
        QCOMPARE(tray().LastBalloon().icon, 2);
        window->Command1_Click();
        window->Command2_Click();
        QVERIFY(!window->Timer1().isActive());
        QVERIFY(!fake->connection);
        QCOMPARE(tray().ToolTip(), QStringLiteral("Orvix - Arm not connected"));
        QCOMPARE(tray().LastBalloon().text, QStringLiteral("Arm disconnected!"));
    }

    // Ticks only fill the fields while the window is shown; the open's test tick, run while
    // hidden, leaves them empty.
    void theShownWindowDisplaysEachTick()
    {
        loadWindow();
        window->Command1_Click();
        QVERIFY(text(1).isEmpty());  // hidden: the test tick showed nothing
        window->mnu4_Click();
        QVERIFY(window->isVisible());
        fake->coo[0] = 0.25, fake->coo[1] = -0.25, fake->coo[2] = 1234.5675;
        fake->tempIn = 5.3, fake->tempOut = 21;
        fake->buttons[0] = true;
        fake->zeroed = {true, true, false, true, false, true};
        fake->outOfRange = {0, 1, 2, 3, 0, -1};
        tick();
        // Fields 1 and 5 drop the leading zero below one (".250", "-.250"), fields 2, 3 and 6 keep
        // it, and all round to three decimals: 1234.5675 becomes "1234.568".
        QCOMPARE(text(1), QStringLiteral(".250"));
        QCOMPARE(text(2), QStringLiteral("-0.250"));
        QCOMPARE(text(3), QStringLiteral("1234.568"));
        // Temperatures show one decimal with at least two digits before the point: 5.3 becomes
        // "05.3", 21 becomes "21.0".
        QCOMPARE(text(8), QStringLiteral("05.3"));
        QCOMPARE(text(9), QStringLiteral("21.0"));
        QVERIFY(text(5).isEmpty());
        QCOMPARE(window->newShape(1)->bitmap(), 103);
        QCOMPARE(window->newShape(2)->bitmap(), 104);
        // Each zeroed joint shows bitmap 101 and each not-zeroed one 102.
        const int zeroLamps[] = {101, 101, 102, 101, 102, 101};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(window->newShape4(i)->bitmap(), zeroLamps[i]);
        // Band state 3 and -1 leave the lamp as it was (green from the load).
        const int limitLamps[] = {101, 102, 102, 101, 101, 101};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(window->newShape5(i)->bitmap(), limitLamps[i]);
        // A latched point goes into both rows; the latch row keeps it afterwards.
        fake->nextCodPoint = 2;
        fake->coo[0] = -0.25;
        tick();
        QCOMPARE(text(5), QStringLiteral("-.250"));
        QCOMPARE(text(6), QStringLiteral("-0.250"));
        QCOMPARE(text(1), QStringLiteral("-.250"));
        fake->nextCodPoint = 1;
        fake->coo[0] = 7;
        tick();
        QCOMPARE(text(1), QStringLiteral("7.000"));
        QCOMPARE(text(5), QStringLiteral("-.250"));
        QVERIFY(window->fieldTexts().contains(QStringLiteral("newText5=-.250")));
    }

    // Each mouse-mode tick moves the pointer 15 pixels per degree of joint 5 and 10 per degree of
    // joint 6, measured from the previous tick's angles: 11 - 10 = 1 gives 15 and -2 - (-3) = 1
    // gives 10.
    void mouseModeMovesThePointerByTheAngles()
    {
        loadWindow();
        window->Command1_Click();
        fake->angles[4] = 10;  // joint 5
        fake->angles[5] = -3;  // joint 6
        window->clsServerTCP_StartMouseMode();
        QVERIFY(window->MouseMode());
        QVERIFY(mouse.empty());  // nothing is polled or moved at the switch
        fake->angles[4] = 11;
        fake->angles[5] = -2;
        tick();
        QCOMPARE(mouse, std::vector<MouseCall>({{1, 15, 10}}));
        // 0.02 degrees give 0.3 and 0.2: lost, and not carried over.
        mouse.clear();
        fake->angles[4] = 11.02;
        fake->angles[5] = -1.98;
        // Both ticks send 0: the first sees 0.3 and 0.2, rounds them away, and the second measures
        // from the first tick's angles, not from the switch.
        tick();
        tick();
        QCOMPARE(mouse, std::vector<MouseCall>({{1, 0, 0}, {1, 0, 0}}));
        // Halves go to the even neighbour: 1.5 gives 2, 2.5 gives 2.
        mouse.clear();
        fake->angles[4] = 0;
        fake->angles[5] = 0;
        // Switching mouse mode on again takes the current angles, here zero, as the new starting
        // point.
        window->clsServerTCP_StartMouseMode();
        fake->angles[4] = 0.1;   // 0.1 / (1/15) = 1.5
        fake->angles[5] = 0.25;  // 0.25 / (1/10) = 2.5
        tick();
        fake->angles[4] = 0.1 + 2.5 / 15;  // 2.5
        fake->angles[5] = 0.25 + 0.15;     // 1.5000000000000002
        tick();
        QCOMPARE(mouse, std::vector<MouseCall>({{1, 2, 2}, {1, 2, 2}}));
        // Mouse mode leaves the window minimized.
        QCOMPARE(window->windowState() & Qt::WindowMinimized, Qt::WindowMinimized);
    }

    // Every tick sends its move first and then a button event only when an arm button changed:
    // ticks 2 and 3 send only moves, and tick 4 sends move, left up and right down together.
    void armButtonsPressAndReleaseMouseButtonsOnChange()
    {
        loadWindow();
        window->Command1_Click();
        window->clsServerTCP_StartMouseMode();
        fake->buttons[1] = true;
        tick();
        tick();
        tick();
        fake->buttons[1] = false;
        fake->buttons[2] = true;
        tick();
        fake->buttons[2] = false;
        tick();
        QCOMPARE(
            mouse,
            std::vector<MouseCall>(
                {{1, 0, 0}, {2, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {4, 0, 0}, {8, 0, 0}, {1, 0, 0}, {16, 0, 0}}));
        // Mouse mode off while button 2 holds the left button lets it go at once; the arm
        // button's own release afterwards sends nothing more, in mouse mode or not.
        mouse.clear();
        fake->buttons[1] = true;
        tick();
        // Switching mouse mode off sends the left up (4) at once; the tick with mouse mode off
        // sends nothing, and the next mouse-mode tick only moves.
        window->clsServerTCP_StopMouseMode();
        QVERIFY(!window->LeftButtonDown());
        fake->buttons[1] = false;
        tick();
        window->clsServerTCP_StartMouseMode();
        tick();
        QCOMPARE(mouse, std::vector<MouseCall>({{1, 0, 0}, {2, 0, 0}, {4, 0, 0}, {1, 0, 0}}));
    }

    // A link that closes or is lost, and mouse mode going off, let go the desktop's button that an
    // arm button holds; mouse mode survives a close, and the arm button still held presses the
    // mouse button anew at the next mouse-mode tick.
    void aHeldMouseButtonIsLetGoWhenTheLinkEnds_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("armButton");  // index of fake->buttons: 1 button 2, 2 button 3
        QTest::addColumn<uint32_t>("down");
        QTest::addColumn<uint32_t>("up");
        const struct {
            const char* name;
            int armButton;
            uint32_t down, up;
        } buttons[] = {{"left", 1, MouseEventFlags::LeftDown, MouseEventFlags::LeftUp},
                       {"right", 2, MouseEventFlags::RightDown, MouseEventFlags::RightUp}};
        for (const char* end : {"failed tick", "tick error", "Close Connection", ":E:", "open whose test tick fails",
                                "open without Connected.ico"})
            for (const auto& button : buttons)
                QTest::addRow("%s, %s", end, button.name) << end << button.armButton << button.down << button.up;
    }
    // Each row presses the mouse button through a mouse-mode tick, ends in its own way, and
    // expects exactly one release and then, once things reopen, exactly one press.
    void aHeldMouseButtonIsLetGoWhenTheLinkEnds()
    {
        QFETCH(QString, end);
        QFETCH(int, armButton);
        QFETCH(uint32_t, down);
        QFETCH(uint32_t, up);
        // The button transitions sent to the desktop since the last look.
        const auto buttonEvents = [this] {
            std::vector<uint32_t> flags;
            for (const MouseCall& call : mouse)
                if (std::get<0>(call) != MouseEventFlags::Move)
                    flags.push_back(std::get<0>(call));
            mouse.clear();
            return flags;
        };
        loadWindow();
        window->Command1_Click();
        // Emits the server's signal rather than calling the slot, so the window's connection to it
        // is exercised too.
        emit window->ServerTCP()->StartMouseMode();
        fake->buttons[armButton] = true;
        tick();
        QCOMPARE(buttonEvents(), std::vector<uint32_t>{down});

        if (end == "failed tick") {
            fake->pollResult = 2;
            tick();
        } else if (end == "tick error") {
            fake->pollError = 6;
            tick();
        } else if (end == "Close Connection") {
            window->menuItem("mnu2")->trigger();
        } else if (end == ":E:") {
            emit window->ServerTCP()->StopMouseMode();
        } else if (end == "open whose test tick fails") {
            fake->pollResult = 2;
            window->Command1_Click();
        } else {
            QFile::remove(dir->path() + "/Connected.ico");
            window->Command1_Click();
        }
        QCOMPARE(buttonEvents(), std::vector<uint32_t>{up});
        QVERIFY(!window->LeftButtonDown());
        QVERIFY(!window->RightButtonDown());
        // Only ":E:" turns mouse mode off; every other end leaves it on while the link is down.
        QCOMPARE(window->MouseMode(), end != ":E:");
        QCOMPARE(fake->connection, end == ":E:");

        // The arm button is still held: the next mouse-mode tick presses the mouse button again.
        fake->pollResult = 0;
        fake->pollError = 0;
        QVERIFY(copyIcons());
        if (end == ":E:") {
            emit window->ServerTCP()->StartMouseMode();
            tick();
        } else {
            // The open's test tick runs in mouse mode, so it presses the still-held button again.
            window->Command1_Click();  // its test tick
            QVERIFY(window->Timer1().isActive());
        }
        QCOMPARE(buttonEvents(), std::vector<uint32_t>{down});
    }

    // Axes 0 and 7 select no joint: the tick sends a zero move, the button still works, and no
    // error stops Timer1.
    void mouseAxesThatNameNoJointMoveAlongNoAxis()
    {
        MouseAxisX = 0;
        MouseAxisY = 7;
        loadWindow();
        window->Command1_Click();
        window->clsServerTCP_StartMouseMode();
        fake->angles = {1, 2, 3, 4, 5, 6};
        fake->buttons[2] = true;
        tick();
        QCOMPARE(mouse, std::vector<MouseCall>({{1, 0, 0}, {8, 0, 0}}));
        QVERIFY(window->Timer1().isActive());
    }

    // The fake's poll calls tick again once; that nested tick returns without polling, and later
    // ticks poll as usual.
    void aTickThatArrivesDuringATickIsDropped()
    {
        loadWindow();
        window->Command1_Click();
        int nested = 0;
        fake->duringPoll = [&] {
            if (nested++ == 0)
                tick();
        };
        tick();
        QCOMPARE(fake->polls, 2);  // the test tick and one tick; the nested one did not poll
        fake->duringPoll = {};
        tick();
        QCOMPARE(fake->polls, 3);
    }

    // Code 3 picks the third row: radius 10, type "R", which an open passes on to the arm.
    void aProbeRequestChangesTheActiveProbe()
    {
        loadWindow();
        int16_t code = 3;
        window->clsServerTCP_NewActiveProbe(code);
        QVERIFY(boxes.isEmpty());
        QCOMPARE(ActiveProbeId, 3);
        QCOMPARE(ActiveProbeCode, 3);
        QCOMPARE(window->ActiveProbeR(), 10.0);
        QCOMPARE(window->ActiveProbeType(), QStringLiteral("R"));
        window->Command1_Click();
        QCOMPARE(fake->lastEpsilon, std::string("R"));
        // A code that no row has keeps the probe.
        code = 42;
        window->clsServerTCP_NewActiveProbe(code);
        QCOMPARE(boxes.size(), 1);
        QVERIFY(boxes[0].startsWith("Probe not found!|"));
        QCOMPARE(ActiveProbeId, 3);
        QCOMPARE(ActiveProbeCode, 3);
        QCOMPARE(window->ActiveProbeR(), 10.0);
    }

    // Exit stops Timer1, closes the link once, removes the arm interface, the tray icon and
    // MainForm, emits unloaded once, and releases the held left button (4).
    void exitUnloadsEverything()
    {
        loadWindow();
        window->Command1_Click();
        window->clsServerTCP_StartMouseMode();
        fake->buttons[1] = true;
        tick();  // the left button is held
        QSignalSpy unloaded(window.get(), &MainWindowBase::unloaded);
        mouse.clear();
        window->ExitProgram();
        QCOMPARE(unloaded.size(), 1);
        QVERIFY(!window->Timer1().isActive());
        QCOMPARE(fake->closes, 1);
        QVERIFY(!HasArmInterface());
        QVERIFY(!window->TrayIcon());
        QCOMPARE(MainForm, nullptr);
        QCOMPARE(mouse, std::vector<MouseCall>({{4, 0, 0}}));  // held buttons are let go
    }

    // Closing the shown window unloads just as ExitProgram does: unloaded is emitted once and the
    // arm interface and tray icon are gone.
    void closingTheShownWindowEndsTheProgramAsExitDoes()
    {
        loadWindow();
        window->mnu4_Click();
        QSignalSpy unloaded(window.get(), &MainWindowBase::unloaded);
        window->close();
        QCOMPARE(unloaded.size(), 1);
        QVERIFY(!HasArmInterface());
        QVERIFY(!window->TrayIcon());
    }
};

QTEST_MAIN(TestWexorWindow)
#include "tst_wexor_window.moc"
