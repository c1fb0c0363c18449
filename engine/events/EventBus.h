#pragma once
// The process-wide event bus. Listeners are keyed by the exact dynamic class
// of the message (a message of a derived class does not reach listeners of
// its base). Sending is synchronous: every listener of the class has run when
// the send returns; the most recently registered listener runs first.
//
// During a send (nested sends included):
//   - a listener removed before its turn is not called;
//   - a listener added is not called by the sends already under way, only by
//     later ones.
// An exception thrown by a listener stops that send and reaches the sender;
// the bus stays consistent.
//
// Listeners may be registered and messages sent before Initialize(). Initialize
// (once per process; a second call throws std::logic_error) installs the early
// per-frame driver of the running Engine that delivers posted messages.
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <typeinfo>

#include "engine/events/IEventMessage.h"

namespace engine::events {

class EventBus {
public:
    using Listener = std::function<void(const IEventMessage&)>;
    using ListenerId = uint64_t;

    // Installs the per-frame driver on the running Engine. Throws
    // std::logic_error when called a second time or when no Engine exists.
    static void Initialize();
    static bool IsInitialized();

    // Registers `listener` for messages whose exact class is `message_type`.
    // Ids are never reused. An empty listener is a programming error
    // (std::invalid_argument).
    static ListenerId AddListener(std::type_index message_type, Listener listener);
    template <class TMessage>
    static ListenerId AddListener(Listener listener) {
        static_assert(std::is_base_of_v<IEventMessage, TMessage>, "TMessage must implement IEventMessage");
        return AddListener(std::type_index(typeid(TMessage)), std::move(listener));
    }
    // False when no such listener is registered for that class (already removed,
    // or removed by ResetForTesting).
    static bool RemoveListener(std::type_index message_type, ListenerId id);

    // Delivers `message` to the listeners of its exact class now.
    static void SendMessage(const IEventMessage& message);
    static void SendMessage(std::unique_ptr<IEventMessage> message);
    // Queues `message` for the per-frame driver, which delivers everything
    // posted before the frame's drain began, in posting order. A null message
    // is a programming error (std::invalid_argument).
    static void PostMessage(std::unique_ptr<IEventMessage> message);
    static std::size_t PendingCount();

    // Listeners currently registered for the class (removed ones excluded).
    static int ListenerCount(std::type_index message_type);
    template <class TMessage>
    static int ListenerCount() { return ListenerCount(std::type_index(typeid(TMessage))); }

    // Tests: drops every listener and posted message, makes the installed
    // driver inert and the bus uninitialised again. Throws std::logic_error
    // during a send.
    static void ResetForTesting();
};

} // namespace engine::events
