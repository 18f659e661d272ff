// Pivot operations of a view: member groups and their tree surgery, moving and swapping
// dimensions with their before- and after-events, drilling and opening whole dimensions, hiding
// members, and the limits that refuse a change before anything moves.
#include "CubeTestDb.h"

#include <map>
#include <optional>

using namespace cubetest;

namespace {

// The member tree as text: a node's caption, then its children in parentheses when it has a
// child list (an empty one shows as "()").
String Tree(const TDimMembers* list) {
    // Recurses into each child list. A null list gives an empty string, which is what makes an
    // empty group show as "()".
    String out;
    for (Integer i = 0; list != nullptr && i < list->Count(); ++i) {
        const TDimMember* node = list->GetItem(i);
        if (i > 0) out += ' ';
        out += node->Caption();
        if (node->Children() != nullptr) out += "(" + Tree(node->Children()) + ")";
    }
    return out;
}

// What one pivot event handler saw.
struct TSeen {
    // The defaulted operator== compares every field, so expected event lists must match each field
    // exactly.
    String Event;
    TPivotOperation Operation;
    String State;
    Integer MemberIndex;
    String MemberID;
    Integer GroupIndex;
    TDimGroup DimGroup;
    Integer Index;
    bool operator==(const TSeen&) const = default;
};

// Lets gtest print a whole event when an expectation fails.
std::ostream& operator<<(std::ostream& os, const TSeen& s) {
    return os << s.Event << " op" << int(s.Operation) << " " << s.State << " m" << s.MemberIndex << " "
              << s.MemberID << " g" << s.GroupIndex << " dg" << int(s.DimGroup) << " i" << s.Index;
}

// A control linked to a view that records the events it is posted.
class TPostLog : public TWinControl {
public:
    // Each CM_GRIDINFO message appends its WParam, read as a TGridInfoEvent, to the log. The log
    // must outlive the control.
    explicit TPostLog(std::vector<TGridInfoEvent>* log) : TWinControl(nullptr) {
        SetMessageHandler(CM_GRIDINFO,
                          [log](TMessage& m) { log->push_back(static_cast<TGridInfoEvent>(m.WParam)); });
    }
};

// Flat dimensions a (A0..A4), b (B1, B2), c (C1, C2), a page dimension p, and the two-level
// H = X1 > (Y1, Y2), X2 > Y3, X3 > Y4; one summary v.
struct PivotFixture : ::testing::Test {
    // Every field starts on the page, and the composite H is built from h1 and h2. The sums are X1
    // = 1+2+16 = 19 (Y1 17, Y2 2), X2 = 4+32 = 36 and X3 = 8. ProcessMessages runs the messages
    // posted by activation.
    void SetUp() override {
        db.Exec("CREATE TABLE t (a TEXT, b TEXT, c TEXT, p TEXT, h1 TEXT, h2 TEXT, v REAL)");
        const std::vector<std::tuple<const char*, const char*, const char*, const char*, const char*, double>>
            rows = {{"A0", "B1", "C1", "X1", "Y1", 1},  {"A1", "B2", "C1", "X1", "Y2", 2},
                    {"A2", "B1", "C2", "X2", "Y3", 4},  {"A3", "B2", "C2", "X3", "Y4", 8},
                    {"A4", "B1", "C1", "X1", "Y1", 16}, {"A3", "B1", "C1", "X2", "Y3", 32}};
        for (auto [a, b, c, h1, h2, v] : rows)
            db.Exec("INSERT INTO t VALUES (:a, :b, :c, 'P1', :h1, :h2, :v)", {a, b, c, h1, h2, v});
        cube.Options()->SetShowProgressBar(false);
        for (const char* f : {"a", "b", "c", "p", "h1", "h2"})
            AddDim(cube, f, TFieldType::ftString)->SetDimGroup(TDimGroup::dgPage);
        AddSum(cube, "v");
        TDimSum* composite = cube.DefineCompositeDimension("H", TDimGroup::dgPage);
        for (const char* f : {"h1", "h2"})
            cube.DefineCompositeMember(composite, f);
        cube.SetDataSet(db.Query("select * from t order by rowid"));
        view = host.View;
        view->SetCube(&cube);
        cube.AddLinkedControl(view);
        cube.SetActive(true);
        Application()->ProcessMessages();
        for (const char* f : {"a", "b", "c", "p"})
            dim[f] = cube.Dimensions()->FindFieldName(f);
        // The composite is looked up by its joined field name.
        dim["H"] = cube.Dimensions()->FindFieldName("h1; h2");
        ASSERT_GE(dim["H"], 0);
        // Totals are set to come first within one update, which is why drilled children list
        // "Total" before the members.
        view->DimensionStates()->BeginUpdate();
        for (Integer i = 0; i < view->DimensionStates()->Count(); ++i)
            view->DimensionStates()->Items(i)->SetTotalAppearance(TTotalAppearance::taFirst);
        view->DimensionStates()->EndUpdate();
        SetScreenCursor(crDefault);
    }
    void TearDown() override { Application()->ProcessMessages(); }

