#include "engine/core/AssetTypes.h"

#include "engine/core/Log.h"

namespace engine::core {

const std::vector<uint8_t>& Texture2D::Pixels() const {
    if (_decode) {
        Decoder decode = std::move(_decode);
        _decode = nullptr;
        Result<std::vector<uint8_t>> pixels = decode();
        const size_t size = static_cast<size_t>(_width) * static_cast<size_t>(_height) * 4;
        if (pixels && pixels->size() == size) {
            _rgba = std::move(*pixels);
        } else {
            Log::Error("texture \"" + Name() + "\": " +
                       (pixels ? std::string("its pixels do not match its size") : pixels.error().message) +
                       "; drawn transparent");
            _rgba.assign(size, 0);
        }
    }
    return _rgba;
}

std::shared_ptr<Sprite> Sprite::FromTexture(std::shared_ptr<Texture2D> texture, std::string name) {
    if (!texture) return nullptr;
    if (name.empty()) name = texture->Name();
    // Read the size before the texture is moved away below.
    Rect rect{0, 0, static_cast<float>(texture->Width()), static_cast<float>(texture->Height())};
    return std::make_shared<Sprite>(std::move(name), std::move(texture), rect);
}

} // namespace engine::core
