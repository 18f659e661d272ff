// Data-aware controls: the grid edits and posts, respects read-only fields, and the navigator
// drives the dataset.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "data/TestDataSet.h"
#include "platform/ui/qt/DBCtrls.h"
#include "platform/ui/qt/Dialogs.h"
#include "platform/ui/qt/Forms.h"
#include "FakeBackend.h"

using namespace plat;
using namespace fakeui;
using kvtest::TTestDataSet;

namespace {

// The fixture builds a shown 500 x 300 form and adds it to the fake backend's window list. It
// opens a dataset with an integer ID and a ten-character Name field, holding records 1/n1, 2/n2
// and 3/n3, and links a data source and a grid to it.
class DBFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ResetFormatSettings();
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(0, 0, 500, 300);
        form->Show();
        scope.Backend.Windows.push_back(form.get());
        ds = std::make_unique<TTestDataSet>(nullptr);
        ds->FieldDefs().Add("ID", TFieldType::ftInteger);
        ds->FieldDefs().Add("Name", TFieldType::ftString, 10);
        ds->Open();
        for (int i = 1; i <= 3; ++i)
            ds->AppendRecord({i, "n" + IntToStr(i)});
        // The first record is made current, so each test starts with RecNo 1.
        ds->First();
        source = std::make_unique<TDataSource>(nullptr);
        source->SetDataSet(ds.get());
        // The grid is held by a plain pointer and never deleted here; it is created with the form
        // as its owner.
        grid = new TDBGrid(form.get());
        grid->SetParent(form.get());
        grid->SetBounds(0, 0, 400, 200);
        grid->SetDataSource(source.get());
    }
    void TearDown() override {
        // The form goes first, before the data source and dataset that its grid is linked to.
        form.reset();
        source.reset();
        ds.reset();
    }
    TFakeBackendScope scope;
    std::unique_ptr<TForm> form;
    std::unique_ptr<TTestDataSet> ds;
    std::unique_ptr<TDataSource> source;
    TDBGrid* grid = nullptr;
};

TEST_F(DBFixture, ColumnsComeFromTheFields) {
    ASSERT_EQ(grid->ColumnCount(), 2);
    EXPECT_EQ(grid->Columns(0)->Title(), "ID");
    EXPECT_EQ(grid->Columns(1)->Field(), ds->FieldByName("Name"));
    // The log is cleared so that only this paint's texts are searched. Finding n3 shows that the
    // last of the three rows was drawn.
    scope.Backend.Log.Clear();
    scope.Backend.Paint(*grid);
    const auto& texts = scope.Backend.Log.Texts;
    EXPECT_NE(std::find(texts.begin(), texts.end(), "n3"), texts.end());
}

TEST_F(DBFixture, AnEditPostsWhenTheRowChanges) {
    // Index 1 is the Name column. Typing a character opens the editor, puts the dataset in edit
    // state and replaces the cell text.
    grid->SetSelectedIndex(1);
    grid->SetFocus();
    grid->Perform(WM_CHAR, 'Z');
    ASSERT_TRUE(grid->EditorMode());
    EXPECT_EQ(ds->State(), TDataSetState::dsEdit);
    EXPECT_EQ(grid->InplaceEditor()->Text(), "Z");
    Word down = VK_DOWN;
    // Down in the editor posts the pending "Z" to record 1, then moves to record 2.
    grid->InplaceEditor()->Perform(WM_KEYDOWN, down);
    EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds->RecNo(), 2);
    ds->First();
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Z");
    // The dataset's own Post (an OK button of the form) takes the editor's pending text too.
    ASSERT_TRUE(grid->EditorMode());
    // Selecting all first makes 'Y' replace the text instead of adding to it.
    grid->InplaceEditor()->SelectAll();
    grid->InplaceEditor()->Perform(WM_CHAR, 'Y');
    ASSERT_EQ(ds->State(), TDataSetState::dsEdit);
    ds->Post();
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Y");
}

