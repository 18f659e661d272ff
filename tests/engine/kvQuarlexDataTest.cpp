// The cube data objects: the fact table's layout and cursor, member lookups by ID, and the
// records the objects write into the tagged stream.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/kvArrays2.h"
#include "engine/kvQuarlex.h"
#include "ArrayLiterals.h"

using namespace kv;

namespace {

// Writes the object into a fresh string stream and returns the raw bytes, so a test can compare
// their length with StreamSize or read them back into another object.
template <typename T> String Bytes(const T& object) {
    TStringStream stream;
    object.WriteStream(stream);
    return stream.DataString();
}

// Reads the bytes into the object and checks that it consumed all of them.
template <typename T> void ReadBytes(T& object, const String& bytes) {
    TStringStream stream(bytes);
    object.ReadStream(stream);
    EXPECT_EQ(stream.Position(), static_cast<Int64>(bytes.size()));
}

// Copies the items into a vector so whole arrays can be compared in one EXPECT. The null check in
// the loop condition turns a missing array into an empty vector instead of a crash.
std::vector<Integer> Values(const TIntegerArray* array) {
    std::vector<Integer> values;
    for (Integer i = 0; array != nullptr && i < array->Count(); ++i)
        values.push_back(array->GetItem(i));
    return values;
}

// Does the same for string arrays: a null array gives an empty vector.
std::vector<String> Values(const TStringArray* array) {
    std::vector<String> values;
    for (Integer i = 0; array != nullptr && i < array->Count(); ++i)
        values.push_back(array->GetItem(i));
    return values;
}

} // namespace

// ================================================================ fact table
TEST(FactTable, PackedLayout) {
    // Each record has three dimension slots and two summary slots. 3 × 4 bytes of Integer plus 2 ×
    // 8 bytes of double give the 28 bytes checked next, with no padding between them.
    TFactTable facts(3, 2);
    EXPECT_EQ(facts.RecordSize(), 28);
    EXPECT_EQ(facts.ItemSize(), 28);
    for (int i = 0; i < 6; ++i)
        facts.NewRecord();
    facts.SetSum(5, 1, 2.5);
    facts.SetDim(5, 2, -7);
    facts.SetCurIndex(4);
    facts.SetCurSum(0, 1.25);
    facts.SetCurDim(0, 42);

    // Dimensions come first and summaries after them, so dimension d sits at offset 4·d and
    // summary s at 12 + 8·s. Summary 1 of record 5 is at 5·28 + 20, and dimension 2 is at 5·28 +
    // 8.
    const Byte* record5 = static_cast<const Byte*>(facts.Data()) + 5 * 28;
    double sum;
    std::memcpy(&sum, record5 + 20, 8);
    EXPECT_EQ(sum, 2.5);
    Integer dim;
    std::memcpy(&dim, record5 + 8, 4);
    EXPECT_EQ(dim, -7);
    // SetCurIndex(4) made record 4 current. SetCurSum(0) therefore wrote offset 12 of record 4,
    // and SetCurDim(0) wrote offset 0, which GetDim(4, 0) reads back.
    const Byte* record4 = static_cast<const Byte*>(facts.Data()) + 4 * 28;
    std::memcpy(&sum, record4 + 12, 8);
    EXPECT_EQ(sum, 1.25);
    EXPECT_EQ(facts.GetDim(4, 0), 42);
    EXPECT_EQ(facts.GetCurDim(0), 42);
    EXPECT_EQ(facts.GetCurSum(0), 1.25);

    // Six records give valid rows 0 to 5. Row 6, dimension 3 of 3, summary 2 of 2 and row −1 each
    // lie just outside a range and must raise EArrayError.
    EXPECT_THROW(facts.GetDim(6, 0), EArrayError);
    EXPECT_THROW(facts.GetDim(0, 3), EArrayError);
    EXPECT_THROW(facts.SetSum(0, 2, 1.0), EArrayError);
    EXPECT_THROW(facts.GetSum(-1, 0), EArrayError);
}

