#pragma once
// The containers the cube engine keeps its members, codes, sums and states in: TBaseArray, a
// growable block of fixed-size items, and its typed descendants; TStringArray, strings with a
// pointer beside each; TBitArray, packed flags; and TDatasetArray, typed records with a cursor.
//
// Items lie in one block that grows by 32 items while small and by a quarter beyond 128 items.
// Reads of the integer and pointer arrays are called from everywhere, so they are inline and
// non-virtual: an index check and a load. Every array is a TStreamedObject and writes itself as
// the array record of the tagged stream (begin 0x0100, ItemSize 0x0105, Duplicates 0x010A,
// Sorted 0x010F, Count 0x0114, items 0x0119, end 0x01FF); an empty array writes nothing.
// Pointer-sized items (pointer, object and string arrays) have the machine's pointer size and
// their addresses are never written to a stream.

#include <cassert>
#include <functional>
#include <memory>
#include <type_traits>

#include "foundation/kvCommon.h"
#include "foundation/kvStream.h"
#include "platform/data/FieldTypes.h"
#include "platform/runtime/Lists.h"

namespace kv {

class EArrayError : public Exception {
public:
    using Exception::Exception;
};
class ELowCapacityError : public Exception {
public:
    using Exception::Exception;
};
// For users of the library; nothing in the foundation raises it ("Unsupported data type: %s").
class EUnsupportedTypeError : public Exception {
public:
    using Exception::Exception;
};

// EArrayError "Array index out of range: %d".
[[noreturn]] void ArrayIndexError(Int64 index);
// ELowCapacityError "Low Capacity.".
[[noreturn]] void LowCapacityError();
// EArrayError "General array error.".
[[noreturn]] void GeneralArrayError();
// EArrayError "Duplicated items in array.".
[[noreturn]] void DuplicateItemError();

class TBaseArray;
// Negative, zero or positive for item i before, equal to or after item j.
using TArrayCompare = std::function<Integer(TBaseArray* array, Integer i, Integer j)>;

// Tags of the array record.
inline constexpr Word tagArrayBegin = 0x0100;
inline constexpr Word tagArrayItemSize = 0x0105;
inline constexpr Word tagArrayDuplicates = 0x010A;
inline constexpr Word tagArraySorted = 0x010F;
inline constexpr Word tagArrayCount = 0x0114;
inline constexpr Word tagArrayItems = 0x0119;
inline constexpr Word tagArrayEnd = 0x01FF;

// ================================================================ TBaseArray
// Count items of ItemSize bytes in one block of Capacity items. Items 0..Count-1 are live; bytes
// beyond Count are zero where the block grew, and a deleted last item is zeroed. When Sorted is
// set, Add keeps the items in order and Duplicates decides what an equal item does.
class TBaseArray : public TStreamedObject {
public:
    explicit TBaseArray(Integer itemSize);
    TBaseArray(Integer count, Integer itemSize);
    ~TBaseArray() override;
    TBaseArray(const TBaseArray&) = delete;
    TBaseArray& operator=(const TBaseArray&) = delete;

    // The raw block (base form, every class but the integer, string and object arrays).
    void WriteStream(TStream& stream) const override;
    // Reads the whole record before it changes anything: a damaged record raises EStreamError
    // and leaves the array as it was.
    void ReadStream(TStream& stream) override;
    Integer StreamSize() const override;

    // Same item size: the items, Duplicates and Sorted are copied. Another item size raises
    // "General array error."; a source that is no array goes to TPersistent::Assign.
    void Assign(const TPersistent* source) override;

    // Stores the flag; it does not sort.
    virtual void SetSorted(bool value) { FSorted = value; }
    // Count 0 and the block released.
    virtual void Clear();
    virtual void Delete(Integer index);
    // Sorts with QuickSort unless the array is flagged as sorted or holds fewer than two items.
    virtual void CustomSort(const TArrayCompare& compare);
    virtual void Exchange(Integer i, Integer j);
    // Nothing in the base; arrays with a natural order sort by it.
    virtual void Sort() {}
    // Items beyond a smaller count are kept in the block and come back if it grows again.
    virtual void SetCount(Integer count);

