// Speed buttons, bitmap buttons and the glyph drawing they share.

#include "platform/ui/qt/Buttons.h"

#include <algorithm>

#include <QImage>
#include <QPainter>

#include "platform/ui/qt/QtCanvas.h"
#include "platform/ui/qt/StdCtrlsPrivate.h"

namespace plat {

using namespace detail;

// ---------------------------------------------------------------- TButtonGlyph
TButtonGlyph::TButtonGlyph() : FGlyph(std::make_unique<TBitmap>()) {
    // The bitmap's changes are passed on with a null sender, so whoever owns this glyph (the speed
    // button or bit button below) hears about them through the glyph's own OnChange and repaints.
    FGlyph->OnChange = [this](TObject*) {
        if (OnChange) OnChange(nullptr);
    };
}

// The bitmap's handler captures this. Clearing it first means a change the bitmap reports while it
// is torn down can no longer reach this glyph's OnChange once its destructor has begun.
TButtonGlyph::~TButtonGlyph() {
    FGlyph->OnChange = nullptr;
}

// A null glyph empties the bitmap by giving it zero width. Either way OnChange fires at the end,
// even when nothing else changed.
void TButtonGlyph::SetGlyph(const TBitmap* glyph) {
    if (glyph)
        FGlyph->Assign(glyph);
    else
        FGlyph->SetWidth(0);
    // A strip of square pictures says how many it holds.
    if (glyph && glyph->Height() > 0 && glyph->Width() % glyph->Height() == 0) {
        // Only an exact strip of squares changes the count. 64 x 16 gives 4 and 32 x 16 gives 2.
        // 80 x 16 (5) or 50 x 16 (not a whole number) keep the previous FNumGlyphs.
        const Integer n = glyph->Width() / glyph->Height();
        if (n >= 1 && n <= 4) FNumGlyphs = n;
    }
    if (OnChange) OnChange(nullptr);
}

void TButtonGlyph::SetNumGlyphs(TNumGlyphs value) {
    // The count is clamped to 1..4, so 0 becomes 1 and 7 becomes 4. A value that ends up equal to
    // the current one notifies nobody.
    value = std::max<Integer>(1, std::min<Integer>(4, value));
    if (value == FNumGlyphs) return;
    FNumGlyphs = value;
    if (OnChange) OnChange(nullptr);
}

bool TButtonGlyph::Empty() const {
    return FGlyph->Empty();
}

TSize TButtonGlyph::GlyphSize() const {
    if (Empty()) return TSize(0, 0);
    // One picture is the strip's width split by the count: a 64 x 16 strip with 4 pictures gives
    // 16 x 16.
    return TSize(FGlyph->Width() / FNumGlyphs, FGlyph->Height());
}

void TButtonGlyph::DrawGlyph(TCanvas& canvas, const TPoint& at, TButtonState state, bool transparent) {
    const TSize size = GlyphSize();
    // An empty bitmap or a zero-sized picture draws nothing.
    if (size.cx <= 0 || size.cy <= 0) return;
    // The strip holds the up, disabled, down and exclusive pictures in that order. A state whose
    // picture is missing falls back to the first one, except disabled, which is then engraved from
    // it. With 2 pictures, bsDown uses index 0 and bsDisabled uses index 1.
    Integer index = 0;
    bool makeDisabled = false;
    switch (state) {
    case TButtonState::bsDisabled:
        if (FNumGlyphs > 1)
            index = 1;
        else
            makeDisabled = true;
        break;
    case TButtonState::bsDown:
        index = FNumGlyphs > 2 ? 2 : 0;
        break;
    case TButtonState::bsExclusive:
        index = FNumGlyphs > 3 ? 3 : 0;
        break;
    default:
        break;
    }
    // Only the low 24 bits (red, green, blue) of the transparent colour take part. Pixels are
    // masked the same way before they are compared with it.
    const TColor clear = ColorToRGB(FGlyph->TransparentColor()) & 0xFFFFFF;
    const TColor highlight = ColorToRGB(clBtnHighlight), shadow = ColorToRGB(clBtnShadow);
    auto* painterDC = dynamic_cast<TQtPainterDC*>(canvas.Handle());
    const QImage& fine = FGlyph->FineImage();
    if (painterDC != nullptr && !fine.isNull() && painterDC->Painter().device() != nullptr) {
        QPainter& p = painterDC->Painter();
        // Density is the device's pixel ratio times the larger of the painter's two scale factors.
        // Ratio 1 on a painter scaled by 2 gives 2, and ratio 1.25 unscaled gives 1.25; both take
        // the fine picture.
        const qreal density = p.device()->devicePixelRatioF() * std::max(std::abs(p.worldTransform().m11()),
                                                                         std::abs(p.worldTransform().m22()));
        if (density > 1) {
            DrawFineGlyph(p, at, size, index, makeDisabled, transparent, highlight, shadow);
            return;
        }
    }
    // The picture's own pixels, read without giving it a canvas (and a paint engine kept with it).
    const QImage& strip = FGlyph->Image();
    // Plain 32-bit pictures are read straight from their lines: the same red, green and blue as
    // through QColor, without a colour conversion per pixel.
    const bool plain = strip.format() == QImage::Format_RGB32 || strip.format() == QImage::Format_ARGB32;
    // Coordinates outside the strip give clNone, which every caller skips. A picture index past
    // the strip's width therefore draws nothing instead of reading out of range.
    auto pixel = [&strip, plain](Integer x, Integer y) {
        if (!strip.valid(static_cast<int>(x), static_cast<int>(y))) return clNone;
        if (plain) {
            // For ARGB32 the alpha byte is read but dropped: only the red, green and blue reach
            // the caller.
            const QRgb p = reinterpret_cast<const QRgb*>(strip.constScanLine(static_cast<int>(y)))[x];
            return static_cast<TColor>(RGB(qRed(p), qGreen(p), qBlue(p)));
        }
        return FromQColor(strip.pixelColor(static_cast<int>(x), static_cast<int>(y)));
    };
    // On a painter that only shifts (no scaling or mirroring), the picture goes out as one image
    // whose left-out pixels are see-through: the same pixels as setting them one by one, without
    // a fill per pixel. Other devices (metafiles, scaled painters) keep the pixel-by-pixel path.
    if (painterDC != nullptr && painterDC->Painter().deviceTransform().type() <= QTransform::TxTranslate &&
        painterDC->Painter().device() != nullptr && painterDC->Painter().device()->devicePixelRatio() == 1) {
        // One pixel wider and taller than the picture, so the engraved highlight, shifted one
        // pixel down and right, still fits.
        QImage picture(static_cast<int>(size.cx) + 1, static_cast<int>(size.cy) + 1,
                       QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        const auto opaque = [](TColor c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); };
        bool any = false;
        // Pass 0 runs only when engraving and lays down the shifted highlight. Pass 1 then puts
        // the shadow at the pixel's own place, so the shadow covers any highlight that falls on
        // it.
        for (int pass = makeDisabled ? 0 : 1; pass < 2; ++pass)
            for (Integer y = 0; y < size.cy; ++y)
                for (Integer x = 0; x < size.cx; ++x) {
                    const TColor c = pixel(index * size.cx + x, y);
                    if (c == clNone || (transparent && (c & 0xFFFFFF) == clear)) continue;
                    any = true;
                    if (makeDisabled) {
                        // Luminance weighted 30/59/11 over 100. White (255,255,255) gives 255 and
                        // is left out as light. Pure red (255,0,0) gives 76 and is engraved.
                        const Integer lum = (GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11) / 100;
                        if (lum > 192) continue;
                        if (pass == 0)
                            picture.setPixel(static_cast<int>(x + 1), static_cast<int>(y + 1),
                                             opaque(highlight));
                        else
                            picture.setPixel(static_cast<int>(x), static_cast<int>(y), opaque(shadow));
                    } else {
                        picture.setPixel(static_cast<int>(x), static_cast<int>(y), opaque(c));
                    }
                }
        // When every pixel was transparent, left out or outside the strip, nothing is painted at
        // all.
        if (!any) return;
        QPainter& p = painterDC->Painter();
        // SourceOver lets the image's see-through pixels keep the backdrop. The caller's
        // composition mode is saved and put back, so the painter leaves in the state it came in.
        const QPainter::CompositionMode mode = p.compositionMode();
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.drawImage(QPoint(static_cast<int>(at.X), static_cast<int>(at.Y)), picture);
        p.setCompositionMode(mode);
        return;
    }
    // Picture by picture element, leaving out the transparent colour; a disabled picture made
    // from the normal one is engraved: dark pixels in shadow with a highlight below right.
    for (int pass = makeDisabled ? 0 : 1; pass < 2; ++pass)
        for (Integer y = 0; y < size.cy; ++y)
            for (Integer x = 0; x < size.cx; ++x) {
                // Same selection as the image path above, with each kept pixel set on the canvas
                // one by one, offset by the drawing position.
                const TColor c = pixel(index * size.cx + x, y);
                if (c == clNone || (transparent && (c & 0xFFFFFF) == clear)) continue;
                if (makeDisabled) {
                    // Same 30/59/11 luminance and the same cut-off at 192 as the image path.
                    const Integer lum = (GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11) / 100;
                    if (lum > 192) continue;
                    if (pass == 0)
                        canvas.SetPixels(at.X + x + 1, at.Y + y + 1, highlight);
                    else
                        canvas.SetPixels(at.X + x, at.Y + y, shadow);
                } else {
                    canvas.SetPixels(at.X + x, at.Y + y, c);
                }
            }
}

// Works on the fine picture in its own pixels. The transparent colour is not consulted here: the
// fine picture's alpha decides what shows.
void TButtonGlyph::DrawFineGlyph(QPainter& p, const TPoint& at, const TSize& size, Integer index,
                                 bool makeDisabled, bool transparent, TColor highlight, TColor shadow) const {
    const QImage& fine = FGlyph->FineImage();
    const qreal ratio = fine.devicePixelRatio();
    // The logical size is scaled by the fine image's ratio. A 16 x 16 picture at ratio 2 is 32 x
    // 32, so index 2 starts at x = 64.
    const int w = static_cast<int>(size.cx * ratio), h = static_cast<int>(size.cy * ratio);
    QImage piece = fine.copy(static_cast<int>(index * w), 0, w, h).convertToFormat(QImage::Format_ARGB32);
    piece.setDevicePixelRatio(ratio);
    if (makeDisabled) {
        // Engraved as on ordinary screens: the dark parts in shadow with a highlight one pixel
        // below right, both at the fine pixels.
        const int shift = static_cast<int>(ratio);
        QImage engraved(w + shift, h + shift, QImage::Format_ARGB32);
        engraved.fill(Qt::transparent);
        for (int pass = 0; pass < 2; ++pass)
            for (int y = 0; y < h; ++y) {
                const auto* line = reinterpret_cast<const QRgb*>(piece.constScanLine(y));
                for (int x = 0; x < w; ++x) {
                    const QRgb c = line[x];
                    // Pixels less than half opaque count as transparent. Light ones fail the same
                    // 192 luminance test as on ordinary screens.
                    if (qAlpha(c) < 128) continue;
                    if ((qRed(c) * 30 + qGreen(c) * 59 + qBlue(c) * 11) / 100 > 192) continue;
                    const TColor ink = pass == 0 ? highlight : shadow;
                    engraved.setPixel(x + (pass == 0 ? shift : 0), y + (pass == 0 ? shift : 0),
                                      qRgb(GetRValue(ink), GetGValue(ink), GetBValue(ink)));
                }
            }
        piece = engraved;
        // The new image loses the ratio, so it is set again. Without it the engraved picture would
        // be drawn at the fine pixels' size.
        piece.setDevicePixelRatio(ratio);
    } else if (!transparent) {
        // Drawn opaque, the glyph shows its backdrop where the fine form leaves it open.
        const QImage plain = FGlyph->Image()
                                 .copy(static_cast<int>(index * size.cx), 0, static_cast<int>(size.cx),
                                       static_cast<int>(size.cy))
                                 .convertToFormat(QImage::Format_ARGB32);
        piece = FineInPlaceOf(piece, plain, FGlyph->TransparentColor());
    }
    // As on the plain path, SourceOver is used for the draw and the caller's composition mode is
    // restored afterwards.
    const QPainter::CompositionMode mode = p.compositionMode();
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(QPointF(at.X, at.Y), piece);
    p.setCompositionMode(mode);
}

// The text is measured first and right-to-left mirrors the left and right layouts. Glyph and text
// are then centred across the layout direction, and placed along it from margin and spacing, where
// -1 means "work it out". The returned rectangle is the caption's.
TRect TButtonGlyph::Draw(TCanvas& canvas, const TRect& client, const TPoint& offset, const String& caption,
                         TButtonLayout layout, Integer margin, Integer spacing, TButtonState state,
                         bool transparent, bool rightToLeft) {
    const TSize glyph = GlyphSize();
    TRect textRect(0, 0, client.Width(), 0);
    if (!caption.empty()) {
        // Without a canvas that can measure, the width comes from the caption with its hotkey
        // marker stripped, and the height from the font.
        if (CanMeasure(canvas))
            canvas.DrawText(caption, textRect, DT_CALCRECT | DT_SINGLELINE);
        else
            textRect = TRect(0, 0, MeasureWidth(canvas, StripHotkey(caption)), MeasureHeight(canvas));
    } else {
        // An empty caption measures 0 x 0, which also zeroes the spacing below.
        textRect = TRect();
    }
    const TSize text(textRect.Width(), textRect.Height());
    if (rightToLeft) {
        if (layout == TButtonLayout::blGlyphLeft)
            layout = TButtonLayout::blGlyphRight;
        else if (layout == TButtonLayout::blGlyphRight)
            layout = TButtonLayout::blGlyphLeft;
    }
    const bool horizontal = layout == TButtonLayout::blGlyphLeft || layout == TButtonLayout::blGlyphRight;
    const TPoint clientSize(client.Width(), client.Height());
    TPoint glyphPos, textPos;
    if (horizontal) {
        // Centred with rounding up: a client 22 high with a 16-high glyph puts it at (22 - 16 + 1)
        // / 2 = 3.
        glyphPos.Y = (clientSize.Y - glyph.cy + 1) / 2;
        textPos.Y = (clientSize.Y - text.cy + 1) / 2;
    } else {
        glyphPos.X = (clientSize.X - glyph.cx + 1) / 2;
        textPos.X = (clientSize.X - text.cx + 1) / 2;
    }
    // With only a glyph or only text there is nothing to space. This overrides -1 too, so an
    // automatic margin then centres the one item alone.
    if (text.cx == 0 || glyph.cx == 0) spacing = 0;
    const Integer along = horizontal ? clientSize.X : clientSize.Y;
    const Integer g = horizontal ? glyph.cx : glyph.cy;
    const Integer t = horizontal ? text.cx : text.cy;
    // Example on a client 75 wide with a glyph of 16 and text of 35. Margin and spacing -1: (75 -
    // 51) / 3 = 8 each. Margin -1 and spacing 4: margin (75 - 55 + 1) / 2 = 10. Margin 2 and
    // spacing -1: spacing (75 - 2 - 16 - 35) / 2 = 11.
    if (margin == -1) {
        if (spacing == -1) {
            const Integer total = g + t;
            margin = (along - total) / 3;
            spacing = margin;
        } else {
            const Integer total = g + spacing + t;
            margin = (along - total + 1) / 2;
        }
    } else if (spacing == -1) {
        spacing = (along - margin - g - t) / 2;
    }
    Integer gPos = 0, tPos = 0;
    switch (layout) {
    case TButtonLayout::blGlyphLeft:
    case TButtonLayout::blGlyphTop:
        gPos = margin;
        tPos = gPos + g + spacing;
        break;
    case TButtonLayout::blGlyphRight:
    case TButtonLayout::blGlyphBottom:
        // Right and bottom layouts measure the margin from the far edge and put the text before
        // the glyph. With width 75, margin 8 and glyph 16: glyph at 51, and text of 35 with
        // spacing 8 at 8.
        gPos = along - margin - g;
        tPos = gPos - spacing - t;
        break;
    }
    if (horizontal) {
        glyphPos.X = gPos;
        textPos.X = tPos;
    } else {
        glyphPos.Y = gPos;
        textPos.Y = tPos;
    }
    // The offset moves glyph and text together. Paint passes (1, 1) for a pressed button so its
    // face looks pushed in.
    const TPoint origin(client.Left + offset.X, client.Top + offset.Y);
    DrawGlyph(canvas, origin + glyphPos, state, transparent);
    TRect r = Bounds(origin.X + textPos.X, origin.Y + textPos.Y, text.cx, text.cy);
    // A disabled state draws the text through DrawControlText with enabled false. The text
    // rectangle is returned even for an empty caption.
    if (!caption.empty())
        DrawControlText(canvas, caption, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE,
                        state != TButtonState::bsDisabled);
    return r;
}

// ---------------------------------------------------------------- TSpeedButtonBase
template <class TBase>
TSpeedButtonBase<TBase>::TSpeedButtonBase(TComponent* owner)
    : TBase(owner), FGlyph(std::make_unique<TButtonGlyph>()) {
    // Click is raised from MouseUp below, on release inside the button. The button claims to paint
    // its whole face until SetTransparent drops csOpaque.
    this->SetControlStyle(this->ControlStyle() + csCaptureMouse + csDoubleClicks - csClickEvents -
                          csSetCaption + csOpaque);
    // Default size 23 x 22.
    this->SetBounds(0, 0, 23, 22);
    this->SetParentFont(true);
    FGlyph->OnChange = [this](TObject*) { this->Invalidate(); };
    // Hover is tracked only while enabled. Only flat buttons repaint on hover, since the classic
    // frame below shows a hot frame only when flat.
    this->SetMessageHandler(CM_MOUSEENTER, [this](TMessage&) {
        if (!FMouseInControl && this->Enabled()) {
            FMouseInControl = true;
            if (FFlat) this->Invalidate();
        }
        if (this->OnMouseEnter) this->OnMouseEnter(this);
    });
    this->SetMessageHandler(CM_MOUSELEAVE, [this](TMessage&) {
        if (FMouseInControl) {
            FMouseInControl = false;
            if (FFlat) this->Invalidate();
        }
        if (this->OnMouseLeave) this->OnMouseLeave(this);
    });
    // WParam carries the sender's group index and LParam the sending control. Other groups,
    // non-speed buttons and this button itself are ignored. The dynamic_cast matches only the same
    // TBase instantiation.
    this->SetMessageHandler(CM_BUTTONPRESSED, [this](TMessage& m) {
        // Another button of the group went down.
        auto* sender = dynamic_cast<TSpeedButtonBase*>(reinterpret_cast<TControl*>(m.LParam));
        if (sender == nullptr || static_cast<Integer>(m.WParam) != FGroupIndex || sender == this) return;
        // Only a button that went down releases this one. In every case the group takes the
        // sender's AllowAllUp, which is how SetAllowAllUp reaches all members.
        if (sender->Down() && FDown) {
            FDown = false;
            FState = TButtonState::bsUp;
            this->Invalidate();
        }
        FAllowAllUp = sender->AllowAllUp();
    });
    this->SetMessageHandler(CM_TEXTCHANGED, [this](TMessage&) { this->Invalidate(); });
    // Lower-case letters are raised to upper case before they are compared with the caption's
    // hotkey. Result 1 marks the key as taken.
    this->SetMessageHandler(CM_DIALOGCHAR, [this](TMessage& m) {
        char c = static_cast<char>(m.WParam);
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        const char key = GetHotkey(this->Caption());
        if (key != 0 && key == c && this->Enabled() && this->IsControlVisible()) {
            Click();
            m.Result = 1;
        }
    });
}

template <class TBase> TSpeedButtonBase<TBase>::~TSpeedButtonBase() {
    FGlyph->OnChange = nullptr;
}

template <class TBase> void TSpeedButtonBase<TBase>::SetGroupIndex(Integer value) {
    // A changed group or AllowAllUp is sent to the siblings again, so they release or pick up the
    // setting.
    if (value == FGroupIndex) return;
    FGroupIndex = value;
    UpdateExclusive();
}

template <class TBase> void TSpeedButtonBase<TBase>::SetAllowAllUp(bool value) {
    if (value == FAllowAllUp) return;
    FAllowAllUp = value;
    UpdateExclusive();
}

template <class TBase> void TSpeedButtonBase<TBase>::SetDown(bool value) {
    // Ungrouped buttons never stay down. A down button can be raised only when AllowAllUp is true:
    // with it false, SetDown(false) on the down member does nothing.
    if (FGroupIndex == 0) value = false;
    if (value == FDown) return;
    if (FDown && !FAllowAllUp) return;
    FDown = value;
    FState = value ? TButtonState::bsExclusive : TButtonState::bsUp;
    this->Invalidate();
    // Only going down is broadcast, so the other down member of the group pops up.
    if (value) UpdateExclusive();
}

template <class TBase> void TSpeedButtonBase<TBase>::UpdateExclusive() {
    // Every sibling under the same parent gets the message, this button excepted. Only speed
    // buttons of the same group act on it, and it goes out even when this button is up.
    if (FGroupIndex == 0 || !this->Parent()) return;
    TWinControl* parent = this->Parent();
    for (int i = 0; i < parent->ControlCount(); ++i) {
        TControl* c = parent->Controls(i);
        if (c != this)
            c->Perform(CM_BUTTONPRESSED, static_cast<WPARAM>(FGroupIndex),
                       reinterpret_cast<LPARAM>(static_cast<TControl*>(this)));
    }
}

template <class TBase> void TSpeedButtonBase<TBase>::SetFlat(bool value) {
    if (value == FFlat) return;
    FFlat = value;
    this->Invalidate();
}

template <class TBase> void TSpeedButtonBase<TBase>::SetLayout(TButtonLayout value) {
    if (value == FLayout) return;
    FLayout = value;
    this->Invalidate();
}

template <class TBase> void TSpeedButtonBase<TBase>::SetMargin(Integer value) {
    if (value == FMargin || value < -1) return;
    FMargin = value;
    this->Invalidate();
}

template <class TBase> void TSpeedButtonBase<TBase>::SetSpacing(Integer value) {
    if (value == FSpacing) return;
    FSpacing = value;
    this->Invalidate();
}

template <class TBase> void TSpeedButtonBase<TBase>::SetTransparent(bool value) {
    if (value == FTransparent) return;
    FTransparent = value;
    // A transparent button drops csOpaque so that its parent paints behind it.
    this->SetControlStyle(value ? this->ControlStyle() - csOpaque : this->ControlStyle() + csOpaque);
    this->Invalidate();
}

template <class TBase> void TSpeedButtonBase<TBase>::Click() {
    TBase::Click();
}

template <class TBase> void TSpeedButtonBase<TBase>::ShowPressed(bool pressed) {
    // Only the look changes; Down stays as it was. Releasing shows exclusive for a down button, up
    // otherwise.
    const TButtonState state = pressed ? TButtonState::bsDown
                               : FDown ? TButtonState::bsExclusive
                                       : TButtonState::bsUp;
    if (state == FState) return;
    FState = state;
    this->Invalidate();
}

template <class TBase>
void TSpeedButtonBase<TBase>::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TBase::MouseDown(button, shift, x, y);
    // A left press on an enabled button starts tracking. An already down button keeps its
    // exclusive look.
    if (button == mbLeft && this->Enabled()) {
        if (!FDown) {
            FState = TButtonState::bsDown;
            this->Invalidate();
        }
        FDragging = true;
    }
}

