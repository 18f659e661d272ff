// How drawing meets the desktop: thin lines at any device pixel ratio, the palette's colours, the
// application font, and standard controls painted by the application's style.

#include "UiTestSupport.h"

#include <QFontInfo>
#include <QPainter>

#include <cmath>
#include <map>
#include <set>

#include "platform/ui/qt/Buttons.h"
#include "platform/ui/qt/ComCtrls.h"
#include "platform/ui/qt/ExtCtrls.h"
#include "platform/ui/qt/ImgList.h"
#include "platform/ui/qt/Menus.h"
#include "platform/ui/qt/QtCanvas.h"
#include "platform/ui/qt/QtGraphics.h"
#include "platform/ui/qt/QtStdHooks.h"
#include "platform/ui/qt/QtStyle.h"
#include "platform/ui/qt/StdCtrls.h"

using namespace plat;
using namespace uitest;

namespace {

// A canvas over an image of 60 x 40 logical pixels at a device pixel ratio.
struct TScaledCanvas {
    explicit TScaledCanvas(qreal ratio)
        : Image(qCeil(60 * ratio), qCeil(40 * ratio), QImage::Format_RGB32), Ratio(ratio) {
        Image.setDevicePixelRatio(ratio);
        Image.fill(Qt::white);
        Painter = std::make_unique<QPainter>(&Image);
        DC = std::make_unique<TQtPainterDC>(*Painter, QRegion(0, 0, 60, 40), &Image);
        Canvas.SetHandle(DC.get());
    }
    ~TScaledCanvas() { Canvas.SetHandle(nullptr); }
    void Finish() {
        Canvas.SetHandle(nullptr);
        DC.reset();
        Painter.reset();
    }
    bool Inked(int dx, int dy) const { return (Image.pixel(dx, dy) & 0xFFFFFF) != 0xFFFFFF; }
    // Device rows or columns a span of logical pixels [from, to) covers.
    int DeviceStart(int logical) const { return static_cast<int>(std::lround(logical * Ratio)); }
    QImage Image;
    qreal Ratio;
    std::unique_ptr<QPainter> Painter;
    std::unique_ptr<TQtPainterDC> DC;
    TCanvas Canvas;
};

} // namespace

class ThinLines : public ::testing::TestWithParam<qreal> {};

TEST_P(ThinLines, coverWholeLogicalPixelsWithoutGaps) {
    TScaledCanvas s(GetParam());
    TCanvas& c = s.Canvas;
    c.Pen()->SetColor(clBlack);
    c.MoveTo(5, 30); // a horizontal line, logical x 5..44 at y 30
    c.LineTo(45, 30);
    c.Brush()->SetColor(clBlack);
    c.FrameRect(TRect(5, 5, 25, 20)); // a one-pixel frame
    c.MoveTo(40, 2);                  // a vertical line, y 2..21 at x 40
    c.LineTo(40, 22);
    s.Finish();

    // Every device pixel inside the logical pixels of each stroke is inked: no dotted lines.
    auto solid = [&](int x0, int y0, int x1, int y1) {
        int gaps = 0;
        for (int dy = s.DeviceStart(y0); dy < s.DeviceStart(y1); ++dy)
            for (int dx = s.DeviceStart(x0); dx < s.DeviceStart(x1); ++dx)
                if (!s.Inked(dx, dy)) ++gaps;
        return gaps;
    };
    EXPECT_EQ(solid(5, 30, 45, 31), 0);
    EXPECT_EQ(solid(40, 2, 41, 22), 0);
    EXPECT_EQ(solid(5, 5, 25, 6), 0);   // top
    EXPECT_EQ(solid(5, 19, 25, 20), 0); // bottom
    EXPECT_EQ(solid(5, 5, 6, 20), 0);   // left
    EXPECT_EQ(solid(24, 5, 25, 20), 0); // right
    // ... and nothing beyond them: the inside of the frame and the pixel after the line stay white.
    EXPECT_EQ(solid(6, 6, 24, 19),
              (s.DeviceStart(24) - s.DeviceStart(6)) * (s.DeviceStart(19) - s.DeviceStart(6)));
    EXPECT_FALSE(s.Inked(s.DeviceStart(45), s.DeviceStart(30)));
    EXPECT_FALSE(s.Inked(s.DeviceStart(5), s.DeviceStart(31)));
}

