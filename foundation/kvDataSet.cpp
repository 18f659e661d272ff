// TkvMemoDataSet: the store and its capacity, the slot layout, record buffers, field data, and
// opening and closing.
#include "foundation/kvDataSet.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/kvDataSetPrivate.h"
#include "foundation/kvResStr.h"
#include "platform/data/DBConsts.h"

namespace kv {

using namespace memods;

// ---------------------------------------------------------------- variants inside slots
// Slots are packed, so a variant value in a record is not aligned for direct use. Its 16 bytes
// are moved in and out through aligned storage instead: a Variant is a type code and one word
// that points to the heap, so its bytes can be relocated, and all-zero bytes are Empty.
namespace memods {

namespace {
// Copies a slot's packed bytes into aligned storage and presents them as a Variant. The view has
// no destructor, so when it goes out of scope the value is neither destroyed nor copied.
struct TVariantView {
    alignas(Variant) Byte Raw[sizeof(Variant)];
    explicit TVariantView(const Byte* p) { std::memcpy(Raw, p, sizeof(Variant)); }
    Variant& Get() { return *std::launder(reinterpret_cast<Variant*>(Raw)); }
};

// Reads only the leading type code. Empty and Null carry no heap pointer, so there is nothing to
// destroy.
bool OwnsNothing(const Byte* p) {
    Word type;
    std::memcpy(&type, p, sizeof(type));
    return type == varEmpty || type == varNull;
}
} // namespace

// Returns a copy built from the view, so the slot's bytes keep owning their value.
Variant LoadVariant(const Byte* p) {
    TVariantView view(p);
    return view.Get();
}

// Destroys the value in place and then zeroes the bytes, so the slot reads as Empty afterwards.
// Zeroing alone would leave the value's heap part unreleased.
void ClearVariant(Byte* p) {
    if (!OwnsNothing(p)) {
        TVariantView view(p);
        std::destroy_at(&view.Get());
    }
    std::memset(p, 0, sizeof(Variant));
}

void StoreVariant(Byte* p, const Variant& value) {
    alignas(Variant) Byte raw[sizeof(Variant)];
    // Copy first: if it fails the slot keeps its old value.
    Variant* copy = new (raw) Variant(value);
    // The old value is released only once the copy exists. The copy's bytes then move into the
    // slot, which owns them from now on, so the aligned copy is never destroyed.
    ClearVariant(p);
    std::memcpy(p, copy, sizeof(Variant));
}

// Goes through StoreVariant, so the destination releases its old value and gets its own copy while
// the source stays untouched.
void CopyVariant(Byte* dest, const Byte* source) {
    TVariantView view(source);
    StoreVariant(dest, view.Get());
}

// The bytes a value takes in a slot, not counting the one-byte flag in front; -1 marks a type the
// store cannot hold. Negative sizes count as 0. A ftString of size 10 takes 11 bytes, a
// ftWideString of size 10 takes 22, and ftVarBytes adds a 2-byte length.
Integer SlotDataSize(TFieldType type, Integer size) {
    size = std::max(size, 0);
    switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
        return size + 1;
    case TFieldType::ftSmallint:
    case TFieldType::ftWord:
    case TFieldType::ftBoolean:
        return 2;
    case TFieldType::ftInteger:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftAutoInc:
        return 4;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftDateTime:
    case TFieldType::ftLargeint:
        return 8;
    case TFieldType::ftBCD:
        return static_cast<Integer>(sizeof(TBcd));
    case TFieldType::ftBytes:
        return size;
    case TFieldType::ftVarBytes:
        return size + 2;
    case TFieldType::ftWideString:
        return 2 * size + 2;
    case TFieldType::ftADT:
        return 0;
    case TFieldType::ftVariant:
        return static_cast<Integer>(sizeof(Variant));
    default:
        return -1;
    }
}

} // namespace memods

// ---------------------------------------------------------------- construction
TkvMemoDataSet::TkvMemoDataSet(TComponent* owner)
    : TDataSet(owner), FIndex(std::make_unique<TRecordArray>(static_cast<Integer>(sizeof(TkvRecInfo)))) {}

