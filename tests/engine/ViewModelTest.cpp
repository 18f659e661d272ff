// The view model: ownership and binding, the change bracket with its posted notifications,
// setting up from a cube, the active dimensions with their limits, and the lookups by data row
// and column.
#include "CubeTestDb.h"

#include "foundation/kvResStr.h"

using namespace cubetest;

namespace {

// One received CM_GRIDINFO: which window got it, the event taken from WParam and the sender taken
// from LParam; the defaulted == lets tests compare whole logs.
struct TPost {
    String Receiver;
    TGridInfoEvent Event;
    LPARAM Sender;
    bool operator==(const TPost&) const = default;
};

// Stands for the grid and for controls linked to a view: records CM_GRIDINFO in a shared log.
class TRecordingWin : public TWinControl {
public:
    TRecordingWin(std::vector<TPost>* log, const String& name) : TWinControl(nullptr) {
        // Every window appends to the same log, so the test sees the order of deliveries across
        // receivers.
        SetMessageHandler(CM_GRIDINFO, [this, log, name](TMessage& m) {
            log->push_back({name, static_cast<TGridInfoEvent>(m.WParam), m.LParam});
        });
    }
    // Puts the control into the destroying state so a test can check that nothing is posted to it.
    void MarkDestroying() { Destroying(); }
};

class TTestGridInfo : public TGridInfo {
public:
    using TGridInfo::TGridInfo;
    // Toggles csLoading so a test can bind a cube as if while loading.
    void SetLoading(bool on) { SetComponentStateFlag(TComponentStateItem::csLoading, on); }
};

std::vector<Integer> Ids(const TIntegerArray* list) {
    return Ints(list);
}

// city (row, 3 members), year (column, 2 members), cat (page, 4 members); amount and qty.
struct ViewModelFixture : ::testing::Test {
    // Four rows: city has 3 distinct members, year 2 and cat 4. The dimensions get IDs 0, 1, 2 in
    // the order added, and the summaries amount and qty get 0 and 1.
    void SetUp() override {
        db.Exec("CREATE TABLE sales (city TEXT, year INTEGER, cat INTEGER, amount REAL, qty REAL)");
        for (auto [city, year, cat] : std::vector<std::tuple<const char*, int, int>>{
                 {"Paris", 2001, 1}, {"Rome", 2001, 2}, {"Oslo", 2002, 3}, {"Paris", 2002, 4}})
            db.Exec("INSERT INTO sales VALUES (:c, :y, :k, 1, 2)", {city, year, cat});
        cube.SetDataSet(db.Query("select * from sales"));
        cube.Options()->SetShowProgressBar(false);
        AddDim(cube, "city", TFieldType::ftString)->SetDimGroup(TDimGroup::dgRow);
        AddDim(cube, "year", TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgCol);
        AddDim(cube, "cat", TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgPage);
        AddSum(cube, "amount");
        AddSum(cube, "qty");
        grid = std::make_unique<TRecordingWin>(&log, "grid");
        // The grid owns the view, so resetting grid frees it.
        view = new TTestGridInfo(grid.get()); // owned by the grid
        // Tests compare the cursor against crDefault.
        SetScreenCursor(crDefault);
    }
    // Delivers anything still queued while the grid and the log still exist.
    void TearDown() override { Application()->ProcessMessages(); }

    // Bound and registered as the grid does it, activated, and the queue drained.
    void Open() {
        // Binds the view, registers it with the cube and activates the cube, then drains the queue
        // and clears the log so each test sees only its own posts.
        view->SetCube(&cube);
        cube.AddLinkedControl(view);
        cube.SetActive(true);
        Application()->ProcessMessages();
        log.clear();
    }

    TCubeDb db;
    TQuarlex cube{nullptr};
    std::vector<TPost> log;
    std::unique_ptr<TRecordingWin> grid;
    TTestGridInfo* view = nullptr;
};

} // namespace

