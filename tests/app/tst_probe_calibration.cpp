// The probe calibration: the settings dialog, the calibration dialog over a scripted driver, the
// routine that runs both, and the main windows' "Calibrate active probe".
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "AppFixtures.h"
#include "ArmFixtures.h"
#include "DataServerFixtures.h"
#include "SyntheticTouches.h"
#include "WindowWorld.h"
#include "arm/CWexor.h"
#include "calibration/CalibrateActiveProbe.h"
#include "calibration/frmImpCalibProbe.h"
#include "calibration/frmProbeCalibration.h"
#include "desktop/MouseAPI.h"
#include "desktop/Sound.h"
#include "kinematics/CMath.h"
#include "kinematics/CMathModel.h"
#include "kit/MsgBox.h"
#include "probes/clsTastatore.h"
#include "settings/Module1.h"
#include "text/NumberText.h"
#include "windows/CTrayIcon.h"
#include "windows/frmTuvik.h"
#include "windows/frmWexor.h"

using namespace orvix;
using orvix::test::FakeArm;
using orvix::test::LoadedWindow;
using orvix::test::WindowWorld;

namespace {

// One row of table Tastatore in the column order that reshaped declares below: IdTastatore 3,
// Codice 7, the description, X 1.5, Y -2.25, Z 80, R 3, XP, YP, ZP 0 and type "T". callerParams
// repeats these values, and ActiveProbeId is set to this id.
const QVariantList FirstProbe{3, 7, "BALL 6", 1.5, -2.25, 80.0, 3.0, 0.0, 0.0, 0.0, "T"};

// A window that calls the calibration.
class Caller : public QWidget, public CalibrationCaller {
public:
    // Dialogs opened for this caller are parented to it; settingsCancelledOrArmNotConnected checks
    // that the settings dialog's parent widget is this widget.
    QWidget* callerWindow() override { return this; }
};

// One box as a hook saw it. Questions are recorded here too, so the tests that count only warnings
// filter them out by their text.
struct Message {
    QString text;
    QMessageBox::Icon icon;
    QString title;
};

// A number as the question writes it, with the system's decimal separator.
QString systemNumber(const char* text)
{
    // With "," as the separator, "-2.500" becomes "-2,500", so an expected question matches
    // whatever separator SetDecimalSeparator chose for the run.
    return QString::fromLatin1(text).replace(QLatin1Char('.'), DecimalSeparator());
}

// A scripted arm whose calibration is the Wexor driver's own: each point the dialog stores holds
// the next of the poses (round after round) and the probe of the poll that took it. The driver's
// model files, of an arm with fine encoders, are written into `folder`.
class CalibratingArm : public FakeArm {
public:
    using Counts = test::SyntheticTouches::Counts;

    // The settings, with the synthetic touches' pulse counts, and the arm's calibration are
    // written into the folder before the real CWexor is initialised on the shared model_.
    explicit CalibratingArm(const QString& folder) : FakeArm("Wexor", 6)
    {
        test::writeSettings(folder.toStdString(), "Wexor", test::sixAxisSettings(test::SyntheticTouches::Pulses));
        test::writeCalibration(folder.toStdString(), "Wexor", test::SyntheticTouches::arm());
        wexor_->Init(1, std::make_shared<CMath>(), model_);
    }
    // The poses of the next points, from the first.
    void setPoses(std::vector<Counts> poses)
    {
        // Restarting at 0 makes the next stored point take the first of the new poses.
        poses_ = std::move(poses);
        next_ = 0;
    }

    // The fake records the point first, so its last poll holds this tick's probe. The model then
    // gets the encoder counts of pose next_ modulo the pose count, so one pose is repeated for
    // every point, as when the arm is held still. It also gets that poll's probe, and then the
    // driver stores the point. setPoses must have given at least one pose.
    void MemoCalibPoint() override
    {
        FakeArm::MemoCalibPoint();
        const Counts& pose = poses_.at(next_++ % poses_.size());
        // Axes are numbered 1 to 6 in the model and 0 to 5 in a pose, hence i - 1.
        for (int16_t i = 1; i <= 6; ++i)
            model_->setImpulsi(i, pose[static_cast<size_t>(i - 1)]);
        const Poll& poll = polls.back();
        model_->setProbeX(1, poll.x);
        model_->setProbeY(1, poll.y);
        model_->setProbeZ(1, poll.z);
        // The poll carries a radius and the model a diameter: a radius of 1.5 is stored as 3.
        model_->setDiamProbe(1, 2 * poll.r);
        wexor_->MemoCalibPoint();
    }
    // Both the fake and the driver drop the point, so the driver keeps the same count as the fake
    // and the dialog.
    void EraseLastCalibMemoPoint() override
    {
        FakeArm::EraseLastCalibMemoPoint();
        wexor_->EraseLastCalibMemoPoint();
    }
    // Erasing all likewise goes to both, so a later search sees only points collected afterwards.
    void EraseCalibMemoPoints() override
    {
        FakeArm::EraseCalibMemoPoints();
        wexor_->EraseCalibMemoPoints();
    }
    // The search is recorded with the sphere flag, the diameter and the number of points held. The
    // driver then computes it, and its deviation and offsets are passed back unchanged.
    double ProbeCalibration(bool Sphere, double& newProbeX, double& newProbeY, double& newProbeZ,
                            double diamSphere) override
    {
        searches.push_back({Sphere, diamSphere, calibPoints.size()});
        return wexor_->ProbeCalibration(Sphere, newProbeX, newProbeY, newProbeZ, diamSphere);
    }

private:
    // Handed to the driver by Init and filled point by point in MemoCalibPoint.
    std::shared_ptr<CMathModel> model_ = std::make_shared<CMathModel>();
    std::shared_ptr<CWexor> wexor_ = std::make_shared<CWexor>();
    std::vector<Counts> poses_;
    size_t next_ = 0;
};

// Watches for modal dialogs; the watches still waiting end with it.
std::unique_ptr<QObject> watches;

// Runs `act` on the modal dialog of type D once it is shown and `ready` holds.
template <class D>
void onModal(std::function<bool(D&)> ready, std::function<void(D&)> act)
{
    // The timer is parented to `watches`, so resetting `watches` deletes every watch still
    // waiting. It fires every 5 ms, also inside the nested event loop of a modal exec. That is how
    // the test reaches a dialog that blocks the call that showed it.
    auto* poll = new QTimer(watches.get());
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, ready, act] {
        // Another dialog type, a hidden dialog or one whose `ready` is still false leaves the
        // watch waiting for the next timeout. With D = QDialog, any dialog matches.
        auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || !ready(*dialog))
            return;
        // The watch is stopped before `act` runs, so a click that opens another modal loop cannot
        // fire it a second time. deleteLater frees it once control is back in the event loop.
        poll->stop();
        poll->deleteLater();
        act(*dialog);
    });
    poll->start();
}

template <class D>
void onModal(std::function<void(D&)> act)
{
    // This form acts as soon as a visible dialog of type D is the active modal widget.
    onModal<D>([](D&) { return true; }, std::move(act));
}

}  // namespace

class ProbeCalibrationTest : public QObject {
    Q_OBJECT

private:
    // Each test gets a fresh world. Tests that build their own LoadedWindow drop it with cleanup()
    // first and rebuild it with init() at the end, so the framework's cleanup finds one.
    std::unique_ptr<WindowWorld> world;
    std::unique_ptr<Caller> caller;
    // Every box and every question, in the order shown.
    std::vector<Message> messages;
    std::vector<QString> questions;
    std::vector<QString> sounds;
    // The question hook's answer; init sets it back to Yes.
    bool answerYes = true;

    FakeArm& arm() { return world->arm(); }

