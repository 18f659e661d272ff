// The backend's scroll bar shows kept pictures of its looks: every look must be Qt's own, pixel for
// pixel, and a changed state must never show an old picture.

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/ui/qt/QtScrollBar.h"

using namespace plat;

namespace {

// The widget as it paints into an image of its own, at an offset on a background that shows
// anything left unpainted.
QImage Painted(QWidget& w) {
    // The image is 7 pixels wider and 5 taller than the widget, which is drawn at (3, 2), so a
    // 16x300 bar gives a 23x305 image with a magenta border of 3, 4, 2 and 3 pixels. Empty render
    // flags leave out the window background and children, so any pixel the bar does not paint
    // itself stays magenta and shows up in a comparison.
    QImage image(w.width() + 7, w.height() + 5, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    w.render(&image, QPoint(3, 2), QRegion(), QWidget::RenderFlags());
    return image;
}

// A plain Qt bar and the backend's bar sit side by side in one shown window, 4 pixels apart, under
// the same style. For a size of 16x300 the kept bar sits at x 20 and the window is 40x304.
struct TPair {
    QWidget Window;
    QScrollBar* Plain;
    TQtScrollBar* Kept;
    explicit TPair(Qt::Orientation o, QSize size) {
        Plain = new QScrollBar(o, &Window);
        Kept = new TQtScrollBar(o, &Window);
        Plain->setGeometry(0, 0, size.width(), size.height());
        Kept->setGeometry(size.width() + 4, 0, size.width(), size.height());
        // Away from the pointer, which rests at the screen's corner.
        Window.setGeometry(200, 200, 2 * size.width() + 8, size.height() + 4);
        Window.show();
    }
    // The plain bar always gets a change first, then the kept one, so both go through the same
    // states in the same order.
    void Both(const std::function<void(QScrollBar*)>& f) {
        f(Plain);
        f(Kept);
    }
};

} // namespace

TEST(QtScrollBar, everyLookIsQtsOwnAndAKeptOneIsShownOnlyForTheSameState) {
    struct TCase {
        const char* Name;
        Qt::Orientation Orientation;
        QSize Size;
        std::function<void(QScrollBar*)> Set;
    };
    const TCase cases[] = {
        {"vertical, top", Qt::Vertical, {16, 300}, [](QScrollBar* b) { b->setRange(0, 100); b->setPageStep(10); }},
        {"vertical, middle", Qt::Vertical, {16, 300},
         [](QScrollBar* b) { b->setRange(0, 100); b->setPageStep(10); b->setValue(50); }},
        {"vertical, end", Qt::Vertical, {16, 300},
         [](QScrollBar* b) { b->setRange(0, 100); b->setPageStep(10); b->setValue(100); }},
        {"vertical, short", Qt::Vertical, {16, 30}, [](QScrollBar* b) { b->setRange(0, 100); b->setValue(7); }},
        {"horizontal, middle", Qt::Horizontal, {400, 16},
         [](QScrollBar* b) { b->setRange(0, 1000); b->setPageStep(300); b->setValue(333); }},
        {"horizontal, right to left", Qt::Horizontal, {400, 16},
         [](QScrollBar* b) { b->setRange(0, 1000); b->setValue(100); b->setLayoutDirection(Qt::RightToLeft); }},
        {"horizontal, inverted", Qt::Horizontal, {400, 16},
         [](QScrollBar* b) { b->setRange(0, 10); b->setValue(2); b->setInvertedAppearance(true); }},
        {"disabled", Qt::Vertical, {16, 200}, [](QScrollBar* b) { b->setRange(0, 0); b->setEnabled(false); }},
        {"another palette", Qt::Vertical, {16, 200},
         [](QScrollBar* b) {
             QPalette p = b->palette();
             p.setColor(QPalette::Button, QColor(200, 120, 40));
             b->setPalette(p);
             b->setRange(0, 9);
             b->setValue(4);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPair pair(c.Orientation, c.Size);
        pair.Both(c.Set);
        // The first paint of the kept bar must match Qt's and keep one look. An unchanged second
        // paint must match as well and count as one reuse of that look.
        const QImage expected = Painted(*pair.Plain);
        const QImage first = Painted(*pair.Kept);
        EXPECT_EQ(first, expected);
        EXPECT_EQ(pair.Kept->KeptLooks(), 1);
        const QImage again = Painted(*pair.Kept);
        EXPECT_EQ(again, expected);
        EXPECT_EQ(pair.Kept->ReusedLooks(), 1);

        // Each change of state is a look of its own, never the kept picture of the last one.
        const std::pair<const char*, std::function<void(QScrollBar*)>> changes[] = {
            {"moved", [](QScrollBar* b) { b->setValue(b->value() == b->minimum() ? b->maximum() : b->minimum()); }},
            {"longer", [](QScrollBar* b) { b->resize(b->width() + (b->orientation() == Qt::Horizontal ? 9 : 0),
                                                     b->height() + (b->orientation() == Qt::Vertical ? 9 : 0)); }},
            {"range", [](QScrollBar* b) { b->setRange(b->minimum(), b->maximum() * 2 + 5); }},
            {"page", [](QScrollBar* b) { b->setPageStep(b->pageStep() + 40); }},
            {"colour", [](QScrollBar* b) {
                 // This colour differs from the one in "another palette", so that case also sees a
                 // new colour.
                 QPalette p = b->palette();
                 p.setColor(QPalette::Button, QColor(40, 90, 200));
                 b->setPalette(p);
             }},
            {"enabled", [](QScrollBar* b) { b->setEnabled(!b->isEnabled()); }},
        };
        // The changes pile up on the same pair. "moved" sends a bar at its minimum to its maximum
        // and any other bar to its minimum, so the middle case goes from 50 to 0. "longer" adds 9
        // pixels along the bar's own axis only. "range" makes the maximum twice itself plus 5, so
        // 100 becomes 205 and 0 becomes 5. After each change the kept bar must paint what Qt
        // paints.
        for (const auto& [name, change] : changes) {
            SCOPED_TRACE(name);
            pair.Both(change);
            EXPECT_EQ(Painted(*pair.Kept), Painted(*pair.Plain));
        }
    }
}

TEST(QtScrollBar, aLookAlternatingWithAnotherIsShownFromItsPictureAndStaysQtsOwn) {
    TPair pair(Qt::Vertical, {16, 320});
    pair.Both([](QScrollBar* b) { b->setRange(0, 50); b->setPageStep(5); b->setValue(3); });
    // Three rounds over two heights give six paints. The first round keeps one look per height,
    // and each of the four later paints must reuse one of them while still matching Qt's pixels.
    for (int round = 0; round < 3; ++round) {
        for (int height : {320, 306}) {
            pair.Both([height](QScrollBar* b) { b->resize(16, height); });
            EXPECT_EQ(Painted(*pair.Kept), Painted(*pair.Plain)) << height;
        }
    }
    EXPECT_EQ(pair.Kept->KeptLooks(), 2);
    EXPECT_EQ(pair.Kept->ReusedLooks(), 4);
}

TEST(QtScrollBar, aHoveredOrPressedBarIsPaintedAsQtPaintsIt) {
    TPair pair(Qt::Vertical, {16, 300});
    pair.Both([](QScrollBar* b) { b->setRange(0, 100); b->setPageStep(10); b->setValue(40); });
    // Hover is turned on for the window, and pending events are run before the first comparison.
    pair.Window.setAttribute(Qt::WA_Hover);
    QApplication::processEvents();
    auto compare = [&](const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(Painted(*pair.Kept), Painted(*pair.Plain));
    };
    compare("still");
    // The pointer over the slider, then over the bottom arrow, then away.
    for (const QPoint at : {QPoint(8, 150), QPoint(8, 295)}) {
        pair.Both([at](QScrollBar* b) {
            // Each bar gets its own enter and move events, with the local point mapped to that
            // bar's global position. The enter carries (-1, -1) as its old position.
            QHoverEvent enter(QEvent::HoverEnter, at, b->mapToGlobal(at), QPoint(-1, -1));
            QApplication::sendEvent(b, &enter);
            QHoverEvent move(QEvent::HoverMove, at, b->mapToGlobal(at), at);
            QApplication::sendEvent(b, &move);
        });
        compare("hovered");
    }
    pair.Both([](QScrollBar* b) {
        QHoverEvent leave(QEvent::HoverLeave, QPoint(-1, -1), QPoint(-1, -1), QPoint(8, 295));
        QApplication::sendEvent(b, &leave);
    });
    compare("left");
    // A press on the slider, then on the bottom arrow, each held, then released.
    for (const QPoint at : {QPoint(8, 150), QPoint(8, 295)}) {
        // Each press is compared while it is still held, then compared again after the release at
        // the same point.
        pair.Both([at](QScrollBar* b) { QTest::mousePress(b, Qt::LeftButton, {}, at); });
        compare("pressed");
        pair.Both([at](QScrollBar* b) { QTest::mouseRelease(b, Qt::LeftButton, {}, at); });
        compare("released");
    }
}

// A bar that covers its pixels is left out of its window's repaints and its window is not
// repainted beneath it; under another style the bar is what Qt's own is.
TEST(QtScrollBar, theWindowBeneathIsLeftOutOnlyUnderABarOfTheKnownStyle) {
    struct TCounted : QWidget {
        QRegion Painted;
        void paintEvent(QPaintEvent* e) override {
            Painted += e->region();
            QPainter(this).fillRect(rect(), Qt::magenta);
        }
    };
    // The other style is made before the loop so it outlives the bars given it; setStyle does not
    // take ownership of it.
    std::unique_ptr<QStyle> windows(QStyleFactory::create("Windows"));
    ASSERT_NE(windows, nullptr);
    // A null style leaves both bars on the application's style. Otherwise both bars get the same
    // other style before their range and page are set.
    for (QStyle* other : {static_cast<QStyle*>(nullptr), windows.get()}) {
        SCOPED_TRACE(other != nullptr ? "another style" : "the application's");
        TCounted window;
        auto* plain = new QScrollBar(Qt::Vertical, &window);
        auto* kept = new TQtScrollBar(Qt::Vertical, &window);
        for (QScrollBar* b : {plain, static_cast<QScrollBar*>(kept)}) {
            if (other != nullptr) b->setStyle(other);
            b->setRange(0, 100);
            b->setPageStep(20);
        }
        plain->setGeometry(10, 0, 16, 200);
        kept->setGeometry(40, 0, 16, 200);
        window.setGeometry(200, 200, 70, 200);
        window.show();
        QApplication::processEvents();
        // Under either style, the kept bar must declare that it paints all of its own pixels.
        EXPECT_TRUE(kept->testAttribute(Qt::WA_OpaquePaintEvent));
        for (int value : {30, 60}) {
            // The region is cleared before each value change, so only the repaints caused by that
            // change are checked.
            window.Painted = QRegion();
            plain->setValue(value);
            kept->setValue(value);
            QApplication::processEvents();
            // Under the application's style, the window must be repainted beneath the plain bar
            // but not beneath the kept one. Under the other style, the kept bar must match the
            // plain one in whether the window beneath it is repainted.
            if (other == nullptr) {
                EXPECT_TRUE(window.Painted.intersects(plain->geometry()));
                EXPECT_FALSE(window.Painted.intersects(kept->geometry()));
            } else {
                EXPECT_EQ(window.Painted.intersects(kept->geometry()), window.Painted.intersects(plain->geometry()));
            }
            // The shown pixels are grabbed from the screen. The kept bar's 16x200 strip at x 40
            // must equal the plain bar's strip at x 10.
            const QImage screen = window.screen()->grabWindow(window.winId()).toImage();
            EXPECT_EQ(screen.copy(40, 0, 16, 200), screen.copy(10, 0, 16, 200)) << value;
        }
    }
}
