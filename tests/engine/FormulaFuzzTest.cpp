// Formulas are untrusted text: grammar-made formulas, the same with bytes mutated, very deep
// brackets and a megabyte of text either parse or raise EParseError with one of the parser's
// texts and a place inside the formula; evaluating what parses never raises.
#include "FormulaFixture.h"

#include <cmath>
#include <random>

#include "foundation/kvResStr.h"

using namespace formulatest;

namespace {

class TFormulaMaker {
public:
    explicit TFormulaMaker(std::mt19937& random) : R(random) {}

    String Make() { return Expr(0, true); }

private:
    Integer Pick(Integer n) { return static_cast<Integer>(R() % static_cast<unsigned>(n)); }
    String Blank() {
        static const char* const blanks[] = {"", "", "", "", " ", "  ", "\r\n", "\n"};
        return blanks[Pick(8)];
    }
    String Number(bool canJoin) {
        // A leading minus is only produced where canJoin holds, that is at the start or right
        // after an opening bracket. The right operand of an operator always gets false.
        String s = (canJoin && Pick(4) == 0) ? "-" : "";
        s += IntToStr(Pick(1000));
        if (Pick(2) == 0) s += "." + IntToStr(Pick(100));
        return s;
    }
    String Reference() {
        static const char* const refs[] = {"\"A\"",           "\"b\"", "\"A\".\"Median\"",
                                           "\"B\".\"Count\"", "\"C\"", "\"A\" . \"Min\""};
        return refs[Pick(6)];
    }
    String Expr(int depth, bool canJoin) {
        // Past depth 6 only cases 0 and 1 (number or reference) remain, which ends the recursion;
        // below that, cases 7 and 8 fall to the IF branch.
        const Integer kind = depth > 6 ? Pick(2) : Pick(9);
        switch (kind) {
        case 0:
            return Number(canJoin);
        case 1:
            return Reference();
        case 2:
            return "(" + Blank() + Expr(depth + 1, true) + Blank() + ")";
        case 3:
        case 4: {
            static const char* const ops[] = {"+", "-", "*", "/", "<", ">", "=", "<=", ">=", "<>"};
            return Expr(depth + 1, canJoin) + Blank() + ops[Pick(10)] + Blank() + Expr(depth + 1, false);
        }
        case 5: {
            // One to three arguments are given whatever the function, so wrong arities such as
            // SIN(1,2) or LOG(8) are made on purpose and must be refused.
            static const char* const names[] = {"SIN", "cos", "Exp", "LOG", "CORR", "ROUND", "POWER", "MAX"};
            String s = names[Pick(8)] + String("(") + Expr(depth + 1, true);
            for (Integer n = Pick(3); n > 0; --n)
                s += "," + Expr(depth + 1, false);
            return s + ")";
        }
        case 6:
            return "CORR(" + Reference() + "," + Reference() + ")";
        default: {
            // IF gets two or three arguments, and both forms are accepted.
            String s = "IF(" + Expr(depth + 1, true) + "," + Expr(depth + 1, false);
            if (Pick(2) == 0) s += "," + Expr(depth + 1, false);
            return s + ")";
        }
        }
    }

    std::mt19937& R;
};

// Makes one to three edits, each an insert, replace or erase of a pool byte at a random place. The
// pool holds quotes, brackets, separators, a NUL and non-ASCII bytes.
String Mutate(String s, std::mt19937& random) {
    static const char pool[] = {'"', '"', '(', ')', ',', '\0', '\xC3', '\xFF', '\x80', '.',
                                '-', '+', '*', '<', '=', 'X',  '1',    ' ',    '\r',   '\xE2'};
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int k = 0; k < edits; ++k) {
        // at may equal the size, so an insert can append; a replace or erase at that place does
        // nothing.
        const std::size_t at = s.empty() ? 0 : random() % (s.size() + 1);
        const char c = pool[random() % sizeof(pool)];
        switch (random() % 3) {
        case 0:
            s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), c);
            break;
        case 1:
            if (at < s.size()) s[at] = c;
            break;
        default:
            if (at < s.size()) s.erase(at, 1);
        }
    }
    return s;
}

// The number of characters positions can name: characters of valid UTF-8, else bytes.
Integer PositionLimit(const String& s) {
    Integer characters = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        characters += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    // The limit is never below 1, so position 1 is accepted for an empty formula.
    return std::max<Integer>({1, characters, static_cast<Integer>(s.size())});
}

