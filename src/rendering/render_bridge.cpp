// The render bridge's construction: entity bindings, colour and skin textures,
// body MATERIALs and every named MATERIAL state the game can switch to.
#include "rendering/render_bridge.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "assets/resource_catalog.hpp"
#include "assets/source_materials.hpp"
#include "rendering/frame_snapshot.hpp"
#include "rendering/render_bridge_impl.hpp"
#include "rendering/render_bridge_tables.hpp"
#include "rendering/scene_instances.hpp"
#include "rendering/scene_textures.hpp"
#include "rendering/source_lighting.hpp"

namespace vrel::rendering {
namespace {

// A triangle_skins entry with this value stands for "no skin"; build_bindings compares it with the
// group's first entry.
constexpr std::uint32_t no_skin = 0xFFFFFFFFu;
// A skin's MATERIAL record is four colours of four floats plus a power value: 4×4+1 = 17 values.
constexpr std::size_t material_values = 17;

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& table, std::string_view name) {
    return std::find(table.begin(), table.end(), name) != table.end();
}

// Example: a raw value of 51200 gives 50.0, and a raw 1024 gives 1.0.
float alpha_percent(physics::Var alpha) {
    return static_cast<float>(alpha.raw()) / 1024.0f;
}

// A MATERIAL definition's technique, resources and texture slots 4 to 7.
NativeMaterialState definition_state(RenderScene& scene, const assets::WorldMaterialResources& record,
                                     assets::SourceProfile profile) {
    // Slots 0 to 3 stay at their defaults. Texture k goes to slot 4+k and is cached as a cube map
    // when bit k of cube_slots is set. Example: cube_slots 0b0010 makes slot 5 a cube map.
    NativeMaterialState state;
    state.source_profile = profile;
    if (!record.effect.empty()) state.technique = technique_from_path(record.effect.string());
    state.resource_flags = record.slot_mask;
    for (std::size_t k = 0; k < record.textures.size(); ++k)
        if (!record.textures[k].empty())
            state.textures[4 + k] = cache_texture(scene, record.textures[k], (record.cube_slots & (1u << k)) != 0);
    return state;
}

}  // namespace

void copy_material_event_fields(NativeMaterialState& to, const NativeMaterialState& from) {
    // Only the event, flag, skill, texture-factor and texture-transform fields are copied.
    // Technique, resources, texture slots and colours stay as they are in `to`.
    to.events_initialized = from.events_initialized;
    to.event = from.event;
    to.event_eligible = from.event_eligible;
    to.source_flags = from.source_flags;
    to.source_flags_known = from.source_flags_known;
    to.skills = from.skills;
    to.skills_known = from.skills_known;
    to.texture_factor_known = from.texture_factor_known;
    to.texture_factor = from.texture_factor;
    to.texture_transform = from.texture_transform;
}

GameRenderBridge::GameRenderBridge(RenderScene& scene, game::GameContext& context)
    : impl_(std::make_unique<Impl>(scene, context)) {}

GameRenderBridge::~GameRenderBridge() = default;

void GameRenderBridge::advance_material_processes(physics::Var step, physics::Var elapsed) {
    impl_->advance_material_processes(step, elapsed);
}

void GameRenderBridge::reconcile_material_events(physics::Var step) {
    impl_->reconcile_material_events(step);
}

void GameRenderBridge::synchronize() {
    impl_->synchronize();
}

void GameRenderBridge::synchronize_view(const NativeGameVisualState& visual, const SourceSpriteView& view) {
    impl_->synchronize_view(visual, view);
}

