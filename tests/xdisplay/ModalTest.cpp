// The demo's modal dialogs at a real display: where one opens when it has no place of its own, that
// the window manager cannot take it away while the windows it blocks stay unusable, and where the
// keys go when it closes.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>

#include "DemoFixture.h"
#include "XServer.h"
#include "grid/kvDimMap.h"
#include "grid/kvDimValues.h"
#include "grid/kvGrid.h"
#include "platform/chart/ChartPreview.h"
#include "platform/ui/qt/Dialogs.h"

using namespace plat;
using namespace kv;
using namespace vxdemo;
using namespace xdisplay;

namespace {

using XDisplayModal = XDisplayDemo;

// The modal window on the screen now: shown, exposed, not minimized.
bool ModalOnScreen() {
    QWidget* m = QApplication::activeModalWidget();
    return m != nullptr && m->isVisible() && !(m->windowState() & Qt::WindowMinimized) && m->windowHandle() &&
           m->windowHandle()->isExposed();
}

// The members dialog that a double click in the dimension map dialog opens has no place of its
// own: it opens over the dimension map dialog, not in a corner of the screen.
TEST_F(XDisplayModal, aDialogWithoutAPlaceOfItsOwnOpensOverTheDialogItWasOpenedFrom) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        ASSERT_TRUE(WaitUntil([this] { return RowButton("Products") != nullptr; }, "the dimension buttons"));
        Click(CenterOf(OnGui([] { return MainFRM->Grid->AggPanel()->DimMapButton(); })));
        ASSERT_TRUE(WaitForModal());
        TfmDimMap* map = ModalForm<TfmDimMap>();
        ASSERT_NE(map, nullptr);
        TTreeNode* products = OnGui([&] { return map->tvDimMap->Items()->Item(1); });
        ASSERT_EQ(OnGui([&] { return products->Text(); }), "Products");
        DoubleClick(ScreenRectOf(map->tvDimMap, OnGui([&] { return products->DisplayRect(true); })).center());
        ASSERT_TRUE(WaitUntil(
            [] {
                return ModalOnScreen() && dynamic_cast<TDimValuesFRM*>(
                                              ControlOfWidget(QApplication::activeModalWidget())) != nullptr;
            },
            "the members dialog"));
        auto* members = ModalForm<TDimValuesFRM>();
        ASSERT_TRUE(WaitForWindow(members));
        GrabScreen("xdisplay_modal_members_over_the_map");
        const TRect outer = OnGui([&] { return map->BoundsRect(); });
        const TRect inner = OnGui([&] { return members->BoundsRect(); });
        EXPECT_NEAR((inner.Left + inner.Right) / 2, (outer.Left + outer.Right) / 2, 2);
        EXPECT_NEAR((inner.Top + inner.Bottom) / 2, (outer.Top + outer.Bottom) / 2, 2);
        Click(CenterOf(members->btnCancel));
        ASSERT_TRUE(WaitUntil([&] { return ModalForm<TfmDimMap>() == map; }, "back to the dimension map"));
        Click(CenterOf(map->btnCancel));
        ASSERT_TRUE(WaitForNoModal());
    });
}

// Minimized through the window manager (openbox offers it on every window), the members dialog
// comes back at once and goes on taking the keys; it closes as before.
TEST_F(XDisplayModal, aModalDialogMinimizedByTheWindowManagerComesBack) {
    if (!Session().HasWindowManager()) GTEST_SKIP() << "minimizing is the window manager's";
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        ASSERT_TRUE(WaitUntil(
            [this] {
                TDimPivotPanel* b = RowButton("Products");
                return b != nullptr && b->StateButton()->Parent() == b;
            },
            "the button of \"Products\""));
        Click(CenterOf(OnGui([this] { return RowButton("Products")->StateButton(); })));
        ASSERT_TRUE(WaitForModal());
        auto* dialog = ModalForm<TDimValuesFRM>();
        ASSERT_NE(dialog, nullptr);
        const unsigned long id = WindowId([] { return QApplication::activeModalWidget(); });
        xserver::Iconify(id);
        // It went away first, then came back.
        ASSERT_TRUE(WaitUntil([] { return ModalOnScreen(); }, "the dialog back on the screen"));
        ASSERT_TRUE(WaitForWindow(dialog));
        GrabScreen("xdisplay_modal_back_after_minimize");
        Click(CenterOf(dialog->DisplayNameEdit));
        Key("End");
        Type("x");
        EXPECT_TRUE(
            WaitUntil([&] { return dialog->DisplayNameEdit->Text() == "Productsx"; }, "the typed text"));
        Click(CenterOf(dialog->btnCancel));
        ASSERT_TRUE(WaitForNoModal());
        ClickTab(MainFRM->TabSheet2);
        EXPECT_TRUE(WaitForPage(MainFRM->TabSheet2, "the main window in use again"));
    });
}

