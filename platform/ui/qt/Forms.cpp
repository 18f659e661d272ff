/*
 * Implements top-level forms on Qt widgets. The constructor wires the form's show, hide, activate,
 * release, child-key and close messages. Border style, icons and form style are turned into create
 * params and window flags, and the form places itself when it shows. ShowModal runs its own loop
 * on processEvents until ModalResult is set or the form is freed; the form's life token tells it
 * when that has happened. TScreen keeps the forms with the most recently activated first, and
 * hiding and modal placement use that order to find the window to return to. TModalAboveTopMosts
 * lowers stay-on-top forms while any modal window runs, counting nested ones.
 */
#include "platform/ui/qt/Forms.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <vector>

#include "platform/ui/qt/Menus.h"
#include "platform/ui/qt/QtBackend.h"

namespace plat {

// ---------------------------------------------------------------- TCustomForm
TCustomForm::TCustomForm(TComponent* owner) : TCustomControl(owner) {
    // Stays set while the constructor runs and is cleared at its end.
    FFormState += TFormStateItem::fsCreating;
    SetControlStyle({csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks});
    SetVisible(false);
    SetParentColor(false);
    SetParentFont(false);
    SetColor(clBtnFace);
    SetBounds(0, 0, 320, 240);
    Screen()->AddForm(this);
    // SetMessageHandler returns the handler it replaces. That handler can only be stored after the
    // new lambda is installed, so the lambda reaches it through this shared pointer.
    auto inherited = std::make_shared<THandler>();
    *inherited = SetMessageHandler(CM_SHOWINGCHANGED, [this, inherited](TMessage& m) {
        if (Showing()) {
            // An exception from OnShow is reported and the showing goes on, so placement and
            // activation still happen.
            try {
                DoShow();
            } catch (...) {
                Application()->HandleException(std::current_exception());
            }
            PlaceOnShow();
            if (*inherited) (*inherited)(m);
            TCreateParams params;
            CreateParams(params);
            // A derived CreateParams that adds WS_EX_NOACTIVATE stops both the window activation
            // and ActivateRoot.
            const bool activate = !(params.ExStyle & WS_EX_NOACTIVATE);
            if (QWidget* w = WidgetOfHandle(WindowHandle())) {
                // A window state set while the form was hidden is only stored, and it takes effect
                // here on the next show.
                if (FWindowState != TWindowState::wsNormal) ApplyWindowState();
                if (!IsHeadlessPlatform()) w->raise();
                if (activate) w->activateWindow();
            }
            FFormState += TFormStateItem::fsVisible;
            if (activate) ActivateRoot();
        } else {
            try {
                DoHide();
            } catch (...) {
                Application()->HandleException(std::current_exception());
            }
            if (*inherited) (*inherited)(m);
            FFormState -= TFormStateItem::fsVisible;
            // The focus goes back to the form that had it before, also at the window system: where
            // no window manager hands the keyboard on, it would stay with the window just hidden
            // and reach no window at all.
            if (TWinControl::ActiveWindow() == this)
                for (int i = 0; i < Screen()->FormCount(); ++i) {
                    // Forms are listed with the most recently activated first, so the first other
                    // showing form is the one active before this one.
                    TCustomForm* f = Screen()->Forms(i);
                    if (f != this && f->Showing()) {
                        if (QWidget* w = WidgetOfHandle(f->WindowHandle())) w->activateWindow();
                        WindowActivated(f);
                        break;
                    }
                }
        }
    });
    SetMessageHandler(CM_ACTIVATE, [this](TMessage&) {
        Screen()->FormActivated(this);
        Activate();
    });
    SetMessageHandler(CM_DEACTIVATE, [this](TMessage&) { Deactivate(); });
    SetMessageHandler(CM_RELEASE, [this](TMessage&) { Free(); });
    // A key reaches the main menu's shortcuts before the focused control sees it.
    auto childKey = SetMessageHandler(CM_CHILDKEY, nullptr);
    // The wrapper runs the menu shortcut check first and then the handler it replaced.
    SetMessageHandler(CM_CHILDKEY, [this, childKey](TMessage& m) {
        if (FMenu && FMenu->IsShortCut(static_cast<Word>(m.WParam), GetKeyShiftState())) {
            // A matching shortcut consumes the key: Result becomes 1 and the earlier handler is
            // not called.
            m.Result = 1;
            return;
        }
        if (childKey) childKey(m);
    });
    SetMessageHandler(WM_CLOSE, [this](TMessage&) { Close(); });
    FFormState -= TFormStateItem::fsCreating;
}

// FDestroyed makes OnDestroy fire once, whether or not BeforeDestruction already ran. The form
// leaves the screen's list last.
TCustomForm::~TCustomForm() {
    Destroying();
    if (!FDestroyed) {
        FDestroyed = true;
        try {
            DoDestroy();
        } catch (...) {
            Application()->HandleException(std::current_exception());
        }
    }
    Screen()->RemoveForm(this);
}

// CreateForm, Show and ShowModal all call this; FCreated lets OnCreate fire only on the first
// call.
void TCustomForm::AfterConstruction() {
    if (FCreated) return;
    FCreated = true;
    DoCreate();
}

void TCustomForm::BeforeDestruction() {
    if (FDestroyed) return;
    FDestroyed = true;
    DoDestroy();
}

void TCustomForm::DoCreate() {
    if (OnCreate) OnCreate(this);
}
void TCustomForm::DoDestroy() {
    if (OnDestroy) OnDestroy(this);
}
void TCustomForm::DoShow() {
    if (OnShow) OnShow(this);
}
void TCustomForm::DoHide() {
    if (OnHide) OnHide(this);
}
void TCustomForm::DoClose(TCloseAction& action) {
    if (OnClose) OnClose(this, action);
}
void TCustomForm::Activate() {
    FFormState += TFormStateItem::fsActivated;
    if (OnActivate) OnActivate(this);
}
void TCustomForm::Deactivate() {
    if (OnDeactivate) OnDeactivate(this);
}

void TCustomForm::Paint() {
    if (OnPaint) OnPaint(this);
}

// Style and ExStyle are replaced, not added to, so what the base class set is dropped. For
// example, bsDialog with the default icons gives WS_POPUP | WS_CAPTION | WS_SYSMENU and
// WS_EX_DLGMODALFRAME.
void TCustomForm::CreateParams(TCreateParams& params) {
    TCustomControl::CreateParams(params);
    params.WndParent = nullptr;
    params.Style = WS_CLIPCHILDREN;
    params.ExStyle = 0;
    switch (FBorderStyle) {
    case TFormBorderStyle::bsNone:
        params.Style |= WS_POPUP;
        break;
    case TFormBorderStyle::bsSingle:
    case TFormBorderStyle::bsToolWindow:
        params.Style |= WS_CAPTION | WS_BORDER;
        break;
    case TFormBorderStyle::bsSizeable:
    case TFormBorderStyle::bsSizeToolWin:
        params.Style |= WS_CAPTION | WS_THICKFRAME;
        break;
    case TFormBorderStyle::bsDialog:
        params.Style |= WS_POPUP | WS_CAPTION;
        params.ExStyle |= WS_EX_DLGMODALFRAME;
        break;
    }
    if (FBorderStyle == TFormBorderStyle::bsToolWindow || FBorderStyle == TFormBorderStyle::bsSizeToolWin)
        params.ExStyle |= WS_EX_TOOLWINDOW;
    // A bsNone form never gets WS_SYSMENU, whatever its icons.
    if (FBorderStyle != TFormBorderStyle::bsNone && FBorderIcons.Contains(TBorderIcon::biSystemMenu))
        params.Style |= WS_SYSMENU;
    if (FFormStyle == TFormStyle::fsStayOnTop) params.ExStyle |= WS_EX_TOPMOST;
    if (FAlphaBlend) params.ExStyle |= WS_EX_LAYERED;
}

namespace {
// The window manager may offer to minimize any window (openbox does, whatever the window asks
// for). A form without a minimize box, or one running modally, comes back at once: minimized on
// its own, a modal window would leave the windows it blocks unusable, with nothing on the screen
// to return to.
class TMinimizeGuard : public QObject {
public:
    // Parented to the window, so the guard is deleted with it. The form's life token lets it
    // ignore events once the form is gone.
    TMinimizeGuard(QWidget* window, TCustomForm* form)
        : QObject(window), FForm(form), FLife(form->LifeToken()) {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::WindowStateChange || FLife.expired()) return false;
        auto* window = static_cast<QWidget*>(watched);
        if (!(window->windowState() & Qt::WindowMinimized)) return false;
        // For example, a non-modal bsSizeable form with biMinimize and biSystemMenu minimizes
        // normally, while a bsDialog form is always restored.
        const bool hasBox = FForm->BorderIcons().Contains(TBorderIcon::biMinimize) &&
                            FForm->BorderIcons().Contains(TBorderIcon::biSystemMenu) &&
                            (FForm->BorderStyle() == TFormBorderStyle::bsSingle ||
                             FForm->BorderStyle() == TFormBorderStyle::bsSizeable);
        if (hasBox && !FForm->FormState().Contains(TFormStateItem::fsModal)) return false;
        QPointer<QWidget> guarded(window);
        // The restore runs on a later pass of the event loop, after this event has been handled.
        // The QPointer catches a window destroyed in between.
        QTimer::singleShot(0, window, [guarded] {
            if (!guarded) return;
            guarded->setWindowState(guarded->windowState() & ~Qt::WindowMinimized);
            guarded->show();
            guarded->raise();
            guarded->activateWindow();
        });
        // The event is always passed on; the filter only schedules the restore.
        return false;
    }

private:
    TCustomForm* FForm;
    std::weak_ptr<void> FLife;
};
} // namespace

