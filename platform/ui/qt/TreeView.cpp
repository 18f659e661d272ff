// TCustomTreeView: rows, hit testing, drawing, selection, expansion, caption editing, keyboard,
// mouse and automatic dragging with a drop target.

#include <algorithm>

#include "platform/ui/qt/ComCtrls.h"
#include "platform/ui/DragDrop.h"
#include "platform/ui/qt/StdCtrlsPrivate.h"

namespace plat {

using namespace detail;

// Creates the node collection with this view as its owner. Child controls are not accepted; double
// clicks and mouse capture are. The default size is 121 by 97 pixels.
TCustomTreeView::TCustomTreeView(TComponent* owner)
    : TCustomControl(owner), FNodes(std::make_unique<TTreeNodes>(this)) {
    SetControlStyle(ControlStyle() - csAcceptsControls + csDoubleClicks + csCaptureMouse);
    SetBounds(0, 0, 121, 97);
    SetTabStop(true);
    SetColor(clWindow);
    SetParentColor(false);
    InstallTreeHandlers();
}

// Clears every node pointer the view keeps before the nodes are destroyed, so none is left
// pointing at a freed node.
TCustomTreeView::~TCustomTreeView() {
    Destroying();
    FEditor = nullptr;
    FSelected = FDropTarget = FLastDropTarget = FEditNode = FPressNode = nullptr;
    // The nodes go without events: no handler should see a half-destroyed tree.
    FNodes->FOwner = nullptr;
    FNodes.reset();
}

void TCustomTreeView::InstallTreeHandlers() {
    // Asks for arrow keys and characters, so the surrounding dialog does not take them for moving
    // focus.
    SetMessageHandler(WM_GETDLGCODE, [](TMessage& m) { m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS; });
    // The page size depends on the client height, so a resize recomputes the scroll bar and may
    // clamp the top row.
    SetMessageHandler(WM_SIZE, [this](TMessage&) { UpdateScroll(); });
    // As on the desktop, a tree that takes the focus without a selected node selects the first
    // node it shows: the focus mark is then on a node, and the keys act on that one.
    auto setFocus = SetMessageHandler(WM_SETFOCUS, nullptr);
    // The handler taken out above is called first from the new one, so the earlier focus handling
    // still runs.
    SetMessageHandler(WM_SETFOCUS, [this, setFocus](TMessage& m) {
        if (setFocus) setFocus(m);
        if (!FSelected && FNodes && !FNodes->Updating())
            if (TTreeNode* top = TopItem()) SetSelected(top);
    });
    InvalidateOnFocusChange();
    auto font = SetMessageHandler(CM_FONTCHANGED, nullptr);
    // A new font changes the row height, and with it the scroll range.
    SetMessageHandler(CM_FONTCHANGED, [this, font](TMessage& m) {
        if (font) font(m);
        UpdateScroll();
    });
    // Lines scroll by one row and pages by the number of whole rows that fit. ScrollRequest
    // returning false means there is no new position.
    SetMessageHandler(WM_VSCROLL, [this](TMessage& m) {
        TWMScroll s(m);
        BuildRows();
        const Integer page = std::max<Integer>(1, ClientHeight() / RowHeight());
        Integer top = FTopRow;
        if (!ScrollRequest(s, top, 1, page, static_cast<Integer>(FRows.size()), top)) return;
        ScrollTo(top);
    });
    // When DoMouseWheel returns false, one notch of 120 scrolls three rows, downwards for a
    // negative delta. The message is marked handled in both cases.
    SetMessageHandler(WM_MOUSEWHEEL, [this](TMessage& m) {
        TWMMouseWheel w(m);
        if (!DoMouseWheel(KeysToShiftState(w.Keys()), w.WheelDelta(), w.Pos()))
            ScrollTo(FTopRow - w.WheelDelta() / 40);
        m.Result = 1;
    });
    SetMessageHandler(CM_DRAG, [](TMessage&) {});
}

// Adds a vertical scroll bar; there is no horizontal one.
void TCustomTreeView::CreateParams(TCreateParams& params) {
    TCustomControl::CreateParams(params);
    params.Style |= WS_VSCROLL;
    params.WinClassName = "TREEVIEW";
}

// InternalAdd takes each new node from here while the collection has a view.
TTreeNode* TCustomTreeView::CreateNode() {
    return new TTreeNode(FNodes.get());
}

// ---------------------------------------------------------------- Properties
void TCustomTreeView::SetImages(TCustomImageList* images) {
    if (images == FImages) return;
    if (FImages) FImages->RemoveFreeNotification(this);
    FImages = images;
    if (images) images->FreeNotification(this);
    UpdateScroll();
    Invalidate();
}

void TCustomTreeView::SetStateImages(TCustomImageList* images) {
    if (images == FStateImages) return;
    if (FStateImages) FStateImages->RemoveFreeNotification(this);
    FStateImages = images;
    if (images) images->FreeNotification(this);
    UpdateScroll();
    Invalidate();
}

// When a linked image list is being removed, the matching setter clears the pointer and
// unregisters.
void TCustomTreeView::Notification(TComponent* component, TOperation operation) {
    TCustomControl::Notification(component, operation);
    if (operation != TOperation::opRemove) return;
    if (component == FImages) SetImages(nullptr);
    if (component == FStateImages) SetStateImages(nullptr);
}

// Negative indents are ignored.
void TCustomTreeView::SetIndent(Integer value) {
    if (value == FIndent || value < 0) return;
    FIndent = value;
    Invalidate();
}

void TCustomTreeView::SetShowButtons(bool value) {
    FShowButtons = value;
    Invalidate();
}

void TCustomTreeView::SetShowLines(bool value) {
    FShowLines = value;
    Invalidate();
}

void TCustomTreeView::SetShowRoot(bool value) {
    FShowRoot = value;
    Invalidate();
}

void TCustomTreeView::SetHideSelection(bool value) {
    FHideSelection = value;
    Invalidate();
}

void TCustomTreeView::SetRowSelect(bool value) {
    FRowSelect = value;
    Invalidate();
}

void TCustomTreeView::SetBorderStyle(TBorderStyle value) {
    FBorderStyle = value;
    Invalidate();
}

// Switching to a text sort sorts the whole tree at once; switching away leaves the current order.
void TCustomTreeView::SetSortType(TSortType value) {
    if (value == FSortType) return;
    FSortType = value;
    if (value == TSortType::stText || value == TSortType::stBoth) AlphaSort(true);
}

// Keeps a text-sorted view in order after one list changed, sorting only that list: parent's
// children, or the top level for null. FSorting stops a nested call while a sort runs. Nothing is
// sorted while an update bracket is open.
void TCustomTreeView::SortAfterChange(TTreeNode* parent) {
    if (FSorting || (FSortType != TSortType::stText && FSortType != TSortType::stBoth)) return;
    if (FNodes && FNodes->Updating()) return;
    FSorting = true;
    try {
        if (parent)
            parent->AlphaSort(false);
        else
            FNodes->AlphaSort(false);
    } catch (...) {
        FSorting = false;
        throw;
    }
    FSorting = false;
}

bool TCustomTreeView::AlphaSort(bool recurse) {
    return FNodes->AlphaSort(recurse);
}

bool TCustomTreeView::CustomSort(const TTVSortProc& sortProc, Int64 data, bool recurse) {
    return FNodes->CustomSort(sortProc, data, recurse);
}

// The update bracket leaves one repaint for the end; expansion handlers still fire for each node.
void TCustomTreeView::FullExpand() {
    FNodes->BeginUpdate();
    for (Integer i = 0; i < FNodes->TopLevelCount(); ++i)
        FNodes->TopLevelItem(i)->Expand(true);
    FNodes->EndUpdate();
}

void TCustomTreeView::FullCollapse() {
    FNodes->BeginUpdate();
    for (Integer i = 0; i < FNodes->TopLevelCount(); ++i)
        FNodes->TopLevelItem(i)->Collapse(true);
    FNodes->EndUpdate();
}

// ---------------------------------------------------------------- Events
bool TCustomTreeView::CanChange(TTreeNode* node) {
    bool allow = true;
    if (OnChanging) OnChanging(this, node, allow);
    return allow;
}

void TCustomTreeView::Change(TTreeNode* node) {
    if (OnChange) OnChange(this, node);
}

// ReadOnly refuses before OnEditing is asked.
bool TCustomTreeView::CanEdit(TTreeNode* node) {
    bool allow = !FReadOnly;
    if (allow && OnEditing) OnEditing(this, node, allow);
    return allow;
}

// The handler may rewrite text; FinishEdit applies whatever it leaves.
void TCustomTreeView::Edit(TTreeNode* node, String& text) {
    if (OnEdited) OnEdited(this, node, text);
}

bool TCustomTreeView::CanExpand(TTreeNode* node) {
    bool allow = true;
    if (OnExpanding) OnExpanding(this, node, allow);
    return allow;
}

void TCustomTreeView::Expand(TTreeNode* node) {
    if (OnExpanded) OnExpanded(this, node);
}

bool TCustomTreeView::CanCollapse(TTreeNode* node) {
    bool allow = true;
    if (OnCollapsing) OnCollapsing(this, node, allow);
    return allow;
}

void TCustomTreeView::Collapse(TTreeNode* node) {
    if (OnCollapsed) OnCollapsed(this, node);
}

void TCustomTreeView::Delete(TTreeNode* node) {
    if (OnDeletion) OnDeletion(this, node);
}

void TCustomTreeView::Added(TTreeNode* node) {
    if (OnAddition) OnAddition(this, node);
}

void TCustomTreeView::GetImageIndex(TTreeNode* node) {
    if (OnGetImageIndex) OnGetImageIndex(this, node);
}

void TCustomTreeView::GetSelectedIndex(TTreeNode* node) {
    if (OnGetSelectedIndex) OnGetSelectedIndex(this, node);
}

// A deleted node first loses every reference the view holds; then OnDeletion fires.
void TCustomTreeView::NodeDeleting(TTreeNode* node) {
    NodeLeaving(node);
    Delete(node);
}

// Clears each view pointer to node. If node holds the selection, the selection moves next to the
// topmost ancestor being removed with it. It goes to that ancestor's next sibling, else its
// previous one, else its parent, unless that one is also being removed. While the tree is cleared,
// the selection just becomes null.
void TCustomTreeView::NodeLeaving(TTreeNode* node) {
    if (node == FEditNode) FinishEdit(true);
    if (node == FDropTarget) FDropTarget = nullptr;
    if (node == FLastDropTarget) FLastDropTarget = nullptr;
    if (node == FPressNode) FPressNode = nullptr;
    if (node == FSelected) {
        // The selection moves next to the subtree being deleted.
        TTreeNode* root = node;
        while (root->Parent() && root->Parent()->Deleting())
            root = root->Parent();
        TTreeNode* next = nullptr;
        if (!FNodes->FClearing) {
            next = root->GetNextSibling();
            if (!next) next = root->GetPrevSibling();
            if (!next) next = root->Parent();
            if (next && next->Deleting()) next = nullptr;
        }
        FSelected = next;
        // OnChanging is not asked, because the node is leaving either way. Nothing fires while the
        // view is destroyed or cleared.
        if (!ComponentState().Contains(TComponentStateItem::csDestroying) && !FNodes->FClearing) Change(next);
    }
}

// Called when the outermost update bracket closes.
void TCustomTreeView::NodesChanged() {
    RowsChanged();
    Invalidate();
}

void TCustomTreeView::RowsChanged() {
    // The rows and the scroll bar are worked out when next needed, so that adding many nodes
    // one by one stays linear.
    FRowsValid = false;
    FScrollDirty = true;
    if (FNodes && FNodes->Updating()) return;
    Invalidate();
}

// ---------------------------------------------------------------- Selection
void TCustomTreeView::SetSelected(TTreeNode* node) {
    if (node == FSelected) return;
    if (!CanChange(node)) return;
    FSelected = node;
    if (node) MakeNodeVisible(node);
    Invalidate();
    Change(node);
}

// Keyboard, mouse and Collapse selections go through here.
void TCustomTreeView::SelectByUser(TTreeNode* node) {
    SetSelected(node);
}

void TCustomTreeView::SetDropTarget(TTreeNode* node) {
    if (node == FDropTarget) return;
    FDropTarget = node;
    Invalidate();
}

// ---------------------------------------------------------------- Rows and layout
void TCustomTreeView::BuildRows() const {
    if (FRowsValid) return;
    FRows.clear();
    FRowIndex.clear();
    for (TTreeNode* n = FNodes->GetFirstNode(); n; n = n->GetNextVisible()) {
        FRowIndex[n] = static_cast<Integer>(FRows.size());
        FRows.push_back(n);
    }
    FRowsValid = true;
}

// Returns -1 for null and for nodes below a collapsed ancestor.
Integer TCustomTreeView::RowOf(const TTreeNode* node) const {
    if (!node) return -1;
    BuildRows();
    auto it = FRowIndex.find(node);
    return it == FRowIndex.end() ? -1 : it->second;
}

// Returns the tallest of the font and either image list, plus 2. Example: a 13 pixel font and 16
// pixel images give 18.
Integer TCustomTreeView::RowHeight() const {
    TCanvas& canvas = *Canvas();
    canvas.SetFont(Font());
    Integer h = MeasureHeight(canvas);
    if (FImages) h = std::max(h, FImages->Height());
    if (FStateImages) h = std::max(h, FStateImages->Height());
    return h + 2;
}

Integer TCustomTreeView::TextWidth(const String& s) const {
    TCanvas& canvas = *Canvas();
    canvas.SetFont(Font());
    return MeasureWidth(canvas, s);
}

TCustomTreeView::TNodeLayout TCustomTreeView::LayoutOf(const TTreeNode* node) const {
    return LayoutAt(node, RowOf(node));
}

// Works out the row, button column, state icon, icon and label rects of node as if drawn at row;
// rows above the top row get a negative y. ShowRoot adds one indent, giving top-level nodes a
// button column. Missing images give zero-width rects, so hit tests pass over them.
TCustomTreeView::TNodeLayout TCustomTreeView::LayoutAt(const TTreeNode* node, Integer row) const {
    TNodeLayout l;
    const TRect client = ClientRect();
    const Integer h = RowHeight();
    const Integer y = (row - FTopRow) * h + (FBorderStyle == TBorderStyle::bsSingle ? 2 : 0);
    const Integer left = FBorderStyle == TBorderStyle::bsSingle ? 2 : 0;
    l.Row = TRect(left, y, client.Right - left, y + h);
    // Example: with indent 19, no border and ShowRoot, a level 1 node gets depth 2. Its button
    // column spans 19 to 38, and its icons start at 38.
    const Integer depth = node->Level() + (FShowRoot ? 1 : 0);
    Integer x = left + depth * FIndent;
    l.Button = TRect(x - FIndent, y, x, y + h);
    if (FStateImages && node->StateIndex() > 0) {
        l.StateIcon = TRect(x, y + (h - FStateImages->Height()) / 2, x + FStateImages->Width(),
                            y + (h - FStateImages->Height()) / 2 + FStateImages->Height());
        x += FStateImages->Width();
    } else {
        l.StateIcon = TRect(x, y, x, y);
    }
    if (FImages) {
        l.Icon = TRect(x, y + (h - FImages->Height()) / 2, x + FImages->Width(),
                       y + (h - FImages->Height()) / 2 + FImages->Height());
        x += FImages->Width() + 1;
    } else {
        l.Icon = TRect(x, y, x, y);
    }
    // The label is the caption's width plus 4 pixels; DrawNode writes the text 2 pixels in.
    l.Label = TRect(x, y, x + TextWidth(node->Text()) + 4, y + h);
    return l;
}

// Returns a node only for points inside the client area and over an existing row; any x in that
// row counts, indent and the space past the label included.
TTreeNode* TCustomTreeView::GetNodeAt(Integer x, Integer y) const {
    const THitTests hit = GetHitTestInfoAt(x, y);
    if (hit.Contains(htNowhere) || hit.Contains(htAbove) || hit.Contains(htBelow) || hit.Contains(htToLeft) ||
        hit.Contains(htToRight))
        return nullptr;
    BuildRows();
    const Integer top = FBorderStyle == TBorderStyle::bsSingle ? 2 : 0;
    const Integer row = FTopRow + (y - top) / RowHeight();
    return row >= 0 && row < static_cast<Integer>(FRows.size()) ? FRows[static_cast<size_t>(row)] : nullptr;
}

// Outside the client area, the result lists every side crossed, such as above and to the left.
// Inside, a point past the last row or in the top border is htNowhere. Otherwise the columns of
// the row's layout are tested left to right.
THitTests TCustomTreeView::GetHitTestInfoAt(Integer x, Integer y) const {
    THitTests result;
    const TRect client = ClientRect();
    if (y < 0) result += htAbove;
    if (y >= client.Bottom) result += htBelow;
    if (x < 0) result += htToLeft;
    if (x >= client.Right) result += htToRight;
    if (!result.Empty()) return result;
    BuildRows();
    const Integer top = FBorderStyle == TBorderStyle::bsSingle ? 2 : 0;
    const Integer row = y < top ? -1 : FTopRow + (y - top) / RowHeight();
    if (row < 0 || row >= static_cast<Integer>(FRows.size())) return THitTests{htNowhere};
    const TTreeNode* node = FRows[static_cast<size_t>(row)];
    const TNodeLayout l = LayoutOf(node);
    if (x < l.Button.Left) return THitTests{htOnIndent};
    if (x < l.Button.Right) {
        // The button column counts as a button only when buttons are shown and the node has
        // children; otherwise it is indent.
        if (FShowButtons && node->HasChildren()) return THitTests{htOnButton};
        return THitTests{htOnIndent};
    }
    if (x < l.StateIcon.Right) return THitTests{htOnStateIcon, htOnItem};
    if (x < l.Icon.Right) return THitTests{htOnIcon, htOnItem};
    if (x < l.Label.Right) return THitTests{htOnLabel, htOnItem};
    return THitTests{htOnRight};
}

// Null when the tree has no rows.
TTreeNode* TCustomTreeView::TopItem() const {
    BuildRows();
    return FTopRow < static_cast<Integer>(FRows.size()) ? FRows[static_cast<size_t>(FTopRow)] : nullptr;
}

// Expands the node's ancestors, then scrolls it to the top; ScrollTo's clamp can leave it lower
// near the end of the list.
void TCustomTreeView::SetTopItem(TTreeNode* node) {
    if (!node) return;
    MakeNodeVisible(node);
    const Integer row = RowOf(node);
    if (row >= 0) ScrollTo(row);
}

// Clamps so that the last page stays full. Example: 30 rows and 10 per page allow top rows 0 to
// 20.
void TCustomTreeView::ScrollTo(Integer topRow) {
    BuildRows();
    const Integer page = std::max<Integer>(1, ClientHeight() / RowHeight());
    const Integer maxTop = std::max<Integer>(0, static_cast<Integer>(FRows.size()) - page);
    topRow = std::max<Integer>(0, std::min(topRow, maxTop));
    if (topRow == FTopRow) return;
    FTopRow = topRow;
    UpdateScroll();
    Invalidate();
}

// Expands each collapsed ancestor; OnExpanding may refuse any of them, leaving the node without a
// row. Scrolls as little as needed: a node below the page becomes its last row.
void TCustomTreeView::MakeNodeVisible(TTreeNode* node) {
    for (TTreeNode* p = node->Parent(); p; p = p->Parent())
        if (!p->Expanded()) p->Expand(false);
    if (FNodes->Updating()) return;
    const Integer row = RowOf(node);
    if (row < 0) return;
    const Integer page = std::max<Integer>(1, ClientHeight() / RowHeight());
    // Example: 10 rows per page, top 0, node at row 15: the new top is 6.
    if (row < FTopRow)
        ScrollTo(row);
    else if (row >= FTopRow + page)
        ScrollTo(row - page + 1);
}

// Also clamps the top row when rows have gone, as after a collapse near the end. The range ends at
// rows minus one with the page size, so the thumb reaches the bottom when the last page shows.
void TCustomTreeView::UpdateScroll() {
    FScrollDirty = false;
    BuildRows();
    const Integer page = std::max<Integer>(1, ClientHeight() / std::max<Integer>(1, RowHeight()));
    const Integer maxTop = std::max<Integer>(0, static_cast<Integer>(FRows.size()) - page);
    if (FTopRow > maxTop) FTopRow = maxTop;
    TScrollInfo info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = std::max<Integer>(0, static_cast<Integer>(FRows.size()) - 1);
    info.nPage = static_cast<Cardinal>(page);
    info.nPos = FTopRow;
    SetScrollInfo(SB_VERT, info);
}

// ---------------------------------------------------------------- Drawing
void TCustomTreeView::Paint() {
    // RowsChanged only marks the scroll bar stale; it is brought up to date on the next paint.
    if (FScrollDirty) UpdateScroll();
    TCanvas& canvas = *Canvas();
    TRect r = ClientRect();
    if (FBorderStyle == TBorderStyle::bsSingle)
        DrawFieldFrame(canvas, r, false, TStylePartState{.Enabled = Enabled(), .Focused = Focused()});
    canvas.Brush()->SetColor(Color());
    canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
    canvas.FillRect(r);
    BuildRows();
    const int saved = canvas.SaveClip();
    canvas.IntersectClipRect(r);
    // Handlers may change images while rows are drawn; work on a copy of the row list.
    const std::vector<TTreeNode*> rows = FRows;
    // Rows are drawn from the top row until one starts below the client area.
    for (size_t i = static_cast<size_t>(FTopRow); i < rows.size(); ++i) {
        TTreeNode* node = rows[i];
        const TNodeLayout l = LayoutAt(node, static_cast<Integer>(i));
        if (l.Row.Top >= r.Bottom) break;
        DrawNode(node, l.Row);
    }
    canvas.RestoreClip(saved);
}

// The row index is recovered from the rect's top, so row must be the Row rect LayoutAt gives for
// that row.
void TCustomTreeView::DrawNode(TTreeNode* node, const TRect& row) {
    TCanvas& canvas = *Canvas();
    const Integer top = FBorderStyle == TBorderStyle::bsSingle ? 2 : 0;
    const TNodeLayout l = LayoutAt(node, FTopRow + (row.Top - top) / RowHeight());
    const Integer midY = (l.Row.Top + l.Row.Bottom) / 2;
    // Lines: from the parent down to this node and across to it.
    if (FShowLines && (node->Parent() || FShowRoot)) {
        canvas.Pen()->SetColor(clBtnShadow);
        canvas.Pen()->SetStyle(TPenStyle::psDot);
        canvas.Pen()->SetWidth(1);
        const Integer lx = (l.Button.Left + l.Button.Right) / 2;
        canvas.MoveTo(lx, l.Row.Top);
        canvas.LineTo(lx, node->GetNextSibling() ? l.Row.Bottom : midY);
        canvas.MoveTo(lx, midY);
        canvas.LineTo(l.Button.Right, midY);
        // The lines of the ancestors that continue below this row.
        Integer ax = lx - FIndent;
        // Each ancestor that has a later sibling has its vertical line carried through this row,
        // one indent further left per level.
        for (TTreeNode* p = node->Parent(); p && (p->Parent() || FShowRoot); p = p->Parent(), ax -= FIndent)
            if (p->GetNextSibling()) {
                canvas.MoveTo(ax, l.Row.Top);
                canvas.LineTo(ax, l.Row.Bottom);
            }
        canvas.Pen()->SetStyle(TPenStyle::psSolid);
    }
    // The drawn box is 9 by 9 pixels around the button column's centre; the area cleared behind
    // the style's expander is 13 by 13.
    if (FShowButtons && node->HasChildren() && (node->Parent() || FShowRoot)) {
        const Integer cx = (l.Button.Left + l.Button.Right) / 2;
        TRect box(cx - 4, midY - 4, cx + 5, midY + 5);
        // The style's expander where it has one, on the window colour so the lines stop at it.
        TRect mark(cx - 6, midY - 6, cx + 7, midY + 7);
        canvas.Brush()->SetColor(clWindow);
        canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
        if (StylePainter(canvas)) canvas.FillRect(mark);
        // When the style draws no expander, a framed box with a minus is drawn. The extra vertical
        // stroke for a collapsed node turns it into a plus.
        if (!StyleBranch(canvas, mark, node->Expanded(), TStylePartState{.Enabled = Enabled()})) {
            canvas.Brush()->SetColor(clWindow);
            canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
            canvas.FillRect(box);
            canvas.Brush()->SetColor(clBtnShadow);
            canvas.FrameRect(box);
            canvas.Pen()->SetColor(clWindowText);
            canvas.MoveTo(cx - 2, midY);
            canvas.LineTo(cx + 3, midY);
            if (!node->Expanded()) {
                canvas.MoveTo(cx, midY - 2);
                canvas.LineTo(cx, midY + 3);
            }
        }
    }
    if (FStateImages && node->StateIndex() > 0)
        FStateImages->Draw(&canvas, l.StateIcon.Left, l.StateIcon.Top, node->StateIndex(), Enabled());
    const bool selected = node == FSelected;
    if (FImages) {
        // OnGetImageIndex runs before each draw, so a handler can set the index. A selected node
        // then asks OnGetSelectedIndex and uses that index instead. A negative index draws no
        // icon.
        GetImageIndex(node);
        Integer index = node->ImageIndex();
        if (selected) {
            GetSelectedIndex(node);
            index = node->SelectedIndex();
        }
        if (index >= 0) FImages->Draw(&canvas, l.Icon.Left, l.Icon.Top, index, Enabled());
    }
    const bool focused = Focused();
    // A drop target is always highlighted, and while one exists the selection is not. The
    // selection shows when focused, or when unfocused with HideSelection off; in the unfocused
    // case it uses the button face colour.
    const bool highlight = node == FDropTarget || (selected && (focused || !FHideSelection) && !FDropTarget);
    TRect label = l.Label;
    if (FRowSelect) label.Right = l.Row.Right;
    canvas.SetFont(Font());
    if (highlight) {
        canvas.Brush()->SetColor(focused || node == FDropTarget ? clHighlight : clBtnFace);
        canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
        canvas.FillRect(label);
        canvas.Font()->SetColor(focused || node == FDropTarget ? clHighlightText : clWindowText);
    } else if (!Enabled()) {
        canvas.Font()->SetColor(clGrayText);
    }
    canvas.Brush()->SetStyle(TBrushStyle::bsClear);
    canvas.TextOut(label.Left + 2, label.Top + (label.Height() - MeasureHeight(canvas)) / 2, node->Text());
    // The focus rectangle follows the same rule as the focused highlight.
    if (selected && focused && !FDropTarget) canvas.DrawFocusRect(label);
}

// ---------------------------------------------------------------- Caption editing
namespace {
// The caption editor keeps Enter and Escape for itself instead of the form's buttons.
class TNodeEditor : public TCustomEdit {
public:
    explicit TNodeEditor(TComponent* owner) : TCustomEdit(owner) {
        SetMessageHandler(WM_GETDLGCODE, [](TMessage& m) {
            m.Result = DLGC_WANTALLKEYS | DLGC_WANTCHARS | DLGC_WANTARROWS;
        });
    }
};
} // namespace

// Opens one editor at a time, and CanEdit may refuse. The node is scrolled into view first so its
// label rect is current. The editor sits over the label, at least 60 pixels wide.
void TCustomTreeView::StartEdit(TTreeNode* node) {
    if (!node || FEditor) return;
    if (!CanEdit(node)) return;
    MakeNodeVisible(node);
    FEditNode = node;
    const TNodeLayout l = LayoutOf(node);
    auto* editor = new TNodeEditor(this);
    FEditor = editor;
    editor->SetBorderStyle(TBorderStyle::bsSingle);
    editor->SetAutoSelect(false);
    editor->SetParent(this);
    editor->SetBounds(l.Label.Left, l.Label.Top - 1, std::max<Integer>(60, l.Label.Width() + 20),
                      l.Label.Height() + 4);
    editor->SetText(node->Text());
    editor->SelectAll();
    // Enter commits and Escape cancels; zeroing the key stops any further handling of it.
    editor->OnKeyDown = [this](TObject*, Word& key, TShiftState) {
        if (key == VK_RETURN || key == VK_ESCAPE) {
            const bool cancel = key == VK_ESCAPE;
            key = 0;
            FinishEdit(cancel);
        }
    };
    // Leaving the editor, as by clicking elsewhere, commits.
    editor->OnExit = [this](TObject*) { FinishEdit(false); };
    FocusIfPossible(editor);
}

// The editor and edit node are cleared before anything else, so a nested call, from freeing or
// from a handler, returns at once. The text is read before the editor is freed. On commit,
// OnEdited may change the text, and SetText then re-sorts and repaints.
void TCustomTreeView::FinishEdit(bool cancel) {
    if (!FEditor) return;
    TCustomEdit* editor = FEditor;
    TTreeNode* node = FEditNode;
    FEditor = nullptr;
    FEditNode = nullptr;
    String text = editor->Text();
    // Detaching the handlers keeps freeing the editor from calling back into this method.
    editor->OnExit = nullptr;
    editor->OnKeyDown = nullptr;
    const bool hadFocus = editor->Focused();
    editor->Free();
    // Focus goes back to the tree only if the editor had it.
    if (hadFocus) FocusIfPossible(this);
    if (!cancel && node) {
        Edit(node, text);
        node->SetText(text);
    }
    Invalidate();
}

// ---------------------------------------------------------------- Keyboard
void TCustomTreeView::KeyDown(Word& key, TShiftState shift) {
    // A base handler that zeroes the key stops it here.
    TCustomControl::KeyDown(key, shift);
    if (key == 0) return;
    BuildRows();
    if (FRows.empty()) return;
    TTreeNode* node = FSelected;
    const Integer page = std::max<Integer>(1, ClientHeight() / RowHeight());
    // Clamps a row into the list. With no selection the row is -1, so Down and Home give row 0 and
    // Page Down gives row page - 1.
    auto rowNode = [this](Integer row) {
        row = std::max<Integer>(0, std::min<Integer>(row, static_cast<Integer>(FRows.size()) - 1));
        return FRows[static_cast<size_t>(row)];
    };
    const Integer row = node ? RowOf(node) : -1;
    switch (key) {
    case VK_UP:
        node = row <= 0 ? rowNode(0) : rowNode(row - 1);
        break;
    case VK_DOWN:
        node = rowNode(row + 1);
        break;
    case VK_PRIOR:
        node = rowNode(row - page);
        break;
    case VK_NEXT:
        node = rowNode(row + page);
        break;
    case VK_HOME:
        node = rowNode(0);
        break;
    case VK_END:
        node = rowNode(static_cast<Integer>(FRows.size()) - 1);
        break;
    case VK_LEFT:
        // Left collapses an open node, and otherwise moves to its parent.
        if (!node) break;
        if (node->Expanded())
            node->Collapse(false);
        else if (node->Parent())
            node = node->Parent();
        break;
    case VK_RIGHT:
        if (!node) break;
        // Right expands a closed node, and otherwise moves to the first child.
        if (node->HasChildren() && !node->Expanded())
            node->Expand(false);
        else if (node->GetFirstChild())
            node = node->GetFirstChild();
        break;
    case VK_ADD:
        if (node) node->Expand(false);
        break;
    case VK_SUBTRACT:
        if (node) node->Collapse(false);
        break;
    case VK_MULTIPLY:
        if (node) node->Expand(true);
        break;
    case VK_F2:
        // F2 starts editing and never changes the selection.
        if (node && !FEditor) node->EditText();
        return;
    default:
        return;
    }
    // Only a different node is selected, and it goes through SelectByUser.
    if (node && node != FSelected) SelectByUser(node);
}

// Type-ahead on printable ASCII. Finds the next row after the selection whose caption starts with
// the letter, ignoring ASCII case and wrapping round to the start.
void TCustomTreeView::KeyPress(WideChar& key) {
    TCustomControl::KeyPress(key);
    if (key <= ' ' || key >= 0x80) return;
    // The next visible node whose text starts with the letter.
    BuildRows();
    if (FRows.empty()) return;
    const char c = static_cast<char>(key >= 'a' && key <= 'z' ? key - 32 : key);
    // Example: rows Apple, Bob, avocado with Apple selected. Pressing a checks Bob, then avocado,
    // and selects it. With no selection the search starts at row 0.
    const Integer start = FSelected ? RowOf(FSelected) : -1;
    for (Integer k = 1; k <= static_cast<Integer>(FRows.size()); ++k) {
        TTreeNode* n = FRows[static_cast<size_t>((start + k) % static_cast<Integer>(FRows.size()))];
        const String& s = n->Text();
        if (!s.empty() && (s[0] == c || (s[0] >= 'a' && s[0] <= 'z' && s[0] - 32 == c))) {
            SelectByUser(n);
            return;
        }
    }
}

// ---------------------------------------------------------------- Mouse
void TCustomTreeView::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    // A click anywhere commits an open edit first.
    if (FEditor) FinishEdit(false);
    const THitTests hit = GetHitTestInfoAt(x, y);
    TTreeNode* node = GetNodeAt(x, y);
    if (button == mbLeft) {
        if (!Focused()) FocusIfPossible(this);
        // A left click on a button toggles expansion without selecting. On an item, or anywhere on
        // the row with RowSelect, it selects the node unless this is a double click's second
        // press. It also records the press for a drag and for DblClick.
        if (node && hit.Contains(htOnButton)) {
            if (node->Expanded())
                node->Collapse(false);
            else
                node->Expand(false);
        } else if (node && (hit.Contains(htOnItem) || FRowSelect)) {
            if (!shift.Contains(ssDouble)) SelectByUser(node);
            FPressNode = node;
            FPressPos = TPoint(x, y);
            FPressed = true;
        }
    } else if (button == mbRight && FRightClickSelect && node) {
        SelectByUser(node);
    }
    TCustomControl::MouseDown(button, shift, x, y);
}

