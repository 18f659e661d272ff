// Text routines on the hot paths: cell texts (FormatFloat), float to text and back, and the
// collation used by sorted member lists.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "platform/runtime/SysUtils.h"

using namespace plat;

namespace {

std::vector<double> Values(std::size_t n) {
    // The fixed seed gives the same 1024 values, uniform in -1e6..1e6, on every run.
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> d(-1e6, 1e6);
    std::vector<double> v(n);
    for (auto& x : v)
        x = d(rng);
    return v;
}

std::vector<String> Words(std::size_t n) {
    std::mt19937_64 rng(7);
    // Two syllables hold bytes above 0x7F, and the case varies, so the comparisons meet both.
    const char* syllables[] = {"ka", "Ro", "mi", "\xC3\xA9t", "Su", "na", "LO", "p\xC3\xBC"};
    std::vector<String> w(n);
    for (auto& s : w)
        for (int k = 0; k < 4; ++k)
            s += syllables[rng() % 8];
    return w;
}

void BM_FormatFloatGrouped(benchmark::State& state) {
    auto v = Values(1024);
    std::size_t i = 0;
    // i++ & 1023 cycles through the 1024 values. About half are negative, so the second,
    // parenthesised section of the pattern is used as well.
    for (auto _ : state)
        benchmark::DoNotOptimize(FormatFloat("#,##0.00;(#,##0.00)", v[i++ & 1023]));
}
BENCHMARK(BM_FormatFloatGrouped);

void BM_FloatToStr(benchmark::State& state) {
    auto v = Values(1024);
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(FloatToStr(v[i++ & 1023]));
}
BENCHMARK(BM_FloatToStr);

void BM_FormatMixed(benchmark::State& state) {
    auto v = Values(1024);
    // Elements of a braced list are evaluated left to right, so int(i) reads i before v[i++ &
    // 1023] increments it.
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(Format("%d: %s = %.2f", {int(i), "value", v[i++ & 1023]}));
}
BENCHMARK(BM_FormatMixed);

void BM_StrToFloat(benchmark::State& state) {
    auto v = Values(1024);
    // The texts come from FloatToStr, so StrToFloat parses the runtime's own output.
    std::vector<String> texts;
    for (double x : v)
        texts.push_back(FloatToStr(x));
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(StrToFloat(texts[i++ & 1023]));
}
BENCHMARK(BM_StrToFloat);

void BM_AnsiCompareStr(benchmark::State& state) {
    auto w = Words(1024);
    std::size_t i = 0;
    for (auto _ : state) {
        // (i * 7 + 3) & 1023 pairs each word with another one: i = 0 compares words 0 and 3, and i
        // = 1 compares words 1 and 10.
        benchmark::DoNotOptimize(AnsiCompareStr(w[i & 1023], w[(i * 7 + 3) & 1023]));
        ++i;
    }
}
BENCHMARK(BM_AnsiCompareStr);

void BM_AnsiCompareText(benchmark::State& state) {
    auto w = Words(1024);
    std::size_t i = 0;
    for (auto _ : state) {
        // The same pairs as the case-sensitive benchmark, so only the comparison differs.
        benchmark::DoNotOptimize(AnsiCompareText(w[i & 1023], w[(i * 7 + 3) & 1023]));
        ++i;
    }
}
BENCHMARK(BM_AnsiCompareText);

} // namespace
