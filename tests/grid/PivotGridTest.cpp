// The pivot grid as its users see it: dimension buttons that follow the view, dragged with real
// mouse input between the panels, the visual settings reaching their controls, and the buttons'
// captions drawn on screen.

#include <QDir>
#include <QImage>
#include <QTimer>

#include <map>

#include "engine/CubeTestDb.h"
#include "grid/kvAggregates.h"
#include "grid/kvDimMap.h"
#include "grid/kvDimValues.h"
#include "grid/kvGrid.h"
#include "grid/kvIcons.h"
#include "platform/ui/qt/Dialogs.h"
#include "ui/UiTestSupport.h"

namespace {

using namespace kv;
using namespace uitest;
using namespace cubetest;

// Copies a view list into a vector so gtest can compare it with IdsOf; a null list gives an empty
// vector, the same as IdsOf({}) for a group that holds nothing.
std::vector<Integer> Ids(const TIntegerArray* list) {
    std::vector<Integer> out;
    if (list != nullptr)
        for (Integer i = 0; i < list->Count(); ++i)
            out.push_back((*list)[i]);
    return out;
}

// The dimension buttons of a panel from left to right (top to bottom in the rows panel).
std::vector<TDimPivotPanel*> Buttons(TPivotPanel* panel) {
    // Only children that are dimension buttons are kept, so any other control on the inner panel
    // is skipped.
    std::vector<TDimPivotPanel*> out;
    for (int i = 0; i < panel->InnerPanel()->ControlCount(); ++i)
        if (auto* b = dynamic_cast<TDimPivotPanel*>(panel->InnerPanel()->Controls(i))) out.push_back(b);
    // The child order of the inner panel is not the visual order, so the buttons are sorted by
    // Top, then by Left. This gives top to bottom in the rows panel and left to right elsewhere.
    std::sort(out.begin(), out.end(), [](TDimPivotPanel* a, TDimPivotPanel* b) {
        return a->Top() != b->Top() ? a->Top() < b->Top() : a->Left() < b->Left();
    });
    return out;
}

// The captions in visual order. Most tests compare these against the list order of the view.
std::vector<String> Captions(TPivotPanel* panel) {
    std::vector<String> out;
    for (TDimPivotPanel* b : Buttons(panel))
        out.push_back(b->Caption());
    return out;
}

// The grid as the form designer holds it.
class TDesignedGrid : public TQuarlexGrid {
public:
    using TQuarlexGrid::SetDesigning;
    using TQuarlexGrid::TQuarlexGrid;
};

// Declared ahead of its definition to carry the default for from. The three-argument calls further
// down rely on this default, because the definition itself has none.
std::pair<int, int> InkColumns(const QImage& img, int top, int bottom, int from = 0);

// A cube of region, product and year with a page dimension, and a grid bound to it.
struct PivotGridFixture : FormFixture {
    // The database that holds table t, which the cube reads through a query.
    TCubeDb db;
    // Owns the cube the fixture makes. It is released in TearDown only after the base teardown has
    // run.
    std::unique_ptr<TCustomQuarlex> cubeHolder;
    // A second pointer to the cube in cubeHolder, kept for the tests that compare against it.
    TCustomQuarlex* cube = nullptr;
    // Created with the form as its owner. The fixture never deletes it, except in the test that
    // frees a bound grid and then sets this to null.
    TDesignedGrid* grid = nullptr;
    // Maps each field name to the dimension id that the cube's FindFieldName returned for it,
    // filled once the cube is active.
    std::map<String, Integer> dim;

    // Builds twelve rows, then a grid, then binds and activates the cube. Messages are handled
    // before the ids are looked up, and the layout puts region and product in rows, year in
    // columns and p on the pages.
    void SetUp() override {
        FormFixture::SetUp();
        form->SetBounds(40, 40, 760, 420);
        db.Exec("CREATE TABLE t (region TEXT, product TEXT, year TEXT, p TEXT, v REAL)");
        const char* regions[] = {"North", "South", "West"};
        const char* products[] = {"Bolts", "Nuts"};
        const char* years[] = {"2001", "2002"};
        // The loops run region, then product, then year, so v goes from 1 to 12. North gets 1 to
        // 4, South 5 to 8, West 9 to 12. In 2001 the sums are North 1+3=4, South 5+7=12 and West
        // 9+11=20.
        double v = 1;
        for (const char* r : regions)
            for (const char* p : products)
                for (const char* y : years)
                    db.Exec("INSERT INTO t VALUES (:a, :b, :c, 'P1', :v)", {r, p, y, v++});
        cube = MakeCube();
        grid = MakeGrid(0);
        ShowForm();
        grid->SetQuarlex(cube);
        cube->SetActive(true);
        Application()->ProcessMessages();
        for (const char* f : {"region", "product", "year", "p"})
            dim[f] = cube->Dimensions()->FindFieldName(f);
        Layout(grid, {"region", "product"}, {"year"});
    }
    // Pending messages are handled while everything still exists. The cube is released after the
    // base teardown, the reverse of the order in which the cube and the form's grid were made.
    void TearDown() override {
        Application()->ProcessMessages();
        FormFixture::TearDown();
        cubeHolder.reset();
    }
    // Every dimension starts in the page group, and the layout later moves them. Ordering by rowid
    // keeps the rows in insertion order, and the progress bar is off so activation shows no extra
    // window.
    TCustomQuarlex* MakeCube() {
        cubeHolder = std::make_unique<TCustomQuarlex>(nullptr);
        TCustomQuarlex* c = cubeHolder.get();
        c->Options()->SetShowProgressBar(false);
        for (const char* f : {"region", "product", "year", "p"})
            AddDim(*c, f, TFieldType::ftString)->SetDimGroup(TDimGroup::dgPage);
        AddSum(*c, "v");
        c->SetDataSet(db.Query("select * from t order by rowid"));
        return c;
    }
    // The top lets a second grid sit below the first, as the cross-grid drag test does with 210.
    TDesignedGrid* MakeGrid(Integer top) {
        auto* g = new TDesignedGrid(form);
        g->SetParent(form);
        g->SetBounds(0, top, 740, 400);
        return g;
    }
    // Rows and columns by field name, the other dimensions on the pages, then the notification.
    void Layout(TCustomQuarlexGrid* g, const std::vector<String>& rows, const std::vector<String>& cols) {
        // BeginChange and EndChange bracket the edits so the linked controls hear one gePivot at
        // the end, not one per step.
        TGridInfo* view = g->GridInfo();
        std::vector<Integer> r, c, p;
        for (const String& n : rows)
            r.push_back(dim.at(n));
        for (const String& n : cols)
            c.push_back(dim.at(n));
        for (const char* n : {"region", "product", "year", "p"})
            if (std::find(rows.begin(), rows.end(), n) == rows.end() &&
                std::find(cols.begin(), cols.end(), n) == cols.end())
                p.push_back(dim.at(n));
        view->BeginChange();
        // Each triple refills one id list and sets the group of every dimension in it. The two
        // must agree, or a dimension's state would name a group whose list lacks it.
        for (auto [ids, group] :
             {std::pair{&r, TDimGroup::dgRow}, {&c, TDimGroup::dgCol}, {&p, TDimGroup::dgPage}}) {
            TIntegerArray* list = group == TDimGroup::dgRow   ? view->RowDimIDs()
                                  : group == TDimGroup::dgCol ? view->ColDimIDs()
                                                              : view->PageDimIDs();
            // Clearing first makes each list hold exactly the given ids, whatever it held before.
            list->Clear();
            for (Integer id : *ids) {
                view->DimState(id)->SetDimGroup(group);
                list->Add(id);
            }
        }
        // The gePivot notification is what rebuilds the buttons. Handling messages right after
        // lets the tests read the new buttons at once.
        view->EndChange(TGridInfoEvent::gePivot);
        Application()->ProcessMessages();
    }
    // Turns names into ids so they can be compared with Ids; dim.at throws on a name the fixture
    // does not know.
    std::vector<Integer> IdsOf(const std::vector<String>& names) {
        std::vector<Integer> out;
        for (const String& n : names)
            out.push_back(dim.at(n));
        return out;
    }
    // A left-button drag with real input from a client point of one control to one of another.
    void Drag(TWinControl* from, QPoint start, TWinControl* to, QPoint end) {
        Press(from, start);
        MoveTo(from, start + QPoint(3, 0));
        MoveTo(from, start + QPoint(8, 4));
        QApplication::processEvents();
        // Two moves over the target, each followed by event handling, so it sees the pointer
        // arrive and then rest at the end point before the release.
        MoveTo(to, end - QPoint(2, 0));
        MoveTo(to, end);
        QApplication::processEvents();
        Release(to, end);
        QApplication::processEvents();
    }
};

TEST_F(PivotGridFixture, ButtonsFollowTheViewInListOrder) {
    // The layout from SetUp, read back as captions in list order.
    EXPECT_EQ(Captions(grid->RowsPanel()), (std::vector<String>{"region", "product"}));
    EXPECT_EQ(Captions(grid->ColumnsPanel()), (std::vector<String>{"year"}));
    EXPECT_EQ(Captions(grid->PagesPanel()), (std::vector<String>{"p"}));
    // The panels' sizes follow the button height of the grid's font.
    EXPECT_EQ(grid->TopPanel()->Height(), grid->ButtonHeight() + 4);
    EXPECT_EQ(grid->PagesPanel()->Height(), grid->ButtonHeight() + 4);
    for (TDimPivotPanel* b : Buttons(grid->RowsPanel()))
        EXPECT_EQ(b->Height(), grid->ButtonHeight());
    for (TDimPivotPanel* b : Buttons(grid->ColumnsPanel()))
        EXPECT_EQ(b->Width(), 150);
    // The pages lie above the top panel.
    EXPECT_EQ(grid->PagesPanel()->Top(), 0);
    // The pages start at the top, and the top panel starts right below them.
    EXPECT_EQ(grid->TopPanel()->Top(), grid->PagesPanel()->Height());
    // The exporters read what the cell grid shows through the grid.
    std::unique_ptr<TGridExportStructure> shown = grid->BuildExportStructure();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->ColCount, grid->InternalGrid()->ColCount());
    EXPECT_EQ(shown->RowCount, grid->InternalGrid()->RowCount());
    EXPECT_EQ(grid->ToggleButton()->GroupIndex(), 9999);
    // The toggle button sits 2 pixels in and is 16 by 16. The click tests aim at (9, 9) inside it.
    EXPECT_EQ(grid->ToggleButton()->BoundsRect(), TRect(2, 2, 18, 18));
}

