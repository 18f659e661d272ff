// TControl: messages, geometry, appearance, mouse handling, capture and deferred freeing.

#include <algorithm>

#include "platform/ui/ControlsPrivate.h"
#include "platform/ui/DragDrop.h"

namespace plat {

using detail::Globals;

namespace detail {
// Allocated once and never deleted, so controls destroyed during static teardown can still reach
// the capture, the dispatch depth and the free queue.
TControlGlobals& Globals() {
    static TControlGlobals* globals = new TControlGlobals;
    return *globals;
}
} // namespace detail

// ---------------------------------------------------------------- Dispatch guard and freeing
TControlDispatchGuard::TControlDispatchGuard(TControl* control) : FControl(control) {
    // The control's own depth is what SubtreeBusy reads. The global depth tells when the outermost
    // dispatch anywhere has ended.
    ++FControl->FDispatchDepth;
    ++Globals().DispatchDepth;
}

TControlDispatchGuard::~TControlDispatchGuard() {
    --FControl->FDispatchDepth;
    // Only the last guard to unwind flushes the queue. A control freed by its own handler is
    // deleted here, after that handler has returned.
    if (--Globals().DispatchDepth == 0 && !Globals().PendingFrees.empty()) FlushPendingFrees();
}

// True while this control or any descendant is inside a dispatch. Deleting then would destroy an
// object whose handler is still running.
bool TControl::SubtreeBusy() const {
    if (FDispatchDepth > 0) return true;
    if (auto* w = dynamic_cast<const TWinControl*>(this))
        for (TControl* c : w->FControls)
            if (c->SubtreeBusy()) return true;
    return false;
}

// A second Free on a queued control returns at once, so Free queues a control at most once.
void TControl::Free() {
    if (FFreePending) return;
    if (!SubtreeBusy()) {
        BeforeDestruction();
        delete this;
        return;
    }
    FFreePending = true;
    // Capture held by the control or by one of its children is dropped, so the global capture
    // never names a control that has left the tree.
    if (GetCaptureControl() && (GetCaptureControl() == this ||
                                (dynamic_cast<TWinControl*>(this) &&
                                 static_cast<TWinControl*>(this)->ContainsControl(GetCaptureControl()))))
        ReleaseCapture();
    // Detached at once, so it leaves its parent's list and its owner's list while it waits.
    SetParent(nullptr);
    if (Owner()) Owner()->RemoveComponent(this);
    Globals().PendingFrees.push_back(this);
}

// The Flushing flag stops a destructor that frees or dispatches from starting a nested flush. Busy
// entries stay queued until the depth next returns to zero.
void FlushPendingFrees() {
    auto& g = Globals();
    if (g.Flushing) return;
    g.Flushing = true;
    bool progress = true;
    while (progress) {
        progress = false;
        for (size_t i = 0; i < g.PendingFrees.size(); ++i) {
            TControl* c = g.PendingFrees[i];
            if (c->SubtreeBusy()) continue;
            // The entry is erased before the delete, so the destructor's own removal finds
            // nothing. The scan then restarts, because the delete may have changed the vector.
            // With queue [A, B] and A busy: skip A, delete B, restart; the next pass skips A and
            // ends with A still queued.
            g.PendingFrees.erase(g.PendingFrees.begin() + static_cast<std::ptrdiff_t>(i));
            c->BeforeDestruction();
            delete c;
            progress = true;
            break;
        }
    }
    g.Flushing = false;
}

// Runs call with the control marked busy, so a Free inside it is deferred. A null control runs it
// unguarded. On an exception the guard unwinds first, which may flush the queue, and the handler
// then receives it instead of the caller.
void GuardedCall(TControl* control, const std::function<void()>& call) {
    try {
        if (control) {
            TControlDispatchGuard guard(control);
            call();
        } else {
            call();
        }
    } catch (...) {
        Application()->HandleException(std::current_exception());
    }
}

void SetInputFilter(TInputFilter filter) {
    Globals().InputFilter = std::move(filter);
}

// ---------------------------------------------------------------- Size constraints
void TSizeConstraints::Assign(const TPersistent* source) {
    // Assigning to itself changes nothing and fires no OnChange.
    if (source == this) return;
    // All four limits are copied past the setters, so no min/max adjustment runs and Changed fires
    // once.
    if (auto* c = dynamic_cast<const TSizeConstraints*>(source)) {
        FMinWidth = c->FMinWidth;
        FMinHeight = c->FMinHeight;
        FMaxWidth = c->FMaxWidth;
        FMaxHeight = c->FMaxHeight;
        Changed();
        return;
    }
    TPersistent::Assign(source);
}

void TSizeConstraints::Changed() {
    if (OnChange) OnChange(this);
}

// A new maximum below the minimum pulls the minimum down with it, and the other way round.
void TSizeConstraints::SetMinWidth(Integer v) {
    // A maximum of 0 means none. With max 0, min 50 leaves max at 0; with max 40, min 50 raises
    // max to 50.
    if (v == FMinWidth) return;
    FMinWidth = v;
    if (FMaxWidth > 0 && FMinWidth > FMaxWidth) FMaxWidth = FMinWidth;
    Changed();
}
void TSizeConstraints::SetMinHeight(Integer v) {
    if (v == FMinHeight) return;
    FMinHeight = v;
    if (FMaxHeight > 0 && FMinHeight > FMaxHeight) FMaxHeight = FMinHeight;
    Changed();
}
void TSizeConstraints::SetMaxWidth(Integer v) {
    if (v == FMaxWidth) return;
    // Max 0 removes the limit and leaves the minimum alone. With min 50, max 30 lowers min to 30.
    FMaxWidth = v;
    if (v > 0 && FMinWidth > v) FMinWidth = v;
    Changed();
}
void TSizeConstraints::SetMaxHeight(Integer v) {
    if (v == FMaxHeight) return;
    FMaxHeight = v;
    if (v > 0 && FMinHeight > v) FMinHeight = v;
    Changed();
}

// ---------------------------------------------------------------- TControl
TControl::TControl(TComponent* owner)
    : TComponent(owner), FConstraints(std::make_unique<TSizeConstraints>(this)),
      FFont(std::make_unique<TFont>()) {
    // The press, click and double-click handlers below read these default style flags.
    FControlStyle = {csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
    // A change made to the font ends in FontChanged, which stops the font following the parent. A
    // change to the constraints re-applies the current bounds.
    FFont->OnChange = [this](TObject* s) { FontChanged(s); };
    FConstraints->OnChange = [this](TObject*) { AdjustSize(); };
    InstallControlHandlers();
}

TControl::~TControl() {
    // Pointers to this control are cleared: mouse control, capture, the popup menu's link, the
    // parent's list and the free queue. Removing the control from the queue covers one deleted
    // directly while it was waiting.
    Destroying();
    auto& g = Globals();
    if (g.MouseControl == this) g.MouseControl = nullptr;
    if (g.Capture == this) ReleaseCapture();
    if (FPopupMenu) ForgetPopupMenu();
    if (FParent) FParent->RemoveControl(this);
    auto& pending = g.PendingFrees;
    pending.erase(std::remove(pending.begin(), pending.end(), this), pending.end());
}

// The guard makes a Free issued by a handler wait until this dispatch ends. A set WindowProc
// replaces WndProc entirely.
LRESULT TControl::Perform(Cardinal msg, WPARAM wParam, LPARAM lParam) {
    TMessage m;
    m.Msg = msg;
    m.WParam = wParam;
    m.LParam = lParam;
    TControlDispatchGuard guard(this);
    if (WindowProc)
        WindowProc(m);
    else
        WndProc(m);
    return m.Result;
}

void TControl::Dispatch(TMessage& message) {
    TControlDispatchGuard guard(this);
    if (WindowProc)
        WindowProc(message);
    else
        WndProc(message);
}

void TControl::WndProc(TMessage& m) {
    // Mouse messages are adjusted before the handler lookup. The remapping relies on each
    // double-click code sitting the same distance above its button-down code.
    if (m.Msg >= WM_MOUSEFIRST && m.Msg <= WM_MOUSELAST) {
        // Without csDoubleClicks a second click is an ordinary click, as for a window class
        // without double clicks.
        if (!FControlStyle.Contains(csDoubleClicks) &&
            (m.Msg == WM_LBUTTONDBLCLK || m.Msg == WM_RBUTTONDBLCLK || m.Msg == WM_MBUTTONDBLCLK))
            m.Msg -= WM_LBUTTONDBLCLK - WM_LBUTTONDOWN;
        // When BeginAutoDrag starts a drag, the press is consumed: no handler runs, csLButtonDown
        // is not set and no click can follow.
        if ((m.Msg == WM_LBUTTONDOWN || m.Msg == WM_LBUTTONDBLCLK) && FDragMode == TDragMode::dmAutomatic &&
            !ComponentState().Contains(TComponentStateItem::csDesigning) && !Dragging() && BeginAutoDrag())
            return;
        // csLButtonDown follows the press whatever the handlers do. WM_CANCELMODE also clears it.
        if (m.Msg == WM_LBUTTONDOWN || m.Msg == WM_LBUTTONDBLCLK)
            FControlState += csLButtonDown;
        else if (m.Msg == WM_LBUTTONUP)
            FControlState -= csLButtonDown;
    }
    TMessageReceiver::Dispatch(m);
}

// TControl itself does nothing with a message that has no handler.
void TControl::DefaultHandler(TMessage& message) {}

void TControl::InstallControlHandlers() {
    // Order for each press: cancel mode goes to the root's active control, then capture is taken,
    // then click state and DblClick, then MouseDown with ssDouble on a double click.
    auto down = [this](TMouseButton button, bool dbl) {
        return [this, button, dbl](TMessage& m) {
            SendCancelMode(this);
            if (FControlStyle.Contains(csCaptureMouse)) SetMouseCapture(true);
            // Only a single left press arms csClicked, so the release of a double click gives no
            // second Click.
            if (button == mbLeft && !dbl && FControlStyle.Contains(csClickEvents)) FControlState += csClicked;
            if (dbl && button == mbLeft && FControlStyle.Contains(csClickEvents)) DblClick();
            TShiftState extra;
            if (dbl) extra += ssDouble;
            DoMouseDown(m, button, extra);
        };
    };
    SetMessageHandler(WM_LBUTTONDOWN, down(mbLeft, false));
    SetMessageHandler(WM_LBUTTONDBLCLK, down(mbLeft, true));
    SetMessageHandler(WM_RBUTTONDOWN, down(mbRight, false));
    SetMessageHandler(WM_RBUTTONDBLCLK, down(mbRight, true));
    SetMessageHandler(WM_MBUTTONDOWN, down(mbMiddle, false));
    SetMessageHandler(WM_MBUTTONDBLCLK, down(mbMiddle, true));
    // Capture is released before any event runs. Click needs the release inside ClientRect: on a
    // 100 x 20 control, a press at (5, 5) released at (-3, 10) gives MouseUp but no Click.
    SetMessageHandler(WM_LBUTTONUP, [this](TMessage& m) {
        if (FControlStyle.Contains(csCaptureMouse)) SetMouseCapture(false);
        if (FControlState.Contains(csClicked)) {
            FControlState -= csClicked;
            if (ClientRect().Contains(LParamToPoint(m.LParam))) Click();
        }
        DoMouseUp(m, mbLeft);
    });
    SetMessageHandler(WM_RBUTTONUP, [this](TMessage& m) {
        if (FControlStyle.Contains(csCaptureMouse)) SetMouseCapture(false);
        DoMouseUp(m, mbRight);
        // The context menu follows the right button's release, at the screen position of the click.
        Perform(WM_CONTEXTMENU, 0, PointToLParam(ClientToScreen(LParamToPoint(m.LParam))));
    });
    SetMessageHandler(WM_MBUTTONUP, [this](TMessage& m) {
        if (FControlStyle.Contains(csCaptureMouse)) SetMouseCapture(false);
        DoMouseUp(m, mbMiddle);
    });
    // The press ends without its release (a pop-up or a modal window took the pointer): no click
    // may follow from it.
    SetMessageHandler(WM_CANCELMODE, [this](TMessage&) {
        FControlState -= csLButtonDown;
        FControlState -= csClicked;
        if (MouseCapture()) SetMouseCapture(false);
    });
    SetMessageHandler(WM_MOUSEMOVE, [this](TMessage& m) {
        // LoSmallInt and HiSmallInt read signed halves, so while the mouse is captured, positions
        // left of or above the control arrive negative.
        if (!FControlStyle.Contains(csNoStdEvents))
            MouseMove(KeysToShiftState(m.WParam), LoSmallInt(m.LParam), HiSmallInt(m.LParam));
    });
    // The wheel is turned into CM_MOUSEWHEEL, which is the message passed up to parents.
    SetMessageHandler(WM_MOUSEWHEEL,
                      [this](TMessage& m) { m.Result = Perform(CM_MOUSEWHEEL, m.WParam, m.LParam); });
    // An unhandled wheel climbs the parent chain with unchanged parameters. The topmost control
    // without a handler returns 0.
    SetMessageHandler(CM_MOUSEWHEEL, [this](TMessage& m) {
        TWMMouseWheel w(m);
        m.Result = 0;
        if (DoMouseWheel(KeysToShiftState(w.Keys()), w.WheelDelta(), w.Pos()))
            m.Result = 1;
        else if (FParent)
            m.Result = FParent->Perform(CM_MOUSEWHEEL, m.WParam, m.LParam);
    });
    SetMessageHandler(WM_CONTEXTMENU, [this](TMessage& m) {
        TPoint screen = LParamToPoint(m.LParam);
        // A position of (-1, -1) marks a menu asked for from the keyboard. client then stays (-1,
        // -1), and the menu opens at the control's top-left corner on screen.
        const bool fromKeyboard = screen.X == -1 && screen.Y == -1;
        TPoint client = fromKeyboard ? TPoint(-1, -1) : ScreenToClient(screen);
        // A click outside the client area is passed to the parent unchanged, so the parent tests
        // it against its own area.
        if (!fromKeyboard && !ClientRect().Contains(client)) {
            if (FParent) m.Result = FParent->Perform(WM_CONTEXTMENU, m.WParam, m.LParam);
            return;
        }
        bool handled = false;
        // OnContextPopup can set handled to suppress both this control's menu and the parent's.
        DoContextPopup(client, handled);
        m.Result = handled ? 1 : 0;
        if (handled) return;
        if (FPopupMenu && FPopupMenu->AutoPopup()) {
            SendCancelMode(nullptr);
            FPopupMenu->SetPopupComponent(this);
            if (fromKeyboard) screen = ClientToScreen(TPoint(0, 0));
            FPopupMenu->Popup(screen.X, screen.Y);
            m.Result = 1;
            return;
        }
        if (FParent) m.Result = FParent->Perform(WM_CONTEXTMENU, m.WParam, m.LParam);
    });
    SetMessageHandler(CM_MOUSEENTER, [this](TMessage&) {
        if (OnMouseEnter) OnMouseEnter(this);
    });
    SetMessageHandler(CM_MOUSELEAVE, [this](TMessage&) {
        if (OnMouseLeave) OnMouseLeave(this);
    });
    // The whole control area counts as a hit.
    SetMessageHandler(CM_HITTEST, [](TMessage& m) { m.Result = 1; });
    SetMessageHandler(CM_ENABLEDCHANGED, [this](TMessage&) { Invalidate(); });
    SetMessageHandler(CM_FONTCHANGED, [this](TMessage&) { Invalidate(); });
    SetMessageHandler(CM_COLORCHANGED, [this](TMessage&) { Invalidate(); });
    SetMessageHandler(CM_VISIBLECHANGED, [this](TMessage&) {
        // True is passed as the visible flag, so the parent repaints the bounds both when the
        // control appears and when it hides. InvalidateControl ignores its second argument.
        InvalidateControl(true, FVisible && FControlStyle.Contains(csOpaque));
    });
    SetMessageHandler(CM_PARENTCOLORCHANGED, [this](TMessage&) {
        // SetColor clears FParentColor, so the flag is set back here. Otherwise the first
        // inherited colour would end the following.
        if (FParentColor && FParent) {
            SetColor(FParent->Color());
            FParentColor = true;
        }
    });
    SetMessageHandler(CM_PARENTFONTCHANGED, [this](TMessage&) {
        // If Assign fires the font's OnChange, FontChanged clears FParentFont, which is why it is
        // restored afterwards.
        if (FParentFont && FParent) {
            FFont->Assign(FParent->Font());
            FParentFont = true;
        }
    });
    SetMessageHandler(CM_PARENTSHOWHINTCHANGED, [this](TMessage&) {
        if (FParentShowHint && FParent) {
            FShowHint = FParent->ShowHint();
            FParentShowHint = true;
        }
    });
    SetMessageHandler(CM_PARENTBIDIMODECHANGED, [this](TMessage&) {
        // SetBiDiMode clears FParentBiDiMode, so it is set again after taking the parent's mode.
        if (FParentBiDiMode && FParent) {
            SetBiDiMode(FParent->BiDiMode());
            FParentBiDiMode = true;
        }
    });
}

// csNoStdEvents only suppresses the events. Capture and click state are already set by the press
// handler.
void TControl::DoMouseDown(TMessage& m, TMouseButton button, TShiftState extra) {
    if (FControlStyle.Contains(csNoStdEvents)) return;
    MouseDown(button, KeysToShiftState(m.WParam) + extra, LoSmallInt(m.LParam), HiSmallInt(m.LParam));
}

void TControl::DoMouseUp(TMessage& m, TMouseButton button) {
    if (FControlStyle.Contains(csNoStdEvents)) return;
    MouseUp(button, KeysToShiftState(m.WParam), LoSmallInt(m.LParam), HiSmallInt(m.LParam));
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, Integer x, Integer y) {
    if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TControl::Click() {
    if (OnClick) OnClick(this);
}

void TControl::DblClick() {
    if (OnDblClick) OnDblClick(this);
}

// A negative delta tries the wheel-down event and a positive delta the wheel-up event. A delta of
// 0 calls neither, so only OnMouseWheel can handle it.
bool TControl::DoMouseWheel(TShiftState shift, Integer wheelDelta, const TPoint& mousePos) {
    bool handled = false;
    if (OnMouseWheel) OnMouseWheel(this, shift, wheelDelta, mousePos, handled);
    if (!handled) {
        if (wheelDelta < 0)
            handled = DoMouseWheelDown(shift, mousePos);
        else if (wheelDelta > 0)
            handled = DoMouseWheelUp(shift, mousePos);
    }
    return handled;
}

bool TControl::DoMouseWheelDown(TShiftState shift, const TPoint& mousePos) {
    bool handled = false;
    if (OnMouseWheelDown) OnMouseWheelDown(this, shift, mousePos, handled);
    return handled;
}

bool TControl::DoMouseWheelUp(TShiftState shift, const TPoint& mousePos) {
    bool handled = false;
    if (OnMouseWheelUp) OnMouseWheelUp(this, shift, mousePos, handled);
    return handled;
}

void TControl::DoContextPopup(const TPoint& mousePos, bool& handled) {
    if (OnContextPopup) OnContextPopup(this, mousePos, handled);
}

// Sent only when this control's root is the active root and has an active control. LParam carries
// the sender; the context menu passes nullptr.
void TControl::SendCancelMode(TControl* sender) {
    TWinControl* root = GetParentRootWindow(this);
    if (root && Globals().ActiveRoot == root && root->FActiveControl)
        root->FActiveControl->Perform(CM_CANCELMODE, 0, reinterpret_cast<LPARAM>(sender));
}

// ---------------------------------------------------------------- Parent and geometry
void TControl::SetParent(TWinControl* parent) {
    // The old parent lets go before the new one inserts the control. Anchor rules are then
    // measured against the new parent's client area.
    if (parent == FParent) return;
    if (parent == this) throw EInvalidOperation("A control cannot have itself as its parent");
    if (FParent) FParent->RemoveControl(this);
    if (parent) {
        parent->InsertControl(this);
        UpdateAnchorRules();
    }
}

bool TControl::CanResize(Integer& newWidth, Integer& newHeight) {
    bool resize = true;
    if (OnCanResize) OnCanResize(this, newWidth, newHeight, resize);
    return resize;
}

bool TControl::CanAutoSize(Integer&, Integer&) {
    return true;
}

void TControl::ConstrainedResize(Integer& minWidth, Integer& minHeight, Integer& maxWidth,
                                 Integer& maxHeight) {
    if (OnConstrainedResize) OnConstrainedResize(this, minWidth, minHeight, maxWidth, maxHeight);
}

// Limits of 0 mean none. The handler adjusts local copies, not FConstraints. With min 50 and max
// 200, width 30 becomes 50 and width 250 becomes 200. The minimum is tested first, so it wins when
// a handler leaves min above max.
void TControl::DoConstraints(Integer& newWidth, Integer& newHeight) {
    Integer minW = FConstraints->MinWidth(), minH = FConstraints->MinHeight();
    Integer maxW = FConstraints->MaxWidth(), maxH = FConstraints->MaxHeight();
    ConstrainedResize(minW, minH, maxW, maxH);
    if (minW > 0 && newWidth < minW)
        newWidth = minW;
    else if (maxW > 0 && newWidth > maxW)
        newWidth = maxW;
    if (minH > 0 && newHeight < minH)
        newHeight = minH;
    else if (maxH > 0 && newHeight > maxH)
        newHeight = maxH;
}

// Works on copies: a veto returns false with the arguments untouched. Auto-size then sets the axes
// the alignment leaves free: both for alNone, width for alLeft and alRight, height for alTop and
// alBottom, none for alClient. Constraints run again, and negatives become 0.
bool TControl::CheckNewSize(Integer& newWidth, Integer& newHeight) {
    Integer w = newWidth, h = newHeight;
    if (!CanResize(w, h)) return false;
    DoConstraints(w, h);
    if (FAutoSize && FAlign != alClient) {
        Integer aw = w, ah = h;
        if (CanAutoSize(aw, ah)) {
            if (FAlign == alNone || FAlign == alLeft || FAlign == alRight) w = aw;
            if (FAlign == alNone || FAlign == alTop || FAlign == alBottom) h = ah;
            DoConstraints(w, h);
        }
    }
    newWidth = std::max<Integer>(0, w);
    newHeight = std::max<Integer>(0, h);
    return true;
}

// Size is checked before the no-change test, so a constrained request that equals the current
// bounds does nothing. The old area is invalidated before the move and the new one after.
void TControl::SetBounds(Integer left, Integer top, Integer width, Integer height) {
    if (!CheckNewSize(width, height)) return;
    if (left == FLeft && top == FTop && width == FWidth && height == FHeight) return;
    InvalidateControl(FVisible, false);
    FLeft = left;
    FTop = top;
    FWidth = width;
    FHeight = height;
    UpdateAnchorRules();
    Invalidate();
    RequestAlign();
    if (!ComponentState().Contains(TComponentStateItem::csLoading)) Resize();
}

// FAnchorMove makes RequestAlign and UpdateAnchorRules skip, so alignment does not re-trigger
// itself and the anchor rules keep their earlier values. The flag is reset on an exception too.
void TControl::SetBoundsFromAlign(Integer left, Integer top, Integer width, Integer height) {
    FAnchorMove = true;
    try {
        SetBounds(left, top, width, height);
    } catch (...) {
        FAnchorMove = false;
        throw;
    }
    FAnchorMove = false;
}

void TControl::Resize() {
    if (OnResize) OnResize(this);
}

// Re-applies the current bounds through CheckNewSize, so new constraints or auto-size take effect.
// SetBounds does nothing if the result is unchanged.
void TControl::AdjustSize() {
    if (!ComponentState().Contains(TComponentStateItem::csLoading)) SetBounds(FLeft, FTop, FWidth, FHeight);
}

void TControl::RequestAlign() {
    if (FParent && !FAnchorMove) FParent->AlignControl(this);
}

TRect TControl::ClientRect() const {
    return TRect(0, 0, FWidth, FHeight);
}

void TControl::SetClientWidth(Integer v) {
    SetClientSize(v, ClientHeight());
}
void TControl::SetClientHeight(Integer v) {
    SetClientSize(ClientWidth(), v);
}

// Keeps the frame: with width 100 and client width 96, a client width of 200 gives width 104. For
// TControl itself the two are equal.
void TControl::SetClientSize(Integer w, Integer h) {
    TRect c = ClientRect();
    SetBounds(FLeft, FTop, FWidth - c.Width() + w, FHeight - c.Height() + h);
}

// Left and Top are added up the parent chain. A control without a parent uses its own Left and Top
// as the origin.
TPoint TControl::ClientOrigin() const {
    if (!FParent) return TPoint(FLeft, FTop);
    return FParent->ClientOrigin() + TPoint(FLeft, FTop);
}

TPoint TControl::ClientToScreen(const TPoint& p) const {
    return p + ClientOrigin();
}
TPoint TControl::ScreenToClient(const TPoint& p) const {
    return p - ClientOrigin();
}

void TControl::SetAlign(TAlign align) {
    if (align == FAlign) return;
    using A = TAnchorKind;
    const TAlign old = FAlign;
    FAlign = align;
    // Anchors are replaced to match the new alignment, so custom anchors set earlier are lost.
    switch (align) {
    case alTop:
        FAnchors = {A::akLeft, A::akTop, A::akRight};
        break;
    case alBottom:
        FAnchors = {A::akLeft, A::akRight, A::akBottom};
        break;
    case alLeft:
        FAnchors = {A::akLeft, A::akTop, A::akBottom};
        break;
    case alRight:
        FAnchors = {A::akRight, A::akTop, A::akBottom};
        break;
    case alClient:
        FAnchors = {A::akLeft, A::akTop, A::akRight, A::akBottom};
        break;
    default:
        FAnchors = {A::akLeft, A::akTop};
        break;
    }
    auto horizontal = [](TAlign a) { return a == alTop || a == alBottom; };
    auto vertical = [](TAlign a) { return a == alLeft || a == alRight; };
    // Turning a top bar into a side bar keeps its thickness.
    if (!ComponentState().Contains(TComponentStateItem::csLoading) &&
        ((horizontal(old) && vertical(align)) || (vertical(old) && horizontal(align))))
        SetBounds(FLeft, FTop, FHeight, FWidth);
    RequestAlign();
}

void TControl::SetAnchors(TAnchors anchors) {
    if (anchors == FAnchors) return;
    FAnchors = anchors;
    UpdateAnchorRules();
}

void TControl::UpdateAnchorRules() {
    if (FAnchorMove || ComponentState().Contains(TComponentStateItem::csLoading)) return;
    const TAnchors a = FAnchors;
    // Left and top anchors need no rule, so the recorded parent size is reset to (0, 0).
    if (a == TAnchors{TAnchorKind::akLeft, TAnchorKind::akTop}) {
        FOriginalParentSize = TPoint(0, 0);
        return;
    }
    // Left 10, width 80: left and right anchored store 80, right only stores 10, neither stores
    // the centre 50. The vertical axis follows the same pattern.
    if (a.Contains(TAnchorKind::akRight))
        FAnchorRules.X = a.Contains(TAnchorKind::akLeft) ? FWidth : FLeft;
    else
        FAnchorRules.X = FLeft + FWidth / 2;
    if (a.Contains(TAnchorKind::akBottom))
        FAnchorRules.Y = a.Contains(TAnchorKind::akTop) ? FHeight : FTop;
    else
        FAnchorRules.Y = FTop + FHeight / 2;
    if (FParent) {
        TRect r = FParent->ClientRect();
        FOriginalParentSize = TPoint(r.Right, r.Bottom);
    }
}

// Turning auto-size off keeps the current size.
void TControl::SetAutoSize(bool value) {
    if (value == FAutoSize) return;
    FAutoSize = value;
    if (value) AdjustSize();
}

// ---------------------------------------------------------------- Visibility and appearance
void TControl::SetVisible(bool value) {
    // The parent is asked to align again with this control shown or hidden.
    if (value == FVisible) return;
    VisibleChanging();
    FVisible = value;
    Perform(CM_VISIBLECHANGED, value ? 1 : 0, 0);
    RequestAlign();
}

void TControl::Show() {
    if (FParent) FParent->ShowControl(this);
    SetVisible(true);
}

void TControl::Hide() {
    SetVisible(false);
}

// False when this control or any ancestor is hidden.
bool TControl::IsControlVisible() const {
    for (const TControl* c = this; c; c = c->FParent)
        if (!c->FVisible) return false;
    return true;
}

void TControl::SetEnabled(bool value) {
    if (value == FEnabled) return;
    FEnabled = value;
    Perform(CM_ENABLEDCHANGED);
}

void TControl::SetColor(TColor color) {
    // Setting the colour, even to the same one, ends following the parent's colour. Only a real
    // change sends CM_COLORCHANGED.
    if (color == FColor) {
        FParentColor = false;
        return;
    }
    FColor = color;
    FParentColor = false;
    Perform(CM_COLORCHANGED);
}

void TControl::SetParentColor(bool value) {
    if (value == FParentColor) return;
    FParentColor = value;
    if (value && FParent) Perform(CM_PARENTCOLORCHANGED);
}

void TControl::FontChanged(TObject*) {
    FParentFont = false;
    Perform(CM_FONTCHANGED);
}

void TControl::SetParentFont(bool value) {
    if (value == FParentFont) return;
    FParentFont = value;
    if (value && FParent) Perform(CM_PARENTFONTCHANGED);
}

void TControl::SetCursor(TCursor cursor) {
    if (cursor == FCursor) return;
    FCursor = cursor;
    Perform(CM_CURSORCHANGED);
}

void TControl::SetShowHint(bool value) {
    // While following the parent, even the same value goes on to stop the following and notify.
    if (value == FShowHint && !FParentShowHint) return;
    FShowHint = value;
    FParentShowHint = false;
    Perform(CM_SHOWHINTCHANGED);
}

void TControl::SetParentShowHint(bool value) {
    if (value == FParentShowHint) return;
    FParentShowHint = value;
    if (value && FParent) Perform(CM_PARENTSHOWHINTCHANGED);
}

// The walk goes up while each level follows its parent. The first level that does not follow
// decides.
bool TControl::EffectiveShowHint() const {
    if (FParentShowHint && FParent) return FParent->EffectiveShowHint();
    return FShowHint;
}

void TPopupMenuBase::SetPopupComponent(TComponent* component) {
    FPopupComponent = component;
    // The notification lets Notification clear the pointer when the component is destroyed.
    if (component) FreeNotification(component);
}

void TPopupMenuBase::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == TOperation::opRemove && component == FPopupComponent) FPopupComponent = nullptr;
}

void TControl::ForgetPopupMenu() {
    // Dropping the free notification is two-way, so the menu would no longer hear of this
    // control going: it lets go of it now.
    if (FPopupMenu->PopupComponent() == this) FPopupMenu->SetPopupComponent(nullptr);
    FPopupMenu->RemoveFreeNotification(this);
}

void TControl::SetPopupMenu(TPopupMenuBase* menu) {
    if (menu == FPopupMenu) return;
    if (FPopupMenu) ForgetPopupMenu();
    FPopupMenu = menu;
    // Notification clears FPopupMenu if the menu is destroyed first.
    if (menu) menu->FreeNotification(this);
}

void TControl::SetText(const String& text) {
    if (text == FText) return;
    FText = text;
    // The native window gets the text before handlers of CM_TEXTCHANGED run.
    if (auto* w = dynamic_cast<TWinControl*>(this))
        if (w->FHandle) w->FHandle->SetText(text);
    Perform(CM_TEXTCHANGED);
}

void TControl::SetBiDiMode(TBiDiMode mode) {
    if (mode == FBiDiMode) {
        FParentBiDiMode = false;
        return;
    }
    FBiDiMode = mode;
    FParentBiDiMode = false;
    Perform(CM_BIDIMODECHANGED);
}

void TControl::SetParentBiDiMode(bool value) {
    if (value == FParentBiDiMode) return;
    FParentBiDiMode = value;
    if (value && FParent) Perform(CM_PARENTBIDIMODECHANGED);
}

void TControl::SetName(const String& name) {
    // Read before the rename, because Name() changes afterwards. Name and text "Button1" renamed
    // to "OkButton" change the text; a text of "OK" stays.
    const bool changeText = FControlStyle.Contains(csSetCaption) &&
                            !ComponentState().Contains(TComponentStateItem::csLoading) && Name() == FText;
    TComponent::SetName(name);
    if (changeText) SetText(name);
}

void TControl::Loaded() {
    TComponent::Loaded();
    // Anchor rules and alignment are skipped while loading, so they run once all properties are
    // in.
    UpdateAnchorRules();
    RequestAlign();
}

void TControl::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == TOperation::opRemove && component == FPopupMenu) FPopupMenu = nullptr;
}

