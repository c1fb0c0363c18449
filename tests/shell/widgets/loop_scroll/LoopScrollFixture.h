/*
 * Builds the scene shared by the loop scroll tests and gives them helpers to advance it, drag in
 * it and read it back. The constructor sets the screen size and the canvas; a test then calls
 * Build, which creates the pager, list, content and item template, wires them into a
 * LoopScrollRect and runs one frame. Drag sends pointer positions to the event system and steps
 * the engine after each move. Tests judge the outcome from the recorder's events, the content's
 * children and the list's own state. Build has to come first, since list and content are null
 * until then.
 */
#pragma once
// A loop scroll list on an 800 x 600 overlay canvas, driven through a real
// event system, real layout groups and the manual clock.
//
//   canvas (screen pixels; centre 400, 300)
//     pager   800 x 600, a drag recorder standing in for a parent scroller
//       list  400 x 500 at the centre (screen x 200..600, y 50..550), Image
//         content  top-stretched, pivot at the top (vertical) or left (horizontal),
//                  a vertical / horizontal layout group or a grid, sized by a fitter
//   template  inactive item: Image + LayoutElement (preferred 100 x 100)

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/RectTransform.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/ContentSizeFitter.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/GridLayoutGroup.h"
#include "engine/ui/HorizontalLayoutGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutElement.h"
#include "engine/ui/Screen.h"
#include "engine/ui/VerticalLayoutGroup.h"
#include "shell/widgets/loop_scroll/LoopScrollRect.h"

namespace loopscroll_test {

using engine::core::GameObject;
using engine::core::RectTransform;
using engine::core::Transform;
using engine::core::Vector2;

// Receives whatever the list hands to its parent.
class DragRecorder : public engine::core::Component,
                     public engine::ui::IInitializePotentialDragHandler,
                     public engine::ui::IBeginDragHandler,
                     public engine::ui::IDragHandler,
                     public engine::ui::IEndDragHandler {
public:
    // Callback names in order of arrival. Nothing clears them, so a test can compare the whole
    // sequence since Build.
    std::vector<std::string> events;
    void OnInitializePotentialDrag(engine::ui::PointerEventData&) override { events.push_back("init"); }
    void OnBeginDrag(engine::ui::PointerEventData&) override { events.push_back("begin"); }
    void OnDrag(engine::ui::PointerEventData&) override { events.push_back("drag"); }
    void OnEndDrag(engine::ui::PointerEventData&) override { events.push_back("end"); }
};

enum class Layout { Vertical, Horizontal, Grid3 };

struct ListOptions {
    Layout layout = Layout::Vertical;
    int totalCount = 100;
    float item = 100;       // preferred size along the axis (linear) or cell size (grid)
    float spacing = 0;
    // Passed to the list for every layout, but it changes the content's anchors only when the
    // layout is not Horizontal.
    bool reverse = false;
    bool enableDragInParent = false;
    Vector2 viewSize{400, 500};
};

class LoopScrollFixture : public ::testing::Test {
protected:
    LoopScrollFixture() {
        engine::ui::Screen::SetSize(800, 600);
        canvas_go = GameObject::CreateUI("Canvas");
        canvas_go->AddComponent<engine::ui::Canvas>();
        // With no threshold, a move of one or two pixels already starts a drag; the tests rely on
        // this with opening steps such as {0, -1}.
        es.pixelDragThreshold = 0;
    }

    // Leaves anchors and pivot at their defaults, which suits boxes of a fixed size. The content
    // stretches with its parent, so Build sets it up by hand.
    GameObject* UiChild(const char* name, Transform* parent, Vector2 size) {
        GameObject* go = GameObject::Create(name, parent, true);
        go->GetRectTransform()->SetSizeDelta(size);
        return go;
    }

