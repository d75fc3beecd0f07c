#include "support/game/motion_world.hpp"

#include <vector>

#include "support/physics/world_builder.hpp"

namespace vrel::test::game {

namespace {

using vrel::physics::Vec3;

// The wheel points 1-4 are rear right, rear left, front right and front left
// (forward is +x, left is +y at pan 0); 5-8 the top corners; 9-12 four points on the top.
std::vector<Vec3> body_points() {
    return {{-90, -45, -20}, {-90, 45, -20}, {90, -45, -20}, {90, 45, -20}, {-90, -45, 30}, {-90, 45, 30},
            {90, -45, 30},   {90, 45, 30},   {60, 0, 30},    {-60, 0, 30},  {0, 30, 30},    {0, -30, 30}};
}

std::vector<std::uint32_t> box_indices() {
    return {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3, 0, 4, 5, 0, 5, 1, 2, 3, 7, 2, 7, 6};
}

// The world file's flag that marks the dirt road.
constexpr std::uint32_t flag3 = 0x8;

}  // namespace

MotionWorld motion_world(vrel::physics::Vec3 body_at) {
    physics::WorldBuilder builder;
    MotionWorld out;
    const std::uint32_t body = builder.mesh_model(body_points(), box_indices());
    // The body's own box reaches down to its wheel points, so they rest above the ground.
    physics::EntityOptions own_box;
    own_box.flags = physics::flag_own_box;
    out.body = builder.entity(body, body_at, own_box);
    physics::EntityOptions passable;
    passable.flags = physics::flag_passable;
    out.car_shadow = builder.entity(body, body_at, passable);
    out.robot_shadow = builder.entity(body, body_at, passable);

    // Static geometry collides by its triangles inside its own box.
    physics::EntityOptions solid;
    solid.flags = physics::flag_triangle_collision | physics::flag_own_box;
    out.asphalt = builder.entity(builder.box_model({-2000, -2000, -200}, {2000, 2000, 0}), {0, 0, 0}, solid);
    physics::EntityOptions dirt = solid;
    dirt.flags |= flag3;
    out.dirt = builder.entity(builder.box_model({2000, -2000, -200}, {6000, 2000, 0}), {0, 0, 0}, dirt);
    physics::EntityOptions reporting = solid;
    reporting.flags |= physics::flag1;
    out.wall = builder.entity(builder.box_model({-3000, -3000, -200}, {-2500, 3000, 400}), {0, 0, 0}, reporting);
    out.plain_wall = builder.entity(builder.box_model({-2000, 2500, -200}, {2000, 3000, 400}), {0, 0, 0}, solid);
    out.ramp = builder.entity(
        builder.mesh_model({{-2000, -4000, 0}, {2000, -4000, 0}, {2000, -3000, 1000}, {-2000, -3000, 1000}},
                           {0, 1, 2, 0, 2, 3}),
        {0, 0, 0}, solid);
    out.scene = std::move(builder.scene());
    return out;
}

}  // namespace vrel::test::game
