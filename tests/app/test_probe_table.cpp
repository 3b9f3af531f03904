#include "AppFixtures.h"

#include "arm/Module1Arm.h"
#include "common/RunTimeError.h"
#include "desktop/Sound.h"
#include "probes/ProbeQueries.h"
#include "probes/clsTastatore.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <QSqlDriver>

#include <dlfcn.h>

#include <functional>

using namespace orvix;
using orvix::apptest::probeRow;
using orvix::apptest::ProbeWorld;
using orvix::apptest::raisedError;
using orvix::apptest::ReplacedDatabase;

namespace {

class ProbeTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        setBeepHook([this] { ++beeps; });
    }
    void TearDown() override { setBeepHook(nullptr); }

    // Beeps sounded by `f`.
    int beepsOf(const std::function<void()>& f)
    {
        const int before = beeps;
        f();
        return beeps - before;
    }

    static int id(const clsTastatore& table) { return table.GetFieldValue("IdTastatore").toInt(); }

    int beeps = 0;
};

TEST_F(ProbeTable, EmptyTableBeepsAndChangesNothing)
{
    ProbeWorld world;
    clsTastatore table;
    EXPECT_EQ(table.RecordCount(), 0);
    EXPECT_EQ(beepsOf([&] { table.MoveFirst(); }), 1);
    EXPECT_EQ(beepsOf([&] { table.MoveLast(); }), 1);
    EXPECT_EQ(beepsOf([&] { table.MoveNext(); }), 1);
    EXPECT_EQ(beepsOf([&] { table.MovePrevious(); }), 1);
    EXPECT_EQ(beepsOf([&] { table.Delete(); }), 1);
    EXPECT_EQ(beepsOf([&] { table.Save(); }), 1);
    EXPECT_EQ(beepsOf([&] { table.Update(); }), 0);
    EXPECT_TRUE(world.select("SELECT * FROM Tastatore").empty());
    EXPECT_EQ(raisedError([&] { table.GetFieldValue("X"); }), err::NoCurrentRecord);
    EXPECT_EQ(raisedError([&] { table.SetFieldValue("X", 1.0); }), err::NoCurrentRecord);

    table.Add();
    table.setTipoTastatore("T");
    table.setR(1.5);
    EXPECT_EQ(beepsOf([&] { table.Save(); }), 0);
    EXPECT_EQ(table.RecordCount(), 1);
    EXPECT_EQ(id(table), 1);
    EXPECT_EQ(table.GetFieldValue("Codice").toInt(), 1);
    EXPECT_EQ(table.GetFieldValue("TipoTastatore").toString(), "T");
    EXPECT_FALSE(table.InsertPending());
}

TEST_F(ProbeTable, NewRowTakesTheLargestIdPlusOneAndBecomesCurrent)
{
    ProbeWorld world({probeRow(1, 1, "T"), probeRow(2, 2, "R"), probeRow(5, 3, "H")});
    clsTastatore table;
    table.Add();
    EXPECT_TRUE(table.InsertPending());
    table.setIdTastatore(77);  // the id is always taken from the table
    table.setCodice(99);
    table.setDescrizione("O'NEIL; DROP TABLE Tastatore");
    table.setX(1.25);
    table.setY(-2.5);
    table.setZ(3.75);
    table.setR(0.5);
    table.setXP(0.1);
    table.setYP(0.2);
    table.setZP(0.3);
    table.setTipoTastatore("R");
    table.Save();

    EXPECT_EQ(table.RecordCount(), 4);
    EXPECT_EQ(id(table), 6);
    EXPECT_EQ(table.GetFieldValue("Codice").toInt(), 6);
    const auto rows = world.select("SELECT * FROM Tastatore WHERE IdTastatore = 6");
    ASSERT_EQ(rows.size(), 1u);
    const QVariantList expected = {6, 6, "O'NEIL; DROP TABLE Tastatore", 1.25, -2.5, 3.75, 0.5, 0.1, 0.2, 0.3, "R"};
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(rows[0][i].toString(), expected[i].toString()) << "field " << i;
}

TEST_F(ProbeTable, TableOnAnotherFileTakesItsIdsFromThatFile)
{
    ProbeWorld world({probeRow(10, 1, "T")});
    const QString other = world.folder() + "/Other.mdb";
    orvix::apptest::createProbeDatabase(other, {probeRow(1, 1, "T"), probeRow(2, 2, "R")});
    clsTastatore table(other);
    table.Add();
    table.Save();
    EXPECT_EQ(id(table), 3);
    EXPECT_EQ(table.RecordCount(), 3);
}

TEST_F(ProbeTable, MovesStopAtEitherEndWithABeep)
{
    ProbeWorld world({probeRow(3, 1, "T"), probeRow(1, 2, "R"), probeRow(2, 3, "H")});
    clsTastatore table;
    EXPECT_EQ(id(table), 1);  // IdTastatore order
    EXPECT_EQ(beepsOf([&] { table.MovePrevious(); }), 1);
    EXPECT_EQ(id(table), 1);
    EXPECT_EQ(beepsOf([&] { table.MoveNext(); }), 0);
    EXPECT_EQ(id(table), 2);
    EXPECT_EQ(beepsOf([&] { table.MoveNext(); }), 0);
    EXPECT_EQ(id(table), 3);
    EXPECT_EQ(beepsOf([&] { table.MoveNext(); }), 1);
    EXPECT_EQ(id(table), 3);
    EXPECT_EQ(beepsOf([&] { table.MoveFirst(); }), 0);
    EXPECT_EQ(id(table), 1);
    EXPECT_EQ(beepsOf([&] { table.MoveLast(); }), 0);
    EXPECT_EQ(id(table), 3);
    EXPECT_EQ(beepsOf([&] { table.MovePrevious(); }), 0);
    EXPECT_EQ(id(table), 2);
}

