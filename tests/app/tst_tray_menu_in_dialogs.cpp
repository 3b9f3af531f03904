// The tray menu while a modal dialog or box of the program is shown, as a tray host that speaks
// StatusNotifier shows it then: the items that act on the link, the probes or a calibration are
// greyed, and a choice of one that comes all the same is not carried out; "Show test window" and
// "Exit" stay available. Once the dialog has ended the items act again.
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "AppFixtures.h"
#include "DataServerFixtures.h"
#include "WindowWorld.h"
#include "calibration/frmImpCalibProbe.h"
#include "calibration/frmProbeCalibration.h"
#include "kit/MsgBox.h"
#include "probes/frmRicTastatore.h"
#include "probes/frmTastatore.h"
#include "settings/Module1.h"
#include "windows/frmTuvik.h"

using namespace orvix;
using orvix::apptest::TwoProbes;
using orvix::test::FakeArm;
using orvix::test::LoadedWindow;

namespace {

// The Tuvik window's items that a dialog holds, and those it leaves.
const char* const HeldItems[] = {"mnu1",           "mnu2",           "mnuSelectProbe", "mnuProbeSettings",
                                 "mnuCalibrateProbe", "mnuAttivaFlusso", "mnuDisattivaFlusso"};
const char* const FreeItems[] = {"mnu4", "mnu3"};

// Ends the modal dialog or box `modal` as its "Cancel" (or close box) does.
void cancel(QWidget* modal)
{
    if (auto* settings = qobject_cast<frmImpCalibProbe*>(modal))
        settings->cmdCancel()->click();
    else if (auto* calibration = qobject_cast<frmProbeCalibration*>(modal))
        calibration->cmdCancel()->click();
    else if (auto* selection = qobject_cast<frmRicTastatore*>(modal))
        selection->cmdEsci()->click();
    else if (auto* box = qobject_cast<QMessageBox*>(modal))
        box->button(QMessageBox::Ok)->click();
    else
        modal->close();  // the probe editor's close box
}

}  // namespace

class TrayMenuInDialogsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LoadedWindow<frmTuvik>> loaded;
    frmTuvik* window = nullptr;

    FakeArm& arm() { return loaded->world.arm(); }
    QAction* item(const char* name) { return window->menuItem(QLatin1String(name)); }

private slots:
    void init()
    {
        TcpLocalPort = apptest::freeLoopbackPort();
        loaded = std::make_unique<LoadedWindow<frmTuvik>>("Tuvik", 6, TwoProbes);
        window = loaded->window.get();
        window->Command1_Click();
        QVERIFY(window->Timer1().isActive());
    }
    void cleanup()
    {
        loaded.reset();
        window = nullptr;
    }

    void theItemsThatActAreGreyedWhileADialogIsShown_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("the calibration settings") << "settings";
        QTest::newRow("the calibration dialog") << "calibration";
        QTest::newRow("the probe selection") << "selection";
        QTest::newRow("the probe editor") << "editor";
        QTest::newRow("a message box") << "box";
    }
    void theItemsThatActAreGreyedWhileADialogIsShown()
    {
        QFETCH(QString, dialog);
        for (const char* name : HeldItems)
            QVERIFY2(item(name)->isEnabled(), name);
        bool checked = false;
        QTimer watch;
        watch.setInterval(5);
        connect(&watch, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            if (dialog == "calibration" && qobject_cast<frmImpCalibProbe*>(modal)) {
                static_cast<frmImpCalibProbe*>(modal)->cmdOK()->click();
                return;
            }
            watch.stop();
            struct Cancel {
                QWidget* modal;
                ~Cancel() { cancel(modal); }
            } cancelAtTheEnd{modal};
            for (const char* name : HeldItems)
                QVERIFY2(!item(name)->isEnabled(), name);
            for (const char* name : FreeItems)
                QVERIFY2(item(name)->isEnabled(), name);
            // A tray host that sends the choice of a greyed item all the same.
            const int opens = arm().opens;
            const int closes = arm().closes;
            const bool polling = window->Timer1().isActive();
            for (const char* name : HeldItems)
                emit item(name)->triggered(false);
            QTest::qWait(50);
            QCOMPARE(arm().opens, opens);
            QCOMPARE(arm().closes, closes);
            QCOMPARE(window->Timer1().isActive(), polling);
            QVERIFY(arm().streamCalls.empty());
            QCOMPARE(QApplication::activeModalWidget(), modal);
            checked = true;
        });
        watch.start();
        if (dialog == "box")
            MsgBox(QStringLiteral("A box of the program"));
        else
            item(dialog == "selection" ? "mnuSelectProbe" : dialog == "editor" ? "mnuProbeSettings" : "mnuCalibrateProbe")
                ->trigger();
        QVERIFY(checked);
        QVERIFY(!QApplication::activeModalWidget());

        // The dialog has ended: the items act again.
        for (const char* name : HeldItems)
            QVERIFY2(item(name)->isEnabled(), name);
        QVERIFY(window->Timer1().isActive());
        item("mnu2")->trigger();
        QCOMPARE(arm().closes, 1);
        QVERIFY(!window->Timer1().isActive());
    }

    // "Exit" chosen while a dialog is shown ends the window as ever.
    void exitEndsTheWindowWhileADialogIsShown()
    {
        QTimer watch;
        watch.setInterval(5);
        connect(&watch, &QTimer::timeout, [&] {
            if (!qobject_cast<frmImpCalibProbe*>(QApplication::activeModalWidget()))
                return;
            watch.stop();
            item("mnu3")->trigger();
        });
        watch.start();
        item("mnuCalibrateProbe")->trigger();
        QVERIFY(window->IsUnloaded());
        QVERIFY(!QApplication::activeModalWidget());
    }
};

QTEST_MAIN(TrayMenuInDialogsTest)
#include "tst_tray_menu_in_dialogs.moc"
