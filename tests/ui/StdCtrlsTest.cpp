// Standard controls: plain-text captions, edit boxes, combo boxes, check lists, page controls,
// speed buttons and masked edits.

#include <gtest/gtest.h>

#include "platform/ui/qt/Buttons.h"
#include "platform/ui/qt/CheckLst.h"
#include "platform/ui/Clipbrd.h"
#include "platform/ui/qt/ComCtrls.h"
#include "platform/ui/qt/ExtCtrls.h"
#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/Mask.h"
#include "FakeBackend.h"

using namespace plat;
using namespace fakeui;

namespace {

// Each test gets a fresh 500 by 400 form that is shown and registered in the fake backend's window
// list, so the Paint and mouse helpers below can reach its controls.
class ControlsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(0, 0, 500, 400);
        form->Show();
        scope.Backend.Windows.push_back(form.get());
    }
    // Builds a control with the form passed to its constructor and as its parent; tests keep the
    // returned raw pointer and never delete it themselves.
    template <typename T> T* Make() {
        auto* c = new T(form.get());
        c->SetParent(form.get());
        return c;
    }
    // Declared before the form, so by the language's reverse destruction order the form and its
    // controls are destroyed while the fake backend scope is still alive.
    TFakeBackendScope scope;
    std::unique_ptr<TForm> form;
};

TEST_F(ControlsFixture, LabelDrawsMarkupAsPlainText) {
    auto* label = Make<TLabel>();
    label->SetCaption("<b>x</b>");
    // AutoSize measured the literal text: eight characters.
    EXPECT_EQ(label->Width(), 8 * 7);
    // Clearing the log before each paint leaves exactly the texts of that paint, here one string
    // drawn literally.
    scope.Backend.Log.Clear();
    scope.Backend.Paint(*form);
    EXPECT_EQ((std::vector<String>{"<b>x</b>"}), scope.Backend.Log.Texts);
    // An ampersand marks an accelerator unless ShowAccelChar is off.
    label->SetCaption("&File <i>");
    scope.Backend.Log.Clear();
    scope.Backend.Paint(*form);
    EXPECT_EQ((std::vector<String>{"File <i>"}), scope.Backend.Log.Texts);
    label->SetShowAccelChar(false);
    scope.Backend.Log.Clear();
    scope.Backend.Paint(*form);
    EXPECT_EQ((std::vector<String>{"&File <i>"}), scope.Backend.Log.Texts);
}

TEST_F(ControlsFixture, EditChangeFiresForCodeAndTypingWithinMaxLength) {
    auto* edit = Make<TEdit>();
    int changes = 0;
    edit->OnChange = [&](TObject*) { ++changes; };
    // The first assignment counts as a change but leaves Modified false, because only typing sets
    // that flag; assigning the same text again fires nothing.
    edit->SetText("abc");
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(edit->Modified());
    edit->SetText("abc");
    EXPECT_EQ(changes, 1);
    // The caret goes to the end of "abc", so typed characters append; with a limit of 5 the 'f' is
    // refused and fires no change, giving 1 + 2 changes in total.
    edit->SetMaxLength(5);
    edit->SetSelStart(3);
    edit->Perform(WM_CHAR, 'd');
    edit->Perform(WM_CHAR, 'e');
    edit->Perform(WM_CHAR, 'f');
    EXPECT_EQ(edit->Text(), "abcde");
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(edit->Modified());
    // A limit of -1 reads back as given (a grid's "not editable" mark) and limits nothing.
    edit->SetMaxLength(-1);
    EXPECT_EQ(edit->MaxLength(), -1);
    edit->Perform(WM_CHAR, 'f');
    EXPECT_EQ(edit->Text(), "abcdef");
    // The selection is replaced; positions stay on character boundaries.
    edit->SetText("h\xC3\xA9llo");
    // The two bytes after 'h' form one character, so position 2 would fall inside it and reads
    // back as 1; a length of 2 then covers exactly that character.
    edit->SetSelStart(2);
    EXPECT_EQ(edit->SelStart(), 1);
    edit->SetSelLength(2);
    EXPECT_EQ(edit->SelText(), "\xC3\xA9");
    edit->SetSelText("e");
    EXPECT_EQ(edit->Text(), "hello");
    // Read-only refuses typing but not code.
    edit->SetReadOnly(true);
    edit->Perform(WM_CHAR, 'x');
    EXPECT_EQ(edit->Text(), "hello");
    edit->SelectAll();
    edit->CopyToClipboard();
    EXPECT_EQ(Clipboard().AsText(), "hello");
    // Cut on a read-only edit leaves the text in place, while the copy above still reached the
    // clipboard.
    edit->CutToClipboard();
    EXPECT_EQ(edit->Text(), "hello");
}

