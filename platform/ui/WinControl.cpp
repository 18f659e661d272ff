// TWinControl: children, the window lifecycle, showing, painting, scroll bars and timers.
// Alignment is in ControlAlign.cpp, focus and input in ControlInput.cpp.

#include <algorithm>

#include "platform/ui/ControlsPrivate.h"

namespace plat {

using detail::Globals;

// SetTimer reuses a slot by Id, and KillTimer drops a timer by erasing its slot.
struct TWinControl::TTimerSlot {
    WPARAM Id = 0;
    std::unique_ptr<ITimerHandle> Timer;
};

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {
    // Windowed controls accept child controls by default.
    SetControlStyle(ControlStyle() + csAcceptsControls);
    InstallWinHandlers();
}

TWinControl::~TWinControl() {
    Destroying();
    auto& g = Globals();
    // Focus, capture and cursor globals that point at this control or any descendant are cleared
    // first, so nothing keeps a pointer to it.
    RemoveFocus(true);
    if (g.ActiveRoot == this) g.ActiveRoot = nullptr;
    if (g.Focused && ContainsControl(g.Focused)) g.Focused = nullptr;
    if (g.CursorWindow == this) g.CursorWindow = nullptr;
    if (g.Capture && ContainsControl(g.Capture)) g.Capture = nullptr;
    // The timer callbacks capture this without a life token, so their handles go before anything
    // else is torn down.
    FTimers.clear();
    DestroyHandle();
    // Child controls go with their parent, whoever owns them.
    while (!FControls.empty()) {
        // RemoveControl clears the child's parent first, so its own destructor skips the final
        // Parent()->RemoveControl step.
        TControl* c = FControls.back();
        RemoveControl(c);
        delete c;
    }
    if (Parent()) Parent()->RemoveControl(this);
}

void TWinControl::InstallWinHandlers() {
    SetMessageHandler(WM_PAINT,
                      [this](TMessage& m) { PaintHandler(reinterpret_cast<TDeviceContext*>(m.WParam)); });
    SetMessageHandler(WM_ERASEBKGND, [this](TMessage& m) {
        if (auto* dc = reinterpret_cast<TDeviceContext*>(m.WParam))
            dc->FillRect(ClientRect(), TBrushData{Color(), TBrushStyle::bsSolid});
        // A result of 1 reports the background as erased.
        m.Result = 1;
    });
    SetMessageHandler(CM_SHOWINGCHANGED, [this](TMessage&) {
        if (FHandle) FHandle->SetVisible(FShowing);
    });
    SetMessageHandler(CM_VISIBLECHANGED, [this](TMessage&) {
        // Only a child gives up focus when hidden or disabled; a top-level control keeps it.
        if (!Visible() && Parent()) RemoveFocus(false);
        UpdateControlState();
    });
    SetMessageHandler(CM_ENABLEDCHANGED, [this](TMessage&) {
        if (!Enabled() && Parent()) RemoveFocus(false);
        if (FHandle) FHandle->SetEnabled(Enabled());
        Invalidate();
    });
    SetMessageHandler(CM_COLORCHANGED, [this](TMessage&) {
        // Colour, font, hint and bidi changes reach children as the matching CM_PARENT...
        // messages, so they can follow their parent.
        Invalidate();
        NotifyControls(CM_PARENTCOLORCHANGED);
    });
    SetMessageHandler(CM_FONTCHANGED, [this](TMessage&) {
        Invalidate();
        NotifyControls(CM_PARENTFONTCHANGED);
    });
    SetMessageHandler(CM_SHOWHINTCHANGED, [this](TMessage&) { NotifyControls(CM_PARENTSHOWHINTCHANGED); });
    SetMessageHandler(CM_BIDIMODECHANGED, [this](TMessage&) {
        Invalidate();
        NotifyControls(CM_PARENTBIDIMODECHANGED);
    });
    SetMessageHandler(CM_INVALIDATE, [this](TMessage&) {
        if (FHandle) FHandle->Invalidate(nullptr);
    });
    SetMessageHandler(WM_SETCURSOR, [this](TMessage& m) {
        // The cursor comes from a captured child, else from the child under the pointer unless
        // this control holds the capture, else from this control.
        const TPoint pos = Globals().MousePos;
        TControl* c = nullptr;
        if (TControl* cap = GetCaptureControl(); cap && cap->Parent() == this) c = cap;
        if (!c && GetCaptureControl() != this) c = ControlAtPos(pos, false);
        if (!c) c = this;
        SetCursorShape(c->Cursor());
        m.Result = 1;
    });
    SetMessageHandler(CM_ENTER, [this](TMessage&) { DoEnter(); });
    SetMessageHandler(CM_EXIT, [this](TMessage&) { DoExit(); });
    SetMessageHandler(WM_KEYDOWN, [this](TMessage& m) {
        if (!ControlStyle().Contains(csNoStdEvents)) DoKeyDown(m);
    });
    SetMessageHandler(WM_KEYUP, [this](TMessage& m) {
        if (!ControlStyle().Contains(csNoStdEvents)) DoKeyUp(m);
    });
    SetMessageHandler(WM_CHAR, [this](TMessage& m) {
        if (!ControlStyle().Contains(csNoStdEvents)) DoKeyPress(m);
    });
    SetMessageHandler(CM_CHILDKEY, [this](TMessage& m) {
        if (Parent()) m.Result = Parent()->Perform(CM_CHILDKEY, m.WParam, m.LParam);
    });
    SetMessageHandler(CM_DIALOGKEY, [this](TMessage& m) {
        const Word key = static_cast<Word>(m.WParam);
        const TShiftState shift = GetKeyShiftState();
        // A top-level window moves the focus with Tab and the arrow keys.
        if (!Parent() && !shift.Contains(ssAlt)) {
            if (key == VK_TAB && !shift.Contains(ssCtrl)) {
                SelectNext(FActiveControl, !shift.Contains(ssShift), true);
                m.Result = 1;
                return;
            }
            if ((key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN) && FActiveControl) {
                if (TWinControl* p = FActiveControl->Parent())
                    p->SelectNext(FActiveControl, key == VK_RIGHT || key == VK_DOWN, false);
                m.Result = 1;
                return;
            }
        }
        // Otherwise every child may claim it (default and cancel buttons).
        for (size_t i = 0; i < FControls.size() && m.Result == 0; ++i)
            m.Result = FControls[i]->Perform(CM_DIALOGKEY, m.WParam, m.LParam);
        // Ctrl+Tab that no page control took for its pages moves on as Tab does: it is the way
        // out of a control that takes Tab itself, such as a grid that moves between its cells.
        if (m.Result == 0 && !Parent() && key == VK_TAB && shift.Contains(ssCtrl) && !shift.Contains(ssAlt)) {
            SelectNext(FActiveControl, !shift.Contains(ssShift), true);
            m.Result = 1;
        }
    });
    // An accelerator (Alt and the underlined letter): the first child whose caption has it.
    SetMessageHandler(CM_DIALOGCHAR, [this](TMessage& m) {
        for (size_t i = 0; i < FControls.size() && m.Result == 0; ++i)
            m.Result = FControls[i]->Perform(CM_DIALOGCHAR, m.WParam, m.LParam);
    });
    // ClientSizeChanged sends WM_SIZE; by default it does nothing.
    SetMessageHandler(WM_SIZE, [](TMessage&) {});
    // The whole window counts as client area.
    SetMessageHandler(WM_NCHITTEST, [](TMessage& m) { m.Result = HTCLIENT; });
}

void TWinControl::WndProc(TMessage& m) {
    switch (m.Msg) {
    case WM_SETFOCUS: {
        TWinControl* root = FocusRoot();
        // The focus message is dropped when the focus root refuses this control.
        if (root && !root->SetFocusedControl(this)) return;
        break;
    }
    case WM_KILLFOCUS:
        // While csFocusing is set, losing focus is swallowed.
        if (ControlState().Contains(csFocusing)) return;
        break;
    case WM_CANCELMODE:
        if (TControl* cap = GetCaptureControl(); cap && cap->Parent() == this) cap->Perform(WM_CANCELMODE);
        break;
    default:
        // Mouse messages taken by a graphic child stop here and never reach TControl::WndProc.
        if (m.Msg >= WM_MOUSEFIRST && m.Msg <= WM_MOUSELAST && IsControlMouseMsg(m)) return;
        break;
    }
    TControl::WndProc(m);
}

// Hands a mouse message to the graphic child that holds the capture or lies under the pointer.
bool TWinControl::IsControlMouseMsg(TMessage& m) {
    TControl* target = nullptr;
    TControl* cap = GetCaptureControl();
    if (cap) {
        // A capture held by some other control outside this one leaves target null, so the message
        // stays with this control.
        if (cap->Parent() == this)
            target = cap;
        else if (cap == this)
            target = nullptr;
    }
    if (!cap) target = ControlAtPos(LParamToPoint(m.LParam), false);
    // Windowed children receive their own mouse messages from the window system.
    if (!target || dynamic_cast<TWinControl*>(target)) return false;
    // The position is converted to child coordinates: (50, 30) over a child at (40, 20) becomes
    // (10, 10).
    TPoint p = LParamToPoint(m.LParam) - TPoint(target->Left(), target->Top());
    m.Result = target->Perform(m.Msg, m.WParam, PointToLParam(p));
    return true;
}

// ---------------------------------------------------------------- Children
TControl* TWinControl::Controls(int index) const {
    if (index < 0 || index >= ControlCount()) throw EListError("List index out of bounds (%d)", {index});
    return FControls[static_cast<size_t>(index)];
}

void TWinControl::InsertControl(TControl* control) {
    // A control already parented here is ignored.
    if (!control || control->FParent == this) return;
    FControls.push_back(control);
    control->FParent = this;
    // FTabList keeps the windowed children in insertion order; DestroyHandle and UpdateShowing
    // walk it.
    if (auto* w = dynamic_cast<TWinControl*>(control)) FTabList.push_back(w);
    // While the control is being read, parent-property notifications, showing and alignment are
    // skipped.
    if (!control->ComponentState().Contains(TComponentStateItem::csReading)) {
        control->Perform(CM_PARENTCOLORCHANGED);
        control->Perform(CM_PARENTFONTCHANGED);
        control->Perform(CM_PARENTSHOWHINTCHANGED);
        control->Perform(CM_PARENTBIDIMODECHANGED);
        if (auto* w = dynamic_cast<TWinControl*>(control))
            w->UpdateControlState();
        else if (HandleAllocated())
            control->Invalidate();
        AlignControl(control);
    }
    // The lParam of CM_CONTROLCHANGE is 1 for insertion and 0 for removal.
    Perform(CM_CONTROLCHANGE, reinterpret_cast<WPARAM>(control), 1);
}

void TWinControl::RemoveControl(TControl* control) {
    auto it = std::find(FControls.begin(), FControls.end(), control);
    if (it == FControls.end()) return;
    // Listeners are told before the child leaves the list.
    Perform(CM_CONTROLCHANGE, reinterpret_cast<WPARAM>(control), 0);
    if (auto* w = dynamic_cast<TWinControl*>(control)) {
        w->RemoveFocus(true);
        w->DestroyHandle();
        FTabList.erase(std::remove(FTabList.begin(), FTabList.end(), w), FTabList.end());
    } else if (HandleAllocated()) {
        control->InvalidateControl(control->Visible(), false);
    }
    // The search runs again because the handlers above may have changed FControls, which
    // invalidates it.
    it = std::find(FControls.begin(), FControls.end(), control);
    if (it != FControls.end()) FControls.erase(it);
    control->FParent = nullptr;
    if (Globals().MouseControl == control) Globals().MouseControl = nullptr;
    Realign();
}

bool TWinControl::ContainsControl(const TControl* control) const {
    // This walks up from control itself, so it is true for this control as well as for any
    // descendant.
    for (const TControl* c = control; c; c = c->Parent())
        if (c == this) return true;
    return false;
}

TControl* TWinControl::ControlAtPos(const TPoint& pos, bool allowDisabled, bool allowWinControls) const {
    // The list is searched in reverse so the last inserted, topmost child wins. A child claims the
    // point by answering CM_HITTEST, in its own coordinates, with nonzero.
    for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
        TControl* c = *it;
        if (!allowWinControls && dynamic_cast<TWinControl*>(c)) continue;
        if (!c->Visible() || (!allowDisabled && !c->Enabled())) continue;
        if (!c->BoundsRect().Contains(pos)) continue;
        TPoint local = pos - TPoint(c->Left(), c->Top());
        if (c->Perform(CM_HITTEST, 0, PointToLParam(local)) != 0) return c;
    }
    return nullptr;
}

