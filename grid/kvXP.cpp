/*
 * Paints the grid's shaded fills. GradientFillRect splits a rectangle into equal whole-pixel bands
 * of interpolated colour; XPFillRect builds the button face from three such gradients between
 * gamma-shaded copies of one colour, plus an edge strip; TkvPanel uses that face as its background
 * when XPStyle is set.
 */
#include "grid/kvXP.h"

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

// Fills with a brush of its own and leaves the canvas's brush as the caller set it.
void FillSolid(TCanvas& canvas, const TRect& r, TColor color) {
    // The brush is restored afterwards, so callers that set their own brush before painting keep
    // it.
    const TBrushData saved = canvas.Brush()->Data();
    canvas.Brush()->SetData(TBrushData{color, TBrushStyle::bsSolid});
    canvas.FillRect(r);
    canvas.Brush()->SetData(saved);
}

bool Vertical(TFillDirection d) {
    return d == fdTopToBottom || d == fdBottomToTop;
}

bool Reversed(TFillDirection d) {
    return d == fdBottomToTop || d == fdRightToLeft;
}

} // namespace

void GradientFillRect(TCanvas& Canvas, const TRect& Rect, TColor StartColor, TColor EndColor,
                      TFillDirection Direction, Byte Colors) {
    if (Rect.IsEmpty()) return;
    const TColor S = ColorToRGB(StartColor);
    if (Colors < 2) {
        FillSolid(Canvas, Rect, S);
        return;
    }
    const TColor E = ColorToRGB(EndColor);
    // Painting always runs from the top or left; the reversed directions swap the ends.
    const TColor base = Reversed(Direction) ? E : S;
    const TColor other = Reversed(Direction) ? S : E;
    const Integer baseR = GetRValue(base), baseG = GetGValue(base), baseB = GetBValue(base);
    const Integer dR = GetRValue(other) - baseR, dG = GetGValue(other) - baseG, dB = GetBValue(other) - baseB;

    const bool vertical = Vertical(Direction);
    const Integer extent = vertical ? Rect.Bottom - Rect.Top : Rect.Right - Rect.Left;
    // The band count is clamped to the extent, so no band is narrower than one pixel once the
    // extent is 2 or more. Example: extent 10 and Colors 4 give n 4 and w 2.
    const Integer n = std::max<Integer>(2, std::min<Integer>(Colors, extent));
    const Integer w = extent / n;

    Canvas.Pen()->SetStyle(TPenStyle::psSolid);
    Canvas.Pen()->SetMode(TPenMode::pmCopy);

    // When the extent is 1, n is 2 and w is 0, so no band is drawn and the single row comes from
    // the tail fill below.
    if (w > 0)
        for (Integer i = 0; i < n; ++i) {
            TRect band = Rect;
            if (vertical) {
                band.Top = Rect.Top + i * w;
                band.Bottom = band.Top + w;
            } else {
                band.Left = Rect.Left + i * w;
                band.Right = band.Left + w;
            }
            const TColor c =
                RGB(baseR + MulDiv(i, dR, n - 1), baseG + MulDiv(i, dG, n - 1), baseB + MulDiv(i, dB, n - 1));
            FillSolid(Canvas, band, c);
        }

    // Example: extent 10 with n 4 leaves 2 rows after the bands, and those are filled with the end
    // colour.
    const Integer rest = extent % n;
    if (rest > 0) {
        TRect tail = Rect;
        if (vertical)
            tail.Top = Rect.Bottom - rest;
        else
            tail.Left = Rect.Right - rest;
        FillSolid(Canvas, tail, Reversed(Direction) ? S : E);
    }
}

Integer DoGamma(Integer Value, double Gamma) {
    const double v = std::nearbyint(255.0 * std::pow(Value / 255.0, 1.0 / Gamma));
    // A gamma of 0 or below, or a value outside 0..255, gives infinities or NaN; converting
    // those to an integer is undefined, so they count as the top of the scale.
    if (!(v < 255.0)) return 255;
    return static_cast<Integer>(v);
}

TColor GammaTransform(TColor Color, double Gamma) {
    const double g = 1.0 / Gamma;
    return RGB(DoGamma(GetRValue(Color), g), DoGamma(GetGValue(Color), g), DoGamma(GetBValue(Color), g));
}

void XPFillRect(TCanvas& Canvas, const TRect& Rect, TColor Color) {
    // Negative colours are converted to RGB first, because GammaTransform reads the channels
    // straight from the value.
    if (Color < 0) Color = ColorToRGB(Color);
    // A gamma below 1 lightens and above 1 darkens, so c0 to c3 run from lightest to darkest.
    const TColor c0 = GammaTransform(Color, 0.5);
    const TColor c1 = GammaTransform(Color, 0.8);
    const TColor c2 = GammaTransform(Color, 1.2);
    const TColor c3 = GammaTransform(Color, 1.6);
    const Integer h = Rect.Bottom - Rect.Top;
    // Example: a height of 20 from Top 0 puts y1 at 4 and y2 at 16, giving a 4-row top, a 12-row
    // body and a 4-row bottom.
    const auto y1 = static_cast<Integer>(std::nearbyint(Rect.Top + 0.2 * h));
    const auto y2 = static_cast<Integer>(std::nearbyint(Rect.Top + 0.8 * h));
    // One band per pixel row: the colour count is the band's height less one, as a byte.
    auto band = [&](Integer left, Integer top, Integer right, Integer bottom, TColor from, TColor to) {
        // A band of height 1 or 2 gets a colour count of 0 or 1, which GradientFillRect paints as
        // a solid start colour.
        GradientFillRect(Canvas, TRect(left, top, right, bottom), from, to, fdTopToBottom,
                         static_cast<Byte>((bottom - top - 1) & 0xFF));
    };
    band(Rect.Left, Rect.Top, Rect.Right, y1, c0, c1);
    band(Rect.Left, y1, Rect.Right, y2, c1, c2);
    band(Rect.Left, y2, Rect.Right, Rect.Bottom, c2, c3);
    // Drawn last, so the 3-pixel strip at the right covers the three bands there with one gradient
    // running from the lightest to the darkest shade.
    band(Rect.Right - 3, Rect.Top, Rect.Right, Rect.Bottom, c0, c3);
}

// ---------------------------------------------------------------- TkvPanel
TkvPanel::TkvPanel(TComponent* AOwner) : TPanel(AOwner) {}

void TkvPanel::SetXPStyle(bool value) {
    // Setting the same value again does not trigger a repaint.
    if (value == FXPStyle) return;
    FXPStyle = value;
    Invalidate();
}

void TkvPanel::Paint() {
    TCanvas& canvas = *Canvas();
    TRect r = ClientRect();
    TColor top, bottom;
    // Outer bevel, then the border in the panel colour, then the inner bevel are drawn in that
    // order, each with the same r, and the fill afterwards covers r as those calls leave it.
    if (BevelOuter() != TBevelCut::bvNone) {
        BevelColors(BevelOuter(), top, bottom);
        Frame3D(canvas, r, top, bottom, BevelWidth());
    }
    Frame3D(canvas, r, Color(), Color(), BorderWidth());
    if (BevelInner() != TBevelCut::bvNone) {
        BevelColors(BevelInner(), top, bottom);
        Frame3D(canvas, r, top, bottom, BevelWidth());
    }
    if (FXPStyle) {
        XPFillRect(canvas, r, Color());
    } else {
        canvas.Brush()->SetColor(Color());
        canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
        canvas.FillRect(r);
    }
}

} // namespace kv