TEST_F(PivotGridFixture, ARealDragOfARowButtonOntoTheColumnsReLaysTheView) {
    ShowForm();
    // Taken before the drag so the later check can see exactly one more header row.
    const Integer fixedRows = grid->InternalGrid()->FixedRows();
    std::vector<String> moves;
    // Records id, group as a number and index for each move. One drag must give exactly one
    // record.
    grid->SetAfterMoveDim([&](TObject*, Integer id, TDimGroup g, Integer index) {
        moves.push_back(Format("%d %d %d", {id, static_cast<Integer>(g), index}));
    });
    TDimPivotPanel* product = Buttons(grid->RowsPanel())[1];
    // Product is the second row button. Dropped at x 160 on the columns panel, 160/150 is about
    // 1.07 and rounds to index 1, which puts it after year.
    Drag(product, QPoint(60, product->Height() / 2), grid->ColumnsPanel(), QPoint(160, 10));
    EXPECT_EQ(Ids(grid->GridInfo()->ColDimIDs()), IdsOf({"year", "product"}));
    EXPECT_EQ(Ids(grid->GridInfo()->RowDimIDs()), IdsOf({"region"}));
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0], Format("%d %d 1", {dim["product"], static_cast<Integer>(TDimGroup::dgCol)}));
    // The buttons come with the notification, in the new list order.
    Application()->ProcessMessages();
    EXPECT_EQ(Captions(grid->ColumnsPanel()), (std::vector<String>{"year", "product"}));
    EXPECT_EQ(Captions(grid->RowsPanel()), (std::vector<String>{"region"}));
    // The cell grid follows: the new column level shows once the years are opened.
    grid->ExpandAllNodes(grid->FindDimensionDimID(dim["year"]));
    Application()->ProcessMessages();
    // Opening the years makes the new product level under them show as one more fixed row.
    EXPECT_EQ(grid->InternalGrid()->FixedRows(), fixedRows + 1);
    for (TDimPivotPanel* b : Buttons(grid->ColumnsPanel()))
        EXPECT_TRUE(b->Enabled());
}

TEST_F(PivotGridFixture, DropPositionsRoundHalvesToEvenAndPagesTakeTheFront) {
    // The row cases are built from the button height so each lands on its rounding edge.
    const Integer bh = grid->ButtonHeight();
    struct TCase {
        TPivotPanel* panel;
        Integer x, y, index;
    };
    // With 150-pixel buttons, 225/150 = 1.5 and 375/150 = 2.5 both give 2, so halves go to the
    // even index. 74/150 gives 0 and 76/150 gives 1. In rows, bh + bh/2 + bh%2 is at least 1.5 bh,
    // giving 2, and bh + 1 gives 1. The pages give 0 even at x 600.
    for (const TCase& c : std::vector<TCase>{{grid->ColumnsPanel(), 225, 5, 2},
                                             {grid->ColumnsPanel(), 375, 5, 2},
                                             {grid->ColumnsPanel(), 74, 5, 0},
                                             {grid->ColumnsPanel(), 76, 5, 1},
                                             {grid->RowsPanel(), 5, bh + bh / 2 + (bh % 2), 2},
                                             {grid->RowsPanel(), 5, bh + 1, 1},
                                             {grid->PagesPanel(), 600, 5, 0}})
        EXPECT_EQ(c.panel->DropIndex(c.x, c.y), c.index) << c.x << "," << c.y;
}

