#pragma once

// One bootstrapped game on an in-memory world with an offline mixer, stepped
// the way the session steps it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assets/world.hpp"
#include "audio/audio.hpp"
#include "game/bootstrap.hpp"
#include "game/game_runtime.hpp"
#include "physics/physics_world.hpp"
#include "support/game/game_world.hpp"
#include "support/temp_dir.hpp"

namespace vrel::game {

struct RuntimeRig {
    test::TempDir own_dir{"game-runtime"};
    std::filesystem::path data_dir;
    SharedState shared;
    assets::WorldScene world;
    std::vector<VisualState> visuals;
    ComponentIds ids;
    std::unique_ptr<physics::PhysicsWorld> physics;
    audio::Audio audio;
    std::unique_ptr<GameRuntime> runtime;
    std::uint64_t frame = 0;

    // Changes a test makes to the bootstrap world before the game starts on it.
    using WorldEdit = std::function<void(assets::WorldScene&)>;

    // Runs on its own data directory, or on `data` when given (runs compared byte for byte share one).
    explicit RuntimeRig(int rate = 48000, const std::filesystem::path& data = {}, const WorldEdit& edit = {})
        : data_dir(data.empty() ? own_dir.path() : data), audio(rate, audio::Mode::offline) {
        test::game::write_game_data(data_dir);
        world = test::game::bootstrap_world(data_dir);
        if (edit) edit(world);
        ids = bootstrap_game(world, data_dir, shared, visuals);
        physics = std::make_unique<physics::PhysicsWorld>(world);
        runtime = std::make_unique<GameRuntime>(world, *physics, audio, shared, ids, visuals, data_dir);
    }

    FrameTiming timing() const {
        FrameTiming t;
        t.frame = frame;
        return t;
    }

    // One update in the session's order; the snapshot's command is dispatched after the processes.
    void step(InputSnapshot input = {}) {
        const FrameTiming t = timing();
        runtime->advance_source_processes(input, t);
        runtime->dispatch_ui_command(input.command, input, t);
        runtime->finish_source_frame(input, t);
        runtime->publish_draw_frame();
        ++frame;
    }
    void command(UiCommand command) {
        InputSnapshot input;
        input.command = command;
        step(input);
    }
    std::string phase_name() const {
        const std::string json = runtime->diagnostics();
        const auto at = json.find("\"phase\":\"") + 9;
        return json.substr(at, json.find('"', at) - at);
    }
};

}  // namespace vrel::game