void TCustomForm::CreateWnd() {
    TCustomControl::CreateWnd();
    if (QWidget* w = WidgetOfHandle(WindowHandle())) {
        // AlphaBlendValue maps onto the 0–1 opacity range: 128 gives about 0.5, 255 gives fully
        // opaque.
        w->setWindowOpacity(FAlphaBlend ? FAlphaBlendValue / 255.0 : 1.0);
        if (FBorderStyle == TFormBorderStyle::bsSizeable || FBorderStyle == TFormBorderStyle::bsSizeToolWin) {
            // Removes any fixed size limits, so the window can be resized freely.
            w->setMinimumSize(0, 0);
            w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        }
        if (!FBorderIcons.Contains(TBorderIcon::biMaximize))
            w->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
        if (!FBorderIcons.Contains(TBorderIcon::biMinimize))
            w->setWindowFlag(Qt::WindowMinimizeButtonHint, false);
        new TMinimizeGuard(w, this);
    }
}

// Border style, border icons and form style all feed CreateParams or CreateWnd, so a change
// rebuilds the window. Alpha blending instead changes the opacity in place.
void TCustomForm::SetBorderStyle(TFormBorderStyle style) {
    if (style == FBorderStyle) return;
    FBorderStyle = style;
    RecreateWnd();
}

