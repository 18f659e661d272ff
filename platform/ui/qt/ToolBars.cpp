// Tool bars and tool buttons.

#include <algorithm>

#include "platform/ui/qt/ComCtrls.h"
#include "platform/ui/qt/Menus.h"
#include "platform/ui/qt/StdCtrlsPrivate.h"

namespace plat {

using namespace detail;

// ---------------------------------------------------------------- TToolButton
TToolButton::TToolButton(TComponent* owner) : TGraphicControl(owner) {
    // Click events are left out of the style because MouseUp calls Click itself, and only when the
    // left button is released inside the button after a press.
    SetControlStyle(ControlStyle() + csCaptureMouse + csSetCaption - csClickEvents);
    SetBounds(0, 0, 23, 22);
    // FMouseInControl drives the hot look in Paint and the choice of HotImages, so each change of
    // it repaints.
    SetMessageHandler(CM_MOUSEENTER, [this](TMessage&) {
        FMouseInControl = true;
        Invalidate();
        if (OnMouseEnter) OnMouseEnter(this);
    });
    SetMessageHandler(CM_MOUSELEAVE, [this](TMessage&) {
        FMouseInControl = false;
        Invalidate();
        if (OnMouseLeave) OnMouseLeave(this);
    });
    // The caption's width counts in the layout when the bar shows captions, so the bar lays its
    // buttons out again.
    SetMessageHandler(CM_TEXTCHANGED, [this](TMessage&) {
        if (TToolBar* bar = ToolBar()) bar->ButtonsChanged();
        Invalidate();
    });
    // SetMessageHandler hands back the handler it replaces; the one in place is taken out here so
    // the new handler can call it first and keep its work.
    THandler cancelPress = SetMessageHandler(WM_CANCELMODE, nullptr);
    SetMessageHandler(WM_CANCELMODE, [this, cancelPress](TMessage& m) {
        if (cancelPress) cancelPress(m);
        // A drop-down shows its menu pressed until the menu closes.
        if (FPressed && !FInDropDown) {
            // Once the press is cancelled, MouseUp finds FPressed false and does not click when
            // the button is later released.
            FPressed = false;
            Invalidate();
        }
    });
}

TToolButton::~TToolButton() {
    TWinControl* parent = Parent();
    // While the bar is being destroyed it clears its lists in its own destructor, so the button
    // leaves them alone.
    if (parent && parent->ComponentState().Contains(TComponentStateItem::csDestroying)) return;
    // Otherwise the bar's FOrder and FButtons would keep a pointer to this button after it is
    // gone.
    if (TToolBar* bar = ToolBar()) bar->RemoveFromOrder(this);
}

TToolBar* TToolButton::ToolBar() const {
    return dynamic_cast<TToolBar*>(Parent());
}

void TToolButton::SetParent(TWinControl* parent) {
    // A new button goes after the last control, on its row, as when a tool bar adds one. Its
    // place is set before it joins: a bar takes a control in at the place its position gives.
    auto* bar = dynamic_cast<TToolBar*>(parent);
    // Only a button not yet placed (Left 0) on a new bar that already holds controls is moved. For
    // example, a last control at Left 46 with Width 23 puts the new one at 69. The max of 1 still
    // gives a Left past a zero-width control, so PlaceInOrder sets it after that one.
    if (bar && bar != Parent() && Left() == 0 && !bar->FOrder.empty()) {
        const TControl* last = bar->FOrder.back();
        SetBounds(last->Left() + std::max<Integer>(1, last->Width()), last->Top(), Width(), Height());
    }
    TGraphicControl::SetParent(parent);
}

void TToolButton::SetBounds(Integer left, Integer top, Integer width, Integer height) {
    TToolBar* bar = ToolBar();
    // A move from outside the bar takes the button to its new place in the order. Moves made by
    // the bar's own layout (FLayingOut) and by loading are not treated as moves.
    if (bar && !bar->FLayingOut && (left != Left() || top != Top()) &&
        !ComponentState().Contains(TComponentStateItem::csLoading))
        bar->PlaceInOrder(this, left, top, true);
    TGraphicControl::SetBounds(left, top, width, height);
}

// The index is the place in FButtons, which follows the bar's order. It is -1 off a bar, and also
// for a button the bar has not placed yet.
Integer TToolButton::Index() const {
    TToolBar* bar = ToolBar();
    if (!bar) return -1;
    auto it = std::find(bar->FButtons.begin(), bar->FButtons.end(), this);
    return it == bar->FButtons.end() ? -1 : static_cast<Integer>(it - bar->FButtons.begin());
}

void TToolButton::SetStyle(TToolButtonStyle value) {
    if (value == FStyle) return;
    FStyle = value;
    // A separator keeps its own width in the bar; a button's default one would leave a gap a
    // button wide, and a bar of several would run out of room for its last buttons.
    if ((value == TToolButtonStyle::tbsSeparator || value == TToolButtonStyle::tbsDivider) &&
        !ComponentState().Contains(TComponentStateItem::csLoading))
        SetWidth(8);
    if (TToolBar* bar = ToolBar()) bar->ButtonsChanged();
    Invalidate();
}

void TToolButton::SetImageIndex(Integer value) {
    if (value == FImageIndex) return;
    FImageIndex = value;
    Invalidate();
}

void TToolButton::SetDown(bool value) {
    if (value == FDown) return;
    FDown = value;
    // Only pressing a grouped button down releases the others; raising one leaves the group as it
    // is.
    if (value && FGrouped) UpdateGroup();
    Invalidate();
}

void TToolButton::UpdateGroup() {
    // The adjacent grouped check buttons on both sides go up.
    TToolBar* bar = ToolBar();
    if (!bar) return;
    const Integer index = Index();
    // Each walk stops at the first button that is not a grouped check button, so only the unbroken
    // run next to this one is released. With index 2 of five, step -1 visits 1 and 0, and step 1
    // visits 3 and 4.
    auto release = [&](Integer step) {
        for (Integer i = index + step; i >= 0 && i < bar->ButtonCount(); i += step) {
            TToolButton* b = bar->Buttons(i);
            if (!b->FGrouped || b->FStyle != TToolButtonStyle::tbsCheck) break;
            if (b->FDown) {
                b->FDown = false;
                b->Invalidate();
            }
        }
    };
    release(-1);
    release(1);
}

void TToolButton::SetIndeterminate(bool value) {
    if (value == FIndeterminate) return;
    FIndeterminate = value;
    Invalidate();
}

void TToolButton::SetMarked(bool value) {
    if (value == FMarked) return;
    FMarked = value;
    Invalidate();
}

void TToolButton::SetWrap(bool value) {
    if (value == FWrap) return;
    FWrap = value;
    if (TToolBar* bar = ToolBar()) bar->ButtonsChanged();
}

void TToolButton::SetDropdownMenu(TPopupMenu* menu) {
    if (menu == FDropdownMenu) return;
    // The free notification moves to the new menu, so Notification can clear the pointer when that
    // menu is freed.
    if (FDropdownMenu) FDropdownMenu->RemoveFreeNotification(this);
    FDropdownMenu = menu;
    if (menu) menu->FreeNotification(this);
}

void TToolButton::SetMenuItem(TMenuItem* item) {
    if (item == FMenuItem) return;
    if (FMenuItem) FMenuItem->RemoveFreeNotification(this);
    FMenuItem = item;
    if (item) item->FreeNotification(this);
}

void TToolButton::Notification(TComponent* component, TOperation operation) {
    TGraphicControl::Notification(component, operation);
    // Only removals matter: a freed menu or menu item must not be shown by CheckMenuDropdown.
    if (operation != TOperation::opRemove) return;
    if (component == FDropdownMenu) FDropdownMenu = nullptr;
    if (component == FMenuItem) FMenuItem = nullptr;
}

TBasicAction* TToolButton::Action() const {
    return FActionLink ? FActionLink->Action() : nullptr;
}

void TToolButton::SetAction(TBasicAction* action) {
    // The link is made once and lives as long as the button. Its callbacks pass the action's
    // properties to the setters, with Checked shown as Down.
    if (!FActionLink) {
        FActionLink = std::make_unique<TActionClientLink>(this);
        FActionLink->SetCaption = [this](const String& s) { SetCaption(s); };
        FActionLink->SetChecked = [this](bool v) { SetDown(v); };
        FActionLink->SetEnabled = [this](bool v) { SetEnabled(v); };
        FActionLink->SetVisible = [this](bool v) { SetVisible(v); };
        FActionLink->SetImageIndex = [this](Integer v) { SetImageIndex(v); };
        FActionLink->SetHint = [this](const String& s) { SetHint(s); };
    }
    FActionLink->SetAction(action);
}

bool TToolButton::CheckMenuDropdown() {
    // FInDropDown keeps a second drop-down from opening while one is showing, whether it comes
    // from the mouse or from the Down arrow.
    if (FInDropDown) return false;
    // The menu opens at the button's bottom-left corner, in screen coordinates.
    TPoint at = ClientToScreen(TPoint(0, Height()));
    FInDropDown = true;
    FPressed = true;
    Invalidate();
    // The token expires if the button is destroyed while its menu is up. After that no field of
    // the button may be touched.
    auto life = LifeToken();
    bool shown = false;
    try {
        if (FDropdownMenu) {
            FDropdownMenu->SetPopupComponent(this);
            FDropdownMenu->Popup(at.X, at.Y);
            shown = true;
        } else if (FMenuItem) {
            PopupMenuItems(FMenuItem,
                           FMenuItem->GetParentMenu() ? FMenuItem->GetParentMenu()->Images() : nullptr, at);
            shown = true;
        }
    } catch (...) {
        // When the menu raises, the pressed look is cleared as long as the button still exists,
        // and the exception goes on.
        if (!life.expired()) {
            FInDropDown = false;
            FPressed = false;
            Invalidate();
        }
        throw;
    }
    // The result tells whether a menu was shown: false when the button has neither a drop-down
    // menu nor a menu item.
    if (life.expired()) return shown;
    FInDropDown = false;
    FPressed = false;
    Invalidate();
    return shown;
}

void TToolButton::Click() {
    if (FStyle == TToolButtonStyle::tbsCheck) {
        // A grouped check button that is down stays down unless AllowAllUp is set, so that one of
        // its group is always down. Every other check button toggles.
        if (!(FDown && FGrouped && !FAllowAllUp)) SetDown(!FDown);
    }
    // With an action, running it takes the place of the base class's click.
    if (FActionLink && FActionLink->Action()) {
        FActionLink->Execute();
        return;
    }
    TGraphicControl::Click();
}

void TToolButton::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TGraphicControl::MouseDown(button, shift, x, y);
    // Only a left press on an enabled button that is not a separator or divider presses it.
    if (button != mbLeft || !Enabled() || FStyle == TToolButtonStyle::tbsSeparator ||
        FStyle == TToolButtonStyle::tbsDivider)
        return;
    // The arrow of a drop-down button, or all of it when it has nothing else to do.
    if (FStyle == TToolButtonStyle::tbsDropDown &&
        (x >= Width() - DropDownWidth() || (!OnClick && !(FActionLink && FActionLink->Action())))) {
        CheckMenuDropdown();
        return;
    }
    FPressed = true;
    Invalidate();
}