// An automatic drag starts once the left button, pressed on a node, has moved at least
// DragThreshold in either direction. The pressed node is selected first.
void TCustomTreeView::MouseMove(TShiftState shift, Integer x, Integer y) {
    TCustomControl::MouseMove(shift, x, y);
    if (!FPressed || !FPressNode || !shift.Contains(ssLeft) || DragMode() != dmAutomatic || Dragging())
        return;
    if (std::abs(x - FPressPos.X) < DragThreshold() && std::abs(y - FPressPos.Y) < DragThreshold()) return;
    FPressed = false;
    if (FPressNode != FSelected) SelectByUser(FPressNode);
    FPressNode = nullptr;
    // A press that turns into a drag is no click: check trees toggle a node on a click.
    SetControlState(ControlState() - csClicked);
    BeginDrag(true);
}

void TCustomTreeView::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    if (button == mbLeft) {
        // Releasing the left button cancels any pending drag start.
        FPressed = false;
        FPressNode = nullptr;
    }
    TCustomControl::MouseUp(button, shift, x, y);
}

// Toggles the node under the position MouseDown recorded, when that press was on an item;
// elsewhere a double click does nothing here.
void TCustomTreeView::DblClick() {
    TCustomControl::DblClick();
    const TPoint p = FPressPos;
    const THitTests hit = GetHitTestInfoAt(p.X, p.Y);
    if (TTreeNode* node = GetNodeAt(p.X, p.Y); node && hit.Contains(htOnItem)) {
        if (node->Expanded())
            node->Collapse(false);
        else
            node->Expand(false);
    }
}

