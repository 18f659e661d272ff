// What the packages register and how a designer finds it: palette pages, property editors by
// property type, component class (or descendant) and name, component editors by the most derived
// class, and the editors' verbs, values and attributes.

#include "DesignFixture.h"
#include "foundation/ui/kvCntrlsReg.h"
#include "foundation/ui/kvDataSetDsgn.h"

using namespace designtest;

namespace {

// Classes of our own, to see the lookup rules apart from the packages.
class TBaseThing : public TComponent {
public:
    using TComponent::TComponent;
};
class TMiddleThing : public TBaseThing {
public:
    using TBaseThing::TBaseThing;
};
class TLeafThing : public TMiddleThing {
public:
    using TMiddleThing::TMiddleThing;
};
class TOtherThing : public TComponent {
public:
    using TComponent::TComponent;
};
class TPart : public TPersistent {};
class TSpecialPart : public TPart {};

template <int N> class TNamedEditor : public TClassProperty {
public:
    using TClassProperty::TClassProperty;
    String GetValue() override { return "editor " + IntToStr(N); }
};
template <int N> class TVerbEditor : public TComponentEditor {
public:
    using TComponentEditor::TComponentEditor;
    Integer GetVerbCount() override { return N; }
};

struct Registry : DesignFixture {
    void SetUp() override {
        DesignFixture::SetUp();
        ClearDesignRegistry();
    }
    void TearDown() override {
        ClearDesignRegistry();
        kvCntrlsReg::Register();
        kvRegister::Register();
        DesignFixture::TearDown();
    }
    // The value text of the editor found ("editor N"), empty when none is.
    static String EditorFound(const TComponent* c, const TPersistent* value, const String& prop) {
        const TPropertyEditorClass found = FindPropertyEditor(c, value, prop);
        if (!found) return String();
        std::unique_ptr<TPropertyEditor> editor(found.Create(nullptr, 1));
        return editor->GetValue();
    }
};

} // namespace

TEST(DesignClasses, KnowTheirDescendantsWithoutInstances) {
    EXPECT_TRUE(TDesignClass::Of<TLeafThing>().InheritsFrom(TDesignClass::Of<TBaseThing>()));
    EXPECT_TRUE(TDesignClass::Of<TBaseThing>().InheritsFrom(TDesignClass::Of<TBaseThing>()));
    EXPECT_FALSE(TDesignClass::Of<TBaseThing>().InheritsFrom(TDesignClass::Of<TLeafThing>()));
    EXPECT_FALSE(TDesignClass::Of<TOtherThing>().InheritsFrom(TDesignClass::Of<TBaseThing>()));
    // Abstract classes take part as well.
    EXPECT_TRUE(TDesignClass::Of<TSQLiteQuery>().InheritsFrom(TDesignClass::Of<TDataSet>()));
}

TEST_F(Registry, PropertyEditorsAreFoundByTypeClassDescendantAndName) {
    using E1 = TNamedEditor<1>;
    using E2 = TNamedEditor<2>;
    using E3 = TNamedEditor<3>;
    using E4 = TNamedEditor<4>;
    RegisterPropertyEditor(TDesignClass::Of<TPart>(), TDesignClass::Of<TBaseThing>(), "",
                           TPropertyEditorClass::Of<E1>());
    RegisterPropertyEditor(TDesignClass::Of<TPart>(), TDesignClass::Of<TMiddleThing>(), "Part",
                           TPropertyEditorClass::Of<E2>());
    RegisterPropertyEditor(TDesignClass::Of<TSpecialPart>(), TDesignClass::Of<TBaseThing>(), "Part",
                           TPropertyEditorClass::Of<E3>());
    RegisterPropertyEditor(TDesignClass::Of<TPart>(), TDesignClass(), "Other",
                           TPropertyEditorClass::Of<E4>());
    TBaseThing base(nullptr);
    TLeafThing leaf(nullptr);
    TOtherThing other(nullptr);
    TPart part;
    TSpecialPart special;
    struct TCase {
        const TComponent* component;
        const TPersistent* value;
        const char* property;
        const char* editor;
    };
    const TCase cases[] = {
        {&base, &part, "Part", "editor 1"},    // by type and class, any name
        {&leaf, &part, "Part", "editor 2"},    // the descendant's own registration by name
        {&leaf, &part, "Else", "editor 1"},    // another name falls back to the base's
        {&base, &special, "Part", "editor 3"}, // the more derived property type
        {&leaf, &special, "Part", "editor 2"}, // the more derived component class first
        {&other, &part, "Part", ""},           // a class with no registration
        {&other, &part, "Other", "editor 4"},  // a registration for every class
        {&base, nullptr, "Part", ""},          // no object, no editor
    };
    for (const TCase& c : cases)
        EXPECT_EQ(EditorFound(c.component, c.value, c.property), c.editor)
            << c.component->ClassName() << "." << c.property;
}

