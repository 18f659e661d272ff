#include "platform/runtime/Components.h"

#include <algorithm>
#include <atomic>
#include <iterator>

namespace plat {

namespace {

// Component names are identifiers, so ASCII case folding is the whole comparison.
bool SameIdent(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

bool IsIdentStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsIdentChar(char c) {
    return IsIdentStart(c) || (c >= '0' && c <= '9');
}

// From the back: components leave mostly in the reverse order they came (an owner clearing what
// it made), and each is in the list once.
void EraseOne(std::vector<TComponent*>& list, const TComponent* item) {
    auto it = std::find(list.rbegin(), list.rend(), item);
    if (it != list.rend()) list.erase(std::next(it).base());
}

std::atomic<std::uint64_t> LinkEpochCounter{0};

} // namespace

bool IsValidIdent(std::string_view ident) {
    if (ident.empty() || !IsIdentStart(ident[0])) return false;
    return std::all_of(ident.begin() + 1, ident.end(), IsIdentChar);
}

// ---------------------------------------------------------------- TPersistent

void TPersistent::Assign(const TPersistent* source) {
    if (source != nullptr)
        source->AssignTo(this);
    else
        AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent* dest) const {
    dest->AssignError(this);
}

void TPersistent::AssignError(const TPersistent* source) const {
    String sourceName = source != nullptr ? source->ClassName() : String("nil");
    throw EConvertError("Cannot assign a " + sourceName + " to a " + ClassName());
}

String TPersistent::GetNamePath() const {
    String result = ClassName();
    if (TPersistent* owner = GetOwner()) {
        String ownerPath = owner->GetNamePath();
        if (!ownerPath.empty()) result = ownerPath + "." + result;
    }
    return result;
}

// ---------------------------------------------------------------- TComponent

TComponent::TComponent(TComponent* owner) {
    if (owner != nullptr) owner->InsertComponent(this);
}

TComponent::~TComponent() {
    Destroying();
    RemoveFreeNotifications();
    DestroyComponents();
    if (FOwner == nullptr) return;
    if (FOwnerNotified) {
        EraseOne(FOwner->FComponents, this);
        FOwner = nullptr;
    } else {
        FOwner->RemoveComponent(this);
    }
}

void TComponent::BeforeDestruction() {
    Destroying();
    RemoveFreeNotifications();
    if (FOwner != nullptr && !FOwnerNotified) {
        FOwnerNotified = true;
        FOwner->Notification(this, TOperation::opRemove);
    }
}

TComponent* TComponent::Components(int index) const {
    if (index < 0 || index >= ComponentCount())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return FComponents[static_cast<std::size_t>(index)];
}

int TComponent::ComponentIndex() const {
    if (FOwner == nullptr) return -1;
    const auto& siblings = FOwner->FComponents;
    auto it = std::find(siblings.begin(), siblings.end(), this);
    return it == siblings.end() ? -1 : static_cast<int>(it - siblings.begin());
}

void TComponent::SetComponentIndex(int index) {
    if (FOwner == nullptr) return;
    auto& siblings = FOwner->FComponents;
    int current = ComponentIndex();
    if (current < 0) return;
    int last = static_cast<int>(siblings.size()) - 1;
    index = std::clamp(index, 0, last);
    if (index == current) return;
    siblings.erase(siblings.begin() + current);
    siblings.insert(siblings.begin() + index, this);
}

TComponent* TComponent::FindComponent(const String& name) const {
    if (name.empty()) return nullptr;
    for (TComponent* c : FComponents)
        if (SameIdent(c->FName, name)) return c;
    return nullptr;
}

void TComponent::SetName(const String& name) {
    if (FName == name) return;
    if (!name.empty() && !IsValidIdent(name))
        throw EComponentError("'" + name + "' is not a valid component name");
    if (FOwner != nullptr)
        FOwner->ValidateRename(this, FName, name);
    else
        ValidateRename(nullptr, FName, name);
    FName = name;
}

void TComponent::ValidateRename(TComponent* component, const String& curName, const String& newName) const {
    if (component != nullptr && !SameIdent(curName, newName) && component->FOwner == this &&
        FindComponent(newName) != nullptr)
        throw EComponentError("A component named " + newName + " already exists");
}

std::uint64_t TComponent::LinkEpoch() {
    return LinkEpochCounter.load(std::memory_order_relaxed);
}

void TComponent::InsertComponent(TComponent* component) {
    if (component == nullptr || component == this) return;
    if (component->FOwner == this) return;
    LinkEpochCounter.fetch_add(1, std::memory_order_relaxed);
    if (!component->FName.empty() && FindComponent(component->FName) != nullptr)
        throw EComponentError("A component named " + component->FName + " already exists");
    if (component->FOwner != nullptr) component->FOwner->RemoveComponent(component);
    FComponents.push_back(component);
    component->FOwner = this;
    if (FComponentState.Contains(TComponentStateItem::csDesigning)) component->SetDesigning(true);
    Notification(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
    if (component == nullptr || component->FOwner != this) return;
    std::weak_ptr<void> life = component->LifeToken();
    Notification(component, TOperation::opRemove);
    // A handler may have freed the component (its destructor detached it then) or given it to
    // another owner; either way there is nothing left to do here.
    if (life.expired() || component->FOwner != this) return;
    EraseOne(FComponents, component);
    component->FOwner = nullptr;
}

void TComponent::FreeNotification(TComponent* component) {
    if (component == nullptr || component == this) return;
    LinkEpochCounter.fetch_add(1, std::memory_order_relaxed);
    // Siblings learn of each other's removal through their common owner, so they need no entry.
    if (FOwner == nullptr || component->FOwner != FOwner) {
        if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component) == FFreeNotifies.end()) {
            FFreeNotifies.push_back(component);
            // Two-way, so whichever of the two goes first removes itself from the other.
            component->FreeNotification(this);
        }
    }
    FComponentState.Include(TComponentStateItem::csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
    auto it = std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component);
    if (it == FFreeNotifies.end()) return;
    FFreeNotifies.erase(it);
    component->RemoveFreeNotification(this);
}

std::weak_ptr<void> TComponent::LifeToken() const {
    if (!FLife) FLife = std::make_shared<char>(0);
    return FLife;
}

TPersistent* TComponent::GetOwner() const {
    return FOwner;
}

String TComponent::GetNamePath() const {
    return FName;
}

void TComponent::Destroying() {
    if (FComponentState.Contains(TComponentStateItem::csDestroying)) return;
    FComponentState.Include(TComponentStateItem::csDestroying);
    for (TComponent* c : FComponents)
        c->Destroying();
}

void TComponent::GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) {
    if (root != this) return;
    // A copy: the callback may create or free components.
    std::vector<TComponent*> owned = FComponents;
    for (TComponent* c : owned)
        if (!c->HasParent() || c->GetParentComponent() == nullptr) proc(c);
}

