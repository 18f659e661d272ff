#pragma once
// Raster pictures over QImage: the bitmap with its canvas, PNG and JPEG images (decoded by Qt's
// image plugins, JPEG through libjpeg), the picture that holds any of them, and named picture and
// cursor resources compiled in with Qt's resource system.

#include <QImage>

#include <functional>
#include <memory>

#include "platform/ui/Graphics.h"
#include "platform/ui/Metafile.h"
#include "platform/ui/qt/QtCanvas.h"

class QPainter;

namespace plat {

PLAT_DECLARE_EXCEPTION(EResNotFound, Exception);

// A picture held as a QImage. Loading reads the whole stream and decodes it by its content;
// a damaged or unknown picture raises EInvalidGraphic and leaves the picture as it was.
class TRasterGraphic : public TGraphic, public IQtImageSource, public IRasterPixels {
public:
    TRasterGraphic();
    ~TRasterGraphic() override;
    void Assign(const TPersistent* source) override;

    Integer Width() const override { return FImage.width(); }
    Integer Height() const override { return FImage.height(); }
    void SetWidth(Integer w) override { SetSize(w, Height()); }
    void SetHeight(Integer h) override { SetSize(Width(), h); }
    // New pixels are black; the old ones keep their place at the top left.
    virtual void SetSize(Integer w, Integer h);
    bool Empty() const override { return FImage.isNull() || FImage.width() == 0 || FImage.height() == 0; }

    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;

    // The colour drawn as see-through when Transparent: the top-left pixel unless fixed.
    TColor TransparentColor() const;
    void SetTransparentColor(TColor color);

    QImage DrawImage() const override;
    // The fine form where the device has more than one pixel per picture pixel, else DrawImage.
    QImage DrawImageAt(qreal ratio) const override;
    // The pixels as a metafile keeps them (transparency dropped).
    bool RasterPixels(std::vector<uint32_t>& pixels, TSize& size) const override;
    // The pixels themselves (flushes pending canvas drawing first).
    const QImage& Image() const;
    void SetImage(const QImage& image);
    // A finer drawing of the same picture (twice its size, say; see-through where the picture
    // shows its transparent colour), drawn in its place on denser screens so that they show a
    // drawing of their own instead of magnified pixels. Copies keep it; changing the pixels (a
    // new image, a new size, drawing on the canvas) drops it. Null when there is none.
    const QImage& FineImage() const { return FFine; }
    void SetFineImage(const QImage& image);

protected:
    // Qt's name of the format written by SaveToStream.
    virtual const char* SaveFormat() const = 0;
    void ImageChanging() const;
    mutable QImage FImage;
    QImage FFine;
    TColor FTransparentColor = clDefault;
    friend class TBitmapCanvas;
    mutable std::unique_ptr<QPainter> FPainter;
    mutable std::unique_ptr<TQtPainterDC> FDC;
    class TBitmapCanvas* FCanvasOwner = nullptr;
};

enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum class TTransparentMode { tmAuto, tmFixed };

// A 24-bit bitmap (BMP when saved) with a canvas to draw on.
class TBitmap : public TRasterGraphic {
public:
    TBitmap();
    ~TBitmap() override;
    std::unique_ptr<TGraphic> Clone() const override;
    TCanvas* Canvas();
    void SetSize(Integer w, Integer h) override;
    TPixelFormat PixelFormat() const { return FPixelFormat; }
    void SetPixelFormat(TPixelFormat format) { FPixelFormat = format; }
    TTransparentMode TransparentMode() const {
        return FTransparentColor == clDefault ? TTransparentMode::tmAuto : TTransparentMode::tmFixed;
    }
    void SetTransparentMode(TTransparentMode mode);
    // A picture compiled into the program (see LoadBitmapResource); EResNotFound when absent.
    void LoadFromResourceName(const String& name);
    void Dormant() {}

protected:
    const char* SaveFormat() const override { return "BMP"; }

private:
    std::unique_ptr<class TBitmapCanvas> FCanvas;
    TPixelFormat FPixelFormat = TPixelFormat::pf24bit;
};

class TPngImage : public TRasterGraphic {
public:
    std::unique_ptr<TGraphic> Clone() const override;

protected:
    const char* SaveFormat() const override { return "PNG"; }
};

class TJPEGImage : public TRasterGraphic {
public:
    Integer CompressionQuality() const { return FQuality; }
    void SetCompressionQuality(Integer q) { FQuality = q; }
    std::unique_ptr<TGraphic> Clone() const override;
    void SaveToStream(TStream& stream) const override;

protected:
    const char* SaveFormat() const override { return "JPEG"; }

private:
    Integer FQuality = 90;
};

// Holds one picture of any kind; loading chooses the kind by the file's content.
class TPicture : public TPersistent {
public:
    TPicture();
    ~TPicture() override;
    void Assign(const TPersistent* source) override;

    TGraphic* Graphic() const { return FGraphic.get(); }
    // A copy of graphic (nullptr clears the picture).
    void SetGraphic(const TGraphic* graphic);
    // The picture as a bitmap, converting whatever it holds (an empty bitmap when it holds nothing).
    TBitmap* Bitmap();
    Integer Width() const { return FGraphic ? FGraphic->Width() : 0; }
    Integer Height() const { return FGraphic ? FGraphic->Height() : 0; }

    void LoadFromFile(const String& fileName);
    void SaveToFile(const String& fileName) const;
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;

    TNotifyEvent OnChange;

private:
    void Changed();
    void Take(std::unique_ptr<TGraphic> graphic);
    std::unique_ptr<TGraphic> FGraphic;
};

// Pictures compiled into the program: Qt resources under ":/bitmaps/" (NAME.bmp or NAME.png, the
// name as given, upper or lower case), or images registered in code. nullptr when absent. A
// picture with a registered fine drawing comes with its fine form.
std::unique_ptr<TBitmap> LoadBitmapResource(const String& name);
void RegisterBitmapResource(const String& name, const QImage& image);

// Draws a picture in its own pixel units (0 to width and height) on an antialiased painter that
// may be scaled: a vector form of a picture for denser screens.
using TPictureDrawing = std::function<void(QPainter&)>;
// The fine form of the compiled-in picture name: drawing at twice the picture's size on a
// see-through background. Pictures already handed out keep what they have.
void RegisterFinePicture(const String& name, TPictureDrawing drawing);
// The fine form as it shows in place of plain, a picture whose see-through pixels have alpha 0:
// over backdrop where plain shows its backdrop, as it is elsewhere.
QImage FineInPlaceOf(const QImage& fine, const QImage& plain, TColor backdrop);
// drawing made at scale times a width x height picture, see-through where it draws nothing.
QImage DrawFinePicture(Integer width, Integer height, const TPictureDrawing& drawing, int scale = 2);

// A small picture drawn in code, in both forms: on the bitmap (sized width x height and filled
// with backdrop first) and, as its fine form, once more at twice the density on a see-through
// background, thin slanted lines and text drawn at the finer pixels.
void DrawBitmapWithFine(TBitmap& bitmap, Integer width, Integer height, TColor backdrop,
                        const std::function<void(TCanvas&)>& draw);
// Cursors compiled in: ":/cursors/NAME.png", hot spot from the PNG's "HotX"/"HotY" text (else the
// centre). Registers the cursor under id; false when absent.
bool LoadCursorResource(const String& name, TCursor id);

} // namespace plat
