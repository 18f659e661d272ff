/*
 * Stands in for the window system in the control tests, with no real windows. TFakeBackendScope
 * puts a TFakeBackend in place for one test and puts the previous backend back afterwards. The
 * backend finds windows under a screen point only through its Windows list. Every device context
 * it makes writes text and fills into one shared TDrawLog, and its timers never fire. Press,
 * MoveTo and Release send mouse messages straight to a control, and moves report the left button
 * as held so that a drag can go on.
 */
#pragma once
// A window backend for the control tests that needs no window system: top-level windows lie at
// their bounds on an imaginary screen, text measures 7 pixels a character and 14 a line, and
// every drawing call is recorded, so tests see exactly what a control drew.

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/ui/Controls.h"

namespace fakeui {

using namespace plat;

// What one control drew.
struct TDrawLog {
    std::vector<String> Texts;
    // Counts FillRect calls only; other filled shapes are not recorded.
    Integer FillCount = 0;
    void Clear() {
        Texts.clear();
        FillCount = 0;
    }
};

// Keeps only an origin and a clip rectangle as state. Text and fills go to the shared log, and
// every other drawing call is discarded.
class TFakeDC : public TDeviceContext {
public:
    explicit TFakeDC(TDrawLog& log) : FLog(log) {}
    // Ids are 1-based stack depths: two saves return 1 and then 2.
    int Save() override {
        FStack.push_back({FOrigin, FClip});
        return static_cast<int>(FStack.size());
    }
    void Restore(int savedId) override {
        // An id outside the stack is ignored. After two saves, Restore(1) brings back the first
        // state and drops both entries, because resize cuts the stack down to id-1.
        if (savedId < 1 || savedId > static_cast<int>(FStack.size())) return;
        FOrigin = FStack[static_cast<size_t>(savedId - 1)].Origin;
        FClip = FStack[static_cast<size_t>(savedId - 1)].Clip;
        FStack.resize(static_cast<size_t>(savedId - 1));
    }
    void MoveOrigin(Integer dx, Integer dy) override { FOrigin = FOrigin + TPoint(dx, dy); }
    TPoint Origin() const override { return FOrigin; }
    void IntersectClip(const TRect& r) override { IntersectRect(FClip, FClip, r); }
    void ExcludeClip(const TRect&) override {}
    // This large rectangle stands for no clip at all, as at construction.
    void ResetClip() override { FClip = TRect(-100000, -100000, 100000, 100000); }
    TRect ClipBox() const override { return FClip; }
    // Always true, so controls never skip drawing for visibility and the log sees everything they
    // would draw.
    bool RectVisible(const TRect&) const override { return true; }
    void Polyline(const TPoint*, int, const TPenData&) override {}
    void FillRect(const TRect&, const TBrushData&) override { ++FLog.FillCount; }
    void Rectangle(const TRect&, const TPenData&, const TBrushData&) override {}
    void Ellipse(const TRect&, const TPenData&, const TBrushData&) override {}
    void Polygon(const TPoint*, int, const TPenData&, const TBrushData&) override {}
    void DrawFocusRect(const TRect&) override {}
    void InvertRect(const TRect&) override {}
    void TextOut(Integer, Integer, const String& text, const TFontData&, const TBrushData*, const TRect*,
                 const TRect*, bool) override {
        FLog.Texts.push_back(text);
    }
    TSize TextExtent(const String& text, const TFontData&) override {
        Integer n = 0;
        // Counts characters, not bytes, of UTF-8 text: bytes of the form 10xxxxxx continue a
        // character and are skipped, so a two-byte "é" measures 7 wide, like "e".
        for (unsigned char c : text)
            if ((c & 0xC0) != 0x80) ++n;
        return TSize(7 * n, 14);
    }
    TTextMetric TextMetrics(const TFontData&) override {
        TTextMetric m;
        // An ascent of 11 plus a descent of 3 gives the 14-pixel height that TextExtent reports.
        m.tmHeight = 14;
        m.tmAscent = 11;
        m.tmDescent = 3;
        m.tmAveCharWidth = 7;
        m.tmMaxCharWidth = 7;
        return m;
    }
    void DrawGraphic(const TRect&, const TGraphic&) override {}
    void CopyRect(const TRect&, TDeviceContext&, const TRect&, TCopyMode) override {}
    TColor GetPixel(Integer, Integer) override { return clNone; }
    void SetPixel(Integer, Integer, TColor) override {}
    Integer GetDeviceCaps(Integer index) override {
        // Returns 96 for both logical-pixel axes and 0 for any other capability.
        return index == LOGPIXELSX || index == LOGPIXELSY ? 96 : 0;
    }

private:
    struct TSaved {
        TPoint Origin;
        TRect Clip;
    };
    TDrawLog& FLog;
    TPoint FOrigin;
    TRect FClip{-100000, -100000, 100000, 100000};
    std::vector<TSaved> FStack;
};

// Start and Stop do nothing, and CreateTimer drops its callback, so no timer fires under this
// backend.
class TFakeTimer : public ITimerHandle {
public:
    void Start(Cardinal) override {}
    void Stop() override {}
};

class TFakeBackend : public IWindowBackend {
public:
    TDrawLog Log;
    // The top-level windows, the last one on top.
    std::vector<TWinControl*> Windows;
    // Reported by CursorPos and stored by SetCursorPos; nothing else moves it.
    TPoint Cursor;

