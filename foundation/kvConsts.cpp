/*
 * Loads the display texts of the error codes, aggregate functions, sub-functions, sort types and
 * total placements from resource strings, and implements the small helpers over those
 * enumerations, field types, locale month and day names, ";"-lists and variant formatting. Each
 * table gets a loader that copies resource records in ordinal order, so an enumeration's ordinal
 * picks its text. The tables call their loaders only on first read. The ";"-list routines share
 * ExtractWord's 1-based position walk: FindWord and WordCount both step pos through it until it
 * passes the end of the text.
 */
#include "foundation/kvConsts.h"

#include "foundation/kvResStr.h"
#include "platform/runtime/DateTime.h"

namespace kv {

namespace {

// Entry i of recs must be the record for ordinal i of the enumeration, because the tables look
// texts up by ordinal; the array is sized by the count, so an extra entry fails to compile.
template <std::size_t N> void LoadTexts(std::array<String, N>& texts, const TResStringRec* const (&recs)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        texts[i] = LoadResString(*recs[i]);
}

void LoadErrorCodeStrings(std::array<String, ErrorLocalCodeCount>& texts) {
    // Listed in TErrorLocalCode order, so the text for ecOK is the first entry and the text for
    // ecErrorReadingFactTable is the last.
    static const TResStringRec* const recs[ErrorLocalCodeCount] = {
        &_kvecOK,
        &_kvecNotConnectedToDB,
        &_kvecDimMapIsntDefined,
        &_kvecNoDimensionsDefined,
        &_kvecNoSummariesDefined,
        &_kvecCouldntExecuteQuery,
        &_kvecCouldntConnectToDB,
        &_kvecCouldntOpenLookupSource,
        &_kvecErrorReadingLookupTable,
        &_kvecWrongLookupField,
        &_kvecEmptyLookupTable,
        &_kvecCouldntAllocateSummary,
        &_kvecNoLoadedDimensions,
        &_kvecErrorReadingDimensionData,
        &_kvecDataSetTooLarge,
        &_kvecUnableSetLookupForNotDimension,
        &_kvecCouldntOpenExcel,
        &_kvecDataSetNotAssigned,
        &_kvecNoActiveSummary,
        &_kvecSummaryNotFound,
        &_kvecCantActivateSummary,
        &_kvecWrongDimensionType,
        &_kvecTooMuchDimensions,
        &_kvecTooLargeActiveCapacity,
        &_kvecCantSaveInactiveGrid,
        &_kvecErrorReadingFactTable,
    };
    LoadTexts(texts, recs);
}

// Ordinals 11 to 15, stCustom1 to stCustom5, all map to the same record, so Function2Str returns
// the same text for each of them.
void LoadFunctionStrings(std::array<String, FunctionCount>& texts) {
    // The five custom functions share one caption.
    static const TResStringRec* const recs[FunctionCount] = {
        &_kvstSum,    &_kvstCount,      &_kvstAverage,  &_kvstMin,      &_kvstMax,    &_kvstVariance,
        &_kvstStdDev, &_kvstMeanAbsDev, &_kvstSkewness, &_kvstKurtosis, &_kvstMedian, &_kvstCustom,
        &_kvstCustom, &_kvstCustom,     &_kvstCustom,   &_kvstCustom,
    };
    LoadTexts(texts, recs);
}

void LoadSubFunctionStrings(std::array<String, SubFunctionCount>& texts) {
    static const TResStringRec* const recs[SubFunctionCount] = {
        &_kvsstValue,
        &_kvsstRankByRow,
        &_kvsstRankByCol,
        &_kvsstPercentByRow,
        &_kvsstPercentByCol,
        &_kvsstCompareWithPrevByRow,
        &_kvsstCompareWithPrevByCol,
        &_kvsstCumulativeSumByRow,
        &_kvsstCumulativeSumByCol,
    };
    LoadTexts(texts, recs);
}

void LoadSortTypeNames(std::array<String, DimSortTypeCount>& texts) {
    static const TResStringRec* const recs[DimSortTypeCount] = {
        &_kvSortByDatabase,
        &_kvSortByNameStr,
        &_kvSortByNameDescStr,
        &_kvCustomSortStr,
    };
    LoadTexts(texts, recs);
}

void LoadTotalAppearanceStrings(std::array<String, TotalAppearanceCount>& texts) {
    static const TResStringRec* const recs[TotalAppearanceCount] = {&_kvtaFirst, &_kvtaLast, &_kvtaInvisible};
    LoadTexts(texts, recs);
}

// Linear scan with SameText, where the first match wins, so duplicate names report the lower
// index. The result is 1-based: a match on names[0] gives 1, and no match gives -1.
Integer IndexOfName(std::string_view s, const String* names, int count) {
    for (int i = 0; i < count; ++i)
        if (SameText(names[i], s)) return i + 1;
    return -1;
}

} // namespace

// Each table stores only its loader here; the texts are read on the first lookup.
const TDisplayTexts<TErrorLocalCode, ErrorLocalCodeCount> ErrorCodeStrings(LoadErrorCodeStrings);
const TDisplayTexts<TFunction, FunctionCount> FunctionStrings(LoadFunctionStrings);
const TDisplayTexts<TSubFunction, SubFunctionCount> SubFunctionStrings(LoadSubFunctionStrings);
const TDisplayTexts<TDimSortType, DimSortTypeCount> SortTypeNames(LoadSortTypeNames);
const TDisplayTexts<TTotalAppearance, TotalAppearanceCount>
    TotalAppearanceStrings(LoadTotalAppearanceStrings);

// Uses At rather than operator[], so a value cast from an out-of-range byte yields an empty text
// instead of reading past the table.
String Function2Str(TFunction f) {
    return FunctionStrings.At(static_cast<int>(f));
}
String SubFunction2Str(TSubFunction f) {
    return SubFunctionStrings.At(static_cast<int>(f));
}
String TotalAppearance2Str(TTotalAppearance t) {
    return TotalAppearanceStrings.At(static_cast<int>(t));
}
String DimSortType2Str(TDimSortType t) {
    return SortTypeNames.At(static_cast<int>(t));
}

// Every type not listed falls to false, among them ftBoolean, ftDate, ftString and ftVariant.
bool IsNumericField(TFieldType fieldType) {
    switch (fieldType) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
        return true;
    default:
        return false;
    }
}

