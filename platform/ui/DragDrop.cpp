// The drag manager: one drag at a time, driven by the mouse and key messages it takes through
// the control model's input filter while a drag runs.

#include "platform/ui/DragDrop.h"

#include <cstdlib>

#include "platform/ui/ControlsPrivate.h"

namespace plat {

namespace {
// Default threshold is 5 pixels. SetDragThreshold clamps it to 0 or more, and BeginDrag falls back
// to it when it is given a negative threshold.
Integer GThreshold = 5;
bool GImmediate = true;
IDragImageDisplay* GImageDisplay = nullptr;
// Any of these function pointers may be null. Every call site in this file checks a pointer before
// calling it, so without a window system, image calls do nothing.
detail::TDragImageOps GImageOps;
} // namespace

void detail::SetDragImageOps(const TDragImageOps& ops) {
    GImageOps = ops;
}

Integer DragThreshold() {
    return GThreshold;
}
void SetDragThreshold(Integer pixels) {
    // A negative value becomes 0, so -3 stores 0. With 0, DragTo's "both offsets below the
    // threshold" test can never hold, so the first move activates the drag.
    GThreshold = pixels < 0 ? 0 : pixels;
}
bool DragImmediate() {
    return GImmediate;
}
void SetDragImmediate(bool value) {
    GImmediate = value;
}
void SetDragImageDisplay(IDragImageDisplay* display) {
    GImageDisplay = display;
}
IDragImageDisplay* DragImageDisplay() {
    return GImageDisplay;
}

// ---------------------------------------------------------------- Drag objects
TDragObject::~TDragObject() = default;

TCursor TDragObject::GetDragCursor(bool accepted, Integer, Integer) {
    return accepted ? crDrag : crNoDrop;
}

TDragImageList* TDragObject::GetDragImages() {
    return nullptr;
}

void TDragObject::HideDragImage() {
    // Acts only when the object has images and a Hide operation is installed. ShowDragImage below
    // follows the same rule.
    if (TDragImageList* images = GetDragImages(); images && GImageOps.Hide) GImageOps.Hide(images);
}

void TDragObject::ShowDragImage() {
    if (TDragImageList* images = GetDragImages(); images && GImageOps.Show) GImageOps.Show(images);
}

void TDragObject::Finished(TObject*, Integer, Integer, bool) {}

// On refusal the control first hears DragCanceled, then EndDrag with a null target, so OnEndDrag
// sees no target whatever the manager passed.
void TBaseDragControlObject::Finished(TObject* target, Integer x, Integer y, bool accepted) {
    if (!accepted) {
        FControl->DragCanceled();
        target = nullptr;
    }
    EndDrag(target, x, y);
}

void TBaseDragControlObject::EndDrag(TObject* target, Integer x, Integer y) {
    FControl->DoEndDrag(target, x, y);
}

TCursor TDragControlObject::GetDragCursor(bool accepted, Integer, Integer) {
    return accepted ? Control()->DragCursor() : crNoDrop;
}

TDragImageList* TDragControlObject::GetDragImages() {
    return Control()->GetDragImages();
}

// ---------------------------------------------------------------- The manager
// Everything about the one running drag. The source control and the current target are watched
// through their life tokens: a control freed during a drag is never called again, and a freed
// source ends the drag silently (its own drag object went with it).
class TDragManager {
public:
    // Created on first use and never destroyed, so the input filter's captured this keeps pointing
    // at a live manager.
    static TDragManager& Instance() {
        static TDragManager* manager = new TDragManager;
        return *manager;
    }

    TControl* Control() const { return FControl; }
    TDragObject* Object() const { return FObject; }
    bool Active() const { return FActive; }

    void Begin(TControl* control, bool immediate, Integer threshold);
    void DragTo(const TPoint& pos);
    void Done(bool drop);
    bool Filter(TControl* target, TMessage& m);

private:
    TDragManager() {
        // From here on, Filter sees every message the input filter is given, even when no drag
        // runs.
        SetInputFilter([this](TControl* target, TMessage& m) { return Filter(target, m); });
    }
    bool SourceAlive() const { return FControl && !FControlLife.expired(); }
    // A target counts only while there is a drag object, it records a target, and that target's
    // life token has not expired.
    bool TargetAlive() const { return FObject && FObject->FDragTarget && !FTargetLife.expired(); }
    TObject* SourceForTargets() const;
    // Sends enter, move or leave to the current target; its answer (false without a target).
    bool DragOverTarget(TDragState state);
    void SetCursor(TCursor cursor);
    void ShowImage(const TPoint& pos);
    void HideImage();
    void Clear();

