#pragma once
// Readable C++ class names for logs and error texts.

#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>

namespace engine::core {

// The demangled, namespace-qualified name ("Vantrel::Foo"); the raw name when
// it cannot be demangled.
std::string DemangleTypeName(const std::type_info& type);
std::string DemangleTypeName(std::type_index type);
// The name without its namespaces or enclosing classes ("Foo" for
// "Vantrel::Foo", "Box<a::B>" for "n::Box<a::B>").
std::string SimpleTypeName(std::string_view qualified);

template <class T>
std::string TypeNameOf() {
    return DemangleTypeName(typeid(T));
}

} // namespace engine::core
