/*
 * Resizes its own rectangle, axis by axis, to the minimum or preferred size that LayoutUtility
 * reports. Enabling, disabling and dimension changes only mark the rectangle for rebuild; the size
 * is written when the layout calls arrive. SetLayoutHorizontal must run before SetLayoutVertical,
 * because it clears the tracker to which both then add their axis.
 */
#include "engine/ui/ContentSizeFitter.h"

#include "engine/core/RectTransform.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/LayoutRebuilder.h"
#include "engine/ui/LayoutUtility.h"

namespace engine::ui {

void ContentSizeFitter::SetDirty() {
    if (IsActive()) LayoutRebuilder::MarkLayoutForRebuild(GetRectTransform());
}

void ContentSizeFitter::OnEnable() {
    UIBehaviour::OnEnable();
    SetDirty();
}

void ContentSizeFitter::OnDisable() {
    _tracker.Clear();
    // Marks the rectangle directly, since the IsActive check in SetDirty could drop the request
    // while the component is being disabled.
    if (auto* rt = GetRectTransform()) LayoutRebuilder::MarkLayoutForRebuild(rt);
    UIBehaviour::OnDisable();
}

void ContentSizeFitter::OnRectTransformDimensionsChange() { SetDirty(); }

void ContentSizeFitter::HandleAxis(int axis) {
    FitMode fit = axis == 0 ? horizontalFit : verticalFit;
    auto* rt = GetRectTransform();
    if (fit == FitMode::Unconstrained || !rt) return;
    // Reached only for a constrained axis, so an unconstrained one is neither resized nor reported
    // as driven.
    _tracker.Add(this, rt, axis == 0 ? DrivenTransformProperties::SizeDeltaX : DrivenTransformProperties::SizeDeltaY);
    float size = fit == FitMode::MinSize ? LayoutUtility::GetMinSize(rt, axis) : LayoutUtility::GetPreferredSize(rt, axis);
    rt->SetSizeWithCurrentAnchors(axis == 0 ? core::RectTransform::Axis::Horizontal : core::RectTransform::Axis::Vertical,
                                  size);
}

void ContentSizeFitter::SetLayoutHorizontal() {
    // Drops the records of both axes from the previous layout; otherwise entries would pile up,
    // and an axis since switched to Unconstrained would still count as driven.
    _tracker.Clear();
    HandleAxis(0);
}

void ContentSizeFitter::SetLayoutVertical() { HandleAxis(1); }

} // namespace engine::ui

VANTREL_ENUM_NAMES(engine::ui::ContentSizeFitter::FitMode,
                   {engine::ui::ContentSizeFitter::FitMode::Unconstrained, "Unconstrained"},
                   {engine::ui::ContentSizeFitter::FitMode::MinSize, "MinSize"},
                   {engine::ui::ContentSizeFitter::FitMode::PreferredSize, "PreferredSize"});

namespace engine::ui {

VANTREL_REGISTER_COMPONENT(ContentSizeFitter, "ContentSizeFitter") {
    type.Field("horizontalFit", &ContentSizeFitter::horizontalFit).Field("verticalFit", &ContentSizeFitter::verticalFit);
}

} // namespace engine::ui
