// The widgets as scene data states them: field names, references between
// them, and that a template item cloned by a group keeps its configuration.

#include <gtest/gtest.h>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/SceneData.h"
#include "shell/framework/I18nHelper.h"
#include "shell/framework/MyImage.h"
#include "shell/widgets/button/MyButton.h"
#include "shell/widgets/tab_group/TapGroupClose.h"

namespace {

// References here are full paths that begin with the root's name, and they name the component
// wanted at the target. The Tab object is inactive because it serves only as the template, and its
// image, button and item refer to parts of the same object, so a clone has to redirect them.
constexpr const char* kScene = R"({
  "scene": "Widgets",
  "objects": [{
    "name": "Canvas",
    "rect": {},
    "components": [{ "type": "Canvas" }],
    "children": [
      {
        "name": "Strip",
        "rect": { "sizeDelta": [300, 60] },
        "components": [{
          "type": "TapGroupClose",
          "fields": {
            "selected": 1,
            "template": { "ref": "Canvas/Tab", "component": "TapGroupCloseItem" },
            "TextColor_Selected": "#FF0000",
            "TextColor_UnSelect": "#00FF00"
          }
        }]
      },
      {
        "name": "Tab",
        "active": false,
        "rect": { "sizeDelta": [100, 60] },
        "components": [
          { "type": "MyImage", "fields": { "type": "Sliced", "fillCenter": false } },
          { "type": "MyButton", "fields": { "sfxName": "SFX/tab", "longPressDuration": 0.5, "playSfx": false,
                                            "targetGraphic": { "ref": "Canvas/Tab", "component": "MyImage" } } },
          { "type": "TapGroupCloseItem", "fields": {
              "img": { "ref": "Canvas/Tab", "component": "MyImage" },
              "text": { "ref": "Canvas/Tab/Label", "component": "Text" } } },
          { "type": "I18nHelper", "fields": { "data": "tab.home" } }
        ],
        "children": [{ "name": "Label", "rect": {}, "components": [{ "type": "Text", "fields": { "text": "Home" } }] }]
      }
    ]
  }]
})";

// Checks the parsed fields first, then clones the template through SetCount and checks each copy's
// fields and references, and finally the colours that selection paints.
TEST(WidgetSceneData, GroupsButtonsAndImagesReadTheirFieldsAndCloneWhole) {
    engine::core::Engine engine{engine::core::EngineSettings{.manual_clock = true}};
    auto doc = engine::core::SceneData::Parse(kScene, "widgets.json");
    auto roots = engine::core::SceneData::Build(*doc);
    ASSERT_EQ(roots.size(), 1u);
    // FindPath starts below the root, so the path is "Strip" here although references in the scene
    // text begin with "Canvas/".
    auto* strip = roots[0]->FindPath("Strip")->GetComponent<TapGroupClose>();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->selected, 1);
    // The scene gives no showNum; 1 is the value a strip has before its first SetCount.
    EXPECT_EQ(strip->showNum, 1);
    // The field is called "template" in the scene, but that word is a C++ keyword, so the member
    // carries an underscore.
    ASSERT_TRUE(strip->template_);
    auto* tab = roots[0]->FindPath("Tab");
    EXPECT_EQ(tab->GetComponent<Vantrel::I18nHelper>()->data, "tab.home");

    // Makes two clones and paints them at once, using the selection read from the scene.
    strip->SetCount(2);
    ASSERT_EQ(strip->Count(), 2);
    for (int i = 0; i < 2; ++i) {
        TapGroupCloseItem* item = (*strip)[i];
        // The items must be copies and not the template, and they must be active although the
        // template is not.
        ASSERT_NE(item->GetGameObject(), tab);
        EXPECT_TRUE(item->GetGameObject()->ActiveSelf());
        ASSERT_TRUE(item->img);
        EXPECT_EQ(item->img->GetGameObject(), item->GetGameObject()) << "references inside the copy point into it";
        EXPECT_EQ(item->img->type, engine::ui::Image::Type::Sliced);
        EXPECT_FALSE(item->img->fillCenter);
        ASSERT_TRUE(item->text);
        // The label is a child object, so this shows that children are cloned along with the item.
        EXPECT_EQ(item->text->GetText(), "Home");
        MyButton* button = item->button();
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->sfxName, "SFX/tab");
        EXPECT_FLOAT_EQ(button->longPressDuration, 0.5f);
        EXPECT_FALSE(button->playSfx);
        // The button's graphic must be the image of this same copy. If it still pointed at the
        // template, the button would work on a hidden object.
        EXPECT_EQ(button->targetGraphic.Get(), item->img.Get());
    }
    // The scene's six-digit #FF0000 becomes red with full alpha.
    EXPECT_EQ((*strip)[1]->text->color, (engine::core::Color{1, 0, 0, 1})) << "selected 1 from the scene";
    EXPECT_EQ((*strip)[0]->text->color, (engine::core::Color{0, 1, 0, 1}));
    // Moving the selection has to repaint both tabs, the new one and the one that loses it.
    strip->SetShowIndex(0);
    EXPECT_EQ((*strip)[0]->text->color, (engine::core::Color{1, 0, 0, 1}));
    EXPECT_EQ((*strip)[1]->text->color, (engine::core::Color{0, 1, 0, 1}));
}

} // namespace