TEST(FactTable, CursorAndNewRecordsStartFromZero) {
    TFactTable facts(1, 1);
    // On an empty table First leaves the cursor where Eof is already true.
    facts.First();
    EXPECT_TRUE(facts.Eof());
    for (int i = 0; i < 3; ++i) {
        // NewRecord appends a record and moves the cursor onto it, which is why CurIndex equals
        // the loop counter.
        facts.NewRecord();
        EXPECT_FALSE(facts.Eof());
        EXPECT_EQ(facts.CurIndex(), i);
        facts.SetCurDim(0, i + 1);
        facts.SetCurSum(0, 9.5);
    }
    // Walks the records with First and Next; dimensions 1, 2 and 3 add up to 6.
    Integer seen = 0;
    for (facts.First(); !facts.Eof(); facts.Next())
        seen += facts.GetCurDim(0);
    EXPECT_EQ(seen, 6);
    // Index 3 equals Count, the Eof position, and reading through the cursor there is out of
    // range.
    facts.SetCurIndex(3);
    EXPECT_TRUE(facts.Eof());
    EXPECT_THROW(facts.GetCurDim(0), EArrayError);

    // Emptied by a smaller count, the slots keep their bytes; a new record is still all zeros.
    facts.SetCount(0);
    // The slot reused after SetCount(0) held dimension 1 and sum 9.5 before, so these zeros show
    // that NewRecord clears the record it hands out.
    facts.NewRecord();
    EXPECT_EQ(facts.GetCurDim(0), 0);
    EXPECT_EQ(facts.GetCurSum(0), 0.0);
    // Clear is checked as well as SetCount(0), so both ways of emptying the table give a zeroed
    // new record.
    facts.Clear();
    facts.NewRecord();
    EXPECT_EQ(facts.GetCurSum(0), 0.0);
}

TEST(FactTable, StreamRoundTripAndChecks) {
    TFactTable facts(3, 2);
    // Record r gets dimensions r·10, r·10+1 and r·10+2, and sums r+0.5 and −r. Record 2 therefore
    // has summary 0 equal to 2.5, as checked below.
    for (Integer r = 0; r < 3; ++r) {
        facts.NewRecord();
        for (Integer d = 0; d < 3; ++d)
            facts.SetCurDim(d, r * 10 + d);
        facts.SetCurSum(0, r + 0.5);
        facts.SetCurSum(1, -r);
    }
    const String bytes = Bytes(facts);
    // StreamSize must predict the written length exactly, byte for byte.
    EXPECT_EQ(Integer(bytes.size()), facts.StreamSize());

    // The copy has the same layout of 3 dimensions and 2 summaries, so its 28-byte records match
    // the written ones.
    TFactTable copy(3, 2);
    ReadBytes(copy, bytes);
    ASSERT_EQ(copy.Count(), 3);
    // Compares the whole record area byte for byte: 3 records of 28 bytes each.
    EXPECT_EQ(std::memcmp(copy.Data(), facts.Data(), 3 * 28), 0);
    // After reading, the cursor stands on the first record, not at Eof.
    EXPECT_EQ(copy.CurIndex(), 0);
    EXPECT_FALSE(copy.Eof());
    EXPECT_EQ(copy.GetSum(2, 0), 2.5);

    // The counts must describe the records: 4 dimensions and 2 summaries are not 28 bytes.
    String damaged = bytes;
    const String dimCount("\x05\x0F\x04\x03", 4);
    // rfind takes the last occurrence of the byte sequence, the one the test treats as holding the
    // counts. Its fourth byte is then overwritten with 4.
    const size_t at = damaged.rfind(dimCount);
    ASSERT_NE(at, String::npos);
    damaged[at + 3] = 4;
    TFactTable rejected(3, 2);
    TStringStream stream(damaged);
    EXPECT_THROW(rejected.ReadStream(stream), kv::EStreamError);

    // Records of another size are refused too.
    TFactTable other(2, 3);
    TStringStream stream2(bytes);
    EXPECT_THROW(other.ReadStream(stream2), kv::EStreamError);

    // An empty table writes nothing.
    TFactTable empty(3, 2);
    // With no records, StreamSize is 0 and WriteStream emits no bytes at all.
    EXPECT_EQ(empty.StreamSize(), 0);
    EXPECT_EQ(Bytes(empty), "");
}

