// The normalised position, the scrollbars (size, value, visibility, viewport
// expansion) and the layout-element values.

#include <gtest/gtest.h>

#include "engine/ui/Scrollbar.h"
#include "tests/shell/widgets/loop_scroll/LoopScrollFixture.h"

using namespace loopscroll_test;
using engine::ui::Scrollbar;

namespace {

class PositionTest : public LoopScrollFixture {
protected:
    void Ready(ListOptions o = {}) {
        Build(o);
        list->RefillCells();
        Step();
    }
    // Only creates the bar under the list; the caller attaches it. Top to bottom makes value 0 the
    // top end, the same sense as the normalised position.
    Scrollbar* AddVerticalBar(Vector2 size = {20, 500}) {
        GameObject* go = UiChild("vbar", list_go->GetTransform(), size);
        auto* bar = go->AddComponent<Scrollbar>();
        bar->direction = Scrollbar::Direction::TopToBottom;
        return bar;
    }
};

TEST_F(PositionTest, EmptyAndEndlessListsReadAHalfAndIgnoreWrites) {
    // Neither count gives a length to measure a position against: 0 has no items and a negative
    // count has no end.
    for (int count : {0, -1}) {
        SCOPED_TRACE(count);
        Ready({.totalCount = count});
        EXPECT_FLOAT_EQ(list->VerticalNormalizedPosition(), 0.5f);
        EXPECT_FLOAT_EQ(list->HorizontalNormalizedPosition(), 0.5f);
        // On a list with a known length this would jump to the end; here the content has to stay
        // where it is.
        list->SetVerticalNormalizedPosition(1);
        EXPECT_EQ(content->AnchoredPosition().y, 0);
        engine::core::DestroyImmediate(pager);
    }
}

TEST_F(PositionTest, TopReadsZeroBottomReadsOneAndOvershootReadsBelowZero) {
    Ready({.totalCount = 20});
    EXPECT_NEAR(list->VerticalNormalizedPosition(), 0, 1e-4);
    list->SetVerticalNormalizedPosition(1);
    Step();
    // The jump must bring in the last items as well as move the content, so the window has to end
    // at the count.
    EXPECT_EQ(list->ItemTypeEnd(), 20);
    EXPECT_NEAR(list->VerticalNormalizedPosition(), 1, 1e-3);
    // The bounds are refreshed by hand so that the comparison uses the layout as it stands after
    // the step.
    list->UpdateBounds(false);
    EXPECT_NEAR(list->ContentBounds().min().y, list->ViewBounds().min().y, 0.05) << "the last item at the bottom";
    list->SetVerticalNormalizedPosition(0);
    Step();
    EXPECT_EQ(list->ItemTypeStart(), 0);
    // The first step only begins the drag; the second pulls the content 60 down past the top, and
    // the overshoot reads as a negative position.
    Drag({400, 301}, {{0, -1}, {0, -60}}, false);
    EXPECT_LT(list->VerticalNormalizedPosition(), 0);
    es.PointerUp({400, 240});
}

TEST_F(PositionTest, TinyWritesChangeNothingLargerOnesMoveStopAndUpdateTheWindow) {
    Ready({.totalCount = 100});
    list->SetVelocity({0, 300});
    // One unit of the 9500 units of travel is 1/9500; a thousandth of that is far below 0.01 units.
    list->SetVerticalNormalizedPosition(0.000001f);
    // The write asks for 0.000001 * 9500 = 0.0095 units, just under a hundredth, so neither the
    // content nor the speed may change.
    EXPECT_EQ(content->AnchoredPosition().y, 0);
    EXPECT_EQ(list->Velocity().y, 300);
    list->SetVerticalNormalizedPosition(0.5f);
    EXPECT_EQ(list->Velocity().y, 0);
    // Half of 9500 is 4750 units, about 47 lines of 100, so a start above 40 leaves room for the
    // lines kept live around the view.
    EXPECT_GT(list->ItemTypeStart(), 40);
    // Checked without a Step in between: the write itself has to refill the window.
    EXPECT_EQ(Names(), Range(list->ItemTypeStart(), list->ItemTypeEnd()));
    EXPECT_NEAR(list->VerticalNormalizedPosition(), 0.5f, 0.01);
}

TEST_F(PositionTest, ScrollbarSizeIsTheViewShareOfTheEstimatedWhole) {
    Ready({.totalCount = 100, .item = 50});
    Scrollbar* bar = AddVerticalBar();
    list->SetVerticalScrollbar(bar);
    list->SetVelocity({0, 100});
    // A line taken in while moving does not upset the estimate: 11 live lines of 50 give 500 / 550
    // * 11 / 100, again 0.1.
    Step();
    // View 500, content 500 holding 10 of 100 lines: 500 / 500 * 10 / 100.
    EXPECT_NEAR(bar->Size(), 0.1f, 0.01);
    EXPECT_NEAR(bar->Value(), list->VerticalNormalizedPosition(), 1e-4);
    // The scrollbar drives the list: its value is a normalised position.
    bar->SetValue(1);
    Step();
    EXPECT_EQ(list->ItemTypeEnd(), 100);

    // This builds another list, so the bar made for the first one cannot be reused and a second is
    // added under the new list.
    Ready({.totalCount = 3});
    bar = AddVerticalBar();
    list->SetVerticalScrollbar(bar);
    list->SetVelocity({0, 10});
    Step();
    EXPECT_FLOAT_EQ(bar->Size(), 1) << "every line live and no taller than the view";
}

TEST_F(PositionTest, AutoHideScrollbarsFollowTheNeedToScrollPermanentOnesStay) {
    // Items of 120: the live lines of a long list overfill the 500 high view; 3 items do not.
    struct Case { LoopScrollRect::ScrollbarVisibility vis; int count; bool shown; };
    using V = LoopScrollRect::ScrollbarVisibility;
    // Three items take 3 * 120 = 360 of the 500 high view, so both auto-hiding modes hide the bar,
    // while the permanent one stays although there is nothing to scroll.
    for (Case c : {Case{V::Permanent, 3, true}, Case{V::AutoHide, 3, false}, Case{V::AutoHide, 100, true},
                   Case{V::AutoHideAndExpandViewport, 3, false}}) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.vis) << " " << c.count);
        Ready({.totalCount = c.count, .item = 120});
        Scrollbar* bar = AddVerticalBar();
        list->SetVerticalScrollbar(bar);
        list->SetVerticalScrollbarVisibility(c.vis);
        Step();
        Step();
        EXPECT_EQ(bar->GetGameObject()->ActiveSelf(), c.shown);
        engine::core::DestroyImmediate(pager);
    }
}

