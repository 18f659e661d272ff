// TkvMemoDataSet: the shared header, sorting on fields and Locate.
#include <algorithm>
#include <mutex>
#include <typeinfo>
#include <unordered_map>

#include "foundation/kvDataSet.h"
#include "foundation/kvDataSetPrivate.h"
#include "platform/data/DBConsts.h"

namespace kv {

using namespace memods;

// ---------------------------------------------------------------- header registry
// Every header handed out, with its owner and size: SetHeader accepts nothing else, so a stale
// or foreign address can never be read as a header.
namespace {
// Owner is the dataset whose GetHeader allocated the block. Size is the length of that allocation,
// and ReadHeader checks every read against it, so a definition count or name length that points
// past the end raises SInvalidHeader instead of reading beyond the block.
struct THeaderEntry {
    TkvMemoDataSet* Owner;
    Integer Size;
};

// A function-local static is built on its first call, so the lock exists whenever a header is
// first registered, whatever the order of static initialization.
std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}

// GetHeader inserts an address here and ReleaseHeader erases it before freeing the block, so a
// freed address is not found again.
std::unordered_map<const Byte*, THeaderEntry>& Registry() {
    static std::unordered_map<const Byte*, THeaderEntry> headers;
    return headers;
}

// The entry is copied out under the lock so the caller can use it afterwards without holding the
// lock; an unknown or null address gives false and leaves entry as it was.
bool FindHeader(const Byte* header, THeaderEntry& entry) {
    std::lock_guard<std::mutex> guard(RegistryLock());
    auto it = Registry().find(header);
    if (it == Registry().end()) return false;
    entry = it->second;
    return true;
}
} // namespace

// ---------------------------------------------------------------- header
Integer TkvMemoDataSet::CalcHeaderSize() const {
    // Unused byte, definition count, per definition type, size, name length and name, then
    // record data size, record count and the 8-byte store address.
    Int64 size = 1 + 4 + 4 + 4 + 8;
    // Each definition takes 12 bytes (type, size and name length, 32 bits each) plus its name
    // bytes. For fields named "ID" and "Name": 21 + (12 + 2) + (12 + 4) = 51 bytes.
    for (const auto& def : FieldDefs())
        size += 12 + Int64(def->Name().size());
    // Clamped so that a very long list of names cannot overflow the Integer result.
    return static_cast<Integer>(std::min<Int64>(size, 0x7FFFFFFF));
}

// Built once, on the first call. Later calls return the same block without rewriting it, even if
// the field definitions have changed since.
Byte* TkvMemoDataSet::GetHeader() {
    if (!FHeader) {
        const Integer size = CalcHeaderSize();
        Byte* header = MemNew(size);
        {
            std::lock_guard<std::mutex> guard(RegistryLock());
            // If the map insertion throws, the block is freed and the exception passes on, so
            // FHeader stays null and no unregistered block is left allocated.
            try {
                Registry()[header] = {this, size};
            } catch (...) {
                MemFree(header);
                throw;
            }
        }
        // FHeader is set only once the block is registered, so WriteHeader always writes into a
        // block that FindHeader can see.
        FHeader = header;
        FOwnsHeader = true;
        WriteHeader();
    }
    return FHeader;
}

