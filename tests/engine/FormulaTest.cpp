// Calculated summaries: what formulas mean (precedence, numbers, functions, cells without a
// value), the errors with their positions in the formula as written, the cached tree, references
// to calculated summaries, and the view's shared buffers during an evaluation.
#include "FormulaFixture.h"

#include <cmath>

#include "foundation/kvResStr.h"

using namespace formulatest;

namespace {

// One fact: A 6, B 2, Q 0, Z -3, and the calculated summary F whose formula is under test.
struct FormulaTable : ::testing::Test {
    TFormulaCube cube{{"A", "B", "Q", "Z"}, {{"N", "a", {6, 2, 0, -3}}}};
    TSummaryInfo* f = cube.Calculated("F", "0");
    std::vector<Integer> total = cube.Index("", "");

    void TearDown() override { ResetFormatSettings(); }

    // The value, "none" for no value, or the error text and position.
    String Outcome(const String& formula) {
        f->SetFormula(formula);
        try {
            const std::optional<Double> v = cube.Read(f, total);
            return v ? FloatToStr(*v) : String("none");
        } catch (const EParseError& e) {
            return e.Message() + " @" + IntToStr(e.Pos());
        }
    }
};

const String Symbols = "Incorrect symbol string";

} // namespace

TEST_F(FormulaTable, FormulasGiveTheirValueNoValueOrAnErrorAtItsPlace) {
    const std::vector<std::pair<String, String>> cases = {
        // Precedence: * and / before + and -, comparisons loosest, each level left to right.
        {"\"A\"*2+1", "13"},
        {"2+\"A\"*3", "20"},
        {"8-2-1", "5"},
        {"(2)*3+1", "7"},
        {"2+3*(4)", "14"},
        {"10-2*(1-0.5)", "9"},
        {"SIN(0)*2+1", "1"},
        {"2*(3)>5", "1"},
        {"1<2=1", "1"},
        {"16/4/2", "2"},
        // A minus joins a number only at the start or after an opening bracket.
        {"-5+\"A\"", "1"},
        {"(\"A\")-5", "1"},
        {"3*(-2)", "-6"},
        {"2-1", "1"},
        {"2*-2", Symbols + " @3"},
        {"-(3)", Symbols + " @1"},
        {"--5", Symbols + " @1"},
        {"1+-2", Symbols + " @3"},
        // Functions, in any letter case, and the summaries' names too.
        {"ROUND(2.5)", "2"},
        {"ROUND(3.5)", "4"},
        {"ROUND(1234,100)", "1200"},
        {"LOG(8,2)", "3"},
        {"POWER(2,10)", "1024"},
        {"sin(0)+Power(2,2)+cos(0)+exp(0)", "6"},
        {"\"a\"+\"b\"", "8"},
        {"\"A\".\"Count\"+\"A\".\"average\"", "7"},
        // No value: a zero divisor, a false IF without else, what is not finite, LOG and ROUND
        // outside their domain; IF takes only its branch, and an empty reference counts as 0.
        {"\"A\"/\"Q\"", "none"},
        {"1/(2-2)", "none"},
        {"IF(\"A\">0,\"A\")", "6"},
        {"IF(\"Z\">0,\"Z\")", "none"},
        {"IF(\"Z\">0,\"Z\",0)", "0"},
        {"IF(\"A\",5)", "none"},
        {"IF(\"A\"/6,5)", "5"},
        {"IF(\"Q\"=0,0,\"A\"/\"Q\")", "0"},
        {"IF(1/0,1,2)", "none"},
        {"EXP(1000)", "none"},
        {"EXP(1000)*0", "none"},
        {"POWER(-8,1/3)", "none"},
        {"POWER(0,0-1)", "none"},
        {"POWER(2,-1)", Symbols + " @9"},
        {"LOG(-1,2)", "none"},
        {"LOG(8,1)", "none"},
        {"LOG(8,0-2)", "none"},
        {"ROUND(5,0)", "none"},
        {"ROUND(10000000000000000000,1)", "none"},
        {"ROUND(-2.5)", "-2"},
        // Blanks and line breaks outside quotes do not count, nor line breaks inside them.
        {" 1 +\r\n 2 ", "3"},
        {"\"A\r\n\" * 2", "12"},
        // Errors: the three texts with their detail, positions in the formula as written.
        {"   ", "none"},
        {"MAX(\"A\")", Symbols + " @1"},
        {"SIN", Symbols + " @1"},
        {"SIN(1,2)", Symbols + " @6"},
        {"POWER(2,3,4)", Symbols + " @10"},
        {"LOG(8)", Symbols + " @6"},
        {"IF(1)", Symbols + " @5"},
        {"IF(1,2,3,4)", Symbols + " @9"},
        {"1+", Symbols + " @2"},
        {"(1", Symbols + " @2"},
        {"1)", Symbols + " @2"},
        {"1 +  * 2", Symbols + " @6"},
        {"1.2.3", Symbols + " @4"},
        {"1;2", Symbols + " @2"},
        {"\"A", Symbols + ": A @2"},
        {"\"X\"+1", "Unknown summary: X @2"},
        {"1 + \"F\"", "Unknown summary: F @6"},
        {"\"A\".\"Foo\"", "Incorrect function: Foo @6"},
        {"\"A\".x", "Incorrect function: \"\" @5"},
        {"\"A\".\"Sum", "Incorrect function: Sum @6"},
        {"CORR(\"A\")", "Incorrect function: CORR @1"},
        {"CORR(\"A\",2)", "Incorrect function: CORR @1"},
        {"CORR((\"A\"),\"B\")", "Incorrect function: CORR @1"},
        {"\"Ä\"+ +", "Unknown summary: Ä @2"},
        {"1 +\r\n  \"A\" +", Symbols + " @12"},
    };
    for (const auto& [formula, expected] : cases)
        EXPECT_EQ(Outcome(formula), expected) << formula;
}

