// The cell grid over views of 10,000, 100,000 and 1,000,000 row leaves (two expanded row
// dimensions of 100 x 100, 1,000 x 100 and 1,000 x 1,000 members) and 50 data columns (one
// summary under a column dimension of 49 members and the total), in a 1024 x 768 window on the
// offscreen platform. A paint and a hit test must cost what the shown cells cost, whatever the
// number of rows:
//   BM_Paint: a full repaint scrolled to the middle of the rows;
//   BM_PaintFloor: the floor of the same paint, filling the same shown cells and writing their
//     preformatted texts on the same canvas;
//   BM_HitTest10k: 10,000 pointer positions classified and, on labels, their node and button
//     found;
//   BM_GridMemory: the bytes the grid holds per row leaf beyond the view (counter);
//   BM_WrapLayout: NewGridLayout with word wrap (row heights of every wrapped leaf label).
// Targets: paint at 1,000,000 <= 1.2 x paint at 10,000 and <= 3 x the floor; hit tests at
// 1,000,000 <= 1.5 x those at 10,000; at most 16 bytes per row leaf.

#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>

#include "Offscreen.h"
#include "ProcStatus.h"
#include "grid/kvInternalGrid.h"
#include "platform/data/SQLiteDB.h"
#include "platform/ui/qt/QtBackend.h"

using namespace kv;

namespace {

struct TShape {
    Integer Outer, Inner;
};
const TShape kShapes[] = {{100, 100}, {1000, 100}, {1000, 1000}};
constexpr Integer kColumns = 49;

class THost : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
};

// The floor: the same shown cells filled and given their texts, nothing else.
class TFloor : public TCustomInternalGrid {
public:
    using TCustomInternalGrid::TCustomInternalGrid;
    std::vector<String> Texts;

protected:
    void Paint() override {
        if (Texts.empty()) return;
        TCanvas& c = *Canvas();
        TGridDrawInfo info;
        CalcDrawInfo(info);
        size_t k = 0;
        Integer y = 0;
        for (Integer row = 0; row < RowCount() && y < info.Vert.GridExtent;
             row = row + 1 == FixedRows() ? std::max(row + 1, TopRow()) : row + 1) {
            Integer x = 0;
            for (Integer col = 0; col < ColCount() && x < info.Horz.GridExtent;
                 col = col + 1 == FixedCols() ? std::max(col + 1, LeftCol()) : col + 1) {
                const Integer w = info.Horz.GetExtent(col), h = info.Vert.GetExtent(row);
                c.Brush()->SetColor(row < FixedRows() || col < FixedCols() ? clBtnFace : clWhite);
                c.FillRect(TRect(x, y, x + w, y + h));
                c.TextOut(x + 2, y + 2, Texts[k++ % Texts.size()]);
                x += w + 1;
            }
            y += info.Vert.GetExtent(row) + 1;
        }
    }
};

struct TBenchView {
    String Path;
    TSQLiteConnection Connection{nullptr};
    TSQLiteQuery Fact{nullptr};
    std::unique_ptr<TCustomQuarlex> Cube;
    std::unique_ptr<TForm> Form;
    THost* Host = nullptr;
    TGridInfo* View = nullptr;
    TInternalGrid* Grid = nullptr;
    TFloor* Floor = nullptr;
    long long ViewKiB = 0;
    long long GridKiB = 0;

    explicit TBenchView(const TShape& s) {
        EnsureApplication();
        Path = IncludeTrailingPathDelimiter(GetTempDir()) + "kv_bench_cellgrid_" + IntToStr(getpid()) + ".db";
        {
            TSQLiteConnection writer(nullptr);
            writer.SetReadOnly(false);
            writer.SetDatabaseName(Path);
            writer.Execute("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF");
            writer.Execute("DROP TABLE IF EXISTS fact");
            writer.Execute("CREATE TABLE fact (a INTEGER, b INTEGER, c INTEGER, v REAL)");
            // Every (a, b) once, its column member spread over the 49.
            writer.Execute("WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                           IntToStr(s.Outer * s.Inner - 1) + ") INSERT INTO fact SELECT x / " +
                           IntToStr(s.Inner) + ", x % " + IntToStr(s.Inner) + ", (x * 3) % " +
                           IntToStr(kColumns) + ", (x % 1000) / 10.0 FROM n");
        }
        Connection.SetDatabaseName(Path);
        Fact.SetConnection(&Connection);
        Fact.SQL().SetText("select * from fact");
        Fact.SetUniDirectional(true);
        Cube = std::make_unique<TCustomQuarlex>(nullptr);
        Cube->Options()->SetShowProgressBar(false);
        for (const char* f : {"a", "b", "c"}) {
            TDimSum* item = Cube->DimensionMap()->Add();
            item->SetBaseFieldName(f);
            item->SetBaseFieldType(TFieldType::ftInteger);
            item->SetDisplayName(f);
            item->SetDimSumType(TDimSumType::dsDimension);
            item->SetDimGroup(f[0] == 'c' ? TDimGroup::dgCol : TDimGroup::dgRow);
        }
        TDimSum* sum = Cube->DimensionMap()->Add();
        sum->SetBaseFieldName("v");
        sum->SetBaseFieldType(TFieldType::ftFloat);
        sum->SetDisplayName("v");
        sum->SetDimSumType(TDimSumType::dsSummary);
        Cube->SetDataSet(&Fact);

