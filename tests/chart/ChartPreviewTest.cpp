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
