// Setting up a view over the cube of FactTableDb.h (1,000,000 rows): the dimension states of
// every dimension (member trees, flat lists, sorted ID arrays), the lists and settings, with the
// aggregation still empty, against activating the same cube in the same process.
//
// Counters of BM_SetupOverActivation: "setup/activate" is the target ratio, measured in pairs
// (each iteration activates the cube, then sets the view up).
//
// BM_RebuildMembersReorder rebuilds the flat member list of the 200,000-member dimension in rank
// order, every member ranked (shuffled); "rebuild/sort" is its time over one std::sort of
// 200,000 integers, measured in pairs in the same iterations. BM_DimensionStatesMemory builds
// the states of every dimension; "states/members" is their peak memory growth over the growth of
// what the cube's members take on their own: captions, keys and IDs counted from the cube's
// lists, plus a member tree per dimension built from the cube.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "FactTableDb.h"
#include "ProcStatus.h"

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

// Starts a new peak from what the process holds now (freed heap handed back first, so that
// growth is not hidden by reused blocks).
Int64 StartPeak() {
    malloc_trim(0);
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
    return StatusKiB("VmRSS:");
}

double PeakMBSince(Int64 startKiB) {
    return static_cast<double>(StatusKiB("VmHWM:") - startKiB) / 1024.0;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The cube, activated once for the process.
TCustomQuarlex& Cube() {
    static TSource source;
    static TQuarlex cube(nullptr);
    if (!cube.Active()) {
        DefineCube(cube, source, false);
        cube.SetActive(true);
    }
    return cube;
}

TDimension* LargestDimension() {
    TDimensions* dimensions = Cube().Dimensions();
    TDimension* largest = dimensions->Items(0);
    for (Integer i = 1; i < dimensions->Count(); ++i)
        if (dimensions->Items(i)->MemberCount() > largest->MemberCount()) largest = dimensions->Items(i);
    return largest;
}

void BM_RebuildMembersReorder(benchmark::State& state) {
    TDimension* dimension = LargestDimension();
    TDimensionState dimState(nullptr);
    dimState.InitFromDimension(0, dimension);
    std::mt19937 random(42);
    std::vector<Integer> ranks(static_cast<size_t>(dimState.MemberCount()));
    for (size_t i = 0; i < ranks.size(); ++i)
        ranks[i] = static_cast<Integer>(i);
    std::shuffle(ranks.begin(), ranks.end(), random);
    for (Integer i = 0; i < dimState.MemberCount(); ++i)
        dimState.Member(i)->SetSortRank(ranks[static_cast<size_t>(i)]);

    std::vector<Integer> ints(200000);
    for (Integer& v : ints)
        v = static_cast<Integer>(random());
    double rebuild = 0, sorting = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Integer> copy = ints;
        auto start = std::chrono::steady_clock::now();
        std::sort(copy.begin(), copy.end());
        sorting += Seconds(start);
        benchmark::DoNotOptimize(copy.data());
        state.ResumeTiming();
        start = std::chrono::steady_clock::now();
        dimState.RebuildMembers(true);
        rebuild += Seconds(start);
    }
    state.counters["members"] = dimState.MemberCount();
    state.counters["rebuild/sort"] = sorting > 0 ? rebuild / sorting : 0;
}

// What the cube's members take: the caption lists, string keys, member IDs, ranks and parent
// indexes of every dimension (counted), and the member trees built from them (measured).
double CubeMembersMB() {
    TDimensions* dimensions = Cube().Dimensions();
    auto strings = [](const TStringArray* list) -> Int64 {
        if (list == nullptr) return 0;
        Int64 bytes = Int64(list->Capacity()) * list->ItemSize();
        for (Integer i = 0; i < list->Count(); ++i)
            if (list->GetItem(i).size() > 15) bytes += Int64(list->GetItem(i).capacity()) + 1;
        return bytes;
    };
    auto ints = [](const TIntegerArray* list) -> Int64 {
        return list != nullptr ? Int64(list->Capacity()) * list->ItemSize() : 0;
    };
    Int64 counted = 0;
    for (Integer d = 0; d < dimensions->Count(); ++d) {
        const TDimension& dim = *dimensions->Items(d);
        if (const TAttributeList* attributes = dim.AttributeList())
            for (Integer a = 0; a < attributes->Count(); ++a)
                counted += strings(attributes->Captions(a));
        counted += strings(dim.StringKeys()) + ints(dim.MemberIDs()) + ints(dim.DatabaseRanks()) +
                   ints(dim.ParentIndexes());
    }
    const Int64 start = StartPeak();
    std::vector<std::unique_ptr<TDimMembers>> trees;
    for (Integer d = 0; d < dimensions->Count(); ++d) {
        const TDimension& dim = *dimensions->Items(d);
        trees.push_back(std::make_unique<TDimMembers>());
        trees.back()->InitFromTDimension(dim, dim.DefaultAttribute());
    }
    return PeakMBSince(start) + static_cast<double>(counted) / (1024.0 * 1024.0);
}

void BM_DimensionStatesMemory(benchmark::State& state) {
    TDimensions* dimensions = Cube().Dimensions();
    const double members = CubeMembersMB();
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const Int64 start = StartPeak();
        state.ResumeTiming();
        auto states = std::make_unique<TDimensionStates>(nullptr);
        for (Integer d = 0; d < dimensions->Count(); ++d) {
            auto dimState = std::make_unique<TDimensionState>(nullptr);
            dimState->InitFromDimension(d, dimensions->Items(d));
            states->Add(dimState.release());
        }
        state.PauseTiming();
        peak = std::max(peak, PeakMBSince(start));
        states.reset();
        state.ResumeTiming();
    }
    state.counters["states_MB"] = peak;
    state.counters["members_MB"] = members;
    state.counters["states/members"] = members > 0 ? peak / members : 0;
}

} // namespace

BENCHMARK(BM_SetupOverActivation)->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK(BM_RebuildMembersReorder)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DimensionStatesMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0);
