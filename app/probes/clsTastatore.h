#pragma once

#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "probes/ProbeConnection.h"  // the database errors
#include "probes/ProbeRow.h"
#include "probes/ProbeWrites.h"

namespace orvix {

// One recordset on table Tastatore of the model's probe database <model>.mdb beside the program:
// navigation, add, save, update, delete, search and field access. The rows of its query are read
// when it opens and when it requeries (a keyset). Its current row is the current probe. Moves past
// either end and operations on an empty recordset sound the system beep and change nothing.
// Values reach the database only as bound parameters. A write by id (Save, Update, Delete,
// RenumberCodes) addresses the row by its IdTastatore as read, whole (also past 32 bits), and
// changes exactly that row or nothing: a row whose id is no whole number (a text, NULL) is refused
// naming it, and an id that more than one row holds (a table made without its key) writes nothing.
// Every write is checked in its transaction, against what the table holds, byte for byte: a row
// that did not keep what Save or Update wrote, a new row not there, a delete that left the row or
// took another, codes that do not all hold (a trigger of the database dropped or changed the
// write) are refused, and the write taken back whole.
class clsTastatore {
public:
    // The default query: every probe in IdTastatore order.
    static const QString DefaultQuery;

    // Opens the default query on the database of the facade's model (RunTimeError 91 without a
    // facade, 53 when the file does not exist; a file that is no probe database fails with the
    // database's error). Stands on the first row, or on none when the table is empty.
    clsTastatore();
    // The same on a given database file.
    explicit clsTastatore(const QString& databaseFile);
    // Either of the above, on a table that must have the columns `required`: a read that finds one
    // of them missing fails as a read of the table does (err::ItemNotFound, naming the table, the
    // column and the file), and so does a Delete before it deletes.
    explicit clsTastatore(ProbeFields required);
    clsTastatore(const QString& databaseFile, ProbeFields required);
    ~clsTastatore();
    clsTastatore(const clsTastatore&) = delete;
    clsTastatore& operator=(const clsTastatore&) = delete;

    void MoveFirst();
    void MoveLast();
    void MoveNext();
    void MovePrevious();
    // Deletes the current row and reopens on the default query, standing on the first row. A delete
    // that leaves a row of that id, or changes the table by more than that row, is refused.
    void Delete();
    // The next Save creates a new row.
    void Add();
    // Writes the staged values into the current row, or into a new row after Add (its
    // IdTastatore and Codice the largest IdTastatore plus 1, read in the write's transaction),
    // then requeries and stands on it.
    // The current row is written only while it holds what it held when it was read (optimistic
    // locking): a row that another program changed meanwhile raises err::RowChanged, one that it
    // deleted err::NoCurrentRecord, and nothing is written. A value that the probe rows' reader
    // would refuse (ProbeRow: an offset past ProbeRow::MaxOffset, ...) raises that refusal, naming
    // the row and the field, before anything is written. A write the database refuses, or one that
    // the row did not keep (checkKept), raises its error. A largest IdTastatore that is no whole
    // number, or one with no 32-bit id after it, refuses the new row naming it.
    void Save();
    // The same, writing into the current row only the staged values of `fields` (IdTastatore is
    // never among them): the other fields keep what they hold, byte for byte. A new row takes
    // every staged value.
    void Save(ProbeFields fields);
    // Commits the changes made with SetFieldValue, requeries and stands on the row again; a row
    // deleted meanwhile or a refused write raise as Save does.
    void Update();
    // Gives the rows codes 1 to n in IdTastatore order, all in one transaction, then reopens on the
    // default query when a code changed. A failed write, or one after which not every row holds its
    // code, leaves every code as it was and raises the database's error; so does a failed
    // reopening, after Written() turned true.
    void RenumberCodes();
    // Reopens on the default query. A read that fails raises the database's error, naming the
    // table and the file, and changes nothing: the rows, the row current and a pending Add stay.
    void Refresh();
    // Reads the rows of the open query again and stands on the row that was current (found by its
    // IdTastatore as read), or on the first row when it is gone; clears a pending Add. Fails as
    // Refresh.
    void Resync();
    // Reopens on another query, kept for later requeries until Refresh or Delete; fails as Refresh.
    void Search(const QString& NewSQL);
    int32_t RecordCount() const;
    // A field of the current row (a number, a text, or null); an invalid QVariant for a name
    // that is not one of the table's fields (names are compared exactly).
    QVariant GetFieldValue(const QString& Field) const;
    // A field of the current row read by its type (ProbeRow): its value, or its refusal naming the
    // table, the row, the field, the value and the file.
    ProbeRow::FieldRead ReadField(ProbeField field) const;
    // Changes a field of the current row until Update commits it; other names change nothing.
    bool SetFieldValue(const QString& Field, const QVariant& Value);

