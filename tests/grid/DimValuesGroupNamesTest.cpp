// The dimension members dialog refuses a group name that is empty or another group's: the grid
// labels a group's rows with its name, so two such groups would be rows nothing tells apart.

#include "DialogsFixture.h"
#include "grid/kvDimValues.h"

using namespace dialogtest;

namespace {

struct DimValuesGroupNames : FormFixture {
    TDialogCube data;
    std::unique_ptr<TDimValuesFRM> dialog = std::make_unique<TDimValuesFRM>(nullptr);
    std::vector<String> messages;
    std::unique_ptr<TDialogHooksScope> hooks;

    void SetUp() override {
        FormFixture::SetUp();
        TDialogHooks answers = DialogHooks();
        answers.MessageDlg = [this](const TMessageDlgRequest& request) {
            messages.push_back(request.Message);
            return mrOk;
        };
        hooks = std::make_unique<TDialogHooksScope>(answers);
    }
    void TearDown() override {
        hooks.reset();
        FormFixture::TearDown();
    }
    TModalResult Run(const std::function<void(TDimValuesFRM&)>& script) {
        dialog->FillForm(data.State("city"), data.view);
        return RunModal(
            *dialog, [&] { script(*dialog); }, [&] { return dialog->ShowModal(); });
    }
    // Types over the whole caption in the open editor and presses Return.
    void Rename(TDimValuesFRM& d, const String& name) {
        ASSERT_TRUE(d.GroupTree->IsEditing());
        d.GroupTree->EditControl()->SelectAll();
        Key(d.GroupTree->EditControl(), Qt::Key_Delete);
        Type(d.GroupTree->EditControl(), name.c_str());
        Key(d.GroupTree->EditControl(), Qt::Key_Return);
        QApplication::processEvents();
        Application()->ProcessMessages();
    }
    std::vector<String> GroupNames(TDimValuesFRM& d) {
        std::vector<String> names;
        for (Integer i = 0; i < d.GroupTree->Items()->TopLevelCount(); ++i)
            names.push_back(d.GroupTree->Items()->TopLevelItem(i)->Text());
        return names;
    }
};

} // namespace

// The rule: empty once the blanks are gone, or the name of another group in any letter case.
TEST_F(DimValuesGroupNames, EmptyBlankAndRepeatedNamesAreRefused) {
    Run([&](TDimValuesFRM& d) {
        Click(d.tbNewGroup);
        Rename(d, "Nordic");
        TTreeNode* others = d.GroupTree->Items()->TopLevelItem(0);
        TTreeNode* nordic = d.GroupTree->Items()->TopLevelItem(1);
        struct TCase {
            TTreeNode* node;
            const char* name;
            const char* error;
        };
        const TCase cases[] = {
            {nordic, "", "The group name must not be empty"},
            {nordic, "   ", "The group name must not be empty"},
            {nordic, "others", "Another group is already named \"others\""},
            {others, " NORDIC ", "Another group is already named \"NORDIC\""},
            {nordic, "Nordic", ""},
            {nordic, " Scandinavia", ""},
            {others, "Rest", ""},
        };
        for (const TCase& c : cases)
            EXPECT_EQ(d.GroupNameError(c.node, c.name), c.error) << c.name;
    });
}

