#include "engine/text/Font.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>

#include <SDL.h>
#include <SDL_ttf.h>

#include "engine/core/Log.h"
#include "engine/text/Utf8.h"

namespace engine::text {

namespace {

// Face 2 of the collection is the Simplified Chinese one.
constexpr int kDefaultFace = 2;

using FontKey = std::tuple<std::string, int, int, bool>;

// Opened faces and failed opens alike, so neither is tried twice.
std::map<FontKey, core::Result<std::shared_ptr<Font>>>& Cache() {
    static std::map<FontKey, core::Result<std::shared_ptr<Font>>> cache;
    return cache;
}

core::Result<void> EnsureTtf() {
    if (TTF_WasInit()) return core::Ok();
    if (TTF_Init() != 0) return core::Error(std::string("SDL_ttf: cannot initialise: ") + TTF_GetError());
    return core::Ok();
}

} // namespace

std::string Font::DefaultPath() {
    if (const char* env = SDL_getenv("VANTREL_FONT")) return env;
    return "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
}

core::Result<std::shared_ptr<Font>> Font::Get(int size, bool bold) {
    return Open(DefaultPath(), kDefaultFace, size, bold);
}

core::Result<std::shared_ptr<Font>> Font::Open(const std::string& path, int face_index, int size, bool bold) {
    size = std::max(1, size);
    auto key = std::make_tuple(path, face_index, size, bold);
    auto& cache = Cache();
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    auto opened = [&]() -> core::Result<std::shared_ptr<Font>> {
        if (auto ttf = EnsureTtf(); !ttf) return ttf.error();
        TTF_Font* f = TTF_OpenFontIndex(path.c_str(), size, face_index);
        if (!f && face_index != 0) f = TTF_OpenFontIndex(path.c_str(), size, 0);
        if (!f) return core::Error("cannot open font " + path + ": " + TTF_GetError());
        if (bold) TTF_SetFontStyle(f, TTF_STYLE_BOLD);
        return std::shared_ptr<Font>(new Font(f, size));
    }();
    if (!opened) core::Log::Error("Font: " + opened.error().message);
    cache.emplace(key, opened);
    return opened;
}

void Font::ClearCache() { Cache().clear(); }

Font::~Font() {
    if (_font && TTF_WasInit()) TTF_CloseFont(_font);
}

int Font::Width(std::string_view utf8) const {
    if (utf8.empty()) return 0;
    std::string s(utf8);
    int w = 0, h = 0;
    if (TTF_SizeUTF8(_font, s.c_str(), &w, &h) != 0) return 0;
    return w;
}

int Font::LineHeight() const { return TTF_FontHeight(_font); }
int Font::Ascent() const { return TTF_FontAscent(_font); }

void Font::Draw(std::string_view utf8, uint8_t r, uint8_t g, uint8_t b, uint8_t a, std::vector<uint8_t>& rgba,
                int buffer_width, int buffer_height, int x, int y) const {
    if (utf8.empty() || a == 0) return;
    std::string s(utf8);
    SDL_Surface* glyphs = TTF_RenderUTF8_Blended(_font, s.c_str(), SDL_Color{255, 255, 255, 255});
    if (!glyphs) return;
    SDL_Surface* conv = SDL_ConvertSurfaceFormat(glyphs, SDL_PIXELFORMAT_ABGR8888, 0); // bytes R, G, B, A
    SDL_FreeSurface(glyphs);
    if (!conv) return;
    SDL_LockSurface(conv);
    const auto* src = static_cast<const uint8_t*>(conv->pixels);
    for (int row = 0; row < conv->h; ++row) {
        int ty = y + row;
        if (ty < 0 || ty >= buffer_height) continue;
        for (int col = 0; col < conv->w; ++col) {
            int tx = x + col;
            if (tx < 0 || tx >= buffer_width) continue;
            float cov = src[row * conv->pitch + col * 4 + 3] / 255.0f * (a / 255.0f);
            if (cov <= 0) continue;
            uint8_t* d = &rgba[(static_cast<size_t>(ty) * static_cast<size_t>(buffer_width) + static_cast<size_t>(tx)) * 4];
            // "over" onto straight alpha
            float da = d[3] / 255.0f;
            float oa = cov + da * (1 - cov);
            auto mix = [&](uint8_t dst, uint8_t srcc) {
                float v = (srcc * cov + dst * da * (1 - cov)) / (oa > 0 ? oa : 1);
                return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f);
            };
            d[0] = mix(d[0], r);
            d[1] = mix(d[1], g);
            d[2] = mix(d[2], b);
            d[3] = static_cast<uint8_t>(std::clamp(oa * 255.0f, 0.0f, 255.0f) + 0.5f);
        }
    }
    SDL_UnlockSurface(conv);
    SDL_FreeSurface(conv);
}

float TtfFontMetrics::Width(std::string_view utf8, int size, bool bold) const {
    if (auto font = Font::Get(size, bold)) return static_cast<float>((*font)->Width(utf8));
    float w = 0;
    for (size_t i = 0; i < utf8.size();)
        w += static_cast<float>(size) * (IsBreakableWide(NextCodePoint(utf8, i)) ? 1.0f : 0.5f);
    return w;
}
float TtfFontMetrics::LineHeight(int size) const {
    if (auto font = Font::Get(size)) return static_cast<float>((*font)->LineHeight());
    return static_cast<float>(size);
}
float TtfFontMetrics::Ascent(int size) const {
    if (auto font = Font::Get(size)) return static_cast<float>((*font)->Ascent());
    return static_cast<float>(size) * 0.8f;
}

const TtfFontMetrics& TtfFontMetrics::Instance() {
    static TtfFontMetrics metrics;
    return metrics;
}

} // namespace engine::text
