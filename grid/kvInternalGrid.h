#pragma once
// The grid control the pivot grid's cell grid is built on: a two-dimensional array of cells with
// fixed leading rows and columns, per-row and per-column extents, a current cell and a
// rectangular selection, scroll bars, column sizing and row and column moving with the mouse,
// keyboard navigation and an in-place editor. It paints no cells itself; a descendant paints
// them from the layout CalcDrawInfo gives.
//
// Extents are stored as plain integer blocks whose first element is the count, absent while every
// row (column) has the default size, so a grid of a million rows costs nothing until a height is
// set and four bytes a row after. Scrolling, painting and hit testing look only at the cells that
// are shown: the layout of the shown cells is computed once and kept until anything it depends
// on changes.

#include <cassert>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/kvQuarlex.h"
#include "foundation/kvCommon.h"
#include "grid/kvCellText.h"
#include "grid/kvXP.h"
#include "platform/runtime/Filer.h"
#include "platform/ui/Grids.h"
#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/Mask.h"

namespace plat {
class TCustomImageList;
class TTimer;
class TMemo;
} // namespace plat

namespace kv {

class TQuickMenu;

enum class TQuarlexGridOption {
    qgRangeSelect,
    qgColSizing,
    qgThumbTracking,
    qgRowMoving,
    qgColMoving,
    qgAlwaysShowEditor,
    qgEditing
};
using TQuarlexGridOptions = Set<TQuarlexGridOption, 8>;
constexpr auto qgRangeSelect = TQuarlexGridOption::qgRangeSelect;
constexpr auto qgColSizing = TQuarlexGridOption::qgColSizing;
constexpr auto qgThumbTracking = TQuarlexGridOption::qgThumbTracking;
constexpr auto qgRowMoving = TQuarlexGridOption::qgRowMoving;
constexpr auto qgColMoving = TQuarlexGridOption::qgColMoving;
constexpr auto qgAlwaysShowEditor = TQuarlexGridOption::qgAlwaysShowEditor;
constexpr auto qgEditing = TQuarlexGridOption::qgEditing;

// Directions of a timed scroll while the pointer is held outside the shown cells.
enum class TGridScrollDirection { sdLeft, sdRight, sdUp, sdDown };
using TGridScrollDirections = Set<TGridScrollDirection, 8>;

using TChangeEditTextEvent =
    std::function<void(TObject* Sender, Integer ACol, Integer ARow, const String& Value)>;

// The largest number of extents one axis can hold.
constexpr Integer kMaxGridExtents = 134217725;

class TCustomInternalGrid;

// ---------------------------------------------------------------- TMyInplaceEdit
// The edit box the grid places over the current cell. It hands the keys that navigate between
// cells to the grid and refuses changes the grid does not allow.
class TMyInplaceEdit : public TCustomMaskEdit {
public:
    explicit TMyInplaceEdit(TComponent* owner);

    TCustomInternalGrid* Grid() const { return FGrid; }
    void SetGrid(TCustomInternalGrid* grid) { FGrid = grid; }
    // Places the editor at a rectangle of the grid's client area, repainting it (Move) or not
    // (UpdateLoc); an empty rectangle hides it.
    void Move(const TRect& loc);
    void UpdateLoc(const TRect& loc);
    void Hide();
    // Repaints the editor and the grid area below it, once each.
    void Invalidate() override;
    bool PosEqual(const TRect& rect) const;
    // Only while the editor is shown.
    void SetFocus() override;
    // Caret to the end, nothing selected.
    void Deselect();
    bool EditCanModify() override;
    // When the grid's last left click happened (message time); a quick click in the editor after
    // it is a double click.
    Cardinal ClickTime() const { return FClickTime; }
    void SetClickTime(Cardinal ms) { FClickTime = ms; }

    virtual void BoundsChanged();
    virtual void UpdateContents();

protected:
    void WndProc(TMessage& message) override;
    void KeyDown(Word& key, TShiftState shift) override;
    void KeyPress(WideChar& key) override;
    void KeyUp(Word& key, TShiftState shift) override;
    void DblClick() override;
    bool DoMouseWheel(TShiftState shift, Integer wheelDelta, const TPoint& mousePos) override;
    void Change() override;

private:
    void InternalMove(const TRect& loc, bool redraw);
    TCustomInternalGrid* FGrid = nullptr;
    Cardinal FClickTime = 0;
};

// ---------------------------------------------------------------- TCustomInternalGrid
class TCustomInternalGrid : public TCustomControl {
public:
    explicit TCustomInternalGrid(TComponent* owner);
    ~TCustomInternalGrid() override;

