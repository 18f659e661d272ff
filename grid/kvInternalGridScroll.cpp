// Scrolling and selection: the top left, the scroll bars and their 0..127 positions, scrolling the
// window's pixels band by band, keeping a cell in view, and moving the current cell and the anchor.

#include <algorithm>

#include "foundation/kvResStr.h"
#include "grid/kvInternalGrid.h"

namespace kv {

namespace {
// The scroll bars always run over this many steps, whatever the number of cells.
constexpr Integer kScrollMax = 127;

// Reports whether the style shows the asked bar; any bar code other than SB_HORZ counts as the
// vertical one, so ssHorizontal with SB_VERT gives false.
bool HasBar(TScrollStyle style, Integer bar) {
    if (bar == SB_HORZ) return style == TScrollStyle::ssHorizontal || style == TScrollStyle::ssBoth;
    return style == TScrollStyle::ssVertical || style == TScrollStyle::ssBoth;
}

// The up to four strips in which two overlapping rectangles differ.
void DifferingStrips(const TRect& a, const TRect& b, std::vector<TRect>& out) {
    // Each differing edge gives a strip that spans the union's full height or width, so strips may
    // overlap at the corners; for a = (0,0,10,10) and b = (0,0,10,15) only the bottoms differ and
    // the one strip is (0,10,10,15).
    const Integer top = std::min(a.Top, b.Top), bottom = std::max(a.Bottom, b.Bottom);
    const Integer left = std::min(a.Left, b.Left), right = std::max(a.Right, b.Right);
    if (a.Left != b.Left) out.emplace_back(std::min(a.Left, b.Left), top, std::max(a.Left, b.Left), bottom);
    if (a.Right != b.Right)
        out.emplace_back(std::min(a.Right, b.Right), top, std::max(a.Right, b.Right), bottom);
    if (a.Top != b.Top) out.emplace_back(left, std::min(a.Top, b.Top), right, std::max(a.Top, b.Top));
    if (a.Bottom != b.Bottom)
        out.emplace_back(left, std::min(a.Bottom, b.Bottom), right, std::max(a.Bottom, b.Bottom));
}
} // namespace

// ---------------------------------------------------------------- Top left
void TCustomInternalGrid::SetCol(Integer value) {
    // An unchanged column does nothing; otherwise the move goes through FocusCell, so the anchor
    // follows, the cell is brought into view, the editor is updated and Click fires.
    if (value != FCurrent.X) FocusCell(value, FCurrent.Y, true);
}

void TCustomInternalGrid::SetRow(Integer value) {
    if (value != FCurrent.Y) FocusCell(FCurrent.X, value, true);
}

void TCustomInternalGrid::SetLeftCol(Integer value) {
    if (value != FTopLeft.X) MoveTopLeft(value, FTopLeft.Y);
}

void TCustomInternalGrid::SetTopRow(Integer value) {
    if (value != FTopLeft.Y) MoveTopLeft(FTopLeft.X, value);
}

// No range check is made here. Update paints any pending invalid areas first, so the pixels that
// TopLeftMoved scrolls are current ones.
void TCustomInternalGrid::MoveTopLeft(Integer ALeft, Integer ATop) {
    if (ALeft == FTopLeft.X && ATop == FTopLeft.Y) return;
    Update();
    const TGridCoord old = FTopLeft;
    FTopLeft = TGridCoord{ALeft, ATop};
    TopLeftMoved(old);
}

void TCustomInternalGrid::TopLeftMoved(const TGridCoord& OldTopLeft) {
    // The bar position and the draw information are both taken from the new top left, before
    // anything is scrolled.
    UpdateScrollPos();
    TGridDrawInfo info;
    CalcDrawInfo(info);
    // The pixels between the old and the new first cell; past one screenful a repaint is cheaper
    // than a scroll, so the walk never runs further than that.
    auto calcScroll = [](const TGridAxisDrawInfo& axis, Integer oldPos, Integer curPos, Integer& amount) {
        // Sums the extent plus line width of each cell between the two positions; for old 2, new
        // 4, extents 20 and 30 and line width 1 the sum is 21 + 31 = 52, negated to -52 because
        // moving forward shifts the content left or up.
        const Integer start = std::min(oldPos, curPos), stop = std::max(oldPos, curPos);
        amount = 0;
        for (Integer i = start; i < stop; ++i) {
            amount += axis.GetExtent(i) + axis.EffectiveLineWidth;
            if (amount > axis.GridBoundary - axis.FixedBoundary) return false;
        }
        if (oldPos < curPos) amount = -amount;
        return true;
    };
    Integer dx = 0, dy = 0;
    // Both axes must fit within a screenful; if the horizontal one fails the vertical one is not
    // computed at all and the whole window is repainted.
    if (calcScroll(info.Horz, OldTopLeft.X, FTopLeft.X, dx) &&
        calcScroll(info.Vert, OldTopLeft.Y, FTopLeft.Y, dy))
        ScrollDataInfo(dx, dy, info);
    else
        Invalidate();
    // Runs on both paths, so the editor follows the new layout whether the window scrolled or
    // repainted.
    TopLeftChanged();
}

void TCustomInternalGrid::TopLeftChanged() {
    if (FEditorMode && FInplaceEdit) FInplaceEdit->UpdateLoc(CellRect(FCurrent.X, FCurrent.Y));
}

void TCustomInternalGrid::ScrollData(Integer DX, Integer DY) {
    TGridDrawInfo info;
    CalcDrawInfo(info);
    ScrollDataInfo(DX, DY, info);
}

void TCustomInternalGrid::ScrollDataInfo(Integer DX, Integer DY, const TGridDrawInfo& DrawInfo) {
    // Nothing moved, so no band is scrolled.
    if (DX == 0 && DY == 0) return;
    const Integer w = ClientWidth(), h = ClientHeight();
    const Integer fixedX = DrawInfo.Horz.FixedBoundary, fixedY = DrawInfo.Vert.FixedBoundary;
    const bool rtl = UseRightToLeftReading();
    // Horizontal bands lie right of the fixed columns, or left of them when mirrored.
    auto horzBand = [&](Integer top, Integer bottom) {
        return rtl ? TRect(0, top, w - fixedX, bottom) : TRect(fixedX, top, w, bottom);
    };
    // Mirrored reading reverses the horizontal direction, while DY keeps its sign.
    const Integer dx = rtl ? -DX : DX;
    auto scroll = [this](Integer x, Integer y, const TRect& r) {
        if (!r.IsEmpty()) ScrollWindow(x, y, &r, &r);
    };
    // With one axis moving, the fixed cells along that axis scroll too: DX alone moves the full
    // height right of the fixed columns, DY alone the full width below the fixed rows.
    if (DY == 0) {
        scroll(dx, 0, horzBand(0, h));
    } else if (DX == 0) {
        scroll(0, DY, TRect(0, fixedY, w, h));
    } else {
        // With both moving, the fixed rows scroll only sideways, the fixed columns only up and
        // down, the data area both ways, and the fixed corner stays put.
        scroll(dx, 0, horzBand(0, fixedY));
        scroll(0, DY, rtl ? TRect(w - fixedX, fixedY, w, h) : TRect(0, fixedY, fixedX, h));
        scroll(dx, DY, horzBand(fixedY, h));
    }
}

// Does nothing without a window handle or when the cell is already fully shown. A cell before the
// top left becomes the new top left; a cell past the last fully shown one gets the top left at
// which it is the last shown, from CalcMaxTopLeft. FTopLeft is set directly here, not through
// MoveTopLeft.
void TCustomInternalGrid::ClampInView(const TGridCoord& Coord) {
    if (!HandleAllocated()) return;
    TGridDrawInfo info;
    CalcDrawInfo(info);
    if (Coord.X >= FTopLeft.X && Coord.X <= info.Horz.LastFullVisibleCell && Coord.Y >= FTopLeft.Y &&
        Coord.Y <= info.Vert.LastFullVisibleCell)
        return;
    const TGridCoord maxTopLeft = CalcMaxTopLeft(Coord, info);
    Update();
    const TGridCoord old = FTopLeft;
    // Fixed cells are always shown: only a scrollable coordinate moves the top left.
    if (Coord.X >= FFixedCols) {
        if (Coord.X < FTopLeft.X)
            FTopLeft.X = Coord.X;
        else if (Coord.X > info.Horz.LastFullVisibleCell)
            FTopLeft.X = maxTopLeft.X;
    }
    if (Coord.Y >= FFixedRows) {
        if (Coord.Y < FTopLeft.Y)
            FTopLeft.Y = Coord.Y;
        else if (Coord.Y > info.Vert.LastFullVisibleCell)
            FTopLeft.Y = maxTopLeft.Y;
    }
    if (!(old == FTopLeft)) TopLeftMoved(old);
}

// ---------------------------------------------------------------- Scroll bars
Integer TCustomInternalGrid::ScrollBarPos(Integer TopLeft, Integer FixedCount, Integer MaxTopLeft) const {
    // A grid whose cells all fit has nothing to scroll: the bar stays at 0 (and no division by 0).
    if (MaxTopLeft <= FixedCount) return 0;
    // For 1 fixed cell, a largest top left of 11 and a top left of 6 this is 5 × 127 / 10, which
    // is 63.5 before MulDiv's rounding.
    return MulDiv(TopLeft - FixedCount, kScrollMax, MaxTopLeft - FixedCount);
}

void TCustomInternalGrid::UpdateScrollPos() {
    // While UpdateScrollRange runs, the flag keeps this from setting positions against ranges
    // still being worked out; that method calls this itself once it is done.
    if (!HandleAllocated() || FScrollBars == TScrollStyle::ssNone || FUpdatingScrollRange) return;
    TGridDrawInfo info;
    CalcDrawInfo(info);
    const TGridCoord maxTopLeft = CalcMaxTopLeft(TGridCoord{FColCount - 1, FRowCount - 1}, info);
    if (HasBar(FScrollBars, SB_HORZ)) {
        // With a single column the bar counts pixels of that column's offset, not cells.
        if (FColCount == 1)
            SetScrollPos(SB_HORZ, FColOffset);
        else
            SetScrollPos(SB_HORZ, ScrollBarPos(FTopLeft.X, FFixedCols, maxTopLeft.X));
    }
    if (HasBar(FScrollBars, SB_VERT))
        SetScrollPos(SB_VERT, ScrollBarPos(FTopLeft.Y, FFixedRows, maxTopLeft.Y));
}

void TCustomInternalGrid::UpdateScrollRange() {
    if (FScrollBars == TScrollStyle::ssNone || !HandleAllocated() || !Showing() || FUpdatingScrollRange)
        return;
    const TScrollStyle bars = FScrollBars;
    // The guard clears the flag on any way out, including an exception.
    FUpdatingScrollRange = true;
    struct TReset {
        bool& flag;
        ~TReset() { flag = false; }
    } reset{FUpdatingScrollRange};
    const TGridCoord oldTopLeft = FTopLeft;
    // Measured as if no bar were shown; a vertical bar then takes its width from the client.
    Integer w = Width(), h = Height();
    TGridDrawInfo info;
    CalcDrawInfoXY(info, w, h);
    TGridCoord maxTopLeft = CalcMaxTopLeft(TGridCoord{FColCount - 1, FRowCount - 1}, info);
    if (HasBar(bars, SB_VERT)) {
        const bool scrolls = maxTopLeft.Y > FFixedRows;
        const bool wasShown = ScrollBarVisible(SB_VERT);
        // A range of 0 to 0 hides the bar under the Win32 scroll bar rules.
        SetScrollRange(SB_VERT, 0, scrolls ? kScrollMax : 0, true);
        // This holds whenever the bar is now shown or was shown; the horizontal limit is then
        // measured again with the vertical bar's width taken off.
        if (scrolls != wasShown || scrolls) {
            if (scrolls) w -= GetSystemMetrics(SM_CXVSCROLL);
            CalcDrawInfoXY(info, w, h);
            maxTopLeft.X = CalcMaxTopLeft(TGridCoord{FColCount - 1, FRowCount - 1}, info).X;
        }
    }
    if (HasBar(bars, SB_HORZ)) {
        if (FColCount == 1) {
            // For a 600-pixel column in 450 pixels the range is 0..150, and an offset of 200 is
            // cut to 150.
            const Integer maxOfs = std::max<Integer>(0, ColWidths(0) - w);
            FColOffset = std::min(FColOffset, maxOfs);
            SetScrollRange(SB_HORZ, 0, maxOfs, true);
        } else {
            SetScrollRange(SB_HORZ, 0, maxTopLeft.X > FFixedCols ? kScrollMax : 0, true);
        }
    }
    // A top left past the new limit is pulled back, but never onto a fixed cell.
    if (FTopLeft.X > maxTopLeft.X) FTopLeft.X = std::max(FFixedCols, maxTopLeft.X);
    if (FTopLeft.Y > maxTopLeft.Y) FTopLeft.Y = std::max(FFixedRows, maxTopLeft.Y);
    // Cleared by hand here as well, since UpdateScrollPos returns early while the flag is set.
    FUpdatingScrollRange = false;
    UpdateScrollPos();
    if (!(FTopLeft == oldTopLeft)) TopLeftMoved(oldTopLeft);
}

void TCustomInternalGrid::ModifyScrollBar(Integer ScrollBar, Integer ScrollCode, Integer Pos,
                                          bool UseRightToLeft) {
    // Using a bar focuses the grid, but not at design time.
    if (Visible() && CanFocus() && TabStop() && !ComponentState().Contains(TComponentStateItem::csDesigning))
        SetFocus();
    // A single column scrolls by pixels.
    if (ScrollBar == SB_HORZ && FColCount == 1) {
        ScrollColumnPixels(ScrollCode, Pos);
        return;
    }
    TGridDrawInfo info;
    CalcDrawInfo(info);
    const bool horz = ScrollBar == SB_HORZ;
    const TGridAxisDrawInfo& axis = horz ? info.Horz : info.Vert;
    const Integer fixed = axis.FixedCellCount;
    const Integer maxTopLeft = horz ? CalcMaxTopLeft(TGridCoord{FColCount - 1, FRowCount - 1}, info).X
                                    : CalcMaxTopLeft(TGridCoord{FColCount - 1, FRowCount - 1}, info).Y;
    const Integer oldFirst = horz ? FTopLeft.X : FTopLeft.Y;
    // Only the horizontal bar runs backwards, and only when the caller asks for it and the reading
    // order is mirrored.
    const bool reversed = horz && UseRightToLeft && UseRightToLeftReading();
    Integer first = oldFirst;
    // Turns a 0..127 thumb position back into a top left: with 1 fixed cell and a limit of 11,
    // position 127 gives 10 steps, so top left 11, or 1 when reversed.
    auto fromThumb = [&](Integer pos) {
        const Integer steps = MulDiv(pos, maxTopLeft - fixed, kScrollMax);
        return reversed ? maxTopLeft - steps : fixed + steps;
    };
    switch (ScrollCode) {
    case SB_LINEUP:
        first += reversed ? 1 : -1;
        break;
    case SB_LINEDOWN:
        first += reversed ? -1 : 1;
        break;
    case SB_PAGEUP: {
        // As many cells as fit before the current top left.
        Integer room = axis.GridExtent - axis.FixedBoundary, count = 0;
        for (Integer i = oldFirst - 1; i >= fixed; --i) {
            room -= axis.GetExtent(i) + axis.EffectiveLineWidth;
            if (room < 0) break;
            ++count;
        }
        first -= std::max<Integer>(1, count);
        break;
    }
    case SB_PAGEDOWN:
        // Steps by the number of fully shown scrollable cells, so the first cell after the last
        // fully shown one becomes the top left; at least one.
        first += std::max<Integer>(1, axis.LastFullVisibleCell - axis.FirstGridCell + 1);
        break;
    case SB_THUMBPOSITION:
        first = fromThumb(Pos);
        break;
    case SB_THUMBTRACK:
        // Without the option, dragging changes nothing until SB_THUMBPOSITION arrives on release.
        if (FOptions.Contains(qgThumbTracking)) first = fromThumb(Pos);
        break;
    case SB_TOP:
        first = fixed;
        break;
    case SB_BOTTOM:
        first = maxTopLeft;
        break;
    default:
        break;
    }
    // Cells of size 0 cannot be a top left worth showing: step over them, but not past the ends.
    if (first != oldFirst) {
        // The search moves in the direction of travel and may still end on a cell of size 0 at
        // either end.
        const Integer dir = first > oldFirst ? 1 : -1;
        first = std::max(fixed, std::min(first, maxTopLeft));
        while (axis.GetExtent(first) == 0 && first + dir >= fixed && first + dir <= maxTopLeft)
            first += dir;
    }
    // Clamped again because an unmoved first skipped the block above; an unchanged result does
    // nothing.
    first = std::max(fixed, std::min(first, maxTopLeft));
    if (first == oldFirst) return;
    if (horz)
        MoveTopLeft(first, FTopLeft.Y);
    else
        MoveTopLeft(FTopLeft.X, first);
}

// Scrolls a single column by pixel offset: a line step is the width of "0" in the grid's font, a
// page step is the client width, and the offset stays within 0 and the column's overflow.
void TCustomInternalGrid::ScrollColumnPixels(Integer Code, Integer Pos) {
    const Integer width = ColWidths(0);
    const Integer client = ClientWidth();
    const Integer maxOfs = std::max<Integer>(0, width - client);
    Integer ofs = FColOffset;
    auto lineStep = [this] {
        Canvas()->SetFont(Font());
        return Canvas()->TextWidth("0");
    };
    switch (Code) {
    case SB_LINEUP:
        ofs -= lineStep();
        break;
    case SB_LINEDOWN:
        ofs += lineStep();
        break;
    case SB_PAGEUP:
        ofs -= client;
        break;
    case SB_PAGEDOWN:
        ofs += client;
        break;
    case SB_THUMBPOSITION:
        ofs = Pos;
        break;
    case SB_THUMBTRACK:
        if (FOptions.Contains(qgThumbTracking)) ofs = Pos;
        break;
    case SB_TOP:
        ofs = 0;
        break;
    case SB_BOTTOM:
        ofs = maxOfs;
        break;
    default:
        break;
    }
    ofs = std::max<Integer>(0, std::min(ofs, maxOfs));
    if (ofs == FColOffset) return;
    // Moving the offset right by 30 pixels shifts the content by -30. FColOffset is set before the
    // invalidation and Update, so the repainted cells see the new offset.
    ScrollData(FColOffset - ofs, 0);
    FColOffset = ofs;
    InvalidateGridRect(TGridRect{0, 0, 0, FFixedRows});
    Update();
    SetScrollPos(SB_HORZ, FColOffset);
}

bool TCustomInternalGrid::DoMouseWheelDown(TShiftState shift, const TPoint& mousePos) {
    // Only when the base class leaves the wheel unhandled does the current row move one row down,
    // stopping at the last row; the wheel is reported handled either way.
    if (!TCustomControl::DoMouseWheelDown(shift, mousePos) && FCurrent.Y < FRowCount - 1)
        SetRow(FCurrent.Y + 1);
    return true;
}

bool TCustomInternalGrid::DoMouseWheelUp(TShiftState shift, const TPoint& mousePos) {
    // Moving up stops at the first scrollable row.
    if (!TCustomControl::DoMouseWheelUp(shift, mousePos) && FCurrent.Y > FFixedRows) SetRow(FCurrent.Y - 1);
    return true;
}

// ---------------------------------------------------------------- Current cell and selection
void TCustomInternalGrid::MoveCurrent(Integer ACol, Integer ARow, bool MoveAnchor, bool Show) {
    // An index out of range throws; a cell refused by SelectCell is left silently.
    if (ACol < 0 || ARow < 0 || ACol >= FColCount || ARow >= FRowCount)
        throw EInvalidGridOperation(LoadResString(_kvGridIndexOutOfRange));
    if (!SelectCell(ACol, ARow)) return;
    // The old selection and current cell are kept so that only what changed is repainted
    // afterwards.
    const TGridRect oldSel = Selection();
    const TGridCoord oldCurrent = FCurrent;
    FCurrent = TGridCoord{ACol, ARow};
    if (!FOptions.Contains(qgAlwaysShowEditor)) HideEditor();
    // The anchor stays only when range selection is on and the caller extends the selection.
    if (MoveAnchor || !FOptions.Contains(qgRangeSelect)) FAnchor = FCurrent;
    if (Show) ClampInView(FCurrent);
    SelectionMoved(oldSel);
    InvalidateCell(oldCurrent.X, oldCurrent.Y);
    InvalidateCell(ACol, ARow);
}

void TCustomInternalGrid::MoveAnchor(const TGridCoord& NewAnchor) {
    // With range selection and no editing, only the anchor moves, so the selection spans from the
    // current cell to it; otherwise the current cell and anchor move together.
    if (FOptions.Contains(qgRangeSelect) && !FOptions.Contains(qgEditing)) {
        const TGridRect oldSel = Selection();
        FAnchor = NewAnchor;
        ClampInView(NewAnchor);
        SelectionMoved(oldSel);
    } else {
        MoveCurrent(NewAnchor.X, NewAnchor.Y, true, true);
    }
}

// Without a window handle there is nothing to paint. Overlapping selections repaint only the
// strips where they differ, so growing rows 1..3 to 1..4 repaints just row 4's strip; disjoint
// ones repaint both rectangles whole.
void TCustomInternalGrid::SelectionMoved(const TGridRect& OldSel) {
    if (!HandleAllocated()) return;
    const TRect oldRect = GridRectToScreenRect(OldSel, true);
    const TRect newRect = GridRectToScreenRect(Selection(), true);
    TRect common;
    if (IntersectRect(common, oldRect, newRect)) {
        std::vector<TRect> strips;
        DifferingStrips(oldRect, newRect, strips);
        for (const TRect& r : strips)
            if (!r.IsEmpty()) TWinControl::InvalidateRect(r);
    } else {
        if (!oldRect.IsEmpty()) TWinControl::InvalidateRect(oldRect);
        if (!newRect.IsEmpty()) TWinControl::InvalidateRect(newRect);
    }
}

// UpdateEdit and Click run even when SelectCell refused the move, since MoveCurrent then returns
// without throwing.
void TCustomInternalGrid::FocusCell(Integer ACol, Integer ARow, bool MoveAnchor) {
    MoveCurrent(ACol, ARow, MoveAnchor, true);
    UpdateEdit();
    Click();
}

// Accepts every cell; overriding versions can refuse one and so stop MoveCurrent.
bool TCustomInternalGrid::SelectCell(Integer, Integer) {
    return true;
}

// Only with range selection: each call moves the anchor one cell per asked direction, diagonals
// included, never onto fixed cells or past the last row or column.
void TCustomInternalGrid::TimedScroll(TGridScrollDirections Direction) {
    if (!FOptions.Contains(qgRangeSelect)) return;
    TGridCoord anchor = FAnchor;
    if (Direction.Contains(TGridScrollDirection::sdLeft) && anchor.X > FFixedCols) --anchor.X;
    if (Direction.Contains(TGridScrollDirection::sdRight) && anchor.X < FColCount - 1) ++anchor.X;
    if (Direction.Contains(TGridScrollDirection::sdUp) && anchor.Y > FFixedRows) --anchor.Y;
    if (Direction.Contains(TGridScrollDirection::sdDown) && anchor.Y < FRowCount - 1) ++anchor.Y;
    if (!(anchor == FAnchor)) MoveAnchor(anchor);
}

} // namespace kv
