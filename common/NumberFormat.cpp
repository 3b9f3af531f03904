#include "common/NumberFormat.h"

#include <clocale>
#include <cmath>
#include <cstdio>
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

    // "%.14e" rounds to 15 significant digits: d.dddddddddddddde±x. Its exponent is the one of
    // the rounded value, so 9.999999999999999 comes out as 1 with exponent 1.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
    const std::string text(buffer);
    const size_t ePos = text.find('e');
    std::string digits = text.substr(0, 1) + text.substr(2, ePos - 2);
    const int exponent = std::atoi(text.c_str() + ePos + 1);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string result = value < 0 ? "-" : "";
    if (exponent < -4 || exponent >= 15) {
        result += digits.substr(0, 1);
        if (digits.size() > 1) {
            result += decimalSeparator;
            result += digits.substr(1);
        }
        char exponentText[16];
        std::snprintf(exponentText, sizeof exponentText, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        result += exponentText;
    } else if (exponent < 0) {
        result += "0";
        result += decimalSeparator;
        result += std::string(static_cast<size_t>(-exponent - 1), '0');
        result += digits;
    } else {
        const size_t integerDigits = static_cast<size_t>(exponent) + 1;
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

std::string FormatGeneralNumber(double value)
{
    const std::lconv* conventions = std::localeconv();
    const char* separator = conventions && conventions->decimal_point && *conventions->decimal_point
                                ? conventions->decimal_point
                                : ".";
    return FormatGeneralNumber(value, separator);
}

}  // namespace orvix
