// Header trees of a view: only member combinations with data get nodes, drill and hierarchy
// expansion with their buttons, expanded nodes carried over rebuilds, numbering and header
// layout, hit tests, and the summary, function and sub-function levels under the column leaves.
#include "CubeTestDb.h"

#include <array>
#include <map>
#include <random>
#include <set>
#include <optional>
#include <thread>

using namespace cubetest;

namespace {

// Returns the label text of each item in order, reading every item as a label node; a null list
// gives an empty vector, so a missing child list compares equal to an empty expectation.
std::vector<String> Labels(const TPointerArray* leaves) {
    std::vector<String> out;
    if (leaves != nullptr)
        for (Integer i = 0; i < leaves->Count(); ++i)
            out.push_back(static_cast<TLabelNode*>(leaves->GetItem(i))->LabelText());
    return out;
}

// Three flat dimensions a, b, c of three members with most combinations empty, a page dimension
// p, and the three-level dimension H = h1 > h2 > h3; summaries v and w = 10 v.
struct NodesFixture : ::testing::Test {
    // One fact row; w is not stored here, because Insert writes it as ten times v.
    struct TRow {
        const char *a, *b, *c, *p, *h1, *h2, *h3;
        double v;
    };
    // Each v is a distinct power of two, so any total names the rows in it: A1's rows give 1 + 2 +
    // 16 = 19. Only five of the nine (a, b) pairs occur, A3 has facts on P2 alone, and c first
    // occurs in the order C1, C3, C2, which is the column order the tests expect.
    std::vector<TRow> rows = {
        {"A1", "B1", "C1", "P1", "X1", "Y1", "Z1", 1},  {"A1", "B2", "C1", "P1", "X1", "Y1", "Z2", 2},
        {"A1", "B2", "C3", "P1", "X1", "Y2", "Z3", 16}, {"A2", "B3", "C2", "P1", "X2", "Y3", "Z4", 4},
        {"A2", "B3", "C3", "P1", "X2", "Y3", "Z5", 8},  {"A3", "B1", "C2", "P2", "X2", "Y4", "Z6", 32},
    };

    // Every field dimension is added to the pages and the composite H is built from h1, h2 and h3.
    // The cube is activated and pending messages are processed before any state or member is read
    // back from the view.
    void SetUp() override {
        db.Exec("CREATE TABLE t (a TEXT, b TEXT, c TEXT, p TEXT, h1 TEXT, h2 TEXT, h3 TEXT, v REAL, w REAL)");
        for (const TRow& r : rows) Insert(r);
        cube.Options()->SetShowProgressBar(false);
        for (const char* f : {"a", "b", "c", "p", "h1", "h2", "h3"})
            AddDim(cube, f, TFieldType::ftString)->SetDimGroup(TDimGroup::dgPage);
        AddSum(cube, "v");
        AddSum(cube, "w");
        TDimSum* composite = cube.DefineCompositeDimension("H", TDimGroup::dgPage);
        for (const char* f : {"h1", "h2", "h3"})
            cube.DefineCompositeMember(composite, f);
        // Rows come back in insertion order, so member first-occurrence order stays fixed; the
        // renumbering test later resets the same text.
        query = db.Query("select * from t order by rowid");
        cube.SetDataSet(query);
        view = host.View;
        view->SetCube(&cube);
        cube.AddLinkedControl(view);
        cube.SetActive(true);
        Application()->ProcessMessages();
        for (const char* f : {"a", "b", "c", "p"})
            dim[f] = cube.Dimensions()->FindFieldName(f);
        // The composite is found by its joined field names; the two asserts stop the fixture
        // before any test runs against a missing or wrongly levelled H.
        dim["H"] = cube.Dimensions()->FindFieldName("h1; h2; h3");
        ASSERT_GE(dim["H"], 0);
        ASSERT_EQ(view->DimState(dim["H"])->LevelCount(), 3);
        // Totals first unless a test says otherwise.
        view->DimensionStates()->BeginUpdate();
        // This includes p, the single h fields and H, so every test starts with totals first
        // unless it changes them.
        for (Integer i = 0; i < view->DimensionStates()->Count(); ++i)
            view->DimensionStates()->Items(i)->SetTotalAppearance(TTotalAppearance::taFirst);
        view->DimensionStates()->EndUpdate();
    }
    void TearDown() override { Application()->ProcessMessages(); }

