// The triangle tree must change nothing but speed: every query, trace and move
// answers bit for bit as the plain scan of every triangle does.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <vector>

#include "physics/physics_world.hpp"
#include "world_test_helpers.hpp"

namespace vrel::physics {
namespace {

using test::physics::EntityOptions;
using test::physics::WorldBuilder;

// Flag put on the terrain and rubble entities; the plain cube, probe and car are placed without
// it.
constexpr std::uint32_t kTriangles = test::physics::flag_triangle_collision;

// Random triangles in a box: ordinary ones, thin and collinear ones, and
// exact duplicates that force ties between triangles.
std::uint32_t rubble_model(WorldBuilder& builder, std::mt19937& random, int count) {
    std::uniform_real_distribution<double> coordinate(-8.0, 8.0);
    std::uniform_real_distribution<double> offset(-2.0, 2.0);
    std::vector<Vec3> points;
    std::vector<std::uint32_t> indices;
    // Corner a lands anywhere in a 16-unit cube, and b and c start within 2 units of a on each
    // axis.
    for (int i = 0; i < count; ++i) {
        const Vec3 a{coordinate(random), coordinate(random), coordinate(random)};
        Vec3 b = a + Vec3{offset(random), offset(random), offset(random)};
        Vec3 c = a + Vec3{offset(random), offset(random), offset(random)};
        // Three of every ten triangles are made degenerate or nearly so: c at the midpoint of ab,
        // c lifted 1e-5 off that midpoint, or b equal to a; the other seven are left as drawn.
        switch (i % 10) {
            case 0:
                c = a + (b - a) * 0.5;
                break;  // collinear
            case 1:
                c = a + (b - a) * 0.5 + Vec3{0, 0, 1e-5};
                break;  // thin
            case 2:
                b = a;
                break;  // coincident corners
            default:
                break;
        }
        const auto base = static_cast<std::uint32_t>(points.size());
        points.insert(points.end(), {a, b, c});
        indices.insert(indices.end(), {base, base + 1, base + 2});
        // Triangles 0, 7, 14 and so on are listed twice, so two identical triangles return equal
        // fractions and both narrow phases must pick the same one.
        if (i % 7 == 0) indices.insert(indices.end(), {base, base + 1, base + 2});  // duplicate
    }
    return builder.mesh_model(points, indices);
}

// Scene built from the caller's seeded generator, so one seed gives one world; probe and car hold
// the entity ids of the two movers used by the tests.
struct RandomWorld {
    WorldBuilder builder;
    std::uint32_t probe = 0;
    std::uint32_t car = 0;

