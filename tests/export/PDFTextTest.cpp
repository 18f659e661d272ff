// The PDF writer's texts as a reader sees them: names in any script read back whole (from faces
// embedded as subsets where the standard fonts cannot encode them), every text inside its cell
// with numbers whole or "####", control characters as blanks, and rows as high as their fonts.

#include <regex>

#include "ExportFixture.h"
#include "OutsideCheck.h"
#include "export/kvExportPDFFonts.h"
#include "platform/ui/qt/FontFiles.h"

namespace {

using namespace exporttest;
using namespace outside;

bool Has(const String& text, const String& what) {
    return text.find(what) != String::npos;
}

// Runs of blanks as one, so that the columns of the tools' output do not matter.
String Squeeze(const String& text) {
    String out;
    for (char c : text)
        if (c != ' ' || out.empty() || out.back() != ' ') out += c;
    return out;
}

// Keeps the final text of every data cell, as the writer wrote it.
class TPdfTexts : public TQuarlexGridExportToPDF {
public:
    using TQuarlexGridExportToPDF::TQuarlexGridExportToPDF;
    std::vector<String> DataTexts;
    std::vector<TRect> DataCells;
    void ExportCell(Integer Col, Integer Row) override {
        TQuarlexGridExportToPDF::ExportCell(Col, Row);
        if (CellArgs()->CellType != enData) return;
        DataTexts.push_back(CellArgs()->ValueString);
        DataCells.push_back(CellRect);
    }
};

// A word of pdftotext's boxes: where a reader finds it on the page, in points from the top left.
struct TWord {
    double Left, Top, Right, Bottom;
    String Text;
};

std::vector<TWord> Words(const fs::path& file, int page = 1) {
    const TRun run = Shell("pdftotext -bbox -f " + std::to_string(page) + " -l " + std::to_string(page) +
                           " '" + file.string() + "' - 2>&1");
    static const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    std::vector<TWord> out;
    for (std::sregex_iterator it(run.Out.begin(), run.Out.end(), word), end; it != end; ++it) {
        String text = (*it)[5];
        for (const auto& [entity, c] :
             {std::pair<String, String>{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}})
            for (size_t at = text.find(entity); at != String::npos; at = text.find(entity, at + 1))
                text.replace(at, entity.size(), c);
        out.push_back(
            {std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), text});
    }
    return out;
}

struct PDFTextFixture : ExportGridFixture {
    TPdfTexts* pdf = nullptr;
    fs::path dir;
    void SetUp() override {
        ExportGridFixture::SetUp();
        dir = TempFolder("pdftext");
    }
    void TearDown() override {
        fs::remove_all(dir);
        ExportGridFixture::TearDown();
    }
    // Regions down, products across, without totals; Arial 10 everywhere.
    void Make(const std::vector<std::vector<Variant>>& facts) {
        MakeGrid({"region", "product"}, facts, {"region"}, {"product"}, false);
        pdf = new TPdfTexts(form);
        pdf->SetGrid(grid);
        for (TFont* f : {pdf->ExportOptions()->CaptionFont(), pdf->ExportOptions()->DataFont(),
                         pdf->ExportOptions()->LabelFont()}) {
            f->SetName("Arial");
            f->SetSize(10);
        }
        pdf->ExportOptions()->SetDrawBorders(true);
    }
    fs::path Export(const String& name) {
        const fs::path file = dir / name;
        pdf->DataTexts.clear();
        pdf->DataCells.clear();
        pdf->ExportToFile(file.string());
        const TRun check = Shell("qpdf --check '" + file.string() + "' 2>&1");
        EXPECT_EQ(check.Code, 0) << check.Out;
        return file;
    }
    // A picture of the page beside the tests, to look at.
    static void Picture(const fs::path& file, const String& name) {
        if (!HasProgram("pdftoppm")) return;
        fs::create_directories("artefacts");
        EXPECT_EQ(
            Shell("pdftoppm -r 72 -png -f 1 -l 1 -singlefile '" + file.string() + "' artefacts/" + name).Code,
            0);
    }
};

