/*
 * Converts a table row, fetched by column name through a FieldSource, into a ProbeRow field by
 * field: kindOf picks each field's kind, readField checks the stored value's type and range for
 * that kind and returns either the converted value or a RunTimeError built by refusal, and read
 * throws the first refusal. storedText renders raw values for those errors' where-text, and
 * recordSource adapts a QSqlRecord into a FieldSource.
 */
#include "probes/ProbeRow.h"

#include "probes/ProbeConnection.h"

#include <QLocale>
#include <QMetaType>
#include <QSqlRecord>

#include <cmath>
#include <limits>

namespace orvix {

namespace {

// In bit order; read() walks this list, so of several bad fields the one with the lowest bit is
// raised, e.g. a bad Codice before a bad X.
constexpr ProbeField Fields[] = {ProbeField::IdTastatore,
                                 ProbeField::Codice,
                                 ProbeField::Descrizione,
                                 ProbeField::X,
                                 ProbeField::Y,
                                 ProbeField::Z,
                                 ProbeField::R,
                                 ProbeField::XP,
                                 ProbeField::YP,
                                 ProbeField::ZP,
                                 ProbeField::TipoTastatore};

// How much of a stored text, in characters, and of stored bytes storedText shows.
constexpr qsizetype ShownTextLength = 80;
constexpr qsizetype ShownBytes = 32;

enum class Kind { Whole, Offset, Text };

// The default takes X, Y, Z, R, XP, YP and ZP, so a field added to ProbeField without a case here
// is read as an offset.
Kind kindOf(ProbeField field)
{
    switch (field) {
    case ProbeField::IdTastatore:
    case ProbeField::Codice: return Kind::Whole;
    case ProbeField::Descrizione:
    case ProbeField::TipoTastatore: return Kind::Text;
    default: return Kind::Offset;
    }
}

// Only these four types count, so a text "3" or a bool is not an integer here.
bool isInteger(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return true;
    default: return false;
    }
}

// QString::number ignores the locale, so 0.352 prints as "0.352" everywhere and 1e300 as "1e+300".
QString numberText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// The refusal of `field`'s value: what is wrong with it, and where it lies.
RunTimeError refusal(int number, const QString& what, ProbeField field, const std::optional<QVariant>& value,
                     const ProbeRow::FieldSource& source, const QString& databaseFile)
{
    // When IdTastatore itself is refused, the row is named by that refused value, or left out when
    // the column is missing; otherwise the source is asked for IdTastatore again, which may itself
    // throw.
    QString row;
    if (field == ProbeField::IdTastatore) {
        row = value ? QStringLiteral("IdTastatore ") + ProbeRow::storedText(*value) : QString();
    } else {
        const std::optional<QVariant> id = source(QStringLiteral("IdTastatore"));
        row = id ? QStringLiteral("IdTastatore ") + ProbeRow::storedText(*id)
                 : QStringLiteral("a row without column IdTastatore");
    }
    QString where = QStringLiteral("Table Tastatore");
    if (!row.isEmpty())
        where += QStringLiteral(", ") + row;
    where += QStringLiteral(", field ") + ProbeRow::name(field);
    if (value)
        where += QStringLiteral(" = ") + ProbeRow::storedText(*value);
    where += QStringLiteral(" in ") + databaseFile;
    // Example: a text in X of row 7 gives: Table Tastatore, IdTastatore 7, field X = "abc" in
    // /p.mdb.
    return RunTimeError(number, what.toStdString()).addWhere(where.toStdString());
}

}  // namespace

// NaN and infinities fail isfinite; 10000 itself is taken, 10000.5 is not.
bool ProbeRow::isOffset(double value) { return std::isfinite(value) && std::fabs(value) <= MaxOffset; }

QString ProbeRow::name(ProbeField field)
{
    switch (field) {
    case ProbeField::IdTastatore: return QStringLiteral("IdTastatore");
    case ProbeField::Codice: return QStringLiteral("Codice");
    case ProbeField::Descrizione: return QStringLiteral("Descrizione");
    case ProbeField::X: return QStringLiteral("X");
    case ProbeField::Y: return QStringLiteral("Y");
    case ProbeField::Z: return QStringLiteral("Z");
    case ProbeField::R: return QStringLiteral("R");
    case ProbeField::XP: return QStringLiteral("XP");
    case ProbeField::YP: return QStringLiteral("YP");
    case ProbeField::ZP: return QStringLiteral("ZP");
    case ProbeField::TipoTastatore: return QStringLiteral("TipoTastatore");
    }
    // Reached only for a value outside the enumerators, such as a combination of flags.
    return QString();
}

QString ProbeRow::storedText(const QVariant& value)
{
    // Tested first, so a NULL prints as NULL whatever type the variant carries.
    if (value.isNull())
        return QStringLiteral("NULL");
    if (isInteger(value))
        return value.toString();
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: return numberText(value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // Hex of the first 32 bytes: a 40-byte value shows 64 hex digits followed by "...'".
        return QStringLiteral("x'") + QString::fromLatin1(bytes.left(ShownBytes).toHex()) +
               (bytes.size() > ShownBytes ? QStringLiteral("...'") : QStringLiteral("'"));
    }
    default: {
        const QString text = value.toString();
        // A 100-character text shows its first 80 characters and "..."; quotes inside the text are
        // not escaped.
        return QLatin1Char('"') + text.left(ShownTextLength) +
               (text.size() > ShownTextLength ? QStringLiteral("...\"") : QStringLiteral("\""));
    }
    }
}

