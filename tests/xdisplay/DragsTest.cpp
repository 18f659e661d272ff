// Drags at a real display, through the X server: dimension buttons to and from the pages panel,
// nodes of the dimension map's tree, a column's width, and the keys the grid takes afterwards.

#include <QApplication>

#include "DemoFixture.h"
#include "grid/kvDimMap.h"
#include "grid/kvGrid.h"
#include "grid/kvInternalGrid.h"

using namespace plat;
using namespace kv;
using namespace vxdemo;
using namespace xdisplay;

namespace {

class XDisplayDrags : public XDisplayDemo {
protected:
    TDimPivotPanel* ButtonIn(TPivotPanel* panel, const String& caption) {
        return OnGui([&]() -> TDimPivotPanel* {
            TPanel* inner = panel->InnerPanel();
            for (int i = 0; i < inner->ControlCount(); ++i)
                if (auto* b = dynamic_cast<TDimPivotPanel*>(inner->Controls(i)); b && b->Caption() == caption)
                    return b;
            return nullptr;
        });
    }
    // The names of a group's dimensions in the view, in order.
    std::vector<String> Names(TIntegerArray* (TGridInfo::*group)() const) {
        return OnGui([&] {
            TGridInfo* view = MainFRM->Grid->GridInfo();
            std::vector<String> names;
            TIntegerArray* ids = (view->*group)();
            for (Integer i = 0; i < ids->Count(); ++i)
                names.push_back(view->DimensionStates()->Items(ids->GetItem(i))->DisplayName());
            return names;
        });
    }
    // A point of the button away from its state button and its right-hand zones.
    QPoint Grip(TDimPivotPanel* button) {
        const QRect r = ScreenRectOf(button);
        return QPoint(r.left() + r.width() / 2, r.center().y());
    }
};

// "Customers" from the rows onto the pages panel, then from the pages back onto the rows panel,
// where it goes first.
TEST_F(XDisplayDrags, aDimensionGoesToThePagesAndBackToTheRows) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        TPivotPanel* rows = OnGui([] { return MainFRM->Grid->RowsPanel(); });
        TPivotPanel* pages = OnGui([] { return MainFRM->Grid->PagesPanel(); });
        ASSERT_TRUE(WaitUntil([&] { return ButtonIn(rows, "Customers") != nullptr; }, "the row buttons"));
        const QRect pagesRect = ScreenRectOf(pages);
        Drag(Grip(ButtonIn(rows, "Customers")), QPoint(pagesRect.right() - 20, pagesRect.center().y()));
        ASSERT_TRUE(
            WaitUntil([&] { return ButtonIn(pages, "Customers") != nullptr; }, "the button on the pages"));
        EXPECT_EQ(Names(&TGridInfo::PageDimIDs), (std::vector<String>{"Customers", "Amount Ranged"}));
        EXPECT_EQ(Names(&TGridInfo::RowDimIDs), (std::vector<String>{"Products", "Shippers", "Employees"}));
        GrabWindow(MainFRM, "xdisplay_drags_customers_on_the_pages");

        const QRect rowsRect = ScreenRectOf(rows);
        Drag(Grip(ButtonIn(pages, "Customers")), QPoint(rowsRect.center().x(), rowsRect.top() + 3));
        ASSERT_TRUE(
            WaitUntil([&] { return ButtonIn(rows, "Customers") != nullptr; }, "the button on the rows"));
        EXPECT_EQ(Names(&TGridInfo::RowDimIDs),
                  (std::vector<String>{"Customers", "Products", "Shippers", "Employees"}));
        EXPECT_EQ(Names(&TGridInfo::PageDimIDs), (std::vector<String>{"Amount Ranged"}));
    });
}

// In the dimension map dialog, "Shippers" dragged onto "Column dimensions" joins the columns when
// the dialog is confirmed with the mouse.
TEST_F(XDisplayDrags, aNodeOfTheDimensionMapDraggedToTheColumnsMovesTheDimension) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        Click(CenterOf(OnGui([] { return MainFRM->Grid->AggPanel()->DimMapButton(); })));
        ASSERT_TRUE(WaitForModal());
        TfmDimMap* map = ModalForm<TfmDimMap>();
        ASSERT_NE(map, nullptr);
        ASSERT_TRUE(WaitForWindow(map));
        auto nodeRect = [&](const String& text) {
            return ScreenRectOf(map->tvDimMap, OnGui([&] {
                                    TTreeNodes* nodes = map->tvDimMap->Items();
                                    for (Integer i = 0; i < nodes->Count(); ++i)
                                        if (nodes->Item(i)->Text() == text)
                                            return nodes->Item(i)->DisplayRect(true);
                                    return TRect();
                                }));
        };
        const QRect shippers = nodeRect("Shippers"), columns = nodeRect("Column dimensions");
        ASSERT_FALSE(shippers.isEmpty());
        Click(shippers.center());
        Drag(shippers.center(), columns.center());
        EXPECT_TRUE(WaitUntil(
            [&] {
                TTreeNodes* nodes = map->tvDimMap->Items();
                for (Integer i = 0; i < nodes->Count(); ++i)
                    if (nodes->Item(i)->Text() == "Shippers")
                        return nodes->Item(i)->Parent() &&
                               nodes->Item(i)->Parent()->Text() == "Column dimensions";
                return false;
            },
            "the node under the columns"));
        GrabWindow(map, "xdisplay_drags_dimension_map");
        Click(CenterOf(map->btnOk));
        ASSERT_TRUE(WaitForNoModal());
        EXPECT_TRUE(
            WaitUntil([&] { return Names(&TGridInfo::ColDimIDs).size() == 2; }, "two column dimensions"));
        EXPECT_EQ(Names(&TGridInfo::ColDimIDs), (std::vector<String>{"OrderDate", "Shippers"}));
    });
}

// A column of the grid made wider by dragging its border in the header; then the grid, clicked,
// takes the arrow keys.
TEST_F(XDisplayDrags, aColumnBorderDraggedWidensItAndTheClickedGridTakesTheArrowKeys) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        TInternalGrid* cells = OnGui([] { return MainFRM->Grid->InternalGrid(); });
        const Integer col = OnGui([&] { return cells->FixedCols(); });
        const Integer header = OnGui([&] { return cells->FixedRows() - 1; });
        const Integer before = OnGui([&] { return cells->ColWidths(col); });
        const QRect cell = ScreenRectOf(cells, OnGui([&] { return cells->CellRect(col, header); }));
        const QPoint border(cell.right(), cell.center().y());
        Drag(border, border + ToServer(QPoint(40, 0)));
        EXPECT_TRUE(WaitUntil([&] { return cells->ColWidths(col) >= before + 35; }, "the wider column"));

        const Integer row = OnGui([&] { return cells->FixedRows() + 1; });
        Click(CellCenter(col + 1, row));
        ASSERT_TRUE(
            WaitUntil([&] { return cells->Col() == col + 1 && cells->Row() == row && cells->Focused(); },
                      "the clicked cell and the grid's focus"));
        Key("Right");
        Key("Down");
        EXPECT_TRUE(WaitUntil([&] { return cells->Col() == col + 2 && cells->Row() == row + 1; },
                              "the arrow keys to move the current cell"));
    });
}

} // namespace
