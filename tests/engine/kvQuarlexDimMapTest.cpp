// The dimension map: its queries, the lookup and attribute rules, options, key fields and the
// round trip through a form file.
#include <gtest/gtest.h>

#include "engine/kvQuarlex.h"

using namespace kv;

namespace {

// A dataset that only has to exist: the map refers to lookup datasets and must let go of them
// when they are freed.
class TStubDataSet : public TDataSet {
public:
    using TDataSet::TDataSet;

protected:
    // Each override does the least the base class needs: no record buffer, no field data, a cursor
    // that is never open, and a record fetch that always reports the end.
    TRecordBuffer AllocRecordBuffer() override { return nullptr; }
    void FreeRecordBuffer(TRecordBuffer& buffer) override { buffer = nullptr; }
    TGetResult GetRecord(TRecordBuffer, TGetMode, bool) override { return TGetResult::grEOF; }
    bool GetFieldData(TField*, void*) override { return false; }
    void InternalOpen() override {}
    void InternalClose() override {}
    bool IsCursorOpen() const override { return false; }
    void InternalInitFieldDefs() override {}
    void InternalFirst() override {}
    void InternalLast() override {}
};

// A bare component that owns the cube and the lookup dataset, so they can be written and read as
// one form.
class TTestForm : public TComponent {
public:
    using TComponent::TComponent;
};

// A cube whose active flag a test can set (activation itself is not part of the map).
class TActiveQuarlex : public TQuarlex {
public:
    using TQuarlex::TQuarlex;
    // Writes the protected FActive field directly, without running activation.
    void SetActiveFlag(bool value) { FActive = value; }
};

// Runs at static initialisation, so the stub dataset and form classes are known by name before any
// test reads a form file that names them.
const bool registered = [] {
    RegisterClasses<TStubDataSet, TTestForm>();
    return true;
}();

// Adds an item to the map with the given base field, type and kind, and uses the field name as the
// display name too.
TDimSum* AddItem(TDimSums& map, const String& name, TFieldType type, TDimSumType kind) {
    TDimSum* item = map.Add();
    item->SetBaseFieldName(name);
    item->SetBaseFieldType(type);
    item->SetDisplayName(name);
    item->SetDimSumType(kind);
    return item;
}

} // namespace

TEST(DimensionMap, NewItemDefaults) {
    TQuarlex cube(nullptr);
    TDimSum* item = cube.DimensionMap()->Add();
    EXPECT_EQ(item->BaseFieldType(), TFieldType::ftUnknown);
    EXPECT_EQ(item->DimSumType(), TDimSumType::dsUnknown);
    EXPECT_EQ(item->DimGroup(), TDimGroup::dgRow);
    EXPECT_EQ(item->TotalAppearance(), TTotalAppearance::taLast);
    EXPECT_FALSE(item->RangeBased());
    EXPECT_EQ(item->RangeMemberCount(), 0);
    EXPECT_EQ(item->RangeTransformMethod(), TTransformMethod::tmEqualDensity);
    EXPECT_EQ(item->SortType(), TDimSortType::dsDatabase);
    ASSERT_NE(item->DimCollection(), nullptr);
    EXPECT_EQ(item->DimCollection()->Count(), 0);
    // The new item reaches the cube through the map, and the map's owner is the cube.
    EXPECT_EQ(item->GetQuarlex(), &cube);
    EXPECT_EQ(cube.DimensionMap()->GetOwner(), &cube);
    // The options start with the progress bar on, an exception for a missing lookup value, and
    // null members treated as zero.
    EXPECT_EQ(cube.Options()->ShowProgressBar(), true);
    EXPECT_EQ(cube.Options()->LookupHasntTheValue(), TLookupHasntTheValue::lvException);
    EXPECT_EQ(cube.Options()->DimMemberIsNull(), TDimMemberIsNull::dnTreatAsZero);
}

