/*
 * Holds the dimension map. TDimSums is the cube's collection of TDimSum items, one per source
 * field or composite dimension, and each TDimSum owns a TDimCollection of TDimCollectionItem parts
 * that hold composite members. An item reaches its cube by walking up from Collection() through
 * the owner pointers, which is how setting a lookup dataset registers the cube for free
 * notification. The TDimSums lookups are linear scans with AnsiSameText; they differ in which
 * items they skip and in whether they match the base field name or the display name.
 * TQuarlexOptions copies the cube options, the enumeration tables give the identifiers used when
 * streaming, and a static initializer registers the published properties with their storage rules.
 */
#include "engine/kvQuarlex.h"

namespace kv {

namespace {

// The datasets of the map are freed by their own owners; the cube hears of it through free
// notification and clears every reference (TCustomQuarlex::Notification).
void RegisterLookup(TCustomQuarlex* cube, TDataSet* dataSet) {
    // An item that is not yet in a collection tied to a cube gets a null cube here, so its dataset
    // is not registered; the item registers only when its dataset is set again later.
    if (cube != nullptr && dataSet != nullptr) dataSet->FreeNotification(cube);
}

} // namespace

// ================================================================ TDimCollection
TDimCollection::TDimCollection(TDimSum* owner)
    : TCollection(TCollectionItemClass::Of<TDimCollectionItem>()), FOwner(owner) {}

// The static cast holds because the constructor fixes the item class to TDimCollectionItem, so
// every item that Add creates has that type.
TDimCollectionItem* TDimCollection::Add() {
    return static_cast<TDimCollectionItem*>(TCollection::Add());
}

TDimCollectionItem* TDimCollection::Items(int index) const {
    return static_cast<TDimCollectionItem*>(TCollection::Items(index));
}

void TDimCollection::SetItems(int index, const TDimCollectionItem* value) {
    TCollection::SetItem(index, value);
}

// Goes up through the owning TDimSum and its collection. It yields null when there is no owner or
// when that chain ends before a cube.
TCustomQuarlex* TDimCollection::GetQuarlex() const {
    return FOwner != nullptr ? FOwner->GetQuarlex() : nullptr;
}

TPersistent* TDimCollection::GetOwner() const {
    return FOwner;
}

// ================================================================ TDimCollectionItem
TDimCollectionItem::TDimCollectionItem(TCollection* collection) : TCollectionItem(collection) {}

// Any source that is not a TDimCollectionItem goes to the base Assign. The dataset is set through
// its setter first, because a null dataset clears the ID and name fields; copying those fields
// afterwards keeps the source's values.
void TDimCollectionItem::Assign(const TPersistent* source) {
    const auto* item = dynamic_cast<const TDimCollectionItem*>(source);
    if (item == nullptr) {
        TCollectionItem::Assign(source);
        return;
    }
    SetLookupDataSet(item->LookupDataSet());
    FID_Field = item->FID_Field;
    FName_Field = item->FName_Field;
    FFormatString = item->FFormatString;
    FFieldName = item->FFieldName;
}

// FLookupComponent always mirrors FLookupDataSet. Clearing the dataset also empties the ID and
// name fields, so a part never keeps field names for a dataset it no longer has.
void TDimCollectionItem::SetLookupDataSet(TDataSet* value) {
    if (value == FLookupDataSet) return;
    FLookupDataSet = value;
    FLookupComponent = value;
    if (value != nullptr) {
        RegisterLookup(GetQuarlex(), value);
    } else {
        FID_Field.clear();
        FName_Field.clear();
    }
}

TCustomQuarlex* TDimCollectionItem::GetQuarlex() const {
    const auto* collection = dynamic_cast<const TDimCollection*>(Collection());
    return collection != nullptr ? collection->GetQuarlex() : nullptr;
}

// ================================================================ TDimSum
TDimSum::TDimSum(TCollection* collection)
    : TCollectionItem(collection), FDimCollection(std::make_unique<TDimCollection>(this)) {}

TDimSum::~TDimSum() = default;

// Copies every setting from another TDimSum, and passes any other source to the base Assign. The
// lookup dataset is set before the lookup fields because a null dataset clears them. FAttributes
// is copied after the first SetDefaultAttribute call, so the source's list replaces whatever that
// call prepended, and the second call puts the source's default attribute back at the front if
// that list lacks it.
void TDimSum::Assign(const TPersistent* source) {
    const auto* item = dynamic_cast<const TDimSum*>(source);
    if (item == nullptr) {
        TCollectionItem::Assign(source);
        return;
    }
    FBaseFieldName = item->FBaseFieldName;
    FBaseFieldType = item->FBaseFieldType;
    FDisplayName = item->FDisplayName;
    FDimSumType = item->FDimSumType;
    SetLookupDataSet(item->FLookupDataSet);
    FID_Field = item->FID_Field;
    SetDefaultAttribute(item->Name_Field());
    FParentID_Field = item->FParentID_Field;
    FDimGroup = item->FDimGroup;
    FTotalAppearance = item->FTotalAppearance;
    FComposite = item->FComposite;
    FComposedFields = item->FComposedFields;
    FAttributes = item->FAttributes;
    SetDefaultAttribute(item->FDefaultAttribute);
    FRangeBased = item->FRangeBased;
    FRangeMemberCount = item->FRangeMemberCount;
    FRangeTransformMethod = item->FRangeTransformMethod;
    FSortType = item->FSortType;
    FDefaultFormat = item->FDefaultFormat;
}

// When the dataset is cleared, the ID, parent ID, default attribute and attribute list are all
// emptied. FDefaultAttribute is cleared directly here, so this path does not go through
// SetDefaultAttribute.
void TDimSum::SetLookupDataSet(TDataSet* value) {
    if (value == FLookupDataSet) return;
    FLookupDataSet = value;
    FLookupComponent = value;
    if (value != nullptr) {
        RegisterLookup(GetQuarlex(), value);
    } else {
        FID_Field.clear();
        FParentID_Field.clear();
        FDefaultAttribute.clear();
        FAttributes.clear();
    }
}

// The default attribute is always kept in the list, at the front when it is added. For example,
// with Attributes "Code; Region", setting "Name" gives "Name; Code; Region", while setting "Code"
// leaves the list unchanged.
void TDimSum::SetDefaultAttribute(const String& value) {
    if (value == FDefaultAttribute) return;
    FDefaultAttribute = value;
    if (FindWord(value, FAttributes) < 0)
        FAttributes = FAttributes.empty() ? value : value + "; " + FAttributes;
}

TCustomQuarlex* TDimSum::GetQuarlex() const {
    const auto* sums = dynamic_cast<const TDimSums*>(Collection());
    return sums != nullptr ? sums->GetQuarlex() : nullptr;
}

// A negative index means the last position. That is how MoveToDefined sends an item to the end
// when there is no undefined item.
void TDimSum::MoveTo(int index) {
    if (Collection() == nullptr) return;
    SetIndex(index < 0 ? Collection()->Count() - 1 : index);
}

void TDimSum::MoveToDefined() {
    const auto* sums = dynamic_cast<const TDimSums*>(Collection());
    if (sums == nullptr) return;
    const int firstUndefined = sums->FindFirstUndefined();
    // An item that already lies ahead of every undefined item stays where it is: moving it to
    // the first undefined position would put it behind that item.
    if (firstUndefined >= 0 && firstUndefined > Index()) return;
    // When no item is undefined, firstUndefined is -1 and the item goes to the end. For example,
    // in [D0, U1, X at 2], X moves to 1; in [D0, D1, X] with X already typed, X moves to 2.
    MoveTo(firstUndefined);
}

// ================================================================ TDimSums
TDimSums::TDimSums(TCustomQuarlex* cube) : TCollection(TCollectionItemClass::Of<TDimSum>()), FQuarlex(cube) {}

TDimSum* TDimSums::Add() {
    return static_cast<TDimSum*>(TCollection::Add());
}

TDimSum* TDimSums::Items(int index) const {
    return static_cast<TDimSum*>(TCollection::Items(index));
}

void TDimSums::SetItems(int index, const TDimSum* value) {
    TCollection::SetItem(index, value);
}

TPersistent* TDimSums::GetOwner() const {
    return FQuarlex;
}

// Both the type and the name must match, and the first match wins. The result is -1 when nothing
// matches.
int TDimSums::FindField(std::string_view name, TFieldType fieldType) const {
    for (int i = 0; i < Count(); ++i) {
        const TDimSum* item = Items(i);
        if (item->BaseFieldType() == fieldType && AnsiSameText(item->BaseFieldName(), name)) return i;
    }
    return -1;
}

// Skips composite and range-based items, so only plain field items are found by base field name.
// This is the lookup that the Define calls and CorrectCompositeFields rely on.
TDimSum* TDimSums::FindItem(std::string_view name) const {
    for (int i = 0; i < Count(); ++i) {
        TDimSum* item = Items(i);
        if (!item->Composite() && !item->RangeBased() && AnsiSameText(item->BaseFieldName(), name))
            return item;
    }
    return nullptr;
}

// Unlike the other overload, this one includes range-based items and filters out one DimSumType
// instead.
TDimSum* TDimSums::FindItem(std::string_view name, TDimSumType notType) const {
    for (int i = 0; i < Count(); ++i) {
        TDimSum* item = Items(i);
        if (!item->Composite() && item->DimSumType() != notType && AnsiSameText(item->BaseFieldName(), name))
            return item;
    }
    return nullptr;
}

TDimSum* TDimSums::FindSummary(std::string_view name) const {
    for (int i = 0; i < Count(); ++i) {
        TDimSum* item = Items(i);
        if (item->IsSummary() && AnsiSameText(item->BaseFieldName(), name)) return item;
    }
    return nullptr;
}

// Composite dimensions are keyed by display name, because their base field name is the joined
// member list.
TDimSum* TDimSums::FindCompositeDimension(std::string_view name) const {
    for (int i = 0; i < Count(); ++i) {
        TDimSum* item = Items(i);
        if (item->IsDimension() && item->Composite() && AnsiSameText(item->DisplayName(), name)) return item;
    }
    return nullptr;
}

// Range-based dimensions are also matched by display name, since FindItem by field name skips
// them.
TDimSum* TDimSums::FindRangeBasedDimension(std::string_view name) const {
    for (int i = 0; i < Count(); ++i) {
        TDimSum* item = Items(i);
        if (item->IsDimension() && item->RangeBased() && AnsiSameText(item->DisplayName(), name)) return item;
    }
    return nullptr;
}

// Gives the boundary between typed items and undefined ones that MoveToDefined keeps, or -1 when
// every item has a type.
int TDimSums::FindFirstUndefined() const {
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->DimSumType() == TDimSumType::dsUnknown) return i;
    return -1;
}

