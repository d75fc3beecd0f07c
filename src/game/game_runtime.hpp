#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "assets/world.hpp"
#include "audio/audio.hpp"
#include "game/component_ids.hpp"
#include "game/frame_input.hpp"
#include "game/game_context.hpp"
#include "game/shared_state.hpp"
#include "game/source_view.hpp"
#include "game/visual_state.hpp"
#include "physics/physics_world.hpp"

namespace vrel::game {

struct EffectsFrame;

// The game logic of one running game, called by its session in a fixed order
// every update: the source game's processes, the UI commands, the end of the
// update, the particle publication; and once a frame for the engine view.
class GameRuntime {
public:
    // Builds the sound clip table, the engine sounds, the particle effects, the
    // world actors, the controllers and the race flow; every reference must
    // outlive the runtime.
    GameRuntime(assets::WorldScene& world, physics::PhysicsWorld& physics, audio::Audio& audio, SharedState& shared,
                ComponentIds& components, std::vector<VisualState>& visuals, std::filesystem::path data_dir);
    ~GameRuntime();
    GameRuntime(GameRuntime&&) noexcept;
    GameRuntime& operator=(GameRuntime&&) noexcept;

    GameContext& context();

    void advance_source_processes(const InputSnapshot& snapshot, FrameTiming timing);
    void dispatch_ui_command(UiCommand command, const InputSnapshot& snapshot, const FrameTiming& timing);
    void finish_source_frame(const InputSnapshot& snapshot, const FrameTiming& timing);
    SourceViewSnapshot capture_draw_view() const;
    void publish_draw_frame();
    const EffectsFrame& effects_frame() const;

    // The running game's state as one JSON object.
    std::string diagnostics() const;
    std::size_t source_world_queue_size() const;
    unsigned source_world_queued_entity(std::size_t index) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vrel::game
