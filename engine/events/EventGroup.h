#pragma once
// A set of listeners registered together and removed together. The owner of a
// group (a window, an operation) removes all of its listeners when it is done;
// a group that is destroyed removes them too.

#include <functional>
#include <typeindex>
#include <utility>
#include <vector>

#include "engine/events/EventBus.h"

namespace engine::events {

class EventGroup {
public:
    EventGroup() = default;
    ~EventGroup();
    EventGroup(const EventGroup&) = delete;
    EventGroup& operator=(const EventGroup&) = delete;
    EventGroup(EventGroup&& other) noexcept;
    EventGroup& operator=(EventGroup&& other) noexcept;

    template <class TMessage>
    EventGroup& AddListener(EventBus::Listener listener) {
        static_assert(std::is_base_of_v<IEventMessage, TMessage>, "TMessage must implement IEventMessage");
        return AddListener(std::type_index(typeid(TMessage)), std::move(listener));
    }
    EventGroup& AddListener(std::type_index message_type, EventBus::Listener listener);

    // Unregisters exactly the listeners this group registered.
    void RemoveAllListener();
    int Count() const { return static_cast<int>(_listeners.size()); }

private:
    std::vector<std::pair<std::type_index, EventBus::ListenerId>> _listeners;
};

} // namespace engine::events
