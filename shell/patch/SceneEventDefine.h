#pragma once
// The scene-level message that ends the start-up shell's work: sent once by
// the boot sequence after patching, answered by the game manager.

#include "engine/events/IEventMessage.h"

class SceneEventDefine {
public:
    class InitGameEnv : public engine::events::IEventMessage {
    public:
        static void SendEventMessage();
    };
};
