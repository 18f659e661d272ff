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

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "Offscreen.h"
#include "ProcStatus.h"
#include "export/kvExport.h"
#include "grid/kvGrid.h"
#include "platform/data/SQLiteDB.h"
#include "platform/runtime/Streams.h"
#include "platform/ui/qt/QtBackend.h"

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

    TSetup() {
        EnsureApplication();
        Path = IncludeTrailingPathDelimiter(GetTempDir()) + "kv_bench_exp_" + IntToStr(getpid()) + ".db";
        {
            TSQLiteConnection writer(nullptr);
            writer.SetReadOnly(false);
            writer.SetDatabaseName(Path);
            writer.Execute("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF");
            writer.Execute("CREATE TABLE f (a TEXT, c TEXT, v REAL)");
            writer.Execute("WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < 249999) "
                           "INSERT INTO f SELECT 'A' || (x / 50), 'C' || (x % 50), (x * 7919 % 100000) / 7.0 FROM n");
        }
        Connection = std::make_unique<TSQLiteConnection>(nullptr);
        Connection->SetDatabaseName(Path);
        Query = std::make_unique<TSQLiteQuery>(nullptr);
        Query->SetConnection(Connection.get());
        Query->SQL().SetText("select * from f");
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

// The floor's writing: every cell's final text, tab-separated, through a buffered file stream.
void WritePlain(const TGridExportStructure& s, const String& fileName) {
    TFileStream out(fileName, fmCreate);
    for (Integer r = 0; r < s.RowCount; ++r) {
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

void BM_NullWriter(benchmark::State& state) {
    TSetup setup;
    const String dir = IncludeTrailingPathDelimiter(GetTempDir());
    const String plainFile = dir + "kv_bench_plain_" + IntToStr(getpid()) + ".txt";
    const String writerFile = dir + "kv_bench_writer_" + IntToStr(getpid()) + ".txt";
    TNullWriter writer(nullptr);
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
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) state.counters["load"] = load[0];
    DeleteFile(plainFile);
    DeleteFile(writerFile);
}

} // namespace

BENCHMARK(BM_NullWriter)->Unit(benchmark::kMillisecond)->MinTime(2.0);
