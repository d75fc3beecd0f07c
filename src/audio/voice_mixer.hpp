#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "audio/clip.hpp"

namespace vrel::audio {

inline constexpr std::size_t voice_count = 32;

// One of the mixer's voices. The clip stays referenced after the voice stops
// and is released only when the voice is reused.
struct Voice {
    std::uint64_t handle = 0;  // 0: never used
    ClipPtr clip;
    bool playing = false;
    bool loop = false;
    double position = 0.0;     // read position in clip frames
    float volume = 0.0f;       // 0..100
    float frequency = 100.0f;  // playback speed in percent, 10..1000
    float balance = 0.0f;      // -100 left only .. 100 right only
};

using Voices = std::array<Voice, voice_count>;

// Mixes one block of output.size() / 2 stereo frames: every playing voice is
// summed in index order with linear interpolation, then the master volume is
// applied and the result clamped to [-1, 1]. Voices advance; a voice that runs
// off the end of a clip it does not loop stops there. Allocates nothing.
void mix_voices(Voices& voices, std::int32_t output_rate, float master, std::span<float> output);

}  // namespace vrel::audio
