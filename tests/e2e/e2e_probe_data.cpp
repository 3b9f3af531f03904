// End-to-end calibrations of the active probe (the first sample probe, IdTastatore 1) with the
// Wexor model while the probe database changes under Orvix:
// - client_choice: the TCP client chooses probe 2 with "C" while the calibration dialog is open;
//   the new offsets go into row 1, the probe they were measured with, and probe 2 stays in use;
// - row_deleted: another program has deleted row 1; "Yes" tells in a box that the calibration was
//   not stored, also after "Select active probe" was cancelled (the window then stands on no row);
// - locked: another program holds a write lock on the database file when "Yes" is pressed; the
//   box tells why nothing was stored, and once the lock is gone the next calibration is stored.
// Orvix lives on after each box, and no other row changes.
// - editor_locked: another program holds an exclusive lock while the probe editor's "New" and
//   "Refresh" read the probes again; each box says why, and with the lock gone both work;
// - unreadable_file: the database file holds text when "Select active probe" and "Probe settings"
//   are chosen; the boxes say why and no dialog opens; repaired, both open;
// - text_z: a text in Z of another probe when the editor is left with "Exit"; the client's probe
//   list keeps what it had; repaired, the next "Exit" reads it.
// - editor_dropped_column: another program drops column R while the probe editor is open; its
//   "Refresh" and "Delete" say why and change nothing; with the column back both work.
// Usage: e2e_probe_data <folder of the built programs> <case>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "E2eCalibration.h"

using namespace orvix::e2e;

namespace {

// The first sample probe is stored with 0.012, -0.008, 85.004; the arm touches with these.
const std::array<double, 3> TrueOffsets{0.352, -0.198, 85.604};
constexpr int CalibrateItem = -2;  // "Calibrate active probe", above "Exit"
constexpr int SelectItem = 4;      // "Select active probe"
constexpr int SettingsItem = 5;    // "Probe settings"
constexpr int WarningIcon = 2;
// Time for more than the ten latched touches that "Calibrate" needs.
constexpr int SomeTouchesMs = 6000;

QString rowText(const ProbeRow& row)
{
    QStringList values{QString::number(row.id), QString::number(row.code), row.description, row.type};
    for (double v : {row.probe.x, row.probe.y, row.probe.z, row.probe.r, row.probe.xp, row.probe.yp, row.probe.zp})
        values << QString::number(v, 'g', 17);
    return values.join(' ');
}

constexpr int NoRow = 0;  // no row has IdTastatore 0

// The rows other than the row `id`, as texts.
QStringList otherRows(const QList<ProbeRow>& rows, int id)
{
    QStringList texts;
    for (const ProbeRow& row : rows)
        if (row.id != id)
            texts << rowText(row);
    return texts;
}

QString describe(const std::optional<ShownBox>& box)
{
    return box ? QStringLiteral("\"%1\", icon %2: \"%3\"").arg(box->title).arg(box->icon).arg(box->text)
               : QStringLiteral("no box");
}

// ": " and the database's error text, or nothing without an error.
QString reason(const QString& error) { return error.isEmpty() ? QString() : ": " + error; }

// A connection of another program to the probe database file.
class OtherProgram {
public:
    explicit OtherProgram(const QString& file)
    {
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
        db_.setDatabaseName(file);
        if (!db_.open())
            fail("another program cannot open the probe database");
    }
    ~OtherProgram()
    {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(Name);
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    // Runs `sql`; the database's error text when it fails, else empty.
    QString exec(const QString& sql)
    {
        QSqlQuery query(db_);
        return query.exec(sql) ? QString() : query.lastError().text();
    }

private:
    static constexpr const char* Name = "e2e-other-program";
    QSqlDatabase db_;
};

// Orvix with the Wexor model, the arm touching the sphere, the connection open.
class Run {
public:
    explicit Run(const QString& bin)
        : desktop(bin, "Wexor"),
          before(desktop.probeRows()),
          script(bin, desktop, "Wexor", 2 * before.value(0).probe.r, TrueOffsets)
    {
        if (before.size() != 4 || before[0].id != 1 || before[1].id != 2 || before[1].code != 2)
            fail("the sample probe database has four probes, the first two with ids and codes 1 and 2");
        script.startArm(desktop);
        desktop.startOrvix();
        check(desktop.trayMenuUntil(
                  1, [&] { return !desktop.waitPoint(1, 100).isEmpty(); }, 5000),
              "point records arrive after \"Open Connection\"");
    }