TEST(DimensionMap, FindQueries) {
    TQuarlex cube(nullptr);
    TDimSums& map = *cube.DimensionMap();
    // Map order: 0 Region, 1 Amount, 2 Price (range-based), 3 Year (composite, shown as Period), 4
    // Notes (undefined), 5 Year (integer).
    TDimSum* region = AddItem(map, "Region", TFieldType::ftString, TDimSumType::dsDimension);
    TDimSum* amount = AddItem(map, "Amount", TFieldType::ftFloat, TDimSumType::dsSummary);
    TDimSum* price = AddItem(map, "Price", TFieldType::ftFloat, TDimSumType::dsDimension);
    price->SetRangeBased(true);
    TDimSum* period = AddItem(map, "Year", TFieldType::ftString, TDimSumType::dsDimension);
    period->SetComposite(true);
    period->SetDisplayName("Period");
    TDimSum* undefined = AddItem(map, "Notes", TFieldType::ftMemo, TDimSumType::dsUnknown);
    AddItem(map, "Year", TFieldType::ftInteger, TDimSumType::dsDimension);

    // FindField needs both the name, matched with case ignored, and the field type.
    EXPECT_EQ(map.FindField("REGION", TFieldType::ftString), 0);
    EXPECT_EQ(map.FindField("Region", TFieldType::ftInteger), -1);
    // FindItem passes over composite and range-based items.
    EXPECT_EQ(map.FindItem("region"), region);
    EXPECT_EQ(map.FindItem("Price"), nullptr);
    // The composite Year at index 3 is passed over, so the plain Year at index 5 is found.
    EXPECT_EQ(map.FindItem("Year"), map.Items(5));
    // With a kind given, items of that kind are passed over. Amount is returned when dimensions
    // are skipped and not when summaries are. Price is returned here although the one-argument
    // form skips it.
    EXPECT_EQ(map.FindItem("Amount", TDimSumType::dsDimension), amount);
    EXPECT_EQ(map.FindItem("Amount", TDimSumType::dsSummary), nullptr);
    EXPECT_EQ(map.FindItem("Price", TDimSumType::dsSummary), price);
    EXPECT_EQ(map.FindSummary("amount"), amount);
    EXPECT_EQ(map.FindSummary("Region"), nullptr);
    // Composite dimensions are found by display name (Period), not by base field name.
    EXPECT_EQ(map.FindCompositeDimension("PERIOD"), period);
    EXPECT_EQ(map.FindCompositeDimension("Year"), nullptr);
    EXPECT_EQ(map.FindRangeBasedDimension("price"), price);
    // Notes at index 4 is the first item with no kind.
    EXPECT_EQ(map.FindFirstUndefined(), 4);
    EXPECT_EQ(undefined->Index(), 4);
    // Region, Price, the composite and the plain Year make four dimensions; Amount is the only
    // summary.
    EXPECT_EQ(map.GetDimCount(), 4);
    EXPECT_EQ(map.GetSumCount(), 1);
}

TEST(DimensionMap, DefaultAttributeGoesInFrontOfAttributes) {
    TQuarlex cube(nullptr);
    TDimSum* item = cube.DimensionMap()->Add();
    item->SetAttributes("City; Region");
    // A default attribute not yet in the list is put in front of it, and Name_Field gives back the
    // same name.
    item->SetDefaultAttribute("Name");
    EXPECT_EQ(item->Attributes(), "Name; City; Region");
    EXPECT_EQ(item->Name_Field(), "Name");
    // A default already in the list leaves the list's order alone.
    item->SetDefaultAttribute("City");
    EXPECT_EQ(item->Attributes(), "Name; City; Region");
    EXPECT_EQ(item->DefaultAttribute(), "City");

    TDimSum* other = cube.DimensionMap()->Add();
    // Setting Name_Field on an item without attributes makes that name both the attribute list and
    // the default.
    other->SetName_Field("Caption");
    EXPECT_EQ(other->Attributes(), "Caption");
    EXPECT_EQ(other->DefaultAttribute(), "Caption");
}

