/*
 * Appends vertices and index triples to a mesh, with quads and triangle streams both going through
 * the checked AddTriangle.
 */
#include "engine/ui/VertexHelper.h"

#include <stdexcept>
#include <string>

namespace engine::ui {

void VertexHelper::AddTriangle(int a, int b, int c) {
    int n = CurrentVertCount();
    // All three indices are checked before one is stored, so a throw leaves the index list
    // unchanged.
    for (int i : {a, b, c})
        if (i < 0 || i >= n)
            throw std::out_of_range("VertexHelper::AddTriangle: index " + std::to_string(i) + " outside 0.." +
                                    std::to_string(n - 1));
    _mesh.indices.push_back(static_cast<uint32_t>(a));
    _mesh.indices.push_back(static_cast<uint32_t>(b));
    _mesh.indices.push_back(static_cast<uint32_t>(c));
}

void VertexHelper::AddUIVertexQuad(const UIVertex (&corners)[4]) {
    int start = CurrentVertCount();
    for (const auto& v : corners) AddVert(v);
    // The two triangles share the diagonal between corners 0 and 2: starting at 8, they are 8, 9,
    // 10 and 10, 11, 8.
    AddTriangle(start, start + 1, start + 2);
    AddTriangle(start + 2, start + 3, start);
}

void VertexHelper::AddUIVertexTriangleStream(const std::vector<UIVertex>& stream) {
    // Checked up front, so a bad stream adds nothing.
    if (stream.size() % 3 != 0)
        throw std::invalid_argument("VertexHelper::AddUIVertexTriangleStream: " + std::to_string(stream.size()) +
                                    " vertices is not a whole number of triangles");
    for (size_t i = 0; i < stream.size(); i += 3) {
        int start = CurrentVertCount();
        AddVert(stream[i]);
        AddVert(stream[i + 1]);
        AddVert(stream[i + 2]);
        AddTriangle(start, start + 1, start + 2);
    }
}

} // namespace engine::ui