TEST_F(PivotGridFixture, DropsOfAPageOrOntoTheSamePlaceMoveWhatTheListSays) {
    // Rows region, cols year, so the pages hold product then p in the fixed order of Layout.
    Layout(grid, {"region"}, {"year"});
    EXPECT_EQ(Ids(grid->GridInfo()->PageDimIDs()), IdsOf({"product", "p"}));
    std::vector<String> moves;
    // Records every move before it happens, so an empty list proves no move was even attempted.
    grid->SetBeforeMoveDim([&](TObject*, Integer id, TDimGroup g, Integer index, bool&) {
        moves.push_back(Format("%d>%d@%d", {id, static_cast<Integer>(g), index}));
    });
    // Drops straight through DragDrop with a drag object for the button, without mouse input, then
    // lets the notification rebuild the buttons.
    auto drop = [&](TDimPivotPanel* b, TPivotPanel* target, Integer x, Integer y) {
        TDragControlObject object(b);
        target->DragDrop(&object, x, y);
        Application()->ProcessMessages();
    };
    // Within the pages nothing moves; a row onto its own place neither.
    drop(Buttons(grid->PagesPanel())[1], grid->PagesPanel(), 10, 5);
    drop(Buttons(grid->RowsPanel())[0], grid->RowsPanel(), 5, 3);
    EXPECT_TRUE(moves.empty());
    // The second page button goes by its place in the page list, whatever its pixels say.
    drop(Buttons(grid->PagesPanel())[1], grid->RowsPanel(), 5, grid->ButtonHeight());
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(Ids(grid->GridInfo()->RowDimIDs()), IdsOf({"region", "p"}));
    EXPECT_EQ(Ids(grid->GridInfo()->PageDimIDs()), IdsOf({"product"}));
    // A column dropped on the pages goes to the front.
    drop(Buttons(grid->ColumnsPanel())[0], grid->PagesPanel(), 700, 5);
    EXPECT_EQ(Ids(grid->GridInfo()->PageDimIDs()), IdsOf({"year", "product"}));
}

TEST_F(PivotGridFixture, ADropOnAScrolledPanelLandsWhereItShows) {
    ShowForm();
    // Three column buttons of 150 pixels need 450, more than the panel has once the grid is 400
    // wide.
    Layout(grid, {"region"}, {"year", "product", "p"});
    TPivotPanel* cols = grid->ColumnsPanel();
    // Too narrow for three buttons: the scroller scrolls the buttons by 150 pixels.
    grid->SetWidth(400);
    QApplication::processEvents();
    ASSERT_GT(cols->PageScroller()->MaxPosition(), 0);
    // Unscrolled, 160/150 rounds to 1.
    EXPECT_EQ(cols->DropIndex(160, 5), 1);
    cols->PageScroller()->SetPosition(150);
    // The scroller is read back because the position it keeps may differ from the 150 asked for.
    const Integer shown = cols->PageScroller()->Position();
    ASSERT_GT(shown, 0);
    // The scroll offset is added before dividing. With 150 shown, (160+150)/150 is about 2.07,
    // which gives 2. nearbyint rounds halves to even in the default mode, like the panel.
    EXPECT_EQ(cols->DropIndex(160, 5), static_cast<Integer>(std::nearbyint((160.0 + shown) / 150)));
}

TEST_F(PivotGridFixture, ADragDisablesTheButtonsAndAnEscapeBringsThemBack) {
    ShowForm();
    TDimPivotPanel* region = Buttons(grid->RowsPanel())[0];
    // A press and two moves on the region button start a drag, and event handling lets it become
    // active.
    Press(region, QPoint(60, 8));
    MoveTo(region, QPoint(62, 8));
    MoveTo(region, QPoint(80, 30));
    QApplication::processEvents();
    ASSERT_TRUE(DragActive());
    // During a drag every panel's scroller and every button is disabled, not only those of the
    // source panel.
    for (TPivotPanel* p : {grid->RowsPanel(), grid->ColumnsPanel(), grid->PagesPanel()}) {
        EXPECT_FALSE(p->PageScroller()->Enabled());
        for (TDimPivotPanel* b : Buttons(p))
            EXPECT_FALSE(b->Enabled());
    }
    ASSERT_NE(region->GetDragImages(), nullptr);
    // The drag image is held at the button's centre.
    EXPECT_EQ(region->GetDragImages()->GetHotSpot(), TPoint(region->Width() / 2, region->Height() / 2));
    // Escape cancels the drag. The release that follows must then move nothing and enable
    // everything again.
    QTest::keyClick(WindowOf(region), Qt::Key_Escape);
    QApplication::processEvents();
    Release(region, QPoint(80, 30));
    EXPECT_FALSE(DragActive());
    for (TPivotPanel* p : {grid->RowsPanel(), grid->ColumnsPanel(), grid->PagesPanel()}) {
        EXPECT_TRUE(p->PageScroller()->Enabled());
        for (TDimPivotPanel* b : Buttons(p))
            EXPECT_TRUE(b->Enabled());
    }
    EXPECT_EQ(Ids(grid->GridInfo()->RowDimIDs()), IdsOf({"region", "product"}));
    // A press in the small zone at the right edge starts no drag.
    Press(region, QPoint(region->Width() - 10, 8));
    MoveTo(region, QPoint(region->Width() - 10, 40));
    QApplication::processEvents();
    EXPECT_FALSE(DragActive());
    Release(region, QPoint(region->Width() - 10, 40));
}

TEST_F(PivotGridFixture, AButtonDroppedOnAnotherGridMovesWithinItsOwnGrid) {
    // The first grid is cut to 200 so the second, at top 210, lies fully below it.
    grid->SetHeight(200);
    TQuarlexGrid* other = MakeGrid(210);
    other->SetHeight(200);
    other->SetQuarlex(cube);
    Application()->ProcessMessages();
    Layout(other, {"p"}, {"region"});
    ShowForm();
    TDimPivotPanel* year = Buttons(grid->ColumnsPanel())[0];
    // Year leaves the first grid's columns for the second grid's rows. A y just under two button
    // heights rounds to index 2, the end of the first grid's two rows.
    Drag(year, QPoint(60, 8), other->RowsPanel(), QPoint(20, grid->ButtonHeight() * 2 - 3));
    Application()->ProcessMessages();
    // The move happens in the year button's own grid, and the other grid's rows stay as they were.
    EXPECT_EQ(Ids(grid->GridInfo()->RowDimIDs()), IdsOf({"region", "product", "year"}));
    EXPECT_EQ(Ids(grid->GridInfo()->ColDimIDs()), IdsOf({}));
    EXPECT_EQ(Ids(other->GridInfo()->RowDimIDs()), IdsOf({"p"}));
    EXPECT_EQ(Captions(grid->RowsPanel()), (std::vector<String>{"region", "product", "year"}));
}

