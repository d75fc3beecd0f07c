#pragma once

// The motion rules the player's car and robot share: collision response,
// gravity with the engine's air-time fall law, airborne and ground attitude,
// wheel contacts, the landing sound and the ground shadow.

#include <array>
#include <cstdint>

#include "game/frame_input.hpp"
#include "physics/collision_types.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::game {

struct GameContext;

// The heading value that means no turn after a crash is pending.
inline constexpr physics::Var no_crash_heading{-681984};
// The height `contact_height` reports when its probe meets nothing.
inline constexpr physics::Var no_contact_height{-11377664};

struct SourceMotion {
    using Var = physics::Var;
    using ScriptVec = physics::ScriptVec;

    struct WheelContact {
        physics::Hit hit;
        // 0 none, 1 asphalt smoke, 2 wheel-spin dust, 3 dirt dust: the effect last raised at this wheel.
        std::int32_t dust = 0;
    };

    // Whether a call is the robot's (its own sounds, rates and no wheel dust).
    enum class Form { car, robot };
    // Whether the ground alignment turns at once or at its rate.
    enum class Align { rated, instant };

    Var vertical_step;
    Var landing_air_time;
    ScriptVec work_vector;
    bool landing = false;
    // Under the body model's vertices 4, 3, 2 and 1.
    std::array<WheelContact, 4> contacts{};

    void reset();
    // The collision world's event hook.
    static void bounce(GameContext& context, const physics::EntityEvent& event);
    // Returns the hit flag as it was on entry (1.0 when a hit was recorded since the last call).
    Var collision(GameContext& context, Var step, Form form);
    void gravity(GameContext& context, Var step, Var collided);
    void airborne_angles(GameContext& context, Var step);
    Var contact_height(GameContext& context, unsigned vertex, bool effects, WheelContact& out);
    void contact_angles(GameContext& context, Var step, Form form, Var pan_turn, Align align);
    void ground_angles(GameContext& context, Var step);
    void robot_ground_angles(GameContext& context, Var step, Var pan_turn, Align align);
    bool consume_landing_animation();
    void shadows(GameContext& context);
};

}  // namespace vrel::game
