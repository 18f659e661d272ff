// The grid's pictures drawn as vectors, for screens with more than one device pixel per pixel.
// Each keeps the place, size and colours of its pixel picture (the files beside it, which ordinary
// screens keep showing as they are); frames are drawn one device pixel wide along the picture's
// outer edge, slanted and curved edges at the device's own pixels.

#include <QPainter>
#include <QPainterPath>

#include "platform/ui/qt/QtGraphics.h"

namespace kv {

namespace {

using plat::RegisterFinePicture;

// Coordinates are the pixel picture's: a pixel (x, y) is the square from (x, y) to (x + 1, y + 1).
void Fill(QPainter& p, qreal x, qreal y, qreal w, qreal h, const QColor& c) {
    p.fillRect(QRectF(x, y, w, h), c);
}

// A box over the pixels of r: its face, and a frame half a pixel wide along its outer edge.
void Box(QPainter& p, const QRectF& r, const QColor& frame, const QColor& face) {
    const QRectF inside = r.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath edge;
    edge.addRect(r);
    edge.addRect(inside);
    p.fillPath(edge, frame);
    if (face.alpha() > 0) p.fillRect(inside, face);
}

void Triangle(QPainter& p, QPointF a, QPointF b, QPointF c, const QColor& color) {
    const QPointF corners[3] = {a, b, c};
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(corners, 3);
}

// The drill and hierarchy buttons: a framed box with a minus, or a plus when closed.
void SignBox(QPainter& p, const QColor& face, const QColor& sign, bool plus) {
    Box(p, QRectF(2, 2, 11, 11), QColor(0x80, 0x80, 0x80), face);
    Fill(p, 5, 7, 5, 1, sign);
    if (plus) Fill(p, 7, 5, 1, 5, sign);
}

// A table: a header row and a first column, lines half a pixel wide.
void Table(QPainter& p, const QRectF& r, qreal headerBottom, qreal columnRight, const QColor& ink,
           const QColor& face) {
    Box(p, r, ink, face);
    Fill(p, r.left(), headerBottom, r.width(), 0.5, ink);
    Fill(p, columnRight, r.top(), 0.5, r.height(), ink);
}

// The funnel of a dimension button's state picture.
void Funnel(QPainter& p, const QColor& color) {
    Triangle(p, {4, 6}, {12, 6}, {8, 10}, color);
}

// The bar of a sub-function picture: under it along a row, right of it down a column.
void Bar(QPainter& p, bool byRow) {
    if (byRow)
        Fill(p, 1, 15, 14, 1, Qt::black);
    else
        Fill(p, 15, 1, 1, 14, Qt::black);
}

void CompareArrows(QPainter& p, bool byRow) {
    Triangle(p, {7.5, 3}, {12, 8}, {3, 8}, QColor(0xDC, 0x78, 0x00));
    Triangle(p, {3, 9}, {12, 9}, {7.5, 14}, QColor(0x28, 0x50, 0xC8));
    Bar(p, byRow);
}

void Cumulated(QPainter& p, bool byRow) {
    for (int i = 0; i < 6; ++i)
        Fill(p, 2 + 2 * i, 13 - 2 * i, 1, 1 + 2 * i, QColor(0x00, 0x00, 0x80));
    Bar(p, byRow);
}

void Percent(QPainter& p, bool byRow) {
    const QColor green(0x00, 0x80, 0x00);
    Box(p, QRectF(2, 2, 12, 12), green, Qt::transparent);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(green, 1.0, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(13.5, 2.5), QPointF(2.5, 13.5));
    p.setPen(Qt::NoPen);
    p.setBrush(green);
    p.drawEllipse(QPointF(5, 4.5), 0.9, 0.9);
    p.drawEllipse(QPointF(11, 11.5), 0.9, 0.9);
    Bar(p, byRow);
}

void Sigma(QPainter& p) {
    QPainterPath path;
    path.moveTo(13, 2.5);
    path.lineTo(3.5, 2.5);
    path.lineTo(8.5, 8);
    path.lineTo(3.5, 13.5);
    path.lineTo(13, 13.5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawPath(path);
}

[[maybe_unused]] const bool GPicturesRegistered = [] {
    const QColor white(Qt::white), black(Qt::black), green(0x00, 0x80, 0x00), orange(0xDC, 0x78, 0x00);
    const QColor paleGreen(0xE6, 0xFF, 0xE6), paleOrange(0xFF, 0xF0, 0xD2), navy(0x00, 0x00, 0x80);
    const QColor darkBlue(0x00, 0x00, 0xA0), red(0xC0, 0x00, 0x00), grey(0x80, 0x80, 0x80);
    RegisterFinePicture("kvValueOpen", [=](QPainter& p) { SignBox(p, white, black, false); });
    RegisterFinePicture("kvValueClose", [=](QPainter& p) { SignBox(p, white, black, true); });
    RegisterFinePicture("kvTrelmValueOpen", [=](QPainter& p) { SignBox(p, paleGreen, green, false); });
    RegisterFinePicture("kvTrelmValueClose", [=](QPainter& p) { SignBox(p, paleGreen, green, true); });
    RegisterFinePicture("kvGroupValueOpen", [=](QPainter& p) { SignBox(p, paleOrange, orange, false); });
    RegisterFinePicture("kvGroupValueClose", [=](QPainter& p) { SignBox(p, paleOrange, orange, true); });
    RegisterFinePicture("kvSortingDown", [=](QPainter& p) { Triangle(p, {3, 4}, {12, 4}, {7.5, 9}, navy); });
    RegisterFinePicture("kvSortingUp", [=](QPainter& p) { Triangle(p, {7.5, 6}, {12, 11}, {3, 11}, navy); });
    RegisterFinePicture("kvDimensionIcon", [=](QPainter& p) {
        Table(p, QRectF(1, 3, 13, 9), 6, 5, navy, QColor(0xC8, 0xD7, 0xFF));
    });
    RegisterFinePicture("kvTogglePivot", [=](QPainter& p) {
        Box(p, QRectF(1, 1, 14, 14), black, Qt::transparent);
        Fill(p, 1.5, 1.5, 13, 4.5, green);
        Fill(p, 1.5, 6, 4.5, 8.5, green);
    });
    RegisterFinePicture("DIMACTIVE", [=](QPainter& p) {
        Table(p, QRectF(1, 3, 14, 10), 6, 5, navy, QColor(0xFF, 0xFF, 0xC8));
        Fill(p, 8, 8, 5, 3, green);
    });
    RegisterFinePicture("DIMINACTIVE", [=](QPainter& p) { Funnel(p, grey); });
    RegisterFinePicture("DIMDRILL", [=](QPainter& p) {
        Fill(p, 3, 2, 10, 2, red);
        Funnel(p, darkBlue);
        Fill(p, 6, 12, 4, 2, red);
    });
    RegisterFinePicture("DIMINDRILL", [=](QPainter& p) {
        Fill(p, 3, 2, 10, 2, red);
        Funnel(p, grey);
        Fill(p, 6, 12, 4, 2, red);
    });
    RegisterFinePicture("GRIDTOOL", [=](QPainter& p) {
        Box(p, QRectF(2, 2, 12, 12), darkBlue, Qt::transparent);
        for (qreal at : {6.0, 9.5}) {
            Fill(p, at, 2, 0.5, 12, darkBlue);
            Fill(p, 2, at, 12, 0.5, darkBlue);
        }
    });
    RegisterFinePicture("MOREICONS", [=](QPainter& p) { Triangle(p, {1, 6}, {8, 6}, {4.5, 10}, black); });
    RegisterFinePicture("SUMTOOL", [](QPainter& p) { Sigma(p); });
    RegisterFinePicture("SUB_RANKBYROW", [](QPainter& p) {
        const QColor blue(0x28, 0x50, 0xC8);
        Fill(p, 2, 3, 5, 2, blue);
        Fill(p, 2, 7, 9, 2, blue);
        Fill(p, 2, 11, 12, 2, blue);
    });
    RegisterFinePicture("SUB_RANKBYCOL", [](QPainter& p) {
        const QColor blue(0x28, 0x50, 0xC8);
        Fill(p, 3, 9, 2, 5, blue);
        Fill(p, 7, 5, 2, 9, blue);
        Fill(p, 11, 2, 2, 12, blue);
    });
    RegisterFinePicture("SUB_PERCBYROW", [](QPainter& p) { Percent(p, true); });
    RegisterFinePicture("SUB_PERCBYCOL", [](QPainter& p) { Percent(p, false); });
    RegisterFinePicture("SUB_COMPAREBYROW", [](QPainter& p) { CompareArrows(p, true); });
    RegisterFinePicture("SUB_COMPAREBYCOL", [](QPainter& p) { CompareArrows(p, false); });
    RegisterFinePicture("SUB_CUMULATROW", [](QPainter& p) { Cumulated(p, true); });
    RegisterFinePicture("SUB_CUMULATCOL", [](QPainter& p) { Cumulated(p, false); });
    return true;
}();

} // namespace

} // namespace kv