int TDimSums::GetDimCount() const {
    int count = 0;
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->IsDimension()) ++count;
    return count;
}

int TDimSums::GetSumCount() const {
    int count = 0;
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->IsSummary()) ++count;
    return count;
}

// Keeps only the member words that still name a plain item in the map, then sets both
// ComposedFields and BaseFieldName to the rebuilt list. For example, "Year; Month; Gone" with no
// item for Gone becomes "Year; Month". If no word survives, both fields become empty. Blank lists
// are skipped untouched.
void TDimSums::CorrectCompositeFields() {
    for (int i = 0; i < Count(); ++i) {
        TDimSum* item = Items(i);
        if (!item->Composite()) continue;
        const String fields = item->ComposedFields();
        if (Trim(fields).empty()) continue;
        String kept;
        // The loop has no step of its own; ExtractWord is relied on to move pos past each word,
        // starting from the 1-based position.
        for (Integer pos = 1; pos <= static_cast<Integer>(fields.size());) {
            const String word = ExtractWord(fields, pos);
            const TDimSum* plain = FindItem(word);
            if (plain == nullptr || plain->Composite()) continue;
            kept = kept.empty() ? word : kept + "; " + word;
        }
        item->SetComposedFields(kept);
        item->SetBaseFieldName(kept);
    }
}