void TToolButton::MouseMove(TShiftState shift, Integer x, Integer y) {
    // Leaving the button while pressed keeps FPressed set; MouseUp checks the release point
    // instead.
    TGraphicControl::MouseMove(shift, x, y);
}

void TToolButton::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TGraphicControl::MouseUp(button, shift, x, y);
    // A release that ends a drop-down does not click.
    if (button != mbLeft || !FPressed || FInDropDown) return;
    FPressed = false;
    Invalidate();
    if (ClientRect().Contains(TPoint(x, y))) Click();
}

void TToolButton::Paint() {
    TCanvas& canvas = *Canvas();
    TToolBar* bar = ToolBar();
    TRect r = ClientRect();
    // Separators and dividers draw only on a flat bar: a shadow line and a highlight line side by
    // side near the middle. A width of 8 puts them at x 3 and 4.
    if (FStyle == TToolButtonStyle::tbsSeparator || FStyle == TToolButtonStyle::tbsDivider) {
        if (bar && bar->Flat()) {
            const Integer x = r.Width() / 2 - 1;
            canvas.Pen()->SetColor(clBtnShadow);
            canvas.MoveTo(x, 2);
            canvas.LineTo(x, r.Bottom - 2);
            canvas.Pen()->SetColor(clBtnHighlight);
            canvas.MoveTo(x + 1, 2);
            canvas.LineTo(x + 1, r.Bottom - 2);
        }
        return;
    }
    const bool flat = bar && bar->Flat();
    const bool down = FPressed || FDown;
    // StyleToolButton tells whether a platform style drew the face. Hot is set for any button on a
    // bar that is not flat, so those always look raised.
    const bool styled = StyleToolButton(canvas, r,
                                        TStylePartState{.Enabled = Enabled(),
                                                        .Pressed = FPressed,
                                                        .Hot = (FMouseInControl && Enabled()) || !flat,
                                                        .Checked = FDown});
    // Without a style, a checked button that is not being pressed gets a highlight fill inside its
    // one-pixel border.
    if (!styled && FDown && !FPressed) {
        canvas.Brush()->SetColor(clBtnHighlight);
        canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
        TRect inner = r;
        InflateRect(inner, -1, -1);
        canvas.FillRect(inner);
    }
    // The frame is sunken when down and raised when the bar is not flat or the mouse is over an
    // enabled button. Otherwise only the rectangle is narrowed.
    if (styled)
        InflateRect(r, -1, -1);
    else if (down)
        Frame3D(canvas, r, clBtnShadow, clBtnHighlight, 1);
    else if (!flat || (FMouseInControl && Enabled()))
        Frame3D(canvas, r, clBtnHighlight, clBtnShadow, 1);
    else
        InflateRect(r, -1, -1);
    r = ClientRect();
    // Image and caption go in the part left of the drop-down arrow.
    r.Right -= DropDownWidth();
    if (FStyle == TToolButtonStyle::tbsDropDown) {
        TRect arrow(r.Right, 0, Width(), Height());
        // The line between face and arrow is drawn on a bar that is not flat, or on a flat one
        // under the mouse.
        if (!flat || FMouseInControl) {
            canvas.Pen()->SetColor(clBtnShadow);
            canvas.MoveTo(r.Right, 2);
            canvas.LineTo(r.Right, Height() - 2);
        }
        DrawArrow(canvas, arrow, TArrow::Down, Enabled());
    }
    // A one-pixel shift of image and caption gives the pressed look.
    const TPoint offset = down ? TPoint(1, 1) : TPoint(0, 0);
    TCustomImageList* images = bar ? bar->Images() : nullptr;
    if (bar && FMouseInControl && Enabled() && bar->HotImages()) images = bar->HotImages();
    // DisabledImages is checked last, so a disabled button uses it ahead of Images and HotImages.
    if (bar && !Enabled() && bar->DisabledImages()) images = bar->DisabledImages();
    const bool captions = bar && bar->ShowCaptions();
    Integer textTop = r.Top;
    // An image index outside the list draws no image, and the caption stays in the same place.
    if (images && FImageIndex >= 0 && FImageIndex < images->Count()) {
        Integer ix, iy;
        // In list mode the image sits at the left, centred up and down. With captions it sits 3
        // pixels from the top and the text starts below it. Otherwise it is centred. For example,
        // a 16-pixel image in a 22-pixel face is drawn 3 pixels down.
        if (captions && bar->List()) {
            ix = r.Left + 3;
            iy = r.Top + (r.Height() - images->Height()) / 2;
        } else if (captions) {
            ix = r.Left + (r.Width() - images->Width()) / 2;
            iy = r.Top + 3;
            textTop = iy + images->Height();
        } else {
            ix = r.Left + (r.Width() - images->Width()) / 2;
            iy = r.Top + (r.Height() - images->Height()) / 2;
        }
        // The image is drawn as enabled when the button is enabled, and also when the image comes
        // from DisabledImages, which holds disabled images already.
        images->Draw(&canvas, ix + offset.X, iy + offset.Y, FImageIndex,
                     Enabled() || (bar && images == bar->DisabledImages()));
    }
    if (captions && !Caption().empty()) {
        canvas.SetFont(Font());
        TRect text(r.Left + offset.X, textTop + offset.Y, r.Right + offset.X, r.Bottom + offset.Y);
        // The 6-pixel gap matches the width AlignControls adds for the image in list mode.
        if (bar->List() && images) text.Left += images->Width() + 6;
        DrawControlText(canvas, Caption(), text,
                        (bar->List() ? DT_LEFT : DT_CENTER) | DT_VCENTER | DT_SINGLELINE, Enabled());
    }
    // The focus mark uses the style's focus rectangle when there is one, and the classic dotted
    // one otherwise.
    if (bar && bar->FocusedButton() == this) {
        TRect mark = ClientRect();
        InflateRect(mark, -2, -2);
        if (!StyleFocusRect(canvas, mark)) {
            canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
            canvas.Brush()->SetColor(bar->Color());
            canvas.Font()->SetColor(clWindowText);
            canvas.DrawFocusRect(mark);
        }
    }
}

