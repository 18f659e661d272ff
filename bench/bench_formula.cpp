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
//
// SubFunctionsAlongRow: the rank and the running sum along the row of 200 rows × 5,000 sibling
// columns (1,000,000 facts, one per cell), both blocks computed from the value block in every
// iteration, against a floor measured in the same iteration: one std::sort of each row's values
// (copied from a dense array) and one prefix pass over the dense row. Counters: sub_ms, floor_ms
// and sub/floor. The cell-by-cell procedure would compare every cell with its 5,000 siblings,
// about 5·10⁹ comparisons.
//
// FormulaCells: ("A"+"B")*"C"/IF("D">0,"D",1)-"E" at each of the 1,000 × 100 member cells of a
// 1,000,000-fact cube (10 facts per cell), against a floor of five aggregate reads per cell and
// the same expression written by hand. Counters: formula_ms, floor_ms and formula/floor; the
// totals of both must agree.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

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

// A cube of one row and one column dimension over a generated table f (row, col, then the summary
// fields), with its view laid out; the table is made by the SQL given.
struct TGridCube {
    String Path = IncludeTrailingPathDelimiter(GetTempDir()) + "kv_bench_grid_" + IntToStr(getpid()) + "_" +
                  IntToStr(Counter()++) + ".db";
    TSQLiteConnection Connection{nullptr};
    TSQLiteQuery Fact{nullptr};
    TQuarlex Cube{nullptr};
    TWinControl Grid{nullptr};
    TGridInfo* View = new TGridInfo(&Grid);

