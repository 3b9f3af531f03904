/*
 * Writes a value in general form from its 15 significant digits. std::to_chars gives those digits
 * and the exponent in scientific notation, and trailing zeros are removed from the digit string.
 * The exponent then chooses among exponent form, a leading "0." with zeros, or digits split at the
 * decimal separator.
 */
#include "common/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace orvix {

std::string FormatGeneralNumber(double value, std::string_view decimalSeparator)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-Inf" : "Inf";
    if (value == 0.0)
        return "0";

    // Scientific form with 14 decimals rounds to 15 significant digits: d.dddddddddddddde±x. Its
    // exponent is the one of the rounded value, so 9.999999999999999 comes out as 1 with exponent 1.
    char buffer[40];
    // For 123.456 this writes "1.23456000000000e+02". to_chars always writes a sign before the
    // exponent, which is why the parse below skips one character.
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, 14);
    const std::string text(buffer, written.ptr);
    const size_t ePos = text.find('e');
    // The point is dropped here, so "123456000000000" is trimmed below to "123456" and, for 1.0,
    // to "1".
    std::string digits = text.substr(0, 1) + text.substr(2, ePos - 2);
    int exponent = 0;
    std::from_chars(text.data() + ePos + 2, text.data() + text.size(), exponent);
    if (text[ePos + 1] == '-')
        exponent = -exponent;
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string result = value < 0 ? "-" : "";
    // For 1.5e-7 the digits are "15" and the exponent is -7, giving "1.5E-07". A one-digit
    // exponent gets a leading '0'.
    if (exponent < -4 || exponent >= 15) {
        result += digits.substr(0, 1);
        if (digits.size() > 1) {
            result += decimalSeparator;
            result += digits.substr(1);
        }
        const std::string exponentDigits = std::to_string(std::abs(exponent));
        result += exponent < 0 ? "E-" : "E+";
        result += std::string(exponentDigits.size() < 2 ? 1 : 0, '0') + exponentDigits;
    } else if (exponent < 0) {
        result += "0";
        result += decimalSeparator;
        result += std::string(static_cast<size_t>(-exponent - 1), '0');
        result += digits;
    } else {
        const size_t integerDigits = static_cast<size_t>(exponent) + 1;
        // For 1200 the digits "12" with exponent 3 need four integer digits and are padded to
        // "1200". For 123.456 the digits split as "123" and "456".
        if (digits.size() <= integerDigits) {
            result += digits + std::string(integerDigits - digits.size(), '0');
        } else {
            result += digits.substr(0, integerDigits);
            result += decimalSeparator;
            result += digits.substr(integerDigits);
        }
    }
    return result;
}

}  // namespace orvix
