// The cell grid answering the user: the pop-up menus with their lines and what each line does,
// clicks on expand buttons and sub-function headers, the hover timer's colour hint and
// attribute window, and the highlighted button surviving a pivot made while the pointer rests.
#include "CellGridSupport.h"

#include <set>

#include "foundation/kvDataSet.h"
#include "platform/ui/Timers.h"
#include "platform/ui/qt/StdCtrls.h"

using namespace cellgridtest;

namespace {

// Answers every pop-up with the line whose caption path is `choose` ("Move to group/G1" for a
// sub-line) and records what was shown, sub-lines as "parent/line".
struct CellGridActions : CellGridFixture {
    TMenuPopupHook saved;
    String choose;
    Integer popups = 0;
    std::vector<String> shown;
    std::vector<String> marked; // lines with a check or radio mark
    void SetUp() override {
        CellGridFixture::SetUp();
        saved = MenuPopupHook();
        SetMenuPopupHook([this](TMenuItem* items, TCustomImageList*, const TPoint&) -> TMenuItem* {
            ++popups;
            shown.clear();
            marked.clear();
            TMenuItem* found = nullptr;
            std::function<void(TMenuItem*, const String&)> walk = [&](TMenuItem* parent, const String& path) {
                for (Integer i = 0; i < parent->Count(); ++i) {
                    TMenuItem* item = parent->Items(i);
                    const String name = path.empty() ? item->Caption() : path + "/" + item->Caption();
                    shown.push_back(name);
                    if (item->Checked())
                        marked.push_back(name + (item->RadioItem() ? " (radio)" : " (check)"));
                    if (name == choose) found = item;
                    walk(item, name);
                }
            };
            walk(items, "");
            return found;
        });
        ShowForm();
    }
    void TearDown() override {
        SetMenuPopupHook(saved);
        CellGridFixture::TearDown();
    }
    void RightClick(TPoint p, const String& line = String()) {
        choose = line;
        Press(grid, QPoint(p.X, p.Y), {}, Qt::RightButton);
        Release(grid, QPoint(p.X, p.Y), {}, Qt::RightButton);
        Application()->ProcessMessages();
    }
    TPoint LabelPoint(TLabelNode* n) { return TPoint(n->Right - 4, n->Bottom - 4); }
    TPoint RowLabel(const String& label) {
        grid->LayoutShownNodes();
        TLabelNode* n = Node(view->RowLabelNodes(), label);
        EXPECT_NE(n, nullptr) << label;
        return n != nullptr ? LabelPoint(n) : TPoint();
    }
    bool Has(const String& line) const { return std::find(shown.begin(), shown.end(), line) != shown.end(); }
    // The data column's header cell at a header level (0 summary, 1 function, 2 sub-function).
    TPoint Header(Integer dataCol, Integer level) {
        return Centre(Cell(dataCol + grid->FixedCols(), grid->ColDims() + level));
    }
};

TEST_F(CellGridActions, CaptionMenusOfferExpandAllOnlyWhereThereIsSomethingToExpand) {
    Layout({"region", "product"}, {"year"});
    view->DrillDown(Node(view->RowLabelNodes(), "North"), false);
    Application()->ProcessMessages();
    // The innermost column dimension, flat: totals and sorting only.
    RightClick(Centre(Cell(0, 0)));
    ASSERT_EQ(popups, 1);
    const std::vector<String> expected = {
        TotalAppearance2Str(TTotalAppearance::taFirst),     TotalAppearance2Str(TTotalAppearance::taLast),
        TotalAppearance2Str(TTotalAppearance::taInvisible), "-",
        DimSortType2Str(TDimSortType::dsDatabase),          DimSortType2Str(TDimSortType::dsNameAsc),
        DimSortType2Str(TDimSortType::dsNameDesc),          DimSortType2Str(TDimSortType::dsCustom)};
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(marked, (std::vector<String>{TotalAppearance2Str(TTotalAppearance::taFirst) + " (radio)",
                                           DimSortType2Str(State("year")->SortType()) + " (radio)"}));
    // A row dimension with another after it.
    RightClick(Centre(Cell(0, grid->FixedRows() - 1)));
    EXPECT_TRUE(Has("Expand all nodes"));
    EXPECT_TRUE(Has("Collapse all nodes"));
    // The innermost row dimension, flat: none.
    RightClick(Centre(Cell(1, grid->FixedRows() - 1)));
    EXPECT_FALSE(Has("Expand all nodes"));
    // The innermost dimension with a hierarchy has them.
    Layout({"H"}, {"year"});
    RightClick(Centre(Cell(0, grid->FixedRows() - 1)));
    EXPECT_TRUE(Has("Expand all nodes"));
}

TEST_F(CellGridActions, LabelMenusOfferGroupsOnlyOnceTheDimensionHasOne) {
    Layout({"region", "product"}, {"year"});
    RightClick(RowLabel("North"));
    EXPECT_EQ(shown, (std::vector<String>{"Expand node", "-", "Hide all dimension members below",
                                          "Hide all dimension members excepting this",
                                          "Hide this dimension member"}));
    // The total of the roots: no group lines either way.
    State("region")->AddGroup("R&D");
    Application()->ProcessMessages();
    RightClick(RowLabel("North"));
    EXPECT_TRUE(Has("Move to group/Others"));
    EXPECT_TRUE(Has("Move to group/R&&D")); // a name from data keeps its ampersand
    EXPECT_TRUE(Has("Group all members below/R&&D"));
    RightClick(RowLabel("Total"));
    EXPECT_FALSE(Has("Move to group"));
    EXPECT_TRUE(Has("Hide this dimension member"));
    // A hierarchy member offers its children; an expanded one its collapse.
    Layout({"H"}, {"year"});
    RightClick(RowLabel("X1"));
    EXPECT_TRUE(Has("Show child nodes"));
    view->DrillDown(Node(view->RowLabelNodes(), "X1"), true);
    Application()->ProcessMessages();
    RightClick(RowLabel("X1"));
    EXPECT_EQ(shown.front(), "Collapse node");
}

TEST_F(CellGridActions, HeaderMenusListAllowedFunctionsAndSubFunctionsButNeverForACalculatedSummary) {
    Layout({"region"}, {});
    RightClick(Header(0, 0));
    ASSERT_EQ(popups, 1);
    EXPECT_TRUE(Has(view->FunctionDefs()->FunctionDef(TFunction::stCount)->DisplayName()));
    EXPECT_EQ(marked, (std::vector<String>{
                          view->FunctionDefs()->FunctionDef(TFunction::stSum)->DisplayName() + " (check)"}));
    RightClick(Header(0, 1));
    EXPECT_EQ(shown.size(), 9u);
    EXPECT_EQ(shown[1], SubFunction2Str(TSubFunction::sstRankByRow));
    // A calculated summary's header has no lines, so no menu.
    view->SummarySettings()->AddSummary("calc", "v * 2");
    Application()->ProcessMessages();
    const Integer calcCol = view->DataColumns()->Count() - 1;
    ASSERT_TRUE(
        static_cast<TSubLevelNode*>(view->DataColumns()->GetItem(calcCol))->SummaryInfo->GetCalculated());
    popups = 0;
    RightClick(Header(calcCol, 0));
    EXPECT_EQ(popups, 0);
    // With the summaries as the lowest level there is no function level to choose.
    Levels(TSubLevelNodeType::ltSummary);
    RightClick(Header(0, 0));
    EXPECT_EQ(popups, 0);
    // Pop-ups off: nothing anywhere.
    Levels(TSubLevelNodeType::ltSubFunction);
    grid->SetShowPopups(false);
    RightClick(RowLabel("North"));
    EXPECT_EQ(popups, 0);
}

TEST_F(CellGridActions, EveryMenuLineDoesItsOperation) {
    struct TCase {
        const char* name;
        std::function<TPoint()> at;
        String line;
        std::function<bool()> done;
    };
    auto rowLeaves = [this] {
        std::vector<String> out;
        for (Integer i = 0; i < view->VisibleRowNodes()->Count(); ++i)
            out.push_back(view->Row2LabelNode(i)->LabelText());
        return out;
    };
    auto expanded = [this](const String& label) {
        TLabelNode* n = Node(view->RowLabelNodes(), label);
        return n != nullptr && n->Expanded();
    };
    auto sumShows = [this](Integer summary, TFunction f) {
        return view->SummarySettings()->Items(summary)->Function(static_cast<int>(f))->Visible();
    };
    auto subShows = [this](TSubFunction s) {
        return view->SummarySettings()->Items(0)->Function(0)->GetSubFunctions(s)->Visible();
    };
    const String countName = view->FunctionDefs()->FunctionDef(TFunction::stCount)->DisplayName();
    const std::vector<TCase> cases = {
        {"total appearance", [&] { return Centre(Cell(0, grid->FixedRows() - 1)); },
         TotalAppearance2Str(TTotalAppearance::taLast),
         [&] { return State("region")->TotalAppearance() == TTotalAppearance::taLast; }},
        {"sort type", [&] { return Centre(Cell(0, grid->FixedRows() - 1)); },
         DimSortType2Str(TDimSortType::dsNameDesc),
         [&] { return State("region")->SortType() == TDimSortType::dsNameDesc; }},
        {"expand all", [&] { return Centre(Cell(0, grid->FixedRows() - 1)); }, "Expand all nodes",
         [&] { return expanded("North") && expanded("West"); }},
        {"collapse all", [&] { return Centre(Cell(0, grid->FixedRows() - 1)); }, "Collapse all nodes",
         [&] { return !expanded("North") && !expanded("West"); }},
        {"expand node", [&] { return RowLabel("South"); }, "Expand node", [&] { return expanded("South"); }},
        {"collapse node", [&] { return RowLabel("South"); }, "Collapse node",
         [&] { return !expanded("South"); }},
        {"move to group", [&] { return RowLabel("South"); }, "Move to group/G1",
         [&] { return Node(view->RowLabelNodes(), "G1") != nullptr; }},
        {"hide this member", [&] { return RowLabel("West"); }, "Hide this dimension member",
         [&] { return Node(view->RowLabelNodes(), "West") == nullptr; }},
        {"hide all but this", [&] { return RowLabel("North"); }, "Hide all dimension members excepting this",
         [&] {
             const auto leaves = rowLeaves();
             return std::find(leaves.begin(), leaves.end(), "G1") == leaves.end() &&
                    std::find(leaves.begin(), leaves.end(), "North") != leaves.end();
         }},
        {"toggle a function", [&] { return Header(0, 0); }, countName,
         [&] { return sumShows(0, TFunction::stCount); }},
        {"toggle a sub-function", [&] { return Header(0, 1); }, SubFunction2Str(TSubFunction::sstRankByCol),
         [&] { return subShows(TSubFunction::sstRankByCol); }},
    };
    Layout({"region", "product"}, {"year"});
    State("region")->AddGroup("G1");
    Application()->ProcessMessages();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Integer before = popups;
        RightClick(c.at(), c.line);
        ASSERT_EQ(popups, before + 1);
        ASSERT_TRUE(Has(c.line)) << c.line;
        EXPECT_TRUE(c.done());
    }
}

