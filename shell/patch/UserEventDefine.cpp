/*
 * Each sender builds an empty message of its own class and puts it on the event bus, where the
 * class alone tells PatchOperation which state to enter. The senders take no arguments and return
 * nothing, so PatchWindow can use their addresses directly as button actions.
 */
#include "shell/patch/UserEventDefine.h"

#include "engine/events/EventBus.h"

using engine::events::EventBus;

void UserEventDefine::UserTryInitialize::SendEventMessage() { EventBus::SendMessage(UserTryInitialize()); }
void UserEventDefine::UserBeginDownloadWebFiles::SendEventMessage() { EventBus::SendMessage(UserBeginDownloadWebFiles()); }
void UserEventDefine::UserTryRequestLocalPackageVersion::SendEventMessage() {
    EventBus::SendMessage(UserTryRequestLocalPackageVersion());
}
void UserEventDefine::UserTryRequestRemotePackageVersion::SendEventMessage() {
    EventBus::SendMessage(UserTryRequestRemotePackageVersion());
}
void UserEventDefine::UserTryLoadLocalPackageManifest::SendEventMessage() {
    EventBus::SendMessage(UserTryLoadLocalPackageManifest());
}
void UserEventDefine::UserTryUpdatePackageManifest::SendEventMessage() {
    EventBus::SendMessage(UserTryUpdatePackageManifest());
}
void UserEventDefine::UserTryDownloadWebFiles::SendEventMessage() { EventBus::SendMessage(UserTryDownloadWebFiles()); }