template <class TBase> void TSpeedButtonBase<TBase>::MouseMove(TShiftState shift, Integer x, Integer y) {
    TBase::MouseMove(shift, x, y);
    if (!FDragging) return;
    // While tracking, the button looks pressed only with the pointer inside its client area. A
    // down button stays exclusive either way.
    TButtonState state = FDown ? TButtonState::bsExclusive : TButtonState::bsUp;
    if (x >= 0 && x < this->ClientWidth() && y >= 0 && y < this->ClientHeight())
        state = FDown ? TButtonState::bsExclusive : TButtonState::bsDown;
    if (state != FState) {
        FState = state;
        this->Invalidate();
    }
}

template <class TBase>
void TSpeedButtonBase<TBase>::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TBase::MouseUp(button, shift, x, y);
    if (!FDragging) return;
    FDragging = false;
    // Only a release inside the client area clicks. A release outside after dragging away just
    // restores the look.
    const bool doClick = x >= 0 && x < this->ClientWidth() && y >= 0 && y <= this->ClientHeight();
    // Ungrouped buttons pop up. Grouped ones toggle Down, which SetDown may refuse when AllowAllUp
    // is false, so the last down member stays down.
    if (FGroupIndex == 0) {
        FState = TButtonState::bsUp;
        FMouseInControl = doClick && FMouseInControl;
        this->Invalidate();
    } else if (doClick) {
        SetDown(!FDown);
        if (FDown) this->Invalidate();
    } else {
        if (FDown) FState = TButtonState::bsExclusive;
        this->Invalidate();
    }
    if (doClick) Click();
}