// ---------------------------------------------------------------- TToolBar
TToolBar::TToolBar(TComponent* owner) : TCustomControl(owner) {
    // The bar accepts child controls and lays them out itself in AlignControls.
    SetControlStyle(ControlStyle() + csAcceptsControls + csDoubleClicks);
    SetAlign(alTop);
    SetBounds(0, 0, 150, 29);
    SetColor(clBtnFace);
    SetParentColor(false);
    SetMessageHandler(CM_CONTROLCHANGE, [this](TMessage& m) {
        // The base class removes the children after this class is gone: nothing to keep then.
        if (ComponentState().Contains(TComponentStateItem::csDestroying)) return;
        // WParam carries the control; LParam 0 means it is leaving the bar, anything else that it
        // is joining. A control that joins is placed by its current position, after any control
        // already at that spot.
        auto* c = reinterpret_cast<TControl*>(m.WParam);
        if (m.LParam == 0)
            RemoveFromOrder(c);
        else
            PlaceInOrder(c, c->Left(), c->Top(), false);
        ButtonsChanged();
    });
    SetMessageHandler(WM_GETDLGCODE, [this](TMessage& m) {
        // The bar always takes the arrow keys, and takes Tab only while Tab has a button to move
        // to inside it.
        m.Result = DLGC_WANTARROWS;
        if (TabMovesInside(GetKeyShiftState())) m.Result |= DLGC_WANTTAB;
    });
    // Enter clicks the marked button, not the window's default one.
    SetMessageHandler(CM_WANTSPECIALKEY, [this](TMessage& m) {
        m.Result = m.WParam == VK_RETURN && FocusedButton() != nullptr ? 1 : 0;
    });
    // The focus comes to the first button, or to the last one with Shift+Tab; back from a window
    // that a button opened, to that button.
    auto setFocus = SetMessageHandler(WM_SETFOCUS, nullptr);
    SetMessageHandler(WM_SETFOCUS, [this, setFocus](TMessage& m) {
        if (setFocus) setFocus(m);
        const std::vector<TToolButton*> buttons = KeyButtons();
        // A key button that is still usable is kept. Otherwise the first one is chosen, or the
        // last one with Shift, or none when there are none.
        if (std::find(buttons.begin(), buttons.end(), FKeyButton) == buttons.end())
            FKeyButton = buttons.empty()                        ? nullptr
                         : GetKeyShiftState().Contains(ssShift) ? buttons.back()
                                                                : buttons.front();
    });
    auto exit = SetMessageHandler(CM_EXIT, nullptr);
    SetMessageHandler(CM_EXIT, [this, exit](TMessage& m) {
        if (exit) exit(m);
        // With FKeyButton cleared, the next time focus arrives the handler above chooses the first
        // or last button again.
        FKeyButton = nullptr;
    });
    InvalidateOnFocusChange();
}

