#pragma once
// TkvMemoDataSet: a dataset that keeps its records in memory. The cube engine hands out fact
// rows, drill-through record sets and chart data in it, and applications use it directly.
//
// Records are fixed-size: each stored field has a slot of one null-flag byte followed by the
// field's data in the field-buffer encoding of its type, and a record's data is its slots back
// to back in the order of the field definitions. All records live in one zero-filled block of
// Capacity records (the store). The record index lists the records in the dataset's order; each
// entry holds the record's identity (also its bookmark), the slot of its data in the store and a
// tag free for the user. Sorting reorders only index entries, never record data, and from the
// first exchange on the dataset is "mapped": the slot of position I is read from entry I, where
// before it was simply I.
//
// A header block describes the field layout and points at the store, so that a second dataset
// in the same process can show the same records without copying them (SetHeader). Such an
// attached dataset is read-only, follows the owner's growth and record count at every access,
// and is closed when the owner gives its header up.
//
// Supported field types (others are not stored and read as null): ftString and ftFixedChar
// (Size + 1 bytes), ftSmallint, ftWord and ftBoolean (2), ftInteger, ftDate, ftTime and ftAutoInc
// (4), ftFloat, ftCurrency, ftDateTime and ftLargeint (8), ftBCD (34), ftBytes (Size), ftVarBytes
// (Size + 2), ftWideString (2 x Size + 2), ftADT (0) and ftVariant (a 16-byte variant value).

#include <memory>
#include <vector>

#include "foundation/kvArrays.h"
#include "foundation/kvCommon.h"
#include "platform/data/DataSet.h"

namespace kv {

// One entry of the record index.
struct TkvRecInfo {
    // Identity and bookmark of the record; never reused until the dataset is emptied.
    Integer RecordID;
    // Position of the record's data in the store.
    Integer Slot;
    // -1 when the record is created; free for the user. The cube engine keeps here the fact row
    // a record shows, to write edits back.
    Integer Tag;
};
static_assert(sizeof(TkvRecInfo) == 12, "index entries are 12 bytes");

// The identity that stands for no record; identities are issued from the one after it.
inline constexpr Integer kvNoRecordID = static_cast<Integer>(0x80000000u);
// The largest capacity of a store.
inline constexpr Integer kvMaxMemoCapacity = 0x7FFFFFF;

class TkvMemoDataSet : public TDataSet {
public:
    explicit TkvMemoDataSet(TComponent* owner);
    ~TkvMemoDataSet() override;

    // ------------------------------------------------------------ capacity
    // Records the store can hold. Below the record count or above kvMaxMemoCapacity raises
    // "List capacity out of bounds (%d)"; while open the store is reallocated at once.
    Integer Capacity() const;
    void SetCapacity(Integer value);
    // Records added when the store is full; 0 means it never grows by itself. Negative values
    // are ignored.
    Integer IncCapacity() const { return FIncCapacity; }
    void SetIncCapacity(Integer value);
    // Called just before the store grows by itself; the handler may change IncCapacity (and
    // setting it to 0 refuses the growth, so the append fails with "Cannot append records").
    TNotifyEvent OnIncCapacity;

    // ------------------------------------------------------------ records
    // Bytes of one record's data (the slots of all stored fields).
    Integer RecDataSize() const { return FRecDataSize; }
    // Bytes of the store: RecDataSize x Capacity.
    Int64 DataSize() const { return Int64(FRecDataSize) * Capacity(); }
    // Index entry I (0-based position in the current order); nullptr for a position outside the
    // records or on an attached dataset, which has no index of its own. RecordID and Slot belong
    // to the dataset; only Tag is the caller's to change.
    TkvRecInfo* GetRec(Integer index) const;
    // The data of the record at position I; nullptr outside the records.
    Byte* GetRecData(Integer index) const;
    // Position of the record with that identity, or -1.
    Integer FindRecordID(Integer id) const;
    // The slot (null flag, then data) of a stored field inside a record buffer; nullptr for a
    // field that is not stored or a nil buffer.
    Byte* FindFieldData(TRecordBuffer buffer, TField* field) const;
    // Whether the dataset was sorted since it was opened or emptied.
    bool Mapped() const { return FMapped; }
    // Identity and tag of the current record (-1 / kvNoRecordID without one).
    Integer RecordID();
    Integer RecordTag();
    void SetRecordTag(Integer value);
    // Removes every record; the store keeps its capacity.
    void EmptyTable();
    void InitFieldDefsFromFields() override;

