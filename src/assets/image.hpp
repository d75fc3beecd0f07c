#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace vrel::assets {

// What an image was decoded from.
enum class ImageSourceFormat : std::uint8_t {
    dds = 1,
    tga = 2,
    bmp = 3,
    skin = 4,
};

// One lower mip level of an image; its bytes live in Image::lower_level_bytes.
struct ImageLevel {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t offset = 0;
};

// A decoded picture: RGBA8 rows from top to bottom, one face or six cube faces,
// with optional lower mip levels and a few facts about the encoded source.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // level 0 of every face, face after face
    std::uint32_t faces = 1;
    ImageSourceFormat source_format = ImageSourceFormat::bmp;
    std::uint8_t source_bits = 0;
    std::vector<std::uint8_t> lower_level_bytes;  // levels 1.. in order, faces one after the other
    std::vector<ImageLevel> levels;
    bool native = false;
    bool source_alpha = false;
};

// Limits shared by the resource reader and every decoder.
inline constexpr std::uint64_t max_encoded_bytes = 268'435'456;
inline constexpr std::uint64_t max_decoded_bytes = 268'435'456;
inline constexpr std::uint32_t max_image_side = 16384;
inline constexpr std::uint64_t max_image_pixels = 67'108'864;

// Reads an image resource (a loose file or archive::member) and decodes it by
// its extension (.dds, .tga, .bmp, case-insensitive).
Image load_image(const std::filesystem::path& path);

namespace detail {

// Decodes encoded bytes of the given format.
Image decode_image_bytes(std::span<const std::uint8_t> bytes, ImageSourceFormat format);

// Throws std::runtime_error on the first broken invariant of the record.
void validate_image_rgba(const Image& image);

}  // namespace detail
}  // namespace vrel::assets