GameRenderBridge::Impl::Impl(RenderScene& render_scene, game::GameContext& game_context)
    : scene(render_scene), context(game_context) {
    // The context must hold the very world object the scene uses, not an equal copy.
    if (!scene.world || &context.world != &*scene.world)
        throw std::invalid_argument("Game render bridge requires the exact final physics world");
    const std::size_t count = scene.world->entities.size();
    // The physics bodies, visuals and world entities share one index per entity, so their counts
    // must match.
    if (context.physics.bodies.size() != count || context.visuals.size() != count)
        throw std::invalid_argument("Game render bridge entity, physics and visual identities differ");
    const assets::SourceProfile source_profile = profile();

    // Builtins are registered first. cache_named_material ignores names that already exist, so a
    // later state cannot replace them.
    for (const std::string_view name : bridge_tables::builtin_materials) {
        NamedMaterial& material = named_materials.try_emplace(std::string(name)).first->second;
        material.state.source_profile = source_profile;
        if (!initialize_builtin_material_state(material.state, name))
            throw std::logic_error("Source engine builtin MATERIAL definition is unavailable");
        material.builtin = true;
    }

    const std::filesystem::path container = context.data_dir / bridge_tables::resource_container;
    const std::vector<std::filesystem::path> colors =
        assets::resolve_resources(container, bridge_tables::color_resources, source_profile);
    // colors.at(n) throws if fewer resources resolved than color_textures holds.
    for (std::size_t n = 0; n < color_textures.size(); ++n)
        color_textures[n] = cache_texture(scene, colors.at(n), false);

    // Bindings must exist before prepare_named_materials, which walks every entity's bindings.
    build_bindings();
    prepare_named_materials();

    // Each instance's name buffer is reserved for the longest named material, so assigning any
    // named material's name to it later fits the existing capacity.
    std::size_t longest = 0;
    for (const auto& [name, material] : named_materials) longest = std::max(longest, name.size());
    for (Instance& instance : scene.instances) instance.material_name.reserve(longest);

    record_identity();
    synchronize();
    // This snapshot is built only to count submitted geometry. The counts are copied into the
    // scene statistics.
    FrameSnapshot snapshot;
    snapshot.scene = &scene;
    snapshot.instances = scene.instances.data();
    snapshot.instance_count = scene.instances.size();
    snapshot.material_effects = true;
    snapshot.visibility_revision = 1;
    const SubmittedSceneCounts counts = submitted_scene_counts(snapshot);
    SceneStatistics& s = scene.statistics;
    s.mesh_vertices = counts.mesh_vertices;
    s.mesh_triangles = counts.mesh_triangles;
    s.mesh_groups = counts.mesh_groups;
    s.world_materials = counts.world_materials;
    s.world_models = counts.world_models;
    s.world_instances = counts.world_instances;
    s.world_entities = counts.world_entities;
    s.world_vertices = counts.world_vertices;
    s.world_triangles = counts.world_triangles;
    s.world_sprite_entities = counts.world_sprite_entities;
    s.world_omitted_sprite_entities = counts.world_omitted_sprite_entities;
    s.world_hidden_entities = counts.world_hidden_entities;
    s.sprite_private_flags_unknown = counts.sprite_private_flags_unknown;
    s.sprite_cached_euler_unknown = counts.sprite_cached_euler_unknown;
    s.world_unresolved_actions = counts.world_unresolved_actions;
    s.world_lightmaps = counts.world_lightmaps;
}

