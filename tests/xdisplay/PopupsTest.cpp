// Pop-ups and modal windows at a real display: however one closes, the next click of the user
// goes where the user clicks.

#include <QApplication>
#include <QMessageBox>

#include "XDisplay.h"
#include "platform/ui/qt/ComCtrls.h"
#include "platform/ui/qt/Dialogs.h"
#include "platform/ui/qt/ExtCtrls.h"
#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/Menus.h"
#include "platform/ui/qt/StdCtrls.h"

using namespace plat;
using namespace xdisplay;

namespace {

// One form with every kind of pop-up the platform has, and a button to click afterwards.
struct TPopupForm {
    TForm* Form = nullptr;
    TMainMenu* Menu = nullptr;
    TMenuItem* FileItem = nullptr;
    TToolBar* Bar = nullptr;
    TToolButton* Drop = nullptr;
    TPopupMenu* DropMenu = nullptr;
    TPopupMenu* ContextMenu = nullptr;
    TPanel* Area = nullptr;
    TComboBox* Combo = nullptr;
    TButton* OpenModal = nullptr;
    TButton* Target = nullptr;
    std::vector<String> Chosen;
    int TargetClicks = 0;
    int ModalResult = -1;
    TButton* DialogOk = nullptr;

    // Creates an item owned by owner and hangs it under parent; its click appends the caption
    // exactly as given, so "&Command" is recorded with its ampersand. The item is returned so that
    // a caller can hang sub-items under it or replace its OnClick.
    TMenuItem* Item(TComponent* owner, TMenuItem* parent, const String& caption) {
        auto* item = new TMenuItem(owner);
        item->SetCaption(caption);
        item->OnClick = [this, caption](TObject*) { Chosen.push_back(caption); };
        parent->Add(item);
        return item;
    }

