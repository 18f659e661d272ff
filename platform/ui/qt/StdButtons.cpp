// Push buttons, check boxes, radio buttons and group boxes.

#include "platform/ui/qt/Buttons.h"
#include "platform/ui/qt/StdCtrls.h"
#include "platform/ui/qt/StdCtrlsPrivate.h"

namespace plat {

using namespace detail;

namespace {
// A check box or radio button in a styled group box shows the box's face behind it: the style
// fills the frame, and a plain fill would cut a band out of it.
void PaintButtonBackground(TControl& control, TCanvas& canvas, const TRect& r) {
    // Only a styled check box or radio button whose direct parent is a group box, and which takes
    // its parent's colour, gets the box's face behind it. Any other case falls through to a solid
    // fill in the control's own colour.
    auto* group = dynamic_cast<TCustomGroupBox*>(control.Parent());
    if (group && control.ParentColor() && StylePainter(canvas)) {
        const int saved = canvas.SaveClip();
        canvas.IntersectClipRect(r);
        // The origin is shifted by the control's position so that PaintFace, which draws in the
        // box's own coordinates, lines up under the child. For example, a child at (10, 30) makes
        // the box's point (10, 30) land on the child's (0, 0).
        canvas.MoveOrigin(-control.Left(), -control.Top());
        group->PaintFace(canvas);
        canvas.RestoreClip(saved);
        return;
    }
    canvas.Brush()->SetColor(control.Color());
    canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
    canvas.FillRect(r);
}

// Only ASCII lower case is folded to upper case, because GetHotkey returns an upper-cased ASCII
// key.
bool MatchesHotkey(const String& caption, WPARAM ch) {
    char c = static_cast<char>(ch);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const char key = GetHotkey(caption);
    // GetHotkey gives 0 when the caption has no accelerator, so the key != 0 test stops a zero
    // character from matching such a caption.
    return key != 0 && key == c;
}
} // namespace

// ---------------------------------------------------------------- TButtonControl
TButtonControl::TButtonControl(TComponent* owner) : TCustomControl(owner) {
    // The control hosts no children. Each press is handled as its own click rather than as a
    // double-click, and the caption is kept as the text.
    SetControlStyle(ControlStyle() - csAcceptsControls - csDoubleClicks + csSetCaption);
    SetTabStop(true);
    // A caption change only needs a repaint here. Controls that lay out from the caption add their
    // own handling.
    SetMessageHandler(CM_TEXTCHANGED, [this](TMessage&) { Invalidate(); });
    InvalidateOnFocusChange();
}

void TButtonControl::SetWordWrap(bool value) {
    if (value == FWordWrap) return;
    FWordWrap = value;
    Invalidate();
}

// Nothing is drawn without focus. The style gets the first chance, and the plain focus rectangle
// is the fallback when it declines.
void TButtonControl::DrawFocus(TRect r) {
    if (!Focused()) return;
    if (StyleFocusRect(*Canvas(), r)) return;
    Canvas()->Brush()->SetStyle(TBrushStyle::bsSolid);
    Canvas()->Brush()->SetColor(Color());
    Canvas()->Font()->SetColor(clWindowText);
    Canvas()->DrawFocusRect(r);
}

// ---------------------------------------------------------------- TButton
bool IsPushButton(TWinControl* control) {
    // Both push-button kinds count, so a focused speed button also keeps Enter away from the
    // default button.
    return dynamic_cast<TButton*>(control) != nullptr || dynamic_cast<TFocusSpeedButton*>(control) != nullptr;
}

TButton::TButton(TComponent* owner) : TButtonControl(owner) {
    SetBounds(0, 0, 75, 25);
    SetColor(clBtnFace);
    SetParentColor(false);
    SetMessageHandler(WM_GETDLGCODE, [this](TMessage& m) {
        // The dialog code tells the dialog manager whether this button is currently the default
        // one.
        m.Result = DLGC_BUTTON | (FDefault ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    });
    SetMessageHandler(CM_DIALOGKEY, [this](TMessage& m) {
        const Word key = static_cast<Word>(m.WParam);
        // Only Shift, Ctrl and Alt are kept, so other state bits cannot block Enter or Escape. Any
        // of those three held down stops the press.
        const TShiftState shift = GetKeyShiftState() * TShiftState{ssShift, ssCtrl, ssAlt};
        // Enter goes to the focused button, or to the default one while no other button has it.
        TWinControl* focused = TWinControl::FocusedControl();
        // Suppose an edit box has focus and this button is the default: then active is true. If
        // another push button has focus, that button takes Enter and this one does not.
        const bool active = focused == this || (FDefault && !IsPushButton(focused));
        // Escape needs Cancel but not focus. Setting Result to 1 marks the key as consumed, so the
        // dialog handling stops there.
        if (((key == VK_RETURN && active) || (key == VK_ESCAPE && FCancel)) && shift.Empty() && CanFocus()) {
            Click();
            m.Result = 1;
        }
    });
    SetMessageHandler(CM_DIALOGCHAR, [this](TMessage& m) {
        // An accelerator press clicks the button without moving the focus to it.
        if (MatchesHotkey(Caption(), m.WParam) && CanFocus()) {
            Click();
            m.Result = 1;
        }
    });
}

void TButton::SetDefault(bool value) {
    if (value == FDefault) return;
    FDefault = value;
    Invalidate();
}

void TButton::Click() {
    // The modal result reaches the form before the base Click runs OnClick, so a handler can still
    // change it. A button with no parent form just clicks.
    if (TCustomForm* form = GetParentForm(this)) form->SetModalResult(FModalResult);
    TButtonControl::Click();
}

void TButton::KeyDown(Word& key, TShiftState shift) {
    TButtonControl::KeyDown(key, shift);
    // FSpaceDown makes key-repeat of Space a no-op. The click waits for the release (KeyUp), as
    // with the mouse.
    if (key == VK_SPACE && !FSpaceDown) {
        FSpaceDown = true;
        FPressed = true;
        Invalidate();
    }
}

void TButton::KeyUp(Word& key, TShiftState shift) {
    TButtonControl::KeyUp(key, shift);
    if (key == VK_SPACE && FSpaceDown) {
        FSpaceDown = false;
        FPressed = false;
        Invalidate();
        // The repaint to the released look is requested before Click, so the button is not shown
        // pressed while OnClick runs.
        Click();
    }
}

void TButton::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    if (button == mbLeft) {
        // A left press focuses the button first, so the pressed look is drawn together with the
        // focus.
        if (!Focused()) FocusIfPossible(this);
        FPressed = true;
        Invalidate();
    }
    TButtonControl::MouseDown(button, shift, x, y);
}

void TButton::MouseMove(TShiftState shift, Integer x, Integer y) {
    // The pressed look is tracked only while the left button is held after a press on this
    // control. Dragging outside shows the button released, and dragging back in shows it pressed
    // again.
    if (shift.Contains(ssLeft) && ControlState().Contains(csLButtonDown)) {
        const bool inside = ClientRect().Contains(TPoint(x, y));
        if (inside != FPressed) {
            FPressed = inside;
            Invalidate();
        }
    }
    TButtonControl::MouseMove(shift, x, y);
}

void TButton::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    // Only the visual state is reset here; the base MouseUp runs after it.
    if (button == mbLeft && FPressed) {
        FPressed = false;
        Invalidate();
    }
    TButtonControl::MouseUp(button, shift, x, y);
}