TEST(DimensionMap, ClearingALookupClearsItsFieldNames) {
    TQuarlex cube(nullptr);
    TStubDataSet lookup(nullptr);
    TDimSum* item = AddItem(*cube.DimensionMap(), "Region", TFieldType::ftInteger, TDimSumType::dsDimension);
    item->SetLookupDataSet(&lookup);
    item->SetID_Field("ID");
    item->SetParentID_Field("ParentID");
    item->SetDefaultAttribute("Name");
    item->SetAttributes("Name; City");
    TDimCollectionItem* part = item->DimCollection()->Add();
    part->SetLookupDataSet(&lookup);
    part->SetID_Field("ID");
    part->SetName_Field("Name");
    part->SetFieldName("Region");

    // Setting the same dataset again changes nothing.
    item->SetLookupDataSet(&lookup);
    EXPECT_EQ(item->ID_Field(), "ID");

    // Removing the lookup clears every field name that referred to it: the ID, parent ID, default
    // attribute and attributes.
    item->SetLookupDataSet(nullptr);
    EXPECT_EQ(item->ID_Field(), "");
    EXPECT_EQ(item->ParentID_Field(), "");
    EXPECT_EQ(item->DefaultAttribute(), "");
    EXPECT_EQ(item->Attributes(), "");
    // For a part, the ID and name fields are cleared, but FieldName stays.
    part->SetLookupDataSet(nullptr);
    EXPECT_EQ(part->ID_Field(), "");
    EXPECT_EQ(part->Name_Field(), "");
    EXPECT_EQ(part->FieldName(), "Region");
}

TEST(DimensionMap, FreedLookupLeavesNoReference) {
    TQuarlex cube(nullptr);
    auto lookup = std::make_unique<TStubDataSet>(nullptr);
    TStubDataSet other(nullptr);
    TDimSum* item = AddItem(*cube.DimensionMap(), "Region", TFieldType::ftInteger, TDimSumType::dsDimension);
    item->SetLookupDataSet(lookup.get());
    item->SetID_Field("ID");
    TDimSum* composite =
        AddItem(*cube.DimensionMap(), "Year", TFieldType::ftString, TDimSumType::dsDimension);
    composite->SetComposite(true);
    TDimCollectionItem* part = composite->DimCollection()->Add();
    part->SetLookupDataSet(lookup.get());
    part->SetID_Field("ID");
    part->SetName_Field("Name");
    TDimCollectionItem* kept = composite->DimCollection()->Add();
    kept->SetLookupDataSet(&other);
    kept->SetID_Field("Key");

    // Destroying the dataset clears each reference to it, in the item and in the composite's part,
    // together with their lookup field names. The part pointing at another dataset keeps its
    // settings.
    lookup.reset();
    EXPECT_EQ(item->LookupDataSet(), nullptr);
    EXPECT_EQ(item->ID_Field(), "");
    EXPECT_EQ(part->LookupDataSet(), nullptr);
    EXPECT_EQ(part->ID_Field(), "");
    EXPECT_EQ(part->Name_Field(), "");
    EXPECT_EQ(kept->LookupDataSet(), &other);
    EXPECT_EQ(kept->ID_Field(), "Key");
}

TEST(DimensionMap, CorrectCompositeFieldsKeepsKnownPlainFields) {
    TQuarlex cube(nullptr);
    TDimSums& map = *cube.DimensionMap();
    // Year and Month are plain items of unknown kind; they still count as known fields for the
    // composite.
    AddItem(map, "Year", TFieldType::ftInteger, TDimSumType::dsUnknown);
    AddItem(map, "Month", TFieldType::ftInteger, TDimSumType::dsUnknown);
    TDimSum* composite = AddItem(map, "", TFieldType::ftString, TDimSumType::dsDimension);
    composite->SetComposite(true);
    // "Missing" names no item, and the list is written with uneven spacing.
    composite->SetComposedFields("Year; Missing;Month");
    TDimSum* blank = AddItem(map, "", TFieldType::ftString, TDimSumType::dsDimension);
    blank->SetComposite(true);
    blank->SetComposedFields("  ");

    // Unknown names are dropped and the rest are joined with "; ". The corrected list also becomes
    // the base field name.
    map.CorrectCompositeFields();
    EXPECT_EQ(composite->ComposedFields(), "Year; Month");
    EXPECT_EQ(composite->BaseFieldName(), "Year; Month");
    // A list of blanks is left as it is, while the base field name becomes empty.
    EXPECT_EQ(blank->ComposedFields(), "  ");
    EXPECT_EQ(blank->BaseFieldName(), "");
}

