/*
 * Works out the screen area that masks leave visible and tests pointers against it. ClipRectFor
 * walks from the graphic to the top of its hierarchy, intersecting the ScreenRect of each enabled
 * mask, and the raycast test uses that same result, so drawing and hitting can agree.
 */
#include "engine/ui/RectMask2D.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/MaskableGraphic.h"
#include "engine/ui/RectTransformUtility.h"

namespace engine::ui {

core::Rect RectMask2D::ScreenRect(const Camera* cam) const {
    const core::RectTransform* rt = GetRectTransform();
    if (!rt) return {};
    auto corners = rt->GetWorldCorners();
    // Minimum and maximum are taken over the four projected corners, so a rotated mask yields its
    // enclosing box.
    core::Vector2 mn = RectTransformUtility::WorldToScreenPoint(cam, corners[0]), mx = mn;
    for (size_t i = 1; i < 4; ++i) {
        core::Vector2 p = RectTransformUtility::WorldToScreenPoint(cam, corners[i]);
        mn = {std::fmin(mn.x, p.x), std::fmin(mn.y, p.y)};
        mx = {std::fmax(mx.x, p.x), std::fmax(mx.y, p.y)};
    }
    return {mn.x, mn.y, mx.x - mn.x, mx.y - mn.y};
}

bool RectMask2D::ClipRectFor(const Graphic& graphic, const Camera* cam, core::Rect& out) {
    if (auto* mg = dynamic_cast<const MaskableGraphic*>(&graphic); mg && !mg->maskable) return false;
    bool any = false;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The walk starts at the graphic's own object, so a mask there counts as well.
    for (const core::Transform* t = graphic.GetTransform(); t; t = t->Parent()) {
        auto* mask = t->GetGameObject()->GetComponent<RectMask2D>();
        if (!mask || !mask->IsActiveAndEnabled()) continue;
        core::Rect r = mask->ScreenRect(cam);
        if (!any) {
            x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
            any = true;
        } else {
            x0 = std::max(x0, r.x), y0 = std::max(y0, r.y);
            x1 = std::min(x1, r.x + r.width), y1 = std::min(y1, r.y + r.height);
        }
    }
    if (!any) return false;
    // Masks that do not overlap give a negative extent, clamped here to 0: spans 0 to 100 and 150
    // to 200 leave x0 = 150, x1 = 100 and width 0.
    out = {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
    return true;
}

bool RectMask2D::IsRaycastLocationValid(const Graphic& graphic, core::Vector2 screen, const Camera* cam) {
    core::Rect clip;
    if (!ClipRectFor(graphic, cam, clip)) return true;
    return clip.width > 0 && clip.height > 0 && screen.x >= clip.x && screen.x <= clip.x + clip.width &&
           screen.y >= clip.y && screen.y <= clip.y + clip.height;
}

VANTREL_REGISTER_COMPONENT(RectMask2D, "RectMask2D") {}

} // namespace engine::ui
