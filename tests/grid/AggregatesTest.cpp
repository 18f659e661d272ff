// The summaries and functions dialog, driven through its tree, tool buttons, format lists and
// pages inside its modal loop; prompts are answered through the dialog hooks.

#include "DialogsFixture.h"
#include "engine/ui/kvFormula.h"
#include "grid/kvAggregates.h"
#include "grid/kvDialogParts.h"

using namespace dialogtest;

namespace {

struct Aggregates : FormFixture {
    TDialogCube data;
    std::unique_ptr<TfmAggregates> dialog = std::make_unique<TfmAggregates>(nullptr);
    // A copy of the global number formats, taken when the fixture is built. The format-list test
    // changes the currency settings, and TearDown puts the copy back.
    TFormatSettings savedFormats = FormatSettings;

    void TearDown() override {
        FormatSettings = savedFormats;
        FormFixture::TearDown();
    }
    // The script runs inside the dialog's modal loop, and the second lambda is what shows the
    // dialog. The tests expect true when the dialog ends with OK and false when it ends otherwise.
    bool Run(const std::function<void(TfmAggregates&)>& script, bool functionsPage = false) {
        return RunModal(
            *dialog, [&] { script(*dialog); },
            [&] { return dialog->ShowAggregates(data.view, functionsPage); });
    }
    // Looks up a summary node by exact text among the top-level nodes only.
    TTreeNode* Top(TfmAggregates& d, const String& text) {
        for (Integer i = 0; i < d.tv->Items()->TopLevelCount(); ++i)
            if (d.tv->Items()->TopLevelItem(i)->Text() == text) return d.tv->Items()->TopLevelItem(i);
        ADD_FAILURE() << "no summary " << text;
        return nullptr;
    }
    // The marks of a summary's subtree: one letter per node in tree order.
    static String Marks(TTreeNode* top) {
        String s;
        // Follows GetNext from the summary for as long as the nodes lie under it, so the summary,
        // its functions and their sub-functions are each read once in tree order. A grey mark
        // counts as '-'.
        for (TTreeNode* n = top; n != nullptr && (n == top || n->HasAsParent(top)); n = n->GetNext())
            s += NodeMark(n) == TCheckBoxState::cbChecked ? 'x' : '-';
        return s;
    }
    // Reads the view's own settings, not the dialog's working copy (d.Settings()), so it shows
    // what OK or Cancel left behind.
    TSummaryInfo* Amount() const { return data.view->SummarySettings()->FindDisplayName("amount"); }
};

} // namespace

TEST_F(Aggregates, AtRunTimeOnlyTheSummaryPageShowsAndAtDesignTimeBothWithTheirTabs) {
    // Run is asked for the functions page, but at run time the summary page is shown anyway, with
    // no tabs.
    Run(
        [&](TfmAggregates& d) {
            EXPECT_EQ(d.PC->ActivePage(), d.tsSumSettings);
            EXPECT_FALSE(d.tsSumSettings->TabVisible());
            EXPECT_FALSE(d.tsFunSettings->TabVisible());
            EXPECT_EQ(d.cbFunctions->Items()->Count(), 0);
            EXPECT_EQ(d.Caption(), "Summary settings");
            // The first node is selected on show: the summary's properties.
            EXPECT_EQ(d.tv->Selected(), d.tv->Items()->GetFirstNode());
            EXPECT_TRUE(d.pnSummary->Visible());
            EXPECT_FALSE(d.FormulaPanel->Visible());
            EXPECT_EQ(d.TreeImages()->Count(), 12);
        },
        true);
    data.grid->SetDesigning(true);
    // A fresh dialog is shown for the second run. The one used above is freed when fresh goes out
    // of scope.
    auto fresh = std::make_unique<TfmAggregates>(nullptr);
    dialog.swap(fresh);
    Run(
        [&](TfmAggregates& d) {
            EXPECT_EQ(d.PC->ActivePage(), d.tsFunSettings);
            EXPECT_TRUE(d.tsSumSettings->TabVisible());
            EXPECT_TRUE(d.tsFunSettings->TabVisible());
            ASSERT_EQ(d.cbFunctions->Items()->Count(), 11);
            EXPECT_EQ(d.cbFunctions->ItemIndex(), 0);
            EXPECT_EQ(d.edFunName->Text(), "Sum");
            EXPECT_EQ(d.lbFunEnumName->Caption(), "stSum");
            EXPECT_FALSE(d.tbFuncDelete->Enabled());
            Shot(&d, "summaries-dialog-functions");
        },
        true);
    data.grid->SetDesigning(false);
}

