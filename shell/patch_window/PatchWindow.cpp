/*
 * Shows the patch progress and asks the player what to do when an update is found or a step fails.
 * OnCreate binds the template's children and subscribes to the patch events; their handlers set
 * the tips, slider and version line or call ShowMessageBox. That takes a hidden box from the list
 * or clones a new one, and its button sends the user event that moves the patch operation on.
 * Boxes are hidden after use, not destroyed, so they can be shown again.
 */
#include "shell/patch_window/PatchWindow.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "engine/core/Log.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Resources.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "shell/boot/GameConfig.h"
#include "engine/core/SceneData.h"
#include "engine/core/Transform.h"
#include "engine/core/TypeRegistry.h"
#include "shell/patch/PatchEventDefine.h"
#include "shell/patch/UserEventDefine.h"
#include "shell/patch_window/SizeFormat.h"

using engine::core::GameObject;
using engine::events::IEventMessage;

namespace {

// For children the window cannot work without: a missing one throws here with the template's path,
// instead of surfacing later as a null pointer.
GameObject* RequirePath(GameObject* root, const char* path) {
    GameObject* found = root->FindPath(path);
    if (!found)
        throw std::logic_error("PatchWindow: template \"" + root->HierarchyPath() + "\" has no child \"" + path + "\"");
    return found;
}

// An app without its own background or logo is not an error: only a file
// that is there and cannot be read is worth a warning.
std::shared_ptr<engine::core::Sprite> OptionalBuiltInSprite(const char* address) {
    const std::string& root = engine::core::Resources::Root();
    if (root.empty()) return nullptr;
    for (const char* ext : {".png", ".jpg"}) {
        std::error_code ec;
        // The error code overload makes a failed check count as "not there" instead of throwing.
        // The extension serves only this check; Load gets the address without it.
        if (std::filesystem::is_regular_file(std::filesystem::path(root) / (std::string(address) + ext), ec))
            return engine::core::Resources::Load<engine::core::Sprite>(address);
    }
    return nullptr;
}

// The template's own sprite wins; else the app's built-in one; with neither
// the image is hidden rather than drawn as a blank rectangle.
void ShowArtwork(GameObject* root, const char* path, const char* address) {
    // Artwork is optional, so unlike with RequirePath a missing object or Image is passed over
    // quietly.
    GameObject* object = root->FindPath(path);
    if (!object) return;
    auto* image = object->GetComponent<engine::ui::Image>();
    if (!image) return;
    if (!image->Sprite()) {
        if (auto sprite = OptionalBuiltInSprite(address)) image->SetSprite(std::move(sprite));
    }
    object->SetActive(image->Sprite() != nullptr);
}

// Each failure the patch states report: the box's text and the choice its
// retry button sends.
struct FailurePrompt {
    engine::events::MessageTypeId (*message)();
    const char* text;
    void (*retry)();
};

using engine::events::MessageTypeIdOf;
// An entry's message must derive from FailureMessage, since the listener in OnCreate casts to it
// unchecked. The table lives as long as the program, which lets the listeners keep references to
// its entries.
const FailurePrompt kFailurePrompts[] = {
    {&MessageTypeIdOf<PatchEventDefine::InitializeFailed>, "初始化失败，请重试！",
     &UserEventDefine::UserTryInitialize::SendEventMessage},
    {&MessageTypeIdOf<PatchEventDefine::LocalPackageVersionRequestFailed>, "获取本地版本号失败, 请检查网络状态.",
     &UserEventDefine::UserTryRequestLocalPackageVersion::SendEventMessage},
    {&MessageTypeIdOf<PatchEventDefine::RemotePackageVersionRequestFailed>, "获取远端版本号失败, 请检查网络状态.",
     &UserEventDefine::UserTryRequestRemotePackageVersion::SendEventMessage},
    {&MessageTypeIdOf<PatchEventDefine::LoadLocalPackageManifestFailed>, "获取本地资源清单失败, 请检查本地文件.",
     &UserEventDefine::UserTryLoadLocalPackageManifest::SendEventMessage},
    {&MessageTypeIdOf<PatchEventDefine::PackageManifestUpdateFailed>, "获取更新清单失败, 请检查网络状态.",
     &UserEventDefine::UserTryUpdatePackageManifest::SendEventMessage},
    {&MessageTypeIdOf<PatchEventDefine::WebFileDownloadFailed>, "下载文件失败，是否重试",
     &UserEventDefine::UserTryDownloadWebFiles::SendEventMessage},
};

} // namespace

// ---- MessageBox -------------------------------------------------------------

bool PatchWindow::MessageBox::ActiveSelf() const {
    GameObject* clone = _cloneObject.Get();
    return clone && clone->ActiveSelf();
}

