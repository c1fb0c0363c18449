/*
 * On entry, announces the step and starts an asynchronous sweep of the package's unused bundle
 * files. The machine moves on to FsmStartGame from the completion callback, not from OnEnter.
 */
#include "shell/patch/FsmClearCacheBundle.h"

#include "engine/assets/AssetSystem.h"
#include "shell/patch/FsmStartGame.h"
#include "shell/patch/PatchEventDefine.h"
#include "shell/patch/PatchBlackboard.h"

using namespace engine::assets;

void FsmClearCacheBundle::OnEnter() {
    PatchEventDefine::PatchStepsChange::SendEventMessage(kTips);
    auto packageName = _machine->GetBlackboardValue<std::string>(PatchBlackboard::kPackageName);
    auto operation = AssetSystem::GetPackage(packageName)->ClearCacheFilesAsync(EFileClearMode::ClearUnusedBundleFiles);
    // The lambda captures a raw `this`, so the node must stay alive until the operation completes.
    operation->AddCompleted([this](AsyncOperationBase& finished) { Operation_Completed(finished); });
}

void FsmClearCacheBundle::Operation_Completed(AsyncOperationBase& /*operation*/) {
    // A failed clearing is not the player's concern; the game starts either way.
    _machine->ChangeState<FsmStartGame>();
}
