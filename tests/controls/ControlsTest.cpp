// The control model without a window system: dispatch, layout, mouse, keyboard, focus and the
// lifetime rules, exactly as the engine's never-shown view model uses them.

#include <gtest/gtest.h>

#include "platform/ui/Controls.h"
#include "platform/ui/Timers.h"

using namespace plat;

namespace {

// A top-level window for tests: what a form is to its controls.
class TTestRoot : public TWinControl {
public:
    using TWinControl::KeyPreviewEnabled;
    using TWinControl::TWinControl;
    // Read by KeyPreviewEnabled, so a test can switch the window's key preview on and off.
    bool Preview = false;

protected:
    bool IsTopLevelWindow() const override { return true; }
    bool KeyPreviewEnabled() const override { return Preview; }
    // A popup with no parent window, so the root can have a handle while children without a parent
    // cannot.
    void CreateParams(TCreateParams& p) override {
        TWinControl::CreateParams(p);
        p.Style = WS_POPUP;
        p.WndParent = nullptr;
    }
};

// Logs every mouse, click and key virtual into Log; enter and exit go to Shared instead, so
// several controls write one ordered list.
class TRecorder : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    std::vector<String> Log;
    Word LastKeyDown = 0;
    // Returned for WM_GETDLGCODE; setting DLGC_WANTTAB keeps Tab for the control.
    LRESULT DlgCode = 0;

    TRecorder(TComponent* owner, std::vector<String>* shared) : TCustomControl(owner), Shared(shared) {
        SetMessageHandler(WM_GETDLGCODE, [this](TMessage& m) { m.Result = DlgCode; });
        // Logs the wParam of each WM_USER + 1, then runs OnUser, which tests use to free controls
        // from inside a handler.
        SetMessageHandler(WM_USER + 1, [this](TMessage& m) {
            Log.push_back("user " + IntToStr(static_cast<Int64>(m.WParam)));
            if (OnUser) OnUser();
        });
    }
    std::function<void()> OnUser;
    std::vector<String>* Shared = nullptr;

protected:
    void MouseDown(TMouseButton b, TShiftState s, Integer x, Integer y) override {
        // Logged as button number, coordinates, then " double" and " shift" when those states are
        // set.
        Log.push_back(
            Format("down %d %d,%d%s%s", {static_cast<int>(b), x, y, s.Contains(ssDouble) ? " double" : "",
                                         s.Contains(ssShift) ? " shift" : ""}));
        TCustomControl::MouseDown(b, s, x, y);
    }
    void MouseUp(TMouseButton b, TShiftState s, Integer x, Integer y) override {
        Log.push_back(Format("up %d %d,%d", {static_cast<int>(b), x, y}));
    }
    void MouseMove(TShiftState s, Integer x, Integer y) override {
        Log.push_back(Format("move %d,%d", {x, y}));
    }
    // The base still runs, and with it OnClick.
    void Click() override {
        Log.push_back("click");
        TCustomControl::Click();
    }
    void DblClick() override { Log.push_back("dblclick"); }
    void KeyDown(Word& key, TShiftState shift) override {
        // Recorded before the base runs, so it holds the key as the control first received it.
        LastKeyDown = key;
        Log.push_back(Format("keydown %d", {static_cast<int>(key)}));
        TCustomControl::KeyDown(key, shift);
    }
    void KeyPress(WideChar& key) override {
        Log.push_back(Format("char %d", {static_cast<int>(key)}));
        TCustomControl::KeyPress(key);
    }
    void DoEnter() override {
        if (Shared) Shared->push_back("enter " + Name());
    }
    void DoExit() override {
        if (Shared) Shared->push_back("exit " + Name());
    }
};

// A windowless child that logs mouse calls in its own coordinates.
class TGraphicChild : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
    std::vector<String> Log;

protected:
    void MouseDown(TMouseButton, TShiftState, Integer x, Integer y) override {
        Log.push_back(Format("down %d,%d", {x, y}));
    }
    void MouseMove(TShiftState, Integer x, Integer y) override {
        Log.push_back(Format("move %d,%d", {x, y}));
    }
    void MouseUp(TMouseButton, TShiftState, Integer x, Integer y) override {
        Log.push_back(Format("up %d,%d", {x, y}));
    }
};

