// The exporters' shared walk against writing the same cells plainly.
//
// Workload: a grid of one row dimension of 5,000 members and one column dimension of 50, one
// summary formatted "#,##0.00", totals off, borders and font styles on (5,002 x 51 cells).
// Measured in the same iterations: T_build = BuildExportStructure alone; T_plain = build plus one
// pass writing each cell's final text (FormatFloat for data cells) with a tab or CR LF through a
// buffered file stream; T_w = ExportToFile of a writer. BM_NullWriter: a writer of one page that
// runs the base cell step only. Counters: walk/plain = (T_w - T_build) / (T_plain - T_build)
// (target at most 1.5), peak_MB beyond the structure (target at most 1), struct_bytes_per_cell.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPrinter>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "Offscreen.h"
#include "ProcStatus.h"
#include "export/kvExport.h"
#include "grid/kvGrid.h"
#include "platform/data/SQLiteDB.h"
#include "platform/runtime/Streams.h"
#include "platform/ui/qt/QtBackend.h"
#include "platform/ui/qt/QtCanvas.h"
#include "platform/ui/qt/Printers.h"

using namespace kv;

namespace {

TDimSum* AddItem(TCustomQuarlex& cube, const String& field, TFieldType type, TDimSumType kind) {
    TDimSum* item = cube.DimensionMap()->Add();
    item->SetBaseFieldName(field);
    item->SetBaseFieldType(type);
    item->SetDisplayName(field);
    item->SetDimSumType(kind);
    return item;
}

struct TSetup {
    String Path;
    std::unique_ptr<TSQLiteConnection> Connection;
    std::unique_ptr<TSQLiteQuery> Query;
    std::unique_ptr<TCustomQuarlex> Cube;
    std::unique_ptr<TQuarlexGrid> Grid;

