#pragma once

// The turbo pickups along the course: the touch test of the car against one
// pickup and the record each pickup keeps while it is collected and returns.

#include <cstdint>

#include "physics/native_numeric.hpp"

namespace vrel::game {

struct TurboPickup {
    std::uint32_t entity = 0;
    // Position in the pickup's "frame" clip, 0 up to below 100 %.
    physics::Var frame_percent;
    // Game seconds at which `hidden_steps` advances next.
    double next_step_at = 0.0;
    // 0 while the pickup is active; 1.0 up to 20.0 half seconds while it is collected.
    physics::Var hidden_steps;
};

// Whether the car at `car_position` turned by `car_angles` touches the pickup at `pickup_position`.
bool turbo_pickup_contains(physics::Vec3 car_position, physics::Vec3 car_angles, physics::Vec3 pickup_position);

}  // namespace vrel::game
