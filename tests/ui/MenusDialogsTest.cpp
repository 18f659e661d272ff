// Menus, actions and the common dialogs answered by injection.

#include <gtest/gtest.h>

#include "platform/ui/qt/ActnList.h"
#include "platform/ui/qt/ComCtrls.h"
#include "platform/ui/qt/Dialogs.h"
#include "platform/ui/qt/ExtCtrls.h"
#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/Menus.h"
#include "FakeBackend.h"

using namespace plat;
using namespace fakeui;

namespace {

TMenuItem* AddItem(TMenuItem* parent, const String& caption) {
    auto* item = new TMenuItem(parent);
    item->SetCaption(caption);
    parent->Add(item);
    return item;
}

// Answers a pop-up menu by choosing the item with a caption.
struct TChooser {
    String Caption;
    TPoint At;
    TMenuItem* operator()(TMenuItem* items, TCustomImageList*, const TPoint& pos) {
        At = pos;
        for (Integer i = 0; i < items->Count(); ++i)
            if (items->Items(i)->Caption() == Caption) return items->Items(i);
        return nullptr;
    }
};

TEST(Menus, PopupItemClickRunsAfterOnPopup) {
    TPopupMenu menu(nullptr);
    std::vector<String> log;
    menu.OnPopup = [&](TObject*) { log.push_back("popup"); };
    TMenuItem* open = AddItem(menu.Items(), "&Open");
    AddItem(menu.Items(), "-");
    TMenuItem* close = AddItem(menu.Items(), "&Close");
    open->OnClick = [&](TObject*) { log.push_back("open"); };
    close->OnClick = [&](TObject*) { log.push_back("close"); };
    // A caption of "-" makes the item a separator line, so the menu now holds Open, a line and
    // Close at indexes 0 to 2.
    EXPECT_TRUE(menu.Items()->Items(1)->IsLine());
    // The pop-up hook is global, so the test keeps the current one and puts it back at the end;
    // EXPECT failures do not return early, so the restore still runs.
    const TMenuPopupHook saved = MenuPopupHook();
    // The hook's lambda and the test share one chooser, so changing its Caption later changes
    // which item the next pop-ups pick.
    auto chooser = std::make_shared<TChooser>();
    chooser->Caption = "&Close";
    SetMenuPopupHook(
        [chooser](TMenuItem* i, TCustomImageList* l, const TPoint& p) { return (*chooser)(i, l, p); });
    menu.Popup(40, 50);
    // OnPopup runs before the chosen item's OnClick, and the hook gets the coordinates given to
    // Popup.
    EXPECT_EQ((std::vector<String>{"popup", "close"}), log);
    EXPECT_EQ(chooser->At, TPoint(40, 50));
    // A disabled item is not clicked; closing the menu clicks nothing.
    close->SetEnabled(false);
    menu.Popup(0, 0);
    chooser->Caption = "";
    menu.Popup(0, 0);
    // Each later Popup still logs "popup" but clicks nothing, so the count goes from 2 to 4.
    EXPECT_EQ(log.size(), 4u);
    SetMenuPopupHook(saved);
}

TEST(Menus, ARightClickShowsTheControlsMenuUnlessAutoPopupIsOff) {
    TFakeBackendScope scope;
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 200);
    form.Show();
    scope.Backend.Windows.push_back(&form);
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    panel->SetBounds(10, 10, 50, 50);
    TPopupMenu menu(nullptr);
    int shown = 0;
    menu.OnPopup = [&](TObject*) { ++shown; };
    AddItem(menu.Items(), "Item");
    panel->SetPopupMenu(&menu);
    const TMenuPopupHook saved = MenuPopupHook();
    // The hook answers every pop-up with no item, so only the OnPopup counter shows whether the
    // menu appeared.
    SetMenuPopupHook([](TMenuItem*, TCustomImageList*, const TPoint&) { return nullptr; });
    // The right-button release is sent at panel-local (5, 5), packed into lParam.
    auto rightClick = [&] { panel->Perform(WM_RBUTTONUP, 0, PointToLParam(TPoint(5, 5))); };
    menu.SetAutoPopup(false);
    rightClick();
    EXPECT_EQ(shown, 0);
    menu.SetAutoPopup(true);
    rightClick();
    EXPECT_EQ(shown, 1);
    // The menu records the control whose right-click opened it.
    EXPECT_EQ(menu.PopupComponent(), panel);
    // The menu forgets a component that is freed.
    delete panel;
    EXPECT_EQ(menu.PopupComponent(), nullptr);
    SetMenuPopupHook(saved);
}