    // Sizes and counts.
    Integer ColCount() const { return FColCount; }
    void SetColCount(Integer value);
    Integer RowCount() const { return FRowCount; }
    void SetRowCount(Integer value);
    Integer FixedCols() const { return FFixedCols; }
    void SetFixedCols(Integer value);
    Integer FixedRows() const { return FFixedRows; }
    void SetFixedRows(Integer value);
    // Reading below 0 or beyond the count gives the default size; writing below 0 or at or beyond
    // the count raises.
    Integer ColWidths(Integer index) const;
    void SetColWidths(Integer index, Integer value);
    Integer RowHeights(Integer index) const;
    void SetRowHeights(Integer index, Integer value);
    Integer DefaultColWidth() const { return FDefaultColWidth; }
    void SetDefaultColWidth(Integer value);
    Integer DefaultRowHeight() const { return FDefaultRowHeight; }
    void SetDefaultRowHeight(Integer value);
    Integer GridLineWidth() const { return FGridLineWidth; }
    void SetGridLineWidth(Integer value);
    TColor FixedColor() const { return FFixedColor; }
    void SetFixedColor(TColor value);
    TQuarlexGridOptions Options() const { return FOptions; }
    void SetOptions(TQuarlexGridOptions value);
    TScrollStyle ScrollBars() const { return FScrollBars; }
    void SetScrollBars(TScrollStyle value);
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle value);
    // Whether ColWidths and RowHeights are stored with the form.
    bool ExtentsStreaming() const { return FExtentsStreaming; }
    void SetExtentsStreaming(bool value) { FExtentsStreaming = value; }

    // Position and selection.
    Integer Col() const { return FCurrent.X; }
    void SetCol(Integer value);
    Integer Row() const { return FCurrent.Y; }
    void SetRow(Integer value);
    Integer LeftCol() const { return FTopLeft.X; }
    void SetLeftCol(Integer value);
    Integer TopRow() const { return FTopLeft.Y; }
    void SetTopRow(Integer value);
    TGridRect Selection() const;
    void SetSelection(const TGridRect& value);
    Integer GridWidth();
    Integer GridHeight();
    Integer VisibleColCount();
    Integer VisibleRowCount();
    TGridState GridState() const { return FGridState; }

    // Geometry.
    TRect CellRect(Integer ACol, Integer ARow);
    TRect BoxRect(Integer ALeft, Integer ATop, Integer ARight, Integer ABottom);
    // (-1, -1) when the point misses the cells on either axis.
    TGridCoord MouseCoord(Integer X, Integer Y);
    void CalcDrawInfo(TGridDrawInfo& DrawInfo);
    void CalcDrawInfoXY(TGridDrawInfo& DrawInfo, Integer UseWidth, Integer UseHeight);
    // The smallest top left that still shows the cell whole.
    TGridCoord CalcMaxTopLeft(const TGridCoord& Coord, const TGridDrawInfo& DrawInfo);
    TGridCoord CalcCoordFromPoint(Integer X, Integer Y, const TGridDrawInfo& DrawInfo);
    TRect GridRectToScreenRect(const TGridRect& GridRect, bool IncludeLine);

    // Structure.
    void MoveColumn(Integer FromIndex, Integer ToIndex);
    void MoveRow(Integer FromIndex, Integer ToIndex);
    virtual void DeleteColumn(Integer ACol);
    virtual void DeleteRow(Integer ARow);
    // Inserts (Amount > 0) or deletes (Amount < 0) rows or columns at Index.
    virtual void AdjustSize(Integer Index, Integer Amount, bool Rows);
    using TCustomControl::AdjustSize;
    void ChangeSize(Integer NewColCount, Integer NewRowCount);

    // Painting.
    void BeginUpdate();
    void EndUpdate();
    Integer UpdateLock() const { return FUpdateLock; }
    void InvalidateCell(Integer ACol, Integer ARow);
    void InvalidateCol(Integer ACol);
    void InvalidateRow(Integer ARow);
    void InvalidateGridRect(const TGridRect& ARect);

    // Scrolling and moving the current cell.
    void ScrollData(Integer DX, Integer DY);
    void MoveTopLeft(Integer ALeft, Integer ATop);
    void ClampInView(const TGridCoord& Coord);
    void FocusCell(Integer ACol, Integer ARow, bool MoveAnchor);

    // Editing.
    bool EditorMode() const { return FEditorMode; }
    void SetEditorMode(bool value);
    TMyInplaceEdit* InplaceEditor() const { return FInplaceEdit.get(); }
    void ShowEditor();
    void HideEditor();
    void ShowEditorChar(WideChar Ch);
    void InvalidateEditor();

    // Focus.
    void SetFocus() override;
    bool IsActiveControl();

    // Called with the grid's owner as Sender before the grid handles the mouse itself.
    TMouseEvent OnInternalMouseDown;
    TMouseEvent OnInternalMouseUp;
    TMouseMoveEvent OnInternalMouseMove;
    TChangeEditTextEvent OnChangeEditText;

