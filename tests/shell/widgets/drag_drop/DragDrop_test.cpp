/*
 * Plays pointer presses, moves and releases through an event system and checks what a card does
 * between drop slots. A shared world object builds four slots, the container that lists them, an
 * overlay and one card, and the card's two callbacks append number pairs to vectors that the tests
 * compare. Screen points come from the camera and canvas transforms, so one script runs under
 * several cameras. The clock is manual, so a glide advances when a test steps the engine. A slot
 * has two numbers to keep apart: its index, which callbacks report, and its list position, which
 * filters and log lines use.
 */
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/RectTransform.h"
#include "engine/tween/Ease.h"
#include "engine/ui/RectTransformUtility.h"
#include "shell/widgets/drag_drop/DragItem.h"
#include "shell/widgets/drag_drop/DropItem.h"
#include "shell/widgets/drag_drop/DropItemContainer.h"
#include "tests/shell/widgets/drag_drop/CameraCanvasWorld.h"

using namespace engine::core;
using engine::ui::RectTransformUtility;
using testsupport::CameraCanvasWorld;
using testsupport::CameraSetup;
using testsupport::Near;

namespace {

using Calls = std::vector<std::pair<int, int>>;

// Canvas layout, in canvas units from the canvas centre (screen pixels in the
// straight setup, where every value below maps exactly):
//
//   slot0 #10 (-100, 25)   slot1 #11 (50, 25)      slots 100 x 50
//   home   #5 (-100, -50)  slot2  #0 (50, -50)
//
// The card (50 x 25) rests in the home slot. The container lists
// [slot0, slot1, slot2, empty, home]; the overlay covers the canvas.
class DragWorld : public CameraCanvasWorld {
public:
    // List positions do not match slot indices: slot1 is at position 1 with index 11, and home is
    // at position 4 with index 5. The null entry at position 3 means a search must pass over an
    // empty place to reach home. The scope lasts until the constructor body ends, so the card's
    // fields and callbacks are in place by then.
    explicit DragWorld(const CameraSetup& setup) : CameraCanvasWorld(setup) {
        ConstructionScope scope; // fields are set before the components' creation runs
        slot0 = Slot("slot0", 10, {-100, 25});
        slot1 = Slot("slot1", 11, {50, 25});
        slot2 = Slot("slot2", 0, {50, -50});
        home = Slot("home", 5, {-100, -50});
        GameObject* card_go = Rect("card", {0, 0}, {50, 25}, home->GetTransform());
        overlay = Rect("overlay", {0, 0}, {0, 0}, nullptr, false)->GetRectTransform();
        // Anchors at opposite corners with a zero size delta make the overlay exactly as large as
        // the canvas, whatever its scale.
        overlay->SetAnchorMin({0, 0});
        overlay->SetAnchorMax({1, 1});
        container = GameObject::Create("container", canvas_go->GetTransform(), true)->AddComponent<DropItemContainer>();
        container->items = {slot0, slot1, slot2, nullptr, home};
        card = card_go->AddComponent<DragItem>();
        card->overlayParent = overlay;
        card->dropItemContainer = container;
        Record(card);
    }

    DropItem* Slot(const char* name, int index, Vector2 pos) {
        GameObject* go = Rect(name, pos, {100, 50});
        auto* slot = go->AddComponent<DropItem>();
        slot->index = index;
        slot->rt = go->GetRectTransform();
        return slot;
    }
    // Both callbacks capture this world by address, so the world has to stay in place while the
    // item can still fire. Several items may be recorded, and their pairs then share the same two
    // vectors in call order. In an end pair the first number is the item's index and the second is
    // the index of the slot hit, or 0.
    void Record(DragItem* item) {
        item->OnDragBeginDrag = [this](int a, int b) { begins.emplace_back(a, b); };
        item->OnDragEnd = [this](int a, int b) { ends.emplace_back(a, b); };
    }
    RectTransform* CardRt() const { return card->rt.Get(); }
    Vector2 CardScreen() const { return ScreenOf(CardRt()->Position()); }
    // Drags the card by its centre so that its centre ends over `canvas_local`.
    void DropCardAt(Vector2 canvas_local) { Drag(CardScreen(), ScreenAt(canvas_local)); }

