// Ordering of the header trees by members and by the values of one data column, the streamed
// sort setting, and the cells collected for value colouring; checked against sqlite3 on a
// generated fact table.
#include "CubeTestDb.h"

#include <unistd.h>

#include <cmath>
#include <map>
#include <random>

using namespace cubetest;

namespace {

// A cube over a table t (a, b, c, d TEXT; v REAL) with one summary v; rows and columns by name.
struct SortFixture : ::testing::Test {
    // Builds table t from the given rows in one transaction, then a cube with four string
    // dimensions on the page and a sum of v. It links the view, activates the cube and records
    // each field's dimension id by name. The dataset is read in rowid order, so each member's
    // database rank is the order in which it first appears in the rows.
    void Open(const std::vector<std::tuple<String, String, String, String, double>>& rows) {
        db.Exec("CREATE TABLE t (a TEXT, b TEXT, c TEXT, d TEXT, v REAL)");
        db.Exec("BEGIN");
        for (const auto& [a, b, c, d, v] : rows)
            db.Exec("INSERT INTO t VALUES (:a, :b, :c, :d, :v)", {a, b, c, d, v});
        db.Exec("COMMIT");
        cube.Options()->SetShowProgressBar(false);
        for (const char* f : {"a", "b", "c", "d"})
            AddDim(cube, f, TFieldType::ftString)->SetDimGroup(TDimGroup::dgPage);
        AddSum(cube, "v");
        // Insertion order matters here: ties in a value sort fall back on the database rank taken
        // from this order.
        cube.SetDataSet(db.Query("select * from t order by rowid"));
        view = host.View;
        view->SetCube(&cube);
        cube.AddLinkedControl(view);
        cube.SetActive(true);
        // Lets messages queued by activation run before the dimension ids are looked up.
        Application()->ProcessMessages();
        for (const char* f : {"a", "b", "c", "d"})
            dim[f] = cube.Dimensions()->FindFieldName(f);
    }
    // Runs pending messages while the cube and view still exist; the fixture's members are
    // destroyed only after TearDown returns.
    void TearDown() override { Application()->ProcessMessages(); }
    // Puts the named dimensions on rows and columns in the given order, and every other dimension
    // on the page. An unknown name makes dim.at throw std::out_of_range.
    void Layout(const std::vector<String>& rowNames, const std::vector<String>& colNames) {
        std::vector<Integer> r, c, p;
        for (const String& n : rowNames)
            r.push_back(dim.at(n));
        for (const String& n : colNames)
            c.push_back(dim.at(n));
        for (Integer id = 0; id < cube.Dimensions()->Count(); ++id)
            if (std::find(r.begin(), r.end(), id) == r.end() && std::find(c.begin(), c.end(), id) == c.end())
                p.push_back(id);
        // The group of each state and the three id lists change between BeginChange and EndChange,
        // so the trees are rebuilt once with the gePivot event.
        view->BeginChange();
        // Each state's own group is set before the lists are replaced, so both views of the layout
        // agree.
        for (auto [ids, group] :
             {std::pair{&r, TDimGroup::dgRow}, {&c, TDimGroup::dgCol}, {&p, TDimGroup::dgPage}})
            for (Integer id : *ids)
                view->DimState(id)->SetDimGroup(group);
        SetList(view->RowDimIDs(), r);
        SetList(view->ColDimIDs(), c);
        SetList(view->PageDimIDs(), p);
        view->EndChange(TGridInfoEvent::gePivot);
    }
    TDimensionState* State(const String& name) { return view->DimState(dim.at(name)); }
    // Sets the same total position on every dimension state inside one BeginUpdate/EndUpdate pair.
    void Totals(TTotalAppearance appearance) {
        view->DimensionStates()->BeginUpdate();
        for (Integer i = 0; i < view->DimensionStates()->Count(); ++i)
            view->DimensionStates()->Items(i)->SetTotalAppearance(appearance);
        view->DimensionStates()->EndUpdate();
    }
    // Labels of the top-level row nodes only, with the total among them; children of expanded
    // nodes are not included.
    std::vector<String> Rows() { return Labels(view->RowLabelNodes()); }
    // The data column of a column leaf's Sum.
    Integer Column(TLabelNode* leaf) {
        // Linear scan that returns the first data column whose label node is the leaf. It returns
        // -1 when the leaf has no column or there is no DataColumns list.
        for (Integer i = 0; view->DataColumns() != nullptr && i < view->DataColumns()->Count(); ++i)
            if (view->Col2LabelNode(i) == leaf) return i;
        return -1;
    }
    // Grid row index of a node among the visible rows, or -1 when the node is collapsed away or
    // not shown.
    Integer RowOf(TLabelNode* node) {
        for (Integer i = 0; i < view->VisibleRowNodes()->Count(); ++i)
            if (view->Row2LabelNode(i) == node) return i;
        return -1;
    }

