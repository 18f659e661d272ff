// The cell grid's answers to the user: clicks on the expand buttons and sub-function headers,
// double clicks on data cells, the pop-up menus of captions, labels and summary and function
// headers, the hover timer with its colour hint and attribute window, the highlighted button,
// and committing an edited cell.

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
    return FHotButton != nullptr && FGridInfo != nullptr && FHotGeneration == FGridInfo->TreeGeneration()
               ? FHotButton
               : nullptr;
}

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
    TGridButton* old = HotButton();
    if (button == old) return;
    if (old != nullptr) {
        old->Hot = 0;
        if (HandleAllocated()) InvalidateRect(TRect(old->Left, old->Top, old->Right + 1, old->Bottom + 1));
    }
    if (button != nullptr) {
        button->Hot = 1;
        if (HandleAllocated())
            InvalidateRect(TRect(button->Left, button->Top, button->Right + 1, button->Bottom + 1));
    }
    FHotButton = button;
    FHotGeneration = FGridInfo != nullptr ? FGridInfo->TreeGeneration() : 0;
}

// ================================================================ mouse
void TInternalGrid::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
    TCustomInternalGrid::MouseDown(Button, Shift, X, Y);
    if (GridState() != TGridState::gsNormal || !FLayoutBuilt) return;
    const TGridCoord coord = MouseToDataCoord(X, Y);
    const TInternalGridCellType kind = WhichCoord(coord);
    if (Button == mbRight) {
        OpenPopup(kind, X, Y);
        return;
    }
    if (Shift.Contains(ssDouble)) {
        if (FEditable && kind == ctData) EditFactTable(coord.Y, coord.X);
        return;
    }
    switch (kind) {
    case ctRowLabel:
    case ctColLabel: {
        TGridButton* button = nullptr;
        TLabelNode* node =
            FindLabelNodeAt(X, Y, kind == ctRowLabel ? TDimGroup::dgRow : TDimGroup::dgCol, button);
        if (node == nullptr || button == nullptr) return;
        TUpdateGuard update(this);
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
    if (!(pos == FHoverPos)) {
        FHoverTimer->SetEnabled(false);
        FHoverTimer->SetEnabled(true);
        FHoverPos = pos;
    }
    if (UpdateLock() > 0) return;
    const TGridCoord coord = MouseToDataCoord(X, Y);
    const TInternalGridCellType kind = WhichCoord(coord);
    if (coord.X != FHoverCol || coord.Y != FHoverRow) {
        HideAttributes();
        CancelColorHint();
    }
    FHoverCol = coord.X;
    FHoverRow = coord.Y;
    FHoverType = kind;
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
    if (!FLayoutBuilt || !(Mouse()->CursorPos() == FHoverPos)) return;
    if (FHoverType == ctData && FShowColorHint) {
        if (FHoverCol != FColorHintCol || FHoverRow != FColorHintRow) {
            FColorHintCol = FHoverCol;
            FColorHintRow = FHoverRow;
            FColorHintActive = true;
            PerformColorHint(FHoverRow, FHoverCol);
        }
    } else if ((FHoverType == ctRowLabel || FHoverType == ctColLabel) && FShowExtraAttributes &&
               !FAttributesShown) {
        ShowAttributes(HoveredNode());
    }
}

void TInternalGrid::PerformColorHint(Integer DataRow, Integer DataCol) {
    if (!FLayoutBuilt || !FShowColorHint) return;
    FGridInfo->RebuildColoredCells(DataRow, DataCol);
    FColorHintActive = true;
    Invalidate();
}

void TInternalGrid::CancelColorHint() {
    if (!FColorHintActive) return;
    FColorHintActive = false;
    Invalidate();
}

void TInternalGrid::ShowAttributes(TLabelNode* Node) {
    if (Node == nullptr) return;
    std::unique_ptr<TStringArray> names, values;
    Node->BuildAttributes(names, values);
    if (!names || !values) return;
    TAttributeWindow& window = AttributeWindowMade();
    TStrings* lines = window.Memo->Lines();
    lines->Clear();
    TCanvas& canvas = *window.Canvas();
    canvas.Font()->Assign(window.Memo->Font());
    Integer widest = 0;
    for (Integer i = 0; i < names->Count() && i < values->Count(); ++i) {
        const String line = Format("%s: %s", {names->GetItem(i), values->GetItem(i)});
        lines->Add(line);
        widest = std::max(widest, canvas.TextWidth(line));
    }
    const Integer height = canvas.TextHeight("Wq") * lines->Count();
    FAttributesShown = true;
    const TPoint at = Mouse()->CursorPos();
    window.SetBounds(at.X, at.Y, widest + 30, height + 10);
    window.Show();
}

void TInternalGrid::HideAttributes() {
    if (FAttributeWindow) FAttributeWindow->Hide();
    FAttributesShown = false;
}

// ================================================================ menus
bool TInternalGrid::OpenPopup(TInternalGridCellType kind, Integer X, Integer Y, const TPoint* showAt) {
    if (!FShowPopups) return false;
    TQuickMenu& menu = *FQuickMenu;
    switch (kind) {
    case ctRowCaption:
    case ctColCaption: {
        const TDimGroup group = kind == ctRowCaption ? TDimGroup::dgRow : TDimGroup::dgCol;
        TCaptionNode* node = FindCaptionNodeAt(X, Y, group);
        if (node == nullptr || node->DimensionState == nullptr) return false;
        menu.Clear();
        menu.ContextObjects = {};
        menu.ContextObjects[csCaption] = node;
        TDimensionState* state = node->DimensionState;
        for (Integer t = 0; t <= static_cast<Integer>(TTotalAppearance::taInvisible); ++t) {
            const auto value = static_cast<TTotalAppearance>(t);
            // Each set of radio lines in a group of its own, or the mark of one set would clear the
            // other's.
            menu.AddLine(TotalAppearance2Str(value), state->TotalAppearance() == value ? mpRadio : mpNone,
                         700000 + t)
                ->SetGroupIndex(1);
        }
        menu.AddLine("-", mpNone, -1);
        for (Integer s = 0; s <= static_cast<Integer>(TDimSortType::dsCustom); ++s) {
            const auto value = static_cast<TDimSortType>(s);
            menu.AddLine(DimSortType2Str(value), state->SortType() == value ? mpRadio : mpNone, 800000 + s)
                ->SetGroupIndex(2);
        }
        const TIntegerArray* ids =
            group == TDimGroup::dgRow ? FGridInfo->RowDimIDs() : FGridInfo->ColDimIDs();
        const bool last =
            ids != nullptr && ids->Count() > 0 && ids->GetItem(ids->Count() - 1) == state->DimID();
        if (!last || state->LevelCount() > 1) {
            menu.AddLine("-", mpNone, -1);
            menu.AddLine(LoadResString(_kvExpandAllNodes), mpNone, 5);
            menu.AddLine(LoadResString(_kvCollapseAllNodes), mpNone, 6);
        }
        menu.OnItemClick = [this](TObject* sender) { RightMouseOnCaption(sender); };
        break;
    }
    case ctRowLabel:
    case ctColLabel: {
        TGridButton* button = nullptr;
        TLabelNode* node =
            FindLabelNodeAt(X, Y, kind == ctRowLabel ? TDimGroup::dgRow : TDimGroup::dgCol, button);
        if (node == nullptr) return false;
        menu.Clear();
        menu.ContextObjects = {};
        menu.ContextObjects[csLabel] = node;
        menu.ContextFlag = kind == ctColLabel;
        if (node->Expandable()) {
            if (node->Expanded()) {
                menu.AddLine(LoadResString(_kvCollapseDimValue), mpNone, 3);
            } else {
                if (node->DrillButton) menu.AddLine(LoadResString(_kvExpandDimValue), mpNone, 1);
                if (node->ChildrenButton) menu.AddLine(LoadResString(_kvExpandTrelmValue), mpNone, 2);
            }
        }
        if (!node->IsTotal() || node->Parent() != nullptr) {
            TDimensionState* state = node->DimensionState;
            // The default group is always there; a dimension "has groups" once the user made one.
            const TDimMembers* groups = state != nullptr ? state->Groups() : nullptr;
            if (!node->BelongsToGroup() && groups != nullptr && groups->Count() > 1) {
                TQuickMenuItem* moveTo = menu.AddLine(LoadResString(_kvGroupTo), mpNone, 0);
                for (Integer g = 0; g < groups->Count(); ++g)
                    menu.AddSubLine(moveTo, MenuCaptionText(groups->GetItem(g)->Caption()), mpNone,
                                    500000 + g);
                TQuickMenuItem* below = menu.AddLine(LoadResString(_kvGroupMembersBelow), mpNone, 0);
                for (Integer g = 0; g < groups->Count(); ++g)
                    menu.AddSubLine(below, MenuCaptionText(groups->GetItem(g)->Caption()), mpNone,
                                    600000 + g);
            }
        }
        if (menu.Items()->Count() > 0) menu.AddLine("-", mpNone, -1);
        menu.AddLine(LoadResString(_kvHideMembersBelow), mpNone, 4);
        menu.AddLine(LoadResString(_kvHideMembersExceptThis), mpNone, 7);
        menu.AddLine(LoadResString(_kvHideThisMember), mpNone, 8);
        menu.OnItemClick = [this](TObject* sender) { RightMouseOnValue(sender); };
        break;
    }
    case ctColSumLabel: {
        TSubLevelNode* node = FindSubLevelNodeAt(X, Y);
        if (node == nullptr || FGridInfo->LowestSubLevelNode() == TSubLevelNodeType::ltSummary) return false;
        menu.Clear();
        menu.ContextObjects = {};
        menu.ContextObjects[csSubLevel] = node;
        TSummaryInfo* info = node->SummaryInfo;
        TFunctionDefs* defs = FGridInfo->FunctionDefs();
        if (info != nullptr && !info->GetCalculated() && defs != nullptr)
            for (Integer f = 0; f < defs->Count() && f < FunctionCount; ++f) {
                TFunctionDef* def = defs->Items(f);
                if (!def->UserAllowed()) continue;
                const bool shown = info->Function(f)->Visible();
                menu.AddLine(MenuCaptionText(def->DisplayName()), shown ? mpChecked : mpNone, 100000 + f);
            }
        menu.OnItemClick = [this](TObject* sender) { RightMouseOnSubLevel(sender); };
        break;
    }
    case ctColFuncLabel: {
        TSubLevelNode* node = FindSubLevelNodeAt(X, Y);
        if (node == nullptr || FGridInfo->LowestSubLevelNode() != TSubLevelNodeType::ltSubFunction)
            return false;
        menu.Clear();
        menu.ContextObjects = {};
        menu.ContextObjects[csSubLevel] = node;
        TSummaryInfo* info = node->SummaryInfo;
        for (Integer s = 0; s < SubFunctionCount; ++s) {
            const auto sub = static_cast<TSubFunction>(s);
            const bool shown =
                info != nullptr &&
                info->Function(static_cast<int>(node->Function))->GetSubFunctions(sub)->Visible();
            menu.AddLine(SubFunction2Str(sub), shown ? mpChecked : mpNone, 200000 + s);
        }
        menu.OnItemClick = [this](TObject* sender) { RightMouseOnSubLevel(sender); };
        break;
    }
    default:
        return false;
    }
    if (menu.Items()->Count() == 0) return false;
    // The nodes the menu holds belong to this tree generation; a choice made after the trees
    // changed does nothing.
    const UInt64 generation = FGridInfo->TreeGeneration();
    TNotifyEvent handler = menu.OnItemClick;
    menu.OnItemClick = [this, generation, handler](TObject* sender) {
        if (FGridInfo->TreeGeneration() == generation && handler) handler(sender);
    };
    if (showAt != nullptr)
        menu.PopUpAtMe(this, showAt->X, showAt->Y);
    else
        menu.PopUpAtMe(this, X, Y);
    return true;
}

bool TInternalGrid::OpenPopupByKey() {
    if (!FShowPopups || !FLayoutBuilt || GridState() != TGridState::gsNormal) return false;
    const TGridCoord current{Col(), Row()};
    ClampInView(current);
    const TRect cell = CellRect(current.X, current.Y);
    if (cell.IsEmpty()) return false;
    // The current cell is a data cell, whose right click opens no menu; the keys open the menu of
    // the member it belongs to: the label of its row, or without row dimensions the label of its
    // column, or without any dimension its summary's header. The menu opens below the cell.
    const TPoint at(cell.Left, cell.Bottom);
    const TGridCoord headers[] = {
        {FixedCols() - 1, current.Y}, {current.X, FColDims - 1}, {current.X, FColDims}};
    for (const TGridCoord& h : headers) {
        if (h.X < 0 || h.Y < 0) continue;
        const TRect r = CellRect(h.X, h.Y);
        if (r.IsEmpty()) continue;
        const TPoint p((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
        const TInternalGridCellType kind = WhichCoord(MouseToDataCoord(p.X, p.Y));
        if (kind == ctData || kind == ctNone) continue;
        if (OpenPopup(kind, p.X, p.Y, &at)) return true;
    }
    return false;
}

void TInternalGrid::RightMouseOnValue(TObject*) {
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
    if (node == nullptr || settings == nullptr || node->SummaryIndex < 0 ||
        node->SummaryIndex >= settings->Count())
        return;
    TSummaryInfo* summary = settings->Items(node->SummaryIndex);
    const Integer tag = FQuickMenu->ChosenCode;
    TSettingsUpdate update(settings);
    if (tag >= 200000) {
        const Integer s = tag - 200000;
        if (s >= SubFunctionCount) return;
        TFunctionInfo* function = summary->Function(static_cast<int>(node->Function));
        TSubFunctionInfo* sub = function->GetSubFunctions(static_cast<TSubFunction>(s));
        sub->SetVisible(!sub->Visible());
        function->SetVisible(true);
    } else if (tag >= 100000) {
        const Integer f = tag - 100000;
        if (f >= FunctionCount) return;
        TFunctionInfo* function = summary->Function(f);
        function->SetVisible(!function->Visible());
        summary->SetVisible(true);
    }
}

// ================================================================ editing
bool TInternalGrid::EditFactTable(Integer DataRow, Integer DataCol) {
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
    RawToDataCoord(cell.X, cell.Y);
    if (WhichCoord(cell) != ctData) return false;
    Integer summary = -1;
    TFunction func = TFunction::stSum;
    TSubFunction sub = TSubFunction::sstValue;
    FGridInfo->Col2SumFun(cell.X, summary, func, sub);
    TSummarySettings* settings = FGridInfo->SummarySettings();
    return settings != nullptr && summary >= 0 && summary < settings->Count() &&
           !settings->Items(summary)->GetCalculated();
}

bool TInternalGrid::CanEditShow() {
    return TCustomInternalGrid::CanEditShow() && CanStoreEdit(Col(), Row());
}

void TInternalGrid::EditorDblClick() {
    // The editor lies over the current cell: the double click is the cell's, as anywhere else.
    HideEditor();
    TCustomInternalGrid::EditorDblClick();
    if (!FLayoutBuilt) return;
    TGridCoord cell{Col(), Row()};
    RawToDataCoord(cell.X, cell.Y);
    if (FEditable && WhichCoord(cell) == ctData) EditFactTable(cell.Y, cell.X);
}

void TInternalGrid::SetEditText(Integer ACol, Integer ARow, const String& Value) {
    if (!FLayoutBuilt || FGridInfo == nullptr || !FGridInfo->GetActive()) return;
    // The editor opens empty: an empty text is a cell the user opened and left without typing.
    if (Trim(Value).empty()) return;
    RawToDataCoord(ACol, ARow);
    Integer summary = -1;
    TFunction func = TFunction::stSum;
    TSubFunction sub = TSubFunction::sstValue;
    FGridInfo->Col2SumFun(ACol, summary, func, sub);
    TSummarySettings* settings = FGridInfo->SummarySettings();
    if (settings == nullptr || summary < 0 || summary >= settings->Count()) return;
    TSummaryInfo* info = settings->Items(summary);
    if (info->GetCalculated()) return;
    // The key dataset goes on every path, the handler's exceptions included.
    std::unique_ptr<TkvMemoDataSet> keys(FGridInfo->BuildCellKeyDataset(ARow, ACol));
    bool recalculate = false;
    if (OnSetEditText) OnSetEditText(this, ACol, ARow, keys.get(), info, Value, recalculate);
    // Without key rows there is nothing in the cube to write (the handler kept the value).
    if (!recalculate || keys == nullptr) return;
    TGridInfoChange change(*FGridInfo);
    FGridInfo->UpdateCubeFactTable(keys.get(), info->GetSumID());
    // Every view of the cube (this one among them) computes its totals again from the new values.
    if (TCustomQuarlex* cube = FGridInfo->Cube())
        cube->NotifyLinkedControls(TQuarlexEvent::keFactValuesChanged);
    change.End(TGridInfoEvent::gePageChanged);
}

} // namespace kv
