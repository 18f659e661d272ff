// The pivot grid in a banded report: the prepared tables, the two print orders, the geometry of
// spans, clipped columns and aligned texts on recorded pages, the mended corner cases, and the
// PDF a report of a grid prints, read back with the outside PDF tools.

#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <memory>

#include "bridges/kvQR.h"
#include "engine/CubeTestDb.h"
#include "grid/kvInternalGrid.h"
#include "platform/report/qrControls.h"
#include "platform/design/DesignIntf.h"
#include "platform/report/qrPreview.h"
#include "platform/runtime/Filer.h"
#include "platform/ui/qt/Printers.h"
#include "ui/PrintTestSupport.h"
#include "ui/UiTestSupport.h"

namespace {

using namespace kv;
using namespace uitest;
using namespace cubetest;

// Plays a recorded page and keeps what was drawn, in device pixels of the page.
class TLogDC : public TReferenceDC {
public:
    struct TText {
        Integer X, Y;
        String Text;
        TRect Clip;
        TColor Background;
        TFontData Font;
    };
    struct TLine {
        TPoint A, B;
        Integer Width;
    };
    std::vector<TText> Texts;
    std::vector<TLine> Lines;
    std::vector<TRect> Dots;
    std::vector<std::pair<TRect, TColor>> Fills;

    void TextOut(Integer x, Integer y, const String& text, const TFontData& font, const TBrushData* opaque,
                 const TRect* opaqueRect, const TRect* clip, bool) override {
        Texts.push_back({x, y, text, clip ? *clip : TRect(), opaque ? opaque->Color : clNone, font});
    }
    void Polyline(const TPoint* points, int count, const TPenData& pen) override {
        for (int i = 0; i + 1 < count; ++i)
            Lines.push_back({points[i], points[i + 1], pen.Width});
    }
    void Ellipse(const TRect& r, const TPenData&, const TBrushData&) override { Dots.push_back(r); }
    void FillRect(const TRect& r, const TBrushData& brush) override { Fills.push_back({r, brush.Color}); }
    Integer GetDeviceCaps(Integer index) override {
        return index == LOGPIXELSX || index == LOGPIXELSY ? QRPrinterPixelsPerInch
                                                          : TReferenceDC::GetDeviceCaps(index);
    }
};

// Remembers where each print of its band went.
class TTestGridControl : public TQRTrelmGridControl {
public:
    using TQRTrelmGridControl::PrepareStructure;
    using TQRTrelmGridControl::TQRTrelmGridControl;
    struct TPrint {
        Integer Count, Page, Top, Bottom;
    };
    std::vector<TPrint> Prints;
    // A structure of the test's own in place of the grid's.
    TGridExportStructure* Structure = nullptr;
    void Prepare() override {
        if (Structure == nullptr) return TQRTrelmGridControl::Prepare();
        PrepareStructure(*Structure);
    }
    void Print(double OfsX, double OfsY) override {
        const TQRPrinter& p = *ParentReport()->QRPrinter();
        Prints.push_back({BandParent()->Count(), ParentReport()->PageNumber(), p.YPos(OfsY),
                          p.YPos(OfsY + BandParent()->Size()->Height())});
        TQRTrelmGridControl::Print(OfsX, OfsY);
    }
};

// Rows region > product (every region open, totals last), columns year with its total; the sum
// of v and its function level: 2 fixed columns, 3 header rows, 10 data rows, 3 data columns.
struct ReportBridge : FormFixture {
    TCubeDb db;
    std::unique_ptr<TCustomQuarlex> cube;
    TQuarlexGrid* grid = nullptr;
    std::unique_ptr<TQuickRep> report;
    TQRTrelmGridBand* band = nullptr;
    TTestGridControl* control = nullptr;

