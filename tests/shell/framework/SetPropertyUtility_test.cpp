/*
 * Checks setters that write a new value into a variable and return whether it really changed. Each
 * call compares against what the previous call stored, so the expectations within a test depend on
 * their order. Colours and structs compare by value, pointers and handles by identity, and a
 * handle whose object has been destroyed counts as empty.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "shell/framework/SetPropertyUtility.h"

using engine::core::Color;
using engine::core::Engine;
using engine::core::EngineSettings;
using engine::core::GameObject;
using engine::core::Ref;
using Vantrel::SetPropertyUtility;

namespace {

TEST(SetPropertyUtilityTest, ColorChangesOnlyWhenAComponentDiffers) {
    Color current{0.1f, 0.2f, 0.3f, 1.0f};
    EXPECT_FALSE(SetPropertyUtility::SetColor(current, {0.1f, 0.2f, 0.3f, 1.0f}));
    // Only alpha differs, 1.0 against 0.5, so a comparison of red, green and blue alone would miss
    // this change.
    EXPECT_TRUE(SetPropertyUtility::SetColor(current, {0.1f, 0.2f, 0.3f, 0.5f}));
    EXPECT_EQ(current.a, 0.5f);
}

TEST(SetPropertyUtilityTest, StructsCompareByValue) {
    int limit = 10;
    EXPECT_FALSE(SetPropertyUtility::SetStruct(limit, 10));
    EXPECT_TRUE(SetPropertyUtility::SetStruct(limit, 11));
    EXPECT_EQ(limit, 11);
    std::string text = "a";
    EXPECT_FALSE(SetPropertyUtility::SetEquatableStruct(text, std::string("a")));
    EXPECT_TRUE(SetPropertyUtility::SetEquatableStruct(text, std::string("b")));
    EXPECT_EQ(text, "b");
}

TEST(SetPropertyUtilityTest, ReferencesCompareByIdentityAndAbsentEqualsAbsent) {
    int a = 1, b = 1;
    int* current = nullptr;
    EXPECT_FALSE(SetPropertyUtility::SetClass(current, nullptr));
    EXPECT_TRUE(SetPropertyUtility::SetClass(current, &a));
    EXPECT_EQ(current, &a);
    EXPECT_FALSE(SetPropertyUtility::SetClass(current, &a));
    EXPECT_TRUE(SetPropertyUtility::SetClass(current, &b)); // equal value, another object
    EXPECT_TRUE(SetPropertyUtility::SetClass(current, nullptr));
    EXPECT_EQ(current, nullptr);

    std::shared_ptr<int> shared;
    EXPECT_FALSE(SetPropertyUtility::SetClass(shared, nullptr));
    auto made = std::make_shared<int>(3);
    EXPECT_TRUE(SetPropertyUtility::SetClass(shared, made));
    EXPECT_EQ(shared, made);
    EXPECT_FALSE(SetPropertyUtility::SetClass(shared, made));
}

TEST(SetPropertyUtilityTest, DestroyedObjectReadsAsAbsent) {
    Engine engine(EngineSettings{.manual_clock = true, .playing = false});
    GameObject* go = GameObject::Create("Target");
    Ref<GameObject> current;
    // The handle first holds a live object, so the last expectation is about a handle that went
    // dead and not one that was never set.
    EXPECT_TRUE(SetPropertyUtility::SetClass(current, Ref<GameObject>(go)));
    EXPECT_FALSE(SetPropertyUtility::SetClass(current, Ref<GameObject>(go)));
    engine::core::Destroy(go); // at once outside play mode
    // Nothing cleared the stored handle, yet it equals an empty one because its object is gone, so
    // no change is reported.
    EXPECT_FALSE(SetPropertyUtility::SetClass(current, Ref<GameObject>()));
}

} // namespace
