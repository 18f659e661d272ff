// The XP look: gradients, gamma shades and the button-face fill, checked pixel by pixel on a grab
// of a control that paints them, and the panel that uses the fill.

#include <QDir>

#include <cmath>

#include "grid/kvXP.h"
#include "ui/UiTestSupport.h"

namespace {

using namespace kv;
using namespace uitest;

QString ShotPath(const char* name) {
    QDir dir(QDir::currentPath());
    dir.mkpath("screenshots");
    return dir.filePath(QString("screenshots/") + name);
}

struct XPFixture : FormFixture {
    // The picture a paint routine leaves in a w x h box.
    QImage Paint(Integer w, Integer h, std::function<void(TCanvas&)> paint, const char* shot = nullptr) {
        uitest::TPaintBox* box = AddBox(TRect(0, 0, w, h));
        box->OnPaintCanvas = std::move(paint);
        ShowForm();
        QImage img = Grab(box);
        if (shot) img.save(ShotPath(shot));
        return img;
    }
    static std::vector<TColor> Column(const QImage& img, int x) {
        std::vector<TColor> out;
        for (int y = 0; y < img.height(); ++y)
            out.push_back(PixelAt(img, x, y));
        return out;
    }
    static std::vector<TColor> Row(const QImage& img, int y) {
        std::vector<TColor> out;
        for (int x = 0; x < img.width(); ++x)
            out.push_back(PixelAt(img, x, y));
        return out;
    }
};

// 255 * (c / 255) ^ gamma, rounded: the shade XPFillRect gives each channel.
TColor Shade(TColor c, double gamma) {
    auto ch = [gamma](int v) { return static_cast<int>(std::nearbyint(255.0 * std::pow(v / 255.0, gamma))); };
    return RGB(ch(GetRValue(c)), ch(GetGValue(c)), ch(GetBValue(c)));
}

constexpr TColor S = RGB(10, 200, 0);
constexpr TColor E = RGB(250, 20, 100);
// A third and two thirds of the way from S to E, each channel rounded (100/3 -> 33, 200/3 -> 67).
constexpr TColor S13 = RGB(90, 140, 33);
constexpr TColor S23 = RGB(170, 80, 67);

TEST_F(XPFixture, GradientBandsRunFromTheStartAndLeaveTheRemainderInTheEndColour) {
    struct Case {
        const char* name;
        Integer extent;
        TFillDirection dir;
        Byte colors;
        std::vector<TColor> expected; // one per row (vertical) or column (horizontal)
    };
    const std::vector<Case> cases = {
        {"4 colours over 10", 10, fdTopToBottom, 4, {S, S, S13, S13, S23, S23, E, E, E, E}},
        {"reversed ends", 10, fdBottomToTop, 4, {E, E, S23, S23, S13, S13, S, S, S, S}},
        {"across", 10, fdLeftToRight, 4, {S, S, S13, S13, S23, S23, E, E, E, E}},
        {"across, reversed", 10, fdRightToLeft, 4, {E, E, S23, S23, S13, S13, S, S, S, S}},
        {"one colour fills with the start", 6, fdTopToBottom, 1, {S, S, S, S, S, S}},
        {"no colour either", 6, fdBottomToTop, 0, {S, S, S, S, S, S}},
        {"more colours than pixels", 3, fdTopToBottom, 255, {S, RGB(130, 110, 50), E}},
        {"one pixel is all remainder", 1, fdTopToBottom, 8, {E}},
        {"one pixel reversed", 1, fdBottomToTop, 8, {S}},
    };
    for (const Case& c : cases) {
        const bool vertical = c.dir == fdTopToBottom || c.dir == fdBottomToTop;
        const Integer w = vertical ? 4 : c.extent, h = vertical ? c.extent : 4;
        uitest::TPaintBox* box = AddBox(TRect(0, 0, w + 4, h + 4));
        box->OnPaintCanvas = [&](TCanvas& canvas) {
            canvas.Brush()->SetColor(clBlack);
            canvas.FillRect(TRect(0, 0, w + 4, h + 4));
            canvas.Brush()->SetColor(clWhite);
            GradientFillRect(canvas, TRect(2, 2, 2 + w, 2 + h), S, E, c.dir, c.colors);
            // The caller's brush is left as it was.
            canvas.FillRect(TRect(w + 3, h + 3, w + 4, h + 4));
        };
        ShowForm();
        const QImage img = Grab(box);
        std::vector<TColor> got;
        for (Integer i = 0; i < c.extent; ++i)
            got.push_back(vertical ? PixelAt(img, 3, 2 + i) : PixelAt(img, 2 + i, 3));
        EXPECT_EQ(got, c.expected) << c.name;
        // Nothing outside the rectangle.
        EXPECT_EQ(PixelAt(img, 1, 1), clBlack) << c.name;
        EXPECT_EQ(PixelAt(img, w + 2, h + 2), clBlack) << c.name;
        EXPECT_EQ(PixelAt(img, w + 3, h + 3), clWhite) << c.name;
        delete box;
    }
}

TEST_F(XPFixture, GradientResolvesSystemColoursAndSkipsEmptyRectangles) {
    const QImage img = Paint(20, 10, [](TCanvas& canvas) {
        GradientFillRect(canvas, TRect(0, 0, 20, 10), clBtnFace, clBtnFace, fdLeftToRight, 5);
        canvas.Brush()->SetColor(clWhite);
        canvas.FillRect(TRect(0, 5, 20, 10));
        GradientFillRect(canvas, TRect(10, 5, 10, 10), clBlack, clBlack, fdTopToBottom, 4);
        GradientFillRect(canvas, TRect(5, 9, 15, 6), clBlack, clBlack, fdTopToBottom, 4);
    });
    EXPECT_EQ(PixelAt(img, 0, 0), ColorToRGB(clBtnFace));
    EXPECT_EQ(PixelAt(img, 19, 4), ColorToRGB(clBtnFace));
    for (int x = 0; x < 20; ++x)
        EXPECT_EQ(PixelAt(img, x, 7), clWhite) << x;
}

TEST(XP, GammaShadesEachChannelAndKeepsBlackAndWhite) {
    for (double g : {0.5, 0.8, 1.2, 1.6, 3.0}) {
        EXPECT_EQ(GammaTransform(clBlack, g), clBlack) << g;
        EXPECT_EQ(GammaTransform(clWhite, g), clWhite) << g;
        EXPECT_EQ(DoGamma(0, g), 0) << g;
    }
    // Red is the low byte: 255 * sqrt(128 / 255) = 180.66, 255 * sqrt(64 / 255) = 127.75.
    EXPECT_EQ(GammaTransform(RGB(128, 64, 0), 0.5), RGB(181, 128, 0));
    EXPECT_EQ(GammaTransform(RGB(0, 64, 128), 0.5), RGB(0, 128, 181));
    // Above 1 darkens: 255 * (128 / 255) ^ 2 = 64.25.
    EXPECT_EQ(GammaTransform(RGB(128, 128, 128), 2.0), RGB(64, 64, 64));
    // The top byte is dropped.
    EXPECT_EQ(GammaTransform(static_cast<TColor>(0x05FFFFFF), 1.2), clWhite);
    // Out-of-range input stays defined.
    EXPECT_EQ(DoGamma(255, 0.0), 255);
    EXPECT_EQ(DoGamma(-5, 1.5), 255);
}

TEST_F(XPFixture, ButtonFaceSplitsAtAFifthAndFourFifthsWithAShadedRightStrip) {
    const TColor base = RGB(200, 150, 100);
    const TColor c0 = Shade(base, 0.5), c1 = Shade(base, 0.8), c2 = Shade(base, 1.2), c3 = Shade(base, 1.6);
    const QImage img = Paint(
        40, 100, [&](TCanvas& canvas) { XPFillRect(canvas, TRect(0, 0, 40, 100), base); }, "xp-fill.png");
    const std::vector<TColor> col = Column(img, 10);
    EXPECT_EQ(col[0], c0);
    // One band per row: the last row of each gradient is its end colour, the next starts there.
    EXPECT_NE(col[17], c1);
    EXPECT_EQ(col[19], c1);
    EXPECT_EQ(col[20], c1);
    EXPECT_NE(col[21], c1);
    EXPECT_NE(col[77], c2);
    EXPECT_EQ(col[79], c2);
    EXPECT_EQ(col[80], c2);
    EXPECT_NE(col[81], c2);
    EXPECT_EQ(col[99], c3);
    // Darker downwards all the way.
    for (int y = 1; y < 100; ++y)
        EXPECT_LE(GetRValue(col[y]), GetRValue(col[y - 1])) << y;
    // The strip: the three rightmost columns run from c0 to c3 over the whole height.
    for (int x : {37, 38, 39}) {
        EXPECT_EQ(PixelAt(img, x, 0), c0) << x;
        EXPECT_EQ(PixelAt(img, x, 99), c3) << x;
        EXPECT_NE(PixelAt(img, x, 50), col[50]) << x;
    }
    EXPECT_EQ(PixelAt(img, 36, 50), col[50]);
}

TEST_F(XPFixture, ButtonFaceColourCountsWrapAtAByte) {
    // 258 rows: the strip's count (257) wraps to 1, so the strip is one flat start colour,
    // while the bands (52, 154 and 52 rows) still shade.
    const TColor base = RGB(120, 160, 200);
    const QImage img =
        Paint(20, 258, [&](TCanvas& canvas) { XPFillRect(canvas, TRect(0, 0, 20, 258), base); });
    for (int y : {0, 128, 257})
        EXPECT_EQ(PixelAt(img, 18, y), Shade(base, 0.5)) << y;
    EXPECT_EQ(PixelAt(img, 5, 52), Shade(base, 0.8));
    EXPECT_EQ(PixelAt(img, 5, 206), Shade(base, 1.2));
    EXPECT_EQ(PixelAt(img, 5, 257), Shade(base, 1.6));
}

TEST_F(XPFixture, PanelPaintsItsBevelsThenTheFaceAndNoCaption) {
    auto* flat = new TkvPanel(form);
    flat->SetParent(form);
    flat->SetBounds(0, 0, 120, 40);
    flat->SetColor(RGB(90, 140, 210));
    flat->SetCaption("Hidden caption");
    auto* xp = new TkvPanel(form);
    xp->SetParent(form);
    xp->SetBounds(0, 50, 120, 40);
    xp->SetColor(RGB(90, 140, 210));
    xp->SetBevelInner(TBevelCut::bvLowered);
    xp->SetBorderWidth(2);
    xp->SetCaption("Hidden caption");
    EXPECT_FALSE(flat->XPStyle());
    xp->SetXPStyle(true);
    ShowForm();
    const QImage f = Grab(flat);
    const QImage x = Grab(xp);
    WidgetOf(form)->grab().save(ShotPath("kv-panels.png"));

    // Raised outer bevel: light top-left, dark bottom-right; inside, the plain colour only.
    EXPECT_EQ(PixelAt(f, 0, 0), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(PixelAt(f, 119, 39), ColorToRGB(clBtnShadow));
    for (int px = 1; px < 119; ++px)
        EXPECT_EQ(PixelAt(f, px, 20), RGB(90, 140, 210)) << px;

    // Outer bevel 1, border 2 in the panel colour, lowered inner bevel 1: the face starts at 4.
    EXPECT_EQ(PixelAt(x, 0, 0), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(PixelAt(x, 2, 2), RGB(90, 140, 210));
    EXPECT_EQ(PixelAt(x, 3, 3), ColorToRGB(clBtnShadow));
    EXPECT_EQ(PixelAt(x, 116, 36), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(PixelAt(x, 10, 4), Shade(RGB(90, 140, 210), 0.5));
    EXPECT_EQ(PixelAt(x, 10, 35), Shade(RGB(90, 140, 210), 1.6));
    for (int px = 4; px < 113; ++px)
        EXPECT_EQ(PixelAt(x, px, 20), PixelAt(x, 4, 20)) << px;
}

} // namespace
