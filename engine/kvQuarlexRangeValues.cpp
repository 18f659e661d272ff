// Range values: numbered while they repeat and put in order by counting, sorted as pairs of
// value and row when they do not.
#include "engine/kvQuarlexRangeValues.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace kv {

namespace {

// A range value with its fact row, packed: twelve bytes a row, the largest working list of a
// read.
struct __attribute__((packed)) TRangePair {
    Double Value;
    Integer Row;
};
constexpr Integer RangePairSize = sizeof(TRangePair);
static_assert(RangePairSize == 12);

void PutRangePair(Byte* at, Double value, Integer row) {
    std::memcpy(at, &value, sizeof(Double));
    std::memcpy(at + sizeof(Double), &row, sizeof(Integer));
}

// The order of a sorted list that takes each new value in front of the equal ones: ascending
// values, later rows first among equal values; -0 equals 0, and a value that is not a number
// goes after every number. As a 96-bit key: the value's bits made to order as unsigned
// integers, then the row complemented.
uint64_t RangeValueKey(Double value) {
    if (std::isnan(value)) return UINT64_MAX;
    if (value == 0) value = 0; // -0 is 0
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    return (bits >> 63) != 0 ? ~bits : bits | (uint64_t(1) << 63);
}

struct TRangeKey {
    uint64_t Value;
    uint32_t Row; // complemented
    bool operator<(const TRangeKey& o) const { return Value < o.Value || (Value == o.Value && Row < o.Row); }
};

TRangeKey KeyOf(const Byte* pair) {
    Double v;
    Integer row;
    std::memcpy(&v, pair, sizeof(Double));
    std::memcpy(&row, pair + sizeof(Double), sizeof(Integer));
    return TRangeKey{RangeValueKey(v), ~static_cast<uint32_t>(row)};
}

unsigned KeyByte(const TRangeKey& key, int digit) {
    return digit < 8 ? static_cast<unsigned>(key.Value >> (56 - 8 * digit)) & 0xFF
                     : static_cast<unsigned>(key.Row >> (24 - 8 * (digit - 8))) & 0xFF;
}

void SwapPairs(Byte* a, Byte* b) {
    Byte t[RangePairSize];
    std::memcpy(t, a, RangePairSize);
    std::memcpy(a, b, RangePairSize);
    std::memcpy(b, t, RangePairSize);
}

// In place, a byte of the key at a time from the most significant (American flag sort): no
// second buffer, so the largest list of a read needs no copy to be sorted.
void SortRangePairs(Byte* data, Integer n, int digit = 0) {
    const auto at = [data](Integer i) { return data + static_cast<std::size_t>(i) * RangePairSize; };
    if (n < 48 || digit == 12) {
        for (Integer i = 1; i < n; ++i) {
            Byte current[RangePairSize];
            std::memcpy(current, at(i), RangePairSize);
            const TRangeKey key = KeyOf(current);
            Integer j = i;
            for (; j > 0 && key < KeyOf(at(j - 1)); --j)
                std::memcpy(at(j), at(j - 1), RangePairSize);
            std::memcpy(at(j), current, RangePairSize);
        }
        return;
    }
    Integer counts[256] = {};
    for (Integer i = 0; i < n; ++i)
        ++counts[KeyByte(KeyOf(at(i)), digit)];
    Integer starts[257];
    starts[0] = 0;
    for (int b = 0; b < 256; ++b)
        starts[b + 1] = starts[b] + counts[b];
    // Every pair in one bucket: nothing moves at this digit.
    if (std::any_of(counts, counts + 256, [n](Integer c) { return c == n; })) {
        SortRangePairs(data, n, digit + 1);
        return;
    }
    Integer next[256];
    std::copy(starts, starts + 256, next);
    for (int b = 0; b < 256; ++b) {
        while (next[b] < starts[b + 1]) {
            const unsigned v = KeyByte(KeyOf(at(next[b])), digit);
            if (static_cast<int>(v) == b)
                ++next[b];
            else
                SwapPairs(at(next[b]), at(next[v]++));
        }
    }
    for (int b = 0; b < 256; ++b)
        if (counts[b] > 1) SortRangePairs(at(starts[b]), counts[b], digit + 1);
}

// Beyond this many distinct values the numbering table costs more than it saves.
constexpr std::size_t MaxNumberedValues = std::size_t(1) << 18;

uint64_t BitsOf(Double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

Double DoubleOf(uint64_t bits) {
    Double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

struct TIdRow {
    uint32_t Id;
    Integer Row;
};

} // namespace

// Sorts slots by their bits as unsigned integers, keeping the order of equal ones: a byte at a
// time from the least significant, skipping the bytes all of them share. Beyond a few thousand
// slots this takes a fraction of a comparison sort's time.
void TRangeValueList::SortSlotsByBits(TSlot* slots, std::size_t count) {
    if (count < 2048) {
        std::stable_sort(slots, slots + count, [](const TSlot& a, const TSlot& b) { return a.Bits < b.Bits; });
        return;
    }
    std::vector<uint32_t> counts(8 * 256, 0);
    for (std::size_t k = 0; k < count; ++k)
        for (int digit = 0; digit < 8; ++digit)
            ++counts[static_cast<std::size_t>(digit) * 256 + ((slots[k].Bits >> (8 * digit)) & 0xFF)];
    std::vector<TSlot> spare(count);
    TSlot* from = slots;
    TSlot* to = spare.data();
    for (int digit = 0; digit < 8; ++digit) {
        uint32_t* place = counts.data() + static_cast<std::size_t>(digit) * 256;
        if (std::find(place, place + 256, static_cast<uint32_t>(count)) != place + 256) continue;
        uint32_t total = 0;
        for (int b = 0; b < 256; ++b) {
            const uint32_t c = place[b];
            place[b] = total;
            total += c;
        }
        for (std::size_t k = 0; k < count; ++k)
            to[place[(from[k].Bits >> (8 * digit)) & 0xFF]++] = from[k];
        std::swap(from, to);
    }
    if (from != slots) std::copy(from, from + count, slots);
}

TRangeValueList::TRangeValueList() = default;
TRangeValueList::~TRangeValueList() = default;

Integer TRangeValueList::Count() const {
    return FCount;
}

inline Integer TRangeValueList::FindOrAddDistinct(Double value) {
    // Values are told apart by their bits, so -0 and 0 (or two not-a-numbers) keep their own
    // value; the order treats them as equal.
    const uint64_t bits = BitsOf(value);
    if (FSlotCount == 0) GrowSlots();
    TSlot* slots = Slots();
    const std::size_t mask = FSlotCount - 1;
    std::size_t i = SlotOfBits(bits, mask);
    for (; slots[i].Id != 0; i = (i + 1) & mask)
        if (slots[i].Bits == bits) {
            ++slots[i].Count;
            return static_cast<Integer>(slots[i].Id - 1);
        }
    if (FDistinctCount >= MaxNumberedValues) return -1;
    const auto id = static_cast<uint32_t>(++FDistinctCount);
    slots[i] = TSlot{bits, id, 1};
    // At most half full, which leaves TakeSortedDistinct its room.
    if (FDistinctCount * 2 > FSlotCount) GrowSlots();
    return static_cast<Integer>(id - 1);
}

void TRangeValueList::GrowSlots() {
    const TZeroBuffer old = std::move(FSlots);
    const auto* oldSlots = reinterpret_cast<const TSlot*>(old.Data());
    const std::size_t oldCount = FSlotCount;
    FSlots = TZeroBuffer(std::max<std::size_t>(oldCount * 2, 1024) * sizeof(TSlot));
    // A buffer is mapped in whole pages, large ones in whole large pages, every one of which
    // costs the same to bring in: the table takes all the room it got.
    FSlotCount = 1024;
    while (FSlotCount * 2 * sizeof(TSlot) <= FSlots.Capacity())
        FSlotCount *= 2;
    TSlot* slots = Slots();
    const std::size_t mask = FSlotCount - 1;
    for (std::size_t k = 0; k < oldCount; ++k) {
        const TSlot& s = oldSlots[k];
        if (s.Id == 0) continue;
        std::size_t j = SlotOfBits(s.Bits, mask);
        while (slots[j].Id != 0)
            j = (j + 1) & mask;
        slots[j] = s;
    }
}

inline void TRangeValueList::AddRow(Integer row) {
    if (FCount == 0) {
        FFirstRow = row;
    } else if (FRows.empty() && row != FFirstRow + FCount) {
        FRows.resize(static_cast<std::size_t>(FCount));
        std::iota(FRows.begin(), FRows.end(), FFirstRow);
    }
    if (!FRows.empty()) FRows.push_back(row);
    ++FCount;
}

void TRangeValueList::Add(Double value, Integer row) {
    AddValue(value, row);
}

inline void TRangeValueList::AddValue(Double value, Integer row) {
    if (FNumbered) {
        const Integer id = FindOrAddDistinct(value);
        if (id >= 0) {
            const auto number = static_cast<uint32_t>(id);
            std::memcpy(FIds.AppendUnfilled(), &number, sizeof number);
            AddRow(row);
            return;
        }
        UsePairs();
    }
    PutRangePair(FPairs->Append(), value, row);
    ++FCount;
}

void TRangeValueList::AddRun(const Double* values, const Integer* live, std::size_t count, Integer firstRow) {
    // The place of each value is asked for some values ahead of its lookup: far enough for the
    // memory to arrive in time, near enough that the requests in flight do not queue up. A
    // table that grows during the run only loses the places asked for.
    constexpr std::size_t Ahead = 32;
    std::size_t asked = 0;
    const auto askUpTo = [&](std::size_t end) {
        if (!FNumbered || FSlotCount == 0) return;
        const TSlot* slots = Slots();
        const std::size_t mask = FSlotCount - 1;
        for (end = std::min(end, count); asked < end; ++asked)
            PrefetchLine(slots + SlotOf(values[live[asked]], mask));
    };
    askUpTo(Ahead);
    std::size_t k = 0;
    // While the rows follow the ones before, as they do through a read, a numbered value
    // costs its number alone.
    if (FNumbered && FRows.empty() && (FCount == 0 || firstRow == FFirstRow + FCount)) {
        if (FCount == 0) FFirstRow = firstRow;
        for (; k < count; ++k) {
            askUpTo(k + Ahead + 1);
            const Integer id = FindOrAddDistinct(values[live[k]]);
            if (id < 0) break;
            const auto number = static_cast<uint32_t>(id);
            std::memcpy(FIds.AppendUnfilled(), &number, sizeof number);
            ++FCount;
        }
    }
    for (; k < count; ++k) {
        askUpTo(k + Ahead + 1);
        AddValue(values[live[k]], firstRow + static_cast<Integer>(k));
    }
}

void TRangeValueList::UsePairs() {
    std::vector<uint64_t> valueOf(FDistinctCount);
    for (std::size_t k = 0; k < FSlotCount; ++k)
        if (const TSlot& slot = Slots()[k]; slot.Id != 0) valueOf[slot.Id - 1] = slot.Bits;
    FPairs = std::make_unique<TRecordBlock>(RangePairSize);
    for (Integer i = 0; i < FIds.Count(); ++i) {
        uint32_t id;
        std::memcpy(&id, FIds.Record(i), sizeof id);
        PutRangePair(FPairs->Append(), DoubleOf(valueOf[id]), RowOf(i));
    }
    std::free(FIds.Release());
    std::vector<Integer>().swap(FRows);
    FSlots = TZeroBuffer();
    FSlotCount = 0;
    FDistinctCount = 0;
    FNumbered = false;
}

TRangeValueList::TSorted TRangeValueList::TakeSorted(Integer rowCount) {
    TSorted sorted;
    sorted.Values = std::make_unique<TDoubleArray>();
    sorted.Rows = std::make_unique<TIntegerArray>();
    sorted.Positions = std::make_unique<TIntegerArray>();
    Byte* posBlock = nullptr;
    if (rowCount > 0) {
        posBlock = AllocateArrayBlock(static_cast<std::size_t>(rowCount) * sizeof(Integer));
        std::memset(posBlock, 0xFF, static_cast<std::size_t>(rowCount) * sizeof(Integer));
        AdoptArrayBlock(*sorted.Positions, posBlock, rowCount);
    }
    auto* positions = reinterpret_cast<Integer*>(posBlock);
    if (FNumbered)
        TakeSortedDistinct(sorted, positions, rowCount);
    else
        TakeSortedPairs(sorted, positions, rowCount);
    sorted.Values->SetSorted(true);
    return sorted;
}

void TRangeValueList::TakeSortedDistinct(TSorted& sorted, Integer* positions, Integer rowCount) {
    const Integer n = FIds.Count();
    const std::size_t distinct = FDistinctCount;
    struct TRelease {
        TRangeValueList& List;
        ~TRelease() {
            std::free(List.FIds.Release());
            std::vector<Integer>().swap(List.FRows);
            List.FSlots = TZeroBuffer();
            List.FSlotCount = 0;
            List.FDistinctCount = 0;
        }
    } release{*this};
    if (n == 0 || distinct == 0) return;
    // The work is done in the slot table, whose memory is at hand: the slots of the distinct
    // values close up at its front and are sorted there; behind them, in the half or more of
    // the table that was free, lie each number's value and where its next row goes.
    TSlot* entries = Slots();
    std::size_t d = 0;
    for (std::size_t k = 0; k < FSlotCount; ++k)
        if (entries[k].Id != 0) entries[d++] = entries[k];
    Byte* rest = FSlots.Data() + distinct * sizeof(TSlot);
    auto* valueBits = reinterpret_cast<uint64_t*>(rest);
    auto* nextOf = reinterpret_cast<uint32_t*>(rest + distinct * sizeof(uint64_t));
    // Each slot becomes its number, its value's place in the order, and its count of rows.
    for (std::size_t k = 0; k < distinct; ++k) {
        TSlot& e = entries[k];
        e.Id -= 1;
        valueBits[e.Id] = e.Bits;
        e.Bits = RangeValueKey(DoubleOf(e.Bits));
    }
    SortSlotsByBits(entries, distinct);
    bool shared = false;
    for (std::size_t k = 1; k < distinct && !shared; ++k)
        shared = entries[k].Bits == entries[k - 1].Bits;
    uint32_t total = 0;
    if (!shared) {
        for (std::size_t k = 0; k < distinct; ++k) {
            nextOf[entries[k].Id] = total;
            total += entries[k].Count;
        }
    } else {
        // Equal values (-0 and 0, not-a-numbers) share the counter kept in the first one's
        // count, so that their rows mix by row as in one sorted list.
        for (std::size_t k = 0; k < distinct;) {
            const std::size_t first = k;
            const uint32_t start = total;
            for (; k < distinct && entries[k].Bits == entries[first].Bits; ++k) {
                nextOf[entries[k].Id] = static_cast<uint32_t>(first);
                total += entries[k].Count;
            }
            entries[first].Count = start;
        }
    }
    Byte* valueBlock = AllocateArrayBlock(static_cast<std::size_t>(n) * sizeof(Double));
    const Byte* ids = FIds.Data();
    const Integer* rowList = FRows.empty() ? nullptr : FRows.data();
    // Walking the values backwards puts the later row first among equal values. Each goes to
    // its sorted place as its row and number side by side in the values' block, one write per
    // value to a place anywhere in the list; the walk in order below splits them. The counter
    // of a value some values ahead is asked for first, and the place it points at nearer: with
    // many distinct values both lie anywhere in memory.
    constexpr Integer Ahead = 32;
    const auto idAt = [ids](Integer i) {
        uint32_t id;
        std::memcpy(&id, ids + static_cast<std::size_t>(i) * sizeof(uint32_t), sizeof(uint32_t));
        return id;
    };
    const auto scatter = [&](auto&& nextPlace) {
        for (Integer i = n - 1; i >= 0; --i) {
            if (i >= 2 * Ahead) PrefetchLine(&nextPlace(idAt(i - 2 * Ahead)));
            if (i >= Ahead)
                PrefetchLine(valueBlock + static_cast<std::size_t>(nextPlace(idAt(i - Ahead))) * sizeof(Double));
            TIdRow entry;
            entry.Id = idAt(i);
            entry.Row = rowList != nullptr ? rowList[i] : FFirstRow + i;
            const auto at = static_cast<Integer>(nextPlace(entry.Id)++);
            if (entry.Row >= 0 && entry.Row < rowCount) positions[entry.Row] = at;
            std::memcpy(valueBlock + static_cast<std::size_t>(at) * sizeof(Double), &entry, sizeof entry);
        }
    };
    if (!shared)
        scatter([nextOf](uint32_t id) -> uint32_t& { return nextOf[id]; });
    else
        scatter([nextOf, entries](uint32_t id) -> uint32_t& { return entries[nextOf[id]].Count; });
    // The numbers are read no more: their block, as large as the rows' list and at hand in
    // memory, takes the rows.
    Byte* rowBlock = FIds.Release();
    auto* sortedRows = reinterpret_cast<Integer*>(rowBlock);
    for (Integer i = 0; i < n; ++i) {
        Byte* at = valueBlock + static_cast<std::size_t>(i) * sizeof(Double);
        TIdRow entry;
        std::memcpy(&entry, at, sizeof entry);
        sortedRows[i] = entry.Row;
        std::memcpy(at, &valueBits[entry.Id], sizeof(Double));
    }
    AdoptArrayBlock(*sorted.Rows, rowBlock, n);
    AdoptArrayBlock(*sorted.Values, valueBlock, n);
}

void TRangeValueList::TakeSortedPairs(TSorted& sorted, Integer* positions, Integer rowCount) {
    const Integer n = FPairs->Count();
    Byte* block = FPairs->Release();
    FPairs.reset();
    struct TFree {
        Byte*& Block;
        ~TFree() { std::free(Block); }
    } freeBlock{block};
    if (n == 0) return;
    SortRangePairs(block, n);
    auto* pairs = reinterpret_cast<TRangePair*>(block);
    Byte* rowBlock = AllocateArrayBlock(static_cast<std::size_t>(n) * sizeof(Integer));
    for (Integer i = 0; i < n; ++i) {
        const Integer row = pairs[i].Row;
        std::memcpy(rowBlock + static_cast<std::size_t>(i) * sizeof(Integer), &row, sizeof(Integer));
        if (row >= 0 && row < rowCount) positions[row] = i;
    }
    AdoptArrayBlock(*sorted.Rows, rowBlock, n);
    // The values close up in the front of the pairs' block, which then shrinks to them.
    for (Integer i = 0; i < n; ++i) {
        const Double v = pairs[i].Value;
        std::memcpy(block + static_cast<std::size_t>(i) * sizeof(Double), &v, sizeof(Double));
    }
    if (void* shrunk = std::realloc(block, static_cast<std::size_t>(n) * sizeof(Double)))
        block = static_cast<Byte*>(shrunk);
    Byte* taken = block;
    block = nullptr;
    AdoptArrayBlock(*sorted.Values, taken, n);
}

} // namespace kv
