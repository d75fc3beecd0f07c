#pragma once

// The player's car: steering ramps, throttle, brake, reverse and coasting,
// the handbrake drift, the turn about a rear wheel, the lagging travel heading,
// the move with gravity and ground alignment, nitro and the trigger that turns
// the car into the robot; with its gears, body animations and pose.

#include <cstdint>
#include <string_view>

#include "game/frame_input.hpp"
#include "game/source_motion.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::game {

struct GameContext;

class VehicleController {
public:
    using Var = physics::Var;

    struct SteeringRamp {
        Var value;
        Var rise;
        Var fall;
        Var base;
        void update(bool held, Var step, Var rise_ms, Var fall_ms);
    };

    // The running body animation.
    enum class BodyAnimation : std::int32_t { none = -1, settle = 0, gear_shift = 1, landing = 2 };
    // Whether a part list includes the steering column.
    enum class Column { with, without };

    void initialize(GameContext& context);
    void reset(GameContext& context);
    void update(GameContext& context, const InputSnapshot& input, const FrameTiming& timing, bool animate, bool drive);
    void start_settling(GameContext& context, Var percent, Var speed);
    // The body's shake at a gear shift.
    void gear_animation(GameContext& context);

    void animate_parts(GameContext& context, std::string_view clip, Var percent, bool loop, Column column);
    void begin_animation(GameContext& context, BodyAnimation kind, Var percent, Var speed);
    void update_animation(GameContext& context, Var step);
    void publish_pose(GameContext& context, const InputSnapshot& input, Var step);
    void gears(GameContext& context, const InputSnapshot& input, Var step);

    SourceMotion motion;
    physics::ScriptVec pivot_correction;
    SteeringRamp left_ramp;
    SteeringRamp right_ramp;
    Var drift;
    Var grip_bonus;
    Var spin;
    Var launch_delay;
    Var reverse_delay;
    Var wheel_turn;
    Var wheel_spin;
    Var rear_spin;
    Var start_percent;
    Var start_loop;
    Var transform_ready;
    Var nitro_on;
    BodyAnimation body_animation = BodyAnimation::none;
    Var animation_percent;
    Var animation_speed;
    Var animation_delay;
    Var step;
    Var dust_emitted;

private:
    void throttle(GameContext& context, Var step);
    void brake_and_reverse(GameContext& context, Var step);
    void coast(GameContext& context, Var step);
    void ground_turn(GameContext& context, Var step);
    void nitro(GameContext& context, const InputSnapshot& input, Var step);
};

}  // namespace vrel::game
