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
#include "ProcStatus.h"
#include "platform/data/SQLiteDB.h"

using namespace kv;

namespace {

Integer RowCount() {
    const char* env = std::getenv("KV_BENCH_ROWS");
    return env != nullptr ? static_cast<Integer>(std::atol(env)) : 1000000;
}

double ThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void ResetPeak() {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// Order lines: product Zipf(1)-skewed over a fixed permutation, category a function of the
// product, employee and ship_via per order of 1-5 lines, a date uniform over 1994-2001,
// quantity 1..100, unit price k/100 with k in 100..30000, amount = quantity x unit price.
const String& DatabasePath() {
    static const String path = [] {
        const String p =
            IncludeTrailingPathDelimiter(GetTempDir()) + "kv_bench_orders_" + IntToStr(getpid()) + ".db";
        TSQLiteConnection writer(nullptr);
        writer.SetReadOnly(false);
        writer.SetDatabaseName(p);
        writer.Execute("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF");
        writer.Execute(
            "CREATE TABLE lines (product INTEGER, category INTEGER, year INTEGER, quarter INTEGER, "
            "employee INTEGER, ship_via INTEGER, amount REAL)");
        std::mt19937_64 random(16);
        std::vector<int> permutation(1000);
        for (int i = 0; i < 1000; ++i)
            permutation[i] = i + 1;
        std::shuffle(permutation.begin(), permutation.end(), random);
        std::vector<double> cumulative(1000);
        double h = 0;
        for (int i = 0; i < 1000; ++i)
            cumulative[i] = h += 1.0 / (i + 1);
        std::uniform_real_distribution<double> unit(0, h);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(writer.Handle(), "INSERT INTO lines VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &insert,
                           nullptr);
        writer.Execute("BEGIN");
        const Integer rows = RowCount();
        for (Integer r = 0; r < rows;) {
            const int lines = 1 + int(random() % 5);
            const int employee = 1 + int(random() % 10), shipVia = 1 + int(random() % 3);
            const int day = int(random() % (8 * 365));
            const int year = 1994 + day / 365, quarter = 1 + (day % 365) / 92;
            for (int l = 0; l < lines && r < rows; ++l, ++r) {
                const int rank = int(std::lower_bound(cumulative.begin(), cumulative.end(), unit(random)) -
                                     cumulative.begin());
                const int product = permutation[std::min(rank, 999)];
                const int quantity = 1 + int(random() % 100);
                const double price = (100 + int(random() % 29901)) / 100.0;
                const int values[] = {product, 1 + (product * 7) % 20, year, quarter, employee, shipVia};
                for (int c = 0; c < 6; ++c)
                    sqlite3_bind_int(insert, c + 1, values[c]);
                sqlite3_bind_double(insert, 7, quantity * price);
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
        }
        sqlite3_finalize(insert);
        writer.Execute("COMMIT");
        std::atexit([] { DeleteFile(DatabasePath()); });
        return p;
    }();
    return path;
}

// The active cube with its view, made once per process.
struct TOrders {
    TSQLiteConnection Connection{nullptr};
    TSQLiteQuery Fact{nullptr};
    TQuarlex Cube{nullptr};
    TWinControl Grid{nullptr};
    TGridInfo* View = new TGridInfo(&Grid);
    Integer Product, Year, CatProduct, YearQuarter, Employee, ShipVia;

    TOrders() {
        Connection.SetDatabaseName(DatabasePath());
        Fact.SetConnection(&Connection);
        Fact.SQL().SetText("select product, category, year, quarter, employee, ship_via, amount from lines");
        Fact.SetUniDirectional(true);
        Cube.Options()->SetShowProgressBar(false);
        Cube.SetDataSet(&Fact);
        for (const char* field :
             {"product", "category", "year", "quarter", "employee", "ship_via", "amount"}) {
            TDimSum* item = Cube.DimensionMap()->Add();
            item->SetBaseFieldName(field);
            item->SetDisplayName(field);
            item->SetBaseFieldType(std::strcmp(field, "amount") == 0 ? TFieldType::ftFloat
                                                                     : TFieldType::ftInteger);
        }
        Cube.DefineFieldAsDimension("product", TDimGroup::dgPage);
        Cube.DefineFieldAsDimension("year", TDimGroup::dgPage);
        Cube.DefineFieldAsDimension("employee", TDimGroup::dgPage);
        Cube.DefineFieldAsDimension("ship_via", TDimGroup::dgPage);
        Cube.DefineFieldAsSummary("amount");
        TDimSum* catProduct = Cube.DefineCompositeDimension("CategoryProduct", TDimGroup::dgPage);
        Cube.DefineCompositeMember(catProduct, "category");
        Cube.DefineCompositeMember(catProduct, "product");
        TDimSum* yearQuarter = Cube.DefineCompositeDimension("YearQuarter", TDimGroup::dgPage);
        Cube.DefineCompositeMember(yearQuarter, "year");
        Cube.DefineCompositeMember(yearQuarter, "quarter");
        View->SetCube(&Cube);
        Cube.AddLinkedControl(View);
        Cube.SetActive(true);
        Application()->ProcessMessages();
        auto find = [&](const char* name) { return Cube.Dimensions()->FindFieldName(name); };
        Product = find("product");
        Year = find("year");
        CatProduct = find("category; product");
        YearQuarter = find("year; quarter");
        Employee = find("employee");
        ShipVia = find("ship_via");
    }

    // Rows x columns active, every other dimension in the pages.
    void Layout(Integer rowDim, Integer colDim) {
        auto set = [](TIntegerArray* list, const std::vector<Integer>& ids) {
            list->Clear();
            for (Integer id : ids)
                list->Add(id);
        };
        std::vector<Integer> pages;
        for (Integer d = 0; d < Cube.Dimensions()->Count(); ++d)
            if (d != rowDim && d != colDim) pages.push_back(d);
        set(View->RowDimIDs(), rowDim >= 0 ? std::vector<Integer>{rowDim} : std::vector<Integer>{});
        set(View->ColDimIDs(), colDim >= 0 ? std::vector<Integer>{colDim} : std::vector<Integer>{});
        set(View->PageDimIDs(), pages);
        View->BeginChange();
        View->EndChange(TGridInfoEvent::gePivot);
    }
};

TOrders& Orders() {
    static TOrders* orders = new TOrders();
    return *orders;
}

// The floor: the dense finest cells of two dimensions by cube member (parents included, where
// only leaves get facts), with one extra member for the total, rolled up through the parents.
struct TFloor {
    Integer NX, NY;
    std::vector<Double> Sum;
    std::vector<Integer> Count;
    void Run(const TCustomQuarlex& cube, Integer dimX, Integer dimY) {
        const TFactTable& facts = *cube.FactTable();
        const TDimension& x = *cube.Dimensions()->Items(dimX);
        const TDimension& y = *cube.Dimensions()->Items(dimY);
        NX = x.MemberCount() + 1;
        NY = y.MemberCount() + 1;
        Sum.assign(static_cast<size_t>(NX) * NY, 0.0);
        Count.assign(static_cast<size_t>(NX) * NY, 0);
        const Byte* records = static_cast<const Byte*>(facts.Data());
        const size_t size = static_cast<size_t>(facts.RecordSize());
        const size_t sumAt = static_cast<size_t>(facts.DimCount()) * 4;
        for (Integer r = 0; r < facts.Count(); ++r) {
            const Byte* record = records + r * size;
            Integer cx, cy;
            Double v;
            std::memcpy(&cx, record + dimX * 4, 4);
            std::memcpy(&cy, record + dimY * 4, 4);
            std::memcpy(&v, record + sumAt, 8);
            const size_t at = static_cast<size_t>(cx) * NY + cy;
            Sum[at] += v;
            ++Count[at];
        }
        auto parentOf = [](const TDimension& d, Integer m) {
            return d.ParentIndexes() != nullptr && m < d.ParentIndexes()->Count()
                       ? d.ParentIndexes()->GetItem(m)
                       : -1;
        };
        // Rows: every leaf row into its ancestors and the total row.
        for (Integer cx = 0; cx < NX - 1; ++cx) {
            if (x.IsParent(cx)) continue;
            for (Integer p = parentOf(x, cx);; p = parentOf(x, p)) {
                const Integer target = p >= 0 ? p : NX - 1;
                for (Integer cy = 0; cy < NY; ++cy) {
                    Sum[static_cast<size_t>(target) * NY + cy] += Sum[static_cast<size_t>(cx) * NY + cy];
                    Count[static_cast<size_t>(target) * NY + cy] += Count[static_cast<size_t>(cx) * NY + cy];
                }
                if (p < 0) break;
            }
        }
        // Columns, in every row.
        for (Integer cy = 0; cy < NY - 1; ++cy) {
            if (y.IsParent(cy)) continue;
            for (Integer p = parentOf(y, cy);; p = parentOf(y, p)) {
                const Integer target = p >= 0 ? p : NY - 1;
                for (Integer cx = 0; cx < NX; ++cx) {
                    Sum[static_cast<size_t>(cx) * NY + target] += Sum[static_cast<size_t>(cx) * NY + cy];
                    Count[static_cast<size_t>(cx) * NY + target] += Count[static_cast<size_t>(cx) * NY + cy];
                }
                if (p < 0) break;
            }
        }
    }
};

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