    void Insert(const TRow& r) {
        // The tenth value is w, e.g. v = 16 stores w = 160.
        db.Exec("INSERT INTO t VALUES (:a, :b, :c, :p, :h1, :h2, :h3, :v, :w)",
                {r.a, r.b, r.c, r.p, r.h1, r.h2, r.h3, r.v, r.v * 10});
    }
    // Rows, columns and pages by field name; every other dimension to the pages.
    void Layout(const std::vector<String>& rowNames, const std::vector<String>& colNames) {
        // dim.at throws for a name the fixture did not look up, so only a, b, c, p and H can be
        // placed.
        std::vector<Integer> r, c, p;
        for (const String& n : rowNames) r.push_back(dim.at(n));
        for (const String& n : colNames) c.push_back(dim.at(n));
        // Every dimension ID in neither list goes to the pages, including the single h1, h2 and h3
        // dimensions behind the composite.
        for (Integer id = 0; id < cube.Dimensions()->Count(); ++id)
            if (std::find(r.begin(), r.end(), id) == r.end() && std::find(c.begin(), c.end(), id) == c.end())
                p.push_back(id);
        // Each state's group and all three ID lists are changed inside one bracket, and it is
        // closed as a pivot.
        view->BeginChange();
        for (auto [ids, group] : {std::pair{&r, TDimGroup::dgRow}, {&c, TDimGroup::dgCol}, {&p, TDimGroup::dgPage}})
            for (Integer id : *ids)
                view->DimState(id)->SetDimGroup(group);
        SetList(view->RowDimIDs(), r);
        SetList(view->ColDimIDs(), c);
        SetList(view->PageDimIDs(), p);
        view->EndChange(TGridInfoEvent::gePivot);
    }
    // What the pivot operations will do: expand or collapse inside a bracket.
    void Expand(TLabelNode* node, bool byChildren) {
        // A null node stops the test here, since an assert in a void helper returns at once.
        ASSERT_NE(node, nullptr);
        // The bracket the node lives in decides which ID list the expansion walks.
        const TIntegerArray* ids = node->DimGroup() == TDimGroup::dgRow ? view->RowDimIDs() : view->ColDimIDs();
        view->BeginChange();
        // True expands down the node's own hierarchy levels; false drills into the next dimension
        // of the list.
        if (byChildren)
            view->DoExpandLabelNodeChildren(node, ids);
        else
            view->DoExpandLabelNode(node, ids);
        view->RebuildVisibleDimIDs();
        view->EndChange(TGridInfoEvent::geToggleDimValue);
    }
    void Collapse(TLabelNode* node) {
        // Unlike Expand, there is no null check, so callers must pass a node that exists.
        const TIntegerArray* ids = node->DimGroup() == TDimGroup::dgRow ? view->RowDimIDs() : view->ColDimIDs();
        view->BeginChange();
        view->DoCollapseLabelNode(node, ids);
        view->RebuildVisibleDimIDs();
        view->EndChange(TGridInfoEvent::geToggleDimValue);
    }
    TDimensionState* State(const String& name) { return view->DimState(dim.at(name)); }
    // The Sum of v at the cell of a row node and the column total.
    std::optional<Double> RowValue(TLabelNode* row) {
        // The column node is null, so the value read is the column total for this row; the first
        // summary state is v's.
        Double value = 0;
        TIntegerArray* index = view->RowColNodes2SumIndex(row, nullptr);
        // When GetAggregate reports no value the result is empty rather than zero, so a missing
        // cell and a zero sum differ.
        if (!view->GetAggregate(view->SummaryStates()->Items(0), index, TFunction::stSum, value)) return std::nullopt;
        return value;
    }

    TCubeDb db;
    TSQLiteQuery* query = nullptr;
    TQuarlex cube{nullptr};
    TViewHost host;
    TGridInfo* view = nullptr;
    std::map<String, Integer> dim;
};

} // namespace

// ================================================================ sparsity
TEST_F(NodesFixture, OnlyCombinationsWithDataGetNodesAndTotalsGoWhereTheAppearanceSays) {
    // A3 has facts on the hidden page member P2 only.
    State("p")->SetVisible(State("p")->FindMember("P2"), false);
    // P2 is hidden before the layout, so A3 has no visible facts and gets no root in any case.
    Layout({"a", "b"}, {"c"});
    struct TCase {
        TTotalAppearance Appearance;
        std::vector<String> Roots, UnderA1, UnderA2, Columns;
    } cases[] = {
        {TTotalAppearance::taFirst, {"Total", "A1", "A2"}, {"Total", "B1", "B2"}, {"Total", "B3"},
         {"Total", "C1", "C3", "C2"}},
        {TTotalAppearance::taLast, {"A1", "A2", "Total"}, {"B1", "B2", "Total"}, {"B3", "Total"},
         {"C1", "C3", "C2", "Total"}},
        {TTotalAppearance::taInvisible, {"A1", "A2"}, {"B1", "B2"}, {"B3"}, {"C1", "C3", "C2"}},
    };
    // The expansions are made once under totals-first; each case then changes only the appearance
    // of a, b and c.
    Expand(Child(view->RowLabelNodes(), "A1"), false);
    Expand(Child(view->RowLabelNodes(), "A2"), false);
    for (const TCase& c : cases) {
        SCOPED_TRACE(TotalAppearance2Str(c.Appearance));
        for (const char* name : {"a", "b", "c"})
            State(name)->SetTotalAppearance(c.Appearance);
        const TLabelNodes* roots = view->RowLabelNodes();
        EXPECT_EQ(Labels(roots), c.Roots);
        ASSERT_NE(Child(roots, "A1"), nullptr);
        // The expansions are carried over the rebuild each change of appearance makes.
        EXPECT_EQ(Labels(Child(roots, "A1")->Children()), c.UnderA1);
        EXPECT_EQ(Labels(Child(roots, "A2")->Children()), c.UnderA2);
        EXPECT_EQ(Labels(view->ColLabelNodes()), c.Columns);
        // The root count includes the total whenever it is shown, e.g. three for taFirst and two
        // for taInvisible.
        EXPECT_EQ(view->RowRootCount(), Integer(c.Roots.size()));
    }
}

