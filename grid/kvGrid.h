#pragma once
// The pivot grid: the cell grid of one view, framed by three pivot panels on which the view's
// dimensions stand as buttons that the user drags between rows, columns and pages, a tool panel
// with the buttons of the end-user dialogs, and a small button that hides or shows the panels.
// The grid owns the view and the cell grid and hands almost every operation on to one of them;
// its own work is to keep the buttons in step with the view's notifications and to turn a
// dropped button into a move of the view.

#include <memory>

#include "engine/kvQuarlex.h"
#include "grid/kvInternalGrid.h"
#include "grid/kvXP.h"
#include "platform/ui/qt/Buttons.h"
#include "platform/ui/qt/ComCtrls.h"
#include "platform/ui/qt/DragImages.h"
#include "platform/ui/qt/ExtCtrls.h"

namespace kv {

class TCustomQuarlexGrid;
class TVisualSettings;

// ================================================================ pivot panels
enum class TPivotPanelStyle : Byte { psRows, psColumns, psPages };
constexpr auto psRows = TPivotPanelStyle::psRows;
constexpr auto psColumns = TPivotPanelStyle::psColumns;
constexpr auto psPages = TPivotPanelStyle::psPages;

// What a dimension button shows: the dimension's ID and its state in the view (referenced).
struct TPivotDimInfo {
    Integer DimID = -1;
    TDimensionState* DimensionState = nullptr;
};

// One of the three panels that hold dimension buttons; the drop target of a dragged button.
// The buttons stand in an inner panel that a page scroller scrolls when they do not fit.
class TPivotPanel : public TPanel {
public:
    // Owner: the pivot grid.
    TPivotPanel(TComponent* AOwner, TPivotPanelStyle Style);

    TPivotPanelStyle Style() const { return FStyle; }
    TPanel* InnerPanel() const { return FInnerPanel; }
    TPageScroller* PageScroller() const { return FPageScroller; }
    TColor DimPanelColor() const { return FDimPanelColor; }
    TCustomQuarlexGrid* Grid() const;

    // Frees every dimension button; other children stay.
    void Clear();
    // Buttons whose caption no longer matches their dimension's display name take the new one.
    void UpdateDimCaptions();
    void SetBgColor(TColor Color);
    void SetDimPanelColor(TColor Color);
    void ChangePivotWidth(Integer Width);
    void ChangeVisualStyle(bool XP);
    void SetEnabled(bool Value) override;

    // Where a drop at a client point of this panel goes: the position in this panel's list.
    Integer DropIndex(Integer X, Integer Y) const;

    void DragOver(TObject* Source, Integer X, Integer Y, TDragState State, bool& Accept) override;
    void DragDrop(TObject* Source, Integer X, Integer Y) override;
    // Drops on the control (a child of this panel) count as drops on this panel.
    void ForwardDrops(TControl* control);

protected:
    void CreateWnd() override;

private:
    TPivotPanelStyle FStyle;
    TPanel* FInnerPanel = nullptr;
    TColor FDimPanelColor = clBtnFace;
    TPageScroller* FPageScroller = nullptr;
};

// One dimension button: shows the dimension's display name, opens the members dialog from its
// small state button, and is the source of a drag.
class TDimPivotPanel : public TkvPanel {
public:
    // Owner: a pivot panel of a pivot grid.
    explicit TDimPivotPanel(TComponent* AOwner);
    ~TDimPivotPanel() override;

    void LinkToDimension(const TPivotDimInfo& Info);
    const TPivotDimInfo& DimInfo() const { return FDimInfo; }
    void SetDimensionState(TDimensionState* state) { FDimInfo.DimensionState = state; }
    const String& Caption() const { return FCaption; }
    void SetDimCaption(const String& value) { FCaption = value; }
    TSpeedButton* StateButton() const { return FStateButton; }
    TPivotPanel* PivotPanel() const;
    TCustomQuarlexGrid* Grid() const;
    void ShowDimWindow(TObject* Sender);