TEST_F(ControlsFixture, MemoLinesMapToTheText) {
    auto* memo = Make<TMemo>();
    // Each added line is stored with a CRLF after it, so the text ends with a break.
    memo->Lines()->Add("one");
    memo->Lines()->Add("two");
    EXPECT_EQ(memo->Text(), "one\r\ntwo\r\n");
    EXPECT_EQ(memo->Lines()->Count(), 2);
    memo->Lines()->SetStrings(1, "TWO");
    memo->Lines()->Insert(0, "zero");
    EXPECT_EQ(memo->Lines()->Text(), "zero\r\none\r\nTWO\r\n");
    memo->Lines()->Delete(1);
    EXPECT_EQ(memo->Lines()->Strings(1), "TWO");
    // A lone LF also splits lines, and the text reads back with CRLF; no break is added after the
    // last line because the input had none.
    memo->SetText("a\nb");
    EXPECT_EQ(memo->Lines()->Count(), 2);
    EXPECT_EQ(memo->Text(), "a\r\nb");
}

TEST_F(ControlsFixture, ComboChangeOnProgrammaticTextButNotOnItemIndex) {
    auto* combo = Make<TComboBox>();
    combo->Items()->Add("alpha");
    combo->Items()->Add("beta");
    std::vector<String> changes;
    combo->OnChange = [&](TObject*) { changes.push_back(combo->Text()); };
    // Text equal to an item selects that item, text matching none gives index -1, and each
    // assignment fires OnChange once.
    combo->SetText("beta");
    EXPECT_EQ(combo->ItemIndex(), 1);
    combo->SetText("gamma");
    EXPECT_EQ(combo->ItemIndex(), -1);
    EXPECT_EQ((std::vector<String>{"beta", "gamma"}), changes);
    // Setting ItemIndex updates the text but fires no OnChange, so the count stays at 2.
    combo->SetItemIndex(0);
    EXPECT_EQ(combo->Text(), "alpha");
    EXPECT_EQ(changes.size(), 2u);
    // Typing in the edit part is a change too.
    combo->EditControl()->SelectAll();
    combo->EditControl()->Perform(WM_CHAR, 'b');
    EXPECT_EQ(changes.back(), "b");
    // A choice from the list: Click, then OnSelect (OnChange when there is none).
    const TComboPopupHook saved = ComboPopupHook();
    SetComboPopupHook([](TWinControl*, const TStrings&, Integer, const TPoint&, Integer) { return 1; });
    combo->DropDown();
    SetComboPopupHook(saved);
    EXPECT_EQ(combo->ItemIndex(), 1);
    EXPECT_EQ(changes.back(), "beta");
}

TEST_F(ControlsFixture, CheckListKeepsStatesWithItemsAndDrawsAfterTheDefault) {
    auto* list = Make<TCheckListBox>();
    list->Items()->Add("a");
    list->Items()->Add("b");
    list->Items()->Add("c");
    // Check states move with their items: after inserting "first" the checked item sits at index
    // 3, and after deleting index 1 the grayed one comes back to index 1.
    list->SetChecked(2, true);
    list->SetState(1, cbGrayed);
    list->Items()->Insert(0, "first");
    EXPECT_TRUE(list->Checked(3));
    EXPECT_EQ(list->State(2), cbGrayed);
    list->Items()->Delete(1);
    EXPECT_EQ(list->State(1), cbGrayed);
    int clicks = 0;
    list->OnClickCheck = [&](TObject*) { ++clicks; };
    list->SetAllowGrayed(true);
    const TRect r = list->ItemRect(0);
    // A press 3 pixels into the item's row lands on its check box; with AllowGrayed the unchecked
    // item steps to grayed and OnClickCheck fires on the press, before any release.
    Press(list, TPoint(r.Left + 3, r.Top + 3));
    EXPECT_EQ(list->State(0), cbGrayed);
    EXPECT_EQ(clicks, 1);
    Release(list, TPoint(r.Left + 3, r.Top + 3));
    // Space on the current item steps on.
    list->SetItemIndex(0);
    // From grayed the next step is checked, which also counts as a click.
    list->Perform(WM_CHAR, ' ');
    EXPECT_EQ(list->State(0), cbChecked);
    EXPECT_EQ(clicks, 2);
}

