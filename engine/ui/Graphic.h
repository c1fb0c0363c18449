#pragma once
// Something drawn on a canvas: a colour, a mesh over the rectangle and an
// optional texture. Graphics with `raycastTarget` are hit by the pointer.
//
// Mesh building has two paths. The vertex-list path hands OnPopulateMesh a
// VertexHelper to fill; the legacy path asks OnPopulateMeshLegacy for a
// finished Mesh, which by default runs the vertex-list path. Both default to
// one quad over the rectangle in the graphic's colour.

#include "engine/core/AssetTypes.h"
#include "engine/core/Math.h"
#include "engine/ui/CanvasUpdateRegistry.h"
#include "engine/ui/UIBehaviour.h"
#include "engine/ui/VertexHelper.h"

namespace engine::ui {

class Canvas;
class Camera;
class CanvasRenderer;

class Graphic : public UIBehaviour, public ICanvasElement {
public:
    core::Color color = core::Color::White();
    bool raycastTarget = true;

    void SetColor(core::Color c);
    // The canvas this graphic is drawn on (nearest enabled canvas above), or nullptr.
    Canvas* GetCanvas() const;
    CanvasRenderer* GetCanvasRenderer();
    // Texture drawn with the mesh; nullptr draws plain colour.
    virtual core::Texture2D* MainTexture() const { return nullptr; }

    // Whether `screen` hits this graphic (rectangle test in its plane), inside the masks above it.
    virtual bool Raycast(core::Vector2 screen, const Camera* eventCamera) const;

    // Tint applied on top of `color` (selectable transitions).
    void CrossFadeColor(core::Color target, float duration, bool ignore_time_scale, bool use_alpha);
    core::Color CanvasTint() const { return _tint; }

    void SetVerticesDirty();
    void SetLayoutDirty();
    void SetAllDirty();
    // Builds the mesh into the canvas renderer now.
    void UpdateGeometry();
    // Mesh of the current state, local space (what UpdateGeometry stores).
    Mesh BuildMesh();
    // The same into `mesh`, reusing its buffers.
    void BuildMeshInto(Mesh& mesh);
    bool UseLegacyMeshGeneration() const { return _useLegacyMeshGeneration; }

    // ICanvasElement
    void Rebuild(CanvasUpdate executing) override;
    void LayoutComplete() override {}
    void GraphicUpdateComplete() override {}
    core::Transform* GetElementTransform() const override { return GetTransform(); }
    bool IsElementDestroyed() const override { return IsDestroyed(); }

    // The rectangle's corners in local space, snapped to nothing (no pixel snapping).
    core::Rect GetPixelAdjustedRect() const;

protected:
    Graphic() = default;
    void OnCreate() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnRectTransformDimensionsChange() override;

    virtual void OnPopulateMesh(VertexHelper& vh);
    virtual void OnPopulateMeshLegacy(Mesh& mesh);

    bool _useLegacyMeshGeneration = true;

private:
    core::Color _tint = core::Color::White();
};

} // namespace engine::ui
