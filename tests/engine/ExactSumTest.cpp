// Sums of values of every magnitude: a cell shows the double nearest to the exact sum of its facts,
// whatever the other cells of its summary hold, in every layout, and a cell of one fact shows that
// fact. The reference is exact integer arithmetic of the test's own: every double is a whole
// number of 2^-1074, and big integers of those add without loss.
#include "CubeTestDb.h"

#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <map>
#include <random>

using namespace cubetest;

namespace {

// The exact sum of doubles as two unsigned big integers in units of 2^-1074 (32-bit limbs), one
// for the positive values and one for the negative; rounded to the nearest double, ties to even,
// from their difference. Values that are no number give what adding doubles gives.
class TBigSum {
public:
    void Add(double v) {
        if (std::isnan(v)) {
            FNaN = true;
            return;
        }
        if (std::isinf(v)) {
            (v > 0 ? FPlusInfinity : FMinusInfinity) = true;
            return;
        }
        if (v == 0) return;
        int e = 0;
        const double f = std::frexp(std::fabs(v), &e);
        auto m = static_cast<std::uint64_t>(std::ldexp(f, 53));
        int shift = e - 53 + 1074;
        for (; shift < 0; ++shift)
            m >>= 1; // the bits a subnormal lacks
        auto& limbs = v > 0 ? FPlus : FMinus;
        const std::size_t at = static_cast<std::size_t>(shift / 32);
        const unsigned bit = static_cast<unsigned>(shift % 32);
        const unsigned __int128 x = static_cast<unsigned __int128>(m) << bit;
        if (limbs.size() < at + 4) limbs.resize(at + 4, 0);
        std::uint64_t carry = 0;
        for (std::size_t i = at; i < limbs.size(); ++i) {
            const std::uint64_t part = i - at < 3 ? static_cast<std::uint32_t>(x >> (32 * (i - at))) : 0;
            const std::uint64_t s = std::uint64_t(limbs[i]) + part + carry;
            limbs[i] = static_cast<std::uint32_t>(s);
            carry = s >> 32;
            if (carry == 0 && i - at >= 3) break;
        }
        if (carry != 0) limbs.push_back(static_cast<std::uint32_t>(carry));
    }
    void Add(const std::vector<double>& values) {
        for (double v : values)
            Add(v);
    }
    double Rounded() const {
        if (FNaN || (FPlusInfinity && FMinusInfinity)) return std::numeric_limits<double>::quiet_NaN();
        if (FPlusInfinity || FMinusInfinity)
            return FPlusInfinity ? std::numeric_limits<double>::infinity()
                                 : -std::numeric_limits<double>::infinity();
        const bool negative = Less(FPlus, FMinus);
        const std::vector<std::uint32_t> d = negative ? Minus(FMinus, FPlus) : Minus(FPlus, FMinus);
        auto bit = [&](long b) {
            return b >= 0 && std::size_t(b / 32) < d.size() && ((d[b / 32] >> (b % 32)) & 1);
        };
        long top = long(d.size()) * 32 - 1;
        while (top >= 0 && !bit(top))
            --top;
        if (top < 0) return 0;
        const long low = std::max(top - 52, 0L);
        std::uint64_t kept = 0;
        for (long b = top; b >= low; --b)
            kept = kept * 2 + (bit(b) ? 1 : 0);
        if (low > 0 && bit(low - 1)) {
            // Any bit below the half: whole limbs, then the limb of the half below it.
            const long half = low - 1;
            bool below = (d[std::size_t(half / 32)] & ((std::uint32_t(1) << (half % 32)) - 1)) != 0;
            for (long i = 0; i < half / 32 && !below; ++i)
                below = d[std::size_t(i)] != 0;
            if (below || (kept & 1) != 0) ++kept;
        }
        const double value = std::ldexp(double(kept), int(low) - 1074);
        return negative ? -value : value;
    }

private:
    static bool Less(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
        for (std::size_t i = std::max(a.size(), b.size()); i-- > 0;) {
            const std::uint32_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
            if (x != y) return x < y;
        }
        return false;
    }
    // a - b for a >= b.
    static std::vector<std::uint32_t> Minus(const std::vector<std::uint32_t>& a,
                                            const std::vector<std::uint32_t>& b) {
        std::vector<std::uint32_t> d(a.size(), 0);
        std::int64_t borrow = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            std::int64_t s = std::int64_t(a[i]) - (i < b.size() ? b[i] : 0) - borrow;
            borrow = s < 0;
            d[i] = static_cast<std::uint32_t>(s + (borrow << 32));
        }
        return d;
    }
    std::vector<std::uint32_t> FPlus, FMinus;
    bool FNaN = false, FPlusInfinity = false, FMinusInfinity = false;
};

