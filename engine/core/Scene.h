#pragma once
// Scenes own their root objects. Loading in single mode destroys every open
// scene's objects, except those of the persistent scene (objects marked to
// survive scene changes).

#include <memory>
#include <functional>
#include <string>
#include <vector>

namespace engine::core {

class GameObject;

class Scene {
public:
    const std::string& Name() const { return _name; }
    bool IsPersistent() const { return _persistent; }
    // Root objects in creation order (sibling order at the root).
    const std::vector<GameObject*>& Roots() const { return _roots; }
    GameObject* FindRoot(std::string_view name) const;

private:
    friend class Engine;
    friend class GameObject;
    friend class Transform;
    friend class SceneManager;
    Scene(std::string name, bool persistent) : _name(std::move(name)), _persistent(persistent) {}
    void AddRoot(GameObject* go, int index = -1);
    void RemoveRoot(GameObject* go);
    std::string _name;
    bool _persistent;
    std::vector<GameObject*> _roots;
};

class SceneManager {
public:
    // The scene new objects go to. There is always one ("Untitled" at start).
    static Scene* ActiveScene();
    static Scene* PersistentScene();
    // Opens a new empty scene. In single mode every open non-persistent scene
    // is closed first (its objects destroyed at once, with their callbacks).
    static Scene* CreateScene(std::string name, bool single = true);
    static const std::vector<Scene*>& OpenScenes();
    static void SetActiveScene(Scene* scene);

    // Told of every scene that CreateScene opens (loaded = true) and of every
    // scene it closes on the way (loaded = false), after the change.
    using Listener = std::function<void(const std::string& scene_name, bool loaded)>;
    static int AddListener(Listener listener);
    static void RemoveListener(int id);
};

} // namespace engine::core
