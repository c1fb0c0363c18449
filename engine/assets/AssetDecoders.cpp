#include "engine/assets/AssetDecoders.h"

#include <array>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <SDL.h>
#include <SDL_image.h>
#include <vorbis/vorbisfile.h>

#include "engine/core/AssetTypes.h"
#include "engine/core/Resources.h"
#include "engine/core/SceneData.h"

namespace engine::assets {

namespace detail {

using namespace engine::core;

namespace {

// Whatever the source format, the texture gets packed 8-bit RGBA: w * h * 4 bytes with no gap
// between rows.
Result<std::shared_ptr<Texture2D>> DecodeImage(const std::string& name, const std::vector<uint8_t>& bytes) {
    // SDL reads straight from the vector's memory without copying it, so the bytes must stay
    // unchanged until the load returns. The 1 passed to the loader makes it close rw, also when it
    // fails.
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    SDL_Surface* loaded = rw ? IMG_Load_RW(rw, 1) : nullptr;
    if (!loaded)
        return Error(std::string("not a decodable image: ") + IMG_GetError());
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (!rgba)
        return Error(std::string("cannot convert the image: ") + SDL_GetError());
    std::vector<uint8_t> pixels(static_cast<size_t>(rgba->w) * rgba->h * 4);
    SDL_LockSurface(rgba);
    // Copied row by row because a surface's pitch may be larger than its row of pixels. With w = 3
    // and a pitch of 16, row 1 is read at byte 16 but written at byte 12.
    for (int y = 0; y < rgba->h; ++y)
        std::memcpy(pixels.data() + static_cast<size_t>(y) * rgba->w * 4,
                    static_cast<const uint8_t*>(rgba->pixels) + static_cast<size_t>(y) * rgba->pitch,
                    static_cast<size_t>(rgba->w) * 4);
    SDL_UnlockSurface(rgba);
    auto tex = std::make_shared<Texture2D>(name, rgba->w, rgba->h, std::move(pixels));
    // Freed only after the texture is made, since its width and height are read from the surface.
    SDL_FreeSurface(rgba);
    return tex;
}

uint32_t Crc32(const uint8_t* data, size_t size) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// The width and height of a PNG whose chunks are all there, from the header
// to the end, each with a right checksum and image data among them; nothing
// for any other file (which is then decoded at once, and fails as it would).
std::optional<std::pair<int, int>> CheckedPngSize(const std::vector<uint8_t>& b) {
    static constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    if (b.size() < 8 || std::memcmp(b.data(), kSignature, 8) != 0) return std::nullopt;
    auto be32 = [&](size_t at) {
        return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
               static_cast<uint32_t>(b[at + 2]) << 8 | static_cast<uint32_t>(b[at + 3]);
    };
    constexpr uint32_t kMaxSide = 1u << 14;
    uint32_t width = 0, height = 0;
    bool data = false;
    for (size_t at = 8; at + 12 <= b.size();) {
        const uint32_t length = be32(at);
        if (length > b.size() - at - 12) return std::nullopt;
        if (Crc32(&b[at + 4], length + 4) != be32(at + 8 + length)) return std::nullopt;
        const std::string_view type(reinterpret_cast<const char*>(&b[at + 4]), 4);
        if (at == 8) {
            if (type != "IHDR" || length != 13) return std::nullopt;
            width = be32(at + 8);
            height = be32(at + 12);
            if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return std::nullopt;
        }
        if (type == "IDAT") data = true;
        if (type == "IEND") {
            if (!data) return std::nullopt;
            return std::make_pair(static_cast<int>(width), static_cast<int>(height));
        }
        at += 12 + length;
    }
    return std::nullopt;
}

// A built-in PNG read by Resources: checked now, decoded when first drawn.
Result<std::shared_ptr<Texture2D>> ImageDecodedOnUse(const std::string& name, const std::vector<uint8_t>& bytes) {
    auto size = CheckedPngSize(bytes);
    if (!size) return DecodeImage(name, bytes);
    auto encoded = std::make_shared<const std::vector<uint8_t>>(bytes);
    return std::make_shared<Texture2D>(name, size->first, size->second,
                                       [name, encoded]() -> Result<std::vector<uint8_t>> {
                                           auto tex = DecodeImage(name, *encoded);
                                           if (!tex) return tex.error();
                                           return (*tex)->Pixels();
                                       });
}

// Gives interleaved float samples. Only the sample format changes; the channel count and rate stay
// those of the file.
Result<std::shared_ptr<AudioClip>> DecodeWav(const std::string& name, const std::vector<uint8_t>& bytes) {
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    SDL_AudioSpec spec;
    Uint8* buf = nullptr;
    Uint32 len = 0;
    if (!rw || !SDL_LoadWAV_RW(rw, 1, &spec, &buf, &len))
        return Error(std::string("not a decodable WAV file: ") + SDL_GetError());
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_F32SYS, spec.channels, spec.freq) < 0) {
        SDL_FreeWAV(buf);
        return Error(std::string("unsupported WAV sample format: ") + SDL_GetError());
    }
    // SDL converts in place, so the buffer must hold the largest stage, not just the input. For
    // example, 1000 bytes of 16-bit samples end as 2000 bytes, or 500 floats. The fallback to 1
    // keeps room for the copy of the input.
    std::vector<uint8_t> work(static_cast<size_t>(len) * (cvt.len_mult > 0 ? cvt.len_mult : 1));
    std::memcpy(work.data(), buf, len);
    // SDL's buffer is no longer needed after the copy; freeing it here leaves the later error
    // return with nothing to clean up.
    SDL_FreeWAV(buf);
    cvt.buf = work.data();
    cvt.len = static_cast<int>(len);
    if (cvt.needed && SDL_ConvertAudio(&cvt) < 0)
        return Error(std::string("cannot convert the WAV samples: ") + SDL_GetError());
    // len_cvt is filled in by the conversion. A file that already holds floats skips that step, so
    // its size is still len.
    size_t out_bytes = cvt.needed ? static_cast<size_t>(cvt.len_cvt) : len;
    // The division drops a tail shorter than one float: 10 bytes give 2 samples.
    std::vector<float> samples(out_bytes / sizeof(float));
    std::memcpy(samples.data(), work.data(), samples.size() * sizeof(float));
    return std::make_shared<AudioClip>(name, spec.channels, spec.freq, std::move(samples));
}

// Read cursor over bytes owned by the caller. pos stays between 0 and the size, which the
// subtraction in OggRead relies on.
struct MemoryReader {
    const std::vector<uint8_t>* bytes;
    size_t pos = 0;
};

// Follows fread: copies what is left at most and returns whole items, so 0 means the end. Asked
// for 4096 items of size 1 with 100 bytes left, it returns 100.
size_t OggRead(void* ptr, size_t size, size_t n, void* src) {
    auto* r = static_cast<MemoryReader*>(src);
    size_t want = size * n, left = r->bytes->size() - r->pos;
    size_t take = want < left ? want : left;
    std::memcpy(ptr, r->bytes->data() + r->pos, take);
    r->pos += take;
    return size ? take / size : 0;
}
// Follows fseek. A target outside the data returns -1 and leaves pos alone; the end itself is
// allowed. In 100 bytes, an offset of -58 from the end lands at 42.
int OggSeek(void* src, ogg_int64_t offset, int whence) {
    auto* r = static_cast<MemoryReader*>(src);
    ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<ogg_int64_t>(r->pos)
                                                                   : static_cast<ogg_int64_t>(r->bytes->size());
    ogg_int64_t to = base + offset;
    if (to < 0 || to > static_cast<ogg_int64_t>(r->bytes->size())) return -1;
    r->pos = static_cast<size_t>(to);
    return 0;
}
long OggTell(void* src) { return static_cast<long>(static_cast<MemoryReader*>(src)->pos); }

Result<std::shared_ptr<AudioClip>> DecodeOgg(const std::string& name, const std::vector<uint8_t>& bytes) {
    MemoryReader reader{&bytes};
    OggVorbis_File vf;
    // There is no close callback because the reader and its bytes belong to the caller.
    ov_callbacks cb{OggRead, OggSeek, nullptr, OggTell};
    if (ov_open_callbacks(&reader, &vf, nullptr, 0, cb) != 0)
        return Error("not a decodable Ogg Vorbis file");
    vorbis_info* info = ov_info(&vf, -1);
    int channels = info->channels;
    int rate = static_cast<int>(info->rate);
    std::vector<float> samples;
    for (;;) {
        float** pcm = nullptr;
        int section = 0;
        long frames = ov_read_float(&vf, &pcm, 4096, &section);
        if (frames == 0) break;
        // A negative count is a gap or damage in the stream. It fails the whole clip, and the
        // samples gathered so far are dropped.
        if (frames < 0) {
            ov_clear(&vf);
            return Error("corrupt Ogg Vorbis stream");
        }
        // vorbisfile returns one array per channel and reuses them on the next read, so they are
        // copied out now. Stereo is stored as L0 R0 L1 R1.
        for (long i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c) samples.push_back(pcm[c][i]);
    }
    ov_clear(&vf);
    return std::make_shared<AudioClip>(name, channels, rate, std::move(samples));
}

// Either the extension or the "OggS" mark selects Vorbis, so an Ogg stream named .wav still
// decodes. Anything else goes to the WAV loader, whose error is then the one reported.
Result<std::shared_ptr<AudioClip>> DecodeAudio(const std::string& ext, const std::string& name,
                                               const std::vector<uint8_t>& bytes) {
    if (ext == "ogg" || (bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0))
        return DecodeOgg(name, bytes);
    return DecodeWav(name, bytes);
}

} // namespace