TEST_F(DBFixture, EscapeDropsTheEditAndReadOnlyFieldsStayClosed) {
    grid->SetSelectedIndex(1);
    grid->Perform(WM_CHAR, 'Q');
    // One Escape goes to the editor and one to the grid. Together they leave the dataset browsing
    // with the old value n1.
    grid->InplaceEditor()->Perform(WM_KEYDOWN, VK_ESCAPE);
    grid->Perform(WM_KEYDOWN, VK_ESCAPE);
    EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "n1");
    // With ID read-only, typing into column 0 opens no editor. Making the whole grid read-only
    // then blocks column 1 as well.
    ds->FieldByName("ID")->SetReadOnly(true);
    grid->SetSelectedIndex(0);
    grid->Perform(WM_CHAR, '7');
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
    grid->SetReadOnly(true);
    grid->SetSelectedIndex(1);
    grid->Perform(WM_CHAR, 'x');
    EXPECT_FALSE(grid->EditorMode());
}

TEST_F(DBFixture, NavigatorFollowsAndDrivesTheDataSet) {
    TDBNavigator nav(form.get());
    nav.SetParent(form.get());
    nav.SetDataSource(source.get());
    // On the first record Prior is off and Next is on. Post is off until the dataset is edited.
    EXPECT_FALSE(nav.Buttons(TNavigateBtn::nbPrior)->Enabled());
    EXPECT_TRUE(nav.Buttons(TNavigateBtn::nbNext)->Enabled());
    EXPECT_FALSE(nav.Buttons(TNavigateBtn::nbPost)->Enabled());
    nav.BtnClick(TNavigateBtn::nbLast);
    EXPECT_EQ(ds->RecNo(), 3);
    EXPECT_FALSE(nav.Buttons(TNavigateBtn::nbNext)->Enabled());
    nav.BtnClick(TNavigateBtn::nbEdit);
    EXPECT_TRUE(nav.Buttons(TNavigateBtn::nbPost)->Enabled());
    ds->FieldByName("Name")->SetAsString("last");
    nav.BtnClick(TNavigateBtn::nbPost);
    EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
    // Delete asks first; a refusal keeps the record.
    TDialogHooks hooks;
    // The hook captures answer by reference, so changing it later changes the dialog's reply.
    TModalResult answer = mrCancel;
    hooks.MessageDlg = [&](const TMessageDlgRequest&) { return answer; };
    TDialogHooksScope dialogs(hooks);
    nav.BtnClick(TNavigateBtn::nbDelete);
    EXPECT_EQ(ds->RecordCount(), 3);
    answer = mrOk;
    nav.BtnClick(TNavigateBtn::nbDelete);
    EXPECT_EQ(ds->RecordCount(), 2);
    nav.SetVisibleButtons(TButtonSet{TNavigateBtn::nbFirst, TNavigateBtn::nbLast});
    EXPECT_FALSE(nav.Buttons(TNavigateBtn::nbNext)->Visible());
    // With two visible buttons sharing the width, the second starts at half the width, rounded up.
    // For example, a width of 101 gives 51.
    EXPECT_EQ(nav.Buttons(TNavigateBtn::nbLast)->Left(), (nav.Width() + 1) / 2);
}

