// Binding, start-up and dispatch of the path actors; their motion is in world_path_motion.cpp.

#include <algorithm>
#include <stdexcept>
#include <string>

#include "assets/animation.hpp"
#include "game/game_context.hpp"
#include "game/world_path_tables.hpp"
#include "game/world_paths.hpp"

namespace vrel::game {

using physics::Var;

namespace {

// Linear search that returns the first entity with this action, so a duplicate later in the scene
// is never chosen; an absent action throws.
unsigned find(const assets::WorldScene& scene, std::string_view action) {
    for (std::size_t i = 0; i < scene.entities.size(); ++i)
        if (scene.entities[i].action == action) return static_cast<unsigned>(i);
    throw std::runtime_error("Missing original path actor: " + std::string(action));
}

// Counts matching entities rather than distinct actions, so a duplicated action counts twice;
// entities with an empty action never match.
std::uint64_t count_actions(const assets::WorldScene& scene, std::span<const std::string_view> actions) {
    std::uint64_t count = 0;
    for (const auto& entity : scene.entities)
        if (!entity.action.empty() && std::find(actions.begin(), actions.end(), entity.action) != actions.end())
            ++count;
    return count;
}

bool has_action(const assets::WorldScene& scene, std::string_view action) {
    return std::any_of(scene.entities.begin(), scene.entities.end(),
                       [&](const auto& entity) { return entity.action == action; });
}

// A path must carry its four markers and a usable "Frame" clip before anything moves on it.
void check_path(GameContext& context, unsigned path) {
    const auto& group = context.group(path, 0);
    if (group.source_vertices.size() < 4) throw std::runtime_error("Original actor path lacks source vertices1-4");
    // The sample at time 0 is taken only for the checks inside animation_sample; its result is
    // discarded.
    static_cast<void>(assets::animation_sample(group, path_frame_clip, 0.0f, true));
}

void reset_school_fish(WorldPaths::School& school) {
    for (auto& fish : school.fish_states) fish = WorldPaths::SchoolFish{};
}

// Sets a fish's entity and body scale alike and squares it up.
void set_fish_up(GameContext& context, unsigned fish, Var scale) {
    // The scene entity and the physics body are both looked up by the fish's entity index, so the
    // two must share numbering; the scene lookup throws through at() when out of range.
    auto& entity = context.world.entities.at(fish);
    auto& body = context.physics.body(fish);
    body.angles = {0.0, 0.0, 0.0};
    entity.angles = {0.0f, 0.0f, 0.0f};
    const double size = scale.to_double();
    entity.scale = {static_cast<float>(size), static_cast<float>(size), static_cast<float>(size)};
    body.scale = {size, size, size};
}

}  // namespace

WorldPaths::WorldPaths(GameContext& context) {
    const auto& scene = context.world;
    // Read only here, so changing the particle setting later neither enables nor disables any
    // group.
    const bool particles_on = context.shared.particle_count.raw() != 0;

    // The helicopter is never gated, so its three actors must always exist or construction throws.
    helicopter.body = find(scene, helicopter_body_action);
    helicopter.rotor = find(scene, helicopter_rotor_action);
    helicopter.path = find(scene, helicopter_path_action);
    check_path(context, helicopter.path);
    counts.helicopters = 1;

    for (std::size_t t = 0; t < trio_bindings.size(); ++t) {
        const auto& row = trio_bindings[t];
        auto& trio = trios[t];
        // For example, shark1 has gated false and is enabled whatever the setting; the other three
        // rows need a nonzero setting.
        trio.enabled = !row.gated || particles_on;
        const std::uint64_t fish = count_actions(scene, row.fish);
        // A complete trio (three fish plus its path) is counted even when the trio is disabled.
        if (fish == 3 && has_action(scene, row.path)) counts.trios += 1;
        if (!trio.enabled) {
            // Disabled trios add their fish, but not their path, to the gated count. They skip
            // every lookup, so their actors may be absent without throwing.
            counts.gated_entities += fish;
            continue;
        }
        trio.path = find(scene, row.path);
        check_path(context, trio.path);
        for (std::size_t m = 0; m < 3; ++m) trio.fish[m] = find(scene, row.fish[m]);
        trio.path_seconds = Var::from_float(static_cast<float>(row.path_seconds));
        trio.swim_seconds = Var::from_float(static_cast<float>(row.swim_seconds));
    }

    for (std::size_t s = 0; s < schools.size(); ++s) {
        auto& school = schools[s];
        school.enabled = particles_on;
        const std::array<std::string_view, 1> path{school_paths[s]};
        // One path plus six fish, so 7 means the school is complete. Disabled schools add all
        // seven, path included, to the gated count.
        const std::uint64_t members = count_actions(scene, path) + count_actions(scene, school_fish[s]);
        if (members == 7) counts.schools += 1;
        if (!school.enabled) {
            counts.gated_entities += members;
            continue;
        }
        school.path = find(scene, school_paths[s]);
        check_path(context, school.path);
        for (std::size_t k = 0; k < school_size; ++k) school.fish[k] = find(scene, school_fish[s][k]);
    }

    slot_of_entity.assign(scene.entities.size(), -1);
    for (std::size_t i = 0; i < scene.entities.size(); ++i) {
        if (world_paths_source_owner(scene.entities[i].action).empty()) continue;
        // A full scene needs exactly 33 slots: 3 helicopter actors, 4 trios of path plus 3 fish,
        // and 2 schools of path plus 6 fish (3 + 16 + 14).
        if (bound_count == capacity) throw std::length_error("Original path action dispatch capacity exceeded");
        // A slot stays kind none for actors of disabled groups and for duplicate actions that find
        // did not pick. These still take a bound entry, and dispatch returns false for them.
        Slot slot;
        if (i == helicopter.body) slot = {SlotKind::body, 0, 0};
        if (i == helicopter.rotor) slot = {SlotKind::rotor, 0, 0};
        if (i == helicopter.path) slot = {SlotKind::heli_path, 0, 0};
        for (std::size_t g = 0; g < trios.size(); ++g) {
            if (!trios[g].enabled) continue;
            if (i == trios[g].path) slot = {SlotKind::trio_path, static_cast<std::uint8_t>(g), 0};
            for (std::size_t m = 0; m < 3; ++m)
                if (i == trios[g].fish[m])
                    slot = {SlotKind::trio_fish, static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(m)};
        }
        for (std::size_t g = 0; g < schools.size(); ++g) {
            if (!schools[g].enabled) continue;
            if (i == schools[g].path) slot = {SlotKind::school_path, static_cast<std::uint8_t>(g), 0};
            for (std::size_t k = 0; k < school_size; ++k)
                if (i == schools[g].fish[k])
                    slot = {SlotKind::school_fish, static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(k)};
        }
        slots[bound_count] = slot;
        slot_of_entity[i] = static_cast<std::int16_t>(bound_count);
        bound[bound_count] = static_cast<unsigned>(i);
        bound_count += 1;
    }
}

void WorldPaths::initialize(GameContext&, FrameTiming timing) {
    if (initialized) return;
    initialized = true;
    // The helicopter is rebuilt from defaults, keeping only the three entity indices found by the
    // constructor.
    const Helicopter found = helicopter;
    helicopter = Helicopter{};
    helicopter.body = found.body;
    helicopter.rotor = found.rotor;
    helicopter.path = found.path;
    // Starting the frame markers at the current frame makes any dispatch in that same frame return
    // true without doing work.
    helicopter.body_frame = helicopter.rotor_frame = timing.frame;
    for (auto& trio : trios) {
        // Only run-time state is cleared; enabled flags, entity indices and timings from the
        // constructor are kept. Clearing ready makes every fish draw its size again.
        trio.ready = {};
        trio.offsets = {};
        trio.path_phase = trio.swim_phase = Var{0};
        trio.angles = {};
        trio.last_frame = timing.frame;
        trio.started = trio.path_ready = false;
    }
    for (auto& school : schools) {
        school.ready = {};
        reset_school_fish(school);
        school.angles = {};
        school.last_frame = timing.frame;
        school.started = false;
    }
}

void WorldPaths::teardown() {
    // Only the flag is cleared, so dispatch returns false for every entity until the next
    // initialize resets all run-time state.
    initialized = false;
}

bool WorldPaths::dispatch_entity(GameContext& context, FrameTiming timing, unsigned entity) {
    if (!initialized || entity >= slot_of_entity.size() || slot_of_entity[entity] < 0) return false;
    const Slot slot = slots[static_cast<std::size_t>(slot_of_entity[entity])];
    switch (slot.kind) {
        case SlotKind::none:
            return false;
        case SlotKind::body:
            // The body works at most once per frame. Its first new frame only marks it started,
            // and the helicopter moves from the next frame on, once both the rotor and the path
            // have reported ready.
            if (helicopter.body_frame >= timing.frame) return true;
            helicopter.body_frame = timing.frame;
            if (!helicopter.body_started) {
                helicopter.body_started = true;
                return true;
            }
            if (helicopter.rotor_ready && helicopter.path_ready) update_helicopter(context, timing.step);
            return true;
        case SlotKind::rotor:
            // The rotor stays queued until its second new frame, then marks itself ready and drops
            // out by returning false.
            if (helicopter.rotor_ready) return false;
            if (helicopter.rotor_frame >= timing.frame) return true;
            helicopter.rotor_frame = timing.frame;
            if (!helicopter.rotor_started) {
                helicopter.rotor_started = true;
                return true;
            }
            helicopter.rotor_ready = true;
            return false;
        case SlotKind::heli_path:
            helicopter.path_ready = true;
            return false;
        case SlotKind::trio_path:
            trios[slot.group].path_ready = true;
            return false;
        case SlotKind::trio_fish: {
            Trio& trio = trios[slot.group];
            // Each fish draws its size once per initialize. Small rows draw 51200 up to 102400,
            // giving raw scales 3584 to 7168 (3.5 to 7.0); other rows draw 102400 up to 256000,
            // giving 7.0 to 17.5.
            if (!trio.ready[slot.member]) {
                const bool small = trio_bindings[slot.group].small;
                const Var size =
                    small ? Var{51200} + context.random(Var{51200}) : Var{102400} + context.random(Var{153600});
                // Seven times the drawn percentage: 7.0 at 100 %.
                set_fish_up(context, entity,
                            Var{static_cast<std::int32_t>(static_cast<std::int64_t>(size.raw()) * 7 / 100)});
                trio.ready[slot.member] = true;
            }
            // Only member 1 moves the whole trio, matching world_paths_source_owner; the other two
            // fish drop out once scaled.
            if (slot.member != 1) return false;
            if (trio.last_frame >= timing.frame) return true;
            trio.last_frame = timing.frame;
            if (!trio.started) {
                start_trio(context, trio);
                // start_trio leaves started false until the path and all three fish are ready, so
                // the trio stays queued and retries next frame.
                if (!trio.started) return true;
            }
            update_trio(context, trio, timing.step);
            return true;
        }
        case SlotKind::school_path: {
            School& school = schools[slot.group];
            if (school.last_frame >= timing.frame) return true;
            school.last_frame = timing.frame;
            if (!school.started) {
                start_school(context, school);
                if (!school.started) return true;
            }
            update_school(context, school, timing.step);
            return true;
        }
        case SlotKind::school_fish: {
            School& school = schools[slot.group];
            if (school.ready[slot.member]) return false;
            // This is 100 % plus up to 60 %. Dividing by 100 gives raw scales 1024 to 1638, or 1.0
            // to about 1.6.
            const Var size = Var{102400} + context.random(Var{61440});
            set_fish_up(context, entity, Var{size.raw() / 100});
            school.ready[slot.member] = true;
            return false;
        }
    }
    return false;
}

void WorldPaths::start_trio(GameContext& context, Trio& trio) {
    // The offsets spread the three fish along the route: raw 0 to 16384, 33792 to 51200 and 67584
    // to 83968, or about 0 to 16, 33 to 50 and 66 to 82 in units of 1024.
    if (!trio.path_ready || !std::all_of(trio.ready.begin(), trio.ready.end(), [](bool r) { return r; })) return;
    trio.offsets[0] = context.random(Var{16384});
    trio.offsets[1] = Var{33792} + context.random(Var{17408});
    trio.offsets[2] = Var{67584} + context.random(Var{16384});
    trio.started = true;
}

void WorldPaths::start_school(GameContext& context, School& school) {
    // The school waits only for its six fish to be scaled; its path model's ready flag is not
    // checked.
    if (!std::all_of(school.ready.begin(), school.ready.end(), [](bool r) { return r; })) return;
    for (std::size_t k = 0; k < school_size; ++k) {
        // Even fish get up to 8192 of scatter and odd fish up to 9216. For example, k = 1 starts
        // at 16 × 1024 = 16384 plus up to 9216.
        const Var spread{k % 2 == 0 ? 8192 : 9216};
        school.fish_states[k].offset = Var{school_start_percent[k] * 1024} + context.random(spread);
    }
    school.started = true;
}

WorldPaths::Coverage WorldPaths::coverage() const {
    Coverage result = counts;
    // Before initialize only the constructor's static counts are reported, and the active counts
    // stay 0.
    if (!initialized) return result;
    result.active_helicopters = helicopter.placed ? 1 : 0;
    for (const auto& trio : trios)
        if (trio.enabled && trio.started) result.active_trios += 1;
    for (const auto& school : schools)
        if (school.enabled && school.started) result.active_schools += 1;
    return result;
}

}  // namespace vrel::game
