/*
 * Tests TPersistent.Assign, TComponent ownership and naming, free notification, component state
 * flags and the class registry. TReferrer is the main probe. It registers for free notification on
 * a target, records each Notification it receives, clears its target on opRemove and can run a
 * per-test callback. The tests free owners, targets and referrers in various orders, including
 * from inside a notification, and check that every reference ends cleared and that no test
 * crashes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/runtime/ClassRegistry.h"
#include "platform/runtime/Components.h"

using namespace plat;

namespace {

// Holds a reference to another component and drops it when told that it goes away.
class TReferrer : public TComponent {
public:
    using TComponent::TComponent;
    ~TReferrer() override { Destroying(); }
    TComponent* Target() const { return FTarget; }
    // Unregisters from the old target before registering with the new one, so a replaced target no
    // longer reports to this referrer.
    void SetTarget(TComponent* target) {
        if (FTarget) FTarget->RemoveFreeNotification(this);
        FTarget = target;
        if (FTarget) FTarget->FreeNotification(this);
    }
    std::vector<std::pair<TComponent*, TOperation>> Heard;
    std::function<void(TComponent*, TOperation)> OnNotification;

protected:
    void Notification(TComponent* component, TOperation operation) override {
        TComponent::Notification(component, operation);
        Heard.emplace_back(component, operation);
        if (operation == TOperation::opRemove && component == FTarget) FTarget = nullptr;
        if (OnNotification) OnNotification(component, operation);
    }

private:
    TComponent* FTarget = nullptr;
};

class TPoint3 : public TPersistent {
public:
    int X = 0;
    void Assign(const TPersistent* source) override {
        if (auto* p = dynamic_cast<const TPoint3*>(source)) {
            X = p->X;
            return;
        }
        TPersistent::Assign(source);
    }
};
class TOther : public TPersistent {};

} // namespace

TEST(Persistent, assignOfUnknownClassRaisesConvertErrorNamingBoth) {
    TPoint3 a, b;
    b.X = 7;
    // Assign from a matching class copies X. Anything else, including nullptr, falls through to
    // TPersistent::Assign, which raises EConvertError naming the source class, or nil, and the
    // target class.
    a.Assign(&b);
    EXPECT_EQ(a.X, 7);
    TOther other;
    try {
        a.Assign(&other);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Cannot assign a TOther to a TPoint3");
    }
    try {
        a.Assign(nullptr);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Cannot assign a nil to a TPoint3");
    }
}

TEST(Component, ownerFreesItsComponentsAndTracksThem) {
    auto form = std::make_unique<TComponent>(nullptr);
    form->SetName("Form1");
    auto* a = new TReferrer(form.get());
    a->SetName("A");
    auto* b = new TComponent(form.get());
    b->SetName("B");
    EXPECT_EQ(form->ComponentCount(), 2);
    EXPECT_EQ(b->ComponentIndex(), 1);
    // FindComponent matches names regardless of case. GetNamePath gives just the name, even though
    // the owner is named.
    EXPECT_EQ(form->FindComponent("b"), b);
    EXPECT_EQ(b->GetNamePath(), "B");
    EXPECT_THROW(form->Components(2), EListError);
    delete b;
    EXPECT_EQ(form->ComponentCount(), 1);
    // a heard of b's insertion and removal through the owner.
    ASSERT_GE(a->Heard.size(), 2u);
    EXPECT_EQ(a->Heard.back(), std::make_pair(static_cast<TComponent*>(b), TOperation::opRemove));
}

TEST(Component, namesAreValidatedAndUniqueIgnoringCase) {
    TComponent form(nullptr);
    auto* a = new TComponent(&form);
    auto* b = new TComponent(&form);
    a->SetName("Grid1");
    struct Case {
        const char* name;
        const char* error;
    } cases[] = {
        {"GRID1", "A component named GRID1 already exists"},
        {"1Grid", "'1Grid' is not a valid component name"},
        {"Grid 2", "'Grid 2' is not a valid component name"},
        {"Grïd", "'Grïd' is not a valid component name"},
    };
    // Each refused name leaves b unnamed. A clash is found regardless of case, and names starting
    // with a digit or holding a space or a non-ASCII letter are refused, while a leading
    // underscore is accepted.
    for (const Case& c : cases) {
        try {
            b->SetName(c.name);
            ADD_FAILURE() << c.name;
        } catch (const EComponentError& e) {
            EXPECT_EQ(e.Message(), c.error);
        }
        EXPECT_EQ(b->Name(), "");
    }
    a->SetName("grid1"); // a rename of itself in another case is no clash
    EXPECT_EQ(a->Name(), "grid1");
    b->SetName("_grid2");
    // An empty name is accepted.
    b->SetName("");
    // An owner refuses a component whose name it already has.
    TComponent stray(nullptr);
    stray.SetName("Grid1");
    // The clash is refused and leaves stray without an owner, so it can be destroyed as a local.
    EXPECT_THROW(form.InsertComponent(&stray), EComponentError);
    EXPECT_EQ(stray.Owner(), nullptr);
}

TEST(Component, freeNotificationClearsReferenceWhenTargetFreedFirst) {
    auto target = std::make_unique<TComponent>(nullptr);
    TComponent otherForm(nullptr);
    auto* ref = new TReferrer(&otherForm);
    // ref belongs to a different owner, so only the free notification can tell it that target was
    // freed.
    ref->SetTarget(target.get());
    target.reset();
    EXPECT_EQ(ref->Target(), nullptr);
}

TEST(Component, freeNotificationIsTwoWaySoAFreedReferrerIsNotCalledLater) {
    auto target = std::make_unique<TComponent>(nullptr);
    auto ref = std::make_unique<TReferrer>(nullptr);
    ref->SetTarget(target.get());
    ref.reset(); // target must forget it, or its destructor would call into freed memory
    target.reset();
}

TEST(Component, siblingReferenceIsClearedWhenTheOwnerIsFreed) {
    // The referrer is created first, so the owner frees the target (the last) before it.
    auto form = std::make_unique<TComponent>(nullptr);
    auto* ref = new TReferrer(form.get());
    auto* target = new TComponent(form.get());
    ref->SetTarget(target);
    EXPECT_TRUE(target->ComponentState().Contains(TComponentStateItem::csFreeNotification));
    std::vector<bool> destroyingSeen;
    // Records, for each removal of target, whether target already carried csDestroying at that
    // moment.
    ref->OnNotification = [&](TComponent* c, TOperation op) {
        if (op == TOperation::opRemove && c == target)
            destroyingSeen.push_back(c->ComponentState().Contains(TComponentStateItem::csDestroying));
    };
    form.reset();
    ASSERT_EQ(destroyingSeen.size(), 1u);
    EXPECT_TRUE(destroyingSeen[0]); // csDestroying was set on all components before any was freed
}

TEST(Component, referenceAcrossOwnersIsClearedWhenTargetOwnerIsFreed) {
    auto dataModule = std::make_unique<TComponent>(nullptr);
    auto* target = new TComponent(dataModule.get());
    TComponent form(nullptr);
    auto* ref = new TReferrer(&form);
    ref->SetTarget(target);
    // Freeing the owner frees target, and target's free notification reaches ref under another
    // owner.
    dataModule.reset();
    EXPECT_EQ(ref->Target(), nullptr);
}

TEST(Component, freeingComponentsFromInsideNotificationIsSafe) {
    auto form = std::make_unique<TComponent>(nullptr);
    auto* watcher = new TReferrer(form.get());
    auto* victim1 = new TComponent(form.get());
    auto* victim2 = new TComponent(form.get());
    auto* trigger = new TComponent(form.get());
    bool fired = false;
    // Deleting trigger notifies watcher, which frees two siblings from inside that notification.
    // The fired flag keeps the nested removals from triggering again, and only watcher is left
    // afterward.
    watcher->OnNotification = [&](TComponent* c, TOperation op) {
        if (op == TOperation::opRemove && c == trigger && !fired) {
            fired = true;
            delete victim1;
            delete victim2;
        }
    };
    delete trigger;
    EXPECT_EQ(form->ComponentCount(), 1);
    EXPECT_EQ(form->Components(0), watcher);

    // A component freed from inside its own removal notification, while its owner is freed.
    auto* target = new TComponent(form.get());
    watcher->SetTarget(target);
    fired = false;
    // The fired flag stops a second delete when freeing target sends a further removal for it.
    // other has no owner, yet it must still lose its reference.
    watcher->OnNotification = [&](TComponent* c, TOperation op) {
        if (op == TOperation::opRemove && c == target && !fired) {
            fired = true;
            delete target;
        }
    };
    auto* other = new TReferrer(nullptr);
    other->SetTarget(target);
    form.reset();
    EXPECT_EQ(other->Target(), nullptr);
    delete other;
}

TEST(Component, designingStateReachesInsertedComponentsAndLoadedClearsLoading) {
    struct TLoadable : TComponent {
        using TComponent::TComponent;
        void Design() { SetDesigning(true); }
        void StartLoading() { SetComponentStateFlag(TComponentStateItem::csLoading, true); }
        void CallLoaded() { Loaded(); }
    };
    TLoadable form(nullptr);
    form.Design();
    auto* child = new TComponent(&form);
    // The child joins after SetDesigning and is still marked, so insertion passes on the owner's
    // designing state.
    EXPECT_TRUE(child->ComponentState().Contains(TComponentStateItem::csDesigning));
    form.StartLoading();
    // Loaded clears the csLoading flag that was set just before.
    form.CallLoaded();
    EXPECT_FALSE(form.ComponentState().Contains(TComponentStateItem::csLoading));
}

namespace {
class TRegisteredWidget : public TComponent {
public:
    using TComponent::TComponent;
};
} // namespace

TEST(ClassRegistry, createsRegisteredComponentsByNameAndRaisesForUnknownOnes) {
    RegisterClass<TRegisteredWidget>();
    RegisterClass<TRegisteredWidget>(); // again: no harm
    // FindClass matches names regardless of case and returns the registered spelling.
    const TRegisteredClass& cls = FindClass("tregisteredwidget");
    EXPECT_EQ(cls.Name, "TRegisteredWidget");
    TComponent owner(nullptr);
    // Components made here are owned by owner, so owner frees them.
    TComponent* made = cls.CreateComponent(&owner);
    EXPECT_EQ(made->Owner(), &owner);
    EXPECT_TRUE(cls.IsInstance(made));
    EXPECT_FALSE(cls.IsInstance(&owner));
    try {
        FindClass("TNoSuchThing");
        FAIL();
    } catch (const EClassNotFound& e) {
        EXPECT_EQ(e.Message(), "Class TNoSuchThing not found");
    }
    EXPECT_EQ(GetClass("TNoSuchThing"), nullptr);
    auto ref = TComponentClass::Of<TRegisteredWidget>();
    EXPECT_EQ(ref.ClassName(), "TRegisteredWidget");
    EXPECT_TRUE(ref.IsInstance(ref.Create(&owner)));
    // A default-constructed TComponentClass has nothing to create, so Create raises
    // EInvalidOperation.
    EXPECT_THROW(TComponentClass().Create(&owner), EInvalidOperation);
    UnRegisterClass("TRegisteredWidget");
    EXPECT_EQ(GetClass("TRegisteredWidget"), nullptr);
}

namespace {
// A class whose referrers ask what it is when it goes, so it announces its end while whole.
class TDataLike : public TComponent {
public:
    using TComponent::TComponent;
    ~TDataLike() override { BeforeDestruction(); }
};
class TPlainTarget : public TComponent {
public:
    using TComponent::TComponent;
};
} // namespace

TEST(Component, referrersSeeTheWholeComponentWhenItIsFreedByItsOwnerOrAnnouncesItself) {
    struct Seen {
        int removals = 0;
        int asDataLike = 0;
    };
    // Counts the removals r hears and how many of them still see the component as a TDataLike. The
    // callback holds seen by reference, so seen must outlive r's notifications.
    auto watch = [](TReferrer* r, Seen& seen) {
        r->OnNotification = [&seen](TComponent* c, TOperation op) {
            if (op != TOperation::opRemove) return;
            ++seen.removals;
            if (dynamic_cast<TDataLike*>(c) != nullptr) ++seen.asDataLike;
        };
    };
    // Freed by its owner, referred to from another form.
    {
        auto module = std::make_unique<TComponent>(nullptr);
        auto* target = new TPlainTarget(module.get());
        TComponent form(nullptr);
        auto* ref = new TReferrer(&form);
        ref->SetTarget(target);
        bool whole = false;
        ref->OnNotification = [&](TComponent* c, TOperation op) {
            if (op == TOperation::opRemove && c == target) whole = dynamic_cast<TPlainTarget*>(c) != nullptr;
        };
        // Freeing the owner frees target, and the referrer on another form hears of it while
        // target still casts to TPlainTarget.
        module.reset();
        EXPECT_TRUE(whole);
        EXPECT_EQ(ref->Target(), nullptr);
    }
    // Freed directly: a sibling and a referrer elsewhere hear of it once, while it is whole.
    {
        TComponent form(nullptr);
        auto* sibling = new TReferrer(&form);
        auto* target = new TDataLike(&form);
        TComponent other(nullptr);
        auto* far = new TReferrer(&other);
        sibling->SetTarget(target);
        far->SetTarget(target);
        Seen nearSeen, farSeen;
        watch(sibling, nearSeen);
        watch(far, farSeen);
        // TDataLike announces its end from its own destructor, so both referrers see it as
        // TDataLike, each exactly once, and the owner drops it from its list.
        delete target;
        EXPECT_EQ(nearSeen.removals, 1);
        EXPECT_EQ(nearSeen.asDataLike, 1);
        EXPECT_EQ(farSeen.removals, 1);
        EXPECT_EQ(farSeen.asDataLike, 1);
        EXPECT_EQ(form.ComponentCount(), 1);
        EXPECT_EQ(sibling->Target(), nullptr);
        EXPECT_EQ(far->Target(), nullptr);
    }
}
