#pragma once

#include <cstdint>
#include <string_view>

#include "support/assets/fixture_bytes.hpp"

namespace vrel::test::synthetic {

// An 8-bit RGB PNG of the picture (alpha dropped). The image data is zlib
// "stored" blocks, so the bytes never depend on a compressor's version.
Bytes write_png(const RgbaPixels& pixels);

// A picture of one colour with a one-pixel dark border, the colour derived
// from `name`, so every application image differs from the others.
RgbaPixels named_picture(std::uint32_t width, std::uint32_t height, std::string_view name);

}  // namespace vrel::test::synthetic
