// The foundation's containers on their hot paths: random reads and appends of the integer array
// against std::vector, and integer arrays through the tagged stream.

#include <benchmark/benchmark.h>

#include <vector>

#include "foundation/kvArrays.h"

using namespace kv;

namespace {

// 2^20 entries, the range NextIndex returns, so no read goes out of bounds.
constexpr Integer kItems = 1 << 20;
// Reads per iteration; items per second in the report are these reads.
constexpr Int64 kReads = 100'000'000;

// The same cheap index sequence for both containers, so only the read differs.
inline Cardinal NextIndex(Cardinal& state) {
    // A linear congruential step with wrapping unsigned arithmetic; the top bits are kept because
    // the low bits of such a step repeat with short periods.
    state = state * 1664525u + 1013904223u;
    return state >> 12; // 20 bits: 0 .. kItems - 1
}

void BM_VectorRandomReads(benchmark::State& state) {
    std::vector<Integer> v(kItems);
    for (Integer i = 0; i < kItems; ++i)
        v[static_cast<size_t>(i)] = i;
    for (auto _ : state) {
        // Reset to 1 in every iteration of every read benchmark, so all four containers read the
        // same index sequence.
        Cardinal seed = 1;
        Int64 sum = 0;
        for (Int64 n = 0; n < kReads; ++n)
            sum += v[NextIndex(seed)];
        // Using the sum keeps the compiler from dropping the read loop.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kReads);
}
BENCHMARK(BM_VectorRandomReads)->Unit(benchmark::kMillisecond);

void BM_IntegerArrayRandomReads(benchmark::State& state) {
    TIntegerArray a(kItems);
    a.FillRank();
    for (auto _ : state) {
        Cardinal seed = 1;
        Int64 sum = 0;
        for (Int64 n = 0; n < kReads; ++n)
            sum += a[static_cast<Integer>(NextIndex(seed))];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kReads);
}
BENCHMARK(BM_IntegerArrayRandomReads)->Unit(benchmark::kMillisecond);

void BM_VectorPointerRandomReads(benchmark::State& state) {
    std::vector<void*> v(kItems);
    // The integers stored as pointers are only added, never dereferenced.
    for (Integer i = 0; i < kItems; ++i)
        v[static_cast<size_t>(i)] = reinterpret_cast<void*>(static_cast<uintptr_t>(i));
    for (auto _ : state) {
        Cardinal seed = 1;
        uintptr_t sum = 0;
        for (Int64 n = 0; n < kReads; ++n)
            sum += reinterpret_cast<uintptr_t>(v[NextIndex(seed)]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kReads);
}
BENCHMARK(BM_VectorPointerRandomReads)->Unit(benchmark::kMillisecond);

void BM_PointerArrayRandomReads(benchmark::State& state) {
    TPointerArray a(kItems);
    for (Integer i = 0; i < kItems; ++i)
        a.PutItem(i, reinterpret_cast<void*>(static_cast<uintptr_t>(i)));
    for (auto _ : state) {
        Cardinal seed = 1;
        uintptr_t sum = 0;
        for (Int64 n = 0; n < kReads; ++n)
            sum += reinterpret_cast<uintptr_t>(a[static_cast<Integer>(NextIndex(seed))]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kReads);
}
BENCHMARK(BM_PointerArrayRandomReads)->Unit(benchmark::kMillisecond);

constexpr Integer kAppends = 10'000'000;

void BM_VectorAppends(benchmark::State& state) {
    for (auto _ : state) {
        // Made inside the loop, so each iteration includes growth from empty and the release at
        // scope end.
        std::vector<Integer> v;
        for (Integer i = 0; i < kAppends; ++i)
            v.push_back(i);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * kAppends);
}
BENCHMARK(BM_VectorAppends)->Unit(benchmark::kMillisecond);

void BM_IntegerArrayAppends(benchmark::State& state) {
    for (auto _ : state) {
        TIntegerArray a;
        for (Integer i = 0; i < kAppends; ++i)
            a.Add(i);
        benchmark::DoNotOptimize(a.Data());
    }
    state.SetItemsProcessed(state.iterations() * kAppends);
}
BENCHMARK(BM_IntegerArrayAppends)->Unit(benchmark::kMillisecond);

// A million values of mixed widths (1, 2 and 4 bytes), as member indexes and codes are.
TIntegerArray& MixedIntegers() {
    // Static and filled only while empty, so the generation runs on the first call and every
    // stream benchmark uses the same million values.
    static TIntegerArray a;
    if (a.Count() == 0) {
        Cardinal seed = 7;
        for (Integer i = 0; i < 1'000'000; ++i) {
            const Cardinal r = NextIndex(seed);
            // Each remainder picks one shape: r = 4 gives 4 % 30000 = 4, r = 5 gives the constant
            // 5, and r = 3 gives a value scaled by 4099.
            a.Add(r % 3 == 0   ? static_cast<Integer>(r) * 4099
                  : r % 3 == 1 ? static_cast<Integer>(r % 30000)
                               : 5);
        }
    }
    return a;
}

void BM_IntegerArrayStreamWriteRead(benchmark::State& state) {
    TIntegerArray& a = MixedIntegers();
    Int64 bytes = 0;
    for (auto _ : state) {
        // A fresh stream per iteration, so the write starts empty; position 0 rewinds it before
        // the read.
        TMemoryStream m;
        a.WriteStream(m);
        m.SetPosition(0);
        TIntegerArray b;
        b.ReadStream(m);
        // Stream size summed over iterations; each byte is written once and read once.
        bytes += m.Size();
        benchmark::DoNotOptimize(b.Data());
    }
    // Bytes of stream written and read back, per second.
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_IntegerArrayStreamWriteRead)->Unit(benchmark::kMillisecond);

// Only the size computation, with no writing; items are the values sized.
void BM_IntegerArrayStreamSize(benchmark::State& state) {
    TIntegerArray& a = MixedIntegers();
    for (auto _ : state)
        benchmark::DoNotOptimize(a.StreamSize());
    state.SetItemsProcessed(state.iterations() * a.Count());
}
BENCHMARK(BM_IntegerArrayStreamSize)->Unit(benchmark::kMillisecond);

void BM_DoubleArrayStreamWriteRead(benchmark::State& state) {
    TDoubleArray a(1'000'000);
    for (Integer i = 0; i < a.Count(); ++i)
        a.PutItem(i, i / 3.0);
    Int64 bytes = 0;
    for (auto _ : state) {
        TMemoryStream m;
        a.WriteStream(m);
        m.SetPosition(0);
        TDoubleArray b;
        b.ReadStream(m);
        bytes += m.Size();
        benchmark::DoNotOptimize(b.Data());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_DoubleArrayStreamWriteRead)->Unit(benchmark::kMillisecond);

void BM_SortedIntegerArrayAdds(benchmark::State& state) {
    for (auto _ : state) {
        TIntegerArray a;
        // Sorted with dupIgnore set before any Add; items count Add calls, repeats from the
        // generator included.
        a.SetSorted(true);
        a.SetDuplicates(TDuplicates::dupIgnore);
        Cardinal seed = 3;
        for (Integer i = 0; i < 100'000; ++i)
            a.Add(static_cast<Integer>(NextIndex(seed)));
        benchmark::DoNotOptimize(a.Data());
    }
    state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(BM_SortedIntegerArrayAdds)->Unit(benchmark::kMillisecond);

void BM_StringArraySort(benchmark::State& state) {
    for (auto _ : state) {
        // The array is rebuilt outside the timing because Sort leaves it sorted, and sorting
        // sorted input would measure another case.
        state.PauseTiming();
        TStringArray a;
        Cardinal seed = 11;
        for (Integer i = 0; i < 100'000; ++i)
            a.Add("Member " + IntToStr(NextIndex(seed)));
        state.ResumeTiming();
        a.Sort();
        benchmark::DoNotOptimize(a.Data());
    }
    state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(BM_StringArraySort)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// Write alone, to split the combined figure above.
void BM_IntegerArrayStreamWrite(benchmark::State& state) {
    TIntegerArray& a = MixedIntegers();
    Int64 bytes = 0;
    for (auto _ : state) {
        TMemoryStream m;
        a.WriteStream(m);
        bytes += m.Size();
        benchmark::DoNotOptimize(m.Memory());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_IntegerArrayStreamWrite)->Unit(benchmark::kMillisecond);

void BM_IntegerArrayStreamRead(benchmark::State& state) {
    // Written once outside the loop; each iteration rewinds it and reads the whole stream into a
    // new array.
    TMemoryStream m;
    MixedIntegers().WriteStream(m);
    Int64 bytes = 0;
    for (auto _ : state) {
        m.SetPosition(0);
        TIntegerArray b;
        b.ReadStream(m);
        bytes += m.Size();
        benchmark::DoNotOptimize(b.Data());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_IntegerArrayStreamRead)->Unit(benchmark::kMillisecond);

} // namespace
