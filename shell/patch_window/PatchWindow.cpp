#include "shell/patch_window/PatchWindow.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/Log.h"
#include "engine/core/SceneData.h"
#include "engine/core/Transform.h"
#include "engine/core/TypeRegistry.h"
#include "engine/fsm/TypeName.h"
#include "shell/patch/NotImplementedError.h"
#include "shell/patch/PatchEventDefine.h"
#include "shell/patch/UserEventDefine.h"
#include "shell/patch_window/SizeFormat.h"

using engine::core::GameObject;
using engine::events::IEventMessage;

namespace {

GameObject* RequirePath(GameObject* root, const char* path) {
    GameObject* found = root->FindPath(path);
    if (!found)
        throw std::logic_error("PatchWindow: template \"" + root->HierarchyPath() + "\" has no child \"" + path + "\"");
    return found;
}

} // namespace

// ---- MessageBox -------------------------------------------------------------

bool PatchWindow::MessageBox::ActiveSelf() const {
    GameObject* clone = _cloneObject.Get();
    return clone && clone->ActiveSelf();
}

void PatchWindow::MessageBox::Create(GameObject* cloneObject) {
    _cloneObject = cloneObject;
    _content.Bind(RequirePath(cloneObject, "txt_content"));
    _btnOK.Bind(RequirePath(cloneObject, "btn_ok"));
    _btnText.Bind(RequirePath(cloneObject, "btn_ok/Text"));
    _btnOK.AddClickListener([this] { OnClickYes(); });
}

void PatchWindow::MessageBox::Show(std::string content, std::string btnText, std::function<void()> clickOK) {
    _content.SetText(std::move(content));
    _btnText.SetText(std::move(btnText));
    _clickOK = std::move(clickOK);
    if (GameObject* clone = _cloneObject.Get()) {
        clone->SetActive(true);
        clone->GetTransform()->SetAsLastSibling();
    }
}

void PatchWindow::MessageBox::Hide() {
    _content.SetText("");
    _clickOK = nullptr;
    if (GameObject* clone = _cloneObject.Get()) clone->SetActive(false);
}

