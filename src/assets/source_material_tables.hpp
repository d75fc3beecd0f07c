#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vrel::assets::detail {

// Whether a table row holds all its values, or only those known so far (the rest neutral: empty, zero).
enum class RowData : std::uint8_t { given, awaiting_data };

struct RegisteredMaterial {
    std::string_view name;
    std::uint32_t bloom_mask = 0;  // bit b: registered under Bloom b
};

struct MaterialRow {
    std::string_view name;
    std::array<std::string_view, 4> textures{};
    std::string_view effect;
    RowData data = RowData::given;
};

// STQ masks: bit 0 stands for STQ 0, bit 1 for STQ 1-3.
inline constexpr std::uint32_t stq_zero = 1;
inline constexpr std::uint32_t stq_any = 3;
inline constexpr std::uint32_t shq_0 = 1;
inline constexpr std::uint32_t shq_0_1 = 3;

struct ProfileMaterialRow {
    std::uint32_t shq_mask = 0;
    std::uint32_t stq_mask = 0;
    std::string_view name;
    std::array<std::string_view, 4> textures{};
    std::string_view effect;
};

struct TerrainMaterialRow {
    std::uint32_t mtq_mask = 0;
    std::uint32_t stq_mask = 0;
    std::string_view name;
    std::array<std::string_view, 4> textures{};
    std::string_view effect;
};

inline constexpr std::size_t registered_material_count = 242;
inline constexpr std::size_t material_count = 212;
inline constexpr std::size_t profile_material_count = 171;  // rows of the source game's table
inline constexpr std::size_t known_profile_material_count = 16;
inline constexpr std::size_t authored_entity_resource_count = 334;

extern const std::array<RegisteredMaterial, registered_material_count> registered_materials;
extern const std::array<MaterialRow, material_count> materials;
extern const std::array<ProfileMaterialRow, known_profile_material_count> profile_materials;
extern const std::array<TerrainMaterialRow, 10> profile_terrain_materials;
extern const std::array<std::string_view, 12> material_cube_aliases;
extern const std::array<std::string_view, authored_entity_resource_count> authored_entity_resources;

}  // namespace vrel::assets::detail
