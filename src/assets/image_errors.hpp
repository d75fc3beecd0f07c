#pragma once

#include <cstdint>
#include <string_view>

#include "assets/image.hpp"

// Helpers shared by the image decoders (BMP, TGA, DDS, skins).
namespace vrel::assets::detail {

inline constexpr std::string_view truncated_image_message = "image: truncated pixel data or header";

// Throws std::runtime_error with "image: " and the message.
[[noreturn]] void image_failure(std::string_view message);

// True when width and height are 1..16384 each and at most 64M pixels together.
bool image_dimensions_valid(std::uint64_t width, std::uint64_t height);
void check_image_dimensions(std::uint64_t width, std::uint64_t height);

// A fresh one-face image of zeroed RGBA8 pixels; checks the dimensions first.
Image make_image(std::uint32_t width, std::uint32_t height, ImageSourceFormat format, std::uint8_t source_bits);

}  // namespace vrel::assets::detail
