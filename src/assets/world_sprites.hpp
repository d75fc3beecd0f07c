#pragma once

#include <filesystem>
#include <optional>

#include "assets/gpu_image.hpp"
#include "assets/image.hpp"

namespace vrel::assets::detail {

// Decodes a sprite entity's picture into `image` and prepares it for upload under the world's options.
std::optional<GpuImage> load_world_sprite(const std::filesystem::path& path, Image& image,
                                          const GpuImageUploadOptions& options);

}  // namespace vrel::assets::detail
