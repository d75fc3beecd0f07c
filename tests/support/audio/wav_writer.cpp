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
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

}  // namespace

std::string wav_bytes(const WavFile& wav) {
    const bool is_float = wav.encoding == WavEncoding::float32;
    const std::uint16_t sample_bytes = is_float ? 4 : 2;
    std::string data;
    for (const float sample : wav.samples) {
        if (is_float) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &sample, sizeof bits);
            put_u32(data, bits);
        } else {
            const float scaled = std::clamp(sample, -1.0f, 1.0f) * 32767.0f;
            put_u16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(scaled))));
        }
    }
    const auto data_bytes = static_cast<std::uint32_t>(data.size());

    std::string out = "RIFF";
    put_u32(out, 4 + 8 + 16 + 8 + data_bytes);
    out += "WAVEfmt ";
    put_u32(out, 16);
    put_u16(out, is_float ? 3 : 1);
    put_u16(out, wav.channels);
    put_u32(out, wav.sample_rate);
    put_u32(out, wav.sample_rate * wav.channels * sample_bytes);
    put_u16(out, static_cast<std::uint16_t>(wav.channels * sample_bytes));
    put_u16(out, static_cast<std::uint16_t>(8 * sample_bytes));
    out += "data";
    put_u32(out, wav.announced_data_bytes.value_or(data_bytes));
    out += data;
    return out;
}

}  // namespace vrel::test
