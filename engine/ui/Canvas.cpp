/*
 * Tracks enabled canvases, fits root canvases to the screen or camera, and lists their graphics
 * for drawing. Enabling a canvas records its object id, tells UISystem and places the rectangle at
 * once; disabling undoes the first two. RootCanvases resolves the recorded ids, keeps the enabled
 * roots and sorts them, while GraphicsInDrawOrder walks the transform tree below one canvas.
 */
#include "engine/ui/Canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/CanvasUpdateRegistry.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Screen.h"
#include "engine/ui/UISystem.h"

namespace engine::ui {

namespace {
std::vector<core::ObjectId>& EnabledCanvases() {
    static std::vector<core::ObjectId> list;
    return list;
}

// Appends an object's own graphics before descending, which gives the parent-first order. An
// inactive object ends the walk for its whole subtree, but a graphic that is merely inactive
// itself does not hide its children.
void Collect(const core::Transform* t, std::vector<Graphic*>& out) {
    const core::GameObject* go = t->GetGameObject();
    if (!go->ActiveInHierarchy()) return;
    for (Graphic* g : go->GetComponents<Graphic>())
        if (g->IsActive()) out.push_back(g);
    for (const core::Transform* c : t->Children()) Collect(c, out);
}
} // namespace

void Canvas::OnEnable() {
    UIBehaviour::OnEnable();
    EnabledCanvases().push_back(Id());
    UISystem::CanvasEnabled();
    DriveTransform();
}

void Canvas::OnDisable() {
    std::erase(EnabledCanvases(), Id());
    UISystem::CanvasDisabled();
    UIBehaviour::OnDisable();
}

Camera* Canvas::EventCamera() const {
    if (renderMode == RenderMode::ScreenSpaceOverlay) return nullptr;
    return worldCamera.Get();
}

bool Canvas::IsRootCanvas() const {
    const core::Transform* p = GetTransform()->Parent();
    // The search starts at the parent so that this canvas is not found as its own ancestor.
    return !p || !p->GetGameObject()->GetComponentInParent<Canvas>();
}

Canvas* Canvas::RootCanvas() {
    Canvas* root = this;
    // Climbs to the top without stopping at the first match, so the outermost active and enabled
    // canvas wins. With none above, the result is this canvas itself.
    for (core::Transform* p = GetTransform()->Parent(); p; p = p->Parent())
        if (auto* c = p->GetGameObject()->GetComponent<Canvas>(); c && c->IsActiveAndEnabled()) root = c;
    return root;
}

void Canvas::DriveTransform() {
    if (!IsRootCanvas()) return;
    auto* rt = GetRectTransform();
    if (!rt) return;
    float w = static_cast<float>(Screen::Width()), h = static_cast<float>(Screen::Height());
    // A zero or negative scale factor counts as 1, which keeps the divisions below valid.
    float sf = scaleFactor > 0 ? scaleFactor : 1;
    Camera* cam = worldCamera.Get();
    if (renderMode == RenderMode::WorldSpace) return;
    rt->SetPivot({0.5f, 0.5f});
    // The size is in canvas units and the scale set later restores pixels: a 1920 x 1080 screen
    // with factor 2 gives a 960 x 540 rectangle scaled by 2.
    rt->SetSizeDelta({w / sf, h / sf});
    if (renderMode == RenderMode::ScreenSpaceOverlay || !cam) {
        // With the pivot in the middle, half the screen size as position puts the lower-left
        // corner at the origin, so that world coordinates equal pixels.
        rt->SetAnchoredPosition({w / 2, h / 2});
        rt->SetLocalPosition({w / 2, h / 2, 0});
        rt->SetLocalRotation(core::Quaternion::Identity());
        rt->SetLocalScale({sf, sf, sf});
        return;
    }
    // Camera mode: the plane at planeDistance, sized so that one canvas pixel is one screen pixel.
    const core::Transform* ct = cam->GetTransform();
    // World height visible at the plane. In perspective it grows with distance: 60 degrees at
    // distance 100 gives 2 * 100 * tan(30) = about 115.5. An orthographic view has the same height
    // at any distance.
    float view_h = cam->orthographic ? 2 * cam->orthographicSize
                                     : 2 * planeDistance * std::tan(cam->fieldOfView * 0.5f * core::kDegToRad);
    // World units per canvas unit: 115.5 / 1080 * 1 is about 0.107, so a canvas 1080 units high
    // exactly fills the view.
    float s = view_h / h * sf;
    core::Vector3 pos = ct->Position() + ct->Rotation() * core::Vector3{0, 0, planeDistance};
    rt->SetAnchoredPosition({pos.x, pos.y});
    rt->SetLocalPosition(pos);
    rt->SetLocalRotation(ct->Rotation());
    rt->SetLocalScale({s, s, s});
}

std::vector<Graphic*> Canvas::GraphicsInDrawOrder() const {
    std::vector<Graphic*> out;
    Collect(GetTransform(), out);
    return out;
}

std::vector<Canvas*> Canvas::RootCanvases() {
    std::vector<Canvas*> out;
    RootCanvases(out);
    return out;
}

void Canvas::RootCanvases(std::vector<Canvas*>& out) {
    out.clear();
    for (auto id : EnabledCanvases())
        if (auto* c = dynamic_cast<Canvas*>(core::Object::Resolve(id)); c && c->IsActiveAndEnabled() && c->IsRootCanvas())
            out.push_back(c);
    // Stable by sorting order; an insertion sort needs no buffer (there are few canvases).
    for (size_t i = 1; i < out.size(); ++i) {
        Canvas* c = out[i];
        size_t j = i;
        // The strict comparison stops at an equal order, which keeps enable order among ties:
        // orders 0, 1, 0 move only the last canvas, to just behind the first.
        for (; j > 0 && out[j - 1]->sortingOrder > c->sortingOrder; --j) out[j] = out[j - 1];
        out[j] = c;
    }
}

// Has no effect when called from inside a rebuild pass, since PerformUpdate returns at once there.
void Canvas::ForceUpdateCanvases() { CanvasUpdateRegistry::PerformUpdate(); }

} // namespace engine::ui

VANTREL_ENUM_NAMES(engine::ui::RenderMode, {engine::ui::RenderMode::ScreenSpaceOverlay, "ScreenSpaceOverlay"},
                   {engine::ui::RenderMode::ScreenSpaceCamera, "ScreenSpaceCamera"},
                   {engine::ui::RenderMode::WorldSpace, "WorldSpace"});

namespace engine::ui {

VANTREL_REGISTER_COMPONENT(Canvas, "Canvas") {
    type.Field("renderMode", &Canvas::renderMode)
        .Field("worldCamera", &Canvas::worldCamera)
        .Field("planeDistance", &Canvas::planeDistance)
        .Field("scaleFactor", &Canvas::scaleFactor)
        .Field("sortingOrder", &Canvas::sortingOrder);
}

} // namespace engine::ui