    // Hooks the cell grid overrides.
    virtual bool CalcSizingState(Integer X, Integer Y, TGridState& State, Integer& Index, Integer& SizingPos,
                                 Integer& SizingOfs, TGridDrawInfo& FixedInfo);
    virtual bool SelectCell(Integer ACol, Integer ARow);
    virtual bool CanEditShow();
    virtual std::unique_ptr<TMyInplaceEdit> CreateEditor();
    // A double click that ended in the editor: the first click of the pair landed on the grid
    // (and opened the editor there), the second in the editor over the current cell.
    virtual void EditorDblClick() { DblClick(); }
    virtual void SizeChanged(Integer OldColCount, Integer OldRowCount) {}
    virtual void ColWidthsChanged();
    virtual void RowHeightsChanged();
    virtual void TopLeftChanged();
    virtual void SetEditText(Integer ACol, Integer ARow, const String& Value) {}
    virtual void ChangeEditText(Integer ACol, Integer ARow, const String& Value) {}
    virtual bool CanEditModify() { return FCanEditModify; }
    virtual bool CanEditAcceptKey(WideChar Key) { return true; }
    virtual String GetEditMask(Integer ACol, Integer ARow) { return String(); }
    virtual String GetEditText(Integer ACol, Integer ARow) { return String(); }
    virtual Integer GetEditLimit() { return 0; }
    virtual bool CheckColumnDrag(Integer& Origin, Integer& Destination, const TPoint& MousePt) {
        return true;
    }
    virtual bool CheckRowDrag(Integer& Origin, Integer& Destination, const TPoint& MousePt) { return true; }
    virtual void TimedScroll(TGridScrollDirections Direction);
    virtual void RowMoved(Integer FromIndex, Integer ToIndex) {}
    virtual void ColumnMoved(Integer FromIndex, Integer ToIndex) {}
    virtual bool CanGridAcceptKey(Word Key, TShiftState Shift) { return true; }
    virtual TEditStyle GetEditStyle(Integer ACol, Integer ARow) { return TEditStyle::esSimple; }
    virtual bool BeginColumnDrag(Integer& Origin, Integer& Destination, const TPoint& MousePt) {
        return true;
    }
    virtual bool BeginRowDrag(Integer& Origin, Integer& Destination, const TPoint& MousePt) { return true; }
    virtual bool EndColumnDrag(Integer& Origin, Integer& Destination, const TPoint& MousePt) { return true; }
    virtual bool EndRowDrag(Integer& Origin, Integer& Destination, const TPoint& MousePt) { return true; }

    // The editing protocol.
    void UpdateEdit();
    void HideEdit();
    void UpdateText();
    void DoChangeEditText();

protected:
    void CreateParams(TCreateParams& params) override;
    void DefineProperties(TFiler& filer) override;
    void Paint() override {}
    void MouseDown(TMouseButton button, TShiftState shift, Integer X, Integer Y) override;
    void MouseMove(TShiftState shift, Integer X, Integer Y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer X, Integer Y) override;
    bool DoMouseWheelDown(TShiftState shift, const TPoint& mousePos) override;
    bool DoMouseWheelUp(TShiftState shift, const TPoint& mousePos) override;
    void KeyDown(Word& key, TShiftState shift) override;
    void KeyPress(WideChar& key) override;
    void DoExit() override;

    // Drawing support for descendants.
    void ChangeGridOrientation(bool RightToLeftOrientation);
    void DrawSizingLine(const TGridDrawInfo& DrawInfo);
    void DrawMove();
    void CancelMode();

    // Steps of scrolling and selection.
    void MoveCurrent(Integer ACol, Integer ARow, bool MoveAnchor, bool Show);
    void MoveAnchor(const TGridCoord& NewAnchor);
    void SelectionMoved(const TGridRect& OldSel);
    void TopLeftMoved(const TGridCoord& OldTopLeft);
    void ScrollDataInfo(Integer DX, Integer DY, const TGridDrawInfo& DrawInfo);
    void UpdateScrollPos();
    void UpdateScrollRange();
    void ModifyScrollBar(Integer ScrollBar, Integer ScrollCode, Integer Pos, bool UseRightToLeft);
    void MoveAndScroll(Integer Mouse, Integer CellHit, TGridDrawInfo& DrawInfo, TGridAxisDrawInfo& Axis,
                       Integer ScrollBar, const TPoint& MousePt);
    void ResizeCol(Integer Index, Integer OldSize, Integer NewSize);
    void ResizeRow(Integer Index, Integer OldSize, Integer NewSize);

    // Horizontal scroll position in pixels, used while the grid has one column only.
    Integer ColOffset() const { return FColOffset; }

    TQuarlexGridOptions FDesignOptions{qgColSizing};

private:
    // The layout of the shown cells of one axis: where each fixed and each shown scrollable cell
    // starts, so hit tests and rectangles need no walk from the first cell.
    struct TAxisCache {
        std::vector<Integer> FixedStarts;  // start of fixed cell i
        std::vector<Integer> ScrollStarts; // start of cell FirstGridCell + i, through the first cut-off one
    };
    struct TLayoutKey {
        Integer Width = -1, Height = -1, LeftCol = 0, TopRow = 0, ColCount = 0, RowCount = 0, FixedCols = 0,
                FixedRows = 0, DefaultColWidth = 0, DefaultRowHeight = 0, LineWidth = 0;
        uint64_t ExtentsVersion = 0;
        bool operator==(const TLayoutKey& o) const = default;
    };
    TLayoutKey CurrentLayoutKey(Integer UseWidth, Integer UseHeight) const;
    void CalcAxis(TGridAxisDrawInfo& Axis, TAxisCache* Cache);
    void InitAxis(TGridDrawInfo& DrawInfo, Integer UseWidth, Integer UseHeight);
    Integer CoordFromAxis(const TGridAxisDrawInfo& Axis, const TAxisCache* Cache, Integer N);
    Integer LinePos(const TGridAxisDrawInfo& Axis, const TAxisCache* Cache, Integer Line);
    bool CalcScreenAxis(const TGridAxisDrawInfo& Axis, const TAxisCache* Cache, Integer GridRectMin,
                        Integer GridRectMax, bool IncludeLine, Integer& ScreenMin, Integer& ScreenMax);
    Integer ColCoordFromPoint(Integer X, const TGridDrawInfo& DrawInfo, const TAxisCache* Cache);
    const TAxisCache* CacheFor(const TGridDrawInfo& DrawInfo, bool Horz) const;

