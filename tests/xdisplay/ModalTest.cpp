// The demo's modal dialogs at a real display: where one opens when it has no place of its own, that
// the window manager cannot take it away while the windows it blocks stay unusable, and where the
// keys go when it closes.

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <functional>

#include "DemoFixture.h"
#include "XServer.h"
#include "grid/kvDimMap.h"
#include "grid/kvDimValues.h"
#include "grid/kvGrid.h"
#include "platform/chart/ChartPreview.h"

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

TDimPivotPanel* RowButton(const String& caption) {
    TPanel* rows = MainFRM->Grid->RowsPanel()->InnerPanel();
    for (int i = 0; i < rows->ControlCount(); ++i)
        if (auto* b = dynamic_cast<TDimPivotPanel*>(rows->Controls(i)); b && b->Caption() == caption)
            return b;
    return nullptr;
}

// The members dialog that a double click in the dimension map dialog opens has no place of its
// own: it opens over the dimension map dialog, not in a corner of the screen.
TEST_F(XDisplayModal, aDialogWithoutAPlaceOfItsOwnOpensOverTheDialogItWasOpenedFrom) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        ASSERT_TRUE(WaitUntil([] { return RowButton("Products") != nullptr; }, "the dimension buttons"));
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
            [] {
                TDimPivotPanel* b = RowButton("Products");
                return b != nullptr && b->StateButton()->Parent() == b;
            },
            "the button of \"Products\""));
        Click(CenterOf(OnGui([] { return RowButton("Products")->StateButton(); })));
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

} // namespace
