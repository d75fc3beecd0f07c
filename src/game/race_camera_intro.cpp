// The intro before the countdown: the camera circles the car 800 degrees
// while the loading bar fills, then the loading screen closes in two steps.

#include "game/game_context.hpp"
#include "game/race_camera_impl.hpp"

namespace vrel::game {

using physics::ScriptVec;
using physics::Var;

namespace {

constexpr Var one{1024};
constexpr Var full_percent{102400};
// 12.5 degrees an update at the normal step, 800 degrees in all.
constexpr Var turn_rate{25 * 1024};
// 800 × 1024: the turning step ends once intro_turn reaches it.
constexpr std::int32_t full_turns = 819200;
// The loading bar runs from 924 to 1024 while the camera turns.
constexpr Var loading_start{924};
constexpr std::int32_t loading_offset = 946176;

}  // namespace

bool RaceCamera::Impl::intro(GameContext& context, const FrameTiming& timing) {
    auto& shared = context.shared;
    // The bar stays visible through steps 0 and 1 and is hidden from step 2 on.
    shared.loading_stage = 2;
    shared.loading_visible = intro_step <= 1;

    // The first call only places the orbit camera and resets the turn; turning starts on the next
    // update.
    if (!intro_started) {
        shared.mouse_mode = Var{0};
        intro_turn = Var{0};
        intro_step = 0;
        intro_started = true;
        shared.teleport_revision += 1;
        const ScriptVec car = physics::body_source(context.physics.body(context.components.p_aracgovde).position);
        place_orbit_camera(shared, car, chase.orbit_pan, chase.orbit_tilt);
        // The turn is added to this starting pan, so the orbit begins where place_orbit_camera
        // left the camera.
        intro_pan_base = shared.camera_angles.x;
        shared.oyun_oynanabilir = Var{0};
        shared.loading_progress = loading_start;
        copy_bloom_camera(shared);
        return false;
    }

    if (intro_step == 0) {
        // The turn as a percentage of 800 degrees is intro_turn / 8 raw, so a turn of 409600
        // (400°) gives 51200, or 50 %.
        shared.oyun_oynanabilir =
            Var{static_cast<std::int32_t>(static_cast<std::int64_t>(intro_turn.raw()) * 1024 / 8192)};
        // The angle is set before the turn advances, so each update shows the previous update's
        // turn.
        shared.camera_angles.x = intro_turn + intro_pan_base;
        intro_turn += timing.step * turn_rate;
        copy_bloom_camera(shared);
        if (intro_turn.raw() < full_turns) {
            // The bar is 924 plus the percentage / 1024, running from 924 at the start to 1024 at
            // the full turn.
            shared.loading_progress = Var{(shared.oyun_oynanabilir.raw() + loading_offset) / 1024};
        } else {
            shared.oyun_oynanabilir = full_percent;
            shared.loading_progress = Var{1024};
            if (context.audio.playing(shared.music_sound)) context.audio.stop(shared.music_sound);
            intro_step = 1;
            intro_frame = timing.frame;
        }
        return false;
    }

    // Each later step waits for a frame after the one that set intro_frame, so the loading screen
    // closes over two separate frames.
    if (timing.frame <= intro_frame) return false;
    if (intro_step == 1) {
        shared.loading_visible = false;
        shared.loading_stage = 3;
        intro_step = 2;
        intro_frame = timing.frame;
        return false;
    }
    shared.gamma_corrected_active = true;
    shared.bloom_fx_ok = one;
    shared.loading_visible = false;
    shared.loading_stage = 0;
    shared.oyunici_panel_acik = one;
    shared.phase = static_cast<std::int32_t>(GamePhase::countdown);
    countdown.reset(context, true);
    // true lets update_early go on into the countdown in this same update.
    return true;
}

}  // namespace vrel::game
