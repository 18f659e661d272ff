/*
 * Keeps one process-wide map from case-folded class names to registration entries; registration,
 * lookup and removal all fold the name first, so names that differ only in ASCII case share one
 * entry.
 */
#include "platform/runtime/ClassRegistry.h"

#include <map>

namespace plat {

namespace {

// Only ASCII a-z are upper-cased, so "myGrid" and "MYGRID" both become "MYGRID"; every other byte
// passes through unchanged.
String FoldCase(std::string_view name) {
    String key(name);
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
}

// Classes register from static initialisers of many libraries, so the map is created on first use.
std::map<String, TRegisteredClass>& Registry() {
    static auto* registry = new std::map<String, TRegisteredClass>;
    return *registry;
}

} // namespace

void RegisterClassEntry(const TRegisteredClass& entry) {
    auto& registry = Registry();
    String key = FoldCase(entry.Name);
    auto it = registry.find(key);
    if (it != registry.end()) {
        // The same type under the same folded name is a repeated registration and is ignored, not
        // replaced.
        if (*it->second.Type == *entry.Type) return;
        throw EFilerError("A class named " + entry.Name + " already exists");
    }
    registry.emplace(std::move(key), entry);
}

const TRegisteredClass* GetClass(std::string_view name) {
    auto& registry = Registry();
    auto it = registry.find(FoldCase(name));
    return it == registry.end() ? nullptr : &it->second;
}

const TRegisteredClass& FindClass(std::string_view name) {
    const TRegisteredClass* entry = GetClass(name);
    if (entry == nullptr) throw EClassNotFound("Class " + String(name) + " not found");
    return *entry;
}

void UnRegisterClass(std::string_view name) {
    Registry().erase(FoldCase(name));
}

} // namespace plat
