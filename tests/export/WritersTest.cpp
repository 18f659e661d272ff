// The HTML, RTF and BIFF writers: their exact output on small grids, and what outside readers
// make of one mid-size grid.

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ExportFixture.h"
#include "platform/runtime/Streams.h"

namespace {

using namespace exporttest;
namespace fs = std::filesystem;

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

void WriteFile(const fs::path& p, const String& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Runs a shell command; its exit code, with stdout and stderr in output.
int RunTool(const String& command, String& output) {
    output.clear();
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

String Quote(const String& s) {
    String out = "'";
    for (char ch : s)
        out += ch == '\'' ? String("'\\''") : String(1, ch);
    return out + "'";
}

String JsonString(const String& s) {
    String out = "\"";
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

struct TTempDir {
    fs::path Path;
    TTempDir() {
        String t = (fs::temp_directory_path() / "kvwriters-XXXXXX").string();
        if (mkdtemp(t.data()) == nullptr) throw std::runtime_error("mkdtemp");
        Path = t;
    }
    ~TTempDir() {
        std::error_code ec;
        fs::remove_all(Path, ec);
    }
};

// One cell of an exported table as a reader sees it: output row and column, spans, text.
struct TTableCell {
    Integer Row, Col, ColSpan, RowSpan;
    String Text;
};

String CellsToJson(const std::vector<TTableCell>& cells) {
    String out = "[";
    for (const TTableCell& c : cells) {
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
    String LongText;
    Integer LongCol = 0, LongRow = 0;
    const String Header = "Report & <Sales> {\\}";

    void SetUp() override {
        ExportGridFixture::SetUp();
        std::vector<std::vector<Variant>> rows;
        int i = 0;
        for (const char* r : {"North", "&<>\"", "South"})
            for (const char* p : {"Bolts", "{\\}", "Gr\u00f6\u00dfe \u20ac"})
                for (const char* y : {"2001", "2002"})
                    for (const char* q : {"Q1", "Q2", "Q3", "Q4"}) {
                        ++i;
                        if (i % 7 == 3) continue; // no facts: an empty cell
                        rows.push_back({r, p, y, q, i == 5 ? 0.0 : i * 12.5});
                    }
        MakeGrid({"region", "product", "year", "quarter"}, rows, {"region", "product"}, {"year", "quarter"});
        for (int k = 0; k < 300; ++k)
            LongText += static_cast<char>('a' + k % 26);
        auto s = grid->BuildExportStructure();
        LongCol = s->FixedCols + 1;
        LongRow = s->FixedRows + 1;
    }

    void Prepare(TQuarlexGridExport& e) {
        e.SetGrid(grid);
        e.SetHeader(Header);
        e.OnExportCell = [this](TObject*, TEventArgs* args) {
            auto* a = static_cast<TExportCellEventArgs*>(args);
            if (a->Col == LongCol && a->Row == LongRow) a->SetValueString(LongText);
        };
    }

    // What the structure holds, as the table of one page with the grid header on top.
    std::vector<TTableCell> Expected() {
        auto s = grid->BuildExportStructure();
        std::vector<TTableCell> cells{{0, 0, s->ColCount, 1, Header}};
        for (Integer r = 0; r < s->RowCount; ++r)
            for (Integer c = 0; c < s->ColCount; ++c) {
                const TExportNode* n = s->GetItem(c, r);
                if (n->NodeType == enNone) continue;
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
        MakeGrid({"product", "year"}, {{"Bolts & \"Nuts\"", "2001", 1.5}, {"<b>", "2001", 2.0}}, {"product"}, {"year"},
                 false);
        TGridInfo* view = grid->GridInfo();
        TSummaryInfo* info = view->SummarySettings()->Items(0);
        view->SummarySettings()->BeginUpdate();
        info->GetFunctions(TFunction::stCount)->SetVisible(true);
        view->SummarySettings()->EndUpdate();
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
    html->Page()->Footer()->Text()->SetText("page &[Page]");
    std::vector<String> seen;
    html->OnExportHTMLCell = [&](TObject*, String& value, PExportNode node, String& tags, String&, String&) {
        seen.push_back(value);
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
            EXPECT_EQ(out.rfind(table, 0), 0u) << c.title;
            EXPECT_EQ(out.substr(out.size() - 10), "</TABLE>\r\n");
        } else {
            const String expectedHead =
                String("<HTML>\r\n<HEAD>\r\n") + c.head + meta + "</HEAD>\r\n<BODY>\r\n";
            EXPECT_EQ(out.substr(0, out.find(table)), expectedHead) << c.title;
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
    o.LabelFont()->SetName("x\"><SCRIPT>");
    o.LabelFont()->SetSize(8);
    o.LabelFont()->SetColor(clBtnText);
    o.LabelFont()->SetStyle(TFontStyles{fsUnderline, fsStrikeOut});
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
    EXPECT_EQ(TQuarlexGridExportToHTML::GetColor(clNone), "000000");
    EXPECT_EQ(TQuarlexGridExportToHTML::GetColor(RGB(0x12, 0xAB, 0x0F)), "12AB0F");
    EXPECT_EQ(TQuarlexGridExportToHTML::StringToHTML(""), "&nbsp;");
}

// ---------------------------------------------------------------- HTML read back
struct HtmlOutside : MidGridFixture {};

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
    html.SetTitle("Mid <grid>");
    const String file = (dir.Path / "grid.html").string();
    html.ExportToFile(file);
    WriteFile(dir.Path / "want.json", CellsToJson(Expected()));
    WriteFile(dir.Path / "table.py", kHtmlTable);
    String out;
    EXPECT_EQ(RunTool("/usr/bin/xmllint --html --noout " + Quote(file), out), 0) << out;
    EXPECT_EQ(RunTool("/usr/bin/python3 " + Quote((dir.Path / "table.py").string()) + " " + Quote(file) +
                          " " + Quote((dir.Path / "want.json").string()),
                      out),
              0)
        << out;
    EXPECT_NE(ReadFile(file).find("Gr\u00f6\u00dfe \u20ac"), String::npos);
}

} // namespace