TEST_F(ControlsFixture, PageControlChangesOnlyWhenAllowed) {
    auto* pc = Make<TPageControl>();
    pc->SetBounds(0, 0, 300, 200);
    auto* a = new TTabSheet(pc);
    a->SetPageControl(pc);
    a->SetCaption("A");
    auto* b = new TTabSheet(pc);
    b->SetPageControl(pc);
    b->SetCaption("B");
    // The first sheet joined becomes the active page; only the active sheet is visible.
    EXPECT_EQ(pc->ActivePage(), a);
    EXPECT_TRUE(a->Visible());
    EXPECT_FALSE(b->Visible());
    bool allow = false;
    int changes = 0;
    pc->OnChanging = [&](TObject*, bool& ok) { ok = allow; };
    pc->OnChange = [&](TObject*) { ++changes; };
    const TRect tab = pc->TabRect(1);
    // The first press is vetoed by OnChanging, so the page and the change count stay as they were;
    // the second press is allowed and fires OnChange once.
    Press(pc, TPoint(tab.Left + 2, tab.Top + 2));
    EXPECT_EQ(pc->ActivePage(), a);
    allow = true;
    Press(pc, TPoint(tab.Left + 2, tab.Top + 2));
    EXPECT_EQ(pc->ActivePage(), b);
    EXPECT_EQ(changes, 1);
    // Hidden tabs: the page still shows when made active in code; no events.
    a->SetTabVisible(false);
    b->SetTabVisible(false);
    pc->SetActivePage(a);
    EXPECT_TRUE(a->Visible());
    EXPECT_EQ(changes, 1);
    // With no tab visible the tab row takes no height, and the page area starts 4 pixels from the
    // top.
    EXPECT_EQ(pc->DisplayRect().Top, 4);
}

TEST_F(ControlsFixture, SpeedButtonGroupsAndTheMouseFlag) {
    auto* b1 = Make<TSpeedButton>();
    auto* b2 = Make<TSpeedButton>();
    b2->SetLeft(30);
    b1->SetGroupIndex(1);
    b2->SetGroupIndex(1);
    // Buttons sharing a nonzero group index act as a radio set: pressing b2 down lifts b1.
    b1->SetDown(true);
    b2->SetDown(true);
    EXPECT_FALSE(b1->Down());
    // Without AllowAllUp the down button stays down when clicked.
    int clicks = 0;
    b2->OnClick = [&](TObject*) { ++clicks; };
    // The point (35, 5) lies inside b2, which starts at x = 30; the press goes to the form and
    // reaches the button under it.
    Press(form.get(), TPoint(35, 5));
    Release(form.get(), TPoint(35, 5));
    EXPECT_TRUE(b2->Down());
    EXPECT_EQ(clicks, 1);
    // Moving onto the button sets MouseInControl, and moving far away clears it.
    MoveTo(form.get(), TPoint(35, 5), 0);
    EXPECT_TRUE(b2->MouseInControl());
    MoveTo(form.get(), TPoint(200, 200), 0);
    EXPECT_FALSE(b2->MouseInControl());
}