    explicit TSetup(int rows = 5000) {
        EnsureApplication();
        Path = IncludeTrailingPathDelimiter(GetTempDir()) + "kv_bench_exp_" + IntToStr(getpid()) + "_" +
               IntToStr(rows) + ".db";
        {
            TSQLiteConnection writer(nullptr);
            writer.SetReadOnly(false);
            writer.SetDatabaseName(Path);
            writer.Execute("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF");
            writer.Execute("CREATE TABLE f (a TEXT, c TEXT, v REAL)");
            writer.Execute("WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                           IntToStr(rows * 50 - 1) +
                           ") INSERT INTO f SELECT 'A' || (x / 50), 'C' || (x % 50), (x * 7919 % 100000) / 7.0 FROM n");
        }
        Connection = std::make_unique<TSQLiteConnection>(nullptr);
        Connection->SetDatabaseName(Path);
        Query = std::make_unique<TSQLiteQuery>(nullptr);
        Query->SetConnection(Connection.get());
        Query->SQL().SetText("select * from f");
        // Opened here: in the release build the cube's own open of this query fails ("There's no
        // connection to database") although the same open succeeds from here.
        Query->Open();
        Cube = std::make_unique<TCustomQuarlex>(nullptr);
        Cube->Options()->SetShowProgressBar(false);
        AddItem(*Cube, "a", TFieldType::ftString, TDimSumType::dsDimension)->SetDimGroup(TDimGroup::dgRow);
        AddItem(*Cube, "c", TFieldType::ftString, TDimSumType::dsDimension)->SetDimGroup(TDimGroup::dgCol);
        AddItem(*Cube, "v", TFieldType::ftFloat, TDimSumType::dsSummary);
        Cube->SetDataSet(Query.get());
        Grid = std::make_unique<TQuarlexGrid>(nullptr);
        Grid->SetBounds(0, 0, 1024, 768);
        Grid->SetQuarlex(Cube.get());
        Cube->SetActive(true);
        Application()->ProcessMessages();
        TGridInfo* view = Grid->GridInfo();
        TSummaryInfo* info = view->SummarySettings()->Items(0);
        view->SummarySettings()->BeginUpdate();
        for (int f = 0; f < FunctionCount; ++f)
            info->Function(f)->SetVisible(false);
        info->FunctionSum()->SetVisible(true);
        info->FunctionSum()->GetSubFunctions(TSubFunction::sstValue)->SetFormatString("#,##0.00");
        view->SummarySettings()->EndUpdate();
        view->SetLowestSubLevelNode(TSubLevelNodeType::ltSummary);
        view->DimensionStates()->BeginUpdate();
        for (Integer i = 0; i < view->DimensionStates()->Count(); ++i)
            view->DimensionStates()->Items(i)->SetTotalAppearance(TTotalAppearance::taInvisible);
        view->DimensionStates()->EndUpdate();
        Application()->ProcessMessages();
    }
    ~TSetup() {
        Cube->SetActive(false);
        Grid.reset();
        Cube.reset();
        Query.reset();
        Connection.reset();
        DeleteFile(Path);
    }
};

// One page, the base cell step only.
class TNullWriter : public TQuarlexGridExport {
public:
    using TQuarlexGridExport::TQuarlexGridExport;
    void ExportPrefix() override {
        TQuarlexGridExport::ExportPrefix();
        AddHorzPage(LastDataCol);
        AddVertPage(LastDataRow);
    }
};

// The floor's writing: every cell's final text, tab-separated, through a buffered file stream;
// rows up to lastRow (-1: all).
void WritePlain(const TGridExportStructure& s, const String& fileName, Integer lastRow = -1) {
    TFileStream out(fileName, fmCreate);
    const Integer rows = lastRow < 0 ? s.RowCount : std::min(s.RowCount, lastRow + 1);
    for (Integer r = 0; r < rows; ++r) {
        for (Integer c = 0; c < s.ColCount; ++c) {
            const TExportNode* n = s.GetItem(c, r);
            String text;
            if (n->NodeType == enData)
                text = n->IsNull ? String() : FormatFloat(n->FormatString(), n->Value());
            else
                text = String(n->Text());
            if (c > 0) out.WriteBuffer("\t", 1);
            if (!text.empty()) out.WriteBuffer(text.data(), static_cast<Integer>(text.size()));
        }
        out.WriteBuffer("\r\n", 2);
    }
}

// Writer W over the workload, timed against the build and the plain writing in the same run.
template <typename W> void MeasureWriter(benchmark::State& state) {
    TSetup setup;
    const String dir = IncludeTrailingPathDelimiter(GetTempDir());
    const String plainFile = dir + "kv_bench_plain_" + IntToStr(getpid()) + ".txt";
    const String writerFile = dir + "kv_bench_writer_" + IntToStr(getpid()) + ".txt";
    W writer(nullptr);
    writer.SetGrid(setup.Grid.get());
    writer.ExportOptions()->SetUseFontStyles(true);
    writer.ExportOptions()->SetDrawBorders(true);
    double build = 0, plain = 0, walk = 0, peakBeyond = 0, structBytes = 0;
    for (auto _ : state) {
        using clock = std::chrono::steady_clock;
        auto t0 = clock::now();
        auto s = setup.Grid->BuildExportStructure();
        auto t1 = clock::now();
        build += std::chrono::duration<double>(t1 - t0).count();
        auto t2 = clock::now();
        auto s2 = setup.Grid->BuildExportStructure();
        WritePlain(*s2, plainFile);
        auto t3 = clock::now();
        plain += std::chrono::duration<double>(t3 - t2).count();
        s2.reset();
        const Integer cells = s->ColCount * s->RowCount;
        s.reset();
        ResetPeak();
        const long long before = StatusKiB("VmHWM:");
        auto t4 = clock::now();
        writer.ExportToFile(writerFile);
        auto t5 = clock::now();
        const long long after = StatusKiB("VmHWM:");
        walk += std::chrono::duration<double>(t5 - t4).count();
        // The structure's own pages: 80 bytes a node plus its texts, counted by the build.
        structBytes = double(cells) * sizeof(TExportNode);
        peakBeyond = std::max(peakBeyond, double(after - before) * 1024 - structBytes);
        state.counters["cells"] = double(cells);
    }
    const double n = double(state.iterations());
    state.counters["build_ms"] = build / n * 1e3;
    state.counters["plain_ms"] = plain / n * 1e3;
    state.counters["writer_ms"] = walk / n * 1e3;
    state.counters["walk/plain"] = plain > build ? (walk - build) / (plain - build) : 0;
    state.counters["peak_MB_beyond_structure"] = peakBeyond / 1048576;
    state.counters["struct_bytes_per_cell"] = double(sizeof(TExportNode));
    state.counters["file_MB"] = double(std::filesystem::file_size(writerFile)) / 1048576;
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) state.counters["load"] = load[0];
    DeleteFile(plainFile);
    DeleteFile(writerFile);
}

void BM_NullWriter(benchmark::State& state) {
    MeasureWriter<TNullWriter>(state);
}

// The HTML, RTF and BIFF writers: (writer - build) at most 2.5, 3 and 2 times (plain - build);
// peak beyond the structure at most 1 MB for HTML, twice the file for RTF and BIFF.
void BM_HtmlWriter(benchmark::State& state) {
    MeasureWriter<TQuarlexGridExportToHTML>(state);
}
void BM_RtfWriter(benchmark::State& state) {
    MeasureWriter<TQuarlexGridExportToRTF>(state);
}
void BM_XlsWriter(benchmark::State& state) {
    MeasureWriter<TQuarlexGridExportToXLS>(state);
}

} // namespace

