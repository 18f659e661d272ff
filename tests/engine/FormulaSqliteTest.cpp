// The arithmetic of formulas against an outside evaluator: 2,000 made formulas over decimal
// numbers, evaluated by our parser and by one run of the sqlite3 shell. SQLite's NULL for a
// division by zero must be our "no value".
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "engine/kvFormula.h"

using namespace kv;

namespace {

class TArithmeticMaker {
public:
    explicit TArithmeticMaker(std::mt19937& random) : R(random) {}

    // Arithmetic with at most one comparison, joined to the rest by brackets.
    String Make() {
        if (Pick(3) != 0) return Expr(0, true);
        static const char* const comparisons[] = {"<", ">", "=", "<=", ">=", "<>"};
        const String comparison = Expr(1, true) + comparisons[Pick(6)] + Expr(1, false);
        switch (Pick(3)) {
        case 0:
            return comparison;
        case 1:
            return "(" + comparison + ")" + Operator() + Expr(1, false);
        default:
            return Expr(1, true) + Operator() + "(" + comparison + ")";
        }
    }

private:
    Integer Pick(Integer n) { return static_cast<Integer>(R() % static_cast<unsigned>(n)); }
    String Operator() {
        static const char* const ops[] = {"+", "-", "*", "/"};
        return ops[Pick(4)];
    }
    // Quarters, so that both sides read the same double from the text; zeros now and then, so
    // that divisions by zero occur.
    String Number(bool canJoin) {
        const Integer quarters = Pick(5) == 0 ? 0 : Pick(400);
        String s = canJoin && Pick(4) == 0 ? "-" : "";
        s += IntToStr(quarters / 4) + "." +
             (quarters % 4 == 0   ? "0"
              : quarters % 4 == 1 ? "25"
              : quarters % 4 == 2 ? "5"
                                  : "75");
        return s;
    }
    String Expr(int depth, bool canJoin) {
        if (depth > 4 || Pick(3) == 0) return Number(canJoin);
        if (Pick(4) == 0) return "(" + Expr(depth + 1, true) + ")";
        return Expr(depth + 1, canJoin) + Operator() + Expr(depth + 1, false);
    }

    std::mt19937& R;
};

} // namespace

TEST(FormulaSqlite, ArithmeticMatchesOneSqliteRun) {
    std::mt19937 random(1214);
    TArithmeticMaker maker(random);
    std::vector<String> formulas;
    for (int i = 0; i < 2000; ++i)
        formulas.push_back(maker.Make());

    const String script = GetTempDir() + "/kvformula_" + IntToStr(getpid()) + ".sql";
    {
        FILE* out = std::fopen(script.c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fputs(".nullvalue NULL\n", out);
        for (const String& f : formulas)
            std::fprintf(out, "SELECT %s;\n", f.c_str());
        std::fclose(out);
    }
    const String command = "sqlite3 :memory: < " + script + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<String> results;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        String line = buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        results.push_back(line);
    }
    const int status = pclose(pipe);
    DeleteFile(script);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(results.size(), formulas.size());

    int nulls = 0;
    for (std::size_t i = 0; i < formulas.size(); ++i) {
        TFormulaParser parser(formulas[i], nullptr, nullptr);
        TIntegerArray cell;
        Double value = 0;
        const bool has = parser.GetAggregate(&cell, value);
        if (results[i] == "NULL") {
            EXPECT_FALSE(has) << formulas[i] << " = " << value;
            ++nulls;
            continue;
        }
        ASSERT_TRUE(has) << formulas[i] << " = " << results[i];
        const double expected = std::stod(results[i]);
        EXPECT_LE(std::fabs(value - expected), 1e-9 * std::max(1.0, std::fabs(expected)))
            << formulas[i] << ": " << value << " against " << results[i];
    }
    EXPECT_GT(nulls, 20) << "divisions by zero occur";
}