void TkvMemoDataSet::WriteHeader() {
    Byte* h = FHeader;
    h[0] = 0;
    PutLE32(h + 1, static_cast<Cardinal>(FieldDefs().Count()));
    Integer pos = 5;
    Int64 layoutSize = 0;
    for (const auto& def : FieldDefs()) {
        PutLE32(h + pos, static_cast<Cardinal>(def->DataType()));
        PutLE32(h + pos + 4, static_cast<Cardinal>(def->Size()));
        PutLE32(h + pos + 8, static_cast<Cardinal>(def->Name().size()));
        pos += 12;
        std::memcpy(h + pos, def->Name().data(), def->Name().size());
        pos += static_cast<Integer>(def->Name().size());
        const Integer dataSize = SlotDataSize(def->DataType(), def->Size());
        // Only stored types count toward the layout. Each one adds a 1-byte null flag before its
        // data, so a field with 4 bytes of data adds 5.
        if (dataSize >= 0) layoutSize += 1 + dataSize;
    }
    // While closed the layout is what opening would give.
    PutLE32(h + pos, static_cast<Cardinal>(FCursorOpen ? FRecDataSize : layoutSize));
    // Both positions are kept so that UpdateHeaderRecCount can patch the count in place without
    // rewriting the whole header.
    FHeaderRecCountPos = pos + 4;
    FHeaderAddressPos = pos + 8;
    PutLE32(h + FHeaderRecCountPos, static_cast<Cardinal>(FRecordCount));
    // The store address is written as 64 bits whatever the pointer width, which matches the 8
    // bytes reserved for it by CalcHeaderSize.
    PutLE64(h + FHeaderAddressPos, reinterpret_cast<uintptr_t>(FStore));
}

void TkvMemoDataSet::UpdateHeaderRecCount() {
    // Only the owner writes. A dataset attached to another owner's header never modifies it.
    if (FHeader && FOwnsHeader) PutLE32(FHeader + FHeaderRecCountPos, static_cast<Cardinal>(FRecordCount));
}

// Rebuilds this dataset's field definitions from a header owned by another dataset. SetHeader
// calls it after attaching, and it takes the data size and the owner's record count from the bytes
// that follow the definitions.
void TkvMemoDataSet::ReadHeader() {
    THeaderEntry entry;
    if (!FindHeader(FHeader, entry)) DatabaseError(SInvalidHeader, this);
    const Byte* h = FHeader;
    // Int64 arithmetic keeps pos + bytes from overflowing even when a stored name length is close
    // to 4 GB.
    auto need = [&](Int64 pos, Int64 bytes) {
        if (pos + bytes > entry.Size) DatabaseError(SInvalidHeader, this);
    };
    need(0, 5);
    const Cardinal count = GetLE32(h + 1);
    Int64 pos = 5;
    // The TEndUpdate destructor ends the update on every exit, including a DatabaseError raised
    // part-way through the loop.
    FieldDefs().BeginUpdate();
    struct TEndUpdate {
        TFieldDefs& defs;
        ~TEndUpdate() { defs.EndUpdate(); }
    } endUpdate{FieldDefs()};
    FieldDefs().Clear();
    for (Cardinal i = 0; i < count; ++i) {
        need(pos, 12);
        const Cardinal type = GetLE32(h + pos);
        const auto size = static_cast<Integer>(GetLE32(h + pos + 4));
        const Cardinal length = GetLE32(h + pos + 8);
        pos += 12;
        need(pos, length);
        // The stored number is checked before it is cast to TFieldType, so an unknown value never
        // becomes a field type.
        if (!IsValidFieldType(static_cast<int>(type))) DatabaseError(SInvalidHeader, this);
        String name(reinterpret_cast<const char*>(h + pos), length);
        pos += length;
        FieldDefs().Add(name, static_cast<TFieldType>(type), size);
    }
    // The last 16 bytes are the record data size, the record count and the 8-byte store address,
    // the same layout WriteHeader produces.
    need(pos, 16);
    FRecDataSize = static_cast<Integer>(GetLE32(h + pos));
    FHeaderRecCountPos = static_cast<Integer>(pos + 4);
    FHeaderAddressPos = static_cast<Integer>(pos + 8);
    // The owner's record count goes into FCapacity, not FRecordCount.
    FCapacity = static_cast<Integer>(GetLE32(h + FHeaderRecCountPos));
}