TEST(ViewModel, OwnerMustBeAWindowedControl) {
    TComponent plain(nullptr);
    // A plain component as owner throws EInvalidCast.
    EXPECT_THROW(TGridInfo view(&plain), EInvalidCast);
    std::vector<TPost> log;
    TRecordingWin grid(&log, "grid");
    // Owned by the stack grid, which frees it at the end of the test.
    TGridInfo* view = new TGridInfo(&grid);
    EXPECT_EQ(view->OwnerControl(), &grid);
    EXPECT_EQ(view->LowestSubLevelNode(), TSubLevelNodeType::ltSubFunction);
    EXPECT_EQ(view->FunctionDefs()->Count(), 11);
    EXPECT_EQ(view->FunctionDefs()->Items(10)->DisplayName(), "Median");
    // With no cube bound, the view reports one visible data row and one data column.
    EXPECT_EQ(view->GetVisibleDataRows(), 1);
    EXPECT_EQ(view->GetVisibleDataCols(), 1);
}

// ================================================================ brackets and posting
TEST_F(ViewModelFixture, NestedBracketsRebuildAndPostOnceAfterTheOutermostEnd) {
    Open();
    TRecordingWin chart(&log, "chart");
    // Adding a linked control sends it geSourceChange at once with sender 0.
    view->AddLinkedControl(&chart);
    // Delivered at once, not queued, and without a sender.
    EXPECT_EQ(log, (std::vector<TPost>{{"chart", TGridInfoEvent::geSourceChange, 0}}));
    log.clear();
    // Initially city (row) and year (column) are active; cat, on the pages, is not.
    ASSERT_EQ(Ids(view->ActiveDimIDs()).size(), 2u);

    // Three nested brackets; the hourglass shows from the first one.
    view->BeginChange();
    view->BeginChange();
    view->BeginChange();
    EXPECT_EQ(ScreenCursor(), crHourGlass);
    // The page dimension joins the rows; only the outermost EndChange may notice.
    SetList(view->PageDimIDs(), {});
    SetList(view->RowDimIDs(), {0, 2});
    // The inner EndChange calls only count down: their events are not posted and the active
    // dimensions are not rebuilt until the count reaches 0.
    view->EndChange(TGridInfoEvent::geNewGridLayout);
    view->EndChange(TGridInfoEvent::gePageChanged);
    EXPECT_EQ(view->ChangeCount(), 1);
    EXPECT_EQ(Ids(view->ActiveDimIDs()).size(), 2u);
    EXPECT_EQ(ScreenCursor(), crHourGlass);
    view->EndChange(TGridInfoEvent::gePivot);
    EXPECT_EQ(view->ChangeCount(), 0);
    EXPECT_EQ(ScreenCursor(), crDefault);
    // Now city and cat are rows and year a column, so all three are active.
    EXPECT_EQ(Ids(view->ActiveDimIDs()).size(), 3u);
    EXPECT_TRUE(log.empty()) << "posted, not sent";

    Application()->ProcessMessages();
    const auto sender = reinterpret_cast<LPARAM>(view);
    // One post for each receiver, grid first and then the linked chart, carrying the event of the
    // outermost EndChange and the view as sender.
    EXPECT_EQ(log, (std::vector<TPost>{{"grid", TGridInfoEvent::gePivot, sender},
                                       {"chart", TGridInfoEvent::gePivot, sender}}));
}

TEST_F(ViewModelFixture, AnUnbalancedEndChangeStillRebuildsAndPosts) {
    Open();
    SetList(view->PageDimIDs(), {});
    SetList(view->ColDimIDs(), {1, 2});
    // An EndChange with no BeginChange leaves the count at 0 and still rebuilds and posts.
    view->EndChange(TGridInfoEvent::gePivot);
    EXPECT_EQ(view->ChangeCount(), 0);
    EXPECT_EQ(Ids(view->ActiveDimIDs()).size(), 3u);
    Application()->ProcessMessages();
    EXPECT_EQ(log, (std::vector<TPost>{{"grid", TGridInfoEvent::gePivot, reinterpret_cast<LPARAM>(view)}}));
}

TEST_F(ViewModelFixture, AFailureInsideABracketClosesItAndPostsNothing) {
    Open();
    SetScreenCursor(crHandPoint);
    // Each TGridInfoChange left without End closes its own bracket as it is destroyed, so after
    // the throw the count is 0, the cursor is back to what it was before the outer bracket and
    // nothing was posted.
    EXPECT_THROW(
        {
            TGridInfoChange outer(*view);
            {
                TGridInfoChange inner(*view);
                EXPECT_EQ(view->ChangeCount(), 2);
            } // left without End, as an exception leaves it
            EXPECT_EQ(view->ChangeCount(), 1);
            EXPECT_EQ(ScreenCursor(), crHourGlass);
            throw ECubeError("failed");
        },
        ECubeError);
    EXPECT_EQ(view->ChangeCount(), 0);
    EXPECT_EQ(ScreenCursor(), crHandPoint);
    Application()->ProcessMessages();
    EXPECT_TRUE(log.empty());
}

