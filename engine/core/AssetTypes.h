#pragma once
// Loaded asset objects. They are engine Objects (so references to them have
// the alive test) and are shared: the asset manager's cache and the sprites
// that use a texture hold std::shared_ptr to them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/core/Result.h"

namespace engine::core {

struct SceneDocument;

// Raw bytes ("text asset"): scripts, configuration, hot-update modules.
class TextAsset final : public Object {
public:
    TextAsset(std::string name, std::vector<uint8_t> bytes) : Object(std::move(name)), _bytes(std::move(bytes)) {}
    const std::vector<uint8_t>& Bytes() const { return _bytes; }
    std::string_view Text() const { return {reinterpret_cast<const char*>(_bytes.data()), _bytes.size()}; }

private:
    std::vector<uint8_t> _bytes;
};

// 8-bit RGBA pixels, rows top to bottom.
class Texture2D final : public Object {
public:
    // Decodes the pixels; the error text says why they are not there.
    using Decoder = std::function<Result<std::vector<uint8_t>>()>;

    Texture2D(std::string name, int width, int height, std::vector<uint8_t> rgba)
        : Object(std::move(name)), _width(width), _height(height), _rgba(std::move(rgba)) {}
    // A texture whose size is known and whose pixels are decoded (or drawn)
    // by the first Pixels() call: nothing is decoded for a texture that is
    // never drawn (a headless run). Should the decoder fail then, the pixels are transparent
    // and the error is logged, naming the texture.
    Texture2D(std::string name, int width, int height, Decoder decode)
        : Object(std::move(name)), _width(width), _height(height), _decode(std::move(decode)) {}
    int Width() const { return _width; }
    int Height() const { return _height; }
    const std::vector<uint8_t>& Pixels() const;
    // False while the pixels of a texture made with a decoder wait for their first use.
    bool PixelsDecoded() const { return !_decode; }
    // Bumped when pixels change, so renderers can refresh their copies.
    uint64_t Version() const { return _version; }
    void SetPixels(std::vector<uint8_t> rgba) {
        _decode = nullptr;
        _rgba = std::move(rgba);
        ++_version;
    }
    // New pixels, made by `decode` when next wanted.
    void SetPixelsLater(Decoder decode) {
        _decode = std::move(decode);
        ++_version;
    }

private:
    int _width, _height;
    mutable std::vector<uint8_t> _rgba;
    mutable Decoder _decode;
    uint64_t _version = 1;
};

// A region of a texture with a pivot, drawn by images.
class Sprite final : public Object {
public:
    Sprite(std::string name, std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot = {0.5f, 0.5f},
           float pixels_per_unit = 100)
        : Object(std::move(name)), _texture(std::move(texture)), _rect(rect), _pivot(pivot), _ppu(pixels_per_unit) {}
    // A sprite covering a whole texture.
    static std::shared_ptr<Sprite> FromTexture(std::shared_ptr<Texture2D> texture, std::string name = {});
    const std::shared_ptr<Texture2D>& Texture() const { return _texture; }
    Rect TextureRect() const { return _rect; }
    Vector2 Pivot() const { return _pivot; }
    float PixelsPerUnit() const { return _ppu; }
    // Nine-slice insets in pixels: x left, y bottom, z right, w top.
    Vector4 Border() const { return _border; }
    void SetBorder(Vector4 border) { _border = border; }

private:
    std::shared_ptr<Texture2D> _texture;
    Rect _rect;
    Vector2 _pivot;
    float _ppu;
    Vector4 _border{};
};

// Decoded audio: interleaved float samples in [-1, 1].
class AudioClip final : public Object {
public:
    AudioClip(std::string name, int channels, int sample_rate, std::vector<float> samples)
        : Object(std::move(name)), _channels(channels), _rate(sample_rate), _samples(std::move(samples)) {}
    int Channels() const { return _channels; }
    int SampleRate() const { return _rate; }
    const std::vector<float>& Samples() const { return _samples; }
    int64_t FrameCount() const { return _channels ? static_cast<int64_t>(_samples.size()) / _channels : 0; }
    float Length() const { return _rate ? static_cast<float>(FrameCount()) / static_cast<float>(_rate) : 0.0f; }

private:
    int _channels, _rate;
    std::vector<float> _samples;
};

// Video is carried as its encoded bytes; nothing here decodes it.
class VideoClip final : public Object {
public:
    VideoClip(std::string name, std::vector<uint8_t> bytes) : Object(std::move(name)), _bytes(std::move(bytes)) {}
    const std::vector<uint8_t>& Bytes() const { return _bytes; }

private:
    std::vector<uint8_t> _bytes;
};

// An object template: a parsed scene-data tree with one root, instantiated
// into copies. The template itself never lives in a scene.
class ObjectTemplate final : public Object {
public:
    ObjectTemplate(std::string name, std::shared_ptr<const SceneDocument> document)
        : Object(std::move(name)), _document(std::move(document)) {}
    const std::shared_ptr<const SceneDocument>& Document() const { return _document; }

private:
    std::shared_ptr<const SceneDocument> _document;
};

} // namespace engine::core