double BigSum(const std::vector<double>& values) {
    TBigSum sum;
    sum.Add(values);
    return sum.Rounded();
}

// Equal as doubles bit for bit, any NaN equal to any other.
bool Same(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) ||
           std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

std::optional<Double> Read(TGridInfo& view, Integer sumID, const std::vector<Integer>& cell, TFunction f) {
    TIntegerArray index;
    for (Integer e : cell)
        index.Add(e);
    Double value = 0;
    if (!view.GetAggregate(view.SummaryStates()->Items(sumID), &index, f, value)) return std::nullopt;
    return value;
}

// Values of every magnitude: cents, 1.2e14 with cents, small values with many digits, values
// near the smallest doubles and subnormals, huge values, and (v only) three values of three
// quarters of the largest double, two of which overflow the doubles together.
std::pair<double, double> Values(std::mt19937_64& random, int row) {
    auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    auto sign = [&] { return random() % 2 ? 1.0 : -1.0; };
    auto common = [&]() -> double {
        switch (random() % 8) {
        case 0:
            return 1.2e14 + double(random() % 100000) / 100;
        case 1:
            return sign() * uniform(1, 1000) * 1e-9;
        case 2:
            return sign() * std::ldexp(double(1 + random() % 4096), -1074); // subnormal
        case 3:
            return sign() * DBL_MIN * uniform(1, 3);
        default:
            return double(int(random() % 2000001) - 1000000) / 100;
        }
    };
    double v =
        random() % 3 == 0 ? sign() * uniform(1, 9) * std::pow(10.0, int(random() % 600) - 300) : common();
    if (row < 3) v = (row == 2 ? -0.75 : 0.75) * DBL_MAX;
    return {v, common()};
}

struct TFact {
    int X, B1, B2, Z;
    double V, W;
};

std::vector<TFact> MakeFacts() {
    std::mt19937_64 random(611);
    std::vector<TFact> facts;
    for (int r = 0; r < 500; ++r) {
        const auto [v, w] = Values(random, r);
        // The three overflowing values in x 1 (two of them) and x 2, in z 1 and z 2.
        facts.push_back({r < 3 ? 1 + r / 2 : 1 + int(random() % 30), 1 + int(random() % 3),
                         1 + int(random() % 4), r < 3 ? 1 + r % 2 : 1 + int(random() % 4), v, w});
    }
    return facts;
}

// A cube over the facts with the summaries named, x, the two-level B = b1 > b2, and z.
struct TExactCube {
    explicit TExactCube(const std::vector<TFact>& facts, const std::vector<String>& sums) {
        db.Exec("CREATE TABLE f (x INTEGER, b1 INTEGER, b2 INTEGER, z INTEGER, v REAL, w REAL)");
        db.Exec("BEGIN");
        for (const TFact& f : facts)
            db.Exec("INSERT INTO f VALUES (:x, :b1, :b2, :z, :v, :w)", {f.X, f.B1, f.B2, f.Z, f.V, f.W});
        db.Exec("COMMIT");
        cube.Options()->SetShowProgressBar(false);
        for (const char* field : {"x", "b1", "b2", "z"})
            AddDim(cube, field, TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgNone);
        for (const String& s : sums)
            AddSum(cube, s);
        TDimSum* composite = cube.DefineCompositeDimension("B", TDimGroup::dgRow);
        cube.DefineCompositeMember(composite, "b1");
        cube.DefineCompositeMember(composite, "b2");
        cube.SetDataSet(db.Query("select * from f"));
        view.SetCube(&cube);
        cube.AddLinkedControl(&view);
        cube.SetActive(true);
        Application()->ProcessMessages();
        dims = {cube.Dimensions()->FindFieldName("x"), cube.Dimensions()->FindFieldName("b1; b2"),
                cube.Dimensions()->FindFieldName("z")};
    }
    void Layout(const std::vector<Integer>& rowSide, const std::vector<Integer>& colSide) {
        std::vector<Integer> pageSide;
        for (Integer d : dims)
            if (std::count(rowSide.begin(), rowSide.end(), d) +
                    std::count(colSide.begin(), colSide.end(), d) ==
                0)
                pageSide.push_back(d);
        SetList(view.RowDimIDs(), rowSide);
        SetList(view.ColDimIDs(), colSide);
        SetList(view.PageDimIDs(), pageSide);
        view.EndChange(TGridInfoEvent::gePivot);
        Application()->ProcessMessages();
    }
    TCubeDb db;
    TQuarlex cube{nullptr};
    TViewHost host;
    TGridInfo& view = *host.View;
    std::array<Integer, 3> dims{};
};

