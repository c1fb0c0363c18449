// The demo's drag screen, played through the event system as a player would.
#include <gtest/gtest.h>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Scene.h"
#include "engine/tween/Tween.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Screen.h"
#include "samples/demo/remote/DragScreen.h"
#include "shell/widgets/drag_background/DragBG.h"
#include "shell/widgets/drag_drop/DragItem.h"
#include "tests/shell/widgets/drag_drop/CameraCanvasWorld.h"

using namespace engine::core;
using testsupport::Near;

namespace {

// Runs the whole demo screen on a manual clock. The engine member is built before the constructor
// body shows the screen, and one frame is stepped before the root is looked up. There is no tween
// runner here, because the screen supplies its own.
class DragScreenTest : public ::testing::Test {
protected:
    DragScreenTest() {
        engine::ui::Screen::SetSize(1280, 720);
        demo::ShowDragScreen();
        engine.Step(0.016);
        screen = engine::core::SceneManager::ActiveScene()->FindRoot("DragScreen");
    }
    // A wrong path is recorded as a failure with its name, but the test goes on and receives the
    // null.
    GameObject* Find(const char* path) const {
        GameObject* go = screen->FindPath(path);
        EXPECT_NE(go, nullptr) << path;
        return go;
    }
    // On the overlay canvas world units are screen pixels.
    static Vector2 At(const GameObject* go) {
        Vector3 p = go->GetTransform()->Position();
        return {p.x, p.y};
    }
    // The 12 pixel lift starts the drag, and repeating it at the end cancels it out, so the
    // dragged object moves by exactly (to - from).
    void Drag(Vector2 from, Vector2 to) {
        const Vector2 lift{0, 12};
        es.PointerDown(from);
        es.PointerMove(from + lift);
        es.PointerMove(to + lift);
        es.PointerUp(to + lift);
    }

    Engine engine{EngineSettings{.manual_clock = true}};
    engine::ui::EventSystem es;
    GameObject* screen = nullptr;
};

TEST_F(DragScreenTest, CardsLandOnFreeSlotsAndGlideBackFromTheLockedOneAndFromTakenOnes) {
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(engine::tween::TweenRunner::Current(), nullptr) << "the screen brings a runner when none exists";
    GameObject* a = Find("Board/HomeA/CardA");
    GameObject* b = Find("Board/HomeB/CardB");
    GameObject* c = Find("Board/HomeC/CardC");
    GameObject* slot1 = Find("Board/Slot1");
    GameObject* slot4 = Find("Board/Slot4");
    // Home positions are read before any drag, while the cards still rest there.
    const Vector3 home_b = b->GetTransform()->Position(), home_c = c->GetTransform()->Position();

    // The release is off the slot's centre by (20, -10), so the match below shows that the card
    // was moved to the centre and not just left where it fell.
    Drag(At(a), At(slot1) + Vector2{20, -10});
    engine.StepFrames(20, 0.02);
    EXPECT_EQ(a->GetTransform()->Parent(), slot1->GetTransform());
    EXPECT_TRUE(Near(a->GetTransform()->Position(), slot1->GetTransform()->Position())) << "settled in the slot";

    Drag(At(b), At(slot4));
    engine.Step(0.1);
    EXPECT_FALSE(Near(b->GetTransform()->Position(), home_b)) << "gliding, not jumping";
    engine.StepFrames(10, 0.02);
    EXPECT_EQ(b->GetTransform()->Parent(), Find("Board/HomeB")->GetTransform()) << "the locked slot is skipped";
    EXPECT_TRUE(Near(b->GetTransform()->Position(), home_b));

    Drag(At(c), At(slot1));
    engine.StepFrames(20, 0.02);
    EXPECT_TRUE(Near(c->GetTransform()->Position(), home_c)) << "slot 1 is taken";
    EXPECT_EQ(a->GetTransform()->Parent(), slot1->GetTransform());

    // A placed card dragged off the board goes back to the hand.
    Drag(At(a), {640, 30});
    engine.StepFrames(20, 0.02);
    EXPECT_EQ(a->GetTransform()->Parent(), Find("Board/HomeA")->GetTransform());
}

TEST_F(DragScreenTest, MapPansWithinItsLimitsAndTheButtonZoomsToTheHarbour) {
    GameObject* map = Find("Viewport/Map");
    auto* bg = map->GetComponent<DragBG>();
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(bg->maxX, 258);
    EXPECT_EQ(bg->maxY, 198);
    const Vector2 grab = At(Find("Viewport"));
    // The drag asks for 1000 pixels each way, so both axes stop at their limits, and the signs
    // show that the limits work in both directions.
    Drag(grab, grab + Vector2{1000, -1000});
    EXPECT_TRUE(Near(map->GetTransform()->LocalPosition(), {258, -198, 1}));

    GameObject* button = Find("ZoomButton");
    es.PointerDown(At(button));
    es.PointerUp(At(button));
    engine.StepFrames(40, 0.02);
    // A map point p ends up at 2p plus the map's position, so (-580, 380) centres the point (290,
    // -190). This lies well past the 258 and 198 that bound the map at scale 1.
    EXPECT_TRUE(Near(map->GetTransform()->LocalScale(), {2, 2, 2}));
    EXPECT_TRUE(Near(map->GetTransform()->LocalPosition(), {-580, 380, 1})) << "the harbour at the viewport's centre";

    es.PointerDown(At(button));
    es.PointerUp(At(button));
    engine.StepFrames(40, 0.02);
    EXPECT_TRUE(Near(map->GetTransform()->LocalScale(), {1, 1, 1}));
    // The second click returns the map to the middle, not to the corner it had been dragged to
    // before the zoom.
    EXPECT_TRUE(Near(map->GetTransform()->LocalPosition(), {0, 0, 1}));
}

} // namespace
