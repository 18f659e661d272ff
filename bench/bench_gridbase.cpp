// The grid base on a huge grid against a small one: repainting, scrolling and hit testing must
// cost what the shown cells cost, whatever the number of cells. Grid A has 1,000 columns and
// 1,000,000 rows, grid B 12 x 40; both have 2 fixed rows and columns, every 7th row 35 pixels
// high, columns 100 pixels wide (so both show the same ten columns), and a 1024 x 768 window on
// the offscreen platform.

#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>

#include "Offscreen.h"
#include "grid/kvInternalGrid.h"
#include "platform/ui/qt/QtBackend.h"

using namespace kv;

namespace {

// Paints every shown cell: a fill and a short text.
class TBenchGrid : public TCustomInternalGrid {
public:
    using TCustomInternalGrid::TCustomInternalGrid;

protected:
    void Paint() override {
        TCanvas& c = *Canvas();
        TGridDrawInfo info;
        CalcDrawInfo(info);
        auto cells = [](const TGridAxisDrawInfo& a, auto&& visit) {
            Integer pos = 0;
            for (Integer i = 0; i < a.FixedCellCount; ++i) {
                visit(i, pos, a.GetExtent(i));
                pos += a.GetExtent(i) + a.EffectiveLineWidth;
            }
            for (Integer i = a.FirstGridCell; i < a.GridCellCount && pos < a.GridExtent; ++i) {
                visit(i, pos, a.GetExtent(i));
                pos += a.GetExtent(i) + a.EffectiveLineWidth;
            }
        };
        cells(info.Vert, [&](Integer row, Integer y, Integer h) {
            cells(info.Horz, [&](Integer col, Integer x, Integer w) {
                c.Brush()->SetColor(col < FixedCols() || row < FixedRows() ? clBtnFace : clWhite);
                c.TextRect(TRect(x, y, x + w, y + h), x + 2, y + 2, "12.5");
            });
        });
    }
};

struct TBench {
    std::unique_ptr<TForm> Form;
    TBenchGrid* Grid = nullptr;
};

TBench& Grid(bool huge) {
    static TBench benches[2];
    TBench& b = benches[huge ? 1 : 0];
    if (b.Grid) return b;
    EnsureApplication();
    b.Form = std::make_unique<TForm>(nullptr);
    b.Form->SetBounds(0, 0, 1100, 850);
    b.Grid = new TBenchGrid(b.Form.get());
    TBenchGrid& g = *b.Grid;
    g.SetBounds(0, 0, 1024, 768);
    g.SetDefaultColWidth(100);
    g.SetDefaultRowHeight(20);
    g.ChangeSize(huge ? 1000 : 12, huge ? 1000000 : 40);
    g.SetFixedCols(2);
    g.SetFixedRows(2);
    for (Integer r = 0; r < g.RowCount(); r += 7)
        g.SetRowHeights(r, 35);
    g.SetParent(b.Form.get());
    b.Form->Show();
    QApplication::processEvents();
    return b;
}

Integer MaxTopRow(TBenchGrid& g) {
    TGridDrawInfo info;
    g.CalcDrawInfo(info);
    return g.CalcMaxTopLeft({g.ColCount() - 1, g.RowCount() - 1}, info).Y;
}

// range(0): 0 grid B, 1 grid A; range(1): 0 top, 1 middle, 2 bottom.
void BM_Repaint(benchmark::State& state) {
    TBenchGrid& g = *Grid(state.range(0) == 1).Grid;
    const Integer maxTop = MaxTopRow(g);
    const Integer top = state.range(1) == 0 ? 2 : state.range(1) == 1 ? (2 + maxTop) / 2 : maxTop;
    g.SetTopRow(top);
    for (auto _ : state)
        g.Repaint();
    g.SetTopRow(2);
}
BENCHMARK(BM_Repaint)->ArgsProduct({{0, 1}, {0, 1, 2}})->ArgNames({"A", "at"})->Unit(benchmark::kMicrosecond);

// One step there and one back, each followed by a full repaint: range(1): 0 line, 1 page, 2 thumb
// to the middle. Grid B is barely taller than its window, so its page and thumb steps move a few
// rows only; repainting in full after every step makes both grids paint the same cells, and what
// is left to differ is the step itself.
void BM_ScrollStep(benchmark::State& state) {
    TBenchGrid& g = *Grid(state.range(0) == 1).Grid;
    g.SetTopRow(2);
    const int there[] = {SB_LINEDOWN, SB_PAGEDOWN, SB_THUMBPOSITION};
    const int back[] = {SB_LINEUP, SB_PAGEUP, SB_TOP};
    const int kind = static_cast<int>(state.range(1));
    for (auto _ : state) {
        g.Perform(WM_VSCROLL, MakeScrollWParam(there[kind], 64), kind == 2 ? 64 : 0);
        g.Repaint();
        g.Perform(WM_VSCROLL, MakeScrollWParam(back[kind], 0));
        g.Repaint();
    }
    if (g.TopRow() != 2) state.SkipWithError("the steps did not come back");
}
BENCHMARK(BM_ScrollStep)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->ArgNames({"A", "step"})
    ->Unit(benchmark::kMicrosecond);

void BM_MouseCoord10k(benchmark::State& state) {
    TBenchGrid& g = *Grid(state.range(0) == 1).Grid;
    g.SetTopRow(2);
    for (auto _ : state) {
        Cardinal seed = 7;
        Integer sum = 0;
        for (int i = 0; i < 10000; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const TGridCoord c = g.MouseCoord(static_cast<Integer>((seed >> 8) % 1000),
                                              static_cast<Integer>((seed >> 20) % 740));
            sum += c.X + c.Y;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_MouseCoord10k)->ArgsProduct({{0, 1}})->ArgNames({"A"})->Unit(benchmark::kMicrosecond);

} // namespace
