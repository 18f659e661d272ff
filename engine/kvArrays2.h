#pragma once
// Containers and routines of the aggregation. A sum index is an integer list with one member
// index per active dimension of a view, -1 standing for the total of that dimension; a cell code
// is the signed 64-bit mixed-radix number of a sum index.
//
// Sparse aggregation keeps no array of the view's capacity: cells are merged into an AVL tree
// keyed by cell code (TSummaryArray) and frozen into sorted parallel arrays (TTotals), one set per
// level of cells (base cells, parent cells, each computed line of totals).

#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "foundation/kvArrays.h"
#include "foundation/kvConsts.h"

namespace kv {

// ================================================================ sum indexes
// The number of totals (-1 entries) in a sum index.
Integer TotalCount(const TIntegerArray& sumIndex);
// Bit i set when entry i is a total. A view has at most 32 active dimensions; entries beyond
// the 32nd have no bit.
Cardinal TotalMask(const TIntegerArray& sumIndex);
// Whether some entry is a total.
bool HasTotal(const TIntegerArray& sumIndex);
// The position of the last total, or -1.
Integer LastTotalPosition(const TIntegerArray& sumIndex);

// ================================================================ two-pass statistics
// The functions beyond sum, count and average need a cell's mean before they can look at its
// values, so they take a second pass over the facts: the first pass gives each cell its count and
// sum, the second delivers every value of the cell to one TDoTwoPassHelper. The moments are sums
// of powers of (value - mean), which keeps them exact where a running sum of squares would lose
// everything to cancellation (values near 1e9 that differ in the third decimal).

// A stored cell value whose 64 bits are 7FFFFFFFFFFFFFFF counts as no value. Those bits are a
// NaN, which compares unequal to everything including itself, so only its bits can tell it.
inline constexpr UInt64 EmptyValueBits = 0x7FFFFFFFFFFFFFFF;
inline bool IsEmptyValue(Double value) {
    return std::bit_cast<UInt64>(value) == EmptyValueBits;
}

// The results of one cell. The standard deviation is not stored: it is sqrt(Variance).
struct TFunctionValues {
    Double Min = 0, Max = 0, Variance = 0, Skewness = 0, Kurtosis = 0, MeanAbsDev = 0, Median = 0;
    Double Custom1 = 0, Custom2 = 0, Custom3 = 0, Custom4 = 0, Custom5 = 0;
};
static_assert(sizeof(TFunctionValues) == 96, "twelve doubles, in this order");
using PFunctionValues = TFunctionValues*;

// The application's custom aggregate functions: it gets the cell's values in aggregates and
// returns the result in value.
using TOnCalcAggregateFunctionEvent = std::function<void(
    TObject* sender, TFunction functionType, TDoubleArray* aggregates, bool& emptyCell, Double& value)>;

// Accumulates the values of one cell in the second pass. n and mean come from the first pass.
// The values must arrive in ascending order for the median to be right; the other results do not
// depend on the order.
class TDoTwoPassHelper {
public:
    // The event is kept only when customCount is positive; owner is the event's Sender.
    TDoTwoPassHelper(Integer n, Double mean, const TOnCalcAggregateFunctionEvent& onCalc, Integer customCount,
                     TObject* owner);
    TDoTwoPassHelper(const TDoTwoPassHelper&) = delete;
    TDoTwoPassHelper& operator=(const TDoTwoPassHelper&) = delete;

    // A fact delivered again right after itself (a non-negative record ID equal to the last one)
    // is ignored: two cells of a parent line can map to the same line cell.
    void Add(Double value, Integer recordID);
    // Fills the caller's record; leaves it as it is when no value arrived. Exception "Internal
    // calculating error" when the second pass did not deliver exactly n values, which means the
    // two passes disagreed about which facts belong to the cell.
    void WriteResultValues(TFunctionValues* values) const;
    // A new record, nullptr when no value arrived; the same error as WriteResultValues.
    std::unique_ptr<TFunctionValues> ResultValues() const;

    Integer N() const { return FN; }
    Integer Received() const { return FReceived; }

private:
    void CheckReceived() const;

