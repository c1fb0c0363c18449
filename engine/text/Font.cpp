#include "engine/text/Font.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <tuple>

#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include "engine/core/Log.h"
#include "engine/text/Utf8.h"

namespace engine::text {

namespace {

// A font collection named by VANTREL_FONT is taken to be laid out like Noto
// Sans CJK, whose face 2 is the Simplified Chinese one; a single font falls
// back to its only face.
constexpr int kCollectionFace = 2;
// The face fontconfig is asked for: the family we ship with in mind, then any
// sans-serif; either way it must cover Simplified Chinese.
constexpr const char* kFamily = "Noto Sans CJK SC";
constexpr const char* kLang = "zh-cn";

using FontKey = std::tuple<std::string, int, int, bool>;

// Opened faces and failed opens alike, so neither is tried twice.
std::map<FontKey, core::Result<std::shared_ptr<Font>>>& Cache() {
    // The cache holds a shared pointer to each opened face, so a face stays open after its last
    // user lets go of it.
    static std::map<FontKey, core::Result<std::shared_ptr<Font>>> cache;
    return cache;
}

// Initialises SDL_ttf only when it is not running, because TTF_Init counts its calls and would
// need a matching TTF_Quit for each.
core::Result<void> EnsureTtf() {
    if (TTF_WasInit()) return core::Ok();
    if (TTF_Init() != 0) return core::Error(std::string("SDL_ttf: cannot initialise: ") + TTF_GetError());
    return core::Ok();
}

// Fontconfig's answer, kept so the font directories are scanned once.
std::optional<core::Result<Font::FaceFile>>& FontconfigAnswer() {
    static std::optional<core::Result<Font::FaceFile>> answer;
    return answer;
}

core::Result<Font::FaceFile> AskFontconfig() {
    // A configuration of our own, destroyed after the question, so nothing
    // of fontconfig stays loaded in the process.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return core::Error("fontconfig: cannot load its configuration");
    FcPattern* pattern = FcPatternCreate();
    // Families are tried in the order added, so sans-serif is the fallback.
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(kFamily));
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcLangSet* wanted = FcLangSetCreate();
    FcLangSetAdd(wanted, reinterpret_cast<const FcChar8*>(kLang));
    FcPatternAddLangSet(pattern, FC_LANG, wanted);
    FcLangSetDestroy(wanted);
    // FcFontMatch expects a pattern that has been through both substitutions, so these two calls
    // must precede it.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);

    // This error stands when there is no match, or when the match has no file name; the branches
    // below replace it otherwise.
    core::Result<Font::FaceFile> answer =
        core::Error(std::string("no font for Chinese text: fontconfig knows no font at all; install fonts-noto-cjk, or "
                                "set VANTREL_FONT to a font file"));
    if (match) {
        FcChar8* file = nullptr;
        int index = 0;
        FcLangSet* langs = nullptr;
        bool has_file = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file && *file;
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
        // FcFontMatch returns the closest font even if it lacks the language, so coverage is
        // checked here. FcLangEqual demands the same territory: a font listing just zh-tw is
        // refused.
        bool covers = FcPatternGetLangSet(match, FC_LANG, 0, &langs) == FcResultMatch &&
                      FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>(kLang)) == FcLangEqual;
        if (has_file && covers) {
            // The upper 16 bits of the index name a named instance of a
            // variable font; SDL_ttf opens the face itself.
            answer = Font::FaceFile{reinterpret_cast<const char*>(file), index & 0xFFFF};
        } else if (has_file) {
            answer = core::Error(std::string("no font for Chinese text: fontconfig's best match, ") +
                                 reinterpret_cast<const char*>(file) +
                                 ", does not cover it; install fonts-noto-cjk, or set VANTREL_FONT to a font file");
        }
        // The file name and language set belong to the match, so it is destroyed only after the
        // path has been copied into the answer.
        FcPatternDestroy(match);
    }
    FcConfigDestroy(config);
    return answer;
}

} // namespace

// The environment variable is read on each call, wins over fontconfig and is not remembered; an
// empty value counts as unset. Its file is not examined here, so a wrong path shows up as an error
// from Open.
core::Result<Font::FaceFile> Font::DefaultFace() {
    if (const char* env = SDL_getenv("VANTREL_FONT"); env && *env) return FaceFile{env, kCollectionFace};
    auto& answer = FontconfigAnswer();
    if (!answer) {
        answer = AskFontconfig();
        if (!*answer) core::Log::Error("Font: " + answer->error().message);
    }
    return *answer;
}

std::string Font::DefaultPath() {
    auto face = DefaultFace();
    return face ? face->path : std::string();
}

core::Result<std::shared_ptr<Font>> Font::Get(int size, bool bold) {
    auto face = DefaultFace();
    if (!face) return face.error();
    return Open(face->path, face->face_index, size, bold);
}

struct Font::Measurer {
    std::string path;
    int face_index = 0; // the face actually opened
    bool bold = false;
    TTF_Font* font = nullptr;
    int size = 0; // the size `font` is set to now

    ~Measurer() {
        if (font && TTF_WasInit()) TTF_CloseFont(font);
    }
    TTF_Font* At(int wanted) {
        if (wanted != size && TTF_SetFontSize(font, wanted) == 0) size = wanted;
        return font;
    }
};

