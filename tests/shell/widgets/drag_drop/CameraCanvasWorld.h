#pragma once
// A user-interface world for pointer-driven widget tests: a manual-clock
// engine, an 800 x 400 screen, a camera and a canvas in camera mode in front
// of it, an event system, a tween runner and a GameConfig with the debug
// switch on (so DebugLog lines can be read).
//
// The camera is straight and orthographic in the plain case; the other cases
// turn it (the canvas turns with it) and scale the canvas, or use a
// perspective camera. Canvas units map to screen pixels the same way in every
// case, so one drag script serves them all.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Math.h"
#include "engine/core/RectTransform.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/Screen.h"
#include "shell/boot/GameConfig.h"

namespace testsupport {

struct CameraSetup {
    const char* name;
    bool orthographic;
    engine::core::Vector3 euler; // camera rotation, degrees
    float scaleFactor;           // canvas units per screen pixel: 1 / scaleFactor
};

inline constexpr CameraSetup kStraight{"Straight", true, {0, 0, 0}, 1};
inline constexpr CameraSetup kTurnedAndScaled{"TurnedAndScaled", true, {15, 25, 30}, 2};
inline constexpr CameraSetup kPerspectiveTurned{"PerspectiveTurned", false, {-10, 20, 40}, 1.5f};
inline constexpr CameraSetup kPerspectiveStraight{"PerspectiveStraight", false, {0, 0, 0}, 1};

inline void PrintTo(const CameraSetup& s, std::ostream* os) { *os << s.name; }
inline std::string SetupName(const ::testing::TestParamInfo<CameraSetup>& info) { return info.param.name; }

class CameraCanvasWorld {
public:
    static constexpr int kWidth = 800, kHeight = 400;

    explicit CameraCanvasWorld(const CameraSetup& setup) {
        using namespace engine::core;
        engine::ui::Screen::SetSize(kWidth, kHeight);
        GameObject* cam_go = GameObject::Create("Camera");
        cam_go->GetTransform()->SetPosition({30, -20, -50});
        cam_go->GetTransform()->SetLocalEulerAngles(setup.euler);
        camera = cam_go->AddComponent<engine::ui::Camera>();
        camera->orthographic = setup.orthographic;
        camera->orthographicSize = kHeight / 2.0f;
        camera->fieldOfView = 60;

        canvas_go = GameObject::CreateUI("Canvas");
        canvas = canvas_go->AddComponent<engine::ui::Canvas>();
        canvas->renderMode = engine::ui::RenderMode::ScreenSpaceCamera;
        canvas->worldCamera = camera;
        canvas->planeDistance = 100;
        canvas->scaleFactor = setup.scaleFactor;

        GameObject* config_go = GameObject::Create("GameConfig");
        config_go->AddComponent<GameConfig>()->Is_Debug = true;
        engine.Step(0.016);
    }

    // A UI object under `parent` (the canvas by default), anchored at the
    // parent's centre, at `pos` with `size`, with an image when `image`.
    engine::core::GameObject* Rect(const char* name, engine::core::Vector2 pos, engine::core::Vector2 size,
                                   engine::core::Transform* parent = nullptr, bool image = true) {
        auto* go = engine::core::GameObject::Create(name, parent ? parent : canvas_go->GetTransform(), true);
        go->GetRectTransform()->SetAnchoredPosition(pos);
        go->GetRectTransform()->SetSizeDelta(size);
        if (image) go->AddComponent<engine::ui::Image>();
        return go;
    }

    // The screen point over a world point.
    engine::core::Vector2 ScreenOf(engine::core::Vector3 world) const {
        engine::core::Vector3 s = camera->WorldToScreenPoint(world);
        return {s.x, s.y};
    }
    // The screen point over a point given in canvas units.
    engine::core::Vector2 ScreenAt(engine::core::Vector2 canvas_local) const {
        return ScreenOf(canvas_go->GetTransform()->TransformPoint(canvas_local));
    }
    // The world point under a screen point on the canvas plane.
    engine::core::Vector3 WorldAt(engine::core::Vector2 canvas_local) const {
        return canvas_go->GetTransform()->TransformPoint(canvas_local);
    }

    // A press at `press`, a drag that begins 25 pixels above it and a release
    // 25 pixels above `release`: what was under the press moves by
    // (release - press). `before_up` runs between the last move and the release.
    template <class F>
    void Drag(engine::core::Vector2 press, engine::core::Vector2 release, F&& before_up) {
        const engine::core::Vector2 lift{0, 25};
        es.PointerDown(press);
        es.PointerMove(press + lift);
        es.PointerMove(release + lift);
        before_up();
        es.PointerUp(release + lift);
    }
    void Drag(engine::core::Vector2 press, engine::core::Vector2 release) {
        Drag(press, release, [] {});
    }

    engine::core::Engine engine{engine::core::EngineSettings{.manual_clock = true}};
    engine::tween::TweenRunner runner{engine};
    engine::ui::EventSystem es;
    engine::ui::Camera* camera = nullptr;
    engine::core::GameObject* canvas_go = nullptr;
    engine::ui::Canvas* canvas = nullptr;
};

// Vectors equal within `tolerance` on each axis.
inline ::testing::AssertionResult Near(engine::core::Vector3 got, engine::core::Vector3 want, float tolerance = 1e-3f) {
    if (std::fabs(got.x - want.x) <= tolerance && std::fabs(got.y - want.y) <= tolerance &&
        std::fabs(got.z - want.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.x << ", " << got.y << ", " << got.z << "), want ("
                                         << want.x << ", " << want.y << ", " << want.z << ")";
}

} // namespace testsupport