    TCubeDb db;
    TQuarlex cube{nullptr};
    TViewHost host;
    // Borrowed from host.View in Open and null until then.
    TGridInfo* view = nullptr;
    // Field name to dimension id, filled at the end of Open.
    std::map<String, Integer> dim;
};

using TRows = std::vector<std::tuple<String, String, String, String, double>>;

// R1..R5 in database order with sums 7, 3, 15, 3, 5; R5 has nothing in column C1.
const TRows Small = {{"R1", "B1", "C1", "D1", 4}, {"R2", "B1", "C1", "D1", 1}, {"R3", "B1", "C1", "D2", 9},
                     {"R4", "B2", "C1", "D1", 3}, {"R5", "B2", "C2", "D1", 5}, {"R1", "B2", "C2", "D2", 3},
                     {"R2", "B1", "C2", "D2", 2}, {"R3", "B1", "C1", "D1", 6}};

} // namespace

// ================================================================ by value
TEST_F(SortFixture, ToggledThreeTimesTheRowsGoBackToMemberOrder) {
    Open(Small);
    Totals(TTotalAppearance::taFirst);
    Layout({"a"}, {});
    // Member order is database order, with the total first because of taFirst. Sums: R1 4+3=7, R2
    // 1+2=3, R3 9+6=15, R4 3, R5 5.
    ASSERT_EQ(Rows(), (std::vector<String>{"Total", "R1", "R2", "R3", "R4", "R5"}));
    TValueSortType type = TValueSortType::soNone;
    // No column has been sorted yet, so -1 is returned.
    EXPECT_EQ(view->GetSortedColumn(type), -1);
    // Each call on the same column steps from none to ascending to descending and back to none.
    view->SetSortedColumn(0);
    // Equal sums (R2, R4): the larger database rank first; the total stays first both ways.
    EXPECT_EQ(Rows(), (std::vector<String>{"Total", "R4", "R2", "R5", "R1", "R3"}));
    EXPECT_EQ(view->GetSortedColumn(type), 0);
    EXPECT_EQ(type, TValueSortType::soAscending);
    view->SetSortedColumn(0);
    // Descending reverses the ascending order completely, including the tie, so R2 now comes
    // before R4.
    EXPECT_EQ(Rows(), (std::vector<String>{"Total", "R3", "R1", "R5", "R2", "R4"}));
    view->SetSortedColumn(0);
    EXPECT_EQ(Rows(), (std::vector<String>{"Total", "R1", "R2", "R3", "R4", "R5"}));
    EXPECT_EQ(view->GetSortedColumn(type), 0);
    EXPECT_EQ(type, TValueSortType::soNone);
    // taLast keeps the total last both ways.
    Totals(TTotalAppearance::taLast);
    // An explicit sort type replaces the toggle, and the overload taking a sub-level node sorts
    // the same column.
    view->SetSortedColumn(0, TValueSortType::soDescending);
    EXPECT_EQ(Rows(), (std::vector<String>{"R3", "R1", "R5", "R2", "R4", "Total"}));
    view->SetSortedColumn(view->Col2SubLevelNode(0), TValueSortType::soAscending);
    EXPECT_EQ(Rows(), (std::vector<String>{"R4", "R2", "R5", "R1", "R3", "Total"}));
}

