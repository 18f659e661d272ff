// The base exporter's walk: pages in order with their colontitles and macros, the clamped data
// range, the cell arguments and events, the text of data cells, spans cut by a page edge, and
// saving through a temporary file.

#include <QDir>

#include <fstream>
#include <sstream>

#include "ExportFixture.h"
#include "OutsideCheck.h"
#include "platform/runtime/Streams.h"

namespace {

using namespace exporttest;

// Records what the walk hands a writer; the page split is the test's.
class TRecordingExport : public TQuarlexGridExport {
public:
    using TQuarlexGridExport::TQuarlexGridExport;
    std::vector<Integer> HorzSplit, VertSplit; // last data column / row of each page; empty: one page
    std::vector<String> Log;
    Integer CellCount = 0;
    Integer FailAtCell = -1;

    void ExportPrefix() override {
        TQuarlexGridExport::ExportPrefix();
        Log.push_back("prefix");
        if (HorzSplit.empty()) AddHorzPage(LastDataCol);
        for (Integer c : HorzSplit)
            AddHorzPage(c);
        if (VertSplit.empty()) AddVertPage(LastDataRow);
        for (Integer r : VertSplit)
            AddVertPage(r);
    }
    void ExportSuffix() override {
        TQuarlexGridExport::ExportSuffix();
        Log.push_back("suffix");
    }
    void ExportPage(Integer HorzPage, Integer VertPage) override {
        Log.push_back("page " + IntToStr(HorzPage) + "," + IntToStr(VertPage) + " " + IntToStr(PageFirstCol) + "-" +
                      IntToStr(PageLastCol) + " " + IntToStr(PageFirstRow) + "-" + IntToStr(PageLastRow));
        TQuarlexGridExport::ExportPage(HorzPage, VertPage);
    }
    void ExportColontitle(TkvColontitle* Colontitle) override {
        TQuarlexGridExport::ExportColontitle(Colontitle);
        const char* which = Colontitle == GridHeader()   ? "header"
                            : Colontitle == GridFooter() ? "footer"
                            : Colontitle == Page()->Header() ? "page header"
                                                             : "page footer";
        Log.push_back(String(which) + " '" + CellArgs()->ValueString + "' span " + IntToStr(CellArgs()->ColSpan));
    }
    void ExportCell(Integer Col, Integer Row) override {
        if (++CellCount == FailAtCell) throw EkvExportException("disk full");
        TQuarlexGridExport::ExportCell(Col, Row);
        if (CellArgs()->CellType == enNone) return;
        Write(IntToStr(Col) + "," + IntToStr(Row) + "=" + CellArgs()->ValueString + ";");
        Cells[{Col, Row}] = CellArgs()->ValueString;
    }
    std::map<std::pair<Integer, Integer>, String> Cells;
};

struct ExportBaseFixture : ExportGridFixture {
    TRecordingExport* exporter = nullptr;

