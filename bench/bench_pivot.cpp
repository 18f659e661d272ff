// Pivot operations of a view on 1,000,000 generated facts (range 1), or on 2,000,000 that fall on
// the same base cells, each fact twice (range 2): rows Product (1,000) > Segment (50), columns
// Year (10) > Month (12), page Region (5); Sum and Count shown. Each iteration starts untimed
// from the first layout (both trees at their roots) and times one operation:
//   BM_MoveDim: Year from the columns to the end of the rows (the active set is unchanged);
//   BM_ExpandAll: ExpandAllNodes(Product), 51,001 rows;
//   BM_SortByValue: after the expansion (untimed), SetSortedColumn on the first year's Sum.
//
// Floors, measured in the same iterations, engine-independent: every line's cell values prebuilt
// (untimed) in a std::unordered_map<int64_t, double>; timed one lookup and one dense write per
// cell of the resulting visible grid; for ExpandAll also one pass over the base cells aggregating
// the new line (product, segment, year) into a hash map; for SortByValue also one std::sort of
// (value, rank) pairs per sibling list.
// Counters: engine_ms, floor_ms, engine/floor (thread CPU time), peak_MB (growth of the resident
// peak during the operation), budget_MB (value blocks plus label nodes of the resulting layout)
// and peak_over_budget.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <unordered_map>

#include "ProcStatus.h"
#include "engine/kvQuarlex.h"
#include "platform/data/SQLiteDB.h"

using namespace kv;

namespace {

constexpr Integer Facts = 1000000;
constexpr Integer Products = 1000, Segments = 50, Years = 10, Months = 12;

double ThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Fact k of the generator; copy c of a doubled table repeats fact k.
struct TFact {
    Integer Product, Segment, Year, Month, Region;
    Double Amount;
};
TFact MakeFact(Integer k) {
    return {k % Products,
            (k / Products) % Segments,
            2000 + (k / (Products * Segments) + k % 7) % Years,
            1 + (k * 13 + k / 1000) % Months,
            (k / 7) % 5,
            Double((Int64(k) * 2654435761LL) % 10000) / 100.0};
}

String DatabasePath(Integer copies) {
    const String path = IncludeTrailingPathDelimiter(GetTempDir()) + "kv_bench_pivot_" + IntToStr(getpid()) +
                        "_" + IntToStr(copies) + ".db";
    TSQLiteConnection writer(nullptr);
    writer.SetReadOnly(false);
    writer.SetDatabaseName(path);
    writer.Execute("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF");
    writer.Execute("DROP TABLE IF EXISTS fact");
    writer.Execute("CREATE TABLE fact (product INTEGER, segment INTEGER, year INTEGER, month INTEGER, "
                   "region INTEGER, amount REAL)");
    writer.Execute(
        "WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < " +
        IntToStr(Facts * copies - 1) + "), f(k) AS (SELECT x % " + IntToStr(Facts) +
        " FROM n) INSERT INTO fact SELECT k % 1000, (k / 1000) % 50, 2000 + (k / 50000 + k % 7) % 10, "
        "1 + (k * 13 + k / 1000) % 12, (k / 7) % 5, ((k * 2654435761) % 10000) / 100.0 FROM f");
    return path;
}

TDimSum* AddItem(TCustomQuarlex& cube, const String& field, TDimSumType kind, TDimGroup group) {
    TDimSum* item = cube.DimensionMap()->Add();
    item->SetBaseFieldName(field);
    item->SetBaseFieldType(kind == TDimSumType::dsSummary ? TFieldType::ftFloat : TFieldType::ftInteger);
    item->SetDisplayName(field);
    item->SetDimSumType(kind);
    if (kind == TDimSumType::dsDimension) item->SetDimGroup(group);
    return item;
}

void SetList(TIntegerArray* list, const std::vector<Integer>& ids) {
    list->Clear();
    for (Integer id : ids)
        list->Add(id);
}

// The active cube over the generated table, its view, and the floor's prebuilt cells.
struct TPivotCube {
    explicit TPivotCube(Integer copies) : Path(DatabasePath(copies)) {
        Connection.SetDatabaseName(Path);
        Fact.SetConnection(&Connection);
        Fact.SQL().SetText("select * from fact");
        Fact.SetUniDirectional(true);
        Cube.Options()->SetShowProgressBar(false);
        AddItem(Cube, "product", TDimSumType::dsDimension, TDimGroup::dgRow);
        AddItem(Cube, "segment", TDimSumType::dsDimension, TDimGroup::dgRow);
        AddItem(Cube, "year", TDimSumType::dsDimension, TDimGroup::dgCol);
        AddItem(Cube, "month", TDimSumType::dsDimension, TDimGroup::dgCol);
        AddItem(Cube, "region", TDimSumType::dsDimension, TDimGroup::dgPage);
        AddItem(Cube, "amount", TDimSumType::dsSummary, TDimGroup::dgNone);
        Cube.SetDataSet(&Fact);
        View = new TGridInfo(&Grid);
        View->SetCube(&Cube);
        Cube.AddLinkedControl(View);
        Cube.SetActive(true);
        Application()->ProcessMessages();
        for (const char* f : {"product", "segment", "year", "month", "region"})
            Ids.push_back(Cube.Dimensions()->FindFieldName(f));
        TSummaryInfo* info = View->SummarySettings()->Items(0);
        View->SummarySettings()->BeginUpdate();
        for (int f = 0; f < FunctionCount; ++f)
            info->Function(f)->SetVisible(false);
        info->FunctionSum()->SetVisible(true);
        info->GetFunctions(TFunction::stCount)->SetVisible(true);
        View->SummarySettings()->EndUpdate();
        // The floor's base cells (product, segment, year, month) with sum and count.
        for (Integer x = 0; x < Facts * copies; ++x) {
            const TFact f = MakeFact(x % Facts);
            auto& cell = Base[Key(f.Product, f.Segment, f.Year - 2000, f.Month - 1)];
            cell.first += f.Amount;
            cell.second += 1;
        }
    }
    ~TPivotCube() {
        Cube.SetActive(false);
        DeleteFile(Path);
    }
    static Int64 Key(Integer p, Integer s, Integer y, Integer m) {
        return ((Int64(p + 1) * 64 + (s + 1)) * 16 + (y + 1)) * 16 + (m + 1);
    }
    // Rows Product > Segment, columns Year > Month, both at their roots.
    void FirstLayout() {
        View->BeginChange();
        for (Integer i = 0; i < 5; ++i)
            View->DimState(Ids[size_t(i)])
                ->SetDimGroup(i < 2   ? TDimGroup::dgRow
                              : i < 4 ? TDimGroup::dgCol
                                      : TDimGroup::dgPage);
        SetList(View->RowDimIDs(), {Ids[0], Ids[1]});
        SetList(View->ColDimIDs(), {Ids[2], Ids[3]});
        SetList(View->PageDimIDs(), {Ids[4]});
        // Fresh trees: nothing carried over from the last iteration.
        View->RowLabelNodes()->Clear();
        if (View->ColLabelNodes()) View->ColLabelNodes()->Clear();
        View->EndChange(TGridInfoEvent::gePivot);
        View->ValueSortData()->SetSortType(TValueSortType::soNone);
        Application()->ProcessMessages();
    }
    double BudgetBytes() const {
        double bytes = 0;
        if (const TGridSummaryArray* array = View->GridSummaryArray())
            for (Integer s = 0; s < array->Count(); ++s)
                for (Integer f = 0; f < array->FunctionArray(s)->Count(); ++f)
                    bytes +=
                        double(array->FunctionArray(s)->FuncData(f)->ItemCount()) * sizeof(TFuncData::TItem);
        for (const TLabelNodes* tree : {View->RowLabelNodes(), View->ColLabelNodes()})
            if (tree != nullptr) bytes += double(tree->NodeCount) * (sizeof(TLabelNode) + 2 * sizeof(void*));
        return bytes;
    }

