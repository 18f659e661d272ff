#pragma once
// Collections of collection items: the declarative lists that forms store with a component
// (a cube's dimension map, a grid's summary settings). The collection owns its items and creates
// them through its item class; every change ends in Update, which descendants override to react.

#include <exception>
#include <vector>

#include "platform/runtime/ClassRegistry.h"
#include "platform/runtime/Components.h"

namespace plat {

class TCollection;

enum class TCollectionNotification { cnAdded, cnExtracting, cnDeleting };

// One item. Constructing it with a collection inserts it there (with the next ID of that
// collection); destroying it takes it out. The base constructor inserts the item before the
// descendant's constructor runs, as on the platform, so a descendant constructor may read Index
// and Collection; if it raises, the item is taken out again and the collection is as before.
class TCollectionItem : public TPersistent {
public:
    explicit TCollectionItem(TCollection* collection);
    ~TCollectionItem() override;

    TCollection* Collection() const { return FCollection; }
    // Moves the item to the end of another collection (taking a new ID there), or out of any
    // collection with nullptr (the caller then owns it). EListError "Invalid property value"
    // when the item is not of the other collection's item class.
    virtual void SetCollection(TCollection* value);
    // The ID is unique within the collection for its lifetime, so references survive moves.
    int ID() const { return FID; }
    // The position in the collection, -1 when in none.
    int Index() const;
    // Moves the item to another position (EListError when out of range); Changed(true).
    virtual void SetIndex(int value);
    // The text the designer shows; the class name unless a descendant says otherwise.
    String DisplayName() const { return GetDisplayName(); }
    virtual void SetDisplayName(const String& value);

    TPersistent* GetOwner() const override;
    // "Collection path[index]", e.g. "Quarlex1.DimensionMap[2]".
    String GetNamePath() const override;

protected:
    virtual String GetDisplayName() const;
    // Tells the collection that this item (allItems false) or the whole list changed, unless the
    // collection is inside BeginUpdate.
    void Changed(bool allItems);

private:
    friend class TCollection;
    TCollection* FCollection = nullptr;
    int FID = 0;
};

using TCollectionItemClass = TClassRef<TCollectionItem, TCollection*>;

class TCollection : public TPersistent {
public:
    explicit TCollection(TCollectionItemClass itemClass);
    TCollection(const TCollection&) = delete;
    TCollection& operator=(const TCollection&) = delete;
    // Frees every item, from the last to the first.
    ~TCollection() override;

    // A new item of ItemClass at the end. Update(nullptr) comes once the item is fully built.
    TCollectionItem* Add();
    // A new item at index (0..Count).
    TCollectionItem* Insert(int index);
    // Frees the item at index (Deleting is announced first). EListError when out of range.
    void Delete(int index);
    // Frees every item, announced as one change.
    void Clear();
    int Count() const { return static_cast<int>(FItems.size()); }
    // EListError "List index out of bounds (%d)" when out of range.
    TCollectionItem* Items(int index) const;
    // Assigns value to the item at index.
    void SetItem(int index, const TPersistent* value);
    TCollectionItem* FindItemID(int id) const;
    const TCollectionItemClass& ItemClass() const { return FItemClass; }
    int NextID() const { return FNextID; }

    // Changes inside a bracket are announced once, by Update(nullptr) at the outermost EndUpdate.
    virtual void BeginUpdate();
    virtual void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }

    // From another collection: clears and copies every item through the item's Assign, as one
    // change. Anything else goes to the base (which raises).
    void Assign(const TPersistent* source) override;
    // "Owner path.Property" when the owner and its property that holds this collection are known.
    String GetNamePath() const override;
    // The name of the owner's property that holds this collection (found through the published
    // properties of the owner's class unless set).
    String PropName() const;
    void SetPropName(const String& name) { FPropName = name; }

protected:
    // Called with the changed item, or nullptr when the list or several items changed.
    virtual void Update(TCollectionItem* item) {}
    // Every addition, removal and deletion passes through Notify; the base calls Added and Deleting.
    virtual void Notify(TCollectionItem* item, TCollectionNotification action);
    virtual void Added(TCollectionItem* item) {}
    virtual void Deleting(TCollectionItem* item) {}
    // Update(nullptr) unless inside BeginUpdate.
    void Changed();

private:
    friend class TCollectionItem;
    void InsertItem(TCollectionItem* item);
    void RemoveItem(TCollectionItem* item);
    void MoveItem(int curIndex, int newIndex);

    TCollectionItemClass FItemClass;
    std::vector<TCollectionItem*> FItems; // owned
    int FUpdateCount = 0;
    int FNextID = 0;
    String FPropName;
};

// A collection that reports an owner (the component or persistent object holding it), so the
// designer and form streaming see where it lives.
class TOwnedCollection : public TCollection {
public:
    TOwnedCollection(TPersistent* owner, TCollectionItemClass itemClass)
        : TCollection(std::move(itemClass)), FOwner(owner) {}
    TPersistent* GetOwner() const override { return FOwner; }

private:
    TPersistent* FOwner;
};

// Keeps a collection inside BeginUpdate/EndUpdate for a scope, exceptions included.
class TCollectionUpdate {
public:
    explicit TCollectionUpdate(TCollection& collection)
        : FCollection(collection), FUncaught(std::uncaught_exceptions()) {
        FCollection.BeginUpdate();
    }
    // The closing Update may raise; while another exception unwinds, that one wins.
    ~TCollectionUpdate() noexcept(false) {
        if (std::uncaught_exceptions() == FUncaught) {
            FCollection.EndUpdate();
            return;
        }
        try {
            FCollection.EndUpdate();
        } catch (...) {
        }
    }
    TCollectionUpdate(const TCollectionUpdate&) = delete;
    TCollectionUpdate& operator=(const TCollectionUpdate&) = delete;

private:
    TCollection& FCollection;
    int FUncaught;
};

} // namespace plat
