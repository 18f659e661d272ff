// Colours, tools and the canvas front end, against a recording device context with fixed metrics.

#include <gtest/gtest.h>

#include "platform/ui/Graphics.h"

using namespace plat;

namespace {

// Every character is 7 pixels wide and a line 13 high (ascent 10), so layouts are exact.
class TRecordingDC : public TDeviceContext {
public:
    struct TText {
        Integer X, Y;
        String Text;
        bool Clipped;
        TRect Clip;
        bool Opaque;
    };
    // Each TextOut call appends one entry, so a test reads both the number of text calls and the
    // order in which the canvas made them.
    std::vector<TText> Texts;
    // Each Polyline call keeps its points as one list, which holds underlines and frame edges in
    // the order they were drawn.
    std::vector<std::vector<TPoint>> Lines;
    // Keeps each FillRect with the brush it used, so edge tests can check which colour went where.
    std::vector<std::pair<TRect, TBrushData>> Fills;

    int Save() override { return 0; }
    void Restore(int) override {}
    void MoveOrigin(Integer, Integer) override {}
    TPoint Origin() const override { return {}; }
    void IntersectClip(const TRect&) override {}
    void ExcludeClip(const TRect&) override {}
    void ResetClip() override {}
    // A fixed 1000 by 1000 clip box, and RectVisible returning true, mean no drawing in these
    // tests is skipped as invisible.
    TRect ClipBox() const override { return TRect(0, 0, 1000, 1000); }
    bool RectVisible(const TRect&) const override { return true; }
    void Polyline(const TPoint* p, int n, const TPenData&) override { Lines.emplace_back(p, p + n); }
    void FillRect(const TRect& r, const TBrushData& b) override { Fills.emplace_back(r, b); }
    void Rectangle(const TRect&, const TPenData&, const TBrushData&) override {}
    void Ellipse(const TRect&, const TPenData&, const TBrushData&) override {}
    void Polygon(const TPoint*, int, const TPenData&, const TBrushData&) override {}
    void DrawFocusRect(const TRect&) override {}
    void InvertRect(const TRect&) override {}
    // Only whether an opaque brush or a clip rectangle was passed is recorded, and the clip's
    // value when present; the font, the opaque rectangle and the last flag are dropped.
    void TextOut(Integer x, Integer y, const String& text, const TFontData&, const TBrushData* opaque,
                 const TRect*, const TRect* clip, bool) override {
        Texts.push_back({x, y, text, clip != nullptr, clip ? *clip : TRect(), opaque != nullptr});
    }
    // Width is 7 times the UTF-8 character count, not the byte count, so "abc" measures 21 and
    // multibyte text still gets 7 per character.
    TSize TextExtent(const String& text, const TFontData&) override {
        return TSize(7 * Utf8Length(text), 13);
    }
    TTextMetric TextMetrics(const TFontData&) override {
        TTextMetric tm;
        tm.tmHeight = 13;
        tm.tmAscent = 10;
        tm.tmDescent = 3;
        tm.tmAveCharWidth = 7;
        return tm;
    }
    void DrawGraphic(const TRect&, const TGraphic&) override {}
    void CopyRect(const TRect&, TDeviceContext&, const TRect&, TCopyMode) override {}
    TColor GetPixel(Integer, Integer) override { return clNone; }
    void SetPixel(Integer, Integer, TColor) override {}
    // Returns 96 for every index, so any resolution the canvas or font asks this device for comes
    // out as 96 dpi.
    Integer GetDeviceCaps(Integer) override { return 96; }
};

// Fixture that binds a fresh canvas to the recording device before each test.
struct TestCanvas : ::testing::Test {
    TRecordingDC dc;
    TCanvas canvas;
    void SetUp() override {
        canvas.SetHandle(&dc);
        // A clear brush makes text non-opaque by default; a test that sets a brush colour turns
        // the brush solid again, as the Brush test shows.
        canvas.Brush()->SetStyle(TBrushStyle::bsClear);
    }
};

} // namespace

// System colours are negative values (see the last check) that map to fixed RGB values; ordinary
// colours keep red in the low byte, so clRed is 0x0000FF.
TEST(Colors, systemColoursResolveThroughOneFixedTable) {
    EXPECT_EQ(ColorToRGB(clBtnFace), RGB(240, 240, 240));
    EXPECT_EQ(ColorToRGB(clWindow), RGB(255, 255, 255));
    EXPECT_EQ(ColorToRGB(clHighlight), RGB(51, 153, 255));
    EXPECT_EQ(ColorToRGB(clInfoBk), RGB(255, 255, 225));
    EXPECT_EQ(ColorToRGB(clBtnShadow), RGB(160, 160, 160));
    EXPECT_EQ(ColorToRGB(clRed), 0x0000FF);
    // Non-system values pass unchanged, the two special ones included.
    EXPECT_EQ(ColorToRGB(clNone), 0x1FFFFFFF);
    EXPECT_EQ(ColorToRGB(clDefault), 0x20000000);
    EXPECT_LT(clBtnFace, 0);
}