    void SetCurrentCol(Integer value);
    void ChangeExtents(std::vector<Integer>& Extents, Integer NewCount, Integer Default);
    void ModifyExtents(std::vector<Integer>& Extents, Integer Index, Integer Amount, Integer Default);
    void MoveExtent(std::vector<Integer>& Extents, Integer FromIndex, Integer ToIndex);
    void DoChangeSizeSteps(const TGridDrawInfo& OldDrawInfo, Integer OldColCount, Integer OldRowCount,
                           const TGridCoord& OldTopLeft);
    void MoveAdjust(Integer& CellPos, Integer FromIndex, Integer ToIndex);
    void CheckMoveIndexes(Integer FromIndex, Integer ToIndex, Integer Count);
    void ScrollColumnPixels(Integer Code, Integer Pos);
    Integer ScrollBarPos(Integer TopLeft, Integer FixedCount, Integer MaxTopLeft) const;
    void DesignModified();
    void InstallGridHandlers();
    void DoMouseUpWork(TMouseButton button, TShiftState shift, Integer X, Integer Y);
    bool InSizingZone(Integer X, Integer Y);

    TGridCoord FAnchor;
    TGridCoord FTopLeft;
    TGridCoord FCurrent;
    std::vector<Integer> FColWidths;  // empty: every column has the default width
    std::vector<Integer> FRowHeights; // empty: every row has the default height
    TQuarlexGridOptions FOptions{qgRangeSelect, qgColSizing, qgThumbTracking};
    Integer FFixedCols = 0;
    Integer FFixedRows = 0;
    Integer FColCount = 1;
    Integer FRowCount = 1;
    Integer FDefaultColWidth = 100;
    Integer FDefaultRowHeight = 20;
    Integer FGridLineWidth = 1;
    TScrollStyle FScrollBars = TScrollStyle::ssBoth;
    TBorderStyle FBorderStyle = TBorderStyle::bsSingle;
    TColor FFixedColor = clBtnFace;
    Integer FColOffset = 0;
    TPoint FHitTest;
    Integer FMoveIndex = 0;
    Integer FMovePos = 0;
    Integer FSizingPos = 0;
    Integer FSizingOfs = 0;
    Integer FSizingIndex = 0;
    Integer FUpdateLock = 0;
    bool FCanEditModify = true;
    std::unique_ptr<TMyInplaceEdit> FInplaceEdit;
    Integer FEditorCol = -1;
    Integer FEditorRow = -1;
    bool FEditorMode = false;
    TGridState FGridState = TGridState::gsNormal;
    bool FExtentsStreaming = true;
    bool FUpdatingScrollRange = false;
    bool FCanvasMirrored = false; // the canvas mirrors drawing (right-to-left paint)

    uint64_t FExtentsVersion = 0;
    TLayoutKey FLayoutKey;
    TGridDrawInfo FLayoutInfo;
    TAxisCache FHorzCache, FVertCache;

    friend class TMyInplaceEdit;
};

// ================================================================ the cell grid of the pivot grid
// What an export cell (and the drawing event's argument) holds.
enum class TExportNodeType : Byte {
    enNone,
    enData,
    enDimLabel,
    enDimCaption,
    enFunction,
    enSubFunction,
    enSummary
};
constexpr auto enNone = TExportNodeType::enNone;
constexpr auto enData = TExportNodeType::enData;
constexpr auto enDimLabel = TExportNodeType::enDimLabel;
constexpr auto enDimCaption = TExportNodeType::enDimCaption;
constexpr auto enFunction = TExportNodeType::enFunction;
constexpr auto enSubFunction = TExportNodeType::enSubFunction;
constexpr auto enSummary = TExportNodeType::enSummary;

class TGridExportStructure;

// The kind of a cell of the cell grid.
enum class TInternalGridCellType : Byte {
    ctNone,
    ctData,
    ctRowCaption,
    ctColCaption,
    ctRowLabel,
    ctColLabel,
    ctColSumLabel,
    ctColFuncLabel,
    ctColSubFuncLabel
};
constexpr auto ctNone = TInternalGridCellType::ctNone;
constexpr auto ctData = TInternalGridCellType::ctData;
constexpr auto ctRowCaption = TInternalGridCellType::ctRowCaption;
constexpr auto ctColCaption = TInternalGridCellType::ctColCaption;
constexpr auto ctRowLabel = TInternalGridCellType::ctRowLabel;
constexpr auto ctColLabel = TInternalGridCellType::ctColLabel;
constexpr auto ctColSumLabel = TInternalGridCellType::ctColSumLabel;
constexpr auto ctColFuncLabel = TInternalGridCellType::ctColFuncLabel;
constexpr auto ctColSubFuncLabel = TInternalGridCellType::ctColSubFuncLabel;