TEST_F(PivotGridFixture, NotificationsInsideAManipulationAreDroppedAndNotReplayed) {
    // Inside the manipulation the layout changes the lists, but its notification does not rebuild
    // the buttons.
    grid->BeginCubeManipulating();
    Layout(grid, {"year"}, {"region"});
    EXPECT_EQ(Captions(grid->RowsPanel()), (std::vector<String>{"region", "product"}));
    const Integer fixedCols = grid->InternalGrid()->FixedCols();
    // Ending the manipulation does not replay what was dropped, so both the buttons and the cell
    // grid keep their old state.
    grid->EndCubeManipulating();
    Application()->ProcessMessages();
    EXPECT_EQ(Captions(grid->RowsPanel()), (std::vector<String>{"region", "product"}));
    EXPECT_EQ(grid->InternalGrid()->FixedCols(), fixedCols);
    // The next notification brings everything up to date.
    grid->GridInfo()->NotifyLinkedControls(TGridInfoEvent::gePivot);
    Application()->ProcessMessages();
    EXPECT_EQ(Captions(grid->RowsPanel()), (std::vector<String>{"year"}));
}

TEST_F(PivotGridFixture, ASortKeepsTheButtonsButTakesANewCaption) {
    TDimPivotPanel* region = Buttons(grid->RowsPanel())[0];
    // The name holds an ampersand, which must reach the caption as it is.
    grid->GridInfo()->DimState(dim["region"])->SetDisplayName("Area & Zone");
    // A sort notification updates captions on the existing buttons instead of making new ones, so
    // the pointer stays the same.
    grid->GridInfo()->NotifyLinkedControls(TGridInfoEvent::geRowsSort);
    Application()->ProcessMessages();
    ASSERT_EQ(Buttons(grid->RowsPanel())[0], region);
    EXPECT_EQ(region->Caption(), "Area & Zone");
    grid->GridInfo()->NotifyLinkedControls(TGridInfoEvent::gePivot);
    Application()->ProcessMessages();
    EXPECT_EQ(Captions(grid->RowsPanel()), (std::vector<String>{"Area & Zone", "product"}));
}

TEST_F(PivotGridFixture, FreeingOrReplacingTheCubeClearsTheButtonsAndTheLinks) {
    TCustomQuarlex* first = cube;
    // The second cube has only region and year, with no group set, so binding it must leave
    // exactly two buttons.
    auto second = std::make_unique<TCustomQuarlex>(nullptr);
    second->Options()->SetShowProgressBar(false);
    for (const char* f : {"region", "year"})
        AddDim(*second, f, TFieldType::ftString);
    AddSum(*second, "v");
    second->SetDataSet(db.Query("select * from t"));
    second->SetActive(true);
    grid->SetQuarlex(second.get());
    Application()->ProcessMessages();
    EXPECT_EQ(grid->Quarlex(), second.get());
    // The first cube no longer speaks to the view: a change of it reaches nobody.
    first->SetActive(false);
    first->SetActive(true);
    Application()->ProcessMessages();
    EXPECT_EQ(grid->GridInfo()->Cube(), second.get());
    // A message of a cube the view is not bound to is ignored.
    grid->GridInfo()->Perform(CM_QUARLEX, static_cast<WPARAM>(TQuarlexEvent::keSourceChange),
                              reinterpret_cast<LPARAM>(first));
    Application()->ProcessMessages();
    EXPECT_EQ(grid->GridInfo()->Cube(), second.get());
    const size_t buttons = Buttons(grid->RowsPanel()).size() + Buttons(grid->ColumnsPanel()).size() +
                           Buttons(grid->PagesPanel()).size();
    EXPECT_EQ(buttons, 2u);
    // Freeing the bound cube unbinds the grid and takes away every button.
    second.reset();
    EXPECT_EQ(grid->Quarlex(), nullptr);
    EXPECT_TRUE(Buttons(grid->RowsPanel()).empty());
    EXPECT_TRUE(Buttons(grid->ColumnsPanel()).empty());
    EXPECT_TRUE(Buttons(grid->PagesPanel()).empty());
    // A grid freed while bound leaves its cube without a link to it.
    grid->SetQuarlex(first);
    Application()->ProcessMessages();
    // The grid is freed while bound to the first cube. Toggling that cube afterwards must reach no
    // grid, and grid is nulled so nothing else uses it.
    delete grid;
    grid = nullptr;
    first->SetActive(false);
    first->SetActive(true);
    Application()->ProcessMessages();
}

TEST_F(PivotGridFixture, ButtonHeightFollowsTheBoldTextHeightAndTheLineCount) {
    // The height is computed from the grid's font in bold, so the canvas is set up the same way to
    // measure h.
    TCanvas& canvas = *grid->Canvas();
    canvas.Font()->Assign(grid->Font());
    canvas.Font()->SetStyle(canvas.Font()->Style() + fsBold);
    const Integer h = canvas.TextHeight("W");
    // One line gives max(18, h) + 2. With h = 16 that is 20.
    EXPECT_EQ(grid->ButtonHeight(), std::max<Integer>(18, h) + 2);
    grid->VisualSettings()->SetDimPanelLines(3);
    // Each extra line adds h. With h = 16, three lines give 18 + 32 + 2 = 52.
    EXPECT_EQ(grid->ButtonHeight(), std::max<Integer>(18, h) + 2 * h + 2);
    EXPECT_EQ(grid->TopPanel()->Height(), grid->ButtonHeight() + 4);
    for (TDimPivotPanel* b : Buttons(grid->RowsPanel()))
        EXPECT_EQ(b->Height(), grid->ButtonHeight());
    // Zero and negative line counts are ignored, and the earlier 3 stays.
    for (Integer ignored : {0, -1}) {
        grid->VisualSettings()->SetDimPanelLines(ignored);
        EXPECT_EQ(grid->VisualSettings()->DimPanelLines(), 3);
    }
    // A larger font of the grid makes larger buttons; the dimension panel font does not.
    grid->VisualSettings()->SetDimPanelLines(1);
    const Integer oneLine = grid->ButtonHeight();
    TFont big;
    big.Assign(grid->VisualSettings()->DimPanelFont());
    big.SetSize(30);
    // The dimension panel font changes the captions' font but not the button height.
    grid->VisualSettings()->SetDimPanelFont(&big);
    EXPECT_EQ(grid->ButtonHeight(), oneLine);
    big.Assign(grid->Font());
    big.SetSize(30);
    // The grid font at size 30 raises h, and the height with it.
    grid->SetFont(&big);
    EXPECT_GT(grid->ButtonHeight(), oneLine);
    // Before its window exists a grid has the height of its creation; placed on a form it
    // takes 200 x 100 until its stored size is read.
    TQuarlexGrid fresh(nullptr);
    // An unparented grid reports these values. They are checked as they stand.
    EXPECT_EQ(fresh.ButtonHeight(), 43);
    EXPECT_EQ(fresh.TopPanel()->Top(), 1);
    fresh.SetParent(form);
    EXPECT_EQ(fresh.Width(), 200);
    EXPECT_EQ(fresh.Height(), 100);
    fresh.SetParent(nullptr);
}

