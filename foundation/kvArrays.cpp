/*
 * Implements growable arrays of fixed-size items and their tagged stream form. TBaseArray keeps a
 * malloc'd block of FCapacity items of FItemSize bytes and zero-fills new space; typed arrays read
 * the same block as their own item type. A record is a header of tags (item size, duplicates,
 * sorted, count), then the items, then an end tag. ReadArrayRecord parses the header, skips
 * unknown tags and hands the items to a callback; each reader adopts the freshly read block only
 * when an items tag was present, so a failed read leaves the array unchanged. Integer arrays store
 * each value with a 1-, 2- or 4-byte payload; object arrays own their items and free them.
 */
#include "foundation/kvArrays.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "foundation/kvArraysPrivate.h"
#include "foundation/kvResStr.h"
#include "platform/runtime/Filer.h"
#include "platform/runtime/QuickSort.h"

namespace kv {

namespace {

// Frees with std::free to match the malloc in AllocateBlock; TBaseArray also frees the block it
// adopts with std::free.
struct TFreeDeleter {
    void operator()(Byte* p) const { std::free(p); }
};
using TBlock = std::unique_ptr<Byte, TFreeDeleter>;

TBlock AllocateBlock(Int64 bytes) {
    // A zero or negative size gives a null block instead of a zero-byte allocation; AdoptBlock
    // frees it harmlessly when the count is 0.
    if (bytes <= 0) return TBlock();
    auto* p = static_cast<Byte*>(std::malloc(static_cast<size_t>(bytes)));
    if (!p) throw EOutOfMemory("Out of memory");
    return TBlock(p);
}

// Both comparisons put NaN after every number and make it equal to itself, so the order they
// give is consistent and a sort or a search cannot be sent astray by a NaN.
template <typename T> int CompareNaN(T a, T b) {
    // Called only when at least one value is NaN. Returns 1 for NaN against a number, -1 for a
    // number against NaN, and 0 for two NaNs.
    const bool nanA = std::isnan(a), nanB = std::isnan(b);
    if (nanA || nanB) return static_cast<int>(nanA) - static_cast<int>(nanB);
    return 0;
}

// Size of the read and write buffers used for integer payloads.
constexpr Integer ChunkSize = 64 * 1024;

// The integer encodings of a value, without branches: the widths of a member index or a code
// vary at random, and a mispredicted branch per value would cost more than the copy itself.
inline Cardinal Fits8(Integer v) {
    // Adding 128 in unsigned arithmetic maps -128..127 onto 0..255, so one comparison checks the
    // range. For example, -1 wraps to 127 and fits, while 200 becomes 328 and does not.
    return static_cast<Cardinal>(v) + 128u < 256u;
}
inline Cardinal Fits16(Integer v) {
    return static_cast<Cardinal>(v) + 32768u < 65536u;
}
// The payload bytes: 1, 2 or 4.
inline Cardinal PayloadSize(Integer v) {
    // Examples: 100 fits both ranges, so 4 - 2 - 1 = 1; 1000 fits only 16 bits, so 4 - 2 = 2;
    // 70000 fits neither, so 4.
    return 4 - 2 * Fits16(v) - Fits8(v);
}

// Writes type byte and payload at out, which must have 5 bytes of room; returns the length.
inline Cardinal EncodeIntegerFast(Integer v, Byte* out) {
    // The type byte steps down from vtInt32 once for each narrower range the value fits: vtInt32
    // means 4 payload bytes, one below means 2, two below means 1. IntegerPayloadByType maps them
    // back.
    out[0] = static_cast<Byte>(static_cast<Cardinal>(TkvValueType::vtInt32) - Fits16(v) - Fits8(v));
    // All four bytes are copied whatever the payload size, which is why out needs 5 bytes of room.
    // Only the returned length counts, and on a little-endian machine the first bytes are the low
    // ones.
    std::memcpy(out + 1, &v, 4);
    return 1 + PayloadSize(v);
}

// Payload bytes by type byte; 0 for a type that is no integer.
constexpr Byte IntegerPayloadByType[256] = {0, 0, 0, 0, 1, 2, 4};

// Reads count integers of the tagged stream in large pieces: the values are decoded from a
// buffer and the bytes read beyond the last value are given back, so the stream ends up where
// reading them one by one would leave it, errors included.
void DecodeIntegers(TStream& stream, Integer* items, Integer count) {
    std::vector<Byte> buffer(ChunkSize);
    Integer i = 0;
    while (i < count) {
        // Position before the read; every repositioning below is relative to it.
        const Int64 start = stream.Position();
        const Int64 got = stream.Read(buffer.data(), ChunkSize);
        const Byte* p = buffer.data();
        // Whole values are decoded while 5 bytes are there to load; the rest the slow way.
        const Byte* fastEnd = p + (got >= 5 ? got - 4 : 0);
        // fastEnd lies 4 bytes before the end of the data. With got = 100, a value starting at
        // offset 95 can still load its payload from bytes 96 to 99.
        while (i < count && p < fastEnd) {
            const Cardinal size = IntegerPayloadByType[*p];
            // Any byte that is no integer type maps to 0 in the table. The stream is left just
            // past that byte, where a one-by-one reader would stand, before the error is raised.
            if (size == 0) {
                stream.SetPosition(start + (p - buffer.data()) + 1);
                InvalidPropError();
            }
            Cardinal raw;
            std::memcpy(&raw, p + 1, 4);
            // Sign-extends the low `size` bytes.
            const Cardinal shift = 32 - 8 * size;
            // For example, size 1 with payload byte 0xFF gives shift 24; 0xFF000000 as Integer,
            // shifted right arithmetically, gives -1.
            items[i++] = static_cast<Integer>(raw << shift) >> shift;
            p += size + 1;
        }
        // Gives back the bytes read beyond the last decoded value. A chunk that decoded nothing (p
        // still at the start), or a short read at the stream's end, then takes one value through
        // ReadInteger, so the loop always advances and truncated data raises ReadInteger's error.
        stream.SetPosition(start + (p - buffer.data()));
        // Near the end of the stream, or a value across the end of the buffer.
        if (i < count && (p == buffer.data() || got < ChunkSize)) items[i++] = ReadInteger(stream);
    }
}

} // namespace

// ---------------------------------------------------------------- errors
void ArrayIndexError(Int64 index) {
    // Each of these error helpers always throws, so callers rely on them not returning.
    throw EArrayError(LoadResString(_kvArrayIndexOutOfRange), {index});
}
void LowCapacityError() {
    throw ELowCapacityError(LoadResString(_kvLowCapacityError));
}
void GeneralArrayError() {
    throw EArrayError(LoadResString(_kvGeneralArrayError));
}
void DuplicateItemError() {
    throw EArrayError(LoadResString(_kvDupeItem));
}

// ---------------------------------------------------------------- comparisons
int TSingleCompare::Compare(Single a, Single b) {
    // Equal values, equal infinities included, are settled before the subtraction.
    if (a == b) return 0;
    if (std::isnan(a) || std::isnan(b)) return CompareNaN(a, b);
    // The difference is taken in double and rounded back to float. Magnitudes under 1e-30 then
    // count as equal.
    const Single d = static_cast<Single>(static_cast<Double>(a) - static_cast<Double>(b));
    if (std::fabs(static_cast<Double>(d)) < 1e-30) return 0;
    return d > 0 ? 1 : -1;
}

int TDoubleCompare::Compare(Double a, Double b) {
    // Equal infinities would otherwise differ by NaN.
    if (a == b) return 0;
    if (std::isnan(a) || std::isnan(b)) return CompareNaN(a, b);
    const Double d = a - b;
    // For example, 1e-101 and 2e-101 compare as 0.
    if (std::fabs(d) < 1e-100) return 0;
    return d > 0 ? 1 : -1;
}

// memcpy reads the doubles from item addresses that need not be aligned.
Integer CmpDouble(const void* p1, const void* p2) {
    Double a, b;
    std::memcpy(&a, p1, sizeof a);
    std::memcpy(&b, p2, sizeof b);
    return TDoubleCompare::Compare(a, b);
}

// ================================================================ TBaseArray
TBaseArray::TBaseArray(Integer itemSize) : TBaseArray(itemSize, false) {}

TBaseArray::TBaseArray(Integer count, Integer itemSize) : TBaseArray(count, itemSize, false) {}

// The item-size constructors reserve 32 items; the counted ones size the block to exactly count
// zero-filled items.
TBaseArray::TBaseArray(Integer itemSize, bool fixedItemSize) : FFixedItemSize(fixedItemSize) {
    Init(itemSize);
    SetCapacity(32);
}

TBaseArray::TBaseArray(Integer count, Integer itemSize, bool fixedItemSize) : FFixedItemSize(fixedItemSize) {
    Init(itemSize);
    TBaseArray::SetCount(count);
}

void TBaseArray::Init(Integer itemSize) {
    if (itemSize <= 0) GeneralArrayError();
    FItemSize = itemSize;
    // Keeps the block within 0x7FFFFFFF bytes; for example, item size 8 allows 268435455 items.
    FMaxCount = 0x7FFFFFFF / itemSize;
    FDuplicates = TDuplicates::dupAccept;
    FSorted = false;
}

TBaseArray::~TBaseArray() {
    std::free(FData);
}

void TBaseArray::Clear() {
    FCount = 0;
    SetCapacity(0);
}

void TBaseArray::SetCapacity(Integer capacity) {
    // Shrinking below Count or growing beyond FMaxCount raises ArrayIndexError with the requested
    // capacity.
    if (capacity < FCount || capacity > FMaxCount) ArrayIndexError(capacity);
    if (capacity == FCapacity) return;
    if (capacity == 0) {
        std::free(FData);
        FData = nullptr;
        FCapacity = 0;
        return;
    }
    // Byte counts are in size_t so capacity times item size cannot overflow. If realloc fails it
    // leaves the old block, which FData still points to. Only the newly gained tail is zeroed.
    const size_t oldBytes = static_cast<size_t>(FCapacity) * static_cast<size_t>(FItemSize);
    const size_t newBytes = static_cast<size_t>(capacity) * static_cast<size_t>(FItemSize);
    auto* p = static_cast<Byte*>(std::realloc(FData, newBytes));
    if (!p) throw EOutOfMemory("Out of memory");
    if (newBytes > oldBytes) std::memset(p + oldBytes, 0, newBytes - oldBytes);
    FData = p;
    FCapacity = capacity;
}

void TBaseArray::SwapItems(TBaseArray& other) {
    // Only data, count and capacity are exchanged; the Sorted and Duplicates flags stay with each
    // array.
    if (other.FItemSize != FItemSize || other.FMaxCount != FMaxCount) GeneralArrayError();
    std::swap(FData, other.FData);
    std::swap(FCount, other.FCount);
    std::swap(FCapacity, other.FCapacity);
}

void TBaseArray::SetCount(Integer count) {
    if (count < 0 || count > FMaxCount) ArrayIndexError(count);
    // Grows the block to exactly count. Lowering the count keeps the capacity, and raising it
    // again within capacity shows the bytes left there.
    if (count > FCapacity) SetCapacity(count);
    FCount = count;
}

void TBaseArray::Grow() {
    // Examples: 32 becomes 64, 128 becomes 160, 160 becomes 200. Int64 keeps the quarter step from
    // overflowing Integer.
    Int64 capacity = FCapacity <= 128 ? Int64(FCapacity) + 32 : Int64(FCapacity) + FCapacity / 4;
    // Near the limit the last step is cut to it rather than refused.
    if (capacity > FMaxCount && FCapacity < FMaxCount) capacity = FMaxCount;
    // When FCapacity already equals FMaxCount the step is not cut, and SetCapacity raises
    // ArrayIndexError.
    SetCapacity(static_cast<Integer>(std::min<Int64>(capacity, 0x7FFFFFFF)));
}

Byte* TBaseArray::OpenGap(Integer index) {
    // The unsigned comparison also rejects negative indexes; index == Count appends.
    if (static_cast<Cardinal>(index) > static_cast<Cardinal>(FCount)) ArrayIndexError(index);
    if (FCount == FCapacity) Grow();
    Byte* at = ItemAddress(index);
    // Items from index on move up one slot. The returned slot still holds its old bytes, and the
    // caller writes the new item there.
    if (index < FCount) std::memmove(at + FItemSize, at, static_cast<size_t>(FCount - index) * FItemSize);
    ++FCount;
    return at;
}

void TBaseArray::Delete(Integer index) {
    ValidIndex(index);
    Byte* at = ItemAddress(index);
    // The slot vacated at the end is zeroed, so unused capacity stays zero-filled.
    std::memmove(at, at + FItemSize, static_cast<size_t>(FCount - index - 1) * FItemSize);
    std::memset(ItemAddress(FCount - 1), 0, FItemSize);
    --FCount;
}

void TBaseArray::Exchange(Integer i, Integer j) {
    ValidIndex(i);
    ValidIndex(j);
    Byte* a = ItemAddress(i);
    std::swap_ranges(a, a + FItemSize, ItemAddress(j));
}

void TBaseArray::CustomSort(const TArrayCompare& compare) {
    // An array already flagged sorted is left as it is; sorting here does not set the flag.
    if (!FSorted && FCount > 1) QuickSort(0, FCount - 1, compare);
}

void TBaseArray::QuickSort(Integer l, Integer r, const TArrayCompare& compare) {
    // Swaps go through the virtual Exchange, so parallel data moves with its items.
    QuickSortRange(
        l, r, [&](Integer i, Integer p) { return compare(this, i, p); },
        [&](Integer i, Integer j) { Exchange(i, j); });
}

// Empties the array before raising, so a failed operation leaves no partial contents.
void TBaseArray::InternalHandleException() {
    Clear();
    GeneralArrayError();
}

void TBaseArray::Assign(const TPersistent* source) {
    if (source == this) return;
    if (auto* src = dynamic_cast<const TBaseArray*>(source)) {
        // Reading Count x our item size from a block of another item size would run past it.
        if (src->FItemSize != FItemSize) GeneralArrayError();
        Clear();
        SetCount(src->FCount);
        if (FCount > 0) std::memcpy(FData, src->FData, static_cast<size_t>(FCount) * FItemSize);
        // The flags are copied with the data, so a sorted source stays flagged sorted.
        FDuplicates = src->FDuplicates;
        FSorted = src->FSorted;
        return;
    }
    TStreamedObject::Assign(source);
}

// ---------------------------------------------------------------- stream form
Int64 TBaseArray::RecordHeaderSize(bool withItemSize) const {
    // Must match WriteRecordHeader byte for byte. Each tag counts 2 bytes; the duplicates and
    // sorted entries count 4 and 3 including their tags.
    Int64 size = 2;
    if (withItemSize && FItemSize != 0) size += 2 + IntegerSize(FItemSize);
    if (FDuplicates != TDuplicates::dupIgnore) size += 4;
    if (FSorted) size += 3;
    return size + 2 + IntegerSize(FCount) + 2;
}

void TBaseArray::WriteRecordHeader(TStream& stream, bool withItemSize) const {
    WriteTag(stream, tagArrayBegin);
    if (withItemSize && FItemSize != 0) {
        WriteTag(stream, tagArrayItemSize);
        WriteInteger(stream, FItemSize);
    }
    if (FDuplicates != TDuplicates::dupIgnore) {
        WriteTag(stream, tagArrayDuplicates);
        WriteByte(stream, static_cast<Byte>(FDuplicates));
    }
    if (FSorted) {
        WriteTag(stream, tagArraySorted);
        WriteBoolean(stream, true);
    }
    WriteTag(stream, tagArrayCount);
    WriteInteger(stream, FCount);
    WriteTag(stream, tagArrayItems);
}

Integer TBaseArray::StreamSize() const {
    // An empty array writes nothing at all, and StreamSize reports 0 for it, so the two agree.
    if (FCount == 0 || !FData) return 0;
    // BinarySize(0) covers the binary value's own header; the items follow as raw bytes, then the
    // 2-byte end tag.
    return CheckedStreamSize(RecordHeaderSize(true) + BinarySize(0) + Int64(FCount) * FItemSize + 2);
}

void TBaseArray::WriteStream(TStream& stream) const {
    if (FCount == 0 || !FData) return;
    WriteRecordHeader(stream, true);
    // FMaxCount keeps FCount * FItemSize within Integer.
    WriteBinary(stream, FData, FCount * FItemSize);
    WriteTag(stream, tagArrayEnd);
}

TBaseArray::TArrayRecord
TBaseArray::ReadArrayRecord(TStream& stream, Int64 minItemBytes,
                            const std::function<void(TStream&, const TArrayRecord&)>& readItems) const {
    // The record starts from the array's own item size and flags, so tags missing from the stream
    // keep them.
    TArrayRecord record{FItemSize, FDuplicates, FSorted};
    CheckTag(stream, tagArrayBegin);
    TStreamNestingGuard nesting(stream);
    for (;;) {
        const Int64 position = stream.Position();
        switch (ReadTag(stream)) {
        // A record that changes the item size but brings no items is rejected while the array
        // holds items, because those items are laid out with the old size.
        case tagArrayEnd:
            // Items laid out with one size cannot be kept under another.
            if (record.ItemSize != FItemSize && !record.HasItems && FCount > 0)
                WrongStreamDataError(position);
            return record;
        case tagArrayItemSize: {
            const Integer itemSize = ReadInteger(stream);
            // The item size must be positive, must equal a fixed item size, and may not change
            // once items were read with another size.
            if (itemSize <= 0 || (FFixedItemSize && itemSize != FItemSize) ||
                (record.HasItems && itemSize != record.ItemSize))
                WrongStreamDataError(position);
            record.ItemSize = itemSize;
            break;
        }
        case tagArrayDuplicates: {
            const Byte duplicates = ReadByte(stream);
            // Raw values above dupError are rejected before the cast to the enum.
            if (duplicates > static_cast<Byte>(TDuplicates::dupError)) WrongStreamDataError(position);
            record.Duplicates = static_cast<TDuplicates>(duplicates);
            break;
        }
        case tagArraySorted:
            record.Sorted = ReadBoolean(stream);
            break;
        case tagArrayCount: {
            const Integer count = ReadInteger(stream);
            if (count < 0) WrongStreamDataError(position);
            record.Count = count;
            break;
        }
        case tagArrayItems:
            // Checked when the items tag arrives, so count and item size must come before it. The
            // first test keeps Count x ItemSize within 0x7FFFFFFF. The second rejects counts the
            // remaining bytes cannot hold; for example, 1000 integers at 2 bytes each need 2000
            // bytes left.
            if (record.Count > 0x7FFFFFFF / record.ItemSize ||
                (minItemBytes > 0 && Int64(record.Count) * minItemBytes > BytesLeft(stream)))
                WrongStreamDataError(position);
            readItems(stream, record);
            record.HasItems = true;
            break;
        default:
            // Tags this reader does not handle are skipped with their values.
            SkipValue(stream);
            break;
        }
    }
}

// Takes ownership of a malloc'd block. With count 0 the incoming block is freed, and the current
// block is kept but emptied.
void TBaseArray::AdoptBlock(Byte* block, Integer count) {
    if (count == 0) {
        std::free(block);
        FCount = 0;
        return;
    }
    std::free(FData);
    FData = block;
    FCapacity = FCount = count;
}

void TBaseArray::AdoptFlags(const TArrayRecord& record) {
    FDuplicates = record.Duplicates;
    FSorted = record.Sorted;
    // FMaxCount is recomputed so the limits follow the new item size.
    if (record.ItemSize != FItemSize) {
        FItemSize = record.ItemSize;
        FMaxCount = 0x7FFFFFFF / FItemSize;
    }
}

void TBaseArray::ReadStream(TStream& stream) {
    TBlock block;
    Integer count = 0;
    const TArrayRecord record = ReadArrayRecord(stream, 0, [&](TStream& s, const TArrayRecord& r) {
        if (ReadValueType(s) != TkvValueType::vtBinary) InvalidPropError();
        const Int64 position = s.Position();
        Cardinal length;
        s.ReadBuffer(&length, 4);
        // The payload must be exactly the block the record announces.
        if (Int64(length) != Int64(r.Count) * r.ItemSize || Int64(length) > BytesLeft(s))
            WrongStreamDataError(position);
        block = AllocateBlock(length);
        s.ReadBuffer(block.get(), length);
        count = r.Count;
    });
    if (record.HasItems && record.ItemSize != FItemSize) {
        // The old items are laid out with the old size: drop them before the size changes.
        FCount = 0;
        SetCapacity(0);
    }
    AdoptFlags(record);
    // Without an items tag the old contents stay, and only the flags and item size change.
    if (record.HasItems) AdoptBlock(block.release(), count);
}

// ================================================================ TIntegerArray
void TIntegerArray::FillWith(Integer value) {
    std::fill(List(), List() + FCount, value);
}

void TIntegerArray::FillRank() {
    Integer* items = List();
    for (Integer i = 0; i < FCount; ++i)
        items[i] = i;
}

Integer TIntegerArray::StreamSize() const {
    if (FCount == 0 || !FData) return 0;
    // Counts the header without the item size, the 2-byte end tag, one type byte per value, and
    // then each value's payload, matching what WriteStream emits.
    Int64 size = RecordHeaderSize(false) + 2 + Int64(FCount);
    const Integer* items = List();
    for (Integer i = 0; i < FCount; ++i)
        size += PayloadSize(items[i]);
    return CheckedStreamSize(size);
}

void TIntegerArray::WriteStream(TStream& stream) const {
    if (FCount == 0 || !FData) return;
    WriteRecordHeader(stream, false);
    // The values are encoded into a buffer and written in large pieces.
    std::vector<Byte> buffer(ChunkSize + 5);
    const Integer* items = List();
    Integer used = 0;
    for (Integer i = 0; i < FCount; ++i) {
        used += static_cast<Integer>(EncodeIntegerFast(items[i], buffer.data() + used));
        if (used >= ChunkSize) {
            stream.WriteBuffer(buffer.data(), used);
            used = 0;
        }
    }
    // Writes out the remainder, which may be zero bytes.
    stream.WriteBuffer(buffer.data(), used);
    WriteTag(stream, tagArrayEnd);
}

void TIntegerArray::ReadStream(TStream& stream) {
    TBlock block;
    Integer count = 0;
    // Two bytes, a type byte and one payload byte, is the least an integer takes; counts the
    // remaining stream cannot hold are rejected before the allocation.
    const TArrayRecord record = ReadArrayRecord(stream, 2, [&](TStream& s, const TArrayRecord& r) {
        // The block is adopted only after the whole record is read. If decoding throws, TBlock
        // frees it and the array stays as it was.
        block = AllocateBlock(Int64(r.Count) * 4);
        DecodeIntegers(s, reinterpret_cast<Integer*>(block.get()), r.Count);
        count = r.Count;
    });
    AdoptFlags(record);
    if (record.HasItems) AdoptBlock(block.release(), count);
}

void TIntegerArray::DefineProperties(TFiler& filer) {
    TTypedArray::DefineProperties(filer);
    filer.DefineProperty(
        "Integers",
        [this](TReader& reader) {
            // The whole list is read before the array changes.
            const std::vector<Integer> values =
                ReadCountedList<Integer>(reader, [](TReader& r) { return r.ReadInteger(); });
            FillWith(0);
            SetCount(static_cast<Integer>(values.size()));
            std::copy(values.begin(), values.end(), List());
        },
        [this](TWriter& writer) {
            WriteCountedList(writer, FCount, [this](TWriter& w, Integer i) { w.WriteInteger(List()[i]); });
        },
        FCount > 0);
}

// ================================================================ TDoubleArray
void TDoubleArray::Sort() {
    // NaN sorts after every number, as CmpDouble orders it.
    CustomSort([](TBaseArray* array, Integer i, Integer j) {
        return CmpDouble(array->GetItemPtr(i), array->GetItemPtr(j));
    });
}

// ================================================================ TPointerArray
void TPointerArray::ReadStream(TStream& stream) {
    // Pointers are not read back: the items are skipped, the returned record is dropped, and the
    // array is left unchanged.
    ReadArrayRecord(stream, 0, [](TStream& s, const TArrayRecord&) { SkipValue(s); });
}

void TPointerArray::FillWith(void* item) {
    std::fill(List(), List() + FCount, item);
}

// ================================================================ TObjectArray
TObjectArray::~TObjectArray() {
    // Frees every object the array still owns.
    TObjectArray::Clear();
}

void TObjectArray::Clear() {
    // The array is emptied before the objects are freed, so a destructor that looks at the
    // array meets no freed object.
    std::vector<TObject*> items;
    items.reserve(static_cast<size_t>(FCount));
    for (Integer i = 0; i < FCount; ++i)
        items.push_back(static_cast<TObject*>(List()[i]));
    TPointerArray::Clear();
    for (TObject* item : items)
        delete item;
}

void TObjectArray::Assign(const TPersistent* source) {
    if (source == this) return;
    if (dynamic_cast<const TObjectArray*>(source)) GeneralArrayError();
    if (dynamic_cast<const TPointerArray*>(source) || !dynamic_cast<const TBaseArray*>(source)) {
        TPointerArray::Assign(source);
        return;
    }
    // Numbers are no objects to own.
    GeneralArrayError();
}

// ================================================================ TStreamedObjectArray
Integer TStreamedObjectArray::StreamSize() const {
    if (FCount == 0 || !FData) return 0;
    // The 8 bytes cover the begin, count, items and end tags. Each non-null item adds its own
    // size; null items write nothing.
    Int64 size = 8 + IntegerSize(FCount);
    for (Integer i = 0; i < FCount; ++i)
        if (const TStreamedObject* item = GetItem(i)) size += item->StreamSize();
    return CheckedStreamSize(size);
}

void TStreamedObjectArray::WriteStream(TStream& stream) const {
    if (FCount == 0 || !FData) return;
    WriteTag(stream, tagArrayBegin);
    WriteTag(stream, tagArrayCount);
    WriteInteger(stream, FCount);
    WriteTag(stream, tagArrayItems);
    for (Integer i = 0; i < FCount; ++i)
        if (const TStreamedObject* item = GetItem(i)) item->WriteStream(stream);
    WriteTag(stream, tagArrayEnd);
}

// Always raises, because reading objects needs a factory, which ReadItems takes.
void TStreamedObjectArray::ReadStream(TStream& stream) {
    InvalidPropError();
}

void TStreamedObjectArray::ReadItems(TStream& stream,
                                     const std::function<std::unique_ptr<TStreamedObject>()>& createItem) {
    std::vector<std::unique_ptr<TStreamedObject>> items;
    CheckTag(stream, tagArrayBegin);
    TStreamNestingGuard nesting(stream);
    Integer count = 0;
    bool hasItems = false;
    for (;;) {
        const Int64 position = stream.Position();
        const Word tag = ReadTag(stream);
        if (tag == tagArrayEnd) break;
        switch (tag) {
        case tagArrayCount:
            count = ReadInteger(stream);
            // Every item takes at least its begin tag.
            if (count < 0 || count > BytesLeft(stream)) WrongStreamDataError(position);
            break;
        case tagArrayItems:
            // A repeated items tag replaces the items read before it.
            items.clear();
            for (Integer i = 0; i < count; ++i) {
                std::unique_ptr<TStreamedObject> item = createItem();
                // A factory that returns null raises an error instead of storing a null item.
                if (!item) InvalidPropError();
                // If a later item fails, the vector frees the items already read, and the array is
                // untouched until the end tag.
                item->ReadStream(stream);
                items.push_back(std::move(item));
            }
            hasItems = true;
            break;
        default:
            SkipValue(stream);
            break;
        }
    }
    // Without an items tag the array keeps its contents.
    if (!hasItems) return;
    // Clear frees the previously owned objects before the new ones are added at exactly the
    // capacity they need.
    Clear();
    SetCapacity(static_cast<Integer>(items.size()));
    for (auto& item : items)
        TObjectArray::Add(item.release());
}

} // namespace kv