// ================================================================ TQuarlexOptions
TQuarlexOptions::TQuarlexOptions(TCustomQuarlex* cube) : FQuarlex(cube) {}

// A source of any other type is ignored, without calling a base Assign.
void TQuarlexOptions::Assign(const TPersistent* source) {
    const auto* options = dynamic_cast<const TQuarlexOptions*>(source);
    if (options == nullptr) return;
    FShowProgressBar = options->FShowProgressBar;
    // The value goes through the setter, so it is not copied while the cube is active.
    SetLookupHasntTheValue(options->FLookupHasntTheValue);
    FDimMemberIsNull = options->FDimMemberIsNull;
}

TPersistent* TQuarlexOptions::GetOwner() const {
    return FQuarlex;
}

void TQuarlexOptions::SetLookupHasntTheValue(TLookupHasntTheValue value) {
    // While the cube is active, the change is dropped without an error.
    if (FQuarlex != nullptr && FQuarlex->Active()) return;
    FLookupHasntTheValue = value;
}

// ================================================================ enumeration names
const std::vector<String>& FieldTypeIdents() {
    // The position of each name is its enumerator value, so the order must follow TFieldType; the
    // static_assert below ties the count to 38.
    static const std::vector<String> names = {
        "ftUnknown",    "ftString",     "ftSmallint", "ftInteger",     "ftWord",      "ftBoolean",
        "ftFloat",      "ftCurrency",   "ftBCD",      "ftDate",        "ftTime",      "ftDateTime",
        "ftBytes",      "ftVarBytes",   "ftAutoInc",  "ftBlob",        "ftMemo",      "ftGraphic",
        "ftFmtMemo",    "ftParadoxOle", "ftDBaseOle", "ftTypedBinary", "ftCursor",    "ftFixedChar",
        "ftWideString", "ftLargeint",   "ftADT",      "ftArray",       "ftReference", "ftDataSet",
        "ftOraBlob",    "ftOraClob",    "ftVariant",  "ftInterface",   "ftIDispatch", "ftGuid",
        "ftTimeStamp",  "ftFMTBcd",
    };
    return names;
}

