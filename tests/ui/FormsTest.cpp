// Forms: the modal loop, work posted inside it, activation, closing and placement.

#include "UiTestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "platform/ui/qt/QtCanvas.h"

using namespace plat;
using namespace uitest;

namespace {

// A form whose only control ends it with a modal result, like an OK button.
class TOkDialog : public TForm {
public:
    TPaintBox* OkButton;
    explicit TOkDialog(TComponent* owner) : TForm(owner) {
        SetBounds(0, 0, 200, 100);
        OkButton = new TPaintBox(this);
        OkButton->SetParent(this);
        OkButton->SetBounds(10, 10, 80, 25);
        OkButton->OnClick = [this](TObject*) { SetModalResult(mrOk); };
    }
};

// Runs its work inside its own modal loop, started by a message it posts to itself on activation,
// and processing window messages while it works (as the build progress dialog does).
class TWorkDialog : public TForm {
public:
    int Steps = 0;
    bool Cancelled = false;
    std::vector<String> Log;
    TPaintBox* CancelButton;
    explicit TWorkDialog(TComponent* owner) : TForm(owner) {
        CancelButton = new TPaintBox(this);
        CancelButton->SetParent(this);
        CancelButton->SetBounds(10, 10, 80, 25);
        CancelButton->OnClick = [this](TObject*) { Cancelled = true; };
        OnActivate = [this](TObject*) {
            Log.push_back("activate");
            PostMessage(this, WM_USER);
        };
        SetMessageHandler(WM_USER, [this](TMessage&) {
            Log.push_back(Format("work starts, visible %d", {Showing() ? 1 : 0}));
            // A click on Cancel arrives while the work pumps messages.
            QTimer::singleShot(0, [this] { ClickAt(CancelButton, QPoint(5, 5)); });
            while (!Cancelled && Steps < 1000) {
                ++Steps;
                Application()->ProcessMessages();
            }
            SetModalResult(mrCancel);
        });
    }
};

} // namespace

using Forms = FormFixture;

TEST_F(Forms, aModalFormEndsWithTheModalResultItsButtonSets) {
    auto* dialog = new TOkDialog(nullptr);
    auto life = dialog->LifeToken();
    QTimer::singleShot(0, [dialog] { ClickAt(dialog->OkButton, QPoint(5, 5)); });
    EXPECT_EQ(dialog->ShowModal(), mrOk);
    EXPECT_FALSE(dialog->Visible());
    EXPECT_FALSE(dialog->FormState().Contains(TFormStateItem::fsModal));
    // Shown modally again, it starts with no result.
    QTimer::singleShot(0, [dialog] { dialog->Close(); });
    EXPECT_EQ(dialog->ShowModal(), mrCancel);
    delete dialog;
}

TEST_F(Forms, aModalDialogRunsItsPostedWorkInsideItsLoopAndSeesCancel) {
    auto* dialog = new TWorkDialog(nullptr);
    EXPECT_EQ(dialog->ShowModal(), mrCancel);
    EXPECT_TRUE(dialog->Cancelled);
    EXPECT_LT(dialog->Steps, 1000);
    EXPECT_EQ(dialog->Log, (std::vector<String>{"activate", "work starts, visible 1"}));
    EXPECT_FALSE(dialog->Visible());
    delete dialog;
}

TEST_F(Forms, showingAVisibleFormModallyIsRefused) {
    ShowForm();
    EXPECT_THROW(form->ShowModal(), EInvalidOperation);
}

TEST_F(Forms, closeAsksCloseQueryAndOnCloseDecidesWhatHappens) {
    ShowForm();
    bool allow = false;
    TCloseAction action = TCloseAction::caHide;
    form->OnCloseQuery = [&](TObject*, bool& canClose) { canClose = allow; };
    form->OnClose = [&](TObject*, TCloseAction& a) { a = action; };
    form->Close();
    EXPECT_TRUE(form->Visible());
    allow = true;
    action = TCloseAction::caNone;
    form->Close();
    EXPECT_TRUE(form->Visible());
    action = TCloseAction::caHide;
    form->Close();
    EXPECT_FALSE(form->Visible());
}

TEST_F(Forms, aReleasedFormIsFreedByTheLoopAfterItsHandlers) {
    auto* other = new TForm(nullptr);
    auto life = other->LifeToken();
    bool destroyed = false;
    other->OnDestroy = [&](TObject*) { destroyed = true; };
    other->Show();
    other->Release();
    EXPECT_FALSE(life.expired());
    Application()->ProcessMessages();
    EXPECT_TRUE(life.expired());
    EXPECT_TRUE(destroyed);
}

