#pragma once
// Device contexts over Qt: one over a QPainter (a window being painted, an image being drawn on)
// and one for a control outside its paint handler, which measures text, reads the window's pixels
// and keeps what is drawn there with XOR in an overlay that the paint handler draws again.

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QRawFont>
#include <QRegion>
#include <QWidget>

#include <memory>
#include <vector>

#include "platform/ui/Controls.h"

namespace plat {

QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);
QRect ToQRect(const TRect& r);
TRect FromQRect(const QRect& r);
// The Qt font for a font's values, Windows family names mapped to the metric-compatible ones. The
// old default family, "MS Sans Serif", is the desktop's application font: at the application
// font's size when the height is the old default 8 points, else at the height given.
QFont ToQFont(const TFontData& font);
// Maps the usual Windows family names onto the Liberation families (once per process).
void InstallFontSubstitutions();
// Forgets the converted fonts (the application font changed).
void ClearFontCache();

// A picture that can hand out its pixels (every raster graphic does).
class IQtImageSource {
public:
    virtual ~IQtImageSource() = default;
    // The pixels as drawn: transparent pixels (Transparent pictures, masks) have alpha 0.
    virtual QImage DrawImage() const = 0;
    // The picture for a device of that many device pixels per logical pixel: a finer one (its
    // devicePixelRatio above 1) where the picture has one.
    virtual QImage DrawImageAt(qreal ratio) const { return DrawImage(); }
};

// Qt shapes every text it measures, which costs far more than the text's own characters. Where
// no two neighbouring characters of a text shape differently together than apart (no kerning,
// ligature or substitution between them in the font), the shaped width is the sum of the
// characters' own shaped widths in Qt's 1/64 pixel units, rounded as Qt rounds it. Each pair is
// shaped once, when first met; a text with a pair that does not add up, or with a character
// outside Latin-1's printable ones, is left to Qt's layout.
class TLatinWidths {
public:
    // Measures as on the device (the screen when none).
    explicit TLatinWidths(const QFont& font, const QPaintDevice* device = nullptr);
    // QFontMetrics::horizontalAdvance of the UTF-8 text; false when the text needs Qt's layout.
    bool Width(const String& text, int& width);
    // The box of the pixels the text's glyphs cover, from the pen's start on the baseline; false
    // when the text needs Qt's layout (or is empty).
    bool InkBox(const String& text, QRectF& box);

private:
    template <typename F> bool Walk(const String& text, F f);
    int32_t Advance(unsigned c);
    bool AddsUp(unsigned a, unsigned b);

    QFontMetricsF FMetrics;
    int32_t FAdvance[256]; // 1/64 pixel; -1 until shaped
    std::vector<uint8_t> FPairs; // per pair: 0 not yet shaped, 1 adds up, 2 does not
    std::vector<QRectF> FInk;    // per character, once asked for
    std::vector<bool> FInkKnown;
};

// Qt shapes every text it draws as well. A raster painter draws a Latin text whose neighbouring
// characters shape together as they do apart (same glyphs, each next one at the one before's
// advance, nothing moved up or down) from its characters' own glyphs and advances, as Qt's
// layout would place them: each character and each pair is shaped once per font and resolution,
// when first met. Anything else is left to Qt's layout.
class TLatinGlyphs {
public:
    // font: the painter's font for its device.
    explicit TLatinGlyphs(const QFont& font);
    const QFont& Font() const { return FFont; }
    // The glyphs and their pen positions from the text's start on the baseline; false when the
    // text needs Qt's layout.
    bool Run(const String& text, std::vector<quint32>& glyphs, std::vector<QPointF>& positions);
    const QRawFont& RawFont() const { return FRaw; }

private:
    // The glyphs of a text as Qt's layout shapes it, with each glyph's pen position and the
    // text's advance in 1/64 pixel; false when they come in more than one run or font, or move
    // off the baseline.
    bool Shape(const QString& s, std::vector<quint32>& glyphs, std::vector<int32_t>& at, int32_t& advance);
    bool Single(unsigned c);
    bool Pair(unsigned a, unsigned b);

    QFont FFont;
    QRawFont FRaw;
    uint32_t FGlyph[256];
    int32_t FAdvance[256];        // 1/64 pixel
    uint8_t FKnown[256];          // 0 not yet shaped, 1 one glyph of its own, 2 needs the layout
    std::vector<uint8_t> FPairs;  // two bits per pair: 0 not yet shaped, 1 as apart, 2 not
};

