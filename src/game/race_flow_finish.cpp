// The finish sequence: three seconds of game-over panel, the HUD put away and
// the run saved, then the fade to black into the results.

#include <cstddef>
#include <string>
#include <string_view>

#include "game/game_context.hpp"
#include "game/ghost_file.hpp"
#include "game/race_camera_impl.hpp"
#include "game/race_text.hpp"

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

void append_record_error(std::string& record_error, const std::string& text) {
    if (!record_error.empty()) record_error += "; ";
    record_error += text;
}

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
            // The archive holds one run: a retry of the older run would now overwrite this one.
            drop_pending_archive(context);
        } else if (!record_ghost || record_ghost->total_time > recording.total_time) {
            save_local_ghost(recording);
            record_ghost = recording;
            shared.local_ghost_ticks = record_ghost->total_time;
            // This run's success must not hide an older run that still cannot be archived.
            shared.record_error = archive_pending ? pending_run_text(" still waits for ") : std::string{};
        }
    } catch (const GhostSaveError& error) {
        shared.record_error = error.what();
        try {
            save_ghost_archive(recording);
            drop_pending_archive(context);
        } catch (const GhostSaveError& archive_error) {
            shared.record_error += "; native recording archive: ";
            shared.record_error += archive_error.what();
            // The one pending slot keeps the newest run; the older one is named as it goes.
            drop_pending_archive(context);
            archive_pending = true;
            pending_archive = recording;
            pending_error = archive_error.what();
        }
    }
}

void RaceCamera::Impl::retry_archive(GameContext& context) {
    if (!archive_pending || !pending_archive) return;
    try {
        save_ghost_archive(*pending_archive);
        archive_pending = false;
        pending_archive.reset();
        pending_error.clear();
        // The last save succeeded: an earlier report that the run still waits no longer holds.
        context.shared.record_error.clear();
    } catch (const GhostSaveError& error) {
        // The run stays pending for the next finish; a new race may start meanwhile.
        pending_error = error.what();
        context.shared.record_error = pending_run_text(" still waits for ");
    }
}

void RaceCamera::Impl::drop_pending_archive(GameContext& context) {
    if (!archive_pending || !pending_archive) return;
    append_record_error(context.shared.record_error, pending_run_text(" not kept for "));
    archive_pending = false;
    pending_archive.reset();
    pending_error.clear();
}

std::string RaceCamera::Impl::pending_run_text(std::string_view state) const {
    std::string time;
    source_time_text(time, pending_archive->total_time, "");
    std::string text = "Run of " + pending_archive->name + " (" + time + ")";
    text += state;
    text += "native-recording.rvrel: ";
    text += pending_error;
    return text;
}

}  // namespace vrel::game
