// Drill-through and fact editing: the rows a cell lists (totals, parent members, hidden members
// of every kind of dimension) against the cell's count and against sqlite3, the fields of the
// record and key datasets, and what an edit does to the cube and its views on each path.
#include "CubeTestDb.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>

#include "foundation/kvDataSet.h"

using namespace cubetest;

namespace {

// Installs a fact table editor for one test and puts the previous one back.
struct TScriptedEditor {
    // Swaps the runner in and keeps whatever SetFactTableEditorRunner hands back, so the
    // destructor can restore it when the test's scope ends.
    explicit TScriptedEditor(TFactTableEditorRunner runner) {
        Old = SetFactTableEditorRunner(std::move(runner));
    }
    // Runs on every way out of the test, a failed ASSERT included, so one test's scripted editor
    // never reaches the next test.
    ~TScriptedEditor() { SetFactTableEditorRunner(std::move(Old)); }
    TFactTableEditorRunner Old;
};

// Fact rows with three key fields (an integer, a 64-bit integer beyond a double's precision and
// a text), flat dimensions region (rows), product (columns), year (pages) and channel (no list),
// the hierarchy H = c1 > c2 and summaries v and w.
struct DrillFixture : ::testing::Test {
    // The tests index a vector of these with the fact row numbers the view lists, so element i
    // must be fact row i; Open inserts in vector order and the cube reads back ordered by rowid.
    struct TRow {
        String Region, C1, C2, Product, Year, Channel;
        Double V, W;
    };

    // Deterministic for a given seed because the braced list evaluates its elements left to right.
    // C2 embeds the c1 digit, so each c2 value has exactly one parent: c1 "X2" gives c2 among
    // "Y20", "Y21" and "Y22". V is a multiple of 1/8 in [-125, 125], exact in a double (random
    // 1500 gives (1500 - 1000) / 8 = 62.5); W is an integer from 0 to 49.
    static std::vector<TRow> RandomRows(unsigned seed, int count) {
        std::mt19937 random(seed);
        // Decimal text of a draw in [0, n).
        auto pick = [&](int n) { return IntToStr(int(random() % n)); };
        std::vector<TRow> rows;
        for (int i = 0; i < count; ++i) {
            // Drawn once and used twice, so the c2 built on the same line stays under it.
            const String c1 = pick(3);
            rows.push_back({"R" + pick(4), "X" + c1, "Y" + c1 + pick(3), "P" + pick(3), "Y" + pick(3),
                            "C" + pick(2), double(int(random() % 2001) - 1000) / 8, double(random() % 50)});
        }
        return rows;
    }

    // keys false defines no key fields at all; a non-empty keyNames replaces the default key list
    // id, big, code.
    void Open(const std::vector<TRow>& data, bool keys = true, const std::vector<String>& keyNames = {}) {
        rows = data;
        db.Exec("CREATE TABLE f (id INTEGER, big BIGINT, code TEXT, region TEXT, c1 TEXT, c2 TEXT, "
                "product TEXT, year TEXT, channel TEXT, v REAL, w REAL)");
        // One transaction around the inserts, committed before the cube reads the table.
        db.Exec("BEGIN");
        for (std::size_t i = 0; i < data.size(); ++i) {
            const TRow& r = data[i];
            // Row 0 gets 2^60 + 1. At that size doubles are 256 apart, so any round trip through a
            // double would change the value, and the key checks compare it exactly.
            const Int64 big = (Int64(1) << 60) + 2 * Int64(i) + 1; // odd: no double holds it
            db.Exec("INSERT INTO f VALUES (:a, :b, :c, :d, :e, :f, :g, :h, :i, :j, :k)",
                    {Variant(Integer(100 + i)), Variant(big), Variant("K" + IntToStr(Integer(i))),
                     Variant(r.Region), Variant(r.C1), Variant(r.C2), Variant(r.Product), Variant(r.Year),
                     Variant(r.Channel), Variant(r.V), Variant(r.W)});
        }
        db.Exec("COMMIT");
        cube.Options()->SetShowProgressBar(false);
        // Each dimension is created first and then placed by Layout; "wr" is the only one given a
        // group here, and that group is dgNone.
        for (const char* f : {"region", "c1", "c2", "product", "year", "channel"})
            AddDim(cube, f, TFieldType::ftString);
        // v is summary 0 and w summary 1; the fact-table reads below use these indexes through
        // GetSum(row, 0) and GetSum(row, 1).
        AddSum(cube, "v");
        AddSum(cube, "w");
        // w again, cut into ranges, in no list.
        AddDim(cube, "wr", TFieldType::ftFloat);
        // wr is cut into three equal-density ranges of w, while the drill datasets still carry
        // each row's own w (see the dataset test).
        cube.DefineFieldAsDimension("wr", TDimGroup::dgNone, TTransformMethod::tmEqualDensity, 3);
        // The composite dimension is registered under the field name "c1; c2", which is how Open
        // looks it up below.
        TDimSum* h = cube.DefineCompositeDimension("H", TDimGroup::dgNone);
        cube.DefineCompositeMember(h, "c1");
        cube.DefineCompositeMember(h, "c2");
        // Item fields with no summary type: they exist only to serve as key fields.
        AddItem(cube, "id", TFieldType::ftInteger, TDimSumType::dsUnknown);
        AddItem(cube, "big", TFieldType::ftLargeint, TDimSumType::dsUnknown);
        AddItem(cube, "code", TFieldType::ftString, TDimSumType::dsUnknown);
        if (keys)
            cube.DefineKeyFields(keyNames.empty() ? std::vector<String>{"id", "big", "code"} : keyNames);
        // "w as wr" feeds the range dimension; "order by rowid" keeps fact-table order equal to
        // insertion order, which every rows[] lookup relies on.
        cube.SetDataSet(db.Query("select *, w as wr from f order by rowid"));
        view = new TGridInfo(&grid);
        view->SetCube(&cube);
        cube.AddLinkedControl(view);
        // Activation posts messages, so the queue is drained before the dimension ids are read.
        cube.SetActive(true);
        Application()->ProcessMessages();
        // Maps each dimension's field name to its id in the cube, so tests refer to dimensions by
        // name.
        for (const char* f : {"region", "c1", "c2", "product", "year", "channel"})
            dim[f] = cube.Dimensions()->FindFieldName(f);
        dim["H"] = cube.Dimensions()->FindFieldName("c1; c2");
        ASSERT_GE(dim["H"], 0);
    }
    // Drains anything the test queued while the cube and view still exist.
    void TearDown() override { Application()->ProcessMessages(); }

