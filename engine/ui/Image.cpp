/*
 * Builds the mesh that draws a sprite, or plain colour without one, and reports the sprite's pixel
 * size to the layout. OnPopulateMesh works out the rectangle and the sprite's texture coordinates,
 * then hands both to the simple, sliced or filled builder. The filled builder reuses the simple
 * one for straight fills and makes a triangle fan for radial ones. Setters only store a value and
 * mark the graphic dirty, so geometry is produced later from whatever the fields hold then.
 */
#include "engine/ui/Image.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/core/RectTransform.h"
#include "engine/core/TypeRegistry.h"

VANTREL_ENUM_NAMES(engine::ui::Image::Type, {engine::ui::Image::Type::Simple, "Simple"},
                   {engine::ui::Image::Type::Sliced, "Sliced"}, {engine::ui::Image::Type::Filled, "Filled"});
VANTREL_ENUM_NAMES(engine::ui::Image::FillMethod, {engine::ui::Image::FillMethod::Horizontal, "Horizontal"},
                   {engine::ui::Image::FillMethod::Vertical, "Vertical"},
                   {engine::ui::Image::FillMethod::Radial90, "Radial90"},
                   {engine::ui::Image::FillMethod::Radial180, "Radial180"},
                   {engine::ui::Image::FillMethod::Radial360, "Radial360"});

namespace engine::ui {

void Image::SetSprite(std::shared_ptr<core::Sprite> s) {
    sprite = core::AssetRef<core::Sprite>(std::move(s));
    // A new sprite changes the texture and the preferred size as well as the vertices, so marking
    // vertices alone would not be enough.
    SetAllDirty();
}

void Image::SetNativeSize() {
    core::Sprite* s = Sprite();
    auto* rt = GetRectTransform();
    if (!s || !rt) return;
    // Anchors are brought together first, because the size delta equals the real size only when
    // they coincide.
    rt->SetAnchorMax(rt->AnchorMin());
    rt->SetSizeDelta({s->TextureRect().width, s->TextureRect().height});
}

core::Texture2D* Image::MainTexture() const {
    core::Sprite* s = Sprite();
    return s ? s->Texture().get() : nullptr;
}

float Image::PreferredWidth() const { return Sprite() ? Sprite()->TextureRect().width : 0; }
float Image::PreferredHeight() const { return Sprite() ? Sprite()->TextureRect().height : 0; }

void Image::SetType(Type t) {
    if (type == t) return;
    type = t;
    // The preferred size depends on the sprite alone, so a new type needs no layout pass.
    SetVerticesDirty();
}

void Image::SetFillAmount(float amount) {
    // std::clamp passes NaN through, and NaN never equals itself, so the test below would never
    // stop it. Infinity also becomes 0, not 1.
    amount = std::clamp(std::isfinite(amount) ? amount : 0.0f, 0.0f, 1.0f);
    if (fillAmount == amount) return;
    fillAmount = amount;
    SetVerticesDirty();
}

void Image::OnPopulateMesh(VertexHelper& vh) {
    vh.Clear();
    core::Rect r = GetPixelAdjustedRect();
    core::Vector2 uv0{0, 0}, uv1{1, 1};
    core::Sprite* s = Sprite();
    if (s && s->Texture()) {
        auto tw = static_cast<float>(s->Texture()->Width()), th = static_cast<float>(s->Texture()->Height());
        core::Rect tr = s->TextureRect();
        // A sprite at x 64, 32 wide, in a 256-wide texture gets u from 0.25 to 0.375. Without a
        // usable texture the coordinates stay 0 to 1.
        if (tw > 0 && th > 0) {
            // Sprite rectangles count rows from the bottom of the texture.
            uv0 = {tr.x / tw, tr.y / th};
            uv1 = {tr.xMax() / tw, tr.yMax() / th};
        }
    }
    // Slicing needs the sprite's border, so a sliced image without a sprite is drawn as a plain
    // quad. Both returns come before the preserveAspect step, which therefore affects neither
    // sliced nor filled images.
    if (type == Type::Sliced && s) return PopulateSliced(vh, r, uv0, uv1);
    if (type == Type::Filled) return PopulateFilled(vh, r, uv0, uv1);
    if (s && preserveAspect) {
        core::Rect tr = s->TextureRect();
        if (tr.height > 0 && r.height > 0) {
            float sprite_ratio = tr.width / tr.height, rect_ratio = r.width / r.height;
            // A 200x100 sprite in a 100x100 rectangle has ratio 2 against 1, so the height becomes
            // 50 and y moves up by 25.
            if (sprite_ratio > rect_ratio) {
                float h = r.width / sprite_ratio;
                r.y += (r.height - h) * 0.5f;
                r.height = h;
            } else {
                float w = r.height * sprite_ratio;
                r.x += (r.width - w) * 0.5f;
                r.width = w;
            }
        }
    }
    PopulateSimple(vh, r, uv0, uv1);
}

void Image::PopulateSimple(VertexHelper& vh, core::Rect r, core::Vector2 uv0, core::Vector2 uv1) {
    UIVertex quad[4] = {
        {{r.xMin(), r.yMin(), 0}, color, {uv0.x, uv0.y}},
        {{r.xMin(), r.yMax(), 0}, color, {uv0.x, uv1.y}},
        {{r.xMax(), r.yMax(), 0}, color, {uv1.x, uv1.y}},
        {{r.xMax(), r.yMin(), 0}, color, {uv1.x, uv0.y}},
    };
    vh.AddUIVertexQuad(quad);
}

// Four cut positions on each axis, in the rectangle and in the texture, form a 3x3 grid of quads.
// The border is read as x left, y bottom, z right, w top.
void Image::PopulateSliced(VertexHelper& vh, core::Rect r, core::Vector2 uv0, core::Vector2 uv1) {
    core::Sprite* s = Sprite();
    core::Rect tr = s->TextureRect();
    core::Vector4 b = s->Border();
    b = {std::clamp(b.x, 0.0f, tr.width), std::clamp(b.y, 0.0f, tr.height), std::clamp(b.z, 0.0f, tr.width),
         std::clamp(b.w, 0.0f, tr.height)};
    // Borders that do not fit shrink together, keeping their ratio.
    float sx = b.x + b.z > r.width && b.x + b.z > 0 ? r.width / (b.x + b.z) : 1.0f;
    float sy = b.y + b.w > r.height && b.y + b.w > 0 ? r.height / (b.y + b.w) : 1.0f;
    // Texture units per sprite pixel. The texture cuts use the unshrunk border, so a border
    // squeezed on screen still shows all its pixels.
    float du = tr.width > 0 ? (uv1.x - uv0.x) / tr.width : 0, dv = tr.height > 0 ? (uv1.y - uv0.y) / tr.height : 0;
    float xs[4] = {r.xMin(), r.xMin() + b.x * sx, r.xMax() - b.z * sx, r.xMax()};
    float ys[4] = {r.yMin(), r.yMin() + b.y * sy, r.yMax() - b.w * sy, r.yMax()};
    float us[4] = {uv0.x, uv0.x + b.x * du, uv1.x - b.z * du, uv1.x};
    float vs[4] = {uv0.y, uv0.y + b.y * dv, uv1.y - b.w * dv, uv1.y};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            if (i == 1 && j == 1 && !fillCenter) continue;
            // Drops empty cells. Borders of 30 and 30 in a width of 40 shrink to 20 each, which
            // leaves the middle column no width.
            if (xs[i + 1] - xs[i] <= 0 || ys[j + 1] - ys[j] <= 0) continue;
            UIVertex quad[4] = {
                {{xs[i], ys[j], 0}, color, {us[i], vs[j]}},
                {{xs[i], ys[j + 1], 0}, color, {us[i], vs[j + 1]}},
                {{xs[i + 1], ys[j + 1], 0}, color, {us[i + 1], vs[j + 1]}},
                {{xs[i + 1], ys[j], 0}, color, {us[i + 1], vs[j]}},
            };
            vh.AddUIVertexQuad(quad);
        }
}