TEST_F(FormulaTable, TheDecimalSeparatorIsTheLocalesOne) {
    FormatSettings.DecimalSeparator = ',';
    EXPECT_EQ(Outcome("1,5*2"), "3");
    EXPECT_EQ(Outcome("POWER(2,3)"), Symbols + " @10") << "2,3 is one number";
    EXPECT_EQ(Outcome("1.5"), Symbols + " @2");
    FormatSettings.DecimalSeparator = '.';
    EXPECT_EQ(Outcome("POWER(2,3)"), "8");
}

TEST_F(FormulaTable, AnOverlongOrDeepOrBadlyEncodedFormulaIsRefusedWhereItGoesWrong) {
    String pairs;
    while (pairs.size() < std::size_t(TFormulaParser::MaxFormulaLength))
        pairs += "1+";
    EXPECT_EQ(Outcome(pairs), Symbols + " @65536") << "at the cap: parsed to its end";
    EXPECT_EQ(Outcome(pairs + "1"), Symbols + " @65537") << "one byte beyond";
    EXPECT_EQ(Outcome(String(256, '(') + "1" + String(256, ')')), "1");
    EXPECT_EQ(Outcome(String(257, '(') + "1" + String(257, ')')), Symbols + " @257");
    EXPECT_EQ(Outcome("1+\xC3(2)"), Symbols + " @3");
    EXPECT_EQ(Outcome("\"\xE2\x82\"+1"), Symbols + " @2") << "a cut sequence inside quotes";
    // A long chain is no deeper than its brackets: it parses and evaluates without recursion.
    String chain = "1";
    for (int i = 0; i < 20000; ++i)
        chain += "+1";
    EXPECT_EQ(Outcome(chain), "20001");
}

