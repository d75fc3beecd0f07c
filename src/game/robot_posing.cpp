// What every robot phase shares: posing and blending the six robot parts,
// the ghost recorder's slots, the skid loop and the camera's path offsets.

#include <algorithm>

#include "game/game_context.hpp"
#include "game/robot_body.hpp"
#include "game/robot_controller.hpp"
#include "game/robot_tables.hpp"

namespace vrel::game {

using physics::Var;

namespace {

using namespace motion;
using namespace robot_body;

// Camera offsets at the end of a jump, by kind (raw): pan, tilt, up, the horizontal distance.
struct CameraTargets {
    Var pan;
    Var tilt;
    Var up;
    Var xy;
};
constexpr CameraTargets rail_camera{Var{-18109}, Var{629}, Var{4047}, Var{-76062}};
constexpr CameraTargets hanging_camera{Var{-13778}, Var{-7635}, Var{73214}, Var{-78688}};
// The camera's extra distance at the end of a hanging jump: 67.880.
constexpr Var hanging_camera_distance{69509};

}  // namespace

// A body anchor first moves the camera target onto the car body. A carrier anchor instead copies
// every part's pose from the camera target, so the parts follow what carries them.
void RobotController::pose(GameContext& context, std::string_view clip, Var at, Playback playback, Anchor anchor) {
    const auto& ids = context.components;
    if (anchor == Anchor::body) context.copy_pose(ids.p_camera_target, ids.p_aracgovde);
    const unsigned source = anchor == Anchor::carrier ? ids.p_camera_target : ids.p_aracgovde;
    for (const auto part : robot_tables::robot_parts) {
        context.animate(ids.*part, clip, at, playback == Playback::loop);
        context.copy_pose(ids.*part, source);
    }
}

// Each robot part moves toward the given frame of the clip by the factor, with no pose copy.
void RobotController::blend(GameContext& context, std::string_view clip, Var at, Var factor) {
    const auto& ids = context.components;
    for (const auto part : robot_tables::robot_parts) context.transition(ids.*part, clip, at, factor);
}

// The frame recorded is the value before it advances. The ghost frame wraps modulo hundred, so 98
// plus a step of 5 gives 3.
void RobotController::ghost_run(GameContext& context, Var s, bool running) {
    auto& shared = context.shared;
    shared.robot_action_no = one;
    shared.robot_frame_no = shared.temp_ghostframe;
    if (running)
        shared.temp_ghostframe =
            physics::var_modulo(shared.temp_ghostframe + run_cycle_rate(shared.arac_ivme) * s, hundred);
}

void RobotController::skid(GameContext& context, SkidSurface surface) {
    const bool metal = surface == SkidSurface::metal;
    // The loop is only started when none is playing, so calling this every tick just retunes the
    // one loop.
    if (!context.audio.playing(skid_sound))
        skid_sound = context.sound(metal ? "robot_kay_demir_wav" : "robot_kay_asfalt_wav", num(10.0), true);
    // u is the speed as a fraction of 280, capped at 1. At speed 140, u = 0.5, which gives volume
    // 85 on metal and 60 on asphalt. The pitch also rises with speed, less steeply on metal.
    const Var u = std::min(context.shared.arac_ivme, num(280.0)) / num(280.0);
    const Var volume = metal ? u * num(30.0) + num(70.0) : u * num(80.0) + num(20.0);
    const Var frequency = metal ? hundred / (Var{1433} - u * Var{409}) : hundred / (Var{1433} - u * Var{716});
    context.audio.tune(skid_sound, physics::var_to_single(volume), physics::var_to_single(frequency), 0.0f);
}

void RobotController::stop_skid(GameContext& context) {
    stop_if_playing(context, skid_sound);
}

// Each offset is its target scaled by t / total, so t = 0 gives none and t = total gives the full
// target. cam_path_ivme falls linearly from one to zero over the same span.
void RobotController::camera_offsets(GameContext& context, Var t, Var total, CameraPath path) const {
    auto& shared = context.shared;
    const bool hanging = path == CameraPath::hanging;
    const CameraTargets& c = hanging ? hanging_camera : rail_camera;
    shared.cam_path_pan = (t * c.pan) / total;
    shared.cam_path_tilt = (t * c.tilt) / total;
    shared.cam_path_up = (t * c.up) / total;
    shared.cam_path_xy = (t * c.xy) / total;
    if (hanging) {
        shared.cam_path_dist = (t * hanging_camera_distance) / total;
    } else {
        // Along a rail the camera swings to the side the robot runs toward.
        shared.cam_path_dist = Var{};
        // Rail pan and horizontal offset take the sign of the path direction. Tilt and up stay
        // unsigned.
        const Var d = direction_var(path_direction);
        shared.cam_path_pan = shared.cam_path_pan * d;
        shared.cam_path_xy = shared.cam_path_xy * d;
    }
    shared.cam_path_ivme = (total - t) / total;
}

// Leaves the camera as camera_offsets does at t = 0: no offset, with cam_path_ivme at one.
void RobotController::clear_camera(GameContext& context) {
    auto& shared = context.shared;
    shared.cam_path_pan = shared.cam_path_tilt = shared.cam_path_up = shared.cam_path_xy = shared.cam_path_dist = Var{};
    shared.cam_path_ivme = one;
}

}  // namespace vrel::game