    Integer FN;
    Double FMean;
    TOnCalcAggregateFunctionEvent FOnCalc;
    Integer FCustomCount;
    TObject* FOwner;
    std::unique_ptr<TDoubleArray> FValues;
    Integer FReceived = 0;
    Integer FLastRecordID = -1;
    Double FMin = 0, FMax = 0, FMedian = 0;
    Integer FMedianPos;
    Double FSumAbs = 0, FS1 = 0, FS2 = 0, FS3 = 0, FS4 = 0;
};

// Orders the facts of a summary by value once, so that every cell's helper receives its values in
// ascending order. Values equal as doubles (0.0 and -0.0 among them) keep the order in which they
// were added; NaNs come after every number. Sorting (value, record) pairs by a stable radix sort
// gives the same order as a search tree of distinct values with a list of records per value, at a
// fraction of the allocations and pointer chasing.
class TTwoPassDataArray {
public:
    TTwoPassDataArray() = default;
    TTwoPassDataArray(const TTwoPassDataArray&) = delete;
    TTwoPassDataArray& operator=(const TTwoPassDataArray&) = delete;

    void Clear();
    void Reserve(Integer count) { FItems.reserve(static_cast<size_t>(count)); }
    void Add(Double value, Integer recordID);
    // The number of record IDs held.
    Integer Count() const { return static_cast<Integer>(FItems.size()); }
    // Writes the record IDs in ascending value order into records 0..Count-1 of records, each an
    // 8-byte record of the ID and a zero 32-bit field. records must hold at least Count records of
    // 8 bytes (EArrayError otherwise). The IDs stay held, in that order.
    void ConvertToArrays(TRecordArray* records);

private:
    // 12 bytes, not 16: the ordering of a large summary holds two blocks of these at its peak.
#pragma pack(push, 4)
    struct TItem {
        UInt64 Key; // the value as an unsigned number of the same order
        Integer RecordID;
    };
#pragma pack(pop)
    static_assert(sizeof(TItem) == 12);
    std::vector<TItem> FItems;
};

// ================================================================ exact sums
// A cell's sum must not depend on the order in which its facts were added, nor on how they were
// grouped into the partial sums of sub-cells, nor on what other cells of its summary hold: a total
// shown over customers on the rows and the same total with customers on the pages add the same
// facts in other orders, and a double that rounds after every addition lands on either side of a
// decimal half (5259.975 showing .97 in one layout and .98 in the other). So sums are exact, and
// a sum is rounded to double once, when it is stored: a cell shows the double nearest to the
// exact sum of its facts, the same in every layout, and a cell of one fact shows that fact.
//
// Most values are counted fast: as whole numbers of one unit, 2^Scale, chosen for the summary so
// that all its values together stay below 2^105 units, added without rounding in a counter of two
// parts. A value with bits finer than the unit (a small value beside far larger ones in the
// summary), or a value that is no number, is added instead to a wide sum of its cell, which holds
// any sum of doubles exactly; a cell that has one is rounded from both.
//
// A stored sum keeps its exact value so that sums of sums stay exact: the rounded value and a
// residual (the exact sum minus the value, 0 for most sums of few facts), both whole numbers of
// units; or, for a cell whose sum is kept wide, the rounded value and a residual that is a marker
// (a NaN) saying which of the wide sums kept beside the cells is its exact sum. Cells with no
// wide sums beside them have no markers, and the walks over them test none. The scale leaves a
// summary 105 bits above its smallest unit, so the residual of any sum counted in units is a
// double.
//
// The unit is kept with the summary's state from one scan to the next and forgotten when the cube
// says its facts changed; a value beyond the values it was chosen for makes the scan choose it
// again. Values that are no number have no units: a sum that meets one shows what adding doubles
// shows, NaN for a NaN or both infinities, else the infinity.
inline bool IsFiniteValue(Double value) {
    return (std::bit_cast<UInt64>(value) & 0x7FF0000000000000) != 0x7FF0000000000000;
}

// x without its fraction; the conversion of the processor, which gives the lowest integer for a
// value that is no number or does not fit, where the language leaves that undefined.
inline std::int64_t TruncatedUnits(Double x) {
#if defined(__SSE2__)
    return _mm_cvttsd_si64(_mm_set_sd(x));
#else
    return std::fabs(x) < 0x1p63 ? static_cast<std::int64_t>(x) : std::numeric_limits<std::int64_t>::min();
#endif
}

// The values that are no number a wide sum met.
inline constexpr Byte SumNaN = 1, SumPlusInfinity = 2, SumMinusInfinity = 4;

// The exact sum of any doubles, however far apart in size, and of whole numbers of any power of two
// from 2^-1074 on: a two's complement number whose lowest bit is worth 2^-1074 (every double is a
// whole number of those), in 64-bit limbs from the lowest one in use, with the values that are no
// number it met. Slow beside a counter of units, and only used where one cannot count.
class TWideSum {
public:
    bool Empty() const { return FLimbs.empty() && FSpecial == 0; }
    void Add(Double value);
    // units * 2^scale, for scale >= -1074.
    void Add(Int64 units, Integer scale);
    // A double that is a whole number, times 2^scale (scale >= -1074).
    void AddScaled(Double units, Integer scale);
    void Add(const TWideSum& other);
    // The double nearest to the sum, ties to even; an infinity beyond the range of doubles, NaN
    // after a NaN or both infinities, else an infinity it met.
    Double Rounded() const;

private:
    // magnitude * 2^(bit - 1074), negated when negative.
    void AddAt(Integer bit, UInt64 magnitude, bool negative);
    // Limbs first (absolute index) to last, at least, with sign limbs above and zeros below.
    void Cover(Integer first, Integer last);
    bool Negative() const { return !FLimbs.empty() && static_cast<std::int64_t>(FLimbs.back()) < 0; }
    void Trim();

