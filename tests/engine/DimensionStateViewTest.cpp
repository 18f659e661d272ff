// Dimension states inside a view: which rebuild and notification a batch of changes turns into,
// batches of visibility changes, the filter event, and the view's member comparison.
#include "CubeTestDb.h"

using namespace cubetest;

namespace {

// Stands for the grid: records the events the view posts to it.
class TRecordingGrid : public TWinControl {
public:
    explicit TRecordingGrid(std::vector<TGridInfoEvent>* log) : TWinControl(nullptr) {
        SetMessageHandler(CM_GRIDINFO,
                          [log](TMessage& m) { log->push_back(static_cast<TGridInfoEvent>(m.WParam)); });
    }
};

// city in the rows, year in the columns, cat in the pages; one summary.
struct DimensionStateView : ::testing::Test {
    void SetUp() override {
        db.Exec("CREATE TABLE sales (city TEXT, year INTEGER, cat INTEGER, amount REAL)");
        for (auto [city, year, cat] : std::vector<std::tuple<const char*, int, int>>{
                 {"Paris", 2001, 1}, {"Rome", 2001, 2}, {"Oslo", 2002, 3}, {"Paris", 2002, 4}})
            db.Exec("INSERT INTO sales VALUES (:c, :y, :k, 1)", {city, year, cat});
        cube.SetDataSet(db.Query("select * from sales"));
        cube.Options()->SetShowProgressBar(false);
        AddDim(cube, "city", TFieldType::ftString)->SetDimGroup(TDimGroup::dgRow);
        AddDim(cube, "year", TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgCol);
        AddDim(cube, "cat", TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgPage);
        AddSum(cube, "amount");
        grid = std::make_unique<TRecordingGrid>(&log);
        view = new TGridInfo(grid.get()); // owned by the grid
        view->SetCube(&cube);
        cube.AddLinkedControl(view);
        cube.SetActive(true);
        Application()->ProcessMessages();
        log.clear();
    }
    void TearDown() override { Application()->ProcessMessages(); }

    TDimensionState* State(TDimGroup group) const {
        for (Integer i = 0; i < view->DimensionStates()->Count(); ++i)
            if (view->DimensionStates()->Items(i)->DimGroup() == group)
                return view->DimensionStates()->Items(i);
        return nullptr;
    }
    // What the grid hears once the queue is drained.
    std::vector<TGridInfoEvent> Posted() {
        Application()->ProcessMessages();
        std::vector<TGridInfoEvent> posted;
        posted.swap(log);
        return posted;
    }

    TCubeDb db;
    TQuarlex cube{nullptr};
    std::vector<TGridInfoEvent> log;
    std::unique_ptr<TRecordingGrid> grid;
    TGridInfo* view = nullptr;
};

// One change of a state that always changes something.
enum class TChange { Name, Caption, Attribute, Totals, Sort, Visible, Groups, Full };

void Apply(TDimensionState* state, TChange change) {
    switch (change) {
    case TChange::Name:
        state->SetDisplayName(state->DisplayName() + "'");
        break;
    case TChange::Caption:
        state->SetCaption(0, state->GetCaption(0) + "'");
        break;
    case TChange::Attribute:
        state->SetAttribute(state->Attribute() == "Other" ? "" : "Other");
        break;
    case TChange::Totals:
        state->SetTotalAppearance(state->TotalAppearance() == TTotalAppearance::taInvisible
                                      ? TTotalAppearance::taFirst
                                      : TTotalAppearance::taInvisible);
        break;
    case TChange::Sort:
        state->SetSortType(state->SortType() == TDimSortType::dsNameDesc ? TDimSortType::dsNameAsc
                                                                         : TDimSortType::dsNameDesc);
        break;
    case TChange::Visible:
        state->SetVisible(0, !state->GetVisible(0));
        break;
    case TChange::Groups:
        state->RegisterChange(dcGroups);
        break;
    case TChange::Full:
        state->FullRebuild();
        break;
    }
}

} // namespace