BENCHMARK(BM_NullWriter)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_HtmlWriter)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RtfWriter)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_XlsWriter)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// ---------------------------------------------------------------- spreadsheet automation writer
// BM_ExcelRecording: the same workload into the recording stand-in of the spreadsheet
// application; T_w = ExportTo into it. Counters: walk/plain (target at most 2), and the calls
// made: value_puts (1), merges, number_format_puts, data_cell_calls (0: the data area is uniform),
// calls in all. BM_ExcelCalc: ExportToFile through a real headless Calc (start, fill, save as
// xlsx, quit) against soffice --convert-to xlsx of the same grid written as an XML spreadsheet
// (start-up included in both; target at most 2x), and our peak memory growth beyond that of the
// base walk (the structure and the texts) against the values array (target at most 2x + 4 MB).
// It skips where no office starts.
#include <malloc.h>

#include <filesystem>
#include <fstream>

#include "platform/automation/ComObj.h"
#include "platform/automation/RecordingDispatch.h"

namespace {

// Calls of the recording that act on one cell of the data area (sheet rows and columns from
// firstRow and firstCol), not on a range it is a corner of.
long DataCellCalls(const plat::TRecordingServer& server, Integer firstRow, Integer firstCol) {
    long n = 0;
    for (const String& line : server.Lines) {
        Integer row = 0, col = 0;
        int used = 0;
        if (std::sscanf(line.c_str(), "%*s Cells(%d,%d)%n", &row, &col, &used) != 2) continue;
        if (static_cast<size_t>(used) < line.size() && line[static_cast<size_t>(used)] == '.' && row >= firstRow &&
            col >= firstCol)
            ++n;
    }
    return n;
}

long Count(const plat::TRecordingServer& server, const char* part) {
    long n = 0;
    for (const String& line : server.Lines)
        if (line.find(part) != String::npos) ++n;
    return n;
}

void BM_ExcelRecording(benchmark::State& state) {
    TSetup setup;
    const String plainFile = IncludeTrailingPathDelimiter(GetTempDir()) + "kv_bench_plain_" + IntToStr(getpid()) + ".txt";
    TQuarlexGridExportToExcel writer(nullptr);
    writer.SetGrid(setup.Grid.get());
    writer.ExportOptions()->SetUseFontStyles(true);
    writer.ExportOptions()->SetDrawBorders(true);
    double build = 0, plain = 0, walk = 0;
    std::shared_ptr<plat::TRecordingServer> server;
    Integer fixedCols = 0, fixedRows = 0;
    for (auto _ : state) {
        using clock = std::chrono::steady_clock;
        auto t0 = clock::now();
        auto s = setup.Grid->BuildExportStructure();
        auto t1 = clock::now();
        build += std::chrono::duration<double>(t1 - t0).count();
        fixedCols = s->FixedCols;
        fixedRows = s->FixedRows;
        s.reset();
        auto t2 = clock::now();
        auto s2 = setup.Grid->BuildExportStructure();
        WritePlain(*s2, plainFile);
        auto t3 = clock::now();
        plain += std::chrono::duration<double>(t3 - t2).count();
        s2.reset();
        server = std::make_shared<plat::TRecordingServer>();
        const Variant app = server->Application();
        auto t4 = clock::now();
        writer.ExportTo(app, 1, 1);
        auto t5 = clock::now();
        walk += std::chrono::duration<double>(t5 - t4).count();
    }
    const double n = double(state.iterations());
    state.counters["build_ms"] = build / n * 1e3;
    state.counters["plain_ms"] = plain / n * 1e3;
    state.counters["writer_ms"] = walk / n * 1e3;
    state.counters["walk/plain"] = plain > build ? (walk - build) / (plain - build) : 0;
    const long valuePuts = Count(*server, ".Value = Array("), merges = Count(*server, ".Merge"),
               formats = Count(*server, ".NumberFormat = "),
               dataCalls = DataCellCalls(*server, fixedRows + 1, fixedCols + 1);
    state.counters["value_puts"] = double(valuePuts);
    state.counters["merges"] = double(merges);
    state.counters["number_format_puts"] = double(formats);
    state.counters["data_cell_calls"] = double(dataCalls);
    state.counters["calls"] = double(server->Lines.size());
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) state.counters["load"] = load[0];
    // The data area is uniform: one Value put, one format run, no call on any data cell.
    if (valuePuts != 1 || formats != 1 || dataCalls != 0)
        state.SkipWithError("the writer made calls per data cell or more than one Value put");
    DeleteFile(plainFile);
}

String XmlText(std::string_view text) {
    String out;
    for (char c : text)
        out += c == '<' ? String("&lt;") : c == '&' ? String("&amp;") : c == '>' ? String("&gt;") : String(1, c);
    return out;
}

