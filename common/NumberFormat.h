#pragma once

#include <string>
#include <string_view>

namespace orvix {

// The general number format of values handed to other programs and shown in texts: rounded to
// 15 significant digits, trailing zeros and a trailing decimal separator dropped, no thousands
// separators, a leading "-" when negative, zero as "0". Magnitudes below 1E-04 and from 1E+15 up
// are written in exponent form: the mantissa, "E", a sign and at least two digits (1.5E-07,
// 1E+15). NaN and infinities are written "NaN", "Inf" and "-Inf". Nothing depends on the C
// library's locale.
std::string FormatGeneralNumber(double value, std::string_view decimalSeparator);

}  // namespace orvix
