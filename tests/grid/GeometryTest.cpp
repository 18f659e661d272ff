// Extents, layout, hit tests, rectangles, scroll positions and the errors of the grid's model.

#include <QScrollBar>

#include "GridTestSupport.h"

namespace gridtest {
namespace {

using GridGeometry = GridFixture;

// A fresh grid must report one column, one row, no fixed columns, a 100 x 20 default cell and an
// option set equal to exactly the three options shown.
TEST_F(GridGeometry, ANewGridIsOneCellOfDefaultSize) {
    EXPECT_EQ(grid->ColCount(), 1);
    EXPECT_EQ(grid->RowCount(), 1);
    EXPECT_EQ(grid->FixedCols(), 0);
    EXPECT_EQ(grid->Width(), 100);
    EXPECT_EQ(grid->Height(), 20);
    EXPECT_TRUE(grid->TabStop());
    EXPECT_TRUE((grid->Options() == TQuarlexGridOptions{qgRangeSelect, qgColSizing, qgThumbTracking}));
}

// A row count of 0 is raised to 1 rather than refused; a fixed row count equal to the row count is
// refused with the message checked below.
TEST_F(GridGeometry, CountsAndIndexesAreChecked) {
    grid->SetRowCount(5);
    grid->SetRowCount(0);
    EXPECT_EQ(grid->RowCount(), 1);
    grid->SetRowCount(5);
    try {
        grid->SetFixedRows(5);
        FAIL() << "no exception";
    } catch (const EInvalidGridOperation& e) {
        EXPECT_STREQ(e.what(), "Fixed row count must be less than row count");
    }
    EXPECT_THROW(grid->SetFixedCols(-1), EInvalidGridOperation);
    // Below 0, a read is the default size and a write raises (element 0 of the block is its count).
    grid->SetRowHeights(2, 33);
    EXPECT_EQ(grid->RowHeights(-1), 20);
    EXPECT_EQ(grid->RowHeights(2), 33);
    // Each call is out of range for 5 rows: a negative column, row index 5, a move whose source or
    // target lies outside 0..4, and a negative delete.
    for (auto call : std::vector<std::function<void()>>{
             [&] { grid->SetColWidths(-1, 10); }, [&] { grid->SetRowHeights(5, 10); },
             [&] { grid->MoveRow(-1, 2); }, [&] { grid->MoveRow(2, 5); }, [&] { grid->MoveColumn(0, -1); },
             [&] { grid->DeleteRow(-1); }})
        EXPECT_THROW(call(), EInvalidGridOperation);
    EXPECT_EQ(grid->RowCount(), 5);
    EXPECT_EQ(grid->RowHeights(2), 33);
}

// ChangeSize calls SizeChanged after resizing, and the fixture throws there; the grid must then
// return to 4 x 6 with its old extents.
TEST_F(GridGeometry, ChangeSizeThatFailsKeepsTheOldCounts) {
    grid->SetColCount(4);
    grid->SetRowCount(6);
    grid->SetColWidths(3, 70);
    grid->FailSizeChanged = true;
    EXPECT_THROW(grid->ChangeSize(9, 12), EInvalidGridOperation);
    EXPECT_EQ(grid->ColCount(), 4);
    EXPECT_EQ(grid->RowCount(), 6);
    EXPECT_EQ(grid->ColWidths(3), 70);
    // Column 8 does not exist after the rollback, and reading it gives the default width of 100
    // instead of throwing.
    EXPECT_EQ(grid->ColWidths(8), 100);
}

TEST_F(GridGeometry, DeletingMovesToTheEndAndShrinks) {
    grid->SetColCount(4);
    grid->SetColWidths(1, 11);
    grid->SetColWidths(3, 33);
    // Deleting column 1 shifts the later columns down: old column 2 (default 100) becomes 1 and
    // old column 3 (33) becomes 2, so the 11 is lost.
    grid->DeleteColumn(1);
    EXPECT_EQ(grid->ColCount(), 3);
    EXPECT_EQ(grid->ColWidths(1), 100);
    EXPECT_EQ(grid->ColWidths(2), 33);
    // With these arguments the three columns grow to five; -6 would take five columns below zero,
    // so it throws.
    grid->AdjustSize(0, 2, false);
    EXPECT_EQ(grid->ColCount(), 5);
    EXPECT_THROW(grid->AdjustSize(0, -6, false), EInvalidGridOperation);
}

// One scroll position (leftCol, topRow) together with the expected CellRect of one cell, BoxRect
// of one range, MouseCoord of one point and the visible counts.
struct GeometryCase {
    const char* name;
    Integer leftCol, topRow;
    TGridCoord cell; // CellRect
    TRect cellRect;
    TGridRect box; // BoxRect
    TRect boxRect;
    TPoint point; // MouseCoord
    TGridCoord hit;
    // Only fully shown cells count: with left column 2, columns 2..4 fit and 5 is cut off, giving
    // 3.
    Integer visibleCols, visibleRows;
};

TEST_F(GridGeometry, LayoutOfMixedExtents) {
    MixedExtents(8, 30);
    ShowForm();
    // Columns: 0 and 1 fixed (0..50, 51..101), 2 at 102..152, 3 at 153..233 (80 wide), 4 at
    // 234..284, 5 cut off at the client edge (300). Rows: fixed 0..20 and 21..41, 2 at 42, 3 at
    // 63, 4 at 84..119 (35 high), 5 at 120, 6 at 141, 7 at 162..197, 8 cut off.
    const GeometryCase cases[] = {
        {"top left",
         2,
         2,
         {3, 4},
         {153, 84, 233, 119},
         {1, 1, 3, 4},
         {51, 21, 233, 119},
         {160, 90},
         {3, 4},
         3,
         6},
        {"fixed corner", 2, 2, {0, 0}, {0, 0, 50, 20}, {0, 0, 1, 1}, {0, 0, 101, 41}, {50, 20}, {0, 0}, 3, 6},
        {"cut-off cells",
         2,
         2,
         {5, 8},
         {285, 198, 300, 200},
         {4, 7, 9, 12},
         {234, 162, 300, 200},
         {299, 199},
         {5, 8},
         3,
         6},
        // Scrolled: column 3 at 102..182, 4 at 183..233; row 4 at 42..77, row 5 at 78..98.
        {"scrolled",
         3,
         4,
         {4, 5},
         {183, 78, 233, 98},
         {0, 0, 4, 5},
         {0, 0, 233, 98},
         {183, 78},
         {4, 5},
         3,
         6},
        {"hidden cells",
         3,
         4,
         {2, 2},
         {0, 0, 0, 0},
         {2, 2, 3, 4},
         {102, 42, 182, 77},
         {101, 41},
         {1, 1},
         3,
         6},
        // At the end: rows 28 and 29 only, then no cell below them.
        {"past the last row",
         3,
         28,
         {3, 29},
         {102, 63, 182, 83},
         {3, 28, 3, 29},
         {102, 42, 182, 83},
         {110, 90},
         {-1, -1},
         3,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        grid->SetLeftCol(c.leftCol);
        grid->SetTopRow(c.topRow);
        // A cell scrolled out of view ("hidden cells", 2,2) gives an empty rectangle; a cut-off
        // cell is clipped to the client, as 5,8 becomes 285..300 by 198..200.
        EXPECT_EQ(grid->CellRect(c.cell.X, c.cell.Y), c.cellRect);
        // BoxRect covers only the visible part: in "hidden cells" the range 2..3 by 2..4 starts at
        // column 3 (102) and row 4 (42), because columns 2 and rows 2..3 are scrolled away.
        EXPECT_EQ(grid->BoxRect(c.box.Left, c.box.Top, c.box.Right, c.box.Bottom), c.boxRect);
        // A cell's right and bottom pixel still belong to it: (50, 20) hits 0,0 and (101, 41) hits
        // 1,1. A point below row 29 hits -1,-1.
        const TGridCoord hit = grid->MouseCoord(c.point.X, c.point.Y);
        EXPECT_EQ(hit.X, c.hit.X);
        EXPECT_EQ(hit.Y, c.hit.Y);
        EXPECT_EQ(grid->VisibleColCount(), c.visibleCols);
        EXPECT_EQ(grid->VisibleRowCount(), c.visibleRows);
    }
    TGridDrawInfo info;
    grid->CalcDrawInfo(info);
    // Walking back from the last cell: columns 7, 6, 5 fit into 300 - 102; rows 29..23 into 200 - 42.
    const TGridCoord maxTopLeft = grid->CalcMaxTopLeft({7, 29}, info);
    EXPECT_EQ(maxTopLeft.X, 5);
    EXPECT_EQ(maxTopLeft.Y, 23);
    // A fixed target comes back unchanged.
    EXPECT_EQ(grid->CalcMaxTopLeft({1, 0}, info).X, 1);
}

// With columns 4..7 at width 0, all of columns 2..7 fit into the 198 scrolling pixels, so the
// furthest left column is the first scrolling one, 2.
TEST_F(GridGeometry, ZeroSizeCellsAtTheEndNeitherLoopNorOverrun) {
    MixedExtents(8, 30);
    for (Integer c = 4; c < 8; ++c)
        grid->SetColWidths(c, 0);
    grid->SetScrollBars(TScrollStyle::ssBoth);
    ShowForm();
    TGridDrawInfo info;
    grid->CalcDrawInfo(info);
    EXPECT_EQ(grid->CalcMaxTopLeft({7, 29}, info).X, 2);
    // Line down, page down, bottom and line up must each end without looping or moving past column
    // 2.
    for (int code : {SB_LINEDOWN, SB_PAGEDOWN, SB_BOTTOM, SB_LINEUP})
        grid->Perform(WM_HSCROLL, MakeScrollWParam(code, 0));
    EXPECT_EQ(grid->LeftCol(), 2);
}

TEST_F(GridGeometry, ScrollBarsMapTheTopLeftOntoTheirSteps) {
    MixedExtents(8, 1000);
    grid->SetScrollBars(TScrollStyle::ssBoth);
    ShowForm();
    // With 1000 rows the vertical range is 0..127, not one step per row.
    EXPECT_EQ(grid->GetScrollInfo(SB_VERT).nMax, 127);
    TGridDrawInfo info;
    grid->CalcDrawInfo(info);
    const Integer maxTop = grid->CalcMaxTopLeft({7, 999}, info).Y;
    for (Integer top : {2, 300, maxTop}) {
        grid->SetTopRow(top);
        // The position scales the top row linearly: top 2 gives 0 and maxTop gives 127.
        EXPECT_EQ(grid->GetScrollPos(SB_VERT), MulDiv(top - 2, 127, maxTop - 2)) << top;
    }
    QScrollBar* bar = nullptr;
    // The grid's vertical QScrollBar child is found by its orientation.
    for (QScrollBar* b : WidgetOf(grid)->findChildren<QScrollBar*>())
        if (b->orientation() == Qt::Vertical) bar = b;
    ASSERT_NE(bar, nullptr);
    // Thumb tracking follows the thumb only with qgThumbTracking; its release always moves.
    for (bool tracking : {true, false}) {
        SCOPED_TRACE(tracking ? "tracking" : "not tracking");
        grid->SetOptions(tracking ? TQuarlexGridOptions{qgThumbTracking} : TQuarlexGridOptions{});
        grid->SetTopRow(2);
        bar->setSliderDown(true);
        bar->setSliderPosition(64);
        // Slider step 64 maps back to 2 + 64 x (maxTop - 2) / 127 rows.
        const Integer expected = 2 + MulDiv(64, maxTop - 2, 127);
        EXPECT_EQ(grid->TopRow(), tracking ? expected : 2);
        bar->setSliderDown(false);
        EXPECT_EQ(grid->TopRow(), expected);
    }
    // Everything fits: nothing to scroll, the range is 0..0 and the bar is hidden.
    grid->SetRowCount(4);
    EXPECT_EQ(grid->GetScrollInfo(SB_VERT).nMax, 0);
    EXPECT_EQ(grid->GetScrollPos(SB_VERT), 0);
    EXPECT_FALSE(grid->ScrollBarVisible(SB_VERT));
}

// A single column wider than the client scrolls by pixels: the range ends at 2000 minus the client
// width, and one line step is the width of "0" in the grid's font.
TEST_F(GridGeometry, OneWideColumnScrollsInPixels) {
    grid->SetBounds(10, 10, 300, 200);
    grid->SetColWidths(0, 2000);
    ShowForm();
    const Integer maxOfs = 2000 - grid->ClientWidth();
    EXPECT_EQ(grid->GetScrollInfo(SB_HORZ).nMax, maxOfs);
    grid->Perform(WM_HSCROLL, MakeScrollWParam(SB_LINEDOWN, 0));
    grid->Canvas()->SetFont(grid->Font());
    EXPECT_EQ(grid->ColOffset(), grid->Canvas()->TextWidth("0"));
    grid->Perform(WM_HSCROLL, MakeScrollWParam(SB_BOTTOM, 0));
    EXPECT_EQ(grid->ColOffset(), maxOfs);
    EXPECT_EQ(grid->GetScrollPos(SB_HORZ), maxOfs);
}

TEST_F(GridGeometry, ExtentsStreamAgainstTheAncestor) {
    grid->SetName("Grid1");
    grid->SetColCount(3);
    grid->SetRowCount(4);
    grid->SetColWidths(1, 40);
    // Streams the grid as the root component, compared against the given ancestor or against none,
    // and returns the text.
    auto write = [&](TCustomInternalGrid* ancestor) {
        TStringStream stream;
        TWriter writer(stream);
        writer.SetAncestor(ancestor);
        writer.WriteRootComponent(grid);
        return stream.DataString();
    };
    const String alone = write(nullptr);
    // With no ancestor, ColWidths lists all three columns, while RowHeights, still all at the
    // default, is left out.
    EXPECT_NE(alone.find("ColWidths = (\n    100\n    40\n    100)"), String::npos) << alone;
    EXPECT_EQ(alone.find("RowHeights"), String::npos);
    // Against an ancestor only what differs from it is written; with equal extents nothing.
    TTestGrid ancestor(nullptr);
    ancestor.SetColCount(3);
    ancestor.SetRowCount(4);
    ancestor.SetRowHeights(2, 25);
    const String derived = write(&ancestor);
    EXPECT_NE(derived.find("ColWidths"), String::npos);
    EXPECT_NE(derived.find("RowHeights"), String::npos);
    ancestor.SetColWidths(1, 40);
    grid->SetRowHeights(2, 25);
    const String same = write(&ancestor);
    EXPECT_EQ(same.find("ColWidths"), String::npos) << same;
    EXPECT_EQ(same.find("RowHeights"), String::npos);

    TTestGrid copy(nullptr);
    copy.SetColCount(3);
    copy.SetRowCount(4);
    TStringStream in(write(nullptr));
    // The copy has the same counts, so the widths and the height of row 2 read back into place.
    ReadComponentFromStream(in, &copy);
    for (Integer i = 0; i < 3; ++i)
        EXPECT_EQ(copy.ColWidths(i), grid->ColWidths(i));
    EXPECT_EQ(copy.RowHeights(2), 25);
    EXPECT_EQ(copy.RowHeights(3), 20);

    // A form with more widths than columns is refused, not written past the array.
    String tooMany = write(nullptr);
    const size_t at = tooMany.find("    100)");
    ASSERT_NE(at, String::npos);
    // The 8 is the length of "    100)". The replacement gives five widths for three columns.
    tooMany.replace(at, 8, "    100\n    7\n    8)");
    TTestGrid bad(nullptr);
    bad.SetColCount(3);
    TStringStream badIn(tooMany);
    EXPECT_ANY_THROW(ReadComponentFromStream(badIn, &bad));
    // The refused read leaves the column count at 3.
    EXPECT_EQ(bad.ColCount(), 3);
}

} // namespace
} // namespace gridtest
