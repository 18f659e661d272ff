#pragma once
// Looking at small pictures and their fine forms: drawing an image list's picture at a device
// pixel ratio, comparing pixels, finding the doubled steps of a magnified picture, and a sheet of
// pictures to look at.

#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/ui/qt/ImgList.h"
#include "platform/ui/qt/QtCanvas.h"

namespace picturetest {

using namespace plat;

// Contrast of two colours as the web's guidelines define it: 1 (the same) to 21 (black on white).
inline double ContrastRatio(TColor a, TColor b) {
    auto lum = [](TColor c) {
        auto ch = [](int v) {
            const double x = v / 255.0;
            return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * ch(GetRValue(c)) + 0.7152 * ch(GetGValue(c)) + 0.0722 * ch(GetBValue(c));
    };
    const double x = lum(a), y = lum(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The picture with the pixels of its top-left colour see-through.
inline QImage KeyedOut(const QImage& picture) {
    QImage img = picture.convertToFormat(QImage::Format_ARGB32);
    img.setDevicePixelRatio(1);
    const QRgb key = img.pixel(0, 0);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == key) img.setPixel(x, y, 0);
    return img;
}

// Every pixel doubled: what a denser screen shows of a picture without a fine form.
inline QImage Magnified(const QImage& picture) {
    QImage img = picture.scaled(picture.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                     .convertToFormat(QImage::Format_ARGB32);
    img.setDevicePixelRatio(2);
    return img;
}

// Staircases of aligned blocks of 2 x 2 device pixels: runs of four such blocks of one colour,
// each touching the next at a corner, with a block of 2 x 2 of another colour on the same side of
// every step: the slanted edges of a picture drawn with doubled pixels. A picture drawn at the
// device's own pixels has none; edges along the axes, their corners and steps of more than one
// pixel never count.
inline int MagnifiedSteps(const QImage& picture) {
    const QImage img = picture.convertToFormat(QImage::Format_ARGB32);
    const int bw = img.width() / 2, bh = img.height() / 2;
    auto uniform = [&](int bx, int by, QRgb& c) {
        if (bx < 0 || by < 0 || bx >= bw || by >= bh) return false;
        c = img.pixel(2 * bx, 2 * by);
        return img.pixel(2 * bx + 1, 2 * by) == c && img.pixel(2 * bx, 2 * by + 1) == c &&
               img.pixel(2 * bx + 1, 2 * by + 1) == c;
    };
    // Block (bx, by) of colour c and the one below it to the side dx of the same colour, with a
    // block of another colour beside the step: across (side 0) or below (side 1).
    auto step = [&](int bx, int by, int dx, int side, QRgb c) {
        QRgb a, d;
        if (!uniform(bx, by, a) || a != c || !uniform(bx + dx, by + 1, d) || d != c) return false;
        return side == 0 ? uniform(bx + dx, by, a) && a != c : uniform(bx, by + 1, a) && a != c;
    };
    int steps = 0;
    for (int by = 0; by + 3 < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            QRgb c;
            if (!uniform(bx, by, c) || qAlpha(c) == 0) continue;
            for (int dx : {-1, 1})
                for (int side : {0, 1})
                    if (step(bx, by, dx, side, c) && step(bx + dx, by + 1, dx, side, c) &&
                        step(bx + 2 * dx, by + 2, dx, side, c))
                        ++steps;
        }
    return steps;
}

// Pixels that differ by more than the rounding of a see-through edge; -1 for different sizes.
inline int DifferentPixels(const QImage& a0, const QImage& b0) {
    const QImage a = a0.convertToFormat(QImage::Format_ARGB32), b = b0.convertToFormat(QImage::Format_ARGB32);
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (qAlpha(p) == 0 && qAlpha(q) == 0) continue;
            if (std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 ||
                std::abs(qBlue(p) - qBlue(q)) > 2 || std::abs(qAlpha(p) - qAlpha(q)) > 2)
                ++n;
        }
    return n;
}

// A canvas over a see-through image of w x h pixels at a device pixel ratio.
struct TRatioCanvas {
    TRatioCanvas(int w, int h, int ratio) : Image(w * ratio, h * ratio, QImage::Format_ARGB32_Premultiplied) {
        Image.fill(Qt::transparent);
        Image.setDevicePixelRatio(ratio);
        Painter = std::make_unique<QPainter>(&Image);
        DC = std::make_unique<TQtPainterDC>(*Painter, QRegion(0, 0, w, h), nullptr);
        Canvas.SetHandle(DC.get());
    }
    QImage Finish() {
        Canvas.SetHandle(nullptr);
        DC.reset();
        Painter.reset();
        QImage out = Image.convertToFormat(QImage::Format_ARGB32);
        out.setDevicePixelRatio(1);
        return out;
    }
    QImage Image;
    std::unique_ptr<QPainter> Painter;
    std::unique_ptr<TQtPainterDC> DC;
    TCanvas Canvas;
};

// Picture index of list as a device of that many pixels per pixel shows it.
inline QImage DrawnByList(const TCustomImageList& list, Integer index, int ratio) {
    TRatioCanvas c(list.Width(), list.Height(), ratio);
    list.Draw(&c.Canvas, 0, 0, index);
    return c.Finish();
}

struct TSheetEntry {
    std::string Name;
    QImage Plain; // the pixel picture
    QImage Fine;  // what a screen of twice the density shows
};

// A sheet to look at: per picture, the magnified pixel picture and the fine one, each at four
// times the size on white and on a grey face, written to screenshots/name.
inline void SaveSheet(const std::vector<TSheetEntry>& entries, const char* name) {
    int w = 0, h = 0;
    for (const TSheetEntry& e : entries) {
        w = std::max(w, e.Plain.width());
        h = std::max(h, e.Plain.height());
    }
    const int zoom = 4, cell = 2 * zoom, pad = 6;
    const int colW = w * cell + pad, rowH = h * cell + pad;
    QImage sheet(4 * colW + pad, static_cast<int>(entries.size()) * rowH + pad, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    for (size_t i = 0; i < entries.size(); ++i) {
        const int y = pad + static_cast<int>(i) * rowH;
        QImage fine = entries[i].Fine;
        fine.setDevicePixelRatio(1);
        const QImage pictures[2] = {Magnified(entries[i].Plain), fine};
        for (int k = 0; k < 4; ++k) {
            const QRect target(pad + k * colW, y, pictures[k % 2].width() * zoom,
                               pictures[k % 2].height() * zoom);
            p.fillRect(target, k < 2 ? QColor(Qt::white) : QColor(0xD4, 0xD0, 0xC8));
            QImage big = pictures[k % 2].scaled(target.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
            big.setDevicePixelRatio(1);
            p.drawImage(target.topLeft(), big);
        }
    }
    p.end();
    QDir().mkpath("screenshots");
    sheet.save(QString("screenshots/") + name);
}

} // namespace picturetest