const std::vector<String>& DimSumTypeIdents() {
    static const std::vector<String> names = {"dsUnknown", "dsDimension", "dsSummary"};
    return names;
}

const std::vector<String>& DimGroupIdents() {
    static const std::vector<String> names = {"dgRow", "dgCol", "dgPage", "dgNone"};
    return names;
}

const std::vector<String>& TotalAppearanceIdents() {
    static const std::vector<String> names = {"taFirst", "taLast", "taInvisible"};
    return names;
}

const std::vector<String>& DimSortTypeIdents() {
    static const std::vector<String> names = {"dsDatabase", "dsNameAsc", "dsNameDesc", "dsCustom"};
    return names;
}

const std::vector<String>& TransformMethodIdents() {
    static const std::vector<String> names = {"tmEqualDensity", "tmEqualRange"};
    return names;
}

const std::vector<String>& LookupHasntTheValueIdents() {
    static const std::vector<String> names = {"lvIgnoreSumValue", "lvException"};
    return names;
}

const std::vector<String>& DimMemberIsNullIdents() {
    static const std::vector<String> names = {"dnTreatAsZero", "dnIgnoreDimMember", "dnCreateEmptyMember",
                                              "dnException"};
    return names;
}

// ================================================================ published properties
namespace {

// Runs once during static initialization. The bool exists only to force the registration and is
// not read anywhere else.
const bool registered = [] {
    static_assert(FieldTypeCount == 38);
    RegisterProperties<TDimSum, TCollectionItem>([](TPropertyList<TDimSum>& p) {
        p.StringProp("BaseFieldName", &TDimSum::BaseFieldName, &TDimSum::SetBaseFieldName);
        p.EnumProp("BaseFieldType", &TDimSum::BaseFieldType, &TDimSum::SetBaseFieldType, FieldTypeIdents())
            .Default(TFieldType::ftUnknown);
        p.StringProp(
            "DisplayName", [](TDimSum& d) { return d.DisplayName(); }, &TDimSum::SetDisplayName);
        p.EnumProp("DimSumType", &TDimSum::DimSumType, &TDimSum::SetDimSumType, DimSumTypeIdents())
            .Default(TDimSumType::dsUnknown);
        // The lookup and layout properties are written only when StoreDimension allows it, so
        // these settings are not streamed for items it rejects.
        p.ComponentProp("LookupDataSet", &TDimSum::LookupDataSet, &TDimSum::SetLookupDataSet)
            .Stored(&TDimSum::StoreDimension);
        p.StringProp("ID_Field", &TDimSum::ID_Field, &TDimSum::SetID_Field).Stored(&TDimSum::StoreDimension);
        p.StringProp("Name_Field", &TDimSum::Name_Field, &TDimSum::SetName_Field).Alias();
        p.StringProp("ParentID_Field", &TDimSum::ParentID_Field, &TDimSum::SetParentID_Field)
            .Stored(&TDimSum::StoreDimension);
        p.EnumProp("DimGroup", &TDimSum::DimGroup, &TDimSum::SetDimGroup, DimGroupIdents())
            .Stored(&TDimSum::StoreDimension);
        p.EnumProp("TotalAppearance", &TDimSum::TotalAppearance, &TDimSum::SetTotalAppearance,
                   TotalAppearanceIdents())
            .Stored(&TDimSum::StoreDimension);
        // Composite is written only when true, which matches its declared default of false.
        p.BooleanProp("Composite", &TDimSum::Composite, &TDimSum::SetComposite).Default(false);
        p.StringProp("ComposedFields", &TDimSum::ComposedFields, &TDimSum::SetComposedFields);
        // The member parts are streamed only when StoreDimensionComponents allows it.
        p.ObjectProp("DimCollection", &TDimSum::DimCollection).Stored(&TDimSum::StoreDimensionComponents);
        p.StringProp("Attributes", &TDimSum::Attributes, &TDimSum::SetAttributes)
            .Stored(&TDimSum::StoreDimension);
        p.StringProp("DefaultAttribute", &TDimSum::DefaultAttribute, &TDimSum::SetDefaultAttribute)
            .Stored(&TDimSum::StoreDimension);
        p.EnumProp("SortType", &TDimSum::SortType, &TDimSum::SetSortType, DimSortTypeIdents())
            .Stored(&TDimSum::StoreDimension);
        p.BooleanProp("EnableTransformation", &TDimSum::EnableTransformation,
                      &TDimSum::SetEnableTransformation)
            .Alias();
        p.IntegerProp("SeriesMemberCount", &TDimSum::SeriesMemberCount, &TDimSum::SetSeriesMemberCount)
            .Alias();
        p.EnumProp("TransformMethod", &TDimSum::TransformMethod, &TDimSum::SetTransformMethod,
                   TransformMethodIdents())
            .Alias();
        // The range settings are written only when StoreRangeBasedDimension allows it.
        p.BooleanProp("RangeBased", &TDimSum::RangeBased, &TDimSum::SetRangeBased)
            .Stored(&TDimSum::StoreRangeBasedDimension);
        p.IntegerProp("RangeMemberCount", &TDimSum::RangeMemberCount, &TDimSum::SetRangeMemberCount)
            .Stored(&TDimSum::StoreRangeBasedDimension);
        p.EnumProp("RangeTransformMethod", &TDimSum::RangeTransformMethod, &TDimSum::SetRangeTransformMethod,
                   TransformMethodIdents())
            .Stored(&TDimSum::StoreRangeBasedDimension);
        p.StringProp("DefaultFormat", &TDimSum::DefaultFormat, &TDimSum::SetDefaultFormat);
    });
    RegisterProperties<TDimCollectionItem, TCollectionItem>([](TPropertyList<TDimCollectionItem>& p) {
        p.ComponentProp("LookupDataSet", &TDimCollectionItem::LookupDataSet,
                        &TDimCollectionItem::SetLookupDataSet);
        // With NoDefault, these part fields carry no declared default value.
        p.StringProp("ID_Field", &TDimCollectionItem::ID_Field, &TDimCollectionItem::SetID_Field).NoDefault();
        p.StringProp("Name_Field", &TDimCollectionItem::Name_Field, &TDimCollectionItem::SetName_Field)
            .NoDefault();
        p.StringProp("FormatString", &TDimCollectionItem::FormatString, &TDimCollectionItem::SetFormatString)
            .NoDefault();
        p.StringProp("FieldName", &TDimCollectionItem::FieldName, &TDimCollectionItem::SetFieldName)
            .NoDefault();
    });
    // The declared defaults are ShowProgressBar true, LookupHasntTheValue lvException and
    // DimMemberIsNull dnTreatAsZero.
    RegisterProperties<TQuarlexOptions, TPersistent>([](TPropertyList<TQuarlexOptions>& p) {
        p.BooleanProp("ShowProgressBar", &TQuarlexOptions::ShowProgressBar,
                      &TQuarlexOptions::SetShowProgressBar)
            .Default(true);
        p.EnumProp("LookupHasntTheValue", &TQuarlexOptions::LookupHasntTheValue,
                   &TQuarlexOptions::SetLookupHasntTheValue, LookupHasntTheValueIdents())
            .Default(TLookupHasntTheValue::lvException);
        p.EnumProp("DimMemberIsNull", &TQuarlexOptions::DimMemberIsNull, &TQuarlexOptions::SetDimMemberIsNull,
                   DimMemberIsNullIdents())
            .Default(TDimMemberIsNull::dnTreatAsZero);
    });
    return true;
}();

} // namespace

} // namespace kv
