// Focus, tab order and the delivery of keyboard and mouse input to controls.
//
// The control model keeps the focus itself: which window has it, which top-level window is
// active, and, in every top-level window, the control it would focus (its active control) and
// the chain of controls entered so far. A window system reports its focus changes through
// ChangeFocus; setting the focus in code goes through the same path, so OnEnter/OnExit and the
// activation messages come the same way with or without a window system that activates windows.

#include <algorithm>

#include "platform/ui/ControlsPrivate.h"

namespace plat {

using detail::Globals;

namespace {
// The message for both SetFocus on a hidden or disabled root and SetRootActiveControl with a
// control that cannot take focus.
const char* const kCannotFocus = "Cannot focus a disabled or invisible window";

// Sends a focus message; false when a handler moved the focus meanwhile.
bool SendFocusMessage(TWinControl* window, Cardinal msg) {
    // A handler that moves the focus changes Globals().Focused. Callers then see false and abandon
    // the rest of their message sequence.
    TWinControl* before = Globals().Focused;
    window->Perform(msg);
    return Globals().Focused == before;
}

LPARAM KeyData(TShiftState shift) {
    // Bit 29 is the Alt context bit of the Windows key data. No other bits are ever set.
    return shift.Contains(ssAlt) ? (LPARAM(1) << 29) : 0;
}
} // namespace

// ---------------------------------------------------------------- Focus
TWinControl* TWinControl::FocusedControl() {
    return Globals().Focused;
}

Cardinal GetMessageTime() {
    return Globals().MessageTime;
}
void SetMessageTime(Cardinal ms) {
    Globals().MessageTime = ms;
}

TWinControl* TWinControl::ActiveWindow() {
    return Globals().ActiveRoot;
}

TWinControl* TWinControl::FocusRoot() {
    return GetParentRootWindow(this);
}

bool TWinControl::CanFocus() const {
    // This checks the control and each ancestor below the root; the root's own visibility is not
    // checked, so a root always passes.
    const TWinControl* root = GetParentRootWindow(this);
    for (const TControl* c = this; c && c != root; c = c->Parent())
        if (!c->Visible() || !c->Enabled()) return false;
    return true;
}

bool TWinControl::Focused() const {
    return Globals().Focused == this;
}

void TWinControl::SetFocus() {
    TWinControl* root = FocusRoot();
    // A root that is already active returns without touching the focus inside it. An inactive root
    // must be visible and enabled before ActivateRoot.
    if (root == this) {
        if (!RootActive()) {
            if (!Visible() || !Enabled()) throw EInvalidOperation(kCannotFocus);
            ActivateRoot();
        }
        return;
    }
    // A child asks its top-level window to focus it, so the active-control bookkeeping stays in
    // the root.
    root->FocusControl(this);
}

void TWinControl::FocusControl(TWinControl* control) {
    const bool wasActive = RootActive();
    SetRootActiveControl(control);
    // If the root was already active, SetRootActiveControl has moved the focus itself. Otherwise
    // SetFocus on the root activates it, and ActivateRoot then focuses the recorded control.
    if (!wasActive) SetFocus();
}

bool TWinControl::RootActive() const {
    return Globals().ActiveRoot == this;
}

void TWinControl::SetRootActiveControl(TWinControl* control) {
    // Setting the same control again is a no-op, even if the focus is elsewhere.
    if (FActiveControl == control) return;
    // A non-null control must be a descendant of this root and not the root itself, and must be
    // able to take focus unless loading. A null control is always accepted and clears the active
    // control.
    if (control && (control == this || GetParentRootWindow(control) != this ||
                    !(ComponentState().Contains(TComponentStateItem::csLoading) || control->CanFocus())))
        throw EInvalidOperation(kCannotFocus);
    FActiveControl = control;
    // While loading, or while this root is inactive, the choice is only recorded until
    // ActivateRoot.
    if (!ComponentState().Contains(TComponentStateItem::csLoading) && RootActive()) SetWindowFocus();
}

void TWinControl::SetWindowFocus() {
    // With no active control the root itself takes the focus.
    TWinControl* target = FActiveControl ? FActiveControl : this;
    ChangeFocus(target);
}

void TWinControl::ActivateRoot() {
    // With a null current, the forward search wraps to the first index, so this picks the first
    // focusable tab-stop control in tab order.
    if (FActiveControl == nullptr)
        if (TWinControl* first = FindNextControl(nullptr, true, true, false))
            FActiveControl = first->FirstFocusControl();
    // A root that is already active and holds the focus inside it keeps its current focus.
    if (Globals().Focused && ContainsControl(Globals().Focused) && RootActive()) return;
    SetWindowFocus();
}

bool TWinControl::SetFocusedControl(TWinControl* control) {
    auto& g = Globals();
    // The root itself is never recorded as its own active control.
    FActiveControl = control != this ? control : nullptr;
    // csFocusing guards against re-entry for the same control. The TClear destructor removes the
    // flag on every return path, early returns included.
    if (control->ControlState().Contains(csFocusing)) return false;
    control->SetControlState(control->ControlState() + csFocusing);
    struct TClear {
        TWinControl* c;
        ~TClear() { c->SetControlState(c->ControlState() - csFocusing); }
    } clear{control};
    if (g.ActiveRoot != this) {
        if (TWinControl* old = g.ActiveRoot) {
            // ActiveRoot is cleared before CM_DEACTIVATE, so the deactivation handlers see no
            // active window.
            g.ActiveRoot = nullptr;
            if (!SendFocusMessage(old, CM_DEACTIVATE)) return false;
        }
        g.ActiveRoot = this;
        if (!SendFocusMessage(this, CM_ACTIVATE)) return false;
    }
    // The entered chain begins at the root when nothing has been entered yet.
    if (!FFocusedControl) FFocusedControl = this;
    if (FFocusedControl != control) {
        // Controls are exited upward until an ancestor contains the target. FFocusedControl moves
        // up before CM_EXIT, so an aborted sequence still leaves the chain accurate.
        while (FFocusedControl && !FFocusedControl->ContainsControl(control)) {
            TWinControl* leaving = FFocusedControl;
            FFocusedControl = FFocusedControl->Parent();
            if (!SendFocusMessage(leaving, CM_EXIT)) return false;
        }
        while (FFocusedControl != control) {
            TWinControl* entering = control;
            // This finds the child of FFocusedControl on the path to the target. Entering one
            // level at a time sends CM_ENTER to each intermediate container, e.g. a group box
            // before the edit inside it.
            while (entering->Parent() != FFocusedControl)
                entering = entering->Parent();
            FFocusedControl = entering;
            if (!SendFocusMessage(entering, CM_ENTER)) return false;
        }
        // The root is told last, with the new control in LParam, and only when the chain actually
        // changed.
        Perform(CM_FOCUSCHANGED, 0, reinterpret_cast<LPARAM>(control));
    }
    return true;
}

void TWinControl::DefocusControl(TWinControl* control, bool removing) {
    // When a container is being removed, a chain that reaches into it is cut back to the
    // container's parent, with no CM_EXIT sent.
    if (removing && FFocusedControl && control->ContainsControl(FFocusedControl))
        FFocusedControl = control->Parent();
    // An active control inside the removed or hidden control is dropped. An active root then gives
    // the focus to itself.
    if (FActiveControl && control->ContainsControl(FActiveControl)) {
        FActiveControl = nullptr;
        if (RootActive()) SetWindowFocus();
    }
}

void TWinControl::RemoveFocus(bool removing) {
    auto& g = Globals();
    // A control being freed hears nothing more: the focus leaves it silently.
    if (removing && g.Focused && ContainsControl(g.Focused)) g.Focused = nullptr;
    TWinControl* root = FocusRoot();
    // A root itself has no root to update; only descendants are defocused.
    if (root && root != this) root->DefocusControl(this, removing);
}

void ChangeFocus(TWinControl* control) {
    auto& g = Globals();
    TWinControl* old = g.Focused;
    if (old == control) return;
    // The global changes before the messages, so WM_KILLFOCUS handlers already see the new owner.
    g.Focused = control;
    if (old) old->Perform(WM_KILLFOCUS, reinterpret_cast<WPARAM>(control));
    // WM_SETFOCUS is skipped when a kill-focus handler moved the focus again. The native window is
    // focused only if its handle exists.
    if (control && g.Focused == control) {
        if (control->HandleAllocated()) control->WindowHandle()->SetFocus();
        control->Perform(WM_SETFOCUS, reinterpret_cast<WPARAM>(old));
    }
}

void WindowActivated(TWinControl* window) {
    // Only visible top-level windows respond to activation from the window system.
    if (!window || window->Parent() || !window->Visible()) return;
    // Re-activation of the active window while it holds the focus is ignored, so the focus inside
    // it is not reset.
    if (Globals().ActiveRoot == window && Globals().Focused && window->ContainsControl(Globals().Focused))
        return;
    window->ActivateRoot();
}

void TWinControl::DoEnter() {
    if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
    if (OnExit) OnExit(this);
}

// ---------------------------------------------------------------- Tab order
void TWinControl::SetTabStop(bool value) {
    if (value == FTabStop) return;
    FTabStop = value;
    // CM_TABSTOPCHANGED is sent only on a real change.
    Perform(CM_TABSTOPCHANGED);
}

Integer TWinControl::TabOrder() const {
    // The result is -1 for a control with no parent, or one missing from its parent's tab list.
    if (!Parent()) return -1;
    const auto& list = Parent()->FTabList;
    auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : static_cast<Integer>(it - list.begin());
}

void TWinControl::SetTabOrder(Integer value) {
    if (!Parent()) return;
    auto& list = Parent()->FTabList;
    auto it = std::find(list.begin(), list.end(), this);
    if (it == list.end()) return;
    const Integer count = static_cast<Integer>(list.size());
    // The value is clamped to the list. With five entries, 9 becomes 4 (last) and -3 becomes 0.
    // The index refers to the list after this control's removal.
    value = std::max<Integer>(0, std::min(value, count - 1));
    list.erase(it);
    list.insert(list.begin() + value, this);
}

void TWinControl::GetTabOrderList(std::vector<TWinControl*>& list) const {
    // Depth-first: each control is followed by its own tab descendants. The list is appended to,
    // not cleared.
    for (TWinControl* w : FTabList) {
        list.push_back(w);
        w->GetTabOrderList(list);
    }
}

TWinControl* TWinControl::FindNextControl(TWinControl* current, bool goForward, bool checkTabStop,
                                          bool checkParent) const {
    std::vector<TWinControl*> list;
    GetTabOrderList(list);
    if (list.empty()) return nullptr;
    const Integer count = static_cast<Integer>(list.size());
    auto it = std::find(list.begin(), list.end(), current);
    // An unknown current starts at the end going forward, or at 0 going backward, so the first
    // step lands on the first or the last entry.
    Integer start = it == list.end() ? (goForward ? count - 1 : 0) : static_cast<Integer>(it - list.begin());
    Integer i = start;
    // Each entry is tried once and current comes last. For example, with 4 entries and current at
    // 2 going forward, 3, 0, 1 and then 2 are tried.
    do {
        if (goForward) {
            if (++i == count) i = 0;
        } else {
            if (i == 0) i = count;
            --i;
        }
        TWinControl* c = list[static_cast<size_t>(i)];
        if (c->CanFocus() && (!checkTabStop || c->TabStop()) && (!checkParent || c->Parent() == this))
            return c;
    } while (i != start);
    return nullptr;
}

void TWinControl::SelectNext(TWinControl* current, bool goForward, bool checkTabStop) {
    // Without the tab-stop check, the parent check is on, so only direct children are candidates.
    if (TWinControl* next = FindNextControl(current, goForward, checkTabStop, !checkTabStop))
        next->SetFocus();
}

// ---------------------------------------------------------------- Keyboard
void TWinControl::KeyDown(Word& key, TShiftState shift) {
    if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TWinControl::KeyUp(Word& key, TShiftState shift) {
    if (OnKeyUp) OnKeyUp(this, key, shift);
}

void TWinControl::KeyPress(WideChar& key) {
    if (OnKeyPress) OnKeyPress(this, key);
}

// The top-level window sees the key first when it asks for a preview.
bool TWinControl::DoKeyDown(TMessage& m) {
    TWinControl* root = FocusRoot();
    // The root's own DoKeyDown has root == this, so the preview does not recurse. A handler in the
    // root that zeroes the key stops delivery to this control.
    if (root && root != this && root->KeyPreviewEnabled() && root->DoKeyDown(m)) return true;
    Word key = static_cast<Word>(m.WParam);
    // Controls with csNoStdEvents skip the OnKeyDown handler, and false is returned.
    if (!ControlStyle().Contains(csNoStdEvents)) {
        KeyDown(key, GetKeyShiftState());
        m.WParam = key;
        // Zeroing the key in a handler marks it consumed. A changed nonzero key is written back
        // into the message.
        if (key == 0) return true;
    }
    return false;
}

bool TWinControl::DoKeyUp(TMessage& m) {
    TWinControl* root = FocusRoot();
    // This mirrors DoKeyDown: the root previews first, and a zeroed key means consumed.
    if (root && root != this && root->KeyPreviewEnabled() && root->DoKeyUp(m)) return true;
    Word key = static_cast<Word>(m.WParam);
    if (!ControlStyle().Contains(csNoStdEvents)) {
        KeyUp(key, GetKeyShiftState());
        m.WParam = key;
        if (key == 0) return true;
    }
    return false;
}

bool TWinControl::DoKeyPress(TMessage& m) {
    TWinControl* root = FocusRoot();
    // This mirrors DoKeyDown for characters: the root previews first, and a zeroed character means
    // consumed.
    if (root && root != this && root->KeyPreviewEnabled() && root->DoKeyPress(m)) return true;
    WideChar ch = static_cast<WideChar>(m.WParam);
    if (!ControlStyle().Contains(csNoStdEvents)) {
        KeyPress(ch);
        m.WParam = ch;
        if (ch == 0) return true;
    }
    return false;
}

TKeyDelivery DeliverKeyDown(TWinControl* target, Word key, TShiftState shift) {
    if (!target) return TKeyDelivery::kdPassed;
    // The shift state is stored first, so GetKeyShiftState inside every handler reflects this key.
    SetKeyShiftState(shift);
    TKeyDelivery result = TKeyDelivery::kdPassed;
    // After each step that can run handlers, the token is checked before sending more, so nothing
    // more goes to a target whose token has expired.
    auto token = target->LifeToken();
    GuardedCall(target, [&] {
        TMessage probe;
        probe.Msg = WM_KEYDOWN;
        probe.WParam = key;
        probe.LParam = KeyData(shift);
        // The filter gets a probe copy, so changes it makes do not reach the later dispatch.
        if (Globals().InputFilter && Globals().InputFilter(target, probe)) {
            result = TKeyDelivery::kdDialog;
            return;
        }
        if (target->Perform(CM_CHILDKEY, key, reinterpret_cast<LPARAM>(target)) != 0) {
            result = TKeyDelivery::kdDialog;
            return;
        }
        // The mask picks the DLGC flag that lets the target keep a navigation key. For example,
        // Tab goes to the root as a dialog key unless the control wants it through
        // CM_WANTSPECIALKEY or WM_GETDLGCODE.
        LRESULT mask = 0;
        switch (key) {
        case VK_TAB:
            mask = DLGC_WANTTAB;
            break;
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN:
            mask = DLGC_WANTARROWS;
            break;
        case VK_RETURN:
        case VK_EXECUTE:
        case VK_ESCAPE:
        case VK_CANCEL:
            mask = DLGC_WANTALLKEYS;
            break;
        default:
            break;
        }
        if (mask && target->Perform(CM_WANTSPECIALKEY, key) == 0 &&
            (target->Perform(WM_GETDLGCODE) & mask) == 0) {
            if (TWinControl* root = GetParentRootWindow(target))
                if (root->Perform(CM_DIALOGKEY, key, KeyData(shift)) != 0) {
                    result = TKeyDelivery::kdDialog;
                    return;
                }
        }
        if (token.expired()) return;
        TMessage m;
        m.Msg = WM_KEYDOWN;
        m.WParam = key;
        m.LParam = KeyData(shift);
        target->Dispatch(m);
        // kdHandled means a handler zeroed the key. kdPassed stays when nobody took it.
        if (m.WParam == 0) result = TKeyDelivery::kdHandled;
        // Shift+F10 that no handler took asks for the control's context menu, as the menu key
        // does (that one comes from the window system as a context-menu request of its own).
        if (m.WParam == VK_F10 && shift * TShiftState{ssShift, ssCtrl, ssAlt} == TShiftState{ssShift} &&
            !token.expired()) {
            // The position (-1,-1) marks a keyboard-invoked context menu rather than one at a
            // mouse point.
            target->Perform(WM_CONTEXTMENU, 0, MakeLParam(-1, -1));
            result = TKeyDelivery::kdHandled;
        }
    });
    return result;
}

bool DeliverChar(TWinControl* target, WideChar ch) {
    if (!target) return false;
    bool taken = false;
    GuardedCall(target, [&] {
        TMessage m;
        m.Msg = WM_CHAR;
        m.WParam = ch;
        // Unlike the key events, the shift state is not updated here; the one stored by the last
        // key or mouse event is used.
        m.LParam = KeyData(GetKeyShiftState());
        if (Globals().InputFilter && Globals().InputFilter(target, m)) {
            taken = true;
            return;
        }
        target->Dispatch(m);
        // The character counts as taken when a handler zeroed it or the filter consumed it.
        taken = m.WParam == 0;
    });
    return taken;
}

void DeliverKeyUp(TWinControl* target, Word key, TShiftState shift) {
    if (!target) return;
    SetKeyShiftState(shift);
    GuardedCall(target, [&] {
        TMessage probe;
        probe.Msg = WM_KEYUP;
        probe.WParam = key;
        if (Globals().InputFilter && Globals().InputFilter(target, probe)) return;
        // Key-up goes through Perform rather than Dispatch and reports nothing back.
        target->Perform(WM_KEYUP, key, KeyData(shift));
    });
}

// ---------------------------------------------------------------- Mouse
TControl* TWinControl::MouseControl() {
    return Globals().MouseControl;
}

void TWinControl::SetMouseControl(TControl* control) {
    auto& g = Globals();
    TControl* old = g.MouseControl;
    if (old == control) return;
    // The global changes before the messages. If the leave handler picks another control, the
    // enter message to this one is skipped.
    g.MouseControl = control;
    if (old) GuardedCall(old, [old] { old->Perform(CM_MOUSELEAVE); });
    if (control && g.MouseControl == control)
        GuardedCall(control, [control] { control->Perform(CM_MOUSEENTER); });
}

void DeliverMouse(TWinControl* target, Cardinal msg, WPARAM keys, const TPoint& clientPos) {
    if (!target) return;
    auto& g = Globals();
    TPoint pos = clientPos;
    // While a control holds the capture, its window gets the mouse wherever the pointer is.
    if (TControl* cap = g.Capture) {
        // A non-windowed capture control receives mouse input through its parent window. The point
        // is converted via screen coordinates.
        TWinControl* holder = dynamic_cast<TWinControl*>(cap);
        if (!holder) holder = cap->Parent();
        if (holder && holder != target) {
            pos = holder->ScreenToClient(target->ClientToScreen(clientPos));
            target = holder;
        }
    }
    // Other flags in the stored state are kept. Only Shift, Ctrl and Alt are replaced by those
    // carried in the message's key flags.
    TShiftState shift = GetKeyShiftState();
    shift -= ssShift;
    shift -= ssCtrl;
    shift -= ssAlt;
    SetKeyShiftState(shift + (KeysToShiftState(keys) * TShiftState{ssShift, ssCtrl, ssAlt}));
    auto token = target->LifeToken();
    GuardedCall(target, [&] {
        TMessage m;
        m.Msg = msg;
        m.WParam = keys;
        m.LParam = PointToLParam(pos);
        if (g.InputFilter && g.InputFilter(target, m)) return;
        // The control under the pointer is tracked only on moves without a capture. When no child
        // is hit, the target itself becomes the mouse control.
        if (msg == WM_MOUSEMOVE && !g.Capture) {
            TControl* under = target->ControlAtPos(pos, true);
            TWinControl::SetMouseControl(under ? under : target);
        }
        if (token.expired()) return;
        g.MousePos = pos;
        g.CursorWindow = target;
        // The hit-test result is not used here. The message gets screen coordinates, while the
        // others get client coordinates.
        target->Perform(WM_NCHITTEST, 0, PointToLParam(target->ClientToScreen(pos)));
        if (token.expired()) return;
        // The high word of LParam carries the mouse message. A zero result means no handler set a
        // cursor, so the default cursor is applied.
        if (target->Perform(WM_SETCURSOR, reinterpret_cast<WPARAM>(target), static_cast<LPARAM>(msg) << 16) ==
            0)
            SetCursorShape(crDefault);
        if (token.expired()) return;
        target->Perform(msg, keys, PointToLParam(pos));
    });
}

void DeliverMouseWheel(TWinControl* target, Integer delta, WPARAM keys, const TPoint& screenPos) {
    if (!target) return;
    GuardedCall(target, [&] {
        // The delta is truncated to a signed 16-bit value in the high word, and the key flags fill
        // the low word. For example, -120 becomes 65416 in the high word.
        const WPARAM w =
            (static_cast<WPARAM>(static_cast<Word>(static_cast<int16_t>(delta))) << 16) | (keys & 0xFFFF);
        TMessage m;
        m.Msg = WM_MOUSEWHEEL;
        m.WParam = w;
        m.LParam = PointToLParam(screenPos);
        if (Globals().InputFilter && Globals().InputFilter(target, m)) return;
        // The position stays in screen coordinates, unlike DeliverMouse.
        target->Perform(WM_MOUSEWHEEL, w, PointToLParam(screenPos));
    });
}

void DeliverPaint(TWinControl* target, TDeviceContext* dc) {
    if (!target || !dc) return;
    // The device context travels in WParam; a null target or context sends nothing.
    GuardedCall(target, [&] { target->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc)); });
}

} // namespace plat