// ================================================================ dimensions
TEST(Dimension, FindIndexByID) {
    // Member IDs 30, 10 and 20 are added out of order. GetMemberID(0) returning 10 below shows the
    // list keeps them sorted as 10, 20, 30.
    TDimension integers;
    for (Integer id : {30, 10, 20})
        integers.MemberIDs()->Add(id);
    EXPECT_EQ(integers.MemberCount(), 3);
    // 20 sits at index 1 of the sorted list. The string "30" is matched as the integer 30 at index
    // 2, and 25, which is absent, gives −1.
    EXPECT_EQ(integers.FindIndexByID(Variant(20)), 1);
    EXPECT_EQ(integers.FindIndexByID(Variant("30")), 2);
    EXPECT_EQ(integers.FindIndexByID(Variant(25)), -1);
    EXPECT_EQ(integers.GetMemberID(0).AsInteger(), 10);
    // Index 3 is one past the three members.
    EXPECT_THROW(integers.GetMemberID(3), EArrayError);

    // Keys of a dimension without lookup stay in the order members were met, unsorted.
    integers.MemberIDs()->SetSorted(false);
    // With sorting switched off, PutItem can place 99 at index 0 ahead of 20 and 30, and the
    // lookup still finds it there.
    integers.MemberIDs()->PutItem(0, 99);
    EXPECT_EQ(integers.FindIndexByID(Variant(99)), 0);

    TDimension strings;
    strings.SetHasStringKeys(true);
    strings.SetStringKeys(Strings({"Paris", "Berlin", ". "}, true));
    EXPECT_EQ(strings.MemberCount(), 3);
    // The key text compares as the sorted list compares: case does not count.
    EXPECT_EQ(strings.FindIndexByID(Variant("PARIS")), strings.StringKeys()->IndexOf("Paris"));
    EXPECT_GE(strings.FindIndexByID(Variant("berlin")), 0);
    EXPECT_EQ(strings.FindIndexByID(Variant("Rome")), -1);
    // For a string-keyed dimension GetMemberID returns the key text, so the index found for
    // "Berlin" maps back to "Berlin".
    EXPECT_EQ(strings.GetMemberID(strings.FindIndexByID(Variant("Berlin"))).AsString(), "Berlin");

    // This key list is built without the second argument and keeps "b" before "A". "a" still
    // matches "A" at index 1, with case ignored.
    strings.SetStringKeys(Strings({"b", "A"}));
    EXPECT_EQ(strings.FindIndexByID(Variant("a")), 1);

    // The flag without a key list falls back to the member IDs.
    TDimension flagOnly;
    flagOnly.SetHasStringKeys(true);
    flagOnly.MemberIDs()->Add(4);
    EXPECT_EQ(flagOnly.FindIndexByID(Variant(4)), 0);
}