    void SetUp() override {
        ExportGridFixture::SetUp();
        // Rows region > product, every region open; columns year; only the sum, one header row.
        MakeGrid(StandardFacts(), {"region", "product"}, {"year"});
        exporter = new TRecordingExport(form);
        exporter->SetGrid(grid);
    }
    String Run() {
        TMemoryStream stream;
        exporter->ExportToStream(&stream);
        return String(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
    }
    std::vector<String> Pages() const {
        std::vector<String> out;
        for (const String& line : exporter->Log)
            if ((line.rfind("page ", 0) == 0 && line.rfind("page header", 0) != 0) || line.rfind("header", 0) == 0 ||
                line.rfind("footer", 0) == 0)
                out.push_back(line);
        return out;
    }
};

TEST_F(ExportBaseFixture, PagesComeColumnOfPagesByColumnWithTheirColontitlesAndMacros) {
    auto s = grid->BuildExportStructure();
    ASSERT_NE(s, nullptr);
    // 2 row header columns, 3 data columns (total, 2001, 2002); 1 + 1 header rows, 3 x 3 + 1 rows.
    ASSERT_EQ(s->FixedCols, 2);
    ASSERT_EQ(s->FixedRows, 2);
    ASSERT_EQ(s->ColCount, 5);
    ASSERT_EQ(s->RowCount, 12);
    exporter->HorzSplit = {3, 4};
    exporter->VertSplit = {5, 8, 11};
    exporter->SetHeader("Pivot page &[page] of &[PAGES]\r\n");
    exporter->SetFooter("End");
    exporter->Page()->Header()->Text()->SetText("&[Page]/&[Pages]");
    std::vector<std::pair<String, Integer>> events;
    exporter->OnExportPage = [&](TObject*, Integer p) { events.push_back({"page", p}); };
    exporter->OnExportHeader = [&](TObject*, Integer p, String&, TFont*) { events.push_back({"header", p}); };
    exporter->OnExportFooter = [&](TObject*, Integer p, String&, TFont*) { events.push_back({"footer", p}); };
    exporter->OnExportPageHeader = [&](TObject*, Integer p, String& text, TFont*) {
        events.push_back({"page header " + text, p});
    };
    Run();
    // A grid colontitle spans the whole export, captions included (3 data columns + 2).
    const std::vector<String> expected = {
        "page 0,0 2-3 2-5", "header 'Pivot page 1 of 6' span 5", "page 0,1 2-3 6-8", "page 0,2 2-3 9-11",
        "footer 'End' span 5", "page 1,0 4-4 2-5", "header 'Pivot page 4 of 6' span 5", "page 1,1 4-4 6-8",
        "page 1,2 4-4 9-11", "footer 'End' span 5"};
    EXPECT_EQ(Pages(), expected);
    const std::vector<std::pair<String, Integer>> expectedEvents = {
        {"page", 0}, {"page header 1/6", 0}, {"header", 1}, {"page", 1}, {"page header 2/6", 1},
        {"page", 2}, {"page header 3/6", 2}, {"footer", 6},  {"page", 3}, {"page header 4/6", 3},
        {"header", 1}, {"page", 4}, {"page header 5/6", 4}, {"page", 5}, {"page header 6/6", 5},
        {"footer", 6}};
    EXPECT_EQ(events, expectedEvents);
    EXPECT_EQ(exporter->Log.front(), "prefix");
    EXPECT_EQ(exporter->Log.back(), "suffix");
    EXPECT_TRUE(exporter->HorzPages.empty());
    EXPECT_EQ(exporter->ExportStructure(), nullptr);
}

TEST_F(ExportBaseFixture, TheRequestedRangeIsClampedOnTheUnclampedStarts) {
    struct TCase {
        Integer startCol, finishCol, startRow, finishRow;
        Integer firstCol, lastCol, firstRow, lastRow;
    };
    // FixedCols 2, ColCount 5; FixedRows 2, RowCount 12.
    const TCase cases[] = {
        {0, 0, 0, 0, 2, 4, 2, 11},    // the whole range
        {3, 3, 4, 6, 3, 3, 4, 6},     // a window
        {3, 1, 5, 2, 3, 4, 5, 11},    // finish below start: to the end
        {0, 9, 0, 99, 2, 4, 2, 11},   // finish beyond the grid: to the end
        {1, 0, 1, 0, 2, 4, 2, 11},    // finish 0 below a start of 1: to the end
        {0, 3, 0, 2, 2, 3, 2, 2},     // start 0 is clamped to the first data column or row
    };
    for (const TCase& c : cases) {
        exporter->SetStartDataCol(c.startCol);
        exporter->SetFinishDataCol(c.finishCol);
        exporter->SetStartDataRow(c.startRow);
        exporter->SetFinishDataRow(c.finishRow);
        exporter->Log.clear();
        Run();
        EXPECT_EQ(exporter->FirstDataCol, c.firstCol) << c.startCol << "-" << c.finishCol;
        EXPECT_EQ(exporter->LastDataCol, c.lastCol) << c.startCol << "-" << c.finishCol;
        EXPECT_EQ(exporter->FirstDataRow, c.firstRow) << c.startRow << "-" << c.finishRow;
        EXPECT_EQ(exporter->LastDataRow, c.lastRow) << c.startRow << "-" << c.finishRow;
    }
}

TEST_F(ExportBaseFixture, DataCellTextsFollowTheOptions) {
    struct TCase {
        Double value;
        bool isNull;
        const char* format;
        bool emptyWhenZero, formatNulls;
        const char* separator;
        const char* expected;
    };
    const TCase cases[] = {
        {0, false, "0.00", true, false, ".", ""},
        {0, false, "0.00", true, true, ",", "0,00"},
        {0, true, "", false, false, ".", ""},
        {0, true, "#,##0.0", false, true, ".", "0.0"},
        {1234.5, false, "", false, false, ".", "1234.5"},
        {1234.5, false, "#,##0.0", false, false, ",", "1.234,5"}, // the thousands separator makes way
        {1234.5, false, "#,##0.0", false, false, ";", "1,234;5"},
        {1234.5, false, "#,##0.0", false, false, "", "1,234.5"}, // no separator: the locale's
    };
    TExportCellEventArgs& a = *exporter->CellArgs();
    for (const TCase& c : cases) {
        a.Clear();
        a.CellType = enData;
        a.Value = c.value;
        a.IsNull = c.isNull;
        a.FormatString = c.format;
        exporter->ExportOptions()->SetPrintEmptyWhenZero(c.emptyWhenZero);
        exporter->ExportOptions()->SetFormatNulls(c.formatNulls);
        exporter->ExportOptions()->SetDecimalSeparator(c.separator);
        EXPECT_EQ(exporter->GetCellString(), c.expected) << c.value << " " << c.format << " " << c.separator;
        EXPECT_EQ(FormatSettings.DecimalSeparator, '.');
        EXPECT_EQ(FormatSettings.ThousandSeparator, ',');
    }
    a.Clear();
    a.CellType = enDimLabel;
    a.ValueString = "North";
    a.ValueStringSet = true;
    EXPECT_EQ(exporter->GetCellString(), "North");
}

TEST_F(ExportBaseFixture, OnExportCellAloneIsCalledAndCanFixTheText) {
    int typed = 0, general = 0;
    exporter->OnExportDataCell = [&](TObject*, Integer, Integer, Double&, String&, TFont*&, TColor&, bool&) {
        ++typed;
    };
    exporter->OnExportLabelCell = [&](TObject*, String&, TFont*&, TColor&, bool&, TLabelNode*) { ++typed; };
    exporter->OnExportCell = [&](TObject*, TEventArgs* args) {
        ++general;
        auto* a = static_cast<TExportCellEventArgs*>(args);
        if (a->CellType == enData) a->SetValueString("x");
    };
    Run();
    EXPECT_EQ(typed, 0);
    EXPECT_EQ(general, 5 * 12);
    EXPECT_EQ((exporter->Cells[{2, 2}]), "x");

    // Without it, the typed events run; a handler that turns borders off is heard.
    exporter->OnExportCell = nullptr;
    exporter->OnExportLabelCell = nullptr;
    exporter->OnExportDataCell = [&](TObject*, Integer, Integer, Double& value, String& format, TFont*&, TColor&,
                                     bool& borders) {
        ++typed;
        value *= 10;
        format = "0.0";
        borders = false;
    };
    exporter->Cells.clear();
    Run();
    EXPECT_EQ(typed, 3 * 10);
    EXPECT_TRUE(exporter->CellArgs()->Borders.Empty());
    auto s = grid->BuildExportStructure();
    const TExportNode* grand = s->GetItem(2, 2);
    ASSERT_EQ(grand->NodeType, enData);
    EXPECT_EQ((exporter->Cells[{2, 2}]), FormatFloat("0.0", grand->Value() * 10));
}

// A data cell's text is its value formatted, whether it is taken from the structure (the cell
// still holds its node's value and format) or formatted again: values and formats handed back,
// texts longer than the structure keeps, the export's decimal separator, separators changed
// during the export.
TEST_F(ExportBaseFixture, DataTextsAreTheCellsValueFormattedAsTheExportGoes) {
    TGridInfo* view = grid->GridInfo();
    auto useFormat = [&](const String& format) {
        view->SummarySettings()->BeginUpdate();
        view->SummarySettings()->Items(0)->FunctionSum()->GetSubFunctions(TSubFunction::sstValue)->SetFormatString(
            format);
        view->SummarySettings()->EndUpdate();
        Application()->ProcessMessages();
    };
    using TChange = std::function<void(Integer Row, Double& Value, String& Format)>;
    struct TCase {
        const char* name;
        String format;
        const char* separator; // the export's option
        TChange change;        // what the data cell handler does
    };
    const TCase cases[] = {
        {"as built", "#,##0.00", "", nullptr},
        {"longer than kept", "#,##0.00\" stands for a figure with a literal longer than fifty characters\"", "",
         nullptr},
        {"handed back", "#,##0.00", "",
         [](Integer row, Double& v, String& f) {
             if (row % 3 == 0) v = v * 1000 + 0.5;
             if (row % 3 == 1) f = "0.000";
             if (v == 0) v = -0.0;
         }},
        {"option separator", "#,##0.00", ",", nullptr},
        {"separators changed", "#,##0.00", "",
         [](Integer, Double&, String&) {
             FormatSettings.DecimalSeparator = ',';
             FormatSettings.ThousandSeparator = '.';
         }},
    };
    const char decimal = FormatSettings.DecimalSeparator, thousand = FormatSettings.ThousandSeparator;
    for (const TCase& c : cases) {
        useFormat(c.format);
        exporter->ExportOptions()->SetDecimalSeparator(c.separator);
        std::map<std::pair<Integer, Integer>, String> expected;
        exporter->OnExportDataCell = [&](TObject*, Integer col, Integer row, Double& value, String& format, TFont*&,
                                         TColor&, bool&) {
            if (c.change) c.change(row, value, format);
            const char d = FormatSettings.DecimalSeparator, t = FormatSettings.ThousandSeparator;
            if (c.separator[0] != 0) {
                FormatSettings.DecimalSeparator = c.separator[0];
                if (t == c.separator[0]) FormatSettings.ThousandSeparator = c.separator[0] == '.' ? ',' : '.';
            }
            expected[{col, row}] = FormatFloat(format, value);
            FormatSettings.DecimalSeparator = d;
            FormatSettings.ThousandSeparator = t;
        };
        exporter->Cells.clear();
        Run();
        FormatSettings.DecimalSeparator = decimal;
        FormatSettings.ThousandSeparator = thousand;
        EXPECT_EQ(expected.size(), 3u * 10) << c.name;
        for (const auto& [cell, text] : expected)
            EXPECT_EQ(exporter->Cells[cell], text) << c.name << " " << cell.first << "," << cell.second;
        if (c.format.size() > 50) {
            EXPECT_GT(expected.begin()->second.size(), 50u);
        }
    }
}

TEST_F(ExportBaseFixture, CaptionsAloneWhenTheGridHasNoDataColumns) {
    auto s = grid->BuildExportStructure();
    // A range past every data column leaves nothing of the data; only caption columns remain.
    exporter->SetStartDataCol(s->ColCount);
    exporter->SetFinishDataCol(s->ColCount + 5);
    for (bool rowCaptions : {true, false}) {
        exporter->ExportOptions()->SetPrintRowCaptions(rowCaptions);
        exporter->Log.clear();
        // Without the captions nothing is left to write, and the export says so.
        if (rowCaptions)
            Run();
        else
            EXPECT_THROW(Run(), EkvNothingToExport);
        const bool prefixed = !exporter->Log.empty() && exporter->Log.front() == "prefix";
        EXPECT_EQ(prefixed, rowCaptions) << rowCaptions;
    }
}

TEST_F(ExportBaseFixture, TailSpansFindTheSpanAPageEdgeCuts) {
    Run(); // leaves no structure; walk one by hand
    struct TProbe : TRecordingExport {
        using TRecordingExport::TRecordingExport;
        std::vector<String> Probes;
        void ExportPrefix() override {
            TRecordingExport::ExportPrefix();
            // Row 0: the labels 2001, 2002 and Total one data column each, nothing spans; column
            // 0: North spans rows 2-4, South 5-7.
            for (Integer col : {3, 4}) {
                Integer c = col, cs = -1, rs = -1;
                TailColSpans(c, 0, cs, rs);
                Probes.push_back("col " + IntToStr(col) + " -> " + IntToStr(c) + " " + IntToStr(cs) + "x" + IntToStr(rs));
            }
            for (Integer row : {3, 4, 5, 6}) {
                Integer r = row, cs = -1, rs = -1;
                TailRowSpans(0, r, cs, rs);
                Probes.push_back("row " + IntToStr(row) + " -> " + IntToStr(r) + " " + IntToStr(cs) + "x" + IntToStr(rs));
            }
        }
    };
    auto* probe = new TProbe(form);
    probe->SetGrid(grid);
    TMemoryStream stream;
    probe->ExportToStream(&stream);
    const std::vector<String> expected = {"col 3 -> 3 0x0", "col 4 -> 4 0x0", "row 3 -> 2 1x3",
                                          "row 4 -> 2 1x3", "row 5 -> 5 0x0", "row 6 -> 5 1x3"};
    EXPECT_EQ(probe->Probes, expected);
}

TEST_F(ExportBaseFixture, OptionsAreCopiedAndTheCopyOutlivesItsSource) {
    {
        TExportOptions source;
        source.SetDrawBorders(false);
        source.DataFont()->SetSize(17);
        exporter->SetExportOptions(&source);
    }
    EXPECT_FALSE(exporter->ExportOptions()->DrawBorders());
    EXPECT_EQ(exporter->ExportOptions()->DataFont()->Size(), 17);
    Run();
    EXPECT_TRUE(exporter->CellArgs()->Borders.Empty());
}

TEST_F(ExportBaseFixture, SavingGoesThroughATemporaryFile) {
    const String folder = IncludeTrailingPathDelimiter(GetTempDir()) + "kv_export_" + IntToStr(getpid());
    QDir().mkpath(QString::fromStdString(folder));
    const String target = folder + "/out.txt";
    {
        std::ofstream(target) << "before";
    }
    auto contents = [&] {
        std::ifstream in(target);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    auto entries = [&] { return QDir(QString::fromStdString(folder)).entryList(QDir::Files).size(); };
    // A failure at the tenth cell: the old file stays byte for byte, no stray file is left.
    exporter->FailAtCell = 10;
    EXPECT_THROW(exporter->ExportToFile(target), EkvExportException);
    EXPECT_EQ(contents(), "before");
    EXPECT_EQ(entries(), 1);
    // No grid: nothing is written or replaced, and the export says why.
    exporter->FailAtCell = -1;
    exporter->SetGrid(nullptr);
    EXPECT_THROW(exporter->ExportToFile(target), EkvNothingToExport);
    EXPECT_EQ(contents(), "before");
    EXPECT_EQ(entries(), 1);
    // A whole export replaces it.
    exporter->SetGrid(grid);
    exporter->CellCount = 0;
    exporter->ExportToFile(target);
    EXPECT_NE(contents().find("2,2="), String::npos);
    EXPECT_EQ(exporter->FileName(), target);
    EXPECT_EQ(entries(), 1);
    // A folder that cannot be written raises before anything is exported.
    EXPECT_ANY_THROW(exporter->ExportToFile("/proc/kv_no_such_folder/out.txt"));
    QDir(QString::fromStdString(folder)).removeRecursively();
}

TEST_F(ExportBaseFixture, TheGridGoesAwayWithoutDanglingAndOneCallExportsWork) {
    TMemoryStream stream;
    ExportGridToStream(TQuarlexGridExportClass::Of<TRecordingExport>(), grid, &stream);
    EXPECT_GT(stream.Size(), 0);
    delete grid;
    EXPECT_EQ(exporter->Grid(), nullptr);
    EXPECT_THROW(Run(), EkvNothingToExport);
}

// A program that exports right after binding a grid or changing its layout, before its event
// loop turns (a batch job has none), gets what the grid shows after the change.
TEST_F(ExportBaseFixture, AnExportRightAfterBindingOrAChangeWritesWhatTheGridThenShows) {
    auto cells = [&] {
        exporter->Cells.clear();
        Run();
        return exporter->Cells;
    };
    const auto before = cells();
    grid->SwapDims(TDimGroup::dgRow, TDimGroup::dgCol, 0, 0);
    ASSERT_TRUE(Application()->HasPostedMessages());
    const auto atOnce = cells();
    Application()->ProcessMessages();
    EXPECT_EQ(atOnce, cells());
    EXPECT_NE(atOnce, before);

    // A second grid bound to the active cube, its form never shown, exported to a file at once.
    auto* other = new TQuarlexGrid(form);
    other->SetQuarlex(cube.get());
    exporter->SetGrid(other);
    const outside::fs::path dir = outside::TempFolder("right_after");
    exporter->ExportToFile((dir / "sales.txt").string());
    const String text = outside::ReadFile(dir / "sales.txt");
    outside::fs::remove_all(dir);
    EXPECT_NE(text.find("=66"), String::npos) << text;
    Application()->ProcessMessages();
    EXPECT_EQ(Run(), text);
}

// An export that finds nothing to write says why and leaves the file alone.
TEST_F(ExportBaseFixture, AnExportWithNothingToWriteSaysWhyAndLeavesTheFile) {
    const outside::fs::path dir = outside::TempFolder("nothing");
    const outside::fs::path target = dir / "out.txt";
    auto* unbound = new TQuarlexGrid(form);
    struct TCase {
        const char* name;
        std::function<void()> arrange;
        const char* message;
    };
    const TCase cases[] = {
        {"no grid", [&] { exporter->SetGrid(nullptr); },
         "Cannot export data.\r\nThe exporter's Grid is not set."},
        {"no cube", [&] { exporter->SetGrid(unbound); }, "Cannot export data.\r\nGrid.Quarlex is not set."},
        {"no cell in the range",
         [&] {
             exporter->SetStartDataCol(100);
             exporter->SetFinishDataCol(105);
             exporter->ExportOptions()->SetPrintRowCaptions(false);
         },
         "Cannot export data.\r\nThe grid has no cells in the range to export."},
        {"an inactive cube", [&] { cube->SetActive(false); },
         "Cannot export data.\r\nGrid.Quarlex is not active."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        outside::WriteFile(target, "before");
        exporter->SetGrid(grid);
        c.arrange();
        try {
            exporter->ExportToFile(target.string());
            ADD_FAILURE() << "no exception";
        } catch (const EkvNothingToExport& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        EXPECT_EQ(outside::ReadFile(target), "before");
        TMemoryStream stream;
        EXPECT_THROW(exporter->ExportToStream(&stream), EkvNothingToExport);
        EXPECT_EQ(stream.Size(), 0);
    }
    EXPECT_EQ(std::distance(outside::fs::directory_iterator(dir), outside::fs::directory_iterator()), 1);
    outside::fs::remove_all(dir);
}

} // namespace
