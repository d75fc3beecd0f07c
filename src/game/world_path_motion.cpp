// How the helicopter, the fish trios and the anchovy schools move along their paths.

#include "game/game_context.hpp"
#include "game/world_actor_rate.hpp"
#include "game/world_ambience.hpp"
#include "game/world_path_tables.hpp"
#include "game/world_paths.hpp"

namespace vrel::game {

using physics::ScriptVec;
using physics::Var;

namespace {

constexpr Var full_percent{102400};

ScriptVec difference(ScriptVec a, ScriptVec b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

physics::Vec3 body_vector(ScriptVec v) {
    return {v.x.to_double(), v.y.to_double(), v.z.to_double()};
}

// The world position of model vertex n (from 1) of the entity in its current pose.
ScriptVec vertex(GameContext& context, unsigned entity, unsigned n) {
    return physics::body_source(context.physics.vec_for_vertex(entity, n, context.visuals.at(entity).sample, 0));
}

// Poses the path at the wrapped path phase, places the fish at vertex 4 facing vertex 1 with its
// own roll kept, then poses the fish at its swim phase. The path is re-posed for every fish, so
// each fish reads it at its own phase.
void position_fish(GameContext& context, unsigned fish, unsigned path, Var path_phase, Var swim_phase,
                   ScriptVec& angles) {
    context.animate(path, path_frame_clip, physics::var_modulo(path_phase, full_percent), true);
    const ScriptVec at = vertex(context, path, 4);
    const ScriptVec ahead = vertex(context, path, 1);
    // The trio's or school's shared angles are passed to the conversion and overwritten by each
    // fish in turn.
    angles = physics::var_vec_to_angle(difference(ahead, at), angles);
    auto& body = context.physics.body(fish);
    const ScriptVec own = physics::body_source(body.angles);
    body.position = body_vector(at);
    body.angles = body_vector({angles.x, angles.y, own.z});
    context.animate(fish, path_frame_clip, physics::var_modulo(swim_phase, full_percent), true);
}

bool same_sign(Var a, Var b) {
    return (a.raw() < 0 && b.raw() < 0) || (a.raw() == 0 && b.raw() == 0) || (a.raw() > 0 && b.raw() > 0);
}

}  // namespace

// Moves current toward target by the wrapped difference times factor, times half, times a rate of
// sqrt(2 × step). If the sign of the remaining difference changes, the move crossed the target, so
// target is returned instead.
Var smooth_angle(Var current, Var target, Var factor, Var step) {
    const Var rate = physics::var_sqrt(Var{step.raw() * 2});
    const Var d = physics::var_ang(target - current);
    const Var next = current + rate * ((d * factor) * Var{512});
    const Var remaining = physics::var_ang(target - next);
    const Var before = physics::var_ang(target - current);
    return same_sign(remaining, before) ? next : target;
}

void WorldPaths::update_trio(GameContext& context, Trio& trio, Var step) {
    // The first fish's visibility stands for the whole trio; a hidden trio neither moves nor
    // advances its phases.
    if (context.visuals.at(trio.fish[0]).invisible) return;
    for (std::size_t m = 0; m < 3; ++m)
        position_fish(context, trio.fish[m], trio.path, trio.path_phase + trio.offsets[m],
                      trio.offsets[m] + trio.swim_phase, trio.angles);
    trio.swim_phase = physics::var_modulo(trio.swim_phase + percent_per_update(step, trio.swim_seconds), full_percent);
    trio.path_phase = physics::var_modulo(trio.path_phase + percent_per_update(step, trio.path_seconds), full_percent);
}

void WorldPaths::update_school(GameContext& context, School& school, Var step) {
    // The rates are derived before the visibility test; a hidden school keeps its phases.
    const Var swim_rate = scaled_step(step, 3200);
    const Var path_rate = scaled_step(step, 51);
    const Var ease_rate = scaled_step(step, 12800);
    if (context.visuals.at(school.fish[0]).invisible) return;
    for (std::size_t k = 0; k < school_size; ++k) {
        const SchoolFish& f = school.fish_states[k];
        position_fish(context, school.fish[k], school.path, f.offset + f.path_phase, f.offset + f.swim_phase,
                      school.angles);
    }
    // Speeds are percentages of the school's base rates.
    const auto at_speed = [](Var speed, Var rate) { return Var{(speed * rate).raw() / 100}; };
    // A speed of full_percent advances at exactly the base rate.
    for (std::size_t k = 0; k < school_size; ++k) {
        SchoolFish& f = school.fish_states[k];
        f.swim_phase = physics::var_modulo(f.swim_phase + at_speed(f.speed, swim_rate), full_percent);
        f.path_phase = physics::var_modulo(f.path_phase + at_speed(f.speed, path_rate), full_percent);
        // Below full, the pace fills over a random time with the speed held. The first three fish
        // take one unit longer.
        if (f.pace < full_percent) {
            const Var fill_seconds = Var{1024 + (k < 3 ? 1024 : 0)} + Var{context.random(Var{204800}).raw() / 100};
            f.pace = std::min(f.pace + percent_per_update(step, fill_seconds), full_percent);
            continue;
        }
        // min caps the fill, so pace lands exactly on full_percent and a new target and start
        // speed are picked once per cycle.
        if (f.pace == full_percent) {
            f.target_speed = full_percent - context.random(Var{71680});
            f.start_speed = f.speed;
        }
        // From full to twice full the speed eases linearly, halfway at 150 percent. Past twice
        // full the pace resets to zero, keeping the last speed while it refills.
        f.speed = f.start_speed + Var{((f.target_speed - f.start_speed) * (f.pace - full_percent)).raw() / 100};
        f.pace += ease_rate;
        if (f.pace > Var{204800}) f.pace = Var{0};
    }
}

void WorldPaths::update_helicopter(GameContext& context, Var step) {
    Helicopter& h = helicopter;
    context.animate(h.path, path_frame_clip, h.path_phase, true);
    const ScriptVec marker4 = vertex(context, h.path, 4);
    const ScriptVec marker1 = vertex(context, h.path, 1);
    h.angles = physics::var_vec_to_angle(difference(marker1, marker4), h.angles);

    auto& body = context.physics.body(h.body);
    // The first update snaps the body to marker 4 with the target heading, so smoothing starts
    // from the path rather than the authored pose.
    if (!h.placed) {
        body.position = body_vector(marker4);
        body.angles = body_vector(h.angles);
        h.placed = true;
    }
    const ScriptVec current = physics::body_source(body.angles);
    // The body's angles are read before this update writes them; pan and tilt ease toward the
    // heading with different factors.
    const Var pan = smooth_angle(current.x, h.angles.x, Var{204}, step);
    const Var tilt = smooth_angle(current.y, h.angles.y, Var{102}, step);

    // The body banks by the slope from marker 3 to marker 2.
    const ScriptVec marker3 = vertex(context, h.path, 3);
    const ScriptVec marker2 = vertex(context, h.path, 2);
    h.angles = physics::var_vec_to_angle(difference(marker2, marker3), h.angles);
    // Roll eases toward the pitch of the marker 3 to 2 line. That direction stays in h.angles and
    // is passed to the next update's heading conversion.
    const Var roll = smooth_angle(current.z, h.angles.y, Var{102}, step);

    // After the first update the body sits at marker 3, not marker 4.
    body.position = body_vector(marker3);
    body.angles = body_vector({pan, tilt, roll});

    // The rotor copies the body's pose, and both are then animated at the same rotor phase.
    context.copy_pose(h.rotor, h.body);
    tune_world_helicopter(context, h.body);

    context.animate(h.body, rotor_clip, h.rotor_phase, true);
    context.animate(h.rotor, rotor_clip, h.rotor_phase, true);
    // One rotor cycle in 1.5 s.
    h.rotor_phase = physics::var_modulo(h.rotor_phase + scaled_step(step, 4266), full_percent);

    // Each time the blink reaches a full cycle, the rotor turns translucent and alternates between
    // two alphas; the modulo keeps the remainder.
    h.blink += scaled_step(step, 327680);
    if (h.blink >= full_percent) {
        auto& rotor = context.visuals.at(h.rotor);
        rotor.translucent = true;
        rotor.alpha = h.blink_toggle ? Var{51200} : Var{30720};
        h.blink_toggle = !h.blink_toggle;
    }
    h.blink = physics::var_modulo(h.blink, full_percent);

    // Before the race the helicopter hovers at the start of its path; one pass takes about 152 s.
    if (context.shared.ghost_yaris_start == Var{1024})
        h.path_phase = physics::var_modulo(h.path_phase + scaled_step(step, 42), full_percent);
    else
        h.path_phase = Var{0};
}

}  // namespace vrel::game
