#include "shell/patch/PatchOperation.h"

#include "engine/core/Log.h"
#include "engine/fsm/TypeName.h"
#include "shell/patch/FsmClearCacheBundle.h"
#include "shell/patch/FsmCreateDownloader.h"
#include "shell/patch/FsmDownloadPackageFiles.h"
#include "shell/patch/FsmDownloadPackageOver.h"
#include "shell/patch/FsmInitializePackage.h"
#include "shell/patch/FsmLoadLocalPackageManifest.h"
#include "shell/patch/FsmRequestLocalPackageVersion.h"
#include "shell/patch/FsmRequestRemotePackageVersion.h"
#include "shell/patch/FsmStartGame.h"
#include "shell/patch/FsmUpdatePackageManifest.h"
#include "shell/patch/NotImplementedError.h"
#include "shell/patch/UserEventDefine.h"

using engine::events::IEventMessage;

PatchOperation::PatchOperation(const std::string& packageName, engine::assets::EPlayMode playMode)
    : _packageName(packageName) {
    auto handler = [this](const IEventMessage& message) { OnHandleEventMessage(message); };
    _eventGroup.AddListener<UserEventDefine::UserTryInitialize>(handler);
    _eventGroup.AddListener<UserEventDefine::UserBeginDownloadWebFiles>(handler);
    _eventGroup.AddListener<UserEventDefine::UserTryRequestLocalPackageVersion>(handler);
    _eventGroup.AddListener<UserEventDefine::UserTryRequestRemotePackageVersion>(handler);
    _eventGroup.AddListener<UserEventDefine::UserTryLoadLocalPackageManifest>(handler);
    _eventGroup.AddListener<UserEventDefine::UserTryUpdatePackageManifest>(handler);
    _eventGroup.AddListener<UserEventDefine::UserTryDownloadWebFiles>(handler);

    _machine = std::make_unique<engine::fsm::StateMachine>(this);
    _machine->AddNode<FsmInitializePackage>();
    _machine->AddNode<FsmRequestLocalPackageVersion>();
    _machine->AddNode<FsmRequestRemotePackageVersion>();
    _machine->AddNode<FsmLoadLocalPackageManifest>();
    _machine->AddNode<FsmUpdatePackageManifest>();
    _machine->AddNode<FsmCreateDownloader>();
    _machine->AddNode<FsmDownloadPackageFiles>();
    _machine->AddNode<FsmDownloadPackageOver>();
    _machine->AddNode<FsmClearCacheBundle>();
    _machine->AddNode<FsmStartGame>();

    _machine->SetBlackboardValue("PackageName", packageName);
    _machine->SetBlackboardValue("PlayMode", playMode);
}

void PatchOperation::OnStart() {
    _steps = ESteps::Update;
    _machine->Run<FsmInitializePackage>();
}

void PatchOperation::OnUpdate() {
    if (_steps == ESteps::Update) _machine->Update();
}

void PatchOperation::OnAbort() {}

void PatchOperation::SetFinish() {
    _steps = ESteps::Done;
    _eventGroup.RemoveAllListener();
    SetStatus(engine::assets::EOperationStatus::Succeeded);
    engine::core::Log::Info("Package " + _packageName + " patch done !");
}

void PatchOperation::OnHandleEventMessage(const IEventMessage& message) {
    const std::type_info& type = typeid(message);
    if (type == typeid(UserEventDefine::UserTryInitialize)) {
        _machine->ChangeState<FsmInitializePackage>();
    } else if (type == typeid(UserEventDefine::UserBeginDownloadWebFiles)) {
        _machine->ChangeState<FsmDownloadPackageFiles>();
    } else if (type == typeid(UserEventDefine::UserTryRequestLocalPackageVersion)) {
        _machine->ChangeState<FsmRequestLocalPackageVersion>();
    } else if (type == typeid(UserEventDefine::UserTryRequestRemotePackageVersion)) {
        _machine->ChangeState<FsmRequestRemotePackageVersion>();
    } else if (type == typeid(UserEventDefine::UserTryLoadLocalPackageManifest)) {
        _machine->ChangeState<FsmLoadLocalPackageManifest>();
    } else if (type == typeid(UserEventDefine::UserTryUpdatePackageManifest)) {
        _machine->ChangeState<FsmUpdatePackageManifest>();
    } else if (type == typeid(UserEventDefine::UserTryDownloadWebFiles)) {
        _machine->ChangeState<FsmCreateDownloader>();
    } else {
        throw NotImplementedError(engine::fsm::DemangleTypeName(type));
    }
}
