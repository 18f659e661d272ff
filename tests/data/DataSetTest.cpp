// The dataset framework driven through a tiny in-memory dataset: states and event order,
// editing, navigation, bookmarks, filters, calculated and lookup fields, searching, links.
#include <gtest/gtest.h>

#include "TestDataSet.h"
#include "platform/runtime/Messages.h"

using namespace plat;
using kvtest::TTestDataSet;

namespace {

// Fixture with four records of ID, Name (at most 10 characters) and Amount. The lower-case "bob"
// and the two names that start with "A" are what the case and partial-key Locate cases below
// depend on.
class DataSetFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Resets the shared format settings so that formatted texts do not depend on settings
        // another test left behind.
        ResetFormatSettings();
        ds = std::make_unique<TTestDataSet>(nullptr);
        ds->SetName("People");
        ds->FieldDefs().Add("ID", TFieldType::ftInteger);
        ds->FieldDefs().Add("Name", TFieldType::ftString, 10);
        ds->FieldDefs().Add("Amount", TFieldType::ftFloat);
        // The dataset has to be open before AppendRecord can add records.
        ds->Open();
        for (auto& [id, name, amount] : std::vector<std::tuple<int, const char*, double>>{
                 {1, "Alice", 10}, {2, "bob", 20}, {3, "Carol", 30}, {4, "Abigail", 40}})
            ds->AppendRecord({id, name, amount});
        // Every test starts with the cursor on Alice, the first record;
        // NavigationReportsBofEofAndRecNo expects Bof to be true here.
        ds->First();
    }

    // Walks every visible record from the first and joins the names with a trailing ";". Because
    // it reads through the cursor, an active filter decides which names appear.
    String Names() {
        String out;
        TBookmark mark = ds->GetBookmark();
        ds->First();
        while (!ds->Eof()) {
            out += ds->FieldByName("Name")->AsString() + ";";
            ds->Next();
        }
        // Puts the cursor back where the caller left it, because tests keep navigating or deleting
        // after they call Names.
        ds->GotoBookmark(mark);
        return out;
    }

    std::unique_ptr<TTestDataSet> ds;
};

// Records which events ran, with the state the dataset was in at that moment.
struct EventLog {
    std::vector<String> entries;
    // Replaces the handlers of thirteen events. The handlers capture this, so the log must outlive
    // every event the dataset can still fire through them.
    void Attach(TDataSet* ds) {
        // Builds one handler per event name. The name is a string literal, so holding it by
        // pointer stays valid.
        auto add = [this](const char* name) {
            return [this, name](TDataSet* d) {
                // The state is stored as its integer ordinal, so expected texts can be built with
                // Format from Browse, EditSt and InsertSt.
                entries.push_back(String(name) + ":" + IntToStr(static_cast<int>(d->State())));
            };
        };
        ds->BeforeEdit = add("BeforeEdit");
        ds->AfterEdit = add("AfterEdit");
        ds->BeforeInsert = add("BeforeInsert");
        ds->AfterInsert = add("AfterInsert");
        ds->BeforePost = add("BeforePost");
        ds->AfterPost = add("AfterPost");
        ds->BeforeCancel = add("BeforeCancel");
        ds->AfterCancel = add("AfterCancel");
        ds->BeforeScroll = add("BeforeScroll");
        ds->AfterScroll = add("AfterScroll");
        ds->OnNewRecord = add("OnNewRecord");
        ds->BeforeDelete = add("BeforeDelete");
        ds->AfterDelete = add("AfterDelete");
    }
    // Every entry is followed by one space, trailing space included, to match the expected Format
    // patterns exactly.
    String Text() const {
        String s;
        for (auto& e : entries)
            s += e + " ";
        return s;
    }
};

// Integer copies of the states, because the Format argument lists below take ints.
constexpr int Browse = static_cast<int>(TDataSetState::dsBrowse);
constexpr int EditSt = static_cast<int>(TDataSetState::dsEdit);
constexpr int InsertSt = static_cast<int>(TDataSetState::dsInsert);

} // namespace

