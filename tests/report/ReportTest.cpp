// The banded report pack: band geometry, pagination, the printables' lifecycle, the printer's
// positions, the controls on rendered pages, the preview window, and the PDF a report prints,
// read back with the outside PDF tools.

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/report/qrControls.h"
#include "platform/report/qrPreview.h"
#include "platform/runtime/DateTime.h"
#include "platform/ui/qt/Dialogs.h"
#include "platform/ui/qt/Printers.h"
#include "ui/PicturesSupport.h"
#include "ui/PrintTestSupport.h"
#include "ui/UiTestSupport.h"

using namespace plat;

namespace {

// Logs every call the report makes and paints what a printable would: a black box over its
// rectangle and a line of text with the print's index.
class TLogPrintable : public TQRPrintable {
public:
    using TQRPrintable::TQRPrintable;
    struct TPrint {
        double X, Y;
        Integer Page, Count;
    };
    std::vector<TPrint> Prints;
    int Prepared = 0, Unprepared = 0;
    std::function<void()> OnPrepare;
    std::function<void(Integer)> OnPrintCount;
    bool Fill = false;
    String Text;

    void Prepare() override {
        ++Prepared;
        if (OnPrepare) OnPrepare();
    }
    void UnPrepare() override { ++Unprepared; }
    void Print(double x, double y) override {
        auto* loop = dynamic_cast<TQRLoopBand*>(ParentBand());
        const Integer n = loop ? loop->Count() : 0;
        Prints.push_back({x, y, ParentReport()->PageNumber(), n});
        if (OnPrintCount) OnPrintCount(n);
        TCanvas& c = *QRPrinter().Canvas();
        const TRect r = PrintRect(x, y);
        if (Fill) {
            c.Brush()->SetStyle(TBrushStyle::bsSolid);
            c.Brush()->SetColor(clBlack);
            c.FillRect(r);
        }
        if (!Text.empty()) {
            c.Font()->SetName("Arial");
            c.Font()->SetSize(10);
            c.Font()->SetColor(clBlack);
            c.Brush()->SetStyle(TBrushStyle::bsClear);
            c.TextOut(r.Left, r.Top, loop ? Text + " " + IntToStr(n) : Text);
        }
    }
};

class Report : public ::testing::Test {
protected:
    void SetUp() override {
        Rep = std::make_unique<TQuickRep>(nullptr);
        Rep->SetReportTitle("Report test");
    }
    template <class T> T* Add(TWinControl* parent) {
        auto* c = new T(Rep.get());
        c->SetParent(parent);
        return c;
    }
    TQRBand* AddTitle(Integer height) {
        auto* b = Add<TQRBand>(Rep.get());
        b->SetHeight(height);
        return b;
    }
    TQRLoopBand* AddLoop(Integer height, Integer prints) {
        auto* b = Add<TQRLoopBand>(Rep.get());
        b->SetTop(1000);
        b->SetHeight(height);
        b->SetPrintCount(prints);
        return b;
    }
    // A page played onto a white bitmap at pxPerMM pixels per millimetre.
    QImage Render(Integer page, double pxPerMM = 4) {
        const TQRPrinter& p = *Rep->QRPrinter();
        TBitmap bmp;
        bmp.SetSize(static_cast<Integer>(std::lround(p.PaperWidth() * pxPerMM)),
                    static_cast<Integer>(std::lround(p.PaperLength() * pxPerMM)));
        bmp.Canvas()->Brush()->SetColor(clWhite);
        bmp.Canvas()->FillRect(TRect(0, 0, bmp.Width(), bmp.Height()));
        bmp.Canvas()->StretchDraw(TRect(0, 0, bmp.Width(), bmp.Height()), &p.Pages(page));
        QImage img = bmp.Image().convertToFormat(QImage::Format_RGB32);
        Keep(img, "page" + std::to_string(page + 1));
        return img;
    }
    // KV_REPORT_PNG=<folder> keeps the pictures for a look.
    static void Keep(const QImage& img, const std::string& name) {
        if (const char* dir = std::getenv("KV_REPORT_PNG")) {
            const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            img.save(QString::fromStdString(std::string(dir) + "/" + test + "-" + name + ".png"));
        }
    }
    static bool Dark(const QImage& img, int x, int y) { return qGray(img.pixel(x, y)) < 128; }
    // Leftmost and rightmost columns holding a dark pixel within rows [top, bottom).
    static std::pair<int, int> InkColumns(const QImage& img, int top, int bottom) {
        int first = -1, last = -1;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < img.width(); ++x)
                if (Dark(img, x, y)) {
                    if (first < 0 || x < first) first = x;
                    last = std::max(last, x);
                }
        return {first, last};
    }

