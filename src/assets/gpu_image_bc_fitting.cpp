/*
 * Fits BC-compressed GPU images to a planned size and mip chain by decoding, filtering and
 * re-encoding 4x4 blocks. fit_block_image lays out a packed level chain from the FitPlan and
 * copies the input levels whose dimensions match. It rebuilds level 0 when the plan changes it,
 * then regenerates each lower level from the level above with either a box or a triangle filter.
 * Filters read source texels through BlockCache, which decodes blocks on demand. Each destination
 * block is written by decoding its current contents, replacing the texels inside the level and
 * encoding the block again. Every block address goes through block_offset, which throws when a
 * block falls outside its level or buffer.
 */
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "assets/gpu_image_fitting_plan.hpp"
#include "assets/gpu_image_resampling.hpp"

namespace vrel::assets::detail {
namespace {

// Every message carries the "GPU image runtime: " prefix.
[[noreturn]] void fail(const char* message) {
    throw std::runtime_error(std::string("GPU image runtime: ") + message);
}

// Rounds up to whole blocks: 5 texels need 2 blocks.
std::uint32_t block_count(std::uint32_t texels) {
    return (texels + 3) / 4;
}

// Shifts size right by times and floors the result at 1: 10 shifted by 3 is 1, and 3 shifted by 2
// is 0, which becomes 1.
std::uint32_t half_at_least_one(std::uint32_t size, std::uint32_t times) {
    const std::uint32_t halved = size >> times;
    return halved == 0 ? 1 : halved;
}

// Byte offset of block (bx, by) of a level, refusing a block outside the
// level or the bytes it lives in.
std::uint64_t block_offset(const GpuImageLevel& level, std::uint64_t storage_size, std::size_t block_bytes,
                           std::uint32_t bx, std::uint32_t by) {
    // Offset of the block inside its level, computed in 64 bits.
    const std::uint64_t inside = std::uint64_t{by} * level.row_pitch + std::uint64_t{bx} * block_bytes;
    // The block is compared against both the level's length and what the buffer holds after the
    // level start, the latter without forming offset plus inside so that it cannot wrap.
    if (bx >= block_count(level.width) || by >= block_count(level.height) || inside + block_bytes > level.byte_length ||
        level.byte_offset > storage_size || inside + block_bytes > storage_size - level.byte_offset) {
        fail("BC block lies outside the validated level span");
    }
    return level.byte_offset + inside;
}

// Decoded source blocks in four slots chosen by the parity of the block row
// and column, so neighbouring blocks read by one filter footprint stay cached.
class BlockCache {
public:
    // The cache holds a view of the bytes rather than a copy, so the buffer must outlive it and
    // keep its size.
    BlockCache(GpuImageFormat format, std::span<const std::uint8_t> bytes, const GpuImageLevel& level)
        : format_(format), bytes_(bytes), level_(level), block_bytes_(bc_block_bytes(format)) {}