void TkvMemoDataSet::SetHeader(Byte* header) {
    THeaderEntry entry{};
    // The address is checked before Close, so an unregistered address, or this dataset's own
    // header, raises an error and leaves the dataset unchanged. A null header skips the check and
    // only detaches.
    if (header && (!FindHeader(header, entry) || entry.Owner == this)) DatabaseError(SInvalidHeader, this);
    Close();
    ReleaseHeader();
    DetachFromOwner();
    if (!header) return;
    // Handlers run by closing may have freed the owner.
    if (!FindHeader(header, entry) || entry.Owner == this) DatabaseError(SInvalidHeader, this);
    FHeader = header;
    FOwnsHeader = false;
    FHeaderOwner = entry.Owner;
    // Joining the owner's list lets the owner's ReleaseHeader close this dataset and clear its
    // pointer before the block is freed.
    FHeaderOwner->FAttachedSets.push_back(this);
    // The definitions must come from the header before Open, because Open builds the fields and
    // the layout from them.
    ReadHeader();
    Open();
}

void TkvMemoDataSet::ReleaseHeader() {
    // An attached dataset only drops its pointer, through DetachFromOwner. Only the owner
    // unregisters the block and frees it.
    if (!FHeader || !FOwnsHeader) return;
    {
        std::lock_guard<std::mutex> guard(RegistryLock());
        // The block is erased from the registry first, so no SetHeader can attach to it while it
        // is being torn down.
        Registry().erase(FHeader);
    }
    Byte* header = FHeader;
    std::vector<TkvMemoDataSet*> attached;
    // The list is moved out before the loop. Each attached dataset's FHeaderOwner is cleared
    // before its Close, so nothing it runs can edit the list being walked.
    attached.swap(FAttachedSets);
    for (TkvMemoDataSet* dataSet : attached) {
        dataSet->FHeaderOwner = nullptr;
        try {
            dataSet->Close();
        } catch (...) {
            // A failure while closing one attached dataset goes to that dataset's handler, so the
            // remaining datasets are still detached and the block is still freed.
            dataSet->InternalHandleException();
        }
        dataSet->FHeader = nullptr;
        dataSet->FCapacity = 0;
    }
    FHeader = nullptr;
    FOwnsHeader = false;
    // The block is freed only after no attached dataset points at it any more.
    MemFree(header);
}

void TkvMemoDataSet::DetachFromOwner() {
    if (FHeaderOwner) {
        auto& list = FHeaderOwner->FAttachedSets;
        // Removes every occurrence of this dataset from the owner's list, so later releases by the
        // owner no longer touch it.
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        FHeaderOwner = nullptr;
    }
    if (!FOwnsHeader) FHeader = nullptr;
}

// ---------------------------------------------------------------- sorting
void TkvMemoDataSet::SortOnFields(const String& fieldNames, bool caseInsensitive, bool descending) {
    // On an inactive dataset the call does nothing and raises no error.
    if (!Active()) return;
    // A dataset reading another owner's header is read-only and cannot reorder records.
    if (Attached()) DatabaseError(SDataSetReadOnly, this);
    CheckBrowseMode();
    // On any failure the index list is freed, so GetIsIndexField then reports no index fields and
    // CompareRecords falls back to address order.
    try {
        CreateIndexList(fieldNames);
        FCaseInsensitive = caseInsensitive;
        FDescending = descending;
        Sort();
    } catch (...) {
        FreeIndexList();
        throw;
    }
}

void TkvMemoDataSet::CreateIndexList(const String& fieldNames) {
    // An existing list is cleared before validation starts, so a rejected field list leaves it
    // empty instead of keeping the previous keys.
    if (!FIndexList)
        FIndexList = std::make_unique<std::vector<TField*>>();
    else
        FIndexList->clear();
    std::vector<TField*> fields;
    GetFieldList(fields, fieldNames);
    for (TField* field : fields) {
        // Calculated, lookup and internal-calc fields have no slot in the record data and cannot
        // be sorted on here.
        if (field->FieldKind() != TFieldKind::fkData)
            DatabaseErrorFmt(SFieldTypeMismatch,
                             {field->DisplayName(), "Data",
                              field->Calculated() ? "Calculated"
                              : field->Lookup()   ? "Lookup"
                                                  : "InternalCalc"},
                             this);
        // A data field whose type is not stored has no slot and is rejected as a type mismatch.
        if (!SlotOf(field))
            DatabaseErrorFmt(SFieldTypeMismatch,
                             {field->DisplayName(), "Data", FieldTypeName(field->DataType())}, this);
    }
    *FIndexList = std::move(fields);
}

