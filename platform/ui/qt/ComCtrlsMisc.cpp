// Up-down buttons, page scrollers and rich edits.

#include <algorithm>

#include "platform/ui/qt/ComCtrls.h"
#include "platform/ui/qt/StdCtrlsPrivate.h"

namespace plat {

using namespace detail;

// ---------------------------------------------------------------- TCustomUpDown
TCustomUpDown::TCustomUpDown(TComponent* owner) : TCustomControl(owner) {
    // Click events are removed from the style because StepBy raises OnClick itself and passes it
    // the button that was hit; mouse capture is added for the press and release handled below.
    SetControlStyle(ControlStyle() - csAcceptsControls - csClickEvents + csCaptureMouse);
    // Default size is 17 wide by 21 high, which Paint splits into two button halves.
    SetBounds(0, 0, 17, 21);
    SetColor(clBtnFace);
    SetParentColor(false);
}

// FMin may end up above FMax; SetPosition and Position treat the range as the span between the
// smaller and the larger bound, so the order of the two setters does not matter.
void TCustomUpDown::SetMin(Integer value) {
    FMin = value;
    // Moving the position through SetPosition also rewrites the associated control's text.
    if (FPosition < FMin) SetPosition(FMin);
    Invalidate();
}

void TCustomUpDown::SetMax(Integer value) {
    FMax = value;
    if (FPosition > FMax) SetPosition(FMax);
    Invalidate();
}

Integer TCustomUpDown::Position() const {
    // The associated control's text wins when it holds a number, as the control reads it back.
    if (FAssociate) {
        String text = FAssociate->Text();
        // Separators are stripped before parsing, so with a comma separator the text "1,250" reads
        // as 1250.
        if (FThousands)
            text = StringReplace(text, String(1, FormatSettings.ThousandSeparator), "",
                                 {TReplaceFlag::rfReplaceAll});
        Integer value = 0;
        // Text that does not parse falls back to FPosition. A parsed number is clamped: with FMin
        // 10 and FMax 0 the range is 0..10, so the text "15" reads as 10.
        if (TryStrToInt(Trim(text), value))
            return std::max(std::min(FMin, FMax), std::min(value, std::max(FMin, FMax)));
    }
    return FPosition;
}

void TCustomUpDown::SetPosition(Integer value) {
    // The value is clamped into the range without raising OnChanging or repainting; it is then
    // always written back to the associated control, even when unchanged.
    value = std::max(std::min(FMin, FMax), std::min(value, std::max(FMin, FMax)));
    FPosition = value;
    UpdateAssociate();
}

void TCustomUpDown::SetThousands(bool value) {
    FThousands = value;
    // The associated text is rewritten so it gains or drops separators at once.
    UpdateAssociate();
}

void TCustomUpDown::SetOrientation(TUDOrientation value) {
    FOrientation = value;
    Invalidate();
}

void TCustomUpDown::SetAlignButton(TUDAlignButton value) {
    FAlignButton = value;
    PlaceNextToAssociate();
}

void TCustomUpDown::SetAssociate(TWinControl* control) {
    // Re-setting the same control does nothing, so it is neither moved nor re-registered.
    if (control == FAssociate) return;
    if (FAssociate) FAssociate->RemoveFreeNotification(this);
    FAssociate = control;
    if (control) {
        // The free notification lets Notification clear FAssociate when the control is destroyed,
        // so Position and UpdateAssociate never touch a freed control.
        control->FreeNotification(this);
        PlaceNextToAssociate();
        UpdateAssociate();
    }
}

void TCustomUpDown::Notification(TComponent* component, TOperation operation) {
    TCustomControl::Notification(component, operation);
    if (operation == TOperation::opRemove && component == FAssociate) FAssociate = nullptr;
}

void TCustomUpDown::PlaceNextToAssociate() {
    // Bounds are parent-relative, so the control is only placed beside siblings. It keeps its own
    // width and takes the associate's top and height.
    if (!FAssociate || FAssociate->Parent() != Parent()) return;
    const Integer w = Width();
    if (FAlignButton == TUDAlignButton::udRight) {
        SetBounds(FAssociate->Left() + FAssociate->Width(), FAssociate->Top(), w, FAssociate->Height());
    } else {
        SetBounds(FAssociate->Left() - w, FAssociate->Top(), w, FAssociate->Height());
    }
}

void TCustomUpDown::UpdateAssociate() {
    if (!FAssociate) return;
    String text = IntToStr(FPosition);
    // Separators are only added from 1000 up in magnitude: 999 stays "999", while 12345 becomes
    // "12,345" with a comma separator.
    if (FThousands && std::abs(FPosition) >= 1000) text = FormatFloat("#,##0", FPosition);
    FAssociate->SetText(text);
}

bool TCustomUpDown::CanChange() {
    bool allow = true;
    // The handler can veto the step by clearing allow.
    if (OnChanging) OnChanging(this, allow);
    return allow;
}

void TCustomUpDown::StepBy(TUDBtnType button) {
    // The start value is read through Position, so a number typed into the associated control is
    // where the step begins.
    const Integer current = Position();
    Integer next = button == TUDBtnType::btNext ? current + FIncrement : current - FIncrement;
    const Integer lo = std::min(FMin, FMax), hi = std::max(FMin, FMax);
    // Overflow clamps or wraps to the opposite end. With range 0..10, increment 3 and current 9,
    // stepping forward gives 12, which becomes 0 when wrapping and 10 otherwise.
    if (next > hi) next = FWrap ? lo : hi;
    if (next < lo) next = FWrap ? hi : lo;
    // The change path also runs when the typed text differs from FPosition, so FPosition is
    // synchronised even when stepping at a limit leaves the value unchanged.
    if (next != current || FPosition != current) {
        // A vetoed step returns before OnClick; a step that changes nothing still reaches OnClick.
        if (!CanChange()) return;
        FPosition = next;
        UpdateAssociate();
        Invalidate();
    }
    if (OnClick) OnClick(this, button);
}

void TCustomUpDown::Paint() {
    TCanvas& canvas = *Canvas();
    const bool vertical = FOrientation == TUDOrientation::udVertical;
    const TRect all = ClientRect();
    // With the default 17 by 21 size and vertical orientation, the first half covers rows 0 to 10
    // and the second half covers rows 10 to 21.
    TRect first = vertical ? TRect(0, 0, all.Right, all.Bottom / 2) : TRect(0, 0, all.Right / 2, all.Bottom);
    TRect second = vertical ? TRect(0, all.Bottom / 2, all.Right, all.Bottom)
                            : TRect(all.Right / 2, 0, all.Right, all.Bottom);
    TRect a = first, b = second;
    // Under a style painter, the button faces get the copies a and b, while the arrows are drawn
    // over first and second.
    if (StylePainter(canvas)) {
        DrawStyledButton(canvas, a, TStylePartState{.Enabled = Enabled(), .Pressed = FPressedPart == 0});
        DrawStyledButton(canvas, b, TStylePartState{.Enabled = Enabled(), .Pressed = FPressedPart == 1});
        DrawArrow(canvas, first, vertical ? TArrow::Up : TArrow::Left, Enabled());
        DrawArrow(canvas, second, vertical ? TArrow::Down : TArrow::Right, Enabled());
        return;
    }
    DrawButtonFace(canvas, a, FPressedPart == 0, false, false);
    DrawButtonFace(canvas, b, FPressedPart == 1, false, false);
    const TColor c = Enabled() ? clBtnText : clGrayText;
    canvas.Pen()->SetColor(c);
    // Up (or left) arrow in the first half, down (or right) arrow in the second.
    const Integer cx1 = (first.Left + first.Right) / 2, cy1 = (first.Top + first.Bottom) / 2;
    const Integer cx2 = (second.Left + second.Right) / 2, cy2 = (second.Top + second.Bottom) / 2;
    // Each of the three rows is one pixel wider on each side than the last. In the first half the
    // rows move away from the centre as they widen, so the narrow tip points up or left. In the
    // second half they move back, so the tip points down or right.
    for (Integer i = 0; i < 3; ++i) {
        if (vertical) {
            canvas.MoveTo(cx1 - i, cy1 - 1 + i);
            canvas.LineTo(cx1 + i + 1, cy1 - 1 + i);
            canvas.MoveTo(cx2 - i, cy2 + 1 - i);
            canvas.LineTo(cx2 + i + 1, cy2 + 1 - i);
        } else {
            canvas.MoveTo(cx1 - 1 + i, cy1 - i);
            canvas.LineTo(cx1 - 1 + i, cy1 + i + 1);
            canvas.MoveTo(cx2 + 1 - i, cy2 - i);
            canvas.LineTo(cx2 + 1 - i, cy2 + i + 1);
        }
    }
}

void TCustomUpDown::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TCustomControl::MouseDown(button, shift, x, y);
    if (button != mbLeft || !Enabled()) return;
    const bool vertical = FOrientation == TUDOrientation::udVertical;
    // The hit test splits the control at the same midpoint Paint uses.
    const bool firstHalf = vertical ? y < Height() / 2 : x < Width() / 2;
    // FPressedPart 0 or 1 makes Paint draw that half sunken.
    FPressedPart = firstHalf ? 0 : 1;
    Invalidate();
    // The upper (vertical) or right (horizontal) button steps forward.
    StepBy(vertical ? (firstHalf ? TUDBtnType::btNext : TUDBtnType::btPrev)
                    : (firstHalf ? TUDBtnType::btPrev : TUDBtnType::btNext));
}