    Integer Count() const { return FCount; }
    Integer Capacity() const { return FCapacity; }
    void SetCapacity(Integer capacity);
    // Exchanges the blocks, counts and capacities of two arrays of one item size ("General array
    // error." otherwise); the flags stay with each array. Hands a filled block over without a copy.
    void SwapItems(TBaseArray& other);
    bool Sorted() const { return FSorted; }
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates value) { FDuplicates = value; }
    Integer MaxCount() const { return FMaxCount; }
    Integer ItemSize() const { return FItemSize; }
    // The block: Capacity x ItemSize bytes, nil when the capacity is 0.
    void* Data() const { return FData; }

    // Makes room for more items: +32 while the capacity is at most 128, else +25%.
    void Grow();
    // One more item at the end, holding whatever its slot holds (zero for a slot never used).
    void IncCount() {
        if (FCount == FCapacity) Grow();
        ++FCount;
    }
    void ValidIndex(Integer index) const {
        if (static_cast<Cardinal>(index) >= static_cast<Cardinal>(FCount)) ArrayIndexError(index);
    }
    void* GetItemPtr(Integer index) const {
        ValidIndex(index);
        return FData + static_cast<size_t>(index) * static_cast<size_t>(FItemSize);
    }
    // The quicksort of every array: the pivot is tracked by index and swaps go through the
    // virtual Exchange, so parallel data (a string array's objects) moves with its items. The
    // scans never leave [l, r], so even an inconsistent comparison cannot read outside it.
    void QuickSort(Integer l, Integer r, const TArrayCompare& compare);

protected:
    // Typed arrays and record arrays have an item size of their own that a stream cannot change.
    TBaseArray(Integer itemSize, bool fixedItemSize);
    TBaseArray(Integer count, Integer itemSize, bool fixedItemSize);

    // The binary search of every sorted array; compareAt(mid) compares item mid with the value
    // sought. Found: the index of an equal item, under dupAccept the first of a run of equal
    // items. Not found: the index at which the value would be inserted to keep the order.
    template <typename F> bool Bisect(Integer& index, F compareAt) const {
        Integer lo = 0, hi = FCount - 1;
        bool found = false;
        while (lo <= hi) {
            const Integer mid =
                static_cast<Integer>((static_cast<Cardinal>(lo) + static_cast<Cardinal>(hi)) >> 1);
            const int c = compareAt(mid);
            if (c < 0) {
                lo = mid + 1;
            } else if (c > 0) {
                hi = mid - 1;
            } else {
                if (FDuplicates != TDuplicates::dupAccept) {
                    index = mid;
                    return true;
                }
                // Go on to the left: the result is the first of the equal items.
                found = true;
                hi = mid - 1;
            }
        }
        index = lo;
        return found;
    }
    // Clears the array and raises "General array error." (after a failure inside an item copy).
    [[noreturn]] void InternalHandleException();
    // Checks an insertion index (0..Count), grows when full and opens a gap of one item at index.
    Byte* OpenGap(Integer index);
    Byte* ItemAddress(Integer index) const {
        return FData + static_cast<size_t>(index) * static_cast<size_t>(FItemSize);
    }
    // The fields of an array record, starting from the array's own values (a field whose tag
    // does not appear keeps its value).
    struct TArrayRecord {
        Integer ItemSize;
        TDuplicates Duplicates;
        bool Sorted;
        Integer Count = 0;
        bool HasItems = false;
    };
    // Reads an array record up to its end tag, unknown tags skipped. At the items tag, readItems
    // reads record.Count items into a temporary of the caller, and the caller adopts everything
    // once this returns, so a damaged record changes nothing. When minItemBytes is positive, a
    // count of items that the stream cannot hold at that many bytes each is refused before
    // readItems is called.
    TArrayRecord ReadArrayRecord(TStream& stream, Int64 minItemBytes,
                                 const std::function<void(TStream&, const TArrayRecord&)>& readItems) const;
    // Replaces the block with one of count items read from a stream (malloc'd, owned from here).
    void AdoptBlock(Byte* block, Integer count);
    // Takes over Duplicates and Sorted (and an item size that may change) of a record.
    void AdoptFlags(const TArrayRecord& record);
    // The header fields of the record as the writers write them: begin, ItemSize when asked,
    // Duplicates when not 0, Sorted when set, Count and the items tag.
    Int64 RecordHeaderSize(bool withItemSize) const;
    void WriteRecordHeader(TStream& stream, bool withItemSize) const;

