/*
 * Converts the texture a model skin carries into an RGBA8 Image. decode_skin_image checks the
 * flags, dimensions and exact payload size for the encoding, hands embedded DDS data to the DDS
 * decoder, and refuses external and encoding 1 skins. It then calls convert on the base level and,
 * when the mip flag is set, on three lower levels stored after it in the same payload. The lower
 * levels go into lower_level_bytes, each with an ImageLevel giving its offset.
 */
#include "assets/skin_image.hpp"

#include "assets/dds_decoder.hpp"
#include "assets/image_errors.hpp"

namespace vrel::assets {
namespace {

constexpr std::uint8_t flag_mips = 8;
constexpr std::size_t palette_bytes = 768;

// Stored bytes per pixel; 5 takes the default of 4, and encodings 1, 6 and 7 are refused before
// convert runs.
std::size_t bytes_per_pixel(std::uint8_t encoding) {
    switch (encoding) {
        case 0:
            return 1;
        case 2:
        case 3:
            return 2;
        case 4:
            return 3;
        default:
            return 4;
    }
}

// Converts `count` stored pixels of the skin's encoding into RGBA8.
void convert(std::uint8_t encoding, std::span<const std::uint8_t> stored, std::size_t count,
             std::span<const std::uint8_t> palette, std::uint8_t* out) {
    const std::size_t pixel_bytes = bytes_per_pixel(encoding);
    // Dividing instead of multiplying keeps count * pixel_bytes from overflowing.
    if (stored.size() / pixel_bytes < count) detail::image_failure("truncated pixel data or header");
    const std::uint8_t* in = stored.data();
    for (std::size_t i = 0; i < count; ++i, in += pixel_bytes, out += 4) {
        switch (encoding) {
            case 0: {
                // Index times three into the RGB palette; the caller requires exactly 768 bytes,
                // so every index 0-255 fits.
                const std::uint8_t* entry = palette.data() + std::size_t{in[0]} * 3;
                out[0] = entry[0];
                out[1] = entry[1];
                out[2] = entry[2];
                out[3] = 255;
                break;
            }
            case 2: {
                const std::uint32_t v = in[0] | (std::uint32_t{in[1]} << 8);
                const std::uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
                // Stretches 5 and 6 bits to 8 by repeating the high bits: r = 31 gives 248 | 7 =
                // 255, and r = 16 gives 128 | 4 = 132.
                out[0] = static_cast<std::uint8_t>((r << 3) | (r >> 2));
                out[1] = static_cast<std::uint8_t>((g << 2) | (g >> 4));
                out[2] = static_cast<std::uint8_t>((b << 3) | (b >> 2));
                out[3] = 255;
                break;
            }
            case 3: {
                const std::uint32_t v = in[0] | (std::uint32_t{in[1]} << 8);
                // Each nibble times 17 spans 0-255 (15 gives 255, 8 gives 136); the high nibble is
                // alpha, followed by R, G and B.
                out[0] = static_cast<std::uint8_t>(((v >> 8) & 15) * 17);
                out[1] = static_cast<std::uint8_t>(((v >> 4) & 15) * 17);
                out[2] = static_cast<std::uint8_t>((v & 15) * 17);
                out[3] = static_cast<std::uint8_t>((v >> 12) * 17);
                break;
            }
            case 4:
                // The stored order is B, G, R, so the bytes are swapped into RGBA.
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = 255;
                break;
            default:
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = in[3];
                break;
        }
    }
}

}  // namespace

Image decode_skin_image(const Skin& skin, std::span<const std::uint8_t> palette) {
    const std::uint8_t encoding = skin.encoding;
    // The flags must fit in six bits, and their low three bits must equal the encoding.
    if (encoding > 7 || encoding != (skin.flags & 7) || skin.flags > 63)
        detail::image_failure("unsupported skin flags or format/type mismatch");
    const bool mips = (skin.flags & flag_mips) != 0;
    // Mip levels are accepted only for the direct-colour encodings 2-5.
    if (mips && (encoding == 0 || encoding == 6 || encoding == 7))
        detail::image_failure("unsupported skin mip flag for indexed, DDS or external data");
    if (encoding == 7) detail::image_failure("skin external_reference: caller must safely resolve external_texture");
    if (encoding == 6) {
        // For DDS, width holds the payload's byte count and height must be 1; the layout refuses
        // trailing bytes after the DDS data.
        if (skin.height != 1 || skin.width < 0 || static_cast<std::uint64_t>(skin.width) != skin.pixels.size())
            detail::image_failure("skin DDS descriptor must have width = payload bytes and height = 1");
        return detail::decode_dds_layout(skin.pixels,
                                         detail::dds_layout(skin.pixels, detail::DdsTrailingBytes::refused));
    }
    if (encoding == 1) detail::image_failure("unsupported skin pixel format 1");
    // A negative dimension is reported through check_image_dimensions as a zero size.
    if (skin.width < 0 || skin.height < 0) detail::check_image_dimensions(0, 0);
    const std::uint64_t w = static_cast<std::uint32_t>(skin.width);
    const std::uint64_t h = static_cast<std::uint32_t>(skin.height);
    detail::check_image_dimensions(w, h);
    std::uint64_t lower_pixels = 0;
    if (mips) {
        if (w % 8 != 0 || h % 8 != 0) detail::image_failure("skin mip dimensions must be divisible by 8");
        // The pixel counts of the three levels at half, quarter and eighth size; for 64x32 that is
        // 512 + 128 + 32 = 672.
        lower_pixels = (w / 2) * (h / 2) + (w / 4) * (h / 4) + (w / 8) * (h / 8);
    }
    // Four bytes per pixel over the base and all lower levels must stay within max_decoded_bytes.
    if (4 * lower_pixels > max_decoded_bytes - 4 * w * h)
        detail::image_failure("aggregate decoded image exceeds 256 MiB");
    const std::size_t pixel_bytes = bytes_per_pixel(encoding);
    // The payload must hold the base and all three mips exactly; for example, 64x32 with encoding
    // 2 needs 2 * (2048 + 672) = 5440 bytes.
    if (skin.pixels.size() != pixel_bytes * (w * h + lower_pixels))
        detail::image_failure("skin pixel payload size mismatch (base and all three mip levels required)");
    if (encoding == 0 && palette.size() != palette_bytes)
        detail::image_failure("skin missing palette: exactly 768 original RGB palette bytes required");

    // 8, 16, 24 or 32, recorded as the image's source depth.
    const auto source_bits = static_cast<std::uint8_t>(pixel_bytes * 8);
    Image image = detail::make_image(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                                     ImageSourceFormat::skin, source_bits);
    const std::span<const std::uint8_t> stored(skin.pixels);
    convert(encoding, stored, w * h, palette, image.pixels.data());
    if (mips) {
        image.lower_level_bytes.resize(4 * lower_pixels);
        std::uint64_t stored_offset = pixel_bytes * w * h;
        std::uint64_t offset = 0;
        // Level k is w >> k by h >> k; stored_offset walks the payload, while offset walks
        // lower_level_bytes and is recorded in each ImageLevel.
        for (int k = 1; k <= 3; ++k) {
            const std::uint32_t lw = static_cast<std::uint32_t>(w >> k);
            const std::uint32_t lh = static_cast<std::uint32_t>(h >> k);
            const std::uint64_t count = std::uint64_t{lw} * lh;
            image.levels.push_back(ImageLevel{lw, lh, offset});
            convert(encoding, stored.subspan(stored_offset), count, palette, image.lower_level_bytes.data() + offset);
            stored_offset += pixel_bytes * count;
            offset += 4 * count;
        }
    }
    image.native = true;
    // Only 4-4-4-4 and 32-bit skins store alpha; the other encodings write 255.
    image.source_alpha = encoding == 3 || encoding == 5;
    return image;
}

}  // namespace vrel::assets