    // Rows, columns and pages of a view; every other dimension lies in no list.
    static void Layout(TGridInfo* v, const std::map<String, Integer>& dims,
                       const std::vector<String>& rowNames, const std::vector<String>& colNames,
                       const std::vector<String>& pageNames) {
        // dims.at throws on a name that is not in the map, so a mistyped name stops the test.
        std::vector<Integer> r, c, p;
        for (const String& n : rowNames)
            r.push_back(dims.at(n));
        for (const String& n : colNames)
            c.push_back(dims.at(n));
        for (const String& n : pageNames)
            p.push_back(dims.at(n));
        // BeginChange and EndChange bracket every regrouping, so the view ends with one gePivot
        // instead of a change per dimension.
        v->BeginChange();
        // Every dimension is sent to dgNone first, so those named nowhere leave their lists.
        for (Integer id = 0; id < v->Cube()->Dimensions()->Count(); ++id)
            v->DimState(id)->SetDimGroup(TDimGroup::dgNone);
        for (auto [ids, group] :
             {std::pair{&r, TDimGroup::dgRow}, {&c, TDimGroup::dgCol}, {&p, TDimGroup::dgPage}})
            for (Integer id : *ids)
                v->DimState(id)->SetDimGroup(group);
        // The id lists are set in the order the names were given, which is the nesting order of
        // the view.
        SetList(v->RowDimIDs(), r);
        SetList(v->ColDimIDs(), c);
        SetList(v->PageDimIDs(), p);
        v->EndChange(TGridInfoEvent::gePivot);
    }
    // The same layout applied to the fixture's own view.
    void Layout(const std::vector<String>& r, const std::vector<String>& c, const std::vector<String>& p) {
        Layout(view, dim, r, c, p);
    }

    TDimensionState* State(const String& name) const { return view->DimState(dim.at(name)); }
    // Looks a member up by caption; an unknown caption fails the expectation but still returns the
    // negative index.
    Integer Member(const String& name, const String& caption) const {
        const Integer m = State(name)->FindMember(caption);
        EXPECT_GE(m, 0) << caption;
        return m;
    }
    void Hide(const String& name, const String& caption) {
        State(name)->SetVisible(Member(name, caption), false);
    }

    // The count and sum of v the view shows for a data cell (v's Sum is the first column block).
    std::optional<Double> Aggregate(TGridInfo* v, Integer row, Integer col, TFunction f) {
        // Returns nullopt when GetAggregate reports no value for the cell, so a cell with no rows
        // is told apart from a real zero.
        Double value = 0;
        TSummaryState* state = v->SummaryStates()->Items(0);
        if (!v->GetAggregate(state, v->RowCol2SumIndex(row, col), f, value)) return std::nullopt;
        return value;
    }
    static std::vector<Integer> Rows(const TIntegerArray* list) { return Ints(list); }

    TCubeDb db;
    TQuarlex cube{nullptr};
    TWinControl grid{nullptr};
    TGridInfo* view = nullptr;
    std::map<String, Integer> dim;
    std::vector<TRow> rows;
};

std::vector<String> FieldNames(TDataSet& ds) {
    std::vector<String> names;
    for (TField* f : ds.Fields())
        names.push_back(f->FieldName());
    return names;
}

} // namespace