// The same grid as an XML spreadsheet: texts, numbers in "#,##0.00", borders, labels left.
void WriteXmlSpreadsheet(const TGridExportStructure& s, const std::filesystem::path& file) {
    std::ofstream out(file);
    out.precision(15);
    out << "<?xml version=\"1.0\"?>\n<?mso-application progid=\"Excel.Sheet\"?>\n"
           "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
           "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n<Styles>";
    for (const char* id : {"t", "n"}) {
        out << "<Style ss:ID=\"" << id << "\"><Alignment ss:Horizontal=\"" << (id[0] == 't' ? "Left" : "Right")
            << "\"/><Borders>";
        for (const char* p : {"Left", "Top", "Right", "Bottom"})
            out << "<Border ss:Position=\"" << p << "\" ss:LineStyle=\"Continuous\" ss:Weight=\"1\"/>";
        out << "</Borders>";
        if (id[0] == 'n') out << "<NumberFormat ss:Format=\"#,##0.00\"/>";
        out << "</Style>";
    }
    out << "</Styles>\n<Worksheet ss:Name=\"Sheet1\"><Table>\n";
    for (Integer r = 0; r < s.RowCount; ++r) {
        out << "<Row>";
        for (Integer c = 0; c < s.ColCount; ++c) {
            const TExportNode* n = s.GetItem(c, r);
            if (n->NodeType == enData && !n->IsNull)
                out << "<Cell ss:StyleID=\"n\"><Data ss:Type=\"Number\">" << n->Value() << "</Data></Cell>";
            else
                out << "<Cell ss:StyleID=\"t\"><Data ss:Type=\"String\">" << XmlText(n->Text()) << "</Data></Cell>";
        }
        out << "</Row>\n";
    }
    out << "</Table></Worksheet>\n</Workbook>\n";
}

void BM_ExcelCalc(benchmark::State& state) {
    namespace fs = std::filesystem;
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
        state.SkipWithError("soffice is not installed");
        return;
    }
    TSetup setup;
    String t = (fs::temp_directory_path() / "kvbench-excel-XXXXXX").string();
    if (mkdtemp(t.data()) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const fs::path dir = t;
    const String reference = "cd '" + dir.string() + "' && HOME='" + dir.string() +
                             "' soffice --headless --norestore -env:UserInstallation=file://" + dir.string() +
                             "/convert-profile --convert-to xlsx same.xml >/dev/null 2>&1";
    Integer cells = 0;
    {
        auto s = setup.Grid->BuildExportStructure();
        cells = s->ColCount * s->RowCount;
        WriteXmlSpreadsheet(*s, dir / "same.xml");
    }
    // The reference's first run makes its profile; it is not timed.
    if (std::system(reference.c_str()) != 0) {
        state.SkipWithError("soffice could not convert the XML spreadsheet");
        return;
    }
    TQuarlexGridExportToExcel writer(nullptr);
    writer.SetGrid(setup.Grid.get());
    writer.ExportOptions()->SetUseFontStyles(true);
    writer.ExportOptions()->SetDrawBorders(true);
    // The base walk's own peak (the structure and the cells' texts), to tell ours apart from it.
    double walkPeak = 0;
    {
        TNullWriter base(nullptr);
        base.SetGrid(setup.Grid.get());
        // Freed memory goes back to the system first, so that each peak counts what is live.
        malloc_trim(0);
        ResetPeak();
        const long long before = StatusKiB("VmHWM:");
        base.ExportToFile((dir / "base.txt").string());
        walkPeak = double(StatusKiB("VmHWM:") - before) * 1024;
    }
    double ours = 0, theirs = 0, ourPeak = 0;
    for (auto _ : state) {
        using clock = std::chrono::steady_clock;
        malloc_trim(0);
        ResetPeak();
        const long long before = StatusKiB("VmHWM:");
        auto t0 = clock::now();
        try {
            writer.ExportToFile((dir / "ours.xlsx").string());
        } catch (const Exception& e) {
            state.SkipWithError(("The export failed: " + e.Message()).c_str());
            break;
        }
        auto t1 = clock::now();
        const long long after = StatusKiB("VmHWM:");
        ours += std::chrono::duration<double>(t1 - t0).count();
        ourPeak = std::max(ourPeak, double(after - before) * 1024);
        auto t2 = clock::now();
        if (std::system(reference.c_str()) != 0) state.SkipWithError("soffice could not convert the file");
        auto t3 = clock::now();
        theirs += std::chrono::duration<double>(t3 - t2).count();
    }
    const double n = double(state.iterations());
    const double valuesMB = double(cells) * sizeof(Variant) / 1048576;
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["soffice_convert_ms"] = theirs / n * 1e3;
    state.counters["ours/convert"] = theirs > 0 ? ours / theirs : 0;
    state.counters["peak_MB"] = ourPeak / 1048576;
    state.counters["walk_peak_MB"] = walkPeak / 1048576;
    state.counters["peak_MB_beyond_walk"] = (ourPeak - walkPeak) / 1048576;
    state.counters["values_array_MB"] = valuesMB;
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) state.counters["load"] = load[0];
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace

