#pragma once

#include <cstdint>
#include <string_view>

#include "assets/source_profile.hpp"
#include "assets/world_entity.hpp"

namespace vrel::assets::detail {

// What an entity's action does to its resources: views into the constant tables (or, for the material
// fallback of world loading, into the entity's own text).
struct EntityBinding {
    std::string_view model;
    std::string_view mesh;
    std::string_view texture;
    std::string_view material;
    std::uint32_t flags_set = 0;
    std::uint32_t flags_clear = 0;
    std::string_view note;
};

// The binding of an action under the entity's authored flags and the profile; fails for an unknown action.
EntityBinding resolve_entity_binding(std::string_view action, std::uint32_t flags, const SourceProfile& profile);

// Material before wait, flag words and appearance of the entity from its action and resolved binding.
void apply_entity_binding(WorldEntity& entity, const EntityBinding& binding);

}  // namespace vrel::assets::detail
