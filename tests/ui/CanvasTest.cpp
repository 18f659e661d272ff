// Pixels drawn through the canvas onto real windows and bitmaps.

#include "UiTestSupport.h"

#include "platform/ui/qt/QtGraphics.h"

using namespace plat;
using namespace uitest;

namespace {

// The bounding box of the pixels that are not white.
QRect Ink(const QImage& img, QRect within) {
    QRect box;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

using CanvasPixels = FormFixture;

TEST_F(CanvasPixels, textOutPutsTheTopLeftOfTheTextAtThePoint) {
    auto* box = AddBox(TRect(0, 0, 200, 100));
    TSize extent;
    box->OnPaintCanvas = [&](TCanvas& c) {
        c.Font()->SetColor(clBlack);
        c.Brush()->SetStyle(TBrushStyle::bsClear);
        extent = c.TextExtent("Hg");
        c.TextOut(20, 30, "Hg");
    };
    ShowForm();
    QImage img = Grab(box);
    QRect ink = Ink(img, img.rect());
    ASSERT_FALSE(ink.isNull());
    // The ink lies in the text cell that starts at the point, and reaches close to its top.
    EXPECT_GE(ink.left(), 20);
    EXPECT_LE(ink.left(), 22);
    EXPECT_GE(ink.top(), 30);
    EXPECT_LE(ink.top(), 30 + extent.cy / 3);
    EXPECT_LE(ink.right(), 20 + extent.cx);
    EXPECT_LE(ink.bottom(), 30 + extent.cy);
}

TEST_F(CanvasPixels, textRectClipsToItsRectangle) {
    auto* box = AddBox(TRect(0, 0, 200, 100));
    box->OnPaintCanvas = [](TCanvas& c) {
        c.Font()->SetColor(clBlack);
        c.Brush()->SetStyle(TBrushStyle::bsClear);
        c.TextRect(TRect(10, 10, 30, 40), 10, 10, "WWWWWWWW");
    };
    ShowForm();
    QRect ink = Ink(Grab(box), QRect(0, 0, 200, 100));
    ASSERT_FALSE(ink.isNull());
    EXPECT_LE(ink.right(), 29);
}

TEST_F(CanvasPixels, fillRectLeavesOutTheRightColumnAndBottomRow) {
    auto* box = AddBox(TRect(0, 0, 50, 50));
    box->OnPaintCanvas = [](TCanvas& c) {
        c.Brush()->SetColor(clRed);
        c.FillRect(TRect(5, 5, 15, 10));
    };
    ShowForm();
    QImage img = Grab(box);
    EXPECT_EQ(PixelAt(img, 5, 5), clRed);
    EXPECT_EQ(PixelAt(img, 14, 9), clRed);
    EXPECT_EQ(PixelAt(img, 15, 9), clWhite);
    EXPECT_EQ(PixelAt(img, 14, 10), clWhite);
    EXPECT_EQ(PixelAt(img, 4, 5), clWhite);
}

TEST_F(CanvasPixels, lineToLeavesOutItsEndPoint) {
    auto* box = AddBox(TRect(0, 0, 50, 50));
    box->OnPaintCanvas = [](TCanvas& c) {
        c.Pen()->SetColor(clBlue);
        c.MoveTo(2, 3);
        c.LineTo(12, 3);
    };
    ShowForm();
    QImage img = Grab(box);
    EXPECT_EQ(PixelAt(img, 2, 3), clBlue);
    EXPECT_EQ(PixelAt(img, 11, 3), clBlue);
    EXPECT_EQ(PixelAt(img, 12, 3), clWhite);
}

TEST_F(CanvasPixels, xorLineDrawnOutsidePaintStaysUntilDrawnAgain) {
    auto* box = AddBox(TRect(0, 0, 60, 60));
    ShowForm();
    const QImage before = Grab(box);
    auto drawLine = [&] {
        TCanvas* c = box->Canvas();
        c->Pen()->SetColor(clWhite);
        c->Pen()->SetMode(TPenMode::pmXor);
        c->MoveTo(30, 0);
        c->LineTo(30, 50);
        c->Pen()->SetMode(TPenMode::pmCopy);
    };
    drawLine();
    QImage once = Grab(box);
    EXPECT_EQ(PixelAt(once, 30, 10), clBlack);
    EXPECT_EQ(PixelAt(once, 30, 49), clBlack);
    EXPECT_EQ(PixelAt(once, 30, 50), clWhite);
    EXPECT_EQ(PixelAt(once, 31, 10), clWhite);
    // A repaint keeps the line: the paint handler draws it again.
    box->Repaint();
    EXPECT_EQ(PixelAt(Grab(box), 30, 10), clBlack);
    drawLine();
    EXPECT_EQ(Grab(box), before);
}

TEST_F(CanvasPixels, graphicChildrenArePaintedByTheirParentInTheirOwnCoordinates) {
    class TDot : public TGraphicControl {
    public:
        using TGraphicControl::TGraphicControl;

    protected:
        void Paint() override {
            Canvas()->Brush()->SetColor(clGreen);
            Canvas()->FillRect(TRect(0, 0, 100, 100)); // clipped to the control
        }
    };
    auto* box = AddBox(TRect(0, 0, 60, 60));
    auto* dot = new TDot(form);
    dot->SetParent(box);
    dot->SetBounds(10, 20, 5, 4);
    ShowForm();
    QImage img = Grab(box);
    EXPECT_EQ(PixelAt(img, 10, 20), clGreen);
    EXPECT_EQ(PixelAt(img, 14, 23), clGreen);
    EXPECT_EQ(PixelAt(img, 15, 23), clWhite);
    EXPECT_EQ(PixelAt(img, 14, 24), clWhite);
}

TEST_F(CanvasPixels, clipRectSavesIntersectsAndRestores) {
    auto* box = AddBox(TRect(0, 0, 60, 60));
    TRect inside;
    box->OnPaintCanvas = [&](TCanvas& c) {
        const int saved = c.SaveClip();
        c.IntersectClipRect(TRect(10, 10, 20, 20));
        inside = c.ClipRect();
        c.Brush()->SetColor(clRed);
        c.FillRect(TRect(0, 0, 60, 60));
        c.RestoreClip(saved);
        c.Brush()->SetColor(clBlue);
        c.FillRect(TRect(40, 40, 45, 45));
    };
    ShowForm();
    QImage img = Grab(box);
    EXPECT_EQ(inside, TRect(10, 10, 20, 20));
    EXPECT_EQ(PixelAt(img, 10, 10), clRed);
    EXPECT_EQ(PixelAt(img, 20, 20), clWhite);
    EXPECT_EQ(PixelAt(img, 42, 42), clBlue);
}

TEST(Fonts, anElevenPixelBoldSansTextIsThirteenPixelsHigh) {
    TBitmap b;
    TCanvas* c = b.Canvas();
    c->Font()->SetName("Arial");
    c->Font()->SetStyle({fsBold});
    EXPECT_EQ(c->TextHeight("W"), 13);
    c->Font()->SetStyle({});
    EXPECT_GT(c->TextWidth("WWWW"), c->TextWidth("iiii"));
}

TEST(BitmapCanvas, drawsOnTheBitmapAndReadsPixelsBack) {
    TBitmap b;
    b.SetSize(20, 10);
    TCanvas* c = b.Canvas();
    c->Brush()->SetColor(clYellow);
    c->FillRect(TRect(0, 0, 20, 10));
    c->SetPixels(3, 4, clRed);
    EXPECT_EQ(c->Pixels(3, 4), clRed);
    EXPECT_EQ(c->Pixels(0, 0), clYellow);
    c->Pen()->SetColor(clBlack);
    c->Brush()->SetStyle(TBrushStyle::bsClear);
    c->Rectangle(TRect(0, 0, 20, 10));
    EXPECT_EQ(c->Pixels(19, 9), clBlack);
    EXPECT_EQ(c->Pixels(1, 1), clYellow);
    // Resizing keeps the old pixels at the top left.
    b.SetSize(30, 10);
    EXPECT_EQ(b.Canvas()->Pixels(3, 4), clRed);
}

TEST(BitmapCanvas, focusRectIsDrawnByInversionSoTwiceRemovesIt) {
    TBitmap b;
    b.SetSize(10, 10);
    TCanvas* c = b.Canvas();
    c->Brush()->SetColor(clWhite);
    c->FillRect(TRect(0, 0, 10, 10));
    c->DrawFocusRect(TRect(0, 0, 10, 10));
    EXPECT_EQ(c->Pixels(0, 0), clBlack);
    EXPECT_EQ(c->Pixels(1, 0), clWhite);
    c->DrawFocusRect(TRect(0, 0, 10, 10));
    EXPECT_EQ(c->Pixels(0, 0), clWhite);
}

TEST(BitmapCanvas, aMirroredCanvasDrawsFromTheRightEdge) {
    TBitmap b;
    b.SetSize(50, 10);
    TCanvas* c = b.Canvas();
    c->Brush()->SetColor(clWhite);
    c->FillRect(TRect(0, 0, 50, 10));
    c->SetMirror(50);
    c->Brush()->SetColor(clRed);
    c->FillRect(TRect(0, 0, 5, 5));
    c->SetMirror(0);
    EXPECT_EQ(c->Pixels(49, 0), clRed);
    EXPECT_EQ(c->Pixels(45, 4), clRed);
    EXPECT_EQ(c->Pixels(44, 0), clWhite);
    EXPECT_EQ(c->Pixels(0, 0), clWhite);
}

TEST_F(CanvasPixels, scrollWindowMovesTheChildWindowsWithThePixels) {
    auto* host = AddBox(TRect(0, 0, 200, 200));
    auto* child = AddBox(TRect(10, 50, 60, 80), host);
    ShowForm();
    host->ScrollWindow(0, -20);
    EXPECT_EQ(child->BoundsRect(), TRect(10, 30, 60, 60));
    EXPECT_EQ(WidgetOf(child)->geometry(), QRect(10, 30, 50, 30));
}

TEST_F(CanvasPixels, invalidateWaitsForTheLoopWhileRepaintPaintsAtOnce) {
    auto* box = AddBox(TRect(0, 0, 60, 60));
    int paints = 0;
    box->OnPaintCanvas = [&](TCanvas&) { ++paints; };
    ShowForm();
    QTest::qWait(20);
    const int settled = paints;
    box->Invalidate();
    EXPECT_EQ(paints, settled);
    QTest::qWait(20);
    EXPECT_EQ(paints, settled + 1);
    box->Repaint();
    EXPECT_EQ(paints, settled + 2);
}
