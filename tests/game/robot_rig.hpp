#pragma once

// The player's car and robot driven directly on the bootstrap world, with the
// handover between them carried out the way the runtime does it.

#include <functional>

#include "car_rig.hpp"
#include "game/robot_controller.hpp"

namespace vrel::game {

using Phase = RobotController::Phase;

inline InputSnapshot keys(std::initializer_list<bool InputSnapshot::*> held) {
    InputSnapshot input;
    for (const auto key : held) input.*key = true;
    return input;
}

struct RobotRig {
    RuntimeRig rig;
    GameContext& context = rig.runtime->context();
    SharedState& shared = rig.shared;
    VehicleController car;
    RobotController robot;
    FrameTiming timing;

    explicit RobotRig(const RuntimeRig::WorldEdit& edit = {}) : rig(48000, {}, edit) {
        shared.ghost_reset_ok = physics::Var{};
        shared.ghost_yaris_start = physics::Var{1024};
        context.physics.event_hook = [this](const physics::EntityEvent& event) {
            SourceMotion::bounce(context, event);
        };
        robot.reset(context);
        car.reset(context);
        // Let the car settle onto the slab before a test drives it.
        for (int i = 0; i < 40; ++i) update();
    }

    // One update of the shadows and both controllers, in the runtime's order.
    void update(InputSnapshot input = {}) {
        // The runtime starts every update with an empty effect queue.
        shared.effect_request_count = 0;
        robot.update_auxiliary(context, timing);
        const bool was_car = robot.phase == Phase::Car;
        car.update(context, input, timing, true, was_car);
        if (shared.phase_request == 1) {
            shared.phase_request = 0;
            robot.initialize(context, timing);
            robot.update(context, input, timing);
        } else if (!was_car) {
            robot.update(context, input, timing);
        }
        if (shared.phase_request == 2) {
            shared.phase_request = 0;
            car.start_settling(context, shared.settle_percent, shared.settle_step);
            car.initialize(context);
            car.update(context, input, timing, false, true);
        }
        ++timing.frame;
    }

    // Updates with `input` until `done` holds; false when it did not within `limit` updates.
    bool run_until(const std::function<bool()>& done, InputSnapshot input = {}, int limit = 2000) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            update(input);
        }
        return done();
    }

    // Presses D on the parked car and runs the transform until the robot stands in its first ground phase.
    void become_robot() {
        update(holding(&InputSnapshot::d));
        run_until([&] { return robot.phase != Phase::TransformIn; });
    }

    physics::Body& body() { return rig.physics->body(rig.ids.p_aracgovde); }
    physics::ScriptVec position() { return physics::body_source(body().position); }
    physics::ScriptVec angles() { return physics::body_source(body().angles); }
    // Turns the parked car to face `pan` degrees before it becomes the robot.
    void face(double pan) {
        body().angles = {pan, 0.0, 0.0};
        shared.arac_gidis_pan = physics::body_source(body().angles).x;
    }
};

}  // namespace vrel::game