    TDragImageList* GetDragImages() override;

protected:
    void Paint() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
    void DoStartDrag(TDragObject*& DragObject) override;
    void DoEndDrag(TObject* Target, Integer X, Integer Y) override;

private:
    std::unique_ptr<TDragImageList> FDragImages;
    TPivotDimInfo FDimInfo;
    String FCaption;
    TSpeedButton* FStateButton = nullptr;
    std::unique_ptr<TDragControlObject> FDragObject;
    // The drag object of the drag that ended: the drag manager is still inside one of its
    // methods when the button hears the end, so it goes at the next drag or with the button.
    std::unique_ptr<TDragControlObject> FEndedDragObject;
    // The grid whose panels the drag disabled; watched, since a drop may free the grid.
    TCustomQuarlexGrid* FDragGrid = nullptr;
    std::weak_ptr<void> FDragGridLife;
};

// The tool panel: the buttons of the dimension map, the summaries and the pivot states.
class TAggPanel : public TPanel {
public:
    // Owner: the pivot grid.
    explicit TAggPanel(TComponent* AOwner);

    TSpeedButton* DimMapButton() const { return FDimMapButton; }
    TSpeedButton* SummariesButton() const { return FSummariesButton; }
    TSpeedButton* PivotStatesButton() const { return FPivotStatesButton; }
    // Lays the visible buttons out from the left.
    void ResetButtonState();
    void ShowDimMap(TObject* Sender);
    void ShowAggregates(TObject* Sender);
    void ShowMoreIcons(TObject* Sender);

private:
    // The owning grid when its cube is active, else nil.
    TCustomQuarlexGrid* ActiveGrid() const;
    TSpeedButton* FDimMapButton = nullptr;
    TSpeedButton* FSummariesButton = nullptr;
    TSpeedButton* FPivotStatesButton = nullptr;
};

// Cuts the first line that fits MaxWidth pixels (in the canvas's font) off S, trimmed: at the
// last blank that fits, or between characters when a word alone is too wide. S keeps the rest,
// trimmed.
void WrapFirstLine(TCanvas& Canvas, String& S, Integer MaxWidth, String& Line);

// ================================================================ visual settings
// The grid's colours, fonts and display switches in one place; each value is kept and passed at
// once to the control that uses it.
class TVisualSettings : public TPersistent {
public:
    TVisualSettings(TCustomQuarlexGrid* Grid, TInternalGrid* CellGrid);
    ~TVisualSettings() override;

    TColor BackgroundColor() const { return FBackgroundColor; }
    void SetBackgroundColor(TColor value);
    TColor CaptionColor() const { return FCaptionColor; }
    void SetCaptionColor(TColor value);
    TFont* CaptionFont() const { return FCaptionFont.get(); }
    void SetCaptionFont(const TFont* value);
    TColor DimPanelColor() const { return FDimPanelColor; }
    void SetDimPanelColor(TColor value);
    TFont* DimPanelFont() const { return FDimPanelFont.get(); }
    void SetDimPanelFont(const TFont* value);
    Integer DimPanelLines() const { return FDimPanelLines; }
    void SetDimPanelLines(Integer value);
    TColor LabelColor() const { return FLabelColor; }
    void SetLabelColor(TColor value);
    TFont* LabelFont() const { return FLabelFont.get(); }
    void SetLabelFont(const TFont* value);
    TColor LabelSumColor() const { return FLabelSumColor; }
    void SetLabelSumColor(TColor value);
    TColor DataColor() const { return FDataColor; }
    void SetDataColor(TColor value);
    TFont* DataFont() const { return FDataFont.get(); }
    void SetDataFont(const TFont* value);
    TColor GridLineColor() const { return FGridLineColor; }
    void SetGridLineColor(TColor value);
    TkvcColorSchema ColorSchema() const { return FColorSchema; }
    void SetColorSchema(TkvcColorSchema value);
    TkvVisualStyle VisualStyle() const { return FVisualStyle; }
    void SetVisualStyle(TkvVisualStyle value);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool value);
    TSubLevelNodeType LowestSubLevelNode() const { return FLowestSubLevelNode; }
    void SetLowestSubLevelNode(TSubLevelNodeType value);
    bool ShowSummarySettings() const { return FShowSummarySettings; }
    void SetShowSummarySettings(bool value);
    bool ShowDimensionSettings() const { return FShowDimensionSettings; }
    void SetShowDimensionSettings(bool value);
    bool FormatNulls() const { return FFormatNulls; }
    void SetFormatNulls(bool value);
    bool ShowColorHint() const { return FShowColorHint; }
    void SetShowColorHint(bool value);
    bool ShowPivotControlButton() const { return FShowPivotControlButton; }
    void SetShowPivotControlButton(bool value);
    bool PivotVisible() const { return FPivotVisible; }
    void SetPivotVisible(bool value);
    Integer PivotWidth() const { return FPivotWidth; }
    void SetPivotWidth(Integer value);
    bool ShowPopups() const { return FShowPopups; }
    void SetShowPopups(bool value);
    bool ShowExtraAttributes() const { return FShowExtraAttributes; }
    void SetShowExtraAttributes(bool value);
    // Not kept here: the visibility of the tool panel's pivot states button.
    bool ShowMoreIconsButton() const;
    void SetShowMoreIconsButton(bool value);

private:
    void ApplyDimPanelFont();

