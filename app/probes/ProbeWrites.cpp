#include "probes/ProbeWrites.h"

#include "common/RunTimeError.h"
#include "probes/ProbeRow.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <algorithm>
#include <bit>

namespace orvix {
namespace {

// Where a write of the row of IdTastatore `key` failed: the table, the row and the file.
std::string rowWhere(const ProbeConnection& connection, const QVariant& key)
{
    return QStringLiteral("Table Tastatore, IdTastatore %1 in %2")
        .arg(ProbeRow::storedText(key), connection.database().databaseName())
        .toStdString();
}

// A count that a query gives.
qlonglong countOf(const ProbeConnection& connection, const QString& sql, const QVariantList& values = {})
{
    QSqlQuery count(connection.database());
    count.setForwardOnly(true);
    prepareOrRaise(count, sql);
    for (const QVariant& value : values)
        count.addBindValue(value);
    execOrRaise(count);
    const qlonglong rows = count.next() ? count.value(0).toLongLong() : 0;
    count.finish();
    return rows;
}

// Makes sure that exactly one row has IdTastatore `key`, before it is written. The rows are counted
// before the write: a write through a view's triggers counts no rows.
void requireOneRow(const ProbeConnection& connection, const QVariant& key)
{
    const qlonglong rows =
        countOf(connection, QStringLiteral("SELECT count(*) FROM Tastatore WHERE IdTastatore = ?"), {key});
    if (rows == 0)
        raiseNoCurrentRecord();  // another program deleted it meanwhile
    if (rows > 1)
        raiseSharedId(connection, key);
}

// The same value: of one type, and equal exactly (a double to its last bit); NULL only as NULL.
bool sameValue(const QVariant& read, const QVariant& now)
{
    if (read.isNull() || now.isNull())
        return read.isNull() && now.isNull();
    if (read.typeId() != now.typeId())
        return false;
    if (read.typeId() == QMetaType::Double)
        return std::bit_cast<quint64>(read.toDouble()) == std::bit_cast<quint64>(now.toDouble());
    return read == now;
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
    requireOneRow(connection, key);
    execOrRaise(write);
    checkKept(connection, key, written);
}

void requireAsRead(const ProbeConnection& connection, const QVariant& key, const QSqlRecord& asRead)
{
    requireOneRow(connection, key);
    // The row read again as the recordset read it: the database gives each value with its type,
    // and a text as it gives it to every reader of the row. The probe's fields only: a column
    // that a query computes is no part of the row.
    QStringList fields;
    for (unsigned bit = 0; ProbeRow::All.testFlag(static_cast<ProbeField>(1u << bit)); ++bit) {
        const auto field = static_cast<ProbeField>(1u << bit);
        if (asRead.indexOf(ProbeRow::name(field)) >= 0)
            fields << ProbeRow::name(field);
    }
    if (fields.isEmpty())
        return;
    QSqlQuery now(connection.database());
    now.setForwardOnly(true);
    prepareOrRaise(now, QStringLiteral("SELECT %1 FROM Tastatore WHERE IdTastatore = ?").arg(fields.join(", ")));
    now.addBindValue(key);
    execOrRaise(now);
    if (!now.next()) {
        if (now.lastError().isValid())
            raiseDatabaseError(databaseErrorText(now.lastError()));
        raiseNoCurrentRecord();
    }
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (!sameValue(asRead.value(fields[i]), now.value(int(i)))) {
            now.finish();
            throw RunTimeError(err::RowChanged, "the row changed since it was read")
                .addWhere(rowWhere(connection, key));
        }
    }
    now.finish();
}

void deleteOneRow(const ProbeConnection& connection, const QVariant& key)
{
    requireOneRow(connection, key);
    const QString all = QStringLiteral("SELECT count(*) FROM Tastatore");
    const qlonglong before = countOf(connection, all);
    QSqlQuery remove(connection.database());
    prepareOrRaise(remove, QStringLiteral("DELETE FROM Tastatore WHERE IdTastatore = ?"));
    remove.addBindValue(key);
    execOrRaise(remove);
    remove.finish();
    const qlonglong left = countOf(
        connection, QStringLiteral("SELECT count(*) FROM Tastatore WHERE IdTastatore IS ? COLLATE BINARY"), {key});
    if (left != 0 || countOf(connection, all) != before - 1)
        raiseNotKept(connection, key);
}

void checkKept(const ProbeConnection& connection, const QVariant& key, const FieldValues& written)
{
    // The row read back holds what was written. The database compares each field as it stored
    // it: a value bound as a double into a column of text or integer affinity is converted for
    // the comparison as it was for the store. The comparison is byte for byte (BINARY), whatever
    // collation the column declares.
    QStringList conditions;
    QVariantList values;
    bool idWritten = false;
    for (const auto& [field, value] : written) {
        conditions << field + QStringLiteral(" IS ? COLLATE BINARY");
        values << value;
        idWritten = idWritten || field == QLatin1String("IdTastatore");
    }
    if (!idWritten) {
        conditions << QStringLiteral("IdTastatore IS ? COLLATE BINARY");
        values << key;
    }
    if (countOf(connection, QStringLiteral("SELECT count(*) FROM Tastatore WHERE ") + conditions.join(" AND "),
                values) == 0)
        raiseNotKept(connection, key);
}

void checkCodes(const ProbeConnection& connection, const QVariantList& ids)
{
    // Each row's code against its position, both as the database compares them when a code is
    // bound to the column: the column's affinity applies to the position as it did to the code.
    // The database gives the number of rows and the position of the first row that fails.
    QSqlQuery check(connection.database());
    check.setForwardOnly(true);
    execOrRaise(check, QStringLiteral("SELECT count(*), min(CASE WHEN Codice IS position COLLATE BINARY THEN NULL "
                                      "ELSE position END) FROM (SELECT Codice, row_number() OVER (ORDER BY "
                                      "IdTastatore) AS position FROM Tastatore)"));
    if (!check.next())
        raiseDatabaseError(databaseErrorText(check.lastError()));
    const qlonglong rows = check.value(0).toLongLong();
    const QVariant failed = check.value(1);
    check.finish();
    if (failed.isNull() && rows == ids.size())
        return;
    // The first row that fails, or the first where the rows differ in number: as the table now
    // holds it, or as it was read when the table lost it.
    const qlonglong position = failed.isNull() ? std::min<qlonglong>(rows, ids.size()) + 1 : failed.toLongLong();
    QSqlQuery row(connection.database());
    prepareOrRaise(row, QStringLiteral("SELECT IdTastatore FROM Tastatore ORDER BY IdTastatore LIMIT 1 OFFSET ?"));
    row.addBindValue(position - 1);
    execOrRaise(row);
    raiseNotKept(connection, row.next() ? row.value(0) : ids.value(position - 1));
}

void raiseNotKept(const ProbeConnection& connection, const QVariant& key)
{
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
