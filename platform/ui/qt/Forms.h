#pragma once
// Forms (top-level windows with the platform's modal loop), the screen and the forms side of the
// application: creating forms, the main form and running the event loop.

#include <functional>
#include <vector>

#include "platform/ui/Controls.h"

namespace plat {

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum class TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = Set<TBorderIcon, 8>;
enum class TPosition {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter
};
enum class TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };
enum class TCloseAction { caNone, caHide, caFree, caMinimize };
enum class TFormStateItem { fsCreating, fsVisible, fsShowing, fsModal, fsCreatedMDIChild, fsActivated };
using TFormState = Set<TFormStateItem, 8>;

using TModalResult = Integer;
constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
                       mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10, mrClose = 11;

class TMainMenu;
class TMenuBar;
class TFormDesigner;

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

class TCustomForm : public TCustomControl {
public:
    // A form starts hidden; its constructor (and a derived class's) builds its controls.
    explicit TCustomForm(TComponent* owner);
    ~TCustomForm() override;
    // Raises OnCreate once, after construction (CreateForm and the first Show call it).
    void AfterConstruction();
    void BeforeDestruction() override;

    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle style);
    TBorderIcons BorderIcons() const { return FBorderIcons; }
    void SetBorderIcons(TBorderIcons icons);
    // Where the form goes when it shows. A form at its designed place that was never given one
    // (its Left and Top never moved) and is not modal goes beside the form that owns it, as do
    // poDefault and poDefaultPosOnly forms; centred forms keep their title bar on the screen.
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition position) { FPosition = position; }
    // Left and Top are where the window's frame is, title bar included.
    void SetBounds(Integer left, Integer top, Integer width, Integer height) override;
    TFormStyle FormStyle() const { return FFormStyle; }
    void SetFormStyle(TFormStyle style);
    bool AlphaBlend() const { return FAlphaBlend; }
    void SetAlphaBlend(bool value);
    Byte AlphaBlendValue() const { return FAlphaBlendValue; }
    void SetAlphaBlendValue(Byte value);
    bool KeyPreview() const { return FKeyPreview; }
    void SetKeyPreview(bool value) { FKeyPreview = value; }
    TWindowState WindowState() const { return FWindowState; }
    void SetWindowState(TWindowState state);
    const TFormState& FormState() const { return FFormState; }

    // The control the form focuses when it is active; kept by the form itself.
    TWinControl* ActiveControl() const { return RootActiveControl(); }
    void SetActiveControl(TWinControl* control) { SetRootActiveControl(control); }
    void FocusControl(TWinControl* control) override { TWinControl::FocusControl(control); }
    bool Active() const { return RootActive(); }

    // The window's main menu: its bar across the top of the form, and its items' shortcuts
    // work wherever the focus is in the form.
    TMainMenu* Menu() const { return FMenu; }
    void SetMenu(TMainMenu* menu);

    // The form designer editing this form at design time (not owned); nullptr at run time.
    TFormDesigner* Designer() const { return FDesigner; }
    void SetDesigner(TFormDesigner* designer) { FDesigner = designer; }

    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult value) { FModalResult = value; }
    // Shows the form and processes events until ModalResult is set; the form hides at the end.
    virtual TModalResult ShowModal();
    void Show();
    void Hide() { SetVisible(false); }
    // Asks OnCloseQuery and OnClose; hides (or frees) the form, or ends the application when it
    // is the main form. A modal form gets ModalResult mrCancel.
    void Close();
    bool CloseQuery();
    // Frees the form once the handlers running now have returned.
    void Release();

    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TNotifyEvent OnPaint;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;

