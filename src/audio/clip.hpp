#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace vrel::audio {

// A decoded sound: interleaved 32-bit float samples, left first. Shared
// immutable between the clip table, the mixer's voices and the motor sounds.
struct Clip {
    std::int32_t sample_rate = 0;
    std::uint32_t channels = 0;
    std::vector<float> samples;

    std::size_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
};

using ClipPtr = std::shared_ptr<const Clip>;

// The mixer's limits, shared by the loader, validate_clip and Audio::play.
inline constexpr std::int32_t min_sample_rate = 1000;
inline constexpr std::int32_t max_sample_rate = 384000;
inline constexpr std::size_t max_clip_samples = 67'108'864;  // 256 MiB of floats

// True when rate, channel count and sample count are within the mixer's limits
// (the samples themselves are not looked at).
bool clip_shape_is_valid(const Clip& clip);

// Throws std::runtime_error unless the clip is within the limits and every
// sample is finite.
void validate_clip(const Clip& clip);

// Reads one sound resource (a loose file or "container::member") and decodes
// it; WAV, WAVEX and Ogg Vorbis only.
ClipPtr load_clip(const std::filesystem::path& path);

// Decodes sound bytes already in memory; `path` only names them in messages.
ClipPtr decode_clip(std::span<const std::uint8_t> bytes, const std::filesystem::path& path);

}  // namespace vrel::audio
