/*
 * Parses markup into a flat list of styled spans. Parse keeps one current style whose text gathers
 * pending characters; an accepted tag flushes them as a span, and a stack of earlier styles lets
 * the closing tag restore what was in force. A tag that is unknown, malformed or closed out of
 * order is no error and stays in the text as written.
 */
#include "engine/text/RichText.h"

#include <charconv>
#include <string>

namespace engine::text {

std::string RichTextDocument::PlainText() const {
    std::string out;
    for (const auto& s : spans) out += s.text;
    return out;
}

// Names must match exactly, so "Red" is refused, and an unknown name leaves out untouched. The hex
// branch copies the text because FromHex is given a C string.
bool RichText::ParseColor(std::string_view text, core::Color& out) {
    if (!text.empty() && text.front() == '#') {
        std::string copy(text);
        return core::Color::FromHex(copy.c_str(), out);
    }
    struct Named { const char* name; core::Color color; };
    static const Named names[] = {
        {"red", {1, 0, 0, 1}},      {"green", {0, 0.5f, 0, 1}},  {"blue", {0, 0, 1, 1}},
        {"white", {1, 1, 1, 1}},    {"black", {0, 0, 0, 1}},     {"yellow", {1, 0.92f, 0.016f, 1}},
        {"cyan", {0, 1, 1, 1}},     {"magenta", {1, 0, 1, 1}},   {"grey", {0.5f, 0.5f, 0.5f, 1}},
        {"gray", {0.5f, 0.5f, 0.5f, 1}}, {"orange", {1, 0.65f, 0, 1}},
    };
    for (const auto& n : names)
        if (text == n.name) {
            out = n.color;
            return true;
        }
    return false;
}

namespace {

enum class TagKind { Color, Link, Bold, Italic, Size };

struct OpenTag {
    TagKind kind;
    TextSpan saved; // style in force before the tag opened
};

// Strips one pair of matching quotes. Mixed quotes stay, and the size check keeps a lone quote
// from matching itself.
std::string_view Unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

} // namespace

RichTextDocument RichText::Parse(std::string_view markup, bool rich) {
    RichTextDocument doc;
    TextSpan style; // current style; its text collects the pending characters
    std::vector<OpenTag> open;

    // Empties just the text, so the style carries on into the next span. Tags with nothing between
    // them, as in <b></b>, produce no span.
    auto flush = [&] {
        if (style.text.empty()) return;
        doc.spans.push_back(style);
        style.text.clear();
    };

    if (!rich) {
        style.text = std::string(markup);
        flush();
        return doc;
    }

    size_t i = 0;
    while (i < markup.size()) {
        char c = markup[i];
        // A '<' with no '>' after it is plain text, as in "a < b".
        size_t close = c == '<' ? markup.find('>', i + 1) : std::string_view::npos;
        if (close == std::string_view::npos) {
            style.text.push_back(c);
            ++i;
            continue;
        }
        std::string_view body = markup.substr(i + 1, close - i - 1);
        bool handled = false;
        if (!body.empty() && body.front() == '/') {
            std::string_view name = body.substr(1);
            TagKind kind{};
            bool known = true;
            if (name == "color") kind = TagKind::Color;
            else if (name == "link") kind = TagKind::Link;
            else if (name == "b") kind = TagKind::Bold;
            else if (name == "i") kind = TagKind::Italic;
            else if (name == "size") kind = TagKind::Size;
            else known = false;
            // Only the innermost open tag can be closed. In <b><i>x</b></i> the </b> stays as
            // text, </i> then ends the italic, and the bold runs on to the end.
            if (known && !open.empty() && open.back().kind == kind) {
                flush();
                TextSpan saved = open.back().saved;
                open.pop_back();
                saved.text.clear();
                style = saved;
                handled = true;
            }
        } else {
            size_t eq = body.find('=');
            std::string_view name = body.substr(0, eq);
            std::string_view value = eq == std::string_view::npos ? std::string_view{} : Unquote(body.substr(eq + 1));
            TextSpan next = style;
            next.text.clear();
            TagKind kind{};
            bool ok = false;
            if (name == "color" && eq != std::string_view::npos) {
                core::Color col;
                if (ParseColor(value, col)) {
                    next.color = col;
                    next.has_color = true;
                    kind = TagKind::Color;
                    ok = true;
                }
            } else if (name == "link" && eq != std::string_view::npos) {
                // The span stores the position its id will take in link_ids, so the first link
                // gets 0. The id is appended below, before another tag can be read.
                next.link = static_cast<int>(doc.link_ids.size());
                kind = TagKind::Link;
                ok = true;
            } else if (name == "b" && eq == std::string_view::npos) {
                next.bold = true;
                kind = TagKind::Bold;
                ok = true;
            } else if (name == "i" && eq == std::string_view::npos) {
                next.italic = true;
                kind = TagKind::Italic;
                ok = true;
            } else if (name == "size" && eq != std::string_view::npos) {
                int px = 0;
                auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), px);
                // The whole value must be a positive number that fits an int: "20px", "0" and "-5"
                // leave the tag in the text.
                if (ec == std::errc{} && p == value.data() + value.size() && px > 0) {
                    next.size = px;
                    kind = TagKind::Size;
                    ok = true;
                }
            }
            if (ok) {
                if (kind == TagKind::Link) doc.link_ids.emplace_back(value);
                // Must run before the style changes, or the text ahead of the tag would take on
                // the new style.
                flush();
                TextSpan saved = style;
                saved.text.clear();
                open.push_back({kind, saved});
                style = next;
                handled = true;
            }
        }
        if (handled) {
            i = close + 1;
        } else {
            // Emits just the '<' and resumes at the next character, so a tag inside the rejected
            // stretch is still found: "<<b>x" gives a plain "<" and a bold "x".
            style.text.push_back(c);
            ++i;
        }
    }
    // Tags left open need no closing: their style applies up to the end of the markup.
    flush();
    return doc;
}

} // namespace engine::text
