// CORR: Pearson's correlation of two summaries over the cells that roll up into a cell of a
// line, one helper per pair of summaries; the totals of a line with their statistics.
#include "FormulaFixture.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>

using namespace formulatest;

namespace {

// Region N, S × Product a..d, X: N 5, 8, 8, 3 and S 2, -, 4, 6; Y = X, W = -X, K constant.
struct HandCube : ::testing::Test {
    TFormulaCube cube{{"X", "Y", "W", "K"},
                      {{"N", "a", {5, 5, -5, 7}},
                       {"N", "b", {8, 8, -8, 7}},
                       {"N", "c", {8, 8, -8, 7}},
                       {"N", "d", {3, 3, -3, 7}},
                       {"S", "a", {2, 2, -2, 7}},
                       {"S", "c", {4, 4, -4, 7}},
                       {"S", "d", {6, 6, -6, 7}}}};
};

} // namespace

TEST_F(HandCube, CorrIsOneForEqualSummariesMinusOneForOppositeAndZeroWithoutVariation) {
    TSummaryInfo* same = cube.Calculated("Same", "CORR(\"X\",\"Y\")");
    TSummaryInfo* opposite = cube.Calculated("Opposite", "CORR(\"x\",\"W\".\"Average\")");
    TSummaryInfo* flat = cube.Calculated("Flat", "CORR(\"X\",\"K\")");
    for (const auto& [region, product] :
         std::vector<std::pair<String, String>>{{"N", ""}, {"S", ""}, {"", ""}, {"", "a"}}) {
        const auto cell = cube.Index(region, product);
        EXPECT_NEAR(cube.Read(same, cell).value_or(99), 1, 1e-15) << region << product;
        EXPECT_NEAR(cube.Read(opposite, cell).value_or(99), -1, 1e-15) << region << product;
        EXPECT_EQ(cube.Read(flat, cell), 0) << region << product;
    }
    // One cell rolls up into (N, a), none into (S, b): no correlation to speak of.
    EXPECT_EQ(cube.Read(same, cube.Index("N", "a")), 0);
    EXPECT_EQ(cube.Read(same, cube.Index("S", "b")), 0);
    EXPECT_EQ(cube.view->SummaryHelpers()->Count(), 3);
}

TEST_F(HandCube, HiddenMembersLeaveTheirCellsOut) {
    TSummaryInfo* same = cube.Calculated("Same", "CORR(\"X\",\"Y\")");
    EXPECT_NEAR(cube.Read(same, cube.Index("S", "")).value_or(99), 1, 1e-15);
    TDimensionState* products = cube.view->DimState(cube.cube.Dimensions()->FindFieldName("Product"));
    products->SetVisible(cube.Position("Product", "a"), false);
    products->SetVisible(cube.Position("Product", "c"), false);
    EXPECT_EQ(cube.Read(same, cube.Index("S", "")), 0) << "only (S, d) is left";
    EXPECT_NEAR(cube.Read(same, cube.Index("N", "")).value_or(99), 1, 1e-15) << "(N, b) and (N, d)";
    EXPECT_EQ(cube.Read(same, cube.Index("S", "a")), std::nullopt) << "a hidden cell has no value";
}

TEST_F(HandCube, OneHelperServesEveryFormulaOverTheSamePair) {
    TSummaryInfo* f1 = cube.Calculated("F1", "CORR(\"X\",\"W\")");
    TSummaryInfo* f2 = cube.Calculated("F2", "1 - CORR(\"X\",\"W\") * 2");
    const auto total = cube.Index("", "");
    EXPECT_NEAR(cube.Read(f1, total).value_or(99), -1, 1e-15);
    EXPECT_NEAR(cube.Read(f2, total).value_or(99), 3, 1e-15);
    TSummaryHelpers* helpers = cube.view->SummaryHelpers();
    ASSERT_EQ(helpers->Count(), 1);
    TPointerArray states;
    states.Add(cube.Setting("X")->SummaryState());
    states.Add(cube.Setting("W")->SummaryState());
    EXPECT_EQ(helpers->FindHelper(TSummaryHelperType::shCovariance, &states), helpers->Items(0));
    TPointerArray reversed;
    reversed.Add(states.GetItem(1));
    reversed.Add(states.GetItem(0));
    EXPECT_EQ(helpers->FindHelper(TSummaryHelperType::shCovariance, &reversed), nullptr)
        << "x and y in order";
    // A rebuild of the totals empties the helpers' lines (the formulas hidden, so that no shown
    // cell computes them again); the values come back the same.
    f1->SetVisible(false);
    f2->SetVisible(false);
    cube.view->ChangeDimensionStates();
    EXPECT_EQ(helpers->Items(0)->Lines()->Count(), 0);
    EXPECT_NEAR(cube.Read(f1, total).value_or(99), -1, 1e-15);
}

