// The mouse: selecting with the button held, column sizing, row and column moving with the
// dotted XOR lines, scrolling by timer while the pointer is outside the shown cells, the
// cursor over sizing zones and the designer's hit test.

#include <algorithm>

#include "engine/kvQuarlex.h"
#include "grid/kvInternalGrid.h"

namespace kv {

namespace {
// Selecting and moving scroll every 60 ms while the pointer stays outside the shown cells.
constexpr WPARAM kScrollTimer = 1;
// kScrollTimer is the id that MouseDown starts for selecting and moving, that MouseUp and
// CancelMode kill, and that the WM_TIMER handler checks before it does anything.
constexpr Cardinal kScrollInterval = 60;
} // namespace

// Finds whether the point grabs a column border in the fixed rows at the top. On a hit it sets
// State to gsColSizing, Index to the column whose right border it is, SizingPos to the border
// measured from the leading edge and SizingOfs to the grab's distance from it, and returns true.
// Nothing here sets any other sizing state, so rows are never sized.
bool TCustomInternalGrid::CalcSizingState(Integer X, Integer Y, TGridState& State, Integer& Index,
                                          Integer& SizingPos, Integer& SizingOfs, TGridDrawInfo& FixedInfo) {
    // Reset first so that a miss leaves gsNormal and -1. MouseDown passes FGridState straight in
    // and goes on to the cell under the pointer only while it is still gsNormal. SizingPos and
    // SizingOfs keep their old values on a miss.
    State = TGridState::gsNormal;
    Index = -1;
    TQuarlexGridOptions effective = FOptions;
    if (ComponentState().Contains(TComponentStateItem::csDesigning)) effective += FDesignOptions;
    // No sizing without the option, at the very left edge (X of 0 or less), or below the column
    // header band.
    if (!effective.Contains(qgColSizing) || X <= 0 || Y >= FixedInfo.Vert.FixedBoundary) return false;
    const TGridAxisDrawInfo& axis = FixedInfo.Horz;
    // In right-to-left reading the columns run from the right edge, so the point is mirrored and
    // every border below is compared in that mirrored coordinate.
    const Integer pos = UseRightToLeftReading() ? ClientWidth() - X : X;
    const Integer lw = axis.EffectiveLineWidth;
    // A border is easy to hit even with thin lines: the zone is at least 7 pixels wide.
    const Integer range = std::max<Integer>(lw, 7);
    // Centres the zone on the border when lines are thin. With a 1-pixel line, range is 7 and back
    // is 3, so a border at 100 takes pointers from 97 to 104. With a 9-pixel line the zone is just
    // the line, 100 to 109.
    const Integer back = lw < 7 ? (7 - lw) / 2 : 0;
    auto hit = [&](Integer border, Integer cell) {
        if (pos < border - back || pos > border - back + range) return false;
        State = TGridState::gsColSizing;
        SizingPos = border;
        // The offset keeps the grab point. A border at 100 grabbed at 98 gives 2, and MouseMove
        // later puts the line at the pointer plus 2, so it does not jump to the pointer.
        SizingOfs = border - pos;
        Index = cell;
        return true;
    };
    // Fixed columns lie from pixel 0. Each border sits right after a cell's extent, and the line
    // width is skipped before the next cell.
    Integer line = 0;
    for (Integer i = 0; i < axis.FixedCellCount; ++i) {
        line += axis.GetExtent(i);
        if (hit(line, i)) return true;
        line += lw;
    }
    line = axis.FixedBoundary;
    // Scrolled columns start at the fixed boundary from the first shown one. A border past
    // GridBoundary belongs to a column that is not wholly shown, and it ends the search.
    for (Integer i = axis.FirstGridCell; i < axis.GridCellCount; ++i) {
        line += axis.GetExtent(i);
        if (line > axis.GridBoundary) break;
        if (hit(line, i)) return true;
        line += lw;
    }
    // A column cut off at the client edge is sized at that edge.
    if (axis.GridBoundary == axis.GridExtent && pos >= axis.GridExtent - back && pos <= axis.GridExtent &&
        axis.LastFullVisibleCell + 1 < axis.GridCellCount) {
        // Only the pixels just before the client edge count, and the column sized is the one right
        // after the last fully shown one.
        State = TGridState::gsColSizing;
        SizingPos = axis.GridExtent;
        SizingOfs = axis.GridExtent - pos;
        Index = axis.LastFullVisibleCell + 1;
        return true;
    }
    return false;
}

// Asks CalcSizingState with fresh draw information and local outputs, so the grid's own state and
// sizing fields are left alone. The cursor and designer hit tests use it.
bool TCustomInternalGrid::InSizingZone(Integer X, Integer Y) {
    TGridDrawInfo info;
    CalcDrawInfo(info);
    TGridState state;
    Integer index, pos, ofs;
    return CalcSizingState(X, Y, state, index, pos, ofs, info) && state == TGridState::gsColSizing;
}

// ---------------------------------------------------------------- The XOR lines
namespace {
// Draws with a dotted XOR pen and puts the canvas pen back afterwards.
class TXorPen {
public:
    // Keeps the canvas's pen data at construction and puts it back in the destructor, so a return
    // or exception in between still leaves the pen as it was.
    TXorPen(TCanvas& canvas, Integer width) : FCanvas(canvas), FOld(canvas.Pen()->Data()) {
        TPenData pen;
        pen.Style = TPenStyle::psDot;
        pen.Mode = TPenMode::pmXor;
        pen.Width = width;
        // XOR with white inverts what lies below, so the line shows on any background.
        pen.Color = clWhite;
        canvas.Pen()->SetData(pen);
    }
    ~TXorPen() { FCanvas.Pen()->SetData(FOld); }

private:
    TCanvas& FCanvas;
    TPenData FOld;
};
} // namespace

// Because the pen is XOR, drawing the same line twice erases it. MouseMove draws at the old
// position, moves FSizingPos and draws again. MouseUp and CancelMode draw once more to take the
// line away. Each call must therefore come while the state is still gsColSizing.
void TCustomInternalGrid::DrawSizingLine(const TGridDrawInfo& DrawInfo) {
    if (FGridState != TGridState::gsColSizing || !HandleAllocated()) return;
    TXorPen pen(*Canvas(), 1);
    // FSizingPos is measured from the leading edge; in right-to-left reading it is turned back
    // into a client x.
    const Integer x = UseRightToLeftReading() ? ClientWidth() - FSizingPos : FSizingPos;
    Canvas()->MoveTo(x, 0);
    Canvas()->LineTo(x, DrawInfo.Vert.GridBoundary);
}

// Draws a 5-pixel XOR line at the edge where the dragged row or column would land; drawn again at
// the same place, it erases that line. Callers erase before changing FMovePos and draw after. The
// state must still be a moving one, or nothing is drawn.
void TCustomInternalGrid::DrawMove() {
    if (!HandleAllocated()) return;
    if (FGridState != TGridState::gsRowMoving && FGridState != TGridState::gsColMoving) return;
    TXorPen pen(*Canvas(), 5);
    if (FGridState == TGridState::gsRowMoving) {
        const TRect r = CellRect(0, FMovePos);
        // Moving forward, the item lands after the target, so the line goes on its far edge.
        // Dragging row 3 onto row 5 marks the bottom of row 5; dragging row 5 onto row 3 marks the
        // top of row 3.
        const Integer y = FMoveIndex < FMovePos ? r.Bottom : r.Top;
        Canvas()->MoveTo(0, y);
        Canvas()->LineTo(ClientWidth(), y);
    } else {
        const TRect r = CellRect(FMovePos, 0);
        bool atRight = FMoveIndex < FMovePos;
        // In right-to-left reading the next column lies to the left, so the side is swapped.
        if (UseRightToLeftReading()) atRight = !atRight;
        const Integer x = atRight ? r.Right : r.Left;
        Canvas()->MoveTo(x, 0);
        Canvas()->LineTo(x, ClientHeight());
    }
}

// ---------------------------------------------------------------- Mouse down, move, up
void TCustomInternalGrid::MouseDown(TMouseButton button, TShiftState shift, Integer X, Integer Y) {
    if (OnInternalMouseDown) OnInternalMouseDown(Owner(), button, shift, X, Y);
    HideEdit();
    // Outside the designer the grid takes the focus first. If the focus does not end up here, the
    // capture is released and the press is ignored.
    if (!ComponentState().Contains(TComponentStateItem::csDesigning) &&
        (CanFocus() || !GetParentForm(this))) {
        SetFocus();
        if (!IsActiveControl()) {
            SetMouseCapture(false);
            return;
        }
    }
    // A double click only calls DblClick and starts no state, so no timer or line is left behind.
    if (button == mbLeft && shift.Contains(ssDouble)) {
        DblClick();
    } else if (button == mbLeft) {
        TGridDrawInfo info;
        CalcDrawInfo(info);
        // Writes straight into the grid's state. On a border hit the state is gsColSizing, the
        // first sizing line is drawn, and the cell under the pointer is not looked at.
        CalcSizingState(X, Y, FGridState, FSizingIndex, FSizingPos, FSizingOfs, info);
        if (FGridState != TGridState::gsNormal) {
            DrawSizingLine(info);
            return;
        }
        const TGridCoord cell = CalcCoordFromPoint(X, Y, info);
        // Only a scrollable cell selects. With editing, a press on the current cell opens the
        // editor and a press elsewhere moves there. Without editing the press starts a selection
        // that the timer scrolls, and Shift extends it from the current cell by moving the anchor.
        if (cell.X >= FFixedCols && cell.Y >= FFixedRows) {
            if (FOptions.Contains(qgEditing)) {
                if (cell == FCurrent) {
                    ShowEditor();
                } else {
                    MoveCurrent(cell.X, cell.Y, true, true);
                    UpdateEdit();
                }
                Click();
            } else {
                FGridState = TGridState::gsSelecting;
                SetTimer(kScrollTimer, kScrollInterval);
                if (shift.Contains(ssShift))
                    MoveAnchor(cell);
                else
                    MoveCurrent(cell.X, cell.Y, true, true);
            }
        } else if (cell.X >= 0 && cell.Y >= 0) {
            const TPoint pt(X, Y);
            // A press on a row header (a fixed column of a scrollable row) may start moving that
            // row; a press on a column header may start moving that column. The Begin hook can
            // refuse, and then the state stays normal.
            if (FOptions.Contains(qgRowMoving) && cell.X < FFixedCols && cell.Y >= FFixedRows) {
                FMoveIndex = FMovePos = cell.Y;
                if (BeginRowDrag(FMoveIndex, FMovePos, pt)) {
                    FGridState = TGridState::gsRowMoving;
                    // Pending paints are done before the XOR line goes out, so no repaint covers
                    // the fresh line and turns the next XOR draw, meant to erase it, into a new
                    // line.
                    Update();
                    DrawMove();
                    SetTimer(kScrollTimer, kScrollInterval);
                }
            } else if (FOptions.Contains(qgColMoving) && cell.Y < FFixedRows && cell.X >= FFixedCols) {
                FMoveIndex = FMovePos = cell.X;
                if (BeginColumnDrag(FMoveIndex, FMovePos, pt)) {
                    FGridState = TGridState::gsColMoving;
                    Update();
                    DrawMove();
                    SetTimer(kScrollTimer, kScrollInterval);
                }
            }
        }
        // Taken after the click may have opened the editor, so that a quick second click in
        // it is a double click.
        if (FInplaceEdit) FInplaceEdit->SetClickTime(GetMessageTime());
    }
    // If the inherited handler throws, the move line is erased before the exception goes on.
    // DrawMove does nothing outside the moving states.
    try {
        TCustomControl::MouseDown(button, shift, X, Y);
    } catch (...) {
        DrawMove();
        throw;
    }
}

// During sizing the XOR line follows the pointer. During selecting and moving, the cell under the
// pointer drives the anchor or the move target. In other states the move is only passed on.
void TCustomInternalGrid::MouseMove(TShiftState shift, Integer X, Integer Y) {
    if (OnInternalMouseMove) OnInternalMouseMove(Owner(), shift, X, Y);
    TGridDrawInfo info;
    CalcDrawInfo(info);
    switch (FGridState) {
    case TGridState::gsColSizing:
        DrawSizingLine(info);
        // The pointer in reading direction plus the grab offset: a pointer at 150 with an offset
        // of 2 puts the line at 152.
        FSizingPos = (UseRightToLeftReading() ? ClientWidth() - X : X) + FSizingOfs;
        DrawSizingLine(info);
        break;
    case TGridState::gsSelecting:
    case TGridState::gsRowMoving:
    case TGridState::gsColMoving: {
        const TGridCoord cell = CalcCoordFromPoint(X, Y, info);
        // Only scrollable cells up to one past the last fully shown one on each axis count; beyond
        // that, the timer takes over and scrolls.
        if (cell.X >= FFixedCols && cell.Y >= FFixedRows && cell.X <= info.Horz.LastFullVisibleCell + 1 &&
            cell.Y <= info.Vert.LastFullVisibleCell + 1) {
            const TPoint pt(X, Y);
            if (FGridState == TGridState::gsSelecting) {
                // The anchor moves only when the cell changed, so motion inside one cell does not
                // redo the selection.
                if (!(cell == FAnchor)) MoveAnchor(cell);
            } else if (FGridState == TGridState::gsRowMoving) {
                MoveAndScroll(Y, cell.Y, info, info.Vert, SB_VERT, pt);
            } else {
                const Integer x = UseRightToLeftReading() ? ClientWidth() - X : X;
                MoveAndScroll(x, cell.X, info, info.Horz, SB_HORZ, pt);
            }
        }
        break;
    }
    default:
        break;
    }
    TCustomControl::MouseMove(shift, X, Y);
}

// Moves the row or column drop target to CellHit along Axis, scrolling one line when the pointer
// is past the shown scrollable cells. Mouse is the pointer's coordinate on that axis, mirrored for
// right-to-left columns. The drag hooks decide whether the target may change.
void TCustomInternalGrid::MoveAndScroll(Integer Mouse, Integer CellHit, TGridDrawInfo& DrawInfo,
                                        TGridAxisDrawInfo& Axis, Integer ScrollBar, const TPoint& MousePt) {
    if (CellHit == FMovePos) return;
    // Nothing to do when the target is already the first scrollable cell and the pointer is over
    // the fixed cells. The same holds when the target is already the last cell and the pointer is
    // past the grid.
    if (FMovePos == Axis.FixedCellCount && Mouse < Axis.FixedBoundary) return;
    if (FMovePos == Axis.GridCellCount - 1 && Mouse > Axis.GridBoundary) return;
    // The line is erased here; every path below reaches the final DrawMove, which redraws it.
    DrawMove();
    if (Mouse < Axis.FixedBoundary) {
        if (FMovePos > Axis.FixedCellCount) {
            ModifyScrollBar(ScrollBar, SB_LINEUP, 0, false);
            Update();
            // Axis refers into DrawInfo, since callers pass info.Vert or info.Horz. Recalculating
            // after the scroll therefore makes the FirstGridCell and LastFullVisibleCell read
            // below the new ones.
            CalcDrawInfo(DrawInfo);
        }
        CellHit = Axis.FirstGridCell;
    } else if (Mouse >= Axis.FullVisBoundary) {
        // Scrolls only once the target has reached the last fully shown cell and more cells
        // follow.
        if (FMovePos == Axis.LastFullVisibleCell && FMovePos < Axis.GridCellCount - 1) {
            ModifyScrollBar(ScrollBar, SB_LINEDOWN, 0, false);
            Update();
            CalcDrawInfo(DrawInfo);
        }
        CellHit = Axis.LastFullVisibleCell;
    } else if (CellHit < 0) {
        // A pointer off every cell keeps the current target.
        CellHit = FMovePos;
    }
    const bool agreed = FGridState == TGridState::gsColMoving ? CheckColumnDrag(FMoveIndex, CellHit, MousePt)
                                                              : CheckRowDrag(FMoveIndex, CellHit, MousePt);
    if (agreed) FMovePos = CellHit;
    // Redrawn even when the hook refused, since the line was erased above.
    DrawMove();
}

void TCustomInternalGrid::MouseUp(TMouseButton button, TShiftState shift, Integer X, Integer Y) {
    if (OnInternalMouseUp) OnInternalMouseUp(Owner(), button, shift, X, Y);
    // The guard's destructor sets gsNormal as MouseUp leaves. This happens after the inherited
    // MouseUp, and also when either call throws.
    struct TNormal {
        TGridState& state;
        ~TNormal() { state = TGridState::gsNormal; }
    } normal{FGridState};
    DoMouseUpWork(button, shift, X, Y);
    TCustomControl::MouseUp(button, shift, X, Y);
}

void TCustomInternalGrid::DoMouseUpWork(TMouseButton button, TShiftState shift, Integer X, Integer Y) {
    TGridDrawInfo info;
    CalcDrawInfo(info);
    const TPoint pt(X, Y);
    switch (FGridState) {
    case TGridState::gsSelecting:
        // A last move takes the selection to where the button was released before the timer stops.
        MouseMove(shift, X, Y);
        KillTimer(kScrollTimer);
        UpdateEdit();
        Click();
        break;
    case TGridState::gsColSizing: {
        DrawSizingLine(info);
        // The new width runs from the column's start to the line: a column starting at 120 with
        // the line at 185 becomes 65 pixels wide.
        const Integer start = LinePos(info.Horz, CacheFor(info, true), FSizingIndex);
        const Integer width = FSizingPos - start;
        // A border dragged onto its column's start would hide the column: the drag is dropped.
        if (width > 1) {
            SetColWidths(FSizingIndex, width);
            DesignModified();
        }
        break;
    }
    case TGridState::gsRowMoving:
    case TGridState::gsColMoving: {
        DrawMove();
        KillTimer(kScrollTimer);
        const bool rows = FGridState == TGridState::gsRowMoving;
        const bool agreed =
            rows ? EndRowDrag(FMoveIndex, FMovePos, pt) : EndColumnDrag(FMoveIndex, FMovePos, pt);
        // Nothing moves when the hook refuses or the item is dropped where it was.
        if (agreed && FMoveIndex != FMovePos) {
            // Leaves the moving state first, so that the move repaints without the line.
            FGridState = TGridState::gsNormal;
            if (rows)
                MoveRow(FMoveIndex, FMovePos);
            else
                MoveColumn(FMoveIndex, FMovePos);
            DesignModified();
        }
        UpdateEdit();
        break;
    }
    default:
        UpdateEdit();
        break;
    }
}

// The designer is told of a change only at design time and not while the component loads.
void TCustomInternalGrid::DesignModified() {
    if (ComponentState().Contains(TComponentStateItem::csDesigning) &&
        !ComponentState().Contains(TComponentStateItem::csLoading))
        UpdateDesigner(this);
}

// Ends any state the mouse started: the timer stops and the XOR line is erased. The erasing draws
// need the state unchanged, so the guard resets it only when the method returns.
void TCustomInternalGrid::CancelMode() {
    struct TNormal {
        TGridState& state;
        ~TNormal() { state = TGridState::gsNormal; }
    } normal{FGridState};
    switch (FGridState) {
    case TGridState::gsSelecting:
        KillTimer(kScrollTimer);
        break;
    case TGridState::gsColSizing: {
        TGridDrawInfo info;
        CalcDrawInfo(info);
        DrawSizingLine(info);
        break;
    }
    case TGridState::gsRowMoving:
    case TGridState::gsColMoving:
        DrawMove();
        KillTimer(kScrollTimer);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- Messages
void TCustomInternalGrid::InstallGridHandlers() {
    SetMessageHandler(WM_TIMER, [this](TMessage& m) {
        // Acts only on the scroll timer, and only while selecting or moving; in any other state a
        // tick does nothing.
        if (m.WParam != kScrollTimer) return;
        if (FGridState != TGridState::gsSelecting && FGridState != TGridState::gsRowMoving &&
            FGridState != TGridState::gsColMoving)
            return;
        // The timer carries no point, so the current cursor position is read.
        const TPoint pt = ScreenToClient(Mouse()->CursorPos());
        TGridDrawInfo info;
        CalcDrawInfo(info);
        const Integer x = UseRightToLeftReading() ? ClientWidth() - pt.X : pt.X;
        if (FGridState == TGridState::gsSelecting) {
            TGridScrollDirections dirs;
            // Left and right exclude each other, as do up and down, but one of each can be set
            // together, which scrolls diagonally.
            if (x < info.Horz.FixedBoundary)
                dirs += TGridScrollDirection::sdLeft;
            else if (x > info.Horz.FullVisBoundary)
                dirs += TGridScrollDirection::sdRight;
            if (pt.Y < info.Vert.FixedBoundary)
                dirs += TGridScrollDirection::sdUp;
            else if (pt.Y > info.Vert.FullVisBoundary)
                dirs += TGridScrollDirection::sdDown;
            if (!dirs.Empty()) TimedScroll(dirs);
        } else {
            // Moving goes through MoveAndScroll without MouseMove's range check, so a pointer held
            // past the cells keeps scrolling one line per tick.
            const TGridCoord cell = CalcCoordFromPoint(pt.X, pt.Y, info);
            if (FGridState == TGridState::gsRowMoving)
                MoveAndScroll(pt.Y, cell.Y, info, info.Vert, SB_VERT, pt);
            else
                MoveAndScroll(x, cell.X, info, info.Horz, SB_HORZ, pt);
        }
    });
    // Cancels the editor's own mode first, then the grid's state.
    auto cancel = [this](TMessage&) {
        if (FInplaceEdit) FInplaceEdit->Perform(WM_CANCELMODE);
        CancelMode();
    };
    // The handler returned for WM_CANCELMODE is kept and called after the grid's own cancel. The
    // other messages below that keep a THandler are chained the same way.
    THandler cancelPress = SetMessageHandler(WM_CANCELMODE, nullptr);
    SetMessageHandler(WM_CANCELMODE, [cancel, cancelPress](TMessage& m) {
        cancel(m);
        if (cancelPress) cancelPress(m);
    });
    SetMessageHandler(CM_CANCELMODE, [this, cancel](TMessage& m) {
        // Another control took the mouse: only that ends a state of this grid.
        if (reinterpret_cast<TControl*>(m.LParam) != this) cancel(m);
    });
    THandler hitTest = SetMessageHandler(WM_NCHITTEST, nullptr);
    // The hit point is kept in client coordinates for the following WM_SETCURSOR, which has no
    // point of its own.
    SetMessageHandler(WM_NCHITTEST, [this, hitTest](TMessage& m) {
        if (hitTest) hitTest(m);
        FHitTest = ScreenToClient(LParamToPoint(m.LParam));
    });
    THandler setCursor = SetMessageHandler(WM_SETCURSOR, nullptr);
    SetMessageHandler(WM_SETCURSOR, [this, setCursor](TMessage& m) {
        // The split cursor shows while sizing, or over a sizing zone while idle. Setting Result to
        // 1 ends the message there.
        if (FGridState == TGridState::gsColSizing ||
            (FGridState == TGridState::gsNormal && InSizingZone(FHitTest.X, FHitTest.Y))) {
            SetCursorShape(crHSplit);
            m.Result = 1;
            return;
        }
        if (setCursor) setCursor(m);
    });
    // The form designer asks whether a point is the grid's own: a sizing zone is, so columns can
    // be sized at design time.
    SetMessageHandler(CM_DESIGNHITTEST, [this](TMessage& m) {
        const TPoint p = LParamToPoint(m.LParam);
        m.Result = InSizingZone(p.X, p.Y) ? 1 : 0;
    });
    SetMessageHandler(WM_HSCROLL, [this](TMessage& m) {
        TWMScroll s(m);
        ModifyScrollBar(SB_HORZ, s.ScrollCode(), s.Pos(), true);
    });
    SetMessageHandler(WM_VSCROLL, [this](TMessage& m) {
        TWMScroll s(m);
        ModifyScrollBar(SB_VERT, s.ScrollCode(), s.Pos(), true);
    });
    THandler size = SetMessageHandler(WM_SIZE, nullptr);
    // In right-to-left reading, positions are measured from the right edge, so a width change
    // moves every cell and the whole client is repainted.
    SetMessageHandler(WM_SIZE, [this, size](TMessage& m) {
        if (size) size(m);
        UpdateScrollRange();
        if (UseRightToLeftReading()) Invalidate();
    });
    THandler showing = SetMessageHandler(CM_SHOWINGCHANGED, nullptr);
    SetMessageHandler(CM_SHOWINGCHANGED, [this, showing](TMessage& m) {
        if (showing) showing(m);
        UpdateScrollRange();
    });
    THandler font = SetMessageHandler(CM_FONTCHANGED, nullptr);
    SetMessageHandler(CM_FONTCHANGED, [this, font](TMessage& m) {
        if (font) font(m);
        if (FInplaceEdit) FInplaceEdit->SetFont(Font());
    });
    SetMessageHandler(WM_GETDLGCODE, [this](TMessage& m) {
        // Arrow keys always reach the grid; typed characters, and Enter, only when cells can be
        // edited.
        m.Result = DLGC_WANTARROWS;
        if (FOptions.Contains(qgEditing)) m.Result |= DLGC_WANTCHARS;
    });
    SetMessageHandler(CM_WANTSPECIALKEY, [this](TMessage& m) {
        m.Result = FOptions.Contains(qgEditing) && m.WParam == VK_RETURN ? 1 : 0;
    });
    THandler character = SetMessageHandler(WM_CHAR, nullptr);
    SetMessageHandler(WM_CHAR, [this, character](TMessage& m) {
        const WideChar ch = static_cast<WideChar>(m.WParam);
        // With editing, printable characters and Backspace open the editor with that character and
        // are not passed on. Other characters go to the chained handler.
        if (FOptions.Contains(qgEditing) && (ch == VK_BACK || ch >= 0x20)) {
            ShowEditorChar(ch);
            m.WParam = 0;
        } else if (character) {
            character(m);
        }
    });
    SetMessageHandler(WM_SETFOCUS, [this](TMessage& m) {
        const auto* from = reinterpret_cast<TWinControl*>(m.WParam);
        // The selection is repainted, since cell drawing depends on whether the grid is the active
        // control.
        InvalidateGridRect(Selection());
        // The editor is refreshed unless the focus came back from the editor itself.
        if (!FInplaceEdit || from != FInplaceEdit.get()) UpdateEdit();
    });
    SetMessageHandler(WM_KILLFOCUS, [this](TMessage& m) {
        const auto* to = reinterpret_cast<TWinControl*>(m.WParam);
        InvalidateGridRect(Selection());
        // Losing the focus to the editor keeps it; losing it to anything else hides it.
        if (!FInplaceEdit || to != FInplaceEdit.get()) HideEdit();
    });
}

} // namespace kv
