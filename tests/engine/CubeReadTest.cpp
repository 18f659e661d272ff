// Fact-table reading: members in first-appearance order, the null and missing-lookup policies by
// dimension kind, lookup tables, composite dimensions, appending refreshes and the key set.
#include <climits>

#include "CubeTestDb.h"

using namespace cubetest;

namespace {

// Every case uses table f, whose middle row has nulls in s and i. The lookup tables ls and li list
// their keys in the reverse order of f.
struct ReadFixture : ::testing::Test {
    void SetUp() override {
        db.Exec("CREATE TABLE f (s TEXT, i INTEGER, v REAL)");
        db.Exec("INSERT INTO f VALUES ('A', 1, 1), (NULL, NULL, 2), ('B', 2, 3)");
        db.Exec("CREATE TABLE ls (id TEXT, name TEXT)");
        db.Exec("INSERT INTO ls VALUES ('B', 'Beta'), ('A', 'Alpha')");
        db.Exec("CREATE TABLE li (id INTEGER, name TEXT)");
        db.Exec("INSERT INTO li VALUES (2, 'Two'), (1, 'One')");
        cube.Options()->SetShowProgressBar(false);
    }
    // The key of every record's member in the first dimension: a caption, a string key or an ID.
    std::vector<String> RecordKeys() {
        std::vector<String> out;
        const TDimension& dim = *cube.Dimensions()->Items(0);
        for (Integer m : Column(cube, 0)) {
            if (dim.HasLookup())
                out.push_back(VarToStr(dim.GetMemberID(m)));
            else if (dim.HasStringKeys())
                out.push_back(dim.CurrentCaptions()->GetItem(m));
            else
                out.push_back(IntToStr(dim.MemberIDs()->GetItem(m)));
        }
        return out;
    }
    TCubeDb db;
    TQuarlex cube{nullptr};
};

} // namespace