    static int& Counter() {
        static int counter = 0;
        return counter;
    }
    TGridCube(const String& create, const std::vector<String>& summaries) {
        {
            TSQLiteConnection writer(nullptr);
            writer.SetReadOnly(false);
            writer.SetDatabaseName(Path);
            writer.Execute("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF");
            writer.Execute(create);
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
        add("row", TFieldType::ftInteger, TDimSumType::dsDimension, TDimGroup::dgRow);
        add("col", TFieldType::ftInteger, TDimSumType::dsDimension, TDimGroup::dgCol);
        for (const String& s : summaries)
            add(s, TFieldType::ftFloat, TDimSumType::dsSummary, TDimGroup::dgNone);
        Cube.SetDataSet(&Fact);
        View->SetCube(&Cube);
        Cube.AddLinkedControl(View);
        Cube.SetActive(true);
        Application()->ProcessMessages();
    }
    ~TGridCube() { DeleteFile(Path); }
};

void BM_SubFunctionsAlongRow(benchmark::State& state) {
    constexpr int Rows = 200, Cols = 5000;
    static TGridCube cells(
        "CREATE TABLE f (row INTEGER, col INTEGER, v REAL); "
        "INSERT INTO f WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k < 999999) "
        "SELECT k / 5000, k % 5000, (k * 2654435761 % 1000003) / 100.0 FROM n",
        {"v"});
    TGridInfo& view = *cells.View;
    TSummaryInfo* info = view.SummarySettings()->Items(0);
    const TFuncData* values =
        view.GridSummaryArray()->GetFuncData(0, TFunction::stSum, TSubFunction::sstValue);
    TLabelNodes* rows = view.RowLabelNodes();
    TLabelNodes* cols = view.ColLabelNodes();
    if (values == nullptr || rows == nullptr || cols == nullptr || rows->Count() != Rows + 1 ||
        cols->Count() != Cols + 1) {
        state.SkipWithError("the layout is not 200 x 5,000 members with their totals");
        return;
    }
    TFuncData rank(values->ColCount(), values->RowCount());
    TFuncData running(values->ColCount(), values->RowCount());
    // The floor's dense rows: the member cells of each member row, in display order.
    std::vector<Double> dense;
    std::vector<const TLabelNode*> memberRows;
    for (Integer i = 0; i < rows->Count(); ++i)
        if (!rows->Items(i)->IsTotal()) memberRows.push_back(rows->Items(i));
    for (const TLabelNode* r : memberRows)
        for (Integer j = 0; j < cols->Count(); ++j)
            if (!cols->Items(j)->IsTotal())
                dense.push_back(values->GetItem(cols->Items(j)->NodeID, r->NodeID)->Value);
    std::vector<Double> scratch(Cols), prefix(Cols);
    double engine = 0, floor = 0;
    for (auto _ : state) {
        double t0 = ThreadSeconds();
        view.CalcSubFunction(TSubFunction::sstRankByRow, values, &rank, TFunction::stSum, info);
        view.CalcSubFunction(TSubFunction::sstCumulativeSumByRow, values, &running, TFunction::stSum, info);
        double t1 = ThreadSeconds();
        for (int r = 0; r < Rows; ++r) {
            const Double* row = dense.data() + std::size_t(r) * Cols;
            std::copy(row, row + Cols, scratch.begin());
            std::sort(scratch.begin(), scratch.end());
            Double sum = 0;
            for (int c = 0; c < Cols; ++c)
                prefix[c] = sum += row[c];
            benchmark::DoNotOptimize(scratch.data());
            benchmark::DoNotOptimize(prefix.data());
        }
        double t2 = ThreadSeconds();
        engine += t1 - t0;
        floor += t2 - t1;
    }
    // The last row: its largest value ranks 1 and its running sum ends where the floor's does.
    const TLabelNode* lastRow = memberRows.back();
    const TLabelNode* lastCol = nullptr;
    Double largest = -1e300;
    const TLabelNode* largestCol = nullptr;
    for (Integer j = 0; j < cols->Count(); ++j)
        if (const TLabelNode* c = cols->Items(j); !c->IsTotal()) {
            lastCol = c;
            const Double v = values->GetItem(c->NodeID, lastRow->NodeID)->Value;
            if (v > largest) largest = v, largestCol = c;
        }
    if (rank.GetItem(largestCol->NodeID, lastRow->NodeID)->Value != 1 ||
        running.GetItem(lastCol->NodeID, lastRow->NodeID)->Value != prefix[Cols - 1])
        state.SkipWithError("the sub-functions differ from the floor's");
    state.counters["sub_ms"] = engine * 1e3 / double(state.iterations());
    state.counters["floor_ms"] = floor * 1e3 / double(state.iterations());
    state.counters["sub/floor"] = engine / floor;
}
BENCHMARK(BM_SubFunctionsAlongRow)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_FormulaCells(benchmark::State& state) {
    // Cell (r, c) gets the facts k with k % 100000 = r * 100 + c; D is negative in some cells.
    static TGridCube cells(
        "CREATE TABLE f (row INTEGER, col INTEGER, A REAL, B REAL, C REAL, D REAL, E REAL); "
        "INSERT INTO f WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k < 999999) "
        "SELECT (k % 100000) / 100, k % 100, (k * 7 % 1000) / 10.0, (k * 13 % 1000) / 10.0, (k * 17 % 100) / "
        "10.0, "
        "(k * 2654435761 % 1000) / 10.0 - 30, (k * 31 % 1000) / 10.0 FROM n",
        {"A", "B", "C", "D", "E"});
    TGridInfo& view = *cells.View;
    TSummaryInfo* formula = view.SummarySettings()->FindDisplayName("F");
    if (formula == nullptr)
        formula = view.SummarySettings()->AddSummary("F", "(\"A\"+\"B\")*\"C\"/IF(\"D\">0,\"D\",1)-\"E\"");
    TSummaryState* s[5];
    for (int i = 0; i < 5; ++i)
        s[i] = view.SummaryStates()->Items(i);
    // The member cells' sum indexes, made once: both sides read the same cells.
    std::vector<std::unique_ptr<TIntegerArray>> cellIndexes;
    for (Integer i = 0; i < view.RowLabelNodes()->Count(); ++i) {
        TLabelNode* r = view.RowLabelNodes()->Items(i);
        if (r->IsTotal()) continue;
        for (Integer j = 0; j < view.ColLabelNodes()->Count(); ++j) {
            TLabelNode* c = view.ColLabelNodes()->Items(j);
            if (c->IsTotal()) continue;
            const TIntegerArray* index = view.RowColNodes2SumIndex(r, c);
            auto copy = std::make_unique<TIntegerArray>();
            for (Integer k = 0; k < index->Count(); ++k)
                copy->Add(index->GetItem(k));
            cellIndexes.push_back(std::move(copy));
        }
    }
    if (cellIndexes.size() != 100000) {
        state.SkipWithError("the layout is not 1,000 x 100 member cells");
        return;
    }
    double engine = 0, floor = 0;
    long double formulaTotal = 0, floorTotal = 0;
    for (auto _ : state) {
        formulaTotal = floorTotal = 0;
        double t0 = ThreadSeconds();
        for (const auto& index : cellIndexes) {
            Double v;
            if (formula->GetAggregate(index.get(), TFunction::stSum, v)) formulaTotal += v;
        }
        double t1 = ThreadSeconds();
        for (const auto& index : cellIndexes) {
            Double a[5];
            for (int i = 0; i < 5; ++i)
                if (!view.GetAggregate(s[i], index.get(), TFunction::stSum, a[i])) a[i] = 0;
            const Double divisor = a[3] > 0 ? a[3] : 1;
            if (divisor == 0) continue;
            const Double v = (a[0] + a[1]) * a[2] / divisor - a[4];
            if (std::isfinite(v)) floorTotal += v;
        }
        double t2 = ThreadSeconds();
        engine += t1 - t0;
        floor += t2 - t1;
    }
    if (std::fabs(double(formulaTotal - floorTotal)) > 1e-9 * std::fabs(double(floorTotal)))
        state.SkipWithError("the formula differs from the floor's");
    state.counters["formula_ms"] = engine * 1e3 / double(state.iterations());
    state.counters["floor_ms"] = floor * 1e3 / double(state.iterations());
    state.counters["formula/floor"] = engine / floor;
}
BENCHMARK(BM_FormulaCells)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
