/*
 * Checks the order in which queued canvas elements are rebuilt and when they leave the queues.
 * Recording elements write each callback into one shared log as "name:phase", and the tests
 * compare that log with the exact sequence expected from a single PerformUpdate. Because the log
 * and the registry are reached globally, SetUp has to drain the queues and empty the log before
 * each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/CanvasUpdateRegistry.h"
#include "engine/ui/UIBehaviour.h"
#include "tests/engine/ui/UiFixture.h"

using namespace engine::core;
using namespace engine::ui;

namespace {

std::vector<std::string> g_log;

class Recording : public UIBehaviour, public ICanvasElement {
public:
    ICanvasElement* register_during_layout = nullptr;
    void Rebuild(CanvasUpdate u) override {
        g_log.push_back(GetGameObject()->Name() + ":" + std::to_string(static_cast<int>(u)));
        if (u == CanvasUpdate::Layout) {
            rebuilding_seen = CanvasUpdateRegistry::IsRebuildingLayout();
            if (register_during_layout)
                late_accepted = CanvasUpdateRegistry::TryRegisterCanvasElementForLayoutRebuild(register_during_layout);
        }
    }
    void LayoutComplete() override { g_log.push_back(GetGameObject()->Name() + ":done"); }
    void GraphicUpdateComplete() override { g_log.push_back(GetGameObject()->Name() + ":gdone"); }
    Transform* GetElementTransform() const override { return GetTransform(); }
    bool IsElementDestroyed() const override { return IsDestroyed(); }
    bool rebuilding_seen = false;
    // Starts true so that the later EXPECT_FALSE passes only if the try-register call really ran
    // and was refused; rebuilding_seen starts false for the same reason.
    bool late_accepted = true;
};

class CanvasUpdateRegistryTest : public testsupport::UiFixture {
protected:
    void SetUp() override {
        CanvasUpdateRegistry::PerformUpdate(); // whatever the fixture queued
        // Cleared after the flush, not before, so that callbacks run by the flush cannot leak into
        // the test's expected sequence.
        g_log.clear();
    }
};

TEST_F(CanvasUpdateRegistryTest, LayoutPassesRunShallowestFirstThenGraphicPasses) {
    GameObject* top = Child("top", {0, 0}, {10, 10});
    GameObject* deep = Child("deep", {0, 0}, {10, 10}, Child("mid", {0, 0}, {10, 10}, top));
    auto* d = deep->AddComponent<Recording>();
    auto* t = top->AddComponent<Recording>();
    // The deeper element is queued first on purpose: "top" still leads each layout phase in the
    // log, so the order comes from depth and not from registration.
    EXPECT_TRUE(CanvasUpdateRegistry::RegisterCanvasElementForLayoutRebuild(d));
    EXPECT_TRUE(CanvasUpdateRegistry::RegisterCanvasElementForLayoutRebuild(t));
    EXPECT_FALSE(CanvasUpdateRegistry::RegisterCanvasElementForLayoutRebuild(t)) << "already queued";
    // Only the deep element joins the graphic queue, which is why phases 3 and 4 and "gdone"
    // appear for it alone.
    CanvasUpdateRegistry::RegisterCanvasElementForGraphicRebuild(d);
    CanvasUpdateRegistry::PerformUpdate();
    EXPECT_EQ(g_log, (std::vector<std::string>{"top:0", "deep:0", "top:1", "deep:1", "top:2", "deep:2", "top:done",
                                               "deep:done", "deep:3", "deep:4", "deep:gdone"}));
    EXPECT_TRUE(t->rebuilding_seen);
    EXPECT_FALSE(CanvasUpdateRegistry::IsRebuildingLayout());
    g_log.clear();
    CanvasUpdateRegistry::PerformUpdate();
    EXPECT_TRUE(g_log.empty()) << "queues empty after an update";
}

TEST_F(CanvasUpdateRegistryTest, UnregisterAndDestructionRemoveElements) {
    auto* a = Child("a", {0, 0}, {1, 1})->AddComponent<Recording>();
    auto* b = Child("b", {0, 0}, {1, 1})->AddComponent<Recording>();
    auto* c = Child("c", {0, 0}, {1, 1})->AddComponent<Recording>();
    for (auto* e : {a, b, c}) CanvasUpdateRegistry::RegisterCanvasElementForLayoutRebuild(e);
    CanvasUpdateRegistry::UnRegisterCanvasElementForRebuild(a);
    // Destroyed while still queued and without an explicit unregister; the update must neither
    // call it nor log it.
    DestroyImmediate(b->GetGameObject());
    c->register_during_layout = c; // a try-register during the layout pass is refused
    CanvasUpdateRegistry::PerformUpdate();
    EXPECT_EQ(g_log, (std::vector<std::string>{"c:0", "c:1", "c:2", "c:done"}));
    EXPECT_FALSE(c->late_accepted);
}

} // namespace
