#pragma once

#include <string>
#include <string_view>

namespace orvix {

// Display formats with a fixed number of decimals, written as patterns such as "#.000", "#0.000"
// and "#00.0": each "0" before the decimal point is an integer digit always written (so "#.000"
// writes no digit before the separator when the integer part is 0), each "0" after it a decimal;
// "#" writes a digit only where the number has one. The value is rounded to the decimals, an exact
// half away from zero; a leading "-" marks a negative value unless it rounds to zero. NaN and
// infinities are written "NaN", "Inf" and "-Inf". A pattern of other characters raises
// RunTimeError 5. Nothing depends on the C library's locale.
std::string FormatFixedNumber(double value, std::string_view pattern, std::string_view decimalSeparator);

}  // namespace orvix
