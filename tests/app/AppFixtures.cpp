/*
 * Test fixtures that build a probe database in a temporary folder, put a fake arm behind the arm
 * interface, and let tests corrupt the database or run work inside Orvix's own SQLite waits. Each
 * database operation opens its own named Qt connection through withDatabase and runs its
 * statements through run. Two helpers reach into the SQLite library Qt has loaded, through dlopen
 * and dlsym, to add a collation or a busy handler on handles Qt already holds. ProbeWorld sets the
 * program directory and the arm interface when it is built and clears both when it is destroyed.
 */
#include "AppFixtures.h"

#include "arm/Module1Arm.h"
#include "arm/clsKelmoInterface.h"
#include "common/ProgramDirectory.h"
#include "common/RunTimeError.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <QThread>

#include <dlfcn.h>

#include <random>
#include <utility>

#include <stdexcept>

namespace orvix::apptest {
namespace {

// Runs `work` on a connection of its own to `file`.
template <typename Work>
void withDatabase(const QString& file, Work work)
{
    // The counter gives each call its own connection name, so repeated or nested calls do not
    // collide in Qt's connection registry.
    static int counter = 0;
    const QString name = QStringLiteral("probe-fixture-%1").arg(++counter);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(file);
        if (!db.open())
            throw std::runtime_error(db.lastError().text().toStdString());
        work(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void run(QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QSqlQuery query(db);
    query.prepare(sql);
    // The values bind by position, in list order, to the ? placeholders.
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw std::runtime_error((sql + ": " + query.lastError().text()).toStdString());
}

// A function of the SQLite library that Qt's SQLite driver loaded.
template <typename Function>
Function sqliteFunction(const char* name)
{
    // RTLD_NOLOAD only finds a library already in the process, so this throws if Qt's SQLite
    // driver has not loaded it yet. The dlclose below drops only this extra reference, so the
    // symbol stays valid.
    void* library = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        throw std::runtime_error("the SQLite driver's library is not loaded");
    const auto function = reinterpret_cast<Function>(dlsym(library, name));
    dlclose(library);
    if (!function)
        throw std::runtime_error(std::string("the SQLite library has no ") + name);
    return function;
}

// The SQLite handle of a connection.
void* sqliteHandle(const QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    // Only the SQLite driver reports the type name sqlite3*, and only then is the raw pointer read
    // out of the variant.
    if (QByteArray(handle.typeName()) != "sqlite3*")
        throw std::runtime_error("the connection is no SQLite connection");
    return *static_cast<void* const*>(handle.constData());
}

// What runs inside the next wait of one of Orvix's connections (duringTheNextWait).
std::function<void()>& nextWait()
{
    // One shared slot: a second duringTheNextWait replaces an action that has not run yet.
    static std::function<void()> meanwhile;
    return meanwhile;
}

}  // namespace

const QString OtherProgramsCollation = QStringLiteral("ProgramOrder");

void addOtherProgramsCollation(const QSqlDatabase& db)
{
    using Compare = int (*)(void*, int, const void*, int, const void*);
    using CreateCollation = int (*)(void*, const char*, int, void*, Compare, void (*)(void*));
    const auto create = sqliteFunction<CreateCollation>("sqlite3_create_collation_v2");
    // A lambda with no captures, so it converts to the plain function pointer SQLite expects. It
    // compares the raw bytes ignoring case, so "abc" and "ABC" compare equal.
    const Compare withoutCase = [](void*, int leftSize, const void* left, int rightSize, const void* right) {
        return QByteArray::fromRawData(static_cast<const char*>(left), leftSize)
            .compare(QByteArray::fromRawData(static_cast<const char*>(right), rightSize), Qt::CaseInsensitive);
    };
    constexpr int Utf8 = 1;  // SQLITE_UTF8
    if (create(sqliteHandle(db), OtherProgramsCollation.toUtf8().constData(), Utf8, nullptr, withoutCase, nullptr) != 0)
        throw std::runtime_error("the collation was not added");
}

void duringTheNextWait(std::function<void()> meanwhile)
{
    using BusyHandler = int (*)(void*, int);
    using SetBusyHandler = int (*)(void*, BusyHandler, void*);
    const auto setBusyHandler = sqliteFunction<SetBusyHandler>("sqlite3_busy_handler");
    nextWait() = std::move(meanwhile);
    const BusyHandler wait = [](void*, int calls) {
        // The first busy call takes the stored action, runs it and asks SQLite to retry.
        // std::exchange empties the slot, so the action runs once across every connection that
        // shares this handler.
        if (auto pending = std::exchange(nextWait(), nullptr)) {
            pending();
            return 1;
        }
        // Then as a busy timeout of about five seconds.
        QThread::msleep(10);
        // From call 500 on, the handler returns 0 and the statement fails as busy: 500 calls of 10
        // ms each is about five seconds.
        return calls < 500 ? 1 : 0;
    };
    int connections = 0;
    for (const QString& name : QSqlDatabase::connectionNames()) {
        // Only Orvix's own probe connections get the handler. This file's probe-fixture-
        // connections are skipped.
        if (!name.startsWith("orvix-probes-"))
            continue;
        // Passing false looks up the existing connection without opening it.
        setBusyHandler(sqliteHandle(QSqlDatabase::database(name, false)), wait, nullptr);
        ++connections;
    }
    // If no connection matched, the stored action could never run, so the function throws.
    if (connections == 0)
        throw std::runtime_error("no probe connection of Orvix is open");
}

int16_t FakeArm::IsZeroedAxis(int16_t index, bool& state)
{
    zeroedAsked.push_back(index);
    // The index is 1-based, so index 1 reads zeroed[0]. An index out of range, or the flag, leaves
    // `state` as the caller set it, and the call returns 0 either way.
    if (!zeroedLeavesStateUntouched && index >= 1 && index <= static_cast<int16_t>(zeroed.size()))
        state = zeroed[static_cast<size_t>(index - 1)];
    return 0;
}

void FakeArm::setStream(bool Value)
{
    if (streamFails)
        throw RunTimeError(err::NotSupported);
    streamSet.push_back(Value);
}

double FakeArm::point(int16_t index, int slot) const
{
    // Only points 1 and 2 are accepted. Point 2 reads 0 in every slot, and point 1 reads coo at
    // `slot`.
    if (index != 1 && index != 2)
        throw RunTimeError(err::OutOfRange);
    return index == 1 ? coo[static_cast<size_t>(slot)] : 0.0;
}

QVariantList probeRow(int id, int code, const QString& type, double z, double r, double zp)
{
    // The values follow the column order of the Tastatore table: X 1.5, Y -2.25, XP and YP 0, then
    // the type last.
    return {id, code, QStringLiteral("PROBE %1").arg(id), 1.5, -2.25, z, r, 0.0, 0.0, zp, type};
}

int16_t freeLoopbackPort()
{
    static std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> ports(20000, 32000);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int port = ports(random);
        // The listener closes when `probe` goes out of scope, so the port was free only at that
        // moment.
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, static_cast<quint16>(port)))
            return static_cast<int16_t>(port);
    }
    throw std::runtime_error("no free loopback port");
}

