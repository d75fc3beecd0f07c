/*
 * Binds native game roles to the loaded world's entities and then tunes the collision world for
 * them. bootstrap_game resolves the bootstrap aliases under the world's profile, copies the
 * profile-derived values into the shared state and creates the tree leaves. It then walks every
 * entity once: bind_components, bind_path and bind_pickup each claim it by its action name, and
 * its hidden and translucent flags go into a fresh visual state. After the walk, check_complete
 * and the morph and vertex checks throw through bootstrap_fail on the first gap, and the car and
 * camera target are moved to the spawn pose. initialize_game_physics runs later on the built
 * collision world, re-applying that pose to the bodies and setting pickups on the ground.
 */
#include "game/bootstrap.hpp"

#include <stdexcept>
#include <string>

#include "assets/resource_catalog.hpp"
#include "game/bootstrap_checks.hpp"
#include "game/bootstrap_profile.hpp"
#include "game/bootstrap_tables.hpp"
#include "game/game_context.hpp"
#include "game/source_leaves.hpp"
#include "game/world_actors.hpp"

namespace vrel::game {

using physics::Var;

namespace detail {

void bootstrap_fail(std::string_view message, std::string_view name) {
    throw std::runtime_error("Original game bootstrap: " + std::string(message) + " '" + std::string(name) + "'");
}

const std::vector<assets::ModelGroup>& bootstrap_model(const assets::WorldScene& world, unsigned entity) {
    const auto& record = world.entities.at(entity);
    const assets::Model* model = nullptr;
    // A model index past the end of world.models is treated as no model rather than read; an
    // entity index past the end makes at() throw std::out_of_range.
    if (record.model < world.models.size()) {
        const auto& world_model = world.models[record.model];
        // When both exist, the binding (morphed) model is used instead of the plain one.
        model = world_model.binding_model ? world_model.binding_model.get() : world_model.model.get();
    }
    if (model == nullptr) bootstrap_fail("missing original model for", record.action);
    if (model->groups.empty()) bootstrap_fail("missing original geometry for", record.action);
    return model->groups;
}

}  // namespace detail

namespace {

using detail::bootstrap_fail;
using detail::bootstrap_model;

// Adds bits to the entity's set-mask and takes them off its clear-mask, then the reverse for `clear`.
void apply_flag_mask(assets::WorldEntity& entity, std::uint32_t set, std::uint32_t clear) {
    // Set bits go in first and clear bits second, so a bit named in both ends up cleared: it lands
    // in flags_clear and is taken back out of flags_set.
    entity.flags_set |= set;
    entity.flags_clear &= ~set;
    entity.flags_clear |= clear;
    entity.flags_set &= ~clear;
}

std::uint32_t effective_flags(const assets::WorldEntity& entity) {
    // The clear mask wins over both the entity's own flags and the set mask.
    return (entity.flags | entity.flags_set) & ~entity.flags_clear;
}

// The entity's model must carry a morph loaded from exactly `path`.
void require_morph(const assets::WorldScene& world, unsigned entity, const std::filesystem::path& path) {
    // Called first for its checks: it throws on a missing model, so the models[] index below is
    // known to be in range.
    bootstrap_model(world, entity);
    const auto& world_model = world.models[world.entities[entity].model];
    if (!world_model.binding_model || world_model.binding_model_path != path)
        bootstrap_fail("missing source-selected morph for", world.entities[entity].action);
}

std::size_t first_group_vertices(const assets::WorldScene& world, unsigned entity) {
    // bootstrap_model throws on an empty group list, so front() always has a group to read.
    return bootstrap_model(world, entity).front().source_vertices.size();
}

// The path number of a "zipla_path_NN" action, or 0.
std::uint32_t path_number(std::string_view action) {
    // Only exactly two digits after the prefix are accepted: "zipla_path_7" and "zipla_path_007"
    // give 0. "zipla_path_17" gives 17, and "zipla_path_24" gives 0 because it is above last_path.
    // 0 doubles as "not a path".
    if (action.size() != path_action_prefix.size() + 2 || !action.starts_with(path_action_prefix)) return 0;
    const char tens = action[action.size() - 2];
    const char ones = action[action.size() - 1];
    if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return 0;
    const std::uint32_t n = static_cast<std::uint32_t>(tens - '0') * 10 + static_cast<std::uint32_t>(ones - '0');
    return n >= first_path && n <= last_path ? n : 0;
}

std::string path_name(std::uint32_t n) {
    // The inverse of path_number for two-digit numbers, e.g. 5 gives "zipla_path_05"; it is used
    // only to name a missing path in the failure text.
    std::string name(path_action_prefix);
    name += static_cast<char>('0' + n / 10);
    name += static_cast<char>('0' + n % 10);
    return name;
}

bool fixed_height_path(std::uint32_t n) {
    for (const auto fixed : fixed_height_paths)
        if (fixed == n) return true;
    return false;
}

void bind_components(assets::WorldScene& world, unsigned i, ComponentIds& ids, VisualState& visual) {
    auto& entity = world.entities[i];
    // Every row whose action equals the entity's claims it, and a second entity with the same
    // action throws instead of replacing the first.
    for (const auto& row : components) {
        if (row.action != entity.action) continue;
        if (ids.*row.slot != unset_entity) bootstrap_fail("duplicate required component", row.action);
        bootstrap_model(world, i);
        ids.*row.slot = i;
        apply_flag_mask(entity, row.set_bits, row.clear_bits);
        // The row's percent goes through Var first, and entity.alpha is read back from the raw
        // value over 1024. This keeps the entity's float in step with the quantised visual alpha;
        // e.g. 70 gives raw 71680 and then 70.0.
        if (row.alpha != keep_alpha) {
            visual.alpha = Var::from_float(static_cast<float>(row.alpha));
            entity.alpha = static_cast<float>(visual.alpha.raw()) / 1024.0f;
        }
    }
}

void bind_path(assets::WorldScene& world, unsigned i, ComponentIds& ids) {
    auto& entity = world.entities[i];
    const std::uint32_t n = path_number(entity.action);
    // Entities that are not jump paths are left untouched.
    if (n == 0) return;
    if (ids.paths[n] != unset_entity) bootstrap_fail("duplicate required path", entity.action);
    // The vertex check runs before the slot is filled, so a failing path never counts as bound.
    if (first_group_vertices(world, i) < path_min_source_vertices)
        bootstrap_fail("missing original path vertices for", entity.action);
    ids.paths[n] = i;
    apply_flag_mask(entity, path_flags, 0);
    // Worked in Var so the stored float carries the fixed-point rounding: an origin z of 100.0 is
    // raw 102400, plus path_z_offset gives 82944, and 81.0 is written back.
    const Var z = fixed_height_path(n) ? fixed_path_z : Var::from_float(entity.origin[2]) + path_z_offset;
    entity.origin[2] = static_cast<float>(z.to_double());
}

void bind_pickup(assets::WorldScene& world, unsigned i, ComponentIds& ids,
                 const std::vector<std::filesystem::path>& resolved) {
    auto& entity = world.entities[i];
    if (entity.action != pickup_action) return;
    bootstrap_model(world, i);
    // The first colour bit found in row order wins, so flags 6 pick red, not blue; an entity with
    // no colour bit keeps its skin and needs no morph.
    for (const auto& colour : turbo_colours) {
        if ((entity.flags & colour.flag) == 0) continue;
        entity.skills[0] = colour.skin;
        require_morph(world, i, resolved[static_cast<std::size_t>(colour.morph)]);
        break;
    }
    // Every pickup is made passable and hidden, whatever its colour.
    apply_flag_mask(entity, flag_passable, flag_hidden);
    ids.pickups.push_back(i);
}

void check_complete(const ComponentIds& ids) {
    // The checks run in order (components, then paths in ascending order, then pickups) and the
    // first gap throws, so the message names only that one.
    for (const auto& row : components)
        if (ids.*row.slot == unset_entity) bootstrap_fail("missing required component", row.action);
    for (std::uint32_t n = first_path; n <= last_path; ++n)
        if (ids.paths[n] == unset_entity) bootstrap_fail("missing required path", path_name(n));
    // At least one pickup is required, though any number is accepted.
    if (ids.pickups.empty()) bootstrap_fail("missing required component", pickup_action);
}

std::array<float, 3> single_vector(physics::ScriptVec v) {
    return {static_cast<float>(v.x.to_double()), static_cast<float>(v.y.to_double()),
            static_cast<float>(v.z.to_double())};
}

physics::Vec3 body_vector(physics::ScriptVec v) {
    return {v.x.to_double(), v.y.to_double(), v.z.to_double()};
}

}  // namespace

ComponentIds bootstrap_game(assets::WorldScene& world, const std::filesystem::path& data_dir, SharedState& shared,
                            std::vector<VisualState>& visuals) {
    // The resolved paths are indexed by alias position later, both for the turbo morphs and for
    // the morph requirements.
    const auto resolved = assets::resolve_resources(data_dir / "Vrel.wrs", bootstrap_aliases, world.profile);

    const SourceProfileValues values = source_profile_values(world.profile);
    shared.particle_count = values.particle_count;
    shared.d3d_anisotropy = values.d3d_anisotropy;
    shared.bloom_aktif = values.bloom_aktif;
    shared.camera_clip_far = values.camera_clip_far;

    detail::create_source_leaves(world, shared, resolved);

    ComponentIds ids;
    // assign discards any earlier states, so there is exactly one default state per entity before
    // the walk.
    visuals.assign(world.entities.size(), VisualState{});
    for (unsigned i = 0; i < world.entities.size(); ++i) {
        // The visual alpha starts from the entity's own, and bind_components may overwrite it for
        // rows with a fixed alpha.
        visuals[i].alpha = Var::from_float(world.entities[i].alpha);
        bind_components(world, i, ids, visuals[i]);
        bind_path(world, i, ids);
        bind_pickup(world, i, ids, resolved);
        // Read after all three binders, so the masks they applied decide the hidden and
        // translucent bits.
        const std::uint32_t flags = effective_flags(world.entities[i]);
        visuals[i].invisible = (flags & flag_hidden) != 0;
        visuals[i].translucent = (flags & flag_translucent) != 0;
    }

    // Has to precede the lookups below: they index entities through the ids slots, which would
    // still hold unset_entity for a missing component.
    check_complete(ids);
    for (const auto& requirement : morph_requirements)
        require_morph(world, ids.*requirement.slot, resolved[static_cast<std::size_t>(requirement.morph)]);
    // components[0] and components[1] are the rows for p_aracgovde and p_camera_target, so the
    // failure names the entity that was checked.
    if (first_group_vertices(world, ids.p_aracgovde) < car_body_min_source_vertices)
        bootstrap_fail("missing original collision body vertices for", components[0].action);
    if (first_group_vertices(world, ids.p_camera_target) < race_target_min_source_vertices)
        bootstrap_fail("missing original race target vertices for", components[1].action);

    // The camera target gets the same spawn pose as the car body.
    for (const unsigned entity : {ids.p_aracgovde, ids.p_camera_target}) {
        world.entities[entity].origin = single_vector(spawn_position);
        world.entities[entity].angles = single_vector(spawn_angles);
    }

    shared.selected_path_entity = unset_entity;
    prepare_world_actors(world, shared, visuals);
    return ids;
}

void initialize_game_physics(GameContext& context) {
    auto& physics = context.physics;
    physics.friction = 0.0;
    physics.min_glide_normal_z = Var{409}.to_double();
    physics.small_box = {{-90, -45, -36}, {90, 45, 30}};

    const unsigned car = context.components.p_aracgovde;
    physics.set_minmax(car);
    auto& body = physics.body(car);
    body.triangle_collision = false;
    // Only the top of the car's box is rescaled after set_minmax has computed it; triangle
    // collision is turned off for the car.
    body.max.z = (physics::engine_var(body.max.z) * Var{512}).to_double();

    for (const unsigned entity : {car, context.components.p_camera_target}) {
        physics.body(entity).position = body_vector(spawn_position);
        physics.body(entity).angles = body_vector(spawn_angles);
    }

    // Pickups rest 50 units above the ground found below them.
    for (const unsigned pickup : context.components.pickups) {
        auto& pickup_body = physics.body(pickup);
        // Positions pass through Var's float conversion, so the trace starts from the fixed-point
        // position the script values would give.
        const auto quantise = [](double v) { return Var::from_float(static_cast<float>(v)).to_double(); };
        const physics::Vec3 from{quantise(pickup_body.position.x), quantise(pickup_body.position.y),
                                 quantise(pickup_body.position.z)};
        const physics::Hit hit =
            physics.trace(from, from - physics::Vec3{0, 0, 2000.0}, 125, pickup, physics::no_entity);
        // A miss, or a hit whose distance quantises to raw 0, leaves the pickup's height as it
        // was.
        if (hit.hit && Var::from_float(static_cast<float>(hit.distance)).raw() != 0)
            pickup_body.position.z = hit.point.z + 50.0;
        // The world entity's origin is mirrored from the body, so both hold the final height.
        context.world.entities.at(pickup).origin[2] = static_cast<float>(pickup_body.position.z);
    }
}

}  // namespace vrel::game
