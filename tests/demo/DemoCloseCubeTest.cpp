// What the commands that throw the open cube away ask first: fact edits not saved to a cube file
// and named pivot states not saved to a grid file are saved, discarded or kept with the cube as
// the user answers; and "Using OLE", which saves the workbook it fills where the user says.

#include "DemoFixture.h"

#include "foundation/kvDataSet.h"
#include "platform/automation/RecordingDispatch.h"

namespace demotest {
namespace {

struct DemoCloseCube : DemoFixture {
    // Answers of the confirmation questions, in order; every other message is answered OK.
    std::deque<TModalResult> Answers;
    std::vector<TMessageDlgRequest> Questions;
    std::unique_ptr<TDialogHooksScope> QuestionHooks;
    TFactTableEditorRunner SavedRunner;

    void SetUp() override {
        DemoFixture::SetUp();
        TDialogHooks hooks = DialogHooks();
        auto message = hooks.MessageDlg;
        hooks.MessageDlg = [this, message](const TMessageDlgRequest& r) {
            if (r.DlgType != mtConfirmation) return message(r);
            Questions.push_back(r);
            if (Answers.empty()) {
                ADD_FAILURE() << "an unexpected question: " << r.Message;
                return mrCancel;
            }
            const TModalResult answer = Answers.front();
            Answers.pop_front();
            return answer;
        };
        QuestionHooks = std::make_unique<TDialogHooksScope>(hooks);
        // The fact table editor as a user closes it with Ok: the first row's value raised by 5.
        SavedRunner = SetFactTableEditorRunner([](TGridInfo&, TkvMemoDataSet& rows) {
            rows.First();
            rows.Edit();
            rows.Fields()[0]->SetAsFloat(rows.Fields()[0]->AsFloat() + 5);
            rows.Post();
            return true;
        });
    }
    void TearDown() override {
        SetFactTableEditorRunner(SavedRunner);
        QuestionHooks.reset();
        DemoFixture::TearDown();
    }
    // An edit of the grid's first cell of Quantity's sum, accepted by the demo.
    void EditFact() {
        TGridInfo* view = MainFRM->Grid->GridInfo();
        for (Integer col = 0; col < view->GetVisibleDataCols(); ++col) {
            Integer summary = -1;
            TFunction function = TFunction::stSum;
            TSubFunction sub = TSubFunction::sstValue;
            view->Col2SumFun(col, summary, function, sub);
            if (summary >= 0 && view->SummarySettings()->Items(summary)->DisplayName() == "Quantity" &&
                function == TFunction::stSum && sub == TSubFunction::sstValue) {
                view->EditFactTable(0, col);
                Application()->ProcessMessages();
                return;
            }
        }
        ADD_FAILURE() << "no column of Quantity's sum";
    }
    bool Active() const { return MainFRM->Quarlex1->Active(); }
};

TEST_F(DemoCloseCube, FactEditsAreSavedDiscardedOrKeptAsTheUserAnswers) {
    const fs::path dir = WorkDir("close-cube");
    Choose("Fetchfromdatabase1");
    const double before = Total("Quantity");
    EditFact();
    ASSERT_EQ(Total("Quantity"), before + 5);

    // Cancel keeps the cube open as it was.
    Answers = {mrCancel};
    Choose("Closecube1");
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_EQ(Questions[0].Message, "The fact table edits of the open cube are not saved to a file.\n\n"
                                    "Save them before closing the cube?");
    EXPECT_EQ(Questions[0].CaptionOf(mbYes), "&Save");
    EXPECT_EQ(Questions[0].CaptionOf(mbNo), "&Discard");
    EXPECT_TRUE(Active());
    EXPECT_EQ(Total("Quantity"), before + 5);

    // Save: the cube's data go to the file named, then the cube closes; read back, the edit is there.
    Answers = {mrYes};
    FileAnswers = {(dir / "edited.vx").string()};
    Choose("Closecube1");
    EXPECT_FALSE(Active());
    EXPECT_EQ(Dialogs, std::vector<String>{"SaveDialog"});
    EXPECT_EQ(MainFRM->SaveDialog->Title(), "") << "the title given for the question is taken back";
    ASSERT_TRUE(fs::exists(dir / "edited.vx"));
    FileAnswers = {(dir / "edited.vx").string()};
    Choose("LoadCubedatafromfile1");
    ASSERT_TRUE(Active());
    EXPECT_EQ(Total("Quantity"), before + 5);
    EXPECT_EQ(Messages.back(), UserDataText);

    // Saved and read back, nothing is lost by closing: no question.
    Choose("Closecube1");
    EXPECT_EQ(Questions.size(), 2u);
    EXPECT_FALSE(Active());

    // A save dialog cancelled keeps the cube; Discard drops the edit, and a fetch reads the
    // database's values again.
    Choose("Fetchfromdatabase1");
    EditFact();
    Answers = {mrYes, mrNo};
    FileAnswers = {""};
    Choose("Closecube1");
    EXPECT_TRUE(Active());
    Choose("Closecube1");
    EXPECT_FALSE(Active());
    Choose("Fetchfromdatabase1");
    EXPECT_EQ(Total("Quantity"), before);

    // Loading cube data over an open cube with edits asks the same.
    EditFact();
    Answers = {mrCancel};
    FileAnswers = {(dir / "edited.vx").string()};
    Choose("LoadCubedatafromfile1");
    EXPECT_EQ(Total("Quantity"), before + 5);
    EXPECT_EQ(FileAnswers.size(), 1u) << "no file dialog after Cancel";
    EXPECT_NE(Questions.back().Message.find("before loading cube data?"), String::npos);
    EXPECT_EQ(NewErrors(), 0) << Application()->LastExceptionMessage();
}

TEST_F(DemoCloseCube, NamedStatesAndQuittingAskToo) {
    const fs::path dir = WorkDir("close-states");
    Choose("Fetchfromdatabase1");
    TGridInfo* view = MainFRM->Grid->GridInfo();
    view->SaveCurrentPivotState("S2");

    // Quitting with a state not saved: Cancel keeps the program.
    bool canClose = true;
    Answers = {mrCancel};
    MainFRM->FormCloseQuery(MainFRM, canClose);
    EXPECT_FALSE(canClose);
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_EQ(
        Questions[0].Message,
        "The named pivot states of the open cube are not saved to a file.\n\nSave them before quitting?");

    // Save writes a grid state file; the states then count as saved.
    Answers = {mrYes};
    FileAnswers = {(dir / "states.vx").string(), ""};
    Choose("Loadgridstatefromfile1");
    EXPECT_TRUE(fs::exists(dir / "states.vx"));
    EXPECT_EQ(Dialogs, (std::vector<String>{"SaveDialog", "LoadDialog"}));
    canClose = false;
    MainFRM->FormCloseQuery(MainFRM, canClose);
    EXPECT_TRUE(canClose);

    // Both kinds at once go into one grid data file, and loading it brings both back.
    view->SaveCurrentPivotState("S3");
    EditFact();
    const double edited = Total("Quantity");
    Answers = {mrYes};
    FileAnswers = {(dir / "both.vx").string()};
    Choose("Closecube1");
    EXPECT_NE(Questions.back().Message.find("The fact table edits and the named pivot states"), String::npos);
    EXPECT_FALSE(Active());
    EXPECT_EQ(view->PivotStates()->Count(), 0) << "the states go with the cube";
    FileAnswers = {(dir / "both.vx").string()};
    Choose("LoadGriddatafromfile1");
    ASSERT_TRUE(Active());
    EXPECT_EQ(Total("Quantity"), edited);
    EXPECT_EQ(view->PivotStates()->Count(), 2);
    // A state deleted since is a change not saved either; Discard lets the load go on.
    view->DeletePivotState("S2");
    Answers = {mrNo};
    FileAnswers = {(dir / "both.vx").string()};
    Choose("LoadGriddatafromfile1");
    EXPECT_EQ(view->PivotStates()->Count(), 2);
    EXPECT_EQ(Questions.size(), 4u);
    canClose = false;
    MainFRM->FormCloseQuery(MainFRM, canClose);
    EXPECT_TRUE(canClose);
    EXPECT_EQ(NewErrors(), 0) << Application()->LastExceptionMessage();
}

// "Using OLE" asks where the workbook goes (with the office's spreadsheet types), fills it with
// the busy cursor up, saves it there and ends the application; without an office it says so.
TEST_F(DemoCloseCube, UsingOleSavesTheWorkbookWhereTheUserSaysAndEndsTheOffice) {
    const fs::path dir = WorkDir("using-ole");
    Choose("Fetchfromdatabase1");
    auto server = std::make_shared<TRecordingServer>();
    TCursor cursorAtStart = crDefault;
    {
        TOleClassRegistration fake("Excel.Application", [&] {
            cursorAtStart = Screen()->Cursor();
            return server->Application();
        });
        // Cancelled: nothing starts.
        FileAnswers = {""};
        Choose("UsingOLE1");
        EXPECT_TRUE(server->Lines.empty());
        EXPECT_TRUE(Messages.empty());

        FileAnswers = {(dir / "grid").string()};
        Choose("UsingOLE1");
    }
    EXPECT_EQ(NewErrors(), 0) << Application()->LastExceptionMessage();
    EXPECT_EQ(MainFRM->ExportDialog->DefaultExt(), "xlsx");
    const std::vector<TFileFilter> filters = MainFRM->ExportDialog->Filters();
    ASSERT_EQ(filters.size(), 3u);
    EXPECT_EQ(filters[0].Patterns, "*.xlsx");
    EXPECT_EQ(filters[1].Patterns, "*.ods");
    EXPECT_EQ(filters[2].Patterns, "*.xls");
    EXPECT_EQ(cursorAtStart, crHourGlass);
    EXPECT_EQ(Screen()->Cursor(), crDefault);
    EXPECT_EQ(Messages, std::vector<String>{"Export completed!"});
    EXPECT_FALSE(server->LinesStartingWith("put ").empty());
    const auto& lines = server->Lines;
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "call Workbooks.Add.SaveAs(\"" + (dir / "grid.xlsx").string() + "\")"),
              lines.end());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "call WorkBooks.Close");
    EXPECT_EQ(lines.back(), "call Quit");
    EXPECT_EQ(server->LiveObjects(), 0) << "nothing keeps the application alive";

    // No office: the message says so, with the reason under it.
    Messages.clear();
    {
        TOleClassRegistration none("Excel.Application", [] {
            SetLastOleStartError("soffice was not found");
            return Variant();
        });
        FileAnswers = {(dir / "grid.xlsx").string()};
        Choose("UsingOLE1");
    }
    EXPECT_EQ(NewErrors(), 1);
    EXPECT_EQ(Application()->LastExceptionMessage(),
              "Cannot open Microsoft Excel.\r\nInstall Microsoft Office");
    EXPECT_TRUE(Messages.empty()) << "no success after a failure";
}

} // namespace
} // namespace demotest
