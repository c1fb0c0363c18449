#pragma once
// A fresh engine on the manual clock drawing into a headless display, with an
// overlay canvas to put graphics on: the setup of tests that read pixels back.
//
//   test_support::OffscreenScreen screen({.width = 64, .height = 48});
//   test_support::UiRect("red", screen.Root(), {0, 0}, {8, 8})->AddComponent<Image>();
//   screen.engine.Step(0.016);
//   test_support::ExpectColor(screen.display.ReadPixel(32, 24), {1, 0, 0, 1}, "centre");

#include <gtest/gtest.h>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Math.h"
#include "engine/core/RectTransform.h"
#include "engine/render/Display.h"

namespace test_support {

class OffscreenScreen {
public:
    // `options` as given, never with a window.
    explicit OffscreenScreen(engine::render::DisplayOptions options);
    OffscreenScreen(const OffscreenScreen&) = delete;
    OffscreenScreen& operator=(const OffscreenScreen&) = delete;

    // The canvas's transform: the parent of what a test draws.
    engine::core::Transform* Root() const { return canvas_go->GetTransform(); }

    engine::core::Engine engine{engine::core::EngineSettings{.manual_clock = true}};
    engine::render::Display display;
    engine::core::GameObject* canvas_go = nullptr;
};

// A UI object under `parent`, anchored at its centre, at `pos` with `size`.
engine::core::GameObject* UiRect(const char* name, engine::core::Transform* parent, engine::core::Vector2 pos,
                                 engine::core::Vector2 size);

// The colour channels (not alpha) within 0.02 of `want`; `where` names the pixel in a failure.
void ExpectColor(engine::core::Color got, engine::core::Color want, const char* where);

} // namespace test_support
