#pragma once

#include "assets/gpu_image.hpp"
#include "rendering/render_scene.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

namespace vrel::test {

using Rgba = std::array<std::uint8_t, 4>;

// A native RGBA8 image of one level whose texel (x, y) of face f is texel(x, y, f).
inline assets::GpuImage rgba_image(std::uint32_t width, std::uint32_t height, std::uint32_t faces,
                                   const std::function<Rgba(std::uint32_t, std::uint32_t, std::uint32_t)>& texel) {
    assets::GpuImage image;
    image.width = width;
    image.height = height;
    image.faces = faces;
    image.native = true;
    const std::uint64_t face_bytes = std::uint64_t{width} * height * 4;
    image.storage.resize(face_bytes * faces);
    std::size_t at = 0;
    for (std::uint32_t f = 0; f < faces; ++f)
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                for (const std::uint8_t byte : texel(x, y, f)) image.storage[at++] = byte;
    image.levels.push_back({width, height, 0, face_bytes * faces, width * 4u, face_bytes});
    return image;
}

// Appends `image` to the scene's textures, as the scene loader lists a referenced texture; its index.
inline std::uint32_t add_scene_texture(rendering::RenderScene& scene, assets::GpuImage image) {
    const auto index = static_cast<std::uint32_t>(scene.gpu_images.size());
    scene.textures.emplace_back();
    scene.gpu_images.push_back(std::move(image));
    scene.referenced_textures.push_back(index);
    return index;
}

}  // namespace vrel::test