void Image::PopulateFilled(VertexHelper& vh, core::Rect r, core::Vector2 uv0, core::Vector2 uv1) {
    // `fillAmount` is a public field and can be set without SetFillAmount, so it is checked again
    // here.
    const float amount = std::clamp(std::isfinite(fillAmount) ? fillAmount : 0.0f, 0.0f, 1.0f);
    if (amount <= 0 || r.width <= 0 || r.height <= 0) return;
    // Maps a point by its place in the whole rectangle, so a partial fill crops the sprite instead
    // of squeezing it.
    auto uv_at = [&](float x, float y) {
        return core::Vector2{uv0.x + (x - r.x) / r.width * (uv1.x - uv0.x),
                             uv0.y + (y - r.y) / r.height * (uv1.y - uv0.y)};
    };
    if (fillMethod == FillMethod::Horizontal || fillMethod == FillMethod::Vertical) {
        core::Rect part = r;
        if (fillMethod == FillMethod::Horizontal) {
            part.width = r.width * amount;
            // A width of 200 filled to 0.25 from the right covers x offsets 150 to 200 and the
            // last quarter of the texture.
            if (fillOrigin == 1) part.x = r.xMax() - part.width;
        } else {
            part.height = r.height * amount;
            if (fillOrigin == 1) part.y = r.yMax() - part.height;
        }
        return PopulateSimple(vh, part, uv_at(part.xMin(), part.yMin()), uv_at(part.xMax(), part.yMax()));
    }
    // A pie: a fan of triangles from the centre to the rectangle's edge, split
    // at every corner inside the swept angle so each triangle has one edge on
    // the rectangle.
    const int origin = ((fillOrigin % 4) + 4) % 4;
    const float pi = 3.14159265358979f;
    core::Vector2 c;
    float start, sweep;
    if (fillMethod == FillMethod::Radial90) {
        const core::Vector2 corners[4] = {{r.xMin(), r.yMin()}, {r.xMin(), r.yMax()}, {r.xMax(), r.yMax()},
                                          {r.xMax(), r.yMin()}};
        // Angles are in radians, counter-clockwise from the positive x axis, and `inward` is the
        // middle of the quarter turn inside the rectangle. From the bottom-left corner a clockwise
        // fill starts at pi/2, straight up, and ends at 0; a counter-clockwise one runs the other
        // way.
        const float inward[4] = {pi / 4, -pi / 4, -3 * pi / 4, 3 * pi / 4};
        c = corners[origin];
        start = inward[origin] + (fillClockwise ? pi / 4 : -pi / 4);
        sweep = pi / 2 * amount;
    } else if (fillMethod == FillMethod::Radial180) {
        const core::Vector2 mids[4] = {{r.center().x, r.yMin()}, {r.xMin(), r.center().y}, {r.center().x, r.yMax()},
                                       {r.xMax(), r.center().y}};
        const float inward[4] = {pi / 2, 0, -pi / 2, pi};
        c = mids[origin];
        // The bottom edge's half turn is centred on straight up, so a clockwise fill starts at pi,
        // pointing left.
        start = inward[origin] + (fillClockwise ? pi / 2 : -pi / 2);
        sweep = pi * amount;
    } else {
        const float outward[4] = {-pi / 2, pi, pi / 2, 0};
        c = r.center();
        // A full turn starts towards the origin's edge, so there is no half sweep to add.
        start = outward[origin];
        sweep = 2 * pi * amount;
    }
    const float dir = fillClockwise ? -1.0f : 1.0f;
    auto wrap = [&](float a) {
        a = std::fmod(a, 2 * pi);
        return a < 0 ? a + 2 * pi : a;
    };
    std::vector<float> steps{0, sweep};
    const core::Vector2 all[4] = {{r.xMin(), r.yMin()}, {r.xMin(), r.yMax()}, {r.xMax(), r.yMax()}, {r.xMax(), r.yMin()}};
    for (auto k : all) {
        core::Vector2 d{k.x - c.x, k.y - c.y};
        // In Radial90 the centre is itself a corner and has no direction.
        if (std::abs(d.x) < 1e-4f && std::abs(d.y) < 1e-4f) continue;
        // How far the sweep turns from `start` to reach this corner. In a square, a clockwise
        // Radial360 from the bottom at 0.5 sweeps pi; the left corners lie at pi/4 and 3pi/4, the
        // right ones beyond pi, which gives three triangles.
        float delta = wrap((std::atan2(d.y, d.x) - start) * dir);
        if (delta > 0 && delta < sweep) steps.push_back(delta);
    }
    // Corners were added in array order, and the fan needs them in sweep order.
    std::sort(steps.begin(), steps.end());
    auto edge_point = [&](float delta) {
        float a = start + dir * delta;
        float dx = std::cos(a), dy = std::sin(a);
        float t = std::numeric_limits<float>::max();
        // The nearest side hit by the ray sets the distance. Near-zero components are ignored:
        // when the centre lies on a side, a rounding error towards it would give distance 0 and
        // collapse the point onto the centre.
        if (dx > 1e-6f) t = std::min(t, (r.xMax() - c.x) / dx);
        if (dx < -1e-6f) t = std::min(t, (r.xMin() - c.x) / dx);
        if (dy > 1e-6f) t = std::min(t, (r.yMax() - c.y) / dy);
        if (dy < -1e-6f) t = std::min(t, (r.yMin() - c.y) / dy);
        return core::Vector2{std::clamp(c.x + dx * t, r.xMin(), r.xMax()), std::clamp(c.y + dy * t, r.yMin(), r.yMax())};
    };
    int base = vh.CurrentVertCount();
    vh.AddVert({c.x, c.y, 0}, color, uv_at(c.x, c.y));
    for (float delta : steps) {
        core::Vector2 p = edge_point(delta);
        vh.AddVert({p.x, p.y, 0}, color, uv_at(p.x, p.y));
    }
    // Rim vertices follow the centre at base + 1 onwards, and each neighbouring pair makes one
    // triangle.
    for (int i = 1; i + 1 < static_cast<int>(steps.size()) + 1; ++i) {
        // Counter-clockwise winding either way, for renderers that care.
        if (fillClockwise) vh.AddTriangle(base, base + i + 1, base + i);
        else vh.AddTriangle(base, base + i, base + i + 1);
    }
}

// Fields are registered as plain members, so SetType and SetFillAmount play no part in writes
// through these pointers.
VANTREL_REGISTER_COMPONENT(Image, "Image") {
    type.Field("sprite", &Image::sprite)
        .Field("color", &Image::color)
        .Field("raycastTarget", &Image::raycastTarget)
        .Field("preserveAspect", &Image::preserveAspect)
        .Field("type", &Image::type)
        .Field("fillCenter", &Image::fillCenter)
        .Field("fillMethod", &Image::fillMethod)
        .Field("fillAmount", &Image::fillAmount)
        .Field("fillClockwise", &Image::fillClockwise)
        .Field("fillOrigin", &Image::fillOrigin);
}

} // namespace engine::ui
