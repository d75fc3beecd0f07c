#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vrel::test {

using Bytes = std::vector<std::uint8_t>;

Bytes to_bytes(std::string_view text);
void append(Bytes& to, const Bytes& bytes);

// Overwrites `count` bytes at `offset` with a little-endian value (growing the buffer if needed).
void put_le(Bytes& bytes, std::size_t offset, std::uint64_t value, std::size_t count);

// Pixels in RGBA8 rows, top to bottom: the picture a fixture encodes.
struct RgbaPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes rgba;

    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
        return rgba.data() + (std::size_t{y} * width + x) * 4;
    }
};

// A deterministic picture whose every pixel differs from its neighbours, with
// varying alpha, so flips, mirrors and channel swaps show.
RgbaPixels test_pattern(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 1);

}  // namespace vrel::test
