// The pictures of the grid, its dialogs and check controls on denser screens: each has a form
// of its own for twice its size, drawn where a pixel covers two device pixels, with slanted edges
// stepping at the device's pixels; ordinary screens keep the pixel pictures exactly.

#include <QDir>
#include <QPainter>

#include "ui/PicturesSupport.h"
#include "grid/kvDialogParts.h"
#include "foundation/ui/kvComponents.h"
#include "grid/kvInternalGrid.h"
#include "platform/ui/qt/ImgList.h"
#include "platform/ui/qt/QtGraphics.h"
#include "ui/UiTestSupport.h"

namespace {

using namespace kv;
using namespace picturetest;

const char* const GridPictures[] = {
    "kvValueOpen",       "kvValueClose",     "kvTrelmValueOpen", "kvTrelmValueClose",
    "kvSortingDown",     "kvSortingUp",      "kvDimensionIcon",  "kvGroupValueOpen",
    "kvGroupValueClose", "kvTogglePivot",    "DIMACTIVE",        "DIMDRILL",
    "DIMINACTIVE",       "DIMINDRILL",       "GRIDTOOL",         "MOREICONS",
    "SUMTOOL",           "SUB_RANKBYROW",    "SUB_RANKBYCOL",    "SUB_PERCBYROW",
    "SUB_PERCBYCOL",     "SUB_COMPAREBYROW", "SUB_COMPAREBYCOL", "SUB_CUMULATROW",
    "SUB_CUMULATCOL",    "AGGREGATIONS",     "SUMMARIES",        "BTNOK",
    "BTNCANCEL",         "XPCHECK",          "XPUNCHECK",        "XPGRAY",
};

TEST(GridPictures, eachHasAFineFormOfTwiceItsSizeWithoutMagnifiedSteps) {
    std::vector<TSheetEntry> sheet;
    for (const char* name : GridPictures) {
        std::unique_ptr<TBitmap> picture = LoadBitmapResource(name);
        ASSERT_NE(picture, nullptr) << name;
        const QImage& fine = picture->FineImage();
        ASSERT_FALSE(fine.isNull()) << name;
        EXPECT_EQ(fine.size(), picture->Image().size() * 2) << name;
        EXPECT_EQ(fine.devicePixelRatio(), 2) << name;
        EXPECT_EQ(MagnifiedSteps(fine), 0) << name;
        // Where the pixel picture shows its backdrop, the fine one lets it through.
        EXPECT_LT(qAlpha(fine.pixel(0, 0)), 255) << name;
        sheet.push_back({name, KeyedOut(picture->Image()), fine});
    }
    // The measure sees what it is for: the magnified pictures of slanted shapes have such steps.
    for (const char* name : {"kvSortingDown", "SUMTOOL", "BTNOK", "MOREICONS"})
        EXPECT_GT(MagnifiedSteps(Magnified(KeyedOut(LoadBitmapResource(name)->Image()))), 0) << name;
    SaveSheet(sheet, "grid-pictures.png");
}

// The picture as loaded for the cell grid's lists, with the pixels of key see-through.
QImage Keyed(const QImage& picture, QRgb key) {
    QImage img = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == (key & 0xFFFFFF)) img.setPixel(x, y, 0);
    return img;
}

TEST(GridPictures, theCellGridsListsDrawThePixelPicturesOnOrdinaryScreensAndTheFineOnesOnDenser) {
    TInternalGrid grid(nullptr, nullptr);
    const struct {
        TCustomImageList* List;
        bool MaroonKey; // else the picture's own top-left colour
        std::vector<const char*> Names;
    } lists[] = {
        {grid.SmallImages(),
         true,
         {"kvValueOpen", "kvValueClose", "kvTrelmValueOpen", "kvTrelmValueClose", "kvSortingDown",
          "kvSortingUp", "kvDimensionIcon", "kvGroupValueOpen", "kvGroupValueClose"}},
        {grid.LargeImages(),
         false,
         {"AGGREGATIONS", "SUB_RANKBYROW", "SUB_RANKBYCOL", "SUB_PERCBYROW", "SUB_PERCBYCOL",
          "SUB_COMPAREBYROW", "SUB_COMPAREBYCOL", "SUB_CUMULATROW", "SUB_CUMULATCOL", "SUMMARIES",
          "AGGREGATIONS", "DIMACTIVE"}},
    };
    for (const auto& l : lists)
        for (Integer i = 0; i < static_cast<Integer>(l.Names.size()); ++i) {
            const char* name = l.Names[static_cast<size_t>(i)];
            std::unique_ptr<TBitmap> picture = CreateBitmap24(name);
            const QImage plain =
                Keyed(picture->Image(), l.MaroonKey ? qRgb(0x80, 0, 0) : picture->Image().pixel(0, 0));
            // Ordinary screens: the pixel picture, pixel for pixel.
            EXPECT_EQ(DifferentPixels(DrawnByList(*l.List, i, 1), plain), 0) << name;
            // Twice the density: the fine form, see-through where the pixel picture is and over its
            // backdrop where the pixel picture shows one.
            const QImage fine = DrawnByList(*l.List, i, 2);
            EXPECT_EQ(DifferentPixels(
                          fine, FineInPlaceOf(picture->FineImage(), plain, picture->TransparentColor())),
                      0)
                << name;
            EXPECT_EQ(MagnifiedSteps(fine), 0) << name;
        }
}

TEST(GridPictures, dialogPicturesDrawnInCodeAreDrawnAgainAtTwiceTheDensity) {
    std::vector<TSheetEntry> sheet;
    for (int g = 0; g <= static_cast<int>(TDialogGlyph::dgSave); ++g) {
        std::unique_ptr<TImageList> list(MakeGlyphList(nullptr, {static_cast<TDialogGlyph>(g)}));
        const QImage plain = DrawnByList(*list, 0, 1);
        const QImage fine = DrawnByList(*list, 0, 2);
        EXPECT_EQ(MagnifiedSteps(fine), 0) << g;
        sheet.push_back({"glyph " + std::to_string(g), plain, fine});
    }
    SaveSheet(sheet, "dialog-glyphs.png");
}

} // namespace
