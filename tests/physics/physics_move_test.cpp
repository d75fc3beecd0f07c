/*
 * Tests PhysicsWorld::move and PhysicsWorld::rotate. Each test builds a scene with WorldBuilder
 * through the Arena or Corridor helper, constructs a PhysicsWorld from it, and often installs an
 * event hook that records each EntityEvent. It then moves or turns entity 0 and checks the body's
 * final position and angles, the returned MoveResult and the recorded events. Positions land on a
 * 1/1024 grid, and a blocked move stops 3 raw units short of contact, so expected positions are
 * written as raw counts over 1024. Glide tests change the world's friction, min_glide_normal_z and
 * flat_glide between calls and reset the body position by hand before each new move.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "physics/physics_world.hpp"
#include "world_test_helpers.hpp"

namespace vrel::physics {
namespace {

using test::physics::EntityOptions;
using test::physics::WorldBuilder;
using testing::expect_throw_message;

// Makes a body keep its own model box instead of the small or large box chosen by model size, so
// the hulls here match the model extents.
constexpr std::uint32_t kOwnBox = test::physics::flag_own_box;
constexpr Mode kGameMove = 316;  // SKIP_PASSABLE, 0x8, SKIP_PUSH, SKIP_SPRITES, GLIDE
// The same mode with GLIDE cleared, so a blocked move ends at its first contact instead of sliding
// along the wall.
constexpr Mode kNoGlide = kGameMove & ~mode::GLIDE;

// Entity 0: a 2 x 2 x 2 cube at the origin using its own box (a unit sphere
// against triangles). Walls are added as further entities.
struct Arena {
    // Holds the scene that every PhysicsWorld in a test is constructed from; walls must be added
    // before that construction.
    WorldBuilder builder;
    std::uint32_t cube;
    // Filled in call order by the hook that listen installs.
    std::vector<EntityEvent> events;

    Arena() {
        cube = builder.box_model({-1, -1, -1}, {1, 1, 1});
        builder.entity(cube, {0, 0, 0}, {.flags = kOwnBox});
    }
    // Adds a static box body at the origin; its default flags give triangle collision, and kOwnBox
    // is always added.
    std::uint32_t wall(Vec3 lo, Vec3 hi, std::uint32_t flags = test::physics::flag_triangle_collision) {
        return builder.entity(builder.box_model(lo, hi), {0, 0, 0}, {.flags = flags | kOwnBox});
    }
    // The hook captures this, so the Arena must outlive the world, and listen must run before any
    // move whose events are counted.
    void listen(PhysicsWorld& world) {
        world.event_hook = [this](const EntityEvent& e) { events.push_back(e); };
    }
};

// The cube's half extent of 1 puts contact at centre x 9, so distance is 9 and fraction 9 / 20 =
// 0.45, with the hit point on the wall face at x 10.
TEST(PhysicsMove, StopsThreeRawUnitsShortOfAWall) {
    // A triangle-collision wall and a wall with no flags must give identical results.
    for (const std::uint32_t flags : {test::physics::flag_triangle_collision, 0u}) {
        Arena arena;
        arena.wall({10, -50, -50}, {12, 50, 50}, flags);
        PhysicsWorld world(arena.builder.scene());
        arena.listen(world);
        // In these tests the first vector is motion in the body's own frame, as the next test
        // shows, and the second is motion in world axes.
        const MoveResult result = world.move(0, {20, 0, 0}, {0, 0, 0}, kNoGlide, no_entity);
        // Contact at 9: trunc(9 x 1024) - 3 = 9213 raw.
        EXPECT_EQ(world.body(0).position, (Vec3{9213 / 1024.0, 0, 0}));
        EXPECT_EQ(result.moved, 9213 / 1024.0);
        EXPECT_TRUE(result.hit.hit);
        EXPECT_EQ(result.hit.entity, 1u);
        EXPECT_EQ(result.hit.distance, 9.0);
        EXPECT_EQ(result.hit.fraction, 0.45);
        EXPECT_EQ(result.hit.point, (Vec3{10, 0, 0}));
        EXPECT_EQ(result.hit.normal, (Vec3{-1, 0, 0}));
        ASSERT_EQ(arena.events.size(), 1u);
        EXPECT_EQ(arena.events[0].me, 0u);
        EXPECT_EQ(arena.events[0].you, 1u);
    }
}

// A yaw of 90 turns the relative +x motion into +y, so the wall at y 10 is met and y ends at the
// same 9213 / 1024 as the x case.
TEST(PhysicsMove, RelativeMotionTurnsWithTheBody) {
    Arena arena;
    arena.wall({-50, 10, -50}, {50, 12, 50});
    PhysicsWorld world(arena.builder.scene());
    arena.listen(world);
    world.body(0).angles = {90, 0, 0};
    const MoveResult result = world.move(0, {20, 0, 0}, {0, 0, 0}, kNoGlide, no_entity);
    EXPECT_EQ(result.hit.entity, 1u);
    EXPECT_EQ(world.body(0).position.y, 9213 / 1024.0);
}

// The wall face at x 1.002 is only 0.002 beyond the cube's face at x 1.
TEST(PhysicsMove, CloseHitsGiveNoAdvanceAndShortMotionsNothing) {
    Arena arena;
    arena.wall({1.002, -50, -50}, {12, 50, 50});
    PhysicsWorld world(arena.builder.scene());
    arena.listen(world);
    // A 0.01 motion leaves the result in its default state: nothing moved, no hit, entity
    // no_entity, a zero point and no event.
    MoveResult result = world.move(0, {0, 0, 0}, {0.01, 0, 0}, kNoGlide, no_entity);
    EXPECT_EQ(result.moved, 0.0);
    EXPECT_FALSE(result.hit.hit);
    EXPECT_EQ(result.hit.entity, no_entity);
    EXPECT_EQ(result.hit.point, (Vec3{}));
    EXPECT_TRUE(arena.events.empty());

    result = world.move(0, {0, 0, 0}, {5, 0, 0}, kNoGlide, no_entity);
    EXPECT_TRUE(result.hit.hit);
    EXPECT_EQ(world.body(0).position, (Vec3{0, 0, 0}));  // 0.002 is closer than 3/1024
    EXPECT_EQ(result.moved, 0.0);
}

// Because the mover itself is passable, the wall does not stop it: 20.1 x 1024 = 20582.4 truncates
// to 20582 raw, with no 3-unit back-off since nothing was hit.
TEST(PhysicsMove, PassableBodiesMoveFreely) {
    Arena arena;
    arena.wall({10, -50, -50}, {12, 50, 50});
    arena.builder.scene().entities[0].flags |= test::physics::flag_passable;
    PhysicsWorld world(arena.builder.scene());
    arena.listen(world);
    const MoveResult result = world.move(0, {0, 0, 0}, {20.1, 0, 0}, kGameMove, no_entity);
    EXPECT_EQ(world.body(0).position, (Vec3{20582 / 1024.0, 0, 0}));
    EXPECT_FALSE(result.hit.hit);
    EXPECT_EQ(result.moved, 20582 / 1024.0);
    EXPECT_TRUE(world.rotate(0, {45, 0, 0}, 4, no_entity));
    EXPECT_EQ(world.body(0).angles, (Vec3{45, 0, 0}));
    EXPECT_TRUE(arena.events.empty());
}

// The wall face at x 0.5 lies inside the cube's extent, so the move starts overlapping and reports
// inside with distance -0.5; the body stays put, but one event still fires.
TEST(PhysicsMove, StartingInsideWithoutGlideStaysPut) {
    Arena arena;
    arena.wall({0.5, -50, -50}, {12, 50, 50});
    PhysicsWorld world(arena.builder.scene());
    arena.listen(world);
    const MoveResult result = world.move(0, {0, 0, 0}, {5, 0, 0}, kNoGlide, no_entity);
    EXPECT_EQ(world.body(0).position, (Vec3{0, 0, 0}));
    EXPECT_TRUE(result.hit.hit);
    EXPECT_TRUE(result.hit.inside);
    EXPECT_EQ(result.hit.distance, -0.5);
    EXPECT_EQ(arena.events.size(), 1u);
}

// Moving (20, 20), the cube meets the wall when its centre reaches x 9 and y 9; the remaining 11
// in y at 3/4 speed gives about 9 + 8.25 = 17.25.
TEST(PhysicsMove, GlidesAlongGrazingWallsAndBacksOffHeadOn) {
    Arena arena;
    arena.wall({10, -50, -50}, {12, 50, 50});
    PhysicsWorld world(arena.builder.scene());
    arena.listen(world);
    MoveResult result = world.move(0, {0, 0, 0}, {20, 20, 0}, kGameMove, no_entity);
    // First step: contact at centre x 9; the rest glides along the wall at 3/4 speed.
    const Vec3 end = world.body(0).position;
    EXPECT_LT(end.x, 9.0);
    EXPECT_GT(end.x, 8.8);
    EXPECT_NEAR(end.y, 9.0 + (20 - 9) * 0.75, 0.02);
    EXPECT_TRUE(result.hit.hit);  // the second step met nothing, the first hit is still reported
    EXPECT_EQ(result.hit.normal, (Vec3{-1, 0, 0}));
    // moved is the straight-line length from the start at the origin to the end point, not the
    // path length along the glide.
    EXPECT_EQ(result.moved, fixed_scalar(length(end)));
    EXPECT_EQ(arena.events.size(), 1u);

    // Head-on (and with friction 0 only exactly head-on): one unit straight back.
    world.body(0).position = {0, 0, 0};
    world.friction = 0.0;
    result = world.move(0, {0, 0, 0}, {20, 0, 0}, kGameMove, no_entity);
    // (9213 - 1024) / 1024 is the usual stop point less one whole unit; the second event comes
    // from this move's one hit.
    EXPECT_EQ(world.body(0).position, (Vec3{(9213 - 1024) / 1024.0, 0, 0}));
    EXPECT_EQ(arena.events.size(), 2u);

    // Slightly off head-on with friction 0 glides, without friction loss.
    world.body(0).position = {0, 0, 0};
    result = world.move(0, {0, 0, 0}, {20, 0.5, 0}, kGameMove, no_entity);
    // It keeps only the motion along the wall, less the extra 1 % pulled off the normal.
    EXPECT_NEAR(world.body(0).position.y, 0.5, 2.0 / 1024);
    // The remaining 11 units of motion pull 1 % of that off along the normal: 9 - 0.11 = 8.89.
    EXPECT_NEAR(world.body(0).position.x, 9.0 - 0.01 * 11, 0.01);
    EXPECT_EQ(arena.events.size(), 3u);
}

// The ramp normal has z about 0.707, below the 0.8 threshold, so the first move does not climb; a
// threshold of -1 lets it climb above 0.5, and flat_glide keeps z at 0 even with that threshold.
TEST(PhysicsMove, SteepNormalsGlideWithoutClimbing) {
    Arena arena;
    // A 45-degree ramp facing -x and up.
    arena.builder.entity(
        arena.builder.mesh_model({{5, -50, -5}, {15, -50, 5}, {15, 50, 5}, {5, 50, -5}}, {0, 2, 1, 0, 3, 2}), {0, 0, 0},
        {.flags = test::physics::flag_triangle_collision | kOwnBox});
    PhysicsWorld world(arena.builder.scene());
    arena.listen(world);
    world.min_glide_normal_z = 0.8;
    world.move(0, {0, 0, 0}, {20, 0, 0}, kGameMove, no_entity);
    EXPECT_EQ(world.body(0).position.z, 0.0);
    world.body(0).position = {0, 0, 0};
    world.min_glide_normal_z = -1.0;
    world.move(0, {0, 0, 0}, {20, 0, 0}, kGameMove, no_entity);
    EXPECT_GT(world.body(0).position.z, 0.5);
    world.body(0).position = {0, 0, 0};
    world.flat_glide = true;
    world.move(0, {0, 0, 0}, {20, 0, 0}, kGameMove, no_entity);
    EXPECT_EQ(world.body(0).position.z, 0.0);
}

// Walls at x ±1.5 leave a 0.5 gap on each side of the unit-half cube; with friction 0 each head-on
// hit sends it back toward the other wall, and the count of four events shows the glide loop stops
// after four steps.
TEST(PhysicsMove, GlideTakesAtMostFourSteps) {
    Arena arena;
    arena.wall({1.5, -50, -50}, {3, 50, 50});
    arena.wall({-3, -50, -50}, {-1.5, 50, 50});
    PhysicsWorld world(arena.builder.scene());
    arena.listen(world);
    world.friction = 0.0;
    const MoveResult result = world.move(0, {0, 0, 0}, {20, 0, 0}, kGameMove, no_entity);
    EXPECT_EQ(arena.events.size(), 4u);
    EXPECT_TRUE(result.hit.hit);
    EXPECT_LT(std::fabs(world.body(0).position.x), 0.5);
}

// Entity 1 is a second cube marked uncreated; index 7 is past both bodies and raises out_of_range.
TEST(PhysicsMove, Errors) {
    Arena arena;
    arena.builder.entity(arena.cube, {5, 5, 5});
    arena.builder.scene().entities[1].uncreated = true;
    PhysicsWorld world(arena.builder.scene());
    arena.listen(world);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(world.move(7, {}, {}, kGameMove, no_entity), std::out_of_range);
    EXPECT_THROW(world.rotate(7, {}, 4, no_entity), std::out_of_range);
    expect_throw_message<std::invalid_argument>(
        [&] {
            world.move(1, {}, {1, 0, 0}, kGameMove, no_entity);
        },
        "Original entity has not been created");
    expect_throw_message<std::invalid_argument>(
        [&] {
            world.rotate(1, {1, 0, 0}, 4, no_entity);
        },
        "Original entity has not been created");
    expect_throw_message<std::invalid_argument>(
        [&] {
            world.move(0, {nan, 0, 0}, {}, kGameMove, no_entity);
        },
        "Nonfinite original-world vector");
    expect_throw_message<std::invalid_argument>(
        [&] {
            world.rotate(0, {0, 0, nan}, 4, no_entity);
        },
        "Nonfinite original-world vector");
    // Friction values of -0.1, 1.5 and NaN are all rejected, even in kNoGlide mode.
    for (const double friction : {-0.1, 1.5, nan}) {
        world.friction = friction;
        expect_throw_message<std::invalid_argument>(
            [&] {
                world.move(0, {}, {1, 0, 0}, kNoGlide, no_entity);
            },
            "Invalid native gliding parameters");
    }
    // Friction is set back to a value that passes, so the next throw can only come from the
    // infinite normal threshold.
    world.friction = 0.25;
    world.min_glide_normal_z = std::numeric_limits<double>::infinity();
    expect_throw_message<std::invalid_argument>(
        [&] {
            world.move(0, {}, {1, 0, 0}, kGameMove, no_entity);
        },
        "Invalid native gliding parameters");
}

// A long bar (10 along x) with walls on both sides.
struct Corridor {
    WorldBuilder builder;
    std::vector<EntityEvent> events;

    Corridor(double left_wall, double right_wall) {
        builder.entity(builder.box_model({-5, -0.5, -0.5}, {5, 0.5, 0.5}), {0, 0, 0}, {.flags = kOwnBox});
        const auto slab = builder.box_model({-50, 0, -50}, {50, 4, 50});
        builder.entity(slab, {0, left_wall, 0}, {.flags = kOwnBox});
        // The slab spans y 0..4 in its own frame, so an offset of right_wall - 4 puts its upper
        // face at right_wall.
        builder.entity(slab, {0, right_wall - 4, 0}, {.flags = kOwnBox});
    }
};

// After a 90-degree turn the bar spans y -5..5, which overlaps the slab starting at y 3; the
// push-out has to send it toward -y, where the other wall is far away at -40.
TEST(PhysicsRotate, PushesOutOfAnOverlapAndComesBack) {
    Corridor corridor(3, -40);
    PhysicsWorld world(corridor.builder.scene());
    world.event_hook = [&](const EntityEvent& e) { corridor.events.push_back(e); };
    EXPECT_TRUE(world.rotate(0, {90, 0, 0}, 4, no_entity));
    EXPECT_EQ(world.body(0).angles, (Vec3{90, 0, 0}));
    const Vec3 end = world.body(0).position;
    // Turned, the bar reaches 5 along y; the move back stops just short of the wall at 3.
    EXPECT_LT(end.y, -2.0);
    EXPECT_GT(end.y, -2.01);
    Hit out;
    // Being free of overlap here, with the same mode value as the rotate call, shows the pushed
    // result is a valid resting place.
    EXPECT_FALSE(world.occupied(0, 4, no_entity, out));
    EXPECT_GE(corridor.events.size(), 2u);
    EXPECT_EQ(corridor.events[0].you, 1u);
}

// The gap between walls at y 1 and -1 is 2 wide, too narrow for the turned bar either way; after
// the failed pushes rotate returns false, and the off-grid start position and angle come back bit
// for bit.
TEST(PhysicsRotate, SixFailedPushesRestoreExactly) {
    Corridor corridor(1, -1);
    PhysicsWorld world(corridor.builder.scene());
    world.body(0).position = {1 / 1024.0, -3 / 1024.0, 0};
    world.body(0).angles = {0.5, 0, 0};
    EXPECT_FALSE(world.rotate(0, {90, 0, 0}, 4, no_entity));
    EXPECT_EQ(world.body(0).position, (Vec3{1 / 1024.0, -3 / 1024.0, 0}));
    EXPECT_EQ(world.body(0).angles, (Vec3{0.5, 0, 0}));
}

// Walls at y ±20 leave room for the bar's half length of 5 at any angle, so the turn needs no
// push.
TEST(PhysicsRotate, FreeTurnsStand) {
    Corridor corridor(20, -20);
    PhysicsWorld world(corridor.builder.scene());
    EXPECT_TRUE(world.rotate(0, {400.0001, 0, 0}, 4, no_entity));
    EXPECT_EQ(world.body(0).angles, (Vec3{400, 0, 0}));  // on the grid, not wrapped
}

}  // namespace
}  // namespace vrel::physics
