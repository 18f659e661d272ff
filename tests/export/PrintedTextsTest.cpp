// What printed pages and pictures show of numbers too wide for their cells and of control
// characters in member names, read back by programs that share no code with ours: poppler for the
// printed PDF (its words with their boxes, and the page rendered), emf2svg for the enhanced and
// libwmf for the Windows metafile.

#include <QDir>
#include <QImage>

#include <fstream>
#include <regex>
#include <sstream>

#include "ExportFixture.h"
#include "OutsideCheck.h"
#include "ui/PrintTestSupport.h"

namespace {

using namespace exporttest;
using namespace printtest;

// The printer's columns kept after the job, in device pixels.
class TColumnsProbe : public TQuarlexGridPrint {
public:
    using TQuarlexGridPrint::TQuarlexGridPrint;
    std::vector<Integer> Widths;
    Integer Left = 0, Line = 0;
    void ExportPrefix() override {
        TQuarlexGridPrint::ExportPrefix();
        Widths = ColWidths;
        Left = PageRect.Left;
        Line = LineWidth;
    }
};

struct TWord {
    double XMin, XMax;
    std::string Text;
};

// The words poppler finds on the first page, with their boxes in points.
std::vector<TWord> PdfWords(const String& pdf, const String& html) {
    EXPECT_EQ(RunTool("pdftotext", {"-bbox", "-f", "1", "-l", "1", QString::fromStdString(pdf),
                                    QString::fromStdString(html)}),
              0);
    const std::string page = outside::ReadFile(html);
    const std::regex word(
        "<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">([^<]*)</word>");
    std::vector<TWord> words;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), word); it != std::sregex_iterator(); ++it)
        words.push_back({std::stod((*it)[1]), std::stod((*it)[2]), (*it)[3]});
    return words;
}

// A figure with decimals, as the sums are formatted (the years of the labels have none).
bool IsNumber(const std::string& s) {
    return s.find_first_not_of("0123456789,.") == std::string::npos && s.find('.') != std::string::npos &&
           s.find_first_of("0123456789") != std::string::npos;
}

bool IsMark(const std::string& s) {
    return !s.empty() && s.find_first_not_of('#') == std::string::npos;
}

struct PrintedTextsFixture : ExportGridFixture {
    String folder;
    // What the cells hold, as the grid formats them.
    const std::vector<std::string> Values{"16,285.59", "345.98", "123,456,789,012,345.67", "7.50"};
    void SetUp() override {
        ExportGridFixture::SetUp();
        const outside::fs::path dir = outside::TempFolder("printed_texts");
        folder = dir.string();
        // A member name with a tab inside; one year's column too narrow for its sum, as a user
        // narrows it until the screen shows the mark; a sum too wide for any column.
        MakeGrid({"region", "year"},
                 {{"North", "1994", 16285.59},
                  {"North", "1995", 345.98},
                  {"tab\there", "1994", 7.5},
                  {"tab\there", "1995", 123456789012345.67}},
                 {"region"}, {"year"}, false);
        TGridInfo* view = grid->GridInfo();
        view->SummarySettings()->BeginUpdate();
        view->SummarySettings()
            ->Items(0)
            ->FunctionSum()
            ->GetSubFunctions(TSubFunction::sstValue)
            ->SetFormatString("#,##0.00");
        view->SummarySettings()->EndUpdate();
        Application()->ProcessMessages();
        // The 1994 column, the first of the data.
        grid->InternalGrid()->SetColWidths(grid->InternalGrid()->FixedCols(), 40);
        Application()->ProcessMessages();
    }
    void TearDown() override {
        outside::fs::remove_all(folder);
        ExportGridFixture::TearDown();
    }
    template <class T> T* Exporter() {
        auto* e = new T(form);
        e->SetGrid(grid);
        for (TFont* f : {e->ExportOptions()->CaptionFont(), e->ExportOptions()->LabelFont(),
                         e->ExportOptions()->DataFont()}) {
            f->SetName("Arial");
            f->SetSize(10);
        }
        return e;
    }
    // Every number shown is one of the cells' whole; the narrow column and the wide sum show the mark.
    void ExpectWholeOrMarked(const std::vector<std::string>& texts, const char* where) {
        int marks = 0;
        for (const std::string& t : texts) {
            if (IsMark(t)) ++marks;
            if (IsNumber(t))
                EXPECT_NE(std::find(Values.begin(), Values.end(), t), Values.end())
                    << where << " shows " << t << ", a part of a number";
        }
        EXPECT_GE(marks, 2) << where;
        EXPECT_NE(std::find(texts.begin(), texts.end(), "345.98"), texts.end()) << where;
    }
};