// The argument object of the general drawing event: one per grid, cleared before each group of
// cells, so a field a cell routine leaves alone keeps the previous cell's value. The exporters
// derive their cell arguments from it.
class TDrawCellEventArgs : public TEventArgs {
public:
    TDrawCellEventArgs();
    ~TDrawCellEventArgs() override;
    // Everything back to zero, nil or empty; the font stays as it is.
    void Clear() override;
    void SetValueString(const String& value) {
        ValueString = value;
        ValueStringSet = true;
    }

    TExportNodeType CellType = enNone;
    bool IsNull = false;
    Integer Col = 0;
    Integer Row = 0;
    String ValueString;
    Double Value = 0;
    TColor Color = 0;
    // Owned; a handler changes it in place.
    TFont* Font;
    TAlignment Alignment = TAlignment::taLeftJustify;
    TGridDrawState State;
    TLabelNode* ColNode = nullptr;
    TLabelNode* RowNode = nullptr;
    TDimensionState* DimState = nullptr;
    TSubLevelNode* SubLevelNode = nullptr;
    String FormatString;
    bool ValueStringSet = false;

private:
    std::unique_ptr<TFont> FFont;
};

using TDrawDataCellEvent = std::function<void(
    TObject* Sender, Integer Col, Integer Row, bool IsNull, const Double Value, String& ValueString,
    TFont*& aFont, TColor& aColor, TAlignment& anAlignment, TGridDrawState AState)>;
using TDrawLabelCellEvent =
    std::function<void(TObject* Sender, String& Value, TFont*& aFont, TColor& aColor, TLabelNode* LabelNode)>;
using TDrawCaptionCellEvent = std::function<void(TObject* Sender, String& Value, TFont*& aFont,
                                                 TColor& aColor, TDimensionState* DimState)>;
using TSetEditTextEvent = std::function<void(TObject* Sender, Integer ACol, Integer ARow, TDataSet* Dataset,
                                             TSummaryInfo* SumInfo, const String& Value, bool& Recalculate)>;

class TAttributeWindow;

// The scrolling cross-table of one view: dimension captions, row and column labels, the summary,
// function and sub-function header rows and the data cells.
//
// Raw coordinates are the base grid's; data coordinates are raw minus the header columns (R + E)
// and rows (C + L), so data cell (0, 0) is the first value and header cells are negative. Every
// call into the view uses data coordinates.
//
// Painting and hit tests look only at what is shown: the nodes of the shown rows and columns and
// their ancestors get pixel rectangles (every other node an empty one), and the node under the
// pointer is found from the cell under it.
class TInternalGrid : public TCustomInternalGrid {
public:
    TInternalGrid(TComponent* AOwner, TGridInfo* AGridInfo);
    ~TInternalGrid() override;

    // ---------------------------------------------------------------- layout
    void NewGridLayout();
    // Row heights: the default, or with word wrap the height of each row's wrapped leaf label.
    void InitializeGridCells();
    TCustomQuarlex* Quarlex() const { return FQuarlex; }
    // A new cube of nil lays the grid out again (the view became inactive).
    void SetQuarlex(TCustomQuarlex* value);
    TGridInfo* GridInfo() const { return FGridInfo; }
    bool LayoutBuilt() const { return FLayoutBuilt; }
    // The layout figures: the extra column E, header levels L, row and column dimensions R, C.
    Integer ExtraCol() const { return FExtraCol; }
    Integer HeaderLevels() const { return FHeaderLevels; }
    Integer RowDims() const { return FRowDims; }
    Integer ColDims() const { return FColDims; }

    void RawToDataCoord(Integer& Col, Integer& Row) const;
    void DataToRawCoord(Integer& Col, Integer& Row) const;
    Integer RawToDataX(Integer X) const { return X - FRowDims - FExtraCol; }
    Integer RawToDataY(Integer Y) const { return Y - FColDims - FHeaderLevels; }
    Integer DataToRawX(Integer X) const { return X + FRowDims + FExtraCol; }
    Integer DataToRawY(Integer Y) const { return Y + FColDims + FHeaderLevels; }
    // The data coordinates of the cell under a client point; column -1000 when it is on none.
    TGridCoord MouseToDataCoord(Integer X, Integer Y);
    TInternalGridCellType WhichCoord(const TGridCoord& DataCoord) const;
    // Word wrap of Text to Width pixels in the canvas's current font, into List.
    void SplitString2(const String& Text, Integer Width, TStringList* List);

    bool GetDataAsDouble(Integer DataRow, Integer DataCol, Double& Value);
    // A snapshot of the whole grid for the exporters, owned by the caller; nil without a layout.
    std::unique_ptr<TGridExportStructure> BuildExportStructure();
    void RowCol2SumIndex(Integer RawRow, Integer RawCol, TIntegerArray*& SumIndex, Integer& Summary,
                         TFunction& Function, TSubFunction& SubFunction);
    bool EditFactTable(Integer DataRow, Integer DataCol);