    std::vector<UInt64> FLimbs;
    Integer FFirst = 0; // the absolute index of limb 0: it holds bits 64 * FFirst on
    Byte FSpecial = 0;  // SumNaN, SumPlusInfinity, SumMinusInfinity
};

// The residual of a stored sum that is kept wide: a NaN whose payload is the position of the exact
// sum among the wide sums kept beside the cells. A residual counted in units is always a finite
// double.
inline Double WideResidual(std::size_t entry) {
    return std::bit_cast<Double>(UInt64(0x7FF8000000000000) | static_cast<UInt64>(entry));
}
inline bool IsWideResidual(Double residual) {
    return !IsFiniteValue(residual);
}
inline std::size_t WideEntry(Double residual) {
    return static_cast<std::size_t>(std::bit_cast<UInt64>(residual) & 0x7FFFFFFFFFFFF);
}

// A sum of many values in units, in two parts that each add exactly: the multiples of 2^54 units
// in a double (exact while they stay below 2^107 units, twice the 2^105 the scale leaves all of
// a summary's values together), and the rest in single units in an integer. Adding a value is
// then two additions; the integer takes at most 1.25 * 2^53 units a value (a stored sum with its
// residual), and folding its high part into the double at least every FoldEvery additions keeps
// it far from overflowing.
struct TExactCounter {
    static constexpr Integer FoldEvery = 256;
    Double High = 0;
    UInt64 Low = 0; // signed, two's complement
    bool Finite() const { return IsFiniteValue(High); }
    // Moves the multiples of 2^54 out of the integer, which keeps at least -2^53 and less than
    // 2^53: a double then holds it as it is.
    void Fold() {
        const std::int64_t carry = static_cast<std::int64_t>(Low + (UInt64(1) << 53)) >> 54;
        High += static_cast<Double>(carry) * 0x1p54;
        Low -= static_cast<UInt64>(carry) << 54;
    }
    // Another counter of a few values (its integer below 2^62 in size).
    void Add(const TExactCounter& other) {
        High += other.High;
        Low += other.Low;
        Fold();
    }
};

// The unit of one summary's sums, chosen from the magnitude of all its fact values (not only
// those a layout counts), so that every layout counts in the same unit: the largest unit for
// which the magnitudes of all values together stay below 2^105 units, and no smaller than
// 2^-1022. A value that is a whole number of units is counted; every value within 2^52 / count
// of the largest in size is (with a million facts, those down to a four-billionth of it), and so
// is any value with few significant bits. A smaller value with finer bits goes to its cell's wide
// sum. Most summaries have none, and their scans count every value without a test: the scale
// knows whether all values were whole numbers of units when it was chosen.
class TExactScale {
public:
    // Units of 2^-1022; for sums of nothing but zeros.
    TExactScale() : TExactScale(-1022, 0, true) {}
    // For count values whose biased exponents (the 11 bits of a double) are at most maxExponent,
    // whose lowest bits are worth at least 2^lowestBit (the lowest integer when some value is no
    // number).
    static TExactScale ForValues(Integer maxExponent, Int64 count, Integer lowestBit);

