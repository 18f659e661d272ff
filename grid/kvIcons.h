#pragma once
// The pivot states window: a small borderless window below the grid's pivot states button with
// the view's named layouts to pick from, a button that saves the current layout under a new name
// and one that deletes the picked layout. It acts like a drop-down menu: it is not modal and goes
// away as soon as another window is activated, or with its grid.

#include <functional>

#include "engine/kvQuarlex.h"
#include "platform/ui/qt/ComCtrls.h"
#include "platform/ui/qt/ExtCtrls.h"
#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/ImgList.h"
#include "platform/ui/qt/StdCtrls.h"

namespace kv {

// Asks for the name to save the view's current layout under; a name a state already has is taken
// only when the user agrees to replace that state, otherwise the prompt comes back with it. False
// when the user cancels or gives a name of blanks only; Name comes back trimmed. GridInfo is read
// anew after each prompt, so a caller that forgets a view freed meanwhile may pass its field.
bool AskPivotStateName(TGridInfo* const& GridInfo, String& Name);

class TfmIcons : public TForm {
public:
    explicit TfmIcons(TComponent* AOwner);
    ~TfmIcons() override;

    TPanel* ControlBar = nullptr;
    TToolBar* tbPivotStates = nullptr;
    TComboBox* cbPivotStates = nullptr;
    TToolButton* btDeletePivot = nullptr;
    TToolButton* btSavePivot = nullptr;
    TImageList* IL = nullptr;
    TImageList* ILHot = nullptr;

    // The grid's save prompt; without one the window asks for a name itself and saves the
    // current layout under it.
    TNotifyEvent OnSavePivotButtonClick;

    // Fills the list from the view's pivot states and shows the window without waiting.
    void ShowForm(TGridInfo* GridInfo);
    void FormShow(TObject* Sender);
    void cbPivotStatesChange(TObject* Sender);
    void btSavePivotClick(TObject* Sender);
    void btDeletePivotClick(TObject* Sender);
    void FormDeactivate(TObject* Sender);

    TGridInfo* GridInfo() const { return FGridInfo; }

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    // Runs a handler; a deactivation during it (the save prompt's own window) frees the window
    // only once the handler has returned.
    void Guarded(const std::function<void()>& handler);
    void FillList();
    void SavePrompt();
    void Forget();

    TGridInfo* FGridInfo = nullptr;
    TWinControl* FGrid = nullptr;
    Integer FRunning = 0;
    bool FReleasePending = false;
};

} // namespace kv
