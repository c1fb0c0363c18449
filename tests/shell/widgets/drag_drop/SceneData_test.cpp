// The widgets' scene fields, filled from scene data before their creation runs.
#include <gtest/gtest.h>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/SceneData.h"
#include "engine/ui/Screen.h"
#include "shell/widgets/drag_background/DragBG.h"
#include "shell/widgets/drag_drop/DragItem.h"
#include "shell/widgets/drag_drop/DropItem.h"
#include "shell/widgets/drag_drop/DropItemContainer.h"

using namespace engine::core;

namespace {

// Builds a small widget tree from scene data and checks what each widget holds once its creation
// has run. Parse reads the text, Build makes the objects, and the widgets are then found by path
// and compared with the data. Some expected values stand in the text as they are. Others, such as
// the card's index and the background's limits, are worked out by the widgets from fields that
// must be set first.
TEST(DragWidgetsSceneData, FieldsAndReferencesAreSetBeforeCreation) {
    Engine engine{EngineSettings{.manual_clock = true}};
    engine::ui::Screen::SetSize(800, 600);
    auto doc = SceneData::Parse(R"({"template": "Board", "root": {
      "rect": {"sizeDelta": [800, 600]},
      "components": [{"type": "Canvas"}],
      "children": [
        {"name": "slot0", "rect": {"sizeDelta": [100, 100]},
         "components": [{"type": "DropItem", "fields": {"index": 7, "rt": {"ref": "slot0", "component": "RectTransform"}}}],
         "children": [
           {"name": "card", "rect": {"sizeDelta": [50, 50]},
            "components": [{"type": "Image"},
                           {"type": "DragItem", "fields": {"_offset": [3, 4, 0], "canDrag": false,
                              "overlayParent": {"ref": "overlay", "component": "RectTransform"},
                              "dropItemContainer": {"ref": "slots", "component": "DropItemContainer"}}}]}]},
        {"name": "slots", "rect": {},
         "components": [{"type": "DropItemContainer", "fields": {"items": [
            {"ref": "slot0", "component": "DropItem"}, null]}}]},
        {"name": "overlay", "rect": {}},
        {"name": "viewport", "rect": {"sizeDelta": [300, 200]},
         "children": [{"name": "map", "rect": {"sizeDelta": [600, 500]},
                       "components": [{"type": "Image"},
                                      {"type": "DragBG", "fields": {"horizontalDragable": false, "reverse": true}}]}]}]}})",
                                "board.json");
    // The card refers to overlay and slots, which come after it in the text, so its references can
    // only be resolved once those later objects exist.
    auto roots = SceneData::Build(*doc);
    ASSERT_EQ(roots.size(), 1u);
    GameObject* root = roots[0];
    auto* card = root->FindPath("slot0/card")->GetComponent<DragItem>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->index, 7) << "found on the parent slot at creation";
    EXPECT_EQ(card->_offset, (Vector3{3, 4, 0}));
    EXPECT_FALSE(card->canDrag);
    EXPECT_EQ(card->overlayParent.Get(), root->FindPath("overlay")->GetRectTransform());
    // The data gives the card neither checkPoint nor rt, so creation has to fill both, with the
    // same transform.
    EXPECT_EQ(card->checkPoint.Get(), card->rt.Get());
    auto* slots = root->FindPath("slots")->GetComponent<DropItemContainer>();
    EXPECT_EQ(card->dropItemContainer.Get(), slots);
    ASSERT_EQ(slots->items.size(), 2u);
    EXPECT_EQ(slots->items[0]->index, 7);
    EXPECT_FALSE(slots->items[1]) << "entries may be empty";

    auto* bg = root->FindPath("viewport/map")->GetComponent<DragBG>();
    ASSERT_NE(bg, nullptr);
    EXPECT_TRUE(bg->reverse);
    // The map is 600 wide in a 300 wide viewport, so an unlocked axis would have room to move;
    // zero limits show that horizontalDragable was already false.
    EXPECT_EQ(bg->minX, 0) << "the locked axis was known when the limits were first computed";
    EXPECT_EQ(bg->maxX, 0);
    // Half the overhang in height is (500 - 200) / 2 = 150, and the limit stops 2 short of it.
    EXPECT_EQ(bg->maxY, 148);
}

} // namespace
