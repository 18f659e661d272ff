// Aggregation of a view: cell codes, base cells, parent cells of a two-level dimension, lines of
// totals for every mask, the statistics of the second pass, visibility, and reading through
// GetAggregate. The reference for sums, counts, averages, minima and maxima is SQLite's GROUP BY
// per grouping set; for the statistics a two-pass long-double computation in the test.
#include "CubeTestDb.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <random>

#include "engine/kvQuarlexCodes.h"
#include "foundation/kvResStr.h"

using namespace cubetest;

namespace {

Integer DimOf(const TCustomQuarlex& cube, const String& fieldName) {
    return cube.Dimensions()->FindFieldName(fieldName);
}

// Reads one function of one cell; nullopt when the cell has no value.
std::optional<Double> Read(TGridInfo& view, Integer sumID, const std::vector<Integer>& cell, TFunction f) {
    TIntegerArray index;
    for (Integer e : cell)
        index.Add(e);
    Double value = -12345;
    if (!view.GetAggregate(view.SummaryStates()->Items(sumID), &index, f, value)) {
        EXPECT_EQ(value, -12345) << "a cell without value leaves the argument alone";
        return std::nullopt;
    }
    return value;
}

bool Near(long double expected, Double actual, long double relative = 1e-9L) {
    const long double scale = std::max<long double>(1, std::fabs(expected));
    return std::fabs(expected - actual) <= relative * scale;
}

// The double nearest to the exact sum of finite values, ties to even, found apart from the
// engine's way: the exact partial sums of Shewchuk's algorithm, rounded as Python's math.fsum
// rounds them.
Double CorrectlyRoundedSum(const std::vector<Double>& values) {
    std::vector<Double> partials;
    for (Double x : values) {
        std::size_t i = 0;
        for (std::size_t j = 0; j < partials.size(); ++j) {
            Double y = partials[j];
            if (std::fabs(x) < std::fabs(y)) std::swap(x, y);
            const Double high = x + y;
            const Double low = y - (high - x);
            if (low != 0) partials[i++] = low;
            x = high;
        }
        partials.resize(i);
        partials.push_back(x);
    }
    if (partials.empty()) return 0;
    std::size_t n = partials.size();
    Double high = partials[--n], low = 0;
    while (n > 0) {
        const Double x = high, y = partials[--n];
        high = x + y;
        low = y - (high - x);
        if (low != 0) break;
    }
    // A rest of exactly half an ulp rounds to even only when what lies below it says nothing.
    if (n > 0 && ((low < 0 && partials[n - 1] < 0) || (low > 0 && partials[n - 1] > 0))) {
        const Double y = low * 2, x = high + y;
        if (y == x - high) high = x;
    }
    return high;
}

// Statistics of a list of values the long way: sorted for the median, two passes in long double
// for the moments.
struct TReference {
    Integer N = 0;
    long double Sum = 0, Min = 0, Max = 0, Median = 0, Variance = 0, MeanAbsDev = 0, Skewness = 0,
                Kurtosis = 0;
    explicit TReference(std::vector<Double> v) {
        N = static_cast<Integer>(v.size());
        if (N == 0) return;
        std::sort(v.begin(), v.end());
        Min = v.front();
        Max = v.back();
        Median = N % 2 ? v[N / 2] : (static_cast<long double>(v[N / 2 - 1]) + v[N / 2]) / 2;
        for (Double x : v)
            Sum += x;
        const long double mean = Sum / N;
        long double s2 = 0, s3 = 0, s4 = 0, sa = 0;
        for (Double x : v) {
            const long double d = x - mean;
            sa += std::fabs(d);
            s2 += d * d;
            s3 += d * d * d;
            s4 += d * d * d * d;
        }
        if (N < 2) return;
        Variance = s2 / (N - 1);
        MeanAbsDev = sa / N;
        if (Variance != 0) {
            Skewness = s3 / (std::sqrt(Variance) * Variance * N);
            Kurtosis = s4 / (Variance * Variance * N) - 3;
        }
    }
};

// a (12 members), the two-level composite B = b1 > b2 (4 parents, 20 leaves), c (3 members), the
// summary v with negative values and NULLs; b1 and b2 alone lie in the pages.
struct AggFixture : ::testing::Test {
    struct TRow {
        int a, b1, b2, c;
        bool null;
        double v;
    };

    void SetUp() override {
        std::mt19937 random(20261214);
        db.Exec("CREATE TABLE t (a INTEGER, b1 INTEGER, b2 INTEGER, c INTEGER, v REAL)");
        db.Exec("BEGIN");
        for (int r = 0; r < 2000; ++r) {
            TRow row{1 + int(random() % 12), 1 + int(random() % 4), 1 + int(random() % 5),
                     1 + int(random() % 3),  random() % 20 == 0,    (int(random() % 20001) - 10000) / 100.0};
            if (row.null) row.v = 0;
            rows.push_back(row);
            db.Exec("INSERT INTO t VALUES (:a, :b1, :b2, :c, :v)",
                    {row.a, row.b1, row.b2, row.c, row.null ? Variant() : Variant(row.v)});
        }
        db.Exec("COMMIT");
        cube.Options()->SetShowProgressBar(false);
        AddDim(cube, "a", TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgRow);
        AddDim(cube, "b1", TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgPage);
        AddDim(cube, "b2", TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgPage);
        AddDim(cube, "c", TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgCol);
        AddSum(cube, "v");
        TDimSum* composite = cube.DefineCompositeDimension("B", TDimGroup::dgRow);
        cube.DefineCompositeMember(composite, "b1");
        cube.DefineCompositeMember(composite, "b2");
        cube.SetDataSet(db.Query("select * from t"));
        view = host.View;
        view->SetCube(&cube);
        cube.AddLinkedControl(view);
        cube.SetActive(true);
        Application()->ProcessMessages();
        dimA = DimOf(cube, "a");
        dimB = DimOf(cube, "b1; b2");
        dimC = DimOf(cube, "c");
        ASSERT_GE(dimB, 0);
        ASSERT_EQ(cube.FactTable()->Count(), 2000);
    }
    void TearDown() override { Application()->ProcessMessages(); }

    void Layout(const std::vector<Integer>& rowIDs, const std::vector<Integer>& colIDs,
                const std::vector<Integer>& pageIDs) {
        SetList(view->RowDimIDs(), rowIDs);
        SetList(view->ColDimIDs(), colIDs);
        SetList(view->PageDimIDs(), pageIDs);
        view->EndChange(TGridInfoEvent::gePivot);
    }
    TDimensionState* ActiveState(Integer position) const {
        return view->DimState(view->ActiveDimIDs()->GetItem(position));
    }
    // The position in the view of fact row r's member of the active position.
    Integer PositionOf(Integer r, Integer position) const {
        const Integer dim = view->ActiveDimIDs()->GetItem(position);
        return ActiveState(position)->StateIndexOfCubeMember()->GetItem(cube.FactTable()->GetDim(r, dim));
    }
    // The cells of line mask each fact row belongs to (its members and, for the multi-level
    // dimension, the member's ancestors), with the values of the row in row order.
    std::map<std::vector<Integer>, std::vector<Double>>
    Groups(Cardinal mask, const std::function<bool(Integer)>& keep = {}) {
        std::map<std::vector<Integer>, std::vector<Double>> groups;
        const Integer active = view->ActiveDimIDs()->Count();
        for (Integer r = 0; r < Integer(rows.size()); ++r) {
            if (keep && !keep(r)) continue;
            std::vector<std::vector<Integer>> choices(static_cast<size_t>(active));
            for (Integer i = 0; i < active; ++i) {
                if ((mask >> i) & 1u) {
                    choices[i] = {-1};
                    continue;
                }
                for (Integer m = PositionOf(r, i); m >= 0; m = ActiveState(i)->GetParentIndex(m))
                    choices[i].push_back(m);
            }
            std::vector<Integer> cell(static_cast<size_t>(active));
            std::function<void(Integer)> expand = [&](Integer i) {
                if (i == active) {
                    groups[cell].push_back(rows[r].v);
                    return;
                }
                for (Integer m : choices[i]) {
                    cell[i] = m;
                    expand(i + 1);
                }
            };
            expand(0);
        }
        return groups;
    }
    // Every cell of line mask, members and totals as the mask says.
    std::vector<std::vector<Integer>> AllCells(Cardinal mask) const {
        std::vector<std::vector<Integer>> cells{{}};
        for (Integer i = 0; i < view->ActiveDimIDs()->Count(); ++i) {
            std::vector<std::vector<Integer>> next;
            for (const auto& cell : cells) {
                if ((mask >> i) & 1u) {
                    next.push_back(cell);
                    next.back().push_back(-1);
                    continue;
                }
                for (Integer m = 0; m < ActiveState(i)->MemberCount(); ++m) {
                    next.push_back(cell);
                    next.back().push_back(m);
                }
            }
            cells = std::move(next);
        }
        return cells;
    }

    std::vector<TRow> rows;
    TCubeDb db;
    TQuarlex cube{nullptr};
    TViewHost host;
    TGridInfo* view = nullptr;
    Integer dimA = -1, dimB = -1, dimC = -1;
};

} // namespace

