// Statistics of one cell by two passes, and the ordering of a summary's facts by value that
// delivers each cell's values in ascending order.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>

#include "engine/kvArrays2.h"
#include "tests/engine/TwoPassTree.h"

using namespace kv;

namespace {

// First pass as the engine does it: the sum in fact order, divided by the count.
Double MeanOf(const std::vector<Double>& values) {
    // The sum runs in the order the values are given, so its rounding is the same as a pass over
    // the facts in that order.
    Double sum = 0;
    for (Double v : values)
        sum += v;
    return sum / static_cast<Double>(values.size());
}

// Feeds the values to the helper in the order given, with the count and the first pass's mean, so
// the median is right only when the caller passes them ascending.
TFunctionValues Stats(const std::vector<Double>& values, Integer customCount = 0,
                      const TOnCalcAggregateFunctionEvent& onCalc = nullptr, TObject* owner = nullptr) {
    // The count given here must match the number of Add calls, or WriteResultValues throws.
    TDoTwoPassHelper helper(static_cast<Integer>(values.size()), MeanOf(values), onCalc, customCount, owner);
    // IDs count up from 0, so no value repeats the ID just before it and none is dropped as a
    // repeated fact.
    Integer id = 0;
    for (Double v : values)
        helper.Add(v, id++);
    TFunctionValues result;
    helper.WriteResultValues(&result);
    return result;
}

// Returns the record IDs in the order ConvertToArrays writes them: records of 8 bytes, two
// Integers each, the ID first and a second Integer the test expects to be 0.
std::vector<Integer> Ordered(TTwoPassDataArray& array) {
    // Exactly Count() records; a smaller record array throws EArrayError.
    TRecordArray records(array.Count(), 8);
    array.ConvertToArrays(&records);
    std::vector<Integer> ids;
    for (Integer i = 0; i < records.Count(); ++i) {
        Integer pair[2];
        // memcpy reads the two Integers without casting the record pointer.
        std::memcpy(pair, records.GetItemPtr(i), 8);
        EXPECT_EQ(pair[1], 0);
        ids.push_back(pair[0]);
    }
    return ids;
}

} // namespace

// ---------------------------------------------------------------- one cell
TEST(TwoPassStats, EdgeCasesOfOneCell) {
    // Expected statistics for one cell whose values are listed ascending.
    struct Case {
        const char* name;
        std::vector<Double> values; // ascending, as the second pass delivers them
        Double min, max, median, variance, meanAbsDev, skewness, kurtosis;
    };
    // For {1,2,3,4}: mean 2.5, deviations ±0.5 and ±1.5, S2 = 5 so variance 5/3 over n-1, mean
    // absolute deviation 4/4 = 1, S4 = 10.25 so kurtosis 10.25/((5/3)² · 4) - 3; skewness is 0
    // because the deviations are symmetric.
    const Case cases[] = {
        {"four values", {1, 2, 3, 4}, 1, 4, 2.5, 5.0 / 3, 1, 0, 10.25 / (25.0 / 9 * 4) - 3},
        {"even count takes the mean of the middle two",
         {-5, 1, 2, 10},
         -5,
         10,
         1.5,
         38.0,
         4,
         // d = -7, -1, 0, 8: S2 = 114, S3 = -343 - 1 + 512, S4 = 2401 + 1 + 4096
         168 / (std::sqrt(38.0) * (38.0 * 4)),
         6498 / (38.0 * (38.0 * 4)) - 3},
        {"odd count takes the middle one",
         {1, 2, 9},
         1,
         9,
         2,
         19,
         10.0 / 3,
         // d = -3, -2, 5
         (-27 - 8 + 125) / (std::sqrt(19.0) * (19.0 * 3)),
         (81 + 16 + 625) / (19.0 * (19.0 * 3)) - 3},
        {"one value", {3.5}, 3.5, 3.5, 3.5, 0, 0, 0, 0},
        {"all equal", {7, 7, 7}, 7, 7, 7, 0, 0, 0, 0},
        {"negative zero among zeros", {-0.0, 0.0}, -0.0, -0.0, 0, 0, 0, 0, 0},
        {"near 1e9, cancellation",
         {1e9, 1e9 + 1, 1e9 + 2},
         1e9,
         1e9 + 2,
         1e9 + 1,
         1,
         2.0 / 3,
         0,
         2 / (1 * (1 * 3.0)) - 3},
    };
    // Even count: mean 2, variance 114/3 = 38, absolute deviations 16/4 = 4. Odd count: mean 4,
    // variance 38/2 = 19. One value: n-1 is 0, yet every moment is expected to be 0. Near 1e9:
    // deviations -1, 0, 1. EXPECT_EQ compares with ==, so the signed-zero row does not tell -0.0
    // from 0.0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TFunctionValues r = Stats(c.values);
        EXPECT_EQ(r.Min, c.min);
        EXPECT_EQ(r.Max, c.max);
        EXPECT_DOUBLE_EQ(r.Median, c.median);
        // Relative to the variance, but never tighter than 1e-12 absolute.
        EXPECT_NEAR(r.Variance, c.variance, 1e-12 * std::max(1.0, c.variance));
        EXPECT_NEAR(std::sqrt(r.Variance), std::sqrt(c.variance), 1e-12 * std::max(1.0, c.variance));
        EXPECT_NEAR(r.MeanAbsDev, c.meanAbsDev, 1e-12);
        EXPECT_NEAR(r.Skewness, c.skewness, 1e-12);
        EXPECT_NEAR(r.Kurtosis, c.kurtosis, 1e-12);
        // No custom count was given, so Custom1 stays 0.
        EXPECT_EQ(r.Custom1, 0);
    }
    // 10.25 / (25/9 · 4) = 0.9225, so the four-value kurtosis is -2.0775.
    EXPECT_NEAR(Stats({1, 2, 3, 4}).Kurtosis, -2.0775, 5e-5);
}