TEST_F(ProbeTable, SaveWithoutAddWritesTheStagedValuesIntoTheCurrentRow)
{
    ProbeWorld world({probeRow(1, 1, "T"), probeRow(2, 2, "R")});
    clsTastatore table;
    table.Add();
    table.MoveNext();  // a move ends the pending insert
    EXPECT_FALSE(table.InsertPending());
    table.setCodice(8);
    table.setDescrizione("RENISHAW");
    table.setR(2.0);
    table.setTipoTastatore("H");
    table.Save();
    EXPECT_EQ(table.RecordCount(), 2);
    EXPECT_EQ(id(table), 2);
    const auto rows = world.select(
        "SELECT IdTastatore, Codice, Descrizione, X, R, TipoTastatore FROM Tastatore "
        "ORDER BY IdTastatore");
    EXPECT_EQ(rows[0][1].toInt(), 1);  // the first row is untouched
    EXPECT_EQ(rows[1][1].toInt(), 8);
    EXPECT_EQ(rows[1][2].toString(), "RENISHAW");
    EXPECT_EQ(rows[1][3].toDouble(), 0.0);  // every staged value is written, unset ones as 0
    EXPECT_EQ(rows[1][4].toDouble(), 2.0);
    EXPECT_EQ(rows[1][5].toString(), "H");
}

TEST_F(ProbeTable, UpdateCommitsFieldChangesAndFindsTheRowAgain)
{
    ProbeWorld world({probeRow(1, 1, "T"), probeRow(2, 2, "R"), probeRow(3, 3, "H")});
    clsTastatore table;
    table.MoveNext();
    EXPECT_TRUE(table.SetFieldValue("X", 10.125));
    EXPECT_TRUE(table.SetFieldValue("Codice", "7"));
    EXPECT_TRUE(table.SetFieldValue("Descrizione", "NEW"));
    EXPECT_TRUE(table.SetFieldValue("x", 99.0));  // not a field name: nothing changes
    EXPECT_TRUE(table.SetFieldValue("Colour", "red"));
    EXPECT_EQ(raisedError([&] { table.SetFieldValue("Y", "abc"); }), 13);
    table.Update();
    EXPECT_EQ(id(table), 2);
    auto rows = world.select("SELECT IdTastatore, Codice, Descrizione, X FROM Tastatore ORDER BY IdTastatore");
    EXPECT_EQ(rows[1][1].toInt(), 7);
    EXPECT_EQ(rows[1][2].toString(), "NEW");
    EXPECT_EQ(rows[1][3].toDouble(), 10.125);
    EXPECT_EQ(rows[0][3].toDouble(), 1.5);

    // A new id is a change of the key: the row is found again under it.
    table.SetFieldValue("IdTastatore", 9);
    table.Update();
    EXPECT_EQ(id(table), 9);
    EXPECT_EQ(table.GetFieldValue("Codice").toInt(), 7);

    // A key that another row has fails with the database's error and loses nothing.
    table.SetFieldValue("IdTastatore", 1);
    EXPECT_EQ(raisedError([&] { table.Update(); }), err::DatabaseFailure);
    rows = world.select("SELECT IdTastatore FROM Tastatore ORDER BY IdTastatore");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2][0].toInt(), 9);
}

TEST_F(ProbeTable, FieldNamesAreExactAndNullsReadAsNull)
{
    ProbeWorld world({{1, 1, QVariant(), 0.0, 0.0, QVariant(), 1.0, 0.0, 0.0, 0.0, QVariant()}});
    clsTastatore table;
    EXPECT_FALSE(table.GetFieldValue("x").isValid());
    EXPECT_FALSE(table.GetFieldValue("codice").isValid());
    EXPECT_FALSE(table.GetFieldValue("").isValid());
    for (const char* field : {"Descrizione", "Z", "TipoTastatore"}) {
        const QVariant value = table.GetFieldValue(field);
        EXPECT_TRUE(value.isValid() && value.isNull()) << field;
    }
    EXPECT_EQ(table.GetFieldValue("R").toDouble(), 1.0);
    EXPECT_EQ(table.GetFieldValue("IdTastatore").toInt(), 1);
}

TEST_F(ProbeTable, SearchKeepsItsQueryUntilRefreshOrDelete)
{
    ProbeWorld world({probeRow(1, 1, "T"), probeRow(2, 2, "R"), probeRow(3, 3, "H")});
    clsTastatore table;
    table.Search(FormatParams("SELECT * FROM Tastatore where Codice=%x", {2}));
    EXPECT_EQ(table.RecordCount(), 1);
    EXPECT_EQ(id(table), 2);
    table.SetFieldValue("R", 4.0);
    table.Update();  // requeries the search
    EXPECT_EQ(table.RecordCount(), 1);
    EXPECT_EQ(table.GetFieldValue("R").toDouble(), 4.0);

    table.Search("SELECT * FROM Tastatore where Codice=42");
    EXPECT_EQ(table.RecordCount(), 0);
    EXPECT_EQ(raisedError([&] { table.GetFieldValue("IdTastatore"); }), err::NoCurrentRecord);

    table.Refresh();
    EXPECT_EQ(table.Source(), clsTastatore::DefaultQuery);
    EXPECT_EQ(table.RecordCount(), 3);

    table.Search("SELECT * FROM Tastatore where IdTastatore>=2 order by IdTastatore desc");
    EXPECT_EQ(id(table), 3);
    table.Delete();
    EXPECT_EQ(table.Source(), clsTastatore::DefaultQuery);
    EXPECT_EQ(table.RecordCount(), 2);
    EXPECT_EQ(id(table), 1);

    EXPECT_EQ(raisedError([&] { table.Search("SELECT * FROM Nothing"); }), err::DatabaseFailure);
}

TEST_F(ProbeTable, ChangesOfAnotherRecordsetShowAfterARequery)
{
    ProbeWorld world({probeRow(1, 1, "T")});
    clsTastatore first;
    clsTastatore second;
    second.Add();
    second.setTipoTastatore("R");
    second.Save();
    EXPECT_EQ(first.RecordCount(), 1);
    first.Refresh();
    EXPECT_EQ(first.RecordCount(), 2);
}

