// The registry of published properties.
#include "platform/runtime/Filer.h"

#include <map>
#include <unordered_map>

namespace plat {

struct TPublishedClass {
    std::type_index Type;
    std::type_index Base;
    bool (*IsInstance)(const TPersistent*);
    std::vector<TPropInfo> Own;
    // Pointers into this class's Own and into the Own lists of its registered bases, in flattened
    // order, so the vector is valid only while Flattened is true.
    std::vector<const TPropInfo*> All; // base first; built on first use
    // Set by Flatten and reset on every class by AddClass, because a newly registered class can
    // change the base chain of a class that was already flattened.
    bool Flattened = false;
};

namespace {

struct TPropRegistry {
    // Each class sits behind a unique_ptr, so the pointers kept in ByDynamicType and in the All
    // lists stay valid while the map grows.
    std::map<std::type_index, std::unique_ptr<TPublishedClass>> Classes;
    // Dynamic class -> nearest registered class (nullptr: none), filled as objects are met.
    std::unordered_map<std::type_index, TPublishedClass*> ByDynamicType;
};

void RegisterComponentProperties(TPropRegistry& registry);

// The registry is built on first use, with TComponent's properties already registered before any
// caller sees it.
TPropRegistry& Registry() {
    // It is heap-allocated and never deleted, so lookups still work while other static objects are
    // being destroyed.
    static TPropRegistry* registry = [] {
        auto* r = new TPropRegistry;
        RegisterComponentProperties(*r);
        return r;
    }();
    return *registry;
}

void AddClass(TPropRegistry& registry, std::type_index type, std::type_index base,
              bool (*isInstance)(const TPersistent*), std::vector<TPropInfo> props) {
    // A type that is registered a second time keeps its first entry, and the second property list
    // is discarded.
    if (registry.Classes.count(type) != 0) return;
    registry.Classes.emplace(type, std::unique_ptr<TPublishedClass>(new TPublishedClass{
                                       type, base, isInstance, std::move(props), {}, false}));
    // A new class may be a closer match for a dynamic type that is already cached, or a base of a
    // class that is already flattened, so both caches are dropped.
    registry.ByDynamicType.clear();
    for (auto& [t, cls] : registry.Classes) {
        cls->Flattened = false;
        cls->All.clear();
    }
}

void RegisterComponentProperties(TPropRegistry& registry) {
    std::vector<TPropInfo> props;
    TPropertyList<TComponent> list(props);
    // The name is written in the object header, so the property itself is never stored.
    list.StringProp("Name", &TComponent::Name, &TComponent::SetName).NeverStored();
    // With a default of 0, IsDefault reports a zero Tag as the default value.
    list.Int64Prop("Tag", &TComponent::Tag, &TComponent::SetTag).Default(0);
    // TComponent names TPersistent as its base, but no TPersistent entry is created here, so
    // flattening TComponent stops at its own properties.
    AddClass(
        registry, typeid(TComponent), typeid(TPersistent),
        [](const TPersistent* o) { return dynamic_cast<const TComponent*>(o) != nullptr; }, std::move(props));
}

// Counts the registered classes on the chain from cls upward, cls included. TComponent gives 1,
// and a registered class whose base is TComponent gives 2. The cap of 1000 ends a cycle of bases.
int Depth(TPropRegistry& registry, const TPublishedClass* cls) {
    int depth = 0;
    while (cls != nullptr && depth < 1000) {
        auto it = registry.Classes.find(cls->Base);
        cls = it == registry.Classes.end() ? nullptr : it->second.get();
        ++depth;
    }
    return depth;
}

// Builds All as the base's flattened list followed by this class's own properties. The base is
// flattened first through recursion, and guard bounds that recursion at 1000 levels.
void Flatten(TPropRegistry& registry, TPublishedClass* cls, int guard = 0) {
    if (cls->Flattened) return;
    cls->All.clear();
    auto base = registry.Classes.find(cls->Base);
    if (base != registry.Classes.end() && guard < 1000) {
        Flatten(registry, base->second.get(), guard + 1);
        // The base's pointers are copied, so the replacements made below never change the base's
        // own list.
        cls->All = base->second->All;
    }
    // Own properties are also checked against those added earlier in this loop, so each name
    // appears only once in All, compared with SameText.
    for (const TPropInfo& p : cls->Own) {
        // A redeclared property (a new default, say) keeps its place in the base's order.
        bool replaced = false;
        for (const TPropInfo*& existing : cls->All)
            if (SameText(existing->Name, p.Name)) {
                // Example: base [Name, Tag], derived declares Tag and Caption. The result is
                // [Name, Tag (derived), Caption].
                existing = &p;
                replaced = true;
                break;
            }
        if (!replaced) cls->All.push_back(&p);
    }
    cls->Flattened = true;
}

// Of all registered classes whose test accepts the object, picks the one deepest in its base
// chain, that is, the most derived registered class. The answer is cached per dynamic type.
TPublishedClass* ClassOf(const TPersistent& instance) {
    TPropRegistry& registry = Registry();
    std::type_index dynamicType(typeid(instance));
    auto cached = registry.ByDynamicType.find(dynamicType);
    if (cached != registry.ByDynamicType.end()) return cached->second;
    TPublishedClass* best = nullptr;
    int bestDepth = -1;
    for (auto& [type, cls] : registry.Classes) {
        if (!cls->IsInstance(&instance)) continue;
        // Example: a TComponent subclass registered with TComponent as its base has depth 2 and
        // beats TComponent's depth of 1.
        int depth = Depth(registry, cls.get());
        // The comparison is strict, so on equal depths the class met first in the map's order is
        // kept.
        if (depth > bestDepth) {
            best = cls.get();
            bestDepth = depth;
        }
    }
    // A nullptr result is cached as well, so an unregistered type is not scanned again until
    // AddClass clears the cache.
    registry.ByDynamicType.emplace(dynamicType, best);
    return best;
}

} // namespace

void RegisterPublishedClass(std::type_index type, std::type_index base,
                            bool (*isInstance)(const TPersistent*), std::vector<TPropInfo> props) {
    AddClass(Registry(), type, base, isInstance, std::move(props));
}

const std::vector<const TPropInfo*>& GetPropList(const TPersistent& instance) {
    // A static empty list, so the returned reference stays valid for an object with no registered
    // class.
    static const std::vector<const TPropInfo*> none;
    TPublishedClass* cls = ClassOf(instance);
    if (cls == nullptr) return none;
    // Flattening is done lazily on first lookup and only redone after a registration clears it.
    Flatten(Registry(), cls);
    return cls->All;
}

// A linear, case-insensitive search. Names in the flattened list are distinct, so at most one
// property matches.
const TPropInfo* GetPropInfo(const TPersistent& instance, std::string_view name) {
    for (const TPropInfo* p : GetPropList(instance))
        if (SameText(p->Name, name)) return p;
    return nullptr;
}

String FindObjectPropName(TPersistent& owner, const TPersistent* value) {
    // A null value would otherwise match any unset object property.
    if (value == nullptr) return String();
    for (const TPropInfo* p : GetPropList(owner))
        if (p->Kind == TPropKind::pkObject && !p->Alias && p->GetObject(owner) == value) return p->Name;
    return String();
}

// Ordinal, float and string kinds count as default only when a default was declared and the value
// equals it. Object and component properties count as default when they hold nothing.
bool TPropInfo::IsDefault(TPersistent& instance) const {
    switch (Kind) {
    case TPropKind::pkInteger:
    case TPropKind::pkInt64:
    case TPropKind::pkBoolean:
    case TPropKind::pkEnum:
    case TPropKind::pkSet:
        return HasDefault && GetOrd(instance) == DefaultOrd;
    case TPropKind::pkFloat:
        return HasDefault && GetFloat(instance) == DefaultFloat;
    case TPropKind::pkString:
        return HasDefault && GetString(instance) == DefaultString;
    case TPropKind::pkComponent:
        return GetObject(instance) == nullptr;
    case TPropKind::pkObject:
        return GetObject(instance) == nullptr;
    }
    // Reached only when Kind is none of the listed kinds.
    return false;
}

} // namespace plat
