#include <gtest/gtest.h>

#include <sstream>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"

namespace engine::core {
namespace {

::testing::AssertionResult Near(Vector3 actual, Vector3 expected, float tol = 1e-4f) {
    if ((actual - expected).Magnitude() <= tol * std::fmax(1.0f, expected.Magnitude()))
        return ::testing::AssertionSuccess();
    std::ostringstream os;
    os << "got " << actual << ", expected " << expected;
    return ::testing::AssertionFailure() << os.str();
}

::testing::AssertionResult SameRotation(Quaternion a, Quaternion b) {
    if (Quaternion::Angle(a, b) <= 0.01f) return ::testing::AssertionSuccess();
    std::ostringstream os;
    os << a << " vs " << b;
    return ::testing::AssertionFailure() << os.str();
}

// root: at (10, 0, 0), turned 90 degrees about Z, stretched twice along its x.
//  mid: at (1, 2, 0), turned back -90 degrees, stretched three times along its y.
//   leaf: at (0, 1, 0), no rotation or scale.
// The two turns cancel, and the root's x stretch lands on the world's y axis.
class TransformTest : public ::testing::Test {
public:
    TransformTest() {
        root = GameObject::Create("root")->GetTransform();
        mid = GameObject::Create("mid", root)->GetTransform();
        leaf = GameObject::Create("leaf", mid)->GetTransform();
        other = GameObject::Create("other")->GetTransform();
        root->SetLocalPosition({10, 0, 0});
        root->SetLocalEulerAngles({0, 0, 90});
        root->SetLocalScale({2, 1, 1});
        mid->SetLocalPosition({1, 2, 0});
        mid->SetLocalEulerAngles({0, 0, -90});
        mid->SetLocalScale({1, 3, 1});
        leaf->SetLocalPosition({0, 1, 0});
        other->SetLocalPosition({-5, 5, 1});
        other->SetLocalEulerAngles({30, 40, 50});
        other->SetLocalScale({0.5f, 2, 1.5f});
    }