void TCustomUpDown::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TCustomControl::MouseUp(button, shift, x, y);
    // -1 means no half is pressed, so both faces are drawn raised again.
    FPressedPart = -1;
    Invalidate();
}

// ---------------------------------------------------------------- TPageScroller
// The arrow buttons of a page scroller: windows of their own, above the scrolled control.
class TPageScroller::TScrollButton : public TCustomControl {
public:
    // The direction is -1 or +1 and multiplies the scroller's step, so the same class serves both
    // ends.
    TScrollButton(TPageScroller* scroller, Integer direction)
        : TCustomControl(scroller), FScroller(scroller), FDirection(direction) {
        SetControlStyle(ControlStyle() - csAcceptsControls + csCaptureMouse);
        SetColor(clBtnFace);
        SetParentColor(false);
        // Buttons start hidden; UpdateButtons shows them only while the control overflows.
        SetVisible(false);
        // Timer messages drive the repeat scrolling started in MouseDown.
        SetMessageHandler(WM_TIMER, [this](TMessage&) { Timer(); });
    }

protected:
    void Paint() override {
        TCanvas& canvas = *Canvas();
        TRect r = ClientRect();
        const bool horizontal = FScroller->Orientation() == TPageScrollerOrientation::soHorizontal;
        if (StylePainter(canvas)) {
            DrawStyledButton(canvas, r,
                             TStylePartState{.Enabled = Enabled(), .Pressed = FPressed, .Flat = true});
            DrawArrow(canvas, ClientRect(),
                      horizontal ? (FDirection < 0 ? TArrow::Left : TArrow::Right)
                                 : (FDirection < 0 ? TArrow::Up : TArrow::Down),
                      Enabled());
            return;
        }
        DrawButtonFace(canvas, r, FPressed, false, true);
        const Integer cx = Width() / 2, cy = Height() / 2;
        canvas.Pen()->SetColor(Enabled() ? clBtnText : clGrayText);
        for (Integer i = 0; i < 3; ++i) {
            // d runs opposite to the row width, so for a negative direction the one-pixel row sits
            // leftmost or topmost and the arrow tip points back. For a positive direction the tip
            // points forward.
            const Integer d = FDirection < 0 ? i : 2 - i;
            if (horizontal) {
                canvas.MoveTo(cx - 1 + d, cy - i);
                canvas.LineTo(cx - 1 + d, cy + i + 1);
            } else {
                canvas.MoveTo(cx - i, cy - 1 + d);
                canvas.LineTo(cx + i + 1, cy - 1 + d);
            }
        }
    }
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override {
        TCustomControl::MouseDown(button, shift, x, y);
        if (button != mbLeft) return;
        FPressed = true;
        Invalidate();
        // The first step happens at once on the press; timer 1 then repeats it every 100 ms until
        // MouseUp kills it.
        FScroller->SetPosition(FScroller->Position() + FDirection * FScroller->ScrollStep());
        // Holding the button keeps scrolling.
        SetTimer(1, 100);
    }
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override {
        TCustomControl::MouseUp(button, shift, x, y);
        FPressed = false;
        KillTimer(1);
        Invalidate();
    }

public:
    void Timer() {
        // Ticks that arrive after release are ignored because FPressed is already false.
        if (FPressed) FScroller->SetPosition(FScroller->Position() + FDirection * FScroller->ScrollStep());
    }

private:
    TPageScroller* FScroller;
    Integer FDirection;
    bool FPressed = false;
};

