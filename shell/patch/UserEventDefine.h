/*
 * Empty message classes, told apart only by their type. PatchWindow sends one when a box's button
 * is clicked, and PatchOperation's route table maps it to a state, so a new choice needs an entry
 * there too.
 */
#pragma once
// What the player chose in the patch window's message box. Received by the
// patch operation, which moves its state machine accordingly.

#include "engine/events/IEventMessage.h"

class UserEventDefine {
public:
    class UserTryInitialize : public engine::events::IEventMessage {
    public:
        static void SendEventMessage();
    };
    // Accepts a found update rather than retrying a failed step.
    class UserBeginDownloadWebFiles : public engine::events::IEventMessage {
    public:
        static void SendEventMessage();
    };
    class UserTryRequestLocalPackageVersion : public engine::events::IEventMessage {
    public:
        static void SendEventMessage();
    };
    class UserTryRequestRemotePackageVersion : public engine::events::IEventMessage {
    public:
        static void SendEventMessage();
    };
    class UserTryLoadLocalPackageManifest : public engine::events::IEventMessage {
    public:
        static void SendEventMessage();
    };
    class UserTryUpdatePackageManifest : public engine::events::IEventMessage {
    public:
        static void SendEventMessage();
    };
    // Retries after a failed file, by way of the downloader step.
    class UserTryDownloadWebFiles : public engine::events::IEventMessage {
    public:
        static void SendEventMessage();
    };
};