// Before* events see the old state and After* events the new one: BeforeEdit runs in browse and
// AfterEdit in edit; BeforePost runs in edit and AfterPost in browse.
TEST_F(DataSetFixture, EditPostAndCancelRunTheirEventsInOrderAndChangeState) {
    EventLog log;
    log.Attach(ds.get());
    ds->Edit();
    EXPECT_EQ(ds->State(), TDataSetState::dsEdit);
    ds->FieldByName("Amount")->SetAsFloat(11);
    // Writing a field value is what sets Modified.
    EXPECT_TRUE(ds->Modified());
    ds->Post();
    EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(log.Text(), Format("BeforeEdit:%d AfterEdit:%d BeforePost:%d AfterPost:%d ",
                                 {Browse, EditSt, EditSt, Browse}));
    EXPECT_DOUBLE_EQ(ds->FieldByName("Amount")->AsFloat(), 11);

    log.entries.clear();
    ds->Edit();
    ds->FieldByName("Amount")->SetAsFloat(99);
    ds->Cancel();
    EXPECT_EQ(log.Text(), Format("BeforeEdit:%d AfterEdit:%d BeforeCancel:%d AfterCancel:%d ",
                                 {Browse, EditSt, EditSt, Browse}));
    EXPECT_DOUBLE_EQ(ds->FieldByName("Amount")->AsFloat(), 11) << "cancel restores the stored value";

    // Insert runs the scroll events around the new record; a cancelled insert scrolls back.
    log.entries.clear();
    // Trace: BeforeInsert and BeforeScroll still see browse, then OnNewRecord, AfterInsert and
    // AfterScroll see insert. Cancel runs BeforeCancel and BeforeScroll in insert, then
    // AfterCancel and AfterScroll in browse.
    ds->Insert();
    ds->Cancel();
    EXPECT_EQ(log.Text(),
              Format("BeforeInsert:%d BeforeScroll:%d OnNewRecord:%d AfterInsert:%d AfterScroll:%d "
                     "BeforeCancel:%d BeforeScroll:%d AfterCancel:%d AfterScroll:%d ",
                     {Browse, Browse, InsertSt, InsertSt, InsertSt, InsertSt, InsertSt, Browse, Browse}));
    // The cancelled insert added nothing, so the fixture's four records remain.
    EXPECT_EQ(ds->RecordCount(), 4);
}

TEST_F(DataSetFixture, CheckBrowseModePostsAModifiedRecordAndCancelsAnUnmodifiedOne) {
    ds->Edit();
    ds->FieldByName("Name")->SetAsString("Alicia");
    // Leaving a modified record posts it before the cursor moves.
    ds->Next(); // leaving the record posts it
    EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
    ds->First();
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Alicia");
    // InternalPostCount counts the posts that reach the test dataset's storage. It is taken before
    // the unmodified edit so only that edit is measured.
    int posts = ds->InternalPostCount;
    ds->Edit();
    // The record is unmodified, so moving off it cancels the edit instead of posting.
    ds->Next();
    EXPECT_EQ(ds->InternalPostCount, posts) << "nothing changed, so nothing is posted";
}

// Dataset-level errors are prefixed with the dataset name, "People: ". Field-level errors such as
// the read-only one are not.
TEST_F(DataSetFixture, WritingOutsideEditModeOrToAReadOnlyFieldRaisesThePlatformTexts) {
    TField* name = ds->FieldByName("Name");
    try {
        // The dataset is in browse mode here, so any field write is refused.
        name->SetAsString("x");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "People: Dataset not in edit or insert mode");
    }
    // ReadOnly is checked even though the dataset is in edit mode.
    name->SetReadOnly(true);
    ds->Edit();
    try {
        name->SetAsString("x");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Field 'Name' cannot be modified");
    }
    ds->Cancel();
    // After Cancel the dataset is back in browse mode, where Post is an error.
    EXPECT_THROW(ds->Post(), EDatabaseError);
    // FieldByName raises for an unknown name. FindField, used further on, is the variant that
    // returns null.
    EXPECT_THROW(ds->FieldByName("Missing"), EDatabaseError);
    try {
        ds->FieldByName("Missing");
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "People: Field 'Missing' not found");
    }
}