INSTANTIATE_TEST_SUITE_P(DevicePixelRatios, ThinLines, ::testing::Values(1.0, 1.25, 1.5, 2.0));

TEST(FinePictures, areDrawnInsteadOfTheirPictureOnDenserDevices) {
    TImageList list(nullptr);
    list.SetWidth(4);
    list.SetHeight(4);
    TBitmap red;
    red.SetSize(4, 4);
    red.Canvas()->Brush()->SetColor(clRed);
    red.Canvas()->FillRect(TRect(0, 0, 4, 4));
    list.Add(&red, nullptr);
    // The fine drawing has detail the plain one cannot hold: one blue device pixel.
    QImage fine(8, 8, QImage::Format_ARGB32);
    fine.fill(Qt::green);
    fine.setPixelColor(1, 0, Qt::blue);
    list.SetFineImage(0, fine);
    for (qreal ratio : {1.0, 2.0}) {
        TScaledCanvas s(ratio);
        list.Draw(&s.Canvas, 10, 10, 0);
        s.Finish();
        const int x0 = s.DeviceStart(10), y0 = s.DeviceStart(10);
        if (ratio == 1.0) {
            EXPECT_EQ(s.Image.pixelColor(x0, y0), QColor(Qt::red));
        } else {
            EXPECT_EQ(s.Image.pixelColor(x0, y0), QColor(Qt::green));
            EXPECT_EQ(s.Image.pixelColor(x0 + 1, y0), QColor(Qt::blue));
            EXPECT_EQ(s.Image.pixelColor(x0 + 7, y0 + 7), QColor(Qt::green));
            EXPECT_EQ(s.Image.pixelColor(x0 + 8, y0 + 8), QColor(Qt::white));
        }
    }
}