// A modal window closed with the mouse gives the keys back to the main window wherever the pointer
// is, also where no window manager hands the focus on: the chart's preview (a form of the program's,
// larger than the main window) and an open file dialog (one of Qt's).
TEST_F(XDisplayModal, aModalWindowClosedGivesTheKeysBackToTheWindowItWasOpenedFrom) {
    struct TCase {
        const char* name;
        std::function<void()> open, close;
    };
    const TCase cases[] = {
        {"the chart's preview", [&] { Click(CenterOf(MainFRM->ToolButton4)); },
         [&] {
             auto* preview = ModalForm<TChartPreviewForm>();
             ASSERT_NE(preview, nullptr);
             Click(CenterOf(preview->CloseButton));
         }},
        {"an open file dialog", [&] { ChooseFromMenuBar("Working with Grid", "Load grid state from file"); },
         [&] { ClickModalButton("Cancel"); }},
    };
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        ClickTab(MainFRM->TabSheet2);
        ASSERT_TRUE(WaitForPage(MainFRM->TabSheet2, "the chart page"));
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.name);
            TTabSheet* other = OnGui([] {
                return MainFRM->PageControl1->ActivePage() == MainFRM->TabSheet1 ? MainFRM->TabSheet2
                                                                                 : MainFRM->TabSheet1;
            });
            c.open();
            ASSERT_TRUE(WaitForModal());
            c.close();
            ASSERT_TRUE(WaitForNoModal());
            // Away from every window of the program.
            Move(QPoint(1, 1), false);
            Key("Tab", {"Control"});
            ASSERT_TRUE(WaitForPage(other, "Ctrl+Tab in the main window"));
        }
    });
}

// While a message box, an input query or a common dialog runs, the main window behind it takes no
// key and no click: F10, the Alt key and the arrows do not reach its menu bar, nor does the mouse.
// Once the modal window is gone the bar takes them again.
TEST_F(XDisplayModal, noKeyOrClickReachesTheMenuBarOfAWindowThatAModalWindowBlocks) {
    struct TCase {
        const char* name;
        std::function<void()> open;
    };
    // Run later, so that the script goes on while the modal window runs.
    auto later = [&](std::function<void()> show) {
        OnGui([show] { QTimer::singleShot(0, qApp, [show] { show(); }); });
    };
    const TCase cases[] = {
        {"a message box", [&] { later([] { ShowMessage("Export completed!"); }); }},
        {"a question", [&] { later([] { MessageDlg("Go on?", mtConfirmation, mbYesNoCancel); }); }},
        {"an input query",
         [&] {
             later([] {
                 String value = "name";
                 InputQuery("Name", "The name:", value);
             });
         }},
        {"an open file dialog", [&] { later([] { MainFRM->LoadDialog->Execute(); }); }},
    };
    int clicks = 0;
    OnGui([&] {
        std::function<void(TMenuItem*)> wire = [&](TMenuItem* parent) {
            for (Integer i = 0; i < parent->Count(); ++i)
                if (TMenuItem* item = parent->Items(i); item->Count() > 0)
                    wire(item);
                else
                    item->OnClick = [&](TObject*) { ++clicks; };
        };
        wire(MainFRM->MainMenu1->Items());
    });
    TMenuBar* bar = OnGui([] { return MainFRM->MainMenu1->Bar(); });
    auto untouched = [&] {
        SettleGui();
        return OnGui([&] {
            return QApplication::activePopupWidget() == nullptr && bar->SelectedItem() == nullptr &&
                   bar->OpenedItem() == nullptr && clicks == 0;
        });
    };
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.name);
            c.open();
            ASSERT_TRUE(WaitForModal());
            QWidget* modal = OnGui([] { return QApplication::activeModalWidget(); });
            const unsigned long box = WindowId([] { return QApplication::activeModalWidget(); });
            ASSERT_TRUE(
                EventuallyOnServer([&] { return xserver::HasFocus(box); }, "the keyboard with the dialog"));
            Key("F10");
            EXPECT_TRUE(untouched()) << "F10";
            Key("Down");
            EXPECT_TRUE(untouched()) << "Down after F10";
            Key("Alt_L");
            EXPECT_TRUE(untouched()) << "Alt";
            Click(MenuBarItemRect("Export").center());
            EXPECT_TRUE(untouched()) << "a click on the bar";
            EXPECT_EQ(OnGui([] { return QApplication::activeModalWidget(); }), modal);
            GrabScreen(std::string("xdisplay_modal_blocks_the_menu_bar_") + c.name);
            Key("Escape");
            ASSERT_TRUE(WaitForNoModal());
            ASSERT_TRUE(WaitForWindow(MainFRM));
            // The window manager may hand the keyboard on through a window of its own first.
            const unsigned long main = WindowId([] { return WidgetOf(MainFRM); });
            ASSERT_TRUE(EventuallyOnServer([&] { return xserver::HasFocus(main); }, "the keyboard back"));
            // The main window has the keys back, its bar's included.
            Key("F10");
            ASSERT_TRUE(
                WaitUntil([&] { return bar->SelectedItem() != nullptr; }, "F10 once the window is free"));
            Key("Escape");
            ASSERT_TRUE(WaitUntil([&] { return bar->SelectedItem() == nullptr; }, "menu mode to end"));
        }
    });
}

} // namespace