TkvMemoDataSet::~TkvMemoDataSet() {
    // The framework's destructor cannot close us: our overrides are gone by then.
    Destroying();
    try {
        Close();
    } catch (...) {
        InternalHandleException();
    }
    // The header and the store are released only after Close has cleared the records.
    ReleaseHeader();
    DetachFromOwner();
    MemFree(FStore);
    FStore = nullptr;
}

// Returns zeroed memory, which the store and record buffers rely on: zero flags mean absent fields
// and zero bytes mean Empty variants. A size of zero or less gives nullptr, not an empty block.
Byte* TkvMemoDataSet::MemNew(Int64 size) {
    if (size <= 0) return nullptr;
    void* block = std::calloc(static_cast<std::size_t>(size), 1);
    if (!block) throw EOutOfMemory("Out of memory");
    return static_cast<Byte*>(block);
}

void TkvMemoDataSet::MemFree(Byte* block) {
    std::free(block);
}

// ---------------------------------------------------------------- capacity
Integer TkvMemoDataSet::Capacity() const {
    // An attached dataset has no store of its own, so its capacity is the owner's record count.
    return Attached() ? RecCount() : FCapacity;
}

void TkvMemoDataSet::SetCapacity(Integer value) {
    if (value == Capacity()) return;
    // Values below the current record count or above kvMaxMemoCapacity are rejected, and an
    // attached open dataset cannot change size at all.
    if (value < RecCount() || value > kvMaxMemoCapacity)
        DatabaseErrorFmt(LoadResString(_kvmdListCapacityError), {value});
    if (Attached() && FCursorOpen) DatabaseError(SDataSetReadOnly, this);
    const Integer old = FCapacity;
    FCapacity = value;
    // The store is reallocated only while open and not attached; otherwise the value waits for
    // UpdateCapacity in InternalOpen. On failure FCapacity is restored so it keeps matching the
    // allocated store.
    if (FCursorOpen && !Attached()) {
        try {
            UpdateCapacity();
        } catch (...) {
            FCapacity = old;
            throw;
        }
    }
}

void TkvMemoDataSet::SetIncCapacity(Integer value) {
    // Negative increments are ignored; zero turns off automatic growth in AddRecord.
    if (value >= 0) FIncCapacity = value;
}

void TkvMemoDataSet::NewCapacity() {
    if (OnIncCapacity) OnIncCapacity(this);
    // IncCapacity is read after the event: the handler may change it.
    const Int64 wanted = Int64(FCapacity) + FIncCapacity;
    // The sum is taken in 64 bits and clamped to 0x7FFFFFFF so it cannot wrap negative;
    // SetCapacity still raises an error above kvMaxMemoCapacity.
    SetCapacity(static_cast<Integer>(std::min<Int64>(wanted, 0x7FFFFFFF)));
}

void TkvMemoDataSet::UpdateCapacity() {
    // Everything that can fail comes before anything changes.
    Byte* block = MemNew(Int64(FRecDataSize) * FCapacity);
    try {
        // The index keeps room for at least the entries it already holds, so a smaller capacity
        // never drops entries.
        FIndex->SetCapacity(std::max(FCapacity, FIndex->Count()));
    } catch (...) {
        MemFree(block);
        throw;
    }
    // Only the used slots are copied; the rest of the new block stays zero from MemNew.
    const Int64 used = Int64(FRecDataSize) * FRecordCount;
    if (used > 0) std::memcpy(block, FStore, static_cast<std::size_t>(used));
    MemFree(FStore);
    FStore = block;
    // A header this dataset owns records the store address, which Store reads for attached
    // datasets, so they follow the move.
    if (FHeader && FOwnsHeader) PutLE64(FHeader + FHeaderAddressPos, reinterpret_cast<uintptr_t>(FStore));
}

// ---------------------------------------------------------------- records
Integer TkvMemoDataSet::RecCount() const {
    // An attached dataset reads the count from the header on each call, so it sees the owner's
    // current count.
    if (Attached()) return static_cast<Integer>(GetLE32(FHeader + FHeaderRecCountPos));
    return FRecordCount;
}