// ================================================================ record lists
TEST_F(DrillFixture, EveryCellListsTheRowsItCountsWithTotalsParentsAndHiddenMembersOfEachKind) {
    // Seed 7 and 400 rows give enough cells in every row and column to cover totals, parents and
    // leaves.
    Open(RandomRows(7, 400));
    Layout({"region", "H"}, {"product"}, {"year"});
    // Both row dimensions are expanded, so parent rows, leaf rows and total rows all show in the
    // grid.
    view->ExpandAllNodes(State("region"));
    view->ExpandAllNodes(State("H"));
    Hide("region", "R1");
    // Y02 lies under X0, which keeps its other leaves, so the X0 parent still has rows.
    Hide("H", "Y02"); // a leaf of the hierarchy
    Hide("year", "Y1");
    // The row checks below exclude only region, c2 and year values; the listed rows are compared
    // with the cell's own count, whatever channel does.
    Hide("channel", "C0"); // in no list: counts anyway
    // Makes Count visible, giving a count for every cell to compare the listed rows with.
    view->SummarySettings()->Items(0)->GetFunctions(TFunction::stCount)->SetVisible(true);
    ASSERT_GT(view->GetVisibleDataRows(), 10);
    Integer totals = 0;
    for (Integer r = 0; r < view->GetVisibleDataRows(); ++r)
        for (Integer c = 0; c < view->GetVisibleDataCols(); ++c) {
            auto listed = view->GetCellAggregateRecords(r, c);
            const auto count = Aggregate(view, r, c, TFunction::stCount);
            // A cell with no aggregate must list nothing; otherwise the list length equals the
            // count.
            EXPECT_EQ(listed->Count(), count ? Integer(*count) : 0) << r << "," << c;
            Double sum = 0;
            for (Integer row : Rows(listed.get())) {
                const TRow& fact = rows[std::size_t(row)];
                EXPECT_NE(fact.Region, "R1");
                EXPECT_NE(fact.C2, "Y02");
                EXPECT_NE(fact.Year, "Y1");
                sum += fact.V;
            }
            if (count) {
                // Sums are compared only where the cell has a value, because Aggregate
                // dereferences the optional.
                EXPECT_NEAR(*Aggregate(view, r, c, TFunction::stSum), sum, 1e-9);
            }
            // Counts once per column, and only needs to show that some total rows were visited.
            totals += view->Row2LabelNode(r)->IsTotal();
        }
    EXPECT_GT(totals, 0);
    // Every member of the hierarchy, parents included, on its own and with one product.
    const Integer hAt = view->ActiveIndexOfDim()->GetItem(dim["H"]);
    const Integer productAt = view->ActiveIndexOfDim()->GetItem(dim["product"]);
    TIntegerArray index(view->ActiveDimIDs()->Count());
    Integer parents = 0;
    // Each H member, parents included, with product at its total (-1) and with product P1.
    for (Integer m = 0; m < State("H")->MemberCount(); ++m)
        for (Integer product : {-1, Member("product", "P1")}) {
            // Resets every dimension to its total before setting the two positions under test.
            index.FillWith(-1);
            index.PutItem(hAt, m);
            index.PutItem(productAt, product);
            Double count = 0;
            const bool has =
                view->GetAggregate(view->SummaryStates()->Items(0), &index, TFunction::stCount, count);
            EXPECT_EQ(view->GetCellAggregateRecords(&index)->Count(), has ? Integer(count) : 0) << m;
            // There are three c1 parents and two product choices, so six pairs when every parent
            // has rows in both.
            parents += has && State("H")->HasChildren(m);
        }
    EXPECT_GE(parents, 6);
    // A hidden member's own cell lists nothing.
    index.FillWith(-1);
    // Only region is set, so this is region R1's own cell with everything else at its total.
    index.PutItem(view->ActiveIndexOfDim()->GetItem(dim["region"]), Member("region", "R1"));
    EXPECT_EQ(view->GetCellAggregateRecords(&index)->Count(), 0);
    // The grand total lists every row of visible members, in fact-table order.
    index.FillWith(-1);
    // Builds the expected grand-total list in ascending fact order, leaving out exactly the three
    // hidden members.
    std::vector<Integer> expected;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].Region != "R1" && rows[i].C2 != "Y02" && rows[i].Year != "Y1")
            expected.push_back(Integer(i));
    EXPECT_EQ(Rows(view->GetCellAggregateRecords(&index).get()), expected);
    // An index that does not fit the view lists nothing.
    index.Add(-1);
    EXPECT_EQ(view->GetCellAggregateRecords(&index)->Count(), 0);
}

// ================================================================ datasets
TEST_F(DrillFixture, RecordsAndKeyDatasetsHoldTheSpecifiedFieldsAndTheFactRowInTheTag) {
    std::vector<TRow> data = RandomRows(3, 40);
    const String longName(70, 'L');
    data[5].Region = longName; // wider than any default
    // v, a summary field, is made a key too, which forces the key dataset to rename the value
    // column.
    Open(data, true, {"id", "big", "code", "v"});
    Layout({"region"}, {"product"}, {"year"});
    view->SummarySettings()->Items(0)->SetDisplayName("Amount");
    State("region")->SetDisplayName("Area");

    // The last visible row is a member row, and column 0 is the product total.
    const Integer row = view->GetVisibleDataRows() - 1, col = 0; // a member row, the product total
    std::unique_ptr<TkvMemoDataSet> cell(view->BuildCellDataset(row, col));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->Owner(), view);
    // The summary comes first, then one field per dimension field in cube order: the hierarchy
    // contributes c1 and c2 separately, and wr comes last.
    EXPECT_EQ(FieldNames(*cell),
              (std::vector<String>{"v", "region", "c1", "c2", "product", "year", "channel", "wr"}));
    EXPECT_EQ(cell->Fields()[0]->DataType(), TFieldType::ftFloat);
    EXPECT_EQ(cell->Fields()[0]->DisplayLabel(), "Amount");
    EXPECT_FALSE(cell->Fields()[0]->ReadOnly());
    EXPECT_EQ(cell->Fields()[1]->DisplayLabel(), "Area");
    // Field 7 is wr, a float; every dimension field is read-only and only the summary field can be
    // edited.
    for (Integer f = 1; f < cell->Fields().Count(); ++f) {
        // The range-based dimension holds each row's own value, not its range.
        EXPECT_EQ(cell->Fields()[f]->DataType(), f == 7 ? TFieldType::ftFloat : TFieldType::ftString);
        EXPECT_TRUE(cell->Fields()[f]->ReadOnly());
    }
    const auto listed = view->GetCellAggregateRecords(row, col);
    // One record per listed fact row, in list order; RecNo is 1-based and the dataset opens on
    // record 1.
    ASSERT_EQ(cell->RecordCount(), listed->Count());
    EXPECT_EQ(cell->RecNo(), 1);
    for (Integer i = 0; i < listed->Count(); ++i) {
        // Record i + 1 pairs with list entry i, and RecordTag carries that entry's fact row
        // number.
        cell->SetRecNo(i + 1);
        const Integer r = listed->GetItem(i);
        EXPECT_EQ(cell->RecordTag(), r);
        EXPECT_EQ(cell->FieldByName("v")->AsFloat(), rows[std::size_t(r)].V);
        EXPECT_EQ(cell->FieldByName("region")->AsString(), rows[std::size_t(r)].Region);
        EXPECT_EQ(cell->FieldByName("c2")->AsString(), rows[std::size_t(r)].C2);
        EXPECT_EQ(cell->FieldByName("wr")->AsFloat(), rows[std::size_t(r)].W);
    }

    // The row of the long caption keeps it whole.
    Integer longRow = -1;
    for (Integer r = 0; r < view->GetVisibleDataRows(); ++r)
        if (view->Row2LabelNode(r)->LabelText() == longName) longRow = r;
    std::unique_ptr<TkvMemoDataSet> wide(view->BuildCellDataset(longRow, 0));
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->FieldByName("region")->AsString(), longName);

    // Keys in key order, each exactly (the 64-bit one too), then the value under a name of its
    // own: the key field v took the summary's name.
    std::unique_ptr<TkvMemoDataSet> keys(view->BuildCellKeyDataset(row, col));
    ASSERT_NE(keys, nullptr);
    // The key field v keeps its name, so the summary value column becomes "v_1".
    EXPECT_EQ(FieldNames(*keys), (std::vector<String>{"id", "big", "code", "v", "v_1"}));
    EXPECT_EQ(keys->Fields()[1]->DataType(), TFieldType::ftLargeint);
    EXPECT_EQ(keys->Fields()[4]->DisplayLabel(), "Amount");
    // All four key fields are read-only; only the value column at index 4 can be edited.
    for (Integer f = 0; f < 4; ++f)
        EXPECT_TRUE(keys->Fields()[f]->ReadOnly());
    EXPECT_FALSE(keys->Fields()[4]->ReadOnly());
    ASSERT_EQ(keys->RecordCount(), listed->Count());
    for (Integer i = 0; i < listed->Count(); ++i) {
        keys->SetRecNo(i + 1);
        const Integer r = listed->GetItem(i);
        EXPECT_EQ(keys->RecordTag(), r);
        EXPECT_EQ(keys->FieldByName("id")->AsInteger(), 100 + r);
        // Exact 64-bit comparison: it only passes if the key never went through a double.
        EXPECT_EQ(keys->FieldByName("big")->AsLargeInt(), (Int64(1) << 60) + 2 * Int64(r) + 1);
        EXPECT_EQ(keys->FieldByName("code")->AsString(), "K" + IntToStr(r));
        EXPECT_EQ(keys->FieldByName("v_1")->AsFloat(), rows[std::size_t(r)].V);
    }
}

