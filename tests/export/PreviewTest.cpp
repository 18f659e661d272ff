// The print preview: the sheet's place and scale, the picture of the grid, the zones of the
// margin lines, dragging them into the exporter's page, and printing from the preview.

#include <QDir>
#include <QPainter>

#include "ExportFixture.h"
#include "export/kvPreview.h"
#include "platform/ui/qt/Dialogs.h"
#include "ui/PrintTestSupport.h"

namespace {

using namespace exporttest;

// The sheet with its mouse steps reachable, as the window system would call them.
class TPageProbe : public TPreviewPage {
public:
    using TPreviewPage::TPreviewPage;
    void Down(Integer x, Integer y) { MouseDown(TMouseButton::mbLeft, {}, x, y); }
    void Move(Integer x, Integer y) { MouseMove({}, x, y); }
    void Up(Integer x, Integer y) { MouseUp(TMouseButton::mbLeft, {}, x, y); }
};

struct PreviewFixture : ExportGridFixture {
    TQuarlexGridExport* exporter = nullptr;
    TPageProbe* page = nullptr;
    void SetUp() override {
        ExportGridFixture::SetUp();
        MakeGrid(StandardFacts(), {"region", "product"}, {"year"});
        exporter = new TQuarlexGridExport(form);
        exporter->SetGrid(grid);
        exporter->Page()->SetWidth(210);
        exporter->Page()->SetHeight(297);
        TkvPageMargins* m = exporter->Page()->Margins();
        m->SetLeft(20);
        m->SetTop(30);
        m->SetRight(10);
        m->SetBottom(25);
        page = new TPageProbe(form);
        page->SetExporter(exporter);
        page->SetParent(form);
        page->SetBounds(0, 0, 500, 400);
    }
};

TEST_F(PreviewFixture, TheSheetIsCentredAtNinetyPercentOfTheLimitingSide) {
    struct TCase {
        Integer w, h;
        TRect paper;
    };
    // 210 x 297 mm: 0.9 x min(h / 297, w / 210) pixels a millimetre; halves round to even.
    const TCase cases[] = {
        {500, 400, TRect(122, 20, 377, 380)}, // height limits: 1.2121 px/mm, 255 x 360
        {300, 800, TRect(15, 209, 285, 591)}, // width limits: 1.2857 px/mm, 270 x 382
        {0, 0, TRect(0, 0, 0, 0)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.w);
        page->SetBounds(0, 0, c.w, c.h);
        EXPECT_EQ(page->PaperRect, c.paper);
        if (c.w > 0) EXPECT_DOUBLE_EQ(page->Scale, 0.9 * std::min(c.h / 297.0, c.w / 210.0));
    }
    page->SetBounds(0, 0, 500, 400);
    const Double s = page->Scale;
    EXPECT_EQ(page->MarginLeft, 122 + Integer(std::nearbyint(20 * s)));
    EXPECT_EQ(page->MarginTop, 20 + Integer(std::nearbyint(30 * s)));
    EXPECT_EQ(page->MarginRight, 377 - Integer(std::nearbyint(10 * s)));
    EXPECT_EQ(page->MarginBottom, 380 - Integer(std::nearbyint(25 * s)));
    // Landscape exchanges the sides.
    exporter->Page()->SetOrientation(TPrinterOrientation::poLandscape);
    page->UpdatePage();
    EXPECT_GT(page->PaperRect.Width(), page->PaperRect.Height());
}

// The sheet shows the page header as printed: its text in its place at the paper's top, with
// the grid below it, also where the top margin is smaller than the header.
TEST_F(PreviewFixture, TheSheetShowsThePageHeaderAboveTheGrid) {
    for (int i = 0; i < 4; ++i)
        exporter->Page()->Margins()->SetMargins(i, 0);
    TkvColontitle* header = exporter->Page()->Header();
    header->Font()->SetName("Arial");
    header->Font()->SetSize(12);
    header->SetMargin(5);
    header->Text()->SetText("Quarterly sales");
    page->UpdatePage();
    // The picture at 4 pixels a millimetre: rows with ink from the top.
    constexpr int k = 4;
    TBitmap sheet;
    sheet.SetSize(210 * k, 297 * k);
    sheet.Canvas()->Brush()->SetColor(clWhite);
    sheet.Canvas()->FillRect(TRect(0, 0, sheet.Width(), sheet.Height()));
    sheet.Canvas()->StretchDraw(TRect(0, 0, sheet.Width(), sheet.Height()), page->Picture());
    const QImage img = sheet.Image().convertToFormat(QImage::Format_RGB32);
    auto inked = [&](int y) {
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128) return true;
        return false;
    };
    int first = 0;
    while (first < img.height() && !inked(first))
        ++first;
    // The header's text starts below its margin; a blank row parts it from the grid.
    EXPECT_GE(first, 5 * k);
    EXPECT_LT(first, 5 * k + 12);
    int blank = first;
    while (blank < img.height() && inked(blank))
        ++blank;
    EXPECT_LT(blank - first, 12 * k / 2) << "the header's text runs into the grid";
    int next = blank;
    while (next < img.height() && !inked(next))
        ++next;
    EXPECT_LT(next, img.height() / 2) << "no grid below the header";
}

