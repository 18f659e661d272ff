#include "engine/kvQuarlexIndex.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace kv {

// ================================================================ TTextIndex
Integer TTextIndex::Find(std::string_view text) {
    if (auto it = FBySpelling.find(text); it != FBySpelling.end()) return it->second;
    if (FByKey.empty()) return -1;
    auto it = FByKey.find(AnsiSortKeyText(text));
    if (it == FByKey.end()) return -1;
    // Another spelling of a known entry ("PARIS" for "Paris"): remember it.
    FBySpelling.emplace(String(text), it->second);
    return it->second;
}

Integer TTextIndex::FindOrAdd(std::string_view text, Integer newIndex, bool& added) {
    added = false;
    if (auto it = FBySpelling.find(text); it != FBySpelling.end()) return it->second;
    auto [it, inserted] = FByKey.emplace(AnsiSortKeyText(text), newIndex);
    added = inserted;
    FBySpelling.emplace(String(text), it->second);
    return it->second;
}

void TTextIndex::Clear() {
    FBySpelling.clear();
    FByKey.clear();
}

// ================================================================ TIntegerIndex
void TIntegerIndex::Rehash(std::size_t capacity) {
    std::vector<TEntry> old = std::move(FSlots);
    FSlots.assign(capacity, TEntry{0, -1});
    FMask = capacity - 1;
    unsigned bits = 0;
    while ((std::size_t(1) << bits) < capacity)
        ++bits;
    FShift = 32 - bits;
    for (const TEntry& e : old) {
        if (e.Index < 0) continue;
        std::size_t i = Slot(e.Key);
        while (FSlots[i].Index >= 0)
            i = (i + 1) & FMask;
        FSlots[i] = e;
    }
}

void TIntegerIndex::Reserve(Integer count) {
    std::size_t capacity = 16;
    // At most half full, so probes stay short.
    while (capacity < static_cast<std::size_t>(count) * 2)
        capacity *= 2;
    if (capacity > FSlots.size()) Rehash(capacity);
}

Integer TIntegerIndex::FindOrAdd(Integer key, Integer index, bool& added) {
    added = false;
    if (static_cast<std::size_t>(FCount + 1) * 2 > FSlots.size())
        Rehash(FSlots.empty() ? 16 : FSlots.size() * 2);
    std::size_t i = Slot(key);
    for (;; i = (i + 1) & FMask) {
        TEntry& e = FSlots[i];
        if (e.Index < 0) break;
        if (e.Key == key) return e.Index;
    }
    FSlots[i] = TEntry{key, index};
    ++FCount;
    added = true;
    return index;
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