// 1,000 values 1e9 + k/1000: a running sum of squares keeps nothing of the variance, deviations
// from the first pass's mean keep all of it. The facts arrive shuffled; the ordering hands them
// to the cell ascending, which the median needs.
TEST(TwoPassStats, ValuesNearOneBillionKeepTheirSpread) {
    std::vector<Double> facts;
    for (int k = 0; k < 1000; ++k)
        facts.push_back(1e9 + k * 0.001);
    // A fixed seed makes the shuffle the same on every run; the ordering has to undo it.
    std::shuffle(facts.begin(), facts.end(), std::mt19937(7));

    // Each fact's row is its index in facts, so the ordered rows look the values up again.
    TTwoPassDataArray order;
    for (Integer row = 0; row < 1000; ++row)
        order.Add(facts[row], row);
    // The mean comes from the shuffled order, as the first pass would see it.
    TDoTwoPassHelper helper(1000, MeanOf(facts), nullptr, 0, nullptr);
    for (Integer row : Ordered(order))
        helper.Add(facts[row], row);
    // ResultValues gives a pointer, which is null for a cell without values.
    const auto r = helper.ResultValues();
    ASSERT_NE(r, nullptr);

    // The sample variance of 0..n-1 is n(n+1)/12; with a step of 0.001 that is 1000 · 1001 / 12 ·
    // 1e-6.
    const Double variance = 1000.0 * 1001.0 / 12.0 * 1e-6; // 0.0834166666...
    EXPECT_NEAR(r->Variance, variance, 1e-9 * variance);
    EXPECT_NEAR(std::sqrt(r->Variance), 0.288819436, 1e-9);
    // For an even count, the median is the mean of k = 499 and k = 500: 1e9 + 0.4995.
    EXPECT_DOUBLE_EQ(r->Median, 1000000000.4995);
    EXPECT_EQ(r->Min, 1e9);
    EXPECT_EQ(r->Max, 1e9 + 999 * 0.001);
    // The average of |k - 499.5| for k = 0..999 is 250000 / 1000 = 250 steps, that is 0.25.
    EXPECT_NEAR(r->MeanAbsDev, 0.25, 1e-9);
    // The third moment is taken about the first pass's mean as it is, so that mean's rounding
    // leaves a trace of the order of 1e-6.
    EXPECT_NEAR(r->Skewness, 0, 1e-4);
    // A uniform spread: kurtosis -1.2 for the population, the sample variance shifts it slightly.
    EXPECT_NEAR(r->Kurtosis, -1.2, 0.01);
}

