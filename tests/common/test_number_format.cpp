#include "common/NumberFormat.h"
#include "tests/support/CommaLocale.h"

#include <gtest/gtest.h>

#include <limits>

using orvix::FormatGeneralNumber;

TEST(GeneralNumberFormat, WritesValuesAsTheClientExpects)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1.0, "1"},
        {-6.0, "-6"},
        {0.5, "0.5"},
        {-0.25, "-0.25"},
        {123.456, "123.456"},
        {1234567.0, "1234567"},  // no thousands separators
        {100.0, "100"},          // trailing zeros of a whole number stay
        {0.1 + 0.2, "0.3"},      // rounded to 15 significant digits
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {123456789.123456789, "123456789.123457"},
        {9.9999999999999999, "10"},  // rounding carries into the next digit
        {0.0001, "0.0001"},          // the smallest plain magnitude
        {0.00012345, "0.00012345"},
        {0.00009, "9E-05"},
        {1.5e-7, "1.5E-07"},
        {-1.5e-7, "-1.5E-07"},
        {1e-300, "1E-300"},
        {999999999999999.0, "999999999999999"},  // the largest plain magnitude
        {1e15, "1E+15"},
        {1.5e15, "1.5E+15"},
        {-2.5e20, "-2.5E+20"},
        {1.23456789012345678e20, "1.23456789012346E+20"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatGeneralNumber(c.value, "."), c.text) << "value " << c.value;
}

TEST(GeneralNumberFormat, UsesTheGivenDecimalSeparator)
{
    EXPECT_EQ(FormatGeneralNumber(-12.75, ","), "-12,75");
    EXPECT_EQ(FormatGeneralNumber(0.5, ","), "0,5");
    EXPECT_EQ(FormatGeneralNumber(2.5e-6, ","), "2,5E-06");
    EXPECT_EQ(FormatGeneralNumber(42.0, ","), "42");
}

// QApplication sets the C library's locale from LANG: the format must not follow it.
TEST(GeneralNumberFormat, WritesTheSameUnderACommaLocale)
{
    orvix::test::CommaLocale comma;
    ASSERT_TRUE(comma.ok()) << "the locale de_DE.UTF-8 is missing: run scripts/install-deps.sh";
    EXPECT_EQ(FormatGeneralNumber(3.25, "."), "3.25");
    EXPECT_EQ(FormatGeneralNumber(-1.5e-7, "."), "-1.5E-07");
    EXPECT_EQ(FormatGeneralNumber(1.23456789012345678e20, ","), "1,23456789012346E+20");
}
