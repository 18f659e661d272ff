#pragma once
// The dimension map: the declarative description, saved with the form, of how the fields of the
// fact dataset become the cube's dimensions and summaries. One TDimSum per source field (plus
// one per composite dimension, whose levels are the TDimCollectionItem parts of its
// DimCollection), and the cube's option set TQuarlexOptions.
//
// Included by kvQuarlex.h; code includes that header.

#include <vector>

#include "foundation/kvConsts.h"
#include "platform/data/DataSet.h"
#include "platform/runtime/Collections.h"

namespace kv {

class TCustomQuarlex;
class TDimSums;
class TDimSum;

// What a fact row does whose key is missing from a dimension's lookup table.
enum class TLookupHasntTheValue : Byte { lvIgnoreSumValue, lvException };
// What a null dimension value does.
enum class TDimMemberIsNull : Byte { dnTreatAsZero, dnIgnoreDimMember, dnCreateEmptyMember, dnException };

// ================================================================ composite parts
class TDimCollectionItem;

// The levels of one composite dimension. It lives in its TDimSum, which also gives it its cube.
class TDimCollection : public TCollection {
public:
    explicit TDimCollection(TDimSum* owner);

    TDimCollectionItem* Add();
    TDimCollectionItem* Items(int index) const;
    void SetItems(int index, const TDimCollectionItem* value);

    TDimSum* DimSum() const { return FOwner; }
    TCustomQuarlex* GetQuarlex() const;
    TPersistent* GetOwner() const override;

private:
    TDimSum* FOwner;
};

// One level of a composite dimension: the fact-table field of the level and, optionally, a
// lookup dataset that gives the level's captions.
class TDimCollectionItem : public TCollectionItem {
public:
    explicit TDimCollectionItem(TCollection* collection);

    void Assign(const TPersistent* source) override;

    TDataSet* LookupDataSet() const { return FLookupDataSet; }
    // An equal value does nothing; a dataset is registered for free notification with the cube;
    // nil clears ID_Field and Name_Field.
    void SetLookupDataSet(TDataSet* value);
    const String& ID_Field() const { return FID_Field; }
    void SetID_Field(const String& value) { FID_Field = value; }
    const String& Name_Field() const { return FName_Field; }
    void SetName_Field(const String& value) { FName_Field = value; }
    const String& FormatString() const { return FFormatString; }
    void SetFormatString(const String& value) { FFormatString = value; }
    const String& FieldName() const { return FFieldName; }
    void SetFieldName(const String& value) { FFieldName = value; }

    TCustomQuarlex* GetQuarlex() const;
    // True when the part refers to the component (also one being freed).
    bool UsesLookup(const TComponent* component) const {
        return component != nullptr && FLookupComponent == component;
    }

private:
    TDataSet* FLookupDataSet = nullptr;
    // The same object seen as a component, taken while it was alive: a freed dataset is only
    // ever compared with this pointer.
    TComponent* FLookupComponent = nullptr;
    String FID_Field;
    String FName_Field;
    String FFormatString;
    String FFieldName;
};

// ================================================================ TDimSum
// One item of the dimension map: undefined, a dimension or a summary.
class TDimSum : public TCollectionItem {
public:
    explicit TDimSum(TCollection* collection);
    ~TDimSum() override;

    // From another TDimSum every setting but the composite parts; anything else goes to the
    // framework's assignment.
    void Assign(const TPersistent* source) override;

    const String& BaseFieldName() const { return FBaseFieldName; }
    void SetBaseFieldName(const String& value) { FBaseFieldName = value; }
    TFieldType BaseFieldType() const { return FBaseFieldType; }
    void SetBaseFieldType(TFieldType value) { FBaseFieldType = value; }
    // The item's own display name (empty until set); a composite dimension is known by it.
    void SetDisplayName(const String& value) override { FDisplayName = value; }
    TDimSumType DimSumType() const { return FDimSumType; }
    void SetDimSumType(TDimSumType value) { FDimSumType = value; }

