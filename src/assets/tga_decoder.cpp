/*
 * Decodes a true-colour TGA, raw (type 2) or run-length (type 10) at 24 or 32 bits, into an RGBA
 * image from make_image. decode_tga reads the 18-byte little-endian header, rejects unsupported
 * kinds, skips the ID field and any colour map, and checks that the remaining bytes can hold the
 * pixels before allocating. It then feeds pixels in stored order to PixelPlacer. PixelPlacer turns
 * BGR(A) into RGBA and writes each pixel where descriptor bits 0x10 (right to left) and 0x20 (top
 * to bottom) place it.
 */
#include "assets/tga_decoder.hpp"

#include <cstring>
#include <string>

#include "assets/image_errors.hpp"

namespace vrel::assets::detail {
namespace {

constexpr std::size_t header_bytes = 18;

// Where stored pixel i lands, following the descriptor's origin bits. Pixels
// are written a stored row at a time, so the destination is tracked per row.
class PixelPlacer {
public:
    PixelPlacer(Image& image, bool right_to_left, bool top_to_bottom)
        : image_(image), right_to_left_(right_to_left), top_to_bottom_(top_to_bottom) {
        start_row(0);
    }

    // Source bytes are B, G, R and, with alpha, A; without alpha the pixel gets 255. Each call
    // moves one pixel on along the stored row.
    void put(const std::uint8_t* source, std::size_t pixel_bytes, bool alpha) {
        out_[0] = source[2];
        out_[1] = source[1];
        out_[2] = source[0];
        out_[3] = alpha ? source[3] : 255;
        (void)pixel_bytes;
        advance();
    }

private:
    void start_row(std::uint32_t row) {
        row_ = row;
        column_ = 0;
        if (row_ >= image_.height) return;
        // Bottom-up is the default: with height 4, stored row 0 lands on image row 3.
        const std::uint32_t dest_row = top_to_bottom_ ? row_ : image_.height - 1 - row_;
        std::uint8_t* row_start = image_.pixels.data() + std::size_t{dest_row} * image_.width * 4;
        // Right-to-left rows start at the last column and step back 4 bytes per pixel.
        out_ = right_to_left_ ? row_start + std::size_t{image_.width - 1} * 4 : row_start;
    }
    void advance() {
        if (++column_ == image_.width) {
            start_row(row_ + 1);
        } else {
            out_ += right_to_left_ ? -4 : 4;
        }
    }

    Image& image_;
    bool right_to_left_;
    bool top_to_bottom_;
    std::uint32_t row_ = 0;
    std::uint32_t column_ = 0;
    std::uint8_t* out_ = nullptr;
};

}  // namespace

Image decode_tga(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < header_bytes) image_failure("truncated pixel data or header");
    const std::uint8_t id_length = bytes[0];
    const std::uint8_t map_type = bytes[1];
    const std::uint8_t image_type = bytes[2];
    const std::uint32_t map_length = bytes[5] | (std::uint32_t{bytes[6]} << 8);
    const std::uint8_t map_bits = bytes[7];
    const std::uint32_t width = bytes[12] | (std::uint32_t{bytes[13]} << 8);
    const std::uint32_t height = bytes[14] | (std::uint32_t{bytes[15]} << 8);
    const std::uint8_t depth = bytes[16];
    const std::uint8_t descriptor = bytes[17];

    if (image_type != 2 && image_type != 10) image_failure("unsupported TGA image type " + std::to_string(image_type));
    if (depth != 24 && depth != 32) image_failure("unsupported TGA pixel depth " + std::to_string(depth));
    // The low nibble counts alpha bits: 24-bit images must have none, 32-bit ones 0 or 8. Only 8
    // makes put read the fourth byte; otherwise even a 32-bit image is opaque.
    const unsigned alpha_bits = descriptor & 0x0Fu;
    const bool alpha_ok = depth == 24 ? alpha_bits == 0 : (alpha_bits == 0 || alpha_bits == 8);
    if ((descriptor & 0xC0u) != 0 || !alpha_ok) image_failure("unsupported TGA interleaving or attribute bits");

    std::uint64_t offset = header_bytes + std::uint64_t{id_length};
    if (map_type == 1) {
        if (map_bits != 15 && map_bits != 16 && map_bits != 24 && map_bits != 32)
            image_failure("unsupported TGA auxiliary color map depth");
        // Colour map entries are rounded up to whole bytes and skipped, never used: 256 entries of
        // 15 bits take 2 bytes each, 512 in all.
        offset += (std::uint64_t{map_bits} + 7) / 8 * map_length;
    } else if (map_type != 0) {
        image_failure("unsupported TGA color map type");
    }
    if (offset > bytes.size()) image_failure("truncated pixel data or header");
    check_image_dimensions(width, height);

    const std::size_t pixel_bytes = depth / 8;
    const std::uint64_t count = std::uint64_t{width} * height;
    const std::uint64_t available = bytes.size() - offset;
    // For run-length data this is the least any valid stream can take, with every packet repeating
    // 128 pixels: 100×100 at 24 bits needs 79 packets of 4 bytes, 316 bytes. Each packet is still
    // checked below.
    const std::uint64_t needed = image_type == 2 ? pixel_bytes * count : (pixel_bytes + 1) * ((count + 127) / 128);
    if (available < needed) image_failure("truncated pixel data or header");

    Image image = make_image(width, height, ImageSourceFormat::tga, depth);
    image.native = true;
    image.source_alpha = depth == 32;
    const bool alpha = alpha_bits == 8;
    PixelPlacer placer(image, (descriptor & 0x10u) != 0, (descriptor & 0x20u) != 0);
    const std::uint8_t* in = bytes.data() + offset;
    const std::uint8_t* const end = bytes.data() + bytes.size();

    if (image_type == 2) {
        // The size check above covers every raw pixel.
        for (std::uint64_t i = 0; i < count; ++i, in += pixel_bytes) placer.put(in, pixel_bytes, alpha);
        return image;
    }
    std::uint64_t missing = count;
    while (missing > 0) {
        if (in == end) image_failure("truncated pixel data or header");
        const std::uint8_t packet = *in++;
        const std::uint64_t run = (packet & 0x7Fu) + 1u;
        // A packet may not run past the last pixel, which keeps the placer inside the image; runs
        // hold 1 to 128 pixels.
        if (run > missing) image_failure("TGA RLE packet exceeds image dimensions");
        // High bit set: one stored pixel is repeated run times, so the input advances by a single
        // pixel.
        if (packet & 0x80u) {
            if (static_cast<std::size_t>(end - in) < pixel_bytes) image_failure("truncated pixel data or header");
            for (std::uint64_t i = 0; i < run; ++i) placer.put(in, pixel_bytes, alpha);
            in += pixel_bytes;
        } else {
            if (static_cast<std::uint64_t>(end - in) < run * pixel_bytes)
                image_failure("truncated pixel data or header");
            for (std::uint64_t i = 0; i < run; ++i, in += pixel_bytes) placer.put(in, pixel_bytes, alpha);
        }
        missing -= run;
    }
    // Bytes after the last pixel are not examined.
    return image;
}

}  // namespace vrel::assets::detail
