/*
 * Brings pictures into one fixed byte layout, which lets the comparison walk raw pixel bytes
 * without asking either surface for its format.
 */
#include "tests/support/ImageCompare.h"

#include <SDL_image.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace test_support {

Surface LoadRgba(const std::string& path) {
    Surface raw(IMG_Load(path.c_str()));
    if (!raw) return nullptr;
    return Surface(SDL_ConvertSurfaceFormat(raw.get(), SDL_PIXELFORMAT_RGBA32, 0));
}

Difference Compare(SDL_Surface* a, SDL_Surface* b) {
    Difference d;
    long long far = 0;
    double sum = 0;
    for (int y = 0; y < a->h; ++y) {
        // Each surface's own pitch is used because rows may be padded beyond w * 4 bytes.
        auto* ra = static_cast<const uint8_t*>(a->pixels) + y * a->pitch;
        auto* rb = static_cast<const uint8_t*>(b->pixels) + y * b->pitch;
        for (int x = 0; x < a->w; ++x) {
            int worst = 0;
            for (int c = 0; c < 3; ++c) {
                int diff = std::abs(int(ra[x * 4 + c]) - int(rb[x * 4 + c]));
                sum += diff;
                worst = std::max(worst, diff);
            }
            // A pixel off by 10, 50 and 0 adds 60 to the sum but counts once here. Alpha is not
            // compared.
            if (worst > 48) ++far;
        }
    }
    double pixels = double(a->w) * a->h;
    d.mean = sum / (pixels * 3);
    d.far_fraction = double(far) / pixels;
    return d;
}

} // namespace test_support
