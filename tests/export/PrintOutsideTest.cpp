// Our metafiles and printed pages opened by programs that share no code with ours: LibreOffice,
// emf2svg, printemf and libwmf for the pictures, qpdf and poppler for the printed PDF, and the
// CUPS PDF queue. The setup script installs them all; where one is missing its check skips.

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "ExportFixture.h"
#include "platform/runtime/Streams.h"
#include "ui/PrintTestSupport.h"

namespace {

using namespace exporttest;
using namespace printtest;

bool HasProgram(const char* name) {
    return std::system((String("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

String ReadFile(const String& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Outside readers place glyphs on their own; blanks are not compared.
String Squeeze(String s) {
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\n' || c == '\r'; }),
            s.end());
    return s;
}

// The 3 x 3 grid of awkward texts, or 40 rows under year headers that span two products each.
enum class TShape { Small, Tall };

struct OutsideFixture : ExportGridFixture {
    String folder;
    void SetUp() override {
        ExportGridFixture::SetUp();
        folder = IncludeTrailingPathDelimiter(GetTempDir()) + "kv_outside_" + IntToStr(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        QDir(QString::fromStdString(folder)).removeRecursively();
        QDir().mkpath(QString::fromStdString(folder));
    }
    void TearDown() override {
        QDir(QString::fromStdString(folder)).removeRecursively();
        ExportGridFixture::TearDown();
    }
    void Make(TShape shape) {
        std::vector<TFact> facts;
        double v = 1;
        if (shape == TShape::Small) {
            for (const char* r : {"Größe €", "a&b", "{x}"})
                for (const char* y : {"2001", "2002", "café"})
                    facts.emplace_back(r, "p", y, v++ * 1.5);
            MakeGrid(facts, {"region"}, {"year"}, false);
            return;
        }
        for (int r = 101; r <= 140; ++r)
            for (const char* y : {"2001", "2002"})
                for (const char* p : {"Bolts", "Nuts"})
                    facts.emplace_back("R" + IntToStr(r), p, y, v++ * 1.25);
        MakeGrid(facts, {"region"}, {"year", "product"}, false);
        TInternalGrid* g = grid->InternalGrid();
        for (Integer c = 1; c < g->ColCount(); ++c)
            g->SetColWidths(c, 200);
        for (Integer r = 0; r < g->RowCount(); ++r)
            g->SetRowHeights(r, 40);
    }
    // Fonts that LibreOffice and our reference measure alike.
    void UseArial(TQuarlexGridExport& e) {
        for (TFont* f : {e.ExportOptions()->CaptionFont(), e.ExportOptions()->LabelFont(),
                         e.ExportOptions()->DataFont()}) {
            f->SetName("Arial");
            f->SetSize(10);
        }
    }
    // Every text the grid shows.
    std::vector<String> CellTexts() {
        auto s = grid->BuildExportStructure();
        std::set<String> texts;
        for (Integer r = 0; r < s->RowCount; ++r)
            for (Integer c = 0; c < s->ColCount; ++c) {
                const TExportNode* n = s->GetItem(c, r);
                if (n->NodeType != enNone && !n->Text().empty()) texts.insert(String(n->Text()));
            }
        return {texts.begin(), texts.end()};
    }
    // LibreOffice converts file to PDF in its folder; pdftotext reads it back.
    String OfficeText(const String& file) {
        const String base = file.substr(0, file.rfind('.'));
        const String cmd = "cd '" + folder + "' && HOME='" + folder +
                           "' soffice --headless -env:UserInstallation=file://" + folder +
                           "/lo --convert-to pdf '" + file + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return ToolOutput("pdftotext", {QString::fromStdString(folder + "/" + base + ".pdf"), "-"});
    }
};

void CheckEnhanced(OutsideFixture& f, TShape shape) {
    const bool office = HasProgram("soffice"), emf2svg = HasProgram("emf2svg-conv"),
               printemf = HasProgram("printemf");
    if (!office && !emf2svg && !printemf)
        GTEST_SKIP() << "soffice, emf2svg-conv and printemf are missing; scripts/setup.sh installs them";
    const String& folder = f.folder;
    {
        f.Make(shape);
        auto* mf = new TQuarlexGridExportToMF(f.form);
        mf->SetGrid(f.grid);
        f.UseArial(*mf);
        const String name = shape == TShape::Small ? "small.emf" : "tall.emf";
        mf->ExportToFile(folder + "/" + name);
        TMetafile pic;
        pic.LoadFromFile(folder + "/" + name);
        const std::vector<String> texts = f.CellTexts();
        ASSERT_GT(texts.size(), 8u);
        if (office) {
            const String got = Squeeze(f.OfficeText(name));
            for (const String& t : texts)
                EXPECT_NE(got.find(Squeeze(t)), String::npos) << t << " in " << got;
        }
        if (emf2svg) {
            ASSERT_EQ(RunTool("emf2svg-conv", {"-i", QString::fromStdString(folder + "/" + name), "-o",
                                               QString::fromStdString(folder + "/e.svg")}),
                      0);
            const String svg = ReadFile(folder + "/e.svg");
            std::set<String> found;
            const std::regex text("<text[^>]*>(?:<!\\[CDATA\\[)?([^<\\]]*)");
            for (auto it = std::sregex_iterator(svg.begin(), svg.end(), text); it != std::sregex_iterator();
                 ++it)
                found.insert((*it)[1].str());
            for (const String& t : texts)
                EXPECT_TRUE(found.count(t)) << t;
        }
        if (printemf) {
            // printemf names the 32-bit batch and warns about the 16-bit one it does not decode.
            QProcess p;
            p.start("printemf", {QString::fromStdString(folder + "/" + name)});
            ASSERT_TRUE(p.waitForFinished(60000));
            const String out = p.readAllStandardOutput().toStdString(),
                         err = p.readAllStandardError().toStdString();
            size_t batches = 0;
            for (size_t at = out.find("*POLYPOLYLINE"); at != String::npos;
                 at = out.find("*POLYPOLYLINE", at + 1))
                ++batches;
            for (size_t at = err.find("unknown record type 90 "); at != String::npos;
                 at = err.find("unknown record type 90 ", at + 1))
                ++batches;
            EXPECT_EQ(batches, 1u) << err;
            // Bounds are inclusive: the page is 0..width-1 by 0..height-1.
            const String bounds = "rclBounds\t\t: (0, 0) - (" + IntToStr(pic.Width() - 1) + ", " +
                                  IntToStr(pic.Height() - 1) + ")";
            EXPECT_NE(out.find(bounds), String::npos) << out.substr(0, 400);
        }
    }
}

TEST_F(OutsideFixture, EnhancedMetafilesOfASmallGridOpenInLibreOfficeEmf2svgAndPrintemf) {
    CheckEnhanced(*this, TShape::Small);
}

TEST_F(OutsideFixture, EnhancedMetafilesOfATallGridOpenInLibreOfficeEmf2svgAndPrintemf) {
    CheckEnhanced(*this, TShape::Tall);
}

TEST_F(OutsideFixture, WindowsMetafilesOpenInLibwmfAndLibreOffice) {
    const bool office = HasProgram("soffice"), libwmf = HasProgram("wmf2svg");
    if (!office && !libwmf) GTEST_SKIP() << "soffice and wmf2svg are missing; scripts/setup.sh installs them";
    Make(TShape::Small);
    auto* mf = new TQuarlexGridExportToMF(form);
    mf->SetGrid(grid);
    mf->SetEnhanced(false);
    UseArial(*mf);
    mf->ExportToFile(folder + "/small.wmf");
    const std::vector<String> texts = CellTexts();
    if (libwmf) {
        ASSERT_EQ(RunTool("wmf2svg", {"-o", QString::fromStdString(folder + "/w.svg"),
                                      QString::fromStdString(folder + "/small.wmf")}),
                  0);
        // libwmf places every character by the dx array, one text element each, in the file's
        // own code page; joined, they give the texts back.
        const String svg = ReadFile(folder + "/w.svg");
        String joined;
        for (size_t end = svg.find("</text>"); end != String::npos; end = svg.find("</text>", end + 1)) {
            const size_t open = svg.rfind('>', end);
            joined += svg.substr(open + 1, end - open - 1);
        }
        const TReplaceFlags all{TReplaceFlag::rfReplaceAll};
        joined = Squeeze(StringReplace(Cp1252ToUtf8(joined), "&amp;", "&", all));
        for (const String& t : texts)
            EXPECT_NE(joined.find(Squeeze(t)), String::npos) << t << " in " << joined;
        EXPECT_NE(joined.find("café"), String::npos);
    }
    if (office) {
        const String got = Squeeze(OfficeText("small.wmf"));
        for (const String& t : texts)
            EXPECT_NE(got.find(Squeeze(t)), String::npos) << t << " in " << got;
    }
}

// Two pages across (the 2002 header is cut after its first column) by two down, on A4.
TEST_F(OutsideFixture, PrintedPagesCarryTheirCaptionsAndCutHeadersOnce) {
    Make(TShape::Tall);
    auto* pr = new TQuarlexGridPrint(form);
    pr->SetGrid(grid);
    UseArial(*pr);
    pr->Page()->SetWidth(210);
    pr->Page()->SetHeight(297);
    pr->Page()->SetPaperIndex(9); // A4
    TkvPageMargins* m = pr->Page()->Margins();
    m->SetLeft(10);
    m->SetRight(10);
    m->SetTop(10);
    m->SetBottom(10);
    TPrinter printer;
    printer.SetPrinterIndex(-1);
    const String file = folder + "/grid.pdf";
    printer.SetFileName(file);
    pr->PrintTo(&printer);
    const QString pdf = QString::fromStdString(file);
    ASSERT_TRUE(QFileInfo::exists(pdf));
    if (HasProgram("qpdf")) {
        QByteArray out;
        EXPECT_EQ(RunTool("qpdf", {"--check", pdf}, &out), 0) << out.toStdString();
    }
    ASSERT_TRUE(HasProgram("pdfinfo")) << "poppler-utils is missing; scripts/setup.sh installs it";
    EXPECT_EQ(PageCount(pdf), 4);
    EXPECT_EQ(PageSizePoints(pdf), "595 x 842");
    struct TPage {
        bool header2002, first, last;
    };
    const TPage pages[] = {
        {true, true, false}, {true, false, true}, {false, true, false}, {false, false, true}};
    for (int p = 1; p <= 4; ++p) {
        SCOPED_TRACE(p);
        const std::string text = PageText(pdf, p);
        const TPage& want = pages[p - 1];
        EXPECT_EQ(text.find("2002") != std::string::npos, want.header2002) << text;
        EXPECT_EQ(text.find("R101") != std::string::npos, want.first);
        EXPECT_EQ(text.find("R140") != std::string::npos, want.last);
        EXPECT_NE(text.find("region"), std::string::npos); // the captions on every page
        EXPECT_NE(text.find("product"), std::string::npos);
    }
    // Every row on some page.
    std::string all;
    for (int p = 1; p <= 4; ++p)
        all += PageText(pdf, p);
    for (int r = 101; r <= 140; ++r)
        EXPECT_NE(all.find("R" + std::to_string(r)), std::string::npos) << r;
}

// The first page of a printed grid read back by poppler at 600 dpi: between each cell's border
// lines, the gaps to its text's ink, in those pixels.
void ExpectTextsClearOfBorders(const QString& pdf, const QString& png) {
    ASSERT_EQ(
        RunTool("pdftoppm", {"-r", "600", "-f", "1", "-l", "1", "-gray", "-png", "-singlefile", pdf, png}),
        0);
    // A whole page at 600 dpi is more than Qt reads by default.
    QImageReader::setAllocationLimit(512);
    QImageReader reader(png + ".png");
    const QImage page = reader.read();
    ASSERT_FALSE(page.isNull()) << reader.errorString().toStdString();
    auto dark = [&](int x, int y) { return qGray(page.pixel(x, y)) < 128; };
    // The grid's horizontal lines: rows dark over most of the table's width.
    QRect table;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (dark(x, y)) table |= QRect(x, y, 1, 1);
    ASSERT_TRUE(table.isValid());
    std::vector<std::pair<int, int>> rules; // first and last row of each line
    for (int y = table.top(); y <= table.bottom(); ++y) {
        int n = 0;
        for (int x = table.left(); x <= table.right(); ++x)
            n += dark(x, y);
        if (2 * n < table.width()) continue;
        if (!rules.empty() && rules.back().second == y - 1)
            rules.back().second = y;
        else
            rules.push_back({y, y});
    }
    ASSERT_GE(rules.size(), 4u) << "a caption row, a label row and the three region rows";
    // The first line may lie on the page's edge, cut in half.
    const int lineWidth = rules[1].second - rules[1].first + 1;
    EXPECT_GE(lineWidth, 5) << "the lines are scaled to the printer";
    int cells = 0, narrowest = page.width();
    for (size_t band = 0; band + 1 < rules.size(); ++band) {
        const int top = rules[band].second + 1, bottom = rules[band + 1].first - 1;
        // The band's vertical lines: columns dark all the way down it.
        std::vector<bool> rule(size_t(page.width()), false);
        for (int x = table.left(); x <= table.right(); ++x) {
            bool all = true;
            for (int y = top; y <= bottom && all; ++y)
                all = dark(x, y);
            rule[size_t(x)] = all;
        }
        // Between two lines: the cell's ink and its gaps to both.
        for (int x = table.left(); x <= table.right();) {
            if (!rule[size_t(x)]) {
                ++x;
                continue;
            }
            while (x <= table.right() && rule[size_t(x)])
                ++x;
            const int from = x;
            while (x <= table.right() && !rule[size_t(x)])
                ++x;
            if (x > table.right()) break;
            int inkLeft = -1, inkRight = -1;
            for (int cx = from; cx < x; ++cx)
                for (int y = top; y <= bottom; ++y)
                    if (dark(cx, y)) {
                        if (inkLeft < 0) inkLeft = cx;
                        inkRight = cx;
                        break;
                    }
            if (inkLeft < 0) continue;
            ++cells;
            narrowest = std::min({narrowest, inkLeft - from, x - 1 - inkRight});
        }
    }
    EXPECT_GE(cells, 9);
    EXPECT_GE(narrowest, lineWidth) << "a text touches its border";
}

// On paper every text keeps a visible gap to the borders of its cell, as on the screen, on the
// virtual 600-dpi printer and through the CUPS queue.
TEST_F(OutsideFixture, PrintedTextsKeepTheirGapToTheCellBorders) {
    if (!HasProgram("pdftoppm")) GTEST_SKIP() << "poppler-utils is missing; scripts/setup.sh installs it";
    Make(TShape::Small);
    auto* pr = new TQuarlexGridPrint(form);
    pr->SetGrid(grid);
    UseArial(*pr);
    TPrinter printer;
    printer.SetPrinterIndex(-1);
    const String file = folder + "/grid.pdf";
    printer.SetFileName(file);
    pr->PrintTo(&printer);
    {
        SCOPED_TRACE("virtual printer");
        ExpectTextsClearOfBorders(QString::fromStdString(file), QString::fromStdString(folder + "/grid"));
    }
    if (!HasPrintQueue()) return;
    TPrinter queue;
    queue.SetPrinterIndex(queue.Printers()->IndexOf("PDF"));
    const QString token = QString("kvgap%1_%2")
                              .arg(QCoreApplication::applicationPid())
                              .arg(QDateTime::currentMSecsSinceEpoch());
    pr->SetTitle(token.toStdString());
    pr->PrintTo(&queue);
    const QString pdf = WaitForJobFile(token);
    ASSERT_FALSE(pdf.isEmpty()) << "no job file in " << CupsPdfFolder().toStdString();
    {
        SCOPED_TRACE("CUPS queue");
        ExpectTextsClearOfBorders(pdf, QString::fromStdString(folder + "/queued"));
    }
    QFile::remove(pdf);
}

TEST_F(OutsideFixture, TheQueuePrintsEveryPage) {
    REQUIRE_PRINT_QUEUE();
    Make(TShape::Tall);
    auto* pr = new TQuarlexGridPrint(form);
    pr->SetGrid(grid);
    UseArial(*pr);
    pr->Page()->SetWidth(210);
    pr->Page()->SetHeight(297);
    pr->Page()->SetPaperIndex(9);
    TPrinter printer;
    printer.SetPrinterIndex(printer.Printers()->IndexOf("PDF"));
    const QString token = QString("kvgrid%1_%2")
                              .arg(QCoreApplication::applicationPid())
                              .arg(QDateTime::currentMSecsSinceEpoch());
    pr->SetTitle(token.toStdString());
    pr->PrintTo(&printer);
    const QString pdf = WaitForJobFile(token);
    ASSERT_FALSE(pdf.isEmpty()) << "no job file in " << CupsPdfFolder().toStdString();
    // The backend distils the job through PostScript, which keeps the glyphs but not the text:
    // pages are checked for their count, size and ink.
    EXPECT_EQ(PageCount(pdf), 4);
    EXPECT_EQ(PageSizePoints(pdf), "595 x 842");
    QTemporaryDir dir;
    for (int page = 1; page <= 4; ++page) {
        const QString png = dir.filePath(QString::number(page));
        ASSERT_EQ(RunTool("pdftoppm", {"-r", "30", "-f", QString::number(page), "-l", QString::number(page),
                                       "-png", "-singlefile", pdf, png}),
                  0);
        QImage image(png + ".png");
        ASSERT_FALSE(image.isNull());
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                dark += qGray(image.pixel(x, y)) < 128;
        EXPECT_GT(dark, 200) << "page " << page;
    }
    QFile::remove(pdf);
}

} // namespace
