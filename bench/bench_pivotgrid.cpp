// The pivot grid against the engine alone, on the offscreen platform: a cube of 1,000,000
// generated facts, product (1,000 members) in the rows and year (8) in the columns, one summary
// with Sum and Count shown, totals on.
//
// (a) Activation with the grid's first full paint against activation with the view's recompute
//     and no grid.
// (b) A re-pivot by a real drag of the year button onto the rows panel and back, each with the
//     view's notification handled, the buttons rebuilt and one synchronous repaint, against the
//     same two moves of a view without a grid.
//
// The counters report the grid's ratios to the engine's and the heap the grid holds beyond the
// view, per shown leaf cell. A last benchmark paints the cells the grid shows with QPainter
// alone, the floor under (b)'s repaint. KV_BENCH_ROWS sets another row count.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "Offscreen.h"
#include "grid/kvGrid.h"
#include "platform/data/SQLiteDB.h"
#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/QtBackend.h"
#include "platform/ui/qt/QtCanvas.h"

using namespace kv;

namespace {

Integer Rows() {
    const char* env = std::getenv("KV_BENCH_ROWS");
    return env != nullptr ? static_cast<Integer>(std::atol(env)) : 1000000;
}

const String& Database() {
    static const String path = [] {
        const String p =
            IncludeTrailingPathDelimiter(GetTempDir()) + "kv_bench_pivotgrid_" + IntToStr(getpid()) + ".db";
        TSQLiteConnection writer(nullptr);
        writer.SetReadOnly(false);
        writer.SetDatabaseName(p);
        writer.Execute("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF");
        writer.Execute("CREATE TABLE fact (product TEXT, year INTEGER, amount REAL)");
        writer.Execute("WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                       IntToStr(Rows() - 1) +
                       ") INSERT INTO fact SELECT 'Product ' || (x * 104729 % 1000), 2000 + x * 7 % 8, "
                       "(x * 2654435761 % 100000) / 100.0 FROM n");
        std::atexit([] { DeleteFile(Database()); });
        return p;
    }();
    return path;
}

// The grid's place when there is no grid: the view needs a windowed owner.
class THost : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
};

struct TSetup {
    TSQLiteConnection Connection{nullptr};
    TSQLiteQuery Fact{nullptr};
    TCustomQuarlex Cube{nullptr};
    std::unique_ptr<TForm> Form;
    TCustomQuarlexGrid* Grid = nullptr;
    TGridInfo* View = nullptr;

    explicit TSetup(bool withGrid) {
        EnsureApplication();
        Connection.SetDatabaseName(Database());
        Fact.SetConnection(&Connection);
        Fact.SQL().SetText("select product, year, amount from fact");
        Fact.SetUniDirectional(true);
        Cube.Options()->SetShowProgressBar(false);
        Cube.SetDataSet(&Fact);
        auto add = [&](const char* field, TFieldType type, TDimSumType kind, TDimGroup group) {
            TDimSum* item = Cube.DimensionMap()->Add();
            item->SetBaseFieldName(field);
            item->SetDisplayName(field);
            item->SetBaseFieldType(type);
            item->SetDimSumType(kind);
            if (kind == TDimSumType::dsDimension) item->SetDimGroup(group);
        };
        add("product", TFieldType::ftString, TDimSumType::dsDimension, TDimGroup::dgRow);
        add("year", TFieldType::ftInteger, TDimSumType::dsDimension, TDimGroup::dgCol);
        add("amount", TFieldType::ftFloat, TDimSumType::dsSummary, TDimGroup::dgNone);
        Form = std::make_unique<TForm>(nullptr);
        Form->SetBounds(0, 0, 1100, 800);
        if (withGrid) {
            Grid = new TQuarlexGrid(Form.get());
            Grid->SetParent(Form.get());
            Grid->SetBounds(0, 0, 1080, 760);
            Grid->SetQuarlex(&Cube);
            View = Grid->GridInfo();
        } else {
            auto* host = new THost(Form.get());
            host->SetParent(Form.get());
            View = new TGridInfo(host);
            View->SetCube(&Cube);
            Cube.AddLinkedControl(View);
        }
        Form->Show();
        QApplication::processEvents();
    }
    ~TSetup() {
        Cube.SetActive(false);
        Application()->ProcessMessages();
        Form.reset();
    }
    // Sum and Count shown for the summary.
    void ShowFunctions() {
        if (TSummaryInfo* info = View->SummarySettings()->FindFieldName("amount"))
            info->GetFunctions(TFunction::stCount)->SetVisible(true);
        Application()->ProcessMessages();
    }
    void Activate() {
        Cube.SetActive(true);
        Application()->ProcessMessages();
        if (Grid != nullptr) {
            ShowFunctions();
            WidgetOf(Form.get())->repaint();
        } else {
            ShowFunctions();
        }
    }
};

