/*
 * Remembers the type and id of each listener it puts on the bus, so that one owner's listeners can
 * be taken off together. Both AddListener overloads here end in the one taking a MessageTypeId,
 * which records the pair. Destruction and move assignment go through RemoveAllListeners.
 */
#include "engine/events/EventGroup.h"

namespace engine::events {

EventGroup::~EventGroup() { RemoveAllListeners(); }

EventGroup::EventGroup(EventGroup&& other) noexcept : _listeners(std::move(other._listeners)) {
    other._listeners.clear();
}

EventGroup& EventGroup::operator=(EventGroup&& other) noexcept {
    if (this != &other) {
        // Must come before the overwrite, which would drop the old ids while their listeners
        // stayed registered.
        RemoveAllListeners();
        _listeners = std::move(other._listeners);
        other._listeners.clear();
    }
    return *this;
}

EventGroup& EventGroup::AddListener(std::type_index message_type, EventBus::Listener listener) {
    return AddListener(detail::MessageTypeOf(message_type), std::move(listener));
}

EventGroup& EventGroup::AddListener(MessageTypeId message_type, EventBus::Listener listener) {
    const EventBus::ListenerId id = EventBus::AddListener(message_type, std::move(listener));
    _listeners.emplace_back(message_type, id);
    return *this;
}

void EventGroup::RemoveAllListeners() {
    // Ids are never reused, so a listener already dropped by a shutdown is simply not found.
    for (const auto& [type, id] : _listeners) EventBus::RemoveListener(type, id);
    _listeners.clear();
}

} // namespace engine::events
