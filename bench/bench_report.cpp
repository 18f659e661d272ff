// The banded report pack alone: laying out and recording 100,000 prints of a loop band that
// holds one label, against the floor of measuring each printed text once on the 96-dpi canvas.
//
// The pivot grid in a report (BM_GridReportPrepare/N): the activation benchmark's cube (FactTableDb.h)
// laid out as N cities down (every city from the N-th on hidden, plus the total row) and 100
// columns across (the amount's 24 ranges and their total x Sum, Count, Min and Max of "total").
// Timed apart, in the same iterations: BuildExportStructure (build_ms); preparing the report's
// tables from that structure (prepare_ms); the floor (floor_ms): one TextWidth per non-empty cell,
// of the same texts with the same fonts on the same 96-dpi canvas. Targets: prepare/floor at most
// 1.5 at both sizes. BM_GridReportScale: preparing at 10,000 rows at most 11 times preparing at
// 1,000, both timed in the same iterations. Memory
// (table_bytes_per_cell): the prepared tables' bytes (cells, column and page tables, texts on the
// heap) over their cells, against allowed_bytes_per_cell, 64 plus the heap bytes of the texts
// too long for a string's inline buffer.
// BM_GridReportPdf: the 1,000-row report written to a PDF file (no target).

#include <QApplication>

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <vector>

#include "FactTableDb.h"
#include "Offscreen.h"
#include "bridges/kvQR.h"
#include "grid/kvInternalGrid.h"
#include "platform/report/qrControls.h"
#include "platform/ui/qt/Printers.h"
#include "platform/ui/qt/QtBackend.h"

using namespace plat;