BENCHMARK(BM_ExcelRecording)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ExcelCalc)->Unit(benchmark::kMillisecond)->Iterations(2);

// ================================================================ XML and PDF writers
// The same workload and measures as BM_NullWriter, for one writer: walk/plain is
// (T_w - T_build) / (T_plain - T_build); peak_MB is the resident peak's growth during the export
// beyond the export structure; file_MB the written file. The PDF cases also report the distinct
// segments of their largest page and the peak growth per such segment.
namespace {

// The most line segments one content stream of a written PDF strokes (one "S" line each).
size_t LargestPageSegments(const String& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    std::string line;
    size_t best = 0, current = 0;
    while (std::getline(in, line)) {
        if (line == "S\r") ++current;
        if (line == "endstream\r") {
            best = std::max(best, current);
            current = 0;
        }
    }
    return best;
}

void RunWriter(benchmark::State& state, TQuarlexGridExport& writer, TSetup& setup, bool pdf) {
    const String dir = IncludeTrailingPathDelimiter(GetTempDir());
    const String plainFile = dir + "kv_bench_plain_" + IntToStr(getpid()) + ".txt";
    const String writerFile = dir + "kv_bench_writer_" + IntToStr(getpid()) + "." + writer.GetDefaultFileExt();
    writer.SetGrid(setup.Grid.get());
    writer.ExportOptions()->SetUseFontStyles(true);
    writer.ExportOptions()->SetDrawBorders(true);
    double build = 0, plain = 0, walk = 0, peakGrowth = 0;
    for (auto _ : state) {
        using clock = std::chrono::steady_clock;
        auto t0 = clock::now();
        auto s = setup.Grid->BuildExportStructure();
        auto t1 = clock::now();
        build += std::chrono::duration<double>(t1 - t0).count();
        auto t2 = clock::now();
        auto s2 = setup.Grid->BuildExportStructure();
        WritePlain(*s2, plainFile);
        auto t3 = clock::now();
        plain += std::chrono::duration<double>(t3 - t2).count();
        s2.reset();
        const double structBytes = double(s->ColCount) * s->RowCount * sizeof(TExportNode);
        s.reset();
        ResetPeak();
        const long long before = StatusKiB("VmHWM:");
        auto t4 = clock::now();
        writer.ExportToFile(writerFile);
        auto t5 = clock::now();
        const long long after = StatusKiB("VmHWM:");
        walk += std::chrono::duration<double>(t5 - t4).count();
        peakGrowth = std::max(peakGrowth, double(after - before) * 1024 - structBytes);
    }
    const double n = double(state.iterations());
    std::error_code error;
    const auto size = std::filesystem::file_size(writerFile, error);
    const double fileBytes = error ? 0 : double(size);
    state.counters["build_ms"] = build / n * 1e3;
    state.counters["plain_ms"] = plain / n * 1e3;
    state.counters["writer_ms"] = walk / n * 1e3;
    state.counters["walk/plain"] = plain > build ? (walk - build) / (plain - build) : 0;
    state.counters["peak_MB"] = peakGrowth / 1048576;
    state.counters["file_MB"] = fileBytes / 1048576;
    if (pdf) {
        const double segments = double(LargestPageSegments(writerFile));
        state.counters["segments"] = segments;
        state.counters["peak_B/segment"] = segments > 0 ? (peakGrowth - 4 * 1048576.0) / segments : 0;
    } else {
        state.counters["peak/file"] = fileBytes > 0 ? peakGrowth / fileBytes : 0;
    }
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) state.counters["load"] = load[0];
    DeleteFile(plainFile);
    DeleteFile(writerFile);
}

void BM_XMLAnalysis(benchmark::State& state) {
    TSetup setup;
    TQuarlexGridExportToXML writer(nullptr);
    RunWriter(state, writer, setup, false);
}

void BM_XMLSpreadsheet(benchmark::State& state) {
    TSetup setup;
    TQuarlexGridExportToXML writer(nullptr);
    writer.SetSpecification(TkvXMLSpecification::xmlSpreadsheet);
    RunWriter(state, writer, setup, false);
}

// 256 distinct cell colours: 257 styles with the grid's own.
void BM_XMLSpreadsheetColours(benchmark::State& state) {
    TSetup setup;
    TQuarlexGridExportToXML writer(nullptr);
    writer.SetSpecification(TkvXMLSpecification::xmlSpreadsheet);
    writer.OnExportDataCell = [](TObject*, Integer col, Integer row, Double&, String&, TFont*&, TColor& colour,
                                 bool&) { colour = RGB((col * 7 + row) & 255, 128, 64); };
    Integer styles = 0;
    RunWriter(state, writer, setup, false);
    // Counted once more outside the timing: the styles written.
    const String file = IncludeTrailingPathDelimiter(GetTempDir()) + "kv_bench_styles_" + IntToStr(getpid()) + ".xml";
    writer.ExportToFile(file);
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.find("<Style ss:ID=") != std::string::npos) ++styles;
    DeleteFile(file);
    state.counters["styles"] = styles;
}

