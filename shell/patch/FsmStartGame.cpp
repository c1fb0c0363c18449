/*
 * Ends the patch sequence: entering the state sends the status text and then finishes the
 * PatchOperation that owns the machine, if there is one.
 */
#include "shell/patch/FsmStartGame.h"

#include "shell/patch/PatchEventDefine.h"
#include "shell/patch/PatchOperation.h"

void FsmStartGame::OnCreate(engine::fsm::StateMachine* machine) {
    auto* owner = std::any_cast<PatchOperation*>(&machine->OwnerValue());
    _owner = owner ? *owner : nullptr;
}

void FsmStartGame::OnEnter() {
    PatchEventDefine::PatchStepsChange::SendEventMessage(kTips);
    if (_owner) _owner->SetFinish();
}
