#pragma once
// An engine with a manual clock, an 800 x 600 screen and an overlay canvas.

#include <gtest/gtest.h>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Screen.h"

namespace testsupport {

class UiFixture : public ::testing::Test {
protected:
    UiFixture() {
        engine::ui::Screen::SetSize(800, 600);
        canvas_go = engine::core::GameObject::CreateUI("Canvas");
        canvas = canvas_go->AddComponent<engine::ui::Canvas>();
    }
    // A UI object under `parent` (the canvas by default) with its rectangle
    // anchored at the parent's centre, at `pos` with `size`.
    engine::core::GameObject* Child(const char* name, engine::core::Vector2 pos, engine::core::Vector2 size,
                                    engine::core::GameObject* parent = nullptr) {
        auto* go = engine::core::GameObject::Create(name, (parent ? parent : canvas_go)->GetTransform(), true);
        auto* rt = go->GetRectTransform();
        rt->SetAnchoredPosition(pos);
        rt->SetSizeDelta(size);
        return go;
    }
    engine::core::Engine engine{engine::core::EngineSettings{.manual_clock = true}};
    engine::core::GameObject* canvas_go = nullptr;
    engine::ui::Canvas* canvas = nullptr;
};

} // namespace testsupport