TEST_F(PDFTextFixture, NamesTheStandardFontsCannotHoldAreEmbeddedAndReadBack) {
    REQUIRE_PROGRAM("qpdf");
    REQUIRE_PROGRAM("pdftotext");
    REQUIRE_PROGRAM("pdffonts");
    const String north = "\xD0\xA1\xD0\xB5\xD0\xB2\xD0\xB5\xD1\x80";          // Север
    const String south = "\xCE\x9D\xCF\x8C\xCF\x84\xCE\xBF\xCF\x82";          // Νότος
    const String apples = "\xD0\xAF\xD0\xB1\xD0\xBB\xD0\xBE\xD0\xBA\xD0\xB8"; // Яблоки
    const String pears = "\xE6\xA2\xA8\xE5\xAD\x90";                          // 梨子
    Make({{north, apples, 1.5}, {south, pears, 2.25}, {"Caf\xC3\xA9", "Bolts", 3}});
    pdf->Page()->SetWidth(210);
    pdf->Page()->SetHeight(297);
    const fs::path file = Export("names.pdf");
    Picture(file, "pdf_unicode_names");
    const String text = Shell("pdftotext -layout '" + file.string() + "' - 2>&1").Out;
    for (const String& name : {north, south, apples, String("Caf\xC3\xA9"), String("Bolts"), String("2.25")})
        EXPECT_TRUE(Has(text, name)) << name << "\n" << text;
    // A face for the CJK names where the machine has one (the setup installs one); "?" where none.
    const bool cjk = plat::TFontFile::ForCharacter(U'\u68A8', false, false) != nullptr;
    if (std::getenv("KV_REQUIRE_OFFICE") != nullptr) EXPECT_TRUE(cjk) << "no installed face has CJK glyphs";
    EXPECT_TRUE(Has(text, cjk ? pears : String("??"))) << text;
    EXPECT_FALSE(Has(text, "??????")) << text;

    // The names are in embedded subsets with a Unicode map; the Latin texts stay in the standard
    // font; the file stays small.
    const String fonts = Squeeze(Shell("pdffonts '" + file.string() + "' 2>&1").Out);
    EXPECT_TRUE(Has(fonts, "CID TrueType Identity-H yes yes yes")) << fonts;
    EXPECT_TRUE(Has(fonts, "Helvetica Type 1 WinAnsi no no no")) << fonts;
    EXPECT_LT(fs::file_size(file), 64u * 1024) << fonts;

    // A page of Latin names names only the standard fonts and embeds nothing.
    grid->GridInfo()->DimState(DimId("region"))->SetCaption(north, "North");
    grid->GridInfo()->DimState(DimId("region"))->SetCaption(south, "South");
    grid->GridInfo()->DimState(DimId("product"))->SetCaption(apples, "Apples");
    grid->GridInfo()->DimState(DimId("product"))->SetCaption(pears, "Pears");
    Application()->ProcessMessages();
    const fs::path latin = Export("latin.pdf");
    const String bytes = ReadFile(latin);
    EXPECT_FALSE(Has(bytes, "/Type0"));
    EXPECT_FALSE(Has(bytes, "/FontFile2"));
    EXPECT_TRUE(Has(Shell("pdftotext -layout '" + latin.string() + "' - 2>&1").Out, "Apples"));
}

