// The cell grid's answers to the user: clicks on the expand buttons and sub-function headers,
// double clicks on data cells, the pop-up menus of captions, labels and summary and function
// headers, the hover timer with its colour hint and attribute window, the highlighted button,
// and committing an edited cell.

#include <algorithm>
#include <vector>

#include "foundation/kvDataSet.h"
#include "foundation/kvResStr.h"
#include "grid/kvInternalGrid.h"
#include "grid/kvInternalGridPrivate.h"
#include "grid/kvQuickMenu.h"
#include "platform/ui/Timers.h"
#include "platform/ui/qt/ImgList.h"

namespace kv {

namespace {

// Closes a base update bracket on every path.
struct TUpdateGuard {
    explicit TUpdateGuard(TCustomInternalGrid* grid) : Grid(grid) { Grid->BeginUpdate(); }
    ~TUpdateGuard() { Grid->EndUpdate(); }
    TCustomInternalGrid* Grid;
};

// Brackets a change of the summary settings the way the grid guard brackets a grid update: the
// begin runs in the constructor and the matching end runs when the local leaves scope, so the
// early returns in RightMouseOnSubLevel still close the bracket.
struct TSettingsUpdate {
    explicit TSettingsUpdate(TSummarySettings* settings) : Settings(settings) { Settings->BeginUpdate(); }
    ~TSettingsUpdate() { Settings->EndUpdate(); }
    TSummarySettings* Settings;
};

// Where the menu keeps the node it was opened on.
enum TContextSlot { csCaption = 0, csLabel = 1, csSubLevel = 2 };

} // namespace

// ================================================================ hover state
TGridButton* TInternalGrid::HotButton() const {
    // The stored pointer counts only while the tree generation recorded by SetHotButton still
    // matches. For example, a button stored at generation 5 reads as null once a rebuild moves the
    // trees to generation 6, so a possibly freed button is never dereferenced.
    return FHotButton != nullptr && FGridInfo != nullptr && FHotGeneration == FGridInfo->TreeGeneration()
               ? FHotButton
               : nullptr;
}

// Uses the same rule as HotButton, against the generation MouseMove saved with the node.
// TimerHandler goes through this method, so a node from an older tree reaches ShowAttributes as
// null.
TLabelNode* TInternalGrid::HoveredNode() const {
    return FHoverNode != nullptr && FGridInfo != nullptr && FHoverGeneration == FGridInfo->TreeGeneration()
               ? FHoverNode
               : nullptr;
}

// The nodes may be freed by whatever comes next: drop them without touching them.
void TInternalGrid::ForgetHover() {
    FHotButton = nullptr;
    FHoverNode = nullptr;
}

void TInternalGrid::SetHotButton(TGridButton* button) {
    // The old button is read through HotButton, so a stale pointer from an earlier generation has
    // its Hot flag left alone rather than written.
    TGridButton* old = HotButton();
    // Moving inside the same button, or staying off every button, repaints nothing.
    if (button == old) return;
    if (old != nullptr) {
        old->Hot = 0;
        // Without a window handle there is nothing to repaint. The +1 on Right and Bottom makes
        // the rectangle cover the button's last column and row of pixels.
        if (HandleAllocated()) InvalidateRect(TRect(old->Left, old->Top, old->Right + 1, old->Bottom + 1));
    }
    if (button != nullptr) {
        button->Hot = 1;
        if (HandleAllocated())
            InvalidateRect(TRect(button->Left, button->Top, button->Right + 1, button->Bottom + 1));
    }
    FHotButton = button;
    // The generation is taken now so HotButton can tell later whether this button still belongs to
    // the live tree. Without grid info it is 0.
    FHotGeneration = FGridInfo != nullptr ? FGridInfo->TreeGeneration() : 0;
}

// ================================================================ mouse
void TInternalGrid::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
    // The base class handles the press first. Everything below runs only in the normal grid state
    // with a built layout.
    TCustomInternalGrid::MouseDown(Button, Shift, X, Y);
    if (GridState() != TGridState::gsNormal || !FLayoutBuilt) return;
    // The pixel point becomes a data coordinate, and WhichCoord classifies it as data, a kind of
    // header, or nothing.
    const TGridCoord coord = MouseToDataCoord(X, Y);
    const TInternalGridCellType kind = WhichCoord(coord);
    // The menu key opens the menu of the header the user pointed at last, until the current cell
    // moves.
    if (kind == ctData) {
        // A click on a data cell drops the remembered header. A click on nothing (ctNone) leaves
        // it as it was.
        FMenuAtHeader = false;
    } else if (kind != ctNone) {
        FMenuAtHeader = true;
        FMenuHeader = coord;
        // The header is stored in raw coordinates because OpenPopupByKey passes it to CellRect.
        // The current cell is stored so that moving it later retires the header.
        DataToRawCoord(FMenuHeader.X, FMenuHeader.Y);
        FMenuCurrent = {Col(), Row()};
    }
    // A right click goes to OpenPopup for every kind, and OpenPopup returns without a menu for
    // kinds that have no lines.
    if (Button == mbRight) {
        OpenPopup(kind, X, Y);
        return;
    }
    // A double click never toggles buttons or sorting. On a data cell it becomes an edit request
    // with the row first (coord.Y) and the column second (coord.X).
    if (Shift.Contains(ssDouble)) {
        if (FEditable && kind == ctData) EditFactTable(coord.Y, coord.X);
        return;
    }
    switch (kind) {
    case ctRowLabel:
    case ctColLabel: {
        TGridButton* button = nullptr;
        // FindLabelNodeAt also reports the button under the point, if there is one. A click on the
        // label text away from both buttons does nothing.
        TLabelNode* node =
            FindLabelNodeAt(X, Y, kind == ctRowLabel ? TDimGroup::dgRow : TDimGroup::dgCol, button);
        if (node == nullptr || button == nullptr) return;
        // The guard brackets the drill so the grid is updated once, even if DrillDown or DrillUp
        // throws.
        TUpdateGuard update(this);
        // Both buttons collapse through DrillUp. Expanding differs only in the flag: false for the
        // drill button and true for the children button, matching codes 1 and 2 of the label menu.
        if (button == node->DrillButton.get()) {
            if (node->DrillExpanded)
                FGridInfo->DrillUp(node);
            else
                FGridInfo->DrillDown(node, false);
        } else if (button == node->ChildrenButton.get()) {
            if (node->ChildrenExpanded)
                FGridInfo->DrillUp(node);
            else
                FGridInfo->DrillDown(node, true);
        }
        break;
    }
    case ctColSubFuncLabel:
        // A click on a sub-function header makes that column the sorted one. Misses, where no node
        // is found, are ignored.
        if (TSubLevelNode* node = FindSubLevelNodeAt(X, Y)) FGridInfo->SetSortedColumn(node);
        break;
    default:
        break;
    }
}

