// The string array and the bit array.

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "foundation/kvArrays.h"
#include "foundation/kvArraysPrivate.h"
#include "foundation/kvResStr.h"
#include "platform/runtime/Filer.h"

namespace kv {

// ================================================================ TStringArray
TStringArray::TStringArray()
    : TBaseArray(sizeof(String*), true), FObjects(std::make_unique<TPointerArray>()) {}

// Sizes the string slots and the parallel object array to the same count.
TStringArray::TStringArray(Integer count)
    : TBaseArray(count, sizeof(String*), true), FObjects(std::make_unique<TPointerArray>(count)) {}

TStringArray::~TStringArray() {
    // Slots beyond Count are nil (SetCount releases what it drops), so the live ones are all.
    ReleaseStrings(0, FCount);
}

// A single empty String that lives for the whole program, so a reference to it stays valid.
const String& TStringArray::EmptyString() {
    static const String empty;
    return empty;
}

// Works on the half-open range [from, to) and nulls each slot after deleting it.
void TStringArray::ReleaseStrings(Integer from, Integer to) {
    String** slots = Slots();
    for (Integer i = from; i < to; ++i) {
        delete slots[i];
        slots[i] = nullptr;
    }
}

// A null slot compares as an empty string, so a null item and an empty item count as equal.
int TStringArray::CompareStrings(const String* a, const String* b) {
    return AnsiCompareText(a ? std::string_view(*a) : std::string_view(),
                           b ? std::string_view(*b) : std::string_view());
}

int TStringArray::CompareStrings(const String* a, std::string_view b) {
    return AnsiCompareText(a ? std::string_view(*a) : std::string_view(), b);
}

// Keeps the count but leaves every string slot and object pointer null.
void TStringArray::EmptyAll() {
    ReleaseStrings(0, FCount);
    FObjects->FillWith(nullptr);
}

void TStringArray::Clear() {
    EmptyAll();
    FObjects->Clear();
    TBaseArray::Clear();
}

void TStringArray::SetCount(Integer count) {
    // Example: shrinking from 5 to 3 frees slots 3 and 4 before either count changes.
    if (count < 0 || count > FMaxCount) ArrayIndexError(count);
    if (count < FCount) ReleaseStrings(count, FCount);
    // The objects follow first, so a failure leaves both counts as they were.
    const Integer oldObjects = FObjects->Count();
    FObjects->SetCount(count);
    try {
        TBaseArray::SetCount(count);
    } catch (...) {
        FObjects->SetCount(oldObjects);
        throw;
    }
    // Pointers that come back into range must not be stale ones.
    if (count > oldObjects) std::fill(FObjects->List() + oldObjects, FObjects->List() + count, nullptr);
}

// The object slot is added first and removed again if the base array cannot grow. The new string
// slot is then nulled.
void TStringArray::IncCount() {
    FObjects->Add(nullptr);
    try {
        TBaseArray::IncCount();
    } catch (...) {
        FObjects->SetCount(FObjects->Count() - 1);
        throw;
    }
    Slots()[FCount - 1] = nullptr;
}

void TStringArray::PutItem(Integer index, std::string_view s) {
    ValidIndex(index);
    String*& slot = Slots()[index];
    // An empty string is stored as a null slot, not as an allocated empty String.
    if (s.empty()) {
        delete slot;
        slot = nullptr;
        return;
    }
    try {
        // The copy is made before the slot changes, so a failed copy leaves the item as it was.
        if (slot) {
            String copy(s);
            slot->swap(copy);
        } else {
            slot = new String(s);
        }
    } catch (const std::exception&) {
        // A failed allocation or copy is reported as the array's general error instead of the
        // library exception.
        GeneralArrayError();
    }
}

void TStringArray::InsertAt(Integer index, std::string_view s) {
    // The cast turns a negative index into a huge unsigned value, so one comparison accepts only 0
    // to FCount. FCount itself appends.
    if (static_cast<Cardinal>(index) > static_cast<Cardinal>(FCount)) ArrayIndexError(index);
    std::unique_ptr<String> copy;
    try {
        // The string copy is made before either array changes.
        if (!s.empty()) copy = std::make_unique<String>(s);
    } catch (const std::exception&) {
        GeneralArrayError();
    }
    // The object slot is inserted before the gap opens, and it is deleted again if opening the gap
    // throws, so both arrays keep one count.
    FObjects->InsertAt(index, nullptr);
    try {
        *reinterpret_cast<String**>(OpenGap(index)) = copy.release();
    } catch (...) {
        FObjects->Delete(index);
        throw;
    }
}

// Binary search is valid only while the items are sorted. Add uses the returned index as the
// insertion point when the string is absent.
bool TStringArray::Find(std::string_view s, Integer& index) const {
    String* const* slots = Slots();
    return Bisect(index, [&](Integer mid) { return CompareStrings(slots[mid], s); });
}

// Uses binary search when sorted and a linear scan otherwise. Matching is case-insensitive through
// CompareStrings, and -1 means absent.
Integer TStringArray::IndexOf(std::string_view s) const {
    if (FSorted) {
        Integer index;
        return Find(s, index) ? index : -1;
    }
    String* const* slots = Slots();
    for (Integer i = 0; i < FCount; ++i)
        if (CompareStrings(slots[i], s) == 0) return i;
    return -1;
}

// Unsorted arrays append. A sorted array inserts at the found position, unless dupIgnore returns
// the existing index or dupError raises.
Integer TStringArray::Add(std::string_view s) {
    Integer index = FCount;
    if (FSorted && Find(s, index)) {
        if (FDuplicates == TDuplicates::dupIgnore) return index;
        if (FDuplicates == TDuplicates::dupError) DuplicateItemError();
    }
    InsertAt(index, s);
    return index;
}

Integer TStringArray::AddPointer(std::string_view s, void* p) {
    const Integer index = Add(s);
    // With dupIgnore, this overwrites the object pointer of the existing equal item.
    FObjects->PutItem(index, p);
    return index;
}

void TStringArray::AddStrings(const TStringArray& source) {
    // The count is captured first, so adding an array to itself copies only its original items.
    // InsertAt at the end ignores sorting and duplicates, and the objects come across as null.
    const Integer n = source.FCount;
    for (Integer i = 0; i < n; ++i)
        InsertAt(FCount, source.GetItem(i));
}

void TStringArray::Delete(Integer index) {
    ValidIndex(index);
    delete Slots()[index];
    Slots()[index] = nullptr;
    FObjects->Delete(index);
    // The string is freed before the slot is removed from both arrays.
    TBaseArray::Delete(index);
}

void TStringArray::Exchange(Integer i, Integer j) {
    ValidIndex(i);
    ValidIndex(j);
    // Only the pointers are swapped, and the object slots move with their strings.
    std::swap(Slots()[i], Slots()[j]);
    FObjects->Exchange(i, j);
}

void TStringArray::Sort() {
    // CustomSort passes the base array, which is cast back to reach the string slots.
    CustomSort([](TBaseArray* array, Integer i, Integer j) {
        String* const* slots = static_cast<TStringArray*>(array)->Slots();
        return CompareStrings(slots[i], slots[j]);
    });
}

void TStringArray::SetSorted(bool value) {
    if (value == FSorted) return;
    // Turning sorting on sorts the items now; turning it off keeps the current order.
    if (value) Sort();
    FSorted = value;
}

String TStringArray::GetText() const {
    // The first pass sizes the text so it is built with one allocation. Example: items "ab" and
    // null give 2 + 2 + 0 + 2 = 6 characters, "ab\r\n\r\n".
    size_t length = 0;
    String* const* slots = Slots();
    for (Integer i = 0; i < FCount; ++i)
        length += (slots[i] ? slots[i]->size() : 0) + 2;
    String text;
    text.reserve(length);
    for (Integer i = 0; i < FCount; ++i) {
        if (slots[i]) text += *slots[i];
        text += "\r\n";
    }
    return text;
}

void TStringArray::SetText(std::string_view text) {
    Clear();
    // Text after the first NUL is ignored. Lines break at CR, LF or CR LF, and a trailing break
    // adds no empty line, so "a\r\nb\n" gives "a" and "b". Each line goes through Add, so sorting
    // and duplicate rules apply.
    const size_t end = std::min(text.find('\0'), text.size());
    size_t start = 0;
    while (start < end) {
        size_t stop = start;
        while (stop < end && text[stop] != '\r' && text[stop] != '\n')
            ++stop;
        Add(text.substr(start, stop - start));
        // CR LF is one break.
        if (stop < end && text[stop++] == '\r' && stop < end && text[stop] == '\n') ++stop;
        start = stop;
    }
}

void TStringArray::Assign(const TPersistent* source) {
    if (source == this) return;
    if (auto* src = dynamic_cast<const TStringArray*>(source)) {
        // Strings are copied but object pointers are not, so every copied item has a null object.
        // The flags are taken over after the copy.
        Clear();
        AddStrings(*src);
        FDuplicates = src->FDuplicates;
        FSorted = src->FSorted;
        return;
    }
    // Not a string array: the platform's assignment error (a string array refuses the raw
    // assignment of its base, which would share the strings).
    TPersistent::Assign(source);
}

void TStringArray::AssignTo(TPersistent* dest) const {
    auto* strings = dynamic_cast<TStrings*>(dest);
    // A destination that is not a TStrings is left untouched.
    if (!strings) return;
    strings->BeginUpdate();
    try {
        strings->Clear();
        if (auto* list = dynamic_cast<TStringList*>(strings)) {
            // The flags are set before the items arrive, so a sorted TStringList orders and
            // filters them as they are added.
            list->SetDuplicates(FDuplicates);
            list->SetSorted(FSorted);
        }
        for (Integer i = 0; i < FCount; ++i)
            strings->Add(GetItem(i));
    } catch (...) {
        // EndUpdate is called on both the normal path and the failing path, so an exception leaves
        // no update open.
        strings->EndUpdate();
        throw;
    }
    strings->EndUpdate();
}

void TStringArray::DefineProperties(TFiler& filer) {
    TBaseArray::DefineProperties(filer);
    filer.DefineProperty(
        "Strings",
        [this](TReader& reader) {
            // The whole list is read and checked before the array is emptied, so a malformed form
            // leaves the current items intact.
            const std::vector<String> values =
                ReadCountedList<String>(reader, [](TReader& r) { return r.ReadString(); });
            const Integer count = static_cast<Integer>(values.size());
            EmptyAll();
            SetCount(count);
            for (Integer i = 0; i < count; ++i)
                PutItem(i, values[static_cast<size_t>(i)]);
        },
        [this](TWriter& writer) {
            WriteCountedList(writer, FCount, [this](TWriter& w, Integer i) { w.WriteString(GetItem(i)); });
        },
        FCount > 0);
}

Integer TStringArray::StreamSize() const {
    if (FCount == 0 || !FData) return 0;
    // Sizes are summed in Int64, so CheckedStreamSize can catch a total that exceeds Integer. An
    // empty array writes nothing and reports 0.
    Int64 size = RecordHeaderSize(false) + 2;
    for (Integer i = 0; i < FCount; ++i)
        size += StringSize(GetItem(i));
    return CheckedStreamSize(size);
}

void TStringArray::WriteStream(TStream& stream) const {
    if (FCount == 0 || !FData) return;
    WriteRecordHeader(stream, false);
    for (Integer i = 0; i < FCount; ++i)
        WriteString(stream, GetItem(i));
    WriteTag(stream, tagArrayEnd);
}

void TStringArray::ReadStream(TStream& stream) {
    std::vector<String> strings;
    // The callback can run more than once, so it clears the vector each time.
    const TArrayRecord record = ReadArrayRecord(stream, 2, [&](TStream& s, const TArrayRecord& r) {
        strings.clear();
        strings.reserve(static_cast<size_t>(r.Count));
        for (Integer i = 0; i < r.Count; ++i)
            strings.push_back(ReadString(s));
    });
    if (record.HasItems) {
        // Everything is allocated before the array changes.
        std::vector<std::unique_ptr<String>> copies(strings.size());
        for (size_t i = 0; i < strings.size(); ++i)
            if (!strings[i].empty()) copies[i] = std::make_unique<String>(std::move(strings[i]));
        TStringArray replacement(static_cast<Integer>(copies.size()));
        for (size_t i = 0; i < copies.size(); ++i)
            replacement.Slots()[i] = copies[i].release();
        // The old storage moves into the replacement, whose destructor frees the old strings with
        // the old count when it goes out of scope.
        std::swap(FData, replacement.FData);
        std::swap(FCount, replacement.FCount);
        std::swap(FCapacity, replacement.FCapacity);
        std::swap(FObjects, replacement.FObjects);
    }
    // The flags are adopted whether or not the record carried items.
    AdoptFlags(record);
}

// ================================================================ TBitArray
namespace {

Integer BitBlockSize(Integer capacity) {
    // Two bytes per 16 bits, rounded up. Example: a capacity of 17 gives 2 + 2 = 4 bytes, 16 gives
    // 2, and 0 gives 0.
    return 2 * (capacity / 16) + (capacity % 16 > 0 ? 2 : 0);
}

} // namespace

TBitArray::TBitArray(Integer capacity, bool defaultValue) : FDefaultValue(defaultValue) {
    SetCapacity(capacity);
}

TBitArray::~TBitArray() {
    std::free(FData);
}

// A negative capacity is an index error.
void TBitArray::SetCapacity(Integer capacity) {
    if (capacity < 0) ArrayIndexError(capacity);
    if (capacity == FCapacity) return;
    const Integer blockSize = BitBlockSize(capacity);
    // Memory changes only when the byte size does. Example: going from 10 to 14 bits keeps the
    // same 2-byte block and only updates FCapacity.
    if (blockSize != FBlockSize) {
        if (blockSize == 0) {
            std::free(FData);
            FData = nullptr;
        } else {
            auto* p = static_cast<Byte*>(std::realloc(FData, static_cast<size_t>(blockSize)));
            // If realloc fails, FData still holds the old block and the error is raised.
            if (!p) throw EOutOfMemory("Out of memory");
            if (blockSize > FBlockSize)
                std::memset(p + FBlockSize, FDefaultValue ? 0xFF : 0x00, blockSize - FBlockSize);
            FData = p;
        }
        FBlockSize = blockSize;
    }
    FCapacity = capacity;
}

void TBitArray::SetItem(Integer index, bool value) {
    // The unsigned cast makes negative indices fail the range test. Growth needs existing data, so
    // an array of capacity 0 never grows here. Example: capacity 16 with FAutoGrow and index 20
    // grows to capacity 21, which is 4 bytes.
    if (!FData || static_cast<Cardinal>(index) >= static_cast<Cardinal>(FCapacity)) {
        if (FData && FAutoGrow && index >= FCapacity && index < 0x7FFFFFFF)
            SetCapacity(index + 1);
        else
            ArrayIndexError(index);
    }
    SetItemASM(index, value);
}

void TBitArray::SetAllBits() {
    // Fills the whole block, including any bits past the capacity in the last two bytes.
    if (FData) std::memset(FData, 0xFF, FBlockSize);
}

void TBitArray::ResetAllBits() {
    if (FData) std::memset(FData, 0x00, FBlockSize);
}

void TBitArray::Assign(const TPersistent* source) {
    if (source == this) return;
    if (auto* src = dynamic_cast<const TBitArray*>(source)) {
        Clear();
        FAutoGrow = src->FAutoGrow;
        // The default value is copied before SetCapacity, so bytes it adds are filled with the
        // source's default and then overwritten by the source bits.
        FDefaultValue = src->FDefaultValue;
        SetCapacity(src->FCapacity);
        if (FBlockSize > 0) std::memcpy(FData, src->FData, FBlockSize);
        return;
    }
    TStreamedObject::Assign(source);
}

} // namespace kv