void TButton::DrawButtonFrame(TRect& r) {
    TWinControl* focused = TWinControl::FocusedControl();
    // The default outline follows the same rule as Enter in the CM_DIALOGKEY handler. A disabled
    // button never shows it.
    const bool isDefault = focused == this || (FDefault && !IsPushButton(focused));
    DrawStyledButton(*Canvas(), r,
                     TStylePartState{.Enabled = Enabled(),
                                     .Focused = Focused(),
                                     .Pressed = FPressed,
                                     .Default = isDefault && Enabled()});
}

void TButton::DrawCaption(TRect r) {
    TCanvas& canvas = *Canvas();
    canvas.SetFont(Font());
    // Word wrap and single line are mutually exclusive. DrawText's vertical centring only works
    // for single lines, so wrapped text is centred by hand below.
    Cardinal flags = DT_CENTER | DT_VCENTER | (WordWrap() ? DT_WORDBREAK : DT_SINGLELINE);
    if (WordWrap()) {
        TRect calc = r;
        canvas.DrawText(Caption(), calc, flags | DT_CALCRECT);
        // With a 25-pixel face and a 13-pixel wrapped block, the text moves down (25 - 13) / 2 = 6
        // pixels.
        OffsetRect(r, 0, (r.Height() - calc.Height()) / 2);
    }
    DrawControlText(canvas, Caption(), r, flags, Enabled());
}

