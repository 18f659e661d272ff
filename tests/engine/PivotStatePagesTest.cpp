// The page area of a saved layout comes back in the order it had, through grid data saved to a
// file and read into a closed cube as through a named state; a state written before the page
// order was kept still restores, its pages in the order of its dimension states.
#include "CubeTestDb.h"

using namespace cubetest;

namespace {

struct PageOrder : ::testing::Test {
    TCubeDb db;
    TQuarlex cube{nullptr};
    TViewHost host;
    TGridInfo* view = host.View;

    void SetUp() override {
        db.Exec("CREATE TABLE t (a TEXT, b TEXT, c TEXT, d TEXT, v REAL)");
        db.Exec("INSERT INTO t VALUES ('A1', 'B1', 'C1', 'D1', 1), ('A2', 'B2', 'C2', 'D2', 2)");
        cube.Options()->SetShowProgressBar(false);
        AddDim(cube, "a", TFieldType::ftString)->SetDimGroup(TDimGroup::dgRow);
        for (const char* field : {"b", "c", "d"})
            AddDim(cube, field, TFieldType::ftString)->SetDimGroup(TDimGroup::dgPage);
        AddSum(cube, "v");
        cube.SetDataSet(db.Query("select * from t"));
        view->SetCube(&cube);
        cube.AddLinkedControl(view);
        cube.SetActive(true);
        Application()->ProcessMessages();
    }
    Integer Dim(const char* field) const { return cube.Dimensions()->FindFieldName(field); }
    String Pages() const {
        String out;
        for (Integer id : Ints(view->PageDimIDs()))
            out += view->DimState(id)->GetFieldName();
        return out;
    }
    // d, then b, to the front of the page area, as a user drops them there one after the other.
    void Rearrange() {
        view->MoveDim(Dim("c"), TDimGroup::dgPage, 0);
        view->MoveDim(Dim("d"), TDimGroup::dgPage, 0);
        Application()->ProcessMessages();
    }
};

TEST_F(PageOrder, GridDataSavedAndLoadedIntoAClosedCubeKeepsThePageOrder) {
    ASSERT_EQ(Pages(), "bcd");
    Rearrange();
    ASSERT_EQ(Pages(), "dcb");
    TStringStream data;
    view->SaveToStream(data, TGridInfo::sfCubeData | TGridInfo::sfPivotStates | TGridInfo::sfCurrentState);
    cube.SetActive(false);
    Application()->ProcessMessages();
    data.SetPosition(0);
    view->LoadFromStream(data);
    Application()->ProcessMessages();
    ASSERT_TRUE(cube.Active());
    EXPECT_EQ(Pages(), "dcb");
    for (const char* field : {"b", "c", "d"})
        EXPECT_EQ(view->DimState(Dim(field))->DimGroup(), TDimGroup::dgPage) << field;
    EXPECT_EQ(Ints(view->RowDimIDs()), std::vector<Integer>{Dim("a")});
}

TEST_F(PageOrder, ANamedStateBringsItsPagesBackAndOneWithoutThemTheDimensionOrder) {
    Rearrange();
    view->SaveCurrentPivotState("S");
    // Through the state's own bytes, as a saved file holds it.
    TPivotState* saved = view->PivotStates()->Items(0);
    TStringStream bytes;
    saved->WriteStream(bytes);
    TPivotState read;
    bytes.SetPosition(0);
    read.ReadStream(bytes);
    ASSERT_NE(read.PageDims, nullptr);
    EXPECT_EQ(read.PageDims->Count(), 3);

    view->MoveDim(Dim("b"), TDimGroup::dgPage, 0);
    Application()->ProcessMessages();
    ASSERT_EQ(Pages(), "bdc");
    view->RestorePivotState(&read);
    Application()->ProcessMessages();
    EXPECT_EQ(Pages(), "dcb");

    // A page the list does not name (one moved to the rows when the state was taken) follows
    // those it names; a name it holds twice or of no dimension changes nothing.
    read.PageDims->Delete(0);
    read.PageDims->Add("nope");
    read.PageDims->Add("c");
    view->RestorePivotState(&read);
    Application()->ProcessMessages();
    EXPECT_EQ(Pages(), "cbd");

    // The layout of before: no page list at all.
    read.PageDims.reset();
    TStringStream old;
    read.WriteStream(old);
    TPivotState oldRead;
    old.SetPosition(0);
    oldRead.ReadStream(old);
    EXPECT_EQ(oldRead.PageDims, nullptr);
    view->RestorePivotState(&oldRead);
    Application()->ProcessMessages();
    EXPECT_EQ(Pages(), "bcd");
}

} // namespace