    TControl* FControl = nullptr;
    std::weak_ptr<void> FControlLife;
    TDragObject* FObject = nullptr;
    // Set only when the source handed out no object. It is freed by Clear or at the end of Done.
    std::unique_ptr<TDragObject> FOwnedObject; // the one the manager made
    std::weak_ptr<void> FTargetLife;
    TDragImageList* FImages = nullptr;
    bool FImageShown = false;
    TPoint FStartPos;
    Integer FThreshold = 5;
    bool FActive = false;
    // True while DoStartDrag runs. Filter then ignores messages, so nothing drives a drag that is
    // half set up.
    bool FStarting = false;
    bool FCursorSet = false;
    // The screen cursor from before the drag. It is saved once per drag and restored by Done or
    // Clear.
    TCursor FSavedCursor = crDefault;
    TPoint FMousePos; // screen position of the last mouse message seen
    bool FMouseSeen = false;

public:
    // Falls back to the backend's cursor position until a mouse message has passed through Filter.
    TPoint MousePos() const { return FMouseSeen ? FMousePos : WindowBackend().CursorPos(); }
};

TObject* TDragManager::SourceForTargets() const {
    // Targets see the control itself unless the source handed out its own drag object.
    if (FOwnedObject) return FControl;
    return FObject;
}

// FControl is set before DoStartDrag, so Dragging() is already true inside OnStartDrag.
void TDragManager::Begin(TControl* control, bool immediate, Integer threshold) {
    FControl = control;
    FControlLife = control->LifeToken();
    FStarting = true;
    TDragObject* object = nullptr;
    try {
        control->DoStartDrag(object);
    } catch (...) {
        FStarting = false;
        FControl = nullptr;
        throw;
    }
    FStarting = false;
    // A DoStartDrag or OnStartDrag that cancelled the drag, or freed the control.
    if (!SourceAlive() || FControl != control) {
        FControl = nullptr;
        return;
    }
    // With no object from the source, the manager makes and owns one for the control.
    if (!object) {
        FOwnedObject = std::make_unique<TDragControlObject>(control);
        object = FOwnedObject.get();
    }
    FObject = object;
    // Resets the per-drag fields, which a source-provided object may still hold from an earlier
    // drag.
    FObject->FDragTarget = nullptr;
    FObject->FCancelling = false;
    FObject->FDropped = false;
    FStartPos = MousePos();
    FObject->FDragPos = FStartPos;
    FThreshold = threshold;
    // A drag that is not immediate stays inactive until DragTo sees the pointer pass the
    // threshold.
    FActive = immediate;
    FImages = FObject->GetDragImages();
    // Capture keeps moves and the release coming to the source even outside its bounds.
    SetCaptureControl(control);
    if (immediate) DragTo(FStartPos);
}

void TDragManager::SetCursor(TCursor cursor) {
    // Saves the cursor only on the first change, so repeated moves keep the original for
    // restoring.
    if (!FCursorSet) {
        FSavedCursor = ScreenCursor();
        FCursorSet = true;
    }
    SetScreenCursor(cursor);
}

void TDragManager::ShowImage(const TPoint& pos) {
    if (!FImages) return;
    // The first call begins the image drag at the position; later calls only move it.
    if (!FImageShown) {
        if (GImageOps.BeginDrag) GImageOps.BeginDrag(FImages, pos);
        FImageShown = true;
    } else if (GImageOps.DragMove) {
        GImageOps.DragMove(FImages, pos);
    }
}

void TDragManager::HideImage() {
    if (FImages && FImageShown && GImageOps.EndDrag) GImageOps.EndDrag(FImages);
    FImageShown = false;
}

// The target gets the position in its own client coordinates. accept starts true, but
// TControl::DragOver refuses unless an OnDragOver handler accepts.
bool TDragManager::DragOverTarget(TDragState state) {
    if (!TargetAlive()) return false;
    TControl* target = FObject->FDragTarget;
    const TPoint p = target->ScreenToClient(FObject->FDragPos);
    bool accept = true;
    target->DragOver(SourceForTargets(), p.X, p.Y, state, accept);
    return accept;
}

void TDragManager::DragTo(const TPoint& pos) {
    if (!FObject || FObject->FCancelling) return;
    // The drag stays pending only while both offsets are below the threshold. Example: start
    // (100,100), threshold 5, move to (104,90). dx is 4 but dy is 10, so the drag becomes active.
    if (!FActive && std::abs(FStartPos.X - pos.X) < FThreshold && std::abs(FStartPos.Y - pos.Y) < FThreshold)
        return;
    FActive = true;
    TControl* target = FindDragTarget(pos, false);
    // Also re-enters when the same target was freed, since its token expired.
    if (target != FObject->FDragTarget || (FObject->FDragTarget && FTargetLife.expired())) {
        // Leave goes to the old target, then enter to the new one. After each, the handlers may
        // have cancelled the drag or freed the source, so the code checks both before going on.
        DragOverTarget(dsDragLeave);
        if (!FObject || !SourceAlive()) return;
        FObject->FDragTarget = target;
        FTargetLife = target ? target->LifeToken() : std::weak_ptr<void>();
        FObject->FDragPos = pos;
        DragOverTarget(dsDragEnter);
        if (!FObject || !SourceAlive()) return;
    }
    FObject->FDragPos = pos;
    if (TargetAlive()) FObject->FDragTargetPos = FObject->FDragTarget->ScreenToClient(pos);
    const bool accepted = DragOverTarget(dsDragMove);
    if (!FObject || !SourceAlive()) return;
    const TCursor cursor = FObject->GetDragCursor(accepted, pos.X, pos.Y);
    TControl* current = TargetAlive() ? FObject->FDragTarget : nullptr;
    // The image shows over empty space or over a target with csDisplayDragImage, and is hidden
    // otherwise. The cursor follows the target's answer either way.
    if (FImages && (!current || current->ControlStyle().Contains(csDisplayDragImage))) {
        ShowImage(pos);
        SetCursor(cursor);
    } else {
        HideImage();
        SetCursor(cursor);
    }
}

void TDragManager::Done(bool drop) {
    if (!FObject || FObject->FCancelling) return;
    TDragObject* object = FObject;
    // Marks the drag as ending, so a Done or DragTo reached from the callbacks below returns at
    // once.
    object->FCancelling = true;
    object->FDropped = drop;
    // Releases capture only if the source still holds it.
    if (GetCaptureControl() == FControl) ReleaseCapture();
    // A freed source ends the drag silently, without Finished.
    if (!SourceAlive()) {
        Clear();
        return;
    }
    TControl* target = TargetAlive() ? object->FDragTarget : nullptr;
    TPoint targetPos = target ? target->ScreenToClient(object->FDragPos) : object->FDragPos;
    // The target's answer to the leave decides the drop, as it would for a drag that moves away.
    bool accepted = FActive && target && DragOverTarget(dsDragLeave) && drop;
    HideImage();
    if (FCursorSet) SetScreenCursor(FSavedCursor);
    FCursorSet = false;
    TObject* source = SourceForTargets();
    // Manager state is cleared before DragDrop and Finished run, so those handlers may begin a new
    // drag. The local owned keeps the manager-made object alive until Done returns.
    std::unique_ptr<TDragObject> owned = std::move(FOwnedObject);
    auto sourceLife = FControlLife;
    FControl = nullptr;
    FObject = nullptr;
    FImages = nullptr;
    FActive = false;
    try {
        // Skips DragDrop when the target was freed after the leave.
        if (accepted && !FTargetLife.expired()) target->DragDrop(source, targetPos.X, targetPos.Y);
        // A refused or cancelled drag reports position (0,0).
        if (!accepted) targetPos = TPoint();
        if (!sourceLife.expired())
            object->Finished(accepted && !FTargetLife.expired() ? target : nullptr, targetPos.X, targetPos.Y,
                             accepted);
    } catch (...) {
        // The target token is dropped on both the normal and the exception path.
        FTargetLife.reset();
        throw;
    }
    FTargetLife.reset();
}

// Ends the drag without telling source or target. It restores the image and cursor and frees the
// manager-made object.
void TDragManager::Clear() {
    HideImage();
    if (FCursorSet) SetScreenCursor(FSavedCursor);
    FCursorSet = false;
    FOwnedObject.reset();
    FControl = nullptr;
    FObject = nullptr;
    FImages = nullptr;
    FActive = false;
    FTargetLife.reset();
}

// Returns true for the messages the running drag takes for itself.
bool TDragManager::Filter(TControl* target, TMessage& m) {
    const bool mouse = m.Msg >= WM_MOUSEFIRST && m.Msg <= WM_MOUSELAST;
    if (mouse && target) {
        // The position is recorded even when no drag runs, so a drag begun in a press handler
        // starts at the press.
        FMousePos = target->ClientToScreen(LParamToPoint(m.LParam));
        FMouseSeen = true;
    }
    // No drag, or one still starting: every message passes on.
    if (!FObject || FStarting) return false;
    // A source freed without Done clears the drag here.
    if (!SourceAlive()) {
        Clear();
        return false;
    }
    if (mouse) {
        switch (m.Msg) {
        case WM_MOUSEMOVE:
            DragTo(FMousePos);
            break;
        case WM_LBUTTONUP:
            Done(true);
            break;
        case WM_RBUTTONUP:
            // The right button is the user's way out of a drag, as Escape is.
            Done(false);
            break;
        default:
            break; // presses during a drag change nothing
        }
        return true;
    }
    if (m.Msg == WM_KEYDOWN) {
        if (m.WParam == VK_ESCAPE) Done(false);
        // Escape cancels. Every key press is taken while the drag runs.
        return true;
    }
    // Key releases and characters are taken too; all other messages pass on.
    return m.Msg == WM_KEYUP || m.Msg == WM_CHAR;
}

// The manager watches the mouse from the start, so a drag begun in a press handler starts at
// the press's position.
const bool kManagerInstalled = (TDragManager::Instance(), true);

// ---------------------------------------------------------------- Free functions
TControl* DragControl() {
    return TDragManager::Instance().Control();
}
TDragObject* CurrentDragObject() {
    return TDragManager::Instance().Object();
}
bool DragActive() {
    return TDragManager::Instance().Active();
}

void CancelDrag() {
    TDragManager& manager = TDragManager::Instance();
    // Does nothing without a running drag object.
    if (manager.Object()) manager.Done(false);
}

TControl* FindDragTarget(const TPoint& screenPos, bool allowDisabled) {
    TWinControl* window = WindowBackend().WindowFromPoint(screenPos);
    if (!window) return nullptr;
    TControl* root = window;
    // Starts from the top-level window, so a disabled or hidden ancestor blocks everything below
    // it.
    while (root->Parent())
        root = root->Parent();
    if (!root->Visible() || (!allowDisabled && !root->Enabled())) return nullptr;
    TControl* result = root;
    // Descends through child controls at the point until none is found, or the child is a windowed
    // control with a handle that is not showing, or the child is disabled and allowDisabled is
    // false.
    for (;;) {
        auto* w = dynamic_cast<TWinControl*>(result);
        if (!w) break;
        TControl* child = w->ControlAtPos(w->ScreenToClient(screenPos), true, true);
        if (!child) break;
        if (auto* cw = dynamic_cast<TWinControl*>(child); cw && cw->HandleAllocated() && !cw->Showing())
            break;
        if (!allowDisabled && !child->Enabled()) break;
        result = child;
    }
    return result;
}

// ---------------------------------------------------------------- TControl's drag members
void TControl::BeginDrag(bool immediate, Integer threshold) {
    TDragManager& manager = TDragManager::Instance();
    // One drag at a time: a second BeginDrag while any control is the source is ignored.
    if (manager.Control()) return;
    if (FControlState.Contains(csLButtonDown)) {
        // End the control's own handling of the press first (and its capture).
        const TPoint p = ScreenToClient(manager.MousePos());
        // The synthetic release ends the control's own press handling and capture before the drag
        // takes the mouse.
        Perform(WM_LBUTTONUP, 0, PointToLParam(p));
    }
    if (threshold < 0) threshold = DragThreshold();
    // The release handler may itself have started a drag, so the check runs again.
    if (manager.Control()) return;
    manager.Begin(this, immediate, threshold);
}

void TControl::EndDrag(bool drop) {
    if (Dragging()) TDragManager::Instance().Done(drop);
}

bool TControl::Dragging() const {
    return TDragManager::Instance().Control() == this;
}

bool TControl::BeginAutoDrag() {
    BeginDrag(DragImmediate(), DragThreshold());
    return true;
}

void TControl::DragOver(TObject* source, Integer x, Integer y, TDragState state, bool& accept) {
    // Refuses by default. With an OnDragOver handler, accept starts true and the handler may clear
    // it.
    accept = false;
    if (OnDragOver) {
        accept = true;
        OnDragOver(this, source, x, y, state, accept);
    }
}

void TControl::DragDrop(TObject* source, Integer x, Integer y) {
    if (OnDragDrop) OnDragDrop(this, source, x, y);
}

TDragImageList* TControl::GetDragImages() {
    return nullptr;
}

void TControl::DoStartDrag(TDragObject*& dragObject) {
    if (OnStartDrag) OnStartDrag(this, dragObject);
}

void TControl::DoEndDrag(TObject* target, Integer x, Integer y) {
    if (OnEndDrag) OnEndDrag(this, target, x, y);
}

} // namespace plat