TEST_F(FormulaTable, TheTreeHasThePartsFieldsInPostOrder) {
    TFormulaParser parser("2 * (\"A\" - 1)", cube.view, f);
    ASSERT_EQ(parser.TokenCount(), 6);
    const TToken* root = parser.Root();
    EXPECT_EQ(root->TokenType, tt::Mul);
    EXPECT_EQ(root->Length, 9) << "the cleaned text 2*(\"A\"-1)";
    EXPECT_EQ(root->First->TokenType, tt::Number);
    EXPECT_EQ(root->First->Value, 2);
    const TToken* bracket = root->Second;
    EXPECT_EQ(bracket->TokenType, tt::Brackets);
    EXPECT_EQ(bracket->Length, 7);
    EXPECT_EQ(bracket->First->TokenType, tt::Sub);
    EXPECT_EQ(bracket->First->First->TokenType, tt::Reference);
    EXPECT_EQ(bracket->First->First->Summary, cube.Setting("A"));
    EXPECT_EQ(bracket->First->First->Length, 3);
    EXPECT_EQ(parser.Tokens(0)->Name, "%&aa");
    EXPECT_EQ(root->Name, "%&af");
    EXPECT_EQ(parser.TokenFromName("%&ac", 1), parser.Tokens(2));
    EXPECT_THROW(parser.TokenFromName("%&zz", 1), EParseError);
    try {
        TFormulaParser empty("", cube.view, f);
        ADD_FAILURE() << "an empty formula is no formula";
    } catch (const EParseError& e) {
        EXPECT_EQ(e.Message(), Symbols);
        EXPECT_EQ(e.Pos(), 1);
    }
    // ROUND with one argument gets the default second argument as a number token.
    TFormulaParser round("ROUND(7)", cube.view, f);
    EXPECT_EQ(round.Root()->TokenType, tt::Round);
    EXPECT_EQ(round.Root()->Second->Value, 1);
    EXPECT_EQ(round.Root()->Second->Length, 0);
    // Names go on past the 676 two-letter ones.
    String sum = "1";
    for (int i = 0; i < 400; ++i)
        sum += "+1";
    TFormulaParser many(sum, cube.view, f);
    EXPECT_EQ(many.TokenCount(), 801);
    EXPECT_EQ(many.Tokens(676)->Name, "%&aaa");
    EXPECT_EQ(many.TokenFromName("%&aab", 1), many.Tokens(677));
}

namespace {

// The editor as the parser sees it.
class TFakeEditor : public TFormulaCaret {
public:
    TFakeEditor(TGridInfo* view, TSummaryInfo* info) : FView(view), FInfo(info) {}
    TGridInfo* FormulaGridInfo() const override { return FView; }
    TSummaryInfo* FormulaSummaryInfo() const override { return FInfo; }
    void SetFormulaCaret(Integer pos) override { Caret = pos; }
    Integer Caret = 0;

private:
    TGridInfo* FView;
    TSummaryInfo* FInfo;
};

} // namespace

TEST_F(FormulaTable, AnErrorInTheEditorPutsTheCaretAtTheFaultAndTheEditedSummaryIsUnknown) {
    TFakeEditor editor(cube.view, cube.Setting("A"));
    try {
        TFormulaParser parser("\"B\" +\r\n \"A\"", &editor);
        FAIL() << "the edited summary cannot be named";
    } catch (const EParseError& e) {
        EXPECT_EQ(e.Message(), "Unknown summary: A");
        EXPECT_EQ(e.Pos(), 10);
        EXPECT_EQ(editor.Caret, 10);
    }
    editor.Caret = 0;
    TFormulaParser ok("\"B\" + \"F\"", &editor);
    EXPECT_EQ(editor.Caret, 0);
    EXPECT_EQ(ok.Root()->Second->Summary, f);
    // The parser outlives the editor: later errors no longer reach its caret.
    EXPECT_THROW(ok.TokenFromName("%&zz", 2), EParseError);
    EXPECT_EQ(editor.Caret, 0);
}

