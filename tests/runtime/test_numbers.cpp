/*
 * Checks the numeric runtime: Round and Trunc into Int64 with range errors, MulDiv, powers and
 * logarithms with their exception types, and checked unsigned multiplication. It also covers the
 * 10-byte extended encoding, fixed-point Currency arithmetic, FormatSettings loaded from the C
 * locale, invariant float text and the text transcoder. The fixture resets the global
 * FormatSettings before and after each test because some tests overwrite separators. The
 * InvariantText tests use no fixture and reset the settings themselves.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/runtime/SysUtils.h"

using namespace plat;

namespace {

class NumbersTest : public ::testing::Test {
protected:
    void SetUp() override { ResetFormatSettings(); }
    void TearDown() override { ResetFormatSettings(); }
};

} // namespace

// Round sends exact halves to the even neighbour (2.5 to 2, 3.5 to 4, -0.5 to 0), while Trunc
// drops the fraction toward zero (-1.7 to -1).
TEST_F(NumbersTest, roundHalvesToEvenTruncTowardZero) {
    struct Case {
        Extended v;
        Int64 round, trunc;
    } cases[] = {{2.5, 2, 2},
                 {3.5, 4, 3},
                 {-2.5, -2, -2},
                 {-3.5, -4, -3},
                 {2.4999, 2, 2},
                 {2.5001, 3, 2},
                 {-0.5, 0, 0},
                 {0.5, 0, 0},
                 {1.5, 2, 1},
                 {-1.7, -2, -1},
                 {9223372036854775807.0L, INT64_MAX, INT64_MAX},
                 {-9223372036854775808.0L, INT64_MIN, INT64_MIN}};
    for (const auto& c : cases) {
        EXPECT_EQ(Round(c.v), c.round) << double(c.v);
        EXPECT_EQ(Trunc(c.v), c.trunc) << double(c.v);
    }
    // One past INT64_MAX, a value below INT64_MIN, a huge magnitude, NaN and infinities all throw
    // EInvalidOp rather than wrapping.
    for (Extended bad :
         {9223372036854775808.0L, -9223372036854777856.0L, 1e30L, (Extended)NAN, (Extended)INFINITY}) {
        EXPECT_THROW(Round(bad), EInvalidOp) << double(bad);
        EXPECT_THROW(Trunc(bad), EInvalidOp) << double(bad);
    }
    // Frac keeps the sign of its argument, and Int truncates toward zero.
    EXPECT_EQ(Frac(-2.75L), -0.75L);
    EXPECT_EQ(Int(-2.75L), -2.0L);
}

// MulDiv gives n * num / den with halves rounded away from zero; a zero divisor or a quotient
// outside Integer yields -1 instead of throwing.
TEST_F(NumbersTest, mulDivRoundsAndReportsZeroDivisor) {
    struct Case {
        Integer n, num, den, expected;
    } cases[] = {
        {10, 3, 4, 8},   // 7.5 rounds away from zero
        {-10, 3, 4, -8}, // -7.5
        {10, -3, 4, -8},
        {7, 1, 3, 2}, // 2.33
        {8, 1, 3, 3}, // 2.67
        {1, 1, 2, 1},
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}, // the product needs 64 bits
        {100000, 100000, 10, 1000000000},
        {5, 7, 0, -1},
        {INT32_MAX, 2, 1, -1}, // result does not fit
    };
    for (const auto& c : cases)
        EXPECT_EQ(MulDiv(c.n, c.num, c.den), c.expected) << c.n << "*" << c.num << "/" << c.den;
}

TEST_F(NumbersTest, powersAndLogarithms) {
    EXPECT_EQ(Power(2, 10), 1024);
    EXPECT_EQ(Power(-2, 3), -8);
    // Power(0, 0) is 1. Zero to a negative power, a negative base with a fractional exponent and
    // an overflowing result each raise a distinct exception type.
    EXPECT_EQ(Power(0, 0), 1);
    EXPECT_EQ(Power(0, 2), 0);
    EXPECT_NEAR(static_cast<double>(Power(2, 0.5)), std::sqrt(2.0), 1e-15);
    EXPECT_EQ(IntPower(2, -2), 0.25L);
    EXPECT_THROW(Power(-8, 1.0 / 3), EInvalidOp);
    EXPECT_THROW(Power(0, -1), EZeroDivide);
    EXPECT_THROW(Power(10, 1e6), EOverflow);
    EXPECT_NEAR(static_cast<double>(Ln(std::exp(1.0L))), 1.0, 1e-15);
    EXPECT_NEAR(static_cast<double>(LogN(2, 1024)), 10.0, 1e-15);
    EXPECT_NEAR(static_cast<double>(Log10(1000)), 3.0, 1e-15);
    EXPECT_THROW(Ln(-1), EInvalidOp);
    EXPECT_THROW(Ln(0), EZeroDivide);
    // A base of 1, whose logarithm is zero, raises EZeroDivide.
    EXPECT_THROW(LogN(1, 5), EZeroDivide);
    EXPECT_TRUE(IsNan(NAN));
    EXPECT_TRUE(IsInfinite(-INFINITY));
    EXPECT_FALSE(IsInfinite(DBL_MAX));

    UInt64 p = 0;
    // Worked: 2^32 * (2^32 - 1) = 2^64 - 2^32, which fits and equals ~0 - (2^32 - 1); 2^32 * 2^32
    // = 2^64 does not fit, so the call returns false.
    EXPECT_TRUE(CheckedMulU64(UInt64(1) << 32, (UInt64(1) << 32) - 1, p));
    EXPECT_EQ(p, ~UInt64(0) - ((UInt64(1) << 32) - 1));
    EXPECT_FALSE(CheckedMulU64(UInt64(1) << 32, UInt64(1) << 32, p));
}

TEST_F(NumbersTest, extendedTenBytesRoundTrip) {
    const Extended values[] = {0.0L,
                               -0.0L,
                               1.0L,
                               -1.5L,
                               0.1L,
                               1.0L / 3,
                               LDBL_MAX,
                               LDBL_MIN,
                               LDBL_TRUE_MIN,
                               -LDBL_TRUE_MIN * 7,
                               1e4000L,
                               (Extended)INFINITY,
                               -(Extended)INFINITY};
    // Each value, including signed zeros, denormals, the extremes and the infinities, must come
    // back bit for bit; only the 10 bytes the encoding covers are compared, so padding in the long
    // double is ignored.
    for (Extended v : values) {
        Byte b[10];
        ExtendedToBytes(v, b);
        Extended back = BytesToExtended(b);
        EXPECT_EQ(std::memcmp(&back, &v, 10), 0) << double(v);
        EXPECT_EQ(std::signbit(back), std::signbit(v));
    }
    // 1.0: mantissa with the explicit integer bit, biased exponent 16383.
    Byte one[10];
    ExtendedToBytes(1.0L, one);
    // Eight mantissa bytes come low byte first, ending in 0x80 for the integer bit, followed by
    // the exponent 16383 = 0x3FFF, also low byte first.
    const Byte expected[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
    EXPECT_EQ(std::memcmp(one, expected, 10), 0);
    EXPECT_EQ(Extended10::From(-2.5L).Value(), -2.5L);
    Byte nan[10];
    ExtendedToBytes(NAN, nan);
    // NaN payloads are not compared; a NaN only has to read back as NaN.
    EXPECT_TRUE(std::isnan(BytesToExtended(nan)));
    // An unnormal (integer bit clear, exponent set) is damaged data and reads as NaN.
    const Byte unnormal[10] = {0, 0, 0, 0, 0, 0, 0, 0x40, 0xFF, 0x3F};
    EXPECT_TRUE(std::isnan(BytesToExtended(unnormal)));
}

TEST_F(NumbersTest, currencyArithmetic) {
    // Raw holds the value times 10000, so a is 1.5 and b is -0.25.
    const Currency a = Currency::FromRaw(15000), b = Currency::FromRaw(-2500); // 1.5, -0.25
    EXPECT_EQ((a + b).Raw, 12500);
    EXPECT_EQ((a - b).Raw, 17500);
    EXPECT_EQ((-a).Raw, -15000);
    // Products and quotients are rescaled: 1.5 * -0.25 = -0.375 gives raw -3750, 1.5 / -0.25 = -6
    // gives -60000, and 1 / 3 gives 3333.
    EXPECT_EQ((a * b).Raw, -3750);
    EXPECT_EQ((a / b).Raw, -60000);
    EXPECT_EQ((Currency::FromRaw(1) * Currency::FromRaw(5000)).Raw, 0) << "0.00005 to even";
    EXPECT_EQ((Currency::FromRaw(3) * Currency::FromRaw(5000)).Raw, 2) << "0.00015 to even";
    EXPECT_EQ((Currency::FromRaw(10000) / Currency::FromRaw(30000)).Raw, 3333);
    EXPECT_EQ((a * Int64(3)).Raw, 45000);
    EXPECT_EQ((a / Int64(4)).Raw, 3750);
    Currency c = a;
    c += a;
    c -= b;
    // Traced: c = 1.5 + 1.5 - (-0.25) = 3.25.
    EXPECT_EQ(c.Raw, 32500);
    EXPECT_TRUE(b < a);
    EXPECT_THROW(Currency::FromRaw(INT64_MAX) + Currency::FromRaw(1), EOverflow);
    EXPECT_THROW(-Currency::FromRaw(INT64_MIN), EOverflow);
    // 10^15 scaled by 10000 is 10^19, beyond INT64_MAX, so FromInt overflows.
    EXPECT_THROW(Currency::FromInt(1000000000000000LL), EOverflow);
    EXPECT_THROW(a / Currency(), EZeroDivide);
    EXPECT_EQ(Currency::FromInt(-3).Raw, -30000);
    // FromDouble rounds to four decimals: 1.23456789 becomes 1.2346.
    EXPECT_EQ(Currency::FromDouble(1.23456789).Raw, 12346);
    EXPECT_EQ(Currency::FromDouble(-2.5).ToDouble(), -2.5);
    EXPECT_THROW(Currency::FromDouble(1e300), EConvertError);
    EXPECT_THROW(Currency::FromDouble(NAN), EConvertError);
}

TEST_F(NumbersTest, systemSettingsComeFromTheLocale) {
    const char* saved = std::getenv("LC_ALL");
    // Copied because a later setenv may invalidate the pointer getenv returned.
    String keep = saved ? saved : "";
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    // Needs the German locale installed on the machine; the separators, names and formats are all
    // read from it.
    LoadSystemFormatSettings();
    EXPECT_EQ(FormatSettings.DecimalSeparator, ',');
    EXPECT_EQ(FormatSettings.ThousandSeparator, '.');
    EXPECT_EQ(FormatSettings.CurrencyString, "\xE2\x82\xAC");
    EXPECT_EQ(FormatSettings.CurrencyFormat, 3) << "1 EUR";
    EXPECT_EQ(FormatSettings.LongMonthNames[2], "M\xC3\xA4rz");
    EXPECT_EQ(FormatSettings.LongDayNames[0], "Sonntag");
    EXPECT_EQ(FormatSettings.DateSeparator, '.');
    EXPECT_EQ(FormatSettings.ShortDateFormat, "dd.mm.yy");
    EXPECT_EQ(FormatSettings.ShortTimeFormat, "hh:nn");
    // ffNumber with two digits groups thousands using the separators just loaded.
    EXPECT_EQ(FloatToStrF(1234.5, TFloatFormat::ffNumber, 15, 2), "1.234,50");

    ::setenv("LC_ALL", "C", 1);
    LoadSystemFormatSettings();
    EXPECT_EQ(FormatSettings.DecimalSeparator, '.');
    EXPECT_EQ(FormatSettings.LongMonthNames[0], "January");
    // LC_ALL is restored or removed so later tests see the environment they started with; the
    // fixture's TearDown restores FormatSettings.
    if (saved)
        ::setenv("LC_ALL", keep.c_str(), 1);
    else
        ::unsetenv("LC_ALL");
}

// ---------------------------------------------------------------- invariant numbers and encodings
#include "platform/runtime/Transcode.h"

namespace {

// Separators are set to the comma style first to show FloatToStrInvariant ignores them. It writes
// the shortest digits that read back to the same double, so 123456789012345678, which a double
// cannot hold exactly, prints as 123456789012345680. Non-finite values use fixed spellings and are
// not checked against strtod.
TEST(InvariantText, FloatToStrInvariantReadsBackExactlyUnderAnySeparator) {
    FormatSettings.DecimalSeparator = ',';
    FormatSettings.ThousandSeparator = '.';
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, const char*> cases[] = {
        {1234.5, "1234.5"}, {0.1, "0.1"}, {0.30000000000000004, "0.30000000000000004"}, {-0.0, "-0"},
        {1e20, "1e+20"}, {-1e-7, "-1e-07"}, {5e-324, "5e-324"}, {inf, "INF"}, {-inf, "-INF"},
        {std::nan(""), "NaN"}, {123456789012345678.0, "123456789012345680"}};
    for (const auto& [v, text] : cases) {
        EXPECT_EQ(FloatToStrInvariant(v), text);
        if (std::isfinite(v)) EXPECT_EQ(std::strtod(text, nullptr), v) << text;
    }
    // Plain TEST has no fixture, so the global settings are reset here.
    ResetFormatSettings();
}

TEST(InvariantText, TranscoderEscapesWhatTheEncodingCannotHold) {
    String out;
    TTextTranscoder cp1252("windows-1252");
    cp1252.Convert("\xC3\xA9 \xCE\xA9 \xE2\x82\xAC \xFF", out); // é Ω € and a stray byte
    // A character the target code page cannot hold becomes a decimal numeric character reference,
    // and an ill-formed byte becomes one for 65533, the replacement character.
    EXPECT_EQ(out, "\xE9 &#937; \x80 &#65533;");
    EXPECT_FALSE(cp1252.IsUtf8());
    // A byte-order mark once, in front of the first piece only.
    TTextTranscoder utf16("UTF-16");
    out.clear();
    utf16.Convert("a", out);
    utf16.Convert("b", out);
    // Big-endian UTF-16 with FE FF written only before the first piece; each ASCII letter gets a
    // zero high byte.
    EXPECT_EQ(out, String("\xFE\xFF\0a\0b", 6));
    TTextTranscoder utf8("utf8");
    EXPECT_TRUE(utf8.IsUtf8());
    // An empty name, an unknown one and a malformed one are all rejected by the constructor.
    for (const char* bad : {"", "no-such-encoding", "x y"})
        EXPECT_THROW(TTextTranscoder{bad}, EConvertError) << bad;
}

} // namespace