        Form = std::make_unique<TForm>(nullptr);
        Form->SetBounds(0, 0, 1100, 850);
        Host = new THost(Form.get());
        Host->SetParent(Form.get());
        Host->SetBounds(0, 0, 1100, 850);
        View = new TGridInfo(Host);
        View->SetLowestSubLevelNode(TSubLevelNodeType::ltSummary);
        View->SetCube(Cube.get());
        Cube->AddLinkedControl(View);
        Cube->SetActive(true);
        Application()->ProcessMessages();
        View->ExpandAllNodes(View->DimState(View->RowDimIDs()->GetItem(0)));
        Application()->ProcessMessages();
        // The window and its backing store exist before the grid is measured.
        Form->Show();
        QApplication::processEvents();
        ViewKiB = StatusKiB("VmRSS:");
        Grid = new TInternalGrid(Host, View);
        Grid->SetParent(Host);
        Grid->SetBounds(0, 0, 1024, 768);
        View->AddLinkedControl(Grid);
        Application()->ProcessMessages();
        Form->Show();
        QApplication::processEvents();
        Grid->SetTopRow(Grid->FixedRows() + View->GetVisibleDataRows() / 2);
        Grid->Repaint();
        GridKiB = StatusKiB("VmRSS:");

        Floor = new TFloor(Host);
        Floor->SetParent(Host);
        Floor->SetBounds(0, 0, 1024, 768);
        Floor->SetDefaultColWidth(Grid->DefaultColWidth());
        Floor->SetDefaultRowHeight(Grid->DefaultRowHeight());
        Floor->ChangeSize(Grid->ColCount(), Grid->RowCount());
        Floor->SetFixedCols(Grid->FixedCols());
        Floor->SetFixedRows(Grid->FixedRows());
        Floor->SetTopRow(Grid->TopRow());
        for (Integer i = 0; i < 1000; ++i)
            Floor->Texts.push_back(FormatFloat("0.00", i * 1.25));
        QApplication::processEvents();
    }
    ~TBenchView() {
        Form.reset();
        Cube->SetActive(false);
        Cube.reset();
        DeleteFile(Path);
    }
};

TBenchView& ViewOf(Integer size) {
    // The application outlives every view (statics go in reverse order of construction).
    EnsureApplication();
    static std::unique_ptr<TBenchView> current;
    static Integer currentSize = -1;
    if (currentSize != size) {
        current.reset();
        current = std::make_unique<TBenchView>(kShapes[size]);
        currentSize = size;
    }
    return *current;
}

void Label(benchmark::State& state, TBenchView& v) {
    state.counters["leaves"] = v.View->GetVisibleDataRows();
    state.counters["cols"] = v.View->GetVisibleDataCols();
}

// Only one of the two controls is shown at a time: a covered window is never painted.
void Show(TBenchView& v, bool grid) {
    v.Floor->SetVisible(!grid);
    v.Grid->SetVisible(grid);
    QApplication::processEvents();
}

void BM_Paint(benchmark::State& state) {
    TBenchView& v = ViewOf(static_cast<Integer>(state.range(0)));
    Show(v, true);
    for (auto _ : state)
        v.Grid->Repaint();
    Label(state, v);
}

void BM_LayoutShown(benchmark::State& state) {
    TBenchView& v = ViewOf(static_cast<Integer>(state.range(0)));
    for (auto _ : state)
        v.Grid->LayoutShownNodes();
    Label(state, v);
}

void BM_PaintFloor(benchmark::State& state) {
    TBenchView& v = ViewOf(static_cast<Integer>(state.range(0)));
    Show(v, false);
    for (auto _ : state)
        v.Floor->Repaint();
    Label(state, v);
}

void BM_HitTest10k(benchmark::State& state) {
    TBenchView& v = ViewOf(static_cast<Integer>(state.range(0)));
    Show(v, true);
    TInternalGrid& g = *v.Grid;
    for (auto _ : state) {
        Cardinal seed = 7;
        Integer found = 0;
        for (int i = 0; i < 10000; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const Integer x = static_cast<Integer>((seed >> 8) % 1024),
                          y = static_cast<Integer>((seed >> 20) % 768);
            const TInternalGridCellType kind = g.WhichCoord(g.MouseToDataCoord(x, y));
            if (kind == ctRowLabel || kind == ctColLabel) {
                TGridButton* button = nullptr;
                found += g.FindLabelNodeAt(x, y, kind == ctRowLabel ? TDimGroup::dgRow : TDimGroup::dgCol,
                                           button) != nullptr;
            } else if (kind == ctColSumLabel) {
                found += g.FindSubLevelNodeAt(x, y) != nullptr;
            }
        }
        benchmark::DoNotOptimize(found);
    }
    Label(state, v);
}

void BM_GridMemory(benchmark::State& state) {
    TBenchView& v = ViewOf(static_cast<Integer>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(v.GridKiB);
    Label(state, v);
    state.counters["bytes_per_leaf"] =
        static_cast<double>(v.GridKiB - v.ViewKiB) * 1024.0 / v.View->GetVisibleDataRows();
}

void BM_WrapLayout(benchmark::State& state) {
    TBenchView& v = ViewOf(static_cast<Integer>(state.range(0)));
    v.View->SetWordWrap(true);
    for (auto _ : state)
        v.Grid->NewGridLayout();
    v.View->SetWordWrap(false);
    v.Grid->NewGridLayout();
    Label(state, v);
}

// Each view is built once: everything of one size runs before the next size is built.
BENCHMARK(BM_Paint)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutShown)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintFloor)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HitTest10k)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridMemory)->Arg(0)->Iterations(1);
BENCHMARK(BM_Paint)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintFloor)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HitTest10k)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridMemory)->Arg(1)->Iterations(1);
BENCHMARK(BM_WrapLayout)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Paint)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutShown)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintFloor)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HitTest10k)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridMemory)->Arg(2)->Iterations(1);

} // namespace