TEST_F(FormulaTable, TheTreeIsParsedOnceAndAgainOnlyWhenTheFormulaOrTheSummariesChange) {
    f->SetFormula("\"A\"*\"B\"");
    ASSERT_EQ(cube.Read(f, total), 12);
    const TFormulaParser* parsed = f->FormulaParser();
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(cube.Read(f, total), 12);
    EXPECT_EQ(f->FormulaParser(), parsed) << "cached";
    f->SetFormula("\"A\"+\"B\"");
    EXPECT_EQ(cube.Read(f, total), 8);
    // A summary named by the formula renamed: the formula is parsed again, and now fails.
    cube.Setting("B")->SetDisplayName("B2");
    EXPECT_THROW(cube.Read(f, total), EParseError);
    EXPECT_EQ(f->FormulaParser(), nullptr) << "the failed parse is dropped";
    cube.Setting("B2")->SetDisplayName("B");
    EXPECT_EQ(cube.Read(f, total), 8);
    // A copy (a dialog's working copy) parses its own; dropping it leaves the original intact.
    {
        TSummarySettings copy(nullptr);
        copy.Assign(cube.view->SummarySettings());
        TSummaryInfo* g = copy.FindDisplayName("F");
        EXPECT_EQ(g->FormulaParser(), nullptr);
        EXPECT_EQ(cube.Read(g, total), 8);
        EXPECT_NE(g->FormulaParser(), f->FormulaParser());
    }
    EXPECT_EQ(cube.Read(f, total), 8);
}

TEST(FormulaCells, ReferenceValuesStartFromZeroAtEveryCell) {
    // A cell without facts reads its references as 0, not as the last cell's values.
    TFormulaCube cube({"A", "B"}, {{"N", "a", {1, 5}}, {"S", "b", {2, 0}}});
    TSummaryInfo* f = cube.Calculated("F", "\"A\"*10+\"B\"");
    EXPECT_EQ(cube.Read(f, cube.Index("N", "a")), 15);
    EXPECT_EQ(cube.Read(f, cube.Index("S", "b")), 20);
    EXPECT_EQ(cube.Read(f, cube.Index("N", "b")), 0) << "no facts: both references count 0";
    EXPECT_EQ(cube.Read(f, cube.Index("", "")), 35);
}

TEST(FormulaCells, CalculatedSummariesNameEachOtherUpToACycleOrTheDepthCap) {
    TFormulaCube cube({"A"}, {{"N", "a", {3}}});
    const std::vector<Integer> total = cube.Index("", "");
    TSummaryInfo* c1 = cube.Calculated("C1", "\"A\"*2");
    TSummaryInfo* c2 = cube.Calculated("C2", "\"C1\"+1");
    EXPECT_EQ(cube.Read(c2, total), 7);
    // A cycle between two calculated summaries: neither has a value, nor does what names them.
    TSummaryInfo* x = cube.Calculated("X", "\"Y\"+1");
    TSummaryInfo* y = cube.Calculated("Y", "\"X\"+1");
    TSummaryInfo* z = cube.Calculated("Z", "IF(1,2,\"X\")");
    EXPECT_EQ(cube.Read(x, total), std::nullopt);
    EXPECT_EQ(cube.Read(y, total), std::nullopt);
    EXPECT_EQ(cube.Read(z, total), std::nullopt);
    EXPECT_EQ(cube.Read(c1, total), 6) << "nothing is left over from the cycle";
    // A chain: L1 = A + 1, Lk = L(k-1) + 1. Sixteen summaries deep is fine, seventeen is not.
    cube.Calculated("L1", "\"A\"+1");
    for (int k = 2; k <= 17; ++k)
        cube.Calculated("L" + IntToStr(k), "\"L" + IntToStr(k - 1) + "\"+1");
    EXPECT_EQ(cube.Read(cube.Setting("L16"), total), 19);
    EXPECT_EQ(cube.Read(cube.Setting("L17"), total), std::nullopt);
    // A formula named by another that no longer parses leaves the other without a value.
    c1->SetFormula("\"A\"*");
    EXPECT_EQ(cube.Read(c2, total), std::nullopt);
    EXPECT_THROW(cube.Read(c1, total), EParseError);
}

