#pragma once

#include <cstdint>
#include <span>

#include "assets/image.hpp"

namespace vrel::assets::detail {

// Decodes a BMP file (8-bit palette, 16, 24 or 32 bits, plain or bit fields).
Image decode_bmp(std::span<const std::uint8_t> bytes);

}  // namespace vrel::assets::detail