TEST_F(ProbeTable, DatabaseThatCannotBeOpenedFailsTheConstruction)
{
    {
        ProbeWorld world;
        QFile::remove(world.databaseFile());
        EXPECT_EQ(raisedError([] { clsTastatore table; }), err::FileNotFound);
        EXPECT_FALSE(QFileInfo::exists(world.databaseFile()));  // never created

        QFile notADatabase(world.databaseFile());
        ASSERT_TRUE(notADatabase.open(QIODevice::WriteOnly));
        notADatabase.write(QByteArray(4096, 'x'));
        notADatabase.close();
        EXPECT_EQ(raisedError([] { clsTastatore table; }), err::DatabaseFailure);
    }
    EXPECT_EQ(raisedError([] { clsTastatore table; }), err::ObjectNotSet);  // no facade
}

TEST_F(ProbeTable, QueryFirstValueGivesTextOrNothing)
{
    ProbeWorld world({probeRow(1, 4, "T", 2.5), {2, 5, "P", 0.0, 0.0, QVariant(), 0.0, 0.0, 0.0, 0.0, "H"}});
    EXPECT_EQ(QueryFirstValue("SELECT max(IdTastatore) FROM Tastatore"), "2");
    EXPECT_EQ(QueryFirstValue("SELECT Z FROM Tastatore WHERE IdTastatore=1"), "2.5");
    EXPECT_EQ(QueryFirstValue("SELECT TipoTastatore, Codice FROM Tastatore ORDER BY IdTastatore"), "T");
    EXPECT_EQ(QueryFirstValue("SELECT Z FROM Tastatore WHERE IdTastatore=2"), "");  // null
    EXPECT_EQ(QueryFirstValue("SELECT Z FROM Tastatore WHERE IdTastatore=3"), "");  // no row
    EXPECT_EQ(QueryFirstValue("SELECT nonsense FROM"), "");                         // failure
    world.execute("DELETE FROM Tastatore");
    EXPECT_EQ(QueryFirstValue("SELECT max(IdTastatore) FROM Tastatore"), "");
    QFile::remove(world.databaseFile());
    EXPECT_EQ(QueryFirstValue("SELECT 1"), "");
    EXPECT_FALSE(QFileInfo::exists(world.databaseFile()));
}

TEST(FormatParams, FillsPlaceholdersInOrder)
{
    const struct {
        const char* pattern;
        QVariantList args;
        const char* result;
    } cases[] = {
        {"SELECT * FROM Tastatore where Codice=%x", {7}, "SELECT * FROM Tastatore where Codice=7"},
        {"SELECT * FROM Tastatore where IdTastatore=%x", {-1}, "SELECT * FROM Tastatore where IdTastatore=-1"},
        {"100%%", {}, "100%"},
        {"a%b", {}, "ab"},
        {"end%", {}, "end"},
        {"%X", {}, "X"},
        {"%x-%x", {1, 2.5}, "1-2.5"},
        {"%x", {1.5e-7}, "1.5E-07"},
        {"%x", {QString("text")}, "text"},
        {"%%x%x", {3}, "%x3"},
        {"", {}, ""},
        {"no placeholders", {1, 2}, "no placeholders"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatParams(c.pattern, c.args), c.result) << c.pattern;
    EXPECT_EQ(raisedError([] { FormatParams("%x and %x", {1}); }), err::OutOfRange);
}

}  // namespace

// A text left unstaged or set from a null text is stored as an empty text, never as null.
TEST_F(ProbeTable, TextsAreStoredEmptyNeverNull)
{
    ProbeWorld world({probeRow(1, 1, "T")});
    clsTastatore table;
    table.Add();
    table.Save();
    table.MoveFirst();
    table.setDescrizione(QString());
    table.setTipoTastatore(QString());
    table.Save();
    table.MoveFirst();
    table.SetFieldValue("TipoTastatore", QString());
    table.Update();
    const auto rows =
        world.select("SELECT typeof(Descrizione), typeof(TipoTastatore) FROM Tastatore ORDER BY IdTastatore");
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
        EXPECT_EQ(row[0].toString(), "text");
        EXPECT_EQ(row[1].toString(), "text");
    }
    EXPECT_EQ(table.GetFieldValue("Descrizione").typeId(), QMetaType::QString);
    EXPECT_EQ(table.GetFieldValue("Descrizione").toString(), "");
}

TEST_F(ProbeTable, AWriteToARowDeletedMeanwhileWritesNothing)
{
    ProbeWorld world({probeRow(1, 1, "T"), probeRow(2, 2, "R")});
    clsTastatore table;
    table.MoveLast();
    const auto before = world.select("SELECT * FROM Tastatore WHERE IdTastatore = 1");
    world.execute("DELETE FROM Tastatore WHERE IdTastatore = 2");
    table.SetFieldValue("X", 4.5);
    EXPECT_EQ(raisedError([&] { table.Update(); }), err::NoCurrentRecord);
    table.setCodice(2);
    table.setDescrizione("AGAIN");
    EXPECT_EQ(raisedError([&] { table.Save(); }), err::NoCurrentRecord);
    EXPECT_EQ(world.select("SELECT * FROM Tastatore"), before);
}