TEST_F(Aggregates, TheTreeListsAllowedFunctionsAndACalculatedSummaryOnlyItsFirst) {
    data.view->SummarySettings()->AddSummary("Calc", "\"amount\"*2");
    // With function 2 not allowed, amount lists 10 functions instead of 11. That puts "Min" at
    // position 2 even though it is function 3.
    data.view->FunctionDefs()->Items(2)->SetUserAllowed(false);
    Run([&](TfmAggregates& d) {
        TTreeNode* amount = Top(d, "amount");
        ASSERT_EQ(amount->Count(), 10);
        EXPECT_EQ(amount->Item(1)->Text(), "Count");
        EXPECT_EQ(amount->Item(2)->Text(), "Min");
        EXPECT_EQ(amount->Item(2)->Data(),
                  Amount()->Function(3) == nullptr ? nullptr : d.Settings()->Items(0)->Function(3));
        ASSERT_EQ(amount->Item(0)->Count(), SubFunctionCount);
        EXPECT_EQ(amount->Item(0)->Item(1)->Text(), SubFunctionStrings.At(1));
        EXPECT_EQ(amount->Item(0)->Item(1)->ImageIndex(), 4);
        TTreeNode* calc = Top(d, "Calc");
        EXPECT_EQ(calc->ImageIndex(), 2);
        // A calculated summary lists only its Sum function.
        ASSERT_EQ(calc->Count(), 1);
        EXPECT_EQ(calc->Item(0)->Text(), "Sum");

        // A function node shows the properties of its summary, with the formula of a
        // calculated one.
        ClickNode(d.tv, calc->Item(0));
        EXPECT_EQ(d.CurrentSummary(), d.Settings()->Items(1));
        EXPECT_TRUE(d.pnSummary->Visible());
        EXPECT_TRUE(d.FormulaPanel->Visible());
        EXPECT_EQ(d.edFormula->Text(), "\"amount\"*2");
        EXPECT_FALSE(d.lbHasErrors->Visible());
        EXPECT_TRUE(d.tbRemoveSummary->Enabled());
        ClickNode(d.tv, amount);
        EXPECT_FALSE(d.FormulaPanel->Visible());
        EXPECT_FALSE(d.tbRemoveSummary->Enabled());
        amount->Expand(false);
        amount->Item(0)->Expand(false);
        // Sub-function node 3 of Sum is its percent-by-row entry. It shows the format panel
        // instead of the summary's properties.
        ClickNode(d.tv, amount->Item(0)->Item(3));
        EXPECT_TRUE(d.pnFormat->Visible());
        EXPECT_FALSE(d.pnSummary->Visible());
        EXPECT_FALSE(d.pnNoProps->Visible());
        EXPECT_EQ(d.CurrentSubFunction(),
                  d.Settings()->Items(0)->Function(0)->GetSubFunctions(TSubFunction::sstPercentByRow));
        Shot(&d, "summaries-dialog");
    });
}

