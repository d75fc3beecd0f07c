#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "assets/vertex.hpp"

namespace vrel::assets {

// An indexed triangle mesh. Tangents are in the engine's shader axes (x, z, y) with handedness in w.
struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<std::array<float, 2>> secondary_uvs;
    std::vector<std::array<float, 4>> tangents;
    bool imported_tangents = false;
};

// Reads a "bmesh" file, or a model file whose groups are joined into one mesh.
Mesh load_mesh(const std::filesystem::path& path);

// The same from bytes already in memory.
Mesh decode_mesh(std::span<const std::uint8_t> bytes);

// Fills one tangent per vertex for a triangle list; w values of earlier calls stay where no triangle sets them.
void generate_source_tangents(std::span<const Vertex> vertices, std::span<const std::uint32_t> indices,
                              std::vector<std::array<float, 4>>& tangents);

}  // namespace vrel::assets
