/*
 * Builds UI hierarchies from JSON scene data and checks that fields, references between objects
 * and event listeners arrive in the live components. The first test parses a window, builds it and
 * then walks the result by path, ending with a press that travels from one button to another. The
 * second feeds in a bad enum name and checks that the build reports the field and leaves no
 * objects behind.
 */
#include <gtest/gtest.h>

#include "engine/core/SceneData.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "tests/engine/ui/UiFixture.h"

using namespace engine::core;
using namespace engine::ui;

namespace {

class SceneDataUiTest : public testsupport::UiFixture {};

TEST_F(SceneDataUiTest, WidgetsBuildFromSceneDataWithReferencesAndListeners) {
    // The slider refers to its own child and the first button's listener to a sibling listed after
    // it, so references can only be resolved once the objects they name exist.
    auto doc = SceneData::Parse(R"({"template": "Window", "root": {
      "rect": {"sizeDelta": [400, 300]},
      "components": [{"type": "Canvas", "fields": {"renderMode": "ScreenSpaceOverlay", "sortingOrder": 3}}],
      "children": [
        {"name": "Slider", "rect": {"sizeDelta": [200, 20]},
         "components": [{"type": "Slider", "fields": {"value": 0.25, "fillRect": {"ref": "Slider/Fill", "component": "RectTransform"}}}],
         "children": [{"name": "Fill", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
                       "components": [{"type": "Image", "fields": {"color": "#00FF00", "raycastTarget": false}}]},
                      {"name": "txt_tips", "rect": {},
                       "components": [{"type": "Text", "fields": {"text": "初始化中...", "fontSize": 20, "alignment": "MiddleCenter"}}]}]},
        {"name": "btn_ok", "rect": {"sizeDelta": [80, 30]},
         "components": [{"type": "Image", "fields": {"sprite": null}},
                        {"type": "Button", "fields": {"onClick": {"listeners": [
                            {"target": {"ref": "btn_two", "component": "Button"}, "method": "Press"}]}}}]},
        {"name": "btn_two", "rect": {}, "components": [{"type": "Button"}]}]}})",
                                "window.json");
    auto roots = SceneData::Build(*doc);
    ASSERT_EQ(roots.size(), 1u);
    GameObject* root = roots[0];
    EXPECT_EQ(root->GetComponent<Canvas>()->sortingOrder, 3);
    auto* slider = root->FindPath("Slider")->GetComponent<Slider>();
    ASSERT_NE(slider, nullptr);
    EXPECT_FLOAT_EQ(slider->Value(), 0.25f);
    // The document sets the fill's anchorMax to 1; the slider has replaced it with its value of
    // 0.25 without any engine step.
    EXPECT_FLOAT_EQ(slider->fillRect->AnchorMax().x, 0.25f) << "the fill follows the value from the start";
    auto* fill = root->FindPath("Slider/Fill")->GetComponent<Image>();
    // The colour is written without an alpha part and is read as fully opaque.
    EXPECT_EQ(fill->color, (Color{0, 1, 0, 1}));
    EXPECT_FALSE(fill->raycastTarget);
    auto* tips = root->FindPath("Slider/txt_tips")->GetComponent<Text>();
    EXPECT_EQ(tips->text, "初始化中...");
    EXPECT_EQ(tips->alignment, engine::text::TextAnchor::MiddleCenter);
    auto* button = root->FindPath("btn_ok")->GetComponent<Button>();
    // Counts the listener that came from the scene data, before any is added in code.
    ASSERT_EQ(button->onClick.PersistentCount(), 1);
    int presses = 0;
    // This listener sits on the second button, so the count rises only if pressing the first one
    // is passed on through the reference.
    root->FindPath("btn_two")->GetComponent<Button>()->onClick.AddListener([&] { ++presses; });
    button->Press();
    EXPECT_EQ(presses, 1) << "the scene-data listener pressed the second button";
}

TEST_F(SceneDataUiTest, WrongFieldValuesNameTheFieldAndCreateNothing) {
    auto doc = SceneData::Parse(R"({"template": "W", "root": {"rect": {},
        "components": [{"type": "Text", "fields": {"alignment": "Sideways"}}]}})", "bad.json");
    // Taken after parsing, so the comparison below covers only what Build creates.
    size_t before = Object::LiveCount();
    try {
        SceneData::Build(*doc);
        // Reached only if Build does not throw; without it a silently accepted value would let the
        // test pass.
        ADD_FAILURE() << "an unknown alignment name must be refused";
    } catch (const SceneDataError& e) {
        EXPECT_EQ(e.FieldName(), "alignment");
    }
    // The root and its component come before the bad field in the document, yet nothing of them
    // may stay alive after the exception.
    EXPECT_EQ(Object::LiveCount(), before);
}

} // namespace
