// Saving and loading the cube of the activation benchmark (FactTableDb.h, without its key
// field). Throughput is counted in bytes of the uncompressed container.

#include <benchmark/benchmark.h>

#include "FactTableDb.h"

namespace {

using namespace kv;
using namespace benchdb;

// The activated cube, kept for the whole run.
TQuarlex& Cube() {
    static TSource source;
    static TQuarlex cube(nullptr);
    // Returns early once the cube is active, so DefineCube runs only on the first call and every
    // later call shares the same static cube and source.
    if (cube.Active()) return cube;
    DefineCube(cube, source, false);
    cube.SetActive(true);
    return cube;
}

Int64 ContainerSize() {
    // Computed once by writing the uncompressed container to memory; each benchmark scales bytes
    // processed by this size, so save, load and container throughputs are comparable.
    static const Int64 size = [] {
        TMemoryStream stream;
        Cube().WriteCommonStream(stream);
        return stream.Size();
    }();
    return size;
}

TMemoryStream& Saved() {
    static TMemoryStream saved;
    // Filled only while empty, so the cube is saved once and every load iteration reads the same
    // bytes.
    if (saved.Size() == 0) Cube().SaveToStream(saved);
    return saved;
}

void BM_SaveCube(benchmark::State& state) {
    TQuarlex& cube = Cube();
    Int64 compressed = 0;
    for (auto _ : state) {
        TMemoryStream out;
        cube.SaveToStream(out);
        // Only the last iteration's size is kept; the ratio below divides it by the container
        // size, e.g. 30 MB saved over a 100 MB container gives 0.3.
        compressed = out.Size();
    }
    state.SetBytesProcessed(state.iterations() * ContainerSize());
    state.counters["ratio"] = double(compressed) / double(ContainerSize());
}
BENCHMARK(BM_SaveCube)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadCube(benchmark::State& state) {
    TMemoryStream& saved = Saved();
    TQuarlex cube(nullptr);
    for (auto _ : state) {
        // A new stream over the saved bytes each iteration, so every load starts from their
        // beginning.
        TCustomMemoryStream in(saved.Memory(), saved.Size());
        cube.LoadFromStream(in);
        // Compares the loaded fact count with the reference cube's; a mismatch or an inactive cube
        // fails the run.
        if (!cube.Active() || cube.FactTable()->Count() != Cube().FactTable()->Count())
            state.SkipWithError("load lost facts");
    }
    state.SetBytesProcessed(state.iterations() * ContainerSize());
}
BENCHMARK(BM_LoadCube)->Unit(benchmark::kMillisecond)->UseRealTime();

// The uncompressed container alone, to tell the record's share from the compressor's.
void BM_WriteContainer(benchmark::State& state) {
    TQuarlex& cube = Cube();
    for (auto _ : state) {
        TMemoryStream out;
        cube.WriteCommonStream(out);
        benchmark::DoNotOptimize(out.Memory());
    }
    state.SetBytesProcessed(state.iterations() * ContainerSize());
}
BENCHMARK(BM_WriteContainer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadContainer(benchmark::State& state) {
    // Written once before the loop, so only the read is timed.
    TMemoryStream container;
    Cube().WriteCommonStream(container);
    TQuarlex cube(nullptr);
    for (auto _ : state) {
        // Rewinds because each read advances the stream's position.
        container.SetPosition(0);
        TUserDataTarget none;
        cube.ReadCommonStream(container, none);
        if (!cube.Active()) state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(state.iterations() * ContainerSize());
}
BENCHMARK(BM_ReadContainer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
