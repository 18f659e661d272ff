#pragma once
// Speed buttons (tool-bar style buttons with a glyph, groups and a flat look) and bitmap buttons
// (push buttons with a glyph and stock kinds).

#include "platform/ui/qt/ImgList.h"
#include "platform/ui/qt/StdCtrls.h"

class QPainter;

namespace plat {

enum class TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum class TButtonState { bsUp, bsDisabled, bsDown, bsExclusive };
using TNumGlyphs = Integer; // 1 to 4 pictures side by side: up, disabled, clicked, down

// The glyph of a button: a bitmap of NumGlyphs pictures side by side, drawn with its
// transparent colour (the bottom-left pixel unless the bitmap says otherwise) left out.
class TButtonGlyph {
public:
    TButtonGlyph();
    ~TButtonGlyph();
    TBitmap* Glyph() const { return FGlyph.get(); }
    void SetGlyph(const TBitmap* glyph);
    TNumGlyphs NumGlyphs() const { return FNumGlyphs; }
    void SetNumGlyphs(TNumGlyphs value);
    // Size of one picture.
    TSize GlyphSize() const;
    bool Empty() const;
    // Lays out glyph and caption in client and draws both; returns the caption's rectangle.
    TRect Draw(TCanvas& canvas, const TRect& client, const TPoint& offset, const String& caption,
               TButtonLayout layout, Integer margin, Integer spacing, TButtonState state, bool transparent,
               bool rightToLeft);
    TNotifyEvent OnChange;

private:
    void DrawGlyph(TCanvas& canvas, const TPoint& at, TButtonState state, bool transparent);
    // The glyph's fine form on a denser screen.
    void DrawFineGlyph(QPainter& p, const TPoint& at, const TSize& size, Integer index, bool makeDisabled,
                       bool transparent, TColor highlight, TColor shadow) const;
    std::unique_ptr<TBitmap> FGlyph;
    TNumGlyphs FNumGlyphs = 1;
};

// The speed button, on either kind of control: without a window of its own, as the desktop's
// speed buttons are, or with one, so that it can take the focus (TFocusSpeedButton).
template <class TBase> class TSpeedButtonBase : public TBase {
public:
    explicit TSpeedButtonBase(TComponent* owner);
    ~TSpeedButtonBase() override;

    // Buttons of one parent with the same GroupIndex (not 0) are down one at a time.
    Integer GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(Integer value);
    // In a group, whether the down button may be clicked up again.
    bool AllowAllUp() const { return FAllowAllUp; }
    void SetAllowAllUp(bool value);
    bool Down() const { return FDown; }
    void SetDown(bool value);
    // Flat: no frame until the mouse is over the button.
    bool Flat() const { return FFlat; }
    void SetFlat(bool value);
    TBitmap* Glyph() const { return FGlyph->Glyph(); }
    void SetGlyph(const TBitmap* glyph) { FGlyph->SetGlyph(glyph); }
    TNumGlyphs NumGlyphs() const { return FGlyph->NumGlyphs(); }
    void SetNumGlyphs(TNumGlyphs value) { FGlyph->SetNumGlyphs(value); }
    TButtonLayout Layout() const { return FLayout; }
    void SetLayout(TButtonLayout value);
    Integer Margin() const { return FMargin; }
    void SetMargin(Integer value);
    Integer Spacing() const { return FSpacing; }
    void SetSpacing(Integer value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);
    // The mouse is over the button now.
    bool MouseInControl() const { return FMouseInControl; }
    TButtonState State() const { return FState; }
    void Click() override;

protected:
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    // Draws the face and frame of the current state; Paint adds glyph and caption.
    void DrawFrame(TRect& r);
    // Shows the button pressed (a key held on it) or up again.
    void ShowPressed(bool pressed);

private:
    void UpdateExclusive();
    std::unique_ptr<TButtonGlyph> FGlyph;
    Integer FGroupIndex = 0;
    bool FAllowAllUp = false;
    bool FDown = false;
    bool FFlat = false;
    bool FDragging = false;
    bool FMouseInControl = false;
    bool FTransparent = true;
    TButtonLayout FLayout = TButtonLayout::blGlyphLeft;
    Integer FMargin = -1;
    Integer FSpacing = 4;
    TButtonState FState = TButtonState::bsUp;
};

extern template class TSpeedButtonBase<TGraphicControl>;
extern template class TSpeedButtonBase<TCustomControl>;

class TSpeedButton : public TSpeedButtonBase<TGraphicControl> {
public:
    using TSpeedButtonBase::TSpeedButtonBase;
};

// A speed button with a window of its own, in the Tab order as a push button is: a click
// focuses it, it shows the focus, and Space or Enter clicks it.
class TFocusSpeedButton : public TSpeedButtonBase<TCustomControl> {
public:
    explicit TFocusSpeedButton(TComponent* owner);

protected:
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void KeyDown(Word& key, TShiftState shift) override;
    void KeyUp(Word& key, TShiftState shift) override;

private:
    bool FSpaceDown = false;
};

enum class TBitBtnKind {
    bkCustom,
    bkOK,
    bkCancel,
    bkHelp,
    bkYes,
    bkNo,
    bkClose,
    bkAbort,
    bkRetry,
    bkIgnore,
    bkAll
};

// A push button with a glyph. A stock Kind gives caption, glyph and modal result (and makes
// bkOK and bkYes the default button, bkCancel and bkNo the cancel button); bkClose closes the
// form it is on.
class TBitBtn : public TButton {
public:
    explicit TBitBtn(TComponent* owner);
    ~TBitBtn() override;

    TBitBtnKind Kind() const { return FKind; }
    void SetKind(TBitBtnKind value);
    TBitmap* Glyph() const { return FGlyph->Glyph(); }
    void SetGlyph(const TBitmap* glyph);
    TNumGlyphs NumGlyphs() const { return FGlyph->NumGlyphs(); }
    void SetNumGlyphs(TNumGlyphs value) { FGlyph->SetNumGlyphs(value); }
    TButtonLayout Layout() const { return FLayout; }
    void SetLayout(TButtonLayout value);
    Integer Margin() const { return FMargin; }
    void SetMargin(Integer value);
    Integer Spacing() const { return FSpacing; }
    void SetSpacing(Integer value);
    void Click() override;

protected:
    void DrawCaption(TRect r) override;

private:
    void DrawStockGlyph(TCanvas& canvas, const TRect& r);
    std::unique_ptr<TButtonGlyph> FGlyph;
    TBitBtnKind FKind = TBitBtnKind::bkCustom;
    TButtonLayout FLayout = TButtonLayout::blGlyphLeft;
    Integer FMargin = -1;
    Integer FSpacing = 4;
};

} // namespace plat
