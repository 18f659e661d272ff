// The banded report pack alone: laying out and recording 100,000 prints of a loop band that
// holds one label, against the floor of measuring each printed text once on the 96-dpi canvas.

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Offscreen.h"
#include "platform/report/qrControls.h"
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

} // namespace
