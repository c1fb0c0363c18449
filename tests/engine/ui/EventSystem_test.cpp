/*
 * Drives an EventSystem with synthetic pointer input and checks which objects receive which
 * events, and in what order. Recorder components append "object:event" strings to a shared list,
 * and Take() hands over what has gathered since the last call, so each expectation covers just the
 * steps before it. The pointer state lives in the EventSystem and carries over from step to step:
 * where the pointer was left decides which enter and exit events come next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/Button.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/ExecuteEvents.h"
#include "engine/ui/Image.h"
#include "tests/engine/ui/UiFixture.h"

using namespace engine::core;
using namespace engine::ui;

namespace {

std::vector<std::string> g_events;

// Records every pointer event it receives as "<object>:<event>".
class Recorder : public Component,
                 public IPointerDownHandler,
                 public IPointerUpHandler,
                 public IPointerClickHandler,
                 public IPointerEnterHandler,
                 public IPointerExitHandler,
                 public IInitializePotentialDragHandler,
                 public IBeginDragHandler,
                 public IDragHandler,
                 public IEndDragHandler,
                 public IDropHandler,
                 public IScrollHandler {
public:
    // Makes the up handler withdraw click eligibility, which works because the up event is
    // delivered before the click is decided.
    bool clear_click_on_up = false;
    // Makes the potential-drag handler switch off the threshold for this press, before any
    // movement is measured.
    bool drag_at_once = false;
    void Log(const char* what) { g_events.push_back(GetGameObject()->Name() + ":" + what); }
    void OnPointerDown(PointerEventData&) override { Log("down"); }
    void OnPointerUp(PointerEventData& d) override {
        Log("up");
        if (clear_click_on_up) d.eligibleForClick = false;
    }
    void OnPointerClick(PointerEventData&) override { Log("click"); }
    void OnPointerEnter(PointerEventData&) override { Log("enter"); }
    void OnPointerExit(PointerEventData&) override { Log("exit"); }
    void OnInitializePotentialDrag(PointerEventData& d) override {
        Log("init");
        if (drag_at_once) d.useDragThreshold = false;
    }
    void OnBeginDrag(PointerEventData&) override { Log("begin"); }
    void OnDrag(PointerEventData&) override { Log("drag"); }
    void OnEndDrag(PointerEventData&) override { Log("end"); }
    void OnDrop(PointerEventData&) override { Log("drop"); }
    // Only the sign is recorded, and a delta of zero would be logged as "scroll-".
    void OnScroll(PointerEventData& d) override { Log(d.scrollDelta.y > 0 ? "scroll+" : "scroll-"); }
};

using Events = std::vector<std::string>;

class EventSystemTest : public testsupport::UiFixture {
protected:
    // On screen the panel covers x 300..500 and y 200..400, the inner child x 375..425 and y
    // 275..325, and "other" x 650..750 and y 250..350. The inner object has an Image but no
    // Recorder, so it can be hit yet its events have to be handled by the panel.
    EventSystemTest() {
        // Overlay canvas: screen = world pixels, canvas centred at (400, 300).
        panel = Child("panel", {0, 0}, {200, 200});
        panel->AddComponent<Image>();
        recorder = panel->AddComponent<Recorder>();
        inner = Child("inner", {0, 0}, {50, 50}, panel);
        inner->AddComponent<Image>();
        other = Child("other", {300, 0}, {100, 100});
        other->AddComponent<Image>();
        other_recorder = other->AddComponent<Recorder>();
        engine.Step(0.016);
        g_events.clear();
    }
    // The exchange returns the gathered events and leaves the list empty in one step.
    Events Take() { return std::exchange(g_events, {}); }
    EventSystem es;
    GameObject *panel, *inner, *other;
    Recorder *recorder, *other_recorder;
};

TEST_F(EventSystemTest, TopmostGraphicIsHitAndEventsGoToTheNearestAncestorHandler) {
    auto hits = es.RaycastAll({400, 300});
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].gameObject.Get(), inner) << "the child is drawn later, so it is on top";
    // The inner object implements no handler, so the search climbs to its parent and returns the
    // object that would receive the event, not the one that was hit.
    EXPECT_EQ(ExecuteEvents::GetEventHandler<IPointerDownHandler>(inner), panel);

    es.PointerMove({400, 300});
    EXPECT_EQ(Take(), (Events{"panel:enter"})) << "entering the child enters its ancestors";
    es.PointerDown({400, 300});
    es.PointerUp({400, 300});
    EXPECT_EQ(Take(), (Events{"panel:down", "panel:init", "panel:up", "panel:click"}));
    es.PointerMove({10, 10});
    EXPECT_EQ(Take(), (Events{"panel:exit"}));
    // The pointer was last at (10, 10), outside the panel, so the scroll call first updates the
    // hover state and "enter" precedes "scroll+".
    es.Scroll({400, 300}, {0, 2});
    EXPECT_EQ(Take(), (Events{"panel:enter", "panel:scroll+"}));
}

TEST_F(EventSystemTest, ClickNeedsReleaseOverThePressedObjectAndEligibility) {
    es.PointerDown({400, 300});
    // The up event goes to the object that was pressed, not to the one under the pointer. The
    // hover change follows it, and neither a click nor a drop is sent because the objects differ
    // and no drag had begun.
    es.PointerUp({700, 300}); // released over "other"
    EXPECT_EQ(Take(), (Events{"panel:enter", "panel:down", "panel:init", "panel:up", "panel:exit", "other:enter"}));

    recorder->clear_click_on_up = true;
    es.PointerDown({400, 300});
    es.PointerUp({400, 300});
    // The pointer starts this press over "other", so the list also holds hover events; counting
    // single entries keeps the check independent of them.
    Events got = Take();
    EXPECT_EQ(std::count(got.begin(), got.end(), "panel:click"), 0) << "a handler cleared click eligibility";
    EXPECT_EQ(std::count(got.begin(), got.end(), "panel:up"), 1);
}

TEST_F(EventSystemTest, DragBeginsOnlyPastTheThreshold) {
    es.pixelDragThreshold = 10;
    es.PointerDown({400, 300});
    Take();
    es.PointerMove({409, 300});
    EXPECT_EQ(Take(), Events{}) << "9 pixels: still a press";
    // The threshold is inclusive: the distance from the press at (400, 300) is exactly 10 and the
    // drag begins, with the first drag event sent in the same move.
    es.PointerMove({400, 310});
    EXPECT_EQ(Take(), (Events{"panel:begin", "panel:drag"})) << "10 pixels from the press position";
    // Hover follows the pointer to "other", but the drag events stay with the panel where the drag
    // started.
    es.PointerMove({700, 300}); // onto "other"
    EXPECT_EQ(Take(), (Events{"panel:exit", "other:enter", "panel:drag"}));
    es.PointerUp({700, 300});
    EXPECT_EQ(Take(), (Events{"panel:up", "other:drop", "panel:end"})) << "a drag is no click";

    recorder->drag_at_once = true; // a handler may waive the threshold
    es.PointerDown({400, 300});
    Take();
    es.PointerMove({401, 300});
    Events got = Take();
    // Must be an ASSERT, since the next line steps back two entries from the end and would leave
    // the range on a shorter list.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ((Events{got.end() - 2, got.end()}), (Events{"panel:begin", "panel:drag"})) << "1 pixel is enough";
}

TEST_F(EventSystemTest, ThresholdTable) {
    // Each row compares the straight-line distance with a threshold of 10: (6, 8) gives 10 and
    // starts, (6, 7.9) gives about 9.92 and does not. With the threshold off even no movement
    // counts as a drag.
    struct Case {
        Vector2 press, now;
        bool use;
        bool starts;
    } cases[] = {
        {{0, 0}, {6, 8}, true, true},   // exactly 10
        {{0, 0}, {6, 7.9f}, true, false},
        {{0, 0}, {0, 0}, false, true},  // threshold off
    };
    for (const auto& c : cases) EXPECT_EQ(EventSystem::ShouldStartDrag(c.press, c.now, 10, c.use), c.starts);
}

TEST_F(EventSystemTest, ButtonClicksOnlyWhenInteractableAndTintsWhilePressed) {
    // The button's centre is at screen (100, 300), which is where the presses below are aimed.
    GameObject* go = Child("button", {-300, 0}, {100, 40});
    auto* img = go->AddComponent<Image>();
    auto* button = go->AddComponent<Button>();
    int clicks = 0;
    button->onClick.AddListener([&] { ++clicks; });
    engine.Step(0.016);
    es.PointerDown({100, 300});
    EXPECT_EQ(button->CurrentSelectionState(), Selectable::SelectionState::Pressed);
    engine.Step(button->colors.fadeDuration); // the tint blends over the fade duration
    EXPECT_EQ(img->CanvasTint(), button->colors.pressedColor);
    es.PointerUp({100, 300});
    EXPECT_EQ(clicks, 1);
    // The pointer is still over the button after the release, so it returns to Highlighted instead
    // of its normal state.
    EXPECT_EQ(button->CurrentSelectionState(), Selectable::SelectionState::Highlighted);
    button->SetInteractable(false);
    es.PointerDown({100, 300});
    es.PointerUp({100, 300});
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button->CurrentSelectionState(), Selectable::SelectionState::Disabled);
}

} // namespace