// Per key (the position of x, B and z in their dimension states, -1 for the total) the nearest
// double to the exact sum and the count of the facts whose members are visible, for summary m.
std::map<std::array<Integer, 3>, std::pair<double, Integer>> References(TExactCube& c, Integer m) {
    std::map<std::array<Integer, 3>, std::pair<TBigSum, Integer>> sums;
    const TFactTable& table = *c.cube.FactTable();
    for (Integer r = 0; r < table.Count(); ++r) {
        std::array<std::vector<Integer>, 3> choices;
        bool shown = true;
        for (std::size_t d = 0; d < 3; ++d) {
            const TDimensionState* state = c.view.DimState(c.dims[d]);
            const Integer p = state->StateIndexOfCubeMember()->GetItem(table.GetDim(r, c.dims[d]));
            shown = shown && state->GetVisible(p);
            for (Integer a = p; a >= 0; a = state->GetParentIndex(a))
                choices[d].push_back(a);
            choices[d].push_back(-1);
        }
        if (!shown) continue;
        for (Integer x : choices[0])
            for (Integer b : choices[1])
                for (Integer z : choices[2]) {
                    auto& cell = sums[{x, b, z}];
                    cell.first.Add(table.GetSum(r, m));
                    ++cell.second;
                }
    }
    std::map<std::array<Integer, 3>, std::pair<double, Integer>> out;
    for (const auto& [key, cell] : sums)
        out.emplace(key, std::pair{cell.first.Rounded(), cell.second});
    return out;
}

} // namespace

// The arithmetic of the reference, on sums whose nearest double is known.
TEST(ExactSums, TheReferenceRoundsExactSumsToTheNearestDouble) {
    const double tiny = std::ldexp(1.0, -1074);
    const std::vector<std::pair<std::vector<double>, double>> cases = {
        {{0.1, 0.2}, 0.30000000000000004},
        {{1, std::ldexp(1.0, -53)}, 1},                                               // a tie to even
        {{1, std::ldexp(1.0, -53), tiny}, 1 + std::ldexp(1.0, -52)},                  // just beyond the tie
        {{1 + std::ldexp(1.0, -52), std::ldexp(1.0, -53)}, 1 + std::ldexp(1.0, -51)}, // a tie to even, up
        {{1e308, 1e308}, INFINITY},
        {{1e308, 1e308, -1e308}, 1e308},
        {{DBL_MAX, std::ldexp(1.0, 970)}, INFINITY}, // half an ulp beyond: even is 2^1024
        {{DBL_MAX, std::ldexp(1.0, 970), -tiny}, DBL_MAX},
        {{tiny, tiny, -3 * tiny}, -tiny},
        {{1.2e14, -1e-9}, 1.2e14},
        {{-1e-9}, -1e-9},
        {{3.0, -3.0}, 0},
        {{INFINITY, 1}, INFINITY},
        {{INFINITY, -INFINITY}, NAN},
    };
    for (const auto& [values, expected] : cases)
        EXPECT_TRUE(Same(BigSum(values), expected)) << values.size() << " values, first " << values[0];
}

// The wide sum of the engine, which holds what a summary's unit cannot, against the reference:
// values of every magnitude added one by one and as sums of parts, in any order.
TEST(ExactSums, WideSumsRoundTheExactSumOfAnyDoubles) {
    std::mt19937_64 random(3);
    for (int round = 0; round < 400; ++round) {
        std::vector<double> values;
        const int n = 1 + int(random() % 40);
        for (int i = 0; i < n; ++i) {
            double v;
            switch (random() % 4) {
            case 0: // any finite double
                do
                    v = std::bit_cast<double>(random());
                while (!std::isfinite(v));
                break;
            case 1: // cancelling a value before it
                v = values.empty() ? 1.0 : -values[random() % values.size()];
                break;
            case 2:
                v = std::ldexp(double(random() % 1000000) - 500000, int(random() % 2100) - 1100);
                break;
            default:
                v = double(int(random() % 200001) - 100000) / 100;
            }
            values.push_back(v);
        }
        TWideSum one, parts, part;
        for (std::size_t i = 0; i < values.size(); ++i) {
            one.Add(values[i]);
            part.Add(values[values.size() - 1 - i]);
            if (random() % 3 == 0) {
                parts.Add(part);
                part = TWideSum();
            }
        }
        parts.Add(part);
        const double expected = BigSum(values);
        ASSERT_TRUE(Same(one.Rounded(), expected)) << "round " << round;
        ASSERT_TRUE(Same(parts.Rounded(), expected)) << "round " << round;
    }
    // Whole numbers of a power of two, as the counters of units hand them over.
    TWideSum units;
    units.Add(Int64(-3), -1074);
    units.AddScaled(0x1p60, 900);
    units.Add(std::numeric_limits<Int64>::min(), 0);
    EXPECT_EQ(units.Rounded(), BigSum({-3 * std::ldexp(1.0, -1074), std::ldexp(1.0, 960), -0x1p63}));
}