TToolBar::~TToolBar() {
    // Destroying comes first so that, when the base class later removes the children, the
    // CM_CONTROLCHANGE handler and each button's destructor see csDestroying and leave the lists
    // alone.
    Destroying();
    FButtons.clear();
    FOrder.clear();
}

void TToolBar::RemoveFromOrder(const TControl* control) {
    // The key button is cleared first, so no pointer to a removed control stays behind.
    if (control == FKeyButton) FKeyButton = nullptr;
    // By address alone: the control may be half destroyed already.
    FOrder.erase(std::remove(FOrder.begin(), FOrder.end(), control), FOrder.end());
    FButtons.erase(std::remove_if(FButtons.begin(), FButtons.end(),
                                  [control](const TToolButton* b) { return b == control; }),
                   FButtons.end());
}

void TToolBar::PlaceInOrder(TControl* control, Integer left, Integer top, bool moved) {
    RemoveFromOrder(control);
    // The button height is the row pitch, kept at least 1 so the division below cannot be by zero.
    const Integer pitch = std::max<Integer>(1, FButtonHeight);
    // A control's row is where its middle falls. With a pitch of 22, a control at Top 22 with
    // Height 22 gives (22 + 11) / 22 = 1.
    auto row = [pitch](Integer y, Integer height) { return (y + height / 2) / pitch; };
    const Integer r = row(top, control->Height());
    // A control joining at a place already taken goes after the one there; one moved there goes
    // before every control whose middle it passed.
    auto at = std::find_if(FOrder.begin(), FOrder.end(), [&](const TControl* o) {
        const Integer ro = row(o->Top(), o->Height());
        return ro > r || (ro == r && (moved ? o->Left() + o->Width() / 2 > left : o->Left() > left));
    });
    // The control goes before the first control on a later row, or on its own row past the point.
    // When no control qualifies it goes at the end.
    FOrder.insert(at, control);
    // FButtons is rebuilt from FOrder, so both lists keep the same order.
    FButtons.clear();
    for (TControl* c : FOrder)
        if (auto* b = dynamic_cast<TToolButton*>(c)) FButtons.push_back(b);
}