struct ControlModel : ::testing::Test {
    std::unique_ptr<TTestRoot> root;
    void SetUp() override {
        root = std::make_unique<TTestRoot>(nullptr);
        root->SetBounds(0, 0, 400, 300);
    }
    void TearDown() override {
        // Pumping after the root is freed lets deferred frees and posted messages finish before
        // the next test.
        root.reset();
        Application()->ProcessMessages();
    }
    // Every control is owned by the root; the parent defaults to the root.
    TRecorder* Add(const String& name, TWinControl* parent = nullptr, std::vector<String>* shared = nullptr) {
        auto* c = new TRecorder(root.get(), shared);
        c->SetName(name);
        c->SetParent(parent ? parent : root.get());
        return c;
    }
};

} // namespace

TEST_F(ControlModel, topAlignedControlsStackByTopWithTheJustPlacedOneWinningTies) {
    auto* a = Add("A");
    auto* b = Add("B");
    auto* c = Add("C");
    // Alignment waits, so all three get their bounds and alignment before one pass places them.
    root->DisableAlign();
    a->SetBounds(0, 50, 10, 20);
    b->SetBounds(0, 10, 10, 30);
    c->SetBounds(0, 80, 10, 10);
    a->SetAlign(alTop);
    b->SetAlign(alTop);
    c->SetAlign(alTop);
    root->EnableAlign();
    // Ordered by their Top when aligned: B (10), A (50), C (80).
    EXPECT_EQ(b->BoundsRect(), TRect(0, 0, 400, 30));
    EXPECT_EQ(a->BoundsRect(), TRect(0, 30, 400, 50));
    EXPECT_EQ(c->BoundsRect(), TRect(0, 50, 400, 60));
    // Placing C at the top of A's position puts it before A (tie goes to the control just placed).
    c->SetTop(30);
    EXPECT_EQ(b->Top(), 0);
    EXPECT_EQ(c->Top(), 30);
    EXPECT_EQ(a->Top(), 40);
    // Hiding realigns; shown again, it goes back before A, where it was.
    c->Hide();
    EXPECT_EQ(a->Top(), 30);
    c->Show();
    EXPECT_EQ(c->Top(), 30);
    EXPECT_EQ(a->Top(), 40);
}

TEST_F(ControlModel, sidesAndClientShareWhatIsLeftAndFollowResize) {
    auto* top = Add("Top");
    auto* left = Add("Left");
    auto* right = Add("Right");
    auto* bottom = Add("Bottom");
    auto* client = Add("Client");
    top->SetHeight(20);
    top->SetAlign(alTop);
    bottom->SetHeight(10);
    bottom->SetAlign(alBottom);
    left->SetWidth(50);
    left->SetAlign(alLeft);
    right->SetWidth(30);
    right->SetAlign(alRight);
    client->SetAlign(alClient);
    // Left and right fill the height between top (20) and bottom (300 - 10 = 290); right starts at
    // 400 - 30 = 370; the client takes what remains.
    EXPECT_EQ(left->BoundsRect(), TRect(0, 20, 50, 290));
    EXPECT_EQ(right->BoundsRect(), TRect(370, 20, 400, 290));
    EXPECT_EQ(client->BoundsRect(), TRect(50, 20, 370, 290));
    // At 200 by 100 the bottom moves to 90–100 and the client shrinks to 50–170 by 20–90.
    root->SetBounds(0, 0, 200, 100);
    EXPECT_EQ(client->BoundsRect(), TRect(50, 20, 170, 90));
    EXPECT_EQ(bottom->BoundsRect(), TRect(0, 90, 200, 100));
}