    std::unique_ptr<TQuickRep> Rep;
};

// The application's printer writes PDF files into a folder of the test's own while it lives.
class TPdfPrinterScope {
public:
    TPdfPrinterScope() {
        FSaved = SetPrinter(std::make_unique<TPrinter>());
        Printer()->SetPrinterIndex(-1);
    }
    ~TPdfPrinterScope() { SetPrinter(std::move(FSaved)); }
    QString File(const QString& name) const { return FDir.filePath(name); }

private:
    QTemporaryDir FDir;
    std::unique_ptr<TPrinter> FSaved;
};

} // namespace

TEST_F(Report, BandsSpanThePageBodyInMillimetresAndDesignPixels) {
    struct TCase {
        double Width, Length, Left, Right;
        double BandMM;
        Integer BandPixels, LeftPixel;
    };
    const TCase cases[] = {
        {210, 297, 10, 10, 190, 718, 38}, // A4 with 10 mm margins
        {100, 150, 5, 15, 80, 302, 19},   // custom paper
        {210, 297, 0, 0, 210, 794, 0},    // no margins
        {50, 80, 30, 30, 0, 0, 113},      // margins wider than the paper
    };
    TQRLoopBand* band = AddLoop(123, 0);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.BandMM);
        Rep->Page()->SetWidth(c.Width);
        Rep->Page()->SetLength(c.Length);
        Rep->Page()->SetLeftMargin(c.Left);
        Rep->Page()->SetRightMargin(c.Right);
        EXPECT_DOUBLE_EQ(band->Size()->Width(), c.BandMM);
        EXPECT_EQ(band->Width(), c.BandPixels);
        EXPECT_EQ(band->Left(), c.LeftPixel);
        // Setting the width by hand does not take the band off the page body.
        band->SetWidth(5);
        EXPECT_EQ(band->Width(), c.BandPixels);
    }
    EXPECT_NEAR(band->Size()->Height(), 123 * 25.4 / 96, 1e-9);
    band->Size()->SetHeight(25.4);
    EXPECT_EQ(band->Height(), 96);
    Rep->Page()->SetPaperSize(TQRPaperSize::A4);
    EXPECT_EQ(Rep->Page()->Width(), 210);
    EXPECT_EQ(Rep->Page()->Length(), 297);
    EXPECT_THROW(Rep->Page()->SetLeftMargin(-1), EQuickRepError);
    EXPECT_THROW(Rep->Page()->SetWidth(0), EQuickRepError);
    EXPECT_EQ(band->BandTypeName(), "Loop band");
    EXPECT_EQ(AddTitle(10)->BandTypeName(), "Title");
}

TEST(QRPrinter, PositionsAreDevicePixelsFromThePageCornerAt600Dpi) {
    TQRPrinter p;
    EXPECT_EQ(p.PixelsPerInch(), 600);
    const std::pair<double, Integer> cases[] = {{0, 0},      {25.4, 600}, {10, 236},   {1, 24},
                                                {210, 4961}, {297, 7016}, {0.0423, 1}, {-10, -236}};
    for (const auto& [mm, px] : cases) {
        EXPECT_EQ(p.XPos(mm), px) << mm;
        EXPECT_EQ(p.YPos(mm), px) << mm;
    }
    // Pages are recorded at that resolution: an A4 page is 4961 x 7016 device pixels, and the
    // canvas gives fonts their size in points there.
    p.BeginDoc(210, 297);
    EXPECT_EQ(p.Canvas()->GetDeviceCaps(LOGPIXELSY), 600);
    p.Canvas()->Font()->SetSize(10);
    EXPECT_EQ(p.Canvas()->Font()->Height(), -83);
    p.NewPage();
    EXPECT_EQ(p.PageNumber(), 2);
    p.EndDoc();
    EXPECT_FALSE(p.Printing());
    ASSERT_EQ(p.PageCount(), 2);
    EXPECT_EQ(p.Pages(0).Frame(), TRect(0, 0, 4961, 7016));
    EXPECT_THROW(p.Pages(2), EListError);
    EXPECT_THROW(p.NewPage(), EQuickRepError);
}

