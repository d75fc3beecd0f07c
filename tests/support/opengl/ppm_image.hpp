#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <set>
#include <vector>

namespace vrel::test {

using Rgb = std::array<std::uint8_t, 3>;

// A binary PPM (P6, maximum 255) as the renderer's captures write it.
struct PpmImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // rows top to bottom, RGB

    Rgb at(int x, int y) const;
    std::set<Rgb> colours() const;
};

// Reads a capture; throws on anything but a well-formed P6 file of maximum 255.
PpmImage read_ppm(const std::filesystem::path& path);

}  // namespace vrel::test