void TWinControl::NotifyControls(Cardinal msg) {
    // A copy: a handler may add or remove children.
    std::vector<TControl*> children = FControls;
    // Children removed by an earlier handler are skipped; children added during the loop are not
    // notified.
    for (TControl* c : children)
        if (std::find(FControls.begin(), FControls.end(), c) != FControls.end()) c->Perform(msg);
}

// ---------------------------------------------------------------- Window lifecycle
IWindowHandle* TWinControl::Handle() {
    HandleNeeded();
    return FHandle.get();
}

void TWinControl::HandleNeeded() {
    if (FHandle) return;
    // The parent's window is created first, because a child window needs its parent's.
    if (Parent()) Parent()->HandleNeeded();
    CreateHandle();
}

void TWinControl::CreateParams(TCreateParams& params) {
    // The result is also used without a handle, to predict the style for scroll bars.
    params = TCreateParams();
    params.Caption = Text();
    params.Style = WS_CHILD | WS_CLIPSIBLINGS;
    if (ControlStyle().Contains(csAcceptsControls)) params.Style |= WS_CLIPCHILDREN;
    if (FTabStop) params.Style |= WS_TABSTOP;
    if (!Enabled()) params.Style |= WS_DISABLED;
    params.X = Left();
    params.Y = Top();
    params.Width = Width();
    params.Height = Height();
    params.WndParent = Parent();
    params.WindowClassStyle = CS_VREDRAW | CS_HREDRAW;
    if (ControlStyle().Contains(csDoubleClicks)) params.WindowClassStyle |= CS_DBLCLKS;
}

