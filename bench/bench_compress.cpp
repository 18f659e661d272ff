// Throughput of the LZSS coder on 64 MB of fact-table bytes: packed records of five 32-bit member
// indexes and two doubles, as the cube's fact table holds them.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "engine/kvCompress.h"

namespace {

using plat::Byte;

const std::vector<Byte>& FactTable() {
    static const std::vector<Byte> data = [] {
        constexpr std::size_t Size = 64u << 20;
        constexpr int Dims = 5;
        // Member counts from a small calendar-like dimension to a large customer-like one.
        const uint32_t members[Dims] = {12, 50, 300, 2000, 40000};
        std::mt19937 rng(20240601);
        std::vector<Byte> b;
        b.reserve(Size);
        Byte record[Dims * 4 + 2 * 8];
        for (uint64_t k = 0; b.size() < Size; k++) {
            for (int d = 0; d < Dims; d++) {
                // Skewed choice: a few members take most of the facts.
                uint32_t r = rng() % members[d];
                uint32_t idx = (rng() & 1) ? r % (members[d] / 4 + 1) : r;
                std::memcpy(record + 4 * d, &idx, 4);
            }
            double amount = double(rng() % 1000000) / 100.0;
            double quantity = double(1 + rng() % 50);
            std::memcpy(record + Dims * 4, &amount, 8);
            std::memcpy(record + Dims * 4 + 8, &quantity, 8);
            b.insert(b.end(), record, record + sizeof record);
        }
        b.resize(Size);
        return b;
    }();
    return data;
}

const std::vector<Byte>& Packed() {
    static const std::vector<Byte> packed = kv::CompressBuffer(FactTable().data(), FactTable().size());
    return packed;
}

void BM_CompressFactTable(benchmark::State& state) {
    const auto& data = FactTable();
    std::size_t packedSize = 0;
    for (auto _ : state) {
        auto packed = kv::CompressBuffer(data.data(), data.size());
        packedSize = packed.size();
        benchmark::DoNotOptimize(packed.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    state.counters["ratio"] = double(packedSize) / double(data.size());
}
BENCHMARK(BM_CompressFactTable)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecompressFactTable(benchmark::State& state) {
    const auto& data = FactTable();
    const auto& packed = Packed();
    for (auto _ : state) {
        auto out = kv::UnCompressBuffer(packed.data(), packed.size());
        if (out.size() != data.size()) state.SkipWithError("round trip lost bytes");
        benchmark::DoNotOptimize(out.data());
    }
    // Measured in bytes of uncompressed data produced.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_DecompressFactTable)->Unit(benchmark::kMillisecond)->UseRealTime();

// The coder alone: output into one buffer kept across runs, so fresh pages of the output do not
// count.
void BM_DecompressFactTableReusedBuffer(benchmark::State& state) {
    const auto& data = FactTable();
    const auto& packed = Packed();
    std::vector<Byte> out(data.size());
    for (auto _ : state) {
        std::size_t read = 0, written = 0;
        kv::TLZSSCoder coder;
        coder.LZUnSquash(
            [&](void* buffer, plat::Integer count) {
                std::size_t n = std::min<std::size_t>(std::size_t(count), packed.size() - read);
                std::memcpy(buffer, packed.data() + read, n);
                read += n;
                return plat::Integer(n);
            },
            [&](const void* buffer, plat::Integer count) {
                if (written + std::size_t(count) > out.size()) throw plat::EWriteError("Stream write error");
                std::memcpy(out.data() + written, buffer, std::size_t(count));
                written += std::size_t(count);
            });
        if (written != data.size()) state.SkipWithError("round trip lost bytes");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_DecompressFactTableReusedBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The way the saved container decodes: from one memory stream into another.
void BM_DecompressFactTableStream(benchmark::State& state) {
    const auto& data = FactTable();
    const auto& packed = Packed();
    for (auto _ : state) {
        plat::TCustomMemoryStream source(packed.data(), plat::Int64(packed.size()));
        plat::TMemoryStream out;
        kv::UnCompressStream(source, out);
        if (out.Size() != plat::Int64(data.size())) state.SkipWithError("round trip lost bytes");
        benchmark::DoNotOptimize(out.Memory());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_DecompressFactTableStream)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