void GameRenderBridge::Impl::build_bindings() {
    const assets::WorldScene& w = world();
    const assets::SourceProfile source_profile = profile();
    const std::filesystem::path container = context.data_dir / bridge_tables::resource_container;

    // The six body MATERIAL definitions: technique, resource flags and texture slots 4 to 7.
    const std::vector<assets::WorldMaterialResources> body_records =
        assets::resolve_material_resources(container, bridge_tables::body_materials, source_profile);
    // All six definitions must resolve as active, or construction throws.
    std::array<NativeMaterialState, 6> body_definitions;
    for (std::size_t n = 0; n < body_definitions.size(); ++n) {
        const assets::WorldMaterialResources& record = body_records.at(n);
        if (!record.active) throw std::runtime_error("Source body color MATERIAL definition is unavailable");
        body_definitions[n] = definition_state(scene, record, source_profile);
    }

    // There is one Entity per world entity, and each takes its event material from
    // runtime_material.
    entities.resize(w.entities.size());
    for (std::size_t e = 0; e < entities.size(); ++e) {
        entities[e].entity = static_cast<std::uint32_t>(e);
        entities[e].event_material = w.entities[e].runtime_material;
    }

    model_identities.resize(w.models.size());
    constexpr std::array<std::uint32_t, 4> identity_flags{0u, 0x20000u, 0x400000u, 0x420000u};
    for (std::size_t m = 0; m < w.models.size(); ++m) {
        // names[k] is set only when the identity for identity_flags[k] is present; the other names
        // stay empty.
        for (std::size_t k = 0; k < identity_flags.size(); ++k) {
            const assets::SourceMaterialIdentity identity =
                assets::source_resource_material_identity(w.models[m], identity_flags[k], source_profile);
            if (identity.present) model_identities[m].names[k] = identity.name;
        }
    }

    // Sized for every entity, but only sprite entities are filled in.
    sprite_orientations.resize(w.entities.size());
    for (const SourceSprite& sprite : scene.sprites) {
        Entity& entity = entities.at(sprite.entity);
        const assets::WorldEntity& world_entity = w.entities.at(sprite.entity);
        SpriteOrientation& orientation = sprite_orientations.at(sprite.entity);
        entity.sprite = true;
        // The private flags count as known when the action is listed, or when there is no action
        // and the file is listed.
        orientation.private_flags_known =
            listed(bridge_tables::known_sprite_actions, world_entity.action) ||
            (world_entity.action.empty() && listed(bridge_tables::known_sprite_files, world_entity.file));
        orientation.follows_body = listed(bridge_tables::body_following_sprite_actions, world_entity.action);
        orientation.euler_known = !world_entity.uncreated;
        const physics::ScriptVec angles = physics::body_source(context.physics.body(sprite.entity).angles);
        orientation.angles = {angles.x, angles.y, angles.z};
        // Each angle's raw value is divided by 1024, as in alpha_percent. Example: raw 92160 gives
        // 90.0.
        for (std::size_t a = 0; a < 3; ++a)
            orientation.orientation[a] = static_cast<float>(orientation.angles[a].raw()) / 1024.0f;
    }

    const game::ComponentIds& ids = context.components;
    for (std::size_t i = 0; i < scene.instances.size(); ++i) {
        Instance& instance = scene.instances[i];
        // Instances with no entity get no binding. Each other instance gets exactly one binding.
        if (!instance.entity) continue;
        const std::uint32_t e = *instance.entity;
        Entity& entity = entities.at(e);
        InstanceBinding binding;
        binding.instance = static_cast<std::uint32_t>(i);
        binding.base_texture = instance.base_texture;
        binding.material.source_profile = source_profile;
        binding.material.shader_variants = instance.material.shader_variants;
        binding.material.alpha_variants = instance.material.alpha_variants;
        // Only slots 0 to 3 come from the instance; slots 4 to 7 are filled from definitions.
        for (std::size_t k = 0; k < 4; ++k) binding.material.textures[k] = instance.material.textures[k];

        const assets::ModelGroup* group = nullptr;
        if (instance.group) {
            group = &source_model_group(scene, e, *instance.group);
            if (instance.skin) {
                const assets::Skin& skin = group->skins.at(*instance.skin);
                // A skin MATERIAL must be either empty or exactly 17 values; any other length
                // throws.
                if (!skin.material.empty() && skin.material.size() != material_values)
                    throw std::runtime_error("Incomplete original MATERIAL record in source NULL binding");
                if (skin.material.size() == material_values) {
                    NativeMaterialState& m = binding.material;
                    // The record layout is: 0–3 diffuse, 4–7 ambient, 8–11 specular, 12–15
                    // emissive, 16 power.
                    for (std::size_t k = 0; k < 4; ++k) {
                        m.diffuse[k] = skin.material[k];
                        m.ambient[k] = skin.material[4 + k];
                        m.specular[k] = skin.material[8 + k];
                        m.emissive[k] = skin.material[12 + k];
                    }
                    m.power = skin.material[16];
                    m.colors_known = 0x0FFF;
                    m.power_known = true;
                    m.material_values_set = true;
                    m.values_locked = true;
                }
                if (!skin.material_text.empty()) binding.material.technique = technique_from_path(skin.material_text);
            }
            // skin_table applies only to group 0. The group's first triangle skin must be no_skin
            // when the instance has no skin, or equal to the instance's skin index.
            const bool first_entry = *instance.group == 0 && !group->triangle_skins.empty();
            binding.skin_table = first_entry && ((group->triangle_skins.front() == no_skin && !instance.skin) ||
                                                 (instance.skin && *instance.skin == group->triangle_skins.front()));
            // A group with more than one frame is added once to the entity's animated groups.
            if (group->frames.size() > 1 && std::find(entity.animated_groups.begin(), entity.animated_groups.end(),
                                                      *instance.group) == entity.animated_groups.end())
                entity.animated_groups.push_back(*instance.group);
            // Skin textures are cached once per group and shared by every binding of that group.
            // The caching starts at skin 1, so skin 0 gets no entry here.
            if (binding.skin_table && !group->skins.empty()) {
                const auto [found, created] = skin_textures.try_emplace(group);
                if (created)
                    for (std::size_t k = 1; k < group->skins.size(); ++k)
                        found->second.push_back(cache_model_skin(scene, e, *instance.group, static_cast<unsigned>(k)));
                binding.skins = &found->second;
            }
        }
        const float alpha = alpha_percent(context.visuals.at(e).alpha);
        configure_material_state(binding.material, "", instance.flags, alpha);

        bool body_shell = false;
        // p_arac_kaporta uses colour set 0 and p_robot_kaporta uses set 1. color_set is assigned
        // only with skin_table, but the entity is marked body_color regardless. The other parts
        // need skin_table to be marked at all.
        if (e == ids.p_arac_kaporta || e == ids.p_robot_kaporta) {
            const std::int32_t set = e == ids.p_arac_kaporta ? 0 : 1;
            if (binding.skin_table) binding.color_set = set;
            entity.body_color = true;
            body_shell = true;
        } else if ((e == ids.p_arac_ayna || e == ids.p_arac_direx || e == ids.p_arac_koltuk) && binding.skin_table) {
            binding.color_set = 0;
            entity.body_color = true;
        } else if (e == ids.p_robot_mekanik && binding.skin_table) {
            binding.color_set = 1;
            entity.body_color = true;
        }

        if (body_shell) {
            // Each of the three states starts as a copy of the instance material, then takes
            // technique, resource flags and slots 4 to 7 from the definition row
            // body_material_index picks.
            binding.body_materials = std::make_unique<std::array<NativeMaterialState, 3>>();
            std::size_t longest = instance.material_name.size();
            for (unsigned j = 0; j < 3; ++j) {
                const std::string_view name = body_material_name(entity, j);
                const NativeMaterialState& definition = body_definitions.at(body_material_index(entity, j));
                NativeMaterialState& state = (*binding.body_materials)[j];
                state = instance.material;
                state.source_profile = source_profile;
                state.technique = definition.technique;
                for (std::size_t k = 4; k < 8; ++k) state.textures[k] = definition.textures[k];
                state.resource_flags = definition.resource_flags;
                configure_material_state(state, name, instance.flags, alpha);
                initialize_source_material_event_state(state, name);
                longest = std::max(longest, name.size());
            }
            instance.material_name.reserve(longest);
        }
        entity.bindings.push_back(std::move(binding));
    }

    // Animation is prepared once per entity, after all of its bindings have listed their animated
    // groups.
    for (const Entity& entity : entities)
        if (!entity.animated_groups.empty()) prepare_entity_animation(scene, entity.entity);
}

