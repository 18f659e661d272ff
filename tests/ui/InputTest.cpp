// Qt input turned into the control model's messages and virtuals.

#include "UiTestSupport.h"

#include <QElapsedTimer>
#include <QHelpEvent>
#include <QScrollBar>
#include <QToolTip>

#include "platform/ui/Timers.h"

using namespace plat;
using namespace uitest;

using QtInput = FormFixture;

TEST_F(QtInput, mouseDownMoveUpAndDoubleClickCarryTheirShiftStates) {
    auto* box = AddBox(TRect(10, 10, 110, 60));
    ShowForm();
    // Shift on the press shows in the down. The move that follows reports the left button held,
    // and Ctrl on the double click shows on both of its presses.
    Press(box, QPoint(5, 6), Qt::ShiftModifier);
    MoveTo(box, QPoint(7, 8));
    Release(box, QPoint(7, 8));
    QTest::mouseDClick(WindowOf(box), Qt::LeftButton, Qt::ControlModifier, InWindow(box, QPoint(7, 8)));
    // The pointer moves to the first press first; a double click is a press, a release and a
    // second press that carries ssDouble.
    const std::vector<String> expected = {"move 5,6", "down 0 5,6 shift",       "move 7,8 left", "click",
                                          "up 0 7,8", "down 0 7,8 ctrl",        "click",         "up 0 7,8",
                                          "dblclick", "down 0 7,8 ctrl double", "up 0 7,8"};
    EXPECT_EQ(box->Log, expected);
}

TEST_F(QtInput, theControlPressedKeepsTheMouseUntilTheButtonIsReleased) {
    auto* a = AddBox(TRect(0, 0, 100, 100));
    auto* b = AddBox(TRect(150, 0, 250, 100));
    ShowForm();
    // The press gives a the capture, so the move and the release over b are still reported to a,
    // in a's coordinates (180,40), and b hears nothing.
    Press(a, QPoint(50, 50));
    EXPECT_EQ(GetCaptureControl(), a);
    MoveTo(a, QPoint(180, 40)); // over b
    Release(a, QPoint(180, 40));
    EXPECT_EQ(GetCaptureControl(), nullptr);
    EXPECT_EQ(a->Log, (std::vector<String>{"move 50,50", "down 0 50,50", "move 180,40 left", "up 0 180,40"}));
    EXPECT_TRUE(b->Log.empty());
    // Once the button is up, b receives the pointer's moves again.
    MoveTo(b, QPoint(10, 10));
    EXPECT_EQ(b->Log, (std::vector<String>{"move 10,10"}));
}

TEST_F(QtInput, keysArriveAsVirtualKeyCodesAndCharacters) {
    auto* box = AddBox(TRect(0, 0, 100, 100));
    box->SetTabStop(true);
    box->DlgCode = DLGC_WANTARROWS; // otherwise the form moves the focus with them
    std::vector<String> keys;
    box->OnKeyDown = [&](TObject*, Word& key, TShiftState shift) {
        keys.push_back(Format("down %d%s%s", {static_cast<int>(key), shift.Contains(ssShift) ? " shift" : "",
                                              shift.Contains(ssCtrl) ? " ctrl" : ""}));
    };
    box->OnKeyPress = [&](TObject*, WideChar& ch) {
        keys.push_back(Format("char %d", {static_cast<int>(ch)}));
    };
    box->OnKeyUp = [&](TObject*, Word& key, TShiftState) {
        keys.push_back(Format("up %d", {static_cast<int>(key)}));
    };
    ShowForm();
    box->SetFocus();
    QWidget* w = WidgetOf(box);
    // Each keyClick sends a press and a release. A modifier's own down comes before the key's
    // down, and its up comes after the key's up.
    QTest::keyClick(w, Qt::Key_Left);
    QTest::keyClick(w, 'A', Qt::ShiftModifier);
    QTest::keyClick(w, Qt::Key_F2);
    QTest::keyClick(w, Qt::Key_PageDown);
    QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_Return);
    // Modifier keys come as keys of their own, as on the platform; Ctrl+V types character 22.
    const std::vector<String> expected = {
        "down 37",  "up 37",  "down 16 shift", "down 65 shift", "char 65",      "up 65",        "up 16",
        "down 113", "up 113", "down 34",       "up 34",         "down 17 ctrl", "down 86 ctrl", "char 22",
        "up 86",    "up 17",  "down 13",       "char 13",       "up 13"};
    // Only keys that type something give a char between their down and up; arrows and function
    // keys do not.
    EXPECT_EQ(keys, expected);
}