TEST_F(Report, LoopPrintsFillPagesAtTheRunningOffsetAndNoBandIsSplit) {
    // Title 123 px (32.54 mm); loop rows of 96 px (25.4 mm); body 10..287 mm.
    auto* title = Add<TLogPrintable>(AddTitle(123));
    TQRLoopBand* loop = AddLoop(96, 25);
    auto* row = Add<TLogPrintable>(loop);
    row->SetLeft(20);
    Rep->Prepare();

    ASSERT_EQ(title->Prints.size(), 1u);
    EXPECT_DOUBLE_EQ(title->Prints[0].X, 10);
    EXPECT_DOUBLE_EQ(title->Prints[0].Y, 10);
    EXPECT_EQ(title->Prints[0].Page, 1);
    ASSERT_EQ(row->Prints.size(), 25u);
    const double h = 25.4, top = 10, bottom = 287, afterTitle = 10 + 123 * 25.4 / 96;
    std::vector<Integer> perPage(4, 0);
    double y = afterTitle;
    Integer page = 1;
    for (Integer i = 0; i < 25; ++i) {
        SCOPED_TRACE(i);
        if (y + h > bottom) {
            ++page;
            y = top;
        }
        const auto& p = row->Prints[static_cast<size_t>(i)];
        EXPECT_EQ(p.Count, i);
        EXPECT_EQ(p.Page, page);
        EXPECT_DOUBLE_EQ(p.X, 10);
        EXPECT_NEAR(p.Y, y, 1e-9);
        EXPECT_LE(p.Y + h, bottom + 1e-9);
        ++perPage[static_cast<size_t>(page)];
        y += h;
    }
    EXPECT_EQ(perPage, (std::vector<Integer>{0, 9, 10, 6}));
    EXPECT_EQ(Rep->QRPrinter()->PageCount(), 3);
    EXPECT_EQ(Rep->PageNumber(), 3);
}

TEST_F(Report, ABandTallerThanTheBodyPrintsAloneOnItsPageAndIsCut) {
    auto* title = Add<TLogPrintable>(AddTitle(40));
    title->Fill = true;
    TQRLoopBand* loop = AddLoop(1200, 3); // 317.5 mm, taller than the 277 mm body
    auto* big = Add<TLogPrintable>(loop);
    big->Fill = true;
    big->SetBounds(0, 0, 718, 1200);
    Rep->Prepare();
    ASSERT_EQ(Rep->QRPrinter()->PageCount(), 4);
    ASSERT_EQ(big->Prints.size(), 3u);
    for (Integer i = 0; i < 3; ++i) {
        EXPECT_EQ(big->Prints[static_cast<size_t>(i)].Page, i + 2);
        EXPECT_DOUBLE_EQ(big->Prints[static_cast<size_t>(i)].Y, 10);
    }
    // Page 2 is inked from the top margin to the bottom margin and nowhere else.
    const QImage img = Render(1, 2);
    EXPECT_FALSE(Dark(img, 210, 10));  // 5 mm: top margin
    EXPECT_TRUE(Dark(img, 210, 30));   // 15 mm
    EXPECT_TRUE(Dark(img, 210, 570));  // 285 mm
    EXPECT_FALSE(Dark(img, 210, 580)); // 290 mm: bottom margin
    EXPECT_FALSE(Dark(img, 10, 300));  // left margin
    EXPECT_FALSE(Dark(img, 410, 300)); // right margin

    // A band that exactly fills the body shares no page and needs no second one.
    Rep = std::make_unique<TQuickRep>(nullptr);
    Rep->Page()->SetTopMargin(0);
    Rep->Page()->SetBottomMargin(0.1); // 296.9 mm of body
    AddLoop(QRMMToPixels(296.9) - 1, 2);
    Rep->Prepare();
    EXPECT_EQ(Rep->QRPrinter()->PageCount(), 2);
}