// The state follows Enabled here at paint time. Disabling drops any drag, and enabling again
// restores exclusive for a down grouped button or up otherwise. The rectangle is narrowed to the
// area left for glyph and text.
template <class TBase> void TSpeedButtonBase<TBase>::DrawFrame(TRect& r) {
    TCanvas& canvas = *this->Canvas();
    if (!this->Enabled()) {
        FState = TButtonState::bsDisabled;
        FDragging = false;
    } else if (FState == TButtonState::bsDisabled) {
        FState = FDown && FGroupIndex != 0 ? TButtonState::bsExclusive : TButtonState::bsUp;
    }
    const bool pressed = FState == TButtonState::bsDown || FState == TButtonState::bsExclusive;
    // A transparent flat button skips the fill and leaves its parent's pixels. Style painting then
    // draws the frame and takes 2 pixels off each side.
    if (StylePainter(canvas)) {
        if (!FTransparent || !FFlat) {
            canvas.Brush()->SetColor(this->Color());
            canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
            canvas.FillRect(r);
        }
        const TStylePartState s{.Enabled = this->Enabled(),
                                .Pressed = FState == TButtonState::bsDown,
                                .Hot = FMouseInControl && this->Enabled(),
                                .Checked = FState == TButtonState::bsExclusive};
        if (FFlat)
            StyleToolButton(canvas, r, s);
        else
            StyleButton(canvas, r, s);
        InflateRect(r, -2, -2);
        return;
    }
    if (!FTransparent || !FFlat) {
        // A down, non-flat classic button is filled with the highlight colour to mark it as
        // checked.
        canvas.Brush()->SetColor(FState == TButtonState::bsExclusive && !FFlat ? clBtnHighlight
                                                                               : this->Color());
        canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
        canvas.FillRect(r);
    }
    // Flat buttons get a one-pixel frame only when pressed or hovered. Otherwise the face just
    // shrinks by one pixel to match.
    if (FFlat) {
        if (pressed)
            Frame3D(canvas, r, clBtnShadow, clBtnHighlight, 1);
        else if (FMouseInControl && this->Enabled())
            Frame3D(canvas, r, clBtnHighlight, clBtnShadow, 1);
        else
            InflateRect(r, -1, -1);
    } else if (pressed) {
        // Two rings, outer then inner: dark shadow over highlight for pressed, and the reverse for
        // raised.
        Frame3D(canvas, r, cl3DDkShadow, clBtnHighlight, 1);
        Frame3D(canvas, r, clBtnShadow, clBtnFace, 1);
    } else {
        Frame3D(canvas, r, clBtnHighlight, cl3DDkShadow, 1);
        Frame3D(canvas, r, clBtnFace, clBtnShadow, 1);
    }
}

