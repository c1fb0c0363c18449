/*
 * Builds the messages that carry the patch states' progress and failures, and sends them on the
 * event bus. The patch window listens for them: status and progress change its texts and slider,
 * while found files and failures open a message box. A failure can be sent with or without a
 * cause; without one its Cause stays empty and the box shows no detail line text.
 */
#include "shell/patch/PatchEventDefine.h"

#include "engine/events/EventBus.h"

using engine::events::EventBus;

void PatchEventDefine::InitializeFailed::SendEventMessage() {
    EventBus::SendMessage(InitializeFailed());
}

void PatchEventDefine::InitializeFailed::SendEventMessage(std::string cause) {
    // The message is a local that ends with this call, so a listener that needs its fields later
    // has to copy them.
    InitializeFailed msg;
    msg.Cause = std::move(cause);
    EventBus::SendMessage(msg);
}

void PatchEventDefine::PatchStepsChange::SendEventMessage(std::string tips) {
    PatchStepsChange msg;
    msg.Tips = std::move(tips);
    EventBus::SendMessage(msg);
}

void PatchEventDefine::FoundUpdateFiles::SendEventMessage(int32_t totalCount, int64_t totalSizeBytes) {
    FoundUpdateFiles msg;
    msg.TotalCount = totalCount;
    msg.TotalSizeBytes = totalSizeBytes;
    EventBus::SendMessage(msg);
}

// Flattens the downloader's record into the message's own fields, so listeners do not depend on
// the record itself. The byte fields have slightly different names on the two sides, so take care
// not to swap current and total.
void PatchEventDefine::DownloadUpdate::SendEventMessage(const engine::assets::DownloadUpdateData& updateData) {
    DownloadUpdate msg;
    msg.TotalDownloadCount = updateData.TotalDownloadCount;
    msg.CurrentDownloadCount = updateData.CurrentDownloadCount;
    msg.TotalDownloadSizeBytes = updateData.TotalDownloadBytes;
    msg.CurrentDownloadSizeBytes = updateData.CurrentDownloadBytes;
    EventBus::SendMessage(msg);
}

void PatchEventDefine::LocalPackageVersionRequestFailed::SendEventMessage() {
    EventBus::SendMessage(LocalPackageVersionRequestFailed());
}

void PatchEventDefine::LocalPackageVersionRequestFailed::SendEventMessage(std::string cause) {
    LocalPackageVersionRequestFailed msg;
    msg.Cause = std::move(cause);
    EventBus::SendMessage(msg);
}

void PatchEventDefine::RemotePackageVersionRequestFailed::SendEventMessage() {
    EventBus::SendMessage(RemotePackageVersionRequestFailed());
}

void PatchEventDefine::RemotePackageVersionRequestFailed::SendEventMessage(std::string cause) {
    RemotePackageVersionRequestFailed msg;
    msg.Cause = std::move(cause);
    EventBus::SendMessage(msg);
}

void PatchEventDefine::LoadLocalPackageManifestFailed::SendEventMessage() {
    EventBus::SendMessage(LoadLocalPackageManifestFailed());
}

void PatchEventDefine::LoadLocalPackageManifestFailed::SendEventMessage(std::string cause) {
    LoadLocalPackageManifestFailed msg;
    msg.Cause = std::move(cause);
    EventBus::SendMessage(msg);
}

void PatchEventDefine::PackageManifestUpdateFailed::SendEventMessage() {
    EventBus::SendMessage(PackageManifestUpdateFailed());
}

void PatchEventDefine::PackageManifestUpdateFailed::SendEventMessage(std::string cause) {
    PackageManifestUpdateFailed msg;
    msg.Cause = std::move(cause);
    EventBus::SendMessage(msg);
}

void PatchEventDefine::WebFileDownloadFailed::SendEventMessage(const engine::assets::DownloadErrorData& errorData) {
    WebFileDownloadFailed msg;
    msg.FileName = errorData.FileName;
    msg.Error = errorData.ErrorInfo;
    // The file name is put in front only when the error does not already contain it: "a.bundle"
    // with "timeout" gives "a.bundle: timeout", while "a.bundle timeout" stays as it is. An empty
    // name leaves the error alone, without a stray colon.
    msg.Cause = msg.Error.find(msg.FileName) != std::string::npos || msg.FileName.empty()
                    ? msg.Error
                    : msg.FileName + ": " + msg.Error;
    EventBus::SendMessage(msg);
}
