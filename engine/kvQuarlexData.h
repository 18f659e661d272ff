#pragma once
// The run-time objects of an active cube: one TDimension per dimension of the map, one TSummary
// per summary, the fact table with one packed record per accepted fact row, and the key set with
// the key-field values of each record. All of them save themselves in the tagged stream.
//
// Included by kvQuarlex.h; code includes that header.

#include <memory>

#include "foundation/kvArrays.h"
#include "foundation/kvConsts.h"
#include "platform/data/DataSet.h"
#include "platform/runtime/Variants.h"

namespace kv {

// ================================================================ TDimensionOrSummary
// What dimensions and summaries share: the map item they come from.
class TDimensionOrSummary : public TStreamedObject {
public:
    // The index of the item in the dimension map.
    Integer ID() const { return FID; }
    void SetID(Integer value) { FID = value; }
    // The item's BaseFieldName.
    const String& FieldName() const { return FFieldName; }
    void SetFieldName(const String& value) { FFieldName = value; }
    const String& DisplayName() const { return FDisplayName; }
    void SetDisplayName(const String& value) { FDisplayName = value; }
    bool Composite() const { return FComposite; }
    void SetComposite(bool value) { FComposite = value; }
    const String& ComposedFields() const { return FComposedFields; }
    void SetComposedFields(const String& value) { FComposedFields = value; }

    void WriteStream(TStream& stream) const override;
    void ReadStream(TStream& stream) override;
    Integer StreamSize() const override;

private:
    Integer FID = 0;
    String FFieldName;
    String FDisplayName;
    bool FComposite = false;
    String FComposedFields;
};

// ================================================================ TAttributeList
// Attribute names, kept sorted (case-insensitively) without duplicates; each name carries, in its
// object slot, its caption list (one caption per member), which the attribute list owns.
class TAttributeList : public TStringArray {
public:
    TAttributeList();
    ~TAttributeList() override;

    // The names and, per name in name order, its captions; nothing at all without names.
    void WriteStream(TStream& stream) const override;
    void ReadStream(TStream& stream) override;
    Integer StreamSize() const override;

    // These free the caption lists they drop.
    void Clear() override;
    void Delete(Integer index) override;
    void SetCount(Integer count) override;

    // The caption list of entry index (nil when it has none).
    TStringArray* Captions(Integer index) const { return static_cast<TStringArray*>(GetObject(index)); }
    // The caption list of an attribute name, nil when the name is not here.
    TStringArray* FindCaptions(std::string_view name) const;
    // Adds the name with its caption list, which the attribute list owns from here; an existing
    // name gets the new list and its old one is freed. Returns the index of the name.
    Integer AddCaptions(std::string_view name, std::unique_ptr<TStringArray> captions);

private:
    void FreeCaptions(Integer from, Integer to);
};

// ================================================================ TDimComponent(s)
// One part of a composite dimension at run time, copied from a TDimCollectionItem. Only the
// field name and format are saved with cube data; the lookup belongs to the live form.
class TDimComponent : public TStreamedObject {
public:
    const String& ID_Field() const { return FID_Field; }
    void SetID_Field(const String& value) { FID_Field = value; }
    const String& Name_Field() const { return FName_Field; }
    void SetName_Field(const String& value) { FName_Field = value; }
    TDataSet* LookupDataSet() const { return FLookupDataSet; }
    void SetLookupDataSet(TDataSet* value) {
        FLookupDataSet = value;
        FLookupComponent = value;
    }
    // True when the part refers to the component (also one being freed).
    bool UsesLookup(const TComponent* component) const {
        return component != nullptr && FLookupComponent == component;
    }
    const String& FormatString() const { return FFormatString; }
    void SetFormatString(const String& value) { FFormatString = value; }
    const String& FieldName() const { return FFieldName; }
    void SetFieldName(const String& value) { FFieldName = value; }

