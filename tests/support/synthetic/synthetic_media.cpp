// Pictures, tones and gamma tables of the synthetic game, each derived from its name alone.
#include "support/synthetic/synthetic_media.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/assets/bmp_writer.hpp"
#include "support/assets/dds_writer.hpp"
#include "support/assets/tga_writer.hpp"
#include "support/audio/wav_writer.hpp"

namespace vrel::test::synthetic {
namespace {

// 32-bit FNV-1a: each byte is xored into the hash, which is then multiplied by the FNV prime. The
// same name gives the same value on every run, so colours and Ogg serials stay fixed.
std::uint32_t fnv1a(std::string_view text) {
    std::uint32_t h = 2166136261u;
    for (char c : text) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 16777619u;
    }
    return h;
}

// Takes the text from the last dot and lowercases only ASCII letters, so "Sky.BMP" gives ".bmp". A
// name without a dot gives no extension, which no encoder accepts.
std::string lower_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    std::string ext(dot == std::string_view::npos ? std::string_view{} : name.substr(dot));
    for (auto& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

// Every rejected request throws, with the file name in the message, rather than returning empty
// bytes.
[[noreturn]] void fail(std::string_view what, std::string_view name) {
    throw std::runtime_error("synthetic game: " + std::string(what) + " '" + std::string(name) + "'");
}

constexpr std::uint32_t sample_rate = 22050;
constexpr std::uint32_t tone_samples = 2205;  // 0.1 s

// Gives a mono tone at amplitude 0.4 with a linear fade over the first and last 200 samples. For
// example, sample 100 has fade 0.5, and samples 200 through 2004 play at full level.
std::vector<float> tone(int step) {
    const double hz = tone_frequency(step);
    std::vector<float> samples(tone_samples);
    for (std::uint32_t i = 0; i < tone_samples; ++i) {
        const double fade = std::min(1.0, std::min(i, tone_samples - 1 - i) / 200.0);
        samples[i] = static_cast<float>(0.4 * fade * std::sin(2.0 * M_PI * hz * i / sample_rate));
    }
    return samples;
}

// libsndfile writes through these callbacks into memory.
struct MemoryFile {
    // One cursor is shared by seek, read, write and tell, as libsndfile expects of a single file.
    Bytes bytes;
    sf_count_t position = 0;
};

sf_count_t memory_length(void* user) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}

// The base comes from SEEK_SET, SEEK_CUR or the end. A result below zero is clamped to 0, and
// seeking past the end is allowed.
sf_count_t memory_seek(sf_count_t offset, int whence, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? file->position
                                                 : static_cast<sf_count_t>(file->bytes.size());
    file->position = std::max<sf_count_t>(0, base + offset);
    return file->position;
}

sf_count_t memory_read(void* to, sf_count_t count, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(file->bytes.size());
    // If the cursor lies at or past the end, n clamps to 0, which tells libsndfile there is no
    // more data.
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - file->position));
    if (n > 0) std::memcpy(to, file->bytes.data() + file->position, static_cast<std::size_t>(n));
    file->position += n;
    return n;
}

// Writing grows the buffer to position + count. After a seek back, it overwrites the bytes already
// there.
sf_count_t memory_write(const void* from, sf_count_t count, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    const auto end = static_cast<std::size_t>(file->position + count);
    if (end > file->bytes.size()) file->bytes.resize(end);
    std::memcpy(file->bytes.data() + file->position, from, static_cast<std::size_t>(count));
    file->position += count;
    return count;
}

sf_count_t memory_tell(void* user) {
    return static_cast<MemoryFile*>(user)->position;
}

// Encodes through the in-memory callbacks, so no temporary file is written. With one channel, each
// frame is one sample.
Bytes ogg_vorbis(std::string_view name, const std::vector<float>& samples) {
    SF_VIRTUAL_IO io{memory_length, memory_seek, memory_read, memory_write, memory_tell};
    MemoryFile file;
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = 1;
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (sf == nullptr) fail("cannot start the Ogg encoder for", name);
    double quality = 0.1;
    // libsndfile takes VBR quality from 0 to 1; this low setting keeps the fixture small.
    sf_command(sf, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof(quality));
    const sf_count_t written = sf_writef_float(sf, samples.data(), static_cast<sf_count_t>(samples.size()));
    // The encoder is closed before the short-write check, so it is released on both paths. The
    // check on written samples follows.
    sf_close(sf);
    if (written != static_cast<sf_count_t>(samples.size())) fail("cannot encode the tone", name);
    // libsndfile chooses the stream serial itself, so it is replaced with the name's hash to keep
    // the bytes identical between runs.
    set_ogg_serial(file.bytes, fnv1a(name));
    return file.bytes;
}

// Ogg's page checksum: CRC-32 with polynomial 0x04C11DB7, shifted MSB-first, starting at zero with
// no final xor. The table is built once on first use.
std::uint32_t ogg_crc(const std::uint8_t* data, std::size_t size) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) crc = (crc << 8) ^ table[((crc >> 24) & 0xFF) ^ data[i]];
    return crc;
}

}  // namespace