// On paper: each word lies inside its cell, so what is copied from the page is what is seen on it;
// numbers are whole or "####"; the tab of a member name is a blank between its two words.
TEST_F(PrintedTextsFixture, PrintedNumbersAreWholeOrMarkedAndATabIsABlank) {
    REQUIRE_PROGRAM("pdftotext");
    auto* pr = Exporter<TColumnsProbe>();
    TPrinter printer;
    printer.SetPrinterIndex(-1);
    const String pdf = folder + "/grid.pdf";
    printer.SetFileName(pdf);
    pr->PrintTo(&printer);
    const std::vector<TWord> words = PdfWords(pdf, folder + "/words.html");
    ASSERT_FALSE(words.empty());
    // Column edges in points: the virtual printer draws at 600 dpi from the paper's corner.
    std::vector<double> edges{pr->Left * 72.0 / 600};
    for (Integer w : pr->Widths)
        edges.push_back(edges.back() + (w + pr->Line) * 72.0 / 600);
    std::vector<std::string> texts;
    for (const TWord& w : words) {
        texts.push_back(w.Text);
        const double middle = (w.XMin + w.XMax) / 2;
        for (size_t k = 0; k + 1 < edges.size(); ++k)
            if (middle >= edges[k] && middle < edges[k + 1]) {
                EXPECT_GE(w.XMin, edges[k]) << w.Text << " starts left of its cell";
                EXPECT_LE(w.XMax, edges[k + 1]) << w.Text << " ends right of its cell";
            }
    }
    ExpectWholeOrMarked(texts, "the printed page");
    const std::string text = ToolOutput("pdftotext", {QString::fromStdString(pdf), "-"});
    EXPECT_NE(text.find("tab here"), std::string::npos) << text;
    EXPECT_EQ(text.find('\t'), std::string::npos);
    // The page as it is seen, kept with the screenshots.
    ASSERT_EQ(RunTool("pdftoppm", {"-r", "100", "-f", "1", "-l", "1", "-png", "-singlefile",
                                   QString::fromStdString(pdf), QString::fromStdString(folder + "/page")}),
              0);
    const QImage page(QString::fromStdString(folder + "/page.png"));
    ASSERT_FALSE(page.isNull());
    QDir().mkpath("screenshots");
    page.copy(0, 0, page.width() / 2, page.height() / 6).save("screenshots/export_printed_marks.png");
}

// In pictures: the same numbers and the same name, as emf2svg and libwmf read them.
TEST_F(PrintedTextsFixture, MetafilesShowNumbersWholeOrMarkedAndATabAsABlank) {
    REQUIRE_PROGRAM("emf2svg-conv");
    REQUIRE_PROGRAM("wmf2svg");
    auto* mf = Exporter<TQuarlexGridExportToMF>();
    mf->ExportToFile(folder + "/grid.emf");
    ASSERT_EQ(RunTool("emf2svg-conv", {"-i", QString::fromStdString(folder + "/grid.emf"), "-o",
                                       QString::fromStdString(folder + "/e.svg")}),
              0);
    const std::string svg = outside::ReadFile(folder + "/e.svg");
    const std::regex element("<text[^>]*>(?:<!\\[CDATA\\[)?([^<\\]]*)");
    std::vector<std::string> texts;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element); it != std::sregex_iterator(); ++it)
        texts.push_back((*it)[1].str());
    ExpectWholeOrMarked(texts, "the enhanced metafile");
    EXPECT_NE(std::find(texts.begin(), texts.end(), "tab here"), texts.end());

    mf->SetEnhanced(false);
    mf->ExportToFile(folder + "/grid.wmf");
    ASSERT_EQ(RunTool("wmf2svg", {"-o", QString::fromStdString(folder + "/w.svg"),
                                  QString::fromStdString(folder + "/grid.wmf")}),
              0);
    // libwmf places every character on its own; joined, without blanks, they give the texts.
    const std::string wmf = outside::ReadFile(folder + "/w.svg");
    std::string joined;
    for (size_t end = wmf.find("</text>"); end != std::string::npos; end = wmf.find("</text>", end + 1)) {
        const size_t open = wmf.rfind('>', end);
        joined += wmf.substr(open + 1, end - open - 1);
    }
    std::erase(joined, ' ');
    EXPECT_NE(joined.find("tabhere"), std::string::npos) << joined;
    EXPECT_NE(joined.find("345.98"), std::string::npos) << joined;
    EXPECT_NE(joined.find("####"), std::string::npos) << joined;
    for (const char* part : {"285.59", "345.67"})
        EXPECT_EQ(joined.find(part), std::string::npos) << part << " in " << joined;
}

} // namespace
