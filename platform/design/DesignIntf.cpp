/*
 * Keeps one process-wide registry of palette entries, property editors and component editors, and
 * answers the designer's lookups from it. Registration adds entries or replaces equal ones.
 * FindPropertyEditor and FindComponentEditor walk their lists in registration order and keep the
 * most specific match, and the Get functions turn the class they find into an editor bound to a
 * component. Also holds the base property editor, which reads the first selected instance through
 * its property info, and a test designer that lists and finds its root's components.
 * ClearDesignRegistry empties all three lists together.
 */
#include "platform/design/DesignIntf.h"

#include <algorithm>

#include "platform/ui/qt/Forms.h"

namespace plat {

namespace {

// An unassigned ComponentClass matches any component, and an empty PropertyName matches any
// property name; FindPropertyEditor relies on both.
struct TPropertyEditorEntry {
    TDesignClass PropertyType;
    TDesignClass ComponentClass;
    String PropertyName;
    TPropertyEditorClass EditorClass;
};

struct TComponentEditorEntry {
    TDesignClass ComponentClass;
    TComponentEditorClass EditorClass;
};

struct TRegistry {
    std::vector<TPaletteEntry> Palette;
    std::vector<TPropertyEditorEntry> PropertyEditors;
    std::vector<TComponentEditorEntry> ComponentEditors;
};

// A function-local static is built on its first call, so registrations made during other static
// initialization still find it constructed.
TRegistry& Registry() {
    static TRegistry registry;
    return registry;
}

// True when a is strictly more specific than b for the same object: a's class descends from b's.
bool MoreDerived(const TDesignClass& a, const TDesignClass& b) {
    // Excluding equality makes two registrations for the same class a tie, which the lookups then
    // settle in favour of the later one.
    return !(a == b) && a.InheritsFrom(b);
}

} // namespace

// ---------------------------------------------------------------- designers
TFormDesigner* FindRootDesigner(const TComponent* component) {
    // Climbs to the outermost owner; a null component leaves top null and the result nullptr.
    const TComponent* top = component;
    while (top != nullptr && top->Owner() != nullptr)
        top = top->Owner();
    // Only a form has a designer; a component whose owners end elsewhere is edited by none.
    const auto* form = dynamic_cast<const TCustomForm*>(top);
    return form != nullptr ? form->Designer() : nullptr;
}

void TFakeDesigner::GetComponentNames(const TDesignClass& componentClass,
                                      const std::function<void(const String&)>& proc) {
    if (FRoot == nullptr) return;
    for (int i = 0; i < FRoot->ComponentCount(); ++i) {
        TComponent* c = FRoot->Components(i);
        // Unnamed components are never passed to proc, even when they are of the class.
        if (componentClass.IsInstance(c) && !c->Name().empty()) proc(c->Name());
    }
}

TComponent* TFakeDesigner::GetComponent(const String& name) {
    return FRoot != nullptr ? FRoot->FindComponent(name) : nullptr;
}

// ---------------------------------------------------------------- property editors
TPropertyEditor::TPropertyEditor(TFormDesigner* designer, Integer propCount)
    : FDesigner(designer), FEntries(static_cast<std::size_t>(std::max<Integer>(0, propCount))) {}

// Every editor starts multi-select and revertable; enum, boolean and component kinds also get
// paValueList.
TPropertyAttributes TPropertyEditor::GetAttributes() {
    TPropertyAttributes attributes{TPropertyAttribute::paMultiSelect, TPropertyAttribute::paRevertable};
    const TPropInfo* prop = GetPropInfo();
    if (prop != nullptr && (prop->Kind == TPropKind::pkEnum || prop->Kind == TPropKind::pkBoolean ||
                            prop->Kind == TPropKind::pkComponent))
        attributes.Include(TPropertyAttribute::paValueList);
    return attributes;
}

// Only the first selected instance is read; with no entries, no instance or no property info the
// text is empty.
String TPropertyEditor::GetValue() {
    TPersistent* instance = GetComponent(0);
    const TPropInfo* prop = GetPropInfo();
    if (instance == nullptr || prop == nullptr) return String();
    switch (prop->Kind) {
    case TPropKind::pkInteger:
    case TPropKind::pkInt64: {
        const Int64 v = prop->GetOrd(*instance);
        String ident;
        // IntToIdent may turn the number into a name; when it is missing or declines, the decimal
        // text is used.
        if (prop->IntToIdent && prop->IntToIdent(v, ident)) return ident;
        return IntToStr(v);
    }
    case TPropKind::pkFloat:
        return FloatToStr(static_cast<Double>(prop->GetFloat(*instance)));
    case TPropKind::pkString:
        return prop->GetString(*instance);
    case TPropKind::pkBoolean:
        return prop->GetOrd(*instance) != 0 ? "True" : "False";
    case TPropKind::pkEnum: {
        const Int64 v = prop->GetOrd(*instance);
        // With no name list or an ordinal outside it, the number is shown instead, e.g. ordinal 5
        // with three names gives "5".
        if (prop->Names && v >= 0 && v < static_cast<Int64>(prop->Names->size()))
            return (*prop->Names)[static_cast<std::size_t>(v)];
        return IntToStr(v);
    }
    case TPropKind::pkSet: {
        const Int64 bits = prop->GetOrd(*instance);
        String text = "[";
        // Bit i of the ordinal selects name i, up to 64 names; e.g. bits 0b101 with names A, B, C
        // gives "[A,C]".
        for (std::size_t i = 0; prop->Names && i < prop->Names->size() && i < 64; ++i)
            if ((static_cast<unsigned long long>(bits) >> i) & 1u) {
                // A comma goes in only once something follows the opening bracket.
                if (text.size() > 1) text += ",";
                text += (*prop->Names)[i];
            }
        return text + "]";
    }
    case TPropKind::pkObject: {
        TPersistent* value = prop->GetObject(*instance);
        return value != nullptr ? "(" + value->ClassName() + ")" : String();
    }
    case TPropKind::pkComponent: {
        auto* value = dynamic_cast<TComponent*>(prop->GetObject(*instance));
        return value != nullptr ? value->Name() : String();
    }
    }
    return String();
}

void TPropertyEditor::SetValue(const String& value) {
    // The base editor accepts no typed value; an editor that does must override this.
    throw EInvalidOperation("Property " + GetName() + " is read-only");
}

TPersistent* TPropertyEditor::GetComponent(Integer index) const {
    // An index out of range gives nullptr rather than throwing, unlike SetPropEntry.
    if (index < 0 || index >= PropCount()) return nullptr;
    return FEntries[static_cast<std::size_t>(index)].Instance;
}

const TPropInfo* TPropertyEditor::GetPropInfo() const {
    // Only the first entry's property info is consulted, for name, kind and value alike.
    return FEntries.empty() ? nullptr : FEntries.front().Prop;
}

String TPropertyEditor::GetName() const {
    const TPropInfo* prop = GetPropInfo();
    return prop != nullptr ? prop->Name : String();
}

void TPropertyEditor::SetPropEntry(Integer index, TPersistent* instance, const TPropInfo* prop) {
    // The entry count is fixed at construction, with a negative count treated as zero, so the
    // index must lie below it.
    if (index < 0 || index >= PropCount()) throw EListError("Property entry index out of bounds");
    FEntries[static_cast<std::size_t>(index)] = TEntry{instance, prop};
}

void TPropertyEditor::Modified() {
    // Without a designer the change goes unreported.
    if (FDesigner != nullptr) FDesigner->Modified();
}

TPersistent* TPropertyEditor::GetObjectValue() const {
    TPersistent* instance = GetComponent(0);
    const TPropInfo* prop = GetPropInfo();
    // A property without a GetObject function gives nullptr rather than a call on an empty
    // function.
    if (instance == nullptr || prop == nullptr || !prop->GetObject) return nullptr;
    return prop->GetObject(*instance);
}

// Not typed in: the inspector expands the object's own properties instead.
TPropertyAttributes TClassProperty::GetAttributes() {
    return TPropertyAttributes{TPropertyAttribute::paMultiSelect, TPropertyAttribute::paSubProperties,
                               TPropertyAttribute::paReadOnly};
}

String TClassProperty::GetValue() {
    TPersistent* value = GetObjectValue();
    return value != nullptr ? "(" + value->ClassName() + ")" : String();
}

// ---------------------------------------------------------------- component editors
void TComponentEditor::Edit() {
    // The base editor has no verbs, so its double click does nothing.
    if (GetVerbCount() > 0) ExecuteVerb(0);
}

// ---------------------------------------------------------------- registration
void RegisterComponents(const String& page, const std::vector<TComponentClass>& classes) {
    std::vector<TPaletteEntry>& palette = Registry().Palette;
    for (const TComponentClass& c : classes) {
        // Unassigned classes are skipped, and a class already on any page stays where it is, e.g.
        // X registered on "A" and then on "B" appears only on "A".
        if (!c.Assigned()) continue;
        const bool known =
            std::any_of(palette.begin(), palette.end(), [&](const TPaletteEntry& e) { return e.Class == c; });
        if (!known) palette.push_back(TPaletteEntry{page, c});
    }
}

void RegisterPropertyEditor(const TDesignClass& propertyType, const TDesignClass& componentClass,
                            const String& propertyName, const TPropertyEditorClass& editorClass) {
    // The component class may be unassigned, meaning any component; the property type and editor
    // class may not.
    if (!propertyType.Assigned() || !editorClass.Assigned()) return;
    auto& list = Registry().PropertyEditors;
    // The same registration again replaces the earlier one rather than piling up.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const TPropertyEditorEntry& e) {
                                  // Property names are compared with SameText; the two classes
                                  // must be equal.
                                  return e.PropertyType == propertyType &&
                                         e.ComponentClass == componentClass &&
                                         SameText(e.PropertyName, propertyName);
                              }),
               list.end());
    // Appending at the end also makes a replacement the latest registration, so it wins ties in
    // FindPropertyEditor.
    list.push_back(TPropertyEditorEntry{propertyType, componentClass, propertyName, editorClass});
}

