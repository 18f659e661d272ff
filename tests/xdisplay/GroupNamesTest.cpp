// Group names edited by keys in the demo's members dialog: an emptied or another group's name is
// refused with a message, and the editing goes on where it was.

#include <QApplication>

#include "DemoFixture.h"
#include "demo/MainFRM.h"
#include "grid/kvDimValues.h"
#include "platform/ui/qt/QtBackend.h"

using namespace plat;
using namespace kv;
using namespace vxdemo;
using namespace xdisplay;

namespace {

// New group, its name cleared and Return; then the name of the default group; then one of its
// own; then F2 on it, cleared, Return: each refusal shows a message box, which Return closes,
// and the caption editor is open again on what was typed. OK keeps the name that was taken.
TEST_F(XDisplayDemo, anEmptiedOrRepeatedGroupNameIsRefusedAndTheEditingGoesOn) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        ASSERT_TRUE(WaitUntil([&] { return RowButton("Products") != nullptr; }, "the dimension buttons"));
        Click(CenterOf(OnGui([&] { return RowButton("Products")->StateButton(); })));
        ASSERT_TRUE(WaitForModal());
        auto* dialog = ModalForm<TDimValuesFRM>();
        ASSERT_NE(dialog, nullptr);
        TXPCheckTreeView* groups = dialog->GroupTree;
        auto editing = [&](const String& text) {
            // Keys typed before the editor has the focus go to the tree, which a loaded display
            // at scale 2 shows: the editor is there a moment before it takes them.
            return WaitUntil(
                [&] {
                    return groups->IsEditing() && groups->EditControl()->Text() == text &&
                           groups->EditControl()->Focused();
                },
                "the group's editor with \"" + text + "\" and the focus");
        };
        auto refused = [&](const char* shot) {
            ASSERT_TRUE(WaitForQtModal("QMessageBox"));
            if (*shot) GrabScreen(shot);
            Key("Return");
            ASSERT_TRUE(WaitForWindow(dialog));
        };
        auto names = [&] {
            return OnGui([&] {
                std::vector<String> n;
                for (Integer i = 0; i < groups->Items()->TopLevelCount(); ++i)
                    n.push_back(groups->Items()->TopLevelItem(i)->Text());
                return n;
            });
        };

        Click(CenterOf(OnGui([&] { return static_cast<TControl*>(dialog->tbNewGroup); })));
        ASSERT_TRUE(editing("--- New group ---"));
        Key("BackSpace");
        Key("Return");
        refused("xdisplay_group_name_empty");
        ASSERT_TRUE(editing(""));
        EXPECT_EQ(names(), (std::vector<String>{"Others", "--- New group ---"}));
        Type("others");
        Key("Return");
        refused("");
        ASSERT_TRUE(editing("others"));
        Key("a", {"Control"});
        Type("Vegetarian");
        Key("Return");
        SettleGui();
        EXPECT_TRUE(WaitUntil([&] { return !groups->IsEditing(); }, "the name taken"));
        EXPECT_FALSE(OnGui([] {
            return QApplication::activeModalWidget() != nullptr &&
                   QApplication::activeModalWidget()->inherits("QMessageBox");
        }));
        EXPECT_EQ(names(), (std::vector<String>{"Others", "Vegetarian"}));

        Key("F2");
        ASSERT_TRUE(editing("Vegetarian"));
        Key("BackSpace");
        Type("  ");
        Key("Return");
        refused("");
        ASSERT_TRUE(editing("  "));
        Key("Escape");
        EXPECT_TRUE(WaitUntil([&] { return !groups->IsEditing(); }, "the editor left"));
        EXPECT_EQ(names(), (std::vector<String>{"Others", "Vegetarian"}));
        GrabWindow(dialog, "xdisplay_group_names");
        Click(CenterOf(dialog->btnOk));
        ASSERT_TRUE(WaitForNoModal());
        EXPECT_TRUE(WaitUntil(
            [] {
                TDimensionState* s =
                    MainFRM->Grid->GridInfo()->DimensionStates()->FindDisplayName("Products");
                return s != nullptr && s->Groups() != nullptr && s->Groups()->Count() == 2 &&
                       s->Groups()->Items(1)->Caption() == "Vegetarian";
            },
            "the group in the view"));
    });
}

} // namespace