    Integer FCapacity = 0;
    bool FSorted = false;
    TDuplicates FDuplicates = TDuplicates::dupAccept;
    Integer FMaxCount = 0;
    Integer FItemSize = 0;
    Byte* FData = nullptr;
    Integer FCount = 0;
    bool FFixedItemSize = false;

private:
    void Init(Integer itemSize);
};

// ================================================================ typed arrays
// Comparisons of the typed arrays: negative, zero or positive.
struct TIntegerCompare {
    static int Compare(Integer a, Integer b) { return (a > b) - (a < b); }
};
struct TLongwordCompare {
    static int Compare(LongWord a, LongWord b) { return (a > b) - (a < b); }
};
struct TInt64Compare {
    static int Compare(Int64 a, Int64 b) { return (a > b) - (a < b); }
};
// Equal when the difference, rounded to single precision, is below 1e-30 in magnitude. A NaN
// equals another NaN and sorts after every number, so the order stays consistent.
struct TSingleCompare {
    static int Compare(Single a, Single b);
};
// Equal when the difference is below 1e-100 in magnitude; NaN as for singles.
struct TDoubleCompare {
    static int Compare(Double a, Double b);
};
struct TCurrencyCompare {
    static int Compare(Currency a, Currency b) { return (a.Raw > b.Raw) - (a.Raw < b.Raw); }
};
struct TPointerCompare {
    static int Compare(const void* a, const void* b) {
        const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
        return (x > y) - (x < y);
    }
};

// The comparison of two doubles given by address.
Integer CmpDouble(const void* p1, const void* p2);

// The operations every typed array shares: item access, insertion, sorted Add, binary search
// and linear search with the class's comparison.
template <typename T, typename TCompare> class TTypedArray : public TBaseArray {
    static_assert(std::is_trivially_copyable_v<T>, "items live in a raw block");

public:
    using ItemType = T;

    TTypedArray() : TBaseArray(sizeof(T), true) {}
    explicit TTypedArray(Integer count) : TBaseArray(count, sizeof(T), true) {}

    T GetItem(Integer index) const {
        ValidIndex(index);
        return List()[index];
    }
    T operator[](Integer index) const { return GetItem(index); }
    void PutItem(Integer index, T value) {
        ValidIndex(index);
        List()[index] = value;
    }
    // Ignores Sorted.
    void InsertAt(Integer index, T value) { *reinterpret_cast<T*>(OpenGap(index)) = value; }
    // Appends, or on a sorted array inserts before the equal items (dupAccept), returns the equal
    // item (dupIgnore) or raises (dupError). Returns the index of the item.
    Integer Add(T value) {
        if (!FSorted) {
            if (FCount == FCapacity) Grow();
            List()[FCount] = value;
            return FCount++;
        }
        Integer index;
        if (Find(value, index)) {
            if (FDuplicates == TDuplicates::dupIgnore) return index;
            if (FDuplicates == TDuplicates::dupError) DuplicateItemError();
        }
        InsertAt(index, value);
        return index;
    }
    // Binary search (meaningful on sorted arrays). Found: index of the item, the first of a run
    // of equal items when Duplicates is dupAccept. Not found: the insertion index.
    bool Find(T value, Integer& index) const {
        const T* items = List();
        return Bisect(index, [&](Integer mid) { return TCompare::Compare(items[mid], value); });
    }
    // Linear scan from 0 when not sorted, Find when sorted; -1 when absent.
    Integer IndexOf(T value) const {
        if (FSorted) {
            Integer index;
            return Find(value, index) ? index : -1;
        }
        const T* items = List();
        for (Integer i = 0; i < FCount; ++i)
            if (TCompare::Compare(items[i], value) == 0) return i;
        return -1;
    }
    void Exchange(Integer i, Integer j) override {
        ValidIndex(i);
        ValidIndex(j);
        T* items = List();
        std::swap(items[i], items[j]);
    }
    // The live items as a C array (valid until the block is reallocated).
    T* List() const { return reinterpret_cast<T*>(FData); }
};