// A refused name typed into the caption editor: the group keeps its name, a message says why and
// the editor opens again on what was typed, so the editing goes on; a mended name is taken. The
// same for the F2 editor of an existing group.
TEST_F(DimValuesGroupNames, ARefusedNameIsSaidAndTheEditorOpensAgain) {
    EXPECT_EQ(Run([&](TDimValuesFRM& d) {
                  Click(d.tbNewGroup);
                  Rename(d, "");
                  EXPECT_EQ(messages, (std::vector<String>{"The group name must not be empty"}));
                  EXPECT_EQ(GroupNames(d), (std::vector<String>{"Others", "--- New group ---"}));
                  ASSERT_TRUE(d.GroupTree->IsEditing());
                  EXPECT_EQ(d.GroupTree->EditControl()->Text(), "");
                  Rename(d, "Others");
                  EXPECT_EQ(messages.back(), "Another group is already named \"Others\"");
                  ASSERT_TRUE(d.GroupTree->IsEditing());
                  EXPECT_EQ(d.GroupTree->EditControl()->Text(), "Others");
                  Rename(d, "Nordic");
                  EXPECT_FALSE(d.GroupTree->IsEditing());
                  EXPECT_EQ(messages.size(), 2u);
                  EXPECT_EQ(GroupNames(d), (std::vector<String>{"Others", "Nordic"}));

                  // F2 on the group, its name cleared, Return.
                  d.GroupTree->SetSelected(d.GroupTree->Items()->TopLevelItem(1));
                  d.GroupTree->SetFocus();
                  Key(d.GroupTree, Qt::Key_F2);
                  Rename(d, " ");
                  EXPECT_EQ(messages.size(), 3u);
                  EXPECT_EQ(GroupNames(d), (std::vector<String>{"Others", "Nordic"}));
                  ASSERT_TRUE(d.GroupTree->IsEditing());
                  Key(d.GroupTree->EditControl(), Qt::Key_Escape);
                  EXPECT_FALSE(d.GroupTree->IsEditing());
                  DragNode(d.Tr, FindNode(d.Tr, "Oslo"), d.GroupTree, FindNode(d.GroupTree, "Nordic"));
                  Click(d.btnOk);
              }),
              mrOk);
    const TDimensionState* s = data.State("city");
    ASSERT_EQ(s->Groups()->Count(), 2);
    EXPECT_EQ(s->Groups()->Items(1)->Caption(), "Nordic");
}

// OK refuses groups that reached it with a name of another group (a second new group whose
// editor was left with Escape), selects the group to mend and leaves the view untouched; a name
// still in its editor when OK is pressed is checked as it stands.
TEST_F(DimValuesGroupNames, OkRefusesTwoGroupsOfOneName) {
    const String before = data.Snapshot();
    EXPECT_EQ(Run([&](TDimValuesFRM& d) {
                  for (int i = 0; i < 2; ++i) {
                      Click(d.tbNewGroup);
                      ASSERT_TRUE(d.GroupTree->IsEditing());
                      Key(d.GroupTree->EditControl(), Qt::Key_Escape);
                  }
                  const int handled = Application()->HandledExceptionCount();
                  Click(d.btnOk);
                  EXPECT_EQ(Application()->HandledExceptionCount(), handled + 1);
                  EXPECT_EQ(Application()->LastExceptionMessage(),
                            "Another group is already named \"--- New group ---\"");
                  EXPECT_EQ(d.ModalResult(), mrNone);
                  EXPECT_EQ(d.GroupTree->Selected(), d.GroupTree->Items()->TopLevelItem(1));

                  d.GroupTree->Selected()->EditText();
                  ASSERT_TRUE(d.GroupTree->IsEditing());
                  Type(d.GroupTree->EditControl(), "others");
                  // Pressed as its accelerator does, the editor still open: a mouse press would end
                  // the editor as the button takes the focus, and the refusal would show before the
                  // release, which a modal message box keeps from the button.
                  d.btnOk->Click();
                  QApplication::processEvents();
                  Application()->ProcessMessages();
                  EXPECT_EQ(d.ModalResult(), mrNone);
                  EXPECT_EQ(messages, (std::vector<String>{"Another group is already named \"others\""}));
                  ASSERT_TRUE(d.GroupTree->IsEditing());
                  EXPECT_EQ(d.GroupTree->EditControl()->Text(), "others");
                  EXPECT_EQ(GroupNames(d),
                            (std::vector<String>{"Others", "--- New group ---", "--- New group ---"}));
              }),
              mrCancel);
    EXPECT_EQ(data.Snapshot(), before);
}
