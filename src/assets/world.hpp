#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assets/gpu_image.hpp"
#include "assets/image.hpp"
#include "assets/mesh.hpp"
#include "assets/model.hpp"
#include "assets/source_profile.hpp"
#include "assets/world_entity.hpp"

namespace vrel::assets {

// One shared visual of the world: what one or more entities show.
struct WorldModel {
    std::filesystem::path path;
    std::shared_ptr<const Model> model;
    std::filesystem::path binding_model_path;
    std::shared_ptr<const Model> binding_model;
    std::filesystem::path mesh_path;
    std::filesystem::path texture_path;
    Mesh mesh;
    std::vector<std::vector<std::filesystem::path>> skins;
    std::string material;
    std::array<std::filesystem::path, 4> textures;
    std::uint8_t slot_mask = 0;
    std::uint8_t cube_slots = 0;
    std::filesystem::path effect;
    Image image;
    std::optional<GpuImage> sprite;

    WorldModel() = default;
    WorldModel(WorldModel&&) noexcept = default;
    WorldModel& operator=(WorldModel&&) noexcept = default;
    WorldModel(const WorldModel&) = delete;
    WorldModel& operator=(const WorldModel&) = delete;
};

struct WorldScene {
    SourceProfile profile{};
    std::vector<std::string> report_lines;
    std::vector<std::string> material_notes;
    std::vector<WorldEntity> entities;
    std::vector<WorldModel> models;
    std::array<std::uint8_t, 768> palette{};
    bool has_palette = false;
    std::uint32_t object_count = 0;
    std::uint32_t info_flags = 0;
    std::array<std::uint32_t, 6> info_words{};
    float info_scalar = 0.0f;
    float sun_pan = 0.0f;
    float sun_tilt = 0.0f;
    std::uint8_t info_byte = 0;
    std::uint8_t lightmap_size_code = 0;
    bool has_level_info = false;
};

// Parses and checks a whole WMB7 world file; models, notes and the profile are left for load_world.
WorldScene parse_world(std::span<const std::uint8_t> bytes);

// Loads the world with its models, sprites, skins, materials and action bindings resolved.
WorldScene load_world(const std::filesystem::path& path, SourceProfile profile, const GpuImageUploadOptions& options);

// The skin texture paths of a model loaded on its own: one list per group, one path per skin.
std::vector<std::vector<std::filesystem::path>> resolve_model_skins(const std::filesystem::path& path,
                                                                    const Model& model, SourceProfile profile);

}  // namespace vrel::assets