// A batch becomes the strongest rebuild any of its changes needs. Rows marked "mended" would
// lose a change under the plain flag ranges: the totals of a row dimension switched with a sort
// in the same batch, or the captions of a row dimension with a page dimension's sort.
TEST_F(DimensionStateView, ABatchBecomesOneNotification) {
    using enum TChange;
    using enum TDimGroup;
    using E = TGridInfoEvent;
    const struct {
        std::vector<std::pair<TDimGroup, TChange>> Changes;
        std::vector<E> Expected;
    } cases[] = {
        {{}, {}},
        {{{dgRow, Name}}, {E::geNewGridLayout}},
        {{{dgPage, Caption}}, {E::geNewGridLayout}},
        {{{dgCol, Attribute}}, {E::geNewGridLayout}},
        {{{dgRow, Totals}}, {E::geTotalAppearanceChanged}},
        {{{dgPage, Totals}}, {E::geTotalAppearanceChanged}},
        {{{dgRow, Name}, {dgCol, Totals}}, {E::geTotalAppearanceChanged}},
        {{{dgRow, Sort}}, {E::geRowsSort}},
        {{{dgCol, Sort}, {dgCol, Caption}}, {E::geColsSort}},
        {{{dgRow, Sort}, {dgCol, Sort}}, {E::geAggregateChanged}},
        {{{dgPage, Sort}}, {}},
        {{{dgPage, Sort}, {dgPage, Totals}}, {}},
        {{{dgPage, Sort}, {dgRow, Caption}}, {E::geNewGridLayout}},                       // mended
        {{{dgRow, Sort}, {dgRow, Totals}}, {E::geTotalAppearanceChanged}},                // mended
        {{{dgPage, Sort}, {dgCol, Totals}}, {E::geTotalAppearanceChanged}},               // mended
        {{{dgRow, Sort}, {dgCol, Sort}, {dgRow, Totals}}, {E::geTotalAppearanceChanged}}, // mended
        {{{dgPage, Visible}}, {E::gePageChanged}},
        {{{dgRow, Visible}, {dgRow, Sort}}, {E::gePageChanged}},
        {{{dgCol, Groups}, {dgCol, Name}}, {E::gePageChanged}},
        {{{dgPage, Full}}, {E::gePageChanged}},
    };
    TDimensionStates* states = view->DimensionStates();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        states->BeginUpdate();
        for (auto [group, change] : cases[i].Changes)
            Apply(State(group), change);
        EXPECT_TRUE(Posted().empty()) << "case " << i << ": nothing before the batch ends";
        states->EndUpdate();
        EXPECT_EQ(Posted(), cases[i].Expected) << "case " << i;
        EXPECT_EQ(states->UpdateCount(), 0);
    }

    // Outside a batch every change is applied at once.
    Apply(State(dgRow), Name);
    Apply(State(dgRow), Sort);
    EXPECT_EQ(Posted(), (std::vector<E>{E::geNewGridLayout, E::geRowsSort}));
}

TEST_F(DimensionStateView, VisibilityChangesInOneBatchRecomputeOnce) {
    std::vector<std::tuple<TPivotOperation, TDimensionState*, Integer>> filters;
    view->AfterPivot = [&](TObject* sender, TEventArgs* args) {
        EXPECT_EQ(sender, grid.get());
        auto* pivot = static_cast<TPivotEventArgs*>(args);
        filters.emplace_back(pivot->Operation(), pivot->DimensionState(), pivot->MemberIndex());
    };
    TDimensionState* cities = State(TDimGroup::dgRow);
    TDimensionStates* states = view->DimensionStates();
    states->BeginUpdate();
    cities->SetVisible(0, false);
    cities->SetVisible(2, false);
    // Hiding a hidden member changes nothing and raises nothing.
    cities->SetVisible(0, false);
    states->EndUpdate();
    EXPECT_EQ(Posted(), std::vector<TGridInfoEvent>{TGridInfoEvent::gePageChanged});
    EXPECT_EQ(filters, (std::vector<std::tuple<TPivotOperation, TDimensionState*, Integer>>{
                           {TPivotOperation::opFilter, cities, 0}, {TPivotOperation::opFilter, cities, 2}}));
    EXPECT_TRUE(cities->Filtered()) << "worked out when the batch is applied";

    // Showing a page member again outside a batch recomputes at once.
    TDimensionState* cats = State(TDimGroup::dgPage);
    cats->SetVisible(1, false);
    EXPECT_EQ(Posted(), std::vector<TGridInfoEvent>{TGridInfoEvent::gePageChanged});
    EXPECT_TRUE(cats->Filtered());
    cats->SetVisible("[" + cats->Member(1)->Caption() + "]", true);
    EXPECT_EQ(Posted(), std::vector<TGridInfoEvent>{TGridInfoEvent::gePageChanged});
    EXPECT_FALSE(cats->Filtered());
}

TEST_F(DimensionStateView, CustomSortPutsLevelsFirstAndAsksTheView) {
    // 0 Europe -> 1 North -> 2 Oslo, 3 Bergen; 4 Asia -> 5 Japan; 6 the default group.
    TDimension region;
    auto ids = std::make_unique<TIntegerArray>();
    auto parents = std::make_unique<TIntegerArray>();
    for (Integer p : {-1, 0, 1, 1, -1, 4}) {
        ids->Add(ids->Count());
        parents->Add(p);
    }
    region.SetMemberIDs(std::move(ids));
    region.SetParentIndexes(std::move(parents));
    region.SetHasParentChild(true);
    TDimensionState state(view);
    state.InitFromDimension(0, &region);

    std::vector<std::pair<Integer, Integer>> asked;
    view->OnCompareDimensionMembers = [&](TDimensionState* dimState, Integer a, Integer b) -> Integer {
        EXPECT_EQ(dimState, &state);
        EXPECT_EQ(state.GetLevel(a), state.GetLevel(b));
        asked.emplace_back(a, b);
        return b - a;
    };
    state.Sort(TDimSortType::dsCustom);
    EXPECT_EQ(Ints(state.SortedOrder()), (std::vector<Integer>{6, 4, 0, 5, 1, 3, 2}));
    EXPECT_FALSE(asked.empty());
}
