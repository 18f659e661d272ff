// Sub-functions of a small hand-made cube: ranks, percentages, differences to the previous cell
// and running sums along rows and columns, a subtotal among the siblings of the node it totals,
// a zero line total, hidden members, and views without row or column dimensions.
#include "CubeTestDb.h"

#include <cmath>
#include <optional>

using namespace cubetest;

namespace {

using TSub = TSubFunction;
using TCells = std::vector<std::optional<Double>>;
// None marks a cell that has no value, so expected lists can mix missing cells with numbers.
constexpr std::nullopt_t None = std::nullopt;

// Region N, S, Z × Product a..d (Kind x, y below each product), Amount:
//   N: 5, 8, 8 (x 3, y 5), 3      S: 2, -, 4 (y), 6      Z: 5, -5, -, -  (a zero row total)
struct SubFunctions : ::testing::Test {
    // The data set and all three dimensions are set before SetActive, and the view is linked to
    // the cube before activation. ProcessMessages then drains the posted notifications, so the
    // view's dimension states exist before they are edited.
    void SetUp() override {
        db.Exec("CREATE TABLE t (Region TEXT, Product TEXT, Kind TEXT, Amount REAL)");
        // Each tuple becomes one fact row. N has two facts for product c (Kind x 3 and y 5), so
        // its c cell sums to 8 while Kind still splits it.
        const std::vector<std::tuple<String, String, String, double>> facts = {
            {"N", "a", "x", 5}, {"N", "b", "x", 8}, {"N", "c", "x", 3}, {"N", "c", "y", 5},
            {"N", "d", "y", 3}, {"S", "a", "x", 2}, {"S", "c", "y", 4}, {"S", "d", "x", 6},
            {"Z", "a", "x", 5}, {"Z", "b", "y", -5}};
        // The structured binding hands each tuple's four fields to the named parameters in the
        // order r, p, k, v.
        for (const auto& [r, p, k, v] : facts)
            db.Exec("INSERT INTO t VALUES (:r, :p, :k, :v)", {r, p, k, v});
        cube.Options()->SetShowProgressBar(false);
        // All three dimensions start on the page side; Layout later moves them to rows or columns.
        for (const char* f : {"Region", "Product", "Kind"})
            AddDim(cube, f, TFieldType::ftString)->SetDimGroup(TDimGroup::dgPage);
        AddSum(cube, "Amount");
        // Ordering by rowid reads the facts in the order they were inserted.
        cube.SetDataSet(db.Query("select * from t order by rowid"));
        view = new TGridInfo(&grid);
        view->SetCube(&cube);
        cube.AddLinkedControl(view);
        cube.SetActive(true);
        Application()->ProcessMessages();
        TDimensionStates* states = view->DimensionStates();
        // BeginUpdate and EndUpdate group the total-appearance changes, so they apply together
        // before any layout is pivoted.
        states->BeginUpdate();
        for (Integer i = 0; i < states->Count(); ++i)
            states->Items(i)->SetTotalAppearance(TTotalAppearance::taFirst);
        states->EndUpdate();
        // The cube has one summary, Amount. Sub-function 0 is left as it is, and every other
        // sub-function of its first function is made visible, so each kind the tests read is
        // switched on.
        TFunctionInfo* sum = view->SummarySettings()->Items(0)->Function(0);
        for (int s = 1; s < SubFunctionCount; ++s)
            sum->GetSubFunctions(static_cast<TSub>(s))->SetVisible(true);
        // The starting layout is Region on rows and Product on columns; Kind is left over, so
        // Layout puts it on the page.
        Layout({"Region"}, {"Product"});
    }
    // Drains messages posted during the test while the cube, the grid and the view still exist.
    void TearDown() override { Application()->ProcessMessages(); }

