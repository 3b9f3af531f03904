#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>
#include <string_view>

namespace orvix {

// Numbers as texts: what the user sees and types, and what the data server sends.

// The system's decimal separator, read from the system's locale once, at the first call (the
// start-up makes it). Texts shown to the user, sent to the TCP client or typed in by the user
// follow it; files and settings of the arm model always use ".". Nothing follows the C library's
// locale.
QString DecimalSeparator();

// Puts a separator in place of the system's, for tests; an empty one reads the system's again.
void SetDecimalSeparator(const QString& separator);

// A number in the general number format with the system's decimal separator.
QString GeneralNumber(double value);

// A number in a display format such as "#0.000" (FormatFixedNumber) with the system's decimal
// separator.
QString FixedNumber(double value, std::string_view pattern);

// A text typed with the system's decimal separator read as a number ("." is read too);
// RunTimeError 13 when it is no number, 6 when it is too large.
double TextToDouble(const QString& text);

// A text read as a 16-bit integer, written with the system's decimal separator and rounded half
// to even; RunTimeError 13 when it is no number, 6 when it does not fit.
int16_t TextToInt16(const QString& text);

// A value as text the way the probe database and the TCP client read it: numbers in the general
// number format with the system's decimal separator, truth values as -1 and 0, null as empty.
QString ValueText(const QVariant& value);

}  // namespace orvix