    // ---------------------------------------------------------------- appearance
    TColor CaptionColor() const { return FCaptionColor; }
    void SetCaptionColor(TColor value);
    TFont* CaptionFont() const { return FCaptionFont; }
    void SetCaptionFont(TFont* value);
    TColor LabelColor() const { return FLabelColor; }
    void SetLabelColor(TColor value);
    TFont* LabelFont() const { return FLabelFont; }
    void SetLabelFont(TFont* value);
    TColor LabelSumColor() const { return FLabelSumColor; }
    void SetLabelSumColor(TColor value);
    TColor DataColor() const { return FDataColor; }
    void SetDataColor(TColor value);
    TFont* DataFont() const { return FDataFont; }
    void SetDataFont(TFont* value);
    TColor GridLineColor() const { return FGridLineColor; }
    void SetGridLineColor(TColor value);
    bool FormatNulls() const { return FFormatNulls; }
    void SetFormatNulls(bool value);
    TkvVisualStyle VisualStyle() const { return FVisualStyle; }
    void SetVisualStyle(TkvVisualStyle value);
    TkvcColorSchema ColorSchema() const { return FColorSchema; }
    void SetColorSchema(TkvcColorSchema value);
    bool ShowColorHint() const { return FShowColorHint; }
    void SetShowColorHint(bool value);
    bool ShowPopups() const { return FShowPopups; }
    void SetShowPopups(bool value) { FShowPopups = value; }
    bool ShowExtraAttributes() const { return FShowExtraAttributes; }
    void SetShowExtraAttributes(bool value) { FShowExtraAttributes = value; }
    bool Editable() const { return FEditable; }
    void SetEditable(bool value) { FEditable = value; }
    TCustomImageList* SmallImages() const { return FSmallImages; }
    TCustomImageList* LargeImages() const { return FLargeImages; }
    TQuickMenu* QuickMenu() const { return FQuickMenu; }
    TTimer* HoverTimer() const { return FHoverTimer; }
    TDrawCellEventArgs* DrawArgs() const { return FDrawArgs.get(); }

    // ---------------------------------------------------------------- drawing
    void DrawDataCell(Integer RawCol, Integer RawRow, TGridDrawState State, const TRect& Rect);
    void DrawLabelCell(TLabelNode* Node, TDimGroup Group);
    void DrawCaptionCell(TCaptionNode* Node, TDimGroup Group);
    void DrawFuncCell(TSubLevelNode* Node);
    // The colour of t (0 to 1) on the blue-to-red scale of the colour hint.
    static TColor ScaleColor(Double t);

    // ---------------------------------------------------------------- node layout and hit tests
    // Pixel rectangles for the nodes of the shown rows and columns and their ancestors, every
    // other node an empty one (what Paint does before it draws).
    void LayoutShownNodes();
    // Pixel rectangles for every node, as if the whole grid were laid out in one piece; for
    // callers that need them all (and to check the shown layout against).
    void LayoutAllNodes();
    // The label node (and its button) under a client point of a row or column label cell.
    TLabelNode* FindLabelNodeAt(Integer X, Integer Y, TDimGroup Group, TGridButton*& Button);
    TSubLevelNode* FindSubLevelNodeAt(Integer X, Integer Y);
    TCaptionNode* FindCaptionNodeAt(Integer X, Integer Y, TDimGroup Group);

    // ---------------------------------------------------------------- interaction
    void TimerHandler(TObject* Sender);
    void PerformColorHint(Integer DataRow, Integer DataCol);
    void CancelColorHint();
    bool ColorHintActive() const { return FColorHintActive; }
    TGridCoord ColorHintCell() const { return {FColorHintCol, FColorHintRow}; }
    void ShowAttributes(TLabelNode* Node);
    void HideAttributes();
    bool AttributesShown() const { return FAttributesShown; }
    TForm* AttributeWindow() const;
    TMemo* AttributeMemo() const;
    void RightMouseOnValue(TObject* Sender);
    void RightMouseOnCaption(TObject* Sender);
    void RightMouseOnSubLevel(TObject* Sender);
    // The hovered cell, and the highlighted button and hovered node while they are still the
    // view's (nil once the trees changed).
    TGridCoord HoveredCell() const { return {FHoverCol, FHoverRow}; }
    TInternalGridCellType HoveredCellType() const { return FHoverType; }
    TGridButton* HotButton() const;
    TLabelNode* HoveredNode() const;
    void SetEditText(Integer ACol, Integer ARow, const String& Value) override;
    void RowHeightsChanged() override;
    // With word wrap, a row label column of another width wraps its labels anew.
    void ColWidthsChanged() override;
    // Whether a value typed into the cell (raw coordinates) can reach the cube.
    bool CanStoreEdit(Integer RawCol, Integer RawRow);
    bool CanEditShow() override;
    void EditorDblClick() override;

    // The view's message CM_GRIDINFO.
    void CMGridInfoMessage(TMessage& Message);