    // Maps a field name to the cube's dimension ID, which DimState and the ID lists take.
    Integer Dim(const String& name) const { return cube.Dimensions()->FindFieldName(name); }
    // Any of the three fields named in neither list goes to the page, so every dimension is placed
    // somewhere. For example, Layout({"Region"}, {}) gives r = [Region], c = [] and p = [Product,
    // Kind].
    void Layout(const std::vector<String>& rows, const std::vector<String>& cols) {
        std::vector<Integer> r, c, p;
        for (const String& n : rows)
            r.push_back(Dim(n));
        for (const String& n : cols)
            c.push_back(Dim(n));
        for (const char* n : {"Region", "Product", "Kind"})
            if (std::find(rows.begin(), rows.end(), n) == rows.end() &&
                std::find(cols.begin(), cols.end(), n) == cols.end())
                p.push_back(Dim(n));
        // The groups and the three ID lists change between BeginChange and EndChange, so the view
        // pivots once, announced as gePivot.
        view->BeginChange();
        for (auto [ids, group] :
             {std::pair{&r, TDimGroup::dgRow}, {&c, TDimGroup::dgCol}, {&p, TDimGroup::dgPage}})
            for (Integer id : *ids)
                view->DimState(id)->SetDimGroup(group);
        SetList(view->RowDimIDs(), r);
        SetList(view->ColDimIDs(), c);
        SetList(view->PageDimIDs(), p);
        view->EndChange(TGridInfoEvent::gePivot);
    }
    // A row (column) node by its labels from the root; an empty path is nil (no dimensions).
    TLabelNode* Node(const TLabelNodes* tree, const std::vector<String>& path) {
        TLabelNode* node = nullptr;
        // Descends one level per label, starting from the tree's top level: {"c", "x"} finds c at
        // the top, then x among c's children.
        for (const String& label : path) {
            node = Child(node != nullptr ? node->Children() : tree, label);
            // A missing label fails the test with that label but lets it go on; nullptr is
            // returned so the read that follows still runs.
            EXPECT_NE(node, nullptr) << label;
            if (node == nullptr) return nullptr;
        }
        return node;
    }
    std::optional<Double> Read(TLabelNode* row, TLabelNode* col, TSub sub) {
        // The sentinel is returned only when GetData succeeds and has overwritten it.
        Double value = -12345;
        // A failed GetData becomes None, so a missing cell is told apart from a cell that holds 0.
        if (!view->GridSummaryArray()->GetData(row, col, 0, TFunction::stSum, sub, value)) return None;
        return value;
    }
    // The cells of a row along the given column nodes.
    TCells AlongRow(TSub sub, const std::vector<String>& row, const std::vector<std::vector<String>>& cols) {
        TCells out;
        TLabelNode* r = Node(view->RowLabelNodes(), row);
        for (const auto& c : cols)
            out.push_back(Read(r, Node(view->ColLabelNodes(), c), sub));
        return out;
    }
    // The mirror of AlongRow: one fixed column node, with each row path looked up in turn.
    TCells AlongCol(TSub sub, const std::vector<String>& col, const std::vector<std::vector<String>>& rows) {
        TCells out;
        TLabelNode* c = Node(view->ColLabelNodes(), col);
        for (const auto& r : rows)
            out.push_back(Read(Node(view->RowLabelNodes(), r), c, sub));
        return out;
    }

    TCubeDb db;
    TQuarlex cube{nullptr};
    TWinControl grid{nullptr};
    TGridInfo* view = nullptr;
};

// Column paths in the member order a, b, c, d that the expected lists follow.
const std::vector<std::vector<String>> Products = {{"a"}, {"b"}, {"c"}, {"d"}};
// Row paths in the member order N, S, Z.
const std::vector<std::vector<String>> Regions = {{"N"}, {"S"}, {"Z"}};

// ASSERT on size or presence returns from this helper only, so the calling test still runs its
// later checks.
void ExpectCells(const TCells& actual, const TCells& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_EQ(actual[i].has_value(), expected[i].has_value()) << "cell " << i;
        if (expected[i]) {
            // A tolerance is needed because percentages are quotients such as 500.0 / 24.
            EXPECT_NEAR(*actual[i], *expected[i], 1e-12) << "cell " << i;
        }
    }
}

} // namespace

