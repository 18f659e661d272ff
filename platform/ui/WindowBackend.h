#pragma once
// The seam between the control model and a window system. A windowed control asks the installed
// backend for a window handle when it first needs one; without a backend (the engine, its tests)
// handles are inert stand-ins, so a windowed control that is never shown works without any window
// system. The Qt backend (platform/ui/qt) implements these interfaces and installs itself.

#include <functional>
#include <memory>

#include "platform/ui/Graphics.h"

namespace plat {

class TWinControl;
class TControl;

// Window styles of TCreateParams (what kind of window a control asks for).
constexpr Cardinal WS_OVERLAPPED = 0x00000000, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000,
                   WS_MINIMIZE = 0x20000000, WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000,
                   WS_CLIPSIBLINGS = 0x04000000, WS_CLIPCHILDREN = 0x02000000, WS_MAXIMIZE = 0x01000000,
                   WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000, WS_DLGFRAME = 0x00400000,
                   WS_VSCROLL = 0x00200000, WS_HSCROLL = 0x00100000, WS_SYSMENU = 0x00080000,
                   WS_THICKFRAME = 0x00040000, WS_GROUP = 0x00020000, WS_TABSTOP = 0x00010000,
                   WS_MINIMIZEBOX = 0x00020000, WS_MAXIMIZEBOX = 0x00010000;
constexpr Cardinal WS_EX_DLGMODALFRAME = 0x1, WS_EX_TOPMOST = 0x8, WS_EX_TRANSPARENT = 0x20,
                   WS_EX_TOOLWINDOW = 0x80, WS_EX_WINDOWEDGE = 0x100, WS_EX_CLIENTEDGE = 0x200,
                   WS_EX_APPWINDOW = 0x40000, WS_EX_LAYERED = 0x80000, WS_EX_LAYOUTRTL = 0x400000,
                   WS_EX_NOACTIVATE = 0x08000000; // shown without taking the activation (hover windows)
// A top-level window with WS_EX_TRANSPARENT lets the pointer through to what lies below it, as a
// layered window with that style does on the platform: a hover window shown at the pointer.
constexpr Cardinal CS_VREDRAW = 0x1, CS_HREDRAW = 0x2, CS_DBLCLKS = 0x8;

struct TCreateParams {
    String Caption;
    Cardinal Style = 0;
    Cardinal ExStyle = 0;
    Integer X = 0, Y = 0, Width = 0, Height = 0;
    TWinControl* WndParent = nullptr; // the control whose window holds this one
    Cardinal WindowClassStyle = 0;    // CS_DBLCLKS: double clicks arrive as such
    String WinClassName;              // what kind of native window a backend should make
};

// Identifiers of SystemMetrics.
constexpr Integer SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CYCAPTION = 4,
                  SM_CXBORDER = 5, SM_CYBORDER = 6, SM_CXDOUBLECLK = 36, SM_CYDOUBLECLK = 37, SM_CXEDGE = 45,
                  SM_CYEDGE = 46, SM_CXDRAG = 68, SM_CYDRAG = 69;

// One native window of one windowed control.
class IWindowHandle {
public:
    virtual ~IWindowHandle() = default;
    virtual TWinControl* Control() const = 0;

    // In the parent's client coordinates; for a top-level window, in screen coordinates.
    virtual void SetBounds(const TRect& bounds) = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual void SetText(const String& text) = 0;
    // Moves the window into another parent window (nullptr: top level).
    virtual void SetParentHandle(IWindowHandle* parent) = 0;
    // Above (true) or below all sibling windows.
    virtual void SetZOrder(bool top) = 0;

    // Marks the rectangle (client coordinates; nullptr: everything) for the next paint.
    virtual void Invalidate(const TRect* rect) = 0;
    // Paints what is marked, now.
    virtual void Update() = 0;
    // Scrolls the pixels of scrollRect (nullptr: the client area, child windows moving along) by
    // (dx, dy) and marks what was uncovered; nothing outside clipRect changes.
    virtual void Scroll(Integer dx, Integer dy, const TRect* scrollRect, const TRect* clipRect) = 0;

    virtual void SetFocus() = 0;
    virtual void SetCapture() = 0;
    virtual void ReleaseCapture() = 0;
    virtual void SetCursor(TCursor cursor) = 0;
    // Shows the scroll bar with that state, or hides it (bar: SB_HORZ or SB_VERT).
    virtual void SetScrollBar(Integer bar, bool visible, const TScrollInfo& info) = 0;

    virtual TPoint ClientToScreen(const TPoint& p) const = 0;
    virtual TPoint ScreenToClient(const TPoint& p) const = 0;
};

class ITimerHandle {
public:
    virtual ~ITimerHandle() = default;
    virtual void Start(Cardinal intervalMs) = 0; // (re)starts the countdown
    virtual void Stop() = 0;
};

class IWindowBackend {
public:
    virtual ~IWindowBackend() = default;
    virtual std::unique_ptr<IWindowHandle> CreateWindowHandle(TWinControl& control,
                                                              const TCreateParams& params) = 0;
    // A device context for drawing on and measuring for a control outside its paint handler.
    virtual std::unique_ptr<TDeviceContext> CreateControlDC(TControl& control) = 0;
    // The callback runs on the UI thread every interval while started.
    virtual std::unique_ptr<ITimerHandle> CreateTimer(std::function<void()> callback) = 0;

    virtual TPoint CursorPos() const = 0;
    virtual void SetCursorPos(const TPoint& p) = 0;
    // The windowed control whose window lies under the screen point, or nullptr.
    virtual TWinControl* WindowFromPoint(const TPoint& p) const = 0;
    // Applies a cursor shape to the window that is asking for one (see SetCursor below).
    virtual void SetWindowCursor(TWinControl& control, TCursor cursor) = 0;
    virtual Integer SystemMetrics(Integer index) const = 0;
    virtual Cardinal DoubleClickTime() const = 0;
    virtual void Beep() = 0;
};

// A window that exists only as state: nothing is drawn, and top-level windows sit at their
// bounds on an imaginary screen. The backend without a window system makes these, and so can
// backends of tests.
std::unique_ptr<IWindowHandle> CreateStateWindowHandle(TWinControl& control);

// The installed backend; a backend without a window system until one is installed.
IWindowBackend& WindowBackend();
void SetWindowBackend(IWindowBackend* backend); // nullptr restores the inert one
bool HasWindowSystem();                         // true once a real backend is installed

Integer GetSystemMetrics(Integer index);
Cardinal GetDoubleClickTime();
void MessageBeep(Cardinal type = 0);

} // namespace plat
