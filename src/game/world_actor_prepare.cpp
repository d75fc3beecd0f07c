// What the world actors change on their entities once, before the game starts.

#include <stdexcept>

#include "game/world_actor_flags.hpp"
#include "game/world_actor_tables.hpp"
#include "game/world_actors.hpp"

namespace vrel::game {

using physics::Var;

// Requires one visual per entity, at the same index; entities without an action are skipped, and
// path preparation runs only after every entity has been handled.
void prepare_world_actors(assets::WorldScene& scene, SharedState& shared, std::vector<VisualState>& visuals) {
    if (visuals.size() != scene.entities.size())
        throw std::logic_error("World actor preparation requires finalized visuals");
    for (std::size_t i = 0; i < scene.entities.size(); ++i) {
        auto& entity = scene.entities[i];
        auto& visual = visuals[i];
        const std::string_view action = entity.action;
        if (action.empty()) continue;
        if (action_in(cycle_actions, action)) {
            // Flags are read once, before this block sets any, so the tests below see the world
            // file's flags plus any earlier overrides.
            const std::uint32_t flags = entity_flags(entity);
            // Without flag 1 an animated prop is scenery the car passes through.
            if ((flags & entity_flag1) == 0) set_entity_flag(entity, entity_passable);
            // A zero period becomes 1.0; the cycle later divides by its period, and
            // percent_per_update throws on zero.
            if (entity.skills[0] == 0.0f) entity.skills[0] = 1.0f;
            if ((flags & entity_flag2) != 0)
                entity.ambient_override = static_cast<float>(Var::from_float(entity.skills[1]).to_double());
            // Translucency needs both flag 3 and a nonzero third skill; the same alpha goes to the
            // visual as a Var and to the entity as a float.
            if ((flags & entity_flag3) != 0 && entity.skills[2] != 0.0f) {
                const Var alpha = Var::from_float(entity.skills[2]);
                set_entity_flag(entity, entity_translucent);
                visual.translucent = true;
                visual.alpha = alpha;
                entity.alpha = static_cast<float>(alpha.to_double());
            }
        }
        if (action_in(facing_actions, action)) {
            set_entity_flag(entity, entity_passable);
            clear_entity_flag(entity, entity_flag_bit18);
            entity.material = facing_material;
            // Facing planes other than the only-turn action are made opaque at 100 %; the
            // only-turn plane keeps any translucency.
            if (action != only_turn_action) {
                clear_entity_flag(entity, entity_translucent);
                visual.translucent = false;
                visual.alpha = Var{102400};
                entity.alpha = 100.0f;
            }
        }
        if (action_in(blinking_skin_actions, action) || action == start_lamp_action ||
            action == start_lamp_partner_action)
            visual.skin = 1;
    }
    prepare_world_paths(scene, shared, visuals);
}

}  // namespace vrel::game
