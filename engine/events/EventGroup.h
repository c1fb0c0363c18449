#pragma once
// A set of listeners registered together and removed together. The owner of a
// group (a window, an operation) removes all of its listeners when it is done;
// a group that is destroyed removes them too.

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
        return AddListener(MessageTypeIdOf<TMessage>(), std::move(listener));
    }
    EventGroup& AddListener(std::type_index message_type, EventBus::Listener listener);
    EventGroup& AddListener(MessageTypeId message_type, EventBus::Listener listener);

    // Registers `callback` for TMessage, handed the message as a TMessage.
    template <class TMessage, class Callback>
        requires std::is_invocable_v<Callback&, const TMessage&>
    EventGroup& On(Callback callback) {
        return AddListener<TMessage>(EventBus::Typed<TMessage>(std::move(callback)));
    }

    // Unregisters exactly the listeners this group registered.
    void RemoveAllListeners();
    int Count() const { return static_cast<int>(_listeners.size()); }

private:
    std::vector<std::pair<MessageTypeId, EventBus::ListenerId>> _listeners;
};

} // namespace engine::events