void TButton::Paint() {
    TRect r = ClientRect();
    DrawButtonFrame(r);
    TRect caption = r;
    // A pressed button's caption shifts one pixel right and down.
    if (FPressed) OffsetRect(caption, 1, 1);
    DrawCaption(caption);
    // The focus rectangle sits 2 pixels inside the frame.
    InflateRect(r, -2, -2);
    DrawFocus(r);
}

// ---------------------------------------------------------------- TCustomCheckBox
TCustomCheckBox::TCustomCheckBox(TComponent* owner) : TButtonControl(owner) {
    // The press is handled here, so that a click toggles before OnClick runs.
    SetControlStyle(ControlStyle() - csClickEvents);
    // The default size is 97 by 17 pixels.
    SetBounds(0, 0, 97, 17);
    SetMessageHandler(WM_GETDLGCODE, [](TMessage& m) { m.Result = DLGC_BUTTON; });
    SetMessageHandler(CM_DIALOGCHAR, [this](TMessage& m) {
        if (MatchesHotkey(Caption(), m.WParam) && CanFocus()) {
            SetFocus();
            // SetFocus can fail to move the focus here, and the box toggles only when the focus
            // actually arrived.
            if (Focused()) Toggle();
            m.Result = 1;
        }
    });
}

void TCustomCheckBox::SetAlignment(TAlignment value) {
    if (value == FAlignment) return;
    FAlignment = value;
    Invalidate();
}

void TCustomCheckBox::SetState(TCheckBoxState value) {
    // Setting the current state again is ignored, so no OnClick follows.
    if (value == FState) return;
    FState = value;
    Invalidate();
    // Changes made in code also click unless FClicksDisabled is set.
    if (!FClicksDisabled) Click();
}

void TCustomCheckBox::Toggle() {
    // With AllowGrayed the cycle is unchecked, grayed, checked, unchecked. Without it, the box
    // alternates between unchecked and checked.
    switch (FState) {
    case TCheckBoxState::cbUnchecked:
        SetState(FAllowGrayed ? TCheckBoxState::cbGrayed : TCheckBoxState::cbChecked);
        break;
    case TCheckBoxState::cbChecked:
        SetState(TCheckBoxState::cbUnchecked);
        break;
    case TCheckBoxState::cbGrayed:
        SetState(TCheckBoxState::cbChecked);
        break;
    }
}

void TCustomCheckBox::Click() {
    TButtonControl::Click();
}

void TCustomCheckBox::KeyPress(WideChar& key) {
    TButtonControl::KeyPress(key);
    // Space toggles the box, and clearing key keeps it from being handled further.
    if (key == ' ') {
        Toggle();
        key = 0;
    }
}

void TCustomCheckBox::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    // The hit test is made before the base handler runs, and only a release inside the client area
    // toggles. Toggle runs after the base MouseUp.
    const bool click = button == mbLeft && ClientRect().Contains(TPoint(x, y));
    if (button == mbLeft && !Focused()) FocusIfPossible(this);
    TButtonControl::MouseUp(button, shift, x, y);
    if (click) Toggle();
}

void TCustomCheckBox::Paint() {
    TCanvas& canvas = *Canvas();
    TRect r = ClientRect();
    PaintButtonBackground(*this, canvas, r);
    // taRightJustify puts the text to the right, so the box goes at the left edge; otherwise the
    // box goes at the right.
    const bool boxLeft = FAlignment == TAlignment::taRightJustify;
    const Integer size = StyleIndicatorSize(TIndicator::Check);
    // For a 17-pixel-high control and a 13-pixel box, the box top is (17 - 13) / 2 = 2.
    const Integer boxTop = (r.Height() - size) / 2;
    const TRect box = boxLeft ? Bounds(0, boxTop, size, size) : Bounds(r.Right - size, boxTop, size, size);
    DrawCheckBoxFrame(canvas, box, FState, Enabled());
    // The text starts 4 pixels past the box; with a 13-pixel box that is x = 17.
    const Integer gap = size + 4;
    TRect text = boxLeft ? TRect(gap, 0, r.Right, r.Bottom) : TRect(0, 0, r.Right - gap, r.Bottom);
    canvas.SetFont(Font());
    DrawControlText(canvas, Caption(), text, DT_SINGLELINE | DT_VCENTER | DT_LEFT, Enabled());
    if (Focused()) {
        TRect calc = text;
        canvas.DrawText(Caption(), calc, DT_SINGLELINE | DT_CALCRECT);
        const Integer h = calc.Height();
        // The focus rectangle hugs the measured caption with a 1-pixel margin. With r 17 high and
        // h 13, it spans y from 1 to 16.
        TRect focus(text.Left - 1, (r.Height() - h) / 2 - 1, text.Left + calc.Width() + 1,
                    (r.Height() + h) / 2 + 1);
        DrawFocus(focus);
    }
}

