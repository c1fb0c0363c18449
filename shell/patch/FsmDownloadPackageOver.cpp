/*
 * Announces its step and, inside the same OnEnter call, switches to FsmClearCacheBundle.
 */
#include "shell/patch/FsmDownloadPackageOver.h"

#include "shell/patch/FsmClearCacheBundle.h"
#include "shell/patch/PatchEventDefine.h"

void FsmDownloadPackageOver::OnEnter() {
    PatchEventDefine::PatchStepsChange::SendEventMessage(kTips);
    _machine->ChangeState<FsmClearCacheBundle>();
}
