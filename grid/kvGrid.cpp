/*
 * Implements the pivot grid, which builds its children in the constructor and forwards most calls
 * to the view (FGridInfo) or to the cell grid (FInternalGrid). The constructor creates the panels,
 * the view, the cell grid, the toggle button and the visual settings, but gives the panels parents
 * only in CreateWnd, once the window exists. SetCube moves the view and the cell grid from one
 * cube to another and keeps the cube's free notification, so a freed cube unbinds the grid. The
 * view reports its changes as CM_GRIDINFO messages. CMGridInfoMessage passes each one to the cell
 * grid and, for layout events, rebuilds the dimension buttons through RebuildPivot, SyncCube and
 * SyncGroup. Each event setter keeps a copy of the handler and hands the original to the child
 * that fires it.
 */
#include "grid/kvGrid.h"

#include <cstdlib>
#include <ctime>

#include "foundation/kvResStr.h"
#include "grid/kvDimMap.h"
#include "grid/kvIcons.h"
#include "foundation/ui/kvComponents.h"
#include "platform/runtime/PostedMessages.h"
#include "platform/ui/qt/Dialogs.h"

namespace kv {

// ================================================================ creation and binding
TCustomQuarlexGrid::TCustomQuarlexGrid(TComponent* AOwner) : TCustomControl(AOwner) {
    // The control's own reaction (children with the parent's font follow) stays.
    Font()->OnChange = [this, inherited = Font()->OnChange](TObject* sender) {
        // The handler the font had before is called first, so the control's own reaction runs
        // before ChangePivotHeight measures the new font.
        if (inherited) inherited(sender);
        OnFontChange(sender);
    };
    FManipulatingCount = 0;
    FDefaultColWidth = 64;
    FPivotWidth = 150;
    SetCaption(" ");

    FTopPanel = new TPanel(this);
    FTopPanel->SetCaption(" ");
    // This is the starting button height, so the top panel is 47 pixels high until CreateWnd calls
    // ChangePivotHeight and measures the real font.
    FButtonHeight = 43;
    FTopPanel->SetAlign(alTop);
    FTopPanel->SetHeight(FButtonHeight + 4);
    FTopPanel->SetBevelOuter(TBevelCut::bvNone);

    // The four panels are owned by the grid but have no parent yet; CreateWnd places them.
    FAggPanel = new TAggPanel(this);
    FRowsPanel = new TPivotPanel(this, psRows);
    FColumnsPanel = new TPivotPanel(this, psColumns);
    FPagesPanel = new TPivotPanel(this, psPages);
    FTopPanel->SetTop(1);

    // The view is made before the cell grid because the cell grid is built over it.
    FGridInfo = new TGridInfo(this);
    FInternalGrid = new TInternalGrid(this, FGridInfo);
    FInternalGrid->SetAlign(alClient);
    // Options() reports the cell grid's own options until SetOptions is called, so both agree from
    // the start.
    FOptions = FInternalGrid->Options();
    FDefaultDrawing = true;

    // The cell grid owns this button and is its parent, so the destructor only clears
    // FToggleButton after deleting the cell grid.
    FToggleButton = new TSpeedButton(FInternalGrid);
    // If the bitmap resource cannot be made, the button keeps no glyph and still works.
    if (std::unique_ptr<TBitmap> glyph = CreateBitmap24("kvTogglePivot")) {
        glyph->SetTransparent(true);
        FToggleButton->SetGlyph(glyph.get());
    }
    FToggleButton->SetFlat(true);
    FToggleButton->SetBounds(2, 2, 16, 16);
    FToggleButton->SetParent(FInternalGrid);
    FToggleButton->OnClick = [this](TObject* sender) { OnTogglePivotButtonClick(sender); };
    FToggleButton->SetShowHint(true);
    // A group index of its own together with AllowAllUp lets this speed button stay down or pop up
    // on its own, which makes it a toggle.
    FToggleButton->SetGroupIndex(9999);
    FToggleButton->SetAllowAllUp(true);
    // It starts down to match the default of a visible pivot, and the hint on the next line is the
    // one for the down state.
    FToggleButton->SetDown(true);
    FToggleButton->SetHint(LoadResString(_kvPivotControlButtonHintDown));

    // This caches the view's settings object; SetSummarySettings reads the pointer again after the
    // view adopts a replacement.
    FSummarySettings = FGridInfo->SummarySettings();
    // The view receives its cube's messages as a control of the grid; it is never shown.
    FGridInfo->SetVisible(false);
    FGridInfo->SetParent(this);
    FVisualSettings = std::make_unique<TVisualSettings>(this, FInternalGrid);
    // Every CM_GRIDINFO message sent to the grid goes to CMGridInfoMessage.
    SetMessageHandler(CM_GRIDINFO, [this](TMessage& message) { CMGridInfoMessage(message); });
}

TCustomQuarlexGrid::~TCustomQuarlexGrid() {
    // The cell grid, the panels and their buttons refer to the view and the settings, so they go
    // first; then the view leaves its cube, then the settings.
    ClearPivot();
    // Deleting the cell grid also takes the toggle button, which it owns.
    delete FInternalGrid;
    FInternalGrid = nullptr;
    FToggleButton = nullptr;
    delete FPagesPanel;
    delete FColumnsPanel;
    delete FRowsPanel;
    delete FAggPanel;
    delete FTopPanel;
    // The pointers are cleared so that ClearPivot, which checks them, does nothing if it is
    // reached later in the teardown.
    FPagesPanel = FColumnsPanel = FRowsPanel = nullptr;
    FAggPanel = nullptr;
    FTopPanel = nullptr;
    // The cube still lists the view as a linked control, so it is removed before the view is
    // deleted.
    if (FCube != nullptr) {
        FCube->RemoveLinkedControl(FGridInfo);
        FCube->RemoveFreeNotification(this);
    }
    delete FGridInfo;
    FGridInfo = nullptr;
    FVisualSettings.reset();
}

void TCustomQuarlexGrid::SetCube(TCustomQuarlex* Value) {
    // Binding the same cube again does nothing; in particular the buttons are not cleared.
    if (Value == FCube) return;
    // The old cube stops telling this grid when it is freed.
    if (FCube != nullptr) FCube->RemoveFreeNotification(this);
    // The buttons show the old cube's dimensions, whose states the view is about to free.
    ClearPivot();
    FCube = Value;
    // Binding another cube takes the view off the old cube's list of linked controls.
    FGridInfo->SetCube(Value);
    if (Value != nullptr) {
        Value->AddLinkedControl(FGridInfo);
        Value->FreeNotification(this);
    } else {
        // With no cube there is no message left to rebuild the buttons, so RebuildPivot runs here;
        // it clears them unless the view reports itself active.
        RebuildPivot(false);
    }
    // The cell grid is rebound last, after the view has its new cube.
    FInternalGrid->SetQuarlex(Value);
}

void TCustomQuarlexGrid::Notification(TComponent* AComponent, TOperation Operation) {
    TCustomControl::Notification(AComponent, Operation);
    // When the bound cube is freed, the grid unbinds through SetCube(nullptr), which clears the
    // buttons and the cell grid's cube.
    if (Operation == TOperation::opRemove && AComponent != nullptr && AComponent == FCube) SetCube(nullptr);
}

void TCustomQuarlexGrid::SetParent(TWinControl* AParent) {
    TCustomControl::SetParent(AParent);
    if (AParent != nullptr) {
        // Each time the grid gets a non-null parent, re-parenting included, its size resets to 200
        // by 100.
        SetWidth(200);
        SetHeight(100);
    }
}

void TCustomQuarlexGrid::CreateWnd() {
    TCustomControl::CreateWnd();
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // The columns panel and the tool panel stand in the top panel. The rows panel, the pages panel
    // and the cell grid stand directly in the grid.
    FTopPanel->SetParent(this);
    FAggPanel->SetParent(FTopPanel);
    FRowsPanel->SetParent(this);
    FColumnsPanel->SetParent(FTopPanel);
    FPagesPanel->SetParent(this);
    FInternalGrid->SetParent(this);
    // The button height is measured only now, because measuring it needs the grid's canvas.
    ChangePivotHeight();
}

// ================================================================ dimension buttons
void TCustomQuarlexGrid::RebuildPivot(bool) {
    // The rebuild counter stays raised while the buttons are rebuilt, and the TEnd guard lowers it
    // again on a return or an exception.
    BeginRebuild();
    struct TEnd {
        TCustomQuarlexGrid* grid;
        ~TEnd() {
            grid->EndRebuild();
            if (grid->FAggPanel != nullptr) grid->FAggPanel->Repaint();
            // Processing the queued messages here lets posted updates, such as repaints of the new
            // buttons, run before the caller goes on; handlers may re-enter the grid at this
            // point.
            Application()->ProcessMessages();
        }
    } end{this};
    if (FGridInfo->GetActive())
        SyncCube();
    else
        ClearPivot();
}

void TCustomQuarlexGrid::SyncCube() {
    // All three panels are emptied first, so an inactive view leaves the grid with no buttons at
    // all.
    ClearPivot();
    if (!FGridInfo->GetActive()) return;
    SyncGroup(TDimGroup::dgCol);
    SyncGroup(TDimGroup::dgRow);
    SyncGroup(TDimGroup::dgPage);
    // This keeps the pages panel at the top of the area it shares with its siblings.
    FPagesPanel->SetTop(0);
    // The grid's own surface lies under its children; painting it at once would paint the cell
    // grid with it, which has just invalidated itself and paints with the next update anyway.
    Invalidate();
    FAggPanel->Repaint();
}

void TCustomQuarlexGrid::SyncGroup(TDimGroup Group) {
    if (!FGridInfo->GetActive()) return;
    TPivotPanel* panel;
    TIntegerArray* ids;
    // Any other group returns before anything is cleared, so the panels stay as they are.
    switch (Group) {
    case TDimGroup::dgRow:
        panel = FRowsPanel;
        ids = FGridInfo->RowDimIDs();
        break;
    case TDimGroup::dgCol:
        panel = FColumnsPanel;
        ids = FGridInfo->ColDimIDs();
        break;
    case TDimGroup::dgPage:
        panel = FPagesPanel;
        ids = FGridInfo->PageDimIDs();
        break;
    default:
        return;
    }
    // The panel is cleared before the null check, so a missing ID list gives an empty panel, not
    // stale buttons.
    panel->Clear();
    if (ids == nullptr) return;
    // Each new button is aligned in front of the ones already there, so making them from the
    // last to the first leaves them in list order.
    for (Integer i = ids->Count() - 1; i >= 0; --i) {
        const Integer id = (*ids)[i];
        auto* button = new TDimPivotPanel(panel);
        // The button refers to the view's state for that ID; it does not copy it.
        button->LinkToDimension(TPivotDimInfo{id, FGridInfo->DimState(id)});
        button->SetParent(panel->InnerPanel());
    }
    // Turning AutoSize off and then on makes the setter see a change, so the inner panel is sized
    // again around the new buttons.
    panel->InnerPanel()->SetAutoSize(false);
    panel->InnerPanel()->SetAutoSize(true);
}

void TCustomQuarlexGrid::ClearPivot() {
    // Each panel is checked for null because this runs from the destructor and from SetCube,
    // whatever the state of the panels.
    if (FPagesPanel != nullptr) FPagesPanel->Clear();
    if (FRowsPanel != nullptr) FRowsPanel->Clear();
    if (FColumnsPanel != nullptr) FColumnsPanel->Clear();
}

void TCustomQuarlexGrid::UpdateDimCaptions() {
    // There are no null checks here; CMGridInfoMessage calls this only while the view is active.
    FPagesPanel->UpdateDimCaptions();
    FRowsPanel->UpdateDimCaptions();
    FColumnsPanel->UpdateDimCaptions();
}

// Buttons can sit directly in a pivot panel or in its inner panel, so both levels are switched;
// panels that no longer exist are skipped.
void TCustomQuarlexGrid::DragAction(bool Enable) {
    for (TPivotPanel* panel : {FPagesPanel, FRowsPanel, FColumnsPanel}) {
        if (panel == nullptr) continue;
        for (int i = 0; i < panel->ControlCount(); ++i)
            panel->Controls(i)->SetEnabled(Enable);
        TPanel* inner = panel->InnerPanel();
        for (int i = 0; i < inner->ControlCount(); ++i)
            inner->Controls(i)->SetEnabled(Enable);
    }
}

void TCustomQuarlexGrid::ChangePivotHeight() {
    Integer h;
    try {
        // The height of a bold "W" in the grid's font stands for the height of one caption line.
        // If measuring throws, 16 pixels is used.
        Canvas()->Font()->Assign(Font());
        Canvas()->Font()->SetStyle(Canvas()->Font()->Style() + fsBold);
        h = Canvas()->TextHeight("W");
    } catch (const std::exception&) {
        h = 16;
    }
    // The visual settings do not exist yet when the font changes during construction, so one line
    // is assumed then.
    const Integer lines = FVisualSettings ? FVisualSettings->DimPanelLines() : 1;
    // For example, h=13 and one line give max(18,13)+0+2 = 20. With three lines it is 18+26+2 =
    // 46, and h=20 with two lines gives 20+20+2 = 42.
    FButtonHeight = std::max<Integer>(18, h) + h * (lines - 1) + 2;
    // The top panel and the pages panel are kept 4 pixels taller than one button.
    if (FTopPanel != nullptr) FTopPanel->SetHeight(FButtonHeight + 4);
    if (FPagesPanel != nullptr) FPagesPanel->SetHeight(FButtonHeight + 4);
    // Only the buttons of the rows panel get the new height, because that height is also the
    // divisor of row drop positions; the other panels' buttons keep theirs.
    if (FRowsPanel != nullptr) {
        TPanel* inner = FRowsPanel->InnerPanel();
        for (int i = 0; i < inner->ControlCount(); ++i)
            if (auto* button = dynamic_cast<TDimPivotPanel*>(inner->Controls(i)))
                button->SetHeight(FButtonHeight);
    }
}

void TCustomQuarlexGrid::OnFontChange(TObject*) {
    ChangePivotHeight();
}

void TCustomQuarlexGrid::OnTogglePivotButtonClick(TObject*) {
    // Only the visual settings' flag is flipped here; they pass it on to the panels themselves.
    FVisualSettings->SetPivotVisible(!FVisualSettings->PivotVisible());
    // The hint follows the button's own Down state, which the speed button has already changed,
    // not the PivotVisible flag.
    FToggleButton->SetHint(FToggleButton->Down() ? LoadResString(_kvPivotControlButtonHintDown)
                                                 : LoadResString(_kvPivotControlButtonHintUp));
}

void TCustomQuarlexGrid::CMGridInfoMessage(TMessage& Message) {
    // While the grid manipulates the cube itself, the view's messages are dropped whole: the cell
    // grid does not get them and no rebuild runs.
    if (ManipulatingCube()) return;
    // Only the low byte of WParam names the event; the full WParam still goes to the cell grid.
    const auto event = static_cast<TGridInfoEvent>(Message.WParam & 0xFF);
    // The cell grid hears the message first, with the grid as LParam, before the captions or
    // buttons are touched.
    FInternalGrid->Perform(CM_GRIDINFO, Message.WParam, reinterpret_cast<LPARAM>(this));
    // Captions are refreshed for every event while the view is active, including events that do
    // not rebuild.
    if (FGridInfo->GetActive()) UpdateDimCaptions();
    // Only changes of the source, the layout, the aggregates or the page rebuild the buttons;
    // other events leave them as they are.
    switch (event) {
    case TGridInfoEvent::geSourceChange:
    case TGridInfoEvent::gePivot:
    case TGridInfoEvent::gePivotStateChange:
    case TGridInfoEvent::geAggregateChanged:
    case TGridInfoEvent::gePageChanged:
        RebuildPivot(true);
        break;
    default:
        break;
    }
}

// ================================================================ dialogs and prompts
void TCustomQuarlexGrid::ShowDimensionMap() {
    // The dialog has no owner; the unique_ptr frees it when the method returns.
    auto dialog = std::make_unique<TfmDimMap>(nullptr);
    dialog->ShowDimMap(FGridInfo);
}

void TCustomQuarlexGrid::OnSavePivotButtonClick(TObject*) {
    // Without a built layout there is nothing to save, so no name is asked for.
    if (!FInternalGrid->LayoutBuilt()) return;
    String name;
    // A cancelled prompt returns false, and nothing is saved.
    if (!AskPivotStateName(FGridInfo, name)) return;
    FGridInfo->SaveCurrentPivotState(name);
}

// ================================================================ saving and loading
void TCustomQuarlexGrid::SaveToFile(const String& FileName, Integer Flags, const void* Data, Integer Len) {
    FGridInfo->SaveToFile(FileName, Flags, Data, Len);
}
void TCustomQuarlexGrid::SaveToStream(TStream& Stream, Integer Flags, const void* Data, Integer Len) {
    FGridInfo->SaveToStream(Stream, Flags, Data, Len);
}
void TCustomQuarlexGrid::LoadFromFile(const String& FileName) {
    FGridInfo->LoadFromFile(FileName);
}
Integer TCustomQuarlexGrid::LoadFromFile(const String& FileName, void* Data, Integer Capacity) {
    return FGridInfo->LoadFromFile(FileName, Data, Capacity);
}
void TCustomQuarlexGrid::LoadFromFile(const String& FileName, std::vector<Byte>& Data) {
    FGridInfo->LoadFromFile(FileName, Data);
}
void TCustomQuarlexGrid::LoadFromStream(TStream& Stream) {
    FGridInfo->LoadFromStream(Stream);
}
Integer TCustomQuarlexGrid::LoadFromStream(TStream& Stream, void* Data, Integer Capacity) {
    return FGridInfo->LoadFromStream(Stream, Data, Capacity);
}
void TCustomQuarlexGrid::LoadFromStream(TStream& Stream, std::vector<Byte>& Data) {
    FGridInfo->LoadFromStream(Stream, Data);
}
bool TCustomQuarlexGrid::LoadUserDataFromFile(const String& FileName, std::vector<Byte>& Data) {
    // Both user-data readers are static and go straight to the cube class, so they need no grid or
    // view.
    return TCustomQuarlex::LoadUserDataFromFile(FileName, Data);
}
bool TCustomQuarlexGrid::LoadUserDataFromStream(TStream& Stream, std::vector<Byte>& Data) {
    return TCustomQuarlex::LoadUserDataFromStream(Stream, Data);
}

// ================================================================ custom functions
TFunction TCustomQuarlexGrid::DefineCustomFunction(const String& Name) {
    TFunctionDefs* defs = FGridInfo->FunctionDefs();
    // The collection may hold at most 16 definitions, built-in ones counted. The 17th call throws
    // with the resource message, and nothing is added.
    if (defs->Count() >= 16) throw Exception(LoadResString(_kvOverCalcFunctions));
    // The new definition gets the caller's name, and the function value it returns is how the
    // caller refers to it later.
    TFunctionDef* def = defs->Add();
    def->SetDisplayName(Name);
    return def->GetFunction();
}

void TCustomQuarlexGrid::UndefineCustomFunction(TFunction Function) {
    // Functions up to and including stMedian cannot be undefined, so such a call returns without
    // effect.
    if (Function <= TFunction::stMedian) return;
    // An unknown function finds no definition and is ignored.
    if (TFunctionDef* def = FGridInfo->FunctionDefs()->FunctionDef(Function)) delete def;
}

String TCustomQuarlexGrid::Function2Str(TFunction Function) const {
    TFunctionDef* def = FGridInfo->FunctionDefs()->FunctionDef(Function);
    // A function with no definition yields an empty string.
    return def != nullptr ? def->DisplayName() : String();
}

// ================================================================ properties
void TCustomQuarlexGrid::SetOptions(TQuarlexGridOptions value) {
    FOptions = value;
    FInternalGrid->SetOptions(value);
}

void TCustomQuarlexGrid::SetEditable(bool value) {
    FEditable = value;
    FInternalGrid->SetEditable(value);
}

void TCustomQuarlexGrid::SetSummarySettings(TSummarySettings* value) {
    // A null pointer or the object already in use is ignored, which also keeps the view from
    // adopting and freeing its own settings.
    if (value == nullptr || value == FSummarySettings) return;
    // The view takes ownership through the unique_ptr, so the caller must not free the object
    // afterwards.
    FGridInfo->AdoptSummarySettings(std::unique_ptr<TSummarySettings>(value));
    // The pointer is read back from the view rather than taken from value, so the cache matches
    // whatever the view holds after adopting it.
    FSummarySettings = FGridInfo->SummarySettings();
}

TFunctionDefs* TCustomQuarlexGrid::FunctionDefs() const {
    return FGridInfo->FunctionDefs();
}

void TCustomQuarlexGrid::SetFunctionDefs(const TFunctionDefs* value) {
    FGridInfo->SetFunctionDefs(value);
}

void TCustomQuarlexGrid::SetDefaultColWidth(Integer value) {
    FDefaultColWidth = value;
    FInternalGrid->SetDefaultColWidth(value);
}

// ================================================================ events
void TCustomQuarlexGrid::SetOnDrawDataCell(TDrawDataCellEvent value) {
    // Each event setter keeps a copy in the grid's field and moves the original into the child.
    // Assigning the public field directly therefore does not reach the child.
    OnDrawDataCell = value;
    FInternalGrid->OnDrawDataCell = std::move(value);
}
void TCustomQuarlexGrid::SetOnDrawLabelCell(TDrawLabelCellEvent value) {
    // The drawing and mouse handlers go to the cell grid, which is the control that paints and
    // receives them.
    OnDrawLabelCell = value;
    FInternalGrid->OnDrawLabelCell = std::move(value);
}
void TCustomQuarlexGrid::SetOnDrawCaptionCell(TDrawCaptionCellEvent value) {
    OnDrawCaptionCell = value;
    FInternalGrid->OnDrawCaptionCell = std::move(value);
}
void TCustomQuarlexGrid::SetOnDrawCell(TGeneralEvent value) {
    OnDrawCell = value;
    FInternalGrid->OnDrawCell = std::move(value);
}
void TCustomQuarlexGrid::SetOnInternalGridMouseDown(TGridMouseEvent value) {
    OnInternalGridMouseDown = value;
    FInternalGrid->OnMouseDown = std::move(value);
}
void TCustomQuarlexGrid::SetOnInternalGridMouseUp(TGridMouseEvent value) {
    OnInternalGridMouseUp = value;
    FInternalGrid->OnMouseUp = std::move(value);
}
void TCustomQuarlexGrid::SetOnInternalGridMouseMove(TGridMouseMoveEvent value) {
    OnInternalGridMouseMove = value;
    FInternalGrid->OnMouseMove = std::move(value);
}
void TCustomQuarlexGrid::SetOnSetEditText(TSetEditTextEvent value) {
    OnSetEditText = value;
    FInternalGrid->OnSetEditText = std::move(value);
}
void TCustomQuarlexGrid::SetOnChangeEditText(TChangeEditTextEvent value) {
    OnChangeEditText = value;
    FInternalGrid->OnChangeEditText = std::move(value);
}
void TCustomQuarlexGrid::SetBeforeSwapDims(TQuarlexBeforeSwapDimsEvent value) {
    // The dimension, pivot and pivot-state handlers go to the view, which fires them.
    BeforeSwapDims = value;
    FGridInfo->BeforeSwapDims = std::move(value);
}
void TCustomQuarlexGrid::SetAfterSwapDims(TQuarlexAfterSwapDimsEvent value) {
    AfterSwapDims = value;
    FGridInfo->AfterSwapDims = std::move(value);
}
void TCustomQuarlexGrid::SetBeforeMoveDim(TQuarlexBeforeMoveDimEvent value) {
    BeforeMoveDim = value;
    FGridInfo->BeforeMoveDim = std::move(value);
}
void TCustomQuarlexGrid::SetAfterMoveDim(TQuarlexAfterMoveDimEvent value) {
    AfterMoveDim = value;
    FGridInfo->AfterMoveDim = std::move(value);
}
void TCustomQuarlexGrid::SetBeforePivot(TGeneralEvent value) {
    BeforePivot = value;
    FGridInfo->BeforePivot = std::move(value);
}
void TCustomQuarlexGrid::SetAfterPivot(TGeneralEvent value) {
    AfterPivot = value;
    FGridInfo->AfterPivot = std::move(value);
}
void TCustomQuarlexGrid::SetOnExpandDimValue(TQuarlexOnExpandDimValueEvent value) {
    OnExpandDimValue = value;
    FGridInfo->OnExpandDimValue = std::move(value);
}
void TCustomQuarlexGrid::SetOnCompareDimensionMembers(TOnCompareDimensionMembers value) {
    OnCompareDimensionMembers = value;
    FGridInfo->OnCompareDimensionMembers = std::move(value);
}
void TCustomQuarlexGrid::SetOnEditFactTable(TOnEditFactTableEvent value) {
    OnEditFactTable = value;
    FGridInfo->OnEditFactTable = std::move(value);
}
void TCustomQuarlexGrid::SetOnCalcAggregateFunction(TOnCalcAggregateFunctionEvent value) {
    OnCalcAggregateFunction = value;
    FGridInfo->OnCalcAggregateFunction = std::move(value);
}
void TCustomQuarlexGrid::SetOnSavePivotState(TPivotStateEvent value) {
    OnSavePivotState = value;
    FGridInfo->OnSavePivotState = std::move(value);
}
void TCustomQuarlexGrid::SetOnDeletePivotState(TPivotStateEvent value) {
    OnDeletePivotState = value;
    FGridInfo->OnDeletePivotState = std::move(value);
}

// ================================================================ coordinates
void TCustomQuarlexGrid::DataToRawCoord(Integer& Col, Integer& Row) const {
    FInternalGrid->DataToRawCoord(Col, Row);
}
void TCustomQuarlexGrid::RawToDataCoord(Integer& Col, Integer& Row) const {
    FInternalGrid->RawToDataCoord(Col, Row);
}
Integer TCustomQuarlexGrid::Row() const {
    return FInternalGrid->Row();
}
void TCustomQuarlexGrid::SetRow(Integer value) {
    FInternalGrid->SetRow(value);
}
Integer TCustomQuarlexGrid::Col() const {
    return FInternalGrid->Col();
}
void TCustomQuarlexGrid::SetCol(Integer value) {
    FInternalGrid->SetCol(value);
}
Integer TCustomQuarlexGrid::DataRow() const {
    // The cell grid's current raw row is converted to a data row; SetDataRow does the reverse
    // before it moves the cursor.
    return FInternalGrid->RawToDataY(FInternalGrid->Row());
}
void TCustomQuarlexGrid::SetDataRow(Integer value) {
    FInternalGrid->SetRow(FInternalGrid->DataToRawY(value));
}
Integer TCustomQuarlexGrid::DataCol() const {
    // This works the same way for columns, using the X conversions.
    return FInternalGrid->RawToDataX(FInternalGrid->Col());
}
void TCustomQuarlexGrid::SetDataCol(Integer value) {
    FInternalGrid->SetCol(FInternalGrid->DataToRawX(value));
}

std::unique_ptr<TGridExportStructure> TCustomQuarlexGrid::BuildExportStructure() {
    // The view tells the grid of its changes by posted messages. A program that exports right
    // after binding or changing the view, before its event loop turns (a batch job has none),
    // gets the grid as those messages leave it, not the layout from before them.
    DeliverPostedMessages(this, CM_GRIDINFO);
    // The structure is built only after the pending view messages have reached the grid and its
    // cell grid.
    return FInternalGrid->BuildExportStructure();
}

// ================================================================ handed on
void TCustomQuarlexGrid::SwapDims(TDimGroup Group1, TDimGroup Group2, Integer Index1, Integer Index2) {
    FGridInfo->SwapDims(Group1, Group2, Index1, Index2);
}
void TCustomQuarlexGrid::SwapDims(Integer DimID1, Integer DimID2) {
    FGridInfo->SwapDims(DimID1, DimID2);
}
void TCustomQuarlexGrid::SwapDims(TDimensionState* State1, TDimensionState* State2) {
    FGridInfo->SwapDims(State1, State2);
}
void TCustomQuarlexGrid::MoveDim(TDimGroup FromGroup, TDimGroup ToGroup, Integer FromIndex, Integer ToIndex) {
    FGridInfo->MoveDim(FromGroup, ToGroup, FromIndex, ToIndex);
}
void TCustomQuarlexGrid::MoveDim(Integer DimID, TDimGroup ToGroup, Integer ToIndex) {
    FGridInfo->MoveDim(DimID, ToGroup, ToIndex);
}
void TCustomQuarlexGrid::MoveDim(TDimensionState* State, TDimGroup ToGroup, Integer ToIndex) {
    FGridInfo->MoveDim(State, ToGroup, ToIndex);
}
void TCustomQuarlexGrid::DrillDown(TLabelNode* Node, bool ByChildren) {
    FGridInfo->DrillDown(Node, ByChildren);
}
void TCustomQuarlexGrid::DrillUp(TLabelNode* Node) {
    FGridInfo->DrillUp(Node);
}
void TCustomQuarlexGrid::ExpandAllNodes(const String& DimensionName) {
    FGridInfo->ExpandAllNodes(DimensionName);
}
void TCustomQuarlexGrid::ExpandAllNodes(TDimensionState* State) {
    FGridInfo->ExpandAllNodes(State);
}
void TCustomQuarlexGrid::CollapseAllNodes(const String& DimensionName) {
    FGridInfo->CollapseAllNodes(DimensionName);
}
void TCustomQuarlexGrid::CollapseAllNodes(TDimensionState* State) {
    FGridInfo->CollapseAllNodes(State);
}
void TCustomQuarlexGrid::HideMembersBelow(TLabelNode* Node) {
    FGridInfo->HideMembersBelow(Node);
}
void TCustomQuarlexGrid::HideMembersExceptThis(TLabelNode* Node) {
    FGridInfo->HideMembersExceptThis(Node);
}
void TCustomQuarlexGrid::HideThisMember(TLabelNode* Node) {
    FGridInfo->HideThisMember(Node);
}
void TCustomQuarlexGrid::GroupMembersBelow(TLabelNode* Node, Integer GroupIndex) {
    FGridInfo->GroupMembersBelow(Node, GroupIndex);
}
void TCustomQuarlexGrid::GroupMembersBelow(TLabelNode* Node, const String& GroupName) {
    FGridInfo->GroupMembersBelow(Node, GroupName);
}
void TCustomQuarlexGrid::MoveToGroup(TLabelNode* Node, Integer GroupIndex) {
    FGridInfo->MoveToGroup(Node, GroupIndex);
}
void TCustomQuarlexGrid::MoveToGroup(TLabelNode* Node, const String& GroupName) {
    FGridInfo->MoveToGroup(Node, GroupName);
}
Integer TCustomQuarlexGrid::GetSortedColumn(TValueSortType& SortType) {
    return FGridInfo->GetSortedColumn(SortType);
}
Integer TCustomQuarlexGrid::GetSortedColumn(TValueSortType& SortType, TSubLevelNode*& Node) {
    return FGridInfo->GetSortedColumn(SortType, Node);
}
void TCustomQuarlexGrid::SetSortedColumn(Integer Col) {
    FGridInfo->SetSortedColumn(Col);
}
void TCustomQuarlexGrid::SetSortedColumn(Integer Col, TValueSortType SortType) {
    FGridInfo->SetSortedColumn(Col, SortType);
}
void TCustomQuarlexGrid::SetSortedColumn(TLabelNode* Node) {
    FGridInfo->SetSortedColumn(Node);
}
void TCustomQuarlexGrid::SetSortedColumn(TLabelNode* Node, TValueSortType SortType) {
    FGridInfo->SetSortedColumn(Node, SortType);
}
void TCustomQuarlexGrid::SetSortedColumn(TSubLevelNode* Node) {
    FGridInfo->SetSortedColumn(Node);
}
void TCustomQuarlexGrid::SetSortedColumn(TSubLevelNode* Node, TValueSortType SortType) {
    FGridInfo->SetSortedColumn(Node, SortType);
}
void TCustomQuarlexGrid::SetSortedColumn(TLabelNode* Node, Integer Summary, TFunction Function,
                                         TSubFunction SubFunction) {
    FGridInfo->SetSortedColumn(Node, Summary, Function, SubFunction);
}
void TCustomQuarlexGrid::SetSortedColumn(TLabelNode* Node, Integer Summary, TFunction Function,
                                         TSubFunction SubFunction, TValueSortType SortType) {
    FGridInfo->SetSortedColumn(Node, Summary, Function, SubFunction, SortType);
}
TPivotStates* TCustomQuarlexGrid::PivotStates() const {
    return FGridInfo->PivotStates();
}
std::unique_ptr<TPivotState> TCustomQuarlexGrid::CreateCurrentPivotState() {
    return FGridInfo->CreateCurrentPivotState();
}
void TCustomQuarlexGrid::RestorePivotState(const TPivotState* State) {
    FGridInfo->RestorePivotState(State);
}
void TCustomQuarlexGrid::SaveCurrentPivotState(const String& Name) {
    FGridInfo->SaveCurrentPivotState(Name);
}
void TCustomQuarlexGrid::DeletePivotState(const String& Name) {
    FGridInfo->DeletePivotState(Name);
}
TPivotState* TCustomQuarlexGrid::GetCurrentPivotState() const {
    return FGridInfo->GetCurrentPivotState();
}
const String& TCustomQuarlexGrid::CurrentStateName() const {
    return FGridInfo->CurrentPivotStateName();
}
void TCustomQuarlexGrid::SetCurrentStateName(const String& Name) {
    FGridInfo->SetCurrentPivotStateName(Name);
}
bool TCustomQuarlexGrid::GetDataAsDouble(Integer Row, Integer Col, Double& Value) {
    return FGridInfo->GetDataAsDouble(Row, Col, Value);
}
bool TCustomQuarlexGrid::GetDataAsDouble(TLabelNode* RowNode, TLabelNode* ColNode, Integer Summary,
                                         TFunction Function, TSubFunction SubFunction, Double& Value) {
    return FGridInfo->GetDataAsDouble(RowNode, ColNode, Summary, Function, SubFunction, Value);
}
bool TCustomQuarlexGrid::GetDataAsDouble(TLabelNode* RowNode, Integer Col, Double& Value) {
    return FGridInfo->GetDataAsDouble(RowNode, Col, Value);
}
void TCustomQuarlexGrid::Col2SumFun(Integer Col, Integer& Summary, TFunction& Function,
                                    TSubFunction& SubFunction) const {
    FGridInfo->Col2SumFun(Col, Summary, Function, SubFunction);
}
void TCustomQuarlexGrid::RowCol2SumIndex(Integer Row, Integer Col, TIntegerArray*& SumIndex, Integer& Summary,
                                         TFunction& Function, TSubFunction& SubFunction) {
    // Unlike its neighbours, this call goes to the cell grid and not to the view.
    FInternalGrid->RowCol2SumIndex(Row, Col, SumIndex, Summary, Function, SubFunction);
}
TIntegerArray* TCustomQuarlexGrid::CreateSumIndex() const {
    return FGridInfo->CreateSumIndex();
}
Integer TCustomQuarlexGrid::DimID2LocalIndex(Integer DimID) const {
    // The ID is searched for linearly in the view's active dimension list. The result is -1 if
    // there is no list or the ID is not in it.
    const TIntegerArray* ids = FGridInfo->ActiveDimIDs();
    if (ids == nullptr) return -1;
    for (Integer i = 0; i < ids->Count(); ++i)
        if ((*ids)[i] == DimID) return i;
    return -1;
}
Integer TCustomQuarlexGrid::LocalIndex2DimID(Integer Index) const {
    const TIntegerArray* ids = FGridInfo->ActiveDimIDs();
    // A negative or too large index, or a missing list, gives -1 instead of reading out of range.
    if (ids == nullptr || Index < 0 || Index >= ids->Count()) return -1;
    return (*ids)[Index];
}
TDimensionState* TCustomQuarlexGrid::FindDimensionDimID(Integer DimID) const {
    TDimensionStates* states = FGridInfo->DimensionStates();
    // With no dimension states in the view, each of these lookups returns null.
    return states != nullptr ? states->FindDimID(DimID) : nullptr;
}
TDimensionState* TCustomQuarlexGrid::FindDimensionFieldName(const String& Name) const {
    TDimensionStates* states = FGridInfo->DimensionStates();
    return states != nullptr ? states->FindFieldName(Name) : nullptr;
}
TDimensionState* TCustomQuarlexGrid::FindDimensionDisplayName(const String& Name) const {
    TDimensionStates* states = FGridInfo->DimensionStates();
    return states != nullptr ? states->FindDisplayName(Name) : nullptr;
}
TDimensionStates* TCustomQuarlexGrid::DimensionStates() const {
    return FGridInfo->DimensionStates();
}
TSummaryInfo* TCustomQuarlexGrid::FindSummaryFieldName(const String& Name) const {
    // These summary calls use the cached pointer, which the constructor and SetSummarySettings
    // keep equal to the view's settings object.
    return FSummarySettings->FindFieldName(Name);
}
TSummaryInfo* TCustomQuarlexGrid::FindSummaryDisplayName(const String& Name) const {
    return FSummarySettings->FindDisplayName(Name);
}
TSummaryInfo* TCustomQuarlexGrid::FindSummarySumID(Integer ID) const {
    return FSummarySettings->FindSumID(ID);
}
TSummaryInfo* TCustomQuarlexGrid::AddSummary(const String& FieldName, const String& DisplayName) {
    return FSummarySettings->AddSummary(FieldName, DisplayName);
}
void TCustomQuarlexGrid::RemoveSummary(const String& Name) {
    FSummarySettings->RemoveSummary(Name);
}
TkvMemoDataSet* TCustomQuarlexGrid::BuildCellDataset(Integer Row, Integer Col) {
    // The cell's datasets come from the view; the grid only passes the row and column on.
    return FGridInfo->BuildCellDataset(Row, Col);
}
TkvMemoDataSet* TCustomQuarlexGrid::BuildCellKeyDataset(Integer Row, Integer Col) {
    return FGridInfo->BuildCellKeyDataset(Row, Col);
}
bool TCustomQuarlexGrid::EditFactTable(Integer Row, Integer Col) {
    // Editing the fact table goes through the cell grid, which opens the editor for that cell and
    // reports the result.
    return FInternalGrid->EditFactTable(Row, Col);
}
TkvMemoDataSet* TCustomQuarlexGrid::BuildDatasetX(const String& SummaryName, TFunction Function) {
    // The X, XY and Y datasets are built by the view for the named summary and function.
    return FGridInfo->BuildDatasetX(SummaryName, Function);
}
TkvMemoDataSet* TCustomQuarlexGrid::BuildDatasetXY(const String& SummaryName, TFunction Function) {
    return FGridInfo->BuildDatasetXY(SummaryName, Function);
}
TkvMemoDataSet* TCustomQuarlexGrid::BuildDatasetY(const String& SummaryName, TFunction Function) {
    return FGridInfo->BuildDatasetY(SummaryName, Function);
}

} // namespace kv
