#pragma once

// The player's robot as the game runtime drives it.
// STAND-IN: the controller is not built yet (controllers_stand_in.cpp).

#include <cstdint>

#include "game/frame_input.hpp"
#include "game/source_motion.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::game {

struct GameContext;

class RobotController {
public:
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

    void initialize(GameContext& context, FrameTiming timing);
    void reset(GameContext& context);
    void update(GameContext& context, const InputSnapshot& input, FrameTiming timing);
    // The shadow cross-fade, run in every update before the controllers.
    void update_auxiliary(GameContext& context, FrameTiming timing);

    SourceMotion motion;
    Phase phase = Phase::Car;
    physics::Var percent;
};

}  // namespace vrel::game
