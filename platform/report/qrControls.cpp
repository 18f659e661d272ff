/*
 * Implements the report's label, date-and-time and picture controls, each of which draws itself in
 * two ways. Paint draws the design look on the control, and Print draws onto the report printer's
 * open page at the rectangle PrintRect maps from the band offsets it is given. The label and the
 * date-and-time control share DrawAligned for both paths, so text is placed the same way on screen
 * and on the page. TQRSysData has a value only between Prepare and UnPrepare, and TQRImage draws
 * its picture into the rectangle DestRect picks, clipped to the control.
 */
#include "platform/report/qrControls.h"

#include <algorithm>

#include "platform/runtime/DateTime.h"

namespace plat {

// ---------------------------------------------------------------- TQRLabel
TQRLabel::TQRLabel(TComponent* owner) : TQRPrintable(owner) {
    // With AutoSize on, the control takes the size CanAutoSize reports; TQRSysData turns it off
    // again in its own constructor.
    SetAutoSize(true);
    // A caption change alters the measured text, so the control both repaints and asks for a new
    // size.
    SetMessageHandler(CM_TEXTCHANGED, [this](TMessage&) {
        Invalidate();
        AdjustSize();
    });
    // Setting nullptr hands back the handler in place; the new handler calls it first, so the
    // inherited font handling still runs before the resize.
    auto font = SetMessageHandler(CM_FONTCHANGED, nullptr);
    SetMessageHandler(CM_FONTCHANGED, [this, font](TMessage& m) {
        if (font) font(m);
        AdjustSize();
    });
}

// Measures on Canvas(), which outside painting is the measuring canvas at design resolution. An
// empty text keeps the width passed in, but it still takes the height of "Ag", so an empty label
// keeps a line's height.
bool TQRLabel::CanAutoSize(Integer& newWidth, Integer& newHeight) {
    const String text = PrintText();
    TCanvas* c = Canvas();
    c->Font()->Assign(Font());
    newWidth = text.empty() ? newWidth : c->TextWidth(text);
    newHeight = c->TextHeight(text.empty() ? String("Ag") : text);
    return true;
}

void TQRLabel::DrawAligned(TCanvas& canvas, const TRect& rect, const String& text) const {
    const TSize size = canvas.TextExtent(text);
    TRect r = rect;
    // The design size was measured at 96 dpi; at the printer's resolution the same text can come
    // out a little larger, which a control sized to its text must not cut.
    if (AutoSize()) {
        // Example: text 110 wide in a 100-wide rect gives more = 10, and centred it moves Left by
        // 5 and Right by 5. With more = 11, Left moves by 5 and Right by 6, so the whole overflow
        // is always added.
        const Integer more = size.cx - r.Width();
        if (more > 0) {
            if (Alignment() == TAlignment::taRightJustify)
                r.Left -= more;
            else if (Alignment() == TAlignment::taCenter) {
                r.Left -= more / 2;
                r.Right += more - more / 2;
            } else
                r.Right += more;
        }
        // The height may grow to fit the text but never shrinks below the rect.
        r.Bottom = std::max(r.Bottom, r.Top + size.cy);
    }
    // x is taken from r after any widening; when centred text has just been widened to fit, the
    // two halves cancel and x equals r.Left.
    Integer x = r.Left;
    if (Alignment() == TAlignment::taRightJustify)
        x = r.Right - size.cx;
    else if (Alignment() == TAlignment::taCenter)
        x = r.Left + (r.Width() - size.cx) / 2;
    // TextRect clips the output to r, so text that still overflows is cut at the rect's edges.
    canvas.TextRect(r, x, r.Top, text);
}

void TQRLabel::Print(double OfsX, double OfsY) {
    const String text = PrintText();
    // An empty text prints nothing on the page, not even the design frame.
    if (text.empty()) return;
    TCanvas& canvas = *QRPrinter().Canvas();
    const TRect rect = PrintRect(OfsX, OfsY);
    // The font keeps its size in points on the printer's canvas.
    canvas.Font()->Assign(Font());
    canvas.Brush()->SetStyle(TBrushStyle::bsClear);
    DrawAligned(canvas, rect, text);
}

void TQRLabel::Paint() {
    TCanvas* c = Canvas();
    const String text = PrintText();
    // With nothing to show, only the base class's dotted frame is drawn, so the control stays
    // visible while it is being designed.
    if (text.empty()) {
        TQRPrintable::Paint();
        return;
    }
    c->Font()->Assign(Font());
    c->Brush()->SetStyle(TBrushStyle::bsClear);
    DrawAligned(*c, ClientRect(), text);
}

// ---------------------------------------------------------------- TQRSysData
TQRSysData::TQRSysData(TComponent* owner) : TQRLabel(owner) {
    // Turns off the AutoSize the label constructor set, so the control keeps the bounds it is
    // given.
    SetAutoSize(false);
}

void TQRSysData::Prepare() {
    TQRLabel::Prepare();
    // Taken once, so every page of a run shows the same moment.
    FValue = FormatDateTime("c", Now());
}

void TQRSysData::UnPrepare() {
    TQRLabel::UnPrepare();
    // The value is cleared so Value is empty again and the design view goes back to its
    // placeholder.
    FValue.clear();
}

void TQRSysData::Paint() {
    TCanvas* c = Canvas();
    // The frame is drawn first and the text over it; the label, by contrast, draws its frame only
    // when it has no text.
    TQRPrintable::Paint();
    c->Font()->Assign(Font());
    c->Brush()->SetStyle(TBrushStyle::bsClear);
    // Before Prepare or after UnPrepare the value is empty, so the placeholder text is shown
    // instead.
    DrawAligned(*c, ClientRect(), FValue.empty() ? String("(Date and time)") : FValue);
}

// ---------------------------------------------------------------- TQRImage
TQRImage::TQRImage(TComponent* owner) : TQRPrintable(owner), FPicture(std::make_unique<TPicture>()) {
    SetBounds(0, 0, 105, 105);
    // Any change to the picture repaints the control; the destructor clears this handler before
    // FPicture is destroyed.
    FPicture->OnChange = [this](TObject*) { Invalidate(); };
}

TQRImage::~TQRImage() {
    FPicture->OnChange = nullptr;
}

void TQRImage::SetStretch(bool value) {
    // Setting the same value again does not repaint.
    if (value == FStretch) return;
    FStretch = value;
    Invalidate();
}

void TQRImage::SetCenter(bool value) {
    if (value == FCenter) return;
    FCenter = value;
    Invalidate();
}

TRect TQRImage::DestRect() const {
    const Integer cw = Width(), ch = Height();
    // Stretch takes precedence over Center: when both are set, the picture fills the control.
    if (FStretch) return TRect(0, 0, cw, ch);
    const Integer w = FPicture->Width(), h = FPicture->Height();
    TRect r(0, 0, w, h);
    // Example: a 45-pixel-wide picture in a 105-pixel-wide control is moved right by 30. A picture
    // larger than the control gets a negative offset and is cut on both sides.
    if (FCenter) OffsetRect(r, (cw - w) / 2, (ch - h) / 2);
    return r;
}

void TQRImage::Print(double OfsX, double OfsY) {
    const TGraphic* graphic = FPicture->Graphic();
    // A missing or empty graphic prints nothing.
    if (!graphic || graphic->Empty()) return;
    TCanvas& canvas = *QRPrinter().Canvas();
    const TRect clip = PrintRect(OfsX, OfsY);
    if (clip.IsEmpty()) return;
    const int token = canvas.SaveClip();
    // The clip keeps the picture inside the control's page rectangle, and DestRect goes through
    // the same PrintRect mapping, so picture and control scale alike.
    canvas.IntersectClipRect(clip);
    try {
        canvas.StretchDraw(PrintRect(OfsX, OfsY, DestRect()), graphic);
    } catch (...) {
        // The clip is restored before rethrowing, so the page canvas is left as it was found.
        canvas.RestoreClip(token);
        throw;
    }
    canvas.RestoreClip(token);
}

void TQRImage::Paint() {
    const TGraphic* graphic = FPicture->Graphic();
    if (!graphic || graphic->Empty()) {
        // With no picture, only the dotted design frame is drawn.
        TQRPrintable::Paint();
        return;
    }
    TCanvas* c = Canvas();
    const int token = c->SaveClip();
    c->IntersectClipRect(ClientRect());
    c->StretchDraw(DestRect(), graphic);
    c->RestoreClip(token);
}

} // namespace plat
