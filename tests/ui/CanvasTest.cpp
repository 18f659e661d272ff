// Pixels drawn through the canvas onto real windows and bitmaps.

#include "UiTestSupport.h"

#include "platform/ui/qt/Buttons.h"
#include "platform/ui/qt/QtCanvas.h"
#include "platform/ui/qt/QtGraphics.h"

#include <QFontMetrics>
#include <QPaintEngine>

#include <random>

using namespace plat;
using namespace uitest;

namespace {

// The bounding box of the pixels that are not white.
QRect Ink(const QImage& img, QRect within) {
    // A default QRect is null, and each non-white pixel is united into it; the mask drops the
    // alpha byte so only RGB counts. If every pixel is white the box stays null, which the callers
    // assert against.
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
        // The extent is measured inside the handler with the font set just above, so the bounds
        // below use the same font the text is drawn in.
        extent = c.TextExtent("Hg");
        c.TextOut(20, 30, "Hg");
    };
    ShowForm();
    QImage img = Grab(box);
    QRect ink = Ink(img, img.rect());
    ASSERT_FALSE(ink.isNull());
    // The ink lies in the text cell that starts at the point, and reaches close to its top.
    EXPECT_GE(ink.left(), 20);
    // Up to two pixels of slack on the left allow for the glyph's side bearing.
    EXPECT_LE(ink.left(), 22);
    EXPECT_GE(ink.top(), 30);
    // For example, an extent height of 15 lets the topmost ink sit anywhere from y 30 to y 35.
    EXPECT_LE(ink.top(), 30 + extent.cy / 3);
    EXPECT_LE(ink.right(), 20 + extent.cx);
    EXPECT_LE(ink.bottom(), 30 + extent.cy);
}

