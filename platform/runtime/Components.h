#pragma once
// Persistent objects and components: ownership, names, component state, loading and free
// notification. Collections and form streaming build on these.

#include <functional>
#include <memory>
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

class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* owner);
    // Frees the owned components, then tells every component that asked for free notification.
    ~TComponent() override;

    TComponent* Owner() const { return FOwner; }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int index) const;
    int ComponentIndex() const;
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

    TPersistent* GetOwner() const override;
    String GetNamePath() const override;

    // Sets csDestroying on this component and its owned components.
    void Destroying();

protected:
    // Called on every component of a form once all of it has been read.
    virtual void Loaded();
    virtual void Notification(TComponent* component, TOperation operation);
    virtual void SetDesigning(bool value, bool setChildren = true);
    void SetComponentStateFlag(TComponentStateItem flag, bool on);
    friend class TReader;

private:
    TComponent* FOwner = nullptr;
    std::vector<TComponent*> FComponents;      // owned
    std::vector<TComponent*> FFreeNotifies;    // told when this one is freed
    String FName;
    Int64 FTag = 0;
    TComponentState FComponentState;
};

} // namespace plat
