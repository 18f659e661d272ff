/*
 * Connects the platform-neutral control model to Qt widgets. Each window control gets a widget,
 * either a TQtWindow or a supplied native widget. A TQtEventBridge event filter on that widget
 * turns Qt mouse, key, wheel, focus and window events into the model's messages. A TQtWindowHandle
 * is how the model moves, shows, paints, scrolls and captures the widget, and a global map from
 * widget to handle lets any widget, or any of its descendants, be traced to its control. Timers,
 * system metrics, cursors and the event loop are also served by Qt, and InstallQtBackend registers
 * them all once.
 */
#include "platform/ui/qt/QtBackend.h"

#include <QPointer>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QTimer>
#include <QTextDocument>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>

#include <map>
#include <unordered_map>

#include "platform/ui/qt/QtCanvas.h"
#include "platform/ui/qt/QtScrollBar.h"
#include "platform/ui/qt/QtStyle.h"

namespace plat {

class TQtWindowHandle;

namespace {

// Maps each widget that has a handle to that handle; the handle's constructor adds the entry and
// its destructor erases it. The map is held through a pointer, so no destructor runs for it at
// program exit.
std::unordered_map<const QWidget*, TQtWindowHandle*>& HandleMap() {
    static auto* map = new std::unordered_map<const QWidget*, TQtWindowHandle*>;
    return *map;
}

// Cursors registered through RegisterCursor, keyed by cursor id. CursorFor looks here first, so a
// registered id overrides the built-in shape for that id.
std::map<TCursor, QCursor>& CustomCursors() {
    static auto* cursors = new std::map<TCursor, QCursor>;
    return *cursors;
}

// Last pointer position seen in a mouse event or set through SetCursorPos. On headless platforms
// CursorPos reports this instead of asking Qt.
TPoint GLastPointer;
// Whether SetShowExceptionDialogs has been called; until it is, ShowExceptionDialogs decides by
// platform.
bool GShowExceptionDialogsSet = false;
bool GShowExceptionDialogs = true;

// Builds the MK_ flag word that mouse messages carry from Qt's buttons and modifiers; e.g. the
// left button held with Ctrl gives MK_LBUTTON | MK_CONTROL.
WPARAM MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    WPARAM k = 0;
    if (buttons & Qt::LeftButton) k |= MK_LBUTTON;
    if (buttons & Qt::RightButton) k |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) k |= MK_MBUTTON;
    if (mods & Qt::ShiftModifier) k |= MK_SHIFT;
    if (mods & Qt::ControlModifier) k |= MK_CONTROL;
    if (mods & Qt::AltModifier) k |= MK_ALT;
    return k;
}

// Gives the same modifiers as a shift-state set for key delivery; mouse buttons are not included.
TShiftState ModifierShift(Qt::KeyboardModifiers mods) {
    TShiftState s;
    if (mods & Qt::ShiftModifier) s += ssShift;
    if (mods & Qt::ControlModifier) s += ssCtrl;
    if (mods & Qt::AltModifier) s += ssAlt;
    return s;
}

} // namespace

// ---------------------------------------------------------------- Widgets freed inside their events
// How many bridges are handling an event, nested (a modal loop run from a handler nests), and the
// widgets whose controls were freed meanwhile. A widget handed to deleteLater inside a nested
// event loop is deleted by that loop, while the outer event that is still being delivered to it
// is on the stack; so the widgets wait until the outermost event is done.
namespace {
// Nesting count of bridged events across all bridges. The TDepth guard in eventFilter raises it
// for each event and releases the deferred widgets when it falls back to zero.
int& EventDepth() {
    static int depth = 0;
    return depth;
}
// QPointer entries turn null if Qt deletes the widget by another route first, so
// ReleaseFreedWidgets skips them.
std::vector<QPointer<QWidget>>& WidgetsToDelete() {
    static std::vector<QPointer<QWidget>> widgets;
    return widgets;
}
// Swaps the list out before walking it, so widgets queued while it runs land in a fresh list
// rather than the one being iterated. deleteLater leaves the actual deletion to the event loop.
void ReleaseFreedWidgets() {
    std::vector<QPointer<QWidget>> widgets;
    widgets.swap(WidgetsToDelete());
    for (QPointer<QWidget>& w : widgets)
        if (w) w->deleteLater();
}
} // namespace

// ---------------------------------------------------------------- The widget and its event bridge
// Turns the events of one widget into the control model's input. For generic windows it consumes
// them; for native widgets it lets the widget have what the model did not consume.
class TQtEventBridge : public QObject {
public:
    // The bridge is made a child of its widget, so Qt deletes it along with the widget. native
    // marks a widget with behaviour of its own that still receives the events the model leaves.
    TQtEventBridge(QWidget* widget, TWinControl* control, bool native)
        : QObject(widget), FWidget(widget), FControl(control), FNative(native) {}
    // Null after Detach; every handler checks this before delivering anything.
    TWinControl* Control() const { return FControl; }
    // Called when the handle is destroyed during one of the widget's own events, so the rest of
    // that event reaches no control.
    void Detach() { FControl = nullptr; }
    // How many of this widget's events and scroll actions are in progress; while it is above zero,
    // the handle defers deleting the widget.
    int Depth() const { return FDepth; }
    // Drawing operations painted over the client after the control paints. While this is
    // non-empty, Scroll repaints the area instead of moving its pixels.
    std::vector<TOverlayOp> Overlay;
    // Indexed by SB_HORZ and SB_VERT. SetScrollBar creates each bar the first time it is shown, as
    // a child owned by the widget.
    QScrollBar* Bars[2] = {nullptr, nullptr};
    bool BarShown[2] = {false, false};
    // Last scroll info the control set for each bar. Its nPos is where a bar is put back after a
    // user action, until the control moves it.
    TScrollInfo BarInfo[2];
    // Taken from CS_DBLCLKS; when false, a double click is delivered as a second button-down.
    bool DoubleClicks = true;

