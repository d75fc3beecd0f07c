/*
 * Tests how PhysicsWorld builds its bodies, hulls and transform caches from a WorldBuilder scene,
 * and the calls that later recompute them. The constructor truncates each entity's position and
 * angles onto the 1/1024 grid, derives flags from the entity's flags and set and clear masks, and
 * takes min and max from the model box times scale. It also chooses between the small box, the
 * large box and the body's own box, and builds one hull per model that any number of bodies share.
 * Further tests cover collision_body and set_minmax after the boxes change, vec_for_vertex on
 * model vertices, and cache_transform, which recomputes only when the body has changed.
 */
#include "physics/physics_world.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "assets/animation.hpp"
#include "world_test_helpers.hpp"

namespace vrel::physics {
namespace {

using test::physics::EntityOptions;
using test::physics::WorldBuilder;
using testing::expect_throw_message;

// Full sizes of 20 by 10 and 60 by 40 select the small and the large box, and 8 by 8 neither; the
// own-box or triangle-collision flag sets both flags. min and max are the model box in every case.
TEST(PhysicsWorldBuild, HullChoiceFollowsTheModelSize) {
    struct Case {
        const char* label;
        Vec3 half;
        std::uint32_t flags;
        bool small;
        bool large;
    };
    const Case cases[] = {
        {"20 by 10 uses the small box", {10, 5, 1}, 0, true, false},
        {"60 by 40 uses the large box", {30, 20, 1}, 0, false, true},
        {"8 by 8 uses its own box", {4, 4, 1}, 0, false, false},
        {"bit 29 keeps its own box", {30, 20, 1}, test::physics::flag_own_box, true, true},
        {"triangle collision keeps its own box", {10, 5, 1}, test::physics::flag_triangle_collision, true, true},
    };
    for (const Case& c : cases) {
        WorldBuilder builder;
        const auto model = builder.box_model(-c.half, c.half);
        builder.entity(model, {0, 0, 0}, {.flags = c.flags});
        const PhysicsWorld world(builder.scene());
        EXPECT_EQ(world.body(0).use_small_box, c.small) << c.label;
        EXPECT_EQ(world.body(0).use_large_box, c.large) << c.label;
        EXPECT_EQ(world.body(0).min, -c.half) << c.label;
        EXPECT_EQ(world.body(0).max, c.half) << c.label;
    }
}

// 0.1 x 1024 = 102.4 truncates to 102, and -0.1 gives -102; a scale of 2 in x doubles the box's x
// extent from ±1 to ±2.
TEST(PhysicsWorldBuild, BodiesComeFromTheSceneOnTheVarGrid) {
    WorldBuilder builder;
    const auto box = builder.box_model({-1, -2, -3}, {1, 2, 3});
    // Together these three flag bits make the body passable and set entity_flag1 and entity_flag3.
    builder.entity(box, {0.1, -0.1, 5}, {.angles = {10.0005, 0, 0}, .scale = {2, 1, 1}, .flags = 0x200 | 0x2 | 0x8});
    builder.entity(box, {7, 7, 7});
    // Raw source_origin values override the entity position: 1 raw is 1/1024, and -2048 raw is -2.
    builder.scene().entities[1].source_origin = std::array<Var, 3>{Var(1), Var(-2048), Var(3)};
    builder.scene().entities[1].flags_set = 0x4000000;
    builder.scene().entities[1].flags_clear = 0x4000000 | 0x200;
    // Body 2 has no model, so its transform names no_entity and its box stays zero.
    builder.bare_entity({1, 2, 3});
    const PhysicsWorld world(builder.scene());

    const Body& first = world.body(0);
    EXPECT_EQ(first.position, (Vec3{102 / 1024.0, -102 / 1024.0, 5}));
    EXPECT_EQ(first.angles.x, 10.0);  // 10.0005 truncates to the grid
    EXPECT_TRUE(first.passable);
    EXPECT_TRUE(first.entity_flag1);
    EXPECT_TRUE(first.entity_flag3);
    EXPECT_EQ(first.min, (Vec3{-2, -2, -3}));  // model box times scale
    EXPECT_EQ(first.max, (Vec3{2, 2, 3}));

    const Body& second = world.body(1);
    EXPECT_EQ(second.position, (Vec3{1 / 1024.0, -2.0, 3 / 1024.0}));
    EXPECT_FALSE(second.triangle_collision);  // the clear mask wins
    EXPECT_FALSE(second.passable);

    // Both share one hull, built once.
    ASSERT_EQ(world.hulls.size(), 1u);
    // A box model gives 12 triangles, two for each of its 6 faces.
    EXPECT_EQ(world.hulls[0].triangles.size(), 12u);
    // The hull keeps the unscaled model box, even though body 0 is scaled to ±2 in x.
    EXPECT_EQ(world.hulls[0].vertex_min, (Vec3{-1, -2, -3}));
    EXPECT_EQ(world.transforms[2].model, no_entity);
    EXPECT_EQ(world.body(2).min, (Vec3{}));
    EXPECT_THROW((void)world.body(3), std::out_of_range);
}

// Seven indices do not form whole triangles; an index of 3 is past the three vertices, and model
// id 5 was never built. Each fault throws from the constructor.
TEST(PhysicsWorldBuild, RejectsBadTopology) {
    WorldBuilder builder;
    const auto model = builder.mesh_model({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 0, 1, 2, 0});
    builder.entity(model, {0, 0, 0});
    expect_throw_message<std::invalid_argument>([&] { PhysicsWorld world(builder.scene()); },
                                                "Invalid original triangle topology");

    WorldBuilder out_of_range;
    const auto bad_index = out_of_range.mesh_model({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 3});
    out_of_range.entity(bad_index, {0, 0, 0});
    EXPECT_THROW(PhysicsWorld world(out_of_range.scene()), std::out_of_range);

    WorldBuilder bad_model;
    bad_model.entity(5, {0, 0, 0});
    EXPECT_THROW(PhysicsWorld world(bad_model.scene()), std::out_of_range);
}

// Only the one listed triangle remains, so triangle_max covers its vertices alone while vertex_max
// still includes the unused (9, 9, 9).
TEST(PhysicsWorldBuild, OwnMeshReplacesTheFirstGroupsTriangles) {
    WorldBuilder builder;
    const auto model = builder.own_mesh_model({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {9, 9, 9}}, {0, 1, 2});
    builder.entity(model, {0, 0, 0});
    const PhysicsWorld world(builder.scene());
    ASSERT_EQ(world.hulls[0].triangles.size(), 1u);
    EXPECT_EQ(world.hulls[0].triangle_max, (Vec3{4, 4, 0}));
    EXPECT_EQ(world.hulls[0].vertex_max, (Vec3{9, 9, 9}));  // every source vertex counts
}

// Changing small_box after construction reaches collision_body directly; the chosen flags on the
// body do not change.
TEST(PhysicsWorldBoxes, RetunedWorldBoxAppliesWithoutRechoosing) {
    WorldBuilder builder;
    builder.entity(builder.box_model({-10, -5, -1}, {10, 5, 1}), {0, 0, 0});
    PhysicsWorld world(builder.scene());
    world.small_box = {{-90, -45, -36}, {90, 45, 30}};
    const Body hull = world.collision_body(0);
    EXPECT_EQ(hull.min, (Vec3{-90, -45, -36}));
    EXPECT_EQ(hull.max, (Vec3{90, 45, 30}));
    EXPECT_TRUE(world.body(0).use_small_box);
    EXPECT_FALSE(world.body(0).use_large_box);
}

// Mirroring x turns the model's -30..40 into -40..30; set_minmax then sets both box flags, so
// collision_body uses this own box.
TEST(PhysicsWorldBoxes, SetMinmaxUsesTheOwnScaledBox) {
    WorldBuilder builder;
    builder.entity(builder.box_model({-30, -20, -1}, {40, 20, 1}), {0, 0, 0});
    PhysicsWorld world(builder.scene());
    ASSERT_TRUE(world.body(0).use_large_box);
    world.body(0).scale = {-1, 1, 1};
    world.set_minmax(0);
    EXPECT_EQ(world.body(0).min, (Vec3{-40, -20, -1}));
    EXPECT_EQ(world.body(0).max, (Vec3{30, 20, 1}));
    EXPECT_TRUE(world.body(0).use_large_box && world.body(0).use_small_box);
    EXPECT_EQ(world.collision_body(0).min.x, -40);
}

// Body 1 has no model, 2 an empty model, 3 is uncreated, and 4 is past the end; for vec_for_vertex
// the body with no model gives out_of_range, and group 1 is past the single group.
TEST(PhysicsWorldBoxes, SetMinmaxAndVertexErrors) {
    WorldBuilder builder;
    builder.entity(builder.box_model({-1, -1, -1}, {1, 1, 1}), {0, 0, 0});
    builder.bare_entity({0, 0, 0});
    builder.entity(builder.empty_model(), {0, 0, 0});
    builder.entity(0, {0, 0, 0});
    builder.scene().entities[3].uncreated = true;
    PhysicsWorld world(builder.scene());
    expect_throw_message<std::invalid_argument>([&] { world.set_minmax(1); }, "Nonfinite original-world vector");
    expect_throw_message<std::invalid_argument>([&] { world.set_minmax(2); }, "Nonfinite original-world vector");
    expect_throw_message<std::invalid_argument>([&] { world.set_minmax(3); }, "Original entity has not been created");
    EXPECT_THROW(world.set_minmax(4), std::out_of_range);
    const assets::AnimationSample rest{};
    expect_throw_message<std::invalid_argument>([&] { (void)world.vec_for_vertex(2, 1, rest, 0); },
                                                "Entity has no original source model");
    expect_throw_message<std::invalid_argument>([&] { (void)world.vec_for_vertex(3, 1, rest, 0); },
                                                "Original entity has not been created");
    EXPECT_THROW((void)world.vec_for_vertex(1, 1, rest, 0), std::out_of_range);
    EXPECT_THROW((void)world.vec_for_vertex(0, 1, rest, 1), std::out_of_range);
}

// Vertex numbers count from 1, with 0 clamping to 1 and 99 to the last vertex; (1, 0, 0) scaled by
// 2 and turned 90 degrees becomes (0, 2, 0), plus the position (10, 0, 0) gives (10, 2, 0).
TEST(PhysicsWorldVertices, VertexNumbersCountFromOneAndClamp) {
    WorldBuilder builder;
    const auto model = builder.mesh_model({{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}, {0, 1, 2});
    builder.entity(model, {10, 0, 0}, {.angles = {90, 0, 0}, .scale = {2, 2, 2}});
    // This adds an empty second group, so asking for group 1 hits the no-vertices error.
    builder.model(model).groups.push_back({});
    PhysicsWorld world(builder.scene());
    const assets::AnimationSample rest{};
    const Vec3 first = world.vec_for_vertex(0, 1, rest, 0);
    EXPECT_EQ(world.vec_for_vertex(0, 0, rest, 0), first);
    EXPECT_EQ(first.y, 2.0);
    EXPECT_NEAR(first.x, 10.0, 1.0 / 1024.0);
    EXPECT_EQ(world.vec_for_vertex(0, 3, rest, 0), (Vec3{10, 0, 6}));
    EXPECT_EQ(world.vec_for_vertex(0, 99, rest, 0), (Vec3{10, 0, 6}));
    expect_throw_message<std::invalid_argument>([&] { (void)world.vec_for_vertex(0, 1, rest, 1); },
                                                "Original model group has no source vertices");
}

TEST(PhysicsWorldTransforms, CacheRefreshesOnlyOnChange) {
    WorldBuilder builder;
    builder.entity(builder.box_model({0, -1, -1}, {4, 1, 1}), {10, 0, 0});
    PhysicsWorld world(builder.scene());
    world.cache_transform(0);
    const TransformCache& cache = world.transforms[0];
    EXPECT_TRUE(cache.valid);
    // The world box is the model box 0..4 in x shifted by the position 10.
    EXPECT_EQ(cache.world_min, (Vec3{10, -1, -1}));
    EXPECT_EQ(cache.world_max, (Vec3{14, 1, 1}));

    world.transforms[0].world_min.x = 99;  // a marker that a recomputation would overwrite
    world.cache_transform(0);
    EXPECT_EQ(cache.world_min.x, 99);
    // Nudging the angles by one raw unit is enough to make the next call recompute.
    world.body(0).angles.z += 1.0 / 1024.0;
    world.cache_transform(0);
    EXPECT_EQ(cache.world_min.x, 10);

    world.body(0).angles = {90, 0, 0};
    world.cache_transform(0);
    // A yaw of 90 turns the 0..4 x extent into y 0..4.
    EXPECT_NEAR(cache.world_min.y, 0.0, 1e-6);
    EXPECT_NEAR(cache.world_max.y, 4.0, 1e-6);

    world.body(0).position.x = std::numeric_limits<double>::quiet_NaN();
    expect_throw_message<std::invalid_argument>([&] { world.cache_transform(0); }, "Nonfinite original-world vector");
}

}  // namespace
}  // namespace vrel::physics