TEST_F(ControlsFixture, MaskedEditKeepsLiteralsAndAsksBeforeChanges) {
    // Overrides EditCanModify so the test can refuse every edit while still passing through the
    // base check.
    class TGuarded : public TMaskEdit {
    public:
        using TMaskEdit::TMaskEdit;
        bool Allow = true;
        bool EditCanModify() override { return Allow && TMaskEdit::EditCanModify(); }
    };
    auto* edit = new TGuarded(form.get());
    edit->SetParent(form.get());
    // In this mask format, four digit places take a '/' literal between them; the '1' keeps
    // literals in the text and '_' shows empty places, hence "__/__".
    edit->SetEditMask("00/00;1;_");
    EXPECT_EQ(edit->Text(), "__/__");
    edit->SetSelStart(0);
    // A letter is refused where a digit belongs; the caret skips the literal.
    for (char c : String("12a"))
        edit->Perform(WM_CHAR, static_cast<WPARAM>(c));
    EXPECT_EQ(edit->Text(), "12/__");
    EXPECT_EQ(edit->SelStart(), 3);
    // Two required digits are still blank, so validation throws; once 3 and 4 fill them, it
    // passes.
    EXPECT_THROW(edit->ValidateEdit(), EDBEditError);
    edit->Perform(WM_CHAR, '3');
    edit->Perform(WM_CHAR, '4');
    EXPECT_EQ(edit->MaskedValue(), "12/34");
    EXPECT_NO_THROW(edit->ValidateEdit());
    // Cut, paste and clear ask EditCanModify.
    edit->Allow = false;
    Clipboard().SetAsText("99");
    edit->SelectAll();
    edit->PasteFromClipboard();
    edit->CutToClipboard();
    edit->ClearSelection();
    edit->Clear();
    EXPECT_EQ(edit->Text(), "12/34");
    edit->Allow = true;
    // Pasting "99" over the first two places replaces only those digits and keeps the rest of the
    // mask.
    edit->SetSelStart(0);
    edit->SetSelLength(2);
    edit->PasteFromClipboard();
    EXPECT_EQ(edit->Text(), "99/34");
}

TEST_F(ControlsFixture, UpDownStepsTheAssociatedEdit) {
    auto* edit = Make<TEdit>();
    auto* ud = Make<TUpDown>();
    ud->SetMin(1);
    ud->SetMax(3);
    ud->SetAssociate(edit);
    // Setting the position writes it into the associated edit as text.
    ud->SetPosition(1);
    EXPECT_EQ(edit->Text(), "1");
    ud->StepBy(TUDBtnType::btNext);
    EXPECT_EQ(edit->Text(), "2");
    // The up-down reads the edit's text back first, so stepping from 3 with Max 3 stays at 3.
    edit->SetText("3");
    ud->StepBy(TUDBtnType::btNext);
    EXPECT_EQ(ud->Position(), 3);
    // Associating moves the up-down to sit directly to the right of the edit.
    EXPECT_EQ(ud->Left(), edit->Left() + edit->Width());
}

TEST_F(ControlsFixture, PageScrollerScrollsItsControlBetweenTheButtons) {
    auto* scroller = Make<TPageScroller>();
    scroller->SetBounds(0, 0, 100, 30);
    auto* inner = new TPanel(scroller);
    inner->SetBounds(0, 0, 250, 30);
    inner->SetParent(scroller);
    EXPECT_EQ(scroller->Control(), inner);
    EXPECT_TRUE(scroller->ButtonsVisible());
    // Two 12-pixel buttons leave 76 of the 100 pixels for the content, so a 250-wide panel can
    // scroll by 250 - 76 = 174.
    EXPECT_EQ(scroller->MaxPosition(), 250 - (100 - 2 * 12));
    scroller->SetPosition(50);
    // At position 50 the panel sits 50 pixels left of the first button's right edge: 12 - 50 =
    // -38.
    EXPECT_EQ(inner->Left(), 12 - 50);
    // Positions past the maximum are clamped to it.
    scroller->SetPosition(10000);
    EXPECT_EQ(scroller->Position(), scroller->MaxPosition());
    // An 80-wide panel fits in the full 100 pixels, so after realigning the buttons disappear and
    // the panel returns to 0.
    inner->SetWidth(80);
    scroller->Realign();
    EXPECT_FALSE(scroller->ButtonsVisible());
    EXPECT_EQ(inner->Left(), 0);
}

TEST_F(ControlsFixture, RichEditColoursRangesWithoutChangeEvents) {
    auto* rich = Make<TRichEdit>();
    int changes = 0;
    rich->OnChange = [&](TObject*) { ++changes; };
    rich->SetText("\"Sales\"+1");
    EXPECT_EQ(changes, 1);
    // The seven characters from 0 are the quoted word with both quotes; colouring and bolding
    // them, then collapsing the selection, fires no OnChange.
    rich->SetSelStart(0);
    rich->SetSelLength(7);
    rich->SelAttributes()->SetColor(clPurple);
    rich->SelAttributes()->SetStyle(TFontStyles{fsBold});
    rich->SetSelLength(0);
    EXPECT_EQ(changes, 1);
    rich->SetSelStart(1);
    EXPECT_EQ(rich->SelAttributes()->Color(), clPurple);
    EXPECT_TRUE(rich->SelAttributes()->Style().Contains(fsBold));
    // Position 8 is past the coloured span, where the attributes match the control's font.
    rich->SetSelStart(8);
    EXPECT_EQ(rich->SelAttributes()->Color(), rich->Font()->Color());
}

