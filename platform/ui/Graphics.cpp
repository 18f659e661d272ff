/*
 * Implements the rectangle and shift-state helpers, the colour lookups and name conversions, the
 * drawing tools, the picture base and the canvas. Each tool setter copies its data struct, changes
 * one field and hands it to SetData, which stores it and fires OnChange only when the struct
 * differs. The canvas asks for a device context through Handle, which calls the virtual
 * CreateHandle only while none is set. Every draw or measure call goes through RequiredHandle and
 * passes the current font, pen or brush data to the device. System colours come from an
 * installable source, else a fixed table, and fonts take their resolution from the process-wide
 * screen pixels per inch when they are built.
 */
#include "platform/ui/Graphics.h"

#include <cstdio>

namespace plat {

// ---------------------------------------------------------------- Geometry helpers (Types.h)
bool IntersectRect(TRect& dest, const TRect& a, const TRect& b) {
    // The overlap keeps the larger near edges and the smaller far edges: a=(0,0,10,10) and
    // b=(5,5,20,20) give (5,5,10,10). Rectangles that do not overlap clear dest and return false.
    TRect r(std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
            std::min(a.Bottom, b.Bottom));
    if (r.IsEmpty()) {
        dest = TRect();
        return false;
    }
    dest = r;
    return true;
}

// Empty inputs are skipped, so an empty rectangle far away cannot stretch the union. With
// a=(0,0,10,10) and b empty, dest is a. It returns false only when the result is empty.
bool UnionRect(TRect& dest, const TRect& a, const TRect& b) {
    if (a.IsEmpty()) {
        dest = b.IsEmpty() ? TRect() : b;
    } else if (b.IsEmpty()) {
        dest = a;
    } else {
        dest = TRect(std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
                     std::max(a.Bottom, b.Bottom));
    }
    return !dest.IsEmpty();
}

void OffsetRect(TRect& r, Integer dx, Integer dy) {
    r.Left += dx;
    r.Right += dx;
    r.Top += dy;
    r.Bottom += dy;
}

// Negative amounts shrink: (0,0,10,10) inflated by -1,-1 becomes (1,1,9,9), which is how Frame3D
// steps inward.
void InflateRect(TRect& r, Integer dx, Integer dy) {
    r.Left -= dx;
    r.Right += dx;
    r.Top -= dy;
    r.Bottom += dy;
}

// Swaps edges so that Left <= Right and Top <= Bottom: (10,5,2,8) becomes (2,5,10,8).
TRect NormalizeRect(const TRect& r) {
    return TRect(std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
                 std::max(r.Top, r.Bottom));
}

namespace {
// One value for the whole process: GetKeyShiftState reads it and SetKeyShiftState writes it.
TShiftState GKeyShiftState;
}

// Only these six MK_ bits are looked at; any other bit in keys is ignored.
TShiftState KeysToShiftState(WPARAM keys) {
    TShiftState s;
    if (keys & MK_SHIFT) s += ssShift;
    if (keys & MK_CONTROL) s += ssCtrl;
    if (keys & MK_ALT) s += ssAlt;
    if (keys & MK_LBUTTON) s += ssLeft;
    if (keys & MK_RBUTTON) s += ssRight;
    if (keys & MK_MBUTTON) s += ssMiddle;
    return s;
}

// The inverse of KeysToShiftState for the same six flags, so a state made of them survives the
// round trip.
WPARAM ShiftStateToKeys(TShiftState shift) {
    WPARAM k = 0;
    if (shift.Contains(ssShift)) k |= MK_SHIFT;
    if (shift.Contains(ssCtrl)) k |= MK_CONTROL;
    if (shift.Contains(ssAlt)) k |= MK_ALT;
    if (shift.Contains(ssLeft)) k |= MK_LBUTTON;
    if (shift.Contains(ssRight)) k |= MK_RBUTTON;
    if (shift.Contains(ssMiddle)) k |= MK_MBUTTON;
    return k;
}

TShiftState GetKeyShiftState() {
    return GKeyShiftState;
}
void SetKeyShiftState(TShiftState shift) {
    GKeyShiftState = shift;
}

// ---------------------------------------------------------------- Colours
namespace {
// Every index 0..30 of the platform's system colours, as one fixed desktop scheme.
constexpr TColor kSysColors[31] = {
    RGB(200, 200, 200), // 0 scroll bar
    RGB(0, 0, 0),       // 1 background
    RGB(153, 180, 209), // 2 active caption
    RGB(191, 205, 219), // 3 inactive caption
    RGB(240, 240, 240), // 4 menu
    RGB(255, 255, 255), // 5 window
    RGB(100, 100, 100), // 6 window frame
    RGB(0, 0, 0),       // 7 menu text
    RGB(0, 0, 0),       // 8 window text
    RGB(0, 0, 0),       // 9 caption text
    RGB(180, 180, 180), // 10 active border
    RGB(244, 247, 252), // 11 inactive border
    RGB(171, 171, 171), // 12 application workspace
    RGB(51, 153, 255),  // 13 highlight
    RGB(255, 255, 255), // 14 highlight text
    RGB(240, 240, 240), // 15 button face
    RGB(160, 160, 160), // 16 button shadow
    RGB(109, 109, 109), // 17 grey text
    RGB(0, 0, 0),       // 18 button text
    RGB(0, 0, 0),       // 19 inactive caption text
    RGB(255, 255, 255), // 20 button highlight
    RGB(105, 105, 105), // 21 3-D dark shadow
    RGB(227, 227, 227), // 22 3-D light
    RGB(0, 0, 0),       // 23 info text
    RGB(255, 255, 225), // 24 info background
    RGB(0, 0, 0),       // 25 (unused)
    RGB(0, 102, 204),   // 26 hot light
    RGB(185, 209, 234), // 27 gradient active caption
    RGB(215, 228, 242), // 28 gradient inactive caption
    RGB(51, 153, 255),  // 29 menu highlight
    RGB(240, 240, 240), // 30 menu bar
};

struct TColorIdent {
    TColor Value;
    const char* Name;
};
// Searched in order by both conversions. clLtGray and clDkGray share values with clSilver and
// clGray but are not listed, so they save as clSilver and clGray, and the text "clLtGray" is left
// to StrToInt.
constexpr TColorIdent kColorIdents[] = {
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"},
    {clSkyBlue, "clSkyBlue"},
    {clCream, "clCream"},
    {clMedGray, "clMedGray"},
    {clActiveBorder, "clActiveBorder"},
    {clActiveCaption, "clActiveCaption"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clBackground, "clBackground"},
    {clBtnFace, "clBtnFace"},
    {clBtnHighlight, "clBtnHighlight"},
    {clBtnShadow, "clBtnShadow"},
    {clBtnText, "clBtnText"},
    {clCaptionText, "clCaptionText"},
    {clDefault, "clDefault"},
    {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"},
    {clGrayText, "clGrayText"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clHotLight, "clHotLight"},
    {clInactiveBorder, "clInactiveBorder"},
    {clInactiveCaption, "clInactiveCaption"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clInfoBk, "clInfoBk"},
    {clInfoText, "clInfoText"},
    {clMenu, "clMenu"},
    {clMenuBar, "clMenuBar"},
    {clMenuHighlight, "clMenuHighlight"},
    {clMenuText, "clMenuText"},
    {clNone, "clNone"},
    {clScrollBar, "clScrollBar"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clWindowText, "clWindowText"},
};

// Default for fonts built later; SetScreenPixelsPerInch accepts only positive values.
Integer GScreenPixelsPerInch = 96;
} // namespace

namespace {
// nullptr means every system colour comes from kSysColors.
TSysColorSource GSysColorSource = nullptr;
} // namespace

void SetSysColorSource(TSysColorSource source) {
    GSysColorSource = source;
}

TColor GetSysColor(int index) {
    // Out-of-range indices answer 0 before the source is asked. A source answer of clNone falls
    // back to the table, so index 15 with no source gives RGB(240, 240, 240).
    if (index < 0 || index > 30) return 0;
    if (GSysColorSource) {
        const TColor c = GSysColorSource(index);
        if (c != clNone) return c;
    }
    return kSysColors[index];
}

TColor ColorToRGB(TColor color) {
    // System colours have the sign bit set, and the low byte is the index: clBtnFace is
    // 0x8000000F, giving index 15. clNone and clDefault are positive, so they pass through
    // unchanged.
    return color < 0 ? GetSysColor(color & 0xFF) : color;
}

bool ColorToIdent(TColor color, String& ident) {
    for (const auto& c : kColorIdents)
        if (c.Value == color) {
            ident = c.Name;
            return true;
        }
    return false;
}

bool IdentToColor(const String& ident, TColor& color) {
    for (const auto& c : kColorIdents)
        if (SameText(ident, c.Name)) {
            color = c.Value;
            return true;
        }
    return false;
}

// Named values come back as their name. Any other value is "$" and eight hex digits of its bit
// pattern: RGB(1,2,3) = 0x030201 gives "$00030201", and SysColor(25), which has no name, gives
// "$80000019".
String ColorToString(TColor color) {
    String s;
    if (ColorToIdent(color, s)) return s;
    char buf[16];
    std::snprintf(buf, sizeof buf, "$%08X", static_cast<unsigned>(color));
    return buf;
}

TColor StringToColor(const String& s) {
    TColor c;
    // Names are tried before numbers, so text that matches a name never reaches StrToInt.
    if (IdentToColor(s, c)) return c;
    return static_cast<TColor>(StrToInt(s));
}

Integer ScreenPixelsPerInch() {
    return GScreenPixelsPerInch;
}
void SetScreenPixelsPerInch(Integer ppi) {
    if (ppi > 0) GScreenPixelsPerInch = ppi;
}

// ---------------------------------------------------------------- Tools
void TGraphicsObject::Changed() {
    if (OnChange) OnChange(this);
}

// The resolution is copied once here; a later SetScreenPixelsPerInch does not reach fonts that
// already exist.
TFont::TFont() : FPixelsPerInch(ScreenPixelsPerInch()) {}

void TFont::SetData(const TFontData& data) {
    // The whole struct is compared, so setting a field to its current value fires no OnChange.
    // Every setter below routes through here.
    if (data == FData) return;
    FData = data;
    Changed();
}

void TFont::Assign(const TPersistent* source) {
    // Assigning a font to itself does nothing. Any source that is not a TFont goes to the base
    // Assign.
    if (source == this) return;
    if (auto* f = dynamic_cast<const TFont*>(source)) {
        TFontData d = f->FData;
        // Same size in points on a device of another resolution.
        if (f->FPixelsPerInch != FPixelsPerInch) d.Height = -MulDiv(f->Size(), FPixelsPerInch, 72);
        SetData(d);
        return;
    }
    TGraphicsObject::Assign(source);
}

void TFont::SetName(const String& name) {
    // An empty name is ignored, and the old name stays.
    if (name.empty()) return;
    TFontData d = FData;
    d.Name = name;
    SetData(d);
}

Integer TFont::Size() const {
    // The sign flips because a negative Height means character height: -16 at 96 ppi gives 12
    // points. A positive (cell) Height reads as a negative Size.
    return -MulDiv(FData.Height, 72, FPixelsPerInch);
}

void TFont::SetSize(Integer points) {
    // 12 points at 96 ppi gives Height -MulDiv(12, 96, 72) = -16.
    SetHeight(-MulDiv(points, FPixelsPerInch, 72));
}

void TFont::SetHeight(Integer pixels) {
    TFontData d = FData;
    d.Height = pixels;
    SetData(d);
}

void TFont::SetStyle(TFontStyles style) {
    TFontData d = FData;
    d.Style = style;
    SetData(d);
}

void TFont::SetColor(TColor color) {
    TFontData d = FData;
    d.Color = color;
    SetData(d);
}

void TFont::SetCharset(TFontCharset charset) {
    TFontData d = FData;
    d.Charset = charset;
    SetData(d);
}

void TFont::SetPitch(TFontPitch pitch) {
    TFontData d = FData;
    d.Pitch = pitch;
    SetData(d);
}

void TFont::SetOrientation(Integer tenths) {
    TFontData d = FData;
    d.Orientation = tenths;
    SetData(d);
}

void TFont::SetPixelsPerInch(Integer ppi) {
    // The resolution is not part of FData, so changing it fires no OnChange. Non-positive values
    // are ignored.
    if (ppi > 0) FPixelsPerInch = ppi;
}

void TPen::Assign(const TPersistent* source) {
    if (source == this) return;
    if (auto* p = dynamic_cast<const TPen*>(source)) {
        // Copies the data as it is, with no resolution adjustment because pens keep none.
        SetData(p->FData);
        return;
    }
    TGraphicsObject::Assign(source);
}

void TPen::SetData(const TPenData& data) {
    if (data == FData) return;
    FData = data;
    Changed();
}

void TPen::SetColor(TColor color) {
    TPenData d = FData;
    d.Color = color;
    SetData(d);
}

void TPen::SetWidth(Integer width) {
    // Negative widths are ignored; zero is accepted.
    if (width < 0) return;
    TPenData d = FData;
    d.Width = width;
    SetData(d);
}

void TPen::SetStyle(TPenStyle style) {
    TPenData d = FData;
    d.Style = style;
    SetData(d);
}

void TPen::SetMode(TPenMode mode) {
    TPenData d = FData;
    d.Mode = mode;
    SetData(d);
}

void TBrush::Assign(const TPersistent* source) {
    if (source == this) return;
    if (auto* b = dynamic_cast<const TBrush*>(source)) {
        // The data is copied whole, so a clear source stays clear here, unlike a copy made through
        // SetColor.
        SetData(b->FData);
        return;
    }
    TGraphicsObject::Assign(source);
}

void TBrush::SetData(const TBrushData& data) {
    if (data == FData) return;
    FData = data;
    Changed();
}

void TBrush::SetColor(TColor color) {
    TBrushData d = FData;
    d.Color = color;
    // Colour and style change in one SetData, so OnChange fires once, not twice.
    if (d.Style == TBrushStyle::bsClear) d.Style = TBrushStyle::bsSolid;
    SetData(d);
}

void TBrush::SetStyle(TBrushStyle style) {
    TBrushData d = FData;
    d.Style = style;
    SetData(d);
}

void TDeviceContext::PolyPolyline(const TPoint* points, const Integer* counts, int parts,
                                  const TPenData& pen) {
    // A part with fewer than two points is skipped, but its points are still stepped over. For
    // counts {3,1,2}, points 0..2 and 4..5 are drawn and point 3 is passed by. A negative count
    // steps over nothing.
    for (int i = 0; i < parts; ++i) {
        if (counts[i] >= 2) Polyline(points, counts[i], pen);
        points += std::max<Integer>(0, counts[i]);
    }
}

Double TDeviceContext::CharAdvance(char32_t cp, const TFontData& font) {
    // Whole pixels of eight in a row: an eighth of a pixel finer than one alone.
    String one;
    // Encodes cp as UTF-8 in one to four bytes, chosen by range.
    if (cp < 0x80) {
        one += static_cast<char>(cp);
    } else if (cp < 0x800) {
        one += static_cast<char>(0xC0 | (cp >> 6));
        one += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        one += static_cast<char>(0xE0 | (cp >> 12));
        one += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        one += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        one += static_cast<char>(0xF0 | (cp >> 18));
        one += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        one += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        one += static_cast<char>(0x80 | (cp & 0x3F));
    }
    String eight;
    for (int i = 0; i < 8; ++i)
        eight += one;
    // For example, if eight copies measure 53 pixels, the advance is 6.625.
    return TextExtent(eight, font).cx / 8.0;
}

// ---------------------------------------------------------------- Pictures
void TGraphic::SetTransparent(bool value) {
    // Only a real change reaches Changed.
    if (value == FTransparent) return;
    FTransparent = value;
    Changed();
}

void TGraphic::Changed() {
    // Modified is set before handlers run, so they already see it true; it is cleared only through
    // SetModified.
    FModified = true;
    if (OnChange) OnChange(this);
}

void TGraphic::LoadFromFile(const String& fileName) {
    TFileStream s(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(s);
}

void TGraphic::SaveToFile(const String& fileName) const {
    SaveFileSafely(fileName, [this](TStream& s) { SaveToStream(s); });
}

void TGraphic::Draw(TCanvas& canvas, const TRect& rect) const {
    // Handle may create a context. Without one the picture is silently not drawn, where
    // RequiredHandle would throw.
    if (TDeviceContext* dc = canvas.Handle()) dc->DrawGraphic(rect, *this);
}

// ---------------------------------------------------------------- Canvas
TCanvas::TCanvas()
    : FFont(std::make_unique<TFont>()), FPen(std::make_unique<TPen>()), FBrush(std::make_unique<TBrush>()) {}

TCanvas::~TCanvas() = default;

void TCanvas::SetHandle(TDeviceContext* dc) {
    // The canvas does not own dc. Setting nullptr makes the next Handle call CreateHandle again.
    FHandle = dc;
}

TDeviceContext* TCanvas::Handle() {
    // Subclasses give the canvas a context by overriding CreateHandle to call SetHandle. The base
    // version sets none, so Handle returns nullptr.
    if (!FHandle) CreateHandle();
    return FHandle;
}

void TCanvas::CreateHandle() {}

TDeviceContext& TCanvas::RequiredHandle() {
    if (TDeviceContext* dc = Handle()) return *dc;
    // Every draw and measure call below passes through here, so on a canvas without a context they
    // all raise this.
    throw EInvalidOperation("Canvas does not allow drawing");
}

void TCanvas::MoveTo(Integer x, Integer y) {
    // Only records the position; no context is needed.
    FPenPos = TPoint(x, y);
}

void TCanvas::LineTo(Integer x, Integer y) {
    TPoint pts[2] = {FPenPos, TPoint(x, y)};
    RequiredHandle().Polyline(pts, 2, FPen->Data());
    // The pen moves to the end point only after the device call returns, so a throw leaves it
    // where it was.
    FPenPos = pts[1];
}

void TCanvas::Polyline(const std::vector<TPoint>& points) {
    Polyline(points.data(), static_cast<int>(points.size()));
}

void TCanvas::Polyline(const TPoint* points, int count) {
    // Too few points return before any context is asked for, so nothing throws even on a canvas
    // without one.
    if (count < 2) return;
    RequiredHandle().Polyline(points, count, FPen->Data());
}

void TCanvas::PolyPolyline(const std::vector<TPoint>& points, const std::vector<Integer>& counts) {
    // Asked for before counting, so this throws without a context even when no part would be
    // drawn.
    TDeviceContext& dc = RequiredHandle();
    // Only the parts that the points cover reach the device.
    size_t at = 0, parts = 0;
    for (Integer n : counts) {
        // Counting stops at the first negative count or the first count that runs past the points.
        // With 5 points and counts {2,2,3}, two parts and four points reach the device.
        if (n < 0 || at + static_cast<size_t>(n) > points.size()) break;
        at += static_cast<size_t>(n);
        ++parts;
    }
    if (parts > 0) dc.PolyPolyline(points.data(), counts.data(), static_cast<int>(parts), FPen->Data());
}

void TCanvas::Polygon(const std::vector<TPoint>& points) {
    // Fewer than two points draw nothing and ask for no context.
    if (points.size() < 2) return;
    RequiredHandle().Polygon(points.data(), static_cast<int>(points.size()), FPen->Data(), FBrush->Data());
}

void TCanvas::Rectangle(Integer x1, Integer y1, Integer x2, Integer y2) {
    Rectangle(TRect(x1, y1, x2, y2));
}

void TCanvas::Rectangle(const TRect& r) {
    RequiredHandle().Rectangle(r, FPen->Data(), FBrush->Data());
}

void TCanvas::Ellipse(Integer x1, Integer y1, Integer x2, Integer y2) {
    Ellipse(TRect(x1, y1, x2, y2));
}

void TCanvas::Ellipse(const TRect& r) {
    RequiredHandle().Ellipse(r, FPen->Data(), FBrush->Data());
}

void TCanvas::FillRect(const TRect& r) {
    RequiredHandle().FillRect(r, FBrush->Data());
}

void TCanvas::FrameRect(const TRect& r) {
    // The four one-pixel strips use the brush, not the pen. The side strips leave out the top and
    // bottom rows so no corner is filled twice: (0,0,4,3) fills row 0, row 2, and columns 0 and 3
    // of row 1.
    if (r.IsEmpty()) return;
    TDeviceContext& dc = RequiredHandle();
    const TBrushData& b = FBrush->Data();
    dc.FillRect(TRect(r.Left, r.Top, r.Right, r.Top + 1), b);
    dc.FillRect(TRect(r.Left, r.Bottom - 1, r.Right, r.Bottom), b);
    dc.FillRect(TRect(r.Left, r.Top + 1, r.Left + 1, r.Bottom - 1), b);
    dc.FillRect(TRect(r.Right - 1, r.Top + 1, r.Right, r.Bottom - 1), b);
}

void TCanvas::DrawFocusRect(const TRect& r) {
    RequiredHandle().DrawFocusRect(r);
}

void TCanvas::InvertRect(const TRect& r) {
    RequiredHandle().InvertRect(r);
}

void TCanvas::DrawEdge(TRect& r, Cardinal edge, Cardinal flags) {
    TDeviceContext& dc = RequiredHandle();
    TRect rc = r;
    // Draws the requested one-pixel sides, then shrinks rc on exactly those sides, so the inner
    // bevel lands inside the outer one. It does nothing once rc is empty.
    auto bevel = [&](TColor topLeft, TColor bottomRight) {
        if (rc.IsEmpty()) return;
        TBrushData tl{topLeft, TBrushStyle::bsSolid}, br{bottomRight, TBrushStyle::bsSolid};
        // Top-left sides first, so the two far corners end in the bottom-right colour.
        if (flags & BF_LEFT) dc.FillRect(TRect(rc.Left, rc.Top, rc.Left + 1, rc.Bottom), tl);
        if (flags & BF_TOP) dc.FillRect(TRect(rc.Left, rc.Top, rc.Right, rc.Top + 1), tl);
        if (flags & BF_RIGHT) dc.FillRect(TRect(rc.Right - 1, rc.Top, rc.Right, rc.Bottom), br);
        if (flags & BF_BOTTOM) dc.FillRect(TRect(rc.Left, rc.Bottom - 1, rc.Right, rc.Bottom), br);
        if (flags & BF_LEFT) ++rc.Left;
        if (flags & BF_TOP) ++rc.Top;
        if (flags & BF_RIGHT) --rc.Right;
        if (flags & BF_BOTTOM) --rc.Bottom;
    };
    const bool flat = flags & BF_FLAT, mono = flags & BF_MONO;
    // The outer colours are chosen in priority order: mono, then flat, then raised, else sunken.
    // EDGE_RAISED with BF_RECT on (0,0,10,10) draws two raised bevels and leaves rc as (2,2,8,8).
    if (edge & BDR_OUTER) {
        if (mono)
            bevel(clWindowFrame, clWindowFrame);
        else if (flat)
            bevel(clBtnShadow, clBtnShadow);
        else if (edge & BDR_RAISEDOUTER)
            bevel(cl3DLight, cl3DDkShadow);
        else
            bevel(clBtnShadow, clBtnHighlight);
    }
    if (edge & BDR_INNER) {
        if (mono)
            bevel(clWindow, clWindow);
        else if (flat)
            bevel(clBtnFace, clBtnFace);
        else if (edge & BDR_RAISEDINNER)
            bevel(clBtnHighlight, clBtnShadow);
        else
            bevel(cl3DDkShadow, cl3DLight);
    }
    // BF_MIDDLE fills whatever is left inside the bevels, if anything.
    if ((flags & BF_MIDDLE) && !rc.IsEmpty())
        dc.FillRect(rc, TBrushData{mono ? clWindow : clBtnFace, TBrushStyle::bsSolid});
    // Without BF_ADJUST the caller's rectangle is left as it was.
    if (flags & BF_ADJUST) r = rc;
}

// Measures through TextExtent, so it needs a context like any drawing call.
Integer TCanvas::TextWidth(const String& text) {
    return TextExtent(text).cx;
}
Integer TCanvas::TextHeight(const String& text) {
    return TextExtent(text).cy;
}

TSize TCanvas::TextExtent(const String& text) {
    return RequiredHandle().TextExtent(text, FFont->Data());
}

TTextMetric TCanvas::TextMetrics() {
    return RequiredHandle().TextMetrics(FFont->Data());
}

void TCanvas::TextOut(Integer x, Integer y, const String& text) {
    ExtTextOut(x, y, 0, nullptr, text);
}

void TCanvas::TextRect(const TRect& rect, Integer x, Integer y, const String& text) {
    // The text is always clipped to rect, and rect is filled unless the brush is clear.
    Cardinal options = ETO_CLIPPED;
    if (FBrush->Style() != TBrushStyle::bsClear) options |= ETO_OPAQUE;
    ExtTextOut(x, y, options, &rect, text);
}

void TCanvas::ExtTextOut(Integer x, Integer y, Cardinal options, const TRect* rect, const String& text) {
    TDeviceContext& dc = RequiredHandle();
    const TFontData& font = FFont->Data();
    const bool updateCP = FTextAlign & TA_UPDATECP;
    // In update mode the x and y arguments are ignored, and the text starts at the pen position.
    if (updateCP) {
        x = FPenPos.X;
        y = FPenPos.Y;
    }
    // Empty text measures 0 by 0 without asking the device.
    TSize ext = text.empty() ? TSize(0, 0) : dc.TextExtent(text, font);
    Integer left = x, top = y;
    // The TA_CENTER mask (6) picks left (0), right (2) or centre (6). For example, a 40-pixel-wide
    // text centred at x = 100 starts at 80.
    switch (FTextAlign & TA_CENTER) {
    case TA_CENTER:
        left = x - ext.cx / 2;
        break;
    case TA_RIGHT:
        left = x - ext.cx;
        break;
    default:
        break;
    }
    // The TA_BASELINE mask (24) picks top (0), bottom (8) or baseline (24). On the baseline, the
    // top is y minus the font's ascent.
    switch (FTextAlign & TA_BASELINE) {
    case TA_BASELINE:
        top = y - dc.TextMetrics(font).tmAscent;
        break;
    case TA_BOTTOM:
        top = y - ext.cy;
        break;
    default:
        break;
    }
    const TBrushData* opaque = FBrush->Style() != TBrushStyle::bsClear ? &FBrush->Data() : nullptr;
    const TRect* opaqueRect = nullptr;
    // The opaque rectangle takes the background colour even when the brush is clear.
    const TBrushData bk{FBrush->Color(), TBrushStyle::bsSolid};
    if ((options & ETO_OPAQUE) && rect) {
        opaque = &bk;
        opaqueRect = rect;
    }
    const TRect* clip = (options & ETO_CLIPPED) && rect ? rect : nullptr;
    const bool rtl = ((options | FTextFlags) & ETO_RTLREADING) || (FTextAlign & TA_RTLREADING);
    // Nothing reaches the device when there is neither text nor an opaque rectangle.
    if (!text.empty() || opaqueRect) dc.TextOut(left, top, text, font, opaque, opaqueRect, clip, rtl);
    // In update mode only X advances, leftward for right-aligned text. Otherwise the pen still
    // moves, to the right end of the text at y.
    if (updateCP)
        FPenPos.X = (FTextAlign & TA_CENTER) == TA_RIGHT ? x - ext.cx : x + ext.cx;
    else
        FPenPos = TPoint(x + ext.cx, y);
}

void TCanvas::Draw(Integer x, Integer y, const TGraphic* graphic) {
    // A null or empty picture is skipped. Otherwise it is drawn at (x, y) in a rectangle of its
    // own width and height.
    if (!graphic || graphic->Empty()) return;
    graphic->Draw(*this, Bounds(x, y, graphic->Width(), graphic->Height()));
}

void TCanvas::StretchDraw(const TRect& rect, const TGraphic* graphic) {
    if (!graphic || graphic->Empty()) return;
    graphic->Draw(*this, rect);
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect) {
    // Both canvases must yield a context. The raster operation is this canvas's CopyMode.
    RequiredHandle().CopyRect(dest, source.RequiredHandle(), sourceRect, FCopyMode);
}

TColor TCanvas::Pixels(Integer x, Integer y) {
    return RequiredHandle().GetPixel(x, y);
}

void TCanvas::SetPixels(Integer x, Integer y, TColor color) {
    RequiredHandle().SetPixel(x, y, color);
}

TRect TCanvas::ClipRect() {
    return RequiredHandle().ClipBox();
}
int TCanvas::SaveClip() {
    return RequiredHandle().Save();
}
void TCanvas::RestoreClip(int token) {
    RequiredHandle().Restore(token);
}
void TCanvas::IntersectClipRect(const TRect& r) {
    RequiredHandle().IntersectClip(r);
}
void TCanvas::ExcludeClipRect(const TRect& r) {
    RequiredHandle().ExcludeClip(r);
}
void TCanvas::MoveOrigin(Integer dx, Integer dy) {
    RequiredHandle().MoveOrigin(dx, dy);
}
void TCanvas::SetMirror(Integer width) {
    RequiredHandle().SetMirror(width);
}
Integer TCanvas::GetDeviceCaps(Integer index) {
    return RequiredHandle().GetDeviceCaps(index);
}

void Frame3D(TCanvas& canvas, TRect& rect, TColor topColor, TColor bottomColor, Integer width) {
    // Sets pen width 1 and leaves the pen colour at bottomColor afterwards.
    canvas.Pen()->SetWidth(1);
    // Right and Bottom are pulled in by one because rectangles exclude their far column and row,
    // and the two steps at the end undo it.
    --rect.Bottom;
    --rect.Right;
    while (width > 0) {
        --width;
        TPoint topLeft(rect.Left, rect.Top), topRight(rect.Right, rect.Top),
            bottomLeft(rect.Left, rect.Bottom), bottomRight(rect.Right, rect.Bottom);
        canvas.Pen()->SetColor(topColor);
        canvas.Polyline({bottomLeft, topLeft, topRight});
        canvas.Pen()->SetColor(bottomColor);
        // The second line ends one pixel left of the bottom-left corner, so the excluded end point
        // falls outside. That corner is redrawn in bottomColor. On (0,0,10,10) with width 1, lines
        // run along x 0..9 and y 0..9, and rect leaves as (1,1,9,9).
        --bottomLeft.X;
        canvas.Polyline({topRight, bottomRight, bottomLeft});
        InflateRect(rect, -1, -1);
    }
    ++rect.Bottom;
    ++rect.Right;
}

Integer DrawText(TCanvas& canvas, const String& text, TRect& rect, Cardinal format) {
    return canvas.DrawText(text, rect, format);
}

} // namespace plat
