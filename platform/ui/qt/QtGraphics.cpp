/*
 * Implements the raster pictures, the picture holder and the compiled-in picture and cursor
 * resources over QImage. A bitmap's canvas opens a QPainter and a TQtPainterDC on the bitmap's
 * image only when drawing starts. ImageChanging ends that painter whenever the pixels are read or
 * replaced, so reads see all drawing and the next drawing opens a fresh painter. Each raster
 * graphic may also hold a fine form, a denser drawing of the same picture that DrawImageAt puts in
 * place of the pixels. TPicture owns one graphic, chosen by file extension or by the stream's
 * first bytes, and forwards that graphic's change events as its own. Named pictures come from
 * registered images, then a cache of decoded resources, then the Qt resource folders; a registered
 * fine drawing is drawn when first asked for and redrawn when the picture size differs.
 */
#include "platform/ui/qt/QtGraphics.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QPainter>

#include <map>

#include "platform/ui/Metafile.h"
#include "platform/ui/qt/QtBackend.h"

namespace plat {

// A bitmap's canvas: a painter on the bitmap's image while drawing goes on, ended whenever the
// bitmap itself changes or is read.
class TBitmapCanvas : public TCanvas {
public:
    explicit TBitmapCanvas(TRasterGraphic& owner) : FOwner(owner) {}
    // Called by ImageChanging before the DC and painter are destroyed, so the canvas keeps no
    // pointer to a freed DC.
    void Release() { SetHandle(nullptr); }

protected:
    // Reuses the DC while the owner's painter is still open; otherwise it opens a painter on the
    // image, or on a 1x1 scratch image when the bitmap is empty.
    void CreateHandle() override {
        if (FOwner.FDC) {
            SetHandle(FOwner.FDC.get());
            return;
        }
        QImage* target = &FOwner.FImage;
        if (FOwner.Empty()) {
            // Measuring on an empty bitmap is common; drawing on it changes nothing.
            FScratch = QImage(1, 1, QImage::Format_RGB32);
            target = &FScratch;
        }
        // Whatever is drawn now is not in the fine form.
        FOwner.FFine = QImage();
        // The painter must exist before the DC that wraps it, and the DC's region covers the whole
        // target.
        FOwner.FPainter = std::make_unique<QPainter>(target);
        FOwner.FDC = std::make_unique<TQtPainterDC>(*FOwner.FPainter, QRegion(target->rect()), target);
        SetHandle(FOwner.FDC.get());
    }

private:
    TRasterGraphic& FOwner;
    // Kept as a member so that the painter's target lives as long as the painter does.
    QImage FScratch;
};

// ---------------------------------------------------------------- TRasterGraphic
TRasterGraphic::TRasterGraphic() = default;

// The DC wraps the painter, so the DC is reset first; then the painter's destruction ends
// painting.
TRasterGraphic::~TRasterGraphic() {
    FCanvasOwner = nullptr;
    FDC.reset();
    FPainter.reset();
}

// Const because the const Image() also calls it. Releasing the canvas handle, then the DC, then
// the painter finishes all pending drawing into FImage.
void TRasterGraphic::ImageChanging() const {
    if (FCanvasOwner) FCanvasOwner->Release();
    FDC.reset();
    FPainter.reset();
}

// A raster source gives a deep copy of its pixels (its Image() ends its own pending drawing), its
// fine form and its transparency. A null source empties the picture, and any other source goes to
// TGraphic.
void TRasterGraphic::Assign(const TPersistent* source) {
    if (source == this) return;
    if (auto* r = dynamic_cast<const TRasterGraphic*>(source)) {
        ImageChanging();
        FImage = r->Image().copy();
        FFine = r->FFine;
        FTransparentColor = r->FTransparentColor;
        SetTransparent(r->Transparent());
        Changed();
        return;
    }
    if (!source) {
        ImageChanging();
        FImage = QImage();
        FFine = QImage();
        Changed();
        return;
    }
    TGraphic::Assign(source);
}

// Negative sizes clamp to 0, and the same size returns early. Example: going from 10x10 to 20x5
// gives a black 20x5 image holding the old top 5 rows in columns 0 to 9, with black columns 10 to
// 19.
void TRasterGraphic::SetSize(Integer w, Integer h) {
    w = std::max<Integer>(0, w);
    h = std::max<Integer>(0, h);
    if (w == Width() && h == Height()) return;
    ImageChanging();
    FFine = QImage();
    // Keeps the current pixel format; a null image starts as RGB32.
    QImage image(w, h, FImage.isNull() ? QImage::Format_RGB32 : FImage.format());
    if (w > 0 && h > 0) {
        image.fill(Qt::black);
        if (!FImage.isNull()) {
            QPainter p(&image);
            // Source mode copies the old pixels as they are, alpha included, instead of blending
            // them over the black.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(0, 0, FImage);
        }
    }
    FImage = image;
    Changed();
}

// Reads from the current position to the end. Decoding happens before ImageChanging, so a failure
// throws and leaves the old pixels, painter and fine form untouched.
void TRasterGraphic::LoadFromStream(TStream& stream) {
    const Int64 size = stream.Size() - stream.Position();
    if (size <= 0) throw EInvalidGraphic("Bitmap image is not valid");
    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(size));
    stream.ReadBuffer(bytes.data(), size);
    QImage image;
    if (!image.loadFromData(bytes)) throw EInvalidGraphic("Bitmap image is not valid");
    ImageChanging();
    // Images with alpha become ARGB32 and all others RGB32, which are the two formats the rest of
    // this code reads as QRgb scanlines.
    FImage = image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_ARGB32)
                                     : image.convertToFormat(QImage::Format_RGB32);
    FFine = QImage();
    Changed();
}

