/*
 * Checks a component that sizes a picture to cover a root rectangle while keeping the picture's
 * own aspect. Each test creates a root named GUI and a picture, steps the engine by hand and reads
 * the picture's size delta. The root is held in the static GUIROOT, which outlives a single test,
 * so the fixture clears it before and after. Timing matters as well: the picture is fitted on its
 * first frame and once more on the next, and later changes of the root leave it alone.
 */
#include <gtest/gtest.h>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/RectTransform.h"
#include "shell/widgets/misc/AutoSetRectSize.h"

using namespace engine::core;

namespace {

class AutoSetRectSizeTest : public ::testing::Test {
protected:
    AutoSetRectSizeTest() { AutoSetRectSize::GUIROOT = {}; }
    ~AutoSetRectSizeTest() override { AutoSetRectSize::GUIROOT = {}; }
    // The object's name matters, because a picture outside this root finds it by the name GUI.
    GameObject* Gui(Vector2 size) {
        GameObject* gui = GameObject::CreateUI("GUI");
        gui->GetRectTransform()->SetSizeDelta(size);
        return gui;
    }
    // With a null parent the picture stands outside the root, which forces the lookup by name.
    AutoSetRectSize* Picture(Transform* parent, Vector2 size) {
        GameObject* go = GameObject::Create("picture", parent, true);
        go->GetRectTransform()->SetSizeDelta(size);
        return go->AddComponent<AutoSetRectSize>();
    }
    Engine engine{EngineSettings{.manual_clock = true}};
};

TEST_F(AutoSetRectSizeTest, CoversTheRootKeepingItsOwnAspect) {
    // A 400 x 200 picture has aspect 2. On a 200 x 400 root the height becomes 400 and the width
    // 800, so the picture sticks out at the sides but leaves no gap.
    struct Case {
        const char* what;
        Vector2 picture, root, want;
    } cases[] = {
        {"wider than the root: heights match", {400, 200}, {200, 400}, {800, 400}},
        {"taller than the root: widths match", {200, 400}, {400, 200}, {400, 800}},
        {"the root's own aspect: exactly the root", {100, 50}, {400, 200}, {400, 200}},
    };
    for (const auto& c : cases) {
        AutoSetRectSize::GUIROOT = {};
        GameObject* gui = Gui(c.root);
        AutoSetRectSize* fit = Picture(gui->GetTransform(), c.picture);
        engine.Step(0.016);
        EXPECT_EQ(fit->GetRectTransform()->SizeDelta(), c.want) << c.what;
        EXPECT_EQ(fit->GUIROOT.Get(), gui->GetRectTransform()) << c.what;
        EXPECT_FLOAT_EQ(fit->rectAspect, c.picture.x / c.picture.y) << c.what;
        // The picture is a child and goes with the root, so the next case starts with no object
        // named GUI.
        DestroyImmediate(gui);
    }
}

TEST_F(AutoSetRectSizeTest, FitsOnTheFirstFrameAndTheNextFromTheFirstFrameSizeThenNeverAgain) {
    GameObject* gui = Gui({200, 400});
    AutoSetRectSize* fit = Picture(nullptr, {400, 200}); // not under the root: found by name
    engine.Step(0.016);
    EXPECT_EQ(fit->GetRectTransform()->SizeDelta(), (Vector2{800, 400}));
    // The root is now wider than the picture's aspect of 2, so the widths match: 400 wide gives
    // 200 high.
    gui->GetRectTransform()->SetSizeDelta({400, 100}); // root settles before the second fit
    engine.Step(0.016);
    EXPECT_EQ(fit->GetRectTransform()->SizeDelta(), (Vector2{400, 200}))
        << "the second fit starts from the first-frame 400 x 200, not from 800 x 400";
    EXPECT_EQ(fit->screenw, 400);
    EXPECT_EQ(fit->screenh, 100);
    // A third fit on this square root would give 2000 x 1000, so an unchanged size shows that none
    // ran.
    gui->GetRectTransform()->SetSizeDelta({1000, 1000});
    engine.StepFrames(3, 0.016);
    EXPECT_EQ(fit->GetRectTransform()->SizeDelta(), (Vector2{400, 200})) << "no third fit";
}

// A missing root and a zero side both leave no usable aspect or target, so the picture has to keep
// its size, even the zero side.
TEST_F(AutoSetRectSizeTest, WithoutARootOrWithAnEmptyRectangleLogsOneErrorAndLeavesTheSize) {
    struct Case {
        const char* what;
        bool with_gui;
        Vector2 picture;
    } cases[] = {{"no object named GUI", false, {400, 200}},
                 {"zero height", true, {400, 0}},
                 {"zero width", true, {0, 200}}};
    for (const auto& c : cases) {
        AutoSetRectSize::GUIROOT = {};
        GameObject* gui = c.with_gui ? Gui({200, 400}) : nullptr;
        LogCapture log;
        AutoSetRectSize* fit = Picture(nullptr, c.picture);
        // Three frames cover both fits and one more, so an error logged per fit or per frame would
        // raise the count above one.
        engine.StepFrames(3, 0.016);
        EXPECT_EQ(fit->GetRectTransform()->SizeDelta(), c.picture) << c.what;
        EXPECT_EQ(log.Count(LogLevel::Error, "AutoSetRectSize"), 1) << c.what << ": one error for both fits";
        // This picture has no parent, so destroying the root would not remove it.
        DestroyImmediate(fit->GetGameObject());
        if (gui) DestroyImmediate(gui);
    }
}

TEST_F(AutoSetRectSizeTest, TheSharedRootIsLookedUpAgainOnceItsObjectIsGone) {
    GameObject* first = Gui({200, 400});
    Picture(nullptr, {400, 200});
    engine.Step(0.016);
    EXPECT_EQ(AutoSetRectSize::GUIROOT.Get(), first->GetRectTransform());
    // The static reference still points to the first root's object here. Once that is gone, the
    // next picture has to find the second root by name without any clearing by the test.
    DestroyImmediate(first);
    GameObject* second = Gui({400, 200});
    AutoSetRectSize* fit = Picture(nullptr, {200, 400});
    engine.Step(0.016);
    EXPECT_EQ(AutoSetRectSize::GUIROOT.Get(), second->GetRectTransform());
    // Aspect 0.5 on the second root, 400 wide, gives a height of 800. The first root would have
    // given 200 x 400.
    EXPECT_EQ(fit->GetRectTransform()->SizeDelta(), (Vector2{400, 800}));
}

} // namespace