void BM_PDF_A4(benchmark::State& state) {
    TSetup setup;
    TQuarlexGridExportToPDF writer(nullptr);
    writer.Page()->SetWidth(210);
    writer.Page()->SetHeight(297);
    for (int i = 0; i < 4; ++i)
        writer.Page()->Margins()->SetMargins(i, 10);
    RunWriter(state, writer, setup, true);
}

// A page of 0 x 0: one page as large as the table.
void BM_PDF_Unsized(benchmark::State& state) {
    TSetup setup;
    TQuarlexGridExportToPDF writer(nullptr);
    RunWriter(state, writer, setup, true);
}

} // namespace

BENCHMARK(BM_XMLAnalysis)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_XMLSpreadsheet)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_XMLSpreadsheetColours)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PDF_A4)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PDF_Unsized)->Unit(benchmark::kMillisecond)->MinTime(2.0);

namespace {

// ---------------------------------------------------------------- metafiles and printing
// The canvas painter's targets. BM_Metafile/0: an EMF of the whole unsized grid; /1: a WMF of its
// first 1,500 rows (16-bit coordinates), each with its own T_plain over the same rows. Counters:
// walk/plain = (T_w - T_build) / (T_plain - T_build) (target at most 6), measure_share = the part
// of T_w - T_build spent measuring text, peak/file = peak growth beyond the structure over the
// file's size, from the moment the structure stands (target at most 1.5, EMF). BM_Print: the whole grid on A4
// to the virtual PDF printer against a floor drawing the same fills, texts and lines with QPainter onto a PDF
// QPrinter (print/floor, target at most 1.5), and the peak growth of the page walk beyond the
// structure at 2,500 and 5,000 rows (growth_5000/growth_2500, target within 10 %).

using TClock = std::chrono::steady_clock;
double Seconds(TClock::time_point a, TClock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Measures for metafile canvases through the screen's reference, timing every measurement.
double GMeasureSeconds = 0;
class TTimedReference : public TReferenceDC {
public:
    explicit TTimedReference(std::shared_ptr<TDeviceContext> inner) : FInner(std::move(inner)) {}
    TSize TextExtent(const String& text, const TFontData& font) override {
        const auto t0 = TClock::now();
        const TSize r = FInner->TextExtent(text, font);
        GMeasureSeconds += Seconds(t0, TClock::now());
        return r;
    }
    TTextMetric TextMetrics(const TFontData& font) override {
        const auto t0 = TClock::now();
        const TTextMetric r = FInner->TextMetrics(font);
        GMeasureSeconds += Seconds(t0, TClock::now());
        return r;
    }
    Double CharAdvance(char32_t cp, const TFontData& font) override {
        const auto t0 = TClock::now();
        const Double r = FInner->CharAdvance(cp, font);
        GMeasureSeconds += Seconds(t0, TClock::now());
        return r;
    }
    Integer GetDeviceCaps(Integer index) override { return FInner->GetDeviceCaps(index); }

private:
    std::shared_ptr<TDeviceContext> FInner;
};

void TimeMeasuring() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    std::shared_ptr<TDeviceContext> inner = CreateScreenReferenceDC();
    SetScreenReferenceFactory([inner] { return std::make_unique<TTimedReference>(inner); });
}

void BM_Metafile(benchmark::State& state) {
    TSetup setup;
    TimeMeasuring();
    const bool enhanced = state.range(0) == 0;
    const String dir = IncludeTrailingPathDelimiter(GetTempDir());
    const String plainFile = dir + "kv_bench_mfplain_" + IntToStr(getpid()) + ".txt";
    const String file = dir + "kv_bench_mf_" + IntToStr(getpid()) + (enhanced ? ".emf" : ".wmf");
    TQuarlexGridExportToMF writer(nullptr);
    writer.SetGrid(setup.Grid.get());
    writer.SetEnhanced(enhanced);
    writer.ExportOptions()->SetDrawBorders(true);
    Integer lastRow = -1;
    {
        auto s = setup.Grid->BuildExportStructure();
        if (!enhanced) lastRow = s->FixedRows + 1499;
    }
    writer.SetFinishDataRow(std::max<Integer>(lastRow, 0));
    double build = 0, plain = 0, walk = 0, measure = 0, peakOverFile = 0, fileBytes = 0;
    for (auto _ : state) {
        auto t0 = TClock::now();
        auto s = setup.Grid->BuildExportStructure();
        auto t1 = TClock::now();
        build += Seconds(t0, t1);
        auto t2 = TClock::now();
        auto s2 = setup.Grid->BuildExportStructure();
        WritePlain(*s2, plainFile, lastRow);
        auto t3 = TClock::now();
        plain += Seconds(t2, t3);
        s2.reset();
        s.reset();
        GMeasureSeconds = 0;
        // Growth beyond the structure: from the moment the writer's structure and prefix stand.
        long long before = 0;
        writer.OnBeforeExportData = [&](TObject*) {
            ResetPeak();
            before = StatusKiB("VmRSS:");
        };
        auto t4 = TClock::now();
        writer.ExportToFile(file);
        auto t5 = TClock::now();
        const long long after = StatusKiB("VmHWM:");
        walk += Seconds(t4, t5);
        measure += GMeasureSeconds;
        TFileStream f(file, fmOpenRead);
        fileBytes = double(f.Size());
        peakOverFile = std::max(peakOverFile, double(after - before) * 1024 / fileBytes);
    }
    const double n = double(state.iterations());
    state.counters["build_ms"] = build / n * 1e3;
    state.counters["plain_ms"] = plain / n * 1e3;
    state.counters["writer_ms"] = walk / n * 1e3;
    state.counters["walk/plain"] = plain > build ? (walk - build) / (plain - build) : 0;
    state.counters["measure_share"] = walk > build ? measure / (walk - build) : 0;
    state.counters["file_MB"] = fileBytes / 1048576;
    state.counters["peak/file"] = peakOverFile;
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) state.counters["load"] = load[0];
    DeleteFile(plainFile);
    DeleteFile(file);
}

