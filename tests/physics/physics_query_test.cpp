/*
 * Tests PhysicsWorld's query, occupied, trace, filtered and event calls. query takes a start
 * point, a motion vector, a Mode, me and you indices and a moving flag; it returns the first Hit
 * along a ray or, when moving or USE_BOX is set, along a sweep of me's hull. A Hit is built here
 * in field order hit, inside, entity, distance, fraction, point, normal and compared with
 * expect_same_hit. trace takes start and end points and quantises both ends and its results onto
 * the 1/1024 grid. occupied tests a body in place and rewrites its Hit output, and event forwards
 * a Hit to event_hook as an EntityEvent.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <vector>

#include "physics/physics_world.hpp"
#include "world_test_helpers.hpp"

namespace vrel::physics {
namespace {

using test::physics::EntityOptions;
using test::physics::WorldBuilder;
using testing::expect_same_hit;
using testing::expect_throw_message;

constexpr std::uint32_t kOwnBox = test::physics::flag_own_box;
constexpr std::uint32_t kTriangles = test::physics::flag_triangle_collision;

// A probe entity 0 (a 2 x 2 x 2 box at the origin, using its own box) and a
// wall slab x in [10, 12] as entity 1.
struct ProbeAndWall {
    WorldBuilder builder;
    std::uint32_t cube = 0;
    std::uint32_t wall = 0;

    // With the default kOwnBox the wall is a box body; passing kTriangles makes it a
    // triangle-collision body instead.
    explicit ProbeAndWall(std::uint32_t wall_flags = kOwnBox) {
        cube = builder.box_model({-1, -1, -1}, {1, 1, 1});
        wall = builder.box_model({10, -50, -50}, {12, 50, 50});
        builder.entity(cube, {0, 0, 0}, {.flags = kOwnBox});
        builder.entity(wall, {0, 0, 0}, {.flags = wall_flags});
    }
};

// A miss keeps distance 0 and fraction 1, and point is the motion's end: (0, 20, 0) + (0, 5, 0) =
// (0, 25, 0).
TEST(PhysicsQuery, NothingMetGivesAFreshResult) {
    ProbeAndWall setup;
    const PhysicsWorld world(setup.builder.scene());
    const Hit hit = world.query({0, 20, 0}, {0, 5, 0}, 0, no_entity, no_entity, false);
    expect_same_hit(hit, Hit{false, false, no_entity, 0.0, 1.0, {0, 25, 0}, {}}, "miss");
}

// SKIP_ME with me 0 ignores the probe cube, so the ray from the origin reaches the wall face at x
// 10: distance 10, fraction 10 / 20 = 0.5.
TEST(PhysicsQuery, RayAgainstTriangles) {
    ProbeAndWall setup;
    const PhysicsWorld world(setup.builder.scene());
    const Hit hit = world.query({0, 0, 0}, {20, 0, 0}, mode::SKIP_ME, 0, no_entity, false);
    expect_same_hit(hit, Hit{true, false, 1, 10.0, 0.5, {10, 0, 0}, {-1, 0, 0}}, "ray");
    // Without SKIP_ME the ray starts inside the probe's own cube and leaves through its face.
    const Hit own = world.query({0, 0, 0}, {20, 0, 0}, 0, 0, no_entity, false);
    // Distance 1 over a motion of 20 gives fraction 0.05.
    expect_same_hit(own, Hit{true, false, 0, 1.0, 0.05, {1, 0, 0}, {-1, 0, 0}}, "own cube");
}

// The probe's half extent of 1 puts contact at centre x 9, with distance 9, fraction 0.45 and the
// point on the wall face; four combinations of wall flags and mode must all give the same Hit.
TEST(PhysicsQuery, HullSweepsAgainstTrianglesAndBoxes) {
    struct Case {
        const char* label;
        std::uint32_t wall_flags;
        Mode mode;
        bool moving;
    };
    const Case cases[] = {
        {"moving box against the wall's box", kOwnBox, 0, true},
        {"moving with USE_TRIANGLES", kOwnBox, mode::USE_TRIANGLES, true},
        {"moving against a triangle-collision body", kTriangles, 0, true},
        {"USE_BOX trace tests triangles", kOwnBox, mode::USE_BOX | mode::SKIP_ME, false},
    };
    for (const Case& c : cases) {
        ProbeAndWall setup(c.wall_flags);
        const PhysicsWorld world(setup.builder.scene());
        const Hit hit = world.query({0, 0, 0}, {20, 0, 0}, c.mode, 0, no_entity, c.moving);
        expect_same_hit(hit, Hit{true, false, 1, 9.0, 0.45, {10, 0, 0}, {-1, 0, 0}}, c.label);
    }
}

// The probe box has zero height in z.
TEST(PhysicsQuery, FlatHullSweepsWithHalfExtentOneHalf) {
    WorldBuilder builder;
    builder.entity(builder.box_model({-1, -1, 0}, {1, 1, 0}), {0, 0, 0}, {.flags = kOwnBox});
    builder.entity(builder.box_model({-50, -50, -12}, {50, 50, -10}), {0, 0, 0}, {.flags = kOwnBox});
    const PhysicsWorld world(builder.scene());
    // A downward sweep of 20 that stops at the slab top, z -10, gives fraction 10 / 20 = 0.5.
    const Hit hit = world.query({0, 0, 0}, {0, 0, -20}, 0, 0, no_entity, true);
    EXPECT_TRUE(hit.hit);
    EXPECT_EQ(hit.fraction, 0.5);  // the flat side's centre sits 0.5 above its minimum
    EXPECT_EQ(hit.point, (Vec3{0, 0, -10}));
    EXPECT_EQ(hit.normal, (Vec3{0, 0, 1}));
}

// At x 9.5 the cube spans 8.5..10.5 and overlaps the wall box by 0.5, yet box overlap reports a
// distance of only about 0; compare the triangle case below, which reports depth.
TEST(PhysicsQuery, BoxOverlapAndTouch) {
    ProbeAndWall setup;
    PhysicsWorld world(setup.builder.scene());
    world.body(0).position = {9.5, 0, 0};
    Hit out;
    EXPECT_TRUE(world.occupied(0, 0, no_entity, out));
    EXPECT_TRUE(out.inside);
    EXPECT_EQ(out.fraction, 0.0);
    EXPECT_EQ(out.entity, 1u);
    EXPECT_EQ(out.normal, (Vec3{-1, 0, 0}));
    EXPECT_LE(out.distance, 0.0);
    EXPECT_GT(out.distance, -1e-9);

    world.body(0).position = {9, 0, 0};  // touching face to face
    EXPECT_FALSE(world.occupied(0, 0, no_entity, out));
    // A miss still rewrites out: fraction 1, no entity, and the point at the body's position.
    expect_same_hit(out, Hit{false, false, no_entity, 0.0, 1.0, {9, 0, 0}, {}}, "touching");

    world.body(0).position = {0, 0, 0};
    EXPECT_FALSE(world.occupied(0, 0, no_entity, out));
}

// At x 9.25 the cube's face is at 10.25, 0.25 into the triangle wall, so distance is -0.25 and the
// point lies on the wall face.
TEST(PhysicsQuery, InsideTriangleSweepReportsPenetrationDepth) {
    ProbeAndWall setup(kTriangles);
    PhysicsWorld world(setup.builder.scene());
    world.body(0).position = {9.25, 0, 0};
    Hit out;
    EXPECT_TRUE(world.occupied(0, 0, no_entity, out));
    EXPECT_EQ(out.point, (Vec3{10, 0, 0}));
    EXPECT_EQ(out.normal, (Vec3{-1, 0, 0}));
    EXPECT_EQ(out.distance, -0.25);
}

// Each slab's top sits at its origin z (8, 6, 4, 2, 0), so the downward ray meets them in index
// order; without SKIP_ME it first meets the prober spanning z 9..11.
TEST(PhysicsQuery, FiltersByMode) {
    WorldBuilder builder;
    const auto cube = builder.box_model({-1, -1, -1}, {1, 1, 1});
    const auto slab = builder.box_model({-5, -5, -1}, {5, 5, 0});
    builder.entity(cube, {0, 0, 10}, {.flags = kOwnBox});                      // 0 the prober
    builder.entity(slab, {0, 0, 8}, {.flags = test::physics::flag_passable});  // 1 passable
    builder.entity(slab, {0, 0, 6}, {.flags = test::physics::flag1});          // 2 flag 1
    builder.entity(slab, {0, 0, 4});                                           // 3 removed
    builder.entity(slab, {0, 0, 2});                                           // 4 pushed / grouped
    builder.entity(slab, {0, 0, 0});                                           // 5 plain
    builder.scene().entities[3].uncreated = true;
    PhysicsWorld world(builder.scene());
    const auto first = [&](Mode mode, std::uint32_t me, std::uint32_t you) {
        return world.query({0, 0, 20}, {0, 0, -40}, mode, me, you, false).entity;
    };
    // The uncreated body 3 is skipped in every mode, which is why adding SKIP_FLAG1 jumps from 2
    // straight to 4.
    EXPECT_EQ(first(mode::SKIP_ME, 0, no_entity), 1u);
    EXPECT_EQ(first(mode::SKIP_ME | mode::SKIP_PASSABLE, 0, no_entity), 2u);
    EXPECT_EQ(first(mode::SKIP_ME | mode::SKIP_PASSABLE | mode::SKIP_FLAG1, 0, no_entity), 4u);
    EXPECT_EQ(first(0, no_entity, no_entity), 0u);
    // SKIP_YOU reports `you` whatever was met, also nothing.
    EXPECT_EQ(first(mode::SKIP_YOU, no_entity, 0), 0u);
    // With you set to no_entity the hit is still reported, but its entity is no_entity.
    const Hit skip_you = world.query({0, 0, 20}, {0, 0, -40}, mode::SKIP_YOU, no_entity, no_entity, false);
    EXPECT_TRUE(skip_you.hit);
    EXPECT_EQ(skip_you.entity, no_entity);
    // At x 50 the ray misses every slab, which span x -5..5, yet the result carries 3, which is
    // not even a created body.
    EXPECT_EQ(world.query({50, 0, 20}, {0, 0, -40}, mode::SKIP_YOU, no_entity, 3, false).entity, 3u);

    // SKIP_PUSH: a lower push or the mover's non-zero group is skipped; group 0 never matches.
    const Mode push_mode = mode::SKIP_ME | mode::SKIP_PASSABLE | mode::SKIP_FLAG1 | mode::SKIP_PUSH;
    world.body(0).push = 1;
    world.body(5).push = 1;
    // Body 4 keeps its built push and is skipped, while body 5, with a push equal to the mover's,
    // is met.
    EXPECT_EQ(first(push_mode, 0, no_entity), 5u);
    EXPECT_EQ(first(push_mode & ~mode::SKIP_ME, no_entity, no_entity), 0u);  // without me no effect
    world.body(4).push = 1;
    EXPECT_EQ(first(push_mode, 0, no_entity), 4u);
    world.body(0).group = 7;
    world.body(4).group = 7;
    EXPECT_EQ(first(push_mode, 0, no_entity), 5u);
    world.body(0).group = 0;
    world.body(4).group = 0;
    EXPECT_EQ(first(push_mode, 0, no_entity), 4u);

    // filtered reports the uncreated body 3 as filtered; index 6 is past the six bodies and
    // throws.
    EXPECT_TRUE(world.filtered(3, 0, no_entity, no_entity));
    EXPECT_THROW((void)world.filtered(6, 0, no_entity, no_entity), std::out_of_range);
}

// A sprite body cannot be queried unless SKIP_SPRITES removes it; with the flag the query simply
// misses.
TEST(PhysicsQuery, SpritesMustBeFiltered) {
    WorldBuilder builder;
    builder.entity(builder.sprite_model(), {0, 0, 0});
    const PhysicsWorld world(builder.scene());
    expect_throw_message<std::runtime_error>(
        [&] {
            (void)world.query({0, 0, 5}, {0, 0, -10}, 0, no_entity, no_entity, false);
        },
        "Unfiltered original sprite collision orientation is not recovered");
    EXPECT_FALSE(world.query({0, 0, 5}, {0, 0, -10}, mode::SKIP_SPRITES, no_entity, no_entity, false).hit);
}

// A moving sweep from inside the probe's own cube does not report it, while a non-moving USE_BOX
// query without SKIP_ME does.
TEST(PhysicsQuery, MovingQueryNeverMeetsMe) {
    WorldBuilder builder;
    const auto cube = builder.box_model({-1, -1, -1}, {1, 1, 1});
    builder.entity(cube, {0, 0, 0}, {.flags = kOwnBox});
    const PhysicsWorld world(builder.scene());
    EXPECT_FALSE(world.query({0, 0, 0}, {5, 0, 0}, 0, 0, no_entity, true).hit);
    const Hit own = world.query({0, 0, 0}, {5, 0, 0}, mode::USE_BOX, 0, no_entity, false);
    EXPECT_TRUE(own.hit);
    EXPECT_EQ(own.entity, 0u);
}

// All three slabs cover the point (1, 1), including the one turned 90 degrees, and tie in
// distance; the lowest index, 0, is reported.
TEST(PhysicsQuery, TiesGoToTheLowerBody) {
    WorldBuilder builder;
    const auto slab = builder.box_model({-5, -5, -1}, {5, 5, 0});
    builder.entity(slab, {0, 0, 0});
    builder.entity(slab, {0, 0, 0});
    builder.entity(slab, {0, 0, 0}, {.angles = {90, 0, 0}});
    const PhysicsWorld world(builder.scene());
    EXPECT_EQ(world.query({1, 1, 5}, {0, 0, -10}, 0, no_entity, no_entity, false).entity, 0u);
}

// A body with no model, one with an empty model and one with a groupless model all yield no hull,
// so the ray misses.
TEST(PhysicsQuery, BodiesWithoutHullsAreNeverMet) {
    WorldBuilder builder;
    builder.bare_entity({0, 0, 0});
    builder.entity(builder.empty_model(), {0, 0, 0});
    builder.entity(builder.groupless_model(), {0, 0, 0});
    const PhysicsWorld world(builder.scene());
    EXPECT_FALSE(world.query({0, 0, 5}, {0, 0, -10}, 0, no_entity, no_entity, false).hit);
}

TEST(PhysicsQuery, Errors) {
    ProbeAndWall setup;
    setup.builder.bare_entity({0, 0, 0});                           // 2: no model
    setup.builder.entity(setup.builder.sprite_model(), {0, 0, 0});  // 3: sprite
    setup.builder.entity(setup.cube, {0, 0, 0});                    // 4: removed
    setup.builder.scene().entities[4].uncreated = true;
    const PhysicsWorld world(setup.builder.scene());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // SKIP_SPRITES keeps the sprite body 3 from raising the sprite error, so each call below
    // reaches the check it targets.
    const Mode skip = mode::SKIP_SPRITES;
    expect_throw_message<std::invalid_argument>(
        [&] {
            (void)world.query({nan, 0, 0}, {}, 0, 0, 0, false);
        },
        "Nonfinite original-world vector");
    expect_throw_message<std::invalid_argument>(
        [&] {
            (void)world.query({}, {0, 0, nan}, 0, 0, 0, false);
        },
        "Nonfinite original-world vector");
    // Index 9 is past the five bodies, whether given as me or as you.
    EXPECT_THROW((void)world.query({}, {1, 0, 0}, skip, 9, no_entity, false), std::out_of_range);
    EXPECT_THROW((void)world.query({}, {1, 0, 0}, skip, no_entity, 9, false), std::out_of_range);
    expect_throw_message<std::invalid_argument>(
        [&] {
            (void)world.query({}, {1, 0, 0}, skip | mode::USE_BOX, no_entity, no_entity, false);
        },
        "Original USE_BOX query requires a me entity");
    expect_throw_message<std::invalid_argument>(
        [&] {
            (void)world.query({}, {1, 0, 0}, skip, 4, no_entity, true);
        },
        "Original entity has not been created");
    // Body 2 has no model and body 3 is a sprite; neither has a model hull that a moving sweep can
    // use.
    for (const std::uint32_t me : {2u, 3u}) {
        expect_throw_message<std::invalid_argument>(
            [&] {
                (void)world.query({}, {1, 0, 0}, skip, me, no_entity, true);
            },
            "Original probe entity has no recovered model hull");
    }
    // 3e6 is 3,072,000,000 raw units at 1024 per unit, which the conversion rejects.
    expect_throw_message<std::out_of_range>(
        [&] {
            (void)world.trace({3e6, 0, 0}, {0, 0, 0}, skip, no_entity, no_entity);
        },
        "Original var conversion exceeds supported signed range");
}

TEST(PhysicsTrace, QuantisesEndsAndResults) {
    WorldBuilder builder;
    // A ramp rising 3 in z over 4 in x: its normal (-0.6, 0, 0.8) is not on the grid.
    builder.entity(builder.mesh_model({{0, -5, 0}, {4, -5, 3}, {4, 5, 3}, {0, 5, 0}}, {0, 1, 2, 0, 2, 3}), {0, 0, 0.3});
    const PhysicsWorld world(builder.scene());
    const Hit hit = world.trace({2.1, 0.1, 10}, {2.1, 0.1, -10}, 0, no_entity, no_entity);
    EXPECT_TRUE(hit.hit);
    EXPECT_EQ(hit.normal, (Vec3{-614 / 1024.0, 0, 819 / 1024.0}));
    // The ends truncate to x 2150/1024, y 102/1024; the ramp sits at z 307/1024, so it
    // is met at z 1919.5/1024, 8320.5/1024 below the start.
    EXPECT_EQ(hit.point, (Vec3{2150 / 1024.0, 102 / 1024.0, 1919 / 1024.0}));
    // distance is truncated to 8320 raw, while the fraction keeps the exact 8320.5 raw over the
    // motion length of 20.
    EXPECT_EQ(hit.distance, 8320 / 1024.0);
    EXPECT_DOUBLE_EQ(hit.fraction, 8320.5 / 1024.0 / 20.0);
}

// event ignores an empty hook and a Hit whose hit flag is false; otherwise it quantises the point
// and normal before calling the hook.
TEST(PhysicsEvent, HookReceivesQuantisedHits) {
    ProbeAndWall setup;
    PhysicsWorld world(setup.builder.scene());
    Hit hit{true, false, 1, 1.0, 0.5, {1.00001, 2, 3}, {0.6, 0.8, 0}};
    world.event(0, hit);  // an empty hook does nothing
    std::vector<EntityEvent> events;
    world.event_hook = [&](const EntityEvent& e) { events.push_back(e); };
    world.event(0, hit);
    hit.hit = false;
    world.event(0, hit);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].me, 0u);
    EXPECT_EQ(events[0].you, 1u);
    // 1.00001 x 1024 = 1024.01 truncates to 1024 raw, which is exactly 1.
    EXPECT_EQ(events[0].point, (Vec3{1, 2, 3}));
    EXPECT_EQ(events[0].normal, (Vec3{614 / 1024.0, 819 / 1024.0, 0}));
    hit.hit = true;
    hit.point.x = 3e6;
    // The out-of-range point throws before the hook is called, so no second event is recorded.
    EXPECT_THROW(world.event(0, hit), std::out_of_range);
    EXPECT_EQ(events.size(), 1u);
}

}  // namespace
}  // namespace vrel::physics