// ---------------------------------------------------------------- TRadioButton
TRadioButton::TRadioButton(TComponent* owner) : TButtonControl(owner) {
    // The click comes from SetChecked rather than from the mouse, so it follows the state change.
    SetControlStyle(ControlStyle() - csClickEvents);
    SetBounds(0, 0, 113, 17);
    SetMessageHandler(WM_GETDLGCODE, [](TMessage& m) { m.Result = DLGC_BUTTON | DLGC_RADIOBUTTON; });
    SetMessageHandler(CM_DIALOGCHAR, [this](TMessage& m) {
        if (MatchesHotkey(Caption(), m.WParam) && CanFocus()) {
            SetFocus();
            // Unlike the check box, the accelerator checks the button even if the focus did not
            // arrive.
            SetChecked(true);
            m.Result = 1;
        }
    });
}

void TRadioButton::SetAlignment(TAlignment value) {
    if (value == FAlignment) return;
    FAlignment = value;
    Invalidate();
}

void TRadioButton::SetChecked(bool value) {
    if (value == FChecked) return;
    FChecked = value;
    // Only the checked button is a tab stop, so Tab enters a group at its checked button.
    SetTabStop(value);
    Invalidate();
    // Unchecking neither touches the siblings nor clicks.
    if (!value) return;
    // The others of the same parent go off.
    if (TWinControl* parent = Parent())
        for (int i = 0; i < parent->ControlCount(); ++i)
            if (auto* other = dynamic_cast<TRadioButton*>(parent->Controls(i)); other && other != this)
                other->SetChecked(false);
    // Each sibling's SetChecked(false) has returned before this Click, so OnClick sees the group
    // already settled.
    Click();
}

void TRadioButton::KeyPress(WideChar& key) {
    TButtonControl::KeyPress(key);
    if (key == ' ') {
        SetChecked(true);
        key = 0;
    }
}

void TRadioButton::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    const bool click = button == mbLeft && ClientRect().Contains(TPoint(x, y));
    if (button == mbLeft && !Focused()) FocusIfPossible(this);
    TButtonControl::MouseUp(button, shift, x, y);
    // A release on an already checked button changes nothing and so does not click.
    if (click) SetChecked(true);
}

void TRadioButton::Paint() {
    TCanvas& canvas = *Canvas();
    TRect r = ClientRect();
    PaintButtonBackground(*this, canvas, r);
    const bool boxLeft = FAlignment == TAlignment::taRightJustify;
    const Integer size = StyleIndicatorSize(TIndicator::Radio);
    const Integer top = (r.Height() - size) / 2;
    const TRect circle = boxLeft ? Bounds(0, top, size, size) : Bounds(r.Right - size, top, size, size);
    // StyleIndicator returns false when no style drew the circle. A plain circle is then drawn,
    // with a dot 3 pixels inside it when checked.
    if (!StyleIndicator(canvas, circle, TIndicator::Radio, FChecked, false,
                        TStylePartState{.Enabled = Enabled()})) {
        canvas.Pen()->SetColor(clBtnShadow);
        canvas.Pen()->SetStyle(TPenStyle::psSolid);
        canvas.Brush()->SetColor(Enabled() ? clWindow : clBtnFace);
        canvas.Ellipse(circle);
        if (FChecked) {
            TRect dot = circle;
            InflateRect(dot, -3, -3);
            canvas.Brush()->SetColor(Enabled() ? clWindowText : clBtnShadow);
            canvas.Pen()->SetColor(Enabled() ? clWindowText : clBtnShadow);
            canvas.Ellipse(dot);
        }
    }
    const Integer gap = size + 4;
    TRect text = boxLeft ? TRect(gap, 0, r.Right, r.Bottom) : TRect(0, 0, r.Right - gap, r.Bottom);
    canvas.SetFont(Font());
    DrawControlText(canvas, Caption(), text, DT_SINGLELINE | DT_VCENTER | DT_LEFT, Enabled());
    if (Focused()) {
        TRect calc = text;
        canvas.DrawText(Caption(), calc, DT_SINGLELINE | DT_CALCRECT);
        const Integer h = calc.Height();
        DrawFocus(TRect(text.Left - 1, (r.Height() - h) / 2 - 1, text.Left + calc.Width() + 1,
                        (r.Height() + h) / 2 + 1));
    }
}