// Two recordsets on one file: a Save of a row that the other one wrote since it was read is
// refused and writes nothing (optimistic locking); Resync reads the row as it is now, and a Save
// then writes only the fields it names.
TEST_F(ProbeTable, ASaveOfARowChangedSinceItWasReadWritesNothing)
{
    ProbeWorld world({probeRow(1, 1, "T"), probeRow(2, 2, "R", 20.0), probeRow(3, 3, "H")});
    const QString file = QFileInfo(world.databaseFile()).absoluteFilePath();
    clsTastatore first;
    clsTastatore second;
    first.MoveNext();
    second.MoveNext();
    second.setCodice(2);
    second.setDescrizione("THEIRS");
    second.setX(9.875);
    second.setZ(20.0);
    second.setTipoTastatore("R");
    second.Save(ProbeField::Descrizione | ProbeField::X);
    const auto rowTwo = [&] {
        return world.select(
            "SELECT Codice, Descrizione, X, Y, Z, R, TipoTastatore FROM Tastatore WHERE IdTastatore = 2");
    };
    const auto theirs = rowTwo();
    EXPECT_EQ(theirs, (std::vector<QVariantList>{{2, "THEIRS", 9.875, -2.25, 20.0, 0.0, "R"}}));

    first.setDescrizione("MINE");
    first.setZ(30.0);
    try {
        first.Save(ProbeField::Z);
        ADD_FAILURE() << "the save was made";
    } catch (const RunTimeError& e) {
        EXPECT_EQ(e.number(), err::RowChanged);
        EXPECT_EQ(e.where(), "Table Tastatore, IdTastatore 2 in " + file.toStdString());
    }
    EXPECT_FALSE(first.Written());
    EXPECT_EQ(rowTwo(), theirs);

    first.Resync();
    EXPECT_EQ(id(first), 2);
    EXPECT_EQ(first.GetFieldValue("Descrizione").toString(), "THEIRS");
    first.Save(ProbeField::Z);
    EXPECT_EQ(rowTwo(), (std::vector<QVariantList>{{2, "THEIRS", 9.875, -2.25, 30.0, 0.0, "R"}}));
}

namespace {

// The codes of the rows in IdTastatore order, as stored.
QStringList storedCodes(const ProbeWorld& world)
{
    QStringList result;
    for (const QVariantList& row : world.select("SELECT Codice FROM Tastatore ORDER BY IdTastatore"))
        result << row[0].toString();
    return result;
}

// Refuses every ROLLBACK on the recordsets' connections to the probe database (through the
// database library's authorizer), as a ROLLBACK that fails would.
void refuseRollbacks()
{
    using Authorizer = int (*)(void*, int, const char*, const char*, const char*, const char*);
    using SetAuthorizer = int (*)(void*, Authorizer, void*);
    void* library = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << "the SQLite driver's library is not loaded";
    const auto setAuthorizer = reinterpret_cast<SetAuthorizer>(dlsym(library, "sqlite3_set_authorizer"));
    dlclose(library);
    ASSERT_NE(setAuthorizer, nullptr);
    constexpr int Transaction = 22, Deny = 1, Ok = 0;  // SQLITE_TRANSACTION, SQLITE_DENY, SQLITE_OK
    const Authorizer noRollback = [](void*, int action, const char* what, const char*, const char*, const char*) {
        return action == Transaction && QByteArray(what) == "ROLLBACK" ? Deny : Ok;
    };
    int connections = 0;
    for (const QString& name : QSqlDatabase::connectionNames()) {
        if (!name.startsWith("orvix-probes-"))
            continue;
        const QVariant handle = QSqlDatabase::database(name, false).driver()->handle();
        ASSERT_EQ(QByteArray(handle.typeName()), "sqlite3*");
        setAuthorizer(*static_cast<void* const*>(handle.constData()), noRollback, nullptr);
        ++connections;
    }
    ASSERT_GT(connections, 0);
}

}  // namespace

