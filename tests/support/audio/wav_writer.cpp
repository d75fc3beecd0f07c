/*
 * Serialises WAV files for tests. Samples are encoded into the data bytes first; then the RIFF
 * header, a 16-byte fmt chunk, the extra chunks and the data chunk are concatenated. The RIFF size
 * is patched in last, once the total length is known. Each announced size can be overridden
 * without changing the bytes written.
 */
#include "support/audio/wav_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vrel::test {

namespace {

void put_u16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void put_u32(std::string& out, std::uint32_t value) {
    // Little-endian: the low byte goes first.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

}  // namespace

std::string chunk_bytes(const WavChunk& chunk) {
    std::string out = chunk.id;
    put_u32(out, chunk.announced_bytes.value_or(static_cast<std::uint32_t>(chunk.payload.size())));
    out += chunk.payload;
    // The announced size never counts the pad byte, which is added only when `padded` is set and
    // the payload length is odd.
    if (chunk.padded && chunk.payload.size() % 2 == 1) out.push_back('\0');
    return out;
}

std::string wav_bytes(const WavFile& wav) {
    const bool is_float = wav.encoding == WavEncoding::float32;
    const std::uint16_t sample_bytes = is_float ? 4 : 2;
    std::string data;
    for (const float sample : wav.samples) {
        if (is_float) {
            std::uint32_t bits = 0;
            // Float samples keep their exact bit pattern, with no clamping.
            std::memcpy(&bits, &sample, sizeof bits);
            put_u32(data, bits);
        } else {
            // PCM clamps first: 0.5 scales to 16383.5 and lround gives 16384, and -1 gives -32767,
            // so -32768 never appears.
            const float scaled = std::clamp(sample, -1.0f, 1.0f) * 32767.0f;
            put_u16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(scaled))));
        }
    }
    const auto data_bytes = static_cast<std::uint32_t>(data.size());

    std::string out = "RIFF";
    put_u32(out, 0);  // set below
    out += "WAVEfmt ";
    put_u32(out, 16);
    // The format tag is 3 for float and 1 for PCM. The byte rate is rate × channels × sample
    // bytes, so 22050 Hz mono PCM gives 44100.
    put_u16(out, is_float ? 3 : 1);
    put_u16(out, wav.channels);
    put_u32(out, wav.sample_rate);
    put_u32(out, wav.sample_rate * wav.channels * sample_bytes);
    put_u16(out, static_cast<std::uint16_t>(wav.channels * sample_bytes));
    put_u16(out, static_cast<std::uint16_t>(8 * sample_bytes));
    for (const WavChunk& chunk : wav.chunks_before_data) out += chunk_bytes(chunk);
    out += "data";
    put_u32(out, wav.announced_data_bytes.value_or(data_bytes));
    out += data;
    for (const WavChunk& chunk : wav.chunks_after_data) out += chunk_bytes(chunk);

    std::string riff_size;
    // By default the RIFF size counts everything after the first eight bytes, including the extra
    // chunks and their pad bytes.
    put_u32(riff_size, wav.announced_riff_bytes.value_or(static_cast<std::uint32_t>(out.size() - 8)));
    out.replace(4, 4, riff_size);
    return out;
}

}  // namespace vrel::test