    // Builds every control and shows the form at the end; the test builds it inside OnGui and
    // deletes it there too, since the destructor deletes the owner-less Form.
    TPopupForm() {
        Form = new TForm(nullptr);
        Form->SetCaption("Pop-ups");
        Form->SetBounds(150, 120, 520, 320);
        Menu = new TMainMenu(Form);
        FileItem = Item(Menu, Menu->Items(), "&File");
        Item(Menu, FileItem, "&Command");
        TMenuItem* message = Item(Menu, FileItem, "&Message");
        // Replaces the recording handler that Item set, so the item records "Message", not
        // "&Message", and only once MessageDlg has returned, that is after its box has closed.
        message->OnClick = [this](TObject*) {
            MessageDlg("Done!", mtInformation, {mbOK});
            Chosen.push_back("Message");
        };
        Form->SetMenu(Menu);

        Bar = new TToolBar(Form);
        Bar->SetParent(Form);
        Bar->SetFlat(true);
        // Its two items record "First" and "Second" when chosen, like every item made by Item.
        DropMenu = new TPopupMenu(Form);
        Item(DropMenu, DropMenu->Items(), "First");
        Item(DropMenu, DropMenu->Items(), "Second");
        Drop = new TToolButton(Form);
        Drop->SetStyle(TToolButtonStyle::tbsDropDown);
        Drop->SetDropdownMenu(DropMenu);
        Drop->SetParent(Bar);

        ContextMenu = new TPopupMenu(Form);
        Item(ContextMenu, ContextMenu->Items(), "Context item");
        Area = new TPanel(Form);
        Area->SetParent(Form);
        Area->SetBounds(20, 60, 200, 80);
        Area->SetCaption("Right-click me");
        // A right click on the panel opens ContextMenu, whose one item records "Context item".
        Area->SetPopupMenu(ContextMenu);

        Combo = new TComboBox(Form);
        Combo->SetParent(Form);
        Combo->SetStyle(TComboBoxStyle::csDropDownList);
        Combo->SetLeft(260);
        Combo->SetTop(60);
        Combo->SetWidth(160);
        for (const char* s : {"one", "two", "three"})
            Combo->Items()->Add(s);
        Combo->SetItemIndex(0);

        OpenModal = new TButton(Form);
        OpenModal->SetParent(Form);
        OpenModal->SetCaption("Dialog...");
        OpenModal->SetBounds(20, 170, 120, 30);
        // The dialog lives on the stack of this handler and ShowModal blocks inside it. DialogOk
        // lets the test find the OK button meanwhile, and it is reset to null afterwards because
        // the dialog and its button are destroyed at the end of the scope.
        OpenModal->OnClick = [this](TObject*) {
            TForm dialog(nullptr);
            dialog.SetCaption("Dialog");
            dialog.SetBounds(260, 260, 240, 120);
            auto* ok = DialogOk = new TButton(&dialog);
            ok->SetParent(&dialog);
            ok->SetName("OkButton");
            ok->SetCaption("OK");
            ok->SetBounds(60, 40, 100, 30);
            // Capturing the dialog by reference holds because this click can only come while
            // ShowModal runs, before the dialog goes out of scope.
            ok->OnClick = [&dialog](TObject*) { dialog.SetModalResult(mrOk); };
            ModalResult = dialog.ShowModal();
            DialogOk = nullptr;
        };

        Target = new TButton(Form);
        Target->SetParent(Form);
        Target->SetCaption("Target");
        Target->SetBounds(260, 170, 160, 30);
        Target->OnClick = [this](TObject*) { ++TargetClicks; };
        Form->Show();
    }
    ~TPopupForm() { delete Form; }
};

// One way of opening and closing a pop-up, with the captions the form is expected to have
// recorded; an empty list means no menu item may run at all.
struct TPopupCase {
    const char* Name;
    // Opens and closes the pop-up or window as the user does.
    std::function<void(XDisplayTest&, TPopupForm&)> Use;
    // What the form saw of it.
    std::vector<String> Chosen;
};

// Lets gtest print a case by its name in failure messages instead of its bytes.
void PrintTo(const TPopupCase& c, std::ostream* os) {
    *os << c.Name;
}

// Aims at the drop-down arrow on the button's right side rather than its face. For a screen
// rectangle with right edge 100 and centre y 20, the point is (96, 20).
QPoint ArrowOf(XDisplayTest& t, TToolButton* b) {
    const QRect r = t.ScreenRectOf(b);
    return QPoint(r.right() - 4, r.center().y());
}

// ItemRect is in the bar's own coordinates; ScreenRectOf maps it to the screen, and its centre is
// clicked.
QPoint MenuBarItem(XDisplayTest& t, TPopupForm& f, TMenuItem* item) {
    TMenuBar* bar = t.OnGui([&] { return f.Menu->Bar(); });
    return t.ScreenRectOf(bar, t.OnGui([&] { return bar->ItemRect(item); })).center();
}

// The ASSERT returns only from this helper, so a case that calls it goes on and fails later on its
// own waits.
void OpenMenuBarItem(XDisplayTest& t, TPopupForm& f) {
    t.Click(MenuBarItem(t, f, f.FileItem));
    ASSERT_TRUE(t.WaitForPopup());
}

const TPopupCase kCases[] = {
    {"aToolButtonsDropDownChosenWithTheMouse",
     [](XDisplayTest& t, TPopupForm& f) {
         t.Click(ArrowOf(t, f.Drop));
         ASSERT_TRUE(t.WaitForPopup());
         t.ChoosePopupItem("Second");
         t.WaitForNoPopup();
     },
     {"Second"}},
    {"aToolButtonsDropDownClosedWithEscape",
     [](XDisplayTest& t, TPopupForm& f) {
         t.Click(ArrowOf(t, f.Drop));
         ASSERT_TRUE(t.WaitForPopup());
         t.Key("Escape");
         t.WaitForNoPopup();
     },
     {}},
    {"aToolButtonsDropDownClosedByAClickOnItsArrow",
     [](XDisplayTest& t, TPopupForm& f) {
         t.Click(ArrowOf(t, f.Drop));
         ASSERT_TRUE(t.WaitForPopup());
         t.Click(ArrowOf(t, f.Drop));
         t.WaitForNoPopup();
     },
     {}},
    {"aMainMenuCommand",
     [](XDisplayTest& t, TPopupForm& f) {
         OpenMenuBarItem(t, f);
         t.ChoosePopupItem("Command");
         t.WaitForNoPopup();
     },
     {"&Command"}},
    {"aMainMenuCommandThatShowsAMessageBox",
     [](XDisplayTest& t, TPopupForm& f) {
         OpenMenuBarItem(t, f);
         t.ChoosePopupItem("Message");
         ASSERT_TRUE(t.WaitForModal());
         t.ClickModalButton("OK");
         t.WaitForNoModal();
     },
     {"Message"}},
    {"aContextMenu",
     [](XDisplayTest& t, TPopupForm& f) {
         // Button 3 is the right mouse button, which opens the panel's context menu.
         t.Click(t.ScreenRectOf(f.Area).center(), 3);
         ASSERT_TRUE(t.WaitForPopup());
         t.ChoosePopupItem("Context item");
         t.WaitForNoPopup();
     },
     {"Context item"}},
    {"aComboBoxList",
     [](XDisplayTest& t, TPopupForm& f) {
         t.Click(t.ScreenRectOf(f.Combo).center());
         ASSERT_TRUE(t.WaitForPopup());
         t.ChoosePopupItem("three");
         t.WaitForNoPopup();
         // Index 2 is "three", the third of "one", "two" and "three"; the combo box records
         // nothing in Chosen.
         t.WaitUntil([&] { return f.Combo->ItemIndex() == 2; }, "the chosen line");
     },
     {}},
    {"aModalFormClosedWithItsButton",
     [](XDisplayTest& t, TPopupForm& f) {
         t.Click(t.ScreenRectOf(f.OpenModal).center());
         ASSERT_TRUE(t.WaitForModal());
         // DialogOk is read on the GUI thread because the click handler sets it there while the
         // dialog runs.
         t.Click(t.CenterOf(t.OnGui([&] { return f.DialogOk; })));
         t.WaitForNoModal();
         t.WaitUntil([&] { return f.ModalResult == mrOk; }, "the modal result");
     },
     {}},
};

class XDisplayPopupCases : public XDisplayTest, public ::testing::WithParamInterface<TPopupCase> {};

TEST_P(XDisplayPopupCases, theFirstClickAfterwardsGoesWhereTheUserClicks) {
    const TPopupCase& c = GetParam();
    auto* f = OnGui([] { return new TPopupForm; });
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(f->Form));
        c.Use(*this, *f);
        // Chosen is checked before and after the click on Target, so that click may neither run a
        // menu item nor reopen a pop-up.
        EXPECT_EQ(OnGui([&] { return f->Chosen; }), c.Chosen);
        Click(CenterOf(f->Target));
        EXPECT_TRUE(WaitUntil([&] { return f->TargetClicks == 1; }, "the first click on the button", 3000));
        EXPECT_TRUE(OnGui([] { return QApplication::activePopupWidget() == nullptr; })) << "a pop-up opened";
        EXPECT_EQ(OnGui([&] { return f->Chosen; }), c.Chosen);
    });
    // Deleted only after RunAsUser has returned, on the GUI thread, where the form was made.
    OnGui([&] { delete f; });
}

// The suite's test names come from each case's Name, so every name must be unique and a valid
// identifier.
INSTANTIATE_TEST_SUITE_P(, XDisplayPopupCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TPopupCase>& info) { return info.param.Name; });

} // namespace