// Known colours convert to and from their names; any other value is written as "$" with eight hex
// digits, and an unknown name raises EConvertError.
TEST(Colors, namesRoundTripAndUnknownValuesUseHex) {
    EXPECT_EQ(ColorToString(clBtnFace), "clBtnFace");
    EXPECT_EQ(StringToColor("clInfoBk"), clInfoBk);
    EXPECT_EQ(ColorToString(0x123456), "$00123456");
    EXPECT_EQ(StringToColor("$00123456"), 0x123456);
    EXPECT_THROW(StringToColor("clNoSuchColour"), EConvertError);
}

// Setting a property to its current value, or assigning a font to itself, must not fire OnChange;
// an Assign that changes several values fires it only once.
TEST(Font, onChangeFiresOncePerRealChangeAndNeverOnSelfAssignment) {
    TFont font;
    int changes = 0;
    font.OnChange = [&](TObject*) { ++changes; };
    font.SetName(font.Name());
    font.SetStyle(font.Style());
    font.SetSize(font.Size());
    font.Assign(&font);
    EXPECT_EQ(changes, 0);

    font.SetStyle({fsBold});
    EXPECT_EQ(changes, 1);
    font.SetColor(clRed);
    EXPECT_EQ(changes, 2);

    TFont other;
    other.Assign(&font);
    font.Assign(&other); // equal values: nothing changes
    EXPECT_EQ(changes, 2);
    other.SetSize(12);
    other.SetName("Arial");
    font.Assign(&other); // two values differ: one notification
    EXPECT_EQ(changes, 3);
}

// Height is the negative pixel height at the font's resolution, rounded: 8 pt gives 8*96/72 =
// 10.67 and so -11, 10 pt gives 13.33 and so -13, and -16 gives back 16*72/96 = 12 pt.
TEST(Font, sizeAndHeightAreOneValueAtTheScreenResolution) {
    TFont font;
    EXPECT_EQ(font.PixelsPerInch(), 96);
    font.SetSize(8);
    EXPECT_EQ(font.Height(), -11);
    font.SetSize(10);
    EXPECT_EQ(font.Height(), -13);
    font.SetHeight(-16);
    EXPECT_EQ(font.Size(), 12);
    // Assigning to a font of another resolution keeps the size in points.
    TFont printerFont;
    // At 600 dpi the same 12 pt is 12*600/72 = 100 pixels, so Assign carries the size in points
    // and not the height.
    printerFont.SetPixelsPerInch(600);
    printerFont.Assign(&font);
    EXPECT_EQ(printerFont.Size(), 12);
    EXPECT_EQ(printerFont.Height(), -100);
}

TEST(Brush, aColourMakesAClearBrushSolid) {
    TBrush brush;
    brush.SetStyle(TBrushStyle::bsClear);
    brush.SetColor(clRed);
    EXPECT_EQ(brush.Style(), TBrushStyle::bsSolid);
}

// A canvas with no device handle raises EInvalidOperation even for a measurement.
TEST(Canvas, withoutDeviceContextDrawingRaises) {
    TCanvas canvas;
    EXPECT_THROW(canvas.TextWidth("x"), EInvalidOperation);
}

// "abc" is 21 wide, so after a top-left TextOut at x 10 the pen ends at 31. With right and
// baseline alignment, "ab" (14 wide) at 100,50 starts at 86, and its top is 50 minus the ascent of
// 10, which is 40.
TEST_F(TestCanvas, textOutAnchorsAtTheTopLeftUnlessAlignedOtherwise) {
    canvas.TextOut(10, 20, "abc");
    ASSERT_EQ(dc.Texts.size(), 1u);
    EXPECT_EQ(dc.Texts[0].X, 10);
    EXPECT_EQ(dc.Texts[0].Y, 20);
    EXPECT_EQ(canvas.PenPos(), TPoint(31, 20));
    canvas.SetTextAlign(TA_RIGHT | TA_BASELINE);
    canvas.TextOut(100, 50, "ab");
    EXPECT_EQ(dc.Texts[1].X, 86);
    EXPECT_EQ(dc.Texts[1].Y, 40);
}