TEST_F(Report, AReportWithNothingToLoopOverMakesPagesOnlyWhenAskedTo) {
    auto* title = Add<TLogPrintable>(AddTitle(40));
    title->Text = "Title";
    AddLoop(20, 0);
    Rep->SetPrintIfEmpty(false);
    Rep->Prepare();
    EXPECT_EQ(Rep->QRPrinter()->PageCount(), 0);
    EXPECT_EQ(title->Unprepared, 1);
    Rep->SetPrintIfEmpty(true);
    Rep->Prepare();
    EXPECT_EQ(Rep->QRPrinter()->PageCount(), 1);
    // A disabled band prints nothing.
    title->ParentBand()->SetEnabled(false);
    Rep->Prepare();
    EXPECT_EQ(title->Prints.size(), 1u);
    EXPECT_EQ(Rep->QRPrinter()->PageCount(), 1);
}

TEST_F(Report, EveryPrintableIsPreparedFirstAndUnpreparedOnEveryPath) {
    struct TCase {
        const char* Name;
        bool FailPrepare;
        Integer FailAtPrint; // -1: none
    };
    const TCase cases[] = {
        {"success", false, -1}, {"second Prepare raises", true, -1}, {"Print raises", false, 2}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        auto* a = Add<TLogPrintable>(AddTitle(40));
        TQRLoopBand* loop = AddLoop(40, 5);
        auto* b = Add<TLogPrintable>(loop);
        std::vector<String> order;
        a->OnPrepare = [&] { order.push_back("prepare a"); };
        b->OnPrepare = [&] {
            order.push_back("prepare b");
            if (c.FailPrepare) throw EQuickRepError("cannot prepare");
        };
        a->OnPrintCount = [&](Integer) { order.push_back("print a"); };
        b->OnPrintCount = [&](Integer n) {
            order.push_back("print b");
            if (n == c.FailAtPrint) throw EQuickRepError("cannot print");
        };
        if (c.FailPrepare || c.FailAtPrint >= 0) {
            EXPECT_THROW(Rep->Prepare(), EQuickRepError);
            EXPECT_EQ(Rep->QRPrinter()->PageCount(), 0);
            EXPECT_FALSE(Rep->QRPrinter()->Printing());
        } else {
            Rep->Prepare();
        }
        EXPECT_EQ(a->Prepared, 1);
        EXPECT_EQ(b->Prepared, 1);
        EXPECT_EQ(a->Unprepared, 1);
        EXPECT_EQ(b->Unprepared, 1);
        // Nothing prints before every printable is prepared.
        ASSERT_GE(order.size(), 2u);
        EXPECT_EQ(order[0], "prepare a");
        EXPECT_EQ(order[1], "prepare b");
        if (c.FailPrepare) {
            EXPECT_EQ(order.size(), 2u);
        }
    }
}

