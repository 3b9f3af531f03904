/*
 * Tests the Pramo arm window. Each test builds it through a LoadedWindow over a FakeArm, from the
 * "Pramo" model, the number 5 and two probe rows, then calls its click, timer and menu handlers
 * directly instead of waiting on the event loop. init and cleanup give every test a fresh window,
 * so menu choices and the active probe always start from the load defaults. The FakeArm serves
 * values the tests set (coordinates, point code, buttons, zero flags, connection) and records what
 * the window asks (polls, zero queries, closes). The tests therefore check both what the window
 * sends and how it shows the answers.
 */
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QtTest>

#include <memory>

#include "WindowWorld.h"
#include "arm/Module1Arm.h"
#include "common/RunTimeError.h"
#include "kit/Shape.h"
#include "settings/Module1.h"
#include "tcp/CServerTCP.h"
#include "windows/CTrayIcon.h"
#include "windows/frmPramo.h"

using orvix::CTrayIcon;
using orvix::frmPramo;
using orvix::test::FakeArm;
using orvix::test::LoadedWindow;

namespace {

// IdTastatore, Codice, Descrizione, X, Y, Z, R, XP, YP, ZP, TipoTastatore
const QVariantList FirstProbe{2, 5, "POINT 3", 1.0, 2.0, 60.0, 1.5, 0.5, -0.75, 72.0, "T"};
// Has a different code (6), so serverEventsChangeNothing can request it and show that the window
// keeps the first probe.
const QVariantList SecondProbe{4, 6, "BALL 2", 0.0, 0.0, 40.0, 1.0, 0.0, 0.0, 0.0, "R"};

// Lamp fills as the tests expect them. Red is also the fill of a lamp that is never written, as
// lampsShowButtonsAndFiveZeroReferences checks for Shape4(5).
const QColor Green(0, 255, 0);
const QColor Red(255, 0, 0);

}  // namespace

class FrmPramoTest : public QObject {
    Q_OBJECT

private:
    // Owns the world and the window. `window` aliases into it and is valid only until cleanup
    // resets this.
    std::unique_ptr<LoadedWindow<frmPramo>> loaded;
    frmPramo* window = nullptr;

    FakeArm& arm() { return loaded->world.arm(); }
    // Text 1–3 show the current coordinates and Text 5–7 the latched ones, as
    // displayShowsTwoDecimalsOfTheChosenEnd checks.
    QString text(int n) const { return window->Text(n)->text(); }
    bool checked(const char* item) const { return window->menuItem(item)->isChecked(); }
    // Polls synchronously, without waiting for the 100 ms interval.
    void tick() { window->Timer1_Timer(); }
    void openShown()
    {
        // Opening makes one test poll. The timer is active afterwards only if the open succeeded,
        // so the check catches a failed open before any tick.
        window->Command1_Click();
        QVERIFY(window->Timer1().isActive());
        window->show();
    }

private slots:
    void init()
    {
        // Probe rows are in the column order given above FirstProbe. The first row becomes the
        // active probe.
        loaded =
            std::make_unique<LoadedWindow<frmPramo>>("Pramo", 5, std::vector<QVariantList>{FirstProbe, SecondProbe});
        window = loaded->window.get();
    }
    void cleanup() { loaded.reset(); }

    void loadChoosesTheFirstProbeWithMountingAAndTheSphereEnd()
    {
        QCOMPARE(window->windowTitle(), QString("Test Pramo"));
        QCOMPARE(window->Timer1().interval(), 100);
        QVERIFY(!window->Timer1().isActive());
        QVERIFY(window->isHidden());
        // 3870 / 15 is 258, and 258 - 26 gives the expected 232.
        QCOMPARE(window->height(), 3870 / 15 - 26);               // the outer height, less border and caption
        QVERIFY(window->minimumSize() != window->maximumSize());  // a sizable window
        // The default letter A goes together with mnu0 being the only checked epsilon item.
        QCOMPARE(window->EpsilonLetter(), QString("A"));
        QVERIFY(checked("mnu0") && !checked("mnu45") && !checked("mnu90"));
        QVERIFY(!window->PointEnd());
        QVERIFY(checked("mnuEndSphere") && !checked("mnuEndPoint"));
        // These are namespace-level globals, set from the first row: IdTastatore 2, Codice 5.
        QCOMPARE(orvix::ActiveProbeId, 2);
        QCOMPARE(orvix::ActiveProbeCode, 5);
        // XP, YP and ZP of the first row.
        QCOMPARE(window->ActiveProbeXP(), 0.5);
        QCOMPARE(window->ActiveProbeYP(), -0.75);
        QCOMPARE(window->ActiveProbeZP(), 72.0);
        for (int n : {1, 2, 3, 5, 6, 7})
            QVERIFY(text(n).isEmpty());
    }