TEST(DimensionMap, MoveToDefinedKeepsDefinedItemsAhead) {
    TQuarlex cube(nullptr);
    TDimSums& map = *cube.DimensionMap();
    // Start order is A, B, C; A is a dimension, while B and C are undefined.
    TDimSum* a = AddItem(map, "A", TFieldType::ftInteger, TDimSumType::dsDimension);
    TDimSum* b = AddItem(map, "B", TFieldType::ftInteger, TDimSumType::dsUnknown);
    TDimSum* c = AddItem(map, "C", TFieldType::ftInteger, TDimSumType::dsUnknown);

    // A defined item behind an undefined one moves in front of it.
    c->SetDimSumType(TDimSumType::dsSummary);
    // C moves in front of B, the first undefined item, giving the order A, C, B.
    c->MoveToDefined();
    EXPECT_EQ(c->Index(), 1);
    EXPECT_EQ(b->Index(), 2);
    // An item already ahead of every undefined item stays where it is.
    a->SetDimSumType(TDimSumType::dsSummary);
    // A stands at index 0, ahead of B, so it does not move.
    a->MoveToDefined();
    EXPECT_EQ(a->Index(), 0);
    EXPECT_EQ(map.FindFirstUndefined(), 2);
    // With no undefined item left it goes last; a negative index means the last position too.
    b->SetDimSumType(TDimSumType::dsDimension);
    // With no undefined item left, A goes to the end, giving the order C, B, A.
    a->MoveToDefined();
    EXPECT_EQ(a->Index(), 2);
    // MoveTo(-1) moves B from index 1 to the end, giving C, A, B.
    b->MoveTo(-1);
    EXPECT_EQ(b->Index(), 2);
}

TEST(DimensionMap, AssignCopiesEverythingButTheParts) {
    TQuarlex cube(nullptr);
    TStubDataSet lookup(nullptr);
    TDimSums& map = *cube.DimensionMap();
    TDimSum* source = AddItem(map, "Region", TFieldType::ftWideString, TDimSumType::dsDimension);
    source->SetLookupDataSet(&lookup);
    source->SetID_Field("ID");
    source->SetParentID_Field("Parent");
    source->SetAttributes("Name; City");
    source->SetDefaultAttribute("City");
    source->SetDimGroup(TDimGroup::dgPage);
    source->SetTotalAppearance(TTotalAppearance::taInvisible);
    source->SetComposite(true);
    source->SetComposedFields("A; B");
    source->SetRangeBased(true);
    source->SetRangeMemberCount(7);
    source->SetRangeTransformMethod(TTransformMethod::tmEqualRange);
    source->SetSortType(TDimSortType::dsNameDesc);
    source->SetDefaultFormat("0.00");
    source->DimCollection()->Add()->SetFieldName("A");

    TDimSum* target = map.Add();
    // The target's old attribute list is replaced by the source's.
    target->SetAttributes("Old");
    // Every setting is copied, the lookup dataset included, but the part collection is not: the
    // target has none although the source has one part.
    target->Assign(source);
    EXPECT_EQ(target->BaseFieldName(), "Region");
    EXPECT_EQ(target->BaseFieldType(), TFieldType::ftWideString);
    EXPECT_EQ(target->DisplayName(), "Region");
    EXPECT_EQ(target->DimSumType(), TDimSumType::dsDimension);
    EXPECT_EQ(target->LookupDataSet(), &lookup);
    EXPECT_EQ(target->ID_Field(), "ID");
    EXPECT_EQ(target->ParentID_Field(), "Parent");
    EXPECT_EQ(target->Attributes(), "Name; City");
    EXPECT_EQ(target->DefaultAttribute(), "City");
    EXPECT_EQ(target->DimGroup(), TDimGroup::dgPage);
    EXPECT_EQ(target->TotalAppearance(), TTotalAppearance::taInvisible);
    EXPECT_TRUE(target->Composite());
    EXPECT_EQ(target->ComposedFields(), "A; B");
    EXPECT_TRUE(target->RangeBased());
    EXPECT_EQ(target->RangeMemberCount(), 7);
    EXPECT_EQ(target->RangeTransformMethod(), TTransformMethod::tmEqualRange);
    EXPECT_EQ(target->SortType(), TDimSortType::dsNameDesc);
    EXPECT_EQ(target->DefaultFormat(), "0.00");
    EXPECT_EQ(target->DimCollection()->Count(), 0);

    TQuarlexOptions options(nullptr);
    // Assigning an object that is not a map item raises EConvertError.
    EXPECT_THROW(target->Assign(&options), EConvertError);
}