    // ---------------------------------------------------------------- events (Sender: the owner)
    TDrawDataCellEvent OnDrawDataCell;
    TDrawLabelCellEvent OnDrawLabelCell;
    TDrawCaptionCellEvent OnDrawCaptionCell;
    TGeneralEvent OnDrawCell;
    // Sender: the cell grid itself.
    TSetEditTextEvent OnSetEditText;

protected:
    void Paint() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
    void MouseMove(TShiftState Shift, Integer X, Integer Y) override;

private:
    struct TShownAxis;
    TObject* EventSender() { return Owner() != nullptr ? static_cast<TObject*>(Owner()) : this; }
    bool Loading() const;
    void PaintFill(const TRect& r, TColor color);
    void AlignedText(const TRect& rect, const String& text, TAlignment align, int vert);
    void TextLines(const TRect& rect, TStringList* lines, Integer h, Integer g, TAlignment align);
    void FillAndEdges(const TRect& r);
    // rect with its left edge moved past the controls that lie on the grid over its left end
    // (the button that hides the pivot panels sits on the top left cell).
    TRect ClearOfControls(const TRect& rect) const;
    void DrawButtonFrame(const TGridButton* button, bool sunken);
    // Where a label laid out at rect draws its text: right of its buttons, inside its edges. The
    // wrapped row heights are measured on the same width, so a word that fits is never cut.
    TRect LabelTextRect(const TLabelNode* node, const TRect& rect) const;
    // Axis positions for the node layout.
    void BuildShownAxes(const TGridDrawInfo& info);
    // near: a pointer coordinate; cells further than a button's size beyond it need only lie
    // beyond it, so the walk to them stops there.
    Integer ScrollCellStart(bool horz, Integer index, Integer near = kNowhere) const;
    Integer ScrollCellEnd(bool horz, Integer index, Integer near = kNowhere) const;
    static constexpr Integer kNowhere = -2147483647 - 1;
    TRect RowNodeRect(TLabelNode* node, Integer nearY = kNowhere) const;
    TRect ColNodeRect(TLabelNode* node, Integer nearX = kNowhere) const;
    TRect SubLevelRect(TSubLevelNode* node, Integer nearX = kNowhere) const;
    // The button of a node laid out at rect under a point, drill button first.
    TGridButton* ButtonIn(TLabelNode* node, const TRect& rect, Integer X, Integer Y) const;
    Integer FixedCellStart(bool horz, Integer index) const;
    // Rectangles of one node (its ancestors must follow), given its axis.
    void PlaceRowNode(TLabelNode* node);
    void PlaceColNode(TLabelNode* node);
    void PlaceSubLevelNode(TSubLevelNode* node);
    void PlaceButtons(TLabelNode* node);
    void PlaceCaptions();
    Integer DataColOfLowest(TSubLevelNode* node) const;
    void ClearLaidOut();
    void ForgetHover();
    void SetHotButton(TGridButton* button);
    // The quick menu of the cell at (X, Y), shown there or at showAt; false when it has none.
    bool OpenPopup(TInternalGridCellType kind, Integer X, Integer Y, const TPoint* showAt = nullptr);
    // The quick menu asked for from the keyboard (the menu key, Shift+F10); false when none opened.
    bool OpenPopupByKey();
    TAttributeWindow& AttributeWindowMade() const;

    TGridButton* FHotButton = nullptr;
    UInt64 FHotGeneration = 0;
    bool FLayoutBuilt = false;
    TQuickMenu* FQuickMenu = nullptr;
    TCustomQuarlex* FQuarlex = nullptr;
    Integer FSavedRowDims = 0, FSavedColDims = 0;
    bool FWrapping = false;
    // The widths of the row label columns the wrapped heights were measured on.
    std::vector<Integer> FWrapWidths;
    TColor FCaptionColor = clBtnFace;
    TFont* FCaptionFont;
    TFont* FLabelFont;
    TColor FLabelColor = clBtnFace;
    TColor FLabelSumColor = clBtnFace;
    TFont* FDataFont;
    TColor FDataColor = clWindow;
    TColor FGridLineColor = clSilver;
    TCustomImageList* FSmallImages = nullptr;
    TCustomImageList* FLargeImages = nullptr;
    Integer FExtraCol = 0, FHeaderLevels = 0, FRowDims = 0, FColDims = 0;
    TkvVisualStyle FVisualStyle = vsNormal;
    Integer FHoverCol = 0, FHoverRow = 0;
    TInternalGridCellType FHoverType = ctNone;
    TLabelNode* FHoverNode = nullptr;
    UInt64 FHoverGeneration = 0;
    Integer FColorHintCol = -9, FColorHintRow = -9;
    bool FColorHintActive = false;
    TkvcColorSchema FColorSchema = TkvcColorSchema::kvcHighestIsHot;
    bool FShowColorHint = true;
    TTimer* FHoverTimer = nullptr;
    // Where the pointer was (screen) at the last move; the timer acts only while it rests there.
    TPoint FHoverPos{-1000000, -1000000};
    bool FFormatNulls = false;
    TGridInfo* FGridInfo;
    bool FShowPopups = true;
    bool FAttributesShown = false;
    mutable std::unique_ptr<TAttributeWindow> FAttributeWindow;
    bool FShowExtraAttributes = true;
    bool FEditable = false;
    std::unique_ptr<TDrawCellEventArgs> FDrawArgs;
    // The fonts used while nobody assigned one.
    std::unique_ptr<TFont> FOwnFont;

