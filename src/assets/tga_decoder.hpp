#pragma once

#include <cstdint>
#include <span>

#include "assets/image.hpp"

namespace vrel::assets::detail {

// Decodes a true-colour TGA file (24 or 32 bits, raw or run-length).
Image decode_tga(std::span<const std::uint8_t> bytes);

}  // namespace vrel::assets::detail
