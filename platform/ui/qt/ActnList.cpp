// Actions, action lists and the links of their clients.

#include "platform/ui/qt/ActnList.h"

#include <algorithm>

#include "platform/ui/qt/QtStdHooks.h"

namespace plat {

namespace {
// Each action list adds itself here on construction and removes itself on destruction; the vector
// is never freed, so it stays usable regardless of static destruction order.
std::vector<TActionList*>& LiveLists() {
    static auto* lists = new std::vector<TActionList*>;
    return *lists;
}
} // namespace

// ---------------------------------------------------------------- TBasicAction
TBasicAction::TBasicAction(TComponent* owner) : TComponent(owner) {}

TBasicAction::~TBasicAction() {
    // Clients forget the action; a copy, since a client may react by unbinding.
    std::vector<TActionClientLink*> links = FLinks;
    FLinks.clear();
    for (TActionClientLink* link : links)
        link->FAction = nullptr;
}

bool TBasicAction::Execute() {
    if (!OnExecute) return false;
    OnExecute(this);
    return true;
}

bool TBasicAction::Update() {
    if (!OnUpdate) return false;
    OnUpdate(this);
    return true;
}

// Walks a copy because refreshing a client may unbind links; a link that has left FLinks meanwhile
// is skipped instead of refreshed.
void TBasicAction::Changed() {
    std::vector<TActionClientLink*> links = FLinks;
    for (TActionClientLink* link : links)
        if (std::find(FLinks.begin(), FLinks.end(), link) != FLinks.end()) link->Refresh();
}

// Duplicates are ignored, so a link registered twice is still refreshed only once per change.
void TBasicAction::RegisterLink(TActionClientLink* link) {
    if (std::find(FLinks.begin(), FLinks.end(), link) == FLinks.end()) FLinks.push_back(link);
}

void TBasicAction::UnregisterLink(TActionClientLink* link) {
    FLinks.erase(std::remove(FLinks.begin(), FLinks.end(), link), FLinks.end());
}

// ---------------------------------------------------------------- TContainedAction
TContainedAction::~TContainedAction() {
    SetActionList(nullptr);
}

// Keeps both sides in step: the action leaves the old list's FActions and is appended to the new
// one's, so Index reflects the order of joining. Passing nullptr only detaches, which the
// destructor relies on.
void TContainedAction::SetActionList(TActionList* list) {
    if (list == FActionList) return;
    if (FActionList) {
        auto& actions = FActionList->FActions;
        actions.erase(std::remove(actions.begin(), actions.end(), this), actions.end());
    }
    FActionList = list;
    if (list) list->FActions.push_back(this);
}

Integer TContainedAction::Index() const {
    if (!FActionList) return -1;
    const auto& actions = FActionList->FActions;
    return static_cast<Integer>(std::find(actions.begin(), actions.end(), this) - actions.begin());
}

// While the list is not asNormal nothing runs and false is returned. The list's OnExecute sees the
// action first; if it sets handled, the action's own OnExecute is skipped. Update follows the same
// order.
bool TContainedAction::Execute() {
    if (FActionList) {
        if (FActionList->State() != TActionListState::asNormal) return false;
        bool handled = false;
        if (FActionList->OnExecute) FActionList->OnExecute(this, handled);
        if (handled) return true;
    }
    return TBasicAction::Execute();
}

bool TContainedAction::Update() {
    if (FActionList) {
        if (FActionList->State() != TActionListState::asNormal) return false;
        bool handled = false;
        if (FActionList->OnUpdate) FActionList->OnUpdate(this, handled);
        if (handled) return true;
    }
    return TBasicAction::Update();
}

// ---------------------------------------------------------------- TCustomAction
void TCustomAction::SetCaption(const String& value) {
    if (value == FCaption) return;
    FCaption = value;
    Changed();
}

// Checking an action with a positive group index unchecks every other action of the same list
// sharing that index, radio style; each unchecked action calls Changed itself, and the recursion
// ends there because unchecking never walks the group.
void TCustomAction::SetChecked(bool value) {
    if (value == FChecked) return;
    FChecked = value;
    if (value && FGroupIndex > 0 && ActionList())
        for (Integer i = 0; i < ActionList()->ActionCount(); ++i)
            if (auto* other = dynamic_cast<TCustomAction*>(ActionList()->Actions(i));
                other && other != this && other->FGroupIndex == FGroupIndex)
                other->SetChecked(false);
    Changed();
}

void TCustomAction::SetEnabled(bool value) {
    if (value == FEnabled) return;
    FEnabled = value;
    Changed();
}

void TCustomAction::SetVisible(bool value) {
    if (value == FVisible) return;
    FVisible = value;
    Changed();
}

void TCustomAction::SetImageIndex(Integer value) {
    if (value == FImageIndex) return;
    FImageIndex = value;
    Changed();
}

void TCustomAction::SetHint(const String& value) {
    if (value == FHint) return;
    FHint = value;
    Changed();
}

// An action that is already checked when it joins a group is checked again so the rest of that
// group is cleared; FChecked is reset first because SetChecked returns early on an unchanged
// value.
void TCustomAction::SetGroupIndex(Integer value) {
    if (value == FGroupIndex) return;
    FGroupIndex = value;
    if (FChecked && value > 0) {
        FChecked = false;
        SetChecked(true);
    }
}

void TCustomAction::SetShortCut(Word value) {
    if (value == FShortCut) return;
    FShortCut = value;
    Changed();
}

// Update runs first so OnUpdate handlers can disable the action before it executes. AutoCheck
// toggles the checked state, except that a checked action in a group stays checked, so executing
// the selected item of a group does not leave the group empty.
bool TCustomAction::Execute() {
    Update();
    if (!FEnabled) return false;
    if (FAutoCheck && !(FChecked && FGroupIndex > 0)) SetChecked(!FChecked);
    return TContainedAction::Execute();
}

// ---------------------------------------------------------------- TActionList
TActionList::TActionList(TComponent* owner) : TComponent(owner) {
    LiveLists().push_back(this);
    StartActionUpdates();
}

// The actions outlive their list: each one's FActionList is cleared, so a later SetActionList or
// destructor call on the action does not touch the freed list.
TActionList::~TActionList() {
    auto& lists = LiveLists();
    lists.erase(std::remove(lists.begin(), lists.end(), this), lists.end());
    for (TContainedAction* a : FActions)
        a->FActionList = nullptr;
    FActions.clear();
}

const std::vector<TActionList*>& TActionList::Lists() {
    return LiveLists();
}

TContainedAction* TActionList::Actions(Integer index) const {
    if (index < 0 || index >= ActionCount()) throw EListError("List index out of bounds (%d)", {index});
    return FActions[static_cast<size_t>(index)];
}

// Registering for free notification lets Notification clear FImages when the image list is
// destroyed, so the pointer never dangles.
void TActionList::SetImages(TCustomImageList* images) {
    if (images == FImages) return;
    if (FImages) FImages->RemoveFreeNotification(this);
    FImages = images;
    if (images) images->FreeNotification(this);
}

void TActionList::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == TOperation::opRemove && component == FImages) FImages = nullptr;
}