TEST_F(HandCube, TheLineTotalsCarryStatisticsAndAMedianReadAfterwardsIsRight) {
    TGridInfo& view = *cube.view;
    const Integer x = cube.Setting("X")->GetSumID();
    const auto north = TFormulaCube::Array(cube.Index("N", ""));
    TTotals* totals = view.GetLineTotal(x, north.get());
    ASSERT_NE(totals, nullptr);
    const Integer at = totals->IndexOf(view.SumIndex2CalcOffset(*north));
    ASSERT_GE(at, 0);
    EXPECT_EQ(totals->Values()->GetItem(at), 24);
    EXPECT_EQ(totals->Counts()->GetItem(at), 4);
    ASSERT_TRUE(totals->StatisticsComputed());
    const auto* stats = static_cast<const TFunctionValues*>(totals->Statistics()->GetItemPtr(at));
    EXPECT_EQ(stats->Min, 3);
    EXPECT_EQ(stats->Max, 8);
    // The statistics above came from facts in table order; the median needs them sorted.
    Double median = 0;
    ASSERT_TRUE(
        view.GetAggregate(cube.Setting("X")->SummaryState(), north.get(), TFunction::stMedian, median));
    EXPECT_EQ(median, 6.5);
    // And with the median shown, the line totals are made from the sorted facts at once.
    cube.Setting("X")->Function(static_cast<int>(TFunction::stMedian))->SetVisible(true);
    const auto south = TFormulaCube::Array(cube.Index("S", ""));
    totals = view.GetLineTotal(x, south.get());
    ASSERT_NE(totals, nullptr);
    const auto* southStats = static_cast<const TFunctionValues*>(
        totals->Statistics()->GetItemPtr(totals->IndexOf(view.SumIndex2CalcOffset(*south))));
    EXPECT_EQ(southStats->Median, 4);
}

// The outside reference: datamash's Pearson coefficient over the per-cell sums of each region.
TEST(FormulaCorrOutside, CorrMatchesDatamashOverThePerCellSums) {
    std::mt19937 random(2026);
    std::vector<TFormulaCube::TFact> facts;
    // R1..R5 with many products; R6 with one product (one cell), R7 with a constant Y.
    for (int i = 0; i < 3000; ++i) {
        const int region = 1 + int(random() % 5);
        const int product = 1 + int(random() % 40);
        const double x = (int(random() % 20001) - 10000) / 100.0;
        const double y = x * 0.3 + (int(random() % 2001) - 1000) / 10.0;
        facts.push_back({"R" + IntToStr(region), "P" + IntToStr(product), {x, y}});
    }
    for (int i = 0; i < 5; ++i)
        facts.push_back({"R6", "P1", {double(i), double(i * i)}});
    for (int i = 0; i < 4; ++i)
        facts.push_back({"R7", "P" + IntToStr(1 + i), {double(i), 2.5}});
    TFormulaCube cube({"X", "Y"}, facts);
    TSummaryInfo* r = cube.Calculated("R", "CORR(\"X\",\"Y\")");

    // Per-cell sums, as the cube sums them, written for datamash grouped by region.
    std::map<std::pair<String, String>, std::pair<long double, long double>> cells;
    for (const auto& f : facts) {
        auto& c = cells[{f.Region, f.Product}];
        c.first += f.Values[0];
        c.second += f.Values[1];
    }
    const String input = GetTempDir() + "/kvcorr_" + IntToStr(getpid()) + ".tsv";
    {
        FILE* out = std::fopen(input.c_str(), "w");
        ASSERT_NE(out, nullptr);
        for (const auto& [key, sums] : cells)
            std::fprintf(out, "%s\t%.17g\t%.17g\n", key.first.c_str(), double(sums.first),
                         double(sums.second));
        std::fclose(out);
    }
    const String command = "datamash -W -g 1 ppearson 2:3 < " + input + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    const int status = pclose(pipe);
    DeleteFile(input);
    ASSERT_EQ(status, 0) << output;

    std::istringstream lines(output);
    std::string region, text;
    int compared = 0, undefined = 0;
    while (lines >> region >> text) {
        const std::optional<Double> ours = cube.Read(r, cube.Index(region, ""));
        ASSERT_TRUE(ours.has_value()) << region;
        if (text == "nan" || text == "-nan") {
            EXPECT_EQ(*ours, 0) << region << ": a single cell or a constant";
            ++undefined;
            continue;
        }
        const double expected = std::stod(text);
        EXPECT_NEAR(*ours, expected, 1e-9) << region;
        ++compared;
    }
    EXPECT_EQ(compared, 5);
    EXPECT_EQ(undefined, 2);
}