TEST_F(DataSetFixture, InsertGoesBeforeTheCurrentRecordAndAppendToTheEnd) {
    ds->Next(); // bob
    // InsertRecord puts the new record before the current one, bob, and leaves the cursor on it.
    // The order becomes Alice, Zed, bob.
    ds->InsertRecord({10, "Zed", 1.5});
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Zed");
    // InternalAddRecordCount counts appends and inserts alike.
    EXPECT_EQ(ds->InternalAddRecordCount, 5) << "four appended by the fixture, one inserted here";
    // Append adds at the end whatever the cursor position. Amount is never written on this record.
    ds->Append();
    ds->FieldByName("ID")->SetAsInteger(11);
    ds->FieldByName("Name")->SetAsString("Last");
    ds->Post();
    EXPECT_EQ(Names(), "Alice;Zed;bob;Carol;Abigail;Last;");
    EXPECT_TRUE(ds->FieldByName("Amount")->IsNull()) << "a field never written stays null";
    // Deletes the record just appended, which was the last one. The cursor falls back to the new
    // last record, and the count returns to the four fixture records plus Zed.
    ds->Delete();
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Abigail") << "after deleting the last record";
    EXPECT_EQ(ds->RecordCount(), 5);
}

TEST_F(DataSetFixture, NavigationReportsBofEofAndRecNo) {
    EXPECT_TRUE(ds->Bof());
    EXPECT_EQ(ds->RecNo(), 1);
    // MoveBy returns the distance actually moved. From record 1 of 4 it moves at most 3, and
    // asking for more past the end sets Eof with the cursor still on record 4.
    EXPECT_EQ(ds->MoveBy(10), 3);
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Abigail");
    // Prior clears Eof: from record 4, Abigail, it lands on record 3.
    ds->Prior();
    EXPECT_FALSE(ds->Eof());
    EXPECT_EQ(ds->RecNo(), 3);
    ds->Last();
    EXPECT_TRUE(ds->Eof());
    // From record 4, a backward move is limited to 3 and sets Bof.
    EXPECT_EQ(ds->MoveBy(-10), -3);
    EXPECT_TRUE(ds->Bof());

    TTestDataSet empty(nullptr);
    empty.FieldDefs().Add("X", TFieldType::ftInteger);
    empty.Open();
    EXPECT_TRUE(empty.IsEmpty());
    // With no records the cursor is at both ends at once, and there is no current record to
    // delete.
    EXPECT_TRUE(empty.Bof() && empty.Eof());
    EXPECT_THROW(empty.Delete(), EDatabaseError);
}

TEST_F(DataSetFixture, BookmarksReturnToTheirRecord) {
    // From Alice, two steps forward reach Carol.
    ds->MoveBy(2);
    TBookmark mark = ds->GetBookmark();
    // Bookmarks of this test dataset are four bytes long; GotoBookmark rejects any other size, as
    // the last check shows.
    ASSERT_EQ(mark.size(), 4u);
    ds->First();
    ds->GotoBookmark(mark);
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Carol");
    ds->First();
    TBookmark first = ds->Bookmark();
    // A bookmark of an earlier record compares less; two empty bookmarks compare equal.
    EXPECT_LT(ds->CompareBookmarks(first, mark), 0);
    EXPECT_EQ(ds->CompareBookmarks({}, {}), 0);
    EXPECT_THROW(ds->GotoBookmark(TBookmark{1, 2}), EDatabaseError) << "a bookmark of the wrong size";
}

TEST_F(DataSetFixture, FilterSkipsRejectedRecordsAndAnExceptionCountsAsAccepted) {
    // The handler decides per record through the accept flag; the filter only applies while
    // Filtered is true. Amount >= 30 keeps Carol and Abigail.
    ds->SetOnFilterRecord(
        [](TDataSet* d, bool& accept) { accept = d->FieldByName("Amount")->AsFloat() >= 30; });
    ds->SetFiltered(true);
    EXPECT_EQ(Names(), "Carol;Abigail;");
    ds->SetFiltered(false);
    EXPECT_EQ(Names(), "Alice;bob;Carol;Abigail;");

    // An exception thrown by the filter handler is handled by the application, which counts it,
    // and the record is then accepted. Bob (ID 2) stays visible while ID 3 is rejected.
    int before = Application()->HandledExceptionCount();
    ds->SetOnFilterRecord([](TDataSet* d, bool& accept) {
        if (d->FieldByName("ID")->AsInteger() == 2) throw Exception("broken filter");
        accept = d->FieldByName("ID")->AsInteger() != 3;
    });
    ds->SetFiltered(true);
    EXPECT_EQ(Names(), "Alice;bob;Abigail;");
    EXPECT_GT(Application()->HandledExceptionCount(), before);
}