TToolButton* TToolBar::Buttons(Integer index) const {
    // Out-of-range indices raise EListError instead of reading past the list.
    if (index < 0 || index >= ButtonCount()) throw EListError("List index out of bounds (%d)", {index});
    return FButtons[static_cast<size_t>(index)];
}

void TToolBar::ButtonsChanged() {
    // Realign runs AlignControls again to apply the new layout.
    Realign();
    Invalidate();
}

void TToolBar::SetButtonWidth(Integer value) {
    // Zero and negative sizes are ignored.
    if (value == FButtonWidth || value <= 0) return;
    FButtonWidth = value;
    ButtonsChanged();
}

void TToolBar::SetButtonHeight(Integer value) {
    if (value == FButtonHeight || value <= 0) return;
    FButtonHeight = value;
    ButtonsChanged();
}

void TToolBar::SetFlat(bool value) {
    if (value == FFlat) return;
    FFlat = value;
    // Each button reads Flat when it paints, so each one is repainted.
    for (TToolButton* b : FButtons)
        b->Invalidate();
    Invalidate();
}

namespace {
void SetImageRef(TComponent* self, TCustomImageList*& field, TCustomImageList* images) {
    // The free notification moves from the old list to the new one, so Notification can clear the
    // field when that list is freed. The same list again does nothing.
    if (images == field) return;
    if (field) field->RemoveFreeNotification(self);
    field = images;
    if (images) images->FreeNotification(self);
}
} // namespace

