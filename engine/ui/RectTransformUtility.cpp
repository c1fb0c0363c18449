/*
 * Converts between screen points and rectangles. The local-point query builds on the plane
 * intersection, and the containment test builds on the local point, so a failure in the first
 * makes the others return false.
 */
#include "engine/ui/RectTransformUtility.h"

#include <cmath>

namespace engine::ui {

using core::Vector2;
using core::Vector3;

Ray RectTransformUtility::ScreenPointToRay(const Camera* cam, Vector2 screen) {
    if (cam) return cam->ScreenPointToRay(screen);
    // The overlay ray starts at z = -100, so a plane nearer than that along Z counts as behind it.
    return {{screen.x, screen.y, -100}, {0, 0, 1}};
}

Vector2 RectTransformUtility::WorldToScreenPoint(const Camera* cam, Vector3 world) {
    if (!cam) return {world.x, world.y};
    Vector3 s = cam->WorldToScreenPoint(world);
    return {s.x, s.y};
}

bool RectTransformUtility::ScreenPointToWorldPointInRectangle(const core::RectTransform* rect, Vector2 screen,
                                                              const Camera* cam, Vector3& world) {
    if (!rect) return false;
    Ray ray = ScreenPointToRay(cam, screen);
    Vector3 normal = rect->Rotation() * Vector3{0, 0, -1};
    Vector3 point = rect->Position();
    float denom = Vector3::Dot(ray.direction, normal);
    if (std::fabs(denom) < 1e-6f) return false;
    // Solves for the distance along the ray. For screen point (50, 20) without a camera and an
    // unrotated rectangle at z = 0, `denom` is -1 and the dot product -100, so t = 100 and the hit
    // is (50, 20, 0).
    float t = Vector3::Dot(point - ray.origin, normal) / denom;
    if (t < 0) return false;
    world = ray.origin + ray.direction * t;
    return true;
}

bool RectTransformUtility::ScreenPointToLocalPointInRectangle(const core::RectTransform* rect, Vector2 screen,
                                                              const Camera* cam, Vector2& local) {
    Vector3 world;
    if (!ScreenPointToWorldPointInRectangle(rect, screen, cam, world)) return false;
    Vector3 l = rect->InverseTransformPoint(world);
    local = {l.x, l.y};
    return true;
}

bool RectTransformUtility::RectangleContainsScreenPoint(const core::RectTransform* rect, Vector2 screen,
                                                        const Camera* cam) {
    Vector2 local;
    if (!ScreenPointToLocalPointInRectangle(rect, screen, cam, local)) return false;
    core::Rect r = rect->GetRect();
    // Inclusive on every edge, so points exactly on a boundary count as inside.
    return local.x >= r.xMin() && local.x <= r.xMax() && local.y >= r.yMin() && local.y <= r.yMax();
}

} // namespace engine::ui
