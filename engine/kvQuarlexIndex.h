#pragma once
// Working structures of the cube's readers. Member lists keep the order and the equality of the
// sorted string and integer lists they are read into, but a fact table of millions of rows
// cannot afford a binary search with a collator call per value, nor sorted insertion per new
// member: these indexes find a value in constant time and give the same answer. The record
// stores collect rows of unknown number without copying them as they grow.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/kvArrays.h"

namespace kv {

// Asks the memory system for the cache line at p, ahead of its use. An asm statement, as the
// compiler takes a small inline function around the prefetch builtin for one without effect
// and drops its calls.
inline void PrefetchLine(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p);
#endif
}

// Whether the n bytes at a and b are the same: inline for the short texts of a fact table,
// which a call to memcmp would cost more than comparing.
inline bool SameBytes(const char* a, const char* b, std::size_t n) {
    const auto load64 = [](const char* p) {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    };
    const auto load32 = [](const char* p) {
        uint32_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    };
    if (n > 16) return std::memcmp(a, b, n) == 0;
    // Two loads that overlap where n is not a multiple of their size.
    if (n >= 8) return ((load64(a) ^ load64(b)) | (load64(a + n - 8) ^ load64(b + n - 8))) == 0;
    if (n >= 4) return ((load32(a) ^ load32(b)) | (load32(a + n - 4) ^ load32(b + n - 4))) == 0;
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Zero-filled memory mapped straight from the system, in large pages where the system allows
// it: the working tables of a read are written all over once, and a fault per 4 KiB page would
// cost more than the writing.
class TZeroBuffer {
public:
    TZeroBuffer() = default;
    explicit TZeroBuffer(std::size_t bytes);
    ~TZeroBuffer();
    TZeroBuffer(TZeroBuffer&& other) noexcept;
    TZeroBuffer& operator=(TZeroBuffer&& other) noexcept;
    TZeroBuffer(const TZeroBuffer&) = delete;
    TZeroBuffer& operator=(const TZeroBuffer&) = delete;

    Byte* Data() const { return FData; }
    std::size_t Size() const { return FSize; }
    // The bytes mapped, whole pages: as many as Size or more, all of them zero-filled too.
    std::size_t Capacity() const { return FMapped; }

private:
    Byte* FData = nullptr;
    std::size_t FSize = 0;
    std::size_t FMapped = 0;
};

// Text to index, where two texts are the same entry when AnsiCompareText finds them equal (the
// equality of the sorted string arrays). Repeated spellings are found by their bytes in a
// compact open-addressing table, so a spelling is compared by collation once, however often it
// occurs, and a lookup reads little memory. While every entry is plain ASCII text, entries are
// told apart by their letters folded to lower case, which is the collation's equality for such
// texts; the first other text makes every entry compare by its collation key.
class TTextIndex {
public:
    // The hash the lookups below take, computed once per value: a short multiply-and-rotate
    // hash over 8-byte words, as texts of a fact table are short and the table needs speed
    // more than strength. The last word is the text's last 8 bytes (or 4), overlapping the one
    // before, so that no load depends on the length left. Inline, as a read hashes every text.
    static uint32_t Hash(std::string_view text) {
        const auto load64 = [](const char* p) {
            uint64_t w;
            std::memcpy(&w, p, sizeof w);
            return w;
        };
        const auto load32 = [](const char* p) {
            uint32_t w;
            std::memcpy(&w, p, sizeof w);
            return w;
        };
        const char* p = text.data();
        const std::size_t n = text.size();
        uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
        if (n >= 8) {
            for (std::size_t i = 0; i + 8 < n; i += 8) {
                h = (h ^ load64(p + i)) * 0xFF51AFD7ED558CCDull;
                h ^= h >> 32;
            }
            h = (h ^ load64(p + n - 8)) * 0xC4CEB9FE1A85EC53ull;
        } else if (n >= 4) {
            h = (h ^ (load32(p) | uint64_t(load32(p + n - 4)) << 32)) * 0xC4CEB9FE1A85EC53ull;
        } else if (n > 0) {
            const auto byte = [p](std::size_t i) { return uint64_t(static_cast<unsigned char>(p[i])); };
            h = (h ^ (byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16)) * 0xC4CEB9FE1A85EC53ull;
        }
        h ^= h >> 29;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
        return static_cast<uint32_t>(h);
    }
    // The index of the entry equal to text, or -1.
    Integer Find(std::string_view text) { return Find(text, Hash(text)); }
    Integer Find(std::string_view text, uint32_t hash);
    // The index of the entry equal to text; when there is none, the text is added with newIndex.
    // added tells which happened.
    Integer FindOrAdd(std::string_view text, Integer newIndex, bool& added) {
        return FindOrAdd(text, Hash(text), newIndex, added);
    }
    Integer FindOrAdd(std::string_view text, uint32_t hash, Integer newIndex, bool& added);
    // The entry of a spelling met before, found by its bytes alone; -1 when the text has to be
    // looked up by Find or FindOrAdd. Inline, as nearly every value of a read is such a repeat,
    // and the library's exported functions are reached through a call each.
    Integer FindSpelling(std::string_view text, uint32_t hash) const {
        if (FSlotCount == 0) return -1;
        const std::size_t mask = FSlotCount - 1;
        const TSlot* slots = Slots();
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const TSlot& slot = slots[i];
            if (slot.EntryPlus1 == 0) return -1;
            if (slot.Hash == hash && slot.Length == text.size() &&
                SameBytes(FArena.data() + slot.Offset, text.data(), text.size()))
                return slot.EntryPlus1 - 1;
        }
    }
    // Adds the text unless an equal entry exists; true when it was added.
    bool Add(std::string_view text, Integer index) {
        bool added = false;
        FindOrAdd(text, index, added);
        return added;
    }
    // Asks the memory system for the slot of a text some lookups ahead, and for the spelling of a
    // text nearer, whose slot was asked for before: a read looks up many texts in a row, and
    // waiting for each one's memory in turn would cost more than the lookups.
    void PrefetchSlot(uint32_t hash) const {
        if (FSlotCount != 0) PrefetchLine(Slots() + (hash & (FSlotCount - 1)));
    }
    void PrefetchSpelling(uint32_t hash) const {
        if (FSlotCount == 0) return;
        const TSlot& slot = Slots()[hash & (FSlotCount - 1)];
        if (slot.EntryPlus1 != 0 && slot.Hash == hash) PrefetchLine(FArena.data() + slot.Offset);
    }
    // Gives the memory back.
    void Clear();
    Integer Count() const { return FEntries; }

private:
    struct THash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    // Everything a lookup needs sits in its slot, so a lookup reads the slot and the spelling.
    struct TSlot {
        uint32_t Hash;
        Integer EntryPlus1; // 0 for a free slot, so a zero-filled table is empty
        uint32_t Offset;    // the spelling in the arena
        uint32_t Length;
    };
    TSlot* Slots() const { return reinterpret_cast<TSlot*>(FSlots.Data()); }
    // The table of spellings, made when first used.
    void MakeSlots();
    // The slot of text, or the free slot where it belongs.
    std::size_t Probe(std::string_view text, uint32_t hash) const;
    Integer AddSpelling(std::string_view text, uint32_t hash, std::size_t slot, Integer entry);
    // The entry whose key is the key of text (by fold or by collation), or end.
    std::unordered_map<String, Integer, THash, std::equal_to<>>::iterator FindKey(std::string_view text,
                                                                                  String& key);

    TZeroBuffer FSlots;
    std::size_t FSlotCount = 0;
    String FArena; // the spellings, back to back
    std::size_t FSpellings = 0;
    Integer FEntries = 0;
    // Entry of each key: the lower-case fold of plain ASCII text until the first other text is
    // met (FCollating false), the collation key from then on.
    bool FCollating = false;
    std::unordered_map<String, Integer, THash, std::equal_to<>> FByKey;
};