TEST(Dimension, CaptionsAndParents) {
    TDimension dimension;
    auto attributes = std::make_unique<TAttributeList>();
    attributes->AddCaptions("Region", Strings({"North", "South"}));
    attributes->AddCaptions("City", Strings({"Oslo", "Rome"}));
    // A second list under the same name replaces the first.
    attributes->AddCaptions("city", Strings({"Bergen", "Milan"}));
    // Two lists remain, not three, and "City" comes first, ahead of "Region", which was added
    // earlier.
    ASSERT_EQ(attributes->Count(), 2);
    EXPECT_EQ(attributes->GetItem(0), "City");
    dimension.SetAttributeList(std::move(attributes));

    // The name is matched with case ignored, and the captions found are the replacing list, whose
    // second entry is "Milan".
    dimension.UpdateCurrentCaptions("CITY");
    ASSERT_NE(dimension.CurrentCaptions(), nullptr);
    EXPECT_EQ(dimension.CurrentCaptions()->GetItem(1), "Milan");
    // A name with no list leaves no current captions.
    dimension.UpdateCurrentCaptions("Country");
    EXPECT_EQ(dimension.CurrentCaptions(), nullptr);
    dimension.UpdateCurrentCaptions("Region");
    // Dropping the attribute list also drops the current captions taken from it.
    dimension.SetAttributeList(nullptr);
    EXPECT_EQ(dimension.CurrentCaptions(), nullptr);

    dimension.MemberIDs()->Add(1);
    dimension.MemberIDs()->Add(2);
    dimension.MemberIDs()->Add(3);
    // Member 1 names member 0 as its parent, and member 0 has none (−1). Member 2 names index 7,
    // beyond the three members; this marks nothing and raises no error.
    dimension.SetParentIndexes(Ints({-1, 0, 7}));
    // The flags are derived from the parent indexes only on this call. The result is 1 for member
    // 0 and 0 for the others.
    dimension.RebuildIsParentFlags();
    EXPECT_EQ(Values(dimension.IsParentFlags()), (std::vector<Integer>{1, 0, 0}));
    // IsParent reports false while HasParentChild is off, even though the flag for member 0 is
    // set.
    EXPECT_FALSE(dimension.IsParent(0));
    dimension.SetHasParentChild(true);
    EXPECT_TRUE(dimension.IsParent(0));
    EXPECT_FALSE(dimension.IsParent(1));
}

