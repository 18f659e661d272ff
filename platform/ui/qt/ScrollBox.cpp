// TScrollBox: ranges from the controls, positions, and moving the controls.

#include "platform/ui/qt/ScrollBox.h"

#include <algorithm>

#include "platform/ui/qt/StdCtrlsPrivate.h"

namespace plat {

using namespace detail;

void TControlScrollBar::SetRange(Integer value) {
    // A negative range is stored as 0, which with AutoScroll means the controls' own extent.
    FRange = std::max<Integer>(0, value);
    FBox->UpdateScrollBars();
}

void TControlScrollBar::SetVisible(bool value) {
    FVisible = value;
    FBox->UpdateScrollBars();
}

bool TControlScrollBar::IsScrollBarVisible() const {
    // The effective range is FRange, unless AutoScroll is on and FRange is 0, in which case it is
    // FCalcRange from UpdateScrollBars; the bar shows only when that range exceeds the client
    // size.
    const Integer range = FBox->FAutoScroll && FRange == 0 ? FCalcRange : FRange;
    const Integer view = FKind == SB_HORZ ? FBox->ClientWidth() : FBox->ClientHeight();
    return FVisible && range > view;
}

void TControlScrollBar::SetPosition(Integer value) {
    const Integer range = FBox->FAutoScroll && FRange == 0 ? FCalcRange : FRange;
    const Integer view = FKind == SB_HORZ ? FBox->ClientWidth() : FBox->ClientHeight();
    // Clamps to 0..range-view, so a range of 500 in a 200-pixel view allows 0..300, and a range
    // smaller than the view allows only 0.
    value = std::max<Integer>(0, std::min(value, std::max<Integer>(0, range - view)));
    if (value == FPosition) return;
    // The controls move opposite to the position, so moving from 0 to 40 shifts them by -40.
    const Integer delta = FPosition - value;
    FPosition = value;
    if (FKind == SB_HORZ)
        FBox->ScrollBy(delta, 0);
    else
        FBox->ScrollBy(0, delta);
    // Passes the new position and ranges to the window's scroll bar.
    FBox->UpdateScrollBars();
}

TScrollBox::TScrollBox(TComponent* owner)
    : TCustomControl(owner), FHorz(std::make_unique<TControlScrollBar>(this, SB_HORZ)),
      FVert(std::make_unique<TControlScrollBar>(this, SB_VERT)) {
    // Lets controls be dropped into the box.
    SetControlStyle(ControlStyle() + csAcceptsControls);
    SetBounds(0, 0, 185, 41);
    SetTabStop(false);
    SetMessageHandler(WM_HSCROLL, [this](TMessage& m) { OnScrollMessage(SB_HORZ, m); });
    SetMessageHandler(WM_VSCROLL, [this](TMessage& m) { OnScrollMessage(SB_VERT, m); });
    // A size change changes the view, so whether the bars are needed is checked again.
    SetMessageHandler(WM_SIZE, [this](TMessage&) { UpdateScrollBars(); });
}

TScrollBox::~TScrollBox() = default;

void TScrollBox::CreateParams(TCreateParams& params) {
    TCustomControl::CreateParams(params);
    // Both bars are always requested; UpdateScrollBars gives a bar no range when it is not needed.
    params.Style |= WS_HSCROLL | WS_VSCROLL;
}

void TScrollBox::SetAutoScroll(bool value) {
    FAutoScroll = value;
    UpdateScrollBars();
}

void TScrollBox::SetBorderStyle(TBorderStyle value) {
    FBorderStyle = value;
    Realign();
    Invalidate();
}

void TScrollBox::Paint() {
    TCanvas& canvas = *Canvas();
    TRect r = ClientRect();
    if (FBorderStyle == TBorderStyle::bsSingle)
        DrawFieldFrame(canvas, r, false, TStylePartState{.Enabled = Enabled()});
    canvas.Brush()->SetColor(Color());
    canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
    canvas.FillRect(r);
}

void TScrollBox::ScrollBy(Integer dx, Integer dy) {
    if (dx == 0 && dy == 0) return;
    // Alignment is held off while the controls move; the catch re-enables it before rethrowing, so
    // every DisableAlign is matched.
    DisableAlign();
    try {
        for (int i = 0; i < ControlCount(); ++i) {
            TControl* c = Controls(i);
            // Aligned controls stay where alignment puts them.
            if (c->Align() != alNone) continue;
            c->SetBounds(c->Left() + dx, c->Top() + dy, c->Width(), c->Height());
        }
    } catch (...) {
        EnableAlign();
        throw;
    }
    EnableAlign();
    Invalidate();
}

void TScrollBox::AlignControls(TControl* control, TRect& rect) {
    TCustomControl::AlignControls(control, rect);
    // Aligning may change the controls' extent, so the ranges are measured again.
    UpdateScrollBars();
}

void TScrollBox::UpdateScrollBars() {
    // A nested call made while the bars are being updated returns at once.
    if (FUpdating) return;
    FUpdating = true;
    // The extent of the unaligned controls, measured from the unscrolled origin.
    Integer right = 0, bottom = 0;
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        if (!c->Visible() || c->Align() != alNone) continue;
        // Adding the position undoes the scrolling: Left 50, Width 30 at position 100 gives an
        // extent of 180.
        right = std::max(right, c->Left() + c->Width() + FHorz->FPosition);
        bottom = std::max(bottom, c->Top() + c->Height() + FVert->FPosition);
    }
    FHorz->FCalcRange = right;
    FVert->FCalcRange = bottom;
    for (TControlScrollBar* bar : {FHorz.get(), FVert.get()}) {
        const Integer range = FAutoScroll && bar->FRange == 0 ? bar->FCalcRange : bar->FRange;
        const Integer view = bar->FKind == SB_HORZ ? ClientWidth() : ClientHeight();
        TScrollInfo info;
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        info.nMin = 0;
        // A bar that is hidden or not needed gets no range; range 500 in a 200-pixel view gives
        // nMax 499 with a page of 200.
        info.nMax = bar->FVisible && range > view ? range - 1 : 0;
        // The page is at least 1, even with no client area.
        info.nPage = static_cast<Cardinal>(std::max<Integer>(1, view));
        info.nPos = bar->FPosition;
        SetScrollInfo(bar->FKind, info);
    }
    FUpdating = false;
}

