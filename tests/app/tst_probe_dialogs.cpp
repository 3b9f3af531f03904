// The probe editor and the probe selection dialog on temporary probe databases.
#include <QAbstractItemModel>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <map>
#include <memory>
#include <utility>

#include "AppFixtures.h"
#include "common/RunTimeError.h"
#include "desktop/Sound.h"
#include "kit/MsgBox.h"
#include "probes/clsTastatore.h"
#include "probes/frmRicTastatore.h"
#include "probes/frmTastatore.h"
#include "settings/Module1.h"
#include "settings/RegistryAPI.h"
#include "text/NumberText.h"

using namespace orvix;
using orvix::apptest::ProbeWorld;

namespace {

// IdTastatore, Codice, Descrizione, X, Y, Z, R, XP, YP, ZP, TipoTastatore
QVariantList row(int id, int code, const QString& description, const QString& type = "T")
{
    // Columns follow the order named above, so a row is written to the table by position. Z is 20
    // plus the id and ZP is 30 plus the id, so row 2 shows Z as "22"; typing "5" after it makes
    // "225", the value the tests then read back as 225.0.
    return {id, code, description, 0.5, -1.25, 20.0 + id, 2.0, 0.0, 0.0, 30.0 + id, type};
}

// Ids 1, 2 and 5, each with a code equal to its id and types T, R and H. The largest id is 5, so a
// new row here gets id 6. stored() lists these rows as "1:1:FIRST:T", "2:2:SECOND:R" and
// "5:5:FIFTH:H".
const std::vector<QVariantList> Ids125{row(1, 1, "FIRST"), row(2, 2, "SECOND", "R"), row(5, 5, "FIFTH", "H")};

// One message box that the hook caught, kept in the order shown so tests can compare texts and
// icons.
struct Message {
    QString text;
    QMessageBox::Icon icon;
};

}  // namespace

// Lets the vector of rows be a QTest data column, so QTest::addColumn and QFETCH can carry whole
// tables from a _data function to its test.
Q_DECLARE_METATYPE(std::vector<QVariantList>)

class ProbeDialogsTest : public QObject {
    Q_OBJECT

private:
    // Runs once, when the next box is shown.
    std::function<void()> onMessage;
    // The temporary probe database for the current test function. cleanup() drops the editor
    // before this, so the editor is gone before its database is.
    std::unique_ptr<ProbeWorld> world;
    // Opened by openEditor() or by a test directly, always after the world exists, so that it
    // finds the rows when it first reads them.
    std::unique_ptr<frmTastatore> editor;
    // Filled by the message-box hook and emptied in init(), so every test starts with no messages.
    QList<Message> messages;
    // Counted by the beep hook and reset in init().
    int beeps = 0;
    // Created with the test object and kept until it is destroyed; initTestCase points the
    // settings location at it, so settings writes land in a throwaway directory.
    QTemporaryDir config;

    // Builds the database first and the editor second, then waits until the window is active so
    // that focus changes and key clicks reach its boxes. A failing QVERIFY returns only from this
    // helper, not from the calling test.
    void openEditor(const std::vector<QVariantList>& rows, const std::string& model = "Wexor")
    {
        world = std::make_unique<ProbeWorld>(rows, model);
        editor = std::make_unique<frmTastatore>();
        editor->show();
        QVERIFY(QTest::qWaitForWindowActive(editor.get()));
    }
    // Looks a box up by object name. findChild gives nullptr for an unknown name, and callers use
    // the result without checking it.
    QLineEdit* box(const char* name) const { return editor->findChild<QLineEdit*>(name); }
    QRadioButton* option(const char* name) const { return editor->findChild<QRadioButton*>(name); }
    // Gives the "id:description" form that the shownRow columns expect. A new row that is not yet
    // saved has an empty id box, which gives ":new".
    QString shown() const { return box("txtIdTastatore")->text() + ":" + box("txtDescrizione")->text(); }
    // Stored rows as "id:code:description:type".
    QStringList stored() const
    {
        QStringList rows;
        // Rows are sorted by id so that the list compares stably with the expected rows. Each
        // value is taken through toString, so a NULL type ends in an empty last part.
        for (const QVariantList& r : world->select("SELECT IdTastatore, Codice, Descrizione, TipoTastatore FROM "
                                                   "Tastatore ORDER BY IdTastatore"))
            rows << QStringLiteral("%1:%2:%3:%4")
                        .arg(r[0].toString(), r[1].toString(), r[2].toString(), r[3].toString());
        // Returns one "id:code:description:type" string per stored row, for example "5:5:FIFTH:H".
        return rows;
    }
    QStringList messageTexts() const
    {
        // Drops the icons so that a whole sequence of messages compares in one QCOMPARE.
        QStringList texts;
        for (const Message& m : messages)
            texts << m.text;
        return texts;
    }
    // Runs one step of a sequence: a toolbar key, "type <box> <text>" (typed with the keyboard),
    // "set <box> <text>" (put in by the program), "click <option>", "exit", "sql <statement>" (run
    // by another program).
    void step(const QString& what)
    {
        // Splits on single spaces and joins the tail again, so text keeps its inner spaces. "type
        // txtDescrizione " followed by four spaces splits into four empty words after the box
        // name; they join back into three spaces, the ":   " that the blank-description case
        // expects. "set txtZP" leaves an empty tail, which clears the box.
        const QStringList words = what.split(' ');
        if (words[0] == "type") {
            QLineEdit* target = box(words[1].toLatin1());
            // The box takes the focus before the keys are sent, so the keys count as typed by the
            // user. "set" goes through setText instead, which the tests treat as the program's own
            // text.
            target->setFocus(Qt::OtherFocusReason);
            QTest::keyClicks(target, words.mid(2).join(' '));
        } else if (words[0] == "set") {
            box(words[1].toLatin1())->setText(words.mid(2).join(' '));
        } else if (words[0] == "click") {
            QTest::mouseClick(option(words[1].toLatin1()), Qt::LeftButton);
        } else if (words[0] == "exit") {
            // Calls the Exit handler directly rather than clicking a button, so Exit's checks and
            // renumbering run on their own.
            editor->cmdEsci_Click();
        } else if (words[0] == "sql") {
            world->execute(words.mid(1).join(' '));
        } else {
            // Any word that is not a verb above is taken as a toolbar key name, such as "btnSave"
            // or "btnRefresh".
            editor->Toolbar1_ButtonClick(words[0]);
        }
        // Lets queued events from the action run before the next step or check reads the screen,
        // the table or the message log.
        QCoreApplication::processEvents();
    }

    // Puts "<way>:<text>" into a box the way a user would: typed, pasted (the context menu's
    // paste or Ctrl+V), dropped, committed by an input method, or edited with keys.
    void enter(QLineEdit* target, const QString& entry)
    {
        // The way is the text before the first colon; the text is everything after it, so it may
        // hold further colons. "backspace:" gives an empty text, and that text is unused.
        const QString way = entry.section(':', 0, 0);
        const QString text = entry.section(':', 1);
        if (way == "type") {
            QTest::keyClicks(target, text);
        } else if (way == "select") {
            // Selects the whole text so that a following paste, drop or typed text replaces the
            // box's contents.
            target->selectAll();
        } else if (way == "paste") {
            QGuiApplication::clipboard()->setText(text);
            // Goes through QLineEdit::paste, as the context menu's Paste does, after the text is
            // placed on the clipboard.
            target->paste();
        } else if (way == "keys") {
            QGuiApplication::clipboard()->setText(text);
            // The same clipboard text, this time brought in by a Ctrl+V key event, as the keyboard
            // shortcut does.
            QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
        } else if (way == "drop") {
            // Dropped at the end of the text.
            QMimeData data;
            data.setText(text);
            // A point two pixels inside the right edge and halfway down, so the drop lands at the
            // end of the text.
            const QPoint at(target->width() - 2, target->height() / 2);
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            // The drag must be accepted before a drop is sent, just as a real drag would need; a
            // refused enter fails here.
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &drop);
            // A drop that the box refuses fails the test here. A text that breaks the box's limits
            // is refused later, as the text stays as it was.
            QVERIFY(drop.isAccepted());
        } else if (way == "im") {
            QInputMethodEvent commit;
            // Only a commit string, with no preedit, so the text goes in as an input method's
            // finished composition.
            commit.setCommitString(text);
            QApplication::sendEvent(target, &commit);
        } else if (way == "backspace") {
            QTest::keyClick(target, Qt::Key_Backspace);
        } else if (way == "left") {
            QTest::keyClick(target, Qt::Key_Left);
        } else if (way == "undo") {
            // Ctrl+Z goes through the box's own undo, so the checks show what its undo history
            // holds.
            QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
        } else {
            // A misspelt way fails at once. QFAIL only returns from this helper, so callers check
            // QTest::currentTestFailed.
            QFAIL(qPrintable("no way " + way));
        }
    }