void TInternalGrid::MouseMove(TShiftState Shift, Integer X, Integer Y) {
    TCustomInternalGrid::MouseMove(Shift, X, Y);
    if (!FLayoutBuilt) return;
    const TPoint pos = Mouse()->CursorPos();
    // The hover timer restarts only when the cursor's screen position has changed. Disabling and
    // re-enabling resets its countdown, so it fires only once the pointer has rested.
    if (!(pos == FHoverPos)) {
        FHoverTimer->SetEnabled(false);
        FHoverTimer->SetEnabled(true);
        FHoverPos = pos;
    }
    // While an update lock is held, the layout may be mid-change, so the hover state is left
    // untouched.
    if (UpdateLock() > 0) return;
    const TGridCoord coord = MouseToDataCoord(X, Y);
    const TInternalGridCellType kind = WhichCoord(coord);
    // Leaving the cell retires both hover aids before the new cell is recorded.
    if (coord.X != FHoverCol || coord.Y != FHoverRow) {
        HideAttributes();
        CancelColorHint();
    }
    FHoverCol = coord.X;
    FHoverRow = coord.Y;
    FHoverType = kind;
    // The node is cleared on every move. Only the two label kinds set it again, together with the
    // generation HoveredNode checks.
    FHoverNode = nullptr;
    TGridButton* button = nullptr;
    if (kind == ctRowLabel || kind == ctColLabel) {
        FHoverNode = FindLabelNodeAt(X, Y, kind == ctRowLabel ? TDimGroup::dgRow : TDimGroup::dgCol, button);
        FHoverGeneration = FGridInfo->TreeGeneration();
    }
    // Captions have no buttons: over them nothing is highlighted.
    SetHotButton(button);
}

void TInternalGrid::TimerHandler(TObject*) {
    // The timer is not stopped here, so it may fire again while the pointer rests. The checks
    // below keep repeated firings from redoing work.
    if (!FLayoutBuilt || !(Mouse()->CursorPos() == FHoverPos)) return;
    if (FHoverType == ctData && FShowColorHint) {
        // The hint is rebuilt only for a cell other than the last one hinted. Resting longer on
        // the same cell leaves the current colouring alone.
        if (FHoverCol != FColorHintCol || FHoverRow != FColorHintRow) {
            FColorHintCol = FHoverCol;
            FColorHintRow = FHoverRow;
            FColorHintActive = true;
            PerformColorHint(FHoverRow, FHoverCol);
        }
    } else if ((FHoverType == ctRowLabel || FHoverType == ctColLabel) && FShowExtraAttributes &&
               !FAttributesShown) {
        // HoveredNode gives null if the trees changed since the move, and ShowAttributes then
        // returns without a window.
        ShowAttributes(HoveredNode());
    }
}

