// The formula editor's and the grid's summary pictures drawn as vectors, for screens with more
// than one device pixel per pixel, in the place, size and colours of their pixel pictures.

#include <QPainter>
#include <QPainterPath>

#include "platform/ui/qt/QtGraphics.h"

namespace kv {

namespace {

using plat::RegisterFinePicture;

// A bar of the chart picture: a frame half a pixel wide around its colour, standing on the base.
void ChartBar(QPainter& p, qreal left, qreal top, const QColor& face) {
    const QColor ink(0x40, 0x40, 0x40);
    const QRectF bar(left, top, 3, 13.5 - top);
    QPainterPath edge;
    edge.addRect(bar);
    edge.addRect(bar.adjusted(0.5, 0.5, -0.5, 0));
    p.fillPath(edge, ink);
    p.fillRect(bar.adjusted(0.5, 0.5, -0.5, 0), face);
}

// A stroke drawn twice, wide in its edge colour and narrower in its face colour.
void EdgedStroke(QPainter& p, const QPainterPath& path, const QColor& edge, qreal edgeWidth,
                 const QColor& face, qreal faceWidth) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(edge, edgeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.setPen(QPen(face, faceWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

[[maybe_unused]] const bool GPicturesRegistered = [] {
    RegisterFinePicture("AGGREGATIONS", [](QPainter& p) {
        ChartBar(p, 2, 8, QColor(0xC8, 0x28, 0x28));
        ChartBar(p, 6, 5, QColor(0xE6, 0xBE, 0x00));
        ChartBar(p, 10, 2, QColor(0x00, 0xA0, 0x00));
        p.fillRect(QRectF(1, 13.5, 13, 0.5), QColor(0x40, 0x40, 0x40));
    });
    RegisterFinePicture("SUMMARIES", [](QPainter& p) {
        // A bold sigma: its outline, with serifs at the ends of both bars.
        const QPointF outline[] = {{2, 2},   {14, 2},   {14, 5},  {13, 5},  {13, 4},  {6.5, 4},
                                   {9.5, 8}, {6.5, 12}, {13, 12}, {13, 11}, {14, 11}, {14, 14},
                                   {2, 14},  {2, 12.5}, {6, 8},   {2, 3.5}};
        p.setPen(QPen(QColor(0x00, 0x00, 0x80), 0.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        p.setBrush(QColor(0x40, 0x60, 0xC8));
        p.drawPolygon(outline, static_cast<int>(std::size(outline)));
    });
    RegisterFinePicture("BTNOK", [](QPainter& p) {
        QPainterPath tick;
        tick.moveTo(2.5, 7.5);
        tick.lineTo(5.5, 10.5);
        tick.lineTo(13, 3);
        EdgedStroke(p, tick, QColor(0x00, 0x60, 0x00), 2.6, QColor(0x00, 0xB0, 0x00), 1.4);
    });
    RegisterFinePicture("BTNCANCEL", [](QPainter& p) {
        QPainterPath cross;
        cross.moveTo(3.5, 3.5);
        cross.lineTo(12.5, 12.5);
        cross.moveTo(12.5, 3.5);
        cross.lineTo(3.5, 12.5);
        EdgedStroke(p, cross, QColor(0x80, 0x00, 0x00), 2.8, QColor(0xDC, 0x1E, 0x1E), 1.6);
    });
    return true;
}();

} // namespace

} // namespace kv
