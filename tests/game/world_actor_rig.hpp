#pragma once

// A small in-memory world for the world actors: the entities a test adds
// first (so they are numbered from 0), then the path actors and ambience
// emitters every world holds, with a game context on an offline mixer whose
// every sound alias is a short tone.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio.hpp"
#include "game/game_context.hpp"
#include "game/sound_aliases.hpp"
#include "game/world_actors.hpp"
#include "physics/physics_world.hpp"
#include "support/game/actor_world.hpp"
#include "support/physics/world_builder.hpp"

namespace vrel::game {

struct ActorRig {
    using Adder = std::function<void(ActorRig&)>;

    test::physics::WorldBuilder builder;
    std::uint32_t part = 0;
    std::unique_ptr<physics::PhysicsWorld> physics;
    audio::Audio audio{48000, audio::Mode::offline};
    SharedState shared;
    ComponentIds ids;
    std::vector<VisualState> visuals;
    std::filesystem::path data_dir;
    ClipTable clips;
    std::unique_ptr<GameContext> context;
    std::unique_ptr<WorldActors> actors;
    std::uint64_t frame = 0;

    // `add` places the entities under test; `before_prepare` may change the world or the state after that.
    explicit ActorRig(const Adder& add = {}, const Adder& before_prepare = {}) {
        part = builder.mesh_model({{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}, {0, 0, 10}},
                                  {0, 1, 2, 0, 2, 3, 0, 1, 4});
        auto& frames = builder.model(part).groups.at(0).frames;
        frames.push_back({"frame1", {}});
        frames.push_back({"frame2", {}});
        if (add) add(*this);
        ids.p_camera_target = entity("", {0, 0, 0});
        test::game::add_world_actors(builder, part, {0, 0, 50000});
        if (before_prepare) before_prepare(*this);
        visuals.resize(scene().entities.size());
        for (std::size_t i = 0; i < visuals.size(); ++i)
            visuals[i].invisible = (effective_flags(scene().entities[i]) & 0x100) != 0;
        prepare_world_actors(scene(), shared, visuals);
        physics = std::make_unique<physics::PhysicsWorld>(scene());
        auto tone = std::make_shared<audio::Clip>();
        tone->sample_rate = 22050;
        tone->channels = 1;
        tone->samples.assign(2205, 0.25f);
        for (const auto alias : sound_aliases) clips.emplace(std::string(alias), tone);
        context =
            std::make_unique<GameContext>(GameContext{scene(), *physics, audio, shared, ids, visuals, data_dir, clips});
        actors = std::make_unique<WorldActors>(*context);
    }

    assets::WorldScene& scene() { return builder.scene(); }

    static std::uint32_t effective_flags(const assets::WorldEntity& e) {
        return (e.flags | e.flags_set) & ~e.flags_clear;
    }

    std::uint32_t entity(std::string_view action, physics::Vec3 at, std::uint32_t flags = 0) {
        const std::uint32_t index = builder.entity(part, at);
        auto& record = scene().entities[index];
        record.action = std::string(action);
        record.flags = flags;
        return index;
    }

    // The first entity with `action`.
    std::uint32_t find(std::string_view action) {
        for (std::size_t i = 0; i < scene().entities.size(); ++i)
            if (scene().entities[i].action == action) return static_cast<std::uint32_t>(i);
        throw std::runtime_error("no entity " + std::string(action));
    }

    FrameTiming timing() const {
        FrameTiming t;
        t.frame = frame;
        return t;
    }
    void initialize() { actors->initialize(*context, timing()); }
    // Moves to the next update index and runs it.
    void update() {
        ++frame;
        actors->update(*context, timing());
    }
    void updates(int n) {
        for (int i = 0; i < n; ++i) update();
    }
};

}  // namespace vrel::game