    Integer Scale() const { return FScale; }
    bool operator==(const TExactScale& other) const {
        return FScale == other.FScale && FMaxExponent == other.FMaxExponent && FWhole == other.FWhole;
    }
    // Whether every value was a whole number of units: Count takes them as they come.
    bool Whole() const { return FWhole; }
    // The units of one.
    Double Up() const { return FUp; }
    // Whether a value in units can fall below the smallest double (a unit above 1): a fact's
    // units are then tested for that too.
    bool Underflows() const { return FScale > 0; }

    // Counts a fact's value that is a whole number of units (of a scale that is Whole) and keeps
    // the largest size in units met. A value beyond the values the scale was made for (Fits of the
    // largest size is false) makes the counter meaningless: that is rare (facts changed without
    // notice), and the caller counts the values anew in another unit then, which costs no test
    // per value here.
    void Count(TExactCounter& counter, Double value, Double& largest) const {
        // Scaling by a power of two is exact for a whole number of units in range.
        const Double y = value * FUp;
        largest = std::max(largest, std::fabs(y));
        CountUnits(counter, y);
    }
    // The same for any value: false, counting nothing, for one that is no whole number of units
    // or no number, which the caller adds to the cell's wide sum.
    bool CountIfWhole(TExactCounter& counter, Double value, Double& largest) const {
        // A unit above 1 can scale a small value to nothing, which no fraction would show.
        const Double y = value * FUp;
        largest = std::max(largest, std::fabs(y));
        return CountWhole(counter, y) && (y != 0 || value == 0);
    }
    bool Fits(Double largest) const { return largest < FLimit; }
    // Counts a stored sum and its residual (whole numbers of units in range; the residual is at
    // most 2^52 units): not one kept wide, whose residual is a marker.
    void CountStored(TExactCounter& counter, Double value, Double residual) const {
        CountUnits(counter, value * FUp);
        if (residual != 0) counter.Low += static_cast<UInt64>(TruncatedUnits(residual * FUp));
    }
    // The sum to store: the double nearest to the counter's units (ties to even), and the rest.
    // False for a sum beyond the range of doubles, which the caller keeps wide.
    bool Store(const TExactCounter& counter, Double& value, Double& residual) const {
        if (!counter.Finite()) {
            value = counter.High;
            residual = 0;
            return true;
        }
        // Two doubles whose sum is the units: one addition rounds it, and the sum's error, found
        // without a rounding, is the rest. The first is 0 or a multiple of 2^54, the second below
        // 2^53 in size, so the first is the larger unless it is 0 (then the sum is exact), and
        // Dekker's fast two-sum gives the error.
        TExactCounter c = counter;
        c.Fold();
        const Double a = c.High, b = static_cast<Double>(static_cast<std::int64_t>(c.Low));
        const Double sum = a + b;
        const Double rest = b - (sum - a);
        // Scaling by a power of two is exact: the units are whole, and a unit is a normal double.
        value = sum * FUnit;
        residual = rest * FUnit;
        return IsFiniteValue(value);
    }
    // The exact sum of a counter's units and a wide sum.
    void AddTo(TWideSum& sum, const TExactCounter& counter) const;

