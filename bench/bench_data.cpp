// Reading a fact table through the SQLite query in forward-only mode, compared with a plain
// sqlite3_step loop over the same columns. The table is generated once per run in the temp folder.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "platform/data/SQLiteDB.h"

using namespace plat;

namespace {

constexpr int RowCount = 1000000;

// Reads the second field of /proc/self/statm (resident pages) and converts it to KiB; with
// 4096-byte pages the factor is 4. If the file cannot be read, resident stays 0 and 0 is returned.
long ResidentKb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// 10 columns: five integers, three reals, two short texts; a second table adds a DATETIME
// column stored as ISO-8601 text in place of one integer.
const String& DatabasePath() {
    // The static initializer builds the database on the first call only. The process id in the
    // name keeps concurrent runs on separate files.
    static String path = [] {
        String p = IncludeTrailingPathDelimiter(GetTempDir()) + "kv_bench_data_" + IntToStr(getpid()) + ".db";
        sqlite3* db = nullptr;
        sqlite3_open(p.c_str(), &db);
        // Journal and sync are off, and one BEGIN with the COMMIT below wraps all inserts. This
        // keeps the two million inserts fast. Return codes are not checked.
        sqlite3_exec(db,
                     "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                     "CREATE TABLE fact (id INTEGER, customer INTEGER, product INTEGER, employee INTEGER,"
                     " quantity INTEGER, price REAL, discount REAL, amount REAL, city TEXT, category TEXT);"
                     "CREATE TABLE dated (id INTEGER, customer INTEGER, product INTEGER, orderdate DATETIME,"
                     " quantity INTEGER, price REAL, discount REAL, amount REAL, city TEXT, category TEXT);"
                     "BEGIN;",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* fact = nullptr;
        sqlite3_stmt* dated = nullptr;
        // Each statement is prepared once and rebound for every row.
        sqlite3_prepare_v2(db, "INSERT INTO fact VALUES (?,?,?,?,?,?,?,?,?,?)", -1, &fact, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO dated VALUES (?,?,?,?,?,?,?,?,?,?)", -1, &dated, nullptr);
        static const char* cities[] = {"Berlin",    "London", "Mexico D.F.", "Madrid",
                                       "Sao Paulo", "Bern",   "Graz"};
        static const char* categories[] = {"Beverages",      "Condiments",   "Confections", "Dairy Products",
                                           "Grains/Cereals", "Meat/Poultry", "Produce",     "Seafood"};
        for (int i = 0; i < RowCount; ++i) {
            // i * 37 % 1000 lies in 0..999, so price runs from 1.0 to 100.9.
            double price = 1 + (i * 37 % 1000) / 10.0;
            int quantity = 1 + i % 50;
            char date[24];
            // Year 1994..1997, month 1..12 and day 1..28 keep every date valid. For example, i =
            // 13 gives 1995-02-14.
            std::snprintf(date, sizeof date, "%04d-%02d-%02d 00:00:00", 1994 + i % 4, 1 + i % 12, 1 + i % 28);
            // Both tables get the same row values except column 4.
            for (sqlite3_stmt* s : {fact, dated}) {
                sqlite3_bind_int(s, 1, i);
                sqlite3_bind_int(s, 2, i % 91);
                sqlite3_bind_int(s, 3, i % 77);
                // SQLITE_TRANSIENT makes SQLite copy the date, because its buffer is rewritten for
                // the next row. The city and category literals are static, so they can be bound
                // with SQLITE_STATIC.
                if (s == fact)
                    sqlite3_bind_int(s, 4, i % 9);
                else
                    sqlite3_bind_text(s, 4, date, -1, SQLITE_TRANSIENT);
                sqlite3_bind_int(s, 5, quantity);
                sqlite3_bind_double(s, 6, price);
                sqlite3_bind_double(s, 7, (i % 5) * 0.05);
                sqlite3_bind_double(s, 8, price * quantity);
                sqlite3_bind_text(s, 9, cities[i % 7], -1, SQLITE_STATIC);
                sqlite3_bind_text(s, 10, categories[i % 8], -1, SQLITE_STATIC);
                // Reset after step readies the statement for the next row's bindings.
                sqlite3_step(s);
                sqlite3_reset(s);
            }
        }
        sqlite3_finalize(fact);
        sqlite3_finalize(dated);
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        // This runs after the path is initialized, so the handler's DatabasePath() call returns
        // the finished path and the file is removed at exit.
        std::atexit([] { std::remove(DatabasePath().c_str()); });
        return p;
    }();
    return path;
}

// The baseline: a plain loop that reads every column into the same C++ types the fields give.
// The connection is opened like the query's (read-only, without SQLite's per-call locking).
void PlainStepLoop(benchmark::State& state, const char* table) {
    sqlite3* db = nullptr;
    // The connection lives across all iterations and is closed after the loop.
    sqlite3_open_v2(DatabasePath().c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    String sql = String("SELECT * FROM ") + table;
    for (auto _ : state) {
        sqlite3_stmt* s = nullptr;
        // Preparing inside the timed loop matches the query, which prepares on each Open.
        sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
        Int64 ints = 0;
        double reals = 0;
        std::size_t textBytes = 0;
        long rows = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            // Columns 0, 1, 2 and 4 are integers in both tables. Column 3 depends on the table, so
            // its storage type is checked.
            ints += sqlite3_column_int64(s, 0) + sqlite3_column_int64(s, 1) + sqlite3_column_int64(s, 2) +
                    sqlite3_column_int64(s, 4);
            // In the dated table, column 3 is text and is copied into a String, as the field read
            // would do. In the fact table it is read as an integer.
            if (sqlite3_column_type(s, 3) == SQLITE_TEXT)
                textBytes += String(reinterpret_cast<const char*>(sqlite3_column_text(s, 3)),
                                    static_cast<std::size_t>(sqlite3_column_bytes(s, 3)))
                                 .size();
            else
                ints += sqlite3_column_int64(s, 3);
            reals += sqlite3_column_double(s, 5) + sqlite3_column_double(s, 6) + sqlite3_column_double(s, 7);
            // Columns 8 and 9 are copied into Strings to match the cost of AsString.
            for (int c = 8; c < 10; ++c) {
                String text(reinterpret_cast<const char*>(sqlite3_column_text(s, c)),
                            static_cast<std::size_t>(sqlite3_column_bytes(s, c)));
                textBytes += text.size();
            }
            ++rows;
        }
        sqlite3_finalize(s);
        benchmark::DoNotOptimize(ints);
        benchmark::DoNotOptimize(reals);
        benchmark::DoNotOptimize(textBytes);
        // A short read marks the run as failed instead of reporting a faster time.
        if (rows != RowCount) state.SkipWithError("wrong row count");
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * RowCount);
}

// The same columns through the forward-only query: First, Next and every field read.
void ForwardOnlyQuery(benchmark::State& state, const char* table) {
    TSQLiteConnection connection(nullptr);
    connection.SetDatabaseName(DatabasePath());
    TSQLiteQuery query(nullptr);
    query.SetConnection(&connection);
    // Uni-directional mode must be set before Open.
    query.SetUniDirectional(true);
    query.SQL().SetText(String("SELECT * FROM ") + table);
    long residentBefore = 0, residentAfter = 0;
    for (auto _ : state) {
        query.Open();
        // Resident size is sampled after Open, so the growth counter covers only the row walk. It
        // is overwritten each iteration and reports the last one.
        residentBefore = ResidentKb();
        TField* f[10];
        // The field pointers are fetched once per Open and reused for every row.
        for (int c = 0; c < 10; ++c)
            f[c] = query.Fields()[c];
        // The field's type decides whether column 3 is read as a date or an integer, mirroring the
        // type check in the plain loop.
        bool dated = f[3]->DataType() == TFieldType::ftDateTime;
        Int64 ints = 0;
        double reals = 0;
        std::size_t textBytes = 0;
        long rows = 0;
        query.First();
        while (!query.Eof()) {
            ints += f[0]->AsInteger() + f[1]->AsInteger() + f[2]->AsInteger() + f[4]->AsInteger();
            if (dated)
                reals += f[3]->AsDateTime();
            else
                ints += f[3]->AsInteger();
            reals += f[5]->AsFloat() + f[6]->AsFloat() + f[7]->AsFloat();
            textBytes += f[8]->AsString().size() + f[9]->AsString().size();
            ++rows;
            query.Next();
        }
        residentAfter = ResidentKb();
        query.Close();
        benchmark::DoNotOptimize(ints);
        benchmark::DoNotOptimize(reals);
        benchmark::DoNotOptimize(textBytes);
        if (rows != RowCount) state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * RowCount);
    state.counters["resident_growth_kb"] = static_cast<double>(residentAfter - residentBefore);
}

void BM_PlainStepLoop(benchmark::State& state) {
    PlainStepLoop(state, "fact");
}
void BM_ForwardOnlyQuery(benchmark::State& state) {
    ForwardOnlyQuery(state, "fact");
}
void BM_PlainStepLoopWithDate(benchmark::State& state) {
    PlainStepLoop(state, "dated");
}
void BM_ForwardOnlyQueryWithDate(benchmark::State& state) {
    ForwardOnlyQuery(state, "dated");
}

} // namespace

// These are registered outside the anonymous namespace, but they refer to its functions within the
// same translation unit.
BENCHMARK(BM_PlainStepLoop)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ForwardOnlyQuery)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_PlainStepLoopWithDate)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ForwardOnlyQueryWithDate)->Unit(benchmark::kMillisecond)->MinTime(2);