void TWinControl::CreateWnd() {
    TCreateParams params;
    CreateParams(params);
    // A child style with no parent window throws rather than create an orphan.
    if (!params.WndParent && (params.Style & WS_CHILD))
        throw EInvalidOperation("Control '%s' has no parent window", {Name()});
    // FWindowStyle is remembered so UpdateScrollBarVisibility can check for WS_HSCROLL and
    // WS_VSCROLL.
    FWindowStyle = params.Style;
    CreateWindowHandle(params);
    if (!FHandle) throw EInvalidOperation("Error creating window");
    FHandle->SetText(Text());
    // The scroll bar state set before the handle existed is pushed to the new window.
    for (Integer bar : {SB_HORZ, SB_VERT})
        UpdateScrollBarVisibility(bar);
}

void TWinControl::CreateWindowHandle(const TCreateParams& params) {
    FHandle = WindowBackend().CreateWindowHandle(*this, params);
}

void TWinControl::CreateHandle() {
    if (FHandle) return;
    CreateWnd();
    // Keep the stacking of sibling windows in the order of the parent's control list.
    if (Parent()) {
        const auto& siblings = Parent()->FControls;
        bool after = false;
        // Only siblings after this one in the list are touched, and only those that already have
        // windows.
        for (TControl* c : siblings) {
            if (c == this) {
                after = true;
                continue;
            }
            if (after)
                if (auto* w = dynamic_cast<TWinControl*>(c); w && w->FHandle) w->FHandle->SetZOrder(true);
        }
    }
}