void TActionList::UpdateAll() {
    // A handler may free actions; walk a copy and skip those that went.
    std::vector<TContainedAction*> actions = FActions;
    for (TContainedAction* a : actions)
        if (std::find(FActions.begin(), FActions.end(), a) != FActions.end()) a->Update();
}

// Calls UpdateAll on every live list over a copy; a list destroyed by an earlier handler is no
// longer in LiveLists and is skipped.
void UpdateActions() {
    std::vector<TActionList*> lists = LiveLists();
    for (TActionList* l : lists)
        if (std::find(LiveLists().begin(), LiveLists().end(), l) != LiveLists().end()) l->UpdateAll();
}

// ---------------------------------------------------------------- TActionClientLink
TActionClientLink::~TActionClientLink() {
    if (FAction) FAction->UnregisterLink(this);
}

// Moves the link from the old action's link set to the new one's and refreshes the client from the
// new action at once; setting nullptr leaves the client's displayed state as it was.
void TActionClientLink::SetAction(TBasicAction* action) {
    if (action == FAction) return;
    if (FAction) FAction->UnregisterLink(this);
    FAction = action;
    if (action) {
        action->RegisterLink(this);
        Refresh();
    }
}

// Only TCustomAction carries display state, so a plain TBasicAction leaves the client untouched;
// each setter callback the client did not supply is skipped.
void TActionClientLink::Refresh() {
    auto* a = dynamic_cast<TCustomAction*>(FAction);
    if (!a) return;
    if (SetCaption) SetCaption(a->Caption());
    if (SetChecked) SetChecked(a->Checked());
    if (SetEnabled) SetEnabled(a->Enabled());
    if (SetVisible) SetVisible(a->Visible());
    if (SetImageIndex) SetImageIndex(a->ImageIndex());
    if (SetHint) SetHint(a->Hint());
}

// The client is set as the action component while the action runs, so handlers can tell who
// invoked it; afterwards it is cleared only if the life token shows the action still exists, on
// the exception path as well before rethrowing.
bool TActionClientLink::Execute() {
    if (!FAction) return false;
    // The action may free the client (and this link with it), or itself: after it runs only
    // locals are touched.
    TBasicAction* action = FAction;
    std::weak_ptr<void> actionLife = action->LifeToken();
    action->SetActionComponent(FClient);
    bool result = false;
    try {
        result = action->Execute();
    } catch (...) {
        if (!actionLife.expired()) action->SetActionComponent(nullptr);
        throw;
    }
    if (!actionLife.expired()) action->SetActionComponent(nullptr);
    return result;
}

void TActionClientLink::Update() {
    if (FAction) FAction->Update();
}

} // namespace plat
