// Bitmaps, pictures, image lists and compiled-in resources.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCursor>

#include "platform/ui/qt/ImgList.h"
#include "platform/ui/qt/QtBackend.h"
#include "platform/ui/qt/QtGraphics.h"

using namespace plat;

namespace {

// Makes a w x h bitmap painted wholly in color by filling the full rectangle with the canvas
// brush; the tests then set single pixels on it so that places can be told apart after drawing or
// loading.
std::unique_ptr<TBitmap> Filled(Integer w, Integer h, TColor color) {
    auto b = std::make_unique<TBitmap>();
    b->SetSize(w, h);
    b->Canvas()->Brush()->SetColor(color);
    b->Canvas()->FillRect(TRect(0, 0, w, h));
    return b;
}

// Joins the temporary folder and name, adding the path delimiter only when the folder lacks one.
String TempPath(const char* name) {
    return IncludeTrailingPathDelimiter(GetTempDir()) + name;
}

} // namespace

// 7 x 5 with a red bottom-right corner: at 24 bits a row of 7 pixels is 21 bytes, padded to 24 in
// a BMP, so the odd width puts the padding in play. A BMP's two headers take 14 + 40 = 54 bytes,
// and byte 28 is the low byte of the bits-per-pixel field.
TEST(Bitmap, savesAsA24BitBmpAndLoadsBack) {
    auto b = Filled(7, 5, clTeal);
    b->Canvas()->SetPixels(6, 4, clRed);
    TMemoryStream s;
    b->SaveToStream(s);
    const auto* bytes = static_cast<const Byte*>(s.Memory());
    ASSERT_GT(s.Size(), 54);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(bytes[28], 24); // bits per pixel
    TBitmap loaded;
    // The stream was left at its end by the save, so it is rewound before loading.
    s.SetPosition(0);
    loaded.LoadFromStream(s);
    EXPECT_EQ(loaded.Width(), 7);
    EXPECT_EQ(loaded.Height(), 5);
    EXPECT_EQ(loaded.Canvas()->Pixels(6, 4), clRed);
    EXPECT_EQ(loaded.Canvas()->Pixels(0, 0), clTeal);
}

// The ten bytes start with the BM signature but are shorter than any bitmap header; the failed
// load must keep the 3 x 3 red contents.
TEST(Bitmap, aDamagedStreamRaisesAndLeavesTheBitmapAsItWas) {
    auto b = Filled(3, 3, clRed);
    TMemoryStream s;
    s.WriteBuffer("BM\x10\x00garbage", 10);
    s.SetPosition(0);
    EXPECT_THROW(b->LoadFromStream(s), EInvalidGraphic);
    EXPECT_EQ(b->Width(), 3);
    EXPECT_EQ(b->Canvas()->Pixels(1, 1), clRed);
}

// The transparent colour is taken from pixel (0, 0), fuchsia here. The target is not cleared
// between the two draws, so after the colour is fixed to blue only (0, 0) shows the change:
// fuchsia is now drawn there.
TEST(Bitmap, transparentPixelsAreThoseOfTheTopLeftColourUnlessFixed) {
    auto b = Filled(4, 4, clFuchsia);
    b->Canvas()->SetPixels(1, 1, clBlue);
    b->SetTransparent(true);
    EXPECT_EQ(b->TransparentColor(), clFuchsia);
    auto target = Filled(4, 4, clWhite);
    target->Canvas()->Draw(0, 0, b.get());
    EXPECT_EQ(target->Canvas()->Pixels(0, 0), clWhite);
    EXPECT_EQ(target->Canvas()->Pixels(1, 1), clBlue);
    b->SetTransparentColor(clBlue);
    target->Canvas()->Draw(0, 0, b.get());
    EXPECT_EQ(target->Canvas()->Pixels(0, 0), clFuchsia);
}

// The right and bottom edges of a TRect are outside it: the 2 x 2 bitmap covers pixels 2 to 7, and
// 8 stays white.
TEST(Bitmap, stretchDrawScalesIntoTheRectangle) {
    auto b = Filled(2, 2, clRed);
    auto target = Filled(10, 10, clWhite);
    target->Canvas()->StretchDraw(TRect(2, 2, 8, 8), b.get());
    EXPECT_EQ(target->Canvas()->Pixels(2, 2), clRed);
    EXPECT_EQ(target->Canvas()->Pixels(7, 7), clRed);
    EXPECT_EQ(target->Canvas()->Pixels(8, 8), clWhite);
}

// Each graphic is written to a stream without a name, so TPicture must pick the class from the
// bytes. JPEG loses colour, so only class and size are checked.
TEST(Picture, loadsBmpPngAndJpegByTheirContent) {
    auto b = Filled(8, 6, clGreen);
    TPngImage png;
    png.SetImage(b->Image());
    TJPEGImage jpeg;
    jpeg.SetImage(b->Image());
    struct TCase {
        const TGraphic* Graphic;
        const char* Class;
    } cases[] = {{b.get(), "TBitmap"}, {&png, "TPngImage"}, {&jpeg, "TJPEGImage"}};
    for (const auto& c : cases) {
        TMemoryStream s;
        c.Graphic->SaveToStream(s);
        s.SetPosition(0);
        TPicture p;
        p.LoadFromStream(s);
        ASSERT_NE(p.Graphic(), nullptr);
        EXPECT_EQ(p.Graphic()->ClassName(), c.Class);
        EXPECT_EQ(p.Width(), 8);
        EXPECT_EQ(p.Height(), 6);
        // Any kind converts to a bitmap.
        EXPECT_EQ(p.Bitmap()->Width(), 8);
    }
}

