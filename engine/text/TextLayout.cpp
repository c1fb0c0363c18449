/*
 * Turns styled spans into positioned runs that a renderer can draw and a pointer can hit.
 * LayoutText cuts the text into words, spaces and breaks, fills lines with them, then places each
 * line's pieces by the alignment. Until that last stage the pieces are byte ranges into the
 * document's spans, so text is copied only when a run is built. The query methods of
 * TextLayoutResult work on the finished runs alone and need neither the document nor the font
 * metrics.
 */
#include "engine/text/TextLayout.h"

#include <algorithm>
#include <string>

#include "engine/text/Utf8.h"

namespace engine::text {

namespace {

// A stretch of one span, so it has a single style. The width is 0 while a word is still being
// collected and is measured when the word closes.
struct Seg {
    int span;
    size_t start, end; // byte range inside the span's text
    float width;
};

enum class TokKind { Word, Space, Newline };

// The unit of wrapping. Each space and each wide character is a token of its own, while a word may
// hold several segs if it crosses spans. A Newline has no segs.
struct Token {
    TokKind kind;
    std::vector<Seg> segs;
    float width = 0;
};

// raw_width decides whether the next word fits, because the spaces before it take up room; width
// is what alignment uses, so trailing spaces do not shift the text.
struct Line {
    std::vector<Seg> segs;
    float width = 0;      // without trailing spaces
    float raw_width = 0;  // with them
    size_t trimmed = 0;   // segs count up to the last non-space
};

int SpanSize(const TextSpan& s, const LayoutSettings& st) { return s.size > 0 ? s.size : st.font_size; }

} // namespace

// Starts from the first run rather than from zero, so text placed away from the origin does not
// stretch the box back to it. Blank lines have no runs and add nothing.
core::Rect TextLayoutResult::Bounds() const {
    if (runs.empty()) return {};
    float x0 = runs[0].x, y0 = runs[0].y, x1 = x0 + runs[0].width, y1 = y0 + runs[0].height;
    for (const auto& r : runs) {
        x0 = std::min(x0, r.x);
        y0 = std::min(y0, r.y);
        x1 = std::max(x1, r.x + r.width);
        y1 = std::max(y1, r.y + r.height);
    }
    return core::Rect::MinMax(x0, y0, x1, y1);
}

// One link can span several runs on a line, for example when part of it is bold. A run at x 10
// with width 20 followed by one at x 30 with width 15 gives a single box of width 35.
std::vector<core::Rect> TextLayoutResult::LinkBoxes(int link) const {
    std::vector<core::Rect> out;
    for (const auto& r : runs) {
        if (r.link != link) continue;
        // Neighbouring runs of one link on one line form one box.
        if (!out.empty() && runs.size() > 0) {
            core::Rect& last = out.back();
            if (std::abs(last.y - r.y) < 0.01f && std::abs(last.xMax() - r.x) < 0.01f) {
                last.width += r.width;
                last.height = std::max(last.height, r.height);
                continue;
            }
        }
        out.push_back({r.x, r.y, r.width, r.height});
    }
    return out;
}

// The right and bottom edges are exclusive, so a point on the border between two touching runs
// belongs to the later one only.
int TextLayoutResult::FindLinkAt(core::Vector2 p) const {
    for (const auto& r : runs)
        if (r.link >= 0 && p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height) return r.link;
    return -1;
}

TextLayoutResult LayoutText(const RichTextDocument& doc, const LayoutSettings& st, const FontMetrics& metrics) {
    auto measure = [&](int span, size_t a, size_t b) {
        const TextSpan& s = doc.spans[static_cast<size_t>(span)];
        return metrics.Width(std::string_view(s.text).substr(a, b - a), SpanSize(s, st), s.bold);
    };

    // 1. Tokens over the whole text; a word may cross span boundaries.
    std::vector<Token> tokens;
    Token word{TokKind::Word, {}, 0};
    // Measures each seg as a whole once its end is known, then resets the token, since moving it
    // away would leave the old width behind.
    auto close_word = [&] {
        if (!word.segs.empty()) {
            for (auto& sg : word.segs) {
                sg.width = measure(sg.span, sg.start, sg.end);
                word.width += sg.width;
            }
            tokens.push_back(std::move(word));
        }
        word = Token{TokKind::Word, {}, 0};
    };
    for (int si = 0; si < static_cast<int>(doc.spans.size()); ++si) {
        std::string_view text = doc.spans[static_cast<size_t>(si)].text;
        size_t i = 0;
        while (i < text.size()) {
            size_t start = i;
            uint32_t cp = NextCodePoint(text, i);
            // A carriage return is skipped without ending the word, but it leaves a gap in the
            // byte range: "a\rb" becomes one word of two segs.
            if (cp == '\r') continue;
            if (cp == '\n' || IsSpace(cp) || IsBreakableWide(cp)) {
                close_word();
                // The space test comes before the wide one because U+3000 satisfies both and must
                // act as a space.
                Token t{cp == '\n' ? TokKind::Newline : IsSpace(cp) ? TokKind::Space : TokKind::Word, {}, 0};
                if (cp != '\n') {
                    Seg sg{si, start, i, measure(si, start, i)};
                    t.width = sg.width;
                    t.segs.push_back(sg);
                }
                tokens.push_back(std::move(t));
                continue;
            }
            if (!word.segs.empty() && word.segs.back().span == si && word.segs.back().end == start)
                word.segs.back().end = i;
            else
                word.segs.push_back({si, start, i, 0});
        }
    }
    close_word();

    // 2. Greedy line filling.
    std::vector<Line> lines(1);
    bool after_wrap = false;
    auto finish_line = [&](bool wrapped) {
        lines.emplace_back();
        after_wrap = wrapped;
    };
    // Spaces raise only raw_width. The next word then takes them into width and trimmed, so inner
    // spaces count and trailing ones can be cut off.
    auto append = [&](const Token& t) {
        Line& ln = lines.back();
        for (const auto& sg : t.segs) ln.segs.push_back(sg);
        ln.raw_width += t.width;
        if (t.kind != TokKind::Space) {
            ln.width = ln.raw_width;
            ln.trimmed = ln.segs.size();
        }
    };
    // The small allowance keeps rounding in the summed widths from wrapping a word that fits
    // exactly.
    const float limit = st.width + 0.01f;
    for (const Token& t : tokens) {
        if (t.kind == TokKind::Newline) {
            finish_line(false);
            continue;
        }
        if (t.kind == TokKind::Space) {
            if (after_wrap && lines.back().segs.empty()) continue; // no leading space after a wrap
            append(t);
            continue;
        }
        Line& ln = lines.back();
        // With a width of 100, a line at 60 including its trailing space and a word of 45 reach
        // 105, so the word wraps. The trimming must come before finish_line, which may move the
        // lines and leave ln dangling.
        if (st.wrap && ln.trimmed > 0 && ln.raw_width + t.width > limit) {
            ln.segs.resize(ln.trimmed);
            finish_line(true);
        }
        if (st.wrap && lines.back().segs.empty() && t.width > limit) {
            // A word longer than the line: break it between characters.
            for (const Seg& sg : t.segs) {
                std::string_view text = doc.spans[static_cast<size_t>(sg.span)].text;
                size_t i = sg.start;
                while (i < sg.end) {
                    size_t a = i;
                    NextCodePoint(text, i);
                    Token ch{TokKind::Word, {{sg.span, a, i, measure(sg.span, a, i)}}, 0};
                    ch.width = ch.segs[0].width;
                    // The trimmed test lets the first character onto an empty line even if it is
                    // too wide, so no blank lines appear. With a limit of 10 and characters 4
                    // wide, "abcdef" becomes "ab", "cd", "ef".
                    if (lines.back().trimmed > 0 && lines.back().raw_width + ch.width > limit) finish_line(true);
                    append(ch);
                }
            }
            continue;
        }
        append(t);
    }
    for (auto& ln : lines) ln.segs.resize(ln.trimmed);

    // 3. Runs, line boxes and alignment.
    TextLayoutResult out;
    // There is at least one line, even for an empty document, and a final '\n' adds an empty one.
    out.line_count = static_cast<int>(lines.size());
    std::vector<float> heights, ascents;
    for (const auto& ln : lines) {
        float h = 0, a = 0;
        for (const auto& sg : ln.segs) {
            int size = SpanSize(doc.spans[static_cast<size_t>(sg.span)], st);
            h = std::max(h, metrics.LineHeight(size));
            a = std::max(a, metrics.Ascent(size));
        }
        // A blank line has no span to take a size from, so the label's own font size gives its
        // height.
        if (ln.segs.empty()) {
            h = metrics.LineHeight(st.font_size);
            a = metrics.Ascent(st.font_size);
        }
        // Only the height is scaled by the spacing, so the extra room falls below the text and the
        // baseline stays at the same distance from the line top.
        heights.push_back(h * st.line_spacing);
        ascents.push_back(a);
        out.content_height += h * st.line_spacing;
        out.content_width = std::max(out.content_width, ln.width);
    }
    // Content taller than the rectangle gives a negative offset: 140 in a height of 100, middle
    // aligned, starts at -20 and overflows equally on both sides.
    float y = (st.height - out.content_height) * AnchorFractionY(st.alignment);
    for (size_t li = 0; li < lines.size(); ++li) {
        const Line& ln = lines[li];
        float x = (st.width - ln.width) * AnchorFractionX(st.alignment);
        for (size_t k = 0; k < ln.segs.size(); ++k) {
            const Seg& sg = ln.segs[k];
            const TextSpan& span = doc.spans[static_cast<size_t>(sg.span)];
            GlyphRun run;
            run.text = span.text.substr(sg.start, sg.end - sg.start);
            run.x = x;
            run.y = y;
            run.width = sg.width;
            run.height = heights[li];
            run.ascent = ascents[li];
            run.color = span.has_color ? span.color : st.color;
            run.link = span.link;
            run.size = SpanSize(span, st);
            run.bold = span.bold;
            run.line = static_cast<int>(li);
            x += sg.width;
            // Rejoins the words and spaces of one span into one run, provided their bytes are
            // adjacent and they share a line.
            if (!out.runs.empty() && out.runs.back().line == run.line && out.runs.back().link == run.link &&
                out.runs.back().color == run.color && out.runs.back().size == run.size &&
                out.runs.back().bold == run.bold && k > 0 && ln.segs[k - 1].span == sg.span &&
                ln.segs[k - 1].end == sg.start) {
                out.runs.back().text += run.text;
                out.runs.back().width += run.width;
            } else {
                out.runs.push_back(std::move(run));
            }
        }
        y += heights[li];
    }
    return out;
}

} // namespace engine::text