TEST_F(Report, LabelsAndSystemDataPrintAlignedInTheirControls) {
    TQRBand* band = AddTitle(120);
    struct TCase {
        TAlignment Align;
        const char* Text;
    } cases[] = {{TAlignment::taLeftJustify, "Left"},
                 {TAlignment::taCenter, "Centre"},
                 {TAlignment::taRightJustify, "Right"}};
    std::vector<TQRLabel*> labels;
    Integer top = 0;
    for (const TCase& c : cases) {
        auto* l = Add<TQRLabel>(band);
        l->SetAutoSize(false);
        l->SetAlignment(c.Align);
        l->SetCaption(c.Text);
        l->Font()->SetName("Arial");
        l->Font()->SetSize(14);
        l->SetBounds(100, top, 400, 30); // 26.5 .. 132.3 mm across, from the left margin
        top += 30;
        labels.push_back(l);
    }
    auto* sys = Add<TQRSysData>(band);
    sys->SetAlignment(TAlignment::taRightJustify);
    sys->Font()->SetName("Arial");
    sys->SetBounds(400, 95, 300, 20);
    Rep->Prepare();
    // At 8 pixels per millimetre, so that small text renders at nearly its printed width.
    constexpr double k = 8;
    const QImage img = Render(0, k);
    // Control spans: x from 10 + 100 * 25.4 / 96 mm to 10 + 500 * 25.4 / 96 mm.
    const double left = (10 + 100 * 25.4 / 96) * k, right = (10 + 500 * 25.4 / 96) * k;
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].Text);
        const int rowTop = static_cast<int>((10 + i * 30 * 25.4 / 96) * k);
        const auto [first, last] = InkColumns(img, rowTop, rowTop + static_cast<int>(30 * 25.4 / 96 * k));
        ASSERT_GE(first, 0);
        if (cases[i].Align == TAlignment::taLeftJustify) {
            EXPECT_NEAR(first, left, k);
        } else if (cases[i].Align == TAlignment::taRightJustify) {
            EXPECT_NEAR(last, right, k);
        } else {
            EXPECT_NEAR((first + last) / 2.0, (left + right) / 2, k);
        }
    }
    // The system data is right-aligned in its control.
    const int sysTop = static_cast<int>((10 + 95 * 25.4 / 96) * k);
    const auto [sFirst, sLast] = InkColumns(img, sysTop, sysTop + static_cast<int>(20 * 25.4 / 96 * k));
    EXPECT_NEAR(sLast, (10 + 700 * 25.4 / 96) * k, k);
    EXPECT_GT(sFirst, (10 + 400 * 25.4 / 96) * k);
    // It is the moment of Prepare, written as "c" writes it, kept until UnPrepare.
    EXPECT_EQ(sys->Value(), "");
    TQRSysData probe(nullptr);
    const TDateTime before = Now();
    probe.Prepare();
    const TDateTime after = Now();
    EXPECT_TRUE(probe.Value() == FormatDateTime("c", before) || probe.Value() == FormatDateTime("c", after))
        << probe.Value();
    probe.UnPrepare();
    EXPECT_EQ(probe.Value(), "");
    // An automatic label takes its caption's size at 96 dpi.
    auto* a = Add<TQRLabel>(band);
    a->Font()->SetName("Arial");
    a->Font()->SetSize(16);
    a->SetCaption("Quarterly sales");
    EXPECT_GT(a->Width(), 100);
    EXPECT_LT(a->Width(), 200);
    EXPECT_GE(a->Height(), 21); // 16 pt is 21 px at 96 dpi
    EXPECT_LT(a->Height(), 32);
}