TEST_F(CanvasPixels, textRectClipsToItsRectangle) {
    auto* box = AddBox(TRect(0, 0, 200, 100));
    box->OnPaintCanvas = [](TCanvas& c) {
        c.Font()->SetColor(clBlack);
        c.Brush()->SetStyle(TBrushStyle::bsClear);
        // The text starts at the rectangle's left edge and runs far past its right edge at 30; ink
        // must stop at x 29 because the right edge is exclusive.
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
        // The rectangle covers x 5 to 14 and y 5 to 9; the checks at x 15 and y 10 prove the right
        // and bottom edges are exclusive.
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
    // A line from x 2 to x 12 colours x 2 through 11 only.
    EXPECT_EQ(PixelAt(img, 12, 3), clWhite);
}

TEST_F(CanvasPixels, xorLineDrawnOutsidePaintStaysUntilDrawnAgain) {
    auto* box = AddBox(TRect(0, 0, 60, 60));
    ShowForm();
    const QImage before = Grab(box);
    // Draws straight through the control's canvas outside any paint handler. On a white ground a
    // white XOR pen turns pixels black, and a second pass turns them white again.
    auto drawLine = [&] {
        TCanvas* c = box->Canvas();
        c->Pen()->SetColor(clWhite);
        c->Pen()->SetMode(TPenMode::pmXor);
        c->MoveTo(30, 0);
        c->LineTo(30, 50);
        // The pen goes back to copy mode so later drawing on the same canvas is not XORed.
        c->Pen()->SetMode(TPenMode::pmCopy);
    };
    drawLine();
    QImage once = Grab(box);
    EXPECT_EQ(PixelAt(once, 30, 10), clBlack);
    // The line from y 0 to y 50 stops at y 49; the end point is left out, as with copy mode.
    EXPECT_EQ(PixelAt(once, 30, 49), clBlack);
    EXPECT_EQ(PixelAt(once, 30, 50), clWhite);
    EXPECT_EQ(PixelAt(once, 31, 10), clWhite);
    // A repaint keeps the line: the paint handler draws it again.
    box->Repaint();
    EXPECT_EQ(PixelAt(Grab(box), 30, 10), clBlack);
    drawLine();
    // The second XOR flips every pixel of the line back, so the whole image matches the grab taken
    // before any line was drawn.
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
    // The form is the owner while the box is the parent, so the dot is painted by the box.
    auto* dot = new TDot(form);
    dot->SetParent(box);
    // The dot covers x 10 to 14 and y 20 to 23 of the box; its fill at (0, 0) in its own
    // coordinates lands at (10, 20).
    dot->SetBounds(10, 20, 5, 4);
    ShowForm();
    QImage img = Grab(box);
    EXPECT_EQ(PixelAt(img, 10, 20), clGreen);
    EXPECT_EQ(PixelAt(img, 14, 23), clGreen);
    // x 15 and y 24 lie just outside the dot, so the oversized fill must be cut there.
    EXPECT_EQ(PixelAt(img, 15, 23), clWhite);
    EXPECT_EQ(PixelAt(img, 14, 24), clWhite);
}

TEST_F(CanvasPixels, clipRectSavesIntersectsAndRestores) {
    auto* box = AddBox(TRect(0, 0, 60, 60));
    TRect inside;
    box->OnPaintCanvas = [&](TCanvas& c) {
        // The returned value identifies the saved clip and is handed back to RestoreClip.
        const int saved = c.SaveClip();
        c.IntersectClipRect(TRect(10, 10, 20, 20));
        inside = c.ClipRect();
        c.Brush()->SetColor(clRed);
        // Only x 10 to 19 and y 10 to 19 turn red, since the fill is limited to the intersected
        // clip.
        c.FillRect(TRect(0, 0, 60, 60));
        c.RestoreClip(saved);
        c.Brush()->SetColor(clBlue);
        // After the restore the blue fill lies outside the earlier clip yet still shows, which
        // proves the narrower clip was dropped.
        c.FillRect(TRect(40, 40, 45, 45));
    };
    ShowForm();
    QImage img = Grab(box);
    EXPECT_EQ(inside, TRect(10, 10, 20, 20));
    EXPECT_EQ(PixelAt(img, 10, 10), clRed);
    // (20, 20) is the exclusive corner of the clip and stays white.
    EXPECT_EQ(PixelAt(img, 20, 20), clWhite);
    EXPECT_EQ(PixelAt(img, 42, 42), clBlue);
}

TEST(Fonts, anElevenPixelBoldSansTextIsThirteenPixelsHigh) {
    TBitmap b;
    TCanvas* c = b.Canvas();
    c->Font()->SetName("Arial");
    c->Font()->SetStyle({fsBold});
    // Only name and style are set here, so the expected height of 13 depends on the bitmap
    // canvas's default font height.
    EXPECT_EQ(c->TextHeight("W"), 13);
    c->Font()->SetStyle({});
    // Clearing the style to an empty set returns to the regular face; W must measure wider than i.
    EXPECT_GT(c->TextWidth("WWWW"), c->TextWidth("iiii"));
}

// Widths summed from the characters must be the ones Qt lays out: kerned pairs, characters beyond
// Latin-1, controls and broken UTF-8 go to Qt's layout instead.
TEST(Fonts, summedTextWidthsAreQtsOwn) {
    // Fixed texts cover the empty string, kerned capitals, two-byte UTF-8, a tab, truncated
    // multi-byte sequences and leading and trailing spaces.
    std::vector<String> texts = {"", "x", "1,234.56", "-98,765.43", "AVATAR To Wa", "Gr\xC3\xB6\xC3\x9F" "e",
                                 "na\xC3\xAFve caf\xC3\xA9 \xC3\xBF", "fi ffl", "a\tb", "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC",
                                 "\xC3", "\xC3(", "\xE2\x82", "a\xC2\xAD" "b", "a\xC2\x9C" "b", "  both ends  "};
    // A fixed seed gives the same random texts on every run.
    std::mt19937 rng(7);
    for (int i = 0; i < 300; ++i) {
        String t;
        // Each random text has 0 to 11 characters, so empty texts occur too.
        for (int n = static_cast<int>(rng() % 12); n > 0; --n) {
            unsigned c = 0x20 + rng() % 0xE0;
            // Codes 0x7F to 0x9F are moved down by 0x40 into printable ASCII, e.g. 0x9C becomes
            // 0x5C, so no DEL or C1 control is generated.
            if (c >= 0x7F && c < 0xA0) c -= 0x40;
            if (c < 0x80) {
                t += static_cast<char>(c);
            } else {
                // Codes from 0xA0 up are written as two-byte UTF-8: 0xE9 gives lead byte 0xC0 | 3
                // = 0xC3 and trail byte 0x80 | 0x29 = 0xA9.
                t += static_cast<char>(0xC0 | (c >> 6));
                t += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        texts.push_back(t);
    }
    int summed = 0, laidOut = 0;
    // Three families, two pixel sizes and kerning off and on give twelve fonts, each measured
    // against every text.
    for (const char* family : {"Liberation Sans", "Liberation Serif", "Liberation Mono"})
        for (int pixels : {11, 67})
            for (bool kerning : {false, true}) {
                QFont f{QString::fromLatin1(family)};
                f.setPixelSize(pixels);
                f.setKerning(kerning);
                TLatinWidths widths(f);
                const QFontMetrics m(f);
                for (const String& t : texts) {
                    int w = -1;
                    // A false result means the text was not summed and is left to Qt's layout;
                    // those texts are counted but not compared.
                    if (!widths.Width(t, w)) {
                        ++laidOut;
                        continue;
                    }
                    ++summed;
                    // A summed width must match Qt's advance to the pixel, not approximately.
                    EXPECT_EQ(w, m.horizontalAdvance(QString::fromStdString(t)))
                        << family << " " << pixels << " kerning " << kerning << " '" << t << "'";
                }
            }
    // Both paths have to be exercised, and summing has to be the more common one.
    EXPECT_GT(laidOut, 0);
    EXPECT_GT(summed, laidOut);
    QFont kerned{QStringLiteral("Liberation Sans")};
    kerned.setPixelSize(67);
    kerned.setKerning(true);
    TLatinWidths k(kerned);
    int w = 0;
    // With kerning on, the capital pair is expected to be declined while the two digits are still
    // summed.
    EXPECT_FALSE(k.Width("AV", w));
    EXPECT_TRUE(k.Width("12", w));

    // A canvas measures the same as Qt's layout of its font.
    TBitmap b;
    TCanvas* c = b.Canvas();
    c->Font()->SetName("Arial");
    c->Font()->SetHeight(-13);
    c->Font()->SetStyle({fsBold});
    // The reference metrics come from the QFont that ToQFont builds from the canvas font's data.
    const QFontMetrics bold(ToQFont(c->Font()->Data()));
    for (const String& t : texts)
        EXPECT_EQ(c->TextWidth(t), bold.horizontalAdvance(QString::fromStdString(t))) << "'" << t << "'";
}

// Texts drawn from their characters' glyphs must be Qt's own pixels: a painter moved by a widget's
// offset, kerned and plain fonts, ligatures, texts beyond Latin-1, and a font or colour changed
// between two texts of a run.
TEST(Fonts, textsDrawnFromShapedCharactersAreQtsOwnPixels) {
    std::vector<String> texts = {"x", "1,234.56", "-98,765.43", "AVATAR To Wa", "Product 729", "Agg. value",
                                 "Gr\xC3\xB6\xC3\x9F" "e", "na\xC3\xAFve caf\xC3\xA9 \xC3\xBF", "fi ffl", "a\tb",
                                 "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC", "\xC3(", "a\xC2\xAD" "b", "  both ends  ", " "};
    // Unlike the width test, each random text here has 1 to 12 characters, so none is empty.
    std::mt19937 rng(11);
    for (int i = 0; i < 120; ++i) {
        String t;
        for (int n = 1 + static_cast<int>(rng() % 12); n > 0; --n) {
            unsigned c = 0x20 + rng() % 0xE0;
            if (c >= 0x7F && c < 0xA0) c -= 0x40;
            if (c < 0x80) {
                t += static_cast<char>(c);
            } else {
                t += static_cast<char>(0xC0 | (c >> 6));
                t += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        texts.push_back(t);
    }
    struct TFontCase {
        const char* Name;
        int Height;
        TFontStyles Style;
        TColor Color;
    };
    // Six fonts differ in family, height, style and colour, so a stale font or pen between texts
    // would show as different pixels.
    const TFontCase fonts[] = {{"Arial", -11, {}, clBlack},          {"Arial", -13, {fsBold}, clNavy},
                               {"Times New Roman", -15, {fsItalic}, clMaroon}, {"Courier New", -12, {}, clGreen},
                               {"Arial", -40, {}, clBlack},          {"Tahoma", -11, {}, clRed}};
    int fast = 0, laidOut = 0;
    for (const TFontCase& fc : fonts) {
        SCOPED_TRACE(fc.Name);
        TFontData font;
        font.Name = fc.Name;
        font.Height = fc.Height;
        font.Style = fc.Style;
        font.Color = fc.Color;
        QImage mine(600, 70, QImage::Format_RGB32), qt(600, 70, QImage::Format_RGB32);
        for (const String& t : texts) {
            // Both images are refilled white for each text so that only the two drawings can
            // differ.
            mine.fill(Qt::white);
            qt.fill(Qt::white);
            {
                QPainter p(&mine);
                // The DC's region covers the whole 600 by 70 image; MoveOrigin(17, 9) is matched
                // by translate(17, 9) on the reference painter.
                TQtPainterDC dc(p, QRegion(0, 0, 600, 70));
                dc.MoveOrigin(17, 9);
                // A text in another font and colour first: the painter's font and pen must follow.
                TFontData other = font;
                other.Height -= 3;
                other.Color = clSilver;
                dc.TextOut(1, 1, "Wave", other, nullptr, nullptr, nullptr, false);
                dc.TextOut(3, 5, t, font, nullptr, nullptr, nullptr, false);
            }
            {
                QPainter p(&qt);
                p.translate(17, 9);
                TFontData other = font;
                other.Height -= 3;
                QFont small = ToQFont(other);
                p.setFont(small);
                p.setPen(ToQColor(clSilver));
                // TextOut takes the top of the text, so the reference baseline is y plus the
                // ascent rounded up. Subtracting 0.01 first keeps an ascent of 10.004 at 10
                // instead of 11.
                p.drawText(QPoint(1, 1 + static_cast<int>(std::ceil(QFontMetricsF(small).ascent() - 0.01))), "Wave");
                const QFont f = ToQFont(font);
                p.setFont(f);
                p.setPen(ToQColor(fc.Color));
                // The second text uses the case's own font and colour, after the painter was
                // switched to the smaller silver one.
                p.drawText(QPoint(3, 5 + static_cast<int>(std::ceil(QFontMetricsF(f).ascent() - 0.01))),
                           QString::fromStdString(t));
            }
            // The comparison is exact, pixel for pixel, across the whole image.
            EXPECT_EQ(mine, qt) << "'" << t << "'";
            QPainter probe(&qt);
            probe.setFont(ToQFont(font));
            // The probe painter's font is the one Qt resolves for this case; Run reports whether
            // the text takes the glyph path or falls back to Qt's layout.
            TLatinGlyphs glyphs(probe.font());
            std::vector<quint32> g;
            std::vector<QPointF> at;
            // The conditional picks which counter to increment, so each text adds to exactly one
            // of fast and laidOut.
            ++(glyphs.Run(t, g, at) ? fast : laidOut);
        }
    }
    EXPECT_GT(laidOut, 0);
    EXPECT_GT(fast, laidOut);
}

// Text metrics are kept per font: each font asked for in turn gets its own, as Qt gives them.
TEST(Fonts, textMetricsFollowTheFontAskedFor) {
    struct TCase {
        const char* Name;
        Integer Height;
        TFontStyles Style;
    };
    // The last case has a positive height of 16, unlike the negative heights of the others.
    const TCase cases[] = {{"Arial", -11, {}}, {"Arial", -11, {fsBold}}, {"Times New Roman", -20, {}},
                           {"Courier New", -13, {fsItalic}}, {"Arial", 16, {}}};
    TBitmap b;
    TCanvas* c = b.Canvas();
    // The second round asks for every font again after the others, so metrics kept per font from
    // the first round must still match.
    for (int round = 0; round < 2; ++round)
        for (const TCase& k : cases) {
            SCOPED_TRACE(std::string(k.Name) + " " + std::to_string(k.Height));
            c->Font()->SetName(k.Name);
            c->Font()->SetHeight(k.Height);
            c->Font()->SetStyle(k.Style);
            const TTextMetric tm = c->TextMetrics();
            const QFont f = ToQFont(c->Font()->Data());
            const QFontMetrics m(f);
            // Ascent and descent are rounded up with the same 0.01 allowance used for the drawing
            // baseline.
            EXPECT_EQ(tm.tmAscent, static_cast<Integer>(std::ceil(QFontMetricsF(f).ascent() - 0.01)));
            EXPECT_EQ(tm.tmDescent, static_cast<Integer>(std::ceil(QFontMetricsF(f).descent() - 0.01)));
            EXPECT_EQ(tm.tmAveCharWidth, m.averageCharWidth());
            EXPECT_EQ(tm.tmMaxCharWidth, m.maxWidth());
            // A negative leading from Qt is expected to be reported as 0.
            EXPECT_EQ(tm.tmExternalLeading, std::max(0, m.leading()));
        }
}

// A device that reports itself as a PDF printer at 600 dpi and keeps, for every text drawn, the
// clip in force.
class TPdfLikeEngine : public QPaintEngine {
public:
    // Holds one entry per text item drawn: the clip's bounding rectangle, or a null QRect when no
    // clip is set.
    std::vector<QRect> TextClips;
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    void drawTextItem(const QPointF&, const QTextItem&) override {
        TextClips.push_back(painter()->hasClipping() ? painter()->clipBoundingRect().toAlignedRect() : QRect());
    }
    // Reporting the Pdf type lets the drawing code treat this device as a printer.
    Type type() const override { return QPaintEngine::Pdf; }
};

class TPdfLikeDevice : public QPaintDevice {
public:
    TPdfLikeEngine Engine;
    // paintEngine is const, but it has to hand out the member engine as mutable, hence the
    // const_cast.
    QPaintEngine* paintEngine() const override { return const_cast<TPdfLikeEngine*>(&Engine); }
    // Describes a 4000 by 4000 page at 600 dpi and 32 bits per pixel; every other metric reads 0.
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth:
        case PdmHeight:
            return 4000;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 600;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        default:
            return 0;
        }
    }
};

// On a printer a clip that cuts nothing of a text is left out; one that cuts glyphs or the
// background, or a font or text whose glyphs are not measured here, keeps it.
TEST(PrinterText, aClipIsLeftOutOnlyWhereItCutsNothing) {
    struct TCase {
        const char* Text;
        TFontStyles Style;
        TRect Clip;
        bool Opaque;
        bool Clipped;
    };
    // wide reaches far past the text on every side; tight ends at x 200 and cuts into the text;
    // low starts at y 130, below the text's top at 100.
    const TRect wide(90, 90, 1200, 300), tight(90, 90, 200, 300), low(90, 130, 1200, 300);
    // With the wide clip, plain and opaque bold text, and the two-byte text, expect no clip; a
    // tight or low clip, italic, underline and the three-byte text expect the clip kept.
    const TCase cases[] = {
        {"1,234.56", {}, wide, false, false}, {"1,234.56", {fsBold}, wide, true, false},
        {"1,234.56", {}, tight, false, true}, {"1,234.56", {}, low, false, true},
        {"1,234.56", {fsItalic}, wide, false, true}, {"1,234.56", {fsUnderline}, wide, false, true},
        {"\xE2\x82\xAC 12", {}, wide, false, true}, {"Gr\xC3\xB6\xC3\x9F" "e", {}, wide, false, false},
    };
    for (const TCase& c : cases) {
        TPdfLikeDevice device;
        QPainter painter(&device);
        {
            // When the clip is left out the engine sees only the DC's own region, which is why the
            // expected rectangle is (0, 0, 4000, 4000).
            TQtPainterDC dc(painter, QRegion(0, 0, 4000, 4000));
            TFontData font;
            font.Name = "Arial";
            font.Height = -67;
            font.Style = c.Style;
            const TBrushData back{clWhite, TBrushStyle::bsSolid};
            dc.TextOut(100, 100, c.Text, font, c.Opaque ? &back : nullptr, nullptr, &c.Clip, false);
        }
        // The DC is destroyed in the block above before the painter ends, and only then are the
        // recorded clips read.
        painter.end();
        // Exactly one text item must reach the engine, so the single recorded clip belongs to this
        // text.
        ASSERT_EQ(device.Engine.TextClips.size(), 1u) << c.Text;
        EXPECT_EQ(device.Engine.TextClips[0], c.Clipped ? ToQRect(c.Clip) : QRect(0, 0, 4000, 4000))
            << c.Text << " style " << c.Style.Bits();
    }
}

TEST(BitmapCanvas, drawsOnTheBitmapAndReadsPixelsBack) {
    TBitmap b;
    b.SetSize(20, 10);
    TCanvas* c = b.Canvas();
    c->Brush()->SetColor(clYellow);
    c->FillRect(TRect(0, 0, 20, 10));
    c->SetPixels(3, 4, clRed);
    // SetPixels and Pixels must round-trip a single pixel.
    EXPECT_EQ(c->Pixels(3, 4), clRed);
    EXPECT_EQ(c->Pixels(0, 0), clYellow);
    c->Pen()->SetColor(clBlack);
    c->Brush()->SetStyle(TBrushStyle::bsClear);
    c->Rectangle(TRect(0, 0, 20, 10));
    // With a clear brush Rectangle draws only the outline, and the outline includes column 19 and
    // row 9, inside the exclusive edges; pixel (1, 1) keeps the yellow fill.
    EXPECT_EQ(c->Pixels(19, 9), clBlack);
    EXPECT_EQ(c->Pixels(1, 1), clYellow);
    // Resizing keeps the old pixels at the top left.
    b.SetSize(30, 10);
    // Widening to 30 pixels keeps the red pixel at (3, 4).
    EXPECT_EQ(b.Canvas()->Pixels(3, 4), clRed);
}

TEST(BitmapCanvas, focusRectIsDrawnByInversionSoTwiceRemovesIt) {
    TBitmap b;
    b.SetSize(10, 10);
    TCanvas* c = b.Canvas();
    c->Brush()->SetColor(clWhite);
    c->FillRect(TRect(0, 0, 10, 10));
    c->DrawFocusRect(TRect(0, 0, 10, 10));
    // (0, 0) is inverted from white to black while (1, 0) is not, so the focus rectangle is
    // dotted.
    EXPECT_EQ(c->Pixels(0, 0), clBlack);
    EXPECT_EQ(c->Pixels(1, 0), clWhite);
    c->DrawFocusRect(TRect(0, 0, 10, 10));
    // Inverting the same pixels a second time brings back the white.
    EXPECT_EQ(c->Pixels(0, 0), clWhite);
}

TEST(BitmapCanvas, aMirroredCanvasDrawsFromTheRightEdge) {
    TBitmap b;
    b.SetSize(50, 10);
    TCanvas* c = b.Canvas();
    c->Brush()->SetColor(clWhite);
    c->FillRect(TRect(0, 0, 50, 10));
    // A mirror width of 50 maps x to the right edge, so the fill over x 0 to 4 lands on x 45 to
    // 49.
    c->SetMirror(50);
    c->Brush()->SetColor(clRed);
    c->FillRect(TRect(0, 0, 5, 5));
    // Mirroring is switched off before reading, so Pixels reports plain coordinates.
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
    // Scrolling up by 20 moves the child's top from 50 to 30.
    host->ScrollWindow(0, -20);
    EXPECT_EQ(child->BoundsRect(), TRect(10, 30, 60, 60));
    // BoundsRect gives left, top, right and bottom, while Qt's geometry gives x, y, width and
    // height: (10, 30, 50, 30).
    EXPECT_EQ(WidgetOf(child)->geometry(), QRect(10, 30, 50, 30));
}

TEST_F(CanvasPixels, invalidateWaitsForTheLoopWhileRepaintPaintsAtOnce) {
    auto* box = AddBox(TRect(0, 0, 60, 60));
    int paints = 0;
    box->OnPaintCanvas = [&](TCanvas&) { ++paints; };
    ShowForm();
    // The wait lets the paints from showing the form finish before the count is taken.
    QTest::qWait(20);
    const int settled = paints;
    box->Invalidate();
    // Invalidate only queues a paint, so the count must not change until the event loop runs.
    EXPECT_EQ(paints, settled);
    QTest::qWait(20);
    EXPECT_EQ(paints, settled + 1);
    box->Repaint();
    // Repaint paints at once, with no wait in between.
    EXPECT_EQ(paints, settled + 2);
}

// A button picture drawn on a plain bitmap goes out in one piece, on a mirrored one pixel by pixel;
// both leave the see-through colour alone and engrave a disabled picture the same way.
TEST(BitmapCanvas, aButtonGlyphLeavesOutItsTransparentColourAndEngravesWhenDisabled) {
    // The ground colour is not in the strip, so any pixel that differs from it was drawn by the
    // glyph.
    constexpr TColor kGround = RGB(10, 200, 30);
    TBitmap strip;
    strip.SetSize(3, 2);
    // Fuchsia sits at the strip's top-left and bottom-middle, and both places are expected to stay
    // undrawn.
    const TColor pixels[2][3] = {{clFuchsia, clBlack, clWhite}, {clRed, clFuchsia, clYellow}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            strip.Canvas()->SetPixels(x, y, pixels[y][x]);
    TButtonGlyph glyph;
    glyph.SetGlyph(&strip);
    const TColor highlight = ColorToRGB(clBtnHighlight), shadow = ColorToRGB(clBtnShadow);
    for (TButtonState state : {TButtonState::bsUp, TButtonState::bsDisabled}) {
        SCOPED_TRACE(static_cast<int>(state));
        auto draw = [&](bool mirrored) {
            auto b = std::make_unique<TBitmap>();
            b->SetSize(12, 8);
            TCanvas* c = b->Canvas();
            c->Brush()->SetColor(kGround);
            c->FillRect(TRect(0, 0, 12, 8));
            if (mirrored) c->SetMirror(12);
            glyph.Draw(*c, TRect(0, 0, 12, 8), TPoint(0, 0), "", TButtonLayout::blGlyphLeft, 2, 4, state,
                       true, false);
            // Mirroring is turned off before the bitmap is returned, so both bitmaps are read in
            // plain coordinates.
            c->SetMirror(0);
            return b;
        };
        auto plain = draw(false), mirrored = draw(true);
        QPoint origin(-1, -1);
        // Row-major scan for the first drawn pixel; the break leaves only the inner loop, and the
        // outer condition then stops the scan.
        for (int y = 0; y < 8 && origin.x() < 0; ++y)
            for (int x = 0; x < 12; ++x)
                if (plain->Canvas()->Pixels(x, y) != kGround) {
                    origin = QPoint(x, y);
                    break;
                }
        ASSERT_GE(origin.x(), 0);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x)
                ASSERT_EQ(plain->Canvas()->Pixels(x, y), mirrored->Canvas()->Pixels(11 - x, y))
                    << x << "," << y;
        TCanvas* c = plain->Canvas();
        if (state == TButtonState::bsUp) {
            // The first drawn pixel is the black one right of the see-through corner.
            origin -= QPoint(1, 0);
            EXPECT_EQ(c->Pixels(origin.x(), origin.y()), kGround);
            EXPECT_EQ(c->Pixels(origin.x() + 1, origin.y()), clBlack);
            EXPECT_EQ(c->Pixels(origin.x() + 2, origin.y()), clWhite);
            EXPECT_EQ(c->Pixels(origin.x(), origin.y() + 1), clRed);
            EXPECT_EQ(c->Pixels(origin.x() + 1, origin.y() + 1), kGround);
        } else {
            // Dark pixels in shadow with a highlight below right; light ones (white, yellow) left out.
            origin -= QPoint(1, 0);
            // Black at strip (1, 0) becomes shadow, and its highlight appears one pixel down and
            // right at (2, 1), where the yellow itself is left out.
            EXPECT_EQ(c->Pixels(origin.x() + 1, origin.y()), shadow);
            EXPECT_EQ(c->Pixels(origin.x() + 2, origin.y() + 1), highlight);
            EXPECT_EQ(c->Pixels(origin.x(), origin.y() + 1), shadow);
            // Red at strip (0, 1) is dark too: shadow at its own place and highlight at (1, 2).
            EXPECT_EQ(c->Pixels(origin.x() + 1, origin.y() + 2), highlight);
            EXPECT_EQ(c->Pixels(origin.x() + 2, origin.y()), kGround);
        }
    }
}

// Thin solid lines along an axis are filled run by run; they cover exactly the pixels that lines
// plotted pixel by pixel cover (a merging pen on black plots the same colour pixel by pixel).
TEST(BitmapCanvas, axisLinesCoverTheSamePixelsAsPlottedOnes) {
    // The lines cover horizontal and vertical runs in both directions, a zero-length line, a
    // one-pixel step, a closed square and a diagonal followed by a vertical segment.
    const std::vector<std::vector<TPoint>> lines = {
        {TPoint(2, 3), TPoint(12, 3)},
        {TPoint(12, 5), TPoint(2, 5)},
        {TPoint(4, 1), TPoint(4, 14)},
        {TPoint(6, 14), TPoint(6, 1)},
        {TPoint(3, 3), TPoint(3, 3)},
        {TPoint(7, 7), TPoint(8, 7)},
        {TPoint(1, 1), TPoint(14, 1), TPoint(14, 14), TPoint(1, 14), TPoint(1, 1)},
        {TPoint(2, 2), TPoint(9, 9), TPoint(9, 2)}};
    // Each bitmap is 16 by 16 black with a yellow pen in the given mode; in batch mode every line
    // goes into one PolyPolyline, with one count per polyline.
    auto draw = [&](TPenMode mode, bool batch) {
        auto b = std::make_unique<TBitmap>();
        b->SetSize(16, 16);
        TCanvas* c = b->Canvas();
        c->Brush()->SetColor(clBlack);
        c->FillRect(TRect(0, 0, 16, 16));
        c->Pen()->SetColor(clYellow);
        c->Pen()->SetMode(mode);
        if (batch) {
            std::vector<TPoint> points;
            std::vector<Integer> counts;
            for (const auto& line : lines) {
                points.insert(points.end(), line.begin(), line.end());
                counts.push_back(static_cast<Integer>(line.size()));
            }
            c->PolyPolyline(points, counts);
        }
        return b;
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        // Merging yellow onto black gives yellow, so the merge-mode bitmap is the pixel-by-pixel
        // reference for the copy-mode one.
        auto filled = draw(TPenMode::pmCopy, false), plotted = draw(TPenMode::pmMerge, false);
        filled->Canvas()->Pen()->SetMode(TPenMode::pmCopy);
        filled->Canvas()->Polyline(lines[i]);
        plotted->Canvas()->Polyline(lines[i]);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(filled->Canvas()->Pixels(x, y), plotted->Canvas()->Pixels(x, y)) << x << "," << y;
    }
    auto filled = draw(TPenMode::pmCopy, true), plotted = draw(TPenMode::pmMerge, true);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(filled->Canvas()->Pixels(x, y), plotted->Canvas()->Pixels(x, y)) << x << "," << y;
    EXPECT_EQ(filled->Canvas()->Pixels(11, 3), clYellow);
    // The batched call also leaves out each end point: x 11 of row 3 is drawn and x 12 is not.
    EXPECT_EQ(filled->Canvas()->Pixels(12, 3), clBlack);
}
