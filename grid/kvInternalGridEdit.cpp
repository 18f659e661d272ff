// The window, focus and keyboard of the grid, the protocol between the grid and its in-place
// editor, and the editor itself.

#include <algorithm>

#include "grid/kvInternalGrid.h"

namespace kv {

// ---------------------------------------------------------------- Window and orientation
void TCustomInternalGrid::CreateParams(TCreateParams& params) {
    // The base parameters come first; the grid then adds a tab stop and the scroll bars
    // FScrollBars asks for, with ssBoth setting both bars.
    TCustomControl::CreateParams(params);
    params.Style |= WS_TABSTOP;
    if (FScrollBars == TScrollStyle::ssVertical || FScrollBars == TScrollStyle::ssBoth)
        params.Style |= WS_VSCROLL;
    if (FScrollBars == TScrollStyle::ssHorizontal || FScrollBars == TScrollStyle::ssBoth)
        params.Style |= WS_HSCROLL;
    // Assigned, not or-ed: the window class keeps only double-click delivery, whatever class style
    // the base call set.
    params.WindowClassStyle = CS_DBLCLKS;
    // The grid draws its own lines: the window never gets a frame, whatever BorderStyle says.
    params.Style &= ~WS_BORDER;
    params.ExStyle &= ~WS_EX_CLIENTEDGE;
}

// The mirror axis is the client width at the moment of the call, and zero switches mirroring off;
// FCanvasMirrored records which way the canvas was last set.
void TCustomInternalGrid::ChangeGridOrientation(bool RightToLeftOrientation) {
    Canvas()->SetMirror(RightToLeftOrientation ? ClientWidth() : 0);
    FCanvasMirrored = RightToLeftOrientation;
}

// ---------------------------------------------------------------- Focus
void TCustomInternalGrid::SetFocus() {
    // Focus goes through the parent form so the form's active control follows it; a grid with no
    // parent form focuses itself.
    if (TCustomForm* form = GetParentForm(this))
        form->FocusControl(this);
    else
        TCustomControl::SetFocus();
}

bool TCustomInternalGrid::IsActiveControl() {
    if (TCustomForm* form = GetParentForm(this)) {
        // The editor is part of the grid: while it has the focus the grid is still the active one.
        TWinControl* active = form->ActiveControl();
        return active == this || (active && FInplaceEdit && active == FInplaceEdit.get());
    }
    // With no parent form, any focused window inside the grid counts, the in-place editor
    // included.
    TWinControl* focused = TWinControl::FocusedControl();
    return focused && ContainsControl(focused);
}

void TCustomInternalGrid::DoExit() {
    TCustomControl::DoExit();
    // Leaving the grid closes the editor, unless qgAlwaysShowEditor keeps it shown on the current
    // cell.
    if (!FOptions.Contains(qgAlwaysShowEditor)) HideEditor();
}

// ---------------------------------------------------------------- Keyboard
void TCustomInternalGrid::KeyDown(Word& key, TShiftState shift) {
    TCustomControl::KeyDown(key, shift);
    // The base call may run the key handlers and zero the key; CanGridAcceptKey can still refuse
    // what is left.
    if (key != 0 && !CanGridAcceptKey(key, shift)) key = 0;
    if (key == 0) return;
    TGridDrawInfo info;
    CalcDrawInfo(info);
    const bool rtl = UseRightToLeftReading();
    // In right-to-left reading the horizontal keys move the other way, so Left still moves toward
    // the visual left.
    const Integer f = rtl ? -1 : 1;
    // A page is the distance from the first scrolled cell to the last whole one: with columns 3 to
    // 7 fully shown, the page is 4, so paging brings column 7 to the front. It is at least 1, so a
    // page key always moves.
    const Integer pageWidth = std::max<Integer>(1, info.Horz.LastFullVisibleCell - FTopLeft.X);
    const Integer pageHeight = std::max<Integer>(1, info.Vert.LastFullVisibleCell - FTopLeft.Y);
    TGridCoord cur = FCurrent, topLeft = FTopLeft;
    bool repaint = false;
    bool extend = shift.Contains(ssShift);
    // Ctrl+Tab is left out here and falls through to plain Tab handling below.
    if (shift.Contains(ssCtrl) && key != VK_TAB) {
        switch (key) {
        case VK_UP:
            // Ctrl+Up and Ctrl+Down scroll the view only; the current cell stays, even if it
            // leaves the view.
            --topLeft.Y;
            break;
        case VK_DOWN:
            ++topLeft.Y;
            break;
        case VK_LEFT:
            cur.X -= f * pageWidth;
            topLeft.X -= f * pageWidth;
            break;
        case VK_RIGHT:
            cur.X += f * pageWidth;
            topLeft.X += f * pageWidth;
            break;
        case VK_PRIOR:
            cur.Y = FTopLeft.Y;
            break;
        case VK_NEXT:
            cur.Y = info.Vert.LastFullVisibleCell;
            break;
        case VK_HOME:
            cur = TGridCoord{FFixedCols, FFixedRows};
            // After a jump to the first or last cell in right-to-left reading, the whole grid is
            // repainted.
            repaint = rtl;
            break;
        case VK_END:
            cur = TGridCoord{FColCount - 1, FRowCount - 1};
            repaint = rtl;
            break;
        default:
            break;
        }
    } else {
        switch (key) {
        case VK_UP:
            --cur.Y;
            break;
        case VK_DOWN:
            ++cur.Y;
            break;
        case VK_LEFT:
            cur.X -= f;
            break;
        case VK_RIGHT:
            cur.X += f;
            break;
        case VK_NEXT:
            // The current cell and the view move by the same page, so the cell keeps its place on
            // screen unless clamping stops the view at an end.
            cur.Y += pageHeight;
            topLeft.Y += pageHeight;
            break;
        case VK_PRIOR:
            cur.Y -= pageHeight;
            topLeft.Y -= pageHeight;
            break;
        case VK_HOME:
            cur.X = FFixedCols;
            break;
        case VK_END:
            cur.X = FColCount - 1;
            break;
        case VK_TAB:
            // Alt+Tab is left alone and moves nothing.
            if (shift.Contains(ssAlt)) break;
            // Tab runs through the cells row by row and wraps at the ends; it never extends.
            if (!shift.Contains(ssShift)) {
                // From the last column of the last row, Tab goes to the first scrollable column of
                // the first scrollable row.
                if (++cur.X >= FColCount) {
                    cur.X = FFixedCols;
                    if (++cur.Y >= FRowCount) cur.Y = FFixedRows;
                }
            } else {
                if (--cur.X < FFixedCols) {
                    cur.X = FColCount - 1;
                    if (--cur.Y < FFixedRows) cur.Y = FRowCount - 1;
                }
            }
            extend = false;
            break;
        case VK_F2:
            // F2 opens the editor with the caret at the end of the text rather than the whole text
            // selected.
            SetEditorMode(true);
            break;
        default:
            break;
        }
    }
    // The view is clamped between the fixed cells and the furthest top-left that still fills the
    // window, so Ctrl+Down cannot scroll past the end; the current cell is then kept inside the
    // scrollable cells.
    const TGridCoord maxTopLeft = CalcMaxTopLeft(TGridCoord{FColCount - 1, FRowCount - 1}, info);
    topLeft.X = std::max(FFixedCols, std::min(topLeft.X, maxTopLeft.X));
    topLeft.Y = std::max(FFixedRows, std::min(topLeft.Y, maxTopLeft.Y));
    if (!(topLeft == FTopLeft)) MoveTopLeft(topLeft.X, topLeft.Y);
    cur.X = std::max(FFixedCols, std::min(cur.X, FColCount - 1));
    cur.Y = std::max(FFixedRows, std::min(cur.Y, FRowCount - 1));
    // Shift moves the current cell while the selection's anchor stays, extending the selection;
    // without Shift, and always for Tab, the selection collapses onto the new cell.
    if (!(cur == FCurrent)) FocusCell(cur.X, cur.Y, !extend);
    if (repaint) Invalidate();
}

void TCustomInternalGrid::KeyPress(WideChar& key) {
    TCustomControl::KeyPress(key);
    // Enter toggles the editor, and it is consumed so nothing else sees it; the editor forwards
    // its own Enter here first, so Enter inside it closes it.
    if (!FOptions.Contains(qgAlwaysShowEditor) && key == u'\r') {
        if (FEditorMode)
            HideEditor();
        else
            ShowEditor();
        key = 0;
    }
}

// ---------------------------------------------------------------- Editing protocol
bool TCustomInternalGrid::CanEditShow() {
    // The editor may show only with qgEditing, in editor mode, outside design time, on a window
    // that has a handle, and while the grid or its editor is active, unless qgAlwaysShowEditor
    // shows it regardless.
    return FOptions.Contains(qgEditing) && FEditorMode &&
           !ComponentState().Contains(TComponentStateItem::csDesigning) && HandleAllocated() &&
           (FOptions.Contains(qgAlwaysShowEditor) || IsActiveControl());
}

std::unique_ptr<TMyInplaceEdit> TCustomInternalGrid::CreateEditor() {
    return std::make_unique<TMyInplaceEdit>(this);
}

void TCustomInternalGrid::UpdateEdit() {
    if (!CanEditShow()) {
        // A descendant may allow the editor on some cells only: one kept shown on the cell that
        // was current (qgAlwaysShowEditor) goes when the current cell is not one of them.
        if (FInplaceEdit && FInplaceEdit->Visible() && (FCurrent.X != FEditorCol || FCurrent.Y != FEditorRow))
            HideEdit();
        return;
    }
    // load remembers which cell the editor holds and fills it from that cell; a maximum length of
    // -1 clears FCanEditModify, so the editor shows the text but refuses changes.
    auto load = [this] {
        FEditorCol = FCurrent.X;
        FEditorRow = FCurrent.Y;
        FInplaceEdit->UpdateContents();
        FCanEditModify = FInplaceEdit->MaxLength() != -1;
        FInplaceEdit->SelectAll();
    };
    // The editor is made on first use; moving to another cell first hides it, which writes its
    // text back to the old cell, then reloads it for the new one.
    if (!FInplaceEdit) {
        FInplaceEdit = CreateEditor();
        FInplaceEdit->SetGrid(this);
        FInplaceEdit->SetParent(this);
        load();
    } else if (FCurrent.X != FEditorCol || FCurrent.Y != FEditorRow) {
        HideEdit();
        load();
    }
    // CanEditShow is asked again because the write-back and loading above call out to handlers. An
    // empty cell rectangle, as for a cell outside the view, hides the editor instead of moving it.
    if (CanEditShow()) FInplaceEdit->Move(CellRect(FCurrent.X, FCurrent.Y));
}

void TCustomInternalGrid::HideEdit() {
    if (!FInplaceEdit) return;
    // The guard clears the editor's cell and hides it even if the write-back throws; it runs last,
    // because both calls below need the cell still set.
    struct TReset {
        TCustomInternalGrid& grid;
        ~TReset() {
            grid.FEditorCol = -1;
            grid.FEditorRow = -1;
            grid.FInplaceEdit->Hide();
        }
    } reset{*this};
    DoChangeEditText();
    UpdateText();
}

void TCustomInternalGrid::UpdateText() {
    // The text goes to the cell the editor was loaded for, which can differ from the current cell
    // once the current cell has moved.
    if (FInplaceEdit && FEditorCol != -1 && FEditorRow != -1)
        SetEditText(FEditorCol, FEditorRow, FInplaceEdit->Text());
}

void TCustomInternalGrid::DoChangeEditText() {
    // A -1 in either coordinate means no cell is loaded, so nothing is reported; the event
    // receives the grid's owner as sender.
    if (!FInplaceEdit || FEditorCol == -1 || FEditorRow == -1) return;
    const String text = FInplaceEdit->Text();
    ChangeEditText(FEditorCol, FEditorRow, text);
    if (OnChangeEditText) OnChangeEditText(Owner(), FEditorCol, FEditorRow, text);
}

void TCustomInternalGrid::SetEditorMode(bool value) {
    if (!value) {
        HideEditor();
        return;
    }
    ShowEditor();
    if (FInplaceEdit) FInplaceEdit->Deselect();
}

void TCustomInternalGrid::ShowEditor() {
    FEditorMode = true;
    UpdateEdit();
}

void TCustomInternalGrid::HideEditor() {
    FEditorMode = false;
    HideEdit();
}

void TCustomInternalGrid::ShowEditorChar(WideChar Ch) {
    ShowEditor();
    if (FInplaceEdit && FInplaceEdit->Visible())
        PostMessage(FInplaceEdit.get(), WM_CHAR, Ch);
    else
        MessageBeep(); // no editor could open here: the key is refused, not silently lost
}

void TCustomInternalGrid::InvalidateEditor() {
    // Forgetting the cell makes UpdateEdit reload even on an unchanged current cell: -1 never
    // equals FCurrent, so the editor is hidden, with nothing written back, and filled again.
    FEditorCol = -1;
    FEditorRow = -1;
    UpdateEdit();
}

// ---------------------------------------------------------------- TMyInplaceEdit
TMyInplaceEdit::TMyInplaceEdit(TComponent* owner) : TCustomMaskEdit(owner) {
    // It starts hidden, is never a tab stop of its own and has no border, since it sits inside a
    // cell.
    SetVisible(false);
    SetTabStop(false);
    SetBorderStyle(TBorderStyle::bsNone);
    // Answers as a multi-line edit does: Tab, Enter, Escape and the arrows are the editor's to
    // handle (it passes most of them to the grid), never the form's navigation.
    SetMessageHandler(WM_GETDLGCODE, [](TMessage& m) {
        m.Result = DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTALLKEYS | DLGC_WANTCHARS | DLGC_HASSETSEL;
    });
}

void TMyInplaceEdit::BoundsChanged() {
    // The text area is inset 2 pixels at the left, top and right, and keeps the full height at the
    // bottom; the caret is then scrolled back into view.
    SetFormatRect(TRect(2, 2, Width() - 2, Height()));
    ScrollCaret();
}

void TMyInplaceEdit::InternalMove(const TRect& loc, bool redraw) {
    if (loc.IsEmpty()) {
        Hide();
        return;
    }
    HandleNeeded();
    const bool wasVisible = Visible();
    // The place it leaves is invalidated on the grid, so the cell it covered is redrawn.
    if (FGrid && wasVisible) FGrid->TWinControl::InvalidateRect(BoundsRect());
    SetBoundsRect(loc);
    SetVisible(true);
    BoundsChanged();
    // Move always repaints; UpdateLoc repaints only when the editor was hidden before.
    if (redraw || !wasVisible) Invalidate();
    // It takes the focus only from the grid, so repositioning while another control is focused
    // does not steal it.
    if (FGrid && FGrid->Focused()) SetFocus();
}

void TMyInplaceEdit::Move(const TRect& loc) {
    InternalMove(loc, true);
}

void TMyInplaceEdit::UpdateLoc(const TRect& loc) {
    InternalMove(loc, false);
}

void TMyInplaceEdit::Hide() {
    if (!HandleAllocated() || !Visible()) return;
    // This also invalidates the grid under the editor, so the cell repaints once it is gone.
    Invalidate();
    // The focus goes back to the grid before the window goes, so it never passes through the form.
    if (Focused() && FGrid) FGrid->SetFocus();
    SetVisible(false);
}

void TMyInplaceEdit::Invalidate() {
    TCustomMaskEdit::Invalidate();
    if (FGrid) FGrid->TWinControl::InvalidateRect(BoundsRect());
}

bool TMyInplaceEdit::PosEqual(const TRect& rect) const {
    return BoundsRect() == rect;
}

void TMyInplaceEdit::SetFocus() {
    // A hidden editor, or one without a handle, ignores the request.
    if (Visible() && HandleAllocated()) TCustomMaskEdit::SetFocus();
}

void TMyInplaceEdit::Deselect() {
    const auto end = static_cast<Integer>(Text().size());
    SetSelection(end, end);
}

bool TMyInplaceEdit::EditCanModify() {
    return FGrid ? FGrid->CanEditModify() : TCustomMaskEdit::EditCanModify();
}

void TMyInplaceEdit::UpdateContents() {
    if (!FGrid) return;
    // The text is emptied before the mask changes, so the old cell's text is never fitted to the
    // new cell's mask.
    SetText(String());
    SetEditMask(FGrid->GetEditMask(FGrid->Col(), FGrid->Row()));
    SetText(FGrid->GetEditText(FGrid->Col(), FGrid->Row()));
    SetMaxLength(FGrid->GetEditLimit());
}

void TMyInplaceEdit::Change() {
    TCustomMaskEdit::Change();
    // Each edit is reported to the grid at once, for the cell the editor was loaded for.
    if (FGrid) FGrid->DoChangeEditText();
}

void TMyInplaceEdit::KeyDown(Word& key, TShiftState shift) {
    if (!FGrid) {
        TCustomMaskEdit::KeyDown(key, shift);
        return;
    }
    auto toGrid = [&] {
        FGrid->KeyDown(key, shift);
        key = 0;
    };
    const bool ctrl = shift.Contains(ssCtrl);
    const auto len = static_cast<Integer>(Text().size());
    // No selection, or the whole text selected: with "abc" fully selected and the caret at 0, Left
    // leaves the cell.
    auto wholeOrNone = [&] { return SelLength() == 0 || SelLength() == len; };
    auto atStart = [&] { return CaretPosition() == 0 && SelStart() == 0 && wholeOrNone(); };
    auto atEnd = [&] {
        return CaretPosition() == len && (SelLength() == 0 || SelStart() + SelLength() == len);
    };
    const bool always = FGrid->Options().Contains(qgAlwaysShowEditor);
    switch (key) {
    case VK_ESCAPE:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_UP:
    case VK_DOWN:
        toGrid();
        break;
    case VK_TAB:
        if (!shift.Contains(ssAlt)) toGrid();
        break;
    case VK_LEFT:
    case VK_HOME:
        // Left and Home move between cells only when the editor is always shown; otherwise they
        // stay inside the text.
        if (always && (ctrl || atStart())) toGrid();
        break;
    case VK_RIGHT:
    case VK_END:
        if (always && (ctrl || atEnd())) toGrid();
        break;
    case VK_INSERT:
        // Plain Insert goes to the grid; Shift+Insert, a paste, is swallowed when the cell cannot
        // change, and Ctrl+Insert stays with the editor.
        if (shift.Empty())
            toGrid();
        else if (shift == TShiftState{ssShift} && !FGrid->CanEditModify())
            key = 0;
        break;
    case VK_DELETE:
        if (ctrl)
            toGrid();
        else if (!FGrid->CanEditModify())
            key = 0;
        break;
    case VK_F2:
        // If the grid's handler leaves F2 as it is, the editor just drops its selection and stops
        // here; a key the handler changed it to goes on below.
        if (FGrid->OnKeyDown) FGrid->OnKeyDown(FGrid, key, shift);
        if (key == VK_F2) {
            Deselect();
            return;
        }
        break;
    default:
        break;
    }
    if (key == 0) return;
    // Keys the editor keeps reach the grid's OnKeyDown before the editor's own handling, which can
    // be cancelled by zeroing the key.
    if (FGrid->OnKeyDown) FGrid->OnKeyDown(FGrid, key, shift);
    if (key != 0) TCustomMaskEdit::KeyDown(key, shift);
}

void TMyInplaceEdit::KeyPress(WideChar& key) {
    if (!FGrid) {
        TCustomMaskEdit::KeyPress(key);
        return;
    }
    // The grid sees the character first; without qgAlwaysShowEditor it takes Enter, so Enter only
    // reaches the switch below when the editor is always shown.
    FGrid->KeyPress(key);
    const bool printable = key >= 0x20 && key != 0x7F;
    if (printable && !FGrid->CanEditAcceptKey(key)) {
        key = 0;
        MessageBeep();
    }
    switch (key) {
    case u'\t':
    // Tab and Escape were already sent to the grid as keys, so their characters never reach the
    // text.
    case 0x1B:
        key = 0;
        break;
    case u'\r': {
        const auto len = static_cast<Integer>(Text().size());
        // Enter flips between the whole text selected and the caret at its end.
        if (SelStart() == 0 && SelLength() == len)
            Deselect();
        else
            SelectAll();
        key = 0;
        break;
    }
    case u'\b':
    case 0x16: // Ctrl+V
    case 0x18: // Ctrl+X
        // Backspace, paste and cut are refused on a cell that cannot change; copy still passes.
        if (!FGrid->CanEditModify()) key = 0;
        break;
    default:
        if (printable && !FGrid->CanEditModify()) key = 0;
        break;
    }
    if (key != 0) TCustomMaskEdit::KeyPress(key);
}

void TMyInplaceEdit::KeyUp(Word& key, TShiftState shift) {
    if (FGrid)
        FGrid->KeyUp(key, shift);
    else
        TCustomMaskEdit::KeyUp(key, shift);
}

void TMyInplaceEdit::DblClick() {
    if (FGrid)
        FGrid->EditorDblClick();
    else
        TCustomMaskEdit::DblClick();
}

bool TMyInplaceEdit::DoMouseWheel(TShiftState shift, Integer wheelDelta, const TPoint& mousePos) {
    return FGrid ? FGrid->DoMouseWheel(shift, wheelDelta, mousePos)
                 : TCustomMaskEdit::DoMouseWheel(shift, wheelDelta, mousePos);
}

void TMyInplaceEdit::WndProc(TMessage& message) {
    if (message.Msg == WM_LBUTTONDOWN) {
        // The click that opened the editor landed on the grid; a quick second one here completes
        // the double click.
        if (FClickTime != 0 && GetMessageTime() - FClickTime < GetDoubleClickTime())
            message.Msg = WM_LBUTTONDBLCLK;
        // The time is cleared on every press, so a click time can complete at most one double
        // click.
        FClickTime = 0;
    }
    TCustomMaskEdit::WndProc(message);
}

} // namespace kv