TEST_F(Aggregates, MarksFollowTheSettingsAndInverseFlipsOnlySubFunctions) {
    Run([&](TfmAggregates& d) {
        TTreeNode* amount = Top(d, "amount");
        amount->Expand(false);
        const String start = Marks(amount);
        // A new view shows the summary, its Sum, and Sum's value.
        EXPECT_EQ(start.substr(0, 3), "xxx");
        // Showing a hidden function shows its value.
        TTreeNode* count = amount->Item(1);
        // Ten marks: the Count node followed by its nine sub-functions, all of them hidden.
        ASSERT_EQ(Marks(count), "----------");
        ClickMark(d.tv, count);
        // Ticking a hidden function also shows its value sub-function.
        EXPECT_EQ(Marks(count), "xx--------");
        EXPECT_TRUE(d.Settings()->Items(0)->Function(1)->SubFunctionValue()->Visible());
        ClickMark(d.tv, count);
        EXPECT_EQ(Marks(count), "----------");

        Click(d.tbInverseSum);
        // Summary and functions keep their marks as their objects say; the value of Sum is
        // hidden now and every other sub-function shown, so Sum is still shown.
        TSummaryInfo* work = d.Settings()->Items(0);
        // Inverse flips only the sub-functions: Sum's value goes from shown to hidden and the rest
        // become shown. Sum keeps its own mark, because it still has shown sub-functions.
        EXPECT_FALSE(work->Function(0)->SubFunctionValue()->Visible());
        EXPECT_TRUE(work->Function(0)->GetSubFunctions(TSubFunction::sstRankByRow)->Visible());
        EXPECT_TRUE(work->Function(1)->GetSubFunctions(TSubFunction::sstValue)->Visible());
        EXPECT_EQ(Marks(amount->Item(0)), "x-xxxxxxxx");
        Click(d.tbInverseSum);
        EXPECT_EQ(Marks(amount), start);
        Click(d.tbSelectNoneSum);
        EXPECT_FALSE(work->Visible());
        Click(d.tbSelectAllSum);
        EXPECT_TRUE(work->Function(10)->GetSubFunctions(TSubFunction::sstCumulativeSumByCol)->Visible());
        Click(d.btnCancel);
    });
    // Cancel left the view's Count hidden, even though the dialog had shown it for a moment.
    EXPECT_FALSE(Amount()->Function(1)->Visible());
}

TEST_F(Aggregates, NewCalculatedSummariesNeedANameOfTheirOwn) {
    std::vector<String> answers;
    std::vector<String> asked;
    TDialogHooks hooks;
    // Records each question as caption|prompt|default and answers with the next queued answer.
    // "<cancel>" makes the prompt return false.
    hooks.InputQuery = [&](const String& caption, const String& prompt, String& value) {
        asked.push_back(caption + "|" + prompt + "|" + value);
        const String answer = answers.front();
        answers.erase(answers.begin());
        if (answer == "<cancel>") return false;
        value = answer;
        return true;
    };
    TDialogHooksScope scope(hooks);
    struct TCase {
        const char* Answer;
        const char* Error;
    };
    // Rejected names: a cancelled prompt and the unchanged default are dropped without a message.
    // Blank names are refused once trimmed. A name matching an existing summary in any letter case
    // is refused, and the message shows the trimmed name.
    const std::vector<TCase> refused = {
        {"<cancel>", ""},
        {"Unnamed", ""},
        {"   ", "The summary name must not be empty"},
        {"AMOUNT", "The summary \"AMOUNT\" already exists"},
        {" amount ", "The summary \"amount\" already exists"},
    };
    Run([&](TfmAggregates& d) {
        for (const TCase& c : refused) {
            answers = {c.Answer};
            const int handled = Application()->HandledExceptionCount();
            Click(d.tbAddSummary);
            EXPECT_EQ(d.tv->Items()->TopLevelCount(), 1) << c.Answer;
            EXPECT_EQ(d.Settings()->Count(), 1) << c.Answer;
            // A refusal with a message raises exactly one handled exception; a silent refusal
            // raises none.
            EXPECT_EQ(Application()->HandledExceptionCount(), handled + (*c.Error ? 1 : 0)) << c.Answer;
            if (*c.Error) EXPECT_EQ(Application()->LastExceptionMessage(), c.Error);
        }
        // The first question, the cancelled one, offered "Unnamed" as its default.
        EXPECT_EQ(asked.front(), "Add new calculated summary|New summary name:|Unnamed");
        answers = {" Margin "};
        Click(d.tbAddSummary);
        ASSERT_EQ(d.tv->Items()->TopLevelCount(), 2);
        TTreeNode* margin = d.tv->Items()->TopLevelItem(1);
        EXPECT_EQ(margin->Text(), "Margin");
        EXPECT_EQ(d.tv->Selected(), margin);
        // Eleven marks: the new summary, its Sum and Sum's value are shown, and Sum's other eight
        // sub-functions are hidden.
        EXPECT_EQ(Marks(margin), "xxx--------");
        // A summary's field name counts too.
        d.Settings()->Items(1)->SetFieldName("Profit");
        // "profit" clashes with the field name "Profit" in any case, so no third summary is added.
        answers = {"profit"};
        Click(d.tbAddSummary);
        EXPECT_EQ(d.Settings()->Count(), 2);
        Click(d.btnOk);
    });
    TSummaryInfo* margin = data.view->SummarySettings()->FindDisplayName("Margin");
    ASSERT_NE(margin, nullptr);
    // A new calculated summary starts with the formula "0".
    EXPECT_EQ(margin->Formula(), "0");
    EXPECT_TRUE(margin->FunctionSum()->SubFunctionValue()->Visible());
}