// ---------------------------------------------------------------- Dragging
bool TCustomTreeView::BeginAutoDrag() {
    // The press goes on to the tree, which starts the drag once the pointer moves.
    return false;
}

void TCustomTreeView::DoEndDrag(TObject* target, Integer x, Integer y) {
    TCustomControl::DoEndDrag(target, x, y);
    // Clears the drop highlight however the drag ended.
    SetDropTarget(nullptr);
    FLastDropTarget = nullptr;
}

void TCustomTreeView::DragOver(TObject* source, Integer x, Integer y, TDragState state, bool& accept) {
    TCustomControl::DragOver(source, x, y, state, accept);
    switch (state) {
    case TDragState::dsDragMove:
    case TDragState::dsDragEnter: {
        // The target only changes when the pointer reaches another node, and that node becomes the
        // target when accept, as the base class left it, is true.
        TTreeNode* node = GetNodeAt(x, y);
        if (node && (node != FDropTarget || node == FLastDropTarget)) {
            FLastDropTarget = nullptr;
            if (accept)
                SetDropTarget(node);
            else if (FDropTarget == node)
                SetDropTarget(nullptr);
        }
        // Near the edges the rows scroll, so a drop can reach nodes out of view.
        const Integer h = RowHeight();
        // Within half a row of the top or bottom edge, each drag message scrolls one row. Example:
        // with 18 pixel rows, y below 9 scrolls up.
        if (y < h / 2)
            ScrollTo(FTopRow - 1);
        else if (y > ClientHeight() - h / 2)
            ScrollTo(FTopRow + 1);
        break;
    }
    case TDragState::dsDragLeave:
        // On leaving, the target is remembered in FLastDropTarget and the highlight is removed.
        FLastDropTarget = FDropTarget;
        SetDropTarget(nullptr);
        break;
    }
}

void TCustomTreeView::DragDrop(TObject* source, Integer x, Integer y) {
    TCustomControl::DragDrop(source, x, y);
    // The drop has happened, so the remembered target is forgotten.
    FLastDropTarget = nullptr;
}

} // namespace plat
