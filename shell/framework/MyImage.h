#pragma once
// The system's image: the toolkit's image, showing a sprite by asset address.
// It owns the load handle of the sprite it shows and releases it when it
// loads another address or is destroyed, so sprites shown in interfaces do
// not stay loaded after their images are gone.

#include <string>

#include "engine/assets/AssetHandle.h"
#include "engine/ui/Image.h"

namespace Vantrel {

class MyImage : public engine::ui::Image {
public:
    // Shows the sprite at `path` once loaded: inside the call when it is
    // loaded already, else on a later frame. The same address while its
    // handle is valid does nothing. The previous sprite stays shown until the
    // new load completes; its handle is released at once, and a late
    // completion of it no longer reaches this image. A load that yields no
    // sprite clears the image.
    void LoadSprite(const std::string& path);

    // The handle of the last load started (invalid once released).
    const engine::assets::AssetHandle& Handle() const { return handle; }

protected:
    void OnDestroy() override;

private:
    void ReleaseHandle();
    void OnSpriteLoaded(const engine::assets::AssetHandle& h);

    engine::assets::AssetHandle handle;
    engine::assets::AssetHandle::CallbackId _callback = 0;
};

} // namespace Vantrel
