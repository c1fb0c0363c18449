#pragma once
// Meshes of graphics: vertices in the graphic's local space with colour and
// texture coordinates (0, 0 bottom-left of the texture), and triangles.
// VertexHelper is the vertex list a graphic fills when its mesh is built.

#include <cstdint>
#include <vector>

#include "engine/core/Math.h"

namespace engine::ui {

struct UIVertex {
    core::Vector3 position;
    core::Color color = core::Color::White();
    core::Vector2 uv0;
};

struct Mesh {
    std::vector<UIVertex> vertices;
    std::vector<uint32_t> indices; // three per triangle
    void Clear() { vertices.clear(); indices.clear(); }
};

class VertexHelper {
public:
    void Clear() { _mesh.Clear(); }
    int CurrentVertCount() const { return static_cast<int>(_mesh.vertices.size()); }
    int CurrentIndexCount() const { return static_cast<int>(_mesh.indices.size()); }
    void AddVert(const UIVertex& v) { _mesh.vertices.push_back(v); }
    void AddVert(core::Vector3 position, core::Color color, core::Vector2 uv) { AddVert({position, color, uv}); }
    // Indices refer to vertices added so far; a bad index is a programming error.
    void AddTriangle(int a, int b, int c);
    // Four corners in order around the quad (two triangles).
    void AddUIVertexQuad(const UIVertex (&corners)[4]);
    // Every three vertices form a triangle.
    void AddUIVertexTriangleStream(const std::vector<UIVertex>& stream);
    const std::vector<UIVertex>& Vertices() const { return _mesh.vertices; }
    std::vector<UIVertex>& MutableVertices() { return _mesh.vertices; }
    void FillMesh(Mesh& out) const { out = _mesh; }

private:
    Mesh _mesh;
};

} // namespace engine::ui