TEST_F(ControlModel, constraintsAndAnchorsApplyOnResize) {
    auto* c = Add("C");
    c->Constraints()->SetMinHeight(15);
    // The requested height 5 is raised to the minimum 15.
    c->SetBounds(10, 10, 100, 5);
    EXPECT_EQ(c->Height(), 15);
    auto* anchored = Add("Anchored");
    anchored->SetBounds(300, 250, 50, 20);
    // Anchored right and bottom, the control keeps 50 pixels to the right edge and 30 to the
    // bottom: at 500 by 400 it is 400–450 by 350–370.
    anchored->SetAnchors({TAnchorKind::akRight, TAnchorKind::akBottom});
    root->SetBounds(0, 0, 500, 400);
    EXPECT_EQ(anchored->BoundsRect(), TRect(400, 350, 450, 370));
}

TEST_F(ControlModel, autoSizeMeasuresTheChildren) {
    auto* panel = Add("Panel");
    panel->SetAlign(alLeft);
    panel->SetAutoSize(true);
    auto* b1 = Add("B1", panel);
    auto* b2 = Add("B2", panel);
    b1->SetWidth(150);
    b2->SetWidth(150);
    b1->SetAlign(alLeft);
    b2->SetAlign(alLeft);
    // Two left-aligned children of 150 each.
    EXPECT_EQ(panel->Width(), 300);
    // Freeing one realigns the panel to the width that remains.
    b2->Free();
    EXPECT_EQ(panel->Width(), 150);
}

TEST_F(ControlModel, aWindowedControlThatIsNeverShownReceivesSentAndPostedMessages) {
    auto* c = Add("View");
    c->SetVisible(false);
    // Perform delivers at once and returns the handler's result; the posted message waits for
    // ProcessMessages, so the log order is 7 then 8.
    EXPECT_EQ(c->Perform(WM_USER + 1, 7), 0);
    PostMessage(c, WM_USER + 1, 8);
    Application()->ProcessMessages();
    EXPECT_EQ(c->Log, (std::vector<String>{"user 7", "user 8"}));
    // A handle can be had without any window system.
    EXPECT_FALSE(c->HandleAllocated());
    c->HandleNeeded();
    EXPECT_TRUE(c->HandleAllocated());
}

TEST_F(ControlModel, aParentlessChildControlHasNoWindow) {
    TRecorder orphan(nullptr, nullptr);
    // With no owner and no parent there is no window to make, so HandleNeeded raises.
    EXPECT_THROW(orphan.HandleNeeded(), EInvalidOperation);
}

TEST_F(ControlModel, postedMessagesNeverReachAFreedControl) {
    auto* c = Add("C");
    int delivered = 0;
    c->OnUser = [&] { ++delivered; };
    PostMessage(c, WM_USER + 1);
    // Freed with its message still queued; the queued message is dropped.
    c->Free();
    Application()->ProcessMessages();
    EXPECT_EQ(delivered, 0);
}

TEST_F(ControlModel, aControlFreedInsideItsOwnHandlerGoesWhenTheHandlersReturn) {
    auto* c = Add("C");
    // A weak token that expires only when the object is really destroyed.
    auto life = c->LifeToken();
    bool aliveAfterFree = false;
    c->OnUser = [&] {
        // Free detaches at once (no parent, gone from the root's list), but destruction waits
        // until the running handler returns.
        c->Free();
        // Still here: its handler is running.
        aliveAfterFree = !life.expired();
        EXPECT_EQ(c->Parent(), nullptr);
        EXPECT_EQ(root->ControlCount(), 0);
    };
    c->Perform(WM_USER + 1);
    EXPECT_TRUE(aliveAfterFree);
    // By the time Perform returns, the control is gone.
    EXPECT_TRUE(life.expired());
}

TEST_F(ControlModel, aRebuildDuringProcessMessagesDefersTheFreeOfABusyControl) {
    auto* button = Add("Button");
    auto life = button->LifeToken();
    // A posted rebuild frees the button while the button's own handler is pumping messages.
    auto* rebuilder = Add("Rebuilder");
    // The rebuild frees the button while the button's handler is still on the stack.
    rebuilder->OnUser = [&] { button->Free(); };
    button->OnUser = [&] {
        PostMessage(rebuilder, WM_USER + 1);
        Application()->ProcessMessages();
        // The nested pump ran the free, yet the button lives until its own handler ends, so the
        // handler may still use it.
        EXPECT_FALSE(life.expired());
        button->Log.push_back("after");
    };
    button->Perform(WM_USER + 1);
    EXPECT_TRUE(life.expired());
}