void TCustomForm::SetBorderIcons(TBorderIcons icons) {
    if (icons == FBorderIcons) return;
    FBorderIcons = icons;
    RecreateWnd();
}

void TCustomForm::SetFormStyle(TFormStyle style) {
    if (style == FFormStyle) return;
    FFormStyle = style;
    RecreateWnd();
}

void TCustomForm::SetAlphaBlend(bool value) {
    if (value == FAlphaBlend) return;
    FAlphaBlend = value;
    if (QWidget* w = WidgetOfHandle(WindowHandle()))
        w->setWindowOpacity(value ? FAlphaBlendValue / 255.0 : 1.0);
}

void TCustomForm::SetAlphaBlendValue(Byte value) {
    if (value == FAlphaBlendValue) return;
    FAlphaBlendValue = value;
    if (FAlphaBlend)
        if (QWidget* w = WidgetOfHandle(WindowHandle())) w->setWindowOpacity(value / 255.0);
}

void TCustomForm::SetWindowState(TWindowState state) {
    if (state == FWindowState) return;
    FWindowState = state;
    // A hidden form only records the state; the CM_SHOWINGCHANGED handler applies it when the form
    // shows.
    if (Showing()) ApplyWindowState();
}

void TCustomForm::ApplyWindowState() {
    QWidget* w = WidgetOfHandle(WindowHandle());
    if (!w) return;
    switch (FWindowState) {
    case TWindowState::wsMaximized:
        w->showMaximized();
        break;
    case TWindowState::wsMinimized:
        w->showMinimized();
        break;
    default:
        w->showNormal();
        break;
    }
}