TEST_F(Forms, eventsOfShowingAndActivationComeInOrder) {
    std::vector<String> log;
    form->OnCreate = [&](TObject*) { log.push_back("create"); };
    form->OnShow = [&](TObject*) { log.push_back("show"); };
    form->OnActivate = [&](TObject*) { log.push_back("activate"); };
    form->OnDeactivate = [&](TObject*) { log.push_back("deactivate"); };
    form->OnHide = [&](TObject*) { log.push_back("hide"); };
    ShowForm();
    auto* second = new TForm(nullptr);
    second->Show();
    EXPECT_EQ(Screen()->ActiveForm(), second);
    second->Hide();
    EXPECT_EQ(Screen()->ActiveForm(), form);
    form->Hide();
    EXPECT_EQ(log, (std::vector<String>{"create", "show", "activate", "deactivate", "activate", "hide"}));
    delete second;
}

TEST_F(Forms, positionAndBorderShapeTheWindow) {
    form->SetPosition(TPosition::poScreenCenter);
    form->SetBounds(0, 0, 200, 100);
    ShowForm();
    EXPECT_EQ(form->Left(), (Screen()->Width() - 200) / 2);
    EXPECT_EQ(form->Top(), (Screen()->Height() - 100) / 2);
    // The position is the frame's, as the window system shows it.
    EXPECT_EQ(WidgetOf(form)->frameGeometry().topLeft(), QPoint(form->Left(), form->Top()));
    form->SetBorderStyle(TFormBorderStyle::bsNone);
    EXPECT_TRUE(WidgetOf(form)->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(WidgetOf(form)->isVisible());
    form->SetFormStyle(TFormStyle::fsStayOnTop);
    EXPECT_TRUE(WidgetOf(form)->windowFlags() & Qt::WindowStaysOnTopHint);
    form->SetAlphaBlend(true);
    form->SetAlphaBlendValue(128);
    EXPECT_NEAR(WidgetOf(form)->windowOpacity(), 128 / 255.0, 0.01);
    form->SetCaption("Pivot <b>x</b>");
    EXPECT_EQ(WidgetOf(form)->windowTitle(), QStringLiteral("Pivot <b>x</b>"));
}

// A window that shows without a place of its own goes beside the form that owns it, with its
// title bar on the screen; one that was given a place keeps it.
TEST_F(Forms, aToolWindowWithoutAPlaceShowsBesideItsOwnerOnTheScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct TCase {
        const char* Name;
        TRect Owner;
        bool Positioned; // the window was given (30, 40) before it showed
    };
    const TCase cases[] = {
        {"room on the right", TRect(10, 10, 310, 210), false},
        {"room on the left only", Bounds(area.width() - 320, 10, 300, 200), false},
        {"no room beside", Bounds(5, 30, area.width() - 40, 300), false},
        {"given a place", TRect(10, 10, 310, 210), true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        form->SetBoundsRect(c.Owner);
        ShowForm();
        auto* tool = new TForm(form);
        tool->SetBorderStyle(TFormBorderStyle::bsSizeToolWin);
        tool->SetBounds(0, 0, 150, 120);
        if (c.Positioned) tool->SetBounds(30, 40, 150, 120);
        tool->Show();
        QApplication::processEvents();
        const QRect owner = WidgetOf(form)->frameGeometry(), placed = WidgetOf(tool)->frameGeometry();
        EXPECT_TRUE(area.contains(placed)) << placed.x() << "," << placed.y();
        EXPECT_EQ(placed.topLeft(), QPoint(tool->Left(), tool->Top()));
        if (c.Positioned) {
            EXPECT_EQ(placed.topLeft(), QPoint(30, 40));
        } else if (owner.right() + placed.width() <= area.right()) {
            EXPECT_EQ(placed.topLeft(), QPoint(owner.right() + 1, owner.top()));
        } else if (owner.left() - placed.width() >= area.left()) {
            EXPECT_EQ(placed.topLeft(), QPoint(owner.left() - placed.width(), owner.top()));
        } else {
            // Over the owner's right end, below its title bar.
            EXPECT_EQ(placed.right(), area.right());
            EXPECT_EQ(placed.top(), WidgetOf(form)->geometry().top());
        }
        // Shown again, it stays where it was, wherever its owner went meanwhile.
        const QPoint first = placed.topLeft();
        tool->Hide();
        QApplication::processEvents();
        form->SetBounds(form->Left() + 7, form->Top() + 9, form->Width(), form->Height());
        tool->Show();
        QApplication::processEvents();
        EXPECT_EQ(WidgetOf(tool)->frameGeometry().topLeft(), first);
        delete tool;
        form->Hide();
    }
}

TEST_F(Forms, aCentredFormTallerThanTheScreenKeepsItsTitleBarOnIt) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    form->SetPosition(TPosition::poScreenCenter);
    form->SetBounds(0, 0, 200, area.height() + 300);
    ShowForm();
    EXPECT_EQ(WidgetOf(form)->frameGeometry().top(), area.top());
}

TEST_F(Forms, keyPreviewLetsTheFormSeeKeysFirst) {
    auto* box = AddBox(TRect(0, 0, 50, 50));
    box->SetTabStop(true);
    std::vector<String> log;
    form->SetKeyPreview(true);
    form->OnKeyDown = [&](TObject*, Word& key, TShiftState) {
        log.push_back("form " + IntToStr(key));
        if (key == VK_F5) key = 0;
    };
    box->OnKeyDown = [&](TObject*, Word& key, TShiftState) { log.push_back("box " + IntToStr(key)); };
    ShowForm();
    QTest::keyClick(WidgetOf(box), Qt::Key_F4);
    QTest::keyClick(WidgetOf(box), Qt::Key_F5);
    EXPECT_EQ(log, (std::vector<String>{"form 115", "box 115", "form 116"}));
}

TEST(Application, createFormMakesTheFirstFormTheMainForm) {
    TForm* first = nullptr;
    TForm* second = nullptr;
    UIApplication()->CreateForm(first);
    UIApplication()->CreateForm(second);
    EXPECT_EQ(UIApplication()->MainForm(), first);
    EXPECT_EQ(first->Owner(), UIApplication());
    delete first;
    EXPECT_EQ(UIApplication()->MainForm(), nullptr);
    delete second;
}

TEST_F(Forms, aFormAskingNotToBeActivatedLeavesTheFocusWhereItIs) {
    class THoverWindow : public TForm {
    public:
        using TForm::TForm;

    protected:
        void CreateParams(TCreateParams& p) override {
            TForm::CreateParams(p);
            p.ExStyle |= WS_EX_NOACTIVATE;
        }
    };
    auto* box = AddBox(TRect(0, 0, 50, 50));
    box->SetTabStop(true);
    ShowForm();
    ASSERT_TRUE(box->Focused());
    auto* hover = new THoverWindow(nullptr);
    hover->SetBorderStyle(TFormBorderStyle::bsNone);
    hover->Show();
    EXPECT_TRUE(hover->Showing());
    EXPECT_TRUE(box->Focused());
    EXPECT_EQ(Screen()->ActiveForm(), form);
    delete hover;
}

namespace {

// A window with both scroll bars that paints its client area red.
class TBarsControl : public TCustomControl {
public:
    using TCustomControl::TCustomControl;

protected:
    void CreateParams(TCreateParams& params) override {
        TCustomControl::CreateParams(params);
        params.Style |= WS_HSCROLL | WS_VSCROLL;
    }
    void Paint() override {
        Canvas()->Brush()->SetColor(clRed);
        Canvas()->FillRect(ClientRect());
    }
};

} // namespace

// The square between the two bars belongs to no bar and to no client area: the window itself must
// paint it, or it shows whatever was there before (the arrow of a bar that spanned it).
TEST_F(Forms, theSquareBetweenTwoScrollBarsIsPaintedInTheButtonFace) {
    auto* control = new TBarsControl(form);
    control->SetParent(form);
    control->SetBounds(10, 10, 200, 150);
    ShowForm();
    const int extent = GetSystemMetrics(SM_CXVSCROLL);
    auto cornerPixel = [&] {
        QWidget* w = WidgetOf(control);
        QImage image(w->size(), QImage::Format_RGB32);
        image.fill(Qt::magenta);
        w->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return QColor(image.pixel(w->width() - extent / 2, w->height() - extent / 2));
    };
    const QColor face = ToQColor(clBtnFace);
    control->ShowScrollBar(SB_BOTH, true);
    QApplication::processEvents();
    EXPECT_EQ(cornerPixel(), face);
    // The vertical bar goes away and the horizontal one spans the square; then it comes back.
    control->ShowScrollBar(SB_VERT, false);
    QApplication::processEvents();
    EXPECT_NE(cornerPixel(), face);
    control->ShowScrollBar(SB_VERT, true);
    QApplication::processEvents();
    EXPECT_EQ(cornerPixel(), face);
}
