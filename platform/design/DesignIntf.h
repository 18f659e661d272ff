#pragma once
// The design-time interfaces: what a form designer offers the editors of a package (the
// designer itself, property editors with a dialog button, component editors with verbs) and the
// registry into which a package's Register puts its components and editors.
//
// Lookups follow the form designer's rules: a property editor is found by the type of the
// property's object, the class of the component (or a descendant) and, when the registration
// names one, the property's name; a component editor by the most derived registered class the
// component belongs to. Among equally specific registrations the later one wins.

#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

#include "platform/runtime/ClassRegistry.h"
#include "platform/runtime/Components.h"
#include "platform/runtime/Filer.h"

namespace plat {

// A class as the registry sees it: its name, a test for its instances, and a test for its
// descendant classes. Abstract classes are fine (nothing is created from it).
class TDesignClass {
public:
    TDesignClass() = default;
    template <typename T> static TDesignClass Of() {
        TDesignClass c;
        c.FType = &typeid(T);
        c.FIsInstance = [](const TObject* o) { return dynamic_cast<const T*>(o) != nullptr; };
        // Thrown and caught pointers convert derived to base exactly as the language does, which
        // answers "is this class a descendant of that one" without an instance of either.
        c.FThrow = [] { throw static_cast<T*>(nullptr); };
        c.FCatches = [](void (*thrower)()) {
            try {
                thrower();
            } catch (T*) {
                return true;
            } catch (...) {
            }
            return false;
        };
        return c;
    }
    bool Assigned() const { return FType != nullptr; }
    String ClassName() const { return FType != nullptr ? TObject::ClassNameOf(*FType) : String(); }
    bool IsInstance(const TObject* object) const {
        return object != nullptr && FIsInstance != nullptr && FIsInstance(object);
    }
    // True when this class is base or the same class.
    bool InheritsFrom(const TDesignClass& base) const {
        if (FType == nullptr || base.FType == nullptr) return false;
        if (*FType == *base.FType) return true;
        return base.FCatches(FThrow);
    }
    bool operator==(const TDesignClass& other) const {
        return FType == other.FType || (FType && other.FType && *FType == *other.FType);
    }

private:
    const std::type_info* FType = nullptr;
    bool (*FIsInstance)(const TObject*) = nullptr;
    void (*FThrow)() = nullptr;
    bool (*FCatches)(void (*)()) = nullptr;
};

// ---------------------------------------------------------------- The form designer
// The designer of one form (the root) as the editors see it.
class TFormDesigner {
public:
    virtual ~TFormDesigner() = default;
    // Tells the designer that the form changed (it marks the form modified).
    virtual void Modified() = 0;
    // Calls proc with the name of every component of the form that is of the class or a
    // descendant, in the form's order.
    virtual void GetComponentNames(const TDesignClass& componentClass,
                                   const std::function<void(const String&)>& proc) = 0;
    // The component of the form of that name (ignoring case), nullptr when there is none.
    virtual TComponent* GetComponent(const String& name) = 0;
    virtual TComponent* Root() = 0;
};

// The designer of the form that (through its owners) holds the component, or nullptr.
TFormDesigner* FindRootDesigner(const TComponent* component);

// A designer for tests: it counts Modified and offers its root's own components.
class TFakeDesigner : public TFormDesigner {
public:
    explicit TFakeDesigner(TComponent* root) : FRoot(root) {}
    void Modified() override { ++ModifiedCount; }
    void GetComponentNames(const TDesignClass& componentClass,
                           const std::function<void(const String&)>& proc) override;
    TComponent* GetComponent(const String& name) override;
    TComponent* Root() override { return FRoot; }
    int ModifiedCount = 0;

private:
    TComponent* FRoot;
};

// ---------------------------------------------------------------- Property editors
enum class TPropertyAttribute {
    paValueList,
    paSubProperties,
    paDialog,
    paMultiSelect,
    paAutoUpdate,
    paSortList,
    paReadOnly,
    paRevertable,
    paFullWidthName
};
using TPropertyAttributes = Set<TPropertyAttribute, 16>;

// Edits one property of the selected components. The designer fills in the selection with
// SetPropEntry before it asks anything.
class TPropertyEditor : public TObject {
public:
    TPropertyEditor(TFormDesigner* designer, Integer propCount);
    virtual TPropertyAttributes GetAttributes();
    // The text the object inspector shows; plain values read through the published property.
    virtual String GetValue();
    // Raises for a read-only property.
    virtual void SetValue(const String& value);
    // What the dialog button ("...") or a double click does.
    virtual void Edit() {}

