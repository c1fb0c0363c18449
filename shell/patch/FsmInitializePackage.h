#pragma once
// Entry state: gets or creates the package and initialises it for the play
// mode on the blackboard. The host and web modes reach the resource server at
// "{host}/QvRes/{platform}/{appID}", the host being the boot reply's cdn or,
// when that is empty, the app's default host (both from the patch host).

#include <memory>
#include <string>

#include "engine/assets/FileSystemParameters.h"
#include "engine/core/Routine.h"
#include "engine/fsm/IStateNode.h"
#include "engine/fsm/StateMachine.h"
#include "shell/patch/IPatchHost.h"

class FsmInitializePackage : public engine::fsm::IStateNode {
public:
    static constexpr const char* kTips = "初始化资源包！";

    // Addresses of remote files: the server address, "/" and the file name.
    class RemoteServices : public engine::assets::IRemoteServices {
    public:
        RemoteServices(std::string defaultHostServer, std::string fallbackHostServer)
            : _defaultHostServer(std::move(defaultHostServer)), _fallbackHostServer(std::move(fallbackHostServer)) {}
        std::string GetRemoteMainURL(const std::string& fileName) override { return _defaultHostServer + "/" + fileName; }
        std::string GetRemoteFallbackURL(const std::string& fileName) override {
            return _fallbackHostServer + "/" + fileName;
        }

    private:
        const std::string _defaultHostServer;
        const std::string _fallbackHostServer;
    };

    void OnCreate(engine::fsm::StateMachine* machine) override { _machine = machine; }
    void OnEnter() override;
    void OnUpdate() override {}
    void OnExit() override {}

    // The resource server address for the running platform: the host's boot
    // reply cdn (or its default host when that is empty), "/QvRes/", the
    // platform name, "/" and the app id.
    static std::string GetHostServerURL(const IPatchHost& host);
    // "Android", "Ios", "WebGL" or "PC".
    static std::string PlatformName();

private:
    engine::core::Routine InitPackage();

    engine::fsm::StateMachine* _machine = nullptr;
};
