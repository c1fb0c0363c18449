#pragma once
// Reference-picture checks for rendered frames: a PNG loaded as RGBA and a
// difference measure that tolerates anti-aliasing but not a changed picture.

#include <SDL.h>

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

} // namespace test_support
