#pragma once
// The desktop's look for the standard controls: system colours from the application's palette,
// the application font as the default font, and the parts of controls painted by the
// application's QStyle. The controls keep their own model, messages and hit tests; only the
// pixels come from the style. On a canvas that does not draw through a QPainter (a recording, a
// metafile) the painting helpers answer false and the caller draws its plain classic look.

#include <QFont>
#include <QPainter>
#include <QStyle>

#include "platform/ui/Controls.h"

namespace plat {

// Reads the system colours from the application's palette and follows palette and font changes
// (repainting every form and sending CM_SYSCOLORCHANGE / CM_FONTCHANGE through it). Called by the
// backend's installation; safe to call more than once.
void InstallDesktopLook();

// The palette's colour for system colour index 0..30, clNone without an application.
TColor PaletteSysColor(int index);

// The application font as pixels (the size the desktop's text is drawn at).
QFont DesktopFont();

namespace detail {

// What the style is told about a control part.
struct TStylePartState {
    bool Enabled = true;
    bool Focused = false;
    bool Pressed = false;
    bool Hot = false;
    bool Checked = false;
    bool Default = false;
    bool ReadOnly = false;
    bool Flat = false;
};

// The painter behind a canvas while it draws on a Qt surface (a window being painted, an image);
// nullptr otherwise.
QPainter* StylePainter(TCanvas& canvas);
QStyle* DesktopStyle();

// Each draws one part in r and returns true, or returns false (nothing drawn) when the canvas
// has no painter for the style.
bool StyleButton(TCanvas& canvas, const TRect& r, const TStylePartState& s);
bool StyleToolButton(TCanvas& canvas, const TRect& r, const TStylePartState& s);
enum class TIndicator { Check, Radio };
// The check box or radio indicator; grayed: the third state of a check box.
bool StyleIndicator(TCanvas& canvas, const TRect& r, TIndicator kind, bool checked, bool grayed,
                    const TStylePartState& s);
// The frame of an edit (lineEdit) or of a list, tree or memo, with the window colour inside.
bool StyleFieldFrame(TCanvas& canvas, const TRect& r, bool lineEdit, const TStylePartState& s);
// A combo box's frame, field and drop-down button (the text is the caller's).
bool StyleComboBox(TCanvas& canvas, const TRect& r, const TStylePartState& s);
// Where the style puts the text field and the drop-down button of an editable combo box drawn in
// r; false (both unchanged) without a style.
bool StyleComboBoxParts(const TRect& r, TRect& field, TRect& button);
// A group box's frame in r, its top line at r's top.
bool StyleGroupFrame(TCanvas& canvas, const TRect& r, const TStylePartState& s);
// One tab of a tab row (selected tabs stand out), and the frame of the page under the row.
bool StyleTab(TCanvas& canvas, const TRect& r, bool selected, bool first, bool last,
              const TStylePartState& s);
bool StyleTabPageFrame(TCanvas& canvas, const TRect& r);
// A column or row header section (the caption is the caller's).
bool StyleHeaderSection(TCanvas& canvas, const TRect& r, const TStylePartState& s);
// The expand/collapse mark of a tree node centred in r.
bool StyleBranch(TCanvas& canvas, const TRect& r, bool expanded, const TStylePartState& s);
// The arrow of a drop-down, scroll or up-down button centred in r.
enum class TArrow { Up, Down, Left, Right };
bool StyleArrow(TCanvas& canvas, const TRect& r, TArrow arrow, const TStylePartState& s);
// The style's focus mark around r.
bool StyleFocusRect(TCanvas& canvas, const TRect& r);

// Sizes from the style's metrics (with a plain fallback when no application exists).
Integer StyleIndicatorSize(TIndicator kind);
Integer StyleMetric(QStyle::PixelMetric metric, Integer fallback);

} // namespace detail

} // namespace plat
