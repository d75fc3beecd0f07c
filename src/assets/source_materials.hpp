#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "assets/resource_catalog.hpp"
#include "assets/source_profile.hpp"
#include "assets/world.hpp"

namespace vrel::assets {

// The resolved resources of one named material definition.
struct WorldMaterialResources {
    std::string_view name;
    std::array<std::filesystem::path, 4> textures;
    std::uint8_t slot_mask = 0;
    std::uint8_t cube_slots = 0;
    std::filesystem::path effect;
    bool active = false;
};

// The registered material that shades a world model, from its file name, image kind and the flag word.
SourceMaterialIdentity source_resource_material_identity(const WorldModel& model, std::uint32_t flags,
                                                         SourceProfile profile);

SourceMaterialIdentity source_fresh_material_identity(const WorldModel& model, SourceProfile profile);

// Resolves the named materials against the game data directory of `path`, one result per name.
std::vector<WorldMaterialResources> resolve_material_resources(const std::filesystem::path& path,
                                                               std::span<const std::string_view> names,
                                                               SourceProfile profile);

namespace detail {

// The registered name equal to `name` without regard to ASCII case under the profile's Bloom, or empty.
std::string_view registered_material(std::string_view name, const SourceProfile& profile);

// Looks the material up exactly and resolves its texture slots and effect; fails for an unknown name.
WorldMaterialResources resolve_material(const ResourceCatalog& catalog, std::string_view name,
                                        const SourceProfile& profile);

}  // namespace detail
}  // namespace vrel::assets
