#pragma once
// Vector pictures in the two Windows metafile formats: the enhanced metafile (EMF) and the older
// Windows metafile (WMF, saved with the placeable header). A picture keeps its records as the
// bytes of its format; drawing plays them through any device context, stretched into the target
// rectangle, and saving in the other format converts by playing into a recorder of that format.
// Nothing here needs a window system: text is measured by a reference device the caller gives,
// or by the screen's, which the window system installs.

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Graphics.h"

namespace plat {

// A picture made of pixels that can hand them out without a window system, so that a metafile can
// keep it as a bitmap record: 0x00RRGGBB, rows from the top. False when it has none to give.
class IRasterPixels {
public:
    virtual ~IRasterPixels() = default;
    virtual bool RasterPixels(std::vector<uint32_t>& pixels, TSize& size) const = 0;
};

class TMetafile : public TGraphic {
public:
    TMetafile();
    ~TMetafile() override;
    void Assign(const TPersistent* source) override;
    std::unique_ptr<TGraphic> Clone() const override;

    // True: saved as an enhanced metafile; false: as a Windows metafile.
    bool Enhanced() const { return FEnhanced; }
    void SetEnhanced(bool value);

    // Screen pixels at ScreenPixelsPerInch; MMWidth and MMHeight are the same size in 0.01 mm.
    Integer Width() const override;
    Integer Height() const override;
    void SetWidth(Integer w) override;
    void SetHeight(Integer h) override;
    Integer MMWidth() const { return FMMSize.cx; }
    Integer MMHeight() const { return FMMSize.cy; }
    void SetMMWidth(Integer value);
    void SetMMHeight(Integer value);
    // Units per inch of the picture's own coordinates (the reference device's resolution for a
    // recorded picture); a Windows metafile's header carries it.
    Integer Inch() const { return FInch; }
    void SetInch(Integer value);

    bool Empty() const override { return !FHasPicture; }
    void Clear();

    // The picture's records and object count, without header and end record (for inspection).
    const std::vector<Byte>& Records() const { return FBody; }
    Cardinal RecordCount() const { return FRecordCount; }
    // The picture's own coordinates: what maps onto the rectangle it is drawn into.
    TRect Frame() const;

    // Reads an EMF or WMF (placeable or not), whatever Enhanced says, and sets Enhanced to match.
    // Every size, count and offset is checked; a malformed picture raises EInvalidGraphic and
    // leaves this one empty.
    void LoadFromStream(TStream& stream) override;
    // EInvalidGraphic when the picture cannot be held by the chosen format (WMF coordinates
    // beyond 16 bits); nothing is written then.
    void SaveToStream(TStream& stream) const override;
    void Draw(TCanvas& canvas, const TRect& rect) const override;
    // Plays the records into dc, the frame stretched onto rect and drawing clipped to it.
    void Play(TDeviceContext& dc, const TRect& rect) const;

private:
    friend class TMetafileCanvas;
    void AdoptRecording(bool enhanced, std::vector<Byte> body, Cardinal records, Integer handles,
                        Cardinal maxRecord, const TRect& frame, Integer inch, TSize device);
    void SaveAs(bool enhanced, TStream& stream) const;

    bool FEnhanced = true;
    bool FHasPicture = false;
    bool FBodyEnhanced = true; // the format FBody is written in
    std::vector<Byte> FBody;
    Cardinal FRecordCount = 0;
    Integer FHandles = 0;      // object table size the records use
    Cardinal FMaxRecord = 0;   // largest WMF record in 16-bit words
    TPoint FFrameOrigin;       // picture coordinates of the top-left corner
    TSize FFrameSize;          // picture coordinates
    TSize FMMSize;             // 0.01 mm, kept as given when set so
    Integer FInch = 96;        // picture coordinates per inch
    TSize FDevice{1920, 1080}; // the reference device's size in pixels, for the EMF header
};

// A canvas that records into a metafile, in the format the metafile's Enhanced names when the
// canvas is made. Fonts, pens and brushes become objects, each distinct value created once and
// selected when it changes. Measuring and GetDeviceCaps answer for the reference device (nullptr:
// the screen). The picture replaces the metafile's contents when the canvas is freed; it keeps a
// size given beforehand, else it takes the bounds of what was drawn.
class TMetafileCanvas : public TCanvas {
public:
    TMetafileCanvas(TMetafile* metafile, TDeviceContext* referenceDevice);
    ~TMetafileCanvas() override;
    // Room for about that many bytes of records, taken as address space up front: a large
    // recording then grows without copying itself (pages are used only as they are written).
    void ReserveRecords(size_t bytes);

private:
    TMetafile* FMetafile;
    std::unique_ptr<TDeviceContext> FOwnReference;
    std::unique_ptr<class TMetafileRecorder> FRecorder;
    TRect FFrame;
    bool FSized = false;
    Integer FInch = 96;
    TSize FDevice;
};

// The device that measures for a metafile canvas without a reference: the screen at
// ScreenPixelsPerInch. The window system installs a factory; without one, text is estimated
// from the font height.
std::unique_ptr<TDeviceContext> CreateScreenReferenceDC();
void SetScreenReferenceFactory(std::function<std::unique_ptr<TDeviceContext>()> factory);

// A device that draws nothing and answers measuring as the screen would without a window system;
// a base for reference devices, which need only override the measuring.
class TReferenceDC : public TDeviceContext {
public:
    int Save() override { return ++FSaves; }
    void Restore(int savedId) override { FSaves = savedId > 0 ? savedId - 1 : FSaves; }
    void MoveOrigin(Integer, Integer) override {}
    TPoint Origin() const override { return {}; }
    void IntersectClip(const TRect&) override {}
    void ExcludeClip(const TRect&) override {}
    void ResetClip() override {}
    TRect ClipBox() const override { return {}; }
    bool RectVisible(const TRect&) const override { return false; }
    void Polyline(const TPoint*, int, const TPenData&) override {}
    void FillRect(const TRect&, const TBrushData&) override {}
    void Rectangle(const TRect&, const TPenData&, const TBrushData&) override {}
    void Ellipse(const TRect&, const TPenData&, const TBrushData&) override {}
    void Polygon(const TPoint*, int, const TPenData&, const TBrushData&) override {}
    void DrawFocusRect(const TRect&) override {}
    void InvertRect(const TRect&) override {}
    void TextOut(Integer, Integer, const String&, const TFontData&, const TBrushData*, const TRect*,
                 const TRect*, bool) override {}
    TSize TextExtent(const String& text, const TFontData& font) override;
    TTextMetric TextMetrics(const TFontData& font) override;
    void DrawGraphic(const TRect&, const TGraphic&) override {}
    void CopyRect(const TRect&, TDeviceContext&, const TRect&, TCopyMode) override {}
    TColor GetPixel(Integer, Integer) override { return clNone; }
    void SetPixel(Integer, Integer, TColor) override {}
    // LOGPIXELSX/Y: ScreenPixelsPerInch; HORZRES/VERTRES: a 1920 × 1080 screen at 96 dpi, scaled
    // to that resolution; HORZSIZE/VERTSIZE: those in millimetres.
    Integer GetDeviceCaps(Integer index) override;

private:
    int FSaves = 0;
};

} // namespace plat
