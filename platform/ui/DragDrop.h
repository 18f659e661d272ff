#pragma once
// In-process drag and drop on mouse capture. A drag starts with TControl::BeginDrag (or a left
// press on a control whose DragMode is dmAutomatic); from then on the drag manager takes every
// mouse and key message: the pointer moving at least the threshold makes the drag active, the
// control under the pointer hears DragOver (enter, move, leave) and answers whether it accepts,
// the cursor shows crDrag or crNoDrop, and a left button release drops on an accepting target.
// Escape, the right button, a lost capture or CancelDrag end it without a drop. Every ending reaches the source
// through DoEndDrag / OnEndDrag, with a nil target when nothing was dropped.
//
// The target under the pointer is the deepest visible control whose parents down from its
// top-level window are all enabled: a disabled control hands the pointer over to its parent.
// Targets in other top-level windows work the same way, because positions travel in screen
// coordinates.

#include <memory>

#include "platform/ui/Controls.h"

namespace plat {

// What travels with a drag. A source may hand out its own (from OnStartDrag or DoStartDrag) and
// then owns it; otherwise the manager makes a TDragControlObject for the control and frees it
// at the end, and targets see the control itself as Source.
class TDragObject : public TObject {
public:
    ~TDragObject() override;

    // The cursor while over a target that accepts (Accepted) or refuses.
    virtual TCursor GetDragCursor(bool accepted, Integer x, Integer y);
    virtual TDragImageList* GetDragImages();
    virtual void HideDragImage();
    virtual void ShowDragImage();
    // The drag ended: target is the control dropped on, nil when it was not accepted.
    virtual void Finished(TObject* target, Integer x, Integer y, bool accepted);

    bool Cancelling() const { return FCancelling; }
    bool Dropped() const { return FDropped; }
    TControl* DragTarget() const { return FDragTarget; }
    TPoint DragPos() const { return FDragPos; }             // screen
    TPoint DragTargetPos() const { return FDragTargetPos; } // in the target's client coordinates

private:
    friend class TDragManager;
    bool FCancelling = false;
    bool FDropped = false;
    TControl* FDragTarget = nullptr;
    TPoint FDragPos;
    TPoint FDragTargetPos;
};

// A drag of one control.
class TBaseDragControlObject : public TDragObject {
public:
    explicit TBaseDragControlObject(TControl* control) : FControl(control) {}
    TControl* Control() const { return FControl; }
    void Finished(TObject* target, Integer x, Integer y, bool accepted) override;

protected:
    virtual void EndDrag(TObject* target, Integer x, Integer y);

private:
    TControl* FControl;
};

class TDragControlObject : public TBaseDragControlObject {
public:
    using TBaseDragControlObject::TBaseDragControlObject;
    // The control's DragCursor when accepted, crNoDrop otherwise.
    TCursor GetDragCursor(bool accepted, Integer x, Integer y) override;
    TDragImageList* GetDragImages() override;
};

// Pixels the pointer must travel before a drag that was not started at once becomes active, and
// whether dmAutomatic drags start at once. The defaults are 5 and true.
Integer DragThreshold();
void SetDragThreshold(Integer pixels);
bool DragImmediate();
void SetDragImmediate(bool value);

// The control being dragged, nil when no drag runs.
TControl* DragControl();
// The drag object of the running drag, nil when none.
TDragObject* CurrentDragObject();
// Whether the running drag has passed its threshold (targets are being asked).
bool DragActive();
// Ends the running drag without a drop.
void CancelDrag();
// The control a drag would land on at a screen position (see the unit comment).
TControl* FindDragTarget(const TPoint& screenPos, bool allowDisabled);

// Where drag images are drawn: the Qt backend shows them in a window that follows the pointer.
// Without a window system nothing is shown.
class IDragImageDisplay {
public:
    virtual ~IDragImageDisplay() = default;
    // Shows the image so that its hot spot lies at the screen point.
    virtual void Show(TDragImageList& images, const TPoint& screenPos) = 0;
    virtual void Move(const TPoint& screenPos) = 0;
    virtual void Hide() = 0;
};
void SetDragImageDisplay(IDragImageDisplay* display);
IDragImageDisplay* DragImageDisplay();

namespace detail {
// How the drag manager works a drag image list; the image lists live with the window system's
// pictures and fill these in when they are loaded.
struct TDragImageOps {
    void (*BeginDrag)(TDragImageList* images, const TPoint& screenPos) = nullptr;
    void (*DragMove)(TDragImageList* images, const TPoint& screenPos) = nullptr;
    void (*EndDrag)(TDragImageList* images) = nullptr;
    void (*Hide)(TDragImageList* images) = nullptr;
    void (*Show)(TDragImageList* images) = nullptr;
};
void SetDragImageOps(const TDragImageOps& ops);
} // namespace detail

} // namespace plat
