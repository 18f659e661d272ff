// The PDF writer: the file's structure checked byte by byte, the drawing primitives, page boxes,
// fonts, spans cut by page edges, and the file read by qpdf and poppler.

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "ExportFixture.h"
#include "OutsideCheck.h"

namespace {

using namespace exporttest;
using namespace outside;

bool Has(const String& text, const String& what) {
    return text.find(what) != String::npos;
}

// Collects what the drawing primitives write, and lets a test choose the page cuts.
class TPdfProbe : public TQuarlexGridExportToPDF {
public:
    using TQuarlexGridExportToPDF::TQuarlexGridExportToPDF;
    String Out;
    bool Collect = false;
    std::vector<Integer> HorzCuts, VertCuts; // last column / row of every page but the last
    void Write(const String& S) override {
        if (Collect)
            Out += S;
        else
            TQuarlexGridExportToPDF::Write(S);
    }
    void CalcHorzPages() override {
        if (HorzCuts.empty()) return TQuarlexGridExportToPDF::CalcHorzPages();
        for (Integer c : HorzCuts)
            AddHorzPage(c);
        AddHorzPage(LastDataCol);
    }
    void CalcVertPages() override {
        if (VertCuts.empty()) return TQuarlexGridExportToPDF::CalcVertPages();
        for (Integer r : VertCuts)
            AddVertPage(r);
        AddVertPage(LastDataRow);
    }
};

struct PDFExportFixture : ExportGridFixture {
    TPdfProbe* pdf = nullptr;
    fs::path dir;
    void SetUp() override {
        ExportGridFixture::SetUp();
        dir = TempFolder("pdf");
    }
    // The grid and a writer on it with Arial 10 everywhere; by default rows region > product,
    // every region open, and columns year: 5 x 12 cells, 2 fixed each way.
    void Make(const std::vector<const char*>& rows = {"region", "product"},
              const std::vector<const char*>& cols = {"year"}) {
        MakeGrid(StandardFacts(), rows, cols);
        pdf = new TPdfProbe(form);
        pdf->SetGrid(grid);
        for (TFont* f : {pdf->ExportOptions()->CaptionFont(), pdf->ExportOptions()->DataFont(),
                         pdf->ExportOptions()->LabelFont()}) {
            f->SetName("Arial");
            f->SetSize(10);
        }
    }
    void TearDown() override {
        fs::remove_all(dir);
        ResetFormatSettings();
        ExportGridFixture::TearDown();
    }
    String Export() {
        TMemoryStream stream;
        pdf->ExportToStream(&stream);
        return String(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
    }
    // The content stream of page k (1-based) of a file with one stream per page, in page order.
    static String Content(const String& file, int k) {
        size_t at = 0;
        for (int i = 0; i < k; ++i)
            at = file.find("stream\r\n", file.find(" obj\r\n<< /Length", at) + 1);
        const size_t start = at + 8;
        return file.substr(start, file.find("endstream", start) - start);
    }
};

TEST_F(PDFExportFixture, TwoPagesWithOneFontNumberTheirObjectsAndOffsetsExactly) {
    Make();
    pdf->VertCuts = {6};
    const String file = Export();
    ASSERT_EQ(file.rfind("%PDF-1.3\r\n", 0), 0u);
    // Objects: 1 and 3 content, 2 and 4 their lengths, 5 outline, 6 F0, 7 resources, 8 tree,
    // 9 and 10 pages, 11 catalog.
    const size_t xref = file.rfind("\r\nxref\r\n") + 2;
    ASSERT_EQ(file.compare(xref, 32, "xref\r\n0 12\r\n0000000000 65535 f\r\n"), 0) << file.substr(xref, 60);
    const size_t entries = xref + 12;
    for (int n = 1; n <= 11; ++n) {
        const String entry = file.substr(entries + 20 * n, 20);
        ASSERT_EQ(entry.substr(10), " 00000 n\r\n") << n;
        const size_t offset = std::stoul(entry.substr(0, 10));
        EXPECT_EQ(file.compare(offset, IntToStr(n).size() + 8, IntToStr(n) + " 0 obj\r\n"), 0) << n;
    }
    EXPECT_TRUE(Has(file, "trailer\r\n<< /Size 12\r\n/Root 11 0 R\r\n>>\r\nstartxref\r\n" +
                              IntToStr(Int64(xref)) + "\r\n%%EOF\r\n"));
    EXPECT_EQ(file.substr(file.size() - 7), "%%EOF\r\n");
    EXPECT_TRUE(Has(file, "/Kids [9 0 R 10 0 R ]"));
    EXPECT_TRUE(Has(file, "<< /Font <</F0 6 0 R  >> /ProcSet [ /PDF /Text ] >>"));
    EXPECT_TRUE(Has(file, "/BaseFont /Helvetica \r\n/Encoding /WinAnsiEncoding "));
    // Each length object holds the bytes of its stream.
    for (int page = 1; page <= 2; ++page) {
        const int n = 2 * page - 1;
        const String open = IntToStr(n) + " 0 obj\r\n<< /Length " + IntToStr(n + 1) + " 0 R >>\r\nstream\r\n";
        const size_t start = file.find(open) + open.size();
        const size_t end = file.find("endstream\r\n", start);
        const String lengthObj =
            IntToStr(n + 1) + " 0 obj\r\n" + IntToStr(Int64(end - start)) + " \r\nendobj";
        EXPECT_TRUE(Has(file, lengthObj)) << lengthObj;
    }
}

TEST_F(PDFExportFixture, PageBoxesInPoints) {
    Make();
    struct TCase {
        Integer width, height, left, top, right, bottom;
        bool landscape;
        const char* media;
        const char* trim;
    };
    const TCase cases[] = {
        // The size asked for to the nearest point: A4 is 595 x 842, as readers know it.
        {210, 297, 10, 10, 10, 10, false, "[0 0 595 842]", "[28 28 567 814]"},
        {210, 297, 10, 20, 10, 10, false, "[0 0 595 842]", "[28 28 567 786]"},
        {210, 297, 10, 10, 10, 10, true, "[0 0 842 595]", "[28 28 814 567]"},
        {420, 297, 10, 10, 10, 10, false, "[0 0 1191 842]", "[28 28 1163 814]"},
    };
    for (const TCase& c : cases) {
        pdf->Page()->SetWidth(c.width);
        pdf->Page()->SetHeight(c.height);
        pdf->Page()->SetOrientation(c.landscape ? TPrinterOrientation::poLandscape
                                                : TPrinterOrientation::poPortrait);
        TkvPageMargins& m = *pdf->Page()->Margins();
        m.SetLeft(c.left);
        m.SetTop(c.top);
        m.SetRight(c.right);
        m.SetBottom(c.bottom);
        const String file = Export();
        EXPECT_TRUE(Has(file, String("/MediaBox ") + c.media)) << c.media;
        EXPECT_TRUE(Has(file, String("/TrimBox ") + c.trim)) << c.trim;
    }
    // A page without a size of its own is the table's size with the margins.
    pdf->Page()->SetWidth(0);
    pdf->Page()->SetHeight(0);
    pdf->Page()->SetOrientation(TPrinterOrientation::poPortrait);
    Integer w = 0, h = 0;
    pdf->OnBeforeExportData = [&](TObject*) {
        w = pdf->PDFPageWidth;
        h = pdf->PDFPageHeight;
        EXPECT_EQ(pdf->PageCount(), 1);
        EXPECT_EQ(w, Integer(Round(MMToPoints(20) + pdf->GetTableWidth())));
        EXPECT_EQ(h, Integer(Round(MMToPoints(20) + pdf->GetTableHeight())));
    };
    const String file = Export();
    EXPECT_TRUE(Has(file, "/MediaBox [0 0 " + IntToStr(w) + " " + IntToStr(h) + "]"));
}

TEST_F(PDFExportFixture, TextsArePlacedAndEscaped) {
    Make();
    pdf->PDFPageHeight = 800;
    pdf->Collect = true;
    TExportCellEventArgs& a = *pdf->CellArgs();
    a.Font->SetName("Arial");
    a.Font->SetSize(10);
    a.Font->SetColor(clBlack);
    struct TCase {
        const char* text;
        TAlignment alignment;
        Integer left, right;
        String expected;
    };
    const TCase cases[] = {
        // Indent 4 at 10 points; "12" is trunc(11.12) = 11 wide: x = Right - 15.
        {"12", TAlignment::taRightJustify, 100, 200, "185 739 Td (12) Tj"},
        {"a(b)\\c", TAlignment::taLeftJustify, 100, 200, "104 739 Td (a\\(b\\)\\\\c) Tj"},
        // 75 points in 51: shortened to what fits, "MMMM..." 41 points wide, and centred.
        {"MMMMMMMMM", TAlignment::taCenter, 100, 151, "105 739 Td (MMMM...) Tj"},
        // Too wide for the full margin but not for a point on either side: it leans on its edge.
        {"1234567", TAlignment::taRightJustify, 100, 141, "102 739 Td (1234567) Tj"},
        {"caf\xC3\xA9 \xE2\x82\xAC", TAlignment::taLeftJustify, 0, 50, "4 739 Td (caf\xE9 \x80) Tj"},
    };
    for (const TCase& c : cases) {
        pdf->Out.clear();
        a.ValueString = c.text;
        a.Alignment = c.alignment;
        pdf->CellRect = TRect(c.left, 50, c.right, 70);
        pdf->WriteText();
        EXPECT_EQ(pdf->Out, "BT\r\n/F0 10 Tf\r\n" + c.expected + "\r\nET\r\n") << c.text;
    }
    const auto& widths = TQuarlexGridExportToPDF::CharWidths();
    Int64 sum = 0;
    for (int32_t w : widths)
        sum += w;
    EXPECT_EQ(sum, 123990);
    const std::pair<int, int> listed[] = {
        {0, 300},    {31, 300},   {32, 275},  {'0', 556}, {'9', 556}, {'A', 667}, {'M', 889}, {'W', 944},
        {'@', 1000}, {'%', 1000}, {'a', 500}, {'i', 278}, {'m', 820}, {'w', 722}, {245, 278}, {255, 278}};
    for (const auto& [code, width] : listed)
        EXPECT_EQ(widths[static_cast<size_t>(code)], width) << code;
}

TEST_F(PDFExportFixture, FillsAndColoursGoThroughRGB) {
    Make();
    FormatSettings.DecimalSeparator = ',';
    pdf->PDFPageHeight = 800;
    pdf->Collect = true;
    pdf->CurrentColor = clBlack;
    pdf->FillRect(TRect(100, 50, 200, 70), clSilver);
    EXPECT_EQ(pdf->Out, "0.75 0.75 0.75 rg\r\n100 730 100 20 re f\r\n0.00 0.00 0.00 rg\r\n");
    // A system colour is its RGB value, never its raw bits.
    pdf->Out.clear();
    pdf->FillRect(TRect(0, 0, 10, 10), clBtnFace);
    const TColor face = ColorToRGB(clBtnFace);
    String rg;
    for (int c : {GetRValue(face), GetGValue(face), GetBValue(face)}) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%d.%02d ", (c * 100 + 127) / 25500, ((c * 100 + 127) / 255) % 100);
        rg += buf;
    }
    EXPECT_EQ(pdf->Out.substr(0, pdf->Out.find('\r')), rg + "rg");
    EXPECT_NE(pdf->Out.find("0.00 0.00 0.00 rg"), String::npos);

