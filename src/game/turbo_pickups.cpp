/*
 * Each update walks the course's turbo pickups. An active pickup that the player's car touches
 * hides, plays a sound and adds its first skill value, times 25, to the shared turbo reserve,
 * which is capped at 300. During a race the pickup then stays hidden while hidden_steps counts
 * half seconds up to 20.0. Outside a race it shows again at once. Visible pickups turn to face the
 * camera and loop their frame clip. turbo_pickup_contains is the touch test: a distance check
 * followed by a box in the car's axes.
 */
#include "game/turbo_pickups.hpp"

#include <algorithm>

#include "game/countdown.hpp"
#include "game/game_context.hpp"

namespace vrel::game {

using physics::ScriptVec;
using physics::Var;

namespace {

constexpr Var one{1024};
constexpr Var full_percent{102400};
constexpr Var frame_rate{6400};
constexpr Var amount_factor{25 * 1024};
constexpr Var reserve_limit{300 * 1024};
// A collected pickup counts half seconds up to 20.0 before it returns.
constexpr std::int32_t last_hidden_step = 20479;
constexpr double hidden_step_seconds = 0.5;
// Touch box in whole units around the car, in the car's own axes.
constexpr std::int32_t reach = 256;
constexpr std::int32_t reach_x = 101;
constexpr std::int32_t reach_yz = 60;

// The nearest whole number of units, halves taken upward.
std::int32_t whole_units(Var v) {
    // The shift floors the value, and bit 9 adds one when the fraction is a half or more. Raw 2560
    // (2.5) gives 2 + 1 = 3, and raw -2560 (-2.5) gives -3 + 1 = -2.
    return (v.raw() >> 10) + ((v.raw() >> 9) & 1);
}

ScriptVec whole(ScriptVec v) {
    // The whole-unit counts are stored as raw values, so later lengths and differences compare
    // directly with reach, reach_x and reach_yz.
    return {Var{whole_units(v.x)}, Var{whole_units(v.y)}, Var{whole_units(v.z)}};
}

}  // namespace

bool turbo_pickup_contains(physics::Vec3 car_position, physics::Vec3 car_angles, physics::Vec3 pickup_position) {
    const ScriptVec car = whole(physics::body_source(car_position));
    const ScriptVec pickup = whole(physics::body_source(pickup_position));
    const ScriptVec difference{pickup.x - car.x, pickup.y - car.y, pickup.z - car.z};
    // Points 256 whole units apart or more are rejected here, before any rotation.
    if (physics::var_vec_length(difference).raw() >= reach) return false;

    const ScriptVec angles = physics::body_source(car_angles);
    const ScriptVec undo{-angles.x, -angles.y, -angles.z};
    const ScriptVec a = physics::var_vec_rotate(car, undo);
    const ScriptVec b = physics::var_vec_rotate(pickup, undo);
    const auto within = [](Var p, Var q, std::int32_t limit) {
        // Differences are taken in 64 bits, so subtracting two large raw values cannot overflow.
        const std::int64_t d = static_cast<std::int64_t>(p.raw()) - q.raw();
        return d <= limit && d >= -limit;
    };
    return within(a.x, b.x, reach_x) && within(a.y, b.y, reach_yz) && within(a.z, b.z, reach_yz);
}

void CountdownPickups::pickups(GameContext& context, const FrameTiming& timing) {
    auto& shared = context.shared;
    const auto& car = context.physics.body(context.components.p_aracgovde);
    // Only the exact value 1.0 counts as a race.
    const bool racing = shared.ghost_yaris_start == one;
    for (TurboPickup& pickup : turbo_pickups) {
        auto& body = context.physics.body(pickup.entity);
        auto& visual = context.visuals.at(pickup.entity);
        if (pickup.hidden_steps.raw() == 0) {
            if (turbo_pickup_contains(car.position, car.angles, body.position)) {
                visual.invisible = true;
                context.sound("turboal_ses_wav", full_percent, false);
                const Var amount = Var::from_float(context.world.entities.at(pickup.entity).skills[0]);
                // A pickup whose skill is 2 adds 2 × 25 = 50 to the reserve, and the sum is capped
                // at 300.
                shared.turbo_ekle_miktar = std::min(shared.turbo_ekle_miktar + amount * amount_factor, reserve_limit);
                if (racing) {
                    // The count starts at 1.0 and gains 1.0 each half second. It reaches 20.0
                    // after 19 steps, and the pickup shows again on the step after that, about 10
                    // s after it was taken.
                    pickup.hidden_steps = one;
                    pickup.next_step_at = timing.seconds + hidden_step_seconds;
                    continue;
                }
                // Outside a race a touched pickup stays and pays out on every update of contact.
                visual.invisible = false;
            }
        } else {
            // A hidden pickup does nothing until its next half-second mark.
            if (timing.seconds < pickup.next_step_at) continue;
            // Leaving the race also brings a hidden pickup back at its next mark.
            if (pickup.hidden_steps.raw() > last_hidden_step || !racing) {
                pickup.hidden_steps = Var{0};
                visual.invisible = false;
            } else {
                pickup.hidden_steps += one;
                pickup.next_step_at = timing.seconds + hidden_step_seconds;
                continue;
            }
        }
        // The pickup turns to face the camera and loops its animation.
        const ScriptVec position = physics::body_source(body.position);
        const ScriptVec angles = physics::body_source(body.angles);
        const auto& camera = shared.camera_position;
        const ScriptVec to_camera{camera.x - position.x, camera.y - position.y, camera.z - position.z};
        // Only the pan toward the camera is kept; tilt and roll are set to 0.
        const Var pan = physics::var_vec_to_angle(to_camera, angles).x;
        body.angles = {pan.to_double(), 0.0, 0.0};
        context.animate(pickup.entity, "frame", pickup.frame_percent, true);
        // The clip advances 6.25 percent per unit of step and wraps at 100.
        pickup.frame_percent = physics::var_modulo(pickup.frame_percent + timing.step * frame_rate, full_percent);
    }
}

}  // namespace vrel::game