void createProbeDatabase(const QString& file, const std::vector<QVariantList>& rows)
{
    withDatabase(file, [&](QSqlDatabase& db) {
        run(db,
            "CREATE TABLE Tastatore (IdTastatore INTEGER PRIMARY KEY, Codice INTEGER, Descrizione TEXT, "
            "X REAL, Y REAL, Z REAL, R REAL, XP REAL, YP REAL, ZP REAL, TipoTastatore TEXT)",
            {});
        for (const QVariantList& row : rows)
            run(db, "INSERT INTO Tastatore VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", row);
    });
}

void makeProbeTableAView(const QString& file, const QString& condition)
{
    const QString fields = "IdTastatore, Codice, Descrizione, X, Y, Z, R, XP, YP, ZP, TipoTastatore";
    const QString newFields =
        "NEW.IdTastatore, NEW.Codice, NEW.Descrizione, NEW.X, NEW.Y, NEW.Z, NEW.R, NEW.XP, "
        "NEW.YP, NEW.ZP, NEW.TipoTastatore";
    withDatabase(file, [&](QSqlDatabase& db) {
        run(db, "ALTER TABLE Tastatore RENAME TO ProbeRows", {});
        // On rows matching the condition, the view computes json('[' || id), which is malformed
        // JSON, so reading those rows raises an error. The INSTEAD OF triggers below send inserts,
        // updates and deletes to the renamed table.
        run(db,
            "CREATE VIEW Tastatore AS SELECT *, CASE WHEN " + condition +
                " THEN json('[' || IdTastatore) END AS Unreadable FROM ProbeRows",
            {});
        run(db,
            "CREATE TRIGGER ProbeInsert INSTEAD OF INSERT ON Tastatore BEGIN INSERT INTO ProbeRows (" + fields +
                ") VALUES (" + newFields + "); END",
            {});
        run(db,
            "CREATE TRIGGER ProbeUpdate INSTEAD OF UPDATE ON Tastatore BEGIN UPDATE ProbeRows SET (" + fields +
                ") = (" + newFields + ") WHERE IdTastatore = OLD.IdTastatore; END",
            {});
        run(db,
            "CREATE TRIGGER ProbeDelete INSTEAD OF DELETE ON Tastatore BEGIN DELETE FROM ProbeRows WHERE "
            "IdTastatore = OLD.IdTastatore; END",
            {});
    });
}