TEST_F(DrillFixture, CellsWithoutRowsCalculatedSummariesAndPositionsOffTheGridGiveNoDataset) {
    // false: this cube has no key fields.
    Open(RandomRows(5, 60), false);
    Layout({"region"}, {"product"}, {"year"});
    // A calculated summary; ChangeSummarySettings applies it, adding its columns to the grid.
    view->SummarySettings()->AddSummary("Twice", "\"v\"*2");
    view->ChangeSummarySettings(true);
    const Integer rowsShown = view->GetVisibleDataRows(), colsShown = view->GetVisibleDataCols();
    Integer calculatedCol = -1;
    // Col2SumFun returns the column's summary index in s; the last column whose summary is
    // calculated is kept.
    for (Integer c = 0; c < colsShown; ++c) {
        Integer s;
        TFunction f;
        TSubFunction sf;
        view->Col2SumFun(c, s, f, sf);
        if (view->SummarySettings()->Items(s)->GetCalculated()) calculatedCol = c;
    }
    ASSERT_GE(calculatedCol, 0);
    // The runner only flips this flag, so the flag staying false proves EditFactTable never opened
    // the editor for any of these positions.
    bool edited = false;
    TScriptedEditor editor([&](TGridInfo&, TkvMemoDataSet&) { return edited = true; });
    // Negative row, negative column, one past the last row, one past the last column, and a
    // calculated column.
    for (auto [r, c] : std::vector<std::pair<Integer, Integer>>{
             {-1, 0}, {0, -1}, {rowsShown, 0}, {0, colsShown}, {0, calculatedCol}}) {
        EXPECT_EQ(view->BuildCellDataset(r, c), nullptr) << r << "," << c;
        EXPECT_EQ(view->BuildCellKeyDataset(r, c), nullptr) << r << "," << c;
        view->EditFactTable(r, c);
    }
    EXPECT_FALSE(edited);
    // Both a null list and an empty list give no dataset.
    EXPECT_EQ(view->BuildRecordsDataset(nullptr, view->SummarySettings()->Items(0)), nullptr);
    TIntegerArray none;
    EXPECT_EQ(view->BuildRecordsDataset(&none, view->SummarySettings()->Items(0)), nullptr);
    // A cube without key fields has no key dataset, also for a cell with rows.
    std::unique_ptr<TkvMemoDataSet> cell(view->BuildCellDataset(0, 0));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(view->BuildCellKeyDataset(0, 0), nullptr);
}

// ================================================================ editing
namespace {

// Values the view shows and the cube holds, to tell whether an edit changed anything.
struct TSnapshot {
    // Cells holds nullopt where GetDataAsDouble gives no value, and Facts holds v for each fact
    // row; the defaulted == compares every member, grid size included.
    std::vector<std::optional<Double>> Cells;
    std::vector<Double> Facts;
    Integer Rows = 0, Cols = 0;
    bool operator==(const TSnapshot&) const = default;
};

} // namespace