void TRasterGraphic::SaveToStream(TStream& stream) const {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Image() ends pending canvas drawing first; a save that fails, as on an empty image, throws.
    if (!Image().save(&buffer, SaveFormat())) throw EInvalidGraphic("Cannot save an empty picture");
    stream.WriteBuffer(bytes.constData(), bytes.size());
}

// clDefault means automatic, which gives the top-left pixel; an empty picture has no such pixel
// and gives clNone.
TColor TRasterGraphic::TransparentColor() const {
    if (FTransparentColor != clDefault) return FTransparentColor;
    if (Empty()) return clNone;
    return FromQColor(FImage.pixelColor(0, 0));
}

void TRasterGraphic::SetTransparentColor(TColor color) {
    if (color == FTransparentColor) return;
    FTransparentColor = color;
    // Notifies only when transparency is on, since the colour changes nothing shown otherwise.
    if (Transparent()) Changed();
}

// Ends any open canvas painter, so the returned pixels include everything drawn; drawing
// afterwards opens a new painter and drops the fine form.
const QImage& TRasterGraphic::Image() const {
    ImageChanging();
    return FImage;
}

void TRasterGraphic::SetImage(const QImage& image) {
    ImageChanging();
    FImage = image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_ARGB32)
                                     : image.convertToFormat(QImage::Format_RGB32);
    FFine = QImage();
    Changed();
}

// The device pixel ratio ties the fine form to the picture: a 32-pixel-wide fine image for a
// 16-wide picture gives 2. A null image, or an empty picture, clears the fine form.
void TRasterGraphic::SetFineImage(const QImage& image) {
    if (image.isNull() || Empty()) {
        FFine = QImage();
    } else {
        FFine = image.convertToFormat(QImage::Format_ARGB32);
        FFine.setDevicePixelRatio(static_cast<qreal>(image.width()) / Width());
    }
    Changed();
}

// Row-major 0x00RRGGBB values with the alpha byte masked off; returns false and leaves the outputs
// alone for a null or zero-sized image.
bool TRasterGraphic::RasterPixels(std::vector<uint32_t>& pixels, TSize& size) const {
    const QImage img = Image().convertToFormat(QImage::Format_RGB32);
    if (img.isNull() || img.width() <= 0 || img.height() <= 0) return false;
    size = TSize(img.width(), img.height());
    pixels.resize(static_cast<size_t>(img.width()) * static_cast<size_t>(img.height()));
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            pixels[static_cast<size_t>(y) * static_cast<size_t>(img.width()) + static_cast<size_t>(x)] =
                line[x] & 0xFFFFFF;
    }
    return true;
}

QImage TRasterGraphic::DrawImage() const {
    // While a painter is open it still writes into FImage, so a copy is taken; otherwise the image
    // data is shared.
    QImage img = FPainter ? FImage.copy() : FImage;
    if (!Transparent() || img.isNull()) return img;
    // Compares RGB only. Each matching pixel becomes 0, which is fully see-through, in an ARGB32
    // copy.
    const QRgb key = ToQColor(TransparentColor()).rgb() & 0xFFFFFF;
    img = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
    }
    return img;
}

