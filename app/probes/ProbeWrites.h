#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <functional>

#include "probes/ProbeConnection.h"

class QSqlQuery;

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
// statement sets with the values it binds (checkKept). With nothing written (a delete) nothing is
// read back.
void writeOneRow(const ProbeConnection& connection, QSqlQuery& write, const QVariant& key,
                 const FieldValues& written = {});
// After a write inside inTransaction: raises err::DatabaseFailure, naming the table, the row and
// the file, when no row of IdTastatore `key` (or of the IdTastatore written, if one is) holds
// `written`. A trigger may drop a write without an error, and through a view's triggers the
// database counts no row changed: what the row holds is what tells.
void checkKept(const ProbeConnection& connection, const QVariant& key, const FieldValues& written);
// Raises err::DatabaseFailure: more than one row of table Tastatore has IdTastatore `key`.
[[noreturn]] void raiseSharedId(const ProbeConnection& connection, const QVariant& key);

}  // namespace orvix
