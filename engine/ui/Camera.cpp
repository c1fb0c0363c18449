/*
 * Keeps the list of enabled cameras and converts between screen pixels and world space. Both
 * directions go through normalized coordinates that run from -1 to 1 across the screen, scaled by
 * orthographicSize or by the tangent of half the field of view. ScreenToWorldPoint builds on
 * ScreenPointToRay and reverses WorldToScreenPoint, so a change to the projection on one side must
 * be mirrored on the other.
 */
#include "engine/ui/Camera.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Transform.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/Screen.h"

namespace engine::ui {

using core::Vector2;
using core::Vector3;

namespace {
std::vector<Camera*>& Cameras() {
    static std::vector<Camera*> list;
    return list;
}
} // namespace

void Camera::OnEnable() { Cameras().push_back(this); }
void Camera::OnDisable() { std::erase(Cameras(), this); }
const std::vector<Camera*>& Camera::All() { return Cameras(); }
// Enable order decides: when the front camera is disabled, the next one in the list becomes the
// main one.
Camera* Camera::Main() { return Cameras().empty() ? nullptr : Cameras().front(); }

float Camera::Aspect() const { return static_cast<float>(Screen::Width()) / static_cast<float>(Screen::Height()); }

Ray Camera::ScreenPointToRay(Vector2 screen) const {
    const core::Transform* t = GetTransform();
    // On an 800 pixel wide screen, x = 600 gives 600 / 800 * 2 - 1 = 0.5, halfway from the centre
    // to the right edge.
    float nx = screen.x / static_cast<float>(Screen::Width()) * 2 - 1;
    float ny = screen.y / static_cast<float>(Screen::Height()) * 2 - 1;
    core::Quaternion q = t->Rotation();
    if (orthographic) {
        Vector3 offset{nx * orthographicSize * Aspect(), ny * orthographicSize, 0};
        return {t->Position() + q * offset, (q * Vector3{0, 0, 1}).Normalized()};
    }
    float half = std::tan(fieldOfView * 0.5f * core::kDegToRad);
    Vector3 dir{nx * half * Aspect(), ny * half, 1};
    return {t->Position(), (q * dir).Normalized()};
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
    const core::Transform* t = GetTransform();
    Vector3 local = t->Rotation().Inverse() * (world - t->Position());
    float w = static_cast<float>(Screen::Width()), h = static_cast<float>(Screen::Height());
    float nx, ny;
    if (orthographic) {
        nx = local.x / (orthographicSize * Aspect());
        ny = local.y / orthographicSize;
    } else {
        float half = std::tan(fieldOfView * 0.5f * core::kDegToRad);
        // Keeps the division finite for points in the camera's own plane; the returned z is still
        // the unclamped depth.
        float z = std::fabs(local.z) < 1e-6f ? 1e-6f : local.z;
        nx = local.x / (z * half * Aspect());
        ny = local.y / (z * half);
    }
    return {(nx + 1) * 0.5f * w, (ny + 1) * 0.5f * h, local.z};
}

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const {
    Ray r = ScreenPointToRay({screen.x, screen.y});
    if (orthographic) return r.origin + r.direction * screen.z;
    Vector3 fwd = GetTransform()->Rotation() * Vector3{0, 0, 1};
    // screen.z is a depth along forward, not a length along the ray, so it is divided by the
    // cosine between the two. For a ray 60 degrees off axis the cosine is 0.5, and depth 10 takes
    // 20 units of ray.
    float along = Vector3::Dot(r.direction, fwd);
    return r.origin + r.direction * (screen.z / (along == 0 ? 1 : along));
}

VANTREL_REGISTER_COMPONENT(Camera, "Camera") {
    type.Field("orthographic", &Camera::orthographic)
        .Field("orthographicSize", &Camera::orthographicSize)
        .Field("fieldOfView", &Camera::fieldOfView)
        .Field("nearClipPlane", &Camera::nearClipPlane)
        .Field("farClipPlane", &Camera::farClipPlane)
        .Field("backgroundColor", &Camera::backgroundColor);
}

} // namespace engine::ui