// Each channel scales one hash byte into 32..223: byte 0 gives 32 and byte 255 gives 223. The
// border's 255 - c therefore also stays inside 32..223.
std::array<std::uint8_t, 3> name_colour(std::string_view name) {
    const std::uint32_t h = fnv1a(name);
    // Keep every channel away from the extremes so the border always contrasts.
    return {static_cast<std::uint8_t>(32 + (h & 0xFF) * 191 / 255),
            static_cast<std::uint8_t>(32 + ((h >> 8) & 0xFF) * 191 / 255),
            static_cast<std::uint8_t>(32 + ((h >> 16) & 0xFF) * 191 / 255)};
}

Bytes synthetic_image(std::string_view name, std::uint32_t width, std::uint32_t height, bool alpha) {
    const auto colour = name_colour(name);
    RgbaPixels pixels{width, height, Bytes(std::size_t{width} * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // A picture one pixel wide or high is all border.
            const bool border = x == 0 || y == 0 || x + 1 == width || y + 1 == height;
            std::uint8_t* p = pixels.rgba.data() + (std::size_t{y} * width + x) * 4;
            for (int c = 0; c < 3; ++c) p[c] = border ? static_cast<std::uint8_t>(255 - colour[c]) : colour[c];
            p[3] = 255;
        }
    }
    const std::string ext = lower_extension(name);
    // BMP ignores `alpha`, even though every pixel carries an alpha byte of 255.
    if (ext == ".bmp") return write_bmp(pixels);
    if (ext == ".tga") {
        TgaOptions options;
        if (!alpha) {
            options.depth = 24;
            options.alpha_bits = 0;
        }
        return write_tga(pixels, options);
    }
    if (ext == ".dds") {
        DdsOptions options;
        options.width = width;
        options.height = height;
        if (!alpha) {
            options.bit_count = 24;
            options.masks = {0xFF0000, 0x00FF00, 0x0000FF, 0};
            options.alpha_flag = false;
        }
        return write_dds_pixels(options, {pixels});
    }
    // fail never returns, so no value follows it.
    fail("no image encoding for", name);
}

// Step 0 is 220 Hz and step 12 is 440 Hz; step 7 is about 329.6 Hz. Negative steps fall below 220
// Hz.
double tone_frequency(int step) {
    return 220.0 * std::pow(2.0, static_cast<double>(step) / 12.0);
}

Bytes synthetic_sound(std::string_view name, int step) {
    const std::string ext = lower_extension(name);
    if (ext == ".wav") {
        WavFile wav;
        wav.sample_rate = sample_rate;
        wav.samples = tone(step);
        return to_bytes(wav_bytes(wav));
    }
    if (ext == ".ogg") return ogg_vorbis(name, tone(step));
    fail("no sound encoding for", name);
}

// Table 0 is always the identity. For a nonzero variant, tables 1 to 3 use exponents 0.85, 0.9 and
// 0.95. Inputs 0 and 255 stay fixed, while 128 becomes 142 with exponent 0.85.
Bytes gamma_table(int variant) {
    Bytes out(1024);
    for (int table = 0; table < 4; ++table) {
        for (int i = 0; i < 256; ++i) {
            double v = i;
            if (variant != 0 && table > 0) v = 255.0 * std::pow(i / 255.0, 0.8 + 0.05 * table);
            out[static_cast<std::size_t>(table * 256 + i)] = static_cast<std::uint8_t>(std::lround(v));
        }
    }
    return out;
}

// Walks the stream page by page. Each page is a 27-byte header, a lacing table whose length is at
// byte 26, and a body as long as the lacing values add up to. Serial and checksum are
// little-endian at offsets 14 and 22.
void set_ogg_serial(Bytes& ogg, std::uint32_t serial) {
    std::size_t at = 0;
    while (at + 27 <= ogg.size()) {
        if (std::memcmp(ogg.data() + at, "OggS", 4) != 0) throw std::runtime_error("synthetic game: broken Ogg page");
        const std::size_t segments = ogg[at + 26];
        if (at + 27 + segments > ogg.size()) throw std::runtime_error("synthetic game: broken Ogg page");
        std::size_t body = 0;
        for (std::size_t s = 0; s < segments; ++s) body += ogg[at + 27 + s];
        const std::size_t size = 27 + segments + body;
        if (at + size > ogg.size()) throw std::runtime_error("synthetic game: broken Ogg page");
        put_le(ogg, at + 14, serial, 4);
        // The checksum field must be zero while the page's CRC is computed over its full size.
        put_le(ogg, at + 22, 0, 4);
        put_le(ogg, at + 22, ogg_crc(ogg.data() + at, size), 4);
        at += size;
    }
    // Leftover bytes that are fewer than one header, or that end partway through a page, mean the
    // stream is not whole Ogg pages.
    if (at != ogg.size()) throw std::runtime_error("synthetic game: broken Ogg page");
}

}  // namespace vrel::test::synthetic
