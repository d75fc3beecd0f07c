#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "audio/audio.hpp"
#include "audio/clip.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::audio {

// The seven engine sounds, found through the source game's sound aliases.
struct MotorClips {
    ClipPtr backfire;      // "motor_ses_alev_ogg": backfire one-shot
    ClipPtr throttle;      // "motor_bas_cek_wav": both throttle loops
    ClipPtr idle;          // "motor_bosta_wav"
    ClipPtr skid;          // "motor_pati_wav": wheel-spin and handbrake skid
    ClipPtr reverse;       // "motor_geri_wav"
    ClipPtr sand_road;     // "yol_kum_wav"
    ClipPtr asphalt_road;  // "yol_asfalt_wav"
};

// What one update of the car hands the engine sounds; percentages are Var
// (100 % is raw 102400).
struct MotorInput {
    physics::Var gear;                // 0 neutral, 1..5 forward, 7 reverse
    physics::Var gear_acceleration;   // target of the engine level
    physics::Var sound_acceleration;  // target of the engine pitch
    physics::Var acceleration;        // signed drive value; its magnitude is the road speed
    bool race_started = false;
    bool dirt_road = false;
    physics::Var air_time;  // 0 <= x < 1400
    bool up_held = false;
    bool space_held = false;
    physics::Var vehicle_state;  // 0 or 1.0; 1.0 silences the idle loop in neutral
    bool ghost_reset = false;
    physics::Var freeze;  // frozen game when above 0
    bool game_over_panel = false;
    physics::Var step;  // raw 512 is half a tick
};

struct MotorUpdate {
    bool started = false;      // an upshift between forward gears (also from neutral)
    std::uint64_t handle = 0;  // the backfire it started, 0 when none
};

// The engine sounds' own state; the game reads `skidding`, `level` and `pitch`.
struct MotorState {
    std::uint64_t backfire_handle = 0;
    std::uint64_t high_gear_handle = 0;  // throttle loop of gears 2..5
    std::uint64_t low_gear_handle = 0;   // throttle loop of first gear and before the start
    std::uint64_t idle_handle = 0;
    std::uint64_t skid_handle = 0;
    std::uint64_t reverse_handle = 0;
    std::uint64_t sand_handle = 0;
    std::uint64_t asphalt_handle = 0;
    physics::Var last_gear;
    physics::Var direction;                          // sign of (target level - level) at the last update
    physics::Var level;                              // engine level, 0..100 %
    physics::Var pitch;                              // engine pitch, 100..200 % after the first update
    physics::Var shift_ramp = physics::Var(102400);  // 0 at an upshift, back to 100 % at 12.5 % a tick
    physics::Var mix;                                // low-gear throttle mix, 10..100 %
    physics::Var sand_level;
    physics::Var asphalt_level;
    bool skidding = false;
    bool muted = false;
    std::array<std::uint64_t, 32> backfire_handles{};
};

// The player car's engine, road and skid loops and the backfire at each
// upshift, driven once per update from the car's variables.
class MotorAudio {
public:
    MotorAudio(Audio& audio, MotorClips clips);
    ~MotorAudio();
    MotorAudio(const MotorAudio&) = delete;
    MotorAudio& operator=(const MotorAudio&) = delete;

    MotorUpdate update(const MotorInput& input);

    const MotorState& state() const;
    bool skidding() const { return state().skidding; }
    physics::Var level() const { return state().level; }
    physics::Var pitch() const { return state().pitch; }

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vrel::audio