// A summary of 1.2e14 in one cell, -1e-9 and 1.23456e-7 in others, and a thousand cents.
// Each of the three cells holds one fact and shows it, bit for bit, in the dense scan (x alone),
// the scan of sorted rows (x beside a dimension of a member per fact), on rows and on columns,
// and in what the grid shows; the grand total is the nearest double to the exact sum.
TEST(ExactSums, OneFactCellsShowTheirFactBesideFarLargerCells) {
    TCubeDb db;
    db.Exec("CREATE TABLE f (x INTEGER, y INTEGER, v REAL)");
    const std::vector<double> three = {1.2e14, -1e-9, 1.23456e-7};
    std::vector<double> all;
    db.Exec("BEGIN");
    for (int r = 0; r < 1000; ++r) {
        const double v = r < 3 ? three[r] : double(r * 7919 % 100000) / 100;
        all.push_back(v);
        db.Exec("INSERT INTO f VALUES (:x, :y, :v)", {r < 3 ? r + 1 : 4, r, v});
    }
    db.Exec("COMMIT");
    TQuarlex cube{nullptr};
    TViewHost host;
    TGridInfo& view = *host.View;
    cube.Options()->SetShowProgressBar(false);
    AddDim(cube, "x", TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgRow);
    AddDim(cube, "y", TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgPage);
    AddSum(cube, "v");
    cube.SetDataSet(db.Query("select * from f"));
    view.SetCube(&cube);
    cube.AddLinkedControl(&view);
    cube.SetActive(true);
    Application()->ProcessMessages();
    const Integer x = cube.Dimensions()->FindFieldName("x"), y = cube.Dimensions()->FindFieldName("y");
    for (const auto& [rows, cols] : std::vector<std::pair<std::vector<Integer>, std::vector<Integer>>>{
             {{x}, {}}, {{x}, {y}}, {{y}, {x}}, {{}, {x}}}) {
        SCOPED_TRACE(std::to_string(rows.size()) + " row and " + std::to_string(cols.size()) +
                     " column dimensions");
        SetList(view.RowDimIDs(), rows);
        SetList(view.ColDimIDs(), cols);
        SetList(view.PageDimIDs(),
                cols.size() + rows.size() == 2 ? std::vector<Integer>{} : std::vector<Integer>{y});
        view.EndChange(TGridInfoEvent::gePivot);
        Application()->ProcessMessages();
        const Integer at = view.ActiveIndexOfDim()->GetItem(x);
        TDimensionState* state = view.DimState(x);
        for (int k = 0; k < 3; ++k) {
            std::vector<Integer> cell(std::size_t(view.ActiveDimIDs()->Count()), -1);
            cell[std::size_t(at)] = state->FindIndexByID(Variant(k + 1));
            const auto sum = Read(view, 0, cell, TFunction::stSum);
            ASSERT_TRUE(sum.has_value());
            EXPECT_TRUE(Same(*sum, three[std::size_t(k)])) << "x " << k + 1 << ": " << *sum;
            EXPECT_TRUE(Same(*Read(view, 0, cell, TFunction::stAverage), three[std::size_t(k)]));
        }
        const auto total = Read(view, 0, std::vector<Integer>(std::size_t(view.ActiveDimIDs()->Count()), -1),
                                TFunction::stSum);
        ASSERT_TRUE(total.has_value());
        EXPECT_TRUE(Same(*total, BigSum(all)));
    }
    // What the grid shows with x on the rows: the three facts as they are.
    SetList(view.RowDimIDs(), {x});
    SetList(view.ColDimIDs(), {});
    SetList(view.PageDimIDs(), {y});
    view.EndChange(TGridInfoEvent::gePivot);
    Application()->ProcessMessages();
    std::vector<double> shown;
    for (Integer row = 0; row < view.GetVisibleDataRows(); ++row) {
        Double value;
        if (view.GetDataAsDouble(row, 0, value)) shown.push_back(value);
    }
    for (double v : three)
        EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [&](double s) { return Same(s, v); }), 1) << v;
}

