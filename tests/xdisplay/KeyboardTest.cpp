// The demo used with the keyboard alone, as the desktop's own controls are: the first focus on
// the grid and back there after menu commands.
#include <QApplication>
#include <QMenu>

#include <string>
#include <vector>

#include "DemoFixture.h"
#include "XServer.h"
#include "demo/SettingsFRM.h"
#include "foundation/kvResStr.h"
#include "foundation/ui/kvComponents.h"
#include "grid/kvAggregates.h"
#include "grid/kvDimValues.h"
#include "grid/kvInternalGrid.h"

using namespace plat;
using namespace kv;
using namespace vxdemo;
using namespace xdisplay;

namespace {

class XDisplayKeys : public XDisplayDemo {
protected:
    TInternalGrid* Cells() {
        return OnGui([] { return MainFRM->Grid->InternalGrid(); });
    }
    TPoint Current() {
        return OnGui([] {
            return TPoint(MainFRM->Grid->InternalGrid()->Col(), MainFRM->Grid->InternalGrid()->Row());
        });
    }
    // F10, Right to the bar's item, Down into its pop-up, Down to the item, Return.
    void MenuByKeys(int barSteps, int itemSteps) {
        Key("F10");
        for (int i = 0; i < barSteps; ++i)
            Key("Right");
        if (itemSteps < 0) {
            // An item without sub-items runs from the bar.
            Key("Return");
            return;
        }
        Key("Down");
        ASSERT_TRUE(WaitForPopup());
        for (int i = 0; i < itemSteps; ++i)
            Key("Down");
        Key("Return");
        ASSERT_TRUE(WaitForNoPopup());
    }
    // Tab until control has the focus, as a user does; false after a round without it.
    bool TabTo(TWinControl* control, const std::source_location& where = std::source_location::current()) {
        for (int i = 0; i < 24; ++i) {
            if (OnGui([&] { return control->Focused(); })) return true;
            Key("Tab", {}, where);
            SettleGui();
        }
        return OnGui([&] { return control->Focused(); });
    }
    TDimPivotPanel* RowButton(const String& caption) {
        return OnGui([&]() -> TDimPivotPanel* {
            TPanel* rows = MainFRM->Grid->RowsPanel()->InnerPanel();
            for (int i = 0; i < rows->ControlCount(); ++i)
                if (auto* b = dynamic_cast<TDimPivotPanel*>(rows->Controls(i)); b && b->Caption() == caption)
                    return b;
            return nullptr;
        });
    }
    template <class T> T* ModalOf() {
        return OnGui([] { return dynamic_cast<T*>(ControlOfWidget(QApplication::activeModalWidget())); });
    }
};

// The main window gives its first focus to the grid, not to the page tabs: the arrow keys move in
// the grid from the start. Commands of the menu bar, chosen with the keys or the mouse, hand the
// focus back where it was, on the grid or on the tabs.
TEST_F(XDisplayKeys, theFirstFocusIsOnTheGridAndMenuCommandsGiveItBack) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        TInternalGrid* cells = Cells();
        ASSERT_TRUE(WaitUntil([&] { return cells->Focused(); }, "the first focus on the grid"));
        // "Working with Cube" > "Fetch from database".
        MenuByKeys(0, 0);
        ASSERT_TRUE(WaitUntil([] { return MainFRM->Quarlex1->Active(); }, "the cube to open"));
        ASSERT_TRUE(WaitUntil([&] { return cells->Focused() && cells->LayoutBuilt(); },
                              "the grid's focus after Fetch"));
        const TPoint start = Current();
        Key("Right");
        EXPECT_TRUE(WaitUntil([&] { return cells->Col() == start.X + 1; }, "Right to move in the grid"));
        EXPECT_EQ(OnGui([] { return MainFRM->PageControl1->ActivePage(); }), MainFRM->TabSheet1);
        // "Settings..." (the fourth item of the bar) opens its dialog; Escape closes it.
        MenuByKeys(3, -1);
        ASSERT_TRUE(WaitForWindow(SettingsFRM));
        Key("Escape");
        ASSERT_TRUE(WaitForNoModal());
        ASSERT_TRUE(WaitForWindow(MainFRM));
        EXPECT_TRUE(WaitUntil([&] { return cells->Focused(); }, "the grid's focus after the dialog"));
        Key("Down");
        EXPECT_TRUE(WaitUntil([&] { return cells->Row() == start.Y + 1; }, "Down to move in the grid"));
        // From the tabs, a command chosen with the mouse gives the focus back to the tabs.
        Key("Tab", {"Shift"});
        ASSERT_TRUE(WaitUntil([] { return MainFRM->PageControl1->Focused(); }, "Shift+Tab to the tabs"));
        ChooseFromMenuBar("Working with Cube", "Fetch from database");
        SettleGui();
        EXPECT_TRUE(
            WaitUntil([] { return MainFRM->PageControl1->Focused(); }, "the tabs' focus after Fetch"));
        Key("Tab");
        EXPECT_TRUE(WaitUntil([&] { return cells->Focused(); }, "Tab back to the grid"));
    });
}

} // namespace