TEST(Menus, AFormsMainMenuShowsItsBarAndAnswersShortcuts) {
    TFakeBackendScope scope;
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 200);
    form.Show();
    scope.Backend.Windows.push_back(&form);
    auto* edit = new TEdit(&form);
    edit->SetParent(&form);
    auto* menu = new TMainMenu(&form);
    TMenuItem* file = AddItem(menu->Items(), "&File");
    TMenuItem* save = AddItem(file, "&Save");
    save->SetShortCut(ShortCut('S', TShiftState{ssCtrl}));
    int saves = 0;
    save->OnClick = [&](TObject*) { ++saves; };
    form.SetMenu(menu);
    // Assigning the main menu to the form gives it a bar that is a child of the form.
    ASSERT_NE(menu->Bar(), nullptr);
    EXPECT_EQ(menu->Bar()->Parent(), &form);
    // Ctrl+S pressed in the edit is taken by the form's menu and reported as kdDialog, which runs
    // Save's OnClick once.
    EXPECT_EQ(DeliverKeyDown(edit, 'S', TShiftState{ssCtrl}), TKeyDelivery::kdDialog);
    EXPECT_EQ(saves, 1);
    // Without the modifier the key is the edit's.
    DeliverKeyDown(edit, 'S', TShiftState());
    EXPECT_EQ(saves, 1);
    // Freeing the menu clears the form's Menu, and after that the shortcut no longer reaches Save.
    delete menu;
    EXPECT_EQ(form.Menu(), nullptr);
    DeliverKeyDown(edit, 'S', TShiftState{ssCtrl});
    EXPECT_EQ(saves, 1);
}

TEST(Menus, RadioItemsOfAGroupExcludeEachOther) {
    TPopupMenu menu(nullptr);
    TMenuItem* a = AddItem(menu.Items(), "A");
    TMenuItem* b = AddItem(menu.Items(), "B");
    TMenuItem* c = AddItem(menu.Items(), "C");
    for (TMenuItem* i : {a, b, c})
        i->SetRadioItem(true);
    // a and b keep the same unset group index, while c moves to group 2. Checking b therefore
    // unchecks a but leaves c checked.
    c->SetGroupIndex(2);
    a->SetChecked(true);
    c->SetChecked(true);
    b->SetChecked(true);
    EXPECT_FALSE(a->Checked());
    EXPECT_TRUE(b->Checked());
    EXPECT_TRUE(c->Checked());
    // Deleting items frees them and their sub-items.
    AddItem(b, "sub");
    // Index 1 is b, so deleting it takes its "sub" item with it.
    menu.Items()->Delete(1);
    EXPECT_EQ(menu.Items()->Count(), 2);
    EXPECT_EQ(menu.FindItem("sub"), nullptr);
}

TEST(Menus, ShortcutsMatchAndReadAsText) {
    EXPECT_EQ(ShortCutToText(ShortCut('S', TShiftState{ssCtrl})), "Ctrl+S");
    EXPECT_EQ(TextToShortCut("Shift+F2"), ShortCut(VK_F2, TShiftState{ssShift}));
    EXPECT_EQ(TextToShortCut("Del"), VK_DELETE);
    TMainMenu menu(nullptr);
    TMenuItem* file = AddItem(menu.Items(), "&File");
    TMenuItem* save = AddItem(file, "&Save");
    save->SetShortCut(ShortCut('S', TShiftState{ssCtrl}));
    int saved = 0;
    save->OnClick = [&](TObject*) { ++saved; };
    // IsShortCut both reports the match and clicks the item. The unmodified S matches nothing, so
    // the count is 1 after both calls.
    EXPECT_TRUE(menu.IsShortCut('S', TShiftState{ssCtrl}));
    EXPECT_FALSE(menu.IsShortCut('S', TShiftState()));
    EXPECT_EQ(saved, 1);
}