    explicit RandomWorld(std::mt19937& random) {
        // Terrain with whole-number vertices so that vertical rays through grid
        // points meet several triangles at the same fraction.
        const auto terrain = builder.terrain_model(32, 2.0, 3.0);
        const auto rubble = rubble_model(builder, random, 400);
        const auto cube = builder.box_model({-1, -1, -1}, {1, 1, 1});
        const auto car_model = builder.box_model({-9, -4.5, -3}, {9, 4.5, 3});
        builder.entity(terrain, {0, 0, 0}, {.flags = kTriangles});
        std::uniform_real_distribution<double> place(-30.0, 30.0);
        std::uniform_real_distribution<double> angle(-180.0, 180.0);
        const Vec3 scales[] = {{1, 1, 1}, {2, 2, 2}, {-1, 1, 1}, {1.5, 0.5, 1}, {0.25, 0.25, 0.25}, {1, 1, 20}};
        // Six rubble copies, one per scale: unit, doubled, mirrored in x, non-uniform, shrunk, and
        // stretched 20 times along z; place * 0.2 + 5 puts their heights between -1 and 11.
        for (int i = 0; i < 6; ++i) {
            builder.entity(
                rubble, {place(random), place(random), place(random) * 0.2 + 5},
                {.angles = {angle(random), angle(random), angle(random)}, .scale = scales[i], .flags = kTriangles});
        }
        builder.entity(cube, {3, 3, 12});  // box-tested by moving queries
        probe = builder.entity(cube, {0, 0, 20}, {.flags = test::physics::flag_own_box});
        car = builder.entity(car_model, {0, 0, 20});
    }
};

// Precision 17 prints each double so it reads back to the same bits, letting a failing query be
// rebuilt exactly from the message.
std::string describe(Vec3 start, Vec3 motion, Mode mode, bool moving) {
    std::ostringstream text;
    text.precision(17);
    text << "start (" << start.x << ", " << start.y << ", " << start.z << ") motion (" << motion.x << ", " << motion.y
         << ", " << motion.z << ") mode " << mode << " moving " << moving;
    return text.str();
}

TEST(NarrowPhaseIdentity, RandomQueriesMatchTheScanBitForBit) {
    // A fixed seed keeps the world and all 8000 queries the same on every run.
    std::mt19937 random(20261214);
    RandomWorld setup(random);
    PhysicsWorld world(setup.builder.scene());
    world.small_box = {{-9, -4.5, -3.5}, {9, 4.5, 3}};

    std::uniform_real_distribution<double> horizontal(-34.0, 34.0);
    std::uniform_real_distribution<double> height(-6.0, 20.0);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_real_distribution<double> reach(0.0, 40.0);
    std::uniform_int_distribution<int> kind(0, 5);
    std::uniform_int_distribution<int> grid(-16, 16);

    std::uint64_t scanned = 0;
    std::uint64_t accelerated = 0;
    int hits = 0;
    int failures = 0;
    constexpr int kQueries = 8000;
    // The loop stops after five mismatches so that a broken tree does not flood the log.
    for (int i = 0; i < kQueries && failures < 5; ++i) {
        Vec3 start{horizontal(random), horizontal(random), height(random)};
        Vec3 motion = Vec3{unit(random), unit(random), unit(random)} * reach(random);
        std::uint32_t me = no_entity;
        Mode mode = 0;
        bool moving = false;
        // Six kinds of query: vertical terrain rays, free rays, the probe with USE_BOX, the probe
        // moving, the car moving with USE_TRIANGLES in a random pose, and the probe at rest with
        // zero motion.
        switch (kind(random)) {
            case 0:  // vertical ray through a grid point of the terrain
                // Grid values from -16 to 16 times 2 give x and y from -32 to 32 in steps of 2,
                // and the ray runs from z = 15 down to z = -15.
                start = {grid(random) * 2.0, grid(random) * 2.0, 15.0};
                motion = {0, 0, -30};
                break;
            case 1:
                break;
            case 2:
                me = setup.probe;
                mode = mode::USE_BOX;
                break;
            case 3:
                me = setup.probe;
                moving = true;
                break;
            case 4:
                me = setup.car;
                moving = true;
                mode = mode::USE_TRIANGLES;
                // The pose is set before both runs and stays on the body afterwards, so scan and
                // tree see the same car, and later car queries start from it.
                world.body(me).angles = {unit(random) * 180, unit(random) * 30, unit(random) * 30};
                break;
            default:  // a hull probe at rest: the overlap test
                me = setup.probe;
                moving = true;
                motion = {0, 0, 0};
                break;
        }
        // Both phases query the same world in turn; the change in triangle_tests around each call
        // counts the triangle tests that phase performed.
        world.narrow_phase = NarrowPhase::scan;
        const std::uint64_t before_scan = world.triangle_tests;
        const Hit expected = world.query(start, motion, mode, me, no_entity, moving);
        scanned += world.triangle_tests - before_scan;
        world.narrow_phase = NarrowPhase::accelerated;
        const std::uint64_t before_tree = world.triangle_tests;
        const Hit actual = world.query(start, motion, mode, me, no_entity, moving);
        accelerated += world.triangle_tests - before_tree;
        hits += expected.hit ? 1 : 0;
        // identical demands bit-equal hits; expect_same_hit then reports which fields differ, with
        // the query described for reproduction.
        if (!testing::identical(actual, expected)) {
            ++failures;
            testing::expect_same_hit(actual, expected, describe(start, motion, mode, moving));
            ADD_FAILURE() << "differs: " << describe(start, motion, mode, moving);
        }
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(hits, kQueries / 4);  // the random queries do meet things
    // Summed over the whole run, the tree must perform fewer than half the triangle tests of the
    // scan.
    EXPECT_LT(accelerated * 2, scanned);
}

TEST(NarrowPhaseIdentity, GlidingMovesMatchTheScan) {
    std::mt19937 random(7);
    RandomWorld setup(random);
    // Two worlds from one scene, because moves change body state: each step runs in both, and the
    // states must stay bit-equal for the next step to be comparable.
    PhysicsWorld scan_world(setup.builder.scene());
    PhysicsWorld tree_world(setup.builder.scene());
    scan_world.narrow_phase = NarrowPhase::scan;
    std::vector<EntityEvent> scan_events;
    std::vector<EntityEvent> tree_events;
    scan_world.event_hook = [&](const EntityEvent& e) { scan_events.push_back(e); };
    tree_world.event_hook = [&](const EntityEvent& e) { tree_events.push_back(e); };
    // Applied to both worlds, so that narrow_phase is the only setting given to one world alone.
    for (PhysicsWorld* world : {&scan_world, &tree_world}) {
        world->friction = 0.0;
        world->min_glide_normal_z = 409 / 1024.0;
        world->body(setup.car).triangle_collision = true;
    }
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < 300; ++i) {
        const Vec3 relative{unit(random) * 4, unit(random) * 2, unit(random)};
        const Vec3 absolute{0, 0, -0.5};
        const Vec3 turn{unit(random) * 20, unit(random) * 3, unit(random) * 3};
        // Even steps move the car and odd steps the probe.
        const std::uint32_t me = i % 2 == 0 ? setup.car : setup.probe;
        const MoveResult expected = scan_world.move(me, relative, absolute, 316, no_entity);
        const MoveResult actual = tree_world.move(me, relative, absolute, 316, no_entity);
        // ASSERT stops at the first divergence, since every later step would inherit it and repeat
        // the failure.
        ASSERT_TRUE(testing::same_bits(actual.moved, expected.moved)) << i;
        ASSERT_TRUE(testing::identical(actual.hit, expected.hit)) << "move " << i;
        ASSERT_EQ(tree_world.rotate(me, turn, 4, no_entity), scan_world.rotate(me, turn, 4, no_entity)) << i;
        ASSERT_TRUE(testing::same_bits(tree_world.body(me).position, scan_world.body(me).position)) << i;
        ASSERT_TRUE(testing::same_bits(tree_world.body(me).angles, scan_world.body(me).angles)) << i;
    }
    // Contact events from the hooks must match in count and order, each with the same other entity
    // and the same point and normal bits.
    ASSERT_EQ(tree_events.size(), scan_events.size());
    for (std::size_t i = 0; i < scan_events.size(); ++i) {
        EXPECT_EQ(tree_events[i].you, scan_events[i].you);
        EXPECT_TRUE(testing::same_bits(tree_events[i].point, scan_events[i].point)) << i;
        EXPECT_TRUE(testing::same_bits(tree_events[i].normal, scan_events[i].normal)) << i;
    }
    // More than 100 events shows the moves really pressed into geometry rather than passing
    // through empty space.
    EXPECT_GT(scan_events.size(), 100u);
}

}  // namespace
}  // namespace vrel::physics
