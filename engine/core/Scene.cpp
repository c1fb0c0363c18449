/*
 * Keeps each scene's list of root objects and gives static access to the scenes held by the Engine
 * singleton. The scene calls pass straight through to the engine; what is added here is one
 * process-wide listener list. CreateScene ties the two together: it closes scenes, opens and
 * activates the new one, and tells the listeners after each step.
 */
#include "engine/core/Scene.h"

#include <algorithm>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"

namespace engine::core {
namespace {

std::vector<std::pair<int, SceneManager::Listener>>& Listeners() {
    static std::vector<std::pair<int, SceneManager::Listener>> listeners;
    return listeners;
}

void Notify(const std::string& name, bool loaded) {
    auto copy = Listeners(); // a listener may add or remove listeners
    for (auto& [id, fn] : copy) fn(name, loaded);
}

} // namespace

GameObject* Scene::FindRoot(std::string_view name) const {
    for (GameObject* go : _roots)
        if (go->Name() == name) return go;
    return nullptr;
}

void Scene::AddRoot(GameObject* go, int index) {
    go->_scene = this;
    // The default index of -1, or one at or past the end, appends.
    if (index < 0 || index >= static_cast<int>(_roots.size())) _roots.push_back(go);
    else _roots.insert(_roots.begin() + index, go);
}

void Scene::RemoveRoot(GameObject* go) {
    // Searched from the back: teardown removes roots newest first, which keeps it linear.
    auto it = std::find(_roots.rbegin(), _roots.rend(), go);
    // A reverse iterator's base() is one element further on, so next(it).base() is the found
    // element itself.
    if (it != _roots.rend()) _roots.erase(std::next(it).base());
}

Scene* SceneManager::ActiveScene() { return Engine::Get().ActiveScene(); }

Scene* SceneManager::PersistentScene() { return Engine::Get().PersistentScene(); }

Scene* SceneManager::CreateScene(std::string name, bool single) {
    Engine& e = Engine::Get();
    if (single) {
        // A copy, so the loop does not depend on what CloseScene does to the engine's list.
        auto open = e.OpenScenes();
        for (Scene* s : open) {
            // Copied first, because the name belongs to the scene about to be closed.
            std::string closed = s->Name();
            e.CloseScene(s);
            if (!Listeners().empty()) Notify(closed, false);
        }
    }
    Scene* s = e.NewScene(std::move(name));
    e.SetActiveScene(s);
    if (!Listeners().empty()) Notify(s->Name(), true);
    return s;
}

int SceneManager::AddListener(Listener listener) {
    static int next_id = 0;
    Listeners().emplace_back(++next_id, std::move(listener));
    return next_id;
}

void SceneManager::RemoveListener(int id) {
    auto& all = Listeners();
    std::erase_if(all, [id](const auto& entry) { return entry.first == id; });
}

const std::vector<Scene*>& SceneManager::OpenScenes() { return Engine::Get().OpenScenes(); }

void SceneManager::SetActiveScene(Scene* scene) { Engine::Get().SetActiveScene(scene); }

} // namespace engine::core