void TCustomForm::SetBounds(Integer left, Integer top, Integer width, Integer height) {
    // Any move marks the form as placed, so later shows in the designed and default cases leave it
    // where it is. A change of size alone does not count.
    if (left != Left() || top != Top()) FHasPosition = true;
    TCustomControl::SetBounds(left, top, width, height);
}

namespace {
// The part of the screen windows may take (without the desktop's panels), and the frame a
// window gets there, as the window system shows another one already.
QRect AvailableArea(const QWidget* near) {
    // Uses the widget's screen, else the primary screen, else the whole size that Screen()
    // reports.
    const QScreen* screen = near ? near->screen() : QGuiApplication::primaryScreen();
    if (screen) return screen->availableGeometry();
    return QRect(0, 0, Screen()->Width(), Screen()->Height());
}

QMargins FrameOf(const QWidget* window) {
    const QWindow* handle = window ? window->windowHandle() : nullptr;
    // A widget without a native window yet gives empty margins.
    return handle ? handle->frameMargins() : QMargins();
}
} // namespace

void TCustomForm::PlaceNearOwner() {
    TCustomForm* owner = dynamic_cast<TCustomForm*>(Owner());
    // The owner is tried first, then the main form, then the active form. Each must be a showing
    // form other than this one, or the form is not moved.
    if (!owner || owner == this || !owner->Showing()) owner = UIApplication()->MainForm();
    if (!owner || owner == this || !owner->Showing()) owner = Screen()->ActiveForm();
    QWidget* by =
        owner && owner != this && owner->Showing() ? WidgetOfHandle(owner->WindowHandle()) : nullptr;
    if (!by) return;
    const QRect outer = by->frameGeometry();
    const QRect area = AvailableArea(by);
    // This window's frame is not known before it shows; the owner's is the best guess of it.
    const QMargins frame = FrameOf(by);
    // Width and height here include the frame.
    const int w = Width() + frame.left() + frame.right(), h = Height() + frame.top() + frame.bottom();
    // Beside the owner, right or left, where the screen has room; else at its right, as far out
    // as the screen lets it, below the owner's title bar so as not to hide its buttons.
    int x, y = outer.top();
    // For example, with an owner frame ending at x 799, a total width of 300 and an area ending at
    // 1919, 1099 fits, so x becomes 800.
    if (outer.right() + w <= area.right())
        x = outer.right() + 1;
    else if (outer.left() - w >= area.left())
        x = outer.left() - w;
    else {
        // Right-aligned on the screen. geometry().top() is the owner's client top, which lies
        // below its title bar.
        x = area.right() + 1 - w;
        y = by->geometry().top();
    }
    // The std::max keeps the upper bound at or above the lower one, so clamp stays valid when the
    // window is wider than the area; it is then pinned to the area's left edge.
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - w));
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - h));
    // Moving here also sets FHasPosition.
    SetBounds(x, y, Width(), Height());
}

void TCustomForm::PlaceOnShow() {
    const QRect area = AvailableArea(WidgetOfHandle(WindowHandle()));
    const Integer sw = Screen()->Width(), sh = Screen()->Height();
    auto centreOn = [this, &area](const TRect& around) {
        // Never with the title bar above the screen, nor left of it.
        const Integer x = around.Left + (around.Width() - Width()) / 2;
        const Integer y = around.Top + (around.Height() - Height()) / 2;
        SetBounds(std::max<Integer>(x, area.left()), std::max<Integer>(y, area.top()), Width(), Height());
    };
    // Read before the flag is set below, so this is true only when the form was moved before its
    // first show.
    const bool placed = FHasPosition;
    // From its first showing on, a form keeps its place (and where the user moves it).
    FHasPosition = true;
    switch (FPosition) {
    case TPosition::poScreenCenter:
    case TPosition::poDesktopCenter:
        centreOn(TRect(0, 0, sw, sh));
        break;
    case TPosition::poMainFormCenter:
    case TPosition::poOwnerFormCenter: {
        // If the owner is not a form, or is not showing, the form centres on the screen.
        TCustomForm* around = FPosition == TPosition::poMainFormCenter ? UIApplication()->MainForm()
                                                                       : dynamic_cast<TCustomForm*>(Owner());
        if (around && around != this && around->Showing())
            centreOn(around->BoundsRect());
        else
            centreOn(TRect(0, 0, sw, sh));
        break;
    }
    case TPosition::poDefault:
    case TPosition::poDefaultPosOnly:
        if (!placed) PlaceNearOwner();
        break;
    // Covers poDesigned and poDefaultSizeOnly.
    default:
        if (placed) break;
        if (!FFormState.Contains(TFormStateItem::fsModal)) {
            PlaceNearOwner();
            break;
        }
        // A dialog without a place of its own opens over the window it was opened from, as the
        // desktop's own dialogs do, not in a corner of the screen far from it.
        TCustomForm* around = Screen()->ActiveForm();
        if (!around || around == this || !around->Showing()) around = UIApplication()->MainForm();
        if (around && around != this && around->Showing())
            centreOn(around->BoundsRect());
        else
            centreOn(TRect(0, 0, sw, sh));
        break;
    }
}