TEST_F(CellGridActions, ButtonsExpandAndCollapseAndASubFunctionHeaderSortsByItsColumn) {
    Layout({"region", "product"}, {"year"});
    grid->LayoutShownNodes();
    TLabelNode* north = Node(view->RowLabelNodes(), "North");
    ASSERT_NE(north->DrillButton, nullptr);
    const TGridButton* b = north->DrillButton.get();
    ClickAt(grid, QPoint(b->Left + 5, b->Top + 5));
    Application()->ProcessMessages();
    north = Node(view->RowLabelNodes(), "North");
    EXPECT_TRUE(north->DrillExpanded);
    EXPECT_EQ(grid->UpdateLock(), 0);
    grid->LayoutShownNodes();
    b = north->DrillButton.get();
    QTest::qWait(QApplication::doubleClickInterval() + 50); // not a double click
    ClickAt(grid, QPoint(b->Left + 5, b->Top + 5));
    Application()->ProcessMessages();
    EXPECT_FALSE(Node(view->RowLabelNodes(), "North")->Expanded());
    // Clicking the label away from its button does nothing.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const TPoint away = RowLabel("North");
    ClickAt(grid, QPoint(away.X, away.Y));
    Application()->ProcessMessages();
    EXPECT_FALSE(Node(view->RowLabelNodes(), "North")->Expanded());

    // A sub-function header sorts the rows by its column; again reverses it.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const TPoint header = Header(2, 2);
    ClickAt(grid, QPoint(header.X, header.Y));
    Application()->ProcessMessages();
    TValueSortType direction = TValueSortType::soNone;
    EXPECT_EQ(view->GetSortedColumn(direction), 2);
    EXPECT_EQ(direction, TValueSortType::soAscending);
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    ClickAt(grid, QPoint(header.X, header.Y));
    Application()->ProcessMessages();
    EXPECT_EQ(view->GetSortedColumn(direction), 2);
    EXPECT_EQ(direction, TValueSortType::soDescending);
}

