/*
 * Writes RGBA pixels as a minimal PNG. write_png builds the IHDR header and turns the picture into
 * filtered RGB rows in a zlib stream of uncompressed blocks. chunk frames each piece with its
 * length and CRC. named_picture makes a bordered picture whose fill colour comes from a hash of
 * its name, so the same name always gives the same colour.
 */
#include "support/synthetic/application_png.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>

namespace vrel::test::synthetic {

namespace {

// This is the lookup table of the CRC-32 that PNG chunks carry, built at compile time.
constexpr std::array<std::uint32_t, 256> crc_table = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) c = crc_table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Both sums stay below 65521 at every step, so neither overflows. The zlib stream ends with this
// checksum.
std::uint32_t adler32(const Bytes& data) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t byte : data) {
        a = (a + byte) % 65521u;
        b = (b + a) % 65521u;
    }
    return (b << 16) | a;
}

void put_be32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void chunk(Bytes& out, std::string_view type, const Bytes& data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    // The CRC covers the type and the data but not the length.
    put_be32(out, crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored (uncompressed) deflate blocks.
Bytes zlib_stored(const Bytes& raw) {
    Bytes out = {0x78, 0x01};
    std::size_t offset = 0;
    do {
        // Stored blocks hold at most 65535 bytes, so 70000 raw bytes make one block of 65535 and a
        // final block of 4465.
        const std::size_t length = std::min<std::size_t>(raw.size() - offset, 65535);
        const bool last = offset + length == raw.size();
        // The first header byte marks the final block. The length and its complement follow, each
        // with its low byte first.
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(length));
        out.push_back(static_cast<std::uint8_t>(length >> 8));
        out.push_back(static_cast<std::uint8_t>(~length));
        out.push_back(static_cast<std::uint8_t>(~length >> 8));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(offset),
                   raw.begin() + static_cast<std::ptrdiff_t>(offset + length));
        offset += length;
    } while (offset < raw.size());
    put_be32(out, adler32(raw));
    return out;
}

}  // namespace

Bytes write_png(const RgbaPixels& pixels) {
    // Rejects empty pictures and pixel buffers whose size is not width × height × 4.
    if (pixels.width == 0 || pixels.height == 0 || pixels.rgba.size() != std::size_t{pixels.width} * pixels.height * 4)
        throw std::invalid_argument("PNG picture size does not match its pixels");
    Bytes header;
    put_be32(header, pixels.width);
    put_be32(header, pixels.height);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, adaptive filters, no interlace

    Bytes raw;
    raw.reserve(std::size_t{pixels.height} * (std::size_t{pixels.width} * 3 + 1));
    for (std::uint32_t y = 0; y < pixels.height; ++y) {
        // Each row starts with its filter byte, so a row takes width × 3 + 1 bytes, and alpha is
        // dropped.
        raw.push_back(0);  // filter "none"
        for (std::uint32_t x = 0; x < pixels.width; ++x) raw.insert(raw.end(), pixels.at(x, y), pixels.at(x, y) + 3);
    }

    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", zlib_stored(raw));
    chunk(out, "IEND", {});
    return out;
}

RgbaPixels named_picture(std::uint32_t width, std::uint32_t height, std::string_view name) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    // Each fill channel below is 64 plus a masked hash byte, at most 64 + 0xBF = 255, so it stays
    // between 64 and 255.
    for (const char c : name) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
    // Keep every channel away from the border's near-black.
    const std::uint8_t fill[3] = {static_cast<std::uint8_t>(64 + (hash & 0xBF)),
                                  static_cast<std::uint8_t>(64 + ((hash >> 8) & 0xBF)),
                                  static_cast<std::uint8_t>(64 + ((hash >> 16) & 0xBF))};
    RgbaPixels pixels{width, height, Bytes(std::size_t{width} * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Every outer pixel takes the border value 16 in all three channels, and every pixel
            // is opaque.
            const bool border = x == 0 || y == 0 || x + 1 == width || y + 1 == height;
            std::uint8_t* p = pixels.rgba.data() + (std::size_t{y} * width + x) * 4;
            for (int i = 0; i < 3; ++i) p[i] = border ? 16 : fill[i];
            p[3] = 255;
        }
    }
    return pixels;
}

}  // namespace vrel::test::synthetic