struct EditFixture : DrillFixture {
    TSnapshot Snapshot(TGridInfo* v) {
        TSnapshot s;
        s.Rows = v->GetVisibleDataRows();
        s.Cols = v->GetVisibleDataCols();
        for (Integer r = 0; r < s.Rows; ++r)
            for (Integer c = 0; c < s.Cols; ++c) {
                Double value = 0;
                s.Cells.push_back(v->GetDataAsDouble(r, c, value) ? std::optional<Double>(value)
                                                                  : std::nullopt);
            }
        for (Integer r = 0; r < cube.FactTable()->Count(); ++r)
            s.Facts.push_back(cube.FactTable()->GetSum(r, 0));
        return s;
    }
    // A view whose columns show v's Sum and Median, rows region > H expanded.
    void OpenForEditing(bool keys = true) {
        Open(RandomRows(11, 80), keys);
        Layout({"region"}, {"product"}, {"year"});
        // Turning on Median adds a median column beside v's Sum, so an edit has to update a
        // non-additive function too.
        view->SummarySettings()->Items(0)->GetFunctions(TFunction::stMedian)->SetVisible(true);
        view->ExpandAllNodes(State("region"));
    }
    // The first data cell of v's Sum in a member row with at least three rows.
    std::pair<Integer, Integer> EditableCell() {
        // Needs at least three rows because the editing test changes records 1 and 3 of the cell;
        // the fallback (0, 0) is only reached after the failure is recorded.
        for (Integer r = 0; r < view->GetVisibleDataRows(); ++r)
            if (!view->Row2LabelNode(r)->IsTotal() && view->GetCellAggregateRecords(r, 0)->Count() >= 3)
                return {r, 0};
        ADD_FAILURE() << "no cell";
        return {0, 0};
    }
};

TEST_F(EditFixture, AnAcceptedEditChangesTheRowsCellsTotalsMedianAndEveryViewOfTheCube) {
    OpenForEditing();
    // A second view of the same cube, laid out differently.
    TWinControl grid2{nullptr};
    TGridInfo* second = new TGridInfo(&grid2);
    second->SetCube(&cube);
    cube.AddLinkedControl(second);
    Application()->ProcessMessages();
    // product in the rows and nothing else; its cell (0, 0) is expected to change by the full
    // delta below.
    Layout(second, dim, {"product"}, {}, {});
    const auto [row, col] = EditableCell();
    const auto listed = view->GetCellAggregateRecords(row, col);
    // The first and third listed rows: the scripted editor changes records 1 and 3.
    const Integer r0 = listed->GetItem(0), r2 = listed->GetItem(2);
    const Double oldSum = *Aggregate(view, row, col, TFunction::stSum);
    const Double oldTotal = *Aggregate(view, 0, col, TFunction::stSum);
    const Double oldSecond = *Aggregate(second, 0, 0, TFunction::stSum);
    const Integer openRows = view->GetVisibleDataRows();

    TDataSet* seen = nullptr;
    std::vector<String> seenRows;
    // Runs once the editor returns true; it sees the changed records with their keys, and sets
    // accept so the change goes through.
    view->OnEditFactTable = [&](TObject* sender, TDataSet* modified, bool& accept) {
        EXPECT_EQ(sender, &grid);
        seen = modified;
        ASSERT_NE(modified, nullptr);
        for (modified->First(); !modified->Eof(); modified->Next())
            seenRows.push_back(modified->FieldByName("id")->AsString() + "=" +
                               modified->FieldByName("v")->AsString());
        accept = true;
    };
    TScriptedEditor editor([&](TGridInfo& v, TkvMemoDataSet& ds) {
        EXPECT_EQ(&v, view);
        // Posted twice, and a second row once; the grid's order is not the fact order.
        ds.SetRecNo(3);
        ds.Edit();
        ds.Fields()[0]->SetAsFloat(1000);
        ds.Post();
        ds.Edit();
        ds.Fields()[0]->SetAsFloat(2000);
        ds.Post();
        ds.First();
        ds.Edit();
        ds.Fields()[0]->SetAsFloat(-500);
        ds.Post();
        EXPECT_EQ(Ints(v.EditedFactRows()), (std::vector<Integer>{r0, r2}));
        return true;
    });
    view->EditFactTable(row, col);
    EXPECT_NE(seen, nullptr);
    // One record per edited row, in fact order, with each row's last posted value: 2000 for r2,
    // not 1000.
    EXPECT_EQ(seenRows, (std::vector<String>{IntToStr(100 + r0) + "=-500", IntToStr(100 + r2) + "=2000"}));
    // The edited-rows list is cleared once EditFactTable returns.
    EXPECT_EQ(view->EditedFactRows(), nullptr);

    EXPECT_TRUE(cube.Active());
    EXPECT_EQ(cube.FactTable()->GetSum(r0, 0), -500);
    EXPECT_EQ(cube.FactTable()->GetSum(r2, 0), 2000);
    EXPECT_EQ(cube.FactTable()->GetSum(r0, 1), rows[std::size_t(r0)].W); // other summaries untouched
    // For example, with V[r0] = 3 and V[r2] = -1.5 the delta is (-500 - 3) + (2000 + 1.5) =
    // 1498.5.
    const Double delta = (-500 - rows[std::size_t(r0)].V) + (2000 - rows[std::size_t(r2)].V);
    EXPECT_NEAR(*Aggregate(view, row, col, TFunction::stSum), oldSum + delta, 1e-9);
    EXPECT_NEAR(*Aggregate(view, 0, col, TFunction::stSum), oldTotal + delta, 1e-9);
    EXPECT_NEAR(*Aggregate(second, 0, 0, TFunction::stSum), oldSecond + delta, 1e-9);
    // Same visible row count as before the edit: the region expansion survived the rebuild.
    EXPECT_EQ(view->GetVisibleDataRows(), openRows); // expansions kept

    // The median of the cell follows the new values.
    std::vector<Double> values;
    for (Integer r : Rows(listed.get()))
        values.push_back(cube.FactTable()->GetSum(r, 0));
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // Odd n takes the middle value; even n averages the two middle ones, so {1, 2, 4, 9} gives (2
    // + 4) / 2 = 3.
    const Double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    EXPECT_NEAR(*Aggregate(view, row, col, TFunction::stMedian), median, 1e-9);
    Application()->ProcessMessages();
}