TEST_F(PreviewFixture, AnInactiveCubeShowsAnEmptySheetAndAnUnsizedPageGetsAPaper) {
    EXPECT_FALSE(page->Picture()->Empty());
    EXPECT_FALSE(page->Picture()->Enhanced());
    EXPECT_TRUE(page->PictureCurrent());
    cube->SetActive(false);
    Application()->ProcessMessages();
    page->UpdatePage();
    EXPECT_TRUE(page->Picture()->Empty());

    // No page size: the printer's paper, never a division by zero; the picture is drawn on it.
    cube->SetActive(true);
    Application()->ProcessMessages();
    exporter->Page()->SetWidth(0);
    exporter->Page()->SetHeight(0);
    page->UpdatePage();
    ASSERT_GT(page->Scale, 0);
    const Double aspect = Double(page->PaperRect.Height()) / page->PaperRect.Width();
    const Double pictureAspect = Double(page->Picture()->Height()) / page->Picture()->Width();
    EXPECT_NEAR(aspect, pictureAspect, 0.02);
    EXPECT_GT(aspect, 1.2); // a portrait paper
}

TEST_F(PreviewFixture, TheZoneUnderTheMouseFollowsThePriorityOfTheLines) {
    page->MarginLeft = 100;
    page->MarginRight = 300;
    page->MarginTop = 50;
    page->MarginBottom = 350;
    page->HeaderLine = 52; // close to the top margin: the margin wins
    page->FooterLine = 330;
    using Z = TkvPreviewCursor;
    struct TCase {
        Integer x, y;
        Z zone;
    };
    const TCase cases[] = {
        {102, 48, Z::kvPreviewLeftTop},  {96, 354, Z::kvPreviewLeftBottom},
        {304, 50, Z::kvPreviewRightTop}, {300, 346, Z::kvPreviewRightBottom},
        {104, 200, Z::kvPreviewLeft},    {296, 200, Z::kvPreviewRight},
        {200, 54, Z::kvPreviewTop},      {200, 350, Z::kvPreviewBottom},
        {200, 56, Z::kvPreviewHeader},   {200, 326, Z::kvPreviewFooter},
        {200, 200, Z::kvPreviewNone},    {105, 200, Z::kvPreviewNone},
        {100, 330, Z::kvPreviewLeft}, // a margin line beats the footer line it crosses
    };
    for (const TCase& c : cases)
        EXPECT_EQ(page->WhereIsCursor(c.x, c.y), c.zone) << c.x << "," << c.y;
    // A hidden colontitle has no line to grab.
    page->HeaderLine = 0;
    EXPECT_EQ(page->WhereIsCursor(200, 2), Z::kvPreviewNone);
    EXPECT_EQ(page->WhereIsCursor(200, 56), Z::kvPreviewNone);
}

