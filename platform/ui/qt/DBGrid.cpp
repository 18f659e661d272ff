// TCustomDBGrid: rows from the data link's window of records, columns from the fields, and the
// in-place editor whose text goes into the field when the record is posted (on a row change,
// or through the dataset's own Post).

#include <algorithm>

#include "platform/ui/qt/DBCtrls.h"
#include "platform/ui/qt/Dialogs.h"
#include "platform/ui/qt/StdCtrlsPrivate.h"

namespace plat {

using namespace detail;

// ---------------------------------------------------------------- The data link
class TCustomDBGrid::TGridDataLink : public TDataLink {
public:
    // The link holds no ownership of the grid; the grid owns the link, and every notification
    // below is forwarded to one of the grid's private handlers.
    explicit TGridDataLink(TCustomDBGrid* grid) : FGrid(grid) {}

protected:
    // LinkActive ignores the flag it is given and rebuilds columns and buffer count from whatever
    // the link now reports.
    void ActiveChanged() override { FGrid->LinkActive(Active()); }
    void DataSetChanged() override { FGrid->DataChanged(); }
    // A scroll and a whole-dataset change take the same path: DataChanged refreshes the scroll
    // bar, reloads the editor and repaints.
    void DataSetScrolled(Integer) override { FGrid->DataChanged(); }
    void LayoutChanged() override { FGrid->LayoutChanged(); }
    void RecordChanged(TField* field) override { FGrid->RecordChanged(field); }
    void EditingChanged() override { FGrid->EditingChanged(); }
    // The grid writes pending editor text into the selected field here; it does nothing when
    // nothing was typed since the last load.
    void UpdateData() override { FGrid->UpdateData(); }
    // Selects the first column whose field is the given one, through MoveCol, so pending text goes
    // into the old column's field first. A field that no column shows leaves the selection and
    // focus as they are.
    void FocusControl(TField* field) override {
        for (Integer i = 0; i < FGrid->ColumnCount(); ++i)
            if (FGrid->Columns(i)->Field() == field) {
                FGrid->SetSelectedIndex(i);
                FocusIfPossible(FGrid);
                return;
            }
    }

private:
    TCustomDBGrid* FGrid;
};

// ---------------------------------------------------------------- The in-place editor
class TCustomDBGrid::TGridEditor : public TCustomMaskEdit {
public:
    // The editor is a child of the grid that is not a tab stop, so Tab reaches the grid's own
    // handling; selection is done explicitly by ShowEditor and KeyPress rather than on focus.
    explicit TGridEditor(TCustomDBGrid* grid) : TCustomMaskEdit(grid), FGrid(grid) {
        SetBorderStyle(TBorderStyle::bsNone);
        SetTabStop(false);
        SetAutoSelect(false);
        // Taking all keys keeps a dialog from claiming Enter, Escape or the arrows while a cell is
        // edited. Tab is taken only when the grid would move inside with it, so otherwise focus
        // goes on to the next control.
        SetMessageHandler(WM_GETDLGCODE, [this](TMessage& m) {
            m.Result = DLGC_WANTALLKEYS | DLGC_WANTCHARS | DLGC_WANTARROWS;
            if (FGrid->TabMovesInside(GetKeyShiftState())) m.Result |= DLGC_WANTTAB;
        });
    }
    // Each call goes to the grid's CanEditModify, which can switch the dataset into edit mode as a
    // side effect.
    bool EditCanModify() override { return FGrid->CanEditModify(); }

protected:
    void KeyDown(Word& key, TShiftState shift) override {
        // Moving keys and Escape belong to the grid.
        switch (key) {
        case VK_UP:
        case VK_DOWN:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_ESCAPE:
        case VK_TAB:
        case VK_RETURN:
            // Clearing the key after forwarding keeps the mask edit from acting on it too. Left,
            // Right, Home and End are not listed, so they move the caret inside the text.
            FGrid->KeyDown(key, shift);
            key = 0;
            return;
        default:
            break;
        }
        TCustomMaskEdit::KeyDown(key, shift);
    }
    void KeyPress(WideChar& key) override {
        // Their KeyDown actions have already run; dropping the characters keeps a carriage return,
        // tab or Escape character out of the text.
        if (key == '\r' || key == '\t' || key == 27) {
            key = 0;
            return;
        }
        TCustomMaskEdit::KeyPress(key);
    }

private:
    TCustomDBGrid* FGrid;
};

// ---------------------------------------------------------------- TColumn
TColumn::TColumn(TCustomDBGrid* grid, const String& fieldName) : FGrid(grid), FFieldName(fieldName) {}

// Field() looks the name up on each call, so no cached field needs resetting; an open editor is
// not reloaded here.
void TColumn::SetFieldName(const String& value) {
    FFieldName = value;
    FGrid->Invalidate();
}

// Checks only that the link has a dataset, not that it is active; FindField yields nil for a name
// the dataset lacks.
TField* TColumn::Field() const {
    TDataSet* ds = FGrid->FDataLink->DataSet();
    if (!ds || FFieldName.empty()) return nullptr;
    return ds->FindField(FFieldName);
}

String TColumn::Title() const {
    // Falls back from the column's own title to the field's display label, then to the bare field
    // name when the field cannot be found.
    if (!FTitle.empty()) return FTitle;
    if (TField* f = Field()) return f->DisplayLabel();
    return FFieldName;
}

void TColumn::SetTitle(const String& value) {
    FTitle = value;
    FGrid->Invalidate();
}

Integer TColumn::Width() const {
    // FWidth is -1 until SetWidth runs, which means automatic. Example: a "0" of 7 px and a
    // display width of 15 give 105; with a 60 px title the width is max(105, 60) + 4 = 109.
    // Display widths above 40 count as 40, and a missing field counts as 10 characters.
    if (FWidth >= 0) return FWidth;
    // From the field's display width in average characters, at least the title's width.
    TCanvas& canvas = *FGrid->Canvas();
    canvas.SetFont(FGrid->Font());
    const Integer avg = std::max<Integer>(1, MeasureWidth(canvas, "0"));
    const TField* f = Field();
    const Integer chars = f ? std::min<Integer>(f->DisplayWidth(), 40) : 10;
    canvas.SetFont(FGrid->TitleFont());
    const Integer title = MeasureWidth(canvas, Title());
    return std::max(chars * avg, title) + 4;
}

void TColumn::SetWidth(Integer value) {
    // Negative values become 0, so once set the width never goes back to following the field. The
    // horizontal range depends on widths, hence the scroll bar update, and the editor follows its
    // cell.
    FWidth = std::max<Integer>(0, value);
    FGrid->UpdateScrollBar();
    FGrid->Invalidate();
    FGrid->PlaceEditor();
}

void TColumn::SetVisible(bool value) {
    FVisible = value;
    FGrid->Invalidate();
}

TAlignment TColumn::Alignment() const {
    // An alignment set on the column wins; otherwise it follows the field, and left justification
    // is used when there is no field.
    if (FHasAlignment) return FAlignment;
    if (TField* f = Field()) return f->Alignment();
    return TAlignment::taLeftJustify;
}

void TColumn::SetAlignment(TAlignment value) {
    FHasAlignment = true;
    FAlignment = value;
    FGrid->Invalidate();
}

// ---------------------------------------------------------------- Construction
TCustomDBGrid::TCustomDBGrid(TComponent* owner)
    : TCustomControl(owner), FDataLink(std::make_unique<TGridDataLink>(this)),
      FTitleFont(std::make_unique<TFont>()) {
    // The grid takes no child controls at design time, gets double clicks (used by MouseDown to
    // open the editor) and captures the mouse, which column resizing by drag relies on.
    SetControlStyle(ControlStyle() - csAcceptsControls + csDoubleClicks + csCaptureMouse);
    SetBounds(0, 0, 320, 120);
    SetTabStop(true);
    SetColor(clWindow);
    SetParentColor(false);
    // Every option is on except dgAlwaysShowEditor, dgRowSelect, dgAlwaysShowSelection and
    // dgMultiSelect.
    FOptions = TDBGridOptions{
        TDBGridOption::dgEditing,      TDBGridOption::dgTitles,        TDBGridOption::dgIndicator,
        TDBGridOption::dgColumnResize, TDBGridOption::dgColLines,      TDBGridOption::dgRowLines,
        TDBGridOption::dgTabs,         TDBGridOption::dgConfirmDelete, TDBGridOption::dgCancelOnExit};
    // A title font change only repaints; the link's buffer count is recomputed on the next resize
    // or grid font change.
    FTitleFont->OnChange = [this](TObject*) { Invalidate(); };
    InstallGridHandlers();
}

TCustomDBGrid::~TCustomDBGrid() {
    // The title font's handler is cleared and FEditor forgotten before the link is released, so
    // any callback reaching the grid while the link goes finds nothing to repaint or edit.
    Destroying();
    FTitleFont->OnChange = nullptr;
    FEditor = nullptr;
    FDataLink.reset();
}

void TCustomDBGrid::InstallGridHandlers() {
    // The grid asks for arrows and characters but not for all keys; Enter and Escape are claimed
    // separately through CM_WANTSPECIALKEY below.
    SetMessageHandler(WM_GETDLGCODE, [this](TMessage& m) {
        m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
        if (TabMovesInside(GetKeyShiftState())) m.Result |= DLGC_WANTTAB;
    });
    // Enter edits, and Escape cancels while there is an edit to cancel; with nothing to cancel
    // Escape is the dialog's, so that a dialog holding the grid closes with it.
    SetMessageHandler(CM_WANTSPECIALKEY, [this](TMessage& m) {
        // Without dgEditing the result is left untouched, so both keys stay with the dialog.
        if (!FOptions.Contains(TDBGridOption::dgEditing)) return;
        if (m.WParam == VK_RETURN) m.Result = 1;
        if (m.WParam == VK_ESCAPE && (FEditorModified || EditorMode() || FDataLink->Editing())) m.Result = 1;
    });
    SetMessageHandler(WM_SIZE, [this](TMessage&) {
        UpdateRowCount();
        PlaceEditor();
    });
    // The handler that was installed before is taken out and called first by the new one, so the
    // inherited font handling still runs before the row count is recomputed from the new font
    // height.
    auto font = SetMessageHandler(CM_FONTCHANGED, nullptr);
    SetMessageHandler(CM_FONTCHANGED, [this, font](TMessage& m) {
        if (font) font(m);
        UpdateRowCount();
    });
    // Focus changes the highlight colours and the focus rectangle that Paint draws, so the grid
    // repaints on each focus change.
    InvalidateOnFocusChange();
    // The bars scroll the view as a list's do: the records shown, and the columns from the
    // left one on.
    SetMessageHandler(WM_VSCROLL, [this](TMessage& m) {
        TDataSet* ds = FDataLink->Active() ? FDataLink->DataSet() : nullptr;
        if (!ds) return;
        TWMScroll s(m);
        const Integer page = VisibleRowCount();
        // Unnumbered datasets ignore thumb tracking and positioning codes, since their bar has
        // only the three positions UpdateScrollBar gives it.
        if (!ds->IsSequenced()) {
            // Without record numbers the bar has no place to go to: it moves the current record.
            switch (s.ScrollCode()) {
            case SB_LINEUP:
            case SB_LINEDOWN:
                MoveRow(s.ScrollCode() == SB_LINEUP ? -1 : 1);
                break;
            case SB_PAGEUP:
            case SB_PAGEDOWN:
                MoveRow(s.ScrollCode() == SB_PAGEUP ? -page : page);
                break;
            case SB_TOP:
                ds->First();
                break;
            case SB_BOTTOM:
                ds->Last();
                break;
            default:
                break;
            }
            return;
        }
        // TopRecNo is 1-based; first is the zero-based index of the top row. ScrollRecords runs
        // only when ScrollRequest reports a move, with target then holding the new top row.
        const Integer first = TopRecNo() - 1;
        Integer target = first;
        if (ScrollRequest(s, first, 1, page, ds->RecordCount(), target)) ScrollRecords(target);
    });
    SetMessageHandler(WM_HSCROLL, [this](TMessage& m) {
        TWMScroll s(m);
        Integer target = FLeftCol;
        // The page is the number of columns shown at the right end and the range ends at
        // MaxLeftCol. Example: 10 columns with MaxLeftCol 6 give a page of 4 over 0..6.
        if (ScrollRequest(s, FLeftCol, 1, std::max<Integer>(1, ColumnCount() - MaxLeftCol()), MaxLeftCol(),
                          target))
            SetLeftCol(target);
    });
    // Also the wheel turned over the in-place editor, which hands it on.
    SetMessageHandler(CM_MOUSEWHEEL, [this](TMessage& m) {
        TWMMouseWheel w(m);
        // The message counts as handled unless an active-less grid passes it to its parent, whose
        // result then replaces it; an OnMouseWheel handler that takes the wheel stops everything
        // else.
        m.Result = 1;
        if (DoMouseWheel(KeysToShiftState(w.Keys()), w.WheelDelta(), w.Pos())) return;
        TDataSet* ds = FDataLink->Active() ? FDataLink->DataSet() : nullptr;
        if (!ds) {
            m.Result = Parent() != nullptr ? Parent()->Perform(CM_MOUSEWHEEL, m.WParam, m.LParam) : 0;
            return;
        }
        // Three rows a notch, as the lists scroll.
        const Integer rows = -w.WheelDelta() * Mouse()->WheelScrollLines() / 120;
        if (rows == 0) return;
        if (ds->IsSequenced())
            ScrollRecords(TopRecNo() - 1 + rows);
        else
            MoveRow(rows);
    });
}

void TCustomDBGrid::CreateParams(TCreateParams& params) {
    TCustomControl::CreateParams(params);
    // Both bars are part of the window style from creation; UpdateScrollBar sets their ranges
    // afterwards.
    params.Style |= WS_VSCROLL | WS_HSCROLL;
}

// ---------------------------------------------------------------- Properties
TDataSource* TCustomDBGrid::DataSource() const {
    return FDataLink->DataSource();
}

void TCustomDBGrid::SetDataSource(TDataSource* value) {
    FDataLink->SetDataSource(value);
    // LinkActive runs after every source change, whether or not the link's activity changed, so
    // columns and buffer count follow the new source.
    LinkActive(FDataLink->Active());
}

void TCustomDBGrid::SetOptions(TDBGridOptions value) {
    FOptions = value;
    // Turning editing off closes the editor without writing its text. Titles and indicator change
    // the room for rows and columns, hence UpdateRowCount.
    if (!FOptions.Contains(TDBGridOption::dgEditing)) HideEditor();
    UpdateRowCount();
    Invalidate();
}

void TCustomDBGrid::SetReadOnly(bool value) {
    FReadOnly = value;
    // Clearing read-only does not reopen the editor.
    if (value) HideEditor();
}

Integer TCustomDBGrid::DefaultRowHeight() const {
    // A row height of 0 means measured: the grid font's text height plus 4. SetDefaultRowHeight(0)
    // returns to the measured height.
    if (FRowHeight > 0) return FRowHeight;
    TCanvas& canvas = *Canvas();
    canvas.SetFont(Font());
    return MeasureHeight(canvas) + 4;
}

void TCustomDBGrid::SetDefaultRowHeight(Integer value) {
    FRowHeight = std::max<Integer>(0, value);
    UpdateRowCount();
}

TColumn* TCustomDBGrid::Columns(Integer index) const {
    if (index < 0 || index >= ColumnCount()) throw EListError("List index out of bounds (%d)", {index});
    return FColumns[static_cast<size_t>(index)].get();
}

TColumn* TCustomDBGrid::AddColumn(const String& fieldName) {
    // The first AddColumn while the columns are default throws the generated ones away; from then
    // on BuildDefaultColumns leaves the list alone until ClearColumns. FSelectedIndex is not
    // clamped here.
    if (FDefaultColumns) {
        FColumns.clear();
        FDefaultColumns = false;
    }
    FColumns.push_back(std::make_unique<TColumn>(this, fieldName));
    Invalidate();
    return FColumns.back().get();
}

void TCustomDBGrid::ClearColumns() {
    // Back to default columns, rebuilt at once from the dataset when the link is active, otherwise
    // left empty.
    FColumns.clear();
    FDefaultColumns = true;
    BuildDefaultColumns();
}

void TCustomDBGrid::BuildDefaultColumns() {
    // Does nothing for a list built by AddColumn. Hidden fields get no column, and columns follow
    // the dataset's field order.
    if (!FDefaultColumns) return;
    FColumns.clear();
    TDataSet* ds = FDataLink->Active() ? FDataLink->DataSet() : nullptr;
    if (ds)
        for (Integer i = 0; i < ds->FieldCount(); ++i) {
            TField* f = ds->Fields()[i];
            if (f->Visible()) FColumns.push_back(std::make_unique<TColumn>(this, f->FieldName()));
        }
    // Keeps the selection inside the new list. Example: index 7 with 5 columns becomes 4; with no
    // columns min gives -1 and max makes it 0.
    FSelectedIndex = std::max<Integer>(0, std::min<Integer>(FSelectedIndex, ColumnCount() - 1));
}

TField* TCustomDBGrid::SelectedField() const {
    // Nil when there are no columns, so the editor code gets no field then.
    if (FSelectedIndex < 0 || FSelectedIndex >= ColumnCount()) return nullptr;
    return FColumns[static_cast<size_t>(FSelectedIndex)]->Field();
}

void TCustomDBGrid::SetSelectedIndex(Integer value) {
    MoveCol(value);
}

// ---------------------------------------------------------------- Geometry
Integer TCustomDBGrid::IndicatorWidth() const {
    // The indicator column is a fixed 12 px, or nothing without dgIndicator.
    return FOptions.Contains(TDBGridOption::dgIndicator) ? 12 : 0;
}

Integer TCustomDBGrid::TitleHeight() const {
    if (!FOptions.Contains(TDBGridOption::dgTitles)) return 0;
    TCanvas& canvas = *Canvas();
    canvas.SetFont(FTitleFont.get());
    // The title row is never lower than a data row, and grows when the title font is taller than
    // the grid font.
    return std::max(DefaultRowHeight(), MeasureHeight(canvas) + 4);
}

Integer TCustomDBGrid::VisibleRowCount() const {
    const Integer h = ClientHeight() - TitleHeight();
    // Never below 1, even when the client area is lower than one row. Example: client 120, title
    // 20 and rows of 17 give 100 / 17 = 5.
    return std::max<Integer>(1, h / DefaultRowHeight());
}

Integer TCustomDBGrid::ColumnLeft(Integer column) const {
    Integer x = IndicatorWidth();
    // Sums each visible column's width plus a 1 px line from FLeftCol up to the one asked for;
    // columns left of FLeftCol add nothing.
    for (Integer i = FLeftCol; i < column && i < ColumnCount(); ++i)
        if (FColumns[static_cast<size_t>(i)]->Visible()) x += FColumns[static_cast<size_t>(i)]->Width() + 1;
    return x;
}

TRect TCustomDBGrid::CellRect(Integer column, Integer row) const {
    const Integer y = TitleHeight() + row * DefaultRowHeight();
    if (column < 0) return TRect(0, y, IndicatorWidth(), y + DefaultRowHeight());
    // Columns scrolled off to the left and indexes out of range give an empty rectangle, which
    // PlaceEditor reads as off screen. A hidden column still gets one, at the place the next
    // visible column starts.
    if (column >= ColumnCount() || column < FLeftCol) return TRect();
    const Integer x = ColumnLeft(column);
    return TRect(x, y, x + FColumns[static_cast<size_t>(column)]->Width(), y + DefaultRowHeight());
}

void TCustomDBGrid::MouseCoord(Integer x, Integer y, Integer& column, Integer& row) const {
    // The row is not bounded by the records in the window; callers compare it with the link's
    // record count.
    row = y < TitleHeight() ? -1 : (y - TitleHeight()) / DefaultRowHeight();
    column = -1;
    if (x < IndicatorWidth()) return;
    for (Integer i = FLeftCol; i < ColumnCount(); ++i) {
        if (!FColumns[static_cast<size_t>(i)]->Visible()) continue;
        const TRect r = CellRect(i, 0);
        // The right edge is inclusive, so the 1 px line after a column belongs to that column.
        if (x >= r.Left && x <= r.Right) {
            column = i;
            return;
        }
    }
}

void TCustomDBGrid::UpdateRowCount() {
    // The link keeps exactly one screenful of records, so the window's rows match the grid's rows.
    if (FDataLink->Active()) FDataLink->SetBufferCount(VisibleRowCount());
    // A wider grid shows the columns on the right without a gap after them.
    FLeftCol = std::min(FLeftCol, MaxLeftCol());
    UpdateScrollBar();
    Invalidate();
}

Integer TCustomDBGrid::TopRecNo() const {
    TDataSet* ds = FDataLink->Active() ? FDataLink->DataSet() : nullptr;
    if (!ds || !ds->IsSequenced() || ds->IsEmpty()) return 0;
    const Integer recNo = ds->RecNo();
    // The current record's number minus its row in the window. Example: RecNo 12 on row 3 gives 9.
    // A record without a number (RecNo 0 or less) gives 0, as does an unnumbered or empty dataset.
    return recNo > 0 ? std::max<Integer>(1, recNo - FDataLink->ActiveRecord()) : 0;
}

Integer TCustomDBGrid::MaxLeftCol() const {
    // From the last column leftwards, as many as fit beside the indicator.
    const Integer room = ClientWidth() - IndicatorWidth();
    Integer used = 0;
    Integer left = ColumnCount();
    // Walking right to left: a column that would overflow stops the walk once at least one column
    // is taken; a last column wider than the room is taken alone. Example: room 200 and three
    // visible columns of 80 give 81 and 162 for columns 2 and 1, then 243 stops at column 0, so
    // the result is 1.
    for (Integer c = ColumnCount() - 1; c >= 0; --c) {
        const TColumn* column = FColumns[static_cast<size_t>(c)].get();
        if (!column->Visible()) continue;
        used += column->Width() + 1;
        if (used > room && left < ColumnCount()) break;
        left = c;
        if (used > room) break;
    }
    // With no visible column left stays ColumnCount, which the clamp turns into the last index, or
    // 0 for an empty list.
    return std::max<Integer>(0, std::min(left, ColumnCount() - 1));
}

void TCustomDBGrid::SetLeftCol(Integer value) {
    // Clamped to 0..MaxLeftCol, so a request past the end shows the last full screen of columns.
    value = std::max<Integer>(0, std::min(value, MaxLeftCol()));
    if (value == FLeftCol) return;
    FLeftCol = value;
    UpdateScrollBar();
    PlaceEditor();
    Invalidate();
}

void TCustomDBGrid::ScrollRecords(Integer first) {
    TDataSet* ds = FDataLink->Active() ? FDataLink->DataSet() : nullptr;
    if (!ds || !ds->IsSequenced() || ds->IsEmpty()) return;
    const Integer count = ds->RecordCount();
    const Integer page = VisibleRowCount();
    // Clamped so the last page is full; with fewer records than rows count - page is negative and
    // the top becomes 0.
    first = std::max<Integer>(0, std::min(first, count - page));
    const Integer shown = TopRecNo() - 1;
    // A negative shown top means the current record has no number, so there is nothing to measure
    // the scroll from.
    if (shown < 0 || first == shown) return;
    auto current = [ds] { return ds->RecNo() - 1; };
    // The current record stays where it is while it is shown; otherwise the one at the nearer
    // edge becomes current, as the link shows the current record.
    const Integer keep = std::max(first, std::min(current(), first + page - 1));
    // A long way goes there directly; the link then shows the record in its middle.
    if (std::abs(first - shown) > 2 * page) ds->SetRecNo(keep + 1);
    // The link scrolls as little as it must to show its current record: moving to the new first
    // row (or last row, going down) puts that row at the edge.
    const Integer now = TopRecNo() - 1;
    if (first < now)
        ds->MoveBy(first - current());
    else if (first > now)
        ds->MoveBy(std::min(first + page - 1, count - 1) - current());
    ds->MoveBy(keep - current());
}

void TCustomDBGrid::UpdateScrollBar() {
    // Showing one bar narrows the room for the other's content; a bar that comes and goes with
    // the other's is left as the first round put it.
    if (FUpdatingScrollBars) return;
    // The Reset guard clears the flag on every way out of the function, exceptions included, so a
    // throw cannot leave the bars frozen.
    FUpdatingScrollBars = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{FUpdatingScrollBars};
    TDataSet* ds = FDataLink->Active() ? FDataLink->DataSet() : nullptr;
    TScrollInfo info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    // A numbered dataset maps rows to records: range 0..RecordCount - 1, the page the visible
    // rows, the position the top row's index. With no dataset, or an empty unnumbered one, info is
    // passed as constructed.
    if (ds && ds->IsSequenced() && ds->RecordCount() > 0) {
        info.nMin = 0;
        info.nMax = ds->RecordCount() - 1;
        info.nPage = static_cast<Cardinal>(VisibleRowCount());
        info.nPos = std::max<Integer>(0, TopRecNo() - 1);
    } else if (ds && !ds->IsEmpty()) {
        // Without record numbers: top, middle or end, as far as the dataset tells.
        info.nMin = 0;
        info.nMax = 2;
        info.nPage = 0;
        // Bof wins over Eof, so a dataset that is both shows the thumb at the top.
        info.nPos = ds->Bof() ? 0 : ds->Eof() ? 2 : 1;
    }
    SetScrollInfo(SB_VERT, info);
    TScrollInfo across;
    across.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    const Integer maxLeft = MaxLeftCol();
    // The horizontal bar gets a range only when not every column fits. Example: 10 columns and
    // MaxLeftCol 6 give range 0..9 with a page of 4.
    if (maxLeft > 0) {
        across.nMin = 0;
        across.nMax = ColumnCount() - 1;
        across.nPage = static_cast<Cardinal>(ColumnCount() - maxLeft);
        across.nPos = std::min(FLeftCol, maxLeft);
    }
    SetScrollInfo(SB_HORZ, across);
}

// ---------------------------------------------------------------- Link events
void TCustomDBGrid::LinkActive(bool) {
    // The editor is closed before the columns are rebuilt, since its field may no longer exist.
    HideEditor();
    BuildDefaultColumns();
    UpdateRowCount();
}

void TCustomDBGrid::LayoutChanged() {
    // Fields were added, removed or changed: default columns are rebuilt, and UpdateEditor closes
    // the editor when its column can no longer be edited.
    BuildDefaultColumns();
    UpdateRowCount();
    UpdateEditor();
}

void TCustomDBGrid::DataChanged() {
    UpdateScrollBar();
    UpdateEditor();
    Invalidate();
}

void TCustomDBGrid::RecordChanged(TField* field) {
    // A field changed by code while its cell is edited: the editor shows the new value.
    if (!FUpdatingEditor && FEditor && FEditorOpen && (!field || field == SelectedField()) &&
        !FEditorModified)
        UpdateEditor();
    Invalidate();
}

void TCustomDBGrid::EditingChanged() {
    // Once the dataset leaves edit mode, by post or cancel, pending text is no longer written into
    // the record.
    if (!FDataLink->Editing()) FEditorModified = false;
    Invalidate();
}

void TCustomDBGrid::UpdateData() {
    if (!FEditorModified || !FEditor) return;
    TField* field = SelectedField();
    // The flag is cleared before SetText so a write that calls back here does not write twice. If
    // SetText throws, the text stays pending and the exception goes on to the caller;
    // FUpdatingEditor keeps RecordChanged from reloading the editor with the value just written.
    FEditorModified = false;
    if (!field) return;
    FUpdatingEditor = true;
    try {
        field->SetText(FEditor->Text());
    } catch (...) {
        FUpdatingEditor = false;
        FEditorModified = true;
        throw;
    }
    FUpdatingEditor = false;
}

// ---------------------------------------------------------------- Editing
bool TCustomDBGrid::TabMovesInside(TShiftState shift) {
    // Without dgTabs, or with Ctrl or Alt, Tab always leaves the grid.
    if (!FOptions.Contains(TDBGridOption::dgTabs) || shift.Contains(ssCtrl) || shift.Contains(ssAlt))
        return false;
    TDataSet* ds = FDataLink->Active() ? FDataLink->DataSet() : nullptr;
    if (!ds || ColumnCount() == 0) return false;
    // A new record has no number yet: its row is left forward from its last cell.
    if (ds->State() == TDataSetState::dsInsert)
        return shift.Contains(ssShift) || FSelectedIndex < ColumnCount() - 1;
    if (shift.Contains(ssShift)) {
        if (FSelectedIndex > 0) return true;
        return ds->IsSequenced() ? ds->RecNo() > 1 : !ds->Bof();
    }
    if (FSelectedIndex < ColumnCount() - 1) return true;
    // Example: on the last column of record 20 of 20, RecNo equals RecordCount, so Tab goes on to
    // the next control.
    return ds->IsSequenced() ? ds->RecNo() < ds->RecordCount() : !ds->Eof();
}

bool TCustomDBGrid::ColumnEditable(Integer column) const {
    if (column < 0 || column >= ColumnCount()) return false;
    const TColumn* c = FColumns[static_cast<size_t>(column)].get();
    TField* f = c->Field();
    // Calculated and lookup fields, and any column without a field, are never edited through the
    // grid.
    return !c->ReadOnly() && f && !f->ReadOnly() && !f->Calculated() && !f->Lookup();
}

bool TCustomDBGrid::CanEditModify() {
    TDataSet* ds = FDataLink->Active() ? FDataLink->DataSet() : nullptr;
    // Every condition CanEditShow checks is checked again here, as KeyPress calls both.
    if (!ds || FReadOnly || !FOptions.Contains(TDBGridOption::dgEditing) || FDataLink->ReadOnly())
        return false;
    if (!ColumnEditable(FSelectedIndex) || !ds->CanModify()) return false;
    // Typing puts the dataset into edit mode.
    if (!FDataLink->Editing()) FDataLink->Edit();
    return FDataLink->Editing();
}

bool TCustomDBGrid::CanEditShow() {
    // The dataset's CanModify is not checked, so the editor can open on a dataset that cannot
    // change; typing is then refused by CanEditModify.
    return FDataLink->Active() && FOptions.Contains(TDBGridOption::dgEditing) && !FReadOnly &&
           ColumnEditable(FSelectedIndex) && !FOptions.Contains(TDBGridOption::dgRowSelect);
}

bool TCustomDBGrid::EditorMode() const {
    // PlaceEditor hides the editor without closing it when its cell is off screen, so EditorMode
    // is then false while FEditorOpen stays set.
    return FEditor && FEditor->Visible() && FEditorOpen;
}

void TCustomDBGrid::SetEditorMode(bool value) {
    if (value)
        ShowEditor();
    else
        HideEditor();
}

void TCustomDBGrid::ShowEditor() {
    if (!CanEditShow()) return;
    // The editor is created on first use only and reused afterwards; its OnChange marks the text
    // as modified.
    if (!FEditor) {
        FEditor = new TGridEditor(this);
        FEditor->SetParent(this);
        FEditor->OnChange = [this](TObject*) { EditorChanged(); };
    }
    FEditorOpen = true;
    UpdateEditor();
    PlaceEditor();
    FEditor->SetVisible(true);
    // Focus moves into the editor only when the grid or one of its children has it, so opening the
    // editor from code does not take focus from elsewhere.
    if (Focused() || ContainsControl(TWinControl::FocusedControl())) FocusIfPossible(FEditor);
    FEditor->SelectAll();
}

void TCustomDBGrid::HideEditor() {
    // Hiding does not write the text: FEditorModified stays, so Enter calls UpdateData first.
    if (!FEditor || !FEditorOpen) return;
    const bool hadFocus = FEditor->Focused();
    FEditorOpen = false;
    FEditor->SetVisible(false);
    // Focus goes back to the grid, so the keyboard stays with it after the editor disappears.
    if (hadFocus) FocusIfPossible(this);
    Invalidate();
}

void TCustomDBGrid::UpdateEditor() {
    if (!FEditor || !FEditorOpen) return;
    // A cell that can no longer be edited closes the editor instead of loading it.
    if (!CanEditShow()) {
        HideEditor();
        return;
    }
    TField* field = SelectedField();
    FUpdatingEditor = true;
    try {
        // A string field limits the text to its size; other types get a maximum length of 0.
        FEditor->SetMaxLength(field && field->DataType() == TFieldType::ftString ? field->Size() : 0);
        FEditor->SetText(field ? field->Text() : String());
    } catch (...) {
        FUpdatingEditor = false;
        throw;
    }
    FUpdatingEditor = false;
    // Loading discards typed text: the editor now shows the field's value, so nothing is pending.
    FEditorModified = false;
    PlaceEditor();
}

void TCustomDBGrid::PlaceEditor() {
    if (!FEditor || !FEditorOpen) return;
    // The row is the current record's row in the link's window, 0 while the link is inactive.
    const TRect r = CellRect(FSelectedIndex, FDataLink->Active() ? FDataLink->ActiveRecord() : 0);
    if (r.IsEmpty()) {
        FEditor->SetVisible(false);
        return;
    }
    // The editor sits 1 px inside the cell, clear of the grid lines.
    FEditor->SetBounds(r.Left + 1, r.Top + 1, r.Width() - 1, r.Height() - 1);
}

void TCustomDBGrid::EditorChanged() {
    // Text set by UpdateEditor is not counted as the user's edit.
    if (FUpdatingEditor) return;
    FEditorModified = true;
    Invalidate();
}

void TCustomDBGrid::MoveCol(Integer column) {
    // Clamped into the list; with no columns the clamp gives 0 and the next line returns.
    column = std::max<Integer>(0, std::min<Integer>(column, ColumnCount() - 1));
    if (column == FSelectedIndex || ColumnCount() == 0) return;
    // The edit of the cell being left goes into its field.
    if (FEditorModified) UpdateData();
    if (OnColExit) OnColExit(this);
    FSelectedIndex = column;
    // Scrolls left until the selected column is the leftmost, or right until its right edge fits,
    // moving one column at a time.
    if (FSelectedIndex < FLeftCol) FLeftCol = FSelectedIndex;
    while (FLeftCol < FSelectedIndex && CellRect(FSelectedIndex, 0).Right > ClientWidth())
        ++FLeftCol;
    UpdateScrollBar();
    // OnColExit has seen the old column and OnColEnter sees the new one.
    if (OnColEnter) OnColEnter(this);
    UpdateEditor();
    Invalidate();
}

void TCustomDBGrid::MoveRow(Integer distance) {
    TDataSet* ds = FDataLink->Active() ? FDataLink->DataSet() : nullptr;
    // Zero distance and an inactive link are ignored; the dataset's MoveBy does the rest.
    if (!ds || distance == 0) return;
    // MoveBy posts (or cancels) the record being edited first; the editor's text gets there
    // through UpdateData.
    ds->MoveBy(distance);
}

// ---------------------------------------------------------------- Drawing
void TCustomDBGrid::DrawColumnCell(const TRect& rect, Integer dataCol, TColumn* column,
                                   TOwnerDrawState state) {
    // Called after the default text is drawn, so a handler paints over it; without a handler the
    // cell keeps the default look.
    if (OnDrawColumnCell) OnDrawColumnCell(this, rect, dataCol, column, state);
}

void TCustomDBGrid::Paint() {
    TCanvas& canvas = *Canvas();
    const TRect client = ClientRect();
    canvas.Brush()->SetColor(Color());
    canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
    // The whole client area is cleared first, so space right of the last column and below the last
    // row shows the grid colour.
    canvas.FillRect(client);
    const Integer th = TitleHeight();
    const Integer rh = DefaultRowHeight();
    const bool focused = Focused() || (FEditor && FEditor->Focused());
    // Titles.
    if (th > 0) {
        canvas.Brush()->SetColor(clBtnFace);
        canvas.FillRect(TRect(0, 0, client.Right, th));
        canvas.SetFont(FTitleFont.get());
        for (Integer c = FLeftCol; c < ColumnCount(); ++c) {
            TColumn* col = FColumns[static_cast<size_t>(c)].get();
            if (!col->Visible()) continue;
            TRect r = CellRect(c, 0);
            r.Top = 0;
            r.Bottom = th;
            if (r.Left >= client.Right) break;
            TRect face = r;
            // One pixel wider, so the frame also covers the column line after the title.
            face.Right += 1;
            if (!StyleHeaderSection(canvas, face, TStylePartState{.Enabled = Enabled()}))
                Frame3D(canvas, face, clBtnHighlight, clBtnShadow, 1);
            canvas.Brush()->SetStyle(TBrushStyle::bsClear);
            // The caption lines up with the column's values (numbers to the right).
            const Integer w = MeasureWidth(canvas, col->Title());
            Integer x = r.Left + 2;
            if (col->Alignment() == TAlignment::taRightJustify)
                x = r.Right - 2 - w;
            else if (col->Alignment() == TAlignment::taCenter)
                x = r.Left + (r.Width() - w) / 2;
            // The caption is centred vertically in the title row and clipped to the column by
            // TextRect.
            canvas.TextRect(r, x, r.Top + std::max<Integer>(0, (r.Height() - MeasureHeight(canvas)) / 2),
                            col->Title());
            canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
        }
        if (IndicatorWidth() > 0) {
            TRect corner(0, 0, IndicatorWidth(), th);
            if (!StyleHeaderSection(canvas, corner, TStylePartState{.Enabled = Enabled()}))
                Frame3D(canvas, corner, clBtnHighlight, clBtnShadow, 1);
        }
    }
    // Without an active link only the titles are drawn.
    if (!FDataLink->Active()) return;
    const Integer records = FDataLink->RecordCount();
    const Integer active = FDataLink->ActiveRecord();
    canvas.SetFont(Font());
    // Stops at the last record in the window or at the bottom of the client area, whichever comes
    // first.
    for (Integer row = 0; row < records && th + row * rh < client.Bottom; ++row) {
        // Reading a record of the window: make it the active one for as long as it is drawn.
        FDataLink->SetActiveRecord(row);
        const bool current = row == active;
        if (IndicatorWidth() > 0) {
            TRect r = CellRect(-1, row);
            canvas.Brush()->SetColor(clBtnFace);
            canvas.FillRect(r);
            TRect frame = r;
            if (!StyleHeaderSection(canvas, frame, TStylePartState{.Enabled = Enabled()}))
                Frame3D(canvas, frame, clBtnHighlight, clBtnShadow, 1);
            if (current) {
                // A triangle for the current record; a bar while it is edited.
                canvas.Brush()->SetColor(clBtnText);
                canvas.Pen()->SetColor(clBtnText);
                const Integer cy = (r.Top + r.Bottom) / 2;
                if (FDataLink->Editing())
                    canvas.FillRect(TRect(r.Left + 4, r.Top + 3, r.Left + 6, r.Bottom - 3));
                else
                    canvas.Polygon(
                        {TPoint(r.Left + 3, cy - 4), TPoint(r.Left + 7, cy), TPoint(r.Left + 3, cy + 4)});
            }
        }
        for (Integer c = FLeftCol; c < ColumnCount(); ++c) {
            TColumn* col = FColumns[static_cast<size_t>(c)].get();
            if (!col->Visible()) continue;
            TRect r = CellRect(c, row);
            if (r.Left >= client.Right) break;
            TOwnerDrawState state;
            const bool selected =
                current && (c == FSelectedIndex || FOptions.Contains(TDBGridOption::dgRowSelect));
            if (selected) state += TOwnerDrawStateItem::odSelected;
            if (selected && focused) state += TOwnerDrawStateItem::odFocused;
            canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
            // A selected cell in an unfocused grid keeps the normal colours unless
            // dgAlwaysShowSelection is set, though its state still carries odSelected.
            if (selected && (focused || FOptions.Contains(TDBGridOption::dgAlwaysShowSelection))) {
                canvas.Brush()->SetColor(clHighlight);
                canvas.Font()->SetColor(clHighlightText);
            } else {
                canvas.Brush()->SetColor(Color());
                canvas.Font()->SetColor(Font()->Color());
            }
            TField* f = col->Field();
            const String text = f ? f->DisplayText() : String();
            Integer x = r.Left + 2;
            const Integer w = MeasureWidth(canvas, text);
            if (col->Alignment() == TAlignment::taRightJustify)
                x = r.Right - 2 - w;
            else if (col->Alignment() == TAlignment::taCenter)
                x = r.Left + (r.Width() - w) / 2;
            // The text starts 2 px below the cell's top, clipped to the cell.
            canvas.TextRect(r, x, r.Top + 2, text);
            DrawColumnCell(r, c, col, state);
            // No focus rectangle while the editor covers the cell.
            if (selected && focused && !EditorMode()) canvas.DrawFocusRect(r);
        }
        if (FOptions.Contains(TDBGridOption::dgRowLines)) {
            canvas.Pen()->SetColor(clBtnFace);
            // The line is the last pixel of each row, starting right of the indicator.
            const Integer y = th + (row + 1) * rh - 1;
            canvas.MoveTo(IndicatorWidth(), y);
            canvas.LineTo(client.Right, y);
        }
    }
    // Restores the row that was active before drawing; PlaceEditor, MouseDown and TopRecNo read
    // ActiveRecord as the current record's row.
    FDataLink->SetActiveRecord(active);
    if (FOptions.Contains(TDBGridOption::dgColLines)) {
        canvas.Pen()->SetColor(clBtnFace);
        // Column lines stop below the last record in the window, not at the client bottom.
        const Integer bottom = th + records * rh;
        for (Integer c = FLeftCol; c < ColumnCount(); ++c) {
            if (!FColumns[static_cast<size_t>(c)]->Visible()) continue;
            const Integer x = CellRect(c, 0).Right;
            canvas.MoveTo(x, th);
            canvas.LineTo(x, bottom);
        }
    }
}

// ---------------------------------------------------------------- Keyboard and mouse
void TCustomDBGrid::KeyDown(Word& key, TShiftState shift) {
    TCustomControl::KeyDown(key, shift);
    // The inherited handler runs first; an OnKeyDown that clears the key stops the grid's
    // handling.
    if (key == 0) return;
    TDataSet* ds = FDataLink->Active() ? FDataLink->DataSet() : nullptr;
    if (!ds) return;
    const bool ctrl = shift.Contains(ssCtrl);
    switch (key) {
    case VK_UP:
        MoveRow(-1);
        break;
    case VK_DOWN:
        // Past the last record a new one is appended when the grid edits.
        if (ds->Eof() || (FDataLink->ActiveRecord() == FDataLink->RecordCount() - 1 && ds->MoveBy(1) == 0)) {
            // Append runs only at Eof, with the grid editable, the dataset modifiable and
            // browsing, so a second Down on the appended record adds nothing.
            if (!ds->Eof()) break;
            if (CanEditShow() && ds->CanModify() && ds->State() == TDataSetState::dsBrowse &&
                !FDataLink->ReadOnly())
                ds->Append();
        } else {
            MoveRow(1);
        }
        break;
    case VK_PRIOR:
        MoveRow(-VisibleRowCount());
        break;
    case VK_NEXT:
        MoveRow(VisibleRowCount());
        break;
    case VK_HOME:
        if (ctrl)
            ds->First();
        else
            MoveCol(0);
        break;
    case VK_END:
        if (ctrl)
            ds->Last();
        else
            MoveCol(ColumnCount() - 1);
        break;
    case VK_LEFT:
        // Inside the editor Left and Right move the caret instead, since the editor does not
        // forward them.
        if (!EditorMode()) MoveCol(FSelectedIndex - 1);
        break;
    case VK_RIGHT:
        if (!EditorMode()) MoveCol(FSelectedIndex + 1);
        break;
    case VK_TAB:
        // A Tab the grid does not move with is the form's: it goes on to the next control.
        if (!TabMovesInside(shift)) return;
        if (shift.Contains(ssShift)) {
            if (FSelectedIndex > 0)
                MoveCol(FSelectedIndex - 1);
            else if (!ds->Bof()) {
                // MoveRow runs first, so text typed in the last row's cell reaches its field
                // before the column changes.
                MoveRow(-1);
                MoveCol(ColumnCount() - 1);
            }
        } else if (FSelectedIndex < ColumnCount() - 1) {
            MoveCol(FSelectedIndex + 1);
        } else if (!ds->Eof()) {
            MoveRow(1);
            MoveCol(0);
        }
        break;
    case VK_INSERT:
        // Plain Insert only; Shift+Insert and Ctrl+Insert are left alone.
        if (!ctrl && !shift.Contains(ssShift) && !FReadOnly && FOptions.Contains(TDBGridOption::dgEditing) &&
            ds->CanModify())
            ds->Insert();
        break;
    case VK_DELETE:
        // Only Ctrl+Delete deletes a record; with dgConfirmDelete the user must answer OK.
        if (ctrl && !FReadOnly && ds->CanModify() && !ds->IsEmpty() &&
            (!FOptions.Contains(TDBGridOption::dgConfirmDelete) ||
             MessageDlg("Delete record?", mtConfirmation, mbOKCancel) == mrOk))
            ds->Delete();
        break;
    case VK_ESCAPE:
        // Example: the first Escape after typing restores the field's value, a second one cancels
        // the record's edit; each press closes the editor.
        if (FEditorModified) {
            FEditorModified = false;
            UpdateEditor();
        } else if (FDataLink->Editing()) {
            ds->Cancel();
        }
        HideEditor();
        break;
    case VK_F2:
        if (!EditorMode()) ShowEditor();
        break;
    case VK_RETURN:
        if (EditorMode()) {
            // Writes the text into the field and closes the editor; the record itself is not
            // posted here.
            UpdateData();
            HideEditor();
        } else {
            ShowEditor();
        }
        break;
    default:
        return;
    }
    key = 0;
}

void TCustomDBGrid::KeyPress(WideChar& key) {
    TCustomControl::KeyPress(key);
    // Control characters and characters typed into an open editor are not taken by the grid.
    if (key < ' ' || EditorMode()) return;
    // Typing on the grid opens the editor with that character.
    if (!CanEditShow() || !CanEditModify()) return;
    ShowEditor();
    if (!FEditor || !EditorMode()) return;
    FEditor->SelectAll();
    // Selecting all first makes the typed character replace the field's text rather than add to
    // it.
    FEditor->Perform(WM_CHAR, key);
    key = 0;
}

void TCustomDBGrid::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TCustomControl::MouseDown(button, shift, x, y);
    if (button != mbLeft) return;
    if (!Focused() && !(FEditor && FEditor->Focused())) FocusIfPossible(this);
    Integer column, row;
    MouseCoord(x, y, column, row);
    // On a title's right edge: start resizing the column.
    if (row < 0 && FOptions.Contains(TDBGridOption::dgColumnResize)) {
        for (Integer c = FLeftCol; c < ColumnCount(); ++c) {
            const TRect r = CellRect(c, 0);
            // A click within 2 px of a title's right edge starts a resize; anywhere else on the
            // titles does nothing.
            if (std::abs(x - r.Right) <= 2) {
                FSizingColumn = c;
                FSizingStart = x;
                FSizingWidth = FColumns[static_cast<size_t>(c)]->Width();
                return;
            }
        }
        return;
    }
    TDataSet* ds = FDataLink->Active() ? FDataLink->DataSet() : nullptr;
    if (!ds || row < 0) return;
    // A click below the last record changes no row, but the column under it is still selected.
    if (row < FDataLink->RecordCount() && row != FDataLink->ActiveRecord())
        MoveRow(row - FDataLink->ActiveRecord());
    if (column >= 0) MoveCol(column);
    if (OnCellClick) OnCellClick(this);
    // A double click, or dgAlwaysShowEditor, opens the editor on the clicked cell.
    if (shift.Contains(ssDouble) || FOptions.Contains(TDBGridOption::dgAlwaysShowEditor)) ShowEditor();
}

void TCustomDBGrid::MouseMove(TShiftState shift, Integer x, Integer y) {
    TCustomControl::MouseMove(shift, x, y);
    // The width follows the drag from where it started, never below 4 px; each move repaints and
    // updates the scroll bar through SetWidth.
    if (FSizingColumn >= 0 && shift.Contains(ssLeft))
        FColumns[static_cast<size_t>(FSizingColumn)]->SetWidth(
            std::max<Integer>(4, FSizingWidth + x - FSizingStart));
}

void TCustomDBGrid::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TCustomControl::MouseUp(button, shift, x, y);
    // Any button release ends a resize.
    FSizingColumn = -1;
}

void TCustomDBGrid::DoExit() {
    // Leaving the grid: an insert that was never changed goes away, as the platform's grid does.
    TDataSet* ds = FDataLink->Active() ? FDataLink->DataSet() : nullptr;
    // Typed but unwritten editor text counts as a change, so such an insert is kept.
    if (ds && FOptions.Contains(TDBGridOption::dgCancelOnExit) && ds->State() == TDataSetState::dsInsert &&
        !ds->Modified() && !FEditorModified)
        ds->Cancel();
    TCustomControl::DoExit();
}

} // namespace plat