    // Dimensions named in neither list go to the pages. The groups and ID lists are changed inside
    // one BeginChange/EndChange pair, so the view rebuilds once.
    void Layout(const std::vector<String>& rowNames, const std::vector<String>& colNames) {
        std::vector<Integer> r, c, p;
        for (const String& n : rowNames)
            r.push_back(dim.at(n));
        for (const String& n : colNames)
            c.push_back(dim.at(n));
        for (Integer id = 0; id < cube.Dimensions()->Count(); ++id)
            if (std::find(r.begin(), r.end(), id) == r.end() && std::find(c.begin(), c.end(), id) == c.end())
                p.push_back(id);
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
    TDimensionState* State(const String& name) { return view->DimState(dim.at(name)); }
    // The member index of the first member (no group) with that caption.
    Integer Member(TDimensionState* state, const String& caption) {
        // Groups are skipped so that a group with the same caption cannot match. Returns -1 when
        // no member matches.
        for (Integer i = 0; i < state->MemberCount(); ++i)
            if (!state->Member(i)->IsGroup() && state->Member(i)->Caption() == caption) return i;
        return -1;
    }
    Integer Member(const String& caption) { return Member(State("H"), caption); }
    std::optional<Double> RowValue(TLabelNode* row) {
        Double value = 0;
        // Passing null for the column takes the whole column total. RowValue gives nullopt when
        // GetAggregate finds no value.
        TIntegerArray* index = view->RowColNodes2SumIndex(row, nullptr);
        if (!view->GetAggregate(view->SummaryStates()->Items(0), index, TFunction::stSum, value))
            return std::nullopt;
        return value;
    }
    String Name(const TDimensionState* state) {
        return state != nullptr ? state->DisplayName() : String("-");
    }
    void Record(const String& event, TEventArgs* a) {
        // Assumes every handler it is called from is given pivot event arguments.
        auto* args = static_cast<TPivotEventArgs*>(a);
        seen.push_back({event, args->Operation(), Name(args->DimensionState()), args->MemberIndex(),
                        args->MemberID(), args->GroupIndex(), args->DimGroup(), args->Index()});
    }
    void RecordAfterPivot() {
        view->AfterPivot = [this](TObject*, TEventArgs* a) { Record("after", a); };
    }
    // Returns the display names of the row dimensions in their current order.
    std::vector<String> RowIDs() {
        std::vector<String> out;
        for (Integer id : Ints(view->RowDimIDs()))
            out.push_back(Name(view->DimState(id)));
        return out;
    }

    TCubeDb db;
    TQuarlex cube{nullptr};
    TViewHost host;
    TGridInfo* view = nullptr;
    std::map<String, Integer> dim;
    std::vector<TSeen> seen;
};

// Shorter names for the enum values the expectations use.
const TDimGroup dgRow = TDimGroup::dgRow, dgCol = TDimGroup::dgCol, dgPage = TDimGroup::dgPage,
                dgNone = TDimGroup::dgNone;
using Op = TPivotOperation;

} // namespace

// ================================================================ groups
TEST_F(PivotFixture, AMovedParentTakesItsLeavesUnderASharedCopyAndThePrunedOriginalGoes) {
    Layout({"H"}, {});
    TDimensionState* h = State("H");
    ASSERT_EQ(Tree(h->Members()), "X1(Y1 Y2) X2(Y3) X3(Y4) Others");
    RecordAfterPivot();
    // G gets index 1, after the default group at 0.
    const Integer g = h->AddGroup("G");
    EXPECT_EQ(g, 1);
    EXPECT_EQ(h->AddGroup("g"), 1) << "captions compare ignoring case unless CaseSensitive";
    const Integer y1 = Member("Y1");
    // Y1 cannot leave X1 alone, so a copy of X1 is made inside G to hold it.
    h->MoveToGroup(y1, g);
    EXPECT_EQ(Tree(h->Members()), "X1(Y2) X2(Y3) X3(Y4) Others G(X1(Y1))");
    h->MoveToGroup(Member("Y2"), "G");
    // The second leaf finds the copy of X1 made for the first; the emptied original is pruned.
    EXPECT_EQ(Tree(h->Members()), "X2(Y3) X3(Y4) Others G(X1(Y1 Y2))");
    EXPECT_EQ(h->GetMemberGroup(Member("Y2")), 1);
    EXPECT_EQ(h->GetMemberGroup(Member("X2")), -1);
    // The group's cell covers its members.
    TLabelNode* group = Child(view->RowLabelNodes(), "G");
    ASSERT_NE(group, nullptr);
    // G covers Y1 and Y2: 17 + 2 = 19.
    EXPECT_EQ(RowValue(group), 19.0);
    EXPECT_EQ(Child(view->RowLabelNodes(), "X1"), nullptr);
    // The four row nodes are X2, X3, Others and G.
    EXPECT_EQ(view->RowLabelNodes()->Count(), 4);

    // Into the group it is already in: false, and nothing raised.
    seen.clear();
    // Returns false because Y1 is already in g.
    EXPECT_FALSE(h->DoMove2Group(Member("Y1"), g));
    h->MoveToGroup(Member("Y1"), g);
    EXPECT_TRUE(seen.empty());
    // The view refuses a node that lies in a group.
    view->MoveToGroup(Child(view->RowLabelNodes(), "G"), 0);
    EXPECT_EQ(Tree(h->Members()), "X2(Y3) X3(Y4) Others G(X1(Y1 Y2))");

    // Out of the group again: the emptied group stays, with its (empty) child list.
    h->RemoveFromGroup(Member("X1"));
    EXPECT_EQ(Tree(h->Members()), "X2(Y3) X3(Y4) Others G() X1(Y1 Y2)");
    EXPECT_EQ(h->Groups()->Count(), 2);
    EXPECT_EQ(RowValue(Child(view->RowLabelNodes(), "X1")), 19.0);
    h->ClearGroup("G");
    EXPECT_EQ(Tree(h->Members()), "X2(Y3) X3(Y4) Others G() X1(Y1 Y2)") << "an emptied group is only cleared";
    EXPECT_EQ(h->Groups()->Count(), 1);
}

TEST_F(PivotFixture, ClearingAndDeletingGroups) {
    Layout({"H"}, {});
    TDimensionState* h = State("H");
    // A group that never held a member goes itself.
    h->AddGroup("E");
    h->ClearGroup("E");
    EXPECT_EQ(Tree(h->Members()), "X1(Y1 Y2) X2(Y3) X3(Y4) Others");
    EXPECT_EQ(h->Groups()->Count(), 1);
    h->AddGroup("E");
    h->DeleteGroup(1);
    EXPECT_EQ(Tree(h->Members()), "X1(Y1 Y2) X2(Y3) X3(Y4) Others");
    // An index past the groups and -1 are both ignored.
    h->ClearGroup(5);
    h->DeleteGroup(-1);
    EXPECT_EQ(h->Groups()->Count(), 1);
    // Deleting a group with members puts them back and takes the group out of the tree.
    h->AddGroup("G");
    h->MoveToGroup(Member("X3"), "G");
    ASSERT_EQ(Tree(h->Members()), "X1(Y1 Y2) X2(Y3) Others G(X3(Y4))");
    h->DeleteGroup("G");
    EXPECT_EQ(Tree(h->Members()), "X1(Y1 Y2) X2(Y3) Others X3(Y4)");

    // The default group: deleting it only clears it.
    for (bool deleting : {false, true}) {
        SCOPED_TRACE(deleting ? "DeleteGroup(0)" : "ClearGroup(0)");
        view->RebuildDimStates();
        h->FullRebuild();
        h->MoveToGroup(Member("X2"), 0);
        ASSERT_EQ(Tree(h->Members()), "X1(Y1 Y2) X3(Y4) Others(X2(Y3))");
        RecordAfterPivot();
        seen.clear();
        if (deleting)
            h->DeleteGroup(0);
        else
            h->ClearGroup(0);
        EXPECT_EQ(Tree(h->Members()), "X1(Y1 Y2) X3(Y4) Others() X2(Y3)");
        EXPECT_EQ(h->Groups()->Count(), 0);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].Operation, deleting ? Op::opDeleteGroup : Op::opClearGroup);
        // X2 is back at the top level with its own rows: 4 + 32 = 36.
        EXPECT_EQ(RowValue(Child(view->RowLabelNodes(), "X2")), 36.0);
        view->AfterPivot = nullptr;
    }
}

