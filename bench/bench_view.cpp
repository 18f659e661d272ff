// Setting up a view over the cube of FactTableDb.h (1,000,000 rows): the dimension states of
// every dimension (member trees, flat lists, sorted ID arrays), the lists and settings, with the
// aggregation still empty, against activating the same cube in the same process.
//
// Counters of BM_SetupOverActivation: "setup/activate" is the target ratio, measured in pairs
// (each iteration activates the cube, then sets the view up).
#include <benchmark/benchmark.h>

#include <chrono>

#include "FactTableDb.h"

using namespace kv;
using namespace benchdb;

namespace {

// The grid a view belongs to; it is never shown.
struct TViewHost {
    TWinControl Grid{nullptr};
    TGridInfo* View = new TGridInfo(&Grid);
};

void BM_SetupOverActivation(benchmark::State& state) {
    TSource source;
    TQuarlex cube(nullptr);
    DefineCube(cube, source, false);
    TViewHost host;
    // Bound but not registered, so activating does not set the view up by itself.
    host.View->SetCube(&cube);
    double activate = 0, setup = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        cube.SetActive(true);
        activate += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        host.View->SetupData();
        setup += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        host.View->NilAllArrays();
        cube.SetActive(false);
        Application()->ProcessMessages();
        state.ResumeTiming();
    }
    state.counters["activate_s"] = activate / state.iterations();
    state.counters["setup_s"] = setup / state.iterations();
    state.counters["setup/activate"] = activate > 0 ? setup / activate : 0;
}

} // namespace

BENCHMARK(BM_SetupOverActivation)->Unit(benchmark::kMillisecond)->MinTime(4.0);
