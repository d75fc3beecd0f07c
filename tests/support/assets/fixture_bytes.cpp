/*
 * Byte-buffer helpers that the fixture writers build on: text to bytes, appending, little-endian
 * field writes at fixed offsets, and a seeded picture generator.
 */
#include "support/assets/fixture_bytes.hpp"

namespace vrel::test {

Bytes to_bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

void append(Bytes& to, const Bytes& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

void put_le(Bytes& bytes, std::size_t offset, std::uint64_t value, std::size_t count) {
    // Growing with zero bytes lets a writer set a field past the current end: offset 18 with count
    // 2 on an empty buffer yields 20 bytes, eighteen zeros and then the value.
    if (bytes.size() < offset + count) bytes.resize(offset + count, 0);
    // Byte i takes bits 8i to 8i+7, so 0x1234 with count 2 writes 0x34 then 0x12; any bits beyond
    // `count` bytes are dropped.
    for (std::size_t i = 0; i < count; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

RgbaPixels test_pattern(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    RgbaPixels pixels{width, height, Bytes(std::size_t{width} * height * 4)};
    std::uint32_t state = seed * 2654435761u + 12345u;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // The state advances once per pixel in row order, so the same seed and size always
            // give the same bytes.
            state = state * 1664525u + 1013904223u;
            std::uint8_t* p = pixels.rgba.data() + (std::size_t{y} * width + x) * 4;
            p[0] = static_cast<std::uint8_t>(x * 37 + y * 11 + (state >> 24));
            p[1] = static_cast<std::uint8_t>(y * 53 + (state >> 16));
            p[2] = static_cast<std::uint8_t>((x ^ y) * 29 + (state >> 8));
            p[3] = static_cast<std::uint8_t>(state >> 20);
        }
    }
    return pixels;
}

}  // namespace vrel::test
