#include "engine/ui/Text.h"

#include <cmath>

#include "engine/core/RectTransform.h"
#include "engine/core/TypeRegistry.h"
#include "engine/text/TextRasterizer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransformUtility.h"
#include "engine/ui/TextAnchorNames.h"

namespace engine::ui {

Text::Text() { color = core::Color{0.196f, 0.196f, 0.196f, 1}; }
Text::~Text() = default;

void Text::SetText(std::string value) {
    if (value == text) return;
    text = std::move(value);
    SetAllDirty();
}

const text::RichTextDocument& Text::Document() {
    // The prefix keeps the parsed and the plain reading of the same string apart, so toggling
    // supportRichText forces a new parse.
    std::string key = (supportRichText ? "r" : "p") + text;
    if (key != _doc_key) {
        _doc = text::RichText::Parse(text, supportRichText);
        _doc_key = key;
    }
    return _doc;
}

std::string Text::LinkId(int index) {
    const auto& ids = Document().link_ids;
    return index >= 0 && index < static_cast<int>(ids.size()) ? ids[static_cast<size_t>(index)] : std::string{};
}

text::LayoutSettings Text::Settings(float width, float height, bool wrap) const {
    text::LayoutSettings s;
    s.font_size = fontSize;
    s.width = width;
    s.height = height;
    s.wrap = wrap;
    s.alignment = alignment;
    s.line_spacing = lineSpacing;
    s.color = color;
    return s;
}

// Lists what the layout depends on, with the free-form text last so that its characters cannot be
// mistaken for another field. Colour belongs here because it is passed into the layout settings.
// The metrics pointer does not appear, which is why SetMetricsForTesting clears _key itself. A new
// layout input must be added here or the cached result goes stale.
std::string Text::LayoutKey() const {
    core::Rect r = GetPixelAdjustedRect();
    char buf[160];
    std::snprintf(buf, sizeof buf, "%d|%g|%g|%d|%d|%g|%g,%g,%g,%g|%d|", fontSize, r.width, r.height,
                  static_cast<int>(alignment), static_cast<int>(horizontalOverflow), lineSpacing, color.r, color.g,
                  color.b, color.a, supportRichText ? 1 : 0);
    return buf + text;
}

const text::TextLayoutResult& Text::Layout() {
    std::string key = LayoutKey();
    if (key != _key) {
        core::Rect r = GetPixelAdjustedRect();
        const text::FontMetrics& m = _metrics ? *_metrics : text::TtfFontMetrics::Instance();
        _layout = text::LayoutText(Document(), Settings(r.width, r.height, horizontalOverflow == HorizontalWrapMode::Wrap), m);
        _key = key;
    }
    return _layout;
}

float Text::PreferredWidth() const {
    // Only the parsed document cache is touched through the cast. The measuring layout is a
    // temporary, so the cached one for the current rectangle stays intact.
    auto* self = const_cast<Text*>(this);
    const text::FontMetrics& m = _metrics ? *_metrics : text::TtfFontMetrics::Instance();
    return text::LayoutText(self->Document(), Settings(0, 0, false), m).content_width;
}

float Text::PreferredHeight() const {
    auto* self = const_cast<Text*>(this);
    const text::FontMetrics& m = _metrics ? *_metrics : text::TtfFontMetrics::Instance();
    core::Rect r = GetPixelAdjustedRect();
    return text::LayoutText(self->Document(), Settings(r.width, 0, horizontalOverflow == HorizontalWrapMode::Wrap), m)
        .content_height;
}

int Text::FindIntersectingLink(core::Vector2 screen, const Camera* camera) {
    core::Vector2 local;
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(GetRectTransform(), screen, camera, local)) return -1;
    core::Rect r = GetPixelAdjustedRect();
    // Local y grows upwards while layout y grows downwards from the top-left corner. With xMin -50
    // and yMax 20, local (-30, 5) becomes layout (20, 15).
    return Layout().FindLinkAt({local.x - r.xMin(), r.yMax() - local.y});
}

const text::FontMetrics& Text::Metrics() const { return _metrics ? *_metrics : text::TtfFontMetrics::Instance(); }

