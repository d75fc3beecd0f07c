/*
 * Parses DDS textures. dds_layout checks the 128-byte header and accepts either the DXT1, DXT3 and
 * DXT5 block formats or 16-, 24- or 32-bit masked pixels. It computes each mip level's size and
 * file offset, failing if any level runs past the data. decode_dds_layout caps the total size,
 * decodes level 0 into the image's pixels and packs every smaller level into lower_level_bytes.
 * decode_dds_level hands each level to decode_blocks, which expands 4x4 blocks, or to
 * decode_pixels, which scales masked channels to 8 bits, so every output is RGBA8.
 */
#include "assets/dds_decoder.hpp"

#include <algorithm>
#include <bit>
#include <string>

#include "assets/byte_reader.hpp"
#include "assets/channel_masks.hpp"
#include "assets/image_errors.hpp"

namespace vrel::assets::detail {
namespace {

constexpr std::size_t header_bytes = 128;
// Packs four characters with the first in the lowest byte, matching a little-endian read of the
// file's bytes.
constexpr std::uint32_t four_cc(char a, char b, char c, char d) {
    return std::uint32_t(std::uint8_t(a)) | (std::uint32_t(std::uint8_t(b)) << 8) |
           (std::uint32_t(std::uint8_t(c)) << 16) | (std::uint32_t(std::uint8_t(d)) << 24);
}
constexpr std::uint32_t dxt1 = four_cc('D', 'X', 'T', '1');
constexpr std::uint32_t dxt3 = four_cc('D', 'X', 'T', '3');
constexpr std::uint32_t dxt5 = four_cc('D', 'X', 'T', '5');

constexpr std::uint32_t header_flag_pitch = 0x8;
constexpr std::uint32_t header_flag_depth = 0x800000;
constexpr std::uint32_t pixel_flag_alpha = 0x1;
constexpr std::uint32_t pixel_flag_four_cc = 0x4;
constexpr std::uint32_t pixel_flag_rgb = 0x40;
constexpr std::uint32_t allowed_caps = 0x8 | 0x1000 | 0x400000;

// Reads a 32-bit little-endian field; it is called only after dds_layout has checked that the data
// holds the 128-byte header.
std::uint32_t field(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(load_little(bytes.data() + offset, 4));
}

// Index of the highest set bit: both 256 and 300 give 8.
std::uint32_t floor_log2(std::uint32_t value) {
    return 31u - static_cast<std::uint32_t>(std::countl_zero(value));
}

// The recognised pixel formats: how a GPU image carries them and their flags.
struct KnownFormat {
    std::uint32_t bits;
    bool alpha_flag;
    std::array<std::uint32_t, 4> masks;
    DdsFormat format;
    // Whether this layout's alpha counts as real source alpha; the 1-bit alpha of argb1555 does
    // not.
    bool source_alpha;
};
// An uncompressed format is native only when its bit count, alpha flag and all four masks match
// one row exactly.
constexpr KnownFormat known_formats[] = {
    {16, false, {0xF800, 0x07E0, 0x001F, 0}, DdsFormat::rgb565, false},
    {16, true, {0x7C00, 0x03E0, 0x001F, 0x8000}, DdsFormat::argb1555, false},
    {16, true, {0x0F00, 0x00F0, 0x000F, 0xF000}, DdsFormat::rgba8, true},
    {24, false, {0xFF0000, 0x00FF00, 0x0000FF, 0}, DdsFormat::rgba8, false},
    {32, true, {0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000}, DdsFormat::rgba8, true},
    {32, false, {0xFF0000, 0x00FF00, 0x0000FF, 0}, DdsFormat::rgba8, false},
    {32, true, {0x0000FF, 0x00FF00, 0xFF0000, 0xFF000000}, DdsFormat::rgba8, false},
};

struct Rgba {
    std::uint8_t r, g, b, a;
};

// Widens the 5- and 6-bit fields by repeating their top bits in the new low bits, so 31 becomes
// 255 and 0 stays 0.
Rgba expand_565(std::uint32_t c) {
    const std::uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
    return {std::uint8_t((r << 3) | (r >> 2)), std::uint8_t((g << 2) | (g >> 4)), std::uint8_t((b << 3) | (b >> 2)),
            255};
}

void colour_palette(const std::uint8_t* block, bool three_colour_allowed, std::array<Rgba, 4>& palette) {
    const std::uint32_t c0 = block[0] | (std::uint32_t{block[1]} << 8);
    const std::uint32_t c1 = block[2] | (std::uint32_t{block[3]} << 8);
    palette[0] = expand_565(c0);
    palette[1] = expand_565(c1);
    const Rgba& p0 = palette[0];
    const Rgba& p1 = palette[1];
    // Only DXT1 may use the three-colour mode, chosen when the first endpoint is not above the
    // second; the fourth entry is then transparent black.
    if (three_colour_allowed && c0 <= c1) {
        palette[2] = {std::uint8_t((p0.r + p1.r) >> 1), std::uint8_t((p0.g + p1.g) >> 1),
                      std::uint8_t((p0.b + p1.b) >> 1), 255};
        palette[3] = {0, 0, 0, 0};
    } else {
        // Four-colour mode places entries at thirds between the endpoints, so red 255 and 0 give
        // 170 and 85.
        palette[2] = {std::uint8_t((2 * p0.r + p1.r) / 3), std::uint8_t((2 * p0.g + p1.g) / 3),
                      std::uint8_t((2 * p0.b + p1.b) / 3), 255};
        palette[3] = {std::uint8_t((p0.r + 2 * p1.r) / 3), std::uint8_t((p0.g + 2 * p1.g) / 3),
                      std::uint8_t((p0.b + 2 * p1.b) / 3), 255};
    }
}

// Decodes one 4x4 block into 16 RGBA values, pixel i at column i % 4, row i / 4.
void decode_block(const std::uint8_t* block, std::uint32_t code, std::array<Rgba, 16>& out) {
    std::array<Rgba, 4> palette;
    // DXT3 and DXT5 blocks are 16 bytes with 8 bytes of alpha first, so their colour part starts
    // at byte 8; DXT1 blocks are the colour part alone.
    const std::uint8_t* colour = code == dxt1 ? block : block + 8;
    colour_palette(colour, code == dxt1, palette);
    // Two index bits per pixel, with pixel 0 in the lowest bits.
    const std::uint32_t indices = static_cast<std::uint32_t>(load_little(colour + 4, 4));
    for (int i = 0; i < 16; ++i) out[i] = palette[(indices >> (2 * i)) & 3];
    if (code == dxt3) {
        for (int i = 0; i < 16; ++i) {
            // Four explicit alpha bits per pixel, low nibble first; multiplying by 17 maps 15 to
            // 255.
            const std::uint8_t byte = block[i / 2];
            out[i].a = static_cast<std::uint8_t>(((i % 2 == 0) ? (byte & 15) : (byte >> 4)) * 17);
        }
    } else if (code == dxt5) {
        const std::uint32_t a0 = block[0], a1 = block[1];
        std::array<std::uint8_t, 8> alpha{std::uint8_t(a0), std::uint8_t(a1)};
        // The endpoints select eight interpolated levels, or six plus fixed 0 and 255. With a0 =
        // 70 and a1 = 0, level 2 is (6*70 + 0)/7 = 60.
        if (a0 > a1) {
            for (std::uint32_t k = 2; k < 8; ++k) alpha[k] = std::uint8_t(((8 - k) * a0 + (k - 1) * a1) / 7);
        } else {
            for (std::uint32_t k = 2; k < 6; ++k) alpha[k] = std::uint8_t(((6 - k) * a0 + (k - 1) * a1) / 5);
            alpha[6] = 0;
            alpha[7] = 255;
        }
        // Sixteen 3-bit alpha indices fill the remaining 48 bits of the alpha part.
        const std::uint64_t bits = load_little(block + 2, 6);
        for (int i = 0; i < 16; ++i) out[i].a = alpha[(bits >> (3 * i)) & 7];
    }
}

void decode_blocks(std::span<const std::uint8_t> bytes, const DdsLayout& layout, const DdsLevel& level,
                   std::span<std::uint8_t> destination) {
    // Partial blocks round up: width 5 needs 2 block columns, and pixels past the level's edge are
    // dropped below.
    const std::uint32_t columns = (level.width + 3) / 4;
    const std::uint32_t rows = (level.height + 3) / 4;
    std::array<Rgba, 16> block;
    for (std::uint32_t by = 0; by < rows; ++by) {
        const std::uint64_t row_start = level.byte_offset + std::uint64_t{by} * level.row_pitch;
        const std::uint64_t row_bytes = std::uint64_t{columns} * layout.block_bytes;
        // Each block row is bounded before it is read; row_start is compared first so the
        // subtraction cannot wrap.
        if (row_start > bytes.size() || bytes.size() - row_start < row_bytes)
            image_failure("truncated pixel data or header");
        for (std::uint32_t bx = 0; bx < columns; ++bx) {
            decode_block(bytes.data() + row_start + std::uint64_t{bx} * layout.block_bytes, layout.four_cc, block);
            for (std::uint32_t i = 0; i < 16; ++i) {
                const std::uint32_t x = bx * 4 + i % 4;
                const std::uint32_t y = by * 4 + i / 4;
                if (x >= level.width || y >= level.height) continue;
                std::uint8_t* out = destination.data() + (std::size_t{y} * level.width + x) * 4;
                out[0] = block[i].r;
                out[1] = block[i].g;
                out[2] = block[i].b;
                out[3] = block[i].a;
            }
        }
    }
}

void decode_pixels(std::span<const std::uint8_t> bytes, const DdsLayout& layout, const DdsLevel& level,
                   std::span<std::uint8_t> destination) {
    // Pixels are 2, 3 or 4 little-endian bytes. Source rows start row_pitch apart, which may
    // exceed their packed width, while the output stays packed.
    const std::size_t pixel_bytes = layout.bit_count / 8;
    const bool has_alpha = layout.masks[3] != 0;
    std::uint8_t* out = destination.data();
    for (std::uint32_t y = 0; y < level.height; ++y) {
        const std::uint64_t row_start = level.byte_offset + std::uint64_t{y} * level.row_pitch;
        const std::uint64_t row_bytes = std::uint64_t{level.width} * pixel_bytes;
        if (row_start > bytes.size() || bytes.size() - row_start < row_bytes)
            image_failure("truncated pixel data or header");
        const std::uint8_t* in = bytes.data() + row_start;
        for (std::uint32_t x = 0; x < level.width; ++x, in += pixel_bytes, out += 4) {
            const auto value = static_cast<std::uint32_t>(load_little(in, pixel_bytes));
            for (int c = 0; c < 3; ++c)
                out[c] = scale_channel(value, layout.masks[c], layout.shifts[c], layout.maxima[c]);
            out[3] = has_alpha ? scale_channel(value, layout.masks[3], layout.shifts[3], layout.maxima[3]) : 255;
        }
    }
}

}  // namespace

DdsLayout dds_layout(std::span<const std::uint8_t> bytes, DdsTrailingBytes trailing) {
    if (bytes.size() > max_encoded_bytes) image_failure("encoded image exceeds 256 MiB");
    if (bytes.size() < header_bytes) image_failure("truncated pixel data or header");
    // Offset 4 must hold the header size 124 and offset 76 the pixel format size 32.
    if (field(bytes, 0) != four_cc('D', 'D', 'S', ' ') || field(bytes, 4) != 124 || field(bytes, 76) != 32)
        image_failure("invalid DDS magic or header sizes");
    // Any caps bit outside allowed_caps is refused, as is a nonzero value in any of the three caps
    // words that follow.
    if ((field(bytes, 108) & ~allowed_caps) != 0 || field(bytes, 112) != 0 || field(bytes, 116) != 0 ||
        field(bytes, 120) != 0)
        image_failure("unsupported DDS surface caps (only single 2D textures are supported)");
    const std::uint32_t header_flags = field(bytes, 8);
    // The depth flag or a depth above 1 marks a volume texture; depths 0 and 1 both pass.
    if ((header_flags & header_flag_depth) != 0 || field(bytes, 24) > 1)
        image_failure("unsupported DDS volume texture");

    DdsLayout layout;
    layout.height = field(bytes, 12);
    layout.width = field(bytes, 16);
    check_image_dimensions(layout.width, layout.height);
    const std::uint32_t pixel_flags = field(bytes, 80);
    layout.four_cc = field(bytes, 84);
    layout.bit_count = field(bytes, 88);
    // The FourCC flag selects block compression. Otherwise the flags must be exactly RGB or RGB
    // with alpha, and the depth must be 16, 24 or 32.
    if (pixel_flags & pixel_flag_four_cc) {
        if (layout.four_cc == dxt1)
            layout.block_bytes = 8;
        else if (layout.four_cc == dxt3 || layout.four_cc == dxt5)
            layout.block_bytes = 16;
        else
            image_failure("unsupported DDS FourCC " + std::to_string(layout.four_cc));
    } else if ((pixel_flags != pixel_flag_rgb && pixel_flags != (pixel_flag_rgb | pixel_flag_alpha)) ||
               (layout.bit_count != 16 && layout.bit_count != 24 && layout.bit_count != 32)) {
        image_failure("unsupported DDS pixel format/depth");
    }
    // block_bytes stays 0 for masked pixels, and every later step branches on that.
    const bool blocks = layout.block_bytes != 0;

    // A mip count of 0 counts as 1, and the chain may not go past 1x1: 256x64 allows at most 9
    // levels.
    const std::uint32_t mip_count = std::max<std::uint32_t>(1, field(bytes, 28));
    if (mip_count > floor_log2(std::max(layout.width, layout.height)) + 1)
        image_failure("DDS mip count exceeds dimensions");

    const std::uint64_t pixel_bytes = layout.bit_count / 8;
    const std::uint64_t tight0 = std::uint64_t{layout.width} * pixel_bytes;
    std::uint64_t pitch0 = tight0;
    bool round_later = false;
    // A pitch given for uncompressed data applies only to level 0. When it equals the packed width
    // rounded up to four bytes, smaller levels are rounded the same way; otherwise they are
    // packed.
    if (!blocks && (header_flags & header_flag_pitch) != 0) {
        const std::uint64_t pitch = field(bytes, 20);
        if (pitch < tight0) image_failure("DDS row pitch is shorter than pixel width");
        pitch0 = pitch;
        round_later = pitch != tight0 && pitch == (tight0 + 3) / 4 * 4;
    }

    std::uint64_t offset = header_bytes;
    std::uint32_t width = layout.width;
    std::uint32_t height = layout.height;
    for (std::uint32_t k = 0; k < mip_count; ++k) {
        DdsLevel level;
        level.width = width;
        level.height = height;
        std::uint64_t rows;
        if (blocks) {
            // Block rows always hold whole blocks: DXT1 at width 6 has a row pitch of 16 bytes.
            level.row_pitch = std::uint64_t{layout.block_bytes} * ((width + 3) / 4);
            rows = (height + 3) / 4;
        } else {
            const std::uint64_t tight = std::uint64_t{width} * pixel_bytes;
            // For example, 24-bit width 5 has packed width 15 and pitch 16, so level 1 at width 2
            // gets pitch 8 instead of 6.
            level.row_pitch = k == 0 ? pitch0 : (round_later ? (tight + 3) / 4 * 4 : tight);
            rows = height;
        }
        level.byte_length = level.row_pitch * rows;
        level.face_stride = level.byte_length;
        level.byte_offset = offset;
        // offset never exceeds the data size here, because level 0 starts at 128 and each added
        // length was checked, so the subtraction cannot wrap.
        if (bytes.size() - offset < level.byte_length) image_failure("truncated pixel data or header");
        offset += level.byte_length;
        layout.levels.push_back(level);
        // Levels halve with a floor of 1: 8x2 gives 4x1, then 2x1, then 1x1.
        width = std::max<std::uint32_t>(1, width >> 1);
        height = std::max<std::uint32_t>(1, height >> 1);
    }
    // With refused, the last level must end exactly at the end of the data.
    if (trailing == DdsTrailingBytes::refused && offset != bytes.size())
        image_failure("DDS payload has trailing bytes");

    if (blocks) {
        layout.format = layout.four_cc == dxt1   ? DdsFormat::bc1
                        : layout.four_cc == dxt3 ? DdsFormat::bc2
                                                 : DdsFormat::bc3;
        layout.native = true;
        // DXT1's transparent black is not reported as source alpha; DXT3 and DXT5 alpha is.
        layout.source_alpha = layout.four_cc != dxt1;
        return layout;
    }

    const bool alpha_flag = (pixel_flags & pixel_flag_alpha) != 0;
    const std::array<std::uint32_t, 4> masks{field(bytes, 92), field(bytes, 96), field(bytes, 100),
                                             alpha_flag ? field(bytes, 104) : 0u};
    // The masks are validated before the alpha flag check below, so a mask fault is reported
    // first.
    const ChannelMasks checked = check_channel_masks(masks, layout.bit_count);
    layout.masks = checked.mask;
    layout.shifts = checked.shift;
    layout.maxima = checked.maximum;
    layout.masks_valid = true;
    if (alpha_flag && masks[3] == 0) image_failure("DDS alpha flag has no alpha mask");
    // The loop does not stop at a match; when nothing matches, format stays rgba8 and native stays
    // false.
    for (const auto& known : known_formats) {
        if (known.bits == layout.bit_count && known.alpha_flag == alpha_flag && known.masks == masks) {
            layout.format = known.format;
            layout.native = true;
            layout.source_alpha = known.source_alpha;
        }
    }
    return layout;
}

void decode_dds_level(std::span<const std::uint8_t> bytes, const DdsLayout& layout, const DdsLevel& level,
                      std::span<std::uint8_t> destination) {
    // The destination must be exactly the level's packed RGBA8 size.
    if (destination.size() != std::size_t{level.width} * level.height * 4)
        image_failure("truncated pixel data or header");
    // Uncompressed data needs the masks that dds_layout stored and marked valid.
    if (layout.block_bytes == 0 && !layout.masks_valid) image_failure("RGB channel mask is missing");
    if (layout.block_bytes != 0)
        decode_blocks(bytes, layout, level, destination);
    else
        decode_pixels(bytes, layout, level, destination);
}

Image decode_dds_layout(std::span<const std::uint8_t> bytes, const DdsLayout& layout) {
    check_image_dimensions(layout.width, layout.height);
    // The sum over every level, level 0 included, is capped before the image is allocated.
    std::uint64_t total = 0;
    for (const auto& level : layout.levels) {
        check_image_dimensions(level.width, level.height);
        total += std::uint64_t{level.width} * level.height * 4;
        if (total > max_decoded_bytes) image_failure("aggregate decoded image exceeds 256 MiB");
    }
    // Block formats report 0 bits; masked formats report their bit count.
    const auto bits = static_cast<std::uint8_t>(layout.block_bytes != 0 ? 0 : layout.bit_count & 0xFF);
    Image image = make_image(layout.width, layout.height, ImageSourceFormat::dds, bits);
    image.native = layout.native;
    image.source_alpha = layout.source_alpha;
    if (layout.levels.empty()) return image;
    decode_dds_level(bytes, layout, layout.levels[0], image.pixels);
    // The levels after the first are packed back to back: a 4x4 image with three levels has 64
    // bytes at level 0, then 16 + 4 bytes, with level 2 at offset 16.
    const std::uint64_t base = std::uint64_t{layout.width} * layout.height * 4;
    image.lower_level_bytes.resize(total - base);
    std::uint64_t offset = 0;
    for (std::size_t k = 1; k < layout.levels.size(); ++k) {
        const auto& level = layout.levels[k];
        const std::uint64_t size = std::uint64_t{level.width} * level.height * 4;
        decode_dds_level(bytes, layout, level, std::span(image.lower_level_bytes).subspan(offset, size));
        image.levels.push_back(ImageLevel{level.width, level.height, offset});
        offset += size;
    }
    return image;
}

}  // namespace vrel::assets::detail