    void SetUp() override {
        FormFixture::SetUp();
        form->SetBounds(40, 40, 760, 420);
        db.Exec("CREATE TABLE t (region TEXT, product TEXT, year TEXT, v REAL)");
        double v = 0;
        for (const char* r : {"North", "South", "West"})
            for (const char* p : {"Bolts", "Nuts"})
                for (const char* y : {"2001", "2002"})
                    db.Exec("INSERT INTO t VALUES (:a, :b, :c, :v)", {r, p, y, v++});
        cube = std::make_unique<TCustomQuarlex>(nullptr);
        cube->Options()->SetShowProgressBar(false);
        for (const char* f : {"region", "product", "year"})
            AddDim(*cube, f, TFieldType::ftString)->SetDimGroup(TDimGroup::dgPage);
        AddSum(*cube, "v");
        cube->SetDataSet(db.Query("select * from t order by rowid"));
        grid = new TQuarlexGrid(form);
        grid->SetParent(form);
        grid->SetBounds(0, 0, 740, 400);
        grid->SetQuarlex(cube.get());
        cube->SetActive(true);
        Application()->ProcessMessages();
        TGridInfo* view = grid->GridInfo();
        const Integer region = cube->Dimensions()->FindFieldName("region"),
                      product = cube->Dimensions()->FindFieldName("product"),
                      year = cube->Dimensions()->FindFieldName("year");
        view->SetLowestSubLevelNode(TSubLevelNodeType::ltFunction);
        view->BeginChange();
        view->DimState(region)->SetDimGroup(TDimGroup::dgRow);
        view->DimState(product)->SetDimGroup(TDimGroup::dgRow);
        view->DimState(year)->SetDimGroup(TDimGroup::dgCol);
        view->RowDimIDs()->Clear();
        view->RowDimIDs()->Add(region);
        view->RowDimIDs()->Add(product);
        view->ColDimIDs()->Clear();
        view->ColDimIDs()->Add(year);
        view->PageDimIDs()->Clear();
        view->EndChange(TGridInfoEvent::gePivot);
        Application()->ProcessMessages();
        view->ExpandAllNodes(view->DimState(region));
        Application()->ProcessMessages();

        report = std::make_unique<TQuickRep>(nullptr);
        report->SetReportTitle("Grid report");
        band = new TQRTrelmGridBand(report.get());
        band->SetParent(report.get());
        band->SetHeight(20);
        band->SetQuarlexGrid(grid);
        control = new TTestGridControl(report.get());
        control->SetParent(band);
    }
    void TearDown() override {
        report.reset();
        Application()->ProcessMessages();
        FormFixture::TearDown();
        cube.reset();
    }
    // Every text drawn on page (from 0), in drawing order.
    TLogDC Play(Integer page) const {
        TLogDC dc;
        const TMetafile& m = report->QRPrinter()->Pages(page);
        m.Play(dc, m.Frame());
        return dc;
    }
    // The texts of each print, in print order.
    std::vector<std::vector<String>> PrintTexts() const {
        std::vector<std::vector<String>> out;
        std::map<Integer, TLogDC> pages;
        for (const auto& p : control->Prints) {
            if (!pages.count(p.Page)) pages.emplace(p.Page, Play(p.Page - 1));
            std::vector<String> texts;
            for (const auto& t : pages.at(p.Page).Texts)
                if (t.Y >= p.Top && t.Y < p.Bottom) texts.push_back(t.Text);
            out.push_back(texts);
        }
        return out;
    }
    // A title band over the grid, silver labels and data in a large font: two column pages on A4,
    // and 26 prints of 100 px under a title of 123 px make 3 pages (9, then 10 a page).
    void SalesReport() {
        auto* title = new TQRBand(report.get());
        title->SetParent(report.get());
        title->SetHeight(123);
        auto* caption = new TQRLabel(report.get());
        caption->SetParent(title);
        caption->SetCaption("Sales report");
        band->SetTop(200);
        band->SetHeight(100);
        band->ExportOptions()->SetLabelColor(clSilver);
        band->OnPrintCell = [](TQRTrelmGridBand*, TExportNode& node, TFont* font, TColor&) {
            if (node.NodeType == enData) font->SetSize(64);
        };
    }
    // A paper just wide enough for the first columns up to and including lastCol in the
    // consistent layout.
    void PaperForColumns(Integer lastCol) {
        band->SetReportMode(xrmAllRowsConsistently);
        control->Prepare();
        Integer used = 0;
        for (Integer i = 0; i <= lastCol; ++i)
            used += control->Columns()[static_cast<size_t>(i)].Width;
        control->UnPrepare();
        // W - 16 >= 15 + used: W in pixels, the paper in millimetres with 10 mm margins.
        report->Page()->SetWidth(QRPixelsToMM(used + 31 + 1) + 20 + 0.01);
    }
};

String Join(const std::vector<String>& texts) {
    String out;
    for (const String& t : texts)
        out += (out.empty() ? "" : "|") + t;
    return out;
}

std::vector<String> Joined(const std::vector<std::vector<String>>& prints) {
    std::vector<String> out;
    for (const auto& p : prints)
        out.push_back(Join(p));
    return out;
}

} // namespace

