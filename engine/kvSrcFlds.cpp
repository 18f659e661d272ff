/*
 * Keeps an owning list of source fields. Add and SetItems store a default field when handed null,
 * so every slot holds one. Items checks bounds before any access, and FindField scans in order.
 */
#include "engine/kvSrcFlds.h"

#include <algorithm>

#include "platform/runtime/Lists.h"

namespace kv {

Integer TSourceFields::Add(std::unique_ptr<TSourceField> field) {
    if (!field) field = std::make_unique<TSourceField>();
    FItems.push_back(std::move(field));
    return Count() - 1;
}

Integer TSourceFields::Add(const String& fieldName, const String& displayName, TFieldType fieldType) {
    return Add(std::make_unique<TSourceField>(fieldName, displayName, fieldType));
}

void TSourceFields::Clear() {
    Truncate(0);
}

// A negative count empties the list, and a count at or above Count frees nothing.
void TSourceFields::Truncate(Integer count) {
    // The last first, as the items were freed on the platform.
    while (Count() > std::max<Integer>(count, 0))
        FItems.pop_back();
}

Integer TSourceFields::FindField(std::string_view name, TFieldType fieldType) const {
    for (Integer i = 0; i < Count(); ++i) {
        const TSourceField& f = *FItems[static_cast<std::size_t>(i)];
        // The first match wins, so a later duplicate of the same name and type is never returned.
        if (f.FieldType() == fieldType && AnsiSameText(f.FieldName(), name)) return i;
    }
    return -1;
}

TSourceField* TSourceFields::Items(Integer index) const {
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return FItems[static_cast<std::size_t>(index)].get();
}

void TSourceFields::SetItems(Integer index, std::unique_ptr<TSourceField> field) {
    // Called only for its bounds check: an index outside the list raises EListError before
    // anything is replaced, so the list stays unchanged.
    Items(index);
    if (!field) field = std::make_unique<TSourceField>();
    FItems[static_cast<std::size_t>(index)] = std::move(field);
}

} // namespace kv