TEST_F(DataSetFixture, CalculatedFieldsFollowEveryRecordAndEdit) {
    // The dataset must be closed before its definitions and fields can be replaced.
    ds->Close();
    ds->FieldDefs().Clear();
    // Persistent fields: the definitions come from them.
    auto* id = new TIntegerField(ds.get());
    id->SetFieldName("ID");
    id->SetDataSet(ds.get());
    auto* amount = new TFloatField(ds.get());
    amount->SetFieldName("Amount");
    amount->SetDataSet(ds.get());
    auto* doubled = new TFloatField(ds.get());
    doubled->SetFieldName("Doubled");
    doubled->SetFieldKind(TFieldKind::fkCalculated);
    doubled->SetDataSet(ds.get());
    // Records is the test dataset's storage. It is emptied because its old rows have the fixture's
    // three-column layout.
    ds->Records.clear();
    int calcCount = 0;
    // OnCalcFields runs in the dsCalcFields state, the state in which writing a calculated field
    // is allowed. Null amounts leave Doubled unset.
    ds->OnCalcFields = [&](TDataSet* d) {
        ++calcCount;
        EXPECT_EQ(d->State(), TDataSetState::dsCalcFields);
        if (!d->FieldByName("Amount")->IsNull())
            d->FieldByName("Doubled")->SetAsFloat(d->FieldByName("Amount")->AsFloat() * 2);
    };
    ds->Open();
    // Open made no default fields because persistent fields were already there.
    EXPECT_FALSE(ds->DefaultFields());
    // The values fill the data fields in order, ID and then Amount; the calculated field takes no
    // value.
    ds->AppendRecord({1, 5.0});
    ds->AppendRecord({2, 7.5});
    ds->First();
    // 5.0 × 2 = 10 for the first record, and 7.5 × 2 = 15 for the second.
    EXPECT_DOUBLE_EQ(doubled->AsFloat(), 10);
    ds->Next();
    EXPECT_DOUBLE_EQ(doubled->AsFloat(), 15);
    ds->Edit();
    amount->SetAsFloat(1);
    EXPECT_DOUBLE_EQ(doubled->AsFloat(), 2) << "a change of a data field recalculates at once";
    ds->Cancel();
    // Calculation ran at least once for scrolling and editing.
    EXPECT_GT(calcCount, 0);

    // Persistent fields survive closing and opening; default fields do not.
    ds->Close();
    // All three persistent fields stay after Close, and reopening keeps the very same field
    // objects.
    EXPECT_EQ(ds->FieldCount(), 3);
    ds->Open();
    EXPECT_EQ(ds->FindField("Doubled"), doubled);
}

TEST_F(DataSetFixture, LookupFieldShowsTheMatchingRowOfTheLookupDataSet) {
    // The lookup source: PersonID 1 is Ann and PersonID 4 is Dan, with no row for 2 or 3.
    TTestDataSet people(nullptr);
    people.FieldDefs().Add("PersonID", TFieldType::ftInteger);
    people.FieldDefs().Add("Person", TFieldType::ftString, 20);
    people.Open();
    people.AppendRecord({1, "Ann"});
    people.AppendRecord({4, "Dan"});

    ds->Close();
    ds->FieldDefs().Clear();
    for (auto [name, type] :
         {std::pair{"ID", TFieldType::ftInteger}, std::pair{"Name", TFieldType::ftString}}) {
        // CreateFieldOfType makes a field of the class for each type, owned by the dataset, so ID
        // and Name become persistent fields.
        TField* f = CreateFieldOfType(type, ds.get());
        f->SetFieldName(name);
        f->SetDataSet(ds.get());
    }
    // The lookup field takes this dataset's ID, finds the lookup dataset row whose PersonID equals
    // it, and shows that row's Person.
    auto* person = new TStringField(ds.get());
    person->SetFieldName("PersonName");
    person->SetFieldKind(TFieldKind::fkLookup);
    person->SetKeyFields("ID");
    person->SetLookupKeyFields("PersonID");
    person->SetLookupResultField("Person");
    person->SetDataSet(ds.get());
    // Open checks that every lookup field has a lookup dataset. When it fails, the dataset stays
    // closed.
    EXPECT_THROW(ds->Open(), EDatabaseError) << "no lookup dataset yet";
    EXPECT_FALSE(ds->Active());
    person->SetLookupDataSet(&people);
    ds->Records.clear(); // the record layout changed with the new fields
    ds->Open();
    // IDs 1 to 4 are appended. ID 1 maps to Ann, ID 2 has no match so the field is null, and ID 4,
    // the last record, maps to Dan.
    for (int i = 1; i <= 4; ++i)
        ds->AppendRecord({i, "P" + IntToStr(i)});
    ds->First();
    EXPECT_EQ(person->AsString(), "Ann");
    ds->Next();
    EXPECT_TRUE(person->IsNull()) << "no person 2";
    ds->Last();
    EXPECT_EQ(person->AsString(), "Dan");
    // Lookup returns the result field as a Variant, or a null Variant when no row matches the key.
    EXPECT_EQ(VarToStr(people.Lookup("PersonID", 4, "Person")), "Dan");
    EXPECT_TRUE(people.Lookup("PersonID", 9, "Person").IsNull());
}