TEST_F(ProbeTable, RenumberCodesWritesAllCodesOrNone)
{
    ProbeWorld world({probeRow(2, 1, "T"), probeRow(4, 3, "R"), probeRow(9, 7, "H"), probeRow(11, 11, "T")});
    world.execute("UPDATE Tastatore SET Codice = NULL WHERE IdTastatore = 11");
    const auto codes = [&] { return storedCodes(world); };
    clsTastatore table;
    table.MoveLast();
    {
        // Another program holds a write lock: nothing changes.
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
        other.setDatabaseName(world.databaseFile());
        ASSERT_TRUE(other.open());
        ASSERT_TRUE(QSqlQuery(other).exec("BEGIN IMMEDIATE"));
        EXPECT_EQ(raisedError([&] { table.RenumberCodes(); }), err::DatabaseFailure);
        QSqlQuery(other).exec("ROLLBACK");
    }
    QSqlDatabase::removeDatabase("other");
    EXPECT_EQ(codes(), (QStringList{"1", "3", "7", ""}));
    table.RenumberCodes();
    EXPECT_EQ(codes(), (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(table.Source(), clsTastatore::DefaultQuery);
    EXPECT_EQ(id(table), 2);
    EXPECT_EQ(table.RecordCount(), 4);
}

TEST_F(ProbeTable, AReadThatFailsChangesNothing)
{
    ProbeWorld world({probeRow(2, 1, "T"), probeRow(4, 3, "R"), probeRow(9, 7, "H")});
    clsTastatore table;
    table.MoveNext();
    table.Add();
    const QString file = QFileInfo(world.databaseFile()).absoluteFilePath();
    ReplacedDatabase replaced(world.databaseFile(), ReplacedDatabase::NoDatabase);
    for (const auto& read : std::vector<std::function<void()>>{[&] { table.Refresh(); },
                                                               [&] { table.Search("SELECT * FROM Tastatore"); }}) {
        try {
            read();
            ADD_FAILURE() << "the read did not fail";
        } catch (const RunTimeError& e) {
            EXPECT_EQ(e.number(), err::DatabaseFailure);
            EXPECT_EQ(e.description(), "file is not a database");
            EXPECT_EQ(e.where(), "Table Tastatore in " + file.toStdString());
        }
        // The rows, the row current, the query and the pending new row stay.
        EXPECT_EQ(table.RecordCount(), 3);
        EXPECT_EQ(id(table), 4);
        EXPECT_EQ(table.Source(), clsTastatore::DefaultQuery);
        EXPECT_TRUE(table.InsertPending());
    }
    replaced.restore();
    table.Refresh();
    EXPECT_EQ(id(table), 2);
    EXPECT_FALSE(table.InsertPending());
}

// The renumbering writes code after code in one transaction: a write refused after others were made
// takes them all back, also when the ROLLBACK itself fails, and leaves no lock behind.
TEST_F(ProbeTable, RenumberCodesTakesBackTheCodesWrittenBeforeARefusedOne)
{
    for (const bool rollbackRefused : {false, true}) {
        SCOPED_TRACE(rollbackRefused ? "the ROLLBACK refused" : "the ROLLBACK done");
        ProbeWorld world({probeRow(2, 1, "T"), probeRow(4, 3, "R"), probeRow(9, 7, "H"), probeRow(11, 11, "T")});
        world.execute("UPDATE Tastatore SET Codice = 12 WHERE IdTastatore = 11");
        // The first row holds its code already; the next two are written, the last is refused.
        world.execute(
            "CREATE TRIGGER RefuseLastCode BEFORE UPDATE OF Codice ON Tastatore WHEN NEW.IdTastatore = 11 "
            "BEGIN SELECT RAISE(ABORT, 'code refused'); END");
        const auto codes = [&] { return storedCodes(world); };
        clsTastatore table;
        if (rollbackRefused)
            refuseRollbacks();
        EXPECT_EQ(raisedError([&] { table.RenumberCodes(); }), err::DatabaseFailure);
        EXPECT_FALSE(table.Written());
        EXPECT_EQ(codes(), (QStringList{"1", "3", "7", "12"}));
        // No transaction stays open: another program may write, and so may the table.
        world.execute("UPDATE Tastatore SET Descrizione = 'FREE' WHERE IdTastatore = 2");
        world.execute("DROP TRIGGER RefuseLastCode");
        table.RenumberCodes();
        EXPECT_TRUE(table.Written());
        EXPECT_EQ(codes(), (QStringList{"1", "2", "3", "4"}));
        EXPECT_EQ(table.GetFieldValue("Descrizione").toString(), "FREE");
    }
}

// A write made, and the reading of the table after it failed: the write is not made a second time
// and is told apart from a write refused.
TEST_F(ProbeTable, AWriteWhoseReadingAgainFailsIsMadeOnce)
{
    ProbeWorld world({probeRow(1, 1, "T"), probeRow(2, 2, "R")});
    world.readingFailsWhere("Descrizione = 'UNREADABLE'");
    clsTastatore table;
    table.Add();
    table.setDescrizione("UNREADABLE");
    EXPECT_EQ(raisedError([&] { table.Save(); }), err::DatabaseFailure);
    EXPECT_TRUE(table.Written());
    EXPECT_FALSE(table.InsertPending());  // the next Save inserts no second row
    EXPECT_EQ(world.select("SELECT IdTastatore FROM ProbeRows WHERE Descrizione = 'UNREADABLE'"),
              (std::vector<QVariantList>{{3}}));

    // An edited row that its query can no longer read.
    ProbeWorld plain({probeRow(1, 1, "T"), probeRow(2, 2, "R")});
    clsTastatore searched;
    searched.Search(
        "SELECT *, CASE WHEN Descrizione = 'UNREADABLE' THEN json('[' || IdTastatore) END AS Unreadable "
        "FROM Tastatore ORDER BY IdTastatore");
    searched.setDescrizione("UNREADABLE");
    EXPECT_EQ(raisedError([&] { searched.Save(); }), err::DatabaseFailure);
    EXPECT_TRUE(searched.Written());
    EXPECT_EQ(plain.select("SELECT IdTastatore FROM Tastatore WHERE Descrizione = 'UNREADABLE'"),
              (std::vector<QVariantList>{{1}}));

    // A write refused is no write.
    plain.execute("CREATE TRIGGER Refuse BEFORE DELETE ON Tastatore BEGIN SELECT RAISE(ABORT, 'refused'); END");
    clsTastatore refused;
    EXPECT_EQ(raisedError([&] { refused.Delete(); }), err::DatabaseFailure);
    EXPECT_FALSE(refused.Written());
}

// Another program adds a column to the table, and drops it again, while the recordset is open: it
// reads the rows as they are now, and writes as before.
TEST_F(ProbeTable, ColumnsChangedByAnotherProgramAreReadAsTheyAreNow)
{
    ProbeWorld world({probeRow(2, 1, "T"), probeRow(4, 3, "R"), probeRow(9, 7, "H")});
    clsTastatore table;
    world.execute("ALTER TABLE Tastatore ADD COLUMN Note TEXT DEFAULT 'added'");
    table.Refresh();
    ASSERT_EQ(table.RecordCount(), 3);
    EXPECT_EQ(id(table), 2);
    EXPECT_EQ(table.GetFieldValue("TipoTastatore").toString(), "T");
    table.MoveNext();
    table.setCodice(3);
    table.setDescrizione("CHANGED");
    table.setTipoTastatore("R");
    table.Save();
    EXPECT_EQ(id(table), 4);
    EXPECT_EQ(table.GetFieldValue("Descrizione").toString(), "CHANGED");
    world.execute("ALTER TABLE Tastatore DROP COLUMN Note");
    table.Refresh();
    ASSERT_EQ(table.RecordCount(), 3);
    table.MoveLast();
    EXPECT_EQ(id(table), 9);
}

namespace {

// Rows as "id:code:description" in IdTastatore order, with the type of each id and code when it is
// not an integer.
QStringList storedRows(const ProbeWorld& world)
{
    QStringList result;
    for (const QVariantList& row :
         world.select("SELECT IdTastatore, Codice, Descrizione, typeof(IdTastatore), typeof(Codice) FROM Tastatore "
                      "ORDER BY IdTastatore, Descrizione"))
        result << row[0].toString() + (row[3].toString() == "integer" ? "" : "/" + row[3].toString()) + ":" +
                      row[1].toString() + (row[4].toString() == "integer" ? "" : "/" + row[4].toString()) + ":" +
                      row[2].toString();
    return result;
}

// The error a call raises, as "number: description (where)"; empty when it raises none.
QString raisedText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const RunTimeError& e) {
        return QStringLiteral("%1: %2 (%3)").arg(e.number()).arg(e.description().c_str(), e.where().c_str());
    }
    return QString();
}

}  // namespace

