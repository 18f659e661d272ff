// The layout of a view: active dimensions, both header trees with their sparsity tests and
// expansions, the column sub-levels and every value block, up to the closing EndChange.
//
// BM_Pivot_W1 / BM_Pivot_W2 (the order-lines cube of the aggregation benchmark): the layout set
// and built untimed, then timed the swap of rows and columns in one bracket closed with gePivot.
// W1 is product x year; W2 is category>product x year>quarter with every category and every year
// expanded, which a swap cannot carry (expansions are kept per axis), so W2's timed part also
// opens every category and year again in a second bracket. Sum and Count visible.
// BM_Cold_W1 / BM_Cold_W2: the same layouts built from an empty one, fact scan included.
// BM_Sparse: two dimensions of 10,000 and 1,000 members with 1,000,000 facts scattered (a
// capacity of about 10^7 cells, most empty), rows x columns, Sum visible, from an empty layout.
//
// Floors, measured in the same iterations: W1/W2 the aggregation benchmark's (one pass over the
// packed fact records into a dense array of the layout's finest cells); Sparse one pass over the
// facts into a zeroed dense array of the visible cells, the zeroing included.
// Counters: engine_ms, floor_ms, engine/floor (CPU time of the thread), wall_ratio, sparse_calls
// (IsIndexSparse calls per layout), value_MB (bytes of the value blocks), peak_MB (growth of the
// resident peak during the timed layout) and, for Sparse, peak_over_budget (that growth over the
// packed fact table + 64 bytes per non-empty cell + 16 bytes per visible cell per block).
#include <benchmark/benchmark.h>

#include <chrono>

#include "OrderLines.h"
#include "ProcStatus.h"

using namespace kv;

