// What the path actors change on their entities before the game, and which
// actor drives each path group.

#include <algorithm>

#include "game/world_actor_flags.hpp"
#include "game/world_path_tables.hpp"
#include "game/world_paths.hpp"

namespace vrel::game {

namespace {

// Hidden fish keep skill 19 at 0, which the source game's scripts read as "off".
void gate_off(assets::WorldEntity& entity, VisualState& visual, std::uint32_t bits) {
    set_entity_flag(entity, bits);
    visual.invisible = true;
    entity.skills[18] = 0.0f;
}

void hide_path(assets::WorldEntity& entity, VisualState& visual) {
    set_entity_flag(entity, entity_invisible | entity_passable);
    visual.invisible = true;
}

}  // namespace

void prepare_world_paths(assets::WorldScene& scene, SharedState& shared, std::vector<VisualState>& visuals) {
    // The gate is the particle setting's raw value being exactly 0; any nonzero value leaves every
    // gated actor as authored.
    const bool gated_off = shared.particle_count.raw() == 0;
    for (std::size_t i = 0; i < scene.entities.size(); ++i) {
        auto& entity = scene.entities[i];
        const std::string_view action = entity.action;
        if (action.empty()) continue;
        // at() throws if visuals is shorter than the entity list, so the two must stay
        // index-aligned.
        VisualState& visual = visuals.at(i);
        // Only the helicopter's path model is hidden here; its body and rotor keep their authored
        // flags.
        if (action == helicopter_path_action) hide_path(entity, visual);
        for (const auto& row : trio_bindings) {
            if (action == row.path) hide_path(entity, visual);
            if (std::find(row.fish.begin(), row.fish.end(), action) != row.fish.end()) {
                set_entity_flag(entity, entity_passable);
                // Only rows marked gated are affected. With the setting at 0 the shark1 fish stay
                // visible while the swordfish and shark2 fish are hidden; trio path models are
                // hidden either way.
                if (row.gated && gated_off) gate_off(entity, visual, entity_invisible | entity_passable);
            }
        }
        for (std::size_t s = 0; s < school_paths.size(); ++s) {
            const bool is_path = action == school_paths[s];
            const bool is_fish =
                std::find(school_fish[s].begin(), school_fish[s].end(), action) != school_fish[s].end();
            if (is_path) hide_path(entity, visual);
            if (is_fish) set_entity_flag(entity, entity_passable);
            // Every school is gated, path and fish alike. Only the invisible bit is added because
            // both kinds already carry passable from the lines above.
            if ((is_path || is_fish) && gated_off) gate_off(entity, visual, entity_invisible);
        }
    }
}

// Each group resolves to the actor whose dispatch moves it. Helicopter parts give the body, a
// trio's path or fish give its middle fish (fish_m_shark1c gives fish_m_shark1b), and a school's
// path or fish give the school's path.
std::string_view world_paths_source_owner(std::string_view action) {
    if (action.empty()) return {};
    if (action == helicopter_body_action || action == helicopter_rotor_action || action == helicopter_path_action)
        return helicopter_body_action;
    for (const auto& row : trio_bindings)
        if (action == row.path || std::find(row.fish.begin(), row.fish.end(), action) != row.fish.end())
            return row.fish[1];
    for (std::size_t s = 0; s < school_paths.size(); ++s)
        if (action == school_paths[s] ||
            std::find(school_fish[s].begin(), school_fish[s].end(), action) != school_fish[s].end())
            return school_paths[s];
    return {};
}

}  // namespace vrel::game
