#pragma once
// Class references and the registry of classes by name. A class reference is what the platform
// calls a metaclass: the class name and a virtual constructor, so code can create "an instance of
// this class" without knowing it (a collection's item class, an exporter or editor class). The
// registry maps names to classes so the form reader can create the components a form names.

#include <functional>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include "platform/runtime/SysUtils.h"

namespace plat {

class TPersistent;
class TComponent;

// A reference to class T (a descendant of Base) with the constructor T(Args...).
template <typename Base, typename... Args> class TClassRef {
public:
    TClassRef() = default;
    template <typename T> static TClassRef Of() {
        static_assert(std::is_base_of_v<Base, T>, "the class must derive from the reference's base");
        TClassRef ref;
        ref.FType = &typeid(T);
        ref.FFactory = [](Args... args) -> Base* { return new T(args...); };
        ref.FIsInstance = [](const TObject* object) { return dynamic_cast<const T*>(object) != nullptr; };
        return ref;
    }

    bool Assigned() const { return FFactory != nullptr; }
    explicit operator bool() const { return Assigned(); }
    // The unqualified class name, or empty for an empty reference.
    String ClassName() const { return FType != nullptr ? TObject::ClassNameOf(*FType) : String(); }
    const std::type_info* TypeInfo() const { return FType; }
    // A new instance, owned by the caller (or by what the arguments hand it to, such as a
    // collection or an owner component). EInvalidOperation for an empty reference.
    Base* Create(Args... args) const {
        if (FFactory == nullptr) throw EInvalidOperation("Cannot create an instance of an unassigned class");
        return FFactory(args...);
    }
    // True when object is of this class or a descendant.
    bool IsInstance(const TObject* object) const {
        return object != nullptr && FIsInstance != nullptr && FIsInstance(object);
    }
    bool operator==(const TClassRef& other) const {
        return FType == other.FType || (FType != nullptr && other.FType != nullptr && *FType == *other.FType);
    }

private:
    const std::type_info* FType = nullptr;
    Base* (*FFactory)(Args...) = nullptr;
    bool (*FIsInstance)(const TObject*) = nullptr;
};

using TComponentClass = TClassRef<TComponent, TComponent*>;

// One registered class: its name and, where the class has them, its constructors.
struct TRegisteredClass {
    String Name;
    const std::type_info* Type = nullptr;
    TComponent* (*CreateComponent)(TComponent* owner) = nullptr; // components: T(owner)
    TPersistent* (*Create)() = nullptr;                          // default-constructible classes
    bool (*IsInstance)(const TObject* object) = nullptr;

    bool IsComponentClass() const { return CreateComponent != nullptr; }
};

void RegisterClassEntry(const TRegisteredClass& entry);

// Registers T under its class name. Registering the same class again does nothing; another class
// of the same name raises EFilerError "A class named %s already exists".
template <typename T> void RegisterClass() {
    static_assert(std::is_base_of_v<TPersistent, T>, "only persistent classes are registered");
    TRegisteredClass entry;
    entry.Type = &typeid(T);
    entry.Name = TObject::ClassNameOf(typeid(T));
    if constexpr (std::is_base_of_v<TComponent, T> && std::is_constructible_v<T, TComponent*>)
        entry.CreateComponent = [](TComponent* owner) -> TComponent* { return new T(owner); };
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
        entry.Create = []() -> TPersistent* { return new T(); };
    entry.IsInstance = [](const TObject* object) { return dynamic_cast<const T*>(object) != nullptr; };
    RegisterClassEntry(entry);
}
// Registers every class given.
template <typename... T> void RegisterClasses() { (RegisterClass<T>(), ...); }

// Names are compared ignoring ASCII case, as identifiers are.
const TRegisteredClass* GetClass(std::string_view name);
// As GetClass, but raises EClassNotFound "Class %s not found".
const TRegisteredClass& FindClass(std::string_view name);
void UnRegisterClass(std::string_view name);

} // namespace plat
