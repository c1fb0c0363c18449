/*
 * Pins the UTF-8 and UTF-16 conversions at their edges. Strict decoding reads at an index, which
 * moves past the character on success and stays put on failure; the whole-string functions refuse
 * the same bad input. The lenient reader instead yields U+FFFD and goes on. Where text is valid,
 * encoding it again must give back the same bytes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "engine/core/Utf8.h"

using namespace engine::core;

TEST(Utf8, DecodesEveryLengthAtItsBounds) {
    // The NUL row passes its length because a std::string built from the bare literal would stop
    // at the zero byte and be empty. 0xD7FF and 0xE000 lie on either side of the surrogate range.
    struct Case {
        std::string bytes;
        char32_t cp;
    } cases[] = {
        {std::string("\0", 1), 0x0},   {"\x7F", 0x7F},
        {"\xC2\x80", 0x80},            {"\xDF\xBF", 0x7FF},
        {"\xE0\xA0\x80", 0x800},       {"\xED\x9F\xBF", 0xD7FF},
        {"\xEE\x80\x80", 0xE000},      {"\xEF\xBF\xBF", 0xFFFF},
        {"\xF0\x90\x80\x80", 0x10000}, {"\xF4\x8F\xBF\xBF", 0x10FFFF},
    };
    for (const auto& c : cases) {
        size_t i = 0;
        auto cp = DecodeUtf8At(c.bytes, i);
        ASSERT_TRUE(cp) << std::hex << static_cast<uint32_t>(c.cp);
        EXPECT_EQ(*cp, c.cp);
        EXPECT_EQ(i, c.bytes.size());
        std::string back;
        AppendUtf8(back, c.cp);
        EXPECT_EQ(back, c.bytes) << "encoding is the inverse";
    }
}

TEST(Utf8, RefusesOverlongsSurrogatesOutOfRangeAndBrokenSequences) {
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"overlong NUL", "\xC0\x80"},
        {"overlong 2-byte", "\xC1\xBF"},
        {"overlong 3-byte", "\xE0\x9F\xBF"},
        {"overlong 4-byte", "\xF0\x8F\xBF\xBF"},
        {"high surrogate", "\xED\xA0\x80"},
        {"low surrogate", "\xED\xBF\xBF"},
        {"past U+10FFFF", "\xF4\x90\x80\x80"},
        {"F5 lead", "\xF5\x80\x80\x80"},
        {"FF byte", "\xFF"},
        {"lone continuation", "\x80"},
        {"truncated 2-byte", "\xC3"},
        {"truncated 4-byte", "\xF0\x9F\x98"},
        {"bad continuation", "\xE4\xB8\x41"},
    };
    for (const auto& c : cases) {
        size_t i = 0;
        EXPECT_FALSE(DecodeUtf8At(c.bytes, i)) << c.what;
        EXPECT_EQ(i, 0u) << c.what;
        // With two good bytes in front, the bad sequence starts at byte 2, so the offset must
        // count from the start of the whole text.
        std::string text = "ok" + c.bytes;
        EXPECT_EQ(FindInvalidUtf8(text), std::optional<size_t>(2)) << c.what;
        auto decoded = DecodeUtf8(text);
        ASSERT_FALSE(decoded) << c.what;
        EXPECT_EQ(decoded.error().message, "invalid UTF-8 at byte 2") << c.what;
        EXPECT_FALSE(CountUtf16Units(text)) << c.what;
        EXPECT_FALSE(Utf8ToUtf16(text)) << c.what;
    }
}

TEST(Utf8, CountsCodePointsAndUtf16Units) {
    // "a", "é" (2 bytes), "中" (3 bytes), "😀" (4 bytes, a surrogate pair in UTF-16).
    const std::string text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";
    EXPECT_EQ(CountCodePoints(text).value(), 4u);
    EXPECT_EQ(CountUtf16Units(text).value(), 5u);
    EXPECT_EQ(DecodeUtf8(text).value(), (std::u32string{U'a', 0xE9, 0x4E2D, 0x1F600}));
    auto utf16 = Utf8ToUtf16(text);
    ASSERT_TRUE(utf16);
    // 0x1F600 - 0x10000 = 0xF600; its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200,
    // give 0xDE00.
    EXPECT_EQ(*utf16, (std::u16string{u'a', 0xE9, 0x4E2D, 0xD83D, 0xDE00}));
    EXPECT_EQ(Utf16ToUtf8(*utf16).value(), text);
    EXPECT_EQ(EncodeUtf8(DecodeUtf8(text).value()), text);
    EXPECT_EQ(CountUtf16Units("").value(), 0u);
}

TEST(Utf8, Utf16SideRefusesUnpairedSurrogates) {
    // In the last row both surrogates are unpaired, since 'a' separates them; the error names the
    // first, at unit 0.
    struct Case {
        std::u16string units;
        const char* error;
    } cases[] = {
        {{u'a', 0xD83D}, "unpaired UTF-16 surrogate at unit 1"},
        {{0xDE00, u'a'}, "unpaired UTF-16 surrogate at unit 0"},
        {{0xD83D, u'a', 0xDE00}, "unpaired UTF-16 surrogate at unit 0"},
    };
    for (const auto& c : cases) {
        auto r = Utf16ToUtf8(c.units);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, c.error);
    }
    // A bad code point throws here, whereas bad text comes back as a failed result.
    std::string out;
    EXPECT_THROW(AppendUtf8(out, 0xD800), std::invalid_argument);
    EXPECT_THROW(AppendUtf8(out, 0x110000), std::invalid_argument);
}

TEST(Utf8, LenientReadingReplacesEachBadByteAndResynchronises) {
    // A truncated 3-byte sequence, then a valid character: one U+FFFD per bad byte.
    const std::string text = "\xE4\xB8" "A\xED\xA0\x80\xE4\xB8\xAD";
    std::u32string got;
    // The loop has no increment of its own, so the reader must advance i even on a bad byte or
    // this would not end.
    for (size_t i = 0; i < text.size();) got.push_back(NextCodePointOrReplacement(text, i));
    EXPECT_EQ(got, (std::u32string{0xFFFD, 0xFFFD, U'A', 0xFFFD, 0xFFFD, 0xFFFD, 0x4E2D}));
}
