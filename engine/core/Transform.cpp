// The hierarchy half of Transform; placement math lives in TransformMath.cpp.
#include "engine/core/Transform.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/core/detail/EngineInternals.h"

namespace engine::core {

Transform::~Transform() = default;

// Moves this transform to the end of the new parent's children, or to its scene's roots when
// parent is null. Passing the current parent returns early, so the sibling order stays as it was.
void Transform::SetParent(Transform* parent, bool keep_world) {
    if (parent == _parent) return;
    // IsChildOf is true for the transform itself, so this one test refuses both self-parenting and
    // cycles, before anything has changed.
    if (parent && parent->IsChildOf(this))
        throw std::logic_error("SetParent: '" + GetGameObject()->Name() + "' cannot become a child of its own descendant");
    // World placement and scene are read before detaching, because both depend on the old place in
    // the hierarchy.
    Vector3 world_pos = Position();
    Quaternion world_rot = Rotation();
    Vector3 world_scale = LossyScale();
    GameObject* go = GetGameObject();
    Scene* old_scene = go->GetScene();

    DetachFromParent();
    if (parent) {
        _parent = parent;
        parent->_children.push_back(this);
        Scene* scene = parent->GetGameObject()->GetScene();
        if (scene != old_scene) detail::EngineInternals::MoveToScene(go, scene);
    } else {
        old_scene->AddRoot(go);
    }
    // Needs the new _parent in place, and leaves the marking to MarkDirty below.
    if (keep_world) KeepWorldAfterReparent(world_pos, world_rot, world_scale);
    MarkDirty();
    OnParentRectChanged();
    // A root has no parent that could switch it off, so it counts as having an active one.
    go->UpdateActiveInHierarchy(parent ? parent->GetGameObject()->ActiveInHierarchy() : true);
}

// Unlinks from the parent's list or, for a root, from the scene's. The caller must link the object
// again, as SetParent does.
void Transform::DetachFromParent() {
    GameObject* go = GetGameObject();
    if (_parent) {
        auto& siblings = _parent->_children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        _parent = nullptr;
    } else if (go->GetScene()) {
        go->GetScene()->RemoveRoot(go);
    }
}

Transform* Transform::GetChild(int index) const {
    if (index < 0 || index >= ChildCount()) return nullptr;
    return _children[static_cast<std::size_t>(index)];
}

Transform* Transform::Root() {
    Transform* t = this;
    while (t->_parent) t = t->_parent;
    return t;
}

bool Transform::IsChildOf(const Transform* ancestor) const {
    for (const Transform* t = this; t; t = t->_parent)
        if (t == ancestor) return true;
    return false;
}

int Transform::GetSiblingIndex() const {
    const std::vector<Transform*>* list = nullptr;
    if (_parent) {
        list = &_parent->_children;
    } else {
        Scene* scene = GetGameObject()->GetScene();
        // The scene lists GameObjects rather than transforms, so roots need their own search; one
        // that is not listed gives 0.
        const auto& roots = scene->Roots();
        for (std::size_t i = 0; i < roots.size(); ++i)
            if (roots[i] == GetGameObject()) return static_cast<int>(i);
        return 0;
    }
    auto it = std::find(list->begin(), list->end(), this);
    return static_cast<int>(it - list->begin());
}

void Transform::SetSiblingIndex(int index) {
    if (_parent) {
        auto& list = _parent->_children;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        // Clamped after the removal, so the index refers to the list without this transform. With
        // children A, B, C, moving A to 1 gives B, A, C, and moving it to 9 clamps to 2, giving B,
        // C, A.
        index = std::clamp(index, 0, static_cast<int>(list.size()));
        list.insert(list.begin() + index, this);
    } else {
        Scene* scene = GetGameObject()->GetScene();
        scene->RemoveRoot(GetGameObject());
        index = std::clamp(index, 0, static_cast<int>(scene->Roots().size()));
        scene->AddRoot(GetGameObject(), index);
    }
    // Draw order follows sibling order; let dependants know.
    MarkDirty();
}

void Transform::SetAsFirstSibling() { SetSiblingIndex(0); }

// Any index past the end is clamped to the last place.
void Transform::SetAsLastSibling() { SetSiblingIndex(1 << 30); }

// Descends one name per path part, taking the first child that matches and never going back to try
// a later sibling of the same name. An empty path returns this transform.
Transform* Transform::Find(std::string_view path) const {
    const Transform* t = this;
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        // Empty parts are skipped, so "/a//b/" finds the same object as "a/b".
        if (part.empty()) continue;
        const Transform* next = nullptr;
        for (Transform* c : t->_children)
            if (c->GetGameObject()->Name() == part) {
                next = c;
                break;
            }
        if (!next) return nullptr;
        t = next;
    }
    return const_cast<Transform*>(t);
}

} // namespace engine::core
