// The cell grid's drawing, looked at as pictures: spans of expanded and collapsed labels and of
// captions, the header bands with their glyphs and the sort mark, the colour hint's scale, the
// selection and focus, data-derived text drawn exactly as it stands, and the drawing hooks. The
// layout of only the shown nodes is checked pixel by pixel against the layout of every node.
#include "CellGridSupport.h"
#include "foundation/kvResStr.h"
#include "ui/PicturesSupport.h"

#include <cmath>
#include <set>

using namespace cellgridtest;

namespace {

// What the grid draws as text, rendered the same way into a picture of the grid's size: the
// background, then the text in the font at the place the grid's aligned text puts it.
QImage ReferenceText(QSize size, const TRect& rect, const String& text, const TFont* font, TColor background,
                     TAlignment align, bool centreVertically) {
    TBitmap bitmap;
    bitmap.SetSize(size.width(), size.height());
    TCanvas& c = *bitmap.Canvas();
    c.Brush()->SetColor(background);
    c.FillRect(TRect(0, 0, size.width(), size.height()));
    c.Font()->Assign(font);
    c.Brush()->SetStyle(TBrushStyle::bsClear);
    const TSize extent = c.TextExtent(text);
    Integer x = rect.Left;
    if (align == TAlignment::taRightJustify) x = rect.Right - extent.cx;
    if (align == TAlignment::taCenter) x = (rect.Left + rect.Right - extent.cx) / 2;
    const Integer y = centreVertically ? (rect.Top + rect.Bottom - extent.cy) / 2 : rect.Top;
    c.TextRect(rect, x, y, text);
    return bitmap.Image().convertToFormat(QImage::Format_RGB32);
}

// Pixels of rect that differ between the two pictures; on a difference both pictures and the
// difference are written beside the test log.
Integer Differences(const QImage& actual, const QImage& expected, const TRect& rect, const String& name) {
    Integer count = 0;
    QImage diff(actual.size(), QImage::Format_RGB32);
    diff.fill(Qt::white);
    for (Integer y = std::max(0, rect.Top); y < std::min(rect.Bottom, actual.height()); ++y)
        for (Integer x = std::max(0, rect.Left); x < std::min(rect.Right, actual.width()); ++x)
            if (actual.pixel(x, y) != expected.pixel(x, y)) {
                ++count;
                diff.setPixel(x, y, qRgb(255, 0, 0));
            }
    if (count > 0) {
        SaveForInspection(actual, name + "_actual");
        SaveForInspection(expected, name + "_expected");
        SaveForInspection(diff, name + "_diff");
    }
    return count;
}

// Every pixel of a rectangle in one colour (a filled span without lines inside).
Integer OffColour(const QImage& image, const TRect& rect, TColor colour) {
    Integer count = 0;
    for (Integer y = rect.Top; y < rect.Bottom; ++y)
        for (Integer x = rect.Left; x < rect.Right; ++x)
            if (PixelAt(image, x, y) != ColorToRGB(colour)) ++count;
    return count;
}

struct CellGridPaint : CellGridFixture {
    TFont font;
    void SetUp() override {
        CellGridFixture::SetUp();
        font.SetName("Liberation Sans");
        font.SetSize(9);
        grid->SetCaptionFont(&font);
        grid->SetLabelFont(&font);
        grid->SetDataFont(&font);
        grid->SetLabelColor(RGB(200, 230, 200));
        grid->SetCaptionColor(RGB(230, 210, 180));
        grid->SetLabelSumColor(RGB(210, 210, 240));
        grid->SetDataColor(clWhite);
    }
    TRect NodeRect(const TLabelNode* n) { return TRect(n->Left, n->Top, n->Right, n->Bottom); }
    Integer FirstLeafRow(TLabelNode* n) {
        while (n->VisibleIndex < 0)
            n = n->Children()->Items(0);
        return n->VisibleIndex + grid->FixedRows();
    }
    Integer LastLeafRow(TLabelNode* n) {
        while (n->VisibleIndex < 0)
            n = n->Children()->Items(n->Children()->Count() - 1);
        return n->VisibleIndex + grid->FixedRows();
    }
    TRect ButtonRect(const TLabelNode* n) {
        const TGridButton* b = n->DrillButton ? n->DrillButton.get() : n->ChildrenButton.get();
        // Inside the frame a pressed or hot button gets.
        return TRect(b->Left + 1, b->Top + 1, b->Left + 14, b->Top + 14);
    }
    // The picture with a glyph of an image list drawn over it at (x, y).
    QImage WithGlyph(const QImage& shot, TCustomImageList* list, Integer x, Integer y, Integer index) {
        QImage out = shot.copy();
        QPainter p(&out);
        p.drawImage(x, y, list->ImageAt(index));
        p.end();
        return out;
    }
    QImage GlyphAt(const QImage& shot, Integer x, Integer y, Integer index) {
        return WithGlyph(shot, grid->SmallImages(), x, y, index);
    }
};

TEST_F(CellGridPaint, ExpandedLabelsSpanTheirChildrenCollapsedOnesTheHeaderAndCaptionsTheirLevels) {
    Layout({"H", "region"}, {"year"});
    view->DrillDown(Node(view->RowLabelNodes(), "X1"), true);
    Application()->ProcessMessages();
    TLabelNode* x1 = Node(view->RowLabelNodes(), "X1");
    TLabelNode* x2 = Node(view->RowLabelNodes(), "X2");
    ASSERT_TRUE(x1->ChildrenExpanded);
    ASSERT_EQ(grid->RowDims(), 2); // two hierarchy levels of H
    const QImage shot = Shot();
    // X1: one cell over the rows of its children, no line inside (away from its edges, its
    // button and its text at the top).
    const Integer firstRow = FirstLeafRow(x1), lastRow = LastLeafRow(x1);
    const TRect top = Cell(0, firstRow), bottom = Cell(0, lastRow);
    // Its right edge is where its children's column starts.
    EXPECT_EQ(TRect(x1->Left, x1->Top, x1->Right, x1->Bottom - 1),
              TRect(top.Left, top.Top, top.Right + 1, bottom.Bottom));
    EXPECT_EQ(OffColour(shot, TRect(top.Left + 2, top.Top + 22, top.Right - 2, bottom.Bottom - 2),
                        RGB(200, 230, 200)),
              0);
    // X2 is collapsed: it spans both header columns, with no line at the column boundary.
    const Integer row = x2->VisibleIndex + grid->FixedRows();
    const TRect c0 = Cell(0, row), c1 = Cell(1, row);
    EXPECT_EQ(x2->Right, c1.Right + 1);
    EXPECT_EQ(
        OffColour(shot, TRect(c0.Right - 3, c0.Top + 2, c1.Left + 3, c0.Bottom - 2), RGB(200, 230, 200)), 0);
    // The caption of H spans its two levels in the caption band.
    const TRect caption = Cell(0, grid->FixedRows() - 1);
    const TRect caption1 = Cell(1, grid->FixedRows() - 1);
    EXPECT_EQ(OffColour(shot,
                        TRect(caption.Right - 3, caption.Top + 2, caption1.Left + 3, caption.Bottom - 2),
                        RGB(230, 210, 180)),
              0);
    // The drill glyph of X1 sits at its button.
    EXPECT_EQ(Differences(shot, GlyphAt(shot, x1->ChildrenButton->Left, x1->ChildrenButton->Top, 2),
                          ButtonRect(x1), "expanded_glyph"),
              0);
}

TEST_F(CellGridPaint, HeaderLevelsAreBandsOfRowZeroWithTheirGlyphsAndTheSortMarkOnlyOnTheSortedColumn) {
    Layout({"region"}, {"year"});
    QImage shot = Shot();
    const Integer band = grid->RowHeights(0) + grid->GridLineWidth();
    const TPointerArray* columns = view->DataColumns();
    ASSERT_EQ(grid->HeaderLevels(), 3);
    for (Integer d = 0; d < columns->Count(); ++d) {
        auto* lowest = static_cast<TSubLevelNode*>(columns->GetItem(d));
        Integer level = 2;
        for (TSubLevelNode* n = lowest; n != nullptr; n = n->Parent(), --level) {
            const TRect cell = Cell(d + grid->FixedCols(), grid->ColDims() + level);
            if (cell.IsEmpty()) continue;
            EXPECT_EQ(n->Top, cell.Top);
            EXPECT_EQ(n->Bottom - n->Top, band);
        }
    }
    // The summary glyph of the first summary cell, centred with its text.
    auto* first = static_cast<TSubLevelNode*>(columns->GetItem(0));
    TSubLevelNode* summary = first->Parent()->Parent();
    TCanvas& c = *grid->Canvas();
    c.Font()->Assign(&font);
    const Integer tw = c.TextWidth(summary->SummaryInfo->DisplayName());
    const Integer gx =
        std::max(summary->Left + 2, summary->Left + (summary->Right - summary->Left - (tw + 16 + 2)) / 2);
    EXPECT_EQ(Differences(shot, WithGlyph(shot, grid->LargeImages(), gx, summary->Top + 2, 9),
                          TRect(gx, summary->Top + 2, gx + 16, summary->Top + 18), "summary_glyph"),
              0);
    // The sort mark: only on the sub-function cell of the sorted column.
    view->SetSortedColumn(2, TValueSortType::soAscending);
    Application()->ProcessMessages();
    shot = Shot();
    for (Integer d = 0; d < view->DataColumns()->Count(); ++d) {
        auto* n = static_cast<TSubLevelNode*>(view->DataColumns()->GetItem(d));
        const TRect mark(n->Right - 2 - 15 + 1, n->Bottom - 2 - 15 + 1, n->Right - 2 - 1, n->Bottom - 2 - 1);
        const Integer diff =
            Differences(shot, GlyphAt(shot, n->Right - 2 - 15, n->Bottom - 2 - 15, 5), mark, "sort_mark");
        if (d == 2)
            EXPECT_EQ(diff, 0);
        else
            EXPECT_GT(diff, 0) << "column " << d;
    }
}

TEST_F(CellGridPaint, ColourHintScaleSelectionAndFocus) {
    EXPECT_EQ(TInternalGrid::ScaleColor(0), RGB(64, 64, 191));
    EXPECT_EQ(TInternalGrid::ScaleColor(1), RGB(255, 0, 0));
    Layout({"region"}, {"year"});
    // The v column of 2001: North 1, West 8 (South has none) along the rows of that column.
    const Integer col = 2; // Total v, Total w, 2001 v
    Integer north = -1, west = -1;
    for (Integer r = 0; r < view->VisibleRowNodes()->Count(); ++r) {
        const String label = view->Row2LabelNode(r)->LabelText();
        if (label == "North") north = r;
        if (label == "West") west = r;
    }
    auto colourOf = [&](const QImage& shot, Integer dataRow) {
        const TRect r = Cell(col + grid->FixedCols(), dataRow + grid->FixedRows());
        return PixelAt(shot, r.Left + 3, r.Top + 3);
    };
    struct TCase {
        TkvcColorSchema schema;
        TColor low, high;
    };
    for (const TCase& k : {TCase{TkvcColorSchema::kvcHighestIsHot, RGB(64, 64, 191), RGB(255, 0, 0)},
                           TCase{TkvcColorSchema::kvcHighestIsCold, RGB(255, 0, 0), RGB(64, 64, 191)}}) {
        grid->SetColorSchema(k.schema);
        grid->PerformColorHint(north, col);
        ASSERT_NE(view->ColoredCells(), nullptr);
        const QImage shot = Shot();
        EXPECT_EQ(colourOf(shot, north), k.low);
        EXPECT_EQ(colourOf(shot, west), k.high);
    }
    // Bolts under North has one sibling with a value in 2001 (Nuts has none): Min = Max, pure red.
    Layout({"region", "product"}, {"year"});
    view->DrillDown(Node(view->RowLabelNodes(), "North"), false);
    Application()->ProcessMessages();
    Integer bolts = -1;
    for (Integer r = 0; r < view->VisibleRowNodes()->Count(); ++r)
        if (view->Row2LabelNode(r)->LabelText() == "Bolts") bolts = r;
    grid->PerformColorHint(bolts, col);
    const TColoredCells* colored = view->ColoredCells();
    ASSERT_NE(colored, nullptr);
    EXPECT_EQ(colored->MinValue, colored->MaxValue);
    EXPECT_EQ(colourOf(Shot(), bolts), RGB(255, 0, 0));
    grid->CancelColorHint();

    // Selected cells that are not focused in the highlight colours; the focused one in the data
    // colour with a focus rectangle.
    Layout({"region"}, {"year"});
    grid->SetSelection(
        TGridRect{grid->FixedCols(), grid->FixedRows(), grid->FixedCols() + 1, grid->FixedRows() + 1});
    grid->SetFocus();
    QApplication::processEvents();
    const QImage shot = Shot();
    ASSERT_TRUE(grid->IsActiveControl());
    const TRect sel = Cell(grid->FixedCols(), grid->FixedRows());
    EXPECT_EQ(PixelAt(shot, sel.Left + 3, sel.Top + 3), ColorToRGB(clHighlight));
    const TRect focused = Cell(grid->Col(), grid->Row());
    ASSERT_FALSE(focused == sel);
    EXPECT_EQ(PixelAt(shot, focused.Left + 3, focused.Top + 3), ColorToRGB(clWhite));
    Integer dotted = 0;
    for (Integer x = focused.Left; x < focused.Right; ++x)
        dotted += PixelAt(shot, x, focused.Top) != ColorToRGB(clWhite);
    EXPECT_GT(dotted, 0);
    EXPECT_EQ(PixelAt(shot, sel.Left + 3, sel.Top + 3), ColorToRGB(clHighlight));
}

// A selected cell's text over its background, whatever colour a hook or the colour hint gave the
// cell: the background still differs from the cell's own colour, and the text's ink (its pixel
// of highest contrast) reads on it at least as well as the desktop's selection text does.
TEST_F(CellGridPaint, SelectedCellsKeepTheirTextReadableOverEveryCellColour) {
    Layout({"region"}, {"year"});
    const TColor cream = static_cast<TColor>(0xD6F4F8), red = RGB(255, 0, 0), none = clNone;
    struct TCase {
        const char* name;
        TColor color, font; // clNone: left as the grid sets it
    };
    const TCase cases[] = {
        {"plain data cell", none, none},
        {"cream total, text as the grid sets it", cream, none},
        {"cream total, black text", cream, clBlack},
        {"cream total, red text", cream, red},
        {"red text on the selection", none, red},
        {"white text on the selection", none, clWhite},
        {"dark cell, white text", RGB(0, 0, 128), clWhite},
        {"colour hint's blue", TInternalGrid::ScaleColor(0), none},
        {"colour hint's red", TInternalGrid::ScaleColor(1), clBlack},
        {"yellow cell, white text", RGB(255, 255, 0), clWhite},
    };
    const Integer col = grid->FixedCols(), row = grid->FixedRows();
    grid->SetSelection(TGridRect{col, row, col + 1, row});
    auto* other = new TEdit(form);
    other->SetParent(form);
    other->SetBounds(0, 320, 80, 20);
    ShowForm();
    // With the focus in the grid the cell beside the current one is selected; with the focus
    // elsewhere the current one is too.
    for (bool focused : {true, false}) {
        (focused ? static_cast<TWinControl*>(grid) : other)->SetFocus();
        QApplication::processEvents();
        ASSERT_EQ(grid->IsActiveControl(), focused);
        // Focused: the selected cell that is not the current one; else the current one.
        const Integer current = grid->Col() - col;
        const Integer dataCol = focused ? 1 - current : current;
        for (const TCase& k : cases) {
            grid->OnDrawCell = [k, dataCol](TObject*, TEventArgs* a) {
                auto* d = static_cast<TDrawCellEventArgs*>(a);
                if (d->CellType != enData || d->Col != dataCol || d->Row != 0) return;
                if (k.color != clNone) d->Color = k.color;
                if (k.font != clNone) d->Font->SetColor(k.font);
            };
            const QImage shot = Shot();
            const TRect r = Cell(col + dataCol, row);
            const TColor back = PixelAt(shot, r.Left + 2, r.Top + 2);
            if (k.color == clNone)
                EXPECT_EQ(back, ColorToRGB(clHighlight)) << k.name;
            else
                EXPECT_NE(back, ColorToRGB(k.color)) << k.name << ": the selection shows";
            double ink = 1;
            for (Integer y = r.Top + 1; y < r.Bottom - 1; ++y)
                for (Integer x = r.Left + 1; x < r.Right - 1; ++x)
                    ink = std::max(ink, picturetest::ContrastRatio(PixelAt(shot, x, y), back));
            const double desktop =
                picturetest::ContrastRatio(ColorToRGB(clHighlightText), ColorToRGB(clHighlight));
            EXPECT_GE(ink, std::min(3.0, desktop)) << k.name;
            if (k.color != clNone) {
                EXPECT_GE(ink, 4.5) << k.name;
            }
            grid->OnDrawCell = nullptr;
        }
    }
    grid->OnDrawCell = nullptr;
}

// The colour hint's scale runs from a dark blue to a bright red: over each of its colours a
// value keeps a readable contrast, whatever colour the cell's text had (a hook's red for some
// values, as an application's rule gives it, the window's black, or white).
TEST_F(CellGridPaint, TextOverTheColourHintKeepsAReadableContrast) {
    Layout({"region"}, {"year"});
    // The total v column: North 3, South 4, West 24 along the rows, so the hint paints them blue,
    // nearly blue and red.
    const Integer col = 0;
    Integer north = -1;
    for (Integer r = 0; r < view->VisibleRowNodes()->Count(); ++r)
        if (view->Row2LabelNode(r)->LabelText() == "North") north = r;
    ASSERT_GE(north, 0);
    for (TColor text : {RGB(255, 0, 0), RGB(0, 0, 0), RGB(255, 255, 255)}) {
        SCOPED_TRACE(text);
        grid->OnDrawCell = [text](TObject*, TEventArgs* a) {
            auto* args = static_cast<TDrawCellEventArgs*>(a);
            if (args->CellType == enData) args->Font->SetColor(text);
        };
        grid->PerformColorHint(north, col);
        const TColoredCells* colored = view->ColoredCells();
        ASSERT_NE(colored, nullptr);
        ASSERT_EQ(colored->Count(), 3);
        const QImage shot = Shot();
        for (Integer i = 0; i < colored->Count(); ++i) {
            const Int64 key = *colored->GetItem(i);
            const Integer dataCol = static_cast<Integer>(key & 0xFFFFFFFF),
                          dataRow = static_cast<Integer>(key >> 32);
            const TRect r = Cell(dataCol + grid->FixedCols(), dataRow + grid->FixedRows());
            const TColor back = PixelAt(shot, r.Left + 2, r.Top + 2);
            Double value = 0;
            ASSERT_TRUE(view->GetDataAsDouble(dataRow, dataCol, value));
            const Double t = (value - colored->MinValue) / (colored->MaxValue - colored->MinValue);
            EXPECT_EQ(back, TInternalGrid::ScaleColor(t)) << "the hint's colour stays";
            double ink = 1;
            for (Integer y = r.Top + 1; y < r.Bottom - 1; ++y)
                for (Integer x = r.Left + 1; x < r.Right - 1; ++x)
                    ink = std::max(ink, picturetest::ContrastRatio(PixelAt(shot, x, y), back));
            EXPECT_GE(ink, 4.5) << "value " << value;
        }
        grid->CancelColorHint();
    }
    // Without the hint, or where a hook put a colour of its own in the hint's place, the hook's
    // text colour stands, even where it reads poorly.
    for (bool hint : {false, true}) {
        SCOPED_TRACE(hint ? "a hook's colour over the hint" : "no hint");
        grid->OnDrawCell = [hint](TObject*, TEventArgs* a) {
            auto* args = static_cast<TDrawCellEventArgs*>(a);
            if (args->CellType != enData) return;
            args->Font->SetColor(RGB(255, 255, 0));
            if (hint) args->Color = RGB(250, 250, 250);
        };
        if (hint) grid->PerformColorHint(north, col);
        const QImage shot = Shot();
        const TRect r = Cell(col + grid->FixedCols(), north + grid->FixedRows());
        bool yellow = false;
        for (Integer y = r.Top + 1; y < r.Bottom - 1; ++y)
            for (Integer x = r.Left + 1; x < r.Right - 1; ++x)
                yellow = yellow || PixelAt(shot, x, y) == RGB(255, 255, 0);
        EXPECT_TRUE(yellow);
    }
    grid->CancelColorHint();
    grid->OnDrawCell = nullptr;
}

// A number that does not fit its column is never shown as its last digits: at every width the
// cell shows the whole text, or the spreadsheets' mark of a value that does not fit, "#" filling
// the cell.
TEST_F(CellGridPaint, ANumberTooWideForItsColumnShowsTheMarkNeverItsLastDigits) {
    Layout({"region"}, {"year"});
    TCanvas& c = *grid->Canvas();
    c.Font()->Assign(&font);
    for (const String& value : std::vector<String>{"25649.25", "1,722"}) {
        grid->OnDrawCell = [value](TObject*, TEventArgs* a) {
            auto* args = static_cast<TDrawCellEventArgs*>(a);
            if (args->CellType == enData) args->SetValueString(value);
        };
        const Integer whole = c.TextWidth(value), hash = c.TextWidth("#");
        const Integer col = grid->FixedCols() + 1;
        for (Integer width :
             {whole + 20, whole + 4, whole + 3, whole - 6, whole / 2, 3 * hash + 4, hash + 4, 3}) {
            SCOPED_TRACE(value + " in a column " + std::to_string(width) + " wide");
            grid->SetColWidths(col, width);
            const QImage shot = Shot();
            const TRect cell = Cell(col, grid->FixedRows() + 1);
            const TRect area(cell.Left + 2, cell.Top, cell.Right - 2, cell.Bottom);
            String expected = value;
            if (whole > area.Width()) {
                expected.clear();
                while (c.TextWidth(expected + "#") <= area.Width())
                    expected += "#";
            }
            if (width == 3 * hash + 4) {
                EXPECT_EQ(expected, "###");
            }
            const QImage reference =
                ReferenceText(shot.size(), area, expected, &font, clWhite, TAlignment::taRightJustify, true);
            EXPECT_EQ(
                Differences(shot, reference, TRect(cell.Left, cell.Top, cell.Right, cell.Bottom), "too_wide"),
                0)
                << "shown as \"" << expected << "\"";
        }
    }
    grid->OnDrawCell = nullptr;
}

// The sorted column's header shows its whole text beside the sort mark, never under it; a
// header too narrow for its text shortens it with an ellipsis, still clear of the mark.
TEST_F(CellGridPaint, HeaderTextsKeepClearOfTheSortMarkAndShortenOnlyWhenTooNarrow) {
    Layout({"region"}, {"year"});
    view->SetSortedColumn(2, TValueSortType::soDescending);
    Application()->ProcessMessages();
    TCanvas& c = *grid->Canvas();
    c.Font()->Assign(&font);
    const String caption = LoadResString(_kvsstValue);
    auto* node = static_cast<TSubLevelNode*>(view->DataColumns()->GetItem(2));
    const Integer col = 2 + grid->FixedCols();
    // The width of the text's ink alone.
    TBitmap alone;
    alone.SetSize(300, 30);
    alone.Canvas()->Brush()->SetColor(clWhite);
    alone.Canvas()->FillRect(TRect(0, 0, 300, 30));
    alone.Canvas()->Font()->Assign(&font);
    alone.Canvas()->TextOut(10, 5, caption);
    const QImage aloneImage = alone.Image();
    auto inkColumns = [](const QImage& image, const TRect& r) {
        Integer first = -1, last = -1;
        for (Integer y = r.Top; y < r.Bottom; ++y)
            for (Integer x = r.Left; x < r.Right; ++x)
                if (qGray(image.pixel(x, y)) < 100) {
                    if (first < 0 || x < first) first = x;
                    last = std::max(last, x);
                }
        return std::pair{first, last};
    };
    const auto reference = inkColumns(aloneImage, TRect(0, 0, 300, 30));
    const Integer needed = 2 + 16 + 2 + c.TextWidth(caption) + 2 + 15 + 2;
    for (Integer width : {needed + 30, needed + 1, needed - 8, 50}) {
        SCOPED_TRACE("a column " + std::to_string(width) + " wide");
        grid->SetColWidths(col, width);
        const QImage shot = Shot();
        const TRect mark(node->Right - 2 - 15, node->Bottom - 2 - 15, node->Right - 2, node->Bottom - 2);
        // The mark itself, whole.
        EXPECT_EQ(Differences(shot, GlyphAt(shot, mark.Left, mark.Top, 4),
                              TRect(mark.Left + 1, mark.Top + 1, mark.Right - 1, mark.Bottom - 1),
                              "sort_mark"),
                  0);
        // The text: right of its glyph, left of the mark, above the cell's bottom edge.
        Integer glyph = -1;
        for (Integer x = node->Left; x + 16 <= mark.Left && glyph < 0; ++x) {
            const QImage with = WithGlyph(shot, grid->LargeImages(), x, node->Top + 2, 0);
            bool same = true;
            for (Integer y = node->Top + 2; y < node->Top + 18 && same; ++y)
                for (Integer gx = x; gx < x + 16 && same; ++gx)
                    same = with.pixel(gx, y) == shot.pixel(gx, y);
            if (same) glyph = x;
        }
        ASSERT_GE(glyph, node->Left + 2) << "the glyph shows whole";
        const auto ink = inkColumns(shot, TRect(glyph + 16, node->Top + 2, mark.Left, node->Bottom - 2));
        ASSERT_GE(ink.first, 0) << "some text shows";
        EXPECT_LT(ink.second, mark.Left - 1);
        if (width > needed) {
            EXPECT_EQ(ink.second - ink.first, reference.second - reference.first) << "the whole text";
        } else {
            EXPECT_LT(ink.second - ink.first, reference.second - reference.first) << "shortened";
        }
    }
}

// Thin lines go out together after the cells: each data cell still has its line on the right and
// at the bottom and none inside; without a line width no line is drawn.
TEST_F(CellGridPaint, DataCellLinesLieBesideEachCell) {
    Layout({"region"}, {"year"});
    const TColor line = RGB(250, 0, 0);
    grid->SetGridLineColor(line);
    const QImage shot = Shot();
    for (Integer row = grid->FixedRows(); row < grid->FixedRows() + 2; ++row)
        for (Integer col = grid->FixedCols(); col < grid->FixedCols() + 3; ++col) {
            SCOPED_TRACE(std::to_string(col) + "," + std::to_string(row));
            const TRect r = Cell(col, row);
            for (Integer y = r.Top; y <= r.Bottom; ++y)
                EXPECT_EQ(PixelAt(shot, r.Right, y), line) << y;
            for (Integer x = r.Left; x <= r.Right; ++x)
                EXPECT_EQ(PixelAt(shot, x, r.Bottom), line) << x;
            EXPECT_LT(OffColour(shot, TRect(r.Left, r.Top, r.Right, r.Bottom), clWhite),
                      r.Width() * r.Height() / 2);
            EXPECT_NE(PixelAt(shot, r.Right - 1, r.Top + 1), line);
            EXPECT_NE(PixelAt(shot, r.Left + 1, r.Bottom - 1), line);
        }
    grid->SetGridLineWidth(0);
    const QImage bare = Shot();
    const TRect r = Cell(grid->FixedCols(), grid->FixedRows());
    Integer red = 0;
    for (Integer y = 0; y < bare.height(); ++y)
        for (Integer x = r.Left; x < bare.width(); ++x)
            red += PixelAt(bare, x, y) == line;
    EXPECT_EQ(red, 0);
}

TEST_F(CellGridPaint, NamesFromDataAreDrawnAsTheyStand) {
    Layout({"region"}, {"year"});
    TDimensionState* region = State("region");
    region->SetCaption(0, "R&D");
    region->SetCaption(1, "<b>x</b>");
    view->BeginChange();
    view->EndChange(TGridInfoEvent::gePivot);
    Application()->ProcessMessages();
    const QImage shot = Shot();
    for (const String& name : {String("R&D"), String("<b>x</b>")}) {
        SCOPED_TRACE(name);
        TLabelNode* node = Node(view->RowLabelNodes(), name);
        ASSERT_NE(node, nullptr);
        // The label's text area: inside the edges, 2 + 1 from the top and 2 from the sides.
        const TRect text(node->Left + 2, node->Top + 3, node->Right - 2, node->Bottom - 1);
        const QImage expected = ReferenceText(shot.size(), text, name, &font, RGB(200, 230, 200),
                                              TAlignment::taLeftJustify, false);
        EXPECT_EQ(Differences(shot, expected, TRect(text.Left, text.Top, text.Right - 1, text.Bottom - 1),
                              "plain_text"),
                  0);
    }
}

TEST_F(CellGridPaint, HooksSeeDataCoordinatesAndAChangedValueIsShownFormatted) {
    Layout({"region"}, {"year"});
    // An empty cell: South in 2001.
    Integer south = -1;
    for (Integer r = 0; r < view->VisibleRowNodes()->Count(); ++r)
        if (view->Row2LabelNode(r)->LabelText() == "South") south = r;
    const Integer emptyCol = 2;
    Double dummy = 0;
    ASSERT_FALSE(view->GetDataAsDouble(south, emptyCol, dummy));
    auto textOf = [&](Integer dataCol, Integer dataRow, const String& text) {
        const QImage shot = Shot();
        const TRect cell = Cell(dataCol + grid->FixedCols(), dataRow + grid->FixedRows());
        const TRect area(cell.Left + 2, cell.Top, cell.Right - 2, cell.Bottom);
        const QImage expected =
            ReferenceText(shot.size(), area, text, &font, clWhite, TAlignment::taRightJustify, true);
        // Clear of the focus rectangle the current cell may carry.
        return Differences(shot, expected, TRect(area.Left, area.Top + 1, area.Right, area.Bottom - 1),
                           "cell_text");
    };
    struct TCase {
        const char* name;
        bool formatNulls;
        std::function<void()> hook;
        String shown;
    };
    const std::vector<TCase> cases = {
        {"empty, no hook", false, [] {}, ""},
        {"empty, nulls formatted", true, [] {}, "0.00"},
        // Without SetValueString the value is formatted again: an empty cell shows its zero.
        {"empty, general hook", false, [&] { grid->OnDrawCell = [](TObject*, TEventArgs*) {}; }, "0.00"},
        {"general hook changes only the value", false,
         [&] {
             grid->OnDrawCell = [&](TObject* sender, TEventArgs* a) {
                 EXPECT_EQ(sender, host);
                 auto* args = static_cast<TDrawCellEventArgs*>(a);
                 if (args->CellType == enData && args->Col == emptyCol && args->Row == south)
                     args->Value = 1234.5;
             };
         },
         "1234.50"},
        {"general hook sets the text", false,
         [&] {
             grid->OnDrawCell = [&](TObject*, TEventArgs* a) {
                 auto* args = static_cast<TDrawCellEventArgs*>(a);
                 if (args->CellType == enData) args->SetValueString("n/a");
             };
         },
         "n/a"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        grid->OnDrawCell = nullptr;
        grid->SetFormatNulls(c.formatNulls);
        c.hook();
        EXPECT_EQ(textOf(emptyCol, south, c.shown), 0);
    }
    grid->OnDrawCell = nullptr;
    grid->SetFormatNulls(false);
    // The specific data hook hears data coordinates, the first data cell as (0, 0).
    std::set<std::pair<Integer, Integer>> seen;
    grid->OnDrawDataCell = [&](TObject* sender, Integer c, Integer r, bool isNull, Double, String& text,
                               TFont*&, TColor&, TAlignment&, TGridDrawState) {
        EXPECT_EQ(sender, host);
        seen.insert({c, r});
        if (c == 0 && r == 0) text = "first";
    };
    EXPECT_EQ(textOf(0, 0, "first"), 0);
    EXPECT_TRUE(seen.count({0, 0}));
    for (auto [c, r] : seen) {
        EXPECT_GE(c, 0);
        EXPECT_GE(r, 0);
    }
    // Label and caption hooks change text and colour.
    grid->OnDrawLabelCell = [](TObject*, String& value, TFont*&, TColor& colour, TLabelNode*) {
        value = "[" + value + "]";
        colour = clYellow;
    };
    grid->OnDrawCaptionCell = [](TObject*, String& value, TFont*&, TColor& colour, TDimensionState*) {
        colour = clAqua;
    };
    const QImage shot = Shot();
    TLabelNode* north = Node(view->RowLabelNodes(), "North");
    EXPECT_EQ(PixelAt(shot, north->Right - 4, north->Bottom - 4), ColorToRGB(clYellow));
    const TRect caption = Cell(0, grid->FixedRows() - 1);
    EXPECT_EQ(PixelAt(shot, caption.Right - 3, caption.Bottom - 3), ColorToRGB(clAqua));
}

// The shown layout is what the whole layout gives for everything on screen: the same node and
// button under every pixel of the label and header cells, and the same rectangles for the
// nodes it places.
TEST_F(CellGridPaint, ShownLayoutFindsTheSameNodeAndButtonAsTheFullLayoutAtEveryPixel) {
    Layout({"H", "region"}, {"year", "product"});
    view->DrillDown(Node(view->RowLabelNodes(), "X1"), true);
    view->DrillDown(Node(view->RowLabelNodes(), "X2"), false);
    view->DrillDown(Node(view->ColLabelNodes(), "2002"), false);
    Application()->ProcessMessages();
    struct TShape {
        Integer width, height, left, top;
        bool wrap;
    };
    const std::vector<TShape> shapes = {{600, 300, 0, 0, false},
                                        {380, 190, 2, 1, false},
                                        {380, 190, 5, 3, false},
                                        {300, 160, 99, 99, false},
                                        {420, 240, 1, 2, true}};
    Integer checked = 0;
    for (const TShape& s : shapes) {
        SCOPED_TRACE(Format("%dx%d at %d,%d", {s.width, s.height, s.left, s.top}));
        view->SetWordWrap(s.wrap);
        view->BeginChange();
        view->EndChange(TGridInfoEvent::gePivot);
        Application()->ProcessMessages();
        grid->SetBounds(0, 0, s.width, s.height);
        grid->SetColWidths(1, 45);
        grid->SetLeftCol(std::min(grid->FixedCols() + s.left, grid->ColCount() - 1));
        grid->SetTopRow(std::min(grid->FixedRows() + s.top, grid->RowCount() - 1));

        // Rectangles: every node the shown layout places has the full layout's rectangle.
        grid->LayoutAllNodes();
        std::map<const void*, TRect> full;
        for (TLabelNodes* tree : {view->RowLabelNodes(), view->ColLabelNodes()})
            tree->ForEach([&](TLabelNode* n) { full[n] = TRect(n->Left, n->Top, n->Right, n->Bottom); });
        grid->LayoutShownNodes();
        for (TLabelNodes* tree : {view->RowLabelNodes(), view->ColLabelNodes()})
            tree->ForEach([&](TLabelNode* n) {
                if (n->Right < n->Left) return;
                EXPECT_EQ(TRect(n->Left, n->Top, n->Right, n->Bottom), full[n]) << n->LabelText();
            });

        grid->LayoutAllNodes();
        for (Integer y = 0; y < s.height; ++y)
            for (Integer x = 0; x < s.width; ++x) {
                const TInternalGridCellType kind = grid->WhichCoord(grid->MouseToDataCoord(x, y));
                if (kind == ctRowLabel || kind == ctColLabel) {
                    TLabelNodes* tree = kind == ctRowLabel ? view->RowLabelNodes() : view->ColLabelNodes();
                    TGridButton* expectedButton = nullptr;
                    TLabelNode* expected = tree->FindNodeXY(x, y, expectedButton);
                    TGridButton* button = nullptr;
                    TLabelNode* found = grid->FindLabelNodeAt(
                        x, y, kind == ctRowLabel ? TDimGroup::dgRow : TDimGroup::dgCol, button);
                    ASSERT_EQ(found, expected) << x << "," << y;
                    ASSERT_EQ(button, expectedButton) << x << "," << y;
                    ++checked;
                } else if (kind == ctColSumLabel || kind == ctColFuncLabel || kind == ctColSubFuncLabel) {
                    ASSERT_EQ(grid->FindSubLevelNodeAt(x, y), view->ColSubLevelNodes()->FindNodeXY(x, y))
                        << x << "," << y;
                    ++checked;
                }
            }
    }
    EXPECT_GT(checked, 10000);
}

} // namespace