    DropItem *slot0, *slot1, *slot2, *home;
    RectTransform* overlay;
    DropItemContainer* container;
    DragItem* card;
    Calls begins, ends;
};

class DragDropTest : public ::testing::TestWithParam<CameraSetup> {};

// Each TEST_P body runs once for each of these three cameras, so expected positions must come from
// ScreenAt and WorldAt and not from fixed pixels.
INSTANTIATE_TEST_SUITE_P(Cameras, DragDropTest,
                         ::testing::Values(testsupport::kStraight, testsupport::kTurnedAndScaled,
                                           testsupport::kPerspectiveTurned),
                         testsupport::SetupName);

// Spells the gesture out by hand instead of calling Drag, because it checks the card between the
// moves.
TEST_P(DragDropTest, CardFollowsThePointerOnTheOverlayAndReportsTheSlotItLandsOn) {
    DragWorld w(GetParam());
    LogCapture log;
    EXPECT_EQ(w.card->index, 5) << "made inside the home slot";
    EXPECT_EQ(w.card->_parent.Get(), w.home->rt.Get());
    EXPECT_EQ(w.card->checkPoint.Get(), w.CardRt()) << "the check point defaults to the moving rectangle";

    const Vector2 press = w.CardScreen();
    const Vector3 start = w.CardRt()->Position();
    w.es.PointerDown(press);
    w.es.PointerMove(press + Vector2{0, 25});
    EXPECT_EQ(w.begins, (Calls{{5, 0}}));
    EXPECT_EQ(w.CardRt()->Parent(), w.overlay) << "dragged on the overlay layer";
    // The pointer is already 25 pixels above the press here, yet the card has not moved: the grab
    // offset is measured where the drag begins, not where the button went down. That is why the
    // later moves add the same 25 pixels to put the card's centre on a target.
    EXPECT_TRUE(Near(w.CardRt()->Position(), start)) << "the grab point is kept: no jump to the pointer";

    // Halfway: the card sits under the pointer, offset as it was grabbed.
    w.es.PointerMove(w.ScreenAt({-25, 0}) + Vector2{0, 25});
    EXPECT_TRUE(Near(w.CardRt()->Position(), w.WorldAt({-25, 0})));
    w.es.PointerMove(w.ScreenAt({50, 25}) + Vector2{0, 25});
    w.es.PointerUp(w.ScreenAt({50, 25}) + Vector2{0, 25});
    EXPECT_EQ(w.ends, (Calls{{5, 11}}));
    // The log gives slot1's list position, 1, while the callback above gave its index, 11.
    EXPECT_EQ(log.Count(LogLevel::Info, "drop ok: 1"), 1);
    EXPECT_EQ(w.CardRt()->Parent(), w.overlay) << "end-drag does not send the card home";
    EXPECT_TRUE(Near(w.CardRt()->Position(), w.WorldAt({50, 25})));
    w.engine.StepFrames(30, 0.1);
    EXPECT_TRUE(Near(w.CardRt()->Position(), w.WorldAt({50, 25}))) << "it waits for game code";
}

// The two outcomes give the same pair, so only the log tells them apart. The first drop at y 80 is
// over the slot tops, which lie at 50. The second drag starts from where the first left the card,
// and still reports 5, the index of the home slot, as the source.
TEST_P(DragDropTest, MissReportsZeroLikeAHitOnSlotZero) {
    DragWorld w(GetParam());
    LogCapture log;
    w.DropCardAt({-100, 80}); // above every slot
    w.DropCardAt({50, -50});  // slot2, whose index is 0
    EXPECT_EQ(w.ends, (Calls{{5, 0}, {5, 0}}));
    EXPECT_EQ(log.Count(LogLevel::Info, "end failed"), 1);
    EXPECT_EQ(log.Count(LogLevel::Info, "drop ok: 2"), 1);
}

TEST_P(DragDropTest, MoveBackGlidesHomeAndBackImmediatelyEndsTheGlideAtHome) {
    DragWorld w(GetParam());
    const Vector3 home_world = w.CardRt()->Position();
    w.DropCardAt({-100, 80});
    const Vector3 dropped = w.CardRt()->Position();

    w.card->MoveBack();
    EXPECT_TRUE(w.card->tweener);
    w.engine.Step(0.1); // half of the 0.2 s glide, sine ease-out
    // Half the time is not half the way: sine ease-out at 0.5 gives about 0.707. From y 80 to y
    // -50 the card has covered about 92 of 130 canvas units and is near y -12.
    const float f = engine::tween::Evaluate(engine::tween::Ease::OutSine, 0.5f);
    EXPECT_TRUE(Near(w.CardRt()->Position(), Vector3::Lerp(dropped, home_world, f)));
    EXPECT_EQ(w.CardRt()->Parent(), w.overlay) << "returning on the overlay";
    w.engine.Step(0.1);
    // The change of parent comes with the end of the glide; until then the card stays on the
    // overlay.
    EXPECT_EQ(w.CardRt()->Parent(), w.home->rt.Get());
    EXPECT_TRUE(Near(w.CardRt()->Position(), home_world));
    EXPECT_TRUE(Near(w.CardRt()->LocalPosition(), {0, 0, 0}));
    EXPECT_FALSE(w.card->tweener);

    // MoveBack then at once BackImmediately: home, under the home parent, nothing running.
    w.DropCardAt({50, 25});
    w.card->MoveBack();
    w.card->BackImmediately();
    EXPECT_EQ(w.CardRt()->Parent(), w.home->rt.Get());
    EXPECT_TRUE(Near(w.CardRt()->Position(), home_world));
    EXPECT_FALSE(w.card->tweener);
    // Checks the runner as well as the card's handle, since clearing the handle alone would leave
    // a tween moving the card. The frames stepped next would show such a pull.
    EXPECT_EQ(w.runner.ActiveCount(), 0);
    w.engine.StepFrames(5, 0.1);
    EXPECT_TRUE(Near(w.CardRt()->Position(), home_world));
}

// The glide lasts 0.2 s and the new drag falls in its middle, between two steps of 0.1 s. When the
// second step finishes the glide, the card goes home although the pointer is still down. The
// release then reports an end as usual, which makes two with the first drop.
TEST_P(DragDropTest, DragDuringTheGlideDoesNotStopIt) {
    DragWorld w(GetParam());
    const Vector3 home_world = w.CardRt()->Position();
    w.DropCardAt({50, 25});
    w.card->MoveBack();
    w.engine.Step(0.1);
    const Vector2 grab = w.CardScreen();
    w.es.PointerDown(grab);
    w.es.PointerMove(grab + Vector2{0, 25});
    w.es.PointerMove(w.ScreenAt({-100, 80}));
    EXPECT_TRUE(w.card->tweener) << "the glide goes on under the drag";
    w.engine.Step(0.1);
    EXPECT_EQ(w.CardRt()->Parent(), w.home->rt.Get()) << "and ends at home, as a glide does";
    EXPECT_TRUE(Near(w.CardRt()->Position(), home_world));
    w.es.PointerUp(w.ScreenAt({-100, 80}));
    EXPECT_EQ(w.ends.size(), 2u);
}

// The home parent is unscaled, so the doubling comes from the card's own scale of 2: (10, -5)
// becomes (20, -10) in the parent's axes.
TEST_P(DragDropTest, HomeOffsetIsTurnedAndScaledByTheCard) {
    DragWorld w(GetParam());
    w.CardRt()->SetLocalScale({2, 2, 2});
    w.card->_offset = {10, -5, 0};
    w.DropCardAt({50, 25});
    w.card->BackImmediately();
    EXPECT_TRUE(Near(w.CardRt()->LocalPosition(), {20, -10, 0}, 1e-2f)) << "the offset in the card's own axes";
}

// The plain setup maps every point exactly, so edges can be hit on the dot.
class DragDropEdges : public ::testing::Test {
protected:
    DragWorld w{testsupport::kStraight};
};

// Slot0 spans x from -150 to -50 and y from 0 to 50, with the lower bounds included and the upper
// ones excluded. No other slot touches the tested points, so a target of 0 means a miss. Positions
// are compared with exact equality first, because a rounding error would put the point beside the
// edge and make the result meaningless.
TEST_F(DragDropEdges, LeftAndBottomEdgesBelongToTheSlotRightAndTopDoNot) {
    struct Case {
        const char* edge;
        Vector2 at;
        int target;
    } cases[] = {
        {"left", {-150, 25}, 10},
        {"right", {-50, 25}, 0},
        {"bottom", {-100, 0}, 10},
        {"top", {-100, 50}, 0},
        {"shared corner of nothing", {-150, 50}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edge);
        w.ends.clear();
        w.card->BackImmediately();
        w.DropCardAt(c.at);
        ASSERT_EQ(w.CardRt()->Position().x, w.WorldAt(c.at).x) << "the check point is on the edge exactly";
        ASSERT_EQ(w.CardRt()->Position().y, w.WorldAt(c.at).y);
        EXPECT_EQ(w.ends, (Calls{{5, c.target}}));
    }
}

// Overlapping slots are settled by list order alone, so swapping the list changes the winner from
// 11 to 13 at the same point.
TEST_F(DragDropEdges, EarlierSlotWinsAndTheFilterSkipsPositionsWithALogLine) {
    DropItem* over = w.Slot("over", 13, {50, 25}); // exactly on slot1
    w.container->items.push_back(over);
    w.DropCardAt({50, 25});
    EXPECT_EQ(w.ends.back(), (std::pair{5, 11})) << "slot1 comes first in the list";
    w.container->items = {over, w.slot0, w.slot1};
    w.card->BackImmediately();
    w.DropCardAt({50, 25});
    EXPECT_EQ(w.ends.back(), (std::pair{5, 13}));

    // Skipping position 0 lets the search go on to slot1.
    LogCapture log;
    // The filter takes list positions, not slot indices. Position 0 holds the slot with index 13
    // at this moment, and slot1 is now at position 2, hence the log line below.
    w.card->AddFilter({0});
    w.card->BackImmediately();
    w.DropCardAt({50, 25});
    EXPECT_EQ(w.ends.back(), (std::pair{5, 11}));
    EXPECT_EQ(log.Count(LogLevel::Info, "jump:0"), 1);
    EXPECT_EQ(log.Count(LogLevel::Info, "drop ok: 2"), 1);

    // With only the skipped slot under the point: "jump:0", then "end failed" and 0.
    log.Clear();
    // The filter set earlier still holds, but position 0 now means slot0, since the list was
    // replaced under it.
    w.container->items = {w.slot0, w.slot1, w.slot2};
    w.card->BackImmediately();
    w.DropCardAt({-100, 25});
    EXPECT_EQ(w.ends.back(), (std::pair{5, 0}));
    std::vector<std::string> want = {"jump:0", "end failed"};
    EXPECT_EQ(log.Lines(LogLevel::Info), want);

    // AddFilter replaces the list.
    w.card->AddFilter({2, 1});
    EXPECT_FALSE(w.card->CanIgnore(0));
    EXPECT_TRUE(w.card->CanIgnore(1));
    w.card->AddFilter({});
    EXPECT_FALSE(w.card->CanIgnore(1));
}

// The end of a drag tests the card's check point, not the pointer. The pointer is released near
// slot1, but the card still lies in the home slot, so index 5 is both source and target.
TEST_F(DragDropEdges, CardThatCannotBeDraggedStillReportsFromWhereItRests) {
    LogCapture log;
    w.card->canDrag = false;
    const Vector3 rest = w.CardRt()->Position();
    w.DropCardAt({50, 25});
    EXPECT_EQ(w.begins, (Calls{{5, 0}})) << "begin-drag is reported even so";
    EXPECT_EQ(w.CardRt()->Parent(), w.home->rt.Get());
    EXPECT_EQ(w.CardRt()->Position(), rest);
    EXPECT_EQ(w.ends, (Calls{{5, 5}})) << "its own slot, at position 4 after an empty entry";
    EXPECT_EQ(log.Count(LogLevel::Info, "drop ok: 4"), 1);
}

TEST_F(DragDropEdges, ItemOutsideAnySlotReportsZeroAndHomeParentNeedNotBeARectangle) {
    // A plain (non-rectangle) transform between the canvas and the item.
    GameObject* holder = GameObject::Create("holder", w.canvas_go->GetTransform(), false);
    holder->GetTransform()->SetLocalPosition({50, -50, 0});
    GameObject* chip_go;
    DragItem* chip;
    {
        ConstructionScope scope;
        chip_go = w.Rect("chip", {0, 0}, {20, 20}, holder->GetTransform());
        chip = chip_go->AddComponent<DragItem>();
        chip->overlayParent = w.overlay;
        chip->dropItemContainer = w.container;
    }
    w.Record(chip);
    EXPECT_EQ(chip->index, 0) << "no DropItem above it";
    // The typed home reference is empty here, so the returns below have to find home through the
    // plain transform.
    EXPECT_FALSE(chip->_parent) << "the home parent is no rectangle";
    const Vector3 rest = chip->rt->Position();
    w.Drag(w.ScreenOf(rest), w.ScreenAt({-100, 25}));
    EXPECT_EQ(w.begins, (Calls{{0, 0}}));
    EXPECT_EQ(w.ends, (Calls{{0, 10}}));
    chip->MoveBack();
    w.engine.StepFrames(3, 0.1);
    EXPECT_EQ(chip->rt->Parent(), holder->GetTransform()) << "home is the plain parent";
    EXPECT_TRUE(Near(chip->rt->Position(), rest));
    w.Drag(w.ScreenOf(rest), w.ScreenAt({-100, 25}));
    chip->BackImmediately();
    EXPECT_EQ(chip->rt->Parent(), holder->GetTransform());
}

TEST_F(DragDropEdges, ItemDestroyedWhileGlidingStopsTheGlide) {
    w.DropCardAt({50, 25});
    w.card->MoveBack();
    w.engine.Step(0.05);
    // The glide is a quarter done at this call, and the object lives on until the frame ends, so
    // the tween still has a target during the next step.
    Destroy(w.card->GetGameObject());
    w.engine.Step(0.05); // destroyed at the end of this frame
    w.engine.StepFrames(3, 0.1);
    EXPECT_EQ(w.runner.ActiveCount(), 0);
}

TEST(DragDropUnmappable, PointerThatMissesTheCardsPlaneIsIgnored) {
    DragWorld w(testsupport::kPerspectiveStraight);
    // Turned nearly edge-on to the camera, the card's plane is missed by the
    // rays on one side of the screen (they meet it behind the camera).
    w.CardRt()->SetLocalEulerAngles({0, 80, 0});
    const Vector2 press = w.CardScreen();
    Vector3 world;
    // The answer depends on how the card is turned and placed at the time of the call, so the
    // points are sorted into hits and misses before any drag moves it.
    auto maps = [&](Vector2 s) {
        return RectTransformUtility::ScreenPointToWorldPointInRectangle(w.CardRt(), s, w.camera, world);
    };
    ASSERT_TRUE(maps(press));
    const Vector2 left{20, press.y}, right{780, press.y};
    ASSERT_NE(maps(left), maps(right)) << "exactly one side misses the plane";
    const Vector2 miss = maps(left) ? right : left;
    // Straight above the press is a safe choice of direction: the card is turned about its
    // vertical axis, so moving up the screen stays on its plane.
    const Vector2 near_press = press + Vector2{0, 25};
    ASSERT_TRUE(maps(near_press));

    // Begin-drag over a position that does not map: nothing moves or re-parents.
    const Vector3 rest = w.CardRt()->Position();
    w.es.PointerDown(press);
    w.es.PointerMove(miss);
    EXPECT_EQ(w.begins.size(), 1u);
    EXPECT_EQ(w.CardRt()->Parent(), w.home->rt.Get());
    EXPECT_EQ(w.CardRt()->Position(), rest);
    w.es.PointerUp(miss);
    EXPECT_EQ(w.ends.size(), 1u) << "end-drag runs all the same";

    // A drag that passes over such a position holds the card there for that event.
    w.es.PointerDown(press);
    w.es.PointerMove(near_press);
    ASSERT_EQ(w.CardRt()->Parent(), w.overlay);
    const Vector3 held = w.CardRt()->Position();
    w.es.PointerMove(miss);
    EXPECT_EQ(w.CardRt()->Position(), held);
    w.es.PointerMove(near_press + Vector2{0, 5});
    EXPECT_FALSE(Near(w.CardRt()->Position(), held, 1e-4f)) << "and follows again once the pointer maps";
    w.es.PointerUp(near_press + Vector2{0, 5});
}

// Points are given in the slot's own axes, where it reaches 20 by 10 from the centre. The point
// (21, 0) lies about (22.3, 22.3) from the centre in canvas axes, inside an upright box around the
// slot (half-width about 24.7), so a test against such a box would wrongly accept it.
TEST(DropItemArea, WorldPointsInATurnedAndScaledSlot) {
    testsupport::CameraCanvasWorld w(testsupport::kTurnedAndScaled);
    GameObject* go = w.Rect("slot", {30, 10}, {40, 20});
    go->GetRectTransform()->SetLocalEulerAngles({0, 0, 45});
    go->GetRectTransform()->SetLocalScale({1.5f, 0.5f, 1});
    auto* slot = go->AddComponent<DropItem>();
    slot->rt = go->GetRectTransform();
    const Transform* t = slot->rt.Get();
    struct Case {
        Vector3 local;
        bool in;
    } cases[] = {
        {{0, 0, 0}, true},     {{19, 9, 0}, true},     {{-19, -9, 0}, true}, {{0, 0, 500}, true}, // depth ignored
        {{21, 0, 0}, false},   {{0, 11, 0}, false},    {{-21, 0, 0}, false}, {{0, -11, 0}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(slot->DropInArea(t->TransformPoint(c.local)), c.in) << c.local;
    slot->rt = nullptr;
    EXPECT_FALSE(slot->DropInArea(t->Position())) << "a slot without a rectangle holds nothing";
}

} // namespace
