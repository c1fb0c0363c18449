/*
 * Sends a new InitGameEnv message, which carries no data, on the event bus.
 */
#include "shell/patch/SceneEventDefine.h"

#include "engine/events/EventBus.h"

void SceneEventDefine::InitGameEnv::SendEventMessage() { engine::events::EventBus::SendMessage(InitGameEnv()); }