TEST_F(PivotFixture, GroupEventsCarryTheOperationsFields) {
    Layout({"H"}, {});
    TDimensionState* h = State("H");
    RecordAfterPivot();
    h->AddGroup("G");
    const Integer x2 = Member("X2");
    h->MoveToGroup(x2, 1);
    // The member index is read again because moving X2 into G renumbers the members.
    const Integer x2InGroup = Member("X2");
    h->RemoveFromGroup(x2InGroup);
    const Integer x3 = Member("X3");
    h->MoveToGroup(x3, "G");
    h->ClearGroup(1);
    h->AddGroup("K");
    h->DeleteGroup("K");
    // A member inside a group is named with the group as prefix. K also reports index 1, because
    // clearing G freed that index.
    const std::vector<TSeen> expected = {
        {"after", Op::opNewGroup, "H", -1, "", 1, dgNone, -1},
        {"after", Op::opGroup, "H", x2, "[X2]", 1, dgNone, -1},
        {"after", Op::opUnGroup, "H", x2InGroup, "[G].[X2]", 1, dgNone, -1},
        {"after", Op::opGroup, "H", x3, "[X3]", 1, dgNone, -1},
        {"after", Op::opClearGroup, "H", -1, "", 1, dgNone, -1},
        {"after", Op::opNewGroup, "H", -1, "", 1, dgNone, -1},
        {"after", Op::opDeleteGroup, "H", -1, "", 1, dgNone, -1},
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(PivotFixture, GroupingTheMembersBelowATotalSkipsGroupedOnesAndRaisesNothing) {
    Layout({"H"}, {});
    TDimensionState* h = State("H");
    h->AddGroup("G");
    h->MoveToGroup(Member("X2"), "G");
    h->AddGroup("K");
    view->DrillDown(Child(view->RowLabelNodes(), "X1"), true);
    TLabelNode* x1 = Child(view->RowLabelNodes(), "X1");
    ASSERT_TRUE(x1->ChildrenExpanded);
    ASSERT_EQ(Labels(x1->Children()), (std::vector<String>{"Total", "Y1", "Y2"}));
    RecordAfterPivot();
    std::vector<TGridInfoEvent> posted;
    TPostLog chart(&posted);
    view->AddLinkedControl(&chart);
    posted.clear();
    // The total stands for X1, whose later siblings are X3 and the group G.
    view->GroupMembersBelow(x1->Children()->Items(0), "K");
    Application()->ProcessMessages();
    EXPECT_EQ(Tree(h->Members()), "X1(Y1 Y2) Others G(X2(Y3)) K(X3(Y4))");
    EXPECT_TRUE(seen.empty());
    // All the moves lead to one rebuild, posted once to the linked control.
    EXPECT_EQ(posted.size(), 1u) << "one rebuild for all the moves";
    EXPECT_EQ(RowValue(Child(view->RowLabelNodes(), "K")), 8.0);
    EXPECT_EQ(RowValue(Child(view->RowLabelNodes(), "G")), 36.0);
    // The expansion of X1 survived the renumbering of the members.
    EXPECT_TRUE(Child(view->RowLabelNodes(), "X1")->ChildrenExpanded);
    // From a root total there is no node to start from.
    view->GroupMembersBelow(view->RowLabelNodes()->Items(0), 0);
    EXPECT_EQ(Tree(h->Members()), "X1(Y1 Y2) Others G(X2(Y3)) K(X3(Y4))");
}

TEST_F(PivotFixture, AnExpandedMemberStaysExpandedWhenGroupingShiftsTheMemberIndexes) {
    Layout({"a", "b"}, {});
    TLabelNode* a3 = Child(view->RowLabelNodes(), "A3");
    view->DrillDown(a3, false);
    ASSERT_TRUE(Child(view->RowLabelNodes(), "A3")->DrillExpanded);
    TDimensionState* a = State("a");
    // Member indexes are read before grouping, so the assert below can show that A3's index really
    // shifted.
    const Integer before = Member(a, "A3");
    a->AddGroup("G");
    a->MoveToGroup(Member(a, "A1"), "G");
    ASSERT_NE(Member(a, "A3"), before) << "the fixture must shift the index";
    for (const char* name : {"A0", "A2", "A3", "A4", "G"}) {
        TLabelNode* node = Child(view->RowLabelNodes(), name);
        ASSERT_NE(node, nullptr) << name;
        EXPECT_EQ(node->Expanded(), String(name) == "A3") << name;
    }
}

// ================================================================ moving and swapping
TEST_F(PivotFixture, MovingWithinARowListOfThree) {
    // To is the target position. Rows is the expected order, and Raised says whether the events
    // fire.
    struct TCase {
        Integer To;
        std::vector<String> Rows;
        bool Raised;
    };
    // Moving a from 0 to 1 keeps the order yet still raises the events, while 0 and -4 raise
    // nothing. Targets 3 and 9 both put a last. The events report max(To, 0), so 9 is reported as
    // 9.
    const TCase cases[] = {
        {0, {"a", "b", "c"}, false}, {1, {"a", "b", "c"}, true}, {2, {"b", "a", "c"}, true},
        {3, {"b", "c", "a"}, true},  {9, {"b", "c", "a"}, true}, {-4, {"a", "b", "c"}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.To);
        Layout({"a", "b", "c"}, {});
        seen.clear();
        view->AfterMoveDim = [this](TObject*, Integer id, TDimGroup g, Integer i) {
            seen.push_back({"afterMove", Op::opMoveDim, Name(view->DimState(id)), -1, "", -1, g, i});
        };
        RecordAfterPivot();
        view->MoveDim(dgRow, dgRow, 0, c.To);
        EXPECT_EQ(RowIDs(), c.Rows);
        if (c.Raised) {
            const Integer to = std::max<Integer>(c.To, 0);
            EXPECT_EQ(seen, (std::vector<TSeen>{{"afterMove", Op::opMoveDim, "a", -1, "", -1, dgRow, to},
                                                {"after", Op::opMoveDim, "a", -1, "", -1, dgRow, to}}));
        } else {
            EXPECT_TRUE(seen.empty());
        }
        // Every case leaves no open change bracket and restores the default cursor.
        EXPECT_EQ(view->ChangeCount(), 0);
        EXPECT_EQ(ScreenCursor(), crDefault);
    }
}

TEST_F(PivotFixture, MovingBetweenListsAndSwapping) {
    Layout({"a", "b"}, {"c"});
    RecordAfterPivot();
    // Moving by state takes p out of the pages and gives it an active index.
    view->MoveDim(State("p"), dgRow, 1);
    EXPECT_EQ(RowIDs(), (std::vector<String>{"a", "p", "b"}));
    EXPECT_EQ(State("p")->DimGroup(), dgRow);
    EXPECT_EQ(view->PageDimIDs()->IndexOf(dim["p"]), -1);
    EXPECT_GE(view->ActiveIndexOfDim()->GetItem(dim["p"]), 0);
    view->MoveDim(dim["c"], dgRow, 0);
    EXPECT_EQ(RowIDs(), (std::vector<String>{"c", "a", "p", "b"}));
    EXPECT_EQ(view->ColDimIDs()->Count(), 0);
    // A target of dgNone, or an unknown dimension or position, does nothing and raises nothing.
    seen.clear();
    view->MoveDim(dim["a"], dgNone, 0);
    view->MoveDim(99, dgRow, 0);
    // The column list is empty, so position 0 does not exist.
    view->MoveDim(dgCol, dgRow, 0, 0);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(State("a")->DimGroup(), dgRow);

    // The second dimension's name is stored in the MemberID field so that the record shows both
    // names.
    view->BeforeSwapDims = [this](TObject*, Integer id1, Integer id2, bool&) {
        seen.push_back({"beforeSwap", Op::opSwapDims, Name(view->DimState(id1)), -1,
                        Name(view->DimState(id2)), -1, dgNone, -1});
    };
    // Row 0 (c) swaps with H on the page, so c becomes a page dimension.
    view->SwapDims(dgRow, dgPage, 0, view->PageDimIDs()->IndexOf(dim["H"]));
    EXPECT_EQ(RowIDs(), (std::vector<String>{"H", "a", "p", "b"}));
    EXPECT_EQ(State("c")->DimGroup(), dgPage);
    EXPECT_EQ(State("H")->DimGroup(), dgRow);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].MemberID, "H");
    EXPECT_EQ(seen[1].Operation, Op::opSwapDims);
    view->SwapDims(State("c"), State("b"));
    EXPECT_EQ(RowIDs(), (std::vector<String>{"H", "a", "p", "c"}));
    EXPECT_EQ(State("b")->DimGroup(), dgPage);
    EXPECT_EQ(view->ChangeCount(), 0);
}