// A row whose id passes 32 bits is written by its whole id, never by the 32 bits of it that
// another row holds; a new row after it would need an id past 32 bits and is refused.
TEST_F(ProbeTable, WritesByIdAddressTheRowByItsWholeId)
{
    ProbeWorld world({probeRow(1, 1, "T"), probeRow(2, 2, "R")});
    world.execute("INSERT INTO Tastatore VALUES (4294967297, 4, 'HUGE', 0, 0, 0, 1, 0, 0, 0, 'H')");
    world.execute("UPDATE Tastatore SET Descrizione = 'ROW' || IdTastatore WHERE IdTastatore < 3");
    const QString file = QFileInfo(world.databaseFile()).absoluteFilePath();
    clsTastatore table;
    table.MoveLast();
    table.setCodice(4);
    table.setDescrizione("SAVED");
    table.Save();
    EXPECT_EQ(table.GetFieldValue("IdTastatore").toLongLong(), 4294967297LL);
    table.SetFieldValue("X", 2.5);
    table.Update();
    EXPECT_EQ(table.GetFieldValue("X").toDouble(), 2.5);
    EXPECT_EQ(storedRows(world), (QStringList{"1:1:ROW1", "2:2:ROW2", "4294967297:4:SAVED"}));

    table.Add();
    EXPECT_EQ(raisedText([&] { table.Save(); }),
              "6: outside the 32-bit integers (Table Tastatore, IdTastatore 4294967297, field IdTastatore = "
              "4294967297 in " +
                  file + ")");
    EXPECT_FALSE(table.Written());
    EXPECT_TRUE(table.SavedIdTastatore().isNull());

    table.RenumberCodes();
    EXPECT_EQ(storedRows(world), (QStringList{"1:1:ROW1", "2:2:ROW2", "4294967297:3:SAVED"}));
    table.MoveLast();
    table.Delete();
    EXPECT_EQ(storedRows(world), (QStringList{"1:1:ROW1", "2:2:ROW2"}));

    // The largest 32-bit id leaves no id for a new row.
    world.execute("UPDATE Tastatore SET IdTastatore = 2147483647 WHERE IdTastatore = 2");
    table.Add();
    EXPECT_EQ(raisedText([&] { table.Save(); }),
              "6: no IdTastatore within the 32-bit integers follows it (Table Tastatore, IdTastatore 2147483647, "
              "field IdTastatore = 2147483647 in " +
                  file + ")");
    EXPECT_EQ(storedRows(world), (QStringList{"1:1:ROW1", "2147483647:2:ROW2"}));
}

// A table that another program made without its key holds ids that are texts, NULL or shared by
// two rows. A write by such an id would reach no row or another one: it is refused, naming the
// row, and changes nothing; the renumbering is refused whole.
TEST_F(ProbeTable, WritesByAnIdThatNamesNoSingleRowChangeNothing)
{
    ProbeWorld world;
    const QString file = QFileInfo(world.databaseFile()).absoluteFilePath();
    world.execute("DROP TABLE Tastatore");
    world.execute(
        "CREATE TABLE Tastatore (Codice INTEGER, Descrizione TEXT, IdTastatore, X REAL, Y REAL, Z REAL, R REAL, "
        "XP REAL, YP REAL, ZP REAL, TipoTastatore TEXT)");
    world.execute(
        "INSERT INTO Tastatore (IdTastatore, Codice, Descrizione) VALUES (NULL, 1, 'NULL'), (1, 2, 'ONE'), "
        "(2, 2, 'TWO A'), (2, 3, 'TWO B'), ('abc', 4, 'TEXT')");
    const QStringList before = storedRows(world);
    struct Case {
        const char* row;  // the Descrizione of the row current
        QString raised;   // %1 the file
    };
    const QString shared =
        "-2147467259: more than one row has this IdTastatore (Table Tastatore, IdTastatore 2 in " + file + ")";
    const Case cases[] = {
        {"NULL",
         "13: no value (NULL) where a number belongs (Table Tastatore, IdTastatore NULL, field IdTastatore = "
         "NULL in %1)"},
        {"TWO A", shared},
        {"TEXT",
         "13: a text where a number belongs (Table Tastatore, IdTastatore \"abc\", field IdTastatore = "
         "\"abc\" in %1)"},
    };
    clsTastatore table;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const QString raised = c.raised.contains("%1") ? c.raised.arg(file) : c.raised;
        const auto toRow = [&] {
            table.MoveFirst();
            while (table.GetFieldValue("Descrizione").toString() != c.row)
                table.MoveNext();
        };
        toRow();
        table.setCodice(9);
        table.setDescrizione("SAVED");
        EXPECT_EQ(raisedText([&] { table.Save(); }), raised);
        toRow();
        table.SetFieldValue("X", 9.0);
        EXPECT_EQ(raisedText([&] { table.Update(); }), raised);
        toRow();
        EXPECT_EQ(raisedText([&] { table.Delete(); }), raised);
        EXPECT_FALSE(table.Written());
        EXPECT_EQ(storedRows(world), before);
    }
    EXPECT_EQ(raisedText([&] { table.RenumberCodes(); }), shared);
    EXPECT_EQ(storedRows(world), before);

    // The rows as read: the one of id 1 is written, and only it.
    table.MoveFirst();
    table.MoveNext();
    EXPECT_EQ(table.GetFieldValue("Descrizione").toString(), "ONE");
    table.setCodice(1);
    table.setDescrizione("SAVED");
    table.Save();
    EXPECT_EQ(table.GetFieldValue("Descrizione").toString(), "SAVED");
    EXPECT_EQ(world.select("SELECT count(*) FROM Tastatore WHERE Descrizione = 'SAVED'"),
              (std::vector<QVariantList>{{1}}));
}