    // Counts y units, a whole number below 2^105 in size: the nearest multiple of 2^54 (which the
    // addition and subtraction of 1.5 * 2^106 make) and the rest, at most 2^53 in size.
    static void CountUnits(TExactCounter& counter, Double y) {
        constexpr Double Rounder = 0x1.8p106;
        const Double high = (y + Rounder) - Rounder;
        counter.High += high;
        counter.Low += static_cast<UInt64>(TruncatedUnits(y - high));
    }
    // The same for y that may have a fraction or be no number: false, counting nothing, then.
    // (A y too small for a double, which the scale of a unit of at most 1 never makes, is 0.)
    static bool CountWhole(TExactCounter& counter, Double y) {
        constexpr Double Rounder = 0x1.8p106;
        const Double high = (y + Rounder) - Rounder;
        const Double rest = y - high;
        const std::int64_t low = TruncatedUnits(rest);
        if (static_cast<Double>(low) != rest) return false;
        counter.High += high;
        counter.Low += static_cast<UInt64>(low);
        return true;
    }

private:
    TExactScale(Integer scale, Integer maxExponent, bool whole);
    Integer FScale;
    Integer FMaxExponent;
    bool FWhole;
    Double FUnit;  // 2^FScale
    Double FUp;    // 2^-FScale
    Double FLimit; // the units of the values the scale was made for stay below it
};

// ================================================================ sparse aggregation
class TTotals;

// A node of the aggregation tree. Children are node numbers (-1 for none), so that a node takes
// 36 bytes and 910 of them fill one 32 KB block.
#pragma pack(push, 4)
struct TSummaryNode {
    Int64 Code;
    Integer Count;   // sum of the counts merged
    Cardinal Merges; // number of merges into the node
    Double Value;    // sum of the values merged
    Integer Larger;  // child with the larger codes
    Integer Smaller; // child with the smaller codes
    Integer Balance; // height of the larger side minus the smaller side: -1, 0 or +1
};
#pragma pack(pop)
static_assert(sizeof(TSummaryNode) == 36);

// An AVL tree of cells keyed by cell code (signed). Nodes come from blocks of 910 and are only
// freed all at once; the last node merged into is remembered, so the facts of one cell arriving
// in a row cost no descent.
class TSummaryArray : public TObject {
public:
    static constexpr Integer NodesPerBlock = 910;
    static constexpr size_t BlockSize = 32768;

    TSummaryArray();
    ~TSummaryArray() override;
    TSummaryArray(const TSummaryArray&) = delete;
    TSummaryArray& operator=(const TSummaryArray&) = delete;

    void Clear();
    // True, with the node's sums, when the code is in the tree.
    bool Find(Int64 code, Double& value, Integer& count) const;
    // Adds value and count to the cell of code, creating it.
    void Merge(Int64 code, Double value, Integer count);
    // The cells in ascending code order. Keys shorter than the tree get the codes appended;
    // keys already as long are taken as they are (all summaries of a view have the same cells,
    // so the first conversion fills the shared keys and the others reuse them).
    TTotals* ConvertToTotals(TInt64Array* keys);
    // Makes an empty tree hold count cells given in strictly ascending code order, each as if
    // merged once with its sums: the tree a run of Merge calls would give, without the descents.
    // The cells are kept as given until a Merge needs the tree; a tree that is only converted to
    // totals (a line of totals, derived) never makes its nodes.
    void AssignAscending(Integer count, const Int64* codes, const Double* values, const Integer* counts);
    void AssignAscending(std::vector<Int64>&& codes, std::vector<Double>&& values,
                         std::vector<Integer>&& counts);
    // The same, taking the arrays' blocks over (each array is left empty) instead of copying them;
    // with the residuals of the exact sums (empty: all 0) and the wide sums their markers point
    // at, which the totals take over as well.
    void AssignAscending(TInt64Array& codes, TDoubleArray& values, TIntegerArray& counts);
    void AssignAscending(TInt64Array& codes, TDoubleArray& values, TDoubleArray& residuals,
                         TIntegerArray& counts, std::vector<TWideSum>&& wide = {});
    // ConvertToTotals for a tree that is done with: the tree is left empty, and cells given in
    // ascending order hand their blocks to the totals (and to empty keys) without a copy.
    TTotals* MoveIntoTotals(TInt64Array* keys);
    Integer NodeCount() const { return FNodeCount; }

private:
    // The nodes of the cells kept by AssignAscending. A node sums doubles as they are merged: the
    // residuals and wide sums given with the cells are not kept there (the engine never merges
    // into cells it gave in order).
    void MakeNodes();
    TSummaryNode& Node(Integer n) const {
        return reinterpret_cast<TSummaryNode*>(FBlocks.GetItem(n / NodesPerBlock))[n % NodesPerBlock];
    }
    Integer NewNode(Int64 code, Double value, Integer count);
    Integer LinkBalanced(Integer first, Integer count);

