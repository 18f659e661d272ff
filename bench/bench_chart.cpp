// The chart that follows a pivot grid, over a view of 1,000 row members x 20 column members
// (every aggregate already computed), against reading the same 20,000 values from the view.
//
// Floor (floor_ms, measured in the same iterations): RowColNodes2SumIndex and GetAggregate over
// the same pairs of root nodes the chart reads.
// BM_ChartSync: SyncFromCube, which reads the values, sorts, filters, colours and makes the 20
// series (sync/floor, target at most 1.5).
// BM_ChartRebuild: the rebuilds that the Filtered, ColorSchema and ShowZero setters start, one
// setter per iteration in turn (rebuild/floor, target at most 1); aggregate_calls counts the
// view's GetAggregate calls during them (target 0).
// BM_ChartDraw: one draw of the 20 bar series into a 1920 x 1080 image (draw_ms) against filling
// 20,000 rectangles of the same canvas (rects_ms); draw/rects target at most 3.
// bytes_per_item: the heap the chart's tables take, per chart item, with the category labels.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "Offscreen.h"
#include "bridges/kvChart.h"
#include "grid/kvGrid.h"
#include "platform/data/SQLiteDB.h"
#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/QtGraphics.h"

using namespace kv;

namespace {

constexpr Integer kRows = 1000, kCols = 20, kFactsPerCell = 3;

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
    std::unique_ptr<TForm> Form;
    TQuarlexGrid* Grid = nullptr;
    TQuarlexChart* Chart = nullptr;
    TGridInfo* View = nullptr;

    TSetup() {
        EnsureApplication();
        Path = IncludeTrailingPathDelimiter(GetTempDir()) + "kv_bench_chart_" + IntToStr(getpid()) + ".db";
        {
            TSQLiteConnection writer(nullptr);
            writer.SetReadOnly(false);
            writer.SetDatabaseName(Path);
            writer.Execute("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF");
            writer.Execute("CREATE TABLE f (product TEXT, year TEXT, amount REAL)");
            writer.Execute("WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                           IntToStr(kRows * kCols * kFactsPerCell - 1) +
                           ") INSERT INTO f SELECT 'Product ' || (x % " + IntToStr(kRows) +
                           "), 'Year ' || (2000 + x / " + IntToStr(kRows) + " % " + IntToStr(kCols) +
                           "), (x * 2654435761 % 100000) / 100.0 FROM n");
        }
        Connection = std::make_unique<TSQLiteConnection>(nullptr);
        Connection->SetDatabaseName(Path);
        Query = std::make_unique<TSQLiteQuery>(nullptr);
        Query->SetConnection(Connection.get());
        Query->SQL().SetText("select * from f");
        Cube = std::make_unique<TCustomQuarlex>(nullptr);
        Cube->Options()->SetShowProgressBar(false);
        AddItem(*Cube, "product", TFieldType::ftString, TDimSumType::dsDimension)
            ->SetDimGroup(TDimGroup::dgRow);
        AddItem(*Cube, "year", TFieldType::ftString, TDimSumType::dsDimension)->SetDimGroup(TDimGroup::dgCol);
        AddItem(*Cube, "amount", TFieldType::ftFloat, TDimSumType::dsSummary);
        Cube->SetDataSet(Query.get());
        Form = std::make_unique<TForm>(nullptr);
        Form->SetBounds(0, 0, 1920, 1080);
        Grid = new TQuarlexGrid(Form.get());
        Grid->SetParent(Form.get());
        Grid->SetBounds(0, 0, 600, 1080);
        Grid->SetQuarlex(Cube.get());
        Cube->SetActive(true);
        Application()->ProcessMessages();
        View = Grid->GridInfo();
        Chart = new TQuarlexChart(Form.get());
        Chart->SetBounds(600, 0, 1320, 1080);
        Chart->SetTrelmGrid(Grid);
        Application()->ProcessMessages();
        if (Chart->SeriesEntryCount() != kCols || Chart->CategoryCount() != kRows)
            std::fprintf(stderr, "unexpected chart: %d series x %d categories\n", Chart->SeriesEntryCount(),
                         Chart->CategoryCount());
    }
    ~TSetup() {
        Form.reset();
        Cube.reset();
        Query.reset();
        Connection.reset();
        DeleteFile(Path);
    }

    // What the chart reads, read plainly from the view.
    double Floor() {
        TLabelNodes* rows = View->RowLabelNodes();
        TLabelNodes* cols = View->ColLabelNodes();
        TSummaryInfo* summary = View->SummarySettings()->Items(0);
        double sum = 0;
        for (Integer c = 0; c < cols->Count(); ++c) {
            TLabelNode* col = cols->Items(c);
            if (col->MemberIndex == -1) continue;
            for (Integer r = 0; r < rows->Count(); ++r) {
                TLabelNode* row = rows->Items(r);
                if (row->MemberIndex == -1) continue;
                Double value = 0;
                if (summary->GetAggregate(View->RowColNodes2SumIndex(row, col), TFunction::stSum, value))
                    sum += value;
            }
        }
        return sum;
    }
};

