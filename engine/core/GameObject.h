#pragma once
// A scene object: a name, an active flag, a transform (always its first
// component) and further components. Owned by its scene; reached from other
// code through Ref<GameObject>.

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Object.h"

namespace engine::core {

class Scene;
class Transform;
class RectTransform;
class TypeInfo;

class GameObject final : public Object {
public:
    // Creates an object with a plain Transform at the root of `scene` (the
    // active scene when null). Created objects are active.
    static GameObject* Create(std::string name, Scene* scene = nullptr);
    // Same, with a RectTransform: the object of user-interface trees.
    static GameObject* CreateUI(std::string name, Scene* scene = nullptr);
    // Creates under `parent` (local placement identity); UI objects get a RectTransform.
    static GameObject* Create(std::string name, Transform* parent, bool rect = false);

    ~GameObject() override;

    Transform* GetTransform() const { return _transform; }
    RectTransform* GetRectTransform() const;
    Scene* GetScene() const { return _scene; }

    bool ActiveSelf() const { return _active_self; }
    bool ActiveInHierarchy() const { return _active_in_hierarchy; }
    void SetActive(bool active);

    // Adds a component. When the object is active in the hierarchy, OnCreate
    // and OnEnable run inside this call. Null when the component did not
    // survive them (its OnCreate destroyed it, outside play mode); in play mode
    // such a destroy waits for the end of the frame and the pointer stays good
    // until then.
    template <class T> T* AddComponent();
    Component* AddComponent(const TypeInfo& type);
    Component* AddComponent(std::unique_ptr<Component> component, const TypeInfo* type = nullptr);

    template <class T> T* GetComponent() const;
    template <class T> std::vector<T*> GetComponents() const;
    // Nearest T on this object or its ancestors (active or not).
    template <class T> T* GetComponentInParent() const;
    // First T on this object or its descendants, depth first.
    template <class T> T* GetComponentInChildren(bool include_inactive = false) const;
    template <class T> std::vector<T*> GetComponentsInChildren(bool include_inactive = false) const;

    const std::vector<std::unique_ptr<Component>>& Components() const { return _components; }

    // Direct child by name, or nullptr.
    GameObject* FindChild(std::string_view name) const;
    // Descendant by a slash-separated path such as "UIWindow/Slider/txt_tips".
    GameObject* FindPath(std::string_view path) const;
    // Path from the scene root, e.g. "Canvas/UIWindow/Slider"; used in error texts.
    std::string HierarchyPath() const;

    // Kept across single-mode scene loads (moves the object to the persistent scene).
    void MarkSurviveSceneChanges();
    bool SurvivesSceneChanges() const;

private:
    friend class Engine;
    friend class Transform;
    friend class Scene;
    explicit GameObject(std::string name);
    friend class ConstructionScope;
    void AttachTransform(std::unique_ptr<Transform> transform);
    void FinishCreation(GameObject* parent);
    void UpdateActiveInHierarchy(bool parent_active);
    template <class T> static T* Cast(Component* c) {
        if constexpr (std::is_polymorphic_v<T>) return dynamic_cast<T*>(c);
        else return nullptr;
    }

    Transform* _transform = nullptr;
    Scene* _scene = nullptr;
    std::vector<std::unique_ptr<Component>> _components;
    bool _active_self = true;
    bool _active_in_hierarchy = false;
    bool _awaiting_construction = false; // made inside a ConstructionScope that is still open
    bool _in_activation_batch = false;
    std::size_t _engine_slot = 0;        // index in the engine's object list
};

// While a ConstructionScope lives, objects created on this thread get no
// lifecycle callbacks; when the outermost scope ends they are activated in
// creation order (OnCreate then OnEnable per object, for the objects active in
// the hierarchy). Scene data builds whole trees inside one scope so that every
// field and reference is set before the first OnCreate.
class ConstructionScope {
public:
    ConstructionScope();
    ~ConstructionScope();
    ConstructionScope(const ConstructionScope&) = delete;
    ConstructionScope& operator=(const ConstructionScope&) = delete;
    static bool Active();
};

// Destroys an object or component. In play mode the destruction takes effect
// at the end of the current frame; outside play mode at once. Destroying a
// GameObject destroys its subtree. Null is ignored.
void Destroy(Object* object);
void DestroyImmediate(Object* object);
// Makes `object`'s root survive single-mode scene loads.
void DontDestroyOnLoad(GameObject* object);

// ---- templates ------------------------------------------------------------

template <class T>
T* GameObject::AddComponent() {
    static_assert(std::is_base_of_v<Component, T>, "AddComponent<T>: T must be a Component");
    auto owned = std::make_unique<T>();
    owned->SetFrameHooks(Component::FrameHooksOf<T>());
    return static_cast<T*>(AddComponent(std::move(owned), nullptr));
}

template <class T>
T* GameObject::GetComponent() const {
    for (auto& c : _components)
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponents() const {
    std::vector<T*> out;
    for (auto& c : _components)
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
}

template <class T>
T* Component::GetComponent() const { return _game_object ? _game_object->GetComponent<T>() : nullptr; }
template <class T>
T* Component::GetComponentInParent() const { return _game_object ? _game_object->GetComponentInParent<T>() : nullptr; }

} // namespace engine::core

#include "engine/core/Transform.h"

namespace engine::core {

template <class T>
T* GameObject::GetComponentInParent() const {
    for (const Transform* t = _transform; t; t = t->Parent())
        if (auto* found = t->GetGameObject()->GetComponent<T>()) return found;
    return nullptr;
}

template <class T>
T* GameObject::GetComponentInChildren(bool include_inactive) const {
    if (!include_inactive && !_active_in_hierarchy) return nullptr;
    if (auto* found = GetComponent<T>()) return found;
    for (Transform* child : _transform->Children())
        if (auto* found = child->GetGameObject()->GetComponentInChildren<T>(include_inactive)) return found;
    return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponentsInChildren(bool include_inactive) const {
    std::vector<T*> out;
    if (!include_inactive && !_active_in_hierarchy) return out;
    for (T* c : GetComponents<T>()) out.push_back(c);
    for (Transform* child : _transform->Children())
        for (T* c : child->GetGameObject()->GetComponentsInChildren<T>(include_inactive)) out.push_back(c);
    return out;
}

} // namespace engine::core
