#pragma once
// The fact table the cube benchmarks share: in SQLite, built once per process in the temporary
// folder and removed at exit, with the cube definition over it. KV_BENCH_ROWS sets another row
// count than 1,000,000.
//
// Two text dimensions of 10,000 members, an integer dimension of 200,000 members, a lookup
// dimension with a three-level parent-child tree, a range dimension of 15 members, three
// summaries and an integer key.
#include <unistd.h>

#include <cstdlib>

#include "engine/kvQuarlex.h"
#include "platform/data/SQLiteDB.h"

namespace benchdb {

using namespace kv;

inline Integer RowCount() {
    const char* env = std::getenv("KV_BENCH_ROWS");
    return env != nullptr ? static_cast<Integer>(std::atol(env)) : 1000000;
}

inline const String& DatabasePath() {
    static const String path = [] {
        const String p =
            IncludeTrailingPathDelimiter(GetTempDir()) + "kv_bench_facts_" + IntToStr(getpid()) + ".db";
        TSQLiteConnection writer(nullptr);
        writer.SetReadOnly(false);
        writer.SetDatabaseName(p);
        writer.Execute("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF");
        writer.Execute("CREATE TABLE cats (id INTEGER, parent INTEGER, name TEXT)");
        // 10 roots, 100 groups below them, 1,000 leaves below the groups.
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

// The fact query (forward-only) and the lookup query over the database.
struct TSource {
    TSQLiteConnection Connection{nullptr};
    TSQLiteQuery Fact{nullptr};
    TSQLiteQuery Cats{nullptr};
    TSource() {
        Connection.SetDatabaseName(DatabasePath());
        Fact.SetName("qrFact");
        Fact.SetConnection(&Connection);
        Fact.SQL().SetText("select id, city, product, customer, cat, amount, qty, price, total from fact");
        Fact.SetUniDirectional(true);
        Cats.SetName("qrCats");
        Cats.SetConnection(&Connection);
        Cats.SQL().SetText("select * from cats");
    }
};

// The cube's map over the source; the key field when withKey.
inline void DefineCube(TCustomQuarlex& cube, TSource& source, bool withKey) {
    cube.Options()->SetShowProgressBar(false);
    cube.SetDataSet(&source.Fact);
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
    cube.DefineFieldAsDimension("cat", TDimGroup::dgRow, "id", "parent", "name", &source.Cats, {});
    cube.DefineFieldAsDimension("amount", TDimGroup::dgCol, TTransformMethod::tmEqualDensity, 15);
    cube.DefineFieldAsSummary("qty");
    cube.DefineFieldAsSummary("price");
    cube.DefineFieldAsSummary("total");
    if (withKey) cube.DefineKeyFields({"id"});
}

} // namespace benchdb
