#pragma once

// The motion rules the car and the robot share; here only the collision hook
// the game runtime installs.
// STAND-IN: the controllers are not built yet (controllers_stand_in.cpp).

#include "physics/collision_types.hpp"

namespace vrel::game {

struct GameContext;

struct SourceMotion {
    // The collision world's event hook.
    static void bounce(GameContext& context, const physics::EntityEvent& event);
};

}  // namespace vrel::game