TEST_F(PivotFixture, BeforeEventsRefuseAndBeforePivotHasTheLastWord) {
    Layout({"a", "b"}, {});
    struct TCase {
        bool MoveAllows;
        std::optional<bool> PivotSets;
        bool Moved;
    };
    // BeforePivot has the last word. For example, {false, true} moves although BeforeMoveDim
    // refused. BeforePivot is raised even after a refusal, which is why "before" shows up in every
    // case.
    const TCase cases[] = {
        {false, std::nullopt, false}, {false, true, true}, {true, false, false}, {true, std::nullopt, true}};
    for (const TCase& c : cases) {
        Layout({"a", "b"}, {});
        seen.clear();
        view->BeforeMoveDim = [&](TObject*, Integer, TDimGroup, Integer, bool& allow) {
            allow = c.MoveAllows;
        };
        view->BeforePivot = [&](TObject*, TEventArgs* a) {
            Record("before", a);
            if (c.PivotSets) static_cast<TPivotEventArgs*>(a)->SetAllow(*c.PivotSets);
        };
        RecordAfterPivot();
        view->MoveDim(dim["a"], dgRow, 2);
        EXPECT_EQ(RowIDs(), c.Moved ? (std::vector<String>{"b", "a"}) : (std::vector<String>{"a", "b"}));
        const TSeen before{"before", Op::opMoveDim, "a", -1, "", -1, dgRow, 2};
        const TSeen after{"after", Op::opMoveDim, "a", -1, "", -1, dgRow, 2};
        EXPECT_EQ(seen, c.Moved ? (std::vector<TSeen>{before, after}) : (std::vector<TSeen>{before}));
    }
    // A before-handler that raises leaves the view unchanged.
    view->BeforeMoveDim = nullptr;
    // A throwing handler must leave the row order, the change bracket and the handler depth as
    // they were.
    view->BeforePivot = [](TObject*, TEventArgs*) { throw Exception("no"); };
    Layout({"a", "b"}, {});
    EXPECT_THROW(view->MoveDim(dim["a"], dgRow, 2), Exception);
    EXPECT_EQ(RowIDs(), (std::vector<String>{"a", "b"}));
    EXPECT_EQ(view->ChangeCount(), 0);
    EXPECT_EQ(view->PivotEventArgs()->HandlerDepth(), 0);
}