    void menuHasTheModelsItemsInOrder()
    {
        QStringList top;
        // Separators are recorded as "-", so the grouping is checked as well as the order.
        for (QAction* item : window->MyPopupMenu()->actions())
            top << (item->isSeparator() ? QString("-") : item->text());
        QCOMPARE(top, (QStringList{"Open Connection", "Close Connection", "Show test window", "-", "Select Epsilon",
                                   "Select end of probe", "-", "Select active probe", "Probe settings", "-", "Exit"}));
        QStringList epsilon;
        for (QAction* item : window->menuItem("mnuEpsilon")->menu()->actions())
            epsilon << item->text();
        // The submenu lists 90° first, although 0° is the default.
        QCOMPARE(epsilon, (QStringList{"90°", "45°", "0°"}));
        QVERIFY(window->menuItem("mnuSelectProbe")->isEnabled());
        QVERIFY(window->menuItem("mnuProbe")->isEnabled());
        // menuItem gives null for an item this model lacks. The Pramo window has neither probe
        // calibration nor the stream items.
        QVERIFY(!window->menuItem("mnuCalibrateProbe"));
        QVERIFY(!window->menuItem("mnuAttivaFlusso"));
    }

    void epsilonItemsKeepMarkAndLetterTogether_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("letter");
        // Each item is tied to its letter: mnu0 to A, mnu45 to B, mnu90 to C.
        QTest::newRow("45") << "mnu45"
                            << "B";
        QTest::newRow("90") << "mnu90"
                            << "C";
        QTest::newRow("0") << "mnu0"
                           << "A";
    }
    void epsilonItemsKeepMarkAndLetterTogether()
    {
        QFETCH(QString, item);
        QFETCH(QString, letter);
        // Without this, the mnu0 row would only keep the load default and would prove nothing.
        window->menuItem("mnu90")->trigger();  // start away from the default
        window->menuItem(item)->trigger();
        QCOMPARE(window->EpsilonLetter(), letter);
        // Exactly one item is checked, and it is the one triggered last.
        for (const char* each : {"mnu0", "mnu45", "mnu90"})
            QCOMPARE(checked(each), item == each);
        openShown();
        // The letter reaches the arm in the poll that the open makes.
        QCOMPARE(QString::fromStdString(arm().polls.back().epsilon), letter);
    }

    void pollCarriesSphereAndPointTipOffsets()
    {
        window->Command1_Click();
        // The only poll is the one Command1_Click makes itself.
        QCOMPARE(arm().polls.size(), size_t(1));  // the test tick
        const FakeArm::Poll& poll = arm().polls[0];
        // x, y, z and r are the first row's X, Y, Z and R, not arm readings.
        QCOMPARE(poll.x, 1.0);
        QCOMPARE(poll.y, 2.0);
        QCOMPARE(poll.z, 60.0);
        QCOMPARE(poll.r, 1.5);
        QCOMPARE(QString::fromStdString(poll.epsilon), QString("A"));
        QCOMPARE(poll.xp, std::optional<double>(0.5));
        QCOMPARE(poll.yp, std::optional<double>(-0.75));
        QCOMPARE(poll.zp, std::optional<double>(72.0));
    }

    void displayShowsTwoDecimalsOfTheChosenEnd_data()
    {
        QTest::addColumn<bool>("pointEnd");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("current");
        QTest::addColumn<QStringList>("latched");
        // Rounding to two decimals: 0.004 gives "0.00", 1234.567 gives "1234.57", -0.999 gives
        // "-1.00" and 0.006 gives "0.01".
        const QStringList sphere{"2.50", "-0.50", "0.00"};
        const QStringList point{"1234.57", "-1.00", "0.01"};
        // Point code 1 leaves Text 5–7 empty. Code 2 copies the shown values into them.
        QTest::newRow("sphere, current") << false << 1 << sphere << QStringList{"", "", ""};
        QTest::newRow("sphere, latched") << false << 2 << sphere << sphere;
        QTest::newRow("point, current") << true << 1 << point << QStringList{"", "", ""};
        QTest::newRow("point, latched") << true << 2 << point << point;
    }
    void displayShowsTwoDecimalsOfTheChosenEnd()
    {
        QFETCH(bool, pointEnd);
        QFETCH(int, code);
        QFETCH(QStringList, current);
        QFETCH(QStringList, latched);
        window->menuItem(pointEnd ? "mnuEndPoint" : "mnuEndSphere")->trigger();
        QCOMPARE(window->PointEnd(), pointEnd);
        QCOMPARE(checked("mnuEndPoint"), pointEnd);
        QCOMPARE(checked("mnuEndSphere"), !pointEnd);
        // coo1 and coo2 differ, so the row shows which one the chosen end displays: coo1 for the
        // sphere end, coo2 for the point end.
        arm().coo1 = {2.5, -0.5, 0.004};
        arm().coo2 = {1234.567, -0.999, 0.006};
        openShown();
        arm().nextCodPoint = int16_t(code);
        tick();
        QCOMPARE((QStringList{text(1), text(2), text(3)}), current);
        QCOMPARE((QStringList{text(5), text(6), text(7)}), latched);
    }

    void lampsShowButtonsAndFiveZeroReferences()
    {
        openShown();
        arm().button1 = true;
        arm().button3 = true;
        // Only axes 1–5 are asked (see zeroQueries), and they light Shape4(0)–Shape4(4). The sixth
        // lamp stays hidden and is never written.
        arm().zeroed = {false, true, false, true, false, true, true};
        arm().zeroQueries.clear();
        tick();  // a five-axis driver raises 438 if asked for temperatures, angles or bands
        QCOMPARE(arm().zeroQueries, (std::vector<int16_t>{1, 2, 3, 4, 5}));
        // Button lamps: button 1 and button 3 are set and show green, button 2 is left unset and
        // shows red.
        QCOMPARE(window->ButtonShape(1)->FillColor(), Green);
        QCOMPARE(window->ButtonShape(2)->FillColor(), Red);
        QCOMPARE(window->ButtonShape(3)->FillColor(), Green);
        const QColor expected[] = {Green, Red, Green, Red, Green};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(window->Shape4(i)->FillColor(), expected[i]);
        QVERIFY(window->Shape4(5)->isHidden());
        QCOMPARE(window->Shape4(5)->FillColor(), Red);  // never written
        for (int i = 0; i < 6; ++i)
            QVERIFY(window->Shape5(i)->isHidden());
        QVERIFY(window->Text(8)->isHidden());
        QVERIFY(window->Text(9)->isHidden());
    }

    void serverEventsChangeNothing()
    {
        // Pramo ignores both server events: mouse mode stays off, and probe code 6 does not
        // replace probe 2 (Z stays at the first row's 60).
        emit window->ServerTCP()->StartMouseMode();
        QVERIFY(!window->MouseMode());
        int16_t code = 6;
        emit window->ServerTCP()->NewActiveProbe(code);
        QCOMPARE(orvix::ActiveProbeId, 2);
        QCOMPARE(window->ActiveProbeZ(), 60.0);
    }

    void failedTickShowsOneBalloonAndStopsTheTimer()
    {
        openShown();
        // The next tick finds the arm unconnected. It shows one error balloon with icon 3, sets
        // the not-connected tip, stops the timer and closes the link once.
        arm().connected = false;
        tick();
        QCOMPARE(window->TrayIcon()->LastBalloon().title, QString("Kelmo Pramo arm"));
        QCOMPARE(window->TrayIcon()->LastBalloon().text, QString("Impossible to connect the arm!"));
        QCOMPARE(window->TrayIcon()->LastBalloon().icon, 3);
        QCOMPARE(window->TrayIcon()->ToolTip(), QString("Orvix - Arm not connected"));
        QVERIFY(!window->Timer1().isActive());
        QCOMPARE(arm().closes, 1);
    }

    void choicesSurviveClosingAndReopening()
    {
        window->menuItem("mnu45")->trigger();
        window->menuItem("mnuEndPoint")->trigger();
        // Open, close and open again. The epsilon and end choices outlive the link, and the reopen
        // poll carries B.
        window->Command1_Click();
        window->Command2_Click();
        window->Command1_Click();
        QCOMPARE(window->EpsilonLetter(), QString("B"));
        QVERIFY(window->PointEnd());
        QCOMPARE(QString::fromStdString(arm().polls.back().epsilon), QString("B"));
    }
};

QTEST_MAIN(FrmPramoTest)
#include "tst_frm_pramo.moc"