TEST_F(ReportBridge, PrintOrdersOfBothModes) {
    // Columns 0-3 on the first column page, the year total on the second, in both modes.
    PaperForColumns(3);
    const std::vector<String> consistent = {"2001|2002",
                                            "v|v",
                                            "Sum|Sum",
                                            "Total",
                                            "v",
                                            "Sum",
                                            "North|Bolts|0.00|1.00",
                                            "1.00",
                                            "North|Nuts|2.00|3.00",
                                            "5.00",
                                            "North|Total|2.00|4.00",
                                            "6.00",
                                            "South|Bolts|4.00|5.00",
                                            "9.00",
                                            "South|Nuts|6.00|7.00",
                                            "13.00",
                                            "South|Total|10.00|12.00",
                                            "22.00",
                                            "West|Bolts|8.00|9.00",
                                            "17.00",
                                            "West|Nuts|10.00|11.00",
                                            "21.00",
                                            "West|Total|18.00|20.00",
                                            "38.00",
                                            "Total|30.00|36.00",
                                            "66.00"};
    // Row captions repeated on the second page; a region's name only on its first row.
    const std::vector<String> gridSimilar = {"2001|2002",
                                             "v|v",
                                             "Sum|Sum",
                                             "North|Bolts|0.00|1.00",
                                             "Nuts|2.00|3.00",
                                             "Total|2.00|4.00",
                                             "South|Bolts|4.00|5.00",
                                             "Nuts|6.00|7.00",
                                             "Total|10.00|12.00",
                                             "West|Bolts|8.00|9.00",
                                             "Nuts|10.00|11.00",
                                             "Total|18.00|20.00",
                                             "Total|30.00|36.00",
                                             "Total",
                                             "v",
                                             "Sum",
                                             "North|Bolts|1.00",
                                             "Nuts|5.00",
                                             "Total|6.00",
                                             "South|Bolts|9.00",
                                             "Nuts|13.00",
                                             "Total|22.00",
                                             "West|Bolts|17.00",
                                             "Nuts|21.00",
                                             "Total|38.00",
                                             "Total|66.00"};
    struct TCase {
        TkvQRReportMode Mode;
        const std::vector<String>* Expected;
        size_t Dots; // page marks: k dots at both ends of each row of column page k
    } cases[] = {{xrmAllRowsConsistently, &consistent, 2 * (1 + 2) + 10 * 2 * (1 + 2)},
                 {xrmGridSimilar, &gridSimilar, 0}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Mode));
        band->SetReportMode(c.Mode);
        control->Prints.clear();
        report->Prepare();
        ASSERT_EQ(report->QRPrinter()->PageCount(), 1);
        EXPECT_EQ(Joined(PrintTexts()), *c.Expected);
        for (size_t n = 0; n < control->Prints.size(); ++n)
            EXPECT_EQ(control->Prints[n].Count, static_cast<Integer>(n));
        EXPECT_EQ(Play(0).Dots.size(), c.Dots);
        // Everything is given back after the run.
        EXPECT_TRUE(control->Cells().empty());
        EXPECT_EQ(band->PrintCount(), 0);
        EXPECT_EQ(control->LastPageNumber(), -1);
    }
    // One column page: no marks.
    report->Page()->SetPaperSize(TQRPaperSize::A4);
    band->SetReportMode(xrmAllRowsConsistently);
    control->Prints.clear();
    report->Prepare();
    EXPECT_EQ(control->Prints.size(), 13u);
    EXPECT_TRUE(Play(0).Dots.empty());
}

TEST_F(ReportBridge, DotsMarkTheColumnPageAtBothRowEnds) {
    PaperForColumns(3);
    band->SetHeight(40);
    report->Prepare();
    const TLogDC dc = Play(0);
    const auto& print = control->Prints[7]; // data row 3 on column page 1: two dots at each end
    std::vector<TRect> dots;
    for (const TRect& d : dc.Dots)
        if (d.Top >= print.Top && d.Bottom <= print.Bottom) dots.push_back(d);
    ASSERT_EQ(dots.size(), 4u);
    const TQRPrinter& p = *report->QRPrinter();
    const double xs = band->Size()->Width() / band->Width(), h = band->Size()->Height(), top = 10 + 7 * h;
    std::sort(dots.begin(), dots.end(), [](const TRect& a, const TRect& b) {
        return std::pair(a.Left, a.Top) < std::pair(b.Left, b.Top);
    });
    // Radius 2 band pixels, centred 7 pixels in from each end, at a third and two thirds down.
    const double centresX[] = {10 + 7 * xs, 10 + (band->Width() - 7) * xs};
    for (int k = 0; k < 4; ++k) {
        const TRect& d = dots[static_cast<size_t>(k)];
        EXPECT_NEAR(d.Left, p.XPos(centresX[k / 2] - 2 * xs), 1);
        EXPECT_NEAR(d.Right, p.XPos(centresX[k / 2] + 2 * xs), 1);
        EXPECT_NEAR((d.Top + d.Bottom) / 2.0, p.YPos(top + h * (k % 2 + 1) / 3), 1);
    }
}