void TInternalGrid::PerformColorHint(Integer DataRow, Integer DataCol) {
    if (!FLayoutBuilt || !FShowColorHint) return;
    // The whole grid is repainted because the coloured cells may lie anywhere, not only in the
    // hovered cell.
    FGridInfo->RebuildColoredCells(DataRow, DataCol);
    FColorHintActive = true;
    Invalidate();
}

void TInternalGrid::CancelColorHint() {
    // Repaints only when a hint is actually on screen, so the call is cheap on every cell change.
    if (!FColorHintActive) return;
    FColorHintActive = false;
    Invalidate();
}

void TInternalGrid::ShowAttributes(TLabelNode* Node) {
    if (Node == nullptr) return;
    std::unique_ptr<TStringArray> names, values;
    // BuildAttributes fills both lists. If either list is left empty, no window is shown.
    Node->BuildAttributes(names, values);
    if (!names || !values) return;
    TAttributeWindow& window = AttributeWindowMade();
    TStrings* lines = window.Memo->Lines();
    lines->Clear();
    TCanvas& canvas = *window.Canvas();
    // The canvas takes the memo's font so the measured widths match the text the memo draws.
    canvas.Font()->Assign(window.Memo->Font());
    Integer widest = 0;
    // Names and values are paired up to the shorter list. For example, 3 names with 2 values give
    // 2 lines.
    for (Integer i = 0; i < names->Count() && i < values->Count(); ++i) {
        const String line = Format("%s: %s", {names->GetItem(i), values->GetItem(i)});
        lines->Add(line);
        widest = std::max(widest, canvas.TextWidth(line));
    }
    // The height of "Wq" covers both ascender and descender. With 16 pixels per line and 3 lines,
    // the text is 48 high and the window 58.
    const Integer height = canvas.TextHeight("Wq") * lines->Count();
    // The flag is set before the window shows, so the next timer tick does not build it again.
    FAttributesShown = true;
    const TPoint at = Mouse()->CursorPos();
    // The window opens at the cursor's screen position, with 30 pixels of width and 10 of height
    // added around the text.
    window.SetBounds(at.X, at.Y, widest + 30, height + 10);
    window.Show();
}

void TInternalGrid::HideAttributes() {
    // The window may never have been made, so Hide is called only if it exists. Clearing the flag
    // lets the next rest show it again.
    if (FAttributeWindow) FAttributeWindow->Hide();
    FAttributesShown = false;
}

// ================================================================ menus
bool TInternalGrid::OpenPopup(TInternalGridCellType kind, Integer X, Integer Y, const TPoint* showAt) {
    // With pop-ups off, the caller gets false and no menu is built.
    if (!FShowPopups) return false;
    TQuickMenu& menu = *FQuickMenu;
    menu.Clear();
    TPopupTarget target;
    // The lines are built at the top level. AddPopupLines also reports which header they belong
    // to.
    AddPopupLines(kind, X, Y, nullptr, target);
    // A point with no header, or a header offering no lines, opens nothing and returns false.
    // OpenPopupByKey then falls back to the cell menu.
    if (target.Kind == ctNone || menu.Items()->Count() == 0) return false;
    // The target is stored before the menu shows because the choice handlers read it from the
    // menu's slots.
    SetPopupTarget(target);
    // Keyboard callers pass showAt to open the menu below the header instead of at its centre.
    if (showAt != nullptr)
        ShowPopup(showAt->X, showAt->Y);
    else
        ShowPopup(X, Y);
    return true;
}

