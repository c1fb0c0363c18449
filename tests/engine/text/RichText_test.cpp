/*
 * Checks the path from markup to placed text: parsing into styled spans, then wrapping, aligning
 * and finding links in the laid-out runs. Parsed spans are flattened into short strings so that a
 * whole result fits in one table row. Layout uses fixed metrics in place of a real font, with
 * letters half the font size wide and ideographs the full size, so expected positions can be
 * worked out by hand.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/text/RichText.h"
#include "engine/text/TextLayout.h"
#include "tests/engine/text/FixedMetrics.h"

using namespace engine::text;
using engine::core::Color;

namespace {

// Writes each span as its text in brackets followed by marks in a fixed order: c for a colour, l
// and the index for a link, b for bold. Bold text in a colour becomes [x|c|b]. The colour's value
// is not shown, so it needs a check of its own.
std::string Spans(const RichTextDocument& d) {
    std::string out;
    for (const auto& s : d.spans) {
        out += "[" + s.text;
        if (s.has_color) out += "|c";
        if (s.link >= 0) out += "|l" + std::to_string(s.link);
        if (s.bold) out += "|b";
        out += "]";
    }
    return out;
}

// A tag that cannot be understood stays in the text along with its closing tag, and no markup is
// dropped silently. Link numbers follow the order of appearance, and a link's name may be quoted
// or bare.
TEST(RichTextTest, ParsesTagsAndKeepsMalformedOnesAsText) {
    struct Case {
        const char* markup;
        const char* spans;
    } cases[] = {
        {"plain", "[plain]"},
        {"a<color=#FF0000>red</color>b", "[a][red|c][b]"},
        {"<link=\"item:7\">sword</link> and <link=x>y</link>", "[sword|l0][ and ][y|l1]"},
        {"<b><color=red>x</color></b>", "[x|c|b]"},
        {"1 < 2 > 0", "[1 < 2 > 0]"},
        {"<color=#nothex>x</color>", "[<color=#nothex>x</color>]"},
        {"x</b>", "[x</b>]"},                        // closes nothing
        {"<b>x</i></b>", "[x</i>|b]"},               // mismatched close stays literal
        {"<size=abc>x", "[<size=abc>x]"},
    };
    for (const auto& c : cases) EXPECT_EQ(Spans(RichText::Parse(c.markup)), c.spans) << c.markup;
}

TEST(RichTextTest, LinkIdsAndColoursAreRecorded) {
    auto doc = RichText::Parse("<link=\"a\">1</link><color=#00FF0080><link='b'>2</link></color>");
    ASSERT_EQ(doc.link_ids, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(doc.spans.size(), 2u);
    // The eight-digit form ends in alpha: 80 in hexadecimal is 128, hence 128 / 255. The link
    // inside the colour tag still gets the colour.
    EXPECT_EQ(doc.spans[1].color, (Color{0, 1, 0, 128 / 255.0f}));
    EXPECT_EQ(doc.PlainText(), "12");
    EXPECT_EQ(Spans(RichText::Parse("<b>x</b>", false)), "[<b>x</b>]") << "rich text off keeps the markup";
}

class LayoutTest : public ::testing::Test {
protected:
    testsupport::FixedMetrics metrics;
    // Width and height are those of the rectangle the text is fitted into. Size 10 is shared by
    // all the layout tests, and their expected numbers depend on it.
    LayoutSettings Settings(float w, float h, TextAnchor a = TextAnchor::UpperLeft) {
        LayoutSettings s;
        s.font_size = 10; // letters 5 wide, lines 10 high
        s.width = w;
        s.height = h;
        s.alignment = a;
        return s;
    }
};

TEST_F(LayoutTest, WrapsAtSpacesAndBetweenCjkCharacters) {
    auto r = LayoutText(RichText::Parse("aaaa bbbb cc"), Settings(50, 100), metrics);
    ASSERT_EQ(r.line_count, 2) << "'aaaa bbbb' is 45 wide, adding ' cc' would make 60";
    // Nine characters, the inner space included, at 5 each make 45. The space where the line
    // breaks is not counted.
    EXPECT_FLOAT_EQ(r.content_width, 45);
    EXPECT_FLOAT_EQ(r.content_height, 20);
    EXPECT_EQ(r.runs.back().text, "cc");
    EXPECT_FLOAT_EQ(r.runs.back().x, 0) << "no leading space after a wrap";

    // Seven ideographs of 10 in a width of 35: three fit in 30, and a fourth would need 40.
    auto cjk = LayoutText(RichText::Parse("检测到补丁大小"), Settings(35, 100), metrics);
    EXPECT_EQ(cjk.line_count, 3) << "ideographs (10 wide) break anywhere: 3 + 3 + 1";

    // Ten letters of 5 in a width of 20 go four to a line, giving 4 + 4 + 2.
    auto longword = LayoutText(RichText::Parse("abcdefghij"), Settings(20, 100), metrics);
    EXPECT_EQ(longword.line_count, 3) << "a word longer than the line is cut between letters";

    // The empty line between the two breaks counts as a line of its own.
    auto newline = LayoutText(RichText::Parse("a\n\nb"), Settings(100, 100), metrics);
    EXPECT_EQ(newline.line_count, 3);
}

// Malformed UTF-8 lays out as one U+FFFD per bad byte; an overlong form never
// decodes to the character it imitates (here a line break).
TEST_F(LayoutTest, MalformedUtf8ShowsAsReplacementsAndNeverAsWhatItImitates) {
    // The literals are split before the b because a hexadecimal escape takes in as many hex digits
    // as follow, and b is one of them.
    struct Case {
        const char* what;
        std::string text;
        int lines;
        // For the overlong break, a, two replacements and b make 4 * 5 = 20 on one line; a decoded
        // line break would give two lines. The well-formed ideograph is also 20, but as 5 + 10 +
        // 5.
        float width; // letters and replacements 5 wide each
    } cases[] = {
        {"overlong line break", "a\xC0\x8A" "b", 1, 20},
        {"encoded surrogate", "a\xED\xA0\x80" "b", 1, 25},
        {"cut-short ideograph", "a\xE6\xA3" "b", 1, 20},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 1, 20},
        {"well-formed ideograph", "a\xE6\xA3\x80" "b", 1, 20},
    };
    for (const auto& c : cases) {
        auto r = LayoutText(RichText::Parse(c.text), Settings(100, 100), metrics);
        EXPECT_EQ(r.line_count, c.lines) << c.what;
        EXPECT_FLOAT_EQ(r.content_width, c.width) << c.what;
    }
}

// The text is 10 wide and 10 high in a 100 x 100 rectangle, which leaves 90 on each axis. Centring
// takes half of that, 45, and the right and lower anchors take all of it.
TEST_F(LayoutTest, AlignsLinesInTheRectangle) {
    struct Case {
        TextAnchor anchor;
        float x, y;
    } cases[] = {
        {TextAnchor::UpperLeft, 0, 0},      {TextAnchor::UpperRight, 90, 0}, {TextAnchor::MiddleCenter, 45, 45},
        {TextAnchor::LowerCenter, 45, 90},  {TextAnchor::LowerRight, 90, 90},
    };
    for (const auto& c : cases) {
        auto r = LayoutText(RichText::Parse("ab"), Settings(100, 100, c.anchor), metrics);
        ASSERT_EQ(r.runs.size(), 1u);
        EXPECT_FLOAT_EQ(r.runs[0].x, c.x) << static_cast<int>(c.anchor);
        EXPECT_FLOAT_EQ(r.runs[0].y, c.y) << static_cast<int>(c.anchor);
    }
}

TEST_F(LayoutTest, FindsLinksByPointIncludingWrappedOnes) {
    // "go <link>north gate</link> now" at width 30: "go" / "north" / "gate" / "now"
    auto r = LayoutText(RichText::Parse("go <link=\"n\">north gate</link> now"), Settings(30, 100), metrics);
    // At 5 per character, "go north" would need 40, "north gate" 50 and "gate now" 40, so at width
    // 30 each word gets its own line. Line n then covers y from 10 * (n - 1) to 10 * n, which
    // explains the points used below.
    ASSERT_EQ(r.line_count, 4);
    EXPECT_EQ(r.FindLinkAt({2, 5}), -1) << "'go' is not a link";
    EXPECT_EQ(r.FindLinkAt({2, 15}), 0) << "'north' on line 2";
    EXPECT_EQ(r.FindLinkAt({19, 25}), 0) << "'gate' on line 3 (20 wide)";
    EXPECT_EQ(r.FindLinkAt({21, 25}), -1) << "right of 'gate'";
    EXPECT_EQ(r.FindLinkAt({2, 35}), -1) << "'now'";
    // One link, but two boxes, as each line it touches needs its own rectangle for hit testing.
    EXPECT_EQ(r.LinkBoxes(0).size(), 2u);
}

} // namespace