TEST_F(SortFixture, EmptyCellsComeFirstAndColumnsKeepTheirMemberOrder) {
    Open(Small);
    Totals(TTotalAppearance::taLast);
    Layout({"a"}, {"c"});
    // Sorts the column members by name descending, which puts C2 before C1, to show that a row
    // sort does not reorder columns.
    State("c")->SetSortType(TDimSortType::dsNameDesc);
    ASSERT_EQ(Labels(view->ColLabelNodes()), (std::vector<String>{"C2", "C1", "Total"}));
    view->SetSortedColumn(Child(view->ColLabelNodes(), "C1"));
    // R5 has no value in C1.
    EXPECT_EQ(Rows(), (std::vector<String>{"R5", "R2", "R4", "R1", "R3", "Total"}));
    EXPECT_EQ(Labels(view->ColLabelNodes()), (std::vector<String>{"C2", "C1", "Total"}));
    view->SetSortedColumn(Child(view->ColLabelNodes(), "C1"));
    // Descending moves the empty R5 to the end, just before the total.
    EXPECT_EQ(Rows(), (std::vector<String>{"R3", "R1", "R4", "R2", "R5", "Total"}));
}

TEST_F(SortFixture, ASortWhoseColumnIsCollapsedAwayWaitsUntilItIsShownAgain) {
    Open(Small);
    Totals(TTotalAppearance::taLast);
    // Columns are d then c, so C1 appears only under D1 once D1 is drilled down.
    Layout({"a"}, {"d", "c"});
    TLabelNode* d1 = Child(view->ColLabelNodes(), "D1");
    view->DrillDown(d1, false);
    const std::vector<String> byValue = {"R5", "R2", "R4", "R1", "R3", "Total"};
    // With taLast the first column node is D1. Its C1 sums are R1 4, R2 1, R3 6, R4 3 and R5 none,
    // which gives the same order as byValue.
    view->SetSortedColumn(Child(view->ColLabelNodes()->Items(0)->Children(), "C1"));
    ASSERT_EQ(Rows(), byValue);
    // Collapsed: the rows keep their order, and a rebuild leaves them in member order.
    view->DrillUp(Child(view->ColLabelNodes(), "D1"));
    EXPECT_EQ(Rows(), byValue);
    TValueSortType type;
    // The collapsed column has no data column, so no column reports as sorted even though the rows
    // keep the value order.
    EXPECT_EQ(view->GetSortedColumn(type), -1);
    // Changing the total position rebuilds the row tree while the sorted column is hidden, so the
    // rows go back to member order.
    State("a")->SetTotalAppearance(TTotalAppearance::taFirst);
    EXPECT_EQ(Rows(), (std::vector<String>{"Total", "R1", "R2", "R3", "R4", "R5"}));
    // Shown again: sorted again.
    view->DrillDown(Child(view->ColLabelNodes(), "D1"), false);
    // Drilling down again makes the C1 column visible, and the pending sort is reapplied with the
    // total still first.
    EXPECT_EQ(Rows(), (std::vector<String>{"Total", "R5", "R2", "R4", "R1", "R3"}));
}

