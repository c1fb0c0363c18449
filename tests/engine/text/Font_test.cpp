#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Log.h"
#include "engine/text/Font.h"
#include "engine/text/RichText.h"
#include "engine/text/TextLayout.h"
#include "engine/text/TextRasterizer.h"
#include "tests/support/TempDir.h"

using namespace engine::text;
using engine::core::LogCapture;
using engine::core::LogLevel;

namespace {

// Points the default face at another file for one test, and back.
class MissingFontTest : public ::testing::Test {
protected:
    // The variable is saved before it is overwritten. The cache is cleared last, so that a face
    // found by an earlier test cannot answer in place of the missing file.
    void SetUp() override {
        if (const char* v = std::getenv("VANTREL_FONT")) _saved = v;
        ::setenv("VANTREL_FONT", kMissing, 1);
        Font::ClearCache();
    }
    // The environment is put back before the cache is cleared, so the next lookup starts from the
    // restored value. A variable that was not set before is unset again and not left empty.
    void TearDown() override {
        if (_saved) ::setenv("VANTREL_FONT", _saved->c_str(), 1);
        else ::unsetenv("VANTREL_FONT");
        Font::ClearCache();
    }
    static constexpr const char* kMissing = "/nonexistent/vantrel/font.ttc";

private:
    // Empty means that the variable was not set at all, which differs from being set to an empty
    // string. The value is copied because the pointer from getenv may become invalid after setenv.
    std::optional<std::string> _saved;
};

} // namespace

TEST_F(MissingFontTest, IsAnErrorNamingTheFileLoggedOnceAndRemembered) {
    LogCapture log;
    auto font = Font::Get(12);
    ASSERT_FALSE(font);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the message begins with this text. What follows the colon is left open.
    EXPECT_EQ(font.error().message.rfind(std::string("cannot open font ") + kMissing + ": ", 0), 0u)
        << font.error().message;
    EXPECT_FALSE(Font::Get(12)) << "the failure is remembered";
    EXPECT_EQ(log.Count(LogLevel::Error, kMissing), 1) << "and logged once, not per use";
}

TEST_F(MissingFontTest, LayoutStillPlacesTextAndRasterisingLeavesItBlank) {
    LogCapture log;
    const auto& metrics = TtfFontMetrics::Instance();
    // Without a face, widths are estimated from the size: two letters at half of 10 each make 10.
    // The three bytes on the next line are one ideograph, counted at the full 10.
    EXPECT_FLOAT_EQ(metrics.Width("ab", 10, false), 10);
    EXPECT_FLOAT_EQ(metrics.Width("\xE6\xA3\x80", 10, false), 10) << "an ideograph is as wide as the size";
    EXPECT_FLOAT_EQ(metrics.LineHeight(10), 10);

    LayoutSettings settings;
    settings.font_size = 10;
    auto layout = LayoutText(RichText::Parse("hello"), settings, metrics);
    ASSERT_EQ(layout.runs.size(), 1u);
    TextBitmap bmp = RasterizeText(layout);
    EXPECT_GT(bmp.width, 0);
    EXPECT_GT(bmp.height, 0);
    // Alpha is among the bytes checked, so the bitmap is fully transparent and not black. It still
    // has a size, because the layout placed the run by estimated widths.
    EXPECT_TRUE(std::all_of(bmp.rgba.begin(), bmp.rgba.end(), [](uint8_t b) { return b == 0; }))
        << "nothing is drawn without a face";
}

namespace {

constexpr const char* kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"; // fonts-noto-cjk
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";        // fonts-dejavu-core

// Gives fontconfig a configuration of its own: one font folder holding links
// to the fonts a case names, and a cache folder inside the test's directory.
class FontLookupTest : public ::testing::Test {
protected:
    // VANTREL_FONT is removed because it takes precedence over fontconfig and would bypass the
    // prepared folder. Both variables are recorded first, and only if they are set.
    void SetUp() override {
        for (const char* name : {"VANTREL_FONT", "FONTCONFIG_FILE"})
            if (const char* v = std::getenv(name)) _saved.emplace_back(name, v);
        ::unsetenv("VANTREL_FONT");
        Font::ClearCache();
    }
    // Both variables are removed first, then those that had a value get it back, so one that was
    // unset at the start ends up unset. This runs before the temporary folder member is destroyed.
    void TearDown() override {
        ::unsetenv("VANTREL_FONT");
        ::unsetenv("FONTCONFIG_FILE");
        for (const auto& [name, value] : _saved) ::setenv(name.c_str(), value.c_str(), 1);
        Font::ClearCache();
    }