TEST_F(ViewModelFixture, SettersBracketTheirChange) {
    Open();
    view->SetWordWrap(true);
    // Setting the same value again posts nothing, so the log holds one geNewGridLayout.
    view->SetWordWrap(true);
    view->SetLowestSubLevelNode(TSubLevelNodeType::ltFunction);
    Application()->ProcessMessages();
    const auto sender = reinterpret_cast<LPARAM>(view);
    EXPECT_EQ(log, (std::vector<TPost>{{"grid", TGridInfoEvent::geNewGridLayout, sender},
                                       {"grid", TGridInfoEvent::geSubLevelNodeChanged, sender}}));
}

TEST_F(ViewModelFixture, BindingPostsOnlyForAnotherCubeAndNotWhileLoading) {
    // The second bind to the same cube posts nothing, and unbinding while loading posts nothing
    // either, leaving one geQuarlexChanged.
    view->SetCube(&cube);
    view->SetCube(&cube);
    view->SetLoading(true);
    view->SetCube(nullptr);
    view->SetLoading(false);
    Application()->ProcessMessages();
    EXPECT_EQ(log, (std::vector<TPost>{
                       {"grid", TGridInfoEvent::geQuarlexChanged, reinterpret_cast<LPARAM>(view)}}));
}

TEST_F(ViewModelFixture, FreedOrRemovedControlsHearNothing) {
    Open();
    auto chart = std::make_unique<TRecordingWin>(&log, "chart");
    TRecordingWin other(&log, "other");
    view->AddLinkedControl(chart.get());
    view->AddLinkedControl(&other);
    log.clear();
    // Both linked controls and the grid get this post in the queue.
    view->EndChange(TGridInfoEvent::geRowsSort); // queued for both
    // Freeing chart removes it from the view, and its queued post is never delivered.
    chart.reset();
    EXPECT_EQ(view->LinkedControlCount(), 1);
    // other still gets the first post, queued before its removal, but not the second.
    view->RemoveLinkedControl(&other);
    view->EndChange(TGridInfoEvent::geColsSort);
    Application()->ProcessMessages();
    const auto sender = reinterpret_cast<LPARAM>(view);
    EXPECT_EQ(log, (std::vector<TPost>{{"grid", TGridInfoEvent::geRowsSort, sender},
                                       {"other", TGridInfoEvent::geRowsSort, sender},
                                       {"grid", TGridInfoEvent::geColsSort, sender}}));
}

TEST_F(ViewModelFixture, NothingIsPostedWhileTheOwnerIsBeingDestroyed) {
    Open();
    // With the owner being destroyed, EndChange posts nothing.
    grid->MarkDestroying();
    view->EndChange(TGridInfoEvent::gePivot);
    Application()->ProcessMessages();
    EXPECT_TRUE(log.empty());
}

TEST_F(ViewModelFixture, TheViewLeavesTheCubeWhenFreedOrBoundElsewhere) {
    Open();
    ASSERT_EQ(cube.LinkedControlCount(), 1);
    TQuarlex other(nullptr);
    // Rebinding drops the view from the old cube's linked controls and clears the states built
    // from it.
    view->SetCube(&other);
    EXPECT_EQ(cube.LinkedControlCount(), 0);
    EXPECT_EQ(view->DimensionStates(), nullptr) << "derived from the old cube";
    other.AddLinkedControl(view);
    // Freeing the view also drops it from the other cube's linked controls.
    grid.reset(); // frees the view
    EXPECT_EQ(other.LinkedControlCount(), 0);
}

TEST_F(ViewModelFixture, AFreedCubeLeavesNoReferenceBehind) {
    auto owned = std::make_unique<TQuarlex>(nullptr);
    owned->SetDataSet(cube.DataSet());
    owned->Options()->SetShowProgressBar(false);
    owned->SetDimensionMap(cube.DimensionMap());
    view->SetCube(owned.get());
    owned->AddLinkedControl(view);
    owned->SetActive(true);
    ASSERT_NE(view->DimensionStates(), nullptr);
    // Freeing the cube clears the view's cube, its states and its active flag.
    owned.reset();
    EXPECT_EQ(view->Cube(), nullptr);
    EXPECT_EQ(view->DimensionStates(), nullptr);
    EXPECT_FALSE(view->GetActive());
}

