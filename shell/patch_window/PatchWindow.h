#pragma once
// The patch window: a status line over a progress bar, and message boxes with
// one button asking for consent to download or offering a retry. It listens
// for the patch messages and answers with user-choice messages; it knows
// nothing of the patch operation. Message boxes are clones of the template's
// "UIWindow/MessgeBox", pooled: a hidden box is reused by the next prompt.
// A failure box shows its fixed text and, on a second, smaller line below it
// ("txt_cause" when the template has one, else made from "txt_content"), the
// cause the failing step reported.
//
// What a game shows on that screen, each optional in the template: the app's
// background and logo ("UIWindow/Background", "UIWindow/Logo": images showing
// their own sprite, else the built-in "UI/PatchBackground" / "UI/PatchLogo";
// hidden when there is neither) and the shipped and target package versions
// ("UIWindow/txt_version", "1.0.0 → 1.0.1"), filled once the remote version
// step has set both, that is from the first update message on.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Object.h"
#include "engine/events/EventGroup.h"
#include "shell/patch_window/UiBindings.h"

class PatchWindow : public engine::core::Component {
public:
    static constexpr const char* kInitialTips = "初始化中...";
    static constexpr const char* kUpdateCaption = "更新";
    static constexpr const char* kRetryCaption = "重试";

    class MessageBox {
    public:
        bool ActiveSelf() const;
        void Create(engine::core::GameObject* cloneObject);
        // `cause`, when not empty, goes on a second, smaller line below the text.
        void Show(std::string content, std::string btnText, std::function<void()> clickOK, std::string cause = {});
        void Hide();

        // What the box shows, for presenters and tests.
        const std::string& Content() const { return _content.Text(); }
        const std::string& ButtonText() const { return _btnText.Text(); }
        const std::string& Cause() const { return _cause.Text(); }
        engine::core::GameObject* CloneObject() const { return _cloneObject.Get(); }
        // Clicks the box's button, as a player would.
        void PressButton() { _btnOK.Press(); }

    private:
        void OnClickYes();

        engine::core::Ref<engine::core::GameObject> _cloneObject;
        UiLabel _content;
        UiLabel _cause;
        UiButton _btnOK;
        UiLabel _btnText;
        std::function<void()> _clickOK;
    };

    PatchWindow() = default;

    static constexpr const char* kBackgroundSprite = "UI/PatchBackground";
    static constexpr const char* kLogoSprite = "UI/PatchLogo";

    const std::string& TipsText() const { return _tips.Text(); }
    // The versions line: empty until both versions are known.
    const std::string& VersionText() const { return _version.Text(); }
    float SliderValue() const { return _slider.Value(); }
    // The pool, in creation order.
    const std::vector<std::unique_ptr<MessageBox>>& MessageBoxes() const { return _msgBoxList; }
    // The shown box drawn on top (last among its siblings), or nullptr.
    MessageBox* TopMessageBox() const;
    // The window created last, while it lives; nullptr otherwise.
    static PatchWindow* Latest() { return _latest.Get(); }

protected:
    void OnCreate() override;
    void OnDestroy() override;

private:
    void ShowVersions();
    void ShowMessageBox(std::string content, std::string btnText, std::function<void()> ok, std::string cause = {});

    engine::events::EventGroup _eventGroup;
    std::vector<std::unique_ptr<MessageBox>> _msgBoxList;
    engine::core::Ref<engine::core::GameObject> _messageBoxObj;
    UiSlider _slider;
    UiLabel _tips;
    UiLabel _version;
    static inline engine::core::Ref<PatchWindow> _latest;
};
