/*
 * Carries out a component's requests through its game object and the engine. Without a game object
 * the transform getters return null; routines are started with the component as owner, which is
 * how StopAllRoutines() finds them.
 */
#include "engine/core/Component.h"

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Routine.h"

namespace engine::core {

void NotifyComponentEnabledChanged(Component* c); // GameObject.cpp

Component::~Component() = default;

Transform* Component::GetTransform() const { return _game_object ? _game_object->GetTransform() : nullptr; }

RectTransform* Component::GetRectTransform() const { return _game_object ? _game_object->GetRectTransform() : nullptr; }

void Component::SetEnabled(bool enabled) {
    if (IsTransform() || _enabled == enabled) return;
    _enabled = enabled;
    // On an inactive object only the flag changes, with no notification.
    if (_game_object && _game_object->ActiveInHierarchy()) NotifyComponentEnabledChanged(this);
}

bool Component::IsActiveAndEnabled() const {
    // An enabled component on an active object still answers false until _created is set.
    return _created && _enabled && _game_object && _game_object->ActiveInHierarchy();
}

RoutineHandle Component::StartRoutine(Routine routine) { return Engine::Get().Routines().Start(this, std::move(routine)); }

void Component::StopRoutine(RoutineHandle handle) { Engine::Get().Routines().Stop(handle); }

void Component::StopAllRoutines() { Engine::Get().Routines().StopAll(this); }

} // namespace engine::core