// ================================================================ codes
TEST_F(AggFixture, CodesFollowTheActiveDimensionsWithTheTotalAsTheLastDigit) {
    // One-, two- and three-member dimensions: with the default group and the total their radices
    // are 3, 4 and 5.
    db.Exec("CREATE TABLE s (x INTEGER, y INTEGER, z INTEGER, v REAL)");
    db.Exec("INSERT INTO s VALUES (1, 1, 1, 1), (1, 2, 2, 2), (1, 1, 3, 4)");
    TQuarlex small(nullptr);
    small.Options()->SetShowProgressBar(false);
    AddDim(small, "x", TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgRow);
    AddDim(small, "y", TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgRow);
    AddDim(small, "z", TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgCol);
    AddSum(small, "v");
    small.SetDataSet(db.Query("select * from s"));
    TViewHost h;
    h.View->SetCube(&small);
    small.AddLinkedControl(h.View);
    small.SetActive(true);
    TGridInfo& v = *h.View;
    EXPECT_EQ(Ints(v.ActiveDimIDs()), (std::vector<Integer>{2, 1, 0})) << "largest first";
    EXPECT_EQ(v.ActiveCapacity(), 60u);
    // The weights when the digits come in the order x, y, z.
    SetList(v.ActiveDimIDs(), {0, 1, 2});
    v.InitSumIndexes();
    v.InitSummaries();
    EXPECT_EQ(v.DimState(0)->CellCodeWeight(), 20u);
    EXPECT_EQ(v.DimState(1)->CellCodeWeight(), 5u);
    EXPECT_EQ(v.DimState(2)->CellCodeWeight(), 1u);
    EXPECT_EQ(v.ActiveCapacity(), 60u);
    TIntegerArray index;
    for (Integer e : {1, -1, 0})
        index.Add(e);
    EXPECT_EQ(v.SumIndex2CalcOffset(index), 35);
    EXPECT_EQ(Ints(v.CalcOffset2SumIndex(35)), (std::vector<Integer>{1, -1, 0}));
    TIntegerArray* visible = nullptr;
    EXPECT_TRUE(v.CalcOffset2SumIndexVisible(35, visible));
    EXPECT_EQ(Ints(visible), (std::vector<Integer>{1, -1, 0}));
    EXPECT_EQ(v.CalcLineOffset(index, 5), 59) << "every bit of the line becomes a total";
    EXPECT_EQ(Ints(&index), (std::vector<Integer>{-1, -1, -1}));

    // A capacity beyond signed codes fails and leaves the weights and capacity as they were.
    db.Exec("CREATE TABLE big (w1 INTEGER, w2 INTEGER, w3 INTEGER, w4 INTEGER, v REAL)");
    db.Exec("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 70000) "
            "INSERT INTO big SELECT k, k, k, k, 1 FROM n");
    TQuarlex wide(nullptr);
    wide.Options()->SetShowProgressBar(false);
    for (const char* name : {"w1", "w2", "w3", "w4"})
        AddDim(wide, name, TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgPage);
    AddSum(wide, "v");
    wide.SetDataSet(db.Query("select * from big"));
    TViewHost hw;
    hw.View->SetCube(&wide);
    wide.AddLinkedControl(hw.View);
    wide.SetActive(true);
    TGridInfo& w = *hw.View;
    SetList(w.RowDimIDs(), {0, 1, 2});
    SetList(w.PageDimIDs(), {3});
    w.EndChange(TGridInfoEvent::gePivot);
    const UInt64 capacity = w.ActiveCapacity();
    const UInt64 weight = w.DimState(0)->CellCodeWeight();
    EXPECT_EQ(capacity, 70002ull * 70002ull * 70002ull);
    w.ActiveDimIDs()->Add(3);
    EXPECT_EQ(
        ErrorOf([&] { w.InitSummaries(); }),
        "Too large cube active capacity. Decrease the number of active dimensions or dimension capacity.");
    EXPECT_EQ(w.ActiveCapacity(), capacity);
    EXPECT_EQ(w.DimState(0)->CellCodeWeight(), weight);
}

TEST_F(AggFixture, WithoutActiveDimensionsTheOnlyCellIsTheGrandTotal) {
    Layout({}, {}, {dimA, dimC});
    ASSERT_EQ(view->ActiveDimIDs()->Count(), 0);
    EXPECT_EQ(view->ActiveCapacity(), 1u);
    long double sum = 0;
    for (const TRow& row : rows)
        sum += row.v;
    EXPECT_TRUE(Near(sum, Read(*view, 0, {}, TFunction::stSum).value()));
    EXPECT_EQ(Read(*view, 0, {}, TFunction::stCount), 2000);
}

// ================================================================ the tree
TEST(SummaryArray, MergesInAnyOrderGiveSortedCellsAndTheDenseScanIsBitIdentical) {
    std::mt19937 random(7);
    TSummaryArray tree;
    std::map<Int64, std::pair<Double, Integer>> expected;
    for (int i = 0; i < 20000; ++i) {
        const Int64 code = Int64(random() % 3000) * (random() % 2 ? 1 : -1) * 1000003;
        const Double value = (Double(random() % 2001) - 1000) / 7;
        tree.Merge(code, value, 1);
        auto [it, fresh] = expected.try_emplace(code, value, 1);
        if (!fresh) {
            it->second.first += value;
            ++it->second.second;
        }
    }
    // Blocks of 910 nodes.
    EXPECT_EQ(tree.NodeCount(), Integer(expected.size()));
    TInt64Array keys;
    keys.SetDuplicates(TDuplicates::dupIgnore);
    keys.SetSorted(true);
    std::unique_ptr<TTotals> totals(tree.ConvertToTotals(&keys));
    ASSERT_EQ(totals->MemberCount(), Integer(expected.size()));
    Integer k = 0;
    for (const auto& [code, sums] : expected) {
        EXPECT_EQ(keys[k], code);
        EXPECT_EQ(std::memcmp(&totals->Values()->List()[k], &sums.first, 8), 0) << "sums in merge order";
        EXPECT_EQ(totals->Counts()->GetItem(k), sums.second);
        ++k;
    }
    // A second conversion on the same keys reuses them.
    std::unique_ptr<TTotals> again(tree.ConvertToTotals(&keys));
    EXPECT_EQ(keys.Count(), Integer(expected.size()));
    Double value;
    Integer count;
    PFunctionValues stats;
    EXPECT_TRUE(again->Find(expected.begin()->first, value, count, stats));
    EXPECT_EQ(stats, nullptr);
    EXPECT_FALSE(again->Find(1, value, count, stats));
    // Freeing totals empties their shared keys.
    totals.reset();
    EXPECT_EQ(keys.Count(), 0);
}

// Cells handed over in ascending order read, convert and take further merges as the tree of
// their merges does, also when the shared keys already hold some codes.
TEST(SummaryArray, CellsGivenInAscendingOrderActAsTheTreeOfTheirMerges) {
    std::mt19937 random(11);
    std::vector<Int64> codes;
    std::vector<Double> values;
    std::vector<Integer> counts;
    for (Int64 code = -3000; code < 3000; code += 1 + Int64(random() % 5)) {
        codes.push_back(code);
        values.push_back((Double(random() % 2001) - 1000) / 7);
        counts.push_back(Integer(1 + random() % 3));
    }
    const auto n = Integer(codes.size());
    auto keysOf = [](const std::vector<Int64>& some) {
        auto keys = std::make_unique<TInt64Array>();
        keys->SetDuplicates(TDuplicates::dupIgnore);
        keys->SetSorted(true);
        for (Int64 code : some)
            keys->Add(code);
        return keys;
    };
    auto same = [](const TTotals& a, const TTotals& b) {
        ASSERT_EQ(a.MemberCount(), b.MemberCount());
        ASSERT_EQ(a.Keys()->Count(), b.Keys()->Count());
        for (Integer i = 0; i < a.Keys()->Count(); ++i)
            ASSERT_EQ(a.Keys()->GetItem(i), b.Keys()->GetItem(i));
        for (Integer i = 0; i < a.MemberCount(); ++i) {
            ASSERT_EQ(std::memcmp(&a.Values()->List()[i], &b.Values()->List()[i], 8), 0) << i;
            ASSERT_EQ(a.Counts()->GetItem(i), b.Counts()->GetItem(i)) << i;
        }
    };
    // The blocks of arrays are taken over, those of vectors and pointers copied.
    auto assign = [&](TSummaryArray& tree, int how) {
        if (how == 1) {
            tree.AssignAscending(std::vector<Int64>(codes), std::vector<Double>(values), std::vector<Integer>(counts));
        } else if (how == 2) {
            TInt64Array c;
            TDoubleArray v;
            TIntegerArray k;
            for (Integer i = 0; i < n; ++i) {
                c.Add(codes[size_t(i)]);
                v.Add(values[size_t(i)]);
                k.Add(counts[size_t(i)]);
            }
            tree.AssignAscending(c, v, k);
            EXPECT_EQ(c.Count() + v.Count() + k.Count(), 0);
        } else {
            tree.AssignAscending(n, codes.data(), values.data(), counts.data());
        }
    };
    for (int how = 0; how < 3; ++how) {
        SCOPED_TRACE(how == 2 ? "taken over" : how == 1 ? "moved in" : "copied in");
        TSummaryArray given, merged;
        assign(given, how);
        for (Integer i = 0; i < n; ++i)
            merged.Merge(codes[size_t(i)], values[size_t(i)], counts[size_t(i)]);
        EXPECT_EQ(given.NodeCount(), n);
        Double value;
        Integer count;
        EXPECT_TRUE(given.Find(codes[7], value, count));
        EXPECT_EQ(value, values[7]);
        EXPECT_EQ(count, counts[7]);
        EXPECT_FALSE(given.Find(codes[7] + 1 == codes[8] ? -5000 : codes[7] + 1, value, count));
        // Empty keys are filled; keys holding some of the codes get the others inserted.
        for (const std::vector<Int64>& held : {std::vector<Int64>{}, std::vector<Int64>{codes[3], codes[50]}}) {
            auto keysA = keysOf(held), keysB = keysOf(held);
            std::unique_ptr<TTotals> a(given.ConvertToTotals(keysA.get())), b(merged.ConvertToTotals(keysB.get()));
            same(*a, *b);
        }
        // A tree done with hands its cells over: onto empty keys, keys holding some codes, and
        // keys holding them all already (a second summary of the line); it is left empty.
        for (const std::vector<Int64>& held : {std::vector<Int64>{}, std::vector<Int64>{codes[3], codes[50]}, codes}) {
            TSummaryArray done;
            assign(done, how);
            auto keysA = keysOf(held), keysB = keysOf(held);
            std::unique_ptr<TTotals> a(done.MoveIntoTotals(keysA.get())), b(merged.ConvertToTotals(keysB.get()));
            same(*a, *b);
            EXPECT_EQ(done.NodeCount(), 0);
            EXPECT_FALSE(done.Find(codes[7], value, count));
        }
        // Merging on makes the nodes: new codes and codes already there.
        for (Int64 code : {Int64(-4000), codes[10], Int64(4000), codes[size_t(n) - 1]}) {
            given.Merge(code, 0.125, 2);
            merged.Merge(code, 0.125, 2);
        }
        EXPECT_EQ(given.NodeCount(), merged.NodeCount());
        auto keysA = keysOf({}), keysB = keysOf({});
        std::unique_ptr<TTotals> a(given.ConvertToTotals(keysA.get())), b(merged.ConvertToTotals(keysB.get()));
        same(*a, *b);
    }
}