    String Path;
    TSQLiteConnection Connection{nullptr};
    TSQLiteQuery Fact{nullptr};
    TQuarlex Cube{nullptr};
    TWinControl Grid{nullptr};
    TGridInfo* View = nullptr;
    std::vector<Integer> Ids;
    std::unordered_map<Int64, std::pair<Double, Double>> Base;
};

TPivotCube& Cube(Integer copies) {
    // Never destroyed: at exit the runtime's collation would go before the cubes that use it.
    static auto* cubes = new std::unique_ptr<TPivotCube>[3];
    if (!cubes[copies]) {
        for (int i = 0; i < 3; ++i)
            cubes[i].reset();
        cubes[copies] = std::make_unique<TPivotCube>(copies);
    }
    return *cubes[copies];
}

// The floor's lines: the cells of (row key, column key) with -1 for a total, prebuilt.
struct TFloorGrid {
    std::unordered_map<Int64, Double> Cells;
    std::vector<Double> Dense;
    static Int64 Key(Int64 row, Int64 col, Integer function) {
        return ((row + 1) * 100000 + (col + 1)) * 2 + function;
    }
    // One lookup and one dense write per visible cell.
    double Read(const std::vector<Int64>& rows, const std::vector<Int64>& cols) {
        Dense.assign(rows.size() * cols.size() * 2, 0);
        double* out = Dense.data();
        for (Int64 r : rows)
            for (Int64 c : cols)
                for (Integer f = 0; f < 2; ++f) {
                    auto it = Cells.find(Key(r, c, f));
                    *out++ = it != Cells.end() ? it->second : 0;
                }
        return Dense.empty() ? 0 : Dense[Dense.size() / 2];
    }
};

struct TReport {
    double Engine = 0, Floor = 0, Peak = 0, Budget = 0;
    void Set(benchmark::State& state) const {
        const double n = double(state.iterations());
        state.counters["engine_ms"] = Engine / n * 1e3;
        state.counters["floor_ms"] = Floor / n * 1e3;
        state.counters["engine/floor"] = Floor > 0 ? Engine / Floor : 0;
        state.counters["peak_MB"] = Peak / n / 1048576;
        state.counters["budget_MB"] = Budget / n / 1048576;
        state.counters["peak_over_budget"] = Budget > 0 ? Peak / Budget : 0;
    }
};

template <typename F> double Timed(F&& f) {
    const double t = ThreadSeconds();
    f();
    return ThreadSeconds() - t;
}

enum class TOp { MoveDim, ExpandAll, SortByValue };

void Run(benchmark::State& state, TOp op) {
    TPivotCube& c = Cube(Integer(state.range(0)));
    TReport report;
    // The floor's prebuilt lines for the resulting grid.
    TFloorGrid floor;
    std::vector<Int64> rows, cols;
    std::vector<std::vector<std::pair<Double, Integer>>> siblings;
    auto add = [&](Int64 row, Int64 col, Double sum, Double count) {
        floor.Cells[TFloorGrid::Key(row, col, 0)] += sum;
        floor.Cells[TFloorGrid::Key(row, col, 1)] += count;
    };
    for (const auto& [key, cell] : c.Base) {
        const Integer m = Integer(key % 16) - 1, y = Integer(key / 16 % 16) - 1,
                      s = Integer(key / 256 % 64) - 1, p = Integer(key / 16384) - 1;
        if (op == TOp::MoveDim) {
            for (Int64 row : {Int64(p), Int64(-1)})
                for (Int64 col : {Int64(m), Int64(-1)})
                    add(row, col, cell.first, cell.second);
        } else {
            for (Int64 row : {Int64(p) * 64 + s, Int64(p) * 64 + 63, Int64(-1)})
                for (Int64 col : {Int64(y), Int64(-1)})
                    add(row, col, cell.first, cell.second);
        }
    }
    if (op == TOp::MoveDim) {
        for (Integer p = 0; p < Products; ++p)
            rows.push_back(p);
        for (Integer m = 0; m < Months; ++m)
            cols.push_back(m);
    } else {
        for (Integer p = 0; p < Products; ++p) {
            for (Integer s = 0; s < Segments; ++s)
                rows.push_back(Int64(p) * 64 + s);
            rows.push_back(Int64(p) * 64 + 63);
        }
        for (Integer y = 0; y < Years; ++y)
            cols.push_back(y);
    }
    rows.push_back(-1);
    cols.push_back(-1);

    for (auto _ : state) {
        state.PauseTiming();
        c.FirstLayout();
        if (op == TOp::SortByValue) c.View->ExpandAllNodes(c.View->DimState(c.Ids[0]));
        Application()->ProcessMessages();
        ResetPeak();
        const long long before = StatusKiB("VmRSS:");
        state.ResumeTiming();

        report.Engine += Timed([&] {
            switch (op) {
            case TOp::MoveDim:
                c.View->MoveDim(c.Ids[2], TDimGroup::dgRow, 2);
                break;
            case TOp::ExpandAll:
                c.View->ExpandAllNodes(c.View->DimState(c.Ids[0]));
                break;
            case TOp::SortByValue:
                c.View->SetSortedColumn(c.View->ColLabelNodes()->Items(0));
                break;
            }
        });
        state.PauseTiming();
        report.Peak += double(StatusKiB("VmHWM:") - before) * 1024;
        report.Budget += c.BudgetBytes();
        Application()->ProcessMessages();

        report.Floor += Timed([&] {
            if (op == TOp::ExpandAll) {
                // The new line (product, segment, year) from the base cells.
                std::unordered_map<Int64, std::pair<Double, Double>> line;
                line.reserve(Products * Segments * Years);
                for (const auto& [key, cell] : c.Base) {
                    auto& l = line[key / 16];
                    l.first += cell.first;
                    l.second += cell.second;
                }
                benchmark::DoNotOptimize(line.size());
            }
            benchmark::DoNotOptimize(floor.Read(rows, cols));
            if (op == TOp::SortByValue) {
                // Each product's segments, then the products, by the first year's Sum and rank.
                for (Integer p = 0; p <= Products; ++p) {
                    std::vector<std::pair<Double, Integer>> list;
                    const Integer n = p < Products ? Segments : Products;
                    list.reserve(size_t(n));
                    for (Integer i = 0; i < n; ++i) {
                        const Int64 row = p < Products ? Int64(p) * 64 + i : Int64(i) * 64 + 63;
                        auto it = floor.Cells.find(TFloorGrid::Key(row, 0, 0));
                        list.emplace_back(it != floor.Cells.end() ? it->second : 0, i);
                    }
                    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
                        return a.first != b.first ? a.first < b.first : a.second > b.second;
                    });
                    benchmark::DoNotOptimize(list.data());
                }
            }
        });
        state.ResumeTiming();
    }
    report.Set(state);
    state.counters["rows"] = c.View->GetVisibleDataRows();
}

void BM_MoveDim(benchmark::State& state) {
    Run(state, TOp::MoveDim);
}
void BM_ExpandAll(benchmark::State& state) {
    Run(state, TOp::ExpandAll);
}
void BM_SortByValue(benchmark::State& state) {
    Run(state, TOp::SortByValue);
}

} // namespace

BENCHMARK(BM_MoveDim)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ExpandAll)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SortByValue)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