void PatchWindow::MessageBox::OnClickYes() {
    // The action runs first: its message may open the next prompt at once,
    // which then finds this box still shown and takes another one.
    if (_clickOK) {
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
    _messageBoxObj->SetActive(false);

    auto handler = [this](const IEventMessage& message) { OnHandleEventMessage(message); };
    _eventGroup.AddListener<PatchEventDefine::InitializeFailed>(handler);
    _eventGroup.AddListener<PatchEventDefine::PatchStepsChange>(handler);
    _eventGroup.AddListener<PatchEventDefine::FoundUpdateFiles>(handler);
    _eventGroup.AddListener<PatchEventDefine::DownloadUpdate>(handler);
    _eventGroup.AddListener<PatchEventDefine::LocalPackageVersionRequestFailed>(handler);
    _eventGroup.AddListener<PatchEventDefine::LoadLocalPackageManifestFailed>(handler);
    _eventGroup.AddListener<PatchEventDefine::RemotePackageVersionRequestFailed>(handler);
    _eventGroup.AddListener<PatchEventDefine::PackageManifestUpdateFailed>(handler);
    _eventGroup.AddListener<PatchEventDefine::WebFileDownloadFailed>(handler);
}

void PatchWindow::OnDestroy() {
    _eventGroup.RemoveAllListener();
}

void PatchWindow::OnHandleEventMessage(const IEventMessage& message) {
    const std::type_info& type = typeid(message);
    if (type == typeid(PatchEventDefine::PatchStepsChange)) {
        const auto& msg = static_cast<const PatchEventDefine::PatchStepsChange&>(message);
        _tips.SetText(msg.Tips);
        engine::core::Log::Info(msg.Tips);
    } else if (type == typeid(PatchEventDefine::DownloadUpdate)) {
        const auto& msg = static_cast<const PatchEventDefine::DownloadUpdate&>(message);
        _slider.SetValue(static_cast<float>(msg.CurrentDownloadCount) / static_cast<float>(msg.TotalDownloadCount));
        std::string currentSizeMB = FormatF1(Mebibytes(msg.CurrentDownloadSizeBytes));
        std::string totalSizeMB = FormatF1(Mebibytes(msg.TotalDownloadSizeBytes));
        _tips.SetText(std::to_string(msg.CurrentDownloadCount) + "/" + std::to_string(msg.TotalDownloadCount) + " " +
                      currentSizeMB + "MB/" + totalSizeMB + "MB");
    } else if (type == typeid(PatchEventDefine::FoundUpdateFiles)) {
        const auto& msg = static_cast<const PatchEventDefine::FoundUpdateFiles&>(message);
        float sizeMB = std::max(Mebibytes(msg.TotalSizeBytes), 0.1f);
        ShowMessageBox("检测到补丁, 大小 " + FormatF1(sizeMB) + " MB，是否更新？", kUpdateCaption,
                       &UserEventDefine::UserBeginDownloadWebFiles::SendEventMessage);
    } else if (type == typeid(PatchEventDefine::InitializeFailed)) {
        ShowMessageBox("初始化失败，请重试！", kRetryCaption, &UserEventDefine::UserTryInitialize::SendEventMessage);
    } else if (type == typeid(PatchEventDefine::LocalPackageVersionRequestFailed)) {
        ShowMessageBox("获取本地版本号失败, 请检查网络状态.", kRetryCaption,
                       &UserEventDefine::UserTryRequestLocalPackageVersion::SendEventMessage);
    } else if (type == typeid(PatchEventDefine::RemotePackageVersionRequestFailed)) {
        ShowMessageBox("获取远端版本号失败, 请检查网络状态.", kRetryCaption,
                       &UserEventDefine::UserTryRequestRemotePackageVersion::SendEventMessage);
    } else if (type == typeid(PatchEventDefine::LoadLocalPackageManifestFailed)) {
        ShowMessageBox("获取本地资源清单失败, 请检查本地文件.", kRetryCaption,
                       &UserEventDefine::UserTryLoadLocalPackageManifest::SendEventMessage);
    } else if (type == typeid(PatchEventDefine::PackageManifestUpdateFailed)) {
        ShowMessageBox("获取更新清单失败, 请检查网络状态.", kRetryCaption,
                       &UserEventDefine::UserTryUpdatePackageManifest::SendEventMessage);
    } else if (type == typeid(PatchEventDefine::WebFileDownloadFailed)) {
        ShowMessageBox("下载文件失败，是否重试", kRetryCaption, &UserEventDefine::UserTryDownloadWebFiles::SendEventMessage);
    } else {
        throw NotImplementedError(engine::fsm::DemangleTypeName(type));
    }
}

void PatchWindow::ShowMessageBox(std::string content, std::string btnText, std::function<void()> ok) {
    MessageBox* msgBox = nullptr;
    for (auto& item : _msgBoxList)
        if (!item->ActiveSelf()) {
            msgBox = item.get();
            break;
        }
    if (!msgBox) {
        GameObject* templateObj = _messageBoxObj.Get();
        if (!templateObj) throw std::logic_error("PatchWindow: the message box template is gone");
        GameObject* cloneObject = engine::core::Instantiate(*templateObj, templateObj->GetTransform()->Parent());
        auto created = std::make_unique<MessageBox>();
        created->Create(cloneObject);
        msgBox = created.get();
        _msgBoxList.push_back(std::move(created));
    }
    msgBox->Show(std::move(content), std::move(btnText), std::move(ok));
}

PatchWindow::MessageBox* PatchWindow::TopMessageBox() const {
    MessageBox* top = nullptr;
    int top_index = -1;
    for (const auto& box : _msgBoxList) {
        if (!box->ActiveSelf()) continue;
        int index = box->CloneObject()->GetTransform()->GetSiblingIndex();
        if (index > top_index) {
            top_index = index;
            top = box.get();
        }
    }
    return top;
}

VANTREL_REGISTER_COMPONENT(PatchWindow, "PatchWindow") {}
