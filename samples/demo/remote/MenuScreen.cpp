/*
 * Builds a menu canvas in code and keeps the music and a caption in step with two rows of choices.
 * OpenMenuScreen adds a MenuScreen component and calls Open, which starts the sprite loads;
 * OneLoaded counts their completions and calls Build after the last. Build makes the widgets, then
 * selects entry 0 in both rows. The rows' OnClick callbacks store the chosen index, and Caption
 * rewrites its text from both. OnDestroy gives the sprite handles back and stops the audio.
 */
#include "samples/demo/remote/MenuScreen.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/assets/AssetHandle.h"
#include "engine/audio/AudioEngine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/RectTransform.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/HorizontalLayoutGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "shell/audio/AudioManager.h"
#include "shell/framework/MyImage.h"
#include "shell/framework/ResourcesManager.h"
#include "shell/widgets/button/MyButton.h"
#include "shell/widgets/tab_group/TapGroup.h"
#include "shell/widgets/tab_group/TapGroupClose.h"
#include "shell/widgets/tab_group/TapGroupItemNormal.h"

namespace demo {

namespace {

using engine::core::Color;
using engine::core::GameObject;
using engine::core::Vector2;
using engine::text::TextAnchor;
using Vantrel::MyImage;

Color Hex(const char* text) {
    Color c;
    Color::FromHex(text, c);
    return c;
}

// Sprites drawn nine-sliced, by address, with their 16-pixel corners.
const char* const kSlicedSprites[] = {"Sprites/tab_start_off", "Sprites/tab_middle_off", "Sprites/tab_end_off",
                                      "Sprites/tab_start_on",  "Sprites/tab_middle_on",  "Sprites/tab_end_on",
                                      "Sprites/icon_frame"};
// The row length 3 is repeated in SetCount, in the loop after it and in Caption's range check, so
// a fourth tab or icon has to change those as well as its array.
const char* const kTabLabels[] = {"首页", "角色", "设置"};
const char* const kIcons[] = {"Sprites/icon_star", "Sprites/icon_heart", "Sprites/icon_gear"};
const char* const kIconNames[] = {"收藏", "好友", "工具"};

// Size is relative to the anchors: where they are apart, it is added to the distance between them.
// The title, anchored from {0, 1} to {1, 1} with size {0, 70}, is as wide as its parent and 70
// high.
GameObject* UI(const char* name, GameObject* parent, Vector2 anchor_min, Vector2 anchor_max, Vector2 position,
               Vector2 size) {
    auto* go = GameObject::Create(name, parent->GetTransform(), true);
    auto* rt = go->GetRectTransform();
    rt->SetAnchorMin(anchor_min);
    rt->SetAnchorMax(anchor_max);
    rt->SetAnchoredPosition(position);
    rt->SetSizeDelta(size);
    return go;
}

engine::ui::Text* Label(GameObject* go, const std::string& text, int size, Color color) {
    auto* t = go->AddComponent<engine::ui::Text>();
    t->fontSize = size;
    t->alignment = TextAnchor::MiddleCenter;
    t->raycastTarget = false;
    t->SetColor(color);
    t->SetText(text);
    return t;
}

class MenuScreen : public engine::core::Component {
public:
    // Call it once per component: _loaded is never reset, so each completion of a second round
    // would pass the count in OneLoaded and build again.
    void Open() {
        // The app's services own the audio engine when they have one; a demo
        // run without it brings its own for the menu's lifetime.
        if (!engine::audio::AudioEngine::Current()) {
            engine::audio::AudioEngineSettings settings;
            settings.output = engine::audio::AudioEngineSettings::Output::Device;
            _ownAudio = std::make_unique<engine::audio::AudioEngine>(settings);
        }
        engine::core::Ref<MenuScreen> self(this);
        for (const char* address : kSlicedSprites) {
            _sprites.push_back(Vantrel::ResourcesManager::LoadSpriteAsync(address));
            // The callback holds a Ref, not a bare this, because a load can finish after the menu
            // is destroyed. By the seventh completion all seven handles are in _sprites, even if a
            // callback were to run straight from AddCompleted.
            _sprites.back().AddCompleted([self](const engine::assets::AssetHandle&) {
                if (MenuScreen* menu = self.Get()) menu->OneLoaded();
            });
        }
    }

protected:
    void OnDestroy() override {
        for (auto& h : _sprites) Vantrel::ResourcesManager::Release(h);
        _sprites.clear();
        // Stopping comes before the reset so that a menu-owned engine still exists when StopAll
        // looks for the current one. StopAll covers the whole engine, so sounds started outside
        // the menu end too.
        AudioManager::StopAll(0);
        _ownAudio.reset();
    }

private:
    // A sprite that did not load still counts: it costs a warning and the menu is built without
    // it. Borders are set before Build hands the sprites to the strip.
    void OneLoaded() {
        if (++_loaded < static_cast<int>(std::size(kSlicedSprites))) return;
        for (auto& h : _sprites)
            if (auto sprite = h.GetAssetObject<engine::core::Sprite>()) sprite->SetBorder({16, 16, 16, 16});
            else engine::core::Log::Warning("menu: sprite \"" + h.Address() + "\" did not load");
        Build();
    }

