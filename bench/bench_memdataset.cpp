// The in-memory dataset on its hot paths, at 200,000 records: appending with the capacity set
// in advance, walking from First to Eof with and without a grid-like data link, sorting on a
// string field, and Locate of a value no record holds.

#include <benchmark/benchmark.h>

#include <memory>

#include "foundation/kvDataSet.h"
#include "platform/data/DB.h"

using namespace kv;

namespace {

// Serves as the capacity set in advance, the number of records Fill appends and the per-iteration
// item count reported by every benchmark below.
constexpr Integer kRecords = 200'000;

// A data link that keeps a window of the given number of buffered rows; Walk attaches it to the
// dataset only when it asks for a window.
class TWindowLink : public TDataLink {
public:
    explicit TWindowLink(Integer rows) { SetBufferCount(rows); }
};

// Seq (insertion order), ID (Integer), Name (String 20, pseudo-random) and Amount (Float).
std::unique_ptr<TkvMemoDataSet> MakeDataSet(Integer capacity) {
    auto ds = std::make_unique<TkvMemoDataSet>(nullptr);
    ds->FieldDefs().Add("Seq", TFieldType::ftInteger);
    ds->FieldDefs().Add("ID", TFieldType::ftInteger);
    ds->FieldDefs().Add("Name", TFieldType::ftString, 20);
    ds->FieldDefs().Add("Amount", TFieldType::ftFloat);
    // The capacity is set before Open to the count Fill will append, so BM_Append times appends
    // into storage sized in advance.
    ds->SetCapacity(capacity);
    ds->SetIncCapacity(1);
    ds->Open();
    return ds;
}

// Builds a 10-letter name from the five lowest decimal digits of n, lowest first, each choosing a
// syllable; e.g. n = 123 gives digits 3, 2, 1, 0, 0 and so "nemilokaka". The capitalised syllables
// give names that differ only in case, which the case-insensitive sort and locate compare as
// equal.
String NameOf(Cardinal n) {
    static const char* const syllables[] = {"ka", "lo", "mi", "ne", "su", "ta", "vo", "ri", "Ba", "De"};
    String s;
    for (int i = 0; i < 5; ++i) {
        s += syllables[n % 10];
        n /= 10;
    }
    return s;
}

void Fill(TkvMemoDataSet& ds, Integer count) {
    TField* seq = ds.FieldByName("Seq");
    TField* id = ds.FieldByName("ID");
    TField* name = ds.FieldByName("Name");
    TField* amount = ds.FieldByName("Amount");
    // A fixed seed and the same linear congruential step make every call fill identical data, so
    // every benchmark sorts and searches the same records.
    Cardinal state = 12345;
    // Controls are disabled for the whole fill; Walk attaches its link only after Fill has
    // returned.
    ds.DisableControls();
    for (Integer i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        ds.Append();
        seq->SetAsInteger(i);
        id->SetAsInteger(static_cast<Integer>(state >> 8));
        name->SetAsString(NameOf(state >> 7));
        amount->SetAsFloat(i * 0.5);
        ds.Post();
    }
    ds.EnableControls();
}

void BM_Append(benchmark::State& state) {
    for (auto _ : state) {
        // Creating and destroying the dataset happen while timing is paused, so each iteration
        // times Fill alone.
        state.PauseTiming();
        auto ds = MakeDataSet(kRecords);
        state.ResumeTiming();
        Fill(*ds, kRecords);
        benchmark::DoNotOptimize(ds->RecordCount());
        state.PauseTiming();
        ds.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Append)->Unit(benchmark::kMillisecond);

void Walk(benchmark::State& state, Integer windowRows) {
    auto ds = MakeDataSet(kRecords);
    Fill(*ds, kRecords);
    TDataSource source(nullptr);
    // A link needs a buffer of at least one row, so one is built even for the walk without a
    // window, but it is left unattached.
    TWindowLink link(windowRows > 0 ? windowRows : 1);
    if (windowRows > 0) {
        source.SetDataSet(ds.get());
        link.SetDataSource(&source);
    }
    TField* amount = ds->FieldByName("Amount");
    for (auto _ : state) {
        double sum = 0;
        for (ds->First(); !ds->Eof(); ds->Next())
            sum += amount->AsFloat();
        benchmark::DoNotOptimize(sum);
    }
    // The link is detached from the source before the locals go out of scope.
    link.SetDataSource(nullptr);
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_WalkFirstToEof(benchmark::State& state) {
    Walk(state, 0);
}
BENCHMARK(BM_WalkFirstToEof)->Unit(benchmark::kMillisecond);

// A data link with a window of 25 rows, as a grid keeps.
void BM_WalkFirstToEofWithDataSource(benchmark::State& state) {
    Walk(state, 25);
}
BENCHMARK(BM_WalkFirstToEofWithDataSource)->Unit(benchmark::kMillisecond);

void SortOnName(benchmark::State& state, bool caseInsensitive) {
    auto ds = MakeDataSet(kRecords);
    Fill(*ds, kRecords);
    for (auto _ : state) {
        state.PauseTiming();
        // Sorting back on Seq untimed restores insertion order, so every timed sort starts from
        // the same unsorted records rather than from the previous iteration's result.
        ds->SortOnFields("Seq");
        state.ResumeTiming();
        ds->SortOnFields("Name", caseInsensitive);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_SortOnStringField(benchmark::State& state) {
    SortOnName(state, false);
}
BENCHMARK(BM_SortOnStringField)->Unit(benchmark::kMillisecond);

void BM_SortOnStringFieldCaseInsensitive(benchmark::State& state) {
    SortOnName(state, true);
}
BENCHMARK(BM_SortOnStringFieldCaseInsensitive)->Unit(benchmark::kMillisecond);

void BM_SortOnIntegerField(benchmark::State& state) {
    auto ds = MakeDataSet(kRecords);
    Fill(*ds, kRecords);
    for (auto _ : state) {
        state.PauseTiming();
        ds->SortOnFields("Seq");
        state.ResumeTiming();
        ds->SortOnFields("ID");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SortOnIntegerField)->Unit(benchmark::kMillisecond);

void LocateMissing(benchmark::State& state, const char* field, const Variant& key, TLocateOptions options) {
    auto ds = MakeDataSet(kRecords);
    Fill(*ds, kRecords);
    // Each Locate starts from the first record, and the key matches none, so every call goes
    // through all kRecords records, which is what the item count assumes.
    ds->First();
    for (auto _ : state)
        benchmark::DoNotOptimize(ds->Locate(field, key, options));
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_LocateMissingString(benchmark::State& state) {
    // No name can match: NameOf gives exactly ten letters with no spaces.
    LocateMissing(state, "Name", Variant("no such name"), {});
}
BENCHMARK(BM_LocateMissingString)->Unit(benchmark::kMillisecond);

void BM_LocateMissingStringCaseInsensitive(benchmark::State& state) {
    LocateMissing(state, "Name", Variant("no such name"), {TLocateOption::loCaseInsensitive});
}
BENCHMARK(BM_LocateMissingStringCaseInsensitive)->Unit(benchmark::kMillisecond);

void BM_LocateMissingInteger(benchmark::State& state) {
    // Seq runs from 0 to kRecords - 1, so -1 matches no record.
    LocateMissing(state, "Seq", Variant(-1), {});
}
BENCHMARK(BM_LocateMissingInteger)->Unit(benchmark::kMillisecond);

} // namespace