TEST_F(PreviewFixture, DraggingALineStaysWithinItsLimitsAndWritesTheRoundedMargins) {
    const TRect paper = page->PaperRect;
    const Integer right = page->MarginRight;
    // The left line dragged past the right one stops short of it.
    page->Down(page->MarginLeft, 200);
    EXPECT_EQ(page->Dragging(), TkvPreviewCursor::kvPreviewLeft);
    page->Move(right - 1, 200);
    EXPECT_EQ(page->MarginLeft, right - 1);
    page->Move(right + 20, 200);
    EXPECT_EQ(page->MarginLeft, right - 1);
    page->Move(paper.Left - 5, 200);
    EXPECT_EQ(page->MarginLeft, right - 1);
    page->Move(paper.Left + 40, 200);
    page->Up(paper.Left + 40, 200);
    EXPECT_EQ(page->Dragging(), TkvPreviewCursor::kvPreviewNone);
    const Double s = page->Scale;
    EXPECT_EQ(exporter->Page()->Margins()->Left(), Integer(std::nearbyint(40 / s)));
    EXPECT_EQ(exporter->Page()->Margins()->Top(), 30);
    EXPECT_EQ(exporter->Page()->Margins()->Right(), 10);

    // A corner moves both its lines, only where both may go.
    page->Down(page->MarginRight, page->MarginBottom);
    EXPECT_EQ(page->Dragging(), TkvPreviewCursor::kvPreviewRightBottom);
    page->Move(paper.Right - 12, paper.Bottom + 30); // the bottom would leave the paper: neither moves
    EXPECT_EQ(page->MarginRight, right);
    page->Move(paper.Right - 12, paper.Bottom - 12);
    page->Up(paper.Right - 12, paper.Bottom - 12);
    EXPECT_EQ(exporter->Page()->Margins()->Right(), Integer(std::nearbyint(12 / s)));
    EXPECT_EQ(exporter->Page()->Margins()->Bottom(), Integer(std::nearbyint(12 / s)));

    // The header line drags only while the header is visible; its margin follows.
    EXPECT_EQ(page->HeaderLine, 0);
    exporter->Page()->Header()->SetVisible(true);
    exporter->Page()->Header()->SetMargin(8);
    page->UpdatePage();
    ASSERT_GT(page->HeaderLine, 0);
    const Integer line = page->HeaderLine;
    page->Down(200, line);
    EXPECT_EQ(page->Dragging(), TkvPreviewCursor::kvPreviewHeader);
    page->Move(200, line + 10);
    page->Up(200, line + 10);
    EXPECT_EQ(exporter->Page()->Header()->Margin(), Integer(std::nearbyint((line + 10 - paper.Top) / s)));

    // Without AllowResize nothing drags.
    page->SetAllowResize(false);
    page->Down(page->MarginLeft, 200);
    EXPECT_EQ(page->Dragging(), TkvPreviewCursor::kvPreviewNone);
}

// The grid's row lines in an area of a picture: rows of pixels dark over most of the width the
// dark pixels span, each run of them one line.
int RowLines(const QImage& image, const QRect& area) {
    auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 128; };
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (dark(x, y)) ink |= QRect(x, y, 1, 1);
    int lines = 0;
    bool previous = false;
    for (int y = ink.top(); y <= ink.bottom(); ++y) {
        int n = 0;
        for (int x = ink.left(); x <= ink.right(); ++x)
            n += dark(x, y);
        const bool line = 2 * n > ink.width();
        lines += line && !previous;
        previous = line;
    }
    return lines;
}