    bool eventFilter(QObject* watched, QEvent* e) override;
    void LayoutScrollBars();
    void ScrollAction(int bar, int action);

private:
    bool Mouse(QMouseEvent* e, bool dbl);
    bool Key(QKeyEvent* e);
    QWidget* FWidget;
    TWinControl* FControl;
    bool FNative;
    // Raised by eventFilter's TDepth guard and by ScrollAction for the length of each call.
    int FDepth = 0;
    // Wheel angle gathered across events. A step of 120 is delivered each time it reaches plus or
    // minus 120, and the remainder carries over to the next event.
    int FWheel = 0;
    // Slider position from the last drag move; it is sent again as the final position when the
    // slider is released.
    int FTrackPos = 0;
};

// Widget for generic windows. It paints only the control's content, the corner square between the
// bars and any overlay.
class TQtWindow : public QWidget {
public:
    explicit TQtWindow(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}
    TQtEventBridge* Bridge = nullptr;

protected:
    // Paints only while attached to a control; a window whose bridge is missing or detached leaves
    // its area unpainted.
    void paintEvent(QPaintEvent* e) override {
        TWinControl* c = Bridge ? Bridge->Control() : nullptr;
        if (!c) return;
        QPainter p(this);
        {
            // Scoped so this device context ends before the same painter draws the corner and the
            // overlay.
            TQtPainterDC dc(p, e->region());
            DeliverPaint(c, &dc);
        }
        // The square between two bars is neither bar's nor the client area's; the window is
        // opaque, so unpainted it would keep the arrow of a bar that spanned it before.
        if (Bridge->BarShown[SB_HORZ] && Bridge->BarShown[SB_VERT]) {
            // The corner is a square of the bar's thickness on both sides, matching the geometry
            // LayoutScrollBars gives the bars.
            const int extent = GetSystemMetrics(SM_CXVSCROLL);
            const QRect corner(width() - extent, height() - extent, extent, extent);
            if (e->region().intersects(corner)) p.fillRect(corner, ToQColor(clBtnFace));
        }
        // Drawn last so the overlay lies above both the control's painting and the corner.
        if (!Bridge->Overlay.empty()) {
            TQtPainterDC dc(p, e->region());
            PaintOverlay(this, dc);
        }
    }
};

namespace {
// A window's position is where its frame is, title bar included, as on the platform's own
// desktop; its size is its client area's. Placed by the client's corner, a window at the top of
// the screen would have its title bar above it.
QPoint FramePosition(const QWidget* window) {
    // Before its platform window exists, a widget has no frame to report, so its own position is
    // used.
    const QWindow* handle = window->windowHandle();
    return handle ? handle->framePosition() : window->pos();
}

// Size is clamped at zero; e.g. a rect with Left 10 and Right 5 gives a width of 0 rather than a
// negative size.
void PlaceWindow(QWidget* window, const TRect& b) {
    const QPoint at(b.Left, b.Top);
    window->resize(std::max(0, b.Width()), std::max(0, b.Height()));
    // Before its platform window exists a widget takes a frame position from move(); once it
    // exists, only the window does (the widget would place the client there while the frame
    // is unknown). A position already held is not set again: with the frame still unknown it
    // reads as the client's, and setting it would move the window down by its frame.
    if (QWindow* handle = window->windowHandle()) {
        if (handle->framePosition() != at) handle->setFramePosition(at);
    } else {
        window->move(at);
    }
}
} // namespace

// Handle the control model holds for one widget. The widget and bridge are held by QPointer, so if
// Qt deletes the widget first, each method finds it null and does nothing.
class TQtWindowHandle : public IWindowHandle {
public:
    TQtWindowHandle(TWinControl& control, QWidget* widget, TQtEventBridge* bridge)
        : FControl(control), FWidget(widget), FBridge(bridge) {
        HandleMap()[widget] = this;
    }
    ~TQtWindowHandle() override {
        // Unregistered first, so lookups made during the rest of the teardown no longer reach this
        // handle.
        HandleMap().erase(FWidget.data());
        if (!FWidget) return;
        // Released so the mouse grab does not stay with a widget that is going away.
        if (QWidget::mouseGrabber() == FWidget) FWidget->releaseMouse();
        // Deleting now would free the widget and its bridge while their event handler is still on
        // the stack.
        if (FBridge && FBridge->Depth() > 0) {
            // Its own event is still being handled: let Qt finish with it first.
            FBridge->Detach();
            // Hidden and unparented at once, so it leaves the screen and its former parent's
            // children while it waits to be deleted.
            FWidget->hide();
            FWidget->setParent(nullptr);
            WidgetsToDelete().push_back(FWidget);
            // Outside any bridged event nothing of it is on the stack, so the list is released
            // right away; otherwise the outermost TDepth guard releases it.
            if (EventDepth() == 0) ReleaseFreedWidgets();
        } else {
            // Deleting the widget also deletes its children, the bridge and the scroll bars among
            // them.
            delete FWidget.data();
        }
    }
    QWidget* Widget() const { return FWidget; }
    TQtEventBridge* Bridge() const { return FBridge; }