float Text::PixelScale() const {
    // Screen pixels per layout unit, so glyphs are rasterised at the size they appear.
    auto* rt = GetRectTransform();
    Canvas* canvas = GetCanvas();
    if (!rt || !canvas) return 1;
    Camera* cam = canvas->EventCamera();
    // Projects a vertical segment one local unit long and takes its length on screen, so rotation
    // does not matter and only the vertical scale is measured.
    core::Vector3 a = rt->TransformPoint({0, 0, 0}), b = rt->TransformPoint({0, 1, 0});
    core::Vector2 sa = RectTransformUtility::WorldToScreenPoint(cam, a), sb = RectTransformUtility::WorldToScreenPoint(cam, b);
    float s = (sb - sa).Magnitude();
    // A degenerate projection falls back to 1, since the scale is later used as a divisor.
    if (!std::isfinite(s) || s <= 0) return 1;
    return core::Clamp(s, 0.25f, 4.0f);
}

void Text::OnPopulateMesh(VertexHelper& vh) {
    vh.Clear();
    const text::TextLayoutResult& layout = Layout();
    if (layout.runs.empty()) return;
    float scale = PixelScale();
    char sbuf[32];
    std::snprintf(sbuf, sizeof sbuf, "%g|", scale);
    std::string bkey = sbuf + _key;
    if (bkey != _bitmap_key || !_texture) {
        // The glyphs are drawn into the texture when it is first drawn itself
        // (never in a run that shows nothing); its size is known now.
        text::TextBitmap bmp = text::TextBitmapFrame(layout, scale);
        _bitmap_key = bkey;
        _bitmap_scale = scale;
        if (bmp.width <= 0 || bmp.height <= 0) {
            _texture.reset();
            return;
        }
        _bitmap_rect = {bmp.origin_x, bmp.origin_y, static_cast<float>(bmp.width) / scale,
                        static_cast<float>(bmp.height) / scale};
        core::Texture2D::Decoder draw = [layout, scale]() -> core::Result<std::vector<uint8_t>> {
            return text::RasterizeText(layout, scale).rgba;
        };
        if (_texture && _texture->Width() == bmp.width && _texture->Height() == bmp.height)
            _texture->SetPixelsLater(std::move(draw));
        else
            _texture = std::make_shared<core::Texture2D>("Text:" + GetGameObject()->Name(), bmp.width, bmp.height,
                                                         std::move(draw));
    }
    if (!_texture) return;
    core::Rect r = GetPixelAdjustedRect();
    float x0 = r.xMin() + _bitmap_rect.x, x1 = x0 + _bitmap_rect.width;
    float y1 = r.yMax() - _bitmap_rect.y, y0 = y1 - _bitmap_rect.height;
    // Run colours are in the texture; the vertex colour only carries the tint.
    core::Color c = core::Color::White();
    UIVertex quad[4] = {
        {{x0, y0, 0}, c, {0, 0}},
        {{x0, y1, 0}, c, {0, 1}},
        {{x1, y1, 0}, c, {1, 1}},
        {{x1, y0, 0}, c, {1, 0}},
    };
    vh.AddUIVertexQuad(quad);
}

void Text::Poll() {
    MaskableGraphic::Poll();
    // Content written straight into the fields changes the preferred size too.
    std::string state = std::to_string(fontSize) + "|" + std::to_string(lineSpacing) + "|" + text;
    if (state != _layout_state) {
        // The state string is never empty once built, so an empty one means the first poll, which
        // only records a baseline.
        bool first = _layout_state.empty();
        _layout_state = std::move(state);
        if (!first) SetAllDirty();
    }
}

} // namespace engine::ui

VANTREL_ENUM_NAMES(engine::ui::HorizontalWrapMode, {engine::ui::HorizontalWrapMode::Wrap, "Wrap"},
                   {engine::ui::HorizontalWrapMode::Overflow, "Overflow"});

namespace engine::ui {

VANTREL_REGISTER_COMPONENT(Text, "Text") {
    type.Field("text", &Text::text)
        .Field("fontSize", &Text::fontSize)
        .Field("color", &Text::color)
        .Field("alignment", &Text::alignment)
        .Field("supportRichText", &Text::supportRichText)
        .Field("horizontalOverflow", &Text::horizontalOverflow)
        .Field("lineSpacing", &Text::lineSpacing)
        .Field("raycastTarget", &Text::raycastTarget);
}

} // namespace engine::ui