// The second file holds only text, so loading it throws, and q keeps the 3 x 2 picture it had.
TEST(Picture, savesSafelyThroughAFileAndRefusesUnknownFiles) {
    auto b = Filled(3, 2, clNavy);
    TPicture p;
    p.SetGraphic(b.get());
    const String path = TempPath("kv_picture_test.bmp");
    p.SaveToFile(path);
    TPicture q;
    q.LoadFromFile(path);
    EXPECT_EQ(q.Bitmap()->Canvas()->Pixels(2, 1), clNavy);
    DeleteFile(path);
    const String junk = TempPath("kv_picture_test.xyz");
    {
        // The block closes the stream, so the file is written out before it is loaded.
        TFileStream f(junk, fmCreate);
        f.WriteBuffer("not a picture", 13);
    }
    EXPECT_THROW(q.LoadFromFile(junk), EInvalidGraphic);
    EXPECT_EQ(q.Width(), 3);
    DeleteFile(junk);
}

// An 8 x 4 strip with a 4 x 4 list gives two pictures, x 0-3 and x 4-7; AddMasked returns the
// index of the first. Lime at (6, 2) lands at (2, 2) of picture 1. The target is not cleared
// between draws, so (1, 1) stays white until picture 0 puts its blue there.
TEST(ImageList, addMaskedSplitsAStripAndMakesTheMaskColourSeeThrough) {
    TImageList list(nullptr);
    list.SetWidth(4);
    list.SetHeight(4);
    auto strip = Filled(8, 4, clMaroon);
    strip->Canvas()->SetPixels(1, 1, clBlue);
    strip->Canvas()->SetPixels(6, 2, clLime);
    EXPECT_EQ(list.AddMasked(strip.get(), clMaroon), 0);
    EXPECT_EQ(list.Count(), 2);
    auto target = Filled(4, 4, clWhite);
    list.Draw(target->Canvas(), 0, 0, 1);
    EXPECT_EQ(target->Canvas()->Pixels(2, 2), clLime);
    EXPECT_EQ(target->Canvas()->Pixels(1, 1), clWhite);
    list.Draw(target->Canvas(), 0, 0, 0);
    EXPECT_EQ(target->Canvas()->Pixels(1, 1), clBlue);
    EXPECT_EQ(target->Canvas()->Pixels(0, 0), clWhite);
}

// The mask's white pixel (0, 0) lets the green show; its black pixels let the red through. With
// one picture, index 5 is out of range.
TEST(ImageList, aMonochromeMaskMakesItsWhitePixelsSeeThrough) {
    TImageList list(nullptr);
    list.SetWidth(2);
    list.SetHeight(2);
    auto image = Filled(2, 2, clRed);
    auto mask = Filled(2, 2, clBlack);
    mask->Canvas()->SetPixels(0, 0, clWhite);
    EXPECT_EQ(list.Add(image.get(), mask.get()), 0);
    auto target = Filled(2, 2, clGreen);
    list.Draw(target->Canvas(), 0, 0, 0);
    EXPECT_EQ(target->Canvas()->Pixels(0, 0), clGreen);
    EXPECT_EQ(target->Canvas()->Pixels(1, 1), clRed);
    EXPECT_THROW(list.Delete(5), EInvalidOperation);
}

// The picture is saved before green is registered under the same name, so that it can be put back
// for the rest of the run.
TEST(Resources, bitmapsAndCursorsCompiledInAreFoundByName) {
    std::unique_ptr<TBitmap> glyph = LoadBitmapResource("testglyph");
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->Width(), 4);
    EXPECT_EQ(glyph->Canvas()->Pixels(0, 0), clRed);
    // A picture is decoded once; what is drawn on one loaded copy stays out of the next, and a
    // picture registered under the name afterwards is the one found.
    glyph->Canvas()->SetPixels(0, 0, clBlue);
    EXPECT_EQ(LoadBitmapResource("testglyph")->Canvas()->Pixels(0, 0), clRed);
    const QImage compiledIn = LoadBitmapResource("testglyph")->Image();
    QImage green(2, 2, QImage::Format_RGB32);
    green.fill(qRgb(0, 255, 0));
    RegisterBitmapResource("testglyph", green);
    EXPECT_EQ(LoadBitmapResource("testglyph")->Canvas()->Pixels(0, 0), clLime);
    RegisterBitmapResource("testglyph", compiledIn);
    EXPECT_EQ(LoadBitmapResource("NOSUCHPICTURE"), nullptr);
    TBitmap b;
    EXPECT_THROW(b.LoadFromResourceName("NOSUCHPICTURE"), EResNotFound);

    // Cursor ids are chosen by the caller; the one loaded under 5 has its hot spot at (1, 2), and
    // an unknown name gives false.
    ASSERT_TRUE(LoadCursorResource("testcursor", 5));
    EXPECT_EQ(CursorFor(5).hotSpot(), QPoint(1, 2));
    EXPECT_FALSE(LoadCursorResource("nosuchcursor", 6));
}
