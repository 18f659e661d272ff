/*
 * Exercises the in-memory dataset TkvMemoDataSet through its public API. It covers capacity growth
 * and its event, per-type slot sizes and value round trips, record identities and tags, filtering,
 * bookmarks and sorting. It also covers the shared header that lets a second dataset read the
 * owner's store, Locate, and streaming to and from a form. TPeople opens a two-field dataset with
 * a given capacity, and AddField makes persistent fields so that Open builds definitions from
 * them. TWindowLink makes the dataset keep several record buffers alive while records change.
 * MessageOf turns a thrown Exception into its message so failures can be compared by text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/kvDataSet.h"
#include "platform/data/DB.h"
#include "platform/runtime/Filer.h"

using namespace kv;

namespace {

// The message of the caught Exception is returned, or a marker text when nothing is thrown;
// exceptions of other types pass on to the test.
template <typename F> String MessageOf(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no exception)";
}

// A persistent field of the dataset.
TField* AddField(TDataSet& ds, const char* name, TFieldType type, Integer size = 0,
                 TFieldKind kind = TFieldKind::fkData) {
    // The field is owned by the dataset and then attached to it, which is what makes Open use it
    // instead of FieldDefs; the size is only set when positive.
    TField* field = CreateFieldOfType(type, &ds);
    if (size > 0) field->SetSize(size);
    field->SetFieldName(name);
    field->SetFieldKind(kind);
    field->SetDataSet(&ds);
    return field;
}

// A grid-like reader: a data link that keeps a window of several records.
class TWindowLink : public TDataLink {
public:
    // The buffer count is how many rows the link asks the dataset to keep, as a grid would; tests
    // use it so edits, deletes and sorts happen while several buffers hold record copies.
    explicit TWindowLink(Integer rows) { SetBufferCount(rows); }
};

// ID (Integer) and Name (String 20), opened with the given capacity.
struct TPeople {
    TkvMemoDataSet ds{nullptr};
    // capacity is the number of record slots made up front, and inc is the growth step; with a
    // step of 0, an append past capacity fails.
    explicit TPeople(Integer capacity = 100, Integer inc = 0) {
        ds.FieldDefs().Add("ID", TFieldType::ftInteger);
        ds.FieldDefs().Add("Name", TFieldType::ftString, 20);
        ds.SetCapacity(capacity);
        ds.SetIncCapacity(inc);
        ds.Open();
    }
    // Values follow field order, ID first and Name second.
    void Add(Integer id, const String& name) { ds.AppendRecord({Variant(id), Variant(name)}); }
    void AddNull(Integer id) { ds.AppendRecord({Variant(id), Null()}); }
    TField* ID() { return ds.FieldByName("ID"); }
    TField* Name() { return ds.FieldByName("Name"); }
    // The IDs in the dataset's order, walking from the first record.
    std::vector<Integer> Ids() {
        std::vector<Integer> ids;
        // Leaves the dataset at Eof on its last record, which some tests then read.
        for (ds.First(); !ds.Eof(); ds.Next())
            ids.push_back(ID()->AsInteger());
        return ids;
    }
};

using Ids = std::vector<Integer>;

} // namespace

// ---------------------------------------------------------------- capacity
TEST(MemoDataSetCapacity, EmptyStoreOpensAndRefusesTheFirstAppend) {
    // A store of zero capacity still opens, and the refused append leaves no record and returns
    // the state to browse rather than insert.
    TPeople p(0, 0);
    EXPECT_TRUE(p.ds.Active());
    EXPECT_EQ(MessageOf([&] { p.Add(1, "a"); }), "Cannot append records");
    EXPECT_EQ(p.ds.RecordCount(), 0);
    EXPECT_EQ(p.ds.State(), TDataSetState::dsBrowse);
}

TEST(MemoDataSetCapacity, GrowsByIncCapacityThroughTheEvent) {
    // Two slots with a step of 3: the third append fires the event once and capacity becomes 2 + 3
    // = 5.
    TPeople p(2, 3);
    int calls = 0;
    p.ds.OnIncCapacity = [&](TObject* sender) {
        EXPECT_EQ(sender, &p.ds);
        ++calls;
    };
    p.Add(1, "a");
    p.Add(2, "b");
    EXPECT_EQ(calls, 0);
    p.Add(3, "c");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(p.ds.Capacity(), 5);
    EXPECT_EQ(p.Ids(), (Ids{1, 2, 3}));
    // The handler may change the step before it is used.
    p.ds.OnIncCapacity = [&](TObject*) { p.ds.SetIncCapacity(10); };
    // Appends 4 and 5 fill the five slots, and append 6 fires the handler, which changes the step
    // to 10 before growth, so 5 + 10 = 15.
    p.Add(4, "d");
    p.Add(5, "e");
    p.Add(6, "f");
    EXPECT_EQ(p.ds.Capacity(), 15);
    EXPECT_EQ(p.Ids(), (Ids{1, 2, 3, 4, 5, 6}));
}

TEST(MemoDataSetCapacity, HandlerThatRefusesGrowthFailsTheAppendAndWritesNothing) {
    TPeople p(2, 3);
    // A step of 0 set inside the event gives no growth, so the third append fails.
    p.ds.OnIncCapacity = [&](TObject*) { p.ds.SetIncCapacity(0); };
    p.Add(1, "a");
    p.Add(2, "b");
    EXPECT_EQ(MessageOf([&] { p.Add(3, "c"); }), "Cannot append records");
    EXPECT_EQ(p.ds.Capacity(), 2);
    EXPECT_EQ(p.ds.RecordCount(), 2);
    EXPECT_EQ(p.Ids(), (Ids{1, 2}));
}

TEST(MemoDataSetCapacity, OutOfBoundsCapacityIsRefusedAndKept) {
    TPeople p(5);
    p.Add(1, "a");
    p.Add(2, "b");
    // A value below the current two records and a very large value are both refused with the value
    // in the message, and the old capacity stays.
    EXPECT_EQ(MessageOf([&] { p.ds.SetCapacity(1); }), "List capacity out of bounds (1)");
    EXPECT_EQ(MessageOf([&] { p.ds.SetCapacity(0x8000000); }), "List capacity out of bounds (134217728)");
    EXPECT_EQ(p.ds.Capacity(), 5);
    // Shrinking to exactly the record count is allowed and keeps both records.
    p.ds.SetCapacity(2);
    EXPECT_EQ(p.Ids(), (Ids{1, 2}));
    // A negative step is stored as 0.
    p.ds.SetIncCapacity(-4);
    EXPECT_EQ(p.ds.IncCapacity(), 0);
    // DataSize is capacity times record data size: ID takes 5 and Name(20) takes 22, so 2 × 27 =
    // 54.
    EXPECT_EQ(p.ds.DataSize(), Int64(2) * (5 + 22));
}

// ---------------------------------------------------------------- slots and values
TEST(MemoDataSetSlots, EachTypeTakesItsSlotSize) {
    struct Case {
        TFieldType type;
        Integer size;
        Integer slot;
    };
    // Each fixed type takes its value size plus one byte (Integer 4 + 1 = 5, Float 8 + 1 = 9,
    // Variant 16 + 1 = 17). Strings take size + 2 (10 gives 12), WideString(5) takes 5 × 2 + 3 =
    // 13, VarBytes(7) takes 7 + 3 = 10, and Memo takes no slot at all.
    const Case cases[] = {
        {TFieldType::ftString, 10, 12},  {TFieldType::ftFixedChar, 3, 5},   {TFieldType::ftSmallint, 0, 3},
        {TFieldType::ftWord, 0, 3},      {TFieldType::ftBoolean, 0, 3},     {TFieldType::ftInteger, 0, 5},
        {TFieldType::ftDate, 0, 5},      {TFieldType::ftTime, 0, 5},        {TFieldType::ftAutoInc, 0, 5},
        {TFieldType::ftFloat, 0, 9},     {TFieldType::ftCurrency, 0, 9},    {TFieldType::ftDateTime, 0, 9},
        {TFieldType::ftLargeint, 0, 9},  {TFieldType::ftBCD, 4, 35},        {TFieldType::ftBytes, 7, 8},
        {TFieldType::ftVarBytes, 7, 10}, {TFieldType::ftWideString, 5, 13}, {TFieldType::ftVariant, 0, 17},
        {TFieldType::ftMemo, 0, 0},
    };
    for (const Case& c : cases) {
        TkvMemoDataSet ds(nullptr);
        ds.FieldDefs().Add("F", c.type, c.size);
        ds.Open();
        // A new dataset per case, so RecDataSize counts just this one field.
        EXPECT_EQ(ds.RecDataSize(), c.slot) << FieldTypeName(c.type);
    }
}

TEST(MemoDataSetSlots, EmptyTextReadsAsNullAndLongTextIsCut) {
    TkvMemoDataSet ds(nullptr);
    ds.FieldDefs().Add("S", TFieldType::ftString, 4);
    ds.FieldDefs().Add("After", TFieldType::ftInteger);
    ds.SetCapacity(4);
    ds.Open();
    // An empty text is stored as null, while the Integer after it keeps its value.
    ds.AppendRecord({Variant(""), Variant(7)});
    EXPECT_TRUE(ds.FieldByName("S")->IsNull());
    // A buffer without a terminator in reach: the value is cut to its size, on a character
    // boundary, and the next slot keeps its value.
    ds.Edit();
    // Five bytes for a size-4 field: cutting at 4 would split the two-byte UTF-8 sequence at its
    // end, so the value stops at "abc".
    const char raw[] = {'a', 'b', 'c', '\xC3', '\xA9'};
    ds.FieldByName("S")->SetData(raw);
    ds.Post();
    EXPECT_EQ(ds.FieldByName("S")->AsString(), "abc");
    EXPECT_EQ(ds.FieldByName("After")->AsInteger(), 7);
}

TEST(MemoDataSetSlots, WideTextIsNullOnlyForAZeroFirstUnit) {
    TkvMemoDataSet ds(nullptr);
    ds.FieldDefs().Add("W", TFieldType::ftWideString, 3);
    ds.SetCapacity(3);
    ds.Open();
    ds.AppendRecord({Variant(u"A")});
    // U+0100 is nonzero as a 16-bit unit though one of its bytes is zero, so it reads as a value,
    // converted to the UTF-8 bytes C4 80; only the empty text is null.
    ds.AppendRecord({Variant(u"\u0100")});
    ds.AppendRecord({Variant(u"")});
    ds.First();
    EXPECT_EQ(ds.FieldByName("W")->AsString(), "A");
    ds.Next();
    EXPECT_FALSE(ds.FieldByName("W")->IsNull());
    EXPECT_EQ(ds.FieldByName("W")->AsString(), "\xC4\x80");
    ds.Next();
    EXPECT_TRUE(ds.FieldByName("W")->IsNull());
}

TEST(MemoDataSetSlots, ValuesOfEveryStoredTypeRoundTrip) {
    TkvMemoDataSet ds(nullptr);
    ds.FieldDefs().Add("Small", TFieldType::ftSmallint);
    ds.FieldDefs().Add("Word", TFieldType::ftWord);
    ds.FieldDefs().Add("Bool", TFieldType::ftBoolean);
    ds.FieldDefs().Add("Big", TFieldType::ftLargeint);
    ds.FieldDefs().Add("Money", TFieldType::ftCurrency);
    ds.FieldDefs().Add("When", TFieldType::ftDateTime);
    ds.FieldDefs().Add("Day", TFieldType::ftDate);
    ds.FieldDefs().Add("Bytes", TFieldType::ftVarBytes, 4);
    ds.SetCapacity(1);
    ds.Open();
    // 2^53 + 1 has no exact double, so reading back the same value shows the largeint never passes
    // through floating point.
    const Int64 big = (Int64(1) << 53) + 1;
    ds.Append();
    ds.FieldByName("Small")->SetAsInteger(-5);
    ds.FieldByName("Word")->SetAsInteger(65535);
    ds.FieldByName("Bool")->SetAsBoolean(true);
    ds.FieldByName("Big")->SetAsLargeInt(big);
    // Currency is compared by raw value, so no scaling or rounding can hide a change.
    ds.FieldByName("Money")->SetAsCurrency(Currency::FromRaw(123456));
    ds.FieldByName("When")->SetAsDateTime(45000.25);
    // The date field is given a whole day number, which reads back exactly.
    ds.FieldByName("Day")->SetAsDateTime(45000);
    // Five characters into VarBytes(4): the fifth byte is dropped and "xyzz" reads back.
    ds.FieldByName("Bytes")->SetAsString("xyzzy");
    ds.Post();
    ds.First();
    EXPECT_EQ(ds.FieldByName("Small")->AsInteger(), -5);
    EXPECT_EQ(ds.FieldByName("Word")->AsInteger(), 65535);
    EXPECT_TRUE(ds.FieldByName("Bool")->AsBoolean());
    EXPECT_EQ(ds.FieldByName("Big")->AsLargeInt(), big);
    EXPECT_EQ(ds.FieldByName("Money")->AsCurrency().Raw, 123456);
    EXPECT_DOUBLE_EQ(ds.FieldByName("When")->AsDateTime(), 45000.25);
    EXPECT_DOUBLE_EQ(ds.FieldByName("Day")->AsDateTime(), 45000);
    EXPECT_EQ(ds.FieldByName("Bytes")->AsString(), "xyzz");
}

// Variant values live inside the store and the record buffers; copying, editing, deleting,
// emptying and closing must neither share nor lose them (AddressSanitizer checks the frees).
TEST(MemoDataSetSlots, VariantValuesAreOwnedOncePerCopy) {
    TkvMemoDataSet ds(nullptr);
    ds.FieldDefs().Add("V", TFieldType::ftVariant);
    ds.FieldDefs().Add("N", TFieldType::ftInteger);
    ds.SetCapacity(2);
    ds.SetIncCapacity(2);
    ds.Open();
    TDataSource source(nullptr);
    // With a four-row link, the dataset keeps extra record buffers, each with its own copy of the
    // variant, through every step below.
    TWindowLink link(4);
    source.SetDataSet(&ds);
    link.SetDataSource(&source);
    // Capacity 2 with step 2 means the store grows three times over these seven appends (2 to 4, 6
    // and 8), with stored variants in it each time.
    for (int i = 0; i < 6; ++i)
        ds.AppendRecord({Variant("value number " + IntToStr(i) + " long enough for the heap"), Variant(i)});
    ds.AppendRecord({Null(), Variant(6)});
    ds.First();
    ds.Edit();
    ds.FieldByName("V")->SetAsString("edited");
    ds.Post();
    ds.Edit();
    ds.FieldByName("V")->SetAsString("cancelled");
    // Cancel throws away the buffer's copy, and the posted "edited" value shows again.
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName("V")->AsString(), "edited");
    ds.Next();
    // This deletes the second record, value number 1.
    ds.Delete();
    // Descending by N gives 6 (null V), 5, 4, 3, 2, 0; Last then deletes N = 0, the edited record.
    ds.SortOnFields("N", false, true);
    ds.Last();
    ds.Delete();
    std::vector<String> values;
    for (ds.First(); !ds.Eof(); ds.Next())
        values.push_back(ds.FieldByName("V")->IsNull() ? "null" : ds.FieldByName("V")->AsString());
    EXPECT_EQ(values, (std::vector<String>{"null", "value number 5 long enough for the heap",
                                           "value number 4 long enough for the heap",
                                           "value number 3 long enough for the heap",
                                           "value number 2 long enough for the heap"}));
    // EmptyTable releases every stored variant, and the store is then used again before Close.
    ds.EmptyTable();
    ds.AppendRecord({Variant("again, a text that lives on the heap"), Variant(1)});
    // The link is let go before Close, as in the other tests that attach one.
    link.SetDataSource(nullptr);
    ds.Close();
}

// Calculated variant values live in the record buffers only; records may have no data at all.
TEST(MemoDataSetSlots, CalculatedVariantsAndRecordsWithoutData) {
    TkvMemoDataSet ds(nullptr);
    // The only field is calculated, so records hold no stored data (RecDataSize 0) and the variant
    // exists only in the buffers.
    AddField(ds, "Label", TFieldType::ftVariant, 0, TFieldKind::fkCalculated);
    Integer calls = 0;
    ds.OnCalcFields = [&](TDataSet* d) {
        // Each calculation makes a new heap text, so every buffer holds a different value.
        d->FieldByName("Label")->SetAsString("calculated label number " + IntToStr(++calls));
    };
    ds.SetCapacity(3);
    ds.Open();
    EXPECT_EQ(ds.RecDataSize(), 0);
    TDataSource source(nullptr);
    TWindowLink link(3);
    source.SetDataSet(&ds);
    link.SetDataSource(&source);
    for (int i = 0; i < 3; ++i) {
        ds.Append();
        ds.Post();
    }
    EXPECT_EQ(ds.RecordCount(), 3);
    // rfind at 0 checks the prefix only, since the number depends on how many calculations have
    // run.
    EXPECT_EQ(ds.FieldByName("Label")->AsString().rfind("calculated label number ", 0), 0u);
    // An empty field list is accepted without an error.
    ds.SortOnFields("");
    ds.First();
    ds.Delete();
    EXPECT_EQ(ds.RecordCount(), 2);
    // Locate over calculated values with no match returns false without raising.
    EXPECT_TRUE(ds.Locate("Label", Variant("no such label"), {}) == false);
    link.SetDataSource(nullptr);
}

// ---------------------------------------------------------------- auto-increment and identities
TEST(MemoDataSetRecords, AutoIncFieldsShareOneCounterThatRestartsOnReopen) {
    TkvMemoDataSet ds(nullptr);
    // Both auto-increment fields take one number per post: the first record gets 1 in A and in B,
    // not 1 and 2.
    ds.FieldDefs().Add("A", TFieldType::ftAutoInc);
    ds.FieldDefs().Add("B", TFieldType::ftAutoInc);
    ds.SetCapacity(4);
    ds.Open();
    ds.Append();
    ds.Post();
    EXPECT_EQ(ds.FieldByName("A")->AsInteger(), 1);
    EXPECT_EQ(ds.FieldByName("B")->AsInteger(), 1);
    ds.Append();
    ds.Post();
    EXPECT_EQ(ds.FieldByName("A")->AsInteger(), 2);
    ds.Close();
    // Reopening restarts the counter, so the next record is numbered 1 again.
    ds.Open();
    ds.Append();
    ds.Post();
    EXPECT_EQ(ds.FieldByName("A")->AsInteger(), 1);
}

TEST(MemoDataSetRecords, InsertInTheMiddleAppendsAndKeepsTheCursor) {
    TPeople p;
    p.Add(1, "a");
    p.Add(2, "b");
    p.Add(3, "c");
    p.ds.First();
    p.ds.Next();
    // Insert here does not place the record at the cursor. The post adds it at the end (IDs 1, 2,
    // 3, 9), and the cursor goes back to the record it left, RecNo 2.
    p.ds.Insert();
    p.ID()->SetAsInteger(9);
    p.ds.Post();
    EXPECT_EQ(p.ds.RecNo(), 2);
    EXPECT_EQ(p.ID()->AsInteger(), 2);
    EXPECT_EQ(p.Ids(), (Ids{1, 2, 3, 9}));
}

TEST(MemoDataSetRecords, DeletingTheLastAndTheOnlyRecord) {
    TPeople p;
    p.Add(1, "a");
    p.Add(2, "b");
    p.Add(3, "c");
    p.ds.Last();
    // Deleting the last record moves to the new last one, ID 2 at RecNo 2.
    p.ds.Delete();
    EXPECT_EQ(p.ds.RecordCount(), 2);
    EXPECT_EQ(p.ID()->AsInteger(), 2);
    EXPECT_EQ(p.ds.RecNo(), 2);

    TPeople q;
    q.Add(1, "a");
    // Record IDs count up from kvNoRecordID + 1, one per append.
    EXPECT_EQ(q.ds.RecordID(), kvNoRecordID + 1);
    q.Add(2, "b");
    EXPECT_EQ(q.ds.RecordID(), kvNoRecordID + 2);
    q.ds.First();
    q.ds.Delete();
    q.ds.Delete();
    EXPECT_TRUE(q.ds.IsEmpty());
    // Once the store is empty the ID counter restarts, so the next record again gets kvNoRecordID
    // + 1.
    q.Add(3, "c");
    EXPECT_EQ(q.ds.RecordID(), kvNoRecordID + 1);
}

TEST(MemoDataSetRecords, TagsStartAtMinusOneAndBelongToTheRecord) {
    TPeople p;
    p.Add(1, "a");
    p.Add(2, "b");
    // New records carry the tag -1.
    EXPECT_EQ(p.ds.RecordTag(), -1);
    p.ds.SetRecordTag(42);
    p.ds.First();
    // GetRec takes a position in the current order and gives access to that record's Tag.
    p.ds.GetRec(0)->Tag = 7;
    // Descending by ID puts record 2 first, and its tag 42 travelled with it, so tags follow the
    // record rather than the position.
    p.ds.SortOnFields("ID", false, true);
    p.ds.First();
    EXPECT_EQ(p.ds.RecordTag(), 42);
    p.ds.Next();
    EXPECT_EQ(p.ds.RecordTag(), 7);
    // A position past the record count gives nullptr.
    EXPECT_EQ(p.ds.GetRec(5), nullptr);
}

TEST(MemoDataSetRecords, RecNoMovesTheCursor) {
    TPeople p;
    for (int i = 1; i <= 5; ++i)
        p.Add(i, "x");
    p.ds.SetRecNo(3);
    EXPECT_EQ(p.ID()->AsInteger(), 3);
    // An out-of-range RecNo is ignored, and the cursor stays on record 3.
    p.ds.SetRecNo(9);
    EXPECT_EQ(p.ID()->AsInteger(), 3);
    EXPECT_EQ(p.ds.RecNo(), 3);
}

TEST(MemoDataSetRecords, PersistentFieldOfAnUnstoredTypeIsRefused) {
    TkvMemoDataSet ds(nullptr);
    AddField(ds, "Name", TFieldType::ftString, 20);
    // Memo has no slot in this store, so Open fails naming the field and the dataset stays closed.
    TField* memo = AddField(ds, "Notes", TFieldType::ftMemo);
    EXPECT_EQ(MessageOf([&] { ds.Open(); }), "Field 'Notes' is of an unknown type");
    EXPECT_FALSE(ds.Active());
    // Deleting the field removes it from the dataset, so the next Open makes one definition of 22
    // bytes.
    delete memo;
    ds.Open();
    EXPECT_EQ(ds.FieldDefs().Count(), 1);
    EXPECT_EQ(ds.RecDataSize(), 22);
}

// ---------------------------------------------------------------- filtering
TEST(MemoDataSetFilter, NavigationSkipsRejectedRecordsAtBothEnds) {
    TPeople p;
    for (int i = 1; i <= 7; ++i)
        p.Add(i, "x");
    // Only even IDs pass, and the handler reads the record through the dataset argument.
    p.ds.SetOnFilterRecord(
        [&](TDataSet* ds, bool& accept) { accept = ds->FieldByName("ID")->AsInteger() % 2 == 0; });
    p.ds.SetFiltered(true);
    // Turning the filter on moves to the first accepted record, ID 2.
    EXPECT_EQ(p.ID()->AsInteger(), 2);
    EXPECT_EQ(p.Ids(), (Ids{2, 4, 6}));
    // After Ids() walks off the end, the cursor rests on the last accepted record, 6.
    EXPECT_TRUE(p.ds.Eof());
    EXPECT_EQ(p.ID()->AsInteger(), 6);
    p.ds.Next();
    EXPECT_TRUE(p.ds.Eof());
    EXPECT_EQ(p.ID()->AsInteger(), 6);
    p.ds.First();
    // Prior from the first accepted record sets Bof and stays on 2, not on the rejected 1.
    p.ds.Prior();
    EXPECT_TRUE(p.ds.Bof());
    EXPECT_EQ(p.ID()->AsInteger(), 2);
    p.ds.Last();
    EXPECT_EQ(p.ID()->AsInteger(), 6);
    // Deleting a record lands on an accepted one before it.
    p.ds.Delete();
    // Deleting 6 lands on 4, since the rejected 5 is passed over.
    EXPECT_EQ(p.ID()->AsInteger(), 4);
    // With a filter on, record numbers no longer follow store positions, so IsSequenced is false.
    EXPECT_FALSE(p.ds.IsSequenced());
}

// ---------------------------------------------------------------- bookmarks
TEST(MemoDataSetBookmarks, ValidityFollowsTheIssuedIdentities) {
    TPeople p;
    // A bookmark is four bytes holding a record identity. Only identities issued and still held
    // are valid: none before appends, then ...01 and ...02 but not ...00 or ...03.
    auto mark = [](Cardinal id) {
        TBookmark b(4);
        std::memcpy(b.data(), &id, 4);
        return b;
    };
    EXPECT_FALSE(p.ds.BookmarkValid(mark(0x80000001u)));
    p.Add(1, "a");
    p.Add(2, "b");
    EXPECT_FALSE(p.ds.BookmarkValid(mark(0x80000000u)));
    EXPECT_TRUE(p.ds.BookmarkValid(mark(0x80000002u)));
    EXPECT_FALSE(p.ds.BookmarkValid(mark(0x80000003u)));
    // An empty bookmark is never valid, compares below any other, and equals another empty one.
    EXPECT_FALSE(p.ds.BookmarkValid(TBookmark{}));
    EXPECT_EQ(p.ds.CompareBookmarks(mark(0x80000001u), mark(0x80000002u)), -1);
    EXPECT_EQ(p.ds.CompareBookmarks(TBookmark{}, mark(0x80000002u)), -1);
    EXPECT_EQ(p.ds.CompareBookmarks(mark(0x80000002u), TBookmark{}), 1);
    EXPECT_EQ(p.ds.CompareBookmarks(TBookmark{}, TBookmark{}), 0);
    // After Close no identity is valid any more.
    p.ds.Close();
    EXPECT_FALSE(p.ds.BookmarkValid(mark(0x80000001u)));
}

TEST(MemoDataSetBookmarks, EarlierBookmarksSurviveSortsDeletesAndAppends) {
    TPeople p;
    const char* names[] = {"delta", "alpha", "echo", "charlie", "bravo"};
    for (int i = 0; i < 5; ++i)
        p.Add(i + 1, names[i]);
    std::vector<TBookmark> marks;
    for (p.ds.First(); !p.ds.Eof(); p.ds.Next())
        marks.push_back(p.ds.GetBookmark());
    // Sorting by Name maps positions onto store slots, giving alpha 2, bravo 5, charlie 4, delta
    // 1, echo 3.
    p.ds.SortOnFields("Name");
    EXPECT_TRUE(p.ds.Mapped());
    EXPECT_EQ(p.Ids(), (Ids{2, 5, 4, 1, 3}));
    p.ds.First();
    p.ds.Next();
    p.ds.Delete(); // bravo, ID 5
    // After the delete, two appends leave six records whose slots are exactly 0..5, so the freed
    // slot is used again.
    p.Add(6, "foxtrot");
    p.Add(7, "aardvark");
    // Descending gives foxtrot 6, echo 3, delta 1, charlie 4, alpha 2, aardvark 7.
    p.ds.SortOnFields("Name", false, true);
    EXPECT_EQ(p.Ids(), (Ids{6, 3, 1, 4, 2, 7}));
    // Slots stay unique and every record kept its data.
    std::vector<Integer> slots;
    for (Integer i = 0; i < p.ds.RecordCount(); ++i)
        slots.push_back(p.ds.GetRec(i)->Slot);
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(slots, (Ids{0, 1, 2, 3, 4, 5}));
    for (int i : {0, 1, 2, 3}) {
        // Bookmarks taken before the sorts still reach the same records with their data.
        p.ds.GotoBookmark(marks[static_cast<std::size_t>(i)]);
        EXPECT_EQ(p.ID()->AsInteger(), i + 1);
        EXPECT_EQ(p.Name()->AsString(), names[i]);
    }
    // The deleted record's bookmark moves nowhere.
    p.ds.GotoBookmark(marks[4]);
    // marks[4] is bravo's, so the cursor stays where the loop left it, on ID 4.
    EXPECT_EQ(p.ID()->AsInteger(), 4);
}

TEST(MemoDataSetBookmarks, GridWindowWalksAndEditsAfterSort) {
    TPeople p(50);
    TDataSource source(nullptr);
    TWindowLink link(7);
    source.SetDataSet(&p.ds);
    link.SetDataSource(&source);
    for (int i = 0; i < 40; ++i)
        p.Add((i * 17) % 40, "n" + IntToStr(i));
    p.ds.SortOnFields("ID");
    Ids expected;
    for (int i = 0; i < 40; ++i)
        expected.push_back(i);
    EXPECT_EQ(p.Ids(), expected);
    // RecNo is 1-based, so record 20 holds ID 19. The post has to reach that record through the
    // sort mapping while the seven-row window holds buffers.
    p.ds.SetRecNo(20);
    p.ds.Edit();
    p.Name()->SetAsString("edited");
    p.ds.Post();
    EXPECT_EQ(p.ID()->AsInteger(), 19);
    // Locate finds the new name, so the edit reached the stored record and not only a buffer.
    EXPECT_TRUE(p.ds.Locate("Name", Variant("edited"), {}));
    EXPECT_EQ(p.ID()->AsInteger(), 19);
    link.SetDataSource(nullptr);
}

// ---------------------------------------------------------------- sorting
TEST(MemoDataSetSort, EqualKeysKeepStoreOrderAndNullsGoFirst) {
    TPeople p;
    p.Add(1, "b");
    p.Add(2, "A");
    p.AddNull(3);
    p.Add(4, "a");
    p.Add(5, "B");
    // Case-insensitive ascending: null first, then "A" (2) and "a" (4) in store order, then "b"
    // (1) and "B" (5).
    p.ds.SortOnFields("Name", true);
    EXPECT_EQ(p.Ids(), (Ids{3, 2, 4, 1, 5}));
    // Descending is the exact reverse of that order, ties and null included.
    p.ds.SortOnFields("Name", true, true);
    EXPECT_EQ(p.Ids(), (Ids{5, 1, 4, 2, 3}));
    // Case-sensitive ascending puts "a" (4) before "A" (2) and "b" (1) before "B" (5), with null
    // still first.
    p.ds.SortOnFields("Name");
    EXPECT_EQ(p.Ids(), (Ids{3, 4, 2, 1, 5}));
    // The index fields are those of the last sort.
    EXPECT_TRUE(p.ds.GetIsIndexField(p.Name()));
    EXPECT_FALSE(p.ds.GetIsIndexField(p.ID()));
}

TEST(MemoDataSetSort, CursorStaysOnItsRecord) {
    TPeople p;
    for (int i = 0; i < 20; ++i)
        p.Add(i, IntToStr((i * 7) % 20));
    // RecNo 6 holds ID 5, and after the sort the cursor is still on ID 5.
    p.ds.SetRecNo(6);
    p.ds.SortOnFields("Name", false, true);
    EXPECT_EQ(p.ID()->AsInteger(), 5);
    // Sorting by ID brings back the append order, so ID 5 is again at RecNo 6.
    p.ds.SortOnFields("ID;Name");
    EXPECT_EQ(p.ds.RecNo(), 6);
}

TEST(MemoDataSetSort, ClosedDatasetAndBadFields) {
    TkvMemoDataSet ds(nullptr);
    // Sorting a closed dataset does nothing and raises no error.
    ds.SortOnFields("Anything");
    AddField(ds, "ID", TFieldType::ftInteger);
    AddField(ds, "Twice", TFieldType::ftInteger, 0, TFieldKind::fkCalculated);
    ds.SetCapacity(4);
    ds.Open();
    ds.AppendRecord({Variant(2)});
    ds.AppendRecord({Variant(1)});
    ds.SortOnFields("ID");
    EXPECT_TRUE(ds.GetIsIndexField(ds.FieldByName("ID")));
    // Only data fields may be sort keys. The refused sort also clears the earlier index fields, as
    // the next check shows.
    EXPECT_EQ(MessageOf([&] { ds.SortOnFields("Twice"); }),
              "Type mismatch for field 'Twice', expecting: Data actual: Calculated");
    EXPECT_FALSE(ds.GetIsIndexField(ds.FieldByName("ID")));
    EXPECT_EQ(MessageOf([&] { ds.SortOnFields("Nope"); }), "Field 'Nope' not found");
}

// A descendant that keeps the base order through the virtual comparison, so its sort takes the
// general path; the base class sorts compact rows. Both must give the same order.
class TPlainOrderDataSet : public TkvMemoDataSet {
public:
    using TkvMemoDataSet::TkvMemoDataSet;

protected:
    Integer CompareRecords(const Byte* rec1, const Byte* rec2) override {
        return TkvMemoDataSet::CompareRecords(rec1, rec2);
    }
};

TEST(MemoDataSetSort, RowSortMatchesTheRecordComparison) {
    TkvMemoDataSet fast(nullptr);
    TPlainOrderDataSet plain(nullptr);
    for (TkvMemoDataSet* ds : {&fast, static_cast<TkvMemoDataSet*>(&plain)}) {
        ds->FieldDefs().Add("N", TFieldType::ftInteger);
        ds->FieldDefs().Add("S", TFieldType::ftString, 6);
        ds->FieldDefs().Add("X", TFieldType::ftFloat);
        ds->FieldDefs().Add("Long", TFieldType::ftString, 60);
        ds->SetCapacity(600);
        ds->Open();
        Cardinal seed = 7;
        const char* words[] = {"b", "B", "a", "A", "\xC3\xA9", "e", "E"};
        for (int i = 0; i < 600; ++i) {
            // A linear congruential step with a fixed seed gives both datasets the same 600 rows,
            // and the low 8 bits are dropped.
            seed = seed * 1664525u + 1013904223u;
            const Cardinal r = seed >> 8;
            // About one N in 11 is null and one X in 13 is NaN, so null and NaN ordering are
            // compared. Long puts 0 to 2 'z' characters before a word.
            const Variant n = r % 11 == 0 ? Null() : Variant(static_cast<Integer>(r % 17));
            const Variant x = r % 13 == 0 ? Variant(std::nan("")) : Variant((r % 7) / 2.0);
            ds->AppendRecord({n, Variant(words[r % 7]), x, Variant(String(r % 3, 'z') + words[(r / 7) % 7])});
        }
    }
    struct Case {
        const char* fields;
        bool caseInsensitive, descending;
    };
    const Case cases[] = {{"N", false, false}, {"S", true, false},     {"S;N", false, true},
                          {"X", false, false}, {"Long;X", true, true}, {"N;S;X", false, false}};
    auto order = [](TkvMemoDataSet& ds) {
        std::vector<Integer> ids;
        for (Integer i = 0; i < ds.RecordCount(); ++i)
            ids.push_back(ds.GetRec(i)->RecordID);
        return ids;
    };
    for (const Case& c : cases) {
        // Both datasets must give the same record ID order, ties included.
        fast.SortOnFields(c.fields, c.caseInsensitive, c.descending);
        plain.SortOnFields(c.fields, c.caseInsensitive, c.descending);
        EXPECT_EQ(order(fast), order(plain)) << c.fields;
    }
    for (TkvMemoDataSet* ds : {&fast, static_cast<TkvMemoDataSet*>(&plain)}) {
        // Fifty records are deleted from the front of each, and the last sort then runs over what
        // is left.
        ds->First();
        for (int i = 0; i < 50; ++i)
            ds->Delete();
    }
    fast.SortOnFields("N;Long");
    plain.SortOnFields("N;Long");
    EXPECT_EQ(order(fast), order(plain));
}

// ---------------------------------------------------------------- shared header
TEST(MemoDataSetHeader, LayoutAndRecordCount) {
    TPeople p;
    Byte* header = p.ds.GetHeader();
    // Two fields give 17 + 24 + 2 + 4 + 4 = 51 bytes. The reads below take the field count at 1,
    // the first name at 17, the record data size at 5 + 24 + 6 = 35 and the record count at 39.
    EXPECT_EQ(p.ds.HeaderSize(), 17 + 24 + 2 + 4 + 4);
    p.Add(1, "a");
    p.Add(2, "b");
    p.Add(3, "c");
    Integer fields, recDataSize, count;
    std::memcpy(&fields, header + 1, 4);
    std::memcpy(&recDataSize, header + 5 + 24 + 6, 4);
    std::memcpy(&count, header + 5 + 24 + 6 + 4, 4);
    EXPECT_EQ(fields, 2);
    // ID 5 plus Name(20) 22.
    EXPECT_EQ(recDataSize, 5 + 22);
    // The header's count follows the appends.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::memcmp(header + 5 + 12, "ID", 2), 0);
}

TEST(MemoDataSetHeader, AttachedDatasetFollowsTheOwnerAndIsReadOnly) {
    TPeople owner(2, 1);
    owner.Add(1, "a");
    TkvMemoDataSet view(nullptr);
    // Giving the header to a dataset without fields opens it as a read-only view of the owner's
    // store.
    view.SetHeader(owner.ds.GetHeader());
    EXPECT_TRUE(view.Active());
    EXPECT_TRUE(view.Attached());
    EXPECT_EQ(view.RecordCount(), 1);
    EXPECT_EQ(view.FieldByName("Name")->AsString(), "a");
    // The owner's store moves as it grows; the view reads the new address.
    for (int i = 2; i <= 50; ++i)
        owner.Add(i, "n" + IntToStr(i));
    // Capacity 2 with step 1 means the store grows again and again during these appends, yet the
    // view sees all 50.
    EXPECT_EQ(view.RecordCount(), 50);
    view.Last();
    EXPECT_EQ(view.FieldByName("ID")->AsInteger(), 50);
    EXPECT_EQ(view.FieldByName("Name")->AsString(), "n50");
    EXPECT_TRUE(view.Locate("ID", Variant(25), {}));
    EXPECT_EQ(view.FieldByName("Name")->AsString(), "n25");
    // Every change is refused on the view.
    EXPECT_EQ(MessageOf([&] { view.Edit(); }), "Cannot modify a read-only dataset");
    EXPECT_EQ(MessageOf([&] { view.Append(); }), "Cannot modify a read-only dataset");
    EXPECT_EQ(MessageOf([&] { view.EmptyTable(); }), "Cannot modify a read-only dataset");
    // Closing the owner gives up the header and closes the view.
    owner.ds.Close();
    EXPECT_FALSE(view.Active());
    EXPECT_FALSE(view.Attached());
    // A pointer that is not a header is refused.
    EXPECT_EQ(MessageOf([&] { view.SetHeader(reinterpret_cast<Byte*>(&owner)); }), "Invalid dataset header");
}

TEST(MemoDataSetHeader, ViewFreedFirstOrOwnerFreedFirst) {
    auto owner = std::make_unique<TPeople>();
    owner->Add(1, "a");
    {
        // Freeing the view first leaves the owner untouched.
        TkvMemoDataSet view(nullptr);
        view.SetHeader(owner->ds.GetHeader());
        EXPECT_EQ(view.RecordCount(), 1);
    }
    TkvMemoDataSet view(nullptr);
    view.SetHeader(owner->ds.GetHeader());
    // Freeing the owner first closes the view and clears its header pointer.
    owner.reset();
    EXPECT_FALSE(view.Active());
    EXPECT_EQ(view.Header(), nullptr);
}

// ---------------------------------------------------------------- Locate
TEST(MemoDataSetLocate, OptionsAndCursor) {
    TPeople p;
    p.Add(1, "Abc");
    p.Add(2, "abd");
    p.Add(3, "xyz");
    p.Add(1, "second one");
    struct Case {
        const char* key;
        TLocateOptions options;
        Integer id; // 0: not found
    };
    const Case cases[] = {
        {"ab", {TLocateOption::loPartialKey, TLocateOption::loCaseInsensitive}, 1},
        {"ab", {TLocateOption::loCaseInsensitive}, 0},
        {"abc", {}, 0},
        {"ABC", {TLocateOption::loCaseInsensitive}, 1},
        {"abd", {}, 2},
        {"ab", {TLocateOption::loPartialKey}, 2},
        {"missing", {TLocateOption::loPartialKey}, 0},
    };
    for (const Case& c : cases) {
        // Each search starts from the last record (RecNo 4, ID 1). A partial key matches a prefix,
        // and matching is case-sensitive unless loCaseInsensitive is set. So "ab" alone finds
        // "abd" (2), while the exact "abc" finds nothing.
        p.ds.Last();
        const bool found = p.ds.Locate("Name", Variant(c.key), c.options);
        EXPECT_EQ(found, c.id != 0) << c.key;
        // A failed search leaves the cursor where it was.
        EXPECT_EQ(p.ID()->AsInteger(), c.id != 0 ? c.id : 1) << c.key;
        EXPECT_EQ(p.ds.RecNo(), c.id != 0 ? c.id : 4) << c.key;
    }
    // The current record wins over an earlier one that matches too.
    p.ds.Last();
    EXPECT_TRUE(p.ds.Locate("ID", Variant(1), {}));
    EXPECT_EQ(p.ds.RecNo(), 4);
    // Several fields take a variant array of values in field order, and all of them must match.
    EXPECT_TRUE(p.ds.Locate("ID;Name", VarArrayOf({Variant(1), Variant("Abc")}), {}));
    EXPECT_EQ(p.ds.RecNo(), 1);
    EXPECT_FALSE(p.ds.Locate("ID;Name", VarArrayOf({Variant(2), Variant("Abc")}), {}));
    EXPECT_EQ(MessageOf([&] { p.ds.Locate("Nope", Variant(1), {}); }), "Field 'Nope' not found");
}

TEST(MemoDataSetLocate, SkipsFilteredRecordsAndReadsCalculatedFields) {
    TkvMemoDataSet ds(nullptr);
    AddField(ds, "ID", TFieldType::ftInteger);
    AddField(ds, "Name", TFieldType::ftString, 10);
    AddField(ds, "Twice", TFieldType::ftInteger, 0, TFieldKind::fkCalculated);
    ds.OnCalcFields = [&](TDataSet* d) {
        d->FieldByName("Twice")->SetAsInteger(d->FieldByName("ID")->AsInteger() * 2);
    };
    ds.SetCapacity(10);
    ds.Open();
    for (int i = 1; i <= 6; ++i)
        ds.AppendRecord({Variant(i), Variant("n")});
    // Calculated fields can be searched: Twice 8 is ID 4.
    EXPECT_TRUE(ds.Locate("Twice", Variant(8), {}));
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 4);
    ds.SetOnFilterRecord([&](TDataSet* d, bool& accept) { accept = d->FieldByName("ID")->AsInteger() > 4; });
    ds.SetFiltered(true);
    // Only IDs 5 and 6 pass the filter, so record 4 is skipped and the search fails.
    EXPECT_FALSE(ds.Locate("Twice", Variant(8), {}));
    // Twice 12 is ID 6, which the filter accepts.
    EXPECT_TRUE(ds.Locate("Name;Twice", VarArrayOf({Variant("n"), Variant(12)}), {}));
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 6);
}

// ---------------------------------------------------------------- forms
TEST(MemoDataSetForm, PropertiesAndDefinitionsRoundTripWithoutRecords) {
    TComponent form(nullptr);
    auto* source = new TkvMemoDataSet(&form);
    source->SetName("Facts");
    // The fourth argument marks the definition as required, which the copy is checked for.
    source->FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
    source->FieldDefs().Add("Name", TFieldType::ftWideString, 12);
    source->SetCapacity(10);
    source->SetIncCapacity(5);
    source->SetAutoCalcFields(false);
    source->Open();
    source->AppendRecord({Variant(1), Variant("a")});
    // Streaming writes properties and FieldDefs but no records, so the copy opens active with 0
    // records.
    const String text = ComponentToString(&form);
    EXPECT_NE(text.find("FieldDefs = ("), String::npos) << text;
    EXPECT_NE(text.find("ftWideString"), String::npos) << text;

    TComponent copyForm(nullptr);
    StringToComponent(text, &copyForm);
    auto* copy = dynamic_cast<TkvMemoDataSet*>(copyForm.FindComponent("Facts"));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->Active());
    EXPECT_EQ(copy->Capacity(), 10);
    EXPECT_EQ(copy->IncCapacity(), 5);
    EXPECT_FALSE(copy->AutoCalcFields());
    EXPECT_EQ(copy->RecordCount(), 0);
    ASSERT_EQ(copy->FieldDefs().Count(), 2);
    EXPECT_TRUE(copy->FieldDefs()[0]->Required());
    EXPECT_EQ(copy->FieldDefs()[1]->DataType(), TFieldType::ftWideString);
    EXPECT_EQ(copy->FieldDefs()[1]->Size(), 12);

    // Each text breaks the FieldDefs list in a different way: ftNothing as the type, a size of -1,
    // two names that differ only in case, and an entry lacking its size and flag.
    for (const char* bad : {"object Form: TComponent\n  object D: TkvMemoDataSet\n  FieldDefs = (\n    'A' "
                            "ftNothing 0 False)\nend\nend\n",
                            "object Form: TComponent\n  object D: TkvMemoDataSet\n  FieldDefs = (\n    'A' "
                            "ftInteger -1 False)\nend\nend\n",
                            "object Form: TComponent\n  object D: TkvMemoDataSet\n  FieldDefs = (\n    'A' "
                            "ftInteger 0 False\n    'a' "
                            "ftString 3 False)\nend\nend\n",
                            "object Form: TComponent\n  object D: TkvMemoDataSet\n  FieldDefs = (\n    'A' "
                            "ftInteger)\nend\nend\n"}) {
        SCOPED_TRACE(bad);
        TComponent holder(nullptr);
        EXPECT_THROW(StringToComponent(bad, &holder), EReadError);
        // The same form with a sound list reads.
        String good = bad;
        // Replaces everything from "FieldDefs" through its closing parenthesis with a one-entry
        // list, so only the list differs from the bad text.
        good.replace(good.find("FieldDefs"), good.find(")\nend") - good.find("FieldDefs") + 1,
                     "FieldDefs = ('A' ftInteger 0 False)");
        TComponent fine(nullptr);
        StringToComponent(good, &fine);
        EXPECT_EQ(static_cast<TkvMemoDataSet*>(fine.FindComponent("D"))->FieldDefs().Count(), 1);
    }
}
