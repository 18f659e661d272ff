// Drags at a real display, through the X server: dimension buttons to and from the pages panel,
// the picture that follows the pointer, nodes of the dimension map's tree, a column's width, and
// the keys the grid takes afterwards.

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

#include "DemoFixture.h"
#include "XServer.h"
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

// The picture under the pointer while a button is dragged is the whole button as the screen shows
// it (the fine form on a denser screen), with nothing dark around it: no compositor runs here, so
// a see-through window background would show black.
TEST_F(XDisplayDrags, aDraggedButtonShowsItsWholePictureUnderThePointer) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        TPivotPanel* rows = OnGui([] { return MainFRM->Grid->RowsPanel(); });
        ASSERT_TRUE(WaitUntil([&] { return ButtonIn(rows, "Products") != nullptr; }, "the row buttons"));
        TDimPivotPanel* button = ButtonIn(rows, "Products");
        const QRect face = ScreenRectOf(button);
        const std::vector<uint32_t> expected =
            xserver::Pixels(face.x(), face.y(), face.width(), face.height());
        // Held over the empty part of the rows panel, below its buttons.
        const QRect rowsRect = ScreenRectOf(rows);
        const QPoint from = Grip(button), to(rowsRect.center().x(), rowsRect.bottom() - face.height() * 2);
        Move(from);
        Press(1);
        for (int i = 1; i <= 8; ++i)
            Move(from + (to - from) * i / 8);
        auto dragWindow = [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->windowFlags().testFlag(Qt::WindowTransparentForInput)) return w;
            return static_cast<QWidget*>(nullptr);
        };
        ASSERT_TRUE(WaitUntil([&] { return dragWindow() != nullptr; }, "the drag picture"));
        const QRect logical = OnGui([&] { return dragWindow()->geometry(); });
        const QPoint a = ToServer(logical.topLeft()), b = ToServer(logical.bottomRight() + QPoint(1, 1));
        const QRect shown(a, b - QPoint(1, 1));
        EXPECT_NEAR(shown.width(), face.width(), 1);
        EXPECT_NEAR(shown.height(), face.height(), 1);
        // Pixels that differ clearly from the button's, at the best of the places one device pixel
        // around (a window at an odd device pixel has no exact logical place); a few at most. The
        // window comes up a moment after the program was asked, so the count is polled.
        const int w = std::min(shown.width(), face.width()) - 2,
                  h = std::min(shown.height(), face.height()) - 2;
        auto differing = [&] {
            const std::vector<uint32_t> now = xserver::Pixels(shown.x(), shown.y(), w + 2, h + 2);
            if (now.size() != static_cast<size_t>(w + 2) * static_cast<size_t>(h + 2)) return w * h;
            int best = w * h;
            for (int dy = 0; dy <= 2; ++dy)
                for (int dx = 0; dx <= 2; ++dx) {
                    int count = 0;
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) {
                            const uint32_t p = now[static_cast<size_t>((y + dy) * (w + 2) + x + dx)];
                            const uint32_t q = expected[static_cast<size_t>((y + 1) * face.width() + x + 1)];
                            int diff = 0;
                            for (int shift : {0, 8, 16})
                                diff = std::max(diff, std::abs(static_cast<int>((p >> shift) & 0xFF) -
                                                               static_cast<int>((q >> shift) & 0xFF)));
                            if (diff > 40) ++count;
                        }
                    best = std::min(best, count);
                }
            return best;
        };
        EXPECT_TRUE(EventuallyOnServer([&] { return differing() <= w * h / 100; }, "the button's picture"));
        EXPECT_LE(differing(), w * h / 100) << "of " << w * h << " pixels";
        GrabScreen("xdisplay_drags_button_picture", shown.adjusted(-20, -20, 20, 20));
        Key("Escape");
        Release(1);
        EXPECT_TRUE(WaitUntil([&] { return dragWindow() == nullptr; }, "the drag picture gone"));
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