    TFormDesigner* Designer() const { return FDesigner; }
    Integer PropCount() const { return static_cast<Integer>(FEntries.size()); }
    // The index-th selected object (0 is the first selected).
    TPersistent* GetComponent(Integer index) const;
    const TPropInfo* GetPropInfo() const;
    String GetName() const;
    void SetPropEntry(Integer index, TPersistent* instance, const TPropInfo* prop);
    // The designer's Modified.
    void Modified();
    // The object of an object property of the first selected component.
    TPersistent* GetObjectValue() const;

private:
    struct TEntry {
        TPersistent* Instance = nullptr;
        const TPropInfo* Prop = nullptr;
    };
    TFormDesigner* FDesigner;
    std::vector<TEntry> FEntries;
};

// The editor of an object property: expanded into its own published properties, its value the
// class name in brackets, not typed in.
class TClassProperty : public TPropertyEditor {
public:
    using TPropertyEditor::TPropertyEditor;
    TPropertyAttributes GetAttributes() override;
    String GetValue() override;
};

using TPropertyEditorClass = TClassRef<TPropertyEditor, TFormDesigner*, Integer>;

// ---------------------------------------------------------------- Component editors
// The verbs of a component's context menu in the designer, and its double click.
class TComponentEditor : public TObject {
public:
    TComponentEditor(TComponent* component, TFormDesigner* designer)
        : FComponent(component), FDesigner(designer) {}
    virtual Integer GetVerbCount() { return 0; }
    virtual String GetVerb(Integer index) { return String(); }
    virtual void ExecuteVerb(Integer index) {}
    // A double click: the first verb, when there is one.
    virtual void Edit();
    TComponent* Component() const { return FComponent; }
    TFormDesigner* Designer() const { return FDesigner; }

private:
    TComponent* FComponent;
    TFormDesigner* FDesigner;
};

using TComponentEditorClass = TClassRef<TComponentEditor, TComponent*, TFormDesigner*>;

// ---------------------------------------------------------------- Registration
struct TPaletteEntry {
    String Page;
    TComponentClass Class;
};

// Puts the classes on a palette page, in order, and registers them for the form reader.
// Registering a class again moves nothing.
void RegisterComponents(const String& page, const std::vector<TComponentClass>& classes);
template <typename... T> void RegisterComponents(const String& page) {
    RegisterClasses<T...>();
    RegisterComponents(page, {TComponentClass::Of<T>()...});
}
// An empty propertyName applies to every property of that type.
void RegisterPropertyEditor(const TDesignClass& propertyType, const TDesignClass& componentClass,
                            const String& propertyName, const TPropertyEditorClass& editorClass);
void RegisterComponentEditor(const TDesignClass& componentClass, const TComponentEditorClass& editorClass);

// Every palette entry in registration order.
const std::vector<TPaletteEntry>& PaletteEntries();
// The classes of one page, in order.
std::vector<TComponentClass> PaletteClasses(const String& page);

// The editor class registered for the property of instance (a component or one of its
// sub-objects, in which case owner is the component), or an empty reference.
TPropertyEditorClass FindPropertyEditor(const TComponent* component, const TPersistent* value,
                                        const String& propertyName);
// A ready editor for the property, or nullptr when none is registered for it.
std::unique_ptr<TPropertyEditor> GetPropertyEditor(TFormDesigner* designer, TComponent* component,
                                                   const TPropInfo& prop);
// The editor class of the most derived class the component belongs to, or an empty reference.
TComponentEditorClass FindComponentEditor(const TComponent* component);
// A ready editor; a component without a registered one gets an editor without verbs.
std::unique_ptr<TComponentEditor> GetComponentEditor(TComponent* component, TFormDesigner* designer);

// Forgets every registration (tests that register their own classes).
void ClearDesignRegistry();

} // namespace plat
