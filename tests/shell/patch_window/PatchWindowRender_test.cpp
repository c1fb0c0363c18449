// The patch window as a player sees it: drawn offscreen at a fixed size with
// the download-size prompt open, compared with a committed reference picture.
// Set VANTREL_UPDATE_REFERENCE=1 to rewrite the reference after a deliberate
// change of the window's look.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/AssetTypes.h"
#include "engine/core/Engine.h"
#include "engine/core/SceneData.h"
#include "engine/events/EventBus.h"
#include "engine/render/Display.h"
#include "shell/patch/PatchEventDefine.h"
#include "shell/patch_window/PatchWindow.h"

namespace {

namespace fs = std::filesystem;

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

Surface LoadRgba(const std::string& path) {
    Surface raw(IMG_Load(path.c_str()));
    if (!raw) return nullptr;
    return Surface(SDL_ConvertSurfaceFormat(raw.get(), SDL_PIXELFORMAT_RGBA32, 0));
}

struct Difference {
    double mean = 0;         // mean absolute channel difference, 0..255
    double far_fraction = 0; // share of pixels with a channel off by more than 48
};

Difference Compare(SDL_Surface* a, SDL_Surface* b) {
    Difference d;
    long long far = 0;
    double sum = 0;
    for (int y = 0; y < a->h; ++y) {
        auto* ra = static_cast<const uint8_t*>(a->pixels) + y * a->pitch;
        auto* rb = static_cast<const uint8_t*>(b->pixels) + y * b->pitch;
        for (int x = 0; x < a->w; ++x) {
            int worst = 0;
            for (int c = 0; c < 3; ++c) {
                int diff = std::abs(int(ra[x * 4 + c]) - int(rb[x * 4 + c]));
                sum += diff;
                worst = std::max(worst, diff);
            }
            if (worst > 48) ++far;
        }
    }
    double pixels = double(a->w) * a->h;
    d.mean = sum / (pixels * 3);
    d.far_fraction = double(far) / pixels;
    return d;
}

TEST(PatchWindowRenderTest, SizePromptMatchesTheReferencePicture) {
    engine::events::EventBus::ResetForTesting();
    engine::core::Engine engine{engine::core::EngineSettings{.manual_clock = true}};
    engine::render::DisplayOptions options;
    options.width = 960;
    options.height = 540;
    options.headless = true;
    engine::render::Display display(options);

    auto doc = engine::core::SceneData::LoadFile(std::string(VANTREL_SOURCE_DIR) +
                                                 "/samples/demo/resources/UI/PatchWindow.json");
    engine::core::ObjectTemplate tmpl("UI/PatchWindow", doc);
    ASSERT_NE(engine::core::Instantiate(tmpl, nullptr), nullptr);
    PatchEventDefine::PatchStepsChange::SendEventMessage("创建资源下载器！");
    PatchEventDefine::FoundUpdateFiles::SendEventMessage(12, 5 * 1024 * 1024 + 300 * 1024);
    engine.Step(0.016);
    engine.Step(0.016);

    fs::path out = fs::temp_directory_path() / ("vantrel-patch-window-" + std::to_string(::getpid()) + ".png");
    ASSERT_TRUE(display.SaveScreenshot(out.string())) << display.LastError();
    std::string reference = std::string(VANTREL_SOURCE_DIR) + "/tests/shell/patch_window/data/patch_window_size_prompt.png";
    if (const char* update = std::getenv("VANTREL_UPDATE_REFERENCE"); update && std::string(update) == "1") {
        fs::copy_file(out, reference, fs::copy_options::overwrite_existing);
        fs::copy_file(out, std::string(VANTREL_SOURCE_DIR) + "/docs/images/patch_window.png",
                      fs::copy_options::overwrite_existing);
    }

    Surface got = LoadRgba(out.string());
    Surface want = LoadRgba(reference);
    ASSERT_TRUE(got) << IMG_GetError();
    ASSERT_TRUE(want) << "reference picture missing: " << reference;
    ASSERT_EQ(got->w, want->w);
    ASSERT_EQ(got->h, want->h);
    Difference d = Compare(got.get(), want.get());
    // The software renderer is deterministic: the same build draws the same
    // pixels. The bounds leave room for a few anti-aliased edge pixels of
    // another font build, while a single changed glyph (about 100 pixels) fails.
    EXPECT_LT(d.mean, 0.02) << "picture written to " << out;
    EXPECT_LT(d.far_fraction, 0.0001) << "picture written to " << out;
    if (!HasFailure()) fs::remove(out);
    engine::events::EventBus::ResetForTesting();
}

} // namespace