void TToolBar::SetImages(TCustomImageList* images) {
    SetImageRef(this, FImages, images);
    // Images counts in the layout, since in list mode a caption's width includes the image. Hot
    // and disabled images only need a repaint.
    ButtonsChanged();
}

void TToolBar::SetHotImages(TCustomImageList* images) {
    SetImageRef(this, FHotImages, images);
    Invalidate();
}

void TToolBar::SetDisabledImages(TCustomImageList* images) {
    SetImageRef(this, FDisabledImages, images);
    Invalidate();
}

void TToolBar::Notification(TComponent* component, TOperation operation) {
    TCustomControl::Notification(component, operation);
    if (operation != TOperation::opRemove) return;
    if (component == FImages) FImages = nullptr;
    if (component == FHotImages) FHotImages = nullptr;
    if (component == FDisabledImages) FDisabledImages = nullptr;
}

void TToolBar::SetShowCaptions(bool value) {
    if (value == FShowCaptions) return;
    FShowCaptions = value;
    ButtonsChanged();
}

void TToolBar::SetList(bool value) {
    if (value == FList) return;
    FList = value;
    ButtonsChanged();
}

void TToolBar::SetWrapable(bool value) {
    if (value == FWrapable) return;
    FWrapable = value;
    ButtonsChanged();
}

void TToolBar::SetIndent(Integer value) {
    if (value == FIndent) return;
    FIndent = value;
    ButtonsChanged();
}

void TToolBar::SetTransparent(bool value) {
    if (value == FTransparent) return;
    FTransparent = value;
    Invalidate();
}

