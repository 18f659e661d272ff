/*
 * DatabasePath writes the SQLite file on its first call, and Orders() then builds a single TOrders
 * that reads that file into an active cube linked to a grid view and keeps the dimension indexes
 * it finds. Layout moves dimensions between that view's rows, columns and pages and rebuilds it.
 * TFloor reads the same cube's packed fact table directly and rolls sums and counts up each
 * dimension's parents, without using the view. KV_BENCH_ROWS is read only while the file is
 * generated, so it must be set before the first call to DatabasePath or Orders.
 */
#pragma once
// The order-lines cube the aggregation and layout benchmarks share: a generated table of order
// lines in SQLite (1,000,000 lines; KV_BENCH_ROWS sets another count), built once per process in
// the temporary folder and removed at exit; the active cube over it with a view; and the floor
// both measure against, one pass over the packed fact records into a dense array of the finest
// cells.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <random>

#include "ProcStatus.h"
#include "engine/kvQuarlex.h"
#include "platform/data/SQLiteDB.h"

namespace orderlines {

using namespace kv;

// Unset gives 1,000,000; a value atol cannot parse gives 0, and the generator then writes no rows.
inline Integer RowCount() {
    const char* env = std::getenv("KV_BENCH_ROWS");
    return env != nullptr ? static_cast<Integer>(std::atol(env)) : 1000000;
}

// CPU time of the calling thread only, so the difference of two calls leaves out time the core
// spent on other threads and processes.
inline double ThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Order lines: product Zipf(1)-skewed over a fixed permutation, category a function of the
// product, employee and ship_via per order of 1-5 lines, a date uniform over 1994-2001,
// quantity 1..100, unit price k/100 with k in 100..30000, amount = quantity x unit price.
inline const String& DatabasePath() {
    // The lambda runs once, on the first call, and later calls return the same path; the process
    // id in the name keeps parallel runs from sharing one file.
    static const String path = [] {
        const String p =
            IncludeTrailingPathDelimiter(GetTempDir()) + "kv_bench_orders_" + IntToStr(getpid()) + ".db";
        TSQLiteConnection writer(nullptr);
        writer.SetReadOnly(false);
        writer.SetDatabaseName(p);
        // No journal and no sync make the bulk insert fast; the file is temporary and deleted at
        // exit, so losing it on a crash costs nothing.
        writer.Execute("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF");
        writer.Execute(
            "CREATE TABLE lines (product INTEGER, category INTEGER, year INTEGER, quarter INTEGER, "
            "employee INTEGER, ship_via INTEGER, amount REAL)");
        // A fixed seed makes every run generate the same table, so figures compare across runs.
        std::mt19937_64 random(16);
        std::vector<int> permutation(1000);
        for (int i = 0; i < 1000; ++i)
            permutation[i] = i + 1;
        // The shuffle decides which product id gets which popularity rank, so popularity does not
        // follow id order.
        std::shuffle(permutation.begin(), permutation.end(), random);
        // cumulative[i] is the harmonic sum 1 + 1/2 + ... + 1/(i+1); a uniform draw in [0, h)
        // located with lower_bound picks rank i with probability (1/(i+1))/h. With h = H(1000),
        // about 7.49, rank 0 comes up in about 13% of lines.
        std::vector<double> cumulative(1000);
        double h = 0;
        for (int i = 0; i < 1000; ++i)
            cumulative[i] = h += 1.0 / (i + 1);
        std::uniform_real_distribution<double> unit(0, h);
        // One prepared statement, bound, stepped and reset per line, avoids parsing SQL a million
        // times.
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(writer.Handle(), "INSERT INTO lines VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &insert,
                           nullptr);
        // A single transaction around all inserts; without it SQLite would commit each line on its
        // own.
        writer.Execute("BEGIN");
        const Integer rows = RowCount();
        // r advances only in the inner loop; the outer loop makes one order per pass, and r < rows
        // there cuts the last order short so exactly rows lines are written.
        for (Integer r = 0; r < rows;) {
            const int lines = 1 + int(random() % 5);
            const int employee = 1 + int(random() % 10), shipVia = 1 + int(random() % 3);
            const int day = int(random() % (8 * 365));
            // day runs 0..2919, so year is 1994..2001; quarter splits the year at 92-day steps:
            // day 400 gives 1995, day-of-year 35, quarter 1; day-of-year 364 gives quarter 4.
            const int year = 1994 + day / 365, quarter = 1 + (day % 365) / 92;
            for (int l = 0; l < lines && r < rows; ++l, ++r) {
                const int rank = int(std::lower_bound(cumulative.begin(), cumulative.end(), unit(random)) -
                                     cumulative.begin());
                // std::min keeps the rank within 0..999 should lower_bound ever return the end.
                const int product = permutation[std::min(rank, 999)];
                const int quantity = 1 + int(random() % 100);
                const double price = (100 + int(random() % 29901)) / 100.0;
                // Category is 1..20 and fixed per product: product 3 gives 1 + 21 % 20 = 2.
                const int values[] = {product, 1 + (product * 7) % 20, year, quarter, employee, shipVia};
                for (int c = 0; c < 6; ++c)
                    sqlite3_bind_int(insert, c + 1, values[c]);
                sqlite3_bind_double(insert, 7, quantity * price);
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
        }
        sqlite3_finalize(insert);
        writer.Execute("COMMIT");
        // The handler calls DatabasePath again, which by then only returns the stored path.
        std::atexit([] { DeleteFile(DatabasePath()); });
        return p;
    }();
    return path;
}

// The active cube with its view, made once per process.
struct TOrders {
    TSQLiteConnection Connection{nullptr};
    TSQLiteQuery Fact{nullptr};
    TQuarlex Cube{nullptr};
    TWinControl Grid{nullptr};
    // Members initialize in declaration order, so Grid must stay declared before View, which is
    // made over it.
    TGridInfo* View = new TGridInfo(&Grid);
    // Dimension indexes, found by name after activation; the composite ones carry the "a; b" names
    // the cube gives them.
    Integer Product, Year, CatProduct, YearQuarter, Employee, ShipVia;

    TOrders() {
        Connection.SetDatabaseName(DatabasePath());
        Fact.SetConnection(&Connection);
        Fact.SQL().SetText("select product, category, year, quarter, employee, ship_via, amount from lines");
        Fact.SetUniDirectional(true);
        Cube.Options()->SetShowProgressBar(false);
        Cube.SetDataSet(&Fact);
        for (const char* field :
             {"product", "category", "year", "quarter", "employee", "ship_via", "amount"}) {
            TDimSum* item = Cube.DimensionMap()->Add();
            item->SetBaseFieldName(field);
            item->SetDisplayName(field);
            item->SetBaseFieldType(std::strcmp(field, "amount") == 0 ? TFieldType::ftFloat
                                                                     : TFieldType::ftInteger);
        }
        // Category and quarter get no dimension of their own; they appear only inside the two
        // composites below.
        Cube.DefineFieldAsDimension("product", TDimGroup::dgPage);
        Cube.DefineFieldAsDimension("year", TDimGroup::dgPage);
        Cube.DefineFieldAsDimension("employee", TDimGroup::dgPage);
        Cube.DefineFieldAsDimension("ship_via", TDimGroup::dgPage);
        Cube.DefineFieldAsSummary("amount");
        TDimSum* catProduct = Cube.DefineCompositeDimension("CategoryProduct", TDimGroup::dgPage);
        Cube.DefineCompositeMember(catProduct, "category");
        Cube.DefineCompositeMember(catProduct, "product");
        TDimSum* yearQuarter = Cube.DefineCompositeDimension("YearQuarter", TDimGroup::dgPage);
        Cube.DefineCompositeMember(yearQuarter, "year");
        Cube.DefineCompositeMember(yearQuarter, "quarter");
        View->SetCube(&Cube);
        // The view is linked before activation, and pending events are processed before the
        // indexes are read.
        Cube.AddLinkedControl(View);
        Cube.SetActive(true);
        Application()->ProcessMessages();
        auto find = [&](const char* name) { return Cube.Dimensions()->FindFieldName(name); };
        Product = find("product");
        Year = find("year");
        CatProduct = find("category; product");
        YearQuarter = find("year; quarter");
        Employee = find("employee");
        ShipVia = find("ship_via");
    }

    // Rows x columns active, every other dimension in the pages.
    void Layout(Integer rowDim, Integer colDim) {
        auto set = [](TIntegerArray* list, const std::vector<Integer>& ids) {
            list->Clear();
            for (Integer id : ids)
                list->Add(id);
        };
        // Dimension indexes are never negative, so passing -1 for rows or columns puts every
        // dimension in the pages.
        std::vector<Integer> pages;
        for (Integer d = 0; d < Cube.Dimensions()->Count(); ++d)
            if (d != rowDim && d != colDim) pages.push_back(d);
        set(View->RowDimIDs(), rowDim >= 0 ? std::vector<Integer>{rowDim} : std::vector<Integer>{});
        set(View->ColDimIDs(), colDim >= 0 ? std::vector<Integer>{colDim} : std::vector<Integer>{});
        set(View->PageDimIDs(), pages);
        // The pivot change is applied only when EndChange runs, after all three lists are set.
        View->BeginChange();
        View->EndChange(TGridInfoEvent::gePivot);
    }
};

inline TOrders& Orders() {
    // Made on the heap and never destroyed, so nothing depends on destructor order at exit; the
    // cube is activated once, on the first call.
    static TOrders* orders = new TOrders();
    return *orders;
}

// The floor: the dense finest cells of two dimensions by cube member (parents included, where
// only leaves get facts), with one extra member for the total, rolled up through the parents.
struct TFloor {
    Integer NX, NY;
    // Row-major by cube member: cell (cx, cy) sits at cx * NY + cy; the last row and column are
    // the totals.
    std::vector<Double> Sum;
    std::vector<Integer> Count;
    void Run(const TCustomQuarlex& cube, Integer dimX, Integer dimY) {
        const TFactTable& facts = *cube.FactTable();
        const TDimension& x = *cube.Dimensions()->Items(dimX);
        const TDimension& y = *cube.Dimensions()->Items(dimY);
        NX = x.MemberCount() + 1;
        NY = y.MemberCount() + 1;
        Sum.assign(static_cast<size_t>(NX) * NY, 0.0);
        Count.assign(static_cast<size_t>(NX) * NY, 0);
        // Each packed record holds one 4-byte member index per dimension, then the first summary's
        // 8-byte value at DimCount * 4.
        const Byte* records = static_cast<const Byte*>(facts.Data());
        const size_t size = static_cast<size_t>(facts.RecordSize());
        const size_t sumAt = static_cast<size_t>(facts.DimCount()) * 4;
        for (Integer r = 0; r < facts.Count(); ++r) {
            const Byte* record = records + r * size;
            Integer cx, cy;
            Double v;
            // memcpy reads fields that need not be aligned inside the record.
            std::memcpy(&cx, record + dimX * 4, 4);
            std::memcpy(&cy, record + dimY * 4, 4);
            std::memcpy(&v, record + sumAt, 8);
            // With NY = 9, cx = 2 and cy = 3 the cell is at 21.
            const size_t at = static_cast<size_t>(cx) * NY + cy;
            Sum[at] += v;
            ++Count[at];
        }
        // No parent list, or a member past its end, counts as a root (-1).
        auto parentOf = [](const TDimension& d, Integer m) {
            return d.ParentIndexes() != nullptr && m < d.ParentIndexes()->Count()
                       ? d.ParentIndexes()->GetItem(m)
                       : -1;
        };
        // Rows: every leaf row into its ancestors and the total row.
        for (Integer cx = 0; cx < NX - 1; ++cx) {
            // Parents get no facts, so only leaves are added up; a parent passed on would count
            // its leaves twice.
            if (x.IsParent(cx)) continue;
            // A leaf under group 5 whose parent is a root adds into row 5, then into the total row
            // NX-1, where p = -1 ends the walk.
            for (Integer p = parentOf(x, cx);; p = parentOf(x, p)) {
                const Integer target = p >= 0 ? p : NX - 1;
                for (Integer cy = 0; cy < NY; ++cy) {
                    Sum[static_cast<size_t>(target) * NY + cy] += Sum[static_cast<size_t>(cx) * NY + cy];
                    Count[static_cast<size_t>(target) * NY + cy] += Count[static_cast<size_t>(cx) * NY + cy];
                }
                if (p < 0) break;
            }
        }
        // Columns, in every row.
        for (Integer cy = 0; cy < NY - 1; ++cy) {
            if (y.IsParent(cy)) continue;
            for (Integer p = parentOf(y, cy);; p = parentOf(y, p)) {
                const Integer target = p >= 0 ? p : NY - 1;
                for (Integer cx = 0; cx < NX; ++cx) {
                    Sum[static_cast<size_t>(cx) * NY + target] += Sum[static_cast<size_t>(cx) * NY + cy];
                    Count[static_cast<size_t>(cx) * NY + target] += Count[static_cast<size_t>(cx) * NY + cy];
                }
                if (p < 0) break;
            }
        }
    }
};

} // namespace orderlines