void TWinControl::DestroyWnd() {
    FHandle.reset();
}

void TWinControl::DestroyHandle() {
    if (!FHandle) return;
    // csDestroyingHandle stays set while the children's handles, then this one, are destroyed.
    SetControlState(ControlState() + csDestroyingHandle);
    for (TWinControl* w : FTabList)
        w->DestroyHandle();
    DestroyWnd();
    // FShowing is reset, so a later UpdateShowing sees a change and shows the new window.
    FShowing = false;
    SetControlState(ControlState() - csDestroyingHandle);
}

void TWinControl::RecreateWnd() {
    if (!FHandle) return;
    DestroyHandle();
    // The new window is created only if the showing chain up to a top-level window holds.
    UpdateControlState();
}

void TWinControl::UpdateShowing() {
    const bool show = Visible() && !ControlState().Contains(TControlStateItem::csReadingState);
    if (show) {
        // When showing, the handle is made first and then the children, in tab-list order, over a
        // copy of the list. Hiding leaves the children's handles alone.
        if (!FHandle) CreateHandle();
        std::vector<TWinControl*> children = FTabList;
        for (TWinControl* w : children)
            w->UpdateShowing();
    }
    if (FHandle && FShowing != show) {
        FShowing = show;
        try {
            Perform(CM_SHOWINGCHANGED);
        } catch (...) {
            // A failed CM_SHOWINGCHANGED rolls back FShowing so state matches the window.
            FShowing = !show;
            throw;
        }
    }
}

