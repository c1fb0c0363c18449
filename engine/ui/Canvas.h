#pragma once
// The root of a user-interface tree. In the screen modes the canvas drives
// its own rectangle each frame: overlay places it in screen pixels (world
// space = pixels), camera mode puts it in front of `worldCamera` at
// `planeDistance`, filling the view. World mode leaves the transform alone.
// Graphics under a canvas are drawn and hit in hierarchy order (depth first,
// parents before children, siblings in order).

#include <vector>

#include "engine/core/Object.h"
#include "engine/ui/Camera.h"
#include "engine/ui/UIBehaviour.h"

namespace engine::ui {

class Graphic;

enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

class Canvas : public UIBehaviour {
public:
    RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
    core::Ref<Camera> worldCamera;
    float planeDistance = 100;
    float scaleFactor = 1;
    int sortingOrder = 0;

    Camera* WorldCamera() const { return worldCamera.Get(); }
    // The camera that events and drawing use: none for an overlay (or a
    // camera-mode canvas without camera), else the world camera.
    Camera* EventCamera() const;
    bool IsRootCanvas() const;
    Canvas* RootCanvas();

    // Places the rectangle for the screen modes (run by the UI system each frame).
    void DriveTransform();
    // Active graphics under this canvas in draw order (nested canvases included).
    std::vector<Graphic*> GraphicsInDrawOrder() const;

    // Enabled root canvases, by sorting order then enable order.
    static std::vector<Canvas*> RootCanvases();
    // The same into `out` (cleared first), for per-frame callers that keep a buffer.
    static void RootCanvases(std::vector<Canvas*>& out);
    // Runs the layout and graphic rebuild passes now.
    static void ForceUpdateCanvases();

protected:
    void OnEnable() override;
    void OnDisable() override;
};

} // namespace engine::ui