TEST(DimensionMap, OptionsAssignAndTheActiveCube) {
    TActiveQuarlex cube(nullptr);
    TQuarlexOptions source(nullptr);
    source.SetShowProgressBar(false);
    source.SetLookupHasntTheValue(TLookupHasntTheValue::lvIgnoreSumValue);
    source.SetDimMemberIsNull(TDimMemberIsNull::dnCreateEmptyMember);

    cube.SetActiveFlag(true);
    // While the cube is active, SetOptions copies the progress bar and null-member settings but
    // keeps the missing-lookup policy.
    cube.SetOptions(&source);
    EXPECT_FALSE(cube.Options()->ShowProgressBar());
    EXPECT_EQ(cube.Options()->DimMemberIsNull(), TDimMemberIsNull::dnCreateEmptyMember);
    // The missing-lookup policy of an active cube stays as it is.
    EXPECT_EQ(cube.Options()->LookupHasntTheValue(), TLookupHasntTheValue::lvException);

    cube.SetActiveFlag(false);
    // Once the cube is inactive, the missing-lookup policy is taken too.
    cube.SetOptions(&source);
    EXPECT_EQ(cube.Options()->LookupHasntTheValue(), TLookupHasntTheValue::lvIgnoreSumValue);

    // Anything else is not taken.
    TQuarlexOptions unchanged(nullptr);
    // Assigning something that is not options neither raises an error nor changes any setting.
    unchanged.Assign(cube.DimensionMap());
    EXPECT_TRUE(unchanged.ShowProgressBar());
}

TEST(DimensionMap, KeyFieldTypes) {
    TQuarlex cube(nullptr);
    TDimSums& map = *cube.DimensionMap();
    AddItem(map, "OrderID", TFieldType::ftInteger, TDimSumType::dsUnknown);
    AddItem(map, "Customer", TFieldType::ftString, TDimSumType::dsDimension);
    AddItem(map, "Big", TFieldType::ftLargeint, TDimSumType::dsUnknown);

    // Names are stored as given, including the unknown Missing and the lowercase customer, and
    // joined with "; ".
    cube.DefineKeyFields({"OrderID", "Missing", "customer", "Big"});
    EXPECT_EQ(cube.KeyFields(), "OrderID; Missing; customer; Big");
    // There is one type byte per key field, in key order, taken from the map item of that name
    // with case ignored. Missing has no item and gets ftUnknown.
    ASSERT_EQ(cube.KeyFieldTypes().size(), 4u);
    EXPECT_EQ(cube.KeyFieldTypes(), String("\x03\x00\x01\x19", 4));
    EXPECT_EQ(cube.KeyFieldType(0), TFieldType::ftInteger);
    EXPECT_EQ(cube.KeyFieldType(1), TFieldType::ftUnknown);
    EXPECT_EQ(cube.KeyFieldType(3), TFieldType::ftLargeint);

    // An edited form whose types string is shorter than the key fields, or holds a code that is
    // no field type: the missing and unknown ones count as ftUnknown.
    cube.SetKeyFieldTypes(String("\x03\xF0", 2));
    EXPECT_EQ(cube.KeyFieldType(0), TFieldType::ftInteger);
    EXPECT_EQ(cube.KeyFieldType(1), TFieldType::ftUnknown);
    EXPECT_EQ(cube.KeyFieldType(2), TFieldType::ftUnknown);
    // A negative position also gives ftUnknown instead of raising.
    EXPECT_EQ(cube.KeyFieldType(-1), TFieldType::ftUnknown);

    // An empty key list clears the types as well.
    cube.DefineKeyFields({});
    EXPECT_EQ(cube.KeyFields(), "");
    EXPECT_EQ(cube.KeyFieldTypes(), "");
}