    TCustomQuarlexGrid* FGrid;
    TInternalGrid* FCellGrid;
    TColor FBackgroundColor = clBtnFace;
    TColor FCaptionColor = clBtnFace;
    std::unique_ptr<TFont> FCaptionFont;
    TColor FDimPanelColor = clBtnFace;
    std::unique_ptr<TFont> FDimPanelFont;
    Integer FDimPanelLines = 1;
    TColor FLabelColor = clBtnFace;
    std::unique_ptr<TFont> FLabelFont;
    TColor FLabelSumColor = clBtnFace;
    TColor FDataColor = clInfoBk;
    std::unique_ptr<TFont> FDataFont;
    TColor FGridLineColor = clBtnFace;
    TkvcColorSchema FColorSchema = TkvcColorSchema::kvcHighestIsHot;
    TkvVisualStyle FVisualStyle = vsNormal;
    bool FWordWrap = false;
    TSubLevelNodeType FLowestSubLevelNode = TSubLevelNodeType::ltSubFunction;
    bool FShowSummarySettings = true;
    bool FShowDimensionSettings = true;
    bool FFormatNulls = false;
    bool FShowColorHint = true;
    bool FShowPivotControlButton = true;
    bool FPivotVisible = true;
    Integer FPivotWidth = 150;
    bool FShowPopups = true;
    bool FShowExtraAttributes = true;
    // Re-applying the dimension-panel font assigns into it, which would announce a change again.
    bool FApplyingDimPanelFont = false;
};

// ================================================================ the pivot grid
using TGridMouseEvent = TMouseEvent;
using TGridMouseMoveEvent = TMouseMoveEvent;

class TCustomQuarlexGrid : public TCustomControl {
public:
    explicit TCustomQuarlexGrid(TComponent* AOwner);
    ~TCustomQuarlexGrid() override;

    // ---------------------------------------------------------------- binding
    TCustomQuarlex* Quarlex() const { return FCube; }
    void SetQuarlex(TCustomQuarlex* Value) { SetCube(Value); }
    void SetCube(TCustomQuarlex* Value);
    TGridInfo* GridInfo() const { return FGridInfo; }
    TInternalGrid* InternalGrid() const { return FInternalGrid; }
    void SetParent(TWinControl* AParent) override;

    // ---------------------------------------------------------------- children
    TPanel* TopPanel() const { return FTopPanel; }
    TAggPanel* AggPanel() const { return FAggPanel; }
    TPivotPanel* PagesPanel() const { return FPagesPanel; }
    TPivotPanel* RowsPanel() const { return FRowsPanel; }
    TPivotPanel* ColumnsPanel() const { return FColumnsPanel; }
    TSpeedButton* ToggleButton() const { return FToggleButton; }
    TVisualSettings* VisualSettings() const { return FVisualSettings.get(); }