// Shared by the Qt device contexts: measuring with Qt's font metrics.
class TQtMeasuringDC : public TDeviceContext {
public:
    TSize TextExtent(const String& text, const TFontData& font) override;
    TTextMetric TextMetrics(const TFontData& font) override;
    Double CharAdvance(char32_t cp, const TFontData& font) override;

protected:
    // A font's Qt font and metrics, made once per font for every context (texts come in runs of
    // one font, and grids alternate between two or three).
    struct TMeasure {
        QFont Font;
        QFontMetrics Metrics;
        QFontMetricsF MetricsF;
        int Cell;
        int Ascent;
        unsigned Generation;
        std::shared_ptr<TLatinWidths> Widths;
        // For leaving out clips that cut nothing of a text: the glyphs as the painting device
        // lays them out (of the last device's resolution), and whether the font may be drawn
        // without a clip at all (upright, not underlined or struck out, not slanted or
        // emboldened by Qt for want of such a face).
        mutable std::shared_ptr<TLatinWidths> DeviceWidths;
        mutable int DeviceDpiX = 0, DeviceDpiY = 0;
        bool Unclippable = false;
        mutable bool MetricKnown = false;
        mutable TTextMetric Metric;
        // For drawing on a raster device of the last resolution.
        mutable std::shared_ptr<TLatinGlyphs> Glyphs;
        mutable int GlyphsDpiX = 0, GlyphsDpiY = 0;
    };
    const TMeasure& MeasureOf(const TFontData& font);
    static TTextMetric FontTextMetrics(const TFontData& font);
    // Qt's horizontalAdvance of the text, without laying it out where the font allows.
    int TextWidth(const TMeasure& m, const String& text);

private:
    TFontData FLastFont;
    std::shared_ptr<TMeasure> FLast;
};

// Draws through a QPainter. Origin and clip are kept here (in device pixels) and pushed to the
// painter as they change; the base clip is the area being painted, or the whole device.
class TQtPainterDC : public TQtMeasuringDC {
public:
    // image: when the device is an image, so pixels can be read back.
    TQtPainterDC(QPainter& painter, const QRegion& baseClip, QImage* image = nullptr);
    ~TQtPainterDC() override;

    int Save() override;
    void Restore(int savedId) override;
    void MoveOrigin(Integer dx, Integer dy) override;
    TPoint Origin() const override { return FState.Origin; }
    void IntersectClip(const TRect& r) override;
    void ExcludeClip(const TRect& r) override;
    void ResetClip() override;
    TRect ClipBox() const override;
    bool RectVisible(const TRect& r) const override;
    void SetMirror(Integer width) override;

    void Polyline(const TPoint* points, int count, const TPenData& pen) override;
    // Wide pens draw every two-point part in one call; thin ones go pixel by pixel, part by part.
    void PolyPolyline(const TPoint* points, const Integer* counts, int parts, const TPenData& pen) override;
    void FillRect(const TRect& r, const TBrushData& brush) override;
    void Rectangle(const TRect& r, const TPenData& pen, const TBrushData& brush) override;
    void Ellipse(const TRect& r, const TPenData& pen, const TBrushData& brush) override;
    void Polygon(const TPoint* points, int count, const TPenData& pen, const TBrushData& brush) override;
    void DrawFocusRect(const TRect& r) override;
    void InvertRect(const TRect& r) override;
    void TextOut(Integer x, Integer y, const String& text, const TFontData& font, const TBrushData* opaque,
                 const TRect* opaqueRect, const TRect* clip, bool rightToLeft) override;
    void DrawGraphic(const TRect& dest, const TGraphic& graphic) override;
    void CopyRect(const TRect& dest, TDeviceContext& source, const TRect& sourceRect,
                  TCopyMode mode) override;
    TColor GetPixel(Integer x, Integer y) override;
    void SetPixel(Integer x, Integer y, TColor color) override;
    Integer GetDeviceCaps(Integer index) override;

