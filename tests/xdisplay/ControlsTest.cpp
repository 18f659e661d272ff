// The platform's controls at a real display: clicks, focus and typing through the X server.

#include <QApplication>

#include "XDisplay.h"
#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/QtBackend.h"
#include "platform/ui/qt/StdCtrls.h"

using namespace plat;
using namespace xdisplay;

namespace {

// A form with a button that counts its clicks and two edits, made and deleted on the GUI thread by
// the tests.
struct TPlainForm {
    TForm* Form = nullptr;
    TButton* Button = nullptr;
    TEdit* First = nullptr;
    TEdit* Second = nullptr;
    int Clicks = 0;

    TPlainForm() {
        Form = new TForm(nullptr);
        Form->SetCaption("Plain form");
        Form->SetBounds(200, 150, 400, 200);
        Button = new TButton(Form);
        Button->SetParent(Form);
        Button->SetCaption("Press me");
        Button->SetBounds(20, 20, 120, 30);
        // The handler captures this, so the counter lives as long as the TPlainForm that owns the
        // form.
        Button->OnClick = [this](TObject*) { ++Clicks; };
        First = new TEdit(Form);
        First->SetParent(Form);
        First->SetBounds(20, 70, 200, 24);
        Second = new TEdit(Form);
        Second->SetParent(Form);
        Second->SetBounds(20, 110, 200, 24);
        // Shown at construction so the test only has to wait for the window to appear on the
        // server.
        Form->Show();
    }
    ~TPlainForm() { delete Form; }
};

using XDisplayControls = XDisplayTest;

TEST_F(XDisplayControls, aButtonClickedThroughTheServerClicksOnce) {
    // Built on the GUI thread, driven from the user's side in RunAsUser, and deleted on the GUI
    // thread at the end.
    auto* f = OnGui([] { return new TPlainForm; });
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(f->Form));
        GrabWindow(f->Form, "xdisplay_plain_form");
        Click(CenterOf(f->Button));
        EXPECT_TRUE(WaitUntil([&] { return f->Clicks == 1; }, "the button's click"));
        // A click beside the button is no click of it.
        Click(ScreenRectOf(f->Button).bottomRight() + QPoint(30, 30));
        // Lets the stray click be processed before the count is read, so a late click of the
        // button would still be seen.
        SettleGui();
        // Clicks is read on the GUI thread, where the handler writes it.
        EXPECT_EQ(OnGui([&] { return f->Clicks; }), 1);
    });
    OnGui([&] { delete f; });
}

TEST_F(XDisplayControls, tabAndClicksMoveTheKeyboardFocusAndKeysGoWhereItIs) {
    auto* f = OnGui([] { return new TPlainForm; });
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(f->Form));
        Click(CenterOf(f->First));
        ASSERT_TRUE(WaitUntil([&] { return f->First->Focused(); }, "the first edit's focus"));
        Type("ab");
        Key("Tab");
        ASSERT_TRUE(WaitUntil([&] { return f->Second->Focused(); }, "the second edit's focus"));
        Type("cd");
        Click(CenterOf(f->First));
        ASSERT_TRUE(WaitUntil([&] { return f->First->Focused(); }, "the focus back on the first edit"));
        // The click may put the caret anywhere in "ab"; End moves it past the text so "e" is
        // appended to make "abe".
        Key("End");
        Type("e");
        EXPECT_TRUE(WaitUntil([&] { return f->First->Text() == "abe" && f->Second->Text() == "cd"; },
                              "the typed texts"));
    });
    OnGui([&] { delete f; });
}

} // namespace