// Pairs of device rows with the same pixels in both, ink among them (not white, not see-through):
// a magnified picture has them all along a slanted edge, a fine one none.
int DoubledRows(const QImage& img, int x0, int y0, int w, int h) {
    int doubled = 0;
    for (int y = y0; y + 1 < y0 + h; y += 2) {
        bool same = true, inked = false;
        for (int x = x0; x < x0 + w && same; ++x) {
            same = img.pixel(x, y) == img.pixel(x, y + 1);
            inked = inked || ((img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF && qAlpha(img.pixel(x, y)) != 0);
        }
        if (same && inked) ++doubled;
    }
    return doubled;
}

TEST(FinePictures, slantedThinLinesStepAtTheDevicePixelsAndLeaveTheEndOut) {
    for (qreal ratio : {1.0, 2.0}) {
        TScaledCanvas s(ratio);
        s.Canvas.Pen()->SetColor(clBlack);
        s.Canvas.MoveTo(10, 10); // 45 degrees down to the right, 10 pixels
        s.Canvas.LineTo(20, 20);
        s.Canvas.Polyline({TPoint(30, 10), TPoint(40, 15), TPoint(30, 20)});
        s.Finish();
        const int d = static_cast<int>(ratio);
        // Every logical pixel of the line is inked, the end point is not.
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE(s.Inked((10 + i) * d + d / 2, (10 + i) * d + d / 2)) << ratio << " " << i;
        EXPECT_FALSE(s.Inked(20 * d + d / 2, 20 * d + d / 2)) << ratio;
        EXPECT_FALSE(s.Inked(30 * d + d / 2, 20 * d + d / 2)) << ratio;
        // Nothing strays a whole pixel off the line.
        EXPECT_FALSE(s.Inked(12 * d + d / 2, 10 * d + d / 2)) << ratio;
        EXPECT_FALSE(s.Inked(10 * d + d / 2, 12 * d + d / 2)) << ratio;
        // The polyline goes on without a gap where it turns.
        EXPECT_TRUE(s.Inked(40 * d + d / 2, 15 * d + d / 2)) << ratio;
        EXPECT_TRUE(s.Inked(39 * d + d / 2, 15 * d + d / 2)) << ratio;
        if (ratio > 1) EXPECT_EQ(DoubledRows(s.Image, 10 * d, 10 * d, 10 * d, 10 * d), 0);
    }
}

TEST(FinePictures, followTheBitmapWhileItsPixelsStayAndShowItsBackdropWhenOpaque) {
    TBitmap picture;
    DrawBitmapWithFine(picture, 12, 12, clFuchsia, [](TCanvas& c) {
        c.Pen()->SetColor(clBlack);
        c.MoveTo(1, 1);
        c.LineTo(11, 11);
        c.Brush()->SetColor(clBlue);
        c.FillRect(TRect(8, 1, 11, 4));
    });
    // The plain picture is what the drawing gives on its own bitmap.
    TBitmap plain;
    plain.SetSize(12, 12);
    plain.Canvas()->Brush()->SetColor(clFuchsia);
    plain.Canvas()->FillRect(TRect(0, 0, 12, 12));
    plain.Canvas()->Pen()->SetColor(clBlack);
    plain.Canvas()->MoveTo(1, 1);
    plain.Canvas()->LineTo(11, 11);
    plain.Canvas()->Brush()->SetColor(clBlue);
    plain.Canvas()->FillRect(TRect(8, 1, 11, 4));
    EXPECT_EQ(picture.Image(), plain.Image());
    const QImage& fine = picture.FineImage();
    ASSERT_EQ(fine.size(), QSize(24, 24));
    EXPECT_EQ(fine.devicePixelRatio(), 2);
    EXPECT_EQ(qAlpha(fine.pixel(0, 0)), 0);              // see-through where nothing is drawn
    EXPECT_EQ(fine.pixelColor(17, 3), QColor(Qt::blue)); // fills keep their pixels
    EXPECT_EQ(fine.pixelColor(2, 2), QColor(Qt::black)); // the line's first pixel
    EXPECT_EQ(DoubledRows(fine, 0, 0, 8, 24), 0);

    // Drawn transparent at twice the density, the fine form shows; drawn opaque, its open parts
    // show the picture's transparent colour, as the plain picture's backdrop does.
    for (bool transparent : {true, false}) {
        picture.SetTransparent(transparent);
        TScaledCanvas s(2.0);
        s.Canvas.Draw(10, 10, &picture);
        s.Finish();
        EXPECT_EQ(s.Image.pixelColor(20 + 17, 20 + 3), QColor(Qt::blue)) << transparent;
        EXPECT_EQ(s.Image.pixelColor(20 + 2, 20 + 2), QColor(Qt::black)) << transparent;
        EXPECT_EQ(s.Image.pixelColor(20 + 0, 20 + 20), transparent ? QColor(Qt::white) : QColor(Qt::magenta))
            << transparent;
    }
    TScaledCanvas one(1.0);
    one.Canvas.Draw(10, 10, &picture);
    one.Finish();
    EXPECT_EQ(one.Image.pixelColor(10 + 0, 10 + 10), QColor(Qt::magenta));

    // Copies keep the fine form; new pixels drop it.
    TBitmap copy;
    copy.Assign(&picture);
    EXPECT_EQ(copy.FineImage(), fine);
    copy.Canvas()->Pixels(0, 0);
    EXPECT_TRUE(copy.FineImage().isNull());
    TBitmap resized;
    resized.Assign(&picture);
    resized.SetSize(13, 12);
    EXPECT_TRUE(resized.FineImage().isNull());
    TBitmap replaced;
    replaced.Assign(&picture);
    replaced.SetImage(plain.Image());
    EXPECT_TRUE(replaced.FineImage().isNull());
}

TEST(FinePictures, comeWithCompiledInPicturesIntoImageListsAndButtons) {
    QImage plainStrip(8, 4, QImage::Format_RGB32);
    plainStrip.fill(Qt::red);
    for (int y = 0; y < 4; ++y)
        plainStrip.setPixelColor(0, y, QColor(Qt::yellow)); // the see-through colour
    RegisterBitmapResource("FINETESTSTRIP", plainStrip);
    RegisterFinePicture("FineTestStrip", [](QPainter& p) {
        p.fillRect(QRectF(1, 0, 3, 4), Qt::green);
        p.fillRect(QRectF(4, 0, 4, 4), Qt::blue);
    });
    std::unique_ptr<TBitmap> loaded = LoadBitmapResource("finetEststrip");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Image().pixelColor(2, 2), QColor(Qt::red)); // the plain picture as it is
    ASSERT_EQ(loaded->FineImage().size(), QSize(16, 8));

    // A strip of two pictures: each keeps its part of the fine form, which shows the see-through
    // colour only where an unmasked picture shows it.
    TImageList masked(nullptr), opaque(nullptr);
    for (TImageList* list : {&masked, &opaque}) {
        list->SetWidth(4);
        list->SetHeight(4);
    }
    EXPECT_EQ(masked.AddMasked(loaded.get(), clDefault), 0);
    EXPECT_EQ(opaque.Add(loaded.get(), nullptr), 0);
    for (TImageList* list : {&masked, &opaque}) {
        TScaledCanvas s(2.0);
        list->Draw(&s.Canvas, 10, 10, 1);
        list->Draw(&s.Canvas, 20, 10, 0);
        list->Draw(&s.Canvas, 30, 10, 1, false);
        s.Finish();
        EXPECT_EQ(s.Image.pixelColor(20 + 0, 20 + 0), QColor(Qt::blue));
        EXPECT_EQ(s.Image.pixelColor(40 + 0, 20 + 0),
                  list == &masked ? QColor(Qt::white) : QColor(Qt::yellow));
        EXPECT_EQ(s.Image.pixelColor(40 + 3, 20 + 3), QColor(Qt::green));
        // Disabled, the fine form is greyed like the plain one.
        const QColor grey = s.Image.pixelColor(60 + 3, 20 + 3);
        EXPECT_EQ(grey.red(), grey.green());
        EXPECT_EQ(grey.green(), grey.blue());
        EXPECT_NE(grey, QColor(Qt::white));
    }

    // A button glyph of one picture: its fine form at twice the density, engraved when disabled.
    TButtonGlyph glyph;
    glyph.SetGlyph(loaded.get());
    glyph.SetNumGlyphs(1);
    for (TButtonState state : {TButtonState::bsUp, TButtonState::bsDisabled}) {
        TScaledCanvas s(2.0);
        glyph.Draw(s.Canvas, TRect(0, 0, 20, 20), TPoint(0, 0), String(), TButtonLayout::blGlyphLeft, -1, 4,
                   state, true, false);
        s.Finish();
        std::map<QRgb, int> count;
        for (int y = 0; y < s.Image.height(); ++y)
            for (int x = 0; x < s.Image.width(); ++x)
                ++count[s.Image.pixel(x, y) & 0xFFFFFF];
        const QRgb shadow = ToQColor(ColorToRGB(clBtnShadow)).rgb() & 0xFFFFFF;
        if (state == TButtonState::bsUp) {
            EXPECT_EQ(count[0x00FF00], 3 * 4 * 4) << "three pixels by four, each four fine pixels";
            EXPECT_EQ(count[0x0000FF], 4 * 4 * 4);
            EXPECT_EQ(count[shadow], 0);
        } else {
            EXPECT_EQ(count[0x00FF00], 0);
            EXPECT_EQ(count[shadow], 7 * 4 * 4);
        }
        EXPECT_EQ(count[0xFFFF00], 0) << "the see-through colour never shows";
    }
}

