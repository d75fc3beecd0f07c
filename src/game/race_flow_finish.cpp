// The finish sequence: three seconds of game-over panel, the HUD put away and
// the run saved, then the fade to black into the results.

#include <cstddef>

#include "game/game_context.hpp"
#include "game/ghost_file.hpp"
#include "game/race_camera_impl.hpp"

namespace vrel::game {

using physics::Var;

namespace {

constexpr Var one{1024};
constexpr Var full_percent{102400};
constexpr Var fade_rate{6400};
// The source game's ghost format holds at most this many samples.
constexpr std::size_t record_capacity = 4998;
constexpr const char* archive_message =
    "Record retained in native-recording.rvrel; original ghost format allows only 4998 samples";

}  // namespace

void RaceCamera::Impl::finish(GameContext& context, const FrameTiming& timing) {
    auto& shared = context.shared;
    switch (finish_step) {
        case 1:
            if (finish_deadline > timing.seconds) return;
            shared.gameover_panel_acik = one;
            finish_step = 2;
            finish_frame = timing.frame;
            return;
        case 2:
            if (timing.frame < finish_frame + 2) return;
            if (context.audio.playing(shared.nitro_loop_sound)) context.audio.stop(shared.nitro_loop_sound);
            shared.hud_generation += 1;
            shared.fade_active = true;
            shared.race_camera_flag = false;
            shared.black_alpha = Var{0};
            recording.name = shared.player_name;
            save_run(context);
            finish_step = 3;
            finish_frame = timing.frame;
            return;
        case 3:
            if (timing.frame == finish_frame) return;
            shared.black_alpha = fade;
            fade += timing.step * fade_rate;
            if (fade > full_percent) {
                shared.black_alpha = full_percent;
                shared.results_ready = true;
                shared.race_finish_flag = true;
                shared.mouse_mode = Var{2048};
                shared.phase = static_cast<std::int32_t>(GamePhase::results);
                finish_step = 0;
            }
            return;
        default:
            return;
    }
}

void RaceCamera::Impl::save_run(GameContext& context) {
    auto& shared = context.shared;
    // An older run still waiting for the archive goes first, so it never overwrites this one's.
    retry_archive(context);
    try {
        if (recording.samples.size() > record_capacity || recording_full) {
            save_ghost_archive(recording);
            shared.record_error = archive_message;
        } else if (!record_ghost || record_ghost->total_time > recording.total_time) {
            save_local_ghost(recording);
            record_ghost = recording;
            shared.local_ghost_ticks = record_ghost->total_time;
            shared.record_error.clear();
        }
    } catch (const GhostSaveError& error) {
        shared.record_error = error.what();
        try {
            save_ghost_archive(recording);
        } catch (const GhostSaveError& archive_error) {
            shared.record_error += "; native recording archive: ";
            shared.record_error += archive_error.what();
            archive_pending = true;
            pending_archive = recording;
        }
    }
}

void RaceCamera::Impl::retry_archive(GameContext& context) {
    if (!archive_pending || !pending_archive) return;
    try {
        save_ghost_archive(*pending_archive);
        archive_pending = false;
        pending_archive.reset();
    } catch (const GhostSaveError& error) {
        // The run stays pending for the next finish; a new race may start meanwhile.
        context.shared.record_error = error.what();
    }
}

}  // namespace vrel::game
