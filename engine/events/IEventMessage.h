#pragma once
// The marker every message class implements. The bus tells messages apart by
// their exact dynamic class, so a message class needs nothing beyond this.

namespace engine::events {

class IEventMessage {
public:
    virtual ~IEventMessage() = default;

protected:
    IEventMessage() = default;
    IEventMessage(const IEventMessage&) = default;
    IEventMessage& operator=(const IEventMessage&) = default;
};

} // namespace engine::events