    QString database() const { return desktop.program() + "/Wexor.mdb"; }

    // A calibration dialog whose points are one whole round of touches, in order (the
    // calibration's centre starts from the first ten, which the offsets within 0.01 need);
    // `during` runs a second into the round.
    QString calibrationOfRound(const std::function<void()>& during = {})
    {
        const QString dialog = openCalibration(desktop, CalibrateItem);
        script.beforeNextRound();
        desktop.windowClick(dialog, EraseAllX, EraseAllY);
        if (during) {
            pause(1000);
            during();
        }
        script.beforeNextRound();
        return dialog;
    }

    // A calibration dialog with more than ten points.
    QString calibrationOfSomeTouches()
    {
        const QString dialog = openCalibration(desktop, CalibrateItem);
        pause(SomeTouchesMs);
        return dialog;
    }

    // "Calibrate" in `dialog`, `beforeYes` run while the question is asked, then "Yes".
    void calibrateAndAccept(const QString& dialog, const std::function<void()>& beforeYes = {})
    {
        const qsizetype shown = desktop.shownBoxes().size();
        desktop.windowClick(dialog, CalibrateX, CalibrateY);
        const bool asked = waitFor(
            [&] {
                const QList<ShownBox> boxes = desktop.shownBoxes();
                return boxes.size() > shown && boxes.last().text.startsWith("Accept the calibration?");
            },
            20000);
        const QString question = desktop.waitWindow("^Orvix$", 5000);
        check(asked && !question.isEmpty(), "\"Calibrate\" asks whether to accept the calibration");
        if (beforeYes)
            beforeYes();
        boxesSeen_ = desktop.shownBoxes().size();
        desktop.windowKeys(question, {"Return"});
        check(waitFor([&] { return desktop.waitWindow("^Probe calibration$", 0).isEmpty(); }, 15000),
              "\"Yes\" ends the calibration");
    }

    // The first box shown after the last question, waiting up to `ms`.
    std::optional<ShownBox> nextBox(int ms)
    {
        std::optional<ShownBox> box;
        waitFor(
            [&] {
                const QList<ShownBox> boxes = desktop.shownBoxes();
                if (boxes.size() > boxesSeen_)
                    box = boxes[boxesSeen_];
                return box.has_value();
            },
            ms);
        return box;
    }

    // The next box expected is the first one shown from now on.
    void boxesFromNow() { boxesSeen_ = desktop.shownBoxes().size(); }

    // Chooses tray menu item `item` until the window `pattern` shows; its window, or empty.
    QString openWindow(int item, const QString& pattern)
    {
        QString window;
        desktop.chooseUntil([&] { desktop.trayMenu(item); },
                            [&] { return !(window = desktop.waitWindow(pattern, 100)).isEmpty(); }, 3000);
        return window;
    }

    // Chooses tray menu item `item` until a box shows; the box (after checking that no dialog
    // opened), or none.
    std::optional<ShownBox> boxOfItem(int item, const QString& dialog)
    {
        boxesFromNow();
        std::optional<ShownBox> box;
        desktop.chooseUntil([&] { desktop.trayMenu(item); }, [&] { return (box = nextBox(100)).has_value(); }, 3000);
        check(desktop.waitWindow(dialog, 0).isEmpty(), QStringLiteral("no window \"%1\" opens").arg(dialog));
        return box;
    }