TEST_F(CellGridActions, RestingOnADataCellBuildsTheColourHintLeavingClearsItAndComingBackDoesNotRebuildIt) {
    Layout({"region"}, {"year"});
    const TPoint a = Centre(Cell(grid->FixedCols() + 2, grid->FixedRows() + 1));
    const TPoint b = Centre(Cell(grid->FixedCols() + 3, grid->FixedRows() + 1));
    MoveTo(grid, QPoint(a.X, a.Y));
    EXPECT_TRUE(grid->HoverTimer()->Enabled());
    EXPECT_EQ(grid->HoverTimer()->Interval(), 2000u);
    EXPECT_FALSE(grid->ColorHintActive());
    grid->TimerHandler(nullptr);
    EXPECT_TRUE(grid->ColorHintActive());
    EXPECT_EQ(grid->ColorHintCell(), (TGridCoord{2, 1}));
    EXPECT_NE(view->ColoredCells(), nullptr);
    // A move inside the cell keeps it; leaving the cell clears it.
    MoveTo(grid, QPoint(a.X + 1, a.Y));
    EXPECT_TRUE(grid->ColorHintActive());
    MoveTo(grid, QPoint(b.X, b.Y));
    EXPECT_FALSE(grid->ColorHintActive());
    // Back on the cell of the last hint: resting there does not build it again.
    MoveTo(grid, QPoint(a.X, a.Y));
    grid->TimerHandler(nullptr);
    EXPECT_FALSE(grid->ColorHintActive());
    // Another cell: built there.
    MoveTo(grid, QPoint(b.X, b.Y));
    grid->TimerHandler(nullptr);
    EXPECT_TRUE(grid->ColorHintActive());
    EXPECT_EQ(grid->ColorHintCell(), (TGridCoord{3, 1}));
    // Hints off: resting builds nothing.
    grid->SetShowColorHint(false);
    MoveTo(grid, QPoint(a.X, a.Y));
    grid->TimerHandler(nullptr);
    EXPECT_FALSE(grid->ColorHintActive());
}