    // ---------------------------------------------------------------- dimension buttons
    // Height of one dimension button of the rows panel, the divisor of row drop positions.
    Integer ButtonHeight() const { return FButtonHeight; }
    // The grid's copy of the visual settings' pivot width: button widths and drop positions.
    Integer PivotWidth() const { return FPivotWidth; }
    void SetPivotWidthValue(Integer value) { FPivotWidth = value; }
    void RebuildPivot(bool Value = false);
    void SyncCube();
    void SyncGroup(TDimGroup Group);
    void ClearPivot();
    void UpdateDimCaptions();
    void DragAction(bool Enable);
    void ChangePivotHeight();
    void OnTogglePivotButtonClick(TObject* Sender);
    void BeginRebuild() { ++FRebuildCount; }
    void EndRebuild() { --FRebuildCount; }
    Integer RebuildCount() const { return FRebuildCount; }
    void BeginCubeManipulating() { ++FManipulatingCount; }
    void EndCubeManipulating() { --FManipulatingCount; }
    bool ManipulatingCube() const { return FManipulatingCount > 0; }
    // The view's message CM_GRIDINFO.
    void CMGridInfoMessage(TMessage& Message);

    // ---------------------------------------------------------------- dialogs and prompts
    // The dimension map dialog over the grid's view, modally.
    void ShowDimensionMap();
    // Asks for a name and saves the current layout under it; a cancel or a name of blanks does
    // nothing, and so does a grid that shows no layout.
    void OnSavePivotButtonClick(TObject* Sender);

    // ---------------------------------------------------------------- saving and loading
    // Flags: 1 cube data, 2 pivot states, 4 the current layout; the user block when Data is
    // given with Len > 0.
    void SaveToFile(const String& FileName, Integer Flags, const void* Data = nullptr, Integer Len = 0);
    void SaveToStream(TStream& Stream, Integer Flags, const void* Data = nullptr, Integer Len = 0);
    void LoadFromFile(const String& FileName);
    // Returns the length of the user block copied into Data (at most Capacity bytes).
    Integer LoadFromFile(const String& FileName, void* Data, Integer Capacity);
    void LoadFromFile(const String& FileName, std::vector<Byte>& Data);
    void LoadFromStream(TStream& Stream);
    Integer LoadFromStream(TStream& Stream, void* Data, Integer Capacity);
    void LoadFromStream(TStream& Stream, std::vector<Byte>& Data);
    // Only the user block of a saved container; no grid needed.
    static bool LoadUserDataFromFile(const String& FileName, std::vector<Byte>& Data);
    static bool LoadUserDataFromStream(TStream& Stream, std::vector<Byte>& Data);

    // ---------------------------------------------------------------- custom functions
    TFunction DefineCustomFunction(const String& Name);
    void UndefineCustomFunction(TFunction Function);
    String Function2Str(TFunction Function) const;

    // ---------------------------------------------------------------- properties
    TQuarlexGridOptions Options() const { return FOptions; }
    void SetOptions(TQuarlexGridOptions value);
    bool Editable() const { return FEditable; }
    void SetEditable(bool value);
    TSummarySettings* SummarySettings() const { return FSummarySettings; }
    // The view takes the object over: the settings it held are freed and the summaries follow
    // the cube again at once.
    void SetSummarySettings(TSummarySettings* value);
    TFunctionDefs* FunctionDefs() const;
    void SetFunctionDefs(const TFunctionDefs* value);
    bool DefaultDrawing() const { return FDefaultDrawing; }
    void SetDefaultDrawing(bool value) { FDefaultDrawing = value; }
    Integer DefaultColWidth() const { return FDefaultColWidth; }
    void SetDefaultColWidth(Integer value);