TEST_F(EditFixture, CancelRefusalNoHandlerOrARaisingHandlerChangeNothing) {
    OpenForEditing();
    const auto [row, col] = EditableCell();
    const TSnapshot before = Snapshot(view);
    // Adds 1 to the value column of every record, so each path that let the edit through would
    // show in the snapshot.
    auto editAll = [](TkvMemoDataSet& ds) {
        for (ds.First(); !ds.Eof(); ds.Next()) {
            ds.Edit();
            ds.Fields()[0]->SetAsFloat(ds.Fields()[0]->AsFloat() + 1);
            ds.Post();
        }
    };
    enum Path { pCancel, pNoHandler, pRefuse, pRaise };
    for (Path path : {pCancel, pNoHandler, pRefuse, pRaise}) {
        SCOPED_TRACE(int(path));
        bool asked = false;
        // Cleared on every pass; pCancel and pNoHandler run with no handler.
        view->OnEditFactTable = nullptr;
        if (path == pRefuse)
            view->OnEditFactTable = [&](TObject*, TDataSet*, bool& accept) {
                asked = true;
                accept = false;
            };
        if (path == pRaise)
            view->OnEditFactTable = [&](TObject*, TDataSet*, bool& accept) {
                accept = true;
                // The handler accepts and then throws, so the exception has to undo an accepted
                // edit.
                throw Exception("database said no");
            };
        // Only pCancel has the editor return false.
        TScriptedEditor editor([&](TGridInfo&, TkvMemoDataSet& ds) {
            editAll(ds);
            return path != pCancel;
        });
        // The handler's exception passes out of EditFactTable to the caller.
        if (path == pRaise)
            EXPECT_THROW(view->EditFactTable(row, col), Exception);
        else
            view->EditFactTable(row, col);
        // Only the refusing handler sets asked: pCancel stops before any handler, pNoHandler has
        // none, and the raising handler does not touch the flag.
        EXPECT_EQ(asked, path == pRefuse);
        EXPECT_EQ(Snapshot(view), before);
        EXPECT_EQ(view->EditedFactRows(), nullptr);
    }
}

TEST_F(EditFixture, TheEditorOnlyEditsRowsAndRefusesValuesThatAreNoNumbers) {
    OpenForEditing(false);
    const auto [row, col] = EditableCell();
    // Starts at a value no dataset pointer has, so the later nullptr check proves the handler ran
    // and was passed null.
    TDataSet* seen = reinterpret_cast<TDataSet*>(1);
    view->OnEditFactTable = [&](TObject*, TDataSet* modified, bool& accept) {
        seen = modified;
        accept = true;
    };
    Integer records = 0, edited = -1;
    TScriptedEditor editor([&](TGridInfo& v, TkvMemoDataSet& ds) {
        records = ds.RecordCount();
        // Appending, inserting and deleting all raise EAbort and leave the record count unchanged.
        EXPECT_THROW(ds.Append(), EAbort);
        EXPECT_THROW(ds.Insert(), EAbort);
        EXPECT_THROW(ds.Delete(), EAbort);
        EXPECT_EQ(ds.RecordCount(), records);
        ds.SetRecNo(2);
        edited = ds.RecordTag();
        // NaN and both infinities are refused on Post with EDatabaseError, the row stays in
        // dsEdit, and Cancel drops the value before the next try.
        for (Double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
            ds.Edit();
            ds.Fields()[0]->SetAsFloat(bad);
            EXPECT_THROW(ds.Post(), EDatabaseError);
            EXPECT_EQ(ds.State(), TDataSetState::dsEdit); // the editor stays open on the row
            ds.Cancel();
        }
        ds.Edit();
        // A null value is refused the same way; the same open edit then posts 42.
        ds.Fields()[0]->Clear();
        EXPECT_THROW(ds.Post(), EDatabaseError);
        ds.Fields()[0]->SetAsFloat(42);
        ds.Post();
        EXPECT_EQ(Ints(v.EditedFactRows()), (std::vector<Integer>{edited}));
        // A row left in edit is not confirmed: that change is dropped, not posted later.
        ds.Edit();
        ds.Fields()[0]->SetAsFloat(99);
        return true;
    });
    view->EditFactTable(row, col);
    // More than two records, since record 2 was edited.
    EXPECT_GT(records, 2);
    // Without key fields the handler gets no modified records; the edited row is written all the same.
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(cube.FactTable()->GetSum(edited, 0), 42);
}

TEST_F(EditFixture, UpdateCubeFactTablePassesOverRecordsOutsideTheFactTable) {
    OpenForEditing();
    std::unique_ptr<TkvMemoDataSet> keys(view->BuildCellKeyDataset(EditableCell().first, 0));
    ASSERT_NE(keys, nullptr);
    const Integer count = cube.FactTable()->Count();
    std::vector<Integer> tags;
    // Sets v to 7 on every record of a cell's key dataset, then gives the first two records tags
    // outside the fact table.
    for (keys->First(); !keys->Eof(); keys->Next()) {
        tags.push_back(keys->RecordTag());
        keys->Edit();
        keys->FieldByName("v")->SetAsFloat(7);
        keys->Post();
    }
    keys->First();
    // count is one past the last fact row index, and -1 is below the first; both are passed over.
    keys->SetRecordTag(count); // beyond the last fact row
    keys->Next();
    keys->SetRecordTag(-1);
    view->UpdateCubeFactTable(keys.get(), 0);
    for (std::size_t i = 0; i < tags.size(); ++i)
        EXPECT_EQ(cube.FactTable()->GetSum(tags[i], 0), i < 2 ? rows[std::size_t(tags[i])].V : 7.0);
    view->UpdateCubeFactTable(nullptr, 0); // nothing, and no failure
}