class TIntegerArray : public TTypedArray<Integer, TIntegerCompare> {
public:
    using TTypedArray::TTypedArray;

    // Every value in its own smallest integer encoding.
    void WriteStream(TStream& stream) const override;
    void ReadStream(TStream& stream) override;
    Integer StreamSize() const override;

    void FillWith(Integer value);
    // Item i becomes i.
    void FillRank();

protected:
    // The form property "Integers", stored when the array holds items: the count, then the list
    // of values.
    void DefineProperties(TFiler& filer) override;
};

class TLongwordArray : public TTypedArray<LongWord, TLongwordCompare> {
public:
    using TTypedArray::TTypedArray;
};

class TInt64Array : public TTypedArray<Int64, TInt64Compare> {
public:
    using TTypedArray::TTypedArray;
};

class TSingleArray : public TTypedArray<Single, TSingleCompare> {
public:
    using TTypedArray::TTypedArray;
};

class TDoubleArray : public TTypedArray<Double, TDoubleCompare> {
public:
    using TTypedArray::TTypedArray;
    // CustomSort with CmpDouble.
    void Sort() override;
};

class TCurrencyArray : public TTypedArray<Currency, TCurrencyCompare> {
public:
    using TTypedArray::TTypedArray;
    // Item index plus delta, exactly.
    void Inc(Integer index, Currency delta) {
        ValidIndex(index);
        List()[index].Raw += delta.Raw;
    }
};

// Untyped pointers, compared by identity. Addresses mean nothing in another process, so the
// array writes nothing to a stream and its reader passes over an array record without loading it.
class TPointerArray : public TTypedArray<void*, TPointerCompare> {
public:
    using TTypedArray::TTypedArray;

    void WriteStream(TStream& stream) const override {}
    void ReadStream(TStream& stream) override;
    Integer StreamSize() const override { return 0; }

    // Always appends, whatever Sorted says.
    Integer Add(void* item) {
        if (FCount == FCapacity) Grow();
        List()[FCount] = item;
        return FCount++;
    }
    // Always a linear scan.
    Integer IndexOf(const void* item) const {
        void* const* items = List();
        for (Integer i = 0; i < FCount; ++i)
            if (items[i] == item) return i;
        return -1;
    }
    void FillWith(void* item);
};

// Owns its objects: Clear (and the destructor) frees every item. Delete and PutItem do not free
// the object they drop; the caller takes it over.
class TObjectArray : public TPointerArray {
public:
    using TPointerArray::TPointerArray;
    ~TObjectArray() override;

    TObject* GetItem(Integer index) const { return static_cast<TObject*>(TPointerArray::GetItem(index)); }
    TObject* operator[](Integer index) const { return GetItem(index); }
    void PutItem(Integer index, TObject* item) { TPointerArray::PutItem(index, item); }
    void InsertAt(Integer index, TObject* item) { TPointerArray::InsertAt(index, item); }
    Integer Add(TObject* item) { return TPointerArray::Add(item); }
    Integer IndexOf(const TObject* item) const { return TPointerArray::IndexOf(item); }

    void Clear() override;
    // Two owning arrays must never hold the same objects, so assigning from another object
    // array raises "General array error."; a plain pointer array hands its objects over.
    void Assign(const TPersistent* source) override;
};

