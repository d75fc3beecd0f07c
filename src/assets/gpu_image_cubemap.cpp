/*
 * Rearranges image data into sky faces and cube maps. gpu_sky_faces_from_image cuts a raw RGBA
 * strip into six separate images and sends each one through gpu_image_from_image.
 * gpu_cubemap_from_image takes a packed GPU strip and copies each face band of every mip level
 * into a six-face layout, in the order given by strip_face_of_cube_face. Block-compressed data is
 * first decoded and re-uploaded as plain pixels. Any runtime derivation record on the strip is
 * carried over, with its level counts clipped to the cube's levels.
 */
#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

#include "assets/gpu_image_construction.hpp"
#include "assets/gpu_image_runtime_context.hpp"

namespace vrel::assets {
namespace {

// Every failure in this file is thrown as std::runtime_error with a common prefix.
[[noreturn]] void fail(const char* message) {
    throw std::runtime_error(std::string("GPU image: ") + message);
}

// Which strip band each cube face comes from.
constexpr std::uint32_t strip_face_of_cube_face[6] = {2, 0, 5, 4, 1, 3};

}  // namespace

// Requires a validated RGBA image with one face, no lower levels, a non-DDS source and a width of
// at least 6. Each face is face_width columns wide and as high as the strip. For example, a
// 1540-wide strip gives 256-wide faces, and integer division drops its last 4 columns.
std::array<GpuImage, 6> gpu_sky_faces_from_image(const Image& image, const GpuImageUploadOptions& options) {
    detail::validate_image_rgba(image);
    if (image.faces != 1 || image.source_format == ImageSourceFormat::dds || !image.levels.empty() || image.width < 6) {
        fail("declared sky requires a raw one-level horizontal six-face bitmap strip");
    }
    const std::uint32_t face_width = image.width / 6;
    GpuImageUploadOptions face_options = options;
    // Each face upload runs with the sky_face runtime flag set, when the options carry a runtime
    // context.
    if (face_options.runtime) face_options.runtime->flags |= runtime_flags::sky_face;
    std::array<GpuImage, 6> faces;
    for (std::uint32_t k = 0; k < 6; ++k) {
        Image face;
        face.width = face_width;
        face.height = image.height;
        face.faces = 1;
        face.source_format = image.source_format;
        face.source_bits = image.source_bits;
        face.native = image.native;
        face.source_alpha = image.source_alpha;
        face.pixels.resize(std::uint64_t{face_width} * image.height * 4);
        for (std::uint32_t y = 0; y < image.height; ++y) {
            // Row y of band k starts at pixel y * width + k * face_width, with four bytes per
            // pixel. 64-bit arithmetic keeps large strips from overflowing.
            const std::uint8_t* row = image.pixels.data() + (std::uint64_t{y} * image.width + k * face_width) * 4;
            std::copy(row, row + std::uint64_t{face_width} * 4,
                      face.pixels.begin() + static_cast<std::ptrdiff_t>(std::uint64_t{y} * face_width * 4));
        }
        // The face's pixel buffer is moved into the upload, so each face is converted on its own.
        faces[k] = gpu_image_from_image(std::move(face), face_options);
    }
    return faces;
}

// The argument is emptied before any check, so it is left empty even when a check throws.
GpuImage gpu_cubemap_from_image(GpuImage&& strip_argument) {
    GpuImage strip = std::move(strip_argument);
    strip_argument = GpuImage{};
    validate_gpu_image(strip);
    std::uint32_t strip_width = strip.width;
    std::uint32_t strip_height = strip.height;
    // A derived strip may sit in larger power-of-two storage, and only an unresized copy whose
    // content equals the authored size is accepted. Its content rectangle, not the physical size,
    // is then treated as the strip. For example, content 1536x256 inside physical 2048x256 gives
    // six 256-pixel faces.
    if (strip.derivation) {
        const GpuImageDerivation& d = *strip.derivation;
        if (d.resize_filter != gpu_filter::none || d.content_width != d.authored_width ||
            d.content_height != d.authored_height || d.requested_width != strip.width ||
            d.requested_height != strip.height) {
            fail("cubemap runtime strip requires unchanged NONE copy rectangles; cap/stretch layout is unproved");
        }
        strip_width = d.content_width;
        strip_height = d.content_height;
    }
    // Faces must be square with a power-of-two side: a height of 256 needs a width of exactly
    // 1536.
    if (strip.faces != 1 || !std::has_single_bit(strip_height) || strip_width != 6ull * strip_height) {
        fail("cubemap requires six horizontal square power-of-two faces");
    }
    // Block-compressed strips are decoded to RGBA, re-uploaded unkeyed, and the result is fed back
    // through this function. The result keeps the strip's keyed flag and is marked transcoded.
    if (is_block_format(strip.format)) {
        if (strip.derivation) fail("cubemap runtime BC strip rearrangement is not recovered");
        GpuImageUploadOptions plain;
        plain.key = false;
        plain.bmp_target_bits = 16;
        plain.tga_target_bits = 32;
        GpuImage decoded = gpu_image_from_image(decode_gpu_image(strip), plain);
        decoded.keyed = strip.keyed;
        decoded.transcoded = true;
        return gpu_cubemap_from_image(std::move(decoded));
    }

    const std::uint32_t unit = gpu_image_unit_bytes(strip.format);
    const std::uint32_t face_size = strip_height;
    GpuImage cube;
    cube.width = cube.height = face_size;
    cube.faces = 6;
    cube.format = strip.format;
    cube.source_format = strip.source_format;
    cube.source_bits = strip.source_bits;
    cube.native = strip.native;
    cube.source_alpha = strip.source_alpha;
    cube.keyed = strip.keyed;
    cube.transcoded = strip.transcoded;
    std::uint64_t end = 0;
    // Cube level k has side face_size >> k. The loop stops at side 1 even if the strip has more
    // levels, and yields fewer levels if the strip has fewer.
    std::uint32_t size = face_size;
    for (const GpuImageLevel& level : strip.levels) {
        // Strips without a derivation record must keep the 6:1 shape at every level. Derived
        // strips only need each physical level to cover the logical rectangle of 6*size by size.
        if (!strip.derivation && level.width != 6ull * level.height) fail("cubemap lower mip is not a six-face strip");
        if (strip.derivation && (level.width < 6ull * size || level.height < size)) {
            fail("cubemap logical mip rectangle exceeds physical strip storage");
        }
        GpuImageLevel out;
        out.width = out.height = size;
        // Cube levels are tightly packed: each face is size rows of size texels, and the six faces
        // of a level follow one another.
        out.row_pitch = std::uint64_t{size} * unit;
        out.face_stride = out.row_pitch * size;
        out.byte_length = 6 * out.face_stride;
        out.byte_offset = end;
        end += out.byte_length;
        cube.levels.push_back(out);
        if (size == 1) break;
        size /= 2;
    }
    // end is bounded first, so the subtraction cannot wrap. The cube and any kept DDS bytes must
    // fit under the limit together.
    if (end > gpu_image_max_bytes || strip.authored_dds.size() > gpu_image_max_bytes - end) {
        fail("aggregate cubemap and authored DDS exceed 256 MiB");
    }
    cube.authored_dds = std::move(strip.authored_dds);
    if (strip.derivation) {
        GpuImageDerivation record = *strip.derivation;
        const auto levels = static_cast<std::uint32_t>(cube.levels.size());
        // The strip may record more kept levels than the cube has, so kept_levels is clipped and
        // generated_levels is recomputed from the cube's level count.
        record.kept_levels = std::min(record.kept_levels, levels);
        record.generated_levels = levels - record.kept_levels;
        cube.derivation = record;
    }
    cube.storage.resize(end);
    for (std::size_t k = 0; k < cube.levels.size(); ++k) {
        const GpuImageLevel& from = strip.levels[k];
        const GpuImageLevel& to = cube.levels[k];
        const std::uint64_t row_bytes = std::uint64_t{to.width} * unit;
        for (std::uint32_t face = 0; face < 6; ++face) {
            // This is the byte offset of the face's band within a strip row. For example, at size
            // 128 with 2-byte texels, face 0 reads band 2 starting at byte 512.
            const std::uint64_t column = std::uint64_t{strip_face_of_cube_face[face]} * to.width * unit;
            for (std::uint32_t y = 0; y < to.height; ++y) {
                // Rows are copied one at a time because a strip row spans all six bands, while a
                // cube row holds one face.
                std::memcpy(cube.storage.data() + to.byte_offset + face * to.face_stride + y * to.row_pitch,
                            strip.storage.data() + from.byte_offset + y * from.row_pitch + column, row_bytes);
            }
        }
    }
    validate_gpu_image(cube);
    return cube;
}

}  // namespace vrel::assets
