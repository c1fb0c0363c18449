#pragma once
// Reference-picture checks for rendered frames: a PNG loaded as RGBA and a
// difference measure that tolerates anti-aliasing but not a changed picture.

#include <SDL.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

namespace test_support {

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// The image at `path` as 32-bit RGBA, or null when it cannot be read.
Surface LoadRgba(const std::string& path);

struct Difference {
    double mean = 0;         // mean absolute channel difference, 0..255
    double far_fraction = 0; // share of pixels with a channel off by more than 48
};

// Two RGBA surfaces of the same size.
Difference Compare(SDL_Surface* a, SDL_Surface* b);

// Expects the picture at `picture` to match the one at `reference`: the same
// size, a mean difference under 0.02 and fewer than 0.01 % of the pixels far
// off. The software renderer draws the same pixels for the same build; the
// bounds leave room for a few anti-aliased edge pixels of another font build,
// while one changed glyph (about 100 pixels) fails. With
// VANTREL_UPDATE_REFERENCE=1 the picture first becomes the reference and each
// of `also_update`. The picture is removed when the test has not failed.
void ExpectMatchesReference(const std::filesystem::path& picture, const std::string& reference,
                            std::initializer_list<std::string> also_update = {});

} // namespace test_support