// Shrunk onto the sheet, the grid keeps every row line it has at full size.
TEST_F(PreviewFixture, TheShrunkSheetKeepsEveryRowLine) {
    const TMetafile& picture = *page->Picture();
    QImage full(picture.Width(), picture.Height(), QImage::Format_RGB32);
    full.fill(Qt::white);
    {
        QPainter painter(&full);
        TQtPainterDC dc(painter, QRegion(full.rect()), &full);
        picture.Play(dc, TRect(0, 0, full.width(), full.height()));
    }
    const int expected = RowLines(full, full.rect());
    EXPECT_GE(expected, 13) << "the two header rows and ten data rows, closed at the bottom";
    auto window = std::make_unique<TkvPreviewForm>(exporter);
    window->Show();
    for (Integer height : {427, 380, 340, 300, 260}) {
        SCOPED_TRACE(height);
        window->SetBounds(0, 0, 608, height);
        Application()->ProcessMessages();
        const QImage shot = Grab(window.get());
        const TPreviewPage& sheet = *window->PreviewPage;
        const TRect paper = sheet.PaperRect;
        // Inside the sheet's black outline.
        const QRect area(sheet.Left() + paper.Left + 2, sheet.Top() + paper.Top + 2, paper.Width() - 4,
                         paper.Height() - 4);
        EXPECT_EQ(RowLines(shot, area), expected);
    }
}

TEST_F(PreviewFixture, TheWindowShowsTheSheetAndPrintsThroughTheDialog) {
    auto form2 = std::make_unique<TkvPreviewForm>(exporter);
    EXPECT_EQ(form2->Caption(), "Preview");
    EXPECT_EQ(form2->Owner(), UIApplication());
    EXPECT_TRUE(form2->PreviewPage->ShowMargins());
    form2->bMargins->SetDown(false);
    form2->bMarginsClick(form2->bMargins);
    EXPECT_FALSE(form2->PreviewPage->ShowMargins());
    form2->bMargins->SetDown(true);
    form2->bMarginsClick(form2->bMargins);

    // The window as the user sees it.
    form2->Show();
    Application()->ProcessMessages();
    const QImage shot = Grab(form2.get());
    const QString dir = QDir::temp().filePath("kv_preview_shots");
    QDir().mkpath(dir);
    shot.save(dir + "/preview.png");
    const TRect paper = form2->PreviewPage->PaperRect;
    const Integer top = form2->PreviewPage->Top();
    EXPECT_EQ(PixelAt(shot, paper.Right + 2, top + paper.Bottom + 2), clBlack); // the shadow
    EXPECT_EQ(PixelAt(shot, paper.Left + 1, top + paper.Top + 1), clWhite);     // the paper

    // Print goes through a print dialog to the application's printer.
    const String folder = IncludeTrailingPathDelimiter(GetTempDir()) + "kv_preview_" + IntToStr(getpid());
    QDir().mkpath(QString::fromStdString(folder));
    std::unique_ptr<TPrinter> saved = SetPrinter(std::make_unique<TPrinter>());
    struct TRestore {
        std::unique_ptr<TPrinter>& Saved;
        ~TRestore() { SetPrinter(std::move(Saved)); }
    } restore{saved};
    int dialogs = 0;
    TDialogHooks hooks;
    hooks.Execute = [&](TCommonDialog& d) {
        // The user chooses "Print to File (PDF)" with a file name.
        if (auto* print = dynamic_cast<TPrintDialog*>(&d)) {
            ++dialogs;
            print->SetPrintToFile(true);
            print->SetFileName(folder + "/preview.pdf");
        }
        return true;
    };
    TDialogHooksScope scope(hooks);
    form2->bPrintClick(form2->bPrint);
    EXPECT_EQ(dialogs, 1);
    const QString pdf = QString::fromStdString(folder + "/preview.pdf");
    ASSERT_TRUE(QFileInfo::exists(pdf));
    EXPECT_EQ(printtest::PageSizePoints(pdf), "595 x 842");
    EXPECT_NE(printtest::PageText(pdf, 1).find("North"), std::string::npos);
    QDir(QString::fromStdString(folder)).removeRecursively();
    form2->Hide();
}

} // namespace