QImage TRasterGraphic::DrawImageAt(qreal ratio) const {
    // Uses the fine form only on devices denser than one pixel per picture pixel, with the
    // transparent colour as the backdrop that the fine form covers.
    if (ratio <= 1 || FFine.isNull()) return DrawImage();
    const QImage plain = DrawImage().convertToFormat(QImage::Format_ARGB32);
    return FineInPlaceOf(FFine, plain, TransparentColor());
}

// ---------------------------------------------------------------- TBitmap and friends
TBitmap::TBitmap() = default;

TBitmap::~TBitmap() {
    FCanvasOwner = nullptr;
    FDC.reset();
    FPainter.reset();
}

// Assign copies the pixels, fine form and transparency; the pixel format is copied separately
// because Assign does not copy it.
std::unique_ptr<TGraphic> TBitmap::Clone() const {
    auto b = std::make_unique<TBitmap>();
    b->Assign(this);
    b->FPixelFormat = FPixelFormat;
    return b;
}

std::unique_ptr<TGraphic> TPngImage::Clone() const {
    auto b = std::make_unique<TPngImage>();
    b->Assign(this);
    return b;
}

std::unique_ptr<TGraphic> TJPEGImage::Clone() const {
    auto b = std::make_unique<TJPEGImage>();
    b->Assign(this);
    b->FQuality = FQuality;
    return b;
}

// Overridden so that FQuality reaches the JPEG writer, which the base SaveToStream does not pass.
void TJPEGImage::SaveToStream(TStream& stream) const {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!Image().save(&buffer, "JPEG", FQuality)) throw EInvalidGraphic("Cannot save an empty picture");
    stream.WriteBuffer(bytes.constData(), bytes.size());
}

// Created on first use; FCanvasOwner lets ImageChanging release the canvas handle.
TCanvas* TBitmap::Canvas() {
    if (!FCanvas) {
        FCanvas = std::make_unique<TBitmapCanvas>(*this);
        FCanvasOwner = FCanvas.get();
    }
    return FCanvas.get();
}

void TBitmap::SetSize(Integer w, Integer h) {
    TRasterGraphic::SetSize(w, h);
}

// tmAuto returns to the top-left pixel. tmFixed pins the colour now in effect when the mode was
// automatic, and keeps an already fixed colour.
void TBitmap::SetTransparentMode(TTransparentMode mode) {
    if (mode == TTransparentMode::tmAuto)
        SetTransparentColor(clDefault);
    else if (FTransparentColor == clDefault)
        SetTransparentColor(TransparentColor());
}

void TBitmap::LoadFromResourceName(const String& name) {
    std::unique_ptr<TBitmap> b = LoadBitmapResource(name);
    if (!b) throw EResNotFound("Resource %s not found", {name});
    SetImage(b->Image());
    // Comes after SetImage because SetImage drops the fine form.
    SetFineImage(b->FineImage());
}

// ---------------------------------------------------------------- TPicture
TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::Changed() {
    if (OnChange) OnChange(this);
}

// Hooks the new graphic's OnChange so that its changes reach this picture's OnChange, and notifies
// even when the picture is cleared.
void TPicture::Take(std::unique_ptr<TGraphic> graphic) {
    FGraphic = std::move(graphic);
    if (FGraphic) FGraphic->OnChange = [this](TObject*) { Changed(); };
    Changed();
}

void TPicture::Assign(const TPersistent* source) {
    if (source == this) return;
    if (!source) {
        Take(nullptr);
        return;
    }
    if (auto* p = dynamic_cast<const TPicture*>(source)) {
        SetGraphic(p->Graphic());
        return;
    }
    if (auto* g = dynamic_cast<const TGraphic*>(source)) {
        SetGraphic(g);
        return;
    }
    TPersistent::Assign(source);
}

// Holds a clone, never the caller's object. When Clone gives nothing it throws and the current
// graphic stays.
void TPicture::SetGraphic(const TGraphic* graphic) {
    if (!graphic) {
        Take(nullptr);
        return;
    }
    std::unique_ptr<TGraphic> copy = graphic->Clone();
    if (!copy) throw EInvalidGraphic("Cannot copy a %s", {graphic->ClassName()});
    Take(std::move(copy));
}