// Objects that stream themselves. The array record holds the count and then, after the items
// tag, each item's own bytes back to back. A descendant that is read back knows its item class
// and reads the items with ReadItems.
class TStreamedObjectArray : public TObjectArray {
public:
    using TObjectArray::TObjectArray;

    TStreamedObject* GetItem(Integer index) const {
        return dynamic_cast<TStreamedObject*>(TObjectArray::GetItem(index));
    }
    TStreamedObject* operator[](Integer index) const { return GetItem(index); }

    void WriteStream(TStream& stream) const override;
    // The items' class is not known here: a descendant that is read back overrides this.
    void ReadStream(TStream& stream) override;
    Integer StreamSize() const override;

protected:
    // Reads an array record whose items createItem makes, one after the other, and replaces the
    // items with them once the whole record has been read (nothing changes on failure).
    void ReadItems(TStream& stream, const std::function<std::unique_ptr<TStreamedObject>()>& createItem);
};

// Records of the size given at creation, used through IncCount and GetItemPtr.
class TRecordArray : public TBaseArray {
public:
    explicit TRecordArray(Integer recordSize) : TBaseArray(recordSize, true) {}
    TRecordArray(Integer count, Integer recordSize) : TBaseArray(count, recordSize, true) {}
};

// ================================================================ TStringArray
// Strings with one untyped pointer beside each (Objects, not owned). Comparisons are the
// platform's case-insensitive collation (AnsiCompareText). Each item is an owned string or nil
// for the empty string; the objects travel with their strings through every move.
class TStringArray : public TBaseArray {
public:
    TStringArray();
    // count empty strings with nil pointers.
    explicit TStringArray(Integer count);
    ~TStringArray() override;

    // Every string with WriteString; the pointers are not written.
    void WriteStream(TStream& stream) const override;
    void ReadStream(TStream& stream) override;
    Integer StreamSize() const override;
    // From another string array: its strings (not its pointers), Duplicates and Sorted; any
    // other source raises the platform's assignment error.
    void Assign(const TPersistent* source) override;

    // Setting it sorts first.
    void SetSorted(bool value) override;
    void Clear() override;
    void Delete(Integer index) override;
    void Exchange(Integer i, Integer j) override;
    void Sort() override;
    // The strings beyond a smaller count are released; Objects follows the count.
    void SetCount(Integer count) override;
    // Every string empty, every pointer nil; Count unchanged.
    virtual void EmptyAll();
    // Appends copies of source's strings with nil pointers; Sorted is not consulted.
    virtual void AddStrings(const TStringArray& source);

    const String& GetItem(Integer index) const {
        ValidIndex(index);
        const String* s = Slots()[index];
        return s ? *s : EmptyString();
    }
    const String& operator[](Integer index) const { return GetItem(index); }
    // A copy that fails leaves the array as it was and raises "General array error.".
    void PutItem(Integer index, std::string_view s);
    void InsertAt(Integer index, std::string_view s);
    Integer Add(std::string_view s);
    // Add, then the pointer at the returned index set to p (also for an existing string that
    // dupIgnore returned).
    Integer AddPointer(std::string_view s, void* p);
    bool Find(std::string_view s, Integer& index) const;
    Integer IndexOf(std::string_view s) const;
    // One more empty string with a nil pointer.
    void IncCount();

    // Every string followed by CR LF.
    String GetText() const;
    // Clear, then one Add per line; CR, LF and CR LF end a line and a NUL ends the text.
    void SetText(std::string_view text);

    TPointerArray* Objects() const { return FObjects.get(); }
    void* GetObject(Integer index) const { return FObjects->GetItem(index); }
    void PutObject(Integer index, void* p) { FObjects->PutItem(index, p); }