template <class TBase> void TSpeedButtonBase<TBase>::Paint() {
    TCanvas& canvas = *this->Canvas();
    TRect r = this->ClientRect();
    DrawFrame(r);
    const bool pressed = FState == TButtonState::bsDown || FState == TButtonState::bsExclusive;
    // A pressed look shifts glyph and caption one pixel right and down. The glyph is always drawn
    // with its transparent colour left out.
    const TPoint offset = pressed ? TPoint(1, 1) : TPoint(0, 0);
    canvas.SetFont(this->Font());
    canvas.Brush()->SetStyle(TBrushStyle::bsClear);
    FGlyph->Draw(canvas, r, offset, this->Caption(), FLayout, FMargin, FSpacing, FState, true,
                 this->UseRightToLeftAlignment());
}

// Only these two bases are built, so a speed button over any other base does not link.
template class TSpeedButtonBase<TGraphicControl>;
template class TSpeedButtonBase<TCustomControl>;

// ---------------------------------------------------------------- TFocusSpeedButton
TFocusSpeedButton::TFocusSpeedButton(TComponent* owner) : TSpeedButtonBase(owner) {
    // Its own window shows the parent's colour where a flat button leaves its face unpainted.
    SetControlStyle(ControlStyle() - csOpaque);
    SetTabStop(true);
    // Tells the dialog handling that this control is a button, but not the default push button.
    SetMessageHandler(WM_GETDLGCODE, [](TMessage& m) { m.Result = DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON; });
    // Enter on the focused button is its own, as on a push button.
    SetMessageHandler(CM_DIALOGKEY, [this](TMessage& m) {
        // Only Enter with no Shift, Ctrl or Alt clicks, and only while the button is focused and
        // enabled.
        const TShiftState shift = GetKeyShiftState() * TShiftState{ssShift, ssCtrl, ssAlt};
        if (m.WParam == VK_RETURN && shift.Empty() && Focused() && Enabled()) {
            Click();
            m.Result = 1;
        }
    });
    // The focus rectangle below depends on focus, so gaining or losing it must repaint.
    InvalidateOnFocusChange();
}

