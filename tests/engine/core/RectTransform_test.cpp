#include <gtest/gtest.h>

#include <sstream>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"

namespace engine::core {
namespace {

::testing::AssertionResult Near(Vector3 actual, Vector3 expected, float tol = 1e-3f) {
    if ((actual - expected).Magnitude() <= tol) return ::testing::AssertionSuccess();
    std::ostringstream os;
    os << "got " << actual << ", expected " << expected;
    return ::testing::AssertionFailure() << os.str();
}

::testing::AssertionResult Near(Vector2 actual, Vector2 expected, float tol = 1e-3f) {
    return Near(Vector3(actual), Vector3(expected), tol);
}

// An 800 x 600 canvas, scaled by half and moved to (100, 50): a point p of the
// canvas's own space lies at (100, 50) + p / 2 in the world.
class RectTransformTest : public ::testing::Test {
protected:
    RectTransformTest() {
        canvas = GameObject::CreateUI("canvas")->GetRectTransform();
        canvas->SetSizeDelta({800, 600});
        canvas->SetAnchoredPosition({100, 50});
        canvas->SetLocalScale({0.5f, 0.5f, 1});
    }
    RectTransform* Child(const char* name, RectTransform* parent = nullptr) {
        return GameObject::Create(name, parent ? parent : canvas, true)->GetRectTransform();
    }
    static Vector3 CanvasToWorld(Vector2 p) { return Vector3{100, 50, 0} + Vector3(p) * 0.5f; }
    // Bottom-left and top-right corners in canvas space.
    static void ExpectCorners(const RectTransform* rt, Vector2 bottom_left, Vector2 top_right) {
        const auto c = rt->GetWorldCorners();
        EXPECT_TRUE(Near(c[0], CanvasToWorld(bottom_left))) << "bottom-left";
        EXPECT_TRUE(Near(c[1], CanvasToWorld({bottom_left.x, top_right.y}))) << "top-left";
        EXPECT_TRUE(Near(c[2], CanvasToWorld(top_right))) << "top-right";
        EXPECT_TRUE(Near(c[3], CanvasToWorld({top_right.x, bottom_left.y}))) << "bottom-right";
    }