TEST_F(PivotGridFixture, AtMostSixteenFunctionsAndTheBuiltInOnesStay) {
    // Eleven built-in functions. Five custom ones fill the list to sixteen, and a sixth is
    // refused.
    EXPECT_EQ(grid->FunctionDefs()->Count(), 11);
    std::vector<TFunction> defined;
    for (int i = 0; i < 5; ++i)
        defined.push_back(grid->DefineCustomFunction("Custom " + IntToStr(i)));
    EXPECT_EQ(defined.front(), TFunction::stCustom1);
    // Enum slots count from 1 while the names here count from 0, so stCustom2 holds "Custom 1".
    EXPECT_EQ(grid->Function2Str(TFunction::stCustom2), "Custom 1");
    EXPECT_EQ(ErrorOf([&] { grid->DefineCustomFunction("Seventeenth"); }), "Too many calculated functions");
    EXPECT_EQ(grid->FunctionDefs()->Count(), 16);
    // Undefining a built-in function does nothing. Only a custom one is taken away.
    grid->UndefineCustomFunction(TFunction::stSum);
    EXPECT_EQ(grid->FunctionDefs()->Count(), 16);
    grid->UndefineCustomFunction(TFunction::stCustom5);
    EXPECT_EQ(grid->FunctionDefs()->Count(), 15);
}

TEST_F(PivotGridFixture, VisualSettingsReachTheirControls) {
    TVisualSettings& s = *grid->VisualSettings();
    TInternalGrid& cells = *grid->InternalGrid();
    // The background colour reaches the cell grid, the grid and the rows panel's inner panel.
    s.SetBackgroundColor(clYellow);
    EXPECT_EQ(cells.Color(), clYellow);
    EXPECT_EQ(grid->Color(), clYellow);
    EXPECT_EQ(grid->RowsPanel()->InnerPanel()->Color(), clYellow);
    s.SetDimPanelColor(clAqua);
    EXPECT_EQ(grid->AggPanel()->Color(), clAqua);
    EXPECT_EQ(grid->ColumnsPanel()->DimPanelColor(), clAqua);
    EXPECT_EQ(Buttons(grid->RowsPanel())[0]->Color(), clAqua);
    s.SetCaptionColor(clRed);
    s.SetLabelColor(clGreen);
    s.SetLabelSumColor(clBlue);
    s.SetDataColor(clWhite);
    s.SetGridLineColor(clGray);
    EXPECT_EQ(cells.CaptionColor(), clRed);
    EXPECT_EQ(cells.LabelColor(), clGreen);
    EXPECT_EQ(cells.LabelSumColor(), clBlue);
    EXPECT_EQ(cells.DataColor(), clWhite);
    EXPECT_EQ(cells.GridLineColor(), clGray);
    TFont big;
    big.SetSize(14);
    s.SetDataFont(&big);
    EXPECT_EQ(cells.DataFont()->Size(), 14);
    s.SetDimPanelFont(&big);
    EXPECT_EQ(grid->RowsPanel()->Font()->Size(), 14);
    // A change inside the font goes out as if the font were assigned again, once.
    s.DimPanelFont()->SetSize(9);
    EXPECT_EQ(grid->PagesPanel()->Font()->Size(), 9);
    s.SetVisualStyle(vsXP);
    EXPECT_TRUE(Buttons(grid->RowsPanel())[0]->XPStyle());
    EXPECT_EQ(cells.VisualStyle(), vsXP);
    s.SetWordWrap(true);
    EXPECT_TRUE(grid->GridInfo()->WordWrap());
    s.SetLowestSubLevelNode(TSubLevelNodeType::ltSummary);
    EXPECT_EQ(grid->GridInfo()->LowestSubLevelNode(), TSubLevelNodeType::ltSummary);
    s.SetFormatNulls(true);
    s.SetShowColorHint(false);
    s.SetShowPopups(false);
    s.SetShowExtraAttributes(false);
    EXPECT_TRUE(cells.FormatNulls());
    EXPECT_FALSE(cells.ShowColorHint());
    EXPECT_FALSE(cells.ShowPopups());
    EXPECT_FALSE(cells.ShowExtraAttributes());
    // The pivot width sets both the rows panel width and each column button width. A width of 0 is
    // ignored.
    s.SetPivotWidth(120);
    EXPECT_EQ(grid->PivotWidth(), 120);
    EXPECT_EQ(grid->RowsPanel()->Width(), 120);
    EXPECT_EQ(Buttons(grid->ColumnsPanel())[0]->Width(), 120);
    s.SetPivotWidth(0);
    EXPECT_EQ(grid->PivotWidth(), 120);
    // The marked settings go out only when they change: an equal value leaves the target alone.
    cells.SetColorSchema(TkvcColorSchema::kvcHighestIsCold);
    s.SetColorSchema(TkvcColorSchema::kvcHighestIsHot);
    EXPECT_EQ(cells.ColorSchema(), TkvcColorSchema::kvcHighestIsCold);
    cells.SetFormatNulls(false);
    s.SetFormatNulls(true);
    EXPECT_FALSE(cells.FormatNulls());
    grid->GridInfo()->SetWordWrap(false);
    s.SetWordWrap(true);
    EXPECT_FALSE(grid->GridInfo()->WordWrap());
}

TEST_F(PivotGridFixture, TheToolButtonsAndThePivotPanelsShowAndHide) {
    TVisualSettings& s = *grid->VisualSettings();
    TAggPanel& tools = *grid->AggPanel();
    s.SetShowDimensionSettings(false);
    // The hidden buttons free their room: each following button moves left, with 20 pixels between
    // neighbours.
    EXPECT_EQ(tools.SummariesButton()->Left(), 3);
    EXPECT_EQ(tools.PivotStatesButton()->Left(), 23);
    s.SetShowSummarySettings(false);
    EXPECT_EQ(tools.PivotStatesButton()->Left(), 3);
    s.SetShowMoreIconsButton(false);
    EXPECT_FALSE(s.ShowMoreIconsButton());
    // ShowMoreIconsButton reads the states button's visibility, so making the button visible makes
    // the setting true.
    tools.PivotStatesButton()->SetVisible(true);
    EXPECT_TRUE(s.ShowMoreIconsButton());

    ShowForm();
    // The point (9, 9) lies inside the toggle button's 2..18 square. The first click hides all
    // three pivot bars and switches the hint.
    ClickAt(grid->InternalGrid(), QPoint(9, 9));
    QApplication::processEvents();
    EXPECT_FALSE(s.PivotVisible());
    EXPECT_FALSE(grid->RowsPanel()->Visible());
    EXPECT_FALSE(grid->TopPanel()->Visible());
    EXPECT_FALSE(grid->PagesPanel()->Visible());
    EXPECT_EQ(grid->ToggleButton()->Hint(), "Show pivot panels");
    ClickAt(grid->InternalGrid(), QPoint(9, 9));
    QApplication::processEvents();
    EXPECT_TRUE(grid->RowsPanel()->Visible());
    EXPECT_EQ(grid->ToggleButton()->Hint(), "Hide pivot panels");
    // Shown again, the pages return to the top.
    EXPECT_EQ(grid->PagesPanel()->Top(), 0);

    s.SetShowPivotControlButton(false);
    EXPECT_FALSE(grid->ToggleButton()->Visible());
    s.SetShowPivotControlButton(true);
    EXPECT_TRUE(grid->ToggleButton()->Visible());
    // In the designer the button never goes away.
    grid->SetDesigning(true, false);
    s.SetShowPivotControlButton(false);
    EXPECT_TRUE(grid->ToggleButton()->Visible());
    grid->SetDesigning(false, false);
}