// Each base cell holds the double nearest to the exact sum of its facts, and a residual that
// makes up the rest exactly, in the dense scan (few cells) and in the scan of sorted rows.
TEST_F(AggFixture, BaseCellsAreTheExactSumsOfTheirFactsRoundedOnce) {
    for (const auto& layout : std::vector<std::vector<Integer>>{{dimC}, {dimA, dimC}, {dimA, dimB, dimC}}) {
        Layout(layout, {}, {});
        TTotals* base = view->SummaryStates()->Items(0)->BaseTotals();
        std::map<Int64, std::vector<Double>> facts;
        for (Integer r = 0; r < Integer(rows.size()); ++r) {
            TIntegerArray index;
            for (Integer i = 0; i < view->ActiveDimIDs()->Count(); ++i)
                index.Add(PositionOf(r, i));
            if (!view->IsLeaf(index)) continue;
            facts[view->SumIndex2CalcOffset(index)].push_back(cube.FactTable()->GetSum(r, 0));
        }
        ASSERT_EQ(base->MemberCount(), Integer(facts.size()));
        Integer k = 0, inexact = 0;
        for (auto& [code, values] : facts) {
            EXPECT_EQ(base->Keys()->GetItem(k), code);
            const Double value = base->Values()->GetItem(k);
            EXPECT_EQ(std::bit_cast<UInt64>(value), std::bit_cast<UInt64>(CorrectlyRoundedSum(values)));
            EXPECT_EQ(base->Counts()->GetItem(k), Integer(values.size()));
            const Double residual = base->ResidualList() != nullptr ? base->ResidualList()[k] : 0;
            inexact += residual != 0;
            values.push_back(-value);
            values.push_back(-residual);
            EXPECT_EQ(CorrectlyRoundedSum(values), 0) << "value and residual make the exact sum";
            ++k;
        }
        if (layout.size() == 1) {
            EXPECT_GT(inexact, 0) << "cents do not add up exactly in binary";
        }
    }
}

// ================================================================ the same total in every layout
// A cell's value does not depend on where the other dimensions stand: the same fact rows give the
// same double in every layout, the one nearest to their exact sum. The values make many sums
// decimal halves of a cent, which a double summed in another order shows as the cent below in
// one layout and the cent above in the next. Every dimension (a, the two-level B, c) goes to the
// rows, the columns and the pages, in every order on a side, with no filter, a page filter on a,
// and filters on B and c. Each cell a layout shows is keyed by its members, a dimension in the
// pages standing at its total, and must show the same text wherever its key comes back.
TEST(AggregateLayouts, TheSameFactRowsShowTheSameTotalInEveryLayout) {
    std::mt19937 random(54);
    TCubeDb db;
    db.Exec("CREATE TABLE f (a INTEGER, b1 INTEGER, b2 INTEGER, c INTEGER, v REAL, w REAL)");
    db.Exec("BEGIN");
    for (int i = 0; i < 3000; ++i) {
        // v as the demo's discounts come: a discount of 5 to 20 percent of a quantity at a price
        // in cents; w of three decimals, large and of both signs: two summaries of other units
        // that the lines compute together.
        const double v =
            (1 + int(random() % 4)) * 0.05 * int(1 + random() % 40) * ((100 + int(random() % 9000)) / 100.0);
        const double w = (int(random() % 3000001) - 1000000) / 1000.0;
        db.Exec("INSERT INTO f VALUES (:a, :b1, :b2, :c, :v, :w)",
                {1 + int(random() % 6), 1 + int(random() % 3), 1 + int(random() % 4), 1 + int(random() % 5),
                 v, w});
    }
    db.Exec("COMMIT");
    TQuarlex cube{nullptr};
    TViewHost host;
    TGridInfo& view = *host.View;
    cube.Options()->SetShowProgressBar(false);
    AddDim(cube, "a", TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgRow);
    AddDim(cube, "b1", TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgNone);
    AddDim(cube, "b2", TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgNone);
    AddDim(cube, "c", TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgCol);
    AddSum(cube, "v");
    AddSum(cube, "w");
    TDimSum* composite = cube.DefineCompositeDimension("B", TDimGroup::dgRow);
    cube.DefineCompositeMember(composite, "b1");
    cube.DefineCompositeMember(composite, "b2");
    cube.SetDataSet(db.Query("select * from f"));
    view.SetCube(&cube);
    cube.AddLinkedControl(&view);
    cube.SetActive(true);
    Application()->ProcessMessages();
    const Integer dims[3] = {DimOf(cube, "a"), DimOf(cube, "b1; b2"), DimOf(cube, "c")};
    ASSERT_GE(dims[1], 0);
    ASSERT_GT(view.DimState(dims[1])->LevelCount(), 1);
    const TFactTable& table = *cube.FactTable();
    ASSERT_EQ(table.Count(), 3000);

    // Every layout: each dimension in the rows, the columns or the pages, in every order on a side.
    std::vector<std::pair<std::vector<Integer>, std::vector<Integer>>> layouts;
    for (int code = 0; code < 27; ++code) {
        std::vector<Integer> rowSide, colSide;
        for (int d = 0, k = code; d < 3; ++d, k /= 3)
            if (k % 3 == 0)
                rowSide.push_back(dims[d]);
            else if (k % 3 == 1)
                colSide.push_back(dims[d]);
        std::sort(rowSide.begin(), rowSide.end());
        std::sort(colSide.begin(), colSide.end());
        do {
            do
                layouts.emplace_back(rowSide, colSide);
            while (std::next_permutation(colSide.begin(), colSide.end()));
        } while (std::next_permutation(rowSide.begin(), rowSide.end()));
    }
    ASSERT_EQ(layouts.size(), 49u);

    TDimensionState* a = view.DimState(dims[0]);
    TDimensionState* b = view.DimState(dims[1]);
    TDimensionState* c = view.DimState(dims[2]);
    Integer leafB = -1;
    for (Integer m = 0; m < b->MemberCount() && leafB < 0; ++m)
        if (b->GetParentIndex(m) >= 0 && !b->HasChildren(m)) leafB = m;
    ASSERT_GE(leafB, 0);
    const std::vector<std::vector<std::pair<TDimensionState*, Integer>>> filters = {
        {},
        {{a, a->FindIndexByID(Variant(2))}, {a, a->FindIndexByID(Variant(5))}},
        {{b, leafB}, {c, c->FindIndexByID(Variant(3))}}};
    int halves = 0, gridCells = 0;
    for (std::size_t f = 0; f < filters.size(); ++f) {
        SCOPED_TRACE("filter " + IntToStr(Integer(f)));
        for (const auto& [state, member] : filters[f])
            state->SetVisible(member, false);
        // Per summary and key: the text first shown, and the layout that showed it.
        std::map<std::pair<Integer, std::vector<Integer>>, std::pair<String, std::size_t>> shown;
        std::map<std::pair<Integer, std::vector<Integer>>, std::pair<UInt64, UInt64>> moments;
        for (std::size_t l = 0; l < layouts.size(); ++l) {
            std::vector<Integer> pageSide;
            for (Integer d : dims)
                if (std::count(layouts[l].first.begin(), layouts[l].first.end(), d) +
                        std::count(layouts[l].second.begin(), layouts[l].second.end(), d) ==
                    0)
                    pageSide.push_back(d);
            SetList(view.RowDimIDs(), layouts[l].first);
            SetList(view.ColDimIDs(), layouts[l].second);
            SetList(view.PageDimIDs(), pageSide);
            view.EndChange(TGridInfoEvent::gePivot);
            Application()->ProcessMessages();
            const Integer active = view.ActiveDimIDs()->Count();
            std::vector<std::vector<Integer>> cells{{}};
            for (Integer i = 0; i < active; ++i) {
                std::vector<std::vector<Integer>> next;
                for (const auto& cell : cells)
                    for (Integer m = -1; m < view.DimState(view.ActiveDimIDs()->GetItem(i))->MemberCount();
                         ++m) {
                        next.push_back(cell);
                        next.back().push_back(m);
                    }
                cells = std::move(next);
            }
            for (const auto& cell : cells) {
                std::vector<Integer> key(3, -1);
                for (Integer i = 0; i < active; ++i)
                    key[std::find(dims, dims + 3, view.ActiveDimIDs()->GetItem(i)) - dims] = cell[i];
                for (Integer m = 0; m < 2; ++m) {
                    const auto sum = Read(view, m, cell, TFunction::stSum);
                    if (!sum) continue;
                    // The average divides the same sum, and the variance adds each fact's deviation
                    // from it in the same order (the summary's iterator's) in every layout.
                    const auto average = Read(view, m, cell, TFunction::stAverage);
                    const auto variance = Read(view, m, cell, TFunction::stVariance);
                    ASSERT_TRUE(average && variance);
                    const std::pair<UInt64, UInt64> bits{std::bit_cast<UInt64>(*average),
                                                         std::bit_cast<UInt64>(*variance)};
                    const auto moment = moments.try_emplace({m, key}, bits).first;
                    ASSERT_EQ(bits, moment->second)
                        << "summary " << m << "'s average and variance in layout " << l;
                    const String text = FormatFloat("#,##0.00", *sum);
                    const auto [it, first] = shown.try_emplace({m, key}, text, l);
                    if (!first) {
                        ASSERT_EQ(text, it->second.first) << "summary " << m << " shown in layout " << l
                                                          << " and in layout " << it->second.second;
                        continue;
                    }
                    // The first time a key shows: the nearest double to the exact sum of its facts.
                    std::vector<Double> values;
                    for (Integer r = 0; r < table.Count(); ++r) {
                        bool counts = true;
                        for (Integer d = 0; d < 3 && counts; ++d) {
                            const TDimensionState* state = view.DimState(dims[d]);
                            Integer p = state->StateIndexOfCubeMember()->GetItem(table.GetDim(r, dims[d]));
                            counts = state->GetVisible(p);
                            while (counts && key[d] >= 0 && p >= 0 && p != key[d])
                                p = state->GetParentIndex(p);
                            counts = counts && (key[d] < 0 || p == key[d]);
                        }
                        if (counts) values.push_back(table.GetSum(r, m));
                    }
                    ASSERT_EQ(*sum, CorrectlyRoundedSum(values)) << "summary " << m << " in layout " << l;
                    const long double cents = std::fabs(static_cast<long double>(*sum)) * 100;
                    halves += std::fabs(cents - std::floor(cents) - 0.5L) < 1e-6L;
                }
            }
            // What the grid shows: the view's value blocks, cell by cell.
            for (Integer row = 0; row < view.GetVisibleDataRows(); ++row)
                for (Integer col = 0; col < view.GetVisibleDataCols(); ++col) {
                    Integer setting;
                    TFunction function;
                    TSubFunction sub;
                    view.Col2SumFun(col, setting, function, sub);
                    Double sum;
                    if (function != TFunction::stSum || sub != TSubFunction::sstValue ||
                        !view.GetDataAsDouble(row, col, sum))
                        continue;
                    const TIntegerArray* index = view.RowCol2SumIndex(row, col);
                    std::vector<Integer> key(3, -1);
                    for (Integer i = 0; i < active; ++i)
                        key[std::find(dims, dims + 3, view.ActiveDimIDs()->GetItem(i)) - dims] =
                            index->GetItem(i);
                    const Integer m = view.SummarySettings()->Items(setting)->GetSumID();
                    const auto it = shown.find({m, key});
                    ASSERT_NE(it, shown.end());
                    ASSERT_EQ(FormatFloat("#,##0.00", sum), it->second.first)
                        << "summary " << m << " shown by the grid in layout " << l;
                    ++gridCells;
                }
        }
        for (const auto& [state, member] : filters[f])
            state->SetVisible(member, true);
    }
    EXPECT_GT(halves, 50) << "sums that are decimal halves of a cent";
    EXPECT_GT(gridCells, 3000);
}