// ---------------------------------------------------------------- Palette, fonts, layout
namespace {

// Sets the application palette (or font) for one test and puts the old one back.
struct TPaletteScope {
    explicit TPaletteScope(const QPalette& p) : Old(QApplication::palette()) { QApplication::setPalette(p); }
    ~TPaletteScope() {
        QApplication::setPalette(Old);
        QApplication::processEvents();
    }
    QPalette Old;
};

struct TFontScope {
    explicit TFontScope(const QFont& f) : Old(QApplication::font()) { QApplication::setFont(f); }
    ~TFontScope() {
        QApplication::setFont(Old);
        QApplication::processEvents();
    }
    QFont Old;
};

QPalette DarkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(45, 45, 48));
    p.setColor(QPalette::WindowText, QColor(230, 230, 230));
    p.setColor(QPalette::Base, QColor(30, 30, 30));
    p.setColor(QPalette::Text, QColor(230, 230, 230));
    p.setColor(QPalette::Button, QColor(60, 60, 64));
    p.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    p.setColor(QPalette::Highlight, QColor(200, 90, 20));
    p.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    return p;
}

bool Dark(TColor c) {
    return GetRValue(c) < 110 && GetGValue(c) < 110 && GetBValue(c) < 110;
}

// Counts the colour-change notices it hears.
class TNoticeBox : public uitest::TPaintBox {
public:
    explicit TNoticeBox(TComponent* owner) : uitest::TPaintBox(owner) {
        SetMessageHandler(CM_SYSCOLORCHANGE, [this](TMessage&) { ++Notices; });
    }
    int Notices = 0;
};

