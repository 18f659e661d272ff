// The editors the cube's and the grid's verbs open: the summaries dialog (and what it tells the
// designer), the about box and the check-list picker.

#include "DesignFixture.h"
#include "design/kvAboutForm.h"
#include "design/kvCheckListBoxForm.h"
#include "grid/kvAggregates.h"

using namespace designtest;

namespace {

// Each test builds on the fixture's designed form (root), its cube and its designer, whose
// ModifiedCount the summaries test reads to see whether an editor reported a change.
struct Editors : DesignFixture {
    // A grid on the designed form, over the cube once it is active.
    TQuarlexGrid* MakeGrid(bool withCube) {
        // The grid is both owned and parented by root; a caller that deletes it, as the first test
        // does with its bare grid, removes it from the form before the next grid is made.
        auto* grid = new TQuarlexGrid(root.get());
        grid->SetName("QuarlexGrid1");
        grid->SetParent(root.get());
        if (withCube) {
            // Pending messages are processed after activating the cube and linking it, so the grid
            // is only returned once that work has been handled.
            cube->SetActive(true);
            grid->SetQuarlex(cube);
            Application()->ProcessMessages();
        }
        return grid;
    }
    static bool ShowsA(const char* className) {
        for (int i = 0; i < Screen()->FormCount(); ++i)
            if (Screen()->Forms(i)->ClassName() == className && Screen()->Forms(i)->Showing()) return true;
        return false;
    }
};

} // namespace

TEST_F(Editors, TheSummariesDialogNeedsACubeAndMarksTheFormModifiedOnlyOnOK) {
    // A null grid passes without an error, while a grid with no cube raises the error checked
    // below.
    EXPECT_NO_THROW(ShowSummariesDialog(nullptr, false));
    TQuarlexGrid* bare = MakeGrid(false);
    const int formsBefore = Screen()->FormCount();
    try {
        ShowSummariesDialog(bare, false);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "No cube defined");
    }
    // The error comes before any dialog is created, so the number of forms is unchanged.
    EXPECT_EQ(Screen()->FormCount(), formsBefore);
    delete bare;

    TQuarlexGrid* grid = MakeGrid(true);
    auto editor = GetComponentEditor(grid, designer.get());
    // The handler runs when the dialog appears; cancelling must leave ModifiedCount at 0.
    WhenShown<TfmAggregates>([](TfmAggregates& d) { d.SetModalResult(mrCancel); });
    editor->Edit();
    EXPECT_EQ(designer->ModifiedCount, 0);
    EXPECT_EQ(Screen()->FormCount(), formsBefore + 0) << "the dialog is freed";
    WhenShown<TfmAggregates>([](TfmAggregates& d) {
        // The dialog must open on its function-settings page.
        EXPECT_EQ(d.PC->ActivePage(), d.tsFunSettings);
        Click(d.btnOk);
    });
    // The same dialog is reached a second way, through the FunctionDefs property editor; pressing
    // OK there raises ModifiedCount from 0 to 1.
    const TPropInfo* defs = GetPropInfo(*grid, "FunctionDefs");
    ASSERT_NE(defs, nullptr);
    GetPropertyEditor(designer.get(), grid, *defs)->Edit();
    EXPECT_EQ(designer->ModifiedCount, 1);
}

TEST_F(Editors, TheAboutBoxShowsTheLibraryAndItsVersionOnTheBlueWithASeeThroughBanner) {
    auto about = std::make_unique<TAboutFRM>(nullptr);
    EXPECT_EQ(about->Caption(), "About Quarlex...");
    EXPECT_EQ(about->ClientWidth(), 315);
    EXPECT_EQ(about->ClientHeight(), 292);
    EXPECT_EQ(about->Color(), TColor(0xCC6600));
    auto* banner = about->imgBanner->Picture()->Bitmap();
    // The banner's top-left pixel is read before showing, because the test expects it to be the
    // banner's transparent colour.
    const QRgb corner = banner->Image().pixel(0, 0);
    // The first lambda runs while the form is showing and closes it; the second starts the modal
    // call and returns its result.
    RunModal(
        *about,
        [&] {
            EXPECT_EQ(about->lblBig->Caption(), "Quarlex library");
            EXPECT_EQ(about->lblSmall->Caption(), "version 4.20");
            EXPECT_TRUE(about->imgBanner->Transparent());
            EXPECT_EQ(banner->TransparentColor(), RGB(qRed(corner), qGreen(corner), qBlue(corner)));
            // Where the banner has its key colour the form's blue shows through.
            const QImage shown = Grab(about.get());
            EXPECT_EQ(PixelAt(shown, 1, 1), TColor(0xCC6600));
            // Pixel (2, 84) is expected to show the banner's own colour rather than the form's.
            EXPECT_EQ(PixelAt(shown, 2, 84), RGB(255, 200, 40)) << "the banner's own pixels stay";
            Shot(about.get(), "about-box");
            Click(about->btnClose);
        },
        [&] { return about->ShowAboutForm("Quarlex library", "version " + TCustomQuarlex::GetVersion()); });
    EXPECT_EQ(about->ModalResult(), mrOk);
    // The cube's second verb shows the same box.
    WhenShown<TAboutFRM>([](TAboutFRM& box) {
        EXPECT_EQ(box.lblSmall->Caption(), "version 4.20");
        box.SetModalResult(mrOk);
    });
    // Verb index 1 is the cube's second verb; the handler above sets mrOk to close the box.
    GetComponentEditor(cube, designer.get())->ExecuteVerb(1);
}

TEST_F(Editors, ThePickerChecksTheSelectedNamesAndReturnsTheCheckedOnesInListOrder) {
    TStringList items;
    for (const char* s : {"A", "B", "C"})
        items.Add(s);
    // "C; A; X" is split on "; "; X matches no item, so only A and C are checked and B is not.
    auto picker = std::make_unique<TCheckListBoxForm>(nullptr, &items, "C; A; X");
    EXPECT_EQ(picker->ClientWidth(), 174);
    EXPECT_EQ(picker->ClientHeight(), 132);
    EXPECT_EQ(picker->BorderStyle(), TFormBorderStyle::bsNone);
    RunModal(
        *picker,
        [&] {
            EXPECT_TRUE(picker->CheckListBox->Checked(0));
            EXPECT_FALSE(picker->CheckListBox->Checked(1));
            EXPECT_TRUE(picker->CheckListBox->Checked(2));
            Shot(picker.get(), "check-list-picker");
            Click(picker->OKBtn);
        },
        [&] { return picker->ShowModal(); });
    // CheckedText follows list order, giving "A; C" although the selection was passed as "C; A".
    EXPECT_EQ(picker->CheckedText(), "A; C");

    // Cancel leaves the result as it was: empty for a new form.
    auto fresh = std::make_unique<TCheckListBoxForm>(nullptr, &items, "a; B");
    RunModal(
        *fresh,
        [&] {
            EXPECT_FALSE(fresh->CheckListBox->Checked(0)) << "names are compared with case";
            EXPECT_TRUE(fresh->CheckListBox->Checked(1));
            Click(fresh->CancelBtn);
        },
        [&] { return fresh->ShowModal(); });
    EXPECT_EQ(fresh->CheckedText(), "");
}