    // Checks that the box is the warning `expected`.
    void checkWarning(const std::optional<ShownBox>& box, const QString& when, const QString& expected)
    {
        check(box && box->title == "Orvix" && box->icon == WarningIcon && box->text == expected,
              QStringLiteral("%1 shows the warning \"%2\": %3").arg(when, expected, describe(box)));
    }

    // The Z of probe entry `entry` (from 1) in the client's probe list, read with "B".
    QString listedZ(int entry)
    {
        desktop.client().write(":B");
        const QStringList list =
            desktop.waitRecord([](const QStringList& f) { return f.size() > 1 && f[1] == "B"; }, 5000);
        return list.value(4 + 3 * (entry - 1) + 1);
    }

    // Checks that the box `box` (when it showed) is closed with OK and Orvix lives on; false when
    // it ended.
    bool answeredAndLives(const std::optional<ShownBox>& box, const QString& when)
    {
        if (box)
            check(desktop.answerBox(5000), QStringLiteral("OK closes the box %1").arg(when));
        pause(500);
        const bool running = desktop.orvix().state() == QProcess::Running;
        check(running && !desktop.waitPoint(1, 3000).isEmpty(),
              running ? QStringLiteral("Orvix lives on %1: point records arrive").arg(when)
                      : QStringLiteral("Orvix lives on %1: it ended with exit code %2")
                            .arg(when)
                            .arg(desktop.orvix().exitCode()));
        return running;
    }

    // A toolbar key of the probe editor, when it is pressed and the warning it shows.
    struct KeyWarning {
        ToolbarKey key;
        QString when;
        QString expected;
    };
    // Presses each key in the editor `editor` in turn: it shows its warning within `ms`, and OK
    // closes it with Orvix living on. False when Orvix ended.
    bool keysWarn(const QString& editor, const std::vector<KeyWarning>& keys, int ms)
    {
        for (const KeyWarning& each : keys) {
            boxesFromNow();
            desktop.windowClick(editor, toolbarX(each.key), ToolbarMiddle);
            const std::optional<ShownBox> box = nextBox(ms);
            checkWarning(box, each.when, each.expected);
            if (!answeredAndLives(box, "after " + each.when))
                return false;
        }
        return true;
    }

    // Row 1 holds offsets within 0.01 of the true ones, rounded to three decimals, and the other
    // rows are as before.
    void checkCalibrationStored(const QString& what)
    {
        const QList<ProbeRow> after = desktop.probeRows();
        const ProbeRow row = after.value(0);
        const std::array<double, 3> offsets{row.probe.x, row.probe.y, row.probe.z};
        bool stored = row.id == 1;
        for (size_t i = 0; i < 3; ++i)
            stored =
                stored && std::fabs(offsets[i] - TrueOffsets[i]) <= 0.01 + 1e-9 && roundedToThousandths(offsets[i]);
        check(stored, QStringLiteral("%1: row IdTastatore 1 holds the new offsets, within 0.01 of %2 %3 %4 and "
                                     "rounded to three decimals: %5")
                          .arg(what)
                          .arg(TrueOffsets[0])
                          .arg(TrueOffsets[1])
                          .arg(TrueOffsets[2])
                          .arg(rowText(row)));
        check(otherRows(after, 1) == otherRows(before, 1),
              QStringLiteral("the other rows are unchanged: %1").arg(otherRows(after, 1).join(", ")));
    }