void TWinControl::UpdateControlState() {
    TWinControl* c = this;
    while (c->Parent()) {
        c = c->Parent();
        // Any ancestor not showing stops the update. Only a chain ending at a top-level window
        // shows this control.
        if (!c->FShowing) return;
    }
    if (c->IsTopLevelWindow()) UpdateShowing();
}

void TWinControl::WindowBoundsChanged(const TRect& bounds) {
    const bool sized = bounds.Width() != Width() || bounds.Height() != Height();
    if (!sized && bounds.Left == Left() && bounds.Top == Top()) return;
    FLeft = bounds.Left;
    FTop = bounds.Top;
    FWidth = bounds.Width();
    FHeight = bounds.Height();
    // A move only updates the fields; only a size change realigns and resizes.
    if (sized) ClientSizeChanged();
}

TRect TWinControl::ClientRect() const {
    Integer w = Width(), h = Height();
    // The scroll bars take their width from the client area, so a width of 100 with a 17-pixel bar
    // leaves 83. The result is clamped at 0.
    if (FScrollBarShown[SB_VERT]) w -= GetSystemMetrics(SM_CXVSCROLL);
    if (FScrollBarShown[SB_HORZ]) h -= GetSystemMetrics(SM_CYHSCROLL);
    return TRect(0, 0, std::max<Integer>(0, w), std::max<Integer>(0, h));
}

TPoint TWinControl::ClientOrigin() const {
    if (FHandle) return FHandle->ClientToScreen(TPoint(0, 0));
    return TControl::ClientOrigin();
}

void TWinControl::SetBorderWidth(Integer value) {
    // Negative widths are ignored.
    if (value == FBorderWidth || value < 0) return;
    FBorderWidth = value;
    Realign();
    Invalidate();
}

// ---------------------------------------------------------------- Painting
void TWinControl::Invalidate() {
    // Invalidation goes through CM_INVALIDATE, so a replaced handler can change it.
    Perform(CM_INVALIDATE);
}

void TWinControl::Update() {
    if (FHandle) FHandle->Update();
}

void TWinControl::InvalidateRect(const TRect& r) {
    if (FHandle) FHandle->Invalidate(&r);
}

void TWinControl::ScrollWindow(Integer dx, Integer dy, const TRect* scrollRect, const TRect* clipRect) {
    // Only a whole-client scroll moves the windowed children's bounds. Graphic children are not
    // moved.
    if (!scrollRect) {
        // The child windows move with the pixels; keep their bounds in step.
        for (TControl* c : FControls)
            if (auto* w = dynamic_cast<TWinControl*>(c)) {
                c->FLeft += dx;
                c->FTop += dy;
                if (w->FHandle) w->FHandle->SetBounds(w->BoundsRect());
            }
    }
    if (FHandle) FHandle->Scroll(dx, dy, scrollRect, clipRect);
}

void TWinControl::PaintHandler(TDeviceContext* dc) {
    if (!dc) return;
    // The background is erased unless csOpaque is set, then this control paints, then its graphic
    // children paint on top.
    if (!ControlStyle().Contains(csOpaque)) Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc));
    PaintWindow(dc);
    PaintControls(dc, nullptr);
}

void TWinControl::PaintControls(TDeviceContext* dc, TControl* first) {
    // If first is not a child, painting starts from the beginning of the list.
    size_t start = 0;
    if (first) {
        auto it = std::find(FControls.begin(), FControls.end(), first);
        if (it != FControls.end()) start = static_cast<size_t>(it - FControls.begin());
    }
    std::vector<TControl*> children(FControls.begin() + static_cast<std::ptrdiff_t>(start), FControls.end());
    for (TControl* c : children) {
        if (dynamic_cast<TWinControl*>(c) || !c->Visible()) continue;
        // A child removed by an earlier child's paint is skipped.
        if (std::find(FControls.begin(), FControls.end(), c) == FControls.end()) continue;
        const TRect r = c->BoundsRect();
        if (r.IsEmpty() || !dc->RectVisible(r)) continue;
        const int saved = dc->Save();
        try {
            // The origin moves to the child's corner and the clip shrinks to its size, so the
            // child paints at (0, 0). The device context is restored on both the normal and the
            // exception path.
            dc->MoveOrigin(r.Left, r.Top);
            dc->IntersectClip(TRect(0, 0, r.Width(), r.Height()));
            c->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc));
        } catch (...) {
            dc->Restore(saved);
            throw;
        }
        dc->Restore(saved);
    }
}