void TkvMemoDataSet::FreeIndexList() {
    FIndexList.reset();
}

bool TkvMemoDataSet::GetIsIndexField(TField* field) const {
    // Returns false when no sort fields are set, that is when FIndexList is null.
    return FIndexList && std::find(FIndexList->begin(), FIndexList->end(), field) != FIndexList->end();
}

namespace {
// Uses only operator< and returns -1, 0 or 1. Two doubles where either is NaN therefore compare as
// equal.
template <typename T> Integer Order(T a, T b) {
    return a < b ? -1 : b < a ? 1 : 0;
}

// Reads 16-bit little-endian units up to the first zero unit or the end of the slot, and ignores a
// trailing odd byte. With dataSize 5, units are read at offsets 0 and 2, and the loop stops at i =
// 4.
String WideSlotText(const Byte* p, Integer dataSize) {
    WideString text;
    for (Integer i = 0; i + 1 < dataSize; i += 2) {
        const Word unit = GetLE16(p + i);
        if (unit == 0) break;
        text.push_back(static_cast<char16_t>(unit));
    }
    return WideToUtf8(text);
}

// strnlen keeps the length within dataSize, so a slot filled to the end without a terminating zero
// is still read safely.
std::string_view SlotText(const Byte* p, Integer dataSize) {
    const auto* text = reinterpret_cast<const char*>(p);
    return std::string_view(text, strnlen(text, static_cast<std::size_t>(dataSize)));
}

// Ascending order of two slots (null flag, then data) of one field: a value after null.
Integer CompareSlots(const Byte* a, const Byte* b, TFieldType type, Integer dataSize, bool caseInsensitive) {
    // A zero flag means null. Two nulls compare equal, and a null sorts before any value.
    if (a[0] == 0 || b[0] == 0) return a[0] != 0 ? 1 : b[0] != 0 ? -1 : 0;
    // Moves past the 1-byte null flag to the field data.
    ++a;
    ++b;
    switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar: {
        const auto s1 = SlotText(a, dataSize), s2 = SlotText(b, dataSize);
        // Order(x, 0) reduces the collation result to -1, 0 or 1, the same range as the numeric
        // cases.
        return Order(caseInsensitive ? AnsiCompareText(s1, s2) : AnsiCompareStr(s1, s2), 0);
    }
    case TFieldType::ftWideString: {
        const String s1 = WideSlotText(a, dataSize), s2 = WideSlotText(b, dataSize);
        return Order(caseInsensitive ? AnsiCompareText(s1, s2) : AnsiCompareStr(s1, s2), 0);
    }
    case TFieldType::ftSmallint:
        return Order(LoadAt<int16_t>(a), LoadAt<int16_t>(b));
    case TFieldType::ftWord:
        return Order(LoadAt<uint16_t>(a), LoadAt<uint16_t>(b));
    case TFieldType::ftInteger:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftAutoInc:
        return Order(LoadAt<int32_t>(a), LoadAt<int32_t>(b));
    case TFieldType::ftLargeint:
        return Order(LoadAt<int64_t>(a), LoadAt<int64_t>(b));
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftDateTime:
        return Order(LoadAt<double>(a), LoadAt<double>(b));
    case TFieldType::ftBoolean:
        // Any nonzero 16-bit value counts as true, and false sorts before true.
        return Order(LoadAt<uint16_t>(a) != 0, LoadAt<uint16_t>(b) != 0);
    default:
        // Types not listed compare equal, so the later keys and finally the record address decide
        // the order.
        return 0;
    }
}

