// Integer and real-number texts as the user types them, and real numbers as
// the program shows them.
#include "base/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "base/errors.h"

namespace {

// Pins the integer text rules: leading blanks only, an optional sign, then decimal digits or hex
// marked by '$', 'x', 'X', '0x' or '0X'. A trailing blank, comma, point or exponent fails. Hex up
// to 32 bits wraps into the signed range, so $FFFFFFFF reads as -1, while $100000000 needs 33 bits
// and fails, as does any decimal outside -2147483648 to 2147483647.
TEST(ParseIntegerText, AcceptsDecimalAndHexadecimalTextsOnly) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> expected;  // nothing: the text fails
    };
    const Case cases[] = {
        {"48000", 48000},
        {"$BB80", 48000},
        {" 48000", 48000},
        {"   $bb80", 48000},
        {"0x0", 0},
        {"x1F", 31},
        {"X1f", 31},
        {"0X1F", 31},
        {"-5", -5},
        {"+5", 5},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"$7FFFFFFF", 2147483647},
        {"$FFFFFFFF", -1},  // 32 bits read as signed
        {"48000 ", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"$100000000", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"1x", std::nullopt},
        {"$", std::nullopt},
        {"- 5", std::nullopt},
        {"5.0", std::nullopt},
        {"1e3", std::nullopt},
        {"$G0", std::nullopt},
        {"48,000", std::nullopt},
    };
    for (const Case& c : cases) {
        // Names the row's text, so a failed expectation in the loop shows which case broke.
        SCOPED_TRACE(std::string("text '") + c.text + "'");
        if (c.expected) {
            EXPECT_EQ(ParseIntegerText(c.text), *c.expected);
        } else {
            // A rejected text must throw SondrelError whose message quotes the text exactly as
            // given, blanks included. ADD_FAILURE fires if nothing is thrown; an exception of
            // another type escapes the loop and fails the whole test.
            try {
                ParseIntegerText(c.text);
                ADD_FAILURE() << "accepted";
            } catch (const SondrelError& error) {
                EXPECT_STREQ(error.what(), (std::string("'") + c.text + "' is not a valid integer value").c_str());
            }
        }
    }
}

// Real texts, unlike integers, may carry blanks on both sides. The point is the only decimal mark,
// so a comma fails. Words such as inf and nan, and hex, are refused. Overflow beyond a double
// fails, while underflow quietly gives 0.
TEST(ParseRealText, AcceptsDecimalAndExponentFormsWithAPoint) {
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"90", 90.0},
        {" 90 ", 90.0},
        {"9e1", 90.0},
        {"9E+1", 90.0},
        {"900e-1", 90.0},
        {"23.976", 23.976},
        {"-2.5", -2.5},
        {"+0.25", 0.25},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e308", 1e308},
        {"1e-400", 0.0},  // underflow passes silently
        {"90,5", std::nullopt},
        {"23,976", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"1e309", std::nullopt},  // beyond the range of a double
        {"-1e309", std::nullopt},
        {"1e", std::nullopt},
        {"e5", std::nullopt},
        {".", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1 2", std::nullopt},
        {"90%", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"0x10", std::nullopt},
        {"- 5", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("text '") + c.text + "'");
        if (c.expected) {
            // An exact compare, so the parser must round each text to the same double the compiler
            // gives the literal.
            EXPECT_EQ(ParseRealText(c.text), *c.expected);
        } else {
            try {
                ParseRealText(c.text);
                ADD_FAILURE() << "accepted";
            } catch (const SondrelError& error) {
                EXPECT_STREQ(error.what(),
                             (std::string("'") + c.text + "' is not a valid floating point value").c_str());
            }
        }
    }
}

// Fifteen significant digits, then trailing zeros and a bare point are dropped. For example 48000
// * 0.25 * 25 / 11025 = 27.21088435374149..., which shows as 27.2108843537415; 1.0 / 3.0 shows
// fifteen threes; 24 * 0.25 shows as 6, not 6.00000000000000.
TEST(RealToText, FifteenSignificantDigitsWithoutTrailingZeros) {
    struct Case {
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {25 * 0.25, "6.25"},          {24 * 0.25, "6"}, {48000 * 0.25 * 25 / 11025, "27.2108843537415"},
        {23.976, "23.976"},           {0.0, "0"},       {-0.5, "-0.5"},
        {0.1 + 0.2, "0.3"},  // 0.30000000000000004 at 17 digits
        {1234567.125, "1234567.125"}, {100.0, "100"},   {1.0 / 3.0, "0.333333333333333"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(RealToText(c.value), c.expected);
    }
}

// Integers show as plain decimal digits with a leading minus and no grouping.
TEST(IntegerToText, PlainDecimalDigits) {
    EXPECT_EQ(IntegerToText(44100), "44100");
    EXPECT_EQ(IntegerToText(0), "0");
    EXPECT_EQ(IntegerToText(-176400), "-176400");
}

}  // namespace