void TComponent::Updating() {
    FComponentState.Include(TComponentStateItem::csUpdating);
}

void TComponent::Updated() {
    FComponentState.Exclude(TComponentStateItem::csUpdating);
}

void TComponent::Loaded() {
    FComponentState.Exclude(TComponentStateItem::csLoading);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
    if (operation == TOperation::opRemove && component != nullptr) RemoveFreeNotification(component);
    // A handler may free components of ours, so the index is re-clamped after every call.
    int i = ComponentCount() - 1;
    while (i >= 0) {
        FComponents[static_cast<std::size_t>(i)]->Notification(component, operation);
        --i;
        if (i >= ComponentCount()) i = ComponentCount() - 1;
    }
}

void TComponent::SetDesigning(bool value, bool setChildren) {
    SetComponentStateFlag(TComponentStateItem::csDesigning, value);
    if (setChildren)
        for (TComponent* c : FComponents)
            c->SetDesigning(value, true);
}

void TComponent::SetComponentStateFlag(TComponentStateItem flag, bool on) {
    if (on)
        FComponentState.Include(flag);
    else
        FComponentState.Exclude(flag);
}

void TComponent::RemoveFreeNotifications() {
    // Each entry is unlinked in both directions before the other side hears of it, so a
    // Notification override that forgets the inherited call, or frees components, cannot loop.
    while (!FFreeNotifies.empty()) {
        TComponent* other = FFreeNotifies.back();
        FFreeNotifies.pop_back();
        EraseOne(other->FFreeNotifies, this);
        other->Notification(this, TOperation::opRemove);
    }
}

void TComponent::DestroyComponents() {
    while (!FComponents.empty()) {
        TComponent* instance = FComponents.back();
        // Only components that others refer to need the owner's notification round; the rest
        // are just detached, as nobody can hold them.
        if (instance->FComponentState.Contains(TComponentStateItem::csFreeNotification)) {
            std::weak_ptr<void> life = instance->LifeToken();
            RemoveComponent(instance);
            // A handler freed it, or gave it to another owner, while it was being removed.
            if (life.expired() || instance->FOwner != nullptr) continue;
        } else {
            FComponents.pop_back();
            instance->FOwner = nullptr;
        }
        std::weak_ptr<void> life = instance->LifeToken();
        instance->BeforeDestruction();
        if (!life.expired()) delete instance;
    }
}

} // namespace plat