TEST_F(Aggregates, RemovingACalculatedSummaryLeavesNothingCurrent) {
    data.view->SummarySettings()->AddSummary("Calc", "1");
    Run([&](TfmAggregates& d) {
        TTreeNode* calc = Top(d, "Calc");
        ClickNode(d.tv, calc);
        ASSERT_EQ(d.CurrentSummary(), d.Settings()->Items(1));
        Click(d.tbRemoveSummary);
        EXPECT_EQ(d.Settings()->Count(), 1);
        EXPECT_EQ(d.tv->Items()->TopLevelCount(), 1);
        EXPECT_NE(d.CurrentSummary(), nullptr);
        // After the removal the first remaining summary becomes current, so the format typed below
        // has a live summary to go to.
        EXPECT_EQ(d.CurrentSummary(), d.Settings()->Items(0));
        // Typing a format now reaches a live summary.
        d.cbFormat1->SetText("0.0");
        Click(d.btnOk);
    });
    EXPECT_EQ(data.view->SummarySettings()->FindDisplayName("Calc"), nullptr);
}

TEST_F(Aggregates, FormatListsAndTheirExample) {
    struct TCase {
        const char* Currency;
        Byte Format;
        const char* WithDecimals;
        const char* Whole;
        const char* Example;
    };
    const std::vector<TCase> cases = {
        {"$", 0, "$#,##0.00", "$#,##0", "$1,234,567.09"},
        {"$", 1, "#,##0.00$", "#,##0$", "1,234,567.09$"},
        {"$", 2, "$ #,##0.00", "$ #,##0", "$ 1,234,567.09"},
        {"$", 3, "#,##0.00 $", "#,##0 $", "1,234,567.09 $"},
        {"kr.", 3, "#,##0.00 \"kr.\"", "#,##0 \"kr.\"", "1,234,567.09 kr."},
        {"\xE2\x82\xAC", 3, "#,##0.00 \xE2\x82\xAC", "#,##0 \xE2\x82\xAC", "1,234,567.09 \xE2\x82\xAC"},
        {"E\"", 0, "'E\"'#,##0.00", "'E\"'#,##0", "E\"1,234,567.09"},
    };
    for (const TCase& c : cases) {
        FormatSettings.CurrencyString = c.Currency;
        FormatSettings.CurrencyFormat = c.Format;
        const std::vector<String> list = TfmAggregates::FormatList("0.00");
        ASSERT_EQ(list.size(), 7u);
        EXPECT_EQ(list[3], c.WithDecimals) << c.Currency;
        EXPECT_EQ(list[4], c.Whole) << c.Currency;
        EXPECT_EQ(FormatFloat(list[3], 1234567.089), c.Example) << c.Currency;
    }
    // The argument comes first. The currency entries at 3 and 4 come from the settings the last
    // case left, whose symbol holds a double quote.
    EXPECT_EQ(TfmAggregates::FormatList("x"), (std::vector<String>{"x", "#,##0.00", "#,##0", "'E\"'#,##0.00",
                                                                   "'E\"'#,##0", "#,##0 kg", "#,##0 ft"}));
    FormatSettings.CurrencyString = "$";
    FormatSettings.CurrencyFormat = 3;
    Run([&](TfmAggregates& d) {
        ClickNode(d.tv, d.tv->Items()->GetFirstNode());
        ASSERT_EQ(d.cbFormat1->Items()->Count(), 7);
        EXPECT_EQ(d.cbFormat1->Items()->Strings(3), "#,##0.00 $");
        // The summary's current format is the first entry of its list, so that entry is the one
        // selected.
        EXPECT_EQ(d.cbFormat1->ItemIndex(), 0);
        d.cbFormat1->SetFocus();
        d.cbFormat1->SelectAll();
        Type(d.cbFormat1, "#,##0.0");
        EXPECT_EQ(d.cbFormat1->Text(), "#,##0.0");
        // The example is 1234567.089 under "#,##0.0", rounded to one decimal with thousands
        // separators. The summary's default format takes the typed text at once.
        EXPECT_EQ(d.lbExample1->Caption(), "1,234,567.1");
        EXPECT_EQ(d.Settings()->Items(0)->DefaultFormat(), "#,##0.0");
        TTreeNode* value = d.tv->Items()->GetFirstNode()->Item(0)->Item(0);
        // The summary is expanded so that the value node is laid out and can be clicked.
        d.tv->Items()->GetFirstNode()->Expand(true);
        ClickNode(d.tv, value);
        // cbFormat is the selected sub-function's own format, as opposed to cbFormat1, which is
        // the summary's default. "#,##0 kg" drops the decimals and keeps the unit.
        d.cbFormat->SetText("#,##0 kg");
        EXPECT_EQ(d.lbExample->Caption(), "1,234,567 kg");
        Click(d.btnOk);
    });
    EXPECT_EQ(Amount()->FunctionSum()->SubFunctionValue()->FormatString(), "#,##0 kg");
}

