// Entity action bindings: table lookup, profile replacements, flag variants and appearances.
#include "assets/action_bindings.hpp"

#include <algorithm>
#include <string>

#include "assets/action_binding_tables.hpp"
#include "assets/world_names.hpp"

namespace vrel::assets::detail {
namespace {

// Profile positions of the six selectors a profile binding row masks (ANO is not consulted).
constexpr std::array<SourceSelector, 6> masked_selectors = {SourceSelector::atq, SourceSelector::mtq,
                                                            SourceSelector::stq, SourceSelector::cgm,
                                                            SourceSelector::shq, SourceSelector::bloom};

// Every one of the six masks must have the bit for the profile's value. For example, STQ 2 needs
// bit 2 (value 4) set in masks[2].
bool accepts(const ProfileBindingRow& row, const SourceProfile& profile) {
    for (std::size_t i = 0; i < masked_selectors.size(); ++i)
        if ((row.masks[i] & (1u << profile[masked_selectors[i]])) == 0) return false;
    return true;
}

}  // namespace

// An empty action yields a default binding. Otherwise the action is bisected in the sorted table,
// and one that is absent fails through world_fail.
EntityBinding resolve_entity_binding(std::string_view action, std::uint32_t flags, const SourceProfile& profile) {
    if (action.empty()) return {};
    const auto row = std::lower_bound(bindings.begin(), bindings.end(), action,
                                      [](const BindingRow& r, std::string_view a) { return r.action < a; });
    if (row == bindings.end() || row->action != action)
        world_fail("unrecovered entity action '" + std::string(action) + "'");
    EntityBinding binding{row->model,     row->mesh,        row->texture, row->material,
                          row->flags_set, row->flags_clear, row->note};
    // The first accepting profile row replaces the whole base binding, note and flags included, so
    // the order of profile_bindings decides ties.
    for (const auto& p : profile_bindings) {
        if (p.action == action && accepts(p, profile)) {
            binding = {p.model, p.mesh, p.texture, p.material, p.flags_set, p.flags_clear, p.note};
            break;
        }
    }
    // Variants are read after the profile row, so a matching variant's model or texture sits on
    // top of whichever binding won. Only the first match applies.
    for (const auto& v : variants) {
        if (v.action == action && (flags & v.mask) == v.value) {
            if (!v.model.empty()) binding.model = v.model;
            if (!v.texture.empty()) binding.texture = v.texture;
            break;
        }
    }
    return binding;
}

// Both overrides are reset on every call, so values from an earlier binding of the same entity do
// not linger when no appearance row matches.
void apply_entity_binding(WorldEntity& entity, const EntityBinding& binding) {
    const std::string_view action = entity.action;
    const bool before_wait = std::find(material_before_wait_actions.begin(), material_before_wait_actions.end(),
                                       action) != material_before_wait_actions.end();
    // Only listed actions receive the bound material; every other entity gets an empty view.
    entity.material_before_wait = before_wait ? binding.material : std::string_view{};
    entity.flags_set = binding.flags_set;
    entity.flags_clear = binding.flags_clear;
    entity.ambient_override.reset();
    entity.albedo_override.reset();
    if (action.empty()) return;
    const auto row = std::find_if(appearances.begin(), appearances.end(),
                                  [&](const AppearanceRow& r) { return r.action == action; });
    if (row == appearances.end()) return;
    if (row->alpha) entity.alpha = *row->alpha;
    entity.ambient_override = row->ambient;
    entity.albedo_override = row->albedo;
}

}  // namespace vrel::assets::detail