TEST_F(PositionTest, ScrollingNeededIgnoresAHundredthOfAUnit) {
    // Five items of 100.002 come to 500.01, a hundredth over the view.
    Ready({.totalCount = 5, .item = 100.002f});
    list->UpdateBounds(false);
    // Makes sure the content really is taller than the view after float rounding; otherwise the
    // bar would be hidden for the ordinary reason and the tolerance would go untested.
    ASSERT_GT(list->ContentBounds().size().y, 500);
    Scrollbar* bar = AddVerticalBar();
    list->SetVerticalScrollbar(bar);
    list->SetVerticalScrollbarVisibility(LoopScrollRect::ScrollbarVisibility::AutoHide);
    Step();
    EXPECT_FALSE(bar->GetGameObject()->ActiveSelf()) << "0.01 more than the view counts as nothing to scroll";
}

TEST_F(PositionTest, ExpandViewportNarrowsTheViewportForANeededVerticalBar) {
    // 100 items need the bar, so the viewport gives up its width of 20 and the spacing of 10; 3
    // items fit in 360 and it keeps all 400.
    for (auto [count, width] : {std::pair{100, 370.0f}, std::pair{3, 400.0f}}) {
        SCOPED_TRACE(count);
        {
            // Assembled by hand because Build puts the content directly under the list, and this
            // case needs a viewport between them that can shrink on its own.
            engine::core::ConstructionScope scope;
            pager = UiChild("pager", canvas_go->GetTransform(), {800, 600});
            list_go = UiChild("list", pager->GetTransform(), {400, 500});
            list_go->AddComponent<engine::ui::Image>();
            GameObject* viewport = UiChild("viewport", list_go->GetTransform(), {400, 500});
            GameObject* content_go = GameObject::Create("content", viewport->GetTransform(), true);
            content = content_go->GetRectTransform();
            content->SetAnchorMin({0, 1});
            content->SetAnchorMax({1, 1});
            content->SetPivot({0.5f, 1});
            content->SetSizeDelta({0, 0});
            content_go->AddComponent<engine::ui::ContentSizeFitter>()->verticalFit =
                engine::ui::ContentSizeFitter::FitMode::PreferredSize;
            content_go->AddComponent<engine::ui::VerticalLayoutGroup>()->childForceExpandHeight = false;
            item_template = UiChild("template", canvas_go->GetTransform(), {100, 100});
            item_template->AddComponent<engine::ui::LayoutElement>()->preferredHeight = 120;
            item_template->SetActive(false);
            // A child of the list, not of the viewport, so narrowing the viewport leaves the bar's
            // parent unchanged.
            Scrollbar* bar = AddVerticalBar({20, 500});
            list = list_go->AddComponent<LoopScrollRect>();
            list->m_Content = content;
            list->m_Horizontal = false;
            list->m_Viewport = viewport->GetRectTransform();
            // The fields are set directly, inside the scope, so the bar and its mode are in place
            // before the first frame.
            list->m_VerticalScrollbar = bar;
            list->m_VerticalScrollbarVisibility = LoopScrollRect::ScrollbarVisibility::AutoHideAndExpandViewport;
            list->m_VerticalScrollbarSpacing = 10;
            list->prefabSource.Template = item_template;
            list->totalCount = count;
        }
        Step();
        list->RefillCells();
        for (int i = 0; i < 3; ++i) Step();
        EXPECT_FLOAT_EQ(list->Viewport()->GetRect().width, width) << "400 - (20 + 10) when scrolling is needed";
        engine::core::DestroyImmediate(pager);
        // The template hangs under the canvas, so destroying the pager does not remove it.
        engine::core::DestroyImmediate(item_template);
    }
}

} // namespace
