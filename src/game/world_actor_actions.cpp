// The bodies of the world actors' looping actions: cycles, facing planes, blinking skins and the banner.

#include "game/game_context.hpp"
#include "game/world_actor_rate.hpp"
#include "game/world_actor_tables.hpp"
#include "game/world_actors.hpp"

namespace vrel::game {

using physics::ScriptVec;
using physics::Var;

namespace {

// Raw values at 1024 per unit: 100 %, half a second and a four-second pause.
constexpr Var full_percent{102400};
constexpr Var half_second{512};
constexpr Var banner_pause{4096};
constexpr std::string_view frame_clip = "frame";

physics::Vec3 body_vector(ScriptVec v) {
    return {v.x.to_double(), v.y.to_double(), v.z.to_double()};
}

}  // namespace

// The first resumed run only marks the cycle started and, for every action but the one without a
// deferred start, waits a frame. The phase keeps advancing while the entity is invisible. Example:
// a period of 2.0 (raw 2048) gives a rate of 3200, so a one-tick step adds 3.125 % and a full
// cycle takes 32 ticks, two seconds.
void WorldActors::cycle(GameContext& context, Cycle& c, FrameTiming t) {
    if (!c.started) {
        c.started = true;
        if (c.deferred_start) {
            c.wait.frame(t);
            return;
        }
    }
    if (!c.running && c.random_phase) c.phase = context.random(full_percent);
    c.running = true;
    if (!context.visuals.at(c.entity).invisible) context.animate(c.entity, frame_clip, c.phase, true);
    // A period of 1.0 runs one animation cycle a second.
    c.phase = physics::var_modulo(c.phase + percent_per_update(t.step, c.period), full_percent);
    c.wait.frame(t);
}

// A plane other than the only-turn one waits one update, sets the facing material without turning
// on its second run, and turns from the third run on; the only-turn plane sets the material and
// turns on its first run.
void WorldActors::face(GameContext& context, Facing& f, FrameTiming t) {
    bool turn = true;
    if (!f.started) {
        f.started = true;
        if (!f.only_turn) {
            f.wait.frame(t);
            return;
        }
        context.set_material(f.entity, facing_material);
        f.material_set = true;
    } else if (!f.material_set) {
        context.set_material(f.entity, facing_material);
        f.material_set = true;
        turn = false;
    }
    if (turn) {
        auto& body = context.physics.body(f.entity);
        const ScriptVec angles = physics::body_source(body.angles);
        const ScriptVec position = physics::body_source(body.position);
        const ScriptVec& camera = context.shared.camera_position;
        const ScriptVec toward{camera.x - position.x, camera.y - position.y, camera.z - position.z};
        // Only the pan toward the camera is kept; tilt and roll are forced to zero, so the plane
        // stays upright.
        const Var pan = physics::var_vec_to_angle(toward, angles).x;
        body.angles = body_vector({pan, Var{0}, Var{0}});
        if (f.only_turn) {
            f.wait.frame(t);
            return;
        }
    }
    // A hidden plane looks again only every half second.
    if (context.visuals.at(f.entity).invisible)
        f.wait.seconds(half_second, t);
    else
        f.wait.frame(t);
}

void WorldActors::skin(GameContext& context, Skin& s, FrameTiming t) {
    if (!s.started) {
        s.started = true;
        s.wait.frame(t);
        return;
    }
    // A start lamp without its partner never blinks.
    if (s.start_lamp && s.partner == unset_entity) {
        s.wait.frame(t);
        return;
    }
    const auto show = [&](std::uint32_t skin) {
        context.visuals.at(s.entity).skin = skin;
        if (s.partner != unset_entity) context.visuals.at(s.partner).skin = skin;
    };
    // On the first blinking run both lamps show skin 1. Later the skin swaps once elapsed is
    // strictly above 100 %: with period 1.0 and a one-tick step elapsed grows 6.25 per run,
    // reaches 106.25 after 17 increments, and the swap resets it to zero, dropping the overshoot.
    if (!s.applied) {
        s.applied = true;
        s.current = 1;
        show(1);
        if (s.elapsed > full_percent) {
            s.current = 2;
            s.elapsed = Var{0};
            show(2);
        }
    } else if (s.elapsed > full_percent) {
        s.current = s.current == 1 ? 2 : 1;
        s.elapsed = Var{0};
        show(s.current);
    }
    s.elapsed += percent_per_update(t.step, s.period);
    s.wait.frame(t);
}

// Steps: a one-update wait, a four-second pause, then a sweep from 0 % (or 100 % when reversed);
// at the end the frame is pinned to its end value, the direction flips and the pause repeats
// before the next sweep.
void WorldActors::banner(GameContext& context, Banner& b, FrameTiming t) {
    switch (b.state) {
        case 0:
            b.state = 1;
            b.wait.frame(t);
            return;
        case 1:
            b.state = 2;
            b.wait.seconds(banner_pause, t);
            return;
        case 2:
            b.frame = b.reverse ? full_percent : Var{0};
            b.state = 3;
            break;
        default:
            // The end test is strict: a sweep that lands on exactly 100 % takes one more step.
            if ((b.reverse && b.frame < Var{0}) || (!b.reverse && b.frame > full_percent)) {
                context.animate(b.entity, frame_clip, b.reverse ? Var{0} : full_percent, false);
                b.reverse = !b.reverse;
                b.state = 2;
                b.wait.seconds(banner_pause, t);
                return;
            }
            break;
    }
    context.animate(b.entity, frame_clip, b.frame, false);
    // 2.0830078125 % a tick: 1066 raw a half-tick update.
    const Var d = scaled_step(t.step, 2133);
    b.frame = b.reverse ? b.frame - d : b.frame + d;
    b.wait.frame(t);
}

}  // namespace vrel::game
