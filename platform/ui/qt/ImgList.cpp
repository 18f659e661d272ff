/*
 * Keeps equal-sized pictures, each with an optional finer form for dense screens, in two vectors
 * that always have the same length and are indexed together. Bitmaps are made see-through by a
 * mask bitmap or a key colour, cut by Split into Width by Height cells, and appended by
 * AddPictures, which also cuts a matching fine strip at its device pixel ratio. Adding, replacing,
 * deleting, clearing a non-empty list and setting a fine form raise OnChange through Changed. Draw
 * wraps the chosen picture, greyed when disabled, in a TImageGraphic so the canvas can pick the
 * plain or fine form for its pixel ratio.
 */
#include "platform/ui/qt/ImgList.h"

#include <QPainter>

namespace plat {

namespace {
// One picture as a TGraphic, so it is drawn through the canvas's device context like any other.
class TImageGraphic : public TGraphic, public IQtImageSource {
public:
    explicit TImageGraphic(QImage image, QImage fine = QImage())
        : FImage(std::move(image)), FFine(std::move(fine)) {}
    Integer Width() const override { return FImage.width(); }
    Integer Height() const override { return FImage.height(); }
    // The picture is fixed at construction, so the size setters and the stream methods do nothing,
    // and the size is always that of the plain picture.
    void SetWidth(Integer) override {}
    void SetHeight(Integer) override {}
    bool Empty() const override { return FImage.isNull(); }
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&) const override {}
    QImage DrawImage() const override { return FImage; }
    // The fine form is used only when one logical pixel spans more than one device pixel and a
    // fine form exists; otherwise the plain picture is drawn.
    QImage DrawImageAt(qreal ratio) const override { return ratio > 1 && !FFine.isNull() ? FFine : FImage; }

private:
    QImage FImage;
    QImage FFine;
};

// Returns an ARGB32 copy in which each pixel's grey level g becomes 128 + g/2 in all three
// channels, with alpha kept: black (g 0) becomes 128 and white (g 255) becomes 255.
QImage Greyed(const QImage& src) {
    QImage img = src.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int g = qGray(line[x]);
            const int v = 128 + g / 2; // lighter grey, as disabled pictures are drawn
            line[x] = qRgba(v, v, v, qAlpha(line[x]));
        }
    }
    return img;
}
} // namespace

TCustomImageList::TCustomImageList(TComponent* owner) : TComponent(owner) {}

void TCustomImageList::Changed() {
    if (OnChange) OnChange(this);
}

void TCustomImageList::SetWidth(Integer w) {
    // Non-positive or unchanged sizes are ignored; a new size discards every picture, because they
    // were cut at the old size.
    if (w <= 0 || w == FWidth) return;
    FWidth = w;
    Clear();
}

void TCustomImageList::SetHeight(Integer h) {
    if (h <= 0 || h == FHeight) return;
    FHeight = h;
    Clear();
}

void TCustomImageList::CheckIndex(Integer index) const {
    if (index < 0 || index >= Count()) throw EInvalidOperation("Invalid ImageList Index");
}

std::vector<QImage> TCustomImageList::Split(const QImage& source) const {
    std::vector<QImage> parts;
    // The cell count is the number of whole widths that fit, and at least one: a 48-pixel strip
    // with Width 16 gives 3 cells, a 40-pixel strip gives 2 (its last 8 columns are dropped), and
    // a 10-pixel one gives 1.
    const int n = std::max(1, source.width() / FWidth);
    // An image keeps the paint engine it was painted with for as long as it lives, several times
    // its own pixels at these sizes: the parts are painted on one scratch image and kept as
    // plain copies.
    QImage scratch(FWidth, FHeight, QImage::Format_ARGB32);
    QPainter p(&scratch);
    // Source mode makes the transparent fill replace the previous cell's pixels instead of
    // blending over them, and copies the source's alpha unchanged.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (int i = 0; i < n; ++i) {
        p.fillRect(scratch.rect(), Qt::transparent);
        p.drawImage(QPoint(0, 0), source, QRect(i * FWidth, 0, FWidth, FHeight));
        parts.push_back(scratch.copy());
    }
    p.end();
    return parts;
}

// The fine form of an added picture, see-through only where the picture itself is.
static QImage FineOf(TBitmap* image, const QImage& plain) {
    // A bitmap without a fine image passes its null image on, and the new entries then have no
    // fine form.
    const QImage& fine = image->FineImage();
    return fine.isNull() ? fine : FineInPlaceOf(fine, plain, image->TransparentColor());
}

Integer TCustomImageList::AddPictures(const QImage& pictures, const QImage& fine) {
    const Integer first = Count();
    for (QImage& part : Split(pictures))
        FImages.push_back(std::move(part));
    // New entries get null fine forms, which keeps FFine as long as FImages.
    FFine.resize(FImages.size());
    if (!fine.isNull()) {
        const qreal ratio = fine.devicePixelRatio();
        // Fine cells are the logical size times the strip's ratio: with 16x16 cells and ratio 2,
        // cell k is the 32x32 block that starts at x = 32k.
        const int w = static_cast<int>(FWidth * ratio), h = static_cast<int>(FHeight * ratio);
        for (Integer i = first; i < Count(); ++i) {
            QImage part = fine.copy(static_cast<int>((i - first) * w), 0, w, h);
            part.setDevicePixelRatio(ratio);
            FFine[static_cast<size_t>(i)] = part;
        }
    }
    Changed();
    return first;
}