void TToolBar::AlignControls(TControl*, TRect& rect) {
    // Controls in the bar's order; buttons get the tool bar's button size, separators keep their
    // width, other controls their own size. Wrap when a row is full (or asked).
    FLayingOut = true;
    struct TDone {
        bool& Flag;
        ~TDone() { Flag = false; }
    } done{FLayingOut};
    std::vector<TControl*> controls;
    for (TControl* c : FOrder)
        if (c->Visible()) controls.push_back(c);
    // A control being taken in is laid out once before it has its place: at the end for now.
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        if (c->Visible() && std::find(FOrder.begin(), FOrder.end(), c) == FOrder.end()) controls.push_back(c);
    }
    // Each row starts at the indent.
    Integer x = rect.Left + FIndent, y = rect.Top;
    Integer rowHeight = FButtonHeight;
    for (TControl* c : controls) {
        auto* b = dynamic_cast<TToolButton*>(c);
        Integer w = c->Width(), h = c->Height();
        if (b) {
            const bool sep =
                b->Style() == TToolButtonStyle::tbsSeparator || b->Style() == TToolButtonStyle::tbsDivider;
            // A separator keeps its width unless that width is 0 or equal to the bar's button
            // width, and then gets 8. A button gets the bar's button width plus its drop-down
            // width.
            w = sep ? (b->Width() > 0 && b->Width() != FButtonWidth ? b->Width() : 8)
                    : FButtonWidth + b->DropDownWidth();
            if (!sep && FShowCaptions) {
                TCanvas& canvas = *Canvas();
                canvas.SetFont(Font());
                // For example, a caption 40 pixels wide gives 48. In list mode with 16-pixel
                // images that becomes 70, which beats a button width of 23; the drop-down width is
                // then added.
                const Integer tw = MeasureWidth(canvas, StripHotkey(b->Caption())) + 8;
                w = std::max(w, FList ? tw + (FImages ? FImages->Width() + 6 : 0) : tw) + b->DropDownWidth();
            }
            // Every button takes the bar's button height, whatever height it had.
            h = FButtonHeight;
        }
        // A wrap happens only past a row's first control, so a control wider than the bar still
        // gets a row of its own instead of an endless wrap.
        if (FWrapable && x > rect.Left + FIndent && x + w > rect.Right) {
            x = rect.Left + FIndent;
            y += rowHeight;
            rowHeight = FButtonHeight;
        }
        // Other controls are centred up and down in the button height. A control 14 high in a
        // height of 22 is moved down 4. Taller controls sit at the top.
        c->SetBounds(x, y + (b ? 0 : std::max<Integer>(0, (FButtonHeight - h) / 2)), w, h);
        // A control taller than the buttons makes its row taller, so the next row starts below it.
        rowHeight = std::max(rowHeight, h);
        x += w;
        // Wrap starts a new row after its button, even when the bar is not wrapable.
        if (b && b->Wrap()) {
            x = rect.Left + FIndent;
            y += rowHeight;
            rowHeight = FButtonHeight;
        }
    }
}

bool TToolBar::CanAutoSize(Integer& newWidth, Integer& newHeight) {
    Integer right = 0, bottom = 0;
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        if (!c->Visible()) continue;
        right = std::max(right, c->Left() + c->Width());
        bottom = std::max(bottom, c->Top() + c->Height());
    }
    // The width follows the controls only when the bar is not aligned to the top, bottom or client
    // area. The height always follows, is at least one button high, and has 2 pixels of margin.
    if (Align() == alNone || Align() == alLeft || Align() == alRight) newWidth = right + 2;
    newHeight = std::max(bottom, FButtonHeight) + 2;
    return true;
}

// ---------------------------------------------------------------- Keyboard
std::vector<TToolButton*> TToolBar::KeyButtons() const {
    std::vector<TToolButton*> list;
    // Keyboard focus goes only to visible, enabled buttons that are not separators or dividers, in
    // the bar's order.
    for (TToolButton* b : FButtons)
        if (b->Visible() && b->Enabled() && b->Style() != TToolButtonStyle::tbsSeparator &&
            b->Style() != TToolButtonStyle::tbsDivider)
            list.push_back(b);
    return list;
}