// Every way of rebuilding the trees keeps the value order and the sort mark in agreement.
TEST_F(SortFixture, AValueSortOutlivesEveryRebuildOfTheTrees) {
    Open(Small);
    Totals(TTotalAppearance::taLast);
    const std::vector<String> members = {"R1", "R2", "R3", "R4", "R5", "Total"};
    // C1 sums are R1 4, R2 1, R3 15, R4 3 and R5 none, sorted ascending with the empty cell first.
    const std::vector<String> byValue = {"R5", "R2", "R4", "R1", "R3", "Total"};
    // The process id in the name keeps runs in parallel from sharing a file.
    const String file = GetTempDir() + "/kvsort_" + IntToStr(getpid()) + ".vx";
    const std::vector<std::pair<const char*, std::function<void()>>> paths = {
        {"MoveDim", [&] { view->MoveDim(dim.at("b"), TDimGroup::dgRow, 1); }},
        {"SwapDims of two pages", [&] { view->SwapDims(dim.at("b"), dim.at("d")); }},
        {"SwapDims twice",
         [&] {
             view->SwapDims(dim.at("a"), dim.at("c"));
             view->SwapDims(dim.at("a"), dim.at("c"));
         }},
        {"EndChange(gePivot)",
         [&] {
             view->BeginChange();
             view->EndChange(TGridInfoEvent::gePivot);
         }},
        {"a pivot state restored",
         [&] {
             // The state is captured while sorted, then the sort is cleared so that only the
             // restore can bring the value order back.
             std::unique_ptr<TPivotState> state = view->CreateCurrentPivotState();
             view->SetSortedColumn(Child(view->ColLabelNodes(), "C1"), TValueSortType::soNone);
             ASSERT_EQ(Rows(), members);
             view->RestorePivotState(state.get());
         }},
        {"the current layout loaded from a file",
         [&] {
             view->SaveToFile(file, TGridInfo::sfCurrentState);
             view->LoadFromFile(file);
         }},
        {"cube data and layout loaded from a file",
         [&] {
             view->SaveToFile(file,
                              TGridInfo::sfCubeData | TGridInfo::sfPivotStates | TGridInfo::sfCurrentState);
             view->LoadFromFile(file);
         }},
    };
    for (const auto& [name, rebuild] : paths) {
        SCOPED_TRACE(name);
        // Some paths move or swap dimensions, so each iteration lays the pivot out again and sorts
        // again before rebuilding.
        Layout({"a"}, {"c"});
        view->SetSortedColumn(Child(view->ColLabelNodes(), "C1"), TValueSortType::soAscending);
        ASSERT_EQ(Rows(), byValue);
        rebuild();
        EXPECT_EQ(Rows(), byValue);
        TValueSortType type = TValueSortType::soNone;
        const Integer column = view->GetSortedColumn(type);
        // The reported column must still map to the C1 leaf, not only carry the same index.
        EXPECT_EQ(view->Col2LabelNode(column), Child(view->ColLabelNodes(), "C1"));
        EXPECT_EQ(type, TValueSortType::soAscending);
        // The rows the grid shows are the sorted ones.
        std::vector<String> shown;
        // Reads the rows through the grid's row mapping, in addition to the tree checked by
        // Rows().
        for (Integer i = 0; i < view->VisibleRowNodes()->Count(); ++i)
            shown.push_back(view->Row2LabelNode(i)->LabelText());
        EXPECT_EQ(shown, byValue);
    }
    DeleteFile(file);
}

TEST_F(SortFixture, NothingHappensForColumnsThatAreNotThere) {
    Open(Small);
    Layout({"a"}, {});
    const std::vector<String> before = Rows();
    // "Select none": no data column at all.
    view->SummarySettings()->Items(0)->SetVisible(false);
    ASSERT_EQ(view->DataColumns()->Count(), 0);
    // Index 0 and -1 are both out of range here, and so is a null node. None of the three calls
    // may set a sort.
    view->SetSortedColumn(0);
    view->SetSortedColumn(-1, TValueSortType::soAscending);
    view->SetSortedColumn(static_cast<TSubLevelNode*>(nullptr));
    EXPECT_EQ(view->ValueSortData()->SortType(), TValueSortType::soNone);
    // With no data column there are no cells to collect, so no coloured-cell object is made.
    view->RebuildColoredCells(0, 0);
    EXPECT_EQ(view->ColoredCells(), nullptr);
    // Without a sorted column, value comparison treats any two rows as equal.
    EXPECT_EQ(view->DoCompareValues(view->RowLabelNodes()->Items(0), view->RowLabelNodes()->Items(1)), 0);
    EXPECT_EQ(Rows(), before);
}