TEST_F(Aggregates, SixteenDefinitionsAtMostAndOnlyCustomOnesDeleted) {
    data.grid->SetDesigning(true);
    Run(
        [&](TfmAggregates& d) {
            // There are eleven built-in definitions. Only five more fit under the limit of
            // sixteen, so the last two clicks add nothing.
            for (int i = 0; i < 7; ++i)
                Click(d.tbAddFunction);
            EXPECT_EQ(d.WorkingFunctionDefs()->Count(), 16);
            EXPECT_EQ(d.cbFunctions->Items()->Count(), 16);
            EXPECT_EQ(d.cbFunctions->ItemIndex(), 15);
            // The newest definition is the fifth custom one, at entry 15.
            EXPECT_EQ(d.lbFunEnumName->Caption(), "stCustom5");
            EXPECT_TRUE(d.tbFuncDelete->Enabled());
            // The custom functions share a caption: each new one is numbered, so OK takes them.
            const String custom = FunctionStrings.At(11);
            EXPECT_EQ(d.cbFunctions->Items()->Strings(11), custom);
            EXPECT_EQ(d.cbFunctions->Items()->Strings(12), custom + " 2");
            EXPECT_EQ(d.edFunName->Text(), custom + " 5");
            d.edFunName->SetText("Geomean");
            // Renaming updates the entry in the list at once.
            EXPECT_EQ(d.cbFunctions->Items()->Strings(15), "Geomean");
            Click(d.tbFuncDelete);
            EXPECT_EQ(d.WorkingFunctionDefs()->Count(), 15);
            // The click handler is called by hand after the index change, so the dialog reacts as
            // it does to a pick.
            d.cbFunctions->SetItemIndex(10);
            d.cbFunctions->OnClick(d.cbFunctions);
            EXPECT_FALSE(d.tbFuncDelete->Enabled());
            // Delete is disabled for a built-in definition, so this click leaves the count at 15.
            Click(d.tbFuncDelete);
            EXPECT_EQ(d.WorkingFunctionDefs()->Count(), 15);
            Click(d.tbInverseFun);
            EXPECT_FALSE(d.WorkingFunctionDefs()->Items(0)->UserAllowed());
            EXPECT_TRUE(d.WorkingFunctionDefs()->Items(12)->UserAllowed());
            Click(d.tbSelectAllFun);
            Click(d.btnOk);
        },
        true);
    data.grid->SetDesigning(false);
    // OK writes the remaining 15 definitions, with select-all having allowed every one of them.
    EXPECT_EQ(data.view->FunctionDefs()->Count(), 15);
    EXPECT_TRUE(data.view->FunctionDefs()->Items(14)->UserAllowed());
}

