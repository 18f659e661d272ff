#pragma once
// Panels, bevels, images, paint boxes, splitters and control bars.

#include "platform/ui/qt/ImgList.h"
#include "platform/ui/qt/StdCtrls.h"

namespace plat {

enum class TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
using TPanelBevel = TBevelCut;

// A container with a raised or lowered frame and a caption drawn in its middle. A panel in the
// Tab order is used like a button: a click focuses it, it shows the focus, and Space or Enter
// clicks it.
class TCustomPanel : public TCustomControl {
public:
    explicit TCustomPanel(TComponent* owner);

    TBevelCut BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TBevelCut value);
    TBevelCut BevelInner() const { return FBevelInner; }
    void SetBevelInner(TBevelCut value);
    Integer BevelWidth() const { return FBevelWidth; }
    void SetBevelWidth(Integer value);
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle value);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);
    // Repaint the whole panel when it is resized (always done here; kept for forms that set it).
    bool FullRepaint() const { return FFullRepaint; }
    void SetFullRepaint(bool value) { FFullRepaint = value; }
    bool ParentBackground() const { return FParentBackground; }
    void SetParentBackground(bool value) { FParentBackground = value; }
    bool Locked() const { return FLocked; }
    void SetLocked(bool value) { FLocked = value; }

protected:
    void Paint() override;
    void AdjustClientRect(TRect& rect) const override;
    void CreateParams(TCreateParams& params) override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void KeyDown(Word& key, TShiftState shift) override;
    void KeyUp(Word& key, TShiftState shift) override;
    // The frame colours of a bevel: top-left and bottom-right.
    static void BevelColors(TBevelCut bevel, TColor& topColor, TColor& bottomColor);

private:
    bool FSpaceDown = false;
    TBevelCut FBevelOuter = TBevelCut::bvRaised;
    TBevelCut FBevelInner = TBevelCut::bvNone;
    Integer FBevelWidth = 1;
    TBorderStyle FBorderStyle = TBorderStyle::bsNone;
    TAlignment FAlignment = TAlignment::taCenter;
    bool FFullRepaint = true;
    bool FParentBackground = false;
    bool FLocked = false;
};

class TPanel : public TCustomPanel {
public:
    using TCustomPanel::TCustomPanel;
};

// A line or a frame drawn in the 3-D colours.
enum class TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum class TBevelStyle { bsLowered, bsRaised };

class TBevel : public TGraphicControl {
public:
    explicit TBevel(TComponent* owner);
    TBevelShape Shape() const { return FShape; }
    void SetShape(TBevelShape value);
    TBevelStyle Style() const { return FStyle; }
    void SetStyle(TBevelStyle value);

protected:
    void Paint() override;

private:
    TBevelShape FShape = TBevelShape::bsBox;
    TBevelStyle FStyle = TBevelStyle::bsLowered;
};

// A control that leaves its drawing to OnPaint.
class TPaintBox : public TGraphicControl {
public:
    explicit TPaintBox(TComponent* owner);
    TNotifyEvent OnPaint;

protected:
    void Paint() override;
};

// Shows a picture: at its own size at the top left, centred, or stretched to the control.
class TImage : public TGraphicControl {
public:
    explicit TImage(TComponent* owner);
    ~TImage() override;

    TPicture* Picture() const { return FPicture.get(); }
    void SetPicture(const TPicture* picture);
    bool Stretch() const { return FStretch; }
    void SetStretch(bool value);
    bool Center() const { return FCenter; }
    void SetCenter(bool value);
    // Stretching keeps the picture's proportions.
    bool Proportional() const { return FProportional; }
    void SetProportional(bool value);
    // The picture's background colour (its bottom-left pixel for bitmaps) shows what lies behind.
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);
    // Where the picture is drawn, in client coordinates.
    TRect DestRect() const;

protected:
    void Paint() override;
    bool CanAutoSize(Integer& newWidth, Integer& newHeight) override;

private:
    void PictureChanged();
    std::unique_ptr<TPicture> FPicture;
    bool FStretch = false;
    bool FCenter = false;
    bool FProportional = false;
    bool FTransparent = false;
};

// A bar the user drags to resize the control aligned next to it.
enum class TResizeStyle { rsNone, rsLine, rsUpdate, rsPattern };
using TCanResizeSplitterEvent = std::function<void(TObject* Sender, Integer& NewSize, bool& Accept)>;

class TSplitter : public TGraphicControl {
public:
    explicit TSplitter(TComponent* owner);

    bool Beveled() const { return FBeveled; }
    void SetBeveled(bool value);
    // The resized control never gets smaller than this, and the space left for the others
    // neither.
    Integer MinSize() const { return FMinSize; }
    void SetMinSize(Integer value) { FMinSize = std::max<Integer>(1, value); }
    bool AutoSnap() const { return FAutoSnap; }
    void SetAutoSnap(bool value) { FAutoSnap = value; }
    TResizeStyle ResizeStyle() const { return FResizeStyle; }
    void SetResizeStyle(TResizeStyle value) { FResizeStyle = value; }
    // The control the splitter resizes (the one aligned before it), nil when none.
    TControl* FindControl() const;

    TCanResizeSplitterEvent OnCanResize;
    TNotifyEvent OnMoved;

protected:
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void Notification(TComponent* component, TOperation operation) override;

private:
    bool Horizontal() const { return Align() == alTop || Align() == alBottom; }
    void ApplySize(Integer newSize);
    TControl* FControl = nullptr;
    bool FDragging = false;
    TPoint FDownPos;
    Integer FStartSize = 0;
    Integer FMaxSize = 0;
    bool FBeveled = false;
    Integer FMinSize = 30;
    bool FAutoSnap = true;
    TResizeStyle FResizeStyle = TResizeStyle::rsPattern;
};

// Bands of controls in rows, each with a grip on its left to drag it along or to another row.
class TCustomControlBar : public TCustomControl {
public:
    explicit TCustomControlBar(TComponent* owner);

    Integer RowSize() const { return FRowSize; }
    void SetRowSize(Integer value);
    bool RowSnap() const { return FRowSnap; }
    void SetRowSnap(bool value) { FRowSnap = value; }
    TBevelCut BevelInner() const { return FBevelInner; }
    void SetBevelInner(TBevelCut value);
    TBevelCut BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TBevelCut value);
    // Width of the grip in front of every band.
    static constexpr Integer GripWidth = 11;

protected:
    void Paint() override;
    void AlignControls(TControl* control, TRect& rect) override;
    bool CanAutoSize(Integer& newWidth, Integer& newHeight) override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;

private:
    TControl* BandAt(const TPoint& p) const;
    Integer FRowSize = 26;
    bool FRowSnap = true;
    TBevelCut FBevelInner = TBevelCut::bvRaised;
    TBevelCut FBevelOuter = TBevelCut::bvLowered;
    TControl* FDragBand = nullptr;
    TPoint FDragOffset;
};

class TControlBar : public TCustomControlBar {
public:
    using TCustomControlBar::TCustomControlBar;
};

} // namespace plat