    // The caller's parameters for a calibration dialog.
    void callerParams(const QString& procedure, double diameter)
    {
        // The keys frmProbeCalibration reads. The probe values are FirstProbe's, so each poll can
        // be checked against 1.5, -2.25, 80, 3 and "T".
        caller->cParams = NewCollection({{"Tipo Procedura", procedure},
                                         {"Diametro Sfera", diameter},
                                         {"ProbeX", 1.5},
                                         {"ProbeY", -2.25},
                                         {"ProbeZ", 80.0},
                                         {"ProbeR", 3.0},
                                         {"ProbeType", "T"}});
    }
    // Form_Load runs here. It erases the arm's points and leaves only RcLoad = 0 in the dialog's
    // parameters. It does not start the timer, so the tests drive the ticks by hand.
    std::unique_ptr<frmProbeCalibration> loadedCalibration(const QString& procedure = "SFERA", double diameter = 25.4)
    {
        callerParams(procedure, diameter);
        auto dialog = std::make_unique<frmProbeCalibration>(*caller);
        dialog->Form_Load();
        return dialog;
    }
    // `n` ticks, each with a poll that reports `code`.
    void ticks(frmProbeCalibration& dialog, int n, int16_t code)
    {
        // Timer1_Timer is called directly, n times, without waiting for the 10 ms timer. Each call
        // polls the fake once, and the fake reports the code set here.
        arm().nextCodPoint = code;
        for (int i = 0; i < n; ++i)
            dialog.Timer1_Timer();
    }
    // A null collection gives {"nothing"}, so a comparison fails with a readable list instead of
    // dereferencing null.
    static QStringList keys(const CollectionRef& params) { return params ? params->Keys() : QStringList{"nothing"}; }
    // X of the first row of the probe database `file`, as another program reads it; NaN without one.
    static double storedX(const QString& file)
    {
        // The database and the query live in the inner block because they must be destroyed before
        // removeDatabase drops the "check" connection, which every reader in this test reuses. The
        // result stays NaN if the file does not open, the query fails or the table has no row.
        double x = std::nan("");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
            db.setDatabaseName(file);
            QSqlQuery q(db);
            if (db.open() && q.exec("SELECT X FROM Tastatore ORDER BY IdTastatore") && q.next())
                x = q.value(0).toDouble();
        }
        QSqlDatabase::removeDatabase("check");
        return x;
    }

    // The body of aHeldMouseButtonIsLetGoWhenTheCalibrationStopsThePoll on the window W.
    template <class W>
    void calibrationWithAHeldButton()
    {
        // cleanup() drops the test's own world because LoadedWindow builds its own; init() at the
        // end rebuilds it. A free loopback port lets the window's TCP server listen without
        // clashing.
        QFETCH(QString, model);
        QFETCH(bool, answers);
        cleanup();
        TcpLocalPort = apptest::freeLoopbackPort();
        std::vector<uint32_t> buttons;  // the button transitions sent to the desktop
        // The destructor removes the recording sink on every way out of the function, including a
        // failed QCOMPARE that returns early.
        struct RestoreDesktop {
            ~RestoreDesktop() { setMouseEventSink({}); }
        } restore;
        // Moves are skipped, so `buttons` holds only presses and releases, in the order they were
        // sent.
        setMouseEventSink([&](uint32_t flags, int32_t, int32_t) {
            if (flags != MouseEventFlags::Move)
                buttons.push_back(flags);
        });
        {
            // The window lives in this block, so it is destroyed before init() builds a new world.
            LoadedWindow<W> loaded(model.toStdString(), 6, {FirstProbe});
            W& window = *loaded.window;
            FakeArm& fake = loaded.world.arm();
            window.Command1_Click();
            const std::unique_ptr<apptest::TcpClient> client = apptest::connectClient(*window.ServerTCP());
            QVERIFY(client);
            // With mouse mode on, arm button 2 held and data received, one tick presses the
            // desktop's left button.
            window.clsServerTCP_StartMouseMode();
            fake.button2 = true;
            fake.dataReceive = true;
            window.Timer1_Timer();
            QCOMPARE(buttons, std::vector<uint32_t>{MouseEventFlags::LeftDown});
            buttons.clear();

            // Stays {99} if the settings dialog never shows, so the comparison below fails on a
            // value that says so.
            std::vector<uint32_t> whileShown{99};  // 99: the settings did not show
            // When answers is false the fake is not connected, and "OK" in the settings leads to
            // "Arm not connected!".
            fake.connected = answers;
            onModal<frmImpCalibProbe>([&](frmImpCalibProbe& d) {
                // This is the record at the moment the settings dialog is shown: the left button
                // must already have been let go by then.
                whileShown = buttons;
                if (answers)
                    d.cmdCancel()->click();
                else
                    d.cmdOK()->click();
            });
            window.mnuCalibrateProbe_Click();
            QCOMPARE(whileShown, std::vector<uint32_t>{MouseEventFlags::LeftUp});
            // The window no longer counts the button as held, but mouse mode stays on.
            QVERIFY(!window.LeftButtonDown());
            QVERIFY(window.MouseMode());
            if (answers) {
                QVERIFY(messages.empty());
                fake.dataReceive = true;
                // Button 2 is still held on the fake, so the first tick after the cancel presses
                // the left button again and the client stays connected.
                window.Timer1_Timer();
                QCOMPARE(buttons, std::vector<uint32_t>({MouseEventFlags::LeftUp, MouseEventFlags::LeftDown}));
                QVERIFY(client->connected());
            } else {
                // The only box is the arm error. The tray then shows the lost-link state: balloon,
                // tip and icon file, the link is closed once and the poll is stopped.
                QCOMPARE(messages.size(), size_t(1));
                QCOMPARE(messages[0].text, QString("Arm not connected!"));
                const CTrayIcon& tray = *window.TrayIcon();
                QCOMPARE(tray.LastBalloon().text, QString("Impossible to connect the arm!"));
                QCOMPARE(tray.LastBalloon().icon, 3);
                QCOMPARE(tray.ToolTip(), QString("Orvix - Arm not connected"));
                QCOMPARE(tray.IconFile(), loaded.world.folder() + "/Disconnected.ico");
                QCOMPARE(fake.closes, 1);
                QVERIFY(!window.Timer1().isActive());
                // Only frmTuvik has the watchdog Timer2; for frmWexor this check is not compiled.
                if constexpr (std::is_same_v<W, frmTuvik>)
                    QVERIFY(!window.Timer2().isActive());
                // QTRY, because the client notices the closed connection only through the event
                // loop.
                QTRY_VERIFY(!client->connected());
                QCOMPARE(buttons, std::vector<uint32_t>{MouseEventFlags::LeftUp});

                // "Open Connection" opens the link again, and the arm button still held presses the
                // left button anew.
                fake.connected = true;
                window.Command1_Click();
                // This is the second open: the first was Command1_Click at the start.
                QCOMPARE(fake.opens, 2);
                QCOMPARE(tray.ToolTip(), QString("Orvix - Arm connected"));
                QVERIFY(window.Timer1().isActive());
                fake.dataReceive = true;
                window.Timer1_Timer();
                QCOMPARE(buttons, std::vector<uint32_t>({MouseEventFlags::LeftUp, MouseEventFlags::LeftDown}));
            }
        }
        init();
    }