TEST_F(NodesFixture, AnExpansionWhoseCandidatesAreAllEmptyStaysALeafUntilCollapsed) {
    // The page member P2 stays visible here, so A3 keeps its root.
    Layout({"a", "b"}, {"c"});
    // With b's totals hidden, B3 would be A2's only child.
    State("b")->SetTotalAppearance(TTotalAppearance::taInvisible);
    TLabelNode* a2 = Child(view->RowLabelNodes(), "A2");
    ASSERT_NE(a2, nullptr);
    // A2's facts all lie on B3, hidden while the tree stands (the rebuild waits for the bracket).
    view->BeginChange();
    // Hiding B3 and expanding A2 inside the same bracket leaves the expansion with no candidate
    // that has data.
    State("b")->SetVisible(State("b")->FindMember("B3"), false);
    view->DoExpandLabelNode(a2, view->RowDimIDs());
    view->RebuildVisibleDimIDs();
    view->EndChange(TGridInfoEvent::geToggleDimValue);
    EXPECT_TRUE(a2->DrillExpanded);
    EXPECT_EQ(a2->Children(), nullptr);
    EXPECT_GE(a2->VisibleIndex, 0) << "shown as a leaf";
    // A2 is listed as a visible row with no children, while an expanded node with children is not
    // listed itself.
    EXPECT_EQ(Labels(view->VisibleRowNodes()), (std::vector<String>{"Total", "A1", "A2", "A3"}));
    Collapse(a2);
    EXPECT_FALSE(a2->Expanded());
    EXPECT_NE(a2->DrillButton, nullptr);
    // A collapse frees nodes: until the tree is numbered again no ID leads to them.
    TLabelNode* a1 = Child(view->RowLabelNodes(), "A1");
    Expand(a1, false);
    // With b's totals hidden, A1's children are B1 and B2, so the second item is B2.
    const Integer id = a1->Children()->Items(1)->NodeID;
    // The collapse is called outside a bracket, so no rebuild renumbers the tree before the two
    // lookups.
    view->DoCollapseLabelNode(a1, view->RowDimIDs());
    EXPECT_EQ(view->RowLabelNodes()->NodeByID(id), nullptr);
    EXPECT_EQ(view->RowLabelNodes()->FindNodeID(id), nullptr);
}

TEST_F(NodesFixture, EachCandidateIsTestedOnce) {
    // With a alone in the rows there is no drill below a.
    Layout({"a"}, {"c"});
    // Three members, the empty default group and a total on each side.
    EXPECT_EQ(Labels(view->RowLabelNodes()), (std::vector<String>{"Total", "A1", "A2", "A3"}));
    EXPECT_EQ(Labels(view->ColLabelNodes()), (std::vector<String>{"Total", "C1", "C3", "C2"}));
    // Ten candidates come from the two root lists: three members, the empty default group and a
    // total on each side.
    EXPECT_EQ(view->IsIndexSparseCalls(), 10);
    Layout({"a", "b"}, {"c"});
    Expand(Child(view->RowLabelNodes(), "A1"), false);
    // The five further candidates are b's three members, its empty group and its total, tested
    // once when A1 is expanded.
    EXPECT_EQ(view->IsIndexSparseCalls(), 10 + 5);
}

// ================================================================ hierarchy and drill
TEST_F(NodesFixture, DrillAndHierarchyExpansionTakeEachOthersButtonUntilCollapsed) {
    // Row X1 can both drill into a and open the H levels beneath it, hence its two buttons.
    Layout({"H", "a"}, {"c"});
    TLabelNode* x1 = Child(view->RowLabelNodes(), "X1");
    ASSERT_NE(x1, nullptr);
    EXPECT_NE(x1->DrillButton, nullptr);
    EXPECT_NE(x1->ChildrenButton, nullptr);
    EXPECT_EQ(Child(view->RowLabelNodes(), "Total")->DrillButton, nullptr) << "totals never expand";

    Expand(x1, false);
    EXPECT_TRUE(x1->DrillExpanded);
    EXPECT_EQ(x1->ChildrenButton, nullptr);
    // All of X1's facts lie on A1, so the drill gives only A1 and its total.
    EXPECT_EQ(Labels(x1->Children()), (std::vector<String>{"Total", "A1"}));
    // A drilled child stays at level 1, the first level of a, whereas hierarchy children of X1
    // start at level 2.
    EXPECT_EQ(x1->Children()->Items(1)->Level, 1);
    EXPECT_EQ(x1->Children()->Items(1)->DrillButton, nullptr) << "a is the last row dimension and flat";
    // A node already drill-expanded ignores the expansion by children.
    Expand(x1, true);
    EXPECT_FALSE(x1->ChildrenExpanded) << "already expanded the other way";

    Collapse(x1);
    EXPECT_NE(x1->DrillButton, nullptr);
    EXPECT_NE(x1->ChildrenButton, nullptr);
    // Once collapsed, both buttons are back and the other kind of expansion is allowed.
    Expand(x1, true);
    EXPECT_TRUE(x1->ChildrenExpanded);
    EXPECT_EQ(x1->DrillButton, nullptr);
    // X1's facts lie on Y1 and Y2 only.
    EXPECT_EQ(Labels(x1->Children()), (std::vector<String>{"Total", "Y1", "Y2"}));
    TLabelNode* y1 = Child(x1->Children(), "Y1");
    EXPECT_EQ(y1->Level, 2);
    EXPECT_NE(y1->DrillButton, nullptr);
    EXPECT_NE(y1->ChildrenButton, nullptr);
    Expand(y1, true);
    TLabelNode* z1 = Child(y1->Children(), "Z1");
    // Z1 is on H's lowest level, so it can only drill into a, never open further levels.
    EXPECT_EQ(z1->Level, 3);
    EXPECT_NE(z1->DrillButton, nullptr);
    EXPECT_EQ(z1->ChildrenButton, nullptr);

    // With H alone the lowest level has no button at all.
    Layout({"H"}, {"c"});
    TLabelNode* x1again = Child(view->RowLabelNodes(), "X1");
    // The hierarchy expansion of X1 is carried over the relayout because H still heads the row
    // list.
    ASSERT_TRUE(x1again->ChildrenExpanded) << "carried over";
    TLabelNode* z = Child(Child(x1again->Children(), "Y1")->Children(), "Z1");
    ASSERT_NE(z, nullptr);
    EXPECT_FALSE(z->Expandable());
    EXPECT_EQ(Child(x1again->Children(), "Y1")->DrillButton, nullptr);
}

