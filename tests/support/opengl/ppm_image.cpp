/*
 * Reads the renderer's P6 captures and queries their pixels. read_ppm checks the header, then
 * keeps exactly width × height RGB triples as one row-major buffer. at and colours index that
 * buffer three bytes per pixel.
 */
#include "support/opengl/ppm_image.hpp"

#include "support/temp_dir.hpp"

#include <sstream>
#include <stdexcept>
#include <string>

namespace vrel::test {

Rgb PpmImage::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) throw std::out_of_range("pixel outside the capture");
    // For width 4, pixel (2, 1) starts at byte (1 × 4 + 2) × 3 = 18.
    const std::size_t offset = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 3;
    return {pixels[offset], pixels[offset + 1], pixels[offset + 2]};
}

std::set<Rgb> PpmImage::colours() const {
    std::set<Rgb> result;
    for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) result.insert({pixels[i], pixels[i + 1], pixels[i + 2]});
    return result;
}

PpmImage read_ppm(const std::filesystem::path& path) {
    const std::string bytes = read_file(path);
    std::istringstream in(bytes);
    std::string magic;
    int max_value = 0;
    PpmImage image;
    in >> magic >> image.width >> image.height >> max_value;
    // The single byte after the maximum must be a newline, because that is where the pixel data
    // begins.
    if (!in || magic != "P6" || max_value != 255 || image.width <= 0 || image.height <= 0 || in.get() != '\n')
        throw std::runtime_error("not a P6 capture: " + path.string());
    const std::size_t size = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3;
    const auto offset = static_cast<std::size_t>(in.tellg());
    // A trailing or a missing byte both throw.
    if (bytes.size() != offset + size)
        throw std::runtime_error("capture size differs from its header: " + path.string());
    image.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.end());
    return image;
}

}  // namespace vrel::test
