#pragma once
// The engine's side door for its own object model: game objects, components,
// scenes, transforms and the clock readers (Time, routines) register, move and
// destroy themselves through it. Not for game code or the shell, which use
// GameObject, SceneManager, Time and Destroy().

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"

namespace engine::core::detail {

class EngineInternals {
public:
    using Clock = Engine::Clock;

    static GameObject* AdoptObject(std::unique_ptr<GameObject> object) { return E().AdoptObject(std::move(object)); }
    static void MoveToScene(GameObject* root, Scene* scene) { E().MoveToScene(root, scene); }
    static void DestroyObjectNow(GameObject* object) { E().DestroyObjectNow(object); }
    static void DestroyComponentNow(Component* component) { E().DestroyComponentNow(component); }
    static void RegisterForUpdates(Component* c) { E().RegisterForUpdates(c); }
    static void UnregisterFromUpdates(Component* c) { E().UnregisterFromUpdates(c); }
    static void ScheduleFirstFrame(Component* c) { E().ScheduleFirstFrame(c); }
    static void RequestDestroy(Object* object) { E().RequestDestroy(object); }

    static Scene* ActiveScene() { return E().ActiveScene(); }
    static Scene* PersistentScene() { return E().PersistentScene(); }
    static std::vector<Scene*>& OpenScenes() { return E().OpenScenes(); }
    static void SetActiveScene(Scene* scene) { E().SetActiveScene(scene); }
    static Scene* NewScene(std::string name) { return E().NewScene(std::move(name)); }
    static void CloseScene(Scene* scene) { E().CloseScene(scene); }

    static Clock& GetClock() { return E()._clock; }

private:
    static Engine& E() { return Engine::Get(); }
};

} // namespace engine::core::detail
