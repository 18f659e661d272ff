// The chart's print preview: the chart on a landscape A4 page, printed where a print dialog
// chooses (its PDF output read back with the poppler tools), and the window gone afterwards.

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include "platform/chart/ChartPreview.h"
#include "platform/chart/Series.h"
#include "platform/ui/qt/Dialogs.h"
#include "platform/ui/qt/Printers.h"
#include "ui/PrintTestSupport.h"
#include "ui/UiTestSupport.h"

using namespace plat;

TEST(ChartPreview, showsTheChartOnALandscapePagePrintsItAndGoes) {
    // The print dialog chooses where the page goes: first cancelled, then to a file.
    auto saved = SetPrinter(std::make_unique<TPrinter>());
    QTemporaryDir dir;
    const QString pdf = dir.filePath("chart.pdf");
    int dialogs = 0;
    const int jobs = printtest::JobsTitled("Sales by region");
    TDialogHooksScope hooks({nullptr, nullptr, [&](TCommonDialog& d) {
                                 auto* print = dynamic_cast<TPrintDialog*>(&d);
                                 if (print == nullptr || ++dialogs == 1) return false;
                                 print->SetPrintToFile(true);
                                 print->SetFileName(pdf.toStdString());
                                 return true;
                             }});

    TChart chart(nullptr);
    chart.Title()->SetText("Sales by region");
    auto* bars = new TBarSeries(&chart);
    bars->Add(40, "North");
    bars->Add(25, "South");
    bars->Add(60, "West");
    bars->SetParentChart(&chart);

    bool shown = false;
    std::weak_ptr<void> life;
    SetChartPreviewHook([&](TChartPreviewForm& f) {
        shown = true;
        life = f.LifeToken();
        QTimer::singleShot(0, [&] {
            EXPECT_EQ(f.Owner(), nullptr);
            const TRect page = f.PageRect();
            EXPECT_NEAR(double(page.Width()) / page.Height(), 297.0 / 210, 0.01);
            const QImage shot = uitest::Grab(&f);
            shot.save(QDir::current().filePath("chart_preview.png"));
            const QPoint at(f.PageBox->Left(), f.PageBox->Top());
            EXPECT_EQ(uitest::PixelAt(shot, at.x() + page.Left + 3, at.y() + page.Top + 3), clWhite);
            EXPECT_EQ(uitest::PixelAt(shot, at.x() + 2, at.y() + 2), ColorToRGB(clGray));
            f.PrintButton->Click();
            EXPECT_FALSE(QFileInfo::exists(pdf));
            f.PrintButton->Click();
            f.CloseButton->Click();
        });
    });
    ChartPreview(nullptr, &chart);
    SetChartPreviewHook(nullptr);
    SetPrinter(std::move(saved));

    EXPECT_TRUE(shown);
    EXPECT_TRUE(life.expired());
    EXPECT_EQ(dialogs, 2);
    ASSERT_TRUE(QFileInfo::exists(pdf));
    EXPECT_EQ(printtest::JobsTitled("Sales by region"), jobs);
    EXPECT_EQ(printtest::PageCount(pdf), 1);
    EXPECT_EQ(printtest::PageSizePoints(pdf), "842 x 595");
    const std::string text = printtest::PageText(pdf, 1);
    for (const char* word : {"Sales by region", "North", "South", "West", "60"})
        EXPECT_NE(text.find(word), std::string::npos) << word << " in " << text;
    printtest::RunTool("pdftoppm",
                       {"-png", "-r", "40", "-singlefile", pdf, QDir::current().filePath("chart_printed")});
}

namespace {

// Where the pixels of pattern occur unchanged in image, dark and light alike.
bool Contains(const QImage& image, const QImage& pattern) {
    for (int y = 0; y + pattern.height() <= image.height(); ++y)
        for (int x = 0; x + pattern.width() <= image.width(); ++x) {
            bool same = true;
            for (int py = 0; py < pattern.height() && same; ++py)
                for (int px = 0; px < pattern.width() && same; ++px)
                    same = image.pixel(x + px, y + py) == pattern.pixel(px, py);
            if (same) return true;
        }
    return false;
}

// The ink of a text drawn in black on white, cut to its dark pixels.
QImage TextInk(const TFontData& font, const String& text) {
    TBitmap b;
    b.SetSize(400, 120);
    TCanvas& c = *b.Canvas();
    c.Brush()->SetColor(clWhite);
    c.FillRect(TRect(0, 0, 400, 120));
    c.Font()->SetData(font);
    c.Brush()->SetStyle(TBrushStyle::bsClear);
    c.TextOut(10, 10, text);
    const QImage image = b.Image().convertToFormat(QImage::Format_RGB32);
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255)) ink |= QRect(x, y, 1, 1);
    return image.copy(ink);
}

} // namespace

// The page is drawn in the pixels it is shown with, not drawn larger and shrunk: a value's mark
// shows exactly the glyphs a text of some size gives on the screen (shrinking drops strokes and
// turns a 6 into an 8). Run at scale 1 and, by a second ctest entry, at scale 2.
TEST(ChartPreview, marksAreDrawnInTheShownPixels) {
    TChart chart(nullptr);
    auto* bars = new TBarSeries(&chart);
    bars->Add(37659.75, "Meat");
    bars->Add(21792.75, "Sauces");
    bars->Marks()->SetVisible(true);
    bars->SetParentChart(&chart);

    bool checked = false;
    SetChartPreviewHook([&](TChartPreviewForm& f) {
        QTimer::singleShot(0, [&] {
            checked = true;
            const QImage shot = uitest::Grab(&f);
            shot.save(QDir::current().filePath(
                QString("chart_preview_marks_%1x.png").arg(shot.devicePixelRatio())));
            bool found = false;
            for (Integer h = 5; h <= 40 && !found; ++h) {
                TFontData font = chart.Font()->Data();
                font.Height = -h;
                font.Color = clBlack;
                found = Contains(shot, TextInk(font, "37,659.75"));
            }
            EXPECT_TRUE(found) << "the mark's text is not a text of any size as the screen draws it";
            f.CloseButton->Click();
        });
    });
    ChartPreview(nullptr, &chart);
    SetChartPreviewHook(nullptr);
    EXPECT_TRUE(checked);
}