    TDataSet* LookupDataSet() const { return FLookupDataSet; }
    // An equal value does nothing; a dataset is registered for free notification with the cube;
    // nil clears ID_Field, ParentID_Field, DefaultAttribute and Attributes.
    void SetLookupDataSet(TDataSet* value);
    const String& ID_Field() const { return FID_Field; }
    void SetID_Field(const String& value) { FID_Field = value; }
    // The older name of DefaultAttribute.
    const String& Name_Field() const { return FDefaultAttribute; }
    void SetName_Field(const String& value) { SetDefaultAttribute(value); }
    const String& ParentID_Field() const { return FParentID_Field; }
    void SetParentID_Field(const String& value) { FParentID_Field = value; }
    TDimGroup DimGroup() const { return FDimGroup; }
    void SetDimGroup(TDimGroup value) { FDimGroup = value; }
    TTotalAppearance TotalAppearance() const { return FTotalAppearance; }
    void SetTotalAppearance(TTotalAppearance value) { FTotalAppearance = value; }
    bool Composite() const { return FComposite; }
    void SetComposite(bool value) { FComposite = value; }
    // The fields of a composite dimension, a ";"-list.
    const String& ComposedFields() const { return FComposedFields; }
    void SetComposedFields(const String& value) { FComposedFields = value; }
    TDimCollection* DimCollection() const { return FDimCollection.get(); }
    // The lookup fields whose values caption the members, a ";"-list.
    const String& Attributes() const { return FAttributes; }
    void SetAttributes(const String& value) { FAttributes = value; }
    const String& DefaultAttribute() const { return FDefaultAttribute; }
    // Stores the name and puts it in front of Attributes when it is not one of them.
    void SetDefaultAttribute(const String& value);
    TDimSortType SortType() const { return FSortType; }
    void SetSortType(TDimSortType value) { FSortType = value; }
    bool RangeBased() const { return FRangeBased; }
    void SetRangeBased(bool value) { FRangeBased = value; }
    Integer RangeMemberCount() const { return FRangeMemberCount; }
    void SetRangeMemberCount(Integer value) { FRangeMemberCount = value; }
    TTransformMethod RangeTransformMethod() const { return FRangeTransformMethod; }
    void SetRangeTransformMethod(TTransformMethod value) { FRangeTransformMethod = value; }
    // The number format of a summary.
    const String& DefaultFormat() const { return FDefaultFormat; }
    void SetDefaultFormat(const String& value) { FDefaultFormat = value; }

    // Older names of the range settings, read from old forms and never written.
    bool EnableTransformation() const { return FRangeBased; }
    void SetEnableTransformation(bool value) { FRangeBased = value; }
    Integer SeriesMemberCount() const { return FRangeMemberCount; }
    void SetSeriesMemberCount(Integer value) { FRangeMemberCount = value; }
    TTransformMethod TransformMethod() const { return FRangeTransformMethod; }
    void SetTransformMethod(TTransformMethod value) { FRangeTransformMethod = value; }
    bool GetStatisticSeries() const { return FRangeBased; }
    void SetStatisticSeries(bool value) { FRangeBased = value; }

    // True when the item refers to the component (also one being freed).
    bool UsesLookup(const TComponent* component) const {
        return component != nullptr && FLookupComponent == component;
    }

    bool IsDimension() const { return FDimSumType == TDimSumType::dsDimension; }
    bool IsSummary() const { return FDimSumType == TDimSumType::dsSummary; }
    TCustomQuarlex* GetQuarlex() const;

    // Sets the collection index; a negative index means the last position.
    void MoveTo(int index);
    // Moves the item ahead of the first undefined item, so defined items stay in front.
    void MoveToDefined();

