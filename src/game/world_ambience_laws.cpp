// The source engine's volume and balance laws for positioned sounds, and the helicopter loop's retune.

#include <algorithm>
#include <cstdint>

#include "game/game_context.hpp"
#include "game/world_ambience.hpp"

namespace vrel::game {

using physics::ScriptVec;
using physics::Var;

namespace {

constexpr Var thousand{1024000};
constexpr Var hundred{102400};
constexpr Var one{1024};
constexpr Var fade_start{-3686400};
constexpr Var least_volume{102};

// Balance of an angle within a quarter turn of straight ahead: -r x 5 / 9.
Var quarter_balance(Var r) {
    return Var{static_cast<std::int32_t>(-(static_cast<std::int64_t>(r.raw()) * 5120 / 9216))};
}

}  // namespace

// With a range of 8000 and the source 2000 away, rest is 6000 and the volume 75 before the fade;
// beyond the range rest is clamped at zero.
Var source_sound_volume(ScriptVec source, ScriptVec listener, Var fade_z, Var range) {
    // Scaled down first so that the length stays inside the Var range.
    const ScriptVec d{(source.x - listener.x) / thousand, (source.y - listener.y) / thousand,
                      (source.z - listener.z) / thousand};
    const Var distance = physics::var_vec_length(d) * thousand;
    const Var rest = std::max(range - distance, Var{0});
    Var volume = (rest / range) * hundred;

    // A listener height above the fade start makes below negative, so fade stays one; 500 below it
    // halves the volume.
    const Var below = fade_start - fade_z;
    Var fade{0};
    // About 1000 or more below the fade start, the fade ends at or under zero, so only the floor
    // is returned.
    if (static_cast<std::int64_t>(below.raw()) * 1024 <= 1049599999) fade = one - std::max(below / thousand, Var{0});
    volume = volume * fade;
    return std::max(volume, least_volume);
}

// Angles past a quarter turn are mirrored across the side axis, so a source 120 degrees around
// balances like one at 60, about -33, and one straight behind gives 0.
Var source_sound_pan(ScriptVec source, ScriptVec listener, Var listener_pan) {
    const ScriptVec direction{source.x - listener.x, source.y - listener.y, source.z - listener.z};
    const Var pan = physics::var_vec_to_angle(direction, ScriptVec{}).x;
    const Var r = physics::var_ang(pan - listener_pan);
    constexpr Var quarter{92160};
    constexpr Var half{184320};
    if (r > quarter) return quarter_balance(half - r);
    if (r < -quarter) return quarter_balance(-half - r);
    return quarter_balance(r);
}

void tune_world_helicopter(GameContext& context, unsigned entity) {
    const auto& shared = context.shared;
    // A stopped helicopter loop stays silent; starting it is left to the ambience update.
    if (!context.audio.playing(shared.helicopter_sound)) return;
    const ScriptVec p = physics::body_source(context.physics.body(entity).position);
    // Distance uses the camera position, while the height fade uses the camera target's z, as in
    // the ambience update.
    const Var z = physics::body_source(context.physics.body(context.components.p_camera_target).position).z;
    const Var volume = source_sound_volume(p, shared.camera_position, z, helicopter_range);
    const Var balance = source_sound_pan(p, shared.camera_position, shared.camera_angles.x);
    context.audio.tune(shared.helicopter_sound, physics::var_to_single(volume), 100.0f,
                       physics::var_to_single(balance));
}

}  // namespace vrel::game
