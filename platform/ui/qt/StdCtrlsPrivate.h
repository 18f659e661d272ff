#pragma once
// Drawing and measuring helpers shared by the standard controls' source files.

#include "platform/ui/Controls.h"
#include "platform/ui/qt/QtStyle.h"

namespace plat::detail {

// Whether text can be measured: a canvas that is painting, or a window system to measure with.
bool CanMeasure(TCanvas& canvas);
// Width and height of one line of text in the canvas's font; without a way to measure, an
// estimate from the font's height (so layout code still gives sensible numbers).
Integer MeasureWidth(TCanvas& canvas, const String& text);
Integer MeasureHeight(TCanvas& canvas);
// The sunken two-pixel frame of edit boxes and lists; shrinks r by it.
void DrawSunkenFrame(TCanvas& canvas, TRect& r);
// The two-pixel frame of an edit (lineEdit) or of a list, tree or memo as the desktop's style
// draws it (the classic sunken frame where there is no style); shrinks r by it.
void DrawFieldFrame(TCanvas& canvas, TRect& r, bool lineEdit, const TStylePartState& state);
// A push button's face (with pressed, default, hot and focus) through the style, else classic;
// shrinks r to the caption area.
void DrawStyledButton(TCanvas& canvas, TRect& r, const TStylePartState& state);
// A one-pixel frame in a colour; shrinks r by it.
void DrawFlatFrame(TCanvas& canvas, TRect& r, TColor color);
// The face of a push button, raised or pressed; shrinks r to the caption area.
void DrawButtonFace(TCanvas& canvas, TRect& r, bool pressed, bool isDefault, bool flat);
// A small downward triangle centred in r (the arrow of drop-down buttons).
void DrawDownArrow(TCanvas& canvas, const TRect& r, TColor color);
// An arrow centred in r, the style's where there is one.
void DrawArrow(TCanvas& canvas, const TRect& r, TArrow arrow, bool enabled);
// The focus mark: the style's, or the dotted inverted frame.
void DrawFocusMark(TCanvas& canvas, const TRect& r);
// DrawText in the canvas's font, or, for a disabled control, engraved in the 3-D colours.
void DrawControlText(TCanvas& canvas, const String& text, TRect r, Cardinal format, bool enabled);
// The position a scroll bar message asks for: current moved by a line or a page, the thumb's
// position, 0 for the top and bottom for the bottom. False for codes that move nothing.
bool ScrollRequest(const TWMScroll& s, Integer current, Integer line, Integer page, Integer bottom,
                   Integer& result);
// Gives the control the focus when it can take it now (its window shown); false otherwise.
bool FocusIfPossible(TWinControl* control);
// Advances one UTF-8 character (at most to the end).
size_t NextUtf8(const String& s, size_t i);
size_t PrevUtf8(const String& s, size_t i);
// Number of characters (code points) in s.
size_t Utf8Length(const String& s);
// Byte offset of the character number n (clamped to the end).
size_t Utf8Offset(const String& s, size_t n);

} // namespace plat::detail
