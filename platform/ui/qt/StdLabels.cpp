// Labels and static text.

#include "platform/ui/qt/StdCtrls.h"
#include "platform/ui/qt/StdCtrlsPrivate.h"

namespace plat {

using namespace detail;

namespace {
// Maps a text alignment to the DT_ horizontal flag for DrawText. taLeftJustify, and any value not
// listed, falls to DT_LEFT.
Cardinal AlignmentFlags(TAlignment a) {
    switch (a) {
    case TAlignment::taRightJustify:
        return DT_RIGHT;
    case TAlignment::taCenter:
        return DT_CENTER;
    default:
        return DT_LEFT;
    }
}
} // namespace

// ---------------------------------------------------------------- TCustomLabel
TCustomLabel::TCustomLabel(TComponent* owner) : TGraphicControl(owner) {
    // The label starts with csOpaque set, so Transparent() is false until SetTransparent(true)
    // removes it.
    SetControlStyle(ControlStyle() + csOpaque + csReplicatable);
    SetBounds(0, 0, 65, 17);
    SetAutoSize(true);
    // A caption change repaints, then refits the bounds to the new text when AutoSize is on.
    SetMessageHandler(CM_TEXTCHANGED, [this](TMessage&) {
        Invalidate();
        AdjustSize();
    });
    // SetMessageHandler returns the handler it replaces. Registering nullptr here takes out the
    // inherited font handler, so the new handler can run it first and then refit.
    auto font = SetMessageHandler(CM_FONTCHANGED, nullptr);
    SetMessageHandler(CM_FONTCHANGED, [this, font](TMessage& m) {
        if (font) font(m);
        AdjustSize();
    });
    // An accelerator of the caption focuses the associated control.
    SetMessageHandler(CM_DIALOGCHAR, [this](TMessage& m) {
        // The accelerator does nothing without a target control, while the label is disabled, or
        // when '&' is not treated as a marker.
        if (!FFocusControl || !Enabled() || !FShowAccelChar) return;
        const char key = GetHotkey(Caption());
        char c = static_cast<char>(m.WParam);
        // Only ASCII lowercase is folded, so a typed 'a' and 'A' both compare as 'A'.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        // Setting m.Result to 1 reports the key as consumed. It is set only when focus actually
        // moves.
        if (key != 0 && key == c && FFocusControl->CanFocus()) {
            FFocusControl->SetFocus();
            m.Result = 1;
        }
    });
}

void TCustomLabel::SetAlignment(TAlignment value) {
    if (value == FAlignment) return;
    FAlignment = value;
    Invalidate();
}

// Layout only shifts the text vertically in Paint, so a repaint is enough and the size is left
// alone.
void TCustomLabel::SetLayout(TTextLayout value) {
    if (value == FLayout) return;
    FLayout = value;
    Invalidate();
}

// Wrapping changes the measured height, so the bounds are refit before the repaint.
void TCustomLabel::SetWordWrap(bool value) {
    if (value == FWordWrap) return;
    FWordWrap = value;
    AdjustSize();
    Invalidate();
}

// Transparency has no field of its own; it is the absence of csOpaque in the control style.
bool TCustomLabel::Transparent() const {
    return !ControlStyle().Contains(csOpaque);
}

void TCustomLabel::SetTransparent(bool value) {
    if (value == Transparent()) return;
    SetControlStyle(value ? ControlStyle() - csOpaque : ControlStyle() + csOpaque);
    Invalidate();
}

void TCustomLabel::SetShowAccelChar(bool value) {
    if (value == FShowAccelChar) return;
    FShowAccelChar = value;
    AdjustSize();
    Invalidate();
}

// The label registers for a free notification on the new control and drops the one on the old, so
// Notification can clear FFocusControl before the pointer dangles.
void TCustomLabel::SetFocusControl(TWinControl* control) {
    if (control == FFocusControl) return;
    if (FFocusControl) FFocusControl->RemoveFreeNotification(this);
    FFocusControl = control;
    if (control) control->FreeNotification(this);
}

void TCustomLabel::Notification(TComponent* component, TOperation operation) {
    TGraphicControl::Notification(component, operation);
    if (operation == TOperation::opRemove && component == FFocusControl) FFocusControl = nullptr;
}

void TCustomLabel::SetAutoSize(bool value) {
    TGraphicControl::SetAutoSize(value);
}

// The same routine both measures (with DT_CALCRECT in flags) and paints, so AdjustSize and Paint
// apply identical prefix and reading-order handling.
void TCustomLabel::DoDrawText(TRect& rect, Cardinal flags) {
    String text = GetLabelText();
    // When measuring, an empty caption, or a lone "&" that prefix handling would draw as nothing,
    // is measured as a space. This still yields a width and a line height.
    if ((flags & DT_CALCRECT) && (text.empty() || (FShowAccelChar && text == "&"))) text += ' ';
    if (!FShowAccelChar) flags |= DT_NOPREFIX;
    if (UseRightToLeftReading()) flags |= DT_RTLREADING;
    TCanvas& canvas = *Canvas();
    canvas.SetFont(Font());
    if (flags & DT_CALCRECT) {
        // Without a usable measuring canvas, the size comes from the stripped text's width and one
        // line's height. On this path word wrapping is not applied.
        if (!CanMeasure(canvas)) {
            rect.Right = rect.Left + MeasureWidth(canvas, StripHotkey(text));
            rect.Bottom = rect.Top + MeasureHeight(canvas);
            return;
        }
        canvas.DrawText(text, rect, flags);
        return;
    }
    DrawControlText(canvas, text, rect, flags, Enabled());
}

void TCustomLabel::Paint() {
    TCanvas& canvas = *Canvas();
    TRect r = ClientRect();
    // An opaque label fills its client area with Color. A transparent one leaves what lies
    // beneath.
    if (!Transparent()) {
        canvas.Brush()->SetColor(Color());
        canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
        canvas.FillRect(r);
    }
    canvas.Brush()->SetStyle(TBrushStyle::bsClear);
    const Cardinal flags = DT_EXPANDTABS | (FWordWrap ? DT_WORDBREAK : 0) | AlignmentFlags(FAlignment);
    // For tlCenter and tlBottom the text is measured first. For example, calc.Bottom 17 in a
    // 40-high label gives dy 23 for bottom and 23/2 = 11 for center.
    if (FLayout != TTextLayout::tlTop) {
        TRect calc = r;
        DoDrawText(calc, flags | DT_CALCRECT);
        const Integer dy =
            FLayout == TTextLayout::tlBottom ? Height() - calc.Bottom : (Height() - calc.Bottom) / 2;
        OffsetRect(r, 0, dy);
    }
    DoDrawText(r, flags);
}

void TCustomLabel::AdjustSize() {
    // No refit while loading or reading, or when AutoSize is off.
    if (ComponentState().Contains(TComponentStateItem::csLoading) ||
        ComponentState().Contains(TComponentStateItem::csReading) || !AutoSize())
        return;
    TRect r = ClientRect();
    // Measuring passes no alignment flags. Only width and height are used, and alignment is
    // applied below by moving Left.
    DoDrawText(r, DT_EXPANDTABS | DT_CALCRECT | (FWordWrap ? DT_WORDBREAK : 0));
    Integer x = Left();
    TAlignment a = FAlignment;
    // Under right-to-left alignment, left and right swap, so the edge kept fixed is the one the
    // text is visually anchored to.
    if (UseRightToLeftAlignment()) {
        if (a == TAlignment::taLeftJustify)
            a = TAlignment::taRightJustify;
        else if (a == TAlignment::taRightJustify)
            a = TAlignment::taLeftJustify;
    }
    // A right-justified label keeps its right edge. With Left 10, Width 100 and a measured width
    // 40, x becomes 70 and the right edge stays at 110.
    if (a == TAlignment::taRightJustify) x += Width() - r.Right;
    // r.Right and r.Bottom of the measured rectangle serve as the new width and height.
    SetBounds(x, Top(), r.Right, r.Bottom);
}

// ---------------------------------------------------------------- TCustomStaticText
TCustomStaticText::TCustomStaticText(TComponent* owner) : TCustomControl(owner) {
    // Static text takes no child controls.
    SetControlStyle(ControlStyle() - csAcceptsControls + csReplicatable + csSetCaption);
    SetBounds(0, 0, 65, 17);
    SetAutoSize(true);
    SetMessageHandler(CM_TEXTCHANGED, [this](TMessage&) {
        Invalidate();
        AdjustSize();
    });
    auto font = SetMessageHandler(CM_FONTCHANGED, nullptr);
    SetMessageHandler(CM_FONTCHANGED, [this, font](TMessage& m) {
        if (font) font(m);
        AdjustSize();
    });
}

void TCustomStaticText::SetAlignment(TAlignment value) {
    if (value == FAlignment) return;
    FAlignment = value;
    Invalidate();
}

// The border adds 0, 1 or 2 pixels on each side, so the size is refit.
void TCustomStaticText::SetBorderStyle(TStaticBorderStyle value) {
    if (value == FBorderStyle) return;
    FBorderStyle = value;
    AdjustSize();
    Invalidate();
}

void TCustomStaticText::SetShowAccelChar(bool value) {
    if (value == FShowAccelChar) return;
    FShowAccelChar = value;
    AdjustSize();
    Invalidate();
}

void TCustomStaticText::SetAutoSize(bool value) {
    TCustomControl::SetAutoSize(value);
}

void TCustomStaticText::AdjustSize() {
    // Unlike the label, only csLoading blocks the refit here.
    if (ComponentState().Contains(TComponentStateItem::csLoading) || !AutoSize()) return;
    TCanvas& canvas = *Canvas();
    canvas.SetFont(Font());
    // Shown accelerators are stripped before measuring, because the '&' markers are not drawn.
    const String text = FShowAccelChar ? StripHotkey(Caption()) : Caption();
    // An empty caption is measured as one space, so the box keeps a visible width.
    Integer w = MeasureWidth(canvas, text.empty() ? String(" ") : text);
    Integer h = MeasureHeight(canvas);
    // sbsSingle gives 1 and any other bordered style 2. For example, a 50x13 text with sbsSingle
    // becomes 52x15.
    const Integer border = FBorderStyle == TStaticBorderStyle::sbsNone
                               ? 0
                               : (FBorderStyle == TStaticBorderStyle::sbsSingle ? 1 : 2);
    SetBounds(Left(), Top(), w + 2 * border, h + 2 * border);
}

void TCustomStaticText::Paint() {
    TCanvas& canvas = *Canvas();
    TRect r = ClientRect();
    if (FBorderStyle == TStaticBorderStyle::sbsSingle)
        DrawFlatFrame(canvas, r, clWindowFrame);
    else if (FBorderStyle == TStaticBorderStyle::sbsSunken)
        Frame3D(canvas, r, clBtnShadow, clBtnHighlight, 1);
    // The background is always filled with Color; static text has no transparent mode.
    canvas.Brush()->SetColor(Color());
    canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
    canvas.FillRect(r);
    canvas.SetFont(Font());
    Cardinal flags = DT_EXPANDTABS | AlignmentFlags(FAlignment);
    if (!FShowAccelChar) flags |= DT_NOPREFIX;
    DrawControlText(canvas, Caption(), r, flags, Enabled());
}

} // namespace plat