Byte* TkvMemoDataSet::Store() const {
    if (Attached())
        return reinterpret_cast<Byte*>(static_cast<uintptr_t>(GetLE64(FHeader + FHeaderAddressPos)));
    return FStore;
}

TkvRecInfo* TkvMemoDataSet::GetRec(Integer index) const {
    // Attached datasets have no index entries, so they get nullptr, as do positions outside the
    // index.
    if (Attached() || index < 0 || index >= FIndex->Count()) return nullptr;
    return static_cast<TkvRecInfo*>(FIndex->Data()) + index;
}

// Maps a cursor position to its physical slot in the store. The position must be below the record
// count, as GetRecData checks before calling.
Integer TkvMemoDataSet::SlotIndex(Integer position) const {
    if (Attached()) return position;
    // Before the first sort an entry's slot is its position, so the entry answers in both modes.
    return (static_cast<const TkvRecInfo*>(FIndex->Data()) + position)->Slot;
}

Byte* TkvMemoDataSet::GetRecData(Integer index) const {
    if (index < 0 || index >= RecCount()) return nullptr;
    Byte* store = Store();
    if (!store) return nullptr;
    // The offset is computed in 64 bits: slot 100000 with 40-byte records lies at byte 4000000.
    return store + Int64(SlotIndex(index)) * FRecDataSize;
}

Integer TkvMemoDataSet::FindRecordID(Integer id) const {
    // The unsigned subtraction makes IDs below kvFirstRecordID wrap to huge keys, so one range
    // test rejects IDs that are too small and too large. Attached IDs are kvFirstRecordID plus the
    // position.
    const Cardinal key = static_cast<Cardinal>(id) - kvFirstRecordID;
    if (Attached()) return key < static_cast<Cardinal>(RecCount()) ? static_cast<Integer>(key) : -1;
    // FIDPos maps each issued ID, less kvFirstRecordID, to a position; -1 marks an ID that
    // RebuildIdentityMap found on no entry.
    if (key >= FIDPos.size()) return -1;
    const Integer position = FIDPos[key];
    if (position < 0) return -1;
    const auto* entries = static_cast<const TkvRecInfo*>(FIndex->Data());
    // The map's answer is trusted only after the entry at that position is checked to carry the
    // same ID.
    if (position < FRecordCount && entries[position].RecordID == id) return position;
    // Only an entry rewritten from outside through GetRec can bring us here.
    for (Integer i = 0; i < FRecordCount; ++i)
        if (entries[i].RecordID == id) return i;
    return -1;
}

// Adds one map entry per issued ID, so the map grows with every AddRecord and only ResetIdentities
// empties it.
void TkvMemoDataSet::IssueIdentity(Integer position) {
    ++FLastID;
    FIDPos.push_back(position);
}

void TkvMemoDataSet::ResetIdentities() {
    FLastID = kvNoRecordIDBits;
    FIDPos.clear();
}

// Points each entry's ID back at its current position, leaving -1 for IDs no entry carries.
// Entries whose IDs fall outside the map are skipped.
void TkvMemoDataSet::RebuildIdentityMap() {
    std::fill(FIDPos.begin(), FIDPos.end(), -1);
    const auto* entries = static_cast<const TkvRecInfo*>(FIndex->Data());
    for (Integer i = 0; i < FRecordCount; ++i) {
        const Cardinal key = static_cast<Cardinal>(entries[i].RecordID) - kvFirstRecordID;
        if (key < FIDPos.size()) FIDPos[key] = i;
    }
}

