/*
 * Decodes a BMP file into an RGBA8 Image whose rows run top to bottom. decode_bmp limits every
 * later read to the file size declared in the header and checks the DIB header. It then picks a
 * palette for 8-bit data, or channel masks for the other depths (explicit bit fields or fixed
 * defaults). It checks that the pixel rows fit after the headers and passes a Layout to
 * decode_indexed or decode_masked. Both map each output row to its stored row and read rows
 * without further length checks.
 */
#include "assets/bmp_decoder.hpp"

#include <array>
#include <string>

#include "assets/byte_reader.hpp"
#include "assets/channel_masks.hpp"
#include "assets/image_errors.hpp"

namespace vrel::assets::detail {
namespace {

// The 14-byte file header plus the smallest accepted DIB header of 40 bytes; anything shorter
// cannot hold the fixed fields read below.
constexpr std::uint64_t min_file_size = 54;

// Each accepted size is at least 40, so every field read from offsets 18 to 50 lies inside the DIB
// header.
bool known_header_size(std::uint32_t size) {
    return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// Compression 0 means plain pixels and 3 means bit fields, which are accepted only at 16 and 32
// bits; 8-bit data must be plain.
bool supported_combination(std::uint32_t bits, std::uint32_t compression) {
    if (compression == 0) return bits == 8 || bits == 16 || bits == 24 || bits == 32;
    if (compression == 3) return bits == 16 || bits == 32;
    return false;
}

struct Layout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool bottom_up = true;
    std::uint32_t bits = 0;
    std::uint64_t pixel_offset = 0;
    std::uint64_t row_size = 0;
};

// Each pixel is one byte indexing a palette of 4-byte entries stored blue, green, red, then an
// unused byte. An index past the palette's end throws instead of reading beyond it.
void decode_indexed(std::span<const std::uint8_t> file, const Layout& layout, std::span<const std::uint8_t> palette,
                    Image& image) {
    const std::size_t entries = palette.size() / 4;
    std::uint8_t* out = image.pixels.data();
    for (std::uint32_t row = 0; row < layout.height; ++row) {
        // With bottom_up, output row 0 comes from the last stored row: height 3 reads stored rows
        // 2, 1, 0.
        const std::uint32_t stored = layout.bottom_up ? layout.height - 1 - row : row;
        const std::uint8_t* in = file.data() + layout.pixel_offset + stored * layout.row_size;
        for (std::uint32_t x = 0; x < layout.width; ++x, out += 4) {
            const std::size_t index = in[x];
            if (index >= entries) image_failure("BMP pixel references a missing palette entry");
            const std::uint8_t* entry = palette.data() + index * 4;
            out[0] = entry[2];
            out[1] = entry[1];
            out[2] = entry[0];
            out[3] = 255;
        }
    }
}

void decode_masked(std::span<const std::uint8_t> file, const Layout& layout, const ChannelMasks& masks, Image& image) {
    const std::size_t pixel_bytes = layout.bits / 8;
    const bool has_alpha = masks.mask[3] != 0;
    // Masks of whole bytes need no scaling: the channel is the byte itself.
    bool whole_bytes = pixel_bytes >= 3;
    // The shortcut needs 3- or 4-byte pixels, and every present mask must be a whole byte at a
    // byte boundary. For example, 0xFF0000 has shift 16 and is read as byte 2.
    for (int c = 0; c < 4; ++c)
        if (masks.mask[c] != 0) whole_bytes = whole_bytes && masks.maximum[c] == 255 && masks.shift[c] % 8 == 0;
    std::uint8_t* out = image.pixels.data();
    for (std::uint32_t row = 0; row < layout.height; ++row) {
        const std::uint32_t stored = layout.bottom_up ? layout.height - 1 - row : row;
        const std::uint8_t* in = file.data() + layout.pixel_offset + stored * layout.row_size;
        if (whole_bytes) {
            const std::size_t r = masks.shift[0] / 8, g = masks.shift[1] / 8, b = masks.shift[2] / 8;
            const std::size_t a = masks.shift[3] / 8;
            for (std::uint32_t x = 0; x < layout.width; ++x, in += pixel_bytes, out += 4) {
                out[0] = in[r];
                out[1] = in[g];
                out[2] = in[b];
                out[3] = has_alpha ? in[a] : 255;
            }
            continue;
        }
        // Otherwise each pixel is assembled little-endian and every channel is scaled from its
        // mask's width, as with the 5-bit fields of 16-bit data.
        for (std::uint32_t x = 0; x < layout.width; ++x, in += pixel_bytes, out += 4) {
            const auto value = static_cast<std::uint32_t>(load_little(in, pixel_bytes));
            for (int c = 0; c < 3; ++c) out[c] = scale_channel(value, masks.mask[c], masks.shift[c], masks.maximum[c]);
            out[3] = has_alpha ? scale_channel(value, masks.mask[3], masks.shift[3], masks.maximum[3]) : 255;
        }
    }
}

}  // namespace

Image decode_bmp(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < min_file_size) image_failure("truncated pixel data or header");
    if (bytes[0] != 'B' || bytes[1] != 'M') image_failure("invalid BMP signature");
    ByteReader header(bytes, std::string(truncated_image_message));
    header.seek(2);
    const std::uint64_t file_size = header.u32le();
    if (file_size > bytes.size() || file_size < min_file_size) image_failure("invalid or truncated BMP file size");
    // Every later bound is taken against the declared size; bytes after it are ignored.
    const auto file = bytes.first(static_cast<std::size_t>(file_size));
    ByteReader reader(file, std::string(truncated_image_message));