TEST_F(ControlsFixture, RichEditPositionsCountCharactersAsTheTextDoes) {
    auto* rich = Make<TRichEdit>();
    // Positions in a text of one-byte characters, then after an edit that brings a wider one.
    rich->SetText("ab");
    // SelStart counts characters: the two bytes pasted at 2 move the caret by one, to 3, and a
    // selection of 2 from 1 covers 'b' plus that character.
    rich->SetSelStart(2);
    EXPECT_EQ(rich->SelStart(), 2);
    Clipboard().SetAsText("\xC3\x9F");
    rich->PasteFromClipboard();
    EXPECT_EQ(rich->SelStart(), 3);
    rich->SetSelStart(1);
    rich->SetSelLength(2);
    EXPECT_EQ(rich->SelText(), "b\xC3\x9F");

    rich->SetText("\xC3\x9F+");
    rich->SetSelStart(2);
    // A two-line formula pasted after non-ASCII text: every later position is still one per
    // character, the CR and the LF of the break one each.
    Clipboard().SetAsText("1\r\n\"Gr\xC3\xB6\xC3\x9F"
                          "e\"");
    rich->PasteFromClipboard();
    ASSERT_EQ(rich->Text(), "\xC3\x9F+1\r\n\"Gr\xC3\xB6\xC3\x9F"
                            "e\"");
    // Counting one per character: the leading character 1, '+' 2, '1' 3, CR 4, LF 5, then the
    // quoted word of seven characters ends at 12.
    EXPECT_EQ(rich->SelStart(), 12);
    rich->SetSelStart(5);
    rich->SetSelLength(7);
    EXPECT_EQ(rich->SelLength(), 7);
    EXPECT_EQ(rich->SelText(), "\"Gr\xC3\xB6\xC3\x9F"
                               "e\"");
    rich->SelAttributes()->SetColor(clPurple);
    const std::vector<std::pair<Integer, bool>> purple = {
        {0, false}, {4, false}, {5, true}, {9, true}, {11, true}};
    for (const auto& [at, isPurple] : purple) {
        rich->SetSelStart(at);
        EXPECT_EQ(rich->SelAttributes()->Color() == clPurple, isPurple) << at;
    }
}

TEST_F(ControlsFixture, AListLongerThan32767RowsScrollsToTheThumbsRow) {
    auto* list = Make<TListBox>();
    list->SetBounds(0, 0, 100, 100);
    // BeginUpdate and EndUpdate bracket the 40000 additions.
    list->Items()->BeginUpdate();
    for (int i = 0; i < 40000; ++i)
        list->Items()->Add("r");
    list->Items()->EndUpdate();
    // 39000 passes the signed 16-bit limit of 32767, so the full thumb position is also passed as
    // the third argument, and the list follows it to row 39000.
    list->Perform(WM_VSCROLL, MakeScrollWParam(SB_THUMBTRACK, 39000), 39000);
    EXPECT_EQ(list->TopIndex(), 39000);
    // Without the full value the 16 bits of the wParam serve, as a window system sends them.
    list->Perform(WM_VSCROLL, MakeScrollWParam(SB_THUMBPOSITION, 12), 0);
    EXPECT_EQ(list->TopIndex(), 12);
}