// ================================================================ by members
TEST_F(SortFixture, MemberOrdersAndAComparerThatContradictsItself) {
    Open(Small);
    Totals(TTotalAppearance::taLast);
    Layout({"a", "b"}, {});
    // Expands every row node of a so that the b children exist under each member.
    view->ExpandAllNodes(State("a"));
    State("a")->SetSortType(TDimSortType::dsNameDesc);
    EXPECT_EQ(Rows(), (std::vector<String>{"R5", "R4", "R3", "R2", "R1", "Total"}));
    State("b")->SetSortType(TDimSortType::dsNameDesc);
    // R1 has rows in both B1 and B2. Its children follow b's name-descending order, and the
    // subtotal stays last.
    EXPECT_EQ(Labels(Child(view->RowLabelNodes(), "R1")->Children()),
              (std::vector<String>{"B2", "B1", "Total"}));
    // Custom without a comparison keeps the flat member order.
    State("a")->SetSortType(TDimSortType::dsCustom);
    EXPECT_EQ(Rows(), (std::vector<String>{"R1", "R2", "R3", "R4", "R5", "Total"}));
    // A comparison that contradicts itself leaves some order of the same nodes, and no scan
    // leaves its list (the sanitizers watch).
    Integer calls = 0;
    // Answers "after" on every third call and "before" otherwise, so the comparisons contradict
    // each other.
    view->OnCompareDimensionMembers = [&](TDimensionState*, Integer, Integer) {
        return ++calls % 3 == 0 ? 1 : -1;
    };
    // Switching to database order and back to custom forces a new sort, which now uses the
    // handler.
    State("a")->SetSortType(TDimSortType::dsDatabase);
    State("a")->SetSortType(TDimSortType::dsCustom);
    EXPECT_GT(calls, 0);
    std::vector<String> rows = Rows();
    // After sorting, the labels must be the same six nodes: the sort only permutes them and loses
    // or duplicates none.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<String>{"R1", "R2", "R3", "R4", "R5", "Total"}));
    // With taLast the total stays last whatever the comparer answers.
    EXPECT_EQ(Rows().back(), "Total");
}

TEST(LabelNodeSort, QuickSortStaysInItsRangeWhateverTheComparerSays) {
    // A comparer that answers "before" to everything would run the scans off the list.
    struct TView : TGridInfo {
        using TGridInfo::TGridInfo;
        // Comparer that claims every node sorts before every other.
        Integer Always(TLabelNodes*, Integer, TTotalAppearance, Integer) { return -1; }
    };
    TWinControl grid(nullptr);
    TView* view = new TView(&grid);
    TLabelNodes nodes;
    for (Integer i = 0; i < 40; ++i) {
        auto* node = new TLabelNode(nullptr);
        node->MemberIndex = i;
        nodes.Add(node);
    }
    // Sorts only the index range 5..30 inclusive of the 40 nodes, so indices 0..4 and 31..39 must
    // be left untouched.
    view->QuickSortLabelNodes(&nodes, 5, 30, TTotalAppearance::taLast,
                              static_cast<TGridInfo::TLabelNodesCompare>(&TView::Always));
    std::vector<Integer> members;
    for (Integer i = 0; i < nodes.Count(); ++i)
        members.push_back(nodes.Items(i)->MemberIndex);
    for (Integer i = 0; i < 5; ++i)
        EXPECT_EQ(members[std::size_t(i)], i);
    for (Integer i = 31; i < 40; ++i)
        EXPECT_EQ(members[std::size_t(i)], i);
    // Once sorted, the member indices must be exactly 0..39, so the sort only permutes the range.
    std::sort(members.begin(), members.end());
    for (Integer i = 0; i < 40; ++i)
        EXPECT_EQ(members[std::size_t(i)], i);
}

