#pragma once

// The player's car as the game runtime drives it.
// STAND-IN: the controller is not built yet (controllers_stand_in.cpp).

#include "game/frame_input.hpp"
#include "game/source_motion.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::game {

struct GameContext;

class VehicleController {
public:
    void initialize(GameContext& context);
    void reset(GameContext& context);
    void update(GameContext& context, const InputSnapshot& input, const FrameTiming& timing, bool animate, bool drive);
    void start_settling(GameContext& context, physics::Var percent, physics::Var step);
    // The body's shake at a gear shift.
    void gear_animation(GameContext& context);

    SourceMotion motion;
};

}  // namespace vrel::game
