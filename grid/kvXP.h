#pragma once
// The "XP" look of the grid: banded colour gradients, gamma-shaded colours, the button-face fill
// the dimension buttons and header cells share, and a panel that paints itself with that fill.

#include "foundation/kvCommon.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/qt/ExtCtrls.h"

namespace kv {

enum class TkvVisualStyle { vsNormal, vsXP };
constexpr auto vsNormal = TkvVisualStyle::vsNormal;
constexpr auto vsXP = TkvVisualStyle::vsXP;

enum class TFillDirection { fdTopToBottom, fdBottomToTop, fdLeftToRight, fdRightToLeft };
constexpr auto fdTopToBottom = TFillDirection::fdTopToBottom;
constexpr auto fdBottomToTop = TFillDirection::fdBottomToTop;
constexpr auto fdLeftToRight = TFillDirection::fdLeftToRight;
constexpr auto fdRightToLeft = TFillDirection::fdRightToLeft;

// Fills rect with Colors bands from StartColor to EndColor, always painted from the top or left
// (the reversed directions swap the ends). The first band has the start colour, the last band
// the end colour exactly; rows or columns left over by the whole-pixel bands take the end colour.
// Fewer than 2 colours fill the rectangle with the start colour.
void GradientFillRect(TCanvas& Canvas, const TRect& Rect, TColor StartColor, TColor EndColor,
                      TFillDirection Direction, Byte Colors);

// 255 * (Value / 255) ^ (1 / Gamma), rounded halves to even, at most 255.
Integer DoGamma(Integer Value, double Gamma);
// Each channel raised to the power Gamma (on the 0..1 scale): below 1 lightens, above 1 darkens.
// The top byte of Color is dropped, so pass RGB values, not system colours.
TColor GammaTransform(TColor Color, double Gamma);

// The button face: a light top fifth, a body that darkens slowly, a darker bottom fifth and a
// shaded 3-pixel strip at the right edge.
void XPFillRect(TCanvas& Canvas, const TRect& Rect, TColor Color);

// A panel drawn flat or, with XPStyle, with the button-face fill; it draws no caption.
class TkvPanel : public TPanel {
public:
    explicit TkvPanel(TComponent* AOwner);

    bool XPStyle() const { return FXPStyle; }
    void SetXPStyle(bool value);

protected:
    void Paint() override;

private:
    bool FXPStyle = false;
};

} // namespace kv