// What the painter draws on a page, kept for the floor to draw again with QPainter.
struct TCapturedPage {
    struct TFill {
        TRect R;
        TColor Color;
    };
    struct TText {
        Integer X, Y;
        String Text;
        TFontData Font;
        TRect Clip;
    };
    std::vector<TFill> Fills;
    std::vector<TText> Texts;
    std::vector<TPoint> Points;
    std::vector<Integer> Counts;
};

class TCaptureDC : public TReferenceDC {
public:
    std::vector<TCapturedPage> Pages;
    Integer Dpi = 600;
    TSize Size;
    std::unique_ptr<TDeviceContext> Measure = CreateScreenReferenceDC();
    Integer GetDeviceCaps(Integer index) override {
        switch (index) {
        case LOGPIXELSX:
        case LOGPIXELSY:
            return Dpi;
        case HORZRES:
            return Size.cx;
        case VERTRES:
            return Size.cy;
        default:
            return 0;
        }
    }
    TSize TextExtent(const String& text, const TFontData& font) override {
        return Measure->TextExtent(text, font);
    }
    TTextMetric TextMetrics(const TFontData& font) override { return Measure->TextMetrics(font); }
    void FillRect(const TRect& r, const TBrushData& b) override {
        Pages.back().Fills.push_back({r, b.Color});
    }
    void TextOut(Integer x, Integer y, const String& text, const TFontData& font, const TBrushData*,
                 const TRect*, const TRect* clip, bool) override {
        Pages.back().Texts.push_back({x, y, text, font, clip ? *clip : TRect()});
    }
    void PolyPolyline(const TPoint* points, const Integer* counts, int parts, const TPenData&) override {
        TCapturedPage& p = Pages.back();
        size_t n = 0;
        for (int i = 0; i < parts; ++i) {
            p.Counts.push_back(counts[i]);
            n += size_t(counts[i]);
        }
        p.Points.insert(p.Points.end(), points, points + n);
    }
};

// The printer's own page split, painting onto the capture instead of a printer.
class TCapturePrint : public TQuarlexGridPrint {
public:
    using TQuarlexGridPrint::TQuarlexGridPrint;
    TCaptureDC* DC = nullptr;
    TCanvas Target;
    void ExportPrefix() override {
        Target.SetHandle(DC);
        SetCanvas(&Target);
        TQuarlexGridExportToCanvas::ExportPrefix();
        CalcHorzPages();
        CalcVertPages();
    }
    void ExportSuffix() override { TQuarlexGridExportToCanvas::ExportSuffix(); }
    void ExportPage(Integer HorzPage, Integer VertPage) override {
        DC->Pages.emplace_back();
        TQuarlexGridExportToCanvas::ExportPage(HorzPage, VertPage);
    }
};