// Every cell of every layout (x, the two-level B and z each on the rows, the columns or the
// pages; no filter, then members hidden) equals the reference, bit for bit, with two summaries
// counted together and each alone: v spans the doubles' whole range (its unit is above 1, so
// most of its values are finer than the unit, and three of its facts overflow the doubles
// together in some cells and not in the total), w holds cents beside 1.2e14 and values near the
// smallest doubles. The averages divide the same sums.
TEST(ExactSums, EveryCellOfEveryLayoutIsTheNearestDoubleToItsExactSum) {
    const std::vector<TFact> facts = MakeFacts();
    for (const std::vector<String>& sums : std::vector<std::vector<String>>{{"v", "w"}, {"v"}, {"w"}}) {
        SCOPED_TRACE(sums.size() == 2 ? "v and w" : sums[0]);
        TExactCube c(facts, sums);
        ASSERT_EQ(c.cube.FactTable()->Count(), 500);
        std::vector<std::pair<std::vector<Integer>, std::vector<Integer>>> layouts;
        for (int code = 0; code < 27; ++code) {
            std::vector<Integer> rowSide, colSide;
            for (int d = 0, k = code; d < 3; ++d, k /= 3)
                if (k % 3 == 0)
                    rowSide.push_back(c.dims[std::size_t(d)]);
                else if (k % 3 == 1)
                    colSide.push_back(c.dims[std::size_t(d)]);
            layouts.emplace_back(rowSide, colSide);
        }
        // The reverse orders too, where a side holds two dimensions.
        for (int code = 0; code < 27; ++code)
            if (layouts[std::size_t(code)].first.size() == 2 ||
                layouts[std::size_t(code)].second.size() == 2) {
                auto [rowSide, colSide] = layouts[std::size_t(code)];
                std::reverse(rowSide.begin(), rowSide.end());
                std::reverse(colSide.begin(), colSide.end());
                layouts.emplace_back(rowSide, colSide);
            }
        TDimensionState* x = c.view.DimState(c.dims[0]);
        TDimensionState* z = c.view.DimState(c.dims[2]);
        int overflowing = 0, compared = 0;
        for (int filter = 0; filter < 2; ++filter) {
            if (filter == 1) {
                x->SetVisible(x->FindIndexByID(Variant(5)), false);
                z->SetVisible(z->FindIndexByID(Variant(3)), false);
            }
            std::vector<std::map<std::array<Integer, 3>, std::pair<double, Integer>>> references;
            for (Integer m = 0; m < Integer(sums.size()); ++m)
                references.push_back(References(c, m));
            for (std::size_t l = 0; l < layouts.size(); ++l) {
                const auto& [rowSide, colSide] = layouts[l];
                c.Layout(rowSide, colSide);
                const Integer active = c.view.ActiveDimIDs()->Count();
                // A statistic read first makes the parent cells of B themselves, from which the
                // lines are then derived; otherwise the lines take them from the base cells.
                if (l % 2 == 1) {
                    ASSERT_TRUE(Read(c.view, 0, std::vector<Integer>(std::size_t(active), -1),
                                     TFunction::stVariance));
                }
                std::vector<std::vector<Integer>> cells{{}};
                for (Integer i = 0; i < active; ++i) {
                    std::vector<std::vector<Integer>> next;
                    for (const auto& cell : cells)
                        for (Integer p = -1;
                             p < c.view.DimState(c.view.ActiveDimIDs()->GetItem(i))->MemberCount(); ++p) {
                            next.push_back(cell);
                            next.back().push_back(p);
                        }
                    cells = std::move(next);
                }
                for (const auto& cell : cells) {
                    std::array<Integer, 3> key{-1, -1, -1};
                    for (Integer i = 0; i < active; ++i)
                        key[std::size_t(
                            std::find(c.dims.begin(), c.dims.end(), c.view.ActiveDimIDs()->GetItem(i)) -
                            c.dims.begin())] = cell[std::size_t(i)];
                    for (Integer m = 0; m < Integer(sums.size()); ++m) {
                        const auto sum = Read(c.view, m, cell, TFunction::stSum);
                        const auto it = references[std::size_t(m)].find(key);
                        bool shown = true;
                        for (Integer i = 0; i < active; ++i)
                            shown = shown && (cell[std::size_t(i)] < 0 ||
                                              c.view.DimState(c.view.ActiveDimIDs()->GetItem(i))
                                                  ->GetVisible(cell[std::size_t(i)]));
                        if (it == references[std::size_t(m)].end() || !shown) {
                            ASSERT_FALSE(sum.has_value() && shown) << "a cell without facts";
                            continue;
                        }
                        ASSERT_TRUE(sum.has_value());
                        const double expected = it->second.first;
                        ASSERT_TRUE(Same(*sum, expected))
                            << sums[std::size_t(m)] << " at x " << key[0] << ", B " << key[1] << ", z "
                            << key[2] << ": " << *sum << " instead of " << expected << " ("
                            << it->second.second << " facts)";
                        const auto average = Read(c.view, m, cell, TFunction::stAverage);
                        ASSERT_TRUE(average && Same(*average, expected / it->second.second));
                        ASSERT_EQ(*Read(c.view, m, cell, TFunction::stCount), it->second.second);
                        overflowing += std::isinf(expected);
                        ++compared;
                    }
                }
            }
        }
        EXPECT_GT(compared, 20000);
        if (sums[0] == "v") {
            EXPECT_GT(overflowing, 0) << "cells beyond the doubles' range";
        }
    }
}

