// Members and rows that a sort calls equal keep the order they had before it (the flat order of
// the members; the member order of the rows), so the same data and comparison always give the
// same order, whatever a quicksort would make of the ties.
#include "CubeTestDb.h"

#include <algorithm>
#include <numeric>
#include <random>

using namespace cubetest;

namespace {

// Regions R01..Rnn in the rows, in the order of the facts; products in the columns. Only some
// regions sold product P1, so the rest have no value in its column.
struct SortTies : ::testing::Test {
    static constexpr Integer Regions = 12;
    TCubeDb db;
    TQuarlex cube{nullptr};
    TViewHost host;
    TGridInfo* view = host.View;

    static String Name(Integer region) { return (region < 10 ? "R0" : "R") + IntToStr(region); }

    void SetUp() override {
        db.Exec("CREATE TABLE t (region TEXT, product TEXT, v REAL)");
        for (Integer r = 1; r <= Regions; ++r) {
            const String region = Name(r);
            db.Exec("INSERT INTO t VALUES (:r, 'P2', 1)", {region});
            // P1 for every third region, two of them with equal sums.
            if (r % 3 == 0) db.Exec("INSERT INTO t VALUES (:r, 'P1', :v)", {region, Double(r == 6 ? 9 : r)});
        }
        cube.Options()->SetShowProgressBar(false);
        AddDim(cube, "region", TFieldType::ftString)->SetDimGroup(TDimGroup::dgRow);
        AddDim(cube, "product", TFieldType::ftString)->SetDimGroup(TDimGroup::dgCol);
        AddSum(cube, "v");
        cube.SetDataSet(db.Query("select * from t order by rowid"));
        view->SetCube(&cube);
        cube.AddLinkedControl(view);
        cube.SetActive(true);
        Application()->ProcessMessages();
    }
    void TearDown() override {
        view->OnCompareDimensionMembers = nullptr;
        Application()->ProcessMessages();
    }
    TDimensionState* Regions_() const { return view->DimState(cube.Dimensions()->FindFieldName("region")); }
    std::vector<String> Rows() const {
        std::vector<String> out;
        for (Integer i = 0; i < view->VisibleRowNodes()->Count(); ++i)
            out.push_back(static_cast<const TLabelNode*>(view->VisibleRowNodes()->GetItem(i))->LabelText());
        return out;
    }
    std::vector<String> Names(const std::vector<Integer>& regions) const {
        std::vector<String> out;
        for (Integer r : regions)
            out.push_back(r == 0 ? String("Total") : Name(r));
        return out;
    }
    Integer Column(const String& label) const {
        for (Integer c = 0; c < view->GetVisibleDataCols(); ++c)
            if (view->Col2LabelNode(c)->LabelText() == label) return c;
        ADD_FAILURE() << "no column " << label;
        return -1;
    }
};

TEST_F(SortTies, ACustomSortKeepsTheFlatOrderOfWhatItsComparisonCallsEqual) {
    TDimensionState* regions = Regions_();
    const std::vector<String> flat = Rows();
    ASSERT_EQ(flat, Names({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0}));
    // As the demo's comparison does for every dimension but one: all members equal.
    view->OnCompareDimensionMembers = [](TDimensionState*, Integer, Integer) { return 0; };
    regions->SetSortType(TDimSortType::dsCustom);
    Application()->ProcessMessages();
    EXPECT_EQ(Rows(), flat);
    // And again after the facts are read anew.
    cube.UpdateFactTable();
    Application()->ProcessMessages();
    EXPECT_EQ(Rows(), flat);

    // Comparisons with few distinct answers give the order of a stable sort of the flat order.
    std::mt19937 random(59);
    for (int round = 0; round < 20; ++round) {
        std::vector<Integer> key(static_cast<size_t>(regions->MemberCount()));
        for (Integer& k : key)
            k = static_cast<Integer>(random() % 3);
        view->OnCompareDimensionMembers = [&key](TDimensionState*, Integer a, Integer b) {
            return key[static_cast<size_t>(a)] - key[static_cast<size_t>(b)];
        };
        regions->Sort(TDimSortType::dsCustom);
        std::vector<Integer> expected(key.size());
        std::iota(expected.begin(), expected.end(), 0);
        std::stable_sort(expected.begin(), expected.end(), [&](Integer a, Integer b) {
            return key[static_cast<size_t>(a)] < key[static_cast<size_t>(b)];
        });
        EXPECT_EQ(Ints(regions->SortedOrder()), expected) << round;
    }
}

TEST_F(SortTies, EqualCaptionsKeepTheirFlatOrderInBothDirections) {
    TDimensionState* regions = Regions_();
    for (Integer m : {2, 5, 9, 11})
        regions->SetCaption(m, "Same");
    for (const TDimSortType type : {TDimSortType::dsNameAsc, TDimSortType::dsNameDesc}) {
        regions->Sort(type);
        std::vector<Integer> same;
        for (Integer m : Ints(regions->SortedOrder()))
            if (regions->GetCaption(m) == "Same") same.push_back(m);
        EXPECT_EQ(same, (std::vector<Integer>{2, 5, 9, 11})) << int(type);
    }
}

TEST_F(SortTies, RowsWithoutAValueKeepTheMemberOrderInAValueSort) {
    const Integer p1 = Column("P1");
    ASSERT_GE(p1, 0);
    // P1: R03 3, R06 9, R09 9, R12 12; equal values: the larger database rank first.
    view->SetSortedColumn(p1, TValueSortType::soAscending);
    Application()->ProcessMessages();
    EXPECT_EQ(Rows(), Names({1, 2, 4, 5, 7, 8, 10, 11, 3, 9, 6, 12, 0}));
    view->SetSortedColumn(p1, TValueSortType::soDescending);
    Application()->ProcessMessages();
    EXPECT_EQ(Rows(), Names({12, 6, 9, 3, 1, 2, 4, 5, 7, 8, 10, 11, 0}));
    // The same again after the member order changed and came back.
    Regions_()->SetSortType(TDimSortType::dsNameDesc);
    Application()->ProcessMessages();
    EXPECT_EQ(Rows(), Names({12, 6, 9, 3, 11, 10, 8, 7, 5, 4, 2, 1, 0}));
    Regions_()->SetSortType(TDimSortType::dsDatabase);
    Application()->ProcessMessages();
    EXPECT_EQ(Rows(), Names({12, 6, 9, 3, 1, 2, 4, 5, 7, 8, 10, 11, 0}));
}

} // namespace
