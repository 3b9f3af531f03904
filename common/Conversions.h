#pragma once

#include <cstdint>
#include <string_view>

namespace orvix {

// Conversions of doubles and texts to integers: an exact half rounds to the even neighbour; a
// result that does not fit raises RunTimeError 6, a text that is no number raises 13.
int16_t toInt16(double value);
int32_t toInt32(double value);
int16_t toInt16(std::string_view text);
int32_t toInt32(std::string_view text);

// A text read as a number: blanks around it allowed, "." as the decimal separator, exponent
// form, "&H" hexadecimal and "&O" octal, "True" (-1) and "False" (0); anything else raises 13.
// Reading does not depend on the C library's locale.
double toDouble(std::string_view text);

// The same for a text written with the given decimal separator ("," say); "." is read as well.
double toDouble(std::string_view text, std::string_view decimalSeparator);

// A text read as a truth value: "True" or "False" (any case) or a number (non-zero is true);
// anything else, the empty text included, raises 13.
bool toBool(std::string_view text);

// The numeric form of a truth value where it crosses a boundary: true -1, false 0.
constexpr int16_t boolToInt16(bool value) { return value ? -1 : 0; }

}  // namespace orvix