// The record sort: Hoare partitions around the middle item, exchanging items that stand on the
// wrong side. The pivot is fixed per partition (SetPivot at a depth, Compare against it), so
// both ways of holding the items sort identically. The scans are bounded so that even an
// inconsistent order cannot leave [l, r], and the smaller part is sorted first to keep the
// recursion shallow.
template <typename TOps> void HoareSort(TOps& ops, Integer l, Integer r, int depth) {
    // The loop handles the larger part itself, and only the smaller part recurses, at depth + 1.
    while (l < r) {
        Integer i = l, j = r;
        // Each depth has its own pivot slot, so a recursive call cannot overwrite the pivot that
        // an outer partition is still using.
        ops.SetPivot(depth, (l + r) >> 1);
        do {
            // Each scan stops at the edge of the range even when Compare never gives the expected
            // sign.
            while (i < r && ops.Compare(i, depth) < 0)
                ++i;
            while (j > l && ops.Compare(j, depth) > 0)
                --j;
            // When i == j the item is stepped past without an exchange, and both indexes move so
            // that the do loop ends.
            if (i <= j) {
                if (i < j) ops.Exchange(i, j);
                ++i;
                --j;
            }
        } while (i <= j);
        // The smaller part is at most half the range, so the recursion depth stays below 32 for
        // any Integer count, within kMaxSortDepth.
        if (j - l < r - i) {
            if (l < j) HoareSort(ops, l, j, depth + 1);
            l = i;
        } else {
            if (i < r) HoareSort(ops, i, r, depth + 1);
            r = j;
        }
    }
}

// The number of pivot slots, one per recursion depth. HoareSort stays well below this because it
// only recurses into the smaller half.
constexpr int kMaxSortDepth = 64;
// Sort fields with larger slots are read from the store instead of being copied into rows.
constexpr Integer kInlineKeyBytes = 40;
} // namespace

void TkvMemoDataSet::Sort() {
    // An empty or inactive dataset is left as it is, and its position is not touched.
    if (!Active() || RecCount() == 0) return;
    // The bookmark names the current record, so after reordering the cursor goes back to the same
    // record at its new position. An empty bookmark falls back to Resync.
    const TBookmark saved = GetBookmark();
    auto restore = [&] {
        if (saved.empty())
            Resync({});
        else
            GotoBookmark(saved);
    };
    try {
        // The row sort gives exactly the order of CompareRecords; a descendant may have its own.
        if (typeid(*this) == typeid(TkvMemoDataSet))
            SortRows();
        else
            QuickSort(0, FRecordCount - 1);
    } catch (...) {
        // Exchanges made before the failure have already reordered the entries, so the identity
        // map is rebuilt on this path too.
        RebuildIdentityMap();
        try {
            restore();
        } catch (...) {
            // The failure of the sort is the one to report.
        }
        throw;
    }
    // Both paths rebuild the identity map before moving the cursor, because the position is
    // restored through it.
    RebuildIdentityMap();
    restore();
}

// Sorts the index entries in place between positions l and r, comparing records through the
// virtual CompareRecords. A descendant with its own order is sorted here.
void TkvMemoDataSet::QuickSort(Integer l, Integer r) {
    struct TOps {
        TkvMemoDataSet& ds;
        TkvRecInfo* entries;
        const Byte* pivots[kMaxSortDepth];
        const Byte* Data(Integer position) const {
            return ds.FStore + Int64(entries[position].Slot) * ds.FRecDataSize;
        }
        // Records never move while sorting, so the pivot's data address keeps naming one record.
        void SetPivot(int depth, Integer position) { pivots[depth] = Data(position); }
        Integer Compare(Integer position, int depth) {
            return ds.CompareRecords(Data(position), pivots[depth]);
        }
        void Exchange(Integer i, Integer j) {
            std::swap(entries[i], entries[j]);
            // Any exchange marks the index as reordered.
            ds.FMapped = true;
        }
    } ops{*this, static_cast<TkvRecInfo*>(FIndex->Data()), {}};
    HoareSort(ops, l, r, 0);
}