TEST_F(PivotFixture, AnOperationStartedInsideAHandlerLeavesTheOuterFieldsAlone) {
    Layout({"a", "b", "c"}, {});
    bool nested = false;
    // The guard stops the inner move from starting yet another move from its own AfterMoveDim.
    view->AfterMoveDim = [&](TObject*, Integer, TDimGroup, Integer) {
        if (nested) return;
        nested = true;
        view->MoveDim(dim["c"], dgCol, 0);
    };
    view->AfterPivot = [&](TObject*, TEventArgs* a) {
        Record("after", a);
        // Matches only the inner move's event, which is the first one recorded.
        if (seen.size() == 1 && static_cast<TPivotEventArgs*>(a)->DimensionState() == State("c")) {
            // The inner AfterPivot: a swap from inside it must not disturb what it reads next.
            view->SwapDims(State("b"), State("p"));
            Record("after-again", a);
        }
    };
    view->MoveDim(dim["a"], dgRow, 2);
    // a moved to the end, c went to the columns, and b swapped with p, which leaves rows p, a.
    EXPECT_EQ(RowIDs(), (std::vector<String>{"p", "a"}));
    EXPECT_EQ(Ints(view->ColDimIDs()), std::vector<Integer>{dim["c"]});
    // The inner AfterPivot comes first, and the outer move's after comes last. after-again still
    // reports c, so the swap started inside the handler did not overwrite the fields it was
    // reading.
    const std::vector<TSeen> expected = {
        {"after", Op::opMoveDim, "c", -1, "", -1, dgCol, 0},
        {"after", Op::opSwapDims, "b", -1, "", -1, dgNone, -1},
        {"after-again", Op::opMoveDim, "c", -1, "", -1, dgCol, 0},
        {"after", Op::opMoveDim, "a", -1, "", -1, dgRow, 2},
    };
    EXPECT_EQ(seen, expected);
}