TEST_F(NodesFixture, TheTotalUnderAHierarchyMemberIsThatMember) {
    // P2 is visible here, so X2 sums 4 + 8 + 32 = 44 and X1 sums 1 + 2 + 16 = 19.
    Layout({"H"}, {"c"});
    for (const char* member : {"X1", "X2"}) {
        TLabelNode* x = Child(view->RowLabelNodes(), member);
        Expand(x, true);
        // The node is looked up again after the expansion, so the checks read the tree as it
        // stands after the change.
        x = Child(view->RowLabelNodes(), member);
        TLabelNode* total = Child(x->Children(), "Total");
        ASSERT_NE(total, nullptr);
        double expected = 0;
        for (const TRow& r : rows)
            if (String(r.h1) == member) expected += r.v;
        // The total under X and X itself must both show the member's own sum.
        EXPECT_EQ(RowValue(total), expected) << member;
        EXPECT_EQ(RowValue(x), expected) << member;
        // The members under it add up to it.
        double sum = 0;
        // Totals are skipped; for X1 this adds Y1 = 3 and Y2 = 16 to give 19.
        for (Integer i = 0; i < x->Children()->Count(); ++i)
            if (!x->Children()->Items(i)->IsTotal()) sum += RowValue(x->Children()->Items(i)).value_or(0);
        EXPECT_EQ(sum, expected) << member;
    }
}

// ================================================================ carrying over
TEST_F(NodesFixture, ExpandedRowsSurviveMovingAColumnDimensionToThePages) {
    Layout({"a", "b"}, {"c"});
    Expand(Child(view->RowLabelNodes(), "A1"), false);
    Expand(Child(view->RowLabelNodes(), "A2"), false);
    // c leaves the columns for the pages, so no column tree is built at all.
    Layout({"a", "b"}, {});
    EXPECT_EQ(view->ColLabelNodes(), nullptr);
    EXPECT_TRUE(Child(view->RowLabelNodes(), "A1")->DrillExpanded);
    EXPECT_TRUE(Child(view->RowLabelNodes(), "A2")->DrillExpanded);
    // The expanded A1 and A2 are not rows themselves: each is replaced by its total and its b
    // children, while A3 stays a leaf.
    EXPECT_EQ(Labels(view->VisibleRowNodes()),
              (std::vector<String>{"Total", "Total", "B1", "B2", "Total", "B3", "A3"}));
}

TEST_F(NodesFixture, SavedNodesWhoseDimensionNoLongerHeadsTheirListAreDropped) {
    Layout({"a", "b", "c"}, {});
    TLabelNode* a1 = Child(view->RowLabelNodes(), "A1");
    Expand(a1, false);
    Expand(Child(Child(view->RowLabelNodes(), "A1")->Children(), "B2"), false);
    // With b first, a no longer heads the row list, so A1's and B2's saved expansions are dropped
    // rather than applied to b.
    Layout({"b", "a", "c"}, {});
    view->RowLabelNodes()->ForEach([](TLabelNode* node) { EXPECT_FALSE(node->Expanded()) << node->LabelText(); });
    // Back in the old order nothing is remembered: the trees were saved in between.
    Layout({"a", "b", "c"}, {});
    EXPECT_FALSE(Child(view->RowLabelNodes(), "A1")->Expanded());
}

TEST_F(NodesFixture, AMemberStaysExpandedWhenARebuildRenumbersTheMembers) {
    Layout({"H"}, {"c"});
    // X2 is expanded by its own levels, then its child Y3 the same way.
    Expand(Child(view->RowLabelNodes(), "X2"), true);
    TLabelNode* x2 = Child(view->RowLabelNodes(), "X2");
    const Integer before = x2->MemberIndex;
    Expand(Child(x2->Children(), "Y3"), true);
    // A new child of X1 comes before X2 in the member list.
    Insert({"A1", "B1", "C1", "P1", "X1", "Y9", "Z9", 64});
    query->SQL().SetText("select * from t order by rowid");
    cube.RefreshFactTable(false);
    Application()->ProcessMessages();
    x2 = Child(view->RowLabelNodes(), "X2");
    ASSERT_NE(x2, nullptr);
    // This guards the fixture itself: if the index did not move, the test would prove nothing.
    ASSERT_NE(x2->MemberIndex, before) << "the fixture must shift the index";
    EXPECT_TRUE(x2->ChildrenExpanded);
    EXPECT_TRUE(Child(x2->Children(), "Y3")->ChildrenExpanded);
    // The expansions follow X2 and Y3 to their new indexes; X1 gains no expansion from the shift.
    EXPECT_FALSE(Child(view->RowLabelNodes(), "X1")->Expanded());
}