// For a graphic that is not a TBitmap, it replaces that graphic with a bitmap of its pixels, or
// with an empty bitmap when it is not raster. The old graphic is destroyed, and its fine form and
// transparency are not carried over.
TBitmap* TPicture::Bitmap() {
    if (auto* b = dynamic_cast<TBitmap*>(FGraphic.get())) return b;
    auto bitmap = std::make_unique<TBitmap>();
    if (auto* r = dynamic_cast<TRasterGraphic*>(FGraphic.get())) bitmap->SetImage(r->Image());
    TBitmap* result = bitmap.get();
    Take(std::move(bitmap));
    return result;
}

namespace {
// Metafile canvases without a reference device measure with Qt's fonts, as the screen does.
class TQtScreenReferenceDC : public TReferenceDC {
public:
    TSize TextExtent(const String& text, const TFontData& font) override {
        return FMeasure.TextExtent(text, font);
    }
    TTextMetric TextMetrics(const TFontData& font) override { return FMeasure.TextMetrics(font); }
    Double CharAdvance(char32_t cp, const TFontData& font) override { return FMeasure.CharAdvance(cp, font); }

private:
    // Member order matters: the image, then the painter on it, then the DC on the painter, each
    // built from the one before.
    QImage FImage{1, 1, QImage::Format_RGB32};
    QPainter FPainter{&FImage};
    TQtPainterDC FMeasure{FPainter, QRegion(0, 0, 1, 1), &FImage};
};

// Runs during static initialisation; the comma expression installs the factory and yields true.
[[maybe_unused]] const bool GScreenReferenceInstalled =
    (SetScreenReferenceFactory([] { return std::make_unique<TQtScreenReferenceDC>(); }), true);

// Enough of a file's start to tell its kind (an enhanced metafile's signature sits at byte 40).
constexpr qsizetype kHeadSize = 44;

std::unique_ptr<TGraphic> GraphicForContent(const QByteArray& head) {
    // Indexes past the bytes read give 0, so a short head fails every signature test that needs
    // more bytes.
    auto byte = [&](int i) { return i < head.size() ? static_cast<unsigned char>(head[i]) : 0u; };
    // The first test needs 1 in the first byte, zeros in the next three and " EMF" at offset 40. A
    // head shorter than 44 bytes gives a shorter slice there and fails.
    if (byte(0) == 1 && byte(1) == 0 && byte(2) == 0 && byte(3) == 0 && head.mid(40, 4) == " EMF")
        return std::make_unique<TMetafile>();
    if (byte(0) == 0xD7 && byte(1) == 0xCD && byte(2) == 0xC6 && byte(3) == 0x9A) {
        auto m = std::make_unique<TMetafile>();
        m->SetEnhanced(false);
        return m;
    }
    if (head.startsWith("BM")) return std::make_unique<TBitmap>();
    if (head.startsWith("\x89PNG")) return std::make_unique<TPngImage>();
    if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
        static_cast<unsigned char>(head[1]) == 0xD8)
        return std::make_unique<TJPEGImage>();
    return nullptr;
}
} // namespace

// Peeks up to kHeadSize bytes, then rewinds to the start so the chosen graphic reads the whole
// picture. The picture changes only after a successful load.
void TPicture::LoadFromStream(TStream& stream) {
    const Int64 start = stream.Position();
    QByteArray head(kHeadSize, '\0');
    const Int64 n = stream.Read(head.data(), head.size());
    head.resize(static_cast<qsizetype>(n));
    stream.SetPosition(start);
    std::unique_ptr<TGraphic> g = GraphicForContent(head);
    if (!g) throw EInvalidGraphic("Unknown picture format");
    g->LoadFromStream(stream);
    Take(std::move(g));
}

void TPicture::SaveToStream(TStream& stream) const {
    if (FGraphic) FGraphic->SaveToStream(stream);
}

