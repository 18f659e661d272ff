#pragma once
// Data-aware controls: the navigator (buttons that move through and edit a dataset) and the
// data grid (the dataset's records in rows, one column per field, edited in place).

#include <memory>
#include <vector>

#include "platform/data/DataSet.h"
#include "platform/ui/qt/Buttons.h"
#include "platform/ui/qt/Mask.h"

namespace plat {

// ================================================================ Navigator
enum class TNavigateBtn {
    nbFirst,
    nbPrior,
    nbNext,
    nbLast,
    nbInsert,
    nbDelete,
    nbEdit,
    nbPost,
    nbCancel,
    nbRefresh
};
using TButtonSet = Set<TNavigateBtn, 16>;
using TNavClick = std::function<void(TObject* Sender, TNavigateBtn Button)>;

class TDBNavigator;

class TNavButton : public TSpeedButton {
public:
    TNavButton(TDBNavigator* navigator, TNavigateBtn kind);
    TNavigateBtn Kind() const { return FKind; }

protected:
    void Paint() override;

private:
    TNavigateBtn FKind;
};

class TDBNavigator : public TCustomControl {
public:
    explicit TDBNavigator(TComponent* owner);
    ~TDBNavigator() override;

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* value);
    TButtonSet VisibleButtons() const { return FVisibleButtons; }
    void SetVisibleButtons(TButtonSet value);
    bool Flat() const { return FFlat; }
    void SetFlat(bool value);
    // Delete asks "Delete record?" first.
    bool ConfirmDelete() const { return FConfirmDelete; }
    void SetConfirmDelete(bool value) { FConfirmDelete = value; }
    TNavButton* Buttons(TNavigateBtn kind) const { return FButtons[static_cast<size_t>(kind)]; }
    // Runs what a click on the button does: BeforeAction, the dataset operation, OnClick.
    void BtnClick(TNavigateBtn kind);
    // Enables the buttons by the dataset's position and state.
    void UpdateButtons();

    TNavClick BeforeAction;
    TNavClick OnClick;

protected:
    void AlignControls(TControl* control, TRect& rect) override;
    void Paint() override;

private:
    class TNavDataLink;
    std::unique_ptr<TNavDataLink> FDataLink;
    TNavButton* FButtons[10] = {};
    TButtonSet FVisibleButtons;
    bool FFlat = false;
    bool FConfirmDelete = true;
};

// ================================================================ Data grid
enum class TDBGridOption {
    dgEditing,
    dgAlwaysShowEditor,
    dgTitles,
    dgIndicator,
    dgColumnResize,
    dgColLines,
    dgRowLines,
    dgTabs,
    dgRowSelect,
    dgAlwaysShowSelection,
    dgConfirmDelete,
    dgCancelOnExit,
    dgMultiSelect
};
using TDBGridOptions = Set<TDBGridOption, 16>;

class TCustomDBGrid;

// One column: a field of the dataset, its title and width.
class TColumn {
public:
    TColumn(TCustomDBGrid* grid, const String& fieldName);
    const String& FieldName() const { return FFieldName; }
    void SetFieldName(const String& value);
    // The field of the grid's dataset (nil while the dataset is closed or lacks it).
    TField* Field() const;
    // The title: the column's own, else the field's display label.
    String Title() const;
    void SetTitle(const String& value);
    Integer Width() const;
    void SetWidth(Integer value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool value);
    TAlignment Alignment() const;
    void SetAlignment(TAlignment value);

private:
    friend class TCustomDBGrid;
    TCustomDBGrid* FGrid;
    String FFieldName;
    String FTitle;
    Integer FWidth = -1;
    bool FReadOnly = false;
    bool FVisible = true;
    bool FHasAlignment = false;
    TAlignment FAlignment = TAlignment::taLeftJustify;
};

using TDrawColumnCellEvent = std::function<void(TObject* Sender, const TRect& Rect, Integer DataCol,
                                                TColumn* Column, TOwnerDrawState State)>;

