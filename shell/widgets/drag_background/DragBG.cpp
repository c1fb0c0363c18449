/*
 * Moves a picture inside its parent, the viewport, by dragging, gliding or zooming, and keeps its
 * local position within limits. OnCreate records the unscaled size and the scale, UpdateRange
 * turns them into those limits, and DragRangeLimit applies them after each drag, glide or zoom
 * step. The limits are stored, not computed on demand, so a change of scale or of a drag flag
 * needs UpdateRange before the next clamp.
 */
#include "shell/widgets/drag_background/DragBG.h"

#include <cmath>
#include <memory>
#include <string>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/core/TypeRegistry.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/RectTransformUtility.h"

using engine::core::RectTransform;
using engine::core::Vector3;

void DragBG::OnCreate() {
    engine::ui::Graphic* g = GetComponent<engine::ui::Image>();
    if (!g) g = GetComponent<engine::ui::RawImage>();
    graphic = g;
    // With neither kind of image, the object's own rectangle is what moves.
    rt = g ? g->GetRectTransform() : GetRectTransform();
    if (RectTransform* r = rt.Get()) {
        rtParent = dynamic_cast<RectTransform*>(r->Parent());
        engine::core::Rect rect = r->GetRect();
        // The size is kept without the scale, because UpdateRange multiplies the two; a zoom then
        // only has to replace scaleX and scaleY.
        originWidth = rect.width;
        originHeight = rect.height;
        scaleX = r->LocalScale().x;
        scaleY = r->LocalScale().y;
    }
    if (!Usable()) {
        engine::core::Log::Error("DragBG on '" + GetGameObject()->HierarchyPath() +
                                 "' needs a rectangle-transform parent as its viewport; drags and glides are ignored");
        return;
    }
    UpdateRange();
}

void DragBG::SetAllowDrag(bool value) {
    _allowDrag = value;
    horizontalDragable = value;
    verticalDragable = value;
    UpdateRange();
}

void DragBG::UpdateRange() {
    if (!Usable()) return;
    engine::core::Rect view = rtParent->GetRect();
    // Half the overhang, less 2 units and rounded down: a width of 2000 at scale 1 in a view of
    // 1000 gives 498, so x runs from -498 to 498. At a width of 1000 it gives -2, and the minimum,
    // 2, exceeds the maximum, -2.
    float hx = std::floor((originWidth * scaleX - view.width) * 0.5f - 2);
    float hy = std::floor((originHeight * scaleY - view.height) * 0.5f - 2);
    minX = -hx;
    maxX = hx;
    minY = -hy;
    maxY = hy;
    // A locked axis gets an empty range, so the next clamp puts it at 0 instead of leaving it
    // where it was.
    if (!horizontalDragable) minX = maxX = 0;
    if (!verticalDragable) minY = maxY = 0;
}

void DragBG::DragRangeLimit() {
    RectTransform* r = rt.Get();
    if (!r) return;
    Vector3 p = r->LocalPosition();
    // The minimum is tested first: when it exceeds the maximum (a picture
    // smaller than its viewport) values below it get it, all others the maximum.
    float x = p.x < minX ? minX : (p.x > maxX ? maxX : p.x);
    float y = p.y < minY ? minY : (p.y > maxY ? maxY : p.y);
    if (reverse) {
        x = -x;
        y = -y;
    }
    // Each clamp also sets z to 1, whatever depth the caller passed.
    r->SetLocalPosition({x, y, 1});
}

void DragBG::SetPosition(Vector3 pos) {
    RectTransform* r = rt.Get();
    if (!r) return;
    r->SetLocalPosition(pos);
    DragRangeLimit();
}

bool DragBG::MapPointer(engine::core::Vector2 screen, Vector3& world) const {
    const engine::ui::Camera* cam = nullptr;
    if (auto* canvas = GetComponentInParent<engine::ui::Canvas>()) cam = canvas->RootCanvas()->EventCamera();
    return engine::ui::RectTransformUtility::ScreenPointToWorldPointInRectangle(rt.Get(), screen, cam, world);
}

