// The hot-update module of the boot tests, named as the app expects ("Remote").
#include <string>

#include "engine/core/Log.h"
#include "engine/hotupdate/ModuleRegistry.h"
#include "shell/boot/GameConfig.h"
#include "shell/boot/GameManager.h"

namespace {

struct APP {
    static void StartUp() {
        GameConfig* config = GameConfig::Instance();
        engine::core::Log::Info("Remote APP.StartUp ran: notice \"" + GameManager::Instance()->bootRespone.notice +
                                "\", resVersion " + (config ? config->resVersion : std::string("?")));
    }
};

} // namespace

VANTREL_MODULE_ENTRY(registry) {
    registry.SetName("Remote");
    registry.Type("APP").StaticMethod("StartUp", &APP::StartUp);
}
