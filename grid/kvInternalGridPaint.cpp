// The cell grid's drawing: the pixel rectangles of the caption, label and sub-level nodes (only
// for what is shown), the hit tests built on them, the regions of a paint and each kind of cell.

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "foundation/kvResStr.h"
#include "grid/kvCellText.h"
#include "grid/kvInternalGrid.h"
#include "grid/kvInternalGridPrivate.h"
#include "grid/kvXP.h"
#include "platform/runtime/Lists.h"
#include "platform/ui/qt/ImgList.h"

namespace kv {

namespace {

// The relative luminance of a colour (sRGB, as contrast ratios are defined on it).
double Luminance(TColor color) {
    // Each sRGB channel is linearised and weighted, so white gives 1 and black 0.
    const TColor c = ColorToRGB(color);
    auto channel = [](Integer v) {
        const double x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(GetRValue(c)) + 0.7152 * channel(GetGValue(c)) + 0.0722 * channel(GetBValue(c));
}

// From 1 (the same) to 21 (black on white).
double Contrast(TColor a, TColor b) {
    // Adds 0.05 to both sides: white on black gives 1.05 / 0.05 = 21, and any colour on itself
    // gives 1.
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Averages each channel, rounding halves up: 0 and 255 give 128.
TColor Halfway(TColor a, TColor b) {
    a = ColorToRGB(a);
    b = ColorToRGB(b);
    return RGB((GetRValue(a) + GetRValue(b) + 1) / 2, (GetGValue(a) + GetGValue(b) + 1) / 2,
               (GetBValue(a) + GetBValue(b) + 1) / 2);
}

// A selected cell that a drawing hook or the colour hint gave a colour of its own shows that
// colour tinted with the selection's, so that it still looks selected. Its text keeps its colour
// where that reads well on it (a contrast of 4.5), else takes the selection's text colour where
// that reads at least as the desktop's own selection does (3), else the window's text colour
// when that reads better.
void MakeSelectionReadable(TColor& background, TFont& font) {
    // The background is always replaced by its RGB value. A background other than the highlight is
    // also mixed halfway with it. After that, only the font colour may change.
    const TColor highlight = ColorToRGB(clHighlight), highlightText = ColorToRGB(clHighlightText);
    background = ColorToRGB(background);
    if (background != highlight) background = Halfway(background, highlight);
    const TColor text = ColorToRGB(font.Color());
    if (text == highlightText && background == highlight) return; // the desktop's own pair
    if (Contrast(text, background) >= 4.5) return;
    const TColor windowText = ColorToRGB(clWindowText);
    const double selectionText = Contrast(highlightText, background);
    // Text that does not reach 4.5 on the tinted background takes the selection's text colour if
    // that reaches 3, or if it does at least as well as the window text. Only otherwise does it
    // take the window text colour.
    font.SetColor(selectionText >= 3 || selectionText >= Contrast(windowText, background) ? highlightText
                                                                                          : windowText);
}

// Text over a colour the grid chose (the colour hint's) keeps its own colour where that reads
// well (a contrast of 4.5), else becomes black or white, whichever reads better.
void MakeReadableOn(TColor background, TFont& font) {
    background = ColorToRGB(background);
    // The font colour is kept if it reaches 4.5; otherwise black wins a tie with white.
    if (Contrast(font.Color(), background) >= 4.5) return;
    const TColor black = RGB(0, 0, 0), white = RGB(255, 255, 255);
    font.SetColor(Contrast(black, background) >= Contrast(white, background) ? black : white);
}

// Widths are measured with the canvas's current font, so it must be the font the text will be
// drawn in.
String Ellipsized(TCanvas& c, const String& text, Integer width) {
    return EllipsizedText(text, width, [&c](const String& s) { return c.TextWidth(s); });
}

// Nodes further than this outside the client get a rectangle that is only known to lie beyond it,
// so that placing an ancestor of a shown row never walks the whole axis.
constexpr Integer kFarAway = 1 << 15;

// An empty rectangle has its right below its left and its bottom below its top. Paint skips
// sub-level nodes whose Right is below Left.
void EmptyRect(Integer& l, Integer& t, Integer& r, Integer& b) {
    l = 0;
    t = 0;
    r = -1;
    b = -1;
}

void EmptyButtons(TLabelNode* node) {
    for (TGridButton* b : {node->DrillButton.get(), node->ChildrenButton.get()})
        if (b != nullptr) EmptyRect(b->Left, b->Top, b->Right, b->Bottom);
}

// Descends first children until it reaches a shown node (VisibleIndex 0 or more) or a node with no
// children. A parent's rectangle thus starts at its first shown leaf.
TLabelNode* FirstLeaf(TLabelNode* node) {
    while (node->VisibleIndex < 0 && node->Children() != nullptr && node->Children()->Count() > 0)
        node = node->Children()->Items(0);
    return node;
}

TLabelNode* LastLeaf(TLabelNode* node) {
    while (node->VisibleIndex < 0 && node->Children() != nullptr && node->Children()->Count() > 0)
        node = node->Children()->Items(node->Children()->Count() - 1);
    return node;
}

// Counts parents up to the root, so a root has depth 0. Paint sorts by it to draw deeper nodes
// first.
Integer Depth(const TLabelNode* node) {
    Integer d = 0;
    for (; node->Parent() != nullptr; node = node->Parent())
        ++d;
    return d;
}

// A sub-level node's depth is its node type's value, which SubLevelRect also uses to pick its
// band.
Integer Depth(const TSubLevelNode* node) {
    return static_cast<Integer>(node->NodeType);
}

// The view's trees in preorder, for the walks over every node.
template <typename F> void ForEachSubLevel(const TSubLevelNodes* list, F&& visit) {
    if (list == nullptr) return;
    for (Integer i = 0; i < list->Count(); ++i) {
        TSubLevelNode* node = list->Items(i);
        // Visits a node before its children, and siblings in list order.
        visit(node);
        ForEachSubLevel(node->Children(), visit);
    }
}

} // namespace

// ================================================================ axes
void TInternalGrid::BuildShownAxes(const TGridDrawInfo& info) {
    // Copies both axes' layout into the snapshots the node placing reads. It records each fixed
    // cell's start from 0, and each scrollable cell's start from FirstGridCell while it starts
    // before GridExtent. Fixed widths of 50 and 40 with 1-pixel lines give fixed starts 0 and 51.
    auto build = [](TShownAxis& out, const TGridAxisDrawInfo& a) {
        out.FixedBoundary = a.FixedBoundary;
        out.GridBoundary = a.GridBoundary;
        out.GridExtent = a.GridExtent;
        out.FirstCell = a.FirstGridCell;
        out.CellCount = a.GridCellCount;
        out.FixedCount = a.FixedCellCount;
        out.LineWidth = a.EffectiveLineWidth;
        out.Extent = a.GetExtent;
        out.FixedStarts.clear();
        Integer pos = 0;
        for (Integer i = 0; i < a.FixedCellCount; ++i) {
            out.FixedStarts.push_back(pos);
            pos += a.GetExtent(i) + a.EffectiveLineWidth;
        }
        out.Starts.clear();
        pos = a.FixedBoundary;
        for (Integer i = a.FirstGridCell; i < a.GridCellCount && pos < a.GridExtent; ++i) {
            out.Starts.push_back(pos);
            pos += a.GetExtent(i) + a.EffectiveLineWidth;
        }
    };
    build(*FHorz, info.Horz);
    build(*FVert, info.Vert);
}

// Fixed indexes past the table start at the fixed boundary and negative ones at 0, so a leaf's
// label reaches exactly to the scrolled cells.
Integer TInternalGrid::FixedCellStart(bool horz, Integer index) const {
    const TShownAxis& a = horz ? *FHorz : *FVert;
    if (index >= 0 && static_cast<size_t>(index) < a.FixedStarts.size())
        return a.FixedStarts[static_cast<size_t>(index)];
    return index < 0 ? 0 : a.FixedBoundary;
}

// Gives a scrollable cell's start, also for cells scrolled out on either side. Shown cells come
// from the table; others are walked to from the fixed boundary or from the end of the last shown
// cell, adding extents. Once the walk passes the stop, the remaining cells count one pixel each,
// so starts stay in order without walking the whole axis. The stop lies kFarAway beyond the
// visible area, or kMargin beyond near when a near point is given.
Integer TInternalGrid::ScrollCellStart(bool horz, Integer index, Integer near) const {
    const TShownAxis& a = horz ? *FHorz : *FVert;
    // Beyond this, a rectangle edge changes no hit test at the pointer (buttons are smaller).
    constexpr Integer kMargin = 64;
    const Integer shown = static_cast<Integer>(a.Starts.size());
    if (index >= a.FirstCell && index < a.FirstCell + shown)
        return a.Starts[static_cast<size_t>(index - a.FirstCell)];
    if (index < a.FirstCell) {
        // Cells scrolled out before the first shown one lie back from the fixed boundary.
        const Integer stop = near == kNowhere ? a.FixedBoundary - kFarAway
                                              : std::max(a.FixedBoundary - kFarAway, near - kMargin);
        // With a fixed boundary of 60 and near at 100, the stop is 36; the walk back ends as soon
        // as a start lies left of it.
        Integer pos = a.FixedBoundary;
        for (Integer j = a.FirstCell - 1; j >= index; --j) {
            pos -= a.Extent(j) + a.LineWidth;
            if (pos < stop) return pos - (j - index);
        }
        return pos;
    }
    const Integer stop =
        near == kNowhere ? a.GridExtent + kFarAway : std::min(a.GridExtent + kFarAway, near + kMargin);
    Integer j = a.FirstCell + shown;
    // The end of the last shown cell, line included; with no cell shown, the walk starts at the
    // fixed boundary.
    Integer pos = shown > 0 ? a.Starts.back() + a.Extent(j - 1) + a.LineWidth : a.FixedBoundary;
    for (; j < index; ++j) {
        pos += a.Extent(j) + a.LineWidth;
        // Each cell still to go adds one pixel beyond the stop.
        if (pos > stop) return pos + (index - j);
    }
    return pos;
}

// The end includes the line after the cell, so it equals the next cell's start; neighbours thus
// share that pixel in the inclusive hit tests.
Integer TInternalGrid::ScrollCellEnd(bool horz, Integer index, Integer near) const {
    const TShownAxis& a = horz ? *FHorz : *FVert;
    return ScrollCellStart(horz, index, near) + a.Extent(index) + a.LineWidth;
}

// ================================================================ placing nodes
void TInternalGrid::PlaceButtons(TLabelNode* node) {
    // Buttons sit 2 pixels in from the node's top-left, the drill button first and the children
    // button right after it, each the size of the small images. ButtonIn repeats this layout for
    // hit testing, so the two must change together.
    const Integer w = FSmallImages->Width(), h = FSmallImages->Height();
    Integer left = node->Left + 2;
    if (TGridButton* b = node->DrillButton.get()) {
        b->Left = left;
        b->Top = node->Top + 2;
        b->Right = b->Left + w;
        b->Bottom = b->Top + h;
        left += w;
    }
    if (TGridButton* b = node->ChildrenButton.get()) {
        b->Left = left;
        b->Top = node->Top + 2;
        b->Right = b->Left + w;
        b->Bottom = b->Top + h;
    }
}

// Raw rows of visible leaves start after the column dimensions and the header levels. The node
// spans from its first shown leaf's row to its last one's. Across, it runs from its own level's
// fixed column to the next level's, or to the fixed boundary for a leaf.
TRect TInternalGrid::RowNodeRect(TLabelNode* node, Integer nearY) const {
    const Integer base = FColDims + FHeaderLevels;
    TRect r;
    r.Top = ScrollCellStart(false, FirstLeaf(node)->VisibleIndex + base, nearY);
    r.Bottom = ScrollCellEnd(false, LastLeaf(node)->VisibleIndex + base, nearY);
    r.Left = FixedCellStart(true, node->Offset);
    r.Right = node->VisibleIndex >= 0 ? FHorz->FixedBoundary
                                      : FixedCellStart(true, node->Children()->Items(0)->Offset);
    return r;
}

TRect TInternalGrid::ColNodeRect(TLabelNode* node, Integer nearX) const {
    // Each leaf column label covers per data columns. With per at 3 and a base of 2, the leaf at
    // VisibleIndex 4 covers raw columns 14 to 16.
    const Integer per = FGridInfo->DataColumnsPerColNode();
    const Integer base = FRowDims + FExtraCol;
    TRect r;
    r.Left = ScrollCellStart(true, FirstLeaf(node)->VisibleIndex * per + base, nearX);
    r.Right = ScrollCellEnd(true, LastLeaf(node)->VisibleIndex * per + per - 1 + base, nearX);
    r.Top = FixedCellStart(false, node->Offset);
    const Integer levelHeight = FVert->Extent(0) + FVert->LineWidth;
    // A leaf ends above the header level band; a parent ends where its first child's level starts.
    r.Bottom = node->VisibleIndex >= 0 ? FVert->FixedBoundary - FHeaderLevels * levelHeight
                                       : FixedCellStart(false, node->Children()->Items(0)->Offset);
    return r;
}

// Works from rect rather than the node's stored buttons, so it also serves nodes not laid out in
// the last pass. Edges count as inside. The pointer must be in the buttons' band and within a
// button's width.
TGridButton* TInternalGrid::ButtonIn(TLabelNode* node, const TRect& rect, Integer X, Integer Y) const {
    const Integer w = FSmallImages->Width(), h = FSmallImages->Height();
    Integer left = rect.Left + 2;
    const Integer top = rect.Top + 2;
    const bool rows = Y >= top && Y <= top + h;
    if (TGridButton* b = node->DrillButton.get()) {
        if (rows && X >= left && X <= left + w) return b;
        left += w;
    }
    if (TGridButton* b = node->ChildrenButton.get())
        if (rows && X >= left && X <= left + w) return b;
    return nullptr;
}

void TInternalGrid::PlaceRowNode(TLabelNode* node) {
    const TRect r = RowNodeRect(node);
    node->Left = r.Left;
    node->Top = r.Top;
    node->Right = r.Right;
    node->Bottom = r.Bottom;
    PlaceButtons(node);
}

void TInternalGrid::PlaceColNode(TLabelNode* node) {
    const TRect r = ColNodeRect(node);
    node->Left = r.Left;
    node->Top = r.Top;
    node->Right = r.Right;
    node->Bottom = r.Bottom;
    PlaceButtons(node);
}

// Returns the data column whose lowest sub-level node is node, or -1. With a column label and a
// positive per, only that label's block of columns is searched; otherwise every column is.
Integer TInternalGrid::DataColOfLowest(TSubLevelNode* node) const {
    const TPointerArray* columns = FGridInfo->DataColumns();
    const Integer per = FGridInfo->DataColumnsPerColNode();
    Integer from = 0;
    Integer to = columns->Count();
    if (node->LabelNode != nullptr && per > 0) {
        from = node->LabelNode->VisibleIndex * per;
        to = std::min(to, from + per);
    }
    for (Integer i = std::max<Integer>(0, from); i < to; ++i)
        if (columns->GetItem(i) == node) return i;
    return -1;
}

TRect TInternalGrid::SubLevelRect(TSubLevelNode* node, Integer nearX) const {
    // Every header level takes the height of raw row 0 plus a line.
    const Integer levelHeight = FVert->Extent(0) + FVert->LineWidth;
    TSubLevelNode* first = node;
    while (first->Children() != nullptr && first->Children()->Count() > 0)
        first = first->Children()->Items(0);
    TSubLevelNode* last = node;
    while (last->Children() != nullptr && last->Children()->Count() > 0)
        last = last->Children()->Items(last->Children()->Count() - 1);
    const Integer a = DataColOfLowest(first), b = DataColOfLowest(last);
    // A node above no data column has nowhere to be.
    if (a < 0 || b < 0) return TRect(0, 0, -1, -1);
    const Integer base = FRowDims + FExtraCol;
    TRect r;
    // Bands count up from the fixed boundary by level. With 3 header levels, a node of type value
    // 0 sits 3 bands up and one of value 2 in the lowest band.
    r.Top = FVert->FixedBoundary - (FHeaderLevels - static_cast<Integer>(node->NodeType)) * levelHeight;
    r.Bottom = r.Top + levelHeight;
    // Across, the node spans from the data column under its first lowest node to the one under its
    // last.
    r.Left = ScrollCellStart(true, a + base, nearX);
    r.Right = ScrollCellEnd(true, b + base, nearX);
    return r;
}

void TInternalGrid::PlaceSubLevelNode(TSubLevelNode* node) {
    const TRect r = SubLevelRect(node);
    node->Left = r.Left;
    node->Top = r.Top;
    node->Right = r.Right;
    node->Bottom = r.Bottom;
}

// Lays out the captions. Column captions stack from row 0, each over its LevelSpan fixed rows and
// across the whole fixed width. Row captions sit in the header level band at the bottom of the
// fixed area, each across its LevelSpan fixed columns.
void TInternalGrid::PlaceCaptions() {
    if (TCaptionNodes* captions = FGridInfo->ColCaptionNodes(); captions != nullptr && FColDims > 0) {
        Integer row = 0;
        for (Integer i = 0; i < captions->Count(); ++i) {
            TCaptionNode* node = captions->Items(i);
            node->Left = 0;
            node->Right = FHorz->FixedBoundary;
            node->Top = FixedCellStart(false, row);
            Integer bottom = node->Top;
            for (Integer k = 0; k < node->LevelSpan; ++k, ++row)
                bottom += FVert->Extent(row) + FVert->LineWidth;
            node->Bottom = bottom;
        }
    }
    if (TCaptionNodes* captions = FGridInfo->RowCaptionNodes(); captions != nullptr && FRowDims > 0) {
        const Integer band = FHeaderLevels * (FVert->Extent(0) + FVert->LineWidth);
        Integer col = 0;
        for (Integer i = 0; i < captions->Count(); ++i) {
            TCaptionNode* node = captions->Items(i);
            node->Bottom = FVert->FixedBoundary;
            node->Top = node->Bottom - band;
            node->Left = FixedCellStart(true, col);
            Integer right = node->Left;
            for (Integer k = 0; k < node->LevelSpan; ++k, ++col)
                right += FHorz->Extent(col) + FHorz->LineWidth;
            node->Right = right;
        }
    }
}

// Every node that got a rectangle from the last pass goes back to an empty one; after the trees
// changed, every node of them (new nodes start with a rectangle at the origin).
void TInternalGrid::ClearLaidOut() {
    // While the trees are unchanged, only the nodes laid out last time are emptied. After a change
    // the lists are not walked; every node of the current trees is emptied instead, and the lists
    // are then cleared.
    const UInt64 generation = FGridInfo->TreeGeneration();
    if (generation == FLaidGeneration) {
        for (TLabelNode* node : FLaidRowNodes) {
            EmptyRect(node->Left, node->Top, node->Right, node->Bottom);
            EmptyButtons(node);
        }
        for (TLabelNode* node : FLaidColNodes) {
            EmptyRect(node->Left, node->Top, node->Right, node->Bottom);
            EmptyButtons(node);
        }
        for (TSubLevelNode* node : FLaidSubNodes)
            EmptyRect(node->Left, node->Top, node->Right, node->Bottom);
    } else {
        for (TLabelNodes* tree : {FGridInfo->RowLabelNodes(), FGridInfo->ColLabelNodes()})
            if (tree != nullptr)
                tree->ForEach([](TLabelNode* node) {
                    EmptyRect(node->Left, node->Top, node->Right, node->Bottom);
                    EmptyButtons(node);
                });
        ForEachSubLevel(FGridInfo->ColSubLevelNodes(), [](TSubLevelNode* node) {
            EmptyRect(node->Left, node->Top, node->Right, node->Bottom);
        });
        FLaidGeneration = generation;
    }
    FLaidRowNodes.clear();
    FLaidColNodes.clear();
    FLaidSubNodes.clear();
}

// Places only what is shown: each shown row leaf and each shown data column, with their ancestors.
// It first clears the last pass and places the captions. The lists hold children before their
// parents, since each climb pushes the leaf first.
void TInternalGrid::LayoutShownNodes() {
    if (!FLayoutBuilt || FGridInfo == nullptr) return;
    TGridDrawInfo info;
    CalcDrawInfo(info);
    BuildShownAxes(info);
    ClearLaidOut();
    PlaceCaptions();
    // Each shown leaf with the ancestors not placed yet (a shared ancestor ends the climb).
    std::unordered_set<const void*> seen;
    auto climb = [&seen](TLabelNode* leaf, std::vector<TLabelNode*>& out) {
        for (TLabelNode* n = leaf; n != nullptr && seen.insert(n).second; n = n->Parent())
            out.push_back(n);
    };
    if (const TPointerArray* leaves = FGridInfo->VisibleRowNodes(); leaves != nullptr && FRowDims > 0) {
        const Integer base = FColDims + FHeaderLevels;
        // first + i is the visible leaf index of the i-th shown row; indexes outside the leaves
        // are skipped.
        const Integer first = FVert->FirstCell - base;
        for (Integer i = 0; i < static_cast<Integer>(FVert->Starts.size()); ++i)
            if (first + i >= 0 && first + i < leaves->Count())
                climb(static_cast<TLabelNode*>(leaves->GetItem(first + i)), FLaidRowNodes);
        for (TLabelNode* node : FLaidRowNodes)
            PlaceRowNode(node);
    }
    if (const TPointerArray* columns = FGridInfo->DataColumns(); columns != nullptr && columns->Count() > 0) {
        const Integer base = FRowDims + FExtraCol;
        const Integer first = FHorz->FirstCell - base;
        TLabelNode* lastLeaf = nullptr;
        for (Integer i = 0; i < static_cast<Integer>(FHorz->Starts.size()); ++i) {
            const Integer d = first + i;
            if (d < 0 || d >= columns->Count()) continue;
            auto* lowest = static_cast<TSubLevelNode*>(columns->GetItem(d));
            for (TSubLevelNode* n = lowest; n != nullptr && seen.insert(n).second; n = n->Parent())
                FLaidSubNodes.push_back(n);
            // Consecutive data columns of one label leaf climb only once.
            if (lowest->LabelNode != nullptr && lowest->LabelNode != lastLeaf) {
                lastLeaf = lowest->LabelNode;
                climb(lastLeaf, FLaidColNodes);
            }
        }
        for (TSubLevelNode* node : FLaidSubNodes)
            PlaceSubLevelNode(node);
        for (TLabelNode* node : FLaidColNodes)
            PlaceColNode(node);
    }
}

// Places every node of every tree, shown or not, with positions computed once per axis.
void TInternalGrid::LayoutAllNodes() {
    if (!FLayoutBuilt || FGridInfo == nullptr) return;
    TGridDrawInfo info;
    CalcDrawInfo(info);
    BuildShownAxes(info);
    ClearLaidOut();
    PlaceCaptions();
    // Every position of both axes once, in order, so each node costs its own placing only.
    auto allStarts = [this](bool horz, Integer count, Integer base) {
        // Holds count + 1 starts, so a cell's end is the next entry. Take base 2, first shown cell
        // 3, a fixed boundary of 50, and extents of 20 with 1-pixel lines, for count 3. The starts
        // are 29, 50, 71 and 92; cell 2 lies scrolled out before the boundary.
        std::vector<Integer> starts(static_cast<size_t>(count) + 1);
        const TShownAxis& a = horz ? *FHorz : *FVert;
        Integer pos = a.FixedBoundary;
        for (Integer j = a.FirstCell - 1; j >= base; --j)
            pos -= a.Extent(j) + a.LineWidth;
        for (Integer i = 0; i < count; ++i) {
            starts[static_cast<size_t>(i)] = pos;
            pos += a.Extent(i + base) + a.LineWidth;
        }
        starts[static_cast<size_t>(count)] = pos;
        return starts;
    };
    if (TLabelNodes* tree = FGridInfo->RowLabelNodes();
        tree != nullptr && FGridInfo->VisibleRowNodes() != nullptr) {
        const auto starts = allStarts(false, FGridInfo->VisibleRowNodes()->Count(), FColDims + FHeaderLevels);
        tree->ForEach([&](TLabelNode* node) {
            node->Top = starts[static_cast<size_t>(FirstLeaf(node)->VisibleIndex)];
            node->Bottom = starts[static_cast<size_t>(LastLeaf(node)->VisibleIndex) + 1];
            node->Left = FixedCellStart(true, node->Offset);
            node->Right = node->VisibleIndex >= 0 ? FHorz->FixedBoundary
                                                  : FixedCellStart(true, node->Children()->Items(0)->Offset);
            PlaceButtons(node);
            FLaidRowNodes.push_back(node);
        });
    }
    const TPointerArray* columns = FGridInfo->DataColumns();
    if (columns == nullptr || columns->Count() == 0) return;
    const auto colStarts = allStarts(true, columns->Count(), FRowDims + FExtraCol);
    const Integer levelHeight = FVert->Extent(0) + FVert->LineWidth;
    ForEachSubLevel(FGridInfo->ColSubLevelNodes(), [&](TSubLevelNode* node) {
        FLaidSubNodes.push_back(node);
        PlaceSubLevelNode(node);
    });
    if (TLabelNodes* tree = FGridInfo->ColLabelNodes(); tree != nullptr) {
        const Integer per = FGridInfo->DataColumnsPerColNode();
        tree->ForEach([&](TLabelNode* node) {
            if (per <= 0) return;
            // Right is the start of the next block, so a label covers its last column's line.
            node->Left = colStarts[static_cast<size_t>(FirstLeaf(node)->VisibleIndex * per)];
            node->Right = colStarts[static_cast<size_t>(LastLeaf(node)->VisibleIndex * per + per)];
            node->Top = FixedCellStart(false, node->Offset);
            node->Bottom = node->VisibleIndex >= 0
                               ? FVert->FixedBoundary - FHeaderLevels * levelHeight
                               : FixedCellStart(false, node->Children()->Items(0)->Offset);
            PlaceButtons(node);
            FLaidColNodes.push_back(node);
        });
    }
}

// ================================================================ hit tests
TLabelNode* TInternalGrid::FindLabelNodeAt(Integer X, Integer Y, TDimGroup Group, TGridButton*& Button) {
    // Finds the row or column label node whose rectangle holds the point, and the button there if
    // any. Rectangles are computed on demand around the pointer rather than read from the last
    // layout.
    Button = nullptr;
    if (!FLayoutBuilt || FGridInfo == nullptr) return nullptr;
    TGridDrawInfo info;
    CalcDrawInfo(info);
    BuildShownAxes(info);
    const bool rows = Group == TDimGroup::dgRow;
    // The cells whose label rectangles can hold the point: the one under it, the one before it
    // (rectangles include the line after them, so neighbours share a pixel), and the last one
    // scrolled out when the point is on the first shown one's edge.
    const TShownAxis& a = rows ? *FVert : *FHorz;
    const Integer p = rows ? Y : X;
    std::vector<Integer> cells;
    auto cellAt = [&](Integer q) {
        // The other coordinate is 0, which lies in the fixed cells, so only this axis's cell is
        // read.
        const TGridCoord c = CalcCoordFromPoint(rows ? 0 : q, rows ? q : 0, info);
        return rows ? c.Y : c.X;
    };
    for (Integer q : {p, p - 1}) {
        if (q < a.FixedBoundary) continue;
        const Integer c = cellAt(q);
        if (c >= a.FixedCount) cells.push_back(c);
    }
    if (p == a.FixedBoundary && a.FirstCell > a.FixedCount) cells.push_back(a.FirstCell - 1);

    TLabelNode* best = nullptr;
    TRect bestRect;
    const Integer per = FGridInfo->DataColumnsPerColNode();
    auto holds = [X, Y](const TRect& r) {
        return X >= r.Left && X <= r.Right && Y >= r.Top && Y <= r.Bottom;
    };
    for (Integer cell : cells) {
        TLabelNode* leaf = nullptr;
        if (rows)
            leaf = FGridInfo->Row2LabelNode(RawToDataY(cell));
        else if (per > 0)
            leaf = FGridInfo->Col2LabelNode(RawToDataX(cell));
        for (TLabelNode* n = leaf; n != nullptr; n = n->Parent()) {
            // Among the nodes that hold the point, the one with the smallest NodeID is kept, so
            // nodes with larger IDs need no rectangle.
            if (best != nullptr && n->NodeID >= best->NodeID) continue;
            // Only edges near the pointer need to be exact.
            const TRect r = rows ? RowNodeRect(n, Y) : ColNodeRect(n, X);
            if (holds(r)) {
                best = n;
                bestRect = r;
            }
        }
    }
    // The button is looked for in the winning node's rectangle only.
    if (best != nullptr) Button = ButtonIn(best, bestRect, X, Y);
    return best;
}

// Finds the sub-level node under the point among the lowest nodes of the candidate data columns
// and their parents.
TSubLevelNode* TInternalGrid::FindSubLevelNodeAt(Integer X, Integer Y) {
    if (!FLayoutBuilt || FGridInfo == nullptr) return nullptr;
    const TPointerArray* columns = FGridInfo->DataColumns();
    if (columns == nullptr || columns->Count() == 0) return nullptr;
    TGridDrawInfo info;
    CalcDrawInfo(info);
    BuildShownAxes(info);
    const TShownAxis& a = *FHorz;
    std::vector<Integer> cells;
    for (Integer q : {X, X - 1}) {
        if (q < a.FixedBoundary) continue;
        const Integer c = CalcCoordFromPoint(q, 0, info).X;
        if (c >= a.FixedCount) cells.push_back(c);
    }
    if (X == a.FixedBoundary && a.FirstCell > a.FixedCount) cells.push_back(a.FirstCell - 1);
    // Preorder of the sub-level lists: by first data column, a parent before its children.
    TSubLevelNode* best = nullptr;
    Integer bestKey = 0;
    for (Integer cell : cells) {
        const Integer d = RawToDataX(cell);
        if (d < 0 || d >= columns->Count()) continue;
        for (auto* n = static_cast<TSubLevelNode*>(columns->GetItem(d)); n != nullptr; n = n->Parent()) {
            const TRect r = SubLevelRect(n, X);
            if (!(X >= r.Left && X <= r.Right && Y >= r.Top && Y <= r.Bottom)) continue;
            TSubLevelNode* first = n;
            while (first->Children() != nullptr && first->Children()->Count() > 0)
                first = first->Children()->Items(0);
            // The first data column counts four times and depth breaks ties, so the key follows
            // preorder while depth stays below 4. Column 5 at depth 1 gives 21. It ranks ahead of
            // column 5 at depth 2 (22) and column 6 at depth 0 (24).
            const Integer key = DataColOfLowest(first) * 4 + Depth(n);
            if (best == nullptr || key < bestKey) {
                best = n;
                bestKey = key;
            }
        }
    }
    return best;
}

TCaptionNode* TInternalGrid::FindCaptionNodeAt(Integer X, Integer Y, TDimGroup Group) {
    if (!FLayoutBuilt || FGridInfo == nullptr) return nullptr;
    TGridDrawInfo info;
    CalcDrawInfo(info);
    BuildShownAxes(info);
    // Captions are placed again, so the search uses the current layout rather than the last
    // paint's.
    PlaceCaptions();
    TCaptionNodes* captions =
        Group == TDimGroup::dgRow ? FGridInfo->RowCaptionNodes() : FGridInfo->ColCaptionNodes();
    if (captions == nullptr) return nullptr;
    TGridButton* none = nullptr;
    return captions->FindNodeXY(X, Y, none);
}

// ================================================================ text helpers
void TInternalGrid::PaintFill(const TRect& r, TColor color) {
    Canvas()->Brush()->SetColor(color);
    Canvas()->Brush()->SetStyle(TBrushStyle::bsSolid);
    Canvas()->FillRect(r);
}

// vert: 0 top, 1 bottom, 2 centre. Text goes out as it stands: no prefix or markup processing.
void TInternalGrid::AlignedText(const TRect& rect, const String& text, TAlignment align, int vert) {
    // The brush is made clear so only the glyphs are drawn, and it is put back after. A band from
    // 10 to 30 with text 14 high centres the text at 13.
    TCanvas& c = *Canvas();
    const TBrushStyle saved = c.Brush()->Style();
    c.Brush()->SetStyle(TBrushStyle::bsClear);
    const TSize size = c.TextExtent(text);
    Integer y = rect.Top;
    if (vert == 1)
        y = rect.Bottom - size.cy;
    else if (vert == 2)
        y = (rect.Top + rect.Bottom - size.cy) / 2;
    Integer x = rect.Left;
    if (align == TAlignment::taRightJustify)
        x = rect.Right - size.cx;
    else if (align == TAlignment::taCenter)
        x = (rect.Left + rect.Right - size.cx) / 2;
    // TextRect clips to rect, so text wider than the rectangle is cut at its edges.
    c.TextRect(rect, x, y, text);
    c.Brush()->SetStyle(saved);
}

// Draws one centred line per band of height h, with a gap of g between bands. It stops at the
// first line whose band would pass the rectangle's bottom.
void TInternalGrid::TextLines(const TRect& rect, TStringList* lines, Integer h, Integer g, TAlignment align) {
    Integer top = rect.Top;
    for (Integer i = 0; i < lines->Count(); ++i) {
        const TRect band(rect.Left, top, rect.Right, top + h);
        if (band.Bottom > rect.Bottom) break;
        AlignedText(band, lines->Strings(i), align, 2);
        top = band.Bottom + g;
    }
}

void TInternalGrid::FillAndEdges(const TRect& r) {
    TCanvas& c = *Canvas();
    if (FVisualStyle == vsXP)
        XPFillRect(c, r, c.Brush()->Color());
    else
        c.FillRect(r);
    TRect edge = r;
    c.DrawEdge(edge, BDR_RAISEDINNER, BF_TOPLEFT);
    // The first DrawEdge is handed the rectangle to change, so it is copied from r again for the
    // second.
    edge = r;
    c.DrawEdge(edge, BDR_RAISEDINNER, BF_BOTTOMRIGHT);
}

void TInternalGrid::DrawButtonFrame(const TGridButton* button, bool sunken) {
    TRect r(button->Left, button->Top, button->Right, button->Bottom);
    // The frame is sunken when the node is expanded and raised only while hot; otherwise there is
    // no frame.
    if (sunken)
        Frame3D(*Canvas(), r, clBtnShadow, clBtnHighlight, 1);
    else if (button->Hot != 0)
        Frame3D(*Canvas(), r, clBtnHighlight, clBtnShadow, 1);
}

// Maps t from 0 to 1 (clamped) onto a colour scale at lightness 0.5. The hue runs from 240 down to
// 0 and saturation from 50 to 100 percent. t = 1 gives RGB(255, 0, 0). t = 0 gives hue 240 with m1
// at 0.25 and m2 at 0.75, so RGB(64, 64, 191).
TColor TInternalGrid::ScaleColor(Double t) {
    t = std::clamp(t, 0.0, 1.0);
    const Double hue = static_cast<Double>(Round((1 - t) * 240));
    const Double light = 0.5;
    const Double sat = (Trunc(t * 50) + 50) / 100.0;
    const Double m2 = light <= 0.5 ? light * (1 + sat) : light + sat - light * sat;
    const Double m1 = 2 * light - m2;
    // The hue-to-channel step of HSL: rising over the first 60 degrees, full up to 180, falling to
    // 240, and low after that.
    auto channel = [&](Double h) {
        if (h < 0) h += 360;
        if (h >= 360) h -= 360;
        Double v;
        if (h < 60)
            v = m1 + (m2 - m1) * h / 60;
        else if (h < 180)
            v = m2;
        else if (h < 240)
            v = m1 + (m2 - m1) * (240 - h) / 60;
        else
            v = m1;
        return static_cast<Integer>(Round(v * 255));
    };
    return RGB(channel(hue + 120), channel(hue), channel(hue - 120));
}

// ================================================================ paint
void TInternalGrid::Paint() {
    // Nothing is drawn while updates are locked. Until the layout is built and the data active,
    // the clip is only filled with the control's colour.
    if (UpdateLock() > 0) return;
    TCanvas& c = *Canvas();
    if (!FLayoutBuilt || Loading() || FGridInfo == nullptr || !FGridInfo->GetActive()) {
        PaintFill(c.ClipRect(), Color());
        return;
    }
    // Nodes are laid out before each paint, so the rectangles used below match the current scroll
    // and sizes.
    LayoutShownNodes();
    TGridDrawInfo info;
    CalcDrawInfo(info);
    const TRect clip = c.ClipRect();
    const TGridRect sel = Selection();
    TDrawCellEventArgs& args = *FDrawArgs;
    args.Clear();
    const Integer fixedW = info.Horz.FixedBoundary, fixedH = info.Vert.FixedBoundary;
    const Integer gridW = info.Horz.GridBoundary, gridH = info.Vert.GridBoundary;
    // All header levels use raw row 0's height plus a line, as the node placing does.
    const Integer levelHeight = RowHeights(0) + info.Vert.EffectiveLineWidth;
    // Each region narrows the clip to its area and gives the paint's clip back at its end.
    auto region = [&](const TRect& area, auto&& draw) {
        // SaveClip and RestoreClip wrap each region, so one region's narrowing never limits the
        // next.
        const int token = c.SaveClip();
        c.IntersectClipRect(area);
        draw();
        c.RestoreClip(token);
    };

    // Column captions.
    if (FColDims > 0) {
        // With row dimensions, the header level band at the bottom of the fixed area belongs to
        // the row captions, so the column captions stop above it.
        const TRect area(0, 0, fixedW, FRowDims > 0 ? fixedH - levelHeight * FHeaderLevels : fixedH);
        region(area, [&] {
            TCaptionNodes* captions = FGridInfo->ColCaptionNodes();
            if (captions == nullptr || captions->Count() == 0) {
                PaintFill(area, c.Brush()->Color());
                return;
            }
            for (Integer i = 0; i < captions->Count(); ++i) {
                TCaptionNode* node = captions->Items(i);
                const TRect r(node->Left, node->Top, node->Right, node->Bottom);
                // Empty caption rectangles and those outside the clip are skipped.
                if (!r.IsEmpty() && c.Handle()->RectVisible(r)) DrawCaptionCell(node, TDimGroup::dgCol);
            }
        });
    }
    // Row captions.
    if (FRowDims > 0 && FGridInfo->RowCaptionNodes() != nullptr &&
        FGridInfo->RowCaptionNodes()->Count() > 0) {
        const TRect area(0, fixedH - FHeaderLevels * levelHeight, fixedW, fixedH);
        region(area, [&] {
            TCaptionNodes* captions = FGridInfo->RowCaptionNodes();
            for (Integer i = 0; i < captions->Count(); ++i) {
                TCaptionNode* node = captions->Items(i);
                const TRect r(node->Left, node->Top, node->Right, node->Bottom);
                if (!r.IsEmpty() && c.Handle()->RectVisible(r)) DrawCaptionCell(node, TDimGroup::dgRow);
            }
        });
    }
    // Column headers: sub-level nodes, then column labels, children before parents.
    {
        // The header area stops at whichever comes first, the grid's end or the clip's right.
        const TRect area(fixedW, 0, clip.Right > gridW ? gridW : clip.Right, fixedH);
        const TPointerArray* columns = FGridInfo->DataColumns();
        if (columns == nullptr || columns->Count() == 0) {
            region(area, [&] { PaintFill(area, Color()); });
        } else {
            region(TRect(fixedW, 0, gridW, fixedH), [&] {
                args.Clear();
                std::vector<TSubLevelNode*> subs = FLaidSubNodes;
                // stable_sort keeps the laid-out order among nodes of equal depth.
                std::stable_sort(subs.begin(), subs.end(),
                                 [](TSubLevelNode* x, TSubLevelNode* y) { return Depth(x) > Depth(y); });
                for (TSubLevelNode* node : subs)
                    if (node->Right >= node->Left) DrawFuncCell(node);
                if (!FLaidColNodes.empty()) {
                    args.Clear();
                    std::vector<TLabelNode*> labels = FLaidColNodes;
                    std::stable_sort(labels.begin(), labels.end(),
                                     [](TLabelNode* x, TLabelNode* y) { return Depth(x) > Depth(y); });
                    for (TLabelNode* node : labels)
                        DrawLabelCell(node, TDimGroup::dgCol);
                }
            });
        }
    }
    // Row labels.
    if (FRowDims == 0 || FGridInfo->VisibleRowNodes() == nullptr ||
        FGridInfo->VisibleRowNodes()->Count() == 0) {
        // With no row labels, the row label area is filled only when FExtraCol is set.
        if (FExtraCol > 0) {
            const TRect area(0, fixedH, fixedW, gridH);
            region(area, [&] { PaintFill(area, Color()); });
        }
    } else {
        region(TRect(0, fixedH, fixedW, gridH), [&] {
            args.Clear();
            std::vector<TLabelNode*> labels = FLaidRowNodes;
            std::stable_sort(labels.begin(), labels.end(),
                             [](TLabelNode* x, TLabelNode* y) { return Depth(x) > Depth(y); });
            for (TLabelNode* node : labels)
                DrawLabelCell(node, TDimGroup::dgRow);
        });
    }
    // Data cells.
    region(TRect(fixedW, fixedH, gridW, gridH), [&] {
        args.Clear();
        const TPointerArray* columns = FGridInfo->DataColumns();
        if (columns == nullptr || columns->Count() == 0) {
            PaintFill(TRect(fixedW, fixedH, gridW, gridH), Color());
            return;
        }
        const bool active = IsActiveControl();
        const bool designing = ComponentState().Contains(TComponentStateItem::csDesigning);
        const Integer lw = info.Horz.EffectiveLineWidth;
        // Thin lines lie beside the cells, never on them, so they can all go out in one call
        // after the cells; a wider pen would reach into the cells and is drawn cell by cell.
        const bool batchLines = lw > 0 && GridLineWidth() <= 1;
        std::vector<TPoint> linePoints;
        std::vector<Integer> lineCounts;
        Integer y = fixedH;
        // Rows and columns start at the first shown scrollable cell and stop at the grid's end or
        // the last cell. x and y advance by extent plus line width.
        for (Integer row = info.Vert.FirstGridCell; row < RowCount() && y < gridH; ++row) {
            const Integer h = info.Vert.GetExtent(row);
            Integer x = fixedW;
            for (Integer col = info.Horz.FirstGridCell; col < ColCount() && x < gridW; ++col) {
                const Integer w = info.Horz.GetExtent(col);
                const TRect r(x, y, x + w, y + h);
                // The visibility test adds the line width, so a cell whose lines alone are in the
                // clip still gets them drawn.
                if (w > 0 && c.Handle()->RectVisible(TRect(r.Left, r.Top, r.Right + lw, r.Bottom + lw))) {
                    TGridDrawState state;
                    const bool focused = active && col == Col() && row == Row();
                    if (focused) state.Include(gdFocused);
                    if (col >= sel.Left && col <= sel.Right && row >= sel.Top && row <= sel.Bottom)
                        state.Include(gdSelected);
                    c.Font()->Assign(FDataFont);
                    c.Brush()->SetStyle(TBrushStyle::bsSolid);
                    c.Brush()->SetColor(FDataColor);
                    // A selected cell takes the highlight only when it is not the focused one. The
                    // focused cell keeps the data colour and gets a focus rectangle instead.
                    if (state.Contains(gdSelected) && !focused) {
                        c.Brush()->SetColor(clHighlight);
                        c.Font()->SetColor(clHighlightText);
                    }
                    c.Pen()->SetColor(FGridLineColor);
                    c.Pen()->SetWidth(GridLineWidth());
                    if (batchLines) {
                        // Each cell's lines form one three-point polyline: down its right edge,
                        // then left along its bottom to one pixel before the cell.
                        linePoints.insert(linePoints.end(),
                                          {TPoint(r.Right, r.Top), TPoint(r.Right, r.Bottom),
                                           TPoint(r.Left - 1, r.Bottom)});
                        lineCounts.push_back(3);
                    } else if (lw > 0) {
                        c.MoveTo(r.Right, r.Top);
                        c.LineTo(r.Right, r.Bottom);
                        c.LineTo(r.Left - 1, r.Bottom);
                    }
                    DrawDataCell(col, row, state, r);
                    // No focus rectangle is drawn at design time.
                    if (!designing && focused) c.DrawFocusRect(r);
                }
                x += w + lw;
            }
            y += h + info.Vert.EffectiveLineWidth;
        }
        if (!lineCounts.empty()) {
            c.Pen()->SetColor(FGridLineColor);
            c.Pen()->SetWidth(GridLineWidth());
            c.PolyPolyline(linePoints, lineCounts);
        }
    });
    // Beyond the grid.
    const TRect client = ClientRect();
    // The area right of and below the grid is filled with the control's colour, outside any
    // region.
    if (gridW < client.Right) PaintFill(TRect(gridW, 0, client.Right, client.Bottom), Color());
    if (gridH < client.Bottom) PaintFill(TRect(0, gridH, gridW, client.Bottom), Color());
}

// ================================================================ cells
void TInternalGrid::DrawDataCell(Integer RawCol, Integer RawRow, TGridDrawState State, const TRect& Rect) {
    TCanvas& c = *Canvas();
    TDrawCellEventArgs& args = *FDrawArgs;
    // Raw cell coordinates become data ones. The column tells which summary, function and
    // sub-function the value belongs to.
    const Integer dataCol = RawToDataX(RawCol), dataRow = RawToDataY(RawRow);
    Integer summary = 0;
    TFunction func = TFunction::stSum;
    TSubFunction sub = TSubFunction::sstValue;
    FGridInfo->Col2SumFun(dataCol, summary, func, sub);
    args.RowNode = FGridInfo->Row2LabelNode(dataRow);
    args.ColNode = FGridInfo->Col2LabelNode(dataCol);
    Double value = args.Value;
    TGridSummaryArray* values = FGridInfo->GridSummaryArray();
    // IsNull is set when there is no summary array or it holds no value for this row and column
    // node. The value used for the lookup is written back to args.Value.
    args.IsNull =
        values == nullptr || !values->GetData(args.RowNode, args.ColNode, summary, func, sub, value);
    args.Value = value;
    args.FormatString.clear();
    args.Alignment = TAlignment::taRightJustify;
    // Format and alignment come from the summary settings when the summary index is in range.
    // Otherwise there is no format string and the text is right-aligned.
    if (TSummarySettings* settings = FGridInfo->SummarySettings();
        settings != nullptr && summary >= 0 && summary < settings->Count()) {
        const TSubFunctionInfo* info =
            settings->Items(summary)->Function(static_cast<int>(func))->GetSubFunctions(sub);
        args.FormatString = info->FormatString();
        args.Alignment = info->Alignment();
    }
    if (!args.IsNull) {
        args.ValueString = FormatFloat(args.FormatString, args.Value);
    } else {
        // A null shows as empty text unless FFormatNulls is set; then it shows as a formatted 0.
        args.Value = 0;
        args.ValueString = FFormatNulls ? FormatFloat(args.FormatString, 0) : String();
    }
    args.Font->Assign(c.Font());
    args.Color = c.Brush()->Color();
    TColor hint = clNone; // the hint's colour for this cell
    // The colour hint needs to be shown and active, the cell needs a value, and the cell needs an
    // entry. The colour comes from the value's place between the hint's minimum and maximum, and
    // is red when the two are equal. With a minimum of 10, a maximum of 30 and a value of 25, t is
    // 0.75 with the highest hot and 0.25 otherwise.
    if (FShowColorHint && FColorHintActive && !args.IsNull) {
        const TColoredCells* colored = FGridInfo->ColoredCells();
        if (colored != nullptr && colored->FindColRowItem(dataCol, dataRow) != nullptr) {
            const Double lo = colored->MinValue, hi = colored->MaxValue;
            if (lo == hi)
                args.Color = RGB(255, 0, 0);
            else
                args.Color = ScaleColor(FColorSchema == TkvcColorSchema::kvcHighestIsHot
                                            ? (args.Value - lo) / (hi - lo)
                                            : (hi - args.Value) / (hi - lo));
            hint = args.Color;
        }
    }
    // OnDrawCell wins over OnDrawDataCell. Unless the hook sets ValueStringSet, the text is
    // formatted again from Value, so a hook may change the value and still get a formatted string.
    if (OnDrawCell) {
        args.CellType = enData;
        args.Row = dataRow;
        args.Col = dataCol;
        args.State = State;
        args.DimState = nullptr;
        args.SubLevelNode = FGridInfo->Col2SubLevelNode(dataCol);
        args.ValueStringSet = false;
        OnDrawCell(EventSender(), &args);
        if (!args.ValueStringSet) args.ValueString = FormatFloat(args.FormatString, args.Value);
    } else if (OnDrawDataCell) {
        OnDrawDataCell(EventSender(), dataCol, dataRow, args.IsNull, args.Value, args.ValueString, args.Font,
                       args.Color, args.Alignment, State);
    }
    TColor background = args.Color;
    // The hint's scale runs through dark and light colours that a cell's text colour (the
    // window's, or one a hook chose for the value) was never picked for; a colour a hook put in
    // the hint's place comes with the hook's own text colour.
    if (State.Contains(gdSelected) && !State.Contains(gdFocused))
        MakeSelectionReadable(background, *args.Font);
    else if (hint != clNone && background == hint)
        MakeReadableOn(background, *args.Font);
    c.Font()->Assign(args.Font);
    c.Brush()->SetStyle(TBrushStyle::bsSolid);
    c.Brush()->SetColor(background);
    c.FillRect(Rect);
    // With no text, only the background is filled.
    if (args.ValueString.empty()) return;
    const TRect text(Rect.Left + 2, Rect.Top, Rect.Right - 2, Rect.Bottom);
    // The number is fitted to the width, 2 pixels in on each side; an empty result draws nothing.
    const String shown = FittedNumberText(c, args.ValueString, text.Width());
    if (!shown.empty()) AlignedText(text, shown, args.Alignment, 2);
}

// Fills and edges the label's rectangle, draws its buttons and then its text. The hook sees the
// trimmed label text, the label font and the colour, and may change them.
void TInternalGrid::DrawLabelCell(TLabelNode* Node, TDimGroup Group) {
    TCanvas& c = *Canvas();
    TDrawCellEventArgs& args = *FDrawArgs;
    args.ValueString = Trim(Node->LabelText());
    args.Font->Assign(FLabelFont);
    args.Color = Node->IsTotal() ? FLabelSumColor : FLabelColor;
    args.Alignment = TAlignment::taLeftJustify;
    if (OnDrawCell) {
        args.CellType = enDimLabel;
        args.State = TGridDrawState{gdFixed};
        args.ColNode = args.RowNode = Node;
        args.DimState = Node->DimensionState;
        OnDrawCell(EventSender(), &args);
    } else if (OnDrawLabelCell) {
        OnDrawLabelCell(EventSender(), args.ValueString, args.Font, args.Color, Node);
    }
    c.Font()->Assign(args.Font);
    c.Brush()->SetStyle(TBrushStyle::bsSolid);
    c.Brush()->SetColor(args.Color);
    const TRect rect(Node->Left, Node->Top, Node->Right, Node->Bottom);
    FillAndEdges(rect);
    TRect text = rect;
    if (Group == TDimGroup::dgRow || Group == TDimGroup::dgCol) {
        if (TGridButton* b = Node->DrillButton.get()) {
            // The drill button shows image 0 or 1 by drill state, with a sunken frame when
            // expanded. The children button uses images 7 and 8 for groups and 2 and 3 otherwise.
            FSmallImages->Draw(&c, b->Left, b->Top, Node->DrillExpanded ? 0 : 1);
            DrawButtonFrame(b, Node->DrillExpanded);
        }
        if (TGridButton* b = Node->ChildrenButton.get()) {
            const bool group = Node->IsGroup();
            const Integer index = group ? (Node->ChildrenExpanded ? 7 : 8) : (Node->ChildrenExpanded ? 2 : 3);
            FSmallImages->Draw(&c, b->Left, b->Top, index);
            DrawButtonFrame(b, Node->ChildrenExpanded);
        }
        text = LabelTextRect(Node, rect);
    } else {
        text = TRect(rect.Left + 2, rect.Top + 3, rect.Right - 2, rect.Bottom - 1);
    }
    const Integer h = c.TextHeight("Wq");
    const Integer g = (DefaultRowHeight() - h) / 2;
    // The text wraps only when two lines and the gap fit. With text 13 high and a default row
    // height of 21, the gap is 4, so wrapping needs 30 pixels.
    if (text.Height() < 2 * h + g) {
        AlignedText(text, args.ValueString, args.Alignment, 0);
    } else {
        TStringList lines;
        SplitString2(args.ValueString, text.Width(), &lines);
        TextLines(text, &lines, h, g, args.Alignment);
    }
}

// Moves the text's left past each button present (image width plus 2). It then insets the text 2
// pixels left and right, 3 at the top and 1 at the bottom.
TRect TInternalGrid::LabelTextRect(const TLabelNode* node, const TRect& rect) const {
    TRect text = rect;
    const Integer glyph = FSmallImages->Width();
    if (node->DrillButton) text.Left += glyph + 2;
    if (node->ChildrenButton) text.Left += glyph + 2;
    return TRect(text.Left + 2, text.Top + 3, text.Right - 2, text.Bottom - 1);
}

// Draws a dimension caption: the dimension's display name (empty without a dimension state) in the
// caption font and colour, with large image 11 beside it.
void TInternalGrid::DrawCaptionCell(TCaptionNode* Node, TDimGroup Group) {
    TCanvas& c = *Canvas();
    TDrawCellEventArgs& args = *FDrawArgs;
    args.Font->Assign(FCaptionFont);
    args.Color = FCaptionColor;
    args.ValueString = Node->DimensionState != nullptr ? Node->DimensionState->DisplayName() : String();
    if (OnDrawCell) {
        args.CellType = enDimCaption;
        args.State = TGridDrawState{gdFixed};
        args.DimState = Node->DimensionState;
        OnDrawCell(EventSender(), &args);
    } else if (OnDrawCaptionCell) {
        OnDrawCaptionCell(EventSender(), args.ValueString, args.Font, args.Color, Node->DimensionState);
    }
    c.Font()->Assign(args.Font);
    c.Brush()->SetStyle(TBrushStyle::bsSolid);
    c.Brush()->SetColor(args.Color);
    const TRect rect(Node->Left, Node->Top, Node->Right, Node->Bottom);
    FillAndEdges(rect);
    // Child controls over the caption's left edge push the text and glyph right.
    TRect text = ClearOfControls(rect);
    text.Top += 2;
    TAlignment align = TAlignment::taLeftJustify;
    const Integer small = FSmallImages->Width(), large = FLargeImages->Width();
    // The text keeps the gap to the glyph that the header cells' texts keep to theirs: the glyph
    // is the large one, and a bold caption would otherwise touch it.
    if (Group == TDimGroup::dgCol) {
        // A column caption puts the glyph at its right and right-aligns the text; a row caption
        // puts the glyph at its left.
        text.Right -= small + 2;
        FLargeImages->Draw(&c, text.Right, text.Top, 11);
        align = TAlignment::taRightJustify;
    } else {
        FLargeImages->Draw(&c, text.Left + 2, text.Top, 11);
        text.Left += 2 + large;
    }
    text = TRect(text.Left + 2, text.Top + 1, text.Right - 2, text.Bottom - 1);
    // A caption too long for its place shows its beginning and an ellipsis, clear of the glyph.
    const String shown = Ellipsized(c, args.ValueString, text.Width());
    // A shortened text is left-aligned, even in a column caption.
    if (shown != args.ValueString) align = TAlignment::taLeftJustify;
    AlignedText(text, shown, align, 0);
}

// Moves the rectangle's left past each visible child control, other than the editor, that overlaps
// it vertically and covers its left edge. A control counts if it starts at most 2 pixels in.
TRect TInternalGrid::ClearOfControls(const TRect& rect) const {
    TRect r = rect;
    for (int i = 0; i < ControlCount(); ++i) {
        const TControl* control = Controls(i);
        if (control == InplaceEditor() || !control->Visible()) continue;
        const TRect b = control->BoundsRect();
        if (b.Top < r.Bottom && b.Bottom > r.Top && b.Left <= r.Left + 2 && b.Right > r.Left)
            r.Left = b.Right;
    }
    return r;
}

// Draws a sub-level header. A summary shows its display name, or its field name, with glyph 9. A
// function shows the calculated caption or its definition's name with glyph 10. A sub-function
// shows its name, with its own value as the glyph. Text and glyph are centred as a pair and keep
// clear of the sort mark.
void TInternalGrid::DrawFuncCell(TSubLevelNode* Node) {
    TCanvas& c = *Canvas();
    TDrawCellEventArgs& args = *FDrawArgs;
    args.Font->Assign(FLabelFont);
    args.Color = FLabelColor;
    Integer glyph = 0;
    TSummaryInfo* info = Node->SummaryInfo;
    switch (Node->NodeType) {
    case TSubLevelNodeType::ltSummary:
        args.CellType = enSummary;
        args.ValueString = info == nullptr               ? String()
                           : info->DisplayName().empty() ? info->FieldName()
                                                         : info->DisplayName();
        glyph = 9;
        break;
    case TSubLevelNodeType::ltFunction: {
        args.CellType = enFunction;
        if (info != nullptr && info->GetCalculated()) {
            args.ValueString = LoadResString(_kvstCalculated);
        } else {
            TFunctionDef* def = FGridInfo->FunctionDefs() != nullptr
                                    ? FGridInfo->FunctionDefs()->FunctionDef(Node->Function)
                                    : nullptr;
            args.ValueString = def != nullptr ? def->DisplayName() : Function2Str(Node->Function);
        }
        glyph = 10;
        break;
    }
    case TSubLevelNodeType::ltSubFunction:
        args.CellType = enSubFunction;
        args.ValueString = SubFunction2Str(Node->SubFunction);
        glyph = static_cast<Integer>(Node->SubFunction);
        break;
    }
    args.Alignment = TAlignment::taCenter;
    if (OnDrawCell) {
        args.State = TGridDrawState{gdFixed};
        args.ColNode = args.RowNode = Node->LabelNode;
        args.DimState = Node->LabelNode != nullptr ? Node->LabelNode->DimensionState : nullptr;
        args.SubLevelNode = Node;
        OnDrawCell(EventSender(), &args);
    }
    c.Font()->Assign(args.Font);
    c.Brush()->SetStyle(TBrushStyle::bsSolid);
    c.Brush()->SetColor(args.Color);
    const TRect cell(Node->Left, Node->Top, Node->Right, Node->Bottom);
    FillAndEdges(cell);
    const TRect rect = ClearOfControls(cell);
    // The mark of the column the rows are sorted by.
    const TValueSortData* sort = FGridInfo->ValueSortData();
    // The sort mark shows only while sorting is on, on a sub-function of this label node. Its
    // summary field, function and sub-function must all match the value sort.
    const bool sorted = Node->NodeType == TSubLevelNodeType::ltSubFunction && sort != nullptr &&
                        sort->SortType() != TValueSortType::soNone && info != nullptr &&
                        SameText(sort->SummaryName(), info->FieldName()) &&
                        sort->Function() == Node->Function && sort->SubFunction() == Node->SubFunction &&
                        sort->ThisLabelNode(Node->LabelNode);
    const Integer w = FSmallImages->Width(), h = FSmallImages->Height();
    // The mark's small image sits 2 pixels in from the bottom-right corner.
    TRect mark(rect.Right - 2 - w, rect.Bottom - 2 - h, rect.Right - 2, rect.Bottom - 2);
    // The glyph and the text keep clear of the mark: the header band is not high enough for the
    // mark to sit below the text.
    const Integer end = sorted ? mark.Left - 2 : rect.Right - 2;
    const Integer textWidth = c.TextWidth(args.ValueString);
    const Integer large = FLargeImages->Width();
    Integer x = rect.Left + 2;
    if (args.Alignment == TAlignment::taRightJustify)
        x = rect.Right - textWidth - large - 4;
    else if (args.Alignment == TAlignment::taCenter)
        x = rect.Left + (rect.Width() - (textWidth + large + 2)) / 2;
    // Keeps the pair ending before end, but never starting left of Left + 2. Take a cell from 0 to
    // 100, text 60 wide and glyph 16: centring gives 11, the limit is 98 - 78 = 20, so x stays 11.
    x = std::max(std::min(x, end - textWidth - large - 2), rect.Left + 2);
    const Integer top = rect.Top + 2;
    FLargeImages->Draw(&c, x, top, glyph);
    const TRect text(x + large + 2, top + 1, end, rect.Bottom - 1);
    AlignedText(text, Ellipsized(c, args.ValueString, text.Width()), TAlignment::taLeftJustify, 0);
    if (!sorted) return;
    // Image 4 for descending and 5 otherwise, in a sunken frame.
    FSmallImages->Draw(&c, mark.Left, mark.Top, sort->SortType() == TValueSortType::soDescending ? 4 : 5);
    Frame3D(c, mark, clBtnShadow, clBtnHighlight, 1);
}

// Measures with the canvas's current font; NumberOrMark decides what is shown when the number does
// not fit.
String FittedNumberText(TCanvas& Canvas, const String& Text, Integer Width) {
    return NumberOrMark(Text, Width, [&Canvas](const String& s) { return Canvas.TextWidth(s); });
}

// Gives the caption ellipsizing, measured with the canvas's current font.
String FittedCaptionText(TCanvas& Canvas, const String& Text, Integer Width) {
    return Ellipsized(Canvas, Text, Width);
}

} // namespace kv
