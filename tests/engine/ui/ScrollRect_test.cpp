// The plain scroll view: drag with the rubber band, the spring back, coasting,
// clamped bounds, the wheel, scrollbars both ways and the viewport that
// gives way to an auto-hidden bar. Driven through the event system and the
// manual clock.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Scrollbar.h"
#include "tests/engine/ui/UiFixture.h"

using namespace engine::core;
using namespace engine::ui;

namespace {

class ScrollRectTest : public testsupport::UiFixture {
protected:
    // A 400 x 500 view at the screen centre (x 200..600, y 50..550) over a
    // content 400 wide and `content_height` tall, pinned by its top edge;
    // with `viewport` the content sits in a viewport child of the same size.
    ScrollRect* Build(float content_height = 2000, bool viewport = false) {
        es.pixelDragThreshold = 0;
        view_go = Child("view", {0, 0}, {400, 500});
        view_go->AddComponent<Image>();
        GameObject* viewport_go = viewport ? Child("viewport", {0, 0}, {400, 500}, view_go) : nullptr;
        GameObject* content_go = Child("content", {0, 0}, {400, content_height}, viewport ? viewport_go : view_go);
        content = content_go->GetRectTransform();
        content->SetAnchorMin({0.5f, 1});
        content->SetAnchorMax({0.5f, 1});
        content->SetPivot({0.5f, 1});
        content->SetAnchoredPosition({0, 0});
        scroll = view_go->AddComponent<ScrollRect>();
        scroll->m_Content = content;
        scroll->m_Horizontal = false;
        if (viewport_go) scroll->m_Viewport = viewport_go->GetRectTransform();
        Step();
        return scroll;
    }
    // A vertical bar at the view's right edge, a child of the view.
    Scrollbar* AddBar(ScrollRect::ScrollbarVisibility visibility) {
        GameObject* bar_go = Child("bar", {190, 0}, {20, 500}, view_go);
        auto* bar = bar_go->AddComponent<Scrollbar>();
        bar->direction = Scrollbar::Direction::BottomToTop;
        scroll->m_VerticalScrollbar = bar;
        scroll->m_VerticalScrollbarVisibility = visibility;
        // The listeners and the cached bar sizes are taken when the view is enabled.
        scroll->SetEnabled(false);
        scroll->SetEnabled(true);
        Step();
        return bar;
    }
    void Step(double dt = 1.0 / 60) { engine.Step(dt); }
    void StepFor(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 60 + 0.5); ++i) Step();
    }
    float Y() const { return content->AnchoredPosition().y; }

    EventSystem es;
    GameObject* view_go = nullptr;
    RectTransform* content = nullptr;
    ScrollRect* scroll = nullptr;
};

TEST_F(ScrollRectTest, ElasticDragStretchesPastTheEdgeAndSpringsBack) {
    Build();
    es.PointerDown({400, 301});
    es.PointerMove({400, 300});
    Step();
    es.PointerMove({400, 200});
    Step();
    // Pulled 100 units past the top of a 500 unit view, the content shows RubberDelta(100, 500) of it.
    EXPECT_NEAR(-Y(), 49.55, 0.01);
    EXPECT_NEAR(ScrollRect::RubberDelta(100, 500), 49.55f, 0.01);
    EXPECT_NEAR(ScrollRect::RubberDelta(-100, 500), -49.55f, 0.01);
    EXPECT_EQ(ScrollRect::RubberDelta(0, 500), 0);
    es.PointerUp({400, 200});
    StepFor(2);
    EXPECT_NEAR(Y(), 0, 0.01);
    EXPECT_EQ(scroll->Velocity(), (Vector2{0, 0})) << "the spring's speed below 1 is dropped";
}