TEST(Actions, ClientsFollowTheActionAndExecuteIt) {
    TActionList list(nullptr);
    TAction action(nullptr);
    action.SetActionList(&list);
    action.SetCaption("Stretch");
    bool enabled = true;
    int executed = 0;
    action.OnUpdate = [&](TObject*) { action.SetEnabled(enabled); };
    action.OnExecute = [&](TObject*) { ++executed; };
    TPopupMenu menu(nullptr);
    TMenuItem* item = AddItem(menu.Items(), "");
    // Binding the action overwrites the item's empty caption with the action's caption; later
    // changes to Checked follow the action too.
    item->SetAction(&action);
    EXPECT_EQ(item->Caption(), "Stretch");
    action.SetChecked(true);
    EXPECT_TRUE(item->Checked());
    item->Click();
    EXPECT_EQ(executed, 1);
    enabled = false;
    UpdateActions();
    EXPECT_FALSE(item->Enabled());
    // Once the action is disabled, clicking its client does not execute it.
    item->Click();
    EXPECT_EQ(executed, 1);
    // An action freed first leaves its clients unbound, not dangling.
    {
        // The action is destroyed at the end of the block while the item is still bound to it.
        TAction temporary(nullptr);
        item->SetAction(&temporary);
    }
    EXPECT_EQ(item->Action(), nullptr);
}

