/*
 * Checks Variant behaviour through its public functions: the type codes of constructed values,
 * conversions, VarAsType, comparisons, arithmetic and arrays. Most tests run a table of cases in a
 * loop and tag each failure with the case's name or index. The fixture resets the global format
 * settings around every test, because text conversions read them and one test changes the decimal
 * separator. OutcomeOf turns the two variant errors into values, so a table row can say which one
 * it expects.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <climits>
#include <optional>

#include "platform/runtime/DateTime.h"
#include "platform/runtime/Variants.h"

using namespace plat;

namespace {

// Resetting on both sides keeps a FormatSettings change, such as the comma separator set in
// NullTextAndCastMessages, from reaching another test, whatever the run order.
class VariantTest : public ::testing::Test {
protected:
    void SetUp() override { ResetFormatSettings(); }
    void TearDown() override { ResetFormatSettings(); }
};

enum class Outcome { Ok, Cast, Overflow };

// Runs f once and reports how it ended. An exception of any other type leaves this function and
// fails the test, so a row cannot pass by raising something unexpected.
template <typename F> Outcome OutcomeOf(F f) {
    try {
        f();
        return Outcome::Ok;
    } catch (const EVariantTypeCastError&) {
        return Outcome::Cast;
    } catch (const EVariantOverflowError&) {
        return Outcome::Overflow;
    }
}

} // namespace

TEST_F(VariantTest, TypeCodesOfConstructedValues) {
    struct Case {
        Variant v;
        TVarType type;
    };
    // Narrow text and a single char both give varString, while char16_t text gives varOleStr.
    // Array codes combine varArray with the element type, which is varVariant for VarArrayOf.
    const Case cases[] = {
        {Variant(), varEmpty},
        {Null(), varNull},
        {Variant(true), varBoolean},
        {Variant(static_cast<ShortInt>(-3)), varShortInt},
        {Variant(static_cast<Byte>(3)), varByte},
        {Variant(static_cast<SmallInt>(3)), varSmallint},
        {Variant(static_cast<Word>(3)), varWord},
        {Variant(3), varInteger},
        {Variant(3u), varLongWord},
        {Variant(static_cast<Int64>(3)), varInt64},
        {Variant(1.5f), varSingle},
        {Variant(1.5), varDouble},
        {Variant(Currency::FromRaw(15000)), varCurrency},
        {Variant::FromDate(45356), varDate},
        {Variant("text"), varString},
        {Variant(String("text")), varString},
        {Variant('c'), varString},
        {Variant(u"text"), varOleStr},
        {VarArrayOf({1, 2}), static_cast<TVarType>(varArray | varVariant)},
        {VarArrayCreate({0, 1}, varInteger), static_cast<TVarType>(varArray | varInteger)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VarType(c.v), c.type) << VarTypeAsText(c.type);

    // Booleans count as numeric and ordinal, and Currency counts as float. A date, or text holding
    // a number, does not count as numeric.
    EXPECT_TRUE(VarIsNumeric(Variant(true)));
    EXPECT_TRUE(VarIsOrdinal(Variant(true)));
    EXPECT_TRUE(VarIsFloat(Variant(Currency())));
    EXPECT_FALSE(VarIsNumeric(Variant::FromDate(1)));
    EXPECT_FALSE(VarIsNumeric(Variant("1")));
    EXPECT_TRUE(VarIsStr(Variant(u"x")));
    EXPECT_TRUE(VarIsClear(Variant()));
    EXPECT_TRUE(VarIsClear(Variant::FromDispatch(nullptr)));
    EXPECT_FALSE(VarIsClear(Null()));
    EXPECT_EQ(VarTypeAsText(varArray | varVariant), "Array Variant");
    EXPECT_EQ(VarTypeAsText(0x0055), "$0055");
}

TEST_F(VariantTest, ConversionTable) {
    struct Case {
        const char* name;
        Variant v;
        std::optional<Integer> asInteger; // nullopt: the outcome below
        Outcome integerFailure;
        // For this column and the next two, nullopt means the call must raise
        // EVariantTypeCastError; only the integer column can expect overflow instead.
        std::optional<double> asDouble;
        std::optional<String> asString;
        std::optional<bool> asBoolean;
    };
    const TDateTime noon = EncodeDate(2024, 3, 5) + 0.5;
    // Integer conversion rounds halves to even, so 2.5 gives 2 and 3.5 gives 4. Values beyond
    // Integer, such as 1e20 or LongWord 4000000000, raise overflow. Currency raw values count
    // ten-thousandths, so raw 123456 reads as 12.3456. True converts to -1 and text is parsed, so
    // "0" is false, while "abc" and empty text cannot convert. Null converts to nothing, not even
    // a string.
    const Case cases[] = {
        {"Empty", Variant(), 0, Outcome::Ok, 0.0, "", false},
        {"Smallint", Variant(static_cast<SmallInt>(7)), 7, Outcome::Ok, 7.0, "7", true},
        {"Integer", Variant(-5), -5, Outcome::Ok, -5.0, "-5", true},
        {"Single", Variant(2.5f), 2, Outcome::Ok, 2.5, "2.5", true},
        {"Single 0.1", Variant(0.1f), 0, Outcome::Ok, static_cast<double>(0.1f), "0.1", true},
        {"Double", Variant(3.5), 4, Outcome::Ok, 3.5, "3.5", true},
        {"Double big", Variant(1e20), std::nullopt, Outcome::Overflow, 1e20, "1E20", true},
        {"Currency", Variant(Currency::FromRaw(123456)), 12, Outcome::Ok, 12.3456, "12.3456", true},
        {"Currency half", Variant(Currency::FromRaw(25000)), 2, Outcome::Ok, 2.5, "2.5", true},
        {"Date", Variant::FromDate(noon), 45356, Outcome::Ok, noon, "3/5/2024 12:00:00 PM", true},
        {"Boolean true", Variant(true), -1, Outcome::Ok, -1.0, "True", true},
        {"Boolean false", Variant(false), 0, Outcome::Ok, 0.0, "False", false},
        {"Byte", Variant(static_cast<Byte>(200)), 200, Outcome::Ok, 200.0, "200", true},
        {"LongWord", Variant(4000000000u), std::nullopt, Outcome::Overflow, 4e9, "4000000000", true},
        {"Int64", Variant(static_cast<Int64>(5000000000)), std::nullopt, Outcome::Overflow, 5e9, "5000000000",
         true},
        {"String int", Variant("42"), 42, Outcome::Ok, 42.0, "42", true},
        {"String zero", Variant("0"), 0, Outcome::Ok, 0.0, "0", false},
        {"String float", Variant("2.5"), 2, Outcome::Ok, 2.5, "2.5", true},
        {"String word", Variant("True"), -1, Outcome::Ok, -1.0, "True", true},
        {"String text", Variant("abc"), std::nullopt, Outcome::Cast, std::nullopt, "abc", std::nullopt},
        {"String empty", Variant(""), std::nullopt, Outcome::Cast, std::nullopt, "", std::nullopt},
        {"WideString", Variant(u"17"), 17, Outcome::Ok, 17.0, "17", true},
        {"Null", Null(), std::nullopt, Outcome::Cast, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asInteger)
            EXPECT_EQ(c.v.AsInteger(), *c.asInteger);
        else
            EXPECT_EQ(OutcomeOf([&] { c.v.AsInteger(); }), c.integerFailure);
        if (c.asDouble)
            EXPECT_DOUBLE_EQ(c.v.AsDouble(), *c.asDouble);
        else
            EXPECT_EQ(OutcomeOf([&] { c.v.AsDouble(); }), Outcome::Cast);
        if (c.asString)
            EXPECT_EQ(c.v.AsString(), *c.asString);
        else
            EXPECT_EQ(OutcomeOf([&] { c.v.AsString(); }), Outcome::Cast);
        if (c.asBoolean)
            EXPECT_EQ(c.v.AsBoolean(), *c.asBoolean);
        else
            EXPECT_EQ(OutcomeOf([&] { c.v.AsBoolean(); }), Outcome::Cast);
    }
}

TEST_F(VariantTest, NullTextAndCastMessages) {
    // VarToStr gives empty text for Null where AsString raises. VarToStrDef uses its default only
    // for Null, so Empty still yields empty text.
    EXPECT_EQ(VarToStr(Null()), "");
    EXPECT_EQ(VarToStrDef(Null(), "n/a"), "n/a");
    EXPECT_EQ(VarToStrDef(Variant(), "n/a"), "");
    EXPECT_EQ(VarToStr(Variant(true)), "True");
    try {
        Null().AsInteger();
        ADD_FAILURE();
    } catch (const EVariantTypeCastError& e) {
        // The message names the source type, then the target type, each in parentheses.
        EXPECT_EQ(e.Message(), "Could not convert variant of type (Null) into type (Integer)");
    }
    try {
        Variant("abc").AsDouble();
        ADD_FAILURE();
    } catch (const EVariantError& e) {
        EXPECT_EQ(e.Message(), "Could not convert variant of type (String) into type (Double)");
    }
    // Texts are read with the current decimal separator.
    FormatSettings.DecimalSeparator = ',';
    EXPECT_DOUBLE_EQ(Variant("2,5").AsDouble(), 2.5);
}

TEST_F(VariantTest, VarAsTypeConvertsOrRaises) {
    Variant v = VarAsType(Variant("12"), varInteger);
    EXPECT_EQ(VarType(v), varInteger);
    EXPECT_EQ(v.AsInteger(), 12);
    // 3.7 rounds to 4 on the way to Smallint, and 1.25 becomes Currency raw 12500.
    EXPECT_EQ(VarAsType(Variant(3.7), varSmallint).AsSmallInt(), 4);
    EXPECT_EQ(VarType(VarAsType(Variant(1), varDate)), varDate);
    EXPECT_EQ(VarAsType(Variant(1.25), varCurrency).AsCurrency().Raw, 12500);
    EXPECT_EQ(VarAsType(Variant(7), varOleStr).AsWideString(), u"7");
    // Conversion to varNull or varEmpty discards the value. Null converts to Empty even though it
    // converts to no string.
    EXPECT_TRUE(VarIsNull(VarAsType(Variant(1), varNull)));
    EXPECT_TRUE(VarIsEmpty(VarAsType(Null(), varEmpty)));
    // 70000 exceeds Smallint and -1 is below Byte, so both overflow. An unnamed type code raises
    // EVariantBadVarTypeError, and an array cannot become an Integer.
    EXPECT_THROW(VarAsType(Variant(70000), varSmallint), EVariantOverflowError);
    EXPECT_THROW(VarAsType(Variant(-1), varByte), EVariantOverflowError);
    EXPECT_THROW(VarAsType(Null(), varString), EVariantTypeCastError);
    EXPECT_THROW(VarAsType(Variant(1), 0x0055), EVariantBadVarTypeError);
    EXPECT_THROW(VarAsType(VarArrayOf({1}), varInteger), EVariantTypeCastError);
    EXPECT_EQ(VarAsType(Variant("3/5/2024"), varDate).AsDateTime(), EncodeDate(2024, 3, 5));
}

TEST_F(VariantTest, ComparisonsWithNullEmptyNumbersAndTexts) {
    // Null equals only Null and orders below every value, Empty and negative numbers included.
    // Empty orders below -1000 and does not equal empty text.
    const Variant null = Null(), empty;
    EXPECT_TRUE(null == Null());
    EXPECT_FALSE(null == 0);
    EXPECT_FALSE(null == empty);
    EXPECT_TRUE(null < 0);
    EXPECT_TRUE(null < empty);
    EXPECT_FALSE(Variant(0) < null);
    EXPECT_TRUE(Variant(-1000) > null);
    EXPECT_TRUE(empty == Variant());
    EXPECT_TRUE(empty < -1000);
    EXPECT_FALSE(empty == "");

    // Mixed numeric types compare by value. INT64_MAX stays above INT64_MAX - 1, although in a
    // double both would round to the same value.
    EXPECT_TRUE(Variant(1) == 1.0);
    EXPECT_TRUE(Variant(2) < 2.5);
    EXPECT_TRUE(Variant(Currency::FromRaw(15000)) == 1.5);
    EXPECT_TRUE(Variant(Currency::FromRaw(20000)) == 2);
    EXPECT_TRUE(Variant(static_cast<Int64>(INT64_MAX)) > static_cast<Int64>(INT64_MAX - 1));
    EXPECT_TRUE(Variant(true) > false);
    EXPECT_TRUE(Variant(true) == -1);
    // Text against a number is parsed as a number. Text against text compares as strings, whether
    // narrow or wide, and a date compares equal to its text in the current format.
    EXPECT_TRUE(Variant("10") > 9);
    EXPECT_TRUE(Variant("a") < "b");
    EXPECT_TRUE(Variant("abc") == Variant(u"abc"));
    EXPECT_TRUE(Variant::FromDate(EncodeDate(2024, 3, 5)) == "3/5/2024");
    EXPECT_THROW((void)(Variant("abc") == 1), EVariantTypeCastError);
    EXPECT_THROW((void)(VarArrayOf({1}) == 1), EVariantInvalidOpError);

    // VarCompareValue reports unreadable text and NaN as vrNotEqual where the operator raises. It
    // puts Null equal to Null and below a number.
    EXPECT_EQ(VarCompareValue(Variant("abc"), 1), TVariantRelationship::vrNotEqual);
    EXPECT_EQ(VarCompareValue(null, null), TVariantRelationship::vrEqual);
    EXPECT_EQ(VarCompareValue(null, 1), TVariantRelationship::vrLessThan);
    EXPECT_EQ(VarCompareValue(3, 2.5), TVariantRelationship::vrGreaterThan);
    EXPECT_EQ(VarCompareValue(std::nan(""), 1), TVariantRelationship::vrNotEqual);
    EXPECT_TRUE(VarSameValue(Variant("x"), Variant("x")));
}

TEST_F(VariantTest, Arithmetic) {
    EXPECT_TRUE(VarIsNull(Null() + 1));
    EXPECT_TRUE(VarIsNull(Variant(1) * Null()));
    EXPECT_TRUE(VarIsNull(Variant("a") + Null()));

    // + on texts concatenates. The result is wide when either operand is wide, and Empty acts as
    // empty text.
    Variant s = Variant("a") + "b";
    EXPECT_EQ(VarType(s), varString);
    EXPECT_EQ(s.AsString(), "ab");
    EXPECT_EQ(VarType(Variant(u"a") + "b"), varOleStr);
    EXPECT_EQ((Variant() + "x").AsString(), "x");

    struct Case {
        Variant result;
        TVarType type;
        double value;
    };
    const Variant date = Variant::FromDate(45356);
    // Integer results widen instead of wrapping: INT_MAX + 1 and -INT_MIN become Int64, and
    // INT64_MAX + 1 becomes Double. Integer division gives Double. Currency times or over an
    // integer stays Currency with four decimals, so 1 / 3 gives 0.3333, but Currency plus a Double
    // gives Double. A date plus or minus a number stays a Date, while the difference of two dates
    // is a Double, here 6. True + true is Integer -2.
    const Case cases[] = {
        {Variant(2) + 3, varInteger, 5},
        {Variant("1") + 2, varInteger, 3},
        {Variant("1.5") * 2, varDouble, 3},
        {Variant(INT_MAX) + 1, varInt64, 2147483648.0},
        {Variant(static_cast<Int64>(INT64_MAX)) + 1, varDouble, 9223372036854775808.0},
        {Variant(static_cast<SmallInt>(2)) * static_cast<Byte>(3), varInteger, 6},
        {Variant(7) / 2, varDouble, 3.5},
        {Variant(7) - 2.5, varDouble, 4.5},
        {Variant(1.5f) + 1.5f, varSingle, 3},
        {Variant(Currency::FromRaw(15000)) * 3, varCurrency, 4.5},
        {Variant(Currency::FromRaw(10000)) / 3, varCurrency, 0.3333},
        {Variant(Currency::FromRaw(10000)) + 0.5, varDouble, 1.5},
        {date + 1, varDate, 45357},
        {date - 1.5, varDate, 45354.5},
        {date - Variant::FromDate(45350), varDouble, 6},
        {Variant() + 1, varInteger, 1},
        {Variant(true) + true, varInteger, -2},
        {-Variant(5), varInteger, -5},
        {-Variant(INT_MIN), varInt64, 2147483648.0},
        {-Variant(Currency::FromRaw(5)), varCurrency, -0.0005},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(VarType(cases[i].result), cases[i].type);
        EXPECT_DOUBLE_EQ(cases[i].result.AsDouble(), cases[i].value);
    }
    Variant acc;
    for (int i = 1; i <= 4; ++i)
        acc += i;
    EXPECT_EQ(acc.AsInteger(), 10);

    // Integer and Currency division by zero raise EZeroDivide, 0.0 / 0 raises EInvalidOp, and a
    // double result past its range raises EOverflow. Currency overflow raises the variant overflow
    // error instead.
    EXPECT_THROW(Variant(1) / 0, EZeroDivide);
    EXPECT_THROW(Variant(0.0) / 0, EInvalidOp);
    EXPECT_THROW(Variant(Currency::FromRaw(1)) / 0, EZeroDivide);
    EXPECT_THROW(Variant(1e308) * 10, EOverflow);
    EXPECT_THROW(Variant("x") - 1, EVariantTypeCastError);
    EXPECT_THROW(VarArrayOf({1}) + 1, EVariantInvalidOpError);
    EXPECT_THROW(Variant(Currency::FromRaw(INT64_MAX)) + Variant(Currency::FromRaw(1)),
                 EVariantOverflowError);
}

TEST_F(VariantTest, TwoDimensionalArrayWithLowerBounds) {
    // Bounds come as low/high pairs per dimension, so {1, 3, 5, 6} gives rows 1 to 3 and columns 5
    // to 6. Dimensions are numbered from 1, and varVariant elements start Empty.
    Variant a = VarArrayCreate({1, 3, 5, 6}, varVariant);
    EXPECT_TRUE(VarIsArray(a));
    EXPECT_EQ(VarArrayDimCount(a), 2);
    EXPECT_EQ(VarArrayLowBound(a, 1), 1);
    EXPECT_EQ(VarArrayHighBound(a, 1), 3);
    EXPECT_EQ(VarArrayLowBound(a, 2), 5);
    EXPECT_EQ(VarArrayHighBound(a, 2), 6);
    EXPECT_TRUE(VarIsEmpty(a.GetElement({2, 5})));

    for (Integer i = 1; i <= 3; ++i)
        for (Integer j = 5; j <= 6; ++j)
            VarArrayPut(a, i * 10 + j, {i, j});
    for (Integer i = 1; i <= 3; ++i)
        for (Integer j = 5; j <= 6; ++j)
            EXPECT_EQ(VarArrayGet(a, {i, j}).AsInteger(), i * 10 + j);

    // An index outside a range raises EVariantBadIndexError, too few indices raise
    // EVariantInvalidArgError, and a dimension number past the count raises EVariantBadIndexError.
    EXPECT_THROW(a.GetElement({0, 5}), EVariantBadIndexError);
    EXPECT_THROW(a.GetElement({3, 7}), EVariantBadIndexError);
    EXPECT_THROW(a.GetElement({1}), EVariantInvalidArgError);
    EXPECT_THROW(VarArrayLowBound(a, 3), EVariantBadIndexError);
    EXPECT_THROW(Variant(1).GetElement({0}), EVariantNotAnArrayError);

    // Copies are deep, also of an array stored into itself.
    Variant b = a;
    b.PutElement({1, 5}, "changed");
    EXPECT_EQ(a.GetElement({1, 5}).AsInteger(), 15);
    a.PutElement({2, 6}, a);
    EXPECT_TRUE(VarIsArray(a.GetElement({2, 6})));
    EXPECT_EQ(a.GetElement({2, 6}).GetElement({3, 6}).AsInteger(), 36);

    // Growing the last dimension keeps the elements.
    VarArrayRedim(a, 8);
    EXPECT_EQ(VarArrayHighBound(a, 2), 8);
    EXPECT_EQ(a.GetElement({3, 6}).AsInteger(), 36);
    EXPECT_TRUE(VarIsEmpty(a.GetElement({3, 8})));
}

TEST_F(VariantTest, TypedArraysAndCreationErrors) {
    Variant ints = VarArrayCreate({0, 2}, varInteger);
    // A typed array keeps its element type. Elements start as Integer 0 and text put in is
    // converted, while text that cannot convert raises and leaves the old 12 in place.
    EXPECT_EQ(VarType(ints[1]), varInteger);
    EXPECT_EQ(ints[1].AsInteger(), 0);
    ints.PutElement({1}, "12");
    EXPECT_EQ(VarType(ints[1]), varInteger);
    EXPECT_EQ(ints[1].AsInteger(), 12);
    EXPECT_THROW(ints.PutElement({1}, "abc"), EVariantTypeCastError);
    EXPECT_EQ(ints[1].AsInteger(), 12);

    Variant list = VarArrayOf({1, "a", Null()});
    EXPECT_EQ(VarArrayLowBound(list, 1), 0);
    EXPECT_EQ(VarArrayHighBound(list, 1), 2);
    EXPECT_EQ(list[1].AsString(), "a");
    EXPECT_TRUE(VarIsNull(list[2]));

    // A high bound one below the low bound gives an empty dimension. An odd bound count, a high
    // bound further below, two dimensions of two billion elements each, or Null as element type
    // are all refused.
    Variant none = VarArrayCreate({0, -1}, varVariant);
    EXPECT_EQ(VarArrayHighBound(none, 1), -1);
    EXPECT_THROW(VarArrayCreate({1}, varVariant), EVariantArrayCreateError);
    EXPECT_THROW(VarArrayCreate({5, 3}, varVariant), EVariantArrayCreateError);
    EXPECT_THROW(VarArrayCreate({0, 2000000000, 0, 2000000000}, varVariant), EVariantArrayCreateError);
    EXPECT_THROW(VarArrayCreate({0, 1}, varNull), EVariantBadVarTypeError);
}
