#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "assets/mesh.hpp"
#include "assets/skin.hpp"
#include "assets/vertex.hpp"

namespace vrel::assets {

// A frame's replacement of one base vertex.
struct VertexEdit {
    std::uint32_t index = 0;
    Vertex vertex;
};

// One named frame; edits are sorted by index and unique.
struct AnimationFrame {
    std::string name;
    std::vector<VertexEdit> edits;
};

// A run of consecutive frames whose names share a stem.
struct AnimationScene {
    std::string name;
    std::uint32_t first_frame = 0;
    std::uint32_t frame_count = 0;
};

inline constexpr std::uint32_t no_skin = 0xFFFFFFFFu;

struct ModelGroup {
    std::string name;
    Mesh mesh;
    std::vector<Vertex> source_vertices;
    std::vector<std::uint32_t> mesh_sources;
    std::vector<Skin> skins;
    std::vector<std::uint32_t> triangle_skins;
    std::vector<AnimationFrame> frames;
    std::vector<AnimationScene> scenes;
};

struct Model {
    std::vector<ModelGroup> groups;
    std::vector<std::uint8_t> first_metadata;
    std::vector<std::uint8_t> second_metadata;
    bool decoded = false;
};

// Decodes a whole MDL7 file (MDL4 input goes to the legacy reader).
Model decode_model(std::span<const std::uint8_t> bytes);

// Decodes an MDL4 file; reached through decode_model.
Model decode_legacy_model(std::span<const std::uint8_t> bytes);

// Reads a model resource (a file or archive::member) and decodes it.
Model load_model(const std::filesystem::path& path);

}  // namespace vrel::assets
