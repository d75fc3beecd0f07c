#include "audio/voice_mixer.hpp"

#include <algorithm>
#include <cmath>

namespace vrel::audio {

namespace {

struct StereoGain {
    float left;
    float right;
};

// Balance only ever attenuates the far side; the near side keeps the full gain.
StereoGain balance_gain(float volume, float balance) {
    const float gain = volume / 100.0f;
    if (balance > 0.0f) return {gain * (1.0f - balance / 100.0f), gain};
    if (balance < 0.0f) return {gain, gain * (1.0f + balance / 100.0f)};
    return {gain, gain};
}

void mix_voice(Voice& voice, std::int32_t output_rate, float* out, std::size_t frame_count) {
    const Clip& clip = *voice.clip;
    const std::size_t frames = clip.frames();
    const float* samples = clip.samples.data();
    const bool stereo = clip.channels == 2;
    const StereoGain gain = balance_gain(voice.volume, voice.balance);
    const double step = static_cast<double>(clip.sample_rate) / static_cast<double>(output_rate) *
                        static_cast<double>(voice.frequency) / 100.0;
    const double end = static_cast<double>(frames);

    for (std::size_t i = 0; i < frame_count; ++i) {
        const auto k = static_cast<std::size_t>(voice.position);
        const auto frac = static_cast<float>(voice.position - static_cast<double>(k));
        std::size_t next = k;
        if (k + 1 < frames) {
            next = k + 1;
        } else if (voice.loop) {
            next = 0;
        }
        float cur_left, cur_right, next_left, next_right;
        if (stereo) {
            cur_left = samples[2 * k];
            cur_right = samples[2 * k + 1];
            next_left = samples[2 * next];
            next_right = samples[2 * next + 1];
        } else {
            cur_left = cur_right = samples[k];
            next_left = next_right = samples[next];
        }
        out[2 * i] += (cur_left + (next_left - cur_left) * frac) * gain.left;
        out[2 * i + 1] += (cur_right + (next_right - cur_right) * frac) * gain.right;

        voice.position += step;
        if (voice.position >= end) {
            if (voice.loop) {
                voice.position = std::fmod(voice.position, end);
            } else {
                voice.playing = false;
                voice.position = end;
                return;
            }
        }
    }
}

}  // namespace

void mix_voices(Voices& voices, std::int32_t output_rate, float master, std::span<float> output) {
    std::fill(output.begin(), output.end(), 0.0f);
    const std::size_t frame_count = output.size() / 2;
    for (Voice& voice : voices) {
        if (voice.playing && voice.clip) mix_voice(voice, output_rate, output.data(), frame_count);
    }
    const float scale = master / 100.0f;
    for (float& value : output) value = std::clamp(value * scale, -1.0f, 1.0f);
}

}  // namespace vrel::audio