TEST_F(SubFunctions, AlongTheRowAndAlongTheColumnOfTheHandMadeCube) {
    struct Case {
        TSub sub;
        std::vector<String> line;
        TCells expected;
    };
    // Row N holds 5, 8, 8, 3. Both 8s rank 1, so 5 ranks 3 and 3 ranks 4. The running sum is 5,
    // 13, 21, 24. In row S, c follows an empty b, so it has no difference, while d gives 6 - 4 =
    // 2. The grand total row holds a 12, b 3, c 12, d 9.
    const Case alongRows[] = {
        {TSub::sstRankByRow, {"N"}, {3, 1, 1, 4}},
        {TSub::sstRankByRow, {"S"}, {3, None, 2, 1}},
        {TSub::sstCumulativeSumByRow, {"N"}, {5, 13, 21, 24}},
        {TSub::sstCumulativeSumByRow, {"S"}, {2, None, 6, 12}},
        {TSub::sstCompareWithPrevByRow, {"N"}, {None, 3, 0, -5}},
        {TSub::sstCompareWithPrevByRow, {"S"}, {None, None, None, 2}},
        {TSub::sstPercentByRow, {"N"}, {500.0 / 24, 800.0 / 24, 800.0 / 24, 300.0 / 24}},
        {TSub::sstPercentByRow, {"S"}, {200.0 / 12, None, 400.0 / 12, 600.0 / 12}},
        // A row whose total is 0: 0 % in every cell with a value.
        {TSub::sstPercentByRow, {"Z"}, {0, 0, None, None}},
        // The row of the grand total runs along the products too.
        {TSub::sstRankByRow, {"Total"}, {1, 4, 1, 3}},
        {TSub::sstCumulativeSumByRow, {"Total"}, {12, 15, 27, 36}},
    };
    for (const Case& c : alongRows) {
        // The trace labels each failure with the sub-function's number and the line under test.
        SCOPED_TRACE("sub-function " + IntToStr(Integer(c.sub)) + " row " + c.line[0]);
        ExpectCells(AlongRow(c.sub, c.line, Products), c.expected);
    }
    // The Total column holds N 24, S 12, Z 0, so each difference is -12. In column b, S is empty,
    // so Z has no previous cell to compare with.
    const Case alongCols[] = {
        // a: N 5, S 2, Z 5 (equal values share a rank); b: N 8, Z -5.
        {TSub::sstRankByCol, {"a"}, {1, 3, 1}},
        {TSub::sstRankByCol, {"b"}, {1, None, 2}},
        {TSub::sstCumulativeSumByCol, {"a"}, {5, 7, 12}},
        {TSub::sstCumulativeSumByCol, {"b"}, {8, None, 3}},
        {TSub::sstCompareWithPrevByCol, {"a"}, {None, -3, 3}},
        {TSub::sstCompareWithPrevByCol, {"b"}, {None, None, None}},
        {TSub::sstPercentByCol, {"a"}, {500.0 / 12, 200.0 / 12, 500.0 / 12}},
        // The column of the grand total: 24, 12, 0.
        {TSub::sstRankByCol, {"Total"}, {1, 2, 3}},
        {TSub::sstCompareWithPrevByCol, {"Total"}, {None, -12, -12}},
    };
    for (const Case& c : alongCols) {
        SCOPED_TRACE("sub-function " + IntToStr(Integer(c.sub)) + " column " + c.line[0]);
        ExpectCells(AlongCol(c.sub, c.line, Regions), c.expected);
    }
    // The top-level totals total nothing on their own side: no rank, difference or running sum
    // there; their percentage is that of the whole line.
    TLabelNode* north = Node(view->RowLabelNodes(), {"N"});
    TLabelNode* total = Node(view->ColLabelNodes(), {"Total"});
    for (TSub sub : {TSub::sstRankByRow, TSub::sstCompareWithPrevByRow, TSub::sstCumulativeSumByRow})
        EXPECT_EQ(Read(north, total, sub), None) << Integer(sub);
    // N's row total 24 is 100 percent of its line total 24 exactly, so no tolerance is needed.
    EXPECT_EQ(Read(north, total, TSub::sstPercentByRow), 100);
    // Along the Total column, N's 24 ranks first above 12 and 0.
    EXPECT_EQ(Read(north, total, TSub::sstRankByCol), 1);
}

