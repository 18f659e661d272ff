// Ordering a summary's facts by value for the second pass of the statistics: the engine's stable
// radix sort of (value, record) against a balanced tree of one node per distinct value, on order
// amounts like those of a sales fact table (quantity × unit price, many ties), and the second
// pass itself delivering the ordered values to one cell.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/kvArrays2.h"
#include "tests/engine/TwoPassTree.h"

using namespace kv;

namespace {

std::vector<Double> Amounts(Integer count) {
    std::mt19937 rng(1994);
    std::uniform_int_distribution<int> quantity(1, 100), cents(100, 30000);
    std::vector<Double> amounts(static_cast<size_t>(count));
    for (Double& a : amounts)
        a = quantity(rng) * (cents(rng) / 100.0);
    return amounts;
}

void BM_TwoPassOrderingSort(benchmark::State& state) {
    const auto count = static_cast<Integer>(state.range(0));
    const std::vector<Double> amounts = Amounts(count);
    TRecordArray records(count, 8);
    for (auto _ : state) {
        TTwoPassDataArray order;
        order.Reserve(count);
        for (Integer row = 0; row < count; ++row)
            order.Add(amounts[static_cast<size_t>(row)], row);
        order.ConvertToArrays(&records);
        benchmark::DoNotOptimize(records.Data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TwoPassOrderingSort)->Arg(1'000'000)->Arg(5'000'000)->Unit(benchmark::kMillisecond);

void BM_TwoPassOrderingTree(benchmark::State& state) {
    const auto count = static_cast<Integer>(state.range(0));
    const std::vector<Double> amounts = Amounts(count);
    for (auto _ : state) {
        kvtest::TwoPassTree tree;
        for (Integer row = 0; row < count; ++row)
            tree.Add(amounts[static_cast<size_t>(row)], row);
        std::vector<int32_t> ordered = tree.Ordered();
        benchmark::DoNotOptimize(ordered.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TwoPassOrderingTree)->Arg(1'000'000)->Arg(5'000'000)->Unit(benchmark::kMillisecond);

void BM_TwoPassOneCell(benchmark::State& state) {
    const auto count = static_cast<Integer>(state.range(0));
    std::vector<Double> amounts = Amounts(count);
    std::sort(amounts.begin(), amounts.end());
    Double sum = 0;
    for (Double a : amounts)
        sum += a;
    for (auto _ : state) {
        TDoTwoPassHelper helper(count, sum / count, nullptr, 0, nullptr);
        for (Integer row = 0; row < count; ++row)
            helper.Add(amounts[static_cast<size_t>(row)], row);
        TFunctionValues values;
        helper.WriteResultValues(&values);
        benchmark::DoNotOptimize(values);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TwoPassOneCell)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

} // namespace