// Cells whose exact sums lie beyond the doubles' range show an infinity, and a total derived from
// them, whose exact sum is back in range, shows its nearest double: x 1 holds three quarters of
// the largest double twice, x 2 minus that once and 1. y has three members, so that the grand
// total is derived from the line of x's totals, two cells, the fewest.
TEST(ExactSums, ATotalIsFiniteWhereSomeOfItsPartsOverflow) {
    TCubeDb db;
    db.Exec("CREATE TABLE f (x INTEGER, y INTEGER, v REAL)");
    const double big = 0.75 * DBL_MAX;
    const std::vector<std::tuple<int, int, double>> facts = {
        {1, 1, big}, {1, 2, big}, {2, 1, -big}, {2, 3, 1}};
    for (const auto& [x, y, v] : facts)
        db.Exec("INSERT INTO f VALUES (:x, :y, :v)", {x, y, v});
    TQuarlex cube{nullptr};
    TViewHost host;
    TGridInfo& view = *host.View;
    cube.Options()->SetShowProgressBar(false);
    AddDim(cube, "x", TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgRow);
    AddDim(cube, "y", TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgCol);
    AddSum(cube, "v");
    cube.SetDataSet(db.Query("select * from f"));
    view.SetCube(&cube);
    cube.AddLinkedControl(&view);
    cube.SetActive(true);
    Application()->ProcessMessages();
    const Integer x = cube.Dimensions()->FindFieldName("x"), y = cube.Dimensions()->FindFieldName("y");
    for (bool swapped : {false, true}) {
        SetList(view.RowDimIDs(), {swapped ? y : x});
        SetList(view.ColDimIDs(), {swapped ? x : y});
        view.EndChange(TGridInfoEvent::gePivot);
        Application()->ProcessMessages();
        const std::size_t atX = std::size_t(view.ActiveIndexOfDim()->GetItem(x));
        std::vector<Integer> cell(2, -1);
        cell[atX] = view.DimState(x)->FindIndexByID(Variant(1));
        EXPECT_EQ(Read(view, 0, cell, TFunction::stSum), INFINITY);
        cell[atX] = view.DimState(x)->FindIndexByID(Variant(2));
        EXPECT_EQ(Read(view, 0, cell, TFunction::stSum), BigSum({-big, 1}));
        EXPECT_EQ(Read(view, 0, {-1, -1}, TFunction::stSum), BigSum({big, big, -big, 1}));
        EXPECT_EQ(BigSum({big, big, -big, 1}), big);
    }
}

