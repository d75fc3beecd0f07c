#pragma once

// The particle effects on a small world: the car body, the race target and
// the car's shell as boxes at known places, optional black smoke entities,
// the particle textures in a data directory and a game context over it all.

#include <memory>
#include <string>
#include <vector>

#include "audio/audio.hpp"
#include "game/game_context.hpp"
#include "game/source_effects.hpp"
#include "game/source_random.hpp"
#include "physics/physics_world.hpp"
#include "support/game/game_world.hpp"
#include "support/physics/world_builder.hpp"
#include "support/temp_dir.hpp"

namespace vrel::game {

constexpr physics::Var units(double value) {
    return physics::Var(static_cast<std::int32_t>(value * 1024.0));
}

struct ParticleRig {
    test::TempDir dir{"particles"};
    std::filesystem::path data_dir = dir.path();
    assets::WorldScene world;
    SharedState shared;
    std::vector<VisualState> visuals;
    ComponentIds ids;
    std::unique_ptr<physics::PhysicsWorld> physics;
    audio::Audio audio{48000, audio::Mode::offline};
    ClipTable clips;
    std::unique_ptr<GameContext> context;
    std::unique_ptr<SourceEffects> effects;
    std::uint64_t frame = 0;

    static constexpr physics::Vec3 car_at{100, 200, 300};
    static constexpr physics::Vec3 target_at{150, 250, 310};

    explicit ParticleRig(unsigned smokes = 0, bool initialize = true) {
        test::game::write_particle_textures(data_dir);
        test::physics::WorldBuilder builder;
        const std::uint32_t box = builder.box_model({-10, -10, -10}, {10, 10, 10});
        ids.p_aracgovde = builder.entity(box, car_at);
        ids.p_camera_target = builder.entity(box, target_at);
        ids.p_arac_kaporta = builder.entity(box, car_at);
        for (unsigned n = 0; n < smokes; ++n) {
            const std::uint32_t smoke = builder.entity(box, {1000.0 + 100.0 * n, 2000, 30});
            builder.scene().entities[smoke].action = "kara_smoke";
        }
        world = std::move(builder.scene());
        visuals.resize(world.entities.size());
        physics = std::make_unique<physics::PhysicsWorld>(world);
        effects = std::make_unique<SourceEffects>(data_dir);
        context = std::make_unique<GameContext>(
            GameContext{world, *physics, audio, shared, ids, visuals, data_dir, clips, effects.get()});
        shared.camera_aspect = 1.5;
        if (initialize) effects->initialize(*context);
    }

    FrameTiming timing() const {
        FrameTiming t;
        t.frame = frame;
        return t;
    }
    // One request straight to the emitters, as GameContext::effect hands it on.
    void emit(std::string_view emitter, physics::Vec3 at = {0, 0, 0}, physics::Var value = {},
              physics::Vec3 velocity = {}) {
        effects->emit(*context, EffectRequest{emitter, at, velocity, unset_entity, value});
    }
    // The particle half of one update: processes, then the finish, then publication.
    void step() {
        effects->run_processes(*context, timing());
        effects->update(*context, timing());
        effects->publish_frame(*context);
        ++frame;
    }
    const EffectsFrame& frame_view() const { return effects->frame(); }

    // The next draws of the shared generator, without drawing them.
    std::vector<physics::Var> next_draws(std::initializer_list<double> bounds) const {
        SharedState scratch;
        scratch.rng_state = shared.rng_state;
        std::vector<physics::Var> out;
        for (const double bound : bounds) out.push_back(source_random(scratch, units(bound)));
        return out;
    }
};

}  // namespace vrel::game