void TCustomForm::Show() {
    // Raises OnCreate for forms not made with CreateForm.
    AfterConstruction();
    SetVisible(true);
    BringToFront();
}

bool TCustomForm::CloseQuery() {
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    return canClose;
}

void TCustomForm::Close() {
    // A modal form only records mrCancel. The modal loop then calls CloseModal, which asks
    // OnCloseQuery and OnClose.
    if (FFormState.Contains(TFormStateItem::fsModal)) {
        FModalResult = mrCancel;
        return;
    }
    if (!CloseQuery()) return;
    // caHide unless OnClose changes it.
    TCloseAction action = TCloseAction::caHide;
    DoClose(action);
    if (action == TCloseAction::caNone) return;
    // Closing the main form ends the application, whatever action other than caNone was chosen.
    if (UIApplication()->MainForm() == this)
        Application()->Terminate();
    else if (action == TCloseAction::caHide)
        Hide();
    else if (action == TCloseAction::caMinimize)
        SetWindowState(TWindowState::wsMinimized);
    else
        Release();
}

void TCustomForm::Release() {
    // Posting defers freeing until the handlers running now return; the CM_RELEASE handler then
    // calls Free.
    PostMessage(this, CM_RELEASE);
}

// The free notification lets Notification clear FMenu when the menu is destroyed.
void TCustomForm::SetMenu(TMainMenu* menu) {
    if (menu == FMenu) return;
    if (FMenu) {
        FMenu->SetWindow(nullptr);
        FMenu->RemoveFreeNotification(this);
    }
    FMenu = menu;
    if (!menu) return;
    menu->FreeNotification(this);
    menu->SetWindow(this);
}

TMenuBar* TCustomForm::MenuBarControl() const {
    TMenuBar* bar = FMenu ? FMenu->Bar() : nullptr;
    // The bar only counts while it is parented directly on this form and visible.
    return bar && bar->Parent() == this && bar->Visible() ? bar : nullptr;
}

void TCustomForm::AdjustClientRect(TRect& rect) const {
    TCustomControl::AdjustClientRect(rect);
    // std::min keeps Top from passing Bottom. For example, a rect 20 high with a 30-high bar ends
    // with Top equal to Bottom.
    if (TMenuBar* bar = MenuBarControl())
        rect.Top = std::min(rect.Bottom, rect.Top + bar->HeightFor(rect.Width()));
}

void TCustomForm::AlignControls(TControl* control, TRect& rect) {
    TCustomControl::AlignControls(control, rect);
    if (TMenuBar* bar = MenuBarControl()) {
        TRect all = ClientRect();
        // Uses the base class's AdjustClientRect, so the bar's own height is not taken off the
        // rect the bar is placed in.
        TCustomControl::AdjustClientRect(all);
        // In a narrow window the bar wraps its items into more lines, as the desktop's bars do.
        bar->SetBounds(all.Left, all.Top, all.Width(), bar->HeightFor(all.Width()));
    }
}

void TCustomForm::Notification(TComponent* component, TOperation operation) {
    TCustomControl::Notification(component, operation);
    if (operation == TOperation::opRemove && component == FMenu) FMenu = nullptr;
}