// ================================================================ drilling
TEST_F(PivotFixture, DrillingRaisesItsEventsOnceAndNothingOnAnExpandedNode) {
    Layout({"H", "b"}, {});
    std::vector<std::tuple<Integer, Integer, bool>> expands;
    // Records the dimension id, member index and new expanded state of each expand or collapse.
    view->OnExpandDimValue = [&](TObject*, Integer id, Integer member, bool expanded) {
        expands.emplace_back(id, member, expanded);
    };
    view->BeforePivot = [this](TObject*, TEventArgs* a) { Record("before", a); };
    RecordAfterPivot();
    TLabelNode* x1 = Child(view->RowLabelNodes(), "X1");
    const Integer x1Index = x1->MemberIndex;
    view->DrillDown(x1, false);
    EXPECT_TRUE(x1->DrillExpanded);
    EXPECT_EQ(Labels(x1->Children()), (std::vector<String>{"Total", "B1", "B2"}));
    const TSeen down{"", Op::opDrillDown, "H", x1Index, "[X1]", -1, dgNone, -1};
    auto as = [](TSeen s, const char* e) {
        s.Event = e;
        return s;
    };
    EXPECT_EQ(seen, (std::vector<TSeen>{as(down, "before"), as(down, "after")}));
    EXPECT_EQ(expands, (std::vector<std::tuple<Integer, Integer, bool>>{{dim["H"], x1Index, true}}));
    seen.clear();
    // x1 is already drilled, so this raises nothing. Null and the unexpanded X2 do nothing either.
    view->DrillDown(x1, true);
    view->DrillDown(nullptr, false);
    view->DrillUp(Child(view->RowLabelNodes(), "X2"));
    EXPECT_TRUE(seen.empty());
    // DrillUp raises one before and one after, and OnExpandDimValue gets false.
    view->DrillUp(x1);
    EXPECT_FALSE(Child(view->RowLabelNodes(), "X1")->Expanded());
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(std::get<2>(expands.back()), false);
    // Refused: nothing changes.
    view->BeforePivot = [](TObject*, TEventArgs* a) { static_cast<TPivotEventArgs*>(a)->SetAllow(false); };
    seen.clear();
    view->DrillDown(Child(view->RowLabelNodes(), "X1"), true);
    EXPECT_FALSE(Child(view->RowLabelNodes(), "X1")->Expanded());
    EXPECT_TRUE(seen.empty());
}

TEST_F(PivotFixture, ExpandingAllNodesOfADimension) {
    // A flat last dimension has nothing to open.
    Layout({"b", "a"}, {});
    // a is last and flat, so no node has anything to open.
    view->ExpandAllNodes(State("a"));
    view->RowLabelNodes()->ForEach([](TLabelNode* n) { EXPECT_FALSE(n->Expanded()) << n->LabelText(); });

    // A hierarchical last dimension opens every level, inside one bracket, with events per node.
    Layout({"b", "H"}, {});
    view->ExpandAllNodes(State("b"));
    Integer befores = 0, afters = 0;
    view->BeforePivot = [&](TObject*, TEventArgs*) { ++befores; };
    view->AfterPivot = [&](TObject*, TEventArgs* a) {
        ++afters;
        // ChangeCount is 1 inside each handler, so all the per-node events fire inside one
        // bracket.
        EXPECT_EQ(view->ChangeCount(), 1) << "inside the one bracket";
        EXPECT_EQ(static_cast<TPivotEventArgs*>(a)->Operation(), Op::opDrillDown);
    };
    view->ExpandAllNodes(State("H")->DisplayName());
    std::vector<String> opened;
    view->RowLabelNodes()->ForEach([&](TLabelNode* n) {
        if (n->DimID == dim["H"] && !n->IsTotal()) {
            // Only the first-level H nodes open their children.
            EXPECT_EQ(n->ChildrenExpanded, n->Level == 1) << n->LabelText();
            if (n->Expanded()) opened.push_back(n->LabelText());
        }
    });
    // X1 under B1 and under B2, X2 and X3 under B1 and B2 where they hold data.
    EXPECT_EQ(afters, Integer(opened.size()));
    EXPECT_EQ(befores, afters);
    EXPECT_GE(opened.size(), 4u);
    EXPECT_EQ(view->ChangeCount(), 0);

    // Collapsing them all back, and an unknown name does nothing.
    view->AfterPivot = [&](TObject*, TEventArgs* a) {
        EXPECT_EQ(static_cast<TPivotEventArgs*>(a)->Operation(), Op::opDrillUp);
        --afters;
    };
    // Collapsing gives exactly one drill-up per opened node, which brings the count back to 0.
    view->CollapseAllNodes(State("H"));
    EXPECT_EQ(afters, 0);
    view->RowLabelNodes()->ForEach([&](TLabelNode* n) {
        if (n->DimID == dim["H"]) {
            EXPECT_FALSE(n->Expanded());
        }
    });
    // An unknown display name is ignored without an exception.
    EXPECT_NO_THROW(view->ExpandAllNodes("nope"));

    // In front of another dimension, the lowest members open into it.
    Layout({"H", "b"}, {});
    view->BeforePivot = nullptr;
    view->AfterPivot = nullptr;
    view->ExpandAllNodes(State("H"));
    TLabelNode* x1 = Child(view->RowLabelNodes(), "X1");
    ASSERT_TRUE(x1->ChildrenExpanded);
    EXPECT_TRUE(Child(x1->Children(), "Y1")->DrillExpanded);
    // Y1's rows (1 and 16) both have B1, so drilling Y1 into b shows only the total and B1.
    EXPECT_EQ(Labels(Child(x1->Children(), "Y1")->Children()), (std::vector<String>{"Total", "B1"}));
}

