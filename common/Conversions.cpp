#include "common/Conversions.h"

#include "common/RunTimeError.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace orvix {
namespace {

template <typename Int>
Int roundToInt(double value)
{
    if (std::isnan(value))
        throw RunTimeError(err::Overflow);
    // std::nearbyint rounds in the current mode, which is to nearest with ties to even.
    const double rounded = std::nearbyint(value);
    if (rounded < static_cast<double>(std::numeric_limits<Int>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<Int>::max()))
        throw RunTimeError(err::Overflow);
    return static_cast<Int>(rounded);
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view trimBlanks(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A decimal number written with "." whatever the locale: an optional sign, digits with an optional
// fraction and an optional exponent, nothing else. Too large a magnitude raises 6; too small a
// one reads as 0.
double readDecimal(std::string_view t)
{
    if (t.size() > 1 && t[0] == '+' && t[1] != '-' && t[1] != '+')
        t.remove_prefix(1);
    const char* const end = t.data() + t.size();
    double value = 0;
    const auto [stop, status] = std::from_chars(t.data(), end, value);
    if (stop != end || status == std::errc::invalid_argument)
        throw RunTimeError(err::TypeMismatch);
    if (status == std::errc::result_out_of_range) {
        // Beyond a double: the wider type tells an overflow from an underflow; beyond that too,
        // the exponent's sign does.
        long double wide = 0;
        const bool negative = t.front() == '-';
        const bool fits = std::from_chars(t.data(), end, wide).ec == std::errc();
        const bool large = fits ? std::fabs(wide) >= 1
                                : t.find_first_of("eE") != std::string_view::npos &&
                                      t.find('-', t.find_first_of("eE")) == std::string_view::npos;
        if (large)
            throw RunTimeError(err::Overflow);
        return negative ? -0.0 : 0.0;
    }
    return value;
}

}  // namespace

int16_t toInt16(double value) { return roundToInt<int16_t>(value); }
int32_t toInt32(double value) { return roundToInt<int32_t>(value); }
int16_t toInt16(std::string_view text) { return toInt16(toDouble(text)); }
int32_t toInt32(std::string_view text) { return toInt32(toDouble(text)); }

double toDouble(std::string_view text)
{
    const std::string_view t = trimBlanks(text);
    if (t.empty())
        throw RunTimeError(err::TypeMismatch);
    if (equalsNoCase(t, "true"))
        return -1.0;
    if (equalsNoCase(t, "false"))
        return 0.0;
    if (t.size() > 2 && t[0] == '&' && (t[1] == 'H' || t[1] == 'h' || t[1] == 'O' || t[1] == 'o')) {
        const int base = (t[1] == 'H' || t[1] == 'h') ? 16 : 8;
        const std::string digits(t.substr(2));
        if (digits.find_first_of("+- ") != std::string::npos)
            throw RunTimeError(err::TypeMismatch);
        char* end = nullptr;
        errno = 0;
        const unsigned long long v = std::strtoull(digits.c_str(), &end, base);
        if (end != digits.c_str() + digits.size())
            throw RunTimeError(err::TypeMismatch);
        if (errno == ERANGE || v > 0xFFFFFFFFull)
            throw RunTimeError(err::Overflow);
        // Hexadecimal and octal literals are 16-bit up to 0xFFFF and 32-bit above, both signed.
        if (v <= 0xFFFFull)
            return static_cast<double>(static_cast<int16_t>(static_cast<uint16_t>(v)));
        return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(v)));
    }
    // Only decimal forms: no hexadecimal floats, infinities or NaN.
    for (char c : t)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E'))
            throw RunTimeError(err::TypeMismatch);
    return readDecimal(t);
}

double toDouble(std::string_view text, std::string_view decimalSeparator)
{
    if (decimalSeparator.empty() || decimalSeparator == ".")
        return toDouble(text);
    std::string withPoint;
    while (!text.empty()) {
        if (text.starts_with(decimalSeparator)) {
            withPoint += '.';
            text.remove_prefix(decimalSeparator.size());
        } else {
            withPoint += text.front();
            text.remove_prefix(1);
        }
    }
    return toDouble(withPoint);
}

bool toBool(std::string_view text) { return toDouble(text) != 0.0; }

}  // namespace orvix