// A texture also serves as a sprite, and plain bytes as a video. A scene can be read as text but
// not loaded as an untyped Object.
bool TypeCompatible(std::string_view type, const std::type_info& want) {
    if (want == typeid(TextAsset)) return true; // the raw bytes of anything
    if (want == typeid(Texture2D) || want == typeid(Sprite)) return type == "texture";
    if (want == typeid(AudioClip)) return type == "audio";
    if (want == typeid(VideoClip)) return type == "video" || type == "bytes";
    if (want == typeid(ObjectTemplate)) return type == "template";
    if (want == typeid(Object)) return type != "scene";
    return false;
}

std::string TypeLabel(const std::type_info& want) {
    if (want == typeid(TextAsset)) return "TextAsset";
    if (want == typeid(Texture2D)) return "Texture2D";
    if (want == typeid(Sprite)) return "Sprite";
    if (want == typeid(AudioClip)) return "AudioClip";
    if (want == typeid(VideoClip)) return "VideoClip";
    if (want == typeid(ObjectTemplate)) return "ObjectTemplate";
    if (want == typeid(Object)) return "Object";
    return want.name();
}

// Each branch leaves either an object in out or a reason in why; the test at the end turns a null
// out into the error.
Result<std::shared_ptr<Object>> DecodeAsset(const std::string& type, const std::string& extension,
                                            const std::string& name, const std::vector<uint8_t>& bytes,
                                            const std::type_info& want_in, const std::string& label) {
    const std::type_info* want = &want_in;
    if (*want == typeid(Object)) {
        // An untyped load gets the natural type of the asset.
        if (type == "texture") want = &typeid(Texture2D);
        else if (type == "audio") want = &typeid(AudioClip);
        else if (type == "template") want = &typeid(ObjectTemplate);
        else if (type == "video") want = &typeid(VideoClip);
        else want = &typeid(TextAsset);
    }
    std::string why;
    std::shared_ptr<Object> out;
    if (*want == typeid(TextAsset)) {
        out = std::make_shared<TextAsset>(name, bytes);
    } else if (*want == typeid(VideoClip)) {
        out = std::make_shared<VideoClip>(name, bytes);
    } else if (*want == typeid(Texture2D) || *want == typeid(Sprite)) {
        auto tex = DecodeImage(name, bytes);
        if (!tex) why = tex.error().message;
        else if (*want == typeid(Sprite)) out = Sprite::FromTexture(*tex, name);
        else out = *tex;
    } else if (*want == typeid(AudioClip)) {
        auto clip = DecodeAudio(extension, name, bytes);
        if (clip) out = *clip;
        else why = clip.error().message;
    } else if (*want == typeid(ObjectTemplate)) {
        // The parser reports bad data by throwing; here that becomes an error result like those of
        // the other decoders.
        try {
            auto doc = SceneData::Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                        label);
            if (doc->kind != SceneDocument::Kind::Template) why = "scene data is a scene, not an object template";
            else out = std::make_shared<ObjectTemplate>(doc->name, doc);
        } catch (const std::exception& e) {
            why = e.what();
        }
    } else {
        why = "cannot load as " + TypeLabel(*want);
    }
    if (!out) return Error(label + ": " + why);
    return out;
}

} // namespace detail