    Integer FRoot = -1;
    Integer FNodeCount = 0;
    Integer FCached = -1;
    TPointerArray FBlocks;
    TSummaryNode* FCurrentBlock = nullptr;
    Integer FPosition = 0;
    // Cells given in ascending order that have no nodes yet (then FRoot is -1). Blocks of the
    // totals' own kind, so that a finished line takes them over.
    TInt64Array FAscendingCodes;
    TDoubleArray FAscendingValues;
    TDoubleArray FAscendingResiduals; // empty: all 0
    TIntegerArray FAscendingCounts;
    std::vector<TWideSum> FAscendingWide;
};

// The frozen cells of one level: codes (shared, not owned), sums (each the rounded value of an
// exact sum, with its residual), counts and, once the second pass has run, the statistics of each
// cell. Never streamed.
class TTotals : public TStreamedObject {
public:
    explicit TTotals(TInt64Array* keys);
    ~TTotals() override;
    TTotals(const TTotals&) = delete;
    TTotals& operator=(const TTotals&) = delete;

    // Empties the values, counts and statistics, and the shared keys too.
    void Clear();
    // Binary search of the code: false when absent or empty; otherwise the sums and the
    // statistics record (nil while the statistics are not computed).
    bool Find(Int64 code, Double& value, Integer& count, PFunctionValues& values) const;
    // The position of the code among the keys, -1 when absent.
    Integer IndexOf(Int64 code) const;
    Integer MemberCount() const { return FValues.Count(); }

    TInt64Array* Keys() const { return FKeys; }
    TDoubleArray* Values() { return &FValues; }
    const TDoubleArray* Values() const { return &FValues; }
    // The exact sum of cell k is value k plus residual k; an empty array holds only zeros.
    TDoubleArray* Residuals() { return &FResiduals; }
    const TDoubleArray* Residuals() const { return &FResiduals; }
    // The residuals parallel to the values, nil when all are 0.
    const Double* ResidualList() const {
        return FResiduals.Count() > 0 && FResiduals.Count() >= FValues.Count() ? FResiduals.List() : nullptr;
    }
    // Empties the residuals when every one is 0: most sums of few facts are doubles as they are,
    // and the lines derived from them then read nothing more.
    void DropZeroResiduals();
    // The exact sums of the cells whose residual is a marker that points at one.
    std::vector<TWideSum>& Wide() { return FWide; }
    const std::vector<TWideSum>& Wide() const { return FWide; }
    TIntegerArray* Counts() { return &FCounts; }
    const TIntegerArray* Counts() const { return &FCounts; }
    // The statistics records (96 bytes each), nil until computed.
    TRecordArray* Statistics() const { return FStatistics.get(); }
    // Sized to the cells, zero-filled.
    TRecordArray* CreateStatistics();
    void FreeStatistics();
    bool StatisticsComputed() const { return FStatisticsComputed; }
    void SetStatisticsComputed(bool value) { FStatisticsComputed = value; }

private:
    TInt64Array* FKeys;
    TDoubleArray FValues;
    TDoubleArray FResiduals;
    TIntegerArray FCounts;
    std::vector<TWideSum> FWide;
    std::unique_ptr<TRecordArray> FStatistics;
    bool FStatisticsComputed = false;
};

// The value of function of a cell with these sums and statistics (nil while the statistics are
// not computed: 0); false for a function that has no value.
bool CellFunctionValue(TFunction function, Double sum, Integer count, const TFunctionValues* stats,
                       Double& value);

// Objects per line mask, the masks kept in ascending order; owns the objects. Clear also empties
// the masks.
class TTotalLines : public TObjectArray {
public:
    TTotalLines();
    void Clear() override;
    TLongwordArray* Masks() { return &FMasks; }
    const TLongwordArray* Masks() const { return &FMasks; }
    // The item of a mask, nil when the mask is not here.
    TObject* FindLine(Cardinal mask) const;
    Integer IndexOfMask(Cardinal mask) const;
    // Inserts the item at the position of the mask (which must not be here yet); returns it.
    Integer InsertLine(Cardinal mask, TObject* item);
    Cardinal MaskAt(Integer index) const { return FMasks.GetItem(index); }

private:
    TLongwordArray FMasks;
};

} // namespace kv
