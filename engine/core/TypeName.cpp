/*
 * Turns the compiler's type names into readable text: DemangleTypeName yields the qualified name,
 * and SimpleTypeName cuts such a name down to its last part.
 */
#include "engine/core/TypeName.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace engine::core {

namespace {

std::string Demangle(const char* mangled) {
    int status = 0;
    // The demangler allocates its result with malloc, so the pointer must release it with free,
    // not delete.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                      std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

} // namespace

std::string DemangleTypeName(const std::type_info& type) { return Demangle(type.name()); }
std::string DemangleTypeName(std::type_index type) { return Demangle(type.name()); }

std::string SimpleTypeName(std::string_view qualified) {
    // The last "::" outside template arguments starts the simple name.
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < qualified.size(); ++i) {
        const char c = qualified[i];
        // Tracks nesting so that "::" inside arguments is ignored: "n::Box<a::B>" sets start to 3
        // and keeps "Box<a::B>".
        if (c == '<' || c == '(') ++depth;
        else if ((c == '>' || c == ')') && depth > 0) --depth;
        else if (depth == 0 && c == ':' && i + 1 < qualified.size() && qualified[i + 1] == ':') {
            start = i + 2;
            ++i;
        }
    }
    return std::string(qualified.substr(start));
}

} // namespace engine::core
