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

struct TIdRow {
    uint32_t Id;
    Integer Row;
};

} // namespace

TRangeValueList::TRangeValueList() = default;
TRangeValueList::~TRangeValueList() = default;

Integer TRangeValueList::Count() const {
    return FNumbered ? FIdRows.Count() : FPairs->Count();
}

Integer TRangeValueList::FindOrAddDistinct(Double value) {
    // Values are told apart by their bits, so -0 and 0 (or two not-a-numbers) keep their own
    // value; the order treats them as equal.
    const uint64_t bits = BitsOf(value);
    if (FSlotCount == 0) {
        FSlots = TZeroBuffer(1024 * sizeof(TSlot));
        FSlotCount = 1024;
    }
    TSlot* slots = Slots();
    std::size_t mask = FSlotCount - 1;
    std::size_t i = SlotOfBits(bits, mask);
    for (; slots[i].Id != 0; i = (i + 1) & mask)
        if (slots[i].Bits == bits) {
            ++slots[i].Count;
            return static_cast<Integer>(slots[i].Id - 1);
        }
    if (FDistinct.size() >= MaxNumberedValues) return -1;
    FDistinct.push_back(value);
    const auto id = static_cast<uint32_t>(FDistinct.size());
    slots[i] = TSlot{bits, id, 1};
    // At most half full.
    if (FDistinct.size() * 2 > FSlotCount) {
        const TZeroBuffer old = std::move(FSlots);
        const auto* oldSlots = reinterpret_cast<const TSlot*>(old.Data());
        const std::size_t oldCount = FSlotCount;
        FSlotCount *= 2;
        FSlots = TZeroBuffer(FSlotCount * sizeof(TSlot));
        slots = Slots();
        mask = FSlotCount - 1;
        for (std::size_t k = 0; k < oldCount; ++k) {
            const TSlot& s = oldSlots[k];
            if (s.Id == 0) continue;
            std::size_t j = SlotOfBits(s.Bits, mask);
            while (slots[j].Id != 0)
                j = (j + 1) & mask;
            slots[j] = s;
        }
    }
    return static_cast<Integer>(id - 1);
}

void TRangeValueList::Add(Double value, Integer row) {
    if (FNumbered) {
        const Integer id = FindOrAddDistinct(value);
        if (id >= 0) {
            const TIdRow entry{static_cast<uint32_t>(id), row};
            std::memcpy(FIdRows.Append(), &entry, sizeof entry);
            return;
        }
        UsePairs();
    }
    PutRangePair(FPairs->Append(), value, row);
}

void TRangeValueList::UsePairs() {
    FPairs = std::make_unique<TRecordBlock>(RangePairSize);
    for (Integer i = 0; i < FIdRows.Count(); ++i) {
        TIdRow entry;
        std::memcpy(&entry, FIdRows.Record(i), sizeof entry);
        PutRangePair(FPairs->Append(), FDistinct[entry.Id], entry.Row);
    }
    std::free(FIdRows.Release());
    std::vector<Double>().swap(FDistinct);
    FSlots = TZeroBuffer();
    FSlotCount = 0;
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
    std::vector<Integer> counts(FDistinct.size()); // rows of each distinct value
    for (std::size_t k = 0; k < FSlotCount; ++k)
        if (const TSlot& slot = Slots()[k]; slot.Id != 0)
            counts[slot.Id - 1] = static_cast<Integer>(slot.Count);
    FSlots = TZeroBuffer();
    FSlotCount = 0;
    const Integer n = FIdRows.Count();
    // The distinct values in order; equal values (-0 and 0, not-a-numbers) share a counter, so
    // that their rows mix by row as in one sorted list.
    const std::size_t distinct = FDistinct.size();
    std::vector<uint64_t> keys(distinct);
    for (std::size_t d = 0; d < distinct; ++d)
        keys[d] = RangeValueKey(FDistinct[d]);
    std::vector<uint32_t> byKey(distinct);
    std::iota(byKey.begin(), byKey.end(), 0u);
    std::sort(byKey.begin(), byKey.end(), [&keys](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    std::vector<uint32_t> counter(distinct);
    std::vector<Integer> next; // per counter: where its next row goes
    next.reserve(distinct);
    Integer total = 0;
    for (std::size_t k = 0; k < distinct; ++k) {
        const uint32_t id = byKey[k];
        if (k == 0 || keys[id] != keys[byKey[k - 1]]) next.push_back(total);
        counter[id] = static_cast<uint32_t>(next.size() - 1);
        total += counts[id];
    }
    std::vector<uint64_t>().swap(keys);
    std::vector<uint32_t>().swap(byKey);
    std::vector<Integer>().swap(counts);
    if (n == 0) return;
    Byte* rowBlock = AllocateArrayBlock(static_cast<std::size_t>(n) * sizeof(Integer));
    Byte* valueBlock = AllocateArrayBlock(static_cast<std::size_t>(n) * sizeof(Double));
    auto* sortedRows = reinterpret_cast<Integer*>(rowBlock);
    const Byte* entries = FIdRows.Data();
    // Walking the rows backwards puts the later row first among equal values. The numbers go
    // in the front half of the values' block first and become values below (through memcpy:
    // the same bytes are read as numbers and written as values).
    for (Integer i = n - 1; i >= 0; --i) {
        TIdRow entry;
        std::memcpy(&entry, entries + static_cast<std::size_t>(i) * sizeof(TIdRow), sizeof entry);
        const Integer at = next[counter[entry.Id]]++;
        sortedRows[at] = entry.Row;
        if (entry.Row >= 0 && entry.Row < rowCount) positions[entry.Row] = at;
        std::memcpy(valueBlock + static_cast<std::size_t>(at) * sizeof(uint32_t), &entry.Id,
                    sizeof(uint32_t));
    }
    std::free(FIdRows.Release());
    AdoptArrayBlock(*sorted.Rows, rowBlock, n);
    // From the back, each value is written over numbers already read.
    for (Integer i = n - 1; i >= 0; --i) {
        uint32_t id;
        std::memcpy(&id, valueBlock + static_cast<std::size_t>(i) * sizeof(uint32_t), sizeof id);
        std::memcpy(valueBlock + static_cast<std::size_t>(i) * sizeof(Double), &FDistinct[id],
                    sizeof(Double));
    }
    std::vector<Double>().swap(FDistinct);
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