// A pivot made from the menu while the pointer rests on a button frees the button and the
// hovered node; neither the timer nor the next move may touch them (AddressSanitizer watches).
TEST_F(CellGridActions, APivotWhileHoveringLeavesNothingDangling) {
    Layout({"region", "product"}, {"year"});
    grid->LayoutShownNodes();
    TLabelNode* north = Node(view->RowLabelNodes(), "North");
    const QPoint on(north->DrillButton->Left + 5, north->DrillButton->Top + 5);
    MoveTo(grid, on);
    ASSERT_NE(grid->HotButton(), nullptr);
    ASSERT_EQ(grid->HoveredNode(), north);
    // The menu hides North: its node and button are freed before the grid hears of it.
    choose = "Hide this dimension member";
    Press(grid, on, {}, Qt::RightButton);
    Release(grid, on, {}, Qt::RightButton);
    EXPECT_EQ(Node(view->RowLabelNodes(), "North"), nullptr);
    EXPECT_EQ(grid->HotButton(), nullptr);
    EXPECT_EQ(grid->HoveredNode(), nullptr);
    grid->TimerHandler(nullptr);
    MoveTo(grid, on + QPoint(1, 1));
    MoveTo(grid, QPoint(300, 250));

    // The same without any message in between: the pivot's notification is still queued when
    // the timer fires and the pointer moves.
    Application()->ProcessMessages();
    grid->LayoutShownNodes();
    TLabelNode* west = Node(view->RowLabelNodes(), "West");
    const TPoint at(west->DrillButton->Left + 5, west->DrillButton->Top + 5);
    grid->Perform(WM_MOUSEMOVE, 0, PointToLParam(at));
    ASSERT_NE(grid->HotButton(), nullptr);
    view->HideThisMember(west);
    grid->TimerHandler(nullptr);
    grid->Perform(WM_MOUSEMOVE, 0, PointToLParam(TPoint(at.X + 1, at.Y)));
    grid->Perform(WM_MOUSEMOVE, 0, PointToLParam(TPoint(300, 250)));
    Application()->ProcessMessages();
    Shot();
}