    TWinControl* Control() const override { return &FControl; }
    // Top-level windows are placed by their frame through PlaceWindow, while child widgets take
    // the rectangle as geometry within their parent. The bars are laid out again because the size
    // may have changed.
    void SetBounds(const TRect& b) override {
        if (!FWidget) return;
        if (FWidget->isWindow())
            PlaceWindow(FWidget, b);
        else
            FWidget->setGeometry(ToQRect(b));
        if (FBridge) FBridge->LayoutScrollBars();
    }
    void SetVisible(bool visible) override {
        if (!FWidget) return;
        FWidget->setVisible(visible);
        // The way through a window for the pointer is made on the shown window only (the xcb
        // platform drops what was asked before it showed): ask again each time it shows.
        if (visible && FWidget->isWindow() && (FWidget->windowFlags() & Qt::WindowTransparentForInput))
            if (QWindow* handle = FWidget->windowHandle()) {
                handle->setFlags(handle->flags() & ~Qt::WindowTransparentForInput);
                handle->setFlags(handle->flags() | Qt::WindowTransparentForInput);
            }
    }
    void SetEnabled(bool enabled) override {
        if (FWidget) FWidget->setEnabled(enabled);
    }
    void SetText(const String& text) override {
        if (FWidget && FWidget->isWindow()) FWidget->setWindowTitle(QString::fromStdString(text));
    }
    // Visibility is saved and restored because Qt hides a widget when its parent changes. A handle
    // with no widget gives a null parent, which makes this a top-level window.
    void SetParentHandle(IWindowHandle* parent) override {
        if (!FWidget) return;
        const bool visible = FWidget->isVisible();
        FWidget->setParent(WidgetOfHandle(parent));
        FWidget->setVisible(visible);
    }
    void SetZOrder(bool top) override {
        if (!FWidget) return;
        // Without a window manager top-level windows have no stacking to change.
        if (FWidget->isWindow() && IsHeadlessPlatform()) return;
        if (top)
            FWidget->raise();
        else
            FWidget->lower();
        // Scroll bars stay above the client area.
        if (FBridge)
            for (QScrollBar* b : FBridge->Bars)
                if (b) b->raise();
    }
    // A null rectangle asks for the whole widget. This only schedules painting; Update below
    // paints at once, and only a visible widget.
    void Invalidate(const TRect* r) override {
        if (!FWidget) return;
        if (r)
            FWidget->update(ToQRect(*r));
        else
            FWidget->update();
    }
    void Update() override {
        if (FWidget && FWidget->isVisible()) FWidget->repaint();
    }
    // The area defaults to the control's client rect and is cut down by the clip rect. With an
    // overlay present, moving pixels would move the overlay with them, so the area is repainted
    // instead.
    void Scroll(Integer dx, Integer dy, const TRect* scrollRect, const TRect* clipRect) override {
        if (!FWidget) return;
        TRect r = scrollRect ? *scrollRect : FControl.ClientRect();
        if (clipRect) IntersectRect(r, r, *clipRect);
        if (FBridge && !FBridge->Overlay.empty())
            FWidget->update(ToQRect(r));
        else
            FWidget->scroll(dx, dy, ToQRect(r));
    }
    // Top-level windows are activated first: setFocus on a widget of an inactive window gives it
    // focus only once that window becomes active.
    void SetFocus() override {
        if (!FWidget) return;
        if (FWidget->isWindow()) FWidget->activateWindow();
        FWidget->setFocus(Qt::OtherFocusReason);
    }
    void SetCapture() override {
        // While a button is down Qt already sends every mouse event to the pressed widget.
        if (FWidget && QGuiApplication::mouseButtons() == Qt::NoButton && FWidget->isVisible())
            FWidget->grabMouse();
    }
    void ReleaseCapture() override {
        if (FWidget && QWidget::mouseGrabber() == FWidget) FWidget->releaseMouse();
    }
    void SetCursor(TCursor cursor) override {
        if (FWidget) FWidget->setCursor(CursorFor(cursor));
    }
    // Bars other than SB_HORZ and SB_VERT are ignored. A bar is created the first time it is shown
    // and is only hidden afterwards, never recreated.
    void SetScrollBar(Integer bar, bool visible, const TScrollInfo& info) override {
        if (!FWidget || !FBridge || (bar != SB_HORZ && bar != SB_VERT)) return;
        QScrollBar*& sb = FBridge->Bars[bar];
        if (visible && !sb) {
            sb = new TQtScrollBar(bar == SB_HORZ ? Qt::Horizontal : Qt::Vertical, FWidget);
            sb->setFocusPolicy(Qt::NoFocus);
            // The lambdas capture the bridge pointer and use the bar as their context object, so
            // the connections end with the bar, which dies with the widget that owns the bridge.
            TQtEventBridge* bridge = FBridge;
            QObject::connect(sb, &QAbstractSlider::actionTriggered, sb,
                             [bridge, bar](int action) { bridge->ScrollAction(bar, action); });
            QObject::connect(sb, &QAbstractSlider::sliderReleased, sb,
                             [bridge, bar] { bridge->ScrollAction(bar, -1); });
        }
        FBridge->BarShown[bar] = visible;
        FBridge->BarInfo[bar] = info;
        if (sb) {
            // Signals are blocked so that setting the range and value does not feed back into
            // ScrollAction.
            const QSignalBlocker block(sb);
            // Maps the control's page model onto Qt's, where the maximum is the last thumb
            // position. E.g. nMin 0, nMax 99 and nPage 10 give range 0..90 with page step 10,
            // while nPage 0 gives page 1 and range 0..99.
            const Integer page = std::max<Integer>(1, static_cast<Integer>(info.nPage));
            const Integer hi = info.nPage > 0 ? std::max(info.nMin, info.nMax - page + 1) : info.nMax;
            sb->setRange(info.nMin, hi);
            sb->setPageStep(page);
            sb->setSingleStep(1);
            // Setting the value while the user drags would jump the thumb away from the pointer.
            if (!sb->isSliderDown()) sb->setValue(info.nPos);
            // Disabled when there is nothing to scroll, e.g. when the page is as large as the
            // whole range.
            sb->setEnabled(hi > info.nMin);
            sb->setVisible(visible);
        }
        FBridge->LayoutScrollBars();
    }
    // Without a widget, points pass through unchanged in both directions.
    TPoint ClientToScreen(const TPoint& p) const override {
        if (!FWidget) return p;
        QPoint g = FWidget->mapToGlobal(QPoint(p.X, p.Y));
        return TPoint(g.x(), g.y());
    }
    TPoint ScreenToClient(const TPoint& p) const override {
        if (!FWidget) return p;
        QPoint l = FWidget->mapFromGlobal(QPoint(p.X, p.Y));
        return TPoint(l.x(), l.y());
    }

private:
    TWinControl& FControl;
    QPointer<QWidget> FWidget;
    QPointer<TQtEventBridge> FBridge;
};

// The vertical bar takes the right edge and the horizontal one the bottom. Each is shortened by
// the other's thickness when both are shown, which leaves the corner square that paintEvent fills.
void TQtEventBridge::LayoutScrollBars() {
    const int extent = GetSystemMetrics(SM_CXVSCROLL);
    const int w = FWidget->width(), h = FWidget->height();
    if (Bars[SB_VERT])
        Bars[SB_VERT]->setGeometry(w - extent, 0, extent, h - (BarShown[SB_HORZ] ? extent : 0));
    if (Bars[SB_HORZ])
        Bars[SB_HORZ]->setGeometry(0, h - extent, w - (BarShown[SB_VERT] ? extent : 0), extent);
}

