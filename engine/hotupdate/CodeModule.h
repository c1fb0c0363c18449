#pragma once
// A loaded hot-update module: its declared name and types. Modules stay
// loaded for the life of the process, so pointers to them, their types and
// methods never dangle.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/hotupdate/ModuleRegistry.h"

namespace engine::hotupdate {

class ModuleMethod {
public:
    ModuleMethod(std::string name, StaticMethodFn fn) : _name(std::move(name)), _fn(std::move(fn)) {}
    const std::string& Name() const { return _name; }
    // Calls the static method; whatever it throws reaches the caller.
    void Invoke() const { _fn(); }

private:
    std::string _name;
    StaticMethodFn _fn;
};

class ModuleType {
public:
    explicit ModuleType(std::string full_name) : _full_name(std::move(full_name)) {}
    const std::string& FullName() const { return _full_name; }
    // The public static method `name` (exact, case-sensitive), or nullptr.
    const ModuleMethod* FindMethod(std::string_view name) const;
    const std::vector<ModuleMethod>& Methods() const { return _methods; }

private:
    friend class CodeModule;
    std::string _full_name;
    std::vector<ModuleMethod> _methods;
};

class CodeModule {
public:
    CodeModule(const ModuleRegistry& registry, std::string source);
    const std::string& Name() const { return _name; }
    // Where the bytes came from (an asset address or a file), for messages.
    const std::string& Source() const { return _source; }
    // The type with this full name (exact, case-sensitive), or nullptr.
    const ModuleType* FindType(std::string_view full_name) const;
    const std::vector<std::unique_ptr<ModuleType>>& Types() const { return _types; }

private:
    std::string _name;
    std::string _source;
    std::vector<std::unique_ptr<ModuleType>> _types;
};

} // namespace engine::hotupdate