namespace {

constexpr Integer kPrints = 100000;

String RowText(Integer n) {
    return "Order " + IntToStr(n) + " - 12,345.67";
}

// A label that prints a text of its own at every print of its loop band, as a data-bound
// control does.
class TRowLabel : public TQRLabel {
public:
    using TQRLabel::TQRLabel;

protected:
    String PrintText() const override {
        auto* loop = dynamic_cast<TQRLoopBand*>(ParentBand());
        return RowText(loop ? loop->Count() : 0);
    }
};

void BM_PrepareLabelPrints(benchmark::State& state) {
    EnsureApplication();
    TQuickRep report(nullptr);
    auto* band = new TQRLoopBand(&report);
    band->SetParent(&report);
    band->SetHeight(20);
    band->SetPrintCount(kPrints);
    auto* label = new TRowLabel(&report);
    label->SetParent(band);
    label->SetAutoSize(false);
    label->SetBounds(10, 2, 300, 16);
    label->Font()->SetName("Arial");
    label->Font()->SetSize(10);
    for (auto _ : state)
        report.Prepare();
    state.counters["pages"] = report.QRPrinter()->PageCount();
    state.counters["prints/s"] =
        benchmark::Counter(static_cast<double>(kPrints) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PrepareLabelPrints)->Unit(benchmark::kMillisecond);

// The floor: one TextWidth per printed text with the label's font on the 96-dpi canvas.
void BM_FloorTextWidth(benchmark::State& state) {
    EnsureApplication();
    TQRLabel probe(nullptr);
    probe.Font()->SetName("Arial");
    probe.Font()->SetSize(10);
    TCanvas* canvas = probe.Canvas();
    canvas->Font()->Assign(probe.Font());
    std::vector<String> texts;
    texts.reserve(kPrints);
    for (Integer i = 0; i < kPrints; ++i)
        texts.push_back(RowText(i));
    for (auto _ : state) {
        Integer sum = 0;
        for (const String& t : texts)
            sum += canvas->TextWidth(t);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_FloorTextWidth)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- the pivot grid in a report
using namespace kv;

// The tables are kept after preparing, to be measured and looked at.
class TBenchGridControl : public TQRTrelmGridControl {
public:
    using TQRTrelmGridControl::PrepareStructure;
    using TQRTrelmGridControl::TQRTrelmGridControl;
};

// The cube, built once for every benchmark of the process.
struct TCubeSetup {
    benchdb::TSource Source;
    std::unique_ptr<TQuarlex> Cube;
    TCubeSetup() {
        EnsureApplication();
        Cube = std::make_unique<TQuarlex>(nullptr);
        benchdb::DefineCube(*Cube, Source, false);
        for (Integer i = 0; i < Cube->DimensionMap()->Count(); ++i) {
            TDimSum* item = Cube->DimensionMap()->Items(i);
            if (item->BaseFieldName() == "amount") item->SetRangeMemberCount(24);
        }
        Cube->SetActive(true);
    }
    static TQuarlex& Get() {
        // Never freed: it lives as long as the process, as the application does.
        static TCubeSetup* setup = new TCubeSetup;
        return *setup->Cube;
    }
};

// A grid of its own over the shared cube, laid out with the first `rows` cities, and a report
// with the grid's band and control.
struct TGridSetup {
    std::unique_ptr<TQuarlexGrid> Grid;
    std::unique_ptr<TQuickRep> Report;
    TQRTrelmGridBand* Band = nullptr;
    TBenchGridControl* Control = nullptr;

    explicit TGridSetup(Integer rows) {
        TQuarlex& cube = TCubeSetup::Get();
        Grid = std::make_unique<TQuarlexGrid>(nullptr);
        Grid->SetBounds(0, 0, 1024, 768);
        Grid->SetQuarlex(&cube);
        Application()->ProcessMessages();
        TGridInfo* view = Grid->GridInfo();
        TSummarySettings* settings = view->SummarySettings();
        settings->BeginUpdate();
        for (Integer s = 0; s < settings->Count(); ++s) {
            TSummaryInfo* info = settings->Items(s);
            const bool shown = info->FieldName() == "total";
            for (int f = 0; f < FunctionCount; ++f)
                info->Function(f)->SetVisible(false);
            if (!shown) continue;
            for (TFunction f : {TFunction::stSum, TFunction::stCount, TFunction::stMin, TFunction::stMax})
                info->GetFunctions(f)->SetVisible(true);
            info->FunctionSum()->GetSubFunctions(TSubFunction::sstValue)->SetFormatString("#,##0.00");
        }
        settings->EndUpdate();
        view->SetLowestSubLevelNode(TSubLevelNodeType::ltFunction);
        const Integer city = cube.Dimensions()->FindFieldName("city"),
                      amount = cube.Dimensions()->FindFieldName("amount");
        view->BeginChange();
        for (Integer d = 0; d < cube.Dimensions()->Count(); ++d)
            view->DimState(d)->SetDimGroup(d == city     ? TDimGroup::dgRow
                                           : d == amount ? TDimGroup::dgCol
                                                         : TDimGroup::dgPage);
        view->RowDimIDs()->Clear();
        view->RowDimIDs()->Add(city);
        view->ColDimIDs()->Clear();
        view->ColDimIDs()->Add(amount);
        view->PageDimIDs()->Clear();
        view->EndChange(TGridInfoEvent::gePivot);
        Application()->ProcessMessages();
        TDimensionState* cities = view->DimState(city);
        view->DimensionStates()->BeginUpdate();
        for (Integer m = rows; m < cities->MemberCount(); ++m)
            cities->SetVisible(m, false);
        view->DimensionStates()->EndUpdate();
        Application()->ProcessMessages();

        Report = std::make_unique<TQuickRep>(nullptr);
        Band = new TQRTrelmGridBand(Report.get());
        Band->SetParent(Report.get());
        Band->SetHeight(20);
        Band->SetQuarlexGrid(Grid.get());
        Control = new TBenchGridControl(Report.get());
        Control->SetParent(Band);
    }
    ~TGridSetup() {
        Report.reset();
        Grid.reset();
        Application()->ProcessMessages();
    }
};

// The floor's input: every non-empty cell's text and font, in the tables' order.
struct TFloorCell {
    String Text;
    Integer Font;
};

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

void BM_GridReportPrepare(benchmark::State& state) {
    TGridSetup setup(static_cast<Integer>(state.range(0)));
    TBenchGridControl& control = *setup.Control;
    std::vector<TFloorCell> floorCells;
    std::vector<TFontData> fonts;
    double build = 0, prepare = 0, floor = 0, tableBytes = 0, allowedBytes = 0;
    Int64 cells = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        std::unique_ptr<TGridExportStructure> s = setup.Grid->BuildExportStructure();
        auto t1 = std::chrono::steady_clock::now();
        auto t2 = std::chrono::steady_clock::now();
        control.PrepareStructure(*s);
        auto t3 = std::chrono::steady_clock::now();
        cells = Int64(s->ColCount) * s->RowCount;
        s.reset();

        if (floorCells.empty()) {
            for (const auto& column : control.Cells())
                for (const TkvQRCell& c : column)
                    if (!c.Text.empty()) floorCells.push_back({c.Text, c.Font});
            for (const TFontCellData& f : control.Fonts()) {
                TFont font;
                font.SetPixelsPerInch(QRDesignPixelsPerInch);
                font.SetName(f.Name);
                font.SetSize(f.Size);
                font.SetStyle(f.Style);
                font.SetColor(f.Color);
                fonts.push_back(font.Data());
            }
            Int64 bytes = 0, allowed = 0;
            const size_t inlineCapacity = String().capacity();
            for (const auto& column : control.Cells()) {
                bytes += Int64(column.capacity() * sizeof(TkvQRCell) + sizeof(column));
                for (const TkvQRCell& c : column)
                    if (c.Text.capacity() > inlineCapacity) {
                        bytes += Int64(c.Text.capacity() + 1);
                        allowed += Int64(c.Text.capacity() + 1);
                    }
            }
            bytes += Int64(control.Columns().capacity() * sizeof(TQRColumnInfo) +
                           control.Levels().capacity() * sizeof(TQRLevelInfo));
            tableBytes = double(bytes) / double(cells);
            allowedBytes = 64 + double(allowed) / double(cells);
        }

        TCanvas* canvas = control.Canvas();
        auto t4 = std::chrono::steady_clock::now();
        Integer onCanvas = -1, sum = 0;
        for (const TFloorCell& c : floorCells) {
            if (c.Font != onCanvas) {
                canvas->Font()->SetData(fonts[static_cast<size_t>(c.Font)]);
                onCanvas = c.Font;
            }
            sum += canvas->TextWidth(c.Text);
        }
        auto t5 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sum);
        build += Seconds(t0, t1);
        prepare += Seconds(t2, t3);
        floor += Seconds(t4, t5);
    }
    const double n = double(state.iterations());
    state.counters["build_ms"] = build / n * 1e3;
    state.counters["prepare_ms"] = prepare / n * 1e3;
    state.counters["floor_ms"] = floor / n * 1e3;
    state.counters["prepare/floor"] = floor > 0 ? prepare / floor : 0;
    state.counters["cells"] = double(cells);
    state.counters["texts"] = double(floorCells.size());
    state.counters["table_bytes_per_cell"] = tableBytes;
    state.counters["allowed_bytes_per_cell"] = allowedBytes;
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) state.counters["load"] = load[0];
}
BENCHMARK(BM_GridReportPrepare)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The growth from 1,000 to 10,000 rows, both prepared in every iteration, so that both see the
// machine in the same state: scale = the 10,000-row total over the 1,000-row total (target 11).
void BM_GridReportScale(benchmark::State& state) {
    TGridSetup small(1000), large(10000);
    std::unique_ptr<TGridExportStructure> smallStructure = small.Grid->BuildExportStructure(),
                                          largeStructure = large.Grid->BuildExportStructure();
    double smallTime = 0, largeTime = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < 10; ++k)
            small.Control->PrepareStructure(*smallStructure);
        auto t1 = std::chrono::steady_clock::now();
        large.Control->PrepareStructure(*largeStructure);
        auto t2 = std::chrono::steady_clock::now();
        smallTime += Seconds(t0, t1) / 10;
        largeTime += Seconds(t1, t2);
    }
    const double n = double(state.iterations());
    state.counters["small_ms"] = smallTime / n * 1e3;
    state.counters["large_ms"] = largeTime / n * 1e3;
    state.counters["scale"] = smallTime > 0 ? largeTime / smallTime : 0;
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) state.counters["load"] = load[0];
}
BENCHMARK(BM_GridReportScale)->Unit(benchmark::kMillisecond)->MinTime(4.0);

void BM_GridReportPdf(benchmark::State& state) {
    TGridSetup setup(1000);
    QTemporaryDir dir;
    auto saved = SetPrinter(std::make_unique<TPrinter>());
    Printer()->SetPrinterIndex(-1);
    const String file = dir.filePath("grid.pdf").toStdString();
    for (auto _ : state)
        setup.Report->PrintToFile(file);
    state.counters["pages"] = setup.Report->QRPrinter()->PageCount();
    state.counters["pdf_MB"] = double(QFileInfo(QString::fromStdString(file)).size()) / (1024.0 * 1024.0);
    SetPrinter(std::move(saved));
}
BENCHMARK(BM_GridReportPdf)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
