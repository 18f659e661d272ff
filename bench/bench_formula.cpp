// Formulas of calculated summaries.
//
// Parse: a 64 KB formula against an 8 KB one of the same shape; the counter ratio_64k_8k is the
// time per parse of the long one over the short one (linear parsing gives about 8), both with
// the heap kept warm.
//
// Corr: CORR of two summaries at the grand total of a view whose 1,000 × 1,000 base cells all
// feed that one line cell (1,000,000 facts, one per cell), computed afresh in every iteration,
// against a floor measured in the same iteration: two passes in long double over two dense
// arrays of the same per-cell sums. Counters in CPU time of the thread: corr_ms, floor_ms and
// corr/floor. Before reporting, the two results must agree to 1e-9.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <malloc.h>

#include <cmath>
#include <ctime>

#include "engine/kvFormula.h"
#include "engine/kvQuarlex.h"
#include "platform/data/SQLiteDB.h"

using namespace kv;

namespace {

double ThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

String FormulaOf(std::size_t bytes) {
    const String piece = "ROUND((1.25+2)*3,1)-POWER(2,(3))/4+";
    String text;
    while (text.size() + piece.size() + 1 <= bytes)
        text += piece;
    return text + "1";
}

void BM_ParseLinearity(benchmark::State& state) {
    // The heap keeps what a parse frees: otherwise the long formula alone would pay, in every
    // iteration, for the pages the allocator gave back to the system after the last one, while
    // the short ones reuse theirs.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    const String small = FormulaOf(8 * 1024), large = FormulaOf(64 * 1024);
    double smallSeconds = 0, largeSeconds = 0;
    for (auto _ : state) {
        double t0 = ThreadSeconds();
        for (int i = 0; i < 8; ++i) {
            TFormulaParser parser(small, nullptr, nullptr);
            benchmark::DoNotOptimize(parser.Root());
        }
        double t1 = ThreadSeconds();
        TFormulaParser parser(large, nullptr, nullptr);
        benchmark::DoNotOptimize(parser.Root());
        double t2 = ThreadSeconds();
        smallSeconds += (t1 - t0) / 8;
        largeSeconds += t2 - t1;
    }
    state.counters["parse_8k_ms"] = smallSeconds * 1e3 / double(state.iterations());
    state.counters["parse_64k_ms"] = largeSeconds * 1e3 / double(state.iterations());
    state.counters["ratio_64k_8k"] = largeSeconds / smallSeconds;
}
BENCHMARK(BM_ParseLinearity)->Unit(benchmark::kMillisecond);

// 1,000,000 facts on 1,000 × 1,000 cells, x and y correlated with noise.
struct TCells {
    String Path = IncludeTrailingPathDelimiter(GetTempDir()) + "kv_bench_corr_" + IntToStr(getpid()) + ".db";
    TSQLiteConnection Connection{nullptr};
    TSQLiteQuery Fact{nullptr};
    TQuarlex Cube{nullptr};
    TWinControl Grid{nullptr};
    TGridInfo* View = new TGridInfo(&Grid);

    TCells() {
        {
            TSQLiteConnection writer(nullptr);
            writer.SetReadOnly(false);
            writer.SetDatabaseName(Path);
            writer.Execute("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF");
            writer.Execute("CREATE TABLE f (r INTEGER, c INTEGER, x REAL, y REAL)");
            writer.Execute("WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k < 999999) "
                           "INSERT INTO f SELECT k % 1000, k / 1000, (k * 2654435761 % 100000) / 100.0, "
                           "(k * 2654435761 % 100000) / 300.0 + (k * 40503 % 1000) / 10.0 FROM n");
        }
        Connection.SetDatabaseName(Path);
        Connection.Open();
        Fact.SetConnection(&Connection);
        Fact.SQL().SetText("select * from f");
        Fact.SetUniDirectional(true);
        Cube.Options()->SetShowProgressBar(false);
        auto add = [this](const String& field, TFieldType type, TDimSumType kind, TDimGroup group) {
            TDimSum* item = Cube.DimensionMap()->Add();
            item->SetBaseFieldName(field);
            item->SetBaseFieldType(type);
            item->SetDisplayName(field);
            item->SetDimSumType(kind);
            if (kind == TDimSumType::dsDimension) item->SetDimGroup(group);
        };
        add("r", TFieldType::ftInteger, TDimSumType::dsDimension, TDimGroup::dgRow);
        add("c", TFieldType::ftInteger, TDimSumType::dsDimension, TDimGroup::dgCol);
        add("x", TFieldType::ftFloat, TDimSumType::dsSummary, TDimGroup::dgNone);
        add("y", TFieldType::ftFloat, TDimSumType::dsSummary, TDimGroup::dgNone);
        Cube.SetDataSet(&Fact);
        View->SetCube(&Cube);
        Cube.AddLinkedControl(View);
        Cube.SetActive(true);
        Application()->ProcessMessages();
    }
    ~TCells() { DeleteFile(Path); }
};

void BM_Corr(benchmark::State& state) {
    static TCells cells;
    TGridInfo& view = *cells.View;
    TSummaryState* sx = view.SummaryStates()->Items(0);
    TSummaryState* sy = view.SummaryStates()->Items(1);
    TPointerArray states;
    states.Add(sx);
    states.Add(sy);
    TSummaryHelper* helper = view.SummaryHelpers()->AddHelper(TSummaryHelperType::shCovariance, &states);
    TIntegerArray total;
    total.Add(-1);
    total.Add(-1);
    // The line of the summaries is computed once; the helper's own is measured.
    Double sum = 0;
    view.GetAggregate(sx, &total, TFunction::stSum, sum);
    view.GetAggregate(sy, &total, TFunction::stSum, sum);
    const Integer n = sx->BaseTotals()->MemberCount();
    const Double* xs = sx->BaseTotals()->Values()->List();
    const Double* ys = sy->BaseTotals()->Values()->List();
    std::vector<Double> x(xs, xs + n), y(ys, ys + n);
    double engine = 0, floor = 0;
    Double r = 0, f = 0;
    for (auto _ : state) {
        double t0 = ThreadSeconds();
        helper->Clear();
        helper->GetAggregate(&total, r);
        double t1 = ThreadSeconds();
        long double sumX = 0, sumY = 0;
        for (Integer k = 0; k < n; ++k) {
            sumX += x[k];
            sumY += y[k];
        }
        const long double mx = sumX / n, my = sumY / n;
        long double sxx = 0, syy = 0, sxy = 0;
        for (Integer k = 0; k < n; ++k) {
            const long double dx = x[k] - mx, dy = y[k] - my;
            sxx += dx * dx;
            syy += dy * dy;
            sxy += dx * dy;
        }
        f = static_cast<Double>(sxy / std::sqrt(sxx * syy));
        benchmark::DoNotOptimize(f);
        double t2 = ThreadSeconds();
        engine += t1 - t0;
        floor += t2 - t1;
    }
    if (n != 1000000 || std::fabs(r - f) > 1e-9)
        state.SkipWithError("the correlation differs from the floor's");
    state.counters["cells"] = n;
    state.counters["corr_ms"] = engine * 1e3 / double(state.iterations());
    state.counters["floor_ms"] = floor * 1e3 / double(state.iterations());
    state.counters["corr/floor"] = engine / floor;
}
BENCHMARK(BM_Corr)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