TEST_F(QtInput, tabMovesTheFocusThroughTheFormInTabOrder) {
    auto* a = AddBox(TRect(0, 0, 50, 50));
    auto* b = AddBox(TRect(60, 0, 110, 50));
    a->SetTabStop(true);
    b->SetTabStop(true);
    ShowForm();
    // When the form shows, the first tab stop becomes the active control.
    EXPECT_EQ(form->ActiveControl(), a);
    QTest::keyClick(WidgetOf(a), Qt::Key_Tab);
    EXPECT_TRUE(b->Focused());
    EXPECT_EQ(form->ActiveControl(), b);
    // After Tab, the model's focus and Qt's focus widget must agree.
    EXPECT_EQ(QApplication::focusWidget(), WidgetOf(b));
}

TEST_F(QtInput, setFocusIsTrackedByTheFormItselfWithEnterAndExit) {
    auto* a = AddBox(TRect(0, 0, 50, 50));
    auto* b = AddBox(TRect(60, 0, 110, 50));
    std::vector<String> log;
    a->OnEnter = [&](TObject*) { log.push_back("enter a"); };
    a->OnExit = [&](TObject*) { log.push_back("exit a"); };
    b->OnEnter = [&](TObject*) { log.push_back("enter b"); };
    ShowForm();
    // Moving the focus with SetFocus gives a's exit before b's enter; b has no OnExit, so the log
    // ends at enter b.
    a->SetFocus();
    b->SetFocus();
    EXPECT_EQ(form->ActiveControl(), b);
    EXPECT_TRUE(b->Focused());
    EXPECT_TRUE(form->Active());
    EXPECT_EQ(Screen()->ActiveForm(), form);
    EXPECT_EQ(log, (std::vector<String>{"enter a", "exit a", "enter b"}));
}

TEST_F(QtInput, anExceptionInAClickHandlerIsHandledAndTheLoopGoesOn) {
    auto* box = AddBox(TRect(0, 0, 50, 50));
    int clicks = 0;
    box->OnClick = [&](TObject*) {
        // Only the first click throws, so a second count shows that clicks still get through after
        // the failure.
        if (++clicks == 1) throw EInvalidOperation("first click fails");
    };
    ShowForm();
    const int before = Application()->HandledExceptionCount();
    ClickAt(box, QPoint(5, 5));
    // The exception is counted and its message kept instead of escaping the event loop.
    EXPECT_EQ(Application()->HandledExceptionCount(), before + 1);
    EXPECT_EQ(Application()->LastExceptionMessage(), "first click fails");
    ClickAt(box, QPoint(5, 5));
    EXPECT_EQ(clicks, 2);
}

TEST_F(QtInput, aControlFreedByItsOwnClickHandlerGoesAfterTheHandlerReturns) {
    auto* box = AddBox(TRect(0, 0, 50, 50));
    auto life = box->LifeToken();
    box->OnClick = [&](TObject*) {
        // Calling Free inside the control's own handler only defers the deletion: the token stays
        // alive until the handler returns and events are processed.
        box->Free();
        EXPECT_FALSE(life.expired());
    };
    ShowForm();
    ClickAt(box, QPoint(5, 5));
    QApplication::processEvents();
    EXPECT_TRUE(life.expired());
    // The freed box also leaves the form's list of controls.
    EXPECT_EQ(form->ControlCount(), 0);
}

