/*
 * Builds a table of the 31 system colours from the application palette and paints control parts
 * through the application's QStyle. The table is read lazily on the first request and read again
 * after the application reports a palette change. InstallDesktopLook puts an event filter on the
 * application object and registers the palette as the system colour source. On a palette or font
 * change the filter drops the cached table or the font cache, sends CM_SYSCOLORCHANGE or
 * CM_FONTCHANGE through every form and then invalidates each form's windowed controls. Each Style*
 * painter gets the QPainter behind a canvas, saves its state in a TStyleScope, builds a style
 * option with Fill plus the part's own flags, and draws one element.
 */
#include "platform/ui/qt/QtStyle.h"

#include <QApplication>
#include <QEvent>
#include <QFontInfo>
#include <QFrame>
#include <QImage>
#include <QPainter>
#include <QTabBar>
#include <QPalette>
#include <QStyleOption>
#include <QWidget>

#include <array>

#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/QtBackend.h"
#include "platform/ui/qt/QtCanvas.h"

namespace plat {

// ---------------------------------------------------------------- System colours
namespace {

// Indexed by the system colour index 0..30 and written only by ReadPalette; every entry stays
// clNone when no GUI application exists.
std::array<TColor, 31> GPaletteColors;
// False means the table is stale, and the next PaletteSysColor call reads it again; palette
// changes and InstallDesktopLook reset it.
bool GPaletteRead = false;

void ReadPalette() {
    // The table is cleared and marked read before the application check, so without a
    // QGuiApplication every index answers clNone and the palette is not probed again until
    // GPaletteRead is reset.
    GPaletteColors.fill(clNone);
    GPaletteRead = true;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    const QPalette p = QGuiApplication::palette();
    // Gives a role's colour in the given group (Active unless another is named), converted to a
    // TColor.
    auto c = [&](QPalette::ColorRole role, QPalette::ColorGroup group = QPalette::Active) {
        return FromQColor(p.color(group, role));
    };
    // The gradient's active caption has no palette role of its own, so it is the active highlight
    // made lighter by a factor of 1.5.
    const TColor mixedCaption = FromQColor(p.color(QPalette::Active, QPalette::Highlight).lighter(150));
    // The entries are listed in index order; entry 25 has no role and stays clNone.
    GPaletteColors = {
        c(QPalette::Button),                              // 0 scroll bar
        c(QPalette::Dark),                                // 1 background
        c(QPalette::Highlight),                           // 2 active caption
        c(QPalette::Highlight, QPalette::Inactive),       // 3 inactive caption
        c(QPalette::Window),                              // 4 menu
        c(QPalette::Base),                                // 5 window
        c(QPalette::Dark),                                // 6 window frame
        c(QPalette::WindowText),                          // 7 menu text
        c(QPalette::Text),                                // 8 window text
        c(QPalette::HighlightedText),                     // 9 caption text
        c(QPalette::Button),                              // 10 active border
        c(QPalette::Button, QPalette::Inactive),          // 11 inactive border
        c(QPalette::Dark),                                // 12 application workspace
        c(QPalette::Highlight),                           // 13 highlight
        c(QPalette::HighlightedText),                     // 14 highlight text
        c(QPalette::Button),                              // 15 button face
        c(QPalette::Dark),                                // 16 button shadow
        c(QPalette::Text, QPalette::Disabled),            // 17 grey text
        c(QPalette::ButtonText),                          // 18 button text
        c(QPalette::HighlightedText, QPalette::Inactive), // 19 inactive caption text
        c(QPalette::Light),                               // 20 button highlight
        c(QPalette::Shadow),                              // 21 3-D dark shadow
        c(QPalette::Midlight),                            // 22 3-D light
        c(QPalette::ToolTipText),                         // 23 info text
        c(QPalette::ToolTipBase),                         // 24 info background
        clNone,                                           // 25 (unused)
        c(QPalette::Link),                                // 26 hot light
        mixedCaption,                                     // 27 gradient active caption
        c(QPalette::Midlight, QPalette::Inactive),        // 28 gradient inactive caption
        c(QPalette::Highlight),                           // 29 menu highlight
        c(QPalette::Window),                              // 30 menu bar
    };
}

// Has the plain signature SetSysColorSource takes, and forwards to PaletteSysColor, which checks
// the range and reads the palette when needed.
TColor SourceFromPalette(int index) {
    return PaletteSysColor(index);
}

// Does nothing when no screen exists; forms are visited in the screen's own order.
void ForEachForm(const std::function<void(TCustomForm*)>& f) {
    TScreen* screen = Screen();
    if (!screen) return;
    for (int i = 0; i < screen->FormCount(); ++i)
        f(screen->Forms(i));
}

// Every control hears of the change, parents before their children.
void Broadcast(TWinControl* control, Cardinal msg) {
    // Windowed children recurse into their own children, while other controls are sent the message
    // directly.
    control->Perform(msg);
    for (int i = 0; i < control->ControlCount(); ++i) {
        TControl* c = control->Controls(i);
        if (auto* w = dynamic_cast<TWinControl*>(c))
            Broadcast(w, msg);
        else
            c->Perform(msg);
    }
}

// Watches the application object alone for the desktop's palette and font changes.
class TDesktopWatcher : public QObject {
public:
    using QObject::QObject;
    // Events for objects other than the application are ignored, and the answer is always false,
    // so every event still reaches its normal handling.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched != QCoreApplication::instance()) return false;
        if (e->type() == QEvent::ApplicationPaletteChange) {
            // This only marks the table stale, so colours that the broadcast's handlers request
            // are already read from the new palette.
            GPaletteRead = false;
            Changed(CM_SYSCOLORCHANGE);
        } else if (e->type() == QEvent::ApplicationFontChange) {
            // The font cache is cleared before the broadcast so that handlers of CM_FONTCHANGE
            // measure with the new application font.
            ClearFontCache();
            Changed(CM_FONTCHANGE);
        }
        return false;
    }

private:
    static void Changed(Cardinal msg) {
        // For each form, the message goes through its whole tree first, and only then is the
        // windowed tree invalidated.
        ForEachForm([msg](TCustomForm* form) {
            Broadcast(form, msg);
            RepaintTree(form);
        });
    }
    // Recurses only through TWinControl children, invalidating each one.
    static void RepaintTree(TWinControl* control) {
        control->Invalidate();
        for (int i = 0; i < control->ControlCount(); ++i)
            if (auto* w = dynamic_cast<TWinControl*>(control->Controls(i))) RepaintTree(w);
    }
};

} // namespace

