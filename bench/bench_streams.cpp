// Small values through streams, as the tagged stream moves them, and sorted string lists.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/runtime/Lists.h"
#include "platform/runtime/Streams.h"

using namespace plat;

namespace {

// 2^20 = 1,048,576 values, each written as a one-byte tag followed by an Integer, so items
// processed count two buffers per value.
constexpr int kValues = 1 << 20;

// Through the abstract type, as callers hold it.
void WriteValues(TStream& s) {
    for (Integer i = 0; i < kValues; ++i) {
        // The cast keeps only the low byte: i = 300 gives tag 44.
        Byte tag = static_cast<Byte>(i);
        s.WriteBuffer(&tag, 1);
        s.WriteBuffer(&i, sizeof i);
    }
}

void BM_MemoryStreamWriteSmallValues(benchmark::State& state) {
    for (auto _ : state) {
        // A fresh stream each iteration, so the buffer's growth from empty is part of the time.
        TMemoryStream m;
        WriteValues(m);
        benchmark::DoNotOptimize(m.Memory());
    }
    state.SetItemsProcessed(state.iterations() * kValues * 2);
}
BENCHMARK(BM_MemoryStreamWriteSmallValues)->Unit(benchmark::kMillisecond);

void BM_MemoryStreamReadSmallValues(benchmark::State& state) {
    // The stream is filled once, outside the timed loop, and rewound each iteration to read the
    // same layout back.
    TMemoryStream m;
    WriteValues(m);
    TStream& s = m;
    for (auto _ : state) {
        s.SetPosition(0);
        Int64 sum = 0;
        for (int i = 0; i < kValues; ++i) {
            Byte tag;
            Integer v;
            s.ReadBuffer(&tag, 1);
            s.ReadBuffer(&v, sizeof v);
            // The values sum to about 2^39, which Int64 holds.
            sum += tag + v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues * 2);
}
BENCHMARK(BM_MemoryStreamReadSmallValues)->Unit(benchmark::kMillisecond);

void BM_FileStreamWriteSmallValues(benchmark::State& state) {
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used when it is set and not empty, otherwise /tmp.
    String path = String(tmp && *tmp ? tmp : "/tmp") + "/bench_streams.bin";
    for (auto _ : state) {
        // fmCreate creates the file again each iteration.
        TFileStream f(path, fmCreate);
        WriteValues(f);
        f.FlushBuffer();
    }
    ::unlink(path.c_str());
    state.SetItemsProcessed(state.iterations() * kValues * 2);
}
BENCHMARK(BM_FileStreamWriteSmallValues)->Unit(benchmark::kMillisecond);

void BM_SortedStringListAdd(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        TStringList list;
        list.SetSorted(true);
        list.SetDuplicates(TDuplicates::dupAccept);
        for (int i = 0; i < n; ++i)
            list.Add("member " + IntToStr((i * 7919) % n));
        benchmark::DoNotOptimize(list.Count());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SortedStringListAdd)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_StringListSort(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Building the list is left out of the time; only Sort is timed.
        state.PauseTiming();
        TStringList list;
        for (int i = 0; i < n; ++i)
            list.Add("member " + IntToStr((i * 7919) % n));
        state.ResumeTiming();
        list.Sort();
        benchmark::DoNotOptimize(list.Count());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StringListSort)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