private slots:
    void initTestCase()
    {
        // Set before any key is created, so the settings that the code under test reads and writes
        // live in the temporary directory.
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        // The parent key is created before the settings key under it.
        CreateNewKey(HKEY_CURRENT_USER, SettingsParentKey);
        CreateNewKey(HKEY_CURRENT_USER, SettingsKey);
        // Replaces every message box: checks that its title is "Orvix", records the text and icon,
        // then runs the pending onMessage callback, if any.
        setMsgBoxHook([this](const QString& text, QMessageBox::Icon icon, const QString& title) {
            QCOMPARE(title, QString("Orvix"));
            messages << Message{text, icon};
            if (onMessage)
                std::exchange(onMessage, nullptr)();
        });
        // Counts beeps in place of a sound, so the tests can check how many there were.
        setBeepHook([this] { ++beeps; });
    }
    void cleanupTestCase()
    {
        // The hooks capture this test object; they are cleared so that nothing calls them once the
        // tests end.
        setMsgBoxHook(nullptr);
        setBeepHook(nullptr);
    }
    void init()
    {
        // Each test function starts with no messages and no beeps. The active probe is id 1 with
        // code 1, which is row 1 of Ids125.
        messages.clear();
        beeps = 0;
        ActiveProbeId = 1;
        ActiveProbeCode = 1;
    }
    void cleanup()
    {
        // Some tests set "," or "." as the decimal separator; it is reset here. The editor is
        // destroyed before the world that holds its database.
        SetDecimalSeparator("");
        editor.reset();
        world.reset();
    }

    // Writes that the database refuses, that find their row deleted by another program, or that a
    // trigger of the database drops without an error: the editor says why, the table stays whole,
    // and the editor goes on.
    void failedWritesLeaveTheTableWhole_data()
    {
        // Uses the metatype declared for the row vector.
        QTest::addColumn<std::vector<QVariantList>>("rows");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("shownRow");  // "id:description"
        QTest::addColumn<bool>("saved");        // the green lamp
        QTest::addColumn<QStringList>("rowsAfter");
        // Holds %1 in place of the database path, which is known only once the world exists and is
        // filled in with .arg at the check.
        QTest::addColumn<QString>("message");  // %1 the database file

        // The three rows of Ids125 in stored() form, for cases where the table must end up
        // unchanged.
        const QStringList all{"1:1:FIRST:T", "2:2:SECOND:R", "5:5:FIFTH:H"};
        // Row 2 is edited, then deleted through the other connection before Save. The save is
        // refused, and the editor reads the table again: it shows row 1 with a green lamp, and row
        // 2 stays gone.
        QTest::newRow("a save of a row deleted meanwhile")
            << Ids125 << QStringList{"btnNext", "type txtDescrizione x", "gone 2", "btnSave"} << "1:FIRST" << true
            << QStringList{"1:1:FIRST:T", "5:5:FIFTH:H"}
            << "The probe was not saved: the probe with IdTastatore 2 is no longer in table Tastatore of %1.";
        // BEGIN IMMEDIATE on the other connection holds the write lock, so the first Save fails
        // with SQLite's "database is locked". After the rollback the second Save stores "SECONDX"
        // in upper case, and only the first Save's message is shown.
        QTest::newRow("a save refused, then saved again")
            << Ids125 << QStringList{"btnNext", "type txtDescrizione x", "lock", "btnSave", "unlock", "btnSave"}
            << "2:SECONDX" << true << QStringList{"1:1:FIRST:T", "2:2:SECONDX:R", "5:5:FIFTH:H"}
            << "The probe was not saved in table Tastatore, row IdTastatore 2, of %1: database is locked";
        // RAISE(IGNORE) in a BEFORE trigger skips the update without an error. The editor finds
        // the table unchanged and refuses; the typed "SECONDx" stays on screen in its typed case,
        // with a red lamp.
        QTest::newRow("a save that a trigger drops")
            << Ids125
            << QStringList{"btnNext", "type txtDescrizione x",
                           "sql CREATE TRIGGER KeepProbes BEFORE UPDATE ON Tastatore BEGIN SELECT RAISE(IGNORE); END",
                           "btnSave"}
            << "2:SECONDx" << false << all
            << "The probe was not saved in table Tastatore, row IdTastatore 2, of %1: the table did not keep the "
               "change (a trigger of the database may refuse it) (Table Tastatore, IdTastatore 2 in %1)";
        // The same silent drop on an insert; the message names id 6, the id the new row would have
        // had.
        QTest::newRow("a new row that a trigger drops")
            << Ids125
            << QStringList{"btnNew", "type txtDescrizione new",
                           "sql CREATE TRIGGER KeepProbes BEFORE INSERT ON Tastatore BEGIN SELECT RAISE(IGNORE); END",
                           "btnSave"}
            << ":new" << false << all
            << "The probe was not saved in table Tastatore, row IdTastatore 6, of %1: the table did not keep the "
               "change (a trigger of the database may refuse it) (Table Tastatore, IdTastatore 6 in %1)";
        // A new row that the lock refuses has no row id in its message, and the pending text
        // ":new" stays on screen.
        QTest::newRow("a new row refused")
            << Ids125 << QStringList{"btnNew", "type txtDescrizione new", "lock", "btnSave", "unlock"} << ":new"
            << false << all << "The probe was not saved in table Tastatore of %1: database is locked";
        // The last row is deleted through the other connection before Delete; the editor refuses,
        // reads again and shows row 1.
        QTest::newRow("a delete of a row deleted meanwhile")
            << Ids125 << QStringList{"btnLast", "gone 5", "btnDel"} << "1:FIRST" << true
            << QStringList{"1:1:FIRST:T", "2:2:SECOND:R"}
            << "The probe was not deleted: the probe with IdTastatore 5 is no longer in table Tastatore of %1.";
        // A delete refused by the lock leaves row 5 on screen and the lamp green, as no edit was
        // made.
        QTest::newRow("a delete refused")
            << Ids125 << QStringList{"btnLast", "lock", "btnDel", "unlock"} << "5:FIFTH" << true << all
            << "The probe was not deleted from table Tastatore, row IdTastatore 5, of %1: database is locked";
        // The typed "x" survives the refused delete, so the lamp stays red and "FIFTHx" is still
        // shown.
        QTest::newRow("a delete refused keeps the unsaved edits on screen")
            << Ids125 << QStringList{"btnLast", "type txtDescrizione x", "lock", "btnDel", "unlock"} << "5:FIFTHx"
            << false << all
            << "The probe was not deleted from table Tastatore, row IdTastatore 5, of %1: database is locked";
        // Codes 1, 3 and 4 need renumbering on Exit. With the lock held, Exit refuses and leaves
        // every code as it was; the test then checks that the editor is still visible.
        QTest::newRow("a renumbering refused leaves every code")
            << std::vector<QVariantList>{row(1, 1, "FIRST"), row(2, 3, "SECOND", "R"), row(5, 4, "FIFTH", "H")}
            << QStringList{"lock", "exit", "unlock"} << "1:FIRST" << true
            << QStringList{"1:1:FIRST:T", "2:3:SECOND:R", "5:4:FIFTH:H"}
            << "The probe codes were not renumbered in table Tastatore of %1: database is locked";
    }
    void failedWritesLeaveTheTableWhole()
    {
        // The case's starting rows, given to openEditor below.
        QFETCH(std::vector<QVariantList>, rows);
        QFETCH(QStringList, steps);
        // Set again here so that every case's active probe is row 1, whatever the case does.
        ActiveProbeId = 1;
        openEditor(rows);
        // Absolute path, because the messages name the database that way.
        const QString file = QFileInfo(world->databaseFile()).absoluteFilePath();
        {
            // A second, named connection to the same file plays the other program; its locks and
            // deletes are real to the editor's connection.
            QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
            other.setDatabaseName(file);
            QVERIFY(other.open());
            // lock, unlock and gone go through the other connection; every other word goes to
            // step().
            for (const QString& each : steps) {
                if (each == "lock")
                    QVERIFY(QSqlQuery(other).exec("BEGIN IMMEDIATE"));
                else if (each == "unlock")
                    QVERIFY(QSqlQuery(other).exec("ROLLBACK"));
                else if (each.startsWith("gone "))
                    QVERIFY(QSqlQuery(other).exec("DELETE FROM Tastatore WHERE IdTastatore = " + each.mid(5)));
                else
                    step(each);
            }
        }
        // Called after the block has destroyed the QSqlDatabase handle; removing a connection
        // while a handle to it is still alive makes Qt warn that it is still in use.
        QSqlDatabase::removeDatabase("other");
        QVERIFY(editor->isVisible());
        QTEST(shown(), "shownRow");
        QTEST(editor->DataSaved(), "saved");
        QTEST(stored(), "rowsAfter");
        QFETCH(QString, message);
        // Exactly one message is expected, with the file filled in.
        QCOMPARE(messageTexts(), QStringList{message.arg(file)});
        QCOMPARE(messages[0].icon, QMessageBox::Warning);
    }

    // Tables that another program made and writes that it makes: every write counts as made when
    // the table holds it byte for byte, whatever collation its columns declare; a write that did
    // not stick is taken back whole and refused, and the editor keeps what the user typed.
    void writesCountWhatTheTableHolds_data()
    {
        // "view" is handled by the test itself; every other entry is run as SQL on the other
        // connection.
        QTest::addColumn<QStringList>("setup");  // statements of the other program; "view" makes the table a view
        QTest::addColumn<QStringList>("steps");  // as step(), and "lock", "meanwhile <statement>"
        QTest::addColumn<QString>("shownRow");   // "id:description"
        QTest::addColumn<bool>("saved");         // the green lamp
        QTest::addColumn<bool>("open");
        QTest::addColumn<QStringList>("rowsAfter");
        // Holds %1 in place of the database path, as in the case above.
        QTest::addColumn<QString>("message");  // %1 the database file; empty for none

        const QStringList all{"1:1:FIRST:T", "2:2:SECOND:R", "5:5:FIFTH:H"};
        // The table made anew with these columns, holding the same rows.
        const auto reshaped = [](const QString& columns, const QStringList& then = {}) {
            return QStringList{"CREATE TABLE Copy AS SELECT * FROM Tastatore", "DROP TABLE Tastatore",
                               "CREATE TABLE Tastatore (" + columns + ")", "INSERT INTO Tastatore SELECT * FROM Copy",
                               "DROP TABLE Copy"} +
                   then;
        };
        // The id and description declarations are the only parts that change; "INTEGER" without
        // PRIMARY KEY leaves the table with no key.
        const auto columns = [](const QString& id, const QString& description) {
            return "IdTastatore " + id + ", Codice INTEGER, Descrizione " + description +
                   ", X REAL, Y REAL, Z REAL, R REAL, XP REAL, YP REAL, ZP REAL, TipoTastatore TEXT";
        };
        const QString notKept =
            "the table did not keep the change (a trigger of the database may refuse it) "
            "(Table Tastatore, IdTastatore %2 in %1)";
        // The pieces hold %1 for the file and %2 for the id. arg("%1", "2") puts "%1" back in
        // place of %1 and "2" in place of %2, so the test can still fill in the file later.
        const QString notSaved = "The probe was not saved in table Tastatore, row IdTastatore %2, of %1: " + notKept;
        const QString notDeleted =
            "The probe was not deleted from table Tastatore, row IdTastatore %2, of %1: " + notKept;
        const QString notRenumbered = "The probe codes were not renumbered in table Tastatore of %1: " + notKept;
        // The editor's Save meets the held lock. While it waits, the other connection inserts id 6
        // and commits, so the editor's row must take id 7, as withTheirs expects.
        const QStringList newWhileTheyInsert{
            "btnNew", "type txtDescrizione new", "lock",
            "meanwhile INSERT INTO Tastatore (IdTastatore, Codice, Descrizione, TipoTastatore) VALUES (6, 6, "
            "'THEIRS', 'T')",
            "btnSave"};
        const QStringList withTheirs{"1:1:FIRST:T", "2:2:SECOND:R", "5:5:FIFTH:H", "6:6:THEIRS:T", "7:7:NEW:T"};

        // The same race without a key on the id, so nothing in the table itself stops a second row
        // 6.
        QTest::newRow("a new row while another program inserts one, no key")
            << reshaped(columns("INTEGER", "TEXT")) << newWhileTheyInsert << "7:NEW" << true << true << withTheirs
            << "";
        QTest::newRow("a new row while another program inserts one, the id a key")
            << QStringList{} << newWhileTheyInsert << "7:NEW" << true << true << withTheirs << "";
        // Through every kind of write and Exit, a collation from the other program leaves no
        // message. In the expected rows id 5 is gone, and the new id 6 has code 3 after Exit's
        // renumbering.
        QTest::newRow("a description of another program's collation: save, new, delete, Exit")
            << reshaped(columns("INTEGER PRIMARY KEY", "TEXT COLLATE " + apptest::OtherProgramsCollation))
            << QStringList{"btnNext",
                           "type txtDescrizione x",
                           "btnSave",
                           "btnNew",
                           "type txtDescrizione new",
                           "btnSave",
                           "btnPrev",
                           "btnDel",
                           "exit"}
            << "1:FIRST" << true << false << QStringList{"1:1:FIRST:T", "2:2:SECONDX:R", "6:3:NEW:T"} << "";
        // After the save, the trigger stores "secondx". NOCASE counts that as equal, but the bytes
        // differ, so the save is refused, the table keeps every row as before, and "SECONDx" stays
        // on screen.
        QTest::newRow("a trigger lower-cases a saved description, NOCASE")
            << reshaped(columns("INTEGER PRIMARY KEY", "TEXT COLLATE NOCASE"),
                        {"CREATE TRIGGER Lower AFTER UPDATE ON Tastatore BEGIN UPDATE Tastatore SET Descrizione = "
                         "lower(NEW.Descrizione) WHERE IdTastatore = NEW.IdTastatore; END"})
            << QStringList{"btnNext", "type txtDescrizione x", "btnSave"} << "2:SECONDx" << false << true << all
            << notSaved.arg("%1", "2");
        // The trigger adds a trailing space, which RTRIM ignores in comparisons. The bytes differ,
        // so the new row is refused and not kept.
        QTest::newRow("a trigger pads a new description, RTRIM")
            << reshaped(columns("INTEGER PRIMARY KEY", "TEXT COLLATE RTRIM"),
                        {"CREATE TRIGGER Pad AFTER INSERT ON Tastatore BEGIN UPDATE Tastatore SET Descrizione = "
                         "NEW.Descrizione || ' ' WHERE IdTastatore = NEW.IdTastatore; END"})
            << QStringList{"btnNew", "type txtDescrizione new", "btnSave"} << ":new" << false << true << all
            << notSaved.arg("%1", "6");
        // A BEFORE DELETE trigger with RAISE(IGNORE) keeps row 5; the typed "x" stays on screen.
        QTest::newRow("a trigger ignores the delete")
            << QStringList{"CREATE TRIGGER KeepProbes BEFORE DELETE ON Tastatore BEGIN SELECT RAISE(IGNORE); END"}
            << QStringList{"btnLast", "type txtDescrizione x", "btnDel"} << "5:FIFTHx" << false << true << all
            << notDeleted.arg("%1", "5");
        // The trigger removes row 2 and ignores the asked delete. The expected rows are all three,
        // so the whole write is taken back, row 2 included.
        QTest::newRow("a trigger deletes another row instead")
            << QStringList{"CREATE TRIGGER Instead BEFORE DELETE ON Tastatore WHEN OLD.IdTastatore = 5 BEGIN DELETE "
                           "FROM Tastatore WHERE IdTastatore = 2; SELECT RAISE(IGNORE); END"}
            << QStringList{"btnLast", "btnDel"} << "5:FIFTH" << true << true << all << notDeleted.arg("%1", "5");
        // Row 5 is deleted and the trigger deletes row 2 as well; the write is taken back whole,
        // leaving all three rows.
        QTest::newRow("a trigger deletes another row too")
            << QStringList{"CREATE TRIGGER Also AFTER DELETE ON Tastatore BEGIN DELETE FROM Tastatore WHERE "
                           "IdTastatore = 2; END"}
            << QStringList{"btnLast", "btnDel"} << "5:FIFTH" << true << true << all << notDeleted.arg("%1", "5");
        // Ids 2 and 5 start with codes 3 and 6, so Exit has codes to renumber.
        const QStringList codesOff{"UPDATE Tastatore SET Codice = Codice + 1 WHERE IdTastatore > 1"};
        const QStringList codesAsThey{"1:1:FIRST:T", "2:3:SECOND:R", "5:6:FIFTH:H"};
        // The trigger keeps row 5's old code. The renumbering is refused and undone, the codes
        // stay as the other program left them, and the editor stays open.
        QTest::newRow("a trigger drops one row's new code")
            << codesOff +
                   QStringList{
                       "CREATE TRIGGER KeepCode BEFORE UPDATE OF Codice ON Tastatore WHEN "
                       "NEW.IdTastatore = 5 BEGIN SELECT RAISE(IGNORE); END"}
            << QStringList{"exit"} << "1:FIRST" << true << true << codesAsThey << notRenumbered.arg("%1", "5");
        // The table is made a view, and its update trigger is replaced by one that does nothing.
        // Every renumbered code is lost, and the message names id 2, the first row with a wrong
        // code.
        QTest::newRow("a view whose trigger drops the new codes")
            << codesOff + QStringList{"view", "DROP TRIGGER ProbeUpdate",
                                      "CREATE TRIGGER ProbeUpdate INSTEAD OF UPDATE ON Tastatore BEGIN SELECT 1; END"}
            << QStringList{"exit"} << "1:FIRST" << true << true << codesAsThey << notRenumbered.arg("%1", "2");
    }
    void writesCountWhatTheTableHolds()
    {
        QFETCH(QStringList, setup);
        QFETCH(QStringList, steps);
        ActiveProbeId = 1;
        // The world is made without the editor, so the setup statements run before the editor
        // first reads the table.
        world = std::make_unique<ProbeWorld>(Ids125);
        const QString file = QFileInfo(world->databaseFile()).absoluteFilePath();
        {
            QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
            other.setDatabaseName(file);
            QVERIFY(other.open());
            // Registers the other program's collation on this connection, so that statements on
            // the rebuilt columns can run here.
            apptest::addOtherProgramsCollation(other);
            for (const QString& each : setup) {
                if (each == "view")
                    apptest::makeProbeTableAView(file);
                else
                    QVERIFY2(QSqlQuery(other).exec(each), qPrintable(each));
            }
            editor = std::make_unique<frmTastatore>();
            editor->show();
            QVERIFY(QTest::qWaitForWindowActive(editor.get()));
            for (const QString& each : steps) {
                if (each == "lock") {
                    QVERIFY(QSqlQuery(other).exec("BEGIN IMMEDIATE"));
                } else if (each.startsWith("meanwhile ")) {
                    // Everything after "meanwhile " is the statement.
                    const QString sql = each.section(' ', 1);
                    // The statement runs from inside the editor's next wait, after its Save has
                    // met the lock. The connection is found by name without being opened again.
                    apptest::duringTheNextWait([sql] {
                        const QSqlDatabase theirs = QSqlDatabase::database("other", false);
                        QVERIFY2(QSqlQuery(theirs).exec(sql), qPrintable(sql));
                        // The commit ends the transaction opened by "lock", so the editor's
                        // waiting write can go on.
                        QVERIFY(QSqlQuery(theirs).exec("COMMIT"));
                    });
                } else {
                    step(each);
                }
            }
            // Releases a lock that is still held if no meanwhile ran. Its result is ignored, since
            // often no transaction is open.
            QSqlQuery(other).exec("ROLLBACK");  // a lock still held
        }
        QSqlDatabase::removeDatabase("other");
        QTEST(editor->isVisible(), "open");
        QTEST(shown(), "shownRow");
        QTEST(editor->DataSaved(), "saved");
        QTEST(stored(), "rowsAfter");
        QFETCH(QString, message);
        // An empty message means that no message at all may appear.
        QCOMPARE(messageTexts(), message.isEmpty() ? QStringList{} : QStringList{message.arg(file)});
        for (const Message& each : messages)
            QCOMPARE(each.icon, QMessageBox::Warning);
    }

    // Values and shapes of the table that another program left: each action that cannot use them
    // is refused with a message naming the file, the table, the row, the field and the value; the
    // editor goes on, and works again once the table is mended.
    void badValuesAndShapesAreRefusedNamingThem_data()
    {
        QTest::addColumn<QString>("separator");  // the system's decimal separator
        QTest::addColumn<int>("activeId");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("shownRow");  // "id:description"
        QTest::addColumn<bool>("saved");        // the green lamp
        QTest::addColumn<QStringList>("rowsAfter");
        QTest::addColumn<QStringList>("messagesShown");  // %1 the database file

        const QStringList all{"1:1:FIRST:T", "2:2:SECOND:R", "5:5:FIFTH:H"};
        // 4294967297 is 1 in its lower 32 bits, the active probe's id.
        const QString huge = "sql UPDATE Tastatore SET IdTastatore = 4294967297 WHERE IdTastatore = 5";
        // Refresh reads the moved row and Last reaches it. The save must update the row with the
        // whole id and leave row 1 alone.
        QTest::newRow("a row whose id passes 32 bits is saved by its whole id")
            << "." << 1 << QStringList{huge, "btnRefresh", "btnLast", "type txtDescrizione x", "btnSave"}
            << "4294967297:FIFTHX" << true << QStringList{"1:1:FIRST:T", "2:2:SECOND:R", "4294967297:5:FIFTHX:H"}
            << QStringList{};
        QTest::newRow("a row whose id passes 32 bits is deleted by its whole id")
            << "." << 1 << QStringList{huge, "btnRefresh", "btnLast", "btnDel"} << "1:FIRST" << true
            << QStringList{"1:1:FIRST:T", "2:2:SECOND:R"} << QStringList{};
        // A new id would be the largest plus one, past the 32-bit integers, so the save is refused
        // and names the field and its value.
        QTest::newRow("a new row after an id past 32 bits is refused")
            << "." << 1 << QStringList{huge, "btnRefresh", "btnNew", "type txtDescrizione new", "btnSave"} << ":new"
            << false << QStringList{"1:1:FIRST:T", "2:2:SECOND:R", "4294967297:5:FIFTH:H"}
            << QStringList{
                   "The probe was not saved in table Tastatore of %1: outside the 32-bit integers (Table "
                   "Tastatore, IdTastatore 4294967297, field IdTastatore = 4294967297 in %1)"};
        // R is dropped while row 2 is shown, so Refresh is refused. Once R is added back, Next and
        // Refresh work again and row 2 is shown; the refusal is the only message.
        QTest::newRow("a column dropped: Refresh is refused, and works once it is back")
            << "." << 1 << QStringList{"btnNext",    "sql ALTER TABLE Tastatore DROP COLUMN R",
                                       "btnRefresh", "sql ALTER TABLE Tastatore ADD COLUMN R REAL",
                                       "btnNext",    "btnRefresh",
                                       "btnNext"}
            << "2:SECOND" << true << all
            << QStringList{
                   "The probes were not read again: the table has no column R (Table Tastatore, field R in "
                   "%1)"};
        // Delete is refused while the column is missing. The column comes back with the default
        // 'T', so row 5 now reads type T; Refresh, Next and Delete then remove row 2.
        QTest::newRow("a column dropped: Delete is refused, and works once it is back")
            << "." << 1
            << QStringList{"btnLast",    "sql ALTER TABLE Tastatore DROP COLUMN TipoTastatore",
                           "btnDel",     "sql ALTER TABLE Tastatore ADD COLUMN TipoTastatore TEXT DEFAULT 'T'",
                           "btnRefresh", "btnNext",
                           "btnDel"}
            << "1:FIRST" << true << QStringList{"1:1:FIRST:T", "5:5:FIFTH:T"}
            << QStringList{
                   "The probe was not deleted from table Tastatore, row IdTastatore 5, of %1: the table has "
                   "no column TipoTastatore (Table Tastatore, field TipoTastatore in %1)"};
        // Each of the three actions gives its own message, each holding SQLite's "no such table"
        // text; the edit stays on screen, and the table is renamed back at the end.
        QTest::newRow("a table renamed: Refresh, Save and Delete say the database's reason")
            << "." << 1 << QStringList{"btnNext",
                                       "sql ALTER TABLE Tastatore RENAME TO Renamed",
                                       "btnRefresh",
                                       "type txtDescrizione x",
                                       "btnSave",
                                       "btnDel",
                                       "sql ALTER TABLE Renamed RENAME TO Tastatore"}
            << "2:SECONDx" << false << all
            << QStringList{"The probes were not read again: no such table: Tastatore (Table Tastatore in %1)",
                           "The probe was not saved in table Tastatore, row IdTastatore 2, of %1: no such table: "
                           "Tastatore",
                           "The probe was not deleted from table Tastatore, row IdTastatore 2, of %1: no such table: "
                           "Tastatore"};
    }
    void badValuesAndShapesAreRefusedNamingThem()
    {
        QFETCH(QString, separator);
        QFETCH(int, activeId);
        QFETCH(QStringList, steps);
        // Set before the editor opens, so its boxes show and read numbers with this separator.
        SetDecimalSeparator(separator);
        // The active probe is set before the editor opens.
        ActiveProbeId = activeId;
        openEditor(Ids125);
        for (const QString& each : steps)
            step(each);
        QVERIFY(editor->isVisible());
        QTEST(shown(), "shownRow");
        QTEST(editor->DataSaved(), "saved");
        QTEST(stored(), "rowsAfter");
        QFETCH(QStringList, messagesShown);
        const QString file = QFileInfo(world->databaseFile()).absoluteFilePath();
        // The database's path is filled in for %1 in each expected message.
        for (QString& message : messagesShown)
            message = message.arg(file);
        QCOMPARE(messageTexts(), messagesShown);
    }

    // A text where a number belongs is shown as it is stored, and Save refuses it, naming the
    // field, until the box holds a number; so is a number that is not finite. NULL shows as 0,
    // and stays NULL while its box is left as it is.
    void anOffsetThatIsNoNumberIsShownAndRefused()
    {
        openEditor(Ids125);
        // Row 1 gets a text, an overflowing literal that SQLite stores as infinity, a NULL and a
        // text with a comma, all in fields that hold numbers.
        world->execute("UPDATE Tastatore SET X = 'abc', Z = 9e999, R = NULL, YP = '0,5' WHERE IdTastatore = 1");
        step("btnRefresh");
        QCOMPARE(box("txtX")->text(), QString("abc"));
        // Infinity is shown as "Inf".
        QCOMPARE(box("txtZ")->text(), QString("Inf"));
        // NULL shows as "0".
        QCOMPARE(box("txtR")->text(), QString("0"));
        QCOMPARE(box("txtYP")->text(), QString("0,5"));
        // The location added to the message for a stored value; %1 is the field and its value as
        // the message writes it.
        const QString where = " (Table Tastatore, IdTastatore 1, field %1 in " +
                              QFileInfo(world->databaseFile()).absoluteFilePath() + ")";
        const QString notNumbers = "X, Y, Z, R, are numerical fields!";
        // The boxes in the order that Save finds them bad, each paired with how the message names
        // the stored value: texts in quotes and infinity as "Infinity".
        const QList<std::pair<QString, QString>> fixes{
            {"txtX", "X = \"abc\""}, {"txtZ", "Z = Infinity"}, {"txtYP", "YP = \"0,5\""}};
        // On each pass Save names the first bad stored value. A typed "q" is then refused without
        // a location, as it is no stored value, and "1" clears the field for the next pass.
        for (const auto& [name, field] : fixes) {
            messages.clear();
            step("btnSave");
            QCOMPARE(messageTexts(), QStringList{notNumbers + where.arg(field)});
            if (box(name.toLatin1())->isVisible())  // the point-tip boxes are hidden on the Wexor
                QCOMPARE(QApplication::focusWidget(), box(name.toLatin1()));
            step("set " + name + " q");  // a text the user typed is no stored value
            messages.clear();
            step("btnSave");
            QCOMPARE(messageTexts(), QStringList{notNumbers});
            step("set " + name + " 1");
        }
        messages.clear();
        step("btnSave");
        QCOMPARE(messageTexts(), QStringList{});
        // X, Z and YP hold 1.0 after the final save. R is still NULL, since its box kept the "0"
        // that it showed.
        QCOMPARE(world->select("SELECT X, Z, typeof(R), YP FROM Tastatore WHERE IdTastatore = 1"),
                 (std::vector<QVariantList>{{1.0, 1.0, "null", 1.0}}));
    }

    // A description that the user did not change is written back exactly as it was read, whatever
    // it holds; one changed is stored in upper case, at most 40 characters of it.
    void anUntouchedDescriptionIsWrittenBackAsRead_data()
    {
        QTest::addColumn<QVariant>("description");  // as another program stored it
        QTest::addColumn<QStringList>("entries");   // "<way>:<text>" into the description box
        QTest::addColumn<QString>("message");       // of the Save; empty when it saves
        QTest::addColumn<QVariant>("storedAfter");
        QTest::addColumn<QString>("typeAfter");

        // mega is 1 << 20 = 1048576 letters; sz30 is thirty U+00DF, whose upper case "SS" doubles
        // the count.
        const QString lower("lower case"), mega(1 << 20, 'a'), sz30(30, QChar(0xdf));
        // The length 4 keeps the leading NUL in the array. Bound as a QByteArray, it is stored as
        // a blob.
        const QByteArray bytes("\x00\xff\x41\x42", 4);
        const QString tooLong = "The description may hold at most 40 characters!";
        QTest::newRow("lower case") << QVariant(lower) << QStringList{} << "" << QVariant(lower) << "text";
        // The typed "x" makes the description changed, so the whole of it is stored in upper case.
        QTest::newRow("lower case changed")
            << QVariant(lower) << QStringList{"type:x"} << "" << QVariant("LOWER CASEX") << "text";
        QTest::newRow("bytes") << QVariant(bytes) << QStringList{} << "" << QVariant(bytes) << "blob";
        QTest::newRow("1 MB") << QVariant(mega) << QStringList{} << "" << QVariant(mega) << "text";
        // One backspace still leaves a text far over 40 characters, so Save refuses it. Z stays
        // 21, and the description stays as stored.
        QTest::newRow("1 MB shortened") << QVariant(mega) << QStringList{"backspace:"} << tooLong << QVariant(mega)
                                        << "text";
        QTest::newRow("30 sharp s") << QVariant(sz30) << QStringList{} << "" << QVariant(sz30) << "text";
        // Thirty U+00DF are 60 characters in upper case, so the box refuses the typed "a". The
        // description counts as untouched and is written back as read, while Z is saved as 215.
        QTest::newRow("30 sharp s, one typed")
            << QVariant(sz30) << QStringList{"type:a"} << "" << QVariant(sz30) << "text";
        // Twenty-nine are still 58 characters in upper case, so this edit is refused.
        QTest::newRow("30 sharp s shortened")
            << QVariant(sz30) << QStringList{"backspace:"} << tooLong << QVariant(sz30) << "text";
        // Twenty U+00DF make exactly 40 characters in upper case, so the shortened text is saved
        // as forty "S".
        QTest::newRow("21 sharp s shortened to 20") << QVariant(QString(21, QChar(0xdf))) << QStringList{"backspace:"}
                                                    << "" << QVariant(QString(40, 'S')) << "text";
    }
    void anUntouchedDescriptionIsWrittenBackAsRead()
    {
        QFETCH(QVariant, description);
        QFETCH(QStringList, entries);
        openEditor(Ids125);
        // The bound QVariant keeps its type, so the bytes go in as a blob and the texts as text.
        world->execute("UPDATE Tastatore SET Descrizione = ? WHERE IdTastatore = 1", {description});
        step("btnRefresh");
        QLineEdit* target = box("txtDescrizione");
        // Only texts are compared. The box holds at most maxLength characters, so the 1 MB text is
        // compared by its start.
        if (description.typeId() == QMetaType::QString)
            QCOMPARE(target->text(), description.toString().left(target->maxLength()));
        target->setFocus(Qt::OtherFocusReason);
        for (const QString& entry : entries)
            enter(target, entry);
        // Z changes on every case, so a save writes something: 21 becomes 215 when the save goes
        // through and stays 21 when it is refused.
        step("type txtZ 5");
        step("btnSave");
        QFETCH(QString, message);
        QCOMPARE(messageTexts(), message.isEmpty() ? QStringList{} : QStringList{message});
        const auto rows =
            world->select("SELECT Descrizione, typeof(Descrizione), Z FROM Tastatore WHERE IdTastatore = 1");
        QTEST(rows[0][0], "storedAfter");
        QTEST(rows[0][1].toString(), "typeAfter");
        QCOMPARE(rows[0][2].toDouble(), message.isEmpty() ? 215.0 : 21.0);
    }

    // Save writes only the fields that the user changed: every other field keeps what another
    // program stored, byte for byte and of its type, however the box shows it.
    void untouchedFieldsKeepWhatTheTableHolds_data()
    {
        // Spliced into "UPDATE Tastatore SET ... WHERE IdTastatore = 1".
        QTest::addColumn<QString>("stored");  // the other program's assignments to row 1
        QTest::addColumn<QString>("edit");    // what the user changes, as step() does
        QTest::addColumn<QString>("edited");  // the field that the user changed
        QTest::addColumn<QVariant>("editedAfter");

        const QString y = "type txtY 5";
        // Typing "5" after Y's "-1.25" gives -1.255, the only value the save may change; the
        // stored X of 0.1 + 0.2 must keep its exact bytes.
        QTest::newRow("0.1 + 0.2") << "X = 0.1 + 0.2" << y << "Y" << QVariant(-1.255);
        QTest::newRow("17 digits") << "Z = 85.60412345678912" << y << "Y" << QVariant(-1.255);
        QTest::newRow("just under 10000") << "R = 9999.999999999999" << y << "Y" << QVariant(-1.255);
        QTest::newRow("a lower-case type") << "TipoTastatore = 'r'" << y << "Y" << QVariant(-1.255);
        QTest::newRow("a type NULL") << "TipoTastatore = NULL" << y << "Y" << QVariant(-1.255);
        QTest::newRow("an offset NULL") << "R = NULL" << y << "Y" << QVariant(-1.255);
        // The description is given as raw bytes cast to text, and Save must not rewrite it.
        QTest::newRow("a description not UTF-8")
            << "Descrizione = CAST(x'43414dc9' AS TEXT)" << y << "Y" << QVariant(-1.255);
        QTest::newRow("a code past 32 bits") << "Codice = 3000000000" << y << "Y" << QVariant(-1.255);
        QTest::newRow("a code a text") << "Codice = 'abc'" << y << "Y" << QVariant(-1.255);
        QTest::newRow("a code a fraction") << "Codice = 2.5" << y << "Y" << QVariant(-1.255);
        QTest::newRow("a code NULL") << "Codice = NULL" << y << "Y" << QVariant(-1.255);
        // Only the description is edited; the X and Z left as stored must keep their bytes.
        QTest::newRow("17 digits, the description changed")
            << "X = 0.1 + 0.2, Z = 85.60412345678912" << "type txtDescrizione x" << "Descrizione"
            << QVariant("FIRSTX");
        // Clicking OptRenny stores "R". The description of raw bytes, which the user did not
        // touch, must stay as it was.
        QTest::newRow("a description not UTF-8, the type changed")
            << "Descrizione = CAST(x'43414dc9' AS TEXT), TipoTastatore = 'r'" << "click OptRenny"
            << "TipoTastatore" << QVariant("R");
        // Clicking OptTouchStylus, the option the editor shows for this row, does not change what
        // is stored, so the lower-case "r" stays.
        QTest::newRow("a lower-case type, the option shown clicked")
            << "TipoTastatore = 'r'" << "click OptTouchStylus" << "TipoTastatore" << QVariant("r");
    }
    void untouchedFieldsKeepWhatTheTableHolds()
    {
        QFETCH(QString, stored);
        QFETCH(QString, edit);
        QFETCH(QString, edited);
        openEditor(Ids125);
        world->execute("UPDATE Tastatore SET " + stored + " WHERE IdTastatore = 1");
        // Every column of the table, in its order.
        const QStringList fields{"IdTastatore", "Codice", "Descrizione", "X",  "Y",
                                 "Z",           "R",      "XP",          "YP", "ZP", "TipoTastatore"};
        // Each field as stored: its type, its bytes and its value as read.
        const auto row = [&] {
            QStringList columns;
            for (const QString& field : fields)
                columns << "typeof(" + field + ")" << "hex(" + field + ")" << field;
            return world->select("SELECT " + columns.join(", ") + " FROM Tastatore WHERE IdTastatore = 1")[0];
        };
        // Read before Refresh shows the other program's change in the editor, so it holds exactly
        // what that program stored.
        const QVariantList before = row();
        step("btnRefresh");
        step(edit);
        step("btnSave");
        QCOMPARE(messageTexts(), QStringList{});
        QVERIFY(editor->DataSaved());
        const QVariantList after = row();
        // The edited field is checked for its new value; each other field must match in type,
        // bytes and value.
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (fields[i] == edited) {
                QTEST(after[3 * i + 2], "editedAfter");
                continue;
            }
            for (qsizetype j = 3 * i; j < 3 * i + 3; ++j)
                QVERIFY2(after[j] == before[j], qPrintable(fields[i] + " changed: " + after[j].toString()));
        }
    }

    // Another program writes the row that the editor shows: Save writes nothing, says that the
    // row changed since it was shown, and shows it as it is now; the other program's values stay.
    // A row written again with the values it held, or another row written, is no change.
    void aRowThatAnotherProgramChangedIsNotSaved_data()
    {
        QTest::addColumn<QString>("assignments");  // the other program's, to row 2
        // When true, the other program takes the write lock first, and its change is committed
        // while the editor's Save waits for that lock.
        QTest::addColumn<bool>("duringTheSave");   // made while the Save waits for the write lock
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("shownRow");  // "id:description" after the Save
        QTest::addColumn<QString>("shownX");

        QTest::newRow("X and the description")
            << "X = 9.875, Descrizione = 'CHANGED ELSEWHERE'" << false << true << "2:CHANGED ELSEWHERE" << "9.875";
        QTest::newRow("while the save waits for the lock")
            << "X = 9.875, Descrizione = 'CHANGED ELSEWHERE'" << true << true << "2:CHANGED ELSEWHERE" << "9.875";
        // The stored X differs from 0.5 only in its last bit and still shows as "0.5", yet it
        // counts as a change.
        QTest::newRow("X in its last bit, the same on screen")
            << "X = 0.5000000000000001" << false << true << "2:SECOND" << "0.5";
        // The same letters stored as a blob count as a change.
        QTest::newRow("the description the same letters as bytes")
            << "Descrizione = CAST('SECOND' AS BLOB)" << false << true << "2:SECOND" << "0.5";
        QTest::newRow("the type lower case") << "TipoTastatore = 'r'" << false << true << "2:SECOND" << "0.5";
        // Writing the same values back leaves the row as it was, so the Save goes through.
        QTest::newRow("the same values written again")
            << "X = X, Descrizione = Descrizione" << false << false << "2:SECOND" << "0.5";
        // The comment leaves out the condition on row 2.
        QTest::newRow("another row") << "X = 9.875 WHERE IdTastatore = 5 --" << false << false << "2:SECOND"
                                     << "0.5";
    }
    void aRowThatAnotherProgramChangedIsNotSaved()
    {
        QFETCH(QString, assignments);
        QFETCH(bool, duringTheSave);
        QFETCH(bool, refused);
        openEditor(Ids125);
        const QString file = QFileInfo(world->databaseFile()).absoluteFilePath();
        // Always aimed at row 2, the row the editor shows.
        const QString change = "UPDATE Tastatore SET " + assignments + " WHERE IdTastatore = 2";
        // Index 5 of the result is Z.
        const auto rowTwo = [&] {
            return world->select(
                "SELECT Codice, Descrizione, typeof(Descrizione), X, Y, Z, R, TipoTastatore FROM Tastatore WHERE "
                "IdTastatore = 2")[0];
        };
        // Shows row 2 and makes Z "225", an unsaved edit.
        step("btnNext");
        step("type txtZ 5");
        {
            QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
            other.setDatabaseName(file);
            QVERIFY(other.open());
            // The lock is taken before Save; the change and the commit run during the editor's
            // wait for it.
            if (duringTheSave) {
                QVERIFY(QSqlQuery(other).exec("BEGIN IMMEDIATE"));
                apptest::duringTheNextWait([change] {
                    const QSqlDatabase writer = QSqlDatabase::database("other", false);
                    QVERIFY(QSqlQuery(writer).exec(change));
                    QVERIFY(QSqlQuery(writer).exec("COMMIT"));
                });
            } else {
                // Without an open transaction the change commits at once, before Save.
                QVERIFY(QSqlQuery(other).exec(change));
            }
            step("btnSave");
            // Releases the lock in case the wait never ran; its result is ignored.
            QSqlQuery(other).exec("ROLLBACK");  // a lock still held
            if (refused) {
                QCOMPARE(messageTexts(),
                         QStringList{"The probe was not saved: the probe with IdTastatore 2 in table Tastatore of " +
                                     file + " has changed since it was shown. It is shown now as the table holds it."});
                QCOMPARE(messages[0].icon, QMessageBox::Warning);
            } else {
                QCOMPARE(messageTexts(), QStringList{});
                // The edit went through: Z is 225.
                QCOMPARE(rowTwo()[5].toDouble(), 225.0);
            }
        }
        QSqlDatabase::removeDatabase("other");
        QTEST(shown(), "shownRow");
        QTEST(box("txtX")->text(), "shownX");
        // A refused save shows the row again as read, so Z returns to "22".
        QCOMPARE(box("txtZ")->text(), QString(refused ? "22" : "225"));
        // The lamp is green either way: after the refusal the screen shows the row as stored.
        QVERIFY(editor->DataSaved());
        if (!refused)
            return;
        // Nothing of the edit was written, and the row holds what they wrote: their change made
        // again changes nothing.
        const QVariantList theirs = rowTwo();
        // Z stayed at 22, so nothing of the edit reached the table.
        QCOMPARE(theirs[5].toDouble(), 22.0);
        // Running their change again leaves the row identical, so the row holds exactly their
        // values.
        world->execute(change);
        QCOMPARE(rowTwo(), theirs);
        // The user makes the change again on the row as it is now: it is saved, and theirs stays.
        step("type txtZ 5");
        step("btnSave");
        // The second save adds no message to the first one.
        QCOMPARE(messages.size(), 1);
        QVariantList saved = rowTwo();
        QCOMPARE(saved[5].toDouble(), 225.0);
        // Z is the only difference allowed between the saved row and theirs.
        saved[5] = theirs[5];
        QCOMPARE(saved, theirs);
    }

    // Save refuses a value that the probe rows' reader refuses, in the reader's words, before it
    // writes anything: the table stays as it was, and the edit stays on screen to be corrected.
    void valuesThatTheReaderRefusesAreNotSaved_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("field");  // the field typed into
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("row");  // the IdTastatore of the row saved
        QTest::addColumn<bool>("refused");

        // Eight digits fit the box's limit, yet the reader refuses the value.
        QTest::newRow("X of eight digits") << "Wexor" << QStringList{} << "X" << "12345678" << "1" << true;
        // The new row would be id 6, the largest id plus one, which its message names.
        QTest::newRow("R of a new row") << "Wexor" << QStringList{"btnNew", "type txtDescrizione new"} << "R"
                                        << "-10000.5" << "6" << true;
        // On the Pramo the point-tip boxes are shown, so ZP can be typed into.
        QTest::newRow("a point tip on the Pramo") << "Pramo" << QStringList{} << "ZP" << "-10001" << "1" << true;
        // 10000 is accepted, and Save stores it.
        QTest::newRow("X of 10000, within reach") << "Wexor" << QStringList{} << "X" << "10000" << "1" << false;
    }
    void valuesThatTheReaderRefusesAreNotSaved()
    {
        QFETCH(QString, model);
        QFETCH(QStringList, steps);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, row);
        QFETCH(bool, refused);
        openEditor(Ids125, model.toStdString());
        const QString file = QFileInfo(world->databaseFile()).absoluteFilePath();
        const auto rows = [&] { return world->select("SELECT * FROM Tastatore ORDER BY IdTastatore"); };
        const auto before = rows();
        for (const QString& each : steps)
            step(each);
        QLineEdit* target = box(("txt" + field).toLatin1());
        target->setFocus(Qt::OtherFocusReason);
        // Selecting all makes the typed text replace the box's value.
        target->selectAll();
        QTest::keyClicks(target, typed);
        QCOMPARE(target->text(), typed);  // within the box's limit
        step("btnSave");
        if (!refused) {
            QCOMPARE(messageTexts(), QStringList{});
            QCOMPARE(world->select("SELECT " + field + " FROM Tastatore WHERE IdTastatore = " + row),
                     (std::vector<QVariantList>{{typed.toDouble()}}));
            return;
        }
        // The reader's words for that value in that row.
        const std::map<QString, ProbeField> fields{
            {"X", ProbeField::X}, {"R", ProbeField::R}, {"ZP", ProbeField::ZP}};
        // Asks the reader itself for the expected words. The lookup answers the typed value for
        // the field and the row's id for every other name.
        const ProbeRow::FieldRead read = ProbeRow::readField(
            [&](const QString& name) -> std::optional<QVariant> {
                return name == field ? QVariant(typed.toDouble()) : QVariant(row.toLongLong());
            },
            fields.at(field), file);
        // The reader must refuse the value, or the case does not test a refusal.
        QVERIFY(std::holds_alternative<RunTimeError>(read));
        // The message is the save's prefix followed by the reader's own reason.
        QCOMPARE(messageTexts(), QStringList{"The probe was not saved in table Tastatore, row IdTastatore " + row +
                                             ", of " + file + ": " + failureReason(std::get<RunTimeError>(read))});
        QVERIFY(messages[0].text.contains(" = " + typed + " in "));
        QVERIFY(messages[0].text.contains("beyond the reach of any arm"));
        QCOMPARE(messages[0].icon, QMessageBox::Warning);
        // The whole table is compared with how it was before the Save.
        QCOMPARE(rows(), before);
        QCOMPARE(target->text(), typed);
        // The refused edit stays on screen, so the lamp stays red.
        QVERIFY(!editor->DataSaved());
    }

    // A table that another program made with its columns in another order is read and written by
    // the columns' names.
    void aTableOfAnotherColumnOrderIsUsedByName()
    {
        // The world starts with no rows, and its table is replaced by one whose columns come in
        // reverse order.
        world = std::make_unique<ProbeWorld>();
        world->execute("DROP TABLE Tastatore");
        world->execute(
            "CREATE TABLE Tastatore (TipoTastatore TEXT, ZP REAL, YP REAL, XP REAL, R REAL, Z REAL, Y REAL, X REAL, "
            "Descrizione TEXT, Codice INTEGER, IdTastatore INTEGER PRIMARY KEY)");
        // Row 1 has Z 21 and ZP 31; row 2 has Z 22 and ZP 32; the codes start at 3.
        world->execute(
            "INSERT INTO Tastatore (IdTastatore, Codice, Descrizione, X, Y, Z, R, XP, YP, ZP, TipoTastatore) "
            "VALUES (1, 3, 'FIRST', 0.5, -1.25, 21, 2, 0, 0, 31, 'T'), (2, 4, 'SECOND', 1.5, 2.5, 22, 3, 0, 0, 32, "
            "'R')");
        editor = std::make_unique<frmTastatore>();
        editor->show();
        QVERIFY(QTest::qWaitForWindowActive(editor.get()));
        step("btnNext");
        QCOMPARE(shown(), QString("2:SECOND"));
        // The boxes show row 2's values taken by column name, not by position.
        QCOMPARE(
            box("txtX")->text() + " " + box("txtY")->text() + " " + box("txtZ")->text() + " " + box("txtR")->text(),
            QString("1.5 2.5 22 3"));
        QVERIFY(option("OptRenny")->isChecked());
        step("type txtZ 5");
        step("btnSave");
        // Exit renumbers the codes 3 and 4 to 1 and 2 and closes the editor.
        step("exit");
        QVERIFY(!editor->isVisible());
        QCOMPARE(messageTexts(), QStringList{});
        QCOMPARE(stored(), (QStringList{"1:1:FIRST:T", "2:2:SECOND:R"}));
        // Only row 2's Z changes, 22 to 225, and ZP is untouched, though every column sits in a
        // different place.
        QCOMPARE(world->select("SELECT X, Z, ZP FROM Tastatore ORDER BY IdTastatore"),
                 (std::vector<QVariantList>{{0.5, 21.0, 31.0}, {1.5, 225.0, 32.0}}));
    }

    // A save whose row another program deleted reads the probes again; a table that cannot be read
    // then is told too, and the editor stays open with the edit on screen.
    void aSaveOfARowGoneOnATableThatCannotBeReadSaysBoth()
    {
        ActiveProbeId = 1;
        openEditor(Ids125);
        const QString file = QFileInfo(world->databaseFile()).absoluteFilePath();
        step("btnNext");
        step("type txtDescrizione x");
        world->execute("DELETE FROM Tastatore WHERE IdTastatore = 2");
        // Declared outside the callback so that the replacement outlives it and can be undone
        // later.
        std::unique_ptr<apptest::ReplacedDatabase> replaced;
        // Runs when the first message appears, the one about the deleted row. The file is then
        // replaced, so the reading that follows fails and gives the second message.
        onMessage = [&] {
            replaced = std::make_unique<apptest::ReplacedDatabase>(world->databaseFile(),
                                                                   apptest::ReplacedDatabase::NoDatabase);
        };
        step("btnSave");
        QCOMPARE(
            messageTexts(),
            (QStringList{"The probe was not saved: the probe with IdTastatore 2 is no longer in table Tastatore "
                         "of " +
                             file + ".",
                         "The probes were not read again: file is not a database (Table Tastatore in " + file + ")"}));
        QVERIFY(editor->isVisible());
        QCOMPARE(shown(), QString("2:SECONDx"));
        QVERIFY(!editor->DataSaved());
        // Puts the real database back, after which Refresh reads it again.
        replaced.reset();
        step("btnRefresh");
        QCOMPARE(shown(), QString("1:FIRST"));
        // Row 2 was deleted by the other program, and the edit was never written.
        QCOMPARE(stored(), (QStringList{"1:1:FIRST:T", "5:5:FIFTH:H"}));
    }

    // New and Refresh read the probes again. When the table cannot be read they say why and
    // change nothing: the screen, the lamp and a new row begun stay; once the file is repaired
    // they work.
    void newAndRefreshOnATableThatCannotBeReadChangeNothing()
    {
        openEditor(Ids125);
        const QString file = QFileInfo(world->databaseFile()).absoluteFilePath();
        step("btnNext");
        step("type txtDescrizione x");
        {
            // The file is no database only within this block, and it is restored when the block
            // ends.
            apptest::ReplacedDatabase replaced(world->databaseFile(), apptest::ReplacedDatabase::NoDatabase);
            step("btnRefresh");
            step("btnNew");
        }
        QCOMPARE(
            messageTexts(),
            (QStringList{"The probes were not read again: file is not a database (Table Tastatore in " + file + ")",
                         "No new probe was begun, as the probes were not read again: file is not a database "
                         "(Table Tastatore in " +
                             file + ")"}));
        QCOMPARE(messages[0].icon, QMessageBox::Warning);
        // The failed Refresh and New leave the edit and the red lamp as they were.
        QCOMPARE(shown(), QString("2:SECONDx"));
        QVERIFY(!editor->DataSaved());
        // The refused New leaves no new row pending.
        QVERIFY(!editor->probes()->InsertPending());

        // A new row begun stays begun through a Refresh that fails, and is saved as a new row.
        messages.clear();
        // A second round, in which a new row is begun before Refresh fails.
        step("btnNew");
        step("type txtDescrizione new");
        {
            apptest::ReplacedDatabase replaced(world->databaseFile(), apptest::ReplacedDatabase::NoDatabase);
            step("btnRefresh");
        }
        // One message, from the failed Refresh.
        QCOMPARE(messages.size(), 1);
        QVERIFY(editor->probes()->InsertPending());
        step("btnSave");
        // The row that stayed pending is saved as id 6.
        QCOMPARE(stored(), (QStringList{"1:1:FIRST:T", "2:2:SECOND:R", "5:5:FIFTH:H", "6:6:NEW:T"}));
        step("btnRefresh");
        QCOMPARE(shown(), QString("1:FIRST"));
        QVERIFY(editor->DataSaved());
    }

    // A write made, and the reading of the table after it failed: the editor says what was
    // written, writes nothing twice, and shows what it can read.
    void writesWhoseReadingAgainFails_data()
    {
        QTest::addColumn<std::vector<QVariantList>>("rows");
        // A condition given to readingFailsWhere, describing the rows whose reading fails.
        QTest::addColumn<QString>("unreadable");  // the rows whose reading fails
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("shownRow");  // "id:description"
        QTest::addColumn<QStringList>("rowsAfter");
        QTest::addColumn<QString>("message");  // %1 the database file; empty for none
        QTest::addColumn<bool>("open");

        // The test compares this only as the start of the message, so whatever follows it may
        // differ.
        const QString saved =
            "The probe was saved in table Tastatore, row IdTastatore %2, of %1, but the table could not be read "
            "again: malformed JSON";
        // The rows as last read are shown (less a row deleted); the new row is no longer pending.
        QTest::newRow("a new row") << Ids125 << "IdTastatore = 6"
                                   << QStringList{"btnNew", "type txtDescrizione new", "btnSave"} << "1:FIRST"
                                   << QStringList{"1:1:FIRST:T", "2:2:SECOND:R", "5:5:FIFTH:H", "6:6:NEW:T"}
                                   << saved.arg("%1", "6") << true;
        QTest::newRow("a row saved") << Ids125 << "Descrizione = 'SECONDX'"
                                     << QStringList{"btnNext", "type txtDescrizione x", "btnSave"} << "2:SECOND"
                                     << QStringList{"1:1:FIRST:T", "2:2:SECONDX:R", "5:5:FIFTH:H"}
                                     << saved.arg("%1", "2") << true;
        QTest::newRow("a row deleted")
            << Ids125 << "(SELECT count(*) FROM ProbeRows) < 3" << QStringList{"btnLast", "btnDel"} << "1:FIRST"
            << QStringList{"1:1:FIRST:T", "2:2:SECOND:R"}
            << "The probe was deleted from table Tastatore, row IdTastatore 5, of %1, but the table could not be "
               "read again: malformed JSON"
            << true;
        // Exit renumbers the codes and closes the editor. No message is expected, and the message
        // column is empty.
        QTest::newRow("codes renumbered on Exit")
            << std::vector<QVariantList>{row(1, 1, "FIRST"), row(2, 3, "SECOND", "R"), row(5, 4, "FIFTH", "H")}
            << "Codice = 2" << QStringList{"exit"} << "1:FIRST"
            << QStringList{"1:1:FIRST:T", "2:2:SECOND:R", "5:3:FIFTH:H"} << QString() << false;
    }
    void writesWhoseReadingAgainFails()
    {
        QFETCH(std::vector<QVariantList>, rows);
        QFETCH(QString, unreadable);
        QFETCH(QStringList, steps);
        ActiveProbeId = 1;
        world = std::make_unique<ProbeWorld>(rows);
        // Set before the editor opens, so the failure waits for the write that produces the
        // matching rows.
        world->readingFailsWhere(unreadable);
        editor = std::make_unique<frmTastatore>();
        editor->show();
        QVERIFY(QTest::qWaitForWindowActive(editor.get()));
        for (const QString& each : steps)
            step(each);
        QTEST(editor->isVisible(), "open");
        QTEST(shown(), "shownRow");
        QVERIFY(editor->DataSaved());
        QTEST(stored(), "rowsAfter");
        // probes() is checked before it is used, as it may be null.
        QVERIFY(!editor->probes() || !editor->probes()->InsertPending());
        QFETCH(QString, message);
        if (message.isEmpty()) {
            QCOMPARE(messageTexts(), QStringList{});
            return;
        }
        // The database's own words come first in the reason.
        const QString expected = message.arg(QFileInfo(world->databaseFile()).absoluteFilePath());
        QCOMPARE(messages.size(), 1);
        // Only the start is compared, so the text after the database's own words is not checked.
        QCOMPARE(messages[0].text.left(expected.size()), expected);
        QCOMPARE(messages[0].icon, QMessageBox::Warning);
    }

    // "New" empties the boxes as the program's own texts: an undo brings back nothing of the row
    // shown before.
    void newLeavesNothingToUndo()
    {
        openEditor(Ids125);
        QLineEdit* description = box("txtDescrizione");
        description->setFocus(Qt::OtherFocusReason);
        // An edit of row 1, so that the undo history holds something before New.
        enter(description, "type:x");
        step("btnNew");
        // New's empty boxes are the program's text, so the undo finds nothing of "FIRSTx" or
        // "FIRST".
        enter(description, "undo:");
        QCOMPARE(description->text(), QString());
        enter(description, "type:new");
        // The first undo removes "new"; the second finds nothing before New's empty text either.
        enter(description, "undo:");
        enter(description, "undo:");
        QCOMPARE(description->text(), QString());
        step("btnSave");
        // The empty description that the undos leave is refused.
        QCOMPARE(messageTexts(), QStringList{"Enter description!"});
    }

    void toolbarSequences_data()
    {
        QTest::addColumn<std::vector<QVariantList>>("rows");
        QTest::addColumn<int>("activeId");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("shownRow");  // "id:description"
        QTest::addColumn<bool>("saved");        // the green lamp
        QTest::addColumn<QStringList>("rowsAfter");
        QTest::addColumn<QStringList>("messagesShown");
        QTest::addColumn<int>("beepsSounded");

        const QStringList all{"1:1:FIRST:T", "2:2:SECOND:R", "5:5:FIFTH:H"};
        // Last shows row 5, and Prev goes back to row 2.
        QTest::newRow("moves") << Ids125 << 1 << QStringList{"btnLast", "btnPrev"} << "2:SECOND" << true << all
                               << QStringList{} << 0;
        // From row 1, Next goes to 2 and then 5, and a third Next beeps. Top returns to 1, where
        // Prev beeps: two beeps in all.
        QTest::newRow("a move past either end beeps and stays")
            << Ids125 << 1 << QStringList{"btnNext", "btnNext", "btnNext", "btnTop", "btnPrev"} << "1:FIRST" << true
            << all << QStringList{} << 2;
        // Moving away and back reads the row again, so the changed description is gone.
        QTest::newRow("a move drops unsaved edits")
            << Ids125 << 1 << QStringList{"type txtDescrizione changed", "btnNext", "btnPrev"} << "1:FIRST" << true
            << all << QStringList{} << 0;
        // Ids 1, 2 and 5 make the new id 6; its description is stored in upper case and its type
        // as R from OptRenny.
        QTest::newRow("a new row gets the largest id plus 1, its description in upper case")
            << Ids125 << 1 << QStringList{"btnNew", "type txtDescrizione new tip", "click OptRenny", "btnSave"}
            << "6:NEW TIP" << true << (all + QStringList{"6:6:NEW TIP:R"}) << QStringList{} << 0;
        QTest::newRow("an edit keeps the id and code")
            << Ids125 << 1 << QStringList{"btnNext", "type txtDescrizione x", "btnSave"} << "2:SECONDX" << true
            << QStringList{"1:1:FIRST:T", "2:2:SECONDX:R", "5:5:FIFTH:H"} << QStringList{} << 0;
        QTest::newRow("a type option turns the lamp red")
            << Ids125 << 1 << QStringList{"btnLast", "click OptTouchStylus"} << "5:FIFTH" << false << all
            << QStringList{} << 0;
        // An active id of -1 matches no row; the empty table shows "<< No record >>", and Save is
        // refused.
        QTest::newRow("the empty table shows no record and refuses the save")
            << std::vector<QVariantList>{} << -1 << QStringList{"btnSave"} << ":<< No record >>" << true
            << QStringList{} << QStringList{"You must save the data first!"} << 0;
        // With no rows, the largest id plus one is 1.
        QTest::newRow("the empty table takes a new row as id 1")
            << std::vector<QVariantList>{} << -1 << QStringList{"btnNew", "type txtDescrizione one", "btnSave"}
            << "1:ONE" << true << QStringList{"1:1:ONE:T"} << QStringList{} << 0;
        // A text set into the box of the empty table gets a beep on Save and no row.
        QTest::newRow("a description typed over on the empty table is not saved")
            << std::vector<QVariantList>{} << -1 << QStringList{"set txtDescrizione typed", "btnSave"}
            << ":<< No record >>" << true << QStringList{} << QStringList{} << 1;
        // Three typed spaces count as no description.
        QTest::newRow("a blank description is refused")
            << Ids125 << 1 << QStringList{"btnNew", "type txtDescrizione    ", "btnSave"} << ":   " << false << all
            << QStringList{"Enter description!"} << 0;
        // A description equal to the no-record text is refused as if no record were shown.
        QTest::newRow("the description << No record >> is refused")
            << Ids125 << 1 << QStringList{"set txtDescrizione << No record >>", "btnSave"} << "1:<< No record >>"
            << true << all << QStringList{"You must save the data first!"} << 0;
        // With "." as the separator, "1,5" is no number.
        QTest::newRow("a box that is no number is refused")
            << Ids125 << 1 << QStringList{"set txtR 1,5", "btnSave"} << "1:FIRST" << true << all
            << QStringList{"X, Y, Z, R, are numerical fields!"} << 0;
        // Empties the point-tip box ZP, hidden on this model, and Save still checks it.
        QTest::newRow("a hidden point-tip box is checked as well")
            << Ids125 << 1 << QStringList{"set txtZP", "btnSave"} << "1:FIRST" << true << all
            << QStringList{"X, Y, Z, R, are numerical fields!"} << 0;
        // Row 2 is the active probe, so Delete refuses. The typed edit is dropped and row 2 is
        // shown again, with a green lamp.
        QTest::newRow("the active probe is not deleted")
            << Ids125 << 2 << QStringList{"btnNext", "type txtDescrizione x", "btnDel"} << "2:SECOND" << true << all
            << QStringList{"Impossible to delete the active probe!"} << 0;
        // After a delete the first row is shown.
        QTest::newRow("another probe is deleted and the first row shown")
            << Ids125 << 1 << QStringList{"btnLast", "btnDel"} << "1:FIRST" << true
            << QStringList{"1:1:FIRST:T", "2:2:SECOND:R"} << QStringList{} << 0;
        // Delete with a new row pending beeps once and changes nothing, and the row is then saved
        // as id 6.
        QTest::newRow("delete with a new row pending deletes nothing and keeps it pending")
            << Ids125 << 2 << QStringList{"btnNew", "btnDel", "type txtDescrizione kept", "btnSave"} << "6:KEPT" << true
            << (all + QStringList{"6:6:KEPT:T"}) << QStringList{} << 1;
        QTest::newRow("delete on the empty table beeps")
            << std::vector<QVariantList>{} << -1 << QStringList{"btnDel"} << ":<< No record >>" << true << QStringList{}
            << QStringList{} << 1;
        // Refresh throws the pending new row away, so the following Save writes nothing new.
        QTest::newRow("refresh drops a pending new row")
            << Ids125 << 1 << QStringList{"btnNew", "btnRefresh", "btnSave"} << "1:FIRST" << true << all
            << QStringList{} << 0;
        // Exit with an unsaved edit stays open and asks for a save first.
        QTest::newRow("Exit with unsaved edits stays open")
            << Ids125 << 1 << QStringList{"type txtX 1", "exit"} << "1:FIRST" << false << all
            << QStringList{"You must save the data first!"} << 0;
    }

    void toolbarSequences()
    {
        QFETCH(std::vector<QVariantList>, rows);
        QFETCH(int, activeId);
        QFETCH(QStringList, steps);
        ActiveProbeId = activeId;
        openEditor(rows);
        for (const QString& each : steps)
            step(each);
        QTEST(shown(), "shownRow");
        QTEST(editor->DataSaved(), "saved");
        // The green lamp is hidden exactly when the data is not saved.
        QCOMPARE(editor->findChild<QLabel*>("ImgGreen")->isHidden(), !editor->DataSaved());
        QTEST(stored(), "rowsAfter");
        QTEST(messageTexts(), "messagesShown");
        QTEST(beeps, "beepsSounded");
        QVERIFY(editor->isVisible());
    }

    void failedChecksNameTheFirstBadBoxAndKeepTheFocusThere()
    {
        openEditor(Ids125);
        step("btnNew");
        step("type txtDescrizione ok");
        // Z gets a text that is no number and XP is left empty; both are set by the program.
        box("txtZ")->setText("z");
        box("txtXP")->setText("");
        step("btnSave");
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].icon, QMessageBox::Warning);
        // Z is the first bad box, so the focus goes there, and the pending new row stays.
        QCOMPARE(QApplication::focusWidget(), box("txtZ"));
        QVERIFY(editor->probes()->InsertPending());
        messages.clear();
        step("set txtZ 1");
        step("set txtXP 0");
        // The numbers are now right and the description empty, so the description is refused and
        // takes the focus.
        step("set txtDescrizione");
        step("btnSave");
        QCOMPARE(messageTexts(), QStringList{"Enter description!"});
        QCOMPARE(QApplication::focusWidget(), box("txtDescrizione"));
    }

    void exitRenumbersTheCodesAndTheCloseBoxDoesNot_data()
    {
        QTest::addColumn<bool>("throughExit");
        QTest::addColumn<QStringList>("codes");
        // Ids 1, 3 and 4 keep those codes until Exit renumbers them to 1, 2, 3.
        QTest::newRow("Exit") << true << QStringList{"1", "2", "3"};
        QTest::newRow("close box") << false << QStringList{"1", "3", "4"};
    }
    void exitRenumbersTheCodesAndTheCloseBoxDoesNot()
    {
        QFETCH(bool, throughExit);
        // The codes have a gap; only Exit closes it.
        openEditor({row(1, 1, "A"), row(3, 3, "B"), row(4, 4, "C")});
        step("btnLast");
        if (throughExit)
            step("exit");
        else
            editor->close();
        QVERIFY(!editor->isVisible());
        // Exit accepts the dialog; the close box rejects it.
        QCOMPARE(editor->result(), throughExit ? int(QDialog::Accepted) : int(QDialog::Rejected));
        QStringList codes;
        for (const QVariantList& r : world->select("SELECT Codice FROM Tastatore ORDER BY IdTastatore"))
            codes << r[0].toString();
        QTEST(codes, "codes");
    }

    void exitRenumbersATableOfMoreRowsThanSixteenBitsCount()
    {
        world = std::make_unique<ProbeWorld>(std::vector<QVariantList>{row(1, 1, "A")});
        // Every code right but the last row's.
        world->execute(
            "INSERT INTO Tastatore WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n "
            "WHERE i < 32769) SELECT i, CASE WHEN i < 32769 THEN i ELSE 7 END, 'P', 0, 0, 0, 1, 0, 0, 0, "
            "'T' FROM n");
        editor = std::make_unique<frmTastatore>();
        editor->show();
        QVERIFY(QTest::qWaitForWindowActive(editor.get()));
        step("exit");
        QVERIFY(!editor->isVisible());
        QCOMPARE(world->select("SELECT Codice FROM Tastatore WHERE IdTastatore = 32769"),
                 (std::vector<QVariantList>{{32769}}));
    }

    void boxesChangeColourAndSelectAZero()
    {
        openEditor(Ids125);
        QLineEdit* x = box("txtX");
        QLineEdit* y = box("txtY");
        // Without the focus a box has a grey background and no frame.
        QCOMPARE(x->palette().color(QPalette::Base), QColor(224, 224, 224));
        QVERIFY(!x->hasFrame());
        x->setText("0");
        y->setText("0.5");
        // With the focus it has a frame and a light yellow background, and a box holding "0" has
        // that zero selected.
        x->setFocus(Qt::TabFocusReason);
        QVERIFY(x->hasFrame());
        QCOMPARE(x->palette().color(QPalette::Base), QColor(255, 255, 192));
        QCOMPARE(x->selectedText(), QString("0"));
        // The box returns to the button colour once it loses the focus, and Y's "0.5" is not
        // selected when it takes the focus.
        y->setFocus(Qt::TabFocusReason);
        QVERIFY(!x->hasFrame());
        QCOMPARE(x->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Button));
        QVERIFY(y->selectedText().isEmpty());
        // A box that holds no number when it gets the focus keeps its text.
        QLineEdit* description = box("txtDescrizione");
        description->setFocus(Qt::TabFocusReason);
        box("txtR")->setText("abc");
        // "abc" is kept when the box takes the focus; being set by the program, it leaves the lamp
        // green.
        box("txtR")->setFocus(Qt::TabFocusReason);
        QCOMPARE(box("txtR")->text(), QString("abc"));
        QVERIFY(editor->DataSaved());
    }

    void deleteAndCharacterKeysTurnTheLampRedAndArrowsDoNot()
    {
        openEditor(Ids125);
        QLineEdit* z = box("txtZ");
        z->setFocus(Qt::OtherFocusReason);
        // Arrow keys only move the cursor, so the lamp stays green.
        QTest::keyClick(z, Qt::Key_Left);
        QTest::keyClick(z, Qt::Key_Right);
        QVERIFY(editor->DataSaved());
        z->clear();
        // Delete turns the lamp red on an empty box, where the text does not change at all.
        QTest::keyClick(z, Qt::Key_Delete);
        QVERIFY(!editor->DataSaved());
        // Refresh reads the row again and turns the lamp green.
        step("btnRefresh");
        QVERIFY(editor->DataSaved());
        QTest::keyClick(z, Qt::Key_Escape);  // a character key; Escape does not close the editor
        QVERIFY(!editor->DataSaved());
        QVERIFY(editor->isVisible());
    }

    void leavingANumberBoxThatHoldsNoNumberKeepsTheFocus()
    {
        openEditor(Ids125);
        QLineEdit* x = box("txtX");
        x->setFocus(Qt::OtherFocusReason);
        x->selectAll();
        // "1e" is an unfinished exponent and no number.
        QTest::keyClicks(x, "1e");
        QTest::keyClick(x, Qt::Key_Tab);
        // QTRY_COMPARE waits, as the message may follow the Tab only once queued events have run.
        QTRY_COMPARE(messageTexts(), QStringList{"X, Y, Z, R, are numerical fields!"});
        QCOMPARE(QApplication::focusWidget(), x);
        // The focus stays on X with the bad text selected, so the next typing replaces it.
        QCOMPARE(x->selectedText(), QString("1e"));
        // Leaving the box holding a number is quiet.
        QTest::keyClicks(x, "-2.5");
        QTest::keyClick(x, Qt::Key_Tab);
        QCoreApplication::processEvents();
        QCOMPARE(messages.size(), 1);
        // The Tab now reaches Y without a message.
        QCOMPARE(QApplication::focusWidget(), box("txtY"));
        step("btnSave");
        QCOMPARE(world->select("SELECT X FROM Tastatore WHERE IdTastatore=1")[0][0].toDouble(), -2.5);
    }

    void numbersFollowTheSystemsDecimalSeparator()
    {
        // Set before the editor opens, so the boxes show "0,5" and "-1,25".
        SetDecimalSeparator(",");
        openEditor(Ids125);
        QCOMPARE(box("txtX")->text(), QString("0,5"));
        QCOMPARE(box("txtY")->text(), QString("-1,25"));
        // Under "," a point is no decimal separator, so Save refuses.
        step("set txtY 1.5");
        step("btnSave");
        QCOMPARE(messageTexts(), QStringList{"X, Y, Z, R, are numerical fields!"});
        // The comma form with an exponent is read as -1.75 × 10 = -17.5.
        step("set txtY -1,75E1");
        step("btnSave");
        QCOMPARE(world->select("SELECT Y FROM Tastatore WHERE IdTastatore=1")[0][0].toDouble(), -17.5);
    }

    void typingStopsAtTheBoxesLimits()
    {
        openEditor(Ids125);
        QLineEdit* x = box("txtX");
        x->setFocus(Qt::OtherFocusReason);
        x->clear();
        // Nine digits typed and eight kept: the box's limit is eight characters.
        QTest::keyClicks(x, "123456789");
        QCOMPARE(x->text(), QString("12345678"));
        // A code the program shows is never cut short.
        world->execute("UPDATE Tastatore SET Codice=1234 WHERE IdTastatore=1");
        step("btnRefresh");
        QCOMPARE(box("txtCodice")->text(), QString("1234"));
        // An edit, so that Save writes the row; the code is written back as 1234.
        step("type txtDescrizione _");
        step("btnSave");
        QCOMPARE(world->select("SELECT Codice FROM Tastatore WHERE IdTastatore=1")[0][0].toInt(), 1234);
    }

    // Text that comes into a box by any way the user has, not only typed keys, keeps the box's
    // limit and takes no character that cannot be typed (a line end, a tab): an entry that would
    // break them is refused whole. The program's own texts are shown whole.
    // Whatever way a user's edit comes in, the lamp turns red: "Exit" then does not leave the edit
    // unsaved without a word.
    void everyEditTurnsTheLampRed_data()
    {
        QTest::addColumn<QString>("entry");
        // Each way of putting text in, plus a key that only removes text.
        for (const char* entry : {"type:b", "paste:b", "keys:b", "drop:b", "im:b", "backspace:"})
            QTest::newRow(entry) << entry;
    }
    void everyEditTurnsTheLampRed()
    {
        QFETCH(QString, entry);
        openEditor(Ids125);
        QLineEdit* target = box("txtDescrizione");
        target->setFocus(Qt::OtherFocusReason);
        QVERIFY(editor->DataSaved());
        // Every way, even one that only removes text, must turn the lamp red.
        enter(target, entry);
        QVERIFY(!editor->DataSaved());
    }

    void everyWayInKeepsTheBoxesLimits_data()
    {
        QTest::addColumn<QString>("boxName");
        QTest::addColumn<QString>("before");       // the row's field, shown by the program
        QTest::addColumn<QStringList>("entries");  // "<way>:<text>"
        QTest::addColumn<QString>("shownAfter");
        // The row's field after "btnSave", and what the box then shows; Refused when the save is
        // refused, as the box holds more than 40 characters that the user changed.
        QTest::addColumn<QString>("stored");
        // Compared as the literal "<refused>" in the test.
        const QString Refused = "<refused>";

        const QString a37(37, 'a'), a38(38, 'a'), a40(40, 'a'), a44(44, 'a'), a45(45, 'a'), a60(60, 'a');
        // Typing 42 letters keeps 40, saved in upper case.
        QTest::newRow("description: typing stops at 40")
            << "txtDescrizione"
            << "" << QStringList{"type:" + a40 + "bc"} << a40 << a40.toUpper();
        // 60 pasted letters are refused whole, leaving "OLD" as it was.
        QTest::newRow("description: 60 pasted are refused") << "txtDescrizione"
                                                            << "OLD" << QStringList{"paste:" + a60} << "OLD"
                                                            << "OLD";
        // "OLD" plus 37 letters makes exactly 40, so the paste is taken.
        QTest::newRow("description: a paste up to 40")
            << "txtDescrizione"
            << "OLD" << QStringList{"paste:" + a37} << "OLD" + a37 << ("OLD" + a37).toUpper();
        // "OLD" plus 38 makes 41, refused by Ctrl+V, by a drop and by an input method alike.
        QTest::newRow("description: 41 by Ctrl+V, a drop, an input method")
            << "txtDescrizione"
            << "OLD" << QStringList{"keys:" + a38, "drop:" + a38, "im:" + a38} << "OLD"
            << "OLD";
        // " tip" dropped and "é" composed make "OLD tipé", eight characters, stored as "OLD TIPÉ".
        QTest::newRow("description: a drop and an input method up to 40")
            << "txtDescrizione"
            << "OLD" << QStringList{"drop: tip", "im:\u00e9"} << "OLD tip\u00e9"
            << "OLD TIP\u00c9";
        // A line end or a tab makes the whole entry refused, whatever the way it came in.
        QTest::newRow("description: a line end or a tab")
            << "txtDescrizione"
            << "OLD" << QStringList{"paste:TWO\nLINES", "drop:A\tB", "im:C\rD"} << "OLD"
            << "OLD";
        // Eleven characters pass X's limit of eight by every way; the drop of ten behind the kept
        // "1" would make eleven too.
        QTest::newRow("X: 1234567.891 by every way")
            << "txtX"
            << "1"
            << QStringList{"select:", "paste:1234567.891", "keys:1234567.891", "drop:234567.891", "im:1234567.891"}
            << "1"
            << "1";
        // "-12.3456" is exactly eight characters and is taken.
        QTest::newRow("X: 8 characters pasted") << "txtX"
                                                << "1" << QStringList{"select:", "paste:-12.3456"} << "-12.3456"
                                                << "-12.3456";
        QTest::newRow("X: a tab") << "txtX"
                                  << "1" << QStringList{"paste:\t2", "im:\t2"} << "1"
                                  << "1";
        // Seven characters are refused in XP, and six are taken, so XP's limit is six.
        QTest::newRow("XP: 7 characters") << "txtXP"
                                          << "0" << QStringList{"select:", "paste:1.23456", "im:1.23456"} << "0"
                                          << "0";
        QTest::newRow("XP: 6 characters") << "txtXP"
                                          << "0" << QStringList{"select:", "paste:1.2345"} << "1.2345"
                                          << "1.2345";
        // The program's 60-letter text is shown and written back whole, since no one touched it.
        QTest::newRow("the program's texts are shown whole and written back as they are")
            << "txtDescrizione" << a60 << QStringList{} << a60 << a60;
        QTest::newRow("the program's number is shown whole") << "txtX"
                                                             << "1234567.891" << QStringList{} << "1234567.891"
                                                             << "1234567.891";
        // A text of the program over the limit can be shortened, not lengthened, also after an
        // undo brought it back.
        QTest::newRow("the program's long text: no longer")
            << "txtDescrizione" << a45 << QStringList{"paste:b", "keys:b", "drop:b", "im:b", "type:b"} << a45 << a45;
        // A backspace makes 44, additions are still refused, and Save refuses a changed text over
        // 40.
        QTest::newRow("the program's long text: shortened")
            << "txtDescrizione" << a45 << QStringList{"backspace:", "paste:b", "type:b"} << a44 << Refused;
        // The undo brings back one removed letter, to 44; the additions after it are refused, and
        // so is the Save.
        QTest::newRow("the program's long text: after an undo")
            << "txtDescrizione" << a45
            << QStringList{"backspace:", "left:", "backspace:", "undo:", "paste:b", "drop:b", "im:b"} << a44 << Refused;
        // Five backspaces reach 40, the typed "b" does not fit, and the 40 letters are saved in
        // upper case.
        QTest::newRow("the program's long text: shortened to 40")
            << "txtDescrizione" << a45
            << QStringList{"backspace:", "backspace:", "backspace:", "backspace:", "backspace:", "type:b"} << a40
            << a40.toUpper();
        // The description is stored in upper case, which the limit counts: "ß" is "SS", "\ufb03" "FFI".
        const QString sz20(20, QChar(0xdf)), sz21(21, QChar(0xdf)), ss40(40, 'S');
        // Fourteen commits of U+FB03, whose upper case is "FFI". Thirteen make 39 characters; the
        // fourteenth would make 42 and is refused.
        QStringList ffi14;  // by an input method: no key types it
        QString ffi13, FFI13;
        for (int i = 0; i < 14; ++i)
            ffi14 << QStringLiteral("im:") + QChar(0xfb03);
        for (int i = 0; i < 13; ++i) {
            ffi13 += QChar(0xfb03);
            FFI13 += "FFI";
        }
        // Twenty U+00DF reach 40 in upper case; the twenty-first and the "a" are refused.
        QTest::newRow("description: typing stops where the upper case reaches 40")
            << "txtDescrizione"
            << "" << QStringList{"type:" + sz21, "type:a"} << sz20 << ss40;
        // After thirteen ligatures, "a" makes exactly 40, and "b" is refused.
        QTest::newRow("description: an input method stops where the upper case reaches 40")
            << "txtDescrizione"
            << "" << (ffi14 + QStringList{"im:a", "im:b"}) << ffi13 + "a" << FFI13 + "A";
        // 21 pasted are refused whole and 20 are taken; then "a" is refused by every way.
        QTest::newRow("description: a paste, Ctrl+V, a drop whose upper case passes 40")
            << "txtDescrizione"
            << "" << QStringList{"paste:" + sz21, "paste:" + sz20, "keys:a", "drop:a", "im:a"} << sz20 << ss40;
        // A tab in the program's text stays; the typed "c" is appended and stored as "A\tBC".
        QTest::newRow("a tab of the program's text stays") << "txtDescrizione"
                                                           << "A\tB" << QStringList{"type:c"} << "A\tBc"
                                                           << "A\tBC";
    }
    void everyWayInKeepsTheBoxesLimits()
    {
        QFETCH(QString, boxName);
        QFETCH(QString, before);
        QFETCH(QStringList, entries);
        QFETCH(QString, shownAfter);
        QFETCH(QString, stored);
        openEditor(Ids125);
        // Strips "txt", so "txtXP" gives the field name "XP".
        const QString field = boxName.mid(3);
        // The description is stored as text and every other field as a number.
        world->execute("UPDATE Tastatore SET " + field + " = ? WHERE IdTastatore = 1",
                       {field == "Descrizione" ? QVariant(before) : QVariant(before.toDouble())});
        step("btnRefresh");
        QLineEdit* target = box(boxName.toLatin1());
        // The program's text must be shown whole, even past the box's limit.
        QCOMPARE(target->text(), before);
        target->setFocus(Qt::OtherFocusReason);
        for (const QString& entry : entries) {
            enter(target, entry);
            // A failure inside enter() only returns from enter(), so the loop stops here.
            if (QTest::currentTestFailed())
                return;
        }
        QCOMPARE(target->text(), shownAfter);
        step("btnSave");
        const QString storedField =
            world->select("SELECT " + field + " FROM Tastatore WHERE IdTastatore=1")[0][0].toString();
        if (stored == "<refused>") {
            QCOMPARE(messageTexts(), QStringList{"The description may hold at most 40 characters!"});
            QCOMPARE(storedField, before);
            QCOMPARE(target->text(), shownAfter);
            return;
        }
        QCOMPARE(messageTexts(), QStringList{});
        QCOMPARE(storedField, stored);
        QCOMPARE(target->text(), stored);
    }

    void modelLayout_data()
    {
        QTest::addColumn<QString>("model");
        QTest::newRow("Wexor") << "Wexor";
        QTest::newRow("Tuvik") << "Tuvik";
        QTest::newRow("Pramo") << "Pramo";
    }
    void modelLayout()
    {
        QFETCH(QString, model);
        // Only the Pramo shows the point-tip boxes, and it hides the type options.
        const bool pramo = model == "Pramo";
        openEditor(Ids125, model.toStdString());
        QCOMPARE(editor->windowTitle(), QString(" --- Probe settings ---"));
        QCOMPARE(editor->size(), QSize(613, 239));
        for (const char* name : {"txtXP", "txtYP", "txtZP"})
            QCOMPARE(box(name)->isVisible(), pramo);
        for (const char* name : {"lblPunta", "lblXP", "lblYP", "lblZP"})
            QCOMPARE(editor->findChild<QLabel*>(name)->isVisible(), pramo);
        for (const char* name : {"OptTouchStylus", "OptRenny", "OptHardProbe"})
            QCOMPARE(option(name)->isVisible(), !pramo);
        // ZP is 30 plus the id, so row 1 shows "31".
        QCOMPARE(box("txtZP")->text(), QString("31"));
        // The type of a Pramo row is staged from the hidden options: it stays as stored.
        step("btnNext");
        // Row 2's ZP of "32" becomes "325".
        step("type txtZP 5");
        step("btnSave");
        // The hidden options leave row 2's stored type R in place.
        QCOMPARE(stored()[1], QString("2:2:SECOND:R"));
        QCOMPARE(world->select("SELECT ZP FROM Tastatore WHERE IdTastatore=2")[0][0].toDouble(), 325.0);
    }

    void theThreeOptionsAreOneGroup()
    {
        openEditor(Ids125);
        QTest::mouseClick(option("OptHardProbe"), Qt::LeftButton);
        QVERIFY(option("OptHardProbe")->isChecked());
        QVERIFY(!option("OptTouchStylus")->isChecked() && !option("OptRenny")->isChecked());
        // A second click on the checked option leaves it checked.
        QTest::mouseClick(option("OptHardProbe"), Qt::LeftButton);  // a second click keeps it
        QVERIFY(option("OptHardProbe")->isChecked());
        QTest::mouseClick(option("OptRenny"), Qt::LeftButton);
        QVERIFY(option("OptRenny")->isChecked() && !option("OptHardProbe")->isChecked());
        // Auto-exclusive radio buttons exclude each other only among children of one parent; these
        // have different parents, yet one click unchecks the other.
        QVERIFY(option("OptHardProbe")->parentWidget() != option("OptRenny")->parentWidget());
    }

    // The toolbar's picture buttons and the lamps have names for a tooltip and a screen reader,
    // though the buttons show no caption.
    void toolbarButtonsAndLampsHaveNames()
    {
        openEditor(Ids125);
        // Returns an empty name when the widget has no accessible interface.
        auto nameRead = [](QWidget* widget) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            return accessible ? accessible->text(QAccessible::Name) : QString();
        };
        const QList<std::pair<const char*, QString>> buttons{
            {"btnTop", "First"}, {"btnPrev", "Previous"}, {"btnNext", "Next"}, {"btnLast", "Last"},
            {"btnNew", "New"},   {"btnDel", "Delete"},    {"btnSave", "Save"}, {"btnRefresh", "Refresh"}};
        // Each picture button has a tooltip and an accessible name, shows no caption and displays
        // only its icon.
        for (const auto& [key, name] : buttons) {
            auto* button = editor->findChild<QToolButton*>(key);
            QVERIFY2(button, key);
            QCOMPARE(button->toolTip(), name);
            QCOMPARE(nameRead(button), name);
            QVERIFY(button->text().isEmpty());
            QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        }
        QCOMPARE(nameRead(editor->findChild<QLabel*>("ImgGreen")), QString("Saved"));
        QCOMPARE(nameRead(editor->findChild<QLabel*>("ImgRed")), QString("Not saved"));
    }

    // The selection dialog.

    void selectionPreselectsTheActiveProbesRowAndOkTakesTheSelectedRow_data()
    {
        QTest::addColumn<int>("activeCode");
        QTest::addColumn<QString>("action");  // "", "click <row>", "down"
        QTest::addColumn<int>("preselected");
        QTest::addColumn<int>("chosenId");   // -1: nothing changes
        QTest::addColumn<int>("codeAfter");  // the chosen row's, read with it
        // Rows are ids 2, 4, 7 and 8, coded 1 to 4. Code 3 preselects the third row (id 7), and Ok
        // takes id 7 with code 3.
        QTest::newRow("Ok keeps the active row") << 3 << "" << 3 << 7 << 3;
        // Clicking the first row takes id 2 with its code 1.
        QTest::newRow("a clicked row") << 3 << "click 1" << 3 << 2 << 1;
        // Code 2 preselects the second row; Down moves to the third (id 7, code 3).
        QTest::newRow("a row reached with the keyboard") << 2 << "down" << 2 << 7 << 3;
        // No row has code 9, so none is preselected; Ok leaves the id at 99 and the code at 9.
        QTest::newRow("a code that names no row preselects none") << 9 << "" << 0 << -1 << 9;
        QTest::newRow("code 0") << 0 << "" << 0 << -1 << 0;
    }
    void selectionPreselectsTheActiveProbesRowAndOkTakesTheSelectedRow()
    {
        QFETCH(int, activeCode);
        QFETCH(QString, action);
        world = std::make_unique<ProbeWorld>(
            std::vector<QVariantList>{row(2, 1, "A"), row(4, 2, "B"), row(7, 3, "C"), row(8, 4, "D")});
        // The saved setting starts at 99, as the active id does, so an unchanged choice can be
        // seen in both.
        SaveActiveProbeCode(99);
        ActiveProbeId = 99;
        ActiveProbeCode = activeCode;
        frmRicTastatore dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTEST(dialog.selectedRow(), "preselected");
        QTableView* grid = dialog.MSFlexGrid1();
        if (action.startsWith("click")) {
            const int r = action.section(' ', 1).toInt();
            // selectedRow counts rows from 1 and the model from 0, hence r - 1.
            const QModelIndex cell = grid->model()->index(r - 1, frmRicTastatore::viewColumn(4));
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
            QCOMPARE(dialog.selectedRow(), r);
        } else if (action == "down") {
            QTest::keyClick(grid, Qt::Key_Down);
        }
        QTest::mouseClick(dialog.cmdOK(), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QFETCH(int, chosenId);
        // -1 means that nothing changes, so 99 is kept.
        const int expected = chosenId < 0 ? 99 : chosenId;
        QCOMPARE(ActiveProbeId, expected);
        // The setting is read with a default of 1; it must hold the chosen id.
        QCOMPARE(QueryValue(HKEY_CURRENT_USER, SettingsKey, "Active probe code", 1, QString()).toString(),
                 QString::number(expected));
        QTEST(int(ActiveProbeCode), "codeAfter");
        QVERIFY(dialog.notChosen().isEmpty());
    }

    // Codes with gaps (the editor once left through its close box): the dialog opens on the row
    // whose code is the active probe's.
    void selectionPreselectsTheRowOfTheActiveCode()
    {
        // Codes 1, 3 and 4 have a gap, so code 4 is the third row, id 7.
        world = std::make_unique<ProbeWorld>(std::vector<QVariantList>{row(1, 1, "A"), row(2, 3, "B"), row(7, 4, "C")});
        SaveActiveProbeCode(7);
        ActiveProbeId = 7;
        ActiveProbeCode = 4;
        frmRicTastatore dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(dialog.selectedRow(), 3);
        QTest::mouseClick(dialog.cmdOK(), Qt::LeftButton);
        QCOMPARE(ActiveProbeId, 7);
    }

    void selectionCancelEscapeAndCloseBoxChangeNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "Cancel";
        QTest::newRow("Escape") << "Escape";
        QTest::newRow("close box") << "close";
    }
    void selectionCancelEscapeAndCloseBoxChangeNothing()
    {
        QFETCH(QString, how);
        world = std::make_unique<ProbeWorld>(Ids125);
        SaveActiveProbeCode(1);
        ActiveProbeId = 1;
        ActiveProbeCode = 1;
        frmRicTastatore dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // Down moves the selection, so a choice taken by mistake would differ from id 1.
        QTest::keyClick(dialog.MSFlexGrid1(), Qt::Key_Down);
        if (how == "Cancel")
            QTest::mouseClick(dialog.cmdEsci(), Qt::LeftButton);
        else if (how == "Escape")
            QTest::keyClick(dialog.MSFlexGrid1(), Qt::Key_Escape);
        else
            dialog.close();
        QVERIFY(!dialog.isVisible());
        // Neither the active id nor the saved setting changed.
        QCOMPARE(ActiveProbeId, 1);
        QCOMPARE(QueryValue(HKEY_CURRENT_USER, SettingsKey, "Active probe code", 1, QString()).toString(),
                 QString("1"));
    }

    // A table made by another program with its columns in another order: the grid takes them by
    // name (the code under "Code", the table's next fields after the description), preselects the
    // active code's row, and "Ok" takes the chosen row's id.
    void selectionReadsTheColumnsByName()
    {
        world = std::make_unique<ProbeWorld>();
        world->execute("DROP TABLE Tastatore");
        // Columns in another order than the editor's own table.
        world->execute(
            "CREATE TABLE Tastatore (Codice INTEGER, IdTastatore INTEGER PRIMARY KEY, TipoTastatore TEXT, "
            "R REAL, Descrizione TEXT, Z REAL, X REAL, Y REAL, XP REAL, YP REAL, ZP REAL)");
        world->execute(
            "INSERT INTO Tastatore VALUES (1, 1, 'T', 1, 'FIRST', 20, 0, 0, 0, 0, 0), "
            "(3, 2, 'R', 2, 'SECOND', 85, 0.5, 0.25, 0, 0, 0), (2, 3, 'H', 3, 'THIRD', 120, 0, 0, 0, 0, 0)");
        SaveActiveProbeCode(1);
        ActiveProbeId = 1;
        // Code 2 belongs to the third row, THIRD, which is preselected.
        ActiveProbeCode = 2;
        frmRicTastatore dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTableView* grid = dialog.MSFlexGrid1();
        QAbstractItemModel* model = grid->model();
        QStringList shown;
        for (int c = 0; c < model->columnCount(); ++c)
            if (!grid->isColumnHidden(c))
                shown << model->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(shown, (QStringList{"Code", "Description", "TipoTastatore", "R", "Z"}));
        QStringList codes;
        for (int r = 0; r < model->rowCount(); ++r)
            codes << model->index(r, frmRicTastatore::viewColumn(2)).data().toString() + " " +
                         model->index(r, frmRicTastatore::viewColumn(3)).data().toString();
        // The grid keeps the table's row order, so the codes read 1, 3, 2.
        QCOMPARE(codes, (QStringList{"1 FIRST", "3 SECOND", "2 THIRD"}));
        QCOMPARE(dialog.selectedRow(), 3);

        // The second row, SECOND, with id 2 and code 3.
        const QModelIndex second = model->index(1, frmRicTastatore::viewColumn(3));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(second).center());
        QTest::mouseClick(dialog.cmdOK(), Qt::LeftButton);
        QVERIFY(dialog.notChosen().isEmpty());
        QCOMPARE(ActiveProbeId, 2);
        QCOMPARE(ActiveProbeCode, 3);
        QCOMPARE(QueryValue(HKEY_CURRENT_USER, SettingsKey, "Active probe code", 1, QString()).toString(),
                 QString("2"));
    }

    // A table without a column that the grid needs opens no dialog, naming the column.
    void selectionRefusesATableWithoutItsColumns_data()
    {
        QTest::addColumn<QString>("column");
        QTest::newRow("IdTastatore") << "IdTastatore";
        QTest::newRow("Codice") << "Codice";
        QTest::newRow("Descrizione") << "Descrizione";
    }
    void selectionRefusesATableWithoutItsColumns()
    {
        QFETCH(QString, column);
        world = std::make_unique<ProbeWorld>(Ids125);
        // Renaming leaves the table without the column that is asked for.
        world->execute("ALTER TABLE Tastatore RENAME COLUMN " + column + " TO Other");
        // The constructor throws before any dialog exists; reaching QFAIL means that it did not.
        try {
            frmRicTastatore dialog;
            QFAIL("the dialog opened");
        } catch (const RunTimeError& error) {
            QCOMPARE(error.number(), 3265);
            QCOMPARE(QString::fromStdString(error.description()), "the table has no column " + column);
            QCOMPARE(QString::fromStdString(error.where()), "Table Tastatore in " + world->databaseFile());
        }
    }

    void selectionGridShowsSevenColumns()
    {
        world = std::make_unique<ProbeWorld>(Ids125);
        frmRicTastatore dialog;
        dialog.show();
        // Exposed rather than active, as this test sends no input.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), QString("--- Select acrive probe ---"));
        QCOMPARE(dialog.size(), QSize(616, 233));
        QTableView* grid = dialog.MSFlexGrid1();
        QAbstractItemModel* model = grid->model();
        QStringList shown;
        for (int c = 0; c < model->columnCount(); ++c)
            if (!grid->isColumnHidden(c))
                shown << model->headerData(c, Qt::Horizontal).toString() + "=" + QString::number(grid->columnWidth(c));
        // The visible headers with their widths, in model order.
        QCOMPARE(shown, (QStringList{"Code=64", "Description=320", "X=64", "Y=64", "Z=64"}));
        QVERIFY(grid->isColumnHidden(frmRicTastatore::viewColumn(1)));
        QCOMPARE(grid->verticalHeader()->width(), 16);
        QCOMPARE(model->rowCount(), 3);
        // The third row holds FIFTH, as rows come in id order.
        QCOMPARE(model->index(2, frmRicTastatore::viewColumn(3)).data().toString(), QString("FIFTH"));
        QCOMPARE(grid->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
        // The grid has the focus when the dialog opens.
        QCOMPARE(QApplication::focusWidget(), grid);
    }
};

// QTEST_MAIN makes the application and runs every private slot; the .moc include builds the
// metadata for a Q_OBJECT class declared in this .cpp file.
QTEST_MAIN(ProbeDialogsTest)
#include "tst_probe_dialogs.moc"