namespace {

using MeasurerKey = std::tuple<std::string, int, bool>;

// The measuring faces by file, face and style; failed opens too, so neither is tried twice.
std::map<MeasurerKey, core::Result<std::shared_ptr<Font::Measurer>>>& Measurers() {
    static std::map<MeasurerKey, core::Result<std::shared_ptr<Font::Measurer>>> measurers;
    return measurers;
}

TTF_Font* OpenFace(const std::string& path, int& face_index, int size, bool bold) {
    TTF_Font* f = TTF_OpenFontIndex(path.c_str(), size, face_index);
    if (!f && face_index != 0) {
        f = TTF_OpenFontIndex(path.c_str(), size, 0);
        if (f) face_index = 0;
    }
    if (f && bold) TTF_SetFontStyle(f, TTF_STYLE_BOLD);
    return f;
}

core::Result<std::shared_ptr<Font::Measurer>> MeasurerFor(const std::string& path, int face_index, int size,
                                                          bool bold) {
    auto key = std::make_tuple(path, face_index, bold);
    auto& measurers = Measurers();
    if (auto it = measurers.find(key); it != measurers.end()) return it->second;
    auto opened = [&]() -> core::Result<std::shared_ptr<Font::Measurer>> {
        if (auto ttf = EnsureTtf(); !ttf) return ttf.error();
        auto m = std::make_shared<Font::Measurer>();
        m->path = path;
        m->face_index = face_index;
        m->bold = bold;
        m->font = OpenFace(path, m->face_index, size, bold);
        if (!m->font) return core::Error("cannot open font " + path + ": " + TTF_GetError());
        m->size = size;
        return m;
    }();
    measurers.emplace(key, opened);
    return opened;
}

} // namespace

core::Result<std::shared_ptr<Font>> Font::Open(const std::string& path, int face_index, int size, bool bold) {
    size = std::max(1, size);
    auto key = std::make_tuple(path, face_index, size, bold);
    auto& cache = Cache();
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    core::Result<std::shared_ptr<Font>> opened = core::Error("");
    if (auto measurer = MeasurerFor(path, face_index, size, bold)) opened = std::shared_ptr<Font>(new Font(*measurer, size));
    else opened = measurer.error();
    if (!opened) core::Log::Error("Font: " + opened.error().message);
    cache.emplace(key, opened);
    return opened;
}

void Font::ClearCache() {
    Cache().clear();
    Measurers().clear();
    FontconfigAnswer().reset();
}

Font::Font(std::shared_ptr<Measurer> measurer, int size) : _measurer(std::move(measurer)), _size(size) {
    TTF_Font* f = _measurer->At(size);
    if (_measurer->size != size) {
        // The shared face would not take this size: this one gets its own at once.
        int face_index = _measurer->face_index;
        _font = OpenFace(_measurer->path, face_index, size, _measurer->bold);
        if (_font) f = _font;
    }
    _lineHeight = TTF_FontHeight(f);
    _ascent = TTF_FontAscent(f);
}

Font::~Font() {
    // TTF_CloseFont needs the library running, so a Font that outlives TTF_Quit skips the call.
    if (_font && TTF_WasInit()) TTF_CloseFont(_font);
}

TTF_Font* Font::Measuring() const { return _font ? _font : _measurer->At(_size); }

int Font::Width(std::string_view utf8) const {
    if (utf8.empty()) return 0;
    std::string s(utf8);
    if (!_font) {
        if (auto it = _widths.find(s); it != _widths.end()) return it->second;
    }
    int w = 0, h = 0;
    if (TTF_SizeUTF8(Measuring(), s.c_str(), &w, &h) != 0) return 0;
    if (!_font) {
        if (_widths.size() >= 4096) _widths.clear();
        _widths.emplace(std::move(s), w);
    }
    return w;
}

int Font::LineHeight() const { return _font ? TTF_FontHeight(_font) : _lineHeight; }
int Font::Ascent() const { return _font ? TTF_FontAscent(_font) : _ascent; }

void Font::Draw(std::string_view utf8, uint8_t r, uint8_t g, uint8_t b, uint8_t a, std::vector<uint8_t>& rgba,
                int buffer_width, int buffer_height, int x, int y) const {
    if (utf8.empty() || a == 0) return;
    if (!_font && !_drawFailed) {
        int face_index = _measurer->face_index;
        _font = OpenFace(_measurer->path, face_index, _size, _measurer->bold);
        if (!_font) {
            _drawFailed = true;
            core::Log::Error("Font: cannot open font " + _measurer->path + " to draw at " + std::to_string(_size) +
                             " px: " + TTF_GetError());
        }
        _widths.clear();
    }
    if (!_font) return;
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

// NextCodePoint moves i forward, so the loop has no step of its own. At size 20, one Latin letter
// and one ideograph are estimated at 10 + 20 = 30.
float TtfFontMetrics::Width(std::string_view utf8, int size, bool bold) const {
    if (auto font = Font::Get(size, bold)) return static_cast<float>((*font)->Width(utf8));
    float w = 0;
    for (size_t i = 0; i < utf8.size();)
        w += static_cast<float>(size) * (IsBreakableWide(NextCodePoint(utf8, i)) ? 1.0f : 0.5f);
    return w;
}
// Asks for the regular face, as Ascent does, so bold and regular text of one size share the same
// line box.
float TtfFontMetrics::LineHeight(int size) const {
    if (auto font = Font::Get(size)) return static_cast<float>((*font)->LineHeight());
    return static_cast<float>(size);
}
float TtfFontMetrics::Ascent(int size) const {
    if (auto font = Font::Get(size)) return static_cast<float>((*font)->Ascent());
    // Without a font, size 20 gets a line height of 20 with the baseline 16 below its top.
    return static_cast<float>(size) * 0.8f;
}

const TtfFontMetrics& TtfFontMetrics::Instance() {
    static TtfFontMetrics metrics;
    return metrics;
}

} // namespace engine::text