void RegisterAssetDecoders() {
    using engine::core::Resources;
    auto make = [](std::string type, std::string ext) {
        return [type, ext](std::string_view name, const std::vector<uint8_t>& bytes,
                           const std::type_info& want) -> std::shared_ptr<engine::core::Object> {
            if (!detail::TypeCompatible(type, want)) return nullptr;
            if (ext == "png" && (want == typeid(engine::core::Texture2D) || want == typeid(engine::core::Sprite) ||
                                 want == typeid(engine::core::Object))) {
                // Built-in images are read on the main thread as the UI is made;
                // their pixels wait for the first draw.
                auto tex = detail::ImageDecodedOnUse(std::string(name), bytes);
                if (!tex) return nullptr;
                if (want == typeid(engine::core::Sprite))
                    return engine::core::Sprite::FromTexture(*tex, std::string(name));
                return *tex;
            }
            // The resource loader's own contract: null for what does not decode.
            auto decoded = detail::DecodeAsset(type, ext, std::string(name), bytes, want, std::string(name));
            return decoded ? *decoded : nullptr;
        };
    };
    Resources::RegisterLoader(".png", make("texture", "png"));
    Resources::RegisterLoader(".jpg", make("texture", "jpg"));
    Resources::RegisterLoader(".wav", make("audio", "wav"));
    Resources::RegisterLoader(".ogg", make("audio", "ogg"));
}

} // namespace engine::assets
