// Drag and drop: the threshold, the target's answers, drops, every kind of ending, disabled
// targets and drags between windows.

#include <gtest/gtest.h>

#include "platform/ui/qt/ComCtrls.h"
#include "platform/ui/qt/DragImages.h"
#include "platform/ui/DragDrop.h"
#include "platform/ui/qt/ExtCtrls.h"
#include "platform/ui/qt/Forms.h"
#include "FakeBackend.h"

using namespace plat;
using namespace fakeui;

namespace {

// Records what a drag reported; a test that checks several drags in turn starts each one by
// assigning a fresh TDragLog.
struct TDragLog {
    std::vector<String> Events;
    // Starts as a non-null marker, so an expectation of nullptr passes only once OnEndDrag has run
    // and stored a null target.
    TObject* EndTarget = reinterpret_cast<TObject*>(1);
    TPoint EndPos;
    TObject* DropSource = nullptr;
    TPoint DropPos;
};

// Builds a form with a source panel and a target panel side by side. The source arms a drag on a
// left press, and the source's end, the target's over events and the target's drops are written to
// log.
class DragFixture : public ::testing::Test {
protected:
    void SetUp() override {
        form = MakeForm(100, 100);
        source = MakePanel(form, 10, 10);
        target = MakePanel(form, 200, 10);
        // The source starts a drag on its own press, as a dimension button does.
        source->OnMouseDown = [this](TObject*, TMouseButton button, TShiftState, Integer, Integer) {
            // BeginDrag(false) only arms the drag: Dragging() is true at once, while DragActive()
            // waits until the pointer passes the threshold.
            if (button == mbLeft) source->BeginDrag(false);
        };
        source->OnEndDrag = [this](TObject*, TObject* t, Integer x, Integer y) {
            log.Events.push_back("end");
            log.EndTarget = t;
            log.EndPos = TPoint(x, y);
        };
        // The OnDragOver handlers read accept each time they run, so a test may change it before
        // it drags.
        accept = true;
        Watch(target, "target");
    }
    void TearDown() override {
        // Ends any drag a failing test left active before the forms holding its controls are
        // destroyed.
        CancelDrag();
        forms.clear();
    }

    TForm* MakeForm(Integer x, Integer y) {
        auto f = std::make_unique<TForm>(nullptr);
        f->SetBounds(x, y, 400, 200);
        f->Show();
        // The backend finds windows under the pointer only through this list, and a form added
        // later lies above earlier ones.
        scope.Backend.Windows.push_back(f.get());
        TForm* raw = f.get();
        forms.push_back(std::move(f));
        return raw;
    }
    static TPanel* MakePanel(TWinControl* parent, Integer x, Integer y) {
        auto* p = new TPanel(parent);
        p->SetParent(parent);
        p->SetBounds(x, y, 100, 100);
        return p;
    }
    void Watch(TControl* c, const String& name) {
        c->OnDragOver = [this, name](TObject*, TObject*, Integer, Integer, TDragState state, bool& ok) {
            // Indexed by the TDragState value, so the order of these names must follow the order
            // of that enum.
            static const char* const states[] = {"enter", "leave", "move"};
            log.Events.push_back(name + ":" + states[static_cast<int>(state)]);
            ok = accept;
        };
        c->OnDragDrop = [this, name](TObject*, TObject* src, Integer x, Integer y) {
            log.Events.push_back(name + ":drop");
            log.DropSource = src;
            log.DropPos = TPoint(x, y);
        };
    }
    // Presses on the source and moves the pointer to a point of another control.
    void DragTo(TControl* over, const TPoint& local) {
        Press(source, TPoint(20, 20));
        const TPoint screen = over->ClientToScreen(local);
        // The source holds the pointer after the press, so the move goes to it in its own
        // coordinates. The target's (30,40) is the form's (230,50) and the source's (220,40), far
        // past the threshold, so this one move makes the drag active.
        MoveTo(source, source->ScreenToClient(screen));
    }