TEST_F(ScrollRectTest, CoastingDecaysByTheDecelerationRateAndStopsBelowOne) {
    Build();
    scroll->SetVelocity({0, 1000});
    StepFor(1);
    EXPECT_NEAR(scroll->Velocity().y, 135, 0.5);
    EXPECT_NEAR(Y(), 424.8, 0.5);
    scroll->SetVelocity({0, 1.005f});
    Step();
    EXPECT_EQ(scroll->Velocity().y, 0);
    float y = Y();
    Step();
    EXPECT_EQ(Y(), y);
    scroll->m_Inertia = false;
    scroll->SetVelocity({0, 500});
    Step();
    EXPECT_EQ(scroll->Velocity().y, 0) << "without inertia a release does not coast";
    EXPECT_EQ(Y(), y);
}

TEST_F(ScrollRectTest, ClampedDragAndCoastStopAtTheEdges) {
    Build();
    scroll->m_MovementType = ScrollRect::MovementType::Clamped;
    es.PointerDown({400, 301});
    es.PointerMove({400, 300});
    Step();
    es.PointerMove({400, 200});
    Step();
    EXPECT_EQ(Y(), 0) << "no stretch past the top";
    es.PointerUp({400, 200});
    scroll->SetVelocity({0, 100000});
    StepFor(1);
    EXPECT_NEAR(Y(), 1500, 0.01) << "held at the bottom: 2000 of content in a 500 view";
}

TEST_F(ScrollRectTest, TheWheelMovesTheOneScrollingAxisAndSoftensTheSpring) {
    Build();
    es.Scroll({400, 300}, {0, -30});
    EXPECT_NEAR(Y(), 30, 0.01) << "a wheel step down moves the content up";
    es.Scroll({400, 300}, {-40, 5});
    EXPECT_NEAR(Y(), -10, 0.01) << "the larger sideways step drives the vertical axis";
    // Past the top by 10: in the frame of a wheel step the spring takes three
    // times as long, so the wheel is not fought back at once.
    Step();
    float after_wheel = Y();
    content->SetAnchoredPosition({0, -10});
    scroll->StopMovement();
    Step();
    float plain = Y();
    EXPECT_NEAR(after_wheel, -9.944, 0.001);
    EXPECT_NEAR(plain, -9.555, 0.001) << "the plain spring pulls back further in one frame";
}

TEST_F(ScrollRectTest, AScrollbarShowsTheViewAndMovesTheContent) {
    Build();
    Scrollbar* bar = AddBar(ScrollRect::ScrollbarVisibility::Permanent);
    EXPECT_NEAR(bar->Size(), 0.25f, 1e-4) << "500 of 2000 in view";
    EXPECT_NEAR(bar->Value(), 1, 1e-4) << "at the top";
    scroll->SetVelocity({0, 0});
    content->SetAnchoredPosition({0, 750});
    Step();
    EXPECT_NEAR(bar->Value(), 0.5f, 1e-4);
    EXPECT_NEAR(scroll->VerticalNormalizedPosition(), 0.5f, 1e-4);
    bar->SetValue(0);
    EXPECT_NEAR(Y(), 1500, 0.01) << "the bar's value moves the content to the bottom";
    scroll->SetVerticalNormalizedPosition(1);
    EXPECT_NEAR(Y(), 0, 0.01);
    scroll->SetEnabled(false);
    bar->SetValue(0.5f);
    EXPECT_NEAR(Y(), 0, 0.01) << "a disabled view no longer listens to its bar";
}

TEST_F(ScrollRectTest, AnAutoHiddenBarGivesItsRoomToTheViewport) {
    struct Case {
        float content_height;
        bool bar_shown;
        float view_width;
    };
    for (Case c : {Case{2000, true, 380}, Case{300, false, 400}}) {
        SCOPED_TRACE(c.content_height);
        Build(c.content_height, true);
        RectTransform* viewport = scroll->m_Viewport.Get();
        AddBar(ScrollRect::ScrollbarVisibility::AutoHideAndExpandViewport);
        Step();
        Step();
        EXPECT_EQ(scroll->m_VerticalScrollbar->GetGameObject()->ActiveSelf(), c.bar_shown);
        EXPECT_NEAR(viewport->GetRect().width, c.view_width, 0.01);
        DestroyImmediate(view_go);
    }
}

} // namespace
