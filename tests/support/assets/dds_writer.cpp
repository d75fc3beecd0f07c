/*
 * Builds DDS files in memory for texture-loader tests. write_dds_header lays out the 4-byte magic
 * and the 124-byte header with the DDS format's flag values, adding the pitch and mip-count flags
 * only when those are given. write_dds_blocks and write_dds_pixels then append the surface data
 * after it.
 */
#include "support/assets/dds_writer.hpp"

#include <bit>

namespace vrel::test {

// Packs four characters with the first in the lowest byte, so they read in order once stored
// little-endian.
std::uint32_t four_cc(const char (&code)[5]) {
    return std::uint32_t(std::uint8_t(code[0])) | (std::uint32_t(std::uint8_t(code[1])) << 8) |
           (std::uint32_t(std::uint8_t(code[2])) << 16) | (std::uint32_t(std::uint8_t(code[3])) << 24);
}

Bytes write_dds_header(const DdsOptions& options) {
    Bytes out = to_bytes("DDS ");
    out.resize(128, 0);
    std::uint32_t flags = 0x1 | 0x2 | 0x4 | 0x1000;
    if (options.pitch != 0) flags |= 0x8;
    if (options.mip_count > 1) flags |= 0x20000;
    put_le(out, dds_field::header_size, 124, 4);
    put_le(out, dds_field::flags, flags, 4);
    put_le(out, dds_field::height, options.height, 4);
    put_le(out, dds_field::width, options.width, 4);
    put_le(out, dds_field::pitch, options.pitch, 4);
    put_le(out, dds_field::mip_count, options.mip_count, 4);
    put_le(out, dds_field::pixel_format_size, 32, 4);
    // A nonzero four_cc leaves the bit count and masks zero. Otherwise the RGB flag is set, with
    // the alpha-pixels bit when alpha_flag is on.
    if (options.four_cc != 0) {
        put_le(out, dds_field::pixel_flags, 0x4, 4);
        put_le(out, dds_field::four_cc, options.four_cc, 4);
    } else {
        put_le(out, dds_field::pixel_flags, options.alpha_flag ? 0x41 : 0x40, 4);
        put_le(out, dds_field::bit_count, options.bit_count, 4);
        for (int c = 0; c < 4; ++c) put_le(out, dds_field::masks + 4 * c, options.masks[c], 4);
    }
    put_le(out, dds_field::caps, 0x1000 | (options.mip_count > 1 ? 0x400008 : 0), 4);
    return out;
}

Bytes write_dds_blocks(const DdsOptions& options, const Bytes& blocks) {
    Bytes out = write_dds_header(options);
    append(out, blocks);
    return out;
}

Bytes write_dds_pixels(const DdsOptions& options, const std::vector<RgbaPixels>& levels) {
    Bytes out = write_dds_header(options);
    const std::size_t pixel_bytes = options.bit_count / 8;
    const std::size_t tight0 = std::size_t{options.width} * pixel_bytes;
    // If the first pitch is the tight row rounded up to four bytes, later levels are rounded the
    // same way; any other pitch applies to level 0 alone. At 24 bits and width 3: tight 9, pitch
    // 12, so a width-1 level gets pitch 4.
    const bool round_later = options.pitch != 0 && options.pitch != tight0 && options.pitch == (tight0 + 3) / 4 * 4;
    for (std::size_t k = 0; k < levels.size(); ++k) {
        const RgbaPixels& level = levels[k];
        const std::size_t tight = std::size_t{level.width} * pixel_bytes;
        const std::size_t pitch =
            k == 0 ? (options.pitch != 0 ? options.pitch : tight) : (round_later ? (tight + 3) / 4 * 4 : tight);
        for (std::uint32_t y = 0; y < level.height; ++y) {
            const std::size_t row = out.size();
            // Row padding past the pixels is filled with 0xEE, not zero.
            out.resize(row + pitch, 0xEE);
            for (std::uint32_t x = 0; x < level.width; ++x) {
                const std::uint8_t* p = level.at(x, y);
                std::uint32_t value = 0;
                for (int c = 0; c < 4; ++c) {
                    const std::uint32_t mask = options.masks[c];
                    // Alpha is skipped unless alpha_flag is set, even when it has a mask.
                    if (mask == 0 || (c == 3 && !options.alpha_flag)) continue;
                    const int shift = std::countr_zero(mask);
                    const std::uint64_t maximum = mask >> shift;
                    value |= static_cast<std::uint32_t>(((p[c] * maximum + 127) / 255) << shift);
                }
                put_le(out, row + x * pixel_bytes, value, pixel_bytes);
            }
        }
    }
    return out;
}

}  // namespace vrel::test
