// TList, the list of pointers.

#include "platform/runtime/Lists.h"

#include "platform/runtime/QuickSort.h"

#include <algorithm>

namespace plat {

namespace {

// Each %d is filled with the value passed to Error.
constexpr const char* SListIndexError = "List index out of bounds (%d)";
constexpr const char* SListCapacityError = "List capacity out of bounds (%d)";
constexpr const char* SListCountError = "List count out of bounds (%d)";
// The largest count the list accepts, as on the platform.
constexpr int MaxListSize = 0x7FFFFFFF / 16;

} // namespace

// Clearing deletes items from the end, and each non-null item gets lnDeleted.
TList::~TList() {
    Clear();
}

void TList::Error(const char* msg, Int64 data) {
    throw EListError(msg, {data});
}

void TList::CheckIndex(int index) const {
    if (index < 0 || index >= Count()) Error(SListIndexError, index);
}

// A capacity above 64 grows by a quarter, a capacity above 8 grows by 16, and a smaller one grows
// by 4. So 0 becomes 4, 8 becomes 12, 12 becomes 28 and 100 becomes 125.
void TList::Grow() {
    int delta = FCapacity > 64 ? FCapacity / 4 : FCapacity > 8 ? 16 : 4;
    SetCapacity(FCapacity + delta);
}

TList* TList::Expand() {
    if (Count() == FCapacity) Grow();
    return this;
}

void TList::SetCapacity(int newCapacity) {
    // FCapacity is kept apart from the vector's own capacity. A value below the count or above
    // MaxListSize throws.
    if (newCapacity < Count() || newCapacity > MaxListSize) Error(SListCapacityError, newCapacity);
    if (newCapacity == FCapacity) return;
    // reserve never shrinks, so a large drop first asks the vector to release its unused storage.
    if (newCapacity < static_cast<int>(FList.capacity()) / 2) {
        FList.shrink_to_fit();
    }
    FList.reserve(static_cast<size_t>(newCapacity));
    FCapacity = newCapacity;
}

void TList::SetCount(int newCount) {
    if (newCount < 0 || newCount > MaxListSize) Error(SListCountError, newCount);
    if (newCount > FCapacity) SetCapacity(newCount);
    // Growing fills the new slots with nullptr and sends no notifications. Shrinking deletes from
    // the end, so each non-null item removed gets lnDeleted.
    if (newCount > Count())
        FList.resize(static_cast<size_t>(newCount), nullptr);
    else
        for (int i = Count() - 1; i >= newCount; --i)
            Delete(i);
}

int TList::Add(void* item) {
    int result = Count();
    if (result == FCapacity) Grow();
    FList.push_back(item);
    // Null items are stored, but no notification is sent for them.
    if (item) Notify(item, TListNotification::lnAdded);
    return result;
}

void TList::Insert(int index, void* item) {
    // An index equal to Count appends the item.
    if (index < 0 || index > Count()) Error(SListIndexError, index);
    if (Count() == FCapacity) Grow();
    FList.insert(FList.begin() + index, item);
    if (item) Notify(item, TListNotification::lnAdded);
}

void TList::Delete(int index) {
    CheckIndex(index);
    void* item = FList[static_cast<size_t>(index)];
    FList.erase(FList.begin() + index);
    if (item) Notify(item, TListNotification::lnDeleted);
}

int TList::Remove(void* item) {
    int index = IndexOf(item);
    if (index >= 0) Delete(index);
    return index;
}

void* TList::Extract(void* item) {
    int index = IndexOf(item);
    if (index < 0) return nullptr;
    // The item is erased directly instead of through Delete, so the notice is lnExtracted rather
    // than lnDeleted.
    FList.erase(FList.begin() + index);
    Notify(item, TListNotification::lnExtracted);
    return item;
}

int TList::IndexOf(void* item) const {
    auto it = std::find(FList.begin(), FList.end(), item);
    // The first match wins, and -1 means the item is absent.
    return it == FList.end() ? -1 : static_cast<int>(it - FList.begin());
}

void TList::Exchange(int index1, int index2) {
    CheckIndex(index1);
    CheckIndex(index2);
    std::swap(FList[static_cast<size_t>(index1)], FList[static_cast<size_t>(index2)]);
}

void TList::Move(int curIndex, int newIndex) {
    if (curIndex == newIndex) return;
    CheckIndex(curIndex);
    CheckIndex(newIndex);
    auto cur = FList.begin() + curIndex;
    auto dest = FList.begin() + newIndex;
    // Both rotations keep the other items in order. Moving index 1 to 3 in a, b, c, d gives a, c,
    // d, b.
    if (curIndex < newIndex)
        std::rotate(cur, cur + 1, dest + 1);
    else
        std::rotate(dest, cur, cur + 1);
}

void* TList::Items(int index) const {
    CheckIndex(index);
    return FList[static_cast<size_t>(index)];
}

void TList::SetItems(int index, void* item) {
    CheckIndex(index);
    void* old = FList[static_cast<size_t>(index)];
    // Storing the same pointer sends no notifications. Otherwise the old item gets lnDeleted
    // before the new one gets lnAdded.
    if (old == item) return;
    FList[static_cast<size_t>(index)] = item;
    if (old) Notify(old, TListNotification::lnDeleted);
    if (item) Notify(item, TListNotification::lnAdded);
}

void TList::Pack() {
    // Null entries are dropped without notifications, and the capacity is unchanged.
    FList.erase(std::remove(FList.begin(), FList.end(), nullptr), FList.end());
}

void TList::Clear() {
    // The count must reach zero first, because SetCapacity rejects a capacity below the count.
    SetCount(0);
    SetCapacity(0);
}

// The shared quicksort leaves equal items in the platform's order and stays inside the list
// whatever the compare answers.
void TList::Sort(const TListSortCompare& compare) {
    if (Count() < 2) return;
    std::vector<void*>& a = FList;
    // compare receives the item at i and the pivot item, and the second lambda swaps two slots in
    // place.
    QuickSortRange(
        0, Count() - 1,
        [&](int i, int p) { return compare(a[static_cast<size_t>(i)], a[static_cast<size_t>(p)]); },
        [&](int i, int j) { std::swap(a[static_cast<size_t>(i)], a[static_cast<size_t>(j)]); });
}

} // namespace plat
