#include "engine/kvQuarlexIndex.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <cstdlib>

#include <sys/mman.h>

namespace kv {

namespace {

constexpr std::size_t LargePage = std::size_t(2) << 20;
constexpr std::size_t SmallPage = 4096;

void AdviseLargePages(void* block, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    const auto begin = (reinterpret_cast<std::uintptr_t>(block) + LargePage - 1) & ~(LargePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(LargePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

// A malloc'd block, starting on a large-page boundary when it is large, so that the system can
// back all of it with large pages: a block that starts anywhere has up to a large page of small
// pages in front, each written for the first time at the cost of a fault.
Byte* AllocateBlock(std::size_t bytes) {
    if (bytes >= LargePage) {
        // The advice covers the whole rounded block: a last large page left out would be
        // brought in 4 KiB at a time, a fault each, which costs more than clearing all of it.
        const std::size_t rounded = (bytes + LargePage - 1) & ~(LargePage - 1);
        if (void* block = std::aligned_alloc(LargePage, rounded)) {
            AdviseLargePages(block, rounded);
            return static_cast<Byte*>(block);
        }
    }
    return static_cast<Byte*>(std::malloc(std::max<std::size_t>(bytes, 1)));
}

} // namespace

// ================================================================ TZeroBuffer
TZeroBuffer::TZeroBuffer(std::size_t bytes) {
    if (bytes == 0) return;
    // Buffers from an eighth of a large page up take whole large pages: a fault per small page
    // costs more than clearing the rest of a large one.
    const bool large = bytes >= LargePage / 8;
    const std::size_t size =
        large ? (bytes + LargePage - 1) & ~(LargePage - 1) : (bytes + SmallPage - 1) / SmallPage * SmallPage;
    const std::size_t mapped = large ? size + LargePage : size;
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw EOutOfMemory("Out of memory");
    auto start = reinterpret_cast<std::uintptr_t>(p);
    if (large) {
        const auto aligned = (start + LargePage - 1) & ~(LargePage - 1);
        if (aligned > start) munmap(p, aligned - start);
        const std::size_t tail = start + mapped - (aligned + size);
        if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
        start = aligned;
        AdviseLargePages(reinterpret_cast<void*>(start), size);
    }
    FData = reinterpret_cast<Byte*>(start);
    FSize = bytes;
    FMapped = size;
}

TZeroBuffer::~TZeroBuffer() {
    if (FData != nullptr) munmap(FData, FMapped);
}

TZeroBuffer::TZeroBuffer(TZeroBuffer&& other) noexcept
    : FData(other.FData), FSize(other.FSize), FMapped(other.FMapped) {
    other.FData = nullptr;
    other.FSize = other.FMapped = 0;
}

TZeroBuffer& TZeroBuffer::operator=(TZeroBuffer&& other) noexcept {
    if (this != &other) {
        if (FData != nullptr) munmap(FData, FMapped);
        FData = other.FData;
        FSize = other.FSize;
        FMapped = other.FMapped;
        other.FData = nullptr;
        other.FSize = other.FMapped = 0;
    }
    return *this;
}

// ================================================================ TTextIndex
namespace {

// Text whose collation equality is its letters' equality folded to lower case: printable ASCII
// and the ASCII white space. The collation gives each such character a weight of its own (case
// apart) and ignores none of them, which it does for the other control characters.
bool IsPlainAscii(std::string_view s) {
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x7F || (b < 0x20 && (b < 0x09 || b > 0x0D))) return false;
    }
    return true;
}

String FoldAscii(std::string_view s) {
    String folded(s);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return folded;
}

} // namespace

void TTextIndex::MakeSlots() {
    FSlots = TZeroBuffer(64 * sizeof(TSlot));
    FSlotCount = 64;
}

std::size_t TTextIndex::Probe(std::string_view text, uint32_t hash) const {
    const std::size_t mask = FSlotCount - 1;
    const TSlot* slots = Slots();
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const TSlot& slot = slots[i];
        if (slot.EntryPlus1 == 0) return i;
        if (slot.Hash == hash && slot.Length == text.size() &&
            SameBytes(FArena.data() + slot.Offset, text.data(), text.size()))
            return i;
    }
}

Integer TTextIndex::AddSpelling(std::string_view text, uint32_t hash, std::size_t slot, Integer entry) {
    if (FArena.size() + text.size() > UINT32_MAX) LowCapacityError();
    // At most five eighths full, so probes stay short.
    if ((FSpellings + 1) * 8 > FSlotCount * 5) {
        const TZeroBuffer old = std::move(FSlots);
        const auto* oldSlots = reinterpret_cast<const TSlot*>(old.Data());
        const std::size_t oldCount = FSlotCount;
        FSlotCount *= 2;
        FSlots = TZeroBuffer(FSlotCount * sizeof(TSlot));
        TSlot* slots = Slots();
        const std::size_t mask = FSlotCount - 1;
        for (std::size_t k = 0; k < oldCount; ++k) {
            const TSlot& s = oldSlots[k];
            if (s.EntryPlus1 == 0) continue;
            std::size_t i = s.Hash & mask;
            while (slots[i].EntryPlus1 != 0)
                i = (i + 1) & mask;
            slots[i] = s;
        }
        slot = Probe(text, hash);
    }
    Slots()[slot] =
        TSlot{hash, entry + 1, static_cast<uint32_t>(FArena.size()), static_cast<uint32_t>(text.size())};
    FArena.append(text);
    ++FSpellings;
    return entry;
}

std::unordered_map<String, Integer, TTextIndex::THash, std::equal_to<>>::iterator
TTextIndex::FindKey(std::string_view text, String& key) {
    if (!FCollating && !IsPlainAscii(text)) {
        // A text that may equal plain ASCII text in another spelling ("Ａ" and "a"): from now on
        // every entry is found by its collation key. A fold is itself a spelling of its entry.
        decltype(FByKey) byKey;
        byKey.reserve(FByKey.size());
        for (const auto& [fold, entry] : FByKey)
            byKey.emplace(AnsiSortKeyText(fold), entry);
        FByKey.swap(byKey);
        FCollating = true;
    }
    key = FCollating ? AnsiSortKeyText(text) : FoldAscii(text);
    return FByKey.find(key);
}

Integer TTextIndex::Find(std::string_view text, uint32_t hash) {
    if (FSlotCount == 0) MakeSlots();
    const std::size_t slot = Probe(text, hash);
    if (const Integer entry = Slots()[slot].EntryPlus1 - 1; entry >= 0) return entry;
    if (FByKey.empty()) return -1;
    String key;
    auto it = FindKey(text, key);
    if (it == FByKey.end()) return -1;
    // Another spelling of a known entry ("PARIS" for "Paris"): remember it.
    return AddSpelling(text, hash, slot, it->second);
}

Integer TTextIndex::FindOrAdd(std::string_view text, uint32_t hash, Integer newIndex, bool& added) {
    added = false;
    if (FSlotCount == 0) MakeSlots();
    const std::size_t slot = Probe(text, hash);
    if (const Integer entry = Slots()[slot].EntryPlus1 - 1; entry >= 0) return entry;
    String key;
    auto it = FindKey(text, key);
    if (it == FByKey.end()) {
        it = FByKey.emplace(std::move(key), newIndex).first;
        ++FEntries;
        added = true;
    }
    return AddSpelling(text, hash, slot, it->second);
}

void TTextIndex::Clear() {
    // Gives the memory back: an index is cleared when a read no longer needs it.
    FSlots = TZeroBuffer();
    FSlotCount = 0;
    String().swap(FArena);
    FSpellings = 0;
    FEntries = 0;
    FCollating = false;
    decltype(FByKey)().swap(FByKey);
}

// ================================================================ TIntegerIndex
void TIntegerIndex::Rehash(std::size_t capacity) {
    TZeroBuffer old = std::move(FSlots);
    const std::size_t oldCount = FMask == 0 ? 0 : FMask + 1;
    FSlots = TZeroBuffer(capacity * sizeof(TEntry));
    FMask = capacity - 1;
    unsigned bits = 0;
    while ((std::size_t(1) << bits) < capacity)
        ++bits;
    FShift = 32 - bits;
    TEntry* slots = Slots();
    const auto* entries = reinterpret_cast<const TEntry*>(old.Data());
    for (std::size_t k = 0; k < oldCount; ++k) {
        const TEntry& e = entries[k];
        if (e.IndexPlus1 == 0) continue;
        std::size_t i = Slot(e.Key);
        while (slots[i].IndexPlus1 != 0)
            i = (i + 1) & FMask;
        slots[i] = e;
    }
}

void TIntegerIndex::Reserve(Integer count) {
    if (!FHashing) return;
    std::size_t capacity = 16;
    // At most half full, so probes stay short.
    while (capacity < static_cast<std::size_t>(count) * 2)
        capacity *= 2;
    if (FMask == 0 || capacity > FMask + 1) Rehash(capacity);
}

void TIntegerIndex::Widen(Integer key) {
    constexpr Int64 FirstRange = 4096;
    Int64 low, high;
    if (FDirectRange == 0) {
        low = key;
        high = Int64(key) + FirstRange - 1;
    } else {
        low = std::min<Int64>(FBase, key);
        high = std::max<Int64>(FBase + static_cast<Int64>(FDirectRange) - 1, key);
        // Room to grow on the side the keys came from, so widening stays rare.
        const Int64 want = std::max<Int64>(high - low + 1, 2 * static_cast<Int64>(FDirectRange));
        if (key > FBase)
            high = low + want - 1;
        else
            low = high - want + 1;
    }
    const Int64 range = high - low + 1;
    // Keys spread more thinly than one in eight go to the hash table, unless the direct table
    // stays small anyway (four MiB).
    if (range > std::max<Int64>(Int64(FCount + 1) * 8, Int64(1) << 20)) {
        TZeroBuffer direct = std::move(FSlots);
        const auto* indexes = reinterpret_cast<const Integer*>(direct.Data());
        const uint64_t directRange = FDirectRange;
        const Int64 base = FBase;
        FDirectRange = 0;
        FHashing = true;
        FMask = 0;
        Reserve(FCount + 1);
        for (uint64_t k = 0; k < directRange; ++k) {
            if (indexes[k] == 0) continue;
            const Integer directKey = static_cast<Integer>(base + static_cast<Int64>(k));
            TEntry* slots = Slots();
            std::size_t i = Slot(directKey);
            while (slots[i].IndexPlus1 != 0)
                i = (i + 1) & FMask;
            slots[i] = TEntry{directKey, indexes[k]};
        }
        return;
    }
    TZeroBuffer table(static_cast<std::size_t>(range) * sizeof(Integer));
    if (FDirectRange != 0)
        std::memcpy(table.Data() + static_cast<std::size_t>(FBase - low) * sizeof(Integer), FSlots.Data(),
                    static_cast<std::size_t>(FDirectRange) * sizeof(Integer));
    FSlots = std::move(table);
    FBase = low;
    FDirectRange = static_cast<uint64_t>(range);
}

Integer TIntegerIndex::FindOrAddSlow(Integer key, Integer index, bool& added) {
    if (!FHashing) {
        Widen(key);
        if (!FHashing) return FindOrAdd(key, index, added);
    }
    added = false;
    if (FMask == 0)
        Rehash(16);
    else if (static_cast<std::size_t>(FCount + 1) * 2 > FMask + 1)
        Rehash((FMask + 1) * 2);
    TEntry* slots = Slots();
    std::size_t i = Slot(key);
    for (;; i = (i + 1) & FMask) {
        const TEntry& e = slots[i];
        if (e.IndexPlus1 == 0) break;
        if (e.Key == key) return e.IndexPlus1 - 1;
    }
    slots[i] = TEntry{key, index + 1};
    ++FCount;
    added = true;
    return index;
}

// ================================================================ TRecordBlock
TRecordBlock::TRecordBlock(Integer recordSize)
    : FRecordSize(static_cast<std::size_t>(std::max<Integer>(recordSize, 1))) {}

TRecordBlock::~TRecordBlock() {
    std::free(FData);
}

void TRecordBlock::Grow() {
    const Int64 limit = 0x7FFFFFFF;
    Int64 capacity;
    if (FData == nullptr) {
        // Room for eight million records, at most 512 MiB of address space; less where the
        // system refuses it. Sanitizer builds start small so tests also see the block grow.
#if defined(__SANITIZE_ADDRESS__)
        std::size_t bytes = std::size_t(64) << 10;
#else
        std::size_t bytes = std::min(FRecordSize * (std::size_t(8) << 20), std::size_t(512) << 20);
#endif
        bytes = std::max(bytes, FRecordSize * 16);
        for (;;) {
            FData = AllocateBlock(bytes);
            if (FData != nullptr || bytes <= FRecordSize * 16) break;
            bytes /= 2;
        }
        if (FData == nullptr) throw EOutOfMemory("Out of memory");
        capacity = std::min<Int64>(static_cast<Int64>(bytes / FRecordSize), limit);
    } else {
        // Past the reservation the block moves; a quarter more each time.
        capacity = std::min(Int64(FCapacity) + FCapacity / 4 + 16, limit);
        if (capacity <= FCapacity) LowCapacityError();
        auto* data =
            static_cast<Byte*>(std::realloc(FData, static_cast<std::size_t>(capacity) * FRecordSize));
        if (data == nullptr) throw EOutOfMemory("Out of memory");
        FData = data;
    }
    FCapacity = static_cast<Integer>(capacity);
}

Byte* TRecordBlock::Release() {
    Byte* data = FData;
    const std::size_t bytes = static_cast<std::size_t>(FCount) * FRecordSize;
    FData = nullptr;
    FCount = FCapacity = 0;
    if (bytes == 0) {
        std::free(data);
        return nullptr;
    }
    // Shrinking keeps the block where it is and gives the unused reservation back.
    auto* cut = static_cast<Byte*>(std::realloc(data, bytes));
    return cut != nullptr ? cut : data;
}

// ================================================================ arrays built in one piece
namespace {

struct TArrayAccess : TBaseArray {
    static void Adopt(TBaseArray& array, Byte* block, Integer count) {
        (array.*&TArrayAccess::AdoptBlock)(block, count);
    }
};

} // namespace

Byte* AllocateArrayBlock(std::size_t bytes) {
    Byte* block = AllocateBlock(bytes);
    if (block == nullptr) throw EOutOfMemory("Out of memory");
    return block;
}

void AdoptArrayBlock(TBaseArray& array, Byte* block, Integer count) {
    if (count < 0 || count > array.MaxCount()) {
        std::free(block);
        LowCapacityError();
    }
    TArrayAccess::Adopt(array, block, count);
}

// ================================================================ sorting
std::vector<Integer> SortedTextOrder(const std::vector<String>& texts) {
    std::vector<String> keys;
    keys.reserve(texts.size());
    for (const String& t : texts)
        keys.push_back(AnsiSortKeyText(t));
    std::vector<Integer> order(texts.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](Integer a, Integer b) { return keys[a] < keys[b]; });
    return order;
}

} // namespace kv
