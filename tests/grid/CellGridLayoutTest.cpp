// The cell grid's layout: counts and fixed counts from the view's shape, the kind of every
// corner cell, the two coordinate systems, word wrap, wrapped row heights and what each view
// notification does to the layout and the scroll position.
#include "CellGridSupport.h"

#include "platform/runtime/Lists.h"

using namespace cellgridtest;

namespace {

using CellGridLayout = CellGridFixture;

TEST_F(CellGridLayout, CountsFixedCountsAndCornerKindsFollowTheViewShape) {
    struct TCase {
        const char* name;
        std::vector<String> rows, cols;
        TSubLevelNodeType lowest;
        Integer R, C, E, L, dataRows, dataCols;
        // Kinds at raw (0,0), (fixed-1, fixed-1), (last col, 0), (0, last row), (last, last),
        // (last col, C), (last col, C+1), (last col, C+2).
        std::vector<TInternalGridCellType> corners;
    };
    const std::vector<TCase> cases = {
        {"no dimensions",
         {},
         {},
         TSubLevelNodeType::ltSubFunction,
         0,
         0,
         0,
         3,
         1,
         2,
         {ctColSumLabel, ctNone, ctColSumLabel, ctData, ctData, ctColSumLabel, ctColFuncLabel,
          ctColSubFuncLabel}},
        {"columns only",
         {},
         {"year"},
         TSubLevelNodeType::ltSubFunction,
         0,
         1,
         1,
         3,
         1,
         6,
         {ctColCaption, ctNone, ctColLabel, ctNone, ctData, ctColSumLabel, ctColFuncLabel,
          ctColSubFuncLabel}},
        {"rows and columns, L = 1",
         {"region"},
         {"year"},
         TSubLevelNodeType::ltSummary,
         1,
         1,
         0,
         1,
         4,
         6,
         {ctColCaption, ctRowCaption, ctColLabel, ctRowLabel, ctData, ctColSumLabel, ctData, ctData}},
        {"rows and columns, L = 2",
         {"region"},
         {"year"},
         TSubLevelNodeType::ltFunction,
         1,
         1,
         0,
         2,
         4,
         6,
         {ctColCaption, ctRowCaption, ctColLabel, ctRowLabel, ctData, ctColSumLabel, ctColFuncLabel, ctData}},
        // Header columns count only the dimensions shown: product appears once a region opens.
        {"second row dimension not shown yet, L = 3",
         {"region", "product"},
         {"year"},
         TSubLevelNodeType::ltSubFunction,
         1,
         1,
         0,
         3,
         4,
         6,
         {ctColCaption, ctRowCaption, ctColLabel, ctRowLabel, ctData, ctColSumLabel, ctColFuncLabel,
          ctColSubFuncLabel}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Levels(c.lowest);
        Layout(c.rows, c.cols);
        ASSERT_TRUE(grid->LayoutBuilt());
        EXPECT_EQ(grid->RowDims(), c.R);
        EXPECT_EQ(grid->ColDims(), c.C);
        EXPECT_EQ(grid->ExtraCol(), c.E);
        EXPECT_EQ(grid->HeaderLevels(), c.L);
        EXPECT_EQ(grid->RowCount(), c.dataRows + c.C + c.L);
        EXPECT_EQ(grid->ColCount(), c.dataCols + c.R + c.E);
        EXPECT_EQ(grid->FixedRows(), c.C + c.L);
        EXPECT_EQ(grid->FixedCols(), c.R + c.E);
        const Integer lastCol = grid->ColCount() - 1, lastRow = grid->RowCount() - 1;
        const std::vector<std::pair<Integer, Integer>> raw = {{0, 0},
                                                              {grid->FixedCols() - 1, grid->FixedRows() - 1},
                                                              {lastCol, 0},
                                                              {0, lastRow},
                                                              {lastCol, lastRow},
                                                              {lastCol, c.C},
                                                              {lastCol, c.C + 1},
                                                              {lastCol, c.C + 2}};
        for (size_t i = 0; i < raw.size(); ++i) {
            Integer x = raw[i].first, y = raw[i].second;
            grid->RawToDataCoord(x, y);
            EXPECT_EQ(grid->WhichCoord({x, y}), c.corners[i]) << "corner " << i;
        }
    }
}

TEST_F(CellGridLayout, CoordinatesConvertBothWaysAndAPointOffTheCellsIsNowhere) {
    Layout({"region"}, {"year"});
    Integer col = 5, row = 7;
    grid->RawToDataCoord(col, row);
    EXPECT_EQ(col, 5 - 1);
    EXPECT_EQ(row, 7 - 1 - 3);
    grid->DataToRawCoord(col, row);
    EXPECT_EQ(col, 5);
    EXPECT_EQ(row, 7);
    grid->SetBounds(0, 0, 1000, 400);
    const TGridCoord off = grid->MouseToDataCoord(990, 5);
    EXPECT_EQ(off.X, -1000);
    EXPECT_EQ(off.Y, -1);
    EXPECT_EQ(grid->WhichCoord(off), ctNone);
    const TRect first = Cell(grid->FixedCols(), grid->FixedRows());
    const TGridCoord data = grid->MouseToDataCoord(first.Left + 3, first.Top + 3);
    EXPECT_EQ(data.X, 0);
    EXPECT_EQ(data.Y, 0);
}

TEST_F(CellGridLayout, InactiveViewLeavesAOneByOneGridWithoutFixedCells) {
    Layout({"region"}, {"year"});
    cube->SetActive(false);
    Application()->ProcessMessages();
    EXPECT_FALSE(grid->LayoutBuilt());
    EXPECT_EQ(grid->RowCount(), 1);
    EXPECT_EQ(grid->ColCount(), 1);
    EXPECT_EQ(grid->FixedRows(), 0);
    EXPECT_EQ(grid->FixedCols(), 0);
    EXPECT_EQ(grid->RowDims() + grid->ColDims() + grid->ExtraCol() + grid->HeaderLevels(), 0);
    // Painting an unbuilt grid fills it and nothing more.
    const QImage shot = Shot();
    EXPECT_EQ(PixelAt(shot, 10, 10), ColorToRGB(clBtnFace));
}

TEST_F(CellGridLayout, SplitString2WrapsByWordsCutsWideWordsAndStopsWhenNothingFits) {
    Layout({"region"}, {"year"});
    TCanvas& canvas = *grid->Canvas();
    canvas.Font()->SetName("Liberation Sans");
    canvas.Font()->SetSize(10);
    const Integer wWord = canvas.TextWidth("Word");
    const Integer wBoth = canvas.TextWidth("Word Word");
    const Integer wW = canvas.TextWidth("W");
    TStringList out;
    auto split = [&](const String& text, Integer width) {
        grid->SplitString2(text, width, &out);
        std::vector<String> lines;
        for (int i = 0; i < out.Count(); ++i)
            lines.push_back(out.Strings(i));
        return lines;
    };
    struct TCase {
        const char* name;
        String text;
        Integer width;
        std::vector<String> expected;
    };
    const std::vector<TCase> cases = {
        {"two words that fit together", "Word Word", wBoth + 1, {"Word Word"}},
        {"exactly the width does not fit (strict <)", "Word Word", wBoth, {"Word", "Word"}},
        {"blanks between words collapse", "Word    Word", wBoth + 1, {"Word Word"}},
        {"a wide word is cut into pieces that fit", "WWWWWW", canvas.TextWidth("WW") + 1, {"WW", "WW", "WW"}},
        {"a wide word after a line starts on its own", "Word WWWWWW", wWord + 1, {"Word", "WWWW", "WW"}},
        {"no character fits: the wrap ends", "ii WWW ii", wW, {"ii"}},
        {"empty text", "", 100, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Widths here are measured with the pieces' own widths, so compute the wide-word cut
        // from what fits rather than a fixed count where the font decides.
        if (String(c.name) == "a wide word after a line starts on its own") {
            const std::vector<String> lines = split(c.text, c.width);
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[0], "Word");
            String joined;
            for (size_t i = 1; i < lines.size(); ++i) {
                EXPECT_LT(canvas.TextWidth(lines[i]), c.width);
                joined += lines[i];
            }
            EXPECT_EQ(joined, "WWWWWW");
            continue;
        }
        EXPECT_EQ(split(c.text, c.width), c.expected);
    }
}

TEST_F(CellGridLayout, WrappedRowsAreGapPlusLinesTimesHeightAndGapMeasuredInTheLabelFont) {
    TFont labelFont;
    labelFont.SetName("Liberation Sans");
    labelFont.SetSize(14);
    grid->SetLabelFont(&labelFont);
    grid->SetColWidths(0, 60);
    // Something else in the canvas must not decide the measure.
    grid->Canvas()->Font()->SetSize(6);
    view->SetWordWrap(true);
    Layout({"region"}, {"year"});
    // The width the labels wrap to; "North" alone fits, the total too.
    TCanvas& canvas = *grid->Canvas();
    canvas.Font()->Assign(&labelFont);
    const Integer h = canvas.TextHeight("North");
    // The font outgrows the default rows: the gap is what a row of its text leaves, never less
    // than nothing, and no row is lower than one line of the font needs.
    ASSERT_GT(grid->RowHeightInUse(), grid->DefaultRowHeight());
    const Integer g = grid->LineGap(h);
    EXPECT_EQ(g, (h + 4 - h) / 2);
    for (Integer i = 0; i < view->VisibleRowNodes()->Count(); ++i) {
        auto* node = static_cast<TLabelNode*>(view->VisibleRowNodes()->GetItem(i));
        TStringList lines;
        grid->SplitString2(node->LabelText(), 60 + 1 - 4, &lines);
        const Integer expected = lines.Count() == 0
                                     ? grid->RowHeightInUse()
                                     : std::max(grid->RowHeightInUse(), g + lines.Count() * (h + g));
        EXPECT_EQ(grid->RowHeights(i + grid->FixedRows()), expected) << node->LabelText();
    }
    // A long member name wraps to more than one line.
    State("region")->SetCaption(0, "A rather long region name");
    view->BeginChange();
    view->EndChange(TGridInfoEvent::gePivot);
    Application()->ProcessMessages();
    bool tall = false;
    for (Integer r = grid->FixedRows(); r < grid->RowCount(); ++r)
        tall = tall || grid->RowHeights(r) > g + (h + g);
    EXPECT_TRUE(tall);
    // Word wrap off: every row back to the height in use.
    view->SetWordWrap(false);
    view->BeginChange();
    view->EndChange(TGridInfoEvent::gePivot);
    Application()->ProcessMessages();
    for (Integer r = grid->FixedRows(); r < grid->RowCount(); ++r)
        EXPECT_EQ(grid->RowHeights(r), grid->RowHeightInUse());
}

// With word wrap, heights belong to the rows' labels: a sort of the rows takes them along, and a
// row label column of another width wraps the labels anew. Each row is as high as its label
// needs on the width it is drawn in, and the label's last line shows.
TEST_F(CellGridLayout, WrappedHeightsFollowTheirRowsThroughSortsAndColumnWidths) {
    TFont labelFont;
    labelFont.SetName("Liberation Sans");
    labelFont.SetSize(9);
    grid->SetLabelFont(&labelFont);
    view->SetWordWrap(true);
    Layout({"region"}, {"year"});
    State("region")->SetCaption("North", "Sales Representative");
    State("region")->SetCaption("West", "Inside Sales Coordinator");
    view->BeginChange();
    view->EndChange(TGridInfoEvent::gePivot);
    Application()->ProcessMessages();
    TCanvas& canvas = *grid->Canvas();
    canvas.Font()->Assign(&labelFont);
    const Integer word = canvas.TextWidth("Representative");
    auto check = [&](const char* step) -> Integer {
        SCOPED_TRACE(step);
        const QImage shot = Shot();
        canvas.Font()->Assign(&labelFont);
        Integer tall = 0;
        for (Integer r = 0; r < view->VisibleRowNodes()->Count(); ++r) {
            TLabelNode* node = view->Row2LabelNode(r);
            // Where the label draws its text: inside its edges, 2 pixels from each side.
            const TRect text(node->Left + 2, node->Top + 3, node->Right - 2, node->Bottom - 1);
            TStringList lines;
            grid->SplitString2(node->LabelText(), text.Width(), &lines);
            EXPECT_GT(lines.Count(), 0);
            if (lines.Count() == 0) continue;
            const Integer h = canvas.TextHeight(lines.Strings(0));
            const Integer g = (grid->DefaultRowHeight() - h) / 2;
            EXPECT_EQ(grid->RowHeights(r + grid->FixedRows()), g + lines.Count() * (h + g))
                << node->LabelText();
            tall += lines.Count() > 1;
            const Integer top = text.Top + (lines.Count() - 1) * (h + g);
            Integer ink = 0;
            for (Integer y = top; y < top + h; ++y)
                for (Integer x = text.Left; x < text.Right; ++x)
                    ink += qGray(shot.pixel(x, y)) < 100;
            EXPECT_GT(ink, 0) << node->LabelText() << ": its last line";
        }
        return tall;
    };
    // A word as wide as the text's room, to the pixel, and one pixel narrower.
    for (Integer width : {word + 3, word + 4}) {
        grid->SetColWidths(0, width);
        EXPECT_EQ(check("narrow column"), 2);
    }
    State("region")->SetSortType(TDimSortType::dsNameDesc);
    Application()->ProcessMessages();
    EXPECT_EQ(check("sorted by name, descending"), 2);
    view->SetSortedColumn(0, TValueSortType::soAscending);
    Application()->ProcessMessages();
    EXPECT_EQ(check("sorted by values"), 2);
    grid->SetColWidths(0, 3 * word);
    EXPECT_EQ(check("wide column"), 0);
}

// Re-layouts that keep the scroll position, and those that only repaint.
TEST_F(CellGridLayout, ToggleKeepsTheScrollOffsetAndSortOnlyRepaints) {
    Layout({"region", "product"}, {"year"});
    grid->SetBounds(0, 0, 400, 130);
    TLabelNode* north = Node(view->RowLabelNodes(), "North");
    ASSERT_NE(north, nullptr);
    const Integer before = grid->RowCount();
    grid->SetTopRow(grid->FixedRows() + 2);
    view->DrillDown(north, false);
    Application()->ProcessMessages();
    EXPECT_GT(grid->RowCount(), before);
    EXPECT_EQ(grid->TopRow() - grid->FixedRows(), 2);

    // Without word wrap a sort event repaints without a new layout: a height set by hand
    // survives it.
    grid->SetRowHeights(grid->FixedRows(), 33);
    grid->Perform(CM_GRIDINFO, static_cast<WPARAM>(TGridInfoEvent::geRowsSort), 0);
    EXPECT_EQ(grid->RowHeights(grid->FixedRows()), 33);
    // A layout event lays out again.
    grid->Perform(CM_GRIDINFO, static_cast<WPARAM>(TGridInfoEvent::gePivot), 0);
    EXPECT_EQ(grid->RowHeights(grid->FixedRows()), grid->DefaultRowHeight());
    // Events the grid does not know are ignored.
    grid->SetRowHeights(grid->FixedRows(), 33);
    grid->Perform(CM_GRIDINFO, 0x40, 0);
    grid->Perform(CM_GRIDINFO, static_cast<WPARAM>(TGridInfoEvent::geQuarlexChanged), 0);
    EXPECT_EQ(grid->RowHeights(grid->FixedRows()), 33);
}

} // namespace
