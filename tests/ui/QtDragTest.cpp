// Drag and drop with real window-system input on the offscreen platform: the press, the moves
// and the release reach the drag manager through the Qt backend, and the target is found by
// the window system's own search.

#include "UiTestSupport.h"
#include "platform/ui/DragDrop.h"
#include "platform/ui/qt/ExtCtrls.h"

using namespace plat;
using namespace uitest;

namespace {

struct QtDrag : FormFixture {
    TPanel* Panel(TRect bounds) {
        auto* p = new TPanel(form);
        p->SetParent(form);
        p->SetBoundsRect(bounds);
        return p;
    }
};

TEST_F(QtDrag, aDragFromOnePanelDropsOnAnother) {
    TPanel* source = Panel(TRect(10, 10, 110, 110));
    TPanel* target = Panel(TRect(200, 10, 300, 110));
    std::vector<String> log;
    TObject* ended = reinterpret_cast<TObject*>(1);
    source->OnMouseDown = [&](TObject*, TMouseButton b, TShiftState, Integer, Integer) {
        if (b == mbLeft) source->BeginDrag(false);
    };
    source->OnEndDrag = [&](TObject*, TObject* t, Integer, Integer) { ended = t; };
    target->OnDragOver = [&](TObject*, TObject* s, Integer, Integer, TDragState st, bool& accept) {
        accept = s == source;
        if (st == dsDragEnter) log.push_back("enter");
    };
    target->OnDragDrop = [&](TObject*, TObject*, Integer x, Integer y) {
        log.push_back(Format("drop %d,%d", {x, y}));
    };
    ShowForm();
    Press(source, QPoint(20, 20));
    MoveTo(source, QPoint(22, 21));
    EXPECT_FALSE(DragActive());
    MoveTo(source, QPoint(205, 15)); // over the target at its (15, 15)
    EXPECT_TRUE(DragActive());
    EXPECT_EQ(ScreenCursor(), crDrag);
    Release(source, QPoint(205, 15));
    EXPECT_EQ((std::vector<String>{"enter", "drop 15,15"}), log);
    EXPECT_EQ(ended, target);
    EXPECT_EQ(ScreenCursor(), crDefault);
}

TEST_F(QtDrag, escapeEndsTheDragWithoutADrop) {
    TPanel* source = Panel(TRect(10, 10, 110, 110));
    TPanel* target = Panel(TRect(200, 10, 300, 110));
    int drops = 0;
    TObject* ended = reinterpret_cast<TObject*>(1);
    source->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, Integer, Integer) {
        source->BeginDrag(false);
    };
    source->OnEndDrag = [&](TObject*, TObject* t, Integer, Integer) { ended = t; };
    target->OnDragOver = [](TObject*, TObject*, Integer, Integer, TDragState, bool& accept) {
        accept = true;
    };
    target->OnDragDrop = [&](TObject*, TObject*, Integer, Integer) { ++drops; };
    ShowForm();
    source->SetTabStop(true);
    Press(source, QPoint(20, 20));
    MoveTo(source, QPoint(210, 25));
    ASSERT_TRUE(source->Dragging());
    QTest::keyClick(WindowOf(form), Qt::Key_Escape);
    EXPECT_FALSE(source->Dragging());
    EXPECT_EQ(ended, nullptr);
    Release(source, QPoint(210, 25));
    EXPECT_EQ(drops, 0);
}

// A source that hands out its own drag object and disables itself and the target's child when
// the drag starts, so the pointer finds the target panel itself, as the pivot panels do.
TEST_F(QtDrag, aSourceDisabledAtTheStartStillDropsAndTheDisabledChildHandsOver) {
    TPanel* source = Panel(TRect(10, 10, 110, 110));
    TPanel* target = Panel(TRect(200, 10, 300, 110));
    auto* inner = new TPanel(form);
    inner->SetParent(target);
    inner->SetBounds(5, 5, 50, 50);
    TDragControlObject object(source);
    TObject* dropped = nullptr;
    TObject* ended = reinterpret_cast<TObject*>(1);
    source->OnMouseDown = [&](TObject*, TMouseButton b, TShiftState, Integer, Integer) {
        if (b == mbLeft) source->BeginDrag(false);
    };
    source->OnStartDrag = [&](TObject*, TDragObject*& o) {
        o = &object;
        source->SetEnabled(false);
        inner->SetEnabled(false);
    };
    source->OnEndDrag = [&](TObject*, TObject* t, Integer, Integer) {
        ended = t;
        source->SetEnabled(true);
        inner->SetEnabled(true);
    };
    target->OnDragOver = [&](TObject*, TObject* s, Integer, Integer, TDragState, bool& accept) {
        auto* o = dynamic_cast<TDragControlObject*>(s);
        accept = o && o->Control() == source;
    };
    target->OnDragDrop = [&](TObject*, TObject* s, Integer, Integer) { dropped = s; };
    ShowForm();
    Press(source, QPoint(20, 20));
    MoveTo(source, QPoint(30, 20));
    ASSERT_TRUE(DragActive());
    EXPECT_FALSE(source->Enabled());
    MoveTo(source, QPoint(215, 25)); // over inner, at the target's (15, 15)
    EXPECT_EQ(ScreenCursor(), crDrag);
    Release(source, QPoint(215, 25));
    EXPECT_EQ(dropped, &object);
    EXPECT_EQ(ended, target);
    EXPECT_TRUE(source->Enabled());
}

} // namespace