// Whatever the font and the column's width: no two texts meet, every number is whole or the
// mark, a long name is shortened, and everything lies on the page.
TEST_F(PDFTextFixture, EachTextStaysInsideItsCell) {
    REQUIRE_PROGRAM("qpdf");
    REQUIRE_PROGRAM("pdftotext");
    const String longName = [] {
        String s;
        while (s.size() < 300)
            s += "Region with a long name ";
        return s.substr(0, 300);
    }();
    Make({{longName, "A", -42.13},
          {longName, "B", 123456789012303.55},
          {longName, "C", -98765.43},
          {longName, "D", 7},
          {"East", "A", 1},
          {"East", "D", -98765.43}});
    struct TCase {
        const char* name;
        Integer dataSize, columnWidth, pageWidth;
    };
    const TCase cases[] = {
        {"grid widths", 10, 0, 0},     {"14 pt data font", 14, 0, 0},       {"14 pt on A4", 14, 0, 210},
        {"narrow columns", 10, 40, 0}, {"too narrow for a mark", 10, 6, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        pdf->ExportOptions()->DataFont()->SetSize(c.dataSize);
        pdf->Page()->SetWidth(c.pageWidth);
        pdf->Page()->SetHeight(c.pageWidth > 0 ? 297 : 0);
        TInternalGrid* g = grid->InternalGrid();
        for (Integer col = g->FixedCols(); col < g->ColCount(); ++col)
            g->SetColWidths(col, c.columnWidth > 0 ? c.columnWidth : 150);
        Application()->ProcessMessages();
        const fs::path file = Export(String("cells ") + c.name + ".pdf");
        Picture(file, String("pdf_cells_") + IntToStr(c.dataSize) + "_" + IntToStr(c.columnWidth) + "_" +
                          IntToStr(c.pageWidth));
        const std::vector<TWord> words = Words(file);
        ASSERT_FALSE(words.empty());
        const Integer pageWidth = pdf->PDFPageWidth, pageHeight = pdf->PDFPageHeight;
        for (size_t i = 0; i < words.size(); ++i) {
            const TWord& w = words[i];
            EXPECT_LE(w.Right, pageWidth + 0.01) << w.Text;
            EXPECT_LE(w.Bottom, pageHeight + 0.01) << w.Text;
            for (size_t k = i + 1; k < words.size(); ++k) {
                const TWord& o = words[k];
                const bool meet = w.Left < o.Right - 0.01 && o.Left < w.Right - 0.01 &&
                                  w.Top < o.Bottom - 0.01 && o.Top < w.Bottom - 0.01;
                EXPECT_FALSE(meet) << w.Text << " meets " << o.Text;
            }
            // A number is one of the cells' whole texts or the mark.
            if (std::regex_match(w.Text, std::regex(R"(-?[0-9][0-9.,]*)"))) {
                EXPECT_NE(std::find(pdf->DataTexts.begin(), pdf->DataTexts.end(), w.Text),
                          pdf->DataTexts.end())
                    << w.Text;
            } else if (w.Text.find('#') != String::npos) {
                EXPECT_EQ(w.Text.find_first_not_of('#'), String::npos) << w.Text;
            }
        }
        const String text = Shell("pdftotext -layout '" + file.string() + "' - 2>&1").Out;
        EXPECT_FALSE(Has(text, longName)) << "the long name is written whole";
        EXPECT_TRUE(Has(text, "Region with")) << text;
        EXPECT_TRUE(Has(text, "...")) << text;
        // Where the grid's columns hold the numbers, so do the page's, whatever the font.
        if (c.columnWidth == 0)
            for (const char* number : {"-42.13", "123456789012303.55", "-98765.43"})
                EXPECT_TRUE(Has(text, number)) << number << "\n" << text;
        if (c.columnWidth == 40) EXPECT_TRUE(Has(text, "####")) << text;
        if (c.columnWidth == 6) EXPECT_FALSE(Has(text, "#")) << text;
        // Rows are as high as their fonts.
        for (const TRect& r : pdf->DataCells)
            EXPECT_GE(r.Bottom - r.Top, pdf->TextRowHeight(c.dataSize));
    }
}

TEST_F(PDFTextFixture, ControlCharactersAreDrawnAsBlanks) {
    REQUIRE_PROGRAM("qpdf");
    REQUIRE_PROGRAM("pdftotext");
    Make({{"tab\there", "two\r\nlines", 1},
          {"bell\x07"
           "end",
           "Bolts", 2}});
    const fs::path file = Export("controls.pdf");
    const String bytes = ReadFile(file);
    EXPECT_TRUE(Has(bytes, "(tab here) Tj"));
    EXPECT_TRUE(Has(bytes, "(two lines) Tj"));
    EXPECT_TRUE(Has(bytes, "(bell end) Tj"));
    const String text = Squeeze(Shell("pdftotext -layout '" + file.string() + "' - 2>&1").Out);
    for (const char* shown : {"tab here", "two lines", "bell end"})
        EXPECT_TRUE(Has(text, shown)) << shown << "\n" << text;
    // A tab outside the code page's text keeps the rest too.
    pdf->OnExportCell = [](TObject*, TEventArgs* args) {
        auto* a = static_cast<TExportCellEventArgs*>(args);
        if (a->ValueString == "Bolts") a->SetValueString("\xD0\xAF\xD0\xAF\tXX");
    };
    const String again = Shell("pdftotext '" + Export("controls2.pdf").string() + "' - 2>&1").Out;
    EXPECT_TRUE(Has(again, "\xD0\xAF\xD0\xAF XX")) << again;
}

// A font that a handler made taller than its row is cut at the cell's edges; a colontitle, whose
// box keeps room below it for descenders, is not.
TEST_F(PDFTextFixture, ATextTallerThanItsCellIsClippedToIt) {
    struct TCollect : TQuarlexGridExportToPDF {
        using TQuarlexGridExportToPDF::TQuarlexGridExportToPDF;
        String Out;
        void Write(const String& S) override { Out += S; }
    } probe(nullptr);
    probe.PDFPageHeight = 800;
    TExportCellEventArgs& a = *probe.CellArgs();
    a.Font->SetName("Arial");
    a.Font->SetColor(clBlack);
    a.ValueString = "12";
    a.Alignment = TAlignment::taLeftJustify;
    probe.CellRect = TRect(100, 50, 200, 65);
    a.Font->SetSize(10);
    probe.WriteText();
    EXPECT_EQ(probe.Out.rfind("BT\r\n", 0), 0u) << probe.Out;
    probe.Out.clear();
    a.Font->SetSize(20);
    probe.WriteText();
    EXPECT_EQ(probe.Out.rfind("BT\r\n", 0), 0u) << probe.Out;
    // The same text as a cell's.
    Make({{"North", "Bolts", 1}});
    pdf->OnExportDataCell = [](TObject*, Integer, Integer, Double&, String&, TFont*& font, TColor&, bool&) {
        font->SetSize(30);
    };
    const String bytes = ReadFile(Export("tall.pdf"));
    const size_t clip = bytes.find(" re W n\r\nBT\r\n/F0 30 Tf\r\n");
    ASSERT_NE(clip, String::npos);
    // The clip path comes right after "q", and "Q" right after the text, so it ends with it.
    const size_t line = bytes.rfind("\r\n", clip) + 2;
    EXPECT_EQ(bytes.substr(line - 3, 3), "q\r\n");
    EXPECT_NE(bytes.find("ET\r\nQ\r\n", clip), String::npos);
}

// The subset is a TrueType file of its own: only the glyphs used, numbered from 1, with every
// table a reader needs, and its checksums right.
TEST_F(PDFTextFixture, ASubsetHoldsOnlyTheGlyphsUsed) {
    TFont font;
    font.SetName("Arial");
    auto file = plat::TFontFile::ForFont(font.Data());
    if (file == nullptr) GTEST_SKIP() << "no TrueType face for Arial";
    TkvPdfEmbeddedFont face(file);
    ASSERT_TRUE(face.Valid());
    const uint32_t ya = face.Glyph(U'\u042F'), alpha = face.Glyph(U'\u03B1');
    ASSERT_NE(ya, 0u);
    ASSERT_NE(alpha, 0u);
    EXPECT_EQ(face.Use(ya, U'\u042F'), 1);
    EXPECT_EQ(face.Use(alpha, U'\u03B1'), 2);
    EXPECT_EQ(face.Use(ya, U'\u042F'), 1);
    EXPECT_GT(face.Advance(ya), 400);
    const String sub = face.SubsetFile();
    auto u16 = [&](size_t at) { return uint32_t(uint8_t(sub[at])) << 8 | uint8_t(sub[at + 1]); };
    auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
    const uint32_t tables = u16(4);
    std::map<String, std::pair<uint32_t, uint32_t>> dir;
    for (uint32_t i = 0; i < tables; ++i)
        dir[sub.substr(12 + 16 * i, 4)] = {u32(12 + 16 * i + 8), u32(12 + 16 * i + 12)};
    for (const char* tag : {"head", "hhea", "maxp", "hmtx", "loca", "glyf"})
        ASSERT_TRUE(dir.count(tag)) << tag;
    // Three glyphs (the missing one and the two used) unless one is built of parts.
    const uint32_t glyphs = u16(dir["maxp"].first + 4);
    EXPECT_GE(glyphs, 3u);
    EXPECT_LT(glyphs, 8u);
    EXPECT_EQ(dir["loca"].second, 4 * (glyphs + 1));
    EXPECT_EQ(u16(dir["hhea"].first + 34), glyphs);
    // The whole file sums to the font format's magic number.
    uint32_t sum = 0;
    for (size_t i = 0; i + 4 <= sub.size(); i += 4)
        sum += u32(i);
    EXPECT_EQ(sum, 0xB1B0AFBAu);
    EXPECT_LT(sub.size(), 16u * 1024);
}

} // namespace
