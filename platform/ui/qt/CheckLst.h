#pragma once
// A list box with a check box in front of every item.

#include "platform/ui/qt/StdCtrls.h"

namespace plat {

class TCustomCheckListBox : public TCustomListBox {
public:
    explicit TCustomCheckListBox(TComponent* owner);

    bool Checked(Integer index) const { return State(index) == TCheckBoxState::cbChecked; }
    void SetChecked(Integer index, bool value);
    TCheckBoxState State(Integer index) const;
    void SetState(Integer index, TCheckBoxState value);
    bool ItemEnabled(Integer index) const;
    void SetItemEnabled(Integer index, bool value);
    // A click steps unchecked -> grayed -> checked when set, unchecked <-> checked otherwise.
    bool AllowGrayed() const { return FAllowGrayed; }
    void SetAllowGrayed(bool value) { FAllowGrayed = value; }
    bool Flat() const { return FFlat; }
    void SetFlat(bool value);
    // A click on an item's box or Space on the focused item: the check changed by the user.
    TNotifyEvent OnClickCheck;

protected:
    // The box (left of rect), then the inherited drawing of the item's text into rect.
    void DrawItem(Integer index, const TRect& rect, TOwnerDrawState state) override;
    // Width of the box column left of each item's text.
    Integer GetCheckWidth() const { return 15; }
    virtual void ClickCheck();
    void DrawCheck(const TRect& r, TCheckBoxState state, bool enabled);
    void ToggleClickCheck(Integer index);
    void KeyPress(WideChar& key) override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void ItemsShifted(Integer index, Integer delta) override;
    TRect ContentRect(const TRect& itemRect) const override;

private:
    struct TItemState {
        TCheckBoxState State = TCheckBoxState::cbUnchecked;
        bool Enabled = true;
    };
    TItemState& ItemState(Integer index);
    const TItemState* FindItemState(Integer index) const;
    std::vector<TItemState> FStates;
    bool FAllowGrayed = false;
    bool FFlat = true;
};

class TCheckListBox : public TCustomCheckListBox {
public:
    using TCustomCheckListBox::TCustomCheckListBox;
};

} // namespace plat
