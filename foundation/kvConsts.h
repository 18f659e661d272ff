#pragma once
// The vocabulary every package shares besides the containers: the enumerations of aggregate
// functions, sub-functions, dimension placement, sorting, totals, range cutting, colouring,
// error codes and event kinds; the display texts of some of them; the ";"-list routines; small
// routines over field types, month and day names and variants; and TEventArgs, the base of the
// argument objects of the library's events.
//
// The ordinals of the enumerations are stored in saved cube data and pivot states, so their
// members are never reordered.

#include <array>
#include <functional>

#include "foundation/kvCommon.h"
#include "platform/data/FieldTypes.h"
#include "platform/runtime/Variants.h"

namespace kv {

enum class TFunction : Byte {
    stSum,
    stCount,
    stAverage,
    stMin,
    stMax,
    stVariance,
    stStdDev,
    stMeanAbsDev,
    stSkewness,
    stKurtosis,
    stMedian,
    stCustom1,
    stCustom2,
    stCustom3,
    stCustom4,
    stCustom5,
};
inline constexpr int FunctionCount = 16;

enum class TSubFunction : Byte {
    sstValue,
    sstRankByRow,
    sstRankByCol,
    sstPercentByRow,
    sstPercentByCol,
    sstCompareWithPrevByRow,
    sstCompareWithPrevByCol,
    sstCumulativeSumByRow,
    sstCumulativeSumByCol,
};
inline constexpr int SubFunctionCount = 9;
using TSubFunctions = Set<TSubFunction, SubFunctionCount>;

enum class TDimGroup : Byte { dgRow, dgCol, dgPage, dgNone };
enum class TDimSumType : Byte { dsUnknown, dsDimension, dsSummary };
enum class TDimSortType : Byte { dsDatabase, dsNameAsc, dsNameDesc, dsCustom };
inline constexpr int DimSortTypeCount = 4;
enum class TTotalAppearance : Byte { taFirst, taLast, taInvisible };
inline constexpr int TotalAppearanceCount = 3;
enum class TTransformMethod : Byte { tmEqualDensity, tmEqualRange };
enum class TkvcColorSchema : Byte { kvcHighestIsHot, kvcHighestIsCold };
enum class TEventType : Byte { etDrawCell, etPivot };

enum class TErrorLocalCode : Byte {
    ecOK,
    ecNotConnectedToDB,
    ecDimMapIsntDefined,
    ecNoDimensionsDefined,
    ecNoSummariesDefined,
    ecCouldntExecuteQuery,
    ecCouldntConnectToDB,
    ecCouldntOpenLookupSource,
    ecErrorReadingLookupTable,
    ecWrongLookupField,
    ecEmptyLookupTable,
    ecCouldntAllocateSummary,
    ecNoLoadedDimensions,
    ecErrorReadingDimensionData,
    ecDataSetTooLarge,
    ecUnableSetLookupForNotDimension,
    ecCouldntOpenExcel,
    ecDataSetNotAssigned,
    ecNoActiveSummary,
    ecSummaryNotFound,
    ecCantActivateSummary,
    ecWrongDimensionType,
    ecTooMuchDimensions,
    ecTooLargeActiveCapacity,
    ecCantSaveInactiveGrid,
    ecErrorReadingFactTable,
};
inline constexpr int ErrorLocalCodeCount = 26;

// A table of display texts indexed by an enumeration. It is filled from the message texts the
// first time it is read, so a translation that the application loads at start is the one shown;
// after that it keeps its texts until Reload (the texts are then stable references for the
// lifetime of the library, which callers such as combo boxes rely on).
template <typename E, std::size_t N> class TDisplayTexts {
public:
    using TLoader = void (*)(std::array<String, N>&);
    explicit constexpr TDisplayTexts(TLoader loader) : FLoader(loader) {}

    const String& operator[](E e) const { return Texts()[static_cast<std::size_t>(e)]; }
    // The text at an ordinal; an ordinal outside the enumeration gives an empty text.
    const String& At(int ordinal) const {
        static const String empty;
        return ordinal >= 0 && static_cast<std::size_t>(ordinal) < N ? Texts()[ordinal] : empty;
    }
    static constexpr std::size_t Count() { return N; }
    // Reads the texts again (after the application has loaded another translation).
    void Reload() const {
        FLoader(FTexts);
        FLoaded = true;
    }

private:
    const std::array<String, N>& Texts() const {
        if (!FLoaded) Reload();
        return FTexts;
    }
    TLoader FLoader;
    mutable std::array<String, N> FTexts{};
    mutable bool FLoaded = false;
};

extern const TDisplayTexts<TErrorLocalCode, ErrorLocalCodeCount> ErrorCodeStrings;
extern const TDisplayTexts<TFunction, FunctionCount> FunctionStrings;
extern const TDisplayTexts<TSubFunction, SubFunctionCount> SubFunctionStrings;
extern const TDisplayTexts<TDimSortType, DimSortTypeCount> SortTypeNames;
extern const TDisplayTexts<TTotalAppearance, TotalAppearanceCount> TotalAppearanceStrings;

String Function2Str(TFunction f);
String SubFunction2Str(TSubFunction f);
String TotalAppearance2Str(TTotalAppearance t);
String DimSortType2Str(TDimSortType t);

// The base of the argument objects handed to the library's events; descendants reset their
// fields in Clear so one object can be reused from call to call.
class TEventArgs : public TObject {
public:
    explicit TEventArgs(TEventType eventType) : FEventType(eventType) {}
    TEventType EventType() const { return FEventType; }
    virtual void Clear() {}

private:
    TEventType FEventType;
};

using TGeneralEvent = std::function<void(TObject* sender, TEventArgs* args)>;

// True for the field types whose values are numbers a summary can add up.
bool IsNumericField(TFieldType fieldType);

// 1..12 for the first entry of FormatSettings' long (short) month names equal to s ignoring
// ASCII case, else -1.
Integer LongMonthIndex(std::string_view s);
Integer ShortMonthIndex(std::string_view s);
// 1..7 (1 is Sunday) over the long (short) day names, else -1.
Integer LongDayIndex(std::string_view s);
Integer ShortDayIndex(std::string_view s);

// ";"-lists. Positions are 1-based byte indices. ExtractWord returns the trimmed item starting
// at pos and moves pos past the following ";" (or past the end); a caller walks a list with
//     for (Integer pos = 1; pos <= Integer(s.size());) item = ExtractWord(s, pos);
// so "a; b;;c" gives "a", "b", "" and "c", and a trailing ";" adds no empty item.
String ExtractWord(std::string_view s, Integer& pos);
// The start position of the first item equal to word (exactly, after trimming), or -1.
Integer FindWord(std::string_view word, std::string_view list);
// The number of items that differ from the whole of s: 0 for a text without ";" that needs no
// trimming, 2 for "a;b".
Integer WordCount(std::string_view s);

// The variant type a field of the type reads as (the top bit of the ordinal is ignored).
TVarType FieldTypeToVarType(TFieldType fieldType);
// The platform's name of the field type ("Integer", "String"...).
String FieldTypeToName(TFieldType fieldType);

// Integer and double variants go through FormatFloat(fmt), currency through FormatCurr(fmt),
// dates through FormatDateTime(fmt); every other type is converted to text plainly and fmt is
// not used (a 16-bit integer therefore shows without the pattern's decimals).
String FormatVariant(const Variant& v, std::string_view fmt);

} // namespace kv
