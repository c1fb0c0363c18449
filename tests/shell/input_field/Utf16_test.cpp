/*
 * Pins down how UTF-8 is cleaned, converted to and from UTF-16, counted and stepped through. Bad
 * input comes out as U+FFFD in both directions instead of raising an error. The shared sample has
 * characters of one, two, three and four bytes, so byte offsets and character counts cannot be
 * mixed up unnoticed.
 */
#include <gtest/gtest.h>

#include "shell/input_field/Utf16.h"

using namespace Vantrel::utf;

namespace {

// The lead byte decides the number of replacements. C0 and F5 can never start a character, so C0
// AF gives two, while E0 80 AF has a possible lead and collapses into one. A run ends before a new
// lead byte, which keeps the C3 A9 intact.
TEST(Utf16Test, StrictDecodingReplacesEveryMalformedRun) {
    struct Case {
        const char* what;
        std::string in, want;
    } cases[] = {
        {"plain", "aé中\xF0\x9F\x98\x80", "aé中\xF0\x9F\x98\x80"},
        {"overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong three-byte", "\xE0\x80\xAF", "\xEF\xBF\xBD"},
        {"encoded surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD"},
        {"cut off at the end", "a\xE4\xB8", "a\xEF\xBF\xBD"},
        {"cut off before ASCII", "\xE4\xB8z", "\xEF\xBF\xBDz"},
        {"stray continuation", "\x80x", "\xEF\xBF\xBDx"},
        {"overlong four-byte", "\xF0\x80\x80\x80", "\xEF\xBF\xBD"},
        {"lead past F4", "\xF5\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"cut off four-byte, then a character", "\xF0\x9F\x98\xC3\xA9", "\xEF\xBF\xBD\xC3\xA9"},
    };
    for (const auto& c : cases) EXPECT_EQ(Sanitize(c.in), c.want) << c.what;
}

TEST(Utf16Test, RoundTripAndLoneHalves) {
    // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give D83D and its lower ten,
    // 0x200, give DE00.
    EXPECT_EQ(ToUtf16("a\xF0\x9F\x98\x80"), (std::u16string{u'a', 0xD83D, 0xDE00}));
    EXPECT_EQ(ToUtf8(std::u16string{u'a', 0xD83D, 0xDE00}), "a\xF0\x9F\x98\x80");
    EXPECT_EQ(ToUtf8(std::u16string{u'a', 0xD83D}), "a\xEF\xBF\xBD");
    // Halves in the wrong order do not pair up; each is replaced by itself.
    EXPECT_EQ(ToUtf8(std::u16string{0xDE00, 0xD83D, u'b'}), "\xEF\xBF\xBD\xEF\xBF\xBD" "b");
    EXPECT_EQ(CodePointCount("aé中\xF0\x9F\x98\x80"), 4u);
}

TEST(Utf16Test, BoundariesStepWholeCodePoints) {
    const std::string s = "aé中\xF0\x9F\x98\x80";
    std::vector<size_t> forward, back;
    for (size_t i = 0; i < s.size(); i = NextBoundary(s, i)) forward.push_back(i);
    for (size_t i = s.size(); i > 0; i = PrevBoundary(s, i)) back.push_back(i);
    // With widths of 1, 2, 3 and 4 bytes the characters start at 0, 1, 3 and 6, and the string
    // ends at 10.
    EXPECT_EQ(forward, (std::vector<size_t>{0, 1, 3, 6}));
    EXPECT_EQ(back, (std::vector<size_t>{10, 6, 3, 1}));
    // At either end a step stays where it is and does not leave the string.
    EXPECT_EQ(NextBoundary(s, s.size()), s.size());
    EXPECT_EQ(PrevBoundary(s, 0), 0u);
}

} // namespace