TPageScroller::TPageScroller(TComponent* owner) : TWinControl(owner) {
    SetBounds(0, 0, 150, 45);
    SetColor(clBtnFace);
    SetParentColor(false);
    for (Integer i = 0; i < 2; ++i) {
        // Button 0 scrolls back with direction -1 and sits at the left or top; button 1 scrolls
        // forward with direction +1.
        FButtons[i] = new TScrollButton(this, i == 0 ? -1 : 1);
        FButtons[i]->SetParent(this);
    }
    SetMessageHandler(CM_CONTROLCHANGE, [this](TMessage& m) {
        // Child changes during destruction are ignored so no new scrolled control is adopted.
        if (ComponentState().Contains(TComponentStateItem::csDestroying)) return;
        auto* c = reinterpret_cast<TControl*>(m.WParam);
        // The scroll buttons are children too and must never become the scrolled control.
        if (c == FButtons[0] || c == FButtons[1]) return;
        // A nonzero LParam is handled as an insertion. The first other child inserted outside
        // loading becomes the scrolled control; removing the current one only clears the pointer.
        if (m.LParam != 0 && !FControl && !ComponentState().Contains(TComponentStateItem::csLoading))
            SetControl(c);
        else if (m.LParam == 0 && c == FControl)
            FControl = nullptr;
    });
}