void RegisterComponentEditor(const TDesignClass& componentClass, const TComponentEditorClass& editorClass) {
    if (!componentClass.Assigned() || !editorClass.Assigned()) return;
    auto& list = Registry().ComponentEditors;
    // Only one editor is kept per exact class; the new one replaces it and moves to the end.
    list.erase(
        std::remove_if(list.begin(), list.end(),
                       [&](const TComponentEditorEntry& e) { return e.ComponentClass == componentClass; }),
        list.end());
    list.push_back(TComponentEditorEntry{componentClass, editorClass});
}

const std::vector<TPaletteEntry>& PaletteEntries() {
    return Registry().Palette;
}

std::vector<TComponentClass> PaletteClasses(const String& page) {
    std::vector<TComponentClass> result;
    for (const TPaletteEntry& e : Registry().Palette)
        if (e.Page == page) result.push_back(e.Class);
    return result;
}

TPropertyEditorClass FindPropertyEditor(const TComponent* component, const TPersistent* value,
                                        const String& propertyName) {
    const TPropertyEditorEntry* best = nullptr;
    for (const TPropertyEditorEntry& e : Registry().PropertyEditors) {
        // A null value is no instance of anything, so a property whose object is null finds no
        // editor.
        if (!e.PropertyType.IsInstance(value)) continue;
        if (e.ComponentClass.Assigned() && !e.ComponentClass.IsInstance(component)) continue;
        if (!e.PropertyName.empty() && !SameText(e.PropertyName, propertyName)) continue;
        if (best != nullptr) {
            // A more general registration never displaces a more specific one; a tie goes to the
            // later registration.
            if (e.ComponentClass.Assigned() != best->ComponentClass.Assigned()) {
                // Rules in order: an assigned component class beats an unassigned one, a more
                // derived component class beats its base, a more derived property type beats its
                // base, and a named property beats a catch-all. Anything else, including full
                // ties, goes to the later entry. Here e is the catch-all and best is not, so best
                // stays.
                if (!e.ComponentClass.Assigned()) continue;
            } else if (MoreDerived(best->ComponentClass, e.ComponentClass)) {
                // Both classes are bases of the component, and best's is the more derived one.
                continue;
            } else if (!MoreDerived(e.ComponentClass, best->ComponentClass)) {
                // Component classes are equal or unrelated, so the property types decide.
                if (MoreDerived(best->PropertyType, e.PropertyType)) continue;
                // Property types also tie, and a name-restricted best beats a catch-all e.
                if (!MoreDerived(e.PropertyType, best->PropertyType) && e.PropertyName.empty() &&
                    !best->PropertyName.empty())
                    continue;
            }
        }
        best = &e;
    }
    return best != nullptr ? best->EditorClass : TPropertyEditorClass();
}

