// Layout of a windowed control's children: alignment, anchors and auto-size.

#include <algorithm>

#include "platform/ui/ControlsPrivate.h"

namespace plat {

// A false result from CheckNewSize leaves the control exactly as it was, with no events and no
// realign.
void TWinControl::SetBounds(Integer left, Integer top, Integer width, Integer height) {
    if (!CheckNewSize(width, height)) return;
    // Bounds equal to the current ones do nothing at all, so repeated calls with the same values
    // are cheap and send no WM_SIZE.
    if (left == Left() && top == Top() && width == Width() && height == Height()) return;
    // Computed before the fields are overwritten, because after the assignments below the
    // comparison would always be false.
    const bool sized = width != Width() || height != Height();
    FLeft = left;
    FTop = top;
    FWidth = width;
    FHeight = height;
    if (FHandle) FHandle->SetBounds(BoundsRect());
    // The anchor rules are refreshed on every move or resize, not only on a resize, so AlignNone
    // measures from the new position.
    UpdateAnchorRules();
    if (sized) {
        // Read after the new size is stored, so WM_SIZE carries the new client extent rather than
        // the old one.
        const TRect c = ClientRect();
        // Children are laid out before WM_SIZE goes out, so handlers of WM_SIZE already see the
        // children in their new places.
        Realign();
        Perform(WM_SIZE, 0, MakeLParam(c.Width(), c.Height()));
    }
    // Runs on a move as well as a resize, since a move can change this control's place among its
    // aligned siblings.
    RequestAlign();
    // Resize is not called while the component is loading, even when the size changed.
    if (sized && !ComponentState().Contains(TComponentStateItem::csLoading)) Resize();
}

void TWinControl::ShowControl(TControl*) {
    // Each level forwards itself to its own parent, so the whole ancestor chain gets the request;
    // the argument is not used here.
    if (Parent()) Parent()->ShowControl(this);
}

void TWinControl::DisableAlign() {
    // The counter nests, so each DisableAlign must be balanced by one EnableAlign.
    ++FAlignLevel;
}

void TWinControl::EnableAlign() {
    // Only the call that brings the level back to zero runs a deferred layout, and only if some
    // layout was requested while it was disabled.
    if (--FAlignLevel == 0 && ControlState().Contains(csAlignmentNeeded)) Realign();
}

void TWinControl::Realign() {
    AlignControl(nullptr);
}

void TWinControl::RequestAlign() {
    TControl::RequestAlign();
}

void TWinControl::AlignControl(TControl* control) {
    // A control that is being destroyed never lays out its children.
    if (ComponentState().Contains(TComponentStateItem::csDestroying)) return;
    if (FAlignLevel != 0 || ComponentState().Contains(TComponentStateItem::csLoading)) {
        // The request is only recorded here; EnableAlign, or the end of loading, picks it up
        // later.
        SetControlState(ControlState() + csAlignmentNeeded);
        return;
    }
    // The level is raised during the layout, so layout requests from the children's SetBounds
    // calls only set the flag. The flag is cleared before EnableAlign, so those requests do not
    // start a second pass.
    DisableAlign();
    try {
        TRect rect = ClientRect();
        AlignControls(control, rect);
    } catch (...) {
        // On an exception the flag and the level are restored before rethrowing, so later layouts
        // are not blocked forever.
        SetControlState(ControlState() - csAlignmentNeeded);
        EnableAlign();
        throw;
    }
    SetControlState(ControlState() - csAlignmentNeeded);
    EnableAlign();
}

void TWinControl::AdjustClientRect(TRect& rect) const {
    // For example, a border width of 2 turns a client rect of (0,0,100,50) into (2,2,98,48).
    InflateRect(rect, -FBorderWidth, -FBorderWidth);
}

namespace {
// Whether c1 goes before c2 among controls of one alignment: nearer to the edge they align to.
bool InsertBefore(const TControl* c1, const TControl* c2, TAlign align) {
    // Ties decide the order. For alTop the strict < places a later control with an equal Top after
    // the existing one. For alBottom the >= places it before, so it lands nearer the bottom edge.
    switch (align) {
    case alTop:
        return c1->Top() < c2->Top();
    case alBottom:
        return c1->Top() + c1->Height() >= c2->Top() + c2->Height();
    case alLeft:
        return c1->Left() < c2->Left();
    case alRight:
        return c1->Left() + c1->Width() >= c2->Left() + c2->Width();
    default:
        return false;
    }
}
} // namespace

void TWinControl::AlignControls(TControl* control, TRect& rect) {
    auto layout = [&](TRect r) {
        AdjustClientRect(r);
        // The order matters: top and bottom bars take the full width, left and right bars fit
        // between them, and alClient gets whatever is left.
        for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient})
            DoAlign(control, a, r);
        // Anchored controls follow the parent's size change.
        std::vector<TControl*> children = FControls;
        for (TControl* c : children)
            if (c->Align() == alNone && c->Visible()) AlignNone(c);
        return r;
    };
    // On return, rect holds the client space that the aligned children left unused.
    rect = layout(rect);
    if (AutoSize()) {
        const Integer w = Width(), h = Height();
        AdjustSize();
        // The new size changes what the aligned children get: lay them out once more.
        if (w != Width() || h != Height()) rect = layout(ClientRect());
    }
}