// ================================================================ setting up
TEST_F(ViewModelFixture, SetupBuildsStatesListsAndSettingsFromTheCube) {
    Open();
    ASSERT_NE(view->DimensionStates(), nullptr);
    ASSERT_EQ(view->DimensionStates()->Count(), 3);
    // One state for each dimension, in dimension ID order.
    for (Integer i = 0; i < 3; ++i)
        EXPECT_EQ(view->DimensionStates()->Items(i)->DimID(), i);
    // Each list starts from the group set on its dimension.
    EXPECT_EQ(Ids(view->RowDimIDs()), std::vector<Integer>{0});
    EXPECT_EQ(Ids(view->ColDimIDs()), std::vector<Integer>{1});
    EXPECT_EQ(Ids(view->PageDimIDs()), std::vector<Integer>{2});
    EXPECT_EQ(view->GetDimensionName(2), "cat");
    // A member index out of range gives an empty string.
    EXPECT_EQ(view->GetDimensionMemberAsString(0, 99), "");

    TSummarySettings* settings = view->SummarySettings();
    ASSERT_EQ(settings->Count(), 2);
    TSummaryInfo* amount = settings->Items(0);
    EXPECT_EQ(amount->FieldName(), "amount");
    EXPECT_EQ(amount->GetSumID(), 0);
    EXPECT_EQ(amount->SettingsIndex(), 0);
    // amount is the fourth entry of the dimension map, after the three dimensions.
    EXPECT_EQ(amount->DimensionMapIndex(), 3);
    EXPECT_TRUE(amount->GetFunctions(TFunction::stSum)->GetSubFunctions(TSubFunction::sstValue)->Visible());
    // Count is hidden but still carries the "0" format.
    EXPECT_FALSE(amount->GetFunctions(TFunction::stCount)->Visible());
    EXPECT_EQ(
        amount->GetFunctions(TFunction::stCount)->GetSubFunctions(TSubFunction::sstValue)->FormatString(),
        "0");
    EXPECT_EQ(settings->Items(1)->GetSumID(), 1);
    EXPECT_EQ(view->GetSummaryName(1), "qty");
    EXPECT_EQ(view->SummaryStates()->Items(1)->SummaryInfo(), settings->Items(1));
}

TEST_F(ViewModelFixture, ASummaryLeavingTheMapLeavesTheSettingsButACalculatedOneStays) {
    Open();
    TSummaryInfo* margin = view->SummarySettings()->Add();
    margin->SetFieldName("margin");
    margin->SetDisplayName("margin");
    // A summary with a formula, not a field of the cube.
    margin->SetFormula("amount - qty");
    cube.SetActive(false);
    // Undefining qty removes its settings when the cube is activated again; the calculated margin
    // stays, with no sum ID.
    cube.UndefineField("qty");
    cube.SetActive(true);
    std::vector<String> names;
    for (int i = 0; i < view->SummarySettings()->Count(); ++i)
        names.push_back(view->SummarySettings()->Items(i)->FieldName());
    EXPECT_EQ(names, (std::vector<String>{"amount", "margin"}));
    EXPECT_EQ(margin->GetSumID(), -1);
}

TEST_F(ViewModelFixture, ACubeWithoutSummariesLeavesTheViewEmpty) {
    Open();
    view->PivotStates()->Add("saved");
    TSummaryInfo* amount = view->SummarySettings()->Items(0);
    cube.Summaries()->Clear();
    // With no summaries left, the view drops its pivot states and lists and goes back to one data
    // row and one data column.
    cube.DimensionMapChanged();
    EXPECT_EQ(view->PivotStates()->Count(), 0);
    EXPECT_EQ(view->PivotStates()->Names()->Count(), 0);
    EXPECT_EQ(view->DimensionStates(), nullptr);
    EXPECT_EQ(view->RowDimIDs(), nullptr);
    EXPECT_TRUE(Ids(view->ActiveDimIDs()).empty());
    EXPECT_EQ(amount->GetSumID(), -1);
    EXPECT_EQ(view->GetVisibleDataRows(), 1);
    EXPECT_EQ(view->GetVisibleDataCols(), 1);
}

