/*
 * Checks the foundation layer's constants and helper routines by their visible results. It covers
 * resource texts looked up by numeric identifier and their runtime overrides, and the display
 * tables for aggregate functions, sort types, totals and error codes. It also covers the
 * semicolon-list word helpers, month and day name lookups, field-type classification and
 * kind-dependent variant formatting. Each test runs between two calls to ResetFormatSettings, so
 * edits to FormatSettings never carry over to another test. The override test shows a required
 * order: ErrorCodeStrings is reloaded after the overrides change, and only then are its texts
 * compared.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "foundation/kvConsts.h"
#include "foundation/kvResStr.h"
#include "foundation/kvdConst.h"
#include "platform/runtime/DateTime.h"

using namespace kv;

class Consts : public testing::Test {
protected:
    // Resetting both before and after keeps the tests independent of run order; MonthAndDayIndexes
    // rewrites a long month name that later lookups would otherwise see.
    void SetUp() override { ResetFormatSettings(); }
    void TearDown() override { ResetFormatSettings(); }
};

TEST_F(Consts, MessageTextsKeepTheirIdentifiersAndBlanks) {
    // The one identifier in the range that has no registration returns an empty text, as the loop
    // below confirms.
    EXPECT_EQ(LoadResString(65359), "");
    EXPECT_EQ(LoadResString(_kvEmptyDimensionMemberCaption), " ");
    // Raw numbers and named constants index the same table, and a text made of a single blank
    // comes back as that blank rather than trimmed.
    EXPECT_EQ(LoadResString(65352), " ");
    EXPECT_EQ(LoadResString(_kvDimensionEditorCaption), "Dimension editor  -  ");
    EXPECT_EQ(LoadResString(_kvInitingRestDimensions), "Initializing the rest dimensions... ");
    // The comparison is exact, so the CR LF pair and the trailing blank must survive storage
    // unchanged.
    EXPECT_EQ(LoadResString(_kvOraQuerySessionIsNotDefinedError),
              "The Session property isn't set for TOracleQuery.\r\n Component: ");
    EXPECT_EQ(LoadResString(_kvComponentTabName), "Quarlex");
    EXPECT_EQ(LoadResString(65358), "Quarlex");
    EXPECT_EQ(LoadResString(65353), "No data found");
    EXPECT_EQ(LoadResString(65524), "Array index out of range: %d");
    // Every identifier of the table but the unused one holds a text.
    int registered = 0;
    // The range 65344..65535 spans 192 identifiers, so 191 registered means exactly one gap.
    for (int id = 65344; id <= 65535; ++id)
        registered += ResStringRegistered(id) ? 1 : 0;
    EXPECT_EQ(registered, 191);
    EXPECT_FALSE(ResStringRegistered(65359));
}

TEST_F(Consts, ATranslationReplacesTextsByIdentifier) {
    // Overrides arrive as id=text lines; only the identifiers listed change, and every other
    // identifier keeps its built-in text.
    LoadResStringOverridesFromText("65397=Gesamt\n65458=In Ordnung\n");
    EXPECT_EQ(LoadResString(_kvTotalCaption), "Gesamt");
    // The error table is reloaded before it is read, both after applying the overrides and after
    // clearing them.
    ErrorCodeStrings.Reload();
    EXPECT_EQ(ErrorCodeStrings[TErrorLocalCode::ecOK], "In Ordnung");
    // Clearing brings back built-in texts for LoadResString directly, while the error table is
    // reloaded once more before it shows "OK".
    ClearResStringOverrides();
    ErrorCodeStrings.Reload();
    EXPECT_EQ(ErrorCodeStrings[TErrorLocalCode::ecOK], "OK");
    EXPECT_EQ(LoadResString(_kvTotalCaption), "Total");
}

TEST_F(Consts, DisplayTables) {
    EXPECT_EQ(Function2Str(TFunction::stSum), "Sum");
    EXPECT_EQ(Function2Str(TFunction::stMeanAbsDev), "Average deviation");
    EXPECT_EQ(Function2Str(TFunction::stMedian), "Median");
    // The three custom aggregates checked all share one caption.
    for (TFunction f : {TFunction::stCustom1, TFunction::stCustom3, TFunction::stCustom5})
        EXPECT_EQ(Function2Str(f), "Custom aggregate function");
    EXPECT_EQ(SubFunction2Str(TSubFunction::sstValue), "Agg. value");
    EXPECT_EQ(SubFunction2Str(TSubFunction::sstCumulativeSumByCol), "Col cumul. Sum");
    EXPECT_EQ(DimSortType2Str(TDimSortType::dsNameDesc), "Sort by name desc");
    EXPECT_EQ(TotalAppearance2Str(TTotalAppearance::taInvisible), "Don't show total");
    EXPECT_EQ(ErrorCodeStrings[TErrorLocalCode::ecTooMuchDimensions],
              "Too much dimensions. There cannot be more than 32 active dimensions in the grid.");
    EXPECT_EQ(ErrorCodeStrings[TErrorLocalCode::ecCouldntExecuteQuery],
              "Couldn't execute a query.\r\n\r\nOriginal Error:\r\n");
    // Codes run 0..25, giving 26 entries with ecErrorReadingFactTable last; At(26), one past the
    // end, gives an empty text rather than failing.
    EXPECT_EQ(ErrorCodeStrings.Count(), 26u);
    EXPECT_EQ(static_cast<int>(TErrorLocalCode::ecErrorReadingFactTable), 25);
    EXPECT_EQ(ErrorCodeStrings.At(26), "");
}

TEST_F(Consts, ExtractWordWalksASemicolonList) {
    const String list = " OrderID ; ProductID";
    Integer pos = 1;
    // pos is 1-based and the word is trimmed. "OrderID" spans 2..8 and the semicolon sits at 10,
    // so pos ends at 11, just past the separator.
    EXPECT_EQ(ExtractWord(list, pos), "OrderID");
    EXPECT_EQ(pos, 11);
    EXPECT_EQ(ExtractWord(list, pos), "ProductID");
    // After the last word, pos runs past the length, which is the stop condition of the loop
    // below.
    EXPECT_GT(pos, static_cast<Integer>(list.size()));

    // Empty items between separators are kept, a trailing separator adds no item, a lone separator
    // yields one empty item, an empty list yields none, and tabs are trimmed like blanks.
    struct Case {
        const char* list;
        std::vector<String> items;
    } cases[] = {
        {"a; b;;c", {"a", "b", "", "c"}}, {"a;b;", {"a", "b"}}, {"", {}}, {";", {""}}, {"\tone\t", {"one"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        std::vector<String> items;
        const String s = c.list;
        // This is the same extraction loop a caller would write: keep calling while the 1-based
        // pos is still inside the string.
        for (Integer p = 1; p <= static_cast<Integer>(s.size());)
            items.push_back(ExtractWord(s, p));
        EXPECT_EQ(items, c.items);
    }
}

TEST_F(Consts, FindWordAndWordCount) {
    // The result is the 1-based character position where the matching item begins, just after the
    // preceding separator, and the first match wins. In "x; a" the item " a" begins at 3. Matching
    // is case-sensitive after trimming, an empty word finds the empty item, and -1 means no match.
    EXPECT_EQ(FindWord("b", "a;b;b"), 3);
    EXPECT_EQ(FindWord("B", "a;b"), -1);
    EXPECT_EQ(FindWord("a", "x; a"), 3);
    EXPECT_EQ(FindWord("", "x;;y"), 3);
    EXPECT_EQ(FindWord("x", ""), -1);
    // The counts are pinned as returned: a list without a separator counts 0 unless it starts with
    // a blank, which makes it 1.
    EXPECT_EQ(WordCount("abc"), 0);
    EXPECT_EQ(WordCount("a;b"), 2);
    EXPECT_EQ(WordCount(" abc"), 1);
    EXPECT_EQ(WordCount(""), 0);
}

TEST_F(Consts, MonthAndDayIndexes) {
    // Lookups ignore case and need the whole name: "Mar" fails the long list. Results are 1-based
    // with -1 for no match, and days run from Sunday as 1 to Saturday as 7.
    EXPECT_EQ(LongMonthIndex("MARCH"), 3);
    EXPECT_EQ(LongMonthIndex("december"), 12);
    EXPECT_EQ(LongMonthIndex(""), -1);
    EXPECT_EQ(LongMonthIndex("Mar"), -1);
    EXPECT_EQ(ShortMonthIndex("mar"), 3);
    EXPECT_EQ(LongDayIndex("sunday"), 1);
    EXPECT_EQ(ShortDayIndex("SAT"), 7);
    EXPECT_EQ(ShortDayIndex("Sund"), -1);
    // Names are read from FormatSettings at call time. Slot 2 of the 0-based array is the third
    // month, so the new name resolves to 3, and the fixture's reset undoes the change.
    FormatSettings.LongMonthNames[2] = "Maerz";
    EXPECT_EQ(LongMonthIndex("MAERZ"), 3);
}

TEST_F(Consts, FieldTypeRoutines) {
    // The stream operator prints the type's name when a case fails.
    for (TFieldType t :
         {TFieldType::ftSmallint, TFieldType::ftInteger, TFieldType::ftWord, TFieldType::ftFloat,
          TFieldType::ftCurrency, TFieldType::ftBCD, TFieldType::ftAutoInc, TFieldType::ftLargeint})
        EXPECT_TRUE(IsNumericField(t)) << FieldTypeToName(t);
    for (TFieldType t : {TFieldType::ftBoolean, TFieldType::ftDateTime, TFieldType::ftDate,
                         TFieldType::ftString, TFieldType::ftFMTBcd, TFieldType::ftUnknown})
        EXPECT_FALSE(IsNumericField(t)) << FieldTypeToName(t);
    EXPECT_EQ(FieldTypeToVarType(TFieldType::ftInteger), FieldTypeToVariantType(TFieldType::ftInteger));
    // A type with bit 0x80 added maps like the type beneath it, while an out-of-table value gives
    // varEmpty.
    EXPECT_EQ(FieldTypeToVarType(static_cast<TFieldType>(0x80 | int(TFieldType::ftFloat))),
              FieldTypeToVariantType(TFieldType::ftFloat));
    EXPECT_EQ(FieldTypeToVarType(static_cast<TFieldType>(0x7F)), varEmpty);
    EXPECT_EQ(FieldTypeToName(TFieldType::ftLargeint), FieldTypeName(TFieldType::ftLargeint));
    // An out-of-range type gives an empty name rather than failing.
    EXPECT_EQ(FieldTypeToName(static_cast<TFieldType>(200)), "");
}

// The format only applies to some kinds. A 32-bit integer, a double, a currency and a date take
// it. Smallint, single float, Int64, text and boolean print their plain value, and Null prints
// empty. Raw currency 25000 formats as 2.500, so one unit is 10000 raw.
TEST_F(Consts, FormatVariantByKind) {
    struct Case {
        Variant v;
        const char* fmt;
        const char* expected;
    } cases[] = {
        {Variant(static_cast<short>(12)), "0.00", "12"},
        {Variant(12), "0.00", "12.00"},
        {Variant(1234.5), "#,##0.0", "1,234.5"},
        {Variant(Currency::FromRaw(25000)), "0.000", "2.500"},
        {Variant::FromDate(EncodeDate(2024, 3, 5)), "yyyy-mm-dd", "2024-03-05"},
        {Variant(1.5f), "0.00", "1.5"},
        {Variant("text"), "0.00", "text"},
        {Variant(true), "0", "True"},
        {Null(), "0.00", ""},
        {Variant(Int64(7)), "0.00", "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(FormatVariant(c.v, c.fmt), c.expected);
    }
}

TEST_F(Consts, EventArgs) {
    // Clear is virtual, so calling it through the base reference resets the derived Value, and the
    // event type passed to the base constructor stays readable.
    class TArgs : public TEventArgs {
    public:
        TArgs() : TEventArgs(TEventType::etPivot) {}
        int Value = 5;
        void Clear() override { Value = 0; }
    } args;
    TEventArgs& base = args;
    base.Clear();
    EXPECT_EQ(args.Value, 0);
    EXPECT_EQ(base.EventType(), TEventType::etPivot);
    // The set is built from a brace list, and Contains tests membership.
    TSubFunctions set{TSubFunction::sstValue, TSubFunction::sstCumulativeSumByCol};
    EXPECT_TRUE(set.Contains(TSubFunction::sstCumulativeSumByCol));
}
