// The cube data objects on sizes of real cubes: filling and scanning the packed fact table, and
// building the member tree of a large parent-child dimension.
#include <benchmark/benchmark.h>

#include "engine/kvQuarlex.h"

using namespace kv;

namespace {

// Both fact-table benchmarks use this record shape: five dimension indexes and three summaries.
constexpr Word Dims = 5, Sums = 3;

// 1,000,000 facts of 5 dimensions and 3 summaries (44 bytes a record).
void BM_FactTableFill(benchmark::State& state) {
    // The row count comes from the benchmark argument (1,000,000 here). It is also the divisor for
    // the bytes/row counter.
    const Integer rows = static_cast<Integer>(state.range(0));
    for (auto _ : state) {
        // A fresh table is built in every iteration, so the timed fill includes all storage growth
        // from empty.
        TFactTable facts(Dims, Sums);
        for (Integer r = 0; r < rows; ++r) {
            facts.NewRecord();
            for (Integer d = 0; d < Dims; ++d)
                facts.SetCurDim(d, (r + d) & 0xFFFF);
            for (Integer s = 0; s < Sums; ++s)
                facts.SetCurSum(s, r * 0.5);
        }
        benchmark::DoNotOptimize(facts.Data());
        // Capacity times record size counts the slack left by growth, not only the filled records.
        // The value is overwritten each iteration with the same result.
        state.counters["bytes/row"] = double(facts.Capacity()) * facts.RecordSize() / rows;
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_FactTableFill)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_FactTableScan(benchmark::State& state) {
    const Integer rows = static_cast<Integer>(state.range(0));
    // The table is filled once, outside the timed loop. Only dimension 0 and summary 0 are set,
    // but the scan reads all five dimensions.
    TFactTable facts(Dims, Sums);
    for (Integer r = 0; r < rows; ++r) {
        facts.NewRecord();
        // r & 1023 cycles dimension 0 through 1,024 values.
        facts.SetCurDim(0, r & 1023);
        facts.SetCurSum(0, r);
    }
    for (auto _ : state) {
        Int64 members = 0;
        double total = 0;
        // The First / Eof / Next cursor visits each record once per pass.
        for (facts.First(); !facts.Eof(); facts.Next()) {
            for (Integer d = 0; d < Dims; ++d)
                members += facts.GetCurDim(d);
            total += facts.GetCurSum(0);
        }
        // DoNotOptimize keeps the two sums live, so the field reads cannot be dropped.
        benchmark::DoNotOptimize(members);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_FactTableScan)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A lookup dimension of 200,000 members in a four-level tree, three quarters of them used.
void BM_MemberTreeInit(benchmark::State& state) {
    const Integer n = static_cast<Integer>(state.range(0));
    TDimension dimension;
    auto parents = std::make_unique<TIntegerArray>();
    auto used = std::make_unique<TIntegerArray>();
    auto captions = std::make_unique<TStringArray>();
    for (Integer m = 0; m < n; ++m) {
        dimension.MemberIDs()->Add(m);
        // The four levels are built as follows. Members 0..9 are roots (-1). Members 10..999 hang
        // under 0..9 (m % 10). Members 1000..19999 hang under 10..999 (10 + m % 990). The rest
        // hang under 1000..19999. For example, m = 25000 gives parent 1000 + 25000 % 19000 = 7000.
        parents->Add(m < 10 ? -1 : m < 1000 ? m % 10 : m < 20000 ? 10 + m % 990 : 1000 + m % 19000);
        // Every fourth member is left out, so three quarters are used.
        if (m % 4 != 0) used->Add(m);
        captions->Add("Member " + IntToStr(m));
    }
    // Each array is moved into the dimension, leaving the local pointer empty.
    dimension.SetParentIndexes(std::move(parents));
    dimension.SetHasParentChild(true);
    dimension.SetUsedMembers(std::move(used));
    auto attributes = std::make_unique<TAttributeList>();
    attributes->AddCaptions("Name", std::move(captions));
    dimension.SetAttributeList(std::move(attributes));
    dimension.SetDefaultAttribute("Name");
    // Only InitFromTDimension is timed; the dimension itself is built once.
    for (auto _ : state) {
        TDimMembers members;
        members.InitFromTDimension(dimension, "Name");
        benchmark::DoNotOptimize(members.Count());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MemberTreeInit)->Arg(200000)->Unit(benchmark::kMillisecond);

} // namespace
