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

// One voice into the block. The channel count is a template argument so the
// per-frame loop carries no channel branch; the position stays in a register
// and is stored once at the end.
template <int Channels>
void mix_voice(Voice& voice, std::int32_t output_rate, float* out, std::size_t frame_count) {
    const Clip& clip = *voice.clip;
    const auto frames = static_cast<std::int64_t>(clip.frames());
    const float* samples = clip.samples.data();
    const StereoGain gain = balance_gain(voice.volume, voice.balance);
    const double step = static_cast<double>(clip.sample_rate) / static_cast<double>(output_rate) *
                        static_cast<double>(voice.frequency) / 100.0;
    const double end = static_cast<double>(frames);
    const bool loop = voice.loop;
    double position = voice.position;

    for (std::size_t i = 0; i < frame_count; ++i) {
        // Positions are never negative, so the signed conversion truncates like the unsigned one.
        const auto k = static_cast<std::int64_t>(position);
        const auto frac = static_cast<float>(position - static_cast<double>(k));
        std::int64_t next = k + 1;
        if (next >= frames) next = loop ? 0 : k;
        const float* cur = samples + Channels * k;
        const float* nxt = samples + Channels * next;
        const float cur_left = cur[0];
        const float next_left = nxt[0];
        const float cur_right = Channels == 2 ? cur[1] : cur_left;
        const float next_right = Channels == 2 ? nxt[1] : next_left;
        out[2 * i] += (cur_left + (next_left - cur_left) * frac) * gain.left;
        out[2 * i + 1] += (cur_right + (next_right - cur_right) * frac) * gain.right;

        position += step;
        if (position >= end) {
            if (loop) {
                position = std::fmod(position, end);
            } else {
                voice.playing = false;
                position = end;
                break;
            }
        }
    }
    voice.position = position;
}

}  // namespace

void mix_voices(Voices& voices, std::int32_t output_rate, float master, std::span<float> output) {
    std::fill(output.begin(), output.end(), 0.0f);
    const std::size_t frame_count = output.size() / 2;
    for (Voice& voice : voices) {
        if (!voice.playing || !voice.clip) continue;
        if (voice.clip->channels == 2) {
            mix_voice<2>(voice, output_rate, output.data(), frame_count);
        } else {
            mix_voice<1>(voice, output_rate, output.data(), frame_count);
        }
    }
    const float scale = master / 100.0f;
    for (float& value : output) value = std::clamp(value * scale, -1.0f, 1.0f);
}

}  // namespace vrel::audio