// A layout that keeps the first row dimension makes its roots over from the old ones: each must
// come back as a new node would, whatever the old one was (laid out by the grid, expanded, its
// buttons hot), in a list that follows a changed member order and filter.
TEST_F(NodesFixture, RootsMadeOverFromTheLastTreeAreLikeNewOnes) {
    Layout({"a", "b"}, {"c"});
    Expand(Child(view->RowLabelNodes(), "A1"), false);
    // Geometry, offsets and button heat are set to 7 on every node of both trees, so any value
    // left over from the old tree would show in the checks below.
    for (TLabelNodes* tree : {view->RowLabelNodes(), view->ColLabelNodes()})
        tree->ForEach([](TLabelNode* node) {
            node->Left = node->Top = node->Right = node->Bottom = 7;
            node->CellLeft = node->CellTop = node->CellRight = node->CellBottom = 7;
            node->Offset = 7;
            for (TGridButton* button : {node->DrillButton.get(), node->ChildrenButton.get()})
                if (button != nullptr) {
                    button->Left = button->Top = button->Right = button->Bottom = 7;
                    button->Hot = 1;
                }
        });
    TDimensionState* a = State("a");
    // The member index of A2 is found by its text, since the index depends on the cube's member
    // order.
    Integer a2 = -1;
    for (Integer m = 0; m < a->MemberCount(); ++m)
        if (a->GetMemberAsString(m) == "A2") a2 = m;
    ASSERT_GE(a2, 0);
    // The sort and the filter change inside one update, so the next tree sees both at once.
    view->DimensionStates()->BeginUpdate();
    a->SetSortType(TDimSortType::dsNameDesc);
    a->SetVisible(a2, false);
    view->DimensionStates()->EndUpdate();
    Layout({"a", "b"}, {});
    // Names sort descending and A2 is hidden, so the roots are Total, A3, A1 with the total still
    // first.
    EXPECT_EQ(Labels(view->RowLabelNodes()), (std::vector<String>{"Total", "A3", "A1"}));
    // A1 is expanded again from the saved tree, nothing else.
    EXPECT_EQ(Labels(view->VisibleRowNodes()), (std::vector<String>{"Total", "A3", "Total", "B1", "B2"}));
    TLabelNodes* roots = view->RowLabelNodes();
    for (Integer i = 0; i < roots->Count(); ++i) {
        const TLabelNode* node = roots->Items(i);
        SCOPED_TRACE(node->LabelText());
        EXPECT_EQ(node->Parent(), nullptr);
        EXPECT_EQ(node->Level, 1);
        EXPECT_EQ(node->Offset, 0);
        // Only A1 carries its drill expansion over; the roots' hierarchy expansion never comes
        // back, a being flat.
        EXPECT_EQ(node->DrillExpanded, node->LabelText() == "A1");
        EXPECT_FALSE(node->ChildrenExpanded);
        const std::array<Integer, 8> rects{node->Left,     node->Top,     node->Right,     node->Bottom,
                                           node->CellLeft, node->CellTop, node->CellRight, node->CellBottom};
        EXPECT_EQ(rects, (std::array<Integer, 8>{}));
        EXPECT_EQ(node->SubLevelNodes(), nullptr);
        EXPECT_EQ(node->ChildrenButton, nullptr);
        // Member roots drill into b.
        EXPECT_EQ(node->DrillButton != nullptr, !node->IsTotal());
        if (const TGridButton* button = node->DrillButton.get()) {
            // A made-over button must still point at its node, with its rectangle and heat back to
            // zero.
            EXPECT_EQ(button->OwnerObject(), node);
            const std::array<Integer, 5> fields{button->Left, button->Top, button->Right, button->Bottom, button->Hot};
            EXPECT_EQ(fields, (std::array<Integer, 5>{}));
        }
    }
}