// Values that are no number, and values too far apart in size for the unit of their summary to
// count the smallest exactly, give the same double in every layout too: an infinity stays one,
// both infinities or a NaN make NaN, and the finest bits are dropped the same way wherever the
// fact is counted. Facts changed behind the view's back (no notice from the cube) grow beyond
// the unit or become no number: the scan finds that and counts them anew.
TEST(AggregateLayouts, NoNumbersAndValuesOfEveryMagnitudeSumAlikeInEveryLayout) {
    const Double inf = std::numeric_limits<Double>::infinity(),
                 nan = std::numeric_limits<Double>::quiet_NaN();
    std::mt19937 random(8);
    TCubeDb db;
    db.Exec("CREATE TABLE f (x INTEGER, y INTEGER, z INTEGER, v REAL)");
    db.Exec("BEGIN");
    for (int i = 0; i < 600; ++i) {
        // Thirds from 1e-30 to 1e20: far more bits apart than a unit spans.
        const double v = (int(random() % 2001) - 1000) / 3.0 * std::pow(10.0, int(random() % 51) - 30);
        db.Exec("INSERT INTO f VALUES (:x, :y, :z, :v)",
                {1 + int(random() % 5), 1 + int(random() % 4), 1 + int(random() % 3), v});
    }
    db.Exec("COMMIT");
    TQuarlex cube{nullptr};
    TViewHost host;
    TGridInfo& view = *host.View;
    cube.Options()->SetShowProgressBar(false);
    for (const char* field : {"x", "y", "z"})
        AddDim(cube, field, TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgRow);
    AddSum(cube, "v");
    cube.SetDataSet(db.Query("select * from f"));
    view.SetCube(&cube);
    cube.AddLinkedControl(&view);
    cube.SetActive(true);
    Application()->ProcessMessages();
    TFactTable& table = *cube.FactTable();
    ASSERT_EQ(table.Count(), 600);
    // Infinities and a NaN among the facts (a loaded cube may hold them): x 1 gets +inf, x 2
    // both infinities, x 3 a NaN, each in one cell of y.
    // The position of member id of dimension d, and that of fact row r's member.
    auto at = [&](Integer d, int id) { return view.DimState(d)->FindIndexByID(Variant(id)); };
    auto of = [&](Integer r, Integer d) {
        return view.DimState(d)->StateIndexOfCubeMember()->GetItem(table.GetDim(r, d));
    };
    auto rowOf = [&](int x, int y) {
        for (Integer r = 0; r < table.Count(); ++r)
            if (of(r, 0) == at(0, x) && of(r, 1) == at(1, y)) return r;
        return Integer(-1);
    };
    const std::vector<std::tuple<int, int, Double>> specials = {
        {1, 1, inf}, {2, 1, inf}, {2, 2, -inf}, {3, 4, nan}};
    for (const auto& [x, y, v] : specials) {
        ASSERT_GE(rowOf(x, y), 0);
        table.SetSum(rowOf(x, y), 0, v);
    }
    // The facts changed under the view; each layout below that changes the active dimensions
    // scans them anew.
    auto sums = [&](const std::vector<Integer>& rowSide, const std::vector<Integer>& colSide) {
        std::vector<Integer> pageSide;
        for (Integer d = 0; d < 3; ++d)
            if (std::count(rowSide.begin(), rowSide.end(), d) +
                    std::count(colSide.begin(), colSide.end(), d) ==
                0)
                pageSide.push_back(d);
        SetList(view.RowDimIDs(), rowSide);
        SetList(view.ColDimIDs(), colSide);
        SetList(view.PageDimIDs(), pageSide);
        view.EndChange(TGridInfoEvent::gePivot);
        Application()->ProcessMessages();
        // Keyed by member position per dimension, -1 for the total; the bits of each sum.
        std::map<std::vector<Integer>, UInt64> out;
        const Integer active = view.ActiveDimIDs()->Count();
        std::vector<std::vector<Integer>> cells{{}};
        for (Integer i = 0; i < active; ++i) {
            std::vector<std::vector<Integer>> next;
            for (const auto& cell : cells)
                for (Integer m = -1; m < view.DimState(view.ActiveDimIDs()->GetItem(i))->MemberCount(); ++m) {
                    next.push_back(cell);
                    next.back().push_back(m);
                }
            cells = std::move(next);
        }
        for (const auto& cell : cells) {
            std::vector<Integer> key(3, -1);
            for (Integer i = 0; i < active; ++i)
                key[static_cast<std::size_t>(view.ActiveDimIDs()->GetItem(i))] = cell[i];
            if (const auto sum = Read(view, 0, cell, TFunction::stSum))
                out[key] = std::isnan(*sum) ? UInt64(0x7FF8000000000000) : std::bit_cast<UInt64>(*sum);
        }
        return out;
    };
    const auto first = sums({0}, {1});
    auto sumOf = [](const std::map<std::vector<Integer>, UInt64>& cells, Integer x, Integer y) {
        return std::bit_cast<Double>(cells.at({x, y, -1}));
    };
    EXPECT_EQ(sumOf(first, at(0, 1), -1), inf);
    EXPECT_TRUE(std::isnan(sumOf(first, at(0, 2), -1))) << "both infinities";
    EXPECT_EQ(sumOf(first, at(0, 2), at(1, 1)), inf);
    EXPECT_EQ(sumOf(first, at(0, 2), at(1, 2)), -inf);
    EXPECT_TRUE(std::isnan(sumOf(first, at(0, 3), at(1, 4))));
    EXPECT_TRUE(std::isnan(sumOf(first, -1, -1)));
    // A cell of finite values is its exact sum to within the unit: far closer than a double sum.
    std::vector<Double> finite;
    for (Integer r = 0; r < table.Count(); ++r)
        if (of(r, 0) == at(0, 4)) finite.push_back(table.GetSum(r, 0));
    EXPECT_TRUE(Near(CorrectlyRoundedSum(finite), sumOf(first, at(0, 4), -1), 1e-15L));
    std::map<std::vector<Integer>, UInt64> seen = first;
    std::size_t compared = 0;
    for (const auto& [rowSide, colSide] : std::vector<std::pair<std::vector<Integer>, std::vector<Integer>>>{
             {{2}, {1, 0}}, {{1}, {0}}, {{0}, {}}, {{2, 0}, {}}, {{}, {1, 2, 0}}, {{1, 0}, {}}}) {
        for (const auto& [key, bits] : sums(rowSide, colSide)) {
            const auto [it, fresh] = seen.try_emplace(key, bits);
            compared += !fresh;
            EXPECT_EQ(bits, it->second) << "x " << key[0] << ", y " << key[1] << ", z " << key[2];
        }
    }
    EXPECT_GT(compared, seen.size());

    // Ordinary values again, as the fact editor writes them and the cube announces them; then one
    // far larger than the unit was chosen for, unannounced: the scan finds it beyond the unit's
    // range and counts in a new unit, exactly.
    for (Integer r = 0; r < table.Count(); ++r)
        table.SetSum(r, 0, (int(random() % 20001) - 10000) / 1000.0);
    cube.NotifyLinkedControls(TQuarlexEvent::keFactValuesChanged);
    sums({0}, {});
    table.SetSum(7, 0, 1e12 + 0.001);
    const auto changed = sums({1}, {0});
    for (int x = 1; x <= 5; ++x) {
        std::vector<Double> values;
        for (Integer r = 0; r < table.Count(); ++r)
            if (of(r, 0) == at(0, x)) values.push_back(table.GetSum(r, 0));
        EXPECT_EQ(sumOf(changed, at(0, x), -1), CorrectlyRoundedSum(values)) << "x " << x;
    }
}