// ================================================================ hiding
TEST_F(PivotFixture, HidingMembersFromANode) {
    Layout({"H"}, {});
    TDimensionState* h = State("H");
    view->DrillDown(Child(view->RowLabelNodes(), "X1"), true);
    // Except this: the member and its subtree stay; its ancestors go too.
    TLabelNode* y1 = Child(Child(view->RowLabelNodes(), "X1")->Children(), "Y1");
    RecordAfterPivot();
    // Hiding raises no pivot event here.
    view->HideMembersExceptThis(y1);
    EXPECT_TRUE(seen.empty());
    for (const char* name : {"X1", "Y2", "X2", "Y3", "X3", "Y4"})
        EXPECT_FALSE(h->GetVisible(Member(name))) << name;
    EXPECT_TRUE(h->GetVisible(Member("Y1")));
    // Shows every member again and rebuilds, so the next part starts from a fully visible tree.
    h->Members()->ShowAll();
    h->FullRebuild();

    // Below: the later siblings, each with its filter event; from a total, its parent's.
    view->HideMembersBelow(Child(view->RowLabelNodes(), "X2"));
    EXPECT_TRUE(h->GetVisible(Member("X2")));
    EXPECT_FALSE(h->GetVisible(Member("X3")));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].Operation, Op::opFilter);
    view->HideThisMember(Child(view->RowLabelNodes(), "X2"));
    EXPECT_FALSE(h->GetVisible(Member("X2")));
    view->HideThisMember(nullptr);
    // The root total has no parent to take siblings from, so X1 stays visible.
    view->HideMembersBelow(view->RowLabelNodes()->Items(0));
    EXPECT_TRUE(h->GetVisible(Member("X1")));
}

// ================================================================ limits
namespace {

// d0..d28 of two members each, e of four, the two-level H = X1 > (Y1, Y2), and a page
// dimension q: 31 active dimensions whose cell codes just fit, until H gains a member.
struct CapacityFixture : ::testing::Test {
    // Each d column takes 1 or 2, and e and q take 1..4. H has X1, Y1, Y2 and Others, so 31
    // dimensions are active. The amounts are 1, 2, 4 and 8, for a total of 15.
    void SetUp() override {
        String columns, params;
        for (int i = 0; i < 29; ++i)
            columns += "d" + IntToStr(i) + " INTEGER, ";
        db.Exec("CREATE TABLE w (" + columns + "e INTEGER, h1 TEXT, h2 TEXT, q INTEGER, amount REAL)");
        for (int r = 0; r < 4; ++r) {
            String values;
            for (int i = 0; i < 29; ++i)
                values += IntToStr(r % 2 + 1) + ", ";
            db.Exec("INSERT INTO w VALUES (" + values + IntToStr(r + 1) + ", 'X1', '" +
                    (r % 2 ? "Y2" : "Y1") + "', " + IntToStr(r + 1) + ", " + IntToStr(1 << r) + ")");
        }
        cube.SetDataSet(db.Query("select * from w"));
        cube.Options()->SetShowProgressBar(false);
        for (int i = 0; i < 29; ++i)
            AddDim(cube, "d" + IntToStr(i), TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgRow);
        AddDim(cube, "e", TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgRow);
        AddDim(cube, "h1", TFieldType::ftString)->SetDimGroup(TDimGroup::dgPage);
        AddDim(cube, "h2", TFieldType::ftString)->SetDimGroup(TDimGroup::dgPage);
        AddDim(cube, "q", TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgPage);
        AddSum(cube, "amount");
        TDimSum* composite = cube.DefineCompositeDimension("H", TDimGroup::dgCol);
        for (const char* f : {"h1", "h2"})
            cube.DefineCompositeMember(composite, f);
        view = host.View;
        view->SetCube(&cube);
        cube.AddLinkedControl(view);
        cube.SetActive(true);
        Application()->ProcessMessages();
        h = view->DimState(cube.Dimensions()->FindFieldName("h1; h2"));
        ASSERT_NE(h, nullptr);
        SetScreenCursor(crDefault);
    }
    void TearDown() override { Application()->ProcessMessages(); }
    Integer Member(const String& caption) {
        for (Integer i = 0; i < h->MemberCount(); ++i)
            if (!h->Member(i)->IsGroup() && h->Member(i)->Caption() == caption) return i;
        return -1;
    }
    TCubeDb db;
    TQuarlex cube{nullptr};
    TViewHost host;
    TGridInfo* view = nullptr;
    TDimensionState* h = nullptr;
};

// The message expected whenever a change would overflow the cell codes.
const char* const TooLarge =
    "Too large cube active capacity. Decrease the number of active dimensions or dimension capacity.";

} // namespace