TEST(Dimension, StreamRoundTrip) {
    TDimension dimension;
    dimension.SetID(3);
    dimension.SetFieldName("Region");
    dimension.SetDisplayName("Sales region");
    dimension.SetComposite(true);
    dimension.SetComposedFields("Country; Region");
    auto attributes = std::make_unique<TAttributeList>();
    attributes->AddCaptions("Region", Strings({"North", "South", "East"}));
    attributes->AddCaptions("City", Strings({"Oslo", "Rome", "Riga"}));
    // This attribute has an empty caption list, so the test can check that it survives a round
    // trip.
    attributes->AddCaptions("Empty", std::make_unique<TStringArray>());
    dimension.SetAttributeList(std::move(attributes));
    dimension.SetParentIndexes(Ints({-1, 0, 0}));
    for (Integer id : {5, 6, 7})
        dimension.MemberIDs()->Add(id);
    dimension.SetHasLookup(true);
    dimension.SetDimGroup(TDimGroup::dgPage);
    dimension.SetTotalAppearance(TTotalAppearance::taInvisible);
    dimension.SetHasParentChild(true);
    dimension.SetUsedMembers(Ints({1, 2}));
    auto parts = std::make_unique<TDimComponents>();
    for (const char* field : {"Country", "Region"}) {
        auto part = std::make_unique<TDimComponent>();
        part->SetFieldName(field);
        part->SetFormatString(String(field) + "#");
        // ID_Field is set only to show that it is not written: the copy reads back an empty
        // string.
        part->SetID_Field("not saved");
        parts->Add(std::move(part));
    }
    dimension.SetComponents(std::move(parts));
    dimension.SetDefaultAttribute("Region");
    dimension.SetDatabaseRanks(Ints({2, 0, 1}));
    dimension.SetSortType(TDimSortType::dsCustom);
    dimension.SetRangeBased(true);
    dimension.SetRangeMemberCount(4);
    dimension.SetRangeTransformMethod(TTransformMethod::tmEqualRange);
    // Range values are set but not written, so the copy's RangeValues stays null.
    dimension.SetRangeValues(std::make_unique<TDoubleArray>());
    dimension.RangeValues()->Add(1.5);

    // Inside a list, as cube data holds them.
    TDimensions list;
    // A one-item list is written too, to check the list's own records and its StreamSize.
    list.Add(std::make_unique<TDimension>());
    list.Items(0)->SetFieldName("Other");
    TDimension* original = &dimension;
    const String bytes = Bytes(*original);
    EXPECT_EQ(Integer(bytes.size()), original->StreamSize());
    const String listBytes = Bytes(list);
    EXPECT_EQ(Integer(listBytes.size()), list.StreamSize());

    TDimension copy;
    ReadBytes(copy, bytes);
    EXPECT_EQ(copy.ID(), 3);
    EXPECT_EQ(copy.FieldName(), "Region");
    EXPECT_EQ(copy.DisplayName(), "Sales region");
    EXPECT_TRUE(copy.Composite());
    EXPECT_EQ(copy.ComposedFields(), "Country; Region");
    ASSERT_NE(copy.AttributeList(), nullptr);
    // Attribute names come back sorted as City, Empty, Region, not in the order they were added.
    EXPECT_EQ(Values(copy.AttributeList()), (std::vector<String>{"City", "Empty", "Region"}));
    EXPECT_EQ(Values(copy.AttributeList()->FindCaptions("City")),
              (std::vector<String>{"Oslo", "Rome", "Riga"}));
    // An attribute without captions writes no caption record and still reads back.
    ASSERT_NE(copy.AttributeList()->FindCaptions("Empty"), nullptr);
    EXPECT_EQ(copy.AttributeList()->FindCaptions("Empty")->Count(), 0);
    // After reading, the current captions point at the list of the default attribute, Region.
    EXPECT_EQ(copy.CurrentCaptions(), copy.AttributeList()->FindCaptions("Region"));
    EXPECT_EQ(Values(copy.ParentIndexes()), (std::vector<Integer>{-1, 0, 0}));
    EXPECT_EQ(Values(copy.MemberIDs()), (std::vector<Integer>{5, 6, 7}));
    EXPECT_TRUE(copy.HasLookup());
    EXPECT_EQ(copy.DimGroup(), TDimGroup::dgPage);
    EXPECT_EQ(copy.TotalAppearance(), TTotalAppearance::taInvisible);
    EXPECT_TRUE(copy.HasParentChild());
    // The parent flags come back as 1, 0, 0, matching the parent indexes −1, 0, 0.
    EXPECT_EQ(Values(copy.IsParentFlags()), (std::vector<Integer>{1, 0, 0}));
    EXPECT_EQ(Values(copy.UsedMembers()), (std::vector<Integer>{1, 2}));
    ASSERT_NE(copy.Components(), nullptr);
    ASSERT_EQ(copy.Components()->Count(), 2);
    EXPECT_EQ(copy.Components()->Items(1)->FieldName(), "Region");
    EXPECT_EQ(copy.Components()->Items(1)->FormatString(), "Region#");
    EXPECT_EQ(copy.Components()->Items(1)->ID_Field(), "");
    EXPECT_EQ(copy.DefaultAttribute(), "Region");
    EXPECT_EQ(Values(copy.DatabaseRanks()), (std::vector<Integer>{2, 0, 1}));
    EXPECT_EQ(copy.SortType(), TDimSortType::dsCustom);
    EXPECT_TRUE(copy.RangeBased());
    EXPECT_EQ(copy.RangeMemberCount(), 4);
    EXPECT_EQ(copy.RangeTransformMethod(), TTransformMethod::tmEqualRange);
    EXPECT_EQ(copy.RangeValues(), nullptr);
    // Written again, it gives the same bytes.
    EXPECT_EQ(Bytes(copy), bytes);

    TDimensions listCopy;
    ReadBytes(listCopy, listBytes);
    ASSERT_EQ(listCopy.Count(), 1);
    EXPECT_EQ(listCopy.Items(0)->FieldName(), "Other");
    // FindFieldName matches field names with case ignored.
    EXPECT_EQ(listCopy.FindFieldName("OTHER"), 0);
}