// ---------------------------------------------------------------- Painting
void TControl::InvalidateControl(bool isVisible, bool) {
    // Only the parent's area is invalidated, and only once the parent has a handle.
    if (isVisible && FParent && FParent->HandleAllocated()) FParent->InvalidateRect(BoundsRect());
}

void TControl::Invalidate() {
    InvalidateControl(FVisible, FControlStyle.Contains(csOpaque));
}

void TControl::Update() {
    if (FParent) FParent->Update();
}

void TControl::Repaint() {
    Invalidate();
    Update();
}

void TControl::BringToFront() {
    auto* self = dynamic_cast<TWinControl*>(this);
    if (self && self->HandleAllocated()) self->WindowHandle()->SetZOrder(true);
    if (!FParent) return;
    auto& list = FParent->FControls;
    auto it = std::find(list.begin(), list.end(), this);
    // A control already last, or not in the list, only gets its native z-order changed.
    if (it == list.end() || it + 1 == list.end()) return;
    list.erase(it);
    list.push_back(this);
    InvalidateControl(FVisible, true);
}

void TControl::SendToBack() {
    auto* self = dynamic_cast<TWinControl*>(this);
    if (self && self->HandleAllocated()) self->WindowHandle()->SetZOrder(false);
    if (!FParent) return;
    auto& list = FParent->FControls;
    auto it = std::find(list.begin(), list.end(), this);
    if (it == list.end() || it == list.begin()) return;
    list.erase(it);
    list.insert(list.begin(), this);
    InvalidateControl(FVisible, true);
}

