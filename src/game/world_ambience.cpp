// The ambience loops: bound once to their emitters, then kept running and
// tuned while the in-game panel is shown.

#include <stdexcept>

#include "game/game_context.hpp"
#include "game/world_ambience.hpp"

namespace vrel::game {

using physics::ScriptVec;
using physics::Var;

namespace {

constexpr Var one{1024};
constexpr Var two{2048};

// Every emitter action has this many characters; others are skipped before comparing.
constexpr std::size_t emitter_action_length = 11;

}  // namespace

// Each of the seven slots ends holding exactly one entity whose action equals its emitter's, or
// construction throws.
WorldAmbience::WorldAmbience(GameContext& context) {
    emitters_.fill(unset_entity);
    const auto& entities = context.world.entities;
    for (std::size_t i = 0; i < entities.size(); ++i) {
        const std::string_view action = entities[i].action;
        if (action.size() != emitter_action_length) continue;
        for (std::size_t slot = 0; slot < ambience_emitters.size(); ++slot) {
            if (action != ambience_emitters[slot].action) continue;
            if (emitters_[slot] != unset_entity) throw std::runtime_error("Duplicate authored world ambience pointer");
            emitters_[slot] = static_cast<std::uint32_t>(i);
        }
    }
    for (const auto entity : emitters_)
        if (entity == unset_entity) throw std::runtime_error("Missing authored world ambience pointer");
}

// Clearing has_frame_ lets the next update run whatever frame number it carries.
void WorldAmbience::initialize(GameContext&, FrameTiming) {
    mode_ = Mode::idle;
    initialized_ = true;
    has_frame_ = false;
}

void WorldAmbience::update(GameContext& context, FrameTiming timing) {
    auto& s = context.shared;
    // Freeze mode two skips even the frame stamp, so the first update after it still runs; a
    // repeated or earlier frame is ignored.
    if (!initialized_ || s.freeze_mode == two) return;
    if (has_frame_ && last_frame_ >= timing.frame) return;
    has_frame_ = true;
    last_frame_ = timing.frame;

    // The ghost reset, a positive freeze mode or the game-over panel each halt the ambience.
    const bool halted = s.ghost_reset_ok == one || s.freeze_mode.raw() > 0 || s.gameover_panel_acik == one;
    if (mode_ == Mode::stopped) {
        // Sound resumes one update after the halt ends.
        if (!halted) mode_ = Mode::running;
        return;
    }
    // Outside the in-game panel only the mode drops to idle; loops already playing are not
    // stopped.
    if (s.oyunici_panel_acik != one) {
        mode_ = Mode::idle;
        return;
    }
    mode_ = Mode::running;
    // A halt stops every loop once, then waits in stopped.
    if (halted) {
        stop(context);
        mode_ = Mode::stopped;
        return;
    }

    auto& audio = context.audio;
    // These handles live in the shared state, where stop, teardown and the helicopter retune find
    // them; a loop that is not playing is restarted.
    if (!audio.playing(s.street_sound)) s.street_sound = context.sound(street_sound_alias, street_volume, true);
    if (!audio.playing(s.helicopter_sound))
        s.helicopter_sound = context.sound(helicopter_sound_alias, loop_start_volume, true);

    // Distance is measured from the camera position, but the height fade uses the camera target's
    // z.
    const Var z = physics::body_source(context.physics.body(context.components.p_camera_target).position).z;
    for (std::size_t i = 0; i < ambience_emitters.size(); ++i) {
        const ScriptVec p = physics::body_source(context.physics.body(emitters_[i]).position);
        const Var volume = source_sound_volume(p, s.camera_position, z, ambience_emitters[i].range);
        // Out of range the volume sits at its floor, below one, so the voice is stopped.
        if (volume <= one) {
            if (audio.playing(voices_[i])) audio.stop(voices_[i]);
            continue;
        }
        const Var balance = source_sound_pan(p, s.camera_position, s.camera_angles.x);
        // A silent voice restarts at the loop start volume and is retuned at once to the computed
        // volume and balance.
        if (!audio.playing(voices_[i])) voices_[i] = context.sound(ambience_emitters[i].sound, loop_start_volume, true);
        audio.tune(voices_[i], physics::var_to_single(volume), 100.0f, physics::var_to_single(balance));
    }
}

void WorldAmbience::stop(GameContext& context) {
    auto& audio = context.audio;
    for (const auto voice : voices_)
        if (audio.playing(voice)) audio.stop(voice);
    if (audio.playing(context.shared.street_sound)) audio.stop(context.shared.street_sound);
    if (audio.playing(context.shared.helicopter_sound)) audio.stop(context.shared.helicopter_sound);
}

// With initialized_ cleared, update does nothing until initialize runs again.
void WorldAmbience::teardown(GameContext& context) {
    stop(context);
    voices_.fill(0);
    initialized_ = false;
    has_frame_ = false;
    mode_ = Mode::idle;
    context.shared.street_sound = 0;
    context.shared.helicopter_sound = 0;
}

}  // namespace vrel::game
