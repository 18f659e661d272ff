// The demo's Fetch command against the cube's activation alone, over the demo's sample database of
// 1,000,000 order lines (made by the demo's generator once and kept in the build folder).
//
// Fetch: activation through the demo's query and dimension map, the view's build, the grid's
// layout and paint, the chart following the grid, and the chart tool bar's reset. Activation
// alone: the same cube of a second main window whose grid is unbound (so no view listens).
// Each is run on a fresh main window, alternately, three times in one run; the counters report
// the best time of each, their ratio, and the peak memory each adds over the resident size before
// it, with that ratio. KV_BENCH_DEMO_LINES sets another number of order lines.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "Offscreen.h"
#include "ProcStatus.h"
#include "demo/GridHelperFRM.h"
#include "demo/MainFRM.h"
#include "demo/PreviewFRM.h"
#include "demo/SettingsFRM.h"
#include "platform/runtime/SysUtils.h"

using namespace vxdemo;

namespace {

long Lines() {
    const char* env = std::getenv("KV_BENCH_DEMO_LINES");
    return env != nullptr ? std::atol(env) : 1000000;
}

const std::string& Database() {
    static const std::string path = [] {
        const std::string p = std::string(KV_BENCH_BUILD_DIR) + "/VXDemo_" + std::to_string(Lines()) + ".db";
        if (!std::filesystem::exists(p)) {
            const std::string cmd = "python3 '" + std::string(KV_DEMO_GENERATOR) + "' --lines " +
                                    std::to_string(Lines()) + " '" + p + "'";
            if (std::system(cmd.c_str()) != 0) std::abort();
        }
        return p;
    }();
    return path;
}

struct TRun {
    double Seconds = 0;
    long long PeakKiB = 0;
};

// One main window over the database; the clock runs around what is measured only.
TRun Measure(bool fetch) {
    auto form = std::make_unique<TMainFRM>(nullptr);
    MainFRM = form.get();
    form->AfterConstruction();
    form->OpenDatabase(Database());
    if (!fetch) form->Grid->SetQuarlex(nullptr);
    form->Show();
    QApplication::processEvents();
    Application()->ProcessMessages();
    malloc_trim(0);
    const long long before = StatusKiB("VmRSS:");
    ResetPeak();
    const auto t0 = std::chrono::steady_clock::now();
    if (fetch) {
        form->Fetchfromdatabase1Click(nullptr);
        Application()->ProcessMessages();
        WidgetOf(form.get())->repaint();
        form->PageControl1->SetActivePage(form->TabSheet2);
        WidgetOf(form.get())->repaint();
    } else {
        form->Quarlex1->SetActive(true);
        Application()->ProcessMessages();
    }
    TRun run;
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    run.PeakKiB = StatusKiB("VmHWM:") - before;
    if (!form->Quarlex1->Active()) std::abort();
    form.reset();
    MainFRM = nullptr;
    Application()->ProcessMessages();
    malloc_trim(0);
    return run;
}

void BM_FetchAgainstActivationAlone(benchmark::State& state) {
    EnsureApplication();
    ResetFormatSettings();
    Database();
    TRun alone{1e9, 0}, fetch{1e9, 0};
    for (auto _ : state) {
        for (int pair = 0; pair < 3; ++pair) {
            const TRun a = Measure(false);
            const TRun f = Measure(true);
            alone.Seconds = std::min(alone.Seconds, a.Seconds);
            fetch.Seconds = std::min(fetch.Seconds, f.Seconds);
            alone.PeakKiB = std::max(alone.PeakKiB, a.PeakKiB);
            fetch.PeakKiB = std::max(fetch.PeakKiB, f.PeakKiB);
        }
        state.SetIterationTime(fetch.Seconds);
    }
    state.counters["activation_s"] = alone.Seconds;
    state.counters["fetch_s"] = fetch.Seconds;
    state.counters["time_ratio"] = fetch.Seconds / alone.Seconds;
    state.counters["activation_peak_MiB"] = static_cast<double>(alone.PeakKiB) / 1024;
    state.counters["fetch_peak_MiB"] = static_cast<double>(fetch.PeakKiB) / 1024;
    state.counters["peak_ratio"] =
        alone.PeakKiB > 0 ? static_cast<double>(fetch.PeakKiB) / static_cast<double>(alone.PeakKiB) : 0;
}
BENCHMARK(BM_FetchAgainstActivationAlone)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
