#pragma once
// A list of same-sized pictures with transparency, drawn by index (glyph strips, tree icons).

#include <QImage>

#include <vector>

#include "platform/runtime/Components.h"
#include "platform/ui/qt/QtGraphics.h"

namespace plat {

class TCustomImageList : public TComponent {
public:
    explicit TCustomImageList(TComponent* owner);
    // Width x height of every picture; changing either empties the list.
    Integer Width() const { return FWidth; }
    Integer Height() const { return FHeight; }
    void SetWidth(Integer w);
    void SetHeight(Integer h);
    Integer Count() const { return static_cast<Integer>(FImages.size()); }

    // Adds the picture (a strip wider than Width adds one picture per Width); the white pixels of
    // the optional monochrome mask are see-through. A picture's fine form comes along. Returns
    // the index of the first added.
    Integer Add(TBitmap* image, TBitmap* mask);
    // The same, with the pixels of maskColor see-through (clDefault: the colour of the top-left pixel).
    Integer AddMasked(TBitmap* image, TColor maskColor);
    void Delete(Integer index);
    void Clear();
    void Replace(Integer index, TBitmap* image, TBitmap* mask);

    // Draws a picture with its top-left corner at (x, y); a disabled one greyed.
    void Draw(TCanvas* canvas, Integer x, Integer y, Integer index, bool enabled = true) const;
    // Copies a picture into bitmap (sized to the list), see-through pixels in BkColor or white.
    void GetBitmap(Integer index, TBitmap* bitmap) const;

    TColor BkColor() const { return FBkColor; }
    void SetBkColor(TColor c) { FBkColor = c; }
    TNotifyEvent OnChange;

    // The picture with its transparency (alpha 0 where see-through).
    const QImage& ImageAt(Integer index) const;
    // A finer drawing of the same picture (twice the size, say) for denser screens, drawn in
    // the picture's place wherever a logical pixel covers more than one device pixel.
    void SetFineImage(Integer index, const QImage& image);
    // The picture to show where one logical pixel covers ratio device pixels: the fine form when
    // there is one and the ratio asks for it, the picture itself otherwise.
    const QImage& ImageAt(Integer index, qreal ratio) const;

private:
    void CheckIndex(Integer index) const;
    std::vector<QImage> Split(const QImage& source) const;
    // Appends the pictures of a strip and, where there is one, their fine forms.
    Integer AddPictures(const QImage& pictures, const QImage& fine);
    void Changed();
    Integer FWidth = 16;
    Integer FHeight = 16;
    TColor FBkColor = clNone;
    std::vector<QImage> FImages;
    std::vector<QImage> FFine; // null where there is none
};

class TImageList : public TCustomImageList {
public:
    using TCustomImageList::TCustomImageList;
};

} // namespace plat