// A refused query or caNone resets the result to mrNone, so the modal loop continues. caFree posts
// a release; the loop ends once the form is freed and its life token expires.
void TCustomForm::CloseModal() {
    try {
        TCloseAction action = TCloseAction::caNone;
        if (CloseQuery()) {
            action = TCloseAction::caHide;
            DoClose(action);
        }
        if (action == TCloseAction::caNone)
            FModalResult = mrNone;
        else if (action == TCloseAction::caFree)
            Release();
    } catch (...) {
        FModalResult = mrNone;
        Application()->HandleException(std::current_exception());
    }
}

TModalResult TCustomForm::ShowModal() {
    // Throws for a form that is visible, disabled, already modal or an MDI child.
    if (Visible() || !Enabled() || FFormState.Contains(TFormStateItem::fsModal) ||
        FFormStyle == TFormStyle::fsMDIChild)
        throw EInvalidOperation("Cannot make a visible window modal");
    AfterConstruction();
    CancelMouseMode();
    FFormState += TFormStateItem::fsModal;
    TWinControl* previous = TWinControl::ActiveWindow();
    // Lets the end of the loop check whether the previously active window was freed while the form
    // ran.
    auto previousLife = previous ? previous->LifeToken() : std::weak_ptr<void>();
    const TCursor savedCursor = ScreenCursor();
    SetScreenCursor(crDefault);
    // The form may be freed inside the loop (Release, caFree). Once the token expires, no member
    // is touched again.
    auto life = LifeToken();
    TModalResult result = mrNone;
    try {
        HandleNeeded();
        // Lowers the stay-on-top forms for the length of this block and restores them when it
        // exits, on exceptions too.
        TModalAboveTopMosts above(WidgetOfHandle(WindowHandle()));
        if (QWidget* w = WidgetOfHandle(WindowHandle())) w->setWindowModality(Qt::ApplicationModal);
        Show();
        try {
            FModalResult = mrNone;
            while (FModalResult == mrNone && !life.expired()) {
                // Waits for the next events; work the form posts to itself runs in here too.
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
                if (life.expired()) break;
                // Termination sets mrCancel and ends the loop without calling CloseModal, so
                // OnCloseQuery is not asked.
                if (Application()->Terminated())
                    FModalResult = mrCancel;
                else if (FModalResult != mrNone)
                    CloseModal();
            }
            // A form freed during the loop reports mrCancel.
            result = life.expired() ? mrCancel : FModalResult;
        } catch (...) {
            if (!life.expired()) Hide();
            throw;
        }
        if (!life.expired()) Hide();
    } catch (...) {
        // The saved cursor is restored on the exception path as well as the normal one.
        SetScreenCursor(savedCursor);
        if (!life.expired()) FFormState -= TFormStateItem::fsModal;
        throw;
    }
    SetScreenCursor(savedCursor);
    if (!life.expired()) {
        FFormState -= TFormStateItem::fsModal;
        if (QWidget* w = WidgetOfHandle(WindowHandle())) w->setWindowModality(Qt::NonModal);
    }
    // Activation returns to the window that was active before, if it still exists and is showing.
    if (previous && !previousLife.expired() && previous->Showing()) WindowActivated(previous);
    return result;
}

// ---------------------------------------------------------------- TScreen
TScreen* Screen() {
    // Created on first use and never freed.
    static TScreen* screen = new TScreen(nullptr);
    return screen;
}

Integer TScreen::Width() const {
    // The sizes come from GetSystemMetrics, not from the form's QScreen.
    return GetSystemMetrics(SM_CXSCREEN);
}
Integer TScreen::Height() const {
    return GetSystemMetrics(SM_CYSCREEN);
}

TCustomForm* TScreen::Forms(int index) const {
    // Throws EListError for an index outside 0..FormCount()-1.
    if (index < 0 || index >= FormCount()) throw EListError("List index out of bounds (%d)", {index});
    return FForms[static_cast<size_t>(index)];
}

TCustomForm* TScreen::ActiveForm() const {
    return dynamic_cast<TCustomForm*>(TWinControl::ActiveWindow());
}

void TScreen::AddForm(TCustomForm* form) {
    FForms.push_back(form);
}