void GameRenderBridge::Impl::prepare_named_materials() {
    const assets::WorldScene& w = world();
    const assets::SourceProfile source_profile = profile();
    // Every binding's current material and body materials are cached under their names. The first
    // state seen for a name wins.
    for (const Entity& entity : entities) {
        for (const InstanceBinding& binding : entity.bindings) {
            const Instance& instance = scene.instances[binding.instance];
            cache_named_material(instance.material_name, instance.material);
            if (binding.body_materials)
                for (unsigned j = 0; j < 3; ++j)
                    cache_named_material(body_material_name(entity, j), (*binding.body_materials)[j]);
        }
    }

    std::vector<std::string_view> initial;
    // A name is collected only when it is non-empty, not yet named, and not already collected. All
    // collected names resolve in one call, and records.at(n) matches initial[n].
    const auto add = [&](std::string_view name) {
        if (name.empty() || named_materials.find(name) != named_materials.end()) return;
        if (std::find(initial.begin(), initial.end(), name) == initial.end()) initial.push_back(name);
    };
    for (const assets::WorldEntity& entity : w.entities)
        if (entity.material_identity.present) add(entity.material_identity.name);
    for (const std::string_view name : bridge_tables::tree_materials) add(name);
    if (!initial.empty()) {
        const std::filesystem::path container = context.data_dir / bridge_tables::resource_container;
        const std::vector<assets::WorldMaterialResources> records =
            assets::resolve_material_resources(container, initial, source_profile);
        for (std::size_t n = 0; n < initial.size(); ++n) {
            const assets::WorldMaterialResources& record = records.at(n);
            if (!record.active) throw std::logic_error("Source initial MATERIAL definition is unavailable");
            NativeMaterialState state = definition_state(scene, record, source_profile);
            // Initial definitions are configured with flags 0 and alpha 50.
            configure_material_state(state, initial[n], 0, 50.0f);
            cache_named_material(initial[n], state);
        }
    }

    // Only entities with a model that has indices and an imported-mesh material name are
    // considered, and only names already registered get tangents turned off.
    for (const assets::WorldEntity& entity : w.entities) {
        if (entity.model == assets::no_world_model) continue;
        const assets::WorldModel& model = w.models.at(entity.model);
        if (model.mesh.indices.empty()) continue;
        const std::optional<std::string_view> name = source_imported_mesh_material(entity.action);
        if (!name || name->empty()) continue;
        const auto found = named_materials.find(*name);
        if (found != named_materials.end()) apply_source_imported_mesh_tangent_off(found->second.state, entity.action);
    }
}

