// The inert backend used until a window system is installed: windows that exist only as state,
// no drawing surface, timers that never fire.

#include "platform/ui/WindowBackend.h"

#include "platform/ui/Controls.h"

namespace plat {

namespace {

// Holds only a reference to its control and ignores every setter, so the control's own fields are
// the whole window state and the handle only answers coordinate questions.
class TInertWindowHandle : public IWindowHandle {
public:
    explicit TInertWindowHandle(TWinControl& control) : FControl(control) {}
    TWinControl* Control() const override { return &FControl; }
    void SetBounds(const TRect&) override {}
    void SetVisible(bool) override {}
    void SetEnabled(bool) override {}
    void SetText(const String&) override {}
    void SetParentHandle(IWindowHandle*) override {}
    void SetZOrder(bool) override {}
    void Invalidate(const TRect*) override {}
    void Update() override {}
    void Scroll(Integer, Integer, const TRect*, const TRect*) override {}
    void SetFocus() override {}
    void SetCapture() override {}
    void ReleaseCapture() override {}
    void SetCursor(TCursor) override {}
    void SetScrollBar(Integer, bool, const TScrollInfo&) override {}
    // Top-level windows sit at their bounds on an imaginary screen.
    TPoint ClientToScreen(const TPoint& p) const override { return p + Origin(); }
    TPoint ScreenToClient(const TPoint& p) const override { return p - Origin(); }

private:
    // The screen position of the client origin is the control's Left/Top, shifted by the parent's
    // client origin when there is a parent. Example: Left 10 and Top 20 inside a parent whose
    // client origin is (100, 50) make ClientToScreen((5, 5)) return (115, 75).
    TPoint Origin() const {
        TPoint o(FControl.Left(), FControl.Top());
        if (TWinControl* parent = FControl.Parent()) o = o + parent->ClientOrigin();
        return o;
    }
    // A reference, so the handle must not outlive the control it was made for.
    TWinControl& FControl;
};

class TInertTimer : public ITimerHandle {
public:
    void Start(Cardinal) override {}
    void Stop() override {}
};

class TInertBackend : public IWindowBackend {
public:
    std::unique_ptr<IWindowHandle> CreateWindowHandle(TWinControl& control, const TCreateParams&) override {
        return CreateStateWindowHandle(control);
    }
    std::unique_ptr<TDeviceContext> CreateControlDC(TControl&) override { return nullptr; }
    // The callback is dropped, so nothing scheduled through a timer from this backend ever runs.
    std::unique_ptr<ITimerHandle> CreateTimer(std::function<void()>) override {
        return std::make_unique<TInertTimer>();
    }
    // The cursor position is only remembered: SetCursorPos stores it and CursorPos returns it,
    // with no real pointer behind it.
    TPoint CursorPos() const override { return FCursor; }
    void SetCursorPos(const TPoint& p) override { FCursor = p; }
    TWinControl* WindowFromPoint(const TPoint&) const override { return nullptr; }
    void SetWindowCursor(TWinControl&, TCursor) override {}
    // Fixed answers describe a 1024 by 768 screen; any index not listed, such as SM_CYCAPTION or
    // the border and edge sizes, yields 1.
    Integer SystemMetrics(Integer index) const override {
        switch (index) {
        case SM_CXSCREEN:
            return 1024;
        case SM_CYSCREEN:
            return 768;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
            return 17;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK:
            return 4;
        case SM_CXDRAG:
        case SM_CYDRAG:
            return 4;
        default:
            return 1;
        }
    }
    Cardinal DoubleClickTime() const override { return 500; }
    void Beep() override {}

private:
    TPoint FCursor;
};

// Created on first use and never deleted, so the inert backend stays valid even for code that runs
// during static destruction.
TInertBackend& Inert() {
    static TInertBackend* backend = new TInertBackend;
    return *backend;
}

// Not owned: SetWindowBackend only stores the pointer, so the installed backend must stay alive
// while installed, and nullptr selects the inert one.
IWindowBackend* GBackend = nullptr;

} // namespace

std::unique_ptr<IWindowHandle> CreateStateWindowHandle(TWinControl& control) {
    return std::make_unique<TInertWindowHandle>(control);
}

IWindowBackend& WindowBackend() {
    return GBackend ? *GBackend : Inert();
}
void SetWindowBackend(IWindowBackend* backend) {
    GBackend = backend;
}
bool HasWindowSystem() {
    return GBackend != nullptr;
}

// These free functions go through WindowBackend(), so they answer from the inert backend until a
// real one is installed.
Integer GetSystemMetrics(Integer index) {
    return WindowBackend().SystemMetrics(index);
}
Cardinal GetDoubleClickTime() {
    return WindowBackend().DoubleClickTime();
}
void MessageBeep(Cardinal) {
    WindowBackend().Beep();
}

} // namespace plat
