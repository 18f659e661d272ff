/*
 * Tests TCollection and TCollectionItem through a collection subclass that records each Update and
 * Notify call it receives. The collection builds items from an item class. Each item carries an
 * index that moves and an ID that does not, and reports its changes to the collection, which
 * batches them between BeginUpdate and EndUpdate. Further tests cover Assign, a raising item
 * constructor, moving items between collections and name paths through an owner.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/runtime/Collections.h"

using namespace plat;

namespace {

class TField : public TCollectionItem {
public:
    explicit TField(TCollection* collection) : TCollectionItem(collection) {}
    String FieldName;
    void Assign(const TPersistent* source) override {
        if (auto* f = dynamic_cast<const TField*>(source)) {
            FieldName = f->FieldName;
            return;
        }
        TCollectionItem::Assign(source);
    }

protected:
    // While FieldName is empty, this falls back to the base display name, which the insert test
    // shows is the class name.
    String GetDisplayName() const override {
        return FieldName.empty() ? TCollectionItem::GetDisplayName() : FieldName;
    }
};

// Refuses to be built once the collection already holds three items, as a bounded list does.
class TLimitedItem : public TCollectionItem {
public:
    // The base constructor has already counted the new item when this check runs, so the fourth
    // Add sees 4 and throws.
    explicit TLimitedItem(TCollection* collection) : TCollectionItem(collection) {
        if (collection->Count() > 3) throw Exception("Too many items");
    }
};

class TSpyCollection : public TCollection {
public:
    template <typename T> static TSpyCollection* Make() {
        return new TSpyCollection(TCollectionItemClass::Of<T>());
    }
    explicit TSpyCollection(TCollectionItemClass cls) : TCollection(std::move(cls)) {}
    std::vector<TCollectionItem*> Updates;
    std::vector<std::pair<TCollectionNotification, TCollectionItem*>> Notes;
    TField* Field(int i) const { return static_cast<TField*>(Items(i)); }

protected:
    // A nullptr item means the whole collection changed; a pointer names the one item that
    // changed.
    void Update(TCollectionItem* item) override { Updates.push_back(item); }
    void Notify(TCollectionItem* item, TCollectionNotification action) override {
        Notes.emplace_back(action, item);
        TCollection::Notify(item, action);
    }
};

std::vector<String> Names(const TSpyCollection& c) {
    std::vector<String> names;
    for (int i = 0; i < c.Count(); ++i)
        names.push_back(c.Field(i)->FieldName);
    return names;
}

} // namespace

TEST(Collection, addDeleteAndIdsSurviveMoves) {
    std::unique_ptr<TSpyCollection> c(TSpyCollection::Make<TField>());
    for (const char* n : {"a", "b", "c", "d"})
        static_cast<TField*>(c->Add())->FieldName = n;
    EXPECT_EQ(c->Count(), 4);
    // IDs start at 0 in creation order, so the third item has ID 2.
    EXPECT_EQ(c->Items(2)->ID(), 2);
    // Moving index 0 to 2 shifts the items between it back by one. IDs stay with their items, so
    // ID 0 is later found at index 3, and an index equal to Count is refused.
    c->Items(0)->SetIndex(2);
    EXPECT_EQ(Names(*c), (std::vector<String>{"b", "c", "a", "d"}));
    c->Items(3)->SetIndex(0);
    EXPECT_EQ(Names(*c), (std::vector<String>{"d", "b", "c", "a"}));
    EXPECT_THROW(c->Items(0)->SetIndex(4), EListError);
    EXPECT_EQ(c->FindItemID(0), c->Items(3));
    c->Delete(3);
    EXPECT_EQ(c->FindItemID(0), nullptr);
    EXPECT_EQ(static_cast<TField*>(c->Add())->ID(), 4); // IDs are never reused
    auto* inserted = static_cast<TField*>(c->Insert(1));
    EXPECT_EQ(inserted->Index(), 1);
    EXPECT_EQ(inserted->DisplayName(), "TField");
    inserted->FieldName = "x";
    EXPECT_EQ(inserted->DisplayName(), "x");
    EXPECT_THROW(c->Items(-1), EListError);
    EXPECT_THROW(c->Delete(c->Count()), EListError);
}

TEST(Collection, updateComesOnceAtTheOutermostEndUpdate) {
    std::unique_ptr<TSpyCollection> c(TSpyCollection::Make<TField>());
    c->Add();
    // Each Add outside an update block reports one whole-collection Update.
    EXPECT_EQ(c->Updates, (std::vector<TCollectionItem*>{nullptr}));
    c->Updates.clear();
    c->BeginUpdate();
    c->BeginUpdate();
    c->Add();
    c->Items(0)->SetIndex(1);
    c->Delete(0);
    // Only the outermost EndUpdate reports, and the whole batch of add, move and delete collapses
    // into a single Update(nullptr).
    c->EndUpdate();
    EXPECT_TRUE(c->Updates.empty());
    c->EndUpdate();
    EXPECT_EQ(c->Updates, (std::vector<TCollectionItem*>{nullptr}));
    c->Updates.clear();
    c->Add();
    c->Updates.clear();
    c->Items(0)->SetDisplayName("ignored");
    EXPECT_EQ(c->Updates, (std::vector<TCollectionItem*>{c->Items(0)}));
}

TEST(Collection, assignCopiesEveryItemAsOneChange) {
    std::unique_ptr<TSpyCollection> a(TSpyCollection::Make<TField>()), b(TSpyCollection::Make<TField>());
    for (const char* n : {"x", "y"})
        static_cast<TField*>(a->Add())->FieldName = n;
    for (const char* n : {"old1", "old2", "old3"})
        static_cast<TField*>(b->Add())->FieldName = n;
    b->Updates.clear();
    // Assign replaces the three items with copies of the two source items inside one update block,
    // so one Update is reported. A source that is not a collection raises EConvertError.
    b->Assign(a.get());
    EXPECT_EQ(Names(*b), (std::vector<String>{"x", "y"}));
    EXPECT_EQ(b->Updates.size(), 1u);
    TField stray(nullptr);
    EXPECT_THROW(b->Assign(&stray), EConvertError);
}

TEST(Collection, raisingItemConstructorLeavesNothingInserted) {
    std::unique_ptr<TSpyCollection> c(TSpyCollection::Make<TLimitedItem>());
    for (int i = 0; i < 3; ++i)
        c->Add();
    // Through either Add or Insert, the item whose constructor throws is taken out again. Count
    // stays at 3 and every remaining item still points at this collection.
    EXPECT_THROW(c->Add(), Exception);
    EXPECT_EQ(c->Count(), 3);
    EXPECT_THROW(c->Insert(0), Exception);
    EXPECT_EQ(c->Count(), 3);
    for (int i = 0; i < c->Count(); ++i)
        EXPECT_EQ(c->Items(i)->Collection(), c.get());
}

TEST(Collection, itemsMoveBetweenCollectionsOfTheirClassOnly) {
    std::unique_ptr<TSpyCollection> a(TSpyCollection::Make<TField>()), b(TSpyCollection::Make<TField>());
    std::unique_ptr<TSpyCollection> other(TSpyCollection::Make<TLimitedItem>());
    auto* f = static_cast<TField*>(a->Add());
    b->Add();
    b->Add();
    // Moving appends the item to b and gives it b's next ID, here 2. A collection of another item
    // class refuses with EListError, and the item stays in b.
    f->SetCollection(b.get());
    EXPECT_EQ(a->Count(), 0);
    EXPECT_EQ(b->Count(), 3);
    EXPECT_EQ(f->Index(), 2);
    EXPECT_EQ(f->ID(), 2);
    EXPECT_THROW(f->SetCollection(other.get()), EListError);
    EXPECT_EQ(f->Collection(), b.get());
    f->SetCollection(nullptr);
    EXPECT_EQ(b->Count(), 2);
    delete f;
    // Freeing an item directly takes it out of its collection.
    delete b->Items(0);
    EXPECT_EQ(b->Count(), 1);
}

TEST(Collection, namePathGoesThroughTheOwner) {
    TComponent cube(nullptr);
    cube.SetName("Quarlex1");
    TOwnedCollection map(&cube, TCollectionItemClass::Of<TField>());
    map.SetPropName("DimensionMap");
    map.Add();
    map.Add();
    // The path joins the owner's name, the property name and the item index.
    EXPECT_EQ(map.Items(1)->GetNamePath(), "Quarlex1.DimensionMap[1]");
    EXPECT_EQ(map.Items(1)->GetOwner(), &map);
}