// Must run once before Show, as it binds the texts and the button that Show and Hide write to. The
// click listener holds this box's address, so the box must not move afterwards.
void PatchWindow::MessageBox::Create(GameObject* cloneObject) {
    _cloneObject = cloneObject;
    GameObject* content = RequirePath(cloneObject, "txt_content");
    _content.Bind(content);
    GameObject* cause = cloneObject->FindPath("txt_cause");
    if (!cause) {
        // Made from the text line: the same look, smaller, in the band between it and the button.
        cause = engine::core::Instantiate(*content, cloneObject->GetTransform());
        cause->SetName("txt_cause");
        if (auto* rect = dynamic_cast<engine::core::RectTransform*>(cause->GetTransform())) {
            // The anchors stretch the line across the box's width and from 26% to 42% of its
            // height; the size delta then takes 48 units off the width. In a box 400 high the line
            // is 64 high.
            rect->SetAnchorMin({0, 0.26f});
            rect->SetAnchorMax({1, 0.42f});
            rect->SetSizeDelta({-48, 0});
            rect->SetAnchoredPosition({0, 0});
        }
        if (auto* text = cause->GetComponent<engine::ui::Text>()) {
            // Three fifths of the content's size in whole numbers, but at least 12: 30 gives 18,
            // while 18 gives 10 and is raised to 12.
            text->fontSize = std::max(12, text->fontSize * 3 / 5);
            text->SetAllDirty();
        }
    }
    _cause.Bind(cause);
    _btnOK.Bind(RequirePath(cloneObject, "btn_ok"));
    _btnText.Bind(RequirePath(cloneObject, "btn_ok/Text"));
    _btnOK.AddClickListener([this] { OnClickYes(); });
}

void PatchWindow::MessageBox::Show(std::string content, std::string btnText, std::function<void()> clickOK,
                                   std::string cause) {
    // A cause is one line: the box has room for a short sentence, not a log.
    constexpr size_t kMaxCauseBytes = 160;
    if (cause.size() > kMaxCauseBytes) {
        // The loop steps back over UTF-8 continuation bytes. If a three-byte character starts at
        // byte 159, the cut moves from 160 to 159 and the whole character is dropped before the
        // ellipsis is added.
        size_t cut = kMaxCauseBytes;
        while (cut > 0 && (static_cast<unsigned char>(cause[cut]) & 0xC0) == 0x80) --cut; // not inside a character
        cause = cause.substr(0, cut) + "…";
    }
    _cause.SetText(std::move(cause));
    _content.SetText(std::move(content));
    _btnText.SetText(std::move(btnText));
    _clickOK = std::move(clickOK);
    if (GameObject* clone = _cloneObject.Get()) {
        clone->SetActive(true);
        // As the last sibling the box lies over the others, and TopMessageBox, which goes by
        // sibling index, finds it as the top one.
        clone->GetTransform()->SetAsLastSibling();
    }
}

void PatchWindow::MessageBox::Hide() {
    _content.SetText("");
    _cause.SetText("");
    // Releases the action along with whatever it captured; the next Show sets a new one.
    _clickOK = nullptr;
    if (GameObject* clone = _cloneObject.Get()) clone->SetActive(false);
}

void PatchWindow::MessageBox::OnClickYes() {
    // The action runs first: its message may open the next prompt at once,
    // which then finds this box still shown and takes another one.
    if (_clickOK) {
        // A copy is called, so the running action stays alive even if it leads to _clickOK being
        // replaced or cleared.
        auto action = _clickOK;
        action();
    }
    Hide();
}

// ---- PatchWindow ------------------------------------------------------------