    // ------------------------------------------------------------ shared header
    // The header describing this dataset's layout and store, created on first use. It lives
    // until the dataset closes (or is opened again), and every dataset attached to it is closed
    // then.
    Byte* GetHeader();
    // Bytes of the header for the current field definitions.
    Integer CalcHeaderSize() const;
    // CalcHeaderSize when a header exists, else 0.
    Integer HeaderSize() const { return FHeader ? CalcHeaderSize() : 0; }
    // Closes the dataset and attaches it to another dataset's header (nullptr detaches): the
    // field definitions are rebuilt from it and the dataset opens on the owner's records. Only
    // a header that a live dataset handed out is accepted.
    void SetHeader(Byte* header);
    Byte* Header() const { return FHeader; }
    // Whether the dataset shows another dataset's store.
    bool Attached() const { return FHeader != nullptr && !FOwnsHeader; }

    // ------------------------------------------------------------ sorting and locating
    // Sorts the records on the ";"-list of fields (stored data fields only); nothing while
    // closed. The cursor stays on the same record.
    void SortOnFields(const String& fieldNames, bool caseInsensitive = false, bool descending = false);
    // Whether the field is one of the current sort fields.
    bool GetIsIndexField(TField* field) const;
    bool CaseInsensitive() const { return FCaseInsensitive; }
    bool Descending() const { return FDescending; }
    bool Locate(const String& keyFields, const Variant& keyValues, TLocateOptions options) override;

    // ------------------------------------------------------------ framework
    bool BookmarkValid(const TBookmark& bookmark) override;
    Integer CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) override;
    bool IsSequenced() override { return !Filtered(); }
    // An attached dataset cannot be modified.
    bool CanModify() const override;
    using TDataSet::InsertRecord;

protected:
    // The field definitions are stored in forms as the list "FieldDefs": per definition its name,
    // type, size and whether it is required.
    void DefineProperties(TFiler& filer) override;

    // ------------------------------------------------------------ record-buffer protocol
    TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(TRecordBuffer& buffer) override;
    void InternalInitRecord(TRecordBuffer buffer) override;
    void InitRecord(TRecordBuffer buffer) override;
    Word GetRecordSize() override;
    TGetResult GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) override;
    bool GetFieldData(TField* field, void* buffer) override;
    void SetFieldData(TField* field, const void* buffer) override;
    void OpenCursor(bool infoQuery = false) override;
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return FCursorOpen; }
    // Definitions come from the user, from persistent fields or from a header.
    void InternalInitFieldDefs() override {}
    void InternalFirst() override { FCurRec = -1; }
    void InternalLast() override { FCurRec = RecCount(); }
    void InternalPost() override;
    void InternalAddRecord(TRecordBuffer buffer, bool append) override;
    void InternalDelete() override;
    Integer GetRecNo() override;
    void SetRecNoValue(Integer value) override;
    Integer GetRecordCount() override { return RecCount(); }
    bool GetCurrentRecord(TRecordBuffer buffer) override;
    TRecordBuffer GetActiveRecBuf() override;
    void ClearCalcFields(TRecordBuffer buffer) override;
    void GetBookmarkData(TRecordBuffer buffer, void* data) override;
    void SetBookmarkData(TRecordBuffer buffer, const void* data) override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
    void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) override;
    void InternalGotoBookmark(const void* bookmark) override;
    void InternalSetToRecord(TRecordBuffer buffer) override;

    // ------------------------------------------------------------ the store
    // Adds a record at the end of the store and of the index (growing the store through
    // OnIncCapacity when it is full) and returns its slot; its data is still empty.
    Integer AddRecord();
    // The same: new records always go to the end.
    Integer InsertRecord() { return AddRecord(); }
    // Grows the store by IncCapacity after OnIncCapacity.
    void NewCapacity();
    // Reallocates the store for Capacity records, keeping the records.
    void UpdateCapacity();
    // The slot layout from the field definitions: fills the slot table and returns the size.
    Integer CalcRecDataSize();
    // The buffer layout; with calcRecDataSize the slot layout is computed again first.
    void InitBufferPointers(bool calcRecDataSize);
    void RecordToBuffer(Integer index, TRecordBuffer buffer);
    void SetRecordData(TRecordBuffer buffer, Integer index);
    void SetAutoIncFields(TRecordBuffer buffer);
    void ClearRecords();
    // Whether the record at the position passes OnFilterRecord (always, without a handler).
    bool RecordFilter(Integer index);
    // Committed, zero-filled memory for the store and the header.
    static Byte* MemNew(Int64 size);
    static void MemFree(Byte* block);

    // ------------------------------------------------------------ header
    void WriteHeader();
    void ReadHeader();
    void UpdateHeaderRecCount();

    // ------------------------------------------------------------ sorting
    void CreateIndexList(const String& fieldNames);
    void FreeIndexList();
    void Sort();
    void QuickSort(Integer l, Integer r);
    // Order of two records' data: the sort fields in turn, then the store order; negated when
    // Descending. A descendant may replace the order; it should stay consistent (a total
    // order), or the result is some permutation.
    virtual Integer CompareRecords(const Byte* rec1, const Byte* rec2);

    // Records of the dataset: the own count, or the owner's through the header.
    Integer RecCount() const;
    // Position of the cursor: -1 before the first record, RecCount after the last.
    Integer CurRec() const { return FCurRec; }