// ================================================================ numbering and layout
TEST_F(NodesFixture, NodesAreNumberedInPreorderAndLaidOutInHeaderLevels) {
    Layout({"H", "a"}, {"c"});
    TLabelNode* x1 = Child(view->RowLabelNodes(), "X1");
    // X1 opens its H levels, then Y1 drills into a, where all of Y1's facts lie on A1.
    Expand(x1, true);
    Expand(Child(x1->Children(), "Y1"), false);
    // Total, X1 > (Total, Y1 > (Total, A1), Y2), X2
    std::vector<std::tuple<String, Integer, Integer, Integer, Integer>> seen;
    view->RowLabelNodes()->ForEach([&](TLabelNode* n) {
        seen.emplace_back(n->LabelText(), n->NodeID, n->VisibleIndex, n->IndexInParent, n->Offset);
    });
    // IDs follow preorder from 0. VisibleIndex is -1 for the expanded X1 and Y1 and counts the
    // shown rows from 0 to 5. Offset is the depth from the roots, and IndexInParent the place
    // among siblings, totals first.
    const std::vector<std::tuple<String, Integer, Integer, Integer, Integer>> expected = {
        {"Total", 0, 0, 0, 0}, {"X1", 1, -1, 1, 0},    {"Total", 2, 1, 0, 1}, {"Y1", 3, -1, 1, 1},
        {"Total", 4, 2, 0, 2}, {"A1", 5, 3, 1, 2},     {"Y2", 6, 4, 2, 1},    {"X2", 7, 5, 2, 0},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(view->RowLabelNodes()->NodeCount, 8);
    EXPECT_EQ(view->RowLabelNodes()->FindNodeID(5)->LabelText(), "A1");
    // IDs stop at NodeCount - 1, so the ID one past the last finds nothing.
    EXPECT_EQ(view->RowLabelNodes()->FindNodeID(8), nullptr);
    // Six data rows match the six nodes with a VisibleIndex.
    EXPECT_EQ(view->GetVisibleDataRows(), 6);

    // H has two levels open, X and Y, and a has one, so the rows need three header columns.
    EXPECT_EQ(State("H")->OpenLevels(), 2);
    EXPECT_EQ(State("a")->OpenLevels(), 1);
    EXPECT_EQ(view->GetActiveRowDimsCount(), 3);
    const TCaptionNodes* captions = view->RowCaptionNodes();
    ASSERT_EQ(captions->Count(), 2);
    // H's caption covers header levels 0 and 1, and a's starts at level 2.
    EXPECT_EQ(captions->Items(0)->LevelSpan, 2);
    EXPECT_EQ(captions->Items(1)->FirstLevel, 2);
    const std::vector<Integer> levels = {view->GridIndex2DimID(TDimGroup::dgRow, 0),
                                         view->GridIndex2DimID(TDimGroup::dgRow, 1),
                                         view->GridIndex2DimID(TDimGroup::dgRow, 2),
                                         view->GridIndex2DimID(TDimGroup::dgRow, 3)};
    // Index 3 is past the last header column and gives -1.
    EXPECT_EQ(levels, (std::vector<Integer>{dim["H"], dim["H"], dim["a"], -1}));
    EXPECT_EQ(view->GridIndex2DimID(TDimGroup::dgCol, 0), dim["c"]);
}

TEST_F(NodesFixture, HitTestsIncludeTheBoundsAndAParentWinsOnASharedEdge) {
    Layout({"a", "b"}, {"c"});
    Expand(Child(view->RowLabelNodes(), "A1"), false);
    TLabelNodes* roots = view->RowLabelNodes();
    TLabelNode* a1 = Child(roots, "A1");
    TLabelNode* b1 = Child(a1->Children(), "B1");
    // A1 spans rows 10..30 of column 0..50; B1 sits right of it and shares the edge x = 50.
    auto place = [](auto* n, Integer l, Integer t, Integer r, Integer b) {
        n->Left = l, n->Top = t, n->Right = r, n->Bottom = b;
    };
    place(a1, 0, 10, 50, 30);
    place(b1, 50, 10, 100, 20);
    EXPECT_NE(a1->DrillButton, nullptr) << "a drill-expanded node keeps its drill button";
    // The button lies inside A1 at x 2..8 and y 12..18.
    place(a1->DrillButton.get(), 2, 12, 8, 18);
    TGridButton* button = nullptr;
    struct TCase {
        Integer X, Y;
        TLabelNode* Node;
        TGridButton* Button;
    } cases[] = {
        {50, 10, a1, nullptr}, {50, 20, a1, nullptr}, {51, 15, b1, nullptr}, {100, 20, b1, nullptr},
        {101, 20, nullptr, nullptr}, {2, 12, a1, a1->DrillButton.get()}, {8, 18, a1, a1->DrillButton.get()},
        {9, 18, a1, nullptr},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(roots->FindNodeXY(c.X, c.Y, button), c.Node) << c.X << "," << c.Y;
        // The same button variable is reused; after a hit it must read null again on a miss, so
        // each call writes it.
        EXPECT_EQ(button, c.Button) << c.X << "," << c.Y;
    }
    TCaptionNode* caption = view->RowCaptionNodes()->Items(1);
    place(caption, 0, 0, 10, 10);
    // Caption hit tests include the corner (10, 10) and miss one pixel past it.
    EXPECT_EQ(view->RowCaptionNodes()->FindNodeXY(10, 10, button), caption);
    EXPECT_EQ(view->RowCaptionNodes()->FindNodeXY(11, 10, button), nullptr);
}

// ================================================================ sub-levels
TEST_F(NodesFixture, DataColumnsRunByLeafSummaryFunctionAndSubFunction) {
    TSummarySettings* settings = view->SummarySettings();
    // Count is turned on for both summaries, and w's Sum also gets a rank by row.
    for (int s = 0; s < 2; ++s)
        settings->Items(s)->Function(int(TFunction::stCount))->SetVisible(true);
    settings->Items(1)->Function(int(TFunction::stSum))->GetSubFunctions(TSubFunction::sstRankByRow)->SetVisible(true);
    auto columns = [&] {
        std::vector<String> out;
        for (Integer i = 0; i < view->GetVisibleDataCols(); ++i) {
            TSubLevelNode* n = view->Col2SubLevelNode(i);
            String leaf = n->LabelNode != nullptr ? n->LabelNode->LabelText() + "/" : String();
            out.push_back(leaf + IntToStr(n->SummaryIndex) + "/" + n->Parent()->GetText() + "/" + n->GetText());
        }
        return out;
    };
    const String sum = view->FunctionDefs()->FunctionDef(TFunction::stSum)->DisplayName();
    const String count = view->FunctionDefs()->FunctionDef(TFunction::stCount)->DisplayName();
    const String value = SubFunction2Str(TSubFunction::sstValue);
    const String rank = SubFunction2Str(TSubFunction::sstRankByRow);
    // Each column leaf runs five data columns: Sum and Count of summary 0, then Sum, its rank and
    // Count of summary 1.
    std::vector<String> perLeaf = {"0/" + sum + "/" + value, "0/" + count + "/" + value, "1/" + sum + "/" + value,
                                   "1/" + sum + "/" + rank, "1/" + count + "/" + value};
    Layout({"a"}, {});
    EXPECT_EQ(columns(), perLeaf);
    // Without column dimensions there is one sub-level node per summary and no column label node.
    EXPECT_EQ(view->ColSubLevelNodes()->Count(), 2);
    EXPECT_EQ(view->Col2LabelNode(0), nullptr);

    Layout({"a"}, {"c"});
    std::vector<String> expected;
    // Four column leaves times five columns give twenty data columns, with Total's first.
    for (const char* leaf : {"Total", "C1", "C3", "C2"})
        for (const String& c : perLeaf)
            expected.push_back(String(leaf) + "/" + c);
    EXPECT_EQ(columns(), expected);
    // Eight sub-level nodes are the four leaves times the two summaries.
    EXPECT_EQ(view->ColSubLevelNodes()->Count(), 8);
    TLabelNode* c3 = Child(view->ColLabelNodes(), "C3");
    // C3's columns start at 10 (Total 0..4, C1 5..9); its second summary begins two columns later,
    // at 12.
    EXPECT_EQ(view->FindLowestSubLevelNode(c3), view->Col2SubLevelNode(10));
    EXPECT_EQ(view->FindLowestSubLevelNode(c3->SubLevelNodes()->Items(1)), view->Col2SubLevelNode(12));

    // Stopping at summaries leaves 4 leaves × 2 summaries = 8 columns, and column 3 is C1's second
    // summary.
    view->SetLowestSubLevelNode(TSubLevelNodeType::ltSummary);
    ASSERT_EQ(view->GetVisibleDataCols(), 8);
    EXPECT_EQ(view->Col2SubLevelNode(3)->NodeType, TSubLevelNodeType::ltSummary);
    EXPECT_EQ(view->Col2SubLevelNode(3)->GetText(), settings->Items(1)->DisplayName());
    EXPECT_EQ(view->Col2SubLevelNode(3)->LabelNode, c3 == view->Col2LabelNode(3) ? c3 : view->Col2LabelNode(3));
    view->SetLowestSubLevelNode(TSubLevelNodeType::ltFunction);
    // Stopping at functions gives 4 leaves × (2 + 2) functions = 16 columns, the rank no longer
    // taking a column.
    EXPECT_EQ(view->GetVisibleDataCols(), 16);

    // Every summary hidden: one empty data column, lookups give nothing.
    settings->BeginUpdate();
    for (int s = 0; s < 2; ++s)
        settings->Items(s)->SetVisible(false);
    settings->EndUpdate();
    EXPECT_EQ(view->DataColumns()->Count(), 0);
    EXPECT_EQ(view->GetVisibleDataCols(), 1);
    EXPECT_EQ(view->Col2SubLevelNode(0), nullptr);
    EXPECT_EQ(view->Col2LabelNode(0), nullptr);
    EXPECT_EQ(view->FindLowestSubLevelNode(Child(view->ColLabelNodes(), "C3")), nullptr);
}

TEST(SubLevelNodes, FindNodeXYSearchesEachNodeBeforeItsChildren) {
    TSubLevelNodes list;
    auto* summary = new TSubLevelNode;
    list.Add(summary);
    TSubLevelNode* function = summary->AddChild();
    summary->Left = 0, summary->Top = 0, summary->Right = 40, summary->Bottom = 10;
    function->Left = 0, function->Top = 10, function->Right = 20, function->Bottom = 20;
    // The summary's bounds are inclusive, so its corner (40, 10) is a hit.
    EXPECT_EQ(list.FindNodeXY(40, 10), summary);
    // The point lies only in the function child, which is found below its summary.
    EXPECT_EQ(list.FindNodeXY(20, 11), function);
    EXPECT_EQ(list.FindNodeXY(21, 11), nullptr);
    // The false argument makes a list that does not own its nodes; clearing it must leave the
    // summary and its child to the owning list.
    TSubLevelNodes listed(false);
    listed.Add(summary);
    listed.Clear();
    EXPECT_EQ(summary->Children()->Count(), 1) << "a list that does not own leaves its nodes alone";
}

// ================================================================ scale
// Six dimensions of 100 members and 10,000 facts: a capacity above 10^12 of which almost every
// cell is empty. The trees hold exactly the prefixes the facts have.
TEST(LabelNodesScale, ACapacityAboveTenToTheTwelveBuildsOnlyTheCombinationsOfTheFacts) {
    TCubeDb db;
    db.Exec("CREATE TABLE f (d1 INTEGER, d2 INTEGER, d3 INTEGER, d4 INTEGER, d5 INTEGER, d6 INTEGER, v REAL)");
    // A fixed seed makes the facts, and so the expected counts, the same on every run.
    std::mt19937 random(17);
    std::vector<std::array<int, 6>> facts(10000);
    // All ten thousand inserts run in one transaction.
    db.Exec("BEGIN");
    // Every member occurs, so each dimension has 100 members.
    for (int r = 0; r < 10000; ++r) {
        for (int d = 0; d < 6; ++d)
            facts[r][d] = r < 100 ? r : int(random() % 100);
        db.Exec("INSERT INTO f VALUES (:1, :2, :3, :4, :5, :6, 1)",
                {facts[r][0], facts[r][1], facts[r][2], facts[r][3], facts[r][4], facts[r][5]});
    }
    db.Exec("COMMIT");
    TQuarlex cube{nullptr};
    cube.Options()->SetShowProgressBar(false);
    for (const char* f : {"d1", "d2", "d3"})
        AddDim(cube, f, TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgRow);
    for (const char* f : {"d4", "d5", "d6"})
        AddDim(cube, f, TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgCol);
    AddSum(cube, "v");
    cube.SetDataSet(db.Query("select * from f"));
    TViewHost host;
    TGridInfo* view = host.View;
    view->SetCube(&cube);
    cube.AddLinkedControl(view);
    cube.SetActive(true);
    Application()->ProcessMessages();
    ASSERT_GT(view->ActiveCapacity(), UInt64(1000000000000));

    // Every root expanded into d2.
    view->BeginChange();
    // Every root is expanded into d2 in one bracket, so the tree is rebuilt once.
    TLabelNodes* roots = view->RowLabelNodes();
    for (Integer i = 0; i < roots->Count(); ++i)
        view->DoExpandLabelNode(roots->Items(i), view->RowDimIDs());
    view->RebuildVisibleDimIDs();
    view->EndChange(TGridInfoEvent::geToggleDimValue);

    // The distinct (d1, d2) pairs are exactly the prefixes the tree may hold.
    std::set<std::pair<int, int>> pairs;
    for (const auto& f : facts)
        pairs.emplace(f[0], f[1]);
    // One total per expanded member and one for the roots.
    EXPECT_EQ(view->RowLabelNodes()->NodeCount, 1 + 100 + 100 + Integer(pairs.size()));
    TDimensionState* d1 = view->DimState(view->RowDimIDs()->GetItem(0));
    TDimensionState* d2 = view->DimState(view->RowDimIDs()->GetItem(1));
    Integer members = 0;
    view->RowLabelNodes()->ForEach([&](TLabelNode* node) {
        // Roots and totals are skipped, so each counted node is a d2 member under a d1 member.
        if (node->Parent() == nullptr || node->IsTotal()) return;
        ++members;
        // Member indexes are turned back into the integer keys that the facts hold.
        const int a = d1->MemberKeys()->GetItem(node->Parent()->MemberIndex);
        const int b = d2->MemberKeys()->GetItem(node->MemberIndex);
        EXPECT_TRUE(pairs.count({a, b})) << a << "," << b;
    });
    EXPECT_EQ(members, Integer(pairs.size()));
    // Columns are not expanded: the hundred d4 members and one total.
    EXPECT_EQ(view->ColLabelNodes()->NodeCount, 101);
    // The expanded roots are not rows; the shown rows are the root total, each root's total and
    // every pair.
    EXPECT_EQ(view->GetVisibleDataRows(), 100 + Integer(pairs.size()) + 1);
    Application()->ProcessMessages();
}

TEST(LabelNodeAttributes, AMemberNodeListsEveryAttributeOfItsMember) {
    TCubeDb db;
    db.Exec("CREATE TABLE lk (id INTEGER, name TEXT, color TEXT, size TEXT)");
    db.Exec("INSERT INTO lk VALUES (1, 'one', 'red', 'S'), (2, 'two', 'blue', 'L')");
    db.Exec("CREATE TABLE f (k INTEGER, v REAL)");
    db.Exec("INSERT INTO f VALUES (1, 1), (2, 2)");
    TQuarlex cube{nullptr};
    cube.Options()->SetShowProgressBar(false);
    TDimSum* item = AddDim(cube, "k", TFieldType::ftInteger);
    item->SetDimGroup(TDimGroup::dgRow);
    // The lookup gives each key its name, so member 2 shows as two.
    cube.SetDimensionLookup(item, db.Query("select * from lk", "qrLookup"), "id", "name", "");
    item->SetAttributes("name;color;size");
    AddSum(cube, "v");
    cube.SetDataSet(db.Query("select * from f"));
    TViewHost host;
    host.View->SetCube(&cube);
    cube.AddLinkedControl(host.View);
    cube.SetActive(true);
    Application()->ProcessMessages();
    TLabelNode* two = Child(host.View->RowLabelNodes(), "two");
    ASSERT_NE(two, nullptr);
    std::unique_ptr<TStringArray> names, values;
    two->BuildAttributes(names, values);
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(names->Count(), values->Count());
    std::map<String, String> attributes;
    // Attribute names are lowercased before the lookup, so their case does not matter.
    for (Integer i = 0; i < names->Count(); ++i)
        attributes[LowerCase(names->GetItem(i))] = values->GetItem(i);
    EXPECT_EQ(attributes["color"], "blue");
    EXPECT_EQ(attributes["size"], "L");
    EXPECT_EQ(attributes["name"], "two");
    // A total has no member, so the call leaves both arrays null, clearing what the last call set.
    Child(host.View->RowLabelNodes(), "Total")->BuildAttributes(names, values);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(values, nullptr);
    Application()->ProcessMessages();
}

// Nodes and buttons come from blocks with a free list per thread. Trees built, freed and handed
// between threads at once must never get one place twice, and every node must keep what was
// written into it; a thread's free nodes go back to the blocks when it ends.
TEST(LabelNodeBlocks, TreesBuiltAndFreedOnSeveralThreadsKeepTheirNodesApart) {
    constexpr Integer Nodes = 3000;
    // Each tree holds 3000 root nodes whose member index is the tag plus their position. Every
    // third node gets a drill button and every fifth a single child with the negated index, so
    // every slot can be checked for what was written.
    auto build = [](Integer tag) {
        auto tree = std::make_unique<TLabelNodes>();
        for (Integer i = 0; i < Nodes; ++i) {
            auto* node = new TLabelNode(nullptr);
            node->MemberIndex = tag + i;
            tree->Add(node);
            if (i % 3 == 0) node->DrillButton = std::make_unique<TGridButton>(node);
            if (i % 5 == 0) node->AddChild()->MemberIndex = -(tag + i);
        }
        return tree;
    };
    // Every node, button and child address must be new to the set shared across all trees of a
    // round, and its values must be intact.
    auto check = [](const TLabelNodes& tree, Integer tag, std::set<const void*>& places) {
        for (Integer i = 0; i < tree.Count(); ++i) {
            const TLabelNode* node = tree.Items(i);
            EXPECT_EQ(node->MemberIndex, tag + i);
            EXPECT_TRUE(places.insert(node).second);
            if (node->DrillButton) {
                EXPECT_EQ(node->DrillButton->OwnerObject(), node);
                EXPECT_TRUE(places.insert(node->DrillButton.get()).second);
            }
            if (node->Children() != nullptr) {
                EXPECT_EQ(node->Children()->Items(0)->MemberIndex, -(tag + i));
                EXPECT_TRUE(places.insert(node->Children()->Items(0)).second);
            }
        }
    };
    constexpr size_t Threads = 4;
    // made holds this round's trees and last the previous round's, swapped at the end of each
    // round.
    std::vector<std::unique_ptr<TLabelNodes>> made(Threads), last(Threads);
    for (int round = 0; round < 3; ++round) {
        // Each thread frees what its neighbour made last round, then builds a tree of its own.
        std::vector<std::thread> threads;
        for (size_t t = 0; t < Threads; ++t)
            threads.emplace_back([&, t] {
                // Round zero finds nothing to free; later rounds free a tree another thread built,
                // so its nodes return on this thread.
                last[(t + 1) % Threads].reset();
                // Tags 100000 apart keep the trees' indexes from overlapping, since each holds
                // 3000 nodes.
                made[t] = build(Integer(t + 1) * 100000);
                // A tree built and freed on the same thread fills that thread's free list before
                // it ends.
                build(0).reset();
            });
        for (auto& thread : threads)
            thread.join();
        // The main thread builds its tree after the workers ended, so it may reuse what their ends
        // gave back; it must still land clear of all four live trees.
        auto own = build(-1000000);
        std::set<const void*> places;
        for (size_t t = 0; t < Threads; ++t)
            check(*made[t], Integer(t + 1) * 100000, places);
        check(*own, -1000000, places);
        // After the swap, last holds this round's trees for the next round's threads to free.
        std::swap(made, last);
    }
}