TEST_F(Registry, ComponentEditorsAreFoundByTheMostDerivedClass) {
    RegisterComponentEditor(TDesignClass::Of<TMiddleThing>(), TComponentEditorClass::Of<TVerbEditor<2>>());
    RegisterComponentEditor(TDesignClass::Of<TBaseThing>(), TComponentEditorClass::Of<TVerbEditor<1>>());
    TBaseThing base(nullptr);
    TLeafThing leaf(nullptr);
    TOtherThing other(nullptr);
    EXPECT_EQ(GetComponentEditor(&base, designer.get())->GetVerbCount(), 1);
    EXPECT_EQ(GetComponentEditor(&leaf, designer.get())->GetVerbCount(), 2);
    // No registration: an editor without verbs, whose Edit does nothing.
    auto plain = GetComponentEditor(&other, designer.get());
    EXPECT_EQ(plain->GetVerbCount(), 0);
    EXPECT_NO_THROW(plain->Edit());
    EXPECT_EQ(plain->Component(), &other);
    EXPECT_EQ(plain->Designer(), designer.get());
}

TEST_F(Registry, ThePackagesRegisterTheirPaletteEditorsVerbsValuesAndAttributes) {
    kvCntrlsReg::Register();
    kvRegister::Register();
    std::vector<String> palette;
    for (const TComponentClass& c : PaletteClasses("Quarlex"))
        palette.push_back(c.ClassName());
    EXPECT_EQ(palette, (std::vector<String>{"TXPCheckListBox", "TXPCheckTreeView", "TKVButton",
                                            "TkvMemoDataSet", "TQuarlex", "TQuarlexGrid"}));
    EXPECT_NE(GetClass("TQuarlexGrid"), nullptr);

    auto grid = std::make_unique<TQuarlexGrid>(root.get());
    struct TProp {
        TComponent* component;
        const char* property;
        const char* value;
    };
    for (const TProp& p : {TProp{cube, "DimensionMap", "(DimensionMap)"},
                           TProp{grid.get(), "SummarySettings", "(SummarySettings)"},
                           TProp{grid.get(), "FunctionDefs", "(FunctionDefs)"}}) {
        const TPropInfo* info = GetPropInfo(*p.component, p.property);
        ASSERT_NE(info, nullptr) << p.property;
        auto editor = GetPropertyEditor(designer.get(), p.component, *info);
        ASSERT_NE(editor, nullptr) << p.property;
        EXPECT_EQ(editor->GetValue(), p.value);
        EXPECT_EQ(editor->GetAttributes(), TPropertyAttributes{TPropertyAttribute::paDialog});
        EXPECT_EQ(editor->GetComponent(0), p.component);
    }
    // The options are a plain sub-object: no editor of ours.
    EXPECT_EQ(GetPropertyEditor(designer.get(), cube, *GetPropInfo(*cube, "Options")), nullptr);

    struct TVerbs {
        TComponent* component;
        std::vector<String> verbs;
    };
    TkvMemoDataSet memo(root.get());
    for (const TVerbs& v :
         {TVerbs{cube, {"DimensionMap Editor...", "About..."}},
          TVerbs{grid.get(), {"SummarySettings Editor..."}}, TVerbs{&memo, {"Designer..."}}}) {
        auto editor = GetComponentEditor(v.component, designer.get());
        std::vector<String> verbs;
        for (Integer i = 0; i < editor->GetVerbCount(); ++i)
            verbs.push_back(editor->GetVerb(i));
        EXPECT_EQ(verbs, v.verbs) << v.component->ClassName();
    }
}
