#include "text/NumberText.h"

#include "common/Conversions.h"
#include "common/FixedNumberFormat.h"
#include "common/NumberFormat.h"

#include <QLocale>

namespace orvix {

namespace {

QString& decimalSeparatorInUse()
{
    // Starts empty, and empty means "not read yet": DecimalSeparator fills it on first use.
    static QString separator;
    return separator;
}

}  // namespace

QString DecimalSeparator()
{
    QString& separator = decimalSeparatorInUse();
    if (separator.isEmpty()) {
        separator = QLocale::system().decimalPoint();
        // A locale with no decimal point still gives callers a non-empty separator.
        if (separator.isEmpty())
            separator = QStringLiteral(".");
    }
    return separator;
}

void SetDecimalSeparator(const QString& separator) { decimalSeparatorInUse() = separator; }

QString GeneralNumber(double value)
{
    return QString::fromStdString(FormatGeneralNumber(value, DecimalSeparator().toStdString()));
}

QString FixedNumber(double value, std::string_view pattern)
{
    return QString::fromStdString(FormatFixedNumber(value, pattern, DecimalSeparator().toStdString()));
}

double TextToDouble(const QString& text) { return toDouble(text.toStdString(), DecimalSeparator().toStdString()); }

// The text is first parsed as a double, so "2,5" with a comma separator becomes 2.5 before toInt16
// converts it.
int16_t TextToInt16(const QString& text) { return toInt16(TextToDouble(text)); }

QString ValueText(const QVariant& value)
{
    if (value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: return GeneralNumber(value.toDouble());
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("-1") : QStringLiteral("0");
    default: return value.toString();
    }
}

}  // namespace orvix