ProbeRow::FieldRead ProbeRow::readField(const FieldSource& source, ProbeField field, const QString& databaseFile)
{
    const QString column = name(field);
    // Asked once here; refusal() may ask the source again for IdTastatore.
    const std::optional<QVariant> stored = source(column);
    const auto refuse = [&](int number, const QString& what) -> FieldRead {
        return refusal(number, what, field, stored, source, databaseFile);
    };
    if (!stored)
        return refuse(err::ItemNotFound, QStringLiteral("the table has no column ") + column);
    const QVariant& value = *stored;
    const Kind kind = kindOf(field);
    const bool bytes = value.typeId() == QMetaType::QByteArray;

    if (kind == Kind::Text) {
        // A null byte array is a NULL and reads as the empty text below; only non-null bytes are
        // refused.
        if (bytes && !value.isNull())
            return refuse(err::TypeMismatch, QStringLiteral("bytes where a text belongs"));
        if (value.isNull())
            return QVariant(QString());
        if (isInteger(value))
            return QVariant(value.toString());
        // A real such as 0.5 becomes "0.5" through numberText, not through any locale.
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
            return QVariant(numberText(value.toDouble()));
        return QVariant(value.toString());
    }

    if (value.isNull())
        return refuse(err::TypeMismatch, QStringLiteral("no value (NULL) where a number belongs"));
    if (bytes)
        return refuse(err::TypeMismatch, QStringLiteral("bytes where a number belongs"));
    const bool real = value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
    // Anything else the driver gives, texts included, is refused here whatever it holds.
    if (!isInteger(value) && !real)
        return refuse(err::TypeMismatch, QStringLiteral("a text where a number belongs"));

    if (kind == Kind::Whole) {
        constexpr auto low = std::numeric_limits<int32_t>::min();
        constexpr auto high = std::numeric_limits<int32_t>::max();
        if (real) {
            const double number = value.toDouble();
            // The fraction test comes before the range test: 2.5 is refused as a fraction, 3e9 and
            // 1e300 as out of range, and 3.0 is taken as 3. NaN and infinities skip the fraction
            // test and fail the range test, NaN because every comparison with it is false.
            if (std::isfinite(number) && std::trunc(number) != number)
                return refuse(err::TypeMismatch, QStringLiteral("not a whole number"));
            if (!(number >= low && number <= high))
                return refuse(err::Overflow, QStringLiteral("outside the 32-bit integers"));
            return QVariant(static_cast<int32_t>(number));
        }
        // An unsigned 64-bit value past the signed range is out of range too.
        if (value.typeId() == QMetaType::ULongLong && value.toULongLong() > static_cast<qulonglong>(high))
            return refuse(err::Overflow, QStringLiteral("outside the 32-bit integers"));
        // Without the unsigned check above, 18446744073709551615 would read here as -1 and be
        // taken.
        const qlonglong number = value.toLongLong();
        if (number < low || number > high)
            return refuse(err::Overflow, QStringLiteral("outside the 32-bit integers"));
        return QVariant(static_cast<int32_t>(number));
    }

    // Integers are widened to double here, so 12 is taken as 12.0.
    const double number = value.toDouble();
    if (!std::isfinite(number))
        return refuse(err::Overflow, QStringLiteral("not a finite number"));
    // The limit is inclusive; the message prints MaxOffset as 10000.
    if (std::fabs(number) > MaxOffset)
        return refuse(err::Overflow, QStringLiteral("past %1 mm, beyond the reach of any arm").arg(MaxOffset));
    return QVariant(number);
}

ProbeRow::FieldRead ProbeRow::readField(const QSqlRecord& record, ProbeField field, const QString& databaseFile)
{
    return readField(recordSource(record), field, databaseFile);
}

ProbeRow ProbeRow::read(const FieldSource& source, ProbeFields needed, const QString& databaseFile)
{
    ProbeRow row;
    for (const ProbeField field : Fields) {
        if (!needed.testFlag(field))
            continue;
        FieldRead read = readField(source, field, databaseFile);
        // The first refusal ends the read; the partly filled row is discarded.
        if (auto* refused = std::get_if<RunTimeError>(&read))
            throw *refused;
        const QVariant& value = std::get<QVariant>(read);
        // Each value already has its checked type (int32_t, double or QString), so these
        // conversions lose nothing.
        switch (field) {
        case ProbeField::IdTastatore: row.IdTastatore = value.toInt(); break;
        case ProbeField::Codice: row.Codice = value.toInt(); break;
        case ProbeField::Descrizione: row.Descrizione = value.toString(); break;
        case ProbeField::X: row.X = value.toDouble(); break;
        case ProbeField::Y: row.Y = value.toDouble(); break;
        case ProbeField::Z: row.Z = value.toDouble(); break;
        case ProbeField::R: row.R = value.toDouble(); break;
        case ProbeField::XP: row.XP = value.toDouble(); break;
        case ProbeField::YP: row.YP = value.toDouble(); break;
        case ProbeField::ZP: row.ZP = value.toDouble(); break;
        case ProbeField::TipoTastatore: row.TipoTastatore = value.toString(); break;
        }
    }
    return row;
}

ProbeRow ProbeRow::read(const QSqlRecord& record, ProbeFields needed, const QString& databaseFile)
{
    return read(recordSource(record), needed, databaseFile);
}

ProbeRow::FieldSource ProbeRow::recordSource(const QSqlRecord& record)
{
    // The lookup is by column name; an unknown name gives index -1 and so nullopt.
    return [&record](const QString& name) -> std::optional<QVariant> {
        const int index = record.indexOf(name);
        if (index < 0)
            return std::nullopt;
        return record.value(index);
    };
}

}  // namespace orvix