TEST_F(SubFunctions, ASubtotalIsRankedComparedAndSummedAmongTheSiblingsOfTheNodeItTotals) {
    // Kind is nested under Product, so each product has Kind children.
    Layout({"Region"}, {"Product", "Kind"});
    // Expanding c shows its Kind children x and y next to its own Total, as the column list below
    // shows.
    view->DrillDown(Node(view->ColLabelNodes(), {"c"}), false);
    const std::vector<std::vector<String>> cols = {{"a"},      {"b"},      {"c", "Total"},
                                                   {"c", "x"}, {"c", "y"}, {"d"}};
    // N: c totals 8 (x 3, y 5) among a 5, b 8, d 3; S: c totals 4 (y only) among a 2, d 6.
    ExpectCells(AlongRow(TSub::sstRankByRow, {"N"}, cols), {3, 1, 1, 2, 1, 4});
    ExpectCells(AlongRow(TSub::sstRankByRow, {"S"}, cols), {3, None, 2, None, 1, 1});
    // N: c's total minus b gives 8 - 8 = 0; x is the first child and has no previous cell; y - x =
    // 5 - 3 = 2; d - c = 3 - 8 = -5.
    ExpectCells(AlongRow(TSub::sstCompareWithPrevByRow, {"N"}, cols), {None, 3, 0, None, 2, -5});
    ExpectCells(AlongRow(TSub::sstCompareWithPrevByRow, {"S"}, cols), {None, None, None, None, None, 2});
    // The running sum continues through c's total (13 + 8 = 21), restarts among c's children (3,
    // then 8), and d resumes from 21 to reach 24.
    ExpectCells(AlongRow(TSub::sstCumulativeSumByRow, {"N"}, cols), {5, 13, 21, 3, 8, 24});
    ExpectCells(AlongRow(TSub::sstCumulativeSumByRow, {"S"}, cols), {2, None, 6, None, 4, 12});
    // The expanded node's own cell holds the same values as its total.
    TLabelNode* c = Node(view->ColLabelNodes(), {"c"});
    TLabelNode* n = Node(view->RowLabelNodes(), {"N"});
    EXPECT_EQ(Read(n, c, TSub::sstRankByRow), 1);
    EXPECT_EQ(Read(n, c, TSub::sstCumulativeSumByRow), 21);
}

TEST_F(SubFunctions, HiddenMembersStayOutOfTheLineTotalOfAPercentage) {
    TDimensionState* products = view->DimState(Dim("Product"));
    // Item 3 of the member index is the fourth product; hiding it removes N's 3 from the line,
    // which leaves a total of 21.
    products->SetVisible(products->StateIndexOfCubeMember()->GetItem(3), false); // d
    // Checks that the Total column still exists after d is hidden.
    ASSERT_EQ(Node(view->ColLabelNodes(), {"Total"}) != nullptr, true);
    ExpectCells(AlongRow(TSub::sstPercentByRow, {"N"}, {{"a"}, {"b"}, {"c"}}),
                {500.0 / 21, 800.0 / 21, 800.0 / 21});
    // Without d's 6, S ranks c's 4 first and a's 2 second.
    ExpectCells(AlongRow(TSub::sstRankByRow, {"S"}, {{"a"}, {"c"}}), {2, 1});
}

TEST_F(SubFunctions, WithoutDimensionsOnTheMovingSideTheRankIsOneAndNothingElseHasAValue) {
    // With no row dimensions the row node is nil, and each column cell is alone along its column.
    Layout({}, {"Product"});
    ExpectCells(AlongRow(TSub::sstRankByCol, {}, Products), {1, 1, 1, 1});
    ExpectCells(AlongRow(TSub::sstCumulativeSumByCol, {}, Products), {None, None, None, None});
    ExpectCells(AlongRow(TSub::sstCompareWithPrevByCol, {}, Products), {None, None, None, None});
    ExpectCells(AlongRow(TSub::sstPercentByCol, {}, Products), {100, 100, 100, 100});
    // Along the row the products still count: 12, 3, 12, 9 of 36.
    ExpectCells(AlongRow(TSub::sstRankByRow, {}, Products), {1, 4, 1, 3});
    ExpectCells(AlongRow(TSub::sstCumulativeSumByRow, {}, Products), {12, 15, 27, 36});
    ExpectCells(AlongRow(TSub::sstPercentByRow, {}, Products),
                {1200.0 / 36, 300.0 / 36, 1200.0 / 36, 900.0 / 36});

    // Mirror case: no column dimensions, so each region cell is alone in its row, and the column
    // sub-functions rank 24, 12, 0 as 1, 2, 3.
    Layout({"Region"}, {});
    ExpectCells(AlongCol(TSub::sstRankByRow, {}, Regions), {1, 1, 1});
    ExpectCells(AlongCol(TSub::sstCumulativeSumByRow, {}, Regions), {None, None, None});
    ExpectCells(AlongCol(TSub::sstRankByCol, {}, Regions), {1, 2, 3});

    // With neither side laid out, only the grand cell is left, read with nil row and column nodes.
    Layout({}, {});
    EXPECT_EQ(Read(nullptr, nullptr, TSub::sstRankByRow), 1);
    EXPECT_EQ(Read(nullptr, nullptr, TSub::sstPercentByCol), 100);
    EXPECT_EQ(Read(nullptr, nullptr, TSub::sstCompareWithPrevByRow), None);
}
