#include "tests/support/OffscreenScreen.h"

#include <utility>

#include "engine/ui/Canvas.h"

namespace test_support {

namespace {
engine::render::DisplayOptions Headless(engine::render::DisplayOptions options) {
    options.headless = true;
    return options;
}
} // namespace

OffscreenScreen::OffscreenScreen(engine::render::DisplayOptions options) : display(Headless(std::move(options))) {
    canvas_go = engine::core::GameObject::CreateUI("Canvas");
    canvas_go->AddComponent<engine::ui::Canvas>();
}

engine::core::GameObject* UiRect(const char* name, engine::core::Transform* parent, engine::core::Vector2 pos,
                                 engine::core::Vector2 size) {
    auto* go = engine::core::GameObject::Create(name, parent, true);
    go->GetRectTransform()->SetAnchoredPosition(pos);
    go->GetRectTransform()->SetSizeDelta(size);
    return go;
}

void ExpectColor(engine::core::Color got, engine::core::Color want, const char* where) {
    EXPECT_NEAR(got.r, want.r, 0.02) << where;
    EXPECT_NEAR(got.g, want.g, 0.02) << where;
    EXPECT_NEAR(got.b, want.b, 0.02) << where;
}

} // namespace test_support