void TFocusSpeedButton::Paint() {
    TSpeedButtonBase::Paint();
    if (!Focused()) return;
    TRect r = ClientRect();
    // The focus rectangle sits 3 pixels inside the client area. A style painter draws it itself
    // when it can; otherwise a classic dotted rectangle is drawn.
    InflateRect(r, -3, -3);
    TCanvas& canvas = *Canvas();
    if (StyleFocusRect(canvas, r)) return;
    canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
    canvas.Brush()->SetColor(Color());
    canvas.Font()->SetColor(clWindowText);
    canvas.DrawFocusRect(r);
}

void TFocusSpeedButton::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    // A left press takes the focus first, so the pressed look and later keys belong to this
    // button.
    if (button == mbLeft && TabStop() && !Focused()) FocusIfPossible(this);
    TSpeedButtonBase::MouseDown(button, shift, x, y);
}

void TFocusSpeedButton::KeyDown(Word& key, TShiftState shift) {
    TSpeedButtonBase::KeyDown(key, shift);
    // Space without modifiers is consumed even when disabled or repeated. Key repeats while it is
    // held find FSpaceDown set and only show pressed once.
    if (key != VK_SPACE || !(shift * TShiftState{ssShift, ssCtrl, ssAlt}).Empty()) return;
    key = 0;
    if (FSpaceDown || !Enabled()) return;
    // Space clicks on its release, as it does a push button, so that holding it clicks once.
    FSpaceDown = true;
    ShowPressed(true);
}

