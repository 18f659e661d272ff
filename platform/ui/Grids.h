#pragma once
// The vocabulary shared by grid controls: cell coordinates and rectangles, the state a cell is
// drawn in, the per-axis layout a grid computes before it paints or hit-tests, the mouse states
// of a grid and its exception class. Nothing here needs a window system.

#include <functional>

#include "platform/runtime/SysUtils.h"
#include "platform/ui/Types.h"

namespace plat {

// A cell: column X, row Y (from 0).
struct TGridCoord {
    Integer X = 0;
    Integer Y = 0;
    constexpr bool operator==(const TGridCoord& o) const = default;
};

// A block of cells, both corners included.
struct TGridRect {
    Integer Left = 0;
    Integer Top = 0;
    Integer Right = 0;
    Integer Bottom = 0;
    constexpr bool operator==(const TGridRect& o) const = default;
    constexpr TGridCoord TopLeft() const { return {Left, Top}; }
    constexpr TGridCoord BottomRight() const { return {Right, Bottom}; }
};

enum class TGridDrawStateItem { gdSelected, gdFocused, gdFixed };
using TGridDrawState = Set<TGridDrawStateItem, 8>;
constexpr auto gdSelected = TGridDrawStateItem::gdSelected;
constexpr auto gdFocused = TGridDrawStateItem::gdFocused;
constexpr auto gdFixed = TGridDrawStateItem::gdFixed;

// One axis of a grid as laid out for a client extent (pixels from the client's leading edge).
struct TGridAxisDrawInfo {
    Integer EffectiveLineWidth = 0;
    Integer FixedBoundary = 0;       // end of the fixed cells and their lines
    Integer GridBoundary = 0;        // end of the last cell shown, at most GridExtent
    Integer GridExtent = 0;          // the client extent
    Integer LastFullVisibleCell = 0; // the last cell shown whole
    Integer FullVisBoundary = 0;     // end of that cell and its line
    Integer FixedCellCount = 0;
    Integer FirstGridCell = 0; // the first scrollable cell shown
    Integer GridCellCount = 0;
    // The size of cell i without its line.
    std::function<Integer(Integer)> GetExtent;
};

struct TGridDrawInfo {
    TGridAxisDrawInfo Horz;
    TGridAxisDrawInfo Vert;
};

enum class TGridState { gsNormal, gsSelecting, gsRowSizing, gsColSizing, gsRowMoving, gsColMoving };

// How an in-place editor offers its value.
enum class TEditStyle { esSimple, esEllipsis, esPickList };

PLAT_DECLARE_EXCEPTION(EInvalidGridOperation, Exception);

} // namespace plat
