#include "shell/patch/PatchEventDefine.h"

#include "engine/events/EventBus.h"

using engine::events::EventBus;

void PatchEventDefine::InitializeFailed::SendEventMessage() {
    EventBus::SendMessage(InitializeFailed());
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

void PatchEventDefine::RemotePackageVersionRequestFailed::SendEventMessage() {
    EventBus::SendMessage(RemotePackageVersionRequestFailed());
}

void PatchEventDefine::LoadLocalPackageManifestFailed::SendEventMessage() {
    EventBus::SendMessage(LoadLocalPackageManifestFailed());
}

void PatchEventDefine::PackageManifestUpdateFailed::SendEventMessage() {
    EventBus::SendMessage(PackageManifestUpdateFailed());
}

void PatchEventDefine::WebFileDownloadFailed::SendEventMessage(const engine::assets::DownloadErrorData& errorData) {
    WebFileDownloadFailed msg;
    msg.FileName = errorData.FileName;
    msg.Error = errorData.ErrorInfo;
    EventBus::SendMessage(msg);
}