TEST(AttributeList, CaptionsWithoutRecordReadAsEmpty) {
    // A file whose last attribute had no captions holds no caption record for it.
    TAttributeList names;
    names.Add("Name");
    TStringStream stream;
    // The stream is assembled by hand from tags and the names array. The array is written through
    // the base TStringArray writer, so no caption record follows the single name.
    WriteTag(stream, 0x200);
    WriteTag(stream, 0x205);
    names.TStringArray::WriteStream(stream);
    WriteTag(stream, 0x20A);
    WriteTag(stream, 0x2FF);
    TAttributeList attributes;
    ReadBytes(attributes, stream.DataString());
    ASSERT_EQ(attributes.Count(), 1);
    ASSERT_NE(attributes.Captions(0), nullptr);
    // The missing record is read as an empty caption list, not as a null one.
    EXPECT_EQ(attributes.Captions(0)->Count(), 0);
}

TEST(Dimension, StreamFormOfKeys) {
    // A dimension with ID 0, integer keys and the default group writes only its empty records.
    TDimension plain;
    // A default dimension writes this fixed 8-byte form, and StreamSize agrees with it.
    EXPECT_EQ(Bytes(plain), String("\x00\x03\xFF\x03\x00\x04\xFF\x04", 8));
    EXPECT_EQ(plain.StreamSize(), 8);

    // With string keys the member IDs are not written: they are the key positions.
    TDimension strings;
    strings.SetHasStringKeys(true);
    strings.SetStringKeys(Strings({"a", "b", "c"}, true));
    // IDs 7, 8 and 9 are set but not written. Reading gives 0, 1 and 2, the positions of "a", "b"
    // and "c".
    for (Integer id : {7, 8, 9})
        strings.MemberIDs()->Add(id);
    const String bytes = Bytes(strings);
    EXPECT_EQ(Integer(bytes.size()), strings.StreamSize());
    TDimension copy;
    ReadBytes(copy, bytes);
    EXPECT_TRUE(copy.HasStringKeys());
    EXPECT_EQ(Values(copy.StringKeys()), (std::vector<String>{"a", "b", "c"}));
    EXPECT_EQ(Values(copy.MemberIDs()), (std::vector<Integer>{0, 1, 2}));
}

TEST(Dimension, UnknownTagsAreSkippedAndBadEnumerationsRefused) {
    TStringStream stream;
    WriteTag(stream, 0x300);
    // This tag is not one the reader knows, and it carries a string. Tag 0x305 with ID 9 follows
    // it, so reading ID 9 shows the string was skipped whole.
    WriteTag(stream, 0x3AA);
    WriteString(stream, "from a newer writer");
    WriteTag(stream, 0x305);
    WriteInteger(stream, 9);
    WriteTag(stream, 0x3FF);
    WriteTag(stream, 0x400);
    // A second unknown tag carries an 8-byte integer. The byte under 0x423 after it is still read,
    // and it comes back as dgPage.
    WriteTag(stream, 0x4AB);
    WriteInt64(stream, Int64(1) << 40);
    WriteTag(stream, 0x423);
    WriteByte(stream, 2);
    WriteTag(stream, 0x4FF);
    TDimension dimension;
    ReadBytes(dimension, stream.DataString());
    EXPECT_EQ(dimension.ID(), 9);
    EXPECT_EQ(dimension.DimGroup(), TDimGroup::dgPage);

    // Each of these tags is followed by the byte 4, and each case must be refused with
    // EStreamError.
    for (Word tag : {Word(0x423), Word(0x432), Word(0x44B), Word(0x45A)}) {
        TStringStream bad;
        WriteTag(bad, 0x300);
        WriteTag(bad, 0x3FF);
        WriteTag(bad, 0x400);
        WriteTag(bad, tag);
        WriteByte(bad, 4);
        WriteTag(bad, 0x4FF);
        TDimension target;
        TStringStream in(bad.DataString());
        // On failure the tag is printed in hex, so the failing case can be told apart.
        EXPECT_THROW(target.ReadStream(in), kv::EStreamError) << std::hex << tag;
    }
}