    // Pixels of a rectangle (logical coordinates), when the device can be read.
    QImage ReadImage(const TRect& r) const;
    QPainter& Painter() { return FPainter; }

private:
    struct TState {
        TPoint Origin;
        QRegion Clip; // device pixels
        Integer Mirror = 0;
    };
    void Apply();
    QRect Device(const TRect& r) const;
    void PixelLine(TPoint a, TPoint b, const TPenData& pen, bool last, std::vector<QPoint>& out,
                   int& dashPos) const;
    void Plot(const std::vector<QPoint>& pixels, const QColor& color, QPainter::CompositionMode mode);
    // Whether one pixel covers more than one device pixel here.
    bool Dense() const;
    // A thin solid slanted polyline on a dense device: drawn at the device's own pixels along the
    // centres of the pixels it joins, from its first pixel up to (not including) its last point.
    void FineLine(const TPoint* points, int count, const QColor& color);
    bool ClipCutsNothing(const TMeasure& m, Integer x, Integer y, const String& text, const TFontData& font,
                         const TRect* back, const TRect& clip);
    // Draws an upright left-to-right text with its pen start at (x, baseline) from glyphs shaped
    // before; false (nothing drawn) when it needs Qt's layout.
    bool DrawLatin(const TMeasure& m, Integer x, Integer baseline, const String& text);

    QPainter& FPainter;
    QImage* FImage;
    QRegion FBaseClip;
    TState FState;
    std::vector<TState> FSaved;
    // The font last given to the painter and the painter's copy of it, so that a run of texts in
    // one font sets it once.
    QFont FFontGiven, FFontSet;
    std::vector<quint32> FGlyphs;
    std::vector<QPointF> FPositions;
};

// One drawing kept in a window's overlay: drawn with XOR outside paint, drawn again by every
// paint until it is drawn a second time, which removes it.
struct TOverlayOp {
    enum class TKind { Polyline, Rectangle, FocusRect, InvertRect, FillRect } Kind;
    std::vector<TPoint> Points;
    TRect Rect;
    TPenData Pen;
    TBrushData Brush;
    TPoint Origin; // in the window's client pixels
    TRect Clip;    // in the window's client pixels
    bool operator==(const TOverlayOp& o) const = default;
};

// For a control outside its paint handler.
class TQtControlDC : public TQtMeasuringDC {
public:
    explicit TQtControlDC(TControl& control);

    int Save() override;
    void Restore(int savedId) override;
    void MoveOrigin(Integer dx, Integer dy) override;
    TPoint Origin() const override { return FOrigin; }
    void IntersectClip(const TRect& r) override;
    void ExcludeClip(const TRect& r) override {}
    void ResetClip() override;
    TRect ClipBox() const override;
    bool RectVisible(const TRect& r) const override;

    void Polyline(const TPoint* points, int count, const TPenData& pen) override;
    void FillRect(const TRect& r, const TBrushData& brush) override;
    void Rectangle(const TRect& r, const TPenData& pen, const TBrushData& brush) override;
    void Ellipse(const TRect&, const TPenData&, const TBrushData&) override {}
    void Polygon(const TPoint*, int, const TPenData&, const TBrushData&) override {}
    void DrawFocusRect(const TRect& r) override;
    void InvertRect(const TRect& r) override;
    void TextOut(Integer, Integer, const String&, const TFontData&, const TBrushData*, const TRect*,
                 const TRect*, bool) override {}
    void DrawGraphic(const TRect&, const TGraphic&) override {}
    void CopyRect(const TRect& dest, TDeviceContext& source, const TRect& sourceRect,
                  TCopyMode mode) override {}
    TColor GetPixel(Integer x, Integer y) override;
    void SetPixel(Integer, Integer, TColor) override {}
    Integer GetDeviceCaps(Integer index) override;

    // The window's current picture of a rectangle (logical coordinates).
    QImage ReadImage(const TRect& r) const;

private:
    QWidget* Widget() const;
    TPoint ControlOffset() const;
    void Record(TOverlayOp op);

    TControl& FControl;
    TPoint FOrigin;
    TRect FClip;
    bool FClipped = false;
    struct TState {
        TPoint Origin;
        TRect Clip;
        bool Clipped;
    };
    std::vector<TState> FSaved;
};

// The overlay of one window and its replay by the paint handler.
std::vector<TOverlayOp>& WindowOverlay(QWidget* widget);
void PaintOverlay(QWidget* widget, TQtPainterDC& dc);

} // namespace plat