TEST_F(PivotGridFixture, TheFirstLineIsCutAtTheLastBlankThatFits) {
    TCanvas& canvas = *grid->Canvas();
    // The widths are measured on the grid canvas, the one WrapFirstLine is given, so the cases
    // meet its edges exactly.
    const Integer w = canvas.TextWidth("Sales region");
    struct TCase {
        String text;
        Integer width;
        String line, rest;
    };
    // Blanks at both ends are dropped. A cut at the last blank that fits leaves the rest as the
    // next line. One pixel less than "Sales region o" forces the cut before "of". A single
    // character is kept even at width 0, and empty text gives two empty strings.
    for (const TCase& c : std::vector<TCase>{
             {"  Sales region  ", w, "Sales region", ""},
             {"Sales region of the year", w, "Sales region", "of the year"},
             {"Sales region of", w + canvas.TextWidth(" o") - 1, "Sales region", "of"},
             {"Salesregionoftheyear", w, "", ""},
             {"x", 0, "x", ""},
             {"", 10, "", ""},
         }) {
        // WrapFirstLine takes the first line out of s and leaves the rest in it.
        String s = c.text, line;
        WrapFirstLine(canvas, s, c.width, line);
        if (c.text == "Salesregionoftheyear") {
            // A word alone too wide is cut between characters, the head fitting.
            EXPECT_LE(canvas.TextWidth(line), c.width);
            EXPECT_GT(canvas.TextWidth(line + s.substr(0, 1)), c.width);
            EXPECT_EQ(line + s, c.text);
            continue;
        }
        EXPECT_EQ(line, c.line) << c.text;
        EXPECT_EQ(s, c.rest) << c.text;
    }
}

// The leftmost and rightmost columns holding text pixels (dark) in a row band of a picture.
std::pair<int, int> InkColumns(const QImage& img, int top, int bottom, int from) {
    // Each column from `from` counts as ink if any pixel in rows top to bottom-1 has a grey below
    // 80. The break moves on to the next column. When nothing is dark, both ends stay -1.
    int first = -1, last = -1;
    for (int x = from; x < img.width(); ++x)
        for (int y = top; y < bottom; ++y)
            if (qGray(img.pixel(x, y)) < 80) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    return {first, last};
}

TEST_F(PivotGridFixture, LongCaptionsAreClippedOnOneLineAndWrappedOnTwo) {
    ShowForm();
    TVisualSettings& s = *grid->VisualSettings();
    // A name far wider than the button, to force clipping on one line and wrapping on two.
    grid->GridInfo()->DimState(dim["region"])->SetDisplayName("Regions of the northern sales territory");
    grid->GridInfo()->NotifyLinkedControls(TGridInfoEvent::gePivot);
    Application()->ProcessMessages();
    TDimPivotPanel* region = Buttons(grid->RowsPanel())[0];
    region->Invalidate();
    QApplication::processEvents();
    QImage one = Grab(region);
    // Left-aligned from the text rectangle's left edge, clipped at its right edge.
    // Right of the state button.
    const auto [first, last] = InkColumns(one, 2, one.height() - 2, 19);
    EXPECT_GE(first, 19);
    EXPECT_LE(first, 21);
    // The last ink reaches to within 3 to 12 pixels of the right edge, so the text is clipped, not
    // cut short by a blank.
    EXPECT_LE(last, region->Width() - 3);
    EXPECT_GE(last, region->Width() - 12);

    s.SetDimPanelLines(2);
    // The buttons are fetched again in case the line count change rebuilt them.
    region = Buttons(grid->RowsPanel())[0];
    region->Invalidate();
    QApplication::processEvents();
    QImage two = Grab(region);
    two.save(QDir::current().filePath("pivotgrid_button_two_lines.png"));
    const Integer h = grid->ButtonHeight();
    ASSERT_EQ(two.height(), h);
    // Two lines of ink, each centred and within the button.
    const Integer firstLineBottom = std::max<Integer>(18, (h - 2) / 2);
    // The first line is searched right of the state button and the second from the left edge. The
    // second line's ink starting after x 2 and ending before the edge shows it is centred within
    // the button.
    const auto top = InkColumns(two, 1, firstLineBottom, 19);
    const auto bottom = InkColumns(two, firstLineBottom, h - 1);
    EXPECT_GT(top.first, 19);
    EXPECT_GT(bottom.first, 2);
    EXPECT_LT(bottom.second, region->Width() - 2);
}

TEST_F(PivotGridFixture, TheWholeGridRendersWithPanelsButtonsAndCells) {
    grid->VisualSettings()->SetVisualStyle(vsXP);
    ShowForm();
    grid->Invalidate();
    QApplication::processEvents();
    QImage shot = Grab(grid);
    shot.save(QDir::current().filePath("pivotgrid_whole.png"));
    // The XP face of a button is lighter at its top than at its bottom.
    TDimPivotPanel* region = Buttons(grid->RowsPanel())[0];
    QImage face = Grab(region);
    // Six pixels from the right edge is on the face, away from the caption text, so the two rows
    // compare only the face shading.
    const int x = region->Width() - 6;
    EXPECT_GT(qGray(face.pixel(x, 2)), qGray(face.pixel(x, face.height() - 3)));
}

// Rows sorted by a column's values keep that order through two swaps in the grid, and the
// grid shows them so.
TEST_F(PivotGridFixture, AValueSortOfTheRowsOutlivesTwoSwaps) {
    Layout(grid, {"region"}, {"year"});
    TGridInfo* view = grid->GridInfo();
    // Reads the first column of the exported rows below the fixed rows, in the order shown.
    auto shownRows = [&] {
        const auto s = grid->BuildExportStructure();
        std::vector<String> rows;
        for (Integer r = s->FixedRows; r < s->RowCount; ++r)
            rows.push_back(String(s->GetItem(0, r)->Text()));
        return rows;
    };
    const std::vector<String> memberOrder = {"North", "South", "West", "Total"};
    ASSERT_EQ(shownRows(), memberOrder);
    // Descending by the 2001 column: West 20, South 12, North 4. Total stays last.
    view->SetSortedColumn(Child(view->ColLabelNodes(), "2001"), TValueSortType::soDescending);
    Application()->ProcessMessages();
    const std::vector<String> sorted = {"West", "South", "North", "Total"};
    ASSERT_EQ(shownRows(), sorted);
    for (int i = 0; i < 2; ++i) {
        // Two swaps bring the layout back to region in rows and year in columns. The sort must
        // survive both.
        grid->SwapDims(dim["region"], dim["year"]);
        Application()->ProcessMessages();
    }
    EXPECT_EQ(shownRows(), sorted);
    TValueSortType type = TValueSortType::soNone;
    // GetSortedColumn reports the sort type through its argument, so type starts as soNone to show
    // it was written.
    EXPECT_EQ(view->Col2LabelNode(view->GetSortedColumn(type)), Child(view->ColLabelNodes(), "2001"));
    EXPECT_EQ(type, TValueSortType::soDescending);
    grid->Invalidate();
    QApplication::processEvents();
    Grab(grid).save(QDir::current().filePath("pivotgrid_value_sort_after_swaps.png"));
}

} // namespace