// 32-bit integer to index. Keys that lie close together (surrogate keys, years, codes) go
// into a table addressed by the key itself, which is small enough to stay in the caches; keys
// spread too thinly for that go into a hash table with open addressing. Neither allocates per
// entry.
class TIntegerIndex {
public:
    // Asks the memory system for the place of a key some lookups ahead (see TTextIndex).
    void Prefetch(Integer key) const {
        if (FDirectRange != 0) {
            const uint64_t offset = static_cast<uint64_t>(static_cast<Int64>(key) - FBase);
            if (offset < FDirectRange) PrefetchLine(reinterpret_cast<const Integer*>(FSlots.Data()) + offset);
        } else if (FMask != 0) {
            PrefetchLine(Slots() + Slot(key));
        }
    }
    // The index stored for key, or -1.
    Integer Find(Integer key) const {
        if (FDirectRange != 0) {
            const uint64_t offset = static_cast<uint64_t>(static_cast<Int64>(key) - FBase);
            if (offset >= FDirectRange) return -1;
            return reinterpret_cast<const Integer*>(FSlots.Data())[offset] - 1;
        }
        if (FMask == 0) return -1;
        const TEntry* slots = Slots();
        for (std::size_t i = Slot(key);; i = (i + 1) & FMask) {
            const TEntry& e = slots[i];
            if (e.IndexPlus1 == 0) return -1;
            if (e.Key == key) return e.IndexPlus1 - 1;
        }
    }
    // Stores index for key unless key is there; returns the index stored for key.
    Integer FindOrAdd(Integer key, Integer index, bool& added) {
        if (FDirectRange != 0) {
            const uint64_t offset = static_cast<uint64_t>(static_cast<Int64>(key) - FBase);
            if (offset < FDirectRange) {
                Integer& slot = reinterpret_cast<Integer*>(FSlots.Data())[offset];
                added = slot == 0;
                if (added) {
                    slot = index + 1;
                    ++FCount;
                    return index;
                }
                return slot - 1;
            }
        }
        return FindOrAddSlow(key, index, added);
    }
    // Stores index for key unless key is there; true when it was stored.
    bool Add(Integer key, Integer index) {
        bool added = false;
        FindOrAdd(key, index, added);
        return added;
    }
    // Gives the memory back.
    void Clear() {
        FSlots = TZeroBuffer();
        FCount = 0;
        FMask = 0;
        FDirectRange = 0;
    }
    Integer Count() const { return FCount; }
    void Reserve(Integer count);

private:
    struct TEntry {
        Integer Key;
        Integer IndexPlus1; // 0 for a free slot, so a zero-filled table is empty
    };
    TEntry* Slots() const { return reinterpret_cast<TEntry*>(FSlots.Data()); }
    std::size_t Slot(Integer key) const {
        // Fibonacci hashing spreads consecutive IDs over the table.
        return static_cast<std::size_t>((static_cast<uint32_t>(key) * 2654435769u) >> FShift) & FMask;
    }
    Integer FindOrAddSlow(Integer key, Integer index, bool& added);
    // Widens the direct table to take key, or moves everything to the hash table when the keys
    // would be spread too thinly.
    void Widen(Integer key);
    void Rehash(std::size_t capacity);