double gEngineActivation = 0, gGridActivation = 0, gEngineRepivot = 0, gGridRepivot = 0;

size_t HeapInUse() {
    return mallinfo2().uordblks;
}

void BM_ActivationEngineAlone(benchmark::State& state) {
    TSetup setup(false);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        setup.Activate();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        gEngineActivation = gEngineActivation == 0 ? s : std::min(gEngineActivation, s);
        state.PauseTiming();
        setup.Cube.SetActive(false);
        Application()->ProcessMessages();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ActivationEngineAlone)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ActivationWithGridAndFirstPaint(benchmark::State& state) {
    TSetup setup(true);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        setup.Activate();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        gGridActivation = gGridActivation == 0 ? s : std::min(gGridActivation, s);
        state.PauseTiming();
        setup.Cube.SetActive(false);
        Application()->ProcessMessages();
        state.ResumeTiming();
    }
    if (gEngineActivation > 0) state.counters["ratio_to_engine"] = gGridActivation / gEngineActivation;
}
BENCHMARK(BM_ActivationWithGridAndFirstPaint)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_RepivotEngineAlone(benchmark::State& state) {
    TSetup setup(false);
    setup.Activate();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        setup.View->MoveDim(TDimGroup::dgCol, TDimGroup::dgRow, 0, 1);
        Application()->ProcessMessages();
        setup.View->MoveDim(TDimGroup::dgRow, TDimGroup::dgCol, 1, 0);
        Application()->ProcessMessages();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        gEngineRepivot = gEngineRepivot == 0 ? s : std::min(gEngineRepivot, s);
    }
}
BENCHMARK(BM_RepivotEngineAlone)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// A left-button drag with window-system input from a client point of one control to one of
// another.
void Drag(TWinControl* from, QPoint start, TWinControl* to, QPoint end) {
    QWidget* src = WidgetOf(from);
    QWindow* window = src->window()->windowHandle();
    QTest::mousePress(window, Qt::LeftButton, {}, src->mapTo(src->window(), start));
    QTest::mouseMove(window, src->mapTo(src->window(), start + QPoint(8, 4)));
    QWidget* dst = WidgetOf(to);
    QTest::mouseMove(window, dst->mapTo(dst->window(), end - QPoint(2, 0)));
    QTest::mouseMove(window, dst->mapTo(dst->window(), end));
    QTest::mouseRelease(window, Qt::LeftButton, {}, dst->mapTo(dst->window(), end));
}

TDimPivotPanel* FirstButton(TPivotPanel* panel, Integer index) {
    Integer seen = 0;
    TDimPivotPanel* found = nullptr;
    // Buttons stand in list order; the panel's children may not.
    for (int i = 0; i < panel->InnerPanel()->ControlCount(); ++i)
        if (auto* b = dynamic_cast<TDimPivotPanel*>(panel->InnerPanel()->Controls(i))) {
            const Integer at = panel->Style() == psRows ? b->Top() : b->Left();
            const Integer slot =
                panel->Style() == psRows ? panel->Grid()->ButtonHeight() : panel->Grid()->PivotWidth();
            if (at / slot == index) found = b;
            ++seen;
        }
    return found;
}

