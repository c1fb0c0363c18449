/*
 * A click sets a flag that the late update consumes: it looks up the label, canvas and camera if
 * needed, asks the label which link is under the pointer and hands that link's id to the callback.
 */
#include "shell/widgets/misc/RichTextLinkClick.h"

#include "engine/core/GameObject.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Input.h"
#include "engine/ui/Text.h"

using namespace engine;

void RichTextLinkClick::OnPointerClick(ui::PointerEventData&) { isClickObject = true; }

void RichTextLinkClick::OnLateUpdate() {
    if (!isClickObject) return;
    // Canvas and camera are looked up only together with the label, so a later change of either
    // goes unnoticed while the label reference holds.
    if (!m_RichLabel) {
        m_RichLabel = GetComponent<ui::Text>();
        m_Canvas = GetComponentInParent<ui::Canvas>();
        // Stays null for an overlay canvas or when no canvas is found.
        ui::Camera* camera = nullptr;
        if (auto* canvas = m_Canvas.Get(); canvas && canvas->renderMode != ui::RenderMode::ScreenSpaceOverlay)
            camera = canvas->WorldCamera();
        m_Camera = camera;
    }
    isClickObject = false;
    ui::Text* label = m_RichLabel.Get();
    if (!label) return; // nothing to test against: the click is dropped like one between links
    int index = label->FindIntersectingLink(ui::Input::MousePosition(), m_Camera.Get());
    if (index != -1) core::InvokeIfSet(OnClickLink, label->LinkId(index));
}

#if __has_include("engine/core/FieldCodecs.h")
VANTREL_REGISTER_COMPONENT(RichTextLinkClick, "RichTextLinkClick") {
    type.Field("isClickObject", &RichTextLinkClick::isClickObject);
}
#endif