    // ---------------------------------------------------------------- events
    void SetOnDrawDataCell(TDrawDataCellEvent value);
    void SetOnDrawLabelCell(TDrawLabelCellEvent value);
    void SetOnDrawCaptionCell(TDrawCaptionCellEvent value);
    void SetOnDrawCell(TGeneralEvent value);
    void SetOnInternalGridMouseDown(TGridMouseEvent value);
    void SetOnInternalGridMouseUp(TGridMouseEvent value);
    void SetOnInternalGridMouseMove(TGridMouseMoveEvent value);
    void SetOnSetEditText(TSetEditTextEvent value);
    void SetOnChangeEditText(TChangeEditTextEvent value);
    void SetBeforeSwapDims(TQuarlexBeforeSwapDimsEvent value);
    void SetAfterSwapDims(TQuarlexAfterSwapDimsEvent value);
    void SetBeforeMoveDim(TQuarlexBeforeMoveDimEvent value);
    void SetAfterMoveDim(TQuarlexAfterMoveDimEvent value);
    void SetBeforePivot(TGeneralEvent value);
    void SetAfterPivot(TGeneralEvent value);
    void SetOnExpandDimValue(TQuarlexOnExpandDimValueEvent value);
    void SetOnCompareDimensionMembers(TOnCompareDimensionMembers value);
    void SetOnEditFactTable(TOnEditFactTableEvent value);
    void SetOnCalcAggregateFunction(TOnCalcAggregateFunctionEvent value);
    void SetOnSavePivotState(TPivotStateEvent value);
    void SetOnDeletePivotState(TPivotStateEvent value);
    TDrawDataCellEvent OnDrawDataCell;
    TDrawLabelCellEvent OnDrawLabelCell;
    TDrawCaptionCellEvent OnDrawCaptionCell;
    TGeneralEvent OnDrawCell;
    TGridMouseEvent OnInternalGridMouseDown;
    TGridMouseEvent OnInternalGridMouseUp;
    TGridMouseMoveEvent OnInternalGridMouseMove;
    TSetEditTextEvent OnSetEditText;
    TChangeEditTextEvent OnChangeEditText;
    TQuarlexBeforeSwapDimsEvent BeforeSwapDims;
    TQuarlexAfterSwapDimsEvent AfterSwapDims;
    TQuarlexBeforeMoveDimEvent BeforeMoveDim;
    TQuarlexAfterMoveDimEvent AfterMoveDim;
    TGeneralEvent BeforePivot;
    TGeneralEvent AfterPivot;
    TQuarlexOnExpandDimValueEvent OnExpandDimValue;
    TOnCompareDimensionMembers OnCompareDimensionMembers;
    TOnEditFactTableEvent OnEditFactTable;
    TOnCalcAggregateFunctionEvent OnCalcAggregateFunction;
    TPivotStateEvent OnSavePivotState;
    TPivotStateEvent OnDeletePivotState;

    // ---------------------------------------------------------------- coordinates
    void DataToRawCoord(Integer& Col, Integer& Row) const;
    void RawToDataCoord(Integer& Col, Integer& Row) const;
    Integer Row() const;
    void SetRow(Integer value);
    Integer Col() const;
    void SetCol(Integer value);
    Integer DataRow() const;
    void SetDataRow(Integer value);
    Integer DataCol() const;
    void SetDataCol(Integer value);

    // Everything the grid shows, for an exporter or the report bridge.
    std::unique_ptr<TGridExportStructure> BuildExportStructure();

