/*
 * Writes a value with a fixed number of decimals by first reading the pattern into a count of
 * always-written integer digits and a count of decimals. It then gets the exact decimal expansion
 * of the magnitude from std::to_chars and rounds it by hand, an exact half away from zero. Leading
 * zeros are dropped and the integer part is padded back to the pattern's minimum. The sign is
 * added only when the rounded digits are not all zero.
 */
#include "common/FixedNumberFormat.h"

#include <charconv>
#include <cmath>

#include "common/RunTimeError.h"

namespace orvix {

std::string FormatFixedNumber(double value, std::string_view pattern, std::string_view decimalSeparator)
{
    int integerDigits = 0;
    int decimals = 0;
    bool afterPoint = false;
    // Only the first "." starts the decimals; a second "." fails both tests and raises InvalidCall
    // like any other character, while "#" adds no count.
    for (char c : pattern) {
        if (c == '.' && !afterPoint)
            afterPoint = true;
        else if (c == '0')
            (afterPoint ? decimals : integerDigits)++;
        else if (c != '#')
            throw RunTimeError(err::InvalidCall);
    }
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-Inf" : "Inf";

    // The exact decimal expansion of the magnitude, then rounded by hand so that an exact half
    // goes away from zero.
    // 80 digits past the last decimal shown decide its rounding; a double has at most 309 integer
    // digits.
    const int precision = decimals + 80;
    // Room for the requested fraction, up to 309 integer digits, the point and some spare, so
    // to_chars cannot run out of space.
    std::string buffer(static_cast<size_t>(precision) + 320, '\0');
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                                       std::chars_format::fixed, precision);
    const std::string text(buffer.data(), written.ptr);
    const auto point = text.find('.');
    std::string digits = text.substr(0, point) + text.substr(point + 1, decimals);
    // Only the first dropped digit decides, because the expansion is exact. For example, 1.005 is
    // stored as 1.00499999…, so with "#.00" the digits are "100", the next digit is '4', and the
    // result is "1.00".
    const bool roundUp = text[point + 1 + decimals] >= '5';
    if (roundUp) {
        int i = static_cast<int>(digits.size()) - 1;
        // The carry runs through trailing nines. For 9.996 with "#.00", "999" becomes "000" and a
        // leading '1' gives "1000", written "10.00".
        while (i >= 0 && digits[i] == '9')
            digits[i--] = '0';
        if (i >= 0)
            digits[i]++;
        else
            digits.insert(digits.begin(), '1');
    }
    std::string integerPart = digits.substr(0, digits.size() - decimals);
    const std::string decimalPart = digits.substr(digits.size() - decimals);
    // With every integer digit zero the integer part becomes empty, so 0.5 with "#.000" writes
    // ".500", and "#0.000" pads it back to "0.500".
    const auto firstNonZero = integerPart.find_first_not_of('0');
    integerPart = firstNonZero == std::string::npos ? std::string() : integerPart.substr(firstNonZero);
    if (static_cast<int>(integerPart.size()) < integerDigits)
        integerPart.insert(0, integerDigits - integerPart.size(), '0');

    // This test uses the rounded digits, so -0.0004 with "#.000" gives ".000" without a "-".
    const bool isZero = digits.find_first_not_of('0') == std::string::npos;
    std::string result = (value < 0 && !isZero) ? "-" : "";
    result += integerPart;
    if (decimals > 0)
        result.append(decimalSeparator).append(decimalPart);
    return result;
}

}  // namespace orvix