// Frees the lookup dataset while the field still refers to it; the field must then report no
// lookup dataset.
TEST_F(DataSetFixture, LookupDataSetFreedFirstLeavesNoDanglingReference) {
    auto people = std::make_unique<TTestDataSet>(nullptr);
    // The dataset is closed so a new field can join it.
    ds->Close();
    auto* person = new TStringField(ds.get());
    person->SetFieldName("PersonName");
    person->SetFieldKind(TFieldKind::fkLookup);
    person->SetLookupDataSet(people.get());
    people.reset();
    EXPECT_EQ(person->LookupDataSet(), nullptr);
}

TEST_F(DataSetFixture, LocateFindsCaseInsensitiveAndPartialKeysAndStaysPutOnFailure) {
    // Each case gives the key, the options, whether Locate succeeds, and the name the cursor is on
    // afterwards. A failed search leaves the cursor on Alice, where First put it.
    struct Case {
        const char* key;
        TLocateOptions options;
        bool found;
        const char* at;
    };
    const TLocateOption ci = TLocateOption::loCaseInsensitive, pk = TLocateOption::loPartialKey;
    // "Ab" matches the start of Abigail but not Alice. Case-insensitive matching still needs the
    // whole value, so "Bo" fails while "Bob" finds "bob".
    for (const Case& c : std::vector<Case>{{"carol", {}, false, "Alice"},
                                           {"carol", {ci}, true, "Carol"},
                                           {"Ab", {pk}, true, "Abigail"},
                                           {"ab", {pk}, false, "Alice"},
                                           {"ab", {ci, pk}, true, "Abigail"},
                                           {"Bob", {ci}, true, "bob"},
                                           {"Bo", {ci}, false, "Alice"}}) {
        ds->First();
        EXPECT_EQ(ds->Locate("Name", c.key, c.options), c.found) << c.key;
        EXPECT_EQ(ds->FieldByName("Name")->AsString(), c.at) << c.key;
    }
    ds->First();
    // Several fields are named with ";" and their values given as a variant array in the same
    // order; all of them must match.
    EXPECT_TRUE(ds->Locate("ID;Amount", VarArrayOf({3, 30.0}), {}));
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Carol");
    // The failed search leaves the cursor on Carol, where the previous successful search put it.
    EXPECT_FALSE(ds->Locate("ID;Amount", VarArrayOf({3, 31.0}), {}));
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Carol");
    ds->Next();
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Abigail")
        << "the cursor still works after a failed search";
    // An unknown field name raises instead of returning false.
    EXPECT_THROW(ds->Locate("Nope", 1, {}), EDatabaseError);
}

namespace {
// Counts what a data link hears.
class TCountingLink : public TDataLink {
public:
    // Each counter counts calls to the matching override; the overrides only count.
    int activeChanges = 0, dataSetChanges = 0, scrolls = 0, recordChanges = 0, editingChanges = 0;

protected:
    void ActiveChanged() override { ++activeChanges; }
    void DataSetChanged() override { ++dataSetChanges; }
    void DataSetScrolled(Integer) override { ++scrolls; }
    void RecordChanged(TField*) override { ++recordChanges; }
    void EditingChanged() override { ++editingChanges; }
};
} // namespace

