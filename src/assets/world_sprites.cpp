#include "assets/world_sprites.hpp"

namespace vrel::assets::detail {

// GPU image construction has not landed yet: the picture is decoded and no upload image is built.
std::optional<GpuImage> load_world_sprite(const std::filesystem::path& path, Image& image,
                                          const GpuImageUploadOptions&) {
    image = load_image(path);
    return std::nullopt;
}

}  // namespace vrel::assets::detail
