// Range-based dimensions: the cuts of both methods, their captions, and changing the settings
// of an active cube.
#include "CubeTestDb.h"

using namespace cubetest;

namespace {

struct RangeCase {
    const char* name;
    std::vector<const char*> values; // SQL expressions, one row each
    Integer count;
    TTransformMethod method;
    std::vector<Integer> members; // per row
    std::vector<String> captions;
};

struct RangeFixture : ::testing::Test {
    // Build drops and recreates table r on each call so that one test can run several cases in
    // turn. Each value is pasted into the INSERT as an SQL expression, so "0.1 + 0.2" is worked
    // out by SQLite. Every row gets s = 1.
    void Build(const std::vector<const char*>& values, Integer count, TTransformMethod method) {
        db.Exec("DROP TABLE IF EXISTS r");
        db.Exec("CREATE TABLE r (n INTEGER PRIMARY KEY, v REAL, s REAL)");
        for (const char* v : values)
            db.Exec(String("INSERT INTO r (v, s) VALUES (") + v + ", 1)");
        // Assigning a new cube destroys the previous case's cube.
        cube = std::make_unique<TQuarlex>(nullptr);
        cube->Options()->SetShowProgressBar(false);
        AddDim(*cube, "v", TFieldType::ftFloat);
        AddSum(*cube, "s");
        // v is first added as a plain float dimension and then redefined by field name as a
        // range-based row dimension with the case's method and count.
        cube->DefineFieldAsDimension("v", TDimGroup::dgRow, method, count);
        // Ordering by the primary key n keeps fact rows in insertion order, so Column(*cube, 0)
        // lines up with RangeCase::values.
        cube->SetDataSet(db.Query("select v, s from r order by n"));
        // Activating reads the rows and computes the cuts.
        cube->SetActive(true);
    }
    TCubeDb db;
    std::unique_ptr<TQuarlex> cube;
};

const std::vector<const char*> OneToTen = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};

} // namespace

// Runs every RangeCase on a fresh cube and checks the member of each row, the captions, and that
// member IDs and database ranks both run 0..n-1.
TEST_F(RangeFixture, CutsAndCaptions) {
    using M = TTransformMethod;
    // Captions are in member order. The first closes its lower bound with <=, middle ones open it
    // with <, and the last reads lower <= X <= upper. In "equal thirds", 1..10 spans 9, so the
    // bounds fall at 4 and 7: 4 stays in member 0, 5 moves to member 1 and 8 to member 2. A count
    // of 0 gives one member. A count above the number of rows still gives that many captions, some
    // of them empty. "-0.000001" is printed as -1E-6 and "0.1 + 0.2" as 0.3.
    const std::vector<RangeCase> cases = {
        {"density halves",
         OneToTen,
         2,
         M::tmEqualDensity,
         {0, 0, 0, 0, 0, 0, 1, 1, 1, 1},
         {"1 <= X <= 6", "6 <= X <= 10"}},
        {"equal thirds",
         OneToTen,
         3,
         M::tmEqualRange,
         {0, 0, 0, 0, 1, 1, 1, 2, 2, 2},
         {"1 <= X <= 4", "4 < X <= 7", "7 <= X <= 10"}},
        {"density quarters round halves to even",
         OneToTen,
         4,
         M::tmEqualDensity,
         {0, 0, 0, 1, 1, 1, 2, 2, 2, 3},
         {"1 <= X <= 3", "3 < X <= 6", "6 < X <= 9", "9 <= X <= 10"}},
        {"unsorted rows",
         {"7", "1", "4", "10"},
         2,
         M::tmEqualDensity,
         {0, 0, 0, 1},
         {"1 <= X <= 7", "7 <= X <= 10"}},
        {"all equal",
         {"5", "5", "5"},
         3,
         M::tmEqualRange,
         {0, 0, 0},
         {"5 <= X <= 5", "5 < X <= 5", "5 <= X <= 5"}},
        {"no count is one member",
         OneToTen,
         0,
         M::tmEqualRange,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {"1 <= X <= 10"}},
        {"more members than values",
         {"1", "2"},
         5,
         M::tmEqualDensity,
         {0, 1},
         {"1 <= X <= 1", "1 < X <= 2", "2 < X <= 2", "2 < X <= 2", "2 <= X <= 2"}},
        {"bound between values",
         {"1", "2", "3", "10"},
         2,
         M::tmEqualRange,
         {0, 0, 0, 1},
         {"1 <= X <= 3", "3 <= X <= 10"}},
        {"equal values stay together",
         {"1", "4", "4", "4", "7"},
         2,
         M::tmEqualRange,
         {0, 0, 0, 0, 1},
         {"1 <= X <= 4", "4 <= X <= 7"}},
        {"printed values",
         {"0.1 + 0.2", "1234567.5", "-0.000001"},
         3,
         M::tmEqualDensity,
         {0, 1, 0},
         {"-1E-6 <= X <= 0.3", "0.3 < X <= 1234567.5", "1234567.5 <= X <= 1234567.5"}},
    };
    for (const RangeCase& c : cases) {
        // Names the failing case in gtest output, since all cases share one test.
        SCOPED_TRACE(c.name);
        Build(c.values, c.count, c.method);
        const TDimension& dim = *cube->Dimensions()->Items(0);
        EXPECT_EQ(Column(*cube, 0), c.members);
        EXPECT_EQ(Captions(dim), c.captions);
        // One rank per caption, so empty members of "more members than values" also get an ID and
        // a rank.
        std::vector<Integer> ranks(c.captions.size());
        for (std::size_t i = 0; i < ranks.size(); ++i)
            ranks[i] = static_cast<Integer>(i);
        EXPECT_EQ(Ints(dim.MemberIDs()), ranks);
        EXPECT_EQ(Ints(dim.DatabaseRanks()), ranks);
    }
}