void TWinControl::DoAlign(TControl* control, TAlign align, TRect& rect) {
    // The control that asked for the layout keeps its place against others at the same position.
    std::vector<TControl*> list;
    // The requesting control goes first, and only when it is a visible child with this alignment.
    // The others are then sorted around it, so with equal Top values under alTop they land after
    // it.
    if (control && control->Align() == align && control->Visible() &&
        std::find(FControls.begin(), FControls.end(), control) != FControls.end())
        list.push_back(control);
    for (TControl* c : FControls) {
        if (c == control || c->Align() != align || !c->Visible()) continue;
        size_t j = 0;
        while (j < list.size() && !InsertBefore(c, list[j], align))
            ++j;
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(j), c);
    }
    for (TControl* c : list) {
        // Each control starts from the whole remaining rect. alClient keeps it unchanged and so
        // fills all of it.
        Integer w = rect.Width(), h = rect.Height();
        Integer left = rect.Left, top = rect.Top;
        switch (align) {
        case alTop:
            h = c->Height();
            break;
        case alBottom:
            h = c->Height();
            // For example, remaining Bottom 100 and a control height of 20 give top 80.
            top = rect.Bottom - h;
            break;
        case alLeft:
            w = c->Width();
            break;
        case alRight:
            w = c->Width();
            left = rect.Right - w;
            break;
        default:
            break;
        }
        // The clamp keeps sizes at zero or more when the remaining space is smaller than the
        // control.
        c->SetBoundsFromAlign(left, top, std::max<Integer>(0, w), std::max<Integer>(0, h));
        // Constraints may have refused the size; what the control took is what is used up.
        switch (align) {
        case alTop:
            rect.Top += c->Height();
            break;
        case alBottom:
            rect.Bottom -= c->Height();
            break;
        case alLeft:
            rect.Left += c->Width();
            break;
        case alRight:
            rect.Right -= c->Width();
            break;
        case alClient:
            // alClient leaves an empty rect at its top-left corner, so a second alClient control
            // gets zero size.
            rect = TRect(rect.Left, rect.Top, rect.Left, rect.Top);
            break;
        default:
            break;
        }
        // These clamps keep the rect from turning inside out when a control took more than the
        // space that was left.
        if (rect.Bottom < rect.Top) rect.Bottom = rect.Top;
        if (rect.Right < rect.Left) rect.Right = rect.Left;
    }
}

void TWinControl::AlignNone(TControl* c) {
    const TAnchors a = c->Anchors();
    // Controls with the default left and top anchors keep their bounds as set.
    if (a == TAnchors{TAnchorKind::akLeft, TAnchorKind::akTop}) return;
    // Without a recorded parent size there is no reference point, and the MulDiv calls below would
    // divide by zero.
    if (c->FOriginalParentSize.X == 0 || c->FOriginalParentSize.Y == 0) return;
    const TRect client = ClientRect();
    const TPoint parentSize(client.Right, client.Bottom);
    Integer left = c->Left(), top = c->Top(), width = c->Width(), height = c->Height();
    if (a.Contains(TAnchorKind::akRight)) {
        if (a.Contains(TAnchorKind::akLeft))
            width = parentSize.X - (c->FOriginalParentSize.X - c->FAnchorRules.X);
        else
            left = c->FAnchorRules.X + (parentSize.X - c->FOriginalParentSize.X);
    } else if (!a.Contains(TAnchorKind::akLeft)) {
        // With neither side anchored, FAnchorRules.X is scaled as a centre point. For example, 100
        // * 300 / 200 = 150, and a width of 40 gives a left of 130.
        left = MulDiv(c->FAnchorRules.X, parentSize.X, c->FOriginalParentSize.X) - width / 2;
    }
    if (a.Contains(TAnchorKind::akBottom)) {
        if (a.Contains(TAnchorKind::akTop))
            height = parentSize.Y - (c->FOriginalParentSize.Y - c->FAnchorRules.Y);
        else
            top = c->FAnchorRules.Y + (parentSize.Y - c->FOriginalParentSize.Y);
    } else if (!a.Contains(TAnchorKind::akTop)) {
        top = MulDiv(c->FAnchorRules.Y, parentSize.Y, c->FOriginalParentSize.Y) - height / 2;
    }
    c->SetBoundsFromAlign(left, top, std::max<Integer>(0, width), std::max<Integer>(0, height));
}

// The size that just holds the visible children, plus the space the window keeps around them.
bool TWinControl::CanAutoSize(Integer& newWidth, Integer& newHeight) {
    // For alClient the sizes passed in are left unchanged, since the parent decides that control's
    // size.
    if (Align() == alClient) return true;
    bool any = false;
    TRect extents(0, 0, 0, 0);
    for (TControl* c : FControls) {
        if (!c->Visible()) continue;
        const TRect r = c->BoundsRect();
        if (!any) {
            extents = r;
            any = true;
        } else {
            extents.Left = std::min(extents.Left, r.Left);
            extents.Top = std::min(extents.Top, r.Top);
            extents.Right = std::max(extents.Right, r.Right);
            extents.Bottom = std::max(extents.Bottom, r.Bottom);
        }
    }
    // With no visible children the requested size is kept as it is.
    if (!any) return true;
    const TRect client = ClientRect();
    TRect adjusted = client;
    AdjustClientRect(adjusted);
    // This adds the non-client area and the border. For example, Width 104, client 100 and a
    // border of 2 give 8. Children spanning 10..60 then give 50 + 8 = 58. Extents start at the
    // leftmost child, so a child's offset from the edge is not added.
    const Integer extraW = (Width() - client.Width()) + (client.Width() - adjusted.Width());
    const Integer extraH = (Height() - client.Height()) + (client.Height() - adjusted.Height());
    newWidth = extents.Right - extents.Left + extraW;
    newHeight = extents.Bottom - extents.Top + extraH;
    return true;
}

} // namespace plat
