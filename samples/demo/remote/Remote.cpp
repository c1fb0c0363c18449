// The demo's hot-update module, shipped as "Remote.dll" in DefaultPackage.
// APP.StartUp logs what the shell handed over and calls a few services.
#include <string>

#include <cstdlib>

#include "samples/demo/remote/DragScreen.h"
#include "engine/assets/AssetSystem.h"
#include "engine/core/AssetTypes.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/RectTransform.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/hotupdate/ModuleRegistry.h"
#include "samples/demo/remote/MenuScreen.h"
#include "samples/demo/remote/ListScreen.h"
#include "shell/bridges/AnalyticsBridge.h"
#include "shell/boot/GameConfig.h"
#include "shell/boot/GameManager.h"
#include "shell/framework/DebugLog.h"
#include "shell/framework/ResourcesManager.h"
#include "shell/input_field/InputField.h"
#include "shell/widgets/input_limit/InputLengthLimit.h"
#include "shell/widgets/misc/RichTextLinkClick.h"

namespace {

using engine::core::GameObject;

GameObject* Box(const char* name, engine::core::Transform* parent, engine::core::Vector2 pos,
                engine::core::Vector2 size) {
    GameObject* go = GameObject::Create(name, parent, true);
    go->GetRectTransform()->SetAnchoredPosition(pos);
    go->GetRectTransform()->SetSizeDelta(size);
    return go;
}

// A name field held to ten narrow (five wide) characters, and a paragraph
// whose two links report their clicks.
void ShowNameScreen() {
    GameObject* canvas = GameObject::CreateUI("DemoCanvas");
    canvas->AddComponent<engine::ui::Canvas>();
    engine::core::Transform* root = canvas->GetTransform();

    GameObject* name = Box("NameField", root, {0, 40}, {320, 40});
    name->AddComponent<engine::ui::Image>()->color = {1, 1, 1, 1};
    auto* label = Box("Text", name->GetTransform(), {0, 0}, {300, 30})->AddComponent<engine::ui::Text>();
    label->fontSize = 20;
    label->color = {0, 0, 0, 1};
    auto* hint = Box("Placeholder", name->GetTransform(), {0, 0}, {300, 30})->AddComponent<engine::ui::Text>();
    hint->fontSize = 20;
    hint->color = {0.5f, 0.5f, 0.5f, 1};
    hint->SetText("输入名字");
    auto* field = name->AddComponent<Vantrel::InputField>();
    field->textComponent = label;
    field->placeholder = hint;
    auto* limit = name->AddComponent<InputLengthLimit>();
    limit->CHARACTER_LIMIT = 10;
    limit->m_SplitType = SplitType::ASCII;

    GameObject* para = Box("Paragraph", root, {0, -40}, {420, 60});
    auto* text = para->AddComponent<engine::ui::Text>();
    text->fontSize = 20;
    text->SetText("阅读<link=\"terms\"><color=#3080FF>用户协议</color></link>和"
                  "<link=\"privacy\"><color=#3080FF>隐私政策</color></link>");
    para->AddComponent<RichTextLinkClick>()->OnClickLink = [](const std::string& id) {
        engine::core::Log::Info("Demo: link \"" + id + "\" clicked");
    };
}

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
        else if (which == "name") ShowNameScreen();
        else if (which == "list") demo::ShowListScreen();
        else demo::OpenMenuScreen();
    }
};

} // namespace

VANTREL_MODULE_ENTRY(registry) {
    registry.SetName("Remote");
    registry.Type("APP").StaticMethod("StartUp", &APP::StartUp);
}
