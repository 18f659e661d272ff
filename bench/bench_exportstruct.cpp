// The export structure of a whole grid against the work every exporter needs anyway.
//
// BM_ExportStructure/N: a view of two row dimensions of N/100 x 100 members, all expanded, with
// their totals (about N data rows), and one column dimension of 25 members and its total x two
// summaries (52 data columns), three header levels, every value formatted "#,##0.00". Timed:
// BuildExportStructure (build_ms). Floor (floor_ms), in the same iterations: one loop over the
// same data cells calling GetData and FormatFloat into one preallocated buffer. Counters:
// build/floor (target at most 1.3), cells, bytes_per_cell = growth of the resident peak during
// one build over the grid's cells (target at most 100, texts included).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "Offscreen.h"
#include "ProcStatus.h"
#include "grid/kvInternalGrid.h"
#include "platform/data/SQLiteDB.h"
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

// The fact table: every (a, b, c) once, a in N/100 members, b in 100, c in 25.
struct TSetup {
    String Path;
    std::unique_ptr<TSQLiteConnection> Connection;
    std::unique_ptr<TSQLiteQuery> Query;
    std::unique_ptr<TCustomQuarlex> Cube;
    std::unique_ptr<TCustomControl> Host;
    TGridInfo* View = nullptr;
    TInternalGrid* Grid = nullptr;

    explicit TSetup(Integer rows) {
        EnsureApplication();
        Path = IncludeTrailingPathDelimiter(GetTempDir()) + "kv_bench_export_" + IntToStr(getpid()) + "_" +
               IntToStr(rows) + ".db";
        {
            TSQLiteConnection writer(nullptr);
            writer.SetReadOnly(false);
            writer.SetDatabaseName(Path);
            writer.Execute("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF");
            writer.Execute("CREATE TABLE f (a TEXT, b TEXT, c TEXT, v REAL, w REAL)");
            writer.Execute("WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                           IntToStr(rows * 2500 - 1) +
                           ") INSERT INTO f SELECT 'A' || (x / 2500), 'B' || (x / 25 % 100), 'C' || (x % 25), "
                           "(x * 7919 % 100000) / 7.0, (x % 977) * 3.25 FROM n");
        }
        Connection = std::make_unique<TSQLiteConnection>(nullptr);
        Connection->SetDatabaseName(Path);
        Query = std::make_unique<TSQLiteQuery>(nullptr);
        Query->SetConnection(Connection.get());
        Query->SQL().SetText("select * from f");
        Cube = std::make_unique<TCustomQuarlex>(nullptr);
        Cube->Options()->SetShowProgressBar(false);
        for (const char* d : {"a", "b", "c"})
            AddItem(*Cube, d, TFieldType::ftString, TDimSumType::dsDimension)->SetDimGroup(TDimGroup::dgPage);
        for (const char* s : {"v", "w"})
            AddItem(*Cube, s, TFieldType::ftFloat, TDimSumType::dsSummary);
        Cube->SetDataSet(Query.get());
        Host = std::make_unique<TCustomControl>(nullptr);
        Host->SetBounds(0, 0, 1024, 768);
        View = new TGridInfo(Host.get());
        Grid = new TInternalGrid(Host.get(), View);
        Grid->SetParent(Host.get());
        Grid->SetBounds(0, 0, 1024, 768);
        View->SetCube(Cube.get());
        Cube->AddLinkedControl(View);
        View->AddLinkedControl(Grid);
        Cube->SetActive(true);
        Application()->ProcessMessages();

        TSummarySettings* settings = View->SummarySettings();
        settings->BeginUpdate();
        for (Integer s = 0; s < settings->Count(); ++s) {
            TSummaryInfo* info = settings->Items(s);
            for (int f = 0; f < FunctionCount; ++f)
                info->Function(f)->SetVisible(false);
            info->FunctionSum()->SetVisible(true);
            info->FunctionSum()->GetSubFunctions(TSubFunction::sstValue)->SetFormatString("#,##0.00");
        }
        settings->EndUpdate();
        View->SetLowestSubLevelNode(TSubLevelNodeType::ltSubFunction);
        const Integer a = Cube->Dimensions()->FindFieldName("a"), b = Cube->Dimensions()->FindFieldName("b"),
                      c = Cube->Dimensions()->FindFieldName("c");
        View->BeginChange();
        View->DimState(a)->SetDimGroup(TDimGroup::dgRow);
        View->DimState(b)->SetDimGroup(TDimGroup::dgRow);
        View->DimState(c)->SetDimGroup(TDimGroup::dgCol);
        View->RowDimIDs()->Clear();
        View->RowDimIDs()->Add(a);
        View->RowDimIDs()->Add(b);
        View->ColDimIDs()->Clear();
        View->ColDimIDs()->Add(c);
        View->PageDimIDs()->Clear();
        View->EndChange(TGridInfoEvent::gePivot);
        Application()->ProcessMessages();
        // Every member of the first row dimension opened into the second.
        View->ExpandAllNodes(View->DimState(a));
        Application()->ProcessMessages();
    }
    ~TSetup() {
        Cube->SetActive(false);
        Host.reset();
        Cube.reset();
        Query.reset();
        Connection.reset();
        DeleteFile(Path);
    }
};

