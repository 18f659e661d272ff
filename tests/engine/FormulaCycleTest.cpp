// Calculated summaries that lead back to themselves through each other: found as evaluation reads
// the names, refused by a parse for an editor, while a formula set by code keeps parsing and has
// no value (what evaluation already gives a ring).
#include "FormulaFixture.h"

using namespace formulatest;

namespace {

// The editor as the parser sees it: the view, the summary left out of the names, and the one
// whose formula is edited.
class TEditor : public TFormulaCaret {
public:
    TEditor(TGridInfo* view, TSummaryInfo* info, bool checked = true)
        : FView(view), FInfo(info), FChecked(checked) {}
    TGridInfo* FormulaGridInfo() const override { return FView; }
    TSummaryInfo* FormulaSummaryInfo() const override { return FInfo; }
    TSummaryInfo* FormulaEditedInfo() const override { return FChecked ? FInfo : nullptr; }
    void SetFormulaCaret(Integer pos) override { Caret = pos; }
    Integer Caret = 0;

private:
    TGridInfo* FView;
    TSummaryInfo* FInfo;
    bool FChecked;
};

String Names(const std::vector<TSummaryInfo*>& cycle) {
    String out;
    for (const TSummaryInfo* item : cycle)
        out += (out.empty() ? "" : " ") + item->DisplayName();
    return out;
}

TEST(FormulaCycles, FoundAsEvaluationReadsTheNames) {
    TSummarySettings settings(nullptr);
    auto add = [&](const String& name, const String& formula) {
        TSummaryInfo* item = settings.Add();
        item->SetDisplayName(name);
        item->SetFormula(formula);
        return item;
    };
    TSummaryInfo* a = add("A", "1");
    add("B", "\"a\" + \"C\".\"Average\"");
    add("C", "2");
    add("D", "\"E\"");
    add("E", "\"D\"");
    TSummaryInfo* f = add("F", "\"B\" / (\"G\"");
    add("G", "\"F\"");
    struct TCase {
        TSummaryInfo* Info;
        String Formula;
        String Cycle;
    };
    const TCase cases[] = {
        {a, "\"B\" * 2", "A B A"},
        // Line breaks dropped everywhere, blanks outside quotes, names in any case.
        {a, "1 +\r\n \"b\" . \"Sum\"", "A B A"},
        {a, "\"C\" + \"D\"", ""},
        // A ring elsewhere is not this formula's.
        {f, "\"D\"", ""},
        // A formula that does not parse still names what it names.
        {a, "\"F\" +", "A F B A"},
        {f, "\"G\"", "F G F"},
        // Its own name is no ring here: the parser knows no such summary.
        {a, "\"A\"", ""},
        {a, "\"A", ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Names(FindFormulaCycle(settings, c.Info, c.Formula)), c.Cycle) << c.Formula;
    EXPECT_TRUE(FindFormulaCycle(settings, nullptr, "\"B\"").empty());

    // A long chain back to its start, walked without recursion.
    TSummaryInfo* first = add("N0", "\"N1\"");
    for (int i = 1; i < 3000; ++i)
        add("N" + IntToStr(i), "\"N" + IntToStr(i + 1) + "\"");
    add("N3000", "1");
    EXPECT_TRUE(FindFormulaCycle(settings, first, "\"N1\"").empty());
    settings.Items(settings.Count() - 1)->SetFormula("\"N0\" + 1");
    EXPECT_EQ(FindFormulaCycle(settings, first, "\"N1\"").size(), 3002u);
}

TEST(FormulaCycles, AnEditorsParseRefusesThemAndCodeMaySetThem) {
    TFormulaCube cube({"Amount"}, {{"N", "a", {6}}, {"S", "a", {4}}});
    TSummaryInfo* a = cube.Calculated("CycA", "1");
    TSummaryInfo* b = cube.Calculated("CycB", "\"CycA\" + 1");
    TEditor editor(cube.view, a);
    try {
        TFormulaParser parser("3 * \"CycB\"", &editor);
        ADD_FAILURE() << "the ring was taken";
    } catch (const EParseError& e) {
        EXPECT_EQ(e.Message(), "Circular reference: \"CycA\" -> \"CycB\" -> \"CycA\"");
        EXPECT_EQ(e.Pos(), 6);
        EXPECT_EQ(editor.Caret, 6);
    }
    EXPECT_THROW(TFormulaParser("\"CycA\" * 2", &editor), EParseError);
    EXPECT_NO_THROW(TFormulaParser("\"Amount\" * 2", &editor));
    // An editor that names no edited summary, and a parse for evaluation, check nothing.
    TEditor unchecked(cube.view, a, false);
    EXPECT_NO_THROW(TFormulaParser("\"CycB\"", &unchecked));
    EXPECT_NO_THROW(TFormulaParser("\"CycB\"", cube.view, a));

    // Set by code, the ring stays: no cell of either has a value, and nothing hangs.
    a->SetFormula("\"CycB\" * 2");
    const auto total = cube.Index("", "");
    EXPECT_EQ(cube.Read(a, total), std::nullopt);
    EXPECT_EQ(cube.Read(b, total), std::nullopt);
    b->SetFormula("\"Amount\"");
    EXPECT_EQ(cube.Read(a, total), 20);
}

} // namespace