TEST_F(ReportBridge, SpansClippedColumnsAndTextPlaces) {
    const TQRPrinter& p = *report->QRPrinter();
    const auto X = [&](double px) { return p.XPos(10 + px * band->Size()->Width() / band->Width()); };

    // The first column alone on the first page: the grand total's span ends off that page, so its
    // box runs to the frame's right edge without a border there and goes on on the next page.
    PaperForColumns(0);
    report->Prepare();
    const Integer W = band->Width();
    {
        // Every column on a page of its own; row 12 comes last, once per page.
        const size_t pages = control->Prints.size() / 13;
        ASSERT_EQ(pages, 5u);
        const auto& onFirst = control->Prints[12 * pages];
        const auto& onSecond = control->Prints[12 * pages + 1];
        ASSERT_EQ(onFirst.Page, onSecond.Page);
        const TLogDC dc = Play(onFirst.Page - 1);
        std::vector<const TLogDC::TText*> first, second;
        for (const auto& t : dc.Texts) {
            if (t.Y >= onFirst.Top && t.Y < onFirst.Bottom) first.push_back(&t);
            if (t.Y >= onSecond.Top && t.Y < onSecond.Bottom) second.push_back(&t);
        }
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0]->Text, "Total");
        EXPECT_EQ(first[0]->Clip.Right, X(W - 15));
        ASSERT_FALSE(second.empty());
        EXPECT_EQ(second[0]->Text, "Total");
        EXPECT_EQ(second[0]->Clip.Left, X(15));
        // Vertical borders of that row: the left one at the first column only.
        auto verticalsIn = [&](const TTestGridControl::TPrint& pr) {
            std::vector<Integer> xs;
            for (const auto& l : dc.Lines)
                if (l.A.X == l.B.X && l.A.Y >= pr.Top && l.B.Y <= pr.Bottom + 1) xs.push_back(l.A.X);
            return xs;
        };
        EXPECT_EQ(verticalsIn(onFirst).size(), 1u);
        const std::vector<Integer> v2 = verticalsIn(onSecond);
        ASSERT_EQ(v2.size(), 1u);
        EXPECT_GT(v2[0], X(15 + 20)); // the right border only
        // The first print of a later report page is closed at its top as well.
        const auto next = std::find_if(control->Prints.begin(), control->Prints.end(),
                                       [&](const auto& pr) { return pr.Page == onFirst.Page; });
        ASSERT_GT(next->Count, 0);
        EXPECT_TRUE(std::any_of(dc.Lines.begin(), dc.Lines.end(), [&](const TLogDC::TLine& l) {
            return l.A.Y == l.B.Y && std::abs(l.A.Y - next->Top) <= 4 && l.A.X == X(15);
        }));
    }

    // Text places by area: captions left, data right, column headers centred, with a pad of 3.
    report->Page()->SetPaperSize(TQRPaperSize::A4);
    control->Prints.clear();
    report->Prepare();
    {
        const TLogDC dc = Play(0);
        auto find = [&](const String& text, Integer print) -> const TLogDC::TText* {
            const auto& pr = control->Prints[static_cast<size_t>(print)];
            for (const auto& t : dc.Texts)
                if (t.Text == text && t.Y >= pr.Top && t.Y < pr.Bottom) return &t;
            return nullptr;
        };
        const auto* north = find("North", 3);
        const auto* value = find("1.00", 3);
        const auto* year = find("2001", 0);
        ASSERT_TRUE(north && value && year);
        const Integer pad = X(3) - X(0);
        auto screen = CreateScreenReferenceDC();
        // The bridge lays texts out in the screen's measure. This log device measures every
        // character alike, wider than the recorded advances, so the player narrows the drawn
        // font to them; the widths that placed the texts are those of the font as recorded.
        auto width = [&](const TLogDC::TText* t) {
            TFontData recorded = t->Font;
            recorded.Stretch = 0;
            return screen->TextExtent(t->Text, recorded).cx;
        };
        EXPECT_EQ(north->X, north->Clip.Left + pad);
        EXPECT_EQ(value->X + width(value), value->Clip.Right - pad);
        EXPECT_NEAR(year->X, (year->Clip.Left + year->Clip.Right - width(year)) / 2.0, 1);
        // Vertically centred in the band.
        const Integer height = screen->TextExtent(north->Text, north->Font).cy;
        EXPECT_NEAR(north->Y, (north->Clip.Top + north->Clip.Bottom - height) / 2.0, 1);
        // Columns are as wide as the printed texts need: each keeps its pad on both sides.
        for (const auto& t : dc.Texts) {
            SCOPED_TRACE(t.Text);
            EXPECT_GE(t.X, t.Clip.Left + pad);
            EXPECT_LE(t.X + width(&t), t.Clip.Right - pad);
        }
    }
}

TEST_F(ReportBridge, AVerticalSpanIsLabelledAgainAfterAReportPageBreak) {
    // Five rows a page: North's rows 3-5 break after row 4; every later page repeats the three
    // header rows and holds two data rows, so South's rows 6-8 break after row 6.
    band->SetHeight(209);
    band->SetReportMode(xrmGridSimilar);
    report->Prepare();
    ASSERT_EQ(report->QRPrinter()->PageCount(), 5);
    const std::vector<String> texts = Joined(PrintTexts());
    ASSERT_EQ(texts.size(), 13u);
    EXPECT_EQ(texts[4], "Nuts|2.00|3.00|5.00");
    EXPECT_EQ(texts[5], "North|Total|2.00|4.00|6.00");
    EXPECT_EQ(texts[6], "South|Bolts|4.00|5.00|9.00");
    EXPECT_EQ(texts[7], "South|Nuts|6.00|7.00|13.00");
    // Pens of 1 and 1.5 band pixels at 600 dpi: 6.25 and 9.375 device pixels, rounded.
    std::set<Integer> widths;
    for (const auto& l : Play(1).Lines)
        widths.insert(l.Width);
    EXPECT_EQ(widths, (std::set<Integer>{6, 9}));
}

TEST_F(ReportBridge, ExportOptionsAreTheBandsOwn) {
    TExportOptions* own = band->ExportOptions();
    EXPECT_TRUE(own->UseFontStyles());
    for (TFont* f : {own->DataFont(), own->LabelFont(), own->CaptionFont()}) {
        EXPECT_EQ(f->Name(), "Arial");
        EXPECT_EQ(f->Size(), 10);
        EXPECT_EQ(f->Color(), 0);
    }
    EXPECT_EQ(own->DataColor(), 0xFFFFFF);
    EXPECT_EQ(own->LabelColor(), 0xFFFFFF);
    EXPECT_EQ(own->CaptionColor(), 0xFFFFFF);
    EXPECT_EQ(band->BandTypeName(), "TrelmGridBand");

    // Its own object and nil change nothing; a caller's object is copied and stays the caller's.
    band->SetExportOptions(own);
    band->SetExportOptions(static_cast<const TExportOptions*>(nullptr));
    band->SetExportOptions(std::unique_ptr<TExportOptions>());
    EXPECT_EQ(band->ExportOptions(), own);
    {
        TExportOptions mine;
        mine.SetLabelColor(clSilver);
        band->SetExportOptions(&mine);
    }
    EXPECT_EQ(band->ExportOptions(), own);
    EXPECT_EQ(own->LabelColor(), clSilver);
    // An object handed over belongs to the band.
    auto given = std::make_unique<TExportOptions>();
    given->SetDataColor(clYellow);
    const TExportOptions* raw = given.get();
    band->SetExportOptions(std::move(given));
    EXPECT_EQ(band->ExportOptions(), raw);
    control->Prepare();
    EXPECT_EQ(control->Cells()[2][3].Color, clYellow);
}

