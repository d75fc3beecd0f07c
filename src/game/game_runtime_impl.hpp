/*
 * Declares the private state behind GameRuntime's pointer: the clip table, source effects,
 * context, world actors, vehicle and robot controllers, race camera and motor audio, plus the
 * counters and flags that the update, loading, pause and restart steps share. The public members
 * declare the update, dispatch, finish and diagnostics entry points; the private members declare
 * the steps behind them. RestartBackup holds the phase, physics variables and flags that a failed
 * restart restores.
 */
#pragma once

// The runtime's private state, shared by its update and its diagnostics.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "audio/motor_audio.hpp"
#include "game/game_context.hpp"
#include "game/game_runtime.hpp"
#include "game/race_camera.hpp"
#include "game/robot_controller.hpp"
#include "game/source_effects.hpp"
#include "game/vehicle_controller.hpp"
#include "game/world_actors.hpp"

namespace vrel::game {

// What a failed restart puts back.
struct RestartBackup {
    std::int32_t phase = 0;
    physics::Var freeze_mode;
    physics::Var ghost_reset_ok;
    physics::Var smart_menu_islem;
    physics::Var black_alpha;
    bool camera_no_particle = false;
    bool bloom_camera_no_particle = false;
    bool fade_active = false;
    bool help_visible = false;
    bool help_open = false;
    bool escape_seen = false;
};

// Defining Impl in this header keeps the controller, camera and motor-audio includes out of
// game_runtime.hpp, which only forward-declares Impl.
struct GameRuntime::Impl {
    Impl(assets::WorldScene& world, physics::PhysicsWorld& physics, audio::Audio& audio, SharedState& shared,
         ComponentIds& components, std::vector<VisualState>& visuals, std::filesystem::path data_dir);
    ~Impl();
    // Copying is deleted; the object is owned through GameRuntime's unique_ptr, so moving a
    // GameRuntime moves only the pointer and every member keeps its address.
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void advance(const InputSnapshot& snapshot, FrameTiming timing);
    void dispatch(UiCommand command, const InputSnapshot& snapshot, const FrameTiming& timing);
    void finish(const InputSnapshot& snapshot, const FrameTiming& timing);
    std::string diagnostics() const;

    // Members in construction order; destruction runs the teardown in reverse.
    std::filesystem::path data_dir;
    ClipTable clips;
    SourceEffects effects;
    GameContext context;
    WorldActors actors;
    VehicleController vehicle;
    RobotController robot;
    RaceCamera race_camera;
    // Held through a unique_ptr, so this member can be empty and is destroyed with the others in
    // reverse declaration order.
    std::unique_ptr<audio::MotorAudio> motor;
    std::vector<float> offline_buffer;
    std::uint32_t sample_remainder = 0;
    std::uint32_t output_rate = 0;
    std::int32_t saved_phase = 4;
    bool vehicle_controller_launched = false;
    bool restart_pending = false;
    bool help_open = false;
    bool escape_seen = false;
    std::uint64_t restart_frame = 0;
    std::uint64_t source_frames = 0;
    std::uint64_t paused_frames = 0;
    physics::Var source_ticks;
    physics::Var previous_reset{1024};
    std::int32_t loading_step = 0;
    physics::Var loading_percent;
    std::uint64_t loading_frame = 0;
    // A single RestartBackup value, overwritten by each fill, so only the most recent state can be
    // restored.
    RestartBackup restart_backup;

private:
    void bind_sounds();
    void run_loading_step(const FrameTiming& timing);
    void engine_sounds(const InputSnapshot& snapshot, const FrameTiming& timing);
    void active_step(const InputSnapshot& snapshot, const FrameTiming& timing);
    void respawn();
    void handover(const InputSnapshot& snapshot, const FrameTiming& timing);
    void close_help_on_escape_release(const InputSnapshot& snapshot);
    void render_offline_audio();
    void pause();
    void open_help();
    void resume();
    void start_play(UiCommand command, const InputSnapshot& snapshot, const FrameTiming& timing);
    void restart(const FrameTiming& timing);
    void return_to_menu();
    void restore_restart_backup();
};

// The player's login name, or "uid-" and the user id when it is unusable for records.
std::string source_player_name();

}  // namespace vrel::game
