#pragma once
// What a hot-update module declares about itself: its name, its types (by
// full name) and their public static methods. The loader hands a registry to
// the module's exported entry right after loading it:
//
//   VANTREL_MODULE_ENTRY(registry) {
//       registry.SetName("Remote");
//       registry.Type("APP").StaticMethod("StartUp", &APP::StartUp);
//   }
//
// A type or method declared twice is a programming error of the module
// (std::logic_error), so is an empty name.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace engine::hotupdate {

// A public static method without parameters; its result, if any, is dropped.
using StaticMethodFn = std::function<void()>;

class ModuleRegistry {
public:
    class TypeBuilder {
    public:
        TypeBuilder& StaticMethod(std::string name, StaticMethodFn fn);

    private:
        friend class ModuleRegistry;
        TypeBuilder(ModuleRegistry& registry, std::string type) : _registry(registry), _type(std::move(type)) {}
        ModuleRegistry& _registry;
        std::string _type;
    };

    struct TypeDecl {
        std::string full_name;
        std::vector<std::pair<std::string, StaticMethodFn>> methods; // declaration order
    };

    void SetName(std::string name);
    const std::string& Name() const { return _name; }

    // Declares the type `full_name` ("APP", "Game.Net.Client") and returns a
    // builder for its static methods. Declaring an existing type returns its builder.
    TypeBuilder Type(std::string full_name);

    const std::vector<TypeDecl>& Types() const { return _types; }

private:
    TypeDecl& Find(const std::string& full_name);
    std::string _name;
    std::vector<TypeDecl> _types;
};

} // namespace engine::hotupdate

// The C entry every module exports; the loader looks it up by this name.
#define VANTREL_MODULE_ENTRY_SYMBOL "vantrel_module_register"
#define VANTREL_MODULE_ENTRY(registry)                                                                     \
    extern "C" __attribute__((visibility("default"))) void vantrel_module_register(                        \
        ::engine::hotupdate::ModuleRegistry& registry)
