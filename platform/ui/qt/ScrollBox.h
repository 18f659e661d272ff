#pragma once
// A container that scrolls its controls when they reach beyond its client area.

#include "platform/ui/qt/StdCtrls.h"

namespace plat {

class TScrollBox;

// One of the scroll box's bars: how far the controls reach (Range) and where the view is.
class TControlScrollBar : public TPersistent {
public:
    TControlScrollBar(TScrollBox* box, Integer kind) : FBox(box), FKind(kind) {}
    // The extent of the contents; 0 with AutoScroll means the controls' extent.
    Integer Range() const { return FRange; }
    void SetRange(Integer value);
    Integer Position() const { return FPosition; }
    void SetPosition(Integer value);
    Integer Increment() const { return FIncrement; }
    void SetIncrement(Integer value) { FIncrement = std::max<Integer>(1, value); }
    bool Visible() const { return FVisible; }
    void SetVisible(bool value);
    // Whether the bar shows now (the contents are larger than the view).
    bool IsScrollBarVisible() const;

private:
    friend class TScrollBox;
    TScrollBox* FBox;
    Integer FKind; // SB_HORZ or SB_VERT
    Integer FRange = 0;
    Integer FCalcRange = 0;
    Integer FPosition = 0;
    Integer FIncrement = 8;
    bool FVisible = true;
};

class TScrollBox : public TCustomControl {
public:
    explicit TScrollBox(TComponent* owner);
    ~TScrollBox() override;

    TControlScrollBar* HorzScrollBar() const { return FHorz.get(); }
    TControlScrollBar* VertScrollBar() const { return FVert.get(); }
    // The ranges follow the controls.
    bool AutoScroll() const { return FAutoScroll; }
    void SetAutoScroll(bool value);
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle value);
    // Scrolls so that the control lies in view.
    void ScrollInView(TControl* control);
    // Moves the contents by (dx, dy) pixels.
    void ScrollBy(Integer dx, Integer dy);

protected:
    void AlignControls(TControl* control, TRect& rect) override;
    void CreateParams(TCreateParams& params) override;
    void Paint() override;
    bool DoMouseWheel(TShiftState shift, Integer wheelDelta, const TPoint& mousePos) override;

private:
    friend class TControlScrollBar;
    void UpdateScrollBars();
    void OnScrollMessage(Integer kind, TMessage& m);
    std::unique_ptr<TControlScrollBar> FHorz;
    std::unique_ptr<TControlScrollBar> FVert;
    bool FAutoScroll = true;
    bool FUpdating = false;
    TBorderStyle FBorderStyle = TBorderStyle::bsSingle;
};

} // namespace plat
