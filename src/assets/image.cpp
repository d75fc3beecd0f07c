/*
 * Turns image resources into RGBA8 records. load_image lowercases the extension to choose DDS, TGA
 * or BMP, reads the bytes and passes them to decode_image_bytes, which enforces the encoded-size
 * limit and dispatches to the matching decoder. The detail helpers give every decoder the same
 * error prefix, dimension limits and zeroed starting image. validate_image_rgba rechecks a
 * finished record's face count, byte sizes and mip chain.
 */
#include "assets/image.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "assets/bmp_decoder.hpp"
#include "assets/dds_decoder.hpp"
#include "assets/image_errors.hpp"
#include "assets/resource_reader.hpp"
#include "assets/tga_decoder.hpp"

namespace vrel::assets {

namespace detail {

void image_failure(std::string_view message) {
    throw std::runtime_error("image: " + std::string(message));
}

bool image_dimensions_valid(std::uint64_t width, std::uint64_t height) {
    // Each side is checked before the product, so width * height is at most 16384 squared and fits
    // in 64 bits.
    return width >= 1 && height >= 1 && width <= max_image_side && height <= max_image_side &&
           width * height <= max_image_pixels;
}

void check_image_dimensions(std::uint64_t width, std::uint64_t height) {
    if (!image_dimensions_valid(width, height))
        image_failure("dimensions exceed 16384 per axis or 64M pixels, or are zero");
}

Image make_image(std::uint32_t width, std::uint32_t height, ImageSourceFormat format, std::uint8_t source_bits) {
    check_image_dimensions(width, height);
    Image image;
    image.width = width;
    image.height = height;
    image.faces = 1;
    image.source_format = format;
    image.source_bits = source_bits;
    image.pixels.assign(std::size_t{width} * height * 4, 0);
    return image;
}

void validate_image_rgba(const Image& image) {
    if (image.faces != 1 && image.faces != 6) image_failure("image requires one or six faces");
    check_image_dimensions(image.width, image.height);
    // This is level 0 of all faces, at four bytes per texel.
    const std::uint64_t base = std::uint64_t{image.width} * image.height * image.faces * 4;
    // base is tested first so the subtraction cannot wrap. The lower levels may use only what base
    // leaves of the 256 MiB.
    if (base > max_decoded_bytes || image.lower_level_bytes.size() > max_decoded_bytes - base)
        image_failure("aggregate decoded image exceeds 256 MiB");
    if (image.pixels.size() != base) image_failure("image requires an exact RGBA8 base payload");
    std::uint64_t width = image.width;
    std::uint64_t height = image.height;
    std::uint64_t total = 0;
    for (const auto& level : image.levels) {
        // Halving stops at 1 x 1, and any level listed after that is refused.
        if (width == 1 && height == 1) image_failure("image lower mip dimensions or offset mismatch");
        // Each level halves with floor, never going below 1, and starts where the previous level
        // ended. For example, 5 x 3 is followed by 2 x 1, then 1 x 1.
        width = std::max<std::uint64_t>(1, width / 2);
        height = std::max<std::uint64_t>(1, height / 2);
        if (level.width != width || level.height != height || level.offset != total)
            image_failure("image lower mip dimensions or offset mismatch");
        total += width * height * image.faces * 4;
        if (total > max_decoded_bytes - base) image_failure("aggregate decoded image exceeds 256 MiB");
    }
    if (total != image.lower_level_bytes.size()) image_failure("image lower mip pixel payload size mismatch");
}

Image decode_image_bytes(std::span<const std::uint8_t> bytes, ImageSourceFormat format) {
    if (bytes.size() > max_encoded_bytes) image_failure("encoded image exceeds 256 MiB");
    switch (format) {
        case ImageSourceFormat::dds:
            return decode_dds_layout(bytes, dds_layout(bytes, DdsTrailingBytes::allowed));
        case ImageSourceFormat::tga:
            return decode_tga(bytes);
        case ImageSourceFormat::bmp:
            return decode_bmp(bytes);
        default:
            // image_failure never returns, so every path ends in an image or an exception.
            image_failure("unsupported source image format");
    }
}

}  // namespace detail

Image load_image(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // Lowercasing is ASCII-only, so .DDS and .Dds both select DDS.
    for (auto& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    ImageSourceFormat format;
    if (extension == ".dds")
        format = ImageSourceFormat::dds;
    else if (extension == ".tga")
        format = ImageSourceFormat::tga;
    else if (extension == ".bmp")
        format = ImageSourceFormat::bmp;
    else
        detail::image_failure("unsupported image extension " + extension);
    const auto bytes = read_resource(path);
    // Decoder errors gain the path as a prefix. Failures from read_resource happen outside the try
    // and pass through unchanged.
    try {
        return detail::decode_image_bytes(bytes, format);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(path.native() + ": " + error.what());
    }
}

}  // namespace vrel::assets