// Appends a record in the next free slot and returns its position, which equals the slot. When
// full, it grows by IncCapacity.
Integer TkvMemoDataSet::AddRecord() {
    if (Attached()) DatabaseError(SDataSetReadOnly, this);
    if (FRecordCount >= FCapacity) {
        if (FIncCapacity != 0) NewCapacity();
        // The handler of OnIncCapacity may have refused the growth.
        if (FRecordCount >= FCapacity) DatabaseError(LoadResString(_kvmdCannotAppend));
    }
    const Integer slot = FRecordCount;
    // The count is raised first so the entry can be written; if issuing the ID fails, the count
    // goes back to FRecordCount and the record count is left unchanged.
    FIndex->IncCount();
    try {
        IssueIdentity(slot);
    } catch (...) {
        FIndex->SetCount(FRecordCount);
        throw;
    }
    auto* entry = static_cast<TkvRecInfo*>(FIndex->Data()) + slot;
    *entry = {static_cast<Integer>(FLastID), slot, -1};
    ++FRecordCount;
    UpdateHeaderRecCount();
    return slot;
}

Integer TkvMemoDataSet::RecordID() {
    // Returns kvNoRecordID when closed or empty, or when the cursor lies outside the records.
    if (!Active() || IsEmpty()) return kvNoRecordID;
    UpdateCursorPos();
    if (FCurRec < 0 || FCurRec >= RecCount()) return kvNoRecordID;
    if (Attached()) return static_cast<Integer>(kvFirstRecordID + static_cast<Cardinal>(FCurRec));
    return GetRec(FCurRec)->RecordID;
}

Integer TkvMemoDataSet::RecordTag() {
    if (!Active() || IsEmpty()) return -1;
    UpdateCursorPos();
    const TkvRecInfo* entry = GetRec(FCurRec);
    return entry ? entry->Tag : -1;
}

void TkvMemoDataSet::SetRecordTag(Integer value) {
    CheckActive();
    // Tags live in index entries, and attached datasets have none, so they cannot store one.
    if (Attached()) DatabaseError(SDataSetReadOnly, this);
    if (IsEmpty()) DatabaseError(SDataSetEmpty, this);
    UpdateCursorPos();
    TkvRecInfo* entry = GetRec(FCurRec);
    if (!entry) DatabaseError(SRecordNotFound, this);
    entry->Tag = value;
}

// ---------------------------------------------------------------- record data
void TkvMemoDataSet::ClearRecordData(Byte* data) const {
    for (Integer offset : FVariantOffsets)
        ClearVariant(data + offset);
}

void TkvMemoDataSet::CopyRecordData(Byte* dest, const Byte* source) const {
    // Copying onto itself is skipped, because clearing dest would then destroy the source's
    // variants. Without variant fields a plain byte copy is enough.
    if (FRecDataSize <= 0 || dest == source) return;
    if (FVariantOffsets.empty()) {
        std::memcpy(dest, source, static_cast<std::size_t>(FRecDataSize));
        return;
    }
    // The destination's old variants are released before their bytes are overwritten.
    ClearRecordData(dest);
    std::memcpy(dest, source, static_cast<std::size_t>(FRecDataSize));
    // The copied variant bytes still belong to the source: empty them, then copy the values.
    for (Integer offset : FVariantOffsets)
        std::memset(dest + offset, 0, sizeof(Variant));
    for (Integer offset : FVariantOffsets)
        CopyVariant(dest + offset, source + offset);
}

void TkvMemoDataSet::ClearRecords() {
    // Every record's variants are released before the used part of the store is zeroed. An
    // attached dataset only resets its cursor and leaves the owner's records alone.
    if (!Attached()) {
        if (FRecDataSize > 0 && FStore) {
            if (!FVariantOffsets.empty())
                for (Integer slot = 0; slot < FRecordCount; ++slot)
                    ClearRecordData(FStore + Int64(slot) * FRecDataSize);
            std::memset(FStore, 0, static_cast<std::size_t>(Int64(FRecDataSize) * FRecordCount));
        }
        FIndex->SetCount(0);
        FRecordCount = 0;
        FMapped = false;
        ResetIdentities();
        UpdateHeaderRecCount();
    }
    FCurRec = -1;
}