// The renumbering writes a code wherever the stored one is not that whole number: a text "2" or a
// real 1.5 does not pass for it.
TEST_F(ProbeTable, RenumberCodesWritesEveryCodeThatIsNotItsWholeNumber)
{
    ProbeWorld world({probeRow(1, 1, "T"), probeRow(2, 2, "R"), probeRow(3, 3, "H"), probeRow(4, 4, "T")});
    world.execute("UPDATE Tastatore SET Codice = '2' WHERE IdTastatore = 2");
    world.execute("UPDATE Tastatore SET Codice = 2.5 WHERE IdTastatore = 3");
    world.execute("UPDATE Tastatore SET Codice = 4.0 WHERE IdTastatore = 4");
    world.execute("UPDATE Tastatore SET Descrizione = ''");
    clsTastatore table;
    table.RenumberCodes();
    EXPECT_TRUE(table.Written());
    EXPECT_EQ(storedRows(world), (QStringList{"1:1:", "2:2:", "3:3:", "4:4:"}));
}

// The renumbering is made when every row holds its new code as the column stores it, whatever the
// column's type; when a trigger drops or changes a code, or adds a row, every code stays as it was
// and the first row that does not hold its code is named.
TEST_F(ProbeTable, RenumberCodesIsMadeWhenEveryRowHoldsItsCode)
{
    const auto shaped = [](const QString& code) {
        return QStringList{"DROP TABLE Tastatore",
                           "CREATE TABLE Tastatore (IdTastatore INTEGER PRIMARY KEY, Codice " + code +
                               ", Descrizione TEXT, X REAL, Y REAL, Z REAL, R REAL, XP REAL, YP REAL, ZP REAL, "
                               "TipoTastatore TEXT)",
                           "INSERT INTO Tastatore (IdTastatore, Codice, Descrizione) VALUES (1, 1, 'A'), (4, 5, 'B'), "
                           "(6, 9, 'C')"};
    };
    struct Case {
        const char* name;
        QStringList setup;
        int refusedRow;  // 0 when the renumbering is made
    };
    const Case cases[] = {
        {"codes stored as texts", shaped("TEXT"), 0},
        {"codes stored as doubles", shaped("REAL"), 0},
        {"codes of a column without a type", shaped(""), 0},
        {"codes of a column with a collation", shaped("INTEGER COLLATE NOCASE"), 0},
        {"a trigger drops the last code",
         {"CREATE TRIGGER KeepCode BEFORE UPDATE OF Codice ON Tastatore WHEN NEW.IdTastatore = 6 BEGIN SELECT "
          "RAISE(IGNORE); END"},
         6},
        {"a trigger changes another row's code",
         {"CREATE TRIGGER Other AFTER UPDATE OF Codice ON Tastatore WHEN NEW.IdTastatore = 6 BEGIN UPDATE Tastatore "
          "SET Codice = 7 WHERE IdTastatore = 1; END"},
         1},
        {"a trigger adds a row",
         {"CREATE TRIGGER AddRow AFTER UPDATE OF Codice ON Tastatore WHEN NEW.IdTastatore = 6 BEGIN INSERT INTO "
          "Tastatore (IdTastatore, Codice) VALUES (8, 8); END"},
         8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeWorld world({probeRow(1, 1, "T"), probeRow(4, 5, "R"), probeRow(6, 9, "H")});
        for (const QString& sql : c.setup)
            world.execute(sql);
        const QStringList before = storedRows(world);
        clsTastatore table;
        if (c.refusedRow == 0) {
            EXPECT_EQ(raisedText([&] { table.RenumberCodes(); }), QString());
            EXPECT_TRUE(table.Written());
            QStringList codes;
            for (const QVariantList& row : world.select("SELECT Codice FROM Tastatore ORDER BY IdTastatore"))
                codes << row[0].toString();
            EXPECT_EQ(codes.join(' ').remove(".0"), "1 2 3");
            continue;
        }
        EXPECT_EQ(raisedText([&] { table.RenumberCodes(); }),
                  QStringLiteral("%1: the table did not keep the change (a trigger of the database may refuse it) "
                                 "(Table Tastatore, IdTastatore %2 in %3)")
                      .arg(err::DatabaseFailure)
                      .arg(c.refusedRow)
                      .arg(QFileInfo(world.databaseFile()).absoluteFilePath()));
        EXPECT_FALSE(table.Written());
        EXPECT_EQ(storedRows(world), before);
    }
}

// A failed statement says the database's own reason: a table renamed by another program is "no such
// table", not a complaint about the statement's parameters.
TEST_F(ProbeTable, WritesToATableGoneSayTheDatabasesReason)
{
    ProbeWorld world({probeRow(1, 1, "T"), probeRow(2, 2, "R")});
    clsTastatore table;
    world.execute("ALTER TABLE Tastatore RENAME TO Renamed");
    const QString noTable = QStringLiteral("%1: no such table: Tastatore ()").arg(err::DatabaseFailure);
    EXPECT_EQ(raisedText([&] { table.Save(); }), noTable);
    table.SetFieldValue("X", 1.0);
    EXPECT_EQ(raisedText([&] { table.Update(); }), noTable);
    EXPECT_EQ(raisedText([&] { table.Delete(); }), noTable);
    EXPECT_EQ(raisedText([&] { table.RenumberCodes(); }), noTable);
    table.Add();
    EXPECT_EQ(raisedText([&] { table.Save(); }), noTable);
    EXPECT_EQ(table.RecordCount(), 2);
}

// Through a view's triggers the database counts no row changed, and a trigger may drop a write
// without an error: a write counts as made when the row holds what it wrote, compared as the
// columns store it. A write that the row does not keep is refused, naming the row, and taken back.
TEST_F(ProbeTable, AWriteIsMadeWhenTheRowHoldsIt)
{
    const QString dropUpdates = "CREATE TRIGGER KeepRows BEFORE UPDATE ON Tastatore BEGIN SELECT RAISE(IGNORE); END";
    const QString dropInserts = "CREATE TRIGGER KeepOut BEFORE INSERT ON Tastatore BEGIN SELECT RAISE(IGNORE); END";
    struct Case {
        const char* name;
        bool view;          // Tastatore a view whose triggers write table ProbeRows
        QStringList setup;  // statements run after
        bool kept;
    };
    const Case cases[] = {
        {"a view whose triggers write its rows", true, {}, true},
        // Text affinity stores a double in 15 digits; the row holds it all the same.
        {"columns that store doubles as texts and integers",
         false,
         {"DROP TABLE Tastatore",
          "CREATE TABLE Tastatore (IdTastatore INTEGER PRIMARY KEY, Codice TEXT, Descrizione NUMERIC, X TEXT, "
          "Y INTEGER, Z NUMERIC, R, XP VARCHAR(8), YP REAL, ZP REAL, TipoTastatore TEXT)",
          "INSERT INTO Tastatore VALUES (1, 1, 'ONE', 0, 0, 0, 1, 0, 0, 0, 'T'), (2, 2, 'TWO', 0, 0, 0, 1, 0, 0, 0, "
          "'R')"},
         true},
        {"triggers that drop every write", false, {dropUpdates, dropInserts}, false},
        {"a view whose triggers write nothing",
         true,
         {"DROP TRIGGER ProbeUpdate", "DROP TRIGGER ProbeInsert",
          "CREATE TRIGGER ProbeUpdate INSTEAD OF UPDATE ON Tastatore BEGIN SELECT 1; END",
          "CREATE TRIGGER ProbeInsert INSTEAD OF INSERT ON Tastatore BEGIN SELECT 1; END"},
         false},
    };
    const double third = 0.1 + 0.2;  // 17 digits
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeWorld world({probeRow(1, 1, "T"), probeRow(2, 2, "R")});
        if (c.view)
            apptest::makeProbeTableAView(world.databaseFile());
        for (const QString& sql : c.setup)
            world.execute(sql);
        const QString file = QFileInfo(world.databaseFile()).absoluteFilePath();
        const auto notKept = [&](int row) {
            return QStringLiteral(
                       "%1: the table did not keep the change (a trigger of the database may refuse it) (Table "
                       "Tastatore, IdTastatore %2 in %3)")
                .arg(err::DatabaseFailure)
                .arg(row)
                .arg(file);
        };
        const auto rows = [&] {
            return world.select("SELECT IdTastatore, Codice, Descrizione, X, Y, Z, R, XP FROM Tastatore ORDER BY 1");
        };
        const auto before = rows();
        clsTastatore table;
        table.MoveLast();
        table.setCodice(2);
        table.setDescrizione("SAVED");
        table.setX(third);
        table.setY(85.0);
        table.setZ(-0.001);
        table.setR(2.5);
        table.setXP(1e-7);
        table.setTipoTastatore("R");
        EXPECT_EQ(raisedText([&] { table.Save(); }), c.kept ? QString() : notKept(2));
        EXPECT_EQ(table.Written(), c.kept);
        table.SetFieldValue("X", 4.5);
        EXPECT_EQ(raisedText([&] { table.Update(); }), c.kept ? QString() : notKept(2));
        table.Add();
        table.setDescrizione("NEW");
        EXPECT_EQ(raisedText([&] { table.Save(); }), c.kept ? QString() : notKept(3));
        EXPECT_EQ(table.InsertPending(), !c.kept);  // a new row not kept is saved again by the next Save
        if (!c.kept) {
            EXPECT_EQ(rows(), before);
            continue;
        }
        const auto after = rows();
        ASSERT_EQ(after.size(), 3u);
        EXPECT_EQ(after[0], before[0]);
        EXPECT_EQ(after[1][2].toString(), "SAVED");
        EXPECT_EQ(after[1][3].toDouble(), 4.5);
        EXPECT_EQ(after[1][4].toDouble(), 85.0);
        EXPECT_EQ(after[1][5].toDouble(), -0.001);
        EXPECT_EQ(after[1][7].toDouble(), 1e-7);
        EXPECT_EQ(after[2][2].toString(), "NEW");
        EXPECT_EQ(id(table), 3);
    }
}