Integer TCustomImageList::Add(TBitmap* image, TBitmap* mask) {
    if (!image || image->Empty()) return -1;
    QImage src = image->Image().convertToFormat(QImage::Format_ARGB32);
    const bool masked = mask && !mask->Empty();
    // Mask pixels with a grey level of 128 or more make the picture pixel 0, fully transparent;
    // only the area that both images cover is masked.
    if (masked) {
        const QImage m = mask->Image().convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < src.height() && y < m.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(src.scanLine(y));
            auto* ml = reinterpret_cast<const QRgb*>(m.constScanLine(y));
            for (int x = 0; x < src.width() && x < m.width(); ++x)
                if (qGray(ml[x]) >= 128) line[x] = 0;
        }
    }
    return AddPictures(src, FineOf(image, src));
}

Integer TCustomImageList::AddMasked(TBitmap* image, TColor maskColor) {
    if (!image || image->Empty()) return -1;
    QImage src = image->Image().convertToFormat(QImage::Format_ARGB32);
    const bool masked = maskColor != clNone;
    if (masked) {
        // Only the RGB part is compared, and clDefault takes the colour of the top-left pixel;
        // every pixel with that RGB becomes 0.
        const QRgb key = (maskColor == clDefault ? src.pixel(0, 0) : ToQColor(maskColor).rgb()) & 0xFFFFFF;
        for (int y = 0; y < src.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(src.scanLine(y));
            for (int x = 0; x < src.width(); ++x)
                if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
        }
    }
    return AddPictures(src, FineOf(image, src));
}

void TCustomImageList::Replace(Integer index, TBitmap* image, TBitmap* mask) {
    CheckIndex(index);
    // The new picture goes through a scratch list with the same cell size, so it is masked and cut
    // as Add does it. Only its first cell is kept, and a failed Add leaves the entry unchanged and
    // raises no OnChange.
    TCustomImageList scratch(nullptr);
    scratch.SetWidth(FWidth);
    scratch.SetHeight(FHeight);
    if (scratch.Add(image, mask) < 0) return;
    FImages[static_cast<size_t>(index)] = scratch.FImages.front();
    FFine[static_cast<size_t>(index)] = scratch.FFine.front();
    Changed();
}

void TCustomImageList::Delete(Integer index) {
    CheckIndex(index);
    FImages.erase(FImages.begin() + index);
    FFine.erase(FFine.begin() + index);
    Changed();
}

void TCustomImageList::Clear() {
    // An empty list returns early, so clearing it raises no OnChange.
    if (FImages.empty()) return;
    FImages.clear();
    FFine.clear();
    Changed();
}

void TCustomImageList::SetFineImage(Integer index, const QImage& image) {
    CheckIndex(index);
    QImage fine = image.convertToFormat(QImage::Format_ARGB32);
    // The ratio is the image width over the cell width: a 32-pixel image for 16-pixel cells gets
    // ratio 2.
    fine.setDevicePixelRatio(static_cast<qreal>(image.width()) / FWidth);
    FFine[static_cast<size_t>(index)] = fine;
    Changed();
}

const QImage& TCustomImageList::ImageAt(Integer index) const {
    CheckIndex(index);
    return FImages[static_cast<size_t>(index)];
}

const QImage& TCustomImageList::ImageAt(Integer index, qreal ratio) const {
    CheckIndex(index);
    const QImage& fine = FFine[static_cast<size_t>(index)];
    return ratio > 1 && !fine.isNull() ? fine : FImages[static_cast<size_t>(index)];
}

void TCustomImageList::Draw(TCanvas* canvas, Integer x, Integer y, Integer index, bool enabled) const {
    // A null canvas or an invalid index is ignored rather than thrown, unlike ImageAt.
    if (!canvas || index < 0 || index >= Count()) return;
    const QImage& fine = FFine[static_cast<size_t>(index)];
    TImageGraphic g(enabled ? FImages[static_cast<size_t>(index)]
                            : Greyed(FImages[static_cast<size_t>(index)]),
                    fine.isNull() || enabled ? fine : Greyed(fine));
    canvas->Draw(x, y, &g);
}

void TCustomImageList::GetBitmap(Integer index, TBitmap* bitmap) const {
    if (!bitmap || index < 0 || index >= Count()) return;
    QImage out(FWidth, FHeight, QImage::Format_RGB32);
    // The result is opaque: see-through pixels show FBkColor, or white when it is clNone, because
    // the picture is blended over the filled background.
    out.fill(ToQColor(FBkColor == clNone ? clWhite : FBkColor));
    QPainter p(&out);
    p.drawImage(0, 0, FImages[static_cast<size_t>(index)]);
    p.end();
    bitmap->SetImage(out);
}

} // namespace plat
