// "Select active probe" and "Probe settings" on the three main windows: the dialogs driven while
// they are shown, then the window's active probe, its code, its table and the server's probe list.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <QSqlDatabase>
#include <QSqlQuery>

#include <functional>
#include <memory>
#include <optional>

#include "AppFixtures.h"
#include "WindowWorld.h"
#include "kit/MsgBox.h"
#include "probes/clsTastatore.h"
#include "probes/frmRicTastatore.h"
#include "probes/frmTastatore.h"
#include "settings/Module1.h"
#include "settings/RegistryAPI.h"
#include "windows/frmPramo.h"
#include "windows/frmTuvik.h"
#include "windows/frmWexor.h"

using namespace orvix;
using orvix::apptest::ReplacedDatabase;
using orvix::test::LoadedWindow;

namespace {

// IdTastatore, Codice, Descrizione, X, Y, Z, R, XP, YP, ZP, TipoTastatore: ids 2, 4, 9 with codes
// 1, 3, 4 (the editor was once left through its close box).
const std::vector<QVariantList> Probes{
    {2, 1, "SHORT", 0.5, 0.25, 20.0, 3.0, 0.0, 0.0, 0.0, "T"},
    {4, 3, "LONG", -1.5, 2.5, 85.0, 2.0, 0.1, 0.2, 90.0, "R"},
    {9, 4, "HARD", 0.0, 0.0, 120.0, 1.0, 0.0, 0.0, 121.0, "H"},
};

// Runs `act` on the modal dialog D once it is shown; stops looking when the object goes.
template <class D>
class WhenShown {
public:
    // The timer starts here and keeps firing inside the event loop that a modal dialog runs. This
    // lets `act` drive a dialog whose opening call blocks until it closes. Build the object before
    // that call; built after, it sees the dialog only once the dialog is gone.
    explicit WhenShown(std::function<void(D&)> act)
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this, act] {
            // `qobject_cast` gives null when no modal widget is up or it is not a D, so the timer
            // keeps looking. With D = QDialog, any dialog derived from QDialog matches.
            if (auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget())) {
                // Stopped before `act` runs, so a nested event loop started by `act` cannot call
                // it a second time for the same dialog.
                timer_.stop();
                // Counted before `act`, so a failed check inside `act`, which only returns from
                // the lambda, still leaves `shown` at 1.
                ++shown;
                act(*dialog);
            }
        });
        timer_.start();
    }
    // 0 means no D became the active modal widget while the timer ran. It cannot pass 1, since the
    // timer stops at the first match.
    int shown = 0;

private:
    QTimer timer_;
};

// Runs a statement on the probe database as another program.
void otherProgram(const QString& file, const QString& sql)
{
    {
        // A second named connection writes to the same file apart from the program's own
        // connection. The inner block destroys `other` before `removeDatabase`, which Qt expects
        // when a connection is dropped.
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
        other.setDatabaseName(file);
        // A failed QVERIFY here returns from this helper only. The failure is still recorded for
        // the running test function.
        QVERIFY(other.open());
        QVERIFY(QSqlQuery(other).exec(sql));
    }
    QSqlDatabase::removeDatabase("other");
}

}  // namespace

// Needed so `QTest::addColumn` and `QFETCH` can carry the enum through QVariant in the data-driven
// tests.
Q_DECLARE_METATYPE(ReplacedDatabase::Kind)

class ProbeMenusTest : public QObject {
    Q_OBJECT

private:
    // Texts of every message box raised during one test function or data row, in order. Tests
    // compare the whole list, so a box too many or too few fails them.
    QStringList boxes;
    // XDG_CONFIG_HOME points here from `initTestCase`, and the folder is removed with the test
    // object.
    QTemporaryDir config;  // the settings that "Ok" writes, away from the user's

