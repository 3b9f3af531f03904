/*
 * Checks RunTimeError's numbers and texts, and the orvix conversions from doubles and texts to
 * integers, doubles and truth values. Rounding is half to even. A value that does not fit raises
 * error 6, and a text that is not a number raises 13. raisedError's result is compared with these
 * expected numbers. Texts are read with a point even under a decimal-comma locale, unless another
 * separator is passed.
 */
#include "common/Conversions.h"
#include "common/RunTimeError.h"
#include "tests/support/CommaLocale.h"
#include "tests/support/RaisedError.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using orvix::RunTimeError;

namespace {

using orvix::test::raisedError;

TEST(RunTimeError, CarriesNumberAndStandardText)
{
    const struct {
        int number;
        const char* text;
    } cases[] = {
        {5, "Invalid procedure call or argument"},
        {6, "Overflow"},
        {9, "Subscript out of range"},
        {11, "Division by zero"},
        {13, "Type mismatch"},
        {53, "File not found"},
        {91, "Object variable or With block variable not set"},
        {438, "Object doesn't support this property or method"},
        {453, "Can't find DLL entry point"},
    };
    for (const auto& c : cases) {
        // Given only a number, the error takes that number's standard text.
        RunTimeError e(c.number);
        EXPECT_EQ(e.number(), c.number);
        EXPECT_STREQ(e.what(), c.text);
    }
    RunTimeError own(1001, "Impossible to create the key");
    EXPECT_EQ(own.number(), 1001);
    EXPECT_STREQ(own.what(), "Impossible to create the key");
}

TEST(Conversions, DoublesRoundHalfToEven)
{
    const struct {
        double in;
        int32_t out;
    } cases[] = {{0.5, 0},         {1.5, 2},          {2.5, 2},    {-0.5, 0},        {-1.5, -2},
                 {-2.5, -2},       {2.4999, 2},       {2.5001, 3}, {-2040.5, -2040}, {-17992.500402, -17993},
                 {32767.4, 32767}, {-32768.5, -32768}};
    // Ties go to the even neighbour, 2.5 to 2 and -2.5 to -2; -17992.500402 is not a tie and goes
    // to -17993.
    for (const auto& c : cases) {
        EXPECT_EQ(orvix::toInt32(c.in), c.out) << c.in;
        EXPECT_EQ(orvix::toInt16(c.in), c.out) << c.in;
    }
}

TEST(Conversions, OutOfRangeIsOverflow)
{
    const double int16Bad[] = {32767.5,
                               32768.0,
                               -32768.6,
                               -40000.0,
                               std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity()};
    // 32767.5 rounds to 32768 and -32768.6 to -32769, both outside int16; NaN and infinity also
    // overflow.
    for (double v : int16Bad)
        EXPECT_EQ(raisedError([&] { orvix::toInt16(v); }), 6) << v;
    EXPECT_EQ(orvix::toInt32(2147483647.4), 2147483647);
    // -2147483648.5 rounds to the even -2147483648, which fits, while 2147483647.5 rounds to
    // 2147483648 and overflows.
    EXPECT_EQ(orvix::toInt32(-2147483648.5), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(raisedError([] { orvix::toInt32(2147483647.5); }), 6);
    EXPECT_EQ(raisedError([] { orvix::toInt32(-2147483649.0); }), 6);
}

TEST(Conversions, Texts)
{
    const struct {
        const char* in;
        int16_t out;
    } good[] = {{"1", 1},     {"  12 ", 12},  {"2.5", 2},   {"3.5", 4},   {"-7", -7},   {"+8", 8}, {"1e3", 1000},
                {"&H10", 16}, {"&HFFFF", -1}, {"&O17", 15}, {"True", -1}, {"false", 0}, {".5", 0}};
    // Texts use the same rounding, 2.5 to 2 and 3.5 to 4. &H and &O read hex and octal, &HFFFF
    // gives the 16-bit -1, and True reads -1.
    for (const auto& c : good)
        EXPECT_EQ(orvix::toInt16(std::string(c.in)), c.out) << c.in;

    const char* mismatch[] = {"",    "   ", "abc", "12abc", "1,5", "0x10", "nan", "inf", "&H",   "1 2",
                              "+-1", "-+1", "--1", "+",     "-",   ".",    "1e",  "1e+", "1.2.3"};
    for (const char* t : mismatch)
        EXPECT_EQ(raisedError([&] { orvix::toInt16(std::string(t)); }), 13) << '"' << t << '"';
    EXPECT_EQ(raisedError([] { orvix::toInt16(std::string("40000")); }), 6);
    EXPECT_EQ(raisedError([] { orvix::toDouble("1e999"); }), 6);
    EXPECT_EQ(raisedError([] { orvix::toDouble("-1e99999999999999999999"); }), 6);
    // A value too small to represent becomes 0 rather than an error.
    EXPECT_EQ(orvix::toDouble("1e-999"), 0.0);
    EXPECT_EQ(orvix::toDouble("-0.1e-99999999999999999999"), 0.0);
    EXPECT_EQ(orvix::toDouble(" +1.25E2 "), 125.0);
    EXPECT_EQ(orvix::toDouble("-.5e-1"), -0.05);
}

// QApplication sets the C library's locale from LANG; under one with a decimal comma the texts
// are still read with ".", or with the separator given.
TEST(Conversions, TextsAreReadTheSameUnderACommaLocale)
{
    orvix::test::CommaLocale comma;
    ASSERT_TRUE(comma.ok()) << "the locale de_DE.UTF-8 is missing: run scripts/install-deps.sh";
    EXPECT_EQ(orvix::toDouble("0.5"), 0.5);
    EXPECT_EQ(orvix::toDouble("-2.5e-3"), -0.0025);
    EXPECT_EQ(orvix::toInt16(std::string("1.4")), 1);
    // A comma is still refused when no separator is passed.
    EXPECT_EQ(raisedError([] { orvix::toDouble("0,5"); }), 13);

    const struct {
        const char* text;
        const char* separator;
        double value;
    } separated[] = {{"1,4", ",", 1.4}, {"-2,6", ",", -2.6}, {"2.6", ",", 2.6}, {"1e3", ",", 1000},
                     {"3'5", "'", 3.5}, {"0.25", ".", 0.25}, {"4", "", 4}};
    // With a separator given, both it and a point are read, as 2.6 with ',' shows; an empty
    // separator still reads an integer.
    for (const auto& c : separated)
        EXPECT_EQ(orvix::toDouble(c.text, c.separator), c.value) << c.text << " with " << c.separator;
    EXPECT_EQ(raisedError([] { orvix::toDouble("1,4", "."); }), 13);
    // Two separators in one text are a mismatch.
    EXPECT_EQ(raisedError([] { orvix::toDouble("1,4,5", ","); }), 13);
}

TEST(Conversions, TruthValues)
{
    // Words are read regardless of case, and both 1 and -1 count as true; true converts back to
    // -1.
    EXPECT_TRUE(orvix::toBool("True"));
    EXPECT_TRUE(orvix::toBool("TRUE"));
    EXPECT_TRUE(orvix::toBool("1"));
    EXPECT_TRUE(orvix::toBool("-1"));
    EXPECT_FALSE(orvix::toBool("False"));
    EXPECT_FALSE(orvix::toBool("0"));
    EXPECT_EQ(raisedError([] { orvix::toBool(""); }), 13);
    EXPECT_EQ(raisedError([] { orvix::toBool("yes"); }), 13);
    EXPECT_EQ(orvix::boolToInt16(true), -1);
    EXPECT_EQ(orvix::boolToInt16(false), 0);
}

}  // namespace