    Engine engine{{.manual_clock = true}};
    Transform* root = nullptr;
    Transform* mid = nullptr;
    Transform* leaf = nullptr;
    Transform* other = nullptr;
};

TEST_F(TransformTest, WorldPlacementThroughThreeLevels) {
    // By hand: (0,1,0) -> mid scale (0,3,0) -> turn -90 (3,0,0) -> +(1,2) (4,2,0)
    //          -> root scale (8,2,0) -> turn 90 (-2,8,0) -> +(10,0) (8,8,0).
    EXPECT_TRUE(Near(leaf->Position(), {8, 8, 0}));
    EXPECT_TRUE(Near(leaf->TransformPoint({1, 0, 0}), {9, 8, 0}));
    EXPECT_TRUE(Near(mid->Position(), {8, 2, 0}));
    EXPECT_TRUE(SameRotation(leaf->Rotation(), Quaternion::Identity()));
    EXPECT_TRUE(SameRotation(mid->Rotation(), Quaternion::Identity()));
    // The root's x stretch points along the world's y after its turn: 1 x 6 x 1,
    // not the 2 x 3 x 1 that multiplying the local scales would give.
    EXPECT_TRUE(Near(leaf->LossyScale(), {1, 6, 1}));
    EXPECT_TRUE(Near(root->LossyScale(), {2, 1, 1}));
    // Directions turn but do not stretch; vectors do both.
    EXPECT_TRUE(Near(leaf->TransformDirection({0, 1, 0}), {0, 1, 0}));
    EXPECT_TRUE(Near(leaf->TransformVector({0, 1, 0}), {0, 6, 0}));
    EXPECT_TRUE(Near(root->TransformDirection({1, 0, 0}), {0, 1, 0}));
}

TEST_F(TransformTest, InverseConversionsUndoForwardOnes) {
    mid->SetLocalEulerAngles({20, -35, 10}); // break the tidy cancellation
    for (Transform* t : {root, mid, leaf, other}) {
        SCOPED_TRACE(t->GetGameObject()->Name());
        for (Vector3 p : {Vector3{0, 0, 0}, Vector3{1, -2, 3}, Vector3{-40, 7, 0.25f}}) {
            EXPECT_TRUE(Near(t->InverseTransformPoint(t->TransformPoint(p)), p));
            EXPECT_TRUE(Near(t->TransformPoint(t->InverseTransformPoint(p)), p));
            EXPECT_TRUE(Near(t->InverseTransformVector(t->TransformVector(p)), p));
        }
        const Matrix4x4 product = t->WorldToLocalMatrix() * t->LocalToWorldMatrix();
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(product.At(r, c), r == c ? 1.0f : 0.0f, 1e-4f);
    }
}

TEST_F(TransformTest, WorldSettersWriteTheMatchingLocalPlacement) {
    leaf->SetPosition({0, 0, 5});
    EXPECT_TRUE(Near(leaf->Position(), {0, 0, 5}));
    EXPECT_TRUE(Near(mid->TransformPoint(leaf->LocalPosition()), {0, 0, 5}));
    const Quaternion q = Quaternion::Euler(10, 20, 30);
    mid->SetRotation(q);
    EXPECT_TRUE(SameRotation(mid->Rotation(), q));
    EXPECT_TRUE(SameRotation(root->Rotation() * mid->LocalRotation(), q));
    // Root transforms have no parent to convert through.
    other->SetPosition({1, 2, 3});
    EXPECT_EQ(other->LocalPosition(), Vector3(1, 2, 3));
}

TEST_F(TransformTest, ReparentKeepsWorldOrLocalPlacement) {
    struct Case {
        const char* name;
        Transform* TransformTest::*parent; // null member: to the scene root
        bool keep_world;
    };
    const Case cases[] = {
        {"to a turned, scaled root, keeping world", &TransformTest::other, true},
        {"to a turned, scaled root, keeping local", &TransformTest::other, false},
        {"to the scene root, keeping world", nullptr, true},
        {"to the scene root, keeping local", nullptr, false},
        {"one level up, keeping world", &TransformTest::root, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh placement for every case: leaf back under mid.
        leaf->SetParent(mid, false);
        leaf->SetLocalPosition({0, 1, 0});
        // A quarter turn keeps the leaf's axes on mid's stretched axes: no shear.
        leaf->SetLocalRotation(Quaternion::Euler(0, 0, 90));
        leaf->SetLocalScale({1, 1, 1});
        const Vector3 world_pos = leaf->Position();
        const Quaternion world_rot = leaf->Rotation();
        const Vector3 world_scale = leaf->LossyScale();
        const Vector3 local_pos = leaf->LocalPosition();
        const Quaternion local_rot = leaf->LocalRotation();
        const Vector3 probe = leaf->TransformPoint({0.5f, 0.5f, 0});

        Transform* parent = c.parent ? this->*(c.parent) : nullptr;
        leaf->SetParent(parent, c.keep_world);
        ASSERT_EQ(leaf->Parent(), parent);
        if (c.keep_world) {
            EXPECT_TRUE(Near(leaf->Position(), world_pos));
            EXPECT_TRUE(SameRotation(leaf->Rotation(), world_rot));
        } else {
            EXPECT_EQ(leaf->LocalPosition(), local_pos);
            EXPECT_TRUE(SameRotation(leaf->LocalRotation(), local_rot));
            const Vector3 expected = parent ? parent->TransformPoint(local_pos) : local_pos;
            EXPECT_TRUE(Near(leaf->Position(), expected));
        }
        if (c.keep_world && c.parent != &TransformTest::other) {
            // Without shear under the new parent the whole placement survives, not just the origin.
            // (Under `other`, turned and stretched unevenly, a local scale can only approximate it.)
            EXPECT_TRUE(Near(leaf->LossyScale(), world_scale, 1e-3f));
            EXPECT_TRUE(Near(leaf->TransformPoint({0.5f, 0.5f, 0}), probe));
        }
    }
}

TEST_F(TransformTest, AncestorChangesReachTheCacheAndTheVersion) {
    const Vector3 before = leaf->Position(); // fills the caches
    const uint64_t leaf_v = leaf->Version(), mid_v = mid->Version(), other_v = other->Version();
    root->SetLocalPosition(root->LocalPosition() + Vector3{0, 0, 4});
    EXPECT_GT(leaf->Version(), leaf_v);
    EXPECT_GT(mid->Version(), mid_v);
    EXPECT_EQ(other->Version(), other_v) << "an unrelated tree was touched";
    EXPECT_TRUE(Near(leaf->Position(), before + Vector3{0, 0, 4}));

    // Rotation and scale of an ancestor move the cached world point as well.
    const uint64_t v1 = leaf->Version();
    root->SetLocalRotation(Quaternion::Identity());
    EXPECT_GT(leaf->Version(), v1);
    const uint64_t v2 = leaf->Version();
    root->SetLocalScale({1, 1, 1});
    EXPECT_GT(leaf->Version(), v2);
    // Now only translation and mid's turn and stretch remain: (0,1,0) -> (0,3,0) -> (3,0,0) -> +(1,2) -> +(10,0,4).
    EXPECT_TRUE(Near(leaf->Position(), {14, 2, 4}));
    EXPECT_TRUE(Near(leaf->InverseTransformPoint({14, 2, 4}), {0, 0, 0}));

    // Writing the value already there is not a change.
    const uint64_t v3 = leaf->Version();
    root->SetLocalScale({1, 1, 1});
    mid->SetLocalPosition(mid->LocalPosition());
    EXPECT_EQ(leaf->Version(), v3);

    // Re-parenting changes the world placement of the whole moved subtree.
    const uint64_t v4 = leaf->Version();
    mid->SetParent(other, false);
    EXPECT_GT(leaf->Version(), v4);
    const Vector3 in_other = Matrix4x4::TRS(mid->LocalPosition(), mid->LocalRotation(), mid->LocalScale())
                                 .MultiplyPoint3x4(leaf->LocalPosition());
    EXPECT_TRUE(Near(leaf->Position(), other->TransformPoint(in_other)));
}

TEST_F(TransformTest, ZeroScaleDoesNotPoisonConversions) {
    mid->SetLocalScale({1, 0, 1});
    const Vector3 p = leaf->InverseTransformPoint({3, 4, 5});
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << p;
    // The surviving axes still convert exactly.
    const Vector3 on_axes = mid->TransformPoint({2, 0, 1});
    EXPECT_TRUE(Near(mid->InverseTransformPoint(on_axes), {2, 0, 1}));
}

} // namespace
} // namespace engine::core
