#pragma once

// The world's looping ambience: the street loop, the helicopter loop and the
// seven authored forest and sea emitters, started, retuned and stopped every
// update from the camera by the source engine's laws for positioned sounds.

#include <array>
#include <cstdint>
#include <string_view>

#include "game/component_ids.hpp"
#include "game/frame_input.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::game {

struct GameContext;

// Volume percentage of a positioned sound: 100 at the source, falling linearly
// to the range and fading with the listener's height below -3600; at least raw 102.
physics::Var source_sound_volume(physics::ScriptVec source, physics::ScriptVec listener, physics::Var fade_z,
                                 physics::Var range);

// Stereo balance in [-50, 50]: 0 ahead and behind, -50 at 90 degrees to the left.
physics::Var source_sound_pan(physics::ScriptVec source, physics::ScriptVec listener, physics::Var listener_pan);

// Retunes the helicopter loop to the helicopter entity's place; nothing while the loop is silent.
void tune_world_helicopter(GameContext& context, unsigned entity);

struct AmbienceEmitter {
    std::string_view action;
    std::string_view sound;
    physics::Var range;
};

inline constexpr std::array<AmbienceEmitter, 7> ambience_emitters{{
    {"SESM_orman1", "orman_ses_wav", physics::Var{8192000}},
    {"SESM_orman2", "orman_ses_wav", physics::Var{8192000}},
    {"SESM_orman3", "orman_ses_wav", physics::Var{8192000}},
    {"SESM_orman4", "orman_ses_wav", physics::Var{8192000}},
    {"SESM_deniz1", "deniz_ses_wav", physics::Var{10240000}},
    {"SESM_deniz2", "deniz_ses_wav", physics::Var{10240000}},
    {"SESM_deniz3", "deniz_ses_wav", physics::Var{10240000}},
}};

inline constexpr std::string_view street_sound_alias = "sokak_ses_ogg";
inline constexpr std::string_view helicopter_sound_alias = "helikopter_loop_ogg";
inline constexpr physics::Var street_volume{20480};
inline constexpr physics::Var loop_start_volume{4096};
inline constexpr physics::Var helicopter_range{15360000};

class WorldAmbience {
public:
    enum class Mode : std::int32_t { idle = 0, running = 1, stopped = 2 };

    // Binds the seven emitters; throws when one is missing or doubled.
    explicit WorldAmbience(GameContext& context);

    void initialize(GameContext& context, FrameTiming timing);
    void update(GameContext& context, FrameTiming timing);
    // Stops every loop that plays; the handles stay.
    void stop(GameContext& context);
    void teardown(GameContext& context);

    Mode mode() const { return mode_; }
    const std::array<std::uint32_t, 7>& emitters() const { return emitters_; }
    const std::array<std::uint64_t, 7>& voices() const { return voices_; }

private:
    std::array<std::uint32_t, 7> emitters_;
    std::array<std::uint64_t, 7> voices_{};
    Mode mode_ = Mode::idle;
    bool initialized_ = false;
    bool has_frame_ = false;
    std::uint64_t last_frame_ = 0;
};

}  // namespace vrel::game
