#pragma once
// Holds what a graphic last built for drawing: its mesh (local space) and
// texture. Graphics add one to their object when they are created.

#include <memory>

#include "engine/core/AssetTypes.h"
#include "engine/core/Component.h"
#include "engine/ui/VertexHelper.h"

namespace engine::ui {

class CanvasRenderer final : public core::Component {
public:
    const Mesh& GetMesh() const { return _mesh; }
    void SetMesh(Mesh mesh) { _mesh = std::move(mesh); }
    // The stored mesh, to rebuild in place (keeping its buffers).
    Mesh& MutableMesh() { return _mesh; }
    core::Texture2D* Texture() const { return _texture; }
    void SetTexture(core::Texture2D* texture) { _texture = texture; }
    void Clear() { _mesh.Clear(); _texture = nullptr; }

private:
    Mesh _mesh;
    core::Texture2D* _texture = nullptr; // borrowed from the graphic
};

} // namespace engine::ui