TToolButton* TToolBar::NextKeyButton(bool goForward) const {
    const std::vector<TToolButton*> buttons = KeyButtons();
    if (buttons.empty()) return nullptr;
    auto it = std::find(buttons.begin(), buttons.end(), FKeyButton);
    // With no key button yet, the first or last is given. At either end the result is null, with
    // no wrap-around.
    if (it == buttons.end()) return goForward ? buttons.front() : buttons.back();
    if (goForward) return ++it == buttons.end() ? nullptr : *it;
    return it == buttons.begin() ? nullptr : *--it;
}

void TToolBar::SetKeyButton(TToolButton* button) {
    // A null button, for example at the end of the row, leaves the key button as it is.
    if (button == nullptr || button == FKeyButton) return;
    // Both the old and the new key button are repainted, so the focus mark moves.
    if (FKeyButton) FKeyButton->Invalidate();
    FKeyButton = button;
    button->Invalidate();
}

bool TToolBar::TabMovesInside(TShiftState shift) const {
    // Tab stays in the bar only when it can stop on the bar and there are at least two buttons,
    // with no Ctrl or Alt held.
    if (!TabStop() || shift.Contains(ssCtrl) || shift.Contains(ssAlt) || KeyButtons().size() < 2)
        return false;
    if (NextKeyButton(!shift.Contains(ssShift)) != nullptr) return true;
    // With no other control to go to, Tab goes round the buttons.
    TWinControl* root = GetParentRootWindow(this);
    // The bar counts as the only stop when FindNextControl comes back to the bar itself.
    return root != nullptr &&
           root->FindNextControl(const_cast<TToolBar*>(this), !shift.Contains(ssShift), true, false) == this;
}

void TToolBar::KeyDown(Word& key, TShiftState shift) {
    TCustomControl::KeyDown(key, shift);
    // A key already handled by the base class (0) or held with Alt or Ctrl is left alone.
    if (key == 0 || !TabStop() || shift.Contains(ssAlt) || shift.Contains(ssCtrl)) return;
    const std::vector<TToolButton*> buttons = KeyButtons();
    if (buttons.empty()) return;
    switch (key) {
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
        // Left and Up go back and Right goes forward; at either end the key button stays put.
        SetKeyButton(NextKeyButton(key == VK_RIGHT));
        break;
    case VK_DOWN:
        // The arrow of a drop-down button opens its menu, as on the desktop's tool bars.
        if (FKeyButton && FKeyButton->Style() == TToolButtonStyle::tbsDropDown) {
            key = 0;
            FKeyButton->CheckMenuDropdown();
            return;
        }
        SetKeyButton(NextKeyButton(true));
        break;
    case VK_HOME:
        SetKeyButton(buttons.front());
        break;
    case VK_END:
        SetKeyButton(buttons.back());
        break;
    case VK_TAB: {
        TToolButton* next = NextKeyButton(!shift.Contains(ssShift));
        // Tab at either end goes round to the other end, which TabMovesInside allows only when
        // there is no other control.
        if (next == nullptr) next = shift.Contains(ssShift) ? buttons.back() : buttons.front();
        SetKeyButton(next);
        break;
    }
    case VK_SPACE:
        // Space clicks on its release, as it does a push button, so that holding it clicks once.
        FSpaceDown = true;
        break;
    case VK_RETURN:
        key = 0;
        // The key is taken even when there is no key button, so Enter does not reach the window's
        // default button.
        if (FKeyButton) FKeyButton->Click();
        return;
    default:
        // Keys not handled here are left for other controls; the handled ones are cleared below.
        return;
    }
    key = 0;
}

void TToolBar::KeyUp(Word& key, TShiftState shift) {
    TCustomControl::KeyUp(key, shift);
    // Only a release of a Space pressed in this bar clicks; any other key-up is left alone.
    if (key != VK_SPACE || !FSpaceDown) return;
    FSpaceDown = false;
    key = 0;
    if (TToolButton* b = FocusedButton()) b->Click();
}

void TToolBar::Paint() {
    // A transparent bar paints no background of its own.
    if (FTransparent) return;
    TCanvas& canvas = *Canvas();
    canvas.Brush()->SetColor(Color());
    canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
    canvas.FillRect(ClientRect());
}

} // namespace plat
