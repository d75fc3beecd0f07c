#pragma once

// One game run without a window: the world loaded and bootstrapped, the
// collision world, an offline mixer and the runtime, advanced update by
// update in the session's order, optionally from a scripted input file.
// Used by the driver tool, the scripted-run tests and the benchmark.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/source_profile.hpp"
#include "assets/world.hpp"
#include "audio/audio.hpp"
#include "game/component_ids.hpp"
#include "game/frame_input.hpp"
#include "game/game_runtime.hpp"
#include "game/input_scenario.hpp"
#include "game/shared_state.hpp"
#include "game/visual_state.hpp"
#include "physics/physics_world.hpp"

namespace vrel::test::game {

class HeadlessGame {
public:
    // The game directory holds kaynak_kap.rvrel itself or in its app subdirectory.
    HeadlessGame(const std::filesystem::path& game_dir, const assets::SourceProfile& profile, int rate = 48000);
    // A world already in memory whose names resolve in `data_dir`.
    HeadlessGame(assets::WorldScene world, const std::filesystem::path& data_dir, int rate = 48000);
    ~HeadlessGame();
    HeadlessGame(const HeadlessGame&) = delete;
    HeadlessGame& operator=(const HeadlessGame&) = delete;

    // Replaces the live input with the file's events from the next update on.
    void play_script(const std::filesystem::path& script);

    // One update: the script's input when one is loaded, else `input`.
    void update(vrel::game::InputSnapshot input = {});

    std::uint64_t updates() const { return frame_; }
    vrel::game::SharedState& shared() { return *shared_; }
    vrel::game::GameRuntime& runtime() { return *runtime_; }
    audio::Audio& mixer() { return *audio_; }
    std::string diagnostics() const { return runtime_->diagnostics(); }

private:
    void start(const std::filesystem::path& data_dir, int rate);

    std::filesystem::path data_dir_;
    std::unique_ptr<vrel::game::SharedState> shared_;
    assets::WorldScene world_;
    std::vector<vrel::game::VisualState> visuals_;
    vrel::game::ComponentIds ids_;
    std::unique_ptr<physics::PhysicsWorld> physics_;
    std::unique_ptr<audio::Audio> audio_;
    std::unique_ptr<vrel::game::GameRuntime> runtime_;
    std::optional<vrel::game::InputScenario> script_;
    std::uint64_t frame_ = 0;
};

// The data directory of a game directory: itself, or its app subdirectory when the container is there.
std::filesystem::path game_data_directory(const std::filesystem::path& game_dir);

}  // namespace vrel::test::game