    static const String& EmptyString();

protected:
    // The form property "Strings", stored when the array holds items: the count, then the list
    // of strings (the pointers are not stored).
    void DefineProperties(TFiler& filer) override;
    // To a TStrings: cleared, then the strings in index order (a TStringList first takes
    // Duplicates and Sorted); pointers are not transferred. Other destinations: nothing.
    void AssignTo(TPersistent* dest) const override;

private:
    String** Slots() const { return reinterpret_cast<String**>(FData); }
    void ReleaseStrings(Integer from, Integer to);
    static int CompareStrings(const String* a, const String* b);
    static int CompareStrings(const String* a, std::string_view b);
    std::unique_ptr<TPointerArray> FObjects;
};

// ================================================================ TBitArray
// Packed flags: bit i is bit (i mod 16) of 16-bit word (i div 16), least significant first.
// It writes nothing to a stream.
class TBitArray : public TStreamedObject {
public:
    TBitArray(Integer capacity, bool defaultValue);
    ~TBitArray() override;
    TBitArray(const TBitArray&) = delete;
    TBitArray& operator=(const TBitArray&) = delete;

    Integer Capacity() const { return FCapacity; }
    // Bytes added to the block take DefaultValue; bits beyond a smaller capacity inside the last
    // word keep their values.
    void SetCapacity(Integer capacity);
    Integer BlockSize() const { return FBlockSize; }
    bool AutoGrow() const { return FAutoGrow; }
    void SetAutoGrow(bool value) { FAutoGrow = value; }
    bool DefaultValue() const { return FDefaultValue; }
    void SetDefaultValue(bool value) { FDefaultValue = value; }
    const Byte* Data() const { return FData; }

    bool GetItemASM(Integer index) const {
        if (!FData || static_cast<Cardinal>(index) >= static_cast<Cardinal>(FCapacity))
            ArrayIndexError(index);
        return (FData[index >> 3] >> (index & 7)) & 1;
    }
    bool operator[](Integer index) const { return GetItemASM(index); }
    // An index at or beyond Capacity grows the array when AutoGrow is set; otherwise it raises.
    void SetItem(Integer index, bool value);
    void SetAllBits();
    void ResetAllBits();
    void Clear() { SetCapacity(0); }
    // From another bit array: AutoGrow, DefaultValue, Capacity and the bits.
    void Assign(const TPersistent* source) override;

protected:
    void SetItemASM(Integer index, bool value) {
        const Byte mask = static_cast<Byte>(1u << (index & 7));
        if (value)
            FData[index >> 3] |= mask;
        else
            FData[index >> 3] &= static_cast<Byte>(~mask);
    }

private:
    Integer FCapacity = 0;
    Integer FBlockSize = 0;
    bool FAutoGrow = false;
    bool FDefaultValue = false;
    Byte* FData = nullptr;
};

// ================================================================ TDatasetArray
// Storage kinds of the dataset array's fields (the characters of FieldKinds).
inline constexpr char dkString = 1;    // an owned string, nil when empty; pointer-sized slot
inline constexpr char dkInteger = 3;   // ftSmallint, ftInteger, ftWord, ftAutoInc; 4 bytes
inline constexpr char dkBoolean = 5;   // ftBoolean; one byte in a 4-byte slot
inline constexpr char dkFloat = 6;     // ftFloat, ftBCD; 8 bytes
inline constexpr char dkCurrency = 7;  // ftCurrency; 8 bytes
inline constexpr char dkDateTime = 11; // ftDate, ftTime, ftDateTime; 8 bytes
// ftLargeint keeps all 64 bits: a key above 2^53 would change its value as a double.
inline constexpr char dkLargeint = 20;

// The storage kind of a field type (the top bit of the ordinal is ignored).
char DatasetFieldKind(TFieldType fieldType);
// The byte size of a storage kind's slot.
Integer DatasetSlotSize(char kind);

// The field type stored in the object slot of an entry of TDatasetArray::Fields.
inline TObject* FieldTypeAsObject(TFieldType fieldType) {
    return reinterpret_cast<TObject*>(static_cast<uintptr_t>(fieldType));
}
inline TFieldType ObjectAsFieldType(const TObject* object) {
    return static_cast<TFieldType>(static_cast<Byte>(reinterpret_cast<uintptr_t>(object)));
}