// A control linked to the view that records the events posted to it.
class TPostLog : public TCustomControl {
public:
    TPostLog(TComponent* owner, std::vector<TGridInfoEvent>* log) : TCustomControl(owner) {
        SetMessageHandler(CM_GRIDINFO,
                          [log](TMessage& m) { log->push_back(static_cast<TGridInfoEvent>(m.WParam)); });
    }
};

// Committing an edited value: the handler hears the cell's key rows and asks for a recalculation,
// which writes the values into the cube inside one page-changed bracket.
TEST_F(CellGridActions, ACommittedEditReachesTheCubeAndTheKeyDatasetNeverOutlivesIt) {
    Layout({"region"}, {"year"});
    Integer north = -1;
    for (Integer r = 0; r < view->VisibleRowNodes()->Count(); ++r)
        if (view->Row2LabelNode(r)->LabelText() == "North") north = r;
    const Integer col = 2; // 2001, v
    Double before = 0, total = 0;
    ASSERT_TRUE(view->GetDataAsDouble(north, col, before));
    ASSERT_TRUE(view->GetDataAsDouble(0, col, total));
    const Integer owned = view->ComponentCount();
    std::vector<TGridInfoEvent> posted;
    auto* log = new TPostLog(form, &posted);
    view->AddLinkedControl(log);
    Application()->ProcessMessages();
    posted.clear();

    Integer calls = 0;
    grid->OnSetEditText = [&](TObject* sender, Integer c, Integer r, TDataSet* keys, TSummaryInfo* info,
                              const String& value, bool& recalculate) {
        ++calls;
        EXPECT_EQ(sender, grid);
        EXPECT_EQ(c, col);
        EXPECT_EQ(r, north);
        EXPECT_EQ(info->FieldName(), "v");
        EXPECT_FALSE(recalculate);
        ASSERT_NE(keys, nullptr);
        EXPECT_EQ(keys->RecordCount(), 1);
        EXPECT_EQ(keys->Fields().Fields(0)->AsInteger(), 100);
        keys->Edit();
        keys->Fields().Fields(keys->Fields().Count() - 1)->SetAsFloat(StrToFloat(value));
        keys->Post();
        recalculate = true;
    };
    grid->SetEditText(grid->DataToRawX(col), grid->DataToRawY(north), "5");
    Application()->ProcessMessages();
    EXPECT_EQ(calls, 1);
    Double after = 0, newTotal = 0;
    ASSERT_TRUE(view->GetDataAsDouble(north, col, after));
    EXPECT_EQ(after, 5);
    ASSERT_TRUE(view->GetDataAsDouble(0, col, newTotal));
    EXPECT_EQ(newTotal, total - before + 5);
    EXPECT_EQ(posted, std::vector<TGridInfoEvent>{TGridInfoEvent::gePageChanged});
    EXPECT_EQ(view->ComponentCount(), owned);

    // Without a recalculation nothing changes.
    grid->OnSetEditText = [&](TObject*, Integer, Integer, TDataSet* keys, TSummaryInfo*, const String&,
                              bool&) {
        keys->Edit();
        keys->Fields().Fields(keys->Fields().Count() - 1)->SetAsFloat(99);
        keys->Post();
    };
    grid->SetEditText(grid->DataToRawX(col), grid->DataToRawY(north), "99");
    ASSERT_TRUE(view->GetDataAsDouble(north, col, after));
    EXPECT_EQ(after, 5);

    // A handler that raises: the dataset is freed and no bracket stays open.
    grid->OnSetEditText = [&](TObject*, Integer, Integer, TDataSet*, TSummaryInfo*, const String&,
                              bool& recalculate) {
        recalculate = true;
        throw Exception("refused");
    };
    EXPECT_THROW(grid->SetEditText(grid->DataToRawX(col), grid->DataToRawY(north), "7"), Exception);
    EXPECT_EQ(view->ChangeCount(), 0);
    EXPECT_EQ(view->ComponentCount(), owned);
    ASSERT_TRUE(view->GetDataAsDouble(north, col, after));
    EXPECT_EQ(after, 5);

    // A calculated summary is not editable: no event.
    calls = 0;
    grid->OnSetEditText = [&](TObject*, Integer, Integer, TDataSet*, TSummaryInfo*, const String&, bool&) {
        ++calls;
    };
    view->SummarySettings()->AddSummary("calc", "v * 2");
    Application()->ProcessMessages();
    Integer calcCol = -1;
    for (Integer d = 0; d < view->DataColumns()->Count(); ++d)
        if (static_cast<TSubLevelNode*>(view->DataColumns()->GetItem(d))->SummaryInfo->GetCalculated())
            calcCol = d;
    ASSERT_GE(calcCol, 0);
    grid->SetEditText(grid->DataToRawX(calcCol), grid->DataToRawY(north), "1");
    EXPECT_EQ(calls, 0);
    view->RemoveLinkedControl(log);
}

