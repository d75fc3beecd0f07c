#pragma once

// The player's robot: the same body as the car, shown with the robot's six
// parts. Its phase machine turns the car into the robot and back, walks, runs,
// glides and brakes on the ground, and jumps freely, onto rails and up to the
// hanging paths.

#include <cstdint>
#include <string_view>

#include "game/frame_input.hpp"
#include "game/source_motion.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::game {

struct GameContext;

class RobotController {
public:
    using Var = physics::Var;
    using ScriptVec = physics::ScriptVec;

    enum class Phase : std::int32_t {
        Car = 0,
        TransformIn = 1,
        Run = 2,
        FastGlide = 3,
        SlowGlide = 4,
        Brake = 5,
        Idle = 6,
        BrakeToCar = 7,
        FoldToCar = 8,
        UnfoldReverse = 9,
        CarSettle = 10,
        FreeJump = 11,
        RailMount = 12,
        RailSlide = 13,
        RailDismount = 14,
        RailLanding = 15,
        HangMount = 16,
        Hang = 17,
        HangLanding = 18,
    };

    // Which angles the path's direction starts from when it is too short to give one.
    enum class PathAngleDestination : std::int32_t { Carrier = 0, Ahead = 1, Point = 2 };
    // Whether a clip plays once or cycles.
    enum class Playback { once, loop };
    // The body the robot parts are placed on: the player body, or the carrier while on a path.
    enum class Anchor { body, carrier };
    // The heading a move travels along.
    enum class Heading { body, travel };
    // Whether a move aligns the body to the ground first.
    enum class GroundAlign { align, skip };
    // Which shadow a cross-fade brings in.
    enum class ShadowTarget { car, robot };
    // The skid loop's sound.
    enum class SkidSurface { asphalt, metal };
    // The camera's path offsets: a rail jump, or a jump up to a hanging path.
    enum class CameraPath { rail, hanging };

    // Called by the runtime on the car's request: starts turning the car into the robot.
    void initialize(GameContext& context, FrameTiming timing);
    void reset(GameContext& context);
    void update(GameContext& context, const InputSnapshot& input, FrameTiming timing);
    // The shadow cross-fade, run in every update before the controllers.
    void update_auxiliary(GameContext& context, FrameTiming timing);

    void enter(GameContext& context, Phase next, std::int32_t mode, Var value);
    // One update of the phases that turn the robot back into the car.
    void reverse(GameContext& context, Var step);
    void begin_shadow(GameContext& context, ShadowTarget target);
    void pose(GameContext& context, std::string_view clip, Var percent, Playback playback, Anchor anchor);
    void blend(GameContext& context, std::string_view clip, Var percent, Var factor);
    void ghost_run(GameContext& context, Var step, bool running);
    void skid(GameContext& context, SkidSurface surface);
    void stop_skid(GameContext& context);
    void camera_offsets(GameContext& context, Var t, Var total, CameraPath path) const;
    static void clear_camera(GameContext& context);

    // One update of the ground phases (run, glides, brake, standing).
    void locomotion(GameContext& context, const InputSnapshot& input, Var step);
    void move(GameContext& context, Var step, Var turn, ScriptVec relative, Heading heading, GroundAlign align);
    void footsteps(GameContext& context, Var percent);
    void dust(GameContext& context, int foot);
    void sparks(GameContext& context, int foot);

    // Chooses a free jump, a rail or a hanging path for the jump that starts now.
    void acquire_path(GameContext& context);
    // One update of the jump phases.
    void jump(GameContext& context, const InputSnapshot& input, Var step);
    void advance_path(Var step);
    void path_pose(GameContext& context, PathAngleDestination destination);
    static bool hanging_dismount_allowed(Var y);

    SourceMotion motion;
    Phase phase = Phase::Car;
    std::int32_t entry_mode = 0;
    std::int32_t path_direction = 1;
    std::int32_t path_slot = 0;
    std::int32_t step_count = 0;
    std::int32_t sway_direction = 1;
    Var percent;
    Var turn_percent;
    Var entry_value;
    Var sway;
    Var turn_ramp;
    Var straighten_ramp;
    Var neutral_time;
    bool intro = false;
    bool straighten = false;
    bool start_gait = false;
    bool landing_gait = false;
    Var path_percent;
    Var path_length;
    Var path_duration;
    Var path_drag;
    Var reverse_slide;
    Var reverse_start;
    Var reverse_speed{1024};
    Var landing_pan;
    bool transform_request = false;
    bool entered = false;
    ScriptVec path_offset;
    ScriptVec start_angles;
    ScriptVec landing_angles;
    std::uint64_t skid_sound = 0;
    Var shadow_fade;
    Var step;
    bool shadow_fading = false;
    bool shadow_to_robot = false;

private:
    bool probe_landing(GameContext& context, Var step, bool side_step);
    void begin_landing(GameContext& context);
    void speed_from_path(GameContext& context) const;
};

// The turning pose a glide hands on: 0, 50 or 100 with the sign of a turn percent in [-100, 100].
physics::Var transition_percent(physics::Var percent);

// Per component a + var_ang(b - a) x n / d: the angles a fraction n/d of the way from a to b.
physics::ScriptVec angles_between(physics::ScriptVec a, physics::ScriptVec b, physics::Var n, physics::Var d);

}  // namespace vrel::game