TPageScroller::~TPageScroller() {
    Destroying();
    FControl = nullptr;
}

void TPageScroller::SetControl(TControl* control) {
    if (control == FControl) return;
    FControl = control;
    // The control is reparented if needed and scrolling restarts from 0.
    if (control && control->Parent() != this) control->SetParent(this);
    FPosition = 0;
    Realign();
}

void TPageScroller::Notification(TComponent* component, TOperation operation) {
    TWinControl::Notification(component, operation);
    if (operation != TOperation::opRemove) return;
    if (component == FControl) FControl = nullptr;
    // Clearing a freed button lets UpdateButtons skip that slot.
    if (component == FButtons[0]) FButtons[0] = nullptr;
    if (component == FButtons[1]) FButtons[1] = nullptr;
}

void TPageScroller::SetOrientation(TPageScrollerOrientation value) {
    if (value == FOrientation) return;
    FOrientation = value;
    FPosition = 0;
    Realign();
}

void TPageScroller::SetButtonSize(Integer value) {
    // Sizes below 1 and negative margins are ignored.
    if (value == FButtonSize || value < 1) return;
    FButtonSize = value;
    Realign();
}

void TPageScroller::SetMargin(Integer value) {
    if (value == FMargin || value < 0) return;
    FMargin = value;
    Realign();
}

Integer TPageScroller::MaxPosition() const {
    if (!FControl || !FControl->Visible()) return 0;
    const bool horizontal = FOrientation == TPageScrollerOrientation::soHorizontal;
    const Integer extent = horizontal ? FControl->Width() : FControl->Height();
    const Integer room = horizontal ? ClientWidth() : ClientHeight();
    if (extent <= room) return 0;
    // With the buttons showing, the control scrolls in the room between them.
    return extent - (room - 2 * FButtonSize);
}

bool TPageScroller::ButtonsVisible() const {
    return MaxPosition() > 0;
}

void TPageScroller::SetPosition(Integer value) {
    // The value is clamped to 0..MaxPosition; OnScroll fires only when the clamped position
    // actually changes.
    value = std::max<Integer>(0, std::min(value, MaxPosition()));
    if (value == FPosition) return;
    FPosition = value;
    Realign();
    if (OnScroll) OnScroll(this);
}

bool TPageScroller::DoMouseWheel(TShiftState shift, Integer wheelDelta, const TPoint& mousePos) {
    if (TWinControl::DoMouseWheel(shift, wheelDelta, mousePos)) return true;
    // Returns false when nothing can scroll, leaving the wheel event unhandled.
    if (!ButtonsVisible()) return false;
    // Each 120 of wheel delta moves one ScrollStep, with a positive delta scrolling back toward 0.
    // Integer division drops deltas smaller than 120.
    SetPosition(FPosition - wheelDelta / 120 * FScrollStep);
    return true;
}