void TInternalGrid::AddPopupLines(TInternalGridCellType kind, Integer X, Integer Y, TMenuItem* parent,
                                  TPopupTarget& target) {
    TQuickMenu& menu = *FQuickMenu;
    // The target is reset first, so every early return below leaves ctNone, which callers read as
    // no menu.
    target = {};
    // A line at the top level, or under parent.
    auto add = [&](const String& caption, TMenuProperty property, Integer code) -> TMenuItem* {
        // AddSubLine returns nothing, so the line just added is fetched as the parent's last
        // child.
        if (parent == nullptr) return menu.AddLine(caption, property, code);
        menu.AddSubLine(parent, caption, property, code);
        return parent->Items(parent->Count() - 1);
    };
    auto count = [&] { return parent == nullptr ? menu.Items()->Count() : parent->Count(); };
    switch (kind) {
    case ctRowCaption:
    case ctColCaption: {
        const TDimGroup group = kind == ctRowCaption ? TDimGroup::dgRow : TDimGroup::dgCol;
        TCaptionNode* node = FindCaptionNodeAt(X, Y, group);
        if (node == nullptr || node->DimensionState == nullptr) return;
        target = {kind, node, false};
        TDimensionState* state = node->DimensionState;
        // Walks every appearance value from 0 through taInvisible. The code 700000 + t lets
        // RightMouseOnCaption recover the value; for example, t = 2 gives 700002.
        for (Integer t = 0; t <= static_cast<Integer>(TTotalAppearance::taInvisible); ++t) {
            const auto value = static_cast<TTotalAppearance>(t);
            // Each set of radio lines in a group of its own, or the mark of one set would clear the
            // other's.
            add(TotalAppearance2Str(value), state->TotalAppearance() == value ? mpRadio : mpNone, 700000 + t)
                ->SetGroupIndex(1);
        }
        // Separators carry code -1, which no choice handler acts on.
        add("-", mpNone, -1);
        // Sort types use 800000 + s in the same way, in their own radio group.
        for (Integer s = 0; s <= static_cast<Integer>(TDimSortType::dsCustom); ++s) {
            const auto value = static_cast<TDimSortType>(s);
            add(DimSortType2Str(value), state->SortType() == value ? mpRadio : mpNone, 800000 + s)
                ->SetGroupIndex(2);
        }
        const TIntegerArray* ids =
            group == TDimGroup::dgRow ? FGridInfo->RowDimIDs() : FGridInfo->ColDimIDs();
        // The dimension is last when its ID ends the group's ID list. For example, with row IDs
        // {3, 7}, dimension 7 with one level gets no expand or collapse lines, while dimension 3
        // does.
        const bool last =
            ids != nullptr && ids->Count() > 0 && ids->GetItem(ids->Count() - 1) == state->DimID();
        if (!last || state->LevelCount() > 1) {
            add("-", mpNone, -1);
            add(LoadResString(_kvExpandAllNodes), mpNone, 5);
            add(LoadResString(_kvCollapseAllNodes), mpNone, 6);
        }
        break;
    }
    case ctRowLabel:
    case ctColLabel: {
        TGridButton* button = nullptr;
        TLabelNode* node =
            FindLabelNodeAt(X, Y, kind == ctRowLabel ? TDimGroup::dgRow : TDimGroup::dgCol, button);
        if (node == nullptr) return;
        // Column labels set the Column flag, which SetPopupTarget passes on as the menu's
        // ContextFlag.
        target = {kind, node, kind == ctColLabel};
        // An expanded node offers only collapse (code 3). A collapsed node offers each expansion
        // it has a button for: drill (1) and children (2).
        if (node->Expandable()) {
            if (node->Expanded()) {
                add(LoadResString(_kvCollapseDimValue), mpNone, 3);
            } else {
                if (node->DrillButton) add(LoadResString(_kvExpandDimValue), mpNone, 1);
                if (node->ChildrenButton) add(LoadResString(_kvExpandTrelmValue), mpNone, 2);
            }
        }
        // A total without a parent gets no group lines. Every other node may get them.
        if (!node->IsTotal() || node->Parent() != nullptr) {
            TDimensionState* state = node->DimensionState;
            // The default group is always there; a dimension "has groups" once the user made one.
            const TDimMembers* groups = state != nullptr ? state->Groups() : nullptr;
            if (!node->BelongsToGroup() && groups != nullptr && groups->Count() > 1) {
                // The two parent lines carry code 0, which RightMouseOnValue ignores. Each child
                // carries its group index in 500000 + g or 600000 + g.
                TMenuItem* moveTo = add(LoadResString(_kvGroupTo), mpNone, 0);
                for (Integer g = 0; g < groups->Count(); ++g)
                    menu.AddSubLine(moveTo, MenuCaptionText(groups->GetItem(g)->Caption()), mpNone,
                                    500000 + g);
                TMenuItem* below = add(LoadResString(_kvGroupMembersBelow), mpNone, 0);
                for (Integer g = 0; g < groups->Count(); ++g)
                    menu.AddSubLine(below, MenuCaptionText(groups->GetItem(g)->Caption()), mpNone,
                                    600000 + g);
            }
        }
        // A separator is added only if lines already exist at this level, so a menu that starts
        // with the hide lines has no leading bar.
        if (count() > 0) add("-", mpNone, -1);
        add(LoadResString(_kvHideMembersBelow), mpNone, 4);
        add(LoadResString(_kvHideMembersExceptThis), mpNone, 7);
        add(LoadResString(_kvHideThisMember), mpNone, 8);
        break;
    }
    case ctColSumLabel: {
        TSubLevelNode* node = FindSubLevelNodeAt(X, Y);
        // No menu when the lowest sub-level is the summary itself.
        if (node == nullptr || FGridInfo->LowestSubLevelNode() == TSubLevelNodeType::ltSummary) return;
        TSummaryInfo* info = node->SummaryInfo;
        TFunctionDefs* defs = FGridInfo->FunctionDefs();
        // A calculated summary has no lines, and so no menu.
        if (info == nullptr || info->GetCalculated() || defs == nullptr) return;
        target = {kind, node, false};
        // Bounded by both the definitions and FunctionCount, so f is valid for info->Function and
        // passes RightMouseOnSubLevel's range check. Skipped functions keep their index out of
        // later codes, so 100000 + f still names the right function.
        for (Integer f = 0; f < defs->Count() && f < FunctionCount; ++f) {
            TFunctionDef* def = defs->Items(f);
            if (!def->UserAllowed()) continue;
            const bool shown = info->Function(f)->Visible();
            add(MenuCaptionText(def->DisplayName()), shown ? mpChecked : mpNone, 100000 + f);
        }
        break;
    }
    case ctColFuncLabel: {
        TSubLevelNode* node = FindSubLevelNodeAt(X, Y);
        // Sub-function lines are offered only when sub-functions are the lowest sub-level.
        if (node == nullptr || FGridInfo->LowestSubLevelNode() != TSubLevelNodeType::ltSubFunction) return;
        target = {kind, node, false};
        TSummaryInfo* info = node->SummaryInfo;
        // Every sub-function is listed, and without summary info all of them show unchecked. The
        // code 200000 + s carries the sub-function.
        for (Integer s = 0; s < SubFunctionCount; ++s) {
            const auto sub = static_cast<TSubFunction>(s);
            const bool shown =
                info != nullptr &&
                info->Function(static_cast<int>(node->Function))->GetSubFunctions(sub)->Visible();
            add(SubFunction2Str(sub), shown ? mpChecked : mpNone, 200000 + s);
        }
        break;
    }
    default:
        break;
    }
}

