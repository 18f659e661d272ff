// Activating a cube over the fact table of FactTableDb.h (1,000,000 rows in SQLite, read
// through the forward-only query dataset) against reading the same rows and columns through
// the dataset alone.
//
// Counters: peak_MB is the growth of the process's peak resident memory during one
// activation; packed_MB is the fact table's packed size (rows x record size) plus the members'
// captions and the range values, which is what the cube has to hold. BM_ActivationOverRead
// gives the time target as a ratio measured in pairs, the figure to read on a shared machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "FactTableDb.h"
#include "ProcStatus.h"

using namespace kv;
using namespace benchdb;

namespace {

// Reads every row and column of the fact table through the dataset; returns the row count.
Int64 ReadFactRows(TSQLiteQuery& q) {
    q.Open();
    TField* id = q.FieldByName("id");
    TField* city = q.FieldByName("city");
    TField* product = q.FieldByName("product");
    TField* customer = q.FieldByName("customer");
    TField* cat = q.FieldByName("cat");
    TField* amount = q.FieldByName("amount");
    TField* qty = q.FieldByName("qty");
    TField* price = q.FieldByName("price");
    TField* total = q.FieldByName("total");
    Int64 checksum = 0;
    double sum = 0;
    Int64 rows = 0;
    for (q.First(); !q.Eof(); q.Next()) {
        checksum += id->AsInteger() + customer->AsInteger() + cat->AsInteger();
        checksum += static_cast<Int64>(city->AsString().size() + product->AsString().size());
        sum += amount->AsFloat() + qty->AsFloat() + price->AsFloat() + total->AsFloat();
        ++rows;
    }
    q.Close();
    benchmark::DoNotOptimize(checksum);
    benchmark::DoNotOptimize(sum);
    return rows;
}

void BM_ReadFactRows(benchmark::State& state) {
    TSource source;
    Int64 rows = 0;
    for (auto _ : state)
        rows = ReadFactRows(source.Fact);
    state.SetItemsProcessed(state.iterations() * rows);
}

double MB(Int64 bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void BM_ActivateCube(benchmark::State& state) {
    TSource source;
    TQuarlex cube(nullptr);
    DefineCube(cube, source, true);
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ResetPeak();
        const Int64 before = StatusKiB("VmRSS:");
        state.ResumeTiming();
        cube.SetActive(true);
        state.PauseTiming();
        peak = std::max(peak, static_cast<double>(StatusKiB("VmHWM:") - before) / 1024.0);
        // Closing the cube is not part of activating it.
        cube.SetActive(false);
        state.ResumeTiming();
    }
    cube.SetActive(true);
    const TFactTable& facts = *cube.FactTable();
    Int64 captions = 0, ranges = 0;
    for (Integer d = 0; d < cube.Dimensions()->Count(); ++d) {
        const TDimension& dim = *cube.Dimensions()->Items(d);
        if (const TAttributeList* attributes = dim.AttributeList())
            for (Integer a = 0; a < attributes->Count(); ++a)
                if (const TStringArray* list = attributes->Captions(a))
                    for (Integer i = 0; i < list->Count(); ++i)
                        captions += static_cast<Int64>(list->GetItem(i).size());
        if (dim.RangeValues() != nullptr) ranges += Int64(dim.RangeValues()->Count()) * 8;
    }
    const Int64 packed = Int64(facts.Count()) * facts.RecordSize();
    state.counters["rows"] = facts.Count();
    state.counters["peak_MB"] = peak;
    state.counters["packed_MB"] = MB(packed + captions + ranges);
    state.counters["peak/packed"] = peak / MB(packed + captions + ranges);
    state.counters["members"] = cube.Dimensions()->Items(0)->MemberIDs()->Count() +
                                cube.Dimensions()->Items(1)->MemberIDs()->Count() +
                                cube.Dimensions()->Items(2)->MemberIDs()->Count();
    state.SetItemsProcessed(state.iterations() * facts.Count());
}

// The target as a ratio: each iteration reads the rows through the dataset and then activates
// the cube, so both see the machine in the same state (on a shared machine the speed of a
// core can change by half from one second to the next). The time is the activation's;
// "activate/read" is the activations' total over the reads' total. The argument is the number
// of threads the activation may use: 1 keeps the mapping on the reading thread
// (KV_CUBE_READ_THREADS), 2 lets the cube choose by the processors it may run on. "load" is
// the machine's load average over the last minute when the run ends.
void BM_ActivationOverRead(benchmark::State& state) {
    if (state.range(0) == 1)
        setenv("KV_CUBE_READ_THREADS", "1", 1);
    else
        unsetenv("KV_CUBE_READ_THREADS");
    TSource source;
    TQuarlex cube(nullptr);
    DefineCube(cube, source, true);
    double read = 0, activate = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto start = std::chrono::steady_clock::now();
        ReadFactRows(source.Fact);
        read += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.ResumeTiming();
        start = std::chrono::steady_clock::now();
        cube.SetActive(true);
        activate += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        cube.SetActive(false);
        state.ResumeTiming();
    }
    state.counters["activate/read"] = read > 0 ? activate / read : 0;
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) state.counters["load"] = load[0];
    unsetenv("KV_CUBE_READ_THREADS");
}

} // namespace

BENCHMARK(BM_ReadFactRows)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ActivateCube)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ActivationOverRead)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(4.0);
