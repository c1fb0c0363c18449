#pragma once
// Fonts for labels: SDL2_ttf faces, shared per pixel size. The default face
// is the one VANTREL_FONT names, else the Simplified Chinese sans-serif face
// fontconfig picks (Noto Sans CJK SC where installed), so Chinese user texts
// render.
// Opening a face costs milliseconds (a CJK collection is large), so each file
// is opened once for measuring, at whatever size is asked for; a size gets a
// face of its own only when it is first drawn, and measures with that one from
// then on. The numbers are the same either way.
// FontMetrics is what layout needs; tests give layout fixed metrics instead.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Result.h"

struct _TTF_Font;

namespace engine::text {

class FontMetrics {
public:
    virtual ~FontMetrics() = default;
    // Advance width of `utf8` (no line breaks) at `size` pixels.
    virtual float Width(std::string_view utf8, int size, bool bold) const = 0;
    virtual float LineHeight(int size) const = 0;
    virtual float Ascent(int size) const = 0;
};

class Font {
public:
    // The default face at `size` pixels, or the error naming the font file and
    // the cause. A failure is remembered (and logged once), so a missing font
    // costs one attempt, not one per frame.
    static core::Result<std::shared_ptr<Font>> Get(int size, bool bold = false);
    static core::Result<std::shared_ptr<Font>> Open(const std::string& path, int face_index, int size, bool bold);

    struct FaceFile {
        std::string path;
        int face_index = 0; // the face within a collection (.ttc)
    };
    // The default face's file: VANTREL_FONT when set (face 2 of a collection,
    // else its only face), else fontconfig's match for a Chinese sans-serif
    // face. Fontconfig is asked once (until ClearCache); no match covering
    // Chinese is an error saying what to install or set.
    static core::Result<FaceFile> DefaultFace();
    // DefaultFace()'s path, or empty when there is none.
    static std::string DefaultPath();
    // Drops the shared faces and the remembered fontconfig answer (tests, shutdown).
    static void ClearCache();

    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    int Size() const { return _size; }
    int Width(std::string_view utf8) const;
    int LineHeight() const;
    int Ascent() const;
    // Blends `utf8` in the given colour into an RGBA buffer (rows top down) at
    // (x, y) = top-left of the line box; pixels outside the buffer are skipped.
    void Draw(std::string_view utf8, uint8_t r, uint8_t g, uint8_t b, uint8_t a, std::vector<uint8_t>& rgba,
              int buffer_width, int buffer_height, int x, int y) const;

    struct Measurer; // the face of a file measuring at any size (Font.cpp)

private:
    Font(std::shared_ptr<Measurer> measurer, int size);
    // The face that measures this size: its own once drawn, else the shared one set to this size.
    _TTF_Font* Measuring() const;

    std::shared_ptr<Measurer> _measurer;
    mutable _TTF_Font* _font = nullptr; // opened by the first Draw
    mutable bool _drawFailed = false;
    int _size;
    int _lineHeight = 0, _ascent = 0;
    // Widths measured through the shared face: sizes that take turns on it
    // would otherwise load their glyphs again at each turn.
    mutable std::unordered_map<std::string, int> _widths;
};

// Metrics of the default face. Without it, every code point measures half the
// size (ideographs the full size) so layout still places the text.
class TtfFontMetrics final : public FontMetrics {
public:
    float Width(std::string_view utf8, int size, bool bold) const override;
    float LineHeight(int size) const override;
    float Ascent(int size) const override;
    static const TtfFontMetrics& Instance();
};

} // namespace engine::text
