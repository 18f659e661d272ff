#pragma once
// The fields or field definitions of a dataset by name, so that opening a table of thousands of
// columns does not search the whole list once for every column it adds.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/runtime/AnsiTextMap.h"
#include "platform/runtime/SysUtils.h"

namespace plat {

// The items of one list by name. A lookup answers as a search of the list does: the first item,
// in list order, whose name equals the one sought ignoring ASCII case (SameText); failing that,
// the first whose name equals it by the case-insensitive collation (AnsiSameText).
//
// Items are filed by their names as AnsiSameText tells them apart (TAnsiTextMap); names equal
// ignoring ASCII case are always equal to the collation too, so the candidates of a lookup
// hold those SameText prefers.
//
// The owner keeps the index in step with its list: Add and Remove as items join and leave,
// Rename after an indexed item's name changed (with the name it had), Clear with the list. The
// index keeps no name of its own per item: a wide table's fields are filed once, in one table.
template <class T> class TNameIndex {
public:
    void Add(T* item, std::string_view name) { FTexts.Add(name, item); }

    // Adds the item unless an item of an equal name is in (Find would find one); returns whether
    // it was added. The name is keyed once for both.
    bool AddIfAbsent(T* item, std::string_view name) { return FTexts.AddIfAbsent(name, item); }

    // name: the item's name, the one it was filed under.
    void Remove(const T* item, std::string_view name) {
        if (!FTexts.Remove(name, const_cast<T*>(item)))
            // Never left behind to be found after it is freed, whatever name it was filed under.
            FTexts.RemoveValue(const_cast<T*>(item));
    }

    // After the name of an item changed from oldName; items not in the index are left out of it.
    void Rename(T* item, std::string_view oldName, std::string_view name) {
        if (FTexts.Remove(oldName, item)) FTexts.Add(name, item);
    }

    // Forgets every item and gives the memory back.
    void Clear() { FTexts.Clear(); }

    void Reserve(std::size_t count) { FTexts.Reserve(count); }

    std::size_t Count() const { return FTexts.Count(); }

    // The item of that name, or nullptr; list holds the items (or owning pointers to them) in
    // their order, which decides between several items of one name.
    template <class List> T* Find(std::string_view name, const List& list) const {
        T* first = nullptr;
        std::size_t count = 0;
        bool sameText = false;
        std::vector<std::pair<T*, bool>> found;
        FTexts.FindEqual(name, 0, [&](T* item, std::string_view text) {
            const bool same = SameText(text, name);
            if (count++ == 0) {
                first = item;
                sameText = same;
            } else {
                if (found.empty()) found.emplace_back(first, sameText);
                found.emplace_back(item, same);
            }
            return false;
        });
        if (count <= 1) return first;
        // Several: the first in the list that SameText finds equal, else the first of all.
        const bool anySame = std::any_of(found.begin(), found.end(), [](const auto& f) { return f.second; });
        for (const auto& item : list)
            for (const auto& [f, same] : found)
                if (Ptr(item) == f && (same || !anySame)) return f;
        return nullptr;
    }

private:
    static T* Ptr(T* item) { return item; }
    static T* Ptr(const std::unique_ptr<T>& item) { return item.get(); }

    TAnsiTextMap<T*> FTexts;
};

} // namespace plat