TColor PaletteSysColor(int index) {
    // Out-of-range indices, negative ones included, answer clNone without reading the palette.
    if (index < 0 || index > 30) return clNone;
    if (!GPaletteRead) ReadPalette();
    return GPaletteColors[static_cast<size_t>(index)];
}

QFont DesktopFont() {
    QFont f = QGuiApplication::font();
    // A point-sized font reports a pixel size of -1, so QFontInfo resolves the size actually used
    // (kept at least 1) and callers always get a pixel-sized font; for example, 10 pt at 96 dpi
    // becomes about 13 px.
    if (f.pixelSize() <= 0) f.setPixelSize(std::max(1, QFontInfo(f).pixelSize()));
    return f;
}

void InstallDesktopLook() {
    // The function-local pointer makes installation happen at most once. A call made before any
    // application exists installs nothing, so a later call can still install.
    static TDesktopWatcher* watcher = nullptr;
    if (watcher || !QCoreApplication::instance()) return;
    // Parented to the application object, so it is destroyed along with it.
    watcher = new TDesktopWatcher(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(watcher);
    // Forces a fresh read in case the table was filled with clNone before an application existed.
    GPaletteRead = false;
    SetSysColorSource(SourceFromPalette);
}

// ---------------------------------------------------------------- Painting through the style
namespace detail {

QPainter* StylePainter(TCanvas& canvas) {
    // Needs a full QApplication because DesktopStyle uses QApplication::style; a canvas without a
    // handle gives nullptr.
    if (!canvas.HandleAllocated() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    // Only a TQtPainterDC handle exposes a QPainter; any other handle kind yields nullptr.
    auto* dc = dynamic_cast<TQtPainterDC*>(canvas.Handle());
    return dc ? &dc->Painter() : nullptr;
}

QStyle* DesktopStyle() {
    return QApplication::style();
}

namespace {

// Option setup shared by every part. State_Active is always set, so parts look as they do in an
// active window, while the colour group follows Enabled (Disabled colours for disabled parts), and
// the direction is always left to right.
void Fill(QStyleOption& o, const QRect& r, const TStylePartState& s) {
    o.rect = r;
    o.palette = QApplication::palette();
    o.state = QStyle::State_None;
    if (s.Enabled) o.state |= QStyle::State_Enabled;
    o.palette.setCurrentColorGroup(s.Enabled ? QPalette::Active : QPalette::Disabled);
    o.state |= QStyle::State_Active;
    // Both flags are set together, so the part looks focused whether the style checks HasFocus
    // alone or also KeyboardFocusChange.
    if (s.Focused) o.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    if (s.Pressed) o.state |= QStyle::State_Sunken;
    if (s.Hot) o.state |= QStyle::State_MouseOver;
    if (s.ReadOnly) o.state |= QStyle::State_ReadOnly;
    o.direction = Qt::LeftToRight;
}

// The style draws on the painter as the canvas left it (origin and clip), with its own pen,
// brush and hints, which are put back afterwards.
class TStyleScope {
public:
    // save() comes first so that the destructor's restore() undoes the composition mode, pen and
    // brush set here and anything the style changes.
    explicit TStyleScope(QPainter& p) : FPainter(p) {
        FPainter.save();
        // SourceOver whatever mode the canvas had, so the style's translucent pixels blend over
        // what is already drawn.
        FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        FPainter.setPen(Qt::NoPen);
        FPainter.setBrush(Qt::NoBrush);
    }
    // Runs on every way out of a painter, exceptions from drawing included.
    ~TStyleScope() { FPainter.restore(); }

private:
    QPainter& FPainter;
};

} // namespace

// Draws only the bevel (CE_PushButtonBevel), with no label.
bool StyleButton(TCanvas& canvas, const TRect& r, const TStylePartState& s) {
    QPainter* p = StylePainter(canvas);
    if (!p) return false;
    TStyleScope scope(*p);
    QStyleOptionButton o;
    Fill(o, ToQRect(r), s);
    if (s.Default) o.features |= QStyleOptionButton::DefaultButton;
    if (s.Flat) o.features |= QStyleOptionButton::Flat;
    // A pressed button already carries Sunken from Fill; only an unpressed one is marked raised.
    if (!s.Pressed) o.state |= QStyle::State_Raised;
    if (s.Checked) o.state |= QStyle::State_On;
    DesktopStyle()->drawControl(QStyle::CE_PushButtonBevel, &o, p);
    return true;
}

bool StyleToolButton(TCanvas& canvas, const TRect& r, const TStylePartState& s) {
    QPainter* p = StylePainter(canvas);
    if (!p) return false;
    TStyleScope scope(*p);
    QStyleOptionToolButton o;
    Fill(o, ToQRect(r), s);
    o.state |= QStyle::State_AutoRaise;
    if (s.Checked) o.state |= QStyle::State_On;
    // Neither pressed nor down means the raised, flat-looking state of an auto-raise button.
    if (!s.Pressed && !s.Checked) o.state |= QStyle::State_Raised;
    // An auto-raised tool button shows a panel only while hot, pressed or down.
    if (s.Hot || s.Pressed || s.Checked) DesktopStyle()->drawPrimitive(QStyle::PE_PanelButtonTool, &o, p);
    return true;
}

bool StyleIndicator(TCanvas& canvas, const TRect& r, TIndicator kind, bool checked, bool grayed,
                    const TStylePartState& s) {
    QPainter* p = StylePainter(canvas);
    if (!p) return false;
    TStyleScope scope(*p);
    QStyleOptionButton o;
    Fill(o, ToQRect(r), s);
    // Removes the HasFocus flag that Fill added for s.Focused.
    o.state &= ~QStyle::State_HasFocus; // the focus mark goes round the caption
    // Grayed applies to check boxes only; a grayed radio falls through to On or Off by checked, so
    // Radio with grayed true and checked false gives State_Off.
    o.state |= grayed && kind == TIndicator::Check ? QStyle::State_NoChange
               : checked                           ? QStyle::State_On
                                                   : QStyle::State_Off;
    DesktopStyle()->drawPrimitive(
        kind == TIndicator::Check ? QStyle::PE_IndicatorCheckBox : QStyle::PE_IndicatorRadioButton, &o, p);
    return true;
}

bool StyleFieldFrame(TCanvas& canvas, const TRect& r, bool lineEdit, const TStylePartState& s) {
    QPainter* p = StylePainter(canvas);
    if (!p) return false;
    TStyleScope scope(*p);
    QStyleOptionFrame o;
    Fill(o, ToQRect(r), s);
    // The frame width comes from the style for this very option, with no middle line.
    o.lineWidth = DesktopStyle()->pixelMetric(QStyle::PM_DefaultFrameWidth, &o);
    o.midLineWidth = 0;
    o.state |= QStyle::State_Sunken;
    // Paints the interior in the Base colour of the current group first, so it shows the window
    // colour even where the style's panel leaves it transparent, and the disabled base when
    // disabled.
    p->fillRect(ToQRect(r), o.palette.color(QPalette::Base));
    if (lineEdit) {
        DesktopStyle()->drawPrimitive(QStyle::PE_PanelLineEdit, &o, p);
    } else {
        // A list, tree or memo gets a styled panel frame rather than the line-edit panel.
        o.frameShape = QFrame::StyledPanel;
        DesktopStyle()->drawPrimitive(QStyle::PE_Frame, &o, p);
    }
    return true;
}

bool StyleComboBox(TCanvas& canvas, const TRect& r, const TStylePartState& s) {
    QPainter* p = StylePainter(canvas);
    if (!p) return false;
    TStyleScope scope(*p);
    QStyleOptionComboBox o;
    Fill(o, ToQRect(r), s);
    // A read-only part is drawn as a non-editable drop-down list.
    o.editable = !s.ReadOnly;
    o.frame = true;
    o.subControls = QStyle::SC_All;
    // Pressed marks the arrow as the active sub-control and sets State_On, the look of an open
    // drop-down.
    if (s.Pressed) {
        o.activeSubControls = QStyle::SC_ComboBoxArrow;
        o.state |= QStyle::State_On;
    }
    DesktopStyle()->drawComplexControl(QStyle::CC_ComboBox, &o, p);
    return true;
}

// Only measures, so it needs no canvas. The option is the default enabled state and always
// editable, so the field rectangle is the edit field even for a combo that is drawn read-only.
bool StyleComboBoxParts(const TRect& r, TRect& field, TRect& button) {
    QStyle* style = QApplication::instance() != nullptr ? DesktopStyle() : nullptr;
    if (style == nullptr) return false;
    QStyleOptionComboBox o;
    Fill(o, ToQRect(r), TStylePartState{});
    o.editable = true;
    o.frame = true;
    o.subControls = QStyle::SC_All;
    field = FromQRect(style->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField));
    button = FromQRect(style->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxArrow));
    return true;
}

namespace {
// How far below the top of its rectangle a style draws a group box's frame: some styles leave
// room for a title above the frame themselves. Measured on the style's own drawing, once per
// style and font.
int GroupFrameInset() {
    // The style and font height the cached inset was measured for; the inset is measured again
    // when either changes.
    static const QStyle* style = nullptr;
    static int fontHeight = -1, inset = 0;
    // The height of a default QFont, which follows the application font.
    const int height = QFontMetrics(QFont()).height();
    if (style == DesktopStyle() && fontHeight == height) return inset;
    style = DesktopStyle();
    fontHeight = height;
    inset = 0;
    // A 32-pixel-wide image 8 font heights tall (at least 64 rows) leaves room for any title space
    // the style keeps above the frame; a 16-pixel font gives 128 rows.
    QImage image(32, 8 * std::max(height, 8), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter is scoped so that drawing is finished before the pixels are read.
        QPainter painter(&image);
        QStyleOptionFrame o;
        o.rect = image.rect();
        o.palette = QApplication::palette();
        o.state = QStyle::State_Enabled;
        o.lineWidth = 1;
        o.features = QStyleOptionFrame::None;
        style->drawPrimitive(QStyle::PE_FrameGroupBox, &o, &painter);
    }
    // Scans the centre column's upper half for the first pixel that is not transparent, and that
    // row becomes the inset; if none is found, the inset stays 0.
    for (int y = 0; y < image.height() / 2; ++y)
        if (qAlpha(image.pixel(image.width() / 2, y)) != 0) {
            inset = y;
            break;
        }
    return inset;
}
} // namespace

bool StyleGroupFrame(TCanvas& canvas, const TRect& r, const TStylePartState& s) {
    QPainter* p = StylePainter(canvas);
    if (!p) return false;
    TStyleScope scope(*p);
    QStyleOptionFrame o;
    // The frame's top line at r's top, where the caller's layout expects it, whatever room the
    // style keeps above its frames.
    const int inset = GroupFrameInset();
    // The option's rectangle is raised by the inset so the style's own gap falls above r; with an
    // inset of 7 and r.Top 20, the option starts at 13 and the frame line lands at 20.
    Fill(o, ToQRect(TRect(r.Left, r.Top - inset, r.Right, r.Bottom)), s);
    o.lineWidth = 1;
    o.features = QStyleOptionFrame::None;
    DesktopStyle()->drawPrimitive(QStyle::PE_FrameGroupBox, &o, p);
    return true;
}

bool StyleTab(TCanvas& canvas, const TRect& r, bool selected, bool first, bool last,
              const TStylePartState& s) {
    QPainter* p = StylePainter(canvas);
    if (!p) return false;
    TStyleScope scope(*p);
    QStyleOptionTab o;
    Fill(o, ToQRect(r), s);
    // Tabs are always drawn as a row along the top.
    o.shape = QTabBar::RoundedNorth;
    // first and last together give OnlyOneTab, and neither gives Middle.
    o.position = first && last ? QStyleOptionTab::OnlyOneTab
                 : first       ? QStyleOptionTab::Beginning
                 : last        ? QStyleOptionTab::End
                               : QStyleOptionTab::Middle;
    // An unselected tab loses the focus flag, so only the selected tab can show focus.
    if (selected)
        o.state |= QStyle::State_Selected;
    else
        o.state &= ~QStyle::State_HasFocus;
    DesktopStyle()->drawControl(QStyle::CE_TabBarTabShape, &o, p);
    return true;
}

bool StyleTabPageFrame(TCanvas& canvas, const TRect& r) {
    QPainter* p = StylePainter(canvas);
    if (!p) return false;
    TStyleScope scope(*p);
    QStyleOptionTabWidgetFrame o;
    Fill(o, ToQRect(r), TStylePartState{});
    o.shape = QTabBar::RoundedNorth;
    // Frame width metric asked without an option.
    o.lineWidth = DesktopStyle()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    DesktopStyle()->drawPrimitive(QStyle::PE_FrameTabWidget, &o, p);
    return true;
}

bool StyleHeaderSection(TCanvas& canvas, const TRect& r, const TStylePartState& s) {
    QPainter* p = StylePainter(canvas);
    if (!p) return false;
    TStyleScope scope(*p);
    QStyleOptionHeader o;
    Fill(o, ToQRect(r), s);
    o.orientation = Qt::Horizontal;
    // Every section is told it is in the middle of the header, whatever its place; pressed is
    // sunken, otherwise raised.
    o.state |= QStyle::State_Horizontal | (s.Pressed ? QStyle::State_Sunken : QStyle::State_Raised);
    o.position = QStyleOptionHeader::Middle;
    DesktopStyle()->drawControl(QStyle::CE_HeaderSection, &o, p);
    return true;
}

bool StyleBranch(TCanvas& canvas, const TRect& r, bool expanded, const TStylePartState& s) {
    QPainter* p = StylePainter(canvas);
    if (!p) return false;
    TStyleScope scope(*p);
    QStyleOption o;
    Fill(o, ToQRect(r), s);
    // State_Children is always set so the mark is drawn; State_Open shows the expanded form.
    o.state |= QStyle::State_Children;
    if (expanded) o.state |= QStyle::State_Open;
    DesktopStyle()->drawPrimitive(QStyle::PE_IndicatorBranch, &o, p);
    return true;
}

bool StyleArrow(TCanvas& canvas, const TRect& r, TArrow arrow, const TStylePartState& s) {
    QPainter* p = StylePainter(canvas);
    if (!p) return false;
    TStyleScope scope(*p);
    QStyleOption o;
    Fill(o, ToQRect(r), s);
    // Copies the current group's ButtonText (Active or Disabled, as Fill chose) into every group,
    // so the arrow takes that colour whichever group the style reads.
    o.palette.setColor(QPalette::ButtonText, o.palette.color(QPalette::ButtonText));
    // The order matches TArrow's enumerators, so the enum value is the index.
    static constexpr QStyle::PrimitiveElement kArrows[] = {
        QStyle::PE_IndicatorArrowUp, QStyle::PE_IndicatorArrowDown, QStyle::PE_IndicatorArrowLeft,
        QStyle::PE_IndicatorArrowRight};
    DesktopStyle()->drawPrimitive(kArrows[static_cast<int>(arrow)], &o, p);
    return true;
}

bool StyleFocusRect(TCanvas& canvas, const TRect& r) {
    QPainter* p = StylePainter(canvas);
    if (!p) return false;
    TStyleScope scope(*p);
    QStyleOptionFocusRect o;
    // Focused makes Fill set HasFocus; backgroundColor tells the style the mark is drawn over the
    // window colour.
    Fill(o, ToQRect(r), TStylePartState{.Focused = true});
    o.backgroundColor = o.palette.color(QPalette::Window);
    DesktopStyle()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, p);
    return true;
}

Integer StyleMetric(QStyle::PixelMetric metric, Integer fallback) {
    // Without a widgets application the caller's fallback is returned.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return fallback;
    return DesktopStyle()->pixelMetric(metric);
}

// Fallback sizes are 13 for a check box and 12 for a radio button.
Integer StyleIndicatorSize(TIndicator kind) {
    return kind == TIndicator::Check ? StyleMetric(QStyle::PM_IndicatorWidth, 13)
                                     : StyleMetric(QStyle::PM_ExclusiveIndicatorWidth, 12);
}

} // namespace detail

} // namespace plat
