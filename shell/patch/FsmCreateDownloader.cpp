/*
 * Builds a downloader for the package named on the blackboard, then branches on how many files it
 * found. With none the game starts at once; otherwise a message carries the count and size, and
 * the machine stays in this state.
 */
#include "shell/patch/FsmCreateDownloader.h"

#include "engine/assets/AssetSystem.h"
#include "engine/core/Log.h"
#include "shell/patch/FsmStartGame.h"
#include "shell/patch/PatchEventDefine.h"
#include "shell/patch/PatchBlackboard.h"

using namespace engine::assets;

namespace {
constexpr int kDownloadingMaxNum = 10;
constexpr int kFailedTryAgain = 3;
} // namespace

void FsmCreateDownloader::OnEnter() {
    PatchEventDefine::PatchStepsChange::SendEventMessage(kTips);
    CreateDownloader();
}

void FsmCreateDownloader::CreateDownloader() {
    auto packageName = _machine->GetBlackboardValue<std::string>(PatchBlackboard::kPackageName);
    std::shared_ptr<ResourceDownloaderOperation> downloader =
        AssetSystem::GetPackage(packageName)->CreateResourceDownloader(kDownloadingMaxNum, kFailedTryAgain);
    // Stored before the count is checked because FsmDownloadPackageFiles takes this same
    // downloader from the blackboard and runs it instead of building its own.
    _machine->SetBlackboardValue(PatchBlackboard::kDownloader, downloader);

    if (downloader->TotalDownloadCount() == 0) {
        engine::core::Log::Info("Not found any download files !");
        _machine->ChangeState<FsmStartGame>();
    } else {
        // Nothing is fetched before the player agrees (UserBeginDownloadWebFiles).
        PatchEventDefine::FoundUpdateFiles::SendEventMessage(downloader->TotalDownloadCount(),
                                                             downloader->TotalDownloadBytes());
    }
}
