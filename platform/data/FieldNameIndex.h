#pragma once
// The fields or field definitions of a dataset by name, so that opening a table of thousands of
// columns does not search the whole list once for every column it adds.

#include <cstddef>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/runtime/AnsiTextMap.h"
#include "platform/runtime/SysUtils.h"

namespace plat {

// The items of one list by name. A lookup answers as a search of the list does: the first item,
// in list order, whose name equals the one sought ignoring ASCII case (SameText); failing that,
// the first whose name equals it by the case-insensitive collation (AnsiSameText).
//
// Items hash by their names with ASCII letters upper-cased, which SameText compares, and by
// their names as AnsiSameText tells them apart (TAnsiTextMap).
//
// The owner keeps the index in step with its list: Add and Remove as items join and leave,
// Rename after an indexed item's name changed, Clear with the list.
template <class T> class TNameIndex {
public:
    void Add(T* item, std::string_view name) {
        TEntry entry;
        entry.Name = String(name);
        entry.Upper = UpperCase(name);
        FByUpper.emplace(entry.Upper, item);
        FTexts.Add(name, item);
        FEntries[item] = std::move(entry);
    }

    void Remove(const T* item) {
        auto it = FEntries.find(item);
        if (it == FEntries.end()) return;
        const TEntry& entry = it->second;
        EraseOne(FByUpper, entry.Upper, item);
        FTexts.Remove(entry.Name, const_cast<T*>(item));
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
        FTexts.Clear();
    }

    std::size_t Count() const { return FEntries.size(); }

    // The item of that name, or nullptr; list holds the items (or owning pointers to them) in
    // their order, which decides between several items of one name.
    template <class List> T* Find(std::string_view name, const List& list) const {
        std::vector<T*> found;
        for (auto [from, to] = FByUpper.equal_range(UpperCase(name)); from != to; ++from)
            found.push_back(from->second);
        if (found.empty()) FTexts.ForEachEqual(name, 0, [&](T* item) { found.push_back(item); });
        return found.empty() ? nullptr : FirstInList(found, list);
    }

private:
    using TMap = std::unordered_multimap<String, T*>;
    struct TEntry {
        String Name;
        String Upper;
    };

    static void EraseOne(TMap& map, const String& key, const T* item) {
        auto [from, to] = map.equal_range(key);
        for (; from != to; ++from)
            if (from->second == item) {
                map.erase(from);
                return;
            }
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

    std::unordered_map<const T*, TEntry> FEntries;
    TMap FByUpper;
    TAnsiTextMap<T*> FTexts;
};

} // namespace plat