namespace {

TEST_F(PivotGridFixture, TheSavePromptKeepsATrimmedNameAndTakesBlanksAsCancel) {
    struct TCase {
        bool confirm;
        String typed;
        Integer states;
    };
    std::vector<String> saved;
    // Records each name the save reports. Only a saved state adds one.
    grid->SetOnSavePivotState([&](TObject*, const String& name) { saved.push_back(name); });
    // An unconfirmed prompt and a blank name each save nothing. "  Q1 plan " is trimmed before it
    // is stored and reported.
    for (const TCase& c :
         std::vector<TCase>{{false, "Ignored", 0}, {true, "   ", 0}, {true, "  Q1 plan ", 1}}) {
        TDialogHooks hooks;
        hooks.InputQuery = [&](const String& caption, const String& prompt, String& value) {
            EXPECT_EQ(caption, "Save pivot state");
            EXPECT_EQ(prompt, "Save current pivot state as");
            // The prompt opens empty on every click.
            EXPECT_EQ(value, "");
            value = c.typed;
            return c.confirm;
        };
        TDialogHooksScope scope(hooks);
        grid->OnSavePivotButtonClick(nullptr);
        EXPECT_EQ(grid->PivotStates()->Count(), c.states) << c.typed;
    }
    EXPECT_EQ(saved, (std::vector<String>{"Q1 plan"}));
    EXPECT_EQ(grid->CurrentStateName(), "Q1 plan");
}

// A name a state already has (in any letter case) replaces that state only when the user says
// Yes; No keeps it and brings the prompt back with the name to change.
TEST_F(PivotGridFixture, SavingUnderAnExistingStateNameAsksBeforeReplacingIt) {
    std::vector<String> answers, prompted, asked;
    std::vector<TModalResult> replies;
    TDialogHooks hooks;
    // Each prompt records the text it opened with. It answers the next queued name, or cancels
    // when none is left.
    hooks.InputQuery = [&](const String&, const String&, String& value) {
        prompted.push_back(value);
        if (answers.empty()) return false;
        value = answers.front();
        answers.erase(answers.begin());
        return true;
    };
    // Each question must offer Yes and No with No as default. It takes the next queued reply.
    hooks.MessageDlg = [&](const TMessageDlgRequest& r) {
        asked.push_back(r.Caption + "|" + r.Message);
        EXPECT_EQ(r.Buttons, (TMsgDlgButtons{mbYes, mbNo}));
        EXPECT_EQ(r.DefaultButton, mbNo);
        const TModalResult reply = replies.front();
        replies.erase(replies.begin());
        return reply;
    };
    TDialogHooksScope scope(hooks);
    // Reads a saved state's row dimensions by name. A missing name fails and gives an empty list.
    auto rowsOf = [&](const String& name) {
        const Integer i = grid->PivotStates()->FindState(name);
        EXPECT_GE(i, 0) << name;
        std::vector<String> rows;
        if (i < 0) return rows;
        const TStringArray* dims = grid->PivotStates()->Items(i)->RowDims.get();
        for (Integer k = 0; dims != nullptr && k < dims->Count(); ++k)
            rows.push_back(dims->GetItem(k));
        return rows;
    };
    const std::vector<String> first = {"region", "product"}, second = {"year"};
    // The question names the stored spelling "Alpha", whatever case was typed.
    const String question = "Save pivot state|A pivot state named \"Alpha\" already exists.\nDo you want "
                            "to replace it?";
    answers = {"Alpha"};
    grid->OnSavePivotButtonClick(nullptr);
    ASSERT_EQ(rowsOf("Alpha"), first);
    EXPECT_TRUE(asked.empty());
    Layout(grid, {"year"}, {"region"});

    // No, then another name: a new state, the first one as it was.
    answers = {"alpha", "Beta"};
    replies = {mrNo};
    grid->OnSavePivotButtonClick(nullptr);
    EXPECT_EQ(prompted, (std::vector<String>{"", "", "alpha"}));
    EXPECT_EQ(asked, (std::vector<String>{question}));
    EXPECT_EQ(grid->PivotStates()->Count(), 2);
    EXPECT_EQ(rowsOf("Alpha"), first);
    EXPECT_EQ(rowsOf("Beta"), second);
    EXPECT_EQ(grid->CurrentStateName(), "Beta");

    // No, then cancel, and a box closed without an answer: nothing changes.
    for (TModalResult reply : {mrNo, mrNone}) {
        // With blanks trimmed and case ignored, " ALPHA " still matches. After No the queue is
        // empty, so the second prompt cancels. mrNone stands for a box closed without an answer.
        answers = {" ALPHA "};
        replies = {reply};
        grid->OnSavePivotButtonClick(nullptr);
        EXPECT_EQ(grid->PivotStates()->Count(), 2);
        EXPECT_EQ(rowsOf("Alpha"), first);
        EXPECT_EQ(grid->CurrentStateName(), "Beta");
    }

    // Yes: replaced, under its stored spelling.
    asked.clear();
    answers = {"ALPHA"};
    replies = {mrYes};
    // Yes replaces the state's rows with the current ones but keeps the name "Alpha", which
    // becomes the current state name.
    grid->OnSavePivotButtonClick(nullptr);
    EXPECT_EQ(asked, (std::vector<String>{question}));
    EXPECT_EQ(grid->PivotStates()->Count(), 2);
    EXPECT_EQ(rowsOf("Alpha"), second);
    EXPECT_EQ(grid->CurrentStateName(), "Alpha");
}

} // namespace

namespace {

TEST_F(PivotGridFixture, AButtonRebuiltAwayDuringItsOwnDropGoesAfterTheDragEnds) {
    // The application lets the notification through while the drop runs: the dragged button is
    // freed by the rebuild before its drag has ended.
    grid->SetAfterMoveDim([&](TObject*, Integer, TDimGroup, Integer) { Application()->ProcessMessages(); });
    TDimPivotPanel* product = Buttons(grid->RowsPanel())[1];
    Drag(product, QPoint(60, product->Height() / 2), grid->ColumnsPanel(), QPoint(160, 10));
    Application()->ProcessMessages();
    // The freed button is only queued during the drag, and this runs the queue before the checks.
    FlushPendingFrees();
    EXPECT_EQ(Captions(grid->ColumnsPanel()), (std::vector<String>{"year", "product"}));
    for (TPivotPanel* p : {grid->RowsPanel(), grid->ColumnsPanel(), grid->PagesPanel()}) {
        // After the drag every scroller and button is enabled again, even though the source button
        // is gone.
        EXPECT_TRUE(p->PageScroller()->Enabled());
        for (TDimPivotPanel* b : Buttons(p))
            EXPECT_TRUE(b->Enabled());
    }
}

TEST_F(PivotGridFixture, CaptionsAreDrawnAsPlainText) {
    // Sets the name, refreshes the captions, and returns the span of ink right of x 20 on the
    // repainted first row button.
    auto inkWidth = [&](const String& caption) {
        grid->GridInfo()->DimState(dim["region"])->SetDisplayName(caption);
        grid->UpdateDimCaptions();
        TDimPivotPanel* b = Buttons(grid->RowsPanel())[0];
        b->Invalidate();
        QApplication::processEvents();
        const auto [first, last] = InkColumns(Grab(b), 2, b->Height() - 2, 20);
        return last - first;
    };
    // An ampersand is a character of the name, not a mnemonic marker.
    TCanvas& canvas = *grid->Canvas();
    // The ampersand's width is measured in bold. Two pixels of slack allow for the ink edges.
    canvas.Font()->SetStyle(TFontStyles{fsBold});
    EXPECT_GE(inkWidth("R&D") - inkWidth("RD"), canvas.TextWidth("&") - 2);
}

} // namespace