TEST_F(QtInput, postedMessagesAreDeliveredByTheQtLoopAndNeverToAFreedControl) {
    class TReceiver : public TCustomControl {
    public:
        int Count = 0;
        explicit TReceiver(TComponent* o) : TCustomControl(o) {
            SetMessageHandler(WM_USER + 7, [this](TMessage&) { ++Count; });
        }
    };
    auto* r1 = new TReceiver(form);
    auto* r2 = new TReceiver(form);
    r1->SetParent(form);
    r2->SetParent(form);
    PostMessage(r1, WM_USER + 7);
    PostMessage(r2, WM_USER + 7);
    auto life = r2->LifeToken();
    // r2 is freed while a message is still queued for it, and the loop below must drop that
    // message.
    r2->Free();
    // No ProcessMessages: only Qt's own event processing runs.
    QElapsedTimer t;
    t.start();
    // Runs Qt's own loop in 50 ms slices, for at most 2000 ms, until r1 has its message.
    while (r1->Count == 0 && t.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(r1->Count, 1);
    EXPECT_TRUE(life.expired());
}

TEST_F(QtInput, theWheelArrivesInStepsOf120AndFallsBackToTheParent) {
    auto* box = AddBox(TRect(0, 0, 100, 100));
    std::vector<Integer> deltas;
    int parentSaw = 0;
    box->OnMouseWheel = [&](TObject*, TShiftState, Integer delta, TPoint, bool& handled) {
        deltas.push_back(delta);
        // The box handles the first two deltas; it does not handle the third, so that one passes
        // on to the form.
        handled = deltas.size() < 3;
    };
    form->OnMouseWheel = [&](TObject*, TShiftState, Integer, TPoint, bool& handled) {
        ++parentSaw;
        handled = true;
    };
    ShowForm();
    QWidget* w = WidgetOf(box);
    auto wheel = [&](int dy) {
        QWheelEvent e(QPointF(5, 5), QPointF(w->mapToGlobal(QPoint(5, 5))), QPoint(), QPoint(0, dy),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &e);
    };
    // A delta of 60 is half a step, so nothing arrives yet. The second 60 completes one step of
    // 120, and -240 arrives as two steps of -120; the form sees only the third.
    wheel(60);
    EXPECT_TRUE(deltas.empty());
    wheel(60);
    wheel(-240);
    EXPECT_EQ(deltas, (std::vector<Integer>{120, -120, -120}));
    EXPECT_EQ(parentSaw, 1);
}

TEST_F(QtInput, scrollBarRequestsArriveAsMessagesAndTheControlSetsThePosition) {
    class TScrolled : public TCustomControl {
    public:
        std::vector<std::pair<int, int>> Requests;
        explicit TScrolled(TComponent* o) : TCustomControl(o) {
            SetMessageHandler(WM_VSCROLL, [this](TMessage& m) {
                TWMScroll s(m);
                Requests.emplace_back(s.ScrollCode(), s.Pos());
                if (s.ScrollCode() == SB_LINEDOWN) SetScrollPos(SB_VERT, GetScrollPos(SB_VERT) + 1);
            });
        }

    protected:
        void CreateParams(TCreateParams& p) override {
            TCustomControl::CreateParams(p);
            p.Style |= WS_VSCROLL;
        }
    };
    auto* s = new TScrolled(form);
    s->SetParent(form);
    s->SetBounds(0, 0, 100, 100);
    ShowForm();
    s->SetScrollRange(SB_VERT, 0, 127);
    auto* bar = WidgetOf(s)->findChild<QScrollBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    // The vertical bar takes its width out of the client area.
    EXPECT_EQ(s->ClientWidth(), 100 - GetSystemMetrics(SM_CXVSCROLL));
    // Line down reaches the handler at position 0, and the handler moves the bar to 1; the page
    // request then reports that position, 1.
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(s->Requests, (std::vector<std::pair<int, int>>{{SB_LINEDOWN, 0}, {SB_PAGEDOWN, 1}}));
    // The page request was not acted on, so the bar stays where the control put it.
    EXPECT_EQ(bar->value(), 1);
    EXPECT_EQ(s->GetScrollPos(SB_VERT), 1);
}

TEST_F(QtInput, windowTimersAndTimerComponentsFireThroughTheEventLoop) {
    class TTicking : public TCustomControl {
    public:
        std::vector<WPARAM> Ticks;
        explicit TTicking(TComponent* o) : TCustomControl(o) {
            SetMessageHandler(WM_TIMER, [this](TMessage& m) {
                Ticks.push_back(m.WParam);
                // Killing the timer in its handler allows only one tick, so the later wait can
                // show that no second tick comes.
                KillTimer(m.WParam);
            });
        }
    };
    auto* t = new TTicking(form);
    t->SetParent(form);
    t->SetTimer(3, 5);
    TTimer timer(nullptr);
    timer.SetInterval(5);
    int fired = 0;
    timer.OnTimer = [&](TObject* sender) {
        ++fired;
        // Disabled in its own handler, the component fires only once.
        static_cast<TTimer*>(sender)->SetEnabled(false);
    };
    QElapsedTimer clock;
    clock.start();
    // Runs Qt's loop in 20 ms slices until both have fired, for at most 3000 ms.
    while ((t->Ticks.empty() || fired == 0) && clock.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // A further 30 ms, six intervals of 5 ms, in which a timer that kept running would fire again.
    QTest::qWait(30);
    EXPECT_EQ(t->Ticks, std::vector<WPARAM>{3});
    EXPECT_EQ(fired, 1);
}

TEST_F(QtInput, alignedControlsGetTheirWindowsWhereTheModelPutsThem) {
    auto* top1 = AddBox(TRect(0, 0, 10, 30));
    auto* top2 = AddBox(TRect(0, 5, 10, 25));
    auto* client = AddBox(TRect(0, 0, 10, 10));
    // Alignment is held while the three are set and is done once, when it is enabled again.
    form->DisableAlign();
    top1->SetAlign(alTop);
    top2->SetAlign(alTop);
    client->SetAlign(alClient);
    form->EnableAlign();
    ShowForm();
    EXPECT_EQ(WidgetOf(top1)->geometry(), QRect(0, 0, 400, 30));
    // top2 keeps its height of 20 (25 less 5) and goes below top1's 30; both stretch to the full
    // width.
    EXPECT_EQ(WidgetOf(top2)->geometry(), QRect(0, 30, 400, 20));
    // The client control takes what is left, starting at 50.
    EXPECT_EQ(WidgetOf(client)->geometry(), QRect(0, 50, 400, 250));
    form->SetBounds(50, 50, 300, 200);
    // After the form is resized, the client control follows with the new width and the remaining
    // height.
    EXPECT_EQ(WidgetOf(client)->geometry(), QRect(0, 50, 300, 150));
}

TEST_F(QtInput, theScreenCursorIsOneSlotOfQtsOverrideCursor) {
    // crHourGlass and crSQLWait map to different Qt shapes, while crDefault clears the override
    // instead of setting one.
    Screen()->SetCursor(crHourGlass);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    Screen()->SetCursor(crSQLWait);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
    Screen()->SetCursor(crDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(QtInput, theCursorOfTheControlUnderTheMouseIsShown) {
    auto* box = AddBox(TRect(0, 0, 100, 100));
    box->SetCursor(crHandPoint);
    ShowForm();
    MoveTo(box, QPoint(10, 10));
    EXPECT_EQ(WidgetOf(box)->cursor().shape(), Qt::PointingHandCursor);
    // Mouse() reports the pointer at the box's (10,10) turned into screen coordinates.
    EXPECT_EQ(Mouse()->CursorPos(), box->ClientToScreen(TPoint(10, 10)));
}

TEST_F(QtInput, hintsShowTheShortPartAsPlainText) {
    auto* box = AddBox(TRect(0, 0, 100, 100));
    // Only the part before the bar is shown, and its markup is escaped instead of rendered.
    box->SetHint("<b>Sales</b>|long help");
    box->SetShowHint(true);
    ShowForm();
    QWidget* w = WidgetOf(box);
    QHelpEvent e(QEvent::ToolTip, QPoint(5, 5), w->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(w, &e);
    const QString shown = QToolTip::text();
    EXPECT_TRUE(shown.contains(QStringLiteral("&lt;b&gt;Sales&lt;/b&gt;"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("long help")));
    QToolTip::hideText();
}

TEST_F(QtInput, theControlUnderAScreenPointIsTheDeepestVisibleOne) {
    class TMark : public TGraphicControl {
    public:
        using TGraphicControl::TGraphicControl;
    };
    auto* box = AddBox(TRect(20, 20, 120, 120));
    auto* mark = new TMark(form);
    mark->SetParent(box);
    mark->SetBounds(10, 10, 20, 20);
    ShowForm();
    EXPECT_EQ(FindControlAtPos(box->ClientToScreen(TPoint(50, 50)), false), box);
    // The box's (15,15) falls inside mark, which spans 10 to 30 on both axes.
    EXPECT_EQ(FindControlAtPos(box->ClientToScreen(TPoint(15, 15)), false), mark);
    mark->SetEnabled(false);
    // A disabled control is passed over, and its parent box is found, unless the second argument
    // is true.
    EXPECT_EQ(FindControlAtPos(box->ClientToScreen(TPoint(15, 15)), false), box);
    EXPECT_EQ(FindControlAtPos(box->ClientToScreen(TPoint(15, 15)), true), mark);
    // A point on the form with no child under it yields the form itself.
    EXPECT_EQ(FindControlAtPos(form->ClientToScreen(TPoint(5, 5)), false), form);
}

TEST_F(QtInput, aControlCanvasMeasuresTextOutsidePaint) {
    auto* box = AddBox(TRect(0, 0, 100, 100));
    ShowForm();
    TCanvas* c = box->Canvas();
    c->Font()->SetName("Arial");
    // Text can be measured on a control's canvas outside Paint; 13 is the height expected for this
    // font at 96 pixels per inch.
    EXPECT_EQ(c->TextHeight("W"), 13);
    EXPECT_GT(c->TextWidth("WW"), c->TextWidth("W"));
    EXPECT_EQ(c->GetDeviceCaps(LOGPIXELSX), 96);
}
