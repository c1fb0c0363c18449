// The placement half of Transform: local placement, the cached world matrices
// and the conversions between spaces. The hierarchy half is in Transform.cpp.

#include <vector>

#include "engine/core/Transform.h"

namespace engine::core {

namespace {

// Inverse of T * R * S without a general 4x4 inversion: S^-1 * R^-1 * T^-1.
// A zero scale axis maps to zero instead of making the whole inverse useless.
Matrix4x4 InverseTRS(Vector3 t, Quaternion r, Vector3 s) {
    Matrix4x4 inv = Matrix4x4::TRS({}, r.Inverse(), Vector3::One());
    const Vector3 inv_s{s.x != 0 ? 1 / s.x : 0, s.y != 0 ? 1 / s.y : 0, s.z != 0 ? 1 / s.z : 0};
    for (int c = 0; c < 3; ++c) {
        inv.m[c][0] *= inv_s.x;
        inv.m[c][1] *= inv_s.y;
        inv.m[c][2] *= inv_s.z;
    }
    const Vector3 back = inv.MultiplyVector(t);
    inv.m[3][0] = -back.x;
    inv.m[3][1] = -back.y;
    inv.m[3][2] = -back.z;
    return inv;
}

float SafeDivide(float a, float b) { return b != 0 ? a / b : 0; }

} // namespace

void Transform::SetLocalPosition(Vector3 p) {
    if (p == _local_position) return;
    _local_position = p;
    OnLocalPositionSet();
    MarkDirty();
}

void Transform::SetLocalRotation(Quaternion q) {
    // A non-unit quaternion would smuggle a scale into the matrices.
    q = q.Normalized();
    if (q == _local_rotation) return;
    _local_rotation = q;
    MarkDirty();
}

void Transform::SetLocalScale(Vector3 s) {
    if (s == _local_scale) return;
    _local_scale = s;
    MarkDirty();
}

Vector3 Transform::Position() const {
    const Matrix4x4& m = LocalToWorldMatrix();
    return {m.m[3][0], m.m[3][1], m.m[3][2]};
}

void Transform::SetPosition(Vector3 p) {
    SetLocalPosition(_parent ? _parent->InverseTransformPoint(p) : p);
}

Quaternion Transform::Rotation() const {
    Quaternion q = _local_rotation;
    for (const Transform* t = _parent; t; t = t->_parent) q = t->_local_rotation * q;
    return q;
}

void Transform::SetRotation(Quaternion q) {
    SetLocalRotation(_parent ? _parent->Rotation().Inverse() * q : q);
}

Vector3 Transform::LossyScale() const {
    // Undo the world rotation and read the diagonal: exact for chains without
    // shear; under a rotated non-uniform parent the shear part is dropped.
    const Matrix4x4& m = LocalToWorldMatrix();
    const Quaternion undo = Rotation().Inverse();
    const Vector3 cx = undo * Vector3{m.m[0][0], m.m[0][1], m.m[0][2]};
    const Vector3 cy = undo * Vector3{m.m[1][0], m.m[1][1], m.m[1][2]};
    const Vector3 cz = undo * Vector3{m.m[2][0], m.m[2][1], m.m[2][2]};
    return {cx.x, cy.y, cz.z};
}

const Matrix4x4& Transform::LocalToWorldMatrix() const {
    if (_dirty) RecomputeWorld();
    return _local_to_world;
}

const Matrix4x4& Transform::WorldToLocalMatrix() const {
    if (_dirty) RecomputeWorld();
    return _world_to_local;
}

Vector3 Transform::TransformPoint(Vector3 p) const { return LocalToWorldMatrix().MultiplyPoint3x4(p); }
Vector3 Transform::InverseTransformPoint(Vector3 p) const { return WorldToLocalMatrix().MultiplyPoint3x4(p); }
Vector3 Transform::TransformVector(Vector3 v) const { return LocalToWorldMatrix().MultiplyVector(v); }
Vector3 Transform::InverseTransformVector(Vector3 v) const { return WorldToLocalMatrix().MultiplyVector(v); }
Vector3 Transform::TransformDirection(Vector3 d) const { return Rotation() * d; }

uint64_t Transform::Version() const { return _version; }

void Transform::MarkDirty() {
    // Iterative so a deep tree cannot exhaust the stack; the work list is kept
    // between calls because every move of a transform comes here.
    static thread_local std::vector<Transform*> pending;
    const size_t base = pending.size();
    pending.push_back(this);
    while (pending.size() > base) {
        Transform* t = pending.back();
        pending.pop_back();
        t->_dirty = true;
        ++t->_version;
        for (Transform* child : t->Children()) pending.push_back(child);
    }
}

void Transform::RecomputeWorld() const {
    const Matrix4x4 local = Matrix4x4::TRS(_local_position, _local_rotation, _local_scale);
    const Matrix4x4 local_inv = InverseTRS(_local_position, _local_rotation, _local_scale);
    if (_parent) {
        _local_to_world = _parent->LocalToWorldMatrix() * local;
        _world_to_local = local_inv * _parent->WorldToLocalMatrix();
    } else {
        _local_to_world = local;
        _world_to_local = local_inv;
    }
    _dirty = false;
}

void Transform::KeepWorldAfterReparent(Vector3 world_pos, Quaternion world_rot, Vector3 world_scale) {
    if (_parent) {
        const Vector3 parent_scale = _parent->LossyScale();
        _local_position = _parent->InverseTransformPoint(world_pos);
        _local_rotation = (_parent->Rotation().Inverse() * world_rot).Normalized();
        _local_scale = {SafeDivide(world_scale.x, parent_scale.x), SafeDivide(world_scale.y, parent_scale.y),
                        SafeDivide(world_scale.z, parent_scale.z)};
    } else {
        _local_position = world_pos;
        _local_rotation = world_rot.Normalized();
        _local_scale = world_scale;
    }
    OnLocalPositionSet();
}

} // namespace engine::core
