// Calculated summaries that name each other in a ring, refused by the formula editor that the
// summaries dialog opens: the dialog hands the editor its working copy, whose formulas are the
// ones that will be saved.

#include "DialogsFixture.h"
#include "engine/ui/kvFormula.h"
#include "grid/kvAggregates.h"

using namespace dialogtest;

namespace {

struct FormulaCycle : FormFixture {
    TDialogCube data;
    std::unique_ptr<TfmAggregates> dialog = std::make_unique<TfmAggregates>(nullptr);

    TTreeNode* Top(TfmAggregates& d, const String& text) {
        for (Integer i = 0; i < d.tv->Items()->TopLevelCount(); ++i)
            if (d.tv->Items()->TopLevelItem(i)->Text() == text) return d.tv->Items()->TopLevelItem(i);
        ADD_FAILURE() << "no summary " << text;
        return nullptr;
    }
    // Edits the formula of one summary of the dialog: each text is tried with OK in turn; the
    // message each one got ("" when it was taken, and the editor closed).
    // With picture, the error box of the first refusal is shown, as the user sees it, and kept.
    std::vector<String> EditFormula(TfmAggregates& d, const String& summary, const std::vector<String>& texts,
                                    std::vector<Integer>* carets = nullptr, QImage* picture = nullptr) {
        std::vector<String> messages;
        ClickNode(d.tv, Top(d, summary));
        WhenShown<TfmFormula>([&](TfmFormula& editor) {
            for (const String& text : texts) {
                const int handled = Application()->HandledExceptionCount();
                editor.edFormula->SetText(text);
                editor.edFormula->SetSelStart(0);
                std::unique_ptr<TErrorBoxCatcher> catcher;
                if (picture != nullptr && messages.empty()) catcher = std::make_unique<TErrorBoxCatcher>();
                Click(editor.btnOk);
                if (catcher) {
                    EXPECT_TRUE(catcher->Box().Shown);
                    *picture = catcher->Box().Picture;
                }
                const bool refused = Application()->HandledExceptionCount() > handled;
                messages.push_back(refused ? Application()->LastExceptionMessage() : String());
                if (carets != nullptr) carets->push_back(editor.edFormula->SelStart());
                if (!refused) {
                    EXPECT_EQ(editor.ModalResult(), mrOk) << text;
                    return;
                }
                EXPECT_TRUE(editor.Showing()) << text;
            }
        });
        Click(d.btnFormula);
        return messages;
    }
    TSummaryInfo* Setting(const String& name) const {
        return data.view->SummarySettings()->FindDisplayName(name);
    }
};

TEST_F(FormulaCycle, TheEditorRefusesAFormulaThatLeadsBackToItsSummary) {
    data.view->SummarySettings()->AddSummary("CycA", "1");
    data.view->SummarySettings()->AddSummary("CycB", "\"CycA\" + 1");
    data.view->SummarySettings()->AddSummary("CycC", "\"CycB\".\"Sum\" * 3");
    const String cycle = "Circular reference: \"CycA\" -> \"CycB\" -> \"CycA\"";
    RunModal(
        *dialog,
        [&] {
            std::vector<Integer> carets;
            QImage box;
            const std::vector<String> messages = EditFormula(
                *dialog, "CycA",
                {"\"CycB\".\"Sum\" + 1", "2 * \"cycc\"", "\"CycA\".\"Sum\" * 2", "\"amount\" * 2"}, &carets,
                &box);
            QDir().mkpath("screenshots");
            box.save("screenshots/formula_cycle_refused.png");
            ASSERT_EQ(messages.size(), 4u);
            EXPECT_EQ(messages[0], cycle);
            // The caret at the name of the reference that starts the ring.
            EXPECT_EQ(carets[0], 1);
            EXPECT_EQ(messages[1], "Circular reference: \"CycA\" -> \"CycC\" -> \"CycB\" -> \"CycA\"");
            EXPECT_EQ(carets[1], 5);
            // Its own name, as the editor always refused it, in the dialog's copy too.
            EXPECT_EQ(messages[2], "Unknown summary: CycA");
            EXPECT_EQ(messages[3], "");
            EXPECT_EQ(dialog->Settings()->FindDisplayName("CycA")->Formula(), "\"amount\" * 2");

            // The copy's formulas decide, not the view's: once CycB no longer names CycA, CycA
            // may name CycB; then CycB may not name CycA again.
            EXPECT_EQ(EditFormula(*dialog, "CycB", {"\"amount\""}), std::vector<String>{""});
            EXPECT_EQ(EditFormula(*dialog, "CycA", {"\"CycB\" + 1"}), std::vector<String>{""});
            EXPECT_EQ(EditFormula(*dialog, "CycB", {"\"CycA\"", "5"}),
                      (std::vector<String>{"Circular reference: \"CycB\" -> \"CycA\" -> \"CycB\"", ""}));
            Click(dialog->btnOk);
        },
        [&] { return dialog->ShowAggregates(data.view, false); });
    EXPECT_EQ(Setting("CycA")->Formula(), "\"CycB\" + 1");
    EXPECT_EQ(Setting("CycB")->Formula(), "5");
    // Every one of them has a value again.
    auto index = std::make_unique<TIntegerArray>();
    for (Integer i = 0; i < data.view->ActiveDimIDs()->Count(); ++i)
        index->Add(-1);
    Double value = 0;
    ASSERT_TRUE(Setting("CycC")->GetAggregate(index.get(), TFunction::stSum, value));
    EXPECT_EQ(value, 15);
}

} // namespace
