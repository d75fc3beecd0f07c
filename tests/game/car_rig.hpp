#pragma once

// The player's car driven directly, update by update, on the bootstrap world.

#include "game/vehicle_controller.hpp"
#include "runtime_rig.hpp"

namespace vrel::game {

inline constexpr physics::Var car_step{512};

constexpr physics::Var num(double value) {
    return physics::Var(static_cast<std::int32_t>(value * 1024.0));
}

inline InputSnapshot holding(bool InputSnapshot::*key) {
    InputSnapshot input;
    input.*key = true;
    return input;
}

// The car on the bootstrap world's ground slab, driven directly with the race running.
struct CarRig {
    RuntimeRig rig;
    GameContext& context = rig.runtime->context();
    VehicleController car;
    FrameTiming timing;

    CarRig() {
        rig.shared.ghost_reset_ok = physics::Var{};
        rig.shared.ghost_yaris_start = physics::Var{1024};
        car.reset(context);
        // Let the car settle onto the slab before a test drives it.
        for (int i = 0; i < 40; ++i) update();
    }
    void update(InputSnapshot input = {}) {
        car.update(context, input, timing, true, true);
        ++timing.frame;
    }
    physics::Var& speed() { return rig.shared.arac_ivme; }
    physics::ScriptVec position() { return physics::body_source(rig.physics->body(rig.ids.p_aracgovde).position); }
};

}  // namespace vrel::game
