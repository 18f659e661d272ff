#pragma once
// Persistent objects and components: ownership, names, component state, loading and free
// notification. Collections and form streaming build on these.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/runtime/SysUtils.h"

namespace plat {

class TFiler;
class TComponent;

// Assign copies from another persistent object; AssignTo is the fallback the source offers.
// Neither knowing the other raises EConvertError "Cannot assign a %s to a %s".
class TPersistent : public TObject {
public:
    virtual void Assign(const TPersistent* source);
    // The object that owns this one in a form (a collection's owner, a sub-object's component).
    virtual TPersistent* GetOwner() const { return nullptr; }
    // The path used in messages and in form files ("Form1.Quarlex1.DimensionMap").
    virtual String GetNamePath() const;

protected:
    virtual void AssignTo(TPersistent* dest) const;
    // Raises EConvertError "Cannot assign a <source class> to a <this class>" (source may be null).
    [[noreturn]] void AssignError(const TPersistent* source) const;
    // Extra properties written with the object in a form (DefineProperty, DefineBinaryProperty).
    virtual void DefineProperties(TFiler& filer) {}
    friend class TFiler;
    friend class TReader;
    friend class TWriter;
};

enum class TComponentStateItem {
    csLoading,
    csReading,
    csWriting,
    csDestroying,
    csDesigning,
    csAncestor,
    csUpdating,
    csFixups,
    csFreeNotification,
    csInline,
    csDesignInstance
};
using TComponentState = Set<TComponentStateItem>;

enum class TOperation { opInsert, opRemove };

// A letter or '_' followed by letters, digits and '_' (ASCII): the rule for component names.
bool IsValidIdent(std::string_view ident);

// Destruction runs as on the platform: csDestroying on this component and its owned components,
// then every component that asked for free notification hears Notification(this, opRemove), then
// the owned components are freed from the last to the first, then the owner removes this one
// (and tells its other components). Freeing a component from inside a Notification is allowed.
//
// In C++ a destructor of TComponent runs after those of its descendants, when the component is
// no longer of its own class. So that referrers may still look at what is going (a cube asks
// whether a freed component is a dataset), the notifications are sent by BeforeDestruction while
// the component is whole: the owner calls it before it frees a component, and a class whose
// referrers look at its type calls it first in its own destructor. Otherwise the destructor sends
// them, and a handler must only compare the pointer it gets.

class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* owner);
    // Frees the owned components, then tells every component that asked for free notification.
    ~TComponent() override;

    TComponent* Owner() const { return FOwner; }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int index) const;
    int ComponentIndex() const;
    // Moves this component to another position among its owner's components (clamped).
    void SetComponentIndex(int index);
    TComponent* FindComponent(const String& name) const;

    const String& Name() const { return FName; }
    // A valid identifier, unique among the owner's components (EComponentError otherwise).
    virtual void SetName(const String& name);
    Int64 Tag() const { return FTag; }
    void SetTag(Int64 tag) { FTag = tag; }

    const TComponentState& ComponentState() const { return FComponentState; }

    // Owned components are freed with their owner; InsertComponent / RemoveComponent move ownership.
    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);

    // After this call, Notification(this, opRemove) reaches `component` when this one is freed.
    void FreeNotification(TComponent* component);
    void RemoveFreeNotification(TComponent* component);

    // Moves on whenever a component joins an owner or a free-notification link is made: the
    // only ways a component comes to hear of another one. An owner that announces many of its
    // components at once can tell from it that nothing else changed in between.
    static std::uint64_t LinkEpoch();

    TPersistent* GetOwner() const override;
    String GetNamePath() const override;

    // Sets csDestroying on this component and its owned components.
    void Destroying();
    // Destroying, then the free notifications and the owner's removal notification, sent now
    // while the component is whole; the destructor then only detaches it. Idempotent.
    void BeforeDestruction();
    // csUpdating on and off (while a designer or a batch changes the component).
    void Updating();
    void Updated();

    // Expires when the component is freed: code that calls out to handlers that may free the
    // component checks it before touching the component again.
    std::weak_ptr<void> LifeToken() const;

    // Form structure. The children written inside this component's "object ... end" block: for
    // the root, the base lists its owned components that have no parent component; controls list
    // their child controls. A component read inside another one's block is owned by the root and
    // given that one as parent component.
    virtual void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root);
    virtual bool HasParent() const { return false; }
    virtual TComponent* GetParentComponent() const { return nullptr; }
    virtual void SetParentComponent(TComponent* parent) {}

protected:
    // Called on every component of a form once all of it has been read.
    virtual void Loaded();
    virtual void Notification(TComponent* component, TOperation operation);
    virtual void SetDesigning(bool value, bool setChildren = true);
    void SetComponentStateFlag(TComponentStateItem flag, bool on);
    // Refuses a name that another component of this owner already has (EComponentError).
    virtual void ValidateRename(TComponent* component, const String& curName, const String& newName) const;
    friend class TReader;
    friend class TWriter;

private:
    void RemoveFreeNotifications();
    void DestroyComponents();

    TComponent* FOwner = nullptr;
    std::vector<TComponent*> FComponents;   // owned
    std::vector<TComponent*> FFreeNotifies; // told when this one is freed
    String FName;
    Int64 FTag = 0;
    TComponentState FComponentState;
    mutable std::shared_ptr<void> FLife; // created on first LifeToken()
    bool FOwnerNotified = false;         // BeforeDestruction told the owner already
};

} // namespace plat