void DragBG::OnBeginDrag(engine::ui::PointerEventData& eventData) {
    if (!Usable()) return;
    Vector3 world;
    // Remembers the gap between picture and pointer so the picture does not jump to the pointer:
    // picture at 100 and pointer at 30 store 70, and a pointer at 50 then asks for 120.
    if (MapPointer(eventData.position, world)) offset = rt->Position() - world;
}

void DragBG::SetDraggedPosition(engine::ui::PointerEventData& eventData) {
    if (!Usable()) return;
    Vector3 world;
    // If the pointer cannot be mapped, the picture is not moved, but the clamp below still runs.
    if (MapPointer(eventData.position, world)) rt->SetPosition(world + offset);
    DragRangeLimit();
}

void DragBG::OnDrag(engine::ui::PointerEventData& eventData) { SetDraggedPosition(eventData); }

void DragBG::OnEndDrag(engine::ui::PointerEventData&) { engine::core::InvokeIfSet(onDragEnd); }

void DragBG::MoveToPosition(Vector3 pos, float duration) {
    if (!Usable()) return;
    if (std::isnan(duration)) {
        engine::core::Log::Error("DragBG.MoveToPosition on '" + GetGameObject()->HierarchyPath() +
                                 "': the duration is not a number");
        return;
    }
    // The clamp runs on each tween update, so a target outside the range does not carry the
    // picture past its limit.
    engine::tween::MoveLocal(rt.Get(), pos, duration).LinkTo(this).OnUpdate([this] { DragRangeLimit(); });
}

// Zooms to a uniform scale while gliding to pos, which is given in the parent's space as if the
// picture were at scale 1; at the end the unclamped position is pos times scale.
void DragBG::MoveToPositionAndScale(Vector3 pos, float duration, float scale) {
    if (!Usable()) return;
    const std::string where = "DragBG.MoveToPositionAndScale on '" + GetGameObject()->HierarchyPath() + "': ";
    const float originScale = rt->LocalScale().x;
    if (originScale == 0) {
        // The start point is recovered at scale 1 by dividing by the start scale.
        engine::core::Log::Error(where + "the picture's scale is 0, so there is nothing to zoom from");
        return;
    }
    if (!std::isfinite(scale) || std::isnan(duration)) {
        engine::core::Log::Error(where + "the scale and the duration must be numbers");
        return;
    }
    struct Zoom {
        float curScale;
        engine::tween::TweenHandle handle;
    };
    // Shared, because the tween's callbacks go on using the scale and the handle after this method
    // has returned.
    auto zoom = std::make_shared<Zoom>(Zoom{originScale, {}});
    const Vector3 start = rtParent->InverseTransformPoint(rt->Position());
    zoom->handle = engine::tween::Float([zoom] { return zoom->curScale; }, [zoom](float v) { zoom->curScale = v; },
                                        scale, duration)
                       .SetEase(engine::tween::Ease::Linear)
                       .LinkTo(this);
    // Attached only after the handle is stored, since the callback reads its own elapsed time
    // through it.
    zoom->handle.OnUpdate([this, zoom, pos, start, originScale, duration] {
        if (!Usable()) return;
        // A duration of zero or less has only its last step: the end state.
        float t = duration > 0 ? engine::core::Clamp01(zoom->handle.Elapsed() / duration) : 1.0f;
        float s = zoom->curScale;
        rt->SetLocalScale({s, s, s});
        Vector3 a = rtParent->TransformPoint(pos * s);
        // Start and target are both scaled by s, then blended by t. From start 100 at scale 1 to
        // pos -50 at scale 2, halfway has s 1.5, so b is 150, a is -75 and the picture goes to
        // 37.5 before clamping.
        Vector3 b = rtParent->TransformPoint(start / originScale * s);
        rt->SetPosition(b + (a - b) * t);
        // The range has to be rebuilt for this step's scale before the clamp, or the position
        // would be held to the previous step's limits.
        scaleX = scaleY = s;
        UpdateRange();
        DragRangeLimit();
    });
}

VANTREL_REGISTER_COMPONENT(DragBG, "DragBG") {
    type.Field("horizontalDragable", &DragBG::horizontalDragable)
        .Field("verticalDragable", &DragBG::verticalDragable)
        .Field("reverse", &DragBG::reverse);
}