// The yellow colour turns the fixture's clear brush solid, so the text is drawn opaque and clipped
// to the given rectangle.
TEST_F(TestCanvas, textRectFillsWithTheBrushAndClips) {
    canvas.Brush()->SetColor(clYellow);
    canvas.TextRect(TRect(0, 0, 20, 10), 2, 1, "abcdef");
    ASSERT_EQ(dc.Texts.size(), 1u);
    EXPECT_TRUE(dc.Texts[0].Clipped);
    EXPECT_EQ(dc.Texts[0].Clip, TRect(0, 0, 20, 10));
    EXPECT_TRUE(dc.Texts[0].Opaque);
}

// One DrawText scenario: the input text, rectangle and format, then each line the device should
// receive and the height DrawText should return.
struct TDrawTextCase {
    const char* Name;
    String Text;
    TRect Rect;
    Cardinal Format;
    std::vector<std::tuple<Integer, Integer, String>> Expected; // x, y, text per drawn line
    // The returned value equals the last line's bottom measured from the rectangle's top, e.g. 18
    // + 13 = 31 for the vertically centred case and 37 + 13 = 50 for the bottom case.
    Integer Height;
};

// With 7-pixel characters and 13-pixel lines: "abcd" is 28 wide and centres at (100-28)/2 = 36;
// "ab" sits right at 100-14 = 86 and bottom at 50-13 = 37. Word break in 60 keeps "one two" (49)
// and pushes "three"; a word wider than the box stays whole. "abcd..." (49) is the longest
// ellipsis form that fits in 50.
TEST_F(TestCanvas, drawTextLaysOutLinesByFormat) {
    const std::vector<TDrawTextCase> cases = {
        {"left top", "abc", {0, 0, 100, 50}, DT_LEFT, {{0, 0, "abc"}}, 13},
        {"centred", "abcd", {0, 0, 100, 50}, DT_CENTER | DT_SINGLELINE, {{36, 0, "abcd"}}, 13},
        {"right", "ab", {0, 0, 100, 50}, DT_RIGHT | DT_SINGLELINE, {{86, 0, "ab"}}, 13},
        {"vcentre", "ab", {0, 0, 100, 50}, DT_VCENTER | DT_SINGLELINE, {{0, 18, "ab"}}, 31},
        {"bottom", "ab", {0, 0, 100, 50}, DT_BOTTOM | DT_SINGLELINE, {{0, 37, "ab"}}, 50},
        {"line breaks",
         "ab\r\ncd\ne",
         {0, 0, 100, 50},
         DT_LEFT,
         {{0, 0, "ab"}, {0, 13, "cd"}, {0, 26, "e"}},
         39},
        {"single line drops breaks", "ab\ncd", {0, 0, 100, 50}, DT_SINGLELINE, {{0, 0, "abcd"}}, 13},
        {"word break",
         "one two three",
         {0, 0, 60, 50},
         DT_WORDBREAK,
         {{0, 0, "one two"}, {0, 13, "three"}},
         26},
        {"long word stays whole",
         "abcdefghijkl xy",
         {0, 0, 50, 50},
         DT_WORDBREAK,
         {{0, 0, "abcdefghijkl"}, {0, 13, "xy"}},
         26},
        {"prefix", "&File", {0, 0, 100, 50}, DT_SINGLELINE, {{0, 0, "File"}}, 13},
        {"double ampersand", "a&&b", {0, 0, 100, 50}, DT_SINGLELINE, {{0, 0, "a&b"}}, 13},
        {"no prefix", "a&b", {0, 0, 100, 50}, DT_SINGLELINE | DT_NOPREFIX, {{0, 0, "a&b"}}, 13},
        {"ellipsis", "abcdefghij", {0, 0, 50, 20}, DT_SINGLELINE | DT_END_ELLIPSIS, {{0, 0, "abcd..."}}, 13},
    };
    for (const auto& c : cases) {
        dc.Texts.clear();
        TRect r = c.Rect;
        Integer h = canvas.DrawText(c.Text, r, c.Format);
        EXPECT_EQ(h, c.Height) << c.Name;
        ASSERT_EQ(dc.Texts.size(), c.Expected.size()) << c.Name;
        for (size_t i = 0; i < c.Expected.size(); ++i) {
            EXPECT_EQ(dc.Texts[i].X, std::get<0>(c.Expected[i])) << c.Name;
            EXPECT_EQ(dc.Texts[i].Y, std::get<1>(c.Expected[i])) << c.Name;
            EXPECT_EQ(dc.Texts[i].Text, std::get<2>(c.Expected[i])) << c.Name;
            // No case sets DT_NOCLIP, so every drawn line is expected to carry a clip rectangle.
            EXPECT_EQ(dc.Texts[i].Clipped, !(c.Format & DT_NOCLIP)) << c.Name;
        }
    }
}

