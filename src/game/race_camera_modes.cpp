// The four camera modes (chase, far chase, cockpit, bumper) and what each
// shows of the car.

#include "game/game_context.hpp"
#include "game/race_camera_impl.hpp"

namespace vrel::game {

using physics::ScriptVec;
using physics::Var;

namespace {

// The nearest a ghost may come before it is hidden, by mode.
constexpr Var chase_ghost_distance{102400};
constexpr Var cockpit_ghost_distance{235520};
constexpr Var bumper_ghost_distance{204800};
// The cockpit view looks 8.96 degrees below the body's tilt.
constexpr Var cockpit_tilt_offset{9174};

}  // namespace

void RaceCamera::Impl::mode(GameContext& context, int m, bool hide_exterior) {
    auto& shared = context.shared;
    const Var requested = Var::from_float(static_cast<float>(m));
    if (requested != chase.camera_mode) shared.teleport_revision += 1;
    Var ghost_distance = chase_ghost_distance;
    switch (m) {
        case 0:
            set_group_hidden(context, cockpit_group, true);
            if (shared.model_robot_ok.raw() == 0) set_group_hidden(context, exterior_group, false);
            shared.race_camera_flag = true;
            break;
        case 2: {
            set_group_hidden(context, cockpit_group, false);
            set_group_hidden(context, exterior_group, true);
            set_hidden(context, context.components.p_arac_tekerler, true);
            chase.far_blend = Var{0};
            shared.race_camera_flag = false;
            const ScriptVec body = physics::body_source(context.physics.body(context.components.p_aracgovde).angles);
            chase.view_pan = body.x;
            chase.view_tilt = body.y - cockpit_tilt_offset;
            chase.view_roll = body.z;
            ghost_distance = cockpit_ghost_distance;
            break;
        }
        case 3:
            set_group_hidden(context, cockpit_group, true);
            if (hide_exterior) set_group_hidden(context, exterior_group, true);
            shared.race_camera_flag = true;
            ghost_distance = bumper_ghost_distance;
            break;
        default:
            // The far chase view changes nothing of the car.
            break;
    }
    shared.camera_no_particle = shared.bloom_camera_no_particle = m == 2;
    shared.min_ghost_dist = ghost_distance;
    chase.camera_mode = requested;
}

}  // namespace vrel::game