TEST_F(ControlModel, mouseMessagesBecomeVirtualsWithShiftStatesClicksAndCapture) {
    auto* c = Add("C");
    c->SetBounds(10, 10, 100, 50);
    // Without this, a double-click message arrives as a plain button down.
    c->SetControlStyle(c->ControlStyle() + csDoubleClicks);
    // A button down takes the mouse capture; the button up releases it.
    DeliverMouse(c, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, TPoint(5, 6));
    EXPECT_EQ(GetCaptureControl(), c);
    DeliverMouse(c, WM_MOUSEMOVE, MK_LBUTTON, TPoint(7, 8));
    DeliverMouse(c, WM_LBUTTONUP, 0, TPoint(7, 8));
    EXPECT_EQ(GetCaptureControl(), nullptr);
    DeliverMouse(c, WM_LBUTTONDBLCLK, MK_LBUTTON, TPoint(7, 8));
    DeliverMouse(c, WM_LBUTTONUP, 0, TPoint(7, 8));
    // Released outside: no click.
    DeliverMouse(c, WM_LBUTTONDOWN, MK_LBUTTON, TPoint(7, 8));
    DeliverMouse(c, WM_LBUTTONUP, 0, TPoint(200, 8));
    // Click is logged before MouseUp; the double-click logs "dblclick" before the down marked
    // double, and its release gives no click. The last release, at x = 200, is outside the
    // 100-pixel width.
    EXPECT_EQ(c->Log, (std::vector<String>{"down 0 5,6 shift", "move 7,8", "click", "up 0 7,8", "dblclick",
                                           "down 0 7,8 double", "up 0 7,8", "down 0 7,8", "up 0 200,8"}));
}

TEST_F(ControlModel, withoutDoubleClicksASecondClickIsAnOrdinaryClick) {
    auto* c = Add("C");
    c->SetBounds(0, 0, 100, 50);
    c->SetControlStyle(c->ControlStyle() - csDoubleClicks);
    DeliverMouse(c, WM_LBUTTONDBLCLK, MK_LBUTTON, TPoint(1, 1));
    DeliverMouse(c, WM_LBUTTONUP, 0, TPoint(1, 1));
    // The double-click message becomes a plain down with no double state, then a click.
    EXPECT_EQ(c->Log, (std::vector<String>{"down 0 1,1", "click", "up 0 1,1"}));
}

TEST_F(ControlModel, aGraphicChildGetsItsMouseInItsOwnCoordinatesAndKeepsTheCapture) {
    auto* host = Add("Host");
    host->SetBounds(0, 0, 200, 100);
    auto* g = new TGraphicChild(root.get());
    g->SetParent(host);
    g->SetBounds(50, 20, 30, 30);
    // The child starts at 50,20, so 55,25 on the host is 5,5 on the child, which takes the
    // capture.
    DeliverMouse(host, WM_LBUTTONDOWN, MK_LBUTTON, TPoint(55, 25));
    EXPECT_EQ(GetCaptureControl(), g);
    // Moving off the child still reaches it while the button is down.
    DeliverMouse(host, WM_MOUSEMOVE, MK_LBUTTON, TPoint(150, 90));
    DeliverMouse(host, WM_LBUTTONUP, 0, TPoint(150, 90));
    // The capture ended with the button up, so this move goes to the host.
    DeliverMouse(host, WM_MOUSEMOVE, 0, TPoint(150, 90));
    EXPECT_EQ(g->Log, (std::vector<String>{"down 5,5", "move 100,70", "up 100,70"}));
    EXPECT_EQ(host->Log, (std::vector<String>{"move 150,90"}));
}