    // Points fontconfig at a folder holding links to `fonts`; returns the folder.
    std::filesystem::path UseFonts(const std::string& tag, const std::vector<std::string>& fonts) {
        // Each call needs its own tag within a test: a second call with the same tag and font
        // would throw, as the link would already exist. The cached lookup result is left alone, so
        // a caller that has already looked up a font must clear the cache itself.
        auto dir = _tmp / tag / "fonts";
        std::filesystem::create_directories(dir);
        for (const auto& f : fonts) {
            // EXPECT is used because the ASSERT macros return without a value, which a function
            // with a return type does not allow.
            EXPECT_TRUE(std::filesystem::exists(f)) << f << " is missing (scripts/bootstrap installs it)";
            std::filesystem::create_symlink(f, dir / std::filesystem::path(f).filename());
        }
        auto conf = _tmp / tag / "fonts.conf";
        // The configuration lists just this one folder, so fonts installed on the machine stay out
        // of the result. The cache folder lies under the tag as well and is not shared between
        // calls.
        test_support::WriteFile(conf, "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                      "<fontconfig><dir>" + dir.string() + "</dir><cachedir>" +
                                          (_tmp / tag / "cache").string() + "</cachedir></fontconfig>\n");
        ::setenv("FONTCONFIG_FILE", conf.string().c_str(), 1);
        return dir;
    }

    test_support::TempDir _tmp{"vantrel-fonts"};

private:
    std::vector<std::pair<std::string, std::string>> _saved;
};

} // namespace

TEST_F(FontLookupTest, FontconfigFindsTheChineseFaceOfTheCollectionAndItMeasuresIdeographsFullWidth) {
    // The Latin font is offered as well, so the right answer depends on which face covers Chinese
    // and not on there being only one file.
    auto dir = UseFonts("cjk", {kDejaVu, kNotoCjk});
    auto face = Font::DefaultFace();
    ASSERT_TRUE(face) << face.error().message;
    EXPECT_EQ(face->path, (dir / "NotoSansCJK-Regular.ttc").string()) << "found through fontconfig, not a fixed path";
    EXPECT_EQ(face->face_index, 2) << "the Simplified Chinese face of the collection";
    EXPECT_EQ(Font::DefaultPath(), face->path);

    auto font = Font::Get(20);
    ASSERT_TRUE(font) << font.error().message;
    // The six bytes are two ideographs of three bytes each. At size 20 they measure 2 * 20 = 40.
    EXPECT_EQ((*font)->Width("\xE4\xB8\xAD\xE6\x96\x87"), 40) << "two ideographs of a CJK face, one em each";
}

TEST_F(FontLookupTest, WithoutAFaceForChineseTheErrorSaysWhatToInstallAndIsLoggedOnce) {
    struct Case {
        const char* tag;
        std::vector<std::string> fonts;
        const char* says;
    };
    // With only the Latin font, a match exists but lacks the characters, and the error names that
    // file. With an empty folder there is no match at all. Both must fail with the same advice but
    // a different reason.
    for (const Case& c : {Case{"latin_only", {kDejaVu}, "DejaVuSans.ttf, does not cover it"},
                          Case{"no_fonts", {}, "fontconfig knows no font"}}) {
        SCOPED_TRACE(c.tag);
        // The failure of the first case is remembered, so without this the second case would get
        // the old answer. The log capture is also created anew in each round, which lets the count
        // start from zero.
        Font::ClearCache();
        UseFonts(c.tag, c.fonts);
        LogCapture log;
        auto font = Font::Get(12);
        ASSERT_FALSE(font) << "a Latin face must not pass for the Chinese one";
        EXPECT_NE(font.error().message.find(c.says), std::string::npos) << font.error().message;
        EXPECT_NE(font.error().message.find("fonts-noto-cjk"), std::string::npos) << font.error().message;
        EXPECT_NE(font.error().message.find("VANTREL_FONT"), std::string::npos) << font.error().message;
        EXPECT_EQ(Font::DefaultPath(), "");
        // Another size, yet the same remembered failure: three lookups in this round produce a
        // single log entry.
        EXPECT_FALSE(Font::Get(14));
        EXPECT_EQ(log.Count(LogLevel::Error, "no font for Chinese text"), 1) << "asked and logged once";
        EXPECT_FLOAT_EQ(TtfFontMetrics::Instance().Width("ab", 10, false), 10) << "layout still measures";
    }
}