// The same sort on a compact copy: each row holds the sort fields' slots, the record's data
// address (the last tie-break) and its index entry, so the partitions scan contiguous memory
// instead of records spread over the store.
void TkvMemoDataSet::SortRows() {
    // Describes one sort key. Keys with RowOffset -1 are too large to copy, and Compare reads them
    // from the record through its address.
    struct TKey {
        Integer RowOffset;  // -1: read from the record
        Integer SlotOffset; // in the record data
        TFieldType Type;
        Integer DataSize;
    };
    std::vector<TKey> keys;
    std::size_t rowSize = 0;
    if (FIndexList)
        for (TField* field : *FIndexList) {
            const TSlotInfo* slot = SlotOf(field);
            if (!slot) continue;
            // A key is copied into the row when its flag and data fit in kInlineKeyBytes. A string
            // slot with 30 data bytes (31 in all) is copied, while one with 100 bytes is read from
            // the record.
            const bool inline_ = 1 + slot->DataSize <= kInlineKeyBytes;
            keys.push_back(
                {inline_ ? static_cast<Integer>(rowSize) : -1, slot->Offset, slot->DataType, slot->DataSize});
            if (inline_) rowSize += static_cast<std::size_t>(1 + slot->DataSize);
        }
    // A row holds the copied slots first, then the record's data address, then its index entry.
    const std::size_t addressAt = rowSize, entryAt = rowSize + sizeof(uintptr_t);
    rowSize = entryAt + sizeof(TkvRecInfo);
    const auto count = static_cast<std::size_t>(FRecordCount);
    // The count rows are followed by kMaxSortDepth + 1 pivot rows. The pivot for depth d sits at
    // row count + d.
    std::vector<Byte> rows(rowSize * (count + kMaxSortDepth + 1));
    auto* entries = static_cast<TkvRecInfo*>(FIndex->Data());
    for (std::size_t i = 0; i < count; ++i) {
        Byte* row = rows.data() + i * rowSize;
        // The record's data address is its Slot times FRecDataSize from the store start, as in
        // QuickSort.
        const Byte* data = FStore + Int64(entries[i].Slot) * FRecDataSize;
        for (const TKey& key : keys)
            if (key.RowOffset >= 0) std::memcpy(row + key.RowOffset, data + key.SlotOffset, 1 + key.DataSize);
        const auto address = reinterpret_cast<uintptr_t>(data);
        std::memcpy(row + addressAt, &address, sizeof(address));
        std::memcpy(row + entryAt, &entries[i], sizeof(TkvRecInfo));
    }
    struct TOps {
        TkvMemoDataSet& ds;
        const std::vector<TKey>& keys;
        Byte* rows;
        Byte* pivots; // one row per depth, after the rows
        std::size_t rowSize, addressAt;
        bool exchanged = false;
        Byte* Row(Integer position) const { return rows + static_cast<std::size_t>(position) * rowSize; }
        void SetPivot(int depth, Integer position) {
            // The pivot is copied out of the rows, because exchanges move rows and a pointer into
            // them would soon name a different record.
            std::memcpy(pivots + static_cast<std::size_t>(depth) * rowSize, Row(position), rowSize);
        }
        Integer Compare(Integer position, int depth) const {
            const Byte* a = Row(position);
            const Byte* b = pivots + static_cast<std::size_t>(depth) * rowSize;
            // Rows are packed, so the address is loaded with memcpy through LoadAt, which works at
            // any alignment.
            const auto recordA = reinterpret_cast<const Byte*>(LoadAt<uintptr_t>(a + addressAt));
            const auto recordB = reinterpret_cast<const Byte*>(LoadAt<uintptr_t>(b + addressAt));
            for (const TKey& key : keys) {
                Integer result = key.RowOffset >= 0
                                     ? CompareSlots(a + key.RowOffset, b + key.RowOffset, key.Type,
                                                    key.DataSize, ds.FCaseInsensitive)
                                     : CompareSlots(recordA + key.SlotOffset, recordB + key.SlotOffset,
                                                    key.Type, key.DataSize, ds.FCaseInsensitive);
                if (ds.FDescending) result = -result;
                if (result != 0) return result;
            }
            // Breaking ties on the record address gives a total order that matches CompareRecords,
            // so records with equal keys end up in one fixed order.
            const Integer result = Order(recordA, recordB);
            return ds.FDescending ? -result : result;
        }
        void Exchange(Integer i, Integer j) {
            // The whole row moves, index entry included, so the entries can be copied back in
            // their sorted order.
            std::swap_ranges(Row(i), Row(i) + rowSize, Row(j));
            exchanged = true;
        }
    } ops{*this, keys, rows.data(), rows.data() + count * rowSize, rowSize, addressAt};
    HoareSort(ops, 0, FRecordCount - 1, 0);
    // With no exchange the entries are already in order, and FMapped is left unchanged.
    if (!ops.exchanged) return;
    for (std::size_t i = 0; i < count; ++i)
        std::memcpy(&entries[i], rows.data() + i * rowSize + entryAt, sizeof(TkvRecInfo));
    FMapped = true;
}

