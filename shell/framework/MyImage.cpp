/*
 * Ties one sprite load to the image: LoadSprite swaps the handle and subscribes, and
 * OnSpriteLoaded shows the result if that handle is still current.
 */
#include "shell/framework/MyImage.h"

#include "engine/core/TypeRegistry.h"
#include "shell/framework/ResourcesManager.h"

namespace Vantrel {

void MyImage::LoadSprite(const std::string& path) {
    if (handle && handle.IsValid() && handle.Address() == path) return; // shown or on its way
    ReleaseHandle();
    handle = ResourcesManager::LoadSpriteAsync(path);
    _callback = 0;
    engine::core::Ref<MyImage> self(this);
    const auto started = handle;
    // The handle is stored before subscribing because completion may arrive inside this call and
    // is compared with it. The callback holds a Ref, so it does nothing once the image is gone.
    _callback = started.AddCompleted([self](const engine::assets::AssetHandle& h) {
        if (MyImage* image = self.Get()) image->OnSpriteLoaded(h);
    });
}

void MyImage::ReleaseHandle() {
    if (!handle || !handle.IsValid()) return;
    // Unsubscribing comes first, while the handle is still held.
    if (_callback) handle.RemoveCompleted(_callback);
    _callback = 0;
    ResourcesManager::Release(handle);
}

void MyImage::OnSpriteLoaded(const engine::assets::AssetHandle& h) {
    if (IsDestroyed()) return;
    if (!(h == handle)) return; // a load this image has let go of
    SetSprite(h.GetAssetObject<engine::core::Sprite>());
}

void MyImage::OnDestroy() {
    ReleaseHandle();
    Image::OnDestroy();
}

VANTREL_REGISTER_COMPONENT(MyImage, "MyImage") { type.Base<engine::ui::Image>("Image"); }

} // namespace Vantrel
