/*
 * Checks that bootstrap_game binds the fixture world's required components, numbered paths and
 * pickups, rewrites their entities and visuals, and fills the shared state, and that
 * initialize_game_physics then turns the bound world into bodies. BootstrapRig writes the game
 * data into a temporary directory, loads the world from it, and hands world, shared state and
 * visuals to bootstrap_game, which changes all three in place. Failure tests mutate a fresh rig
 * before the run and compare the exception text. Values of type Var hold units times 1024, so raw
 * 2048 reads as 2.0.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/audio.hpp"
#include "game/bootstrap.hpp"
#include "game/bootstrap_tables.hpp"
#include "game/game_context.hpp"
#include "physics/physics_world.hpp"
#include "support/game/game_world.hpp"
#include "support/temp_dir.hpp"

namespace vrel::game {
namespace {

using physics::Var;
namespace fixture = test::game;

// A world model with one group of `vertices` source vertices (none: no group at all).
std::uint32_t add_model(assets::WorldScene& world, std::size_t vertices, bool with_group = true) {
    // The model is held by shared pointer in its WorldModel; with_group false leaves groups empty,
    // which the failure table uses for the missing-geometry case, while a small vertex count such
    // as 3 or 11 trips the vertex-count checks.
    auto model = std::make_shared<assets::Model>();
    if (with_group) {
        model->groups.emplace_back();
        model->groups.back().source_vertices.resize(vertices);
    }
    assets::WorldModel world_model;
    world_model.model = std::move(model);
    world.models.push_back(std::move(world_model));
    // Entities refer to models by this index, which is the last slot because the model was just
    // pushed.
    return static_cast<std::uint32_t>(world.models.size() - 1);
}

// dir is declared first, so it exists before the constructor body writes into it and it outlives
// the world loaded from it.
struct BootstrapRig {
    test::TempDir dir{"game-bootstrap"};
    assets::WorldScene world;
    SharedState shared;
    std::vector<VisualState> visuals;

    // The data must be written before bootstrap_world reads the same directory; an empty profile
    // is the default source selection.
    explicit BootstrapRig(const assets::SourceProfile& profile = {}) {
        fixture::write_game_data(dir.path(), profile);
        world = fixture::bootstrap_world(dir.path(), profile);
    }
    ComponentIds run() { return bootstrap_game(world, dir.path(), shared, visuals); }
    // Any std::exception is reported by its what() text; "accepted" makes an expected failure show
    // up readably when nothing throws.
    std::string error() {
        try {
            run();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "accepted";
    }
    // at() throws on a bad index instead of reading past the entity list.
    assets::WorldEntity& entity(unsigned i) { return world.entities.at(i); }
};

TEST(Bootstrap, BindsComponentsPathsAndPickupsOfTheWorld) {
    BootstrapRig rig;
    const ComponentIds ids = rig.run();
    // The fixture places component i at entity i, so every member-pointer slot of ComponentIds
    // must hold its own table index; the binding name labels a failure.
    for (std::uint32_t i = 0; i < components.size(); ++i)
        EXPECT_EQ(ids.*components[i].slot, i) << components[i].binding;
    // Paths are indexed by their number 1 to 23, so slot 0 is never bound and keeps unset_entity.
    EXPECT_EQ(ids.paths[0], unset_entity);
    // For example path 1 is first_path_entity and path 23 is first_path_entity + 22.
    for (std::uint32_t n = 1; n <= 23; ++n) EXPECT_EQ(ids.paths[n], fixture::first_path_entity + n - 1);
    EXPECT_EQ(ids.pickups, (std::vector<std::uint32_t>{59, 60, 61}));
    // There is one VisualState per world entity, indexed like world.entities.
    ASSERT_EQ(rig.visuals.size(), fixture::bootstrap_world_entities);

    // The car body: hidden, triangle collision off, spawn point.
    const auto& body = rig.entity(ids.p_aracgovde);
    EXPECT_EQ(body.flags_set, 0x100u);
    EXPECT_EQ(body.flags_clear, 0x4000000u);
    EXPECT_TRUE(rig.visuals[ids.p_aracgovde].invisible);
    // Exact float comparison holds because each value is a multiple of 1/1024, e.g. -53.76953125
    // is -55060/1024.
    EXPECT_EQ(body.origin, (std::array<float, 3>{27685.279296875f, -32348.587890625f, -53.76953125f}));
    EXPECT_EQ(body.angles, (std::array<float, 3>{79.984375f, 1.2275390625f, -0.037109375f}));
    EXPECT_EQ(rig.entity(ids.p_camera_target).origin, body.origin);

    // Alpha rows replace the entity's own alpha; translucency follows the flags.
    EXPECT_EQ(rig.visuals[ids.p_arac_cam].alpha.raw(), 70 * 1024);
    EXPECT_FLOAT_EQ(rig.entity(ids.p_arac_cam).alpha, 70.0f);
    EXPECT_TRUE(rig.visuals[ids.p_arac_cam].translucent);
    EXPECT_EQ(rig.visuals[ids.p_ghost_arac].alpha.raw(), 0);
    EXPECT_EQ(rig.visuals[ids.p_far_govde].alpha.raw(), 50 * 1024);  // the entity's own 50 %
    EXPECT_FALSE(rig.visuals[ids.p_far_govde].invisible);

    // Paths are hidden and passable, lowered by 19 or set to -1362.
    EXPECT_EQ(rig.entity(ids.paths[1]).origin[2], -72.76953125f);
    EXPECT_EQ(rig.entity(ids.paths[2]).origin[2], -1362.0f);
    EXPECT_EQ(rig.entity(ids.paths[17]).origin[2], -1362.0f);
    EXPECT_EQ(rig.entity(ids.paths[1]).flags_set, 0x300u);

    // Pickups: red, blue and green skins; passable and shown.
    EXPECT_EQ(rig.entity(59).skills[0], 3.0f);
    EXPECT_EQ(rig.entity(60).skills[0], 2.0f);
    EXPECT_EQ(rig.entity(61).skills[0], 1.0f);
    EXPECT_EQ(rig.entity(59).flags_set, 0x200u);
    EXPECT_EQ(rig.entity(59).flags_clear, 0x100u);

    EXPECT_EQ(rig.shared.selected_path_entity, unset_entity);
    EXPECT_EQ(rig.shared.particle_count.raw(), 0);
    // 56320000 is 55000 * 1024, the far clip under the default profile.
    EXPECT_EQ(rig.shared.camera_clip_far.raw(), 56320000);
}

// Each selector lands in a shared Var: cgm 2 gives particle_count 2.0, ano 1 gives anisotropy 2.0,
// bloom 1 gives 1.0, and mtq 2 gives a far clip of 286720000, which is 280000 * 1024.
TEST(Bootstrap, ProfileValuesReachTheSharedState) {
    assets::SourceProfile profile;
    profile[assets::SourceSelector::cgm] = 2;
    profile[assets::SourceSelector::ano] = 1;
    profile[assets::SourceSelector::bloom] = 1;
    profile[assets::SourceSelector::mtq] = 2;
    BootstrapRig rig(profile);
    rig.run();
    EXPECT_EQ(rig.shared.particle_count.raw(), 2048);
    EXPECT_EQ(rig.shared.d3d_anisotropy.raw(), 2048);
    EXPECT_EQ(rig.shared.bloom_aktif.raw(), 1024);
    EXPECT_EQ(rig.shared.camera_clip_far.raw(), 286720000);
}

// Each case names itself, changes one fact of a fresh rig, and expects the message after the
// common "Original game bootstrap: " prefix.
TEST(Bootstrap, FailuresNameTheComponentPathOrModel) {
    struct Case {
        const char* what;
        void (*change)(BootstrapRig&);
        std::string message;
    };
    const Case cases[] = {
        {"second car body", [](BootstrapRig& r) { r.entity(50).action = "aracgovde"; },
         "duplicate required component 'aracgovde'"},
        {"no timer", [](BootstrapRig& r) { r.entity(35).action = "GMA_zamanlama_x"; },
         "missing required component 'GMA_zamanlama'"},
        {"first missing wins", [](BootstrapRig& r) { r.entity(35).action = r.entity(3).action = ""; },
         "missing required component 'arac_far_govde'"},
        {"no path 7", [](BootstrapRig& r) { r.entity(fixture::first_path_entity + 6).action = "zipla_path_7"; },
         "missing required path 'zipla_path_07'"},
        {"second path 5", [](BootstrapRig& r) { r.entity(fixture::first_path_entity + 6).action = "zipla_path_05"; },
         "duplicate required path 'zipla_path_05'"},
        {"no pickup",
         [](BootstrapRig& r) {
             // Renaming all three pickups leaves none bound, so the failure names the base action
             // GMA_turbo.
             for (unsigned i = 59; i <= 61; ++i) r.entity(i).action = "GMA_turbo2";
         },
         "missing required component 'GMA_turbo'"},
        {"path of three vertices", [](BootstrapRig& r) { r.entity(38).model = add_model(r.world, 3); },
         "missing original path vertices for 'zipla_path_03'"},
        {"part without model", [](BootstrapRig& r) { r.entity(9).model = assets::no_world_model; },
         "missing original model for 'arac_ayna'"},
        {"part without geometry", [](BootstrapRig& r) { r.entity(9).model = add_model(r.world, 0, false); },
         "missing original geometry for 'arac_ayna'"},
        {"timer without its morph",
         [](BootstrapRig& r) { r.world.models[r.entity(35).model].binding_model_path = "other.mdl"; },
         "missing source-selected morph for 'GMA_zamanlama'"},
        {"green pickup without its morph", [](BootstrapRig& r) { r.entity(61).model = r.entity(0).model; },
         "missing source-selected morph for 'GMA_turbo'"},
        {"small car body", [](BootstrapRig& r) { r.entity(0).model = add_model(r.world, 11); },
         "missing original collision body vertices for 'aracgovde'"},
        {"small race target", [](BootstrapRig& r) { r.entity(1).model = add_model(r.world, 3); },
         "missing original race target vertices for 'arac_cam_target'"},
    };
    // A new rig per case keeps one case's mutation from reaching the next.
    for (const auto& c : cases) {
        BootstrapRig rig;
        c.change(rig);
        EXPECT_EQ(rig.error(), "Original game bootstrap: " + c.message) << c.what;
    }

    BootstrapRig rig;
    // 3.0e6 * 1024 is 3072000000, above the int32 maximum 2147483647, so the Var conversion throws
    // with its own message and without the bootstrap prefix.
    rig.entity(20).alpha = 3.0e6f;
    EXPECT_EQ(rig.error(), "Original var conversion exceeds supported signed range");
}

// Each near-miss name is added on a copy of the ground entity: 24 is past the last path, 00 is
// below the first, and the others lack zero padding, carry a suffix or start with a capital.
TEST(Bootstrap, IgnoresNamesThatAreNoPathAndPickupsWithoutColour) {
    BootstrapRig rig;
    const unsigned ground = fixture::ground_entity;
    const char* not_paths[] = {"zipla_path_24", "zipla_path_00", "zipla_path_1", "zipla_path_1a", "Zipla_path_01"};
    for (const char* name : not_paths) {
        rig.world.entities.push_back(rig.entity(ground));
        rig.world.entities.back().action = name;
    }
    // Flags 6: bit 4 wins, red. Flags 0: a pickup with no colour and no morph check.
    rig.entity(60).flags = 6;
    // Now read as red, pickup 60 takes entity 59's model.
    rig.entity(60).model = rig.entity(59).model;
    rig.entity(61).flags = 0;
    // With no colour the car body's model is accepted here, although the green pickup with that
    // model fails in the failure table.
    rig.entity(61).model = rig.entity(0).model;
    const ComponentIds ids = rig.run();
    // None of the near-miss names displaces path 1 or raises a duplicate.
    EXPECT_EQ(ids.paths[1], fixture::first_path_entity);
    EXPECT_EQ(rig.entity(60).skills[0], 3.0f);
    EXPECT_EQ(rig.entity(61).skills[0], 0.0f);
    // The colourless pickup still counts among the three.
    EXPECT_EQ(ids.pickups.size(), 3u);
}

TEST(Bootstrap, GamePhysicsTuningPlacesCarAndDropsPickups) {
    BootstrapRig rig;
    ComponentIds ids = rig.run();
    // The physics world is built from the world after bootstrap, so it sees the bootstrap's
    // origins and flags.
    physics::PhysicsWorld physics(rig.world);
    audio::Audio audio(48000, audio::Mode::offline);
    ClipTable clips;
    const std::filesystem::path data_dir = rig.dir.path();
    // The context holds references to everything above, so each of these must outlive it.
    GameContext context{rig.world, physics, audio, rig.shared, ids, rig.visuals, data_dir, clips, nullptr};
    initialize_game_physics(context);

    EXPECT_EQ(physics.friction, 0.0);
    EXPECT_EQ(physics.min_glide_normal_z, 0.3994140625);
    EXPECT_EQ(physics.small_box.min, (physics::Vec3{-90, -45, -36}));
    EXPECT_EQ(physics.small_box.max, (physics::Vec3{90, 45, 30}));
    const auto& car = physics.body(ids.p_aracgovde);
    EXPECT_FALSE(car.triangle_collision);
    EXPECT_EQ(car.max.z, 15.0);  // the model's top at 30, halved
    EXPECT_EQ(car.position, (physics::Vec3{27685.279296875, -32348.587890625, -53.76953125}));
    EXPECT_EQ(car.angles, (physics::Vec3{79.984375, 1.2275390625, -0.037109375}));
    EXPECT_EQ(physics.body(ids.p_camera_target).position, car.position);
    // The ground slab's top is at z -100: every pickup rests 50 above it, in the world too.
    for (const auto pickup : ids.pickups) {
        EXPECT_EQ(physics.body(pickup).position.z, -50.0) << pickup;
        // Dropping a pickup writes its new height back to the world entity as well as its body.
        EXPECT_EQ(rig.entity(pickup).origin[2], -50.0f) << pickup;
    }
}

}  // namespace
}  // namespace vrel::game
