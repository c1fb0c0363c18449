#pragma once
// Turns clicks on links inside a rich-text label into OnClickLink(id). The
// click only marks itself pending; the test runs in the late update against
// the pointer position of that moment, so several clicks in one frame report
// at most one link.

#include <string>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Object.h"
#include "engine/ui/EventInterfaces.h"

namespace engine::ui {
class Text;
class Canvas;
class Camera;
} // namespace engine::ui

class RichTextLinkClick : public engine::core::Component, public engine::ui::IPointerClickHandler {
public:
    engine::core::Ref<engine::ui::Text> m_RichLabel;
    engine::core::Ref<engine::ui::Canvas> m_Canvas;
    engine::core::Ref<engine::ui::Camera> m_Camera;
    engine::core::Callback<void(const std::string&)> OnClickLink;
    bool isClickObject = false;

    void OnPointerClick(engine::ui::PointerEventData& eventData) override;

protected:
    void OnLateUpdate() override;
};
