/*
 * Checks FormatFixedNumber against patterns built from '#', '0' and '.'. Each table case gives a
 * value, a pattern and the exact text expected with "." as the separator. Further tests cover
 * other separators, NaN and infinities, patterns with very many decimals on the largest double, a
 * rejected pattern, and repeated cases while a comma locale is active.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "common/FixedNumberFormat.h"
#include "common/RunTimeError.h"
#include "tests/support/CommaLocale.h"

namespace orvix {
namespace {

// One table row: the value, the pattern handed to FormatFixedNumber and the exact text it must
// return.
struct Case {
    double value;
    const char* pattern;
    const char* expected;
};

TEST(FixedNumberFormat, WritesTheDisplayFormats)
{
    // "#." drops the leading zero that "#0." writes, and "#00" pads to two integer digits. Exact
    // halves round away from zero (0.125 gives 0.13, 2.5 gives 3). A value that rounds to zero
    // loses its minus sign: -0.0004 gives "0.000".
    const Case cases[] = {
        {0.25, "#.000", ".250"},
        {-0.25, "#.000", "-.250"},
        {0.25, "#0.000", "0.250"},
        {-0.25, "#0.000", "-0.250"},
        {0, "#.000", ".000"},
        {0, "#0.000", "0.000"},
        {1234.5678, "#.000", "1234.568"},
        {-1234.5678, "#0.000", "-1234.568"},
        {5.3, "#00.0", "05.3"},
        {21, "#00.0", "21.0"},
        {123.45, "#00.0", "123.5"},
        {0.0005, "#0.000", "0.001"},
        {0.00049, "#0.000", "0.000"},
        {-0.0004, "#0.000", "0.000"},
        {9.9996, "#0.000", "10.000"},
        {0.9996, "#.000", "1.000"},
        {0.125, "#0.00", "0.13"},
        {-0.125, "#0.00", "-0.13"},
        {2.5, "#0", "3"},
        {1e20, "#0.0", "100000000000000000000.0"},
    };
    // Streaming the value and the pattern labels whichever case fails.
    for (const auto& c : cases)
        EXPECT_EQ(FormatFixedNumber(c.value, c.pattern, "."), c.expected) << c.value << " " << c.pattern;
}

TEST(FixedNumberFormat, UsesTheGivenSeparatorAndWritesSpecialValues)
{
    EXPECT_EQ(FormatFixedNumber(-1.5, "#0.000", ","), "-1,500");
    EXPECT_EQ(FormatFixedNumber(std::nan(""), "#0.000", "."), "NaN");
    EXPECT_EQ(FormatFixedNumber(-HUGE_VAL, "#0.000", "."), "-Inf");
    // More decimals than the usual patterns, on the largest double.
    const std::string decimals(120, '0');
    // The first zero of `decimals` becomes the 5, so the expected text is "0.5" followed by 119
    // zeros.
    EXPECT_EQ(FormatFixedNumber(0.5, "#0." + decimals, "."), "0.5" + decimals.substr(1));
    // Only the minus and DBL_MAX's first 17 significant digits are compared.
    EXPECT_EQ(FormatFixedNumber(-DBL_MAX, "#." + decimals, ",").substr(0, 18), "-17976931348623157");
    // One character for the minus, 309 integer digits of DBL_MAX, then the separator and one
    // decimal: 312 in all.
    EXPECT_EQ(FormatFixedNumber(-DBL_MAX, "#.0", ",").size(), size_t(1 + 309 + 2));
}

// QApplication sets the C library's locale from LANG: the formats must not follow it.
TEST(FixedNumberFormat, WritesTheSameUnderACommaLocale)
{
    // The locale stays active until `comma` is destroyed at the end of the test; ok() false stops
    // the test with the hint.
    test::CommaLocale comma;
    ASSERT_TRUE(comma.ok()) << "the locale de_DE.UTF-8 is missing: run scripts/install-deps.sh";
    // The separator comes only from the third argument, so "." and "," both come out as passed.
    EXPECT_EQ(FormatFixedNumber(-537.94972073750046, "#0.000", "."), "-537.950");
    EXPECT_EQ(FormatFixedNumber(-537.94972073750046, "#0.000", ","), "-537,950");
    EXPECT_EQ(FormatFixedNumber(0.0125, "#.000", ","), ",013");
    EXPECT_EQ(FormatFixedNumber(21, "#00.0", "."), "21.0");
}

TEST(FixedNumberFormat, RefusesPatternsItDoesNotKnow)
{
    // FAIL() is reached only when no exception is thrown; the RunTimeError caught must carry
    // number 5.
    try {
        FormatFixedNumber(1, "#,##0.00", ".");
        FAIL();
    } catch (const RunTimeError& e) {
        EXPECT_EQ(e.number(), 5);
    }
}

}  // namespace
}  // namespace orvix