void TFocusSpeedButton::KeyUp(Word& key, TShiftState shift) {
    TSpeedButtonBase::KeyUp(key, shift);
    // The release that matches a handled press clears the pressed look and clicks once.
    if (key != VK_SPACE || !FSpaceDown) return;
    FSpaceDown = false;
    key = 0;
    ShowPressed(false);
    Click();
}

// ---------------------------------------------------------------- TBitBtn
namespace {
struct TKindInfo {
    const char* Caption;
    TModalResult Result;
};
// Indexed by the TBitBtnKind value, so the order of the entries has to follow the enum's.
const TKindInfo kKinds[] = {
    {"", mrNone},        {"OK", mrOk},          {"Cancel", mrCancel}, {"&Help", mrNone},
    {"&Yes", mrYes},     {"&No", mrNo},         {"&Close", mrNone},   {"Abort", mrAbort},
    {"&Retry", mrRetry}, {"&Ignore", mrIgnore}, {"&All", mrAll},
};
} // namespace

TBitBtn::TBitBtn(TComponent* owner) : TButton(owner), FGlyph(std::make_unique<TButtonGlyph>()) {
    FGlyph->OnChange = [this](TObject*) { Invalidate(); };
}

TBitBtn::~TBitBtn() {
    FGlyph->OnChange = nullptr;
}