// ---------------------------------------------------------------- Scroll bars
namespace {
Cardinal BarStyle(Integer bar) {
    return bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL;
}
} // namespace

void TWinControl::SetScrollInfo(Integer bar, const TScrollInfo& info, bool redraw) {
    if (bar != SB_HORZ && bar != SB_VERT) return;
    TScrollInfo& s = FScrollInfo[bar];
    if (info.fMask & SIF_RANGE) {
        s.nMin = info.nMin;
        s.nMax = info.nMax;
    }
    if (info.fMask & SIF_PAGE) s.nPage = info.nPage;
    if (info.fMask & SIF_POS) s.nPos = info.nPos;
    // SIF_DISABLENOSCROLL is always taken from info, whatever the rest of the mask says.
    s.fMask = (s.fMask & ~SIF_DISABLENOSCROLL) | (info.fMask & SIF_DISABLENOSCROLL);
    const Integer hi = s.nPage > 0 ? s.nMax - static_cast<Integer>(s.nPage) + 1 : s.nMax;
    // The position is clamped to [nMin, nMax - nPage + 1]. With nMin 0, nMax 99 and nPage 10, 95
    // becomes 90. If that upper bound falls below nMin, the position is nMin.
    s.nPos = std::max(s.nMin, std::min(s.nPos, std::max(s.nMin, hi)));
    s.nTrackPos = s.nPos;
    UpdateScrollBarVisibility(bar);
}

TScrollInfo TWinControl::GetScrollInfo(Integer bar) const {
    if (bar != SB_HORZ && bar != SB_VERT) return TScrollInfo();
    TScrollInfo s = FScrollInfo[bar];
    s.fMask = SIF_ALL;
    return s;
}

Integer TWinControl::SetScrollPos(Integer bar, Integer pos, bool redraw) {
    // The previous position is returned.
    Integer old = GetScrollPos(bar);
    TScrollInfo info;
    info.fMask = SIF_POS;
    info.nPos = pos;
    SetScrollInfo(bar, info, redraw);
    return old;
}

Integer TWinControl::GetScrollPos(Integer bar) const {
    return bar == SB_HORZ || bar == SB_VERT ? FScrollInfo[bar].nPos : 0;
}

void TWinControl::SetScrollRange(Integer bar, Integer minPos, Integer maxPos, bool redraw) {
    TScrollInfo info;
    info.fMask = SIF_RANGE;
    info.nMin = minPos;
    info.nMax = maxPos;
    SetScrollInfo(bar, info, redraw);
}

void TWinControl::ShowScrollBar(Integer bar, bool show) {
    for (Integer b : {SB_HORZ, SB_VERT}) {
        if (bar != b && bar != SB_BOTH) continue;
        TScrollInfo& s = FScrollInfo[b];
        // Showing forces the bar through SIF_DISABLENOSCROLL. Hiding only removes that force, so a
        // bar whose range still needs it stays visible.
        if (show)
            s.fMask |= SIF_DISABLENOSCROLL;
        else
            s.fMask &= ~SIF_DISABLENOSCROLL;
        UpdateScrollBarVisibility(b);
    }
}

bool TWinControl::ScrollBarVisible(Integer bar) const {
    return (bar == SB_HORZ || bar == SB_VERT) && FScrollBarShown[bar];
}

void TWinControl::UpdateScrollBarVisibility(Integer bar) {
    const TScrollInfo& s = FScrollInfo[bar];
    Cardinal style = FWindowStyle;
    if (!FHandle) {
        TCreateParams p;
        CreateParams(p);
        style = p.Style;
    }
    bool shown = false;
    // A bar can show only when the window style has its WS_ flag; without a handle, that style
    // comes from CreateParams.
    if (style & BarStyle(bar)) {
        const Integer range = s.nMax - s.nMin;
        // A bar shows when forced, or when the range exceeds 0 and the page fits in it. With nMin
        // 0 and nMax 99, page 50 shows the bar and page 100 hides it.
        shown = (s.fMask & SIF_DISABLENOSCROLL) || (range > 0 && static_cast<Integer>(s.nPage) <= range);
    }
    const bool changed = shown != FScrollBarShown[bar];
    FScrollBarShown[bar] = shown;
    if (FHandle) FHandle->SetScrollBar(bar, shown, s);
    // ClientRect depends on the shown bars, so a change realigns and resizes.
    if (changed) ClientSizeChanged();
}

