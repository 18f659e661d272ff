// The page setup dialog's two page pictures drawn as vectors, for screens with more than one
// device pixel per pixel, in the place, size and colours of their pixel pictures.

#include <QPainter>
#include <QPainterPath>

#include <initializer_list>

#include "platform/ui/qt/QtGraphics.h"

namespace kv {

namespace {

using plat::RegisterFinePicture;

// A page of width w and height h pixels (shadow included) with a folded top-right corner, a
// title and lines of text of the given lengths, one every three pixels from row 15.
void Page(QPainter& p, qreal w, qreal h, qreal titleWidth, std::initializer_list<qreal> lines) {
    const QColor ink(0x40, 0x40, 0x40), shadow(0xA0, 0xA0, 0xA0);
    const qreal right = w - 3, bottom = h - 2; // the page's outer edges
    p.fillRect(QRectF(right, 3, 2, bottom - 3), shadow);
    p.fillRect(QRectF(4, bottom, right - 2, 2), shadow);
    const qreal fold = 7;
    p.setPen(QPen(ink, 0.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.setBrush(Qt::white);
    const QPointF sheet[] = {{2.25, 1.25},
                             {right - fold - 0.25, 1.25},
                             {right - 0.25, fold + 1.25},
                             {right - 0.25, bottom - 0.25},
                             {2.25, bottom - 0.25}};
    p.drawPolygon(sheet, 5);
    p.setBrush(QColor(0xDC, 0xDC, 0xDC));
    const QPointF corner[] = {
        {right - fold - 0.25, 1.25}, {right - 0.25, fold + 1.25}, {right - fold - 0.25, fold + 1.25}};
    p.drawPolygon(corner, 3);
    p.fillRect(QRectF(5, 11, titleWidth, 2), QColor(0x28, 0x50, 0xAA));
    qreal y = 15;
    for (qreal length : lines) {
        p.fillRect(QRectF(5, y, length, 1), QColor(0x96, 0x96, 0x96));
        y += 3;
    }
}

[[maybe_unused]] const bool GPicturesRegistered = [] {
    RegisterFinePicture("PAGEPORTRAIT", [](QPainter& p) {
        Page(p, 32, 40, 13, {20, 20, 15, 20, 20, 15, 20});
    });
    RegisterFinePicture("PAGELANDSCAPE", [](QPainter& p) { Page(p, 40, 32, 17, {28, 28, 23, 28}); });
    return true;
}();

} // namespace

} // namespace kv
