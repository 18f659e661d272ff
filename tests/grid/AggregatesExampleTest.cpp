// The summaries dialog's format example shows the number as the summary's values show it, also
// while the mask is empty, and the mask chosen reaches the values that follow it.

#include "DialogsFixture.h"
#include "grid/kvAggregates.h"

using namespace dialogtest;

namespace {

constexpr Double ExampleNumber = 1234567.089;

struct AggregatesExample : FormFixture {
    TDialogCube data;
    std::unique_ptr<TfmAggregates> dialog = std::make_unique<TfmAggregates>(nullptr);

    bool Run(const std::function<void(TfmAggregates&)>& script) {
        return RunModal(
            *dialog, [&] { script(*dialog); }, [&] { return dialog->ShowAggregates(data.view, false); });
    }
    static TSubFunctionInfo* Sub(TSummaryInfo* info, TFunction f, TSubFunction s) {
        return info->Function(static_cast<int>(f))->GetSubFunctions(s);
    }
    // What a value cell of the summary shows for the example number.
    static String Cell(TSummaryInfo* info, TFunction f = TFunction::stSum) {
        return FormatFloat(Sub(info, f, TSubFunction::sstValue)->FormatString(), ExampleNumber);
    }
};

} // namespace

TEST_F(AggregatesExample, TheExampleIsTheNumberAsTheSummarysValuesShowIt) {
    data.view->SummarySettings()->AddSummary("Calc", "\"amount\" / 3");
    Application()->ProcessMessages();
    const String percent = "0.0\"%\"";
    EXPECT_TRUE(Run([&](TfmAggregates& d) {
        for (const char* name : {"amount", "Calc"}) {
            SCOPED_TRACE(name);
            TTreeNode* node = nullptr;
            for (Integer i = 0; i < d.tv->Items()->TopLevelCount(); ++i)
                if (d.tv->Items()->TopLevelItem(i)->Text() == name) node = d.tv->Items()->TopLevelItem(i);
            ASSERT_NE(node, nullptr);
            ClickNode(d.tv, node);
            TSummaryInfo* info = d.CurrentSummary();
            ASSERT_EQ(info->DefaultFormat(), "");
            EXPECT_EQ(d.cbFormat1->Text(), "");
            EXPECT_EQ(d.lbExample1->Caption(), "1234567.09");
            EXPECT_EQ(d.lbExample1->Caption(), Cell(info));

            // A mask chosen: the values at the empty mask's two decimals take it, the others
            // (counts, ranks, percentages) keep theirs.
            d.cbFormat1->SetText("#,##0");
            EXPECT_EQ(d.lbExample1->Caption(), "1,234,567");
            EXPECT_EQ(d.lbExample1->Caption(), Cell(info));
            EXPECT_EQ(Sub(info, TFunction::stSum, TSubFunction::sstCumulativeSumByRow)->FormatString(),
                      "#,##0");
            if (!info->GetCalculated()) {
                EXPECT_EQ(Sub(info, TFunction::stSum, TSubFunction::sstPercentByCol)->FormatString(),
                          percent);
                EXPECT_EQ(Sub(info, TFunction::stCount, TSubFunction::sstValue)->FormatString(), "0");
            }
            // Another mask: the engine's own rule, values at the old mask follow.
            d.cbFormat1->SetText("#,##0.000");
            EXPECT_EQ(d.lbExample1->Caption(), Cell(info));
            // Emptied again: two decimals, in the example and the values.
            d.cbFormat1->SetText("");
            EXPECT_EQ(d.lbExample1->Caption(), "1234567.09");
            EXPECT_EQ(d.lbExample1->Caption(), Cell(info));
            if (!info->GetCalculated()) {
                EXPECT_EQ(Sub(info, TFunction::stSum, TSubFunction::sstRankByRow)->FormatString(), "0");
            }
            d.cbFormat1->SetText("#,##0.0");
            EXPECT_EQ(d.lbExample1->Caption(), Cell(info));
        }
        Click(d.btnOk);
    }));
    for (const char* name : {"amount", "Calc"}) {
        TSummaryInfo* info = data.view->SummarySettings()->FindDisplayName(name);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->DefaultFormat(), "#,##0.0") << name;
        EXPECT_EQ(Cell(info), "1,234,567.1") << name;
    }
}