// The window's own scroll bars only ask: the control decides the new position, as on the platform.
void TQtEventBridge::ScrollAction(int bar, int action) {
    // Maps Qt slider actions to scroll codes. The action -1 is the slider release sent by
    // SetScrollBar's sliderReleased connection; any other unlisted action is ignored.
    QScrollBar* sb = Bars[bar];
    TWinControl* c = FControl;
    if (!sb || !c) return;
    int code = -1;
    int pos = BarInfo[bar].nPos;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        code = SB_LINEDOWN;
        break;
    case QAbstractSlider::SliderSingleStepSub:
        code = SB_LINEUP;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        code = SB_PAGEDOWN;
        break;
    case QAbstractSlider::SliderPageStepSub:
        code = SB_PAGEUP;
        break;
    case QAbstractSlider::SliderToMinimum:
        code = SB_TOP;
        break;
    case QAbstractSlider::SliderToMaximum:
        code = SB_BOTTOM;
        break;
    case QAbstractSlider::SliderMove:
        code = SB_THUMBTRACK;
        // The drag position is remembered for the release, because the release carries no position
        // of its own.
        pos = FTrackPos = sb->sliderPosition();
        break;
    case -1:
        code = SB_THUMBPOSITION;
        pos = FTrackPos;
        break;
    default:
        return;
    }
    if (code != SB_THUMBTRACK) {
        // Keep the bar where the control has it until the control moves it.
        const QSignalBlocker block(sb);
        sb->setSliderPosition(BarInfo[bar].nPos);
    }
    // Depth is raised so the handle will not delete the widget during the call, in case a handler
    // destroys the control.
    const Cardinal msg = bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL;
    ++FDepth;
    GuardedCall(c, [&] {
        c->Perform(msg, MakeScrollWParam(code, pos),
                   code == SB_THUMBTRACK || code == SB_THUMBPOSITION ? pos : 0);
        // FControl is read again because the first message may have detached the bridge. A thumb
        // release is followed by SB_ENDSCROLL.
        if (code == SB_THUMBPOSITION && FControl)
            FControl->Perform(msg, MakeScrollWParam(SB_ENDSCROLL, 0), 0);
    });
    --FDepth;
}

// Maps the pressed or released button to a message; which buttons are held during a move goes in
// the key flags. Other buttons are not delivered. Returns true, consuming the event, for generic
// windows only.
bool TQtEventBridge::Mouse(QMouseEvent* e, bool dbl) {
    Cardinal msg;
    const QEvent::Type t = e->type();
    switch (e->button()) {
    case Qt::LeftButton:
        msg = t == QEvent::MouseButtonRelease ? WM_LBUTTONUP
                                              : (dbl && DoubleClicks ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN);
        break;
    case Qt::RightButton:
        msg = t == QEvent::MouseButtonRelease ? WM_RBUTTONUP
                                              : (dbl && DoubleClicks ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN);
        break;
    case Qt::MiddleButton:
        msg = t == QEvent::MouseButtonRelease ? WM_MBUTTONUP
                                              : (dbl && DoubleClicks ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN);
        break;
    case Qt::NoButton:
        msg = WM_MOUSEMOVE;
        break;
    default:
        return !FNative;
    }
    const QPoint g = e->globalPosition().toPoint();
    // Recorded so that CursorPos can report it on headless platforms.
    GLastPointer = TPoint(g.x(), g.y());
    SetMessageTime(static_cast<Cardinal>(e->timestamp()));
    const QPoint p = e->position().toPoint();
    DeliverMouse(FControl, msg, MouseKeys(e->buttons(), e->modifiers()), TPoint(p.x(), p.y()));
    return !FNative;
}

