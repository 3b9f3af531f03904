#include "probes/clsTastatore.h"

#include "common/Conversions.h"
#include "common/RunTimeError.h"
#include "desktop/Sound.h"
#include "probes/ProbeConnection.h"
#include "probes/ProbeQueries.h"
#include "probes/ProbeWrites.h"
#include "text/NumberText.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <array>
#include <limits>
#include <variant>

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

[[noreturn]] void raiseItemNotFound()
{
    throw RunTimeError(err::ItemNotFound,
                       "Item cannot be found in the collection corresponding to the requested name or ordinal.");
}

bool isWholeNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return !value.isNull();
    default: return false;
    }
}

// Refuses a value that the probe rows' reader refuses as `field`, with its reason.
QVariant readOrRaise(const QVariant& value, ProbeField field, const QString& databaseFile)
{
    // An invalid value is a column that the row does not have.
    const ProbeRow::FieldSource source = [&](const QString&) -> std::optional<QVariant> {
        return value.isValid() ? std::optional<QVariant>(value) : std::nullopt;
    };
    ProbeRow::FieldRead read = ProbeRow::readField(source, field, databaseFile);
    if (const auto* refused = std::get_if<RunTimeError>(&read))
        throw *refused;
    return std::get<QVariant>(read);
}

}  // namespace

const QString clsTastatore::DefaultQuery = QStringLiteral("select * from Tastatore order by IdTastatore");

clsTastatore::clsTastatore() : clsTastatore(ProbeDatabaseFile()) {}

clsTastatore::clsTastatore(const QString& databaseFile) : clsTastatore(databaseFile, ProbeFields()) {}

clsTastatore::clsTastatore(ProbeFields required) : clsTastatore(ProbeDatabaseFile(), required) {}

clsTastatore::clsTastatore(const QString& databaseFile, ProbeFields required)
    : connection_(std::make_unique<ProbeConnection>(databaseFile)), required_(required)
{
    open(DefaultQuery);
}

clsTastatore::~clsTastatore() = default;

void clsTastatore::setDescrizione(const QString& vNewValue) { staged_.descrizione = storedText(vNewValue); }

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
        checkColumns(query.record());
        while (query.next()) {
            const QSqlRecord record = query.record();
            rows.push_back(Row{record, record, record.value(QStringLiteral("IdTastatore")), {}});
        }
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

void clsTastatore::checkColumns(const QSqlRecord& columns) const
{
    for (unsigned bit = 0; bit < TableFields.size(); ++bit) {
        const auto field = static_cast<ProbeField>(1u << bit);
        const QString name = ProbeRow::name(field);
        if (required_.testFlag(field) && columns.indexOf(name) < 0)
            throw RunTimeError(err::ItemNotFound, ("the table has no column " + name).toStdString())
                .addWhere(QStringLiteral("Table Tastatore, field %1 in %2").arg(name, DatabaseFile()).toStdString());
    }
}

QVariant clsTastatore::keyOf(const QVariant& id) const
{
    // A whole number, also past 32 bits, is the row's key as it is; anything else is taken (3.0)
    // or refused (a text, NULL, 2.5) as the probe rows' reader takes an IdTastatore.
    if (!isWholeNumber(id))
        readOrRaise(id, ProbeField::IdTastatore, DatabaseFile());
    return id;
}

int32_t clsTastatore::nextId(const QVariant& largest) const
{
    if (largest.isNull())
        return 1;
    const int32_t id = readOrRaise(largest, ProbeField::IdTastatore, DatabaseFile()).toInt();
    if (id == std::numeric_limits<int32_t>::max())
        throw RunTimeError(err::Overflow, "no IdTastatore within the 32-bit integers follows it")
            .addWhere(QStringLiteral("Table Tastatore, IdTastatore %1, field IdTastatore = %1 in %2")
                          .arg(ProbeRow::storedText(largest), DatabaseFile())
                          .toStdString());
    return id + 1;
}

void clsTastatore::checkValues(const FieldValues& written, const QVariant& id) const
{
    for (const auto& field : written) {
        const QString& name = field.first;
        const QVariant& value = field.second;
        const auto bit = std::find(TableFields.begin(), TableFields.end(), name) - TableFields.begin();
        // The value as the row would hold it, in the row of that id.
        const ProbeRow::FieldSource source = [&](const QString& column) -> std::optional<QVariant> {
            return column == name ? value : id;
        };
        ProbeRow::FieldRead read = ProbeRow::readField(source, static_cast<ProbeField>(1u << bit), DatabaseFile());
        if (const auto* refused = std::get_if<RunTimeError>(&read))
            throw *refused;
    }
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
    // The row of that id as read, compared whole and by type: 4294967297 is not 1, nor "1" 1.
    const auto matches = [&](const Row& row) { return !id.isNull() && row.key == id; };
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
    const QVariant key = keyOf(currentRow().key);
    inTransaction(*connection_, [&] {
        // A table that lacks a column its rows must have could not be read again: nothing is
        // deleted from it.
        if (required_) {
            QSqlQuery columns(connection_->database());
            execOrRaise(columns, QStringLiteral("SELECT * FROM Tastatore LIMIT 0"));
            checkColumns(columns.record());
        }
        deleteOneRow(*connection_, key);
    });
    written_ = true;
    // The row is gone whether or not the table can be read again: a reading that fails leaves the
    // other rows as they were read, with the first current.
    rows_.erase(rows_.begin() + position_);
    position_ = 0;
    open(DefaultQuery);
}

void clsTastatore::Add() { insertPending_ = true; }

