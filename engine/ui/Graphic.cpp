/*
 * Keeps a graphic's mesh and texture in its canvas renderer current. Changes made through the
 * setters, and changes of the rectangle, only register the graphic for a rebuild; the mesh is
 * built when Rebuild runs for the pre-render stage, or at once through UpdateGeometry.
 * BuildMeshInto chooses the mesh path and then multiplies the tint into the vertices.
 */
#include "engine/ui/Graphic.h"

#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasRenderer.h"
#include "engine/ui/LayoutRebuilder.h"
#include "engine/ui/RectMask2D.h"
#include "engine/ui/RectTransformUtility.h"

namespace engine::ui {

// Writing the public `color` field directly does not mark the mesh dirty; this setter does.
void Graphic::SetColor(core::Color c) {
    if (color == c) return;
    color = c;
    SetVerticesDirty();
}

Canvas* Graphic::GetCanvas() const {
    for (const core::Transform* t = GetTransform(); t; t = t->Parent())
        if (auto* c = t->GetGameObject()->GetComponent<Canvas>(); c && c->IsActiveAndEnabled()) return c;
    return nullptr;
}

CanvasRenderer* Graphic::GetCanvasRenderer() {
    auto* cr = GetComponent<CanvasRenderer>();
    if (!cr && GetGameObject()) cr = GetGameObject()->AddComponent<CanvasRenderer>();
    return cr;
}

bool Graphic::Raycast(core::Vector2 screen, const Camera* eventCamera) const {
    if (!raycastTarget || !IsActive()) return false;
    if (!RectTransformUtility::RectangleContainsScreenPoint(GetRectTransform(), screen, eventCamera)) return false;
    return RectMask2D::IsRaycastLocationValid(*this, screen, eventCamera);
}

// Without `use_alpha` the current tint alpha is kept: a target of (1, 0, 0, 0) on an opaque tint
// becomes (1, 0, 0, 1).
void Graphic::CrossFadeColor(core::Color target, float, bool, bool use_alpha) {
    // Transitions are immediate: fades would need per-frame tweening that nothing here asks for.
    if (!use_alpha) target.a = _tint.a;
    if (_tint == target) return;
    _tint = target;
    SetVerticesDirty();
}

void Graphic::SetVerticesDirty() {
    // Requests from an inactive graphic are dropped, which loses nothing because OnEnable marks
    // everything dirty.
    if (IsActive()) CanvasUpdateRegistry::RegisterCanvasElementForGraphicRebuild(this);
}

void Graphic::SetLayoutDirty() {
    if (IsActive()) LayoutRebuilder::MarkLayoutForRebuild(GetRectTransform());
}

void Graphic::SetAllDirty() {
    SetLayoutDirty();
    SetVerticesDirty();
}

core::Rect Graphic::GetPixelAdjustedRect() const {
    auto* rt = GetRectTransform();
    return rt ? rt->GetRect() : core::Rect{};
}

void Graphic::OnPopulateMesh(VertexHelper& vh) {
    vh.Clear();
    core::Rect r = GetPixelAdjustedRect();
    core::Color c = color;
    // Corners run bottom-left, top-left, top-right, bottom-right, with matching texture
    // coordinates, so the whole texture spans the rectangle.
    UIVertex quad[4] = {
        {{r.xMin(), r.yMin(), 0}, c, {0, 0}},
        {{r.xMin(), r.yMax(), 0}, c, {0, 1}},
        {{r.xMax(), r.yMax(), 0}, c, {1, 1}},
        {{r.xMax(), r.yMin(), 0}, c, {1, 0}},
    };
    vh.AddUIVertexQuad(quad);
}

namespace {
// Meshes are rebuilt whenever a graphic changes (every item a scroll list
// recycles); one scratch helper per thread keeps that off the heap.
VertexHelper& ScratchHelper() {
    // The next call on the same thread clears this helper, so its contents must be copied out by
    // FillMesh before anything else asks for it.
    static thread_local VertexHelper vh;
    vh.Clear();
    return vh;
}
} // namespace

void Graphic::OnPopulateMeshLegacy(Mesh& mesh) {
    VertexHelper& vh = ScratchHelper();
    OnPopulateMesh(vh);
    vh.FillMesh(mesh);
}

void Graphic::BuildMeshInto(Mesh& mesh) {
    if (_useLegacyMeshGeneration) {
        mesh.Clear(); // overrides fill a mesh that starts empty
        OnPopulateMeshLegacy(mesh);
    } else {
        VertexHelper& vh = ScratchHelper();
        OnPopulateMesh(vh);
        vh.FillMesh(mesh);
    }
    // The tint touches only the vertices and leaves `color` alone: 0.5 red under a 0.5 tint is
    // drawn as 0.25.
    for (auto& v : mesh.vertices) {
        v.color.r *= _tint.r;
        v.color.g *= _tint.g;
        v.color.b *= _tint.b;
        v.color.a *= _tint.a;
    }
}

Mesh Graphic::BuildMesh() {
    Mesh mesh;
    BuildMeshInto(mesh);
    return mesh;
}

void Graphic::UpdateGeometry() {
    CanvasRenderer* cr = GetCanvasRenderer();
    if (!cr) return;
    BuildMeshInto(cr->MutableMesh());
    cr->SetTexture(MainTexture());
}

void Graphic::Rebuild(CanvasUpdate executing) {
    if (executing == CanvasUpdate::PreRender && IsActive()) UpdateGeometry();
}

void Graphic::OnCreate() { GetCanvasRenderer(); }

void Graphic::OnEnable() {
    UIBehaviour::OnEnable();
    SetAllDirty();
}

void Graphic::OnDisable() {
    // Unregistering first keeps a pending rebuild from refilling the renderer cleared below.
    CanvasUpdateRegistry::UnRegisterCanvasElementForRebuild(this);
    if (auto* cr = GetComponent<CanvasRenderer>()) cr->Clear();
    // Called directly because SetLayoutDirty ignores the request when the graphic is not active.
    if (auto* rt = GetRectTransform()) LayoutRebuilder::MarkLayoutForRebuild(rt);
    UIBehaviour::OnDisable();
}

void Graphic::OnDestroy() {
    CanvasUpdateRegistry::UnRegisterCanvasElementForRebuild(this);
    UIBehaviour::OnDestroy();
}

void Graphic::OnRectTransformDimensionsChange() { SetVerticesDirty(); }

} // namespace engine::ui
