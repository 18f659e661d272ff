// Aggregation of a view over a generated order-lines table (1,000,000 lines; KV_BENCH_ROWS sets
// another count): every cell of a layout, totals and subtotals included, read through
// GetAggregate after the active dimensions were rebuilt, against a floor measured in the same
// iteration: one pass over the cube's packed fact records adding the amount and 1 into a dense
// array of the layout's finest cells, the totals then summed from that array.
//
// W1: rows product x columns year, Sum and Count.
// W2: category>product x year>quarter (every level combination), Sum, Average and Count.
// W3: employee x ship_via, StdDev, Variance, Median and Count (the median shown, so the fact
//     iterator is sorted). The iterator belongs to the summary and outlives a rebuild of the
//     active dimensions, so BM_W3 measures with it in place (made once before the iterations);
//     BM_W3_Cold makes it again in every iteration, the sort of all facts included.
// Counters: engine_ms, floor_ms and "engine/floor" in CPU time of the thread (the machine is
// shared, and wall time counts other processes' turns), the same in wall time (wall_ratio), and
// peak_over_facts: the growth of the resident peak during the engine's part over the bytes of
// the packed fact table. Before reporting, every cell's count must equal the floor's and every
// sum agree to 1e-12 relative.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <ctime>
#include <random>

#include "engine/kvQuarlex.h"
#include "OrderLines.h"
#include "ProcStatus.h"
#include "platform/data/SQLiteDB.h"

using namespace kv;

