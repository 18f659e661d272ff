// The pivot states window (a non-modal drop-down that goes away when another window is activated
// or its grid is freed) and the fact table editor form run by the view.

#include "DialogsFixture.h"
#include "grid/kvFactTableEditor.h"
#include "grid/kvIcons.h"

using namespace dialogtest;

namespace {

// Replaces the dialog hooks: InputQuery hands out the next entry of answers, returning false for
// "<cancel>" or when the list is empty, and runs OnPrompt while the prompt is up. MessageDlg
// records the message and answers Yes only when replace is set.
struct PivotStatesWindow : FormFixture {
    TDialogCube data;
    std::vector<String> answers;
    // The lambdas only capture this and run later, so they can use OnPrompt, questions and replace
    // even though those members are declared after hooks.
    TDialogHooksScope hooks{[this] {
        TDialogHooks h;
        h.InputQuery = [this](const String&, const String&, String& value) {
            const String answer = answers.empty() ? "<cancel>" : answers.front();
            if (!answers.empty()) answers.erase(answers.begin());
            if (OnPrompt) OnPrompt();
            if (answer == "<cancel>") return false;
            value = answer;
            return true;
        };
        h.MessageDlg = [this](const TMessageDlgRequest& r) {
            questions.push_back(r.Message);
            return replace ? mrYes : mrNo;
        };
        return h;
    }()};
    std::function<void()> OnPrompt;
    std::vector<String> questions;
    bool replace = false;

    TfmIcons* Open() {
        // The window has no owner: a test deletes it itself or waits for it to free itself, which
        // LifeToken reports as expired.
        auto* window = new TfmIcons(nullptr);
        window->ShowForm(data.view);
        QApplication::processEvents();
        return window;
    }
    // Lists each entry followed by a space and marks the selected one with "*", e.g. "Wide Tall*
    // ".
    static String Entries(TfmIcons* w) {
        String s;
        for (Integer i = 0; i < w->cbPivotStates->Items()->Count(); ++i)
            s +=
                w->cbPivotStates->Items()->Strings(i) + (i == w->cbPivotStates->ItemIndex() ? "*" : "") + " ";
        return s;
    }
    // Another window of ours becomes the active one.
    void ActivateAnother() {
        ShowForm();
        form->SetFocus();
        QApplication::processEvents();
        Application()->ProcessMessages();
    }
};

} // namespace

TEST_F(PivotStatesWindow, SavesPicksAndDeletesStates) {
    TfmIcons* w = Open();
    auto life = w->LifeToken();
    EXPECT_TRUE(w->Showing());
    EXPECT_EQ(Entries(w), "");
    EXPECT_EQ(w->btSavePivot->Hint(), "Save current pivot state");
    // Deleting with nothing picked does nothing.
    Click(w->btDeletePivot);
    answers = {"Wide"};
    Click(w->btSavePivot);
    EXPECT_EQ(Entries(w), "Wide* ");
    ASSERT_EQ(data.view->PivotStates()->Names()->Count(), 1);
    // A cancelled prompt keeps the list and picks the current state.
    answers = {"<cancel>"};
    Click(w->btSavePivot);
    EXPECT_EQ(Entries(w), "Wide* ");
    data.view->MoveDim(data.DimID("product"), TDimGroup::dgRow, 0);
    answers = {"Tall"};
    Click(w->btSavePivot);
    EXPECT_EQ(Entries(w), "Wide Tall* ");
    Shot(w, "pivot-states-window");
    // A name in use replaces its state only when the user agrees; No asks for another name.
    answers = {"wide", "Wider"};
    // "wide" matches the existing "Wide" despite the case, so one question is asked; the answer No
    // leads to a second prompt, which adds "Wider".
    Click(w->btSavePivot);
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(Entries(w), "Wide Tall Wider* ");
    replace = true;
    // With Yes, "Wider" is replaced in place: the list stays the same and a second question is
    // recorded.
    answers = {"Wider"};
    Click(w->btSavePivot);
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(Entries(w), "Wide Tall Wider* ");
    w->cbPivotStates->SetText("Wider");
    Click(w->btDeletePivot);
    // Picking restores.
    w->cbPivotStates->SetText("Wide");
    EXPECT_EQ(data.view->CurrentPivotStateName(), "Wide");
    EXPECT_EQ(cubetest::Ints(data.view->ColDimIDs()), (std::vector<Integer>{data.DimID("product")}));
    Click(w->btDeletePivot);
    EXPECT_EQ(Entries(w), "Tall ");
    EXPECT_EQ(data.view->PivotStates()->Names()->Count(), 1);
    // The window is still alive here and is deleted by hand.
    EXPECT_FALSE(life.expired());
    delete w;
}