    E2eDesktop desktop;
    const QList<ProbeRow> before;
    TouchScript script;

private:
    qsizetype boxesSeen_ = 0;
};

// The client chooses probe 2 while the calibration of probe 1 is under way.
int clientChoice(Run& run)
{
    run.calibrateAndAccept(run.calibrationOfRound([&] { run.desktop.client().write(":C:2:"); }));
    const std::optional<ShownBox> box = run.nextBox(1000);
    check(!box, QStringLiteral("no box follows \"Yes\": %1").arg(describe(box)));
    run.checkCalibrationStored("after the client's \"C:2\" during the calibration");

    // Probe 2, with the offsets it had, is the one in use: the records' tips are those of the
    // touches with its offsets.
    std::vector<std::array<double, 3>> tips;
    for (const Counters& c : run.script.touches())
        tips.push_back(run.desktop.expectedPoint(c, run.before[1].probe, 20, 20).tip);
    const QStringList record = run.desktop.waitRecord(
        [&](const QStringList& f) {
            return f.size() == 16 && f[1] == "A" &&
                   std::any_of(tips.begin(), tips.end(), [&](const auto& tip) { return pointIs(f, 2, tip); });
        },
        5000);
    check(!record.isEmpty(), "probe 2, chosen by the client, stays in use: the point records carry its tip");
    run.desktop.exitProgram();
    return failures() == 0 ? 0 : 1;
}

// Another program deletes the active probe's row, then calibrations are accepted.
int rowDeleted(Run& run)
{
    {
        OtherProgram other(run.database());
        const QString error = other.exec("DELETE FROM Tastatore WHERE IdTastatore=1");
        check(error.isEmpty(), QStringLiteral("another program deletes row IdTastatore 1%1").arg(reason(error)));
    }
    const QString expected = QStringLiteral(
                                 "The calibration was not stored: the probe with IdTastatore 1 is no longer in table "
                                 "Tastatore of %1.")
                                 .arg(run.database());
    auto calibrate = [&](const QString& when) {
        run.calibrateAndAccept(run.calibrationOfSomeTouches());
        const std::optional<ShownBox> box = run.nextBox(10000);
        check(box && box->title == "Orvix" && box->icon == WarningIcon && box->text == expected,
              QStringLiteral("%1, \"Yes\" shows the warning \"%2\": %3").arg(when, expected, describe(box)));
        return run.answeredAndLives(box, when);
    };
    if (!calibrate("with the active probe's row deleted"))
        return 1;

    // "Select active probe" cancelled: the window looks its probe up again and finds no row.
    QString select;
    run.desktop.chooseUntil([&] { run.desktop.trayMenu(SelectItem); },
                            [&] { return !(select = run.desktop.waitWindow("Select acrive probe", 100)).isEmpty(); },
                            3000);
    check(!select.isEmpty(), "\"Select active probe\" shows the selection dialog");
    run.desktop.windowKeys(select, {"Escape"});
    check(waitFor([&] { return run.desktop.waitWindow("Select acrive probe", 0).isEmpty(); }, 3000),
          "Escape cancels the selection dialog");
    if (!calibrate("after \"Select active probe\" was cancelled"))
        return 1;

    const QList<ProbeRow> after = run.desktop.probeRows();
    check(otherRows(after, 1) == otherRows(run.before, 1),
          QStringLiteral("the other rows are unchanged: %1").arg(otherRows(after, 1).join(", ")));
    run.desktop.exitProgram();
    return failures() == 0 ? 0 : 1;
}

// Another program holds a write lock on the database file while a calibration is accepted.
int locked(Run& run)
{
    std::optional<OtherProgram> other;
    run.calibrateAndAccept(run.calibrationOfSomeTouches(), [&] {
        other.emplace(run.database());
        const QString error = other->exec("BEGIN IMMEDIATE");
        check(error.isEmpty(),
              QStringLiteral("another program holds a write lock on the database file%1").arg(reason(error)));
    });
    const std::optional<ShownBox> box = run.nextBox(20000);
    const QString prefix =
        QStringLiteral("The calibration was not stored in table Tastatore, row IdTastatore 1, of %1: ")
            .arg(run.database());
    check(box && box->title == "Orvix" && box->icon == WarningIcon && box->text.startsWith(prefix) &&
              box->text.mid(prefix.size()).contains("locked"),
          QStringLiteral("\"Yes\" shows the warning \"%1<why: locked>\": %2").arg(prefix, describe(box)));
    other->exec("ROLLBACK");
    other.reset();
    if (!run.answeredAndLives(box, "after the box"))
        return 1;
    const QList<ProbeRow> unchanged = run.desktop.probeRows();
    check(otherRows(unchanged, NoRow) == otherRows(run.before, NoRow),
          QStringLiteral("no row changed: %1").arg(otherRows(unchanged, NoRow).join(", ")));

    // The lock gone, the next calibration is stored.
    run.calibrateAndAccept(run.calibrationOfRound());
    const std::optional<ShownBox> after = run.nextBox(1000);
    check(!after, QStringLiteral("with the lock gone no box follows \"Yes\": %1").arg(describe(after)));
    run.checkCalibrationStored("with the lock gone");
    run.desktop.exitProgram();
    return failures() == 0 ? 0 : 1;
}

// Another program holds an exclusive lock on the database file while the editor's "New" and
// "Refresh" read the probes again; once the lock is gone both work.
int editorLocked(Run& run)
{
    const QString editor = run.openWindow(SettingsItem, "Probe settings");
    check(!editor.isEmpty(), "\"Probe settings\" shows the probe editor");
    const QString locked = QStringLiteral(": database is locked (Table Tastatore in %1)").arg(run.database());
    {
        OtherProgram other(run.database());
        const QString error = other.exec("BEGIN EXCLUSIVE");
        check(error.isEmpty(),
              QStringLiteral("another program holds an exclusive lock on the database file%1").arg(reason(error)));
        if (!run.keysWarn(editor,
                          {{btnNew, "\"New\" under the lock",
                            "No new probe was begun, as the probes were not read again" + locked},
                           {btnRefresh, "\"Refresh\" under the lock", "The probes were not read again" + locked}},
                          20000))
            return 1;
        other.exec("ROLLBACK");
    }

    // The lock gone: "Refresh", then "New", a description, "Save" and "Exit" store a new probe.
    run.boxesFromNow();
    run.desktop.windowClick(editor, toolbarX(btnRefresh), ToolbarMiddle);
    run.desktop.windowClick(editor, toolbarX(btnNew), ToolbarMiddle);
    run.desktop.windowKeys(editor, {"n", "e", "w"});
    run.desktop.windowClick(editor, toolbarX(btnSave), ToolbarMiddle);
    run.desktop.windowClick(editor, EditorExitX, EditorExitY);
    check(waitFor([&] { return run.desktop.waitWindow("Probe settings", 0).isEmpty(); }, 5000),
          "with the lock gone \"Exit\" closes the probe editor");
    const std::optional<ShownBox> box = run.nextBox(500);
    check(!box, QStringLiteral("with the lock gone no box shows: %1").arg(describe(box)));
    const QList<ProbeRow> after = run.desktop.probeRows();
    check(after.size() == 5 && after.last().id == 5 && after.last().code == 5 && after.last().description == "NEW",
          QStringLiteral("with the lock gone \"New\" and \"Save\" store probe 5 \"NEW\": %1 rows, the last %2")
              .arg(after.size())
              .arg(rowText(after.value(after.size() - 1))));
    run.desktop.exitProgram();
    return failures() == 0 ? 0 : 1;
}

// The database file holds text that is no database when "Select active probe" and "Probe
// settings" are chosen; repaired, both open.
int unreadableFile(Run& run)
{
    QByteArray database;
    {
        QFile file(run.database());
        check(file.open(QIODevice::ReadWrite), "the database file can be read and written");
        database = file.readAll();
        file.resize(0);
        file.write(QByteArray("this is a text file, no database\n").repeated(200));
    }
    const QString noDatabase = QStringLiteral(": file is not a database (Table Tastatore in %1)").arg(run.database());
    const std::vector<std::tuple<int, QString, QString>> items{
        {SelectItem, "Select acrive probe", "The probe selection was not opened" + noDatabase},
        {SettingsItem, "Probe settings", "The probe settings were not opened" + noDatabase}};
    for (const auto& [item, dialog, expected] : items) {
        const std::optional<ShownBox> box = run.boxOfItem(item, dialog);
        const QString when = QStringLiteral("\"%1\" on a file that is no database").arg(dialog);
        run.checkWarning(box, when, expected);
        if (!run.answeredAndLives(box, "after " + when))
            return 1;
    }

    // Repaired: both dialogs open.
    {
        QFile file(run.database());
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(database) == database.size(),
              "the database file is put back");
    }
    const QString select = run.openWindow(SelectItem, "Select acrive probe");
    check(!select.isEmpty(), "repaired, \"Select active probe\" shows the selection dialog");
    run.desktop.windowKeys(select, {"Escape"});
    check(waitFor([&] { return run.desktop.waitWindow("Select acrive probe", 0).isEmpty(); }, 3000),
          "Escape cancels the selection dialog");
    const QString editor = run.openWindow(SettingsItem, "Probe settings");
    check(!editor.isEmpty(), "repaired, \"Probe settings\" shows the probe editor");
    run.desktop.windowClick(editor, EditorExitX, EditorExitY);
    check(waitFor([&] { return run.desktop.waitWindow("Probe settings", 0).isEmpty(); }, 5000),
          "\"Exit\" closes the probe editor");
    run.desktop.exitProgram();
    return failures() == 0 ? 0 : 1;
}

// Another program writes a text into Z of the third probe; the editor's "Exit" reads the client's
// probe list again. Repaired, the next "Exit" reads it.
int textZ(Run& run)
{
    const auto leaveEditor = [&] {
        const QString editor = run.openWindow(SettingsItem, "Probe settings");
        check(!editor.isEmpty(), "\"Probe settings\" shows the probe editor");
        run.boxesFromNow();
        run.desktop.windowClick(editor, EditorExitX, EditorExitY);
        check(waitFor([&] { return run.desktop.waitWindow("Probe settings", 0).isEmpty(); }, 5000),
              "\"Exit\" closes the probe editor");
    };
    {
        OtherProgram other(run.database());
        const QString error = other.exec("UPDATE Tastatore SET Z = 'abc' WHERE IdTastatore = 3");
        check(error.isEmpty(), QStringLiteral("another program writes 'abc' into Z of probe 3%1").arg(reason(error)));
    }
    leaveEditor();
    const std::optional<ShownBox> box = run.nextBox(10000);
    run.checkWarning(box, "\"Exit\" with a Z of 'abc'",
                     QStringLiteral("The client's probe list was not read again: Type mismatch (Table Tastatore, "
                                    "IdTastatore 3, field Z = \"abc\" in %1)")
                         .arg(run.database()));
    if (!run.answeredAndLives(box, "after the box"))
        return 1;
    const QString kept = run.listedZ(3);
    check(near(kept, run.before[2].probe.z),
          QStringLiteral("the client's probe list keeps the Z it had: %1").arg(kept));

    {
        OtherProgram other(run.database());
        const QString error = other.exec("UPDATE Tastatore SET Z = 77.5 WHERE IdTastatore = 3");
        check(error.isEmpty(), QStringLiteral("another program repairs Z of probe 3%1").arg(reason(error)));
    }
    leaveEditor();
    const std::optional<ShownBox> none = run.nextBox(1000);
    check(!none, QStringLiteral("repaired, no box follows \"Exit\": %1").arg(describe(none)));
    const QString read = run.listedZ(3);
    check(near(read, 77.5), QStringLiteral("repaired, the client's probe list holds the new Z: %1").arg(read));
    run.desktop.exitProgram();
    return failures() == 0 ? 0 : 1;
}

// Another program drops column R while the probe editor is open: "Refresh" and "Delete" are
// refused naming the column, and Orvix lives; with the column back "Refresh" reads the rows again,
// "Delete" deletes, and "Exit" closes the editor.
int editorDroppedColumn(Run& run)
{
    const QString editor = run.openWindow(SettingsItem, "Probe settings");
    check(!editor.isEmpty(), "\"Probe settings\" shows the probe editor");
    {
        OtherProgram other(run.database());
        const QString error = other.exec("ALTER TABLE Tastatore DROP COLUMN R");
        check(error.isEmpty(), QStringLiteral("another program drops column R%1").arg(reason(error)));
    }
    const QString missing =
        QStringLiteral(": the table has no column R (Table Tastatore, field R in %1)").arg(run.database());
    // The editor stands on probe 1, the active one; "Next" shows probe 2 for "Delete".
    run.desktop.windowClick(editor, toolbarX(btnNext), ToolbarMiddle);
    if (!run.keysWarn(
            editor,
            {{btnRefresh, "\"Refresh\" without column R", "The probes were not read again" + missing},
             {btnDel, "\"Delete\" without column R",
              "The probe was not deleted from table Tastatore, row IdTastatore 2, of " + run.database() + missing}},
            10000))
        return 1;
    {
        OtherProgram other(run.database());
        QString error = other.exec("ALTER TABLE Tastatore ADD COLUMN R REAL");
        for (const ProbeRow& row : run.before)
            if (error.isEmpty())
                error = other.exec(QStringLiteral("UPDATE Tastatore SET R = %1 WHERE IdTastatore = %2")
                                       .arg(row.probe.r, 0, 'g', 17)
                                       .arg(row.id));
        check(error.isEmpty(), QStringLiteral("another program adds column R back%1").arg(reason(error)));
    }
    const QList<ProbeRow> unchanged = run.desktop.probeRows();
    check(otherRows(unchanged, NoRow) == otherRows(run.before, NoRow),
          QStringLiteral("no row changed: %1").arg(otherRows(unchanged, NoRow).join(", ")));

    // With the column back: "Refresh" (probe 1 shown), "Next", "Delete" deletes probe 2, "Exit".
    run.boxesFromNow();
    for (const ToolbarKey key : {btnRefresh, btnNext, btnDel})
        run.desktop.windowClick(editor, toolbarX(key), ToolbarMiddle);
    run.desktop.windowClick(editor, EditorExitX, EditorExitY);
    check(waitFor([&] { return run.desktop.waitWindow("Probe settings", 0).isEmpty(); }, 5000),
          "with the column back \"Exit\" closes the probe editor");
    const std::optional<ShownBox> box = run.nextBox(500);
    check(!box, QStringLiteral("with the column back no box shows: %1").arg(describe(box)));
    const QList<ProbeRow> after = run.desktop.probeRows();
    check(after.size() == 3 && after[0].id == 1 && after[1].id == 3 && after[1].code == 2,
          QStringLiteral("with the column back \"Delete\" deletes probe 2 and \"Exit\" renumbers the codes: %1")
              .arg(otherRows(after, NoRow).join(", ")));
    if (!run.answeredAndLives(std::nullopt, "after \"Exit\""))
        return 1;
    run.desktop.exitProgram();
    return failures() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const QString name = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    const std::map<QString, int (*)(Run&)> cases{{"client_choice", clientChoice},
                                                 {"row_deleted", rowDeleted},
                                                 {"locked", locked},
                                                 {"editor_locked", editorLocked},
                                                 {"unreadable_file", unreadableFile},
                                                 {"text_z", textZ},
                                                 {"editor_dropped_column", editorDroppedColumn}};
    const auto found = cases.find(name);
    if (found == cases.end()) {
        std::fprintf(stderr,
                     "usage: e2e_probe_data <folder of the built programs> "
                     "<client_choice|row_deleted|locked|editor_locked|unreadable_file|text_z|editor_dropped_column>\n");
        return 2;
    }
    return e2eMain(2, argv, "e2e_probe_data", [&](const QString& bin) {
        Run run(bin);
        return found->second(run);
    });
}