TSetup& Setup() {
    static TSetup* setup = new TSetup;
    return *setup;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

void Load(benchmark::State& state) {
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) state.counters["load"] = load[0];
}

void BM_ChartSync(benchmark::State& state) {
    TSetup& s = Setup();
    double sync = 0, floor = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(s.Chart->SyncFromCube());
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(s.Floor());
        auto t2 = Clock::now();
        sync += Seconds(t0, t1);
        floor += Seconds(t1, t2);
    }
    const double n = double(state.iterations());
    state.counters["sync_ms"] = sync / n * 1e3;
    state.counters["floor_ms"] = floor / n * 1e3;
    state.counters["sync/floor"] = sync / floor;

    // The tables' heap per item: the series are freed first, then the tables.
    s.Chart->ClearSeries();
    const size_t with = mallinfo2().uordblks;
    const double items = double(s.Chart->SeriesEntryCount()) * s.Chart->CategoryCount();
    s.Chart->ClearData();
    const size_t without = mallinfo2().uordblks;
    state.counters["bytes_per_item"] = double(with - without) / items;
    state.counters["items"] = items;
    s.Chart->SyncFromCube();
    Load(state);
}

void BM_ChartRebuild(benchmark::State& state) {
    TSetup& s = Setup();
    s.Chart->SyncFromCube();
    s.Chart->Filter()->SetMinValue(100);
    s.Chart->Filter()->SetMaxValue(600);
    const Int64 calls = s.View->GetAggregateCalls();
    double rebuild = 0, floor = 0;
    Int64 floorCalls = 0;
    Integer step = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        switch (step++ % 3) {
        case 0:
            s.Chart->SetFiltered(!s.Chart->Filtered());
            break;
        case 1:
            s.Chart->SetColorSchema(s.Chart->ColorSchema() == TkvcColorSchema::kvcHighestIsHot
                                        ? TkvcColorSchema::kvcHighestIsCold
                                        : TkvcColorSchema::kvcHighestIsHot);
            break;
        default:
            s.Chart->SetShowZero(!s.Chart->ShowZero());
            break;
        }
        auto t1 = Clock::now();
        rebuild += Seconds(t0, t1);
        state.PauseTiming();
        const Int64 before = s.View->GetAggregateCalls();
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(s.Floor());
        auto t3 = Clock::now();
        floor += Seconds(t2, t3);
        // The floor's own reads are not the chart's.
        floorCalls += s.View->GetAggregateCalls() - before;
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["rebuild_ms"] = rebuild / n * 1e3;
    state.counters["floor_ms"] = floor / n * 1e3;
    state.counters["rebuild/floor"] = rebuild / floor;
    state.counters["aggregate_calls"] = double(s.View->GetAggregateCalls() - calls - floorCalls);
    s.Chart->SetFiltered(false);
    s.Chart->SetShowZero(false);
    s.Chart->SetColorSchema(TkvcColorSchema::kvcHighestIsHot);
    Load(state);
}

void BM_ChartDraw(benchmark::State& state) {
    TSetup& s = Setup();
    s.Chart->SetMarksVisible(state.range(0) != 0);
    TBitmap bitmap;
    bitmap.SetSize(1920, 1080);
    TCanvas& canvas = *bitmap.Canvas();
    const TRect rect(0, 0, 1920, 1080);
    double draw = 0, rects = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        s.Chart->Draw(canvas, rect);
        auto t1 = Clock::now();
        // The floor: as many filled rectangles as the chart has bars, in as many colours.
        for (Integer i = 0; i < kRows * kCols; ++i) {
            canvas.Brush()->SetColor(static_cast<TColor>(0x10101 * (i % 200)));
            const Integer x = (i / kCols) * 1900 / kRows, h = 50 + i % 1000;
            canvas.FillRect(TRect(x, 1080 - h, x + 1, 1080));
        }
        auto t2 = Clock::now();
        draw += Seconds(t0, t1);
        rects += Seconds(t1, t2);
    }
    if (const char* folder = std::getenv("KV_BENCH_PNG")) {
        // The picture measured, for a look: the chart alone, without the floor's rectangles.
        s.Chart->Draw(canvas, rect);
        bitmap.Image().save(QString("%1/bench_chart_%2.png").arg(folder).arg(state.range(0)));
    }
    const double n = double(state.iterations());
    state.counters["draw_ms"] = draw / n * 1e3;
    state.counters["rects_ms"] = rects / n * 1e3;
    state.counters["draw/rects"] = draw / rects;
    s.Chart->SetMarksVisible(true);
    Load(state);
}

} // namespace

BENCHMARK(BM_ChartSync)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ChartRebuild)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ChartDraw)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);