    // ---------------------------------------------------------------- handed on to the view
    void SwapDims(TDimGroup Group1, TDimGroup Group2, Integer Index1, Integer Index2);
    void SwapDims(Integer DimID1, Integer DimID2);
    void SwapDims(TDimensionState* State1, TDimensionState* State2);
    void MoveDim(TDimGroup FromGroup, TDimGroup ToGroup, Integer FromIndex, Integer ToIndex);
    void MoveDim(Integer DimID, TDimGroup ToGroup, Integer ToIndex);
    void MoveDim(TDimensionState* State, TDimGroup ToGroup, Integer ToIndex);
    void DrillDown(TLabelNode* Node, bool ByChildren);
    void DrillUp(TLabelNode* Node);
    void ExpandAllNodes(const String& DimensionName);
    void ExpandAllNodes(TDimensionState* State);
    void CollapseAllNodes(const String& DimensionName);
    void CollapseAllNodes(TDimensionState* State);
    void HideMembersBelow(TLabelNode* Node);
    void HideMembersExceptThis(TLabelNode* Node);
    void HideThisMember(TLabelNode* Node);
    void GroupMembersBelow(TLabelNode* Node, Integer GroupIndex);
    void GroupMembersBelow(TLabelNode* Node, const String& GroupName);
    void MoveToGroup(TLabelNode* Node, Integer GroupIndex);
    void MoveToGroup(TLabelNode* Node, const String& GroupName);
    Integer GetSortedColumn(TValueSortType& SortType);
    Integer GetSortedColumn(TValueSortType& SortType, TSubLevelNode*& Node);
    void SetSortedColumn(Integer Col);
    void SetSortedColumn(Integer Col, TValueSortType SortType);
    void SetSortedColumn(TLabelNode* Node);
    void SetSortedColumn(TLabelNode* Node, TValueSortType SortType);
    void SetSortedColumn(TSubLevelNode* Node);
    void SetSortedColumn(TSubLevelNode* Node, TValueSortType SortType);
    void SetSortedColumn(TLabelNode* Node, Integer Summary, TFunction Function, TSubFunction SubFunction);
    void SetSortedColumn(TLabelNode* Node, Integer Summary, TFunction Function, TSubFunction SubFunction,
                         TValueSortType SortType);
    TPivotStates* PivotStates() const;
    // The caller frees the state.
    std::unique_ptr<TPivotState> CreateCurrentPivotState();
    void RestorePivotState(const TPivotState* State);
    void SaveCurrentPivotState(const String& Name);
    void DeletePivotState(const String& Name);
    TPivotState* GetCurrentPivotState() const;
    const String& CurrentStateName() const;
    // Selects and restores the state of that name.
    void SetCurrentStateName(const String& Name);
    bool GetDataAsDouble(Integer Row, Integer Col, Double& Value);
    bool GetDataAsDouble(TLabelNode* RowNode, TLabelNode* ColNode, Integer Summary, TFunction Function,
                         TSubFunction SubFunction, Double& Value);
    bool GetDataAsDouble(TLabelNode* RowNode, Integer Col, Double& Value);
    void Col2SumFun(Integer Col, Integer& Summary, TFunction& Function, TSubFunction& SubFunction) const;
    void RowCol2SumIndex(Integer Row, Integer Col, TIntegerArray*& SumIndex, Integer& Summary,
                         TFunction& Function, TSubFunction& SubFunction);
    TIntegerArray* CreateSumIndex() const;
    Integer DimID2LocalIndex(Integer DimID) const;
    Integer LocalIndex2DimID(Integer Index) const;
    TDimensionState* FindDimensionDimID(Integer DimID) const;
    TDimensionState* FindDimensionFieldName(const String& Name) const;
    TDimensionState* FindDimensionDisplayName(const String& Name) const;
    TDimensionStates* DimensionStates() const;
    TSummaryInfo* FindSummaryFieldName(const String& Name) const;
    TSummaryInfo* FindSummaryDisplayName(const String& Name) const;
    TSummaryInfo* FindSummarySumID(Integer ID) const;
    TSummaryInfo* AddSummary(const String& FieldName, const String& DisplayName);
    void RemoveSummary(const String& Name);
    TkvMemoDataSet* BuildCellDataset(Integer Row, Integer Col);
    TkvMemoDataSet* BuildCellKeyDataset(Integer Row, Integer Col);
    bool EditFactTable(Integer Row, Integer Col);
    TkvMemoDataSet* BuildDatasetX(const String& SummaryName, TFunction Function);
    TkvMemoDataSet* BuildDatasetXY(const String& SummaryName, TFunction Function);
    TkvMemoDataSet* BuildDatasetY(const String& SummaryName, TFunction Function);

protected:
    void CreateWnd() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void OnFontChange(TObject* Sender);

    Integer FButtonHeight = 43;
    Integer FRebuildCount = 0;
    Integer FManipulatingCount = 0;
    TInternalGrid* FInternalGrid = nullptr;
    TAggPanel* FAggPanel = nullptr;
    TPivotPanel* FPagesPanel = nullptr;
    TPivotPanel* FRowsPanel = nullptr;
    TPivotPanel* FColumnsPanel = nullptr;
    TCustomQuarlex* FCube = nullptr;
    TPanel* FTopPanel = nullptr;
    TSpeedButton* FToggleButton = nullptr;
    TQuarlexGridOptions FOptions;
    bool FDefaultDrawing = true;
    Integer FDefaultColWidth = 64;
    TGridInfo* FGridInfo = nullptr;
    TSummarySettings* FSummarySettings = nullptr;
    std::unique_ptr<TVisualSettings> FVisualSettings;
    Integer FPivotWidth = 150;
    bool FEditable = false;
};

// The published form of the grid.
class TQuarlexGrid : public TCustomQuarlexGrid {
public:
    using TCustomQuarlexGrid::TCustomQuarlexGrid;
};

} // namespace kv