// A text shown smaller than printed keeps within the box it was printed in: a label as wide as
// its text draws the same pixels at every zoom as one with room to spare, so its box cuts
// nothing off its last letter.
TEST_F(Report, ATextThatFitsOnPaperIsWholeAtEveryZoom) {
    TQRBand* band = AddTitle(60);
    auto* label = Add<TQRLabel>(band);
    label->SetBounds(520, 8, 10, 20);
    label->SetCaption("12/15/2026 11:25:22 PM");
    ASSERT_LT(label->Width(), 200);
    // Preview zooms from a narrow window to twice the screen's size.
    std::vector<double> zooms;
    for (double pxPerMM = 1.5; pxPerMM < 8; pxPerMM += 0.19)
        zooms.push_back(pxPerMM);
    // The top of the page at each zoom, on a plain screen and on one of twice the density.
    auto shots = [&] {
        Rep->Prepare();
        std::vector<QImage> out;
        const TQRPrinter& p = *Rep->QRPrinter();
        for (double pxPerMM : zooms)
            for (int ratio : {1, 2}) {
                const int w = static_cast<int>(std::lround(p.PaperWidth() * pxPerMM));
                const int h = static_cast<int>(std::lround(p.PaperLength() * pxPerMM));
                picturetest::TRatioCanvas c(w, h, ratio);
                c.Canvas.Brush()->SetColor(clWhite);
                c.Canvas.FillRect(TRect(0, 0, w, h));
                c.Canvas.StretchDraw(TRect(0, 0, w, h), &p.Pages(0));
                const QImage img = c.Finish();
                out.push_back(
                    img.copy(0, 0, img.width(), static_cast<int>((10 + 40 * 25.4 / 96) * pxPerMM * ratio)));
            }
        return out;
    };
    const std::vector<QImage> tight = shots();
    label->SetAutoSize(false);
    label->SetWidth(270);
    const std::vector<QImage> roomy = shots();
    for (size_t i = 0; i < tight.size(); ++i) {
        SCOPED_TRACE(zooms[i / 2]);
        SCOPED_TRACE(i % 2 + 1);
        ASSERT_GE(InkColumns(tight[i], 0, tight[i].height()).second, 0);
        EXPECT_EQ(InkColumns(tight[i], 0, tight[i].height()), InkColumns(roomy[i], 0, roomy[i].height()));
        EXPECT_TRUE(tight[i] == roomy[i]);
    }
}