namespace {

// A form with a cube whose map holds every kind of item, and its lookup dataset.
std::unique_ptr<TTestForm> MakeForm() {
    // The form owns the lookup dataset and the cube, so both are written with it and found by name
    // on reading.
    auto form = std::make_unique<TTestForm>(nullptr);
    form->SetName("Form1");
    auto* lookup = new TStubDataSet(form.get());
    lookup->SetName("Lookup1");
    auto* cube = new TQuarlex(form.get());
    cube->SetName("Quarlex1");
    cube->Options()->SetShowProgressBar(false);
    cube->Options()->SetDimMemberIsNull(TDimMemberIsNull::dnException);
    TDimSums& map = *cube->DimensionMap();

    TDimSum* region = AddItem(map, "Region", TFieldType::ftInteger, TDimSumType::dsDimension);
    region->SetDisplayName("Sales region");
    region->SetLookupDataSet(lookup);
    region->SetID_Field("ID");
    region->SetParentID_Field("ParentID");
    region->SetAttributes("City; Region");
    region->SetDefaultAttribute("Region");
    region->SetDimGroup(TDimGroup::dgCol);
    region->SetTotalAppearance(TTotalAppearance::taFirst);
    region->SetSortType(TDimSortType::dsNameAsc);

    TDimSum* amount = AddItem(map, "Amount", TFieldType::ftFloat, TDimSumType::dsSummary);
    amount->SetDefaultFormat("#,##0.00");

    // Plain Year and Month items for the composite Period to refer to.
    AddItem(map, "Year", TFieldType::ftInteger, TDimSumType::dsUnknown);
    AddItem(map, "Month", TFieldType::ftInteger, TDimSumType::dsUnknown);
    TDimSum* period = AddItem(map, "Year; Month", TFieldType::ftString, TDimSumType::dsDimension);
    period->SetDisplayName("Period");
    period->SetComposite(true);
    period->SetComposedFields("Year; Month");
    period->SetDimGroup(TDimGroup::dgPage);
    // Only the first part has a lookup and a format; the second part names just its field.
    TDimCollectionItem* year = period->DimCollection()->Add();
    year->SetFieldName("Year");
    year->SetLookupDataSet(lookup);
    year->SetID_Field("YearID");
    year->SetName_Field("YearName");
    year->SetFormatString("0000");
    period->DimCollection()->Add()->SetFieldName("Month");

    TDimSum* price = AddItem(map, "Price", TFieldType::ftCurrency, TDimSumType::dsDimension);
    price->SetRangeBased(true);
    price->SetRangeMemberCount(10);
    price->SetRangeTransformMethod(TTransformMethod::tmEqualRange);

    // Settings of an undefined item that only dimensions store.
    TDimSum* notes = AddItem(map, "Notes", TFieldType::ftMemo, TDimSumType::dsUnknown);
    // Neither value is stored for an undefined item, so the copy reads back an empty ID field and
    // the default group dgRow.
    notes->SetID_Field("Dropped");
    notes->SetDimGroup(TDimGroup::dgNone);

    // OrderID has no map item and Region is an integer, which gives the two-byte types string
    // checked after reading.
    cube->DefineKeyFields({"OrderID", "Region"});
    return form;
}

} // namespace