// ================================================================ active dimensions
TEST_F(ViewModelFixture, ActiveDimensionsAreOrderedByMemberCountKeepingRowsBeforeColumns) {
    // Dimension 0 has 3 members, 1 has 2, 2 has 4.
    Open();
    struct Case {
        std::vector<Integer> rows, cols, active;
    };
    // Active IDs list the rows, then the columns, sorted by member count, most first: rows {0,1,2}
    // with 3, 2 and 4 members give 2, 0, 1, and row 1 (2 members) falls behind column 0 (3
    // members).
    const Case cases[] = {
        {{0}, {1}, {0, 1}},         {{1}, {0}, {0, 1}}, {{0, 1, 2}, {}, {2, 0, 1}},
        {{}, {1, 2, 0}, {2, 0, 1}}, {{1}, {}, {1}},     {{}, {}, {}},
    };
    for (const Case& c : cases) {
        SetList(view->RowDimIDs(), c.rows);
        SetList(view->ColDimIDs(), c.cols);
        SetList(view->PageDimIDs(), {});
        view->EndChange(TGridInfoEvent::gePivot);
        EXPECT_EQ(Ids(view->ActiveDimIDs()), c.active);
        // ActiveIndexOfDim maps each dimension ID to its place in the active list, -1 when
        // inactive.
        std::vector<Integer> positions(3, -1);
        for (size_t k = 0; k < c.active.size(); ++k)
            positions[c.active[k]] = static_cast<Integer>(k);
        EXPECT_EQ(Ids(view->ActiveIndexOfDim()), positions);
        // The sum index has one slot per active dimension.
        EXPECT_EQ(view->CreateSumIndex()->Count(), static_cast<Integer>(c.active.size()));
    }
}

TEST_F(ViewModelFixture, EqualMemberCountsKeepTheirPlaceAndAnUnchangedListRecomputesNothing) {
    // cat now takes year's values, so it has 2 members, like year.
    db.Exec("UPDATE sales SET cat = year");
    Open(); // cat has 2 members now, like year
    SetList(view->PageDimIDs(), {});
    SetList(view->RowDimIDs(), {2, 1});
    SetList(view->ColDimIDs(), {0});
    view->EndChange(TGridInfoEvent::gePivot);
    // city (3) comes first; cat and year tie and keep their order from the rows.
    EXPECT_EQ(Ids(view->ActiveDimIDs()), (std::vector<Integer>{0, 2, 1}));

    const TIntegerArray* active = view->ActiveDimIDs();
    const TIntegerArray* positions = view->ActiveIndexOfDim();
    SetList(view->RowDimIDs(), {});
    SetList(view->ColDimIDs(), {0, 2, 1});
    // Same sorted result, so nothing is recomputed and EndChange keeps the same array objects.
    EXPECT_FALSE(view->NewActiveDimIDs());
    view->EndChange(TGridInfoEvent::gePivot);
    EXPECT_EQ(view->ActiveDimIDs(), active);
    EXPECT_EQ(view->ActiveIndexOfDim(), positions);

    SetList(view->ColDimIDs(), {0, 1, 2});
    view->EndChange(TGridInfoEvent::gePivot);
    EXPECT_EQ(Ids(view->ActiveDimIDs()), (std::vector<Integer>{0, 1, 2}));
    // A changed order builds a new position array.
    EXPECT_NE(view->ActiveIndexOfDim(), positions);
}

TEST(ViewModelLimits, CapacityProductsStayWithinSignedCellCodes) {
    const UInt64 top = UInt64(1) << 63;
    struct Case {
        UInt64 capacity, radix;
        bool fits;
    };
    // The product must stay below 2^63: (2^63-1)/7 · 7 still fits, 2^62 · 2 reaches 2^63 and
    // fails, 2^32 · 2^32 = 2^64 overflows, and 0 · 5 fits.
    const Case cases[] = {
        {3, 5, true},
        {top - 1, 1, true},
        {(top - 1) / 7, 7, true},
        {top / 2, 2, false},
        {UInt64(1) << 32, UInt64(1) << 32, false},
        {top, 1, false},
        {~UInt64(0), 3, false},
        {0, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.capacity) + " x " + std::to_string(c.radix));
        if (c.fits) {
            EXPECT_EQ(CheckedActiveProduct(c.capacity, c.radix), c.capacity * c.radix);
        } else {
            EXPECT_EQ(ErrorOf([&] { CheckedActiveProduct(c.capacity, c.radix); }),
                      "Too large cube active capacity. Decrease the number of active dimensions or dimension "
                      "capacity.");
        }
    }
}