TEST_F(DataSetFixture, DataLinksFollowStateScrollsAndKeepAWindowOfBuffers) {
    TDataSource source(nullptr);
    TCountingLink link;
    int stateChanges = 0;
    source.OnStateChange = [&](TObject*) { ++stateChanges; };
    // The link is bound to the source before the source gets the dataset, and it becomes active as
    // soon as an open dataset is attached.
    link.SetDataSource(&source);
    source.SetDataSet(ds.get());
    EXPECT_TRUE(link.Active());
    // The link's buffer count becomes the dataset's buffer count, so the link sees a window of
    // three of the four records.
    link.SetBufferCount(3);
    EXPECT_EQ(ds->BufferCount(), 3);
    EXPECT_EQ(link.RecordCount(), 3);
    ds->Next();
    ds->Next();
    ds->Next();
    EXPECT_EQ(link.scrolls, 3);
    // After three moves the cursor is on record 4. The window holds records 2 to 4, so the current
    // one is at zero-based index 2.
    EXPECT_EQ(link.ActiveRecord(), 2) << "the fourth record is the last of a three-record window";

    // While controls are disabled the scrolls are not sent. EnableControls then sends a single
    // DataSetChanged in their place.
    ds->DisableControls();
    ds->First();
    ds->Next();
    EXPECT_EQ(link.scrolls, 3) << "nothing reaches the link while controls are disabled";
    ds->EnableControls();
    EXPECT_EQ(link.dataSetChanges, 1);

    ds->Edit();
    EXPECT_TRUE(link.Editing());
    // Entering edit mode already counts one record change; the field write adds the second.
    EXPECT_EQ(link.recordChanges, 1);
    ds->FieldByName("Name")->SetAsString("Robert");
    EXPECT_EQ(link.recordChanges, 2);
    ds->Post();
    EXPECT_FALSE(link.Editing());
    // The counted state changes are inactive to browse when the dataset is bound, browse to edit,
    // and edit back to browse.
    EXPECT_EQ(stateChanges, 3) << "inactive to browse on binding, then edit and back";

    // Frees the fixture's dataset here. The source must drop its pointer and the link must become
    // inactive.
    ds.reset(); // freeing the dataset detaches its sources
    EXPECT_EQ(source.DataSet(), nullptr);
    EXPECT_FALSE(link.Active());
}

TEST_F(DataSetFixture, ErrorEventsCanRetryOrAbort) {
    // The appended record never gets an ID, so Post fails the required check and hands the error
    // to OnPostError.
    ds->FieldByName("ID")->SetRequired(true);
    ds->Append();
    int calls = 0;
    // The handler fills in the missing value and asks for a retry. The second attempt succeeds, so
    // the handler runs once.
    ds->OnPostError = [&](TDataSet* d, EDatabaseError& e, TDataAction& action) {
        ++calls;
        EXPECT_EQ(e.Message(), "Field 'ID' must have a value");
        d->FieldByName("ID")->SetAsInteger(99);
        action = TDataAction::daRetry;
    };
    ds->Post();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 99);
    ds->Append();
    // With daAbort, Post raises EAbort and the record stays in insert mode until it is cancelled.
    ds->OnPostError = [](TDataSet*, EDatabaseError&, TDataAction& action) { action = TDataAction::daAbort; };
    EXPECT_THROW(ds->Post(), EAbort);
    EXPECT_EQ(ds->State(), TDataSetState::dsInsert);
    ds->Cancel();
}

TEST(DataSetLifecycle, AFailedOpenLeavesTheDataSetClosedAndCleansUp) {
    TTestDataSet ds(nullptr);
    ds.FieldDefs().Add("A", TFieldType::ftInteger);
    // ftADT has no field class, so making the default fields fails partway through Open.
    ds.FieldDefs().Add("B", TFieldType::ftADT); // no field class
    EXPECT_THROW(ds.Open(), EDatabaseError);
    EXPECT_FALSE(ds.Active());
    // Field A was made before the failure and is freed again, so a failed Open leaves no fields.
    EXPECT_EQ(ds.FieldCount(), 0) << "default fields made before the failure are gone";
    // Deleting the bad definition lets Open succeed and run AfterOpen.
    ds.FieldDefs().Delete(1);
    bool afterOpen = false;
    ds.AfterOpen = [&](TDataSet*) { afterOpen = true; };
    ds.Open();
    EXPECT_TRUE(afterOpen);
    EXPECT_EQ(ds.FieldCount(), 1);
    ds.Close();
    // Closing frees the default fields, and navigating a closed dataset raises.
    EXPECT_EQ(ds.FieldCount(), 0);
    EXPECT_THROW(ds.First(), EDatabaseError);
}