TEST_F(RangeFixture, TheSortedValuesKnowTheirRows) {
    // Rows hold 3, 1, 3, 2. Sorted, they are 1 (row 1), 2 (row 3), 3 (row 2), 3 (row 0). RangeRows
    // lists the row behind each sorted slot, and RangeInsertPositions is the inverse, the slot of
    // each row.
    Build({"3", "1", "3", "2"}, 2, TTransformMethod::tmEqualDensity);
    const TDimension& dim = *cube->Dimensions()->Items(0);
    std::vector<Double> values;
    for (Integer i = 0; i < dim.RangeValues()->Count(); ++i)
        values.push_back(dim.RangeValues()->GetItem(i));
    EXPECT_EQ(values, (std::vector<Double>{1, 2, 3, 3}));
    // A later row sorts in front of an equal value.
    EXPECT_EQ(Ints(dim.RangeRows()), (std::vector<Integer>{1, 3, 2, 0}));
    // Each row finds its own value.
    EXPECT_EQ(Ints(dim.RangeInsertPositions()), (std::vector<Integer>{3, 0, 2, 1}));
}

TEST_F(RangeFixture, ChangingTheSettingsOfAnActiveCube) {
    Build(OneToTen, 2, TTransformMethod::tmEqualDensity);
    TRecordingControl control;
    cube->AddLinkedControl(&control);
    // Clearing after linking means the count checked below holds only the messages of the calls
    // that follow.
    control.Messages.clear();
    // Asking for the count and method the cube already has returns false, and so does an unknown
    // field name; neither sends a message.
    EXPECT_FALSE(cube->ChangeRangeBasedDimension("v", 2, TTransformMethod::tmEqualDensity));
    EXPECT_FALSE(cube->ChangeRangeBasedDimension("nothing", 3));
    EXPECT_TRUE(control.Messages.empty());
    // The field name matches regardless of case here: "V" finds v, which is recut into three
    // members.
    EXPECT_TRUE(cube->ChangeRangeBasedDimension("V", 3));
    EXPECT_EQ(Captions(*cube->Dimensions()->Items(0)).size(), 3u);
    // The overload that takes an index and only a method keeps the count of 3 and switches to
    // equal ranges, which gives the same thirds as "equal thirds" above.
    EXPECT_TRUE(cube->ChangeRangeBasedDimension(0, TTransformMethod::tmEqualRange));
    EXPECT_EQ(Column(*cube, 0), (std::vector<Integer>{0, 0, 0, 0, 1, 1, 1, 2, 2, 2}));
    // One message for each successful change.
    ASSERT_EQ(control.Messages.size(), 2u);
    EXPECT_EQ(control.Messages[0].Event, TQuarlexEvent::keFactTableChanged);
    // A cube whose values are gone (loaded from a stream) has nothing to cut again.
    cube->Dimensions()->Items(0)->SetRangeValues(nullptr);
    // Without range values the call returns false and the members stay as they were.
    EXPECT_FALSE(cube->ChangeRangeBasedDimension(0, 5));
    EXPECT_EQ(Column(*cube, 0), (std::vector<Integer>{0, 0, 0, 0, 1, 1, 1, 2, 2, 2}));
    cube->SetActive(false);
    // An inactive cube also refuses the change.
    EXPECT_FALSE(cube->ChangeRangeBasedDimension(0, 4));
}

