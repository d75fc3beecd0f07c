// The race step of every update: the start set-up, the clock, the next gate,
// the checkpoints with their splits, the recording and the finish.

#include <cstddef>

#include "game/game_context.hpp"
#include "game/race_camera_impl.hpp"
#include "game/race_clock.hpp"

namespace vrel::game {

using physics::ScriptVec;
using physics::Var;

namespace {

constexpr Var one{1024};
constexpr Var full_percent{102400};
// 360 × 1024: sample angles are wrapped into one full turn.
constexpr Var full_turn{368640};
// A sample every eighth update at the normal step: more than 4095 raw ticks apart.
constexpr std::int32_t sample_spacing = 4095;
// The recording keeps at most 4999 samples; the 4999th may be the finish.
constexpr std::size_t last_sample_room = 4998;
// The game-over panel opens this many seconds after the finish.
constexpr double finish_pause_seconds = 3.0;

// One sample of the car now.
GhostSample record(GameContext& context, Var time, bool always_animation) {
    const auto& shared = context.shared;
    const auto& body = context.physics.body(context.components.p_camera_target);
    const ScriptVec position = physics::body_source(body.position);
    const ScriptVec angles = physics::body_source(body.angles);
    GhostSample sample;
    sample.time = time;
    sample.x = position.x;
    sample.y = position.y;
    sample.z = position.z;
    sample.pan = physics::var_modulo(angles.x, full_turn);
    sample.tilt = physics::var_modulo(angles.y, full_turn);
    sample.roll = physics::var_modulo(angles.z, full_turn);
    // Animation fields are filled only when arac_durum_tip is nonzero, unless the caller forces
    // them.
    if (always_animation || shared.arac_durum_tip.raw() != 0) {
        sample.action = shared.robot_action_no.raw() / 1024;
        sample.percent = shared.robot_frame_no;
    }
    sample.form = shared.arac_durum_tip.raw() / 1024;
    return sample;
}

void hide_ghosts(GameContext& context) {
    set_hidden(context, context.components.p_ghost_arac, true);
    set_hidden(context, context.components.p_ghost_robo, true);
}

}  // namespace

void RaceCamera::Impl::start_race(GameContext& context) {
    auto& shared = context.shared;
    recording.samples.clear();
    // The start sample at time 0 always carries the animation fields.
    recording.samples.push_back(record(context, Var{0}, true));
    race_started = true;
    shared.checkpoint_no = shared.checkpoint_oldframe = Var{0};
    shared.race_text.assign(1, ' ');
    // The record values are cleared first so that a race without a ghost keeps no previous
    // record's times.
    shared.ghost_rekor = Var{0};
    shared.ghost_point_time.fill(Var{0});
    const bool local_ghost = shared.selected_ghost == one;
    // A ghost races only when the local ghost is selected and the loaded record has a positive
    // time.
    if (record_ghost && local_ghost && record_ghost->total_time.raw() > 0) {
        shared.ghost_active = true;
        shared.race_text = record_ghost->name;
        shared.ghost_rekor = record_ghost->total_time;
        shared.ghost_point_time = record_ghost->checkpoints;
        if (context.components.p_ghost_arac != unset_entity) {
            const GhostSample& first = record_ghost->samples.front();
            auto& body = context.physics.body(context.components.p_ghost_arac);
            body.position = {first.x.to_double(), first.y.to_double(), first.z.to_double()};
            body.angles = {first.pan.to_double(), first.tilt.to_double(), first.roll.to_double()};
        }
    } else {
        shared.ghost_active = false;
    }
    // This runs after ghost_rekor is set, so the record text shows the ghost's time, or dashes
    // when none races.
    reset_race_texts(shared);
    shared.split_checkpoint = 0;
    shared.checkpoint_delta_ticks = Var{0};
    hide_ghosts(context);
}

void RaceCamera::Impl::race(GameContext& context, const FrameTiming& timing) {
    auto& shared = context.shared;
    if (!race_started) start_race(context);
    // The clock is held after game over, before ghost_yaris_start is set, and while ghost_reset_ok
    // is set.
    if (shared.game_over_ok.raw() != 0 || shared.ghost_yaris_start.raw() == 0 || shared.ghost_reset_ok.raw() != 0)
        return;

    // The clock advances before the gate check, so checkpoint times use this update's time.
    advance_race_clock(shared, race_ticks, timing.step);
    const Var now = shared.t_oyun_zaman;
    const GateObservation gate = observe_race_gate(context, progress.passed);
    const ProgressEvent event = progress.observe(gate.in_zone, gate.side_sum, now.raw() / 1024.0);
    shared.checkpoint_no = Var::from_float(static_cast<float>(progress.passed));
    shared.checkpoint_oldframe = Var::from_float(static_cast<float>(progress.pending_side));

    if (event.kind == ProgressKind::checkpoint) {
        const auto n = static_cast<std::size_t>(event.checkpoint);
        // Checkpoints count from 1, so checkpoint n is stored at index n - 1.
        shared.t_point_zaman.at(n - 1) = now;
        if (event.halfway) {
            shared.race_lap = Var{2048};
            shared.lap_text = "TUR   2/2";
        }
        context.sound("ses_checkpoint", full_percent, false);
        shared.checkpoint_serial += 1;
        shared.split_checkpoint = event.checkpoint;
        // A negative delta means ahead of the record; without a ghost the stored time is 0, so the
        // delta equals now.
        const Var delta = now - shared.ghost_point_time.at(n - 1);
        shared.checkpoint_delta_ticks = delta;
        if (shared.ghost_active) write_split_text(shared, event.checkpoint, delta);
    }

    const bool finished = event.kind == ProgressKind::finish;
    // A sample is taken once more than 4095 raw ticks have passed since the last one, and always
    // at the finish.
    if ((now - last_sample_ticks).raw() > sample_spacing || finished) {
        // The size is at most 4998 before the push, so the recording holds at most 4999 samples;
        // any later sample only marks it full.
        if (recording.samples.size() <= last_sample_room)
            recording.samples.push_back(record(context, now, false));
        else
            recording_full = true;
        // This advances even when the sample is dropped, so spacing continues from the dropped
        // sample's time.
        last_sample_ticks = now;
    }

    // The ghost is posed only while the race goes on; at the finish it is hidden instead.
    if (!finished) {
        playback(context);
        return;
    }
    context.sound("ses_checkfinish", full_percent, false);
    hide_ghosts(context);
    shared.game_over_ok = shared.smart_menu_islem = one;
    finish_frame = timing.frame;
    finish_step = 1;
    // finish() step 1 waits for this deadline before it opens the game-over panel.
    finish_deadline = timing.seconds + finish_pause_seconds;
    recording.total_time = now;
    // The finish time and splits go with the recording, to be saved by save_run in finish step 2.
    recording.checkpoints = shared.t_point_zaman;
}

}  // namespace vrel::game
