/*
 * Puts together a canvas with a length-limited text field and a line of rich text with two links.
 * Everything is built in one call and nothing is returned: the components do the work afterwards,
 * and the link callback is the one piece of code here that runs later.
 */
#include "samples/demo/remote/NameScreen.h"

#include <string>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/RectTransform.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "shell/input_field/InputField.h"
#include "shell/widgets/input_limit/InputLengthLimit.h"
#include "shell/widgets/misc/RichTextLinkClick.h"

namespace demo {

namespace {

using engine::core::GameObject;

// Anchors are left at their defaults, so pos is measured from wherever those lie in the parent.
GameObject* Box(const char* name, engine::core::Transform* parent, engine::core::Vector2 pos,
                engine::core::Vector2 size) {
    GameObject* go = GameObject::Create(name, parent, true);
    go->GetRectTransform()->SetAnchoredPosition(pos);
    go->GetRectTransform()->SetSizeDelta(size);
    return go;
}

} // namespace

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
    // Label and hint have the same size and position, so the field has to be told which one shows
    // the input and which one stands in for it.
    field->textComponent = label;
    field->placeholder = hint;
    // The limit is not handed the field; it shares the field's GameObject instead.
    auto* limit = name->AddComponent<InputLengthLimit>();
    limit->CHARACTER_LIMIT = 10;
    limit->m_SplitType = SplitType::ASCII;

    GameObject* para = Box("Paragraph", root, {0, -40}, {420, 60});
    auto* text = para->AddComponent<engine::ui::Text>();
    text->fontSize = 20;
    // Labels default to dark grey, which the player's dark background swallows.
    text->color = {0.9f, 0.9f, 0.9f, 1};
    text->SetText("阅读<link=\"terms\"><color=#3080FF>用户协议</color></link>和"
                  "<link=\"privacy\"><color=#3080FF>隐私政策</color></link>");
    // The id passed in is the link attribute, "terms" or "privacy", not the visible words, so
    // those can be reworded freely. The lambda captures nothing and so outlives this function's
    // locals.
    para->AddComponent<RichTextLinkClick>()->OnClickLink = [](const std::string& id) {
        engine::core::Log::Info("Demo: link \"" + id + "\" clicked");
    };
}

} // namespace demo