void TPageScroller::UpdateButtons() {
    const bool show = ButtonsVisible();
    const bool horizontal = FOrientation == TPageScrollerOrientation::soHorizontal;
    const TRect r = ClientRect();
    for (Integer i = 0; i < 2; ++i) {
        TScrollButton* b = FButtons[i];
        if (!b) continue;
        if (horizontal)
            b->SetBounds(i == 0 ? 0 : r.Right - FButtonSize, 0, FButtonSize, r.Height());
        else
            b->SetBounds(0, i == 0 ? 0 : r.Bottom - FButtonSize, r.Width(), FButtonSize);
        b->SetVisible(show);
        // The back button is disabled at 0 and the forward button at MaxPosition, so each is
        // enabled only while it can still move.
        b->SetEnabled(Enabled() && (i == 0 ? FPosition > 0 : FPosition < MaxPosition()));
        // Visible buttons are raised above the scrolled control, which may extend underneath them.
        if (show) b->BringToFront();
    }
}

void TPageScroller::AlignControls(TControl* control, TRect& rect) {
    // Moving the children below can call back into alignment; the flag turns such nested calls
    // into no-ops.
    if (FArranging) return;
    FArranging = true;
    try {
        // The scrolled control spans the scroller across and keeps its own length; the others
        // are laid out as usual.
        if (FControl && FControl->Visible()) {
            const bool horizontal = FOrientation == TPageScrollerOrientation::soHorizontal;
            const Integer extent = horizontal ? FControl->Width() : FControl->Height();
            const Integer room = horizontal ? rect.Width() : rect.Height();
            // The position is clamped again because the control's length or the client size may
            // have changed since it was set.
            FPosition = std::max<Integer>(0, std::min(FPosition, MaxPosition()));
            // When the control overflows, it starts after the back button, shifted by the
            // position. Otherwise it sits at the margin and no scrolling applies.
            const Integer start = extent > room ? FButtonSize - FPosition : FMargin;
            if (horizontal)
                FControl->SetBounds(rect.Left + start, rect.Top, FControl->Width(), rect.Height());
            else
                FControl->SetBounds(rect.Left, rect.Top + start, rect.Width(), FControl->Height());
        }
        UpdateButtons();
    } catch (...) {
        FArranging = false;
        throw;
    }
    FArranging = false;
    (void)control;
}

// ---------------------------------------------------------------- Rich edit
TCustomRichEdit::TCustomRichEdit(TComponent* owner)
    : TCustomMemo(owner),
      FSelAttributes(std::make_unique<TTextAttributes>(this, TTextAttributes::TAttributeType::atSelected)),
      FDefAttributes(
          std::make_unique<TTextAttributes>(this, TTextAttributes::TAttributeType::atDefaultText)) {
    SetRichText(true);
    SetHideSelection(true);
}

TCustomRichEdit::~TCustomRichEdit() = default;

Integer TCustomRichEdit::GetTextLen() const {
    // The length is counted in characters, not the bytes the text is stored in.
    return static_cast<Integer>(Utf8Length(Text()));
}

