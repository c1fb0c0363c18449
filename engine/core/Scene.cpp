#include "engine/core/Scene.h"

#include <algorithm>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/detail/EngineInternals.h"

namespace engine::core {

GameObject* Scene::FindRoot(std::string_view name) const {
    for (GameObject* go : _roots)
        if (go->Name() == name) return go;
    return nullptr;
}

void Scene::AddRoot(GameObject* go, int index) {
    go->_scene = this;
    if (index < 0 || index >= static_cast<int>(_roots.size())) _roots.push_back(go);
    else _roots.insert(_roots.begin() + index, go);
}

void Scene::RemoveRoot(GameObject* go) {
    // Searched from the back: teardown removes roots newest first, which keeps it linear.
    auto it = std::find(_roots.rbegin(), _roots.rend(), go);
    if (it != _roots.rend()) _roots.erase(std::next(it).base());
}

Scene* SceneManager::ActiveScene() { return detail::EngineInternals::ActiveScene(); }

Scene* SceneManager::PersistentScene() { return detail::EngineInternals::PersistentScene(); }

Scene* SceneManager::CreateScene(std::string name, bool single) {
    using detail::EngineInternals;
    if (single) {
        auto open = EngineInternals::OpenScenes();
        for (Scene* s : open) EngineInternals::CloseScene(s);
    }
    Scene* s = EngineInternals::NewScene(std::move(name));
    EngineInternals::SetActiveScene(s);
    return s;
}

const std::vector<Scene*>& SceneManager::OpenScenes() { return detail::EngineInternals::OpenScenes(); }

void SceneManager::SetActiveScene(Scene* scene) { detail::EngineInternals::SetActiveScene(scene); }

} // namespace engine::core