    void WriteStream(TStream& stream) const override;
    void ReadStream(TStream& stream) override;
    Integer StreamSize() const override;

private:
    String FID_Field;
    String FName_Field;
    TDataSet* FLookupDataSet = nullptr;
    TComponent* FLookupComponent = nullptr;
    String FFormatString;
    String FFieldName;
};

class TDimComponents : public TStreamedObjectArray {
public:
    TDimComponent* Items(Integer index) const { return static_cast<TDimComponent*>(GetItem(index)); }
    TDimComponent* operator[](Integer index) const { return Items(index); }
    // Takes the part over; returns its index.
    Integer Add(std::unique_ptr<TDimComponent> item) { return TObjectArray::Add(item.release()); }
    void ReadStream(TStream& stream) override;
};

// ================================================================ TDimension
// One dimension of an active cube. Its members are addressed by member index (0-based); the
// lists below are parallel to the members where they say so. Every list is owned; the ones that
// a dimension of some kind does without are nil.
class TDimension : public TDimensionOrSummary {
public:
    // MemberIDs starts empty, kept sorted with duplicates ignored.
    TDimension();
    ~TDimension() override;

    void WriteStream(TStream& stream) const override;
    // Ends by making the captions of DefaultAttribute current and, with a parent-child tree,
    // rebuilding IsParentFlags.
    void ReadStream(TStream& stream) override;
    Integer StreamSize() const override;

    // The index of a member by its ID: the text of id among StringKeys (compared as the sorted
    // string list compares) for a dimension with string keys, else its integer value among
    // MemberIDs; -1 when absent.
    Integer FindIndexByID(const Variant& id) const;
    // The string key or the integer ID of a member.
    Variant GetMemberID(Integer index) const;
    // True when the dimension has a parent-child tree and some member has this one as parent.
    bool IsParent(Integer index) const;
    // CurrentCaptions := the caption list of that attribute, or nil.
    void UpdateCurrentCaptions(std::string_view attributeName);
    // The number of members: string keys for a dimension with string keys, else member IDs.
    Integer MemberCount() const;
    // IsParentFlags rebuilt from ParentIndexes: a list the size of MemberIDs with 1 at every
    // member that is some member's parent. Parent indexes outside the members are passed over.
    void RebuildIsParentFlags();

