#pragma once
// Rich-text markup: <color=#RRGGBB[AA]> or <color=name>, <link="id"> (or
// <link=id>), <b>, <i> and <size=N>, each closed by its </tag>. A tag that is
// malformed or closes nothing open stays in the text as written, so stray
// angle brackets in user text survive.

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"

namespace engine::text {

struct TextSpan {
    std::string text;          // UTF-8, may hold '\n'
    core::Color color;         // meaningful when has_color
    bool has_color = false;    // false: the label's own colour applies
    int link = -1;             // index into RichTextDocument::link_ids, or -1
    bool bold = false;
    bool italic = false;
    int size = 0;              // pixel size; 0: the label's own size
};

struct RichTextDocument {
    std::vector<TextSpan> spans;
    std::vector<std::string> link_ids; // in order of appearance
    // The text without markup.
    std::string PlainText() const;
};

class RichText {
public:
    // With `rich` false the whole input is one plain span.
    static RichTextDocument Parse(std::string_view markup, bool rich = true);
    // "#RRGGBB", "#RRGGBBAA" or one of a few names (red, green, blue, white,
    // black, yellow, cyan, magenta, grey/gray, orange); false otherwise.
    static bool ParseColor(std::string_view text, core::Color& out);
};

} // namespace engine::text
