// The cost of one particle update and publication with a full pool of 10,000
// particles: the part of every game update that the particle effects take.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "audio/audio.hpp"
#include "game/game_context.hpp"
#include "game/source_effects.hpp"
#include "game/source_effects_impl.hpp"
#include "physics/physics_world.hpp"
#include "support/game/game_world.hpp"
#include "support/physics/world_builder.hpp"
#include "support/temp_dir.hpp"

namespace {

using vrel::physics::Var;

// Whether the bodies the dust follows stand still or move every update, as
// they do while the car drives.
enum class Anchors { still, moving };

void full_particle_pool(benchmark::State& state, Anchors anchors) {
    vrel::test::TempDir dir("particle-bench");
    vrel::test::game::write_particle_textures(dir.path());
    vrel::test::physics::WorldBuilder builder;
    // One cube 20 units on a side, shared by all three entities.
    const std::uint32_t box = builder.box_model({-10, -10, -10}, {10, 10, 10});
    vrel::game::ComponentIds ids;
    // p_aracgovde and p_arac_kaporta share an origin; p_camera_target sits apart from them.
    ids.p_aracgovde = builder.entity(box, {100, 200, 300});
    ids.p_camera_target = builder.entity(box, {150, 250, 310});
    ids.p_arac_kaporta = builder.entity(box, {100, 200, 300});
    vrel::assets::WorldScene world = std::move(builder.scene());
    std::vector<vrel::game::VisualState> visuals(world.entities.size());
    vrel::physics::PhysicsWorld physics(world);
    vrel::audio::Audio audio(48000, vrel::audio::Mode::offline);
    vrel::game::SharedState shared;
    shared.camera_aspect = 1.5;
    shared.camera_angles = {Var{30 * 1024}, Var{-10 * 1024}, Var{0}};
    vrel::game::ClipTable clips;
    const std::filesystem::path data_dir = dir.path();
    vrel::game::SourceEffects effects(data_dir);
    vrel::game::GameContext context{world, physics, audio, shared, ids, visuals, data_dir, clips, &effects};
    // effects is passed into the context by pointer, so initialize runs only once the context
    // exists.
    effects.initialize(context);
    // Dust of every kind: the dearest callbacks follow their anchors.
    const std::array<std::string_view, 4> emitters{"daire_toz_cik", "robotkum_toz_cik", "pati_toz_cik", "kara_smoke"};
    shared.particle_count = Var{100 * 1024};
    shared.arac_ivme = Var{60 * 1024};

    vrel::game::FrameTiming timing;
    for (auto _ : state) {
        // The setup inside the loop, moving the bodies and refilling the pool, is kept out of the
        // timing.
        state.PauseTiming();
        if (anchors == Anchors::moving) {
            // Each iteration moves both bodies by the same fixed step, so the dust anchored to
            // them must follow.
            for (const unsigned entity : {ids.p_aracgovde, ids.p_camera_target})
                physics.body(entity).position = physics.body(entity).position + vrel::physics::Vec3{3.25, -1.5, 0.125};
        }
        std::size_t n = 0;
        // Requests cycle through the four emitters until 10,000 particles are active; the n == 0
        // term makes each iteration emit at least once even when the pool is already full.
        while (effects.internals().active < 10000 || n == 0) {
            context.effect(emitters[n++ % emitters.size()], {0, 0, 0}, {}, 0, Var{1024});
            // The request count is reset after every call, so each request of the refill starts
            // from zero.
            shared.effect_request_count = 0;
        }
        state.ResumeTiming();
        // Only the update and the publication that follows it are timed.
        effects.update(context, timing);
        effects.publish_frame(context);
        // The frame counter advances so the next update sees a new frame.
        timing.frame += 1;
        benchmark::DoNotOptimize(effects.frame().vertex_count);
    }
    // The number of active particles after the last publication.
    state.counters["active"] = effects.frame().active;
}
void BM_FullParticlePool(benchmark::State& state) {
    full_particle_pool(state, Anchors::still);
}
BENCHMARK(BM_FullParticlePool)->Unit(benchmark::kMicrosecond);

void BM_FullParticlePoolFollowingMovingBodies(benchmark::State& state) {
    full_particle_pool(state, Anchors::moving);
}
BENCHMARK(BM_FullParticlePoolFollowingMovingBodies)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
