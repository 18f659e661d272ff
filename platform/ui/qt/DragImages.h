#pragma once
// An image list whose picture follows the pointer during a drag: one of its images, with a hot
// spot that sits under the pointer. The drag manager shows, moves and hides it; the window that
// shows it comes from the installed drag image display (DragDrop.h).

#include "platform/ui/DragDrop.h"
#include "platform/ui/qt/ImgList.h"

namespace plat {

class TDragImageList : public TCustomImageList {
public:
    explicit TDragImageList(TComponent* owner = nullptr);
    ~TDragImageList() override;

    // The image dragged and the point of it that lies under the pointer.
    bool SetDragImage(Integer index, Integer hotSpotX, Integer hotSpotY);
    Integer DragIndex() const { return FDragIndex; }
    TPoint GetHotSpot() const { return FHotSpot; }

    void BeginDrag(const TPoint& screenPos);
    void DragMove(const TPoint& screenPos);
    void EndDrag();
    // Hides the picture for a moment (a target repainting under it) and shows it again.
    void HideDragImage();
    void ShowDragImage();
    bool Dragging() const { return FDragging; }
    bool Visible() const { return FDragging && !FHidden; }
    TPoint DragPos() const { return FPos; }

private:
    Integer FDragIndex = 0;
    TPoint FHotSpot;
    TPoint FPos;
    bool FDragging = false;
    bool FHidden = false;
};

} // namespace plat