void TScrollBox::OnScrollMessage(Integer kind, TMessage& m) {
    TControlScrollBar* bar = kind == SB_HORZ ? FHorz.get() : FVert.get();
    TWMScroll s(m);
    const Integer page = kind == SB_HORZ ? ClientWidth() : ClientHeight();
    Integer pos = bar->Position();
    // When ScrollRequest answers false the message is ignored; the large maximum leaves the real
    // limit to SetPosition's clamp.
    if (!ScrollRequest(s, pos, bar->Increment(), page, 1 << 30, pos)) return;
    bar->SetPosition(pos);
}

bool TScrollBox::DoMouseWheel(TShiftState shift, Integer wheelDelta, const TPoint& mousePos) {
    if (TCustomControl::DoMouseWheel(shift, wheelDelta, mousePos)) return true;
    // The base handler has the first chance. Otherwise each 120 units of wheel scroll 3
    // increments, so 120 with an increment of 8 moves up by 24, while integer division makes
    // deltas under 120 scroll nothing; the wheel counts as handled either way.
    FVert->SetPosition(FVert->Position() - wheelDelta / 120 * FVert->Increment() * 3);
    return true;
}

void TScrollBox::ScrollInView(TControl* control) {
    // Only the box's direct children are scrolled into view.
    if (!control || control->Parent() != this) return;
    // Positions are client-relative, so a negative Left scrolls back by that amount and an
    // overshoot scrolls forward by it; Left 250, Width 50 in a 200-pixel view adds 100.
    if (control->Left() < 0)
        FHorz->SetPosition(FHorz->Position() + control->Left());
    else if (control->Left() + control->Width() > ClientWidth())
        FHorz->SetPosition(FHorz->Position() + control->Left() + control->Width() - ClientWidth());
    if (control->Top() < 0)
        FVert->SetPosition(FVert->Position() + control->Top());
    else if (control->Top() + control->Height() > ClientHeight())
        FVert->SetPosition(FVert->Position() + control->Top() + control->Height() - ClientHeight());
}

} // namespace plat
