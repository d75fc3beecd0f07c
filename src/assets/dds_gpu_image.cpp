/*
 * Builds GPU images from DDS file bytes and decodes them back to RGBA8 pictures. gpu_dds_bytes
 * parses the layout with dds_layout and then takes one of two paths. For most layout formats it
 * keeps the file itself as storage and copies the level records from the layout. For the rgba8
 * layout format it decodes every level into a packed RGBA8 buffer and can keep the file in
 * authored_dds. decode_dds_gpu decodes a derived image whose level 0 starts at offset 0 block by
 * block from its own pitches; it treats any other image as the DDS file and checks it against a
 * freshly parsed layout first. Both directions enforce the shared max_decoded_bytes budget.
 */
#include "assets/dds_gpu_image.hpp"

#include <algorithm>
#include <cmath>

#include "assets/bc_codec.hpp"
#include "assets/image_errors.hpp"

namespace vrel::assets::detail {
namespace {

// Copies a parsed DDS level field for field, so decode_dds_gpu can compare stored levels against a
// reparsed layout with operator==.
GpuImageLevel gpu_level(const DdsLevel& level) {
    return GpuImageLevel{level.width,       level.height,    level.byte_offset,
                         level.byte_length, level.row_pitch, level.face_stride};
}

// Maps a decoded channel in [0,1] to a rounded byte; for example 0.5 gives 0.5*255+0.5 = 128 after
// truncation. Values at or below zero give 0, and so does NaN, because every comparison with NaN
// is false.
std::uint8_t unit_to_byte(float value) {
    if (!(value > 0.0f)) return 0;  // also NaN
    if (value >= 1.0f) return 255;
    return static_cast<std::uint8_t>(value * 255.0f + 0.5f);
}

// A fitted block image: its blocks start at storage offset 0 and follow the levels' pitches.
Image decode_fitted_blocks(const GpuImage& gpu) {
    // Sums the RGBA8 bytes of all levels and faces before allocating anything, and fails as soon
    // as the running total passes max_decoded_bytes, so no oversized buffer is ever requested.
    std::uint64_t total = 0;
    for (const auto& level : gpu.levels) {
        check_image_dimensions(level.width, level.height);
        total += std::uint64_t{gpu.faces} * level.width * level.height * 4;
        if (total > max_decoded_bytes) image_failure("aggregate decoded image exceeds 256 MiB");
    }
    Image image;
    image.width = gpu.width;
    image.height = gpu.height;
    image.faces = gpu.faces;
    image.source_format = static_cast<ImageSourceFormat>(gpu.source_format);
    image.source_bits = gpu.source_bits;
    image.native = gpu.native;
    image.source_alpha = gpu.source_alpha;
    // Level 0 goes to pixels and the rest to lower_level_bytes; total already counts level 0, so
    // total - base is the lower levels' share.
    const std::uint64_t base = std::uint64_t{gpu.faces} * gpu.width * gpu.height * 4;
    image.pixels.assign(base, 0);
    image.lower_level_bytes.assign(total - base, 0);

    // Bytes per 4x4 block, used to step across a block row.
    const std::size_t block_bytes = bc_block_bytes(gpu.format);
    const std::span<const std::uint8_t> storage(gpu.storage);
    BcTexelBlock texels;
    std::uint64_t lower_offset = 0;
    for (std::size_t k = 0; k < gpu.levels.size(); ++k) {
        const auto& level = gpu.levels[k];
        // Level 0 writes into pixels; each later level writes at the running lower_offset, which
        // is also recorded as that level's ImageLevel offset.
        std::uint8_t* area = k == 0 ? image.pixels.data() : image.lower_level_bytes.data() + lower_offset;
        if (k > 0) image.levels.push_back(ImageLevel{level.width, level.height, lower_offset});
        // Rounds up to whole 4x4 blocks: a 5x3 level has 2 block columns and 1 block row.
        const std::uint32_t columns = (level.width + 3) / 4;
        const std::uint32_t rows = (level.height + 3) / 4;
        for (std::uint32_t face = 0; face < gpu.faces; ++face) {
            for (std::uint32_t by = 0; by < rows; ++by) {
                for (std::uint32_t bx = 0; bx < columns; ++bx) {
                    // The block address follows the level's own offset, face stride and row pitch
                    // rather than assuming packed blocks.
                    const std::uint64_t at =
                        level.byte_offset + face * level.face_stride + by * level.row_pitch + bx * block_bytes;
                    // The test avoids forming at + block_bytes, so it cannot overflow; short
                    // storage throws instead of being read past its end.
                    if (at > storage.size() || storage.size() - at < block_bytes)
                        image_failure("truncated pixel data or header");
                    decode_bc_block(gpu.format, storage.subspan(at, block_bytes), texels);
                    for (std::uint32_t i = 0; i < 16; ++i) {
                        const std::uint32_t x = bx * 4 + i % 4;
                        const std::uint32_t y = by * 4 + i / 4;
                        // Edge blocks of a level whose size is not a multiple of 4 hold texels
                        // beyond the level; those texels are dropped.
                        if (x >= level.width || y >= level.height) continue;
                        // Faces are stacked one after another, each width*height*4 bytes with
                        // tightly packed rows.
                        std::uint8_t* out = area + ((std::uint64_t{face} * level.height + y) * level.width + x) * 4;
                        for (int c = 0; c < 4; ++c) out[c] = unit_to_byte(texels[i][c]);
                    }
                }
            }
        }
        if (k > 0) lower_offset += std::uint64_t{gpu.faces} * level.width * level.height * 4;
    }
    return image;
}

}  // namespace

// The file is moved into a local so that it can later become either the storage or authored_dds.
GpuImage gpu_dds_bytes(std::vector<std::uint8_t>&& bytes, DdsTrailingBytes trailing, Image* image, KeepDds keep) {
    std::vector<std::uint8_t> file = std::move(bytes);
    const DdsLayout layout = dds_layout(file, trailing);
    GpuImage gpu;
    gpu.width = layout.width;
    gpu.height = layout.height;
    gpu.faces = 1;
    gpu.format = static_cast<GpuImageFormat>(layout.format);
    gpu.source_format = static_cast<std::uint8_t>(ImageSourceFormat::dds);
    // Only uncompressed layouts record their bit count; block layouts, which have a nonzero
    // block_bytes, record 0.
    gpu.source_bits = static_cast<std::uint8_t>(layout.block_bytes != 0 ? 0 : layout.bit_count & 0xFF);
    gpu.native = layout.native;
    gpu.source_alpha = layout.source_alpha;

    // Formats other than rgba8 are uploaded straight from the file, so level offsets and pitches
    // stay those of the file and no pixel copy is made.
    if (layout.format != DdsFormat::rgba8) {
        // Decoding happens here because the next lines move the file into storage.
        if (image != nullptr) *image = decode_dds_layout(file, layout);
        for (const auto& level : layout.levels) gpu.levels.push_back(gpu_level(level));
        gpu.storage = std::move(file);
        return gpu;
    }

    // The budget is checked before storage is allocated: first total alone, then, when the file is
    // kept, total plus the file size.
    std::uint64_t total = 0;
    for (const auto& level : layout.levels) {
        check_image_dimensions(level.width, level.height);
        total += std::uint64_t{level.width} * level.height * 4;
    }
    if (total > max_decoded_bytes) image_failure("aggregate decoded image exceeds 256 MiB");
    if (keep == KeepDds::yes && total + file.size() > max_decoded_bytes)
        image_failure("aggregate retained DDS and decoded image exceeds 256 MiB");
    // Levels are packed back to back with a row pitch of width*4 and a face stride equal to the
    // level size; for example a 4x2 level followed by a 2x1 level gets offsets 0 and 32 and
    // lengths 32 and 8.
    gpu.transcoded = true;
    gpu.storage.assign(total, 0);
    std::uint64_t offset = 0;
    for (const auto& level : layout.levels) {
        const std::uint64_t size = std::uint64_t{level.width} * level.height * 4;
        // Each level decodes directly into its own slice of storage.
        decode_dds_level(file, layout, level, std::span(gpu.storage).subspan(offset, size));
        gpu.levels.push_back(
            GpuImageLevel{level.width, level.height, offset, size, std::uint64_t{level.width} * 4, size});
        offset += size;
    }
    // The picture is split out of the transcoded storage: level 0 bytes become pixels and the rest
    // lower_level_bytes, with each lower level's offset taken relative to the end of level 0.
    if (image != nullptr) {
        Image out;
        out.width = gpu.width;
        out.height = gpu.height;
        out.faces = 1;
        out.source_format = ImageSourceFormat::dds;
        out.source_bits = gpu.source_bits;
        out.native = gpu.native;
        out.source_alpha = gpu.source_alpha;
        const std::uint64_t base = gpu.levels[0].byte_length;
        out.pixels.assign(gpu.storage.begin(), gpu.storage.begin() + static_cast<std::ptrdiff_t>(base));
        out.lower_level_bytes.assign(gpu.storage.begin() + static_cast<std::ptrdiff_t>(base), gpu.storage.end());
        for (std::size_t k = 1; k < gpu.levels.size(); ++k)
            out.levels.push_back(
                ImageLevel{gpu.levels[k].width, gpu.levels[k].height, gpu.levels[k].byte_offset - base});
        *image = std::move(out);
    }
    // The file is kept only on request; otherwise it is released when the function returns.
    if (keep == KeepDds::yes) gpu.authored_dds = std::move(file);
    return gpu;
}

// Validation runs first, so the later offset arithmetic works on checked levels.
Image decode_dds_gpu(const GpuImage& gpu) {
    validate_gpu_image(gpu);
    // A fitted image has its packed level 0 at offset 0, while DDS-backed storage keeps level 0
    // past the file header, so offset 0 tells the two apart.
    if (gpu.derivation && !gpu.levels.empty() && gpu.levels[0].byte_offset == 0) return decode_fitted_blocks(gpu);

    // Otherwise the storage is the DDS file the image was read from.
    const DdsLayout layout = dds_layout(gpu.storage, DdsTrailingBytes::allowed);
    // Every descriptor field must agree with the reparsed file; storage that no longer matches its
    // descriptor is refused rather than decoded with the wrong layout.
    if (gpu.source_format != static_cast<std::uint8_t>(ImageSourceFormat::dds) || gpu.faces != 1 ||
        gpu.width != layout.width || gpu.height != layout.height ||
        gpu.format != static_cast<GpuImageFormat>(layout.format) || gpu.levels.size() != layout.levels.size())
        image_failure("DDS GPU image descriptor does not match its source");
    // Each level record must also match the reparsed layout field for field.
    for (std::size_t k = 0; k < gpu.levels.size(); ++k)
        if (!(gpu.levels[k] == gpu_level(layout.levels[k])))
            image_failure("DDS GPU image level does not match its source");
    return decode_dds_layout(gpu.storage, layout);
}

}  // namespace vrel::assets::detail
