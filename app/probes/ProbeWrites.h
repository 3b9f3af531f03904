#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <functional>

#include "probes/ProbeConnection.h"

class QSqlQuery;
class QSqlRecord;

namespace orvix {

// Writes of one row of table Tastatore by its IdTastatore, on a connection to a probe database:
// the probe editor's and the calibration's.

// Fields of table Tastatore, each with the value that a statement writes into it.
using FieldValues = QList<QPair<QString, QVariant>>;

// Runs `write` in a write transaction of its own (BEGIN IMMEDIATE): anything it raises takes the
// transaction back and leaves the database as it was.
void inTransaction(ProbeConnection& connection, const std::function<void()>& write);
// Inside inTransaction: runs `write`, a statement that changes the row of table Tastatore whose
// IdTastatore is `key`, when exactly one row has that id; else it raises err::NoCurrentRecord
// (none) or raiseSharedId (more than one). The row must then hold `written`, the fields that the
// statement sets with the values it binds (checkKept).
void writeOneRow(const ProbeConnection& connection, QSqlQuery& write, const QVariant& key, const FieldValues& written);
// Inside inTransaction, before a write of the row of table Tastatore whose IdTastatore is `key`,
// read as `asRead`: raises err::NoCurrentRecord when no row has that id, raiseSharedId when more
// than one has, and err::RowChanged when the row no longer holds what it held when it was read
// (another program wrote it meanwhile). Each field of the table that `asRead` holds is compared
// with the row as it is now by its type and its value, exactly (a double to the last bit, a text
// as the database gives it); a field that the table no longer has fails as the database refuses
// it.
void requireAsRead(const ProbeConnection& connection, const QVariant& key, const QSqlRecord& asRead);
// Inside inTransaction: deletes the row of table Tastatore whose IdTastatore is `key`, when exactly
// one row has that id (else as writeOneRow). The delete is made when no row of that id is left and
// the table holds exactly one row fewer; else it raises raiseNotKept's error: a trigger may ignore the delete,
// or delete another row instead or as well.
void deleteOneRow(const ProbeConnection& connection, const QVariant& key);
// After a write inside inTransaction: raises raiseNotKept's error when no row of IdTastatore `key` (or of the
// IdTastatore written, if one is) holds `written`. A trigger may drop a write without an error, and
// through a view's triggers the database counts no row changed: what the row holds is what tells.
// Each field is compared as stored, byte for byte: no collation of the column (one that only
// another program has, or one under which a changed text still compares equal) takes part.
void checkKept(const ProbeConnection& connection, const QVariant& key, const FieldValues& written);
// After the codes of table Tastatore were written inside inTransaction: raises raiseNotKept's
// error, naming the first row that fails, unless the table holds as many rows as `ids` (the
// IdTastatore of each row, in IdTastatore order, as read before the write) and each holds its
// position, from 1, as its Codice, compared as stored.
void checkCodes(const ProbeConnection& connection, const QVariantList& ids);
// Raises err::DatabaseFailure, naming the table, the row of IdTastatore `key` and the file: the
// table did not keep a write of that row.
[[noreturn]] void raiseNotKept(const ProbeConnection& connection, const QVariant& key);
// Raises err::DatabaseFailure: more than one row of table Tastatore has IdTastatore `key`.
[[noreturn]] void raiseSharedId(const ProbeConnection& connection, const QVariant& key);

}  // namespace orvix