namespace {

struct THeard {
    // Counters shared between a listener and the test; only removals are reset between phases.
    int Inserts = 0;
    int Removals = 0;
};

// Counts what reaches it of its owner's news.
class TListener : public TComponent {
public:
    // The owner, either the dataset or one of its fields, receives the listener as an owned
    // component and passes its notifications to it.
    TListener(TComponent* owner, THeard* heard) : TComponent(owner), FHeard(heard) {}

protected:
    void Notification(TComponent* component, TOperation operation) override {
        TComponent::Notification(component, operation);
        // The base class runs first. Every operation other than opInsert is counted as a removal.
        ++(operation == TOperation::opInsert ? FHeard->Inserts : FHeard->Removals);
    }

private:
    THeard* FHeard;
};

// The listener can be owned by the dataset before Open, owned by the dataset once two fields
// exist, owned by the first field at that point, or unowned but linked to the second field by free
// notification.
enum class TListenerPlace { OwnedFromTheStart, OwnedHalfWay, OwnedByAFieldHalfWay, LinkedToAFieldHalfWay };

// Places a listener once the dataset has made its second field.
class THalfWayDesigner : public TDataSetDesigner {
public:
    // The outside slot is where the unowned listener goes, so the test owns it and frees it when
    // the case ends.
    THalfWayDesigner(TDataSet* dataSet, TListenerPlace place, THeard* heard,
                     std::unique_ptr<TComponent>* outside)
        : TDataSetDesigner(dataSet), FPlace(place), FHeard(heard), FOutside(outside) {}
    // Acts on the first field-list change that finds exactly two fields, right after the second
    // field is made. FDone keeps it from acting again, for example when freeing brings the count
    // back down to two.
    void DataEvent(TDataEvent event, intptr_t) override {
        if (event != TDataEvent::deFieldListChange || FDone || DataSet()->Fields().Count() != 2) return;
        FDone = true;
        if (FPlace == TListenerPlace::OwnedHalfWay) new TListener(DataSet(), FHeard);
        if (FPlace == TListenerPlace::OwnedByAFieldHalfWay) new TListener(DataSet()->Fields()[0], FHeard);
        if (FPlace == TListenerPlace::LinkedToAFieldHalfWay) {
            *FOutside = std::make_unique<TListener>(nullptr, FHeard);
            (*FOutside)->FreeNotification(DataSet()->Fields()[1]);
        }
    }

private:
    TListenerPlace FPlace;
    THeard* FHeard;
    std::unique_ptr<TComponent>* FOutside;
    bool FDone = false;
};

} // namespace

// A dataset makes and frees its default fields in bulk; whoever would act on the news still hears
// of every field it owns coming and going, whether it was there from the start or joined while
// the fields were made, and a field that came to own a component passes the news on.
TEST(DataSetLifecycle, FieldsMadeAndFreedInBulkAreAnnouncedToWhoeverListens) {
    struct TCase {
        TListenerPlace Place;
        THeard Expected;
    };
    // With a listener there from the start, all five fields are heard made and freed. Joining
    // after the second field means only the three later fields are heard made.
    const TCase cases[] = {{TListenerPlace::OwnedFromTheStart, {5, 5}},
                           {TListenerPlace::OwnedHalfWay, {3, 5}},
                           {TListenerPlace::OwnedByAFieldHalfWay, {3, 4}},
                           // Only its own field's departure reaches a component linked from outside.
                           {TListenerPlace::LinkedToAFieldHalfWay, {0, 1}}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Place));
        THeard heard;
        std::unique_ptr<TComponent> outside;
        TTestDataSet ds(nullptr);
        for (const char* name : {"A", "B", "C", "D", "E"})
            ds.FieldDefs().Add(name, TFieldType::ftInteger);
        // This listener is owned by the dataset before any field exists.
        if (c.Place == TListenerPlace::OwnedFromTheStart) new TListener(&ds, &heard);
        ds.SetDesigner(std::make_unique<THalfWayDesigner>(&ds, c.Place, &heard, &outside));
        ds.Open();
        ASSERT_EQ(ds.FieldCount(), 5);
        EXPECT_EQ(heard.Inserts, c.Expected.Inserts);
        // Only the removals that happen during Close are counted.
        heard.Removals = 0;
        ds.Close();
        EXPECT_EQ(ds.FieldCount(), 0);
        EXPECT_EQ(heard.Removals, c.Expected.Removals);
        // After Close only a dataset-owned listener remains among the dataset's components. A
        // field-owned listener goes with its field.
        EXPECT_EQ(
            ds.ComponentCount(),
            c.Place == TListenerPlace::OwnedFromTheStart || c.Place == TListenerPlace::OwnedHalfWay ? 1 : 0);
        // A second round starts from whatever is there now.
        heard = {};
        ds.Open();
        ds.Close();
        const bool stays = ds.ComponentCount() == 1;
        EXPECT_EQ(heard.Inserts, stays ? 5 : 0);
        EXPECT_EQ(heard.Removals, stays ? 5 : 0);
    }
}

