#pragma once

#include <QSqlDatabase>
#include <QString>

class QSqlError;
class QSqlQuery;

namespace orvix {

class RunTimeError;

// Errors of the probe database, besides 53 for a missing database file.
namespace err {
constexpr int NoCurrentRecord = 3021;                           // no current row
constexpr int ItemNotFound = 3265;                              // a field the open query does not hold
constexpr int DatabaseFailure = static_cast<int>(0x80004005u);  // the database's own error, with its text
constexpr int RowChanged = static_cast<int>(0x80040E38u);       // the row changed since it was read
}  // namespace err

// One connection of its own to a probe database file, closed and removed with the object. The
// file must exist: a database is never created here.
class ProbeConnection {
public:
    // Opens the file; RunTimeError 53 when it does not exist, the database's error when it does
    // not open, both naming the file.
    explicit ProbeConnection(const QString& databaseFile);
    ~ProbeConnection();
    ProbeConnection(const ProbeConnection&) = delete;
    ProbeConnection& operator=(const ProbeConnection&) = delete;

    QSqlDatabase database() const;
    // Closes the connection and opens it again on the same file: a transaction left open on it is
    // discarded. Queries on it must have finished. When the file no longer opens, every later
    // query fails with the database's error.
    void reopen();

    // The first field of the first row of a query as text (numbers in the general number format
    // with the system's decimal separator); empty when there is no row, the field is null or the
    // query fails.
    QString firstValue(const QString& sql) const;

private:
    QString name_;
};

// Raises err::NoCurrentRecord: no current row, or a row deleted meanwhile.
[[noreturn]] void raiseNoCurrentRecord();
// Raises the database's error as RunTimeError err::DatabaseFailure with its text.
[[noreturn]] void raiseDatabaseError(const QString& text);
// The database's own text of an error ("database is locked"), else the driver's.
QString databaseErrorText(const QSqlError& error);
// Prepares or runs a statement; one that the database refuses raises its own reason (no such
// table, no such column, database is locked) as raiseDatabaseError does.
void prepareOrRaise(QSqlQuery& query, const QString& sql);
void execOrRaise(QSqlQuery& query);
void execOrRaise(QSqlQuery& query, const QString& sql);
// Raises a failed query on table Tastatore: the database's own text, naming the table and the file.
[[noreturn]] void raiseTableError(const QSqlError& error, const QString& databaseFile);
// Why a read or write of the probe database failed, for a message: the error's text and, in
// brackets, where it failed (the table, the row and field when known, the file).
QString failureReason(const RunTimeError& error);

}  // namespace orvix