namespace {

using namespace orderlines;

// Sum and Count shown, nothing else.
void ShowSumAndCount(TGridInfo& view, bool count) {
    TSummaryInfo* info = view.SummarySettings()->Items(0);
    view.SummarySettings()->BeginUpdate();
    for (int f = 0; f < FunctionCount; ++f)
        info->Function(f)->SetVisible(false);
    info->FunctionSum()->SetVisible(true);
    if (count) info->GetFunctions(TFunction::stCount)->SetVisible(true);
    view.SummarySettings()->EndUpdate();
}

// Opens every root of both trees by its hierarchy, in one bracket.
void ExpandRoots(TGridInfo& view) {
    view.BeginChange();
    for (auto [tree, ids] : {std::pair{view.RowLabelNodes(), view.RowDimIDs()},
                             std::pair{view.ColLabelNodes(), view.ColDimIDs()}})
        if (tree != nullptr)
            for (Integer i = 0; i < tree->Count(); ++i)
                if (tree->Items(i)->ChildrenButton) view.DoExpandLabelNodeChildren(tree->Items(i), ids);
    view.RebuildVisibleDimIDs();
    view.EndChange(TGridInfoEvent::geToggleDimValue);
}

double ValueBytes(const TGridInfo& view) {
    const TGridSummaryArray* array = view.GridSummaryArray();
    double bytes = 0;
    if (array == nullptr) return 0;
    for (Integer s = 0; s < array->Count(); ++s) {
        const TGridFunctionArray* functions = array->FunctionArray(s);
        for (Integer f = 0; f < functions->Count(); ++f) {
            bytes += double(functions->FuncData(f)->ItemCount()) * sizeof(TFuncData::TItem);
            const TGridSubFunctionArray* subs = functions->SubFunctionArray(f);
            for (Integer k = 0; k < subs->Count(); ++k)
                if (subs->FuncData(k) != nullptr)
                    bytes += double(subs->FuncData(k)->ItemCount()) * sizeof(TFuncData::TItem);
        }
    }
    return bytes;
}

struct TTimes {
    double Engine = 0, Floor = 0, EngineWall = 0, FloorWall = 0, Peak = 0, Values = 0, Calls = 0;
    // Runs f timed in thread CPU and wall time, adding to cpu and wall.
    template <typename F> static void Time(double& cpu, double& wall, F&& f) {
        const auto start = std::chrono::steady_clock::now();
        const double t = ThreadSeconds();
        f();
        cpu += ThreadSeconds() - t;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    void Report(benchmark::State& state, double budget = 0) const {
        const double n = double(state.iterations());
        state.counters["engine_ms"] = Engine / n * 1e3;
        state.counters["floor_ms"] = Floor / n * 1e3;
        state.counters["engine/floor"] = Floor > 0 ? Engine / Floor : 0;
        state.counters["wall_ratio"] = FloorWall > 0 ? EngineWall / FloorWall : 0;
        state.counters["sparse_calls"] = Calls;
        state.counters["value_MB"] = Values / 1048576;
        state.counters["peak_MB"] = Peak / 1048576;
        if (budget > 0) state.counters["peak_over_budget"] = Peak / budget;
    }
};

// W1 (range 1) or W2 (range 2); cold builds from an empty layout, else the layout is swapped.
void RunPivot(benchmark::State& state, bool cold) {
    TOrders& o = Orders();
    const bool w2 = state.range(0) == 2;
    const Integer dimX = w2 ? o.CatProduct : o.Product, dimY = w2 ? o.YearQuarter : o.Year;
    ShowSumAndCount(*o.View, true);
    TTimes t;
    bool swapped = false;
    for (auto _ : state) {
        state.PauseTiming();
        // Untimed: the layout before the swap, built and expanded, or an empty one.
        if (cold) {
            o.Layout(-1, -1);
        } else {
            o.Layout(swapped ? dimY : dimX, swapped ? dimX : dimY);
            if (w2) ExpandRoots(*o.View);
        }
        Application()->ProcessMessages();
        ResetPeak();
        const long long before = StatusKiB("VmRSS:");
        state.ResumeTiming();

        double calls = 0;
        TTimes::Time(t.Engine, t.EngineWall, [&] {
            o.Layout(swapped ? dimX : dimY, swapped ? dimY : dimX);
            calls = double(o.View->IsIndexSparseCalls());
            if (w2) {
                ExpandRoots(*o.View);
                calls += double(o.View->IsIndexSparseCalls());
            }
        });
        state.PauseTiming();
        t.Peak = std::max(t.Peak, double(StatusKiB("VmHWM:") - before) * 1024);
        t.Values = ValueBytes(*o.View);
        t.Calls = calls;
        if (!o.View->GridSummaryArray() || o.View->GetVisibleDataRows() < (w2 ? 40 : 8)) {
            state.SkipWithError("the layout was not built");
            return;
        }
        state.ResumeTiming();

        TTimes::Time(t.Floor, t.FloorWall, [&] {
            TFloor f;
            f.Run(o.Cube, swapped ? dimX : dimY, swapped ? dimY : dimX);
            benchmark::DoNotOptimize(f.Sum.data());
        });
        if (!cold) swapped = !swapped;
    }
    t.Report(state);
    state.counters["rows"] = o.View->RowLabelNodes() ? o.View->RowLabelNodes()->NodeCount : 1;
    state.counters["cols"] = o.View->ColLabelNodes() ? o.View->ColLabelNodes()->NodeCount : 1;
}

// ================================================================ sparse
constexpr Integer SparseRows = 10000, SparseCols = 1000;

struct TSparse {
    String Path;
    TSQLiteConnection Connection{nullptr};
    TSQLiteQuery Fact{nullptr};
    TQuarlex Cube{nullptr};
    TWinControl Grid{nullptr};
    TGridInfo* View = new TGridInfo(&Grid);
    Integer X = -1, Y = -1;