std::unique_ptr<TPropertyEditor> GetPropertyEditor(TFormDesigner* designer, TComponent* component,
                                                   const TPropInfo& prop) {
    // Only object-kind properties with a getter are looked up here; other kinds get nullptr.
    if (component == nullptr || prop.Kind != TPropKind::pkObject || !prop.GetObject) return nullptr;
    const TPersistent* value = prop.GetObject(*component);
    const TPropertyEditorClass editorClass = FindPropertyEditor(component, value, prop.Name);
    if (!editorClass.Assigned()) return nullptr;
    // The editor is made for one entry, and that entry is filled before anyone can query it.
    std::unique_ptr<TPropertyEditor> editor(editorClass.Create(designer, 1));
    editor->SetPropEntry(0, component, &prop);
    return editor;
}

TComponentEditorClass FindComponentEditor(const TComponent* component) {
    const TComponentEditorEntry* best = nullptr;
    for (const TComponentEditorEntry& e : Registry().ComponentEditors) {
        if (!e.ComponentClass.IsInstance(component)) continue;
        // Only a strictly more derived best is kept; when neither class derives from the other,
        // the later entry replaces it.
        if (best != nullptr && MoreDerived(best->ComponentClass, e.ComponentClass)) continue;
        best = &e;
    }
    return best != nullptr ? best->EditorClass : TComponentEditorClass();
}

std::unique_ptr<TComponentEditor> GetComponentEditor(TComponent* component, TFormDesigner* designer) {
    const TComponentEditorClass editorClass = FindComponentEditor(component);
    // Without a registration, the base editor with no verbs is returned rather than nullptr.
    if (!editorClass.Assigned()) return std::make_unique<TComponentEditor>(component, designer);
    return std::unique_ptr<TComponentEditor>(editorClass.Create(component, designer));
}

void ClearDesignRegistry() {
    // The list PaletteEntries returned earlier is the same object, now emptied.
    Registry() = TRegistry();
}

} // namespace plat
