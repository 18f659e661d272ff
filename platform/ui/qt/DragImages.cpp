// TDragImageList: the drag picture, shown through the installed drag image display.

#include "platform/ui/qt/DragImages.h"

namespace plat {

TDragImageList::TDragImageList(TComponent* owner) : TCustomImageList(owner) {}

TDragImageList::~TDragImageList() {
    // Ending a running drag here lets the display hide the picture before the list is gone; when
    // no drag is running nothing is sent to the display.
    if (FDragging) EndDrag();
}

bool TDragImageList::SetDragImage(Integer index, Integer hotSpotX, Integer hotSpotY) {
    // Only a negative index is refused; an index past the end of the list is stored as given.
    if (index < 0) return false;
    FDragIndex = index;
    FHotSpot = TPoint(hotSpotX, hotSpotY);
    return true;
}

void TDragImageList::BeginDrag(const TPoint& screenPos) {
    FPos = screenPos;
    FDragging = true;
    FHidden = false;
    if (IDragImageDisplay* d = DragImageDisplay()) d->Show(*this, screenPos);
}

void TDragImageList::DragMove(const TPoint& screenPos) {
    // The position is kept even while hidden or outside a drag, so ShowDragImage brings the
    // picture back at the latest pointer point.
    FPos = screenPos;
    if (!FDragging || FHidden) return;
    if (IDragImageDisplay* d = DragImageDisplay()) d->Move(screenPos);
}

void TDragImageList::EndDrag() {
    // A second EndDrag does nothing. FHidden is left as it was, and BeginDrag resets it.
    if (!FDragging) return;
    FDragging = false;
    if (IDragImageDisplay* d = DragImageDisplay()) d->Hide();
}

void TDragImageList::HideDragImage() {
    // Each of the pair returns early when already in the asked state, so the display gets one Hide
    // for each Show.
    if (!FDragging || FHidden) return;
    FHidden = true;
    if (IDragImageDisplay* d = DragImageDisplay()) d->Hide();
}

void TDragImageList::ShowDragImage() {
    if (!FDragging || !FHidden) return;
    FHidden = false;
    if (IDragImageDisplay* d = DragImageDisplay()) d->Show(*this, FPos);
}

namespace {
// The drag manager reaches the image lists through these.
const bool kOpsInstalled = [] {
    // Runs once during static initialisation and installs the forwarding table for the drag
    // manager; the bool only exists to trigger it.
    detail::TDragImageOps ops;
    ops.BeginDrag = [](TDragImageList* images, const TPoint& pos) { images->BeginDrag(pos); };
    ops.DragMove = [](TDragImageList* images, const TPoint& pos) { images->DragMove(pos); };
    ops.EndDrag = [](TDragImageList* images) { images->EndDrag(); };
    ops.Hide = [](TDragImageList* images) { images->HideDragImage(); };
    ops.Show = [](TDragImageList* images) { images->ShowDragImage(); };
    detail::SetDragImageOps(ops);
    return true;
}();
} // namespace

} // namespace plat