namespace {

// 33 dimensions of one member each, all in the pages, and one summary.
struct WideFixture : ::testing::Test {
    // 33 dimensions with one member each, all on the pages, over one row of data.
    void SetUp() override {
        String columns, values;
        for (int i = 0; i < 33; ++i) {
            columns += "d" + IntToStr(i) + " INTEGER, ";
            values += "1, ";
        }
        db.Exec("CREATE TABLE wide (" + columns + "amount REAL)");
        db.Exec("INSERT INTO wide VALUES (" + values + "5)");
        cube.SetDataSet(db.Query("select * from wide"));
        cube.Options()->SetShowProgressBar(false);
        for (int i = 0; i < 33; ++i)
            AddDim(cube, "d" + IntToStr(i), TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgPage);
        AddSum(cube, "amount");
        grid = std::make_unique<TRecordingWin>(&log, "grid");
        view = new TGridInfo(grid.get());
        view->SetCube(&cube);
        cube.AddLinkedControl(view);
        cube.SetActive(true);
        Application()->ProcessMessages();
        log.clear();
        SetScreenCursor(crDefault);
    }
    void TearDown() override { Application()->ProcessMessages(); }
    // Puts the first count dimensions on the rows and the rest on the pages.
    void MakeActive(Integer count) {
        std::vector<Integer> rows, pages;
        for (Integer i = 0; i < 33; ++i)
            (i < count ? rows : pages).push_back(i);
        SetList(view->RowDimIDs(), rows);
        SetList(view->PageDimIDs(), pages);
    }
    TCubeDb db;
    TQuarlex cube{nullptr};
    std::vector<TPost> log;
    std::unique_ptr<TRecordingWin> grid;
    TGridInfo* view = nullptr;
};

const char* const TooMuch =
    "Too much dimensions. There cannot be more than 32 active dimensions in the grid.";

} // namespace

TEST_F(WideFixture, ThirtyTwoActiveDimensionsTakeNoFurtherOneButASwap) {
    MakeActive(32);
    view->EndChange(TGridInfoEvent::gePivot);
    ASSERT_EQ(view->ActiveDimIDs()->Count(), 32);
    EXPECT_GT(view->ActiveCapacity(), 0u);
    // At 32 active, the call with -1 is refused and the call with 0 is allowed.
    EXPECT_EQ(ErrorOf([&] { view->CheckNewDimension(-1, 32); }), TooMuch);
    EXPECT_NO_THROW(view->CheckNewDimension(0, 32));

    TIntegerArray ids;
    for (Integer i = 0; i < 33; ++i)
        ids.Add(i);
    // 33 IDs are too many, 32 pass, and no list at all passes.
    EXPECT_EQ(ErrorOf([&] { view->CheckNewActiveDimensions(&ids); }), TooMuch);
    ids.Delete(32);
    EXPECT_NO_THROW(view->CheckNewActiveDimensions(&ids));
    EXPECT_NO_THROW(view->CheckNewActiveDimensions(nullptr));
}

TEST_F(WideFixture, ThirtyThreeActiveDimensionsDeactivateTheCubeAndPostNothing) {
    TRecordingWin chart(&log, "chart");
    view->AddLinkedControl(&chart);
    log.clear();
    SetScreenCursor(crHandPoint);
    MakeActive(33);
    view->BeginChange();
    // 33 active dimensions make EndChange throw; the cube is deactivated, the bracket closed, the
    // cursor restored and nothing posted.
    EXPECT_EQ(ErrorOf([&] { view->EndChange(TGridInfoEvent::gePivot); }), TooMuch);
    EXPECT_FALSE(cube.Active());
    EXPECT_EQ(view->ChangeCount(), 0);
    EXPECT_EQ(ScreenCursor(), crHandPoint);
    EXPECT_EQ(view->DimensionStates(), nullptr) << "the deactivation emptied the view";
    Application()->ProcessMessages();
    EXPECT_TRUE(log.empty());
}