protected:
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;
    bool IsTopLevelWindow() const override { return true; }
    bool KeyPreviewEnabled() const override { return FKeyPreview; }
    void Paint() override;
    virtual void DoCreate();
    virtual void DoDestroy();
    virtual void DoShow();
    virtual void DoHide();
    virtual void DoClose(TCloseAction& action);
    virtual void Activate();
    virtual void Deactivate();
    void Notification(TComponent* component, TOperation operation) override;
    // The main menu's bar stands above the whole client area, whatever was created first.
    void AdjustClientRect(TRect& rect) const override;
    void AlignControls(TControl* control, TRect& rect) override;

private:
    TMenuBar* MenuBarControl() const;
    void CloseModal();
    void PlaceOnShow();
    void PlaceNearOwner();
    void ApplyWindowState();
    TFormBorderStyle FBorderStyle = TFormBorderStyle::bsSizeable;
    TBorderIcons FBorderIcons{TBorderIcon::biSystemMenu, TBorderIcon::biMinimize, TBorderIcon::biMaximize};
    TPosition FPosition = TPosition::poDesigned;
    TFormStyle FFormStyle = TFormStyle::fsNormal;
    bool FAlphaBlend = false;
    Byte FAlphaBlendValue = 255;
    bool FKeyPreview = false;
    TWindowState FWindowState = TWindowState::wsNormal;
    TFormState FFormState;
    TModalResult FModalResult = mrNone;
    TMainMenu* FMenu = nullptr;
    TFormDesigner* FDesigner = nullptr;
    bool FCreated = false;
    bool FDestroyed = false;
    bool FHasPosition = false;
};

class TForm : public TCustomForm {
public:
    using TCustomForm::TCustomForm;
};

// The screen: its size, the forms, the active form and control, and the one screen cursor.
class TScreen : public TComponent {
public:
    using TComponent::TComponent;
    Integer Width() const;
    Integer Height() const;
    Integer PixelsPerInch() const { return ScreenPixelsPerInch(); }
    // Set it to crHourGlass while working and back to crDefault; it overrides every control's cursor.
    TCursor Cursor() const { return ScreenCursor(); }
    void SetCursor(TCursor cursor) { SetScreenCursor(cursor); }
    int FormCount() const { return static_cast<int>(FForms.size()); }
    // From the most recently activated.
    TCustomForm* Forms(int index) const;
    TCustomForm* ActiveForm() const;
    TWinControl* ActiveControl() const { return TWinControl::FocusedControl(); }

private:
    friend class TCustomForm;
    void AddForm(TCustomForm* form);
    void RemoveForm(TCustomForm* form);
    void FormActivated(TCustomForm* form);
    std::vector<TCustomForm*> FForms;
};
TScreen* Screen();

// The forms side of the application; it owns the forms made with CreateForm (and is the owner to
// give forms that live as long as the application).
class TUIApplication : public TComponent {
public:
    using TComponent::TComponent;
    // Makes sure a QApplication exists and installs the Qt backend.
    void Initialize();
    void Initialize(int& argc, char** argv);
    // Creates a form owned by the application; the first one becomes the main form.
    template <class TFormClass> TFormClass* CreateForm(TFormClass*& reference) {
        auto* form = new TFormClass(this);
        reference = form;
        if (!FMainForm) {
            FMainForm = form;
            form->FreeNotification(this);
        }
        form->AfterConstruction();
        return form;
    }
    TCustomForm* MainForm() const { return FMainForm; }
    bool ShowMainForm() const { return FShowMainForm; }
    void SetShowMainForm(bool value) { FShowMainForm = value; }
    // Shows the main form and processes events until Terminate (closing the main form terminates).
    void Run();
    void Terminate() { Application()->Terminate(); }
    void ProcessMessages() { Application()->ProcessMessages(); }
    const String& Title() const { return Application()->Title(); }
    void SetTitle(const String& title) { Application()->SetTitle(title); }

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    TCustomForm* FMainForm = nullptr;
    bool FShowMainForm = true;
};
TUIApplication* UIApplication();

// The form that holds a control (its top-level parent), or nullptr.
TCustomForm* GetParentForm(const TControl* control);

} // namespace plat
