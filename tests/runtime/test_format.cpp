/*
 * Checks Format, FloatToStr, FloatToStrF, CurrToStr, CurrToStrF, FormatFloat and FormatCurr
 * against exact expected strings. The fixture resets the global FormatSettings before and after
 * each test, because some tests change separators and currency layouts and later tests rely on the
 * defaults.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/runtime/SysUtils.h"

using namespace plat;

namespace {

class FormatTest : public ::testing::Test {
protected:
    void SetUp() override { ResetFormatSettings(); }
    void TearDown() override { ResetFormatSettings(); }
};

} // namespace

TEST_F(FormatTest, integersHexAndStrings) {
    // Precision pads digits without counting the sign, so -7 with %.3d gives "-007".
    EXPECT_EQ(Format("%d|%5d|%-5d|%.3d|%.3d", {42, 42, 42, 7, -7}), "42|   42|42   |007|-007");
    EXPECT_EQ(Format("%10.10d", {1234}), "0000001234");
    EXPECT_EQ(Format("%x %.4x %X", {255, 255, 255}), "FF 00FF FF");
    // The hex width follows the argument type: an int -1 gives 8 digits, an Int64 -1 gives 16.
    EXPECT_EQ(Format("%x", {-1}), "FFFFFFFF");
    EXPECT_EQ(Format("%x", {Int64(-1)}), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(Format("%u", {-1}), "4294967295");
    EXPECT_EQ(Format("%d", {Int64(INT64_MIN)}), "-9223372036854775808");
    EXPECT_EQ(Format("%d", {UInt64(18446744073709551615ull)}), "18446744073709551615");
    EXPECT_EQ(Format("%s-%s-%s", {"a", String("b"), u"c" + WideString()}), "a-b-c");
    EXPECT_EQ(Format("[%6s][%-6s][%.2s]", {"abc", "abc", "abc"}), "[   abc][abc   ][ab]");
    // Width and precision count whole multibyte characters rather than bytes, as the single space
    // of padding shows.
    EXPECT_EQ(Format("[%4s][%.1s]", {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t"}), "[ \xC3\xA9t\xC3\xA9][\xC3\xA9]");
    EXPECT_EQ(Format("100%%", {}), "100%");
}

TEST_F(FormatTest, indexStarAndPointer) {
    // A plain specifier takes the argument after the last one used. After %0:s the next %s takes
    // index 1, giving "b a b".
    EXPECT_EQ(Format("%1:s %0:s %s", {"a", "b", "c"}), "b a b");
    // Each * consumes an argument: 4 and 7 give "   7", 3 and 8 give "8  ", and 1 with 2.25 gives
    // "2.3".
    EXPECT_EQ(Format("%*d|%-*d|%.*f", {4, 7, 3, 8, 1, 2.25}), "   7|8  |2.3");
    // %p always prints 16 hex digits, and a width pads on the right when '-' is given.
    EXPECT_EQ(Format("%p", {static_cast<const void*>(nullptr)}), "0000000000000000");
    EXPECT_EQ(
        Format("%p|%-18p|", {reinterpret_cast<const void*>(0xABCDEF), reinterpret_cast<const void*>(0x1)}),
        "0000000000ABCDEF|0000000000000001  |");
}

TEST_F(FormatTest, mismatchedOrMalformedSpecifiersRaise) {
    // Each format fails against a string argument, whether through a type mismatch, a missing
    // conversion or a missing * argument.
    const char* bad[] = {"%d", "%f", "%x", "%p", "%", "%5", "%q", "%.*d"};
    for (const char* f : bad)
        EXPECT_THROW(Format(f, {"x"}), EConvertError) << f;
    EXPECT_THROW(Format("%d", {1.5}), EConvertError);
    EXPECT_THROW(Format("%f", {1}), EConvertError);
    EXPECT_THROW(Format("%s", {true}), EConvertError);
    EXPECT_THROW(Format("%d %d", {1}), EConvertError);
    EXPECT_THROW(Format("%999999999d", {1}), EConvertError);
    try {
        Format("%d", {"x"});
    } catch (const EConvertError& e) {
        // The message quotes the offending format.
        EXPECT_EQ(e.Message(), "Format '%d' invalid or incompatible with argument");
    }
}

TEST_F(FormatTest, floats) {
    struct Case {
        const char* fmt;
        Extended v;
        const char* expected;
    } cases[] = {
        {"%g", 1e20, "1E20"},
        {"%g", 0.1 + 0.2, "0.3"},
        {"%g", 1234567.5, "1234567.5"},
        {"%g", 1.5e-10, "1.5E-10"},
        {"%g", 0.0001, "0.0001"},
        {"%g", 0.00001, "1E-5"},
        {"%g", 123456789012345.0, "123456789012345"},
        {"%g", 1e15, "1E15"},
        {"%g", -2.5, "-2.5"},
        {"%g", 0.0, "0"},
        {"%g", -0.0, "0"},
        {"%.3g", 1234.5, "1.23E3"},
        {"%f", 2.5, "2.50"},
        {"%.0f", 2.5, "3"},
        {"%.1f", -0.04, "0.0"},
        {"%.2f", 1e20, "1E20"},
        {"%.2f", 1e17, "100000000000000000.00"},
        {"%e", 1234.5, "1.23450000000000E+003"},
        {"%.3e", -1234.5, "-1.23E+003"},
        {"%.0n", 1234567.0, "1,234,567"},
        {"%n", -1234567.891, "-1,234,567.89"},
        {"%m", 1234.5, "$1,234.50"},
        {"%m", -1234.5, "($1,234.50)"},
        {"%8.2f", 3.14159, "    3.14"},
        {"%g", NAN, "NAN"},
        {"%g", -INFINITY, "-INF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format(c.fmt, {c.v}), c.expected) << c.fmt << " " << double(c.v);
    // Raw currency units carry four implied decimals, so 12345 is 1.2345 and -5 is -0.0005. The
    // latter rounds to "$0.00", without the negative layout.
    EXPECT_EQ(Format("%f %m", {Currency::FromRaw(12345), Currency::FromRaw(-5)}), "1.23 $0.00");
}

TEST_F(FormatTest, floatToStrAndFloatToStrF) {
    EXPECT_EQ(FloatToStr(0.1 + 0.2), "0.3");
    // FloatToStr keeps 15 significant digits, so 1/3 gives 0.333333333333333.
    EXPECT_EQ(FloatToStr(1.0 / 3), "0.333333333333333");
    EXPECT_EQ(FloatToStr(2.0 / 3), "0.666666666666667");
    EXPECT_EQ(FloatToStr(100), "100");
    EXPECT_EQ(FloatToStr(1e100), "1E100");
    EXPECT_EQ(FloatToStr(-1.5e-300), "-1.5E-300");
    EXPECT_EQ(FloatToStr(INFINITY), "INF");
    // The ffExponent precision counts significant digits and the last argument sets the exponent
    // digits: 1234.5 at 4 digits gives "1.235E+03".
    EXPECT_EQ(FloatToStrF(1234.5, TFloatFormat::ffExponent, 4, 2), "1.235E+03");
    // Precision 3 rounds to 1.23, and the 5 requested decimals are then padded with zeros.
    EXPECT_EQ(FloatToStrF(1.23456789, TFloatFormat::ffFixed, 3, 5), "1.23000");
    EXPECT_EQ(FloatToStrF(1234567.891, TFloatFormat::ffNumber, 15, 1), "1,234,567.9");
    EXPECT_EQ(FloatToStrF(1e20, TFloatFormat::ffFixed, 15, 2), "1E20");
    EXPECT_EQ(FloatToStrF(0, TFloatFormat::ffExponent, 3, 2), "0.00E+00");
    // The separators come from FormatSettings, which the fixture restores afterwards.
    FormatSettings.DecimalSeparator = ',';
    FormatSettings.ThousandSeparator = '.';
    EXPECT_EQ(FloatToStr(2.5), "2,5");
    EXPECT_EQ(FloatToStrF(1234.5, TFloatFormat::ffNumber, 15, 2), "1.234,50");
}

TEST_F(FormatTest, currencyFormatsFollowTheSettings) {
    FormatSettings.CurrencyString = "EUR";
    // Each NegCurrFormat value from 0 to 15 selects one layout of sign, symbol and space; raw
    // -15000 is -1.5.
    const char* negative[16] = {"(EUR1.50)", "-EUR1.50",  "EUR-1.50",   "EUR1.50-",  "(1.50EUR)", "-1.50EUR",
                                "1.50-EUR",  "1.50EUR-",  "-1.50 EUR",  "-EUR 1.50", "1.50 EUR-", "EUR 1.50-",
                                "EUR -1.50", "1.50- EUR", "(EUR 1.50)", "(1.50 EUR)"};
    for (int i = 0; i < 16; ++i) {
        FormatSettings.NegCurrFormat = static_cast<Byte>(i);
        EXPECT_EQ(CurrToStrF(Currency::FromRaw(-15000), TFloatFormat::ffCurrency, 2), negative[i]) << i;
    }
    const char* positive[4] = {"EUR1.50", "1.50EUR", "EUR 1.50", "1.50 EUR"};
    for (int i = 0; i < 4; ++i) {
        FormatSettings.CurrencyFormat = static_cast<Byte>(i);
        EXPECT_EQ(CurrToStrF(Currency::FromRaw(15000), TFloatFormat::ffCurrency, 2), positive[i]) << i;
    }
    // The Int64 extremes print all four implied decimals exactly.
    EXPECT_EQ(CurrToStr(Currency::FromRaw(INT64_MAX)), "922337203685477.5807");
    EXPECT_EQ(CurrToStr(Currency::FromRaw(INT64_MIN)), "-922337203685477.5808");
    EXPECT_EQ(CurrToStr(Currency::FromRaw(15000)), "1.5");
}

TEST_F(FormatTest, formatFloatPatterns) {
    // The platform's documented table: rows of patterns, columns 1234, -1234, 0.5, 0.
    struct Row {
        const char* fmt;
        const char* r[4];
    } rows[] = {
        {"", {"1234", "-1234", "0.5", "0"}},
        {"0", {"1234", "-1234", "1", "0"}},
        {"0.00", {"1234.00", "-1234.00", "0.50", "0.00"}},
        {"#.##", {"1234", "-1234", ".5", ""}},
        {"#,##0.00", {"1,234.00", "-1,234.00", "0.50", "0.00"}},
        {"#,##0.00;(#,##0.00)", {"1,234.00", "(1,234.00)", "0.50", "0.00"}},
        {"#,##0.00;;Zero", {"1,234.00", "-1,234.00", "0.50", "Zero"}},
        {"0.000E+00", {"1.234E+03", "-1.234E+03", "5.000E-01", "0.000E+00"}},
        {"#.###E-0", {"1.234E3", "-1.234E3", "5E-1", "0E0"}},
        {"#,##0.00;(#,##0.00);\"zero\"", {"1,234.00", "(1,234.00)", "0.50", "zero"}},
    };
    const Extended values[4] = {1234, -1234, 0.5, 0};
    for (const auto& row : rows)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(FormatFloat(row.fmt, values[i]), row.r[i]) << row.fmt << " " << i;
}

TEST_F(FormatTest, formatFloatRoundingAndLiterals) {
    struct Case {
        const char* fmt;
        Extended v;
        const char* expected;
    } cases[] = {
        {"0", 2.5, "3"},
        {"0", -2.5, "-3"},
        {"0", 3.5, "4"},
        {"0.00", 0.125, "0.13"},
        {"0.00", 2.675, "2.67"}, // the stored double lies below the half
        {"0.00", 0.995, "0.99"},
        {"0.00", 9.995L, "10.00"},
        {"0.00", 1.0 / 3, "0.33"},
        {"0.00E+00", 12345.678, "1.23E+04"},
        {"0.0e-000", 0.00012345, "1.2e-004"},
        {"00000", 42, "00042"},
        {"#,##0", 1234567890123.0, "1,234,567,890,123"},
        {"0.0", -0.04, "0.0"},
        {"0.0;(0.0);\"nil\"", -0.04, "nil"},
        {"\"$\"#,##0.00", 1234.5, "$1,234.50"},
        {"'it''s' 0", 5, "its 5"},
        {"0 \"km\"", 12.4, "12 km"},
        {"00-00", 1234, "12-34"},
        {"#", 0, ""},
        {"0.##", 1, "1"},
        {"0.0#", 1.256, "1.26"},
        {"0", 1e25, "1E25"},
        {"0.00;", -1.5, "-1.50"},
        {"0.00;(0.00);", 0, "0.00"},
        {"0.00;;", -1, "-1.00"},
        {";0.00", 1.5, "1.5"},
        {"\"unterminated 0", 7, "unterminated 0"},
        {"0E+", 5, "5E+0"},
        {"0.00", NAN, "NAN"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloat(c.fmt, c.v), c.expected) << c.fmt << " " << double(c.v);
    EXPECT_EQ(FormatCurr("#,##0.00", Currency::FromRaw(-12345678)), "-1,234.57");
    EXPECT_EQ(FormatCurr("0.0000", Currency::FromRaw(INT64_MAX)), "922337203685477.5807");
    // Raw 26750 is exactly 2.675, so it rounds up to 2.68, unlike the double 2.675 above.
    EXPECT_EQ(FormatCurr("0.00", Currency::FromRaw(26750)), "2.68") << "currency is exact";
}

TEST_F(FormatTest, formatFloatSurvivesAnyPattern) {
    // Every short pattern over the special characters formats without fault.
    const char alphabet[] = "0#.,;E+-e\"'x%";
    // The size minus one excludes the terminator, giving 13 characters and 13^3 = 2197 patterns,
    // each tried with four values.
    const int n = sizeof alphabet - 1;
    String p;
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b)
            for (int c = 0; c < n; ++c) {
                p = {alphabet[a], alphabet[b], alphabet[c]};
                for (Extended v : {0.0L, -1.5L, 123456.789L, 1e30L})
                    (void)FormatFloat(p, v);
            }
    SUCCEED();
}
