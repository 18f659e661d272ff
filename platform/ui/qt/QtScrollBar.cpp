#include "platform/ui/qt/QtScrollBar.h"

#include <QHoverEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cstring>
#include <utility>

namespace plat {

namespace {

// Looks kept per bar: a bar that comes and goes with its neighbour, or is laid out anew and back,
// alternates between two.
constexpr size_t KeptLookLimit = 2;

// Only the style whose bar pictures are known to depend on nothing but the style option: no
// animation, no state kept in the style, no style sheet, no proxy.
bool KnownStyle(const QStyle* style, const QStyleOptionSlider& option, const QWidget* widget) {
    return style != nullptr && std::strcmp(style->metaObject()->className(), "QFusionStyle") == 0 &&
           style->styleHint(QStyle::SH_ScrollBar_Transient, &option, widget) == 0;
}

bool Opaque(const QImage& picture) {
    for (int y = 0; y < picture.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(line[x]) != 255) return false;
    }
    return true;
}

} // namespace

TQtScrollBar::TQtScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

// A bar the known style paints covers every pixel of its own, although that style's polish tells
// Qt otherwise: Qt then neither paints the window beneath the bar when the bar alone changes, nor
// paints under it when the window is repainted. Other styles keep what their polish decided.
void TQtScrollBar::UpdateOpaque() {
    QStyleOptionSlider option;
    initStyleOption(&option);
    if (KnownStyle(style(), option, this)) setAttribute(Qt::WA_OpaquePaintEvent, true);
}

TQtScrollBar::~TQtScrollBar() = default;

bool TQtScrollBar::event(QEvent* e) {
    const bool result = QScrollBar::event(e);
    switch (e->type()) {
    case QEvent::Polish:
    case QEvent::StyleChange:
        // The style's polish clears the attribute.
        UpdateOpaque();
        break;
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove: {
        // The part under the pointer, found as the bar finds the one it lights up.
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.subControls = QStyle::SC_All;
        FHover = style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option,
                                                static_cast<QHoverEvent*>(e)->position().toPoint(), this);
        break;
    }
    default:
        break;
    }
    return result;
}

void TQtScrollBar::mousePressEvent(QMouseEvent* e) {
    // While a button is down the bar shows a pressed part; such looks are never kept.
    FPressed = true;
    QScrollBar::mousePressEvent(e);
}

void TQtScrollBar::mouseReleaseEvent(QMouseEvent* e) {
    QScrollBar::mouseReleaseEvent(e);
    if (e->buttons() == Qt::NoButton) FPressed = false;
}

void TQtScrollBar::hideEvent(QHideEvent* e) {
    QScrollBar::hideEvent(e);
    FPressed = false;
}

void TQtScrollBar::paintEvent(QPaintEvent* e) {
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    option.activeSubControls = QStyle::SC_None;
    const bool vertical = orientation() == Qt::Vertical;
    if (FPressed || FHover != QStyle::SC_None || isSliderDown() || devicePixelRatio() != 1 || width() <= 0 ||
        height() <= 0 || !KnownStyle(style(), option, this)) {
        QScrollBar::paintEvent(e);
        return;
    }
    TKey key;
    key.Style = style();
    key.Width = width();
    key.Height = height();
    key.State = static_cast<int>(option.state);
    key.Direction = static_cast<int>(option.direction);
    key.Orientation = static_cast<int>(option.orientation);
    key.Palette = option.palette.cacheKey();
    key.Minimum = option.minimum;
    key.Maximum = option.maximum;
    key.Position = option.sliderPosition;
    key.Value = option.sliderValue;
    key.SingleStep = option.singleStep;
    key.PageStep = option.pageStep;
    key.UpsideDown = option.upsideDown;
    key.SubControls = static_cast<int>(option.subControls);
    key.ActiveSubControls = static_cast<int>(option.activeSubControls);
    for (size_t i = 0; i < FLooks.size(); ++i)
        if (FLooks[i].Key == key) {
            if (i > 0) std::swap(FLooks[0], FLooks[i]);
            ++FReused;
            QPainter painter(this);
            painter.drawImage(0, 0, Expand(FLooks[0], vertical));
            return;
        }
    // The style fills the whole bar with opaque paint before anything else, so the picture
    // painted apart is the bar's own pixels whatever lies under it; a picture with any
    // see-through pixel is not kept, and the bar is painted as Qt paints it.
    QImage picture(width(), height(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
    }
    if (!Opaque(picture)) {
        if (testAttribute(Qt::WA_OpaquePaintEvent)) {
            // The window beneath shows through after all: it paints under the bar from now on.
            setAttribute(Qt::WA_OpaquePaintEvent, false);
            if (parentWidget() != nullptr) parentWidget()->update(geometry());
        }
        QScrollBar::paintEvent(e);
        return;
    }
    FLooks.insert(FLooks.begin(), Squeeze(key, picture, vertical));
    if (FLooks.size() > KeptLookLimit) FLooks.pop_back();
    QPainter painter(this);
    painter.drawImage(0, 0, picture);
}

TQtScrollBar::TLook TQtScrollBar::Squeeze(const TKey& key, const QImage& picture, bool vertical) {
    TLook look;
    look.Key = key;
    const int length = vertical ? picture.height() : picture.width();
    look.Thickness = vertical ? picture.width() : picture.height();
    std::vector<unsigned> line(static_cast<size_t>(look.Thickness));
    for (int at = 0; at < length; ++at) {
        for (int k = 0; k < look.Thickness; ++k)
            line[k] = vertical ? reinterpret_cast<const QRgb*>(picture.constScanLine(at))[k]
                               : reinterpret_cast<const QRgb*>(picture.constScanLine(k))[at];
        const bool same = !look.RunEnds.empty() &&
                          std::equal(line.begin(), line.end(), look.Lines.end() - look.Thickness);
        if (same) {
            look.RunEnds.back() = at + 1;
        } else {
            look.Lines.insert(look.Lines.end(), line.begin(), line.end());
            look.RunEnds.push_back(at + 1);
        }
    }
    look.Lines.shrink_to_fit();
    look.RunEnds.shrink_to_fit();
    return look;
}

QImage TQtScrollBar::Expand(const TLook& look, bool vertical) {
    QImage picture(look.Key.Width, look.Key.Height, QImage::Format_ARGB32_Premultiplied);
    uchar* bits = picture.bits();
    const qsizetype stride = picture.bytesPerLine();
    auto row = [&](int y) { return reinterpret_cast<QRgb*>(bits + y * stride); };
    int at = 0;
    for (size_t run = 0; run < look.RunEnds.size(); ++run) {
        const unsigned* line = look.Lines.data() + run * static_cast<size_t>(look.Thickness);
        for (; at < look.RunEnds[run]; ++at) {
            if (vertical) {
                std::memcpy(row(at), line, sizeof(unsigned) * static_cast<size_t>(look.Thickness));
            } else {
                for (int k = 0; k < look.Thickness; ++k) row(k)[at] = line[k];
            }
        }
    }
    return picture;
}

} // namespace plat