// ================================================================ against sqlite3
namespace {

// The lines sqlite3 prints in CSV for a script run on the database.
std::vector<String> SqliteCsv(const String& path, const std::vector<String>& statements) {
    // The process id in the name keeps concurrent test runs from sharing one script file.
    const String script = GetTempDir() + "/kvdrill_" + IntToStr(getpid()) + ".sql";
    {
        FILE* out = std::fopen(script.c_str(), "w");
        // The message comes back as the only line, so the comparison fails and shows it.
        if (out == nullptr) return {"cannot write " + script};
        for (const String& s : statements)
            std::fprintf(out, "%s;\n", s.c_str());
        std::fclose(out);
    }
    // stderr is merged into the output, so any sqlite3 error text lands among the lines and fails
    // the comparison. The database path is single-quoted for the shell.
    const String command = "sqlite3 -readonly -batch -csv -noheader '" + path + "' < " + script + " 2>&1";
    std::vector<String> lines;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[1024];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            String line = buffer;
            // Strips the newline and any carriage return, so lines compare equal to those built by
            // CsvLines.
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            lines.push_back(line);
        }
        pclose(pipe);
    }
    DeleteFile(script);
    return lines;
}

// An SQL string literal with embedded quotes doubled: O'Hara becomes 'O''Hara'.
String Quoted(const String& text) {
    String out = "'";
    for (char ch : text)
        out += ch == '\'' ? String("''") : String(1, ch);
    return out + "'";
}

// Four decimals, the same as printf('%.4f') on the sqlite side: 62.5 becomes "62.5000".
String Number(Double value) {
    return Format("%.4f", {value});
}

