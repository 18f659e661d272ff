// TCustomCheckListBox: the check states travel with their items.

#include "platform/ui/qt/CheckLst.h"
#include "platform/ui/qt/StdCtrlsPrivate.h"

namespace plat {

TCustomCheckListBox::TCustomCheckListBox(TComponent* owner) : TCustomListBox(owner) {}

// Gives a writable state for a valid index and throws EListError outside 0..Count()-1. FStates
// grows lazily to Count(), so writing to any item first creates its slot, and new slots default to
// unchecked and enabled.
TCustomCheckListBox::TItemState& TCustomCheckListBox::ItemState(Integer index) {
    if (index < 0 || index >= Count()) throw EListError("List index out of bounds (%d)", {index});
    if (FStates.size() < static_cast<size_t>(Count())) FStates.resize(static_cast<size_t>(Count()));
    return FStates[static_cast<size_t>(index)];
}

// This read-only lookup never grows FStates. It returns nullptr for an item whose state was never
// written, and callers then use the defaults: unchecked and enabled.
const TCustomCheckListBox::TItemState* TCustomCheckListBox::FindItemState(Integer index) const {
    if (index < 0 || index >= Count()) throw EListError("List index out of bounds (%d)", {index});
    return static_cast<size_t>(index) < FStates.size() ? &FStates[static_cast<size_t>(index)] : nullptr;
}

TCheckBoxState TCustomCheckListBox::State(Integer index) const {
    const TItemState* s = FindItemState(index);
    return s ? s->State : TCheckBoxState::cbUnchecked;
}

void TCustomCheckListBox::SetState(Integer index, TCheckBoxState value) {
    TItemState& s = ItemState(index);
    // Returning early on an unchanged value avoids a needless repaint.
    if (s.State == value) return;
    s.State = value;
    Invalidate();
}

void TCustomCheckListBox::SetChecked(Integer index, bool value) {
    SetState(index, value ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked);
}

bool TCustomCheckListBox::ItemEnabled(Integer index) const {
    const TItemState* s = FindItemState(index);
    return s ? s->Enabled : true;
}

void TCustomCheckListBox::SetItemEnabled(Integer index, bool value) {
    TItemState& s = ItemState(index);
    if (s.Enabled == value) return;
    s.Enabled = value;
    Invalidate();
}

void TCustomCheckListBox::SetFlat(bool value) {
    if (value == FFlat) return;
    FFlat = value;
    Invalidate();
}

// Keeps FStates aligned with the items. A delta of 0 drops every stored state, so all items read
// as defaults again. A positive delta inserts a default slot only where the vector reaches. For
// example, with 3 stored states, an insert at 1 shifts slots 1..2 to 2..3, while an insert at 5
// stores nothing and lazy growth covers it. A negative delta erases the slot only if one is
// stored.
void TCustomCheckListBox::ItemsShifted(Integer index, Integer delta) {
    if (delta == 0) {
        FStates.clear();
        return;
    }
    const size_t i = static_cast<size_t>(index);
    if (delta > 0) {
        if (i <= FStates.size()) FStates.insert(FStates.begin() + index, TItemState());
    } else if (i < FStates.size()) {
        FStates.erase(FStates.begin() + index);
    }
}

// The text area leaves out the box column on the reading side. For example, a left-to-right item
// spanning 0..200 gives 15..200.
TRect TCustomCheckListBox::ContentRect(const TRect& itemRect) const {
    TRect r = itemRect;
    if (UseRightToLeftAlignment())
        r.Right -= GetCheckWidth();
    else
        r.Left += GetCheckWidth();
    return r;
}

// Brush colour and style are restored afterwards, so the inherited item drawing finds the canvas
// unchanged. The box is the style's indicator size clamped to the smaller side of r and centred in
// r.
void TCustomCheckListBox::DrawCheck(const TRect& r, TCheckBoxState state, bool enabled) {
    TCanvas& canvas = *Canvas();
    const TColor brush = canvas.Brush()->Color();
    const TBrushStyle style = canvas.Brush()->Style();
    canvas.Brush()->SetColor(Color());
    canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
    canvas.FillRect(r);
    const Integer size = std::min<Integer>(detail::StyleIndicatorSize(detail::TIndicator::Check),
                                           std::min(r.Width(), r.Height()));
    const TRect box = Bounds(r.Left + (r.Width() - size) / 2, r.Top + (r.Height() - size) / 2, size, size);
    DrawCheckBoxFrame(canvas, box, state, enabled);
    canvas.Brush()->SetColor(brush);
    canvas.Brush()->SetStyle(style);
}

// The box column sits just outside rect: to its left, or to its right under right-to-left
// alignment. A disabled control or a disabled item greys the box and the text. Indexes out of
// range skip the box but still get the inherited drawing.
void TCustomCheckListBox::DrawItem(Integer index, const TRect& rect, TOwnerDrawState state) {
    if (index >= 0 && index < Count()) {
        TRect r = rect;
        if (UseRightToLeftAlignment()) {
            r.Left = rect.Right;
            r.Right = r.Left + GetCheckWidth();
        } else {
            r.Right = rect.Left;
            r.Left = r.Right - GetCheckWidth();
        }
        const bool enabled = Enabled() && ItemEnabled(index);
        DrawCheck(r, State(index), enabled);
        if (!enabled) Canvas()->Font()->SetColor(clGrayText);
    }
    TCustomListBox::DrawItem(index, rect, state);
}

void TCustomCheckListBox::ClickCheck() {
    if (OnClickCheck) OnClickCheck(this);
}

// Invalid or disabled indexes do nothing. Without AllowGrayed the cycle is unchecked, checked,
// unchecked. With it, the cycle is unchecked, grayed, checked. OnClickCheck fires only after the
// state is stored.
void TCustomCheckListBox::ToggleClickCheck(Integer index) {
    if (index < 0 || index >= Count() || !ItemEnabled(index)) return;
    TCheckBoxState s = State(index);
    switch (s) {
    case TCheckBoxState::cbUnchecked:
        s = FAllowGrayed ? TCheckBoxState::cbGrayed : TCheckBoxState::cbChecked;
        break;
    case TCheckBoxState::cbChecked:
        s = TCheckBoxState::cbUnchecked;
        break;
    case TCheckBoxState::cbGrayed:
        s = TCheckBoxState::cbChecked;
        break;
    }
    SetState(index, s);
    ClickCheck();
}

void TCustomCheckListBox::KeyPress(WideChar& key) {
    // Space toggles the focused item, and an ItemIndex of -1 falls to the range check. Clearing
    // key keeps the inherited handler from also acting on it.
    if (key == ' ') {
        ToggleClickCheck(ItemIndex());
        key = 0;
        return;
    }
    TCustomListBox::KeyPress(key);
}

void TCustomCheckListBox::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    // The inherited handler runs first. Then only a left click on the box column toggles; for
    // example, with item.Left at 0, x = 14 hits the box and x = 15 does not.
    TCustomListBox::MouseDown(button, shift, x, y);
    if (button != mbLeft) return;
    const Integer index = ItemAtPos(TPoint(x, y), true);
    if (index < 0 || !ItemEnabled(index)) return;
    const TRect item = ItemRect(index);
    const bool onBox =
        UseRightToLeftAlignment() ? item.Right - x <= GetCheckWidth() : x - item.Left < GetCheckWidth();
    if (onBox) ToggleClickCheck(index);
}

} // namespace plat