void TInternalGrid::SetPopupTarget(const TPopupTarget& target) {
    TQuickMenu& menu = *FQuickMenu;
    // All slots are cleared, so a handler meant for another kind finds null and returns.
    menu.ContextObjects = {};
    menu.ContextFlag = target.Column;
    switch (target.Kind) {
    case ctRowCaption:
    case ctColCaption:
        menu.ContextObjects[csCaption] = target.Node;
        break;
    case ctRowLabel:
    case ctColLabel:
        menu.ContextObjects[csLabel] = target.Node;
        break;
    default:
        // The default slot takes both sub-level kinds and also ctNone. The empty target set by
        // OpenCellPopupByKey therefore leaves every slot null.
        menu.ContextObjects[csSubLevel] = target.Node;
        break;
    }
    // FPopupKind picks the handler in ShowPopup's click callback.
    FPopupKind = target.Kind;
}

void TInternalGrid::ShowPopup(Integer X, Integer Y) {
    TQuickMenu& menu = *FQuickMenu;
    // The nodes the menu holds belong to this tree generation; a choice made after the trees
    // changed does nothing.
    const UInt64 generation = FGridInfo->TreeGeneration();
    // The callback is replaced on every show. It captures the generation current at opening time.
    menu.OnItemClick = [this, generation](TObject* sender) {
        if (FGridInfo->TreeGeneration() != generation) return;
        // FPopupKind is read when the callback runs, not when the menu opened, so a target set by
        // the chosen line itself selects the handler.
        switch (FPopupKind) {
        case ctRowCaption:
        case ctColCaption:
            RightMouseOnCaption(sender);
            break;
        case ctRowLabel:
        case ctColLabel:
            RightMouseOnValue(sender);
            break;
        case ctColSumLabel:
        case ctColFuncLabel:
            RightMouseOnSubLevel(sender);
            break;
        default:
            break;
        }
    };
    menu.PopUpAtMe(this, X, Y);
}

