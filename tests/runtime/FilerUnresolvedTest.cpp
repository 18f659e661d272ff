// References of a form that name no component: reported by the read with where they stand, and
// written back as the form gave them for as long as the object that held them is the one read.

#include <gtest/gtest.h>

#include "platform/runtime/Filer.h"

using namespace plat;

namespace {

class TRefTarget : public TComponent {
public:
    using TComponent::TComponent;
};

class TRefItem : public TCollectionItem {
public:
    explicit TRefItem(TCollection* c) : TCollectionItem(c) {}
    TRefTarget* Link() const { return FLink; }
    void SetLink(TRefTarget* v) { FLink = v; }

private:
    TRefTarget* FLink = nullptr;
};

class TRefHolder : public TComponent {
public:
    explicit TRefHolder(TComponent* owner)
        : TComponent(owner), FItems(this, TCollectionItemClass::Of<TRefItem>()) {}
    ~TRefHolder() override { Destroying(); }
    TRefTarget* Target() const { return FTarget; }
    void SetTarget(TRefTarget* v) {
        if (FTarget) FTarget->RemoveFreeNotification(this);
        FTarget = v;
        if (FTarget) FTarget->FreeNotification(this);
    }
    TOwnedCollection* Items() { return &FItems; }

protected:
    void Notification(TComponent* c, TOperation op) override {
        TComponent::Notification(c, op);
        if (op == TOperation::opRemove && c == FTarget) FTarget = nullptr;
    }

private:
    TRefTarget* FTarget = nullptr;
    TOwnedCollection FItems;
};

class TRefRoot : public TComponent {
public:
    using TComponent::TComponent;
};

const bool registered = [] {
    RegisterProperties<TRefItem, TCollectionItem>(
        [](TPropertyList<TRefItem>& p) { p.ComponentProp("Link", &TRefItem::Link, &TRefItem::SetLink); });
    RegisterProperties<TRefHolder, TComponent>([](TPropertyList<TRefHolder>& p) {
        p.ComponentProp("Target", &TRefHolder::Target, &TRefHolder::SetTarget);
        p.ObjectProp("Items", [](TRefHolder& h) -> TPersistent* { return h.Items(); });
    });
    RegisterClasses<TRefTarget, TRefHolder, TRefRoot>();
    return true;
}();

// As the writer writes it, so that a form written back with its references kept is the same text.
const char* const Form = "object Root1: TRefRoot\n"
                         "  object Target1: TRefTarget\n"
                         "  end\n"
                         "  object Holder1: TRefHolder\n"
                         "    Target = TargetX\n"
                         "    Items = <\n"
                         "      item\n"
                         "        Link = Target1\n"
                         "      end\n"
                         "      item\n"
                         "        Link = Module2.Missing\n"
                         "      end>\n"
                         "  end\n"
                         "end\n";

TEST(FilerUnresolved, theReadReportsWhereEachStandsAndAWriterKeepsThemWhileTheirPlaceLasts) {
    (void)registered;
    TRefRoot root(nullptr);
    std::vector<TUnresolvedReference> unresolved;
    {
        TStringStream stream(Form);
        ReadComponentFromStream(stream, &root, unresolved);
    }
    auto* holder = static_cast<TRefHolder*>(root.FindComponent("Holder1"));
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->Target(), nullptr);
    EXPECT_EQ(static_cast<TRefItem*>(holder->Items()->Items(0))->Link(), root.FindComponent("Target1"));

    ASSERT_EQ(unresolved.size(), 2u);
    EXPECT_EQ(unresolved[0].Component, "Holder1");
    EXPECT_EQ(unresolved[0].Property, "Target");
    EXPECT_EQ(unresolved[0].Name, "TargetX");
    EXPECT_EQ(unresolved[0].Text(), "Holder1.Target = TargetX (line 5)");
    EXPECT_EQ(unresolved[1].Text(), "Holder1.Items[1].Link = Module2.Missing (line 11)");
    for (const TUnresolvedReference& r : unresolved)
        EXPECT_TRUE(r.Pending()) << r.Text();

    // Written plainly they are gone; kept, the form is the text it was.
    const String plain = ComponentToString(&root);
    EXPECT_EQ(plain.find("TargetX"), String::npos);
    EXPECT_EQ(plain.find("Module2.Missing"), String::npos);
    EXPECT_EQ(ComponentToString(&root, unresolved), Form);

    // A property the program assigns is written with its new value.
    holder->SetTarget(static_cast<TRefTarget*>(root.FindComponent("Target1")));
    EXPECT_FALSE(unresolved[0].Pending());
    String text = ComponentToString(&root, unresolved);
    EXPECT_NE(text.find("    Target = Target1\n"), String::npos) << text;
    EXPECT_EQ(text.find("TargetX"), String::npos);

    // An item freed takes its reference with it, also when a new item takes its place and address.
    delete holder->Items()->Items(1);
    holder->Items()->Add();
    EXPECT_EQ(unresolved[1].Holder(), nullptr);
    EXPECT_TRUE(unresolved[1].ComponentAlive());
    text = ComponentToString(&root, unresolved);
    EXPECT_EQ(text.find("Module2.Missing"), String::npos) << text;

    // So does the component.
    delete holder;
    EXPECT_FALSE(unresolved[0].ComponentAlive());
    EXPECT_EQ(unresolved[0].Holder(), nullptr);
    EXPECT_NO_THROW(ComponentToString(&root, unresolved));
}

TEST(FilerUnresolved, aFormReadWithoutAskingReadsAsBefore) {
    TRefRoot root(nullptr);
    EXPECT_NO_THROW(StringToComponent(Form, &root));
    EXPECT_NE(root.FindComponent("Holder1"), nullptr);
}

} // namespace