void TBitBtn::SetKind(TBitBtnKind value) {
    if (value == FKind) return;
    FKind = value;
    // bkCustom changes only the kind and keeps caption, modal result and default/cancel as they
    // are.
    if (value == TBitBtnKind::bkCustom) return;
    const TKindInfo& k = kKinds[static_cast<int>(value)];
    SetCaption(k.Caption);
    SetModalResult(k.Result);
    // OK and Yes become the default button, Cancel and No the cancel button; every other stock
    // kind clears both.
    SetDefault(value == TBitBtnKind::bkOK || value == TBitBtnKind::bkYes);
    SetCancel(value == TBitBtnKind::bkCancel || value == TBitBtnKind::bkNo);
    Invalidate();
}

void TBitBtn::SetGlyph(const TBitmap* glyph) {
    FGlyph->SetGlyph(glyph);
    // Any glyph, null too, makes the kind custom. Caption and modal result stay as the earlier
    // kind left them.
    FKind = TBitBtnKind::bkCustom;
}

void TBitBtn::SetLayout(TButtonLayout value) {
    if (value == FLayout) return;
    FLayout = value;
    Invalidate();
}

void TBitBtn::SetMargin(Integer value) {
    if (value == FMargin || value < -1) return;
    FMargin = value;
    Invalidate();
}

