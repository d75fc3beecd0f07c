#pragma once

// A small world for the player body's motion: a twelve-vertex car body, its
// two shadows, a flat slab of asphalt, a slab of dirt road beside it and a wall
// that reports hits, each at a known place.

#include <cstdint>

#include "assets/world.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::test::game {

struct MotionWorld {
    assets::WorldScene scene;
    std::uint32_t body = 0;
    std::uint32_t car_shadow = 0;
    std::uint32_t robot_shadow = 0;
    std::uint32_t asphalt = 0;
    std::uint32_t dirt = 0;
    std::uint32_t wall = 0;
    std::uint32_t plain_wall = 0;
    std::uint32_t ramp = 0;
};

// The asphalt's top is z = 0 over x, y in [-2000, 2000]; the dirt road's top is
// z = 0 over x in [2000, 6000]; the wall (flag 1) fills x in [-3000, -2500] and
// a wall without flag 1 fills y in [2500, 3000]; a 45-degree ramp rises from
// z = 0 at y = -4000 to z = 1000 at y = -3000. The body stands at `body_at`.
MotionWorld motion_world(vrel::physics::Vec3 body_at);

}  // namespace vrel::test::game