namespace {

// Serialises the whole cube into a string so it can be loaded back through a TStringStream.
String SavedCube(const TCustomQuarlex& cube) {
    TStringStream stream;
    cube.SaveToStream(stream, nullptr, 0);
    return stream.DataString();
}

// A cube over x = 1..8 cut into four members of about equal density; the data and the query of
// the rows appended later come from the test.
struct AppendFixture : ::testing::Test {
    // The recursive CTE inserts x = 1..8 with s = 'S' followed by x % 3 and v = 10 * x. Cut into
    // four by density, the rows group as {1,2,3}, {4,5}, {6,7}, {8}.
    void SetUp() override {
        db.Exec("CREATE TABLE spread (n INTEGER PRIMARY KEY, s TEXT, x REAL, v REAL)");
        db.Exec("WITH RECURSIVE k(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM k WHERE x < 8) "
                "INSERT INTO spread (s, x, v) SELECT 'S' || (x % 3), x, 10 * x FROM k");
        cube.Options()->SetShowProgressBar(false);
        AddDim(cube, "s", TFieldType::ftString);
        AddDim(cube, "x", TFieldType::ftFloat);
        AddSum(cube, "v");
        cube.DefineFieldAsDimension("x", TDimGroup::dgRow, TTransformMethod::tmEqualDensity, 4);
        cube.SetDataSet(db.Query("select s, x, v from spread order by n"));
        cube.SetActive(true);
    }
    TCubeDb db;
    TQuarlex cube{nullptr};
    // The captions of those four groups, checked again after each load and append.
    const std::vector<String> quarters = {"1 <= X <= 3", "3 < X <= 5", "5 < X <= 7", "7 <= X <= 8"};
};

} // namespace

TEST_F(AppendFixture, ALoadedCubeAppendedToKeepsItsRanges) {
    ASSERT_EQ(Column(cube, 1), (std::vector<Integer>{0, 0, 0, 1, 1, 2, 2, 3}));
    const String saved = SavedCube(cube);
    // Rows inside the ranges, on a bound, and beyond either end.
    cube.SetDataSet(
        db.Query("select s, x, v from spread where x <= 2 union all "
                 "select 'S9', 5, 1 union all select 'S9', 0.5, 1 union all select 'S9', 9.5, 1"));
    TStringStream in(saved);
    cube.LoadFromStream(in);
    ASSERT_EQ(Captions(*cube.Dimensions()->Items(1)), quarters);

    // Appends the five rows. 1 and 2 go to member 0, 5 to member 1 (3 < X <= 5), 0.5 to member 0
    // and 9.5 to member 3. This adds five entries to the eight rows already read.
    cube.UpdateFactTable();
    const TDimension& x = *cube.Dimensions()->Items(1);
    EXPECT_EQ(Captions(x), quarters);
    EXPECT_EQ(Ints(x.MemberIDs()), (std::vector<Integer>{0, 1, 2, 3}));
    const std::vector<Integer> members = {0, 0, 0, 1, 1, 2, 2, 3, 0, 0, 1, 0, 3};
    EXPECT_EQ(Column(cube, 1), members);
    // The values no longer describe every record, so they cannot be cut again.
    TRecordingControl control;
    cube.AddLinkedControl(&control);
    control.Messages.clear();
    // Both overloads return false and send no message, because the loaded cube's range values do
    // not cover the appended records.
    EXPECT_FALSE(cube.ChangeRangeBasedDimension(1, 2));
    EXPECT_FALSE(cube.ChangeRangeBasedDimension("x", TTransformMethod::tmEqualRange));
    EXPECT_TRUE(control.Messages.empty());
    EXPECT_EQ(Column(cube, 1), members);
    EXPECT_EQ(x.RangeMemberCount(), 4);

    // A second append goes the same way, and what is saved loads again.
    cube.UpdateFactTable();
    EXPECT_EQ(Captions(*cube.Dimensions()->Items(1)), quarters);
    ASSERT_EQ(cube.FactTable()->Count(), 18);
    const String again = SavedCube(cube);
    // A fresh cube becomes active from the stream alone, with the same members in both dimensions.
    TQuarlex loaded(nullptr);
    TStringStream in2(again);
    loaded.LoadFromStream(in2);
    ASSERT_TRUE(loaded.Active());
    EXPECT_EQ(Column(loaded, 1), Column(cube, 1));
    EXPECT_EQ(Captions(*loaded.Dimensions()->Items(1)), quarters);
    EXPECT_EQ(Column(loaded, 0), Column(cube, 0));
}