TEST(DimensionMapForm, RoundTrip) {
    auto form = MakeForm();
    // ComponentToString writes the form as text, and the checks below search that text.
    const String text = ComponentToString(form.get());
    // Old names and the settings an item does not store stay out of the file.
    for (const char* absent :
         {"EnableTransformation", "SeriesMemberCount", " TransformMethod =", "Dropped", "dgNone"})
        EXPECT_EQ(text.find(absent), String::npos) << absent;
    // The key field types are written as character codes, one per key.
    EXPECT_NE(text.find("KeyFieldTypes = #0#3"), String::npos) << text;

    TTestForm copy(nullptr);
    // Reading into a fresh form recreates the cube and the dataset by their registered class names
    // and links the lookups by component name.
    StringToComponent(text, &copy);
    auto* cube = dynamic_cast<TQuarlex*>(copy.FindComponent("Quarlex1"));
    auto* lookup = dynamic_cast<TDataSet*>(copy.FindComponent("Lookup1"));
    ASSERT_NE(cube, nullptr);
    ASSERT_NE(lookup, nullptr);
    TDimSums& map = *cube->DimensionMap();
    // All seven items come back, undefined ones included.
    ASSERT_EQ(map.Count(), 7);

    EXPECT_FALSE(cube->Options()->ShowProgressBar());
    EXPECT_EQ(cube->Options()->DimMemberIsNull(), TDimMemberIsNull::dnException);
    EXPECT_EQ(cube->KeyFields(), "OrderID; Region");
    EXPECT_EQ(cube->KeyFieldTypes(), String("\x00\x03", 2));

    const TDimSum* region = map.Items(0);
    EXPECT_EQ(region->BaseFieldName(), "Region");
    EXPECT_EQ(region->BaseFieldType(), TFieldType::ftInteger);
    EXPECT_EQ(region->DisplayName(), "Sales region");
    EXPECT_EQ(region->LookupDataSet(), lookup);
    EXPECT_EQ(region->ID_Field(), "ID");
    EXPECT_EQ(region->ParentID_Field(), "ParentID");
    EXPECT_EQ(region->Attributes(), "City; Region");
    EXPECT_EQ(region->DefaultAttribute(), "Region");
    EXPECT_EQ(region->DimGroup(), TDimGroup::dgCol);
    EXPECT_EQ(region->TotalAppearance(), TTotalAppearance::taFirst);
    EXPECT_EQ(region->SortType(), TDimSortType::dsNameAsc);

    EXPECT_EQ(map.Items(1)->DimSumType(), TDimSumType::dsSummary);
    EXPECT_EQ(map.Items(1)->DefaultFormat(), "#,##0.00");

    const TDimSum* period = map.Items(4);
    EXPECT_TRUE(period->Composite());
    EXPECT_EQ(period->ComposedFields(), "Year; Month");
    EXPECT_EQ(period->DimGroup(), TDimGroup::dgPage);
    ASSERT_EQ(period->DimCollection()->Count(), 2);
    const TDimCollectionItem* year = period->DimCollection()->Items(0);
    EXPECT_EQ(year->FieldName(), "Year");
    EXPECT_EQ(year->LookupDataSet(), lookup);
    EXPECT_EQ(year->ID_Field(), "YearID");
    EXPECT_EQ(year->Name_Field(), "YearName");
    EXPECT_EQ(year->FormatString(), "0000");
    EXPECT_EQ(period->DimCollection()->Items(1)->FieldName(), "Month");
    // The part collection of the read copy reaches back to the cube that was read with it.
    EXPECT_EQ(period->DimCollection()->GetQuarlex(), cube);

    const TDimSum* price = map.Items(5);
    EXPECT_TRUE(price->RangeBased());
    EXPECT_EQ(price->RangeMemberCount(), 10);
    EXPECT_EQ(price->RangeTransformMethod(), TTransformMethod::tmEqualRange);

    const TDimSum* notes = map.Items(6);
    EXPECT_EQ(notes->ID_Field(), "");
    EXPECT_EQ(notes->DimGroup(), TDimGroup::dgRow);

    // Written again, the copy gives the same file.
    EXPECT_EQ(ComponentToString(&copy), text);

    // The lookups read from the file are watched like the ones set in code.
    delete lookup;
    // The lookup was owned by the copy form. Deleting it clears the references and lookup field
    // names of both the item and the part.
    EXPECT_EQ(region->LookupDataSet(), nullptr);
    EXPECT_EQ(region->ID_Field(), "");
    EXPECT_EQ(year->LookupDataSet(), nullptr);
    EXPECT_EQ(year->Name_Field(), "");
}