void TWinControl::ClientSizeChanged() {
    const TRect c = ClientRect();
    Realign();
    // WM_SIZE carries the client width in the low word of lParam and the height in the high word.
    Perform(WM_SIZE, 0, MakeLParam(c.Width(), c.Height()));
    // Resize is held back while loading.
    if (!ComponentState().Contains(TComponentStateItem::csLoading)) Resize();
}

// ---------------------------------------------------------------- Timers
void TWinControl::SetTimer(WPARAM id, Cardinal intervalMs) {
    TTimerSlot* slot = nullptr;
    for (auto& t : FTimers)
        if (t->Id == id) slot = t.get();
    // A second SetTimer with the same id restarts the existing timer at the new interval; no new
    // timer is made.
    if (!slot) {
        auto t = std::make_unique<TTimerSlot>();
        t->Id = id;
        t->Timer = WindowBackend().CreateTimer(
            [this, id] { GuardedCall(this, [this, id] { Perform(WM_TIMER, id); }); });
        slot = t.get();
        FTimers.push_back(std::move(t));
    }
    if (slot->Timer) slot->Timer->Start(intervalMs);
}

void TWinControl::KillTimer(WPARAM id) {
    for (auto it = FTimers.begin(); it != FTimers.end(); ++it)
        if ((*it)->Id == id) {
            FTimers.erase(it);
            return;
        }
}

void TWinControl::Notification(TComponent* component, TOperation operation) {
    TControl::Notification(component, operation);
}

void TWinControl::Loaded() {
    TControl::Loaded();
    // Loading suppresses Resize, so alignment is done once loading ends.
    Realign();
}

// ---------------------------------------------------------------- TCustomControl, TGraphicControl
TControlCanvas::~TControlCanvas() = default;

void TControlCanvas::CreateHandle() {
    // The owned device context is made once and reused.
    if (!FOwnDC) FOwnDC = WindowBackend().CreateControlDC(*FControl);
    SetHandle(FOwnDC.get());
}

void TControlCanvas::FreeHandle() {
    // The canvas is cleared only if it still uses the owned device context, not one lent by a
    // paint.
    if (Handle() == FOwnDC.get()) SetHandle(nullptr);
    FOwnDC.reset();
}

TCustomControl::TCustomControl(TComponent* owner)
    : TWinControl(owner), FCanvas(std::make_unique<TControlCanvas>(this)) {}

TCustomControl::~TCustomControl() = default;

void TCustomControl::PaintWindow(TDeviceContext* dc) {
    // The canvas points at the paint device context only for the length of Paint. Its previous
    // handle comes back even on an exception, so a nested paint leaves it intact.
    TDeviceContext* previous = FCanvas->HandleAllocated() ? FCanvas->Handle() : nullptr;
    FCanvas->SetHandle(dc);
    try {
        Paint();
    } catch (...) {
        FCanvas->SetHandle(previous);
        throw;
    }
    FCanvas->SetHandle(previous);
}

TGraphicControl::TGraphicControl(TComponent* owner)
    : TControl(owner), FCanvas(std::make_unique<TControlCanvas>(this)) {
    SetMessageHandler(WM_PAINT, [this](TMessage& m) {
        TDeviceContext* previous = FCanvas->HandleAllocated() ? FCanvas->Handle() : nullptr;
        FCanvas->SetHandle(reinterpret_cast<TDeviceContext*>(m.WParam));
        try {
            Paint();
        } catch (...) {
            FCanvas->SetHandle(previous);
            throw;
        }
        FCanvas->SetHandle(previous);
    });
}

TGraphicControl::~TGraphicControl() = default;

void TWinControl::InvalidateOnFocusChange() {
    for (Cardinal msg : {WM_SETFOCUS, WM_KILLFOCUS}) {
        // Removing the current handler returns it, and the wrapper calls it before invalidating.
        // Each call adds one more wrapper.
        auto inherited = SetMessageHandler(msg, nullptr);
        SetMessageHandler(msg, [this, inherited](TMessage& m) {
            if (inherited) inherited(m);
            Invalidate();
        });
    }
}

} // namespace plat