// ---------------------------------------------------------------- layout
Integer TkvMemoDataSet::CalcRecDataSize() {
    // Rebuilds the slot table from the field defs. Each slot is a one-byte flag followed by
    // SlotDataSize bytes, packed in def order with no padding. For an ftInteger then an ftString
    // of size 5, the offsets are 0 and 5 and the record takes 12 bytes.
    FSlots.assign(static_cast<std::size_t>(FieldDefs().Count()), TSlotInfo{});
    FVariantOffsets.clear();
    FAutoIncOffsets.clear();
    Int64 size = 0;
    for (const auto& def : FieldDefs()) {
        const Integer n = def->FieldNo() - 1;
        // Defs with a field number outside the table, or with a type that has no slot size, are
        // skipped and take no bytes.
        if (n < 0 || n >= static_cast<Integer>(FSlots.size())) continue;
        const Integer dataSize = SlotDataSize(def->DataType(), def->Size());
        if (dataSize < 0) continue;
        TSlotInfo& slot = FSlots[static_cast<std::size_t>(n)];
        slot.Offset = static_cast<Integer>(size);
        slot.DataSize = dataSize;
        slot.DataType = def->DataType();
        // Variant offsets point past the flag at the value, so clearing and copying can reach just
        // those bytes; auto-increment offsets point at the flag.
        if (slot.DataType == TFieldType::ftVariant) FVariantOffsets.push_back(slot.Offset + 1);
        if (slot.DataType == TFieldType::ftAutoInc) FAutoIncOffsets.push_back(slot.Offset);
        size += 1 + dataSize;
        // The running total is checked after each slot, so the record size stays within 0x7FFFFFF
        // bytes.
        if (size > 0x7FFFFFF) DatabaseError(SInvalidFieldSize, this);
    }
    return static_cast<Integer>(size);
}

void TkvMemoDataSet::InitBufferPointers(bool calcRecDataSize) {
    if (calcRecDataSize) FRecDataSize = CalcRecDataSize();
    // A buffer is the record data, then the calculated fields, then kvBookmarkInfoSize bytes of
    // bookmark info starting at FInfoOffset.
    FInfoOffset = FRecDataSize + CalcFieldsSize();
    FRecBufSize = FInfoOffset + kvBookmarkInfoSize;
    FCalcVariantOffsets.clear();
    // Only calculated or lookup variant fields are tracked here. Like slots, they sit after a flag
    // byte, in the area past FRecDataSize.
    for (TField* field : Fields())
        if (field->FieldNo() <= 0 && field->DataType() == TFieldType::ftVariant &&
            (field->Calculated() || field->Lookup()))
            FCalcVariantOffsets.push_back(FRecDataSize + field->Offset() + 1);
}

const TkvMemoDataSet::TSlotInfo* TkvMemoDataSet::SlotOf(const TField* field) const {
    // Fields are matched by FieldNo, so calculated and lookup fields (FieldNo 0 or less) get
    // nullptr.
    const Integer n = field->FieldNo() - 1;
    if (n < 0 || n >= static_cast<Integer>(FSlots.size())) return nullptr;
    const TSlotInfo& slot = FSlots[static_cast<std::size_t>(n)];
    return slot.Offset < 0 ? nullptr : &slot;
}

Byte* TkvMemoDataSet::FindFieldData(TRecordBuffer buffer, TField* field) const {
    if (!buffer || !field) return nullptr;
    const TSlotInfo* slot = SlotOf(field);
    return slot ? buffer + slot->Offset : nullptr;
}

void TkvMemoDataSet::InitFieldDefsFromFields() {
    // When there are no defs yet, each data field's type is checked first, so an unsupported type
    // raises an error naming that field before any def exists.
    if (FieldDefs().Count() == 0) {
        for (TField* field : Fields()) {
            if (field->Calculated() || field->Lookup()) continue;
            if (SlotDataSize(field->DataType(), field->Size()) < 0)
                DatabaseErrorFmt(SUnknownFieldType, {field->DisplayName()}, this);
        }
        FreeIndexList();
    }
    TDataSet::InitFieldDefsFromFields();
    // The layout is recomputed so FSlots matches the new defs.
    CalcRecDataSize();
}

// ---------------------------------------------------------------- record buffers
TRecordBuffer TkvMemoDataSet::AllocRecordBuffer() {
    return MemNew(FRecBufSize);
}

void TkvMemoDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
    if (!buffer) return;
    // Variants in both the record area and the calculated area are released before the block is
    // freed.
    ClearRecordData(buffer);
    for (Integer offset : FCalcVariantOffsets)
        ClearVariant(buffer + offset);
    MemFree(buffer);
    buffer = nullptr;
}

void TkvMemoDataSet::InternalInitRecord(TRecordBuffer buffer) {
    // The buffer's variants are freed before it is zeroed; zeroing alone would drop their heap
    // parts.
    ClearRecordData(buffer);
    for (Integer offset : FCalcVariantOffsets)
        ClearVariant(buffer + offset);
    std::memset(buffer, 0, static_cast<std::size_t>(FRecBufSize));
}

void TkvMemoDataSet::InitRecord(TRecordBuffer buffer) {
    TDataSet::InitRecord(buffer);
    // The info area gets kvNoRecordIDBits as the record ID before the buffer is flagged as
    // inserted.
    PutLE32(buffer + FInfoOffset, kvNoRecordIDBits);
    SetBookmarkFlag(buffer, TBookmarkFlag::bfInserted);
}

void TkvMemoDataSet::ClearCalcFields(TRecordBuffer buffer) {
    for (Integer offset : FCalcVariantOffsets)
        ClearVariant(buffer + offset);
    if (CalcFieldsSize() > 0)
        std::memset(buffer + FRecDataSize, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

Word TkvMemoDataSet::GetRecordSize() {
    // The size is reported as a Word, so records larger than that report 65535.
    return static_cast<Word>(std::min(FRecDataSize, 0xFFFF));
}

TRecordBuffer TkvMemoDataSet::GetActiveRecBuf() {
    // Locate reads the candidate records of its scan through the fields.
    if (FScanBuffer) return FScanBuffer;
    switch (State()) {
    case TDataSetState::dsBrowse:
        // An empty dataset in browse has no record, so every field reads as absent.
        return IsEmpty() ? nullptr : ActiveBuffer();
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
        return ActiveBuffer();
    case TDataSetState::dsCalcFields:
        return CalcBuffer();
    case TDataSetState::dsFilter:
        return TDataSet::GetActiveRecBuf();
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------- field data
bool TkvMemoDataSet::GetFieldData(TField* field, void* buffer) {
    // Reports whether the field has a value and copies it out when buffer is given. Calculated and
    // lookup fields come from the calculated area and can be read only in browse, edit, insert and
    // calc states.
    TRecordBuffer record = GetActiveRecBuf();
    if (!record) return false;
    if (field->FieldNo() <= 0) {
        switch (State()) {
        case TDataSetState::dsBrowse:
        case TDataSetState::dsEdit:
        case TDataSetState::dsInsert:
        case TDataSetState::dsCalcFields:
            break;
        default:
            return false;
        }
        const Byte* p = record + FRecDataSize + field->Offset();
        const bool present = p[0] != 0;
        if (present && buffer) {
            if (field->DataType() == TFieldType::ftVariant)
                *static_cast<Variant*>(buffer) = LoadVariant(p + 1);
            else
                std::memcpy(buffer, p + 1, static_cast<std::size_t>(field->DataSize()));
        }
        return present;
    }
    const TSlotInfo* slot = SlotOf(field);
    if (!slot) return false;
    const Byte* p = record + slot->Offset;
    bool present = p[0] != 0;
    if (present) {
        // An empty text reads as null.
        switch (slot->DataType) {
        case TFieldType::ftString:
        case TFieldType::ftFixedChar:
            present = p[1] != 0;
            break;
        case TFieldType::ftWideString:
            present = GetLE16(p + 1) != 0;
            break;
        default:
            break;
        }
    }
    if (present && buffer) {
        if (slot->DataType == TFieldType::ftVariant)
            *static_cast<Variant*>(buffer) = LoadVariant(p + 1);
        else
            std::memcpy(buffer, p + 1, static_cast<std::size_t>(std::min(slot->DataSize, field->DataSize())));
    }
    return present;
}

namespace {

// The length of s[0..length) cut back so that it does not end inside a UTF-8 sequence.
std::size_t Utf8Prefix(const char* s, std::size_t length) {
    // Step back over a last sequence that the cut left incomplete.
    std::size_t start = length;
    // At most three continuation bytes are stepped over, the most a valid sequence carries after
    // its lead.
    while (start > 0 && (static_cast<Byte>(s[start - 1]) & 0xC0) == 0x80 && length - start < 3)
        --start;
    // No lead byte precedes the continuation run, so the length stands.
    if (start == 0) return length;
    const Byte lead = static_cast<Byte>(s[start - 1]);
    // The lead's high bits give the sequence length. For "é" cut after its first byte, lead 0xC3
    // needs 2 bytes but only 1 remains, so the cut moves before it and 0 is returned.
    std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return length - (start - 1) < need ? start - 1 : length;
}

} // namespace

// Writes a field's value into the active buffer, or clears it when buffer is null, then sends
// deFieldChange outside the calc, filter and new-value states.
void TkvMemoDataSet::SetFieldData(TField* field, const void* buffer) {
    const TDataSetState state = State();
    switch (state) {
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsSetKey:
    case TDataSetState::dsCalcFields:
    case TDataSetState::dsFilter:
    case TDataSetState::dsNewValue:
    case TDataSetState::dsInternalCalc:
        break;
    default:
        DatabaseError(SNotEditing, this);
    }
    TRecordBuffer record = GetActiveRecBuf();
    // Calculated and lookup fields go into the calculated area, flagged only when a value was
    // given; no read-only or validation checks apply to them.
    if (field->FieldNo() <= 0) {
        if (record) {
            Byte* p = record + FRecDataSize + field->Offset();
            const auto size = static_cast<std::size_t>(field->DataSize());
            if (field->DataType() == TFieldType::ftVariant) {
                if (buffer)
                    StoreVariant(p + 1, *static_cast<const Variant*>(buffer));
                else
                    ClearVariant(p + 1);
            } else if (buffer) {
                std::memcpy(p + 1, buffer, size);
            } else {
                std::memset(p + 1, 0, size);
            }
            p[0] = buffer ? 1 : 0;
        }
    } else {
        if (state == TDataSetState::dsCalcFields || state == TDataSetState::dsFilter)
            DatabaseError(SNotEditing, this);
        if (field->ReadOnly() && state != TDataSetState::dsSetKey)
            DatabaseErrorFmt(SFieldReadOnly, {field->DisplayName()}, this);
        field->Validate(buffer);
        const TSlotInfo* slot = SlotOf(field);
        // For internal calc fields, only validation runs and nothing is stored.
        if (record && slot && field->FieldKind() != TFieldKind::fkInternalCalc) {
            Byte* p = record + slot->Offset;
            Byte* data = p + 1;
            const auto slotSize = static_cast<std::size_t>(slot->DataSize);
            // The caller's buffer holds the field's own data size; read no further.
            const auto sourceSize = std::min(slotSize, static_cast<std::size_t>(field->DataSize()));
            const auto* source = static_cast<const Byte*>(buffer);
            bool present = buffer != nullptr;
            switch (slot->DataType) {
            case TFieldType::ftVariant: {
                const auto* value = static_cast<const Variant*>(buffer);
                // A Null or Empty variant is stored as absent, so it reads back as null.
                present = value && !value->IsNull() && !value->IsEmpty();
                if (present)
                    StoreVariant(data, *value);
                else
                    ClearVariant(data);
                break;
            }
            case TFieldType::ftString:
            case TFieldType::ftFixedChar: {
                std::size_t n = 0;
                if (source) {
                    const auto* text = reinterpret_cast<const char*>(source);
                    // Stops at the first zero byte, at the slot's room less one, or at the field's
                    // size, then backs off a split UTF-8 sequence. Zeroing the rest leaves at
                    // least one terminator.
                    n = strnlen(text, std::min(slotSize - 1, sourceSize));
                    n = Utf8Prefix(text, n);
                    std::memcpy(data, text, n);
                }
                std::memset(data + n, 0, slotSize - n);
                break;
            }
            case TFieldType::ftWideString: {
                // Room is counted in UTF-16 units, two bytes short of the slot for the terminator,
                // so a 22-byte slot holds 10 units.
                const std::size_t units = std::min((slotSize - 2) / 2, sourceSize / 2);
                std::size_t n = 0;
                if (source) {
                    while (n < units && GetLE16(source + 2 * n) != 0)
                        ++n;
                    // Never keep the first half of a surrogate pair.
                    if (n > 0 && n == units) {
                        const Word last = GetLE16(source + 2 * (n - 1));
                        if (last >= 0xD800 && last <= 0xDBFF) --n;
                    }
                    std::memcpy(data, source, 2 * n);
                }
                std::memset(data + 2 * n, 0, slotSize - 2 * n);
                break;
            }
            case TFieldType::ftVarBytes: {
                std::size_t n = 0;
                if (source && sourceSize >= 2) {
                    // The source's 2-byte length prefix is capped to what both the slot and the
                    // source hold after their prefixes.
                    n = std::min<std::size_t>(GetLE16(source), std::min(slotSize, sourceSize) - 2);
                    PutLE16(data, static_cast<Word>(n));
                    std::memcpy(data + 2, source + 2, n);
                    n += 2;
                }
                std::memset(data + n, 0, slotSize - n);
                break;
            }
            default: {
                // Fixed-size types copy the field's bytes and zero the rest; a null buffer clears
                // the slot.
                std::size_t n = source ? sourceSize : 0;
                if (n > 0) std::memcpy(data, source, n);
                std::memset(data + n, 0, slotSize - n);
                break;
            }
            }
            p[0] = present ? 1 : 0;
        }
    }
    if (state != TDataSetState::dsCalcFields && state != TDataSetState::dsFilter &&
        state != TDataSetState::dsNewValue)
        DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(field));
}

// ---------------------------------------------------------------- opening and closing
void TkvMemoDataSet::OpenCursor(bool infoQuery) {
    if (!infoQuery) {
        // Info queries skip this step. Otherwise an attached dataset takes its layout from the
        // header, and persistent fields rebuild the defs.
        if (Attached()) {
            // The layout is the owner's, whatever fields this dataset has.
            ReadHeader();
        } else if (Fields().Count() > 0) {
            FieldDefs().Clear();
            InitFieldDefsFromFields();
        }
    }
    // From here on, SetCapacity reallocates the store at once instead of only keeping the value.
    FCursorOpen = true;
    TDataSet::OpenCursor(infoQuery);
}

void TkvMemoDataSet::InternalOpen() {
    SetBookmarkSize(kvBookmarkSize);
    if (DefaultFields()) CreateFields();
    BindFields(true);
    // This is the size before InitBufferPointers recomputes it from the fields; attached, a
    // mismatch means the fields do not fit the header's layout.
    const Integer headerRecDataSize = FRecDataSize;
    InitBufferPointers(true);
    FCurRec = -1;
    if (Attached()) {
        if (FRecDataSize != headerRecDataSize) DatabaseError(SInvalidHeader, this);
    } else {
        // A header describes one opening of its owner; one left from before no longer fits.
        ReleaseHeader();
        // Allocates the store for FCapacity records; with no capacity or no record bytes it stays
        // null.
        UpdateCapacity();
    }
}

void TkvMemoDataSet::InternalClose() {
    // Records are cleared while the slot tables still exist, because ClearRecords needs the
    // variant offsets to free values; the tables are emptied last.
    ClearRecords();
    FAutoInc = 1;
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    FreeIndexList();
    if (!Attached()) {
        ReleaseHeader();
        MemFree(FStore);
        FStore = nullptr;
    }
    FSlots.clear();
    FVariantOffsets.clear();
    FCalcVariantOffsets.clear();
    FAutoIncOffsets.clear();
    FCursorOpen = false;
}

bool TkvMemoDataSet::CanModify() const {
    // An attached dataset can never be modified.
    return !Attached() && TDataSet::CanModify();
}

} // namespace kv