    reader.seek(10);
    const std::uint64_t pixel_offset = reader.u32le();
    const std::uint32_t header_size = reader.u32le();
    if (!known_header_size(header_size))
        image_failure("unsupported BMP DIB header size " + std::to_string(header_size));
    const std::uint64_t header_end = 14 + std::uint64_t{header_size};
    if (header_end > file_size) image_failure("truncated pixel data or header");

    const std::int32_t width = reader.i32le();
    const std::int32_t height = reader.i32le();
    // A negative height marks top-down rows; INT32_MIN is refused because its negation does not
    // fit in an int32_t.
    if (width <= 0 || height == 0 || height == INT32_MIN) image_failure("invalid BMP signed dimensions");
    const std::uint32_t rows = static_cast<std::uint32_t>(height < 0 ? -height : height);
    check_image_dimensions(static_cast<std::uint32_t>(width), rows);
    if (reader.u16le() != 1) image_failure("invalid BMP plane count");
    const std::uint32_t bits = reader.u16le();
    const std::uint32_t compression = reader.u32le();
    if (!supported_combination(bits, compression))
        image_failure("unsupported BMP compression/depth " + std::to_string(compression) + "/" + std::to_string(bits));

    std::uint64_t min_pixel_offset = header_end;
    std::uint64_t palette_entries = 0;
    std::array<std::uint32_t, 4> masks{};
    // For 8 bits, offset 46 holds the palette count, where 0 means a full 256 entries; the palette
    // follows the DIB header directly.
    if (bits == 8) {
        reader.seek(46);
        palette_entries = reader.u32le();
        if (palette_entries == 0) palette_entries = 256;
        if (palette_entries > 256) image_failure("BMP palette exceeds 256 entries");
        min_pixel_offset = header_end + palette_entries * 4;
    } else if (compression == 3) {
        // With a 40-byte header the three masks follow it at bytes 54 to 66, so pixel data must
        // start at 66 or later. Larger headers hold the masks themselves, and only those of 56
        // bytes or more hold an alpha mask.
        if (header_size == 40 && file_size < 66) image_failure("truncated pixel data or header");
        reader.seek(54);
        masks[0] = reader.u32le();
        masks[1] = reader.u32le();
        masks[2] = reader.u32le();
        if (header_size >= 56) masks[3] = reader.u32le();
        min_pixel_offset = header_size == 40 ? 66 : header_end;
    } else if (bits == 16) {
        masks = {0x7C00, 0x03E0, 0x001F, 0};
    } else {
        masks = {0xFF0000, 0x00FF00, 0x0000FF, 0};
    }

    Layout layout;
    layout.width = static_cast<std::uint32_t>(width);
    layout.height = rows;
    layout.bottom_up = height > 0;
    layout.bits = bits;
    layout.pixel_offset = pixel_offset;
    // Rows are padded to four bytes: 24 bits at width 5 is 15 bytes, stored as 16.
    layout.row_size = (std::uint64_t{bits} / 8 * layout.width + 3) / 4 * 4;
    if (pixel_offset < min_pixel_offset) image_failure("BMP pixels overlap header or masks");
    // pixel_offset is compared first so the subtraction cannot wrap; every row must then fit
    // before file_size.
    if (pixel_offset > file_size || file_size - pixel_offset < layout.row_size * rows)
        image_failure("truncated pixel data or header");

    ChannelMasks channels;
    if (bits != 8) channels = check_channel_masks(masks, bits);

    Image image = make_image(layout.width, layout.height, ImageSourceFormat::bmp, static_cast<std::uint8_t>(bits));
    if (bits == 8) {
        // The palette range lies between header_end and pixel_offset, both checked above, so the
        // subspan stays inside the file.
        decode_indexed(file, layout, file.subspan(header_end, palette_entries * 4), image);
    } else {
        decode_masked(file, layout, channels, image);
    }
    image.native = bits == 8 || bits == 24;
    image.source_alpha = false;
    return image;
}

}  // namespace vrel::assets::detail
