/*
 * Collects a module's name, types and static methods while its entry runs. Type adds the
 * declaration and returns a builder, and the builder's StaticMethod calls append to that
 * declaration. Bad input throws before anything is stored.
 */
#include "engine/hotupdate/ModuleRegistry.h"

#include <stdexcept>

namespace engine::hotupdate {

void ModuleRegistry::SetName(std::string name) {
    if (name.empty()) throw std::logic_error("ModuleRegistry::SetName: a module name must not be empty");
    _name = std::move(name);
}

ModuleRegistry::TypeBuilder ModuleRegistry::Type(std::string full_name) {
    if (full_name.empty()) throw std::logic_error("ModuleRegistry::Type: a type name must not be empty");
    // Called for its side effect: the type is listed even if no method follows.
    Find(full_name);
    return TypeBuilder(*this, std::move(full_name));
}

ModuleRegistry::TypeDecl& ModuleRegistry::Find(const std::string& full_name) {
    for (auto& t : _types)
        if (t.full_name == full_name) return t;
    _types.push_back(TypeDecl{full_name, {}});
    return _types.back();
}

ModuleRegistry::TypeBuilder& ModuleRegistry::TypeBuilder::StaticMethod(std::string name, StaticMethodFn fn) {
    if (name.empty()) throw std::logic_error("ModuleRegistry: a method name of type " + _type + " must not be empty");
    if (!fn) throw std::logic_error("ModuleRegistry: method " + _type + "." + name + " has no function");
    // Looked up by name on each call, since a kept reference would dangle once another Type call
    // made the vector grow.
    TypeDecl& decl = _registry.Find(_type);
    for (auto& m : decl.methods)
        if (m.first == name) throw std::logic_error("ModuleRegistry: method " + _type + "." + name + " declared twice");
    decl.methods.emplace_back(std::move(name), std::move(fn));
    return *this;
}

} // namespace engine::hotupdate
