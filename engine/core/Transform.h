#pragma once
// Placement of a GameObject and the object hierarchy. The local placement is
// position, rotation and scale relative to the parent; the world matrices are
// cached and recomputed after a change anywhere above.

#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"

namespace engine::core {

class Transform : public Component {
public:
    ~Transform() override;

    // ---- hierarchy ----
    Transform* Parent() const { return _parent; }
    // With `keep_world` the world placement is preserved and the local one
    // recomputed; without it the local placement is kept. A parent that is
    // this transform or one of its descendants is a programming error.
    void SetParent(Transform* parent, bool keep_world = true);
    const std::vector<Transform*>& Children() const { return _children; }
    int ChildCount() const { return static_cast<int>(_children.size()); }
    Transform* GetChild(int index) const; // nullptr when out of range
    Transform* Root();
    bool IsChildOf(const Transform* ancestor) const; // true for itself too
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index); // clamped to the valid range
    void SetAsFirstSibling();
    void SetAsLastSibling();
    Transform* Find(std::string_view path) const; // relative path, "a/b/c"

    // ---- local placement ----
    Vector3 LocalPosition() const { return _local_position; }
    void SetLocalPosition(Vector3 p);
    Quaternion LocalRotation() const { return _local_rotation; }
    void SetLocalRotation(Quaternion q);
    Vector3 LocalEulerAngles() const { return _local_rotation.EulerAngles(); }
    void SetLocalEulerAngles(Vector3 degrees) { SetLocalRotation(Quaternion::Euler(degrees)); }
    Vector3 LocalScale() const { return _local_scale; }
    void SetLocalScale(Vector3 s);

    // ---- world placement ----
    Vector3 Position() const;
    void SetPosition(Vector3 p);
    Quaternion Rotation() const;
    void SetRotation(Quaternion q);
    Vector3 LossyScale() const;

    const Matrix4x4& LocalToWorldMatrix() const;
    const Matrix4x4& WorldToLocalMatrix() const;
    Vector3 TransformPoint(Vector3 p) const;
    Vector3 InverseTransformPoint(Vector3 p) const;
    Vector3 TransformVector(Vector3 v) const;
    Vector3 InverseTransformVector(Vector3 v) const;
    Vector3 TransformDirection(Vector3 d) const;

    // Bumped on every change of this transform's world placement (own or inherited).
    uint64_t Version() const;

    bool IsTransform() const override { return true; }

protected:
    // Rectangle transforms recompute their local position from anchors here.
    virtual void OnParentRectChanged() {}
    // Runs after the local position was written directly (SetLocalPosition,
    // SetPosition, re-parenting); rectangles derive their anchored position here.
    virtual void OnLocalPositionSet() {}
    // Marks this subtree's world matrices stale and bumps its versions.
    void MarkDirty();
    // Writes the local position without notifying or marking: for layout code
    // that marks the whole subtree it changed once at the end.
    void StoreLocalPosition(Vector3 p) { _local_position = p; }

private:
    friend class GameObject;
    friend class Engine;
    void DetachFromParent();
    void RecomputeWorld() const;
    // After a re-parent: sets the local placement so that the world placement
    // becomes the given one under the new parent. Does not mark dirty.
    void KeepWorldAfterReparent(Vector3 world_pos, Quaternion world_rot, Vector3 world_scale);

    Transform* _parent = nullptr;
    std::vector<Transform*> _children;
    Vector3 _local_position;
    Quaternion _local_rotation;
    Vector3 _local_scale{1, 1, 1};

    mutable Matrix4x4 _local_to_world;
    mutable Matrix4x4 _world_to_local;
    mutable bool _dirty = true;
    mutable uint64_t _version = 1;
};

} // namespace engine::core