TEST_F(CapacityFixture, AGroupThatWouldOverflowTheCellCodesIsUndone) {
    ASSERT_EQ(view->ActiveDimIDs()->Count(), 31);
    ASSERT_EQ(h->MemberCount(), 4);
    const UInt64 capacity = view->ActiveCapacity();
    // Checks that growing the factor from 5 to 6 would pass the largest Int64, so any extra member
    // must be refused.
    ASSERT_GT(static_cast<long double>(capacity) / 5 * 6, 9223372036854775807.0L)
        << "the fixture must sit at the edge";
    const String before = Tree(h->Members());
    ASSERT_EQ(before, "X1(Y1 Y2) Others");

    // Y1 into the default group makes a copy of X1: one member more.
    EXPECT_EQ(ErrorOf([&] { h->MoveToGroup(Member("Y1"), 0); }), TooLarge);
    EXPECT_EQ(Tree(h->Members()), before);
    EXPECT_EQ(h->MemberCount(), 4);
    EXPECT_EQ(h->Groups()->Count(), 1);
    EXPECT_TRUE(cube.Active());
    EXPECT_EQ(view->ActiveCapacity(), capacity);
    EXPECT_EQ(view->ChangeCount(), 0);
    // A new group is a member more at the next rebuild, so it is refused at once.
    EXPECT_EQ(ErrorOf([&] { h->AddGroup("G"); }), TooLarge);
    EXPECT_EQ(h->Groups()->Count(), 1);
    // The values still add up.
    Double value = 0;
    TIntegerArray* index = view->RowColNodes2SumIndex(nullptr, nullptr);
    ASSERT_TRUE(view->GetAggregate(view->SummaryStates()->Items(0), index, TFunction::stSum, value));
    EXPECT_EQ(value, 15.0);
    // Moving Y2 out of nothing changes nothing; moving X1 whole keeps the count.
    h->MoveToGroup(Member("X1"), 0);
    EXPECT_EQ(Tree(h->Members()), "Others(X1(Y1 Y2))");
}

TEST_F(CapacityFixture, ADimensionFromThePagesIsCheckedBeforeAnythingMoves) {
    // q would make the cell codes overflow.
    std::vector<String> events;
    view->AfterMoveDim = [&](TObject*, Integer, TDimGroup, Integer) { events.push_back("afterMove"); };
    view->AfterPivot = [&](TObject*, TEventArgs*) { events.push_back("after"); };
    const Integer q = cube.Dimensions()->FindFieldName("q");
    const std::vector<Integer> rows = Ints(view->RowDimIDs()), pages = Ints(view->PageDimIDs());
    // q is checked before anything moves, so the lists, q's group, the events, the change bracket
    // and the cursor all stay as they were.
    EXPECT_EQ(ErrorOf([&] { view->MoveDim(q, TDimGroup::dgRow, 0); }), TooLarge);
    EXPECT_EQ(Ints(view->RowDimIDs()), rows);
    EXPECT_EQ(Ints(view->PageDimIDs()), pages);
    EXPECT_EQ(view->DimState(q)->DimGroup(), TDimGroup::dgPage);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(view->ChangeCount(), 0);
    EXPECT_EQ(ScreenCursor(), crDefault);
    EXPECT_TRUE(cube.Active());

    // Two page dimensions swap without a check: dividing the capacity by h1, which is not
    // active, and multiplying by q would overflow.
    TDimensionState* h1 = view->DimState(cube.Dimensions()->FindFieldName("h1"));
    events.clear();
    EXPECT_NO_THROW(view->SwapDims(h1, view->DimState(q)));
    EXPECT_EQ(view->PageDimIDs()->IndexOf(q),
              std::find(pages.begin(), pages.end(), h1->DimID()) - pages.begin());
    EXPECT_EQ(events, (std::vector<String>{"after"}));
}

TEST(PivotLimits, AThirtyThirdActiveDimensionIsRefused) {
    TCubeDb db;
    String columns, values;
    for (int i = 0; i < 33; ++i) {
        columns += "d" + IntToStr(i) + " INTEGER, ";
        values += "1, ";
    }
    db.Exec("CREATE TABLE wide (" + columns + "amount REAL)");
    db.Exec("INSERT INTO wide VALUES (" + values + "5)");
    TQuarlex cube{nullptr};
    cube.SetDataSet(db.Query("select * from wide"));
    cube.Options()->SetShowProgressBar(false);
    // d0 to d31 go to the rows, filling all 32 active slots, and d32 stays on the page.
    for (int i = 0; i < 33; ++i)
        AddDim(cube, "d" + IntToStr(i), TFieldType::ftInteger)
            ->SetDimGroup(i < 32 ? TDimGroup::dgRow : TDimGroup::dgPage);
    AddSum(cube, "amount");
    TViewHost host;
    host.View->SetCube(&cube);
    cube.AddLinkedControl(host.View);
    cube.SetActive(true);
    Application()->ProcessMessages();
    ASSERT_EQ(host.View->ActiveDimIDs()->Count(), 32);
    bool after = false;
    host.View->AfterPivot = [&](TObject*, TEventArgs*) { after = true; };
    // A 33rd active dimension is refused before AfterPivot, so the column list stays empty.
    EXPECT_EQ(ErrorOf([&] { host.View->MoveDim(32, TDimGroup::dgCol, 0); }),
              "Too much dimensions. There cannot be more than 32 active dimensions in the grid.");
    EXPECT_EQ(host.View->ColDimIDs()->Count(), 0);
    EXPECT_FALSE(after);
    // A swap with an active one keeps the count and passes.
    host.View->SwapDims(host.View->DimState(32), host.View->DimState(0));
    EXPECT_EQ(host.View->DimState(32)->DimGroup(), TDimGroup::dgRow);
    EXPECT_TRUE(after);
    Application()->ProcessMessages();
}
