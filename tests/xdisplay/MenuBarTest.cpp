// The demo's menu bar at a real display, used with the keyboard alone and with the mouse going
// from one menu to the next.

#include <QMenu>
#include <QWindow>

#include <vector>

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
    // The item highlighted in the pop-up that takes the keys (its caption, without its shortcut),
    // with so many pop-ups open.
    bool WaitForHighlighted(const std::string& caption, int popups,
                            const std::source_location& where = std::source_location::current()) {
        return WaitUntil(
            [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!menu || !menu->activeAction() ||
                    menu->activeAction()->text().section('\t', 0, 0).remove('&').toStdString() != caption)
                    return false;
                int open = 0;
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (qobject_cast<QMenu*>(w) && w->isVisible()) {
                        if (!w->windowHandle() || !w->windowHandle()->isExposed()) return false;
                        ++open;
                    }
                return open == popups;
            },
            "\"" + caption + "\" highlighted with " + std::to_string(popups) + " pop-up(s) open", 0, where);
    }
    // Every item without sub-items under the bar's menus records its click instead of running.
    std::vector<TMenuItem*>& RecordClicks() {
        OnGui([&] {
            std::function<void(TMenuItem*)> wire = [&](TMenuItem* parent) {
                for (Integer i = 0; i < parent->Count(); ++i) {
                    TMenuItem* item = parent->Items(i);
                    if (item->Count() > 0)
                        wire(item);
                    else
                        item->OnClick = [this, item](TObject*) { FClicked.push_back(item); };
                }
            };
            wire(MainFRM->MainMenu1->Items());
        });
        return FClicked;
    }

private:
    std::vector<TMenuItem*> FClicked;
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

// The first item of a menu opened from the keyboard is only highlighted, also when it has a
// sub-menu: Right opens the sub-menu, whose keys they then are, Return runs its item, and Left or
// Escape go back one level. Every item of every menu of the bar is reached and run so.
TEST_F(XDisplayMenuBar, theKeysReachAndRunEveryItemOfEverySubMenu) {
    std::vector<TMenuItem*>& clicked = RecordClicks();
    // The keys to each item: the menu's place on the bar, the item's place in its pop-up, and for
    // an item of a sub-menu its place there.
    struct TRoute {
        TMenuItem* Item;
        int Menu, Row, SubRow;
        std::string First, MenuItem, SubItem;
    };
    const std::vector<TRoute> routes = OnGui([] {
        std::vector<TRoute> all;
        TMenuItem* root = MainFRM->MainMenu1->Items();
        for (Integer m = 0; m < root->Count(); ++m) {
            TMenuItem* menu = root->Items(m);
            for (Integer r = 0; r < menu->Count(); ++r) {
                TMenuItem* row = menu->Items(r);
                EXPECT_TRUE(row->Visible() && row->Enabled() && !row->IsLine()) << row->Caption();
                const String first = menu->Items(0)->Caption();
                if (row->Count() == 0) all.push_back({row, m, r, -1, first, row->Caption(), ""});
                for (Integer s = 0; s < row->Count(); ++s)
                    all.push_back({row->Items(s), m, r, s, first, row->Caption(), row->Items(s)->Caption()});
            }
        }
        return all;
    });
    ASSERT_EQ(routes.size(), 20u);
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        // The way the issue went: Export, Down. "MS Excel" is highlighted, its sub-menu still shut.
        Key("F10");
        ASSERT_TRUE(WaitForSelected("Working with Cube"));
        for (int i = 0; i < 4; ++i)
            Key("Right");
        ASSERT_TRUE(WaitForSelected("Export"));
        Key("Down");
        ASSERT_TRUE(WaitForHighlighted("MS Excel", 1));
        Key("Right");
        ASSERT_TRUE(WaitForHighlighted("XLS-file", 2));
        SettleGui();
        GrabScreen("xdisplay_menubar_first_sub_menu_by_key");
        Key("Left");
        ASSERT_TRUE(WaitForHighlighted("MS Excel", 1));
        Key("Right");
        ASSERT_TRUE(WaitForHighlighted("XLS-file", 2));
        Key("Escape");
        ASSERT_TRUE(WaitForHighlighted("MS Excel", 1));
        Key("Down");
        ASSERT_TRUE(WaitForHighlighted("HTML", 1));
        Key("Up");
        Key("Right");
        Key("Down");
        ASSERT_TRUE(WaitForHighlighted("Using OLE", 2));
        Key("Up");
        ASSERT_TRUE(WaitForHighlighted("XLS-file", 2));
        Key("Return");
        ASSERT_TRUE(WaitForNoPopup());
        ASSERT_TRUE(WaitUntil([&] { return clicked.size() == 1; }, "XLS-file run by Return"));
        EXPECT_EQ(OnGui([&] { return clicked[0]->Caption(); }), "XLS-file");
        OnGui([&] { clicked.clear(); });

        for (const TRoute& r : routes) {
            SCOPED_TRACE(r.Item->Caption());
            Key("F10");
            ASSERT_TRUE(WaitForSelected("Working with Cube"));
            for (int i = 0; i < r.Menu; ++i)
                Key("Right");
            Key("Down");
            ASSERT_TRUE(WaitForHighlighted(r.First, 1));
            for (int i = 0; i < r.Row; ++i)
                Key("Down");
            ASSERT_TRUE(WaitForHighlighted(r.MenuItem, 1));
            if (r.SubRow >= 0) {
                Key("Right");
                for (int i = 0; i < r.SubRow; ++i)
                    Key("Down");
                ASSERT_TRUE(WaitForHighlighted(r.SubItem, 2));
            }
            Key("Return");
            ASSERT_TRUE(WaitForNoPopup());
            ASSERT_TRUE(WaitUntil([&] { return clicked.size() == 1; }, "the item run by Return"));
            EXPECT_EQ(OnGui([&] { return clicked[0]; }), r.Item);
            EXPECT_EQ(OnGui([&] { return Bar()->SelectedItem(); }), nullptr);
            OnGui([&] { clicked.clear(); });
        }
    });
}