TEST_F(ReportBridge, NoGridAnInactiveCubeOrAFreedGridPrintNothing) {
    auto printsNothing = [&](const char* what) {
        SCOPED_TRACE(what);
        control->Prepare();
        EXPECT_EQ(band->PrintCount(), 0);
        EXPECT_TRUE(control->Cells().empty());
        report->Prepare();
        EXPECT_TRUE(control->Prints.empty());
        if (report->QRPrinter()->PageCount() > 0) {
            EXPECT_TRUE(Play(0).Texts.empty());
        }
    };
    cube->SetActive(false);
    printsNothing("inactive cube");
    cube->SetActive(true);
    Application()->ProcessMessages();
    control->Prepare();
    EXPECT_GT(band->PrintCount(), 0);
    delete grid;
    grid = nullptr;
    EXPECT_EQ(band->QuarlexGrid(), nullptr);
    printsNothing("freed grid");
    printsNothing("no grid");
}

TEST_F(ReportBridge, CornerCasesOfLayoutAndSize) {
    // A row caption wider than the page: cut to the page, alone on the first column page.
    band->OnPrintCell = [](TQRTrelmGridBand*, TExportNode& node, TFont* font, TColor&) {
        if (node.NodeType == enDimLabel && node.RowNode->GetLabelText() == "North") font->SetSize(300);
    };
    control->Prepare();
    const Integer W = band->Width();
    const auto& columns = control->Columns();
    EXPECT_EQ(columns[0].TextWidth, W - 38);
    EXPECT_EQ(columns[0].Page, 0);
    EXPECT_EQ(columns[0].Left, 15);
    EXPECT_EQ(columns[1].Page, 1);
    EXPECT_EQ(control->Levels()[0].FirstCol, 0);
    EXPECT_EQ(control->Levels()[0].LastCol, 0);
    EXPECT_EQ(control->PageCount(), 2);
    EXPECT_EQ(band->PrintCount(), 26);

    // In the grid-like layout such a caption leaves no room for any column on any page.
    band->SetReportMode(xrmGridSimilar);
    try {
        report->Prepare();
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  "В этом режиме отчет не может быть распечатан - названия измерений по оси строк не "
                  "помещаются на листе");
    }
    EXPECT_TRUE(control->Cells().empty());
    EXPECT_EQ(band->PrintCount(), 0);
    EXPECT_EQ(report->QRPrinter()->PageCount(), 0);
    band->OnPrintCell = nullptr;

    // A band of no width prints nothing.
    band->SetReportMode(xrmAllRowsConsistently);
    report->Page()->SetWidth(20);
    EXPECT_EQ(band->Width(), 0);
    report->Prepare();
    EXPECT_FALSE(control->Prints.empty());
    for (Integer page = 0; page < report->QRPrinter()->PageCount(); ++page) {
        const TLogDC dc = Play(page);
        EXPECT_TRUE(dc.Texts.empty() && dc.Lines.empty() && dc.Fills.empty() && dc.Dots.empty());
    }
}

TEST_F(ReportBridge, StructuresWithoutHeaderRowsOrWithRowsBeyondSixteenBits) {
    band->SetQuarlexGrid(nullptr);
    // No header rows: every print is a data row.
    TGridExportStructure small(3, 4);
    for (Integer r = 0; r < 4; ++r)
        for (Integer c = 0; c < 3; ++c) {
            TExportNode& n = *small.GetItem(c, r);
            n.NodeType = enData;
            n.ColSpan = n.RowSpan = 1;
        }
    small.FixedCols = 1;
    // The handler makes the structure's value texts ("0") print.
    band->OnPrintCell = [](TQRTrelmGridBand*, TExportNode&, TFont*, TColor&) {};
    control->Structure = &small;
    report->Prepare();
    ASSERT_EQ(control->Prints.size(), 4u);
    EXPECT_EQ(Joined(PrintTexts()), (std::vector<String>{"0|0|0", "0|0|0", "0|0|0", "0|0|0"}));

    // 70,000 rows, one label spanning the last 4,000 of them.
    TGridExportStructure tall(2, 70000);
    for (Integer r = 0; r < 70000; ++r) {
        TExportNode& n = *tall.GetItem(1, r);
        n.NodeType = enData;
        n.ColSpan = n.RowSpan = 1;
    }
    TExportNode& label = *tall.GetItem(0, 66000);
    label.NodeType = enDimLabel;
    label.ColSpan = 1;
    label.RowSpan = 4000;
    tall.FixedCols = 1;
    control->Structure = &tall;
    control->Prepare();
    EXPECT_EQ(band->PrintCount(), 70000);
    EXPECT_EQ(control->HeaderRows(), 0);
    EXPECT_EQ(control->Cells()[0][69999].OwnerRow, 66000);
    EXPECT_EQ(control->Cells()[1][69999].OwnerRow, 69999);
    EXPECT_EQ(control->Cells()[0][65999].OwnerRow, 65999); // empty, under no span
    control->UnPrepare();
}

