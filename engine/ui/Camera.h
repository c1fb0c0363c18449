#pragma once
// A camera looking along its transform's forward (+Z) axis, y up. It maps
// between world space and screen pixels (origin bottom-left, size of the Screen).

#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"

namespace engine::ui {

struct Ray {
    core::Vector3 origin;
    core::Vector3 direction; // unit length
};

class Camera : public core::Component {
public:
    bool orthographic = false;
    float orthographicSize = 5;  // half the view height in world units
    float fieldOfView = 60;      // vertical, degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000;
    core::Color backgroundColor{0.19f, 0.3f, 0.47f, 1};

    float Aspect() const;
    Ray ScreenPointToRay(core::Vector2 screen) const;
    // x, y in pixels; z is the distance in front of the camera (negative behind it).
    core::Vector3 WorldToScreenPoint(core::Vector3 world) const;
    core::Vector3 ScreenToWorldPoint(core::Vector3 screen) const;

    // The first enabled camera, or nullptr.
    static Camera* Main();
    static const std::vector<Camera*>& All();

protected:
    void OnEnable() override;
    void OnDisable() override;
};

} // namespace engine::ui
