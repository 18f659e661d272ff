// The canvas painter: the grid page by page on any canvas, scaled from the grid's screen.

#include <algorithm>
#include <cmath>

#include "export/kvExport.h"
#include "grid/kvGrid.h"

namespace kv {

namespace {

// Restores the canvas font on every path out of a colontitle.
class TFontKeeper {
public:
    explicit TFontKeeper(TCanvas* canvas) : FCanvas(canvas), FSaved(canvas->Font()->Data()) {}
    ~TFontKeeper() { FCanvas->Font()->SetData(FSaved); }
    TFontKeeper(const TFontKeeper&) = delete;
    TFontKeeper& operator=(const TFontKeeper&) = delete;

private:
    TCanvas* FCanvas;
    TFontData FSaved;
};

bool IsBlank(char c) {
    return c == ' ';
}

} // namespace

TQuarlexGridExportToCanvas::TQuarlexGridExportToCanvas(TComponent* AOwner) : TQuarlexGridExport(AOwner) {}

TQuarlexGridExportToCanvas::~TQuarlexGridExportToCanvas() = default;

// ================================================================ scale
Integer TQuarlexGridExportToCanvas::GetXPixels(Integer n) {
    return static_cast<Integer>(std::trunc(n * ScaleX));
}

Integer TQuarlexGridExportToCanvas::GetYPixels(Integer n) {
    return static_cast<Integer>(std::trunc(n * ScaleY));
}

Integer TQuarlexGridExportToCanvas::MMToPixelsX(Integer mm) const {
    return static_cast<Integer>(std::trunc(mm * GridPixelsPerMMX));
}

Integer TQuarlexGridExportToCanvas::MMToPixelsY(Integer mm) const {
    return static_cast<Integer>(std::trunc(mm * GridPixelsPerMMY));
}

Integer TQuarlexGridExportToCanvas::MarginPixelsY(const TkvColontitle* C) {
    return GetYPixels(MMToPixelsY(C->Margin()));
}

Integer TQuarlexGridExportToCanvas::GridHeaderRoom() {
    return GridHeader()->GetVisible() ? MarginPixelsY(GridHeader()) : 0;
}

Integer TQuarlexGridExportToCanvas::GridFooterRoom() {
    return GridFooter()->GetVisible() ? MarginPixelsY(GridFooter()) : 0;
}

Integer TQuarlexGridExportToCanvas::PageColontitleRoom(TkvColontitle* C) {
    const String text = PageColontitleText(C);
    if (text.empty()) return 0;
    TFontKeeper keep(FCanvas);
    FCanvas->Font()->Assign(C->Font());
    // Measured as ExportColontitle draws it, with its margin above and below the text.
    const TSize size =
        DrawText(PaperRect, PaperRect, true, 0, TAlignment::taCenter, CellMargin, CellMargin, text);
    return MarginPixelsY(C) + size.cy + 2 * CellMargin;
}

void TQuarlexGridExportToCanvas::CalcDeviceCaps() {
    Integer gridX = 0, gridY = 0;
    if (Grid() != nullptr) {
        gridX = Grid()->Canvas()->GetDeviceCaps(LOGPIXELSX);
        gridY = Grid()->Canvas()->GetDeviceCaps(LOGPIXELSY);
    }
    if (gridX <= 0) gridX = ScreenPixelsPerInch();
    if (gridY <= 0) gridY = ScreenPixelsPerInch();
    Integer devX = FCanvas->GetDeviceCaps(LOGPIXELSX), devY = FCanvas->GetDeviceCaps(LOGPIXELSY);
    if (devX <= 0) devX = gridX;
    if (devY <= 0) devY = gridY;
    ScaleX = Double(devX) / gridX;
    ScaleY = Double(devY) / gridY;
    LineWidth = std::max<Integer>(1, static_cast<Integer>(std::trunc((ScaleX + ScaleY) / 2)));
    // Scaled as the lines are, so that paper shows the gap between text and border the screen
    // shows; two device pixels on a printer put the text on the border.
    CellMargin = std::max<Integer>(2, static_cast<Integer>(std::trunc(ScaleX + ScaleY)));
    GridPixelsPerMMX = gridX / 25.4;
    GridPixelsPerMMY = gridY / 25.4;
    // Fonts given in points come out at the device's size whatever canvas this is.
    if (FCanvas->Font()->PixelsPerInch() != devY) FCanvas->Font()->SetPixelsPerInch(devY);
    const Integer w =
        PageWidth() >= 1 ? GetXPixels(MMToPixelsX(PageWidth())) : FCanvas->GetDeviceCaps(HORZRES);
    const Integer h =
        PageHeight() >= 1 ? GetYPixels(MMToPixelsY(PageHeight())) : FCanvas->GetDeviceCaps(VERTRES);
    PaperRect = TRect(0, 0, w, h);
}

// ================================================================ sizes
void TQuarlexGridExportToCanvas::CalcColsWidths() {
    TInternalGrid* g = Grid()->InternalGrid();
    if (ExportOptions()->PrintRowCaptions())
        for (Integer c = 0; c < ExportStructure()->FixedCols; ++c)
            ColWidths.push_back(static_cast<Integer>(std::round(g->ColWidths(c) * ScaleX)));
    for (Integer c = FirstDataCol; c <= LastDataCol; ++c)
        ColWidths.push_back(static_cast<Integer>(std::round(g->ColWidths(c) * ScaleX)));
}

void TQuarlexGridExportToCanvas::CalcRowsHeights() {
    TInternalGrid* g = Grid()->InternalGrid();
    if (ExportOptions()->PrintColCaptions())
        for (Integer r = 0; r < ExportStructure()->FixedRows; ++r)
            RowHeights.push_back(static_cast<Integer>(std::round(g->RowHeights(r) * ScaleY)));
    for (Integer r = FirstDataRow; r <= LastDataRow; ++r)
        RowHeights.push_back(static_cast<Integer>(std::round(g->RowHeights(r) * ScaleY)));
}

Integer TQuarlexGridExportToCanvas::GetPaintGridWidth() const {
    Integer w = 0;
    for (Integer v : ColWidths)
        w += v + LineWidth;
    return w;
}

Integer TQuarlexGridExportToCanvas::GetPaintGridHeight() const {
    Integer h = 0;
    for (Integer v : RowHeights)
        h += v + LineWidth;
    return h;
}

Integer TQuarlexGridExportToCanvas::CaptionRowsWidth() {
    if (!ExportOptions()->PrintRowCaptions()) return 0;
    Integer w = 0;
    for (Integer c = 0; c < ExportStructure()->FixedCols; ++c)
        w += GetColWidth(c) + LineWidth;
    return w;
}

Integer TQuarlexGridExportToCanvas::CaptionColsHeight() {
    if (!ExportOptions()->PrintColCaptions()) return 0;
    Integer h = 0;
    for (Integer r = 0; r < ExportStructure()->FixedRows; ++r)
        h += GetRowHeight(r) + LineWidth;
    return h;
}

Integer TQuarlexGridExportToCanvas::GetPageGridWidth() {
    return TQuarlexGridExport::GetPageGridWidth() + (PageLastCol - PageFirstCol + 1) * LineWidth;
}

Integer TQuarlexGridExportToCanvas::GetPageGridHeight() {
    Integer h = CaptionColsHeight();
    for (Integer r = PageFirstRow; r <= PageLastRow; ++r)
        h += GetRowHeight(r) + LineWidth;
    return h;
}

// ================================================================ spans
void TQuarlexGridExportToCanvas::ResetSpans() {
    const size_t n = static_cast<size_t>(std::max<Integer>(0, BlockLastCol - BlockFirstCol + 1));
    ColSpans.assign(n, 0);
    RowSpans.assign(n, 0);
}

Integer TQuarlexGridExportToCanvas::GetColSpan(Integer Col) const {
    return ColSpans[static_cast<size_t>(Col - BlockFirstCol)];
}

void TQuarlexGridExportToCanvas::SetColSpan(Integer Col, Integer Value) {
    ColSpans[static_cast<size_t>(Col - BlockFirstCol)] = Value;
}

Integer TQuarlexGridExportToCanvas::GetRowSpan(Integer Col) const {
    return RowSpans[static_cast<size_t>(Col - BlockFirstCol)];
}

void TQuarlexGridExportToCanvas::SetRowSpan(Integer Col, Integer Value) {
    RowSpans[static_cast<size_t>(Col - BlockFirstCol)] = Value;
}

// ================================================================ the walk
void TQuarlexGridExportToCanvas::ExportPrefix() {
    TQuarlexGridExport::ExportPrefix();
    CalcDeviceCaps();
    const TRect m = PageMargins();
    PageRect = TRect(PaperRect.Left + GetXPixels(MMToPixelsX(m.Left)),
                     PaperRect.Top + GetYPixels(MMToPixelsY(m.Top)),
                     PaperRect.Right - GetXPixels(MMToPixelsX(m.Right)),
                     PaperRect.Bottom - GetYPixels(MMToPixelsY(m.Bottom)));
    // A page header or footer taller than its margin would print across the grid: the grid starts
    // below the one and ends above the other. A margin that leaves room moves nothing.
    PageRect.Top = std::max(PageRect.Top, PaperRect.Top + PageColontitleRoom(Page()->Header()));
    if (PaperRect.Bottom > PaperRect.Top)
        PageRect.Bottom = std::min(PageRect.Bottom, PaperRect.Bottom - PageColontitleRoom(Page()->Footer()));
    CalcColsWidths();
    CalcRowsHeights();
    // A picture without a size of its own takes the grid's (a page of a size that has no room was
    // refused before anything was drawn); the grid header and footer get their room too, so no
    // row is pushed off the page by them.
    if (PageRect.Left >= PageRect.Right) PageRect.Right = PageRect.Left + GetPaintGridWidth();
    if (PageRect.Top >= PageRect.Bottom)
        PageRect.Bottom = PageRect.Top + GetPaintGridHeight() + GridHeaderRoom() + GridFooterRoom();
    DataRect = PageRect;
    DataRect.Left += CaptionRowsWidth();
    DataRect.Top += CaptionColsHeight();
}

void TQuarlexGridExportToCanvas::ExportSuffix() {
    TQuarlexGridExport::ExportSuffix();
}

void TQuarlexGridExportToCanvas::ExportPage(Integer HorzPage, Integer VertPage) {
    struct TFreeSegments {
        TQuarlexGridExportToCanvas* Self;
        ~TFreeSegments() {
            Self->BorderPoints = {};
            Self->BorderCounts = {};
        }
    } freeSegments{this};
    BorderPoints.clear();
    BorderCounts.clear();
    // Room for four borders of every cell of the page up front: on a picture of one page the
    // segments are the largest thing held beside the recording, and growing them by doubling
    // would hold two copies at once.
    const TGridExportStructure& s = *ExportStructure();
    const size_t cols = static_cast<size_t>(std::max<Integer>(0, PageLastCol - PageFirstCol + 1) + s.FixedCols),
                 rows = static_cast<size_t>(std::max<Integer>(0, PageLastRow - PageFirstRow + 1) + s.FixedRows);
    BorderCounts.reserve(4 * cols * rows + 16);
    BorderPoints.reserve(2 * (4 * cols * rows + 16));
    TQuarlexGridExport::ExportPage(HorzPage, VertPage);
    // Every border of the page in one call.
    if (!BorderCounts.empty()) FCanvas->PolyPolyline(BorderPoints, BorderCounts);
}

void TQuarlexGridExportToCanvas::ExportPageData(Integer HorzPage, Integer VertPage) {
    FCanvas->Pen()->SetWidth(LineWidth);
    FCanvas->Brush()->SetColor(clWhite);
    FCanvas->Brush()->SetStyle(TBrushStyle::bsSolid);
    TRect R = PageRect;
    // The grid header's room on the first vertical page, the footer's on the last; a single page
    // keeps both, as the page split counted with both.
    if (VertPage == 0) R.Top += GridHeaderRoom();
    if (VertPage == static_cast<Integer>(VertPages.size()) - 1) R.Bottom -= GridFooterRoom();
    DataRect = R;
    const TGridExportStructure& s = *ExportStructure();
    const bool colCaptions = ExportOptions()->PrintColCaptions(),
               rowCaptions = ExportOptions()->PrintRowCaptions();
    if (colCaptions && rowCaptions) ExportCells(R, 0, s.FixedCols - 1, 0, s.FixedRows - 1);
    if (colCaptions) {
        const Integer left = R.Left;
        R.Left += CaptionRowsWidth();
        ExportCells(R, PageFirstCol, PageLastCol, 0, s.FixedRows - 1);
        R.Left = left;
        DataRect.Top += CaptionColsHeight();
    }
    if (rowCaptions) {
        R.Top += CaptionColsHeight();
        ExportCells(R, 0, s.FixedCols - 1, PageFirstRow, PageLastRow);
        DataRect.Left += CaptionRowsWidth();
    }
    ExportCells(DataRect, PageFirstCol, PageLastCol, PageFirstRow, PageLastRow);
}

void TQuarlexGridExportToCanvas::ExportCells(const TRect& R, Integer c0, Integer c1, Integer r0, Integer r1) {
    BlockFirstCol = c0;
    BlockLastCol = c1;
    BlockFirstRow = r0;
    BlockLastRow = r1;
    ResetSpans();
    if (c1 < c0 || r1 < r0) return;
    const TGridExportStructure& s = *ExportStructure();
    CellRect.Top = CellRect.Bottom = R.Top;
    for (Integer i = r0; i <= r1 && CellRect.Top < R.Bottom; ++i) {
        CellRect.Left = CellRect.Right = R.Left;
        CellRect.Bottom = std::min(CellRect.Bottom + GetRowHeight(i) + LineWidth, R.Bottom);
        Integer start = c0, covered = 0;
        // A span cut by the page's left edge (column tail) or top edge (row tail).
        Integer tailColSpan = 0, tailColRowSpan = 0;
        Integer tailRow = i, tailRowColSpan = 0, tailRowSpan = 0;
        if (r0 < s.FixedRows && c0 > s.FixedCols) TailColSpans(start, i, tailColSpan, tailColRowSpan);
        for (Integer j = c0; j <= c1 && CellRect.Left < R.Right; ++j) {
            CellRect.Right += GetColWidth(j) + LineWidth;
            if (c0 < s.FixedCols && r0 > s.FixedRows && i == r0) {
                tailRow = i;
                TailRowSpans(j, tailRow, tailRowColSpan, tailRowSpan);
            }
            if (GetRowSpan(j) > 0) {
                covered = GetColSpan(j);
                SetRowSpan(j, GetRowSpan(j) - 1);
                if (GetRowSpan(j) < 1) SetColSpan(j, 0);
            }
            if (covered == 0) {
                const TExportNode* shape = s.GetItem(j, i);
                Integer colSpan, rowSpan;
                if (tailColSpan > 0) {
                    colSpan = tailColSpan + start - j;
                    rowSpan = tailColRowSpan;
                    shape = s.GetItem(start, i);
                } else if (tailRowSpan == 0) {
                    colSpan = shape->ColSpan;
                    rowSpan = shape->RowSpan;
                } else {
                    colSpan = tailRowColSpan;
                    rowSpan = tailRowSpan + tailRow - i;
                    shape = s.GetItem(j, tailRow);
                }
                PaintCell(j, i, shape, colSpan, rowSpan);
                tailColSpan = tailColRowSpan = tailRowColSpan = tailRowSpan = 0;
                if (rowSpan > 1) {
                    SetRowSpan(j, rowSpan - 1);
                    SetColSpan(j, colSpan);
                }
                // The columns this cell covers to its right paint nothing of their own.
                covered = std::max<Integer>(colSpan, 1);
            }
            if (covered > 0) --covered;
            CellRect.Left = CellRect.Right;
        }
        CellRect.Top = CellRect.Bottom;
    }
}

void TQuarlexGridExportToCanvas::PaintCell(Integer Col, Integer Row, const TExportNode* Shape,
                                           Integer ColSpan, Integer RowSpan) {
    ExportCell(Col, Row);
    TExportCellEventArgs& a = *CellArgs();
    const TGridExportStructure& s = *ExportStructure();
    auto clipped = [&](TRect r) {
        r.Right = std::min(r.Right, DataRect.Right);
        r.Bottom = std::min(r.Bottom, DataRect.Bottom);
        return r;
    };
    if (Shape->NodeType == enNone) {
        SetCellBorders(clipped(CellRect));
        return;
    }
    FCanvas->Font()->Assign(a.Font);
    FCanvas->Brush()->SetColor(a.Color);
    FCanvas->Brush()->SetStyle(TBrushStyle::bsSolid);
    // What the screen shows of a text that is too wide for its cell: a number whole or the cell's
    // mark, never digits cut off at one end; a caption or header shortened with an ellipsis.
    const String text = ControlsAsBlanks(a.ValueString);
    if (Shape->NodeType == enData) {
        const TRect r = clipped(CellRect);
        FCanvas->FillRect(r);
        if (!text.empty()) {
            const String shown = FittedNumberText(*FCanvas, text, r.Width() - 2 * CellMargin);
            if (!shown.empty()) DrawText(r, r, false, 0, a.Alignment, CellMargin, CellMargin, shown);
        }
        SetCellBorders(r);
        return;
    }
    TRect cell = CellRect;
    for (Integer k = 1; k < ColSpan && Col + k <= BlockLastCol; ++k)
        cell.Right += GetColWidth(Col + k) + LineWidth;
    for (Integer k = 1; k < RowSpan && Row + k <= BlockLastRow; ++k)
        cell.Bottom += GetRowHeight(Row + k) + LineWidth;
    const TRect r = clipped(cell);
    FCanvas->FillRect(r);
    if (!text.empty()) {
        const bool rowCaption = Col < s.FixedCols && Row >= s.FixedRows;
        if (Shape->NodeType != enDimLabel) {
            const String shown = FittedCaptionText(*FCanvas, text, cell.Width() - 2 * CellMargin);
            if (!shown.empty()) DrawText(cell, r, false, 0, a.Alignment, CellMargin, CellMargin, shown);
        } else if (!rowCaption || cell.Width() >= FCanvas->TextWidth(text) + 2 * CellMargin) {
            DrawText(cell, r, false, 0, a.Alignment, CellMargin, CellMargin, text);
        } else {
            WrapText(cell, r, a.Alignment, text);
        }
    }
    SetCellBorders(r);
}

// A row caption too narrow for its text: words go on lines from the top; a word too long for a
// line of its own is cut where it stops fitting.
void TQuarlexGridExportToCanvas::WrapText(const TRect& Cell, const TRect& Clip, TAlignment Align,
                                          const String& Text) {
    const Integer room = Cell.Width() - 2 * CellMargin;
    const Integer lineHeight = FCanvas->TextHeight("Gg") + CellMargin;
    std::vector<String> lines;
    String line;
    size_t at = 0;
    bool stopped = false;
    while (at < Text.size() && !stopped) {
        while (at < Text.size() && IsBlank(Text[at]))
            ++at;
        if (at >= Text.size()) break;
        size_t end = at;
        while (end < Text.size() && !IsBlank(Text[end]))
            ++end;
        String word = Text.substr(at, end - at);
        at = end;
        for (;;) {
            const String candidate = line.empty() ? word : line + " " + word;
            if (FCanvas->TextWidth(candidate) < room) {
                line = candidate;
                break;
            }
            if (!line.empty()) {
                lines.push_back(std::move(line));
                line.clear();
                continue;
            }
            // The longest prefix of whole characters that fits.
            size_t cut = 0;
            for (size_t k = 1; k <= word.size(); ++k) {
                if (k < word.size() && (static_cast<unsigned char>(word[k]) & 0xC0) == 0x80) continue;
                if (FCanvas->TextWidth(word.substr(0, k)) >= room) break;
                cut = k;
            }
            if (cut == 0) {
                stopped = true;
                break;
            }
            lines.push_back(word.substr(0, cut));
            word.erase(0, cut);
        }
    }
    if (!stopped && !line.empty()) lines.push_back(std::move(line));
    Integer top = Cell.Top;
    for (const String& l : lines) {
        if (top + lineHeight > Cell.Bottom) break;
        DrawText(TRect(Cell.Left, top, Cell.Right, top + lineHeight), Clip, false, 0, Align, CellMargin,
                 CellMargin, l);
        top += lineHeight;
    }
}

TSize TQuarlexGridExportToCanvas::DrawText(const TRect& Position, const TRect& Clip, bool CalcOnly,
                                           Integer VAlign, TAlignment HAlign, Integer MarginY,
                                           Integer MarginX, const String& Text) {
    Cardinal format = DT_NOPREFIX | DT_EXPANDTABS;
    if (HAlign == TAlignment::taRightJustify)
        format |= DT_RIGHT;
    else if (HAlign == TAlignment::taCenter)
        format |= DT_CENTER;
    auto measure = [&](TRect r) {
        // A plain line measures the same as the layout would, at a fraction of its cost.
        if (Text.find_first_of("\t\r\n") == String::npos) return FCanvas->TextExtent(Text);
        FCanvas->DrawText(Text, r, format | DT_CALCRECT);
        return TSize(r.Width(), r.Height());
    };
    TRect r(Position.Left + MarginX, Position.Top + MarginY, Position.Right - MarginX,
            Position.Bottom - MarginY);
    if (CalcOnly) return measure(r);
    TSize size;
    if (HAlign != TAlignment::taLeftJustify || VAlign != 0) size = measure(r);
    Integer x = r.Left, y = r.Top;
    if (HAlign == TAlignment::taRightJustify)
        x = r.Right - size.cx;
    else if (HAlign == TAlignment::taCenter)
        x = (r.Left + r.Right - size.cx) / 2;
    if (VAlign == 1)
        y = (r.Top + r.Bottom - size.cy) / 2;
    else if (VAlign == 2)
        y = r.Bottom - size.cy;
    // Straight to the device: the canvas would measure the text once more only to move its pen.
    const TBrushData* opaque =
        FCanvas->Brush()->Style() != TBrushStyle::bsClear ? &FCanvas->Brush()->Data() : nullptr;
    FCanvas->Handle()->TextOut(x, y, Text, FCanvas->Font()->Data(), opaque, nullptr, &Clip, false);
    return size;
}

void TQuarlexGridExportToCanvas::SetCellBorders(const TRect& R) {
    const TkvCellBorders borders = CellArgs()->Borders;
    auto segment = [&](TPoint a, TPoint b) {
        BorderPoints.push_back(a);
        BorderPoints.push_back(b);
        BorderCounts.push_back(2);
    };
    if (borders.Contains(TkvCellBorder::cbLeft)) segment({R.Left, R.Bottom}, {R.Left, R.Top});
    if (borders.Contains(TkvCellBorder::cbTop)) segment({R.Left, R.Top}, {R.Right, R.Top});
    if (borders.Contains(TkvCellBorder::cbRight)) segment({R.Right, R.Top}, {R.Right, R.Bottom});
    if (borders.Contains(TkvCellBorder::cbBottom)) segment({R.Right, R.Bottom}, {R.Left, R.Bottom});
}

void TQuarlexGridExportToCanvas::ExportColontitle(TkvColontitle* Colontitle) {
    TQuarlexGridExport::ExportColontitle(Colontitle);
    TExportCellEventArgs& a = *CellArgs();
    if (a.ValueString.empty()) return;
    TRect R = PageRect;
    Integer valign = 1;
    if (Colontitle == Page()->Header()) {
        R.Top = PaperRect.Top + MarginPixelsY(Colontitle);
        valign = 0;
    } else if (Colontitle == Page()->Footer()) {
        R.Bottom = PaperRect.Bottom - MarginPixelsY(Colontitle);
        valign = 2;
    } else {
        R.Right = std::min(R.Right, R.Left + GetPageGridWidth());
        if (Colontitle == GridHeader()) {
            R.Bottom = std::min(R.Top + MarginPixelsY(Colontitle), PageRect.Bottom);
        } else {
            R.Top = CellRect.Top;
            R.Bottom = R.Top + MarginPixelsY(Colontitle);
        }
    }
    if (R.Top >= R.Bottom) return;
    TFontKeeper keep(FCanvas);
    FCanvas->Font()->Assign(a.Font);
    FCanvas->Brush()->SetStyle(TBrushStyle::bsClear);
    // One line: the breaks between a colontitle's lines, like any control character, are blanks.
    DrawText(R, R, false, valign, a.Alignment, CellMargin, CellMargin, ControlsAsBlanks(a.ValueString));
    if (!a.Borders.Empty()) SetCellBorders(R);
}

} // namespace kv