void PatchWindow::OnCreate() {
    _latest = this;
    GameObject* root = GetGameObject();
    _slider.Bind(RequirePath(root, "UIWindow/Slider"));
    _tips.Bind(RequirePath(root, "UIWindow/Slider/txt_tips"));
    _tips.SetText(kInitialTips);
    _messageBoxObj = RequirePath(root, "UIWindow/MessgeBox");
    // The template itself stays hidden; ShowMessageBox only clones it, and Show activates the
    // clone.
    _messageBoxObj->SetActive(false);
    ShowArtwork(root, "UIWindow/Background", kBackgroundSprite);
    ShowArtwork(root, "UIWindow/Logo", kLogoSprite);
    // The version line is optional: without this child _version stays unbound and ShowVersions
    // returns early.
    if (GameObject* version = root->FindPath("UIWindow/txt_version")) {
        _version.Bind(version);
        _version.SetText("");
    }

    _eventGroup.On<PatchEventDefine::PatchStepsChange>([this](const PatchEventDefine::PatchStepsChange& msg) {
        _tips.SetText(msg.Tips);
        engine::core::Log::Info(msg.Tips);
    });
    _eventGroup.On<PatchEventDefine::DownloadUpdate>([this](const PatchEventDefine::DownloadUpdate& msg) {
        ShowVersions();
        // Both counts are cast first, because an integer division would give 0 until the last
        // file: 3 of 4 must give 0.75.
        _slider.SetValue(static_cast<float>(msg.CurrentDownloadCount) / static_cast<float>(msg.TotalDownloadCount));
        std::string currentSizeMB = FormatF1(Mebibytes(msg.CurrentDownloadSizeBytes));
        std::string totalSizeMB = FormatF1(Mebibytes(msg.TotalDownloadSizeBytes));
        _tips.SetText(std::to_string(msg.CurrentDownloadCount) + "/" + std::to_string(msg.TotalDownloadCount) + " " +
                      currentSizeMB + "MB/" + totalSizeMB + "MB");
    });
    _eventGroup.On<PatchEventDefine::FoundUpdateFiles>([this](const PatchEventDefine::FoundUpdateFiles& msg) {
        ShowVersions();
        // Raised to at least 0.1 so that a tiny patch is not offered as having no size: 20480
        // bytes are about 0.02 MB and are taken as 0.1.
        float sizeMB = std::max(Mebibytes(msg.TotalSizeBytes), 0.1f);
        ShowMessageBox("检测到补丁, 大小 " + FormatF1(sizeMB) + " MB，是否更新？", kUpdateCaption,
                       &UserEventDefine::UserBeginDownloadWebFiles::SendEventMessage);
    });
    for (const FailurePrompt& failure : kFailurePrompts) {
        // The reference is to the table entry, not to a loop copy, so it stays valid after
        // OnCreate returns.
        _eventGroup.AddListener(failure.message(), [this, &failure](const IEventMessage& message) {
            // Every failure of the table is a FailureMessage (see PatchEventDefine).
            const auto& failed = static_cast<const PatchEventDefine::FailureMessage&>(message);
            ShowMessageBox(failure.text, kRetryCaption, failure.retry, failed.Cause);
        });
    }
}

void PatchWindow::ShowVersions() {
    // An update is only found after the remote version step has put the
    // shipped version in appVersion and the target in resVersion.
    const GameConfig* config = GameConfig::Instance();
    // Leaves the line as it was until the game config, the text object and both versions are
    // there, so a half-filled "old → new" is not shown.
    if (!config || !_version.Object() || config->appVersion.empty() || config->resVersion.empty()) return;
    // Versions are short; a runaway value must not fill the screen.
    constexpr size_t kMaxVersionBytes = 32;
    // Cuts like MessageBox::Show, at a character boundary: 40 ASCII characters become the first 32
    // and an ellipsis, while exactly 32 stay whole.
    auto clip = [](const std::string& v) {
        if (v.size() <= kMaxVersionBytes) return v;
        size_t cut = kMaxVersionBytes;
        while (cut > 0 && (static_cast<unsigned char>(v[cut]) & 0xC0) == 0x80) --cut;
        return v.substr(0, cut) + "…";
    };
    _version.SetText(clip(config->appVersion) + " → " + clip(config->resVersion));
}

void PatchWindow::OnDestroy() {
    // The listeners capture this window, so they must be gone before it is.
    _eventGroup.RemoveAllListeners();
}

// Takes the first hidden box, or clones the template when all are in use. Several prompts can be
// open at once, and the list grows only to the largest number shown together.
void PatchWindow::ShowMessageBox(std::string content, std::string btnText, std::function<void()> ok,
                                 std::string cause) {
    MessageBox* msgBox = nullptr;
    for (auto& item : _msgBoxList)
        if (!item->ActiveSelf()) {
            msgBox = item.get();
            break;
        }
    if (!msgBox) {
        GameObject* templateObj = _messageBoxObj.Get();
        if (!templateObj) throw std::logic_error("PatchWindow: the message box template is gone");
        // Placed beside the template, not under it, since an inactive parent would keep the clone
        // from showing.
        GameObject* cloneObject = engine::core::Instantiate(*templateObj, templateObj->GetTransform()->Parent());
        auto created = std::make_unique<MessageBox>();
        created->Create(cloneObject);
        msgBox = created.get();
        // Added only after Create has succeeded, so a throw for a missing child leaves no
        // half-bound box in the list. The list holds pointers, so a box keeps its address when the
        // list grows, as its click listener requires.
        _msgBoxList.push_back(std::move(created));
    }
    msgBox->Show(std::move(content), std::move(btnText), std::move(ok), std::move(cause));
}

// Returns null when no box is shown. List order does not tell which is on top: a reused box may be
// first in the list yet last among its siblings.
PatchWindow::MessageBox* PatchWindow::TopMessageBox() const {
    MessageBox* top = nullptr;
    int top_index = -1;
    for (const auto& box : _msgBoxList) {
        if (!box->ActiveSelf()) continue;
        // The clone exists here, because ActiveSelf is true only for a box that still has one.
        int index = box->CloneObject()->GetTransform()->GetSiblingIndex();
        if (index > top_index) {
            top_index = index;
            top = box.get();
        }
    }
    return top;
}

VANTREL_REGISTER_COMPONENT(PatchWindow, "PatchWindow") {}