TEST_F(WideFixture, AFailingFactTableNotificationClosesItsBracket) {
    MakeActive(33);
    // The same limit hit from the cube's side cleans up the same way.
    EXPECT_EQ(ErrorOf([&] { cube.FactTableChanged(); }), TooMuch);
    EXPECT_FALSE(cube.Active());
    EXPECT_EQ(view->ChangeCount(), 0);
    EXPECT_EQ(ScreenCursor(), crDefault);
    Application()->ProcessMessages();
    EXPECT_TRUE(log.empty());
}

// ================================================================ lookups
TEST_F(ViewModelFixture, LookupsOutsideTheirListsGiveNothing) {
    Open();
    const Integer rows = view->GetVisibleDataRows(), cols = view->GetVisibleDataCols();
    ASSERT_GT(rows, 1);
    ASSERT_GT(cols, 1);
    // Indexes -1 and one past the end give no node.
    for (Integer i : {-1, rows})
        EXPECT_EQ(view->Row2LabelNode(i), nullptr);
    for (Integer i : {-1, cols}) {
        EXPECT_EQ(view->Col2LabelNode(i), nullptr);
        EXPECT_EQ(view->Col2SubLevelNode(i), nullptr);
        Integer sumIndex = 7;
        TFunction func = TFunction::stMax;
        TSubFunction sub = TSubFunction::sstRankByRow;
        // Out of range, the sum index comes back as -1.
        view->Col2SumFun(i, sumIndex, func, sub);
        EXPECT_EQ(sumIndex, -1);
        Double value = 3;
        // False, with value left as it was.
        EXPECT_FALSE(view->GetDataAsDouble(0, i, value));
        EXPECT_EQ(value, 3);
    }
    struct Case {
        TDimGroup group;
        Integer index, id;
    };
    // An index outside its group, or dgNone, gives -9999.
    for (const Case& c : {Case{TDimGroup::dgRow, 0, 0}, Case{TDimGroup::dgRow, 1, -9999},
                          Case{TDimGroup::dgCol, 0, 1}, Case{TDimGroup::dgPage, 0, 2},
                          Case{TDimGroup::dgPage, -1, -9999}, Case{TDimGroup::dgNone, 0, -9999}})
        EXPECT_EQ(view->ActiveGroupCubeIndex2DimID(c.group, c.index), c.id);
    // One past the row count gives -1.
    EXPECT_EQ(view->GridIndex2DimID(TDimGroup::dgRow, view->GetActiveRowDimsCount()), -1);
}

TEST_F(ViewModelFixture, ASumIndexTakesTheDeepestNodeOfEachDimensionAndAHierarchyTotalStandsForItsMember) {
    Open();
    SetList(view->PageDimIDs(), {});
    // city and cat are now rows, so year sits elsewhere in the sum index.
    SetList(view->RowDimIDs(), {0, 2});
    view->EndChange(TGridInfoEvent::gePivot);
    const TIntegerArray* pos = view->ActiveIndexOfDim();

    // city 1 drilled into cat: cat 3 expanded by hierarchy into cat 0, whose total row we read.
    TLabelNode root;
    root.DimID = 0;
    root.MemberIndex = 1;
    TLabelNode* cat3 = root.AddChild();
    cat3->DimID = 2;
    cat3->MemberIndex = 3;
    TLabelNode* cat0 = cat3->AddChild();
    cat0->DimID = 2;
    cat0->MemberIndex = 0;
    TLabelNode* total = cat3->AddChild();
    total->DimID = 2;
    total->MemberIndex = -1;

    struct Case {
        TLabelNode* node;
        Integer city, cat;
    };
    // The deepest node on the path sets each dimension: cat0 gives cat 0, the total (member -1)
    // takes its parent's member 3, and the root alone leaves cat at the fill value -1.
    for (const Case& c : {Case{cat0, 1, 0}, Case{total, 1, 3}, Case{cat3, 1, 3}, Case{&root, 1, -1}}) {
        TIntegerArray* index = view->CreateSumIndex();
        index->FillWith(-1);
        view->ScanFromLabelNode(c.node, index);
        EXPECT_EQ(index->GetItem(pos->GetItem(0)), c.city);
        EXPECT_EQ(index->GetItem(pos->GetItem(2)), c.cat);
        EXPECT_EQ(index->GetItem(pos->GetItem(1)), -1) << "year is not on the path";
    }
}
