/*
 * Runs the toolkit's frame update through an engine driver that exists only while canvases are
 * enabled, tracked by a shared count.
 */
#include "engine/ui/UISystem.h"

#include "engine/core/Engine.h"
#include "engine/core/Time.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasUpdateRegistry.h"
#include "engine/ui/UIBehaviour.h"

namespace engine::ui {

namespace {
int g_canvases = 0;
core::Engine* g_engine = nullptr;
core::Engine::DriverId g_driver = 0;
int64_t g_last_frame = -1;
} // namespace

void UISystem::Update(bool force) {
    int64_t frame = core::Engine::Exists() ? core::Time::FrameCount() : -1;
    // Without an engine the frame is -1, so the update is not skipped.
    if (!force && frame == g_last_frame && frame >= 0) return;
    g_last_frame = frame;
    static std::vector<Canvas*> roots;
    Canvas::RootCanvases(roots);
    // Canvases are placed first so that polling sees their new sizes before the update passes run.
    for (Canvas* c : roots) c->DriveTransform();
    UIBehaviour::PollAll();
    CanvasUpdateRegistry::PerformUpdate();
}

void UISystem::CanvasEnabled() {
    ++g_canvases;
    if (!core::Engine::Exists()) return;
    core::Engine* e = &core::Engine::Get();
    if (g_engine != e || g_driver == 0) {
        g_engine = e;
        g_last_frame = -1;
        g_driver = e->AddDriver(core::DriverPhase::Late, [] { Update(); });
    }
}

void UISystem::CanvasDisabled() {
    if (g_canvases > 0) --g_canvases;
    if (g_canvases != 0) return;
    // The driver is removed only from the engine that it was added to; otherwise the stored id is
    // simply forgotten.
    if (g_driver != 0 && core::Engine::Exists() && &core::Engine::Get() == g_engine) g_engine->RemoveDriver(g_driver);
    g_driver = 0;
    g_engine = nullptr;
    g_last_frame = -1;
}

} // namespace engine::ui
