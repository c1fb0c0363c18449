// A list built from scene data: the variant types, the prefab source record
// with its template reference, and the scene-named fields.

#include <gtest/gtest.h>

#include "engine/core/SceneData.h"
#include "engine/core/TypeRegistry.h"
#include "tests/shell/widgets/loop_scroll/LoopScrollFixture.h"

using namespace loopscroll_test;
using namespace engine::core;

namespace {

// Adds nothing to the shared fixture; the separate name only groups the scene data test in the
// output.
class LoopScrollSceneDataTest : public LoopScrollFixture {};

// Builds a whole list from text, then checks three things in turn: the fields that were read, a
// refill that uses the parsed template, and the type information of the variant.
TEST_F(LoopScrollSceneDataTest, AVerticalListFromSceneDataFillsItsView) {
    auto doc = SceneData::Parse(R"({"template": "Screen", "root": {
      "rect": {"sizeDelta": [400, 500]},
      "components": [{"type": "Canvas"}],
      "children": [
        {"name": "item", "active": false, "rect": {"sizeDelta": [400, 100]},
         "components": [{"type": "LayoutElement", "fields": {"preferredHeight": 100}}]},
        {"name": "list", "rect": {"sizeDelta": [400, 500]},
         "components": [{"type": "LoopVerticalScrollRect", "fields": {
            "prefabSource": {"Template": {"ref": "item"}},
            "totalCount": 1000, "rubberScale": 0.5, "reverseDirection": false,
            "m_Content": {"ref": "list/content", "component": "RectTransform"},
            "m_MovementType": "Clamped", "m_DecelerationRate": 0.2}}],
         "children": [{"name": "content", "rect": {"anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1], "sizeDelta": [0, 0]},
                       "components": [{"type": "VerticalLayoutGroup", "fields": {"childForceExpandHeight": false}},
                                      {"type": "ContentSizeFitter", "fields": {"verticalFit": "PreferredSize"}}]}]}]}})",
                                "screen.json");
    // References in the text and FindPath both start below the root here, so "list" and
    // "list/content" leave out the root's own name.
    auto roots = SceneData::Build(*doc);
    ASSERT_EQ(roots.size(), 1u);
    auto* l = roots[0]->FindPath("list")->GetComponent<LoopScrollRect>();
    ASSERT_NE(l, nullptr);
    EXPECT_NE(dynamic_cast<LoopVerticalScrollRect*>(l), nullptr);
    EXPECT_FALSE(l->m_Horizontal) << "the vertical variant's own default";
    // The scene data sets no direction sign, so -1 has to come from the vertical variant itself.
    EXPECT_EQ(l->directionSign, -1);
    EXPECT_EQ(l->totalCount, 1000);
    EXPECT_EQ(l->rubberScale, 0.5f);
    EXPECT_EQ(l->m_MovementType, LoopScrollRect::MovementType::Clamped);
    EXPECT_FLOAT_EQ(l->m_DecelerationRate, 0.2f);
    // The items are 100 high in a 500 high view, so five fit. The window runs from 300 to 305,
    // with the end index one past the last live item.
    l->RefillCells(300);
    Step();
    EXPECT_EQ(l->ItemTypeStart(), 300);
    EXPECT_EQ(l->ItemTypeEnd(), 305);
    EXPECT_EQ(l->Content()->GetChild(0)->GetGameObject()->Name(), "item") << "named with indices only while RefreshItem is set";
    const TypeInfo* vertical = TypeInfo::Find("LoopVerticalScrollRect");
    ASSERT_NE(vertical, nullptr);
    EXPECT_TRUE(vertical->IsA(*TypeInfo::Find("LoopScrollRect")));
    // The flag turns true only when the field is listed and its tooltip matches, so a missing
    // field and a wrong tooltip both fail the one check below.
    bool found = false;
    for (const FieldInfo* f : vertical->AllFields())
        if (f->name == "totalCount") found = f->tooltip == "Total count, negative means INFINITE mode";
    EXPECT_TRUE(found) << "the variant shows the base's fields with their tooltips";
}

} // namespace
