/*
 * Items join and leave a collection through their own constructor and destructor, which call
 * InsertItem and RemoveItem to keep FItems, the item's back-pointer and the ID counter in step.
 * Every change goes through Changed, which calls Update only while FUpdateCount is zero. Add,
 * Insert, Clear and Assign hold a TCollectionUpdate, so their inner changes stay silent and one
 * Update(nullptr) follows at the end.
 */
#include "platform/runtime/Collections.h"

#include "platform/runtime/Filer.h"

#include <algorithm>

namespace plat {

namespace {

[[noreturn]] void ListIndexError(int index) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

} // namespace

// ---------------------------------------------------------------- TCollectionItem

TCollectionItem::TCollectionItem(TCollection* collection) {
    // The descendant is not built yet, so its class cannot be checked here; Add builds items of
    // the item class, and SetCollection checks moves.
    if (collection != nullptr) collection->InsertItem(this);
}

// Because RemoveItem runs here, deleting an item shrinks FItems, which is what ends the delete
// loops in Clear and ~TCollection.
TCollectionItem::~TCollectionItem() {
    if (FCollection != nullptr) FCollection->RemoveItem(this);
}

void TCollectionItem::SetCollection(TCollection* value) {
    if (FCollection == value) return;
    if (value != nullptr && !value->FItemClass.IsInstance(this)) throw EListError("Invalid property value");
    // The item is taken out first, so InsertItem appends it at the end of the target and gives it
    // that collection's next ID.
    if (FCollection != nullptr) FCollection->RemoveItem(this);
    if (value != nullptr) value->InsertItem(this);
}

int TCollectionItem::Index() const {
    if (FCollection == nullptr) return -1;
    const auto& items = FCollection->FItems;
    auto it = std::find(items.begin(), items.end(), this);
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

void TCollectionItem::SetIndex(int value) {
    int current = Index();
    // This does no range check; MoveItem raises EListError when value is outside 0..Count-1.
    if (current < 0 || current == value) return;
    FCollection->MoveItem(current, value);
    Changed(true);
}

void TCollectionItem::SetDisplayName(const String&) {
    Changed(false);
}

String TCollectionItem::GetDisplayName() const {
    return ClassName();
}

TPersistent* TCollectionItem::GetOwner() const {
    return FCollection;
}

String TCollectionItem::GetNamePath() const {
    if (FCollection == nullptr) return ClassName();
    // The collection's path falls back to its class name when the owner or property is unknown.
    return FCollection->GetNamePath() + "[" + std::to_string(Index()) + "]";
}

void TCollectionItem::Changed(bool allItems) {
    if (FCollection != nullptr && FCollection->FUpdateCount == 0)
        FCollection->Update(allItems ? nullptr : this);
}

// ---------------------------------------------------------------- TCollection

TCollection::TCollection(TCollectionItemClass itemClass) : FItemClass(std::move(itemClass)) {}

TCollection::~TCollection() {
    // No change is announced while the collection goes away.
    FUpdateCount = 1;
    // Virtual calls made during destruction resolve to TCollection's versions, so a descendant's
    // Notify and Update do not run for these deletions.
    while (!FItems.empty())
        delete FItems.back();
}

TCollectionItem* TCollection::Add() {
    // Inside the bracket, the Changed call from InsertItem in the base item constructor stays
    // silent, and Update comes only after the descendant constructor has finished.
    TCollectionUpdate update(*this);
    // An item whose constructor raises has removed itself again by the time the exception arrives.
    return FItemClass.Create(this);
}

TCollectionItem* TCollection::Insert(int index) {
    if (index < 0 || index > Count()) ListIndexError(index);
    TCollectionUpdate update(*this);
    // Example: with Count 3, Insert(1) adds at index 3, then calls MoveItem(3, 1). Insert(3)
    // leaves the item where it is, because SetIndex returns when the index is unchanged.
    TCollectionItem* item = Add();
    item->SetIndex(index);
    return item;
}

void TCollection::Delete(int index) {
    TCollectionItem* item = Items(index);
    // The destructor then sends cnExtracting through RemoveItem, so Notify sees both actions for
    // this item.
    Notify(item, TCollectionNotification::cnDeleting);
    delete item;
}

void TCollection::Clear() {
    if (FItems.empty()) return;
    TCollectionUpdate update(*this);
    while (!FItems.empty())
        delete FItems.back();
}

TCollectionItem* TCollection::Items(int index) const {
    if (index < 0 || index >= Count()) ListIndexError(index);
    return FItems[static_cast<std::size_t>(index)];
}

void TCollection::SetItem(int index, const TPersistent* value) {
    Items(index)->Assign(value);
}

TCollectionItem* TCollection::FindItemID(int id) const {
    for (TCollectionItem* item : FItems)
        if (item->FID == id) return item;
    return nullptr;
}

void TCollection::BeginUpdate() {
    ++FUpdateCount;
}

void TCollection::EndUpdate() {
    // An unmatched EndUpdate leaves the count at zero and still calls Update.
    if (FUpdateCount > 0) --FUpdateCount;
    Changed();
}

void TCollection::Assign(const TPersistent* source) {
    if (auto* other = dynamic_cast<const TCollection*>(source)) {
        // Self-assignment would clear the source before copying it.
        if (other == this) return;
        TCollectionUpdate update(*this);
        Clear();
        for (TCollectionItem* item : other->FItems)
            Add()->Assign(item);
        return;
    }
    TPersistent::Assign(source);
}

String TCollection::GetNamePath() const {
    String result = ClassName();
    TPersistent* owner = GetOwner();
    if (owner == nullptr) return result;
    String ownerPath = owner->GetNamePath();
    if (ownerPath.empty()) return result;
    String prop = PropName();
    if (prop.empty()) return result;
    return ownerPath + "." + prop;
}

String TCollection::PropName() const {
    if (!FPropName.empty()) return FPropName;
    TPersistent* owner = GetOwner();
    return owner != nullptr ? FindObjectPropName(*owner, this) : String();
}

void TCollection::Notify(TCollectionItem* item, TCollectionNotification action) {
    switch (action) {
    case TCollectionNotification::cnAdded:
        Added(item);
        break;
    case TCollectionNotification::cnDeleting:
        Deleting(item);
        break;
    case TCollectionNotification::cnExtracting:
        break;
    }
}

void TCollection::Changed() {
    if (FUpdateCount == 0) Update(nullptr);
}

void TCollection::InsertItem(TCollectionItem* item) {
    FItems.push_back(item);
    item->FCollection = this;
    // FNextID only grows, so an ID is never reused, even after a deletion.
    item->FID = FNextID++;
    // The item is already in the list and points back here before Added runs.
    Notify(item, TCollectionNotification::cnAdded);
    Changed();
}

void TCollection::RemoveItem(TCollectionItem* item) {
    Notify(item, TCollectionNotification::cnExtracting);
    // Removals from the end, as in Clear and the destructor, avoid a search.
    if (!FItems.empty() && FItems.back() == item)
        FItems.pop_back();
    else
        FItems.erase(std::remove(FItems.begin(), FItems.end(), item), FItems.end());
    item->FCollection = nullptr;
    Changed();
}

void TCollection::MoveItem(int curIndex, int newIndex) {
    // Example: for [A,B,C], MoveItem(0,2) erases A to give [B,C], then inserts it at 2 to give
    // [B,C,A].
    if (newIndex < 0 || newIndex >= Count()) ListIndexError(newIndex);
    TCollectionItem* item = FItems[static_cast<std::size_t>(curIndex)];
    FItems.erase(FItems.begin() + curIndex);
    FItems.insert(FItems.begin() + newIndex, item);
}

} // namespace plat