// Key-up skips auto-repeat releases, so a held key yields one up message. Key-down delivers the
// virtual key and then the characters the key makes, stopping once the control is destroyed or
// detached.
bool TQtEventBridge::Key(QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers();
    const TShiftState shift = ModifierShift(mods);
    const Word vk = VirtualKeyFromQt(e->key(), mods);
    SetMessageTime(static_cast<Cardinal>(e->timestamp()));
    if (e->type() == QEvent::KeyRelease) {
        if (e->isAutoRepeat()) return !FNative;
        if (vk) DeliverKeyUp(FControl, vk, shift);
        return !FNative;
    }
    if (!FControl) return true;
    // The token expires when a handler destroys the control, and it is checked after each
    // delivery.
    auto life = FControl->LifeToken();
    const TKeyDelivery down = vk ? DeliverKeyDown(FControl, vk, shift) : TKeyDelivery::kdPassed;
    // A key the dialog took, or a key whose control is gone, ends here and is consumed.
    if (down == TKeyDelivery::kdDialog || life.expired() || !FControl) return true;
    // The characters the platform's keyboard translation makes of the key.
    std::u16string chars;
    const bool ctrl = mods & Qt::ControlModifier, alt = mods & Qt::AltModifier;
    // Alt with a letter or digit nobody took presses the button (or focuses the control of the
    // label) whose caption underlines it, as in the desktop's dialogs.
    if (alt && !ctrl && down != TKeyDelivery::kdHandled &&
        ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')))
        if (TWinControl* root = GetParentRootWindow(FControl))
            if (root->Perform(CM_DIALOGCHAR, vk, LPARAM(1) << 29) != 0) return true;
    // Ctrl with a letter makes that letter's control character: e.g. Ctrl+C, with vk 'C' = 67,
    // gives 67 - 65 + 1 = 3.
    if (ctrl && !alt && vk >= 'A' && vk <= 'Z') {
        chars.push_back(static_cast<char16_t>(vk - 'A' + 1));
    } else if (vk == VK_BACK || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_TAB) {
        // These keys make their characters only without Ctrl or Alt; with either held, they
        // produce no character.
        if (!ctrl && !alt)
            chars.push_back(vk == VK_BACK     ? u'\b'
                            : vk == VK_RETURN ? u'\r'
                            : vk == VK_ESCAPE ? u'\x1B'
                                              : u'\t');
    } else if (!(alt && !ctrl)) {
        // Alt without Ctrl makes no character here. Qt's text is filtered to printable characters,
        // dropping codes below 0x20 and DEL, because the branches above make the control codes
        // wanted.
        const QString text = e->text();
        for (QChar ch : text)
            if (ch.unicode() >= 0x20 && ch.unicode() != 0x7F) chars.push_back(ch.unicode());
    }
    // A native widget does its own processing of the key unless a handler took the key or a character.
    bool taken = down == TKeyDelivery::kdHandled;
    for (char16_t ch : chars) {
        if (life.expired() || !FControl) return true;
        // Every character is delivered even after one is taken; taken records whether any handler
        // consumed one.
        taken = DeliverChar(FControl, ch) || taken;
    }
    return !FNative || taken;
}

// Acts only on its own widget's events, and only while attached. Returning true tells Qt the model
// consumed the event and must not deliver it further.
bool TQtEventBridge::eventFilter(QObject* watched, QEvent* e) {
    if (watched != FWidget || !FControl) return false;
    TWinControl* c = FControl;
    // Counts this event on both the bridge and the global depth for the whole handler, early
    // returns included; the last guard out releases the widgets freed in the meantime.
    struct TDepth {
        int& d;
        TDepth(int& v) : d(v) {
            ++d;
            ++EventDepth();
        }
        ~TDepth() {
            --d;
            if (--EventDepth() == 0 && !WidgetsToDelete().empty()) ReleaseFreedWidgets();
        }
    } depth(FDepth);
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        return Mouse(static_cast<QMouseEvent*>(e), false);
    case QEvent::MouseButtonDblClick:
        return Mouse(static_cast<QMouseEvent*>(e), true);
    case QEvent::Wheel: {
        auto* we = static_cast<QWheelEvent*>(e);
        // Only the vertical angle is used. E.g. deltas of 60 and then 90: the first delivers
        // nothing, and the second makes 150, so one step of 120 goes out and 30 carries over.
        FWheel += we->angleDelta().y();
        const QPoint g = we->globalPosition().toPoint();
        const WPARAM keys = MouseKeys(we->buttons(), we->modifiers());
        auto life = c->LifeToken();
        while ((FWheel >= 120 || FWheel <= -120) && !life.expired() && FControl) {
            const int step = FWheel > 0 ? 120 : -120;
            FWheel -= step;
            DeliverMouseWheel(c, step, keys, TPoint(g.x(), g.y()));
        }
        return !FNative;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return Key(static_cast<QKeyEvent*>(e));
    case QEvent::ShortcutOverride: {
        // Tab and the other keys the control model handles never become Qt shortcuts or focus moves.
        auto* ke = static_cast<QKeyEvent*>(e);
        // Accepting the override makes Qt send Tab as an ordinary key press, which Key then
        // delivers to the model.
        if (!FNative && (ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab)) {
            e->accept();
            return true;
        }
        return false;
    }
    case QEvent::FocusIn:
        // Focus that Qt gives the widget, e.g. from a click, is reported to the model unless the
        // model already has this control focused.
        if (TWinControl::FocusedControl() != c) GuardedCall(c, [c] { ChangeFocus(c); });
        return false;
    case QEvent::FocusOut: {
        auto* fe = static_cast<QFocusEvent*>(e);
        // Focus lost to another window or a popup leaves the model's focus as it is, so it is
        // still there when the window comes back.
        if (fe->reason() == Qt::ActiveWindowFocusReason || fe->reason() == Qt::PopupFocusReason) return false;
        // Cleared only when focus went to a widget that no control owns; a move to another control
        // is reported by that control's FocusIn.
        if (TWinControl::FocusedControl() == c && !ControlOfWidget(QApplication::focusWidget()))
            GuardedCall(nullptr, [] { ChangeFocus(nullptr); });
        return false;
    }
    case QEvent::Enter: {
        auto* ee = static_cast<QEnterEvent*>(e);
        const QPoint p = ee->position().toPoint();
        GuardedCall(c, [c, p] {
            // The control under the pointer may be a non-window child; when there is none, the
            // window control itself is used.
            TControl* under = c->ControlAtPos(TPoint(p.x(), p.y()), true);
            TWinControl::SetMouseControl(under ? under : c);
        });
        return false;
    }
    case QEvent::Leave: {
        // Only what this window set: entering a child window may already have moved it on.
        TControl* m = TWinControl::MouseControl();
        // Cleared only if the mouse control is this window or one of its non-window children.
        if (m && (m == c || (m->Parent() == c && !dynamic_cast<TWinControl*>(m))))
            GuardedCall(nullptr, [] { TWinControl::SetMouseControl(nullptr); });
        return false;
    }
    case QEvent::Resize:
    case QEvent::Move:
        // A move changes no bar layout. For top-level windows, both kinds of event report the
        // frame position and client size to the control.
        if (e->type() == QEvent::Resize) LayoutScrollBars();
        if (FWidget->isWindow()) {
            const QRect g(FramePosition(FWidget), FWidget->size());
            GuardedCall(c, [c, g] { c->WindowBoundsChanged(FromQRect(g)); });
        }
        return false;
    case QEvent::Close:
        // Qt's close is refused so the widget stays; the control receives WM_CLOSE and decides
        // what happens.
        e->ignore();
        GuardedCall(c, [c] { c->Perform(WM_CLOSE); });
        return true;
    case QEvent::WindowActivate:
        if (FWidget->isWindow()) GuardedCall(c, [c] { WindowActivated(c); });
        return false;
    // The hint of the control under the pointer, cut at the first '|', becomes the tooltip. The
    // event is always consumed, so Qt shows no tooltip of its own.
    case QEvent::ToolTip: {
        auto* he = static_cast<QHelpEvent*>(e);
        TControl* target = c->ControlAtPos(TPoint(he->pos().x(), he->pos().y()), true);
        if (!target) target = c;
        String hint = target->Hint();
        const size_t bar = hint.find('|');
        if (bar != String::npos) hint.resize(bar);
        if (target->EffectiveShowHint() && !hint.empty())
            QToolTip::showText(he->globalPos(), Qt::convertFromPlainText(QString::fromStdString(hint)),
                               FWidget);
        else
            QToolTip::hideText();
        return true;
    }
    case QEvent::ContextMenu: {
        auto* ce = static_cast<QContextMenuEvent*>(e);
        // Only a menu requested from the keyboard is sent, with the position -1,-1; other requests
        // are consumed only for generic windows.
        if (ce->reason() != QContextMenuEvent::Keyboard) return !FNative;
        GuardedCall(c, [c] { c->Perform(WM_CONTEXTMENU, 0, MakeLParam(-1, -1)); });
        return true;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------- Handles
QWidget* WidgetOfHandle(IWindowHandle* handle) {
    // Null for a null handle or for a handle not made by this backend.
    auto* h = dynamic_cast<TQtWindowHandle*>(handle);
    return h ? h->Widget() : nullptr;
}

QWidget* WidgetOf(TWinControl* control) {
    return control ? WidgetOfHandle(control->Handle()) : nullptr;
}

// Walks up through the widget's parents, so the inner children of a native widget and the scroll
// bars map to the control of the nearest registered widget.
TWinControl* ControlOfWidget(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        auto it = HandleMap().find(w);
        if (it != HandleMap().end()) return it->second->Control();
    }
    return nullptr;
}

// A widget without a bridged handle gets one shared empty vector, cleared on each such call, so
// anything written to it is lost at the next lookup.
std::vector<TOverlayOp>& WindowOverlay(QWidget* widget) {
    static std::vector<TOverlayOp> none;
    auto it = HandleMap().find(widget);
    if (it == HandleMap().end() || !it->second->Bridge()) {
        none.clear();
        return none;
    }
    return it->second->Bridge()->Overlay;
}

namespace {
// Translates window styles to Qt window flags, with later rules overriding earlier ones.
// WS_EX_TRANSPARENT replaces everything set before it, and WS_EX_DLGMODALFRAME turns the window
// into a dialog while keeping the other hints.
Qt::WindowFlags TopLevelFlags(const TCreateParams& p) {
    Qt::WindowFlags f = Qt::Window;
    if (p.ExStyle & WS_EX_TOOLWINDOW) f = Qt::Tool;
    if ((p.Style & WS_POPUP) && !(p.Style & WS_CAPTION)) f |= Qt::FramelessWindowHint;
    if (p.ExStyle & WS_EX_TOPMOST) f |= Qt::WindowStaysOnTopHint;
    if (p.ExStyle & WS_EX_DLGMODALFRAME) f = (f & ~Qt::Window) | Qt::Dialog;
    if (p.ExStyle & WS_EX_NOACTIVATE) f |= Qt::WindowDoesNotAcceptFocus;
    // A window the pointer goes through cannot be moved, sized or closed by the user either: it
    // is a hover window, which the window manager leaves alone (it would frame it, and its frame
    // would take the pointer).
    if (p.ExStyle & WS_EX_TRANSPARENT)
        f = Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
            Qt::WindowDoesNotAcceptFocus;
    // A caption without a system menu gets a title bar showing just the title, without the default
    // buttons.
    if (!(p.Style & WS_SYSMENU) && (p.Style & WS_CAPTION)) f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    return f;
}

// Attaches a bridge to the widget, then sets its geometry, title and enabled state and leaves it
// hidden for SetVisible to show. Mouse tracking is on, so moves arrive even with no button held.
std::unique_ptr<IWindowHandle> MakeHandle(TWinControl& control, const TCreateParams& params, QWidget* widget,
                                          bool native) {
    auto* bridge = new TQtEventBridge(widget, &control, native);
    bridge->DoubleClicks = params.WindowClassStyle & CS_DBLCLKS;
    widget->installEventFilter(bridge);
    widget->setMouseTracking(true);
    if (auto* w = dynamic_cast<TQtWindow*>(widget)) w->Bridge = bridge;
    const TRect bounds = Bounds(params.X, params.Y, std::max(0, params.Width), std::max(0, params.Height));
    if (widget->isWindow())
        PlaceWindow(widget, bounds);
    else
        widget->setGeometry(ToQRect(bounds));
    if (widget->isWindow()) widget->setWindowTitle(QString::fromStdString(params.Caption));
    if (params.ExStyle & WS_EX_NOACTIVATE) widget->setAttribute(Qt::WA_ShowWithoutActivating);
    widget->setEnabled(!(params.Style & WS_DISABLED));
    widget->hide();
    return std::make_unique<TQtWindowHandle>(control, widget, bridge);
}
} // namespace

// The caller's widget is reparented under the widget of params.WndParent, if it has one, and gets
// a bridge that lets unconsumed events through to it.
std::unique_ptr<IWindowHandle> CreateNativeWindowHandle(TWinControl& control, const TCreateParams& params,
                                                        QWidget* widget) {
    if (QWidget* parent = WidgetOf(params.WndParent)) widget->setParent(parent);
    return MakeHandle(control, params, widget, true);
}

// ---------------------------------------------------------------- Keys and cursors
Word VirtualKeyFromQt(int key, Qt::KeyboardModifiers modifiers) {
    const bool keypad = modifiers & Qt::KeypadModifier;
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<Word>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<Word>(keypad ? VK_NUMPAD0 + (key - Qt::Key_0) : '0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<Word>(VK_F1 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Delete:
        return VK_DELETE;
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
        return VK_MENU;
    case Qt::Key_Pause:
        return VK_PAUSE;
    case Qt::Key_CapsLock:
        return VK_CAPITAL;
    case Qt::Key_NumLock:
        return VK_NUMLOCK;
    case Qt::Key_ScrollLock:
        return VK_SCROLL;
    case Qt::Key_Menu:
        return VK_APPS;
    case Qt::Key_Print:
        return VK_SNAPSHOT;
    case Qt::Key_Help:
        return VK_HELP;
    case Qt::Key_Clear:
        return VK_CLEAR;
    case Qt::Key_Asterisk:
        // Off the keypad, the asterisk is the shifted 8.
        return keypad ? VK_MULTIPLY : '8';
    case Qt::Key_Plus:
        return keypad ? VK_ADD : VK_OEM_PLUS;
    case Qt::Key_Minus:
        return keypad ? VK_SUBTRACT : VK_OEM_MINUS;
    case Qt::Key_Period:
        return keypad ? VK_DECIMAL : VK_OEM_PERIOD;
    case Qt::Key_Slash:
        return keypad ? VK_DIVIDE : VK_OEM_2;
    case Qt::Key_Equal:
        return VK_OEM_PLUS;
    case Qt::Key_Comma:
    case Qt::Key_Less:
        return VK_OEM_COMMA;
    case Qt::Key_Underscore:
        return VK_OEM_MINUS;
    case Qt::Key_Greater:
        return VK_OEM_PERIOD;
    case Qt::Key_Question:
        return VK_OEM_2;
    case Qt::Key_Semicolon:
    case Qt::Key_Colon:
        return VK_OEM_1;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde:
        return VK_OEM_3;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft:
        return VK_OEM_4;
    case Qt::Key_Backslash:
    case Qt::Key_Bar:
        return VK_OEM_5;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight:
        return VK_OEM_6;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl:
        return VK_OEM_7;
    // Shifted digits of the usual layout.
    case Qt::Key_Exclam:
        return '1';
    case Qt::Key_At:
        return '2';
    case Qt::Key_NumberSign:
        return '3';
    case Qt::Key_Dollar:
        return '4';
    case Qt::Key_Percent:
        return '5';
    case Qt::Key_AsciiCircum:
        return '6';
    case Qt::Key_Ampersand:
        return '7';
    case Qt::Key_ParenLeft:
        return '9';
    case Qt::Key_ParenRight:
        return '0';
    default:
        return 0;
    }
}

// A registered cursor wins over the built-in shapes; ids with no match fall back to the arrow.
QCursor CursorFor(TCursor cursor) {
    auto it = CustomCursors().find(cursor);
    if (it != CustomCursors().end()) return it->second;
    switch (cursor) {
    case crNone:
        return QCursor(Qt::BlankCursor);
    case crCross:
        return QCursor(Qt::CrossCursor);
    case crIBeam:
        return QCursor(Qt::IBeamCursor);
    case crSizeAll:
        return QCursor(Qt::SizeAllCursor);
    case crSizeNESW:
        return QCursor(Qt::SizeBDiagCursor);
    case crSizeNS:
        return QCursor(Qt::SizeVerCursor);
    case crSizeNWSE:
        return QCursor(Qt::SizeFDiagCursor);
    case crSizeWE:
        return QCursor(Qt::SizeHorCursor);
    case crUpArrow:
        return QCursor(Qt::UpArrowCursor);
    case crHourGlass:
        return QCursor(Qt::WaitCursor);
    case crDrag:
    case crMultiDrag:
        return QCursor(Qt::DragCopyCursor);
    case crNoDrop:
    case crNo:
        return QCursor(Qt::ForbiddenCursor);
    case crHSplit:
        return QCursor(Qt::SplitHCursor);
    case crVSplit:
        return QCursor(Qt::SplitVCursor);
    case crSQLWait:
    case crAppStart:
        return QCursor(Qt::BusyCursor);
    case crHelp:
        return QCursor(Qt::WhatsThisCursor);
    case crHandPoint:
        return QCursor(Qt::PointingHandCursor);
    default:
        return QCursor(Qt::ArrowCursor);
    }
}

// Replaces any cursor registered earlier under the same id.
void RegisterCursor(TCursor id, const QCursor& cursor) {
    CustomCursors()[id] = cursor;
}

// Finds the window a message box belongs over: Qt's active window, else the model's active form if
// it is showing and its widget is visible, else null.
QWidget* UserWindow() {
    if (QWidget* w = QApplication::activeWindow()) return w;
    TWinControl* form = TWinControl::ActiveWindow();
    QWidget* w = form != nullptr && form->Showing() ? WidgetOfHandle(form->WindowHandle()) : nullptr;
    return w != nullptr && w->isVisible() ? w : nullptr;
}

// Qt's offscreen and minimal platforms have no display.
bool IsHeadlessPlatform() {
    const QString p = QGuiApplication::platformName();
    return p == QLatin1String("offscreen") || p == QLatin1String("minimal");
}

void SetShowExceptionDialogs(bool show) {
    GShowExceptionDialogsSet = true;
    GShowExceptionDialogs = show;
}

// An explicit setting wins; otherwise dialogs are shown on every platform except the headless
// ones.
bool ShowExceptionDialogs() {
    if (GShowExceptionDialogsSet) return GShowExceptionDialogs;
    return !IsHeadlessPlatform();
}

// ---------------------------------------------------------------- Timers
namespace {
// Timer whose callback may destroy its own wrapper. FAlive is shared with the slot, so after
// destruction the slot returns without touching this object, and a timer destroyed inside its own
// callback has its QTimer freed later by the event loop.
class TQtTimer : public ITimerHandle {
public:
    explicit TQtTimer(std::function<void()> callback)
        : FTimer(new QTimer), FAlive(std::make_shared<bool>(true)) {
        auto alive = FAlive;
        QObject::connect(FTimer, &QTimer::timeout, FTimer, [this, alive, callback] {
            if (!*alive) return;
            FInCallback = true;
            callback();
            // Stops here if the callback destroyed the wrapper, because writing FInCallback would
            // then touch freed memory.
            if (!*alive) return;
            FInCallback = false;
        });
    }
    ~TQtTimer() override {
        *FAlive = false;
        FTimer->stop();
        if (FInCallback)
            FTimer->deleteLater();
        else
            delete FTimer;
    }
    // A QTimer repeats by default, so the callback runs at each interval until Stop.
    void Start(Cardinal intervalMs) override { FTimer->start(static_cast<int>(intervalMs)); }
    void Stop() override { FTimer->stop(); }

private:
    QTimer* FTimer;
    std::shared_ptr<bool> FAlive;
    bool FInCallback = false;
};

// ---------------------------------------------------------------- The backend
class TQtWindowBackend : public IWindowBackend {
public:
    // A window with a parent becomes a plain child widget, and only top-level windows take flags
    // from the styles. Painting is opaque with no auto-fill because paintEvent covers the area,
    // and focus is given only through SetFocus.
    std::unique_ptr<IWindowHandle> CreateWindowHandle(TWinControl& control,
                                                      const TCreateParams& params) override {
        QWidget* parent = params.WndParent ? WidgetOf(params.WndParent) : nullptr;
        auto* w = new TQtWindow(parent, parent ? Qt::Widget : TopLevelFlags(params));
        w->setAttribute(Qt::WA_OpaquePaintEvent);
        w->setAutoFillBackground(false);
        w->setFocusPolicy(Qt::NoFocus);
        return MakeHandle(control, params, w, false);
    }
    std::unique_ptr<TDeviceContext> CreateControlDC(TControl& control) override {
        return std::make_unique<TQtControlDC>(control);
    }
    std::unique_ptr<ITimerHandle> CreateTimer(std::function<void()> callback) override {
        return std::make_unique<TQtTimer>(std::move(callback));
    }
    TPoint CursorPos() const override {
        if (IsHeadlessPlatform()) return GLastPointer;
        const QPoint p = QCursor::pos();
        return TPoint(p.x(), p.y());
    }
    void SetCursorPos(const TPoint& p) override {
        GLastPointer = p;
        if (!IsHeadlessPlatform()) QCursor::setPos(p.X, p.Y);
    }
    TWinControl* WindowFromPoint(const TPoint& p) const override {
        return ControlOfWidget(QApplication::widgetAt(QPoint(p.X, p.Y)));
    }
    void SetWindowCursor(TWinControl& control, TCursor cursor) override {
        if (QWidget* w = WidgetOfHandle(control.WindowHandle())) w->setCursor(CursorFor(cursor));
    }
    // Without a screen, the size falls back to 1024 by 768. The double-click slop is fixed at 4
    // pixels, and any other metric gives 1.
    Integer SystemMetrics(Integer index) const override {
        const QScreen* s = QGuiApplication::primaryScreen();
        switch (index) {
        case SM_CXSCREEN:
            return s ? s->geometry().width() : 1024;
        case SM_CYSCREEN:
            return s ? s->geometry().height() : 768;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
            return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        case SM_CXDRAG:
        case SM_CYDRAG:
            return QGuiApplication::styleHints()->startDragDistance();
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK:
            return 4;
        default:
            return 1;
        }
    }
    Cardinal DoubleClickTime() const override {
        return static_cast<Cardinal>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    }
    void Beep() override { QApplication::beep(); }
};

class TQtEventLoop : public IEventLoopBackend {
public:
    // Sends Qt's posted events first, then processes pending events once without waiting for more.
    void ProcessEvents() override {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // At most one wake call is queued at a time. It dispatches the model's posted messages and
    // queues another if more remain, e.g. messages posted during the dispatch itself.
    void WakeUp() override {
        if (FWakePending) return;
        FWakePending = true;
        QMetaObject::invokeMethod(
            qApp,
            [this] {
                FWakePending = false;
                Application()->DispatchPostedMessages();
                if (Application()->HasPostedMessages()) WakeUp();
            },
            Qt::QueuedConnection);
    }
    void RunLoop() override {
        // Without this, messages posted before the loop starts would wait for some unrelated event
        // to arrive.
        if (Application()->HasPostedMessages()) WakeUp();
        QApplication::exec();
    }
    void Quit() override { QCoreApplication::quit(); }
    // Returns at once when dialogs are off, so a headless run never blocks in a modal box.
    void ShowException(const Exception& e) override {
        if (!ShowExceptionDialogs()) return;
        CancelMouseMode();
        // Over the window the user worked in, as every other message box.
        QMessageBox box(QMessageBox::Critical, QString::fromStdString(Application()->Title()),
                        QString::fromStdString(e.Message()), QMessageBox::Ok, UserWindow());
        TModalAboveTopMosts above(&box);
        box.setTextFormat(Qt::PlainText);
        // The cause under the message. The informative text guesses its format; made rich from
        // the plain text, a cause that holds markup shows as written.
        if (!e.Detail().empty())
            box.setInformativeText(Qt::convertFromPlainText(QString::fromStdString(e.Detail())));
        TModalFocusReturn focusReturn;
        box.exec();
    }

private:
    bool FWakePending = false;
};

// crDefault pops every override cursor Qt has stacked. Any other cursor replaces the top override
// or pushes a new one, so this function adds at most one entry to the stack.
void ApplyScreenCursor(TCursor cursor) {
    if (cursor == crDefault) {
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
        return;
    }
    if (QGuiApplication::overrideCursor())
        QGuiApplication::changeOverrideCursor(CursorFor(cursor));
    else
        QGuiApplication::setOverrideCursor(CursorFor(cursor));
}

// Registers the .ttf files of the first of these directories that exists; finding one ends the
// search.
void AddLiberationFonts() {
    for (const char* dir :
         {"/usr/share/fonts/truetype/liberation2", "/usr/share/fonts/truetype/liberation"}) {
        QDir d(QString::fromLatin1(dir));
        if (!d.exists()) continue;
        for (const QString& f : d.entryList({QStringLiteral("*.ttf")}, QDir::Files))
            QFontDatabase::addApplicationFont(d.filePath(f));
        break;
    }
}
} // namespace

// Only the first call installs anything; later calls return at once. Fonts are added before the
// substitutions and the desktop look are installed. Messages already posted get a wake-up, since
// no loop was there to dispatch them.
void InstallQtBackend() {
    static TQtWindowBackend* windows = nullptr;
    static TQtEventLoop* loop = nullptr;
    if (windows) return;
    windows = new TQtWindowBackend;
    loop = new TQtEventLoop;
    AddLiberationFonts();
    InstallFontSubstitutions();
    SetWindowBackend(windows);
    Application()->SetBackend(loop);
    SetScreenCursorHook(ApplyScreenCursor);
    InstallDesktopLook();
    if (Application()->HasPostedMessages()) loop->WakeUp();
}

} // namespace plat
