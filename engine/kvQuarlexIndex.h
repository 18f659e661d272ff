#pragma once
// Hashed member lookups of the cube's readers. Member lists keep the order and the equality of
// the sorted string and integer lists they are read into, but a fact table of millions of rows
// cannot afford a binary search with a collator call per value, nor sorted insertion per new
// member: these indexes find a value in constant time and give the same answer.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/kvCommon.h"

namespace kv {

// Text to index, where two texts are the same entry when AnsiCompareText finds them equal (the
// equality of the sorted string arrays). Repeated spellings are found by their bytes, so the
// collation key of a spelling is computed once, however often it occurs.
class TTextIndex {
public:
    // The index of the entry equal to text, or -1.
    Integer Find(std::string_view text);
    // The index of the entry equal to text; when there is none, the text is added with newIndex.
    // added tells which happened.
    Integer FindOrAdd(std::string_view text, Integer newIndex, bool& added);
    // Adds the text unless an equal entry exists; true when it was added.
    bool Add(std::string_view text, Integer index) {
        bool added = false;
        FindOrAdd(text, index, added);
        return added;
    }
    void Clear();
    Integer Count() const { return static_cast<Integer>(FByKey.size()); }

private:
    struct THash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    using TMap = std::unordered_map<String, Integer, THash, std::equal_to<>>;
    TMap FBySpelling; // every spelling seen, to its entry
    TMap FByKey;      // collation key to entry
};

// 32-bit integer to index: open addressing with linear probing, no allocation per entry.
class TIntegerIndex {
public:
    // The index stored for key, or -1.
    Integer Find(Integer key) const {
        if (FSlots.empty()) return -1;
        for (std::size_t i = Slot(key);; i = (i + 1) & FMask) {
            const TEntry& e = FSlots[i];
            if (e.Index < 0) return -1;
            if (e.Key == key) return e.Index;
        }
    }
    // Stores index for key unless key is there; returns the index stored for key.
    Integer FindOrAdd(Integer key, Integer index, bool& added);
    // Stores index for key unless key is there; true when it was stored.
    bool Add(Integer key, Integer index) {
        bool added = false;
        FindOrAdd(key, index, added);
        return added;
    }
    void Clear() {
        FSlots.clear();
        FCount = 0;
        FMask = 0;
    }
    Integer Count() const { return FCount; }
    void Reserve(Integer count);

private:
    struct TEntry {
        Integer Key;
        Integer Index; // -1 for a free slot
    };
    std::size_t Slot(Integer key) const {
        // Fibonacci hashing spreads consecutive IDs over the table.
        return static_cast<std::size_t>((static_cast<uint32_t>(key) * 2654435769u) >> FShift) & FMask;
    }
    void Rehash(std::size_t capacity);

    std::vector<TEntry> FSlots;
    std::size_t FMask = 0;
    unsigned FShift = 0;
    Integer FCount = 0;
};

// Sorts texts in AnsiCompareText order through their collation keys. Returns the positions of
// texts in that order; equal texts keep their relative order.
std::vector<Integer> SortedTextOrder(const std::vector<String>& texts);

} // namespace kv