// ================================================================ every line against SQLite
TEST_F(AggFixture, EveryLineOfEveryLayoutEqualsGroupByAndTheTwoPassReference) {
    struct TLayout {
        std::vector<Integer> rows, cols;
    };
    for (const TLayout& layout :
         {TLayout{{dimA, dimB}, {dimC}}, TLayout{{dimB}, {dimC}}, TLayout{{}, {dimB}}}) {
        std::vector<Integer> pages;
        for (Integer d = 0; d < cube.Dimensions()->Count(); ++d)
            if (std::count(layout.rows.begin(), layout.rows.end(), d) +
                    std::count(layout.cols.begin(), layout.cols.end(), d) ==
                0)
                pages.push_back(d);
        Layout(layout.rows, layout.cols, pages);
        const Integer active = view->ActiveDimIDs()->Count();
        // Source values of each active position, by the view's member positions.
        std::vector<std::map<Integer, String>> keyOf(static_cast<size_t>(active));
        for (Integer r = 0; r < Integer(rows.size()); ++r)
            for (Integer i = 0; i < active; ++i) {
                const Integer dim = view->ActiveDimIDs()->GetItem(i);
                const TRow& row = rows[r];
                const Integer leaf = PositionOf(r, i);
                if (dim == dimB) {
                    keyOf[i][leaf] = IntToStr(row.b1) + "," + IntToStr(row.b2);
                    keyOf[i][ActiveState(i)->GetParentIndex(leaf)] = IntToStr(row.b1) + ",";
                } else {
                    keyOf[i][leaf] = IntToStr(dim == dimA ? row.a : row.c);
                }
            }
        for (Cardinal mask = 0; mask < (1u << active); ++mask) {
            SCOPED_TRACE("layout of " + IntToStr(active) + " dimensions, mask " + IntToStr(Integer(mask)));
            // SQLite: one GROUP BY per grouping set (B at either level), joined with UNION ALL.
            std::vector<String> selects;
            std::vector<std::vector<String>> setColumns;
            std::function<void(Integer, std::vector<String>)> sets = [&](Integer i,
                                                                         std::vector<String> cols) {
                if (i == active) {
                    setColumns.push_back(cols);
                    return;
                }
                const Integer dim = view->ActiveDimIDs()->GetItem(i);
                if ((mask >> i) & 1u) {
                    cols.push_back("'*'");
                    sets(i + 1, cols);
                } else if (dim == dimB) {
                    cols.push_back("b1 || ',' || b2");
                    sets(i + 1, cols);
                    cols.back() = "b1 || ','";
                    sets(i + 1, cols);
                } else {
                    cols.push_back(dim == dimA ? "a" : "c");
                    sets(i + 1, cols);
                }
            };
            sets(0, {});
            for (const auto& cols : setColumns) {
                String list, groupBy;
                for (size_t i = 0; i < cols.size(); ++i) {
                    list += "CAST(" + cols[i] + " AS TEXT) AS k" + IntToStr(Integer(i)) + ", ";
                    if (cols[i] != "'*'") groupBy += (groupBy.empty() ? "" : ", ") + cols[i];
                }
                selects.push_back(
                    "SELECT " + list +
                    "CAST(SUM(COALESCE(v, 0)) AS REAL) AS s, COUNT(*) AS n, "
                    "CAST(AVG(COALESCE(v, 0)) AS REAL) AS avg, CAST(MIN(COALESCE(v, 0)) AS REAL) AS lo, "
                    "CAST(MAX(COALESCE(v, 0)) AS REAL) AS hi FROM t" +
                    (groupBy.empty() ? String() : " GROUP BY " + groupBy));
            }
            String sql;
            for (const String& s : selects)
                sql += (sql.empty() ? "" : " UNION ALL ") + s;
            TSQLiteQuery* q = db.Query(sql, "qrRef");
            q->Open();
            Integer sqlCells = 0;
            for (q->First(); !q->Eof(); q->Next()) {
                ++sqlCells;
                std::vector<Integer> cell;
                for (Integer i = 0; i < active; ++i) {
                    const String key = q->FieldByName("k" + IntToStr(i))->AsString();
                    Integer position = -1;
                    for (const auto& [p, text] : keyOf[i])
                        if (text == key) position = p;
                    ASSERT_TRUE(key == "*" || position >= 0) << key;
                    cell.push_back(position);
                }
                ASSERT_EQ(Read(*view, 0, cell, TFunction::stCount), q->FieldByName("n")->AsFloat());
                EXPECT_TRUE(Near(q->FieldByName("s")->AsFloat(),
                                 Read(*view, 0, cell, TFunction::stSum).value(), 1e-12L));
                EXPECT_TRUE(Near(q->FieldByName("avg")->AsFloat(),
                                 Read(*view, 0, cell, TFunction::stAverage).value()));
                EXPECT_EQ(Read(*view, 0, cell, TFunction::stMin), q->FieldByName("lo")->AsFloat());
                EXPECT_EQ(Read(*view, 0, cell, TFunction::stMax), q->FieldByName("hi")->AsFloat());
            }
            db.Free(q);
            // The statistics, and no cell beyond the reference's.
            const auto groups = Groups(mask);
            EXPECT_EQ(Integer(groups.size()), sqlCells);
            Integer engineCells = 0;
            for (const auto& cell : AllCells(mask))
                engineCells += Read(*view, 0, cell, TFunction::stCount).has_value();
            EXPECT_EQ(engineCells, sqlCells);
            for (const auto& [cell, values] : groups) {
                const TReference ref(values);
                EXPECT_TRUE(Near(ref.Median, Read(*view, 0, cell, TFunction::stMedian).value(), 1e-15L));
                EXPECT_TRUE(Near(ref.Variance, Read(*view, 0, cell, TFunction::stVariance).value()));
                EXPECT_TRUE(Near(std::sqrt(ref.Variance), Read(*view, 0, cell, TFunction::stStdDev).value()));
                EXPECT_TRUE(Near(ref.MeanAbsDev, Read(*view, 0, cell, TFunction::stMeanAbsDev).value()));
                EXPECT_TRUE(Near(ref.Skewness, Read(*view, 0, cell, TFunction::stSkewness).value(), 1e-7L));
                EXPECT_TRUE(Near(ref.Kurtosis, Read(*view, 0, cell, TFunction::stKurtosis).value(), 1e-7L));
            }
        }
    }
}

// ================================================================ small tables
namespace {

// Groups g of values v (NULL allowed) over one row dimension g and one column dimension h.
struct TSmallCube {
    TCubeDb db;
    TQuarlex cube{nullptr};
    TViewHost host;
    TGridInfo& view = *host.View;
    explicit TSmallCube(const std::vector<std::tuple<int, int, std::optional<double>>>& facts) {
        db.Exec("CREATE TABLE f (g INTEGER, h INTEGER, v REAL)");
        db.Exec("BEGIN");
        for (const auto& [g, h, v] : facts)
            db.Exec("INSERT INTO f VALUES (:g, :h, :v)", {g, h, v ? Variant(*v) : Variant()});
        db.Exec("COMMIT");
        cube.Options()->SetShowProgressBar(false);
        AddDim(cube, "g", TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgRow);
        AddDim(cube, "h", TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgCol);
        AddSum(cube, "v");
        cube.SetDataSet(db.Query("select * from f"));
        view.SetCube(&cube);
        cube.AddLinkedControl(&view);
        cube.SetActive(true);
        Application()->ProcessMessages();
    }
    ~TSmallCube() { Application()->ProcessMessages(); }
    // The view's position of a g (or h) value.
    Integer Position(Integer dim, int value) const {
        return view.DimState(dim)->FindIndexByID(Variant(value));
    }
    // The cell (g, h); -1 for a total. Active dimensions are ordered by member count, so the
    // order is looked up.
    std::vector<Integer> Cell(Integer g, Integer h) const {
        std::vector<Integer> cell(static_cast<size_t>(view.ActiveDimIDs()->Count()));
        for (Integer i = 0; i < view.ActiveDimIDs()->Count(); ++i)
            cell[i] = view.ActiveDimIDs()->GetItem(i) == 0 ? g : h;
        return cell;
    }
    std::optional<Double> Get(Integer g, Integer h, TFunction f) { return Read(view, 0, Cell(g, h), f); }
};

} // namespace

TEST(AggregateStatistics, MomentsAroundTheMeanSurviveCancellation) {
    std::vector<std::tuple<int, int, std::optional<double>>> facts;
    for (int k = 0; k < 1000; ++k)
        facts.emplace_back(1, 1, 1e9 + k * 0.001);
    for (int k = 0; k < 3; ++k)
        facts.emplace_back(2, 1, 1e9 + k);
    TSmallCube small(facts);
    const Integer one = small.Position(0, 1), two = small.Position(0, 2), h = small.Position(1, 1);
    EXPECT_TRUE(Near(0.08341666666666667L, small.Get(one, h, TFunction::stVariance).value()));
    EXPECT_TRUE(Near(0.28881943609977L, small.Get(one, h, TFunction::stStdDev).value()));
    EXPECT_EQ(small.Get(one, h, TFunction::stMedian), 1000000000.4995);
    EXPECT_EQ(small.Get(two, h, TFunction::stVariance), 1.0);
    EXPECT_EQ(small.Get(two, -1, TFunction::stVariance), 1.0);
}