TEST_F(Report, ImagesAreStretchedOrCentredInTheirControl) {
    // A red JPEG of 40 x 20 pixels.
    QImage red(40, 20, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(red.save(&buffer, "JPEG"));
    TStringStream jpeg(String(bytes.constData(), static_cast<size_t>(bytes.size())));

    TQRBand* band = AddTitle(200);
    auto* stretched = Add<TQRImage>(band);
    stretched->Picture()->LoadFromStream(jpeg);
    ASSERT_NE(dynamic_cast<TJPEGImage*>(stretched->Picture()->Graphic()), nullptr);
    stretched->SetStretch(true);
    stretched->SetBounds(0, 0, 200, 100);
    auto* centred = Add<TQRImage>(band);
    centred->SetPicture(stretched->Picture());
    centred->SetCenter(true);
    centred->SetBounds(300, 0, 200, 100);
    auto* cut = Add<TQRImage>(band);
    cut->SetPicture(stretched->Picture());
    cut->SetBounds(600, 0, 20, 10); // smaller than the picture: cut at the control
    Rep->Prepare();
    const QImage img = Render(0, 4);
    auto isRed = [&](double xmm, double ymm) {
        const QRgb p = img.pixel(static_cast<int>(xmm * 4), static_cast<int>(ymm * 4));
        return qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80;
    };
    const double px = 25.4 / 96;
    // Stretched: the whole control, 200 x 100 px from the body's corner.
    EXPECT_TRUE(isRed(10 + 2 * px, 10 + 2 * px));
    EXPECT_TRUE(isRed(10 + 197 * px, 10 + 97 * px));
    EXPECT_FALSE(isRed(10 + 203 * px, 10 + 50 * px));
    // Centred at its own size: 40 x 20 px in the middle of the control.
    EXPECT_TRUE(isRed(10 + 400 * px, 10 + 50 * px));
    EXPECT_FALSE(isRed(10 + 305 * px, 10 + 5 * px));
    EXPECT_FALSE(isRed(10 + 400 * px, 10 + 65 * px));
    // Cut: nothing beyond the control's 20 x 10 px.
    EXPECT_TRUE(isRed(10 + 610 * px, 10 + 5 * px));
    EXPECT_FALSE(isRed(10 + 630 * px, 10 + 5 * px));
    EXPECT_FALSE(isRed(10 + 610 * px, 10 + 15 * px));
}

TEST_F(Report, ThePreviewShowsEveryPageAndNavigates) {
    Add<TLogPrintable>(AddTitle(60))->Text = "Title";
    auto* row = Add<TLogPrintable>(AddLoop(96, 25));
    row->Text = "Row";
    std::vector<String> seen;
    bool shown = false;
    SetQRPreviewHook([&](TQRPreviewForm& f) {
        shown = true;
        QTimer::singleShot(0, [&] {
            auto label = [&] { return f.PageLabel->Caption(); };
            seen.push_back(label());
            EXPECT_FALSE(f.FirstButton->Enabled());
            EXPECT_FALSE(f.PreviousButton->Enabled());
            f.NextButton->Click();
            seen.push_back(label());
            f.LastButton->Click();
            seen.push_back(label());
            EXPECT_FALSE(f.NextButton->Enabled());
            EXPECT_FALSE(f.LastButton->Enabled());
            f.PreviousButton->Click();
            seen.push_back(label());
            f.FirstButton->Click();
            seen.push_back(label());
            // Fit width fills the window's width less the grey gaps; 100 % is the page's size.
            EXPECT_TRUE(f.FitWidth());
            EXPECT_EQ(f.PageBox->Width(), f.ScrollBox->ClientWidth() - 20);
            f.ZoomButton->Click();
            EXPECT_EQ(f.PageBox->Width(), 794);
            EXPECT_EQ(f.PageBox->Height(), 1123);
            f.FitWidthButton->Click();
            EXPECT_EQ(f.PageBox->Width(), f.ScrollBox->ClientWidth() - 20);
            Application()->ProcessMessages();
            const QImage shot = uitest::Grab(&f);
            Keep(shot, "preview");
            // The page is white inside its frame and lies on grey.
            const TPoint inPage = f.PageBox->ClientToScreen(TPoint(30, 30));
            const TPoint origin = f.ClientToScreen(TPoint(0, 0));
            const TColor paper = uitest::PixelAt(shot, inPage.X - origin.X, inPage.Y - origin.Y);
            EXPECT_EQ(paper, clWhite);
            f.CloseButton->Click();
        });
    });
    Rep->Preview();
    SetQRPreviewHook(nullptr);
    EXPECT_TRUE(shown);
    EXPECT_EQ(seen, (std::vector<String>{"Page 1 of 3", "Page 2 of 3", "Page 3 of 3", "Page 2 of 3",
                                         "Page 1 of 3"}));
}

TEST_F(Report, PrintingFromThePreviewPrintsThePagesChosenInThePrintDialog) {
    TPdfPrinterScope pdf;
    const QString file = pdf.File("chosen.pdf");
    Printer()->SetFileName(file.toStdString());
    auto* row = Add<TLogPrintable>(AddLoop(96, 25));
    row->Text = "Row";
    TDialogHooks hooks;
    hooks.Execute = [](TCommonDialog& d) {
        auto& p = dynamic_cast<TPrintDialog&>(d);
        EXPECT_EQ(p.MaxPage(), 3);
        p.SetPrintRange(TPrintRange::prPageNums);
        p.SetFromPage(2);
        p.SetToPage(3);
        p.SetPrinterName("No such printer"); // the printer stays the test's PDF output
        return true;
    };
    TDialogHooksScope scope(hooks);
    SetQRPreviewHook([](TQRPreviewForm& f) {
        QTimer::singleShot(0, [&f] {
            f.PrintButton->Click();
            f.CloseButton->Click();
        });
    });
    Rep->Preview();
    SetQRPreviewHook(nullptr);
    EXPECT_EQ(printtest::PageCount(file), 2);
    EXPECT_NE(printtest::PageText(file, 1).find("Row 10"), std::string::npos);
    EXPECT_EQ(printtest::PageText(file, 1).find("Row 0\n"), std::string::npos);
}

TEST_F(Report, PrintToFileWritesAPdfThatTheOutsideToolsRead) {
    TPdfPrinterScope pdf;
    const QString file = pdf.File("report.pdf");
    TQRBand* titleBand = AddTitle(123);
    auto* title = Add<TQRLabel>(titleBand);
    title->Font()->SetName("Arial");
    title->Font()->SetSize(16);
    title->SetCaption("Quarterly report");
    title->SetLeft(200);
    auto* sys = Add<TQRSysData>(titleBand);
    sys->SetAlignment(TAlignment::taRightJustify);
    sys->SetBounds(518, 100, 200, 20);
    QImage red(40, 20, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(red.save(&buffer, "JPEG"));
    TStringStream jpeg(String(bytes.constData(), static_cast<size_t>(bytes.size())));
    auto* image = Add<TQRImage>(titleBand);
    image->Picture()->LoadFromStream(jpeg);
    image->SetStretch(true);
    image->SetBounds(0, 0, 120, 60);
    auto* row = Add<TLogPrintable>(AddLoop(96, 25));
    row->Text = "Row";
    Rep->PrintToFile(file.toStdString());
    // The application's printer is left as it was.
    EXPECT_EQ(Printer()->FileName(), "");

    EXPECT_EQ(printtest::RunTool("qpdf", {"--check", file}), 0);
    EXPECT_EQ(printtest::PageCount(file), 3);
    EXPECT_EQ(printtest::PageSizePoints(file), "595 x 842");
    const std::string p1 = printtest::PageText(file, 1), p2 = printtest::PageText(file, 2),
                      p3 = printtest::PageText(file, 3);
    EXPECT_NE(p1.find("Quarterly report"), std::string::npos) << p1;
    EXPECT_EQ(p2.find("Quarterly report"), std::string::npos);
    EXPECT_EQ(p3.find("Quarterly report"), std::string::npos);
    for (Integer i = 0; i < 25; ++i) {
        const std::string text = "Row " + std::to_string(i) + "\n";
        const std::string& page = i < 9 ? p1 : i < 19 ? p2 : p3;
        EXPECT_NE(page.find(text), std::string::npos) << text;
    }
    const std::string date = FormatDateTime("c", Now()).substr(0, 4);
    EXPECT_NE(p1.find(date), std::string::npos) << p1;

    // The rows at their places, seen at 96 dpi.
    const QString png = pdf.File("page");
    ASSERT_EQ(printtest::RunTool("pdftoppm", {"-r", "96", "-png", "-f", "1", "-l", "1", file, png}), 0);
    QImage page(png + "-1.png");
    ASSERT_FALSE(page.isNull());
    Keep(page, "pdf-page1");
    EXPECT_EQ(page.size(), QSize(794, 1123));
    // "Row 0" lies at the body's left edge (10 mm = 38 px), below the title band.
    const int rowTop = static_cast<int>(std::lround((10 + 123 * 25.4 / 96) * 96 / 25.4));
    const auto [first, last] = InkColumns(page.convertToFormat(QImage::Format_RGB32), rowTop, rowTop + 16);
    EXPECT_NEAR(first, 38, 2);
    EXPECT_LT(last, 120);
    // The picture is red over its 120 x 60 px from the body's corner, and nowhere beyond.
    auto isRed = [&](int x, int y) {
        const QRgb p = page.pixel(x, y);
        return qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80;
    };
    EXPECT_TRUE(isRed(38 + 3, 38 + 3));
    EXPECT_TRUE(isRed(38 + 116, 38 + 56));
    EXPECT_FALSE(isRed(38 + 124, 38 + 30));
    EXPECT_FALSE(isRed(38 + 60, 38 + 64));
}

TEST_F(Report, CustomPaperReachesThePdfInBothShapes) {
    TPdfPrinterScope pdf;
    struct TCase {
        double Width, Length;
        const char* Points;
    } cases[] = {{100, 150, "283 x 425"}, {150, 100, "425 x 283"}};
    auto* row = Add<TLogPrintable>(AddLoop(40, 3));
    row->Text = "Row";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Points);
        Rep->Page()->SetWidth(c.Width);
        Rep->Page()->SetLength(c.Length);
        const QString file = pdf.File(QString("paper-%1.pdf").arg(c.Width));
        Rep->PrintToFile(file.toStdString());
        EXPECT_EQ(printtest::RunTool("qpdf", {"--check", file}), 0);
        EXPECT_EQ(printtest::PageSizePoints(file), c.Points);
        EXPECT_NE(printtest::PageText(file, 1).find("Row 2"), std::string::npos);
    }
}
