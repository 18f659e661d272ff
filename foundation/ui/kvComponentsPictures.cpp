// The check boxes of the check-list and check-tree controls drawn as vectors, for screens with
// more than one device pixel per pixel, in the place, size and colours of their pixel pictures.

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "platform/ui/qt/QtGraphics.h"

namespace kv {

namespace {

using plat::RegisterFinePicture;

const QColor Green(0x21, 0xA1, 0x21);

// The empty box: a frame half a pixel wide with rounded corners around a face that lightens
// from the top left to the bottom right.
void EmptyBox(QPainter& p) {
    const QRectF outer(0, 0, 13, 13);
    QPainterPath frame;
    frame.addRoundedRect(outer, 1, 1);
    p.fillPath(frame, QColor(0x1C, 0x51, 0x80));
    QLinearGradient face(QPointF(1, 1), QPointF(12, 12));
    face.setColorAt(0, QColor(0xE1, 0xE1, 0xDE));
    face.setColorAt(1, QColor(0xFF, 0xFF, 0xFC));
    p.fillRect(outer.adjusted(0.5, 0.5, -0.5, -0.5), face);
}

[[maybe_unused]] const bool GPicturesRegistered = [] {
    RegisterFinePicture("XPUNCHECK", [](QPainter& p) { EmptyBox(p); });
    RegisterFinePicture("XPCHECK", [](QPainter& p) {
        EmptyBox(p);
        QPainterPath tick;
        tick.moveTo(3.6, 5.8);
        tick.lineTo(5.6, 8.6);
        tick.lineTo(9.9, 3.6);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Green, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(tick);
    });
    RegisterFinePicture("XPGRAY", [](QPainter& p) {
        EmptyBox(p);
        p.fillRect(QRectF(3, 3, 7, 7), QColor(0x73, 0xBE, 0x73));
        p.fillRect(QRectF(3.5, 3.5, 6, 6), Green);
    });
    return true;
}();

} // namespace

} // namespace kv