    // The index is the position in kSlicedSprites: 0 to 2 are the unselected start, middle and
    // end, 3 to 5 the selected ones. Entry 6, the icon frame, is loaded by address in BuildIcons
    // instead.
    std::shared_ptr<engine::core::Sprite> Sprite(int index) const {
        return _sprites[static_cast<std::size_t>(index)].GetAssetObject<engine::core::Sprite>();
    }

    void Build() {
        GameObject* root = GetGameObject();
        auto* background = UI("Background", root, {0, 0}, {1, 1}, {0, 0}, {0, 0})->AddComponent<engine::ui::Image>();
        background->SetColor(Hex("#141A26"));
        background->raycastTarget = false;
        Label(UI("Title", root, {0, 1}, {1, 1}, {0, -70}, {0, 70}), "Vantrel 演示菜单", 44, Hex("#E6EDF3"));
        BuildStrip(root);
        BuildIcons(root);
        _caption = Label(UI("Caption", root, {0, 0}, {1, 0}, {0, 90}, {0, 40}), "", 24, Hex("#9BA6B8"));
        // Selecting comes last because Caption does nothing while _caption is null; a callback
        // raised earlier would leave the text empty.
        _strip->SetTags(0);
        _icons->SetTags(0);
    }

    void BuildStrip(GameObject* root) {
        auto* strip_go = UI("Tabs", root, {0.5f, 1}, {0.5f, 1}, {0, -190}, {600, 72});
        auto* layout = strip_go->AddComponent<engine::ui::HorizontalLayoutGroup>();
        layout->childAlignment = TextAnchor::MiddleCenter;
        _strip = strip_go->AddComponent<TapGroupClose>();
        _strip->Sprite_UnSelect_Start = Sprite(0);
        _strip->Sprite_UnSelect_Middle = Sprite(1);
        _strip->Sprite_UnSelect_End = Sprite(2);
        _strip->Sprite_Selected_Start = Sprite(3);
        _strip->Sprite_Selected_Middle = Sprite(4);
        _strip->Sprite_Selected_End = Sprite(5);
        _strip->TextColor_UnSelect = Hex("#9BA6B8");
        _strip->TextColor_Selected = Hex("#FFFFFF");

        // The template sits under root, not under the strip, so the strip's layout group does not
        // place it as a fourth tab. Three tabs of 200 match the strip's width of 600.
        auto* tab = UI("Tab", root, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {200, 72});
        auto* bg = tab->AddComponent<MyImage>();
        bg->SetType(engine::ui::Image::Type::Sliced);
        auto* button = tab->AddComponent<MyButton>();
        button->targetGraphic = bg;
        auto* item = tab->AddComponent<TapGroupCloseItem>();
        item->img = bg;
        item->text = Label(UI("Label", tab, {0, 0}, {1, 1}, {0, 0}, {0, 0}), "", 28, Hex("#9BA6B8"));
        tab->SetActive(false);
        _strip->template_ = item;

        engine::core::Ref<MenuScreen> self(this);
        _strip->OnClick = [self](int index) {
            if (MenuScreen* menu = self.Get()) menu->TabChosen(index);
        };
        _strip->SetCount(3);
        for (int i = 0; i < 3; ++i) (*_strip)[i]->text->SetText(kTabLabels[i]);
    }