// One CSV line per record: each field (floats with four decimals, null fields empty).
std::vector<String> CsvLines(TDataSet* ds) {
    std::vector<String> lines;
    // A null dataset gives no lines, so a cell without a key dataset adds nothing.
    if (ds == nullptr) return lines;
    for (ds->First(); !ds->Eof(); ds->Next()) {
        String line;
        for (TField* f : ds->Fields()) {
            // A comma before every field except the first.
            if (f != ds->Fields()[0]) line += ",";
            // Only ftFloat goes through Number; integers, including the 64-bit key, print all
            // their digits through AsString, as sqlite3 prints them.
            if (!f->IsNull())
                line += f->DataType() == TFieldType::ftFloat ? Number(f->AsFloat()) : f->AsString();
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace

TEST_F(DrillFixture, DrillRowsOfEveryCellEqualSqlite) {
    Open(RandomRows(23, 300));
    Layout({"region", "H"}, {"product"}, {"year"});
    view->ExpandAllNodes(State("region"));
    view->ExpandAllNodes(State("H"));
    Hide("region", "R2");
    Hide("H", "Y11");
    Hide("year", "Y0");
    Hide("channel", "C1"); // in no list: ignored
    // The hidden members as SQL; channel is left out because its hidden member does not filter
    // rows.
    const String hidden = "region <> 'R2' AND c2 <> 'Y11' AND year <> 'Y0'";
    // The fact columns for each level of a dimension: H has two levels, c1 then c2.
    std::map<Integer, std::vector<String>> fieldsOf{
        {dim["region"], {"region"}}, {dim["H"], {"c1", "c2"}}, {dim["product"], {"product"}}};
    std::vector<String> ours, queries;
    for (Integer r = 0; r < view->GetVisibleDataRows(); ++r)
        for (Integer c = 0; c < view->GetVisibleDataCols(); ++c) {
            const String cell = IntToStr(r) + "," + IntToStr(c);
            // Each key record becomes "r,c,id,big,code,value", the same shape as each row the
            // query returns.
            std::unique_ptr<TkvMemoDataSet> keys(view->BuildCellKeyDataset(r, c));
            for (const String& line : CsvLines(keys.get()))
                ours.push_back(cell + "," + line);
            String where = hidden;
            // An entry of -1 (a total) gives an empty path, so it adds no condition.
            const TIntegerArray* index = view->RowCol2SumIndex(r, c);
            for (Integer k = 0; k < index->Count(); ++k) {
                TDimensionState* state = view->DimState(view->ActiveDimIDs()->GetItem(k));
                std::vector<String> path;
                // Walks from the member up through its parents, inserting at the front, so path[0]
                // is the top level: leaf Y11 under X1 gives c1 = 'X1' AND c2 = 'Y11'.
                for (Integer m = index->GetItem(k); m >= 0; m = state->GetParentIndex(m))
                    path.insert(path.begin(), state->GetMemberAsString(m));
                for (std::size_t level = 0; level < path.size(); ++level)
                    where += " AND " + fieldsOf.at(state->DimID())[level] + " = " + Quoted(path[level]);
            }
            Integer s;
            TFunction f;
            TSubFunction sf;
            // s is the summary shown in this column, whose value the key dataset carries last.
            view->Col2SumFun(c, s, f, sf); // the columns alternate between v and w
            const String summary = view->SummarySettings()->Items(s)->FieldName();
            // r and c are selected as text so each sqlite line starts like the matching line in
            // ours; rows come in rowid order, the same order the key dataset lists them.
            queries.push_back("SELECT '" + IntToStr(r) + "', '" + IntToStr(c) +
                              "', id, big, code, printf('%.4f', " + summary + ") FROM f WHERE " + where +
                              " ORDER BY rowid");
        }
    // Each fact row is listed by several cells (its member rows and the totals), so the 300 rows
    // give more lines than that.
    ASSERT_GT(ours.size(), 300u);
    EXPECT_EQ(ours, SqliteCsv(db.Path(), queries));
}

// ================================================================ chart datasets
TEST_F(DrillFixture, ChartDatasetsHoldTheTopLevelMembersAndAgreeWithSqlite) {
    std::vector<TRow> data = RandomRows(31, 200);
    // The only R9 row, and its product is P0, so R9 × P1 and R9 × P2 have no rows.
    data.push_back({"R9", "X0", "Y00", "P0", "Y2", "C0", 12.5, 1}); // R9 has no P1 or P2
    Open(data);
    Layout({"region", "H"}, {"product"}, {"year"});
    Hide("year", "Y0");
    // Shared SQL tail: hidden year Y0 left out, grouped by the columns each query appends.
    const String where = " FROM f WHERE year <> 'Y0' GROUP BY ";

    std::unique_ptr<TkvMemoDataSet> xy(view->BuildDatasetXY("v", TFunction::stSum));
    ASSERT_NE(xy, nullptr);
    EXPECT_EQ(FieldNames(*xy), (std::vector<String>{"region", "product", "v"}));
    // The label field is 50 wide here; the one-axis test shows it growing for a longer label.
    EXPECT_EQ(xy->Fields()[0]->Size(), 50);
    EXPECT_EQ(xy->Fields()[2]->DataType(), TFieldType::ftFloat);
    // Five regions (R0 to R3 and R9) times three products, only the top level of each tree and no
    // totals, so H adds no records.
    EXPECT_EQ(xy->RecordCount(), 5 * 3); // no total of either tree
    std::vector<String> lines = CsvLines(xy.get()), withValues;
    // A record whose value is null ends with a bare comma.
    for (const String& line : lines)
        if (line.back() != ',') withValues.push_back(line);
    EXPECT_EQ(lines.size() - withValues.size(), 2u); // R9 × P1 and P2: null values
    // Sorted so the comparison does not depend on the dataset's record order; sqlite3 gives its
    // lines already ordered.
    std::sort(withValues.begin(), withValues.end());
    EXPECT_EQ(withValues, SqliteCsv(db.Path(), {"SELECT region, product, printf('%.4f', sum(v))" + where +
                                                "region, product ORDER BY region, product"}));

    // One axis: every other dimension at its total; Count through the same path.
    std::unique_ptr<TkvMemoDataSet> y(view->BuildDatasetY("v", TFunction::stCount));
    // "V" finds summary v although the case differs.
    std::unique_ptr<TkvMemoDataSet> x(view->BuildDatasetX("V", TFunction::stSum));
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(FieldNames(*y), (std::vector<String>{"region", "v"}));
    auto sorted = [](std::vector<String> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(CsvLines(y.get())), SqliteCsv(db.Path(), {"SELECT region, printf('%.4f', count(*))" +
                                                               where + "region ORDER BY region"}));
    EXPECT_EQ(sorted(CsvLines(x.get())), SqliteCsv(db.Path(), {"SELECT product, printf('%.4f', sum(v))" +
                                                               where + "product ORDER BY product"}));

    // A summary found by its display name; a calculated one computed by its formula.
    view->SummarySettings()->Items(1)->SetDisplayName("Weight");
    view->SummarySettings()->AddSummary("Twice", "\"v\"*2");
    view->ChangeSummarySettings(true);
    // The value field keeps the summary's field name "w" and takes the display name as its label.
    std::unique_ptr<TkvMemoDataSet> weight(view->BuildDatasetY("weight", TFunction::stSum));
    ASSERT_NE(weight, nullptr);
    EXPECT_EQ(weight->Fields()[1]->FieldName(), "w");
    EXPECT_EQ(weight->Fields()[1]->DisplayLabel(), "Weight");
    // The calculated summary is computed from its formula, twice the sum of v.
    std::unique_ptr<TkvMemoDataSet> twice(view->BuildDatasetY("Twice", TFunction::stSum));
    EXPECT_EQ(sorted(CsvLines(twice.get())),
              SqliteCsv(db.Path(),
                        {"SELECT region, printf('%.4f', 2 * sum(v))" + where + "region ORDER BY region"}));
    // A name matching no summary gives no dataset.
    EXPECT_EQ(view->BuildDatasetXY("nothing", TFunction::stSum), nullptr);
}

TEST_F(DrillFixture, ChartDatasetsOfAViewWithOneAxisOrNone) {
    std::vector<TRow> data = RandomRows(37, 50);
    // A 64-character label, wider than the 50 used for labels above.
    data[0].Product = String(64, 'p'); // a label longer than the usual field
    Open(data);
    Layout({}, {"product"}, {"year"});
    std::unique_ptr<TkvMemoDataSet> xy(view->BuildDatasetXY("v", TFunction::stSum));
    std::unique_ptr<TkvMemoDataSet> x(view->BuildDatasetX("v", TFunction::stSum));
    ASSERT_NE(xy, nullptr);
    // With no row dimensions, the two-axis dataset is the same as the column-axis one.
    EXPECT_EQ(FieldNames(*xy), FieldNames(*x));
    EXPECT_EQ(CsvLines(xy.get()), CsvLines(x.get()));
    // The label field widens to fit the longest label.
    EXPECT_EQ(xy->Fields()[0]->Size(), 64);
    EXPECT_EQ(CsvLines(xy.get())[0].substr(0, 64), String(64, 'p'));
    // No row dimensions, so there is no row-axis dataset.
    EXPECT_EQ(view->BuildDatasetY("v", TFunction::stSum), nullptr);
    // No row or column dimensions: no two-axis dataset either.
    Layout({}, {}, {"year"});
    EXPECT_EQ(view->BuildDatasetXY("v", TFunction::stSum), nullptr);
    // With the cube inactive, even the column-axis dataset is not built.
    cube.SetActive(false);
    EXPECT_EQ(view->BuildDatasetX("v", TFunction::stSum), nullptr);
}
