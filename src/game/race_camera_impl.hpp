#pragma once

// The race camera's private state: the countdown and pickups, the race flow
// (gates, clock, recording, finish), the intro, the camera shake, the camera
// modes and the chase camera, with the steps the facade calls.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "game/chase_camera.hpp"
#include "game/countdown.hpp"
#include "game/frame_input.hpp"
#include "game/ghost_track.hpp"
#include "game/race_camera.hpp"
#include "game/race_gates.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::game {

struct GameContext;

// The robot animations a ghost sample's `action` indexes.
inline constexpr std::array<std::string_view, 12> ghost_actions{"donus",      "kosma",     "arac_ol",    "hopsag_up",
                                                                "hopsag_kay", "hopsag_in", "tutma_up",   "tutma_loop",
                                                                "tutma_in",   "hopsol_up", "hopsol_kay", "hopsol_in"};

struct RaceCamera::Impl final : CameraModes {
    using Var = physics::Var;

    Impl();

    // Race flow.
    void start_race(GameContext& context);
    void race(GameContext& context, const FrameTiming& timing);
    void finish(GameContext& context, const FrameTiming& timing);
    void save_run(GameContext& context);
    // Tries the run still waiting for the archive; a failure stays pending and is reported.
    void retry_archive(GameContext& context);
    // Gives up the run waiting for the archive, naming it in record_error.
    void drop_pending_archive(GameContext& context);
    // "Run of NAME (TIME)", the state, the archive's file name and the run's last save error.
    std::string pending_run_text(std::string_view state) const;
    // Camera.
    void mode(GameContext& context, int m, bool hide_exterior) override;
    void playback(GameContext& context);
    // Returns false when the intro ends the update's early step.
    bool intro(GameContext& context, const FrameTiming& timing);
    void shake(GameContext& context, const FrameTiming& timing);

    CountdownPickups countdown;
    RaceProgress progress;
    GhostTrack recording;
    std::optional<GhostTrack> record_ghost;
    // The run that still has to reach the archive (held while `archive_pending`).
    std::optional<GhostTrack> pending_archive;
    // The last archive save error of the pending run.
    std::string pending_error;
    Var race_ticks;
    Var last_sample_ticks;
    bool race_started = false;
    bool recording_full = false;
    bool archive_pending = false;
    std::int32_t finish_step = 0;
    std::uint64_t finish_frame = 0;
    double finish_deadline = 0.0;
    Var fade;

    bool intro_started = false;
    std::int32_t intro_step = 0;
    std::uint64_t intro_frame = 0;
    Var intro_turn;
    Var intro_pan_base;
    Var shake_phase;
    Var shake_strength;
    Var shake_speed{512};
    // The chase camera's state, with the camera mode applied last.
    ChaseCamera chase;
};

}  // namespace vrel::game
