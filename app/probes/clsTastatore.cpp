#include "probes/clsTastatore.h"

#include "common/Conversions.h"
#include "common/RunTimeError.h"
#include "desktop/Sound.h"
#include "probes/ProbeConnection.h"
#include "probes/ProbeQueries.h"
#include "text/NumberText.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <array>

namespace orvix {
namespace {

// The table's fields, in their order.
const std::array<QString, 11> TableFields = {
    QStringLiteral("IdTastatore"),
    QStringLiteral("Codice"),
    QStringLiteral("Descrizione"),
    QStringLiteral("X"),
    QStringLiteral("Y"),
    QStringLiteral("Z"),
    QStringLiteral("R"),
    QStringLiteral("XP"),
    QStringLiteral("YP"),
    QStringLiteral("ZP"),
    QStringLiteral("TipoTastatore"),
};

bool isTableField(const QString& name)
{
    return std::find(TableFields.begin(), TableFields.end(), name) != TableFields.end();
}

bool isIntegerField(const QString& name)
{
    return name == QLatin1String("IdTastatore") || name == QLatin1String("Codice");
}

bool isTextField(const QString& name)
{
    return name == QLatin1String("Descrizione") || name == QLatin1String("TipoTastatore");
}

// A text for the table: a null text is stored as an empty one, as a text field always holds text.
QString storedText(const QString& text) { return text.isNull() ? QStringLiteral("") : text; }

// A value for a field of the table, as the field's type: integers and doubles from numbers or
// number texts (RunTimeError 6 or 13 when that fails), texts as they are; null stays null.
QVariant asFieldValue(const QString& field, const QVariant& value)
{
    if (value.isNull())
        return QVariant();
    if (isTextField(field))
        return storedText(value.toString());
    const bool isText = value.typeId() == QMetaType::QString;
    const double number = isText ? toDouble(value.toString().toStdString()) : value.toDouble();
    if (isIntegerField(field))
        return QVariant::fromValue(toInt32(number));
    return number;
}

[[noreturn]] void raiseNoCurrentRecord()
{
    throw RunTimeError(err::NoCurrentRecord,
                       "Either BOF or EOF is True, or the current record has been deleted. Requested operation "
                       "requires a current record.");
}

[[noreturn]] void raiseItemNotFound()
{
    throw RunTimeError(err::ItemNotFound,
                       "Item cannot be found in the collection corresponding to the requested name or ordinal.");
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

// A write into one row: a row that another program deleted meanwhile changes nothing and counts
// as no current row.
void writeRowOrRaise(QSqlQuery& query)
{
    execOrRaise(query);
    if (query.numRowsAffected() == 0)
        raiseNoCurrentRecord();
}

}  // namespace

const QString clsTastatore::DefaultQuery = QStringLiteral("select * from Tastatore order by IdTastatore");

clsTastatore::clsTastatore() : clsTastatore(ProbeDatabaseFile()) {}

clsTastatore::clsTastatore(const QString& databaseFile) : connection_(std::make_unique<ProbeConnection>(databaseFile))
{
    open(DefaultQuery);
}

clsTastatore::~clsTastatore() = default;

void clsTastatore::open(const QString& source)
{
    // Read whole or not at all: a read that fails leaves the rows, the row current and the query
    // as they were.
    //
    // The connection stays open while another program may change the table's columns. A query
    // prepared with the columns known before would meet rows of other columns, which the SQLite
    // driver does not survive. So the read is one transaction that first reads the table's current
    // layout: the query is prepared with it, and no change can come between the two.
    std::vector<Row> rows;
    QSqlDatabase db = connection_->database();
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("BEGIN")))
        raiseTableError(query.lastError(), DatabaseFile());
    try {
        if (!query.exec(QStringLiteral("SELECT 1 FROM Tastatore LIMIT 0")))
            raiseTableError(query.lastError(), DatabaseFile());
        query.finish();
        query.setForwardOnly(true);
        if (!query.exec(source))
            raiseTableError(query.lastError(), DatabaseFile());
        while (query.next())
            rows.push_back(Row{query.record(), query.record().value(QStringLiteral("IdTastatore")), {}});
        if (query.lastError().isValid())
            raiseTableError(query.lastError(), DatabaseFile());
    } catch (const RunTimeError&) {
        query.finish();
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    query.finish();
    QSqlQuery(db).exec(QStringLiteral("COMMIT"));
    source_ = source;
    rows_ = std::move(rows);
    position_ = 0;
}

QString clsTastatore::DatabaseFile() const { return connection_->database().databaseName(); }

std::string clsTastatore::FieldWhere(const QString& Field) const
{
    const QSqlRecord& record = currentRow().record;
    return QStringLiteral("Table Tastatore, IdTastatore %1, field %2 = \"%3\" in %4")
        .arg(ValueText(record.value(QStringLiteral("IdTastatore"))), Field, ValueText(record.value(Field)),
             DatabaseFile())
        .toStdString();
}

void clsTastatore::requery() { open(source_); }

void clsTastatore::findId(const QVariant& id)
{
    const auto matches = [&](const Row& row) {
        const QVariant value = row.record.value(QStringLiteral("IdTastatore"));
        return !value.isNull() && !id.isNull() && value.toLongLong() == id.toLongLong();
    };
    position_ = std::find_if(rows_.begin(), rows_.end(), matches) - rows_.begin();
}

bool clsTastatore::bof() const { return rows_.empty() || position_ < 0; }
bool clsTastatore::eof() const { return rows_.empty() || position_ >= static_cast<qsizetype>(rows_.size()); }

clsTastatore::Row& clsTastatore::currentRow()
{
    if (bof() || eof())
        raiseNoCurrentRecord();
    return rows_[static_cast<size_t>(position_)];
}

const clsTastatore::Row& clsTastatore::currentRow() const { return const_cast<clsTastatore*>(this)->currentRow(); }

void clsTastatore::MoveFirst()
{
    insertPending_ = false;
    if (bof())
        Beep();
    else
        position_ = 0;
}

void clsTastatore::MoveLast()
{
    insertPending_ = false;
    if (eof())
        Beep();
    else
        position_ = static_cast<qsizetype>(rows_.size()) - 1;
}

void clsTastatore::MoveNext()
{
    insertPending_ = false;
    if (eof()) {
        Beep();
        return;
    }
    ++position_;
    if (eof()) {
        Beep();
        position_ = static_cast<qsizetype>(rows_.size()) - 1;
    }
}

void clsTastatore::MovePrevious()
{
    insertPending_ = false;
    if (bof()) {
        Beep();
        return;
    }
    --position_;
    if (bof()) {
        Beep();
        position_ = 0;
    }
}

void clsTastatore::Delete()
{
    insertPending_ = false;
    written_ = false;
    if (eof()) {
        Beep();
        return;
    }
    {
        QSqlQuery query(connection_->database());
        query.prepare(QStringLiteral("DELETE FROM Tastatore WHERE IdTastatore = ?"));
        query.addBindValue(currentRow().key);
        execOrRaise(query);
    }
    written_ = true;
    // The row is gone whether or not the table can be read again: a reading that fails leaves the
    // other rows as they were read, with the first current.
    rows_.erase(rows_.begin() + position_);
    position_ = 0;
    open(DefaultQuery);
}

void clsTastatore::Add() { insertPending_ = true; }

void clsTastatore::Save()
{
    written_ = false;
    if (insertPending_) {
        // The largest id as QueryFirstValue reads it, on this recordset's own database.
        const QString largest =
            connection_->firstValue(QStringLiteral("SELECT max(IdTastatore) FROM Tastatore")).trimmed();
        staged_.idTastatore = largest.isEmpty() ? 1 : toInt32(toDouble(largest.toStdString()) + 1);
        staged_.codice = staged_.idTastatore;
    } else if (rows_.empty()) {
        Beep();
        return;
    }

    const QVariantList values = {staged_.codice, storedText(staged_.descrizione),
                                 staged_.x,      staged_.y,
                                 staged_.z,      staged_.r,
                                 staged_.xp,     staged_.yp,
                                 staged_.zp,     storedText(staged_.tipoTastatore)};
    QSqlQuery query(connection_->database());
    QVariant id;
    if (insertPending_) {
        query.prepare(
            QStringLiteral("INSERT INTO Tastatore (IdTastatore, Codice, Descrizione, X, Y, Z, R, XP, YP, ZP, "
                           "TipoTastatore) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        id = staged_.idTastatore;
        query.addBindValue(id);
        for (const QVariant& value : values)
            query.addBindValue(value);
    } else {
        id = currentRow().key;
        query.prepare(
            QStringLiteral("UPDATE Tastatore SET Codice = ?, Descrizione = ?, X = ?, Y = ?, Z = ?, R = ?, "
                           "XP = ?, YP = ?, ZP = ?, TipoTastatore = ? WHERE IdTastatore = ?"));
        for (const QVariant& value : values)
            query.addBindValue(value);
        query.addBindValue(id);
    }
    if (insertPending_)
        execOrRaise(query);
    else
        writeRowOrRaise(query);
    // The row is in the table: a failed read below must not let the next Save insert it again.
    insertPending_ = false;
    written_ = true;
    requery();
    findId(id);
}

void clsTastatore::Update()
{
    if (rows_.empty())
        return;
    Row& row = currentRow();
    QVariant id = row.key;
    if (!row.changed.isEmpty()) {
        QStringList assignments;
        for (const QString& field : row.changed)
            assignments << field + QStringLiteral(" = ?");
        QSqlQuery query(connection_->database());
        query.prepare(QStringLiteral("UPDATE Tastatore SET %1 WHERE IdTastatore = ?").arg(assignments.join(", ")));
        for (const QString& field : row.changed)
            query.addBindValue(row.record.value(field));
        query.addBindValue(row.key);
        writeRowOrRaise(query);
        id = row.record.value(QStringLiteral("IdTastatore"));
        row.changed.clear();
    }
    requery();
    findId(id);
    insertPending_ = false;
}

void clsTastatore::RenumberCodes()
{
    insertPending_ = false;
    written_ = false;
    bool changed = false;
    {
        const QSqlDatabase db = connection_->database();
        QSqlQuery transaction(db);
        execOrRaise(transaction, QStringLiteral("BEGIN IMMEDIATE"));
        try {
            std::vector<std::pair<QVariant, QVariant>> rows;  // IdTastatore, Codice
            {
                QSqlQuery read(db);
                read.setForwardOnly(true);
                execOrRaise(read, QStringLiteral("SELECT IdTastatore, Codice FROM Tastatore ORDER BY IdTastatore"));
                while (read.next())
                    rows.emplace_back(read.value(0), read.value(1));
                if (read.lastError().isValid())
                    raiseDatabaseError(databaseErrorText(read.lastError()));
            }
            QSqlQuery update(db);
            update.prepare(QStringLiteral("UPDATE Tastatore SET Codice = ? WHERE IdTastatore = ?"));
            for (size_t i = 0; i < rows.size(); ++i) {
                const qlonglong code = static_cast<qlonglong>(i) + 1;
                if (!rows[i].second.isNull() && rows[i].second.toLongLong() == code)
                    continue;  // a row that holds its code already
                update.bindValue(0, code);
                update.bindValue(1, rows[i].first);
                execOrRaise(update);
                changed = true;
            }
            execOrRaise(transaction, QStringLiteral("COMMIT"));
        } catch (const RunTimeError&) {
            // A ROLLBACK that fails may leave the transaction open, and with it the write lock:
            // closing the connection discards it.
            if (!transaction.exec(QStringLiteral("ROLLBACK"))) {
                transaction.finish();
                connection_->reopen();
            }
            throw;
        }
    }
    written_ = changed;
    if (changed)
        open(DefaultQuery);
}

void clsTastatore::Refresh()
{
    open(DefaultQuery);
    insertPending_ = false;
}

void clsTastatore::Search(const QString& NewSQL)
{
    open(NewSQL);
    insertPending_ = false;
}

int32_t clsTastatore::RecordCount() const { return static_cast<int32_t>(rows_.size()); }

QVariant clsTastatore::GetFieldValue(const QString& Field) const
{
    if (!isTableField(Field))
        return QVariant();
    const QSqlRecord& record = currentRow().record;
    const int index = record.indexOf(Field);
    if (index < 0)
        raiseItemNotFound();
    const QVariant value = record.value(index);
    return value.isNull() ? QVariant::fromValue(nullptr) : value;
}

bool clsTastatore::SetFieldValue(const QString& Field, const QVariant& Value)
{
    if (!isTableField(Field))
        return true;
    Row& row = currentRow();
    if (row.record.indexOf(Field) < 0)
        raiseItemNotFound();
    row.record.setValue(Field, asFieldValue(Field, Value));
    if (!row.changed.contains(Field))
        row.changed << Field;
    return true;
}

}  // namespace orvix
