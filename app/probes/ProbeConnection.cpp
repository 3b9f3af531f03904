/*
 * Each object registers its own uniquely named QSQLITE connection in Qt's global connection list,
 * opens an existing file through it and unregisters it on destruction, while database() fetches it
 * by that name. The free functions turn Qt SQL failures into RunTimeError, preferring the
 * database's own text, and failureReason folds a caught error's where-text into one message line.
 */
#include "probes/ProbeConnection.h"

#include "common/RunTimeError.h"
#include "text/NumberText.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

namespace orvix {

ProbeConnection::ProbeConnection(const QString& databaseFile)
{
    // Shared by every instance and atomic, so connections made on any thread get distinct names;
    // Qt keys its connection list by name.
    static std::atomic<unsigned> counter{0};
    // Checked before opening because SQLite would otherwise create an empty database at a missing
    // path.
    if (!QFileInfo(databaseFile).isFile())
        throw RunTimeError(err::FileNotFound)
            .addWhere("File: " + databaseFile.toStdString() +
                      (QFileInfo(databaseFile).isDir() ? " (a folder, not a file)" : " (missing)"));
    name_ = QStringLiteral("orvix-probes-%1").arg(++counter);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db.setDatabaseName(databaseFile);
    if (!db.open()) {
        const QString text = db.lastError().text();
        // The handle is released before removeDatabase, since Qt warns when a connection is
        // removed while a handle to it still exists.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
        throw RunTimeError(err::DatabaseFailure, text.toStdString()).addWhere("File: " + databaseFile.toStdString());
    }
}

ProbeConnection::~ProbeConnection()
{
    {
        // Scoped so this handle is gone before removeDatabase below; false fetches the connection
        // without opening it again.
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name_);
}

QSqlDatabase ProbeConnection::database() const { return QSqlDatabase::database(name_, false); }

void ProbeConnection::reopen()
{
    QSqlDatabase db = database();
    db.close();
    db.open();
}

QString ProbeConnection::firstValue(const QString& sql) const
{
    // A failed statement and an empty result both end in the empty text, so callers cannot tell
    // them apart.
    QSqlQuery query(database());
    if (!query.exec(sql) || !query.next())
        return QString();
    return ValueText(query.value(0));
}

void raiseNoCurrentRecord()
{
    throw RunTimeError(err::NoCurrentRecord,
                       "Either BOF or EOF is True, or the current record has been deleted. Requested operation "
                       "requires a current record.");
}

void raiseDatabaseError(const QString& text) { throw RunTimeError(err::DatabaseFailure, text.toStdString()); }

void prepareOrRaise(QSqlQuery& query, const QString& sql)
{
    if (!query.prepare(sql))
        raiseDatabaseError(databaseErrorText(query.lastError()));
}

void execOrRaise(QSqlQuery& query)
{
    if (!query.exec())
        raiseDatabaseError(databaseErrorText(query.lastError()));
}

void execOrRaise(QSqlQuery& query, const QString& sql)
{
    if (!query.exec(sql))
        raiseDatabaseError(databaseErrorText(query.lastError()));
}

QString databaseErrorText(const QSqlError& error)
{
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

void raiseTableError(const QSqlError& error, const QString& databaseFile)
{
    throw RunTimeError(err::DatabaseFailure, databaseErrorText(error).toStdString())
        .addWhere("Table Tastatore in " + databaseFile.toStdString());
}

QString failureReason(const RunTimeError& error)
{
    const QString text = QString::fromStdString(error.description());
    // For example, the description "database is locked" with the where-text "File: /a.mdb" gives
    // "database is locked (File: /a.mdb)"; an empty where-text leaves the description alone.
    return error.where().empty() ? text : text + QStringLiteral(" (") + QString::fromStdString(error.where()) + ')';
}

}  // namespace orvix