    // In a whole export: no colour is a white cell (no fill) and black text (no colour change).
    pdf->Collect = false;
    ResetFormatSettings();
    pdf->OnExportDataCell = [](TObject*, Integer, Integer, Double&, String&, TFont*& font, TColor& colour,
                               bool&) {
        colour = clNone;
        font->SetColor(clNone);
    };
    pdf->ExportOptions()->SetLabelColor(clSilver);
    const String file = Export();
    EXPECT_FALSE(Has(file, "1.00 1.00 1.00 rg"));
    EXPECT_TRUE(Has(file, "0.75 0.75 0.75 rg"));
    // Every fill is silver (the labels), never a white box over a data cell.
    size_t fills = 0;
    for (size_t at = file.find(" re f"); at != String::npos; at = file.find(" re f", at + 1))
        ++fills;
    EXPECT_EQ(fills,
              size_t(6 + 20)); // labels over the data columns and beside the data rows, covered ones too
}

TEST_F(PDFExportFixture, BaseFontsFollowTheFaceAndStyle) {
    Make();
    const std::tuple<const char*, TFontStyles, const char*> cases[] = {
        {"Arial", {}, "Helvetica"},
        {"Arial", {fsBold, fsItalic}, "Helvetica-BoldOblique"},
        {"Courier New", {fsBold}, "Courier-Bold"},
        {"Courier New", {fsItalic}, "Courier-Oblique"},
        {"Times New Roman", {fsItalic}, "Times-Italic"},
        {"Tahoma", {fsBold}, "Times-Roman"},
        {"Wingdings", {fsBold}, "ZapfDingbats"},
    };
    TFont font;
    for (const auto& [name, style, base] : cases) {
        font.SetName(name);
        font.SetStyle(style);
        EXPECT_EQ(TQuarlexGridExportToPDF::BaseFontName(&font), base) << name;
    }
    pdf->ExportOptions()->LabelFont()->SetName("Wingdings");
    const String file = Export();
    EXPECT_TRUE(Has(file, "/Name /F1 \r\n/BaseFont /ZapfDingbats \r\n/Encoding /StandardEncoding "));
    EXPECT_FALSE(Has(file, "/Name /F2"));
}

// What the borders of each cell were on each page, and its text.
struct TSpanRecorder {
    std::map<std::tuple<Integer, Integer, Integer>, std::pair<unsigned, String>> Seen; // page, col, row
    Integer Page = -1;
    void Attach(TQuarlexGridExport* e) {
        e->OnExportPage = [this](TObject*, Integer p) { Page = p; };
        e->OnExportCell = [this](TObject*, TEventArgs* args) {
            auto* a = static_cast<TExportCellEventArgs*>(args);
            Seen[{Page, a->Col, a->Row}] = {static_cast<unsigned>(a->Borders.Bits()), a->ValueString};
        };
    }
    std::pair<unsigned, String> At(Integer page, Integer col, Integer row) { return Seen[{page, col, row}]; }
};
constexpr unsigned L = 1, T = 2, R = 4, B = 8;

TEST_F(PDFExportFixture, AColumnHeaderCutByAPageEdgeIsOutlinedWithoutItsText) {
    // Columns year > product: 2001 spans Bolts, Nuts and Total.
    Make({"region"}, {"year", "product"});
    auto s = grid->BuildExportStructure();
    ASSERT_EQ(s->FixedCols, 1);
    const Integer first = s->FixedCols;
    ASSERT_EQ(s->GetItem(first, 0)->ColSpan, 3);
    ASSERT_EQ(s->GetItem(first, 0)->NodeType, enDimLabel);
    pdf->HorzCuts = {first}; // the span is cut after its first column
    TSpanRecorder rec;
    rec.Attach(pdf);
    const String file = Export();
    // Page 1: the span's first column, closed at the page edge; page 2: the rest, outlined.
    EXPECT_EQ(rec.At(0, first, 0), std::make_pair(L | T | R | B, String("2001")));
    EXPECT_EQ(rec.At(1, first + 1, 0), std::make_pair(L | T | B, String()));
    EXPECT_EQ(rec.At(1, first + 2, 0), std::make_pair(T | R | B, String()));
    EXPECT_TRUE(Has(Content(file, 1), "(2001) Tj"));
    EXPECT_FALSE(Has(Content(file, 2), "(2001) Tj"));
}

TEST_F(PDFExportFixture, ARowCaptionCutByAPageEdgeGoesOnWithoutItsText) {
    Make();
    // North spans rows 2 to 4; the page ends after row 3.
    pdf->VertCuts = {3};
    TSpanRecorder rec;
    rec.Attach(pdf);
    const String file = Export();
    EXPECT_EQ(rec.At(0, 0, 2), std::make_pair(L | T | R, String("North")));
    EXPECT_EQ(rec.At(0, 0, 3), std::make_pair(L | R | B, String()));
    EXPECT_EQ(rec.At(1, 0, 4), std::make_pair(L | T | R | B, String()));
    EXPECT_TRUE(Has(Content(file, 1), "(North) Tj"));
    EXPECT_FALSE(Has(Content(file, 2), "(North) Tj"));
}

TEST_F(PDFExportFixture, AFailedExportLeavesNothingBehind) {
    Make();
    for (TFont* f : {pdf->ExportOptions()->CaptionFont(), pdf->ExportOptions()->DataFont(),
                     pdf->ExportOptions()->LabelFont()})
        f->SetColor(clRed);
    int cells = 0;
    pdf->OnExportDataCell = [&](TObject*, Integer, Integer, Double&, String&, TFont*&, TColor&, bool&) {
        if (++cells == 3) throw EkvExportException("handler failed");
    };
    TMemoryStream stream;
    EXPECT_THROW(pdf->ExportToStream(&stream), EkvExportException);
    EXPECT_EQ(pdf->CurrentColor, clRed); // the page never ended
    EXPECT_TRUE(pdf->PageRefs.empty());
    EXPECT_TRUE(pdf->ObjectOffsets.empty());
    EXPECT_TRUE(pdf->FontNames.empty());
    EXPECT_EQ(pdf->Lines.Count(), 0u);
    // The next export starts from black, so its first (red) text says its colour.
    pdf->OnExportDataCell = nullptr;
    const String page = Content(Export(), 1);
    const size_t red = page.find("1.00 0.00 0.00 rg"), text = page.find("BT");
    EXPECT_NE(red, String::npos);
    EXPECT_LT(red, text);
}

// The grid header takes room on the first page and the grid footer on the last: no row below the
// trim box, and the footer on the page.
TEST_F(PDFExportFixture, GridColontitlesTakeTheirRoomFromTheRows) {
    Make();
    pdf->Page()->SetWidth(210);
    pdf->Page()->SetHeight(148);
    for (int i = 0; i < 4; ++i)
        pdf->Page()->Margins()->SetMargins(i, 10);
    pdf->SetHeader("Start");
    pdf->GridHeader()->SetMargin(60);
    pdf->SetFooter("End");
    pdf->GridFooter()->SetMargin(60);
    std::map<Integer, Integer> lowest; // page -> lowest row bottom
    Integer page = -1, pages = 0, trimBottom = 0, footer = Integer(Trunc(MMToPoints(60)));
    pdf->OnExportPage = [&](TObject*, Integer p) {
        page = p;
        pages = pdf->PageCount();
        trimBottom = pdf->TrimBoxRect().Bottom;
    };
    pdf->OnExportCell = [&](TObject*, TEventArgs*) {
        lowest[page] = std::max(lowest[page], pdf->CellRect.Bottom);
    };
    const String file = Export();
    ASSERT_GE(pages, 2);
    for (const auto& [p, bottom] : lowest)
        EXPECT_LE(bottom, trimBottom) << p;
    EXPECT_LE(lowest[pages - 1] + footer, trimBottom);
    EXPECT_TRUE(Has(Content(file, pages), "(End) Tj"));
    EXPECT_TRUE(Has(Content(file, 1), "(Start) Tj"));
    // Every data row is on some page, once.
    size_t rows = 0;
    for (int k = 1; k <= pages; ++k) {
        const String c = Content(file, k);
        for (size_t at = c.find("(Bolts) Tj"); at != String::npos; at = c.find("(Bolts) Tj", at + 1))
            ++rows;
    }
    EXPECT_EQ(rows, 3u);
}

// A page header or footer that its margin cannot hold moves the rows off it, on a page of its own
// size and on a page sized to the table; a margin that holds it moves nothing.
TEST_F(PDFExportFixture, ThePageHeaderAndFooterKeepClearOfTheRows) {
    Make();
    for (TkvColontitle* c : {pdf->Page()->Header(), pdf->Page()->Footer()}) {
        c->Font()->SetName("Arial");
        c->Font()->SetSize(10);
        c->SetMargin(5);
    }
    pdf->Page()->Header()->Text()->SetText("Sales by region, page &[Page]");
    pdf->Page()->Footer()->Text()->SetText("Printed &[Date]");
    Integer top = 0, bottom = 0;
    pdf->OnExportPage = [&](TObject*, Integer) {
        top = 1 << 30;
        bottom = 0;
    };
    pdf->OnExportCell = [&](TObject*, TEventArgs*) {
        top = std::min(top, pdf->CellRect.Top);
        bottom = std::max(bottom, pdf->CellRect.Bottom);
    };
    // The header's box is 14 to 26 points from the top, its descenders reach 28; the footer's
    // box ends 14 points above the bottom edge and is 12 high.
    struct TCase {
        Integer Width, Height, Margin;
    };
    for (const TCase& c : {TCase{210, 297, 0}, TCase{0, 0, 0}, TCase{210, 297, 20}}) {
        SCOPED_TRACE(c.Width);
        SCOPED_TRACE(c.Margin);
        pdf->Page()->SetWidth(c.Width);
        pdf->Page()->SetHeight(c.Height);
        for (int i = 0; i < 4; ++i)
            pdf->Page()->Margins()->SetMargins(i, c.Margin);
        const String file = Export();
        const String content = Content(file, 1);
        // The page without margins, to look at.
        if (c.Margin == 0 && c.Width > 0 && HasProgram("pdftoppm")) {
            fs::create_directories("artefacts");
            const fs::path pdfFile = dir / "header.pdf";
            std::ofstream(pdfFile, std::ios::binary) << file;
            EXPECT_EQ(Shell("pdftoppm -r 100 -png -f 1 -l 1 -singlefile '" + pdfFile.string() +
                            "' artefacts/pdf_page_header")
                          .Code,
                      0);
        }
        EXPECT_TRUE(Has(content, "(Sales by region, page 1) Tj"));
        EXPECT_TRUE(Has(content, "(Printed "));
        if (c.Margin == 0) {
            EXPECT_GE(top, 28);
            EXPECT_LE(bottom, pdf->PDFPageHeight - 14 - 12);
        } else {
            EXPECT_EQ(top, Integer(Trunc(MMToPoints(c.Margin))));
        }
        // No grid line crosses the header's or the footer's box.
        std::istringstream lines(content);
        String line;
        while (std::getline(lines, line)) {
            Integer x = 0, y = 0;
            char op = 0;
            if (std::sscanf(line.c_str(), "%d %d %c", &x, &y, &op) == 3 && (op == 'm' || op == 'l')) {
                EXPECT_GE(pdf->PDFPageHeight - y, std::min<Integer>(top, 28)) << line;
                EXPECT_LE(pdf->PDFPageHeight - y, pdf->PDFPageHeight - 26) << line;
            }
        }
    }
}

TEST_F(PDFExportFixture, SegmentsAreKeptOnceInTheOrderTheyCame) {
    std::mt19937 random(11);
    TkvSegmentList list;
    std::vector<String> linear;
    for (int i = 0; i < 20000; ++i) {
        const Integer x1 = Integer(random() % 9), y1 = Integer(random() % 9), x2 = Integer(random() % 9),
                      y2 = Integer(random() % 9);
        const String text = Format("%d %d m \r\n%d %d l ", {x1, y1, x2, y2});
        const bool fresh = std::find(linear.begin(), linear.end(), text) == linear.end();
        if (fresh) linear.push_back(text);
        ASSERT_EQ(list.Add(x1, y1, x2, y2), fresh) << i;
    }
    ASSERT_EQ(list.Count(), linear.size());
    for (size_t i = 0; i < linear.size(); ++i) {
        const auto& s = list.Item(i);
        EXPECT_EQ(Format("%d %d m \r\n%d %d l ", {s.X1, s.Y1, s.X2, s.Y2}), linear[i]);
    }
}

// qpdf and poppler read the file: its structure, its boxes, its fonts and each page's texts.
TEST_F(PDFExportFixture, OutsideReadersOpenTheFile) {
    Make();
    REQUIRE_PROGRAM("qpdf");
    REQUIRE_PROGRAM("pdftotext");
    pdf->Page()->SetWidth(210);
    pdf->Page()->SetHeight(297);
    TkvPageMargins& m = *pdf->Page()->Margins();
    m.SetLeft(10);
    m.SetTop(10);
    m.SetRight(10);
    m.SetBottom(10);
    pdf->Page()->Header()->Text()->SetText("Page &[Page] of &[Pages]");
    pdf->Page()->Header()->SetMargin(5);
    pdf->SetHeader("Sales (by region)");
    pdf->GridHeader()->SetMargin(8);
    pdf->SetFooter("End of report");
    pdf->GridFooter()->SetMargin(8);
    pdf->ExportOptions()->SetUseFontStyles(true);
    pdf->ExportOptions()->CaptionFont()->SetStyle(TFontStyles{fsBold});
    pdf->ExportOptions()->SetLabelColor(clSilver);
    grid->GridInfo()->DimState(DimId("region"))->SetCaption("North", "Nord \xC3\xA9t\xC3\xA9");
    pdf->VertCuts = {6};
    const fs::path file = dir / "grid.pdf";
    pdf->ExportToFile(file.string());
    const TRun check = Shell("qpdf --check '" + file.string() + "' 2>&1");
    EXPECT_EQ(check.Code, 0) << check.Out;
    // Runs of blanks as one, so that the columns of the tools' output do not matter.
    auto squeeze = [](const String& text) {
        String out;
        for (char c : text)
            if (c != ' ' || out.empty() || out.back() != ' ') out += c;
        return out;
    };
    const String info = squeeze(Shell("pdfinfo -box '" + file.string() + "' 2>&1").Out);
    EXPECT_TRUE(Has(info, "Pages: 2")) << info;
    EXPECT_TRUE(Has(info, "MediaBox: 0.00 0.00 595.00 842.00")) << info;
    EXPECT_TRUE(Has(info, "TrimBox: 28.00 28.00 567.00 814.00")) << info;
    EXPECT_TRUE(Has(info, "(A4)")) << info;
    // Only standard fonts, Type 1 and not embedded.
    const String fonts = squeeze(Shell("pdffonts '" + file.string() + "' 2>&1").Out);
    EXPECT_TRUE(Has(fonts, "Helvetica-Bold Type 1 WinAnsi no no no")) << fonts;
    EXPECT_TRUE(Has(fonts, "Helvetica Type 1 WinAnsi no no no")) << fonts;
    std::istringstream lines(fonts);
    String line;
    int listed = 0;
    const std::vector<String> base14 = {"Courier", "Helvetica", "Times-", "ZapfDingbats", "Symbol"};
    while (std::getline(lines, line)) {
        if (line.rfind("name", 0) == 0 || line.rfind("---", 0) == 0 || line.empty()) continue;
        ++listed;
        EXPECT_TRUE(std::any_of(base14.begin(), base14.end(), [&](const String& b) {
            return line.rfind(b, 0) == 0;
        })) << line;
        EXPECT_TRUE(Has(line, " Type 1 ")) << line;
        EXPECT_TRUE(Has(line, " no no no ")) << line;
    }
    EXPECT_GE(listed, 2) << fonts;
    auto pageText = [&](int k) {
        return Shell("pdftotext -layout -f " + std::to_string(k) + " -l " + std::to_string(k) + " '" +
                     file.string() + "' - 2>&1")
            .Out;
    };
    const String one = pageText(1), two = pageText(2);
    auto order = [](const String& text, std::initializer_list<const char*> words) {
        size_t at = 0;
        for (const char* w : words) {
            const size_t found = text.find(w, at);
            if (found == String::npos) return String(w);
            at = found + 1;
        }
        return String();
    };
    EXPECT_EQ(order(one, {"Page 1 of 2", "Sales (by region)", "year", "2001", "2002", "Total", "region",
                          "product", "Nord \xC3\xA9t\xC3\xA9", "Bolts", "Nuts", "Total", "South", "Bolts"}),
              "")
        << one;
    EXPECT_FALSE(Has(one, "End of report"));
    EXPECT_EQ(order(two, {"Page 2 of 2", "year", "2001", "West", "Bolts", "Total", "End of report"}), "")
        << two;
    EXPECT_FALSE(Has(two, "Sales (by region)"));
    // A picture of the first page to look at, kept beside the tests.
    if (HasProgram("pdftoppm")) {
        fs::create_directories("artefacts");
        EXPECT_EQ(
            Shell("pdftoppm -r 50 -png -f 1 -l 1 -singlefile '" + file.string() + "' artefacts/pdf_page1")
                .Code,
            0);
    }
}

} // namespace