Integer LongMonthIndex(std::string_view s) {
    // Twelve entries are compared, so a match on the third long month name yields 3.
    return IndexOfName(s, FormatSettings.LongMonthNames, 12);
}
Integer ShortMonthIndex(std::string_view s) {
    return IndexOfName(s, FormatSettings.ShortMonthNames, 12);
}
Integer LongDayIndex(std::string_view s) {
    return IndexOfName(s, FormatSettings.LongDayNames, 7);
}
Integer ShortDayIndex(std::string_view s) {
    return IndexOfName(s, FormatSettings.ShortDayNames, 7);
}

// Scans from pos to the next ';' or the end. For s = "a; b" and pos = 1 it returns "a" and leaves
// pos at 3; the next call returns the trimmed "b" and leaves pos at 6, two past the end.
String ExtractWord(std::string_view s, Integer& pos) {
    const Integer length = static_cast<Integer>(s.size());
    // A position before the start reads from the start, as the walk would.
    if (pos < 1) pos = 1;
    const Integer start = pos;
    while (pos <= length && s[pos - 1] != ';')
        ++pos;
    // When pos already lies past the end, the item is empty and s is not read.
    String word = start <= length ? Trim(s.substr(start - 1, pos - start)) : String();
    // Steps over the ';' itself, so the next call starts at the following item.
    ++pos;
    return word;
}

// Compares each trimmed item exactly and with case. For list "a; b" and word "b" it returns 3,
// where " b" begins, not the position of the letter.
Integer FindWord(std::string_view word, std::string_view list) {
    const Integer length = static_cast<Integer>(list.size());
    Integer pos = 1;
    // A trailing ';' leaves pos past the end, so no empty last item is tested. An empty list
    // returns -1 at once.
    while (pos <= length) {
        const Integer start = pos;
        if (ExtractWord(list, pos) == word) return start;
    }
    return -1;
}

Integer WordCount(std::string_view s) {
    const Integer length = static_cast<Integer>(s.size());
    Integer count = 0;
    Integer pos = 1;
    // Counts every item that differs from all of s: " a" counts 1 because its trimmed item "a"
    // differs from the text.
    while (pos <= length)
        if (ExtractWord(s, pos) != s) ++count;
    return count;
}

TVarType FieldTypeToVarType(TFieldType fieldType) {
    // Ordinals that IsValidFieldType rejects after the mask map to varEmpty.
    const int ordinal = static_cast<int>(fieldType) & 0x7F;
    return IsValidFieldType(ordinal) ? FieldTypeVarMap[ordinal] : varEmpty;
}

String FieldTypeToName(TFieldType fieldType) {
    // Unlike FieldTypeToVarType, the ordinal is not masked before the range check, and an invalid
    // one gives an empty name.
    const int ordinal = static_cast<int>(fieldType);
    return IsValidFieldType(ordinal) ? String(FieldTypeNames[ordinal]) : String();
}

String FormatVariant(const Variant& v, std::string_view fmt) {
    const Variant value = v;
    switch (value.Type()) {
    case varInteger:
    case varDouble:
        return FormatFloat(fmt, value.AsDouble());
    case varCurrency:
        return FormatCurr(fmt, value.AsCurrency());
    case varDate:
        return FormatDateTime(fmt, value.AsDateTime());
    default:
        return VarToStr(value);
    }
}

} // namespace kv