private:
    struct TSlotInfo {
        Integer Offset = -1; // in the record data; -1 when the definition is not stored
        Integer DataSize = 0;
        TFieldType DataType = TFieldType::ftUnknown;
    };

    Byte* Store() const;
    const TSlotInfo* SlotOf(const TField* field) const;
    Integer SlotIndex(Integer position) const;
    void CopyRecordData(Byte* dest, const Byte* source) const;
    void ClearRecordData(Byte* data) const;
    void IssueIdentity(Integer position);
    void ResetIdentities();
    void RebuildIdentityMap();
    void SortRows();
    void ReleaseHeader();
    void DetachFromOwner();
    // One key field of a Locate.
    struct TLocateKey {
        TField* Field = nullptr;
        Variant Key;
        // Text fields compare as text with the options; the others by value.
        bool Text = false;
        String KeyText;
        // A stored text field is read straight from the record data.
        const TSlotInfo* Slot = nullptr;
        bool TrimRight = false;
    };
    bool KeyMatches(const TLocateKey& key, TLocateOptions options);
    bool RecordMatches(Integer index, const std::vector<TLocateKey>& keys, TLocateOptions options);

    // --- store and index
    Byte* FStore = nullptr;
    Integer FCapacity = 0;
    Integer FIncCapacity = 0;
    Integer FRecordCount = 0;
    Integer FCurRec = -1;
    Cardinal FLastID = 0x80000000u;
    Integer FAutoInc = 1;
    bool FCursorOpen = false;
    bool FMapped = false;
    std::unique_ptr<TRecordArray> FIndex;
    // Position of each issued identity (index: identity - first identity), -1 once deleted.
    std::vector<Integer> FIDPos;

    // --- layout
    std::vector<TSlotInfo> FSlots; // by field number - 1
    Integer FRecDataSize = 0;
    Integer FInfoOffset = 0;
    Integer FRecBufSize = 0;
    std::vector<Integer> FVariantOffsets;     // data offsets of variant slots in a record
    std::vector<Integer> FCalcVariantOffsets; // buffer offsets of variant calculated fields
    std::vector<Integer> FAutoIncOffsets;     // slot offsets of auto-increment fields

    // --- header
    Byte* FHeader = nullptr;
    bool FOwnsHeader = false;
    Integer FHeaderRecCountPos = 0;
    Integer FHeaderAddressPos = 0;
    TkvMemoDataSet* FHeaderOwner = nullptr;
    std::vector<TkvMemoDataSet*> FAttachedSets;

    // --- sorting and locating
    std::unique_ptr<std::vector<TField*>> FIndexList;
    bool FCaseInsensitive = false;
    bool FDescending = false;
    TRecordBuffer FScanBuffer = nullptr;
};

} // namespace kv
