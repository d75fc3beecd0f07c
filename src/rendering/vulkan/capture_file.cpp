/*
 * Turns a swapchain readback into a binary PPM. pack_capture_pixels compacts four-byte pixels in
 * place to RGB and returns the packed length, and write_capture_ppm writes that many bytes after a
 * P6 header.
 */
#include "rendering/vulkan/capture_file.hpp"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace vrel::rendering {

std::size_t pack_capture_pixels(std::span<std::uint8_t> pixels, VkFormat format) {
    const bool bgra = format == VK_FORMAT_B8G8R8A8_UNORM;
    const std::size_t count = pixels.size() / 4;
    // Packing forward over one buffer works because pixel i is read at offset 4i before offset 3i
    // is written; for i = 2, bytes 8..10 are filled from bytes 8..11.
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* source = pixels.data() + i * 4;
        const std::uint8_t red = bgra ? source[2] : source[0];
        const std::uint8_t green = source[1];
        const std::uint8_t blue = bgra ? source[0] : source[2];
        std::uint8_t* target = pixels.data() + i * 3;
        target[0] = red;
        target[1] = green;
        target[2] = blue;
    }
    return count * 3;
}

void write_capture_ppm(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                       std::span<const std::uint8_t> rgb) {
    // The x mode flag makes fopen fail when the file already exists.
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (file == nullptr) throw std::runtime_error("Cannot exclusively create Vulkan capture " + path.string());
    if (std::fprintf(file, "P6\n%u %u\n255\n", width, height) < 0) {
        std::fclose(file);
        throw std::runtime_error("Cannot write Vulkan capture header " + path.string());
    }
    const bool written = std::fwrite(rgb.data(), 1, rgb.size(), file) == rgb.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) throw std::runtime_error("Cannot write Vulkan capture " + path.string());
}

}  // namespace vrel::rendering
