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
    // Asks the memory system for the place of a value some additions ahead (see TTextIndex).
    void Prefetch(Double value) const {
        if (FNumbered && FSlotCount != 0) PrefetchLine(Slots() + SlotOf(value, FSlotCount - 1));
    }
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
    static std::size_t SlotOfBits(uint64_t bits, std::size_t mask) {
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    }
    Integer FindOrAddDistinct(Double value);
    // Too many distinct values to number them cheaply: the rest goes on as pairs of value and
    // row, sorted at the end.
    void UsePairs();
    void TakeSortedDistinct(TSorted& sorted, Integer* positions, Integer rowCount);
    void TakeSortedPairs(TSorted& sorted, Integer* positions, Integer rowCount);

    // While the values repeat (prices, quantities, scores), each distinct value is numbered in
    // a small table and a row costs eight bytes: the number and the row.
    bool FNumbered = true;
    std::vector<Double> FDistinct;
    // A value's rows are counted in its slot, so adding a row touches one place.
    struct TSlot {
        uint64_t Bits;
        uint32_t Id; // number + 1; 0 for a free slot
        uint32_t Count;
    };
    TSlot* Slots() const { return reinterpret_cast<TSlot*>(FSlots.Data()); }
    TZeroBuffer FSlots; // zero-filled: a slot of Id 0 is free
    std::size_t FSlotCount = 0;
    TRecordBlock FIdRows{8};
    // Otherwise twelve bytes a row: the value and the row.
    std::unique_ptr<TRecordBlock> FPairs;
};

} // namespace kv