TEST_F(ControlModel, mouseEnterAndLeaveFollowThePointerAcrossGraphicChildren) {
    auto* host = Add("Host");
    host->SetBounds(0, 0, 200, 100);
    auto* g = new TGraphicChild(root.get());
    g->SetParent(host);
    g->SetBounds(50, 20, 30, 30);
    std::vector<String> log;
    g->OnMouseEnter = [&](TObject*) { log.push_back("enter"); };
    g->OnMouseLeave = [&](TObject*) { log.push_back("leave"); };
    DeliverMouse(host, WM_MOUSEMOVE, 0, TPoint(5, 5));
    DeliverMouse(host, WM_MOUSEMOVE, 0, TPoint(60, 30));
    DeliverMouse(host, WM_MOUSEMOVE, 0, TPoint(61, 30));
    DeliverMouse(host, WM_MOUSEMOVE, 0, TPoint(5, 5));
    // A second move inside the child gives no second enter.
    EXPECT_EQ(log, (std::vector<String>{"enter", "leave"}));
}

TEST_F(ControlModel, setFocusEntersAndExitsAlongTheChainAndTracksTheActiveControl) {
    std::vector<String> log;
    // A lives inside Panel; B is Panel's sibling.
    auto* panel = Add("Panel", nullptr, &log);
    auto* a = Add("A", panel, &log);
    auto* b = Add("B", nullptr, &log);
    root->SetFocus();
    a->SetFocus();
    EXPECT_TRUE(a->Focused());
    b->SetFocus();
    EXPECT_TRUE(b->Focused());
    EXPECT_FALSE(a->Focused());
    // Focusing A enters Panel, then A; moving to B exits A, then Panel, then enters B.
    EXPECT_EQ(log, (std::vector<String>{"enter Panel", "enter A", "exit A", "exit Panel", "enter B"}));
    // Hiding the focused control moves the focus back to its window.
    b->Hide();
    EXPECT_TRUE(root->Focused());
    // A hidden control cannot take the focus.
    EXPECT_THROW(b->SetFocus(), EInvalidOperation);
}

TEST_F(ControlModel, tabMovesAlongTheTabOrderUnlessTheControlWantsTabs) {
    auto* a = Add("A");
    auto* b = Add("B");
    auto* c = Add("C");
    for (auto* x : {a, b, c})
        x->SetTabStop(true);
    // C takes tab order 0, so the order is C, A, B.
    c->SetTabOrder(0);
    b->SetEnabled(false);
    root->SetFocus();
    c->SetFocus();
    // A Tab that moves the focus is reported as kdDialog.
    EXPECT_EQ(DeliverKeyDown(c, VK_TAB, {}), TKeyDelivery::kdDialog);
    EXPECT_TRUE(a->Focused());
    EXPECT_EQ(DeliverKeyDown(a, VK_TAB, {}), TKeyDelivery::kdDialog);
    EXPECT_TRUE(c->Focused()); // B is disabled and skipped
    // Shift+Tab from C goes backward, past disabled B, to A.
    EXPECT_EQ(DeliverKeyDown(c, VK_TAB, {ssShift}), TKeyDelivery::kdDialog);
    EXPECT_TRUE(a->Focused());
    a->DlgCode = DLGC_WANTTAB;
    // A control wanting Tab gets it as an ordinary key, passed to its KeyDown.
    EXPECT_EQ(DeliverKeyDown(a, VK_TAB, {}), TKeyDelivery::kdPassed);
    EXPECT_TRUE(a->Focused());
    EXPECT_EQ(a->LastKeyDown, VK_TAB);
}