TEST(Dialogs, EveryDialogIsAnsweredByInjection) {
    TMessageDlgRequest seen;
    String prompted;
    TDialogHooks hooks;
    // A message of "closed" stands for the box being shut without a button. Otherwise the hook
    // answers No when No is offered, else OK.
    hooks.MessageDlg = [&](const TMessageDlgRequest& r) {
        seen = r;
        if (r.Message == "closed") return mrNone;
        return r.Buttons.Contains(mbNo) ? mrNo : mrOk;
    };
    // The hook refuses when the starting value is "cancel"; otherwise it writes "Answer" and
    // accepts.
    hooks.InputQuery = [&](const String&, const String& prompt, String& value) {
        prompted = prompt;
        if (value == "cancel") return false;
        value = "Answer";
        return true;
    };
    hooks.Execute = [](TCommonDialog& d) {
        // Save is tested before Open, so a save dialog gets the save answer even if it would also
        // cast to TOpenDialog.
        if (auto* save = dynamic_cast<TSaveDialog*>(&d)) {
            save->SetFileName("/tmp/data");
            save->SetFilterIndex(2);
            return true;
        }
        if (auto* open = dynamic_cast<TOpenDialog*>(&d)) {
            open->SetFileName("/tmp/in.vx");
            return true;
        }
        if (auto* font = dynamic_cast<TFontDialog*>(&d)) {
            font->Font()->SetName("Arial");
            return true;
        }
        if (auto* color = dynamic_cast<TColorDialog*>(&d)) {
            color->SetColor(clRed);
            return true;
        }
        if (auto* print = dynamic_cast<TPrintDialog*>(&d)) {
            print->SetCopies(3);
            return true;
        }
        // Any other dialog type is reported as cancelled.
        return false;
    };
    TDialogHooksScope scope(hooks);

    // mbYesNoCancel contains No, so the hook returns mrNo. The caption is derived from
    // mtConfirmation, and Yes is the default button.
    EXPECT_EQ(MessageDlg("Delete record?", mtConfirmation, mbYesNoCancel), mrNo);
    EXPECT_EQ(seen.Caption, "Confirm");
    EXPECT_EQ(seen.DefaultButton, mbYes);
    ShowMessage("<b>plain</b>");
    EXPECT_EQ(seen.Message, "<b>plain</b>");
    EXPECT_EQ(seen.Buttons, TMsgDlgButtons{mbOK});
    // MB_DEFBUTTON2 makes the second button, No, the default. The hook's mrNo comes back as IDNO.
    EXPECT_EQ(MessageBox("Sure?", "Title", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(seen.DefaultButton, mbNo);
    EXPECT_EQ(MessageBox("Done", "", MB_OK), IDOK);
    // Closed without a button: Cancel where there is one, OK for a lone OK, else nothing.
    EXPECT_EQ(MessageBox("closed", "", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBox("closed", "", MB_OK), IDOK);
    EXPECT_EQ(MessageBox("closed", "", MB_YESNO), 0);
    // The application's own box is the same box.
    EXPECT_EQ(Application()->MessageBox("Sure?", "Title", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(seen.Caption, "Title");

    // InputBox returns the hook's accepted value; when the hook refuses, the default comes back
    // unchanged.
    EXPECT_EQ(InputBox("Add", "Name:", "Unnamed"), "Answer");
    EXPECT_EQ(prompted, "Name:");
    EXPECT_EQ(InputBox("Add", "Name:", "cancel"), "cancel");
    String value = "x";
    EXPECT_TRUE(InputQuery("Add", "Name:", value));
    EXPECT_EQ(value, "Answer");

    TSaveDialog save(nullptr);
    save.SetDefaultExt("vx");
    save.SetFilter("Cube files|*.vx|All files|*.*");
    ASSERT_TRUE(save.Execute());
    // The hook's file name has no extension, so DefaultExt "vx" is appended. The filter string
    // splits into two name and pattern pairs.
    EXPECT_EQ(save.FileName(), "/tmp/data.vx");
    EXPECT_EQ(save.FilterIndex(), 2);
    ASSERT_EQ(save.Filters().size(), 2u);
    EXPECT_EQ(save.Filters()[1].Patterns, "*.*");
    TOpenDialog open(nullptr);
    // The default extension is given with a leading dot. The hook's name already ends in .vx, so
    // it is left as it is.
    open.SetDefaultExt(".emf");
    ASSERT_TRUE(open.Execute());
    EXPECT_EQ(open.FileName(), "/tmp/in.vx");
    TFontDialog font(nullptr);
    ASSERT_TRUE(font.Execute());
    EXPECT_EQ(font.Font()->Name(), "Arial");
    TColorDialog color(nullptr);
    ASSERT_TRUE(color.Execute());
    EXPECT_EQ(color.Color(), clRed);
    TPrintDialog print(nullptr);
    ASSERT_TRUE(print.Execute());
    EXPECT_EQ(print.Copies(), 3);
}

TEST(Dialogs, WithoutHooksNothingIsShown) {
    // Empty hooks stand for no user. Message boxes return mrNone, InputBox returns its default,
    // and Execute fails without touching FileName.
    TDialogHooksScope scope{TDialogHooks()};
    EXPECT_EQ(MessageDlg("x", mtError, TMsgDlgButtons{mbOK}), mrNone);
    EXPECT_EQ(InputBox("a", "b", "default"), "default");
    TOpenDialog open(nullptr);
    open.SetFileName("kept");
    EXPECT_FALSE(open.Execute());
    EXPECT_EQ(open.FileName(), "kept");
}

TEST(Menus, ToolButtonDropsItsMenuAndChecksItself) {
    TFakeBackendScope scope;
    TPopupMenu menu(nullptr);
    int chosen = 0;
    AddItem(menu.Items(), "Bar")->OnClick = [&](TObject*) { ++chosen; };
    const TMenuPopupHook saved = MenuPopupHook();
    // Whatever menu drops down, the hook picks its first item.
    SetMenuPopupHook([](TMenuItem* items, TCustomImageList*, const TPoint&) { return items->Items(0); });
    TToolBar bar(nullptr);
    auto* drop = new TToolButton(&bar);
    drop->SetParent(&bar);
    drop->SetStyle(TToolButtonStyle::tbsDropDown);
    drop->SetDropdownMenu(&menu);
    auto* check = new TToolButton(&bar);
    check->SetParent(&bar);
    check->SetStyle(TToolButtonStyle::tbsCheck);
    // The second button is laid out to the right of the first.
    EXPECT_GT(check->Left(), drop->Left());
    // Dropping the menu lets the hook choose "Bar", which runs its OnClick once.
    EXPECT_TRUE(drop->CheckMenuDropdown());
    EXPECT_EQ(chosen, 1);
    // A tbsCheck button toggles Down on each click.
    check->Click();
    EXPECT_TRUE(check->Down());
    check->Click();
    EXPECT_FALSE(check->Down());
    // A button showing a menu item's sub-items forgets the item when it is freed.
    auto* parent = AddItem(menu.Items(), "Parent");
    AddItem(parent, "Child");
    check->SetMenuItem(parent);
    // Freeing the item must clear the button's reference to it.
    delete parent;
    EXPECT_EQ(check->MenuItem(), nullptr);
    SetMenuPopupHook(saved);
}

} // namespace