TEST_F(ControlsFixture, ButtonsGiveTheirModalResultToTheFormBeforeOnClick) {
    auto* ok = Make<TButton>();
    ok->SetModalResult(mrOk);
    TModalResult seen = mrNone;
    ok->OnClick = [&](TObject*) { seen = form->ModalResult(); };
    // The button writes its modal result into the form before OnClick runs, so the handler already
    // sees mrOk.
    ok->Click();
    EXPECT_EQ(seen, mrOk);
    // Stock kinds bring caption, modal result and the default or cancel role.
    auto* cancel = Make<TBitBtn>();
    cancel->SetKind(TBitBtnKind::bkCancel);
    EXPECT_EQ(cancel->Caption(), "Cancel");
    EXPECT_TRUE(cancel->Cancel());
    cancel->Click();
    EXPECT_EQ(form->ModalResult(), mrCancel);
    auto* okKind = Make<TBitBtn>();
    okKind->SetKind(TBitBtnKind::bkOK);
    EXPECT_TRUE(okKind->Default());
    EXPECT_EQ(okKind->ModalResult(), mrOk);
    // A close button closes its form instead of clicking.
    auto* close = Make<TBitBtn>();
    close->SetKind(TBitBtnKind::bkClose);
    int clicks = 0;
    close->OnClick = [&](TObject*) { ++clicks; };
    // The close kind hides the form without calling OnClick.
    close->Click();
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(form->Visible());
}

TEST_F(ControlsFixture, AComboKeepsItsChosenItemWhileOthersComeAndGo) {
    auto* combo = Make<TComboBox>();
    combo->SetStyle(TComboBoxStyle::csDropDownList);
    for (const char* s : {"a", "b", "c"})
        combo->Items()->Add(s);
    combo->SetItemIndex(1);
    // Deleting an item before the chosen one shifts the index down so "b" stays chosen; inserting
    // before it shifts the index back up.
    combo->Items()->Delete(0);
    EXPECT_EQ(combo->ItemIndex(), 0);
    EXPECT_EQ(combo->Text(), "b");
    combo->Items()->Insert(0, "z");
    EXPECT_EQ(combo->ItemIndex(), 1);
    EXPECT_EQ(combo->Items()->Strings(combo->ItemIndex()), "b");
    // The chosen item itself goes: nothing is chosen and the list-style box shows nothing.
    combo->Items()->Delete(1);
    EXPECT_EQ(combo->ItemIndex(), -1);
    EXPECT_EQ(combo->Text(), "");
    // Emptying the list empties an editable box's text too.
    combo->SetStyle(TComboBoxStyle::csDropDown);
    combo->SetItemIndex(0);
    combo->Items()->Clear();
    EXPECT_EQ(combo->ItemIndex(), -1);
    EXPECT_EQ(combo->Text(), "");
    EXPECT_EQ(combo->EditControl()->Text(), "");
}


TEST_F(ControlsFixture, AWrappedMemoBreaksAtTheLastBlankThatFitsAndCutsOverWideWords) {
    // The fake canvas gives every character 7 pixels; 100 pixels hold 13 of them.
    auto* memo = Make<TMemo>();
    memo->SetWordWrap(true);
    struct Case {
        Integer width;
        String text;
        std::vector<String> lines;
    };
    // A line keeps the blank it broke after, as in "alpha beta "; words longer than 13 characters
    // are cut every 13; "nopqrstuvwx c" is exactly 13 and fits; the empty line between the two
    // breaks adds no entry to the logged texts; each two-byte character measures as one; a
    // 10-pixel memo holds one character per line.
    const std::vector<Case> cases = {
        {200, "alpha beta", {"alpha beta"}},
        {100, "alpha beta gamma delta", {"alpha beta ", "gamma delta"}},
        {100, "abcdefghijklmnopqrstuvwxyz", {"abcdefghijklm", "nopqrstuvwxyz"}},
        {100, "ab abcdefghijklmnopqrstuvwxyz c", {"ab ", "abcdefghijklm", "nopqrstuvwxyz", " c"}},
        {100, "ab abcdefghijklmnopqrstuvwx c", {"ab ", "abcdefghijklm", "nopqrstuvwx c"}},
        {100, "one\r\n\r\ntwo three four five", {"one", "two three ", "four five"}},
        {100, "\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F x",
         {"\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F",
          " x"}},
        {10, "abc", {"a", "b", "c"}},
    };
    // Each case resets width and text, clears the log and paints only the memo; the failure
    // message names the width and the text.
    for (const Case& c : cases) {
        memo->SetBounds(0, 0, c.width, 300);
        memo->SetText(c.text);
        scope.Backend.Log.Clear();
        scope.Backend.Paint(*memo);
        EXPECT_EQ(c.lines, scope.Backend.Log.Texts) << c.width << " " << c.text;
    }
}

} // namespace