// Rows and columns that do not fit show scroll bars, which scroll the view as a list's do: the
// current record stays while it is shown and otherwise follows to the nearer edge; the wheel
// scrolls three rows a notch. Tab moves between the cells, and on to the next control from the
// last cell (Shift+Tab from the first) and with Ctrl.
TEST_F(DBFixture, TheBarsAndTheWheelScrollTheViewAndTabLeavesAtTheEnds) {
    // This makes 60 records, more than the 200-pixel grid can show.
    for (int i = 4; i <= 60; ++i)
        ds->AppendRecord({i, "n" + IntToStr(i)});
    ds->First();
    auto* next = new TButton(form.get());
    next->SetParent(form.get());
    next->SetBounds(410, 0, 80, 25);
    // The grid is 40 pixels wider than column 0, so the Name column cannot fit and the horizontal
    // bar shows.
    grid->SetBounds(0, 0, grid->Columns(0)->Width() + 40, 200);
    ASSERT_TRUE(grid->ScrollBarVisible(SB_VERT));
    ASSERT_TRUE(grid->ScrollBarVisible(SB_HORZ));
    const Integer rows = grid->VisibleRowCount();
    ASSERT_LT(rows, 60);
    EXPECT_EQ(grid->TopRecNo(), 1);
    // The helper packs the scroll code and position into wParam and also passes the position as
    // lParam.
    auto bar = [&](Integer code, Integer pos = 0) {
        grid->Perform(WM_VSCROLL, MakeScrollWParam(code, pos), pos);
    };
    struct Step {
        const char* What;
        std::function<void()> Do;
        Integer Top, Current;
    };
    // Each step gives the expected top record and current record. For example, with rows = 10: the
    // thumb at 50 gives top 51, current 51. A line up gives top 50, current 51, which is still
    // shown. A page up gives top 40, current 49, the bottom edge. A wheel notch up is three rows,
    // giving top 37, current 46. SB_TOP gives top 1, current 10. SB_BOTTOM gives top 51, current
    // 51.
    const std::vector<Step> steps = {
        {"thumb to the end", [&] { bar(SB_THUMBTRACK, 60 - rows); }, 61 - rows, 61 - rows},
        {"a line up", [&] { bar(SB_LINEUP); }, 60 - rows, 61 - rows},
        {"a page up", [&] { bar(SB_PAGEUP); }, 60 - 2 * rows, 59 - rows},
        {"the wheel up", [&] { grid->Perform(CM_MOUSEWHEEL, static_cast<WPARAM>(120) << 16, 0); },
         57 - 2 * rows, 56 - rows},
        {"to the top", [&] { bar(SB_TOP); }, 1, rows},
        {"to the bottom", [&] { bar(SB_BOTTOM); }, 61 - rows, 61 - rows},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.What);
        step.Do();
        EXPECT_EQ(grid->TopRecNo(), step.Top);
        EXPECT_EQ(ds->RecNo(), step.Current);
        // The scroll position counts from zero, so it is always one less than the top record
        // number.
        EXPECT_EQ(grid->GetScrollPos(SB_VERT), step.Top - 1);
    }
    // One line right makes column 1 the leftmost. Column 0's cell rectangle is then empty.
    grid->Perform(WM_HSCROLL, MakeScrollWParam(SB_LINEDOWN, 0), 0);
    EXPECT_EQ(grid->LeftCol(), 1);
    EXPECT_TRUE(grid->CellRect(0, 0).IsEmpty());
    grid->Perform(WM_HSCROLL, MakeScrollWParam(SB_LINEUP, 0), 0);
    EXPECT_EQ(grid->LeftCol(), 0);

    grid->SetFocus();
    // The last record with column 0 selected: the first Tab moves to column 1, and the second
    // leaves the grid for the button.
    ds->Last();
    grid->SetSelectedIndex(0);
    DeliverKeyDown(grid, VK_TAB, {});
    EXPECT_TRUE(grid->Focused());
    EXPECT_EQ(grid->SelectedIndex(), 1);
    DeliverKeyDown(grid, VK_TAB, {});
    EXPECT_TRUE(next->Focused()) << "Tab from the last cell stays in the grid";
    grid->SetFocus();
    DeliverKeyDown(grid, VK_TAB, TShiftState{ssShift});
    EXPECT_TRUE(grid->Focused());
    EXPECT_EQ(grid->SelectedIndex(), 0);
    // Ctrl+Tab leaves the grid even from column 0.
    DeliverKeyDown(grid, VK_TAB, TShiftState{ssCtrl});
    EXPECT_TRUE(next->Focused()) << "Ctrl+Tab stays in the grid";
    grid->SetFocus();
    // On the first record, column 0 is the first cell, so Shift+Tab leaves the grid.
    ds->First();
    DeliverKeyDown(grid, VK_TAB, TShiftState{ssShift});
    EXPECT_TRUE(next->Focused()) << "Shift+Tab from the first cell stays in the grid";
}

} // namespace
