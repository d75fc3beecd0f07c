/*
 * Builds BMP files in memory for loader tests. Both writers size the whole file from the 14-byte
 * file header, the info header, any masks or palette, and 4-byte-aligned rows. header() then fills
 * the shared fields, the buffer is zero-filled to the file size, and each row is placed, in
 * reversed order unless the rows are top-down.
 */
#include "support/assets/bmp_writer.hpp"

#include <bit>

namespace vrel::test {
namespace {

// Returns the file header followed by a zeroed info header of header_size bytes. A top-down image
// stores its height negated, so 4 top-down rows write 0xFFFFFFFC.
Bytes header(std::uint32_t width, std::uint32_t height, BmpRows rows, std::uint16_t bits, std::uint32_t compression,
             std::uint32_t header_size, std::uint32_t pixel_offset, std::uint32_t file_size) {
    Bytes out(14 + header_size, 0);
    out[0] = 'B';
    out[1] = 'M';
    put_le(out, bmp_field::file_size, file_size, 4);
    put_le(out, bmp_field::pixel_offset, pixel_offset, 4);
    put_le(out, bmp_field::header_size, header_size, 4);
    put_le(out, bmp_field::width, width, 4);
    const std::int32_t signed_height =
        rows == BmpRows::top_down ? -static_cast<std::int32_t>(height) : static_cast<std::int32_t>(height);
    put_le(out, bmp_field::height, static_cast<std::uint32_t>(signed_height), 4);
    put_le(out, bmp_field::planes, 1, 2);
    put_le(out, bmp_field::bits, bits, 2);
    put_le(out, bmp_field::compression, compression, 4);
    return out;
}

// Scales an 8-bit value to the mask's bit run, rounding to nearest, then shifts it into place. For
// red 0x7C00 the shift is 10 and the maximum 31, so 128 gives (3968 + 127) / 255 = 16, stored as
// 16 << 10. A zero mask drops the channel.
std::uint32_t encode_channel(std::uint8_t value, std::uint32_t mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const std::uint64_t maximum = mask >> shift;
    return static_cast<std::uint32_t>(((value * maximum + 127) / 255) << shift);
}

// Row bytes padded to a multiple of four: 24 bits at width 5 is 15 bytes, padded to 16.
std::size_t row_size(std::uint32_t bits, std::uint32_t width) {
    return (bits / 8 * std::size_t{width} + 3) / 4 * 4;
}

}  // namespace

Bytes write_bmp(const RgbaPixels& pixels, const BmpOptions& options) {
    std::array<std::uint32_t, 4> masks = options.masks;
    // A zero red mask selects the default masks, 5-5-5 for 16 bits and 8-8-8 otherwise, with no
    // alpha either way.
    if (masks[0] == 0) {
        masks = options.bits == 16 ? std::array<std::uint32_t, 4>{0x7C00, 0x03E0, 0x001F, 0}
                                   : std::array<std::uint32_t, 4>{0xFF0000, 0x00FF00, 0x0000FF, 0};
    }
    const bool masks_in_file = options.compression == 3;
    // A 40-byte header with bit fields needs 12 more bytes for the three masks before the pixels.
    // Larger headers keep the masks in their own fields, which start at the same offset, 54.
    const std::uint32_t mask_bytes = masks_in_file && options.header_size == 40 ? 12 : 0;
    const std::uint32_t pixel_offset = 14 + options.header_size + mask_bytes;
    const std::size_t stride = row_size(options.bits, pixels.width);
    const std::size_t file_size = pixel_offset + stride * pixels.height;
    Bytes out = header(pixels.width, pixels.height, options.rows, options.bits, options.compression,
                       options.header_size, pixel_offset, static_cast<std::uint32_t>(file_size));
    if (masks_in_file) {
        for (int c = 0; c < 3; ++c) put_le(out, 54 + 4 * c, masks[c], 4);
        if (options.header_size >= 56) put_le(out, 66, masks[3], 4);
    }
    out.resize(file_size, 0);
    const std::size_t pixel_bytes = options.bits / 8;
    for (std::uint32_t y = 0; y < pixels.height; ++y) {
        // A bottom-up file stores the image's top row last.
        const std::uint32_t stored = options.rows == BmpRows::top_down ? y : pixels.height - 1 - y;
        for (std::uint32_t x = 0; x < pixels.width; ++x) {
            const std::uint8_t* p = pixels.at(x, y);
            std::uint32_t value = 0;
            for (int c = 0; c < 4; ++c) value |= encode_channel(p[c], masks[c]);
            // Stored little-endian in pixel_bytes bytes, so a 24-bit 0xRRGGBB lands as blue,
            // green, red.
            put_le(out, pixel_offset + stored * stride + x * pixel_bytes, value, pixel_bytes);
        }
    }
    return out;
}

Bytes write_bmp_indexed(std::uint32_t width, std::uint32_t height, const Bytes& indices,
                        const std::vector<std::array<std::uint8_t, 4>>& palette, std::uint32_t used, BmpRows rows) {
    // The palette follows a 40-byte info header directly, four bytes per entry.
    const std::uint32_t pixel_offset = 54 + static_cast<std::uint32_t>(palette.size() * 4);
    const std::size_t stride = row_size(8, width);
    const std::size_t file_size = pixel_offset + stride * height;
    Bytes out = header(width, height, rows, 8, 0, 40, pixel_offset, static_cast<std::uint32_t>(file_size));
    put_le(out, bmp_field::palette_used, used, 4);
    for (const auto& entry : palette) out.insert(out.end(), entry.begin(), entry.end());
    out.resize(file_size, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint32_t stored = rows == BmpRows::top_down ? y : height - 1 - y;
        for (std::uint32_t x = 0; x < width; ++x)
            out[pixel_offset + stored * stride + x] = indices[std::size_t{y} * width + x];
    }
    return out;
}

}  // namespace vrel::test