// A scan of sorted rows (two thousand cells of one fact each, 1.2e14 among them) with one cell of
// three hundred small values, in one summary alone and in two together: the cell is the exact sum
// of its values, none of which its summary's unit counts, and the total is exact too.
TEST(ExactSums, ACellOfManySmallValuesInTheScanOfSortedRows) {
    TCubeDb db;
    db.Exec("CREATE TABLE f (x INTEGER, v REAL, w REAL)");
    std::vector<double> heavy, all;
    db.Exec("BEGIN");
    for (int r = 0; r < 2300; ++r) {
        const double v = r < 300    ? (r % 3 ? 1 : -1) * (1 + r * 7919 % 1000) * 1e-9
                         : r == 300 ? 1.2e14
                                    : double(r * 104729 % 100000) / 100;
        (r < 300 ? heavy : all).push_back(v);
        db.Exec("INSERT INTO f VALUES (:x, :v, :w)", {r < 300 ? 0 : r, v, -v});
    }
    db.Exec("COMMIT");
    all.insert(all.end(), heavy.begin(), heavy.end());
    for (const std::vector<String>& sums : std::vector<std::vector<String>>{{"v"}, {"v", "w"}}) {
        TQuarlex cube{nullptr};
        TViewHost host;
        TGridInfo& view = *host.View;
        cube.Options()->SetShowProgressBar(false);
        AddDim(cube, "x", TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgRow);
        for (const String& s : sums)
            AddSum(cube, s);
        cube.SetDataSet(db.Query("select * from f"));
        view.SetCube(&cube);
        cube.AddLinkedControl(&view);
        cube.SetActive(true);
        Application()->ProcessMessages();
        const Integer at = view.DimState(cube.Dimensions()->FindFieldName("x"))->FindIndexByID(Variant(0));
        for (Integer m = 0; m < Integer(sums.size()); ++m) {
            const double sign = m == 0 ? 1 : -1;
            std::vector<double> cell, total;
            for (double v : heavy)
                cell.push_back(sign * v);
            for (double v : all)
                total.push_back(sign * v);
            EXPECT_TRUE(Same(*Read(view, m, {at}, TFunction::stSum), BigSum(cell))) << sums[std::size_t(m)];
            EXPECT_TRUE(Same(*Read(view, m, {-1}, TFunction::stSum), BigSum(total))) << sums[std::size_t(m)];
        }
    }
}

// The parent cells of B made for a line from the base cells put off, when a group of them (one
// member of the first position) spans too many codes to be summed in place: x, y, z and u of a
// hundred members and more beside B, two summaries of values of every magnitude.
TEST(ExactSums, ParentCellsOfGroupsTooWideToSumInPlace) {
    std::mt19937_64 random(91);
    TCubeDb db;
    db.Exec("CREATE TABLE f (x INTEGER, y INTEGER, z INTEGER, u INTEGER, b1 INTEGER, b2 INTEGER, v REAL, w "
            "REAL)");
    db.Exec("BEGIN");
    for (int r = 0; r < 2000; ++r) {
        const auto [v, w] = Values(random, r + 3);
        db.Exec("INSERT INTO f VALUES (:x, :y, :z, :u, :b1, :b2, :v, :w)",
                {r % 130, int(random() % 110), int(random() % 110), int(random() % 110),
                 1 + int(random() % 3), 1 + int(random() % 4), v, w});
    }
    db.Exec("COMMIT");
    TQuarlex cube{nullptr};
    TViewHost host;
    TGridInfo& view = *host.View;
    cube.Options()->SetShowProgressBar(false);
    for (const char* field : {"x", "y", "z", "u", "b1", "b2"})
        AddDim(cube, field, TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgNone);
    AddSum(cube, "v");
    AddSum(cube, "w");
    TDimSum* composite = cube.DefineCompositeDimension("B", TDimGroup::dgNone);
    cube.DefineCompositeMember(composite, "b1");
    cube.DefineCompositeMember(composite, "b2");
    cube.SetDataSet(db.Query("select * from f"));
    view.SetCube(&cube);
    cube.AddLinkedControl(&view);
    cube.SetActive(true);
    Application()->ProcessMessages();
    auto dim = [&](const char* name) { return cube.Dimensions()->FindFieldName(name); };
    const Integer x = dim("x"), b = dim("b1; b2");
    SetList(view.RowDimIDs(), {x, b});
    SetList(view.ColDimIDs(), {dim("y"), dim("z"), dim("u")});
    SetList(view.PageDimIDs(), {});
    view.EndChange(TGridInfoEvent::gePivot);
    Application()->ProcessMessages();
    ASSERT_EQ(view.ActiveDimIDs()->GetItem(0), x);
    const TFactTable& table = *cube.FactTable();
    TDimensionState* xs = view.DimState(x);
    TDimensionState* bs = view.DimState(b);
    const std::size_t atX = std::size_t(view.ActiveIndexOfDim()->GetItem(x)),
                      atB = std::size_t(view.ActiveIndexOfDim()->GetItem(b));
    for (Integer m = 0; m < 2; ++m) {
        // Per (x, member of B or its parent) the facts' values.
        std::map<std::pair<Integer, Integer>, TBigSum> reference;
        for (Integer r = 0; r < table.Count(); ++r) {
            const Integer px = xs->StateIndexOfCubeMember()->GetItem(table.GetDim(r, x));
            for (Integer pb = bs->StateIndexOfCubeMember()->GetItem(table.GetDim(r, b)); pb >= 0;
                 pb = bs->GetParentIndex(pb))
                reference[{px, pb}].Add(table.GetSum(r, m));
        }
        for (const auto& [key, sum] : reference) {
            std::vector<Integer> cell(5, -1);
            cell[atX] = key.first;
            cell[atB] = key.second;
            const auto value = Read(view, m, cell, TFunction::stSum);
            ASSERT_TRUE(value.has_value());
            ASSERT_TRUE(Same(*value, sum.Rounded()))
                << "summary " << m << ", x " << key.first << ", B " << key.second;
        }
    }
}

