#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vrel::test {

enum class WavEncoding { pcm16, float32 };

// A canonical RIFF/WAVE file (fmt and data chunks only).
struct WavFile {
    WavEncoding encoding = WavEncoding::pcm16;
    std::uint16_t channels = 1;
    std::uint32_t sample_rate = 22050;
    // Interleaved; pcm16 stores round(sample * 32767) clamped.
    std::vector<float> samples;
    // Overrides the data chunk's announced byte count (the bytes written stay
    // those of `samples`).
    std::optional<std::uint32_t> announced_data_bytes;
};

std::string wav_bytes(const WavFile& wav);

}  // namespace vrel::test