// A recordset that must find every column refuses a table without one of them, naming it: a read
// changes nothing, and a Delete deletes nothing. A recordset that needs no column reads the rest.
TEST_F(ProbeTable, ATableWithoutARequiredColumnIsNotRead)
{
    ProbeWorld world({probeRow(1, 1, "T"), probeRow(2, 2, "R"), probeRow(3, 3, "H")});
    const QString file = QFileInfo(world.databaseFile()).absoluteFilePath();
    clsTastatore table(ProbeRow::All);
    clsTastatore anyColumns;
    table.MoveLast();
    for (const char* column : {"R", "TipoTastatore"}) {
        SCOPED_TRACE(column);
        world.execute(QStringLiteral("ALTER TABLE Tastatore RENAME COLUMN %1 TO Renamed").arg(column));
        const QString missing = QStringLiteral("%1: the table has no column %2 (Table Tastatore, field %2 in %3)")
                                    .arg(err::ItemNotFound)
                                    .arg(column, file);
        EXPECT_EQ(raisedText([&] { table.Refresh(); }), missing);
        EXPECT_EQ(raisedText([&] { table.Delete(); }), missing);
        EXPECT_EQ(raisedText([] { clsTastatore opened(ProbeRow::All); }), missing);
        EXPECT_EQ(table.RecordCount(), 3);
        EXPECT_EQ(id(table), 3);
        anyColumns.Refresh();
        EXPECT_EQ(anyColumns.RecordCount(), 3);
        world.execute(QStringLiteral("ALTER TABLE Tastatore RENAME COLUMN Renamed TO %1").arg(column));
    }
    table.Delete();
    EXPECT_EQ(table.RecordCount(), 2);
}