void BM_RepivotGridByDrag(benchmark::State& state) {
    TSetup setup(true);
    setup.Activate();
    TCustomQuarlexGrid& g = *setup.Grid;
    const size_t heapBefore = HeapInUse();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        TDimPivotPanel* year = FirstButton(g.ColumnsPanel(), 0);
        Drag(year, QPoint(60, 8), g.RowsPanel(), QPoint(20, g.ButtonHeight() + g.ButtonHeight() / 2 + 1));
        Application()->ProcessMessages();
        WidgetOf(setup.Form.get())->repaint();
        year = FirstButton(g.RowsPanel(), 1);
        Drag(year, QPoint(60, 8), g.ColumnsPanel(), QPoint(10, 8));
        Application()->ProcessMessages();
        WidgetOf(setup.Form.get())->repaint();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        gGridRepivot = gGridRepivot == 0 ? s : std::min(gGridRepivot, s);
    }
    if (g.GridInfo()->ColDimIDs()->Count() != 1 || g.GridInfo()->RowDimIDs()->Count() != 1)
        state.SkipWithError("the drags did not move the year there and back");
    if (gEngineRepivot > 0) state.counters["ratio_to_engine"] = gGridRepivot / gEngineRepivot;
    state.counters["heap_growth_bytes"] = static_cast<double>(HeapInUse()) - static_cast<double>(heapBefore);
}
BENCHMARK(BM_RepivotGridByDrag)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The heap the grid holds beyond its view, per shown leaf cell (rows × data columns).
void BM_GridHeapPerLeaf(benchmark::State& state) {
    size_t engine = 0, grid = 0;
    Integer leaves = 0;
    for (auto _ : state) {
        {
            malloc_trim(0);
            const size_t before = HeapInUse();
            TSetup setup(false);
            setup.Activate();
            engine = HeapInUse() - before;
        }
        {
            malloc_trim(0);
            const size_t before = HeapInUse();
            TSetup setup(true);
            setup.Activate();
            grid = HeapInUse() - before;
            leaves = setup.View->GetVisibleDataRows() * setup.View->GetVisibleDataCols();
        }
    }
    state.counters["leaves"] = leaves;
    state.counters["bytes_per_leaf_beyond_view"] =
        leaves > 0 ? (static_cast<double>(grid) - static_cast<double>(engine)) / leaves : 0;
}
BENCHMARK(BM_GridHeapPerLeaf)->Iterations(1)->Unit(benchmark::kMillisecond);

// The floor under the grid's repaint: the cells the grid shows, painted once with QPainter alone
// onto an image of the grid's size: each cell filled, its text (as the grid shows it) measured
// and drawn at its alignment, and its two thin lines. No layout, no glyphs, no edges, no events.
void BM_BarePaintOfTheShownCells(benchmark::State& state) {
    TSetup setup(true);
    setup.Activate();
    TInternalGrid* cells = setup.Grid->InternalGrid();
    std::unique_ptr<TGridExportStructure> shown = setup.Grid->BuildExportStructure();
    struct TCell {
        QRect Rect;
        QString Text;
        bool Data;
    };
    std::vector<TCell> list;
    const TRect client = cells->ClientRect();
    for (Integer row = 0; row < cells->RowCount(); ++row)
        for (Integer col = 0; col < cells->ColCount(); ++col) {
            if (row >= cells->FixedRows() && row < cells->TopRow()) continue;
            if (col >= cells->FixedCols() && col < cells->LeftCol()) continue;
            const TRect r = cells->CellRect(col, row);
            if (r.IsEmpty() || r.Left >= client.Right || r.Top >= client.Bottom) continue;
            const PExportNode node = shown->GetItem(col, row);
            list.push_back({QRect(r.Left, r.Top, r.Width(), r.Height()),
                            QString::fromUtf8(node->Text().data(), static_cast<int>(node->Text().size())),
                            node->NodeType == enData});
        }
    const QFont font = ToQFont(cells->DataFont()->Data());
    QImage image(static_cast<int>(client.Width()), static_cast<int>(client.Height()), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&image);
        p.setFont(font);
        const QFontMetrics metrics(font);
        for (const TCell& c : list) {
            p.fillRect(c.Rect, c.Data ? Qt::white : Qt::lightGray);
            p.fillRect(QRect(c.Rect.right() + 1, c.Rect.top(), 1, c.Rect.height() + 1), Qt::gray);
            p.fillRect(QRect(c.Rect.left(), c.Rect.bottom() + 1, c.Rect.width() + 1, 1), Qt::gray);
            if (c.Text.isEmpty()) continue;
            const int width = metrics.horizontalAdvance(c.Text);
            const int x = c.Data ? c.Rect.right() - 1 - width : c.Rect.left() + 2;
            p.drawText(QPoint(x, c.Rect.top() + 2 + metrics.ascent()), c.Text);
        }
    }
    state.counters["cells"] = static_cast<double>(list.size());
}
BENCHMARK(BM_BarePaintOfTheShownCells)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