    // Sets the global `TcpLocalPort` from `freeLoopbackPort()` before the window is built. The
    // window is then loaded with the model name, the axis count and the three `Probes` rows.
    template <class W>
    std::unique_ptr<LoadedWindow<W>> load(const std::string& model, int16_t axes)
    {
        TcpLocalPort = apptest::freeLoopbackPort();
        return std::make_unique<LoadedWindow<W>>(model, axes, Probes);
    }
    // A field of the active probe's row in the probe database.
    static QVariant field(const char* name)
    {
        // Reads the row of `ActiveProbeId` from the file itself, not the window's copy. Tests can
        // then see a saved Z of 150 while `ActiveProbeZ()` still gives 120.
        clsTastatore table;
        table.Search(QStringLiteral("SELECT * FROM Tastatore WHERE IdTastatore=%1").arg(ActiveProbeId));
        return table.GetFieldValue(QLatin1String(name));
    }
    // The codes of the probe database, in IdTastatore order.
    static QStringList codes()
    {
        clsTastatore table;
        QStringList result;
        // `MoveNext` sits in the loop's increment, so each of the `RecordCount()` rows is read
        // once. The seeded table gives {"1", "3", "4"}.
        for (int i = 0; i < table.RecordCount(); ++i, table.MoveNext())
            result << table.GetFieldValue("Codice").toString();
        return result;
    }
private slots:
    // Runs once before all test functions. The environment variable is set before the keys are
    // made, and the keys exist so `SaveActiveProbeCode` and `QueryValue` find them later.
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        CreateNewKey(HKEY_CURRENT_USER, SettingsParentKey);
        CreateNewKey(HKEY_CURRENT_USER, SettingsKey);
    }
    void init()
    {
        boxes.clear();
        // Each box passes its text into `boxes` through the hook. `init` runs before every data
        // row too, so each row starts with an empty list.
        setMsgBoxHook([this](const QString& text, QMessageBox::Icon, const QString&) { boxes << text; });
    }
    // Removes the hook so boxes raised after the test no longer reach this object's list.
    void cleanup() { setMsgBoxHook(nullptr); }

    void selectActiveProbeMakesTheChosenRowTheProbeInUse_data()
    {
        QTest::addColumn<QString>("model");
        QTest::newRow("Wexor") << "Wexor";
        QTest::newRow("Tuvik") << "Tuvik";
        QTest::newRow("Pramo") << "Pramo";
    }
    void selectActiveProbeMakesTheChosenRowTheProbeInUse()
    {
        QFETCH(QString, model);
        // Only the pointer for the chosen model is filled. `window` and `arm` point into it, and
        // it lives to the end of the function, so both stay valid.
        std::unique_ptr<LoadedWindow<frmWexor>> wexor;
        std::unique_ptr<LoadedWindow<frmTuvik>> tuvik;
        std::unique_ptr<LoadedWindow<frmPramo>> pramo;
        MainWindowBase* window = nullptr;
        test::FakeArm* arm = nullptr;
        if (model == "Wexor") {
            // Wexor and Tuvik are loaded with 6 axes, Pramo with 5.
            wexor = load<frmWexor>("Wexor", 6);
            window = wexor->window.get(), arm = &wexor->world.arm();
        } else if (model == "Tuvik") {
            tuvik = load<frmTuvik>("Tuvik", 6);
            window = tuvik->window.get(), arm = &tuvik->world.arm();
        } else {
            pramo = load<frmPramo>("Pramo", 5);
            window = pramo->window.get(), arm = &pramo->world.arm();
        }
        // Loading makes the first row active: id 2, code 1.
        QCOMPARE(ActiveProbeId, 2);

        // The second row (id 4, code 3) is chosen with the keyboard.
        WhenShown<frmRicTastatore> choose([](frmRicTastatore& dialog) {
            // The dialog opens on row 1, the active probe's row (id 2). One Down moves to the
            // second row, id 4.
            QCOMPARE(dialog.selectedRow(), 1);
            QTest::keyClick(dialog.MSFlexGrid1(), Qt::Key_Down);
            dialog.cmdOK()->click();
        });
        // `trigger()` returns only after the modal dialog closes, so `choose.shown` is checked
        // afterwards.
        window->menuItem("mnuSelectProbe")->trigger();
        QCOMPARE(choose.shown, 1);
        // Every value below is read from the second `Probes` row: X -1.5, Z 85, R 2 and type "R".
        QCOMPARE(ActiveProbeId, 4);
        QCOMPARE(ActiveProbeCode, 3);
        QCOMPARE(field("IdTastatore").toInt(), 4);
        QCOMPARE(window->ActiveProbeX(), -1.5);
        QCOMPARE(window->ActiveProbeZ(), 85.0);
        QCOMPARE(window->ActiveProbeR(), 2.0);
        // The next poll carries the new probe.
        arm->connected = true;
        arm->dataReceive = true;
        window->Timer1_Timer();
        QVERIFY(!arm->polls.empty());
        QCOMPARE(arm->polls.back().z, 85.0);
        QCOMPARE(arm->polls.back().r, 2.0);
        // Only the Pramo carries ZP in its poll (90 for id 4). The other arms send the probe type
        // as `epsilon`.
        if (pramo) {
            QCOMPARE(pramo->window->ActiveProbeZP(), 90.0);
            QCOMPARE(arm->polls.back().zp.value_or(0), 90.0);
        } else {
            QCOMPARE(window->ActiveProbeType(), QString("R"));
            QCOMPARE(arm->polls.back().epsilon, std::string("R"));
        }

        // Cancel changes nothing.
        WhenShown<frmRicTastatore> cancel([](frmRicTastatore& dialog) {
            QTest::keyClick(dialog.MSFlexGrid1(), Qt::Key_Up);
            dialog.cmdEsci()->click();
        });
        window->mnuSelectProbe_Click();
        QCOMPARE(cancel.shown, 1);
        QCOMPARE(ActiveProbeId, 4);
        QCOMPARE(window->ActiveProbeZ(), 85.0);
    }

    // The menu item is named differently on the two windows.
    void probeSettingsRenumbersTheCodesAndKeepsTheOffsetsInUse_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("item");
        QTest::newRow("Wexor") << "Wexor"
                               << "mnuProbeSettings";
        QTest::newRow("Pramo") << "Pramo"
                               << "mnuProbe";
    }
    void probeSettingsRenumbersTheCodesAndKeepsTheOffsetsInUse()
    {
        QFETCH(QString, model);
        QFETCH(QString, item);
        std::unique_ptr<LoadedWindow<frmWexor>> wexor;
        std::unique_ptr<LoadedWindow<frmPramo>> pramo;
        MainWindowBase* window = nullptr;
        if (model == "Wexor") {
            wexor = load<frmWexor>("Wexor", 6);
            window = wexor->window.get();
        } else {
            pramo = load<frmPramo>("Pramo", 5);
            window = pramo->window.get();
        }
        // A client made the third row (id 9, code 4) active.
        int16_t code = 4;
        // Code 4 belongs to the third row, so id 9 becomes active with Z 120.
        window->clsServerTCP_NewActiveProbe(code);
        QCOMPARE(ActiveProbeId, 9);

        // In the editor: the active probe's Z changed and saved; the first row deleted.
        WhenShown<frmTastatore> edit([](frmTastatore& editor) {
            // The last row is id 9, the active one. Its Z is saved as 150, then the first row (id
            // 2, no longer active) is deleted, then the editor is left.
            editor.Toolbar1_ButtonClick("btnLast");
            QLineEdit* z = editor.findChild<QLineEdit*>("txtZ");
            z->setFocus();
            // Selecting all first makes the typed "150" replace "120" instead of adding to it.
            z->selectAll();
            QTest::keyClicks(z, "150");
            editor.Toolbar1_ButtonClick("btnSave");
            editor.Toolbar1_ButtonClick("btnTop");
            editor.Toolbar1_ButtonClick("btnDel");
            editor.cmdEsci_Click();
        });
        window->menuItem(item)->trigger();
        QCOMPARE(edit.shown, 1);
        QVERIFY(boxes.isEmpty());
        // After the delete, ids 4 and 9 remain and get codes 1 and 2 in id order. The active id 9
        // therefore has code 2.
        QCOMPARE(codes(), (QStringList{"1", "2"}));
        QCOMPARE(ActiveProbeId, 9);
        QCOMPARE(ActiveProbeCode, 2);
        QCOMPARE(field("IdTastatore").toInt(), 9);
        QCOMPARE(field("Z").toDouble(), 150.0);
        // The file holds Z 150, but the window keeps the 120 it read when id 9 was made active.
        QCOMPARE(window->ActiveProbeZ(), 120.0);  // the offsets in use are not read again
        // The client list is read from the file: type, Z and R for each row. Id 4 gives "R", "85",
        // "2" and id 9 gives "H", "150", "1", with the saved Z.
        if (wexor)
            QCOMPARE(clientProbeList(*wexor), (QStringList{"R", "85", "2", "H", "150", "1"}));
    }

    void probeSettingsLeftThroughTheCloseBoxKeepsTheCodes()
    {
        auto loaded = load<frmTuvik>("Tuvik", 6);
        WhenShown<frmTastatore> close([](frmTastatore& editor) { editor.close(); });
        // `Command12_Click` opens the same settings editor that the other tests reach through the
        // menu item.
        loaded->window->Command12_Click();
        QCOMPARE(close.shown, 1);
        // Codes 1, 3, 4 stay with their gap, since only leaving through the close box is done
        // here.
        QCOMPARE(codes(), (QStringList{"1", "3", "4"}));
        QCOMPARE(ActiveProbeCode, 1);
        QCOMPARE(clientProbeList(*loaded), (QStringList{"T", "20", "3", "R", "85", "2", "H", "120", "1"}));
    }

    void theEditorChecksTheActiveProbeWhenDeleteIsPressed()
    {
        auto loaded = load<frmWexor>("Wexor", 6);
        WhenShown<frmTastatore> edit([&](frmTastatore& editor) {
            // `btnNext` moves from the first row to id 4, code 3.
            editor.Toolbar1_ButtonClick("btnNext");
            // A client chooses the shown probe while the editor is open.
            int16_t code = 3;
            // Id 4 becomes active only after the editor opened. The refusal below shows the check
            // is made when Delete is pressed.
            loaded->window->clsServerTCP_NewActiveProbe(code);
            editor.Toolbar1_ButtonClick("btnDel");
            editor.close();
        });
        loaded->window->Command12_Click();
        // Exactly one box. After it, the row, its code and the client's choice all stand.
        QCOMPARE(boxes, QStringList{"Impossible to delete the active probe!"});
        QCOMPARE(codes(), (QStringList{"1", "3", "4"}));
        QCOMPARE(ActiveProbeId, 4);
        QCOMPARE(loaded->window->ActiveProbeZ(), 85.0);
    }

    // The probe dialogs on a file that cannot be read: the box says why, no dialog opens, the probe
    // in use and the poll stay; once the file is repaired the dialog opens.
    void probeDialogsOnAFileThatCannotBeReadSayWhy_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<ReplacedDatabase::Kind>("kind");
        QTest::addColumn<QString>("message");  // %1 the database file
        // Both message tails hold `%1`, which is filled with the database path at the check.
        const QString notDatabase = ": file is not a database (Table Tastatore in %1)";
        const QString folder = ": File not found (File: %1 (a folder, not a file))";
        QTest::newRow("selection, no database")
            << "mnuSelectProbe" << ReplacedDatabase::NoDatabase << "The probe selection was not opened" + notDatabase;
        QTest::newRow("selection, a folder")
            << "mnuSelectProbe" << ReplacedDatabase::Folder << "The probe selection was not opened" + folder;
        QTest::newRow("settings, no database")
            << "mnuProbeSettings" << ReplacedDatabase::NoDatabase << "The probe settings were not opened" + notDatabase;
        QTest::newRow("settings, a folder")
            << "mnuProbeSettings" << ReplacedDatabase::Folder << "The probe settings were not opened" + folder;
    }
    void probeDialogsOnAFileThatCannotBeReadSayWhy()
    {
        QFETCH(QString, item);
        QFETCH(ReplacedDatabase::Kind, kind);
        QFETCH(QString, message);
        auto loaded = load<frmWexor>("Wexor", 6);
        MainWindowBase* window = loaded->window.get();
        // The database file is named after the model inside the world's folder.
        const QString file = loaded->world.folder() + "/Wexor.mdb";
        // Selection and settings both go through their click handlers, so one body covers both
        // dialogs.
        const auto choose = [&] {
            if (item == "mnuSelectProbe")
                window->mnuSelectProbe_Click();
            else
                window->Command12_Click();
        };
        {
            // The file is replaced only for this block. The second half expects the dialog to open
            // again on the file the world made.
            ReplacedDatabase replaced(file, kind);
            // Any QDialog matches. `shown` staying 0 proves that no dialog of either kind opened.
            WhenShown<QDialog> none([](QDialog& dialog) { dialog.close(); });
            choose();
            QCOMPARE(none.shown, 0);
            QCOMPARE(boxes, QStringList{message.arg(file)});
        }
        QCOMPARE(ActiveProbeId, 2);
        QCOMPARE(ActiveProbeCode, 1);
        QCOMPARE(window->ActiveProbeZ(), 20.0);
        // All three rows' type, Z and R still reach the client.
        QCOMPARE(clientProbeList(*loaded), (QStringList{"T", "20", "3", "R", "85", "2", "H", "120", "1"}));

        boxes.clear();
        // After the repair the dialog opens once, is closed, and raises no box.
        WhenShown<QDialog> shown([](QDialog& dialog) { dialog.close(); });
        choose();
        QCOMPARE(shown.shown, 1);
        QVERIFY(boxes.isEmpty());
    }

    // "Exit" of the editor with a Z that is no number in a row that is not active: the client's
    // probe list keeps what it had and the box names the row and field; repaired, the next "Exit"
    // reads it.
    void probeSettingsKeepTheClientsListWhenATableValueIsNoNumber()
    {
        auto loaded = load<frmWexor>("Wexor", 6);
        const QString file = loaded->world.folder() + "/Wexor.mdb";
        // The row of id 4 is not active. Its Z is made text before the editor reads the table.
        otherProgram(file, "UPDATE Tastatore SET Z = 'abc' WHERE IdTastatore = 4");
        WhenShown<frmTastatore> exit([](frmTastatore& editor) { editor.cmdEsci_Click(); });
        loaded->window->Command12_Click();
        QCOMPARE(exit.shown, 1);
        QCOMPARE(boxes, QStringList{"The client's probe list was not read again: a text where a number belongs "
                                    "(Table Tastatore, IdTastatore 4, field Z = \"abc\" in " +
                                    file + ")"});
        // The codes are renumbered on "Exit" (1, 3, 4 become 1, 2, 3) even though the list could
        // not be read again.
        QCOMPARE(codes(), (QStringList{"1", "2", "3"}));
        QCOMPARE(ActiveProbeCode, 1);
        // The client still gets the 85 it had for id 4, not the text.
        QCOMPARE(clientProbeList(*loaded), (QStringList{"T", "20", "3", "R", "85", "2", "H", "120", "1"}));

        boxes.clear();
        // Once Z is a number again, the next "Exit" reads the list with 86 for id 4.
        otherProgram(file, "UPDATE Tastatore SET Z = 86 WHERE IdTastatore = 4");
        WhenShown<frmTastatore> again([](frmTastatore& editor) { editor.cmdEsci_Click(); });
        loaded->window->Command12_Click();
        QVERIFY(boxes.isEmpty());
        QCOMPARE(clientProbeList(*loaded), (QStringList{"T", "20", "3", "R", "86", "2", "H", "120", "1"}));
    }

    // A client's "C" on a table that cannot be read names the cause; "Probe not found!" only when
    // the table was read and holds no such code.
    void aClientsProbeChoiceOnAFileThatCannotBeReadSaysWhy()
    {
        auto loaded = load<frmWexor>("Wexor", 6);
        MainWindowBase* window = loaded->window.get();
        const QString file = loaded->world.folder() + "/Wexor.mdb";
        // Stays in place until `restore()` below, so the first choice meets a file that is not a
        // database.
        ReplacedDatabase replaced(file, ReplacedDatabase::NoDatabase);
        int16_t code = 3;
        window->clsServerTCP_NewActiveProbe(code);
        QCOMPARE(boxes, QStringList{"The probe of code 3 was not made active: file is not a database (Table Tastatore "
                                    "in " +
                                    file + ")"});
        QCOMPARE(ActiveProbeId, 2);
        QCOMPARE(window->ActiveProbeZ(), 20.0);

        replaced.restore();
        boxes.clear();
        code = 7;
        // Code 7 matches no row of the readable table, which is the only case that gives "Probe
        // not found!".
        window->clsServerTCP_NewActiveProbe(code);
        QCOMPARE(boxes, QStringList{"Probe not found!"});
        code = 3;
        // Code 3 is id 4, so its Z of 85 becomes the one in use.
        window->clsServerTCP_NewActiveProbe(code);
        QCOMPARE(ActiveProbeId, 4);
        QCOMPARE(window->ActiveProbeZ(), 85.0);
    }

    // The row chosen in the selection dialog cannot be read when "Ok" is pressed: the probe in use
    // stays whole (id, code and offsets), and the box says why.
    void aChosenProbeThatCannotBeReadChangesNothing_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QString>("message");  // %1 the database file
        QTest::newRow("its row deleted")
            << "delete"
            << "The chosen probe was not made active: the probe with IdTastatore 4 is no longer in table Tastatore "
               "of %1.";
        QTest::newRow("the file replaced")
            << "replace"
            << "The chosen probe, IdTastatore 4, was not made active: file is not a database (Table Tastatore in %1)";
    }
    void aChosenProbeThatCannotBeReadChangesNothing()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QString, message);
        auto loaded = load<frmWexor>("Wexor", 6);
        MainWindowBase* window = loaded->window.get();
        const QString file = loaded->world.folder() + "/Wexor.mdb";
        // Left empty until the dialog is up, so the dialog lists the table before it changes. It
        // then lives to the end of the test, and "Ok" meets the replaced file.
        std::optional<ReplacedDatabase> replaced;
        WhenShown<frmRicTastatore> choose([&](frmRicTastatore& dialog) {
            // The row goes or the file is replaced between showing the list and "Ok". The failure
            // therefore comes when the chosen row is read again.
            if (meanwhile == "delete")
                otherProgram(file, "DELETE FROM Tastatore WHERE IdTastatore = 4");
            else
                replaced.emplace(file, ReplacedDatabase::NoDatabase);
            QTest::keyClick(dialog.MSFlexGrid1(), Qt::Key_Down);
            dialog.cmdOK()->click();
        });
        window->mnuSelectProbe_Click();
        QCOMPARE(choose.shown, 1);
        QCOMPARE(boxes, QStringList{message.arg(file)});
        QCOMPARE(ActiveProbeId, 2);
        QCOMPARE(ActiveProbeCode, 1);
        QCOMPARE(window->ActiveProbeZ(), 20.0);
    }

    // A value that the records cannot use in the row of id 4, code 3: neither a client's "C" nor
    // "Ok" in the selection makes it active. The box names the row, the field and the value; the
    // probe in use stays whole and the records go on with it.
    void aRowTheRecordsCannotUseIsNeverMadeActive_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("reason");  // %1 the database file
        QTest::addColumn<bool>("codeFound");  // whether a client's code 3 still finds the row
        const auto row = [](const char* field) {
            // `arg` fills `%1` with the field text and leaves `%2`. Each row then turns `%2` into
            // `%1`, so `reason` keeps one marker for the file. For example, "Z = \"abc\"" gives
            // "(Table Tastatore, IdTastatore 4, field Z = \"abc\" in %1)".
            return QStringLiteral("(Table Tastatore, IdTastatore 4, field %1 in %2)").arg(QLatin1String(field));
        };
        QTest::newRow("text Z") << "Z = 'abc'"
                                << "a text where a number belongs " + row("Z = \"abc\"").arg("%1") << true;
        QTest::newRow("comma X") << "X = '0,352'"
                                 << "a text where a number belongs " + row("X = \"0,352\"").arg("%1") << true;
        QTest::newRow("NULL Y") << "Y = NULL"
                                << "no value (NULL) where a number belongs " + row("Y = NULL").arg("%1") << true;
        QTest::newRow("NULL R") << "R = NULL"
                                << "no value (NULL) where a number belongs " + row("R = NULL").arg("%1") << true;
        QTest::newRow("infinite X") << "X = 9e999"
                                    << "not a finite number " + row("X = Infinity").arg("%1") << true;
        QTest::newRow("huge Z") << "Z = 1e300"
                                << "past 10000 mm, beyond the reach of any arm " + row("Z = 1e+300").arg("%1") << true;
        QTest::newRow("bytes as type") << "TipoTastatore = x'52'"
                                       << "bytes where a text belongs " + row("TipoTastatore = x'52'").arg("%1")
                                       << true;
        // With Codice changed, a client's code 3 matches no row, so that case expects "Probe not
        // found!" instead of the reason.
        QTest::newRow("code past 32 bits")
            << "Codice = 3000000000"
            << "outside the 32-bit integers " + row("Codice = 3000000000").arg("%1") << false;
        QTest::newRow("code of letters") << "Codice = 'abc'"
                                         << "a text where a number belongs " + row("Codice = \"abc\"").arg("%1")
                                         << false;
    }
    void aRowTheRecordsCannotUseIsNeverMadeActive()
    {
        QFETCH(QString, change);
        QFETCH(QString, reason);
        QFETCH(bool, codeFound);
        auto loaded = load<frmWexor>("Wexor", 6);
        MainWindowBase* window = loaded->window.get();
        const QString file = loaded->world.folder() + "/Wexor.mdb";
        otherProgram(file, "UPDATE Tastatore SET " + change + " WHERE IdTastatore = 4");
        // Fills the marker left by the data row with this world's file path.
        reason = reason.arg(file);
        // Checks the first row's values on the window and that the next poll still sends its Z of
        // 20.
        const auto keptFirstProbe = [&] {
            QCOMPARE(ActiveProbeId, 2);
            QCOMPARE(ActiveProbeCode, 1);
            QCOMPARE(window->ActiveProbeX(), 0.5);
            QCOMPARE(window->ActiveProbeZ(), 20.0);
            QCOMPARE(window->ActiveProbeR(), 3.0);
            QCOMPARE(window->ActiveProbeType(), QString("T"));
            loaded->world.arm().connected = true;
            loaded->world.arm().dataReceive = true;
            window->Timer1_Timer();
            QVERIFY(!loaded->world.arm().polls.empty());
            QCOMPARE(loaded->world.arm().polls.back().z, 20.0);
        };

        // Code 3 is what id 4 held before the change.
        int16_t code = 3;
        window->clsServerTCP_NewActiveProbe(code);
        QCOMPARE(boxes, QStringList{codeFound ? "The probe of code 3 was not made active: " + reason
                                              : QString("Probe not found!")});
        keptFirstProbe();

        boxes.clear();
        // Stores 2, which is neither code 1 (id 2) nor code 3 (id 4). Reading "2" afterwards shows
        // the refused "Ok" wrote no code.
        SaveActiveProbeCode(2);
        WhenShown<frmRicTastatore> choose([](frmRicTastatore& dialog) {
            QTest::keyClick(dialog.MSFlexGrid1(), Qt::Key_Down);
            dialog.cmdOK()->click();
        });
        window->mnuSelectProbe_Click();
        QCOMPARE(choose.shown, 1);
        QCOMPARE(boxes, QStringList{"The chosen probe, IdTastatore 4, was not made active: " + reason});
        // 1 is the default `QueryValue` gives when the value is absent.
        QCOMPARE(QueryValue(HKEY_CURRENT_USER, SettingsKey, "Active probe code", 1, QString()).toString(),
                 QString("2"));
        keptFirstProbe();

        // Repaired, the same row is taken.
        boxes.clear();
        // Restores every field the data rows change to id 4's seeded values, including Codice 3,
        // so the same code 3 is taken.
        otherProgram(file,
                     "UPDATE Tastatore SET Codice = 3, X = -1.5, Y = 2.5, Z = 85, R = 2, TipoTastatore = 'R' "
                     "WHERE IdTastatore = 4");
        window->clsServerTCP_NewActiveProbe(code);
        QVERIFY(boxes.isEmpty());
        QCOMPARE(ActiveProbeId, 4);
        QCOMPARE(window->ActiveProbeZ(), 85.0);
    }

    // A row whose id passes 32 bits cannot be the active probe (ActiveProbeId is 32-bit): it is
    // refused where it is chosen, and never stands for another row.
    void aRowWhoseIdPasses32BitsIsRefusedWhereItIsChosen()
    {
        auto loaded = load<frmWexor>("Wexor", 6);
        MainWindowBase* window = loaded->window.get();
        const QString file = loaded->world.folder() + "/Wexor.mdb";
        // 4294967298 is 2^32 + 2, so cut to 32 bits it would read as 2, the first row's id. The
        // checks below show it never does.
        otherProgram(file, "INSERT INTO Tastatore VALUES (4294967298, 5, 'HUGE', 1, 1, 50, 1, 0, 0, 0, 'T')");
        const QString reason =
            "outside the 32-bit integers (Table Tastatore, IdTastatore 4294967298, field "
            "IdTastatore = 4294967298 in " +
            file + ")";
        int16_t code = 5;
        window->clsServerTCP_NewActiveProbe(code);
        QCOMPARE(boxes, QStringList{"The probe of code 5 was not made active: " + reason});
        QCOMPARE(ActiveProbeId, 2);
        QCOMPARE(window->ActiveProbeZ(), 20.0);

        boxes.clear();
        SaveActiveProbeCode(2);
        WhenShown<frmRicTastatore> choose([](frmRicTastatore& dialog) {
            // Rows 1 to 3 are ids 2, 4 and 9, so three Downs from row 1 reach row 4, the inserted
            // id.
            for (int down = 0; down < 3; ++down)
                QTest::keyClick(dialog.MSFlexGrid1(), Qt::Key_Down);
            QCOMPARE(dialog.selectedRow(), 4);
            dialog.cmdOK()->click();
        });
        window->mnuSelectProbe_Click();
        QCOMPARE(choose.shown, 1);
        // This message names no id after "probe", unlike the one for a row with a bad field.
        QCOMPARE(boxes, QStringList{"The chosen probe was not made active: " + reason});
        QCOMPARE(ActiveProbeId, 2);
        QCOMPARE(ActiveProbeCode, 1);
        QCOMPARE(window->ActiveProbeZ(), 20.0);
        QCOMPARE(QueryValue(HKEY_CURRENT_USER, SettingsKey, "Active probe code", 1, QString()).toString(),
                 QString("2"));
    }

    // The point tip's offsets are needed only on the arm that has a point tip.
    void aPointTipThatIsNoNumberCountsOnlyOnThePramo()
    {
        // Each pass builds its own window and world, and both are dropped at the end of the pass.
        // The Wexor pass comes first.
        for (const bool isPramo : {false, true}) {
            boxes.clear();
            std::unique_ptr<LoadedWindow<frmWexor>> wexor;
            std::unique_ptr<LoadedWindow<frmPramo>> pramo;
            MainWindowBase* window = nullptr;
            QString file;
            if (isPramo) {
                pramo = load<frmPramo>("Pramo", 5);
                window = pramo->window.get(), file = pramo->world.folder() + "/Pramo.mdb";
            } else {
                wexor = load<frmWexor>("Wexor", 6);
                window = wexor->window.get(), file = wexor->world.folder() + "/Wexor.mdb";
            }
            // XP = 'abc' in the row of id 4, the row chosen below.
            otherProgram(file, "UPDATE Tastatore SET XP = 'abc' WHERE IdTastatore = 4");
            WhenShown<frmRicTastatore> choose([](frmRicTastatore& dialog) {
                QTest::keyClick(dialog.MSFlexGrid1(), Qt::Key_Down);
                dialog.cmdOK()->click();
            });
            window->mnuSelectProbe_Click();
            QCOMPARE(choose.shown, 1);
            if (isPramo) {
                QCOMPARE(boxes, QStringList{"The chosen probe, IdTastatore 4, was not made active: a text where a "
                                            "number belongs (Table Tastatore, IdTastatore 4, field XP = \"abc\" in " +
                                            file + ")"});
                QCOMPARE(ActiveProbeId, 2);
            } else {
                // On the Wexor the bad XP is not read, so id 4 is taken with its Z of 85.
                QVERIFY(boxes.isEmpty());
                QCOMPARE(ActiveProbeId, 4);
                QCOMPARE(window->ActiveProbeZ(), 85.0);
            }
        }
    }

    // "Probe settings" reads the active probe's code again: one that is no code keeps the code in
    // use and the client's list, and says why.
    void probeSettingsKeepTheCodeWhenTheActiveRowsCodeIsNoCode()
    {
        auto loaded = load<frmWexor>("Wexor", 6);
        const QString file = loaded->world.folder() + "/Wexor.mdb";
        WhenShown<frmTastatore> close([&](frmTastatore& editor) {
            // Changed while the editor is open, on the active row (id 2). The reread at closing
            // meets a code of 2.5.
            otherProgram(file, "UPDATE Tastatore SET Codice = 2.5 WHERE IdTastatore = 2");
            editor.close();
        });
        loaded->window->Command12_Click();
        QCOMPARE(close.shown, 1);
        QCOMPARE(boxes, QStringList{"The active probe's code and the client's probe list were not read again: not a "
                                    "whole number (Table Tastatore, IdTastatore 2, field Codice = 2.5 in " +
                                    file + ")"});
        // Code 1 and Z 20 stay in use after the refused reread.
        QCOMPARE(ActiveProbeCode, 1);
        QCOMPARE(loaded->window->ActiveProbeZ(), 20.0);
    }

    void dialogsNeverNest()
    {
        auto loaded = load<frmWexor>("Wexor", 6);
        MainWindowBase* window = loaded->window.get();
        int inner = 0;
        WhenShown<frmTastatore> edit([&](frmTastatore& editor) {
            // Both handlers are called while the editor is modal. If either opened its dialog, the
            // call would not return until that dialog closed, and nothing here closes it.
            window->mnuSelectProbe_Click();
            window->Command12_Click();
            // 1 only when the editor is still the active modal widget after both calls.
            inner = QApplication::activeModalWidget() == &editor ? 1 : -1;
            editor.close();
        });
        window->Command12_Click();
        QCOMPARE(edit.shown, 1);
        QCOMPARE(inner, 1);
    }

    void theWindowUnloadedWhileADialogIsOpenEndsTheRoutine()
    {
        auto loaded = load<frmWexor>("Wexor", 6);
        MainWindowBase* window = loaded->window.get();
        WhenShown<frmRicTastatore> choose([&](frmRicTastatore& dialog) {
            // The window is unloaded while the selection dialog is still open. "Ok" is pressed
            // afterwards, and the handler must return without putting the window back in use.
            window->ExitProgram();
            QTest::keyClick(dialog.MSFlexGrid1(), Qt::Key_Down);
            dialog.cmdOK()->click();
        });
        window->mnuSelectProbe_Click();
        QCOMPARE(choose.shown, 1);
        // The window stays unloaded and its TCP server is gone after the handler returns.
        QVERIFY(window->IsUnloaded());
        QVERIFY(!window->ServerTCP());
    }
};

// Creates the application object and runs the private slots in order. The .moc include builds this
// file's Q_OBJECT class.
QTEST_MAIN(ProbeMenusTest)
#include "tst_probe_menus.moc"