namespace {
// The number of characters that begin in the first bytes of s.
Integer CharsBefore(const String& s, size_t bytes) {
    // A byte count past the end is clamped to the text length.
    bytes = std::min(bytes, s.size());
    Integer n = 0;
    for (size_t i = 0; i < bytes; ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++n;
    return n;
}
} // namespace

// Character positions are byte positions in a text of one-byte characters: the colouring of a
// long text sets the selection once a run, and counting characters each time made it quadratic.
Integer TCustomRichEdit::SelStart() const {
    if (TextIsAscii()) return TCustomEdit::SelStart();
    // The inherited selection start is a byte offset and is converted to characters here.
    return CharsBefore(Text(), static_cast<size_t>(TCustomEdit::SelStart()));
}

void TCustomRichEdit::SetSelStart(Integer value) {
    // Negative values become 0. The ASCII path clamps to the text length; otherwise Utf8Offset
    // turns the character count into a byte offset.
    const size_t chars = static_cast<size_t>(std::max<Integer>(0, value));
    TCustomEdit::SetSelStart(
        static_cast<Integer>(TextIsAscii() ? std::min(chars, Text().size()) : Utf8Offset(Text(), chars)));
}

Integer TCustomRichEdit::SelLength() const {
    if (TextIsAscii()) return TCustomEdit::SelLength();
    const Integer start = TCustomEdit::SelStart();
    // The character length is the difference of the character counts at the selection's end and
    // start bytes.
    return CharsBefore(Text(), static_cast<size_t>(start + TCustomEdit::SelLength())) -
           CharsBefore(Text(), static_cast<size_t>(start));
}

void TCustomRichEdit::SetSelLength(Integer value) {
    const String& s = Text();
    const size_t start = static_cast<size_t>(TCustomEdit::SelStart());
    const size_t chars = static_cast<size_t>(std::max<Integer>(0, value));
    size_t end = start;
    if (TextIsAscii()) {
        // Clamped so the selection never runs past the last byte.
        end = start + std::min(chars, s.size() - start);
    } else {
        // Advances one UTF-8 character at a time from the selection start and stops at the text
        // end. Selecting 2 characters from 0 in "aéb" gives a byte length of 3.
        for (size_t n = chars; n > 0 && end < s.size(); --n)
            end = NextUtf8(s, end);
    }
    TCustomEdit::SetSelLength(static_cast<Integer>(end - start));
}

void TCustomRichEdit::SelectionChanged() {
    if (OnSelectionChange) OnSelectionChange(this);
}

TColor TTextAttributes::Color() const {
    TCustomRichEdit* e = FRichEdit;
    // The selected attributes read the run format at the selection's start byte; the default
    // attributes read the insert format.
    TColor c = FType == TAttributeType::atSelected
                   ? e->FormatAt(static_cast<size_t>(e->TCustomEdit::SelStart())).Color
                   : e->InsertFormat().Color;
    // clDefault means the text has no colour of its own, so the control font's colour is reported.
    return c == clDefault ? e->Font()->Color() : c;
}

void TTextAttributes::SetColor(TColor value) {
    TCustomRichEdit* e = FRichEdit;
    // Default-text colour changes the whole control font instead of a run.
    if (FType == TAttributeType::atDefaultText) {
        e->Font()->SetColor(value);
        return;
    }
    // A non-empty selection is recoloured; the true and false flags choose colour, not style, as
    // the attribute to apply.
    if (e->TCustomEdit::SelLength() > 0)
        e->ApplyFormat(static_cast<size_t>(e->TCustomEdit::SelStart()),
                       static_cast<size_t>(e->TCustomEdit::SelLength()), true, value, false, TFontStyles());
    // The insert format is updated even without a selection, so text typed next takes the colour.
    e->InsertFormat().Color = value;
}

TFontStyles TTextAttributes::Style() const {
    TCustomRichEdit* e = FRichEdit;
    if (FType == TAttributeType::atDefaultText) return e->Font()->Style();
    // The run's styles are added to the font's, so the font's own styles always appear in the
    // result.
    return e->Font()->Style() + e->FormatAt(static_cast<size_t>(e->TCustomEdit::SelStart())).Style;
}

void TTextAttributes::SetStyle(TFontStyles value) {
    TCustomRichEdit* e = FRichEdit;
    if (FType == TAttributeType::atDefaultText) {
        e->Font()->SetStyle(value);
        return;
    }
    if (e->TCustomEdit::SelLength() > 0)
        e->ApplyFormat(static_cast<size_t>(e->TCustomEdit::SelStart()),
                       static_cast<size_t>(e->TCustomEdit::SelLength()), false, clDefault, true, value);
    e->InsertFormat().Style = value;
}

String TTextAttributes::Name() const {
    // Name, size and height always go to the whole control font, whichever attribute type this is.
    return FRichEdit->Font()->Name();
}
void TTextAttributes::SetName(const String& value) {
    FRichEdit->Font()->SetName(value);
}
Integer TTextAttributes::Size() const {
    return FRichEdit->Font()->Size();
}
void TTextAttributes::SetSize(Integer value) {
    FRichEdit->Font()->SetSize(value);
}
Integer TTextAttributes::Height() const {
    return FRichEdit->Font()->Height();
}
void TTextAttributes::SetHeight(Integer value) {
    FRichEdit->Font()->SetHeight(value);
}

void TTextAttributes::Assign(const TPersistent* source) {
    // Only colour and style are copied, from other text attributes or from a font; any other
    // source goes to the inherited Assign.
    if (auto* a = dynamic_cast<const TTextAttributes*>(source)) {
        SetColor(a->Color());
        SetStyle(a->Style());
        return;
    }
    if (auto* f = dynamic_cast<const TFont*>(source)) {
        SetColor(f->Color());
        SetStyle(f->Style());
        return;
    }
    TPersistent::Assign(source);
}

} // namespace plat