TEST_F(AppendFixture, ACubeThatKeepsItsValuesIsCutAgain) {
    // Appended to without a load: all ten values are cut again.
    auto* query = static_cast<TSQLiteQuery*>(cube.DataSet());
    // The query is closed before its SQL text changes; UpdateFactTable then appends x = 1 and x =
    // 2 to the eight rows.
    query->Close();
    query->SQL().SetText("select s, x, v from spread where x <= 2");
    cube.UpdateFactTable();
    // The ten values are cut again into groups of 3, 3, 3 and 1 by sorted slot. A later row sorts
    // before an equal value, so the sorted order starts 1 (row 8), 1 (row 0), 2 (row 9), 2 (row
    // 1). The appended 2 therefore falls in member 0 and the first 2 in member 1.
    EXPECT_EQ(Column(cube, 1), (std::vector<Integer>{0, 1, 1, 1, 2, 2, 2, 3, 0, 0}));
    EXPECT_EQ(Captions(*cube.Dimensions()->Items(1)),
              (std::vector<String>{"1 <= X <= 2", "2 < X <= 4", "4 < X <= 7", "7 <= X <= 8"}));
    // Halves: x = 1..4 and both appended rows go to member 0, and 5..8 to member 1.
    EXPECT_TRUE(cube.ChangeRangeBasedDimension(1, 2));
    EXPECT_EQ(Column(cube, 1), (std::vector<Integer>{0, 0, 0, 0, 1, 1, 1, 1, 0, 0}));
    // A loaded cube read again in full has every value back.
    const String saved = SavedCube(cube);
    TStringStream in(saved);
    cube.LoadFromStream(in);
    // After the load, RefreshFactTable(false) reads the query in full instead of appending. That
    // leaves only the two rows x = 1 and 2, whose values are cut again into "1 <= X <= 2" and "2
    // <= X <= 2", so the cut can change once more.
    cube.RefreshFactTable(false);
    EXPECT_EQ(cube.FactTable()->Count(), 2);
    EXPECT_EQ(Captions(*cube.Dimensions()->Items(1)), (std::vector<String>{"1 <= X <= 2", "2 <= X <= 2"}));
    EXPECT_TRUE(cube.ChangeRangeBasedDimension(1, 1));
}

TEST(CubeRangeDefinition, ATextFieldCannotBeCut) {
    TQuarlex cube(nullptr);
    AddDim(cube, "city", TFieldType::ftString);
    // A string field is refused with this message.
    EXPECT_EQ(ErrorOf([&] {
                  cube.DefineFieldAsDimension("city", TDimGroup::dgCol, TTransformMethod::tmEqualRange, 4);
              }),
              "The field \"city\" must be numeric to build a range-based dimension from it");
    // The failed call still leaves the item a plain dimension in the column group, not
    // range-based.
    const TDimSum* item = cube.DimensionMap()->Items(0);
    EXPECT_TRUE(item->IsDimension());
    EXPECT_FALSE(item->RangeBased());
    EXPECT_EQ(item->DimGroup(), TDimGroup::dgCol);
    // A range-based item is no longer found by its field name, so defining it again gives nil.
    AddDim(cube, "price", TFieldType::ftCurrency);
    // A currency field is accepted: the overload with a caption returns the new item.
    EXPECT_NE(
        cube.DefineFieldAsDimension("price", "Price", TDimGroup::dgRow, TTransformMethod::tmEqualRange, 4),
        nullptr);
    EXPECT_EQ(cube.DefineFieldAsDimension("price", TDimGroup::dgRow, TTransformMethod::tmEqualRange, 4),
              nullptr);
}
