/*
 * Gives objects their run-time class name by demangling the mangled type name through the C++ ABI
 * and cutting it to its last identifier.
 */
#include "platform/runtime/System.h"

#include <cxxabi.h>
#include <cstdlib>
#include <memory>

namespace plat {

String TObject::ClassNameOf(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     std::free);
    String name = (status == 0 && demangled) ? String(demangled.get()) : String(type.name());
    // Drop namespaces and template arguments: the platform's class names are plain identifiers.
    auto lt = name.find('<');
    // Cutting at '<' first keeps any '::' inside the template arguments from being taken, so
    // plat::TList<plat::TItem> gives TList.
    if (lt != String::npos) name.erase(lt);
    auto colon = name.rfind("::");
    if (colon != String::npos) name.erase(0, colon + 2);
    return name;
}

String TObject::ClassName() const { return ClassNameOf(typeid(*this)); }

} // namespace plat
