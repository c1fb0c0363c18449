/*
 * Creates scene objects, drives their components through the lifecycle hooks and routes
 * destruction. The factories build an object, attach its transform, link it to a scene or parent
 * and end in FinishCreation, which activates it at once or queues it for the outermost
 * ConstructionScope. Activation flows through UpdateActiveInHierarchy, which walks the components
 * and then the children, and through LifecycleCalls, whose flags on each component keep the hooks
 * paired and make repeated visits harmless. Hooks can deactivate or destroy the object being
 * walked, so activation re-checks Refs, ids and the active flag after calling them.
 */
#include "engine/core/GameObject.h"

#include <stdexcept>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Routine.h"
#include "engine/core/Scene.h"
#include "engine/core/TypeRegistry.h"
#include "engine/core/detail/EngineInternals.h"

namespace engine::core {

namespace {

// Objects made while a ConstructionScope is open wait here for activation.
struct ConstructionState {
    int depth = 0;
    std::vector<Ref<GameObject>> pending;
};
// Per thread, so a scope open on one thread does not hold back objects made on another.
thread_local ConstructionState g_construction;

Scene* SceneOrActive(Scene* scene) { return scene ? scene : detail::EngineInternals::ActiveScene(); }

} // namespace

// Component hooks are protected; the engine reaches them through this friend.
struct LifecycleCalls {
    static void Create(Component* c) {
        // The flag goes up before the hook, so if OnCreate leads back into Activate the component
        // is not created twice.
        c->_created = true;
        c->OnCreate();
    }
    static void Enable(Component* c) {
        // Set before OnEnable: if the hook leads to DisableIfEnabled, the flag is already up and
        // OnDisable follows.
        c->_enable_notified = true;
        // Per-frame hooks start after the first frame.
        if (c->_first_frame_done) detail::EngineInternals::RegisterForUpdates(c);
        else detail::EngineInternals::ScheduleFirstFrame(c);
        c->OnEnable();
    }
    static void Disable(Component* c) {
        // Cleared first, so a nested DisableIfEnabled from inside OnDisable does nothing.
        c->_enable_notified = false;
        detail::EngineInternals::UnregisterFromUpdates(c);
        c->OnDisable();
    }
    // Takes effect once per component. OnDestroy only answers an earlier OnCreate; a component
    // that was never created by an activation gets neither.
    static void Destroyed(Component* c) {
        if (c->_destroyed_notified) return;
        c->_destroyed_notified = true;
        if (c->_created) c->OnDestroy();
    }
    // Brings one component up to what its object's state and its own flag call for.
    static void Activate(Component* c) {
        // OnCreate can destroy the component or deactivate its object. The Ref is tested before
        // `go` is read, since both may be gone by then; the activity test leaves OnEnable to the
        // next activation.
        Ref<Component> alive(c);
        GameObject* go = c->GetGameObject();
        if (!c->_created) {
            Create(c);
            if (!alive || !go->ActiveInHierarchy()) return;
        }
        if (c->_enabled && !c->_enable_notified && !c->_destroyed_notified) Enable(c);
    }
    static void EnabledChanged(Component* c) {
        if (c->_enabled) Activate(c);
        else DisableIfEnabled(c);
    }
    static void DisableIfEnabled(Component* c) {
        if (c->_enable_notified) Disable(c);
    }
    static void FirstFrame(Component* c) {
        c->_first_frame_done = true;
        c->OnFirstFrame();
    }
};

void NotifyComponentEnabledChanged(Component* c) { LifecycleCalls::EnabledChanged(c); }
void NotifyDisable(Component* c) { LifecycleCalls::DisableIfEnabled(c); }
void NotifyDestroyed(Component* c) { LifecycleCalls::Destroyed(c); }
void RunFirstFrame(Component* c) { LifecycleCalls::FirstFrame(c); }

// ---- GameObject ------------------------------------------------------------

GameObject::GameObject(std::string name) : Object(std::move(name)) {}

// A vector's own destructor promises no order for its elements, hence the explicit popping.
GameObject::~GameObject() {
    // Components go in reverse order of addition, the transform last.
    while (!_components.empty()) _components.pop_back();
}

// Without a `scene` there must be an active one, since `s` is used with no null test. The
// transform has to be attached before FinishCreation, because activation walks its children.
GameObject* GameObject::Create(std::string name, Scene* scene) {
    Scene* s = SceneOrActive(scene);
    auto* go = detail::EngineInternals::AdoptObject(std::unique_ptr<GameObject>(new GameObject(std::move(name))));
    go->AttachTransform(std::make_unique<Transform>());
    go->_scene = s;
    s->AddRoot(go);
    go->FinishCreation(nullptr);
    return go;
}

GameObject* GameObject::CreateUI(std::string name, Scene* scene) {
    Scene* s = SceneOrActive(scene);
    auto* go = detail::EngineInternals::AdoptObject(std::unique_ptr<GameObject>(new GameObject(std::move(name))));
    go->AttachTransform(std::make_unique<RectTransform>());
    go->_scene = s;
    s->AddRoot(go);
    go->FinishCreation(nullptr);
    return go;
}

// A null parent means the root of the active scene. Otherwise the object takes its parent's scene
// and is linked in both directions before FinishCreation, so hooks that run there already see it
// in its place in the tree.
GameObject* GameObject::Create(std::string name, Transform* parent, bool rect) {
    if (!parent) return rect ? CreateUI(std::move(name)) : Create(std::move(name));
    auto* go = detail::EngineInternals::AdoptObject(std::unique_ptr<GameObject>(new GameObject(std::move(name))));
    if (rect) go->AttachTransform(std::make_unique<RectTransform>());
    else go->AttachTransform(std::make_unique<Transform>());
    go->_scene = parent->GetGameObject()->_scene;
    go->_transform->_parent = parent;
    parent->_children.push_back(go->_transform);
    go->_transform->MarkDirty();
    go->_transform->OnParentRectChanged();
    go->FinishCreation(parent->GetGameObject());
    return go;
}

// A root object counts as having an active parent. Inside an open scope the object is queued by
// Ref, so one destroyed before the scope ends is skipped later.
void GameObject::FinishCreation(GameObject* parent) {
    if (g_construction.depth > 0) {
        _awaiting_construction = true;
        g_construction.pending.emplace_back(this);
        return;
    }
    UpdateActiveInHierarchy(parent ? parent->_active_in_hierarchy : true);
}

void GameObject::AttachTransform(std::unique_ptr<Transform> transform) {
    transform->_game_object = this;
    // Transforms have no behaviour of their own: no creation hook, no first
    // frame, and no place in the per-frame lists.
    transform->_created = true;
    // With this set, Enable takes the RegisterForUpdates branch and schedules no first frame.
    transform->_first_frame_done = true;
    transform->_frame_hooks = 0;
    _transform = transform.get();
    _components.push_back(std::move(transform));
}

RectTransform* GameObject::GetRectTransform() const { return dynamic_cast<RectTransform*>(_transform); }

// The object's own flag is stored even under an inactive ancestor. SetActive(true) below an
// inactive parent therefore runs no hook until that parent becomes active.
void GameObject::SetActive(bool active) {
    if (_active_self == active) return;
    _active_self = active;
    if (_awaiting_construction) return; // activated when its construction scope ends
    Transform* parent = _transform->Parent();
    UpdateActiveInHierarchy(parent ? parent->GetGameObject()->_active_in_hierarchy : true);
}

// Recurses only when the effective state changes, so an object switched off by its own flag
// shields its whole subtree from changes above it.
void GameObject::UpdateActiveInHierarchy(bool parent_active) {
    bool now = parent_active && _active_self && !_awaiting_construction;
    if (now == _active_in_hierarchy) return;
    Ref<GameObject> self(this);
    // Stored before the hooks run, so a component added by a hook is activated inside
    // AddComponent. The loop below goes by index because the vector may grow; when it meets the
    // new component, Activate finds nothing left to do.
    _active_in_hierarchy = now;
    if (now) {
        // Stops once a hook destroys or deactivates the object. After a deactivation, the nested
        // call has already disabled the components enabled so far.
        for (std::size_t i = 0; i < _components.size() && self && _active_in_hierarchy; ++i)
            LifecycleCalls::Activate(_components[i].get());
    } else {
        for (std::size_t i = 0; i < _components.size(); ++i) {
            Component* c = _components[i].get();
            LifecycleCalls::DisableIfEnabled(c);
        }
    }
    if (!self) return;
    // Children follow with the state this object has after its own callbacks.
    for (std::size_t i = 0; i < _transform->_children.size(); ++i)
        _transform->_children[i]->GetGameObject()->UpdateActiveInHierarchy(_active_in_hierarchy);
}

Component* GameObject::AddComponent(const TypeInfo& type) {
    auto c = type.Create();
    if (!c) throw std::logic_error("AddComponent: type " + type.Name() + " cannot be created");
    return AddComponent(std::move(c), &type);
}

// On an inactive object the component is stored without any hook, and OnCreate waits for
// activation. Without a `type`, the lookup goes by the component's dynamic type.
Component* GameObject::AddComponent(std::unique_ptr<Component> component, const TypeInfo* type) {
    if (!component) throw std::logic_error("AddComponent: null component");
    if (component->_game_object) throw std::logic_error("AddComponent: component already belongs to an object");
    Component* c = component.get();
    c->_game_object = this;
    c->_type = type ? type : TypeInfo::FindByCppType(typeid(*c));
    // Read before activation, after which `c` may no longer be dereferenced, only compared.
    const ObjectId id = c->Id();
    // The object owns the component before its hooks run, so they can find it through
    // GetComponent.
    _components.push_back(std::move(component));
    if (_active_in_hierarchy) LifecycleCalls::Activate(c);
    // Its creation hook may have destroyed it (a second scene singleton does);
    // outside play mode that is immediate, and `c` would dangle.
    return Object::Resolve(id) == c ? c : nullptr;
}

GameObject* GameObject::FindChild(std::string_view name) const {
    for (Transform* t : _transform->Children())
        if (t->GetGameObject()->Name() == name) return t->GetGameObject();
    return nullptr;
}

GameObject* GameObject::FindPath(std::string_view path) const {
    Transform* t = _transform->Find(path);
    return t ? t->GetGameObject() : nullptr;
}

std::string GameObject::HierarchyPath() const {
    std::string path = Name();
    // Prepends one ancestor per step: "Slider" becomes "UIWindow/Slider", then
    // "Canvas/UIWindow/Slider".
    for (Transform* t = _transform->Parent(); t; t = t->Parent()) path = t->GetGameObject()->Name() + "/" + path;
    return path;
}

void GameObject::MarkSurviveSceneChanges() {
    // The whole tree moves, so ancestors and siblings of this object survive scene changes too.
    GameObject* root = _transform->Root()->GetGameObject();
    detail::EngineInternals::MoveToScene(root, detail::EngineInternals::PersistentScene());
}

bool GameObject::SurvivesSceneChanges() const { return _scene && _scene->IsPersistent(); }

// ---- construction scope ----------------------------------------------------

ConstructionScope::ConstructionScope() { ++g_construction.depth; }

ConstructionScope::~ConstructionScope() {
    if (--g_construction.depth > 0) return;
    // Moved to a local so that scopes opened by the hooks below fill a list of their own. All
    // waiting flags are cleared before the first activation, because a child still marked as
    // waiting would stay inactive when the walk from its parent reached it.
    auto pending = std::move(g_construction.pending);
    g_construction.pending.clear();
    for (auto& ref : pending)
        if (GameObject* go = ref.Get()) {
            go->_awaiting_construction = false;
            go->_in_activation_batch = true;
        }
    // Activate from the topmost new objects; each walk covers its subtree.
    for (auto& ref : pending) {
        GameObject* go = ref.Get();
        if (!go) continue;
        Transform* parent = go->GetTransform()->Parent();
        // If A and its child B are both new, only A starts a walk and B is reached through it. If
        // B was made under an older object, it starts its own.
        if (parent && parent->GetGameObject()->_in_activation_batch) continue;
        go->UpdateActiveInHierarchy(parent ? parent->GetGameObject()->ActiveInHierarchy() : true);
    }
    for (auto& ref : pending)
        if (GameObject* go = ref.Get()) go->_in_activation_batch = false;
}

bool ConstructionScope::Active() { return g_construction.depth > 0; }

// ---- destruction -----------------------------------------------------------

void Destroy(Object* object) {
    if (!object) return;
    if (!Engine::Exists() || !Engine::Get().IsPlaying()) {
        DestroyImmediate(object);
        return;
    }
    // A repeated request is dropped, so the object is queued only once.
    if (object->IsDestroyRequested()) return;
    if (auto* c = dynamic_cast<Component*>(object); c && c->IsTransform())
        throw std::logic_error("Destroy: a transform cannot be removed from its object; destroy the object instead");
    if (!dynamic_cast<Component*>(object) && !dynamic_cast<GameObject*>(object))
        throw std::logic_error("Destroy: only scene objects and components can be destroyed; assets are released");
    detail::EngineInternals::RequestDestroy(object);
}

// Unlike Destroy, this looks at neither play mode nor earlier requests. A transform is refused on
// its own because the object's methods use `_transform` without a null test.
void DestroyImmediate(Object* object) {
    if (!object) return;
    if (auto* go = dynamic_cast<GameObject*>(object)) {
        detail::EngineInternals::DestroyObjectNow(go);
    } else if (auto* c = dynamic_cast<Component*>(object)) {
        if (c->IsTransform())
            throw std::logic_error("DestroyImmediate: a transform cannot be removed from its object; destroy the object instead");
        detail::EngineInternals::DestroyComponentNow(c);
    } else {
        throw std::logic_error("DestroyImmediate: only scene objects and components can be destroyed; assets are released");
    }
}

void DontDestroyOnLoad(GameObject* object) {
    if (object) object->MarkSurviveSceneChanges();
}

} // namespace engine::core
