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
// Lifetime: the services root (engine::app::Services) calls Initialize once
// its Engine exists and Shutdown before that Engine goes. Listeners may be
// registered and messages sent before Initialize; Initialize installs the
// early per-frame driver that delivers posted messages, and a second
// Initialize without Shutdown throws std::logic_error. Shutdown drops every
// listener and posted message and removes the driver, so the next root starts
// from an empty bus. Main thread only.
//
// Message classes are told apart by a small number handed out once per class
// (MessageTypeId), so a send looks up its listeners without hashing the class
// name.

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <typeinfo>

#include "engine/events/IEventMessage.h"

namespace engine::events {

using MessageTypeId = uint32_t;

namespace detail {
// The id of the message class `type`, handed out on first use and kept for
// the life of the process (it survives Shutdown).
MessageTypeId MessageTypeOf(const std::type_info& type);
MessageTypeId MessageTypeOf(std::type_index type);
} // namespace detail

// The id of TMessage, computed once per class.
template <class TMessage>
MessageTypeId MessageTypeIdOf() {
    static_assert(std::is_base_of_v<IEventMessage, TMessage>, "TMessage must implement IEventMessage");
    static const MessageTypeId id = detail::MessageTypeOf(typeid(TMessage));
    return id;
}

class EventBus {
public:
    using Listener = std::function<void(const IEventMessage&)>;
    using ListenerId = uint64_t;

    // Installs the per-frame driver on the running Engine. Throws
    // std::logic_error when already initialised or when no Engine exists.
    static void Initialize();
    // Drops every listener and posted message and removes the driver (from the
    // Engine it was added to, which must still exist when there is one).
    // Safe when not initialised; a programming error during a send.
    static void Shutdown();
    static bool IsInitialized();

    // Registers `listener` for messages whose exact class is `message_type`.
    // Ids are never reused. An empty listener is a programming error
    // (std::invalid_argument).
    static ListenerId AddListener(std::type_index message_type, Listener listener);
    static ListenerId AddListener(MessageTypeId message_type, Listener listener);
    template <class TMessage>
    static ListenerId AddListener(Listener listener) {
        return AddListener(MessageTypeIdOf<TMessage>(), std::move(listener));
    }
    // Registers `callback` for TMessage and hands it the message as a TMessage.
    template <class TMessage, class Callback>
        requires std::is_invocable_v<Callback&, const TMessage&>
    static ListenerId On(Callback callback) {
        return AddListener<TMessage>(Typed<TMessage>(std::move(callback)));
    }
    // False when no such listener is registered for that class (already
    // removed, or dropped by Shutdown).
    static bool RemoveListener(std::type_index message_type, ListenerId id);
    static bool RemoveListener(MessageTypeId message_type, ListenerId id);

    // Delivers `message` to the listeners of its exact class now.
    static void SendMessage(const IEventMessage& message);
    // The same for a message made for this send; it is destroyed afterwards.
    // A null message is a programming error (std::invalid_argument).
    template <class TMessage>
        requires std::is_base_of_v<IEventMessage, TMessage>
    static void SendMessage(std::unique_ptr<TMessage> message) {
        if (!message) NullMessage("SendMessage");
        SendMessage(static_cast<const IEventMessage&>(*message));
    }
    // Queues `message` for the per-frame driver, which delivers everything
    // posted before the frame's drain began, in posting order. A null message
    // is a programming error (std::invalid_argument).
    static void PostMessage(std::unique_ptr<IEventMessage> message);
    static std::size_t PendingCount();

    // Listeners currently registered for the class (removed ones excluded).
    static int ListenerCount(std::type_index message_type);
    static int ListenerCount(MessageTypeId message_type);
    template <class TMessage>
    static int ListenerCount() { return ListenerCount(MessageTypeIdOf<TMessage>()); }

    [[noreturn]] static void NullMessage(const char* what);

    // Wraps a callback of the message's own class as a bus listener.
    template <class TMessage, class Callback>
    static Listener Typed(Callback callback) {
        static_assert(std::is_base_of_v<IEventMessage, TMessage>, "TMessage must implement IEventMessage");
        if constexpr (std::is_constructible_v<bool, const Callback&>) {
            if (!static_cast<bool>(callback)) return Listener{}; // refused by AddListener as empty
        }
        return [callback = std::move(callback)](const IEventMessage& message) mutable {
            callback(static_cast<const TMessage&>(message));
        };
    }
};

} // namespace engine::events
