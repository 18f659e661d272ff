// The demo's pivot grid at a real display: what shows while the pointer rests on it, and the
// keys that go from it to the pages.

#include <QWidget>
#include <QWindow>

#include <optional>

#include "DemoFixture.h"
#include "grid/kvInternalGrid.h"
#include "platform/ui/qt/QtBackend.h"

using namespace plat;
using namespace kv;
using namespace vxdemo;
using namespace xdisplay;

namespace {

using XDisplayGrid = XDisplayDemo;

// The attribute window opens at the pointer resting on a member label. The pointer and the click
// that follow go to the grid under it, not to the window: a click on the cell under the window
// selects that cell, and the window closes as the pointer leaves the label.
TEST_F(XDisplayGrid, theAttributeWindowAtThePointerLetsTheClickThroughToTheGrid) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        // "Shippers" (with their company names and phones) as the first row dimension.
        OnGui([] { MainFRM->Grid->MoveDim(TDimGroup::dgRow, TDimGroup::dgRow, 2, 0); });
        TInternalGrid* cells = OnGui([] { return MainFRM->Grid->InternalGrid(); });
        ASSERT_TRUE(WaitUntil(
            [&] {
                TGridInfo* view = MainFRM->Grid->GridInfo();
                return cells->LayoutBuilt() &&
                       view->DimensionStates()->Items(view->RowDimIDs()->GetItem(0))->DisplayName() ==
                           "Shippers";
            },
            "the new layout"));
        const Integer fixedCols = OnGui([&] { return cells->FixedCols(); });
        const Integer firstRow = OnGui([&] { return cells->FixedRows(); });
        const QRect label = ScreenRectOf(cells, OnGui([&] { return cells->CellRect(0, firstRow); }));
        Move(label.center() - QPoint(1, 0));
        Move(label.center());
        ASSERT_TRUE(WaitUntil(
            [&] {
                TForm* w = cells->AttributeWindow();
                QWidget* widget = w != nullptr && w->Showing() ? WidgetOf(w) : nullptr;
                return widget != nullptr && widget->windowHandle() && widget->windowHandle()->isExposed();
            },
            "the attribute window"));
        TForm* window = OnGui([&] { return cells->AttributeWindow(); });
        SettleGui();
        const QRect shown = ScreenRectOf(window);
        GrabScreen("xdisplay_grid_attribute_window", shown.adjusted(-80, -40, 80, 40));
        // A point inside the window over a data cell of the grid, and that cell.
        const QPoint inside(shown.right() - 3, shown.bottom() - 3);
        std::optional<TPoint> target;
        const Integer colCount = OnGui([&] { return cells->ColCount(); });
        for (Integer row = firstRow; row < firstRow + 4 && !target; ++row)
            for (Integer col = fixedCols; col < colCount && !target; ++col)
                if (ScreenRectOf(cells, OnGui([&] { return cells->CellRect(col, row); })).contains(inside))
                    target = TPoint(col, row);
        ASSERT_TRUE(target.has_value()) << "no data cell under the window";
        ASSERT_FALSE(OnGui([&] { return cells->Col() == target->X && cells->Row() == target->Y; }));
        Click(inside);
        EXPECT_TRUE(WaitUntil([&] { return cells->Col() == target->X && cells->Row() == target->Y; },
                              "the click through the window to select the cell under it", 3000));
        EXPECT_TRUE(WaitUntil([&] { return !window->Showing(); },
                              "the window to close as the pointer leaves the label", 3000));
    });
}

// With the focus on a cell of the grid, Ctrl+Tab turns to the chart's page and back, Ctrl+Shift+Tab
// the other way; the focus goes to the tabs, where the arrow keys go on turning the pages.
TEST_F(XDisplayGrid, controlTabTurnsThePagesFromTheFocusedGrid) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        TInternalGrid* cells = OnGui([] { return MainFRM->Grid->InternalGrid(); });
        const TPoint cell = OnGui([&] { return TPoint(cells->FixedCols() + 1, cells->FixedRows() + 1); });
        Click(CellCenter(cell.X, cell.Y));
        ASSERT_TRUE(WaitUntil([&] { return cells->Focused(); }, "the grid's focus"));
        TPageControl* pages = OnGui([] { return MainFRM->PageControl1; });
        Key("Tab", {"Control"});
        ASSERT_TRUE(WaitForPage(MainFRM->TabSheet2, "Ctrl+Tab to the chart's page"));
        EXPECT_TRUE(WaitUntil([&] { return pages->Focused(); }, "the tabs' focus"));
        Key("Tab", {"Control"});
        ASSERT_TRUE(WaitForPage(MainFRM->TabSheet1, "Ctrl+Tab back to the grid's page"));
        Key("Tab", {"Control", "Shift"});
        ASSERT_TRUE(WaitForPage(MainFRM->TabSheet2, "Ctrl+Shift+Tab to the chart's page"));
        Key("Left");
        ASSERT_TRUE(WaitForPage(MainFRM->TabSheet1, "Left on the tabs"));
        // Tab from the tabs goes into the page, to the grid.
        Key("Tab");
        EXPECT_TRUE(WaitUntil([&] { return cells->Focused(); }, "Tab to the grid"));
    });
}

} // namespace