namespace {

using namespace orderlines;

// The layout's cells in the view's positions (members that are not groups, and the total), with
// the floor's cube members beside them.
struct TCell {
    std::vector<Integer> Index; // by active position
    Integer CubeX, CubeY;
};

std::vector<TCell> CellsOf(TOrders& o, Integer dimX, Integer dimY) {
    TGridInfo& view = *o.View;
    auto members = [&](Integer dim) {
        std::vector<std::pair<Integer, Integer>> list; // (position, cube member)
        TDimensionState* state = view.DimState(dim);
        const TIntegerArray* map = state->StateIndexOfCubeMember();
        for (Integer c = 0; c < map->Count(); ++c)
            if (map->GetItem(c) >= 0) list.emplace_back(map->GetItem(c), c);
        list.emplace_back(-1, o.Cube.Dimensions()->Items(dim)->MemberCount());
        return list;
    };
    const auto xs = members(dimX), ys = members(dimY);
    const Integer posX = view.ActiveIndexOfDim()->GetItem(dimX);
    std::vector<TCell> cells;
    for (const auto& [px, cx] : xs)
        for (const auto& [py, cy] : ys) {
            TCell cell{std::vector<Integer>(2), cx, cy};
            cell.Index[posX] = px;
            cell.Index[1 - posX] = py;
            cells.push_back(cell);
        }
    return cells;
}

void RunWorkload(benchmark::State& state, const std::vector<TFunction>& functions, bool cold = false) {
    TOrders& o = Orders();
    Integer dimX, dimY;
    if (state.range(0) == 1) {
        dimX = o.Product;
        dimY = o.Year;
    } else if (state.range(0) == 2) {
        dimX = o.CatProduct;
        dimY = o.YearQuarter;
    } else {
        // W3
        dimX = o.Employee;
        dimY = o.ShipVia;
    }
    TSummaryInfo* info = o.View->SummarySettings()->Items(0);
    info->GetFunctions(TFunction::stMedian)
        ->GetSubFunctions(TSubFunction::sstValue)
        ->SetVisible(std::find(functions.begin(), functions.end(), TFunction::stMedian) != functions.end());
    const TFactTable& facts = *o.Cube.FactTable();
    const double factBytes = double(facts.Count()) * facts.RecordSize();
    double engine = 0, floor = 0, engineWall = 0, floorWall = 0, peak = 0, layout = 0;
    bool checked = false;
    Integer reads = 0;
    // The layout's cells keep their positions from one rebuild of the active dimensions to the
    // next, so they are listed once.
    o.Layout(dimX, dimY);
    const std::vector<TCell> cells = CellsOf(o, dimX, dimY);
    if (!cold && functions.front() > TFunction::stAverage) {
        // The summary's iterator, made by the first read of a statistic, as a grid that showed
        // the layout before has it.
        o.Layout(dimX, dimY);
        TIntegerArray total(2);
        total.FillWith(-1);
        Double value;
        o.View->GetAggregate(o.View->SummaryStates()->Items(0), &total, TFunction::stMedian, value);
    }
    for (auto _ : state) {
        state.PauseTiming();
        o.Layout(-1, -1);
        TSummaryState* summary = o.View->SummaryStates()->Items(0);
        if (cold) summary->FreeFactIterator();
        Application()->ProcessMessages();
        ResetPeak();
        const Int64 before = StatusKiB("VmRSS:");
        state.ResumeTiming();

        auto start = std::chrono::steady_clock::now();
        double cpu = ThreadSeconds();
        o.Layout(dimX, dimY);
        layout += ThreadSeconds() - cpu;
        TIntegerArray index(2);
        Double value, sink = 0;
        for (const TCell& cell : cells) {
            index.PutItem(0, cell.Index[0]);
            index.PutItem(1, cell.Index[1]);
            for (TFunction f : functions)
                if (o.View->GetAggregate(summary, &index, f, value)) sink += value;
        }
        benchmark::DoNotOptimize(sink);
        engine += ThreadSeconds() - cpu;
        engineWall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        peak = std::max(peak, double(StatusKiB("VmHWM:") - before) * 1024.0);
        state.ResumeTiming();

        start = std::chrono::steady_clock::now();
        cpu = ThreadSeconds();
        TFloor f;
        f.Run(o.Cube, dimX, dimY);
        benchmark::DoNotOptimize(f.Sum.data());
        floor += ThreadSeconds() - cpu;
        floorWall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        state.PauseTiming();
        if (!checked) {
            checked = true;
            reads = Integer(cells.size() * functions.size());
            for (const TCell& cell : cells) {
                index.PutItem(0, cell.Index[0]);
                index.PutItem(1, cell.Index[1]);
                const size_t at = static_cast<size_t>(cell.CubeX) * f.NY + cell.CubeY;
                Double count = 0, sum = 0;
                const bool has = o.View->GetAggregate(summary, &index, TFunction::stCount, count);
                o.View->GetAggregate(summary, &index, TFunction::stSum, sum);
                const bool agree =
                    has ? count == f.Count[at] &&
                              std::fabs(sum - f.Sum[at]) <= 1e-12 * std::max(1.0, std::fabs(f.Sum[at]))
                        : f.Count[at] == 0;
                if (!agree) {
                    state.SkipWithError("engine and floor disagree");
                    return;
                }
            }
        }
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["engine_ms"] = engine / n * 1e3;
    state.counters["floor_ms"] = floor / n * 1e3;
    state.counters["layout_ms"] = layout / n * 1e3;
    state.counters["engine/floor"] = floor > 0 ? engine / floor : 0;
    state.counters["wall_ratio"] = floorWall > 0 ? engineWall / floorWall : 0;
    state.counters["peak_over_facts"] = peak / factBytes;
    state.counters["reads"] = reads;
}

void BM_W1_ProductByYear(benchmark::State& state) {
    RunWorkload(state, {TFunction::stSum, TFunction::stCount});
}
void BM_W2_CategoryProductByYearQuarter(benchmark::State& state) {
    RunWorkload(state, {TFunction::stSum, TFunction::stAverage, TFunction::stCount});
}
void BM_W3_EmployeeByShipVia(benchmark::State& state) {
    RunWorkload(state, {TFunction::stStdDev, TFunction::stVariance, TFunction::stMedian, TFunction::stCount});
}
void BM_W3_Cold(benchmark::State& state) {
    RunWorkload(state, {TFunction::stStdDev, TFunction::stVariance, TFunction::stMedian, TFunction::stCount},
                true);
}

} // namespace

BENCHMARK(BM_W1_ProductByYear)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_W2_CategoryProductByYearQuarter)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_W3_EmployeeByShipVia)->Arg(3)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_W3_Cold)->Arg(3)->Unit(benchmark::kMillisecond)->MinTime(2.0);