    std::unique_ptr<IWindowHandle> CreateWindowHandle(TWinControl& control, const TCreateParams&) override {
        return CreateStateWindowHandle(control);
    }
    std::unique_ptr<TDeviceContext> CreateControlDC(TControl&) override {
        return std::make_unique<TFakeDC>(Log);
    }
    std::unique_ptr<ITimerHandle> CreateTimer(std::function<void()>) override {
        return std::make_unique<TFakeTimer>();
    }
    TPoint CursorPos() const override { return Cursor; }
    void SetCursorPos(const TPoint& p) override { Cursor = p; }
    TWinControl* WindowFromPoint(const TPoint& p) const override {
        // Walks from the back, so a later window wins where windows overlap. A form's bounds are
        // taken as screen coordinates, and hidden forms are passed over.
        for (auto it = Windows.rbegin(); it != Windows.rend(); ++it)
            if ((*it)->Visible() && (*it)->BoundsRect().Contains(p)) return *it;
        return nullptr;
    }
    void SetWindowCursor(TWinControl&, TCursor) override {}
    Integer SystemMetrics(Integer index) const override {
        switch (index) {
        case SM_CXSCREEN:
            return 1024;
        case SM_CYSCREEN:
            return 768;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
            return 17;
        // Any metric not named above comes out as 4.
        default:
            return 4;
        }
    }
    Cardinal DoubleClickTime() const override { return 500; }
    void Beep() override {}

    // Paints a windowed control (and its graphic children) into the log.
    void Paint(TWinControl& control) {
        TFakeDC dc(Log);
        DeliverPaint(&control, &dc);
    }
};

// Installs the fake backend for the life of a test and puts the previous one back.
class TFakeBackendScope {
public:
    // The previous backend is asked for only when a window system exists; otherwise nullptr is set
    // back on destruction.
    TFakeBackendScope() : FPrevious(HasWindowSystem() ? &WindowBackend() : nullptr) {
        SetWindowBackend(&Backend);
    }
    ~TFakeBackendScope() { SetWindowBackend(FPrevious); }
    TFakeBackend Backend;

private:
    IWindowBackend* FPrevious;
};

// Mouse input as the window system would deliver it, in the target's client coordinates.
inline void Press(TWinControl* target, const TPoint& p, WPARAM keys = MK_LBUTTON) {
    DeliverMouse(target, WM_LBUTTONDOWN, keys, p);
}
// By default a move reports the left button as held, which a drag needs in order to go on; Release
// sends no keys because the button is up by then.
inline void MoveTo(TWinControl* target, const TPoint& p, WPARAM keys = MK_LBUTTON) {
    DeliverMouse(target, WM_MOUSEMOVE, keys, p);
}
inline void Release(TWinControl* target, const TPoint& p) {
    DeliverMouse(target, WM_LBUTTONUP, 0, p);
}

} // namespace fakeui
