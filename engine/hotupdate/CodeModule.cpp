/*
 * Copies a registry's declarations into types and methods the module owns, so the registry may go
 * away after construction. Lookups scan in declaration order.
 */
#include "engine/hotupdate/CodeModule.h"

namespace engine::hotupdate {

const ModuleMethod* ModuleType::FindMethod(std::string_view name) const {
    for (const auto& m : _methods)
        if (m.Name() == name) return &m;
    return nullptr;
}

CodeModule::CodeModule(const ModuleRegistry& registry, std::string source)
    : _name(registry.Name()), _source(std::move(source)) {
    for (const auto& decl : registry.Types()) {
        // Each type has its own allocation, so its address stays the same when the vector grows.
        auto type = std::make_unique<ModuleType>(decl.full_name);
        for (const auto& [name, fn] : decl.methods) type->_methods.emplace_back(name, fn);
        _types.push_back(std::move(type));
    }
}

const ModuleType* CodeModule::FindType(std::string_view full_name) const {
    for (const auto& t : _types)
        if (t->FullName() == full_name) return t.get();
    return nullptr;
}

} // namespace engine::hotupdate