    void BuildIcons(GameObject* root) {
        auto* icons_go = UI("Icons", root, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, -30}, {520, 160});
        auto* layout = icons_go->AddComponent<engine::ui::HorizontalLayoutGroup>();
        layout->spacing = 40;
        layout->childAlignment = TextAnchor::MiddleCenter;
        // With child control and forced expansion off, the icons keep their own 140 units: 3 * 140
        // plus two gaps of 40 makes 500, which fits the row's 520.
        layout->childControlWidth = layout->childControlHeight = false;
        layout->childForceExpandWidth = layout->childForceExpandHeight = false;
        _icons = icons_go->AddComponent<TapGroup>();

        auto* icon = UI("Icon", root, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {140, 140});
        auto* frame = icon->AddComponent<MyImage>();
        frame->SetType(engine::ui::Image::Type::Sliced);
        frame->SetColor(Hex("#FFFFFF"));
        auto* button = icon->AddComponent<MyButton>();
        button->targetGraphic = frame;
        auto* item = icon->AddComponent<TapGroupItemNormal>();
        item->img = UI("Glyph", icon, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 6}, {64, 64})->AddComponent<MyImage>();
        item->vec_Selected = {88, 88};
        item->ImgColor_UnSelect = Hex("#8B949E");
        item->ImgColor_Selected = Hex("#F2CC60");
        auto* mark = UI("Mark", icon, {0.5f, 0}, {0.5f, 0}, {0, 14}, {60, 6});
        mark->AddComponent<engine::ui::Image>()->SetColor(Hex("#F2CC60"));
        item->selectedActiveObjs = {mark};
        icon->SetActive(false);
        _icons->template_ = item;

        engine::core::Ref<MenuScreen> self(this);
        _icons->OnClick = [self](int index) {
            if (MenuScreen* menu = self.Get()) menu->IconChosen(index);
        };
        _icons->SetCount(3);
        for (int i = 0; i < 3; ++i) {
            // The cast holds because the template's item is a TapGroupItemNormal. The MyImage on
            // the item itself is the frame, while img is the Glyph child, so the two loads go to
            // different images.
            auto* normal = static_cast<TapGroupItemNormal*>((*_icons)[i]);
            normal->GetComponent<MyImage>()->LoadSprite("Sprites/icon_frame");
            normal->img->LoadSprite(kIcons[i]);
        }
    }

    // Index 1 plays "BGM/menu_1". Choosing the tab whose music is already playing leaves it alone,
    // as PlayBGM returns early for it.
    void TabChosen(int index) {
        _tab = index;
        AudioManager::PlayBGM("BGM/menu_" + std::to_string(index));
        Caption();
    }
    void IconChosen(int index) {
        _icon = index;
        Caption();
    }
    void Caption() {
        if (!_caption || _tab < 0 || _tab > 2 || _icon < 0 || _icon > 2) return;
        _caption->SetText(std::string("音乐 ") + kTabLabels[_tab] + " · 图标 " + kIconNames[_icon] +
                          " · 点击标签切换背景音乐");
    }

    std::unique_ptr<engine::audio::AudioEngine> _ownAudio;
    // In kSlicedSprites order, which Sprite() relies on; the handles are held until OnDestroy.
    std::vector<engine::assets::AssetHandle> _sprites;
    int _loaded = 0;
    TapGroupClose* _strip = nullptr;
    TapGroup* _icons = nullptr;
    engine::ui::Text* _caption = nullptr;
    int _tab = 0, _icon = 0;
};

} // namespace

void OpenMenuScreen() {
    auto* root = GameObject::CreateUI("Menu");
    auto* rt = root->GetRectTransform();
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({1, 1});
    rt->SetSizeDelta({0, 0});
    root->AddComponent<engine::ui::Canvas>()->sortingOrder = 10; // above the patch window
    root->AddComponent<MenuScreen>()->Open();
}

} // namespace demo