// ================================================================ the setting
TEST(ValueSortData, StreamsItsFieldsAndReadsBackDefaults) {
    TValueSortData data;
    TMemoryStream empty;
    data.WriteStream(empty);
    // Begin, the three bytes (each tag, type and value), end: written even at their defaults.
    EXPECT_EQ(empty.Size(), 2 + 3 * 4 + 2);
    // StreamSize predicts exactly the number of bytes WriteStream writes, both at defaults and
    // with data set.
    EXPECT_EQ(data.StreamSize(), empty.Size());

    // A node path of 3 and -1, a summary name, the function, the sub-function and the sort type
    // are all set, and each must read back.
    data.NodePath()->Add(3);
    data.NodePath()->Add(-1);
    data.SetSummaryName("Amount");
    data.SetFunction(TFunction::stMax);
    data.SetSubFunction(TSubFunction::sstRankByCol);
    data.SetSortType(TValueSortType::soDescending);
    TMemoryStream stream;
    data.WriteStream(stream);
    EXPECT_EQ(data.StreamSize(), stream.Size());
    stream.SetPosition(0);
    TValueSortData read;
    read.ReadStream(stream);
    EXPECT_EQ(Ints(read.NodePath()), (std::vector<Integer>{3, -1}));
    EXPECT_EQ(read.SummaryName(), "Amount");
    EXPECT_EQ(read.Function(), TFunction::stMax);
    EXPECT_EQ(read.SubFunction(), TSubFunction::sstRankByCol);
    EXPECT_EQ(read.SortType(), TValueSortType::soDescending);
    TValueSortData copy;
    // Assign copies the node path list as well as the scalar fields.
    copy.Assign(&read);
    EXPECT_EQ(copy.SummaryName(), "Amount");
    EXPECT_EQ(Ints(copy.NodePath()), (std::vector<Integer>{3, -1}));

    // Only begin and end: the sort type reads back as none; a bad enumeration byte is refused.
    TMemoryStream bare;
    const Word tags[] = {0x1300, 0x13FF};
    bare.WriteBuffer(tags, 4);
    bare.SetPosition(0);
    // Reads into the same object that still holds Max, Amount and the path {3, -1}. Fields missing
    // from the stream come back as none and empty instead of keeping their old values.
    read.ReadStream(bare);
    EXPECT_EQ(read.SortType(), TValueSortType::soNone);
    EXPECT_EQ(read.NodePath()->Count(), 0);
    TMemoryStream bad;
    // A field tag followed by a value byte the reader does not accept; ReadStream throws
    // kv::EStreamError instead of storing it.
    WriteTag(bad, 0x1300);
    WriteTag(bad, 0x1319);
    WriteByte(bad, 7);
    WriteTag(bad, 0x13FF);
    bad.SetPosition(0);
    EXPECT_THROW(read.ReadStream(bad), kv::EStreamError);
}

// ================================================================ coloured cells
namespace {

// a: A0..A3, b: B1, B2, c: C1, C2.
const TRows Colours = {{"A0", "B1", "C1", "D1", 1},  {"A0", "B2", "C1", "D1", 2},
                       {"A1", "B1", "C1", "D1", 4},  {"A1", "B1", "C2", "D1", 8},
                       {"A2", "B2", "C2", "D1", 16}, {"A3", "B1", "C1", "D1", 32},
                       {"A3", "B2", "C2", "D1", 64}};

// Splits each stored 64-bit key into (column, row): the low 32 bits give the column and the high
// 32 bits give the row. A null object yields an empty list.
std::vector<std::pair<Integer, Integer>> Cells(const TColoredCells* cells) {
    std::vector<std::pair<Integer, Integer>> out;
    for (Integer i = 0; cells != nullptr && i < cells->Count(); ++i) {
        const Int64 key = *cells->GetItem(i);
        out.emplace_back(static_cast<Integer>(key & 0xFFFFFFFF), static_cast<Integer>(key >> 32));
    }
    return out;
}

} // namespace

