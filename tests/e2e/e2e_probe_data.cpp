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
//   list keeps what it had; repaired, the next "Exit" reads it;
// - client_text_z: the client's "C" chooses a probe whose Z is a text; the box names the row, the
//   field and the value, and the records keep the probe in use;
// - huge_id: a probe whose IdTastatore passes 32 bits, chosen by the client, is refused; the
//   calibration that follows goes into the row of the probe in use, and no other row changes;
// - column_order: the table rebuilt by another program with its columns in another order; "Ok"
//   in the selection makes the chosen row's probe active and stores its id;
// - editor_dropped_column: another program drops column R while the probe editor is open; its
//   "Refresh" and "Delete" say why and change nothing; with the column back both work.
// Usage: e2e_probe_data <folder of the built programs> <case>
#include <QFile>
#include <QSettings>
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
QStringList otherRows(const QList<ProbeRow>& rows, qint64 id)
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

    // Row `id` (the first by default) holds offsets within 0.01 of the true ones, rounded to three
    // decimals, and the other rows are as `earlier` (by default as at the start).
    void checkCalibrationStored(const QString& what, qint64 id = 1, const QList<ProbeRow>* earlier = nullptr)
    {
        if (!earlier)
            earlier = &before;
        const QList<ProbeRow> after = desktop.probeRows();
        const auto found = std::find_if(after.begin(), after.end(), [&](const ProbeRow& row) { return row.id == id; });
        const ProbeRow row = found == after.end() ? ProbeRow{NoRow, 0, {}, {}, {}} : *found;
        const std::array<double, 3> offsets{row.probe.x, row.probe.y, row.probe.z};
        bool stored = row.id == id;
        for (size_t i = 0; i < 3; ++i)
            stored =
                stored && std::fabs(offsets[i] - TrueOffsets[i]) <= 0.01 + 1e-9 && roundedToThousandths(offsets[i]);
        check(stored, QStringLiteral("%1: row IdTastatore %6 holds the new offsets, within 0.01 of %2 %3 %4 and "
                                     "rounded to three decimals: %5")
                          .arg(what)
                          .arg(TrueOffsets[0])
                          .arg(TrueOffsets[1])
                          .arg(TrueOffsets[2])
                          .arg(rowText(row))
                          .arg(id));
        check(otherRows(after, id) == otherRows(*earlier, id),
              QStringLiteral("the other rows are unchanged: %1").arg(otherRows(after, id).join(", ")));
    }

    // The point records carry the tip of `probe` at one of the script's touches within `ms`.
    bool carriesTipOf(const Probe& probe, int ms)
    {
        std::vector<std::array<double, 3>> tips;
        for (const Counters& c : script.touches())
            tips.push_back(desktop.expectedPoint(c, probe, 20, 20).tip);
        return !desktop
                    .waitRecord(
                        [&](const QStringList& f) {
                            return f.size() == 16 && f[1] == "A" &&
                                   std::any_of(tips.begin(), tips.end(),
                                               [&](const auto& tip) { return pointIs(f, 2, tip); });
                        },
                        ms)
                    .isEmpty();
    }

    // Runs `sql` as another program, checking that it succeeds.
    void otherProgram(const QString& sql, const QString& what)
    {
        OtherProgram other(database());
        const QString error = other.exec(sql);
        check(error.isEmpty(), QStringLiteral("another program %1%2").arg(what, reason(error)));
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
    check(run.carriesTipOf(run.before[1].probe, 5000),
          "probe 2, chosen by the client, stays in use: the point records carry its tip");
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
                     QStringLiteral("The client's probe list was not read again: a text where a number belongs "
                                    "(Table Tastatore, IdTastatore 3, field Z = \"abc\" in %1)")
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
    run.otherProgram("ALTER TABLE Tastatore DROP COLUMN R", "drops column R");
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
    run.otherProgram("ALTER TABLE Tastatore ADD COLUMN R REAL", "adds column R back");
    for (const ProbeRow& row : run.before)
        run.otherProgram(QStringLiteral("UPDATE Tastatore SET R = %1 WHERE IdTastatore = %2")
                             .arg(row.probe.r, 0, 'g', 17)
                             .arg(row.id),
                         QStringLiteral("puts back R of probe %1").arg(row.id));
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

// The client's "C" chooses probe 2, whose Z another program made a text: the box names the row,
// the field and the value; probe 1 stays in use, and the radius answered is its own.
int clientTextZ(Run& run)
{
    run.otherProgram("UPDATE Tastatore SET Z = 'abc' WHERE IdTastatore = 2", "writes 'abc' into Z of probe 2");
    run.boxesFromNow();
    run.desktop.client().write(":C:2:");
    const std::optional<ShownBox> box = run.nextBox(10000);
    run.checkWarning(box, "the client's \"C:2\" with a Z of 'abc'",
                     QStringLiteral("The probe of code 2 was not made active: a text where a number belongs "
                                    "(Table Tastatore, IdTastatore 2, field Z = \"abc\" in %1)")
                         .arg(run.database()));
    const QStringList radius =
        run.desktop.waitRecord([](const QStringList& f) { return f.size() > 2 && f[1] == "C"; }, 5000);
    check(near(radius.value(2), run.before[0].probe.r),
          QStringLiteral("the radius answered is probe 1's: %1").arg(radius.join(':')));
    if (!run.answeredAndLives(box, "after the box"))
        return 1;
    check(run.carriesTipOf(run.before[0].probe, 5000), "probe 1 stays in use: the point records carry its tip");
    const QList<ProbeRow> after = run.desktop.probeRows();
    check(otherRows(after, 2) == otherRows(run.before, 2),
          QStringLiteral("no other row changed: %1").arg(otherRows(after, 2).join(", ")));
    run.desktop.exitProgram();
    return failures() == 0 ? 0 : 1;
}

// Probe 4 stored with IdTastatore 4294967297 (1 past 32 bits): the client's "C:4" is refused
// where it is chosen, probe 3 (made like probe 1, so that the touches calibrate it) stays
// in use, and its calibration goes into its own row: rows 1, 2 and the large id are unchanged.
int hugeId(Run& run)
{
    const Probe first = run.before[0].probe;
    run.otherProgram(QStringLiteral("UPDATE Tastatore SET IdTastatore = 4294967297 WHERE IdTastatore = 4"),
                     "stores probe 4 with IdTastatore 4294967297");
    run.otherProgram(QStringLiteral("UPDATE Tastatore SET X = %1, Y = %2, Z = %3, R = %4, TipoTastatore = '%5' "
                                    "WHERE IdTastatore = 3")
                         .arg(first.x, 0, 'g', 17)
                         .arg(first.y, 0, 'g', 17)
                         .arg(first.z, 0, 'g', 17)
                         .arg(first.r, 0, 'g', 17)
                         .arg(run.before[0].type),
                     "gives probe 3 the offsets, radius and type of probe 1");
    const QList<ProbeRow> before = run.desktop.probeRows();
    run.desktop.client().write(":C:3:");
    check(!run.desktop.waitRecord([](const QStringList& f) { return f.size() > 2 && f[1] == "C"; }, 5000).isEmpty(),
          "the client's \"C:3\" is answered");
    run.boxesFromNow();
    run.desktop.client().write(":C:4:");
    const std::optional<ShownBox> box = run.nextBox(10000);
    run.checkWarning(box, "the client's \"C:4\" of IdTastatore 4294967297",
                     QStringLiteral("The probe of code 4 was not made active: outside the 32-bit integers (Table "
                                    "Tastatore, IdTastatore 4294967297, field IdTastatore = 4294967297 in %1)")
                         .arg(run.database()));
    if (!run.answeredAndLives(box, "after the box"))
        return 1;

    run.calibrateAndAccept(run.calibrationOfRound());
    const std::optional<ShownBox> none = run.nextBox(1000);
    check(!none, QStringLiteral("no box follows \"Yes\": %1").arg(describe(none)));
    run.checkCalibrationStored("probe 3 calibrated after the refused \"C:4\"", 3, &before);
    run.desktop.exitProgram();
    return failures() == 0 ? 0 : 1;
}

// Another program rebuilds the table with Codice before IdTastatore and codes that differ from the
// ids (1, 3, 4, 5 for ids 1 to 4); "Ok" on the second row (id 2, code 3) makes probe 2 active and
// stores its id, where a grid read by position would take the code 3 for the id.
int columnOrder(Run& run)
{
    run.otherProgram(
        "CREATE TABLE Reordered (Codice INTEGER, IdTastatore INTEGER PRIMARY KEY, Descrizione TEXT, "
        "TipoTastatore TEXT, R REAL, Z REAL, Y REAL, X REAL, XP REAL, YP REAL, ZP REAL)",
        "makes a table with another column order");
    run.otherProgram(
        "INSERT INTO Reordered (Codice, IdTastatore, Descrizione, TipoTastatore, R, Z, Y, X, XP, YP, "
        "ZP) SELECT CASE IdTastatore WHEN 1 THEN 1 WHEN 2 THEN 3 WHEN 3 THEN 4 ELSE 5 END, "
        "IdTastatore, Descrizione, TipoTastatore, R, Z, Y, X, XP, YP, ZP FROM Tastatore",
        "copies the probes with codes 1, 3, 4 and 5");
    run.otherProgram("DROP TABLE Tastatore", "drops the table");
    run.otherProgram("ALTER TABLE Reordered RENAME TO Tastatore", "puts the new table in its place");

    const QString dialog = run.openWindow(SelectItem, "Select acrive probe");
    check(!dialog.isEmpty(), "\"Select active probe\" shows the selection dialog");
    run.boxesFromNow();
    run.desktop.windowKeys(dialog, {"Down", "Tab", "space"});
    check(waitFor([&] { return run.desktop.waitWindow("Select acrive probe", 0).isEmpty(); }, 3000),
          "\"Ok\" closes the selection dialog");
    const std::optional<ShownBox> box = run.nextBox(1000);
    check(!box, QStringLiteral("no box follows \"Ok\": %1").arg(describe(box)));
    const QSettings settings(run.desktop.folder() + "/config/Kelmo S.r.l./Orvix.conf", QSettings::IniFormat);
    check(settings.value("Active probe code").toString() == "2",
          QStringLiteral("the setting \"Active probe code\" holds the chosen id 2: %1")
              .arg(settings.value("Active probe code").toString()));
    check(run.carriesTipOf(run.before[1].probe, 5000), "probe 2 is in use: the point records carry its tip");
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
                                                 {"client_text_z", clientTextZ},
                                                 {"huge_id", hugeId},
                                                 {"column_order", columnOrder},
                                                 {"editor_dropped_column", editorDroppedColumn}};
    const auto found = cases.find(name);
    if (found == cases.end()) {
        std::fprintf(stderr,
                     "usage: e2e_probe_data <folder of the built programs> "
                     "<client_choice|row_deleted|locked|editor_locked|unreadable_file|text_z|client_text_z|huge_id|"
                     "column_order|editor_dropped_column>\n");
        return 2;
    }
    return e2eMain(2, argv, "e2e_probe_data", [&](const QString& bin) {
        Run run(bin);
        return found->second(run);
    });
}