TEST_F(ReportBridge, ThePrintCellHandlerChangesNodeFontAndBackground) {
    control->Prepare();
    std::vector<String> plain;
    for (const auto& column : control->Cells())
        for (const auto& c : column)
            plain.push_back(c.Text);
    // A handler that changes nothing changes nothing.
    band->OnPrintCell = [](TQRTrelmGridBand*, TExportNode&, TFont*, TColor&) {};
    control->Prepare();
    std::vector<String> handled;
    for (const auto& column : control->Cells())
        for (const auto& c : column) {
            handled.push_back(c.Text);
            if (!c.Empty) {
                EXPECT_EQ(c.Color, 0xFFFFFF);
            }
        }
    EXPECT_EQ(handled, plain);
    EXPECT_EQ(control->Fonts().size(), 1u);

    band->OnPrintCell = [](TQRTrelmGridBand* sender, TExportNode& node, TFont* font, TColor& bg) {
        if (node.NodeType == enData && node.Row == 0 && node.Col == 0) node.IsNull = true;
        if (node.NodeType == enData && node.Value() > 30) bg = clYellow;
        if (node.NodeType == enDimLabel) font->SetStyle(TFontStyles{TFontStyle::fsBold});
    };
    control->Prepare();
    const auto& cells = control->Cells();
    EXPECT_EQ(cells[2][3].Text, "");
    EXPECT_FALSE(cells[2][3].Empty);
    EXPECT_EQ(cells[3][3].Text, "1.00");
    EXPECT_EQ(cells[4][12].Color, clYellow);
    EXPECT_EQ(cells[4][11].Color, clYellow);
    EXPECT_EQ(cells[4][10].Color, 0xFFFFFF);
    EXPECT_TRUE(control->CellFont(cells[0][3]).Style.Contains(TFontStyle::fsBold));
    EXPECT_FALSE(control->CellFont(cells[2][3]).Style.Contains(TFontStyle::fsBold));
    EXPECT_EQ(control->Fonts().size(), 2u);
    // Measured in the bold font.
    EXPECT_GT(cells[0][3].TextWidth, 0);
}

// The application's printer writes PDF files while it lives.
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

std::string LayoutText(const QString& pdf, int page) {
    return printtest::ToolOutput(
        "pdftotext", {"-layout", "-f", QString::number(page), "-l", QString::number(page), pdf, "-"});
}

