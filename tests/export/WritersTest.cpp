// The HTML, RTF and BIFF writers: their exact output on small grids, and what outside readers
// make of one mid-size grid.

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ExportFixture.h"
#include "platform/runtime/Filer.h"
#include "platform/runtime/Streams.h"

namespace {

using namespace exporttest;
namespace fs = std::filesystem;

// Runs the whole export into a memory stream and copies its bytes into a String unchanged, so the
// tests can compare exact output, CRLFs and escapes included; an export that writes nothing gives
// an empty string.
String ExportToString(TQuarlexGridExport& exporter) {
    TMemoryStream stream;
    exporter.ExportToStream(&stream);
    return String(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

// ================================================================ outside readers
// A check whose program is missing skips, except where the environment says the setup installed
// it (CI), where that is a failure.
#define REQUIRE_TOOL(path, package)                                                                          \
    do {                                                                                                     \
        if (access(path, X_OK) != 0) {                                                                       \
            if (std::getenv("KV_REQUIRE_PRINT_QUEUE") != nullptr ||                                          \
                std::getenv("KV_REQUIRE_OFFICE") != nullptr)                                                 \
                FAIL() << "Missing " << path << " (scripts/setup.sh installs " << package << ")";            \
            GTEST_SKIP() << "Missing " << path << " (scripts/setup.sh installs " << package << ")";          \
        }                                                                                                    \
    } while (false)

String ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Truncates the file and writes the bytes as given, with no line-ending translation; the refusal
// test uses it to plant "old" and then checks that it survived.
void WriteFile(const fs::path& p, const String& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Runs a shell command; its exit code, with stdout and stderr in output.
int RunTool(const String& command, String& output) {
    output.clear();
    // "2>&1" sends stderr into the same pipe, so a tool's error messages reach the text streamed
    // after a failed expectation.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    // A pipe that cannot be opened counts as -1, the same as a child that did not exit normally.
    if (pipe == nullptr) return -1;
    char buffer[4096];
    size_t n;
    // Reads in 4096-byte chunks until end of file, so the output may be of any length.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    // pclose waits for the child and returns its wait status, not its exit code; WIFEXITED and
    // WEXITSTATUS take the code apart, and a child ended by a signal gives -1.
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Wraps a shell word in single quotes; each quote inside becomes '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s' and paths with blanks or quotes reach the tool as one
// argument.
String Quote(const String& s) {
    String out = "'";
    for (char ch : s)
        out += ch == '\'' ? String("'\\''") : String(1, ch);
    return out + "'";
}

String JsonString(const String& s) {
    String out = "\"";
    // Unsigned, so that bytes of UTF-8 sequences are not negative and do not fall into the
    // control-character branch.
    for (unsigned char ch : s) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", ch);
            out += buf;
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out + "\"";
}

// A fresh temporary folder for one test, removed with all it holds when the test ends.
struct TTempDir {
    fs::path Path;
    TTempDir() {
        String t = (fs::temp_directory_path() / "kvwriters-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which is why it is given the string's writable
        // buffer; if no folder can be made the test stops with an exception.
        if (mkdtemp(t.data()) == nullptr) throw std::runtime_error("mkdtemp");
        Path = t;
    }
    ~TTempDir() {
        // The error_code form of remove_all keeps the destructor from throwing when the folder is
        // already gone.
        std::error_code ec;
        fs::remove_all(Path, ec);
    }
};

// One cell of an exported table as a reader sees it: output row and column, spans, text.
struct TTableCell {
    // Row counts the table's own rows, so a structure row r sits at r + 1 under the grid header
    // that Expected puts on row 0.
    Integer Row, Col, ColSpan, RowSpan;
    String Text;
};

// One JSON array per cell, [row, col, colspan, rowspan, text], one cell to a line; the Python
// checks sort both sides, so the order does not matter.
String CellsToJson(const std::vector<TTableCell>& cells) {
    String out = "[";
    for (const TTableCell& c : cells) {
        // Anything past the opening bracket means a cell is already written and needs a separator
        // first.
        if (out.size() > 1) out += ",\n";
        out += "[" + IntToStr(c.Row) + "," + IntToStr(c.Col) + "," + IntToStr(c.ColSpan) + "," +
               IntToStr(c.RowSpan) + "," + JsonString(c.Text) + "]";
    }
    return out + "]";
}

// The grid of a few hundred cells every writer is read back on: rows region > product, columns
// year > quarter, with row and column spans, empty cells, a zero, texts that markup and RTF must
// escape, characters beyond ASCII, a grid header, and a handler that gives one cell 300
// characters.
struct MidGridFixture : ExportGridFixture {
    // The 300 characters the handler puts in one cell; BIFF keeps only 255 of them.
    String LongText;
    // Structure coordinates of that cell, taken from the export structure, not the screen grid.
    Integer LongCol = 0, LongRow = 0;
    // Holds each character that HTML or RTF must escape: the ampersand and angle brackets for
    // markup, the braces and backslash for RTF.
    const String Header = "Report & <Sales> {\\}";

    void SetUp() override {
        ExportGridFixture::SetUp();
        std::vector<std::vector<Variant>> rows;
        int i = 0;
        // 3 regions by 3 products by 2 years by 4 quarters make 72 combinations; i numbers them
        // from 1.
        for (const char* r : {"North", "&<>\"", "South"})
            for (const char* p : {"Bolts", "{\\}", "Gr\u00f6\u00dfe \u20ac"})
                for (const char* y : {"2001", "2002"})
                    for (const char* q : {"Q1", "Q2", "Q3", "Q4"}) {
                        ++i;
                        // Skips i = 3, 10, 17 … 66, ten combinations, so 62 facts remain and the
                        // grid has empty cells.
                        if (i % 7 == 3) continue; // no facts: an empty cell
                        // The fifth combination holds 0 and the rest i * 12.5, so the fourth is 50
                        // and the sixth 75.
                        rows.push_back({r, p, y, q, i == 5 ? 0.0 : i * 12.5});
                    }
        MakeGrid({"region", "product", "year", "quarter"}, rows, {"region", "product"}, {"year", "quarter"});
        // The letters a to z over and over: eleven full rounds make 286, then a to n make the last
        // 14.
        for (int k = 0; k < 300; ++k)
            LongText += static_cast<char>('a' + k % 26);
        // The structure gives the fixed counts; adding one picks the second data column and the
        // second data row, inside the data and away from any caption.
        auto s = grid->BuildExportStructure();
        LongCol = s->FixedCols + 1;
        LongRow = s->FixedRows + 1;
    }

    // Gives a writer the grid, the header and the long cell; each read-back test calls it before
    // exporting, so that what Expected describes is what was written.
    void Prepare(TQuarlexGridExport& e) {
        e.SetGrid(grid);
        e.SetHeader(Header);
        e.OnExportCell = [this](TObject*, TEventArgs* args) {
            auto* a = static_cast<TExportCellEventArgs*>(args);
            // The event's Col and Row are compared with the structure coordinates taken in SetUp;
            // any other cell keeps its own text.
            if (a->Col == LongCol && a->Row == LongRow) a->SetValueString(LongText);
        };
    }

    // What the structure holds, as the table of one page with the grid header on top.
    std::vector<TTableCell> Expected() {
        // The table a reader should rebuild: the header cell spanning every column on row 0, then
        // each structure cell one row lower.
        auto s = grid->BuildExportStructure();
        std::vector<TTableCell> cells{{0, 0, s->ColCount, 1, Header}};
        for (Integer r = 0; r < s->RowCount; ++r)
            for (Integer c = 0; c < s->ColCount; ++c) {
                const TExportNode* n = s->GetItem(c, r);
                // enNone marks a cell covered by another's span; it is not written as a cell of
                // its own.
                if (n->NodeType == enNone) continue;
                // The long cell is expected with the handler's text, as the writer emits it.
                const String text = c == LongCol && r == LongRow ? LongText : String(n->Text());
                cells.push_back({r + 1, c, n->ColSpan, n->RowSpan, text});
            }
        return cells;
    }
};

// Two products of one year with the sum and the count of v: the year and the summary label span
// the two function columns, the product caption spans two rows.
struct SmallGridFixture : ExportGridFixture {
    void SetUp() override {
        ExportGridFixture::SetUp();
        // Two products of one year, each with one value; the product names hold an ampersand,
        // quotes and a tag to be escaped.
        MakeGrid({"product", "year"}, {{"Bolts & \"Nuts\"", "2001", 1.5}, {"<b>", "2001", 2.0}}, {"product"},
                 {"year"}, false);
        TGridInfo* view = grid->GridInfo();
        TSummaryInfo* info = view->SummarySettings()->Items(0);
        // BeginUpdate and EndUpdate enclose the change so that the summary settings see it as one.
        view->SummarySettings()->BeginUpdate();
        info->GetFunctions(TFunction::stCount)->SetVisible(true);
        view->SummarySettings()->EndUpdate();
        // With function columns as the lowest level, both the sum and the count get a column under
        // the year, as the expected HTML shows.
        view->SetLowestSubLevelNode(TSubLevelNodeType::ltFunction);
        Application()->ProcessMessages();
    }
};

// ================================================================ HTML
struct HtmlTest : SmallGridFixture {
    TQuarlexGridExportToHTML* html = nullptr;
    void SetUp() override {
        SmallGridFixture::SetUp();
        html = new TQuarlexGridExportToHTML(form);
        html->SetGrid(grid);
    }
};

TEST_F(HtmlTest, WritesTheWholePageWithColontitleRows) {
    html->SetTitle("Sales");
    html->SetHeader("Top\r\nline");
    // &[Page] is a page code; the expected output shows it replaced by the page number, 1.
    html->Page()->Footer()->Text()->SetText("page &[Page]");
    std::vector<String> seen;
    // The handler is called with the value already escaped and may append attributes to the cell's
    // tags.
    html->OnExportHTMLCell = [&](TObject*, String& value, PExportNode node, String& tags, String&, String&) {
        seen.push_back(value);
        // Only the row label "<b>" is chosen, by its escaped text; the expected output shows its
        // ID after the ALIGN attribute.
        if (node->NodeType == enDimLabel && node->RowSpan == 1 && value == "&lt;b&gt;") tags += " ID=\"b\"";
    };
    const String expected = "<HTML>\r\n"
                            "<HEAD>\r\n"
                            "<TITLE>Sales</TITLE>\r\n"
                            "<META NAME=\"Generator\" CONTENT=\"QuarlexGrid Export\"/>\r\n"
                            "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\"/>\r\n"
                            "</HEAD>\r\n"
                            "<BODY>\r\n"
                            "<TABLE  BORDER=\"1\"  CELLSPACING=\"1\"  CELLPADDING=\"1\"  BGCOLOR=#FFFFFF>\r\n"
                            "<TR>\r\n"
                            "<TD COLSPAN=\"3\" ALIGN=\"CENTER\">Top\r\nline</TD>\r\n"
                            "</TR>\r\n"
                            "<TR>\r\n"
                            "<TD ALIGN=\"LEFT\">year</TD>\r\n"
                            "<TD COLSPAN=\"2\" ALIGN=\"LEFT\">2001</TD>\r\n"
                            "</TR>\r\n"
                            "<TR>\r\n"
                            "<TD ROWSPAN=\"2\" ALIGN=\"LEFT\">product</TD>\r\n"
                            "<TD COLSPAN=\"2\" ALIGN=\"LEFT\">v</TD>\r\n"
                            "</TR>\r\n"
                            "<TR>\r\n"
                            "<TD ALIGN=\"LEFT\">Sum</TD>\r\n"
                            "<TD ALIGN=\"LEFT\">Count</TD>\r\n"
                            "</TR>\r\n"
                            "<TR>\r\n"
                            "<TD ALIGN=\"LEFT\">Bolts &amp; &quot;Nuts&quot;</TD>\r\n"
                            "<TD ALIGN=\"RIGHT\">1.50</TD>\r\n"
                            "<TD ALIGN=\"RIGHT\">1</TD>\r\n"
                            "</TR>\r\n"
                            "<TR>\r\n"
                            "<TD ALIGN=\"LEFT\" ID=\"b\">&lt;b&gt;</TD>\r\n"
                            "<TD ALIGN=\"RIGHT\">2.00</TD>\r\n"
                            "<TD ALIGN=\"RIGHT\">1</TD>\r\n"
                            "</TR>\r\n"
                            "<TR>\r\n"
                            "<TD COLSPAN=\"3\" ALIGN=\"CENTER\">page 1</TD>\r\n"
                            "</TR>\r\n"
                            "</TABLE>\r\n"
                            "</BODY>\r\n"
                            "</HTML>\r\n";
    // The whole page, byte for byte: CRLF line ends, the header's CRLF kept inside its cell, and
    // header and footer rows spanning all three columns.
    EXPECT_EQ(ExportToString(*html), expected);
    // Every cell but the covered ones, none of the colontitles; the texts already escaped.
    EXPECT_EQ(seen.size(), 12u);
    EXPECT_EQ(seen[6], "Bolts &amp; &quot;Nuts&quot;");
}

TEST_F(HtmlTest, TitleAndTableOnly) {
    struct TCase {
        const char* title;
        bool tableOnly;
        const char* head; // what comes before the TABLE line
    };
    const char* meta = "<META NAME=\"Generator\" CONTENT=\"QuarlexGrid Export\"/>\r\n"
                       "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\"/>\r\n";
    // A title of blanks writes no TITLE element; a title with blanks keeps them; a title with
    // markup is escaped; table-only output has no head at all.
    const TCase cases[] = {
        {"  ", false, ""},
        {" Sales ", false, "<TITLE> Sales </TITLE>\r\n"},
        {"</TITLE><SCRIPT>alert(\"x\")</SCRIPT>&", false,
         "<TITLE>&lt;/TITLE&gt;&lt;SCRIPT&gt;alert(&quot;x&quot;)&lt;/SCRIPT&gt;&amp;</TITLE>\r\n"},
        {"Sales", true, nullptr},
    };
    for (const TCase& c : cases) {
        html->SetTitle(c.title);
        html->SetTableOnly(c.tableOnly);
        const String out = ExportToString(*html);
        const String table = "<TABLE  BORDER=";
        if (c.head == nullptr) {
            // rfind(table, 0) == 0 is a starts-with test: only position 0 is searched.
            EXPECT_EQ(out.rfind(table, 0), 0u) << c.title;
            // Ten characters are "</TABLE>" and its CRLF, so table-only output ends with the
            // table.
            EXPECT_EQ(out.substr(out.size() - 10), "</TABLE>\r\n");
        } else {
            const String expectedHead =
                String("<HTML>\r\n<HEAD>\r\n") + c.head + meta + "</HEAD>\r\n<BODY>\r\n";
            EXPECT_EQ(out.substr(0, out.find(table)), expectedHead) << c.title;
            // 28 characters: "</TABLE>", "</BODY>" and "</HTML>", each with its CRLF (10 + 9 + 9).
            EXPECT_EQ(out.substr(out.size() - 28), "</TABLE>\r\n</BODY>\r\n</HTML>\r\n") << c.title;
        }
    }
}

TEST_F(HtmlTest, FontStylesAndColours) {
    TExportOptions& o = *html->ExportOptions();
    o.SetUseFontStyles(true);
    o.DataFont()->SetName("Arial");
    o.DataFont()->SetSize(10);
    o.DataFont()->SetColor(clRed);
    o.DataFont()->SetStyle(TFontStyles{fsBold, fsItalic});
    // A font name with markup; the expected cell shows it escaped inside the STYLE attribute.
    o.LabelFont()->SetName("x\"><SCRIPT>");
    o.LabelFont()->SetSize(8);
    // A system colour; the expected label cell shows it written as #000000.
    o.LabelFont()->SetColor(clBtnText);
    o.LabelFont()->SetStyle(TFontStyles{fsUnderline, fsStrikeOut});
    // The data colour equals the table's BGCOLOR, so data cells carry no BGCOLOR of their own.
    o.SetDataColor(clYellow);
    html->SetBGColor(clYellow);
    html->SetBorder(0);
    html->SetTableOnly(true);
    const String out = ExportToString(*html);
    EXPECT_NE(out.find("<TABLE  BORDER=\"0\"  CELLSPACING=\"1\"  CELLPADDING=\"1\"  BGCOLOR=#FFFF00>\r\n"),
              String::npos);
    // A data cell in the table's own colour has no BGCOLOR; the tags nest in order.
    EXPECT_NE(
        out.find("<TD ALIGN=\"RIGHT\"><FONT STYLE=\"font-family: Arial; font-size: 10pt; color: #FF0000\">"
                 "<B><I>1.50</I></B></FONT></TD>\r\n"),
        String::npos)
        << out;
    // Labels keep their white; a system colour is written as its value; the font name is text.
    EXPECT_NE(
        out.find("<TD ALIGN=\"LEFT\" BGCOLOR=#FFFFFF><FONT STYLE=\"font-family: x&quot;&gt;&lt;SCRIPT&gt;; "
                 "font-size: 8pt; color: #000000\"><U><STRIKE>&lt;b&gt;</STRIKE></U></FONT></TD>\r\n"),
        String::npos)
        << out;
    // Colours are six hex digits in red, green, blue order, without "#": RGB(0x12, 0xAB, 0x0F)
    // gives "12AB0F".
    EXPECT_EQ(TQuarlexGridExportToHTML::GetColor(clNone), "000000");
    EXPECT_EQ(TQuarlexGridExportToHTML::GetColor(RGB(0x12, 0xAB, 0x0F)), "12AB0F");
    // An empty text becomes a non-breaking space; the Python table check reads it back as an empty
    // cell.
    EXPECT_EQ(TQuarlexGridExportToHTML::StringToHTML(""), "&nbsp;");
}

// ================================================================ RTF
struct RtfTest : SmallGridFixture {
    TQuarlexGridExportToRTF* rtf = nullptr;
    void SetUp() override {
        SmallGridFixture::SetUp();
        rtf = new TQuarlexGridExportToRTF(form);
        rtf->SetGrid(grid);
    }
};

// Two products of one quarter by the sum, count and average, with the grand total: the total
// label spans three columns and the two column header rows.
struct RtfSpanTest : ExportGridFixture {
    // Exporter for RtfSpanTest.
    TQuarlexGridExportToRTF* rtf = nullptr;
    void SetUp() override {
        ExportGridFixture::SetUp();
        MakeGrid({"product", "year", "quarter"}, {{"Bolts", "2001", "Q1", 1.5}, {"Nuts", "2001", "Q1", 2.0}},
                 {"product"}, {"year", "quarter"}, false);
        TGridInfo* view = grid->GridInfo();
        view->DimensionStates()->BeginUpdate();
        // The year's total after its quarters; with three visible functions that makes three
        // columns for Q1 and three for the total.
        view->DimState(DimId("year"))->SetTotalAppearance(TTotalAppearance::taLast);
        view->DimensionStates()->EndUpdate();
        TSummaryInfo* info = view->SummarySettings()->Items(0);
        view->SummarySettings()->BeginUpdate();
        info->GetFunctions(TFunction::stCount)->SetVisible(true);
        info->GetFunctions(TFunction::stAverage)->SetVisible(true);
        view->SummarySettings()->EndUpdate();
        view->SetLowestSubLevelNode(TSubLevelNodeType::ltFunction);
        Application()->ProcessMessages();
        rtf = new TQuarlexGridExportToRTF(form);
        rtf->SetGrid(grid);
    }
};

// The rows of a document: each from "\trowd" to "\row}".
std::vector<String> RtfRows(const String& doc) {
    std::vector<String> rows;
    for (size_t at = doc.find("\\trowd"); at != String::npos; at = doc.find("\\trowd", at + 1)) {
        const size_t end = doc.find("\\row}", at);
        rows.push_back(doc.substr(at, end - at + 5));
    }
    return rows;
}

// The cell definitions of a row, each its border lines through "\cellx".
std::vector<String> RtfDefinitions(const String& row) {
    std::vector<String> defs;
    // The first line of a row holds only the row's start, "\trowd\trgaph40", and is skipped.
    size_t from = row.find("\r\n") + 2; // after "\trowd\trgaph40"
    // A definition is all the lines from the end of the last one through the line with "\cellx",
    // so its border lines come with it.
    for (size_t at = row.find("\\cellx", from); at != String::npos; at = row.find("\\cellx", from)) {
        const size_t end = row.find("\r\n", at);
        defs.push_back(row.substr(from, end - from));
        from = end + 2;
    }
    return defs;
}

// Counts occurrences that do not overlap: the search goes on after the whole match, so "aa" is
// found twice in "aaaa".
size_t Count(const String& text, const String& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != String::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

TEST_F(RtfSpanTest, ASpanOfTwoRowsIsOneWideCellInBoth) {
    const String doc = ExportToString(*rtf);
    // The document starts with its colour table: black as colour 1 and white as colour 2, which
    // the "\clcbpat2" of each cell refers to.
    EXPECT_EQ(
        doc.rfind("{\\rtf0\\ansi\r\n{\\colortbl;\\red0\\green0\\blue0;\\red255\\green255\\blue255;}\r\n", 0),
        0u);
    const std::vector<String> rows = RtfRows(doc);
    // Each row is one "\trowd" … "\row}" piece.
    ASSERT_EQ(rows.size(), 6u);
    // One border line for each side: left, top, bottom and right.
    const String l = "\\clbrdrl\\brdrs\\brdrcf0\r\n", t = "\\clbrdrt\\brdrs\\brdrcf0\r\n",
                 b = "\\clbrdrb\\brdrs\\brdrcf0\r\n", r = "\\clbrdrr\\brdrs\\brdrcf0\r\n";
    // Row 0: the total's definition reaches three columns on, without a bottom border.
    EXPECT_EQ(RtfDefinitions(rows[0]), (std::vector<String>{l + t + b + r + "\\clcbpat2\\cellx1500",
                                                            l + t + b + r + "\\clcbpat2\\cellx6000",
                                                            l + t + r + "\\clcbpat2\\cellx10500"}));
    // Row 1: the same width again without a top border, and an empty centred cell in its place.
    EXPECT_EQ(RtfDefinitions(rows[1]), (std::vector<String>{l + t + b + r + "\\clcbpat2\\cellx1500",
                                                            l + t + b + r + "\\clcbpat2\\cellx6000",
                                                            l + b + r + "\\clcbpat2\\cellx10500"}));
    // The covered place is written as an empty centred cell, so the row writes as many cells as it
    // defines.
    EXPECT_NE(
        rows[1].find("{\\trrh0\r\n\\pard\\intbl{\\ql\\sb12\\sa12\\cb2 quarter\\cell}\r\n"
                     "\\pard\\intbl{\\ql\\sb12\\sa12\\cb2 Q1\\cell}\r\n\\pard\\intbl{\\qc\\cb2 \\cell}\r\n"
                     "\\pard\\intbl\\row}"),
        String::npos)
        << rows[1];
    // Every row defines as many cells as it writes.
    for (const String& row : rows)
        EXPECT_EQ(RtfDefinitions(row).size(), Count(row, "\\cell}")) << row;
}

TEST_F(RtfSpanTest, ASpanCutByThePageEdgeKeepsItsRowsOnTheNextPage) {
    // 140 mm hold the captions and four of the six data columns: the total's three are cut
    // after the first; the two left on the second page stay one cell down both header rows.
    rtf->Page()->SetWidth(140);
    // At 140 mm the page takes the caption column and four data columns of 1500 twips each.
    const String doc = ExportToString(*rtf);
    const std::vector<String> rows = RtfRows(doc);
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(Count(doc, "{\\page\\par }"), 1u);
    // Rows 6 and 7 are the two header rows of the second page, each with the caption and the part
    // of the total left over.
    for (size_t i : {6u, 7u}) {
        const std::vector<String> defs = RtfDefinitions(rows[i]);
        ASSERT_EQ(defs.size(), 2u) << rows[i];
        EXPECT_NE(defs[1].find("\\cellx4500"), String::npos) << rows[i];
        // The cut span still joins the two rows: the first has no bottom border, the second no
        // top, and both end at 4500 = 1500 + 2 × 1500 twips.
        EXPECT_EQ(defs[1].find("\\clbrdr" + String(i == 6 ? "b" : "t")), String::npos) << rows[i];
    }
    for (const String& row : rows)
        EXPECT_EQ(RtfDefinitions(row).size(), Count(row, "\\cell}")) << row;
}

// The span cut by a page edge, found from what the earlier pages saw of each row, is the one a
// search of the whole row finds, on every page of a grid cut into many.
struct RtfTailTest : MidGridFixture {};

TEST_F(RtfTailTest, TheRememberedTailSpanIsTheSearchedOneOnEveryPage) {
    // A writer that, before each row, compares the two ways of finding the span that reaches into
    // the page from the left.
    struct TProbe : TQuarlexGridExportToRTF {
        using TQuarlexGridExportToRTF::TQuarlexGridExportToRTF;
        int Rows = 0, Cut = 0;
        std::vector<String> Mismatches;
        void ExportRow(Integer Row) override {
            // Only on pages after the first horizontal one, whose first column is later than the
            // first data column, can a span come in from the left.
            if (FirstDataCol < PageFirstCol) {
                Integer searched = PageFirstCol, remembered = PageFirstCol, cs1 = -1, rs1 = -1, cs2 = -1,
                        rs2 = -1;
                // Both calls start from the page's first column, with the spans at -1, so any
                // difference between them is a mismatch.
                TailColSpans(searched, Row, cs1, rs1);
                TailSpan(remembered, Row, cs2, rs2);
                ++Rows;
                // Counts rows where a span does reach into the page, so that a run with nothing
                // cut cannot pass unseen.
                if (cs1 > 0) ++Cut;
                if (searched != remembered || cs1 != cs2 || rs1 != rs2)
                    Mismatches.push_back("page from " + IntToStr(PageFirstCol) + " row " + IntToStr(Row));
            }
            TQuarlexGridExportToRTF::ExportRow(Row);
        }
    };
    // Pages with room for the row captions and one, two or three data columns.
    for (Integer width : {100, 125, 150}) {
        // A new writer for each width; the grid stays the same.
        auto* probe = new TProbe(form);
        probe->SetGrid(grid);
        probe->Page()->SetWidth(width);
        // Margins 0 to 3, all of them 5 mm.
        for (int i = 0; i < 4; ++i)
            probe->Page()->Margins()->SetMargins(i, 5);
        const String doc = ExportToString(*probe);
        // At least two page breaks, so at least three horizontal pages.
        EXPECT_GE(Count(doc, "{\\page\\par }"), 2u) << width;
        EXPECT_GT(probe->Cut, 0) << width;
        EXPECT_GT(probe->Rows, 0) << width;
        // The message names the first page and row where the two results differ.
        EXPECT_TRUE(probe->Mismatches.empty()) << width << ": " << probe->Mismatches.front();
        // Every row still defines as many cells as it writes.
        for (const String& row : RtfRows(doc))
            EXPECT_EQ(RtfDefinitions(row).size(), Count(row, "\\cell}")) << width << " " << row;
    }
}

TEST_F(RtfTest, PageFormatHeaderAndPageBreaks) {
    TkvPage& page = *rtf->Page();
    // Width and height are in millimetres: 60 mm is 60 / 25.4 × 1440 = 3401.6, written as 3402
    // twips; 297 mm as 16838.
    page.SetWidth(60);
    page.SetHeight(297);
    page.Margins()->SetLeft(5);
    // A negative margin writes no "\margr" at all; the 5 mm left margin becomes 283 twips.
    page.Margins()->SetRight(-1);
    page.Header()->SetMargin(7);
    // The header text keeps its ampersand, gets its braces escaped, turns the CRLF into "\par" and
    // fills the page codes; the header looked for reads "page 2 of 2".
    page.Header()->Text()->SetText("Sales & {co}\r\npage &[Page] of &[Pages]");
    page.Footer()->SetVisible(true);
    // Portrait 60 mm: 3402 twips hold the 1500 of the captions and one data column a page.
    String doc = ExportToString(*rtf);
    // The 7 mm header margin becomes "\headery397".
    EXPECT_NE(doc.find("\r\n\\paperw3402\\paperh16838\\vertdoc\\margl283\\margt0\\margb0\\headery397\r\n"),
              String::npos)
        << doc;
    // The break leaves the table first, so that readers do not take it for a row.
    EXPECT_EQ(Count(doc, "\\pard\\intbl\\row}\r\n\\pard{\\page\\par }\r\n"), 1u);
    // The page header is written centred on white, as one group.
    EXPECT_NE(
        doc.find("\r\n{\\header\\pard\\plain \\cb2\\qc {Sales & \\{co\\} \\par page 2 of 2\\par }}\r\n"),
        String::npos)
        << doc;
    // A footer without lines writes no group.
    EXPECT_EQ(doc.find("{\\footer"), String::npos);

    // Landscape: the height becomes the width; a known paper is named, the custom one is not.
    page.SetOrientation(TPrinterOrientation::poLandscape);
    // A known paper is written as "\psz" with its id; the custom paper writes none.
    page.SetPaperIndex(9);
    doc = ExportToString(*rtf);
    EXPECT_NE(doc.find("\r\n\\paperw16838\\paperh3402\\psz9\\lndscpsxn\\horzdoc\\margl283\\margt0"),
              String::npos)
        << doc;
    // In landscape the 297 mm width holds the whole table, so no page break is written.
    EXPECT_EQ(Count(doc, "{\\page\\par }"), 0u);
    page.SetPaperIndex(kCustomPaper);
    EXPECT_EQ(ExportToString(*rtf).find("\\psz"), String::npos);
}

// A page without width or height follows the printer's paper.
TEST_F(RtfTest, APageWithoutAWidthTakesThePrintersPaper) {
    // 0 x 0 is the device's page: the table fits one page of it, and no size is written.
    const String doc = ExportToString(*rtf);
    EXPECT_EQ(Count(doc, "{\\page\\par }"), 0u);
    EXPECT_EQ(doc.find("\\paperw"), String::npos);
    EXPECT_NE(doc.find("\r\n\\vertdoc\\margl0\\margr0\\margt0\\margb0\r\n"), String::npos);
}

TEST_F(RtfTest, TextsAreEscapedSevenBit) {
    struct TCase {
        const char* text;
        const char* rtf;
    };
    // ö (246) and ß (223) fit in a signed 16-bit number; € (8364) too; each is followed by "?" for
    // readers without Unicode.
    const TCase cases[] = {
        {"a\\b{c}", "a\\\\b\\{c\\}"},
        {"Gr\u00f6\u00dfe \u20ac", "Gr\\u246?\\u223?e \\u8364?"},
        {"\U0001F600!", "\\u-10179?\\u-8704?!"}, // a surrogate pair, each half signed
        {"a\tb\r\nc\x01\x7f", "a\\tab bc"},
        {"{\\field{\\*\\fldinst INCLUDEPICTURE \"x\"}}",
         "\\{\\\\field\\{\\\\*\\\\fldinst INCLUDEPICTURE \"x\"\\}\\}"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TQuarlexGridExportToRTF::EscapeText(c.text), c.rtf) << c.text;

    // Fonts, grid and page colontitles alike.
    rtf->ExportOptions()->SetUseFontStyles(true);
    rtf->ExportOptions()->LabelFont()->SetName("Bad;Font}\u00e9");
    rtf->SetHeader("}{\\rtf1 x\r\ny");
    rtf->Page()->Footer()->Text()->SetText("\\footer}");
    const String doc = ExportToString(*rtf);
    EXPECT_NE(doc.find("\\fnil BadFont\\}\\u233?;"), String::npos) << doc;
    // The grid header's CRLF becomes " \par ".
    EXPECT_NE(doc.find(" \\}\\{\\\\rtf1 x \\par y\\cell}\r\n"), String::npos) << doc;
    EXPECT_NE(doc.find("{\\\\footer\\}\\par }}\r\n"), String::npos) << doc;
    // In RTF an ampersand and quotes need no escape.
    EXPECT_NE(doc.find("\\cb2 Bolts & \"Nuts\"\\cell}"), String::npos);
    // Every byte of the document is below 0x80.
    for (unsigned char ch : doc)
        ASSERT_LT(ch, 0x80);
}

TEST_F(RtfTest, WithoutRowCaptionsTheFixedColumnsAreLeftOut) {
    rtf->ExportOptions()->SetPrintRowCaptions(false);
    const String doc = ExportToString(*rtf);
    // Without row captions the fixed columns are gone, their "product" caption with them.
    EXPECT_EQ(doc.find("product"), String::npos);
    const std::vector<String> rows = RtfRows(doc);
    ASSERT_EQ(rows.size(), 5u);
    for (const String& row : rows)
        EXPECT_EQ(RtfDefinitions(row).size(), Count(row, "\\cell}")) << row;
    // The year cell spans both function columns, so the first row defines one cell only.
    EXPECT_EQ(RtfDefinitions(rows[0]).size(), 1u); // the year over both function columns
    EXPECT_EQ(RtfDefinitions(rows[4]).size(), 2u);
}

TEST_F(RtfTest, AFailedExportLeavesNothingBehind) {
    // An exporter with no owner, unaffected by the handler set below, gives the reference output.
    TQuarlexGridExportToRTF fresh(nullptr);
    fresh.SetGrid(grid);
    const String expected = ExportToString(fresh);
    rtf->OnExportDataCell = [](TObject*, Integer, Integer, Double&, String&, TFont*&, TColor&, bool&) {
        // A failure raised from a data-cell handler while the export runs.
        throw EkvExportException("disk full");
    };
    TMemoryStream target;
    EXPECT_THROW(rtf->ExportToStream(&target), EkvExportException);
    // The failed export left nothing in the target stream.
    EXPECT_EQ(target.Size(), 0);
    // After the failure the writer no longer holds the target stream.
    EXPECT_EQ(rtf->Stream(), nullptr);
    rtf->OnExportDataCell = nullptr;
    // The next export, without the handler, matches the reference, so the failure left no state
    // behind.
    EXPECT_EQ(ExportToString(*rtf), expected);
}

// ================================================================ BIFF
struct TRecord {
    Word Id;
    String Payload;
    // Two bytes at the offset, low byte first; going through Byte keeps a char above 0x7F from
    // spreading its sign, so bytes 0x34, 0x12 give 0x1234.
    Word W(size_t at) const { return Word(Byte(Payload[at]) | (Byte(Payload[at + 1]) << 8)); }
};

// The records of a worksheet; every length must land exactly on the next record.
std::vector<TRecord> BiffRecords(const String& file) {
    std::vector<TRecord> out;
    size_t at = 0;
    // Stops when fewer than four bytes are left for a record header.
    while (at + 4 <= file.size()) {
        const Word id = Word(Byte(file[at]) | (Byte(file[at + 1]) << 8));
        const Word len = Word(Byte(file[at + 2]) | (Byte(file[at + 3]) << 8));
        // A length that runs past the end is reported here; substr then keeps only what is there.
        EXPECT_LE(at + 4 + len, file.size()) << "record " << id << " runs past the end";
        out.push_back({id, file.substr(at + 4, len)});
        at += 4 + len;
    }
    // The last record ended exactly at the end of the file, with nothing after it.
    EXPECT_EQ(at, file.size());
    return out;
}

// A LABEL's or BLANK's row, column, three attribute bytes and text.
struct TBiffCell {
    Word Row, Col;
    Byte Attr[3];
    String Text;
};

std::vector<TBiffCell> BiffCells(const std::vector<TRecord>& records) {
    std::vector<TBiffCell> cells;
    for (const TRecord& r : records) {
        // 0x0004 is a LABEL and 0x0001 a BLANK; all other records are skipped.
        if (r.Id != 0x0004 && r.Id != 0x0001) continue;
        TBiffCell c{r.W(0), r.W(2), {Byte(r.Payload[4]), Byte(r.Payload[5]), Byte(r.Payload[6])}, {}};
        if (r.Id == 0x0004) {
            // A LABEL is row, column, three attributes and a length byte, eight bytes in all, then
            // that many text bytes, so a text holds at most 255 bytes.
            EXPECT_EQ(r.Payload.size(), size_t(8 + Byte(r.Payload[7])));
            c.Text = r.Payload.substr(8);
        } else {
            // A BLANK is only row, column and attributes, seven bytes.
            EXPECT_EQ(r.Payload.size(), 7u);
        }
        cells.push_back(c);
    }
    return cells;
}

std::vector<Word> Ids(const std::vector<TRecord>& records) {
    std::vector<Word> ids;
    for (const TRecord& r : records)
        ids.push_back(r.Id);
    return ids;
}

// Two products by two years, no totals, one value a cell; Nuts has none in 2002.
struct XlsTest : ExportGridFixture {
    TQuarlexGridExportToXLS* xls = nullptr;
    void SetUp() override {
        ExportGridFixture::SetUp();
        // Nuts has no fact for 2002, so its cell there is a BLANK.
        MakeGrid({"product", "year"},
                 {{"Bolts", "2001", 1.5}, {"Nuts", "2001", 2.0}, {"Bolts", "2002", 1234.5}}, {"product"},
                 {"year"}, false);
        TSummaryInfo* info = grid->GridInfo()->SummarySettings()->Items(0);
        // With this format 1234.5 shows as "1,234.50".
        info->FunctionSum()->GetSubFunctions(TSubFunction::sstValue)->SetFormatString("#,##0.00");
        Application()->ProcessMessages();
        xls = new TQuarlexGridExportToXLS(form);
        xls->SetGrid(grid);
    }
};

TEST_F(XlsTest, RecordsColumnByColumnWithoutMergesOrProtection) {
    const std::vector<TRecord> records = BiffRecords(ExportToString(*xls));
    ASSERT_GE(records.size(), 8u);
    EXPECT_EQ(records[0].Id, 0x0409);
    EXPECT_EQ(records[0].Payload, String("\x00\x00\x10\x00\x00\x00", 6));
    // Five formats in order: General, the short date, the short time, the short date again, and
    // "00.00" followed by the currency.
    const String formats[] = {"General", FormatSettings.ShortDateFormat, FormatSettings.ShortTimeFormat,
                              FormatSettings.ShortDateFormat, "00.00" + FormatSettings.CurrencyString};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(records[1 + i].Id, 0x001E);
        // A format's payload is a length byte and then the text.
        EXPECT_EQ(records[1 + i].Payload, String(1, char(formats[i].size())) + formats[i]);
    }
    // Without font styles, the grid's font alone.
    EXPECT_EQ(records[6].Id, 0x0031);
    const String name = grid->Font()->Name();
    // The FONT payload is seven bytes and then the font name.
    EXPECT_EQ(records[6].Payload.size(), name.size() + 7);
    // The first word is the font size times 20: 10 points give 200.
    EXPECT_EQ(records[6].W(0), grid->Font()->Size() * 20);
    EXPECT_EQ(records[6].W(4), 0x7FFF);
    // The last record has an empty payload.
    EXPECT_EQ(records.back().Id, 0x000A);
    EXPECT_TRUE(records.back().Payload.empty());
    const std::vector<Word> ids = Ids(records);
    // Without merged cells and without protection, neither 0x00E5 nor 0x0012 is written.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x00E5), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x0012), 0);

    // 3 columns of 4 rows, column after column; data cells as their formatted text.
    const std::vector<TBiffCell> cells = BiffCells(records);
    // Three columns of four rows each give 12 cells.
    ASSERT_EQ(cells.size(), 12u);
    const char* texts[] = {"year", "product", "Bolts", "Nuts", "2001",     "v",
                           "1.50", "2.00",    "2002",  "v",    "1,234.50", ""};
    for (size_t i = 0; i < cells.size(); ++i) {
        // Cells come column after column: i = 6 is column 1, row 2, the "1.50" of Bolts in 2001.
        EXPECT_EQ(cells[i].Col, i / 4) << i;
        EXPECT_EQ(cells[i].Row, i % 4) << i;
        EXPECT_EQ(cells[i].Text, texts[i]) << i;
        EXPECT_EQ(cells[i].Attr[0], 0) << i;
        // In the attribute byte checked next, data cells are those at row 2 or below in column 1
        // or later (i ≥ 4); the last cell, i = 11, is the blank of Nuts in 2002 and has 0x78 | 3 =
        // 0x7B.
        EXPECT_EQ(cells[i].Attr[1], 0) << i;
        // Borders all round; labels left, data right.
        EXPECT_EQ(cells[i].Attr[2], 0x78 | (i % 4 >= 2 && i >= 4 ? 3 : 1)) << i;
    }
    // Numbers are written as LABEL records with their formatted text.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x0003), 0); // no NUMBER records
}

TEST_F(XlsTest, TextsAreWindows1252CutTo255Bytes) {
    const String longText(300, 'x');
    xls->OnExportCell = [&](TObject*, TEventArgs* args) {
        auto* a = static_cast<TExportCellEventArgs*>(args);
        // Column 1, row 2 is cell 6 in column order, the first data cell.
        if (a->Col == 1 && a->Row == 2) a->SetValueString(longText);
        // Column 2, row 2 is cell 10.
        if (a->Col == 2 && a->Row == 2) a->SetValueString("Gr\u00f6\u00dfe \u20ac \u65e5");
    };
    const std::vector<TRecord> records = BiffRecords(ExportToString(*xls));
    const std::vector<TBiffCell> cells = BiffCells(records);
    ASSERT_EQ(cells.size(), 12u);
    // Only the first 255 bytes are kept.
    EXPECT_EQ(cells[6].Text, String(255, 'x'));
    for (const TRecord& r : records)
        if (r.Id == 0x0004 && r.W(0) == 2 && r.W(2) == 1) EXPECT_EQ(r.Payload.size(), 263u);
    // In Windows-1252 ö is F6, ß is DF and € is 80; the Japanese character has no byte there and
    // becomes "?".
    EXPECT_EQ(cells[10].Text, "Gr\xF6\xDF"
                              "e \x80 ?");
}

TEST_F(XlsTest, GridHeaderOnRowZeroMergedAcrossAndPageHeaderCodes) {
    xls->SetHeader("Top");
    xls->SetFooter("End");
    xls->Page()->Header()->Text()->SetText("R&D &[Page]");
    xls->Page()->Footer()->Text()->SetText("&&x&");
    const std::vector<TRecord> records = BiffRecords(ExportToString(*xls));
    const std::vector<TBiffCell> cells = BiffCells(records);
    // The 12 table cells, the header and the footer.
    ASSERT_EQ(cells.size(), 14u);
    // The captions move down one row; header and footer are centred and framed.
    EXPECT_EQ(cells[1].Row, 1);
    EXPECT_EQ(cells[1].Text, "year");
    bool header = false, footer = false;
    for (const TBiffCell& c : cells) {
        if (c.Text == "Top") {
            header = true;
            EXPECT_EQ(c.Row, 0);
            EXPECT_EQ(c.Col, 0);
            // The header cell is centred, alignment 2.
            EXPECT_EQ(c.Attr[2], 0x78 | 2);
        }
        if (c.Text == "End") {
            footer = true;
            // The header takes row 0 and the table rows 1 to 4, which leaves row 5 for the footer.
            EXPECT_EQ(c.Row, 5);
        }
    }
    EXPECT_TRUE(header && footer);
    std::map<Word, String> byId;
    for (const TRecord& r : records)
        byId[r.Id] = r.Payload;
    // Page codes are filled and each literal ampersand doubled: "R&D &[Page]" becomes "R&&D 1",
    // six bytes after its length byte.
    EXPECT_EQ(byId[0x0014], "\x06"
                            "R&&D 1");
    // "&&x&" has three ampersands, each doubled: "&&&&x&&", seven bytes.
    EXPECT_EQ(byId[0x0015], "\x07"
                            "&&&&x&&");
    // A count word, then eight bytes for each of the two ranges.
    ASSERT_EQ(byId[0x00E5].size(), 2u + 2 * 8);
    const TRecord merged{0x00E5, byId[0x00E5]};
    // The record holds two ranges.
    EXPECT_EQ(merged.W(0), 2);
    // first row, last row, first column, last column
    EXPECT_EQ(std::vector<Word>({merged.W(2), merged.W(4), merged.W(6), merged.W(8)}),
              std::vector<Word>({0, 0, 0, 2}));
    // The second range, the footer's, is row 5, columns 0 to 2.
    EXPECT_EQ(std::vector<Word>({merged.W(10), merged.W(12), merged.W(14), merged.W(16)}),
              std::vector<Word>({5, 5, 0, 2}));
}

TEST_F(XlsTest, FontsDifferingOnlyInColourShareOneRecordAndProtection) {
    TExportOptions& o = *xls->ExportOptions();
    o.SetUseFontStyles(true);
    o.DataFont()->SetColor(clRed);
    o.LabelFont()->SetColor(clBlue);
    xls->SetProtect(true);
    std::vector<TRecord> records = BiffRecords(ExportToString(*xls));
    std::vector<Word> ids = Ids(records);
    // The data and label fonts differ only in colour; the file holds one FONT record for them.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x0031), 1);
    // The protection record comes just before the last record, with the value 1.
    EXPECT_EQ(records[records.size() - 2].Id, 0x0012);
    EXPECT_EQ(records[records.size() - 2].Payload, String("\x01\x00", 2));
    for (const TBiffCell& c : BiffCells(records)) {
        // With protection every cell has 0x40 in its first attribute byte.
        EXPECT_EQ(c.Attr[0], 0x40);
        EXPECT_EQ(c.Attr[1], 0);
    }

    // A bold caption font is a second FONT, addressed from the caption cell.
    o.CaptionFont()->SetStyle(TFontStyles{fsBold, fsItalic});
    o.CaptionFont()->SetSize(14);
    o.CaptionFont()->SetName("Arial");
    records = BiffRecords(ExportToString(*xls));
    std::vector<const TRecord*> fonts;
    for (const TRecord& r : records)
        if (r.Id == 0x0031) fonts.push_back(&r);
    // The bold 14-point caption font gets a FONT record of its own.
    ASSERT_EQ(fonts.size(), 2u);
    EXPECT_EQ(fonts[1]->Payload, String("\x18\x01\x03\x00\xFF\x7F\x05"
                                        "Arial",
                                        12));
    const std::vector<TBiffCell> cells = BiffCells(records);
    EXPECT_EQ(cells[0].Text, "year");
    // The caption cell "year" addresses the second font, 1 << 6 = 64 in its second attribute byte;
    // the label cell, index 2, keeps 0.
    EXPECT_EQ(cells[0].Attr[1], 1 << 6);
    EXPECT_EQ(cells[2].Attr[1], 0);
}

TEST_F(XlsTest, MergedRangesBeyondOneRecordGoIntoSeveral) {
    // More ranges than one record's 16-bit length can hold.
    struct TManyMerges : TQuarlexGridExportToXLS {
        using TQuarlexGridExportToXLS::TQuarlexGridExportToXLS;
        // Adds 9000 merged ranges after the page's own data.
        void ExportPageData(Integer HorzPage, Integer VertPage) override {
            TQuarlexGridExportToXLS::ExportPageData(HorzPage, VertPage);
            for (Integer i = 0; i < 9000; ++i)
                AddMergeCells(0, i, i, 1);
        }
    } many(nullptr);
    many.SetGrid(grid);
    Integer total = 0, records = 0;
    for (const TRecord& r : BiffRecords(ExportToString(many)))
        if (r.Id == 0x00E5) {
            ++records;
            // Each record is a count word and eight bytes per range, and its count matches its own
            // length.
            EXPECT_EQ(r.Payload.size(), 2u + 8u * r.W(0));
            total += r.W(0);
        }
    // 9000 ranges take 2 + 9000 × 8 = 72002 bytes, more than a 16-bit length allows, so the writer
    // needs more than one record; it uses two.
    EXPECT_EQ(records, 2);
    EXPECT_EQ(total, 9000);
}

TEST_F(XlsTest, TooLargeATableIsRefusedBeforeAnythingIsWritten) {
    // One product by 300 years: 1 + 300 columns.
    std::vector<std::vector<Variant>> facts;
    // 300 years from 1700, one column each, plus the caption column: 301 columns.
    for (int y = 0; y < 300; ++y)
        facts.push_back({"Bolts", IntToStr(1700 + y), 1.0});
    // The fixture's grid, cube and table go first, so MakeGrid can build table t anew with these
    // facts.
    delete grid;
    cube.reset();
    db.Exec("DROP TABLE t");
    MakeGrid({"product", "year"}, facts, {"product"}, {"year"}, false);
    xls->SetGrid(grid);
    TTempDir dir;
    const String file = (dir.Path / "old.xls").string();
    // Content that must stay if the export is refused.
    WriteFile(file, "old");
    // 255 data columns and the caption column fit; one more does not.
    xls->SetFinishDataCol(255);
    // 255 data columns and the caption column: 256 columns of three rows, 768 cells.
    xls->ExportToFile(file);
    EXPECT_EQ(BiffCells(BiffRecords(ReadFile(file))).size(), 256u * 3);
    WriteFile(file, "old");
    // 256 data columns make 257 columns in all, one too many.
    xls->SetFinishDataCol(256);
    EXPECT_THROW(xls->ExportToFile(file), EkvExportException);
    // The refused export did not touch the file.
    EXPECT_EQ(ReadFile(file), "old");
    TMemoryStream stream;
    EXPECT_THROW(xls->ExportToStream(&stream), EkvExportException);
    // The refusal comes before anything reaches the stream.
    EXPECT_EQ(stream.Size(), 0);
}

// ================================================================ forms
TEST(WriterForms, StoreOnlyWhatDiffersFromTheDefaults) {
    TQuarlexGridExportToHTML html(nullptr);
    html.SetName("Html1");
    String text = ComponentToString(&html);
    // With default values, none of these properties appears in the stored form.
    for (const char* name : {"Title", "Border", "Cell", "BGColor", "TableOnly"})
        EXPECT_EQ(text.find(name), String::npos) << name << text;
    html.SetTitle("Sales");
    html.SetBorder(0);
    html.SetCellSpacing(3);
    html.SetBGColor(clYellow);
    html.SetTableOnly(true);
    text = ComponentToString(&html);
    // Reads the stored text back into a new component.
    std::unique_ptr<TComponent> copy(StringToComponent(text));
    auto* back = dynamic_cast<TQuarlexGridExportToHTML*>(copy.get());
    ASSERT_NE(back, nullptr) << text;
    // The colour is stored by its name.
    EXPECT_NE(text.find("BGColor = clYellow"), String::npos) << text;
    EXPECT_EQ(back->Title(), "Sales");
    EXPECT_EQ(back->Border(), 0);
    EXPECT_EQ(back->CellSpacing(), 3);
    // CellPadding was never set, and the copy has its default of 1.
    EXPECT_EQ(back->CellPadding(), 1);
    EXPECT_EQ(back->BGColor(), clYellow);
    EXPECT_TRUE(back->TableOnly());
    EXPECT_EQ(back->DefaultExt(), "html");

    TQuarlexGridExportToXLS xls(nullptr);
    xls.SetName("Xls1");
    // Protect is stored only when it differs from its default.
    EXPECT_EQ(ComponentToString(&xls).find("Protect"), String::npos);
    xls.SetProtect(true);
    copy.reset(StringToComponent(ComponentToString(&xls)));
    auto* xlsBack = dynamic_cast<TQuarlexGridExportToXLS*>(copy.get());
    ASSERT_NE(xlsBack, nullptr);
    EXPECT_TRUE(xlsBack->Protect());
    EXPECT_EQ(TQuarlexGridExportToRTF(nullptr).DefaultExt(), "rtf");
}

// ---------------------------------------------------------------- HTML read back
struct HtmlOutside : MidGridFixture {};

// A Python script that rebuilds the table from the HTML. Each TD opens a cell with its colspan and
// rowspan, one by default; each cell takes the first column of its row not covered by an earlier
// rowspan, so after a cell spanning rows 0 and 1 at column 0, row 1 starts at column 1. A
// non-breaking space is read as an empty text. Its cells and the expected ones are compared
// sorted, and every difference is printed.
const char* const kHtmlTable = R"PY(
import json, sys
from html.parser import HTMLParser

class Table(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.cell = [], None
    def handle_starttag(self, tag, attrs):
        if tag == "tr":
            self.rows.append([])
        elif tag == "td":
            a = dict(attrs)
            self.cell = [int(a.get("colspan", 1)), int(a.get("rowspan", 1)), ""]
    def handle_endtag(self, tag):
        if tag == "td":
            self.rows[-1].append(self.cell)
            self.cell = None
    def handle_data(self, data):
        if self.cell is not None:
            self.cell[2] += data

t = Table()
t.feed(open(sys.argv[1], encoding="utf-8").read())
taken, got = set(), []
for r, row in enumerate(t.rows):
    c = 0
    for cs, rs, text in row:
        while (r, c) in taken:
            c += 1
        got.append([r, c, cs, rs, "" if text == "\u00a0" else text])
        taken.update((r + i, c + j) for i in range(rs) for j in range(cs))
        c += cs
want = json.load(open(sys.argv[2], encoding="utf-8"))
if sorted(got) != sorted(want):
    for x in sorted(got):
        if x not in want: print("unexpected", x)
    for x in sorted(want):
        if x not in got: print("missing", x)
    sys.exit(1)
)PY";

TEST_F(HtmlOutside, XmllintAcceptsItAndPythonRebuildsTheGrid) {
    REQUIRE_TOOL("/usr/bin/xmllint", "libxml2-utils");
    REQUIRE_TOOL("/usr/bin/python3", "python3");
    TTempDir dir;
    TQuarlexGridExportToHTML html(nullptr);
    Prepare(html);
    // A title with markup in it, so xmllint also sees the escaped head.
    html.SetTitle("Mid <grid>");
    const String file = (dir.Path / "grid.html").string();
    html.ExportToFile(file);
    WriteFile(dir.Path / "want.json", CellsToJson(Expected()));
    WriteFile(dir.Path / "table.py", kHtmlTable);
    String out;
    // xmllint in HTML mode with --noout prints only problems and exits with 0 if there are none.
    EXPECT_EQ(RunTool("/usr/bin/xmllint --html --noout " + Quote(file), out), 0) << out;
    EXPECT_EQ(RunTool("/usr/bin/python3 " + Quote((dir.Path / "table.py").string()) + " " + Quote(file) +
                          " " + Quote((dir.Path / "want.json").string()),
                      out),
              0)
        << out;
    // Characters beyond ASCII are written as UTF-8 bytes, not as entities.
    EXPECT_NE(ReadFile(file).find("Gr\u00f6\u00dfe \u20ac"), String::npos);
}

// ---------------------------------------------------------------- RTF read back
struct RtfOutside : MidGridFixture {};

// A Python script over LibreOffice's text and ODT and unrtf's text. in_order finds each expected
// text after the last one found, in the office text by lines and in unrtf's by tabs; utf-8-sig
// drops a leading byte-order mark. The ODT must have a cell spanning each given number of columns,
// page sizes within 0.5 mm, the header as literal text, the expected background colours and no
// black ones, and no frames, images, links or fields.
const char* const kRtfCheck = R"PY(
import json, re, sys, zipfile
txt, odt, unrtf, want = sys.argv[1:5]
want = json.load(open(want, encoding="utf-8"))
errors = []

def in_order(fields, texts, what):
    pos = 0
    for t in texts:
        try:
            pos = fields.index(t, pos) + 1
        except ValueError:
            errors.append("%s: %r missing or out of order" % (what, t))
            return

in_order([l.strip() for l in open(txt, encoding="utf-8-sig").read().splitlines()], want["texts"], "office text")
# unrtf writes what it cannot show as the document's fallback "?".
fields = [f.strip() for l in open(unrtf, encoding="utf-8", errors="replace").read().splitlines() for f in l.split("\t")]
in_order(fields, want["unrtf"], "unrtf text")

z = zipfile.ZipFile(odt)
content, styles = z.read("content.xml").decode(), z.read("styles.xml").decode()
for n in want["spans"]:
    if 'table:number-columns-spanned="%d"' % n not in content:
        errors.append("no cell spans %d columns" % n)

def mm(v):
    n, unit = re.fullmatch(r"([0-9.]+)(in|cm|mm|pt)", v).groups()
    return float(n) * {"in": 25.4, "cm": 10, "mm": 1, "pt": 25.4 / 72}[unit]

props = [p for p in re.findall(r"<style:page-layout-properties[^>]*>", styles) if "fo:page-width" in p][0]
attr = dict(re.findall(r'fo:([a-z-]+)="([^"]+)"', props))
for key, value in want["page"].items():
    if abs(mm(attr[key]) - value) > 0.5:
        errors.append("%s is %s, not %s mm" % (key, attr[key], value))
if want["literal"] not in styles.replace("&quot;", '"'):
    errors.append("the header is not literal text")
for colour in want["backgrounds"]:
    if 'fo:background-color="%s"' % colour not in content:
        errors.append("no cell has the background " + colour)
if 'fo:background-color="#000000"' in content:
    errors.append("black cells")
for doc in (content, styles):
    for sign in ("<draw:frame", "<draw:image", "xlink:href", "<text:user-field", "<text:file-name"):
        if sign in doc:
            errors.append("found " + sign)
print("\n".join(errors))
sys.exit(1 if errors else 0)
)PY";

TEST_F(RtfOutside, LibreOfficeAndUnrtfReadTheTablePageAndLiteralHeader) {
    REQUIRE_TOOL("/usr/bin/soffice", "libreoffice-writer-nogui");
    REQUIRE_TOOL("/usr/bin/unrtf", "unrtf");
    REQUIRE_TOOL("/usr/bin/python3", "python3");
    TTempDir dir;
    TQuarlexGridExportToRTF rtf(nullptr);
    Prepare(rtf);
    TkvPage& page = *rtf.Page();
    // A4 in landscape with 10 mm margins, as the check's page values say: 297 mm wide, 210 mm
    // high.
    page.SetWidth(210);
    page.SetHeight(297);
    page.SetPaperIndex(9);
    page.SetOrientation(TPrinterOrientation::poLandscape);
    for (Integer i = 0; i < 4; ++i)
        page.Margins()->SetMargins(i, 10);
    // Checked in the ODT as the background #e0f0ff.
    rtf.ExportOptions()->SetDataColor(RGB(0xE0, 0xF0, 0xFF));
    // RTF control words in the header; the check requires them as literal text in the header, with
    // the page code filled as 2, and no field or picture anywhere.
    const String injected = "} {\\field{\\*\\fldinst INCLUDEPICTURE \"http://example.com/x.png\"}}";
    page.Header()->Text()->SetText("Sales " + injected + " &[Page]\r\nsecond line");
    std::vector<std::pair<Integer, Integer>> pages;
    // Each horizontal page's first and last column, as the writer starts the page.
    rtf.OnExportPage = [&](TObject*, Integer) { pages.push_back({rtf.PageFirstCol, rtf.PageLastCol}); };
    const String file = (dir.Path / "grid.rtf").string();
    rtf.ExportToFile(file);
    ASSERT_GE(pages.size(), 2u); // the landscape page cuts the table once at least

    // Page by page, row by row, the texts of the cells that start there.
    auto s = grid->BuildExportStructure();
    // The texts, in the order they appear, for the office reader and for unrtf.
    String texts, unrtfTexts;
    auto add = [](String& list, const String& text) { list += (list.empty() ? "" : ",") + JsonString(text); };
    // Every page repeats the grid header.
    for (const auto& [first, last] : pages) {
        add(texts, Header);
        add(unrtfTexts, Header);
        for (Integer r = 0; r < s->RowCount; ++r)
            for (Integer c = 0; c <= last; ++c) {
                // Fixed columns are on every page; data columns before the page's first are not.
                if (c >= s->FixedCols && c < first) continue;
                const TExportNode* n = s->GetItem(c, r);
                const String text = c == LongCol && r == LongRow ? LongText : String(n->Text());
                // Covered cells and empty texts leave no field to find.
                if (n->NodeType == enNone || text.empty()) continue;
                add(texts, text);
                // The same texts with each UTF-16 unit beyond ASCII as "?": € is one "?", a
                // surrogate pair two.
                String ascii; // each UTF-16 unit beyond ASCII as "?"
                for (char16_t u : Utf8ToWide(text))
                    ascii += u < 0x80 ? static_cast<char>(u) : '?';
                add(unrtfTexts, ascii);
            }
    }
    // The year spans its four quarters and total.
    WriteFile(
        dir.Path / "want.json",
        "{\"texts\": [" + texts + "], \"unrtf\": [" + unrtfTexts +
            "], \"spans\": [5], \"page\": {\"page-width\": 297, \"page-height\": 210, \"margin-left\": 10, "
            "\"margin-right\": 10, \"margin-bottom\": 10}, \"backgrounds\": [\"#e0f0ff\", \"#ffffff\"], "
            "\"literal\": " +
            JsonString("Sales " + injected + " 2") + "}");
    WriteFile(dir.Path / "check.py", kRtfCheck);
    String out;
    // HOME and the user installation point into the temporary folder, so the conversion makes and
    // uses a profile of its own.
    const String office = "HOME=" + Quote(dir.Path.string()) +
                          " /usr/bin/soffice --headless -env:UserInstallation=file://" + dir.Path.string() +
                          "/lo --convert-to ";
    const String to = " --outdir " + Quote(dir.Path.string()) + " " + Quote(file);
    // The text export in UTF-8, one line per paragraph.
    ASSERT_EQ(RunTool(office + "'txt:Text (encoded):UTF8'" + to, out), 0) << out;
    ASSERT_EQ(RunTool(office + "odt" + to, out), 0) << out;
    // unrtf's text goes through the shell into a file for the check.
    ASSERT_EQ(
        RunTool("/usr/bin/unrtf --text " + Quote(file) + " > " + Quote((dir.Path / "unrtf.txt").string()),
                out),
        0)
        << out;
    EXPECT_EQ(RunTool("/usr/bin/python3 " + Quote((dir.Path / "check.py").string()) + " " +
                          Quote((dir.Path / "grid.txt").string()) + " " +
                          Quote((dir.Path / "grid.odt").string()) + " " +
                          Quote((dir.Path / "unrtf.txt").string()) + " " +
                          Quote((dir.Path / "want.json").string()),
                      out),
              0)
        << out;
}

// Each horizontal page as LibreOffice lays it out: per table its column count and the texts of
// its last row, and per printed page the texts it shows.
const char* const kRtfPagesCheck = R"PY(
import json, re, subprocess, sys, zipfile
odt, pdf, want = sys.argv[1:4]
want = json.load(open(want, encoding="utf-8"))
errors = []

content = zipfile.ZipFile(odt).read("content.xml").decode()
body = content[content.index("<office:text"):]
tables = re.findall(r"<table:table .*?</table:table>", body, re.S)
def text(xml):
    return re.sub(r"<[^>]+>", "", re.sub(r"<text:s/>", " ", xml)).replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", '"').replace("&apos;", "'")
got = []
for t in tables:
    columns = 0
    for c in re.findall(r"<table:table-column\b[^>]*>", t):
        repeated = re.search(r'table:number-columns-repeated="(\d+)"', c)
        columns += int(repeated.group(1)) if repeated else 1
    rows = re.findall(r"<table:table-row\b.*?</table:table-row>", t, re.S)
    cells = re.findall(r"<table:table-cell\b[^>]*?(?:/>|>.*?</table:table-cell>)", rows[-1], re.S) if rows else []
    got.append({"columns": columns, "last": [text(c) for c in cells if not c.endswith("/>") and text(c)]})
expected = [{"columns": p["columns"], "last": p["last"]} for p in want["pages"]]
if got != expected:
    errors.append("tables %s, not %s" % (got, expected))

info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
pages = int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
if pages != len(want["pages"]):
    errors.append("%d printed pages, not %d" % (pages, len(want["pages"])))
for i, page in enumerate(want["pages"][:pages]):
    words = subprocess.run(["pdftotext", "-f", str(i + 1), "-l", str(i + 1), pdf, "-"], capture_output=True, text=True).stdout.split()
    for t in page["shown"]:
        if t not in words:
            errors.append("page %d lacks %r" % (i + 1, t))
    for t in page["hidden"]:
        if t in words:
            errors.append("page %d shows %r of another page" % (i + 1, t))
print("\n".join(errors))
sys.exit(1 if errors else 0)
)PY";

TEST_F(RtfOutside, LibreOfficeSetsEachHorizontalPageOnAPageOfItsOwnWithItsColumns) {
    REQUIRE_TOOL("/usr/bin/soffice", "libreoffice-writer-nogui");
    REQUIRE_TOOL("/usr/bin/pdfinfo", "poppler-utils");
    REQUIRE_TOOL("/usr/bin/pdftotext", "poppler-utils");
    REQUIRE_TOOL("/usr/bin/python3", "python3");
    TTempDir dir;
    TQuarlexGridExportToRTF rtf(nullptr);
    rtf.SetGrid(grid);
    TkvPage& page = *rtf.Page();
    page.SetWidth(210);
    page.SetHeight(297);
    page.SetPaperIndex(9);
    page.SetOrientation(TPrinterOrientation::poLandscape);
    for (Integer i = 0; i < 4; ++i)
        page.Margins()->SetMargins(i, 10);
    std::vector<std::pair<Integer, Integer>> pages;
    rtf.OnExportPage = [&](TObject*, Integer) { pages.push_back({rtf.PageFirstCol, rtf.PageLastCol}); };
    const String file = (dir.Path / "grid.rtf").string();
    rtf.ExportToFile(file);
    // At A4 landscape this grid is cut into exactly two horizontal pages.
    ASSERT_EQ(pages.size(), 2u);

    // The grand total row's values tell the pages' columns apart; the row captions are on both.
    auto s = grid->BuildExportStructure();
    // The grand total row, the last; its values tell one page's columns from the other's.
    const Integer last = s->RowCount - 1;
    auto json = [](const std::vector<String>& texts) {
        String out;
        for (const String& t : texts)
            out += (out.empty() ? "" : ",") + JsonString(t);
        return "[" + out + "]";
    };
    // The total row's texts from column first through column to, both included.
    auto values = [&](Integer first, Integer to) {
        std::vector<String> out;
        for (Integer c = first; c <= to; ++c)
            out.push_back(String(s->GetItem(c, last)->Text()));
        return out;
    };
    String want;
    for (size_t p = 0; p < pages.size(); ++p) {
        const auto [first, to] = pages[p];
        std::vector<String> row;
        // The row captions' non-empty texts, which both pages show.
        for (Integer c = 0; c < s->FixedCols; ++c)
            if (s->GetItem(c, last)->NodeType != enNone && !s->GetItem(c, last)->Text().empty())
                row.push_back(String(s->GetItem(c, last)->Text()));
        // What this page must show: the totals of its own columns.
        const std::vector<String> shown = values(first, to);
        row.insert(row.end(), shown.begin(), shown.end());
        // Totals of other pages that this page must not show; a value also in this page's row is
        // left out, as it may show here anyway.
        std::vector<String> hidden;
        for (const auto& [otherFirst, otherTo] : pages)
            if (otherFirst != first)
                for (const String& v : values(otherFirst, otherTo))
                    if (std::find(row.begin(), row.end(), v) == row.end()) hidden.push_back(v);
        // A table's columns are the fixed ones plus the page's data columns: with 2 fixed and
        // columns 2 to 9, 10.
        want += String(want.empty() ? "" : ",") + "{\"columns\": " + IntToStr(s->FixedCols + to - first + 1) +
                ", \"last\": " + json(row) + ", \"shown\": " + json(shown) + ", \"hidden\": " + json(hidden) +
                "}";
    }
    WriteFile(dir.Path / "want.json", "{\"pages\": [" + want + "]}");
    WriteFile(dir.Path / "check.py", kRtfPagesCheck);
    String out;
    const String office = "HOME=" + Quote(dir.Path.string()) +
                          " /usr/bin/soffice --headless -env:UserInstallation=file://" + dir.Path.string() +
                          "/lo --convert-to ";
    const String to = " --outdir " + Quote(dir.Path.string()) + " " + Quote(file);
    // The ODT gives the tables and their columns; the PDF gives the printed pages.
    ASSERT_EQ(RunTool(office + "odt" + to, out), 0) << out;
    ASSERT_EQ(RunTool(office + "pdf" + to, out), 0) << out;
    EXPECT_EQ(RunTool("/usr/bin/python3 " + Quote((dir.Path / "check.py").string()) + " " +
                          Quote((dir.Path / "grid.odt").string()) + " " +
                          Quote((dir.Path / "grid.pdf").string()) + " " +
                          Quote((dir.Path / "want.json").string()),
                      out),
              0)
        << out;
}

// ---------------------------------------------------------------- BIFF read back
struct XlsOutside : MidGridFixture {};

// A Python script reading the sheet with xlrd as Windows-1252 and with formatting. The version
// must be 40. Every cell must hold the expected text where a cell starts and nothing elsewhere, in
// xlrd and in LibreOffice's CSV alike, and each expected cell must lie inside the sheet. Merged
// ranges are compared as (first row, row after the last, first column, column after the last) with
// the cells spanning more than one, and the fonts as name, height, bold and italic, in order. At
// most 40 errors are printed.
const char* const kXlsCheck = R"PY(
import csv, json, sys
import xlrd
xls, sheet_csv, want = sys.argv[1:4]
want = json.load(open(want, encoding="utf-8"))
errors = []
book = xlrd.open_workbook(xls, formatting_info=True, encoding_override="cp1252")
if book.biff_version != 40:
    errors.append("BIFF version %s" % book.biff_version)
sheet = book.sheet_by_index(0)
rows = list(csv.reader(open(sheet_csv, encoding="utf-8", newline="")))
starts = {(r, c): t for r, c, cs, rs, t in want["cells"]}
for r in range(sheet.nrows):
    for c in range(sheet.ncols):
        t = starts.get((r, c), "")
        if sheet.cell_value(r, c) != t:
            errors.append("xlrd (%d, %d): %r, not %r" % (r, c, sheet.cell_value(r, c), t))
        office = rows[r][c] if r < len(rows) and c < len(rows[r]) else ""
        if office != t:
            errors.append("office (%d, %d): %r, not %r" % (r, c, office, t))
for (r, c), t in starts.items():
    if r >= sheet.nrows or c >= sheet.ncols:
        errors.append("(%d, %d) %r is missing" % (r, c, t))
merged = sorted((r, r + rs, c, c + cs) for r, c, cs, rs, t in want["cells"] if cs > 1 or rs > 1)
if sorted(sheet.merged_cells) != merged:
    errors.append("merged %s, not %s" % (sorted(sheet.merged_cells), merged))
fonts = [[f.name, f.height, bool(f.bold), bool(f.italic)] for f in book.font_list]
if fonts != want["fonts"]:
    errors.append("fonts %s, not %s" % (fonts, want["fonts"]))
print("\n".join(errors[:40]))
sys.exit(1 if errors else 0)
)PY";

TEST_F(XlsOutside, XlrdAndLibreOfficeReadTheCellsMergesAndFonts) {
    REQUIRE_TOOL("/usr/bin/soffice", "libreoffice-calc-nogui");
    REQUIRE_TOOL("/usr/bin/python3", "python3");
    String out;
    // A missing xlrd is handled like a missing program: a failure where the environment requires
    // the tools, a skip elsewhere.
    if (RunTool("/usr/bin/python3 -c 'import xlrd'", out) != 0) {
        if (std::getenv("KV_REQUIRE_PRINT_QUEUE") != nullptr || std::getenv("KV_REQUIRE_OFFICE") != nullptr)
            FAIL() << "Missing xlrd (scripts/setup.sh installs python3-xlrd)";
        GTEST_SKIP() << "Missing xlrd (scripts/setup.sh installs python3-xlrd)";
    }
    TTempDir dir;
    TQuarlexGridExportToXLS xls(nullptr);
    Prepare(xls);
    TExportOptions& o = *xls.ExportOptions();
    o.SetUseFontStyles(true);
    o.CaptionFont()->SetName("Arial");
    o.CaptionFont()->SetSize(12);
    o.CaptionFont()->SetStyle(TFontStyles{fsBold});
    o.LabelFont()->SetStyle(TFontStyles{fsItalic});
    // The grid header's own font, the fourth expected in the file.
    xls.GridHeader()->Font()->SetName("Liberation Serif");
    xls.GridHeader()->Font()->SetSize(16);
    const String file = (dir.Path / "grid.xls").string();
    xls.ExportToFile(file);

    std::vector<TTableCell> cells = Expected();
    // BIFF keeps only 255 bytes of the long text.
    for (TTableCell& c : cells)
        if (c.Text == LongText) c.Text.resize(255);
    String fonts;
    // Fonts in the order data, caption, label, grid header, each as name, size times 20, bold and
    // italic, as xlrd reports them from the file's FONT records.
    for (const TFont* f : {o.DataFont(), o.CaptionFont(), o.LabelFont(), xls.GridHeader()->Font()})
        fonts += String(fonts.empty() ? "" : ",") + "[" + JsonString(f->Name()) + "," +
                 IntToStr(f->Size() * 20) + "," + (f->Style().Contains(fsBold) ? "true" : "false") + "," +
                 (f->Style().Contains(fsItalic) ? "true" : "false") + "]";
    WriteFile(dir.Path / "want.json", "{\"cells\": " + CellsToJson(cells) + ", \"fonts\": [" + fonts + "]}");
    WriteFile(dir.Path / "check.py", kXlsCheck);
    // LibreOffice converts the sheet to grid.csv, whose rows the check compares cell by cell.
    ASSERT_EQ(RunTool("HOME=" + Quote(dir.Path.string()) +
                          " /usr/bin/soffice --headless -env:UserInstallation=file://" + dir.Path.string() +
                          "/lo --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76' --outdir " +
                          Quote(dir.Path.string()) + " " + Quote(file),
                      out),
              0)
        << out;
    EXPECT_EQ(RunTool("/usr/bin/python3 " + Quote((dir.Path / "check.py").string()) + " " + Quote(file) +
                          " " + Quote((dir.Path / "grid.csv").string()) + " " +
                          Quote((dir.Path / "want.json").string()),
                      out),
              0)
        << out;
}

} // namespace