    // Declared first so it is destroyed last: the forms go before the previous backend is put
    // back.
    TFakeBackendScope scope;
    std::vector<std::unique_ptr<TForm>> forms;
    TForm* form = nullptr;
    TPanel* source = nullptr;
    TPanel* target = nullptr;
    bool accept = true;
    TDragLog log;
};

TEST_F(DragFixture, NothingHappensBeforeTheThreshold) {
    Press(source, TPoint(20, 20));
    EXPECT_TRUE(source->Dragging());
    EXPECT_FALSE(DragActive());
    // A move of 4 and 3 pixels stays under the threshold; the next move, 5 pixels along X, crosses
    // it.
    MoveTo(source, TPoint(24, 23));
    EXPECT_FALSE(DragActive());
    MoveTo(source, TPoint(25, 20));
    EXPECT_TRUE(DragActive());
    Release(source, TPoint(25, 20));
    EXPECT_FALSE(source->Dragging());
    // Dropped on itself, which refuses: the end comes without a target.
    EXPECT_EQ(log.EndTarget, nullptr);
}

TEST_F(DragFixture, AcceptedDropReachesTargetThenTheSource) {
    DragTo(target, TPoint(30, 40));
    EXPECT_EQ(ScreenCursor(), crDrag);
    // The release point is given in the source's coordinates because the source still receives the
    // mouse; it is the same spot as the last move.
    Release(source, source->ScreenToClient(target->ClientToScreen(TPoint(30, 40))));
    // The target sees a leave before its drop, and the source's end comes last of all.
    EXPECT_EQ((std::vector<String>{"target:enter", "target:move", "target:leave", "target:drop", "end"}),
              log.Events);
    // The platform made the drag object, so targets see the source control itself.
    EXPECT_EQ(log.DropSource, source);
    EXPECT_EQ(log.DropPos, TPoint(30, 40));
    EXPECT_EQ(log.EndTarget, target);
    // The end position is in the target's coordinates, the same as the drop position.
    EXPECT_EQ(log.EndPos, TPoint(30, 40));
    EXPECT_EQ(ScreenCursor(), crDefault);
}

TEST_F(DragFixture, RefusedDropShowsNoDropAndEndsWithoutTarget) {
    accept = false;
    DragTo(target, TPoint(30, 40));
    EXPECT_EQ(ScreenCursor(), crNoDrop);
    // Point (0,0) of the source, which refuses the drop; the end still reports that point, with no
    // target.
    Release(source, TPoint(0, 0));
    EXPECT_EQ(std::count(log.Events.begin(), log.Events.end(), "target:drop"), 0);
    EXPECT_EQ(log.EndTarget, nullptr);
    EXPECT_EQ(log.EndPos, TPoint(0, 0));
}

TEST_F(DragFixture, EscapeAndCancelDragEndWithoutDrop) {
    DragTo(target, TPoint(30, 40));
    // The key goes to the target, not to the source, and it still ends the drag.
    DeliverKeyDown(target, VK_ESCAPE, TShiftState());
    EXPECT_FALSE(source->Dragging());
    EXPECT_EQ(log.EndTarget, nullptr);
    EXPECT_EQ(log.Events.back(), "end");
    // The release that follows reaches nobody's drop.
    Release(source, TPoint(0, 0));
    EXPECT_EQ(std::count(log.Events.begin(), log.Events.end(), "target:drop"), 0);

    log = TDragLog();
    DragTo(target, TPoint(30, 40));
    CancelDrag();
    EXPECT_EQ(log.EndTarget, nullptr);
    EXPECT_FALSE(DragActive());
}

TEST_F(DragFixture, TheRightButtonOrALostCaptureEndTheDragWithoutDrop) {
    DragTo(target, TPoint(30, 40));
    // Releasing the right button ends the drag the way a refusal does: a leave, no drop, then the
    // end.
    DeliverMouse(source, WM_RBUTTONUP, 0, TPoint(0, 0));
    EXPECT_FALSE(source->Dragging());
    EXPECT_EQ((std::vector<String>{"target:enter", "target:move", "target:leave", "end"}), log.Events);
    EXPECT_EQ(log.EndTarget, nullptr);

    // A modal form opening takes the capture away from the source.
    log = TDragLog();
    DragTo(target, TPoint(30, 40));
    // ReleaseCapture stands for the lost capture, so the rest of the check means something only
    // while the source holds it.
    ASSERT_EQ(GetCaptureControl(), source);
    ReleaseCapture();
    EXPECT_FALSE(source->Dragging());
    EXPECT_EQ(log.Events.back(), "end");
    EXPECT_EQ(log.EndTarget, nullptr);
}

TEST_F(DragFixture, ADisabledControlHandsTheDropToItsParent) {
    // inner lies at (10,10) inside target, so target's (30,40) falls inside it, at inner's
    // (20,30).
    TPanel* inner = MakePanel(target, 10, 10);
    Watch(inner, "inner");
    inner->SetEnabled(false);
    DragTo(target, TPoint(30, 40)); // inside inner
    Release(source, TPoint(0, 0));
    EXPECT_EQ(std::count(log.Events.begin(), log.Events.end(), "inner:drop"), 0);
    // The disabled control is skipped, and its parent takes the drop exactly once.
    EXPECT_EQ(std::count(log.Events.begin(), log.Events.end(), "target:drop"), 1);
    // Enabled, the deepest control takes it.
    log = TDragLog();
    inner->SetEnabled(true);
    DragTo(target, TPoint(30, 40));
    Release(source, TPoint(0, 0));
    EXPECT_EQ(std::count(log.Events.begin(), log.Events.end(), "inner:drop"), 1);
    // The drop position is in inner's own coordinates: (30,40) less inner's offset of (10,10).
    EXPECT_EQ(log.DropPos, TPoint(20, 30));
}

TEST_F(DragFixture, DragsCrossToAnotherWindow) {
    // Made after the first form, so it comes later in the backend's window list and is found under
    // the pointer.
    TForm* other = MakeForm(600, 300);
    TPanel* far = MakePanel(other, 50, 50);
    Watch(far, "far");
    DragTo(far, TPoint(5, 6));
    Release(source, TPoint(0, 0));
    EXPECT_EQ((std::vector<String>{"far:enter", "far:move", "far:leave", "far:drop", "end"}), log.Events);
    // The end target is the panel inside the other window, not that window's form.
    EXPECT_EQ(log.EndTarget, far);
}

TEST_F(DragFixture, AnOwnDragObjectIsWhatTargetsSee) {
    // Lives on the test's stack; the drag ends at the release below, before the object goes out of
    // scope.
    TDragControlObject object(source);
    bool started = false;
    source->OnStartDrag = [&](TObject*, TDragObject*& o) {
        started = true;
        o = &object;
    };
    DragTo(target, TPoint(30, 40));
    Release(source, TPoint(0, 0));
    EXPECT_TRUE(started);
    // Targets receive the object given through OnStartDrag in place of the source control.
    EXPECT_EQ(log.DropSource, &object);
}

TEST_F(DragFixture, AutomaticModeStartsOnThePressAndTreeViewsOnTheMove) {
    // With no OnMouseDown handler, only dmAutomatic can start the drag, and it starts on the press
    // itself with no threshold.
    source->OnMouseDown = nullptr;
    source->SetDragMode(dmAutomatic);
    int clicks = 0;
    source->OnClick = [&](TObject*) { ++clicks; };
    Press(source, TPoint(20, 20));
    EXPECT_TRUE(DragActive());
    Release(source, TPoint(20, 20));
    // The press became a drag, so the release gives no click.
    EXPECT_EQ(clicks, 0);

    auto* tree = new TTreeView(form);
    tree->SetParent(form);
    tree->SetBounds(10, 120, 150, 70);
    tree->SetDragMode(dmAutomatic);
    TTreeNode* node = tree->Items()->Add(nullptr, "Node");
    tree->Items()->Add(nullptr, "Other");
    int treeClicks = 0;
    tree->OnClick = [&](TObject*) { ++treeClicks; };
    const TRect r = node->DisplayRect(true);
    const TPoint p(r.Left + 3, r.Top + 3);
    Press(tree, p);
    // A tree view in automatic mode waits for movement: 8 pixels along X start the drag, and the
    // pressed node is selected along the way.
    EXPECT_FALSE(tree->Dragging());
    MoveTo(tree, TPoint(p.X + 8, p.Y));
    EXPECT_TRUE(tree->Dragging());
    EXPECT_EQ(tree->Selected(), node);
    EXPECT_EQ(treeClicks, 0);
    CancelDrag();
}

TEST_F(DragFixture, ATreeTracksItsDropTargetUntilTheDrop) {
    auto* tree = new TTreeView(form);
    tree->SetParent(form);
    tree->SetBounds(200, 120, 150, 70);
    TTreeNode* first = tree->Items()->Add(nullptr, "First");
    TTreeNode* second = tree->Items()->Add(nullptr, "Second");
    TTreeNode* seen = nullptr;
    // Accepts any drag, so the tree tracks the node under the pointer.
    tree->OnDragOver = [](TObject*, TObject*, Integer, Integer, TDragState, bool& ok) { ok = true; };
    tree->OnDragDrop = [&](TObject*, TObject*, Integer, Integer) { seen = tree->DropTarget(); };
    // DisplayRect(false) covers the whole row of second, and a point 5 and 2 pixels inside it lies
    // on that node.
    const TRect r = second->DisplayRect(false);
    DragTo(tree, TPoint(r.Left + 5, r.Top + 2));
    EXPECT_EQ(tree->DropTarget(), second);
    Release(source, TPoint(0, 0));
    EXPECT_EQ(seen, second);
    // The drop target is still set while OnDragDrop runs and is cleared once the drop is done.
    EXPECT_EQ(tree->DropTarget(), nullptr);
    (void)first;
}

// Where the drag picture was shown, moved and hidden.
struct TImageRecorder : IDragImageDisplay {
    std::vector<String> Log;
    // Logs the screen point together with the list's hot spot, so a test sees both where the
    // picture went and its offset.
    void Show(TDragImageList& images, const TPoint& p) override {
        Log.push_back(
            Format("show %d,%d hot %d,%d", {p.X, p.Y, images.GetHotSpot().X, images.GetHotSpot().Y}));
    }
    void Move(const TPoint& p) override { Log.push_back(Format("move %d,%d", {p.X, p.Y})); }
    void Hide() override { Log.push_back("hide"); }
};

TEST_F(DragFixture, TheDragImageShowsOnlyOverControlsThatDisplayIt) {
    TImageRecorder recorder;
    // The current display is kept and set back at the end, so later tests use the usual one.
    IDragImageDisplay* saved = DragImageDisplay();
    SetDragImageDisplay(&recorder);
    TDragImageList images(nullptr);
    // The hot spot set here is what the recorder later reports as 4,3.
    images.SetDragImage(0, 4, 3);
    struct TImageObject : TDragControlObject {
        using TDragControlObject::TDragControlObject;
        TDragImageList* Images = nullptr;
        // The platform asks the drag object for its images; returning this list is what makes a
        // picture appear at all.
        TDragImageList* GetDragImages() override { return Images; }
    } object(source);
    object.Images = &images;
    source->OnStartDrag = [&](TObject*, TDragObject*& o) { o = &object; };
    // Only controls whose style includes csDisplayDragImage show the picture, and target gains
    // that style here.
    target->SetControlStyle(target->ControlStyle() + csDisplayDragImage);
    TPanel* plain = MakePanel(form, 100, 150); // its style leaves the picture out
    DragTo(target, TPoint(30, 40));
    const TPoint over = target->ClientToScreen(TPoint(30, 40));
    ASSERT_FALSE(recorder.Log.empty());
    EXPECT_EQ(recorder.Log.back(), Format("show %d,%d hot 4,3", {over.X, over.Y}));
    EXPECT_TRUE(images.Dragging());
    MoveTo(source, source->ScreenToClient(target->ClientToScreen(TPoint(31, 40))));
    // One pixel to the right moves the picture already shown instead of showing it again.
    EXPECT_EQ(recorder.Log.back(), Format("move %d,%d", {over.X + 1, over.Y}));
    MoveTo(source, source->ScreenToClient(plain->ClientToScreen(TPoint(5, 5))));
    // Over a control without the style the picture is hidden and the list stops dragging.
    EXPECT_EQ(recorder.Log.back(), "hide");
    EXPECT_FALSE(images.Dragging());
    MoveTo(source, source->ScreenToClient(over));
    Release(source, TPoint(0, 0));
    // The release hides the picture even though the pointer was back over target.
    EXPECT_EQ(recorder.Log.back(), "hide");
    EXPECT_FALSE(images.Dragging());
    EXPECT_EQ(log.Events.back(), "end");
    SetDragImageDisplay(saved);
}

} // namespace
