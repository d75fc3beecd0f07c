// The render bridge's MATERIAL events: the water restart and its resumptions,
// sprite angles and the start of an event on each change of an entity's override.
#include <algorithm>
#include <stdexcept>

#include "rendering/render_bridge_impl.hpp"

namespace vrel::rendering {
namespace {

// freeze_mode above this ends a slot's resumptions for the update; at or below the second they run.
constexpr std::int32_t freeze_ends_resumption = 2047;
constexpr std::int32_t freeze_allows_resumption = 1023;

// Both public steps call this before touching any table, so a negative step throws and leaves
// every state as it was.
void check_step(physics::Var step) {
    if (step.raw() < 0) throw std::invalid_argument("Source material time step is negative");
}

// Bits in flags_set are added and bits in flags_clear then removed, so clearing wins: flags 0x1,
// set 0x2, clear 0x1 gives 0x2.
std::uint32_t effective_flags(const assets::WorldEntity& entity) {
    return (entity.flags | entity.flags_set) & ~entity.flags_clear;
}

}  // namespace

void GameRenderBridge::Impl::restart_water() {
    const std::uint64_t starts = context.shared.water_material_revision;
    // Runs once per distinct revision value, so the call from advance_material_processes and the
    // later one from reconcile_material_events in the same update return here unless the game
    // applied the water again in between.
    if (starts == seen_water_starts) return;
    NamedMaterial& water = named(water_material_name);
    if (!water.water_bitmap) throw std::logic_error("Source water action has no prepared actual MTI_denz_nor bitmap");
    NativeMaterialState& state = water.state;
    // The bitmap goes into texture slot 4, and the transform's first two diagonal elements are set
    // to 40 before the configuration runs.
    state.resource_flags |= 1;
    state.textures[4] = *water.water_bitmap;
    state.technique = MaterialTechnique::water_entskin;
    state.texture_transform[0] = 40.0f;
    state.texture_transform[5] = 40.0f;
    // The MATERIAL configuration resets the transform; the water action's own elements survive it.
    const std::array<float, 16> kept = state.texture_transform;
    configure_material_state(state, water_material_name, 0, 50.0f);
    state.texture_transform = kept;
    // The revision is recorded only after the configuration returns, so a throw above leaves it
    // unseen and the next call tries the restart again.
    seen_water_starts = starts;
    publish_material(water_material_name, water);
}

void GameRenderBridge::Impl::advance_material_processes(physics::Var step, physics::Var elapsed) {
    check_step(step);
    // The restart is checked before the elapsed test, so a reapplied water MATERIAL restarts even
    // when no time has passed.
    restart_water();
    if (elapsed.raw() <= 0) return;
    for (auto& [name, material] : named_materials) {
        bool resumed = false;
        // active holds each slot index whose resumes first rose from zero in
        // reconcile_material_events, once per slot.
        for (const std::uint32_t k : material.active) {
            const EventSlot& slot = material.events.at(k);
            // resumes is not lowered here, so a slot started twice resumes twice on every later
            // update.
            for (std::uint64_t r = 0; r < slot.resumes; ++r) {
                // The shared freeze value is read again before each resumption rather than once
                // per material.
                const std::int32_t freeze = context.shared.freeze_mode.raw();
                // The break leaves only this slot's resumption loop; later slots of the same
                // material are still visited and break on the same value.
                if (freeze > freeze_ends_resumption) break;
                // Between the two limits only slots with no entity run; a slot tied to an entity
                // is passed over but its loop keeps counting.
                if (slot.entity != game::unset_entity && freeze > freeze_allows_resumption) continue;
                resume_water_material_event(material.water, material.state, step);
                resumed = true;
            }
        }
        // Publication happens once per material, and only when at least one resumption ran.
        if (resumed) publish_material(name, material);
    }
}

void GameRenderBridge::Impl::reconcile_material_events(physics::Var step) {
    check_step(step);
    const assets::WorldScene& w = world();
    for (const SourceSprite& sprite : scene.sprites) {
        SpriteOrientation& orientation = sprite_orientations.at(sprite.entity);
        // Sprites whose private flags are unknown, or whose entity is uncreated, keep their
        // previous angles.
        if (!orientation.private_flags_known || w.entities.at(sprite.entity).uncreated) continue;
        const physics::ScriptVec converted = physics::body_source(context.physics.body(sprite.entity).angles);
        const std::array<physics::Var, 3> angles{converted.x, converted.y, converted.z};
        // The first pass always records; later passes record again only for body-following sprites
        // whose angles moved. A sprite with euler_known and follows_body false is never updated
        // again.
        if (orientation.euler_known && !(orientation.follows_body && angles != orientation.angles)) continue;
        orientation.euler_known = true;
        orientation.angles = angles;
        // Each raw angle is divided by 1024, so a raw value of 2048 becomes 2.0.
        for (std::size_t a = 0; a < 3; ++a) orientation.orientation[a] = static_cast<float>(angles[a].raw()) / 1024.0f;
    }

    restart_water();

    for (Entity& entity : entities) {
        const std::uint32_t e = entity.entity;
        const game::VisualState& visual = context.visuals.at(e);
        const assets::WorldEntity& world_entity = w.entities.at(e);
        // A pending entity takes the world's runtime material as its baseline, so its first
        // override is compared against that name instead of starting nothing.
        if (entity.event_pending && !entity.event_material && world_entity.runtime_material)
            entity.event_material = world_entity.runtime_material;
        if (!visual.material_override) {
            // Without an override the baseline is dropped, unless the entity is still pending.
            if (!entity.event_pending) entity.event_material.reset();
            continue;
        }
        std::string_view override_name = visual.material;
        // An override with an empty name on a modelled entity takes the model's default name
        // chosen by two flag bits.
        if (override_name.empty() && world_entity.model != assets::no_world_model) {
            const std::uint32_t flags = effective_flags(world_entity);
            // Bit 17 alone gives index 1, bit 22 alone 2, both 3, neither 0.
            const std::size_t index = ((flags >> 17) & 1u) + 2 * ((flags >> 22) & 1u);
            const std::optional<std::string_view>& identity = model_identities.at(world_entity.model).names[index];
            if (identity) {
                // The chosen name is handed back to the game context as the entity's material, and
                // becomes the name compared below.
                context.set_material(e, *identity);
                override_name = *identity;
            }
        }
        // An event starts only on a change from a known earlier name; the first override on an
        // entity with no baseline only records the name.
        const bool change = entity.event_material && override_name != *entity.event_material;
        entity.event_material = override_name;
        entity.event_pending = false;
        if (!change || override_name.empty()) continue;

        NamedMaterial& material = named(override_name);
        NativeMaterialState& state = material.state;
        // Ineligible states are skipped before any event field changes, and nothing is published
        // for them.
        if (!source_material_default_event_eligible(state)) continue;
        if (state.event == material_event::water) {
            start_water_material_event(material.water, state, step);
            // Only the exact water name has slots; a name equal to it but for case starts unrecorded.
            if (!material.events.empty()) {
                // Slots are indexed by entity number, so an entity outside the slot table throws
                // here.
                EventSlot& slot = material.events.at(e);
                // Only the first start of a slot adds it to active; repeats just raise its count,
                // so active never lists a slot twice.
                if (slot.resumes++ == 0) material.active.push_back(e);
            }
        } else if (state.event == material_event::view_every_frame ||
                   state.event == material_event::view_while_skill1) {
            // The started kinds and the started flag in both masks are what synchronize_view
            // requires before it runs a view event.
            state.event =
                state.event == material_event::view_every_frame ? started_view_every_frame : started_view_while_skill1;
            state.source_flags |= started_event_flag;
            state.source_flags_known |= started_event_flag;
        }
        publish_material(override_name, material);
    }
}

}  // namespace vrel::rendering