// The floor: every data cell's value read and formatted into one buffer.
size_t Floor(TGridInfo& view, Integer rows, Integer cols, String& buffer) {
    TGridSummaryArray* values = view.GridSummaryArray();
    TPointerArray* leaves = view.VisibleRowNodes();
    size_t bytes = 0;
    for (Integer i = 0; i < rows; ++i) {
        auto* rowNode = static_cast<TLabelNode*>(leaves->GetItem(i));
        for (Integer j = 0; j < cols; ++j) {
            Integer summary = 0;
            TFunction func = TFunction::stSum;
            TSubFunction sub = TSubFunction::sstValue;
            view.Col2SumFun(j, summary, func, sub);
            Double value = 0;
            if (values->GetData(rowNode, view.Col2LabelNode(j), summary, func, sub, value)) {
                buffer.assign(FormatFloat("#,##0.00", value));
                bytes += buffer.size();
            }
        }
    }
    return bytes;
}

void BM_ExportStructure(benchmark::State& state) {
    TSetup setup(static_cast<Integer>(state.range(0)) / 100);
    TGridInfo& view = *setup.View;
    const Integer rows = view.VisibleRowNodes()->Count(), cols = view.DataColumns()->Count();
    String buffer;
    buffer.reserve(64);
    double build = 0, floor = 0, perCell = 0;
    Integer cells = 0;
    for (auto _ : state) {
        ResetPeak();
        const long long before = StatusKiB("VmHWM:");
        auto t0 = std::chrono::steady_clock::now();
        auto s = setup.Grid->BuildExportStructure();
        auto t1 = std::chrono::steady_clock::now();
        const long long after = StatusKiB("VmHWM:");
        cells = s->ColCount * s->RowCount;
        benchmark::DoNotOptimize(s->GetItem(s->ColCount - 1, s->RowCount - 1));
        s.reset();
        auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Floor(view, rows, cols, buffer));
        auto t3 = std::chrono::steady_clock::now();
        build += std::chrono::duration<double>(t1 - t0).count();
        floor += std::chrono::duration<double>(t3 - t2).count();
        perCell = std::max(perCell, double(after - before) * 1024 / double(cells));
    }
    const double n = double(state.iterations());
    state.counters["build_ms"] = build / n * 1e3;
    state.counters["floor_ms"] = floor / n * 1e3;
    state.counters["build/floor"] = floor > 0 ? build / floor : 0;
    state.counters["cells"] = double(cells);
    state.counters["bytes_per_cell"] = perCell;
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) state.counters["load"] = load[0];
}

} // namespace

BENCHMARK(BM_ExportStructure)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
