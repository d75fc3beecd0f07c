/*
 * Test rig that builds the motion fixture world with the player body at a given position, then the
 * physics world over its scene and a GameContext around both. The constructor records the
 * fixture's body and shadow entities in ComponentIds. It also binds every name in sound_aliases to
 * one shared tone, so a lookup of any of those aliases finds a clip. body, position and angles
 * read the player body; position and angles convert it through body_source.
 */
#pragma once

// The player body alone on the motion world, with a game context whose every
// sound alias is bound to a short tone and an offline mixer.

#include <filesystem>
#include <memory>
#include <vector>

#include "audio/audio.hpp"
#include "game/game_context.hpp"
#include "game/sound_aliases.hpp"
#include "game/source_motion.hpp"
#include "physics/physics_world.hpp"
#include "support/game/motion_world.hpp"

namespace vrel::game {

struct MotionRig {
    test::game::MotionWorld fixture;
    std::unique_ptr<physics::PhysicsWorld> physics;
    audio::Audio audio{48000, audio::Mode::offline};
    SharedState shared;
    ComponentIds ids;
    std::vector<VisualState> visuals;
    std::filesystem::path data_dir;
    ClipTable clips;
    std::unique_ptr<GameContext> context;

    explicit MotionRig(physics::Vec3 body_at) : fixture(test::game::motion_world(body_at)) {
        physics = std::make_unique<physics::PhysicsWorld>(fixture.scene);
        ids.p_aracgovde = fixture.body;
        ids.p_arac_golge = fixture.car_shadow;
        ids.p_robot_golge = fixture.robot_shadow;
        // One visual for each scene entity.
        visuals.resize(fixture.scene.entities.size());
        auto tone = std::make_shared<audio::Clip>();
        tone->sample_rate = 22050;
        tone->channels = 1;
        // 2205 samples at 22050 Hz give 0.1 s of a constant 0.25 level.
        tone->samples.assign(2205, 0.25f);
        for (const auto alias : sound_aliases) clips.emplace(std::string(alias), tone);
        context = std::make_unique<GameContext>(
            GameContext{fixture.scene, *physics, audio, shared, ids, visuals, data_dir, clips});
    }

    physics::Body& body() { return physics->body(fixture.body); }
    physics::ScriptVec position() { return physics::body_source(body().position); }
    physics::ScriptVec angles() { return physics::body_source(body().angles); }
};

}  // namespace vrel::game