TEST(TwoPassStats, MomentsAgreeWithALongDoubleReferenceOnRandomCells) {
    std::mt19937 rng(11);
    std::lognormal_distribution<Double> dist(3, 2);
    for (int n : {2, 3, 17, 500}) {
        std::vector<Double> values(n);
        for (Double& v : values)
            v = (rng() % 3 == 0 ? -1 : 1) * dist(rng);
        std::vector<Double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        // The helper gets the sorted values; the long double reference sums them unsorted, and the
        // tolerances cover the different rounding.
        const TFunctionValues r = Stats(sorted);

        long double sum = 0;
        for (Double v : values)
            sum += v;
        const long double mean = sum / n;
        long double s2 = 0, s3 = 0, s4 = 0, sAbs = 0;
        for (Double v : values) {
            const long double d = v - mean;
            s2 += d * d, s3 += d * d * d, s4 += d * d * d * d, sAbs += std::fabs(d);
        }
        // The variance divides by n-1, the mean absolute deviation by n.
        const long double var = s2 / (n - 1);
        SCOPED_TRACE(n);
        EXPECT_NEAR(r.Variance, var, 1e-12 * var);
        EXPECT_NEAR(r.MeanAbsDev, sAbs / n, 1e-12 * (sAbs / n));
        // The same formulas as the table above: the third and fourth sums over n, scaled by powers
        // of the sample variance.
        const long double skew = s3 / (std::sqrt(var) * var * n), kurt = s4 / (var * var * n) - 3;
        EXPECT_NEAR(r.Skewness, skew, 1e-9 * std::max<long double>(1, std::fabs(skew)));
        EXPECT_NEAR(r.Kurtosis, kurt, 1e-9 * std::max<long double>(1, std::fabs(kurt)));
        const Double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
        // Expected exactly, because both sides take the same stored values.
        EXPECT_EQ(r.Median, median);
        EXPECT_EQ(r.Min, sorted.front());
        EXPECT_EQ(r.Max, sorted.back());
    }
}

// Min, max and variance do not depend on delivery order; only the median does.
TEST(TwoPassStats, OutOfOrderValuesKeepEverythingButTheMedian) {
    const TFunctionValues r = Stats({4, 1, 3, 2});
    EXPECT_EQ(r.Min, 1);
    EXPECT_EQ(r.Max, 4);
    EXPECT_DOUBLE_EQ(r.Variance, 5.0 / 3);
    EXPECT_DOUBLE_EQ(r.Median, 2); // the values at positions 2 and 3 as they arrived: (1 + 3) / 2
}

TEST(TwoPassStats, AFactDeliveredAgainRightAfterItselfCountsOnce) {
    // Count 3, mean 2: the repeated Add(1, 10) is dropped, leaving 1, 2, 3, whose variance is 2/2
    // = 1.
    TDoTwoPassHelper helper(3, 2, nullptr, 0, nullptr);
    helper.Add(1, 10);
    helper.Add(1, 10); // the same fact through another cell of the same line cell
    helper.Add(2, 11);
    helper.Add(3, 12);
    EXPECT_EQ(helper.Received(), 3);
    TFunctionValues r;
    helper.WriteResultValues(&r);
    EXPECT_EQ(r.Median, 2);
    EXPECT_DOUBLE_EQ(r.Variance, 1);

    // ID -1 names no fact and is never dropped.
    TDoTwoPassHelper anonymous(2, 5, nullptr, 0, nullptr);
    anonymous.Add(5, -1);
    anonymous.Add(5, -1);
    // Both anonymous values count, so the two received match the count of 2.
    EXPECT_EQ(anonymous.Received(), 2);
}

TEST(TwoPassStats, APassThatDisagreesWithTheCountRaises) {
    // Two values against a count of 3 make the result fail.
    TDoTwoPassHelper few(3, 1, nullptr, 0, nullptr);
    few.Add(1, 0);
    few.Add(1, 1);
    TFunctionValues r;
    try {
        few.WriteResultValues(&r);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Internal calculating error");
    }
    // Four values against a count of 3 fail too, so a mismatch in either direction throws.
    few.Add(1, 2);
    few.Add(1, 3);
    EXPECT_THROW(few.ResultValues(), Exception);

    // A cell without values gives nothing and leaves the caller's record alone.
    TDoTwoPassHelper none(0, 0, nullptr, 0, nullptr);
    EXPECT_EQ(none.ResultValues(), nullptr);
    r.Min = 42;
    none.WriteResultValues(&r);
    EXPECT_EQ(r.Min, 42);
}