    // The returned reference points into a slot and stays valid only until the next call that maps
    // a different block to the same slot.
    const BcTexel& texel(std::uint32_t x, std::uint32_t y) {
        const std::uint32_t bx = x / 4;
        const std::uint32_t by = y / 4;
        // The slot is picked by row and column parity, so the four blocks of any 2x2 block
        // neighbourhood use four distinct slots.
        Slot& slot = slots_[(by & 1) * 2 + (bx & 1)];
        // The row goes in the upper 32 bits and the column in the lower, which makes the key
        // unique per block.
        const std::uint64_t index = (std::uint64_t{by} << 32) | bx;
        if (!slot.filled || slot.index != index) {
            const std::uint64_t at = block_offset(level_, bytes_.size(), block_bytes_, bx, by);
            decode_bc_block(format_, bytes_.subspan(at, block_bytes_), slot.texels);
            slot.index = index;
            slot.filled = true;
        }
        // Texels are stored row-major within the block.
        return slot.texels[(y % 4) * 4 + (x % 4)];
    }

private:
    struct Slot {
        bool filled = false;
        std::uint64_t index = 0;
        // Decoded texels of the block named by index; they are meaningful only once filled is set.
        BcTexelBlock texels{};
    };
    GpuImageFormat format_;
    std::span<const std::uint8_t> bytes_;
    GpuImageLevel level_;
    std::size_t block_bytes_;
    Slot slots_[4];
};

// Regenerates a level with the 2x2 box filter from the level above it.
void box_level(GpuImage& image, std::size_t index) {
    // Level index-1 is read and level index is written in the same storage; these are separate
    // byte ranges because the levels are laid out end to end.
    const std::size_t block_bytes = bc_block_bytes(image.format);
    const GpuImageLevel source_level = image.levels[index - 1];
    const GpuImageLevel level = image.levels[index];
    BlockCache cache(image.format, image.storage, source_level);
    const std::uint32_t sw = source_level.width;
    const std::uint32_t sh = source_level.height;
    for (std::uint32_t by = 0; by < block_count(level.height); ++by) {
        for (std::uint32_t bx = 0; bx < block_count(level.width); ++bx) {
            const std::uint64_t at = block_offset(level, image.storage.size(), block_bytes, bx, by);
            std::span<std::uint8_t> target(image.storage.data() + at, block_bytes);
            BcTexelBlock texels;
            // The target block is decoded first, so texels outside the level keep their current
            // values when the block is re-encoded.
            decode_bc_block(image.format, target, texels);
            for (std::uint32_t i = 0; i < 16; ++i) {
                const std::uint32_t x = bx * 4 + i % 4;
                const std::uint32_t y = by * 4 + i / 4;
                if (x >= level.width || y >= level.height) continue;
                // Source coordinates are clamped to the last column or row: a 3-wide source read
                // for a 1-wide level uses x 0 and 1, and a 1-wide source reads x 0 twice.
                const std::uint32_t x0 = std::min(2 * x, sw - 1);
                const std::uint32_t x1 = std::min(2 * x + 1, sw - 1);
                const std::uint32_t y0 = std::min(2 * y, sh - 1);
                const std::uint32_t y1 = std::min(2 * y + 1, sh - 1);
                // Copies: the four reads may come from different cache slots.
                const BcTexel a = cache.texel(x0, y0);
                const BcTexel b = cache.texel(x1, y0);
                const BcTexel c = cache.texel(x0, y1);
                const BcTexel d = cache.texel(x1, y1);
                for (int channel = 0; channel < 4; ++channel) {
                    texels[i][channel] = (a[channel] + b[channel] + c[channel] + d[channel]) * 0.25f;
                }
            }
            // Box levels are encoded without dithering.
            encode_bc_block(image.format, texels, target, Dither::off);
        }
    }
}

}  // namespace

// Resamples source_level into the top-left width x height texels of destination_level. Texels
// beyond that rectangle in partly covered blocks keep their current decoded values. source_bytes
// may be destination.storage itself, provided the two levels do not overlap.
void bc_triangle_rectangle(GpuImage& destination, std::span<const std::uint8_t> source_bytes,
                           const GpuImageLevel& source_level, const GpuImageLevel& destination_level,
                           std::uint32_t width, std::uint32_t height, Dither dither) {
    const std::size_t block_bytes = bc_block_bytes(destination.format);
    // For destination column x, samples[x] gives the start and count of its taps; indices and
    // weights then give each tap's source column and weight. Rows work the same way.
    const AxisWeights columns = bc_triangle_axis(source_level.width, width);
    const AxisWeights rows = bc_triangle_axis(source_level.height, height);
    BlockCache cache(destination.format, source_bytes, source_level);
    for (std::uint32_t by = 0; by < block_count(height); ++by) {
        for (std::uint32_t bx = 0; bx < block_count(width); ++bx) {
            const std::uint64_t at = block_offset(destination_level, destination.storage.size(), block_bytes, bx, by);
            std::span<std::uint8_t> target(destination.storage.data() + at, block_bytes);
            BcTexelBlock texels;
            decode_bc_block(destination.format, target, texels);
            for (std::uint32_t i = 0; i < 16; ++i) {
                const std::uint32_t x = bx * 4 + i % 4;
                const std::uint32_t y = by * 4 + i / 4;
                if (x >= width || y >= height) continue;
                ChannelValues sums{0.0f, 0.0f, 0.0f, 0.0f};
                const AxisWeights::Sample row = rows.samples[y];
                const AxisWeights::Sample column = columns.samples[x];
                // Each tap's weight is the product of its row and column weights.
                for (std::uint32_t r = row.start; r < row.start + row.count; ++r) {
                    for (std::uint32_t c = column.start; c < column.start + column.count; ++c) {
                        accumulate_tap(sums, cache.texel(columns.indices[c], rows.indices[r]),
                                       columns.weights[c] * rows.weights[r]);
                    }
                }
                // Sums are clamped to [0,1] before encoding.
                for (int channel = 0; channel < 4; ++channel)
                    texels[i][channel] = std::clamp(sums[channel], 0.0f, 1.0f);
            }
            // The caller decides on dithering: resizes pass it off and triangle mip levels pass it
            // on.
            encode_bc_block(destination.format, texels, target, dither);
        }
    }
}

// A plan that changes nothing on a single-level input returns the input itself, only set to one
// face and given a derivation.
GpuImage fit_block_image(GpuImage&& input, const FitPlan& plan) {
    if (plan.unchanged && plan.level_count == 1 && input.levels.size() == 1) {
        input.faces = 1;
        input.derivation = plan.derivation(true);
        return std::move(input);
    }
    const std::size_t block_bytes = bc_block_bytes(input.format);
    GpuImage result;
    result.width = plan.physical_width;
    result.height = plan.physical_height;
    result.faces = 1;
    result.format = input.format;
    result.source_format = input.source_format;
    result.source_bits = input.source_bits;
    result.native = input.native;
    result.source_alpha = input.source_alpha;
    result.keyed = input.keyed;
    std::uint64_t end = 0;
    // Lays out packed levels from offset 0 with tight block pitches. Each length is checked
    // against what remains of the budget before it is added, so end never exceeds it. For example
    // a BC1 10x6 level has pitch 3*8 = 24 and stride 48, followed by 5x3 with 16 and 16.
    for (std::uint32_t k = 0; k < plan.level_count; ++k) {
        GpuImageLevel level;
        level.width = half_at_least_one(plan.physical_width, k);
        level.height = half_at_least_one(plan.physical_height, k);
        level.row_pitch = block_bytes * block_count(level.width);
        level.face_stride = level.row_pitch * block_count(level.height);
        level.byte_length = level.face_stride;
        level.byte_offset = end;
        if (level.byte_length > gpu_image_max_bytes - end) fail("aggregate derived BC upload exceeds 256 MiB");
        end += level.byte_length;
        result.levels.push_back(level);
    }
    // The input storage is taken over. The check budgets the fitted storage, the old storage and
    // authored_dds together, each comparison made against a remaining amount so that no sum
    // overflows.
    std::vector<std::uint8_t> source = std::move(input.storage);
    if (source.size() > gpu_image_max_bytes - end ||
        input.authored_dds.size() > gpu_image_max_bytes - end - source.size()) {
        fail("aggregate derived BC and original DDS storage exceeds 256 MiB");
    }
    result.storage.assign(end, 0);

    // Levels present in both input and plan with identical dimensions are copied one block row at
    // a time, reading with the input pitch and writing with the packed pitch.
    const std::size_t shared = std::min<std::size_t>(plan.level_count, input.levels.size());
    for (std::size_t k = 0; k < shared; ++k) {
        const GpuImageLevel& from = input.levels[k];
        const GpuImageLevel& to = result.levels[k];
        if (from.width != to.width || from.height != to.height) continue;
        for (std::uint32_t row = 0; row < block_count(to.height); ++row) {
            std::memcpy(result.storage.data() + to.byte_offset + row * to.row_pitch,
                        source.data() + from.byte_offset + row * from.row_pitch, to.row_pitch);
        }
    }
    const GpuImageLevel& base = input.levels.front();
    // When level 0 changes, a triangle resize resamples the base into the content rectangle; any
    // other filter copies the base block rows into the top of level 0 using the base's pitch.
    if (!plan.unchanged) {
        if (plan.resize_filter == gpu_filter::triangle) {
            bc_triangle_rectangle(result, source, base, result.levels.front(), plan.content_width, plan.content_height,
                                  Dither::off);
        } else {
            for (std::uint32_t row = 0; row < block_count(base.height); ++row) {
                std::memcpy(result.storage.data() + row * result.levels.front().row_pitch,
                            source.data() + base.byte_offset + row * base.row_pitch, base.row_pitch);
            }
        }
    }

    // fills starts true only when the content covers the whole physical level 0. It stays true
    // only if every lower level under 4 on a side comes from a same-sized input level.
    bool fills = plan.content_width == plan.physical_width && plan.content_height == plan.physical_height;
    for (std::size_t k = 1; k < plan.level_count; ++k) {
        const GpuImageLevel& level = result.levels[k];
        if (level.width < 4 || level.height < 4) {
            fills = fills && k < input.levels.size() && input.levels[k].width == level.width &&
                    input.levels[k].height == level.height;
        }
        // Levels are rebuilt in increasing order because each one reads the finished level above
        // it.
        if (plan.mip_filter == gpu_filter::box) {
            box_level(result, k);
        } else {
            // above is copied while bytes aliases result.storage; reads come from level k-1 and
            // writes go to level k.
            const GpuImageLevel above = result.levels[k - 1];
            const std::vector<std::uint8_t>& bytes = result.storage;
            bc_triangle_rectangle(result, bytes, above, level, level.width, level.height, Dither::on);
        }
    }

    // An existing authored_dds is carried over. Without one, a base starting at byte 128 or later
    // means the old storage was the DDS file itself (level 0 at byte 128), so that file is kept.
    result.authored_dds = std::move(input.authored_dds);
    if (result.authored_dds.empty() && base.byte_offset >= 128) result.authored_dds = std::move(source);
    result.transcoded = true;
    // Validation runs on the finished result, so a broken layout throws instead of being returned.
    result.derivation = plan.derivation(fills);
    validate_gpu_image(result);
    return result;
}

}  // namespace vrel::assets::detail