TEST_F(CellGridActions, ADoubleClickOpensTheFactEditorOnlyWhenEditable) {
    Layout({"region"}, {"year"});
    Integer shown = 0;
    TFactTableEditorRunner saved = SetFactTableEditorRunner([&](TGridInfo&, TkvMemoDataSet& rows) {
        ++shown;
        EXPECT_GT(rows.RecordCount(), 0);
        return false;
    });
    const TPoint p = Centre(Cell(grid->FixedCols() + 2, grid->FixedRows() + 1));
    QTest::mouseDClick(WindowOf(grid), Qt::LeftButton, {}, InWindow(grid, QPoint(p.X, p.Y)));
    Application()->ProcessMessages();
    EXPECT_EQ(shown, 0);
    grid->SetEditable(true);
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseDClick(WindowOf(grid), Qt::LeftButton, {}, InWindow(grid, QPoint(p.X, p.Y)));
    Application()->ProcessMessages();
    EXPECT_EQ(shown, 1);
    SetFactTableEditorRunner(saved);
}

// A double click on a data cell opens the fact table editor wherever the current cell is. The
// in-place editor opens only where a typed value can be kept: with a handler that takes it, on a
// cell of a summary read from the facts. Elsewhere a click on the current cell opens nothing, so
// nothing typed can vanish into an editor that keeps nothing.
TEST_F(CellGridActions, ADoubleClickOnTheCurrentCellIsTheCellsAndTheEditorOpensOnlyWhereAValueIsStored) {
    view->SummarySettings()->AddSummary("calc", "v * 2");
    Layout({"region"}, {"year"});
    grid->SetOptions(grid->Options() + qgEditing);
    grid->SetEditable(true);
    Integer shown = 0;
    TFactTableEditorRunner saved = SetFactTableEditorRunner([&](TGridInfo&, TkvMemoDataSet&) {
        ++shown;
        return false;
    });
    // Data coordinates of a member's row and of a year's column of a summary.
    auto row = [&](const String& member) {
        for (Integer r = 0; r < view->VisibleRowNodes()->Count(); ++r)
            if (view->Row2LabelNode(r)->LabelText() == member) return r;
        ADD_FAILURE() << member;
        return Integer(0);
    };
    auto column = [&](const String& year, const String& summary) {
        for (Integer d = 0; d < view->DataColumns()->Count(); ++d)
            if (view->Col2LabelNode(d)->LabelText() == year &&
                static_cast<TSubLevelNode*>(view->DataColumns()->GetItem(d))->SummaryInfo->DisplayName() ==
                    summary)
                return d;
        ADD_FAILURE() << year << " " << summary;
        return Integer(0);
    };
    Double value = 0;
    ASSERT_FALSE(view->GetDataAsDouble(row("South"), column("2001", "v"), value)); // no facts there
    auto at = [&](Integer dataCol, Integer dataRow) {
        const TPoint c = Centre(Cell(grid->DataToRawX(dataCol), grid->DataToRawY(dataRow)));
        return QPoint(c.X, c.Y);
    };
    auto settle = [] {
        QApplication::processEvents();
        Application()->ProcessMessages();
    };
    // Each click waits out the double-click time of the one before.
    auto click = [&](QPoint p) {
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        ClickAt(grid, p);
        settle();
    };
    auto doubleClick = [&](QPoint p) {
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QTest::mouseDClick(WindowOf(grid), Qt::LeftButton, {}, InWindow(grid, p));
        settle();
    };
    auto editorShown = [&] { return grid->InplaceEditor() != nullptr && grid->InplaceEditor()->Visible(); };
    auto type = [&](const char* text) {
        for (const char* c = text; *c; ++c) {
            QTest::keyClick(WindowOf(grid), *c);
            settle();
        }
    };
    // Found anew each time: a click on a column cut off at the edge scrolls the grid.
    auto cell = [&] { return at(column("2001", "v"), row("North")); };
    grid->SetFocus();
    settle();

    // Without a handler nothing would keep what is typed.
    click(cell());
    click(cell());
    EXPECT_FALSE(editorShown());
    type("10");
    EXPECT_FALSE(editorShown());
    doubleClick(cell()); // the current cell
    EXPECT_EQ(shown, 1);
    doubleClick(at(column("2002", "v"), row("West"))); // another cell
    EXPECT_EQ(shown, 2);

    std::vector<String> values;
    grid->OnSetEditText = [&](TObject*, Integer, Integer, TDataSet*, TSummaryInfo*, const String& v, bool&) {
        values.push_back(v);
    };
    click(cell());
    click(cell());
    ASSERT_TRUE(editorShown());
    EXPECT_EQ(grid->InplaceEditor()->BoundsRect(),
              Cell(grid->DataToRawX(column("2001", "v")), grid->DataToRawY(row("North"))));
    // The second click of the pair lands in the editor: still the cell's double click, and the
    // untouched editor stores nothing.
    doubleClick(cell());
    EXPECT_EQ(shown, 3);
    EXPECT_FALSE(editorShown());
    EXPECT_TRUE(values.empty());
    // What is typed reaches the handler.
    click(cell());
    type("10");
    QTest::keyClick(WindowOf(grid), Qt::Key_Return);
    settle();
    EXPECT_EQ(values, (std::vector<String>{"10"}));
    EXPECT_FALSE(editorShown());

    // No editor on a calculated summary's cell; one on a cell without facts, whose value the
    // handler may keep in storage of its own.
    const QPoint calculated = at(column("2001", "calc"), row("North"));
    click(calculated);
    click(calculated);
    EXPECT_FALSE(editorShown());
    const QPoint empty = at(column("2001", "v"), row("South"));
    click(empty);
    click(empty);
    EXPECT_TRUE(editorShown());
    // Left untouched, it stores nothing.
    QTest::keyClick(WindowOf(grid), Qt::Key_Return);
    settle();
    EXPECT_FALSE(editorShown());
    // An editor kept shown while the current cell moves goes where no value can be stored.
    grid->SetOptions(grid->Options() + qgAlwaysShowEditor);
    grid->SetCol(grid->DataToRawX(column("2001", "v")));
    grid->SetRow(grid->DataToRawY(row("North")));
    grid->SetEditorMode(true);
    ASSERT_TRUE(editorShown());
    type("3");
    grid->SetCol(grid->DataToRawX(column("2001", "calc")));
    settle();
    EXPECT_FALSE(editorShown());
    EXPECT_EQ(values, (std::vector<String>{"10", "3"}));
    grid->SetOptions(grid->Options() - qgAlwaysShowEditor);

    cube->SetActive(false);
    cube->DefineKeyFields({});
    cube->SetActive(true);
    Application()->ProcessMessages();
    Layout({"region"}, {"year"});
    ASSERT_TRUE(view->GetDataAsDouble(row("North"), column("2001", "v"), value));
    // Without key fields too: the handler keeps the value.
    click(cell());
    click(cell());
    EXPECT_TRUE(editorShown());
    QTest::keyClick(WindowOf(grid), Qt::Key_Return);
    settle();
    grid->OnSetEditText = nullptr;
    click(cell());
    click(cell());
    EXPECT_FALSE(editorShown());
    SetFactTableEditorRunner(saved);
}