TMenuItem* AddMenuItem(TMenuItem* parent, const String& caption) {
    auto* item = new TMenuItem(parent->Owner());
    item->SetCaption(caption);
    parent->Add(item);
    return item;
}

} // namespace

using DesktopLook = FormFixture;

TEST_F(DesktopLook, aDarkPaletteReachesSystemColoursAndControlsAndRepaints) {
    auto* button = new TButton(form);
    button->SetParent(form);
    button->SetBounds(10, 10, 90, 30);
    auto* list = new TListBox(form);
    list->SetParent(form);
    list->SetBounds(10, 50, 150, 100);
    list->Items()->Add("first");
    list->Items()->Add("second");
    list->SetItemIndex(0);
    auto* box = new TNoticeBox(form);
    box->SetParent(form);
    box->SetBoundsRect(TRect(200, 10, 260, 60));
    int paints = 0;
    box->OnPaintCanvas = [&](TCanvas& c) {
        ++paints;
        c.Brush()->SetColor(clWindow);
        c.FillRect(TRect(0, 0, 60, 50));
    };
    ShowForm();
    const int before = paints;
    {
        TPaletteScope dark(DarkPalette());
        QApplication::processEvents();
        QTest::qWait(20);
        EXPECT_EQ(ColorToRGB(clBtnFace), RGB(60, 60, 64));
        EXPECT_EQ(ColorToRGB(clWindow), RGB(30, 30, 30));
        EXPECT_EQ(ColorToRGB(clHighlight), RGB(200, 90, 20));
        EXPECT_GE(box->Notices, 1);
        EXPECT_GT(paints, before); // nobody asked for a repaint but the palette change
        EXPECT_EQ(PixelAt(Grab(box), 30, 25), RGB(30, 30, 30));
        const QImage face = Grab(button);
        EXPECT_TRUE(Dark(PixelAt(face, 10, 15))) << std::hex << PixelAt(face, 10, 15);
        const QImage rows = Grab(list);
        // The selected first row in the highlight, the empty part below the rows in the window colour.
        EXPECT_EQ(PixelAt(rows, 100, 8), RGB(200, 90, 20));
        EXPECT_EQ(PixelAt(rows, 100, 90), RGB(30, 30, 30));
    }
    EXPECT_NE(ColorToRGB(clWindow), RGB(30, 30, 30));
    EXPECT_FALSE(Dark(PixelAt(Grab(button), 10, 15)));
}

TEST_F(DesktopLook, formsTakeTheApplicationFontAndDropDownsTheirControlsFont) {
    const QFont app = QApplication::font();
    const QFont formFont = ToQFont(form->Font()->Data());
    EXPECT_EQ(formFont.family(), app.family());
    EXPECT_EQ(QFontInfo(formFont).pixelSize(), QFontInfo(app).pixelSize());
    // A font given by name and size stays as given.
    auto* combo = new TComboBox(form);
    combo->SetParent(form);
    combo->Font()->SetName("Liberation Serif");
    combo->Font()->SetHeight(-17);
    combo->Items()->Add("one");
    const auto list = BuildComboList(combo, *combo->Items(), 0, 100);
    EXPECT_EQ(list->font().family(), QStringLiteral("Liberation Serif"));
    EXPECT_EQ(QFontInfo(list->font()).pixelSize(), 17);
    // A pop-up menu owned by the form is in the form's font.
    auto* popup = new TPopupMenu(form);
    AddMenuItem(popup->Items(), "Cut");
    std::map<QAction*, TMenuItem*> map;
    EXPECT_EQ(BuildPopupMenu(popup->Items(), nullptr, map)->font().family(), formFont.family());
    // When the desktop's font changes, the default font follows.
    TFontScope bigger(QFont(QStringLiteral("Liberation Mono"), 14));
    QApplication::processEvents();
    EXPECT_EQ(ToQFont(form->Font()->Data()).family(), QStringLiteral("Liberation Mono"));
}