    // Staged values for the next Save; the table is not touched.
    void setCodice(int32_t vNewValue) { staged_.codice = vNewValue; }
    void setDescrizione(const QString& vNewValue);
    void setX(double vNewValue) { staged_.x = vNewValue; }
    void setY(double vNewValue) { staged_.y = vNewValue; }
    void setZ(double vNewValue) { staged_.z = vNewValue; }
    void setR(double vNewValue) { staged_.r = vNewValue; }
    void setXP(double vNewValue) { staged_.xp = vNewValue; }
    void setYP(double vNewValue) { staged_.yp = vNewValue; }
    void setZP(double vNewValue) { staged_.zp = vNewValue; }
    void setIdTastatore(int32_t vNewValue) { staged_.idTastatore = vNewValue; }
    void setTipoTastatore(const QString& vNewValue) { staged_.tipoTastatore = vNewValue; }

    // The database file's path.
    QString DatabaseFile() const;
    // Where a field of the current row lives, for an error its value causes: the table, the row's
    // IdTastatore, the field with its value, and the file.
    std::string FieldWhere(const QString& Field) const;

    // The open query and whether Add is pending (for tests and the editor).
    QString Source() const { return source_; }
    bool InsertPending() const { return insertPending_; }
    // The IdTastatore of the row that the last Save wrote or tried to write, whole; null when the
    // id of a new row could not be found.
    QVariant SavedIdTastatore() const { return savedId_; }
    // Whether the last Save, Delete or RenumberCodes changed the table. It turns true once the
    // change is written, so that an error raised after it (reading the table again) tells a
    // change made from one refused.
    bool Written() const { return written_; }

private:
    struct Row {
        QSqlRecord record;
        QSqlRecord asRead;    // the row as it was read, which Save requires the table to hold still
        QVariant key;         // IdTastatore as read: the row in the table
        QStringList changed;  // fields set since the last commit
    };
    struct Staged {
        int32_t idTastatore = 0;
        int32_t codice = 0;
        QString descrizione = QStringLiteral("");
        double x = 0, y = 0, z = 0, r = 0, xp = 0, yp = 0, zp = 0;
        QString tipoTastatore;
    };

    void open(const QString& source);
    // Raises err::ItemNotFound when a query's columns lack one that the table must have.
    void checkColumns(const QSqlRecord& columns) const;
    // An IdTastatore as read, to write its row by; refused when it is no whole number.
    QVariant keyOf(const QVariant& id) const;
    // The IdTastatore of a new row: the largest one plus 1, or 1 for an empty table.
    int32_t nextId(const QVariant& largest) const;
    // Raises the refusal of the first value of `written` that the probe rows' reader refuses, as
    // a value of the row of IdTastatore `id`.
    void checkValues(const FieldValues& written, const QVariant& id) const;
    void requery();
    void findId(const QVariant& id);
    bool bof() const;
    bool eof() const;
    Row& currentRow();
    const Row& currentRow() const;

    std::unique_ptr<ProbeConnection> connection_;
    QString source_;
    std::vector<Row> rows_;
    qsizetype position_ = 0;  // -1 before the first row, rows_.size() past the last
    bool insertPending_ = false;
    bool written_ = false;
    ProbeFields required_;
    QVariant savedId_;
    Staged staged_;
};

}  // namespace orvix
