/*
 * Runs one race's camera-side state through a private Impl. initialize sets the far clip from the
 * view-distance selector and loads the record ghost, preferring the per-user file over the data
 * directory's bhlt.rvrel. reset clears the run and, once the intro phase is reached, returns to
 * the countdown. update_early handles the intro, countdown, shake and finish, and update_late
 * handles the race step and chase camera. Both do nothing while freeze_mode is set. The shake
 * decays linearly from its requested strength to zero.
 */
#include "game/race_camera.hpp"

#include <array>
#include <exception>

#include "game/game_context.hpp"
#include "game/ghost_file.hpp"
#include "game/race_camera_impl.hpp"

namespace vrel::game {

using physics::Var;

namespace {

// Fixed point with 1024 raw per unit: one is 1.0, and full_percent is 100 %.
constexpr Var one{1024};
constexpr Var full_percent{102400};
constexpr Var default_shake_speed{512};
// The shake advances 6.25 % an update at the default speed.
constexpr Var shake_rate{6400};
// Just under 100 % in raw units; the shake ends once its phase passes this.
constexpr std::int32_t last_shake_phase = 102399;

// Far clipping in whole units by the view-distance (CGM) selector.
constexpr std::array<std::int32_t, 4> source_clip_far{55000, 112500, 280000, 280000};

}  // namespace

RaceCamera::Impl::Impl() {
    recording.samples.reserve(ghost_max_samples);
}

RaceCamera::RaceCamera() : impl_(std::make_unique<Impl>()) {}
RaceCamera::~RaceCamera() = default;

void RaceCamera::initialize(GameContext& context) {
    auto& shared = context.shared;
    const std::uint8_t cgm = context.world.profile[assets::SourceSelector::cgm];
    // Whole units become raw fixed point; selector 1 gives 112500 × 1024. at() throws for a
    // selector above 3.
    shared.camera_clip_far = Var{source_clip_far.at(cgm) * 1024};
    impl_->countdown.initialize(context);
    // Keeps room for ghost_max_samples, so pushes during a race stay within the reserved capacity.
    if (impl_->recording.samples.capacity() < ghost_max_samples) impl_->recording.samples.reserve(ghost_max_samples);
    try {
        impl_->record_ghost = load_ghost(local_ghost_path());
        // The game's own ghost is loaded only when the per-user load yields nothing.
        if (!impl_->record_ghost) impl_->record_ghost = load_ghost(context.data_dir / "bhlt.rvrel");
    } catch (const std::exception& error) {
        // A broken per-user record hides the game's own: the race runs without a ghost and says why.
        shared.record_error = error.what();
        impl_->record_ghost.reset();
    }
    if (impl_->record_ghost) shared.local_ghost_ticks = impl_->record_ghost->total_time;
}

void RaceCamera::reset(GameContext& context) {
    Impl& r = *impl_;
    auto& shared = context.shared;
    r.retry_archive(context);
    r.race_ticks = r.last_sample_ticks = Var{0};
    r.progress.reset();
    r.race_started = r.recording_full = false;
    r.finish_step = 0;
    r.finish_deadline = 0.0;
    r.fade = Var{0};
    r.recording.samples.clear();
    r.chase.camera_ready = r.chase.camera_frozen = false;
    r.intro_started = false;
    r.intro_step = 0;
    shared.t_oyun_zaman = Var{0};
    shared.race_lap = one;
    shared.results_ready = false;
    shared.race_finish_flag = false;
    // Only a reset made in the intro phase or later restarts the countdown; earlier phases keep
    // their course.
    if (shared.phase >= static_cast<std::int32_t>(GamePhase::intro)) {
        shared.phase = static_cast<std::int32_t>(GamePhase::countdown);
        r.countdown.reset(context, false);
    }
}

void RaceCamera::update_early(GameContext& context, const InputSnapshot& input, const FrameTiming& timing) {
    Impl& r = *impl_;
    auto& shared = context.shared;
    if (shared.freeze_mode.raw() != 0) return;
    // While the intro runs, its false return skips the countdown, shake and finish for this
    // update.
    if (shared.phase == static_cast<std::int32_t>(GamePhase::intro) && !r.intro(context, timing)) return;
    if (shared.phase == static_cast<std::int32_t>(GamePhase::countdown) ||
        shared.phase == static_cast<std::int32_t>(GamePhase::race)) {
        r.countdown.update(context, input, timing);
    }
    r.shake(context, timing);
    r.finish(context, timing);
}

void RaceCamera::update_late(GameContext& context, const InputSnapshot& input, const FrameTiming& timing) {
    Impl& r = *impl_;
    const auto& shared = context.shared;
    if (shared.freeze_mode.raw() != 0 || shared.ghost_reset_ok.raw() != 0 ||
        shared.phase <= static_cast<std::int32_t>(GamePhase::intro)) {
        return;
    }
    r.race(context, timing);
    chase_camera(r.chase, r, context, input, timing);
}

void RaceCamera::Impl::shake(GameContext& context, const FrameTiming& timing) {
    auto& shared = context.shared;
    // A request replaces a running shake only when the current amount is below the requested
    // strength; the request is cleared either way.
    if (shared.shake_request == one) {
        if (shared.shake_amount < shared.shake_strength) {
            shake_strength = shared.shake_strength;
            shake_phase = Var{0};
            shake_speed = shared.shake_time.raw() == 0 ? default_shake_speed : shared.shake_time;
            // Two draws whose values the shake never uses; they still advance the generator.
            context.random(Var{985 * 1024});
            context.random(Var{1000 * 1024});
        }
        shared.shake_request = Var{0};
    }
    if (shake_strength.raw() == 0) return;
    shared.shake_active = one;
    // The amount falls linearly with the phase, so at phase 50 % it is half the strength.
    shared.shake_amount = ((full_percent - shake_phase) * shake_strength) / full_percent;
    // A larger shake_time divides the rate, so the shake lasts longer.
    shake_phase += (shake_rate / shake_speed) * timing.step;
    // The shake ends past the last phase or when ghost_reset_ok is set, and everything the HUD
    // reads is zeroed.
    if (shake_phase.raw() > last_shake_phase || shared.ghost_reset_ok.raw() != 0) {
        shake_strength = Var{0};
        shared.shake_amount = Var{0};
        shared.shake_active = Var{0};
    }
}

}  // namespace vrel::game
