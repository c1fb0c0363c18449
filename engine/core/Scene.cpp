#include "engine/core/Scene.h"

#include <algorithm>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"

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

Scene* SceneManager::ActiveScene() { return Engine::Get().ActiveScene(); }

Scene* SceneManager::PersistentScene() { return Engine::Get().PersistentScene(); }

Scene* SceneManager::CreateScene(std::string name, bool single) {
    Engine& e = Engine::Get();
    if (single) {
        auto open = e.OpenScenes();
        for (Scene* s : open) e.CloseScene(s);
    }
    Scene* s = e.NewScene(std::move(name));
    e.SetActiveScene(s);
    return s;
}

const std::vector<Scene*>& SceneManager::OpenScenes() { return Engine::Get().OpenScenes(); }

void SceneManager::SetActiveScene(Scene* scene) { Engine::Get().SetActiveScene(scene); }

} // namespace engine::core
