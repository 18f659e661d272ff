// Drawing and measuring helpers of the standard controls.

#include "platform/ui/qt/StdCtrls.h"
#include "platform/ui/qt/StdCtrlsPrivate.h"

namespace plat::detail {

// Draws the parts of standard controls (field and button frames, arrows, focus marks, disabled
// text, check boxes) and measures text, and holds small text and scrolling helpers. Each drawing
// helper first asks the desktop style through a Style* call and falls back to classic 3-D drawing
// in the system colours when that call returns false. The frame helpers shrink the caller's
// rectangle by the border they drew, so the caller can fill or draw the interior next; each
// one-pixel Frame3D call takes one pixel off r. UTF-8 stepping skips continuation bytes (bit
// pattern 10xxxxxx), and '&' in a caption marks the hotkey letter, with "&&" standing for a
// literal ampersand.
bool CanMeasure(TCanvas& canvas) {
    return canvas.HandleAllocated() || HasWindowSystem();
}

Integer MeasureWidth(TCanvas& canvas, const String& text) {
    if (CanMeasure(canvas)) return canvas.TextWidth(text);
    // Without a window system: an average character width of half the font's height.
    const Integer h = std::abs(canvas.Font()->Height());
    // The font height may be negative, hence abs. For example, a height of -12 gives 6 pixels per
    // character, so "héllo" (5 code points, 6 bytes) is estimated at 30; the max keeps a tiny font
    // from giving 0 per character.
    return static_cast<Integer>(Utf8Length(text)) * std::max<Integer>(1, h / 2);
}

Integer MeasureHeight(TCanvas& canvas) {
    // "Wg" has both a tall capital and a descender, so the result covers a full line.
    if (CanMeasure(canvas)) return canvas.TextHeight("Wg");
    const Integer h = std::abs(canvas.Font()->Height());
    // The estimate adds room for leading: h = 12 gives 12 + 3 + 1 = 16.
    return h + h / 4 + 1;
}

void DrawSunkenFrame(TCanvas& canvas, TRect& r) {
    Frame3D(canvas, r, clBtnShadow, clBtnHighlight, 1);
    Frame3D(canvas, r, cl3DDkShadow, cl3DLight, 1);
}

void DrawFieldFrame(TCanvas& canvas, TRect& r, bool lineEdit, const TStylePartState& state) {
    // The styled frame leaves r as it was, so it is shrunk here by the same two pixels that the
    // classic sunken frame takes.
    if (StyleFieldFrame(canvas, r, lineEdit, state))
        InflateRect(r, -2, -2);
    else
        DrawSunkenFrame(canvas, r);
}

void DrawStyledButton(TCanvas& canvas, TRect& r, const TStylePartState& state) {
    // The classic face shrinks r itself; the styled face is inset by two pixels here to reach the
    // caption area.
    if (!StyleButton(canvas, r, state)) {
        DrawButtonFace(canvas, r, state.Pressed, state.Default, state.Flat);
        return;
    }
    InflateRect(r, -2, -2);
}

void DrawArrow(TCanvas& canvas, const TRect& r, TArrow arrow, bool enabled) {
    TStylePartState s;
    s.Enabled = enabled;
    if (StyleArrow(canvas, r, arrow, s)) return;
    if (arrow == TArrow::Down) {
        DrawDownArrow(canvas, r, enabled ? clBtnText : clGrayText);
        return;
    }
    // Up, left and right: the same small triangle, turned.
    const Integer cx = r.Left + r.Width() / 2, cy = r.Top + r.Height() / 2;
    canvas.Pen()->SetColor(enabled ? clBtnText : clGrayText);
    canvas.Pen()->SetStyle(TPenStyle::psSolid);
    canvas.Pen()->SetWidth(1);
    // Row i runs from cx-i to cx+i+1 (Up) or from cy-i to cy+i+1 (Left and Right), so the rows
    // widen by one pixel on each side as i grows. Up puts its narrow row at cy-2, Left puts it at
    // column cx-2, and Right mirrors Left starting at column cx+1.
    for (Integer i = 0; i < 4; ++i) {
        switch (arrow) {
        case TArrow::Up:
            canvas.MoveTo(cx - i, cy - 2 + i);
            canvas.LineTo(cx + i + 1, cy - 2 + i);
            break;
        case TArrow::Left:
            canvas.MoveTo(cx - 2 + i, cy - i);
            canvas.LineTo(cx - 2 + i, cy + i + 1);
            break;
        // Down has already returned, so this branch draws Right.
        default:
            canvas.MoveTo(cx + 1 - i, cy - i);
            canvas.LineTo(cx + 1 - i, cy + i + 1);
            break;
        }
    }
}

void DrawFocusMark(TCanvas& canvas, const TRect& r) {
    if (!StyleFocusRect(canvas, r)) canvas.DrawFocusRect(r);
}

void DrawFlatFrame(TCanvas& canvas, TRect& r, TColor color) {
    Frame3D(canvas, r, color, color, 1);
}

void DrawButtonFace(TCanvas& canvas, TRect& r, bool pressed, bool isDefault, bool flat) {
    canvas.Brush()->SetColor(clBtnFace);
    canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
    canvas.FillRect(r);
    // A default button gets an extra outer frame, which shrinks r before the bevel is drawn.
    if (isDefault) DrawFlatFrame(canvas, r, clWindowFrame);
    // A pressed face draws a one-pixel frame and insets one more pixel, so the pressed and raised
    // faces both take two pixels; the flat face takes one.
    if (pressed) {
        DrawFlatFrame(canvas, r, clBtnShadow);
        InflateRect(r, -1, -1);
    } else if (flat) {
        Frame3D(canvas, r, clBtnHighlight, clBtnShadow, 1);
    } else {
        Frame3D(canvas, r, clBtnHighlight, cl3DDkShadow, 1);
        Frame3D(canvas, r, cl3DLight, clBtnShadow, 1);
    }
}

void DrawDownArrow(TCanvas& canvas, const TRect& r, TColor color) {
    const Integer cx = r.Left + r.Width() / 2;
    // The -1 lifts the four rows so the triangle sits about the centre.
    const Integer cy = r.Top + r.Height() / 2 - 1;
    canvas.Pen()->SetColor(color);
    canvas.Pen()->SetStyle(TPenStyle::psSolid);
    canvas.Pen()->SetWidth(1);
    // Each row is one pixel shorter on both ends than the row above it, so the top row is the
    // widest.
    for (Integer i = 0; i < 4; ++i) {
        canvas.MoveTo(cx - 3 + i, cy + i);
        canvas.LineTo(cx + 4 - i, cy + i);
    }
}

void DrawControlText(TCanvas& canvas, const String& text, TRect r, Cardinal format, bool enabled) {
    // A clear brush keeps DrawText from painting a background over whatever is already drawn.
    canvas.Brush()->SetStyle(TBrushStyle::bsClear);
    if (enabled) {
        canvas.DrawText(text, r, format);
        return;
    }
    if (StylePainter(canvas)) {
        // The desktop greys disabled text rather than engraving it.
        const TColor color = canvas.Font()->Color();
        canvas.Font()->SetColor(clGrayText);
        canvas.DrawText(text, r, format);
        canvas.Font()->SetColor(color);
        return;
    }
    // r is a by-value copy, so offsetting it leaves the caller's rectangle unchanged. The
    // highlight copy is drawn one pixel down and right first; the shadow copy is then drawn at the
    // true position over it, so the highlight shows only as an edge.
    const TColor color = canvas.Font()->Color();
    OffsetRect(r, 1, 1);
    canvas.Font()->SetColor(clBtnHighlight);
    canvas.DrawText(text, r, format);
    OffsetRect(r, -1, -1);
    canvas.Font()->SetColor(clBtnShadow);
    canvas.DrawText(text, r, format);
    canvas.Font()->SetColor(color);
}

bool ScrollRequest(const TWMScroll& s, Integer current, Integer line, Integer page, Integer bottom,
                   Integer& result) {
    // The results are not clamped; the caller clamps them. For example, with current 10 and page
    // 8, SB_PAGEUP gives 2, and SB_LINEUP at 0 gives -1.
    switch (s.ScrollCode()) {
    case SB_LINEUP:
        result = current - line;
        return true;
    case SB_LINEDOWN:
        result = current + line;
        return true;
    case SB_PAGEUP:
        result = current - page;
        return true;
    case SB_PAGEDOWN:
        result = current + page;
        return true;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        result = s.Pos();
        return true;
    case SB_TOP:
        result = 0;
        return true;
    case SB_BOTTOM:
        result = bottom;
        return true;
    default:
        return false;
    }
}

bool FocusIfPossible(TWinControl* control) {
    if (!control || !control->CanFocus()) return false;
    // A control whose top-level window is not visible is not given the focus.
    TWinControl* root = GetParentRootWindow(control);
    if (!root || !root->Visible()) return false;
    control->SetFocus();
    return true;
}

size_t NextUtf8(const String& s, size_t i) {
    if (i >= s.size()) return s.size();
    ++i;
    // Example: in "é" (bytes C3 A9), stepping from C3 lands on A9, a continuation byte, which is
    // skipped to the next character.
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
        ++i;
    return i;
}

size_t PrevUtf8(const String& s, size_t i) {
    if (i == 0) return 0;
    // A position past the end is treated as the end; stepping back then continues over
    // continuation bytes to the lead byte.
    if (i > s.size()) i = s.size();
    --i;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
        --i;
    return i;
}

size_t Utf8Length(const String& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

size_t Utf8Offset(const String& s, size_t n) {
    size_t i = 0;
    // An n larger than the number of characters stops at s.size().
    while (n > 0 && i < s.size()) {
        i = NextUtf8(s, i);
        --n;
    }
    return i;
}

} // namespace plat::detail

namespace plat {

using namespace detail;

// Each lone '&' is dropped, and "&&" becomes one '&': "Save && &Exit" gives "Save & Exit". A
// trailing '&' is dropped too.
String StripHotkey(const String& text) {
    String out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out += '&';
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

char GetHotkey(const String& text) {
    // The loop stops before the last byte, so a trailing '&' names no key, and "&&" is stepped
    // over. For example, "&&A &bc" gives 'B'; only ASCII lower case is raised to upper case.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        const char c = text[i + 1];
        return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return 0;
}

void DrawCheckBoxFrame(TCanvas& canvas, const TRect& r, TCheckBoxState state, bool enabled) {
    TStylePartState s;
    s.Enabled = enabled;
    if (StyleIndicator(canvas, r, TIndicator::Check, state == TCheckBoxState::cbChecked,
                       state == TCheckBoxState::cbGrayed, s))
        return;
    // A 13x13 box at r's top-left corner; the two sunken frames shrink box to its 9x9 interior
    // before it is filled.
    TRect box = Bounds(r.Left, r.Top, 13, 13);
    Frame3D(canvas, box, clBtnShadow, clBtnHighlight, 1);
    Frame3D(canvas, box, cl3DDkShadow, cl3DLight, 1);
    canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
    // A disabled or grayed box gets the button face instead of the window colour.
    canvas.Brush()->SetColor(enabled && state != TCheckBoxState::cbGrayed ? clWindow : clBtnFace);
    canvas.FillRect(box);
    if (state == TCheckBoxState::cbUnchecked) return;
    // A grayed or disabled mark is drawn in the shadow colour.
    const TColor mark = enabled && state == TCheckBoxState::cbChecked ? clWindowText : clBtnShadow;
    canvas.Pen()->SetColor(mark);
    canvas.Pen()->SetStyle(TPenStyle::psSolid);
    canvas.Pen()->SetWidth(1);
    // The tick: three strokes of a 7-pixel check mark.
    const Integer x = box.Left + 1, y = box.Top + 3;
    for (Integer k = 0; k < 3; ++k) {
        canvas.MoveTo(x, y + 2 + k);
        canvas.LineTo(x + 2, y + 4 + k);
        canvas.LineTo(x + 7, y - 1 + k);
    }
}

} // namespace plat