namespace {

// Answers the next modal dialog of the given class once it shows.
template <class TDialog> void AnswerDialog(std::function<void(TDialog&)> answer, int tries = 200) {
    // The dialog runs modally inside the click, so the check runs from a timer. answer and tries
    // are copied into the closure because it outlives this call. It checks up to tries + 1 times,
    // 5 ms apart, and fails the test when no visible dialog of the class appears.
    QTimer::singleShot(5, [answer, tries] {
        for (int i = 0; i < Screen()->FormCount(); ++i)
            if (auto* d = dynamic_cast<TDialog*>(Screen()->Forms(i)); d != nullptr && d->Visible()) {
                answer(*d);
                return;
            }
        if (tries > 0)
            AnswerDialog<TDialog>(answer, tries - 1);
        else
            ADD_FAILURE() << "no dialog shown";
    });
}

TEST_F(PivotGridFixture, TheStateButtonOpensTheMembersDialogBelowTheButton) {
    TDimPivotPanel* region = Buttons(grid->RowsPanel())[0];
    // The dialog's top-left must be 17 pixels below the button's top-left, in screen coordinates.
    const TPoint below = region->ClientToScreen(TPoint(0, 17));
    TPoint shownAt;
    // While the dialog is open the view's notifications rebuild the buttons: the one that opened
    // it goes only once the dialog has returned.
    AnswerDialog<TDimValuesFRM>([&](TDimValuesFRM& d) {
        shownAt = TPoint(d.Left(), d.Top());
        // The rebuild runs while the dialog is still open. The button that opened it must stay
        // alive until ShowModal returns.
        grid->GridInfo()->NotifyLinkedControls(TGridInfoEvent::gePivot);
        Application()->ProcessMessages();
        d.SetModalResult(mrCancel);
    });
    ClickAt(region, QPoint(region->StateButton()->Left() + 8, region->StateButton()->Top() + 8));
    QApplication::processEvents();
    EXPECT_EQ(shownAt, below);
    Application()->ProcessMessages();
    // Runs the queued frees so the rebuilt buttons are the only ones left.
    FlushPendingFrees();
    EXPECT_EQ(Captions(grid->RowsPanel()), (std::vector<String>{"region", "product"}));
}

} // namespace

namespace {

TEST_F(PivotGridFixture, ALayoutSavedWithTheGridComesBackWithItsButtons) {
    Layout(grid, {"year"}, {"region"});
    TMemoryStream saved;
    const std::vector<Byte> user = {1, 2, 3};
    // Three bytes of user data are stored with the layout where rows hold year and columns hold
    // region.
    grid->SaveToStream(saved, 1 | 2 | 4, user.data(), static_cast<Integer>(user.size()));
    Layout(grid, {"region", "product"}, {"year"});
    // Each read starts from the beginning. The user data is read on its own first, then the whole
    // layout.
    saved.SetPosition(0);
    std::vector<Byte> back;
    EXPECT_TRUE(TCustomQuarlexGrid::LoadUserDataFromStream(saved, back));
    EXPECT_EQ(back, user);
    saved.SetPosition(0);
    // Loading brings back the saved layout over the one set in between, and the buttons follow
    // once messages run.
    grid->LoadFromStream(saved);
    Application()->ProcessMessages();
    EXPECT_EQ(Captions(grid->RowsPanel()), (std::vector<String>{"year"}));
    EXPECT_EQ(Captions(grid->ColumnsPanel()), (std::vector<String>{"region"}));
}

} // namespace

namespace {

TEST_F(PivotGridFixture, TheToolButtonsOpenTheirDialogsOnlyForAnActiveCube) {
    bool shown = false;
    // Armed before the click, because the click only returns once the modal dialog closes.
    AnswerDialog<TfmAggregates>([&](TfmAggregates& d) {
        shown = true;
        d.SetModalResult(mrCancel);
    });
    TSpeedButton* button = grid->AggPanel()->SummariesButton();
    ClickAt(grid->AggPanel(), QPoint(button->Left() + 8, button->Top() + 8));
    QApplication::processEvents();
    EXPECT_TRUE(shown);
    bool mapShown = false;
    AnswerDialog<TfmDimMap>([&](TfmDimMap& d) {
        mapShown = true;
        d.SetModalResult(mrCancel);
    });
    TSpeedButton* mapButton = grid->AggPanel()->DimMapButton();
    ClickAt(grid->AggPanel(), QPoint(mapButton->Left() + 8, mapButton->Top() + 8));
    QApplication::processEvents();
    EXPECT_TRUE(mapShown);
    // The pivot states window drops down below its button without waiting.
    TSpeedButton* statesButton = grid->AggPanel()->PivotStatesButton();
    // The states window is not modal and shows without waiting, so it is looked up right after the
    // click.
    ClickAt(grid->AggPanel(), QPoint(statesButton->Left() + 5, statesButton->Top() + 8));
    QApplication::processEvents();
    TfmIcons* states = nullptr;
    for (int i = 0; i < Screen()->FormCount(); ++i)
        if (auto* f = dynamic_cast<TfmIcons*>(Screen()->Forms(i)); f != nullptr && f->Visible()) states = f;
    ASSERT_NE(states, nullptr);
    // The window's top-left is at client point (43, 21) of the tool bar, and it shares the grid's
    // view.
    EXPECT_EQ(TPoint(states->Left(), states->Top()), grid->AggPanel()->ClientToScreen(TPoint(43, 21)));
    EXPECT_EQ(states->GridInfo(), grid->GridInfo());
    // Without an active cube the buttons do nothing.
    cube->SetActive(false);
    Application()->ProcessMessages();
    // With the cube inactive, the show methods are called directly. No aggregates dialog may exist
    // afterwards.
    grid->AggPanel()->ShowAggregates(nullptr);
    grid->AggPanel()->ShowDimMap(nullptr);
    grid->AggPanel()->ShowMoreIcons(nullptr);
    for (int i = 0; i < Screen()->FormCount(); ++i)
        EXPECT_EQ(dynamic_cast<TfmAggregates*>(Screen()->Forms(i)), nullptr);
}

} // namespace