namespace {
void writeFile(const QString& file, const QByteArray& content)
{
    QFile out(file);
    // An open that fails and a short write both count as failure.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(content) != content.size())
        throw std::runtime_error("cannot write " + file.toStdString());
}
}  // namespace

ReplacedDatabase::ReplacedDatabase(const QString& file, Kind kind) : file_(file), kind_(kind)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + file.toStdString());
    // The original bytes are read first so that restore can write them back.
    content_ = in.readAll();
    in.close();
    if (kind == NoDatabase) {
        // Written over the file in place, as an editor saving a text file would.
        writeFile(file, QByteArray("this is a text file, no database\n").repeated(200));
    } else if (!QFile::remove(file) || !QDir().mkdir(file)) {
        throw std::runtime_error("cannot put a folder in place of " + file.toStdString());
    }
}

void ReplacedDatabase::restore()
{
    // restored_ ensures restore runs at most once.
    if (restored_)
        return;
    restored_ = true;
    if (kind_ == Folder)
        QDir().rmdir(file_);
    writeFile(file_, content_);
}

ProbeWorld::ProbeWorld(const std::vector<QVariantList>& rows, const std::string& model)
    : model_(model), arm_(std::make_shared<FakeArm>())
{
    if (!dir_.isValid())
        throw std::runtime_error("no temporary folder");
    arm_->name = model;
    setProgramDirectory(dir_.path().toStdString());
    // The database is named after the model and lives in the temporary folder that was just set as
    // the program directory.
    createProbeDatabase(databaseFile(), rows);
    SetArmInterface(std::make_unique<clsKelmoInterface>());
    ArmInterface().setKelmo_Arm(arm_);
}

ProbeWorld::~ProbeWorld()
{
    // Undoes the constructor's global settings, the arm interface first.
    SetArmInterface(nullptr);
    setProgramDirectory("");
}

void ProbeWorld::readingFailsWhere(const QString& condition) const { makeProbeTableAView(databaseFile(), condition); }

QString ProbeWorld::databaseFile() const { return dir_.path() + "/" + QString::fromStdString(model_) + ".mdb"; }

void ProbeWorld::execute(const QString& sql, const QVariantList& values) const
{
    withDatabase(databaseFile(), [&](QSqlDatabase& db) { run(db, sql, values); });
}

std::vector<QVariantList> ProbeWorld::select(const QString& sql) const
{
    std::vector<QVariantList> result;
    withDatabase(databaseFile(), [&](QSqlDatabase& db) {
        QSqlQuery query(db);
        if (!query.exec(sql))
            throw std::runtime_error(query.lastError().text().toStdString());
        while (query.next()) {
            QVariantList row;
            for (int i = 0; i < query.record().count(); ++i)
                row << query.value(i);
            result.push_back(row);
        }
    });
    return result;
}

}  // namespace orvix::apptest
