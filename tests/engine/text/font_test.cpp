/*
 * Checks text handling when the configured font file does not exist: the error is remembered and
 * logged once, layout goes on with estimated widths, and the rasterised bitmap stays blank. The
 * fixture redirects VANTREL_FONT for each test and clears the font cache before and after, since
 * results are kept between lookups.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "engine/core/Log.h"
#include "engine/text/Font.h"
#include "engine/text/RichText.h"
#include "engine/text/TextLayout.h"
#include "engine/text/TextRasterizer.h"

using namespace engine::text;
using engine::core::LogCapture;
using engine::core::LogLevel;

namespace {

// Points the default face at another file for one test, and back.
class MissingFontTest : public ::testing::Test {
protected:
    // Clearing the cache comes after the redirect, so the first lookup in the test has to try the
    // missing file.
    void SetUp() override {
        if (const char* v = std::getenv("VANTREL_FONT")) _saved = v;
        ::setenv("VANTREL_FONT", kMissing, 1);
        Font::ClearCache();
    }
    void TearDown() override {
        if (_saved) ::setenv("VANTREL_FONT", _saved->c_str(), 1);
        else ::unsetenv("VANTREL_FONT");
        Font::ClearCache();
    }
    static constexpr const char* kMissing = "/nonexistent/vantrel/font.ttc";

private:
    // No value means that the variable was unset, and the teardown then unsets it again.
    std::optional<std::string> _saved;
};

} // namespace

TEST_F(MissingFontTest, IsAnErrorNamingTheFileLoggedOnceAndRemembered) {
    LogCapture log;
    auto font = Font::Get(12);
    ASSERT_FALSE(font);
    // A position of 0 from this backward search means that the message starts with the expected
    // text.
    EXPECT_EQ(font.error().message.rfind(std::string("cannot open font ") + kMissing + ": ", 0), 0u)
        << font.error().message;
    EXPECT_FALSE(Font::Get(12)) << "the failure is remembered";
    EXPECT_EQ(log.Count(LogLevel::Error, kMissing), 1) << "and logged once, not per use";
}

TEST_F(MissingFontTest, LayoutStillPlacesTextAndRasterisingLeavesItBlank) {
    LogCapture log;
    const auto& metrics = TtfFontMetrics::Instance();
    EXPECT_FLOAT_EQ(metrics.Width("ab", 10, false), 10);
    EXPECT_FLOAT_EQ(metrics.Width("\xE6\xA3\x80", 10, false), 10) << "an ideograph is as wide as the size";
    EXPECT_FLOAT_EQ(metrics.LineHeight(10), 10);

    LayoutSettings settings;
    settings.font_size = 10;
    // Five letters at an estimated 5 each still give one run to rasterise.
    auto layout = LayoutText(RichText::Parse("hello"), settings, metrics);
    ASSERT_EQ(layout.runs.size(), 1u);
    TextBitmap bmp = RasterizeText(layout);
    EXPECT_GT(bmp.width, 0);
    EXPECT_GT(bmp.height, 0);
    EXPECT_TRUE(std::all_of(bmp.rgba.begin(), bmp.rgba.end(), [](uint8_t b) { return b == 0; }))
        << "nothing is drawn without a face";
}