// Each case builds its own probe cube over the s or i column and checks which member key each fact
// record gets under one null policy.
TEST_F(ReadFixture, NullPolicyByDimensionKind) {
    using P = TDimMemberIsNull;
    struct Case {
        const char* kind;
        P policy;
        std::vector<String> keys; // empty: the read fails
    };
    // In plain dimensions, TreatAsZero and CreateEmptyMember both read the null as " " or 0,
    // IgnoreDimMember drops the row, and Exception fails activation. The empty member's key is ".
    // " in a string lookup and INT_MIN in an integer lookup.
    const std::vector<Case> cases = {
        {"string", P::dnTreatAsZero, {"A", " ", "B"}},
        {"string", P::dnIgnoreDimMember, {"A", "B"}},
        {"string", P::dnCreateEmptyMember, {"A", " ", "B"}},
        {"string", P::dnException, {}},
        {"integer", P::dnTreatAsZero, {"1", "0", "2"}},
        {"integer", P::dnIgnoreDimMember, {"1", "2"}},
        {"integer", P::dnCreateEmptyMember, {"1", "0", "2"}},
        {"integer", P::dnException, {}},
        // A null in a lookup dimension is looked up as an empty text or 0 (missing here, so the
        // row is skipped), unless the policy asks for the empty member.
        {"lookup string", P::dnTreatAsZero, {"A", "B"}},
        {"lookup string", P::dnIgnoreDimMember, {"A", "B"}},
        {"lookup string", P::dnCreateEmptyMember, {"A", ". ", "B"}},
        {"lookup string", P::dnException, {"A", "B"}},
        {"lookup integer", P::dnTreatAsZero, {"1", "2"}},
        {"lookup integer", P::dnIgnoreDimMember, {"1", "2"}},
        {"lookup integer", P::dnCreateEmptyMember, {"1", IntToStr(INT_MIN), "2"}},
        {"lookup integer", P::dnException, {"1", "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(String(c.kind) + " " + IntToStr(Integer(c.policy)));
        TQuarlex probe(nullptr);
        probe.Options()->SetShowProgressBar(false);
        probe.Options()->SetDimMemberIsNull(c.policy);
        // A lookup miss skips the row instead of failing. This is why dnException on a lookup
        // dimension still gives {"A", "B"} instead of an error.
        probe.Options()->SetLookupHasntTheValue(TLookupHasntTheValue::lvIgnoreSumValue);
        const String kind = c.kind;
        const bool text = kind.find("string") != String::npos;
        // The caption "k" is the name shown in the null error message.
        TDimSum* item = AddItem(probe, text ? "s" : "i", text ? TFieldType::ftString : TFieldType::ftInteger,
                                TDimSumType::dsDimension, "k");
        // rfind with position 0 tests whether kind starts with "lookup".
        if (kind.rfind("lookup", 0) == 0)
            probe.SetDimensionLookup(
                item, db.Query(text ? "select * from ls" : "select * from li", "qrLookup"), "id", "name", "");
        AddSum(probe, "v");
        probe.SetDataSet(db.Query("select * from f"));
        // An empty key list marks a case where activation must fail and leave the cube inactive.
        if (c.keys.empty()) {
            EXPECT_EQ(ErrorOf([&] { probe.SetActive(true); }),
                      "The dimension member is null.\r\nDimension: k");
            EXPECT_FALSE(probe.Active());
            continue;
        }
        probe.SetActive(true);
        std::vector<String> keys;
        const TDimension& dim = *probe.Dimensions()->Items(0);
        // Lookup members are read through GetMemberID, string keys through the caption, and other
        // members through their ID.
        for (Integer m : Column(probe, 0)) {
            if (dim.HasLookup())
                keys.push_back(VarToStr(dim.GetMemberID(m)));
            else if (dim.HasStringKeys())
                keys.push_back(dim.CurrentCaptions()->GetItem(m));
            else
                keys.push_back(IntToStr(dim.MemberIDs()->GetItem(m)));
        }
        EXPECT_EQ(keys, c.keys);
    }
}

// The added row ('C', 7, 4) has a key in neither lookup table. The v <> 2 filter drops the null
// row, so three rows are read.
TEST_F(ReadFixture, MissingLookupValues) {
    db.Exec("INSERT INTO f VALUES ('C', 7, 4)");
    for (bool text : {true, false}) {
        for (auto policy : {TLookupHasntTheValue::lvIgnoreSumValue, TLookupHasntTheValue::lvException}) {
            TQuarlex probe(nullptr);
            probe.Options()->SetShowProgressBar(false);
            probe.Options()->SetLookupHasntTheValue(policy);
            TDimSum* item =
                AddItem(probe, text ? "s" : "i", text ? TFieldType::ftString : TFieldType::ftInteger,
                        TDimSumType::dsDimension, "Key");
            probe.SetDimensionLookup(
                item, db.Query(text ? "select * from ls" : "select * from li", "qrLookup"), "id", "name", "");
            AddSum(probe, "v");
            probe.SetDataSet(db.Query("select * from f where v <> 2"));
            if (policy == TLookupHasntTheValue::lvIgnoreSumValue) {
                probe.SetActive(true);
                // Under lvIgnoreSumValue the row with the missing key is dropped. The two kept
                // rows use members 1 and 2, while member 0 is the empty member.
                EXPECT_EQ(probe.FactTable()->Count(), 2);
                EXPECT_EQ(Ints(probe.Dimensions()->Items(0)->UsedMembers()), (std::vector<Integer>{1, 2}));
            } else {
                // Under lvException the message names the dimension's caption and the raw value
                // that was not found.
                EXPECT_EQ(ErrorOf([&] { probe.SetActive(true); }),
                          "The dimension table hasn't the value from the fact table. \r\nDimension: Key\r\n"
                          "Dimension value: " +
                              String(text ? "C" : "7"));
            }
        }
    }
}

TEST_F(ReadFixture, MembersInFirstAppearanceOrder) {
    db.Exec("CREATE TABLE g (city TEXT, id INTEGER, v REAL)");
    // 'PARIS' and 'rome' differ from earlier rows only in case.
    db.Exec("INSERT INTO g VALUES ('Paris', 30, 1), ('Rome', 10, 2), ('PARIS', 20, 3), ('rome', 10, 4)");
    AddDim(cube, "city", TFieldType::ftString);
    AddDim(cube, "id", TFieldType::ftInteger);
    AddSum(cube, "v");
    cube.SetDataSet(db.Query("select * from g"));
    cube.SetActive(true);
    const TDimension& city = *cube.Dimensions()->Items(0);
    // String members match without regard to case and keep the spelling seen first.
    EXPECT_EQ(Captions(city), (std::vector<String>{"Paris", "Rome"}));
    EXPECT_EQ(Ints(city.MemberIDs()), (std::vector<Integer>{0, 1}));
    EXPECT_EQ(Ints(city.DatabaseRanks()), (std::vector<Integer>{0, 1}));
    EXPECT_EQ(Column(cube, 0), (std::vector<Integer>{0, 1, 0, 1}));
    const TDimension& id = *cube.Dimensions()->Items(1);
    // Integer members keep first-appearance order 30, 10, 20, and the list is not sorted.
    EXPECT_EQ(Ints(id.MemberIDs()), (std::vector<Integer>{30, 10, 20}));
    EXPECT_FALSE(id.MemberIDs()->Sorted());
    EXPECT_EQ(Column(cube, 1), (std::vector<Integer>{0, 1, 2, 1}));
    EXPECT_EQ(cube.Dimensions()->Items(0)->DefaultAttribute(), "Default attribute");
}

// With a lookup, members are sorted by key after the empty member INT_MIN. DatabaseRanks gives 0
// to the empty member and the lookup-table row order plus one to the rest: 5 is row 1, 3 is row 2,
// 9 is row 3.
TEST_F(ReadFixture, LookupTablesGiveMembersInKeyOrder) {
    db.Exec("CREATE TABLE lk (id INTEGER, name TEXT, region TEXT, parent INTEGER)");
    db.Exec("INSERT INTO lk VALUES (5, 'Five', 'North', NULL), (3, 'Three', 'South', 5), (9, 'Nine', 'East', "
            "42)");
    db.Exec("CREATE TABLE fk (k INTEGER, v REAL)");
    db.Exec("INSERT INTO fk VALUES (3, 1), (9, 2), (5, 3)");
    TSQLiteQuery* lookup = db.Query("select * from lk", "qrLookup");
    cube.DefineKeyFields({});
    AddDim(cube, "k", TFieldType::ftInteger);
    AddSum(cube, "v");
    // Key field id, parent field parent, caption field region, and name as an extra attribute.
    cube.DefineFieldAsDimension("k", TDimGroup::dgRow, "id", "parent", "region", lookup, {"name"});
    cube.SetDataSet(db.Query("select * from fk"));
    cube.SetActive(true);
    const TDimension& dim = *cube.Dimensions()->Items(0);
    EXPECT_TRUE(dim.HasLookup());
    EXPECT_EQ(Ints(dim.MemberIDs()), (std::vector<Integer>{INT_MIN, 3, 5, 9}));
    EXPECT_EQ(Ints(dim.DatabaseRanks()), (std::vector<Integer>{0, 2, 1, 3}));
    EXPECT_EQ(Captions(dim), (std::vector<String>{" ", "South", "North", "East"}));
    EXPECT_EQ(Strings(dim.AttributeList()->FindCaptions("name")),
              (std::vector<String>{" ", "Three", "Five", "Nine"}));
    // 9's parent 42 is no key: a root. 5 has a child, so its fact row is not taken.
    EXPECT_EQ(Ints(dim.ParentIndexes()), (std::vector<Integer>{-1, 2, -1, -1}));
    EXPECT_EQ(Ints(dim.IsParentFlags()), (std::vector<Integer>{0, 0, 1, 0}));
    // The fact rows for 3 and 9 map to members 1 and 3. The row for 5 is dropped because 5 is a
    // parent.
    EXPECT_EQ(Column(cube, 0), (std::vector<Integer>{1, 3}));
    EXPECT_EQ(Ints(dim.UsedMembers()), (std::vector<Integer>{1, 3}));
    // A lookup that was closed before activation is closed again afterwards.
    EXPECT_FALSE(lookup->Active());
}

// The string lookup gets the empty member ". " among its keys, sorted with the others under
// AnsiCompareText.
TEST_F(ReadFixture, StringLookupPlacesTheEmptyMemberAmongTheKeys) {
    db.Exec("CREATE TABLE lk (id TEXT, name TEXT)");
    db.Exec("INSERT INTO lk VALUES ('b', 'B'), ('A', 'a'), ('!', 'bang'), ('.', 'dot'), ('c', 'C')");
    TSQLiteQuery* lookup = db.Query("select * from lk", "qrLookup");
    lookup->Open();
    AddDim(cube, "s", TFieldType::ftString);
    AddSum(cube, "v");
    cube.SetDimensionLookup(cube.DimensionMap()->Items(0), lookup, "id", "name", "");
    cube.SetDataSet(db.Query("select * from f where s is not null"));
    cube.SetActive(true);
    const TDimension& dim = *cube.Dimensions()->Items(0);
    const std::vector<String> keys = Strings(dim.StringKeys());
    ASSERT_EQ(keys.size(), 6u);
    for (std::size_t i = 1; i < keys.size(); ++i)
        EXPECT_LT(AnsiCompareText(keys[i - 1], keys[i]), 0);
    const Integer empty = dim.StringKeys()->IndexOf(". ");
    ASSERT_GE(empty, 0);
    EXPECT_EQ(dim.DatabaseRanks()->GetItem(empty), 0);
    EXPECT_EQ(dim.CurrentCaptions()->GetItem(empty), " ");
    // The captions come from the lookup's name column, so key "A" shows "a".
    EXPECT_EQ(dim.CurrentCaptions()->GetItem(dim.StringKeys()->IndexOf("A")), "a");
    EXPECT_EQ(Ints(dim.MemberIDs()), (std::vector<Integer>{0, 1, 2, 3, 4, 5}));
    // Opened by the test beforehand, the lookup stays open.
    EXPECT_TRUE(lookup->Active());
}

// A duplicate key keeps the first row's name, 'A'. The row keyed INT_MIN merges into the empty
// member, which keeps the caption " ".
TEST_F(ReadFixture, RepeatedKeysAndParentCyclesInALookup) {
    db.Exec("CREATE TABLE lk (id INTEGER, name TEXT, parent INTEGER)");
    // 1 -> 2 -> 1 is a circle, 3 is its own parent, 1 comes twice and -2147483648 is the
    // empty member's own key.
    db.Exec("INSERT INTO lk VALUES (1, 'A', 2), (2, 'B', 1), (1, 'A again', NULL), (3, 'C', 3), "
            "(-2147483648, 'low', NULL)");
    AddDim(cube, "i", TFieldType::ftInteger);
    AddSum(cube, "v");
    cube.SetDimensionLookup(cube.DimensionMap()->Items(0), db.Query("select * from lk", "qrLookup"), "id",
                            "name", "parent");
    cube.Options()->SetLookupHasntTheValue(TLookupHasntTheValue::lvIgnoreSumValue);
    cube.SetDataSet(db.Query("select * from f"));
    cube.SetActive(true);
    const TDimension& dim = *cube.Dimensions()->Items(0);
    EXPECT_EQ(Ints(dim.MemberIDs()), (std::vector<Integer>{INT_MIN, 1, 2, 3}));
    EXPECT_EQ(Captions(dim), (std::vector<String>{" ", "A", "B", "C"}));
    EXPECT_EQ(Ints(dim.DatabaseRanks()), (std::vector<Integer>{0, 1, 2, 3}));
    // 1's parent 2 (index 2) is kept, 2's parent 1 is dropped, which breaks the cycle, and 3's own
    // parent is dropped.
    EXPECT_EQ(Ints(dim.ParentIndexes()), (std::vector<Integer>{-1, 2, -1, -1}));
    EXPECT_EQ(Ints(dim.IsParentFlags()), (std::vector<Integer>{0, 0, 1, 0}));
}

// An empty lookup that was not opened fails, while an opened empty one gives only the empty
// member. An unknown id field fails with the field's name in the message.
TEST_F(ReadFixture, LookupTableErrors) {
    db.Exec("CREATE TABLE empty (id INTEGER, name TEXT)");
    struct Case {
        const char* sql;
        const char* idField;
        bool open;
        const char* error; // nullptr: only the empty member
    };
    for (const Case& c : std::vector<Case>{
             {"select * from empty", "id", false, "Empty Lookup table\r\nLookup Source: qrLookup"},
             {"select * from empty", "id", true, nullptr},
             {"select * from li", "nope", false,
              "The Lookup table has a wrong Field\r\nLookup Source: qrLookup\r\nField: nope"},
         }) {
        TQuarlex probe(nullptr);
        probe.Options()->SetShowProgressBar(false);
        probe.Options()->SetLookupHasntTheValue(TLookupHasntTheValue::lvIgnoreSumValue);
        AddDim(probe, "i", TFieldType::ftInteger);
        AddSum(probe, "v");
        TSQLiteQuery* lookup = db.Query(c.sql, "qrLookup");
        if (c.open) lookup->Open();
        probe.SetDimensionLookup(probe.DimensionMap()->Items(0), lookup, c.idField, "name", "");
        probe.SetDataSet(db.Query("select * from f"));
        if (c.error != nullptr) {
            EXPECT_EQ(ErrorOf([&] { probe.SetActive(true); }), c.error);
            // After a failure the lookup is left closed.
            EXPECT_FALSE(lookup->Active());
        } else {
            probe.SetActive(true);
            EXPECT_EQ(Ints(probe.Dimensions()->Items(0)->MemberIDs()), (std::vector<Integer>{INT_MIN}));
            // Every fact key misses the empty lookup and lvIgnoreSumValue skips it, so no records
            // are read.
            EXPECT_EQ(probe.FactTable()->Count(), 0);
            EXPECT_TRUE(lookup->Active());
        }
        // Frees each case's lookup query before the next case makes a new one.
        db.Free(lookup);
    }
}

// The composite dimension Date puts month under year. Month names come from nowhere, from a lookup
// given with the composite member, or from the month dimension's own lookup; the last two give the
// same captions.
TEST_F(ReadFixture, CompositeDimensionsBuildATreeOfLevels) {
    db.Exec("CREATE TABLE ym (year INTEGER, month INTEGER, v REAL)");
    db.Exec("INSERT INTO ym VALUES (2001, 1, 1), (2001, 2, 2), (2002, 1, 3)");
    db.Exec("CREATE TABLE months (id INTEGER, name TEXT)");
    db.Exec("INSERT INTO months VALUES (1, 'Jan'), (2, 'Feb')");
    struct Case {
        const char* how;
        std::vector<String> captions;
    };
    for (const Case& c : std::vector<Case>{{"raw", {"2001", "1", "2", "2002", "1"}},
                                           {"own lookup", {"2001", "Jan", "Feb", "2002", "Jan"}},
                                           {"dimension lookup", {"2001", "Jan", "Feb", "2002", "Jan"}}}) {
        SCOPED_TRACE(c.how);
        TQuarlex probe(nullptr);
        probe.Options()->SetShowProgressBar(false);
        AddDim(probe, "year", TFieldType::ftInteger);
        TDimSum* month = AddDim(probe, "month", TFieldType::ftInteger);
        AddSum(probe, "v");
        TDimSum* composite = probe.DefineCompositeDimension("Date", TDimGroup::dgRow);
        probe.DefineCompositeMember(composite, "year");
        const String how = c.how;
        if (how == "own lookup")
            probe.DefineCompositeMember("Date", "month", db.Query("select * from months", "qrMonths"), "id",
                                        "name");
        else
            probe.DefineCompositeMember("Date", "month");
        if (how == "dimension lookup")
            probe.SetDimensionLookup(month, db.Query("select * from months", "qrMonths"), "id", "name", "");
        probe.SetDataSet(db.Query("select * from ym"));
        probe.SetActive(true);
        // Items(2) is the composite, after the year and month dimensions.
        const TDimension& dim = *probe.Dimensions()->Items(2);
        EXPECT_EQ(dim.FieldName(), "year; month");
        EXPECT_EQ(Strings(dim.StringKeys()),
                  (std::vector<String>{"2001", "2001;1", "2001;2", "2002", "2002;1"}));
        EXPECT_EQ(Captions(dim), c.captions);
        // Each month member points at its year: 2001;1 and 2001;2 at 0, and 2002;1 at 3.
        EXPECT_EQ(Ints(dim.ParentIndexes()), (std::vector<Integer>{-1, 0, 0, -1, 3}));
        EXPECT_EQ(Ints(dim.MemberIDs()), (std::vector<Integer>{0, 1, 2, 3, 4}));
        EXPECT_TRUE(dim.HasParentChild());
        EXPECT_TRUE(dim.IsParent(0));
        EXPECT_FALSE(dim.IsParent(1));
        // Fact rows map to the leaf members, never to a year.
        EXPECT_EQ(Column(probe, 2), (std::vector<Integer>{1, 2, 4}));
    }
}

TEST_F(ReadFixture, ProgressEventsAndEmptyTables) {
    db.Exec("CREATE TABLE many (i INTEGER, v REAL)");
    // 350 rows with i = x % 5, so each of 0..4 appears 70 times.
    db.Exec("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 350) "
            "INSERT INTO many SELECT x % 5, x FROM n");
    AddDim(cube, "i", TFieldType::ftInteger);
    TDimSum* looked = AddItem(cube, "i", TFieldType::ftInteger, TDimSumType::dsDimension, "L");
    cube.SetDimensionLookup(looked, db.Query("select * from li", "qrLookup"), "id", "name", "");
    AddSum(cube, "v");
    cube.Options()->SetLookupHasntTheValue(TLookupHasntTheValue::lvIgnoreSumValue);
    std::vector<Integer> calls;
    // Setting frequency to 100 makes OnReadFactTable fire at 100, 200 and 300 rows.
    cube.BeforeReadFactTable = [](TObject*, TDataSet*, Integer& frequency) { frequency = 100; };
    cube.OnReadFactTable = [&](TObject*, Integer n) { calls.push_back(n); };
    TSQLiteQuery* fact = db.Query("select * from many", "qrFact", true);
    cube.SetDataSet(fact);
    cube.SetActive(true);
    EXPECT_EQ(calls, (std::vector<Integer>{100, 200, 300}));
    // The lookup li only knows keys 1 and 2, so rows with other keys are skipped: 2 * 70 = 140.
    EXPECT_EQ(cube.FactTable()->Count(), 140);
    fact->SQL().SetText("select * from many where 0");
    // Refreshing over an empty result clears the plain dimension's members. The lookup dimension
    // keeps INT_MIN, 1 and 2 but uses none of them.
    cube.RefreshFactTable(false);
    EXPECT_EQ(cube.FactTable()->Count(), 0);
    EXPECT_EQ(cube.Dimensions()->Items(0)->MemberIDs()->Count(), 0);
    EXPECT_EQ(Ints(cube.Dimensions()->Items(1)->MemberIDs()), (std::vector<Integer>{INT_MIN, 1, 2}));
    EXPECT_EQ(cube.Dimensions()->Items(1)->UsedMembers()->Count(), 0);
}

// Batch 1 is read on activation and batch 2 is appended by UpdateFactTable.
TEST_F(ReadFixture, AppendingRefreshKeepsOldMemberIndexes) {
    db.Exec("CREATE TABLE b (batch INTEGER, city TEXT, id INTEGER, k INTEGER, amount REAL, code TEXT)");
    db.Exec("INSERT INTO b VALUES (1, 'Rome', 7, 1, 10, 'r1'), (1, 'Paris', 3, 2, 20, 'p1'), "
            "(2, 'Oslo', 5, 2, 5, 'o2'), (2, 'paris', 7, 1, 30, 'p2')");
    AddDim(cube, "city", TFieldType::ftString);
    AddDim(cube, "id", TFieldType::ftInteger);
    TDimSum* k = AddDim(cube, "k", TFieldType::ftInteger);
    cube.SetDimensionLookup(k, db.Query("select * from li", "qrLookup"), "id", "name", "");
    AddDim(cube, "amount", TFieldType::ftFloat);
    cube.DefineFieldAsDimension("amount", TDimGroup::dgRow, TTransformMethod::tmEqualDensity, 2);
    AddSum(cube, "amount");
    AddItem(cube, "code", TFieldType::ftString, TDimSumType::dsUnknown);
    cube.DefineKeyFields({"code", "id"});
    // One character per key field, holding its TFieldType value, in the order given to
    // DefineKeyFields.
    EXPECT_EQ(cube.KeyFieldTypes(), String(1, char(TFieldType::ftString)) + char(TFieldType::ftInteger));
    TSQLiteQuery* fact = db.Query("select * from b where batch = 1");
    cube.SetDataSet(fact);
    cube.SetActive(true);
    fact->SQL().SetText("select * from b where batch = 2");
    TRecordingControl control;
    cube.AddLinkedControl(&control);
    cube.UpdateFactTable();
    EXPECT_EQ(control.Messages.back().Event, TQuarlexEvent::keFactTableChanged);
    // 'paris' reuses member 1 and Oslo is appended as member 2, so old indexes stay valid.
    EXPECT_EQ(Captions(*cube.Dimensions()->Items(0)), (std::vector<String>{"Rome", "Paris", "Oslo"}));
    EXPECT_EQ(Column(cube, 0), (std::vector<Integer>{0, 1, 2, 1}));
    EXPECT_EQ(Ints(cube.Dimensions()->Items(1)->MemberIDs()), (std::vector<Integer>{7, 3, 5}));
    EXPECT_EQ(Column(cube, 1), (std::vector<Integer>{0, 1, 2, 0}));
    EXPECT_EQ(Ints(cube.Dimensions()->Items(1)->DatabaseRanks()), (std::vector<Integer>{0, 1, 2}));
    EXPECT_EQ(Ints(cube.Dimensions()->Items(2)->UsedMembers()), (std::vector<Integer>{1, 2}));
    // The range values of both reads are cut together: 5, 10, 20 | 30.
    const TDimension& range = *cube.Dimensions()->Items(3);
    EXPECT_EQ(range.RangeValues()->Count(), 4);
    EXPECT_EQ(Column(cube, 3), (std::vector<Integer>{0, 0, 0, 1}));
    EXPECT_EQ(Captions(range), (std::vector<String>{"5 <= X <= 20", "20 <= X <= 30"}));
    // The key set holds code and id for every record in read order, across both batches.
    TKeySet& keys = *cube.KeySet();
    ASSERT_EQ(keys.GetCount(), 4);
    std::vector<String> codes;
    for (keys.First(); !keys.Eof(); keys.Next())
        codes.push_back(keys.GetString(0) + "/" + IntToStr(keys.GetInteger(1)));
    EXPECT_EQ(codes, (std::vector<String>{"r1/7", "p1/3", "o2/5", "p2/7"}));
}

// A null summary value is stored as 0 beside a non-null one in the same record.
TEST_F(ReadFixture, NullSummariesLeaveZero) {
    db.Exec("CREATE TABLE n (s TEXT, a REAL, b REAL)");
    db.Exec("INSERT INTO n VALUES ('x', NULL, 2.5)");
    AddDim(cube, "s", TFieldType::ftString);
    AddSum(cube, "a");
    AddSum(cube, "b");
    cube.SetDataSet(db.Query("select * from n"));
    cube.SetActive(true);
    EXPECT_EQ(cube.FactTable()->GetSum(0, 0), 0.0);
    EXPECT_EQ(cube.FactTable()->GetSum(0, 1), 2.5);
    // With no DefineKeyFields call, the key set stays inactive.
    EXPECT_EQ(cube.KeySet()->Active(), false);
}
