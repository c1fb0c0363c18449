// The plain scroll view that hands cross-axis drags to its parent.

#include <gtest/gtest.h>

#include "shell/widgets/loop_scroll/ScrollRectEx.h"
#include "tests/shell/widgets/loop_scroll/LoopScrollFixture.h"

using namespace loopscroll_test;

namespace {

// Nests a scroll view inside a pager that records the drag events it gets. A test sees both sides
// of the hand-off: the recorder's events show what reached the parent, and the calls list shows
// what the scroll view handled itself.
class ScrollRectExTest : public LoopScrollFixture {
protected:
    ScrollRectExTest() {
        pager = UiChild("pager", canvas_go->GetTransform(), {800, 600});
        recorder = pager->AddComponent<DragRecorder>();
        GameObject* view = UiChild("view", pager->GetTransform(), {400, 500});
        view->AddComponent<engine::ui::Image>();
        GameObject* content_go = UiChild("content", view->GetTransform(), {400, 2000});
        // Pivot and anchors sit at the top centre, so y 0 means the content's top lies on the
        // view's top, and scrolling down the content makes y grow.
        content_go->GetRectTransform()->SetPivot({0.5f, 1});
        content_go->GetRectTransform()->SetAnchorMin({0.5f, 1});
        content_go->GetRectTransform()->SetAnchorMax({0.5f, 1});
        scroll = view->AddComponent<ScrollRectEx>();
        scroll->m_Content = content_go->GetRectTransform();
        // With horizontal scrolling off, x is the cross axis, and x drags are the ones to hand on.
        scroll->m_Horizontal = false;
        scroll->enableDragInParent = true;
        scroll->onBeginDragCallBack = [this] { calls.push_back("begin:" + std::to_string(Y())); };
        // The position is cut to a whole number so that a test can compare the text exactly.
        scroll->onDragCallBack = [this] { calls.push_back("drag:" + std::to_string(static_cast<int>(Y()))); };
        scroll->onEndDragCallBack = [this] { calls.push_back("end"); };
        Step();
    }
    // Reads the content on each call, so a callback records the position at the moment it runs.
    float Y() const { return scroll->m_Content->AnchoredPosition().y; }
    ScrollRectEx* scroll = nullptr;
    std::vector<std::string> calls;
};

TEST_F(ScrollRectExTest, CrossAxisDragsGoToTheParentAndTheFlagClearsAtTheEnd) {
    struct Case { Vector2 delta; bool to_parent; };
    // The larger component decides: (10, 3) goes to the parent and (3, 10) stays. The tie (5, 5)
    // also stays with the scroll view.
    for (Case c : {Case{{10, 3}, true}, Case{{3, 10}, false}, Case{{5, 5}, false}}) {
        SCOPED_TRACE(testing::Message() << c.delta);
        recorder->events.clear();
        calls.clear();
        // The last argument keeps the pointer down, so the routing flag can be read in mid-drag
        // before the release below clears it.
        Drag({400, 300}, {c.delta}, false);
        EXPECT_EQ(scroll->routeToParent, c.to_parent);
        es.PointerUp({400, 300});
        EXPECT_FALSE(scroll->routeToParent) << "cleared at every end-drag";
        using Events = std::vector<std::string>;
        if (c.to_parent) {
            EXPECT_EQ(recorder->events, (Events{"init", "begin", "drag", "end"}));
            EXPECT_TRUE(calls.empty()) << "the scroll view never saw the drag";
        } else {
            // The parent is told of the possible drag in both cases; only begin, drag and end
            // depend on the direction.
            EXPECT_EQ(recorder->events, (Events{"init"}));
            ASSERT_EQ(calls.size(), 3u);
            EXPECT_EQ(calls.back(), "end");
        }
        // Leftover speed or offset would change the next case's start, so both are reset.
        scroll->StopMovement();
        scroll->m_Content->SetAnchoredPosition({0, 0});
        Step();
    }
}

TEST_F(ScrollRectExTest, CallbacksRunAfterTheScrollViewHandledTheEvent) {
    // Two moves give four calls: begin, two drags and end.
    Drag({400, 300}, {{0, 2}, {0, 40}}, true);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[1], "drag:0") << "the first drag step starts where the press began";
    EXPECT_EQ(calls[2], "drag:40") << "told after the content followed the pointer";
    scroll->enableDragInParent = false;
    recorder->events.clear();
    // The same (10, 3) drag went to the parent above. With the switch off not even the init event
    // arrives.
    Drag({400, 300}, {{10, 3}}, true);
    EXPECT_TRUE(recorder->events.empty()) << "nothing is handed on when the hand-off is off";
}

} // namespace
