/*
 * Checks a decoded clip against the mixer's limits: the rate, channel count and sample count
 * first, then every sample must be finite.
 */
#include "audio/clip.hpp"

#include <cmath>
#include <stdexcept>

namespace vrel::audio {

bool clip_shape_is_valid(const Clip& clip) {
    if (clip.sample_rate < min_sample_rate || clip.sample_rate > max_sample_rate) return false;
    if (clip.channels != 1 && clip.channels != 2) return false;
    const std::size_t count = clip.samples.size();
    // The count must split evenly into frames, so a stereo clip with 5 samples fails.
    return count > 0 && count % clip.channels == 0 && count <= max_clip_samples;
}

void validate_clip(const Clip& clip) {
    if (!clip_shape_is_valid(clip)) throw std::runtime_error("invalid mono/stereo audio clip");
    for (const float sample : clip.samples) {
        if (!std::isfinite(sample)) throw std::runtime_error("non-finite audio sample");
    }
}

}  // namespace vrel::audio