struct FormulaFuzz : ::testing::Test {
    // Fact B at (S, a) is 0, so the division in C has no value there.
    TFormulaCube cube{{"A", "B"}, {{"N", "a", {1, 2}}, {"N", "b", {3, -4}}, {"S", "a", {5, 0}}}};
    TSummaryInfo* c = cube.Calculated("C", "\"A\"/\"B\"");
    // Every parser below is built for F, the summary being edited.
    TSummaryInfo* f = cube.Calculated("F", "0");
    std::vector<std::unique_ptr<TIntegerArray>> cells;
    std::vector<String> texts{LoadResString(_kfpUnknownSymbols), LoadResString(_kfpUnknownSummary),
                              LoadResString(_kfpUnknownFunction)};
    Integer parsed = 0;

    void SetUp() override {
        // The cells are the total, a row total, a column total and two inner cells; (S, b) has no
        // facts.
        for (const auto& [region, product] :
             std::vector<std::pair<String, String>>{{"", ""}, {"N", ""}, {"", "a"}, {"S", "a"}, {"S", "b"}})
            cells.push_back(TFormulaCube::Array(cube.Index(region, product)));
    }

    void Check(const String& formula, std::size_t cell) {
        std::unique_ptr<TFormulaParser> parser;
        try {
            parser = std::make_unique<TFormulaParser>(formula, cube.view, f);
        } catch (const EParseError& e) {
            bool known = false;
            for (const String& t : texts)
                known = known || e.Message().rfind(t, 0) == 0;
            ASSERT_TRUE(known) << e.Message();
            ASSERT_GE(e.Pos(), 1) << formula;
            ASSERT_LE(e.Pos(), PositionLimit(formula)) << formula;
            return;
        }
        ++parsed;
        Double value = 0;
        bool has = false;
        // The cell is chosen by the caller's counter modulo five. A formula and its mutation use
        // consecutive counters, so they are read at different cells.
        ASSERT_NO_THROW(has = parser->GetAggregate(cells[cell % cells.size()].get(), value)) << formula;
        if (has) {
            ASSERT_TRUE(std::isfinite(value)) << formula;
        }
    }
};

} // namespace

TEST_F(FormulaFuzz, MadeAndMutatedFormulasParseOrFailCleanly) {
    // The fixed seed makes every run produce the same formulas.
    std::mt19937 random(18);
    TFormulaMaker maker(random);
    for (std::size_t i = 0; i < 100000; ++i) {
        const String formula = maker.Make();
        Check(formula, i);
        Check(Mutate(formula, random), i + 1);
        // A failed ASSERT only leaves Check, so the loop stops here to keep one failure from
        // repeating.
        if (HasFatalFailure()) return;
    }
    // The made formulas are 100,000 of the 200,000 checks, so this needs most of them to parse.
    EXPECT_GT(parsed, 50000) << "most made formulas are formulas";
}

TEST_F(FormulaFuzz, DeepBracketsAndAMegabyteAreRefusedAtTheCaps) {
    // 10^5 brackets deep is beyond the length cap before it is beyond the nesting cap.
    for (const int depth : {100000, 30000}) {
        const String deep = String(depth, '(') + "1" + String(depth, ')');
        try {
            TFormulaParser parser(deep, cube.view, f);
            FAIL();
        } catch (const EParseError& e) {
            EXPECT_EQ(e.Pos(),
                      depth > 60000 ? TFormulaParser::MaxFormulaLength + 1 : TFormulaParser::MaxNesting + 1);
        }
    }
    String big;
    // Repeats the 9-byte piece until the text reaches 1 MiB, so only the length cap can refuse it.
    while (big.size() < (1u << 20))
        big += "\"A\"+1.5*";
    try {
        TFormulaParser parser(big, cube.view, f);
        FAIL();
    } catch (const EParseError& e) {
        EXPECT_EQ(e.Pos(), TFormulaParser::MaxFormulaLength + 1);
    }
    // Brackets deep enough to be refused inside a call inside a bracket.
    String calls;
    // The calls are never closed; Check accepts any known text at an in-range position, not a
    // particular cap.
    for (int i = 0; i < 300; ++i)
        calls += "SIN(";
    Check(calls, 0);
}