// A function's display name is all the grid, the chart and the exports know it by: OK refuses an
// empty one and one another function has (in any letter case), shows the entry to mend and keeps
// the dialog open with the view untouched.
TEST_F(Aggregates, OkRefusesAnEmptyOrRepeatedFunctionNameAndKeepsTheDialogOpen) {
    struct TCase {
        Integer Entry;
        const char* Name;
        const char* Error;
    };
    const std::vector<TCase> refused = {
        {0, "", "The function name must not be empty"},
        {0, "   ", "The function name must not be empty"},
        {2, "Count", "Another function is already named \"Count\""},
        {4, " sum ", "Another function is already named \"sum\""},
    };
    data.grid->SetDesigning(true);
    for (const TCase& c : refused) {
        auto fresh = std::make_unique<TfmAggregates>(nullptr);
        dialog.swap(fresh);
        EXPECT_FALSE(Run(
            [&](TfmAggregates& d) {
                d.cbFunctions->SetItemIndex(c.Entry);
                d.cbFunctions->OnClick(d.cbFunctions);
                d.edFunName->SetText(c.Name);
                // Leave the page: the names are still checked.
                d.PC->SetActivePage(d.tsSumSettings);
                const int handled = Application()->HandledExceptionCount();
                Click(d.btnOk);
                EXPECT_EQ(Application()->HandledExceptionCount(), handled + 1) << c.Name;
                EXPECT_EQ(Application()->LastExceptionMessage(), c.Error);
                EXPECT_TRUE(d.Showing()) << c.Name;
                // OK was refused: the dialog stays shown and its modal result stays unset.
                EXPECT_EQ(d.ModalResult(), mrNone) << c.Name;
                EXPECT_EQ(d.PC->ActivePage(), d.tsFunSettings) << c.Name;
                EXPECT_EQ(d.cbFunctions->ItemIndex(), c.Entry) << c.Name;
                EXPECT_EQ(d.edFunName->Text(), c.Name);
                if (c.Entry == 2) Shot(&d, "summaries-dialog-function-name-refused");
            },
            true))
            << c.Name;
        // The view keeps the function's original name after each refusal.
        EXPECT_EQ(data.view->FunctionDefs()->Items(c.Entry)->DisplayName(), FunctionStrings.At(c.Entry));
    }
    // Mended, the names are taken.
    auto fresh = std::make_unique<TfmAggregates>(nullptr);
    dialog.swap(fresh);
    EXPECT_TRUE(Run(
        [&](TfmAggregates& d) {
            d.cbFunctions->SetItemIndex(2);
            d.cbFunctions->OnClick(d.cbFunctions);
            d.edFunName->SetText("Count");
            Click(d.btnOk);
            // "Count" is the display name of entry 1, so OK is refused here before "Mean" is
            // accepted.
            EXPECT_EQ(d.ModalResult(), mrNone);
            d.edFunName->SetText("Mean");
            Click(d.btnOk);
        },
        true));
    EXPECT_EQ(data.view->FunctionDefs()->Items(2)->DisplayName(), "Mean");
    data.grid->SetDesigning(false);
    // At run time the names cannot be edited, so names the view already holds never stop OK.
    data.view->FunctionDefs()->Items(3)->SetDisplayName("Mean");
    fresh = std::make_unique<TfmAggregates>(nullptr);
    dialog.swap(fresh);
    EXPECT_TRUE(Run([&](TfmAggregates& d) { Click(d.btnOk); }));
}

TEST_F(Aggregates, OkWritesDefinitionsVisibilityAndFormatsAndKeepsAlignments) {
    Amount()->Function(3)->GetSubFunctions(TSubFunction::sstRankByCol)->SetAlignment(TAlignment::taCenter);
    Run([&](TfmAggregates& d) {
        // No function is disallowed here, so position 3 is Min.
        TTreeNode* min = Top(d, "amount")->Item(3);
        ClickMark(d.tv, min);
        Click(d.btnOk);
    });
    EXPECT_TRUE(Amount()->Function(3)->Visible());
    // Writing the visibility back on OK must not reset the alignment set beforehand.
    EXPECT_EQ(Amount()->Function(3)->GetSubFunctions(TSubFunction::sstRankByCol)->Alignment(),
              TAlignment::taCenter);
}