TEST_F(ReportBridge, PrintedToPdfTheGridReadsInOrderInTheOutsideTools) {
    for (const char* tool : {"qpdf", "pdfinfo", "pdftotext", "pdftoppm"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " is missing (scripts/setup.sh installs qpdf and poppler-utils)";
    TPdfPrinterScope pdf;
    SalesReport();

    const QString consistent = pdf.File("consistent.pdf"), similar = pdf.File("similar.pdf");
    report->PrintToFile(consistent.toStdString());
    band->SetReportMode(xrmGridSimilar);
    report->PrintToFile(similar.toStdString());

    // 26 prints of 100 px under a title of 123 px: 9 on the first page, then 10 a page. The
    // grid-like layout repeats the 3 header rows over a page that starts with data (page 2 holds
    // them and the last 4 data rows) and keeps the second column page's header with its data:
    // pages 3 and 4 hold its 13 rows and the repeated header.
    const std::pair<QString, int> runs[] = {{consistent, 3}, {similar, 4}};
    for (const auto& [file, pages] : runs) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(printtest::RunTool("qpdf", {"--check", file}), 0);
        EXPECT_EQ(printtest::PageSizePoints(file), "595 x 842");
        EXPECT_EQ(printtest::PageCount(file), pages);
        std::string p2;
        for (int page = 2; page <= pages; ++page)
            p2 += LayoutText(file, page);
        const std::string p1 = LayoutText(file, 1);
        EXPECT_NE(p1.find("Sales report"), std::string::npos);
        EXPECT_EQ(p2.find("Sales report"), std::string::npos);
        // Captions print no text.
        for (const char* caption : {"region", "product", "year"})
            EXPECT_EQ((p1 + p2).find(caption), std::string::npos) << caption;
    }

    // The consistent order: the header block of each column page, then each row on both pages.
    const std::string c1 = LayoutText(consistent, 1) + LayoutText(consistent, 2) + LayoutText(consistent, 3);
    const std::vector<std::string> order = {"2001", "Sum",   "Total", "North",
                                            "1.00", "North", "5.00",  "South"};
    size_t at = 0;
    for (const std::string& text : order) {
        const size_t found = c1.find(text, at);
        EXPECT_NE(found, std::string::npos) << text;
        at = found == std::string::npos ? at : found + text.size();
    }
    // The grid-like order: the row captions once more on the second column page.
    const std::string s =
        LayoutText(similar, 1) + LayoutText(similar, 2) + LayoutText(similar, 3) + LayoutText(similar, 4);
    const size_t first = s.find("West"), again = s.find("West", first + 4);
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(again, std::string::npos);
    EXPECT_LT(s.find("30.00"), s.find("66.00"));

    // The first page of the consistent report at 96 dpi: silver label fills, white data fills and
    // a page mark at both ends of each data row.
    const QString png = pdf.File("page");
    ASSERT_EQ(printtest::RunTool("pdftoppm", {"-r", "96", "-png", "-f", "1", "-l", "1", consistent, png}), 0);
    const QImage page = QImage(png + "-1.png").convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(page.isNull());
    if (const char* dir = std::getenv("KV_REPORT_PNG")) {
        page.save(QString(dir) + "/grid-consistent-page1.png");
        printtest::RunTool("pdftoppm", {"-r", "96", "-png", similar, QString(dir) + "/grid-similar"});
    }
    EXPECT_EQ(page.size(), QSize(794, 1123));
    // Prints start below the title: print n at 38 + 123 + 100 n px; print 6 is North/Bolts on
    // column page 0, print 7 the same row on column page 1.
    const int rowTop = 38 + 123 + 100 * 6, left = 38;
    auto gray = [&](int x, int y) { return qGray(page.pixel(x, y)); };
    const QRgb label = page.pixel(left + 15 + 3, rowTop + 4);
    EXPECT_NEAR(qRed(label), 192, 8);
    EXPECT_NEAR(qGreen(label), 192, 8);
    EXPECT_NEAR(qBlue(label), 192, 8);
    EXPECT_GT(gray(left + 15 + 41 + 36 + 10, rowTop + 4), 245); // a data cell's white
    const int right = left + band->Width() - 7;
    for (int x : {left + 7, right}) {
        // Column page 1 of the row: one dot a third of the way down.
        EXPECT_LT(gray(x, rowTop + 33), 100) << x;
        EXPECT_GT(gray(x, rowTop + 67), 200) << x;
        // Column page 2: two dots, at a third and at two thirds.
        EXPECT_LT(gray(x, rowTop + 100 + 33), 100) << x;
        EXPECT_LT(gray(x, rowTop + 100 + 67), 100) << x;
        EXPECT_GT(gray(x, rowTop + 100 + 50), 200) << x;
    }
}

TEST_F(ReportBridge, ThePreviewShowsTheGridReportPageByPage) {
    SalesReport();
    std::vector<String> seen;
    SetQRPreviewHook([&](TQRPreviewForm& f) {
        QTimer::singleShot(0, [&] {
            seen.push_back(f.PageLabel->Caption());
            f.NextButton->Click();
            seen.push_back(f.PageLabel->Caption());
            Application()->ProcessMessages();
            const QImage shot = Grab(&f);
            if (const char* dir = std::getenv("KV_REPORT_PNG"))
                shot.save(QString(dir) + "/grid-preview-page2.png");
            // The page is drawn: grid lines and silver labels on the white paper.
            const TPoint origin = f.ClientToScreen(TPoint(0, 0));
            const TPoint page = f.PageBox->ClientToScreen(TPoint(0, 0));
            int silver = 0;
            for (int y = 0; y < f.PageBox->Height() && page.Y - origin.Y + y < shot.height(); ++y)
                for (int x = 0; x < f.PageBox->Width(); ++x)
                    if (PixelAt(shot, page.X - origin.X + x, page.Y - origin.Y + y) == clSilver) ++silver;
            EXPECT_GT(silver, 100);
            f.CloseButton->Click();
        });
    });
    report->Preview();
    SetQRPreviewHook(nullptr);
    EXPECT_EQ(seen, (std::vector<String>{"Page 1 of 3", "Page 2 of 3"}));
}

TEST_F(ReportBridge, TheBandTravelsWithTheForm) {
    form->SetName("MainForm");
    grid->SetName("PivotGrid");
    band->SetName("GridBand");
    band->SetReportMode(xrmGridSimilar);
    band->ExportOptions()->SetLabelColor(clSilver);
    const String text = ComponentToString(band);
    for (const char* line : {"ReportMode = xrmGridSimilar", "ExportOptions.LabelColor = clSilver",
                             "QuarlexGrid = MainForm.PivotGrid", "Height = 20"})
        EXPECT_NE(text.find(line), String::npos) << line << " in " << text;
    std::unique_ptr<TComponent> read(StringToComponent(text));
    auto* copy = dynamic_cast<TQRTrelmGridBand*>(read.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->ReportMode(), xrmGridSimilar);
    EXPECT_EQ(copy->ExportOptions()->LabelColor(), clSilver);
    EXPECT_EQ(copy->ExportOptions()->DataColor(), 0xFFFFFF);
    EXPECT_EQ(copy->Height(), 20);
}

namespace {

// The texts of a printed page row by row (the cells of a row share their top), top down.
std::vector<String> PageRows(const TLogDC& dc) {
    std::map<Integer, std::vector<const TLogDC::TText*>> rows;
    for (const auto& t : dc.Texts)
        rows[t.Clip.Top].push_back(&t);
    std::vector<String> out;
    for (auto& [top, texts] : rows) {
        std::stable_sort(texts.begin(), texts.end(), [](auto* a, auto* b) { return a->X < b->X; });
        String line;
        for (const auto* t : texts)
            line += (line.empty() ? "" : "|") + t->Text;
        out.push_back(line);
    }
    return out;
}

} // namespace

// Nine rows a printed page, two column pages of 13 grid rows: the second column page's header
// does not start at the foot of page 2 apart from its data, and the pages that start with a
// data row repeat the header rows of their column page above it.
TEST_F(ReportBridge, AColumnPagesHeaderStaysWithItsDataAndHeadsEveryPrintedPage) {
    PaperForColumns(3);
    band->SetHeight(110);
    band->SetReportMode(xrmGridSimilar);
    report->Prepare();
    ASSERT_EQ(report->QRPrinter()->PageCount(), 4);
    ASSERT_EQ(control->Prints.size(), 26u);
    std::vector<Integer> pages;
    for (const auto& p : control->Prints)
        pages.push_back(p.Page);
    EXPECT_EQ(pages, (std::vector<Integer>{1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2,
                                           3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4}));
    const std::vector<std::vector<String>> expected = {
        {"2001|2002", "v|v", "Sum|Sum", "North|Bolts|0.00|1.00", "Nuts|2.00|3.00", "Total|2.00|4.00",
         "South|Bolts|4.00|5.00", "Nuts|6.00|7.00", "Total|10.00|12.00"},
        {"2001|2002", "v|v", "Sum|Sum", "West|Bolts|8.00|9.00", "Nuts|10.00|11.00", "Total|18.00|20.00",
         "Total|30.00|36.00"},
        {"Total", "v", "Sum", "North|Bolts|1.00", "Nuts|5.00", "Total|6.00", "South|Bolts|9.00", "Nuts|13.00",
         "Total|22.00"},
        {"Total", "v", "Sum", "West|Bolts|17.00", "Nuts|21.00", "Total|38.00", "Total|66.00"},
    };
    for (Integer page = 0; page < 4; ++page) {
        SCOPED_TRACE(page + 1);
        EXPECT_EQ(PageRows(Play(page)), expected[static_cast<size_t>(page)]);
    }
    // A repeated head is the column page's own: the data row below it keeps its place after it.
    const TQRPrinter& p = *report->QRPrinter();
    const Integer rowHeight = p.YPos(10 + band->Size()->Height()) - p.YPos(10);
    EXPECT_NEAR(control->Prints[9].Top, p.YPos(10) + 3 * rowHeight, 1);

    // The layout whose rows are framed one by one keeps its order.
    band->SetReportMode(xrmAllRowsConsistently);
    control->Prints.clear();
    report->Prepare();
    ASSERT_EQ(control->Prints.size(), 26u);
    for (size_t n = 0; n < control->Prints.size(); ++n)
        EXPECT_EQ(control->Prints[n].Page, static_cast<Integer>(n / 9 + 1));
}

// Sum and Count under every year: a year's caption spans two columns, and a column page that
// begins in the middle of it shows it again.
TEST_F(ReportBridge, AHeaderSpanningIntoALaterColumnPageIsCaptionedThere) {
    grid->GridInfo()->SummarySettings()->Items(0)->GetFunctions(TFunction::stCount)->SetVisible(true);
    Application()->ProcessMessages();
    // Columns 0 and 1 caption the rows; 2001 covers 2 and 3, which go on different column pages.
    PaperForColumns(2);
    band->SetReportMode(xrmGridSimilar);
    control->Prepare();
    ASSERT_GE(control->PageCount(), 2);
    EXPECT_EQ(control->Levels()[1].FirstCol, 3);
    EXPECT_EQ(control->Cells()[3][0].OwnerCol, 2) << "2001 spans columns 2 and 3";
    const size_t rows = static_cast<size_t>(control->RowCount());
    control->UnPrepare();
    report->Prepare();
    const auto prints = PrintTexts();
    ASSERT_GE(prints.size(), 2 * rows);
    EXPECT_EQ(Join(prints[0]), "2001");
    EXPECT_EQ(Join(prints[1]), "v");
    // The same header rows on the second column page: 2001 and v again over Count.
    ASSERT_FALSE(prints[rows].empty());
    ASSERT_FALSE(prints[rows + 1].empty());
    EXPECT_EQ(prints[rows][0], "2001");
    EXPECT_EQ(prints[rows + 1][0], "v");
    EXPECT_EQ(prints[rows + 2][0], FunctionStrings[TFunction::stCount]);
}

TEST(ReportBridgeRegistration, TheControlAndTheBandGoOnTheQuarlexPage) {
    kvQR::Register();
    std::vector<String> names;
    for (const TPaletteEntry& e : PaletteEntries())
        if (e.Page == "Quarlex") names.push_back(e.Class.ClassName());
    const auto at = [&](const char* name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    ASSERT_LT(at("TQRTrelmGridControl"), static_cast<std::ptrdiff_t>(names.size()));
    EXPECT_EQ(at("TQRTrelmGridBand"), at("TQRTrelmGridControl") + 1);
}
