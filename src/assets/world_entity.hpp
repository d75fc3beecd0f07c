#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "physics/native_numeric.hpp"

namespace vrel::assets {

// The registered source material that drives shading; the view points into a constant table.
struct SourceMaterialIdentity {
    std::string_view name;
    bool present = false;
};

inline constexpr std::uint32_t no_world_model = 0xFFFFFFFFu;

// One entity of the world file, completed by world loading and changed by the game while it runs.
struct WorldEntity {
    std::uint32_t index = 0;
    std::uint32_t model = no_world_model;
    std::uint32_t flags = 0;
    std::array<float, 3> origin{};
    std::array<float, 3> angles{};
    std::array<float, 3> scale{};
    std::array<float, 20> skills{};
    std::uint32_t flags_set = 0;
    std::uint32_t flags_clear = 0;
    std::string name;
    std::string file;
    std::string action;
    std::string material;
    std::string text1;
    std::string text2;
    float ambient = 0.0f;
    float albedo = 0.0f;
    float alpha = 50.0f;
    std::optional<float> ambient_override;
    std::optional<float> albedo_override;
    std::uint32_t path = 0;
    std::uint32_t attached = 0;
    bool legacy = false;
    std::optional<std::array<physics::Var, 3>> source_origin;
    bool uncreated = false;
    SourceMaterialIdentity material_identity;
    std::string_view material_before_wait;
    std::optional<std::string_view> runtime_material;
};

// A 4x4 column-order matrix from the entity's float origin, angles (degrees) and scale.
std::array<float, 16> world_entity_transform(const WorldEntity& entity);

}  // namespace vrel::assets