// ---------------------------------------------------------------- Capture
TPoint TMouse::CursorPos() const {
    return WindowBackend().CursorPos();
}
void TMouse::SetCursorPos(const TPoint& p) {
    WindowBackend().SetCursorPos(p);
}

TMouse* Mouse() {
    static TMouse* mouse = new TMouse;
    return mouse;
}

bool TControl::MouseCapture() const {
    return GetCaptureControl() == this;
}

void TControl::SetMouseCapture(bool value) {
    // Passing false releases the capture only if this control holds it.
    if (value == MouseCapture()) return;
    SetCaptureControl(value ? this : nullptr);
}

TControl* GetCaptureControl() {
    return Globals().Capture;
}

namespace {
// The native capture is held by a windowed control itself, or by the parent of a windowless one. A
// windowless control without a parent ends with no capture. Capture is recorded even before a
// handle exists.
void MoveCapture(TControl* old, TControl* control) {
    auto& g = Globals();
    g.Capture = nullptr;
    if (old) {
        TWinControl* holder = dynamic_cast<TWinControl*>(old);
        if (!holder) holder = old->Parent();
        if (holder && holder->HandleAllocated()) holder->WindowHandle()->ReleaseCapture();
    }
    if (!control) return;
    TWinControl* holder = dynamic_cast<TWinControl*>(control);
    if (!holder) {
        if (!control->Parent()) return;
        holder = control->Parent();
    }
    g.Capture = control;
    if (holder->HandleAllocated()) holder->WindowHandle()->SetCapture();
}
} // namespace

