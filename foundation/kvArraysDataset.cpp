// The dataset array.

#include "foundation/kvArrays.h"

namespace kv {

// Masks off bit 7 before classifying, so a type with that bit set maps like its base type. Any
// type not listed here is stored as a string.
char DatasetFieldKind(TFieldType fieldType) {
    switch (static_cast<TFieldType>(static_cast<Byte>(fieldType) & 0x7F)) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc:
        return dkInteger;
    case TFieldType::ftBoolean:
        return dkBoolean;
    case TFieldType::ftFloat:
    case TFieldType::ftBCD:
        return dkFloat;
    case TFieldType::ftLargeint:
        return dkLargeint;
    case TFieldType::ftCurrency:
        return dkCurrency;
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
        return dkDateTime;
    default:
        return dkString;
    }
}

// Strings take a pointer-sized slot that holds a heap String; integers and booleans take 4 bytes;
// every other kind takes 8. Example: Integer, String and Float fields with 8-byte pointers make 4
// + 8 + 8 = 20 bytes.
Integer DatasetSlotSize(char kind) {
    switch (kind) {
    case dkString:
        return sizeof(String*);
    case dkInteger:
    case dkBoolean:
        return 4;
    default:
        return 8;
    }
}

TDatasetArray::TDatasetArray()
    : FFields(std::make_unique<TStringList>()), FOffsets(std::make_unique<TIntegerArray>()) {}

TDatasetArray::~TDatasetArray() {
    if (FRecords) ReleaseStrings();
}

// Rebuilds FFieldKinds and FOffsets in field order, where each offset is the sum of the slot sizes
// before it. Example: Integer, Boolean and Float give offsets 0, 4 and 8 and return a record size
// of 16.
Integer TDatasetArray::CalcRecordSize() {
    FOffsets->Clear();
    FFieldKinds.clear();
    Integer offset = 0;
    for (int i = 0; i < FFields->Count(); ++i) {
        const char kind = DatasetFieldKind(ObjectAsFieldType(FFields->Objects(i)));
        FFieldKinds += kind;
        FOffsets->Add(offset);
        offset += DatasetSlotSize(kind);
    }
    return offset;
}

void TDatasetArray::Open() {
    if (FFields->Count() == 0) return;
    // Opening again must not lose the strings of the records it replaces.
    SetActive(false);
    // The layout is recalculated only after SetActive(false), because ReleaseStrings reads the old
    // kinds, offsets and record size to find the string slots it frees.
    FRecordSize = CalcRecordSize();
    FFieldCount = FFields->Count();
    FRecords = std::make_unique<TRecordArray>(FRecordSize);
    First();
}

void TDatasetArray::SetActive(bool value) {
    if (value) {
        Open();
        return;
    }
    // Closing a dataset that is not open does nothing.
    if (!FRecords) return;
    ReleaseStrings();
    FRecords.reset();
    FCurrent = nullptr;
    FPosition = 0;
    FEof = true;
}

// Visits only string-kind columns and copies each pointer out with memcpy, since a slot at an
// arbitrary offset may not be aligned. Each freed slot is written back as null, so a second
// release deletes nothing twice.
void TDatasetArray::ReleaseStrings() {
    const Integer count = FRecords->Count();
    auto* data = static_cast<Byte*>(FRecords->Data());
    for (Integer f = 0; f < FFieldCount; ++f) {
        if (FFieldKinds[f] != dkString) continue;
        const Integer offset = FOffsets->List()[f];
        for (Integer r = 0; r < count; ++r) {
            Byte* slot = data + static_cast<size_t>(r) * FRecordSize + offset;
            String* s;
            std::memcpy(&s, slot, sizeof s);
            if (!s) continue;
            delete s;
            s = nullptr;
            std::memcpy(slot, &s, sizeof s);
        }
    }
}

// Dereferences FRecords, so the dataset must be open. The cursor moves to the new last record.
void TDatasetArray::Append() {
    FRecords->IncCount();
    FPosition = FRecords->Count() - 1;
    FCurrent = static_cast<Byte*>(FRecords->GetItemPtr(FPosition));
    FEof = false;
}

void TDatasetArray::First() {
    FPosition = 0;
    FCurrent = FRecords ? static_cast<Byte*>(FRecords->Data()) : nullptr;
    // With no records, FEof is set at once.
    FEof = GetCount() == 0;
}

// Once FPosition reaches the count, FEof is set and FCurrent points one record past the last.
void TDatasetArray::Next() {
    ++FPosition;
    if (FCurrent) FCurrent += FRecordSize;
    FEof = FPosition >= GetCount();
}

void TDatasetArray::SetPosition(Integer n) {
    // An out-of-range position is ignored, and the cursor and FEof are left unchanged.
    if (n < 0 || n >= GetCount()) return;
    FPosition = n;
    FCurrent = static_cast<Byte*>(FRecords->GetItemPtr(n));
}

// Frees the strings and empties the records but keeps the field layout, so Append works again
// after this.
void TDatasetArray::Clear() {
    if (!FRecords) return;
    ReleaseStrings();
    FRecords->Clear();
    First();
}

void TDatasetArray::EmptyStrings() {
    if (FRecords) ReleaseStrings();
}

// An empty value is stored as a null pointer rather than an empty String. An existing string is
// replaced by copy-and-swap, so a failed copy leaves it unchanged.
void TDatasetArray::SetString(Integer field, std::string_view value) {
    String* s = Load<String*>(field);
    if (value.empty()) {
        delete s;
        Store<String*>(field, nullptr);
    } else if (s) {
        String copy(value);
        s->swap(copy);
    } else {
        Store(field, new String(value));
    }
}

} // namespace kv