void TScreen::RemoveForm(TCustomForm* form) {
    FForms.erase(std::remove(FForms.begin(), FForms.end(), form), FForms.end());
}

void TScreen::FormActivated(TCustomForm* form) {
    // A form not in the list is ignored. Otherwise it moves to the front, which keeps the most
    // recently activated first.
    auto it = std::find(FForms.begin(), FForms.end(), form);
    if (it == FForms.end()) return;
    FForms.erase(it);
    FForms.insert(FForms.begin(), form);
}

// ---------------------------------------------------------------- TUIApplication
TUIApplication* UIApplication() {
    static TUIApplication* app = new TUIApplication(nullptr);
    return app;
}

void TUIApplication::Initialize() {
    // Static because QApplication keeps referring to argc and argv for as long as it exists.
    static int argc = 1;
    static char name[] = "application";
    static char* argv[] = {name, nullptr};
    Initialize(argc, argv);
}

void TUIApplication::Initialize(int& argc, char** argv) {
    // An existing QApplication is reused; the backend is installed either way.
    if (!qApp) new QApplication(argc, argv);
    InstallQtBackend();
}

void TUIApplication::Run() {
    if (FMainForm) {
        // Registers here as well, in case the main form was set without CreateForm.
        FMainForm->FreeNotification(this);
        if (FShowMainForm) FMainForm->Show();
    }
    Application()->Run();
}

namespace {
// The stay-on-top windows made ordinary while modal windows run, and how many run.
int ModalsOverTopMosts = 0;
// Holds QPointers, so windows destroyed while lowered are skipped on restore.
std::vector<QPointer<QWidget>>& NormalizedTopMosts() {
    static auto* windows = new std::vector<QPointer<QWidget>>;
    return *windows;
}

// Live, on the window itself: the widget goes on asking for the hint and gets it back.
void SetStaysOnTop(QWidget* window, bool onTop) {
    QWindow* handle = window->windowHandle();
    if (!handle) return;
    Qt::WindowFlags flags = handle->flags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    // setFlags is called only when the hint actually changes.
    if (flags != handle->flags()) handle->setFlags(flags);
}
} // namespace

TModalAboveTopMosts::TModalAboveTopMosts(QWidget* modal) {
    // Without a window manager windows have no layers to leave.
    if (ModalsOverTopMosts++ > 0 || IsHeadlessPlatform()) return;
    for (int i = 0; i < Screen()->FormCount(); ++i) {
        TCustomForm* f = Screen()->Forms(i);
        QWidget* w = f->FormStyle() == TFormStyle::fsStayOnTop && f->Showing()
                         ? WidgetOfHandle(f->WindowHandle())
                         : nullptr;
        // Skips the modal window itself and widgets that have no native window.
        if (!w || w == modal || !w->windowHandle()) continue;
        SetStaysOnTop(w, false);
        // Still in front of the ordinary windows, only no longer above what shows next.
        w->raise();
        NormalizedTopMosts().emplace_back(w);
    }
}

TModalAboveTopMosts::~TModalAboveTopMosts() {
    // The windows are restored only when the last nested modal window ends.
    if (--ModalsOverTopMosts > 0) return;
    for (const QPointer<QWidget>& w : NormalizedTopMosts())
        if (w) SetStaysOnTop(w, true);
    NormalizedTopMosts().clear();
}

TModalFocusReturn::TModalFocusReturn() : FPrevious(UserWindow()) {}

TModalFocusReturn::~TModalFocusReturn() {
    // Does nothing if the previous window is gone or hidden, on a headless platform, or when that
    // window is already active.
    if (!FPrevious || !FPrevious->isVisible() || IsHeadlessPlatform() ||
        QApplication::activeWindow() == FPrevious)
        return;
    // A window that another modal window still blocks waits for that one to end.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->window() != FPrevious->window())
        return;
    FPrevious->activateWindow();
}

void TUIApplication::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    // Clears the main form when it is freed, so MainForm never points at a destroyed form.
    if (operation == TOperation::opRemove && component == FMainForm) FMainForm = nullptr;
}

TCustomForm* GetParentForm(const TControl* control) {
    return dynamic_cast<TCustomForm*>(GetParentRootWindow(control));
}

} // namespace plat
