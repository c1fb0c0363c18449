/*
 * Builds a sprite that covers a whole texture, or returns null without one.
 */
#include "engine/core/AssetTypes.h"

namespace engine::core {

std::shared_ptr<Sprite> Sprite::FromTexture(std::shared_ptr<Texture2D> texture, std::string name) {
    if (!texture) return nullptr;
    if (name.empty()) name = texture->Name();
    // Read the size before the texture is moved away below.
    Rect rect{0, 0, static_cast<float>(texture->Width()), static_cast<float>(texture->Height())};
    return std::make_shared<Sprite>(std::move(name), std::move(texture), rect);
}

} // namespace engine::core
