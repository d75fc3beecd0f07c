/*
 * Encodes an RGBA picture as a TGA file: an 18-byte header filled from the options, then
 * identification bytes, then a filler colour map when map_bits is set, then the pixels in blue,
 * green, red (and alpha) order. The pixels are first gathered into stored order, which the
 * right-to-left and top-to-bottom descriptor bits decide. They are then written either as they are
 * or as RLE packets.
 */
#include "support/assets/tga_writer.hpp"

#include <algorithm>
#include <cstring>

namespace vrel::test {

Bytes write_tga(const RgbaPixels& pixels, const TgaOptions& options) {
    Bytes out(18, 0);
    out[tga_field::id_length] = options.id_length;
    // The map type is 1 whenever map_bits is non-zero; the image type is 10 for RLE and 2 for raw.
    out[tga_field::map_type] = options.map_bits != 0 ? 1 : 0;
    out[tga_field::image_type] = options.packing == TgaPacking::rle ? 10 : 2;
    put_le(out, tga_field::map_length, options.map_length, 2);
    out[tga_field::map_bits] = options.map_bits;
    put_le(out, tga_field::width, pixels.width, 2);
    put_le(out, tga_field::height, pixels.height, 2);
    out[tga_field::depth] = options.depth;
    out[tga_field::descriptor] = static_cast<std::uint8_t>(
        (options.alpha_bits & 0x0F) | (options.right_to_left ? 0x10 : 0) | (options.top_to_bottom ? 0x20 : 0));
    // Identification bytes are letters cycling from 'a', so an id length of 28 ends in "yzab".
    for (std::uint8_t i = 0; i < options.id_length; ++i) out.push_back(static_cast<std::uint8_t>('a' + i % 26));
    // Each map entry takes map_bits rounded up to whole bytes: 3 entries of 24 bits add 9 bytes.
    // The pixels never refer to the map.
    if (options.map_bits != 0)
        out.resize(out.size() + (options.map_bits + 7) / 8 * std::size_t{options.map_length}, 0x77);

    // Stored order: linear index i covers stored rows; map each to its picture pixel.
    const std::size_t pixel_bytes = options.depth / 8;
    const std::size_t count = std::size_t{pixels.width} * pixels.height;
    std::vector<Bytes> stored(count);
    for (std::size_t i = 0; i < count; ++i) {
        // q is the stored row and r the position within it; with both flags off, stored row 0 is
        // picture row height - 1, read left to right.
        const std::uint32_t q = static_cast<std::uint32_t>(i / pixels.width);
        const std::uint32_t r = static_cast<std::uint32_t>(i % pixels.width);
        const std::uint32_t x = options.right_to_left ? pixels.width - 1 - r : r;
        const std::uint32_t y = options.top_to_bottom ? q : pixels.height - 1 - q;
        const std::uint8_t* p = pixels.at(x, y);
        // Only a depth of 32 adds alpha; any other depth writes three bytes per pixel.
        stored[i] = {p[2], p[1], p[0]};
        if (pixel_bytes == 4) stored[i].push_back(p[3]);
    }
    if (options.packing == TgaPacking::raw) {
        for (const auto& pixel : stored) append(out, pixel);
        return out;
    }
    std::size_t i = 0;
    // i runs over all pixels at once, so packets may cross the end of a row.
    while (i < count) {
        std::size_t run = 1;
        while (i + run < count && run < 128 && stored[i + run] == stored[i]) ++run;
        // A run needs at least two equal pixels and stores one copy after the header 0x80 | (run -
        // 1), so 128 equal pixels give 0xFF.
        if (run >= 2) {
            out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
            append(out, stored[i]);
            i += run;
            continue;
        }
        // A raw packet grows until the next two pixels are equal, the data ends, or it holds 128
        // pixels. For A B C C this gives header 1 with A and B, then the run 0x81 with C.
        std::size_t raw = 1;
        while (i + raw < count && raw < 128 && !(i + raw + 1 < count && stored[i + raw] == stored[i + raw + 1])) ++raw;
        out.push_back(static_cast<std::uint8_t>(raw - 1));
        for (std::size_t k = 0; k < raw; ++k) append(out, stored[i + k]);
        i += raw;
    }
    return out;
}

}  // namespace vrel::test