    TZeroBuffer FSlots;        // the direct table (index + 1 per key) or the hash table
    Int64 FBase = 0;           // the key of the direct table's first entry
    uint64_t FDirectRange = 0; // entries of the direct table; 0 when hashing
    bool FHashing = false;
    std::size_t FMask = 0; // hash slot count - 1; 0 while there is no hash table
    unsigned FShift = 0;
    Integer FCount = 0;
};

// Fixed-size records appended one by one to one malloc'd block that an array takes over at the
// end (Release). The block starts as a large reservation of address space, backed by large
// pages where the system allows, which the system fills in only as records are written: a
// table of unknown length grows without being copied and without a fault per 4 KiB page.
class TRecordBlock {
public:
    explicit TRecordBlock(Integer recordSize);
    ~TRecordBlock();
    TRecordBlock(const TRecordBlock&) = delete;
    TRecordBlock& operator=(const TRecordBlock&) = delete;

    // A new zero-filled record at the end.
    Byte* Append() {
        if (FCount == FCapacity) Grow();
        Byte* record = FData + static_cast<std::size_t>(FCount++) * FRecordSize;
        std::memset(record, 0, FRecordSize);
        return record;
    }
    // A new record at the end, left as the memory was: for a caller that writes all of it.
    Byte* AppendUnfilled() {
        if (FCount == FCapacity) Grow();
        return FData + static_cast<std::size_t>(FCount++) * FRecordSize;
    }
    // count new records at the end, one after another from the one returned, left as the memory
    // was (for a caller that writes all of them) or zero-filled.
    Byte* AppendUnfilled(Integer count) {
        while (count > FCapacity - FCount)
            Grow();
        Byte* first = FData + static_cast<std::size_t>(FCount) * FRecordSize;
        FCount += count;
        return first;
    }
    Byte* Append(Integer count) {
        Byte* first = AppendUnfilled(count);
        if (count > 0) std::memset(first, 0, static_cast<std::size_t>(count) * FRecordSize);
        return first;
    }
    Byte* Record(Integer i) const { return FData + static_cast<std::size_t>(i) * FRecordSize; }
    Byte* Data() const { return FData; }
    Integer Count() const { return FCount; }
    Integer RecordSize() const { return static_cast<Integer>(FRecordSize); }
    // Hands the block over, cut to the records (free it with std::free; nil when there are
    // none); the store is empty afterwards.
    Byte* Release();

private:
    void Grow();

    std::size_t FRecordSize;
    Byte* FData = nullptr;
    Integer FCount = 0;
    Integer FCapacity = 0;
};

// A malloc'd block for an array to take over (AdoptArrayBlock), backed by large pages where the
// system allows; not zero-filled. Raises EOutOfMemory.
Byte* AllocateArrayBlock(std::size_t bytes);
// Makes array own block, a malloc'd block of count items of its item size, in place of its
// items: for arrays built elsewhere in one piece, without growing item by item. The block is
// freed when the count is too large for the array.
void AdoptArrayBlock(TBaseArray& array, Byte* block, Integer count);

// Sorts texts in AnsiCompareText order through their collation keys. Returns the positions of
// texts in that order; equal texts keep their relative order.
std::vector<Integer> SortedTextOrder(const std::vector<String>& texts);

} // namespace kv