// ---------------------------------------------------------------- TCustomGroupBox
TCustomGroupBox::TCustomGroupBox(TComponent* owner) : TCustomControl(owner) {
    // Unlike the buttons, the box holds child controls and takes double-clicks.
    SetControlStyle(ControlStyle() + csAcceptsControls + csSetCaption + csDoubleClicks + csReplicatable);
    SetBounds(0, 0, 185, 105);
    SetMessageHandler(CM_TEXTCHANGED, [this](TMessage&) {
        Invalidate();
        // Changing the text relays the children out as well as repainting.
        Realign();
    });
    // Setting the handler returns the one it replaces. That earlier font handler is kept and
    // chained so that its work still happens before the relayout.
    auto font = SetMessageHandler(CM_FONTCHANGED, nullptr);
    SetMessageHandler(CM_FONTCHANGED, [this, font](TMessage& m) {
        if (font) font(m);
        Realign();
    });
    SetMessageHandler(CM_DIALOGCHAR, [this](TMessage& m) {
        if (MatchesHotkey(Caption(), m.WParam) && CanFocus()) {
            // An accelerator hit passes the focus on with SelectNext rather than clicking the box.
            SelectNext(nullptr, true, true);
            m.Result = 1;
        }
    });
}

void TCustomGroupBox::AdjustClientRect(TRect& rect) const {
    TCustomControl::AdjustClientRect(rect);
    TCanvas& canvas = *Canvas();
    canvas.SetFont(Font());
    // The children's area starts below one text height of the box's font and is inset 2 pixels on
    // every side.
    rect.Top += MeasureHeight(canvas);
    InflateRect(rect, -2, -2);
}

void TCustomGroupBox::PaintFace(TCanvas& canvas) const {
    // The height is measured on the box's own canvas with its font, as the canvas passed in may
    // belong to a child.
    TCanvas& own = *Canvas();
    own.SetFont(Font());
    const Integer h = MeasureHeight(own);
    canvas.Brush()->SetColor(Color());
    canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
    canvas.FillRect(ClientRect());
    // The frame's top edge sits at half the text height less one, so it runs through the caption's
    // middle. For example, h = 14 puts it at y = 6.
    TRect frame(0, h / 2 - 1, Width(), Height());
    if (!StyleGroupFrame(canvas, frame, TStylePartState{.Enabled = Enabled()})) {
        // When no style frame is drawn, two one-pixel passes with swapped colours draw an etched
        // line.
        Frame3D(canvas, frame, clBtnShadow, clBtnHighlight, 1);
        Frame3D(canvas, frame, clBtnHighlight, clBtnShadow, 1);
    }
}

void TCustomGroupBox::Paint() {
    TCanvas& canvas = *Canvas();
    PaintFace(canvas);
    canvas.SetFont(Font());
    const Integer h = MeasureHeight(canvas);
    // Without a caption the frame stays unbroken.
    if (Caption().empty()) return;
    TRect r(8, 0, 8, h);
    // r starts at x = 8 with zero width, and DT_CALCRECT widens it to the caption's size. The fill
    // then cuts the frame line behind the text, one pixel wider than the caption.
    canvas.DrawText(Caption(), r, DT_SINGLELINE | DT_CALCRECT);
    r.Right += 1;
    canvas.Brush()->SetColor(Color());
    canvas.FillRect(r);
    DrawControlText(canvas, Caption(), r, DT_SINGLELINE | DT_LEFT, Enabled());
}

} // namespace plat