TEST(TwoPassStats, CustomFunctionsGetExactlyTheCellsValues) {
    TObject owner;
    std::vector<std::pair<TFunction, std::vector<Double>>> calls;
    const TOnCalcAggregateFunctionEvent onCalc = [&](TObject* sender, TFunction f, TDoubleArray* values,
                                                     bool& emptyCell, Double& value) {
        EXPECT_EQ(sender, &owner);
        EXPECT_FALSE(emptyCell);
        EXPECT_EQ(value, 0);
        std::vector<Double> got;
        for (Integer i = 0; i < values->Count(); ++i)
            got.push_back(values->GetItem(i));
        calls.emplace_back(f, got);
        value = static_cast<int>(f) * 100 + values->Count();
        emptyCell = true; // not read back
    };
    // Count 3, mean 2, two custom functions, with owner passed to the handler as sender.
    TDoTwoPassHelper helper(3, 2, onCalc, 2, &owner);
    helper.Add(3, 5);
    // Dropped as the repeat of ID 5, so the handler sees 3, 1, 2 in arrival order, not sorted.
    helper.Add(3, 5);
    helper.Add(1, 6);
    helper.Add(2, 7);
    TFunctionValues r;
    helper.WriteResultValues(&r);
    // One call for each custom function up to the custom count.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].first, TFunction::stCustom1);
    EXPECT_EQ(calls[1].first, TFunction::stCustom2);
    EXPECT_EQ(calls[0].second, (std::vector<Double>{3, 1, 2}));
    // 1103 = 11 · 100 + 3 means stCustom1 converts to 11 and the cell had 3 values.
    EXPECT_EQ(r.Custom1, 1103);
    EXPECT_EQ(r.Custom2, 1203);
    // Custom3 lies beyond the custom count of 2, so it is never computed.
    EXPECT_EQ(r.Custom3, 0);

    // A custom count without a handler leaves the custom results 0.
    EXPECT_EQ(Stats({1, 2}, 3).Custom3, 0);
}

// ---------------------------------------------------------------- empty value
TEST(EmptyValue, IsKnownByItsBitsAlone) {
    // The empty value is a NaN with one fixed bit pattern.
    const Double empty = std::bit_cast<Double>(EmptyValueBits);
    EXPECT_TRUE(std::isnan(empty));
    EXPECT_FALSE(empty == empty) << "why a comparison cannot find it";
    EXPECT_TRUE(IsEmptyValue(empty));
    // Other NaNs, either sign, and the bit pattern one below it are all rejected, so IsEmptyValue
    // matches the exact bits.
    for (Double other :
         {0.0, -0.0, 1.0, std::numeric_limits<Double>::quiet_NaN(), -std::numeric_limits<Double>::quiet_NaN(),
          std::numeric_limits<Double>::infinity(), std::bit_cast<Double>(EmptyValueBits - 1)})
        EXPECT_FALSE(IsEmptyValue(other)) << other;
}

// ---------------------------------------------------------------- ordering
TEST(TwoPassOrdering, MatchesASearchTreeOnRandomValuesWithTies) {
    // A fixed seed gives the same random facts on every run.
    std::mt19937 rng(3);
    // Few distinct values give long runs of ties; signed zeros are one value.
    const Double pool[] = {-0.0,
                           0.0,
                           -1.5,
                           2.25,
                           1e-300,
                           -1e300,
                           7,
                           7.000000000000001,
                           -7,
                           1e9 + 0.001,
                           std::numeric_limits<Double>::infinity(),
                           -std::numeric_limits<Double>::infinity(),
                           std::numeric_limits<Double>::denorm_min(),
                           3};
    // The sizes run from an empty array up to 50000 facts.
    for (int count : {0, 1, 2, 64, 65, 1000, 50000}) {
        for (bool wide : {false, true}) {
            SCOPED_TRACE(testing::Message() << count << (wide ? " wide" : " pool"));
            TTwoPassDataArray array;
            kvtest::TwoPassTree tree;
            std::uniform_real_distribution<Double> any(-1e6, 1e6);
            for (Integer row = 0; row < count; ++row) {
                // In wide mode, about half the values come from a continuous range and are seldom
                // tied; the others come from the pool.
                const Double v = wide && rng() % 2 ? any(rng) : pool[rng() % std::size(pool)];
                array.Add(v, row);
                tree.Add(v, row);
            }
            EXPECT_EQ(array.Count(), count);
            // The tree puts values ascending and keeps ties, -0.0 with 0.0 included, in arrival
            // order, so the array's sort must keep that order too.
            EXPECT_EQ(Ordered(array), tree.Ordered());
        }
    }
}

TEST(TwoPassOrdering, NaNsComeLastAndRecordsMustHaveRoom) {
    TTwoPassDataArray array;
    const Double nan = std::numeric_limits<Double>::quiet_NaN();
    const Double values[] = {2, nan, -1, -nan, 0};
    for (Integer row = 0; row < 5; ++row)
        array.Add(values[row], row);
    // Rows 2 (-1), 4 (0) and 0 (2) come first, then the two NaNs in arrival order whatever their
    // sign.
    EXPECT_EQ(Ordered(array), (std::vector<Integer>{2, 4, 0, 1, 3}));

    // Four records cannot hold five facts.
    TRecordArray small(4, 8);
    EXPECT_THROW(array.ConvertToArrays(&small), EArrayError);
    array.Clear();
    EXPECT_EQ(array.Count(), 0);
    // After Clear, the conversion yields no records.
    EXPECT_TRUE(Ordered(array).empty());
}