TEST(CellGridAttributes, RestingOnAMemberListsItsAttributesOneLineEach) {
    TCubeDb db;
    db.Exec("CREATE TABLE lk (id INTEGER, name TEXT, color TEXT, size TEXT)");
    db.Exec("INSERT INTO lk VALUES (1, 'one', 'red', 'S'), (2, 'two', '<i>blue</i> & co', 'L')");
    db.Exec("CREATE TABLE f (k INTEGER, v REAL)");
    db.Exec("INSERT INTO f VALUES (1, 1), (2, 2)");
    TQuarlex cube{nullptr};
    cube.Options()->SetShowProgressBar(false);
    TDimSum* item = AddDim(cube, "k", TFieldType::ftInteger);
    item->SetDimGroup(TDimGroup::dgRow);
    cube.SetDimensionLookup(item, db.Query("select * from lk", "qrLookup"), "id", "name", "");
    item->SetAttributes("name;color;size");
    AddSum(cube, "v");
    cube.SetDataSet(db.Query("select * from f"));
    auto* form = new TForm(nullptr);
    form->SetBounds(30, 30, 500, 300);
    auto* host = new TGridHost(form);
    host->SetParent(form);
    host->SetBounds(0, 0, 500, 300);
    auto* view = new TGridInfo(host);
    auto* grid = new TInternalGrid(host, view);
    grid->SetParent(host);
    grid->SetBounds(0, 0, 400, 200);
    view->SetCube(&cube);
    cube.AddLinkedControl(view);
    view->AddLinkedControl(grid);
    cube.SetActive(true);
    Application()->ProcessMessages();
    form->Show();
    QApplication::processEvents();
    grid->LayoutShownNodes();
    TLabelNode* two = nullptr;
    view->RowLabelNodes()->ForEach([&](TLabelNode* n) {
        if (n->LabelText() == "two") two = n;
    });
    ASSERT_NE(two, nullptr);
    MoveTo(grid, QPoint(two->Right - 4, two->Bottom - 4));
    grid->TimerHandler(nullptr);
    ASSERT_TRUE(grid->AttributesShown());
    EXPECT_TRUE(grid->AttributeWindow()->Visible());
    TStrings* lines = grid->AttributeMemo()->Lines();
    ASSERT_EQ(lines->Count(), 3);
    // One line per attribute in the dimension's order, each "name: value" as it stands.
    std::unique_ptr<TStringArray> names, values;
    two->BuildAttributes(names, values);
    std::set<String> expected;
    for (Integer i = 0; i < 3; ++i) {
        EXPECT_EQ(lines->Strings(i), names->GetItem(i) + ": " + values->GetItem(i));
        expected.insert(LowerCase(lines->Strings(i)));
    }
    EXPECT_EQ(expected, (std::set<String>{"name: two", "color: <i>blue</i> & co", "size: l"}));
    // The window does not take the focus, and moving to another cell closes it.
    const TRect other = grid->CellRect(grid->FixedCols(), grid->FixedRows());
    MoveTo(grid, QPoint(other.Left + 3, other.Top + 3));
    EXPECT_FALSE(grid->AttributesShown());
    EXPECT_FALSE(grid->AttributeWindow()->Visible());
    // Shown again, then freed with the grid: the window goes too.
    MoveTo(grid, QPoint(two->Right - 4, two->Bottom - 4));
    grid->TimerHandler(nullptr);
    ASSERT_TRUE(grid->AttributesShown());
    const int topLevels = QApplication::topLevelWidgets().size();
    delete form;
    Application()->ProcessMessages();
    FlushPendingFrees();
    EXPECT_LT(QApplication::topLevelWidgets().size(), topLevels);
    cube.SetActive(false);
}

} // namespace