TEST_F(ControlModel, theFirstFocusGoesWhereTheFirstControlOfTheTabOrderLeads) {
    // A control that leads the first focus on to one it holds, as the tabs of a page control do.
    class TLeader : public TRecorder {
    public:
        using TRecorder::TRecorder;
        TWinControl* Into = nullptr;
        // Where the focus goes when this control would be the first to get it.
        TWinControl* FirstFocusControl() override { return Into; }
    };
    auto* leader = new TLeader(root.get(), nullptr);
    leader->SetParent(root.get());
    auto* inner = Add("Inner", leader);
    auto* other = Add("Other");
    for (TWinControl* c : {static_cast<TWinControl*>(leader), static_cast<TWinControl*>(inner),
                           static_cast<TWinControl*>(other)})
        c->SetTabStop(true);
    leader->Into = inner;
    // Focusing the window hands the focus to the first tab stop, leader, which passes it on to
    // inner.
    root->SetFocus();
    EXPECT_TRUE(inner->Focused());
    // Tab and the clicks go on as before: from the inner control to the next one.
    EXPECT_EQ(DeliverKeyDown(inner, VK_TAB, {}), TKeyDelivery::kdDialog);
    EXPECT_TRUE(other->Focused());
}

TEST_F(ControlModel, shiftF10ThatNoHandlerTakesAsksForTheContextMenuAsFromTheKeyboard) {
    auto* a = Add("A");
    std::vector<TPoint> asked;
    a->OnContextPopup = [&](TObject*, TPoint pos, bool& handled) {
        asked.push_back(pos);
        handled = true;
    };
    // Only Shift alone with F10 asks; plain F10 and Shift+Ctrl+F10 do not.
    EXPECT_EQ(DeliverKeyDown(a, VK_F10, {ssShift}), TKeyDelivery::kdHandled);
    DeliverKeyDown(a, VK_F10, {});
    DeliverKeyDown(a, VK_F10, {ssShift, ssCtrl});
    // A key handler that zeroes F10 takes it, and no popup is asked.
    a->OnKeyDown = [](TObject*, Word& key, TShiftState) {
        if (key == VK_F10) key = 0;
    };
    DeliverKeyDown(a, VK_F10, {ssShift});
    // One request, at -1,-1.
    EXPECT_EQ(asked, std::vector<TPoint>{TPoint(-1, -1)});
}

TEST_F(ControlModel, keysReachTheControlAfterTheKeyPreviewOfItsWindow) {
    auto* a = Add("A");
    std::vector<String> log;
    root->OnKeyDown = [&](TObject*, Word& key, TShiftState) {
        log.push_back("root " + IntToStr(key));
        if (key == 'X') key = 0;
    };
    a->OnKeyDown = [&](TObject*, Word& key, TShiftState shift) {
        log.push_back(Format("a %d%s", {static_cast<int>(key), shift.Contains(ssCtrl) ? " ctrl" : ""}));
    };
    // Without preview, the window's handler is not called: 'A' (65) reaches only A, with Ctrl.
    EXPECT_EQ(DeliverKeyDown(a, 'A', {ssCtrl}), TKeyDelivery::kdPassed);
    root->Preview = true;
    DeliverKeyDown(a, 'B', {});
    // With preview, the window sees the key first; zeroing 'X' stops it before A.
    EXPECT_EQ(DeliverKeyDown(a, 'X', {}), TKeyDelivery::kdHandled);
    EXPECT_FALSE(DeliverChar(a, u'x'));
    EXPECT_EQ(log, (std::vector<String>{"a 65 ctrl", "root 66", "a 66", "root 88"}));
    // The window's handler sees only key downs, so the character 120 still reaches A.
    EXPECT_EQ(a->Log.back(), "char 120");
}

TEST_F(ControlModel, anExceptionInAHandlerReachesTheApplicationAndDeliveryGoesOn) {
    auto* c = Add("C");
    c->SetBounds(0, 0, 50, 50);
    c->OnClick = [](TObject*) { throw Exception("boom"); };
    // Delivery catches the handler's exception and hands it to the application, which counts it
    // and keeps its message.
    const int before = Application()->HandledExceptionCount();
    DeliverMouse(c, WM_LBUTTONDOWN, MK_LBUTTON, TPoint(1, 1));
    DeliverMouse(c, WM_LBUTTONUP, 0, TPoint(1, 1));
    EXPECT_EQ(Application()->HandledExceptionCount(), before + 1);
    EXPECT_EQ(Application()->LastExceptionMessage(), "boom");
    DeliverMouse(c, WM_MOUSEMOVE, 0, TPoint(2, 2));
    // Later messages are still delivered.
    EXPECT_EQ(c->Log.back(), "move 2,2");
}

