// The record ghost raced against: posed from the record at the race time,
// hidden when too near the car, faded in with distance.

#include "game/game_context.hpp"
#include "game/ghost_sampling.hpp"
#include "game/race_camera_impl.hpp"

namespace vrel::game {

using physics::ScriptVec;
using physics::Var;

namespace {

constexpr Var half_percent{51200};
constexpr Var full_percent{102400};
// Beyond 3000 units a robot ghost is handled as far away.
constexpr std::int32_t far_distance = 3072000;
constexpr std::int32_t opaque_alpha = 102399;

std::int32_t whole_units(Var v) {
    return (v.raw() >> 10) + ((v.raw() >> 9) & 1);
}

physics::Vec3 as_body(Var x, Var y, Var z) {
    return {x.to_double(), y.to_double(), z.to_double()};
}

// The far ramp: 50 % at 3000 units, opaque 100 units further.
Var far_ramp(Var distance) {
    const std::int64_t ramp = (static_cast<std::int64_t>(distance.raw()) - far_distance) * 1024 / 10240 + 51200;
    return Var{static_cast<std::int32_t>(ramp < full_percent.raw() ? ramp : full_percent.raw())};
}

}  // namespace

void RaceCamera::Impl::playback(GameContext& context) {
    auto& shared = context.shared;
    const auto& ids = context.components;
    set_hidden(context, ids.p_ghost_arac, true);
    set_hidden(context, ids.p_ghost_robo, true);
    if (!record_ghost || !shared.ghost_active) return;
    const auto pose = sample_ghost(*record_ghost, shared.t_oyun_zaman);
    if (!pose) return;
    const GhostSample& s = pose->sample;
    const bool car_form = s.form == 0;
    const std::uint32_t entity = car_form ? ids.p_ghost_arac : ids.p_ghost_robo;
    if (entity == unset_entity) return;

    auto& body = context.physics.body(entity);
    body.passable = true;
    body.position = as_body(s.x, s.y, s.z);
    body.angles = as_body(s.pan, s.tilt, s.roll);

    const ScriptVec car = physics::body_source(context.physics.body(ids.p_camera_target).position);
    const ScriptVec apart{Var{whole_units(s.x) - whole_units(car.x)}, Var{whole_units(s.y) - whole_units(car.y)},
                          Var{whole_units(s.z) - whole_units(car.z)}};
    const Var distance = physics::var_vec_length(apart) * Var{1000 * 1024};
    const bool near = distance.raw() < far_distance;

    auto& visual = context.visuals.at(entity);
    if (near || car_form) {
        if (distance < shared.min_ghost_dist) {
            visual.alpha = half_percent;
            visual.invisible = true;
            visual.translucent = false;
        } else {
            visual.alpha = ghost_alpha(distance, shared.min_ghost_dist);
            if (near)
                visual.translucent = true;
            else if (visual.alpha.raw() > opaque_alpha)
                // Beyond 3000 units the ghost turns opaque once fully faded in.
                visual.translucent = false;
            visual.invisible = false;
        }
        visual.pose_revision += 1;
    } else {
        if (shared.min_ghost_dist > distance) {
            visual.invisible = true;
            visual.alpha = half_percent;
            visual.translucent = false;
        } else {
            visual.invisible = false;
        }
        visual.pose_revision += 1;
        // The hidden car ghost takes the far ramp, so it appears faded in when the ghost turns back into the car.
        if (ids.p_ghost_arac != unset_entity) {
            auto& car_ghost = context.visuals.at(ids.p_ghost_arac);
            car_ghost.alpha = far_ramp(distance);
            if (car_ghost.alpha.raw() > opaque_alpha) car_ghost.translucent = false;
            car_ghost.pose_revision += 1;
        }
    }

    if (car_form) return;
    context.animate(entity, ghost_actions.at(static_cast<std::size_t>(s.action)), s.percent, false);
    if (pose->action_changes) {
        context.transition(entity, ghost_actions.at(static_cast<std::size_t>(pose->next_action)), pose->next_percent,
                           pose->blend);
    }
}

}  // namespace vrel::game