// A compact record store with a cursor: typed fields, fixed-size records in one TRecordArray, and
// get and set by field index on the current record. The accessors are one addition and one load
// or store: they check neither kind nor index, the caller picks them from FieldKinds and must not
// call them while Eof is set or the array is closed. It writes nothing to a stream.
class TDatasetArray : public TStreamedObject {
public:
    TDatasetArray();
    ~TDatasetArray() override;
    TDatasetArray(const TDatasetArray&) = delete;
    TDatasetArray& operator=(const TDatasetArray&) = delete;

    // Name and type (FieldTypeAsObject) of each field, filled before Open.
    TStringList* Fields() const { return FFields.get(); }
    const String& FieldKinds() const { return FFieldKinds; }
    TIntegerArray* Offsets() const { return FOffsets.get(); }
    TRecordArray* Records() const { return FRecords.get(); }
    Byte* Current() const { return FCurrent; }
    Integer Position() const { return FPosition; }
    bool Eof() const { return FEof; }
    Integer RecordSize() const { return FRecordSize; }
    Integer FieldCount() const { return FFieldCount; }

    // Nothing without fields; otherwise lays out the records and opens with no records.
    void Open();
    // Rebuilds FieldKinds and Offsets from Fields; returns the record size.
    Integer CalcRecordSize();
    void SetActive(bool value);
    bool GetActive() const { return FRecords != nullptr; }
    bool Active() const { return GetActive(); }

    // A new zeroed record at the end becomes current.
    void Append();
    void First();
    void Next();
    // Moves to record n when it exists; otherwise nothing changes.
    void SetPosition(Integer n);
    Integer GetCount() const { return FRecords ? FRecords->Count() : 0; }
    Integer GetRecordCount() const { return FRecords->Count(); }
    // Removes every record (releasing their strings) and stays open.
    void Clear();
    // Every string field of every record becomes empty.
    void EmptyStrings();

    const String& GetString(Integer field) const {
        const String* s = Load<String*>(field);
        return s ? *s : TStringArray::EmptyString();
    }
    void SetString(Integer field, std::string_view value);
    Integer GetInteger(Integer field) const { return Load<Integer>(field); }
    void SetInteger(Integer field, Integer value) { Store(field, value); }
    bool GetBoolean(Integer field) const { return Load<Byte>(field) != 0; }
    void SetBoolean(Integer field, bool value) { Store<Byte>(field, value ? 1 : 0); }
    Double GetFloat(Integer field) const { return Load<Double>(field); }
    void SetFloat(Integer field, Double value) { Store(field, value); }
    Currency GetCurrency(Integer field) const { return Currency::FromRaw(Load<Int64>(field)); }
    void SetCurrency(Integer field, Currency value) { Store(field, value.Raw); }
    TDateTime GetDateTime(Integer field) const { return Load<Double>(field); }
    void SetDateTime(Integer field, TDateTime value) { Store(field, value); }
    Int64 GetLargeint(Integer field) const { return Load<Int64>(field); }
    void SetLargeint(Integer field, Int64 value) { Store(field, value); }

private:
    Byte* Slot(Integer field) const {
        assert(FCurrent && FPosition < GetCount() && field >= 0 && field < FFieldCount);
        return FCurrent + FOffsets->List()[field];
    }
    template <typename T> T Load(Integer field) const {
        T v;
        std::memcpy(&v, Slot(field), sizeof(T));
        return v;
    }
    template <typename T> void Store(Integer field, T v) { std::memcpy(Slot(field), &v, sizeof(T)); }
    // Frees the strings of every record and sets their slots to nil.
    void ReleaseStrings();

    std::unique_ptr<TRecordArray> FRecords;
    std::unique_ptr<TStringList> FFields;
    String FFieldKinds;
    std::unique_ptr<TIntegerArray> FOffsets;
    Integer FPosition = 0;
    bool FEof = true;
    Byte* FCurrent = nullptr;
    Integer FRecordSize = 0;
    Integer FFieldCount = 0;
};

} // namespace kv