// The edit of an editable combo box lies in the field the style draws, so that the line parting
// the field from the button shows whole; a list-only combo's button is the style's too.
TEST_F(DesktopLook, anEditableComboKeepsItsEditInsideTheStylesField) {
    auto* combo = new TComboBox(form);
    combo->SetParent(form);
    combo->SetBoundsRect(TRect(10, 10, 170, 31));
    ShowForm();
    TRect field, button;
    ASSERT_TRUE(detail::StyleComboBoxParts(combo->ClientRect(), field, button));
    ASSERT_NE(combo->EditControl(), nullptr);
    EXPECT_EQ(combo->EditControl()->BoundsRect(), field);
    EXPECT_LE(field.Right, button.Left);
    combo->SetBoundsRect(TRect(10, 10, 230, 40));
    ASSERT_TRUE(detail::StyleComboBoxParts(combo->ClientRect(), field, button));
    EXPECT_EQ(combo->EditControl()->BoundsRect(), field);
    // Between the field and the button every row of the parting column is the style's, not the
    // edit's window colour.
    const QImage shot = Grab(combo);
    const qreal d = shot.devicePixelRatio();
    const int x = static_cast<int>(button.Left * d) - 1;
    int white = 0;
    for (int y = static_cast<int>((button.Top + 2) * d); y < static_cast<int>((button.Bottom - 2) * d); ++y)
        white += (shot.pixel(x + 1, y) & 0xFFFFFF) == (ToQColor(ColorToRGB(clWindow)).rgb() & 0xFFFFFF) &&
                 (shot.pixel(x, y) & 0xFFFFFF) == (ToQColor(ColorToRGB(clWindow)).rgb() & 0xFFFFFF);
    EXPECT_EQ(white, 0);
}

TEST_F(DesktopLook, theMenuBarStaysAboveToolBarsCreatedAfterItAndButtonsKeepTheirOrder) {
    auto* menu = new TMainMenu(form);
    AddMenuItem(menu->Items(), "&File");
    form->SetMenu(menu);
    auto* bar = new TToolBar(form);
    bar->SetParent(form);
    auto* client = new TPanel(form);
    client->SetParent(form);
    client->SetAlign(alClient);
    std::vector<TToolButton*> made;
    for (int i = 0; i < 5; ++i) {
        auto* b = new TToolButton(form);
        if (i == 3) b->SetStyle(TToolButtonStyle::tbsSeparator);
        b->SetParent(bar);
        made.push_back(b);
    }
    ShowForm();
    ASSERT_NE(menu->Bar(), nullptr);
    EXPECT_EQ(menu->Bar()->Top(), 0);
    EXPECT_EQ(menu->Bar()->Width(), form->ClientWidth());
    EXPECT_EQ(bar->Top(), menu->Bar()->Height());
    EXPECT_EQ(client->Top(), bar->Top() + bar->Height());
    // Buttons added at run time line up in the order they were added.
    for (size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(bar->Buttons(static_cast<Integer>(i)), made[i]);
        if (i > 0) {
            EXPECT_GT(made[i]->Left(), made[i - 1]->Left()) << i;
        }
    }
    // Taking the menu away gives its room back.
    form->SetMenu(nullptr);
    EXPECT_EQ(bar->Top(), 0);
}

