#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vrel::test {

enum class WavEncoding { pcm16, float32 };

// A chunk besides fmt and data (LIST, fact, JUNK...), written as given.
struct WavChunk {
    std::string id;  // four characters
    std::string payload;
    // Overrides the announced byte count (the bytes written stay `payload`).
    std::optional<std::uint32_t> announced_bytes;
    // Whether an odd payload is followed by its pad byte.
    bool padded = true;
};

// The bytes of one chunk: id, size, payload and pad byte; a LIST payload is
// its type followed by such chunks.
std::string chunk_bytes(const WavChunk& chunk);

// A RIFF/WAVE file: fmt and data chunks, and any extra chunks around data.
struct WavFile {
    WavEncoding encoding = WavEncoding::pcm16;
    std::uint16_t channels = 1;
    std::uint32_t sample_rate = 22050;
    // Interleaved; pcm16 stores round(sample * 32767) clamped.
    std::vector<float> samples;
    // Overrides the data chunk's announced byte count (the bytes written stay
    // those of `samples`).
    std::optional<std::uint32_t> announced_data_bytes;
    std::vector<WavChunk> chunks_before_data;
    std::vector<WavChunk> chunks_after_data;
    // Overrides the RIFF chunk's announced byte count (normally the file size - 8).
    std::optional<std::uint32_t> announced_riff_bytes;
};

std::string wav_bytes(const WavFile& wav);

}  // namespace vrel::test
