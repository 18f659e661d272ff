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

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/kvCommon.h"
#include "platform/runtime/Filer.h"
#include "platform/ui/Grids.h"
#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/Mask.h"

namespace kv {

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

} // namespace kv