// In a window too narrow for its menus the bar wraps them into more lines, as the desktop's bars
// do: every item stays whole inside the bar, the client controls move down below it, and a wider
// window takes the lines back.
TEST_F(DesktopLook, theMenuBarWrapsItsItemsInANarrowWindow) {
    auto* menu = new TMainMenu(form);
    for (const char* caption :
         {"Working with Cube", "Working with Grid", "Grid explorer", "Settings...", "Export", "About..."})
        AddMenuItem(menu->Items(), caption);
    form->SetMenu(menu);
    auto* client = new TPanel(form);
    client->SetParent(form);
    client->SetAlign(alClient);
    ShowForm();
    TMenuBar* bar = menu->Bar();
    const Integer line = bar->LineHeight();
    auto lines = [&] {
        std::set<Integer> tops;
        for (Integer i = 0; i < menu->Items()->Count(); ++i) {
            if (!menu->Items()->Items(i)->Visible()) continue;
            const TRect r = bar->ItemRect(menu->Items()->Items(i));
            EXPECT_GE(r.Left, 0) << i;
            EXPECT_LE(r.Right, bar->Width()) << i;
            EXPECT_LE(r.Bottom, bar->Height()) << i;
            EXPECT_EQ(bar->ItemAt(r.Left + r.Width() / 2, r.Top + r.Height() / 2), menu->Items()->Items(i))
                << i;
            tops.insert(r.Top);
        }
        EXPECT_EQ(bar->Height(), static_cast<Integer>(tops.size()) * line);
        EXPECT_EQ(client->Top(), bar->Height());
        return static_cast<int>(tops.size());
    };
    form->SetWidth(1000);
    EXPECT_EQ(lines(), 1);
    form->SetWidth(300);
    EXPECT_GE(lines(), 2);
    form->SetWidth(1000);
    EXPECT_EQ(lines(), 1);
    // Hidden items give their room back.
    form->SetWidth(400);
    const int narrow = lines();
    menu->Items()->Items(0)->SetVisible(false);
    menu->Items()->Items(1)->SetVisible(false);
    EXPECT_LT(lines(), narrow);
}

// A row that wraps puts the later buttons at the left of the next row; laid out again (as every
// resize of the window does), they must stay after the first row's, not come between them.
TEST_F(DesktopLook, aToolBarKeepsItsOrderWhenItsRowWrapsAndWhenAButtonIsMovedByHand) {
    auto* bar = new TToolBar(form);
    bar->SetParent(form);
    bar->SetAlign(alNone);
    bar->SetBounds(0, 0, 130, 70);
    bar->SetButtonWidth(31);
    std::vector<TToolButton*> made;
    for (int i = 0; i < 6; ++i) {
        auto* b = new TToolButton(form);
        if (i == 2) b->SetStyle(TToolButtonStyle::tbsSeparator);
        if (i == 1) b->SetStyle(TToolButtonStyle::tbsDropDown);
        b->SetParent(bar);
        made.push_back(b);
    }
    ShowForm();
    EXPECT_EQ(made[2]->Width(), 8);
    auto rowMajor = [&](const std::vector<TToolButton*>& order) {
        for (size_t i = 0; i < order.size(); ++i) {
            EXPECT_EQ(bar->Buttons(static_cast<Integer>(i)), order[i]) << i;
            if (i == 0) continue;
            const TToolButton *a = order[i - 1], *b = order[i];
            EXPECT_TRUE(b->Top() > a->Top() || (b->Top() == a->Top() && b->Left() > a->Left())) << i;
        }
    };
    ASSERT_GT(made.back()->Top(), made.front()->Top()); // it wraps
    for (Integer width : {100, 160, 130}) {
        bar->SetWidth(width);
        bar->Realign();
        rowMajor(made);
    }
    // A button put at the start of the first row by hand goes first there.
    made[4]->SetBounds(0, 0, made[4]->Width(), made[4]->Height());
    rowMajor({made[4], made[0], made[1], made[2], made[3], made[5]});
    EXPECT_EQ(made[4]->Left(), 0);

    // Other controls share the order: a box first, then buttons placed after it.
    auto* second = new TToolBar(form);
    second->SetParent(form);
    second->SetAlign(alNone);
    second->SetBounds(0, 80, 300, 30);
    auto* box = new TComboBox(form);
    box->SetParent(second);
    box->SetWidth(150);
    auto* b1 = new TToolButton(form);
    b1->SetParent(second);
    b1->SetLeft(151);
    auto* b2 = new TToolButton(form);
    b2->SetParent(second);
    second->Realign();
    EXPECT_EQ(box->Left(), 0);
    EXPECT_EQ(b1->Left(), 150);
    EXPECT_EQ(b2->Left(), 150 + b1->Width());
}