    // The layout of the last pass: positions of the shown cells, and the nodes that got a
    // rectangle (with the tree generation they belong to).
    std::unique_ptr<TShownAxis> FHorz, FVert;
    std::vector<TLabelNode*> FLaidRowNodes, FLaidColNodes;
    std::vector<TSubLevelNode*> FLaidSubNodes;
    UInt64 FLaidGeneration = ~UInt64(0);
};

// ================================================================ the export structure
// One cell of the export structure. Every caption, label, header and data cell of the grid is
// entered once, at its top left cell, with the number of grid columns and rows it covers; every
// cell covered by another node's span, and every corner cell outside all captions, is enNone.
//
// What each kind holds:
// - enDimCaption (a dimension's caption above the row labels or beside the column labels):
//   CaptionNode(), DimState, Text() = the dimension's display name.
// - enDimLabel (a row or column member or total): RowNode = ColNode = the label node, DimState,
//   Text() = the label, trimmed. An expanded row member covers its children's rows and one
//   column; a collapsed one reaches the last header column (and likewise for columns).
// - enSummary, enFunction, enSubFunction (the header rows above the data): SubLevelNode,
//   RowNode = ColNode = the column label node over it (nil without column dimensions), DimState
//   = that node's dimension state, Text() = the summary's name, the function's name (or
//   "Calculated"), the sub-function's name.
// - enData: Row and Col (data coordinates, from 0), RowNode, ColNode, SubLevelNode, Value()
//   (0 when IsNull), IsNull, FormatString(), Alignment() and Text() = the value
//   formatted (an empty cell: empty, or the formatted 0 when the grid formats nulls).
// Texts are cut after 50 characters (never inside a character).
//
// The node references point into the view's trees: they are valid only until the view changes.
// An exporter must not keep a structure across a change of the view.
class TExportNode {
    // The fields are laid out by hand, private ones in the gaps, so that a node takes 80 bytes.
public:
    TExportNodeType NodeType = enNone;
    bool IsNull = false;

private:
    Byte FAlignment = 0;
    bool FCovered = false; // lies under another node's span

public:
    Integer ColSpan = 0;
    Integer RowSpan = 0;
    Integer Row = 0;
    Integer Col = 0;

private:
    uint32_t FTextLength = 0;

public:
    TDimensionState* DimState = nullptr;
    TSubLevelNode* SubLevelNode = nullptr;
    TLabelNode* ColNode = nullptr;
    TLabelNode* RowNode = nullptr;

    std::string_view Text() const { return {FText != nullptr ? FText : "", FTextLength}; }
    // Data cells only (the alignment of the cell's sub-function).
    TAlignment Alignment() const { return static_cast<TAlignment>(FAlignment); }
    // Empty but for data cells.
    const String& FormatString() const;
    // Data cells only; 0 for every other kind.
    Double Value() const { return NodeType == enData ? FValue : 0; }
    // Caption cells only; nil for every other kind.
    TCaptionNode* CaptionNode() const { return NodeType == enDimCaption ? FCaptionNode : nullptr; }

private:
    friend class TGridExportStructure;
    friend class TExportStructureBuilder;
    union {
        Double FValue;
        TCaptionNode* FCaptionNode;
    };
    const char* FText = nullptr;
    const String* FFormat = nullptr;
};
using PExportNode = TExportNode*;
static_assert(sizeof(TExportNode) <= 80, "an export node must stay small: grids can have millions of cells");

// The whole cell grid as ColCount x RowCount nodes, row after row.
class TGridExportStructure {
public:
    TGridExportStructure(Integer ColCount, Integer RowCount);
    ~TGridExportStructure();
    TGridExportStructure(const TGridExportStructure&) = delete;
    TGridExportStructure& operator=(const TGridExportStructure&) = delete;

    // No range check: callers stay within the counts.
    PExportNode GetItem(Integer Col, Integer Row) const {
        assert(Col >= 0 && Col < ColCount && Row >= 0 && Row < RowCount);
        return FNodes + (static_cast<std::size_t>(Row) * static_cast<std::size_t>(ColCount) +
                         static_cast<std::size_t>(Col));
    }

    const Integer ColCount;
    const Integer RowCount;
    // The header columns (R + E) and rows (C + L) of the cell grid.
    Integer FixedCols = 0;
    Integer FixedRows = 0;

private:
    friend class TExportStructureBuilder;
    // Copies text, cut after 50 characters, into storage that lives as long as the structure.
    void SetText(TExportNode& node, std::string_view text);
    const String* InternFormat(const String& format);

    TExportNode* FNodes;
    std::vector<std::unique_ptr<char[]>> FTextChunks;
    std::size_t FChunkUsed = 0, FChunkSize = 0;
    std::vector<std::unique_ptr<String>> FFormats;
};

// The cell grid's rules for a text wider than the room it is drawn in, for whatever else draws
// the grid's cells (printed pages, pictures), so that they show what the screen shows. A number
// shows whole or, when it does not fit, the cell's mark ("####" as wide as fits), never a part
// that would pass for another number; a caption shows its beginning and an ellipsis. Width is in
// the canvas's pixels, measured in its font.
String FittedNumberText(TCanvas& Canvas, const String& Text, Integer Width);
String FittedCaptionText(TCanvas& Canvas, const String& Text, Integer Width);

} // namespace kv