private slots:
    // The hooks stand in for the real boxes, questions and sounds for the whole run, so nothing
    // waits for a click and each call is recorded. A question goes into both lists and is answered
    // with answerYes.
    void initTestCase()
    {
        setMsgBoxHook([this](const QString& text, QMessageBox::Icon icon, const QString& title) {
            messages.push_back({text, icon, title});
        });
        setQuestionHook([this](const QString& text, QMessageBox::Icon icon, const QString& title) {
            questions.push_back(text);
            messages.push_back({text, icon, title});
            return answerYes;
        });
        setSoundHook([this](const QString& path, int32_t flags) {
            // Every sound must be played with SND_ASYNC.
            QCOMPARE(flags, SND_ASYNC);
            sounds.push_back(path);
        });
    }
    // Deleting `watches` stops any watch a test left waiting before the hooks are removed.
    void cleanupTestCase()
    {
        watches.reset();
        setMsgBoxHook({});
        setQuestionHook({});
        setSoundHook({});
    }
    void init()
    {
        // Created here if none exists yet; cleanup replaces it, and cleanupTestCase resets it.
        if (!watches)
            watches = std::make_unique<QObject>();
        world = std::make_unique<WindowWorld>("Wexor", 6, std::vector<QVariantList>{FirstProbe});
        caller = std::make_unique<Caller>();
        messages.clear();
        questions.clear();
        sounds.clear();
        answerYes = true;
        // The active probe is FirstProbe's id, 3.
        ActiveProbeId = 3;
    }
    void cleanup()
    {
        // Clears any decimal separator a test set.
        SetDecimalSeparator(QString());
        // A new parent deletes the watches a test left behind, so they cannot act on the next
        // test's dialogs.
        watches = std::make_unique<QObject>();
        caller.reset();
        world.reset();
    }

    // In the rows, "as loaded" keeps the 20 the dialog loads, a cancel after typing 25.4 still
    // reports 20, and a cancelled cone reports 0.
    void settingsDialogReportsItsChoice_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("cone");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("rc");
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<double>("diameter");
        QTest::newRow("sphere") << "25.4" << false << true << 0 << "SFERA" << 25.4;
        QTest::newRow("sphere, comma system") << "25,4" << false << true << 0 << "SFERA" << 25.4;
        QTest::newRow("as loaded") << "" << false << true << 0 << "SFERA" << 20.0;
        QTest::newRow("cancelled") << "25.4" << false << false << 1 << "SFERA" << 20.0;
        // The disabled box's number is taken by "OK" also for the cone (it is not used).
        QTest::newRow("cone") << "" << true << true << 0 << "CONO" << 20.0;
        QTest::newRow("cone, cancelled") << "" << true << false << 1 << "CONO" << 0.0;
    }
    void settingsDialogReportsItsChoice()
    {
        QFETCH(QString, typed);
        QFETCH(bool, cone);
        QFETCH(bool, ok);
        // Only the comma row changes the separator, so "25,4" is read as 25.4.
        if (typed.contains(','))
            SetDecimalSeparator(",");  // typed with the system's separator
        frmImpCalibProbe dialog(*caller);
        // The dialog starts from an empty collection, and Form_Load leaves only RcLoad = 0 in it.
        caller->cParams = NewCollection();
        dialog.Form_Load();
        QCOMPARE(keys(dialog.cParams), QStringList{"RcLoad"});
        QCOMPARE(dialog.cParams->Item("RcLoad").toInt(), 0);
        QCOMPARE(dialog.txtdiamSphere()->text(), QString("20"));
        QVERIFY(dialog.OptSphere()->isChecked());
        if (!typed.isEmpty())
            dialog.txtdiamSphere()->setText(typed);
        if (cone) {
            dialog.optCone_Click();
            QVERIFY(!dialog.txtdiamSphere()->isEnabled());
            QVERIFY(!dialog.OptSphere()->isChecked() && dialog.optCone()->isChecked());
        }
        if (ok)
            dialog.cmdOK_Click();
        else
            dialog.cmdCancel_Click();
        // OK and Cancel both leave the same three keys, in this order. Only Rc tells them apart: 0
        // for OK, 1 for Cancel.
        QCOMPARE(keys(dialog.cParams), QStringList({"Rc", "Tipo Procedura", "Diametro Sfera"}));
        QTEST(dialog.cParams->Item("Rc").toInt(), "rc");
        QTEST(dialog.cParams->Item("Tipo Procedura").toString(), "procedure");
        QTEST(dialog.cParams->Item("Diametro Sfera").toDouble(), "diameter");
        // Ending the dialog hides and disables it. The parameters stay readable until Form_Unload
        // clears them.
        QVERIFY(!dialog.isVisible() && !dialog.isEnabled());
        QVERIFY(messages.empty());
        dialog.Form_Unload();
        QVERIFY(!dialog.cParams);
    }

    // The rows are text that is no number, tried with OK and by switching back to Sphere from
    // Cone. "12mm" is refused even though it starts with digits, and blanks count as no number.
    void aDiameterThatIsNoNumberIsRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("bySphere");
        QTest::newRow("empty, OK") << "" << false;
        QTest::newRow("word, OK") << "big" << false;
        QTest::newRow("blanks, OK") << "  " << false;
        QTest::newRow("empty, Sphere") << "" << true;
        QTest::newRow("word, Sphere") << "12mm" << true;
    }
    void aDiameterThatIsNoNumberIsRefused()
    {
        QFETCH(QString, typed);
        QFETCH(bool, bySphere);
        frmImpCalibProbe dialog(*caller);
        caller->cParams = NewCollection();
        dialog.Form_Load();
        // The dialog is shown and active so that the focus can be checked after the warning.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // The cone is chosen first so that clicking Sphere is a switch back, which is when the
        // box's text is checked.
        if (bySphere)
            dialog.optCone_Click();
        dialog.txtdiamSphere()->setText(typed);
        if (bySphere) {
            dialog.OptSphere_Click();
            QVERIFY(dialog.OptSphere()->isChecked() && dialog.txtdiamSphere()->isEnabled());
        } else {
            dialog.cmdOK_Click();
        }
        QCOMPARE(messages.size(), size_t(1));
        QCOMPARE(messages[0].text, QString("Enter a valid diameter!"));
        QCOMPARE(messages[0].icon, QMessageBox::Warning);
        QCOMPARE(messages[0].title, QString("Orvix"));
        // Still only RcLoad: refusing the diameter does not end the dialog.
        QCOMPARE(keys(dialog.cParams), QStringList{"RcLoad"});  // not ended
        QVERIFY(dialog.isVisible());
        // The warning sends the focus back to the diameter box. QTRY, because focus changes arrive
        // through events.
        QTRY_COMPARE(QApplication::focusWidget(), dialog.txtdiamSphere());
        // A number then: Sphere keeps the diameter, OK ends with it.
        dialog.txtdiamSphere()->setText("12.5");
        dialog.cmdOK_Click();
        QCOMPARE(dialog.cParams->Item("Rc").toInt(), 0);
        QCOMPARE(dialog.cParams->Item("Tipo Procedura").toString(), QString("SFERA"));
        QCOMPARE(dialog.cParams->Item("Diametro Sfera").toDouble(), 12.5);
    }

    // Like the program's other dialogs, the settings dialog has no default button: Return and
    // Enter press nothing, wherever the focus is; "OK" ends it when clicked.
    void returnPressesNoButtonInTheSettingsDialog()
    {
        // Each of the four widgets takes the focus in turn and gets both Return and Enter. The
        // dialog must stay shown each time, with only RcLoad in its parameters.
        frmImpCalibProbe dialog(*caller);
        caller->cParams = NewCollection();
        dialog.Form_Load();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        for (QWidget* focus : std::initializer_list<QWidget*>{dialog.txtdiamSphere(), dialog.cmdOK(),
                                                              dialog.cmdCancel(), dialog.OptSphere()}) {
            focus->setFocus(Qt::TabFocusReason);
            QCOMPARE(QApplication::focusWidget(), focus);
            QTest::keyClick(focus, Qt::Key_Return);
            QTest::keyClick(focus, Qt::Key_Enter);
            QVERIFY2(dialog.isVisible(), qPrintable(focus->objectName()));
            QCOMPARE(keys(dialog.cParams), QStringList{"RcLoad"});
        }
        // Neither button is the default, which is why the keys pressed nothing.
        QVERIFY(!dialog.cmdOK()->isDefault() && !dialog.cmdCancel()->isDefault());
        QVERIFY(messages.empty());
        // A real mouse click on OK ends the dialog with the diameter it loaded, 20.
        QTest::mouseClick(dialog.cmdOK(), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(keys(dialog.cParams), QStringList({"Rc", "Tipo Procedura", "Diametro Sfera"}));
        QCOMPARE(dialog.cParams->Item("Rc").toInt(), 0);
        QCOMPARE(dialog.cParams->Item("Diametro Sfera").toDouble(), 20.0);
    }

    // The box puts a blank where a minus sign would go: 25.4 shows " 25.4", 20.0 shows " 20" and
    // -3.5 shows "-3.5". A cone shows "---" whatever the diameter.
    void calibrationDialogLoads_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<double>("diameter");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("box");
        QTest::newRow("sphere") << "SFERA" << 25.4 << "SPHERE"
                                << " 25.4";
        QTest::newRow("sphere of 20") << "SFERA" << 20.0 << "SPHERE"
                                      << " 20";
        QTest::newRow("negative") << "SFERA" << -3.5 << "SPHERE"
                                  << "-3.5";
        QTest::newRow("cone") << "CONO" << 20.0 << "CONE"
                              << "---";
    }
    void calibrationDialogLoads()
    {
        QFETCH(QString, procedure);
        QFETCH(double, diameter);
        // Two points left over from before show that loading erases them, with exactly one
        // erase-all call.
        arm().calibPoints = {1, 2};
        auto dialog = loadedCalibration(procedure, diameter);
        QTEST(dialog->Label1()->text(), "label");
        QTEST(dialog->txtdiamSphere()->text(), "box");
        QCOMPARE(dialog->lblContatore()->text(), QString("0"));
        QCOMPARE(arm().eraseAllCalls, 1);
        QVERIFY(arm().calibPoints.empty());
        QCOMPARE(keys(dialog->cParams), QStringList{"RcLoad"});
        QCOMPARE(dialog->cParams->Item("RcLoad").toInt(), 0);
        // Loading leaves the 10 ms timer stopped; the tests that need it running call
        // Form_Activate.
        QVERIFY(!dialog->Timer1().isActive());
        QCOMPARE(dialog->Timer1().interval(), 10);
        dialog->Form_Unload();
        QVERIFY(!dialog->cParams);
    }

    // In the rows, current points store nothing. Latched points store one per tick and sound only
    // when ButtonSounds is on. Stream points store silently. A poll that fails with result 5
    // stores nothing.
    void ticksStoreLatchedAndStreamPoints_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int16_t>("pollResult");
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("soundsOn");
        QTest::addColumn<int>("sounded");
        QTest::newRow("current") << 1 << int16_t(0) << 0 << true << 0;
        QTest::newRow("latched") << 2 << int16_t(0) << 3 << true << 3;
        QTest::newRow("latched, sounds off") << 2 << int16_t(0) << 3 << false << 0;
        QTest::newRow("stream") << 3 << int16_t(0) << 3 << true << 0;
        QTest::newRow("failed poll") << 2 << int16_t(5) << 0 << true << 0;
    }
    void ticksStoreLatchedAndStreamPoints()
    {
        QFETCH(int, code);
        QFETCH(int16_t, pollResult);
        QFETCH(bool, soundsOn);
        ButtonSounds = soundsOn;
        auto dialog = loadedCalibration();
        arm().pollResult = pollResult;
        // Button 3 is pressed only in the failed-poll row, so a count of 0 there also shows that
        // the button is not read after a failed poll.
        arm().button3 = pollResult != 0;  // not looked at after a failed poll
        ticks(*dialog, 3, int16_t(code));
        QTEST(dialog->Count(), "stored");
        QTEST(int(arm().calibPoints.size()), "stored");
        QTEST(int(sounds.size()), "sounded");
        for (const QString& sound : sounds)
            QCOMPARE(sound, world->folder() + "/button1.wav");
        // The counter label always shows Count().
        QCOMPARE(dialog->lblContatore()->text(), QString::number(dialog->Count()));
        QCOMPARE(arm().eraseLastCalls, 0);
        // Each poll with the probe of the parameters and the three point-probe offsets as 0.
        QCOMPARE(arm().polls.size(), size_t(3));
        // This is the last of the three polls. Each poll uses cParams's probe, and 0 for each
        // point-probe offset.
        const FakeArm::Poll& poll = arm().polls.back();
        QCOMPARE(poll.x, 1.5);
        QCOMPARE(poll.y, -2.25);
        QCOMPARE(poll.z, 80.0);
        QCOMPARE(poll.r, 3.0);
        QCOMPARE(poll.epsilon, std::string("T"));
        QVERIFY(poll.xp == 0.0 && poll.yp == 0.0 && poll.zp == 0.0);
    }

    // 5003 latched ticks store 5000 points. The three ticks over the limit are dropped but still
    // play the sound. After one erase, two more latched ticks store one point and drop the other,
    // back at 5000.
    void atMostFiveThousandPointsAreStored()
    {
        ButtonSounds = true;
        auto dialog = loadedCalibration();
        ticks(*dialog, 5003, CodPointLatched);
        QCOMPARE(dialog->Count(), 5000);
        QCOMPARE(sounds.size(), size_t(5003));  // the latch sounds also when nothing is stored
        QCOMPARE(arm().calibPoints.size(), size_t(5000));
        QCOMPARE(dialog->lblContatore()->text(), QString("5000"));
        dialog->cmdEraseLast_Click();
        ticks(*dialog, 2, CodPointLatched);
        QCOMPARE(dialog->Count(), 5000);
    }

    // Six latched points come first. Button 3 held through 50 ticks erases only one, 6 to 5. Each
    // of the three release-and-press cycles erases one more, 5 to 2, so the erase acts on the
    // press, not while the button is held.
    void armButton3ErasesOnePointPerPress()
    {
        auto dialog = loadedCalibration();
        ticks(*dialog, 6, CodPointLatched);
        arm().button3 = true;
        ticks(*dialog, 50, CodPointCurrent);  // held for half a second
        QCOMPARE(dialog->Count(), 5);
        for (int press = 0; press < 3; ++press) {
            arm().button3 = false;
            ticks(*dialog, 2, CodPointCurrent);
            arm().button3 = true;
            ticks(*dialog, 2, CodPointCurrent);
        }
        QCOMPARE(dialog->Count(), 2);
        QCOMPARE(arm().calibPoints.size(), size_t(2));
        QCOMPARE(dialog->lblContatore()->text(), QString("2"));
    }

    // Erasing the last point at 0 still calls the arm once, but the count does not go below 0.
    // After that, four latched points go to 3, and erase-all goes to 0.
    void erasingPoints()
    {
        auto dialog = loadedCalibration();
        dialog->cmdEraseLast_Click();  // at 0: asked all the same, the count stays
        QCOMPARE(arm().eraseLastCalls, 1);
        QCOMPARE(dialog->Count(), 0);
        QCOMPARE(dialog->lblContatore()->text(), QString("0"));
        ticks(*dialog, 4, CodPointLatched);
        dialog->cmdEraseLast_Click();
        QCOMPARE(dialog->Count(), 3);
        QCOMPARE(dialog->lblContatore()->text(), QString("3"));
        dialog->cmdEraseAll_Click();
        QCOMPARE(dialog->Count(), 0);
        QCOMPARE(dialog->lblContatore()->text(), QString("0"));
        QVERIFY(arm().calibPoints.empty());
        QCOMPARE(arm().eraseAllCalls, 2);  // the load's and this one
    }

    // Both separators are tried, because the question's numbers must use the system's separator.
    void calibrateNeedsTenPoints_data()
    {
        QTest::addColumn<QString>("separator");
        QTest::newRow("point") << ".";
        QTest::newRow("comma") << ",";
    }
    void calibrateNeedsTenPoints()
    {
        QFETCH(QString, separator);
        SetDecimalSeparator(separator);
        auto dialog = loadedCalibration();
        // Form_Activate starts the timer, which must still be running after the refusal below.
        dialog->Form_Activate();
        // Nine points, one short of the ten that "Calibrate" needs, so the click only warns and
        // runs no search.
        ticks(*dialog, 9, CodPointLatched);
        dialog->cmdOK_Click();
        QCOMPARE(messages.size(), size_t(1));
        QCOMPARE(messages[0].text, QString("There are not enought measures"));
        QCOMPARE(messages[0].icon, QMessageBox::Warning);
        QCOMPARE(messages[0].title, QString("Orvix"));
        QVERIFY(arm().searches.empty());
        QVERIFY(dialog->Timer1().isActive());
        QCOMPARE(keys(dialog->cParams), QStringList{"RcLoad"});

        // The tenth point. The search now gets the sphere, the diameter 25.4 and 10 points.
        ticks(*dialog, 1, CodPointLatched);
        arm().searchDeviation = 0.0123;
        arm().searchOffsets = {1, -2.5, 30.25};
        dialog->cmdOK_Click();
        QCOMPARE(arm().searches.size(), size_t(1));
        QVERIFY(arm().searches[0].sphere);
        QCOMPARE(arm().searches[0].diameter, 25.4);
        QCOMPARE(arm().searches[0].points, size_t(10));
        QCOMPARE(questions.size(), size_t(1));
        // The deviation and the offsets are written with three decimals: 0.0123 gives 0.012, 1
        // gives 1.000, -2.5 gives -2.500 and 30.25 gives 30.250.
        QCOMPARE(questions[0], "Accept the calibration? - Error= " + systemNumber("0.012") +
                                   ", cooX= " + systemNumber("1.000") + ", cooY= " + systemNumber("-2.500") +
                                   ", cooZ= " + systemNumber("30.250"));
        QCOMPARE(messages.back().icon, QMessageBox::NoIcon);
        QCOMPARE(messages.back().title, QString("Orvix"));
        // Once the question is asked, the dialog collects no more and leaves no busy cursor
        // behind.
        QVERIFY(!dialog->Timer1().isActive());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void theAnswerEndsTheDialog_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("procedure");
        QTest::newRow("sphere, yes") << true << "SFERA";
        QTest::newRow("sphere, no") << false << "SFERA";
        QTest::newRow("cone, yes") << true << "CONO";
    }
    void theAnswerEndsTheDialog()
    {
        QFETCH(bool, yes);
        QFETCH(QString, procedure);
        // Twelve stream points, then "Calibrate". Rc is 0 for Yes and 1 for No, and the offsets
        // found are reported in both cases.
        answerYes = yes;
        auto dialog = loadedCalibration(procedure, 25.4);
        ticks(*dialog, 12, CodPointStream);
        arm().searchOffsets = {0.5, -0.25, 85.125};
        dialog->cmdOK_Click();
        // The cone's search gets no sphere and the diameter 0, whatever the settings held.
        QCOMPARE(arm().searches.at(0).sphere, procedure == "SFERA");
        QCOMPARE(arm().searches.at(0).diameter, procedure == "SFERA" ? 25.4 : 0.0);
        QCOMPARE(keys(dialog->cParams), QStringList({"Rc", "newProbeX", "newProbeY", "newProbeZ"}));
        QCOMPARE(dialog->cParams->Item("Rc").toInt(), yes ? 0 : 1);
        QCOMPARE(dialog->cParams->Item("newProbeX").toDouble(), 0.5);
        QCOMPARE(dialog->cParams->Item("newProbeY").toDouble(), -0.25);
        QCOMPARE(dialog->cParams->Item("newProbeZ").toDouble(), 85.125);
        QVERIFY(!dialog->isVisible() && !dialog->isEnabled());
    }

    // A tick or a search that raises a run-time error: the box says why and the dialog stays with
    // the points it holds. After a tick's error the arm is polled no more ("Cancel" ends the
    // dialog); after a search's error collecting goes on, as with too few points.
    void anErrorIsToldAndTheDialogStays_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("collecting");
        QTest::newRow("tick") << "tick"
                              << "The arm is no longer read for the calibration: Invalid procedure call or "
                                 "argument (The probe tip is out of range)"
                              << false;
        QTest::newRow("search") << "search"
                                << "The calibration was not computed: Division by zero" << true;
    }
    void anErrorIsToldAndTheDialogStays()
    {
        QFETCH(QString, where);
        auto dialog = loadedCalibration();
        dialog->Form_Activate();
        ticks(*dialog, 10, CodPointLatched);
        if (where == "tick") {
            // The thrown error's where text appears in parentheses after the error's own text,
            // behind the prefix "The arm is no longer read for the calibration: ".
            arm().duringPoll = [] { throw RunTimeError(err::InvalidCall).addWhere("The probe tip is out of range"); };
            ticks(*dialog, 1, CodPointLatched);
        } else {
            arm().duringSearch = [] { throw RunTimeError(err::DivisionByZero); };
            // A real click, so the search runs just as it does from the button.
            dialog->cmdOK()->click();
        }
        QFETCH(QString, message);
        QCOMPARE(messages.size(), size_t(1));
        QCOMPARE(messages[0].text, message);
        QCOMPARE(messages[0].icon, QMessageBox::Warning);
        QCOMPARE(messages[0].title, QString("Orvix"));
        QVERIFY(questions.empty());
        // The ten points are kept and the dialog has not ended: only RcLoad is present.
        QCOMPARE(dialog->Count(), 10);
        QCOMPARE(keys(dialog->cParams), QStringList{"RcLoad"});
        QTEST(dialog->Timer1().isActive(), "collecting");
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        // A tick after a tick's error polls no more; after a search's error it collects.
        arm().duringPoll = nullptr;
        arm().duringSearch = nullptr;
        // With both hooks cleared, one more tick shows whether the dialog still polls. After a
        // tick's error it does not, even though Timer1_Timer is called directly; after a search's
        // error it polls again.
        const size_t polls = arm().polls.size();
        ticks(*dialog, 1, CodPointLatched);
        QFETCH(bool, collecting);
        QCOMPARE(arm().polls.size(), polls + (collecting ? 1 : 0));
        QCOMPARE(messages.size(), size_t(1));
        // Cancel still ends the dialog, with Rc 1.
        dialog->cmdCancel()->click();
        QCOMPARE(dialog->cParams->Item("Rc").toInt(), 1);
    }

    void cancelEndsWithoutOffsets()
    {
        // Cancel reports the same four keys as a finished search, with Rc 1, and runs no search.
        auto dialog = loadedCalibration();
        dialog->Form_Activate();
        ticks(*dialog, 12, CodPointLatched);
        dialog->cmdCancel_Click();
        QCOMPARE(keys(dialog->cParams), QStringList({"Rc", "newProbeX", "newProbeY", "newProbeZ"}));
        QCOMPARE(dialog->cParams->Item("Rc").toInt(), 1);
        QVERIFY(!dialog->Timer1().isActive());
        QVERIFY(arm().searches.empty());
    }

    void nothingActsWhileTheSearchRuns()
    {
        auto dialog = loadedCalibration();
        dialog->Form_Activate();
        ticks(*dialog, 10, CodPointLatched);
        const size_t polls = arm().polls.size();
        // Everything called from inside the running search is ignored: no poll, no erase, no
        // second search or question, and the cancel does not take hold. The single Yes then ends
        // the dialog with Rc 0.
        arm().duringSearch = [&] {
            dialog->Timer1_Timer();
            dialog->cmdEraseLast_Click();
            dialog->cmdEraseAll_Click();
            dialog->cmdCancel_Click();
            dialog->cmdOK_Click();
        };
        dialog->cmdOK_Click();
        QCOMPARE(arm().polls.size(), polls);
        QCOMPARE(arm().searches.size(), size_t(1));
        QCOMPARE(arm().calibPoints.size(), size_t(10));
        QCOMPARE(arm().eraseLastCalls, 0);
        QCOMPARE(questions.size(), size_t(1));
        QCOMPARE(dialog->cParams->Item("Rc").toInt(), 0);
    }

    void aPollThatLetsMessagesRunIsNotEntered()
    {
        auto dialog = loadedCalibration();
        ticks(*dialog, 10, CodPointLatched);
        // A tick and "Calibrate" arrive while a poll runs: the tick is dropped, the search waits
        // for the poll's end.
        int nested = 0;
        // `nested` counts the entries into this hook. The inner Timer1_Timer must not poll again,
        // so the hook is entered once.
        arm().duringPoll = [&] {
            if (nested++ > 0)
                return;
            dialog->Timer1_Timer();
            // A click made during the poll does not search at once. The search waits until the
            // poll ends and then counts the point that poll stored, 11.
            dialog->cmdOK_Click();
            QVERIFY(arm().searches.empty());
        };
        const size_t polls = arm().polls.size();
        ticks(*dialog, 1, CodPointLatched);
        QCOMPARE(arm().polls.size(), polls + 1);
        QCOMPARE(nested, 1);
        // QTRY, because the waiting search is started from the event loop.
        QTRY_COMPARE(arm().searches.size(), size_t(1));
        QCOMPARE(arm().searches[0].points, size_t(11));
    }

    void aCalibrateThatWaitsForAPollIsDroppedWhenTheDialogEnds()
    {
        auto dialog = loadedCalibration();
        ticks(*dialog, 10, CodPointLatched);
        // The hook clears itself so that it runs once. It then asks for a search and cancels while
        // the poll is still running.
        arm().duringPoll = [&] {
            arm().duringPoll = {};
            dialog->cmdOK_Click();
            dialog->cmdCancel_Click();
        };
        ticks(*dialog, 1, CodPointLatched);
        // Gives a waiting search time to run if it were still pending. None runs and nothing is
        // asked, because the cancel ended the dialog first.
        QTest::qWait(50);
        QVERIFY(arm().searches.empty());
        QVERIFY(questions.empty());
        QCOMPARE(dialog->cParams->Item("Rc").toInt(), 1);
    }

    // The routine with the dialogs shown.
    void noActiveProbeOpensNoDialog()
    {
        // With no active probe the routine returns 2 at once and out keeps 7, 8, 9. The arguments
        // are the probe's X, Y, Z, R and type, which aCalibrationRunsThroughBothDialogs finds as
        // ProbeX to ProbeType.
        ActiveProbeId = -1;
        std::array<double, 3> out{7, 8, 9};
        // A dialog shown would wait for a click that never comes.
        QCOMPARE(CalibrateActiveProbe(*caller, 1, 2, 3, 4, "T", out), int16_t(2));
        QCOMPARE(out, (std::array<double, 3>{7, 8, 9}));
        QVERIFY(caller->findChildren<QDialog*>().isEmpty());
    }

    void settingsCancelledOrArmNotConnected_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<int>("result");
        QTest::newRow("cancelled") << true << 2;
        QTest::newRow("not connected") << false << 1;
    }
    void settingsCancelledOrArmNotConnected()
    {
        // The arm is not connected: Cancel gives 2, and OK gives 1. In both cases the settings
        // dialog is parented to the caller with frmParent set to it, the caller's collection is
        // new and empty while the dialog shows and null afterwards, out is untouched and the arm
        // is never polled.
        QFETCH(bool, cancel);
        arm().connected = false;
        std::array<double, 3> out{7, 8, 9};
        QStringList parentKeys;
        onModal<frmImpCalibProbe>([&](frmImpCalibProbe& d) {
            parentKeys = keys(caller->cParams);
            QCOMPARE(d.frmParent, static_cast<CalibrationCaller*>(caller.get()));
            QCOMPARE(d.parentWidget(), caller.get());
            if (cancel)
                d.cmdCancel_Click();
            else
                d.cmdOK_Click();
        });
        QTEST(int(CalibrateActiveProbe(*caller, 1, 2, 3, 4, "T", out)), "result");
        QCOMPARE(parentKeys, QStringList{});  // a new, empty collection
        QCOMPARE(out, (std::array<double, 3>{7, 8, 9}));
        QVERIFY(!caller->cParams);
        QVERIFY(arm().polls.empty());
    }

    void aCalibrationRunsThroughBothDialogs_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<int>("result");
        QTest::newRow("accepted") << true << 0;
        QTest::newRow("not accepted") << false << 2;
    }
    void aCalibrationRunsThroughBothDialogs()
    {
        // The settings take 25.4 and OK. The calibration dialog is clicked once it holds ten
        // latched points. Accepted gives 0 with the offsets in out; not accepted gives 2 with -1
        // in each.
        QFETCH(bool, yes);
        answerYes = yes;
        arm().nextCodPoint = CodPointLatched;
        arm().searchOffsets = {0.25, -0.5, 85.75};
        arm().searchDeviation = 0.004;
        QStringList parentKeys;
        QVariantList parentValues;
        onModal<frmImpCalibProbe>([](frmImpCalibProbe& d) {
            d.txtdiamSphere()->setText("25.4");
            d.cmdOK()->click();
        });
        onModal<frmProbeCalibration>([](frmProbeCalibration& d) { return d.Count() >= 10; },
                                     [&](frmProbeCalibration& d) {
                                         // The caller's collection while the calibration dialog
                                         // runs, in the order of its keys: what the dialog was
                                         // given.
                                         parentKeys = keys(caller->cParams);
                                         for (const QString& key : parentKeys)
                                             parentValues << caller->cParams->Item(key);
                                         QVERIFY(d.Timer1().isActive());
                                         d.cmdOK()->click();
                                     });
        std::array<double, 3> out{7, 8, 9};
        QTEST(int(CalibrateActiveProbe(*caller, 1.5, -2.25, 80, 3, "R", out)), "result");
        QCOMPARE(parentKeys, QStringList({"Tipo Procedura", "Diametro Sfera", "ProbeX", "ProbeY", "ProbeZ", "ProbeR",
                                          "ProbeType"}));
        QCOMPARE(parentValues, QVariantList({"SFERA", 25.4, 1.5, -2.25, 80.0, 3.0, "R"}));
        QCOMPARE(out, yes ? (std::array<double, 3>{0.25, -0.5, 85.75}) : (std::array<double, 3>{-1, -1, -1}));
        QCOMPARE(arm().searches.size(), size_t(1));
        QCOMPARE(arm().searches[0].diameter, 25.4);
        // The probe type passed to the routine, "R", reaches the polls.
        QCOMPARE(arm().polls.back().epsilon, std::string("R"));
        QVERIFY(!caller->cParams);
        // Both dialogs are gone once the routine returns.
        QCOMPARE(caller->findChildren<QDialog*>().size(), 0);
    }

    // "Calibrate active probe" on the main windows.
    void theMenuStoresTheAcceptedOffsets_data()
    {
        QTest::addColumn<QString>("separator");
        QTest::newRow("point") << ".";
        QTest::newRow("comma") << ",";
    }
    void theMenuStoresTheAcceptedOffsets()
    {
        QFETCH(QString, separator);
        // cleanup() drops the world; LoadedWindow brings its own world with two probe rows, ids 3
        // and 5.
        cleanup();
        SetDecimalSeparator(separator);
        LoadedWindow<frmWexor> loaded("Wexor", 6, {FirstProbe, {5, 9, "OTHER", 0.0, 0.0, 50.0, 2.0, 0, 0, 0, "H"}});
        frmWexor& window = *loaded.window;
        FakeArm& fake = loaded.world.arm();
        // Opening the link starts the window's poll. The poll must stop while the dialogs show and
        // run again afterwards.
        window.Command1_Click();
        QVERIFY(window.Timer1().isActive());
        fake.nextCodPoint = CodPointLatched;
        // The offsets are stored rounded to three decimals: 1.23456 gives 1.235, -0.0004 gives 0
        // and 84.99951 gives 85.0. The settings are confirmed without typing, so the diameter is
        // the loaded 20.
        fake.searchOffsets = {1.23456, -0.0004, 84.99951};
        onModal<frmImpCalibProbe>([](frmImpCalibProbe& d) { d.cmdOK()->click(); });
        onModal<frmProbeCalibration>([](frmProbeCalibration& d) { return d.Count() >= 10; },
                                     [&](frmProbeCalibration& d) {
                                         QVERIFY(!window.Timer1().isActive());
                                         d.cmdOK()->click();
                                     });
        window.mnuCalibrateProbe_Click();
        QVERIFY(window.Timer1().isActive());
        QCOMPARE(window.ActiveProbeX(), 1.235);
        QCOMPARE(window.ActiveProbeY(), 0.0);
        QCOMPARE(window.ActiveProbeZ(), 85.0);
        // The radius is not calibrated and stays 3; the active probe stays 3.
        QCOMPARE(window.ActiveProbeR(), 3.0);
        QCOMPARE(ActiveProbeId, 3);
        // The row in the database; the other row is untouched.
        {
            // Read through a separate connection, as another program would read it.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
            db.setDatabaseName(loaded.world.folder() + "/Wexor.mdb");
            QVERIFY(db.open());
            QSqlQuery q("SELECT IdTastatore, X, Y, Z FROM Tastatore ORDER BY IdTastatore", db);
            QVERIFY(q.next());
            QCOMPARE(q.value(1).toDouble(), 1.235);
            QCOMPARE(q.value(2).toDouble(), 0.0);
            QCOMPARE(q.value(3).toDouble(), 85.0);
            QVERIFY(q.next());
            // Row 5 keeps its Z of 50.
            QCOMPARE(q.value(3).toDouble(), 50.0);
        }
        QSqlDatabase::removeDatabase("check");
        // The next ticks poll with the new offsets.
        fake.nextCodPoint = CodPointCurrent;
        // The next tick polls with the rounded offsets.
        window.Timer1_Timer();
        QCOMPARE(fake.polls.back().x, 1.235);
        QCOMPARE(fake.polls.back().z, 85.0);
        // init rebuilds the world that cleanup() removed.
        init();
    }

    // Points at which the probe did not turn cannot tell its offsets: "Calibrate" says so and what
    // to do, nothing is stored and collecting goes on; touches spread over the sphere, collected
    // next in the same dialog, are calibrated and stored.
    void pointsThatCannotTellTheOffsetsAreRefusedAndCollectingGoesOn()
    {
        cleanup();
        LoadedWindow<frmWexor> loaded("Wexor", 6, {{3, 7, "BALL 3", 13.3, -7.8, 67.1, 1.5, 0.0, 0.0, 0.0, "T"}});
        frmWexor& window = *loaded.window;
        auto arm = std::make_shared<CalibratingArm>(loaded.world.folder());
        // CalibratingArm takes the window's arm, so the searches run in the real Wexor driver on
        // the points it stores.
        ArmInterface().setKelmo_Arm(arm);
        // Touches of a sphere of 25 with the ball of 3 of a probe whose true offsets lie 1 to 2 from
        // the row's.
        const std::array<double, 3> truth{12, -7, 65};
        // A separate model produces the synthetic touches of a probe whose offsets are `truth`.
        CMathModel solver;
        solver.InitModel("Wexor", 1, 20, 20);
        test::SyntheticTouches touches(solver, truth);
        // The first argument is the ball's radius plus the sphere's, 3/2 + 25/2 = 14.
        const std::vector<CalibratingArm::Counts> spread = touches.shellTouches(1.5 + 12.5, 3, 8, 7);
        QVERIFY(spread.size() >= 20);
        // The same pose is used for every point, so the probe never turns and the first search is
        // refused.
        arm->setPoses({spread[5]});  // the arm held still, latching

        window.Command1_Click();
        arm->nextCodPoint = CodPointLatched;
        onModal<frmImpCalibProbe>([](frmImpCalibProbe& d) {
            d.txtdiamSphere()->setText("25");
            d.cmdOK()->click();
        });
        std::vector<Message> refusal;
        bool collecting = false;
        QStringList reported;
        QVariantList storedMeanwhile;
        const QString file = loaded.world.folder() + "/Wexor.mdb";
        // Reads row 3's X, Y and Z through its own scoped connection, and returns an empty list if
        // the file or the row cannot be read.
        const auto storedOffsets = [&] {
            QVariantList values;
            {
                QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
                db.setDatabaseName(file);
                if (db.open()) {
                    QSqlQuery q("SELECT X, Y, Z FROM Tastatore WHERE IdTastatore = 3", db);
                    if (q.next())
                        values << q.value(0) << q.value(1) << q.value(2);
                }
            }
            QSqlDatabase::removeDatabase("check");
            return values;
        };
        onModal<frmProbeCalibration>(
            [](frmProbeCalibration& d) { return d.Count() >= 12; },
            [&](frmProbeCalibration& d) {
                // The messages are cleared so that `refusal` holds only the box of this click.
                messages.clear();
                d.cmdOK()->click();
                refusal = messages;
                collecting = d.Timer1().isActive();
                reported = keys(d.cParams);
                storedMeanwhile = storedOffsets();
                // Now the spread poses. Erase all drops the twelve still points, and a second
                // watch, started from inside this one, clicks Calibrate on the same dialog once it
                // holds every spread touch.
                arm->setPoses(spread);
                d.cmdEraseAll()->click();
                onModal<frmProbeCalibration>(
                    [&](frmProbeCalibration& again) { return again.Count() >= static_cast<int>(spread.size()); },
                    [](frmProbeCalibration& again) { again.cmdOK()->click(); });
            });
        window.mnuCalibrateProbe_Click();

        QCOMPARE(refusal.size(), size_t(1));
        // The probe turned by 0.0°, below the 5° required.
        QCOMPARE(refusal[0].text, QString("The calibration was not computed: the probe turned by only 0.0\u00b0 "
                                          "between the readings (at least 5\u00b0 are needed), so they cannot tell "
                                          "its offsets. Touch the sphere (or the cone) from more directions, "
                                          "turning the probe. If the points collected so far are the cause, "
                                          "\"Erase all measures\" drops them (\"Erase last measure\" or arm "
                                          "button 3 drops the last one)."));
        QCOMPARE(refusal[0].icon, QMessageBox::Warning);
        QVERIFY(collecting);
        QCOMPARE(reported, QStringList{"RcLoad"});
        // After the refusal, the row still holds its original offsets.
        QCOMPARE(storedMeanwhile, (QVariantList{13.3, -7.8, 67.1}));

        // The second set was asked about, accepted and stored.
        QCOMPARE(questions.size(), size_t(1));
        // Only the second search asked a question; the refused one asked none.
        QCOMPARE(arm->searches.size(), size_t(2));
        QCOMPARE(arm->searches[1].points, spread.size());
        const std::array<double, 3> active{window.ActiveProbeX(), window.ActiveProbeY(), window.ActiveProbeZ()};
        // Each offset in use lies within 0.04 of the truth. The question's text is printed if one
        // does not.
        for (size_t i = 0; i < 3; ++i)
            QVERIFY2(std::abs(active[i] - truth[i]) <= 0.04, qPrintable(questions.at(0)));
        // The row holds exactly the offsets in use.
        QCOMPARE(storedOffsets(), (QVariantList{active[0], active[1], active[2]}));
        init();
    }

    // The accepted offsets go into the row of the probe that was calibrated and nowhere else,
    // whatever happens to the probes meanwhile; a write that cannot be made says why, and the
    // window goes on polling. The records, and the client's probe list, use what the rows hold.
    void theMenuWritesOnlyTheCalibratedProbesRow_data()
    {
        // `meanwhile` is a small script. Keywords pick what happens to the database or the probes
        // before or during the calibration, and the text after "sql " is a list of statements
        // split at " | ".
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QString>("message");       // %1 the database file
        QTest::addColumn<QVariantList>("storedZ");  // of ids 3 and 5
        QTest::addColumn<int>("activeId");
        QTest::addColumn<double>("xInUse");
        QTest::addColumn<double>("zInUse");
        QTest::addColumn<QStringList>("clientList");  // type, Z, R of each row, as the client last got it
        // Type, Z and R of rows 3 and 5, before the write and after it.
        const QStringList before{"T", "80", "3", "H", "50", "2"};
        const QStringList stored{"T", "85", "3", "H", "50", "2"};
        // Used where the update reports no error but reading the row back does not find the
        // offsets.
        const QString notKept =
            "The calibration was not stored in table Tastatore, row IdTastatore 3, of %1: the table did not keep the "
            "change (a trigger of the database may refuse it)";
        // The client picks the probe whose Codice is 9, which is row 5. It becomes active with X 0
        // and Z 50, yet the calibration still goes into row 3.
        QTest::newRow("a client chooses another probe") << "client"
                                                        << "" << QVariantList{85.0, 50.0} << 5 << 0.0 << 50.0 << stored;
        // Row 3 is deleted before the link opens. A box tells why, nothing is written, and the
        // active probe keeps its old offsets.
        QTest::newRow("the row is deleted")
            << "delete"
            << "The calibration was not stored: the probe with IdTastatore 3 is no longer in table Tastatore of %1."
            << QVariantList{50.0} << 3 << 1.5 << 80.0 << before;
        QTest::newRow("the row is deleted and the selection cancelled")
            << "delete, select"
            << "The calibration was not stored: the probe with IdTastatore 3 is no longer in table Tastatore of %1."
            << QVariantList{50.0} << 3 << 1.5 << 80.0 << before;
        // BEGIN IMMEDIATE on the other connection holds the write lock during the dialog, so the
        // write fails.
        QTest::newRow("another program holds a write lock")
            << "lock"
            << "The calibration was not stored in table Tastatore, row IdTastatore 3, of %1: database is locked"
            << QVariantList{80.0, 50.0} << 3 << 1.5 << 80.0 << before;
        // The file is replaced while the dialog is open, so the write fails as "file is not a
        // database".
        QTest::newRow("another program writes text over the file")
            << "replace"
            << "The calibration was not stored in table Tastatore, row IdTastatore 3, of %1: file is not a database"
            << QVariantList{80.0, 50.0} << 3 << 1.5 << 80.0 << before;
        // Row 5's Z is text. Row 3 is written and used, but the client's list is not read again
        // and stays as it was before.
        QTest::newRow("the other row's Z is no number") << "text"
                                                        << "The client's probe list was not read again: a text where a "
                                                           "number belongs (Table Tastatore, IdTastatore 5, field Z = "
                                                           "\"abc\" in %1)"
                                                        << QVariantList{85.0, "abc"} << 3 << 1.235 << 85.0 << before;
        // Writes through triggers, of which SQLite counts no row changed.
        QTest::newRow("the table is a view whose triggers write its rows")
            << "view"
            << "" << QVariantList{85.0, 50.0} << 3 << 1.235 << 85.0 << stored;
        // RAISE(IGNORE) drops the update without an error, so only reading the row back can tell.
        QTest::newRow("a trigger drops the write")
            << "sql CREATE TRIGGER KeepProbes BEFORE UPDATE ON Tastatore BEGIN SELECT RAISE(IGNORE); END" << notKept
            << QVariantList{80.0, 50.0} << 3 << 1.5 << 80.0 << before;
        // The view's update trigger is replaced by one that writes nothing.
        QTest::newRow("the view's trigger writes nothing")
            << "view, sql DROP TRIGGER ProbeUpdate | CREATE TRIGGER ProbeUpdate INSTEAD OF UPDATE ON Tastatore BEGIN "
               "SELECT 1; END"
            << notKept << QVariantList{80.0, 50.0} << 3 << 1.5 << 80.0 << before;
        // Tables that another program made: the row holds the offsets byte for byte, whatever
        // collation their columns declare.
        const auto reshaped = [](const QString& offsets, const QString& then) {
            // Copies the rows into Copy, recreates Tastatore with the given declarations for X, Y
            // and Z, copies the rows back, drops Copy, and then runs `then`.
            return "sql CREATE TABLE Copy AS SELECT * FROM Tastatore | DROP TABLE Tastatore | CREATE TABLE Tastatore "
                   "(IdTastatore INTEGER PRIMARY KEY, Codice INTEGER, Descrizione TEXT, " +
                   offsets +
                   ", R REAL, XP REAL, YP REAL, ZP REAL, TipoTastatore TEXT) | INSERT INTO Tastatore "
                   "SELECT * FROM Copy | DROP TABLE Copy" +
                   then;
        };
        // Used with addOtherProgramsCollation, which registers the collation on `other`.
        const QString theirs = " COLLATE " + apptest::OtherProgramsCollation;
        QTest::newRow("the offsets are declared with another program's collation")
            << "collation, " + reshaped("X REAL" + theirs + ", Y REAL" + theirs + ", Z REAL" + theirs, "") << ""
            << QVariantList{85.0, 50.0} << 3 << 1.235 << 85.0 << stored;
        // The trigger appends a space to X. Under RTRIM the padded text compares equal, but the
        // row no longer holds the offset byte for byte, so the write counts as not kept.
        QTest::newRow("a trigger pads the offset X, RTRIM")
            << reshaped("X TEXT COLLATE RTRIM, Y REAL, Z REAL",
                        " | CREATE TRIGGER Pad AFTER UPDATE ON Tastatore BEGIN UPDATE Tastatore SET X = NEW.X || ' ' "
                        "WHERE IdTastatore = NEW.IdTastatore; END")
            << notKept << QVariantList{80.0, 50.0} << 3 << 1.5 << 80.0 << before;
    }
    void theMenuWritesOnlyTheCalibratedProbesRow()
    {
        QFETCH(QString, meanwhile);
        cleanup();
        TcpLocalPort = apptest::freeLoopbackPort();
        {
            LoadedWindow<frmWexor> loaded("Wexor", 6, {FirstProbe, {5, 9, "OTHER", 0.0, 0.0, 50.0, 2.0, 0, 0, 0, "H"}});
            frmWexor& window = *loaded.window;
            FakeArm& fake = loaded.world.arm();
            const QString file = loaded.world.folder() + "/Wexor.mdb";
            // `other` stays open for the whole test, as another program's connection to the same
            // file.
            QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
            other.setDatabaseName(file);
            QVERIFY(other.open());
            std::optional<apptest::ReplacedDatabase> replaced;
            // The changes made before the link opens. The ones made while the calibration dialog
            // is shown come later.
            if (meanwhile == "text")
                QVERIFY(QSqlQuery(other).exec("UPDATE Tastatore SET Z = 'abc' WHERE IdTastatore = 5"));
            if (meanwhile.startsWith("collation"))
                apptest::addOtherProgramsCollation(other);
            if (meanwhile.startsWith("view"))
                apptest::makeProbeTableAView(file);
            // section takes everything after "sql ". For example, "view, sql DROP … | CREATE …"
            // runs two statements after the view is made.
            if (meanwhile.contains("sql "))
                for (const QString& sql : meanwhile.section("sql ", 1).split(" | "))
                    QVERIFY2(QSqlQuery(other).exec(sql), qPrintable(sql));
            if (meanwhile.startsWith("delete")) {
                QVERIFY(QSqlQuery(other).exec("DELETE FROM Tastatore WHERE IdTastatore = 3"));
                if (meanwhile.endsWith("select")) {
                    // The selection dialog is rejected, so the active probe stays 3 although its
                    // row is gone.
                    onModal<QDialog>([](QDialog& d) { d.reject(); });
                    window.mnuSelectProbe_Click();
                }
            }
            window.Command1_Click();
            fake.nextCodPoint = CodPointLatched;
            fake.searchOffsets = {1.23456, -0.0004, 84.99951};
            onModal<frmImpCalibProbe>([](frmImpCalibProbe& d) { d.cmdOK()->click(); });
            onModal<frmProbeCalibration>([](frmProbeCalibration& d) { return d.Count() >= 10; },
                                         [&](frmProbeCalibration& d) {
                                             if (meanwhile == "client") {
                                                 // 9 is the Codice of row 5.
                                                 int16_t code = 9;
                                                 window.clsServerTCP_NewActiveProbe(code);
                                             } else if (meanwhile == "lock") {
                                                 QVERIFY(QSqlQuery(other).exec("BEGIN IMMEDIATE"));
                                             } else if (meanwhile == "replace") {
                                                 replaced.emplace(file, apptest::ReplacedDatabase::NoDatabase);
                                             }
                                             d.cmdOK()->click();
                                         });
            messages.clear();
            window.mnuCalibrateProbe_Click();
            // The lock is released only after the menu, so it covers the write.
            if (meanwhile == "lock")
                QSqlQuery(other).exec("ROLLBACK");
            // The replacement object is destroyed before the rows are read through `other`.
            replaced.reset();
            QFETCH(QString, message);
            std::vector<QString> boxes;
            // The acceptance question is also recorded as a message, and it is left out here.
            for (const Message& each : messages)
                if (!each.text.startsWith("Accept the calibration?")) {
                    boxes.push_back(each.text);
                    QCOMPARE(each.icon, QMessageBox::Warning);
                    QCOMPARE(each.title, QString("Orvix"));
                }
            // %1 is replaced by the database's absolute path.
            QCOMPARE(boxes, message.isEmpty() ? std::vector<QString>{}
                                              : std::vector<QString>{message.arg(QFileInfo(file).absoluteFilePath())});
            QVERIFY(!window.IsUnloaded());
            QVERIFY(window.Timer1().isActive());
            QVariantList storedZ;
            QSqlQuery rows("SELECT Z FROM Tastatore ORDER BY IdTastatore", other);
            while (rows.next())
                storedZ << rows.value(0);
            QTEST(storedZ, "storedZ");
            // When nothing was refused, row 3's X holds the rounded 1.235.
            if (message.isEmpty()) {
                QSqlQuery x("SELECT X FROM Tastatore WHERE IdTastatore = 3", other);
                QVERIFY(x.next());
                QCOMPARE(x.value(0).toDouble(), 1.235);
            }
            QTEST(int(ActiveProbeId), "activeId");
            QTEST(window.ActiveProbeX(), "xInUse");
            QTEST(window.ActiveProbeZ(), "zInUse");
            // The next tick polls with the probe in use.
            fake.nextCodPoint = CodPointCurrent;
            window.Timer1_Timer();
            QTEST(fake.polls.back().x, "xInUse");
            QTEST(fake.polls.back().z, "zInUse");
            QTEST(clientProbeList(loaded), "clientList");
            // The handle is dropped before removeDatabase removes the connection.
            other = QSqlDatabase();
            QSqlDatabase::removeDatabase("other");
        }
        init();
    }

    void theMenuAfterNoCalibration_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("timerOn");
        QTest::addColumn<QString>("message");
        QTest::newRow("cancelled") << true << true << "";
        QTest::newRow("not connected") << false << false << "Arm not connected!";
    }
    void theMenuAfterNoCalibration()
    {
        QFETCH(bool, connected);
        cleanup();
        messages.clear();
        {
            // Tuvik has the watchdog Timer2 besides the poll Timer1.
            LoadedWindow<frmTuvik> loaded("Tuvik", 6, {FirstProbe});
            frmTuvik& window = *loaded.window;
            window.Command1_Click();
            QVERIFY(window.Timer2().isActive());
            loaded.world.arm().connected = connected;
            // While the settings show, only the poll is stopped.
            onModal<frmImpCalibProbe>([&](frmImpCalibProbe& d) {
                QVERIFY(!window.Timer1().isActive());
                QVERIFY(window.Timer2().isActive());  // the watchdog keeps running
                if (connected)
                    d.cmdCancel()->click();
                else
                    d.cmdOK()->click();
            });
            window.mnuCalibrateProbe_Click();
            QTEST(window.Timer1().isActive(), "timerOn");
            // An arm that does not answer on the open link is a lost link: the watchdog stops too.
            QCOMPARE(window.Timer2().isActive(), connected);
            QCOMPARE(window.ActiveProbeX(), 1.5);
            QFETCH(QString, message);
            if (message.isEmpty()) {
                QVERIFY(messages.empty());
            } else {
                QCOMPARE(messages.size(), size_t(1));
                QCOMPARE(messages[0].text, message);
                // The lost arm is told with a critical box.
                QCOMPARE(messages[0].icon, QMessageBox::Critical);
                QCOMPARE(messages[0].title, QString("Orvix"));
            }
        }
        init();
    }

    // Mouse mode holds the desktop's left button (arm button 2) when "Calibrate active probe" stops
    // the window's poll: the button is let go before the dialogs show, and the arm button still
    // held presses it anew once the window polls again. "Arm not connected!" on the open link is a
    // lost link, as after a failed tick: icon, tip, balloon, the link and the client closed, the
    // timers stopped, no button held; "Open Connection" opens the link again.
    void aHeldMouseButtonIsLetGoWhenTheCalibrationStopsThePoll_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("answers");  // the arm answers when the settings are confirmed
        // Two rows for each window model.
        for (const char* model : {"Wexor", "Tuvik"}) {
            QTest::addRow("%s, settings cancelled", model) << model << true;
            QTest::addRow("%s, arm not connected", model) << model << false;
        }
    }
    void aHeldMouseButtonIsLetGoWhenTheCalibrationStopsThePoll()
    {
        QFETCH(QString, model);
        // The window type is a template argument, so the model read at run time selects the
        // instantiation.
        if (model == "Wexor")
            calibrationWithAHeldButton<frmWexor>();
        else
            calibrationWithAHeldButton<frmTuvik>();
    }

    // "Cancel" in the settings dialog: the window polls again only if it polled before and the
    // connection did not change meanwhile. A link that is not open is not polled, so no tick
    // fails: no "Impossible to connect the arm!", no client dropped.
    void afterACancelledCalibrationTheWindowPollsOnlyIfItDidBefore_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("polls");
        QTest::newRow("never opened") << "never" << false;
        QTest::newRow("opened and closed") << "open, close" << false;
        QTest::newRow("open") << "open" << true;
        QTest::newRow("closed while the dialog is open") << "open, close in the dialog" << false;
        QTest::newRow("opened while the dialog is open") << "open in the dialog" << true;
    }
    void afterACancelledCalibrationTheWindowPollsOnlyIfItDidBefore()
    {
        QFETCH(QString, link);
        QFETCH(bool, polls);
        cleanup();
        {
            LoadedWindow<frmWexor> loaded("Wexor", 6, {FirstProbe});
            frmWexor& window = *loaded.window;
            FakeArm& fake = loaded.world.arm();
            // Every link whose name starts with "open" is opened first, except "open in the
            // dialog", which is opened from inside the dialog.
            if (link.startsWith("open") && !link.startsWith("open in"))
                window.Command1_Click();
            if (link == "open, close")
                window.Command2_Click();
            // The fake answers in every "open" row; "close in the dialog" closes the link from
            // inside the dialog.
            fake.connected = link.startsWith("open");
            onModal<frmImpCalibProbe>([&](frmImpCalibProbe& d) {
                if (link.endsWith("close in the dialog")) {
                    window.Command2_Click();
                    fake.connected = false;
                } else if (link == "open in the dialog") {
                    window.Command1_Click();
                }
                d.cmdCancel()->click();
            });
            // The balloon and the close count are taken before the menu, to show that the menu
            // adds neither.
            const QString balloon = window.TrayIcon()->LastBalloon().text;
            const int closes = fake.closes;
            window.mnuCalibrateProbe_Click();
            QCOMPARE(window.Timer1().isActive(), polls);
            // One tick if the window polls again. A failing tick would show the lost-link balloon.
            if (window.Timer1().isActive())
                window.Timer1_Timer();
            QVERIFY(window.TrayIcon()->LastBalloon().text != QString("Impossible to connect the arm!"));
            // Only a link changed inside the dialog may have changed the balloon.
            if (!link.contains("dialog"))
                QCOMPARE(window.TrayIcon()->LastBalloon().text, balloon);
            // Only the close made inside the dialog closes the link.
            QCOMPARE(fake.closes, closes + (link.endsWith("close in the dialog") ? 1 : 0));
            QVERIFY(messages.empty());
        }
        init();
    }

    // The link ends while the calibration dialog is shown: the Tuvik watchdog's six silent seconds,
    // or a close (the "Close Connection" routine), while the dialog collects, while its search lets
    // messages run, or while its question waits for the answer "Yes". The dialog polls no more, a
    // box over it tells why, and it ends as "Cancel" does: nothing is stored, and the link is not
    // polled again.
    void aLinkThatEndsDuringTheCalibrationIsToldAndEndsIt_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("why");
        const QString lost = QStringLiteral("Impossible to connect the arm!");
        const QString closed = QStringLiteral("Arm disconnected!");
        QTest::newRow("the watchdog") << "watchdog" << "collecting" << lost;
        QTest::newRow("a close") << "close" << "collecting" << closed;
        QTest::newRow("the watchdog during the search") << "watchdog" << "search" << lost;
        QTest::newRow("a close at the question") << "close" << "question" << closed;
    }
    void aLinkThatEndsDuringTheCalibrationIsToldAndEndsIt()
    {
        QFETCH(QString, end);
        QFETCH(QString, when);
        QFETCH(QString, why);
        cleanup();
        {
            LoadedWindow<frmTuvik> loaded("Tuvik", 6, {FirstProbe});
            frmTuvik& window = *loaded.window;
            FakeArm& fake = loaded.world.arm();
            window.Command1_Click();
            fake.nextCodPoint = CodPointLatched;
            fake.searchOffsets = {4.5, -2.5, 90.0};
            size_t pollsAtTheEnd = 0;
            // Ends the link by a close, or by the watchdog: with hz set to 0, SilentSecondsLimit
            // calls of Timer2_Timer make the silent seconds. The poll count is taken right then,
            // and the 50 ms wait lets timers run, so any later poll would show.
            const auto endTheLink = [&] {
                if (end == "close") {
                    window.Command2_Click();
                } else {
                    fake.hz = 0;
                    for (int second = 0; second < frmTuvik::SilentSecondsLimit; ++second)
                        window.Timer2_Timer();
                }
                pollsAtTheEnd = fake.polls.size();
                QTest::qWait(50);
            };
            // In the search rows the link ends from the search hook.
            if (when == "search")
                fake.duringSearch = endTheLink;
            // At the question the hook ends the link and then answers Yes. That Yes must store
            // nothing.
            if (when == "question")
                setQuestionHook([&](const QString& text, QMessageBox::Icon icon, const QString& title) {
                    questions.push_back(text);
                    messages.push_back({text, icon, title});
                    endTheLink();
                    return true;
                });
            bool stillShown = false;
            onModal<frmImpCalibProbe>([](frmImpCalibProbe& d) { d.cmdOK()->click(); });
            onModal<frmProbeCalibration>([](frmProbeCalibration& d) { return d.Count() >= 10; },
                                         [&](frmProbeCalibration& d) {
                                             // In the search and question rows the dialog is
                                             // clicked at once; only "collecting" ends the link
                                             // from here.
                                             if (when != "collecting") {
                                                 d.cmdOK()->click();
                                                 return;
                                             }
                                             endTheLink();
                                             // A dialog that stays is cancelled, so that the test ends.
                                             QTimer::singleShot(3000, &d, [&d, &stillShown] {
                                                 // Runs 3 s after the end. stillShown must stay
                                                 // false, so the dialog has to end by itself before
                                                 // then.
                                                 stillShown = d.isVisible();
                                                 if (stillShown)
                                                     d.cmdCancel()->click();
                                             });
                                         });
            window.mnuCalibrateProbe_Click();
            // Restores the test's own question hook, which was replaced for the question row.
            initTestCase();  // the test's own question hook again
            QVERIFY(!stillShown);
            QVERIFY(!messages.empty());
            // The last box tells the end: "Impossible to connect the arm!" after the watchdog,
            // "Arm disconnected!" after a close.
            QCOMPARE(messages.back().text,
                     "The calibration ends without storing anything: the link to the arm has ended.\n" + why);
            QCOMPARE(messages.back().icon, QMessageBox::Warning);
            QCOMPARE(messages.back().title, QString("Orvix"));
            // No poll happens after the link ended.
            QCOMPARE(fake.polls.size(), pollsAtTheEnd);
            // A search runs only in the search and question rows.
            QCOMPARE(fake.searches.size(), size_t(when == "collecting" ? 0 : 1));
            QCOMPARE(fake.closes, 1);
            QVERIFY(!window.Timer1().isActive());
            QVERIFY(!window.Timer2().isActive());
            // Nothing stored.
            QCOMPARE(window.ActiveProbeX(), 1.5);
            // Both the window and the database keep X 1.5.
            QCOMPARE(storedX(loaded.world.folder() + "/Tuvik.mdb"), 1.5);
        }
        init();
    }

    // "Exit" while the calibration dialog is open, or while its search lets messages run: the
    // window unloads, the dialog ends, and nothing is asked or stored after the unload.
    void unloadingTheWindowEndsAnOpenCalibration_data()
    {
        QTest::addColumn<bool>("duringTheSearch");
        QTest::newRow("while the dialog polls") << false;
        QTest::newRow("while the search runs") << true;
    }
    void unloadingTheWindowEndsAnOpenCalibration()
    {
        QFETCH(bool, duringTheSearch);
        cleanup();
        {
            LoadedWindow<frmWexor> loaded("Wexor", 6, {FirstProbe});
            frmWexor& window = *loaded.window;
            FakeArm& fake = loaded.world.arm();
            window.Command1_Click();
            fake.nextCodPoint = CodPointLatched;
            fake.searchOffsets = {1.5, -2.5, 90.0};
            onModal<frmImpCalibProbe>([](frmImpCalibProbe& d) { d.cmdOK()->click(); });
            if (duringTheSearch) {
                // ExitProgram is called either from inside the search or as soon as the
                // calibration dialog is shown.
                fake.duringSearch = [&] { window.ExitProgram(); };
                onModal<frmProbeCalibration>([](frmProbeCalibration& d) { return d.Count() >= 10; },
                                             [](frmProbeCalibration& d) { d.cmdOK()->click(); });
            } else {
                onModal<frmProbeCalibration>([&](frmProbeCalibration&) { window.ExitProgram(); });
            }
            window.mnuCalibrateProbe_Click();
            QVERIFY(window.IsUnloaded());
            QVERIFY(!window.Timer1().isActive());
            // A search starts only in the second row, and no question follows it.
            QCOMPARE(fake.searches.size(), size_t(duringTheSearch ? 1 : 0));
            QCOMPARE(questions.size(), size_t(0));
            // FirstProbe[3] is the X column, 1.5, so the row is unchanged.
            QCOMPARE(storedX(loaded.world.folder() + "/Wexor.mdb"), FirstProbe[3].toDouble());
        }
        init();
    }
};

QTEST_MAIN(ProbeCalibrationTest)
#include "tst_probe_calibration.moc"