void TPicture::LoadFromFile(const String& fileName) {
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    const String ext = LowerCase(ExtractFileExt(fileName));
    std::unique_ptr<TGraphic> g;
    // The extension decides first. The content is consulted only for unknown extensions, from
    // position 0 of the freshly opened file.
    if (ext == ".bmp")
        g = std::make_unique<TBitmap>();
    else if (ext == ".png")
        g = std::make_unique<TPngImage>();
    else if (ext == ".jpg" || ext == ".jpeg")
        g = std::make_unique<TJPEGImage>();
    else if (ext == ".emf" || ext == ".wmf")
        g = std::make_unique<TMetafile>();
    if (!g) {
        QByteArray head(kHeadSize, '\0');
        head.resize(static_cast<qsizetype>(stream.Read(head.data(), head.size())));
        stream.SetPosition(0);
        g = GraphicForContent(head);
    }
    if (!g) throw EInvalidGraphic("Unknown picture file extension (%s)", {ext});
    g->LoadFromStream(stream);
    Take(std::move(g));
}

void TPicture::SaveToFile(const String& fileName) const {
    if (FGraphic) FGraphic->SaveToFile(fileName);
}

// ---------------------------------------------------------------- Resources
namespace {
// Allocated once and never freed, so it remains usable during static destruction.
std::map<String, QImage>& RegisteredBitmaps() {
    static auto* map = new std::map<String, QImage>;
    return *map;
}

// Pictures compiled into the program never change: each is looked up and decoded once (a pivot
// grid makes a button picture for every dimension button it rebuilds).
std::map<String, QImage>& DecodedResourceBitmaps() {
    // Keyed by the name as given rather than upper-cased, so different spellings are decoded and
    // stored separately.
    static auto* map = new std::map<String, QImage>;
    return *map;
}

// The first hit wins. For "Open" the order is Open.bmp, Open.png, OPEN.bmp, OPEN.png, open.bmp,
// open.png.
QImage FindResourceImage(const QString& folder, const String& name) {
    for (const String& n : {name, UpperCase(name), LowerCase(name)})
        for (const char* ext : {".bmp", ".png"}) {
            QImage img(folder + QString::fromStdString(n) + QString::fromLatin1(ext));
            if (!img.isNull()) return img;
        }
    return QImage();
}
} // namespace

// Stored under the upper-cased name, replacing an earlier image; LoadBitmapResource prefers these
// to compiled resources.
void RegisterBitmapResource(const String& name, const QImage& image) {
    RegisteredBitmaps()[UpperCase(name)] = image;
}

namespace {
struct TFinePicture {
    TPictureDrawing Drawing;
    QImage Drawn; // made when first asked for, at the size of the picture it belongs to
};

std::map<String, TFinePicture>& FinePictures() {
    static auto* map = new std::map<String, TFinePicture>;
    return *map;
}

// Draws lazily and caches the result. deviceIndependentSize is size divided by the ratio, so a
// 32x32 drawing at ratio 2 matches a 16x16 picture; another size triggers a redraw.
QImage FineFormOf(const String& name, const QImage& picture) {
    auto it = FinePictures().find(UpperCase(name));
    if (it == FinePictures().end() || picture.isNull()) return QImage();
    TFinePicture& fine = it->second;
    if (fine.Drawn.isNull() || fine.Drawn.deviceIndependentSize().toSize() != picture.size())
        fine.Drawn = DrawFinePicture(picture.width(), picture.height(), fine.Drawing);
    return fine.Drawn;
}
} // namespace

void RegisterFinePicture(const String& name, TPictureDrawing drawing) {
    // Replacing a drawing also discards its cached image.
    FinePictures()[UpperCase(name)] = TFinePicture{std::move(drawing), QImage()};
}

// Each fine pixel maps to the plain pixel at its coordinates divided by the ratio: at ratio 2,
// (5,7) maps to (2,3). Only where that plain pixel is opaque and shows the backdrop colour is the
// fine pixel blended over the backdrop, which makes it opaque.
QImage FineInPlaceOf(const QImage& fine, const QImage& plain, TColor backdrop) {
    QImage out = fine.convertToFormat(QImage::Format_ARGB32);
    const qreal ratio = fine.devicePixelRatio();
    out.setDevicePixelRatio(ratio);
    const QColor b = ToQColor(ColorToRGB(backdrop));
    const QRgb shown = b.rgb() & 0xFFFFFF;
    for (int y = 0; y < out.height(); ++y) {
        const int py = static_cast<int>(y / ratio);
        if (py >= plain.height()) break;
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const int px = static_cast<int>(x / ratio);
            const QRgb under = px < plain.width() ? plain.pixel(px, py) : 0;
            if (qAlpha(under) == 0 || (under & 0xFFFFFF) != shown) continue;
            const QRgb f = line[x];
            const int a = qAlpha(f);
            // Rounded blend by alpha: a=128, fc=255, bc=0 gives (32640+127)/255 = 128.
            auto mix = [a](int fc, int bc) { return (fc * a + bc * (255 - a) + 127) / 255; };
            line[x] = qRgb(mix(qRed(f), b.red()), mix(qGreen(f), b.green()), mix(qBlue(f), b.blue()));
        }
    }
    return out;
}

