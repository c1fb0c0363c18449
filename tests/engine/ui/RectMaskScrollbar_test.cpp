/*
 * Checks how rectangular masks limit which graphics a pointer can hit, and how clicks on a
 * scrollbar's track move its value page by page. Both fixtures build a small hierarchy on the
 * overlay canvas, step the engine once so that it takes effect, and then work in screen pixels
 * with the canvas centre at (400, 300). The mask tests query raycasts and clip rectangles
 * directly, while the scrollbar tests go through full presses and releases and also gather the
 * values reported to a listener.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectMask2D.h"
#include "engine/ui/Scrollbar.h"
#include "tests/engine/ui/UiFixture.h"

using namespace engine::core;
using namespace engine::ui;

namespace {

class RectMaskTest : public testsupport::UiFixture {
protected:
    RectMaskTest() {
        // A 200 x 100 mask at the screen centre (x 300..500, y 250..350) holding a 400 x 400 image.
        mask_go = Child("mask", {0, 0}, {200, 100});
        mask = mask_go->AddComponent<RectMask2D>();
        // The image covers x 200..600 and y 100..500, well beyond the mask on all sides, so a miss
        // inside that area can only come from clipping.
        inner = Child("inner", {0, 0}, {400, 400}, mask_go);
        image = inner->AddComponent<Image>();
        engine.Step(0.016);
    }
    // Looks for the image anywhere in the hit list, so the result does not depend on what lies on
    // top of it.
    bool Hits(Vector2 p) {
        for (auto& r : es.RaycastAll(p))
            if (r.gameObject.Get() == inner) return true;
        return false;
    }
    EventSystem es;
    GameObject *mask_go, *inner;
    RectMask2D* mask;
    Image* image;
};

TEST_F(RectMaskTest, GraphicsAreHitOnlyInsideTheirMasks) {
    EXPECT_TRUE(Hits({400, 300}));
    EXPECT_TRUE(Hits({301, 251}));
    EXPECT_FALSE(Hits({250, 300})) << "inside the image, left of the mask";
    EXPECT_FALSE(Hits({400, 400})) << "inside the image, above the mask";
    // A nested mask clips to the intersection.
    GameObject* mid = Child("mid", {100, 0}, {200, 400}, mask_go);
    mid->AddComponent<RectMask2D>();
    // The true argument keeps the world position, so the image still covers x 200..600 under its
    // new parent. Both masks together leave only x 400..500 open.
    inner->GetTransform()->SetParent(mid->GetTransform(), true);
    engine.Step(0.016);
    EXPECT_FALSE(Hits({350, 300})) << "outside the inner mask (x 400..600)";
    EXPECT_TRUE(Hits({450, 300}));
    EXPECT_FALSE(Hits({550, 300})) << "outside the outer mask";
    // A graphic that is not maskable, or a disabled mask, is hit whole.
    image->maskable = false;
    EXPECT_TRUE(Hits({550, 300}));
    image->maskable = true;
    mask->SetEnabled(false);
    // The point at x 250 lies outside both masks, so both have to be disabled before it can be
    // hit.
    mid->GetComponent<RectMask2D>()->SetEnabled(false);
    EXPECT_TRUE(Hits({250, 300}));
}

TEST_F(RectMaskTest, ClipRectIsTheIntersectionAndMayBeEmpty) {
    Rect clip;
    ASSERT_TRUE(RectMask2D::ClipRectFor(*image, nullptr, clip));
    EXPECT_EQ(clip, (Rect{300, 250, 200, 100}));
    GameObject* far = Child("far", {500, 0}, {50, 50}, mask_go);
    far->AddComponent<RectMask2D>();
    auto* g = Child("g", {0, 0}, {10, 10}, far)->AddComponent<Image>();
    // An empty intersection still returns true, because masks do apply; false is kept for a
    // graphic with no mask above it, as checked last. Callers need the return value to tell
    // "nothing visible" from "not clipped".
    ASSERT_TRUE(RectMask2D::ClipRectFor(*g, nullptr, clip));
    EXPECT_EQ(clip.width, 0) << "disjoint masks let nothing through";
    auto* outside = Child("outside", {0, 0}, {10, 10})->AddComponent<Image>();
    EXPECT_FALSE(RectMask2D::ClipRectFor(*outside, nullptr, clip));
}

class ScrollbarPagingTest : public testsupport::UiFixture {
protected:
    ScrollbarPagingTest() {
        // A 200 long horizontal track at the centre (x 300..500) whose handle covers a quarter.
        track = Child("track", {0, 0}, {200, 20});
        track->AddComponent<Image>();
        GameObject* area = Child("area", {0, 0}, {0, 0}, track);
        // The area is stretched over the whole track with no extra size, so the handle's travel
        // equals the track's length.
        area->GetRectTransform()->SetAnchorMin({0, 0});
        area->GetRectTransform()->SetAnchorMax({1, 1});
        handle = Child("handle", {0, 0}, {0, 0}, area);
        handle->AddComponent<Image>();
        bar = track->AddComponent<Scrollbar>();
        bar->handleRect = handle->GetRectTransform();
        bar->SetSize(0.25f);
        // Added after SetSize, so the list holds only what is reported from here on.
        bar->onValueChanged.AddListener([this](float v) { values.push_back(v); });
        engine.Step(0.016);
    }
    void Click(Vector2 p) {
        es.PointerDown(p);
        es.PointerUp(p);
    }
    EventSystem es;
    GameObject *track, *handle;
    Scrollbar* bar;
    std::vector<float> values;
};

TEST_F(ScrollbarPagingTest, ClicksOnTheTrackPageTowardsThePress) {
    // One page is the handle's length in free-travel units: 0.25 / 0.75.
    EXPECT_NEAR(bar->PageSize(), 1.0f / 3, 1e-6);
    // The handle is 50 long and has 150 of free travel. It starts at x 300..350 and each page
    // moves it by 50, to 350..400 and then 400..450, so the press at 480 is still beyond it every
    // time.
    Click({480, 300});
    EXPECT_NEAR(bar->Value(), 1.0f / 3, 1e-5);
    Click({480, 300});
    EXPECT_NEAR(bar->Value(), 2.0f / 3, 1e-5);
    Click({480, 300});
    Click({490, 300});
    EXPECT_FLOAT_EQ(bar->Value(), 1) << "held at the end";
    Click({310, 300});
    EXPECT_NEAR(bar->Value(), 2.0f / 3, 1e-5);
    // The four reported values are 1/3, 2/3, 1 and 2/3 again.
    ASSERT_EQ(values.size(), 4u) << "the click at the end changed nothing and told nobody";
    // A press on the handle itself does not page.
    float before = bar->Value();
    // Corners 0 and 2 are diagonal opposites, so their average is the handle's centre, wherever
    // the value has put it.
    auto corners = handle->GetRectTransform()->GetWorldCorners();
    Click({(corners[0].x + corners[2].x) / 2, 300});
    EXPECT_FLOAT_EQ(bar->Value(), before);
}

TEST_F(ScrollbarPagingTest, ReversedBarsPageTheOtherWayAndFullHandlesDoNotPage) {
    bar->direction = Scrollbar::Direction::RightToLeft;
    bar->SetValue(0); // handle at the right end
    Click({310, 300});
    EXPECT_NEAR(bar->Value(), 1.0f / 3, 1e-5) << "the value grows towards the left";
    // A full handle has no free travel, so size / (1 - size) would divide by zero; the page size
    // is given as 1 instead.
    bar->SetSize(1);
    EXPECT_EQ(bar->PageSize(), 1);
    bar->interactable = false;
    bar->SetSize(0.25f);
    // The press lies to the right of the handle, where an interactable reversed bar would page
    // back towards 0.
    Click({480, 300});
    EXPECT_NEAR(bar->Value(), 1.0f / 3, 1e-5) << "a bar that is not interactable ignores the press";
}

} // namespace
