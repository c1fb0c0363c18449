/*
 * Runs the downloader in a coroutine on the patch host, so OnEnter does not wait for the download.
 * Success leads to FsmDownloadPackageOver; otherwise the error is logged and no transition is
 * made.
 */
#include "shell/patch/FsmDownloadPackageFiles.h"

#include "engine/assets/ResourceDownloader.h"
#include "engine/core/Log.h"
#include "shell/patch/FsmDownloadPackageOver.h"
#include "shell/patch/PatchEventDefine.h"
#include "shell/patch/PatchBlackboard.h"
#include "shell/patch/PatchOperation.h"

using namespace engine::assets;

void FsmDownloadPackageFiles::OnEnter() {
    PatchEventDefine::PatchStepsChange::SendEventMessage(kTips);
    PatchOperation::HostOf(*_machine).StartCoroutine(BeginDownload());
}

engine::core::Routine FsmDownloadPackageFiles::BeginDownload() {
    // The local shared_ptr lives in the coroutine frame, so the downloader survives the await even
    // if the blackboard entry is replaced meanwhile.
    auto downloader = _machine->GetBlackboardValue<std::shared_ptr<ResourceDownloaderOperation>>(PatchBlackboard::kDownloader);
    // Both callbacks are set before BeginDownload so that they are in place for the earliest
    // report.
    downloader->SetDownloadErrorCallback(&PatchEventDefine::WebFileDownloadFailed::SendEventMessage);
    downloader->SetDownloadUpdateCallback(&PatchEventDefine::DownloadUpdate::SendEventMessage);
    downloader->BeginDownload();
    co_await *downloader;

    // On failure the error callback has already reported it to the player; the
    // machine waits here for UserTryDownloadWebFiles.
    if (downloader->Status() == EOperationStatus::Succeeded) _machine->ChangeState<FsmDownloadPackageOver>();
    else engine::core::Log::Warning(downloader->Error());
}
