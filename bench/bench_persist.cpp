// Saving and loading the cube of the activation benchmark: 1,000,000 facts read from SQLite with
// two text dimensions of 10,000 members, an integer dimension of 200,000 members, a lookup
// dimension with a three-level parent-child tree, a range dimension of 15 members and three
// summaries. Throughput is counted in bytes of the uncompressed container. KV_BENCH_ROWS sets
// another row count.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>

#include "engine/kvQuarlex.h"
#include "platform/data/SQLiteDB.h"

namespace {

using namespace kv;

Integer RowCount() {
    const char* env = std::getenv("KV_BENCH_ROWS");
    return env != nullptr ? static_cast<Integer>(std::atol(env)) : 1000000;
}

// The same tables as the activation benchmark, built once in the temporary folder.
const String& DatabasePath() {
    static const String path = [] {
        const String p =
            IncludeTrailingPathDelimiter(GetTempDir()) + "kv_bench_persist_" + IntToStr(getpid()) + ".db";
        TSQLiteConnection writer(nullptr);
        writer.SetReadOnly(false);
        writer.SetDatabaseName(p);
        writer.Execute("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF");
        writer.Execute("CREATE TABLE cats (id INTEGER, parent INTEGER, name TEXT)");
        writer.Execute(
            "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 1110) "
            "INSERT INTO cats SELECT x, CASE WHEN x <= 10 THEN NULL WHEN x <= 110 THEN 1 + (x - 11) / 10 "
            "ELSE 11 + (x - 111) / 10 END, 'Category ' || x FROM n");
        writer.Execute(
            "CREATE TABLE fact (id INTEGER, city TEXT, product TEXT, customer INTEGER, cat INTEGER, "
            "amount REAL, qty REAL, price REAL, total REAL)");
        writer.Execute(
            "WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < " +
            IntToStr(RowCount() - 1) +
            ") INSERT INTO fact SELECT x, 'City ' || (x * 7919 % 10000), 'Product ' || (x * 104729 % 10000), "
            "x * 48271 % 200000, 111 + x * 31 % 1000, (x * 2654435761 % 100000) / 100.0, x % 17, "
            "(x % 1000) / 10.0, (x % 17) * ((x % 1000) / 10.0) FROM n");
        std::atexit([] { DeleteFile(DatabasePath()); });
        return p;
    }();
    return path;
}

// The activated cube, kept for the whole run.
TQuarlex& Cube() {
    static TSQLiteConnection connection(nullptr);
    static TSQLiteQuery fact(nullptr), cats(nullptr);
    static TQuarlex cube(nullptr);
    if (cube.Active()) return cube;
    connection.SetDatabaseName(DatabasePath());
    fact.SetName("qrFact");
    fact.SetConnection(&connection);
    fact.SQL().SetText("select id, city, product, customer, cat, amount, qty, price, total from fact");
    fact.SetUniDirectional(true);
    cats.SetName("qrCats");
    cats.SetConnection(&connection);
    cats.SQL().SetText("select * from cats");
    cube.Options()->SetShowProgressBar(false);
    cube.SetDataSet(&fact);
    const auto add = [&](const char* field, TFieldType type) {
        TDimSum* item = cube.DimensionMap()->Add();
        item->SetBaseFieldName(field);
        item->SetDisplayName(field);
        item->SetBaseFieldType(type);
    };
    add("id", TFieldType::ftInteger);
    add("city", TFieldType::ftString);
    add("product", TFieldType::ftString);
    add("customer", TFieldType::ftInteger);
    add("cat", TFieldType::ftInteger);
    add("amount", TFieldType::ftFloat);
    add("qty", TFieldType::ftFloat);
    add("price", TFieldType::ftFloat);
    add("total", TFieldType::ftFloat);
    cube.DefineFieldAsDimension("city", TDimGroup::dgRow);
    cube.DefineFieldAsDimension("product", TDimGroup::dgCol);
    cube.DefineFieldAsDimension("customer", TDimGroup::dgPage);
    cube.DefineFieldAsDimension("cat", TDimGroup::dgRow, "id", "parent", "name", &cats, {});
    cube.DefineFieldAsDimension("amount", TDimGroup::dgCol, TTransformMethod::tmEqualDensity, 15);
    cube.DefineFieldAsSummary("qty");
    cube.DefineFieldAsSummary("price");
    cube.DefineFieldAsSummary("total");
    cube.SetActive(true);
    return cube;
}

Int64 ContainerSize() {
    static const Int64 size = [] {
        TMemoryStream stream;
        Cube().WriteCommonStream(stream);
        return stream.Size();
    }();
    return size;
}

TMemoryStream& Saved() {
    static TMemoryStream saved;
    if (saved.Size() == 0) Cube().SaveToStream(saved);
    return saved;
}

void BM_SaveCube(benchmark::State& state) {
    TQuarlex& cube = Cube();
    Int64 compressed = 0;
    for (auto _ : state) {
        TMemoryStream out;
        cube.SaveToStream(out);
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
        TCustomMemoryStream in(saved.Memory(), saved.Size());
        cube.LoadFromStream(in);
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
    TMemoryStream container;
    Cube().WriteCommonStream(container);
    TQuarlex cube(nullptr);
    for (auto _ : state) {
        container.SetPosition(0);
        TUserDataTarget none;
        cube.ReadCommonStream(container, none);
        if (!cube.Active()) state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(state.iterations() * ContainerSize());
}
BENCHMARK(BM_ReadContainer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