std::size_t GameRenderBridge::Impl::body_material_index(const Entity& entity, unsigned variant) const {
    // Row 0 belongs to p_arac_kaporta and any other entity uses row 1. Example: variant 2 on row 1
    // gives index 5.
    const unsigned row = entity.entity == context.components.p_arac_kaporta ? 0u : 1u;
    return 3 * row + variant;
}

std::string_view GameRenderBridge::Impl::body_material_name(const Entity& entity, unsigned variant) const {
    return bridge_tables::body_materials.at(body_material_index(entity, variant));
}

GameRenderBridge::Impl::NamedMaterial& GameRenderBridge::Impl::named(std::string_view name) {
    const auto found = named_materials.find(name);
    if (found == named_materials.end())
        throw std::logic_error("Source current MATERIAL has no prepared actual named binding");
    return found->second;
}

void GameRenderBridge::Impl::cache_named_material(std::string_view name, const NativeMaterialState& state) {
    // Empty names, states not marked named, and names already present are all ignored.
    if (name.empty() || !state.named || named_materials.find(name) != named_materials.end()) return;
    NamedMaterial& material = named_materials.try_emplace(std::string(name)).first->second;
    material.state = state;
    if (!material.state.events_initialized) initialize_source_material_event_state(material.state, name);
    if (name != water_material_name) return;
    // The water bitmap is taken from slot 4 before slots 4 to 7 are reset. The technique is forced
    // to fixed_function, and one event slot is made per entity.
    material.water_bitmap = state.textures[4];
    initialize_water_material_source_defaults(material.water, material.state);
    material.state.technique = MaterialTechnique::fixed_function;
    for (std::size_t k = 4; k < 8; ++k) material.state.textures[k].reset();
    configure_material_state(material.state, water_material_name, 0, 50.0f);
    material.events.resize(entities.size());
    for (std::size_t e = 0; e < entities.size(); ++e) material.events[e].entity = static_cast<std::uint32_t>(e);
    material.active.reserve(entities.size());
}

void GameRenderBridge::Impl::publish_material(std::string_view name, const NamedMaterial& material) {
    const NativeMaterialState& named_state = material.state;
    for (Entity& entity : entities) {
        for (InstanceBinding& binding : entity.bindings) {
            Instance& instance = scene.instances[binding.instance];
            // An instance is updated only when its entity's event material and its current
            // material name both equal `name`.
            if (entity.event_material && *entity.event_material == name && instance.material_name == name) {
                NativeMaterialState& m = instance.material;
                bool differs = m.technique != named_state.technique || m.resource_flags != named_state.resource_flags;
                for (std::size_t k = 4; k < 8; ++k) differs = differs || m.textures[k] != named_state.textures[k];
                // The technique, flags and slots 4 to 7 are rewritten and reconfigured only when
                // one of them differs. The event fields are copied every time.
                if (differs) {
                    m.technique = named_state.technique;
                    m.resource_flags = named_state.resource_flags;
                    for (std::size_t k = 4; k < 8; ++k) m.textures[k] = named_state.textures[k];
                    m.source_profile = profile();
                    // The texture transform is restored after reconfiguration, so the instance
                    // keeps its own.
                    const std::array<float, 16> transform = m.texture_transform;
                    configure_instance_material(scene, instance, name, instance.alpha_percent);
                    m.texture_transform = transform;
                    instance.tint = m.diffuse;
                }
                copy_material_event_fields(m, named_state);
                ensure_source_tangents(scene, instance);
            }
            // Body materials that match `name` receive only the event fields; their technique and
            // textures stay unchanged.
            if (binding.body_materials)
                for (unsigned j = 0; j < 3; ++j)
                    if (name == body_material_name(entity, j))
                        copy_material_event_fields((*binding.body_materials)[j], named_state);
        }
    }
}

}  // namespace vrel::rendering