    // A second call overwrites the pointers but leaves the earlier objects in the scene, so tests
    // that loop over cases destroy pager between rounds.
    LoopScrollRect* Build(const ListOptions& o = {}) {
        options = o;
        {
            // The scope closes before the Step below, so the list has its content, template and
            // count before its first frame runs.
            engine::core::ConstructionScope scope;
            pager = UiChild("pager", canvas_go->GetTransform(), {800, 600});
            recorder = pager->AddComponent<DragRecorder>();
            list_go = UiChild("list", pager->GetTransform(), o.viewSize);
            list_go->AddComponent<engine::ui::Image>();
            GameObject* content_go = GameObject::Create("content", list_go->GetTransform(), true);
            content = content_go->GetRectTransform();
            bool horizontal = o.layout == Layout::Horizontal;
            if (horizontal) {
                content->SetAnchorMin({0, 0});
                content->SetAnchorMax({0, 1});
                content->SetPivot({0, 0.5f});
            } else if (o.reverse) {
                // Anchored at its far end: the content grows upwards from the view's bottom.
                content->SetAnchorMin({0, 0});
                content->SetAnchorMax({1, 0});
                content->SetPivot({0.5f, 0});
            } else {
                content->SetAnchorMin({0, 1});
                content->SetAnchorMax({1, 1});
                content->SetPivot({0.5f, 1});
            }
            // Across the scroll axis the anchors stretch the content to the list's size; along it
            // the fitter supplies the length.
            content->SetSizeDelta({0, 0});
            content->SetAnchoredPosition({0, 0});
            auto* fitter = content_go->AddComponent<engine::ui::ContentSizeFitter>();
            if (horizontal) fitter->horizontalFit = engine::ui::ContentSizeFitter::FitMode::PreferredSize;
            else fitter->verticalFit = engine::ui::ContentSizeFitter::FitMode::PreferredSize;
            if (o.layout == Layout::Grid3) {
                auto* grid = content_go->AddComponent<engine::ui::GridLayoutGroup>();
                grid->constraint = engine::ui::GridLayoutGroup::Constraint::FixedColumnCount;
                grid->constraintCount = 3;
                grid->cellSize = {100, o.item};
                // Spacing applies between rows only. Three columns of 100 take 300 of the default
                // 400 width.
                grid->spacing = {0, o.spacing};
            } else if (horizontal) {
                auto* h = content_go->AddComponent<engine::ui::HorizontalLayoutGroup>();
                h->spacing = o.spacing;
                // Items keep their preferred size instead of sharing spare room; the positions
                // worked out in the tests depend on that.
                h->childForceExpandWidth = false;
            } else {
                auto* v = content_go->AddComponent<engine::ui::VerticalLayoutGroup>();
                v->spacing = o.spacing;
                v->childForceExpandHeight = false;
            }
            item_template = UiChild("template", canvas_go->GetTransform(), {100, 100});
            item_template->AddComponent<engine::ui::Image>();
            auto* le = item_template->AddComponent<engine::ui::LayoutElement>();
            le->preferredWidth = horizontal ? o.item : 100;
            le->preferredHeight = horizontal ? 100 : o.item;
            // Sits under the canvas, not the content, so it is never counted among the live items
            // and outlives a destroyed pager.
            item_template->SetActive(false);

            list = list_go->AddComponent<LoopScrollRect>();
            list->m_Content = content;
            list->m_Horizontal = horizontal;
            list->m_Vertical = !horizontal;
            list->prefabSource.Template = item_template;
            list->totalCount = o.totalCount;
            list->reverseDirection = o.reverse;
            list->enableDragInParent = o.enableDragInParent;
            list->RefreshItem = [this](Transform* item, int index) { refreshed.push_back(index); (void)item; };
        }
        // No cells are requested here; tests call RefillCells once Build has returned.
        Step();
        return list;
    }

    void Step(double dt = 1.0 / 60) { engine.Step(dt); }
    void StepFor(double seconds, double dt = 1.0 / 60) {
        // Adding a half rounds to the nearest frame: 1 second at 1/60 gives 60 frames even if the
        // division lands just below 60.
        int frames = static_cast<int>(seconds / dt + 0.5);
        for (int i = 0; i < frames; ++i) Step(dt);
    }

    // A press at `from`, moves by each of `steps` (one frame each), and optionally the release.
    void Drag(Vector2 from, const std::vector<Vector2>& steps, bool release = true) {
        // Steps are offsets, not positions: from {400, 301}, {0, -1} and {0, -100} visit y 300 and
        // 200. The release runs no frame, and with release false the caller must send PointerUp
        // itself.
        Vector2 p = from;
        es.PointerDown(p);
        for (Vector2 s : steps) {
            p = p + s;
            es.PointerMove(p);
            Step();
        }
        if (release) es.PointerUp(p);
    }

    // The names of the live items in sibling order.
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (Transform* t : content->Children()) out.push_back(t->GetGameObject()->Name());
        return out;
    }
    // Half-open like the item window: Range(2, 5) gives "2", "3", "4", ready to compare with
    // Names().
    std::vector<std::string> Range(int from, int to) const {
        std::vector<std::string> out;
        for (int i = from; i < to; ++i) out.push_back(std::to_string(i));
        return out;
    }

    // Declared before es, so it is built first and destroyed last. With the manual clock, time
    // passes only through Step.
    engine::core::Engine engine{engine::core::EngineSettings{.manual_clock = true}};
    engine::ui::EventSystem es;
    GameObject* canvas_go = nullptr;
    GameObject* pager = nullptr;
    GameObject* list_go = nullptr;
    GameObject* item_template = nullptr;
    DragRecorder* recorder = nullptr;
    RectTransform* content = nullptr;
    LoopScrollRect* list = nullptr;
    ListOptions options;
    std::vector<int> refreshed;
};

} // namespace loopscroll_test
