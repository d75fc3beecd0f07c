/*
 * Checks the start values of SharedState, the deterministic random source and the GameContext
 * calls that scripts use for animation, materials, sounds, effects and pose copies. Every
 * GameContext test builds a fresh ContextFixture, so no state carries from one test to the next.
 * The fixture's three entities are chosen so that one call can succeed while the others hit each
 * error path. Errors are checked by exact message, which ties these tests to the standard
 * library's own range-check texts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/game_context.hpp"
#include "game/shared_state.hpp"
#include "game/source_random.hpp"

namespace vrel::game {
namespace {

using physics::Var;

// Fails the test when the call returns normally and compares what() with the exact text. An
// exception of any type other than E is not caught here, so gtest reports it as an uncaught
// exception.
template <typename E, typename F>
void expect_error(F&& call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const E& error) {
        EXPECT_EQ(std::string(error.what()), message);
    }
}

// Values are compared as raw fixed-point integers, so a change in scale or rounding shows up even
// where the decoded value would look equal.
TEST(SharedState, DefaultsAreTheSourceGamesStartValues) {
    const SharedState s;
    EXPECT_EQ(s.ghost_reset_ok.raw(), 1024);
    EXPECT_EQ(s.smart_menu_islem.raw(), 1024);
    EXPECT_EQ(s.arac_max_hiz.raw(), 358400);
    EXPECT_EQ(s.yercekimi_gucu.raw(), 11264);
    EXPECT_EQ(s.surface_turn_percent.raw(), 85207);
    EXPECT_EQ(s.slide_speed_factor.raw(), 468992);
    EXPECT_EQ(s.crash_hedef.raw(), -681984);
    EXPECT_EQ(s.cam_path_ivme.raw(), 1024);
    EXPECT_EQ(s.camera_clip_far.raw(), 115200000);
    EXPECT_EQ(s.camera_arc.raw(), 61440);
    EXPECT_EQ(s.bloom_camera_arc.raw(), 61440);
    EXPECT_EQ(s.teleport_revision, 1u);
    EXPECT_EQ(s.rng_state, 1u);
    EXPECT_EQ(s.rng_calls, 0u);
    EXPECT_EQ(s.selected_path_entity, unset_entity);
    EXPECT_EQ(s.view_value_a.raw(), 102400);
    EXPECT_EQ(s.view_value_c.raw(), 1024);
    EXPECT_EQ(s.settle_percent.raw(), 27927);
    EXPECT_EQ(s.particle_count.raw(), 1024);
    EXPECT_TRUE(s.race_camera_flag);
    EXPECT_TRUE(s.hud_visible);
    EXPECT_EQ(s.split_text, " ");
    EXPECT_EQ(s.time_text, "ZAMAN 00:00.000");
    EXPECT_EQ(s.record_text, "REKOR --:--.---");
    EXPECT_EQ(s.lap_text, "TUR   1/2");
    EXPECT_EQ(s.phase, 0);
    EXPECT_EQ(s.effect_request_count, 0u);
    // Every slot of the effect queue starts unset, not only those below effect_request_count.
    for (const auto& request : s.effect_requests) EXPECT_EQ(request.entity, unset_entity);
}

// Each call advances rng_state and adds one to rng_calls, whatever the bound.
TEST(SourceRandom, ReproducesTheEngineSequenceAndCountsEveryDraw) {
    SharedState s;
    // State 1 becomes 2745024, r = 41, ((41 x 102400) >> 10) >> 5 = 128.
    EXPECT_EQ(source_random(s, Var{102400}).raw(), 128);
    EXPECT_EQ(s.rng_state, 2745024u);
    EXPECT_EQ(s.rng_calls, 1u);

    // A zero bound still draws.
    const auto state = s.rng_state;
    EXPECT_EQ(source_random(s, Var{0}).raw(), 0);
    EXPECT_NE(s.rng_state, state);
    EXPECT_EQ(s.rng_calls, 2u);

    // r = 32767 with a bound of -1.0 gives exactly -1.0: find the state that yields it.
    s.rng_state = ((32767u << 16) - 2531011u) * 0xB9B33155u;  // inverse of the multiplier modulo 2^32
    // Repeats the generator step by hand, with multiplier 214013, increment 2531011 and bits 16 to
    // 30, to prove the crafted state before the next check relies on it.
    ASSERT_EQ(((s.rng_state * 214013u + 2531011u) >> 16) & 0x7FFF, 32767u);
    EXPECT_EQ(source_random(s, Var{-1024}).raw(), -1024);

    // Negative bounds stay in [bound, 0], positive ones in [0, bound).
    for (int i = 0; i < 2000; ++i) {
        const Var n = source_random(s, Var{-5000});
        EXPECT_TRUE(n.raw() >= -5000 && n.raw() <= 0) << n.raw();
        const Var p = source_random(s, Var{5000});
        EXPECT_TRUE(p.raw() >= 0 && p.raw() < 5000) << p.raw();
    }
    // Three draws above plus two per loop pass over 2000 passes gives 3 + 4000 = 4003.
    EXPECT_EQ(s.rng_calls, 4003u);
}

// One entity with an animated model, one whose model index is past the world's models, one without models.
struct ContextFixture {
    // Entity 0 uses model 0, which is loaded and has four walk frames. Entity 1 uses model 7, past
    // the two models. Entity 2 uses model 1, whose slot has no loaded model.
    assets::WorldScene world = make_world();
    // The collision world refuses a model index past the models, so its bodies come from a plain world.
    assets::WorldScene body_world = plain_world();
    physics::PhysicsWorld physics{body_world};
    audio::Audio audio{48000, audio::Mode::offline};
    SharedState shared;
    ComponentIds components;
    // One VisualState per entity, so entity index 3 and above are out of range.
    std::vector<VisualState> visuals = std::vector<VisualState>(3);
    std::filesystem::path data_dir = "/nonexistent";
    ClipTable clips = make_clips();
    // Members are initialised in declaration order, so everything the context is built from must
    // be declared above it.
    GameContext context{world, physics, audio, shared, components, visuals, data_dir, clips, nullptr};

    static assets::WorldScene make_world() {
        assets::ModelGroup group;
        group.source_vertices.resize(2);
        group.mesh.vertices.resize(2);
        group.mesh_sources = {0, 1};
        // Frames walk1 to walk4 each move vertex 0 to x = 0, 1, 2 and 3.
        for (int i = 0; i < 4; ++i)
            group.frames.push_back({"walk" + std::to_string(i + 1), {{0, assets::Vertex{{float(i), 0, 0}}}}});
        auto model = std::make_shared<assets::Model>();
        model->groups.push_back(group);
        assets::WorldScene world;
        world.models.resize(2);
        world.models[0].model = model;  // model 1 has no loaded model
        world.entities.resize(3);
        world.entities[0].model = 0;
        world.entities[1].model = 7;
        world.entities[2].model = 1;
        return world;
    }
    static assets::WorldScene plain_world() {
        assets::WorldScene world;
        world.entities.resize(3);
        return world;
    }
    static ClipTable make_clips() {
        auto clip = std::make_shared<audio::Clip>();
        clip->sample_rate = 48000;
        clip->channels = 1;
        // 4800 mono samples at 48000 Hz last 0.1 s.
        clip->samples.assign(4800, 0.1f);
        ClipTable table;
        table.emplace("tone_wav", clip);
        return table;
    }
};

TEST(GameContext, AnimateCountsOnlyPoseChanges) {
    ContextFixture f;
    // Repeating the same clip, position and flag must not bump pose_revision. Only the later
    // transition does, taking it from 1 to 2.
    f.context.animate(0, "walk", Var{50 * 1024}, false);
    const auto& visual = f.visuals[0];
    EXPECT_EQ(visual.pose_revision, 1u);
    EXPECT_EQ(visual.frame_position, static_cast<std::int32_t>(visual.sample.position));
    f.context.animate(0, "walk", Var{50 * 1024}, false);
    EXPECT_EQ(visual.pose_revision, 1u);
    f.context.transition(0, "walk", Var{0}, Var{50 * 1024});
    EXPECT_EQ(visual.pose_revision, 2u);

    f.context.set_material(0, "mtl_test");
    EXPECT_EQ(visual.material, "mtl_test");
    EXPECT_TRUE(visual.material_override);
}

TEST(GameContext, EntityAndModelErrorsUseTheStatedTexts) {
    ContextFixture f;
    // These texts are the ones libstdc++'s vector::at produces. Here index 3 is checked against
    // the three visuals.
    expect_error<std::out_of_range>([&] { f.context.animate(3, "walk", Var{0}, false); },
                                    "vector::_M_range_check: __n (which is 3) >= this->size() (which is 3)");
    // Entity 1's model index 7 is checked against the world's two models before any group is
    // looked up.
    expect_error<std::out_of_range>([&] { f.context.group(1, 0); },
                                    "vector::_M_range_check: __n (which is 7) >= this->size() (which is 2)");
    expect_error<std::runtime_error>([&] { f.context.group(2, 0); }, "Source animation entity has no original model");
    // Model 0 has one group, so group index 1 fails.
    expect_error<std::out_of_range>([&] { f.context.group(0, 1); },
                                    "vector::_M_range_check: __n (which is 1) >= this->size() (which is 1)");
    expect_error<std::out_of_range>([&] { f.context.set_material(9, "x"); },
                                    "vector::_M_range_check: __n (which is 9) >= this->size() (which is 3)");
}

TEST(GameContext, SoundsPlayByAliasAndUnboundAliasesFailBeforePlaying) {
    ContextFixture f;
    expect_error<std::runtime_error>([&] { f.context.sound("missing_wav", Var{102400}, false); },
                                     "Unbound original sound: missing_wav");
    // Alias lookup is case-sensitive: "Tone_wav" does not match the bound "tone_wav".
    expect_error<std::runtime_error>([&] { f.context.clip("Tone_wav"); }, "Unbound original sound: Tone_wav");
    // A failed lookup must not leave a voice behind.
    EXPECT_EQ(f.audio.active_voices(), 0);

    const auto handle = f.context.sound("tone_wav", Var{51200}, true);
    ASSERT_NE(handle, 0u);
    // A raw volume of 51200 plays at 50.0.
    EXPECT_FLOAT_EQ(f.audio.state(handle).volume, 50.0f);
    EXPECT_TRUE(f.audio.state(handle).loop);
    for (int i = 1; i < 32; ++i) f.context.sound("tone_wav", Var{102400}, true);
    // After 32 looping voices in total, a further play returns handle 0 instead of throwing.
    EXPECT_EQ(f.context.sound("tone_wav", Var{102400}, true), 0u);

    f.shared.music_sound = handle;
    f.context.stop_music();
    EXPECT_EQ(f.shared.music_sound, 0u);
    EXPECT_FALSE(f.audio.playing(handle));
    // A second stop with no music handle keeps the handle at 0 and does not throw.
    f.context.stop_music();
    EXPECT_EQ(f.shared.music_sound, 0u);
}

TEST(GameContext, EffectQueueHoldsOneUpdatesRequests) {
    ContextFixture f;
    // Fills all 128 slots, giving each request its own entity and value so the last slot can be
    // checked.
    for (unsigned i = 0; i < effect_request_capacity; ++i)
        f.context.effect("pati_toz_cik", {}, {}, i, Var{static_cast<std::int32_t>(i)});
    EXPECT_EQ(f.shared.effect_request_count, 128u);
    EXPECT_EQ(f.shared.effect_requests[127].entity, 127u);
    // An overflowing request throws and leaves the count unchanged, so queued requests stay
    // intact.
    expect_error<std::length_error>([&] { f.context.effect("pati_toz_cik", {}, {}, 0, Var{0}); },
                                    "Source effect request capacity exceeded");
    EXPECT_EQ(f.shared.effect_request_count, 128u);
    f.shared.effect_request_count = 0;  // as the runtime does at the start of an update
    // With the count reset, the next request writes slot 0 again.
    f.context.effect("toprak_toz_cik", {1, 2, 3}, {}, 5, Var{7});
    EXPECT_EQ(f.shared.effect_requests[0].emitter, "toprak_toz_cik");
    EXPECT_EQ(f.shared.effect_request_count, 1u);
}

TEST(GameContext, CopyPoseMovesOnlyPositionAndAngles) {
    ContextFixture f;
    f.physics.body(1).position = {1, 2, 3};
    f.physics.body(1).angles = {10, 20, 30};
    // Distinct scales on the two bodies show that copy_pose leaves the target's scale alone.
    f.physics.body(1).scale = {5, 5, 5};
    f.physics.body(0).scale = {2, 2, 2};
    f.context.copy_pose(0, 1);
    EXPECT_EQ(f.physics.body(0).position, (physics::Vec3{1, 2, 3}));
    EXPECT_EQ(f.physics.body(0).angles, (physics::Vec3{10, 20, 30}));
    EXPECT_EQ(f.physics.body(0).scale, (physics::Vec3{2, 2, 2}));
    // An out-of-range source body throws out_of_range.
    EXPECT_THROW(f.context.copy_pose(0, 5), std::out_of_range);
}

}  // namespace
}  // namespace vrel::game