    // Stored-conditions of the form properties.
    bool StoreDimension() const { return IsDimension(); }
    bool StoreRangeBasedDimension() const { return IsDimension() && FRangeBased; }
    bool StoreDimensionComponents() const { return IsDimension() && FComposite; }

protected:
    String GetDisplayName() const override { return FDisplayName; }

private:
    String FBaseFieldName;
    TFieldType FBaseFieldType = TFieldType::ftUnknown;
    String FDisplayName;
    TDimSumType FDimSumType = TDimSumType::dsUnknown;
    TDataSet* FLookupDataSet = nullptr;
    TComponent* FLookupComponent = nullptr;
    String FID_Field;
    String FParentID_Field;
    TDimGroup FDimGroup = TDimGroup::dgRow;
    TTotalAppearance FTotalAppearance = TTotalAppearance::taLast;
    bool FComposite = false;
    String FComposedFields;
    std::unique_ptr<TDimCollection> FDimCollection;
    String FAttributes;
    String FDefaultAttribute;
    TDimSortType FSortType = TDimSortType::dsDatabase;
    bool FRangeBased = false;
    Integer FRangeMemberCount = 0;
    TTransformMethod FRangeTransformMethod = TTransformMethod::tmEqualDensity;
    String FDefaultFormat;
};

// ================================================================ TDimSums
// The dimension map of one cube, which is its owner for the designer and form streaming.
class TDimSums : public TCollection {
public:
    explicit TDimSums(TCustomQuarlex* cube);

    TDimSum* Add();
    TDimSum* Items(int index) const;
    void SetItems(int index, const TDimSum* value);

    // Index of the first item with that BaseFieldName (ignoring case) and BaseFieldType, else -1.
    int FindField(std::string_view name, TFieldType fieldType) const;
    // The first item that is neither composite nor range-based with that BaseFieldName
    // (ignoring case), else nil.
    TDimSum* FindItem(std::string_view name) const;
    // The first non-composite item with that BaseFieldName whose DimSumType is NOT notType.
    TDimSum* FindItem(std::string_view name, TDimSumType notType) const;
    // The first summary item with that BaseFieldName.
    TDimSum* FindSummary(std::string_view name) const;
    // The first composite (range-based) dimension item whose DisplayName equals name.
    TDimSum* FindCompositeDimension(std::string_view name) const;
    TDimSum* FindRangeBasedDimension(std::string_view name) const;
    // Index of the first undefined item, else -1.
    int FindFirstUndefined() const;
    int GetDimCount() const;
    int GetSumCount() const;
    // Drops from every composite item's field list the fields that have no plain item, and
    // makes BaseFieldName equal to the corrected list.
    void CorrectCompositeFields();

    TCustomQuarlex* GetQuarlex() const { return FQuarlex; }
    TPersistent* GetOwner() const override;

private:
    TCustomQuarlex* FQuarlex;
};

// ================================================================ TQuarlexOptions
class TQuarlexOptions : public TPersistent {
public:
    explicit TQuarlexOptions(TCustomQuarlex* cube);

    // From other options: ShowProgressBar, LookupHasntTheValue (through its writer) and
    // DimMemberIsNull; any other source does nothing.
    void Assign(const TPersistent* source) override;
    TPersistent* GetOwner() const override;

    bool ShowProgressBar() const { return FShowProgressBar; }
    void SetShowProgressBar(bool value) { FShowProgressBar = value; }
    TLookupHasntTheValue LookupHasntTheValue() const { return FLookupHasntTheValue; }
    // Ignored while the cube is active: the policy of a read cannot change under it.
    void SetLookupHasntTheValue(TLookupHasntTheValue value);
    TDimMemberIsNull DimMemberIsNull() const { return FDimMemberIsNull; }
    void SetDimMemberIsNull(TDimMemberIsNull value) { FDimMemberIsNull = value; }

    TCustomQuarlex* GetQuarlex() const { return FQuarlex; }

private:
    TCustomQuarlex* FQuarlex;
    bool FShowProgressBar = true;
    TLookupHasntTheValue FLookupHasntTheValue = TLookupHasntTheValue::lvException;
    TDimMemberIsNull FDimMemberIsNull = TDimMemberIsNull::dnTreatAsZero;
};

// The member names of the enumerations as forms write them, by ordinal.
const std::vector<String>& FieldTypeIdents();
const std::vector<String>& DimSumTypeIdents();
const std::vector<String>& DimGroupIdents();
const std::vector<String>& TotalAppearanceIdents();
const std::vector<String>& DimSortTypeIdents();
const std::vector<String>& TransformMethodIdents();
const std::vector<String>& LookupHasntTheValueIdents();
const std::vector<String>& DimMemberIsNullIdents();

} // namespace kv