bool TInternalGrid::OpenPopupByKey() {
    // Works only in the normal state with a built layout, and opens nothing when pop-ups are off.
    if (!FShowPopups || !FLayoutBuilt || GridState() != TGridState::gsNormal) return false;
    // A header clicked since the current cell last moved has the keys' menu, opened below it.
    if (FMenuAtHeader && Col() == FMenuCurrent.X && Row() == FMenuCurrent.Y) {
        // CellRect gives an empty rectangle for a header scrolled out of view, and the cell menu
        // is used instead.
        const TRect r = CellRect(FMenuHeader.X, FMenuHeader.Y);
        if (!r.IsEmpty()) {
            const TPoint p((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
            const TPoint below(r.Left, r.Bottom);
            // The header's centre is classified again, so a header whose kind changed since the
            // click is still handled by what it is now.
            const TInternalGridCellType kind = WhichCoord(MouseToDataCoord(p.X, p.Y));
            // A header that yields no menu falls through to the cell menu.
            if (kind != ctData && kind != ctNone && OpenPopup(kind, p.X, p.Y, &below)) return true;
        }
    }
    return OpenCellPopupByKey();
}

bool TInternalGrid::OpenCellPopupByKey() {
    const TGridCoord current{Col(), Row()};
    ClampInView(current);
    const TRect cell = CellRect(current.X, current.Y);
    // With the current cell not on screen, no menu opens.
    if (cell.IsEmpty()) return false;
    // The headers of the current cell, as a right click reaches them: its row's members from the
    // innermost out, its column's, its summary's and function's headers, and the captions of the
    // row and column dimensions.
    std::vector<TGridCoord> headers;
    // Row headers run from the innermost fixed column outward. For example, with 3 fixed columns
    // on row 10, the order is (2,10), (1,10), (0,10).
    for (Integer x = FixedCols() - 1; x >= 0; --x)
        headers.push_back({x, current.Y});
    for (Integer y = FColDims - 1; y >= 0; --y)
        headers.push_back({current.X, y});
    for (Integer y = FColDims; y < FColDims + FHeaderLevels; ++y)
        headers.push_back({current.X, y});
    // The last header row across the fixed columns is where the row captions are reached.
    if (FColDims + FHeaderLevels > 0)
        for (Integer x = 0; x < FixedCols(); ++x)
            headers.push_back({x, FColDims + FHeaderLevels - 1});
    if (FixedCols() > 0)
        for (Integer y = 0; y < FColDims; ++y)
            headers.push_back({0, y});

    TQuickMenu& menu = *FQuickMenu;
    menu.Clear();
    // Every line carries its target, set as it is chosen: the menu holds the lines of several
    // headers.
    auto aim = [this](TMenuItem* item, const TPopupTarget& target, auto& self) -> void {
        for (Integer i = 0; i < item->Count(); ++i) {
            TMenuItem* line = item->Items(i);
            if (line->Count() > 0) {
                self(line, target, self);
                continue;
            }
            TNotifyEvent chosen = line->OnClick;
            line->OnClick = [this, target, chosen](TObject* sender) {
                SetPopupTarget(target);
                if (chosen) chosen(sender);
            };
        }
    };
    // Nodes already given lines, so a node reached again from another header cell adds no second
    // submenu.
    std::vector<TObject*> seen;
    bool top = false;
    Integer separator = -1;
    for (const TGridCoord& h : headers) {
        const TRect r = CellRect(h.X, h.Y);
        if (r.IsEmpty()) continue;
        const TPoint p((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
        const TInternalGridCellType kind = WhichCoord(MouseToDataCoord(p.X, p.Y));
        // Sub-function headers are skipped because AddPopupLines builds no lines for them.
        if (kind == ctData || kind == ctNone || kind == ctColSubFuncLabel) continue;
        TPopupTarget target;
        if (!top) {
            // The first header with a menu gives the top level its lines.
            const Integer before = menu.Items()->Count();
            AddPopupLines(kind, p.X, p.Y, nullptr, target);
            // A header that yields nothing leaves the menu cleared, and the next header is tried
            // as the first.
            if (target.Kind == ctNone || menu.Items()->Count() == before) {
                menu.Clear();
                continue;
            }
            aim(menu.Items(), target, aim);
            seen.push_back(target.Node);
            top = true;
            continue;
        }
        // The others one level down, under the name the grid shows for them, set apart from the
        // first one's lines.
        if (separator < 0) {
            menu.AddLine("-", mpNone, -1);
            separator = menu.Items()->Count() - 1;
        }
        // The placeholder line gets its caption only after its lines prove useful.
        TMenuItem* sub = menu.AddLine(String(), mpNone, 0);
        AddPopupLines(kind, p.X, p.Y, sub, target);
        // An empty, targetless or repeated submenu is removed. It is always the last top-level
        // line at this point.
        if (target.Kind == ctNone || sub->Count() == 0 ||
            std::find(seen.begin(), seen.end(), target.Node) != seen.end()) {
            menu.Items()->Delete(menu.Items()->Count() - 1);
            continue;
        }
        seen.push_back(target.Node);
        String title;
        switch (target.Kind) {
        case ctRowCaption:
        case ctColCaption: {
            auto* node = static_cast<TCaptionNode*>(target.Node);
            title = node->DimensionState != nullptr ? node->DimensionState->DisplayName() : String();
            break;
        }
        case ctRowLabel:
        case ctColLabel:
            title = Trim(static_cast<TLabelNode*>(target.Node)->LabelText());
            break;
        case ctColSumLabel: {
            TSummaryInfo* info = static_cast<TSubLevelNode*>(target.Node)->SummaryInfo;
            // A summary header is titled by its display name, or by its field name when the
            // display name is empty.
            title = info == nullptr               ? String()
                    : info->DisplayName().empty() ? info->FieldName()
                                                  : info->DisplayName();
            break;
        }
        default: {
            auto* node = static_cast<TSubLevelNode*>(target.Node);
            TFunctionDef* def = FGridInfo->FunctionDefs() != nullptr
                                    ? FGridInfo->FunctionDefs()->FunctionDef(node->Function)
                                    : nullptr;
            // For a function header, a calculated summary shows the calculated caption. Otherwise
            // the definition's display name is used, falling back to the function's own text.
            title = node->SummaryInfo != nullptr && node->SummaryInfo->GetCalculated()
                        ? LoadResString(_kvstCalculated)
                    : def != nullptr ? def->DisplayName()
                                     : Function2Str(node->Function);
            break;
        }
        }
        sub->SetCaption(MenuCaptionText(title));
        aim(sub, target, aim);
    }
    if (!top) return false;
    // A separator left last, with no submenu after it, is removed.
    if (separator == menu.Items()->Count() - 1) menu.Items()->Delete(separator);
    // The menu opens with empty slots and FPopupKind set to ctNone. Each line installs its own
    // target as it is chosen.
    SetPopupTarget({});
    // The menu opens at the bottom-left corner of the current cell.
    ShowPopup(cell.Left, cell.Bottom);
    return true;
}

void TInternalGrid::RightMouseOnValue(TObject*) {
    // The node comes from the label slot, and ChosenCode is the code the chosen line was given in
    // AddPopupLines.
    auto* node = static_cast<TLabelNode*>(FQuickMenu->ContextObjects[csLabel]);
    if (node == nullptr) return;
    const Integer tag = FQuickMenu->ChosenCode;
    switch (tag) {
    case 1:
        FGridInfo->DrillDown(node, false);
        return;
    case 2:
        FGridInfo->DrillDown(node, true);
        return;
    case 3:
        FGridInfo->DrillUp(node);
        return;
    case 4:
        FGridInfo->HideMembersBelow(node);
        return;
    case 7:
        FGridInfo->HideMembersExceptThis(node);
        return;
    case 8:
        FGridInfo->HideThisMember(node);
        return;
    default:
        break;
    }
    // The group ranges return the index added in AddPopupLines. For example, 600001 gives
    // GroupMembersBelow(node, 1). The parent lines' code 0 matches neither range.
    if (tag >= 500000 && tag <= 599999)
        FGridInfo->MoveToGroup(node, tag - 500000);
    else if (tag >= 600000 && tag <= 699999)
        FGridInfo->GroupMembersBelow(node, tag - 600000);
}

void TInternalGrid::RightMouseOnCaption(TObject*) {
    auto* node = static_cast<TCaptionNode*>(FQuickMenu->ContextObjects[csCaption]);
    if (node == nullptr || node->DimensionState == nullptr) return;
    TDimensionState* state = node->DimensionState;
    const Integer tag = FQuickMenu->ChosenCode;
    // The larger base is tested first because every sort code is also at least 700000. Offsets
    // beyond the last enum value are ignored.
    if (tag >= 800000) {
        if (tag - 800000 <= static_cast<Integer>(TDimSortType::dsCustom))
            state->SetSortType(static_cast<TDimSortType>(tag - 800000));
    } else if (tag >= 700000) {
        if (tag - 700000 <= static_cast<Integer>(TTotalAppearance::taInvisible))
            state->SetTotalAppearance(static_cast<TTotalAppearance>(tag - 700000));
    } else if (tag == 5) {
        FGridInfo->ExpandAllNodes(state);
    } else if (tag == 6) {
        FGridInfo->CollapseAllNodes(state);
    }
}

void TInternalGrid::RightMouseOnSubLevel(TObject*) {
    auto* node = static_cast<TSubLevelNode*>(FQuickMenu->ContextObjects[csSubLevel]);
    TSummarySettings* settings = FGridInfo->SummarySettings();
    // The summary index is checked against the settings before use. A null slot, which a menu
    // opened on another kind leaves behind, does nothing.
    if (node == nullptr || settings == nullptr || node->SummaryIndex < 0 ||
        node->SummaryIndex >= settings->Count())
        return;
    TSummaryInfo* summary = settings->Items(node->SummaryIndex);
    const Integer tag = FQuickMenu->ChosenCode;
    TSettingsUpdate update(settings);
    // The 200000 range is tested before 100000 for the same reason as in RightMouseOnCaption.
    if (tag >= 200000) {
        const Integer s = tag - 200000;
        if (s >= SubFunctionCount) return;
        TFunctionInfo* function = summary->Function(static_cast<int>(node->Function));
        TSubFunctionInfo* sub = function->GetSubFunctions(static_cast<TSubFunction>(s));
        // The sub-function is toggled and its function made visible, so a sub-function switched on
        // can appear.
        sub->SetVisible(!sub->Visible());
        function->SetVisible(true);
    } else if (tag >= 100000) {
        const Integer f = tag - 100000;
        if (f >= FunctionCount) return;
        TFunctionInfo* function = summary->Function(f);
        function->SetVisible(!function->Visible());
        // Likewise, the summary is made visible whenever one of its functions is toggled.
        summary->SetVisible(true);
    }
}

// ================================================================ editing
bool TInternalGrid::EditFactTable(Integer DataRow, Integer DataCol) {
    // True means the request reached the grid info, not that a value changed. The call is refused
    // without an active built grid.
    if (!FLayoutBuilt || FGridInfo == nullptr || !FGridInfo->GetActive()) return false;
    FGridInfo->EditFactTable(DataRow, DataCol);
    return true;
}

bool TInternalGrid::CanStoreEdit(Integer RawCol, Integer RawRow) {
    // Only the handler keeps a typed value: without one it would be lost. It may keep it
    // anywhere (the cell's fact rows when the cube has key fields, or storage of its own), so a
    // cell without key rows takes a value as well.
    if (!OnSetEditText || !FLayoutBuilt || FGridInfo == nullptr || !FGridInfo->GetActive()) return false;
    TGridCoord cell{RawCol, RawRow};
    // The raw cell is turned into data coordinates before it is classified.
    RawToDataCoord(cell.X, cell.Y);
    if (WhichCoord(cell) != ctData) return false;
    Integer summary = -1;
    TFunction func = TFunction::stSum;
    TSubFunction sub = TSubFunction::sstValue;
    // Col2SumFun maps the data column to its summary. If it finds none, summary stays -1 and the
    // editor is refused.
    FGridInfo->Col2SumFun(cell.X, summary, func, sub);
    TSummarySettings* settings = FGridInfo->SummarySettings();
    return settings != nullptr && summary >= 0 && summary < settings->Count() &&
           !settings->Items(summary)->GetCalculated();
}

bool TInternalGrid::CanEditShow() {
    // The editor shows only where the base class allows it and this cell can keep a value.
    return TCustomInternalGrid::CanEditShow() && CanStoreEdit(Col(), Row());
}

void TInternalGrid::EditorDblClick() {
    // The editor lies over the current cell: the double click is the cell's, as anywhere else.
    HideEditor();
    // The base class handles the double click first. The edit request then goes to the current
    // cell, in data coordinates.
    TCustomInternalGrid::EditorDblClick();
    if (!FLayoutBuilt) return;
    TGridCoord cell{Col(), Row()};
    RawToDataCoord(cell.X, cell.Y);
    if (FEditable && WhichCoord(cell) == ctData) EditFactTable(cell.Y, cell.X);
}

void TInternalGrid::SetEditText(Integer ACol, Integer ARow, const String& Value) {
    // Ignored without an active built grid, as with CanStoreEdit.
    if (!FLayoutBuilt || FGridInfo == nullptr || !FGridInfo->GetActive()) return;
    // The editor opens empty: an empty text is a cell the user opened and left without typing.
    if (Trim(Value).empty()) return;
    // ACol and ARow are local copies, and from here on they hold data coordinates.
    RawToDataCoord(ACol, ARow);
    Integer summary = -1;
    TFunction func = TFunction::stSum;
    TSubFunction sub = TSubFunction::sstValue;
    FGridInfo->Col2SumFun(ACol, summary, func, sub);
    TSummarySettings* settings = FGridInfo->SummarySettings();
    // The same summary checks as CanStoreEdit apply, since the text may arrive by another path.
    if (settings == nullptr || summary < 0 || summary >= settings->Count()) return;
    TSummaryInfo* info = settings->Items(summary);
    if (info->GetCalculated()) return;
    // The key dataset goes on every path, the handler's exceptions included.
    std::unique_ptr<TkvMemoDataSet> keys(FGridInfo->BuildCellKeyDataset(ARow, ACol));
    bool recalculate = false;
    // The handler decides through recalculate whether the cube must be written and recomputed.
    if (OnSetEditText) OnSetEditText(this, ACol, ARow, keys.get(), info, Value, recalculate);
    // Without key rows there is nothing in the cube to write (the handler kept the value).
    if (!recalculate || keys == nullptr) return;
    // The change bracket is closed with a page-changed event once the fact table has been written.
    TGridInfoChange change(*FGridInfo);
    // The cell's key rows are written into the cube's fact table for this summary's ID.
    FGridInfo->UpdateCubeFactTable(keys.get(), info->GetSumID());
    // Every view of the cube (this one among them) computes its totals again from the new values.
    if (TCustomQuarlex* cube = FGridInfo->Cube())
        cube->NotifyLinkedControls(TQuarlexEvent::keFactValuesChanged);
    change.End(TGridInfoEvent::gePageChanged);
}

} // namespace kv
