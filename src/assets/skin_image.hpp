#pragma once

#include <cstdint>
#include <span>

#include "assets/image.hpp"
#include "assets/skin.hpp"

namespace vrel::assets {

// Decodes the texture a model skin carries into an RGBA8 image. `palette` is
// the model's 768-byte RGB palette, needed only for indexed skins (encoding 0).
Image decode_skin_image(const Skin& skin, std::span<const std::uint8_t> palette);

}  // namespace vrel::assets