// The "&" is dropped and the next character underlined: "x" spans 7 to 14, and the underline runs
// at y 11, one below the ascent of 10.
TEST_F(TestCanvas, drawTextUnderlinesThePrefixedCharacter) {
    TRect r(0, 0, 100, 20);
    canvas.DrawText("E&xit", r, DT_SINGLELINE);
    ASSERT_EQ(dc.Lines.size(), 1u);
    EXPECT_EQ(dc.Lines[0][0], TPoint(7, 11));
    EXPECT_EQ(dc.Lines[0][1], TPoint(14, 11));
}

// DT_CALCRECT only measures: the width becomes the widest wrapped line, "one two" at 49, so right
// becomes 5 + 49 = 54, and bottom is the top of 5 plus two lines, 31.
TEST_F(TestCanvas, drawTextCalcRectMeasuresWithoutDrawing) {
    TRect r(5, 5, 60, 5);
    EXPECT_EQ(canvas.DrawText("one two three", r, DT_WORDBREAK | DT_CALCRECT), 26);
    EXPECT_TRUE(dc.Texts.empty());
    EXPECT_EQ(r, TRect(5, 5, 5 + 49, 31));
    TRect single(0, 0, 0, 0);
    canvas.DrawText("abcdef", single, DT_SINGLELINE | DT_CALCRECT);
    EXPECT_EQ(single, TRect(0, 0, 42, 13));
}

// The text after a tab is a separate TextOut placed at the next stop: eight characters of 7 pixels
// is 56.
TEST_F(TestCanvas, drawTextExpandsTabsToStopsOfEightCharacters) {
    TRect r(0, 0, 200, 20);
    canvas.DrawText("a\tb", r, DT_SINGLELINE | DT_EXPANDTABS);
    ASSERT_EQ(dc.Texts.size(), 2u);
    EXPECT_EQ(dc.Texts[1].X, 56);
}

// Each of the 2 frame levels draws two polylines and shrinks the rectangle by one on every side,
// giving 4 lines and (2, 2, 8, 6).
TEST_F(TestCanvas, frame3DDrawsNestedFramesAndShrinksTheRectangle) {
    TRect r(0, 0, 10, 8);
    Frame3D(canvas, r, clWhite, clBlack, 2);
    EXPECT_EQ(r, TRect(2, 2, 8, 6));
    ASSERT_EQ(dc.Lines.size(), 4u);
    // Top-left polyline of the outer frame: from the bottom-left corner up and along the top.
    EXPECT_EQ(dc.Lines[0], (std::vector<TPoint>{{0, 7}, {0, 0}, {9, 0}}));
    // The bottom-right polyline runs down the right edge at x 9 and along the bottom at y 7,
    // ending at x -1, one past the left edge.
    EXPECT_EQ(dc.Lines[1], (std::vector<TPoint>{{9, 0}, {9, 7}, {-1, 7}}));
}

// Each of the two edge levels fills four one-pixel sides, 8 fills in all; the outer level's
// top-left and bottom-right fills come first, then the inner level's, and BF_ADJUST shrinks the
// rectangle by 2 on each side.
TEST_F(TestCanvas, drawEdgeUsesRaisedAndSunkenColoursAndAdjusts) {
    TRect r(0, 0, 10, 10);
    canvas.DrawEdge(r, EDGE_RAISED, BF_RECT | BF_ADJUST);
    EXPECT_EQ(r, TRect(2, 2, 8, 8));
    ASSERT_EQ(dc.Fills.size(), 8u);
    EXPECT_EQ(dc.Fills[0].second.Color, cl3DLight);
    EXPECT_EQ(dc.Fills[2].second.Color, cl3DDkShadow);
    EXPECT_EQ(dc.Fills[4].second.Color, clBtnHighlight);
    EXPECT_EQ(dc.Fills[6].second.Color, clBtnShadow);
}

// Right and bottom are exclusive, so rectangles that only touch do not intersect. Bounds takes a
// width and height, and a negative coordinate survives the LParam round trip.
TEST(Geometry, rectanglesExcludeTheirRightAndBottomEdges) {
    TRect r(0, 0, 10, 5);
    EXPECT_TRUE(PtInRect(r, TPoint(9, 4)));
    EXPECT_FALSE(PtInRect(r, TPoint(10, 4)));
    EXPECT_FALSE(PtInRect(r, TPoint(9, 5)));
    TRect d;
    EXPECT_FALSE(IntersectRect(d, TRect(0, 0, 10, 10), TRect(10, 0, 20, 10)));
    EXPECT_TRUE(IntersectRect(d, TRect(0, 0, 10, 10), TRect(5, 5, 20, 20)));
    EXPECT_EQ(d, TRect(5, 5, 10, 10));
    EXPECT_EQ(Bounds(2, 3, 4, 5), TRect(2, 3, 6, 8));
    EXPECT_EQ(LParamToPoint(PointToLParam(TPoint(-5, 300))), TPoint(-5, 300));
}