TEST(DimensionMapForm, OldFormWithAliases) {
    // An old form that uses earlier property names for the range settings and Name_Field, with the
    // key field types given as one character code.
    const String text = "object Quarlex1: TQuarlex\n"
                        "  DimensionMap = <\n"
                        "    item\n"
                        "      BaseFieldName = 'Price'\n"
                        "      BaseFieldType = ftFloat\n"
                        "      DimSumType = dsDimension\n"
                        "      Name_Field = 'Caption'\n"
                        "      DimGroup = dgRow\n"
                        "      TotalAppearance = taLast\n"
                        "      Composite = False\n"
                        "      SortType = dsDatabase\n"
                        "      EnableTransformation = True\n"
                        "      SeriesMemberCount = 10\n"
                        "      TransformMethod = tmEqualRange\n"
                        "    end>\n"
                        "  KeyFields = 'Price'\n"
                        "  KeyFieldTypes = #6\n"
                        "end\n";
    // With no owner form given, StringToComponent creates and returns the cube itself, which the
    // unique_ptr then owns.
    std::unique_ptr<TComponent> component(StringToComponent(text));
    auto* cube = dynamic_cast<TQuarlex*>(component.get());
    ASSERT_NE(cube, nullptr);
    const TDimSum* item = cube->DimensionMap()->Items(0);
    EXPECT_TRUE(item->RangeBased());
    EXPECT_EQ(item->RangeMemberCount(), 10);
    EXPECT_EQ(item->RangeTransformMethod(), TTransformMethod::tmEqualRange);
    // The old Name_Field value becomes both the default attribute and the whole attribute list.
    EXPECT_EQ(item->DefaultAttribute(), "Caption");
    EXPECT_EQ(item->Attributes(), "Caption");
    EXPECT_EQ(cube->KeyFieldType(0), TFieldType::ftFloat);

    // Written again, the form uses the current property names in place of the old ones.
    const String written = ComponentToString(cube);
    for (const char* old : {"EnableTransformation", "SeriesMemberCount", " TransformMethod =", "Name_Field"})
        EXPECT_EQ(written.find(old), String::npos) << old;
    for (const char* now : {"RangeBased = True", "RangeMemberCount = 10",
                            "RangeTransformMethod = tmEqualRange", "DefaultAttribute = 'Caption'"})
        EXPECT_NE(written.find(now), String::npos) << now << "\n" << written;
}

TEST(DimensionMapForm, KeyFieldTypesAreRecomputedWhenEmptyAndLeftOutWithoutKeys) {
    TQuarlex cube(nullptr);
    cube.SetName("Quarlex1");
    AddItem(*cube.DimensionMap(), "ID", TFieldType::ftAutoInc, TDimSumType::dsUnknown);
    // Without key fields, neither KeyFields nor KeyFieldTypes is written.
    EXPECT_EQ(ComponentToString(&cube).find("KeyField"), String::npos);

    // Key fields are set without types, and the types are filled in from the map when the cube is
    // written: the autoincrement ID gives the code checked below.
    cube.SetKeyFields("ID");
    const String text = ComponentToString(&cube);
    EXPECT_NE(text.find("KeyFieldTypes = #14"), String::npos) << text;
}