void TBitBtn::SetSpacing(Integer value) {
    if (value == FSpacing) return;
    FSpacing = value;
    Invalidate();
}

void TBitBtn::Click() {
    // Close closes the form holding the button instead of clicking. Outside any form it clicks
    // like other buttons.
    if (FKind == TBitBtnKind::bkClose) {
        if (TCustomForm* form = GetParentForm(this)) {
            form->Close();
            return;
        }
    }
    TButton::Click();
}

void TBitBtn::DrawStockGlyph(TCanvas& canvas, const TRect& r) {
    // Small pictures of the stock kinds, drawn with the pen (no bitmap resources needed).
    canvas.Pen()->SetWidth(2);
    canvas.Pen()->SetStyle(TPenStyle::psSolid);
    const Integer x = r.Left, y = r.Top;
    const bool enabled = Enabled();
    switch (FKind) {
    case TBitBtnKind::bkOK:
    case TBitBtnKind::bkYes:
        canvas.Pen()->SetColor(enabled ? clGreen : clBtnShadow);
        canvas.MoveTo(x + 2, y + 8);
        canvas.LineTo(x + 6, y + 12);
        canvas.LineTo(x + 14, y + 3);
        break;
    case TBitBtnKind::bkCancel:
    case TBitBtnKind::bkNo:
    case TBitBtnKind::bkAbort:
        canvas.Pen()->SetColor(enabled ? clRed : clBtnShadow);
        canvas.MoveTo(x + 3, y + 3);
        canvas.LineTo(x + 13, y + 13);
        canvas.MoveTo(x + 13, y + 3);
        canvas.LineTo(x + 3, y + 13);
        break;
    case TBitBtnKind::bkClose: {
        canvas.Pen()->SetWidth(1);
        canvas.Pen()->SetColor(enabled ? clMaroon : clBtnShadow);
        canvas.Brush()->SetStyle(TBrushStyle::bsClear);
        canvas.Rectangle(x + 3, y + 1, x + 13, y + 15);
        canvas.MoveTo(x + 10, y + 7);
        canvas.LineTo(x + 10, y + 9);
        break;
    }
    default:
        break;
    }
    canvas.Pen()->SetWidth(1);
}

void TBitBtn::DrawCaption(TRect r) {
    TCanvas& canvas = *Canvas();
    canvas.SetFont(Font());
    canvas.Brush()->SetStyle(TBrushStyle::bsClear);
    const TButtonState state =
        !Enabled() ? TButtonState::bsDisabled : (Pressed() ? TButtonState::bsDown : TButtonState::bsUp);
    // Help, Retry, Ignore and All have no stock shape, and a set glyph overrides any stock shape.
    // Those go through the glyph layout instead, which with an empty glyph just places the
    // caption.
    if (FKind != TBitBtnKind::bkCustom && FGlyph->Empty() && FKind != TBitBtnKind::bkHelp &&
        FKind != TBitBtnKind::bkRetry && FKind != TBitBtnKind::bkIgnore && FKind != TBitBtnKind::bkAll) {
        // A stock picture of 16 x 16 before the caption.
        const Integer textWidth = MeasureWidth(canvas, StripHotkey(Caption()));
        // With width 75, spacing 4 and text 30, the total is 50. An automatic margin puts the
        // picture at (75 - 50) / 2 = 12 and the text at 32.
        const Integer total = 16 + FSpacing + textWidth;
        const Integer left = r.Left + (FMargin >= 0 ? FMargin : (r.Width() - total) / 2);
        DrawStockGlyph(canvas, Bounds(left, r.Top + (r.Height() - 16) / 2, 16, 16));
        TRect text(left + 16 + FSpacing, r.Top, r.Right, r.Bottom);
        DrawControlText(canvas, Caption(), text, DT_LEFT | DT_VCENTER | DT_SINGLELINE, Enabled());
        return;
    }
    // A pressed push button draws its glyph in the down picture, with no offset.
    FGlyph->Draw(canvas, r, TPoint(), Caption(), FLayout, FMargin, FSpacing, state, true,
                 UseRightToLeftAlignment());
}

} // namespace plat