TEST_F(SortFixture, ColouredCellsAlongTheColumnTakeSiblingsAndTheTotalsOfTheirSubtrees) {
    Open(Colours);
    Totals(TTotalAppearance::taFirst);
    Layout({"a", "b"}, {"c"});
    // Only A0 and A1 are expanded. With taFirst, Items(0) under each of them is its subtotal row.
    view->DrillDown(Child(view->RowLabelNodes(), "A0"), false);
    view->DrillDown(Child(view->RowLabelNodes(), "A1"), false);
    TLabelNode* a0 = Child(view->RowLabelNodes(), "A0");
    TLabelNode* a1 = Child(view->RowLabelNodes(), "A1");
    const Integer c1 = Column(Child(view->ColLabelNodes(), "C1"));
    const Integer c2 = Column(Child(view->ColLabelNodes(), "C2"));
    ASSERT_GE(c1, 0);

    // A2 at C1: A0's and A1's subtree totals, A3; not the root total, not the children.
    view->RebuildColoredCells(RowOf(Child(view->RowLabelNodes(), "A2")), c1);
    const TColoredCells* cells = view->ColoredCells();
    ASSERT_NE(cells, nullptr);
    const Integer a0Total = RowOf(a0->Children()->Items(0)), a1Total = RowOf(a1->Children()->Items(0));
    const Integer a3 = RowOf(Child(view->RowLabelNodes(), "A3"));
    EXPECT_EQ(Cells(cells),
              (std::vector<std::pair<Integer, Integer>>{{c1, a0Total}, {c1, a1Total}, {c1, a3}}));
    // C1 values among the collected cells are A0 3, A1 4 and A3 32, so the range is 3 to 32.
    EXPECT_EQ(cells->MinValue, 3.0);
    EXPECT_EQ(cells->MaxValue, 32.0);
    EXPECT_NE(cells->FindColRowItem(c1, a3), nullptr);
    EXPECT_EQ(*cells->FindColRowItem(c1, a3), TColoredCells::Key(c1, a3));
    EXPECT_EQ(cells->FindColRowItem(c2, a3), nullptr);
    EXPECT_EQ(cells->FindColRowItem(c1, RowOf(Child(view->RowLabelNodes(), "A2"))), nullptr);

    // B1 under A1 is alone: one cell, Min = Max. A total row stands for its parent.
    view->RebuildColoredCells(RowOf(Child(a1->Children(), "B1")), c1);
    ASSERT_NE(view->ColoredCells(), nullptr);
    EXPECT_EQ(view->ColoredCells()->Count(), 1);
    EXPECT_EQ(view->ColoredCells()->MinValue, view->ColoredCells()->MaxValue);
    // A subtotal row stands for its parent A1, so the same three top-level cells are collected as
    // for A2.
    view->RebuildColoredCells(a1Total, c1);
    ASSERT_NE(view->ColoredCells(), nullptr);
    EXPECT_EQ(view->ColoredCells()->Count(), 3);

    // Under A0 nothing has a value in C2: no object at all.
    view->RebuildColoredCells(RowOf(Child(a0->Children(), "B1")), c2);
    EXPECT_EQ(view->ColoredCells(), nullptr);
    // Column 999 does not exist, so the result is null.
    view->RebuildColoredCells(0, 999);
    EXPECT_EQ(view->ColoredCells(), nullptr);
}

TEST_F(SortFixture, ColouredCellsOfARowWiseSubFunctionRunAlongTheRow) {
    Open(Colours);
    Totals(TTotalAppearance::taFirst);
    Layout({"a"}, {"c"});
    TFunctionInfo* sum = view->SummarySettings()->Items(0)->Function(0);
    sum->GetSubFunctions(TSubFunction::sstPercentByRow)->SetVisible(true);
    // Each column node now has a value column followed by a percent-by-row column.
    ASSERT_EQ(view->DataColumnsPerColNode(), 2);
    // A1: C1 4 and C2 8 of 12, so 33.3 % and 66.7 %; the column total's 100 % is not a sibling.
    TLabelNode* a1 = Child(view->RowLabelNodes(), "A1");
    const Integer row = RowOf(a1);
    // With taFirst the column nodes are Total, C1 and C2, which own columns 0-1, 2-3 and 4-5, so
    // C2's percent column is 5.
    const Integer c2Percent = 2 * 2 + 1;
    ASSERT_EQ(view->Col2LabelNode(c2Percent)->LabelText(), "C2");
    view->RebuildColoredCells(row, c2Percent);
    ASSERT_NE(view->ColoredCells(), nullptr);
    // The row's percent cells are collected across the columns: C1's at 3 and C2's at 5, but not
    // the Total's at 1.
    EXPECT_EQ(Cells(view->ColoredCells()), (std::vector<std::pair<Integer, Integer>>{{3, row}, {5, row}}));
    EXPECT_DOUBLE_EQ(view->ColoredCells()->MinValue, 400.0 / 12);
    EXPECT_DOUBLE_EQ(view->ColoredCells()->MaxValue, 800.0 / 12);
    // The plain value column of the same cell runs along the column.
    view->RebuildColoredCells(row, c2Percent - 1);
    ASSERT_NE(view->ColoredCells(), nullptr);
    for (auto [col, r] : Cells(view->ColoredCells()))
        EXPECT_EQ(col, c2Percent - 1);
}

