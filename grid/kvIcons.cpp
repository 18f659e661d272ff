/*
 * Builds the pivot states window in code and runs it. ShowForm binds it to a view and the view's
 * owning grid through free notifications, fills the combo with the view's state names and shows
 * it; picking in the combo selects a state, and the two toolbar buttons save or delete one. The
 * combo and button handlers run through Guarded, which counts the handlers in progress so that a
 * deactivation during one, such as the save prompt's own window, delays Release until the count
 * falls back to zero. The window also releases itself when the view or grid it watches is removed.
 */
#include "grid/kvIcons.h"

#include "foundation/kvResStr.h"
#include "grid/kvDialogParts.h"
#include "platform/ui/qt/Dialogs.h"

namespace kv {

// Both image lists hold the same two glyphs, delete at index 0 and save at index 1, matching the
// indices given to AddToolButton. The combo spans 0 to 204, delete sits at 205 and save at 230,
// inside a toolbar 260 wide.
TfmIcons::TfmIcons(TComponent* AOwner) : TForm(AOwner) {
    SetBorderStyle(TFormBorderStyle::bsNone);
    SetPosition(TPosition::poDesigned);
    IL = MakeGlyphList(this, {TDialogGlyph::dgDelete, TDialogGlyph::dgSave});
    ILHot = MakeGlyphList(this, {TDialogGlyph::dgDelete, TDialogGlyph::dgSave});

    ControlBar = new TPanel(this);
    ControlBar->SetParent(this);
    ControlBar->SetAlign(alTop);
    ControlBar->SetHeight(26);
    ControlBar->SetBevelOuter(TBevelCut::bvNone);
    ControlBar->SetCaption(String());
    tbPivotStates = new TToolBar(this);
    tbPivotStates->SetParent(ControlBar);
    tbPivotStates->SetBounds(2, 1, 260, 24);
    tbPivotStates->SetFlat(true);
    tbPivotStates->SetImages(IL);
    tbPivotStates->SetHotImages(ILHot);
    cbPivotStates = new TComboBox(this);
    cbPivotStates->SetParent(tbPivotStates);
    cbPivotStates->SetStyle(TComboBoxStyle::csDropDownList);
    cbPivotStates->SetWidth(204);
    cbPivotStates->OnChange = [this](TObject* s) { Guarded([&] { cbPivotStatesChange(s); }); };
    btDeletePivot = AddToolButton(this, tbPivotStates, 0, String(),
                                  [this](TObject* s) { Guarded([&] { btDeletePivotClick(s); }); });
    btDeletePivot->SetLeft(205);
    btSavePivot = AddToolButton(this, tbPivotStates, 1, String(),
                                [this](TObject* s) { Guarded([&] { btSavePivotClick(s); }); });
    btSavePivot->SetLeft(230);

    OnShow = [this](TObject* s) { FormShow(s); };
    OnDeactivate = [this](TObject* s) { FormDeactivate(s); };
    // It acts as a drop-down: Escape takes it away as a click elsewhere does.
    SetKeyPreview(true);
    // Escape with any modifier, or while the combo's list is open, is left to the default
    // handling. Otherwise the key is zeroed, consuming it, and the window closes.
    OnKeyDown = [this](TObject*, Word& key, TShiftState shift) {
        if (key != VK_ESCAPE || !shift.Empty() || cbPivotStates->DroppedDown()) return;
        key = 0;
        Close();
    };
    AfterConstruction();
}

TfmIcons::~TfmIcons() {
    Forget();
}

// Drops both references and their free notifications. A second call does nothing, since both
// pointers are then null.
void TfmIcons::Forget() {
    if (FGridInfo != nullptr) FGridInfo->RemoveFreeNotification(this);
    if (FGrid != nullptr) FGrid->RemoveFreeNotification(this);
    FGridInfo = nullptr;
    FGrid = nullptr;
}

// Every notification passes to the base class first. Only the removal of the watched view or grid
// goes further, and Forget runs before Hide and Release so that neither stored pointer is used
// after that point.
void TfmIcons::Notification(TComponent* AComponent, TOperation Operation) {
    TForm::Notification(AComponent, Operation);
    if (Operation != TOperation::opRemove || (AComponent != FGridInfo && AComponent != FGrid)) return;
    // Nothing is left to show: the window goes with its grid.
    Forget();
    Hide();
    Release();
}

// The guard's destructor decrements the count even when the handler throws. The outermost handler
// to finish performs any Release that a deactivation deferred.
void TfmIcons::Guarded(const std::function<void()>& handler) {
    ++FRunning;
    struct TDone {
        TfmIcons& Form;
        ~TDone() {
            if (--Form.FRunning == 0 && Form.FReleasePending) {
                Form.FReleasePending = false;
                Form.Release();
            }
        }
    } done{*this};
    handler();
}

// Forget comes first, so that a window reused for another view stops watching the old one. Item
// index -1 leaves nothing picked, so delete does nothing until the user picks a state.
void TfmIcons::ShowForm(TGridInfo* GridInfo) {
    Forget();
    FGridInfo = GridInfo;
    FGrid = GridInfo != nullptr ? GridInfo->OwnerControl() : nullptr;
    if (FGridInfo != nullptr) FGridInfo->FreeNotification(this);
    if (FGrid != nullptr) FGrid->FreeNotification(this);
    FillList();
    cbPivotStates->SetItemIndex(-1);
    btSavePivot->SetHint(LoadResString(_kvSavePivotStateButtonHint));
    btDeletePivot->SetHint(LoadResString(_kvDeletePivotStateButtonHint));
    cbPivotStates->SetHint(LoadResString(_kvPivotStatesComboHint));
    tbPivotStates->SetShowHint(true);
    cbPivotStates->SetShowHint(true);
    Show();
}

// With no view, no states or no names, the list stays empty.
void TfmIcons::FillList() {
    cbPivotStates->Items()->Clear();
    const TPivotStates* states = FGridInfo != nullptr ? FGridInfo->PivotStates() : nullptr;
    const TStringArray* names = states != nullptr ? states->Names() : nullptr;
    for (Integer i = 0; names != nullptr && i < names->Count(); ++i)
        cbPivotStates->Items()->Add(names->GetItem(i));
}

void TfmIcons::FormShow(TObject* Sender) {
    SetClientWidth(tbPivotStates->Width() + 16);
    SetClientHeight(tbPivotStates->Height() + 4);
}

void TfmIcons::cbPivotStatesChange(TObject* Sender) {
    if (FGridInfo == nullptr || cbPivotStates->ItemIndex() < 0) return;
    FGridInfo->SetCurrentPivotStateName(cbPivotStates->Text());
}

// Each time round the loop, InputQuery offers the name last entered. For example, "  Q1 " is
// trimmed to "Q1", and if a state "Q1" exists, the question quotes the name as stored at the index
// FindState returned.
bool AskPivotStateName(TGridInfo* const& GridInfo, String& Name) {
    Name.clear();
    for (;;) {
        if (!InputQuery(LoadResString(_kvSavePivotStateDialogCaption),
                        LoadResString(_kvSavePivotStateDialogPrompt), Name))
            return false;
        // A name of blanks only names nothing: taken as a cancel.
        Name = Trim(Name);
        if (Name.empty()) return false;
        const TPivotStates* states = GridInfo != nullptr ? GridInfo->PivotStates() : nullptr;
        const Integer existing = states != nullptr ? states->FindState(Name) : -1;
        if (existing < 0) return true;
        // Saving replaces the state of that name: asked as a save dialog asks before replacing a
        // file, No (the default) keeps the state and offers the prompt again.
        const String stored = states->Names()->GetItem(existing);
        if (MessageBox(
                Format("A pivot state named \"%s\" already exists.\nDo you want to replace it?", {stored}),
                LoadResString(_kvSavePivotStateDialogCaption),
                MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES)
            return true;
    }
}

// The field itself is passed, so a removal during the prompt, which runs Forget, is seen by
// AskPivotStateName.
void TfmIcons::SavePrompt() {
    String name;
    if (FGridInfo == nullptr || !AskPivotStateName(FGridInfo, name)) return;
    // The view may have gone while the prompt was up.
    if (FGridInfo != nullptr) FGridInfo->SaveCurrentPivotState(name);
}

// After the save the list is rebuilt and the current state's name is selected. IndexOf returns -1
// when that name is not in the list, which leaves nothing picked.
void TfmIcons::btSavePivotClick(TObject* Sender) {
    if (OnSavePivotButtonClick)
        OnSavePivotButtonClick(this);
    else
        SavePrompt();
    // The grid may have gone while its prompt was up.
    if (FGridInfo == nullptr) return;
    FillList();
    cbPivotStates->SetItemIndex(cbPivotStates->Items()->IndexOf(FGridInfo->CurrentPivotStateName()));
}

// The state is deleted by its text, and only its combo item is removed rather than the whole list
// being refilled. The selection is cleared when the view no longer has a current state name.
void TfmIcons::btDeletePivotClick(TObject* Sender) {
    const Integer index = cbPivotStates->ItemIndex();
    if (FGridInfo == nullptr || index < 0) return;
    FGridInfo->DeletePivotState(cbPivotStates->Text());
    cbPivotStates->Items()->Delete(index);
    if (FGridInfo->CurrentPivotStateName().empty()) cbPivotStates->SetItemIndex(-1);
}

// While a guarded handler runs, Release is left to Guarded to perform once that handler returns.
void TfmIcons::FormDeactivate(TObject* Sender) {
    if (FRunning > 0)
        FReleasePending = true;
    else
        Release();
}

} // namespace kv
