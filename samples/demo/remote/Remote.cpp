// The demo's hot-update module, shipped as "Remote.dll" in DefaultPackage.
// APP.StartUp logs what the shell handed over and calls a few services.
#include <string>

#include <cstdlib>

#include "samples/demo/remote/DragScreen.h"
#include "engine/assets/AssetSystem.h"
#include "engine/core/AssetTypes.h"
#include "engine/core/Log.h"
#include "engine/hotupdate/ModuleRegistry.h"
#include "samples/demo/remote/MenuScreen.h"
#include "samples/demo/remote/ListScreen.h"
#include "samples/demo/remote/NameScreen.h"
#include "shell/bridges/AnalyticsBridge.h"
#include "shell/boot/GameConfig.h"
#include "shell/boot/GameManager.h"
#include "shell/framework/DebugLog.h"
#include "shell/framework/ResourcesManager.h"

namespace {

struct APP {
    static void StartUp() {
        const BootRespone& boot = GameManager::Instance()->bootRespone;
        GameConfig* config = GameConfig::Instance();
        std::string resVersion = config ? config->resVersion : std::string("?");
        engine::core::Log::Info("APP.StartUp: notice \"" + boot.notice + "\", host \"" + boot.host + "\", resVersion " +
                                resVersion);

        auto* package = engine::assets::AssetSystem::GetDefaultPackage();
        Vantrel::DebugLog::Info("Package version {0}, click sound present: {1}", package->GetPackageVersion(),
                                package->CheckLocationValid("SFX/main_click"));
        // The game keeps the sprites it shows, so the handle is not released.
        engine::assets::AssetHandle logo = Vantrel::ResourcesManager::LoadSpriteAsync("Sprites/logo");
        logo.AddCompleted([](const engine::assets::AssetHandle& h) {
            auto sprite = h.GetAssetObject<engine::core::Sprite>();
            Vantrel::DebugLog::Info("Sprite {0} loaded: {1}", h.Address(), sprite != nullptr);
        });
        AnalyticsBridge::TrackEvent("demo_start", AnalyticsBridge::Properties{{"notice", boot.notice}});
        // One screen at a time; VANTREL_DEMO_SCREEN picks another than the menu.
        const char* screen = std::getenv("VANTREL_DEMO_SCREEN");
        std::string which = screen ? screen : "menu";
        if (which == "drag") demo::ShowDragScreen();
        else if (which == "name") demo::ShowNameScreen();
        else if (which == "list") demo::ShowListScreen();
        else demo::OpenMenuScreen();
    }
};

} // namespace

VANTREL_MODULE_ENTRY(registry) {
    registry.SetName("Remote");
    registry.Type("APP").StaticMethod("StartUp", &APP::StartUp);
}