namespace {

// Moves the second field in front of the first as soon as it is made.
class TReorderingDesigner : public TDataSetDesigner {
public:
    using TDataSetDesigner::TDataSetDesigner;
    // On the first field-list change with two fields, moves the second field to index 0, while
    // fields are still being made.
    void DataEvent(TDataEvent event, intptr_t) override {
        if (event != TDataEvent::deFieldListChange || FDone || DataSet()->Fields().Count() != 2) return;
        FDone = true;
        DataSet()->Fields()[1]->SetIndex(0);
    }

private:
    bool FDone = false;
};

} // namespace

// Default fields are bound to the definitions they were made from, as a search by name binds them:
// also when the fields were moved while they were made, and when a definition without a field
// class shares a field's name.
TEST(DataSetLifecycle, DefaultFieldsAreBoundToTheDefinitionsOfTheirNames) {
    // B is made second but moved to the front. Each field's FieldNo must still equal that of the
    // definition with its own name, not that of the definition at its position.
    TTestDataSet moved(nullptr);
    moved.FieldDefs().Add("A", TFieldType::ftInteger);
    moved.FieldDefs().Add("B", TFieldType::ftString, 8);
    moved.FieldDefs().Add("C", TFieldType::ftFloat);
    moved.SetDesigner(std::make_unique<TReorderingDesigner>(&moved));
    moved.Open();
    ASSERT_EQ(moved.Fields()[0]->FieldName(), "B");
    for (const char* name : {"A", "B", "C"})
        EXPECT_EQ(moved.FieldByName(name)->FieldNo(), moved.FieldDefs().Find(name)->FieldNo()) << name;
    moved.Close();

    // The type-less "amount" comes first in the list, so a name search for "Amount" finds it
    // before the integer definition.
    TTestDataSet shadowed(nullptr);
    shadowed.FieldDefs().AddFieldDef()->SetName("amount"); // no type, so no field of its own
    TFieldDef* amount = shadowed.FieldDefs().AddFieldDef(); // Add would refuse the name
    amount->SetName("Amount");
    amount->SetDataType(TFieldType::ftInteger);
    try {
        // The field made for the integer "Amount" gets bound to the type-less "amount" found by
        // that search. The mismatch stops Open, and the dataset stays closed.
        shadowed.Open();
        ADD_FAILURE() << "opened";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Type mismatch for field 'Amount', expecting: Integer actual: Unknown");
    }
    EXPECT_FALSE(shadowed.Active());
}

TEST(DataSetLifecycle, UnidirectionalDataSetsRefuseToGoBack) {
    TTestDataSet ds(nullptr);
    ds.FieldDefs().Add("A", TFieldType::ftInteger);
    // Set before Open.
    ds.SetUniDirectional(true);
    ds.Open();
    EXPECT_FALSE(ds.CanModify());
    // Every operation that needs to go back, jump or change a record raises on a one-way dataset.
    for (auto op : std::vector<std::function<void()>>{
             [&] { ds.Prior(); }, [&] { ds.Last(); }, [&] { ds.GetBookmark(); },
             [&] { ds.Locate("A", 1, {}); }, [&] { ds.MoveBy(-1); }, [&] { ds.Edit(); }}) {
        EXPECT_THROW(op(), EDatabaseError);
    }
}
