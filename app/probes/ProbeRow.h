#pragma once

#include <QFlags>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

#include "common/RunTimeError.h"

class QSqlRecord;

namespace orvix {

// A probe row of table Tastatore, read by column name and by type: the one place where a value
// that another program left in the table (the sqlite3 shell keeps any value in any column) is
// either taken or refused.
//
// Each field has one type, and a value is taken only when it is a value of that type:
//   IdTastatore, Codice         a whole number within the 32-bit integers (a real such as 3.0 is
//                               taken as 3; 2.5, 3000000000 or 1e300 are refused);
//   X, Y, Z, R, XP, YP, ZP      a finite number within +-MaxOffset (an integer is taken too);
//   Descrizione, TipoTastatore  a text (NULL reads as the empty text, a number as its digits with
//                               "."); bytes (a BLOB) are refused.
// A text where a number belongs is refused, whatever it holds ("0.352" and "0,352" alike: numbers
// are stored as numbers, and nothing here reads through a locale); so is NULL where a number
// belongs, and a column the table does not have.
//
// A refusal is a RunTimeError: its number is 13 (a value of another type: text, NULL, bytes, a
// fraction where a whole number belongs), 6 (a number outside the field's range, or not finite) or
// 3265 (no such column); its description says what is wrong with the value, and its where-text
// names the table, the row by its IdTastatore as stored (whole, also past 32 bits), the field, the
// value as stored and the file:
//     Table Tastatore, IdTastatore 4294967297, field Codice = 3000000000 in /opt/orvix/Wexor.mdb
// so that failureReason() (ProbeConnection.h) turns it into a message that a user can act on.
//
// A reader asks only for the fields its action needs: a row with a bad XP can still be made
// active on an arm without a point tip, and its type and Z and R still fill the client's probe
// list. Fields not asked for are not read and keep their defaults below (0, empty); they must not
// be used.
enum class ProbeField : uint32_t {
    IdTastatore = 1u << 0,
    Codice = 1u << 1,
    Descrizione = 1u << 2,
    X = 1u << 3,
    Y = 1u << 4,
    Z = 1u << 5,
    R = 1u << 6,
    XP = 1u << 7,
    YP = 1u << 8,
    ZP = 1u << 9,
    TipoTastatore = 1u << 10,
};
Q_DECLARE_FLAGS(ProbeFields, ProbeField)
Q_DECLARE_OPERATORS_FOR_FLAGS(ProbeFields)

struct ProbeRow {
    // The largest offset, radius or point-tip offset taken, in mm. The longest arm reaches about
    // 2 m from its base, and a probe is a few hundred mm long at most: 10 m covers any probe with
    // room to spare, while a value past it can only be a slip (1e300, a number typed into the
    // wrong field) that would throw every record off the part without a word.
    static constexpr double MaxOffset = 10000.0;

    // Every field.
    static constexpr ProbeFields All = ProbeFields::fromInt(0x7ff);
    // The offsets of the sphere probe and its radius; the point tip's offsets.
    static constexpr ProbeFields Sphere = ProbeField::X | ProbeField::Y | ProbeField::Z | ProbeField::R;
    static constexpr ProbeFields PointTip = ProbeField::XP | ProbeField::YP | ProbeField::ZP;

    int32_t IdTastatore = 0;
    int32_t Codice = 0;
    QString Descrizione;
    double X = 0, Y = 0, Z = 0, R = 0;
    double XP = 0, YP = 0, ZP = 0;
    QString TipoTastatore;

    // A row's fields by name: the value as stored (a null QVariant for NULL), or nullopt when the
    // table has no such column. It may raise errors of its own (a failed read), which pass.
    using FieldSource = std::function<std::optional<QVariant>(const QString& name)>;
    // The fields of a record (which must outlive the source).
    static FieldSource recordSource(const QSqlRecord& record);

    // Reads the `needed` fields of a row of the probe database `databaseFile`; the first field
    // refused raises its RunTimeError as described above.
    static ProbeRow read(const QSqlRecord& record, ProbeFields needed, const QString& databaseFile);
    static ProbeRow read(const FieldSource& source, ProbeFields needed, const QString& databaseFile);

    // One field: its value (int32_t for IdTastatore and Codice, double for the offsets, QString
    // for the texts), or its refusal.
    using FieldRead = std::variant<QVariant, RunTimeError>;
    static FieldRead readField(const QSqlRecord& record, ProbeField field, const QString& databaseFile);
    static FieldRead readField(const FieldSource& source, ProbeField field, const QString& databaseFile);

    // Whether an offset, radius or point-tip offset is one that a row may hold: finite, within
    // +-MaxOffset.
    static bool isOffset(double value);

    // A field's column name ("IdTastatore", "X", ...).
    static QString name(ProbeField field);
    // A value as stored, for a message: NULL, a number with "." (Infinity, 1e+300, 3000000000), a
    // text in double quotes (cut after 80 characters), bytes as x'..'.
    static QString storedText(const QVariant& value);
};

}  // namespace orvix
