#include "probes/ProbeWrites.h"

#include "common/RunTimeError.h"
#include "probes/ProbeRow.h"

#include <QSqlQuery>
#include <QStringList>

namespace orvix {
namespace {

// Where a write of the row of IdTastatore `key` failed: the table, the row and the file.
std::string rowWhere(const ProbeConnection& connection, const QVariant& key)
{
    return QStringLiteral("Table Tastatore, IdTastatore %1 in %2")
        .arg(ProbeRow::storedText(key), connection.database().databaseName())
        .toStdString();
}

}  // namespace

void inTransaction(ProbeConnection& connection, const std::function<void()>& write)
{
    QSqlQuery transaction(connection.database());
    execOrRaise(transaction, QStringLiteral("BEGIN IMMEDIATE"));
    try {
        write();
        execOrRaise(transaction, QStringLiteral("COMMIT"));
    } catch (const RunTimeError&) {
        // A ROLLBACK that fails may leave the transaction open, and with it the write lock:
        // closing the connection discards it.
        if (!transaction.exec(QStringLiteral("ROLLBACK"))) {
            transaction.finish();
            connection.reopen();
        }
        throw;
    }
}

void writeOneRow(const ProbeConnection& connection, QSqlQuery& write, const QVariant& key, const FieldValues& written)
{
    // The rows are counted before the write: a write through a view's triggers counts no rows.
    QSqlQuery count(connection.database());
    prepareOrRaise(count, QStringLiteral("SELECT count(*) FROM Tastatore WHERE IdTastatore = ?"));
    count.addBindValue(key);
    execOrRaise(count);
    const qlonglong rows = count.next() ? count.value(0).toLongLong() : 0;
    count.finish();
    if (rows == 0)
        raiseNoCurrentRecord();  // another program deleted it meanwhile
    if (rows > 1)
        raiseSharedId(connection, key);
    execOrRaise(write);
    if (!written.isEmpty())
        checkKept(connection, key, written);
}

void checkKept(const ProbeConnection& connection, const QVariant& key, const FieldValues& written)
{
    // The row read back holds what was written. The database compares each field as it stored
    // it: a value bound as a double into a column of text or integer affinity is converted for
    // the comparison as it was for the store.
    QStringList conditions;
    QVariantList values;
    bool idWritten = false;
    for (const auto& [field, value] : written) {
        conditions << field + QStringLiteral(" IS ?");
        values << value;
        idWritten = idWritten || field == QLatin1String("IdTastatore");
    }
    if (!idWritten) {
        conditions << QStringLiteral("IdTastatore = ?");
        values << key;
    }
    QSqlQuery kept(connection.database());
    prepareOrRaise(kept, QStringLiteral("SELECT count(*) FROM Tastatore WHERE ") + conditions.join(" AND "));
    for (const QVariant& value : values)
        kept.addBindValue(value);
    execOrRaise(kept);
    const bool held = kept.next() && kept.value(0).toLongLong() > 0;
    kept.finish();
    if (!held)
        throw RunTimeError(err::DatabaseFailure,
                           "the table did not keep the change (a trigger of the database may refuse it)")
            .addWhere(rowWhere(connection, key));
}

void raiseSharedId(const ProbeConnection& connection, const QVariant& key)
{
    throw RunTimeError(err::DatabaseFailure, "more than one row has this IdTastatore")
        .addWhere(rowWhere(connection, key));
}

}  // namespace orvix