TEST_F(PivotStatesWindow, AnotherWindowActivatedFreesItButNotInsideItsOwnPrompt) {
    TfmIcons* w = Open();
    auto life = w->LifeToken();
    EXPECT_TRUE(w->Active());
    // The prompt is a window of its own: the deactivation it brings waits for the click to end.
    OnPrompt = [&] {
        ActivateAnother();
        EXPECT_FALSE(life.expired());
    };
    answers = {"Kept"};
    Click(w->btSavePivot);
    OnPrompt = nullptr;
    // Once the click has returned, processing the pending messages lets the earlier deactivation
    // free the window; the state "Kept" was saved first.
    Application()->ProcessMessages();
    EXPECT_TRUE(life.expired());
    EXPECT_EQ(data.view->PivotStates()->Names()->Count(), 1);

    form->Hide();
    w = Open();
    life = w->LifeToken();
    ASSERT_TRUE(w->Active());
    ActivateAnother();
    Application()->ProcessMessages();
    EXPECT_TRUE(life.expired());
}

TEST_F(PivotStatesWindow, ItGoesWithItsGrid) {
    TfmIcons* w = Open();
    auto life = w->LifeToken();
    // Freeing the grid clears GridInfo at once, but the window itself goes only after messages are
    // processed.
    data.grid.reset();
    data.view = nullptr;
    EXPECT_EQ(w->GridInfo(), nullptr);
    Application()->ProcessMessages();
    EXPECT_TRUE(life.expired());
}

// ---------------------------------------------------------------- fact table editor
namespace {

struct FactEditor : FormFixture {
    TDialogCube data;
    Integer accepted = 0;
    void SetUp() override {
        FormFixture::SetUp();
        // Counts the calls and always accepts, so the tests can tell whether the view's handler
        // ran.
        data.view->OnEditFactTable = [this](TObject*, TDataSet*, bool& accept) {
            ++accepted;
            accept = true;
        };
    }
    void Edit(const std::function<void(TFactTableEditor&)>& script) {
        // The script is set to run when the editor form shows; EditFactTable then opens the
        // editor, and the script runs while it is up.
        WhenShown<TFactTableEditor>(script);
        data.view->EditFactTable(0, 0);
        Application()->ProcessMessages();
    }
};

} // namespace

TEST_F(FactEditor, OkPostsThePendingRowCancelDropsIt) {
    const Double before = data.Total();
    Edit([&](TFactTableEditor& e) {
        ASSERT_NE(e.Dataset(), nullptr);
        EXPECT_EQ(e.Caption(), "Fact Table Editor");
        EXPECT_FALSE(e.Navigator->VisibleButtons().Contains(TNavigateBtn::nbInsert));
        EXPECT_FALSE(e.Navigator->VisibleButtons().Contains(TNavigateBtn::nbDelete));
        e.Dataset()->First();
        e.Dataset()->Edit();
        e.Dataset()->Fields()[0]->SetAsFloat(e.Dataset()->Fields()[0]->AsFloat() + 1000);
        Shot(&e, "fact-table-editor");
        Click(e.btnCancel);
    });
    // Cancel discards the edited row: the handler does not run and the total is unchanged.
    EXPECT_EQ(accepted, 0);
    EXPECT_EQ(data.Total(), before);
    Edit([&](TFactTableEditor& e) {
        e.Dataset()->First();
        e.Dataset()->Edit();
        e.Dataset()->Fields()[0]->SetAsFloat(e.Dataset()->Fields()[0]->AsFloat() + 1000);
        Click(e.btnOk);
        EXPECT_EQ(e.ModalResult(), mrOk);
    });
    EXPECT_EQ(accepted, 1);
    // OK posts the pending edit, so the total rises by exactly 1000 and the handler runs once.
    EXPECT_EQ(data.Total(), before + 1000);
}

TEST_F(FactEditor, ARowThatDoesNotPostKeepsTheEditorOpen) {
    const Double before = data.Total();
    Edit([&](TFactTableEditor& e) {
        e.Dataset()->First();
        e.Dataset()->Edit();
        // Clearing field 0 makes the pending row fail to post.
        e.Dataset()->Fields()[0]->Clear();
        const int handled = Application()->HandledExceptionCount();
        Click(e.btnOk);
        // The post error is handled once, the modal result stays mrNone and the editor stays open
        // until Cancel.
        EXPECT_EQ(Application()->HandledExceptionCount(), handled + 1);
        EXPECT_EQ(e.ModalResult(), mrNone);
        EXPECT_TRUE(e.Showing());
        Click(e.btnCancel);
    });
    EXPECT_EQ(accepted, 0);
    EXPECT_EQ(data.Total(), before);
}
