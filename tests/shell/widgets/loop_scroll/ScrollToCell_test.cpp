// Scrolling to an item, item boxes and the viewport test.

#include <gtest/gtest.h>

#include <ostream>

#include "tests/shell/widgets/loop_scroll/LoopScrollFixture.h"

using namespace loopscroll_test;
using engine::core::LogCapture;
using engine::core::LogLevel;

namespace {

class ScrollToCellTest : public LoopScrollFixture {
protected:
    // Builds the list, fills it from the start and runs a step, so items are laid out before a
    // test scrolls.
    void Ready(ListOptions o = {}) {
        Build(o);
        list->RefillCells();
        Step();
    }
    // The flag is taken by reference, because the callback changes it while the frames run. The
    // frame limit turns a routine that never finishes into a failed check instead of a hang.
    bool RunUntil(const bool& flag, int max_frames = 5000) {
        return engine.StepUntil([&] { return flag; }, max_frames);
    }
};

// With 20 items the valid indices are 0 to 19, so -1 and 20 lie just outside on either side. The
// speed has to be above zero.
TEST_F(ScrollToCellTest, InvalidIndexOrSpeedLogsAndDoesNothingElse) {
    Ready({.totalCount = 20});
    LogCapture log;
    bool called = false;
    list->ScrollToCell(-1, 500, [&] { called = true; });
    list->ScrollToCell(20, 500, [&] { called = true; });
    list->ScrollToCell(3, 0, [&] { called = true; });
    list->ScrollToCell(3, -2.5f, [&] { called = true; });
    EXPECT_EQ(log.Lines(LogLevel::Warning),
              (std::vector<std::string>{"invalid index -1", "invalid index 20", "invalid speed 0", "invalid speed -2.5"}));
    // A routine started by mistake would get a full second to move the content or call back.
    StepFor(1);
    EXPECT_FALSE(called);
    EXPECT_EQ(content->AnchoredPosition().y, 0);
}

// One parameter set for the far target test: how the list moves, how it is laid out and from which
// end it fills.
struct FarCase {
    const char* name;
    LoopScrollRect::MovementType movement;
    Layout layout;
    bool reverse;
};
// Lets the test framework print the case name in a failure instead of the raw bytes of the struct.
void PrintTo(const FarCase& c, std::ostream* os) { *os << c.name; }

class FarTargetTest : public ScrollToCellTest, public ::testing::WithParamInterface<FarCase> {};

TEST_P(FarTargetTest, ATargetFarOutsideTheWindowIsReachedAndAligned) {
    const FarCase& c = GetParam();
    Ready({.layout = c.layout, .totalCount = 1000, .reverse = c.reverse});
    list->m_MovementType = c.movement;
    bool done = false;
    // Item 600 is not live at the start, so the routine has to bring new items into the window on
    // its way.
    list->ScrollToCell(600, 20000, [&] { done = true; });
    ASSERT_TRUE(RunUntil(done)) << "the routine never finished";
    // The end index is exclusive, hence the strict comparison. The item must be live before its
    // box is worth reading.
    ASSERT_GE(600, list->ItemTypeStart());
    ASSERT_LT(600, list->ItemTypeEnd());
    auto item = list->GetBounds4Item(600);
    auto view = list->ViewBounds();
    // The edge to align depends on the fill direction: left for horizontal, bottom for reverse,
    // and top for the other vertical and grid cases.
    switch (c.layout) {
    case Layout::Horizontal: EXPECT_NEAR(item.min().x, view.min().x, 0.01); break;
    default:
        if (c.reverse) EXPECT_NEAR(item.min().y, view.min().y, 0.01);
        else EXPECT_NEAR(item.max().y, view.max().y, 0.01);
    }
    EXPECT_EQ(list->Velocity(), (Vector2{0, 0}));
    // And back towards the start.
    done = false;
    // The way back runs the window in the other direction. Here being visible is enough, and exact
    // alignment is not checked.
    list->ScrollToCell(7, 20000, [&] { done = true; });
    ASSERT_TRUE(RunUntil(done));
    EXPECT_TRUE(list->CheckItemIsInViewport(7));
}

using M = LoopScrollRect::MovementType;
// The last argument turns each case name into part of the test name, so the names must be unique
// and hold no spaces or hyphens.
INSTANTIATE_TEST_SUITE_P(Movements, FarTargetTest,
                         ::testing::Values(FarCase{"elastic", M::Elastic, Layout::Vertical, false},
                                           FarCase{"clamped", M::Clamped, Layout::Vertical, false},
                                           FarCase{"unrestricted", M::Unrestricted, Layout::Vertical, false},
                                           FarCase{"horizontal_clamped", M::Clamped, Layout::Horizontal, false},
                                           FarCase{"grid_unrestricted", M::Unrestricted, Layout::Grid3, false},
                                           FarCase{"reverse_elastic", M::Elastic, Layout::Vertical, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScrollToCellTest, ASecondCallStopsTheFirstWithoutItsCallback) {
    Ready({.totalCount = 1000});
    int first = 0, second = 0;
    list->ScrollToCell(900, 3000, [&] { ++first; });
    // Item 900 starts 90000 units away, and 0.2 seconds at speed 3000 cover about 600. The first
    // routine is therefore still under way when the second call replaces it.
    StepFor(0.2);
    list->ScrollToCell(5, 3000, [&] { ++second; });
    engine.StepUntil([&] { return second > 0; }, 3000);
    StepFor(1);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_TRUE(list->CheckItemIsInViewport(5));
}

TEST_F(ScrollToCellTest, LastItemAlreadyInViewFinishesWithoutMoving) {
    // Item 3 would need the content 300 up to align, but the data ends inside the view.
    Ready({.totalCount = 4});
    // A speed is set beforehand so that the zero found afterwards shows that finishing stopped the
    // list.
    list->SetVelocity({0, 40});
    bool done = false;
    list->ScrollToCell(3, 500, [&] { done = true; });
    Step();
    EXPECT_TRUE(done);
    EXPECT_EQ(list->Velocity(), (Vector2{0, 0})) << "the finish stops the list";
    StepFor(0.5);
    EXPECT_EQ(content->AnchoredPosition().y, 0);
}

// Item 0 already has its top on the view's top after the refill, so there is no distance to cover
// and the callback comes within one step.
TEST_F(ScrollToCellTest, AnAlignedTargetFinishesOnTheFirstStep) {
    Ready();
    bool done = false;
    list->ScrollToCell(0, 500, [&] { done = true; });
    Step();
    EXPECT_TRUE(done);
    EXPECT_EQ(content->AnchoredPosition().y, 0);
}

TEST_F(ScrollToCellTest, TheRoutineWaitsWhileTheUserDrags) {
    Ready();
    bool done = false;
    list->ScrollToCell(50, 1000, [&] { done = true; });
    es.PointerDown({400, 300});
    // The small move turns the press into a drag. The position is read after it, so the comparison
    // below covers only the time the pointer holds still.
    es.PointerMove({400, 301});
    float y = content->AnchoredPosition().y;
    StepFor(0.5);
    EXPECT_EQ(content->AnchoredPosition().y, y) << "the pointer holds still and so does the list";
    EXPECT_FALSE(done);
    es.PointerUp({400, 301});
    // Removes any speed the release left behind. The waiting routine then carries on by itself,
    // without a second ScrollToCell call.
    list->StopMovement();
    ASSERT_TRUE(RunUntil(done));
    EXPECT_TRUE(list->CheckItemIsInViewport(50));
}

TEST_F(ScrollToCellTest, EndlessListAcceptsAnyIndex) {
    // A negative total makes the list endless, so index -40 is a real item here, while a list of
    // 20 refuses -1.
    Ready({.totalCount = -1});
    LogCapture log;
    bool done = false;
    list->ScrollToCell(-40, 5000, [&] { done = true; });
    ASSERT_TRUE(RunUntil(done));
    EXPECT_TRUE(log.Lines(LogLevel::Warning).empty());
    EXPECT_NEAR(list->GetBounds4Item(-40).max().y, list->ViewBounds().max().y, 0.01);
}

TEST_F(ScrollToCellTest, ViewportTestAndItemBoxes) {
    Ready();
    // The content is placed by hand further down without a frame step, so the bounds are refreshed
    // explicitly before boxes are read.
    list->UpdateBounds(false);
    EXPECT_TRUE(list->CheckItemIsInViewport(0));
    // Item 4 covers 400 to 500 from the top and ends exactly on the view's lower edge, which still
    // counts as in view.
    EXPECT_TRUE(list->CheckItemIsInViewport(4));
    auto box = list->GetBounds4Item(2);
    // Item 2 covers 200 to 300 from the top of a 500 high view. Its centre at 250 is the view's
    // middle, which is y 0.
    EXPECT_NEAR(box.center.y, 0, 0.01);
    EXPECT_NEAR(box.size().y, 100, 0.01);
    // Not live: the zero box lies inside the view, but the item is not on screen.
    EXPECT_EQ(list->GetBounds4Item(40).size().y, 0);
    EXPECT_FALSE(list->CheckItemIsInViewport(40));
    // Live but scrolled out: item 0 after moving the content up by 250 (window kept by hysteresis).
    content->SetAnchoredPosition({0, 101});
    // At 101 up, item 0 ends one unit above the view, while item 1 has lost only its top unit. A
    // partly visible item counts as in the viewport.
    list->UpdateBounds(false);
    EXPECT_FALSE(list->CheckItemIsInViewport(0));
    EXPECT_TRUE(list->CheckItemIsInViewport(1));
}

} // namespace