    // The caption list of the current attribute: one of the lists of AttributeList, never owned.
    TStringArray* CurrentCaptions() const { return FCurrentCaptions; }
    void SetCurrentCaptions(TStringArray* value) { FCurrentCaptions = value; }
    TAttributeList* AttributeList() const { return FAttributeList.get(); }
    // Replacing the attribute list drops CurrentCaptions (it pointed into the old list).
    void SetAttributeList(std::unique_ptr<TAttributeList> value);
    // Per member the member index of its parent, -1 for a root.
    TIntegerArray* ParentIndexes() const { return FParentIndexes.get(); }
    void SetParentIndexes(std::unique_ptr<TIntegerArray> value) { FParentIndexes = std::move(value); }
    bool HasStringKeys() const { return FHasStringKeys; }
    void SetHasStringKeys(bool value) { FHasStringKeys = value; }
    // Per member its key text.
    TStringArray* StringKeys() const { return FStringKeys.get(); }
    void SetStringKeys(std::unique_ptr<TStringArray> value) { FStringKeys = std::move(value); }
    bool HasLookup() const { return FHasLookup; }
    void SetHasLookup(bool value) { FHasLookup = value; }
    TDimGroup DimGroup() const { return FDimGroup; }
    void SetDimGroup(TDimGroup value) { FDimGroup = value; }
    TTotalAppearance TotalAppearance() const { return FTotalAppearance; }
    void SetTotalAppearance(TTotalAppearance value) { FTotalAppearance = value; }
    bool HasParentChild() const { return FHasParentChild; }
    void SetHasParentChild(bool value) { FHasParentChild = value; }
    // For a lookup dimension, the member indexes that occur in the fact table (sorted).
    TIntegerArray* UsedMembers() const { return FUsedMembers.get(); }
    void SetUsedMembers(std::unique_ptr<TIntegerArray> value) { FUsedMembers = std::move(value); }
    // The parts of a composite dimension.
    TDimComponents* Components() const { return FComponents.get(); }
    void SetComponents(std::unique_ptr<TDimComponents> value) { FComponents = std::move(value); }
    const String& DefaultAttribute() const { return FDefaultAttribute; }
    void SetDefaultAttribute(const String& value) { FDefaultAttribute = value; }
    // Per member its position in the order the members were read.
    TIntegerArray* DatabaseRanks() const { return FDatabaseRanks.get(); }
    void SetDatabaseRanks(std::unique_ptr<TIntegerArray> value) { FDatabaseRanks = std::move(value); }
    // Per member its ID; 0..n-1 for string keys and range-based dimensions.
    TIntegerArray* MemberIDs() const { return FMemberIDs.get(); }
    void SetMemberIDs(std::unique_ptr<TIntegerArray> value) { FMemberIDs = std::move(value); }
    TDimSortType SortType() const { return FSortType; }
    void SetSortType(TDimSortType value) { FSortType = value; }
    bool RangeBased() const { return FRangeBased; }
    void SetRangeBased(bool value) { FRangeBased = value; }
    TTransformMethod RangeTransformMethod() const { return FRangeTransformMethod; }
    void SetRangeTransformMethod(TTransformMethod value) { FRangeTransformMethod = value; }
    Integer RangeMemberCount() const { return FRangeMemberCount; }
    void SetRangeMemberCount(Integer value) { FRangeMemberCount = value; }
    // The values of a range-based dimension's rows (sorted), the fact row of each value, and per
    // fact row the position its value was inserted at. Not saved with cube data.
    TDoubleArray* RangeValues() const { return FRangeValues.get(); }
    void SetRangeValues(std::unique_ptr<TDoubleArray> value) { FRangeValues = std::move(value); }
    TIntegerArray* RangeRows() const { return FRangeRows.get(); }
    void SetRangeRows(std::unique_ptr<TIntegerArray> value) { FRangeRows = std::move(value); }
    TIntegerArray* RangeInsertPositions() const { return FRangeInsertPositions.get(); }
    void SetRangeInsertPositions(std::unique_ptr<TIntegerArray> value) {
        FRangeInsertPositions = std::move(value);
    }
    // Per member 1 when some member has it as parent, else 0.
    TIntegerArray* IsParentFlags() const { return FIsParentFlags.get(); }
    void SetIsParentFlags(std::unique_ptr<TIntegerArray> value) { FIsParentFlags = std::move(value); }
    // The value and member of the fact row being read.
    Double CurrentValue() const { return FCurrentValue; }
    void SetCurrentValue(Double value) { FCurrentValue = value; }
    Integer CurrentMember() const { return FCurrentMember; }
    void SetCurrentMember(Integer value) { FCurrentMember = value; }

private:
    TStringArray* FCurrentCaptions = nullptr;
    std::unique_ptr<TAttributeList> FAttributeList;
    std::unique_ptr<TIntegerArray> FParentIndexes;
    bool FHasStringKeys = false;
    std::unique_ptr<TStringArray> FStringKeys;
    bool FHasLookup = false;
    TDimGroup FDimGroup = TDimGroup::dgRow;
    TTotalAppearance FTotalAppearance = TTotalAppearance::taFirst;
    bool FHasParentChild = false;
    std::unique_ptr<TIntegerArray> FUsedMembers;
    std::unique_ptr<TDimComponents> FComponents;
    String FDefaultAttribute;
    std::unique_ptr<TIntegerArray> FDatabaseRanks;
    std::unique_ptr<TIntegerArray> FMemberIDs;
    TDimSortType FSortType = TDimSortType::dsDatabase;
    bool FRangeBased = false;
    TTransformMethod FRangeTransformMethod = TTransformMethod::tmEqualDensity;
    Integer FRangeMemberCount = 0;
    std::unique_ptr<TDoubleArray> FRangeValues;
    std::unique_ptr<TIntegerArray> FRangeRows;
    std::unique_ptr<TIntegerArray> FRangeInsertPositions;
    std::unique_ptr<TIntegerArray> FIsParentFlags;
    Double FCurrentValue = 0;
    Integer FCurrentMember = 0;
};

// ================================================================ TSummary
class TSummary : public TDimensionOrSummary {
public:
    // The number format of the map item; not saved with cube data.
    const String& DefaultFormat() const { return FDefaultFormat; }
    void SetDefaultFormat(const String& value) { FDefaultFormat = value; }

private:
    String FDefaultFormat;
};

// ================================================================ lists
class TDimensionOrSummaryList : public TStreamedObjectArray {
public:
    // Index of the first item whose FieldName equals name (ignoring case), else -1.
    Integer FindFieldName(std::string_view name) const;
    Integer MemoryUsage() const { return 0; }
    TDimensionOrSummary* Items(Integer index) const {
        return static_cast<TDimensionOrSummary*>(TObjectArray::GetItem(index));
    }
};

class TDimensions : public TDimensionOrSummaryList {
public:
    TDimension* Items(Integer index) const { return static_cast<TDimension*>(TObjectArray::GetItem(index)); }
    TDimension* operator[](Integer index) const { return Items(index); }
    Integer Add(std::unique_ptr<TDimension> item) { return TObjectArray::Add(item.release()); }
    // Index of the first range-based dimension whose FieldName equals name (ignoring case).
    Integer FindRangeBasedDimension(std::string_view name) const;
    void ReadStream(TStream& stream) override;
};

class TSummaries : public TDimensionOrSummaryList {
public:
    TSummary* Items(Integer index) const { return static_cast<TSummary*>(TObjectArray::GetItem(index)); }
    TSummary* operator[](Integer index) const { return Items(index); }
    Integer Add(std::unique_ptr<TSummary> item) { return TObjectArray::Add(item.release()); }
    void ReadStream(TStream& stream) override;
};

// ================================================================ TFactTable
// One record per accepted fact row: DimCount 32-bit member indexes (in dimension order) followed
// by SumCount doubles (in summary order), packed without gaps, records one after another. This
// is the engine's main memory cost, so nothing else is kept per row.
class TFactTable : public TRecordArray {
public:
    TFactTable(Word dimCount, Word sumCount);

