#pragma once
// The fields or field definitions of a dataset by name, so that opening a table of thousands of
// columns does not search the whole list once for every column it adds.

#include <cstddef>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/runtime/SortKeys.h"
#include "platform/runtime/SysUtils.h"

namespace plat {

// The items of one list by name. A lookup answers as a search of the list does: the first item,
// in list order, whose name equals the one sought ignoring ASCII case (SameText); failing that,
// the first whose name equals it by the case-insensitive collation (AnsiSameText).
//
// Items hash by their names with ASCII letters upper-cased, which SameText compares, and by a
// key that two names share exactly when AnsiSameText finds them equal: for names of ASCII
// characters alone the collation's weights, read from a table; for others the collator's own
// key. An ASCII name can equal a name of the other kind (a full-width letter is the same letter
// to the collation), so once such a name is sought the ASCII names get the collator's key too.
//
// The owner keeps the index in step with its list: Add and Remove as items join and leave,
// Rename after an indexed item's name changed, Clear with the list.
template <class T> class TNameIndex {
public:
    void Add(T* item, std::string_view name) {
        TEntry entry;
        entry.Name = String(name);
        entry.Upper = UpperCase(name);
        String key;
        entry.Ascii = AnsiSameTextAsciiKey(name, key);
        entry.Key = (entry.Ascii ? "A" : "U") + (entry.Ascii ? key : AnsiSortKeyText(name));
        if (!entry.Ascii) ++FOtherCount;
        if (entry.Ascii && FAsciiCollated) {
            entry.Collated = AnsiSortKeyText(name);
            FAsciiCollated->emplace(entry.Collated, item);
        }
        FByUpper.emplace(entry.Upper, item);
        FByKey.emplace(entry.Key, item);
        FEntries[item] = std::move(entry);
    }

    void Remove(const T* item) {
        auto it = FEntries.find(item);
        if (it == FEntries.end()) return;
        const TEntry& entry = it->second;
        EraseOne(FByUpper, entry.Upper, item);
        EraseOne(FByKey, entry.Key, item);
        if (entry.Ascii && FAsciiCollated) EraseOne(*FAsciiCollated, entry.Collated, item);
        if (!entry.Ascii) --FOtherCount;
        FEntries.erase(it);
    }

    // After the name of an item changed; items not in the index are left out of it.
    void Rename(T* item, std::string_view name) {
        if (!FEntries.count(item)) return;
        Remove(item);
        Add(item, name);
    }

    // Forgets every item and gives the memory back.
    void Clear() {
        FEntries = {};
        FByUpper = {};
        FByKey = {};
        FAsciiCollated.reset();
        FOtherCount = 0;
    }

    std::size_t Count() const { return FEntries.size(); }

    // The item of that name, or nullptr; list holds the items (or owning pointers to them) in
    // their order, which decides between several items of one name.
    template <class List> T* Find(std::string_view name, const List& list) const {
        std::vector<T*> found;
        Collect(FByUpper, UpperCase(name), found);
        if (!found.empty()) return FirstInList(found, list);
        String key;
        if (AnsiSameTextAsciiKey(name, key)) {
            Collect(FByKey, "A" + key, found);
            if (FOtherCount > 0) Collect(FByKey, "U" + AnsiSortKeyText(name), found);
        } else {
            const String collated = AnsiSortKeyText(name);
            Collect(FByKey, "U" + collated, found);
            if (FEntries.size() > FOtherCount) Collect(AsciiCollated(), collated, found);
        }
        return found.empty() ? nullptr : FirstInList(found, list);
    }

private:
    using TMap = std::unordered_multimap<String, T*>;
    struct TEntry {
        String Name;
        String Upper;
        String Key;
        // The collator's key of an ASCII name, once the ASCII names have them.
        String Collated;
        bool Ascii = false;
    };

    static void EraseOne(TMap& map, const String& key, const T* item) {
        auto [from, to] = map.equal_range(key);
        for (; from != to; ++from)
            if (from->second == item) {
                map.erase(from);
                return;
            }
    }

    static void Collect(const TMap& map, const String& key, std::vector<T*>& found) {
        auto [from, to] = map.equal_range(key);
        for (; from != to; ++from)
            found.push_back(from->second);
    }

    static T* Ptr(T* item) { return item; }
    static T* Ptr(const std::unique_ptr<T>& item) { return item.get(); }

    template <class List> static T* FirstInList(const std::vector<T*>& found, const List& list) {
        if (found.size() == 1) return found.front();
        for (const auto& item : list)
            for (T* f : found)
                if (Ptr(item) == f) return f;
        return nullptr;
    }

    const TMap& AsciiCollated() const {
        if (!FAsciiCollated) {
            FAsciiCollated = std::make_unique<TMap>();
            for (auto& [item, entry] : FEntries)
                if (entry.Ascii) {
                    entry.Collated = AnsiSortKeyText(entry.Name);
                    FAsciiCollated->emplace(entry.Collated, const_cast<T*>(item));
                }
        }
        return *FAsciiCollated;
    }

    mutable std::unordered_map<const T*, TEntry> FEntries;
    TMap FByUpper;
    TMap FByKey;
    mutable std::unique_ptr<TMap> FAsciiCollated;
    std::size_t FOtherCount = 0;
};

} // namespace plat
