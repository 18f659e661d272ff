// The demo's menu bar at a real display, used with the keyboard alone and with the mouse going
// from one menu to the next.

#include "DemoFixture.h"
#include "demo/SettingsFRM.h"

using namespace plat;
using namespace vxdemo;
using namespace xdisplay;

namespace {

class XDisplayMenuBar : public XDisplayDemo {
protected:
    TMenuBar* Bar() {
        return OnGui([] { return MainFRM->MainMenu1->Bar(); });
    }
    TMenuItem* Item(const String& caption) {
        return OnGui([&] { return MainFRM->MainMenu1->Items()->Find(caption); });
    }
    bool WaitForSelected(const String& caption) {
        TMenuItem* item = Item(caption);
        return WaitUntil([&] { return Bar()->SelectedItem() == item && Bar()->OpenedItem() == nullptr; },
                         "\"" + caption + "\" highlighted on the bar");
    }
    // The pop-up of that item of the bar is open, and shows one of its items.
    bool WaitForOpened(const String& caption, const String& oneOfItsItems) {
        TMenuItem* item = Item(caption);
        if (!WaitUntil([&] { return Bar()->OpenedItem() == item; }, "\"" + caption + "\" open")) return false;
        if (!WaitForPopup()) return false;
        if (!PopupItemCenter(oneOfItsItems)) {
            ADD_FAILURE() << "the pop-up of \"" << caption << "\" lacks \"" << oneOfItsItems << "\"";
            return false;
        }
        return true;
    }
};

// F10 highlights the first menu, the arrows go along the bar and open and switch menus, and Enter
// runs the first item of the menu opened from the keyboard.
TEST_F(XDisplayMenuBar, F10AndTheArrowKeysReachEveryMenuAndEnterRunsItsItem) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Key("F10");
        ASSERT_TRUE(WaitForSelected("Working with Cube"));
        Key("Right");
        ASSERT_TRUE(WaitForSelected("Working with Grid"));
        Key("Down");
        ASSERT_TRUE(WaitForOpened("Working with Grid", "Save grid state to file"));
        GrabScreen("xdisplay_menubar_from_the_keyboard");
        Key("Left");
        ASSERT_TRUE(WaitForOpened("Working with Cube", "Fetch from database"));
        Key("Return");
        ASSERT_TRUE(WaitForNoPopup());
        EXPECT_TRUE(WaitUntil([] { return MainFRM->Quarlex1->Active(); }, "the fetch chosen with Enter"));
        EXPECT_EQ(OnGui([&] { return Bar()->SelectedItem(); }), nullptr);
    });
}

// The Alt key alone starts menu mode too; a letter then opens the item that begins with it, and
// Escape goes back one step at a time.
TEST_F(XDisplayMenuBar, AltThenALetterOpensItsItemAndEscapeStepsBack) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Key("Alt_L");
        ASSERT_TRUE(WaitForSelected("Working with Cube"));
        Key("e");
        ASSERT_TRUE(WaitForOpened("Export", "RTF"));
        Key("Escape");
        ASSERT_TRUE(WaitForNoPopup());
        ASSERT_TRUE(WaitForSelected("Export"));
        Key("Escape");
        EXPECT_TRUE(WaitUntil([&] { return Bar()->SelectedItem() == nullptr; }, "menu mode to end"));
        // Keys go to the window's controls again: F10 once more, then "s" runs "Settings...".
        Key("F10");
        ASSERT_TRUE(WaitForSelected("Working with Cube"));
        Key("s");
        ASSERT_TRUE(WaitForWindow(SettingsFRM));
        Key("Escape");
        EXPECT_TRUE(WaitUntil([] { return !SettingsFRM->Showing(); }, "the settings dialog to close"));
    });
}

// With one menu open, the pointer resting on another item of the bar opens that one; a click on
// an item without sub-items runs it at once.
TEST_F(XDisplayMenuBar, thePointerGoesFromMenuToMenuAndAClickOnACommandRunsIt) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Click(MenuBarItemRect("Working with Cube").center());
        ASSERT_TRUE(WaitForOpened("Working with Cube", "Fetch from database"));
        Move(MenuBarItemRect("Working with Grid").center());
        ASSERT_TRUE(WaitForOpened("Working with Grid", "Load grid state from file"));
        Move(MenuBarItemRect("Export").center());
        ASSERT_TRUE(WaitForOpened("Export", "Print to canvas"));
        GrabScreen("xdisplay_menubar_pointer_on_export");
        Click(MenuBarItemRect("Settings...").center());
        ASSERT_TRUE(WaitForWindow(SettingsFRM));
        Click(CenterOf(SettingsFRM->CancelBTN));
        EXPECT_TRUE(WaitUntil([] { return !SettingsFRM->Showing(); }, "the settings dialog to close"));
    });
}

} // namespace