// ================================================================ against sqlite3
namespace {

// Lines of the sqlite3 program's output for one query on the database.
std::vector<String> Sqlite(const String& path, const String& sql) {
    // Writes the SQL to a temporary script named with the process id and runs sqlite3 read-only,
    // without headers, with stderr merged into the output. It returns an empty list if the script
    // cannot be created or the program cannot be started.
    const String script = GetTempDir() + "/kvpivot_" + IntToStr(getpid()) + ".sql";
    {
        FILE* out = std::fopen(script.c_str(), "w");
        if (out == nullptr) return {};
        std::fprintf(out, "%s;\n", sql.c_str());
        std::fclose(out);
    }
    const String command = "sqlite3 -readonly -batch -noheader '" + path + "' < " + script + " 2>&1";
    std::vector<String> lines;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        // fgets reads at most 511 characters at a time, so a longer output line would come back as
        // several entries.
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            String line = buffer;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            lines.push_back(line);
        }
        pclose(pipe);
    }
    DeleteFile(script);
    return lines;
}

} // namespace

TEST_F(SortFixture, GroupsAndValueOrderAgreeWithSqlite) {
    // 20 members first met in a shuffled order, each with some C1 data; small values for ties.
    std::mt19937 random(1914);
    std::vector<String> members;
    for (int i = 0; i < 20; ++i)
        members.push_back((i < 10 ? "A0" : "A") + IntToStr(i));
    std::shuffle(members.begin(), members.end(), random);
    TRows rows;
    // Each member first gets one C1 row in shuffled order, so every member has C1 data and its
    // database rank differs from its name order.
    for (const String& m : members)
        rows.emplace_back(m, "B1", "C1", "D1", double(random() % 4 + 1));
    // 300 more rows spread over C1..C3 with values 1..5. The small values make ties in the C1 sums
    // likely.
    for (int i = 0; i < 300; ++i)
        rows.emplace_back(members[random() % 20], "B1", "C" + IntToStr(Integer(random() % 3 + 1)), "D1",
                          double(random() % 5 + 1));
    Open(rows);
    Totals(TTotalAppearance::taLast);
    Layout({"a"}, {"c"});

    view->SetSortedColumn(Child(view->ColLabelNodes(), "C1"));
    std::vector<String> sorted = Labels(view->RowLabelNodes());
    ASSERT_EQ(sorted.back(), "Total");
    sorted.pop_back();
    // Ascending by sum, with ties ordered by the later first rowid first. This matches the tie
    // rule seen in the first test, with the total removed.
    EXPECT_EQ(sorted,
              Sqlite(db.Path(), "SELECT a FROM t WHERE c = 'C1' GROUP BY a "
                                "ORDER BY SUM(v), (SELECT MIN(rowid) FROM t u WHERE u.a = t.a) DESC"));

    const std::vector<String> grouped = {"A03", "A07", "A11"};
    TDimensionState* a = State("a");
    // Moves three members into a new group G, whose cells must equal the sums over those members.
    a->AddGroup("G");
    for (const String& m : grouped)
        a->MoveToGroup(m, "G");
    TLabelNode* group = Child(view->RowLabelNodes(), "G");
    ASSERT_NE(group, nullptr);
    for (const char* c : {"C1", "C2", "C3", "Total"}) {
        SCOPED_TRACE(c);
        Double value = 0;
        ASSERT_TRUE(view->GetDataAsDouble(group, Child(view->ColLabelNodes(), c), 0, TFunction::stSum,
                                          TSubFunction::sstValue, value));
        // The Total column is compared with no filter on c.
        const String where = String(c) == "Total" ? String() : " AND c = '" + String(c) + "'";
        const std::vector<String> expected =
            Sqlite(db.Path(), "SELECT SUM(v) FROM t WHERE a IN ('A03', 'A07', 'A11')" + where);
        ASSERT_EQ(expected.size(), 1u);
        // All values are small whole numbers, so the double sums are exact and can be compared
        // with ==.
        EXPECT_EQ(value, std::stod(expected[0]));
    }
}