TEST(AggregateStatistics, EdgeCases) {
    // g=1: an even count; g=2: one value; g=3: equal values; g=4: a NULL among values; nothing at
    // (2, 2).
    TSmallCube small({{1, 1, 4.0},
                      {1, 1, 1.0},
                      {1, 1, 3.0},
                      {1, 1, 2.0},
                      {2, 1, 5.0},
                      {3, 1, 7.0},
                      {3, 1, 7.0},
                      {3, 1, 7.0},
                      {4, 1, 6.0},
                      {4, 1, std::nullopt},
                      {1, 2, 1.0}});
    auto p = [&](int g) { return small.Position(0, g); };
    const Integer h1 = small.Position(1, 1), h2 = small.Position(1, 2);
    struct TCase {
        Integer g, h;
        TFunction f;
        std::optional<Double> expected;
    };
    const TCase cases[] = {
        {p(1), h1, TFunction::stMedian, 2.5},   {p(1), h1, TFunction::stMin, 1.0},
        {p(1), h1, TFunction::stMax, 4.0},      {p(1), h1, TFunction::stMeanAbsDev, 1.0},
        {p(1), h1, TFunction::stSkewness, 0.0}, {p(2), h1, TFunction::stVariance, 0.0},
        {p(2), h1, TFunction::stStdDev, 0.0},   {p(2), h1, TFunction::stSkewness, 0.0},
        {p(2), h1, TFunction::stKurtosis, 0.0}, {p(2), h1, TFunction::stMedian, 5.0},
        {p(3), h1, TFunction::stVariance, 0.0}, {p(3), h1, TFunction::stKurtosis, 0.0},
        {p(3), h1, TFunction::stMedian, 7.0},   {p(4), h1, TFunction::stCount, 2.0},
        {p(4), h1, TFunction::stSum, 6.0},      {p(4), h1, TFunction::stMin, 0.0},
        {p(4), h1, TFunction::stAverage, 3.0},  {p(1), -1, TFunction::stMedian, 2.0},
        {-1, -1, TFunction::stCount, 11.0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(IntToStr(c.g) + "/" + IntToStr(c.h) + " " +
                     FunctionStrings.At(static_cast<Integer>(c.f)));
        EXPECT_EQ(small.Get(c.g, c.h, c.f), c.expected);
    }
    EXPECT_TRUE(Near(-2.0775L, small.Get(p(1), h1, TFunction::stKurtosis).value(), 1e-4L));
    for (Integer f = 0; f <= static_cast<Integer>(TFunction::stMedian); ++f)
        EXPECT_EQ(small.Get(p(2), h2, static_cast<TFunction>(f)), std::nullopt) << "no facts at (2, 2)";
    TIntegerArray index;
    for (Integer e : small.Cell(p(2), h2))
        index.Add(e);
    EXPECT_TRUE(small.view.IsIndexSparse(&index));
    index.Clear();
    for (Integer e : small.Cell(p(2), h1))
        index.Add(e);
    EXPECT_FALSE(small.view.IsIndexSparse(&index));
}

// ================================================================ visibility
TEST_F(AggFixture, HiddenPageMembersRemoveFactsEverywhereAndHiddenRowMembersOnlyFromTheirCells) {
    Layout({dimA}, {dimC}, {dimB});
    TDimensionState* b = view->DimState(dimB);
    // Hide the first leaf of B in the pages.
    Integer hidden = -1;
    for (Integer m = 0; m < b->MemberCount() && hidden < 0; ++m)
        if (b->GetParentIndex(m) >= 0) hidden = m;
    b->SetVisible(hidden, false);
    auto keepPage = [&](Integer r) {
        return b->StateIndexOfCubeMember()->GetItem(cube.FactTable()->GetDim(r, dimB)) != hidden;
    };
    for (Cardinal mask = 0; mask < 4; ++mask)
        for (const auto& [cell, values] : Groups(mask, keepPage)) {
            EXPECT_EQ(Read(*view, 0, cell, TFunction::stCount), Double(values.size()));
            EXPECT_TRUE(Near(TReference(values).Sum, Read(*view, 0, cell, TFunction::stSum).value(), 1e-12L));
        }
    b->SetVisible(hidden, true);

    // A hidden row member: its cells read false and no total counts its facts.
    const Integer positionA = view->ActiveIndexOfDim()->GetItem(dimA);
    TDimensionState* a = view->DimState(dimA);
    a->SetVisible(0, false);
    auto keepRow = [&](Integer r) { return PositionOf(r, positionA) != 0; };
    for (Cardinal mask = 0; mask < 4; ++mask) {
        const auto groups = Groups(mask, keepRow);
        for (const auto& cell : AllCells(mask)) {
            auto it = groups.find(cell);
            const auto count = Read(*view, 0, cell, TFunction::stCount);
            EXPECT_EQ(count, it == groups.end() ? std::nullopt : std::optional<Double>(it->second.size()));
            if (it != groups.end()) {
                EXPECT_TRUE(
                    Near(TReference(it->second).Median, Read(*view, 0, cell, TFunction::stMedian).value()));
            }
        }
    }
}

TEST_F(AggFixture, StatisticsComputedAheadForTheLayoutsLinesEqualThoseOfEachLineAlone) {
    // A second view of the same cube whose statistics come one line at a time: with a custom
    // function no line is computed ahead.
    TViewHost alone;
    alone.View->SetCube(&cube);
    cube.AddLinkedControl(alone.View);
    Application()->ProcessMessages();
    alone.View->FunctionDefs()->Add();
    alone.View->OnCalcAggregateFunction = [](TObject*, TFunction, TDoubleArray*, bool&, Double& result) {
        result = 0;
    };
    std::vector<Integer> pages;
    for (Integer d = 0; d < cube.Dimensions()->Count(); ++d)
        if (d != dimA && d != dimB && d != dimC) pages.push_back(d);
    for (TGridInfo* v : {view, alone.View}) {
        SetList(v->RowDimIDs(), {dimB, dimA});
        SetList(v->ColDimIDs(), {dimC});
        SetList(v->PageDimIDs(), pages);
        v->EndChange(TGridInfoEvent::gePivot);
        v->SummarySettings()
            ->Items(0)
            ->GetFunctions(TFunction::stMedian)
            ->GetSubFunctions(TSubFunction::sstValue)
            ->SetVisible(true);
        v->DimState(dimA)->SetVisible(1, false); // a row filter: its facts stay out of every line
    }
    ASSERT_EQ(view->ActiveDimIDs()->Count(), 3);
    const Cardinal all = 7;
    // Grand total first, then every mask in turn: the line of A and B totalled is then derived
    // from the line of B alone, which the layout does not show, so not as it was derived ahead,
    // and its statistics are computed again.
    std::vector<Cardinal> order{all};
    for (Cardinal mask = 0; mask < all; ++mask)
        order.push_back(mask);
    bool ahead = false;
    for (Cardinal mask : order)
        for (const auto& cell : AllCells(mask)) {
            for (TFunction f :
                 {TFunction::stVariance, TFunction::stMedian, TFunction::stMin, TFunction::stMax,
                  TFunction::stMeanAbsDev, TFunction::stSkewness, TFunction::stKurtosis, TFunction::stSum}) {
                const auto batched = Read(*view, 0, cell, f);
                const auto single = Read(*alone.View, 0, cell, f);
                ASSERT_EQ(batched.has_value(), single.has_value());
                if (batched) {
                    EXPECT_EQ(std::bit_cast<UInt64>(*batched), std::bit_cast<UInt64>(*single))
                        << "mask " << mask << " function " << int(f);
                }
            }
            for (Cardinal line = 0; line < all; ++line)
                ahead = ahead || view->SummaryStates()->Items(0)->HasPendingStatistics(line);
        }
    EXPECT_TRUE(ahead) << "the first pass computed other lines of the layout";
    EXPECT_FALSE(alone.View->SummaryStates()->Items(0)->HasPendingStatistics(0));
}

// ================================================================ mends
TEST_F(AggFixture, AMedianNeededLaterIsNotTheUnsortedOne) {
    Layout({dimA}, {dimC}, {dimB});
    TSummaryInfo* info = view->SummarySettings()->Items(0);
    ASSERT_FALSE(info->GetFunctions(TFunction::stMedian)->Visible());
    // Min first: the iterator is made unsorted, and the lines' statistics with it.
    const auto groups = Groups(3);
    const std::vector<Integer> total(2, -1);
    EXPECT_TRUE(Read(*view, 0, total, TFunction::stMin).has_value());
    info->GetFunctions(TFunction::stMedian)->GetSubFunctions(TSubFunction::sstValue)->SetVisible(true);
    EXPECT_TRUE(
        Near(TReference(groups.at(total)).Median, Read(*view, 0, total, TFunction::stMedian).value()));
}

TEST_F(AggFixture, GetAggregateLeavesTheSumIndexItIsGivenAlone) {
    Layout({dimA, dimB}, {dimC}, {});
    TIntegerArray* buffer2 = view->CalcOffset2SumIndex(view->SumIndex2CalcOffset(*view->CreateSumIndex()));
    const Integer lastTotal = view->ActiveDimIDs()->Count() - 1;
    for (Integer i = 0; i < buffer2->Count(); ++i)
        buffer2->PutItem(i, i == lastTotal ? -1 : PositionOf(0, i));
    const std::vector<Integer> before = Ints(buffer2);
    Double value;
    for (TFunction f : {TFunction::stSum, TFunction::stMedian, TFunction::stKurtosis}) {
        EXPECT_TRUE(view->GetAggregate(view->SummaryStates()->Items(0), buffer2, f, value));
        EXPECT_EQ(Ints(buffer2), before);
    }
}

TEST_F(AggFixture, AFactOnAMemberWithChildrenIsPassedOverAlikeByEveryPass) {
    Layout({dimB}, {dimC}, {});
    // Fact 0 moves to the parent of its B member, as an appending refresh can leave it.
    TDimension* b = cube.Dimensions()->Items(dimB);
    const Integer leaf = cube.FactTable()->GetDim(0, dimB);
    cube.FactTable()->SetDim(0, dimB, b->ParentIndexes()->GetItem(leaf));
    cube.FactTableChanged();
    Application()->ProcessMessages();
    const auto groups = Groups(0, [](Integer r) { return r != 0; });
    for (const auto& [cell, values] : groups)
        for (TFunction f : {TFunction::stMin, TFunction::stMax, TFunction::stMedian, TFunction::stCount}) {
            std::optional<Double> value;
            EXPECT_NO_THROW(value = Read(*view, 0, cell, f));
            if (f == TFunction::stCount) {
                EXPECT_EQ(value, Double(values.size()));
            }
        }
}

TEST_F(AggFixture, CustomFunctionsGetExactlyTheCellsValuesOnce) {
    view->FunctionDefs()->Add();
    std::vector<Integer> delivered;
    view->OnCalcAggregateFunction = [&](TObject*, TFunction f, TDoubleArray* values, bool&, Double& result) {
        EXPECT_EQ(f, TFunction::stCustom1);
        delivered.push_back(values->Count());
        result = 0;
        for (Integer i = 0; i < values->Count(); ++i)
            result += values->GetItem(i);
    };
    Layout({dimB}, {dimC}, {dimA});
    for (Cardinal mask = 0; mask < 4; ++mask)
        for (const auto& [cell, values] : Groups(mask)) {
            const auto custom = Read(*view, 0, cell, TFunction::stCustom1);
            ASSERT_TRUE(custom.has_value());
            EXPECT_TRUE(Near(TReference(values).Sum, *custom, 1e-12L));
        }
    // The sums above hold only if no value came twice; fewer than N would have raised.
    EXPECT_FALSE(delivered.empty());
}

// ================================================================ the fact iterator
TEST_F(AggFixture, TheIteratorDeliversEachVisibleFactThenItsParentCells) {
    Layout({dimB}, {dimC}, {dimA});
    TDimensionState* a = view->DimState(dimA);
    a->SetVisible(0, false); // a page filter
    TSummaryState* state = view->SummaryStates()->Items(0);
    TDPFactData* sorted = state->CreateFactIterator(true);
    sorted->CalcParents();
    const Integer positionB = view->ActiveIndexOfDim()->GetItem(dimB);
    TIntegerArray index(2);
    Double value, last = -1e300;
    Integer own = 0, parents = 0, lastRow = -1;
    sorted->First();
    while (sorted->Next(index, value)) {
        if (!sorted->DeliveredParent()) {
            ++own;
            const Integer row = cube.FactTable()->CurIndex();
            EXPECT_GE(value, last);
            if (value == last) {
                EXPECT_GT(row, lastRow) << "equal values in row order";
            }
            last = value;
            lastRow = row;
            EXPECT_NE(a->StateIndexOfCubeMember()->GetItem(cube.FactTable()->GetDim(row, dimA)), 0);
        } else {
            ++parents;
            EXPECT_EQ(value, last);
            EXPECT_TRUE(view->DimState(dimB)->HasChildren(index[positionB]));
        }
    }
    Integer visible = 0;
    for (Integer r = 0; r < Integer(rows.size()); ++r)
        visible += a->StateIndexOfCubeMember()->GetItem(cube.FactTable()->GetDim(r, dimA)) != 0;
    EXPECT_EQ(own, visible);
    EXPECT_EQ(parents, visible) << "one parent each below a two-level dimension";

    // Without multi-level dimensions every visible fact comes once, with no parent.
    Layout({dimA}, {dimC}, {dimB});
    TDPFactData* plain = state->CreateFactIterator(false);
    plain->CalcParents();
    EXPECT_TRUE(plain->ParentsStale());
    Integer count = 0;
    plain->First();
    while (plain->Next(index, value)) {
        EXPECT_FALSE(plain->DeliveredParent());
        ++count;
    }
    EXPECT_EQ(count, Integer(rows.size()));
}

// ================================================================ summary states
TEST_F(AggFixture, SummaryStatesAreMadeForTheCubesSummariesOnly) {
    TSummaryInfo* v = view->SummarySettings()->Items(0);
    TSummaryInfo* twice = view->SummarySettings()->AddSummary("twice", "v * 2");
    view->SetupSummaryData();
    ASSERT_EQ(view->SummaryStates()->Count(), 1);
    EXPECT_EQ(v->GetSumID(), 0);
    EXPECT_EQ(view->SummaryStates()->Items(0)->SummaryInfo(), v);
    EXPECT_EQ(twice->GetSumID(), -1);
    EXPECT_EQ(view->SummaryStates()->FindFieldName("V"), view->SummaryStates()->Items(0));
    EXPECT_EQ(view->SummaryStates()->FindDimensionMapIndex(v->DimensionMapIndex()),
              view->SummaryStates()->Items(0));
    EXPECT_EQ(view->SummaryStates()->FindDimensionMapIndex(-9999), nullptr);
    // The active dimensions were rebuilt with the new states: totals can be read.
    EXPECT_EQ(Read(*view, 0, std::vector<Integer>(view->ActiveDimIDs()->Count(), -1), TFunction::stCount),
              2000);
    cube.SetActive(false);
    view->SetupSummaryData();
    EXPECT_EQ(v->GetSumID(), -1);
}

// ================================================================ lines of many cells
// A line whose cells would not fit a small block (x and y of 600 members each) is merged cell by
// cell; a narrow one is summed in place. Both must give the facts' sums and counts, with a hidden
// row member's facts left out, whether derived from the base cells or from another line.
// Every line of a cube of x, y and z members and the given facts, read in an order that derives
// lines both from the base cells and from other lines, equals the facts' sums; with hideX one x
// member is hidden, which makes every walk of the base cells test the members. With pivot, x
// then moves behind y and every line is read again: the facts are scanned anew into as many base
// cells, with other codes.
void CheckEveryLineAgainstTheFacts(int xs, int ys, int zs, int factCount, bool hideX, bool pivot = false) {
    struct TFact {
        int x, y, z;
        double v;
    };
    std::mt19937 random(unsigned(19 + xs + ys + zs));
    std::vector<TFact> facts;
    TCubeDb db;
    db.Exec("CREATE TABLE f (x INTEGER, y INTEGER, z INTEGER, v REAL)");
    db.Exec("BEGIN");
    for (int i = 0; i < factCount; ++i) {
        // Eighths add up exactly in any order, so the sums compare exactly. The first facts give
        // every x and y member.
        TFact f{i < xs ? i : int(random() % unsigned(xs)), i < ys ? ys - 1 - i : int(random() % unsigned(ys)),
                int(random() % unsigned(zs)), (int(random() % 2001) - 1000) / 8.0};
        facts.push_back(f);
        db.Exec("INSERT INTO f VALUES (:x, :y, :z, :v)", {f.x, f.y, f.z, f.v});
    }
    db.Exec("COMMIT");
    TQuarlex cube{nullptr};
    TViewHost host;
    TGridInfo& view = *host.View;
    cube.Options()->SetShowProgressBar(false);
    AddDim(cube, "x", TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgRow);
    AddDim(cube, "y", TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgRow);
    AddDim(cube, "z", TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgCol);
    AddSum(cube, "v");
    cube.SetDataSet(db.Query("select * from f"));
    view.SetCube(&cube);
    cube.AddLinkedControl(&view);
    cube.SetActive(true);
    Application()->ProcessMessages();
    ASSERT_EQ(view.ActiveDimIDs()->Count(), 3);
    const Integer hiddenX = hideX ? view.DimState(0)->FindIndexByID(Variant(7)) : -1;
    if (hideX) view.DimState(0)->SetVisible(hiddenX, false);

    for (bool pivoted : {false, true}) {
        if (pivoted) {
            if (!pivot) break;
            view.MoveDim(0, TDimGroup::dgRow, 2);
            Application()->ProcessMessages();
            ASSERT_EQ(view.ActiveDimIDs()->GetItem(0), 1);
        }
        TSummaryState* state = view.SummaryStates()->Items(0);
        // The walks read the base codes in 32 bits: those of this scan.
        const TInt64Array* baseKeys = view.SummaryStates()->BaseKeys();
        const std::uint32_t* narrow = view.SummaryStates()->NarrowBaseKeys();
        ASSERT_NE(narrow, nullptr);
        for (Integer k = 0; k < baseKeys->Count(); ++k)
            ASSERT_EQ(Int64(narrow[k]), baseKeys->GetItem(k));
        // Position of each cube dimension in the cell code.
        std::vector<Integer> at(3);
        for (Integer i = 0; i < 3; ++i)
            at[static_cast<size_t>(view.ActiveDimIDs()->GetItem(i))] = i;
        for (Cardinal mask : {1u, 2u, 4u, 3u, 5u, 6u, 7u, 0u}) {
            SCOPED_TRACE("mask " + IntToStr(Integer(mask)));
            std::map<std::vector<Integer>, std::pair<Double, Integer>> expected;
            for (const TFact& f : facts) {
                const int values[3] = {f.x, f.y, f.z};
                std::vector<Integer> cell(3);
                bool shown = true;
                for (Integer d = 0; d < 3; ++d) {
                    const Integer member = view.DimState(d)->FindIndexByID(Variant(values[d]));
                    shown = shown && !(d == 0 && member == hiddenX);
                    const Integer p = at[static_cast<size_t>(d)];
                    cell[static_cast<size_t>(p)] = (mask >> p) & 1u ? -1 : member;
                }
                if (!shown) continue;
                auto& sums = expected[cell];
                sums.first += f.v;
                ++sums.second;
            }
            for (const auto& [cell, sums] : expected) {
                ASSERT_EQ(Read(view, 0, cell, TFunction::stSum), sums.first);
                ASSERT_EQ(Read(view, 0, cell, TFunction::stCount), Double(sums.second));
            }
            if (mask != 0) {
                const auto* line = static_cast<const TTotals*>(state->TotalLines()->FindLine(mask));
                ASSERT_NE(line, nullptr);
                EXPECT_EQ(line->MemberCount(), Integer(expected.size())) << "no cell beyond the facts'";
            }
        }
    }
}

TEST(AggregateLines, WideAndNarrowLinesEqualTheFactSums) {
    struct TCase {
        int Xs, Ys, Zs, Facts;
        bool HideX;
    };
    // Lines of many cells go through the tree, of few through a dense block. Over sorted base
    // cells of a code space that is small beside them, a code is read as a block and an offset:
    // blocks of the first position (the second case), or of the first two when the first one's
    // weight is too large for a table (the third).
    for (const TCase& c : {TCase{600, 600, 4, 3000, true}, TCase{40, 30, 4, 6000, false},
                           TCase{5, 300, 250, 8000, false}}) {
        SCOPED_TRACE("x " + IntToStr(c.Xs) + ", y " + IntToStr(c.Ys) + ", z " + IntToStr(c.Zs));
        CheckEveryLineAgainstTheFacts(c.Xs, c.Ys, c.Zs, c.Facts, c.HideX);
    }
}

TEST(AggregateLines, LinesOfFactsScannedAgainInAnotherOrderEqualTheFactSums) {
    // x and y have as many members, so the codes follow the rows' order.
    CheckEveryLineAgainstTheFacts(30, 30, 4, 6000, false, true);
}

// The projection of a code's digits without dividing equals the digits read by division, for
// codes on both sides of 2^32 and for radixes up to the largest member counts.
TEST(CodeProjection, EqualsTheSumOfTheDividedDigits) {
    std::mt19937_64 random(36);
    for (int round = 0; round < 300; ++round) {
        // Radixes of 1 to 5 positions; the weights are their running products.
        const std::size_t n = 1 + random() % 5;
        std::vector<Int64> radix(n), weights(n), coefficients(n);
        for (std::size_t i = 0; i < n; ++i)
            radix[i] = round % 3 == 0 ? 1 + Int64(random() % 3) : 1 + Int64(random() % (round % 2 ? 262145 : 40));
        UInt64 w = 1;
        bool fits = true;
        for (std::size_t i = n; i-- > 0;) {
            weights[i] = Int64(w);
            fits = fits && !__builtin_mul_overflow(w, UInt64(radix[i]), &w) && w < (UInt64(1) << 62);
        }
        if (!fits) continue;
        const Int64 capacity = Int64(w);
        for (std::size_t i = 0; i < n; ++i)
            coefficients[i] = random() % 2 ? weights[i] : Int64(random() % 1000);
        const TCodeProjection projection(weights, coefficients, true);
        for (int k = 0; k < 200; ++k) {
            Int64 code = Int64(random() % UInt64(capacity));
            if (k == 0) code = capacity - 1;
            if (k == 1 && capacity > (Int64(1) << 32)) code = (Int64(1) << 32) - 1 + (random() % 2);
            Int64 expected = 0, rest = code;
            for (std::size_t i = 0; i < n; ++i) {
                const Int64 digit = rest / weights[i];
                rest -= digit * weights[i];
                expected += digit * coefficients[i];
            }
            Int64 first = -1;
            const Int64 got = projection.Multiplies(code) ? projection.Multiplied<-1>(code, first)
                                                          : projection.Divided(code, first);
            ASSERT_EQ(got, expected) << "code " << code << " of capacity " << capacity;
            ASSERT_EQ(first, code / weights[0]);
            ASSERT_EQ(projection(code), expected);
        }
    }
}

// A code read as a block's share plus the table's entry for its offset equals its projection,
// for spans taken at the first position, at a later one when the first weight is above the
// table's limit, and at the limit itself.
TEST(CodeBlocks, TheBlockShareAndTheOffsetEntryMakeTheProjection) {
    std::mt19937_64 random(41);
    const Int64 anyCount = Int64(1) << 40;
    int tables = 0;
    for (int round = 0; round < 300; ++round) {
        const std::size_t n = 2 + random() % 4;
        std::vector<Int64> radix(n), weights(n), coefficients(n);
        for (std::size_t i = 0; i < n; ++i)
            radix[i] = 1 + Int64(random() % (round % 2 ? 300 : 20));
        if (round % 5 == 0) {
            // The lower positions span exactly the table's limit.
            radix[n - 1] = 256;
            radix[n - 2] = 256;
        }
        UInt64 w = 1;
        for (std::size_t i = n; i-- > 0;) {
            weights[i] = Int64(w);
            w *= UInt64(radix[i]);
        }
        const Int64 capacity = Int64(w);
        for (std::size_t i = 0; i < n; ++i)
            coefficients[i] = random() % 2 ? weights[i] : Int64(random() % 1000);
        Int64 span = -1;
        const std::vector<std::int32_t> table =
            TCodeBlocks::Table(weights, coefficients, 0, capacity - 1, anyCount, span);
        if (table.empty()) {
            EXPECT_EQ(span, 0);
            continue;
        }
        ++tables;
        ASSERT_LE(span, TCodeBlocks::MaxSpan);
        ASSERT_EQ(Int64(table.size()), span);
        ASSERT_TRUE(std::find(weights.begin(), weights.end(), span) != weights.end());
        const TCodeProjection projection(weights, coefficients, false);
        for (int k = 0; k < 200; ++k) {
            const Int64 code = k == 0 ? capacity - 1 : Int64(random() % UInt64(capacity));
            const Int64 start = code - code % span;
            Int64 first;
            ASSERT_EQ(projection.Divided(start, first) + table[size_t(code - start)], projection(code))
                << "code " << code << " span " << span;
        }
    }
    EXPECT_GT(tables, 100);
    // Too few codes for the table to pay, or a first code above the last: no table.
    Int64 span = -1;
    EXPECT_TRUE(TCodeBlocks::Table({100, 10, 1}, {10, 1, 0}, 0, 999, 100, span).empty());
    EXPECT_TRUE(TCodeBlocks::Table({100, 10, 1}, {10, 1, 0}, 999, 0, anyCount, span).empty());
    EXPECT_EQ(span, 0);
}

// The parent cells of a rebuild are made only when something reads them; until then each line
// takes the parent cells it needs from the base cells. Every line, every summary, must come out
// bit for bit as it does from parent cells made at once: for the first position climbing or
// not, for lines of one summary and of several, for wide codes (the parent cells then summed
// through a hash) and narrow ones, and again after a pivot, a filter and a summary hidden.
TEST(AggregateLines, LinesFromParentCellsPutOffEqualThoseFromParentCellsMadeAtOnce) {
    std::mt19937 random(35);
    TCubeDb db;
    db.Exec(
        "CREATE TABLE g (x1 INTEGER, x2 INTEGER, x3 INTEGER, y1 INTEGER, y2 INTEGER, z INTEGER, u INTEGER, "
        "v REAL, w REAL)");
    db.Exec("BEGIN");
    for (int i = 0; i < 2500; ++i) {
        // Thirds and sevenths round, so any other order of additions shows in the bits.
        const Variant v = random() % 25 == 0 ? Variant() : Variant((int(random() % 20001) - 10000) / 3.0);
        db.Exec("INSERT INTO g VALUES (:x1, :x2, :x3, :y1, :y2, :z, :u, :v, :w)",
                {int(random() % 3), int(random() % 4), int(random() % 12), int(random() % 6),
                 int(random() % 10), int(random() % 90), int(random() % 95), v,
                 (int(random() % 1000) + 1) / 7.0});
    }
    db.Exec("COMMIT");
    TQuarlex cube{nullptr};
    TViewHost host;
    TGridInfo& view = *host.View;
    cube.Options()->SetShowProgressBar(false);
    for (const char* field : {"x1", "x2", "x3", "y1", "y2"})
        AddDim(cube, field, TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgPage);
    AddDim(cube, "z", TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgCol);
    AddDim(cube, "u", TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgPage);
    AddSum(cube, "v");
    AddSum(cube, "w");
    TDimSum* x = cube.DefineCompositeDimension("X", TDimGroup::dgRow);
    for (const char* field : {"x1", "x2", "x3"})
        cube.DefineCompositeMember(x, field);
    TDimSum* y = cube.DefineCompositeDimension("Y", TDimGroup::dgCol);
    for (const char* field : {"y1", "y2"})
        cube.DefineCompositeMember(y, field);
    cube.SetDataSet(db.Query("select * from g"));
    view.SetCube(&cube);
    cube.AddLinkedControl(&view);
    cube.SetActive(true);
    Application()->ProcessMessages();
    const Integer dimX = DimOf(cube, "x1; x2; x3"), dimY = DimOf(cube, "y1; y2");
    const Integer dimZ = DimOf(cube, "z"), dimU = DimOf(cube, "u");
    ASSERT_GE(dimX, 0);
    ASSERT_GE(dimY, 0);

    // Every line computed anew in mask order, with the parent cells put off or made first; each
    // line of each summary as its cells, counts and the bits of its sums.
    auto lines = [&](bool made) {
        TSummaryStates* states = view.SummaryStates();
        for (Integer m = 0; m < states->Count(); ++m) {
            EXPECT_TRUE(states->Items(m)->ParentsPending()) << "nothing has read the parent cells yet";
            states->Items(m)->SetTotalLines(std::make_unique<TTotalLines>());
        }
        states->LineKeys()->Clear();
        if (made) view.ComputeDeferredParents();
        const Integer active = view.ActiveDimIDs()->Count();
        std::vector<UInt64> out;
        for (Cardinal mask = 0; mask < (1u << active); ++mask)
            view.CalcLine(0, mask);
        for (Integer m = 0; m < states->Count(); ++m)
            for (Cardinal mask = 0; mask < (1u << active); ++mask) {
                const auto* totals =
                    static_cast<const TTotals*>(states->Items(m)->TotalLines()->FindLine(mask));
                out.push_back(totals == nullptr ? ~UInt64(0) : UInt64(totals->MemberCount()));
                if (totals == nullptr) continue;
                for (Integer k = 0; k < totals->MemberCount(); ++k) {
                    out.push_back(UInt64(totals->Keys()->GetItem(k)));
                    out.push_back(std::bit_cast<UInt64>(totals->Values()->GetItem(k)));
                    out.push_back(UInt64(totals->Counts()->GetItem(k)));
                }
            }
        return out;
    };
    auto compare = [&](const char* what) {
        SCOPED_TRACE(what);
        // A rebuild puts the parent cells off, each time.
        view.ChangeDimensionStates();
        const std::vector<UInt64> putOff = lines(false);
        view.ChangeDimensionStates();
        const std::vector<UInt64> madeAtOnce = lines(true);
        EXPECT_GT(putOff.size(), 100u);
        EXPECT_TRUE(putOff == madeAtOnce);
    };
    auto layout = [&](const std::vector<Integer>& rows, const std::vector<Integer>& cols) {
        SetList(view.RowDimIDs(), rows);
        SetList(view.ColDimIDs(), cols);
        std::vector<Integer> pages;
        for (Integer d = 0; d < cube.Dimensions()->Count(); ++d)
            if (std::find(rows.begin(), rows.end(), d) == rows.end() &&
                std::find(cols.begin(), cols.end(), d) == cols.end())
                pages.push_back(d);
        SetList(view.PageDimIDs(), pages);
        view.EndChange(TGridInfoEvent::gePivot);
    };

    layout({dimX}, {dimZ, dimY});
    ASSERT_EQ(view.ActiveDimIDs()->GetItem(0), dimX) << "the three-level dimension comes first";
    // The base cells of both summaries, summed in one walk of the sorted rows, are the exact sums
    // of their facts rounded once.
    for (Integer m = 0; m < 2; ++m) {
        std::map<Int64, std::vector<Double>> facts;
        for (Integer r = 0; r < cube.FactTable()->Count(); ++r) {
            TIntegerArray index;
            for (Integer i = 0; i < view.ActiveDimIDs()->Count(); ++i) {
                const Integer dim = view.ActiveDimIDs()->GetItem(i);
                index.Add(
                    view.DimState(dim)->StateIndexOfCubeMember()->GetItem(cube.FactTable()->GetDim(r, dim)));
            }
            if (view.IsLeaf(index))
                facts[view.SumIndex2CalcOffset(index)].push_back(cube.FactTable()->GetSum(r, m));
        }
        const TTotals* base = view.SummaryStates()->Items(m)->BaseTotals();
        ASSERT_EQ(base->MemberCount(), Integer(facts.size()));
        Integer k = 0;
        for (const auto& [code, values] : facts) {
            EXPECT_EQ(base->Keys()->GetItem(k), code);
            EXPECT_EQ(std::bit_cast<UInt64>(base->Values()->GetItem(k)),
                      std::bit_cast<UInt64>(CorrectlyRoundedSum(values)));
            EXPECT_EQ(base->Counts()->GetItem(k), Integer(values.size()));
            ++k;
        }
    }
    compare("narrow codes, first position climbing");
    // 96 x 91 x 67 slots below the first digit: wide.
    layout({dimU, dimX}, {dimZ, dimY});
    ASSERT_EQ(view.ActiveDimIDs()->GetItem(0), dimX);
    compare("wide codes");
    layout({dimZ}, {dimY});
    compare("first position flat");
    layout({dimX, dimZ}, {dimY});
    // A member of the middle level with its leaves, and one leaf of Y.
    auto below = [&](Integer dim, Integer levels) {
        TDimensionState* state = view.DimState(dim);
        for (Integer i = 0; i < state->MemberCount(); ++i) {
            Integer m = i;
            for (Integer l = 0; l < levels && m >= 0; ++l)
                m = state->GetParentIndex(m);
            if (m >= 0) return i;
        }
        return -1;
    };
    const Integer middle = view.DimState(dimX)->GetParentIndex(below(dimX, 2));
    ASSERT_GE(middle, 0);
    ASSERT_GE(below(dimY, 1), 0);
    view.DimState(dimX)->SetVisible(middle, false);
    view.DimState(dimY)->SetVisible(below(dimY, 1), false);
    compare("filtered");
    view.SummarySettings()->FindFieldName("w")->SetVisible(false);
    compare("one summary shown");
}