    // The array record, then the counts.
    void WriteStream(TStream& stream) const override;
    // Counts that disagree with the item size raise the stream-data error.
    void ReadStream(TStream& stream) override;
    Integer StreamSize() const override;

    Integer DimCount() const { return FDimCount; }
    Integer SumCount() const { return FSumCount; }
    Integer RecordSize() const { return FRecordSize; }

    // The cursor.
    void First() {
        FCurIndex = 0;
        FEof = FCount == 0;
    }
    void Next() {
        ++FCurIndex;
        FEof = FCurIndex >= FCount;
    }
    // Appends a zero-filled record and makes it current.
    void NewRecord();
    // Takes over a malloc'd block of count records as the table's records (the old ones are
    // freed) and makes the first current. A reader that collects its records elsewhere hands
    // them over in one step instead of growing the table record by record.
    void AdoptRecords(Byte* block, Integer count) {
        AdoptBlock(block, count);
        First();
    }
    void SetCurIndex(Integer index) {
        FCurIndex = index;
        FEof = static_cast<Cardinal>(index) >= static_cast<Cardinal>(FCount);
    }
    Integer CurIndex() const { return FCurIndex; }
    bool Eof() const { return FEof; }
    // The current record's address (the index is checked).
    Byte* CurRecord() const { return Record(FCurIndex); }

    // The current record.
    Integer GetCurDim(Integer dim) const { return GetDim(FCurIndex, dim); }
    void SetCurDim(Integer dim, Integer member) { SetDim(FCurIndex, dim, member); }
    Double GetCurSum(Integer sum) const { return GetSum(FCurIndex, sum); }
    void SetCurSum(Integer sum, Double value) { SetSum(FCurIndex, sum, value); }

    // By record number.
    Integer GetDim(Integer rec, Integer dim) const {
        Integer v;
        std::memcpy(&v, DimSlot(rec, dim), 4);
        return v;
    }
    void SetDim(Integer rec, Integer dim, Integer member) { std::memcpy(DimSlot(rec, dim), &member, 4); }
    Double GetSum(Integer rec, Integer sum) const {
        Double v;
        std::memcpy(&v, SumSlot(rec, sum), 8);
        return v;
    }
    void SetSum(Integer rec, Integer sum, Double value) { std::memcpy(SumSlot(rec, sum), &value, 8); }

private:
    Byte* Record(Integer rec) const { return static_cast<Byte*>(GetItemPtr(rec)); }
    Byte* DimSlot(Integer rec, Integer dim) const {
        if (static_cast<Cardinal>(dim) >= static_cast<Cardinal>(FDimCount)) ArrayIndexError(dim);
        return Record(rec) + static_cast<size_t>(dim) * 4;
    }
    Byte* SumSlot(Integer rec, Integer sum) const {
        if (static_cast<Cardinal>(sum) >= static_cast<Cardinal>(FSumCount)) ArrayIndexError(sum);
        return Record(rec) + static_cast<size_t>(FDimCount) * 4 + static_cast<size_t>(sum) * 8;
    }

    Integer FDimCount;
    Integer FSumCount;
    Integer FRecordSize;
    Integer FCurIndex = 0;
    bool FEof = true;
};

// ================================================================ TKeySet
// The key-field values of each fact record, parallel to the fact table: one field per key field
// of the cube.
class TKeySet : public TDatasetArray {};

} // namespace kv