// Compares two records' data by the index-list fields, then by data address. Descending reverses
// the address tie-break as well, so the result is the exact reverse of the ascending order.
Integer TkvMemoDataSet::CompareRecords(const Byte* rec1, const Byte* rec2) {
    if (FIndexList) {
        for (TField* field : *FIndexList) {
            const TSlotInfo* slot = SlotOf(field);
            // A field that has lost its slot is skipped rather than treated as an error.
            if (!slot) continue;
            Integer result = CompareSlots(rec1 + slot->Offset, rec2 + slot->Offset, slot->DataType,
                                          slot->DataSize, FCaseInsensitive);
            if (FDescending) result = -result;
            if (result != 0) return result;
        }
    }
    const Integer result = Order(rec1, rec2);
    return FDescending ? -result : result;
}

// ---------------------------------------------------------------- Locate
namespace {
bool IsTextType(TFieldType type) {
    return type == TFieldType::ftString || type == TFieldType::ftFixedChar ||
           type == TFieldType::ftWideString;
}

// With loPartialKey the text is cut to as many UTF-8 characters as the key has. Key "Ab" against
// "Abc" compares "Ab", which matches.
bool TextMatches(std::string_view text, const String& key, TLocateOptions options) {
    String cut;
    if (options.Contains(TLocateOption::loPartialKey)) {
        cut = Utf8Copy(text, 1, Utf8Length(key));
        text = cut;
    }
    // An exact byte match is accepted first, without the collation call.
    if (text == key) return true;
    // Without the case-insensitive option the collation tells apart every two distinct texts.
    return options.Contains(TLocateOption::loCaseInsensitive) && AnsiCompareText(text, key) == 0;
}
} // namespace

bool TkvMemoDataSet::KeyMatches(const TLocateKey& key, TLocateOptions options) {
    // Reads the field's value from whatever record buffer the field currently shows. Text keys
    // compare as strings, and other keys go through VarCompareValue.
    if (key.Text) return TextMatches(key.Field->AsString(), key.KeyText, options);
    return VarCompareValue(key.Field->AsVariant(), key.Key) == TVariantRelationship::vrEqual;
}