TEST_F(ControlModel, parentFontAndColourFlowToChildrenUntilTheyChooseTheirOwn) {
    auto* a = Add("A");
    auto* b = Add("B");
    // Changing B's own font size detaches it from its parent's font, so the bold does not reach
    // it.
    b->Font()->SetSize(14);
    root->Font()->SetStyle({fsBold});
    root->SetColor(clRed);
    EXPECT_TRUE(a->Font()->Style().Contains(fsBold));
    EXPECT_TRUE(a->ParentFont());
    EXPECT_FALSE(b->Font()->Style().Contains(fsBold));
    // A, still following its parent, takes the colour as well.
    EXPECT_EQ(a->Color(), clRed);
}

TEST_F(ControlModel, scrollBarsShowWhileTheRangeExceedsThePageAndTakeClientSpace) {
    class TScroller : public TCustomControl {
    public:
        using TCustomControl::TCustomControl;

    protected:
        void CreateParams(TCreateParams& p) override {
            TCustomControl::CreateParams(p);
            p.Style |= WS_VSCROLL | WS_HSCROLL;
        }
    };
    auto* s = new TScroller(root.get());
    s->SetParent(root.get());
    s->SetBounds(0, 0, 100, 80);
    EXPECT_EQ(s->ClientWidth(), 100);
    TScrollInfo info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    // Range 0..127 with page 10: position 500 is clamped to 127 - 10 + 1 = 118.
    info.nMax = 127;
    info.nPage = 10;
    info.nPos = 500;
    s->SetScrollInfo(SB_VERT, info);
    EXPECT_TRUE(s->ScrollBarVisible(SB_VERT));
    // The vertical bar takes its width from the client area.
    EXPECT_EQ(s->ClientWidth(), 100 - GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(s->GetScrollPos(SB_VERT), 118); // clamped to max - page + 1
    // An empty range hides the bar and gives the width back.
    s->SetScrollRange(SB_VERT, 0, 0);
    EXPECT_FALSE(s->ScrollBarVisible(SB_VERT));
    EXPECT_EQ(s->ClientWidth(), 100);
}

TEST(Timer, withoutAWindowSystemItNeverFiresButCanBeFiredByHand) {
    TTimer timer(nullptr);
    int fired = 0;
    timer.OnTimer = [&](TObject*) { ++fired; };
    timer.SetInterval(1);
    // Pumping messages never fires the timer.
    Application()->ProcessMessages();
    EXPECT_EQ(fired, 0);
    // Firing by hand works while the timer is enabled; once disabled, it does nothing.
    timer.Timer();
    EXPECT_EQ(fired, 1);
    timer.SetEnabled(false);
    timer.Timer();
    EXPECT_EQ(fired, 1);
}

TEST_F(ControlModel, eachMouseMessageIsHitTestedAtItsScreenPositionFirst) {
    class THitTested : public TCustomControl {
    public:
        std::vector<TPoint> Hits;
        explicit THitTested(TComponent* o) : TCustomControl(o) {
            SetMessageHandler(WM_NCHITTEST, [this](TMessage& m) {
                Hits.push_back(LParamToPoint(m.LParam));
                m.Result = HTCLIENT;
            });
        }
    };
    auto* c = new THitTested(root.get());
    c->SetParent(root.get());
    c->SetBounds(30, 40, 100, 100);
    // The root is at 200,100 and the control at 30,40, so client point 5,6 lies at 235,146 on the
    // screen.
    root->SetBounds(200, 100, 400, 300);
    SetMessageTime(1000);
    DeliverMouse(c, WM_MOUSEMOVE, 0, TPoint(5, 6));
    EXPECT_EQ(c->Hits, (std::vector<TPoint>{TPoint(235, 146)}));
    // The message time set beforehand is unchanged by delivery.
    EXPECT_EQ(GetMessageTime(), 1000u);
}