TEST(FormulaCells, ReferencesReadThroughTheSharedBufferEqualTheDirectValues) {
    // The view's decoding buffer is handed to the formula, whose first reference computes lines
    // that were not computed before.
    TFormulaCube cube({"A", "B"},
                      {{"N", "a", {1, 10}}, {"N", "b", {2, 20}}, {"S", "a", {4, 40}}, {"S", "c", {8, 80}}});
    TSummaryInfo* f = cube.Calculated("F", "\"A\"+\"B\"*1000+\"A\".\"Count\"*1000000");
    TGridInfo& view = *cube.view;
    const std::vector<std::pair<String, String>> cells = {
        {"", ""}, {"N", ""}, {"", "a"}, {"S", "c"}, {"N", "a"}};
    for (const auto& [region, product] : cells) {
        const auto wanted = TFormulaCube::Array(cube.Index(region, product));
        TIntegerArray* shared = view.CalcOffset2SumIndex(view.SumIndex2CalcOffset(*wanted));
        Double a = 0, b = 0, n = 0, value = 0;
        const auto direct = TFormulaCube::Array(cube.Index(region, product));
        view.GetAggregate(cube.Setting("A")->SummaryState(), direct.get(), TFunction::stSum, a);
        view.GetAggregate(cube.Setting("B")->SummaryState(), direct.get(), TFunction::stSum, b);
        view.GetAggregate(cube.Setting("A")->SummaryState(), direct.get(), TFunction::stCount, n);
        // Read again from the shared buffer after everything was computed, and once fresh.
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(f->GetAggregate(shared, TFunction::stSum, value)) << region << product;
            EXPECT_EQ(value, a + b * 1000 + n * 1000000) << region << product;
            view.ChangeDimensionStates();
            shared = view.CalcOffset2SumIndex(view.SumIndex2CalcOffset(*wanted));
        }
    }
}

TEST(FormulaCells, ReferencesReadTogetherEqualEachReadAlone) {
    // The references of one cell are read at once: summaries named twice, other functions of the
    // same summary, statistics, cells without a value and hidden cells.
    TFormulaCube cube({"A", "B"}, {{"N", "a", {1, 10}},
                                   {"N", "a", {3, -4}},
                                   {"N", "b", {2, 20}},
                                   {"S", "a", {4, 40}},
                                   {"S", "c", {8, 80}},
                                   {"S", "c", {-6, 7}}});
    TSummaryInfo* f = cube.Calculated(
        "F",
        "\"A\"*1000+\"B\".\"Median\"*10+\"A\".\"Count\"+\"B\".\"Min\"/100-\"A\"+\"B\".\"Average\"*\"A\"");
    TGridInfo& view = *cube.view;
    auto read = [&](const String& name, const std::vector<Integer>& cell, TFunction function) {
        const auto index = TFormulaCube::Array(cell);
        Double v = 0;
        return view.GetAggregate(cube.Setting(name)->SummaryState(), index.get(), function, v) ? v : 0.0;
    };
    TDimensionState* products = view.DimState(cube.cube.Dimensions()->FindFieldName("Product"));
    for (int round = 0; round < 2; ++round) {
        for (const String region : {"", "N", "S"})
            for (const String product : {"", "a", "b", "c"}) {
                const auto cell = cube.Index(region, product);
                const Double a = read("A", cell, TFunction::stSum);
                const Double expected = a * 1000 + read("B", cell, TFunction::stMedian) * 10 +
                                        read("A", cell, TFunction::stCount) +
                                        read("B", cell, TFunction::stMin) / 100 - a +
                                        read("B", cell, TFunction::stAverage) * a;
                const bool hidden = round == 1 && product == "b";
                EXPECT_EQ(cube.Read(f, cell), hidden ? std::nullopt : std::optional<Double>(expected))
                    << region << product << " round " << round;
            }
        products->SetVisible(cube.Position("Product", "b"), false);
    }
}