TEST_F(FontLookupTest, VantrelFontWinsOverFontconfig) {
    auto dir = UseFonts("cjk", {kNotoCjk});
    ::setenv("VANTREL_FONT", kDejaVu, 1);
    // The folder holds only the CJK font, so a path to the Latin one can have come from nowhere
    // but the variable.
    auto face = Font::DefaultFace();
    ASSERT_TRUE(face);
    EXPECT_EQ(face->path, kDejaVu);
    auto font = Font::Get(20);
    ASSERT_TRUE(font) << "a single font opens at its only face: " << font.error().message;
    EXPECT_LT((*font)->Width("\xE4\xB8\xAD"), 20) << "the Latin face drew the ideograph, not the CJK one";

    ::setenv("VANTREL_FONT", "", 1);
    // The cache is not cleared between the two lookups, so a changed VANTREL_FONT has to take
    // effect by itself. A changed fontconfig setup does not, as the next test shows.
    EXPECT_EQ(Font::DefaultPath(), (dir / "NotoSansCJK-Regular.ttc").string()) << "an empty VANTREL_FONT is unset";
}

TEST_F(FontLookupTest, TheAnswerIsKeptUntilTheCacheIsCleared) {
    auto dir = UseFonts("cjk", {kNotoCjk});
    const std::string first = Font::DefaultPath();
    ASSERT_EQ(first, (dir / "NotoSansCJK-Regular.ttc").string());
    // Fontconfig now points at an empty folder, but the earlier answer is expected to stand until
    // the cache is cleared.
    UseFonts("none", {});
    EXPECT_EQ(Font::DefaultPath(), first) << "fontconfig is not asked per lookup";
    Font::ClearCache();
    EXPECT_EQ(Font::DefaultPath(), "") << "asked again after ClearCache";
}

// Sizes measure through one shared face of the file until drawn, then through
// a face of their own: the numbers must not move when that happens, whatever
// order the sizes took turns in.
TEST_F(FontLookupTest, ASizeMeasuresTheSameBeforeAndAfterItIsFirstDrawn) {
    UseFonts("cjk", {kNotoCjk});
    const std::vector<std::string> texts = {"\xE6\xAD\xA3\xE5\x9C\xA8\xE6\xA3\x80\xE6\x9F\xA5", "AVAWAY fi ffi",
                                            "1/3 0.1MB/2.5MB"};
    struct Case {
        int size;
        bool bold;
    };
    const std::vector<Case> cases = {{15, false}, {44, false}, {22, true}, {15, false}, {22, false}, {44, false}};
    struct Seen {
        std::vector<int> widths;
        int line_height, ascent;
    };
    std::vector<Seen> before;
    std::vector<std::shared_ptr<Font>> fonts;
    for (const Case& c : cases) { // the sizes take turns on the shared face
        auto font = Font::Get(c.size, c.bold);
        ASSERT_TRUE(font) << font.error().message;
        Seen seen{{}, (*font)->LineHeight(), (*font)->Ascent()};
        for (const auto& t : texts) seen.widths.push_back((*font)->Width(t));
        before.push_back(seen);
        fonts.push_back(*font);
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::to_string(cases[i].size) + (cases[i].bold ? " bold" : ""));
        EXPECT_GT(before[i].widths[0], 0);
        std::vector<uint8_t> rgba(64 * 64 * 4, 0);
        fonts[i]->Draw(texts[0], 255, 255, 255, 255, rgba, 64, 64, 0, 0);
        EXPECT_TRUE(std::any_of(rgba.begin(), rgba.end(), [](uint8_t b) { return b != 0; })) << "drawn";
        EXPECT_EQ(fonts[i]->LineHeight(), before[i].line_height);
        EXPECT_EQ(fonts[i]->Ascent(), before[i].ascent);
        for (size_t t = 0; t < texts.size(); ++t) EXPECT_EQ(fonts[i]->Width(texts[t]), before[i].widths[t]) << texts[t];
    }
    EXPECT_GT(before[1].widths[0], before[0].widths[0]) << "44 px is wider than 15 px";
    EXPECT_GT(before[2].widths[1], before[4].widths[1]) << "bold is wider than regular";
}