class TCustomDBGrid : public TCustomControl {
public:
    explicit TCustomDBGrid(TComponent* owner);
    ~TCustomDBGrid() override;

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* value);
    TDBGridOptions Options() const { return FOptions; }
    void SetOptions(TDBGridOptions value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);
    TFont* TitleFont() const { return FTitleFont.get(); }
    Integer DefaultRowHeight() const;
    void SetDefaultRowHeight(Integer value);

    // Columns: with none added, one per visible field of the dataset (rebuilt when the fields
    // change); AddColumn makes the column list the grid's own.
    Integer ColumnCount() const { return static_cast<Integer>(FColumns.size()); }
    TColumn* Columns(Integer index) const;
    TColumn* AddColumn(const String& fieldName);
    void ClearColumns();
    bool DefaultColumns() const { return FDefaultColumns; }

    // The column of the current cell (0-based among the columns) and its field.
    Integer SelectedIndex() const { return FSelectedIndex; }
    void SetSelectedIndex(Integer value);
    TField* SelectedField() const;
    // Whether the in-place editor is open.
    bool EditorMode() const;
    void SetEditorMode(bool value);
    TCustomMaskEdit* InplaceEditor() const { return FEditor; }
    // The rectangle of a cell: column index (-1 the indicator) and row of the link's window.
    TRect CellRect(Integer column, Integer row) const;
    // The column (-1 indicator or none) and record row (-1 the titles) under a client point.
    void MouseCoord(Integer x, Integer y, Integer& column, Integer& row) const;
    // Data rows the grid shows at once.
    Integer VisibleRowCount() const;
    // The first column shown right of the indicator, and the number (from 1) of the record in the
    // first row; 0 when the dataset does not number its records.
    Integer LeftCol() const { return FLeftCol; }
    Integer TopRecNo() const;

    TDrawColumnCellEvent OnDrawColumnCell;
    TNotifyEvent OnColEnter;
    TNotifyEvent OnColExit;
    TNotifyEvent OnCellClick;

protected:
    void CreateParams(TCreateParams& params) override;
    void Paint() override;
    virtual void DrawColumnCell(const TRect& rect, Integer dataCol, TColumn* column, TOwnerDrawState state);
    void KeyDown(Word& key, TShiftState shift) override;
    void KeyPress(WideChar& key) override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void DoExit() override;
    // Whether the current cell may be edited: options, read-only grid, column and field, and a
    // dataset that can change.
    virtual bool CanEditModify();
    virtual bool CanEditShow();

private:
    friend class TColumn;
    class TGridDataLink;
    class TGridEditor;
    void InstallGridHandlers();
    void LinkActive(bool active);
    void LayoutChanged();
    void DataChanged();
    void RecordChanged(TField* field);
    void EditingChanged();
    void UpdateData();
    void BuildDefaultColumns();
    void UpdateRowCount();
    void UpdateScrollBar();
    // Shows the records from first (from 0) on; the current record stays while it is shown.
    void ScrollRecords(Integer first);
    void SetLeftCol(Integer value);
    // The last left column that still fills the width: the horizontal bar's end.
    Integer MaxLeftCol() const;
    // Tab (with shift) moves to another cell rather than to the next control: not with Ctrl,
    // and not from the last cell forward or the first one back.
    bool TabMovesInside(TShiftState shift);
    void ShowEditor();
    void HideEditor();
    void UpdateEditor();
    void PlaceEditor();
    void EditorChanged();
    void MoveCol(Integer column);
    void MoveRow(Integer distance);
    Integer ColumnLeft(Integer column) const;
    Integer IndicatorWidth() const;
    Integer TitleHeight() const;
    bool ColumnEditable(Integer column) const;

    std::unique_ptr<TGridDataLink> FDataLink;
    std::vector<std::unique_ptr<TColumn>> FColumns;
    std::unique_ptr<TFont> FTitleFont;
    TCustomMaskEdit* FEditor = nullptr;
    TDBGridOptions FOptions;
    bool FReadOnly = false;
    bool FDefaultColumns = true;
    bool FEditorOpen = false;
    bool FEditorModified = false;
    bool FUpdatingEditor = false;
    bool FUpdatingScrollBars = false;
    Integer FSelectedIndex = 0;
    Integer FRowHeight = 0;
    Integer FLeftCol = 0;
    Integer FSizingColumn = -1;
    Integer FSizingStart = 0;
    Integer FSizingWidth = 0;
};

class TDBGrid : public TCustomDBGrid {
public:
    using TCustomDBGrid::TCustomDBGrid;
};

} // namespace plat
