#include "common/Conversions.h"

#include "common/RunTimeError.h"

#include <cctype>
#include <cerrno>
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
    const std::string s(t);
    // Only decimal forms: no hexadecimal floats, infinities or NaN of strtod.
    for (char c : s)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-' || c == 'e' ||
              c == 'E'))
            throw RunTimeError(err::TypeMismatch);
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size())
        throw RunTimeError(err::TypeMismatch);
    if (errno == ERANGE && std::isinf(v))
        throw RunTimeError(err::Overflow);
    return v;
}

bool toBool(std::string_view text)
{
    return toDouble(text) != 0.0;
}

}  // namespace orvix