// Null result for a non-positive size, a scale below 1 or an empty drawing. The painter is scaled,
// so the drawing uses picture units; the result is ARGB32 with a device pixel ratio equal to the
// scale.
QImage DrawFinePicture(Integer width, Integer height, const TPictureDrawing& drawing, int scale) {
    if (width <= 0 || height <= 0 || scale < 1 || !drawing) return QImage();
    QImage img(static_cast<int>(width) * scale, static_cast<int>(height) * scale,
               QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.scale(scale, scale);
    drawing(p);
    p.end();
    img = img.convertToFormat(QImage::Format_ARGB32);
    img.setDevicePixelRatio(scale);
    return img;
}

// Calls draw twice, once on the filled bitmap and once on a transparent fine image at double
// density, so draw must give the same picture both times.
void DrawBitmapWithFine(TBitmap& bitmap, Integer width, Integer height, TColor backdrop,
                        const std::function<void(TCanvas&)>& draw) {
    bitmap.SetSize(width, height);
    {
        TCanvas& c = *bitmap.Canvas();
        c.Brush()->SetStyle(TBrushStyle::bsSolid);
        c.Brush()->SetColor(backdrop);
        c.FillRect(TRect(0, 0, width, height));
        draw(c);
    }
    // Ends the drawing on the bitmap, so that whatever is drawn on it later drops the fine form.
    (void)bitmap.Image();
    if (width <= 0 || height <= 0) return;
    QImage fine(static_cast<int>(width) * 2, static_cast<int>(height) * 2,
                QImage::Format_ARGB32_Premultiplied);
    fine.fill(Qt::transparent);
    fine.setDevicePixelRatio(2);
    {
        QPainter p(&fine);
        // The image's device pixel ratio of 2 lets the DC work in picture units, so its clip
        // region is width x height; the handle is cleared before dc goes out of scope.
        TQtPainterDC dc(p, QRegion(0, 0, static_cast<int>(width), static_cast<int>(height)), nullptr);
        TCanvas c;
        c.SetHandle(&dc);
        draw(c);
        c.SetHandle(nullptr);
    }
    bitmap.SetFineImage(fine);
}

// Each call returns a new bitmap, taken from registered images, then the decode cache, then
// ":/bitmaps/". The fine form is attached only when a fine drawing is registered under the name.
std::unique_ptr<TBitmap> LoadBitmapResource(const String& name) {
    QImage img;
    auto it = RegisteredBitmaps().find(UpperCase(name));
    if (it != RegisteredBitmaps().end()) {
        img = it->second;
    } else if (auto d = DecodedResourceBitmaps().find(name); d != DecodedResourceBitmaps().end()) {
        img = d->second;
    } else {
        img = FindResourceImage(QStringLiteral(":/bitmaps/"), name);
        if (!img.isNull()) DecodedResourceBitmaps().emplace(name, img);
    }
    if (img.isNull()) return nullptr;
    auto b = std::make_unique<TBitmap>();
    b->SetImage(img);
    b->SetFineImage(FineFormOf(name, img));
    return b;
}

bool LoadCursorResource(const String& name, TCursor id) {
    QImage img = FindResourceImage(QStringLiteral(":/cursors/"), name);
    if (img.isNull()) return false;
    bool okX = false, okY = false;
    // A missing or non-numeric value falls back to the centre: a 32x32 image gives a hot spot of
    // (16,16).
    int hx = img.text(QStringLiteral("HotX")).toInt(&okX);
    int hy = img.text(QStringLiteral("HotY")).toInt(&okY);
    if (!okX) hx = img.width() / 2;
    if (!okY) hy = img.height() / 2;
    RegisterCursor(id, QCursor(QPixmap::fromImage(img), hx, hy));
    return true;
}

} // namespace plat
