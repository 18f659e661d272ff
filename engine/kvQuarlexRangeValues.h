#pragma once
// The values of a range-based dimension gathered while the fact table is read, each with its
// fact row, and their sorted list when the read is over.

#include <cstring>
#include <memory>
#include <vector>

#include "foundation/kvArrays.h"
#include "engine/kvQuarlexIndex.h"

namespace kv {

class TRangeValueList {
public:
    TRangeValueList();
    ~TRangeValueList();
    TRangeValueList(const TRangeValueList&) = delete;
    TRangeValueList& operator=(const TRangeValueList&) = delete;

    // Rows are added in ascending order.
    void Add(Double value, Integer row);
    // Adds values[live[k]] with the row firstRow + k, for k from 0 to count - 1: what Add does
    // for each in turn. The places of the whole run are asked for before the first is looked
    // up, so that the lookups wait on memory together rather than one after another.
    void AddRun(const Double* values, const Integer* live, std::size_t count, Integer firstRow);
    Integer Count() const;

    struct TSorted {
        // The values in ascending order, the later row first among equal values (-0 equals 0; a
        // value that is not a number goes after every number), and the row of each.
        std::unique_ptr<TDoubleArray> Values;
        std::unique_ptr<TIntegerArray> Rows;
        // For each of the rows 0 to rowCount - 1, where its value lies in Values; -1 for a row
        // without a value.
        std::unique_ptr<TIntegerArray> Positions;
    };
    // The sorted lists; the list is empty afterwards.
    TSorted TakeSorted(Integer rowCount);

private:
    static std::size_t SlotOf(Double value, std::size_t mask) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return SlotOfBits(bits, mask);
    }
    // Every bit of the value stirred into the slot: the values of a fact table are often whole
    // numbers or a few decimals, whose low bits are all zero, and a plain multiplication left
    // such values in long runs of neighbouring slots.
    static std::size_t SlotOfBits(uint64_t bits, std::size_t mask) {
        bits ^= bits >> 33;
        bits *= 0xFF51AFD7ED558CCDull;
        bits ^= bits >> 33;
        bits *= 0xC4CEB9FE1A85EC53ull;
        bits ^= bits >> 33;
        return static_cast<std::size_t>(bits) & mask;
    }
    // Inline, as the library's exported functions are not inlined into their own callers.
    inline Integer FindOrAddDistinct(Double value);
    inline void AddValue(Double value, Integer row);
    void GrowSlots();
    // The row of the i-th value added.
    Integer RowOf(Integer i) const {
        return FRows.empty() ? FFirstRow + i : FRows[static_cast<std::size_t>(i)];
    }
    inline void AddRow(Integer row);
    // Too many distinct values to number them cheaply: the rest goes on as pairs of value and
    // row, sorted at the end.
    void UsePairs();
    void TakeSortedDistinct(TSorted& sorted, Integer* positions, Integer rowCount);
    void TakeSortedPairs(TSorted& sorted, Integer* positions, Integer rowCount);

    // While the values repeat (prices, quantities, scores), each distinct value is numbered in
    // a small table and a row costs four bytes: its value's number. The rows of a read follow
    // one another, so they are kept only once one is skipped.
    bool FNumbered = true;
    std::size_t FDistinctCount = 0;
    // A value's rows are counted in its slot, so adding a row touches one place.
    struct TSlot {
        uint64_t Bits;
        uint32_t Id; // number + 1; 0 for a free slot
        uint32_t Count;
    };
    TSlot* Slots() const { return reinterpret_cast<TSlot*>(FSlots.Data()); }
    static void SortSlotsByBits(TSlot* slots, std::size_t count);
    TZeroBuffer FSlots; // zero-filled: a slot of Id 0 is free
    std::size_t FSlotCount = 0;
    TRecordBlock FIds{4};
    Integer FCount = 0;
    Integer FFirstRow = 0;
    std::vector<Integer> FRows; // each value's row, once the rows no longer follow one another
    // Otherwise twelve bytes a row: the value and the row.
    std::unique_ptr<TRecordBlock> FPairs;
};

} // namespace kv
