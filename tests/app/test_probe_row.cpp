/*
 * Tests how ProbeRow::read checks a row of table Tastatore field by field, and how the active
 * probe selects its first row and writes calibration offsets back. Each case builds a fresh
 * ProbeWorld and changes the stored values through a separate connection, as another program
 * would. It then reads through ProbeRow or ActiveProbe. A refusal is a RunTimeError whose number,
 * description and where text are compared whole. The where text names the table, the row's id, the
 * field with its stored value, and the database file.
 */
#include "AppFixtures.h"

#include "common/RunTimeError.h"
#include "probes/ActiveProbe.h"
#include "probes/ProbeConnection.h"
#include "probes/ProbeRow.h"
#include "settings/Module1.h"

#include <gtest/gtest.h>

#include <QSqlQuery>
#include <QSqlRecord>

#include <limits>

using namespace orvix;
using orvix::apptest::probeRow;
using orvix::apptest::ProbeWorld;

namespace {

// The first row of table Tastatore (the tests' tables hold one), as the database gives it.
QSqlRecord firstRecord(const ProbeWorld& world)
{
    // Reads through ProbeConnection, the connection type the program uses, rather than the world's
    // execute connection.
    ProbeConnection connection(world.databaseFile());
    QSqlQuery query(connection.database());
    if (!query.exec(QStringLiteral("SELECT * FROM Tastatore")) || !query.next())
        throw std::runtime_error("no first row");
    return query.record();
}

// The refusal that reading `fields` of the first row raises; fails the test when none is raised.
RunTimeError refusalOf(const ProbeWorld& world, ProbeFields fields)
{
    try {
        ProbeRow::read(firstRecord(world), fields, world.databaseFile());
    } catch (const RunTimeError& error) {
        return error;
    }
    // Reached only when read returned normally. The non-fatal failure lets a loop go on, and error
    // number 0 makes the caller's checks on the number fail too.
    ADD_FAILURE() << "no refusal";
    return RunTimeError(0);
}

// One field, the SQL literal stored in it, the expected error number and description, and the
// value as the where text quotes it.
struct BadValue {
    const char* field;
    const char* stored;  // an SQL literal, as another program writes it
    int number;
    const char* what;
    const char* shown;  // the value as the refusal names it
};

// Values that a field cannot hold, as the sqlite3 shell leaves them in the table of the program.
const BadValue BadValues[] = {
    {"Codice", "3000000000", err::Overflow, "outside the 32-bit integers", "3000000000"},
    {"Codice", "-2147483649", err::Overflow, "outside the 32-bit integers", "-2147483649"},
    {"Codice", "'abc'", err::TypeMismatch, "a text where a number belongs", "\"abc\""},
    {"Codice", "2.5", err::TypeMismatch, "not a whole number", "2.5"},
    {"Codice", "NULL", err::TypeMismatch, "no value (NULL) where a number belongs", "NULL"},
    {"Codice", "9e999", err::Overflow, "outside the 32-bit integers", "Infinity"},
    {"X", "'abc'", err::TypeMismatch, "a text where a number belongs", "\"abc\""},
    {"Y", "NULL", err::TypeMismatch, "no value (NULL) where a number belongs", "NULL"},
    {"Z", "'0,352'", err::TypeMismatch, "a text where a number belongs", "\"0,352\""},
    {"Z", "'Infinity'", err::TypeMismatch, "a text where a number belongs", "\"Infinity\""},
    {"X", "9e999", err::Overflow, "not a finite number", "Infinity"},
    {"Y", "-9e999", err::Overflow, "not a finite number", "-Infinity"},
    {"Z", "1e300", err::Overflow, "past 10000 mm, beyond the reach of any arm", "1e+300"},
    {"R", "10000.5", err::Overflow, "past 10000 mm, beyond the reach of any arm", "10000.5"},
    {"XP", "x'00ff'", err::TypeMismatch, "bytes where a number belongs", "x'00ff'"},
    {"ZP", "-20000", err::Overflow, "past 10000 mm, beyond the reach of any arm", "-20000"},
    {"TipoTastatore", "x'54'", err::TypeMismatch, "bytes where a text belongs", "x'54'"},
    {"Descrizione", "x'c3'", err::TypeMismatch, "bytes where a text belongs", "x'c3'"},
};

TEST(ProbeRow, RefusesAValueItsFieldCannotHoldNamingTableRowFieldValueAndFile)
{
    for (const BadValue& bad : BadValues) {
        SCOPED_TRACE(std::string(bad.field) + " = " + bad.stored);
        // A fresh world per case keeps one bad value from lingering into the next. Row id 7 is the
        // id each expected where text names.
        ProbeWorld world({probeRow(7, 7, "T", 85.0, 1.0)});
        // The literal is pasted into the SQL as is, so 9e999 reaches SQLite as an overflowing
        // real, stored as infinity and shown as Infinity.
        world.execute(QStringLiteral("UPDATE Tastatore SET %1 = %2").arg(bad.field, bad.stored));
        const RunTimeError error = refusalOf(world, ProbeRow::All);
        // For example, Codice 3000000000 is above 2147483647 and gives Overflow, while 2.5 is in
        // range but not whole and gives TypeMismatch.
        EXPECT_EQ(error.number(), bad.number);
        EXPECT_EQ(error.description(), bad.what);
        EXPECT_EQ(error.where(), QStringLiteral("Table Tastatore, IdTastatore 7, field %1 = %2 in %3")
                                     .arg(bad.field, bad.shown, world.databaseFile())
                                     .toStdString());
    }
}

TEST(ProbeRow, AnIdPast32BitsIsNamedWholeAndRefused)
{
    ProbeWorld world({probeRow(1, 4, "T")});
    // 4294967297 is 2^32 + 1; cut to 32 bits it would read as 1. The expected where text holds the
    // full value, so the id must not be truncated.
    world.execute(QStringLiteral("UPDATE Tastatore SET IdTastatore = 4294967297"));
    const RunTimeError id = refusalOf(world, ProbeField::IdTastatore);
    EXPECT_EQ(id.number(), err::Overflow);
    EXPECT_EQ(id.where(), "Table Tastatore, IdTastatore 4294967297, field IdTastatore = 4294967297 in " +
                              world.databaseFile().toStdString());
    // Another field's refusal names that row by its whole id as well.
    world.execute(QStringLiteral("UPDATE Tastatore SET Z = 'abc'"));
    EXPECT_EQ(refusalOf(world, ProbeField::Z).where(),
              "Table Tastatore, IdTastatore 4294967297, field Z = \"abc\" in " + world.databaseFile().toStdString());
}

TEST(ProbeRow, TakesEveryValueOfItsFieldsType)
{
    ProbeWorld world({probeRow(1, 1, "T")});
    // At the edges of the ranges; an integer offset, a whole real code, numbers in text fields.
    world.execute(QStringLiteral(
        "UPDATE Tastatore SET IdTastatore = 2147483647, Codice = -2147483648, X = 10000, Y = -10000.0, Z = 0.352, "
        "R = 3, XP = -0.0, YP = 1e-300, ZP = 9999.999, Descrizione = NULL, TipoTastatore = NULL"));
    // The values set above sit on accepted edges. 2147483647 and -2147483648 are the 32-bit
    // limits, and ±10000 is the inclusive bound that 10000.5 in BadValues passes.
    ProbeRow row = ProbeRow::read(firstRecord(world), ProbeRow::All, world.databaseFile());
    EXPECT_EQ(row.IdTastatore, 2147483647);
    EXPECT_EQ(row.Codice, -2147483648);
    EXPECT_EQ(row.X, 10000.0);
    EXPECT_EQ(row.Y, -10000.0);
    EXPECT_EQ(row.Z, 0.352);
    EXPECT_EQ(row.R, 3.0);
    EXPECT_EQ(row.YP, 1e-300);
    EXPECT_EQ(row.ZP, 9999.999);
    EXPECT_EQ(row.Descrizione, QString());
    EXPECT_EQ(row.TipoTastatore, QString());

    // A table made by another program without column types keeps a whole code as a real and a
    // number where a text belongs.
    world.execute(QStringLiteral("DROP TABLE Tastatore"));
    // Columns with no declared type keep each value as SQLite was given it. The checks therefore
    // meet a real 3.0 in Codice and numbers in the text fields.
    world.execute(
        QStringLiteral("CREATE TABLE Tastatore (IdTastatore, Codice, Descrizione, X, Y, Z, R, XP, YP, ZP, "
                       "TipoTastatore)"));
    world.execute(QStringLiteral("INSERT INTO Tastatore VALUES (3, 3.0, 12, 1, 2, 3, 4, 5, 6, 7, 2.5)"));
    row = ProbeRow::read(firstRecord(world), ProbeRow::All, world.databaseFile());
    // A real with no fraction is accepted as a whole code, and numbers in text fields are read as
    // their text.
    EXPECT_EQ(row.Codice, 3);
    EXPECT_EQ(row.Descrizione, "12");
    EXPECT_EQ(row.TipoTastatore, "2.5");
    EXPECT_EQ(row.ZP, 7.0);
}

TEST(ProbeRow, ReadsOnlyTheFieldsAsked)
{
    ProbeWorld world({probeRow(5, 2, "R", 85.5, 1.5)});
    world.execute(QStringLiteral("UPDATE Tastatore SET XP = 'abc', ZP = NULL"));
    // XP holds text and ZP is NULL, yet reading only the id, code, sphere fields and type
    // succeeds, because fields that are not asked for are not checked.
    const ProbeRow row = ProbeRow::read(
        firstRecord(world), ProbeField::IdTastatore | ProbeField::Codice | ProbeRow::Sphere | ProbeField::TipoTastatore,
        world.databaseFile());
    EXPECT_EQ(row.IdTastatore, 5);
    EXPECT_EQ(row.Codice, 2);
    EXPECT_EQ(row.Z, 85.5);
    EXPECT_EQ(row.R, 1.5);
    EXPECT_EQ(row.TipoTastatore, "R");
    // Asking for the point-tip fields then refuses, naming XP.
    EXPECT_EQ(refusalOf(world, ProbeRow::PointTip).where(),
              "Table Tastatore, IdTastatore 5, field XP = \"abc\" in " + world.databaseFile().toStdString());
}

TEST(ProbeRow, ReadsByNameWhateverTheColumnOrderAndRefusesAMissingColumn)
{
    ProbeWorld world;
    world.execute(QStringLiteral("DROP TABLE Tastatore"));
    // The columns are in another order and R is missing, so fields must be found by name, not by
    // position.
    world.execute(
        QStringLiteral("CREATE TABLE Tastatore (Codice INTEGER, TipoTastatore TEXT, Z REAL, X REAL, "
                       "IdTastatore INTEGER PRIMARY KEY, Y REAL, Descrizione TEXT)"));
    world.execute(QStringLiteral("INSERT INTO Tastatore VALUES (3, 'H', 85.1, 0.5, 2, -0.25, 'SECOND')"));
    const ProbeRow row = ProbeRow::read(firstRecord(world),
                                        ProbeField::IdTastatore | ProbeField::Codice | ProbeField::Descrizione |
                                            ProbeField::X | ProbeField::Y | ProbeField::Z | ProbeField::TipoTastatore,
                                        world.databaseFile());
    EXPECT_EQ(row.IdTastatore, 2);
    EXPECT_EQ(row.Codice, 3);
    EXPECT_EQ(row.Descrizione, "SECOND");
    EXPECT_EQ(row.X, 0.5);
    EXPECT_EQ(row.Y, -0.25);
    EXPECT_EQ(row.Z, 85.1);
    EXPECT_EQ(row.TipoTastatore, "H");

    // A missing column gives ItemNotFound, and the where text has no stored value to quote.
    const RunTimeError missing = refusalOf(world, ProbeField::R);
    EXPECT_EQ(missing.number(), err::ItemNotFound);
    EXPECT_EQ(missing.description(), "the table has no column R");
    EXPECT_EQ(missing.where(), "Table Tastatore, IdTastatore 2, field R in " + world.databaseFile().toStdString());

    // Without an IdTastatore column the row cannot be named. A read that does not ask for the id
    // still works; one that asks for it leaves the id out of the where text.
    world.execute(QStringLiteral("ALTER TABLE Tastatore RENAME COLUMN IdTastatore TO Id"));
    EXPECT_NO_THROW(ProbeRow::read(firstRecord(world), ProbeField::X, world.databaseFile()));
    EXPECT_EQ(refusalOf(world, ProbeField::IdTastatore | ProbeField::X).where(),
              "Table Tastatore, field IdTastatore in " + world.databaseFile().toStdString());
}

TEST(ProbeRow, ShowsALongTextCut)
{
    // 100 characters are cut to the first 80 plus ... inside the quotes. 40 bytes are cut to the
    // first 32, written as 64 hex digits, plus ... inside x'...'.
    EXPECT_EQ(ProbeRow::storedText(QVariant(QString(100, QLatin1Char('a')))),
              QLatin1Char('"') + QString(80, QLatin1Char('a')) + QStringLiteral("...\""));
    EXPECT_EQ(ProbeRow::storedText(QVariant(QByteArray(40, '\x01'))),
              QStringLiteral("x'") + QStringLiteral("01").repeated(32) + QStringLiteral("...'"));
}

// The start-up makes the first row active: a first row that the records cannot use ends it with
// the refusal; a point tip that is no number counts only on the arm with a point tip.
TEST(ActiveProbeRows, TheFirstRowIsMadeActiveOnlyWhenTheRecordsCanUseIt)
{
    // change is an SQL assignment applied only to row 3, in the database of the given model.
    struct Case {
        const char* change;
        const char* model;
        int number;  // 0: made active
        const char* where;
    };
    // The same ZP = 'abc' is refused on Pramo but made active on Wexor, so the point tip is
    // checked only for some models. A NULL type is accepted.
    const Case cases[] = {
        {"Z = 'abc'", "Wexor", err::TypeMismatch, "IdTastatore 3, field Z = \"abc\""},
        {"X = NULL", "Tuvik", err::TypeMismatch, "IdTastatore 3, field X = NULL"},
        {"R = 9e999", "Wexor", err::Overflow, "IdTastatore 3, field R = Infinity"},
        {"IdTastatore = -4294967297", "Wexor", err::Overflow,
         "IdTastatore -4294967297, field IdTastatore = -4294967297"},
        {"Codice = 2.5", "Wexor", err::TypeMismatch, "IdTastatore 3, field Codice = 2.5"},
        {"ZP = 'abc'", "Pramo", err::TypeMismatch, "IdTastatore 3, field ZP = \"abc\""},
        {"ZP = 'abc'", "Wexor", 0, ""},
        {"TipoTastatore = NULL", "Wexor", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + ": " + c.change);
        // Row 3, listed first, is the row selectFirst must take; its ZP of 90 is the point tip
        // that the ZP cases spoil.
        ProbeWorld world({probeRow(3, 1, "R", 85.5, 1.5, 90.0), probeRow(4, 2, "T", 20.0, 1.0)}, c.model);
        world.execute(QStringLiteral("UPDATE Tastatore SET %1 WHERE IdTastatore = 3").arg(c.change));
        ActiveProbe& probe = ActiveProbe::instance();
        // ActiveProbe is one shared instance, so it is cleared before each case; otherwise a
        // previous case's row could pass the checks.
        probe.clear();
        try {
            probe.selectFirst();
            EXPECT_EQ(c.number, 0);
            EXPECT_EQ(ActiveProbeId, 3);
            EXPECT_EQ(probe.Z(), 85.5);
        } catch (const RunTimeError& error) {
            EXPECT_EQ(error.number(), c.number);
            EXPECT_EQ(error.where(),
                      "Table Tastatore, " + std::string(c.where) + " in " + world.databaseFile().toStdString());
            // A refused start leaves no active probe: id -1 and a Z of zero.
            EXPECT_EQ(ActiveProbeId, -1);
            EXPECT_EQ(probe.Z(), 0.0);
        }
    }
}

// A calibration's offsets that no row may hold are not written.
TEST(ActiveProbeRows, OffsetsThatNoRowMayHoldAreNotWritten)
{
    ProbeWorld world({probeRow(3, 1, "R", 85.5, 1.5)});
    ActiveProbe& probe = ActiveProbe::instance();
    probe.selectFirst();
    // Infinity, NaN, a finite but huge 1e300, and -10000.5 just past the bound are each expected
    // to fail.
    for (const double bad :
         {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 1e300, -10000.5}) {
        const ActiveProbe::WriteResult write = probe.writeOffsets(3, 0.5, bad, 86.0);
        EXPECT_EQ(write.result, ActiveProbe::Written::Failed);
        EXPECT_TRUE(write.reason.startsWith("the offset ")) << write.reason.toStdString();
    }
    // The row and the probe's Z keep their values. Then -10000, exactly on the bound, is stored
    // and becomes the new Y.
    EXPECT_EQ(world.select("SELECT X, Y, Z FROM Tastatore"), (std::vector<QVariantList>{{1.5, -2.25, 85.5}}));
    EXPECT_EQ(probe.Z(), 85.5);
    EXPECT_EQ(probe.writeOffsets(3, 0.5, -10000, 86.0).result, ActiveProbe::Written::Stored);
    EXPECT_EQ(probe.Y(), -10000.0);
}

// A calibration's offsets are stored when the one row of the probe's id holds them afterwards,
// whatever the database counts as changed; else nothing is written and the offsets in use stay.
TEST(ActiveProbeRows, OffsetsAreStoredWhenTheOneRowOfTheIdHoldsThem)
{
    struct Case {
        const char* name;
        bool view;          // Tastatore a view whose triggers write table ProbeRows
        QStringList setup;  // statements run after
        ActiveProbe::Written result;
        const char* reason;
    };
    // RAISE(IGNORE) in a BEFORE UPDATE trigger skips the update without an error. CREATE TABLE AS
    // copies no primary key, so inserting the copy again leaves two rows with id 3.
    const Case cases[] = {
        {"a view whose triggers write its rows", true, {}, ActiveProbe::Written::Stored, ""},
        {"a trigger drops the write",
         false,
         {"CREATE TRIGGER KeepRows BEFORE UPDATE ON Tastatore BEGIN SELECT RAISE(IGNORE); END"},
         ActiveProbe::Written::Failed,
         "the table did not keep the change (a trigger of the database may refuse it)"},
        {"two rows have the id",
         false,
         {"CREATE TABLE Copy AS SELECT * FROM Tastatore", "DROP TABLE Tastatore",
          "CREATE TABLE Tastatore AS SELECT * FROM Copy", "INSERT INTO Tastatore SELECT * FROM Copy"},
         ActiveProbe::Written::Failed,
         "more than one row has this IdTastatore"},
        {"the row is gone", false, {"DELETE FROM Tastatore"}, ActiveProbe::Written::RowGone, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeWorld world({probeRow(3, 1, "R", 85.5, 1.5)});
        ActiveProbe& probe = ActiveProbe::instance();
        probe.selectFirst();
        if (c.view)
            apptest::makeProbeTableAView(world.databaseFile());
        for (const QString& sql : c.setup)
            world.execute(sql);
        // Taken after the setup, so a failed write must leave exactly these rows.
        const auto before = world.select("SELECT X, Y, Z FROM Tastatore");
        const ActiveProbe::WriteResult write = probe.writeOffsets(3, 0.5, -1.25, 86.125);
        EXPECT_EQ(write.result, c.result);
        EXPECT_EQ(write.reason, QString(c.reason));
        const bool stored = c.result == ActiveProbe::Written::Stored;
        EXPECT_EQ(world.select("SELECT X, Y, Z FROM Tastatore"),
                  stored ? (std::vector<QVariantList>{{0.5, -1.25, 86.125}}) : before);
        // On any failure the probe keeps the offsets it had, X 1.5 and Z 85.5, from the row first
        // selected.
        EXPECT_EQ(probe.X(), stored ? 0.5 : 1.5);
        EXPECT_EQ(probe.Z(), stored ? 86.125 : 85.5);
    }
}

}  // namespace
