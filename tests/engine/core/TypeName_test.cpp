/*
 * Checks that type names come out demangled with their scopes, and that shortening one drops the
 * scopes outside template arguments while those inside stay.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/core/TypeName.h"

namespace outer::inner {
struct Thing {};
template <class T>
struct Box {};
} // namespace outer::inner

using namespace engine::core;

TEST(TypeName, DemanglesAndStripsScopesOutsideTemplateArguments) {
    EXPECT_EQ(TypeNameOf<outer::inner::Thing>(), "outer::inner::Thing");
    EXPECT_EQ(DemangleTypeName(std::type_index(typeid(int))), "int");
    // Cutting at the last "::" would turn the Box row into "Thing>", so separators between angle
    // brackets must not count.
    struct Case {
        std::string qualified;
        std::string simple;
    } cases[] = {
        {"outer::inner::Thing", "Thing"},
        {"Thing", "Thing"},
        {"outer::inner::Box<outer::inner::Thing>", "Box<outer::inner::Thing>"},
        {"a::f(b::C)::Local", "Local"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(SimpleTypeName(c.qualified), c.simple) << c.qualified;
    EXPECT_EQ(SimpleTypeName(TypeNameOf<outer::inner::Box<outer::inner::Thing>>()), "Box<outer::inner::Thing>");
}