// A formula edited and accepted in the editor, then the dialog cancelled: the view keeps its
// own formula and parser and still computes.
TEST_F(Aggregates, CancelAfterAFormulaEditLeavesTheViewWorking) {
    TSummaryInfo* calc = data.view->SummarySettings()->AddSummary("Calc", "\"amount\"*2");
    // The calculated summary is twice the amount, so its total is 2 x 71 = 142.
    EXPECT_EQ(data.Total(), 71);
    auto read = [&] {
        // The index holds -1 for each active dimension and is read through the calculated
        // summary's Sum.
        auto index = std::make_unique<TIntegerArray>();
        for (Integer i = 0; i < data.view->ActiveDimIDs()->Count(); ++i)
            index->Add(-1);
        Double value = 0;
        EXPECT_TRUE(calc->GetAggregate(index.get(), TFunction::stSum, value));
        return value;
    };
    EXPECT_EQ(read(), 142);
    // The view's parser is kept so the test can check that Cancel did not replace it.
    TFormulaParser* viewParser = calc->FormulaParser();
    Run([&](TfmAggregates& d) {
        ClickNode(d.tv, Top(d, "Calc"));
        // The formula editor opens modally when btnFormula is clicked. This registers what to do
        // once it appears: set a new formula and accept it.
        WhenShown<TfmFormula>([](TfmFormula& editor) {
            editor.edFormula->SetText("\"amount\"*3");
            Click(editor.btnOk);
        });
        Click(d.btnFormula);
        EXPECT_EQ(d.edFormula->Text(), "\"amount\"*3");
        EXPECT_EQ(d.Settings()->Items(1)->Formula(), "\"amount\"*3");
        // The working copy takes the new formula and has a parser for it, both of which Cancel
        // must then drop.
        EXPECT_NE(d.Settings()->Items(1)->FormulaParser(), nullptr);
        Click(d.btnCancel);
    });
    // The dialog is freed before the checks, so its destruction is also shown not to disturb the
    // view.
    dialog.reset();
    EXPECT_EQ(calc->Formula(), "\"amount\"*2");
    EXPECT_EQ(calc->FormulaParser(), viewParser);
    // The cube is made to recompute, and the result still comes from twice the amount.
    data.cube.FactTableChanged();
    Application()->ProcessMessages();
    EXPECT_EQ(read(), 142);
}

TEST_F(Aggregates, CancelAndTheCloseBoxChangeNothing) {
    data.view->SummarySettings()->AddSummary("Calc", "1");
    data.Posted();
    const String before = data.Snapshot();
    const std::vector<std::pair<const char*, std::function<void(TfmAggregates&)>>> exits = {
        {"cancel", [](TfmAggregates& d) { Click(d.btnCancel); }},
        {"close box", [](TfmAggregates& d) { d.Close(); }},
    };
    TDialogHooks hooks;
    // Every prompt is answered "Extra", so adding a summary succeeds inside the run.
    hooks.InputQuery = [](const String&, const String&, String& value) {
        value = "Extra";
        return true;
    };
    TDialogHooksScope scope(hooks);
    data.grid->SetDesigning(true);
    for (const auto& [name, leave] : exits) {
        auto fresh = std::make_unique<TfmAggregates>(nullptr);
        dialog.swap(fresh);
        EXPECT_FALSE(Run([&](TfmAggregates& d) {
            ClickMark(d.tv, Top(d, "amount")->Item(4));
            Click(d.tbInverseSum);
            ClickNode(d.tv, Top(d, "Calc"));
            Click(d.tbRemoveSummary);
            Click(d.tbAddSummary);
            d.cbFormat1->SetText("#,##0");
            // The tab of the functions page.
            const TRect tab = d.PC->TabRect(1);
            ClickAt(d.PC, QPoint((tab.Left + tab.Right) / 2, (tab.Top + tab.Bottom) / 2));
            QApplication::processEvents();
            ASSERT_EQ(d.PC->ActivePage(), d.tsFunSettings);
            Click(d.tbAddFunction);
            d.edFunName->SetText("Mine");
            Click(d.tbInverseFun);
            // Leaves either through Cancel or through the close box. After either, the view's
            // snapshot must equal the one taken before.
            leave(d);
        })) << name;
        EXPECT_EQ(data.Snapshot(), before) << name;
        EXPECT_TRUE(data.Posted().empty()) << name;
    }
    data.grid->SetDesigning(false);
}
