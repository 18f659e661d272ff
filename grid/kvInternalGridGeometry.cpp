// The grid's data model and geometry: extents, counts and fixed cells, the layout of the shown
// cells, hit testing, cell rectangles, structural changes (size, insert, delete, move) and the
// streaming of the extents.

#include <algorithm>

#include "foundation/kvResStr.h"
#include "grid/kvInternalGrid.h"

namespace kv {

namespace {
// Throws an EInvalidGridOperation carrying the loaded resource text; being [[noreturn]], every
// range check below can stop the call with a single line.
[[noreturn]] void InvalidOp(const TResStringRec& text) {
    throw EInvalidGridOperation(LoadResString(text));
}

// Slot 0 of an extents array holds the cell count and slots 1..count hold the sizes; an empty
// array means no size is stored, so the count reads as 0.
Integer ExtentCount(const std::vector<Integer>& extents) {
    return extents.empty() ? 0 : extents[0];
}

// Cell i's size sits at slot i+1; for example, with {3, 10, 20, 30}, index 1 gives 20, while index
// 3, index -1 or any index into an empty array gives def.
Integer ExtentOf(const std::vector<Integer>& extents, Integer index, Integer def) {
    // A negative index reads the default: element 0 holds the count, not a size.
    if (index >= 0 && index < ExtentCount(extents)) return extents[static_cast<size_t>(index) + 1];
    return def;
}

// Two empty arrays match, but an empty array never matches a filled one, even when every stored
// size equals the default; two filled arrays must agree in count and in every size.
bool CompareExtents(const std::vector<Integer>& a, const std::vector<Integer>& b) {
    if (a.empty() || b.empty()) return a.empty() && b.empty();
    return a == b;
}
} // namespace

// ---------------------------------------------------------------- Extents routines
void TCustomInternalGrid::ModifyExtents(std::vector<Integer>& Extents, Integer Index, Integer Amount,
                                        Integer Default) {
    // A zero change returns before any check and leaves FExtentsVersion alone, so the cached
    // layout stays valid.
    if (Amount == 0) return;
    const Integer oldSize = ExtentCount(Extents);
    // Index may equal the old count, which appends at the end.
    if (Index < 0 || Index > oldSize) InvalidOp(_kvGridIndexOutOfRange);
    // The sum is done in 64 bits so that a huge Amount cannot wrap around before the range checks.
    const int64_t newSize = static_cast<int64_t>(oldSize) + Amount;
    if (newSize < 0) InvalidOp(_kvGridTooManyDeleted);
    if (newSize > kMaxGridExtents) InvalidOp(_kvGridTooLarge);
    // The version rises before the array changes, so a cached layout is never matched against new
    // sizes.
    ++FExtentsVersion;
    // Swapping with a fresh vector frees the storage, which clear() would keep.
    if (newSize == 0) {
        std::vector<Integer>().swap(Extents);
        return;
    }
    // Exactly the entries needed: a million rows cost four bytes each, not a growth reserve.
    std::vector<Integer> block(static_cast<size_t>(newSize) + 1);
    // Only the first min(Index, newSize) sizes carry over, and every later slot gets Default; for
    // example, {3,a,b,c} with Index 3 and Amount 2 becomes {5,a,b,c,D,D}, and with Amount -1 it
    // becomes {2,a,b}.
    const size_t keep = static_cast<size_t>(std::min<int64_t>(Index, newSize));
    // With an empty array, Index can only be 0, so keep is 0; the guard keeps begin()+1 off an
    // empty vector.
    if (!Extents.empty()) std::copy_n(Extents.begin() + 1, keep, block.begin() + 1);
    std::fill(block.begin() + 1 + static_cast<std::ptrdiff_t>(keep), block.end(), Default);
    block[0] = static_cast<Integer>(newSize);
    // The new block is fully built before the swap, so a failed allocation leaves Extents
    // untouched.
    Extents.swap(block);
}

// Resizes a stored array to NewCount by adding or trimming at the tail; an empty array stays
// empty, because default sizes need no slots.
void TCustomInternalGrid::ChangeExtents(std::vector<Integer>& Extents, Integer NewCount, Integer Default) {
    if (Extents.empty()) return; // every cell keeps the default size
    const Integer oldSize = ExtentCount(Extents);
    ModifyExtents(Extents, oldSize, NewCount - oldSize, Default);
}

// Moves one size to ToIndex and shifts the ones between by one place; for example, [a,b,c,d] from
// 1 to 3 gives [a,c,d,b], and from 3 to 1 gives [a,d,b,c]. No bounds are checked here; MoveColumn
// and MoveRow check them first.
void TCustomInternalGrid::MoveExtent(std::vector<Integer>& Extents, Integer FromIndex, Integer ToIndex) {
    if (Extents.empty() || FromIndex == ToIndex) return;
    auto at = [&](Integer i) { return Extents.begin() + 1 + i; };
    if (FromIndex < ToIndex)
        std::rotate(at(FromIndex), at(FromIndex) + 1, at(ToIndex) + 1);
    else
        std::rotate(at(ToIndex), at(FromIndex), at(FromIndex) + 1);
    ++FExtentsVersion;
}

// ---------------------------------------------------------------- Construction
TCustomInternalGrid::TCustomInternalGrid(TComponent* owner) : TCustomControl(owner) {
    TControlStyle style{csCaptureMouse, csOpaque, csDoubleClicks};
    SetControlStyle(style);
    SetParentColor(false);
    SetColor(clWindow);
    SetTabStop(true);
    // Top left, anchor and current cell all start at the first non-fixed cell, so the selection is
    // a single cell.
    FTopLeft = FAnchor = FCurrent = TGridCoord{FFixedCols, FFixedRows};
    // The initial size is wide and tall enough to show every cell at the default size.
    SetBounds(Left(), Top(), FColCount * FDefaultColWidth, FRowCount * FDefaultRowHeight);
    InstallGridHandlers();
}

TCustomInternalGrid::~TCustomInternalGrid() {
    // The in-place editor is released in this body, which runs before the base control's
    // destructor.
    FInplaceEdit.reset();
}

// ---------------------------------------------------------------- Counts and fixed cells
void TCustomInternalGrid::SetColCount(Integer value) {
    if (value == FColCount) return;
    if (value < 1) value = 1;
    if (value <= FFixedCols) FFixedCols = value - 1;
    ChangeSize(value, FRowCount);
}

void TCustomInternalGrid::SetRowCount(Integer value) {
    if (value == FRowCount) return;
    if (value < 1) value = 1;
    if (value <= FFixedRows) FFixedRows = value - 1;
    ChangeSize(FColCount, value);
}

// A negative value is rejected, and at least one column must stay scrollable; top left, current
// and anchor all move to the first scrollable column, which collapses the selection.
void TCustomInternalGrid::SetFixedCols(Integer value) {
    if (value == FFixedCols) return;
    if (value < 0) InvalidOp(_kvGridIndexOutOfRange);
    if (value >= FColCount) InvalidOp(_kvGridFixedColTooBig);
    FFixedCols = value;
    FTopLeft.X = value;
    FCurrent.X = value;
    FAnchor = FCurrent;
    Invalidate();
}

void TCustomInternalGrid::SetFixedRows(Integer value) {
    if (value == FFixedRows) return;
    if (value < 0) InvalidOp(_kvGridIndexOutOfRange);
    if (value >= FRowCount) InvalidOp(_kvGridFixedRowTooBig);
    FFixedRows = value;
    FTopLeft.Y = value;
    FCurrent.Y = value;
    FAnchor = FCurrent;
    Invalidate();
}

// ---------------------------------------------------------------- Extents
Integer TCustomInternalGrid::ColWidths(Integer index) const {
    return ExtentOf(FColWidths, index, ColWidthInUse());
}

Integer TCustomInternalGrid::RowHeights(Integer index) const {
    return ExtentOf(FRowHeights, index, RowHeightInUse());
}

// The index is checked against the column count; the first explicit width fills a stored array of
// FColCount entries with the current default before one slot is changed.
void TCustomInternalGrid::SetColWidths(Integer index, Integer value) {
    if (index < 0 || index >= FColCount) InvalidOp(_kvGridIndexOutOfRange);
    if (FColWidths.empty()) ModifyExtents(FColWidths, 0, FColCount, ColWidthInUse());
    Integer& slot = FColWidths[static_cast<size_t>(index) + 1];
    // An unchanged width returns here, though the array may already have been created, and that
    // creation bumped the version.
    if (value == slot) return;
    // ResizeCol runs while the slot still holds the old width, so the old and new values are both
    // available to it.
    ResizeCol(index, slot, value);
    slot = value;
    // Bumping the version makes CalcDrawInfoXY rebuild the cached layout, since per-cell sizes are
    // in the layout key only through this counter.
    ++FExtentsVersion;
    ColWidthsChanged();
}

void TCustomInternalGrid::SetRowHeights(Integer index, Integer value) {
    if (index < 0 || index >= FRowCount) InvalidOp(_kvGridIndexOutOfRange);
    if (FRowHeights.empty()) ModifyExtents(FRowHeights, 0, FRowCount, RowHeightInUse());
    Integer& slot = FRowHeights[static_cast<size_t>(index) + 1];
    if (value == slot) return;
    ResizeRow(index, slot, value);
    slot = value;
    ++FExtentsVersion;
    RowHeightsChanged();
}

// By default, resizing only repaints; the index, old size and new size go unused.
void TCustomInternalGrid::ResizeCol(Integer, Integer, Integer) {
    Invalidate();
}

void TCustomInternalGrid::ResizeRow(Integer, Integer, Integer) {
    Invalidate();
}

// Drops every stored width, so all columns take the new default. There is no equality check, so
// the same value still bumps the version and repaints.
void TCustomInternalGrid::SetDefaultColWidth(Integer value) {
    std::vector<Integer>().swap(FColWidths);
    ++FExtentsVersion;
    FDefaultColWidth = value;
    ColWidthsChanged();
    Invalidate();
}

void TCustomInternalGrid::SetDefaultRowHeight(Integer value) {
    FDefaultRowHeight = value;
    ForgetRowHeights();
}

// Discards every stored row height, so rows fall back to the height in use; the swap also releases
// the memory.
void TCustomInternalGrid::ForgetRowHeights() {
    std::vector<Integer>().swap(FRowHeights);
    ++FExtentsVersion;
    RowHeightsChanged();
    Invalidate();
}

// Negative measured sizes become 0. The in-use sizes are read before and after the store, so the
// stored extents can follow the change.
void TCustomInternalGrid::SetMeasuredSizes(Integer ColWidth, Integer RowHeight) {
    const Integer oldWidth = ColWidthInUse(), oldHeight = RowHeightInUse();
    FMeasuredColWidth = std::max(0, ColWidth);
    FMeasuredRowHeight = std::max(0, RowHeight);
    const Integer width = ColWidthInUse(), height = RowHeightInUse();
    // Any stored size equal to the old default becomes the new one, so default cells track the
    // measurement while custom sizes stay; for example, widths {3,64,100,64} with 64 changing to
    // 70 become {3,70,100,70}.
    auto follow = [this](std::vector<Integer>& extents, Integer from, Integer to) {
        if (from == to || extents.empty()) return;
        std::replace(extents.begin() + 1, extents.end(), from, to);
        ++FExtentsVersion;
    };
    follow(FColWidths, oldWidth, width);
    follow(FRowHeights, oldHeight, height);
    // The in-use sizes are part of the layout key, so a change in either one alone would rebuild
    // the layout; the extra version bump and the change notices run only when one really moved.
    if (width == oldWidth && height == oldHeight) return;
    ++FExtentsVersion;
    if (width != oldWidth) ColWidthsChanged();
    if (height != oldHeight) RowHeightsChanged();
    Invalidate();
}

// A change in widths changes the scrollable range and the editor's cell rectangle.
void TCustomInternalGrid::ColWidthsChanged() {
    UpdateScrollRange();
    UpdateEdit();
}

void TCustomInternalGrid::RowHeightsChanged() {
    UpdateScrollRange();
    UpdateEdit();
}

// Each of these setters returns on an equal value, so repeated assignment does not repaint.
void TCustomInternalGrid::SetGridLineWidth(Integer value) {
    if (value == FGridLineWidth) return;
    FGridLineWidth = value;
    Invalidate();
}

void TCustomInternalGrid::SetFixedColor(TColor value) {
    if (value == FFixedColor) return;
    FFixedColor = value;
    Invalidate();
}

void TCustomInternalGrid::SetOptions(TQuarlexGridOptions value) {
    if (value == FOptions) return;
    FOptions = value;
    Invalidate();
}

// The scroll bar and border changes take effect by recreating the window rather than by a repaint.
void TCustomInternalGrid::SetScrollBars(TScrollStyle value) {
    if (value == FScrollBars) return;
    FScrollBars = value;
    RecreateWnd();
}

void TCustomInternalGrid::SetBorderStyle(TBorderStyle value) {
    if (value == FBorderStyle) return;
    FBorderStyle = value;
    RecreateWnd();
}

// ---------------------------------------------------------------- Layout of the shown cells
TCustomInternalGrid::TLayoutKey TCustomInternalGrid::CurrentLayoutKey(Integer UseWidth,
                                                                      Integer UseHeight) const {
    // Collects every input CalcAxis depends on. Per-cell sizes enter only through FExtentsVersion,
    // so every change to FColWidths or FRowHeights must bump it, or a stale layout would be
    // reused.
    return TLayoutKey{UseWidth,        UseHeight,        FTopLeft.X,     FTopLeft.Y,
                      FColCount,       FRowCount,        FFixedCols,     FFixedRows,
                      ColWidthInUse(), RowHeightInUse(), FGridLineWidth, FExtentsVersion};
}

// The GetExtent lambdas capture this grid, so sizes are read live at the time CalcAxis calls them,
// not copied.
void TCustomInternalGrid::InitAxis(TGridDrawInfo& DrawInfo, Integer UseWidth, Integer UseHeight) {
    TGridAxisDrawInfo& h = DrawInfo.Horz;
    h.EffectiveLineWidth = FGridLineWidth;
    h.FixedCellCount = FFixedCols;
    h.FirstGridCell = FTopLeft.X;
    h.GridCellCount = FColCount;
    h.GridExtent = UseWidth;
    h.GetExtent = [this](Integer i) { return ColWidths(i); };
    TGridAxisDrawInfo& v = DrawInfo.Vert;
    v.EffectiveLineWidth = FGridLineWidth;
    v.FixedCellCount = FFixedRows;
    v.FirstGridCell = FTopLeft.Y;
    v.GridCellCount = FRowCount;
    v.GridExtent = UseHeight;
    v.GetExtent = [this](Integer i) { return RowHeights(i); };
}

// Each cell takes its extent plus one grid line. Fixed cells start at 0, and scrollable cells
// start at FixedBoundary from FirstGridCell; the walk stops at the first cell whose end passes
// GridExtent+lw, so a cell that only lacks room for its trailing line still counts as fully shown.
void TCustomInternalGrid::CalcAxis(TGridAxisDrawInfo& Axis, TAxisCache* Cache) {
    const Integer lw = Axis.EffectiveLineWidth;
    if (Cache) {
        Cache->FixedStarts.clear();
        Cache->ScrollStarts.clear();
    }
    Integer pos = 0;
    for (Integer i = 0; i < Axis.FixedCellCount; ++i) {
        if (Cache) Cache->FixedStarts.push_back(pos);
        pos += Axis.GetExtent(i) + lw;
    }
    Axis.FixedBoundary = pos;
    Axis.GridBoundary = pos;
    Axis.FullVisBoundary = pos;
    // Starts at FirstGridCell, so even when that cell is cut off it is reported as the last fully
    // visible one.
    Axis.LastFullVisibleCell = Axis.FirstGridCell;
    for (Integer i = Axis.FirstGridCell; i < Axis.GridCellCount; ++i) {
        // The start is recorded before the fit check, so ScrollStarts also holds the cut-off cell.
        if (Cache) Cache->ScrollStarts.push_back(Axis.GridBoundary);
        Axis.GridBoundary += Axis.GetExtent(i) + lw;
        // For example, with lw 1, one fixed cell of 20, extent 100 and widths of 30: FixedBoundary
        // is 21, cells end at 52, 83 and 114, so LastFullVisibleCell is the second scrollable
        // cell, FullVisBoundary is 83 and GridBoundary is 100.
        if (Axis.GridBoundary > Axis.GridExtent + lw) {
            Axis.GridBoundary = Axis.GridExtent;
            break;
        }
        Axis.LastFullVisibleCell = i;
        Axis.FullVisBoundary = Axis.GridBoundary;
    }
}

void TCustomInternalGrid::CalcDrawInfo(TGridDrawInfo& DrawInfo) {
    CalcDrawInfoXY(DrawInfo, ClientWidth(), ClientHeight());
}

void TCustomInternalGrid::CalcDrawInfoXY(TGridDrawInfo& DrawInfo, Integer UseWidth, Integer UseHeight) {
    // The client-size layout is asked for by every paint, hit test and scroll step; it is kept
    // until anything it is made of changes.
    const bool clientSize = UseWidth == ClientWidth() && UseHeight == ClientHeight();
    const TLayoutKey key = CurrentLayoutKey(UseWidth, UseHeight);
    // A key match returns a copy of the stored layout without walking any cell.
    if (clientSize && key == FLayoutKey) {
        DrawInfo = FLayoutInfo;
        return;
    }
    InitAxis(DrawInfo, UseWidth, UseHeight);
    // Only the client-size layout fills the axis caches and is stored; layouts for other sizes are
    // built fresh and leave the caches describing the client size.
    if (clientSize) {
        CalcAxis(DrawInfo.Horz, &FHorzCache);
        CalcAxis(DrawInfo.Vert, &FVertCache);
        FLayoutInfo = DrawInfo;
        FLayoutKey = key;
    } else {
        CalcAxis(DrawInfo.Horz, nullptr);
        CalcAxis(DrawInfo.Vert, nullptr);
    }
}

// Returns a cache only while the stored layout is still current and the given axis has the same
// extent, first cell, fixed count and line width; otherwise it returns nullptr, and callers walk
// the cells one by one.
const TCustomInternalGrid::TAxisCache* TCustomInternalGrid::CacheFor(const TGridDrawInfo& DrawInfo,
                                                                     bool Horz) const {
    if (!(CurrentLayoutKey(ClientWidth(), ClientHeight()) == FLayoutKey)) return nullptr;
    const TGridAxisDrawInfo& a = Horz ? DrawInfo.Horz : DrawInfo.Vert;
    const TGridAxisDrawInfo& c = Horz ? FLayoutInfo.Horz : FLayoutInfo.Vert;
    if (a.GridExtent != c.GridExtent || a.FirstGridCell != c.FirstGridCell ||
        a.FixedCellCount != c.FixedCellCount || a.EffectiveLineWidth != c.EffectiveLineWidth)
        return nullptr;
    return Horz ? &FHorzCache : &FVertCache;
}

// For each axis, gives the smallest first cell from which the cells up to start still fit in the
// scrollable space; a start inside the fixed cells is returned as it is.
TGridCoord TCustomInternalGrid::CalcMaxTopLeft(const TGridCoord& Coord, const TGridDrawInfo& DrawInfo) {
    auto calcMaxCell = [](const TGridAxisDrawInfo& axis, Integer start) {
        if (start < axis.FixedCellCount) return start;
        Integer result = start;
        // For example, with GridExtent 121, FixedBoundary 21, lw 1, widths 30 and start 9: the
        // room goes 100, 69, 38, 7, then -24 at cell 6, so the result is 7. If start alone does
        // not fit, the result stays start.
        Integer line = axis.GridExtent - axis.FixedBoundary;
        // Cells of size 0 take no room and never stop the walk; it ends at the first scrollable cell.
        for (Integer i = start; i >= axis.FixedCellCount; --i) {
            const Integer extent = axis.GetExtent(i);
            if (extent > 0) {
                line -= extent + axis.EffectiveLineWidth;
                if (line < 0) break;
                result = i;
            }
        }
        return result;
    };
    return TGridCoord{calcMaxCell(DrawInfo.Horz, Coord.X), calcMaxCell(DrawInfo.Vert, Coord.Y)};
}

// Maps pixel N on an axis to a cell index, or to -1 past the last cell; the cache only picks where
// the walk starts, and the answer is the first cell whose end, extent plus line, passes N.
Integer TCustomInternalGrid::CoordFromAxis(const TGridAxisDrawInfo& Axis, const TAxisCache* Cache,
                                           Integer N) {
    const Integer lw = Axis.EffectiveLineWidth;
    Integer start, pos;
    if (N < Axis.FixedBoundary) {
        // The fixed starts are used only when there is one start per fixed cell.
        if (Cache && Cache->FixedStarts.size() == static_cast<size_t>(Axis.FixedCellCount)) {
            // The last fixed cell that starts at or before N; its end decides the hit.
            auto& s = Cache->FixedStarts;
            auto it = std::upper_bound(s.begin(), s.end(), N);
            for (Integer i = std::max<Integer>(0, static_cast<Integer>(it - s.begin()) - 1);
                 i < Axis.FixedCellCount; ++i)
                if (s[static_cast<size_t>(i)] + Axis.GetExtent(i) + lw > N) return i;
            return -1;
        }
        start = 0;
        pos = 0;
    } else {
        start = Axis.FirstGridCell;
        pos = Axis.FixedBoundary;
        // For example, with FixedBoundary 21, widths 30, lw 1 and N 60: the starts {21,52,83} give
        // k 1, and the walk from 52 ends at 83 > 60, so the result is FirstGridCell+1.
        if (Cache && !Cache->ScrollStarts.empty()) {
            auto& s = Cache->ScrollStarts;
            auto it = std::upper_bound(s.begin(), s.end(), N);
            const Integer k = std::max<Integer>(0, static_cast<Integer>(it - s.begin()) - 1);
            // Cells of size 0 share their start with the next one: the first of them wins.
            Integer first = k;
            while (first > 0 && s[static_cast<size_t>(first - 1)] == s[static_cast<size_t>(k)])
                --first;
            start = Axis.FirstGridCell + first;
            pos = s[static_cast<size_t>(first)];
        }
    }
    // Without a cache, the walk starts at cell 0, or at FirstGridCell, and adds one cell at a
    // time.
    for (Integer i = start; i < Axis.GridCellCount; ++i) {
        pos += Axis.GetExtent(i) + lw;
        if (pos > N) return i;
    }
    return -1;
}

Integer TCustomInternalGrid::ColCoordFromPoint(Integer X, const TGridDrawInfo& DrawInfo,
                                               const TAxisCache* Cache) {
    // In right-to-left reading, X is mirrored against the client width, so the hit test always
    // runs left to right.
    if (UseRightToLeftReading()) X = ClientWidth() - X;
    return CoordFromAxis(DrawInfo.Horz, Cache, X);
}

TGridCoord TCustomInternalGrid::CalcCoordFromPoint(Integer X, Integer Y, const TGridDrawInfo& DrawInfo) {
    // Each axis gets its own cache check, so one stale axis does not disable the other.
    return TGridCoord{ColCoordFromPoint(X, DrawInfo, CacheFor(DrawInfo, true)),
                      CoordFromAxis(DrawInfo.Vert, CacheFor(DrawInfo, false), Y)};
}

TGridCoord TCustomInternalGrid::MouseCoord(Integer X, Integer Y) {
    TGridDrawInfo info;
    CalcDrawInfo(info);
    TGridCoord result = CalcCoordFromPoint(X, Y, info);
    // A miss on either axis reports both coordinates as -1.
    if (result.X < 0 || result.Y < 0) return TGridCoord{-1, -1};
    return result;
}

// Gives a cell's starting pixel. For a scrollable cell, 0 also means "not shown": it is scrolled
// off before FirstGridCell or starts past GridExtent; callers read it that way.
Integer TCustomInternalGrid::LinePos(const TGridAxisDrawInfo& Axis, const TAxisCache* Cache, Integer Line) {
    if (Line < Axis.FixedCellCount) {
        if (Cache && static_cast<size_t>(Line) < Cache->FixedStarts.size())
            return Cache->FixedStarts[static_cast<size_t>(Line)];
        Integer result = 0;
        for (Integer i = 0; i < Line; ++i)
            result += Axis.GetExtent(i) + Axis.EffectiveLineWidth;
        return result;
    }
    if (Line < Axis.FirstGridCell) return 0;
    const Integer k = Line - Axis.FirstGridCell;
    if (Cache && static_cast<size_t>(k) < Cache->ScrollStarts.size()) {
        const Integer result = Cache->ScrollStarts[static_cast<size_t>(k)];
        return result > Axis.GridExtent ? 0 : result;
    }
    Integer result = Axis.FixedBoundary;
    // Past the cached starts, which end at the cut-off cell, the position is summed from
    // FixedBoundary, and the sum gives up once it passes the extent.
    for (Integer i = Axis.FirstGridCell; i < Line; ++i) {
        result += Axis.GetExtent(i) + Axis.EffectiveLineWidth;
        if (result > Axis.GridExtent) return 0;
    }
    return result;
}

// Turns the cell range GridRectMin..GridRectMax on one axis into a pixel span, and returns false
// when none of it is shown. For example, with FixedBoundary 21, widths 30, lw 1 and the first two
// shown cells, the span is 21..82, or 21..83 with IncludeLine.
bool TCustomInternalGrid::CalcScreenAxis(const TGridAxisDrawInfo& Axis, const TAxisCache* Cache,
                                         Integer GridRectMin, Integer GridRectMax, bool IncludeLine,
                                         Integer& ScreenMin, Integer& ScreenMax) {
    // A range that starts among the scrolled-off cells is clipped to the first shown one, or
    // dropped if it also ends there.
    if (GridRectMin >= Axis.FixedCellCount && GridRectMin < Axis.FirstGridCell) {
        if (GridRectMax < Axis.FirstGridCell) return false;
        GridRectMin = Axis.FirstGridCell;
    }
    // Beyond the shown cells only the extent clips: stop at the first cut-off cell.
    if (GridRectMax > Axis.LastFullVisibleCell) {
        GridRectMax = Axis.LastFullVisibleCell;
        // The range may reach one cell beyond the last fully visible one, which is the cut-off
        // cell, and then back off if that cell has no on-screen start.
        if (GridRectMax < Axis.GridCellCount - 1) ++GridRectMax;
        if (LinePos(Axis, Cache, GridRectMax) == 0 && GridRectMax > GridRectMin) --GridRectMax;
    }
    ScreenMin = LinePos(Axis, Cache, GridRectMin);
    if (GridRectMax >= Axis.FixedCellCount && GridRectMax < Axis.FirstGridCell) {
        // A block of fixed cells that reaches into the hidden scrollable ones ends with the fixed area.
        ScreenMax = Axis.FixedBoundary - Axis.EffectiveLineWidth;
    } else {
        ScreenMax = LinePos(Axis, Cache, GridRectMax);
        // An end cell without an on-screen start falls back to one cell's width from the start.
        if (ScreenMax == 0 && GridRectMax != 0)
            ScreenMax = ScreenMin + Axis.GetExtent(GridRectMin);
        else
            ScreenMax += Axis.GetExtent(GridRectMax);
    }
    if (ScreenMax > Axis.GridExtent) ScreenMax = Axis.GridExtent;
    // The trailing grid line is added after the clip, so an invalidated rectangle also covers the
    // line.
    if (IncludeLine) ScreenMax += Axis.EffectiveLineWidth;
    return true;
}

TRect TCustomInternalGrid::GridRectToScreenRect(const TGridRect& GridRect, bool IncludeLine) {
    TRect result;
    // An inverted range, or one that starts past the cut-off cell, yields a default-constructed
    // TRect.
    if (GridRect.Left > GridRect.Right || GridRect.Top > GridRect.Bottom) return result;
    TGridDrawInfo info;
    CalcDrawInfo(info);
    if (GridRect.Left > info.Horz.LastFullVisibleCell + 1 || GridRect.Top > info.Vert.LastFullVisibleCell + 1)
        return result;
    TRect r;
    if (!CalcScreenAxis(info.Horz, CacheFor(info, true), GridRect.Left, GridRect.Right, IncludeLine, r.Left,
                        r.Right) ||
        !CalcScreenAxis(info.Vert, CacheFor(info, false), GridRect.Top, GridRect.Bottom, IncludeLine, r.Top,
                        r.Bottom))
        return result;
    if (UseRightToLeftReading() && !FCanvasMirrored) {
        // Outside a mirrored paint, rectangles are window pixels, which run from the right.
        const Integer w = ClientWidth();
        const Integer left = w - r.Right, right = w - r.Left;
        r.Left = left;
        r.Right = right;
    }
    return r;
}

TRect TCustomInternalGrid::CellRect(Integer ACol, Integer ARow) {
    // A single cell's rectangle without its grid line.
    return BoxRect(ACol, ARow, ACol, ARow);
}

TRect TCustomInternalGrid::BoxRect(Integer ALeft, Integer ATop, Integer ARight, Integer ABottom) {
    // The corners are ordered first, so either corner pair gives the same box.
    TGridRect gr{std::min(ALeft, ARight), std::min(ATop, ABottom), std::max(ALeft, ARight),
                 std::max(ATop, ABottom)};
    return GridRectToScreenRect(gr, false);
}

// The right end of the laid-out cells, capped at the client width when the cells do not fit.
Integer TCustomInternalGrid::GridWidth() {
    TGridDrawInfo info;
    CalcDrawInfo(info);
    return info.Horz.GridBoundary;
}

Integer TCustomInternalGrid::GridHeight() {
    TGridDrawInfo info;
    CalcDrawInfo(info);
    return info.Vert.GridBoundary;
}

// Counts the fully visible columns from the top left; because CalcAxis starts LastFullVisibleCell
// at FirstGridCell, the count is at least 1 even when the first column is cut off.
Integer TCustomInternalGrid::VisibleColCount() {
    TGridDrawInfo info;
    CalcDrawInfo(info);
    return info.Horz.LastFullVisibleCell - FTopLeft.X + 1;
}

Integer TCustomInternalGrid::VisibleRowCount() {
    TGridDrawInfo info;
    CalcDrawInfo(info);
    return info.Vert.LastFullVisibleCell - FTopLeft.Y + 1;
}

// The normalized rectangle spanned by anchor and current cell, whichever way the selection was
// dragged.
TGridRect TCustomInternalGrid::Selection() const {
    return TGridRect{std::min(FAnchor.X, FCurrent.X), std::min(FAnchor.Y, FCurrent.Y),
                     std::max(FAnchor.X, FCurrent.X), std::max(FAnchor.Y, FCurrent.Y)};
}

// The top left becomes the anchor and the bottom right becomes the current cell; SelectionMoved
// receives the previous rectangle.
void TCustomInternalGrid::SetSelection(const TGridRect& value) {
    const TGridRect old = Selection();
    FAnchor = value.TopLeft();
    FCurrent = value.BottomRight();
    SelectionMoved(old);
}

// ---------------------------------------------------------------- Invalidation
void TCustomInternalGrid::InvalidateCell(Integer ACol, Integer ARow) {
    InvalidateGridRect(TGridRect{ACol, ARow, ACol, ARow});
}

void TCustomInternalGrid::InvalidateCol(Integer ACol) {
    if (!HandleAllocated()) return;
    // The range runs one row past the visible count to include the cut-off row; CalcScreenAxis
    // clips the rest.
    InvalidateGridRect(TGridRect{ACol, 0, ACol, FTopLeft.Y + VisibleRowCount() + 1});
}

void TCustomInternalGrid::InvalidateRow(Integer ARow) {
    if (!HandleAllocated()) return;
    InvalidateGridRect(TGridRect{0, ARow, FTopLeft.X + VisibleColCount() + 1, ARow});
}

// Without a window there is nothing to repaint, so the layout is not computed; empty rectangles
// are skipped.
void TCustomInternalGrid::InvalidateGridRect(const TGridRect& ARect) {
    if (!HandleAllocated()) return;
    const TRect r = GridRectToScreenRect(ARect, true);
    if (!r.IsEmpty()) TWinControl::InvalidateRect(r);
}

// Update locks nest: only the outermost EndUpdate repaints, and an EndUpdate with no lock open
// does nothing.
void TCustomInternalGrid::BeginUpdate() {
    ++FUpdateLock;
}

void TCustomInternalGrid::EndUpdate() {
    if (FUpdateLock > 0 && --FUpdateLock == 0) Invalidate();
}

// ---------------------------------------------------------------- Structure
void TCustomInternalGrid::DoChangeSizeSteps(const TGridDrawInfo& OldDrawInfo, Integer OldColCount,
                                            Integer OldRowCount, const TGridCoord& OldTopLeft) {
    // Runs after the new counts are stored: the extents are trimmed or padded to match, then the
    // current cell is clamped into the grid.
    ChangeExtents(FColWidths, FColCount, ColWidthInUse());
    ChangeExtents(FRowHeights, FRowCount, RowHeightInUse());
    TGridCoord newCur = FCurrent;
    newCur.X = std::min(newCur.X, FColCount - 1);
    newCur.Y = std::min(newCur.Y, FRowCount - 1);
    if (!(newCur == FCurrent)) MoveCurrent(newCur.X, newCur.Y, true, false);
    // The anchor collapses onto the current cell, so a resize ends any multi-cell selection.
    if (!(FAnchor == FCurrent)) FAnchor = FCurrent;
    // A cell may have moved out from under the top left: keep it within the grid.
    FTopLeft.X = std::max(FFixedCols, std::min(FTopLeft.X, FColCount - 1));
    FTopLeft.Y = std::max(FFixedRows, std::min(FTopLeft.Y, FRowCount - 1));
    // A moved top left repaints everything; otherwise only the strip beside, and the strip below,
    // the smaller of the old and new last visible cells are repainted, since cells before them
    // kept their places.
    if (!(FTopLeft == OldTopLeft)) {
        Invalidate();
    } else if (HandleAllocated()) {
        TGridDrawInfo newInfo;
        CalcDrawInfo(newInfo);
        const Integer col = std::min(OldDrawInfo.Horz.LastFullVisibleCell, newInfo.Horz.LastFullVisibleCell);
        const Integer row = std::min(OldDrawInfo.Vert.LastFullVisibleCell, newInfo.Vert.LastFullVisibleCell);
        const TRect cellR = CellRect(col, row);
        TRect r = ClientRect();
        if (UseRightToLeftReading())
            r.Right = cellR.Left;
        else
            r.Left = cellR.Left;
        TWinControl::InvalidateRect(r);
        r = ClientRect();
        r.Top = cellR.Top;
        TWinControl::InvalidateRect(r);
    }
    UpdateScrollRange();
    SizeChanged(OldColCount, OldRowCount);
}

// The old layout is taken only when a window exists, because DoChangeSizeSteps reads it only in
// that case.
void TCustomInternalGrid::ChangeSize(Integer NewColCount, Integer NewRowCount) {
    TGridDrawInfo oldInfo;
    if (HandleAllocated()) CalcDrawInfo(oldInfo);
    const Integer oldColCount = FColCount, oldRowCount = FRowCount;
    const Integer oldFixedCols = FFixedCols, oldFixedRows = FFixedRows;
    const TGridCoord oldTopLeft = FTopLeft;
    FColCount = NewColCount;
    FRowCount = NewRowCount;
    // Fixed counts are cut so that one scrollable cell stays on each axis.
    if (FFixedCols >= NewColCount) FFixedCols = NewColCount - 1;
    if (FFixedRows >= NewRowCount) FFixedRows = NewRowCount - 1;
    try {
        DoChangeSizeSteps(oldInfo, oldColCount, oldRowCount, oldTopLeft);
    } catch (...) {
        // Back to the old size, with everything that depends on it.
        FColCount = oldColCount;
        FRowCount = oldRowCount;
        FFixedCols = oldFixedCols;
        FFixedRows = oldFixedRows;
        // The steps may fail again on the old size; the first error is the one to report.
        try {
            DoChangeSizeSteps(oldInfo, oldColCount, oldRowCount, oldTopLeft);
        } catch (...) {
        }
        Invalidate();
        // The original exception is rethrown after the repaint.
        throw;
    }
}

// Inserts (positive Amount) or removes (negative Amount) cells at Index on one axis, then scrolls
// the pixels already on screen instead of repainting the whole grid.
void TCustomInternalGrid::AdjustSize(Integer Index, Integer Amount, bool Rows) {
    if (Amount == 0) return;
    const Integer oldColCount = FColCount, oldRowCount = FRowCount;
    Integer& count = Rows ? FRowCount : FColCount;
    const Integer fixed = Rows ? FFixedRows : FFixedCols;
    std::vector<Integer>& extents = Rows ? FRowHeights : FColWidths;
    const Integer def = Rows ? RowHeightInUse() : ColWidthInUse();
    // The count may fall to the fixed count but not below it.
    if (count + Amount < fixed) InvalidOp(_kvGridTooManyDeleted);
    Integer pixels = 0;
    if (Amount < 0) {
        // The sizes of the removed cells are summed before the extents change; inserted cells are
        // assumed to have the default size. For example, 2 rows of 24 with lw 1 give 50 pixels.
        for (Integer i = Index; i < Index - Amount; ++i)
            pixels += (Rows ? RowHeights(i) : ColWidths(i)) + FGridLineWidth;
        pixels = -pixels;
    } else {
        pixels = Amount * (def + FGridLineWidth);
    }
    if (!extents.empty()) ModifyExtents(extents, Index, Amount, def);
    count += Amount;
    ++FExtentsVersion;
    TGridCoord newCur = FCurrent;
    Integer& cur = Rows ? newCur.Y : newCur.X;
    // A cursor after the change shifts by Amount, and one inside a removed block moves to Index;
    // for example, removing 3 cells at 5 moves 6 to 5 and 10 to 7.
    if (cur >= Index) {
        if (Amount < 0 && cur < Index - Amount)
            cur = Index;
        else
            cur += Amount;
    }
    cur = std::max(fixed, std::min(cur, count - 1));
    Integer& anchor = Rows ? FAnchor.Y : FAnchor.X;
    // The anchor and top left are only clamped into the new range, not shifted.
    anchor = std::max(fixed, std::min(anchor, count - 1));
    TGridCoord& tl = FTopLeft;
    Integer& top = Rows ? tl.Y : tl.X;
    top = std::max(fixed, std::min(top, count - 1));
    if (HandleAllocated()) {
        TGridDrawInfo info;
        CalcDrawInfo(info);
        const TGridAxisDrawInfo& axis = Rows ? info.Vert : info.Horz;
        // Scrolling is needed only when the change starts within, or just after, the shown cells;
        // the scrolled area starts at the change and never enters the fixed area.
        if (Index <= axis.LastFullVisibleCell + 1) {
            const TRect cr = CellRect(Rows ? FTopLeft.X : std::max(Index, axis.FirstGridCell),
                                      Rows ? std::max(Index, axis.FirstGridCell) : FTopLeft.Y);
            TRect scroll = ClientRect();
            if (Rows)
                scroll.Top = std::max(cr.Top, axis.FixedBoundary);
            else
                scroll.Left = std::max(cr.Left, axis.FixedBoundary);
            if (Rows)
                ScrollWindow(0, pixels, &scroll, &scroll);
            else
                ScrollWindow(pixels, 0, &scroll, &scroll);
            // Update paints the exposed strip at once, before the size notice and the cursor move.
            Update();
        }
    }
    SizeChanged(oldColCount, oldRowCount);
    if (!(newCur == FCurrent)) MoveCurrent(newCur.X, newCur.Y, true, true);
    UpdateScrollRange();
}

// Gives a cell's index after the cell at FromIndex moves to ToIndex, as MoveExtent does with the
// sizes; for example, from 2 to 5, 2 becomes 5 and 3..5 become 2..4, while from 5 to 2, 5 becomes
// 2 and 2..4 become 3..5.
void TCustomInternalGrid::MoveAdjust(Integer& CellPos, Integer FromIndex, Integer ToIndex) {
    if (CellPos == FromIndex)
        CellPos = ToIndex;
    else if (CellPos > FromIndex && CellPos <= ToIndex)
        --CellPos;
    else if (CellPos < FromIndex && CellPos >= ToIndex)
        ++CellPos;
}

void TCustomInternalGrid::CheckMoveIndexes(Integer FromIndex, Integer ToIndex, Integer Count) {
    if (FromIndex < 0 || FromIndex >= Count || ToIndex < 0 || ToIndex >= Count)
        InvalidOp(_kvGridIndexOutOfRange);
}

// Equal indexes return before the range check, so a no-op move of an invalid index does not throw.
void TCustomInternalGrid::MoveColumn(Integer FromIndex, Integer ToIndex) {
    if (FromIndex == ToIndex) return;
    CheckMoveIndexes(FromIndex, ToIndex, FColCount);
    MoveExtent(FColWidths, FromIndex, ToIndex);
    MoveAdjust(FCurrent.X, FromIndex, ToIndex);
    MoveAdjust(FAnchor.X, FromIndex, ToIndex);
    // Editor column -1 is left alone by the guard.
    if (FEditorCol >= 0) MoveAdjust(FEditorCol, FromIndex, ToIndex);
    if (HandleAllocated()) {
        // The repaint covers every column between the two indexes at full height; if the far
        // column is off-screen, it reaches the right edge, and an empty result falls back to the
        // whole client area.
        TRect r = CellRect(std::min(FromIndex, ToIndex), FTopLeft.Y);
        const TRect r2 = CellRect(std::max(FromIndex, ToIndex), FTopLeft.Y);
        r.Top = 0;
        r.Bottom = ClientHeight();
        if (!r2.IsEmpty()) {
            r.Left = std::min(r.Left, r2.Left);
            r.Right = std::max(r.Right, r2.Right);
        } else {
            r.Right = ClientWidth();
        }
        if (r.IsEmpty()) r = ClientRect();
        TWinControl::InvalidateRect(r);
    }
    ColumnMoved(FromIndex, ToIndex);
    // Without stored widths, all columns have the same size, so moving one changes no layout.
    if (!FColWidths.empty()) ColWidthsChanged();
    UpdateEdit();
}

// Works like MoveColumn, but invalidates no rectangle itself.
void TCustomInternalGrid::MoveRow(Integer FromIndex, Integer ToIndex) {
    if (FromIndex == ToIndex) return;
    CheckMoveIndexes(FromIndex, ToIndex, FRowCount);
    MoveExtent(FRowHeights, FromIndex, ToIndex);
    MoveAdjust(FCurrent.Y, FromIndex, ToIndex);
    MoveAdjust(FAnchor.Y, FromIndex, ToIndex);
    if (FEditorRow >= 0) MoveAdjust(FEditorRow, FromIndex, ToIndex);
    RowMoved(FromIndex, ToIndex);
    if (!FRowHeights.empty()) RowHeightsChanged();
    UpdateEdit();
}

// Moves the column to the end, then trims the count, so its stored width is dropped from the tail;
// the cursor follows through MoveAdjust. With one column left, SetColCount clamps the count back
// to 1.
void TCustomInternalGrid::DeleteColumn(Integer ACol) {
    MoveColumn(ACol, FColCount - 1);
    SetColCount(FColCount - 1);
}

void TCustomInternalGrid::DeleteRow(Integer ARow) {
    MoveRow(ARow, FRowCount - 1);
    SetRowCount(FRowCount - 1);
}

// ---------------------------------------------------------------- Streaming of the extents
void TCustomInternalGrid::DefineProperties(TFiler& filer) {
    TCustomControl::DefineProperties(filer);
    if (!FExtentsStreaming) return;
    auto* ancestor = dynamic_cast<TCustomInternalGrid*>(filer.Ancestor());
    const bool storeCols = ancestor ? !CompareExtents(ancestor->FColWidths, FColWidths) : !FColWidths.empty();
    const bool storeRows =
        ancestor ? !CompareExtents(ancestor->FRowHeights, FRowHeights) : !FRowHeights.empty();
    auto reader = [this](bool rows) {
        return [this, rows](TReader& r) {
            r.ReadListBegin();
            const Integer count = rows ? FRowCount : FColCount;
            // More values than cells is a bad form, not a reason to write past the array.
            for (Integer i = 0; !r.EndOfList(); ++i) {
                const Integer v = r.ReadInteger();
                if (i >= count) InvalidOp(_kvGridIndexOutOfRange);
                if (rows)
                    SetRowHeights(i, v);
                else
                    SetColWidths(i, v);
            }
            r.ReadListEnd();
        };
    };
    auto writer = [this](bool rows) {
        return [this, rows](TWriter& w) {
            w.WriteListBegin();
            const Integer count = rows ? FRowCount : FColCount;
            // Writes every cell's size in use, defaults included, one per cell.
            for (Integer i = 0; i < count; ++i)
                w.WriteInteger(rows ? RowHeights(i) : ColWidths(i));
            w.WriteListEnd();
        };
    };
    filer.DefineProperty("ColWidths", reader(false), writer(false), storeCols);
    filer.DefineProperty("RowHeights", reader(true), writer(true), storeRows);
}

namespace {
// Registers TabStop as a boolean property whose default, true, matches the constructor; the comma
// expression only gives the static a value.
const bool registered =
    (RegisterProperties<TCustomInternalGrid, TPersistent>([](auto& p) {
         p.BooleanProp("TabStop", &TCustomInternalGrid::TabStop, &TCustomInternalGrid::SetTabStop)
             .Default(true);
     }),
     true);
} // namespace

} // namespace kv