TEST(Summary, StreamAndLists) {
    TSummaries summaries;
    for (const char* name : {"Amount", "Quantity"}) {
        auto summary = std::make_unique<TSummary>();
        // IDs are 1 and 2, taken from the count before each Add.
        summary->SetID(summaries.Count() + 1);
        summary->SetFieldName(name);
        summary->SetDefaultFormat("0.00");
        summaries.Add(std::move(summary));
    }
    // Field names are matched with case ignored; an unknown name gives −1.
    EXPECT_EQ(summaries.FindFieldName("quantity"), 1);
    EXPECT_EQ(summaries.FindFieldName("Price"), -1);
    EXPECT_EQ(summaries.MemoryUsage(), 0);

    const String bytes = Bytes(summaries);
    EXPECT_EQ(Integer(bytes.size()), summaries.StreamSize());
    TSummaries copy;
    ReadBytes(copy, bytes);
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.Items(1)->ID(), 2);
    EXPECT_EQ(copy.Items(1)->FieldName(), "Quantity");
    // The number format belongs to the map, not to cube data.
    EXPECT_EQ(copy.Items(1)->DefaultFormat(), "");

    TDimensions dimensions;
    // Price and price are range-based and Region is not. Item 0 is then switched off, so only
    // index 2 remains range-based under that name.
    for (const char* name : {"Price", "Region", "price"}) {
        auto dimension = std::make_unique<TDimension>();
        dimension->SetFieldName(name);
        dimension->SetRangeBased(String(name) != "Region");
        dimensions.Add(std::move(dimension));
    }
    dimensions.Items(0)->SetRangeBased(false);
    // The case-insensitive match passes over Price at index 0, which is no longer range-based, and
    // returns price at index 2.
    EXPECT_EQ(dimensions.FindRangeBasedDimension("PRICE"), 2);
    // Region exists but is not range-based, so it is not found.
    EXPECT_EQ(dimensions.FindRangeBasedDimension("Region"), -1);
}

TEST(KeySet, IsADatasetArray) {
    TKeySet keys;
    keys.Fields()->AddObject("OrderID", FieldTypeAsObject(TFieldType::ftInteger));
    keys.Fields()->AddObject("Big", FieldTypeAsObject(TFieldType::ftLargeint));
    // Fields are defined before Open. Append then adds the record that SetInteger and SetLargeint
    // fill.
    keys.Open();
    keys.Append();
    keys.SetInteger(0, 12);
    // 2^53 + 1 has no exact double form, so reading back the same value shows the Largeint field
    // keeps the full 64-bit integer.
    keys.SetLargeint(1, (Int64(1) << 53) + 1);
    keys.First();
    EXPECT_EQ(keys.GetInteger(0), 12);
    EXPECT_EQ(keys.GetLargeint(1), (Int64(1) << 53) + 1);
}

TEST(SumIndex, TotalRoutines) {
    // Each case gives the index entries and the expected total count, bit mask of total positions,
    // and last total position.
    struct Case {
        std::vector<Integer> entries;
        Integer count;
        Cardinal mask;
        Integer last;
    };
    // 40 entries with −1 at positions 2 and 33. Both are counted, but the expected mask has only
    // bit 2 set, so position 33 sets no bit. LastTotalPosition still reports 33.
    std::vector<Integer> wide(40, 0);
    wide[33] = -1;
    wide[2] = -1;
    // An entry of −1 marks a total. {−1, 4, −1} has totals at 0 and 2: count 2, mask 0b101, last
    // 2. With no totals, the last position is −1 and the mask is 0.
    const Case cases[] = {
        {{}, 0, 0, -1},        {{0, 1, 2}, 0, 0, -1}, {{-1, 4, -1}, 2, 0b101, 2},
        {{3, -1}, 1, 0b10, 1}, {wide, 2, 0b100, 33},
    };
    for (const Case& c : cases) {
        TIntegerArray index;
        for (Integer v : c.entries)
            index.Add(v);
        EXPECT_EQ(TotalCount(index), c.count);
        EXPECT_EQ(TotalMask(index), c.mask);
        // HasTotal must agree with a non-zero count in every case.
        EXPECT_EQ(HasTotal(index), c.count > 0);
        EXPECT_EQ(LastTotalPosition(index), c.last);
    }
}