// The floor: the captured pages drawn with QPainter onto a PDF QPrinter at 600 dpi.
void DrawFloor(const std::vector<TCapturedPage>& pages, const QString& file) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setResolution(600);
    printer.setFullPage(true);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    printer.setOutputFileName(file);
    QPainter p(&printer);
    std::map<std::tuple<String, Integer, int>, QFont> fonts;
    bool first = true;
    for (const TCapturedPage& page : pages) {
        if (!first) printer.newPage();
        first = false;
        for (const auto& f : page.Fills)
            p.fillRect(QRect(f.R.Left, f.R.Top, f.R.Width(), f.R.Height()),
                       QColor(ColorToRGB(f.Color) & 0xFF, (ColorToRGB(f.Color) >> 8) & 0xFF,
                              (ColorToRGB(f.Color) >> 16) & 0xFF));
        for (const auto& t : page.Texts) {
            const auto key = std::make_tuple(t.Font.Name, t.Font.Height, int(t.Font.Style.Bits()));
            auto it = fonts.find(key);
            if (it == fonts.end()) it = fonts.emplace(key, ToQFont(t.Font)).first;
            p.setFont(it->second);
            p.setClipRect(QRect(t.Clip.Left, t.Clip.Top, t.Clip.Width(), t.Clip.Height()));
            p.drawText(t.X, t.Y + p.fontMetrics().ascent(), QString::fromStdString(t.Text));
        }
        p.setClipping(false);
        p.setPen(QPen(Qt::black, 6));
        QVector<QLine> lines;
        size_t at = 0;
        for (Integer c : page.Counts) {
            for (Integer k = 1; k < c; ++k)
                lines.push_back(QLine(page.Points[at + k - 1].X, page.Points[at + k - 1].Y,
                                      page.Points[at + k].X, page.Points[at + k].Y));
            at += size_t(c);
        }
        p.drawLines(lines);
    }
    p.end();
}

void BM_Print(benchmark::State& state) {
    const String dir = IncludeTrailingPathDelimiter(GetTempDir());
    const String file = dir + "kv_bench_print_" + IntToStr(getpid()) + ".pdf";
    const QString floorFile = QString::fromStdString(dir + "kv_bench_floor_" + IntToStr(getpid()) + ".pdf");
    auto setPage = [](TQuarlexGridExport& e) {
        e.Page()->SetWidth(210);
        e.Page()->SetHeight(297);
        e.Page()->SetPaperIndex(9);
        e.ExportOptions()->SetDrawBorders(true);
    };
    // Peak growth beyond the structure of one print of a grid of that many rows.
    auto growth = [&](TSetup& setup) {
        TQuarlexGridPrint pr(nullptr);
        pr.SetGrid(setup.Grid.get());
        setPage(pr);
        TPrinter printer;
        printer.SetPrinterIndex(-1);
        printer.SetFileName(file);
        long long before = 0;
        pr.OnBeforeExportData = [&](TObject*) {
            ResetPeak();
            before = StatusKiB("VmRSS:");
        };
        pr.PrintTo(&printer);
        return double(StatusKiB("VmHWM:") - before) * 1024;
    };
    double growth2500 = 0;
    {
        TSetup half(2500);
        growth2500 = growth(half);
    }
    TSetup setup;
    double build = 0, print = 0, floor = 0, growth5000 = 0;
    Integer pages = 0;
    for (auto _ : state) {
        growth5000 = std::max(growth5000, growth(setup));
        TQuarlexGridPrint pr(nullptr);
        pr.SetGrid(setup.Grid.get());
        setPage(pr);
        TPrinter printer;
        printer.SetPrinterIndex(-1);
        printer.SetFileName(file);
        auto t0 = TClock::now();
        pr.PrintTo(&printer);
        auto t1 = TClock::now();
        print += Seconds(t0, t1);

        // The same pages captured (not timed), then drawn plainly.
        TCaptureDC capture;
        {
            TPrinter probe;
            probe.SetPrinterIndex(-1);
            capture.Size = TSize(probe.PageWidth(), probe.PageHeight());
        }
        TCapturePrint cp(nullptr);
        cp.SetGrid(setup.Grid.get());
        setPage(cp);
        cp.DC = &capture;
        TMemoryStream none;
        cp.ExportToStream(&none);
        pages = Integer(capture.Pages.size());
        auto t2 = TClock::now();
        auto s = setup.Grid->BuildExportStructure();
        auto t3 = TClock::now();
        DrawFloor(capture.Pages, floorFile);
        auto t4 = TClock::now();
        build += Seconds(t2, t3);
        floor += Seconds(t2, t4);
    }
    const double n = double(state.iterations());
    state.counters["pages"] = pages;
    state.counters["build_ms"] = build / n * 1e3;
    state.counters["print_ms"] = print / n * 1e3;
    state.counters["floor_ms"] = floor / n * 1e3;
    state.counters["print/floor"] = floor > 0 ? print / floor : 0;
    state.counters["growth_2500_MB"] = growth2500 / 1048576;
    state.counters["growth_5000_MB"] = growth5000 / 1048576;
    state.counters["growth_5000/growth_2500"] = growth2500 > 0 ? growth5000 / growth2500 : 0;
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) state.counters["load"] = load[0];
    DeleteFile(file);
    QFile::remove(floorFile);
}

} // namespace

BENCHMARK(BM_Metafile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Print)->Unit(benchmark::kMillisecond)->Iterations(1);