    Engine engine{{.manual_clock = true}};
    RectTransform* canvas = nullptr;
};

TEST_F(RectTransformTest, RootRectangleIsItsSizeDeltaAroundThePivot) {
    EXPECT_EQ(canvas->ParentRect(), Rect{});
    EXPECT_EQ(canvas->GetRect(), (Rect{-400, -300, 800, 600}));
    EXPECT_TRUE(Near(canvas->Position(), {100, 50, 0}));
    // Stretched anchors span nothing at the root.
    canvas->SetAnchorMin({0, 0});
    canvas->SetAnchorMax({1, 1});
    EXPECT_EQ(canvas->GetRect(), (Rect{-400, -300, 800, 600}));
}

TEST_F(RectTransformTest, WorldCornersUnderAnchorsAndPivots) {
    struct Case {
        const char* name;
        Vector2 anchor_min, anchor_max, pivot, anchored, size_delta;
        Vector2 bottom_left, top_right; // canvas space
    };
    const Case cases[] = {
        {"centre point anchor", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {10, 20}, {100, 50}, {-40, -5}, {60, 45}},
        {"bottom-left point anchor and pivot", {0, 0}, {0, 0}, {0, 0}, {5, 5}, {100, 50}, {-395, -295}, {-295, -245}},
        {"top-right point anchor, top-right pivot", {1, 1}, {1, 1}, {1, 1}, {-10, -10}, {30, 20}, {360, 270}, {390, 290}},
        {"full stretch with insets", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-20, -40}, {-390, -280}, {390, 280}},
        {"stretch along the top", {0, 1}, {1, 1}, {0.5f, 1}, {0, -10}, {-100, 60}, {-350, 230}, {350, 290}},
        {"inner quarter, pivot bottom-right", {0.25f, 0.25f}, {0.75f, 0.75f}, {1, 0}, {0, 0}, {0, 0}, {-200, -150}, {200, 150}},
        {"inner quarter moved and grown", {0.25f, 0.25f}, {0.75f, 0.75f}, {1, 0}, {30, -5}, {40, 10}, {-210, -155}, {230, 155}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RectTransform* rt = Child(c.name);
        rt->SetAnchorMin(c.anchor_min);
        rt->SetAnchorMax(c.anchor_max);
        rt->SetPivot(c.pivot);
        rt->SetAnchoredPosition(c.anchored);
        rt->SetSizeDelta(c.size_delta);
        ExpectCorners(rt, c.bottom_left, c.top_right);
        // The same rectangle, now in the object's own space.
        const Rect r = rt->GetRect();
        EXPECT_TRUE(Near(r.size(), c.top_right - c.bottom_left));
        EXPECT_TRUE(Near(r.min(), -Vector2::Scale(c.pivot, r.size())));
        EXPECT_TRUE(Near(rt->GetLocalCorners()[0], Vector3(r.min())));
    }
}

TEST_F(RectTransformTest, WorldCornersFollowRotationAndScale) {
    RectTransform* rt = Child("turned");
    rt->SetAnchoredPosition({10, 20});
    rt->SetSizeDelta({100, 50});
    rt->SetLocalEulerAngles({0, 0, 90});
    rt->SetLocalScale({2, 1, 1});
    // Own corners (-50,-25) (-50,25) (50,25) (50,-25), stretched along x, a quarter
    // turn ((x, y) -> (-y, x)), then moved to (10, 20): all in canvas space.
    const Vector2 expected[] = {{35, -80}, {-15, -80}, {-15, 120}, {35, 120}};
    const auto corners = rt->GetWorldCorners();
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(Near(corners[i], CanvasToWorld(expected[i]))) << "corner " << i;
    // The layout keeps writing the position only; the z of the local position stays.
    rt->SetLocalPosition({10, 20, -7});
    rt->SetSizeDelta({60, 60});
    EXPECT_FLOAT_EQ(rt->LocalPosition().z, -7.0f);
}

TEST_F(RectTransformTest, OffsetsAreCornerDistancesFromTheAnchors) {
    RectTransform* rt = Child("top bar");
    rt->SetAnchorMin({0, 1});
    rt->SetAnchorMax({1, 1});
    rt->SetPivot({0.5f, 1});
    rt->SetAnchoredPosition({0, -10});
    rt->SetSizeDelta({-100, 60});
    EXPECT_TRUE(Near(rt->OffsetMin(), {50, -70}));  // left edge 50 in, bottom 70 below the top
    EXPECT_TRUE(Near(rt->OffsetMax(), {-50, -10})); // right edge 50 in, top 10 below the top

    // Setting one corner leaves the other where it was.
    rt->SetOffsetMin({10, -100});
    EXPECT_TRUE(Near(rt->OffsetMin(), {10, -100}));
    EXPECT_TRUE(Near(rt->OffsetMax(), {-50, -10}));
    ExpectCorners(rt, {-390, 200}, {350, 290});
    rt->SetOffsetMax({-20, 0});
    EXPECT_TRUE(Near(rt->OffsetMin(), {10, -100}));
    ExpectCorners(rt, {-390, 200}, {380, 300});
    EXPECT_EQ(rt->Pivot(), Vector2(0.5f, 1)); // offsets never move the pivot within the rectangle
}

TEST_F(RectTransformTest, NestedStretchRectanglesFollowAParentResize) {
    RectTransform* panel = Child("panel"); // the canvas less 50 on every side
    panel->SetAnchorMin({0, 0});
    panel->SetAnchorMax({1, 1});
    panel->SetSizeDelta({-100, -100});
    RectTransform* left = Child("left half", panel);
    left->SetAnchorMin({0, 0});
    left->SetAnchorMax({0.5f, 1});
    left->SetSizeDelta({0, 0});
    RectTransform* badge = Child("badge", left); // 10 x 10 in left's top-right corner
    badge->SetAnchorMin({1, 1});
    badge->SetAnchorMax({1, 1});
    badge->SetPivot({1, 1});
    badge->SetSizeDelta({10, 10});
    RectTransform* fixed = Child("fixed", panel); // point-anchored at the centre
    fixed->SetSizeDelta({20, 20});
    ExpectCorners(left, {-350, -250}, {0, 250});
    ExpectCorners(badge, {-10, 240}, {0, 250});

    const uint64_t left_rect_v = left->RectVersion(), badge_v = badge->Version(), fixed_v = fixed->Version();
    const uint64_t fixed_rect_v = fixed->RectVersion();
    canvas->SetSizeDelta({1000, 800});
    ExpectCorners(panel, {-450, -350}, {450, 350});
    ExpectCorners(left, {-450, -350}, {0, 350});
    ExpectCorners(badge, {-10, 340}, {0, 350});
    ExpectCorners(fixed, {-10, -10}, {10, 10});
    EXPECT_GT(left->RectVersion(), left_rect_v);
    EXPECT_GT(badge->Version(), badge_v);
    EXPECT_EQ(fixed->RectVersion(), fixed_rect_v) << "a centred fixed-size rectangle did not change";
    EXPECT_EQ(fixed->Version(), fixed_v);

    // Moving a rectangle moves its children in the world but not in their parent.
    const Vector3 badge_local = badge->LocalPosition();
    const uint64_t badge_rect_v = badge->RectVersion(), badge_v2 = badge->Version();
    panel->SetAnchoredPosition({40, 0});
    EXPECT_EQ(badge->LocalPosition(), badge_local);
    EXPECT_EQ(badge->RectVersion(), badge_rect_v);
    EXPECT_GT(badge->Version(), badge_v2);
    ExpectCorners(badge, {30, 340}, {40, 350});

    // A pivot change re-lays-out the children: their parent rectangle moved under them.
    left->SetPivot({0, 0});
    ExpectCorners(left, {-410, -350}, {40, 350});
    ExpectCorners(badge, {30, 340}, {40, 350});
}

TEST_F(RectTransformTest, SizeAndEdgeHelpers) {
    enum class Op { Size, Edge };
    struct Case {
        const char* name;
        Vector2 anchor_min, anchor_max;
        Op op;
        RectTransform::Axis axis;
        RectTransform::Edge edge;
        float inset, size;
        Vector2 bottom_left, top_right; // canvas space
    };
    using A = RectTransform::Axis;
    using E = RectTransform::Edge;
    // Every rectangle starts 100 x 100 (plus its anchors' span), pivot (0.25, 0.5), anchored at (0, 0).
    const Case cases[] = {
        // Width 300 on stretched anchors: sizeDelta.x = 300 - 800; the pivot (x = -400 + 800 / 4 = -200) stays.
        {"width, stretched", {0, 0}, {1, 1}, Op::Size, A::Horizontal, E::Left, 0, 300, {-275, -350}, {25, 350}},
        {"height, point anchors", {0.5f, 0.5f}, {0.5f, 0.5f}, Op::Size, A::Vertical, E::Left, 0, 40, {-25, -20}, {75, 20}},
        {"height, half-stretched", {0, 0.5f}, {1, 1}, Op::Size, A::Vertical, E::Left, 0, 40, {-425, 130}, {475, 170}},
        {"left edge", {0.5f, 0.5f}, {0.5f, 0.5f}, Op::Edge, A::Horizontal, E::Left, 10, 200, {-390, -50}, {-190, 50}},
        {"right edge", {0.5f, 0.5f}, {0.5f, 0.5f}, Op::Edge, A::Horizontal, E::Right, 10, 200, {190, -50}, {390, 50}},
        {"bottom edge", {0, 0}, {1, 1}, Op::Edge, A::Horizontal, E::Bottom, 20, 50, {-425, -280}, {475, -230}},
        {"top edge", {0, 0}, {1, 1}, Op::Edge, A::Horizontal, E::Top, 20, 50, {-425, 230}, {475, 280}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RectTransform* rt = Child(c.name);
        rt->SetAnchorMin(c.anchor_min);
        rt->SetAnchorMax(c.anchor_max);
        rt->SetPivot({0.25f, 0.5f});
        if (c.op == Op::Size) rt->SetSizeWithCurrentAnchors(c.axis, c.size);
        else rt->SetInsetAndSizeFromParentEdge(c.edge, c.inset, c.size);
        ExpectCorners(rt, c.bottom_left, c.top_right);
        EXPECT_EQ(rt->Pivot(), Vector2(0.25f, 0.5f));
        if (c.op == Op::Size) {
            EXPECT_EQ(rt->AnchoredPosition(), Vector2(0, 0)) << "the pivot moved";
            EXPECT_FLOAT_EQ(rt->GetRect().size()[static_cast<int>(c.axis)], c.size);
        }
    }
}

TEST_F(RectTransformTest, DirectPositionWritesAreKeptByLaterLayout) {
    RectTransform* rt = Child("free");
    rt->SetAnchorMin({1, 0});
    rt->SetAnchorMax({1, 0}); // bottom-right of the canvas: (400, -300)
    rt->SetLocalPosition({350, -250, 0});
    EXPECT_TRUE(Near(rt->AnchoredPosition(), {-50, 50}));
    rt->SetPosition(CanvasToWorld({300, -200}));
    EXPECT_TRUE(Near(rt->AnchoredPosition(), {-100, 100}));
    // A parent resize keeps the anchored position, so the offset from the corner survives.
    canvas->SetSizeDelta({1000, 600});
    EXPECT_TRUE(Near(rt->LocalPosition(), {400, -200, 0}));
}

TEST_F(RectTransformTest, ReparentingKeepsWorldCornersOrAnchoredPlacement) {
    RectTransform* a = Child("a");
    a->SetAnchoredPosition({-200, 0});
    a->SetSizeDelta({300, 300});
    RectTransform* b = Child("b");
    b->SetAnchoredPosition({200, 100});
    b->SetSizeDelta({200, 200});
    b->SetLocalEulerAngles({0, 0, 90});
    RectTransform* item = Child("item", a);
    item->SetAnchorMin({0, 1});
    item->SetAnchorMax({0, 1}); // a's top-left: (-150, 150) from a's pivot
    item->SetAnchoredPosition({20, -20});
    item->SetSizeDelta({40, 40});

    const auto before = item->GetWorldCorners();
    item->GetTransform()->SetParent(b, true);
    const auto after = item->GetWorldCorners();
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(Near(after[i], before[i])) << "corner " << i;
    // The anchored position was rewritten against b's rectangle and survives b's relayout.
    b->SetSizeDelta({200, 200});
    b->SetPivot({0.5f, 0.5f});
    EXPECT_TRUE(Near(item->GetWorldCorners()[0], before[0]));
    b->SetSizeDelta({260, 200}); // widening b moves its top-left corner, and the item with it
    EXPECT_TRUE(Near(item->GetWorldCorners()[0], before[0] + Vector3{0, -15, 0}));

    // Without keeping the world placement, the anchored placement is kept and
    // re-applied in the new parent, from a's top-left corner.
    const Vector2 anchored = item->AnchoredPosition();
    item->SetParent(a, false);
    EXPECT_EQ(item->AnchoredPosition(), anchored);
    EXPECT_TRUE(Near(item->LocalPosition(), Vector3(Vector2{-150, 150} + anchored)));
    // It also kept the local turn that undid b's quarter turn; take it off to read the corners.
    EXPECT_NEAR(Quaternion::Angle(item->LocalRotation(), Quaternion::Euler(0, 0, -90)), 0.0f, 0.01f);
    item->SetLocalRotation(Quaternion::Identity());
    const Vector2 top_left = Vector2{-200 - 150, 150} + anchored; // canvas space
    ExpectCorners(item, top_left + Vector2{-20, -20}, top_left + Vector2{20, 20});
}

} // namespace
} // namespace engine::core