void SetCaptureControl(TControl* control) {
    auto& g = Globals();
    TControl* old = g.Capture;
    if (old == control) return;
    MoveCapture(old, control);
    // A drag lives on its control's capture: whoever takes the capture away (a modal form
    // opening, another control) ends the drag without a drop, so its end-drag still runs. A
    // control being freed is not called back; the drag manager lets go of it by itself.
    if (old && DragControl() == old && !old->ComponentState().Contains(TComponentStateItem::csDestroying))
        CancelDrag();
}

void ReleaseCapture() {
    SetCaptureControl(nullptr);
}

void CancelMouseMode() {
    // The holder first clears its press and click state through WM_CANCELMODE. The release
    // afterwards covers a handler that kept the capture.
    if (TControl* cap = GetCaptureControl()) cap->Perform(WM_CANCELMODE);
    ReleaseCapture();
}

void SetCursorShape(TCursor cursor) {
    if (TWinControl* w = Globals().CursorWindow) WindowBackend().SetWindowCursor(*w, cursor);
}

// Every ancestor is a TWinControl, so nullptr comes back only for a parentless control that is not
// one.
TWinControl* GetParentRootWindow(const TControl* control) {
    if (!control) return nullptr;
    const TControl* c = control;
    while (c->Parent())
        c = c->Parent();
    return const_cast<TWinControl*>(dynamic_cast<const TWinControl*>(c));
}

TControl* FindControlAtPos(const TPoint& screenPos, bool allowDisabled) {
    TWinControl* w = WindowBackend().WindowFromPoint(screenPos);
    // A child control under the point wins; otherwise the native window itself is returned.
    if (!w) return nullptr;
    if (TControl* c = w->ControlAtPos(w->ScreenToClient(screenPos), allowDisabled)) return c;
    return w;
}

} // namespace plat