// In a window too narrow for the bar's items in one line they wrap into more lines, each item
// whole inside the window, and every menu opens with the mouse.
TEST_F(XDisplayMenuBar, everyMenuOpensWithTheMouseInANarrowWindow) {
    std::vector<TMenuItem*>& clicked = RecordClicks();
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        for (const int width : {300, 400, 500}) {
            SCOPED_TRACE(width);
            OnGui([&] { MainFRM->SetWidth(width); });
            ASSERT_TRUE(WaitUntil(
                [&] {
                    return MainFRM->Width() == width && Bar()->Width() == MainFRM->ClientWidth() &&
                           Bar()->Height() == Bar()->HeightFor(Bar()->Width());
                },
                "the narrow window laid out"));
            SettleGui();
            EXPECT_GT(OnGui([&] { return Bar()->Height(); }), OnGui([&] { return Bar()->LineHeight(); }));
            GrabWindow(MainFRM, "xdisplay_menubar_wrapped_" + std::to_string(width));
            const std::vector<TMenuItem*> menus = OnGui([] {
                std::vector<TMenuItem*> all;
                for (Integer i = 0; i < MainFRM->MainMenu1->Items()->Count(); ++i)
                    all.push_back(MainFRM->MainMenu1->Items()->Items(i));
                return all;
            });
            const QRect window = ScreenRectOf(MainFRM);
            for (TMenuItem* item : menus) {
                const String caption = OnGui([&] { return item->Caption(); });
                SCOPED_TRACE(caption);
                const QRect place = MenuBarItemRect(caption);
                EXPECT_TRUE(ScreenRectOf(Bar()).contains(place)) << "cut off the bar";
                EXPECT_TRUE(window.contains(place)) << "outside the window";
                Click(place.center());
                if (OnGui([&] { return item->Count(); }) == 0) {
                    ASSERT_TRUE(WaitUntil([&] { return clicked.size() == 1 && clicked[0] == item; },
                                          "the command run by the click"));
                    OnGui([&] { clicked.clear(); });
                    continue;
                }
                const String first = OnGui([&] { return item->Items(0)->Caption(); });
                ASSERT_TRUE(WaitForOpened(caption, first));
                // The pop-up opens below the item, not over the bar's other lines.
                const QRect popup = OnGui([] {
                    QWidget* p = QApplication::activePopupWidget();
                    return p ? QRect(p->mapToGlobal(QPoint(0, 0)), p->size()) : QRect();
                });
                EXPECT_GE(ToServer(popup.topLeft()).y(), place.bottom() - 1);
                Key("Escape");
                ASSERT_TRUE(WaitForNoPopup());
                Key("Escape");
                ASSERT_TRUE(WaitUntil([&] { return Bar()->SelectedItem() == nullptr; }, "menu mode to end"));
            }
        }
    });
}

} // namespace