    TSparse() {
        Path = IncludeTrailingPathDelimiter(GetTempDir()) + "kv_bench_sparse_" + IntToStr(getpid()) + ".db";
        {
            TSQLiteConnection writer(nullptr);
            writer.SetReadOnly(false);
            writer.SetDatabaseName(Path);
            writer.Execute("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF");
            writer.Execute("CREATE TABLE facts (x INTEGER, y INTEGER, amount REAL)");
            std::mt19937_64 random(156);
            sqlite3_stmt* insert = nullptr;
            sqlite3_prepare_v2(writer.Handle(), "INSERT INTO facts VALUES (?, ?, ?)", -1, &insert, nullptr);
            writer.Execute("BEGIN");
            // Every member occurs, then the facts scatter uniformly.
            const Integer rows = RowCount();
            for (Integer r = 0; r < rows; ++r) {
                sqlite3_bind_int(insert, 1, r < SparseRows ? r : int(random() % SparseRows));
                sqlite3_bind_int(insert, 2, r < SparseCols ? r : int(random() % SparseCols));
                sqlite3_bind_double(insert, 3, double(random() % 100000) / 100);
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
            sqlite3_finalize(insert);
            writer.Execute("COMMIT");
        }
        Connection.SetDatabaseName(Path);
        Fact.SetConnection(&Connection);
        Fact.SQL().SetText("select x, y, amount from facts");
        Fact.SetUniDirectional(true);
        Cube.Options()->SetShowProgressBar(false);
        Cube.SetDataSet(&Fact);
        for (const char* field : {"x", "y", "amount"}) {
            TDimSum* item = Cube.DimensionMap()->Add();
            item->SetBaseFieldName(field);
            item->SetDisplayName(field);
            item->SetBaseFieldType(std::strcmp(field, "amount") == 0 ? TFieldType::ftFloat
                                                                     : TFieldType::ftInteger);
        }
        Cube.DefineFieldAsDimension("x", TDimGroup::dgPage);
        Cube.DefineFieldAsDimension("y", TDimGroup::dgPage);
        Cube.DefineFieldAsSummary("amount");
        View->SetCube(&Cube);
        Cube.AddLinkedControl(View);
        Cube.SetActive(true);
        Application()->ProcessMessages();
        X = Cube.Dimensions()->FindFieldName("x");
        Y = Cube.Dimensions()->FindFieldName("y");
        DeleteFile(Path);
    }
    void Layout(bool shown) {
        auto set = [](TIntegerArray* list, std::vector<Integer> ids) {
            list->Clear();
            for (Integer id : ids)
                list->Add(id);
        };
        set(View->RowDimIDs(), shown ? std::vector<Integer>{X} : std::vector<Integer>{});
        set(View->ColDimIDs(), shown ? std::vector<Integer>{Y} : std::vector<Integer>{});
        set(View->PageDimIDs(), shown ? std::vector<Integer>{} : std::vector<Integer>{X, Y});
        View->BeginChange();
        View->EndChange(TGridInfoEvent::gePivot);
    }
};

void BM_Pivot_W1(benchmark::State& state) {
    RunPivot(state, false);
}
void BM_Pivot_W2(benchmark::State& state) {
    RunPivot(state, false);
}
void BM_Cold_W1(benchmark::State& state) {
    RunPivot(state, true);
}
void BM_Cold_W2(benchmark::State& state) {
    RunPivot(state, true);
}

void BM_Sparse(benchmark::State& state) {
    static TSparse* sparse = new TSparse();
    TSparse& s = *sparse;
    ShowSumAndCount(*s.View, false);
    const TFactTable& facts = *s.Cube.FactTable();
    TTimes t;
    double budget = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.Layout(false);
        Application()->ProcessMessages();
        ResetPeak();
        const long long before = StatusKiB("VmRSS:");
        state.ResumeTiming();

        TTimes::Time(t.Engine, t.EngineWall, [&] { s.Layout(true); });
        state.PauseTiming();
        t.Peak = std::max(t.Peak, double(StatusKiB("VmHWM:") - before) * 1024);
        t.Values = ValueBytes(*s.View);
        t.Calls = double(s.View->IsIndexSparseCalls());
        const Integer rowNodes = s.View->RowLabelNodes() ? s.View->RowLabelNodes()->NodeCount : 0;
        const Integer colNodes = s.View->ColLabelNodes() ? s.View->ColLabelNodes()->NodeCount : 0;
        if (rowNodes < SparseRows || colNodes < SparseCols) {
            state.SkipWithError("the layout was not built");
            return;
        }
        const double visible = double(rowNodes) * colNodes;
        const double nonEmpty = double(s.View->SummaryStates()->BaseKeys()->Count());
        budget = double(facts.Count()) * facts.RecordSize() + 64 * nonEmpty + 16 * visible;
        // The row and column members' positions, as the floor's dense array takes them.
        const Integer* rowPosition = s.View->DimState(s.X)->StateIndexOfCubeMember()->List();
        const Integer* colPosition = s.View->DimState(s.Y)->StateIndexOfCubeMember()->List();
        state.ResumeTiming();

        TTimes::Time(t.Floor, t.FloorWall, [&] {
            std::vector<Double> cells(static_cast<std::size_t>(visible));
            const Byte* records = static_cast<const Byte*>(facts.Data());
            const std::size_t size = static_cast<std::size_t>(facts.RecordSize());
            const std::size_t sumAt = static_cast<std::size_t>(facts.DimCount()) * 4;
            for (Integer r = 0; r < facts.Count(); ++r) {
                const Byte* record = records + r * size;
                Integer cx, cy;
                Double v;
                std::memcpy(&cx, record + s.X * 4, 4);
                std::memcpy(&cy, record + s.Y * 4, 4);
                std::memcpy(&v, record + sumAt, 8);
                cells[static_cast<std::size_t>(rowPosition[cx]) * colNodes + colPosition[cy]] += v;
            }
            benchmark::DoNotOptimize(cells.data());
        });
    }
    t.Report(state, budget);
}

} // namespace

BENCHMARK(BM_Pivot_W1)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Pivot_W2)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Cold_W1)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Cold_W2)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Sparse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