// Keys with a slot are tested straight on the record data, and only when all of them match is the
// record copied into a buffer for the remaining keys.
bool TkvMemoDataSet::RecordMatches(Integer index, const std::vector<TLocateKey>& keys,
                                   TLocateOptions options) {
    const Byte* record = GetRecData(index);
    bool throughFields = false;
    for (const TLocateKey& key : keys) {
        if (!key.Slot) {
            throughFields = true;
            continue;
        }
        const Byte* p = record ? record + key.Slot->Offset : nullptr;
        // A missing record or a null slot is compared as empty text, so an empty key matches it.
        if (!p || p[0] == 0) {
            if (!TextMatches(std::string_view(), key.KeyText, options)) return false;
        } else if (key.Slot->DataType == TFieldType::ftWideString) {
            if (!TextMatches(WideSlotText(p + 1, key.Slot->DataSize), key.KeyText, options)) return false;
        } else {
            std::string_view text = SlotText(p + 1, key.Slot->DataSize);
            // Fixed-char values are compared without their trailing blanks: "AB  " becomes "AB",
            // and a value made only of blanks becomes empty.
            if (key.TrimRight) {
                const std::size_t end = text.find_last_not_of(' ');
                text = text.substr(0, end == std::string_view::npos ? 0 : end + 1);
            }
            if (!TextMatches(text, key.KeyText, options)) return false;
        }
    }
    if (!throughFields) return true;
    // While FScanBuffer points at the copied record, the fields read that record; the TScan
    // destructor resets the pointer on every exit.
    TRecordBuffer buffer = TempBuffer();
    RecordToBuffer(index, buffer);
    struct TScan {
        TRecordBuffer& scan;
        ~TScan() { scan = nullptr; }
    } scan{FScanBuffer};
    FScanBuffer = buffer;
    for (const TLocateKey& key : keys)
        if (!key.Slot && !KeyMatches(key, options)) return false;
    return true;
}

bool TkvMemoDataSet::Locate(const String& keyFields, const Variant& keyValues, TLocateOptions options) {
    DoBeforeScroll();
    CheckBrowseMode();
    // An empty dataset returns false at once. The before-scroll event has already run, but the
    // after-scroll event does not.
    if (Bof() && Eof()) return false;
    std::vector<TField*> fields;
    GetFieldList(fields, keyFields);
    std::vector<TLocateKey> keys(fields.size());
    // With several fields, keyValues is a variant array, and its lower bound is read so that
    // element i pairs with field i.
    const Integer low = fields.size() > 1 ? VarArrayLowBound(keyValues, 1) : 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        TLocateKey& key = keys[i];
        key.Field = fields[i];
        // A single field uses keyValues itself as its key.
        key.Key = fields.size() == 1 ? keyValues : keyValues.GetElement({low + static_cast<Integer>(i)});
        key.Text = IsTextType(key.Field->DataType());
        if (!key.Text) continue;
        key.KeyText = VarToStr(key.Key);
        // A stored text field reads the same from its slot as through the field, faster.
        const TSlotInfo* slot = key.Field->FieldKind() == TFieldKind::fkData ? SlotOf(key.Field) : nullptr;
        if (slot && IsTextType(slot->DataType)) {
            key.Slot = slot;
            auto* text = dynamic_cast<TStringField*>(key.Field);
            // Trailing blanks are trimmed only for fixed-char string fields.
            key.TrimRight = text && text->FixedChar();
        }
    }

    // The current record is tested first. If it matches, there is no scan, no Resync and no move.
    bool found = std::all_of(keys.begin(), keys.end(),
                             [&](const TLocateKey& key) { return KeyMatches(key, options); });
    if (!found) {
        // Controls are disabled for the scan, and the TEnable destructor enables them again on
        // every exit.
        DisableControls();
        struct TEnable {
            TDataSet* dataSet;
            ~TEnable() { dataSet->EnableControls(); }
        } enable{this};
        // A filter handler may change the records, so the count is read at every step.
        for (Integer i = 0; i < RecCount(); ++i) {
            // Records that the active filter rejects are skipped.
            if (Filtered() && !RecordFilter(i)) continue;
            if (RecordMatches(i, keys, options)) {
                FCurRec = i;
                // Puts the found record at the cursor and centers it in the view.
                Resync({TResyncModeItem::rmExact, TResyncModeItem::rmCenter});
                found = true;
                break;
            }
        }
    }
    if (found) {
        // The change event and the after-scroll event run only when a record was found.
        DataEvent(TDataEvent::deDataSetChange, 0);
        DoAfterScroll();
    }
    return found;
}

} // namespace kv