void clsTastatore::Save() { Save(ProbeRow::All & ~ProbeFields(ProbeField::IdTastatore)); }

void clsTastatore::Save(ProbeFields fields)
{
    written_ = false;
    savedId_ = QVariant();
    if (!insertPending_ && rows_.empty()) {
        Beep();
        return;
    }
    const QVariantList values = {
        staged_.codice, staged_.descrizione, staged_.x,  staged_.y,  staged_.z,
        staged_.r,      staged_.xp,          staged_.yp, staged_.zp, storedText(staged_.tipoTastatore)};
    QVariant id;
    if (insertPending_) {
        inTransaction(*connection_, [&] {
            // The id is taken under the write lock: no other program can insert a row between
            // reading the largest id and writing the new row. It is the largest id as the table
            // holds it: a whole number with a 32-bit id after it.
            QSqlQuery largest(connection_->database());
            largest.setForwardOnly(true);
            execOrRaise(largest, QStringLiteral("SELECT max(IdTastatore) FROM Tastatore"));
            const QVariant value = largest.next() ? largest.value(0) : QVariant();
            largest.finish();
            staged_.idTastatore = nextId(value);
            staged_.codice = staged_.idTastatore;
            id = QVariant::fromValue(qlonglong(staged_.idTastatore));
            savedId_ = id;
            QSqlQuery query(connection_->database());
            prepareOrRaise(
                query, QStringLiteral("INSERT INTO Tastatore (IdTastatore, Codice, Descrizione, X, Y, Z, R, XP, YP, "
                                      "ZP, TipoTastatore) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
            FieldValues written{{TableFields[0], staged_.idTastatore}, {TableFields[1], staged_.codice}};
            for (qsizetype i = 1; i < values.size(); ++i)
                written.append({TableFields[size_t(i) + 1], values[i]});
            checkValues(written, id);
            for (const auto& field : written)
                query.addBindValue(field.second);
            execOrRaise(query);
            checkKept(*connection_, id, written);
        });
    } else {
        const Row& row = currentRow();
        id = keyOf(row.key);
        savedId_ = id;
        // The fields after IdTastatore that the caller changed.
        FieldValues written;
        QStringList assignments;
        for (qsizetype i = 0; i < values.size(); ++i) {
            const QString& field = TableFields[size_t(i) + 1];
            if (fields.testFlag(static_cast<ProbeField>(1u << (i + 1)))) {
                written.append({field, values[i]});
                assignments << field + QStringLiteral(" = ?");
            }
        }
        checkValues(written, id);
        QSqlQuery query(connection_->database());
        if (!written.isEmpty()) {
            prepareOrRaise(query,
                           QStringLiteral("UPDATE Tastatore SET %1 WHERE IdTastatore = ?").arg(assignments.join(", ")));
            for (const auto& field : written)
                query.addBindValue(field.second);
            query.addBindValue(id);
        }
        inTransaction(*connection_, [&] {
            // Another program may have written the row since it was read: its values stay.
            requireAsRead(*connection_, id, row.asRead);
            if (!written.isEmpty())
                writeOneRow(*connection_, query, id, written);
        });
    }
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
        const QVariant key = keyOf(row.key);
        QStringList assignments;
        FieldValues written;
        for (const QString& field : row.changed) {
            assignments << field + QStringLiteral(" = ?");
            written.append({field, row.record.value(field)});
        }
        QSqlQuery query(connection_->database());
        prepareOrRaise(query,
                       QStringLiteral("UPDATE Tastatore SET %1 WHERE IdTastatore = ?").arg(assignments.join(", ")));
        for (const auto& field : written)
            query.addBindValue(field.second);
        query.addBindValue(key);
        inTransaction(*connection_, [&] { writeOneRow(*connection_, query, key, written); });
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
    inTransaction(*connection_, [&] {
        const QSqlDatabase db = connection_->database();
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
        prepareOrRaise(update, QStringLiteral("UPDATE Tastatore SET Codice = ? WHERE IdTastatore = ?"));
        for (size_t i = 0; i < rows.size(); ++i) {
            // The rows in id order: rows that share an id lie side by side, and no write by it
            // could tell them apart.
            if (i + 1 < rows.size() && rows[i].first == rows[i + 1].first)
                raiseSharedId(*connection_, rows[i].first);
            const qlonglong code = static_cast<qlonglong>(i) + 1;
            const QVariant& stored = rows[i].second;
            if (isWholeNumber(stored) && stored.toLongLong() == code)
                continue;  // a row that holds its code already
            const QVariant key = keyOf(rows[i].first);
            update.bindValue(0, code);
            update.bindValue(1, key);
            execOrRaise(update);
            changed = true;
        }
        // Every row holds its code, or none does.
        if (changed) {
            update.finish();
            QVariantList ids;
            ids.reserve(qsizetype(rows.size()));
            for (const auto& row : rows)
                ids << row.first;
            checkCodes(*connection_, ids);
        }
    });
    written_ = changed;
    if (changed)
        open(DefaultQuery);
}

void clsTastatore::Refresh()
{
    open(DefaultQuery);
    insertPending_ = false;
}

void clsTastatore::Resync()
{
    const QVariant id = bof() || eof() ? QVariant() : currentRow().key;
    open(source_);
    insertPending_ = false;
    findId(id);
    if (eof())
        position_ = 0;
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

ProbeRow::FieldRead clsTastatore::ReadField(ProbeField field) const
{
    return ProbeRow::readField(currentRow().record, field, DatabaseFile());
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