// A unit chosen where every value was a whole number of it (cents of at most a thousand), kept
// while the fact table keeps its rows, then facts far finer than it written in, announced as the
// fact editor does or not: each layout scanned after (x alone, whose cells hold many facts, and x
// beside y, whose cells hold one) shows every cell's exact sum, with one summary and with two.
TEST(ExactSums, FinerFactsWrittenAfterTheUnitWasChosen) {
    TCubeDb db;
    db.Exec("CREATE TABLE f (x INTEGER, y INTEGER, v REAL, w REAL)");
    db.Exec("BEGIN");
    for (int r = 0; r < 200; ++r) {
        const double v = double(r * 7919 % 100000) / 100;
        db.Exec("INSERT INTO f VALUES (:x, :y, :v, :w)", {r % 4, r, v, -v});
    }
    db.Exec("COMMIT");
    for (const bool announced : {false, true})
        for (const std::vector<String>& sums : std::vector<std::vector<String>>{{"v"}, {"v", "w"}}) {
            SCOPED_TRACE(std::string(announced ? "announced, " : "unannounced, ") +
                         std::to_string(sums.size()) + " summaries");
            TQuarlex cube{nullptr};
            TViewHost host;
            TGridInfo& view = *host.View;
            cube.Options()->SetShowProgressBar(false);
            AddDim(cube, "x", TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgRow);
            AddDim(cube, "y", TFieldType::ftInteger)->SetDimGroup(TDimGroup::dgNone);
            for (const String& s : sums)
                AddSum(cube, s);
            cube.SetDataSet(db.Query("select * from f"));
            view.SetCube(&cube);
            cube.AddLinkedControl(&view);
            cube.SetActive(true);
            Application()->ProcessMessages();
            const Integer x = cube.Dimensions()->FindFieldName("x"),
                          y = cube.Dimensions()->FindFieldName("y");
            auto layout = [&](const std::vector<Integer>& cols) {
                SetList(view.RowDimIDs(), {x});
                SetList(view.ColDimIDs(), cols);
                SetList(view.PageDimIDs(), {});
                view.EndChange(TGridInfoEvent::gePivot);
                Application()->ProcessMessages();
            };
            ASSERT_TRUE(Read(view, 0, {-1}, TFunction::stSum).has_value());
            TFactTable& table = *cube.FactTable();
            // x 1 (rows 1, 5, 9 ...) holds only values finer than the unit then, x 2 one of them.
            for (Integer r = 1; r < table.Count(); r += 4)
                table.SetSum(r, 0, (r % 3 == 0 ? -1e-30 : 1.23456e-25) * (r + 1));
            table.SetSum(10, 0, 1e-30);
            if (sums.size() == 2) table.SetSum(6, 1, -3e-40);
            if (announced) cube.NotifyLinkedControls(TQuarlexEvent::keFactValuesChanged);
            for (const auto& cols : std::vector<std::vector<Integer>>{{y}, {}, {y}}) {
                layout(cols);
                TDimensionState* xs = view.DimState(x);
                TDimensionState* ys = view.DimState(y);
                const Integer atX = view.ActiveIndexOfDim()->GetItem(x);
                for (Integer m = 0; m < Integer(sums.size()); ++m) {
                    std::map<std::vector<Integer>, TBigSum> reference;
                    for (Integer r = 0; r < table.Count(); ++r) {
                        std::vector<Integer> cell(cols.size() + 1, -1);
                        cell[std::size_t(atX)] = xs->StateIndexOfCubeMember()->GetItem(table.GetDim(r, x));
                        if (!cols.empty())
                            cell[std::size_t(1 - atX)] =
                                ys->StateIndexOfCubeMember()->GetItem(table.GetDim(r, y));
                        reference[cell].Add(table.GetSum(r, m));
                        reference[std::vector<Integer>(cell.size(), -1)].Add(table.GetSum(r, m));
                    }
                    for (const auto& [cell, sum] : reference) {
                        const auto value = Read(view, m, cell, TFunction::stSum);
                        ASSERT_TRUE(value.has_value());
                        ASSERT_TRUE(Same(*value, sum.Rounded()))
                            << "summary " << m << ", " << cols.size() + 1 << " dimensions: " << *value
                            << " instead of " << sum.Rounded();
                    }
                }
            }
        }
}
